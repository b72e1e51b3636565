// The base of what the renderer streams on demand (level-of-detail blocks, textures), the one
// ordering rule the streaming managers choose by, the priority keys of requests and the
// streaming frame they are counted in.
//
//   int32_t order = renStreamedObj::ComparePriority(a, b, 0, renStreamingFrame());
//   // 0: a first, 1: b first, 2: tie
#pragma once

#include <atomic>
#include <cstdint>

/// Links of an intrusive circular list with a head node.
struct renStreamLink {
    renStreamLink* next = nullptr;
    renStreamLink* prev = nullptr;
};

/// A circular doubly linked list with a head node and a count. An object is in one list.
struct renStreamList {
    renStreamLink head;
    int32_t count = 0;

    void Init() {
        head.next = &head;
        head.prev = &head;
        count = 0;
    }
    bool Empty() const { return head.next == &head; }
    renStreamLink* First() const { return head.next; }
    const renStreamLink* End() const { return &head; }
    void PushBack(renStreamLink* link) {
        link->prev = head.prev;
        link->next = &head;
        head.prev->next = link;
        head.prev = link;
        ++count;
    }
    void Remove(renStreamLink* link) {
        link->prev->next = link->next;
        link->next->prev = link->prev;
        link->next = link->prev = nullptr;
        --count;
    }
};

/// The largest finite float: the priority of what was not asked for lately.
constexpr float kStreamPriorityNone = 3.4028235e38f;

/// Order-preserving 32 bits of -v: a larger key is a smaller (more important) value.
inline uint32_t renStreamPriorityKey(float value) {
    const float negated = -value;
    uint32_t bits;
    __builtin_memcpy(&bits, &negated, sizeof bits);
    return (bits & 0x80000000u) == 0 ? bits ^ 0x80000000u : ~bits;
}
/// The value a key was made from.
inline float renStreamPriorityValue(uint32_t key) {
    const uint32_t bits = (key & 0x80000000u) != 0 ? key ^ 0x80000000u : ~key;
    float negated;
    __builtin_memcpy(&negated, &bits, sizeof negated);
    return -negated;
}
/// A request word: frame in the high half, the key of the value in the low half.
inline uint64_t renStreamRequestWord(uint32_t frame, float value) {
    return (uint64_t{frame} << 32) | renStreamPriorityKey(value);
}
/// Raises `word` to `value` with a compare-and-swap loop that only ever increases it. Any thread.
inline void renStreamRaiseWord(std::atomic<uint64_t>& word, uint64_t value) {
    uint64_t seen = word.load(std::memory_order_relaxed);
    while (seen < value && !word.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

/// The streaming frame: the one counter of request ages, advanced once a frame by texture
/// streaming. Any thread reads it.
uint32_t renStreamingFrame();
void renAdvanceStreamingFrame();
/// Tests and resets.
void renSetStreamingFrame(uint32_t frame);

/// State-word bits shared by the streamed objects.
constexpr uint16_t kStreamedLoaded = 0x2; ///< LODs: installed in their primitives
constexpr uint16_t kStreamedPinned = 0x4; ///< first priority: ranks before every other object

class renStreamedObj : public renStreamLink {
public:
    virtual ~renStreamedObj() = default;
    /// Clears the state word and the frame stamp.
    virtual void Reset();
    /// Smaller is more important.
    virtual float GetPriority(uint32_t frame, int32_t mode) const = 0;
    virtual uint32_t GetRequestFrame() const = 0;
    /// Frames since the last request (unsigned difference).
    virtual uint32_t GetAge(uint32_t frame) const = 0;

    /// Loading (mode 0) and eviction (mode 1) order: 0 when `a` comes first (more important),
    /// 1 when `b` does, 2 on a tie. Pinned objects come first; among objects both asked for
    /// within 8 x mode + 2 frames the smaller priority value, when the values differ by at
    /// least 0.9 (mode 0) or 8.0 (mode 1); otherwise the more recently asked for.
    static int32_t ComparePriority(const renStreamedObj& a, const renStreamedObj& b, int32_t mode,
                                   uint32_t frame);

    uint16_t flags = 0;
    uint32_t frameStamp = 0;
};
