/*
 * Manages one address range as a chain of block tags in address order, each block reaching up to
 * the next tag, less its slack. Allocation finds a free block through the address-ordered index
 * and carves it from the low or high end; Free merges the block with its free neighbours, so two
 * free blocks never stay adjacent. Each free block also owns a bin entry, a second tag that links
 * it into a size bin for the statistics walks. Tags come from a small spare stock, reserved before
 * a carve changes anything. Allocated blocks are found again through a recent ring, then the
 * shared directory.
 */
#include "core/memory/zone_block_set.h"

#include "core/memory/free_block_index.h"
#include "core/memory/mem_align.h"
#include "core/system/assert.h"
#include "core/system/consistency.h"
#include "core/system/debug_output.h"

#include <cstring>

namespace {

// The bin entry of each free block, by block tag index, so that a block leaves its bin
// without a walk.
uint32_t g_binEntryOf[kMemTagCount];

inline MemTag* EntryBlock(const MemTag* entry) {
    // In a bin entry the address field holds a pointer to the block's tag, not an address in the
    // zone.
    return reinterpret_cast<MemTag*>(entry->address);
}

// A carve needs at most two new free blocks and their two bin entries.
constexpr int kCarveTags = 4;
// Batch size both for refilling the spare stock and for handing surplus tags back.
constexpr int kRefillTags = 8;

} // namespace

int ZoneBlockSet_BinOf(uint64_t size) {
    // A size equal to a threshold belongs to the larger bin.
    if (size < kZoneBinThresholds[0]) return 0;
    if (size < kZoneBinThresholds[1]) return 1;
    return 2;
}

bool ZoneBlockSet::Init(uint64_t lowBound, uint64_t byteSize, const char* setName, uint32_t zone) {
    std::memset(this, 0, sizeof(*this));
    if (setName != nullptr) {
        size_t length = strnlen(setName, sizeof(name) - 1);
        std::memcpy(name, setName, length);
    }
    low = lowBound;
    high = lowBound + byteSize;
    size = byteSize;
    zoneIndex = zone;
    freeIndex = kFreeIndexNone;
    // The six tags become the first block, the end marker, the bin sentinels and the bin entry of
    // the single free block that covers the whole range at the start.
    MemTag* tags[6];
    if (!MemTag_TakeMany(tags, 6)) {
        std::memset(this, 0, sizeof(*this));
        return false;
    }
    first = tags[0];
    end = tags[1];
    first->address = low;
    end->address = high;
    // The end marker needs its address and its link before BinInsert runs, because a block's size
    // is measured up to the tag after it.
    MemTag_LinkAfter(end, first);
    for (int i = 0; i < kZoneBins; ++i) bins[i] = tags[2 + i];
    BinInsert(first, tags[5]);
    return true;
}

bool ZoneBlockSet::ReserveTags(int count) {
    if (spareCount >= count) return true;
    int want = kRefillTags;
    if (spareCount + want > kZoneSpareTags) want = kZoneSpareTags - spareCount;
    // The batch is cut to the room left, then raised again if it would miss the request. With 1
    // spare and a count of 4 it asks for 8 tags, given room for them; if that fails, the exact 3
    // missing tags are tried before giving up. The count must not exceed kZoneSpareTags.
    if (want < count - spareCount) want = count - spareCount;
    if (!MemTag_TakeMany(spares + spareCount, want)) {
        if (!MemTag_TakeMany(spares + spareCount, count - spareCount)) return false;
        spareCount = count;
        return true;
    }
    spareCount += want;
    return true;
}

MemTag* ZoneBlockSet::TakeTag() {
    if (!ReserveTags(1)) return nullptr;
    return spares[--spareCount];
}

void ZoneBlockSet::GiveTag(MemTag* tag) {
    uint32_t self = MemTag_Index(tag);
    tag->address = 0;
    // A spare tag links to itself, and storing the bare index in linkB also drops the flag bits
    // kept above it.
    tag->linkA = self;
    tag->linkB = self;
    // A full stock gives back a whole batch rather than one tag, so alternating frees and carves
    // do not go to the shared pool each time.
    if (spareCount == kZoneSpareTags) {
        MemTag_GiveMany(spares + kZoneSpareTags - kRefillTags, kRefillTags);
        spareCount -= kRefillTags;
    }
    spares[spareCount++] = tag;
}

