/*
 * Turns presented back buffers into sRGB bytes and PNG files, and hands presents to an optional
 * display sink. The settings live in one process-wide Capture, which the setters fill and
 * CapturePresent reads: it takes the pending shown-copy path, calls the sink, then writes a PNG if
 * the present number is due. WriteTexturePng has ReadTextureRgba8 convert the pixels, by integer
 * paths where the format allows and by floats otherwise, and passes them to WriteRgba8Png. That
 * encodes in memory before it opens the file.
 */
#include "shim/d3d11/swap_chain_capture.h"

#include "shim/d3d11/format_info.h"
#include "shim/win32/file_attributes.h"
#include "shim/win32/process_allocator.h"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace d3d11 {
namespace {

// The lock covers directory, every and shownCopy. The atomics are used without it, so the sink can
// be fetched and called with the lock free.
struct Capture {
    std::mutex lock;
    // Set under one engine heap, read under others: process memory.
    std::basic_string<char, std::char_traits<char>, win32::ProcessAllocator<char>> directory;
    // 0 means capture is off; it must be tested before it is used as a divisor.
    uint32_t every = 0;
    std::atomic<uint64_t> written{0};
    std::atomic<PresentSink> sink{nullptr};
    std::atomic<void*> sinkContext{nullptr};
    // The path the next present's shown copy goes to ("" for none); the presenting thread's.
    char shownCopy[4096] = {};
};

Capture& GetCapture() {
    return win32::ProcessStatic<Capture>();
}

float LinearToSrgb(float c) {
    c = std::clamp(c, 0.0f, 1.0f);
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// SMPTE ST 2084 to linear light in nits.
float PqToNits(float e) {
    // The curve's constants, kept as the fractions that define them.
    const float m1 = 2610.0f / 16384.0f;
    const float m2 = 2523.0f / 4096.0f * 128.0f;
    const float c1 = 3424.0f / 4096.0f;
    const float c2 = 2413.0f / 4096.0f * 32.0f;
    const float c3 = 2392.0f / 4096.0f * 32.0f;
    const float p = std::pow(std::clamp(e, 0.0f, 1.0f), 1.0f / m2);
    // The max() keeps the base of pow from going negative near black, where the result would be
    // NaN. Code 0 gives 0 nits; for code 1 the fraction is 1, which gives 10000.
    return 10000.0f * std::pow(std::max(p - c1, 0.0f) / (c2 - c3 * p), 1.0f / m1);
}

// One decoded texel to the PNG's sRGB bytes.
void ToSrgb(DXGI_FORMAT format, DXGI_COLOR_SPACE_TYPE colorSpace, float rgba[4], uint8_t* out) {
    const NumberType type = GetFormatInfo(format).channels[0].type;
    if (colorSpace == DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020) {
        // Divides by SDR white, so 203 nits becomes 1.0; anything brighter is clipped by
        // LinearToSrgb.
        const float r = PqToNits(rgba[0]) / 203.0f;
        const float g = PqToNits(rgba[1]) / 203.0f;
        const float b = PqToNits(rgba[2]) / 203.0f;
        // BT.2020 to BT.709 primaries.
        rgba[0] = LinearToSrgb(1.6605f * r - 0.5876f * g - 0.0728f * b);
        // Each row of the matrix sums to 1 within rounding, so greys stay grey. Colours outside
        // BT.709 come out negative in some channel and are clamped to 0.
        rgba[1] = LinearToSrgb(-0.1246f * r + 1.1329f * g - 0.0083f * b);
        rgba[2] = LinearToSrgb(-0.0182f * r - 0.1006f * g + 1.1187f * b);
    } else if (type == NumberType::kSrgb || type == NumberType::kFloat) {
        // Alpha is not a colour and is left out of the curve. UNORM values take neither branch, as
        // they already hold encoded values.
        for (int i = 0; i < 3; ++i) rgba[i] = LinearToSrgb(rgba[i]);
    }
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(std::lround(std::clamp(rgba[i], 0.0f, 1.0f) * 255.0f));
}

/// round(v x 255 / 1023) for a 10-bit v, as the float path rounds it (no 10-bit value lies on a
/// half): (v x 1021 + 2041) >> 12 gives it for every v, in a form the loop below vectorises.
constexpr uint32_t TenBitToByte(uint32_t v) {
    // For v = 512: 512 x 1021 + 2041 = 524793, shifted by 12 gives 128, and 512 x 255 / 1023 =
    // 127.6 rounds to 128 as well.
    return (v * 1021 + 2041) >> 12;
}
// Compares all 1024 inputs with the exact rounded division at compile time, so a wrong change to
// the constants does not build.
static_assert([] {
    for (uint32_t v = 0; v < 1024; ++v)
        if (TenBitToByte(v) != (v * 255 + 511) / 1023) return false;
    return true;
}());

// Chosen at load time: the wider form where the processor has it (not under the sanitizers,
// whose run time is not up yet when the choice is made).
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define WYRM_NO_TARGET_CLONES 1
#endif
#endif
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) &&                \
    !defined(WYRM_NO_TARGET_CLONES)
[[gnu::target_clones("avx2", "default")]]
#endif
void TenBitRowToRgba8(const uint8_t* __restrict from, uint8_t* __restrict to, const size_t width) {
    for (size_t x = 0; x < width; ++x) {
        uint32_t v;
        std::memcpy(&v, from + x * 4, 4);
        // Red is in the low 10 bits, then green, then blue, with alpha in the top 2. Alpha 0 to 3
        // times 85 gives 0, 85, 170 and 255. On a little-endian machine red lands in the first
        // byte, as the PNG needs.
        const uint32_t rgba = TenBitToByte(v & 0x3FF) | (TenBitToByte((v >> 10) & 0x3FF) << 8) |
                              (TenBitToByte((v >> 20) & 0x3FF) << 16) | (((v >> 30) * 85) << 24);
        std::memcpy(to + x * 4, &rgba, 4);
    }
}

} // namespace

