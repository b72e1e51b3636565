// The block allocator of one heap zone. Nothing is written into the managed memory: every
// block, free or allocated, is a memory tag in an address-ordered list; free blocks are also
// entered in three size bins. Allocation takes the lowest-addressed fit (low end) or the
// highest-addressed fit (high end). The owning zone's lock serialises all operations on one
// set; the tag list and the directory have locks of their own.
#pragma once

#include "core/memory/mem_tag.h"

#include <cstdint>

constexpr int kZoneBins = 3;
constexpr int kZoneRecentSlots = 32;
constexpr uint32_t kZoneBinThresholds[kZoneBins] = {1024, 65536, 2097152};
constexpr uint32_t kZoneMinSplitLow = 64;
constexpr uint32_t kZoneMinSplitHigh = 256;
constexpr int kZoneSpareTags = 16;

struct ZoneBlockSet {
    MemTag* first;
    MemTag* bins[kZoneBins]; // sentinels
    MemTag* end;
    char name[32];
    uint64_t low;
    uint64_t high;
    uint64_t size;
    MemTag* recent[kZoneRecentSlots];
    int32_t ringIndex;
    uint32_t zoneIndex; // position of the owning zone in the zone table, for the directory
    uint32_t freeIndex; // root of the address-ordered index of the free blocks
    int32_t spareCount;
    MemTag* spares[kZoneSpareTags]; // tags kept by the zone, so that most operations take no lock

    /// Clears the set and covers [low, low + size) with one free block. False when the tags
    /// for it cannot be had (the set is then empty: first is null).
    bool Init(uint64_t lowBound, uint64_t byteSize, const char* setName, uint32_t zone);
    /// True when some free block has an aligned free size of at least `bytes`.
    bool CanFit(uint64_t bytes, uint32_t alignment) const;
    /// Lowest-addressed free block that fits, carved at its low end; 0 when none fits.
    uint64_t AllocLow(uint64_t bytes, uint32_t alignment);
    /// Highest-addressed free block that fits, carved at its high end; 0 when none fits.
    uint64_t AllocHigh(uint64_t bytes, uint32_t alignment);
    /// The tag of the allocated block that starts at `address`, or null.
    MemTag* FindTag(uint64_t address);
    /// Frees the block of an allocated tag and merges it with free neighbours. False (nothing
    /// changed) when no tag is left to enter the free block in its bin.
    [[nodiscard]] bool Free(MemTag* tag);
    /// Size of the block of `tag` (next tag's address - slack - address).
    uint64_t BlockSize(const MemTag* tag) const;
    uint64_t LargestFree(uint32_t alignment) const;
    /// Sum and count of the free blocks lying wholly within [from, to).
    uint64_t FreeBytesIn(uint64_t from, uint64_t to, uint32_t* count) const;
    /// Moves the high bound; the last block must be free when the bound goes down.
    bool ExtendHigh(uint64_t newHigh);
    /// Moves the low bound; the first block must be free when the bound goes up.
    bool ExtendLow(uint64_t newLow);
    /// Gives back every tag and directory entry; the set is empty afterwards.
    void Teardown();
    bool IsLive() const { return first != nullptr; }
    /// The free block just below the end tag, or null when that block is allocated.
    MemTag* TopFreeBlock() const;
    /// The first block when it is free, else null.
    MemTag* BottomFreeBlock() const;
    /// Aligned free size of a free block.
    uint64_t AlignedFree(const MemTag* block, uint32_t alignment) const;
    /// Walks the blocks: the list runs from `low` to `high` in address order with links that
    /// agree both ways, and no two free blocks lie side by side. Asserts and answers false at
    /// the first break (true at once unless the build walks, see core/system/consistency.h).
    /// Under the owning zone's lock.
    [[nodiscard]] bool CheckConsistency() const;

private:
    /// Makes sure `count` spare tags are at hand; false when the tag table cannot supply them.
    bool ReserveTags(int count);
    MemTag* TakeTag();
    void GiveTag(MemTag* tag);
    uint64_t Carve(MemTag* block, uint64_t bytes, uint32_t alignment, bool fromHigh);
    void BinInsert(MemTag* block, MemTag* entry);
    MemTag* BinRemove(MemTag* block);
    /// Links a bin entry by the block's size (the bin lists only).
    void BinLink(MemTag* block, MemTag* entry, uint64_t blockSize);
    /// A free block that kept its place in address order but changed size.
    void BinResize(MemTag* block);
    uint64_t CarveShrinking(MemTag* block, uint64_t start, uint64_t bytes, uint64_t rest, bool fromHigh);
    MemTag* Find(uint64_t bytes, uint32_t alignment, bool fromHigh) const;
};

int ZoneBlockSet_BinOf(uint64_t size);