uint64_t ZoneBlockSet::BlockSize(const MemTag* tag) const {
    uint64_t next = MemTag_Next(tag)->address;
    uint64_t slack = MemTag_Slack(tag);
    // Slack is the unused tail of a block. A block at 0x1000 with 0x100 of slack and its next tag
    // at 0x3000 has size 0x1F00; the test keeps the unsigned subtraction from wrapping.
    if (next <= tag->address + slack) return 0;
    return next - slack - tag->address;
}

uint64_t ZoneBlockSet::AlignedFree(const MemTag* block, uint32_t alignment) const {
    uint64_t next = MemTag_Next(block)->address - MemTag_Slack(block);
    // Only the space after the aligned start counts: a block from 0x1100 to 0x4000 offers 0x2000
    // bytes at alignment 0x1000, and none at all if the aligned start passes its end.
    uint64_t start = Mem_AlignUp(block->address, alignment);
    return next > start ? next - start : 0;
}

void ZoneBlockSet::BinLink(MemTag* block, MemTag* entry, uint64_t blockSize) {
    int bin = ZoneBlockSet_BinOf(blockSize);
    entry->address = reinterpret_cast<uint64_t>(block);
    entry->linkB &= kMemTagIndexMask;
    // Within a bin, blocks below half the bin's threshold go to the front of the list and the
    // others to the back, a rough order by size without sorting.
    if (blockSize < kZoneBinThresholds[bin] / 2)
        MemTag_LinkAfter(entry, bins[bin]);
    else
        MemTag_LinkBefore(entry, bins[bin]);
    g_binEntryOf[MemTag_Index(block)] = MemTag_Index(entry);
}

void ZoneBlockSet::BinInsert(MemTag* block, MemTag* entry) {
    uint64_t blockSize = BlockSize(block);
    BinLink(block, entry, blockSize);
    FreeIndex_Insert(&freeIndex, block, blockSize);
}

// Call this after the block's address and neighbours have their new values, since the size is read
// from them. The entry tag is reused, so no tag is needed and this cannot fail.
void ZoneBlockSet::BinResize(MemTag* block) {
    uint64_t blockSize = BlockSize(block);
    MemTag* entry = MemTag_At(g_binEntryOf[MemTag_Index(block)]);
    MemTag_Unlink(entry);
    BinLink(block, entry, blockSize);
    FreeIndex_Resize(freeIndex, block, blockSize);
}

// The returned entry tag belongs to the caller, who gives it back or passes it to the next
// BinInsert.
MemTag* ZoneBlockSet::BinRemove(MemTag* block) {
    MemTag* entry = MemTag_At(g_binEntryOf[MemTag_Index(block)]);
    FreeIndex_Remove(&freeIndex, block);
    MemTag_Unlink(entry);
    entry->address = 0;
    return entry;
}

// The lowest (or highest) addressed free block whose aligned free size is at least the request:
// the block a scan of the request's bin and the larger ones would choose (smaller bins hold only
// blocks too small to fit), found through the address-ordered index.
MemTag* ZoneBlockSet::Find(uint64_t bytes, uint32_t alignment, bool fromHigh) const {
    // The lambda captures nothing; the set reaches it as the context argument.
    AlignedFreeFn alignedFree = [](const void* context, const MemTag* block, uint32_t a) {
        return static_cast<const ZoneBlockSet*>(context)->AlignedFree(block, a);
    };
    return fromHigh ? FreeIndex_FindHighest(freeIndex, bytes, alignment, alignedFree, this)
                : FreeIndex_FindLowest(freeIndex, bytes, alignment, alignedFree, this);
}

bool ZoneBlockSet::CanFit(uint64_t bytes, uint32_t alignment) const {
    if (!IsLive()) return false;
    // No tags are reserved here, so an allocation can still return 0 after this said the bytes
    // fit.
    return Find(bytes, alignment == 0 ? 1 : alignment, false) != nullptr;
}

