/*
 * Saves the finished frame buffer as a PNG file on request. renRequestScreenShot raises a number
 * and a flag; for that frame the pass turns HDR output off in Prepare, queues a capture in Execute
 * and restores HDR in EndFrame. The queued Capture copies the picture to a staging texture,
 * converts it to 8-bit RGB, then crops, encodes and writes it, and Finish publishes the path.
 * Callers poll renIsScreenShotDone. The sides meet in g_shot, where the atomic numbers guard the
 * plain name buffer.
 */
#include "render/passes/ren_pass_screenshot.h"

#include "core/system/debug_output.h"
#include "core/system/file_info.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_target.h"
#include "render/ren/views/ren_targets.h"
#include "shim/d3d11/context.h"
#include "shim/d3d11/device.h"
#include "shim/win32/known_folder.h"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <unistd.h>

// The library exports the in-memory PNG writer; its header declares it only inside the
// implementation part.
extern "C" unsigned char* stbi_write_png_to_mem(const unsigned char* pixels, int strideBytes, int width,
                                                int height, int components, int* length);

namespace renshot {

// The DXGI number of the format with 10 bits per colour and 2 of alpha, the one
// renScreenShotConvert decodes.
constexpr uint32_t kFormatR10G10B10A2 = 24;

// Differs from the starting generation 0, so nothing counts as done before the first request has
// finished.
constexpr uint32_t kNoneDone = ~0u;

struct State {
    // Set by a request and cleared by the Execute that takes it up, so one request leads to one
    // capture.
    std::atomic<uint8_t> request{0};
    // Remembers that Prepare switched HDR output off, so that EndFrame turns it on again only in
    // that case.
    std::atomic<uint8_t> savedHdr{0};
    // Each request gets a number and the capture records the number it finished: the request is
    // done when the two agree, so a late capture of an earlier request never completes a newer one.
    std::atomic<uint32_t> generation{0};
    std::atomic<uint32_t> doneGeneration{kNoneDone};
    char name[kRenScreenShotNameBytes] = {};
    int32_t viewport[4] = {0, 0, 0, 0};
    std::time_t (*clock)() = nullptr;
};
constinit State g_shot;

// What the render thread's capture reads, in the recording context's frame memory.
struct CaptureRecord {
    // Borrowed: no reference is taken, so the frame buffer has to live until the callback has run.
    d3d11::ID3D11Texture2D* frameBuffer;
    // Owned by the record: Capture releases it. Null when the texture could not be made.
    d3d11::ID3D11Texture2D* staging;
    int32_t viewport[4]; // left, top, width, height (0 x 0: the whole picture)
    uint32_t generation;
};

// The name is written before the finished number is released; readers acquire it first.
void Finish(uint32_t generation, const char* path) {
    // A capture that has been overtaken by a newer request leaves the name and the finished number
    // alone. Its file stays on disk, but its path is not reported.
    if (g_shot.generation.load(std::memory_order_acquire) != generation) return;
    std::snprintf(g_shot.name, sizeof g_shot.name, "%s", path);
    g_shot.doneGeneration.store(generation, std::memory_order_release);
}

std::time_t Now() {
    return g_shot.clock != nullptr ? g_shot.clock() : std::time(nullptr);
}

// "<Pictures>/Wyrmfall/ScreenShot-....png", made to fit the name buffer; false when it cannot.
bool BuildPath(std::string* out) {
    char* pictures = nullptr;
    if (win32::SHGetKnownFolderPath(win32::FOLDERID_Pictures, win32::KF_FLAG_CREATE, nullptr, &pictures) !=
            win32::S_OK ||
        pictures == nullptr) {
        tb::DebugPrintf("screenshot: no Pictures folder (%s)\n", win32::KnownFolderProblem());
        return false;
    }
    const std::filesystem::path folder = std::filesystem::path(pictures) / "Wyrmfall";
    // The path object above holds its own copy of the string, so the shell's buffer can be freed
    // here, before any of the later returns.
    win32::CoTaskMemFree(pictures);
    const std::time_t now = Now();
    std::tm local{};
    // The reentrant form fills a local struct, because this runs on the render thread while other
    // threads may convert times too.
    if (localtime_r(&now, &local) == nullptr) {
        tb::DebugPrintf("screenshot: the clock gives no local time\n");
        return false;
    }
    char file[64];
    renScreenShotFileName(local, file, sizeof file);
    *out = (folder / file).string();
    // Scripts get the path back in a 256-byte buffer: a path cut to fit would name another file.
    if (out->size() >= kRenScreenShotNameBytes) {
        tb::DebugPrintf("screenshot: the path in %s is longer than %zu bytes; no file is written\n",
                        folder.c_str(), kRenScreenShotNameBytes - 1);
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        tb::DebugPrintf("screenshot: cannot make the folder %s (%s)\n", folder.c_str(),
                        error.message().c_str());
        return false;
    }
    return true;
}

// Encodes the viewport's part of the picture and writes the file; false with the cause logged.
bool WritePicture(const uint8_t* rgb, uint32_t w, uint32_t h, const int32_t (&viewport)[4],
                  std::string* path) {
    // 64-bit edges keep left plus width from overflowing. In a 1920-wide picture a viewport at
    // -100 with width 500 gives columns 0 to 400, and one at 1800 with width 500 gives 1800 to
    // 1920. A zero width or height keeps the whole picture.
    int64_t left = 0, top = 0, right = w, bottom = h;
    if (viewport[2] != 0 && viewport[3] != 0) {
        // The viewport may lie partly or wholly outside the picture: only what overlaps is read.
        left = std::max<int64_t>(viewport[0], 0);
        top = std::max<int64_t>(viewport[1], 0);
        right = std::min<int64_t>(int64_t{viewport[0]} + static_cast<uint32_t>(viewport[2]), w);
        bottom = std::min<int64_t>(int64_t{viewport[1]} + static_cast<uint32_t>(viewport[3]), h);
    }
    if (right <= left || bottom <= top) {
        tb::DebugPrintf("screenshot: the output viewport lies outside the %ux%u frame buffer\n", w, h);
        return false;
    }
    // The path is built after the overlap check, so a capture with nothing to save creates no
    // folder.
    if (!BuildPath(path)) return false;
    int length = 0;
    // Cropping needs no second buffer: the pointer starts at the first wanted pixel and the stride
    // stays that of the full row. With w = 1920, top 2 and left 10 it starts at byte (3840 + 10) *
    // 3 = 11550, and rows are 5760 bytes apart.
    unsigned char* png = renScreenShotEncodePng(
        rgb + (static_cast<size_t>(top) * w + static_cast<size_t>(left)) * 3, w * 3,
        static_cast<uint32_t>(right - left), static_cast<uint32_t>(bottom - top), &length);
    if (png == nullptr) {
        tb::DebugPrintf("screenshot: the PNG encoding failed\n");
        return false;
    }
    // Never through a link at the file or at its folder, never into a name shared with a file elsewhere.
    const int fd = File_OpenRegular(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, nullptr,
                                    kFileSoleLink | kFileFolderNoLink);
    std::FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    // After a successful fdopen the stream owns the descriptor and fclose closes it; when fdopen
    // fails it has to be closed here.
    if (file == nullptr && fd >= 0) close(fd);
    bool written = false;
    if (file == nullptr) {
        tb::DebugPrintf("screenshot: cannot open %s (%s)\n", path->c_str(), std::strerror(errno));
    } else {
        written = std::fwrite(png, 1, static_cast<size_t>(length), file) == static_cast<size_t>(length);
        // The close comes first in the expression so that it also runs after a short write. Its
        // result counts because buffered data may reach the disk only now, and a full disk can
        // show up here.
        written = std::fclose(file) == 0 && written;
        if (!written) {
            tb::DebugPrintf("screenshot: writing %s failed\n", path->c_str());
            std::error_code ignored;
            // A partly written picture is removed, so a reported failure leaves no broken file
            // behind.
            std::filesystem::remove(*path, ignored);
        }
    }
    std::free(png);
    return written;
}

bool CapturePicture(const CaptureRecord& record, std::string* path) {
    d3d11::ID3D11DeviceContext* immediate = DxGetImmediateContext();
    if (immediate == nullptr) {
        tb::DebugPrintf("screenshot: no device context\n");
        return false;
    }
    // The staging texture has the frame buffer's size and format, as CopyResource requires. The
    // Map below, called without flags, waits until the GPU has finished this copy.
    immediate->CopyResource(record.staging, record.frameBuffer);
    d3d11::D3D11_TEXTURE2D_DESC desc{};
    record.staging->GetDesc(&desc);
    d3d11::D3D11_MAPPED_SUBRESOURCE mapped{};
    if (dxgi::FAILED(immediate->Map(record.staging, 0, d3d11::D3D11_MAP_READ, 0, &mapped)) ||
        mapped.pData == nullptr) {
        tb::DebugPrintf("screenshot: the staging texture could not be mapped\n");
        return false;
    }
    const size_t bytes = static_cast<size_t>(desc.Width) * desc.Height * 3;
    // The allocation returns null instead of throwing, and the test for it comes after Unmap, so
    // the texture is unmapped on both outcomes.
    std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[bytes]);
    if (rgb != nullptr)
        renScreenShotConvert(static_cast<const uint8_t*>(mapped.pData), mapped.RowPitch, desc.Width,
                             desc.Height, static_cast<uint32_t>(desc.Format), rgb.get());
    immediate->Unmap(record.staging, 0);
    if (rgb == nullptr) {
        tb::DebugPrintf("screenshot: no memory for a %ux%u picture\n", desc.Width, desc.Height);
        return false;
    }
    // Encoding and file work start after Unmap, from the converted copy, so the texture is not
    // held mapped through slow disk access.
    return WritePicture(rgb.get(), desc.Width, desc.Height, record.viewport, path);
}

