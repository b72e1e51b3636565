/*
 * Hands out memory in three ways: equal nodes from a caller's storage, page runs inside one large
 * reservation, and a whole reservation per texture. DxVirtualMemoryPool finds pages through a
 * DxPageRangeList and raises a commit mark as blocks reach past it. DxTextureVirtualMemoryPool
 * pairs a stack of free slots with a tree that finds the region or heap block around an address.
 * Both turn to malloc when address space cannot be had, and their Free must work out which source
 * a block came from. DxNodePool and DxPageRangeList take no lock themselves, so their users must
 * serialise access.
 */
#include "render/dx11/dx_memory_pools.h"

#include "core/system/debug_output.h"
#include "render/dx11/dx_check.h"
#include "shim/win32/virtual_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Values of `next_` that are no slot index. They differ so that Free can tell a slot in use from
// the last free one on the stack.
constexpr int32_t kDxVmStackEnd = -1;
constexpr int32_t kDxVmInUse = -2;
// A heap block starts with a record laid out as a slot, so that the tree knows it too: a free
// of an address the tree does not hold is refused without reading anything near it.
constexpr uint64_t kDxVmHeapPrefix = (sizeof(DxTextureVirtualMemoryPool::Slot) + 15) / 16 * 16;

uint8_t* DxVmBase(const DxTextureVirtualMemoryPool::Slot& slot) {
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(slot.node.key));
}

} // namespace

// DxNodePool

void DxNodePool::Init(DxNodePool* pool, void* storage, uint32_t nodeSize, uint32_t capacity) {
    pool->storage = static_cast<uint8_t*>(storage);
    pool->nodeSize = nodeSize;
    pool->capacity = capacity;
    pool->used = 0;
    pool->freeCount = capacity;
    pool->freeHead = capacity > 0 ? storage : nullptr;
    // With 3 nodes of 128 bytes, the words at offsets 0, 128 and 256 get the addresses of offsets
    // 128 and 256, then null. A node must therefore be large enough to hold a pointer.
    for (uint32_t i = 0; i < capacity; ++i) {
        void* next = i + 1 < capacity ? pool->storage + static_cast<size_t>(i + 1) * nodeSize : nullptr;
        std::memcpy(pool->storage + static_cast<size_t>(i) * nodeSize, &next, sizeof(next));
    }
}

void* DxNodePool::Alloc(DxNodePool* pool) {
    void* node = pool->freeHead;
    if (node == nullptr) return nullptr;
    // The node's first word is the link to the next free node, so it must be read before the
    // caller overwrites it. The node is not cleared: its old contents are still there.
    std::memcpy(&pool->freeHead, node, sizeof(void*));
    ++pool->used;
    --pool->freeCount;
    return node;
}

// Pushes the node on the front of the chain, so the next Alloc returns it first. The node must
// come from this pool and be freed once, as neither is checked here; its first word is overwritten
// by the link.
void DxNodePool::Free(DxNodePool* pool, void* node) {
    if (node == nullptr) return;
    std::memcpy(node, &pool->freeHead, sizeof(void*));
    pool->freeHead = node;
    --pool->used;
    ++pool->freeCount;
}

// DxPageRangeList

DxPageRangeList::~DxPageRangeList() {
    std::free(ranges_);
}

bool DxPageRangeList::Insert(uint32_t index, Range range) {
    if (count_ == capacity_) {
        const uint32_t capacity = capacity_ == 0 ? 16 : capacity_ * 2;
        // The result is held apart from `ranges_`, because a failed realloc leaves the old array
        // valid and the list must go on using it.
        auto* grown = static_cast<Range*>(std::realloc(ranges_, sizeof(Range) * capacity));
        if (grown == nullptr) return false;
        ranges_ = grown;
        capacity_ = capacity;
    }
    // Opens a gap at `index`. With `index` equal to `count_` nothing moves and the range is
    // appended.
    std::memmove(ranges_ + index + 1, ranges_ + index, sizeof(Range) * (count_ - index));
    ranges_[index] = range;
    ++count_;
    return true;
}

