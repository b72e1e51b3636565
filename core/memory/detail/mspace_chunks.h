// The mspace's chunk layout and the helpers its allocation paths share. Internal to
// core/memory; nothing outside the mspace files includes it.
#pragma once

#include "core/memory/mspace.h"

#include <cstddef>
#include <cstdint>

namespace mspace_detail {

// A chunk: the previous chunk's size (valid while that chunk is free), then this chunk's size
// with two flags. A handed-out block starts 16 bytes in and may use the next chunk's first word.
struct MsChunk {
    size_t prevFoot;
    size_t head;
    MsChunk* fd;
    MsChunk* bk;
};

// Free chunks of 256 bytes and more live in bitwise tries, one per size range; chunks of the
// same size hang in a ring off the one that is in the trie.
struct MsTreeChunk {
    size_t prevFoot;
    size_t head;
    MsTreeChunk* fd;
    MsTreeChunk* bk;
    MsTreeChunk* child[2];
    MsTreeChunk* parent; // null for ring members outside the trie
    uint32_t index;
};

struct MsBin {
    MsChunk* first;
    MsChunk* last;
};

struct MsSegment {
    uint8_t* base;
    size_t size;
    MsSegment* next;
    uint32_t flags;
};

constexpr int kSmallBins = 32;
constexpr int kTreeBins = 32;

struct MsState {
    uint32_t smallMap;
    uint32_t treeMap;
    size_t dvSize;
    size_t topSize;
    uint8_t* leastAddr;
    MsChunk* dv;
    MsChunk* top;
    size_t trimCheck;
    size_t releaseChecks;
    size_t magic;
    MsBin smallBins[kSmallBins + 1];
    MsTreeChunk* treeBins[kTreeBins];
    size_t footprint;
    size_t maxFootprint;
    size_t footprintLimit;
    uint32_t flags;
    MsSegment seg;
    void* extp;
    size_t exts;
    uint64_t inUse;
    uint64_t reserved;
};
static_assert(sizeof(MsState) == 952);
static_assert(((sizeof(MsState) + 8 + 15) & ~size_t(15)) == kMspaceStateChunk);

constexpr size_t kPInUse = 1;
constexpr size_t kCInUse = 2;
constexpr size_t kFlagBits = 7;
constexpr size_t kAlign = 16;
constexpr size_t kMinChunk = 32;
constexpr size_t kHeaderBytes = 16;
constexpr size_t kMaxSize = ~size_t(0);
constexpr size_t kMaxRequest = 0xFFFFFFFFFFFFFF80ull;
constexpr size_t kMinLargeSize = 256;
constexpr size_t kFencepost = kPInUse | kCInUse;

struct MsParams {
    size_t magic = 0;
    size_t pageSize = 0;
    size_t granularity = 0;
    size_t mmapThreshold = 0;
    size_t trimThreshold = 0;
    uint32_t defaultFlags = 0;
};
extern MsParams g_params;

inline size_t ChunkSize(const MsChunk* p) {
    return p->head & ~kFlagBits;
}
inline bool IsInUse(const MsChunk* p) {
    return (p->head & kCInUse) != 0;
}
inline bool PrevInUse(const MsChunk* p) {
    return (p->head & kPInUse) != 0;
}
inline MsChunk* At(void* p, size_t offset) {
    return reinterpret_cast<MsChunk*>(static_cast<uint8_t*>(p) + offset);
}
inline MsChunk* Before(void* p, size_t offset) {
    return reinterpret_cast<MsChunk*>(static_cast<uint8_t*>(p) - offset);
}
inline void* ToMem(MsChunk* p) {
    return reinterpret_cast<uint8_t*>(p) + kHeaderBytes;
}
inline MsChunk* ToChunk(const void* mem) {
    return reinterpret_cast<MsChunk*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(mem)) - kHeaderBytes);
}
inline size_t RequestSize(size_t bytes) {
    size_t size = (bytes + 8 + kAlign - 1) & ~(kAlign - 1);
    return size < kMinChunk ? kMinChunk : size;
}
inline void SetFreeChunk(MsChunk* p, size_t size) {
    p->head = size | kPInUse;
    At(p, size)->prevFoot = size;
}
inline void SetFreeWithNext(MsChunk* p, size_t size, MsChunk* next) {
    next->head &= ~kPInUse;
    SetFreeChunk(p, size);
}
inline void SetInUseAndPrev(MsChunk* p, size_t size) {
    p->head = size | kPInUse | kCInUse;
    At(p, size)->head |= kPInUse;
}

/// Logs and aborts: the heap's own records are broken.
[[noreturn]] void Corrupted(const char* what, const void* at);

inline MsState* State(void* msp) {
    MsState* m = static_cast<MsState*>(msp);
    if (m == nullptr || m->magic != g_params.magic) Corrupted("not an mspace", msp);
    return m;
}

/// Files a free chunk in its small bin or tree bin.
void InsertChunk(MsState* m, MsChunk* p, size_t size);
/// Takes a free chunk out of its bin.
void UnlinkChunk(MsState* m, MsChunk* p, size_t size);
/// Frees an in-use chunk, joining it with free neighbours.
void FreeChunk(MsState* m, MsChunk* p);

} // namespace mspace_detail
