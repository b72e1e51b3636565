/*
 * Hands out slot numbers for two lists of culled objects, with volumes of 12 floats in one and 4
 * in the other, and keeps a volume, a parameter record and a visibility mask per slot. A new or
 * moved slot gets the no-result mask and a dirty bit. renApplyCullingResults writes the culling
 * pass's words into the masks while a busy flag holds readers back, resets the dirty slots again
 * because those words describe older contents, then starts the job groups queued until then. Freed
 * slots are reused before the mark grows; compaction sorts them and lowers the mark. Slot calls
 * lock only in concurrent mode.
 */
#include "render/ren/culling/ren_gpu_slots.h"

#include "core/system/debug_output.h"
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "core/threads/spin_lock.h"
#include "core/threads/thread.h"
#include "render/ren/culling/ren_culling.h"
#include "render/ren/views/ren_passes.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rengpuslots {

// One list's arrays and allocation state. Slots below the mark are either allocated or waiting in
// the free list; slots from the mark up are unused and need no free-list entry.
struct List {
    float* volumes;
    uint32_t* masks;
    uint8_t* parameters;
    uint16_t* freeList;
    // Entries from readPosition up to count are waiting to be reused; those before it were already
    // taken and are only dropped by Rewind.
    uint32_t readPosition;
    uint32_t count;
    uint32_t mark;
    bool needsCompaction;
    bool dirtyFlag;
    uint32_t dirtyTop; // one past the highest word with a bit set since the last clear
    uint64_t dirty[kRenGpuDirtyWords];
    // One bit per slot handed out and not freed: a second free must not queue a slot twice.
    uint64_t allocated[kRenGpuDirtyWords];
    uint32_t allocatedCount;
};

// The three locks cover separate state: slot numbers and free lists, dirty bits, and the pending
// job groups. An allocation takes the dirty lock while holding the allocation lock, so code
// holding the dirty lock must not go on to allocate or free.
struct Table {
    List lists[2];
    sysSpinLock allocationLock;
    sysSpinLock dirtyLock;
    sysSpinLock jobLock;
    tb::Scheduler::JobGroup* pending[kRenGpuPendingJobs];
    int32_t pendingCount;
    bool jobsImmediate;
    std::atomic<bool> concurrent;
    std::atomic<uint32_t> refusedFrees;
    std::atomic<uint32_t> frameCount;
};

// Static storage: the pages stay untouched until slots reach them, and no operation can meet
// an array that is not there yet.
alignas(16) float g_primaryVolumes[kRenGpuSlotCount * 12];
alignas(16) float g_secondaryVolumes[kRenGpuSlotCount * 4];
alignas(16) uint32_t g_masks[2][kRenGpuSlotCount];
alignas(16) uint8_t g_parameters[2][kRenGpuSlotCount * 16];
alignas(16) uint16_t g_freeLists[2][kRenGpuSlotCount];

// Constant initialization sets the array pointers before any constructor runs. The members left
// out start at zero, which means empty lists, no pending jobs and single-threaded mode.
constinit Table g_table = {
    .lists = {{.volumes = g_primaryVolumes,
               .masks = g_masks[0],
               .parameters = g_parameters[0],
               .freeList = g_freeLists[0]},
              {.volumes = g_secondaryVolumes,
               .masks = g_masks[1],
               .parameters = g_parameters[1],
               .freeList = g_freeLists[1]}},
};
// Nonzero while the masks are being rewritten. Readers check it before and after loading a mask,
// see WaitedMask.
constinit std::atomic<uint32_t> g_resultsBusy{0};

List& ListOf(eRenGpuList list) {
    return g_table.lists[static_cast<int>(list)];
}

bool Concurrent() {
    return g_table.concurrent.load(std::memory_order_acquire);
}

