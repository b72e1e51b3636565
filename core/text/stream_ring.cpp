/*
 * Manages a byte ring in which space is reserved in stream order, completed in any order and
 * consumed in stream order. StreamRing_Reserve takes bytes from free, StreamRing_Complete turns
 * them into filled once they join up with the read position, and reading or skipping returns them
 * to free. Bytes in neither count are reserved blocks still being read or waiting in the pending
 * list behind a gap. Both read and reserve are wrapped as soon as they reach the end, so they stay
 * inside the area.
 */
#include "core/text/stream_ring.h"

#include "core/system/assert.h"

#include <algorithm>
#include <cstring>

namespace {

// Offset in the order blocks follow the read pointer: below it counts one capacity later.
int64_t RingOrder(const StreamRing* ring, const uint8_t* block) {
    // With read at offset 100, a block at offset 200 keeps key 200, while one at offset 40 has
    // wrapped and gets 40 plus the capacity, so it sorts later.
    int64_t offset = block - ring->base;
    return block < ring->read ? offset + ring->capacity : offset;
}

uint8_t* End(const StreamRing* ring) {
    return ring->base + ring->capacity;
}

} // namespace

void StreamRing_Init(StreamRing* ring, uint8_t* area) {
    ring->base = area;
    StreamRing_Reset(ring);
}

// Drops all reservations and waiting completions, so a block reserved earlier must not be
// completed afterwards. The base must already be set.
void StreamRing_Reset(StreamRing* ring) {
    ring->capacity = kStreamRingCapacity;
    ring->free = ring->capacity;
    ring->filled = 0;
    ring->read = ring->base;
    ring->reserve = ring->base;
    ring->pendingCount = 0;
}

uint8_t* StreamRing_Reserve(StreamRing* ring, int32_t size) {
    TB_ASSERT(size >= 0 && size <= ring->free, "reserve of %d bytes with %d free", size, ring->free);
    // A block may end exactly at the end of the area but not cross it: with 100 bytes left there,
    // a request for 200 gives null however much is free elsewhere. A refusal changes nothing.
    if (size < 0 || size > ring->free || size > End(ring) - ring->reserve) return nullptr;
    uint8_t* block = ring->reserve;
    ring->free -= size;
    ring->reserve += size;
    if (ring->reserve == End(ring)) ring->reserve = ring->base;
    return block;
}

bool StreamRing_Complete(StreamRing* ring, uint8_t* block, int32_t size) {
    TB_ASSERT(ring->pendingCount < kStreamRingMaxPending, "more than %d reads in flight",
              kStreamRingMaxPending);
    if (ring->pendingCount >= kStreamRingMaxPending) return false;
    // Binary search for the place that keeps the list in descending ring order.
    const int64_t key = RingOrder(ring, block);
    int32_t low = 0;
    int32_t high = ring->pendingCount;
    while (low < high) {
        int32_t middle = (low + high) / 2;
        if (RingOrder(ring, ring->pending[middle].block) > key)
            low = middle + 1;
        else
            high = middle;
    }
    // The check above guarantees a spare slot for the shift. Reading and skipping keep the list's
    // order valid, because they move only through filled data, which lies before all waiting
    // blocks.
    std::memmove(&ring->pending[low + 1], &ring->pending[low],
                 sizeof(StreamRingPending) * static_cast<size_t>(ring->pendingCount - low));
    ring->pending[low] = {block, size};
    ++ring->pendingCount;

    // If blocks A, B and C were reserved in that order and complete as C, A, B, then C waits, A is
    // absorbed at once, and B's completion absorbs both B and C.
    while (ring->pendingCount > 0) {
        uint8_t* fill = ring->read + ring->filled;
        if (fill >= End(ring)) fill -= ring->capacity;
        StreamRingPending& nearest = ring->pending[ring->pendingCount - 1];
        // The nearest block is last, so if it does not start at the fill position there is a gap
        // and no other block can continue the data.
        if (nearest.block != fill) break;
        ring->filled += nearest.size;
        --ring->pendingCount;
    }
    return true;
}

void StreamRing_Read(StreamRing* ring, void* destination, int32_t length) {
    TB_ASSERT(length >= 0 && length <= ring->filled, "read of %d bytes with %d filled", length, ring->filled);
    length = std::clamp(length, 0, ring->filled);
    // With 10 bytes before the end and a length of 25, the first copy takes 10 and the second
    // takes 15 from the base.
    int32_t first = std::min<int32_t>(length, static_cast<int32_t>(End(ring) - ring->read));
    std::memcpy(destination, ring->read, static_cast<size_t>(first));
    if (first < length) std::memcpy(static_cast<uint8_t*>(destination) + first, ring->base, length - first);
    ring->free += length;
    ring->filled -= length;
    ring->read += length;
    if (ring->read >= End(ring)) ring->read -= ring->capacity;
}

// Consumes nothing. Null can also mean that enough bytes are filled but they wrap; StreamRing_Read
// handles that case. The bytes may be overwritten once they are skipped or read, since that makes
// them free to reserve.
uint8_t* StreamRing_Peek(StreamRing* ring, int32_t size) {
    return StreamRing_ContiguousFilled(ring) >= size ? ring->read : nullptr;
}

void StreamRing_Skip(StreamRing* ring, int32_t size) {
    TB_ASSERT(size >= 0 && size <= ring->filled, "skip of %d bytes with %d filled", size, ring->filled);
    size = std::clamp(size, 0, ring->filled);
    ring->filled -= size;
    ring->free += size;
    ring->read += size;
    if (ring->read >= End(ring)) ring->read -= ring->capacity;
}

bool StreamRing_IsEmpty(const StreamRing* ring) {
    return ring->filled == 0;
}

int32_t StreamRing_Filled(const StreamRing* ring) {
    return ring->filled;
}

int32_t StreamRing_ContiguousFilled(const StreamRing* ring) {
    return std::min<int32_t>(ring->filled, StreamRing_BytesToEnd(ring));
}

// At least 1, because read wraps on reaching the end.
int32_t StreamRing_BytesToEnd(const StreamRing* ring) {
    return static_cast<int32_t>(End(ring) - ring->read);
}

int32_t StreamRing_Capacity(const StreamRing* ring) {
    return ring->capacity;
}

int32_t StreamRing_Free(const StreamRing* ring) {
    return ring->free;
}

// The largest size StreamRing_Reserve accepts at this moment.
int32_t StreamRing_ContiguousFree(const StreamRing* ring) {
    return std::min<int32_t>(ring->free, static_cast<int32_t>(End(ring) - ring->reserve));
}
