// The DXGI factory over scripted adapters and outputs, and flip-model swap chains: creation and
// resize rules, tearing, presents that rotate buffers, the present latch and PNG output.
#include "shim/d3d11/format_info.h"
#include "shim/d3d11/swap_chain_capture.h"
#include "shim/d3d11/tests/d3d11_fixture.h"
#include "testsupport/stale_names.h"

#include <stb/stb_image.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace d3d11::testing {
namespace {

using namespace dxgi;

// Exercises the DXGI layer from adapter enumeration to the pixels of a presented frame. The first
// test scripts adapters and options and reads them back through the factory interfaces. The others
// share a fixture that adds a window, a factory and one swap chain to the device, and drive it
// through creation, presents, resizes and frame capture. Adapter settings, injected faults, call
// latches, the PNG capture and the present sink live outside the objects under test, so each test
// that changes them must restore them or use them up before it ends.
TEST(DxgiFactory, AdaptersOutputsAndOptionsFollowTheConfiguration) {
    // The ull suffix matters: 8 << 30 is 2^33 and would overflow a 32-bit int.
    AdapterConfig adapters[2] = {{"red", 0x1002, 8ull << 30, 16ull << 30},
                                 {"software", 0x1414, 0, 1ull << 30}};
    adapters[0].hdrOutput = true;
    adapters[0].outputWidth = 3840;
    adapters[0].outputHeight = 2160;
    adapters[1].flags = DXGI_ADAPTER_FLAG_SOFTWARE;
    adapters[1].outputCount = 0;
    SetAdapters(adapters, 2);

    IDXGIFactory1* factory = nullptr;
    ASSERT_EQ(CreateDXGIFactory1(&factory), S_OK);
    IDXGIFactory6* factory6 = nullptr;
    ASSERT_EQ(factory->QueryInterface(&factory6), S_OK);
    IDXGIAdapter1* adapter = nullptr;
    // With the high performance preference, index 1 is still the software adapter, and index 2 is
    // the first past the two that were configured.
    ASSERT_EQ(factory6->EnumAdapterByGpuPreference(1, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE,
                                                   uuidof<IDXGIAdapter1>(),
                                                   reinterpret_cast<void**>(&adapter)),
              S_OK);
    DXGI_ADAPTER_DESC1 desc{};
    ASSERT_EQ(adapter->GetDesc1(&desc), S_OK);
    EXPECT_EQ(desc.Flags, static_cast<UINT>(DXGI_ADAPTER_FLAG_SOFTWARE));
    IDXGIOutput* output = nullptr;
    // outputCount is 0 for this adapter, so even the first index reports the end of the list.
    EXPECT_EQ(adapter->EnumOutputs(0, &output), DXGI_ERROR_NOT_FOUND);
    adapter->Release();
    EXPECT_EQ(factory6->EnumAdapterByGpuPreference(2, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE,
                                                   uuidof<IDXGIAdapter1>(),
                                                   reinterpret_cast<void**>(&adapter)),
              DXGI_ERROR_NOT_FOUND);

    // The first adapter's output is HDR10; the adapter reaches its factory for tearing.
    ASSERT_EQ(factory->EnumAdapters1(0, &adapter), S_OK);
    ASSERT_EQ(adapter->EnumOutputs(0, &output), S_OK);
    IDXGIOutput6* output6 = nullptr;
    ASSERT_EQ(output->QueryInterface(&output6), S_OK);
    DXGI_OUTPUT_DESC1 outputDesc{};
    ASSERT_EQ(output6->GetDesc1(&outputDesc), S_OK);
    EXPECT_EQ(outputDesc.ColorSpace, DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020);
    // The desktop rectangle starts at 0, so its right edge equals the configured width.
    EXPECT_EQ(outputDesc.DesktopCoordinates.right, 3840);
    output6->Release();
    output->Release();
    IDXGIFactory5* parent = nullptr;
    // GetParent hands out its own reference, which is released separately from the adapter and
    // from the factory it came from.
    ASSERT_EQ(adapter->GetParent(uuidof<IDXGIFactory5>(), reinterpret_cast<void**>(&parent)), S_OK);
    BOOL tearing = FALSE;
    ASSERT_EQ(parent->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &tearing, sizeof(tearing)),
              S_OK);
    EXPECT_TRUE(tearing);
    parent->Release();
    adapter->Release();
    factory6->Release();