void DxPageRangeList::Remove(uint32_t index) {
    std::memmove(ranges_ + index, ranges_ + index + 1, sizeof(Range) * (count_ - index - 1));
    --count_;
}

void DxPageRangeList::Reset(uint32_t first, uint32_t last) {
    count_ = 0;
    if (first <= last) Insert(0, Range{first, last});
}

// With {1,3} and {10,20} free, a request for 4 pages skips the first range (3 pages), returns page
// 10 and leaves {14,20}. Taking pages from the front of a range keeps the list sorted.
bool DxPageRangeList::Allocate(uint32_t* first, uint32_t pages) {
    if (pages == 0) return false;
    for (uint32_t i = 0; i < count_; ++i) {
        Range& range = ranges_[i];
        // Computed in 64 bits: the range from 0 to UINT32_MAX holds 2^32 pages, which would wrap
        // to 0 in 32 bits.
        const uint64_t length = static_cast<uint64_t>(range.last) - range.first + 1;
        if (length < pages) continue;
        *first = range.first;
        if (length == pages)
            Remove(i);
        else
            range.first += pages;
        return true;
    }
    return false;
}

bool DxPageRangeList::Release(uint32_t first, uint32_t pages) {
    // Rejects a run whose last page does not fit in 32 bits, so that `last` below cannot wrap
    // under `first`.
    if (pages == 0 || static_cast<uint64_t>(first) + pages - 1 > UINT32_MAX) return false;
    const uint32_t last = first + pages - 1;
    // Bisection: the first range that starts after `first`.
    uint32_t low = 0;
    uint32_t high = count_;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (ranges_[middle].first <= first)
            low = middle + 1;
        else
            high = middle;
    }
    // `after` is also where a new range would be inserted. As the ranges are sorted and disjoint,
    // only the neighbours on either side of it can overlap or touch the released pages.
    const uint32_t after = low;
    const bool hasNext = after < count_;
    const bool hasPrevious = after > 0;
    // Both overlap tests come before the first change, so a refused release leaves the list as it
    // was.
    if (hasPrevious && ranges_[after - 1].last >= first) return false;
    if (hasNext && ranges_[after].first <= last) return false;
    // With {1,3} and {8,9} free, releasing 4 pages from page 4 gives `last` 7 and touches both
    // sides: the left range grows to {1,9} and the right one is removed. The additions are done in
    // 64 bits so that page UINT32_MAX does not wrap to 0.
    const bool touchesPrevious = hasPrevious && static_cast<uint64_t>(ranges_[after - 1].last) + 1 == first;
    const bool touchesNext = hasNext && static_cast<uint64_t>(last) + 1 == ranges_[after].first;
    if (touchesPrevious) {
        Range& previous = ranges_[after - 1];
        previous.last = last;
        if (touchesNext) {
            previous.last = ranges_[after].last;
            Remove(after);
        }
        return true;
    }
    if (touchesNext) {
        ranges_[after].first = first;
        return true;
    }
    return Insert(after, Range{first, last});
}

// DxVirtualMemoryPool

DxVirtualMemoryPool::DxVirtualMemoryPool(uint64_t reservation, uint64_t initialCommit)
    : reservation_(reservation / kPageSize * kPageSize), initialCommit_(initialCommit) {
    CriticalSection_Init(&lock_, "DxVirtualMemoryPool::mLock", kCriticalSectionSpinRender);
    const uint64_t pages = reservation_ / kPageSize;
    // The default 8 GiB makes 2097152 pages, numbered 0 to 2097151. The clamp keeps the last
    // number within 32 bits.
    if (pages > 0) ranges_.Reset(0, static_cast<uint32_t>(std::min<uint64_t>(pages - 1, UINT32_MAX)));
    // Page 0 is never handed out: a block's address is never the base itself.
    uint32_t first = 0;
    ranges_.Allocate(&first, 1);
}

