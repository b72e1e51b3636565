// The GPU slot table: the one registry of culling volumes that the bounding-box culling pass
// reads. Two lists of 65,535 slots (primary: oriented boxes as 4x3 rows; secondary: one
// 4-float record), each slot with a 32-bit visibility mask (bit n: visible in view n; all ones:
// no GPU result, decide on the CPU) and 16 bytes of parameters. Freed slots queue up and are
// reused in order; compaction sorts them and gives the top of the used range back.
//
//   const uint16_t slot = renGpuSlotTable::AllocPrimarySlot();   // 0xFFFE when full
//   renGpuSlotTable::SetTransform(slot, rows, parameters);        // dirty when it moved
//   if (renGpuSlotTable::GetVisibilityMask(slot) & 1u) ...        // main view
//   renGpuSlotTable::FreePrimarySlot(slot);                      // exactly once
//
// Locks (ranks in core/threads/lock_rank.h): allocation before dirty bits, taken only while
// `concurrent` is set (compaction always locks); the job lock is taken alone.
#pragma once

#include <atomic>
#include <cstdint>

namespace tb::Scheduler {
class JobGroup;
}
class PassCullBoundingBoxes;

constexpr uint16_t kRenGpuSlotNone = 0xFFFE;        // no slot (list full); addresses the spare record
constexpr uint16_t kRenGpuSlotUnallocated = 0xFFFF; // what owners store before they ask
constexpr uint32_t kRenGpuSlotCount = 65535;        // records 0..0xFFFE, the last one spare
constexpr uint32_t kRenGpuMaskNoResult = 0xFFFFFFFFu;
constexpr uint32_t kRenGpuDirtyWords = 1024;
constexpr int32_t kRenGpuPendingJobs = 4;
constexpr uint32_t kRenCullAllOnesFrames = 5; // frame counts up to this read no GPU results

/// Volume change tests: a component differs when |a - b| > 1e-5 and either the signs differ or
/// the bit patterns lie more than 336 apart. Any thread.
bool Vec3_Differs(const float* a, const float* b);
bool Vec4_Differs(const float* a, const float* b);
/// Four rows of three floats.
bool Mat43_Differs(const float* a, const float* b);

enum class eRenGpuList : uint8_t { kPrimary, kSecondary };

class renGpuSlotTable {
public:
    /// The static state: no slots, no pending jobs, not immediate, not concurrent; the arrays
    /// stay and every mask reads all ones again. Tests and start-up.
    static void Reset();
    /// Marks the spare records' masks all ones. Once, when the pass list is built.
    static void Init();

    /// A slot (mask all ones, dirty) or kRenGpuSlotNone when the list is full. Locked only
    /// while concurrent; the Unlocked forms leave locking to callers that hold AllocationLock.
    static uint16_t AllocPrimarySlot();
    static uint16_t AllocSecondarySlot();
    static uint16_t AllocPrimarySlotUnlocked();
    static uint16_t AllocSecondarySlotUnlocked();
    /// Queues the slot for reuse. kRenGpuSlotNone, out-of-range slots and slots not allocated
    /// (a second free) are ignored; the last two are logged. Volume, mask and dirty bit stay.
    static void FreePrimarySlot(uint16_t slot);
    static void FreeSecondarySlot(uint16_t slot);

    /// Stores 12 floats (rows x, y, z, position) and 16 bytes of parameters; when the slot is a
    /// real one and the volume changed, the mask becomes all ones and the slot dirty. Slot
    /// kRenGpuSlotNone (and anything above it) writes the spare record and marks nothing.
    static void SetTransform(uint16_t slot, const float* volume12, const void* parameters16);
    static void SetSecondaryBounds(uint16_t slot, const float* bounds4, const void* parameters16);
    static void MarkPrimaryDirty(uint16_t slot);
    static void MarkSecondaryDirty(uint16_t slot);
    /// Every dirty slot's mask becomes all ones (walking ceil(mark / 64) words); bits cleared.
    static void ClearDirty();

    /// The slot's mask once the culling results are not being rewritten; all ones when they
    /// are again by the time it looks. Any thread.
    static uint32_t GetVisibilityMask(uint16_t slot);
    static uint32_t GetSecondaryVisibilityMask(uint16_t slot);
    static bool AreResultsBusy();
    /// Returns once the results are not busy: spinning, or (mayRunJobs) running priority-1 jobs
    /// and sleeping 10 microseconds when none ran. Returns 0.
    static int32_t WaitForResults(bool mayRunJobs);

    /// Kicks the group now when immediate, else holds it until FlushJobs; a fifth pending group
    /// is kicked at once rather than dropped.
    static void QueueJob(tb::Scheduler::JobGroup* group);
    static void BeginQueueing();
    /// Kicks the held groups in queue order; later groups kick at once.
    static void FlushJobs();
    static int32_t PendingJobCount();

    /// Sorts both free lists and lowers each mark past freed top slots (allocation lock always).
    /// Only where no job uses the table.
    static void CompactFreeLists();
    /// Both free lists start again at their first entry, every waiting slot kept in its order
    /// (allocation lock always). Marks stay, so it is safe while jobs use the table.
    static void ResetFreeLists();

    static void SetConcurrent(bool concurrent);
    static bool Concurrent();

    // List accessors.
    static float* Volumes(eRenGpuList list);
    static uint32_t* Masks(eRenGpuList list);
    static uint8_t* Parameters(eRenGpuList list);
    /// min(mark, 0xFFFE).
    static uint32_t HighWaterMark(eRenGpuList list);
    /// Free-list entries waiting from the read position, in order (tests and checks).
    static uint32_t FreeSlots(eRenGpuList list, uint16_t* out, uint32_t capacity);
    /// Frees ignored as double or out of range since Reset.
    static uint32_t RefusedFrees();
    /// Slots handed out and not freed, over both lists (leak checks).
    static uint32_t AllocatedCount(eRenGpuList list);
};

/// The results-busy word: non-zero while the culling results are copied into the masks.
std::atomic<uint32_t>& renCullResultsBusy();

/// The frame start of the culling results: with the busy word set, both mask arrays take the
/// culling pass's results once the frame count is past 5 (all ones before, or without a pass);
/// then dirty slots reset to all ones and the held job groups start. Remembers the count.
void renApplyCullingResults(uint32_t frameCount, const PassCullBoundingBoxes* cull);
/// The count last given to renApplyCullingResults.
uint32_t renCullingFrameCount();
/// The pass table's culling pass, or null while there is no pass table.
const PassCullBoundingBoxes* renCullingPass();
