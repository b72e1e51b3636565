// Frame memory: two alternating regions (the frame allocators, lock-free compare-and-swap bumps
// from both ends) and the per-thread frame block allocator that takes 0x50000-byte blocks from
// the current region and hands out pieces with plain arithmetic. Frame memory lives until its
// half is reset two frames later. Every bump checks its end: an overflow is reported with the
// allocator's name (engine assertion) and answered with null.
//
//   FrameBlockAllocator::Sync();                     // once per frame, before the thread's work
//   auto* packet = FrameBlockAllocator::Alloc(sizeof(DrawPacket), 16);
#pragma once

#include "core/memory/allocator_interface.h"
#include "shim/win32/fiber_tls.h"

#include <atomic>
#include <cstdint>

/// A double-ended bump range: `cursor` grows up from `base`, `end` comes down from `limit`.
struct alignas(128) BumpRange {
    std::atomic<uint64_t> cursor;
    std::atomic<uint64_t> end;
    uint64_t base;
    uint64_t limit;
    uint64_t useCount; // frames that used the range
    uint64_t reserved;
};

void BumpRange_Init(BumpRange* range, uint64_t base, uint64_t size);
/// Reports a bump that would pass the range's end (engine assertion naming the range); null.
[[gnu::cold, gnu::noinline]] void* BumpRange_Overflow(const BumpRange* range, uint64_t size,
                                                      const char* name);
/// Bottom-up: start = cursor rounded up to max(alignment, 8), size rounded up to 8. Null (and an
/// engine assertion naming the range) when it would pass the end. Any thread. Inline: callers
/// carve in loops, and a call's stores to the stack would wait on every compare-and-swap.
inline void* BumpRange_AllocLow(BumpRange* range, uint64_t size, uint32_t alignment,
                                const char* name = "BumpRange") {
    const uint64_t a = alignment < 8 ? 8 : alignment;
    uint64_t cursor = range->cursor.load(std::memory_order_relaxed);
    for (;;) {
        const uint64_t start = (cursor + a - 1) & ~(a - 1);
        const uint64_t next = (start + size + 7) & ~uint64_t{7};
        if (next > range->end.load(std::memory_order_acquire) || next < cursor) [[unlikely]]
            return BumpRange_Overflow(range, size, name);
        // A failed exchange leaves the cursor it found in `cursor`: no separate reload.
        if (range->cursor.compare_exchange_weak(cursor, next, std::memory_order_acq_rel))
            return reinterpret_cast<void*>(start);
    }
}
/// Top-down: the end comes down by the size rounded up to 8, then down to the alignment.
void* BumpRange_AllocHigh(BumpRange* range, uint64_t size, uint32_t alignment,
                          const char* name = "BumpRange");
/// Atomic exchange of the end word; returns the previous end.
uint64_t BumpRange_SetEnd(BumpRange* range, uint64_t value);

struct AtomicPair {
    /// The frame reset of a range: cursor = base, then end = limit, each by its own CAS loop.
    /// Returns the previous end.
    static uint64_t Exchange(BumpRange* range);
};

/// A frame allocator: any thread may allocate without a lock; nothing is freed. Bottom is the
/// range's cursor, top its end, start and end its base and limit, the reset count its use count.
///
///   AtomicFrameAllocator* frame = FrameRegion_Current();
///   auto* group = static_cast<JobGroup*>(frame->Allocate(sizeof(JobGroup), 64));
class AtomicFrameAllocator : public tb::AllocatorInterface {
public:
    /// The interface's Alloc: Allocate, the tag ignored.
    void* Allocate(uint32_t size, uint32_t alignment, const char* tag) override;
    void Free(void*) override {}
    bool CanFree() override { return false; }

