// A 1920 x 1080 present reaching the window over SDL (dummy video driver: no display needed):
// ours is the swap chain's present handed to the desktop back end (its 10-bit buffer converted to
// RGBA8 once) and the pump that uploads it into the window's texture and shows it; the floor is
// the least that any present to an SDL window does: a plain copy of the same 8 MB and SDL's own
// upload of it into a texture of the same renderer kind, with and without the same show.
#include "shim/d3d11/context.h"
#include "shim/d3d11/dxgi.h"
#include "shim/desktop/desktop.h"
#include "shim/win32/window.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Times one full frame per iteration on its way to a window, once through the Direct3D-style shim
// and once through bare SDL calls. Each benchmark selects the dummy video driver, brings up its
// own window and renderer or swap chain, loops, and tears everything down again, so the two do not
// share a live SDL session. Both count 1920 * 1080 * 4 = 8,294,400 bytes per frame, which makes
// their throughput figures comparable.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Window classes need a procedure; this one leaves every message to the default handling.
win32::LRESULT Procedure(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                         win32::LPARAM lParam) {
    return win32::DefWindowProcA(window, message, wParam, lParam);
}

// Drains the queue and returns as soon as it is empty, without waiting for new messages.
void Pump() {
    win32::MSG message;
    while (win32::PeekMessageA(&message, nullptr, 0, 0, win32::PM_REMOVE)) win32::DispatchMessageA(&message);
}

void Present_Ours(benchmark::State& state) {
    // Has to be set before desktop::Start so that the driver choice is in place when video comes
    // up. The final 1 replaces any value already in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    desktop::Settings settings;
    settings.audio = false;
    settings.input = false;
    char why[128];
    // On failure nothing else has been created yet, so the reason is reported and the function
    // returns without cleanup.
    if (!desktop::Start(settings, why, sizeof why)) {
        state.SkipWithError(why);
        return;
    }
    win32::WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = &Procedure;
    windowClass.lpszClassName = "BenchDesktop";
    win32::RegisterClassA(&windowClass);
    // The class must already be registered under this name. WS_POPUP has no border or caption, so
    // the requested size is the size of the picture.
    const win32::HWND window = win32::CreateWindowExA(0, "BenchDesktop", "bench", win32::WS_POPUP, 0, 0,
                                                      kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
    win32::ShowWindow(window, win32::SW_SHOWNORMAL);
    // Handles the messages left by creating and showing the window, so that the first timed
    // iteration does not.
    Pump();
    d3d11::SetDebugMessagePrinting(false);
    d3d11::ID3D11Device* device = nullptr;
    d3d11::D3D11CreateDevice(nullptr, d3d11::D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                             d3d11::D3D11_SDK_VERSION, &device, nullptr, nullptr);
    dxgi::IDXGIFactory2* factory = nullptr;
    dxgi::CreateDXGIFactory1(&factory);
    // Flip-model swap chains need at least two buffers and a single sample, hence the 2 and the
    // {1, 0}.
    const dxgi::DXGI_SWAP_CHAIN_DESC1 desc = {kWidth,
                                              kHeight,
                                              dxgi::DXGI_FORMAT_R10G10B10A2_UNORM,
                                              dxgi::FALSE,
                                              {1, 0},
                                              dxgi::DXGI_USAGE_RENDER_TARGET_OUTPUT,
                                              2,
                                              dxgi::DXGI_SCALING_STRETCH,
                                              dxgi::DXGI_SWAP_EFFECT_FLIP_DISCARD,
                                              dxgi::DXGI_ALPHA_MODE_UNSPECIFIED,
                                              0};
    dxgi::IDXGISwapChain1* swapChain = nullptr;
    factory->CreateSwapChainForHwnd(device, window, &desc, nullptr, nullptr, &swapChain);
    for (auto _ : state) {
        // A sync interval of 0 asks for no wait on vertical blank, which would otherwise set the
        // pace of the loop.
        swapChain->Present(0, 0);
        Pump();
    }
    // Fails the row if fewer frames were shown than presented: 100 iterations with 99 shown is an
    // error, so dropped frames cannot pass as speed.
    if (desktop::GetCounts().presentsShown < static_cast<uint64_t>(state.iterations()))
        state.SkipWithError("a present was not shown");
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
    // The swap chain goes before the factory and device that made it, then the window, and the
    // back end stops last.
    swapChain->Release();
    factory->Release();
    device->Release();
    win32::DestroyWindow(window);
    desktop::Stop();
}

// With show false the loop ends after the upload, so the difference between the two rows is the
// cost of clear, copy and present.
void Present_Floor(benchmark::State& state, bool show) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_Window* window = SDL_CreateWindow("floor", 0, 0, kWidth, kHeight, SDL_WINDOW_BORDERLESS);
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
    // Without blending the copy simply overwrites the target, so the frame's alpha of 0x40 adds no
    // blend work.
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    // The cast makes the multiplication run in size_t. Both buffers are allocated and filled
    // before timing.
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 4, 0x40), copy(frame.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), frame.data(), frame.size());
        // Keeps the compiler from treating the copied bytes as unused.
        benchmark::ClobberMemory();
        // The last argument is the row pitch in bytes: 1920 * 4 = 7680.
        SDL_UpdateTexture(texture, nullptr, copy.data(), kWidth * 4);
        if (!show) continue;
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

} // namespace

BENCHMARK(Present_Ours)
    ->Name("PresentToWindow1920x1080/ours:swap-chain-present-and-pump")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Present_Floor, show, true)
    ->Name("PresentToWindow1920x1080/floor:memcpy-sdl-upload-and-show")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Present_Floor, upload, false)
    ->Name("PresentToWindow1920x1080/floor:memcpy-and-sdl-upload")
    ->Unit(benchmark::kMillisecond);