// Slot 130 sets bit 2 of word 2 and raises dirtyTop to at least 3, which lets the clear skip the
// words above.
void MarkDirtyUnlocked(List& list, uint32_t slot) {
    const uint32_t word = slot >> 6;
    list.dirty[word] |= uint64_t{1} << (slot & 63);
    list.dirtyFlag = true;
    if (word >= list.dirtyTop) list.dirtyTop = word + 1;
}

void MarkDirty(List& list, uint32_t slot) {
    if (Concurrent()) {
        SpinLock_Acquire(&g_table.dirtyLock, LockRank::kGpuSlotDirty);
        MarkDirtyUnlocked(list, slot);
        SpinLock_Release(&g_table.dirtyLock);
    } else {
        MarkDirtyUnlocked(list, slot);
    }
}

bool IsAllocated(const List& list, uint32_t slot) {
    return (list.allocated[slot >> 6] >> (slot & 63) & 1u) != 0;
}

// Takes the oldest waiting slot, or the one at the mark when none waits; a full list returns the
// no-slot value, which is itself never handed out. The mask is reset so that the new owner does
// not inherit the last owner's visibility, and the dirty bit repeats that reset after the next
// results arrive. In concurrent mode the caller must keep other allocations and frees of this list
// out.
uint16_t Alloc(List& list) {
    uint32_t slot;
    if (list.readPosition == list.count) {
        slot = list.mark;
        if (slot >= kRenGpuSlotNone) return kRenGpuSlotNone;
        list.mark = slot + 1;
    } else {
        slot = list.freeList[list.readPosition++];
        list.needsCompaction = true;
    }
    list.allocated[slot >> 6] |= uint64_t{1} << (slot & 63);
    ++list.allocatedCount;
    list.masks[slot] = kRenGpuMaskNoResult;
    MarkDirty(list, slot);
    return static_cast<uint16_t>(slot);
}

/// The waiting entries moved to the front; the read position back at 0.
void Rewind(List& list) {
    if (list.readPosition == 0) return;
    std::memmove(list.freeList, list.freeList + list.readPosition,
                 (list.count - list.readPosition) * sizeof(uint16_t));
    list.count -= list.readPosition;
    list.readPosition = 0;
}

// Freeing the no-slot value does nothing, so owners without a slot need no check. A slot that is
// out of range or not allocated is counted and refused, since queueing it twice would later give
// one slot to two owners. The mask is left as it is; Alloc resets it on reuse.
void FreeUnlocked(List& list, uint16_t slot, const char* which) {
    if (slot == kRenGpuSlotNone) return;
    if (slot > kRenGpuSlotNone || !IsAllocated(list, slot)) {
        g_table.refusedFrees.fetch_add(1, std::memory_order_relaxed);
        tb::DebugPrintf("renGpuSlotTable: %s slot %u freed but not allocated; ignored\n", which, slot);
        return;
    }
    // Cleared before the slot is queued, so the bit and the free list agree: a slot is either
    // allocated or waiting, never both.
    list.allocated[slot >> 6] &= ~(uint64_t{1} << (slot & 63));
    --list.allocatedCount;
    // Each slot waits in the list at most once; taken entries before the read position are
    // dropped when the end is reached, so the count stays within the array.
    if (list.count == kRenGpuSlotCount) Rewind(list);
    list.freeList[list.count++] = slot;
    list.needsCompaction = true;
}

void Free(List& list, uint16_t slot, const char* which) {
    if (Concurrent()) {
        SpinLock_Acquire(&g_table.allocationLock, LockRank::kGpuSlotAlloc);
        FreeUnlocked(list, slot, which);
        SpinLock_Release(&g_table.allocationLock);
    } else {
        FreeUnlocked(list, slot, which);
    }
}

uint16_t AllocLocked(List& list) {
    if (!Concurrent()) return Alloc(list);
    SpinLock_Acquire(&g_table.allocationLock, LockRank::kGpuSlotAlloc);
    const uint16_t slot = Alloc(list);
    SpinLock_Release(&g_table.allocationLock);
    return slot;
}