// With a directory set, an interval of 0 is taken as 1, so every present is written.
void SetPresentCapture(const char* directory, uint32_t every) {
    Capture& capture = GetCapture();
    std::lock_guard guard(capture.lock);
    capture.directory = directory != nullptr ? directory : "";
    capture.every = capture.directory.empty() ? 0 : std::max<uint32_t>(every, 1);
}

// There is one slot: a second request before the next present replaces the first. The text is
// copied, so the caller's string need not outlive the call.
void RequestShownCopy(const char* path) {
    Capture& capture = GetCapture();
    std::lock_guard guard(capture.lock);
    std::snprintf(capture.shownCopy, sizeof capture.shownCopy, "%s", path != nullptr ? path : "");
}

void SetPresentSink(PresentSink sink, void* context) {
    Capture& capture = GetCapture();
    capture.sink.store(nullptr, std::memory_order_release);
    capture.sinkContext.store(context, std::memory_order_relaxed);
    // The release store pairs with the acquire load in CapturePresent: a present that sees this
    // sink also sees the context stored before it.
    capture.sink.store(sink, std::memory_order_release);
}

uint64_t CapturedPresentCount() {
    return GetCapture().written.load();
}

bool ReadTextureRgba8(const ID3D11Texture2D* texture, DXGI_COLOR_SPACE_TYPE colorSpace, uint8_t* out,
                      size_t pitch) {
    if (texture == nullptr || out == nullptr) return false;
    const DXGI_FORMAT format = texture->Shape().format;
    if (GetFormatInfo(format).channelCount == 0 || HasFormatFlag(format, kFormatDepth)) return false;
    const SubresourceLayout& layout = *texture->Layout(0);
    // Rows may be padded but not overlap: a width of 1920 needs a pitch of at least 7680.
    if (pitch < static_cast<size_t>(layout.width) * 4) return false;
    // PQ pixels need the tone and primaries conversion, so neither integer path may take them,
    // even for a 10-bit buffer.
    const bool pq = colorSpace == DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
    for (UINT y = 0; y < layout.height; ++y) {
        const uint8_t* row = texture->ElementAt(0, 0, y, 0);
        uint8_t* to = out + y * pitch;
        if (format == DXGI_FORMAT_R8G8B8A8_UNORM && !pq) {
            std::memcpy(to, row, static_cast<size_t>(layout.width) * 4);
        } else if (format == DXGI_FORMAT_R10G10B10A2_UNORM && !pq) {
            TenBitRowToRgba8(row, to, layout.width);
        } else {
            for (UINT x = 0; x < layout.width; ++x) {
                float rgba[4];
                DecodeColor(format, texture->ElementAt(0, x, y, 0), rgba);
                ToSrgb(format, colorSpace, rgba, to + x * 4);
            }
        }
    }
    return true;
}