uint64_t ZoneBlockSet::AllocLow(uint64_t bytes, uint32_t alignment) {
    if (!IsLive()) return 0;
    if (alignment == 0) alignment = 1;
    MemTag* block = Find(bytes, alignment, false);
    if (block == nullptr) return 0;
    // Reserving before Carve lets its TakeTag calls go unchecked: a shortage shows up here, while
    // the block is still whole.
    if (!ReserveTags(kCarveTags)) return 0;
    return Carve(block, bytes, alignment, false);
}

uint64_t ZoneBlockSet::AllocHigh(uint64_t bytes, uint32_t alignment) {
    if (!IsLive()) return 0;
    if (alignment == 0) alignment = 1;
    MemTag* block = Find(bytes, alignment, true);
    if (block == nullptr) return 0;
    if (!ReserveTags(kCarveTags)) return 0;
    return Carve(block, bytes, alignment, true);
}

uint64_t ZoneBlockSet::Carve(MemTag* block, uint64_t bytes, uint32_t alignment, bool fromHigh) {
    const uint64_t minSplit = fromHigh ? kZoneMinSplitHigh : kZoneMinSplitLow;
    {
        // The common shapes (a gap that becomes slack, a rest that stays free) carve the same
        // blocks while the free block keeps its tag and only shrinks: its bin entry and its
        // place in the free-block index stay, instead of leaving and coming back.
        const uint64_t limit = MemTag_Next(block)->address;
        // Find judged the block by its aligned-up start, and the high end relies on that too:
        // limit - bytes is not below that aligned start, so aligning down cannot leave the block.
        const uint64_t at =
            fromHigh ? Mem_AlignDown(limit - bytes, alignment) : Mem_AlignUp(block->address, alignment);
        const uint64_t lead = at - block->address;
        const uint64_t tail = limit - at - bytes;
        if (block != first) {
            const uint64_t previousSlack = MemTag_Slack(MemTag_Prev(block));
            // The short path needs exactly one free remainder: in front for a high carve, behind
            // for a low one. The previous block's slack counts toward the front part, because a
            // free block there would take it over.
            if (fromHigh ? lead + previousSlack >= minSplit && tail < minSplit
                     : lead + previousSlack < minSplit && tail >= minSplit)
                return CarveShrinking(block, at, bytes, tail, fromHigh);
        } else if (!fromHigh && lead == 0 && tail >= minSplit) {
            // The first block has no predecessor to hold slack, so it qualifies only when the
            // piece starts exactly at its address. High carves from it take the long path, since
            // CarveShrinking reads the previous tag for them.
            return CarveShrinking(block, at, bytes, tail, fromHigh);
        }
    }
    // From here the free block's own tag becomes the allocated block, so it leaves its bin and the
    // index before its address changes.
    GiveTag(BinRemove(block));
    uint64_t blockEnd = MemTag_Next(block)->address;
    uint64_t start =
        fromHigh ? Mem_AlignDown(blockEnd - bytes, alignment) : Mem_AlignUp(block->address, alignment);
    uint64_t gap = start - block->address;

    MemTag* lead = nullptr;
    if (block != first) {
        MemTag* previous = MemTag_Prev(block);
        uint64_t previousSlack = MemTag_Slack(previous);
        // A gap too small to stand alone is added to the previous block's slack. Otherwise a free
        // block takes both: with a gap of 0x1000 and 0x20 of slack, it starts 0x20 before the old
        // block and holds 0x1020 bytes.
        if (gap + previousSlack < minSplit) {
            MemTag_SetSlack(previous, static_cast<uint32_t>(gap + previousSlack));
        } else {
            lead = TakeTag();
            lead->address = block->address - previousSlack;
            MemTag_SetSlack(previous, 0);
            MemTag_LinkBefore(lead, block);
        }
    } else if (gap != 0) {
        // At the zone's start even a small gap stays a free block of its own.
        lead = TakeTag();
        lead->address = block->address;
        MemTag_LinkBefore(lead, block);
        first = lead;
    }

    block->linkB = (block->linkB & kMemTagIndexMask) | kMemTagAllocated;
    block->address = start;
    // The ring overwrites its oldest slot, so FindTag finds the latest allocations without a
    // directory lookup.
    recent[ringIndex] = block;
    ringIndex = (ringIndex + 1) % kZoneRecentSlots;

    MemTag* trail = nullptr;
    uint64_t rest = blockEnd - start - bytes;
    if (rest < minSplit) {
        MemTag_SetSlack(block, static_cast<uint32_t>(rest));
    } else {
        trail = TakeTag();
        trail->address = start + bytes;
        MemTag_LinkAfter(trail, block);
    }
    // The remainders enter the bins only now, because their sizes depend on the allocated block's
    // new address and on the finished links.
    if (lead != nullptr) BinInsert(lead, TakeTag());
    if (trail != nullptr) BinInsert(trail, TakeTag());

    if (!MemDirectory_Add(block, zoneIndex)) {
        // Without a directory entry the block could never be found again: give it back.
        if (!Free(block)) tb::DebugPrintf("zone '%s': no tag left to give back a block it could not index\n", name);
        return 0;
    }
    return start;
}