// Sorting makes later allocations take the lowest free slot first and puts the free slots next to
// the mark at the end, where they can be given back. With mark 10 and slots 9, 4 and 8 waiting,
// the sorted list is 4, 8, 9; slots 9 and 8 are dropped, the mark falls to 8 and only 4 still
// waits.
void Compact(List& list) {
    if (!list.needsCompaction) return;
    list.needsCompaction = false;
    Rewind(list);
    std::sort(list.freeList, list.freeList + list.count);
    while (list.count != 0 && list.freeList[list.count - 1] + 1u == list.mark) {
        --list.mark;
        --list.count;
    }
}

// Dirty words above the mark hold slots that compaction gave back; they are cleared without
// touching masks, as the walk stops at the mark.
void ClearDirtyList(List& list) {
    if (!list.dirtyFlag) return;
    // The mark is rounded up to whole words. With mark 100 and dirtyTop 5, words 0 and 1 are
    // walked and words 2 to 4 are only zeroed.
    const uint32_t walked = std::min((list.mark + 63) / 64, list.dirtyTop);
    for (uint32_t w = 0; w < walked; ++w) {
        uint64_t bits = list.dirty[w];
        if (bits == 0) continue;
        list.dirty[w] = 0;
        uint32_t* masks = list.masks + w * 64;
        do {
            // The lowest set bit gives the slot within the word, and the next line removes that
            // bit, so the loop runs once per dirty slot.
            masks[__builtin_ctzll(bits)] = kRenGpuMaskNoResult;
            bits &= bits - 1;
        } while (bits != 0);
    }
    if (list.dirtyTop > walked)
        std::memset(list.dirty + walked, 0, (list.dirtyTop - walked) * sizeof(uint64_t));
    list.dirtyTop = 0;
    list.dirtyFlag = false;
}

// Two values differ only if they are more than 1e-5 apart and also have unequal signs or more than
// 336 representable steps between them. The first test absorbs noise near zero, the second scales
// with magnitude: 100 and 100.001 are about 131 steps apart and count as equal, 100 and 100.01 are
// about 1311 apart and differ. A NaN difference fails the first test and counts as equal.
bool ComponentDiffers(float a, float b) {
    if (!(std::fabs(a - b) > 1e-5f)) return false;
    int32_t ia, ib;
    std::memcpy(&ia, &a, sizeof ia);
    std::memcpy(&ib, &b, sizeof ib);
    // Bit patterns only measure distance between values of the same sign, so unequal signs are
    // settled before the subtraction.
    if ((ia < 0) != (ib < 0)) return true;
    const int64_t apart = static_cast<int64_t>(ia) - static_cast<int64_t>(ib);
    return apart > 336 || apart < -336;
}

// ComponentDiffers on four lanes at once: all ones where the lane differs. With equal signs
// the bit patterns' difference fits 32 bits; with unequal ones the sign decides alone.
__m128i LanesDiffer(const float* a, const float* b) {
    const __m128 x = _mm_loadu_ps(a), y = _mm_loadu_ps(b);
    // Clearing the sign bit gives the absolute difference, as fabs does in the scalar version;
    // both versions must keep the same two limits.
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_sub_ps(x, y));
    const __m128i far = _mm_castps_si128(_mm_cmpgt_ps(magnitude, _mm_set1_ps(1e-5f)));
    const __m128i ix = _mm_castps_si128(x), iy = _mm_castps_si128(y);
    // The shift spreads the sign bit of the XOR over the lane, giving all ones where the signs are
    // unequal. The subtraction below may wrap in such a lane, but the final OR already has it set.
    const __m128i signs = _mm_srai_epi32(_mm_xor_si128(ix, iy), 31);
    const __m128i apart = _mm_sub_epi32(ix, iy);
    const __m128i ulps = _mm_or_si128(_mm_cmpgt_epi32(apart, _mm_set1_epi32(336)),
                                      _mm_cmplt_epi32(apart, _mm_set1_epi32(-336)));
    return _mm_and_si128(far, _mm_or_si128(signs, ulps));
}