    /// From the bottom: max(alignment, 8)-aligned, the size rounded up to 8. Any thread.
    void* Allocate(uint32_t size, uint32_t alignment) {
        return BumpRange_AllocLow(&range, size, alignment, name);
    }
    /// From the top: the top comes down by the rounded size, then down to the alignment. Any thread.
    void* AllocateFromTop(uint32_t size, uint32_t alignment) {
        return BumpRange_AllocHigh(&range, size, alignment, name);
    }
    /// The reset count + 1, then bottom = start and top = end. Main thread, once the render
    /// thread is done with the half.
    void Reset();
    /// Exchanges the top word; the previous top.
    uint64_t ExchangeTop(uint64_t top) { return BumpRange_SetEnd(&range, top); }
    /// Clears the low three bits of the top word, then exchanges it; the previous top.
    uint64_t ReplaceBlock(uint64_t word);
    uint64_t Capacity() const { return range.limit - range.base; }
    uint64_t Remaining() const {
        return range.end.load(std::memory_order_acquire) - range.cursor.load(std::memory_order_acquire);
    }

    const char* name = "AtomicFrameAllocator";
    BumpRange range; // on its own 128-byte line
};
static_assert(sizeof(AtomicFrameAllocator) == 256);

/// `count` pointer slots, 8-aligned, from the bottom of a frame allocator. Any thread.
inline void** FrameAllocPointers(AtomicFrameAllocator* allocator, uint32_t count) {
    return static_cast<void**>(allocator->Allocate(count * uint32_t(sizeof(void*)), 8));
}

class dmaVectorContext final : public AtomicFrameAllocator {
public:
    dmaVectorContext(uint64_t base, uint64_t size) { BumpRange_Init(&range, base, size); }
};

/// Builds the frame region: (frameBytes + 512) bytes, alignment 128, from the current heap,
/// split into two halves with one dmaVectorContext each; the current index becomes 0. False
/// when the memory cannot be had. Main thread, at game initialisation.
[[nodiscard]] bool FrameRegion_Init(uint64_t frameBytes);
/// The frame memory of the built-in memory configuration, in MiB.
constexpr uint32_t kFrameMemoryMiB = 320;
/// FrameRegion_Init over frameMiB MiB.
[[nodiscard]] bool FrameAllocators_Init(uint32_t frameMiB = kFrameMemoryMiB);
/// Frees the region (the process's end, and tests).
void FrameRegion_Release();
/// The current frame allocator, null before FrameRegion_Init.
AtomicFrameAllocator* FrameRegion_Current();
AtomicFrameAllocator* FrameRegion_Get(int index);
uint32_t FrameRegion_CurrentIndex();
/// The per-frame swap: switches the current index, keeps the largest use seen, counts a use of
/// the new current allocator, resets it and raises the frame number. The caller has waited for
/// the render thread to release that half. Main thread.
void FrameRegion_Swap();
/// Largest bytes ever used of one half ((cursor - base) + (limit - end)).
uint64_t FrameRegion_LargestUse();
/// The global frame number that frame blocks compare against.
uint32_t FrameRegion_FrameNumber();
/// A 16-aligned block of the current frame allocator (size rounded up to 8); null when it is
/// exhausted (reported) or there is none. Any thread, lock-free.
void* AtomicFrame_Alloc(uint64_t size);

/// Scratch blocks for a writer that needs many small ones (a JSON writer), from the top of the current
/// frame's atomic frame memory (blocks grow downwards, 8-aligned); End gives every block back at once. Null
/// when the memory is exhausted or no frame memory is bound; Free does nothing.
///
///   FrameScratchAllocator scratch;
///   scratch.Begin();  ... scratch.Allocate(n, 8, nullptr) ... scratch.End();
class FrameScratchAllocator final : public tb::AllocatorInterface {
public:
    void* Allocate(uint32_t size, uint32_t alignment, const char* tag) override;
    void Free(void*) override {}
    bool CanFree() override { return false; }
    /// Binds the current frame allocator and records its top (tag bits cleared).
    void Begin();
    /// Gives the recorded top back and unbinds.
    void End();
    /// Bytes asked for since construction.
    uint64_t RequestedBytes() const { return requested_; }

private:
    AtomicFrameAllocator* frame_ = nullptr;
    uint64_t start_ = 0;
    uint64_t requested_ = 0;
};

