/*
 * Resolves an animation entry to the block that holds its clip descriptors, and does the time and
 * frame arithmetic for its sections. The descriptor lookups go through GetEntry, which follows the
 * forwarding chain on each call; a refused chain or a bad index comes out as null or zero. The
 * frame functions at the end use only their arguments and the range's own fields.
 */
#include "anim/anm_clip_data.h"

#include "core/system/debug_output.h"

#include <atomic>
#include <cmath>

const anmClipData* anmClipData::Holder() const {
    const anmClipData* block = this;
    for (int32_t hops = 0; block->HasForward(); ++hops) {
        if (hops == kAnmClipMaxForwards) {
            static std::atomic<bool> logged{false};
            // The flag is shared by all clips and threads, so only the first refused chain is
            // reported.
            if (!logged.exchange(true, std::memory_order_relaxed))
                tb::DebugPrintf("clip data \"%.56s\": forwarding does not end after %d hops; refused\n",
                                Entry()->name, kAnmClipMaxForwards);
            return nullptr;
        }
        // The offset counts from the block that forwards, not from the start of the chain.
        block = reinterpret_cast<const anmClipData*>(reinterpret_cast<const uint8_t*>(block) +
                                                     block->Load<int32_t>(104));
    }
    return block;
}

const anmClipDescriptor* anmClipData::GetEntry(uint32_t n) const {
    const anmClipData* holder = Holder();
    // The holder's count is the bound, since a forwarding block has its offset at byte 104, where
    // descriptors would start.
    if (holder == nullptr || n >= holder->Entry()->descriptorCount) return nullptr;
    return reinterpret_cast<const anmClipDescriptor*>(reinterpret_cast<const uint8_t*>(holder) + 104 +
                                                      sizeof(anmClipDescriptor) * n);
}

uint16_t anmClipData::GetKeyCount(uint32_t n) const {
    const anmClipDescriptor* entry = GetEntry(n);
    return entry != nullptr ? entry->sectionCount : 0;
}

const uint8_t* anmClipData::GetEntryData(uint32_t n) const {
    const anmClipDescriptor* entry = GetEntry(n);
    if (entry == nullptr) return nullptr;
    // GetEntry found the holder already: the entry lies inside it. The data offset is checked
    // only where a player reads it, so the address is formed without pointer arithmetic.
    const uintptr_t holder = reinterpret_cast<uintptr_t>(entry) - 104 - sizeof(anmClipDescriptor) * n;
    return reinterpret_cast<const uint8_t*>(holder + entry->sectionOffset);
}

const uint8_t* anmClipData::GetElement(uint32_t n, uint32_t i) const {
    const uint8_t* data = GetEntryData(n);
    return data != nullptr
               ? reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(data) + 16 * uintptr_t(i))
               : nullptr;
}

float anmClipData::GetDuration() const {
    const anmClipDescriptor* entry = GetEntry(0);
    return entry != nullptr ? entry->secondsPerFrame : 0.0f;
}

bool anmFrameRange::Overlaps(float from, float to, float d) const {
    const float e = kAnmFrameRangeEpsilon;
    const float start = StartTime(d);
    const float end = EndTime(d);
    // An end exactly at `from` does not count, a start exactly at `to` does: a range from 1.0 to
    // 2.0 is touched by the step 0.5 to 1.0 but not by 2.0 to 2.5.
    if (from < to) return end > from + e && start <= to + e;
    return start < from - e && end >= to - e;
}

int32_t anmFrameOfTime(float t, float rate, int32_t first) {
    const float q = std::trunc(t * rate);
    int64_t frame = 0;
    // The limits are tested before the cast because converting an out-of-range float to an integer
    // is undefined; NaN fails every test and leaves 0.
    if (q >= 2147483648.0f)
        frame = INT32_MAX;
    else if (q <= -2147483648.0f)
        frame = INT32_MIN;
    else if (q == q)
        frame = int64_t(q);
    // Subtracting in 64 bits cannot overflow, so the clamp sees the true difference: t 0.5, rate
    // 30 and first 4 give 15 - 4 = 11.
    frame -= first;
    return int32_t(frame < INT32_MIN ? INT32_MIN : frame > INT32_MAX ? INT32_MAX : frame);
}