uint64_t ZoneBlockSet::CarveShrinking(MemTag* block, uint64_t start, uint64_t bytes, uint64_t rest,
                                      bool fromHigh) {
    // The caller has reserved tags, so this one is not null.
    MemTag* piece = TakeTag();
    piece->address = start;
    piece->linkB = (piece->linkB & kMemTagIndexMask) | kMemTagAllocated;
    if (!fromHigh) {
        // The piece takes the block's start (a small leading gap joins the previous block's
        // slack); the rest behind it stays the free block.
        if (block != first) {
            // The slack must be computed before the block's address moves, because the leading gap
            // is measured from the old address.
            MemTag* previous = MemTag_Prev(block);
            MemTag_SetSlack(previous,
                            static_cast<uint32_t>(MemTag_Slack(previous) + (start - block->address)));
        }
        MemTag_LinkBefore(piece, block);
        if (block == first) first = piece;
        // A request for 0x800 bytes at the start of a block from 0x1000 to 0x5000 leaves the piece
        // at 0x1000 and the free block from 0x1800 to 0x5000.
        block->address = start + bytes;
    } else {
        // The piece takes the block's end (a small tail is its slack); the free block in front
        // takes over the previous block's slack, as a new free tag there would.
        MemTag* previous = MemTag_Prev(block);
        block->address -= MemTag_Slack(previous);
        MemTag_SetSlack(previous, 0);
        MemTag_SetSlack(piece, static_cast<uint32_t>(rest));
        MemTag_LinkAfter(piece, block);
    }
    BinResize(block);
    recent[ringIndex] = piece;
    ringIndex = (ringIndex + 1) % kZoneRecentSlots;
    if (!MemDirectory_Add(piece, zoneIndex)) {
        if (!Free(piece)) tb::DebugPrintf("zone '%s': no tag left to give back a block it could not index\n", name);
        return 0;
    }
    return start;
}

MemTag* ZoneBlockSet::FindTag(uint64_t address) {
    if (!IsLive()) return nullptr;
    // The ring compares addresses alone and does not look at the allocated flag, which is why Free
    // must clear a tag's slots.
    for (MemTag* tag : recent)
        if (tag != nullptr && tag->address == address) return tag;
    return MemDirectory_Find(address, zoneIndex, end);
}