// Spins until no rewrite is running, then reads the mask. A caller without a slot reads the
// no-slot entry, which Init and Reset set to the no-result mask.
uint32_t WaitedMask(const List& list, uint16_t slot) {
    if (slot > kRenGpuSlotNone) slot = kRenGpuSlotNone;
    while (g_resultsBusy.load(std::memory_order_acquire) != 0) CpuPause();
    const uint32_t mask = std::atomic_ref<uint32_t>(list.masks[slot]).load(std::memory_order_relaxed);
    // A rewrite that began after the wait may have changed the word under the reader, so the
    // second check discards it and reports no result instead.
    return g_resultsBusy.load(std::memory_order_acquire) != 0 ? kRenGpuMaskNoResult : mask;
}

} // namespace rengpuslots

bool Vec3_Differs(const float* a, const float* b) {
    return rengpuslots::ComponentDiffers(a[0], b[0]) || rengpuslots::ComponentDiffers(a[1], b[1]) ||
           rengpuslots::ComponentDiffers(a[2], b[2]);
}

bool Vec4_Differs(const float* a, const float* b) {
    return _mm_movemask_epi8(rengpuslots::LanesDiffer(a, b)) != 0;
}

bool Mat43_Differs(const float* a, const float* b) {
    // Rows that kept their bits skip the tolerance test: a moved box keeps its axes.
    __m128i lanes = _mm_setzero_si128();
    for (int row = 0; row < 12; row += 4) {
        // Compares the row's bits. 0xFFFF means all 16 bytes match, and such a row could not pass
        // the tolerance test anyway, so skipping it does not change the answer.
        const __m128i same = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + row)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + row)));
        if (_mm_movemask_epi8(same) != 0xFFFF)
            lanes = _mm_or_si128(lanes, rengpuslots::LanesDiffer(a + row, b + row));
    }
    return _mm_movemask_epi8(lanes) != 0;
}

// Must run while no other thread uses the table, since it overwrites the locks as well as the
// lists. Volumes and parameters keep their old contents; that does no harm to a new owner's mask,
// because Alloc resets it and marks the slot dirty whatever the volume holds.
void renGpuSlotTable::Reset() {
    for (rengpuslots::List& list : rengpuslots::g_table.lists) {
        list.readPosition = list.count = list.mark = 0;
        list.needsCompaction = list.dirtyFlag = false;
        list.dirtyTop = 0;
        std::memset(list.dirty, 0, sizeof list.dirty);
        std::memset(list.allocated, 0, sizeof list.allocated);
        list.allocatedCount = 0;
        std::fill_n(list.masks, kRenGpuSlotCount, kRenGpuMaskNoResult);
    }
    rengpuslots::g_table.allocationLock = rengpuslots::g_table.dirtyLock = rengpuslots::g_table.jobLock = 0;
    std::fill_n(rengpuslots::g_table.pending, kRenGpuPendingJobs, nullptr);
    rengpuslots::g_table.pendingCount = 0;
    rengpuslots::g_table.jobsImmediate = false;
    rengpuslots::g_table.concurrent = false;
    rengpuslots::g_table.refusedFrees = 0;
    rengpuslots::g_table.frameCount = 0;
    rengpuslots::g_resultsBusy = 0;
}

void renGpuSlotTable::Init() {
    for (rengpuslots::List& list : rengpuslots::g_table.lists)
        list.masks[kRenGpuSlotNone] = kRenGpuMaskNoResult;
}

