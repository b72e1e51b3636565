// GPU-side memory pools: the texture pool's reservations (one per streamed texture, kept for
// reuse and committed range by range), the page sub-allocator over one large reservation, and
// the fixed node pool of the buffer-sharing records. Each pool has its own lock; any thread.
//
//   DxTextureVirtualMemoryPool& pool = DxGetTextureVmPool();
//   void* base = pool.Allocate(bytes);     // heap until InitFreeList (device creation)
//   pool.Map(base, 65536);                 // commit what arrives
//   pool.Free(base);                       // decommitted, reservation kept for the next one
#pragma once

#include "core/threads/critical_section.h"
#include "render/dx11/dx_rb_tree.h"

#include <cstdint>
#include <vector>

/// A fixed pool of equal nodes in one block, free nodes chained through their first word.
struct DxNodePool {
    static constexpr uint32_t kDefaultNodeSize = 128;
    static constexpr uint32_t kDefaultCapacity = 131072;

    uint8_t* storage;
    uint32_t nodeSize;
    uint32_t capacity;
    void* freeHead;
    uint32_t used;
    uint32_t freeCount;

    /// Chains every node of `storage` (capacity x nodeSize bytes) in storage order.
    static void Init(DxNodePool* pool, void* storage, uint32_t nodeSize = kDefaultNodeSize,
                     uint32_t capacity = kDefaultCapacity);
    /// Null when every node is taken.
    static void* Alloc(DxNodePool* pool);
    static void Free(DxNodePool* pool, void* node);
};

/// Free pages as inclusive ranges sorted by first page, in a C-heap array that doubles when full
/// (outside the engine heaps: the manager that owns one lives to the process's end).
class DxPageRangeList {
public:
    struct Range {
        uint32_t first;
        uint32_t last;
    };
    DxPageRangeList() = default;
    ~DxPageRangeList();
    DxPageRangeList(const DxPageRangeList&) = delete;
    DxPageRangeList& operator=(const DxPageRangeList&) = delete;

    /// One range over pages [first, last] (none when first > last).
    void Reset(uint32_t first, uint32_t last);
    /// First fit in page order. False when no range is long enough.
    bool Allocate(uint32_t* first, uint32_t pages);
    /// Gives pages back, joined with the ranges they touch. False (nothing changed) when any of
    /// them is already free.
    bool Release(uint32_t first, uint32_t pages);
    const Range* Ranges() const { return ranges_; }
    uint32_t Count() const { return count_; }

private:
    bool Insert(uint32_t index, Range range);
    void Remove(uint32_t index);

    Range* ranges_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};

/// A page-granular sub-allocator over one reservation; the heap serves what does not fit.
class DxVirtualMemoryPool {
public:
    static constexpr uint64_t kDefaultReservation = 8ull << 30;
    static constexpr uint64_t kDefaultInitialCommit = 16ull << 20;
    static constexpr uint32_t kPageSize = 4096;

    /// The reservation is made at the first allocation: most processes never allocate here.
    explicit DxVirtualMemoryPool(uint64_t reservation = kDefaultReservation,
                                 uint64_t initialCommit = kDefaultInitialCommit);
    ~DxVirtualMemoryPool();
    DxVirtualMemoryPool(const DxVirtualMemoryPool&) = delete;
    DxVirtualMemoryPool& operator=(const DxVirtualMemoryPool&) = delete;

    /// Null for size <= 0.
    void* Allocate(int64_t size);
    /// Null ignored; `size` is the allocated size.
    void Free(void* address, int64_t size);
    /// Releases the reservation.
    void Destroy();

    bool Contains(const void* address) const;
    uint8_t* Base() const { return base_; }
    uint8_t* CommitMark() const { return commitMark_; }
    uint64_t HeapBlocks() const { return heapBlocks_; }
    /// Free page ranges (under the lock; tests).
    std::vector<DxPageRangeList::Range> FreeRanges();

private:
    bool EnsureReserved();

    sysCriticalSection lock_;
    uint64_t reservation_;
    uint64_t initialCommit_;
    uint8_t* base_ = nullptr;
    uint8_t* end_ = nullptr;
    uint8_t* commitMark_ = nullptr;
    bool reserveFailed_ = false;
    uint64_t heapBlocks_ = 0;
    DxPageRangeList ranges_;
};

/// Reservations for streamed textures: a fixed table of slots in a tree by base address.
class DxTextureVirtualMemoryPool {
public:
    static constexpr uint32_t kDefaultSlots = 16384;
    static constexpr uint64_t kGranularity = 262144;

    /// A reservation's slot; heap blocks begin with one too (key: the block's address).
    struct Slot {
        DxRbNode node; // key: the region's base (0: no reservation)
        uint64_t size;
    };
    struct Stats {
        uint32_t slotsInUse;
        uint64_t heapBlocks;
        uint64_t heapBytes;
        uint64_t reservedBytes;
    };

    explicit DxTextureVirtualMemoryPool(uint32_t slots = kDefaultSlots);
    ~DxTextureVirtualMemoryPool();
    DxTextureVirtualMemoryPool(const DxTextureVirtualMemoryPool&) = delete;
    DxTextureVirtualMemoryPool& operator=(const DxTextureVirtualMemoryPool&) = delete;

    /// Reserves (or reuses) at least `size` bytes in 256 KiB steps; before InitFreeList, when
    /// the slots run out or the system refuses, a heap block. Null only when the heap fails.
    void* Allocate(uint64_t size);
    /// Commits [address, address + size) inside its region (clipped to it); heap blocks are left
    /// alone. A failed commit is fatal.
    void Map(void* address, uint64_t size);
    /// Decommits [address, address + size) inside its region.
    void Unmap(void* address, uint64_t size);
    /// Null ignored. A region is decommitted and its slot kept for reuse; a heap block freed.
    /// An address the pool does not hold (freed twice, or a region ReleaseAll gave back) is
    /// refused with a log line.
    void Free(void* address);
    /// The slot whose region holds `address`, or null.
    const Slot* Find(const void* address);
    /// Builds the free-slot stack (once the device exists); every slot starts free.
    void InitFreeList();
    /// Releases every slot's reservation and frees every slot; blocks come from the heap until
    /// InitFreeList runs again. Heap blocks stay valid.
    void ReleaseAll();
    Stats GetStats();

private:
    /// The slot or heap-block record whose range holds `address`, or null.
    Slot* FindLocked(const void* address);
    /// A slot of the table, not a heap block's record.
    bool IsSlot(const Slot* slot) const;

    sysCriticalSection lock_;
    DxRbNode tree_;
    uint32_t slotCount_;
    Slot* slots_;
    int32_t* next_; // -1 ends the stack, -2 a slot in use
    int32_t head_ = -1;
    bool freeListBuilt_ = false;
    Stats stats_{};
};

DxTextureVirtualMemoryPool& DxGetTextureVmPool();