// Render thread, after the frame's command lists: the frame buffer is finished.
void Capture(void* argument) {
    const CaptureRecord& record = *static_cast<const CaptureRecord*>(argument);
    std::string path;
    // Without a staging texture the capture failed while recording; it still ends here, so
    // outcomes are stored in request order by this one thread.
    const bool written = record.staging != nullptr && CapturePicture(record, &path);
    if (record.staging != nullptr) record.staging->Release();
    // Finish runs on success and on failure. An empty path marks a capture that ended without a
    // file, which lets a polling caller stop.
    Finish(record.generation, written ? path.c_str() : "");
}

} // namespace renshot

using renshot::g_shot;

void renRequestScreenShot() {
    // The number is raised before the flag is released, so a render thread that sees the flag also
    // sees the new number. Two requests made before the pass runs share one capture, recorded
    // under the later number.
    g_shot.generation.fetch_add(1, std::memory_order_acq_rel);
    g_shot.request.store(1, std::memory_order_release);
}

bool renIsScreenShotDone() {
    return g_shot.doneGeneration.load(std::memory_order_acquire) == g_shot.generation.load(std::memory_order_acquire);
}

// Gives an empty string both while a capture is pending and after a failed one;
// renFinishScreenCapture tells the two apart by returning null while pending. Both hand out the
// shared buffer, which the next finished capture overwrites.
const char* renGetScreenShotFileName() {
    return renIsScreenShotDone() ? g_shot.name : "";
}