DxVirtualMemoryPool::~DxVirtualMemoryPool() {
    // Must come before the lock is destroyed, because Destroy enters it.
    Destroy();
    CriticalSection_Destroy(&lock_);
}

bool DxVirtualMemoryPool::EnsureReserved() {
    if (base_ != nullptr) return true;
    // A refusal is remembered, so later allocations go to the heap without asking the system or
    // logging again.
    if (reserveFailed_ || reservation_ == 0) return false;
    void* base = win32::VirtualAlloc(nullptr, reservation_, win32::MEM_RESERVE, win32::PAGE_READWRITE);
    if (base == nullptr) {
        reserveFailed_ = true;
        tb::DebugPrintf("DxVirtualMemoryPool: the reservation was refused; blocks come from the heap\n");
        return false;
    }
    base_ = static_cast<uint8_t*>(base);
    end_ = base_ + reservation_;
    commitMark_ = base_;
    const uint64_t commit = std::min(initialCommit_, reservation_);
    // A failed initial commit is harmless: the mark stays at the base, and Allocate commits what
    // its block needs.
    if (commit > 0 && win32::VirtualAlloc(base_, commit, win32::MEM_COMMIT, win32::PAGE_READWRITE) != nullptr)
        commitMark_ = base_ + commit;
    return true;
}

void* DxVirtualMemoryPool::Allocate(int64_t size) {
    if (size <= 0) return nullptr;
    ScopedCriticalSection guard(&lock_);
    // Rounds up to whole pages: 4096 bytes take 1 page, 4097 take 2.
    const uint64_t pages = (static_cast<uint64_t>(size) + kPageSize - 1) / kPageSize;
    uint32_t first = 0;
    if (pages <= UINT32_MAX && EnsureReserved() && ranges_.Allocate(&first, static_cast<uint32_t>(pages))) {
        uint8_t* block = base_ + static_cast<uint64_t>(first) * kPageSize;
        uint8_t* blockEnd = block + pages * kPageSize;
        // Pages below the mark are committed, pages above are not. With the mark at page 4096, a
        // 10-page block at page 4090 commits pages 4096 to 4099. The commit starts at the mark,
        // not at the block, so that no hole is left below the new mark.
        if (blockEnd > commitMark_) {
            if (win32::VirtualAlloc(commitMark_, static_cast<size_t>(blockEnd - commitMark_), win32::MEM_COMMIT,
                                    win32::PAGE_READWRITE) == nullptr) {
                // The pages go back to the list first, since the caller gets a heap block instead
                // and will never free them.
                ranges_.Release(first, static_cast<uint32_t>(pages));
                ++heapBlocks_;
                return std::malloc(static_cast<size_t>(size));
            }
            commitMark_ = blockEnd;
        }
        // A block made of recycled pages still holds its earlier contents, because Free does not
        // decommit.
        return block;
    }
    ++heapBlocks_;
    return std::malloc(static_cast<size_t>(size));
}

bool DxVirtualMemoryPool::Contains(const void* address) const {
    const auto* byte = static_cast<const uint8_t*>(address);
    return base_ != nullptr && byte >= base_ && byte < end_;
}

void DxVirtualMemoryPool::Free(void* address, int64_t size) {
    if (address == nullptr) return;
    ScopedCriticalSection guard(&lock_);
    // The address alone decides the source: a block outside the reservation came from malloc, and
    // its size is not needed.
    if (!Contains(address)) {
        --heapBlocks_;
        std::free(address);
        return;
    }
    const uint64_t first = static_cast<uint64_t>(static_cast<uint8_t*>(address) - base_) / kPageSize;
    // Must round as Allocate did. A block of 5000 bytes took 2 pages, so a wrong size here would
    // return too few pages or pages of a neighbouring block.
    const uint64_t pages = (static_cast<uint64_t>(size > 0 ? size : 1) + kPageSize - 1) / kPageSize;
    if (!ranges_.Release(static_cast<uint32_t>(first), static_cast<uint32_t>(pages)))
        tb::DebugPrintf("DxVirtualMemoryPool: pages %llu+%llu freed twice\n", static_cast<unsigned long long>(first),
                        static_cast<unsigned long long>(pages));
}

