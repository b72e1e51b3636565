// The streaming file loader's 16 MiB byte ring: blocks are reserved at the fill end, filled
// by asynchronous reads that complete in any order, and consumed from the read end as one
// continuous stream. No lock of its own: every operation runs under the loader's critical
// section.
#pragma once

#include <cstdint>

constexpr int32_t kStreamRingCapacity = 0x1000000;
constexpr int32_t kStreamRingMaxPending = 64;

struct StreamRingPending {
    uint8_t* block;
    int32_t size;
};

struct StreamRing {
    int32_t capacity;
    int32_t free;   // bytes neither reserved nor holding unread data
    int32_t filled; // bytes completed and contiguous from the read pointer
    uint8_t* base;
    uint8_t* read;
    uint8_t* reserve;
    int32_t pendingCount;
    StreamRingPending pending[kStreamRingMaxPending]; // descending ring order: nearest last
};

/// Over a 16 MiB area owned by the caller.
void StreamRing_Init(StreamRing* ring, uint8_t* area);
void StreamRing_Reset(StreamRing* ring);
/// A block of `size` bytes at the fill end, or null when it would run past the end of the
/// area (blocks never wrap) or more than the free bytes are asked.
uint8_t* StreamRing_Reserve(StreamRing* ring, int32_t size);
/// Records that the read into a reserved block finished and absorbs every block that now
/// continues the filled data. False (nothing recorded) when 64 completions already wait.
bool StreamRing_Complete(StreamRing* ring, uint8_t* block, int32_t size);
/// Copies `length` filled bytes (at most what is filled), wrapping at the end.
void StreamRing_Read(StreamRing* ring, void* destination, int32_t length);
/// The read pointer when `size` filled bytes lie contiguously before the end, else null.
uint8_t* StreamRing_Peek(StreamRing* ring, int32_t size);
/// Consumes `size` filled bytes (at most what is filled) without copying.
void StreamRing_Skip(StreamRing* ring, int32_t size);

bool StreamRing_IsEmpty(const StreamRing* ring);
int32_t StreamRing_Filled(const StreamRing* ring);
int32_t StreamRing_ContiguousFilled(const StreamRing* ring);
int32_t StreamRing_BytesToEnd(const StreamRing* ring);
int32_t StreamRing_Capacity(const StreamRing* ring);
int32_t StreamRing_Free(const StreamRing* ring);
int32_t StreamRing_ContiguousFree(const StreamRing* ring);