bool ZoneBlockSet::Free(MemTag* tag) {
    // The merged block's bin entry is taken first, so running out of tags leaves the block
    // allocated and every list unchanged.
    MemTag* entry = TakeTag();
    if (entry == nullptr) {
        tb::DebugPrintf("Free of %p in '%s' dropped: no memory tag left\n",
                        reinterpret_cast<void*>(tag->address), name);
        return false;
    }
    for (MemTag*& slot : recent)
        if (slot == tag) slot = nullptr;

    MemTag* block = tag;
    if (block != first) {
        MemTag* previous = MemTag_Prev(block);
        // When the block before is free, its tag survives and the freed block's tag goes back to
        // the stock. Slack of an allocated predecessor is left alone here; a later carve of this
        // block accounts for it.
        if (!MemTag_IsAllocated(previous)) {
            GiveTag(BinRemove(previous));
            MemDirectory_Remove(block, zoneIndex, end);
            MemTag_Unlink(block);
            GiveTag(block);
            block = previous;
        }
    }
    MemTag* next = MemTag_Next(block);
    // The end marker is not a block and must not be merged, although it carries no allocated flag.
    // With free neighbours on both sides, blocks at 0x1000, 0x2000 and 0x3000 become one block at
    // 0x1000, and two block tags and two bin entries return to the stock.
    if (next != end && !MemTag_IsAllocated(next)) {
        GiveTag(BinRemove(next));
        MemTag_Unlink(next);
        GiveTag(next);
    }
    // After a merge with the block before, this tag is already a free one and the directory entry
    // is gone; only an unmerged block still has to be removed.
    if (MemTag_IsAllocated(block)) MemDirectory_Remove(block, zoneIndex, end);
    block->linkB &= kMemTagIndexMask;
    BinInsert(block, entry);
    return true;
}

uint64_t ZoneBlockSet::LargestFree(uint32_t alignment) const {
    if (!IsLive()) return 0;
    if (alignment == 0) alignment = 1;
    for (int bin = kZoneBins - 1; bin >= 0; --bin) {
        uint64_t largest = 0;
        for (MemTag* e = MemTag_Next(bins[bin]); e != bins[bin]; e = MemTag_Next(e)) {
            uint64_t blockFree = AlignedFree(EntryBlock(e), alignment);
            if (blockFree > largest) largest = blockFree;
        }
        // The walk goes from the largest sizes down and stops at the first bin with usable space.
        // A bin whose blocks lose everything to the alignment counts as empty.
        if (largest != 0) return largest;
    }
    return 0;
}

uint64_t ZoneBlockSet::FreeBytesIn(uint64_t from, uint64_t to, uint32_t* count) const {
    uint64_t sum = 0;
    uint32_t n = 0;
    if (IsLive()) {
        for (int bin = 0; bin < kZoneBins; ++bin) {
            for (MemTag* e = MemTag_Next(bins[bin]); e != bins[bin]; e = MemTag_Next(e)) {
                const MemTag* block = EntryBlock(e);
                uint64_t blockSize = BlockSize(block);
                // Only blocks that lie wholly inside the range count: one from 0x1000 to 0x3000
                // adds nothing when the range ends at 0x2000.
                if (block->address >= from && block->address + blockSize <= to) {
                    sum += blockSize;
                    ++n;
                }
            }
        }
    }
    if (count != nullptr) *count = n;
    return sum;
}

MemTag* ZoneBlockSet::TopFreeBlock() const {
    if (!IsLive()) return nullptr;
    // Since free neighbours are merged, the last tag before the end marker is the whole free run
    // at the top.
    MemTag* last = MemTag_Prev(end);
    return MemTag_IsAllocated(last) ? nullptr : last;
}

MemTag* ZoneBlockSet::BottomFreeBlock() const {
    if (!IsLive()) return nullptr;
    return MemTag_IsAllocated(first) ? nullptr : first;
}

// Moves the upper bound either way. An allocated last block permits growth only; a free one can
// also shrink, down to its own start, where it remains as an empty block.
bool ZoneBlockSet::ExtendHigh(uint64_t newHigh) {
    if (!IsLive()) return false;
    MemTag* last = MemTag_Prev(end);
    if (MemTag_IsAllocated(last)) {
        if (newHigh < high) return false;
        if (newHigh > high) {
            if (!ReserveTags(2)) return false;
            MemTag* block = TakeTag();
            block->address = high;
            MemTag_LinkBefore(block, end);
            // The end moves before the insert, which measures the new block up to it: raising
            // 0x5000 to 0x6000 must give a size of 0x1000, not 0.
            end->address = newHigh;
            BinInsert(block, TakeTag());
        }
    } else {
        if (newHigh < last->address) return false;
        // The block is taken out under its old size and put back under the new one with the same
        // entry tag, so this branch cannot run short of tags.
        MemTag* entry = BinRemove(last);
        end->address = newHigh;
        BinInsert(last, entry);
    }
    end->address = newHigh;
    high = newHigh;
    size = high - low;
    return true;
}

