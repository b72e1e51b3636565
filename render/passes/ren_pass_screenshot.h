// One-shot screenshots: a request makes the next frame render without HDR output, the
// screenshot pass copies the frame buffer to a staging texture on the render thread, turns it
// into 8-bit RGB cropped to the output viewport and writes it as PNG under
// "<Pictures>/Wyrmfall" (the Pictures folder lies in the save folder on this host).
//
//   renRequestScreenShot();                            // "StartScreenCapture"
//   /* frames later */
//   const char* path = renFinishScreenCapture();       // null while pending; "" when it failed
//
// The request and the queries run on the main thread; the capture itself on the render thread.
#pragma once

#include "render/ren/views/ren_passes.h"

#include <cstddef>
#include <cstdint>
#include <ctime>

/// The file-name buffer's size: a longer path writes no file.
constexpr size_t kRenScreenShotNameBytes = 256;

/// Sets the request flag and clears the done flag; the file name reads "" until the capture
/// this request starts has finished.
void renRequestScreenShot();
/// Whether the capture of the last request has finished (with a file or without).
bool renIsScreenShotDone();
/// The path of the file the last request wrote; "" while pending or when it failed.
const char* renGetScreenShotFileName();
/// "FinishScreenCapture": null before the capture is done, then its path ("" when no file was
/// written, so a waiting script stops polling).
const char* renFinishScreenCapture();
/// The picture's rectangle in the frame buffer (left, top, width, height): the back end sets it
/// for the current output. A width or height of 0 (the default) means the whole frame buffer.
void renSetOutputViewport(int32_t left, int32_t top, uint32_t width, uint32_t height);
/// Tests: the clock the file name is taken from (null: `std::time`).
void renSetScreenShotClock(std::time_t (*now)());
/// Tests: the request, done, saved-HDR flags and the name back to their start.
void renResetScreenShot();

/// "ScreenShot-Y-M-D_h-m-s.png" of a local time, without leading zeros.
void renScreenShotFileName(const std::tm& local, char* out, size_t size);

/// What the render thread converts: the mapped pixels of a w x h picture into w x h x 3 bytes.
/// Format 24 (R10G10B10A2) is unpacked; any other format gives the vertical colour ramp.
void renScreenShotConvert(const uint8_t* pixels, uint32_t rowPitch, uint32_t width, uint32_t height,
                          uint32_t format, uint8_t* rgb);

/// The PNG of a width x height RGB rectangle whose rows lie `strideBytes` apart (stb_image_write),
/// in a block the caller frees with std::free; null (length 0) when it cannot be encoded.
unsigned char* renScreenShotEncodePng(const uint8_t* rgb, uint32_t strideBytes, uint32_t width,
                                      uint32_t height, int* length);

class PassScreenShot final : public tb::Pass {
public:
    void Prepare(const renFrameView& view) override;
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void EndFrame(const renFrameView& view) override;
    void LoadShaders() override {}
    const char* ClassName() const override { return "PassScreenShot"; }
};
