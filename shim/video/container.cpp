/*
 * Checks, reads and writes a raw video container: a little-endian header, then the frames, each
 * with its luma, Cb, Cr and optional alpha plane in that order. Parsing and writing go through the
 * same limits, so both accept the same range of headers. The offsets from ContainerFramePlanes
 * mirror the order in which WriteContainer appends the planes, and the two must change together.
 * The pattern functions compute test frames from position and frame index alone, so the same frame
 * comes out identical each time.
 */
#include "shim/video/container.h"

#include <cstring>

namespace video {

namespace {

// Works byte by byte, so neither alignment nor the host's byte order matters; the bytes 44, 1, 0,
// 0 give 300. Each byte is widened to unsigned first, since shifting a promoted int by 24 could
// reach its sign bit.
uint32_t ReadU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void PutU32(std::vector<uint8_t>* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Returns false so that callers can refuse in one statement. The reason may be null, as in
// WriteContainer; the text must outlive the call, which string literals do.
bool Refuse(const char** reason, const char* text) {
    if (reason != nullptr) *reason = text;
    return false;
}

// Zero sides have to stay refused: the codec's padding reads column width - 1 and row height - 1.
bool HeaderInLimits(const ContainerHeader& h, const char** reason) {
    if (h.width == 0 || h.height == 0 || h.width > kContainerMaxSide || h.height > kContainerMaxSide)
        return Refuse(reason, "the sides are out of 1..4096");
    if (h.frames == 0 || h.frames > kContainerMaxFrames)
        return Refuse(reason, "the frame count is out of range");
    if (h.rateMilli < kContainerMinRate || h.rateMilli > kContainerMaxRate)
        return Refuse(reason, "the frame rate is out of 1..240 per second");
    if ((h.flags & ~kContainerAlpha) != 0) return Refuse(reason, "unknown flags");
    return true;
}

} // namespace

// Needs only the header bytes in memory, with the size of the whole file passed beside them. That
// size must match exactly, so both a cut-off file and one with extra bytes are refused. The header
// is written only on success.
bool ParseContainerHeader(const void* data, size_t size, uint64_t fileBytes, ContainerHeader* header,
                          const char** reason) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (p == nullptr || size < kContainerHeaderBytes) return Refuse(reason, "shorter than its header");
    if (std::memcmp(p, kContainerMagic, 4) != 0) return Refuse(reason, "not a video container");
    if (ReadU32(p + 4) != kContainerVersion) return Refuse(reason, "another container version");
    ContainerHeader h{ReadU32(p + 8), ReadU32(p + 12), ReadU32(p + 16), ReadU32(p + 20), ReadU32(p + 24)};
    if (!HeaderInLimits(h, reason)) return false;
    // The limits keep this product far inside 64 bits.
    if (h.FileBytes() != fileBytes) return Refuse(reason, "its size is not the header's frames");
    *header = h;
    return true;
}

FramePlanes ContainerFramePlanes(const ContainerHeader& header) {
    FramePlanes planes{};
    planes.y = 0;
    planes.cb = header.LumaBytes();
    planes.cr = planes.cb + header.ChromaBytes();
    // Without alpha this offset is 0, the same as luma's, so check HasAlpha before using it. With
    // 2048 bytes of luma and 512 per chroma plane, the offsets are 0, 2048, 2560 and 3072.
    planes.a = header.HasAlpha() ? planes.cr + header.ChromaBytes() : 0;
    return planes;
}

bool WriteContainer(const ContainerHeader& header, const std::vector<ContainerFrame>& frames,
                    std::vector<uint8_t>* out) {
    // All checks come before the output is touched, so a refused call leaves it as it was.
    if (!HeaderInLimits(header, nullptr) || frames.size() != header.frames) return false;
    for (const ContainerFrame& frame : frames) {
        if (frame.y.size() != header.LumaBytes() || frame.cb.size() != header.ChromaBytes() ||
            frame.cr.size() != header.ChromaBytes() ||
            (header.HasAlpha() && frame.a.size() != header.LumaBytes()))
            return false;
    }
    out->clear();
    out->reserve(header.FileBytes());
    // Four bytes of magic and seven words make 32 bytes ahead of the first frame.
    out->insert(out->end(), kContainerMagic, kContainerMagic + 4);
    for (uint32_t word :
         {kContainerVersion, header.width, header.height, header.frames, header.rateMilli, header.flags, 0u})
        PutU32(out, word);
    for (const ContainerFrame& frame : frames) {
        out->insert(out->end(), frame.y.begin(), frame.y.end());
        out->insert(out->end(), frame.cb.begin(), frame.cb.end());
        out->insert(out->end(), frame.cr.begin(), frame.cr.end());
        if (header.HasAlpha()) out->insert(out->end(), frame.a.begin(), frame.a.end());
    }
    return true;
}

// The left 32 columns of luma and the left 16 of chroma stay still, so their blocks repeat
// from frame to frame; the rest moves.
uint8_t PatternLuma(uint32_t x, uint32_t y, uint32_t frame) {
    // Values stay within 32 to 223. The moving part shifts by 16 per frame and so repeats after 12
    // frames, as 12 * 16 = 192.
    return static_cast<uint8_t>(32 + ((x * 3 + y * 2 + (x < 32 ? 0 : frame * 16)) % 192));
}
uint8_t PatternCb(uint32_t x, uint32_t y, uint32_t frame) {
    return static_cast<uint8_t>(96 + ((x + y + (x < 16 ? 0 : frame * 5)) % 64));
}
uint8_t PatternCr(uint32_t x, uint32_t y, uint32_t frame) {
    return static_cast<uint8_t>(96 + ((2 * x + y + (x < 16 ? 0 : frame * 7)) % 64));
}
uint8_t PatternAlpha(uint32_t x, uint32_t y, uint32_t frame) {
    // Alpha has no still columns: every pixel shifts by 32 per frame, so no alpha block repeats
    // from one frame to the next.
    return static_cast<uint8_t>((x + y * 4 + frame * 32) % 256);
}

ContainerFrame PatternFrame(const ContainerHeader& header, uint32_t index) {
    ContainerFrame frame;
    frame.y.resize(header.LumaBytes());
    frame.cb.resize(header.ChromaBytes());
    frame.cr.resize(header.ChromaBytes());
    // Left empty without alpha, which WriteContainer accepts.
    if (header.HasAlpha()) frame.a.resize(header.LumaBytes());
    for (uint32_t y = 0; y < header.height; ++y)
        for (uint32_t x = 0; x < header.width; ++x) {
            frame.y[y * header.width + x] = PatternLuma(x, y, index);
            if (header.HasAlpha()) frame.a[y * header.width + x] = PatternAlpha(x, y, index);
        }
    for (uint32_t y = 0; y < header.ChromaHeight(); ++y)
        for (uint32_t x = 0; x < header.ChromaWidth(); ++x) {
            frame.cb[y * header.ChromaWidth() + x] = PatternCb(x, y, index);
            frame.cr[y * header.ChromaWidth() + x] = PatternCr(x, y, index);
        }
    return frame;
}

} // namespace video