uint16_t renGpuSlotTable::AllocPrimarySlot() {
    return rengpuslots::AllocLocked(rengpuslots::g_table.lists[0]);
}
uint16_t renGpuSlotTable::AllocSecondarySlot() {
    return rengpuslots::AllocLocked(rengpuslots::g_table.lists[1]);
}
// Skips the allocation lock even in concurrent mode, so the caller must keep other allocations and
// frees out; the dirty bit is still locked.
uint16_t renGpuSlotTable::AllocPrimarySlotUnlocked() {
    return rengpuslots::Alloc(rengpuslots::g_table.lists[0]);
}
uint16_t renGpuSlotTable::AllocSecondarySlotUnlocked() {
    return rengpuslots::Alloc(rengpuslots::g_table.lists[1]);
}
void renGpuSlotTable::FreePrimarySlot(uint16_t slot) {
    rengpuslots::Free(rengpuslots::g_table.lists[0], slot, "primary");
}
void renGpuSlotTable::FreeSecondarySlot(uint16_t slot) {
    rengpuslots::Free(rengpuslots::g_table.lists[1], slot, "secondary");
}

// The comparison has to come before the copy, which overwrites the old volume. A real change drops
// the current mask at once and marks the slot, so results computed for the old position are
// dropped too. Without a slot, the data goes to the no-slot entry, which is never marked dirty.
// The copy also runs for changes within the tolerance, so each call compares with the values of
// the call before it.
void renGpuSlotTable::SetTransform(uint16_t slot, const float* volume12, const void* parameters16) {
    rengpuslots::List& list = rengpuslots::g_table.lists[0];
    if (slot > kRenGpuSlotNone) slot = kRenGpuSlotNone;
    float* stored = list.volumes + size_t{slot} * 12;
    if (slot != kRenGpuSlotNone && Mat43_Differs(stored, volume12)) {
        list.masks[slot] = kRenGpuMaskNoResult;
        rengpuslots::MarkDirty(list, slot);
    }
    std::memcpy(stored, volume12, 48);
    std::memcpy(list.parameters + size_t{slot} * 16, parameters16, 16);
}

void renGpuSlotTable::SetSecondaryBounds(uint16_t slot, const float* bounds4, const void* parameters16) {
    rengpuslots::List& list = rengpuslots::g_table.lists[1];
    if (slot > kRenGpuSlotNone) slot = kRenGpuSlotNone;
    float* stored = list.volumes + size_t{slot} * 4;
    if (slot != kRenGpuSlotNone && Vec4_Differs(stored, bounds4)) {
        list.masks[slot] = kRenGpuMaskNoResult;
        rengpuslots::MarkDirty(list, slot);
    }
    std::memcpy(stored, bounds4, 16);
    std::memcpy(list.parameters + size_t{slot} * 16, parameters16, 16);
}

// Leaves the current mask in place until the next ClearDirty, whereas SetTransform also resets it
// immediately.
void renGpuSlotTable::MarkPrimaryDirty(uint16_t slot) {
    if (slot < kRenGpuSlotNone) rengpuslots::MarkDirty(rengpuslots::g_table.lists[0], slot);
}
void renGpuSlotTable::MarkSecondaryDirty(uint16_t slot) {
    if (slot < kRenGpuSlotNone) rengpuslots::MarkDirty(rengpuslots::g_table.lists[1], slot);
}

void renGpuSlotTable::ClearDirty() {
    SpinLock_Acquire(&rengpuslots::g_table.dirtyLock, LockRank::kGpuSlotDirty);
    rengpuslots::ClearDirtyList(rengpuslots::g_table.lists[0]);
    rengpuslots::ClearDirtyList(rengpuslots::g_table.lists[1]);
    SpinLock_Release(&rengpuslots::g_table.dirtyLock);
}

uint32_t renGpuSlotTable::GetVisibilityMask(uint16_t slot) {
    return rengpuslots::WaitedMask(rengpuslots::g_table.lists[0], slot);
}
uint32_t renGpuSlotTable::GetSecondaryVisibilityMask(uint16_t slot) {
    return rengpuslots::WaitedMask(rengpuslots::g_table.lists[1], slot);
}