const char* renFinishScreenCapture() {
    return renIsScreenShotDone() ? g_shot.name : nullptr;
}

void renSetOutputViewport(int32_t left, int32_t top, uint32_t width, uint32_t height) {
    g_shot.viewport[0] = left;
    g_shot.viewport[1] = top;
    // Sizes are stored signed, so larger values are held at INT32_MAX instead of turning negative;
    // WritePicture then cuts them to the picture.
    g_shot.viewport[2] = static_cast<int32_t>(std::min<uint32_t>(width, INT32_MAX));
    g_shot.viewport[3] = static_cast<int32_t>(std::min<uint32_t>(height, INT32_MAX));
}

// Replaces the time source used for file names; null goes back to the system clock.
void renSetScreenShotClock(std::time_t (*now)()) {
    g_shot.clock = now;
}

void renResetScreenShot() {
    g_shot.request.store(0, std::memory_order_release);
    g_shot.generation.store(0, std::memory_order_release);
    // With the generation back at 0, this value keeps renIsScreenShotDone false until a new
    // request has finished.
    g_shot.doneGeneration.store(renshot::kNoneDone, std::memory_order_release);
    g_shot.savedHdr.store(0, std::memory_order_release);
    g_shot.name[0] = '\0';
    renSetOutputViewport(0, 0, 0, 0);
}