    // A changed configuration makes older factories stale; without Factory6 the query fails.
    EXPECT_TRUE(factory->IsCurrent());
    // The first option governs Factory6 and the second governs tearing. The query that succeeded
    // on this same factory object earlier now fails, so the answer follows the current options and
    // not those in force when the factory was made.
    SetDxgiOptions({false, false});
    EXPECT_FALSE(factory->IsCurrent());
    EXPECT_EQ(factory->QueryInterface(&factory6), E_NOINTERFACE);
    factory->Release();
    ResetAdapters();
    EXPECT_EQ(GetLiveObjectCount(), 0u);
}

// A borderless window, so its client area is its whole size.
HWND MakeWindow(int width, int height) {
    // A window class name can be registered once per process, and a second attempt fails. The
    // static initialiser runs on the first call and keeps its result for the windows made later.
    static const bool registered = [] {
        win32::WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = &win32::DefWindowProcA;
        windowClass.lpszClassName = "SwapChainTestWindow";
        return win32::RegisterClassA(&windowClass) != 0;
    }();
    if (!registered) return nullptr;
    return win32::CreateWindowA("SwapChainTestWindow", "swap chain", win32::WS_POPUP, 0, 0, width, height,
                                nullptr, nullptr, nullptr, nullptr);
}

// Owns the window, the factory and at most one swap chain, while device_ and context_ come from
// DeviceTest. A test that replaces swapChain_ must release the old one and null the pointer first,
// because TearDown releases whatever is left there.
class SwapChainTest : public DeviceTest {
public:
    void SetUp() override {
        DeviceTest::SetUp();
        window_ = MakeWindow(64, 32);
        ASSERT_NE(window_, nullptr);
        ASSERT_EQ(CreateDXGIFactory1(&factory_), S_OK);
    }
    // Releases in the reverse order of creation: the swap chain goes before the factory and window
    // it was made with, and the device goes last. The null check covers tests that stop before a
    // swap chain exists.
    void TearDown() override {
        if (swapChain_ != nullptr) swapChain_->Release();
        factory_->Release();
        win32::DestroyWindow(window_);
        DeviceTest::TearDown();
    }

    // A valid flip-model description that the tests vary one field at a time. Zero width and
    // height mean the client area of the window, 64 by 32 here. Two buffers is the fewest that the
    // flip model takes.
    static DXGI_SWAP_CHAIN_DESC1 Desc(UINT flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING) {
        return {0,
                0,
                DXGI_FORMAT_R10G10B10A2_UNORM,
                FALSE,
                {1, 0},
                DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT,
                2,
                DXGI_SCALING_STRETCH,
                DXGI_SWAP_EFFECT_FLIP_DISCARD,
                DXGI_ALPHA_MODE_UNSPECIFIED,
                flags};
    }
    HRESULT Create(const DXGI_SWAP_CHAIN_DESC1& desc) {
        return factory_->CreateSwapChainForHwnd(device_, window_, &desc, nullptr, nullptr, &swapChain_);
    }
    ID3D11Texture2D* Buffer0() {
        ID3D11Texture2D* buffer = nullptr;
        EXPECT_EQ(swapChain_->GetBuffer(0, uuidof<ID3D11Texture2D>(), reinterpret_cast<void**>(&buffer)),
                  S_OK);
        return buffer;
    }

    HWND window_ = nullptr;
    IDXGIFactory2* factory_ = nullptr;
    IDXGISwapChain1* swapChain_ = nullptr;
};