bool renGpuSlotTable::AreResultsBusy() {
    return rengpuslots::g_resultsBusy.load(std::memory_order_acquire) != 0;
}

// With mayRunJobs the waiting thread runs scheduler jobs and sleeps 10 microseconds when it found
// none; otherwise it only spins. Pass false where running an unrelated job on this stack could
// block, for example while holding a lock that a job may take. The return value is 0 on every
// path.
int32_t renGpuSlotTable::WaitForResults(bool mayRunJobs) {
    if (!AreResultsBusy()) return 0;
    if (!mayRunJobs) {
        while (AreResultsBusy()) CpuPause();
        return 0;
    }
    uint32_t cursor = Scheduler_GetThreadSlot();
    while (AreResultsBusy()) {
        const bool ran = Scheduler_RunOneJob(&cursor, 1);
        if (!ran && AreResultsBusy()) Thread_SleepMicroseconds(10);
    }
    return 0;
}

// Holds the group back until FlushJobs, or kicks it at once if the queue has already been flushed
// or is full. Only the pointer is kept, so the group must stay alive until it is kicked.
void renGpuSlotTable::QueueJob(tb::Scheduler::JobGroup* group) {
    if (group == nullptr) return;
    bool kick = true;
    SpinLock_Acquire(&rengpuslots::g_table.jobLock, LockRank::kGpuSlotJobs);
    if (!rengpuslots::g_table.jobsImmediate && rengpuslots::g_table.pendingCount < kRenGpuPendingJobs) {
        rengpuslots::g_table.pending[rengpuslots::g_table.pendingCount++] = group;
        kick = false;
    }
    SpinLock_Release(&rengpuslots::g_table.jobLock);
    // Kicked outside the lock: the scheduler takes locks of its own.
    if (kick) group->Kick();
}

void renGpuSlotTable::BeginQueueing() {
    SpinLock_Acquire(&rengpuslots::g_table.jobLock, LockRank::kGpuSlotJobs);
    rengpuslots::g_table.jobsImmediate = false;
    SpinLock_Release(&rengpuslots::g_table.jobLock);
}

// Copies the queue and switches to immediate mode under one lock, so a group queued at the same
// time is either in the copy or kicked by its own QueueJob call. The kicks follow after the
// release.
void renGpuSlotTable::FlushJobs() {
    tb::Scheduler::JobGroup* kick[kRenGpuPendingJobs];
    SpinLock_Acquire(&rengpuslots::g_table.jobLock, LockRank::kGpuSlotJobs);
    const int32_t count = rengpuslots::g_table.pendingCount;
    std::copy_n(rengpuslots::g_table.pending, count, kick);
    std::fill_n(rengpuslots::g_table.pending, kRenGpuPendingJobs, nullptr);
    rengpuslots::g_table.pendingCount = 0;
    rengpuslots::g_table.jobsImmediate = true;
    SpinLock_Release(&rengpuslots::g_table.jobLock);
    for (int32_t i = 0; i < count; ++i) kick[i]->Kick();
}

int32_t renGpuSlotTable::PendingJobCount() {
    SpinLock_Acquire(&rengpuslots::g_table.jobLock, LockRank::kGpuSlotJobs);
    const int32_t count = rengpuslots::g_table.pendingCount;
    SpinLock_Release(&rengpuslots::g_table.jobLock);
    return count;
}

void renGpuSlotTable::CompactFreeLists() {
    SpinLock_Acquire(&rengpuslots::g_table.allocationLock, LockRank::kGpuSlotAlloc);
    rengpuslots::Compact(rengpuslots::g_table.lists[0]);
    rengpuslots::Compact(rengpuslots::g_table.lists[1]);
    SpinLock_Release(&rengpuslots::g_table.allocationLock);
}

