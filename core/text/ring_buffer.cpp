#include "core/text/ring_buffer.h"

#include "core/system/assert.h"
#include "core/system/byte_order.h"

#include <cstring>

namespace {

constexpr uint32_t kPositionMask = 0xFFFFFF;
constexpr uint32_t kConsumed = 0x80000000u;

inline uint32_t PositionOf(uint32_t word) {
    return word & kPositionMask;
}
inline uint32_t WrapOf(uint32_t word) {
    return word >> 24;
}
inline uint32_t MakeWord(uint32_t wrap, uint32_t position) {
    return ((wrap & 0xFF) << 24) | position;
}

// Reads the length word at `position`, in two pieces when it straddles the end. Its top byte
// may be flagged by another consumer meanwhile, so every byte is read atomically.
// `payload` receives where the payload starts; `wrapped` whether that passed the end.
uint32_t ReadLengthWord(uint8_t* data, uint32_t capacity, uint32_t position, uint32_t* payload,
                        bool* wrapped) {
    uint32_t word = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t at = position + i < capacity ? position + i : position + i - capacity;
        uint8_t byte = std::atomic_ref<uint8_t>(data[at]).load(std::memory_order_acquire);
        word |= static_cast<uint32_t>(byte) << (8 * i);
    }
    uint32_t start = position + 4;
    *wrapped = start > capacity; // a length word that ends exactly at the end does not wrap here
    *payload = *wrapped ? start - capacity : start;
    return word;
}

// Copies `length` bytes from the ring at `position` (which may equal the capacity).
void CopyOut(const uint8_t* data, uint32_t capacity, uint32_t position, void* destination, uint32_t length) {
    if (length == 0) return;
    if (position >= capacity) position -= capacity;
    uint32_t first = capacity - position < length ? capacity - position : length;
    std::memcpy(destination, data + position, first);
    if (first < length) std::memcpy(static_cast<uint8_t*>(destination) + first, data, length - first);
}

void CopyIn(uint8_t* data, uint32_t capacity, uint32_t position, const void* source, uint32_t length) {
    if (length == 0) return;
    if (position >= capacity) position -= capacity;
    uint32_t first = capacity - position < length ? capacity - position : length;
    std::memcpy(data + position, source, first);
    if (first < length) std::memcpy(data, static_cast<const uint8_t*>(source) + first, length - first);
}

} // namespace

void RingBuffer_Init(RingBuffer* header, uint8_t* data, uint32_t capacity) {
    RingBuffer_InitCapacity(header, capacity);
    header->data = data;
}

void RingBuffer_InitCapacity(RingBuffer* header, uint32_t capacity) {
    TB_ASSERT(capacity <= kRingBufferMaxCapacity, "ring capacity 0x%x exceeds 24-bit positions", capacity);
    header->capacity = capacity;
    header->write.store(0, std::memory_order_relaxed);
    header->claim.store(0, std::memory_order_relaxed);
    header->release.store(0, std::memory_order_relaxed);
}

void RingBuffer_InitDefault(RingBuffer* header, uint8_t* data) {
    RingBuffer_Init(header, data, kRingBufferDefaultCapacity);
}

void RingBuffer_Clear(RingBuffer* header) {
    RingBuffer_InitCapacity(header, 0);
    header->data = nullptr;
}

bool RingBuffer_Write(uint8_t* data, RingBuffer* header, const void* payload, uint32_t length) {
    const uint32_t capacity = header->capacity;
    const uint64_t size = static_cast<uint64_t>(length) + 4;
    if (size >= capacity) return false;
    const uint32_t write = header->write.load(std::memory_order_relaxed);
    const uint32_t release = PositionOf(header->release.load(std::memory_order_acquire));
    const uint32_t free = write > release ? capacity - write + release : release - write;
    // The write position never catches up with the release position, so at least one byte
    // stays unused and equal positions always mean an empty ring.
    if (release != write && size >= free) return false;

    uint8_t word[4];
    StoreLe32(word, length);
    CopyIn(data, capacity, write, word, 4);
    CopyIn(data, capacity, write + 4, payload, length);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    header->write.store(static_cast<uint32_t>((write + size) % capacity), std::memory_order_release);
    return true;
}