TEST_F(SwapChainTest, CreationRefusesWhatDxgiRefuses) {
    struct Case {
        const char* what;
        DXGI_SWAP_CHAIN_DESC1 desc;
        HRESULT expected;
    };
    // Each case alters one field of a description that is accepted unchanged right after the loop,
    // so a refusal can only come from that field. The blit-model case fails because Desc already
    // carries the tearing flag, and 17 is one more than the 16 buffers DXGI allows.
    auto with = [](auto change) {
        DXGI_SWAP_CHAIN_DESC1 desc = Desc();
        change(desc);
        return desc;
    };
    const Case cases[] = {
        {"one flip buffer", with([](auto& d) { d.BufferCount = 1; }), DXGI_ERROR_INVALID_CALL},
        {"17 buffers", with([](auto& d) { d.BufferCount = 17; }), DXGI_ERROR_INVALID_CALL},
        {"sRGB flip buffers", with([](auto& d) { d.Format = DXGI_FORMAT_R8G8B8A8_UNORM_SRGB; }),
         DXGI_ERROR_INVALID_CALL},
        {"two samples", with([](auto& d) { d.SampleDesc.Count = 2; }), DXGI_ERROR_INVALID_CALL},
        {"tearing with blit model", with([](auto& d) { d.SwapEffect = DXGI_SWAP_EFFECT_DISCARD; }),
         DXGI_ERROR_INVALID_CALL},
        {"premultiplied alpha", with([](auto& d) { d.AlphaMode = DXGI_ALPHA_MODE_PREMULTIPLIED; }),
         DXGI_ERROR_INVALID_CALL},
    };
    for (const Case& c : cases) EXPECT_EQ(Create(c.desc), c.expected) << c.what;
    ASSERT_EQ(Create(Desc()), S_OK);
    DXGI_SWAP_CHAIN_DESC1 made{};
    swapChain_->GetDesc1(&made);
    EXPECT_EQ(made.Width, 64u); // from the window's client area
    EXPECT_EQ(made.Height, 32u);
    IDXGISwapChain1* second = nullptr;
    const DXGI_SWAP_CHAIN_DESC1 desc = Desc();
    // The description is the one that just succeeded. What changed is that the window now has a
    // flip-model swap chain, and it can have one at a time.
    EXPECT_EQ(factory_->CreateSwapChainForHwnd(device_, window_, &desc, nullptr, nullptr, &second),
              E_ACCESSDENIED);

    SetDxgiOptions({true, false}); // a system without tearing support
    // A fresh window is needed, since window_ is already taken and could be refused for that
    // reason instead of for the tearing flag.
    HWND other = MakeWindow(8, 8);
    EXPECT_EQ(factory_->CreateSwapChainForHwnd(device_, other, &desc, nullptr, nullptr, &second),
              DXGI_ERROR_INVALID_CALL);
    win32::DestroyWindow(other);
    ResetAdapters();
}