bool WriteTexturePng(ID3D11Texture2D* texture, const char* path, DXGI_COLOR_SPACE_TYPE colorSpace) {
    if (texture == nullptr || path == nullptr) return false;
    const SubresourceLayout& layout = *texture->Layout(0);
    std::vector<uint8_t> pixels(static_cast<size_t>(layout.width) * layout.height * 4);
    if (!ReadTextureRgba8(texture, colorSpace, pixels.data(), static_cast<size_t>(layout.width) * 4))
        return false;
    return WriteRgba8Png(pixels.data(), layout.width, layout.height, static_cast<size_t>(layout.width) * 4,
                         path);
}

// The image is encoded before the file is opened, because opening truncates: an encoder failure
// leaves an existing file as it was.
bool WriteRgba8Png(const uint8_t* rgba, UINT width, UINT height, size_t pitch, const char* path) {
    if (rgba == nullptr || path == nullptr || width == 0 || height == 0) return false;
    std::vector<uint8_t> png;
    // stb takes a plain function pointer, so the lambda captures nothing and gets the vector
    // through context. It appends, as the data may come in several pieces.
    const auto append = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        const auto* bytes = static_cast<const uint8_t*>(data);
        out->insert(out->end(), bytes, bytes + size);
    };
    if (stbi_write_png_to_func(append, &png, static_cast<int>(width), static_cast<int>(height), 4, rgba,
                               static_cast<int>(pitch)) == 0)
        return false;
    // Nothing in the file's place leads the bytes elsewhere (a symbolic or hard link) or holds the
    // presenting thread (a named pipe).
    const int fd =
        win32::OpenRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, win32::kOpenSoleLink);
    bool written = fd >= 0;
    // write() may take fewer bytes than asked, so the loop goes on from where it stopped. An
    // interrupted call is repeated; any other error, or a result of 0, ends it as a failure.
    for (size_t done = 0; written && done < png.size();) {
        const ssize_t n = write(fd, png.data() + done, png.size() - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += static_cast<size_t>(n);
    }
    // close() may overwrite errno, which callers read to learn why the write failed.
    const int error = errno;
    if (fd >= 0) close(fd);
    errno = error;
    return written;
}

namespace detail {

/// Called by Present with the buffer being shown and the present's number.
void CapturePresent(ID3D11Texture2D* buffer, DXGI_COLOR_SPACE_TYPE colorSpace, uint64_t presentNumber,
                    HWND window) {
    Capture& capture = GetCapture();
    // The path is copied out and the slot cleared under the lock, so a request serves one present.
    char shownCopy[sizeof capture.shownCopy];
    {
        std::lock_guard guard(capture.lock);
        std::memcpy(shownCopy, capture.shownCopy, sizeof shownCopy);
        capture.shownCopy[0] = '\0';
    }
    // Called without the lock, which is not recursive, so a sink may itself call RequestShownCopy
    // or SetPresentCapture. It stands before the interval test, whose early return would otherwise
    // skip it.
    if (const PresentSink sink = capture.sink.load(std::memory_order_acquire))
        sink({window, buffer, colorSpace, presentNumber, shownCopy[0] != '\0' ? shownCopy : nullptr},
             capture.sinkContext.load(std::memory_order_relaxed));
    std::string path;
    {
        std::lock_guard guard(capture.lock);
        // With every = 60, presents 60, 120 and so on are written.
        if (capture.every == 0 || presentNumber % capture.every != 0) return;
        char name[48];
        std::snprintf(name, sizeof(name), "/present_%06llu.png",
                      static_cast<unsigned long long>(presentNumber));
        // Copied by pointer and length because the directory string has another allocator type.
        // Building the path under the lock lets the slow file write below run without it.
        path.assign(capture.directory.data(), capture.directory.size());
        path += name;
    }
    if (WriteTexturePng(buffer, path.c_str(), colorSpace)) capture.written.fetch_add(1);
}

} // namespace detail

} // namespace d3d11