// Drops only the entries already taken. Allocated slots, waiting slots and the mark stay as they
// are, and nothing is sorted.
void renGpuSlotTable::ResetFreeLists() {
    SpinLock_Acquire(&rengpuslots::g_table.allocationLock, LockRank::kGpuSlotAlloc);
    rengpuslots::Rewind(rengpuslots::g_table.lists[0]);
    rengpuslots::Rewind(rengpuslots::g_table.lists[1]);
    SpinLock_Release(&rengpuslots::g_table.allocationLock);
}

// Switch only while no other thread is inside a slot call: one that has already read false carries
// on without a lock.
void renGpuSlotTable::SetConcurrent(bool concurrent) {
    rengpuslots::g_table.concurrent.store(concurrent, std::memory_order_release);
}
bool renGpuSlotTable::Concurrent() {
    return rengpuslots::Concurrent();
}

float* renGpuSlotTable::Volumes(eRenGpuList list) {
    return rengpuslots::ListOf(list).volumes;
}
uint32_t* renGpuSlotTable::Masks(eRenGpuList list) {
    return rengpuslots::ListOf(list).masks;
}
uint8_t* renGpuSlotTable::Parameters(eRenGpuList list) {
    return rengpuslots::ListOf(list).parameters;
}
uint32_t renGpuSlotTable::HighWaterMark(eRenGpuList list) {
    return std::min<uint32_t>(rengpuslots::ListOf(list).mark, kRenGpuSlotNone);
}
// Copies the waiting slots in the order they would be reused, stopping at capacity, and returns
// how many were written. It takes no lock.
uint32_t renGpuSlotTable::FreeSlots(eRenGpuList which, uint16_t* out, uint32_t capacity) {
    const rengpuslots::List& list = rengpuslots::ListOf(which);
    uint32_t n = 0;
    for (uint32_t i = list.readPosition; i < list.count && n < capacity; ++i) out[n++] = list.freeList[i];
    return n;
}
uint32_t renGpuSlotTable::RefusedFrees() {
    return rengpuslots::g_table.refusedFrees.load(std::memory_order_relaxed);
}
uint32_t renGpuSlotTable::AllocatedCount(eRenGpuList list) {
    return rengpuslots::ListOf(list).allocatedCount;
}

std::atomic<uint32_t>& renCullResultsBusy() {
    return rengpuslots::g_resultsBusy;
}

// The order matters. The busy flag covers the mask writes, and ClearDirty must follow them or the
// older words would overwrite its resets. The flush comes last, so held-back jobs start with the
// finished masks, and it leaves the queue in immediate mode. Early frames, or a null pass, give
// every slot the no-result mask.
void renApplyCullingResults(uint32_t frameCount, const PassCullBoundingBoxes* cull) {
    rengpuslots::g_table.frameCount.store(frameCount, std::memory_order_relaxed);
    rengpuslots::g_resultsBusy.store(1, std::memory_order_seq_cst);
    uint32_t* primary = rengpuslots::g_table.lists[0].masks;
    uint32_t* secondary = rengpuslots::g_table.lists[1].masks;
    if (frameCount > kRenCullAllOnesFrames && cull != nullptr) {
        cull->DistributeResults(frameCount, primary, secondary);
    } else {
        std::fill_n(primary, kRenGpuSlotCount - 1, kRenGpuMaskNoResult);
        std::fill_n(secondary, kRenGpuSlotCount - 1, kRenGpuMaskNoResult);
    }
    rengpuslots::g_resultsBusy.store(0, std::memory_order_release);
    renGpuSlotTable::ClearDirty();
    renGpuSlotTable::BeginQueueing();
    renGpuSlotTable::FlushJobs();
}

uint32_t renCullingFrameCount() {
    return rengpuslots::g_table.frameCount.load(std::memory_order_relaxed);
}

// Null when slot 68 holds no pass or one of another type; renApplyCullingResults accepts that
// null.
const PassCullBoundingBoxes* renCullingPass() {
    return dynamic_cast<const PassCullBoundingBoxes*>(renGetPassSlot(68)->pass);
}