void DxVirtualMemoryPool::Destroy() {
    ScopedCriticalSection guard(&lock_);
    if (base_ != nullptr) win32::VirtualFree(base_, 0, win32::MEM_RELEASE);
    base_ = end_ = commitMark_ = nullptr;
    // First above last leaves the list empty, so no page can be handed out from the released
    // range.
    ranges_.Reset(1, 0);
}

std::vector<DxPageRangeList::Range> DxVirtualMemoryPool::FreeRanges() {
    ScopedCriticalSection guard(&lock_);
    return std::vector<DxPageRangeList::Range>(ranges_.Ranges(), ranges_.Ranges() + ranges_.Count());
}

// DxTextureVirtualMemoryPool

DxTextureVirtualMemoryPool::DxTextureVirtualMemoryPool(uint32_t slots) : slotCount_(slots) {
    CriticalSection_Init(&lock_, "DxTextureVirtualMemoryPool::mLock", kCriticalSectionSpinRender);
    DxRbTree::Init(&tree_);
    // Zeroed memory gives each slot key 0, which means it has no reservation. `head_` stays
    // negative until InitFreeList, so early allocations take the heap path.
    slots_ = static_cast<Slot*>(std::calloc(slotCount_ > 0 ? slotCount_ : 1, sizeof(Slot)));
    next_ = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (slotCount_ > 0 ? slotCount_ : 1)));
    for (uint32_t i = 0; i < slotCount_; ++i) {
        DxRbTree::Init(&slots_[i].node);
        next_[i] = kDxVmStackEnd;
    }
}

DxTextureVirtualMemoryPool::~DxTextureVirtualMemoryPool() {
    // Reservations stay to the process's end; the tree and the lock go.
    DxRbTree::Clear(&tree_);
    std::free(slots_);
    std::free(next_);
    CriticalSection_Destroy(&lock_);
}

void* DxTextureVirtualMemoryPool::Allocate(uint64_t size) {
    // 300000 bytes become 524288, two steps of 262144; a size of 0 takes one step.
    const uint64_t padded = size == 0 ? kGranularity : (size + kGranularity - 1) / kGranularity * kGranularity;
    ScopedCriticalSection guard(&lock_);
    if (head_ >= 0) {
        const int32_t index = head_;
        Slot& slot = slots_[index];
        head_ = next_[index];
        next_[index] = kDxVmInUse;
        ++stats_.slotsInUse;
        // A slot freed earlier keeps its region in the tree and in `reservedBytes`, so neither
        // changes on reuse. Its pages were decommitted, and the caller must Map before touching
        // them.
        if (slot.node.key != 0 && slot.size >= padded) return DxVmBase(slot);
        if (slot.node.key != 0) {
            stats_.reservedBytes -= slot.size;
            win32::VirtualFree(DxVmBase(slot), 0, win32::MEM_RELEASE);
            // The tree is ordered by key, so the node has to leave it before the key is cleared or
            // replaced.
            DxRbTree::Erase(&tree_, &slot.node);
            slot.node.key = 0;
            slot.size = 0;
        }
        void* base = win32::VirtualAlloc(nullptr, padded, win32::MEM_RESERVE, win32::PAGE_READWRITE);
        if (base != nullptr) {
            stats_.reservedBytes += padded;
            slot.node.key = reinterpret_cast<uintptr_t>(base);
            slot.size = padded;
            DxRbTree::InsertMulti(&tree_, &slot.node);
            return base;
        }
        // The slot goes back on the stack: a refused reservation must not leak it.
        next_[index] = head_;
        head_ = index;
        --stats_.slotsInUse;
    }
    // The prefix is a multiple of 16, so the address returned keeps the 16-byte alignment of the
    // malloc block.
    auto* block = static_cast<uint8_t*>(std::malloc(padded + kDxVmHeapPrefix));
    if (block == nullptr) {
        tb::DebugPrintf("DxTextureVirtualMemoryPool: %llu bytes refused by the heap\n",
                        static_cast<unsigned long long>(padded));
        return nullptr;
    }
    auto* record = new (block) Slot{};
    DxRbTree::Init(&record->node);
    record->node.key = reinterpret_cast<uintptr_t>(block + kDxVmHeapPrefix);
    record->size = padded;
    DxRbTree::InsertMulti(&tree_, &record->node);
    ++stats_.heapBlocks;
    stats_.heapBytes += padded;
    return block + kDxVmHeapPrefix;
}