// The mirror of ExtendHigh: a free first block may move up as far as the next tag, while an
// allocated one only lets the bound go down, with a new free block in front that becomes first.
bool ZoneBlockSet::ExtendLow(uint64_t newLow) {
    if (!IsLive()) return false;
    if (MemTag_IsAllocated(first)) {
        if (newLow > low) return false;
        if (newLow < low) {
            if (!ReserveTags(2)) return false;
            MemTag* block = TakeTag();
            block->address = newLow;
            MemTag_LinkBefore(block, first);
            first = block;
            BinInsert(block, TakeTag());
        }
    } else {
        if (newLow > MemTag_Next(first)->address) return false;
        MemTag* entry = BinRemove(first);
        first->address = newLow;
        BinInsert(first, entry);
    }
    low = newLow;
    size = high - low;
    return true;
}

void ZoneBlockSet::Teardown() {
    if (!IsLive()) return;
    // "Mem2UnusedMemTags" before "Mem2LookupMemTags", as everywhere.
    ScopedCriticalSection unusedGuard(Mem_UnusedTagsLock());
    // The directory lets go of the zone while low, high and the tags are still intact; afterwards
    // the tags go back to the shared pool.
    MemDirectory_RemoveZone(low, high, zoneIndex);
    // Counting starts at 1 for the end marker, where the loop stops without counting it. The bin
    // lists below do the same for their sentinels.
    uint32_t count = 1;
    for (MemTag* t = first; t != end; t = MemTag_Next(t)) ++count;
    MemTag_GiveList(first, count);
    for (MemTag* sentinel : bins) {
        uint32_t binCount = 1;
        for (MemTag* e = MemTag_Next(sentinel); e != sentinel; e = MemTag_Next(e)) ++binCount;
        MemTag_GiveList(sentinel, binCount);
    }
    MemTag_GiveMany(spares, spareCount);
    std::memset(this, 0, sizeof(*this));
}

bool ZoneBlockSet::CheckConsistency() const {
    if (!Consistency_ChecksBuilt() || first == nullptr) return true;
    if (first->address != low || end->address != high) {
        TB_ASSERT(false, "zone '%s': the blocks cover [%llx, %llx), not [%llx, %llx)", name,
                  static_cast<unsigned long long>(first->address), static_cast<unsigned long long>(end->address),
                  static_cast<unsigned long long>(low), static_cast<unsigned long long>(high));
        return false;
    }
    bool previousFree = false;
    uint32_t steps = 0;
    for (const MemTag* tag = first; tag != end; tag = MemTag_Next(tag)) {
        const MemTag* next = MemTag_Next(tag);
        // There are only kMemTagCount tags, so a longer walk must have met one twice.
        if (++steps > kMemTagCount) {
            TB_ASSERT(false, "zone '%s': the block list does not reach its end (a cycle)", name);
            return false;
        }
        if (MemTag_Prev(next) != tag) {
            TB_ASSERT(false, "zone '%s': the block after %llx does not link back to it", name,
                      static_cast<unsigned long long>(tag->address));
            return false;
        }
        // Equal addresses pass, because resizing a zone can leave an empty block.
        if (next->address < tag->address || next->address > high) {
            TB_ASSERT(false, "zone '%s': the block after %llx starts at %llx", name,
                      static_cast<unsigned long long>(tag->address), static_cast<unsigned long long>(next->address));
            return false;
        }
        const bool free = !MemTag_IsAllocated(tag);
        if (free && previousFree) {
            TB_ASSERT(false, "zone '%s': the free block at %llx was not merged with the one before it", name,
                      static_cast<unsigned long long>(tag->address));
            return false;
        }
        previousFree = free;
    }
    return true;
}