bool RingBuffer_WriteShared(uint8_t* data, RingBuffer* header, sysSpinLock* lock, const void* payload,
                            uint32_t length) {
    ScopedSpinLock guard(lock, LockRank::kRingBuffer);
    return RingBuffer_Write(data, header, payload, length);
}

bool RingBuffer_Read(uint8_t* data, RingBuffer* header, void* destination, uint32_t maxLength,
                     uint32_t* length) {
    const uint32_t capacity = header->capacity;
    for (;;) {
        uint32_t claim = header->claim.load(std::memory_order_acquire);
        const uint32_t position = PositionOf(claim);
        if (position == header->write.load(std::memory_order_acquire)) return false;
        uint32_t payload;
        bool wrapped;
        uint32_t word = ReadLengthWord(data, capacity, position, &payload, &wrapped);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (header->claim.load(std::memory_order_acquire) != claim) continue;

        const uint32_t size = word & ~kConsumed;
        if (size > maxLength) return false;
        uint32_t wrap = WrapOf(claim) + (wrapped ? 1 : 0);
        uint64_t end = static_cast<uint64_t>(payload) + size;
        if (end >= capacity) {
            end -= capacity;
            ++wrap;
        }
        if (!header->claim.compare_exchange_strong(claim, MakeWord(wrap, static_cast<uint32_t>(end)),
                                                   std::memory_order_acq_rel))
            continue;

        CopyOut(data, capacity, payload, destination, size);
        if (length != nullptr) *length = size;
        std::atomic_thread_fence(std::memory_order_seq_cst);
        uint32_t flag = position + 3 < capacity ? position + 3 : position + 3 - capacity;
        std::atomic_ref<uint8_t>(data[flag]).fetch_or(0x80, std::memory_order_release);
        RingBuffer_Release(data, header);
        return true;
    }
}

void RingBuffer_Release(uint8_t* data, RingBuffer* header) {
    const uint32_t capacity = header->capacity;
    uint32_t release = header->release.load(std::memory_order_acquire);
    for (;;) {
        const uint32_t position = PositionOf(release);
        if (position == header->write.load(std::memory_order_acquire)) return;
        uint32_t payload;
        bool wrapped;
        uint32_t word = ReadLengthWord(data, capacity, position, &payload, &wrapped);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        uint32_t now = header->release.load(std::memory_order_acquire);
        if (now != release) {
            release = now;
            continue;
        }
        if ((word & kConsumed) == 0) return;
        uint64_t next = static_cast<uint64_t>(position) + (word & ~kConsumed) + 4;
        uint32_t wrap = WrapOf(release);
        if (next >= capacity) {
            next -= capacity;
            ++wrap;
        }
        // Whoever wins, carry on from the release word as it now stands.
        header->release.compare_exchange_strong(release, MakeWord(wrap, static_cast<uint32_t>(next)),
                                                std::memory_order_acq_rel);
        release = header->release.load(std::memory_order_acquire);
    }
}

bool RingBuffer_Peek(uint8_t* data, RingBuffer* header, void* destination) {
    const uint32_t capacity = header->capacity;
    for (;;) {
        uint32_t claim = header->claim.load(std::memory_order_acquire);
        const uint32_t position = PositionOf(claim);
        if (position == header->write.load(std::memory_order_acquire)) return false;
        uint32_t payload;
        bool wrapped;
        uint32_t size = ReadLengthWord(data, capacity, position, &payload, &wrapped) & ~kConsumed;
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (header->claim.load(std::memory_order_acquire) != claim) continue;
        if (size > kRingBufferPeekMax) return false;
        uint8_t copy[kRingBufferPeekMax];
        CopyOut(data, capacity, payload, copy, size);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (header->claim.load(std::memory_order_acquire) != claim) continue;
        if (size > 0) std::memcpy(destination, copy, size);
        return true;
    }
}

bool RingBuffer_IsDrained(const RingBuffer* header) {
    return PositionOf(header->release.load(std::memory_order_acquire)) ==
           header->write.load(std::memory_order_acquire);
}

int32_t RingBuffer_Drain(RingBuffer* header, void* destination, uint32_t maxLength) {
    int32_t count = 0;
    while (RingBuffer_Read(header->data, header, destination, maxLength)) ++count;
    return count;
}
