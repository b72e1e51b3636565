/*
 * Carves per-frame memory out of one heap block split into two halves that take turns as the
 * current one. A half is a double-ended range moved by compare-and-swap: ordinary allocations and
 * frame blocks push its cursor up, scratch blocks pull its end down, and a request that would make
 * them cross gets null. A swap empties the half it switches to and raises the frame number, which
 * a thread's block is stamped with when taken. FrameRegion_Init comes first; after a swap a thread
 * calls Sync before taking pieces, because the piece functions do not compare frame numbers.
 */
#include "core/memory/frame_allocator.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_align.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"

#include <new>

// Base 0 means no block, so a thread's first piece takes one even without Sync; the stale number
// makes its first Sync do the same.
WIN32_FIBER_TLS_VARIABLE(FrameBlock_Slot){0, 0, kFrameBlockStale};

namespace {

// The allocator objects lie inside `block`, behind the two halves, so freeing the block frees them
// too.
struct FrameRegionState {
    void* block = nullptr;
    AtomicFrameAllocator* allocators[2] = {};
    std::atomic<uint32_t> index{0};
    uint64_t largestUse = 0;
};

FrameRegionState g_frameRegion;
std::atomic<uint32_t> g_frameNumber{0};

void ReportOverflow(const char* name, uint64_t size, uint64_t left) {
    tb::DebugPrintf("%s overflow: %llu bytes asked, %llu left\n", name, static_cast<unsigned long long>(size),
                    static_cast<unsigned long long>(left));
    TB_ASSERT(false, "%s overflow: %llu bytes asked, %llu left", name, static_cast<unsigned long long>(size),
              static_cast<unsigned long long>(left));
}

FrameBlockAllocator& FrameBlockSlot() {
    return FrameBlock_Slot();
}

} // namespace

// The stores are relaxed and the other fields plain: a range is set up before other threads can
// see it.
void BumpRange_Init(BumpRange* range, uint64_t base, uint64_t size) {
    range->cursor.store(base, std::memory_order_relaxed);
    range->end.store(base + size, std::memory_order_relaxed);
    range->base = base;
    range->limit = base + size;
    range->useCount = 0;
    range->reserved = 0;
}

void* BumpRange_Overflow(const BumpRange* range, uint64_t size, const char* name) {
    const uint64_t cursor = range->cursor.load(std::memory_order_relaxed);
    const uint64_t end = range->end.load(std::memory_order_acquire);
    ReportOverflow(name, size, end > cursor ? end - cursor : 0);
    return nullptr;
}

void* BumpRange_AllocHigh(BumpRange* range, uint64_t size, uint32_t alignment, const char* name) {
    uint64_t a = alignment < 8 ? 8 : alignment;
    uint64_t end = range->end.load(std::memory_order_relaxed);
    for (;;) {
        uint64_t rounded = Mem_AlignUp(size, 8);
        uint64_t cursor = range->cursor.load(std::memory_order_acquire);
        // The first test keeps the subtraction from wrapping below zero. The second uses the
        // aligned address, so padding counts as well: with end 0x1000, size 20 and alignment 64,
        // the size rounds to 24, 0xFE8 aligns down to 0xFC0, and the cursor may be at most 0xFC0.
        if (rounded > end || Mem_AlignDown(end - rounded, a) < cursor) {
            ReportOverflow(name, size, end > cursor ? end - cursor : 0);
            return nullptr;
        }
        uint64_t next = Mem_AlignDown(end - rounded, a);
        if (range->end.compare_exchange_weak(end, next, std::memory_order_acq_rel))
            return reinterpret_cast<void*>(next);
    }
}

uint64_t BumpRange_SetEnd(BumpRange* range, uint64_t value) {
    return range->end.exchange(value, std::memory_order_acq_rel);
}

// The two words are reset one after the other, not as a pair, so nobody may be allocating from the
// range meanwhile: a block taken from the top between the loops would be handed out again.
uint64_t AtomicPair::Exchange(BumpRange* range) {
    uint64_t cursor = range->cursor.load(std::memory_order_relaxed);
    while (!range->cursor.compare_exchange_weak(cursor, range->base, std::memory_order_acq_rel)) {
    }
    uint64_t end = range->end.load(std::memory_order_relaxed);
    while (!range->end.compare_exchange_weak(end, range->limit, std::memory_order_acq_rel)) {
    }
    return end;
}

