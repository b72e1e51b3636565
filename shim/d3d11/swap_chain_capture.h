// PNG output of presented frames (stb_image_write): every Nth present of every swap chain, or
// one texture on request. Colours are converted for an sRGB PNG: UNORM back buffers are written
// as stored, sRGB formats re-encoded, linear half floats encoded, and the HDR10 colour space
// (PQ, BT.2020) mapped to SDR with 203 nits as white.
#pragma once

#include "shim/d3d11/resources.h"

namespace d3d11 {

/// From now on present number n (1, 2, ...; process-wide) with n % every == 0 writes
/// "<directory>/present_<n>.png" (n in six digits). A null or empty directory stops it.
void SetPresentCapture(const char* directory, uint32_t every);
/// The number of PNG files captured presents wrote so far.
uint64_t CapturedPresentCount();

/// Writes subresource 0 of a 2D colour texture as an RGBA8 PNG. False for compressed, depth or
/// typeless formats, and when the file cannot be written (errno says why: ELOOP for a symbolic
/// link in its place, which is never followed; EMLINK for a file with other names (hard links),
/// EINVAL for a named pipe or device, neither of which is written or waited on).
bool WriteTexturePng(ID3D11Texture2D* texture, const char* path,
                     DXGI_COLOR_SPACE_TYPE colorSpace = DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709);

/// Subresource 0 of a 2D colour texture as the PNG's sRGB RGBA8 bytes, `pitch` bytes a row
/// (at least 4 x width). 8-bit and 10-bit UNORM buffers take integer paths that give the bytes
/// the float conversion gives. False for the formats WriteTexturePng refuses.
bool ReadTextureRgba8(const ID3D11Texture2D* texture, DXGI_COLOR_SPACE_TYPE colorSpace, uint8_t* out,
                      size_t pitch);

/// RGBA8 rows as a PNG file, written as WriteTexturePng writes (never through a link).
bool WriteRgba8Png(const uint8_t* rgba, UINT width, UINT height, size_t pitch, const char* path);

/// A present as it goes to a real display (shim/desktop): the window, the buffer being shown
/// (valid only during the call) and its colour space. Called on the presenting thread.
struct PresentedFrame {
    win32::HWND window;
    const ID3D11Texture2D* buffer;
    DXGI_COLOR_SPACE_TYPE colorSpace;
    uint64_t presentNumber;
    /// Where the display writes what its window shows of this present, read back once shown;
    /// null for none (RequestShownCopy).
    const char* shownCopyPath;
};
using PresentSink = void (*)(const PresentedFrame& frame, void* context);
/// The next present's display (the sink) writes what its window shows of it to `path` as PNG;
/// null or "" cancels. Without a sink nothing is written. The presenting thread's.
void RequestShownCopy(const char* path);
/// Every present of every swap chain is handed to the sink from now on; null stops it.
void SetPresentSink(PresentSink sink, void* context);

} // namespace d3d11