constexpr uint32_t kFrameBlockSize = 0x50000;
constexpr uint32_t kFrameBlockStale = 0xFFFFFF;

/// The calling thread's frame block.
struct FrameBlockAllocator {
    uint64_t base;
    uint64_t used;
    uint32_t frameNumber;

    /// The calling thread's record.
    static FrameBlockAllocator& Current();
    /// Marks the thread's block stale (run by the per-thread initialiser).
    static void InitThread();
    /// Takes a fresh block when the frame number changed since the thread's block was taken.
    static void Sync();
    /// Takes a fresh block, 64-byte aligned, from the current frame allocator. False on overflow.
    static bool NewBlock();
    /// A piece of the thread's block; requests larger than a block go to the frame region.
    /// Inline, reading the thread's record afresh at each call (it may be made across fiber
    /// switches).
    static void* Alloc(uint32_t size, uint32_t alignment);
    /// The same on a record the caller holds: the calling thread's, for a stretch of work.
    void* Piece(uint32_t size, uint32_t alignment) {
        const uint64_t start = (base + used + alignment - 1) & ~(uint64_t(alignment) - 1);
        const uint64_t end = start + size - base;
        if (base != 0 && alignment != 0 && end <= kFrameBlockSize) {
            used = end;
            return reinterpret_cast<void*>(start);
        }
        return PieceSlow(size, alignment);
    }
    // Out of line, so that Alloc's fast path saves no registers.
    [[gnu::noinline]] void* PieceSlow(uint32_t size, uint32_t alignment);
    /// A 144-byte piece aligned to 64 (render-state blocks).
    static void* Alloc144();
};

/// The calling thread's record.
WIN32_FIBER_TLS_INLINE_SLOT(FrameBlock_Slot, FrameBlockAllocator, "wyrm_frame_block")

inline void* FrameBlockAllocator::Alloc(uint32_t size, uint32_t alignment) {
    return FrameBlock_Slot().Piece(size, alignment);
}

/// A local view of the calling thread's frame block for a hot loop: the block's position stays
/// in registers and goes back to the thread's record when the cursor ends. Nothing else may take
/// pieces of the thread's block, and the code may not switch fibers, while the cursor lives.
///
///   FrameBlockCursor cursor;
///   for (const Draw& draw : draws) Emit(cursor.Alloc(sizeof(DrawPacket), 16), draw);
class FrameBlockCursor {
public:
    FrameBlockCursor() {
        Refilled position = Load();
        cursor_ = position.cursor;
        limit_ = position.limit;
    }
    ~FrameBlockCursor() { Store(cursor_, limit_); }
    FrameBlockCursor(const FrameBlockCursor&) = delete;
    FrameBlockCursor& operator=(const FrameBlockCursor&) = delete;

    void* Alloc(uint32_t size, uint32_t alignment) {
        if (alignment == 0) alignment = 1;
        const uint64_t start = (cursor_ + alignment - 1) & ~(uint64_t(alignment) - 1);
        const uint64_t next = start + size;
        if (next <= limit_) { // a stale or missing block has limit 0
            cursor_ = next;
            return reinterpret_cast<void*>(start);
        }
        Refilled refilled = Refill(cursor_, limit_, size, alignment);
        cursor_ = refilled.cursor;
        limit_ = refilled.limit;
        return refilled.piece;
    }

private:
    struct Refilled {
        uint64_t cursor;
        uint64_t limit;
        void* piece;
    };
    // All by value, so that the cursor's address never escapes and it stays in registers.
    static Refilled Load();
    static void Store(uint64_t cursor, uint64_t limit);
    static Refilled Refill(uint64_t cursor, uint64_t limit, uint32_t size, uint32_t alignment);

    uint64_t cursor_; // base + used
    uint64_t limit_;  // base + the block size, 0 without a block
};