void* AtomicFrameAllocator::Allocate(uint32_t size, uint32_t alignment, const char*) {
    return BumpRange_AllocLow(&range, size, alignment, name);
}

void AtomicFrameAllocator::Reset() {
    // The count is a plain integer in the range, hence the atomic_ref for the increment.
    std::atomic_ref<uint64_t>(range.useCount).fetch_add(1, std::memory_order_acq_rel);
    AtomicPair::Exchange(&range);
}

uint64_t AtomicFrameAllocator::ReplaceBlock(uint64_t word) {
    range.end.fetch_and(~uint64_t{7}, std::memory_order_acq_rel);
    return range.end.exchange(word, std::memory_order_acq_rel);
}

bool FrameAllocators_Init(uint32_t frameMiB) {
    return FrameRegion_Init(uint64_t{frameMiB} << 20);
}

void* AtomicFrame_Alloc(uint64_t size) {
    AtomicFrameAllocator* frame = FrameRegion_Current();
    return frame != nullptr ? BumpRange_AllocLow(&frame->range, size, 16, frame->name) : nullptr;
}

// A second call while a region exists succeeds and keeps the first region, whatever size it asks
// for.
bool FrameRegion_Init(uint64_t frameBytes) {
    if (g_frameRegion.block != nullptr) return true;
    uint64_t half = Mem_AlignDown(frameBytes / 2, 128);
    // The extra 512 bytes hold the two 256-byte allocator objects. For 320 MiB, each half is
    // 167772160 bytes and the objects start 335544320 bytes into the aligned block, filling its
    // last 512 bytes.
    uint64_t total = frameBytes + 512;
    // Under 256 bytes a half rounds down to nothing, and the heap call takes a 32-bit size, so
    // 4096 MiB is refused here instead of being cut short by the cast.
    if (half == 0 || total > UINT32_MAX) return false;
    void* block = Mem_Alloc(static_cast<uint32_t>(total), 128);
    if (block == nullptr) {
        tb::DebugPrintf("FrameRegion_Init: %llu bytes of frame memory cannot be had\n",
                        static_cast<unsigned long long>(total));
        return false;
    }
    uint64_t first = Mem_AlignUp(reinterpret_cast<uint64_t>(block), 128);
    uint64_t second = Mem_AlignUp(first + half, 128);
    uint64_t objects = Mem_AlignUp(second + half, 128);
    g_frameRegion.block = block;
    g_frameRegion.allocators[0] = new (reinterpret_cast<void*>(objects)) dmaVectorContext(first, half);
    g_frameRegion.allocators[1] =
        new (reinterpret_cast<void*>(objects + sizeof(dmaVectorContext))) dmaVectorContext(second, half);
    g_frameRegion.allocators[0]->name = "frame allocator 0";
    g_frameRegion.allocators[1]->name = "frame allocator 1";
    g_frameRegion.index.store(0, std::memory_order_release);
    g_frameRegion.largestUse = 0;
    // Blocks taken from an earlier region are stale.
    g_frameNumber.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

// No thread may still use frame memory here. The destructors run before the free because the
// objects live in the block being freed.
void FrameRegion_Release() {
    if (g_frameRegion.block == nullptr) return;
    // Both halves hold dmaVectorContext objects made in place above.
    static_cast<dmaVectorContext*>(g_frameRegion.allocators[0])->~dmaVectorContext();
    static_cast<dmaVectorContext*>(g_frameRegion.allocators[1])->~dmaVectorContext();
    void* block = g_frameRegion.block;
    g_frameRegion.allocators[0] = nullptr;
    g_frameRegion.allocators[1] = nullptr;
    g_frameRegion.block = nullptr;
    g_frameNumber.fetch_add(1, std::memory_order_acq_rel);
    Mem_Free(block);
}

AtomicFrameAllocator* FrameRegion_Current() {
    // The acquire pairs with the release stores in Init and Swap, so a thread that sees a new
    // index also sees what was written before it.
    return g_frameRegion.allocators[g_frameRegion.index.load(std::memory_order_acquire)];
}

AtomicFrameAllocator* FrameRegion_Get(int index) {
    return index == 0 || index == 1 ? g_frameRegion.allocators[index] : nullptr;
}

uint32_t FrameRegion_CurrentIndex() {
    return g_frameRegion.index.load(std::memory_order_acquire);
}

void FrameRegion_Swap() {
    if (g_frameRegion.block == nullptr) return;
    uint32_t index = 1 - g_frameRegion.index.load(std::memory_order_relaxed);
    g_frameRegion.index.store(index, std::memory_order_release);
    BumpRange& range = g_frameRegion.allocators[index]->range;
    // Measures the half about to be reused, so a frame's use is counted when its half comes round
    // again. Whole frame blocks count even if barely filled; scratch blocks already given back do
    // not. With 10 MiB taken below and 2 MiB above, the result is 12 MiB.
    uint64_t used = (range.cursor.load() - range.base) + (range.limit - range.end.load());
    if (used > g_frameRegion.largestUse) g_frameRegion.largestUse = used;
    g_frameRegion.allocators[index]->Reset();
    // Raised after the reset: a thread that sees the new number in Sync then takes its block from
    // the emptied half, not from space the reset would hand out again.
    g_frameNumber.fetch_add(1, std::memory_order_acq_rel);
}

uint64_t FrameRegion_LargestUse() {
    return g_frameRegion.largestUse;
}

uint32_t FrameRegion_FrameNumber() {
    return g_frameNumber.load(std::memory_order_acquire);
}

FrameBlockAllocator& FrameBlockAllocator::Current() {
    return FrameBlockSlot();
}

void FrameBlockAllocator::InitThread() {
    FrameBlockAllocator& self = FrameBlockSlot();
    self.base = 0;
    self.used = 0;
    self.frameNumber = kFrameBlockStale;
}

void FrameBlockAllocator::Sync() {
    if (FrameBlockSlot().frameNumber != FrameRegion_FrameNumber()) NewBlock();
}

// Whatever was left of the thread's previous block is abandoned until its half is reset.
bool FrameBlockAllocator::NewBlock() {
    FrameBlockAllocator& self = FrameBlockSlot();
    AtomicFrameAllocator* allocator = FrameRegion_Current();
    if (allocator == nullptr) {
        TB_ASSERT(false, "FrameBlockAllocator: there is no frame region");
        return false;
    }
    BumpRange& range = allocator->range;
    uint64_t cursor = range.cursor.load(std::memory_order_relaxed);
    for (;;) {
        // A cursor at 0x10010 gives a block at 0x10040 and moves on to 0x60040. A failed exchange
        // reloads `cursor`, so the alignment and the end check are redone.
        uint64_t block = Mem_AlignUp(cursor, 64);
        uint64_t end = range.end.load(std::memory_order_acquire);
        if (block + kFrameBlockSize > end) {
            ReportOverflow("FrameBlockAllocator", kFrameBlockSize, end > cursor ? end - cursor : 0);
            // Base 0 makes later pieces try for a block again. The full `used` gives a
            // FrameBlockCursor a position above its limit of 0, so even a 0-byte request goes to
            // Refill.
            self.base = 0;
            self.used = kFrameBlockSize;
            return false;
        }
        if (range.cursor.compare_exchange_weak(cursor, block + kFrameBlockSize, std::memory_order_acq_rel)) {
            self.base = block;
            self.used = 0;
            self.frameNumber = FrameRegion_FrameNumber();
            return true;
        }
    }
}

// Reached when the fast path finds no block, no room or an alignment of 0, which counts as 1 here.
// NewBlock writes the calling thread's record, so this object has to be that record.
void* FrameBlockAllocator::PieceSlow(uint32_t size, uint32_t alignment) {
    FrameBlockAllocator& self = *this;
    if (alignment == 0) alignment = 1;
    // The address is aligned, not the offset, since the base is only known to be 64-aligned.
    uint64_t c = Mem_AlignUp(self.base + self.used, alignment) - self.base;
    if (self.base != 0 && c + size <= kFrameBlockSize) {
        self.used = c + size;
        return reinterpret_cast<void*>(self.base + c);
    }
    // Padding in a fresh block is less than the alignment, so a request passing this test is sure
    // to fit after NewBlock. The bound is cautious: 0x4FFF8 bytes at alignment 16 go to the
    // region. The thread's block stays in use for later pieces.
    if (uint64_t(size) + alignment > kFrameBlockSize) {
        // Larger than a block: straight from the frame region.
        AtomicFrameAllocator* allocator = FrameRegion_Current();
        if (allocator == nullptr) return nullptr;
        return BumpRange_AllocLow(&allocator->range, size, alignment, "FrameBlockAllocator");
    }
    if (!NewBlock()) return nullptr;
    c = Mem_AlignUp(self.base, alignment) - self.base;
    self.used = c + size;
    return reinterpret_cast<void*>(self.base + c);
}

void* FrameBlockAllocator::Alloc144() {
    FrameBlockAllocator& self = FrameBlockSlot();
    // Aligning the offset is enough because blocks start on 64 bytes. Consecutive pieces lie 192
    // bytes apart: after the first, `used` is 144 and rounds up to 192.
    uint64_t a = Mem_AlignUp(self.used, 64);
    if (self.base == 0 || a + 144 >= kFrameBlockSize) {
        if (!NewBlock()) return nullptr;
        self.used = 144;
        return reinterpret_cast<void*>(self.base);
    }
    self.used = a + 144;
    return reinterpret_cast<void*>(self.base + a);
}

FrameBlockCursor::Refilled FrameBlockCursor::Load() {
    const FrameBlockAllocator& self = FrameBlockSlot();
    return Refilled{self.base + self.used, self.base != 0 ? self.base + kFrameBlockSize : 0, nullptr};
}

void FrameBlockCursor::Store(uint64_t cursor, uint64_t limit) {
    FrameBlockAllocator& self = FrameBlockSlot();
    // Without a block there is no base to measure from, so the record is left alone.
    if (limit != 0) self.used = cursor - self.base;
}

FrameBlockCursor::Refilled FrameBlockCursor::Refill(uint64_t cursor, uint64_t limit, uint32_t size,
                                                    uint32_t alignment) {
    FrameBlockAllocator& self = FrameBlockSlot();
    // PieceSlow works from the record, so the cursor's position is written back first; otherwise
    // pieces already handed out would be given out again.
    if (limit != 0) self.used = cursor - self.base;
    void* piece = self.PieceSlow(size, alignment);
    return Refilled{self.base + self.used, self.base != 0 ? self.base + kFrameBlockSize : 0, piece};
}

void FrameScratchAllocator::Begin() {
    frame_ = FrameRegion_Current();
    if (frame_ == nullptr) return;
    // fetch_and returns the value from before the masking, so the mask is applied again to what is
    // kept.
    start_ = frame_->range.end.fetch_and(~uint64_t{7}, std::memory_order_acq_rel) & ~uint64_t{7};
}

void* FrameScratchAllocator::Allocate(uint32_t size, uint32_t, const char*) {
    // Counts refused requests too, and Begin does not clear it.
    requested_ += size;
    if (frame_ == nullptr) return nullptr;
    // Blocks come off the top, 8-aligned. Running out is the writer's to handle (it stops its
    // text), not a fault of the frame memory: logged, null, no assertion.
    BumpRange& range = frame_->range;
    // Widened before rounding, so a size near the 32-bit maximum does not wrap to 0; 13 bytes
    // become 16.
    const uint64_t rounded = (uint64_t{size} + 7) & ~uint64_t{7};
    uint64_t top = range.end.load(std::memory_order_relaxed);
    for (;;) {
        const uint64_t bottom = range.cursor.load(std::memory_order_acquire);
        if (rounded > top || ((top - rounded) & ~uint64_t{7}) < bottom) {
            tb::DebugPrintf("FrameScratchAllocator: %u bytes asked, the frame memory is used up\n", size);
            return nullptr;
        }
        const uint64_t next = (top - rounded) & ~uint64_t{7};
        if (range.end.compare_exchange_weak(top, next, std::memory_order_acq_rel))
            return reinterpret_cast<void*>(next);
    }
}

// Puts the recorded top back whatever has happened since, so blocks others took from the top after
// Begin go with it. Nested scratch allocators must end in reverse order, and End must come before
// the half is reset, or the old top would replace the full limit.
void FrameScratchAllocator::End() {
    if (frame_ != nullptr) (void)frame_->ReplaceBlock(start_);
    frame_ = nullptr;
}