TEST_F(SwapChainTest, PresentCountsFramesRotatesBuffersAndKeepsTheTearingRule) {
    ASSERT_EQ(Create(Desc()), S_OK);
    ID3D11Texture2D* buffer = Buffer0();
    // The mark makes the rotation visible through one unchanging pointer: buffer 0 keeps its
    // identity while the contents move between the buffers.
    buffer->Bytes()[0] = 0x11; // what the first frame shows
    const uint64_t before = CurrentPresentIndex();
    // Tearing requires sync interval 0, and intervals end at 4. Both calls are refused before
    // anything is shown, so the present index below rises by one and not by three.
    EXPECT_EQ(swapChain_->Present(1, DXGI_PRESENT_ALLOW_TEARING), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(swapChain_->Present(5, 0), DXGI_ERROR_INVALID_CALL);
    ASSERT_EQ(swapChain_->Present(0, DXGI_PRESENT_ALLOW_TEARING), S_OK);
    EXPECT_EQ(CurrentPresentIndex(), before + 1);
    EXPECT_EQ(buffer->Bytes()[0], 0x00); // buffer 0 is the next one to draw into
    ASSERT_EQ(swapChain_->Present(1, 0), S_OK);
    EXPECT_EQ(buffer->Bytes()[0], 0x11); // two buffers: the first one is back
    EXPECT_EQ(swapChain_->PresentCount(), 2u);
    // Call counting includes refused presents: two refused and two shown make 4, while
    // PresentCount is 2.
    EXPECT_EQ(CallCount(Method::kPresent), 4u);
    buffer->Release();

    // A tearing present on a swap chain made without the flag is refused.
    swapChain_->Release();
    // Without the null, a failure in the next Create could leave TearDown releasing the old swap
    // chain a second time.
    swapChain_ = nullptr;
    ASSERT_EQ(Create(Desc(0)), S_OK);
    EXPECT_EQ(swapChain_->Present(0, DXGI_PRESENT_ALLOW_TEARING), DXGI_ERROR_INVALID_CALL);
    // A lost device fails every present; an injected failure reaches the caller once.
    InjectFault(Method::kPresent, 1, DXGI_ERROR_DEVICE_HUNG);
    EXPECT_EQ(swapChain_->Present(1, 0), DXGI_ERROR_DEVICE_HUNG);
    // The present answers DEVICE_REMOVED whatever the reason was; the DEVICE_RESET given here does
    // not come through. Setting S_OK afterwards revives the device before the fixture takes it
    // down.
    device_->SetRemoved(DXGI_ERROR_DEVICE_RESET);
    EXPECT_EQ(swapChain_->Present(1, 0), DXGI_ERROR_DEVICE_REMOVED);
    device_->SetRemoved(S_OK);
}

TEST_F(SwapChainTest, ResizeBuffersWaitsForEveryReferenceAndKeepsTheTearingFlag) {
    ASSERT_EQ(Create(Desc()), S_OK);
    const UINT tearing = DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING;
    ID3D11Texture2D* buffer = Buffer0();
    // The reference held in buffer is enough to block the resize.
    EXPECT_EQ(swapChain_->ResizeBuffers(2, 128, 64, DXGI_FORMAT_UNKNOWN, tearing), DXGI_ERROR_INVALID_CALL);
    ID3D11RenderTargetView* target = nullptr;
    ASSERT_EQ(device_->CreateRenderTargetView(buffer, nullptr, &target), S_OK);
    buffer->Release();
    // From here the chain of ownership is context, view, buffer. The test drops its own references
    // to both objects, so the binding alone keeps the buffer alive.
    context_->OMSetRenderTargets(1, &target, nullptr);
    target->Release();
    // The view lives on in the pipeline: still refused.
    EXPECT_EQ(swapChain_->ResizeBuffers(2, 128, 64, DXGI_FORMAT_UNKNOWN, tearing), DXGI_ERROR_INVALID_CALL);
    context_->ClearState();
    // ClearState has dropped the last outside reference, so this refusal comes from the flags
    // alone: the tearing flag cannot be removed by a resize.
    EXPECT_EQ(swapChain_->ResizeBuffers(2, 128, 64, DXGI_FORMAT_UNKNOWN, 0), DXGI_ERROR_INVALID_CALL);
    // DXGI_FORMAT_UNKNOWN keeps the format the buffers already have, as the description shows
    // afterwards.
    ASSERT_EQ(swapChain_->ResizeBuffers(3, 128, 64, DXGI_FORMAT_UNKNOWN, tearing), S_OK);
    DXGI_SWAP_CHAIN_DESC1 desc{};
    swapChain_->GetDesc1(&desc);
    EXPECT_EQ(desc.BufferCount, 3u);
    EXPECT_EQ(desc.Width, 128u);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_R10G10B10A2_UNORM);
    // A buffer count of 0 keeps the current 3. The window itself was never resized, so zero sizes
    // bring the width back from 128 to 64.
    ASSERT_EQ(swapChain_->ResizeBuffers(0, 0, 0, DXGI_FORMAT_UNKNOWN, tearing), S_OK); // the window's size
    swapChain_->GetDesc1(&desc);
    EXPECT_EQ(desc.Width, 64u);
    EXPECT_EQ(desc.BufferCount, 3u);
}