// Compares integers rather than pointers, because the record may lie in a heap block outside the
// slot array.
bool DxTextureVirtualMemoryPool::IsSlot(const Slot* slot) const {
    const auto at = reinterpret_cast<uintptr_t>(slot);
    const auto first = reinterpret_cast<uintptr_t>(slots_);
    return at >= first && at < first + sizeof(Slot) * slotCount_;
}

// Walks down from the root, held in `tree_.left`, until it meets `tree_` itself, the end marker.
// The ranges do not overlap, so one comparison at each end picks the side: for base 0x100000 and
// size 0x40000, 0x13FFFF is a hit and 0x140000 goes right. The cast relies on `node` being the
// first member of Slot.
DxTextureVirtualMemoryPool::Slot* DxTextureVirtualMemoryPool::FindLocked(const void* address) {
    const auto value = reinterpret_cast<uintptr_t>(address);
    DxRbNode* node = tree_.left;
    while (node != &tree_) {
        auto* slot = reinterpret_cast<Slot*>(node);
        if (value < node->key)
            node = node->left;
        else if (value >= node->key + slot->size)
            node = node->right;
        else
            return slot;
    }
    return nullptr;
}

const DxTextureVirtualMemoryPool::Slot* DxTextureVirtualMemoryPool::Find(const void* address) {
    ScopedCriticalSection guard(&lock_);
    // A freed slot that kept its reservation is still in the tree, so a result does not prove that
    // the region is in use.
    const Slot* slot = FindLocked(address);
    return slot != nullptr && IsSlot(slot) ? slot : nullptr;
}

void DxTextureVirtualMemoryPool::Map(void* address, uint64_t size) {
    ScopedCriticalSection guard(&lock_);
    Slot* slot = FindLocked(address);
    if (slot == nullptr || !IsSlot(slot) || size == 0) return;
    // Bytes from `address` to the region's end. For base 0x100000 and size 0x80000, address
    // 0x150000 leaves 0x30000, and a longer request is cut to that.
    const uint64_t room = slot->node.key + slot->size - reinterpret_cast<uintptr_t>(address);
    if (win32::VirtualAlloc(address, std::min(size, room), win32::MEM_COMMIT, win32::PAGE_READWRITE) == nullptr)
        DxRaiseFatal("DxTextureVirtualMemoryPool::map");
}

void DxTextureVirtualMemoryPool::Unmap(void* address, uint64_t size) {
    ScopedCriticalSection guard(&lock_);
    Slot* slot = FindLocked(address);
    if (slot == nullptr || !IsSlot(slot) || size == 0) return;
    const uint64_t room = slot->node.key + slot->size - reinterpret_cast<uintptr_t>(address);
    // The system decommits each page that holds a byte of the range, so a range that is not
    // page-aligned also loses the rest of its end pages. The addresses stay reserved and can be
    // mapped again.
    win32::VirtualFree(address, std::min(size, room), win32::MEM_DECOMMIT);
}

