// Clip data read in place: the clip descriptors of an animation entry (24 bytes each from byte
// 104), held by the entry itself or, when bit 15 of its flags is set, by the entry its signed
// 32-bit offset at byte 104 forwards to (which may forward again); and the arithmetic of the
// user-channel sections: frame ranges, offset records and 64 KiB pages. Package data, checked
// once with its set by anmAnimSet_Validate; the forwarding walk is bounded all the same, since
// records loaded later are not checked again. Any thread.
//
//   const anmClipData* clip = anmClipData::Of(entry);
//   const uint8_t* element = clip->GetElement(0, 3);   // descriptor 0's data, element 3
#pragma once

#include "anim/anm_anim_set.h"

#include <cstdint>
#include <cstring>

constexpr uint32_t kAnmClipForwarded = kAnmEntryCompound;
/// The validator refuses longer chains; a walk that takes more hops has met a cycle.
constexpr int32_t kAnmClipMaxForwards = 64;

class anmClipData {
public:
    anmClipData() = delete;
    anmClipData(const anmClipData&) = delete;
    anmClipData& operator=(const anmClipData&) = delete;

    static const anmClipData* Of(const anmAnimEntry* entry) {
        return reinterpret_cast<const anmClipData*>(entry);
    }
    const anmAnimEntry* Entry() const { return reinterpret_cast<const anmAnimEntry*>(this); }

    uint32_t Flags() const { return Load<uint32_t>(64); }
    bool HasForward() const { return (Flags() & kAnmClipForwarded) != 0; }
    /// The block that holds the entries: this one or the end of its forwarding chain. Null, logged
    /// once, when the chain takes more than kAnmClipMaxForwards hops (a cycle).
    const anmClipData* Holder() const;

    /// Entry n of the holding block; null when the chain is refused or n is not below the
    /// holder's entry count.
    const anmClipDescriptor* GetEntry(uint32_t n) const;
    /// Entry n's key count; 0 without the entry.
    uint16_t GetKeyCount(uint32_t n) const;
    /// The holding block plus entry n's data offset; null without the entry.
    const uint8_t* GetEntryData(uint32_t n) const;
    /// The 16-byte element i of entry n's data.
    const uint8_t* GetElement(uint32_t n, uint32_t i) const;
    /// Entry 0's duration; 0 without an entry.
    float GetDuration() const;

private:
    template <class T> T Load(size_t at) const {
        T value;
        std::memcpy(&value, reinterpret_cast<const uint8_t*>(this) + at, sizeof(T));
        return value;
    }
};

// --- frame ranges, offset records and pages ---------------------------------------------------

template <class T> inline T anmClipLoad(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

/// u16 x, u16 first, u16 z (its low 14 bits a frame count), as stored.
struct anmFrameRange {
    uint16_t x;
    uint16_t first;
    uint16_t z;

    static anmFrameRange Read(const uint8_t* p) {
        return {anmClipLoad<uint16_t>(p), anmClipLoad<uint16_t>(p + 2), anmClipLoad<uint16_t>(p + 4)};
    }
    int32_t LastFrame() const { return int32_t(x) + (z & 0x3FFF) + first - 1; }
    /// d is the frame duration.
    float StartTime(float d) const { return float(first) * d; }
    float EndTime(float d) const { return float(LastFrame()) * d; }
    /// Whether playback from `from` to `to` touches the range, within 1/4096; from >= to is
    /// wrapped playback.
    bool Overlaps(float from, float to, float d) const;
};

constexpr float kAnmFrameRangeEpsilon = 1.0f / 4096.0f;

inline float anmFrameTime(int32_t n, float d) {
    return float(n) * d;
}
/// trunc(t × rate) - first, saturated to 32 bits (NaN counts as frame 0).
int32_t anmFrameOfTime(float t, float rate, int32_t first);

/// An offset record: u16 at byte 4 (low 14 bits a count, top 2 bits bits 16-17 of the offset)
/// and u16 at byte 6 (the offset's low 16 bits).
inline uint32_t anmOffsetRecord_Count(const uint8_t* record) {
    return anmClipLoad<uint16_t>(record + 4) & 0x3FFFu;
}
inline uint32_t anmOffsetRecord_Offset(const uint8_t* record) {
    return uint32_t(anmClipLoad<uint16_t>(record + 4) >> 14) << 16 | anmClipLoad<uint16_t>(record + 6);
}

/// A paged block: its page number at byte 4 in 64 KiB pages from the block (read as the u32 the
/// set check bounds), plus the 18-bit offset of a record, plus `extra` bytes.
inline const uint8_t* anmPagedBlock_Address(const uint8_t* block, const uint8_t* record, uint64_t extra = 0) {
    return block + uint64_t(anmClipLoad<uint32_t>(block + 4)) * 65536 + anmOffsetRecord_Offset(record) +
           extra;
}
/// The same with the block's own offset fields at bytes 12 and 14.
inline const uint8_t* anmPagedBlock_Data(const uint8_t* block, uint64_t extra = 0) {
    return anmPagedBlock_Address(block, block + 8, extra);
}
/// Byte offset of key i in a layout record {stride, base}: keys of `stride` values of
/// `valueBytes` each, from `base`.
inline uint64_t anmLayout_Offset(uint8_t stride, uint8_t base, uint32_t i, uint32_t valueBytes) {
    return uint64_t(i) * stride * valueBytes + base;
}