void renScreenShotFileName(const std::tm& local, char* out, size_t size) {
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions. Numbers are not padded:
    // month 3 at nine o'clock gives "3" and "9", so names do not sort by time.
    std::snprintf(out, size, "ScreenShot-%d-%d-%d_%d-%d-%d.png", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

unsigned char* renScreenShotEncodePng(const uint8_t* rgb, uint32_t strideBytes, uint32_t width,
                                      uint32_t height, int* length) {
    *length = 0;
    // The encoder takes int arguments, so each value must fit one, and width * 3 as well: the
    // widest row accepted is 715827882 pixels.
    if (width == 0 || height == 0 || width > INT32_MAX / 3 || height > INT32_MAX || strideBytes > INT32_MAX)
        return nullptr;
    unsigned char* png = stbi_write_png_to_mem(rgb, static_cast<int>(strideBytes), static_cast<int>(width),
                                               static_cast<int>(height), 3, length);
    // On success the caller owns the buffer and gives it back with std::free. On failure the
    // length is 0 and nothing is left to free.
    if (png != nullptr && *length > 0) return png;
    std::free(png);
    *length = 0;
    return nullptr;
}

// Writes tightly packed 8-bit RGB, so rgb must hold width * height * 3 bytes. For a format other
// than the 10-bit one the pixels are not read; the output is a colour ramp running from top to
// bottom.
void renScreenShotConvert(const uint8_t* pixels, uint32_t rowPitch, uint32_t width, uint32_t height,
                          uint32_t format, uint8_t* rgb) {
    const auto channel = [](uint32_t value) {
        // The factor is 1 / 1023, which maps 10 bits to the range 0 to 1, and the cast cuts off
        // the fraction: 512 gives about 127.6 and is stored as 127.
        return static_cast<uint8_t>(std::min(static_cast<float>(value) * 0.0009775171f, 1.0f) * 255.0f);
    };
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* out = rgb + static_cast<size_t>(y) * width * 3;
        if (format == renshot::kFormatR10G10B10A2) {
            // Source rows are rowPitch bytes apart, which may be more than width * 4 because a
            // driver can pad them.
            const uint8_t* row = pixels + static_cast<size_t>(y) * rowPitch;
            for (uint32_t x = 0; x < width; ++x) {
                uint32_t p;
                std::memcpy(&p, row + static_cast<size_t>(x) * 4, 4);
                // Red is in the lowest ten bits, then green, then blue; the two alpha bits at the
                // top are dropped.
                out[3 * x] = channel(p & 0x3FF);
                out[3 * x + 1] = channel((p >> 10) & 0x3FF);
                out[3 * x + 2] = channel((p >> 20) & 0x3FF);
            }
            continue;
        }
        // A one-row picture has no ramp to spread over: its angle stays 0.
        const float a = height > 1 ? static_cast<float>(y) / static_cast<float>(height - 1) * 6.28318f : 0.0f;
        // Three sine waves, shifted by about a third of a turn each and moved from -1..1 to
        // 0..255. The angle depends on the row alone, so one colour fills the whole row.
        const uint8_t ramp[3] = {static_cast<uint8_t>((std::sin(a) + 1.0f) * 0.5f * 255.0f),
                                 static_cast<uint8_t>((std::sin(a + 2.0734496f) + 1.0f) * 0.5f * 255.0f),
                                 static_cast<uint8_t>((std::sin(a + 4.146899f) + 1.0f) * 0.5f * 255.0f)};
        for (uint32_t x = 0; x < width; ++x) std::memcpy(out + 3 * x, ramp, 3);
    }
}

void PassScreenShot::Prepare(const renFrameView&) {
    if (g_shot.request.load(std::memory_order_acquire) == 0) return;
    renPassSettings& settings = renPassSettingsRef();
    if (settings.hdrOutput) g_shot.savedHdr.store(1, std::memory_order_release);
    // HDR goes off before the frame is recorded, so the captured picture is made for normal
    // output.
    settings.hdrOutput = false;
}

void PassScreenShot::EndFrame(const renFrameView&) {
    // The exchange reads and clears the mark in one step, so HDR is restored once per capture and
    // a frame without a request changes nothing.
    if (g_shot.savedHdr.exchange(0, std::memory_order_acq_rel) != 0) renPassSettingsRef().hdrOutput = true;
}

void PassScreenShot::Execute(renPassContext& context, renFrameView&, renPassSlot&) {
    if (g_shot.request.load(std::memory_order_acquire) == 0) return;
    const uint32_t generation = g_shot.generation.load(std::memory_order_acquire);
    g_shot.request.store(0, std::memory_order_release);
    DxGfxContext* gfx = context.context;
    const DxRenderTarget* frame = renGetTargetDescriptor(0, false);
    d3d11::ID3D11Device* device = DxGetDevice();
    if (gfx == nullptr || frame == nullptr || frame->texture == nullptr || device == nullptr) {
        tb::DebugPrintf("screenshot: no frame buffer to capture\n");
        // The request has been taken up already, so it must be finished here too, or a caller
        // would wait for it without end.
        renshot::Finish(generation, "");
        return;
    }
    d3d11::D3D11_TEXTURE2D_DESC desc{};
    frame->texture->GetDesc(&desc);
    // The description is copied from the frame buffer and then changed to what a CPU-readable
    // staging texture needs: staging usage, read access and no bind flags.
    desc.Usage = d3d11::D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = d3d11::D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    d3d11::ID3D11Texture2D* staging = nullptr;
    if (dxgi::FAILED(device->CreateTexture2D(&desc, nullptr, &staging)) || staging == nullptr) {
        // A waiting script must not poll for ever: the capture ends without a file.
        tb::DebugPrintf("screenshot: the staging texture could not be made\n");
        staging = nullptr;
    }
    auto* record = static_cast<renshot::CaptureRecord*>(gfx->AllocFrameMemory(sizeof(renshot::CaptureRecord), 8));
    if (record == nullptr) {
        // No callback will run on this path, so the reference is released here instead of in
        // Capture.
        if (staging != nullptr) staging->Release();
        tb::DebugPrintf("screenshot: no frame memory for the capture\n");
        renshot::Finish(generation, "");
        return;
    }
    record->frameBuffer = frame->texture;
    record->staging = staging;
    // The viewport is copied at recording time, so a later renSetOutputViewport does not move a
    // capture that is already queued.
    std::memcpy(record->viewport, g_shot.viewport, sizeof record->viewport);
    record->generation = generation;
    // From here on the callback is responsible for releasing the staging texture and for finishing
    // the request.
    gfx->QueueCallback(&renshot::Capture, record);
}
