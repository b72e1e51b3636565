// The video container the codec layer reads and our tools write. Little-endian, a 32-byte
// header then the frames, each the raw planes in order: luma (width x height), the two chroma
// planes at half size ((width + 1) / 2 x (height + 1) / 2) and, with alpha, an alpha plane as
// luma. No audio, no index: frame k starts at 32 + k x frame bytes.
//
//   0 "WFMV"; 4 u32 version 1; 8 u32 width; 12 u32 height; 16 u32 frame count;
//   20 u32 frames per second x 1000; 24 u32 flags (bit 0 alpha); 28 u32 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace video {

constexpr char kContainerMagic[4] = {'W', 'F', 'M', 'V'};
constexpr uint32_t kContainerVersion = 1;
constexpr uint32_t kContainerHeaderBytes = 32;
constexpr uint32_t kContainerAlpha = 0x1;
/// [Limit: 1..4096] on either side, [Limit: 1..1,000,000] frames, [Limit: 1..240] frames per second.
constexpr uint32_t kContainerMaxSide = 4096;
constexpr uint32_t kContainerMaxFrames = 1000000;
constexpr uint32_t kContainerMinRate = 1000;
constexpr uint32_t kContainerMaxRate = 240000;

struct ContainerHeader {
    uint32_t width;
    uint32_t height;
    uint32_t frames;
    uint32_t rateMilli; // frames per second x 1000
    uint32_t flags;

    bool HasAlpha() const { return (flags & kContainerAlpha) != 0; }
    uint32_t ChromaWidth() const { return (width + 1) / 2; }
    uint32_t ChromaHeight() const { return (height + 1) / 2; }
    uint64_t LumaBytes() const { return uint64_t{width} * height; }
    uint64_t ChromaBytes() const { return uint64_t{ChromaWidth()} * ChromaHeight(); }
    uint64_t FrameBytes() const { return LumaBytes() * (HasAlpha() ? 2 : 1) + 2 * ChromaBytes(); }
    uint64_t FileBytes() const { return kContainerHeaderBytes + FrameBytes() * frames; }
    /// Microseconds from the start to frame `index`.
    uint64_t FrameTimeMicros(uint32_t index) const { return uint64_t{index} * 1000000000ull / rateMilli; }
};

/// Parses a header and checks it against the file's size: false (with `reason`) for a short
/// buffer, another magic or version, sides, frame count, rate or flags out of their limits, or
/// a size that is not exactly the frames' bytes.
bool ParseContainerHeader(const void* data, size_t size, uint64_t fileBytes, ContainerHeader* header,
                          const char** reason = nullptr);

/// Offsets of one frame's planes in its bytes.
struct FramePlanes {
    uint64_t y, cb, cr, a; // a: 0 without alpha
};
FramePlanes ContainerFramePlanes(const ContainerHeader& header);

/// One frame's planes as the writer takes them (the alpha plane ignored without alpha).
struct ContainerFrame {
    std::vector<uint8_t> y, cb, cr, a;
};
/// The header then every frame; false for a header out of its limits or planes of the wrong size.
bool WriteContainer(const ContainerHeader& header, const std::vector<ContainerFrame>& frames,
                    std::vector<uint8_t>* out);

/// The test pattern of our tools: moving gradients, each plane its own, in 0..255.
uint8_t PatternLuma(uint32_t x, uint32_t y, uint32_t frame);
uint8_t PatternCb(uint32_t x, uint32_t y, uint32_t frame);
uint8_t PatternCr(uint32_t x, uint32_t y, uint32_t frame);
uint8_t PatternAlpha(uint32_t x, uint32_t y, uint32_t frame);
/// Frame `index` of the pattern for the header's sizes.
ContainerFrame PatternFrame(const ContainerHeader& header, uint32_t index);

} // namespace video
