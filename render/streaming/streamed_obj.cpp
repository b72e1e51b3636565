/*
 * Keeps the streaming frame counter and decides which of two streamed objects goes first. Pins
 * settle the order before either object is asked for its age, and priorities are read only when
 * both ages are under the limit.
 */
#include "render/streaming/streamed_obj.h"

namespace {

constinit std::atomic<uint32_t> g_streamingFrame{0};

} // namespace

uint32_t renStreamingFrame() {
    return g_streamingFrame.load(std::memory_order_relaxed);
}

void renAdvanceStreamingFrame() {
    g_streamingFrame.fetch_add(1, std::memory_order_relaxed);
}

void renSetStreamingFrame(uint32_t frame) {
    g_streamingFrame.store(frame, std::memory_order_relaxed);
}

void renStreamedObj::Reset() {
    flags = 0;
    frameStamp = 0;
}

int32_t renStreamedObj::ComparePriority(const renStreamedObj& a, const renStreamedObj& b, int32_t mode,
                                        uint32_t frame) {
    const bool pinnedA = (a.flags & kStreamedPinned) != 0;
    const bool pinnedB = (b.flags & kStreamedPinned) != 0;
    if (pinnedA && pinnedB) return 2;
    if (pinnedA) return 0;
    if (pinnedB) return 1;
    // The limit is 2 frames in mode 0 and 10 in mode 1. Near-equal priorities tie without falling
    // back to the ages: in mode 0, 0.5 against 1.2 is a tie. Ties do not chain, as 0.0 and 1.0 are
    // ordered though both tie with 0.5.
    const uint32_t limit = 8u * static_cast<uint32_t>(mode) + 2u;
    const uint32_t ageA = a.GetAge(frame);
    const uint32_t ageB = b.GetAge(frame);
    if (ageA < limit && ageB < limit) {
        const float priorityA = a.GetPriority(frame, mode);
        const float priorityB = b.GetPriority(frame, mode);
        const float difference = priorityA > priorityB ? priorityA - priorityB : priorityB - priorityA;
        if (difference < (mode != 0 ? 8.0f : 0.9f)) return 2;
        return priorityA >= priorityB ? 1 : 0;
    }
    if (ageA == ageB) return 2;
    return ageA > ageB ? 1 : 0;
}