void DxTextureVirtualMemoryPool::Free(void* address) {
    if (address == nullptr) return;
    ScopedCriticalSection guard(&lock_);
    Slot* slot = FindLocked(address);
    if (slot == nullptr) {
        // Freed twice, or a region that ReleaseAll already gave back: nothing of it is left.
        tb::DebugPrintf("DxTextureVirtualMemoryPool: %p is no block of the pool (freed twice or after "
                        "ReleaseAll); left alone\n",
                        address);
        return;
    }
    if (IsSlot(slot)) {
        const auto index = static_cast<int32_t>(slot - slots_);
        // The region outlives its release, so the tree still finds it on a second Free; only the
        // mark in `next_` shows that the slot is already on the stack. Pushing it twice would give
        // one region to two textures.
        if (next_[index] != kDxVmInUse) {
            tb::DebugPrintf("DxTextureVirtualMemoryPool: a region freed twice\n");
            return;
        }
        next_[index] = head_;
        head_ = index;
        --stats_.slotsInUse;
        win32::VirtualFree(DxVmBase(*slot), slot->size, win32::MEM_DECOMMIT);
        return;
    }
    // A heap block must be freed by its exact start, since the malloc address is computed from it
    // below. A slot region accepts an address anywhere inside it.
    if (slot->node.key != reinterpret_cast<uintptr_t>(address)) {
        tb::DebugPrintf("DxTextureVirtualMemoryPool: %p lies inside a heap block; left alone\n", address);
        return;
    }
    // The node lives inside the block, so it is unlinked and its size read before the memory goes.
    DxRbTree::Erase(&tree_, &slot->node);
    --stats_.heapBlocks;
    stats_.heapBytes -= slot->size;
    slot->~Slot();
    std::free(static_cast<uint8_t*>(address) - kDxVmHeapPrefix);
}

void DxTextureVirtualMemoryPool::InitFreeList() {
    ScopedCriticalSection guard(&lock_);
    // A second run would put slots that are in use back on the stack, so it does nothing until
    // ReleaseAll clears the flag.
    if (freeListBuilt_ || slotCount_ == 0) return;
    freeListBuilt_ = true;
    // Three slots give links 1, 2, -1 with the head at 0, so slots are handed out in index order
    // at first.
    for (uint32_t i = 0; i < slotCount_; ++i) next_[i] = i + 1 < slotCount_ ? static_cast<int32_t>(i + 1) : -1;
    head_ = 0;
}

void DxTextureVirtualMemoryPool::ReleaseAll() {
    ScopedCriticalSection guard(&lock_);
    for (uint32_t i = 0; i < slotCount_; ++i) {
        Slot& slot = slots_[i];
        // Every slot is free again: the free list is built anew when the next device exists,
        // and until then blocks come from the heap, as before the first one.
        next_[i] = kDxVmStackEnd;
        if (slot.node.key == 0) continue;
        win32::VirtualFree(DxVmBase(slot), 0, win32::MEM_RELEASE);
        // The node sits in the slot table, not in the region just released, so it can still be
        // read here. Heap records are not visited and stay in the tree, which lets Free find them
        // later.
        DxRbTree::Erase(&tree_, &slot.node);
        stats_.reservedBytes -= slot.size;
        slot.node.key = 0;
        slot.size = 0;
    }
    head_ = kDxVmStackEnd;
    freeListBuilt_ = false;
    stats_.slotsInUse = 0;
}

DxTextureVirtualMemoryPool::Stats DxTextureVirtualMemoryPool::GetStats() {
    ScopedCriticalSection guard(&lock_);
    return stats_;
}

DxTextureVirtualMemoryPool& DxGetTextureVmPool() {
    // Built on the first call; C++ makes that initialisation happen once even when threads race to
    // it.
    static DxTextureVirtualMemoryPool pool;
    return pool;
}