TEST_F(SwapChainTest, ALatchHoldsPresentUntilReleased) {
    ASSERT_EQ(Create(Desc()), S_OK);
    // The latch has to be set before the thread starts, or the present could run through before it
    // is held.
    HoldCalls(Method::kPresent);
    std::thread presenter([&] { EXPECT_EQ(swapChain_->Present(1, 0), S_OK); });
    ASSERT_TRUE(WaitForHeldCall(Method::kPresent, 5000));
    // The held call has not been counted yet, which shows that the latch stops a present before it
    // takes effect. The count is read again after join, when the present has surely finished.
    EXPECT_EQ(swapChain_->PresentCount(), 0u);
    ReleaseHeldCalls(Method::kPresent);
    presenter.join();
    EXPECT_EQ(swapChain_->PresentCount(), 1u);
}

TEST_F(SwapChainTest, PresentedFramesAreWrittenAsPngAndReadBack) {
    ASSERT_EQ(Create(Desc()), S_OK);
    ID3D11Texture2D* buffer = Buffer0();
    ID3D11RenderTargetView* target = nullptr;
    ASSERT_EQ(device_->CreateRenderTargetView(buffer, nullptr, &target), S_OK);
    // In 10 bits, 0.5 becomes 511.5, rounded to 512. Back in 8 bits that is 512 / 1023 * 255 =
    // 127.6, hence the 128 expected below; 511 would give 127. The full alpha of 1.0 is 3 of 3 in
    // its two bits and returns as 255.
    const float orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    context_->ClearRenderTargetView(target, orange);
    target->Release();
    buffer->Release();

    const std::filesystem::path directory = std::filesystem::path(::testing::TempDir()) / "wyrm_present_png";
    std::filesystem::create_directories(directory);
    SetPresentCapture(directory.c_str(), 1);
    ASSERT_EQ(swapChain_->Present(1, 0), S_OK);
    // Capture is switched off right after the one present, so no later present writes into the
    // directory.
    SetPresentCapture(nullptr, 0);
    char name[32];
    // The file carries the index that the present has just reached, padded to six digits: index 7
    // gives present_000007.png.
    std::snprintf(name, sizeof(name), "present_%06llu.png",
                  static_cast<unsigned long long>(CurrentPresentIndex()));
    const std::filesystem::path file = directory / name;
    int width = 0;
    int height = 0;
    int channels = 0;
    // Asking for 4 channels fixes the pixel stride at 4 bytes, whatever channel count the file
    // itself stores.
    unsigned char* pixels = stbi_load(file.c_str(), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr) << file;
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 32);
    // The last pixel starts at (32 * 64 - 1) * 4 = 8188. A file with missing or shifted rows would
    // show up here, where the first pixel could still look right.
    const unsigned char* last = pixels + (static_cast<size_t>(height) * width - 1) * 4;
    EXPECT_EQ(last[0], 255);
    EXPECT_EQ(last[1], 128);
    EXPECT_EQ(last[2], 0);
    EXPECT_EQ(last[3], 255);
    stbi_image_free(pixels);

    // Nothing in the file's place leads the bytes elsewhere or holds the writer: a symbolic or
    // hard link's target keeps what it held, a named pipe is refused at once.
    const std::string outside = (directory / "outside.txt").string();
    const std::string placed = (directory / "placed.png").string();
    buffer = Buffer0();
    using testsupport::eStaleName;
    for (const eStaleName kind : testsupport::kStaleNames) {
        SCOPED_TRACE(testsupport::StaleNameText(kind));
        testsupport::PutStaleName(kind, placed, outside);
        // Starts as true, so the check below also fails if the write never ran.
        bool written = true;
        int error = 0;
        // Opening a named pipe for writing can block until a reader appears, so the write runs
        // under a helper that checks that it returns unaided.
        EXPECT_TRUE(testsupport::ReturnsOnItsOwn(placed, [&] {
            errno = 0;
            written = WriteTexturePng(buffer, placed.c_str());
            // errno is copied at once, because it belongs to the calling thread and later library
            // calls may overwrite it.
            error = errno;
        }));
        EXPECT_FALSE(written);
        EXPECT_EQ(error, kind == eStaleName::kSymbolicLink ? ELOOP
                         : kind == eStaleName::kHardLink   ? EMLINK
                                                           : EINVAL);
        EXPECT_EQ(testsupport::FileText(outside), "kept");
    }
    buffer->Release();
    std::filesystem::remove_all(directory);
}

} // namespace
} // namespace d3d11::testing

namespace d3d11::testing {
namespace {

// Keeps what one callback reported, pixels included, so the test can compare it after Present has
// returned and the buffers have rotated.
struct SeenPresent {
    HWND window = nullptr;
    uint64_t number = 0;
    uint32_t calls = 0;
    std::vector<uint8_t> rgba;
};

// The sink is a plain function, so its state arrives through the context pointer given at
// registration. The pixels are copied out during the call, tightly packed: 64 * 4 = 256 bytes a
// row and 8192 for the whole frame.
void SeePresent(const PresentedFrame& frame, void* context) {
    auto* seen = static_cast<SeenPresent*>(context);
    seen->window = frame.window;
    seen->number = frame.presentNumber;
    ++seen->calls;
    const SubresourceLayout& layout = *frame.buffer->Layout(0);
    seen->rgba.assign(static_cast<size_t>(layout.width) * layout.height * 4, 0);
    EXPECT_TRUE(ReadTextureRgba8(frame.buffer, frame.colorSpace, seen->rgba.data(), layout.width * 4));
}

TEST_F(SwapChainTest, APresentSinkGetsEachShownBufferAsThePngsBytes) {
    ASSERT_EQ(Create(Desc()), S_OK);
    ID3D11Texture2D* buffer = Buffer0();
    // Every 10-bit value of each channel and every alpha, through the integer path.
    const SubresourceLayout& layout = *buffer->Layout(0);
    for (UINT y = 0; y < layout.height; ++y)
        for (UINT x = 0; x < layout.width; ++x) {
            const uint32_t i = y * layout.width + x;
            // 64 by 32 gives 2048 pixels, so red runs through its 1024 values twice. The factors 7
            // and 13 are odd and share no divisor with 1024, so green and blue reach every value
            // as well, in a different order. Pixel 1025 holds red 1, green 7, blue 13 and alpha 1.
            const uint32_t v =
                (i % 1024) | (((i * 7) % 1024) << 10) | (((i * 13) % 1024) << 20) | ((i % 4) << 30);
            std::memcpy(buffer->ElementAt(0, x, y, 0), &v, 4);
        }
    // The expected bytes are worked out before the present, because afterwards buffer 0 holds
    // other contents. A red of 2 scales to 0.499 and becomes 0, while 3 scales to 0.748 and
    // becomes 1, so a conversion that truncates would be noticed.
    std::vector<uint8_t> expected(static_cast<size_t>(layout.width) * layout.height * 4);
    for (size_t i = 0; i < expected.size() / 4; ++i) {
        float rgba[4];
        DecodeColor(
            DXGI_FORMAT_R10G10B10A2_UNORM,
            buffer->ElementAt(0, static_cast<UINT>(i % layout.width), static_cast<UINT>(i / layout.width), 0),
            rgba);
        for (int c = 0; c < 4; ++c) expected[i * 4 + c] = static_cast<uint8_t>(std::lround(rgba[c] * 255.0f));
    }
    buffer->Release();

    SeenPresent seen;
    // The sink keeps the address of a local variable, so it must be removed before seen goes out
    // of scope.
    SetPresentSink(&SeePresent, &seen);
    ASSERT_EQ(swapChain_->Present(0, 0), S_OK);
    SetPresentSink(nullptr, nullptr);
    // A second present without a sink shows that the removal took effect: calls stays at 1.
    ASSERT_EQ(swapChain_->Present(0, 0), S_OK);
    EXPECT_EQ(seen.calls, 1u) << "no sink, no call";
    EXPECT_EQ(seen.window, window_);
    // number starts at 0 in SeenPresent, so a larger value shows that the sink really filled it
    // in.
    EXPECT_GT(seen.number, 0u);
    EXPECT_EQ(seen.rgba, expected) << "the integer path rounds as the PNG's float path";
}

} // namespace
} // namespace d3d11::testing
