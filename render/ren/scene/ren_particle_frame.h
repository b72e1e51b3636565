// The particle frame: once a frame the renderer kicks a chain of four job stages over the frame
// slot's FrameData (update and emit per system, one allocation pass, simulate and record per
// system with blocks, one finishing pass), and the frame update waits for all four before any
// particle data is written from the main thread. The simulation ages blocks and retires those
// the read-back reports empty for five frames running, and writes the 44-byte dispatch records,
// the sort lists and one draw per dispatch group and view with its 64-bit sort key.
//
//   particle::KickFrameJobs(server);   // the renderer, once a frame
//   particle::WaitFrameJobs();         // first in the next frame update (and before upload)
#pragma once

#include "core/math/mat44.h"
#include "core/threads/job.h"
#include "render/fx/particles/particle_pools.h"

#include <atomic>
#include <cstdint>

struct DxGfxContext;
struct renView;

namespace particle {

class Server;
class System;
struct FrameData;

constexpr uint32_t kMaxFrameSystems = 3000;
constexpr int32_t kViewLists = 9;
constexpr uint32_t kViewsPerList = 128;
constexpr int32_t kWorkerRecords = 20;
constexpr uint32_t kRetireCapacity = 256;
constexpr uint32_t kSpawnBatchLimit = 5000; // the spawn batch buffer's records
constexpr int32_t kRenderBuckets = 5;
constexpr int32_t kSortClasses = 4;
constexpr uint32_t kDispatchRecordBytes = 44;
constexpr uint32_t kGroupRecordBytes = 20;
constexpr uint32_t kCollisionBlocks = 100; // the collision results buffer's blocks
constexpr uint16_t kNoCollision = 0xFFFF;

/// A job counter with an item dispatcher: items are put into jobs of batchSize; when the stage
/// completes, handOver items go to the successor and it is closed. 128 bytes in frame ring 0.
struct alignas(64) JobStage {
    using Entry = void (*)(FrameData* frame, uint32_t item);
    tb::Scheduler::JobCounter counter; // pending starts at 1: the open reference Close drops
    // On a line of their own: every job's finish writes the counter, every batch reads these.
    alignas(64) Entry entry;
    FrameData* argument;
    JobStage* successor;
    uint32_t handOver;
    uint32_t dispatched; // items put into jobs
    uint32_t queued;     // items added, not yet in a job
    uint32_t batchSize;
    uint32_t priority;

    static void Init(JobStage* stage, Entry entry, FrameData* argument, JobStage* successor, const char* name,
                     uint32_t batchSize);
    /// Adds n items; every full batch becomes a job at once.
    static void AddItems(JobStage* stage, uint32_t n);
    /// The remaining items as one job, then the closing job that drops the open reference.
    static void Close(JobStage* stage);
};
static_assert(sizeof(JobStage) == 128);

/// A frame counter on its own 64-byte line.
struct alignas(64) FrameCounter {
    std::atomic<uint32_t> value{0};
};
enum eFrameCounter : int32_t {
    kCountGroups = 0,
    kCountParticles,
    kCountDecals,
    kCountSortKeys,
    kCountMeshDraws,
    kCountInstances,
    kCountCollision,
    kCountBucketBlocks,                                      // + bucket (5)
    kCountSortEntries = kCountBucketBlocks + kRenderBuckets, // + 4 x bucket + sort class (20)
    kCountRetired = kCountSortEntries + kRenderBuckets * kSortClasses,
    kCountDraws,
    kFrameCounters,
};

/// A view as the particle draws see it: the renderer's record, its view mask, sort group, flags
/// and camera position.
struct ViewEntry {
    const void* view;
    uint64_t mask;
    int32_t sortGroup;
    uint32_t flags;
    float position[3];
    void* frameView;       // the renderer's frame view the draws sort into (null: none are listed)
    const renView* record; // its matrices and sizes (null: the constant blocks hold none)
};

struct SystemItem {
    System* system;
    uint32_t index;        // the system's simulate index
    uint8_t unsortedDepth; // asks for depth sorting, gets no sort pass
    uint8_t needsSort;
    uint8_t sortClass;
};
static_assert(sizeof(SystemItem) == 16);

/// One scheduler worker's counts (the first 34 counters are cleared at the kick).
struct alignas(128) WorkerCounts {
    uint32_t counts[64];
};
enum : int32_t {
    kWorkerGroups = 0,
    kWorkerDecalBlocks = 1,
    kWorkerMeshes = 2,
    kWorkerInstances = 3,
    kWorkerBlocks = 4,
    kWorkerSortBlocks = 9,
    kWorkerSortSystems = 14,
    kWorkerCleared = 34
};

/// CPU data laid out by the allocation stage and its element count.
struct FrameArray {
    void* data;
    uint32_t count;
};

/// A draw's flags in its pass: the blend nibble (bits 16-19), the depth test (bits 8-10), the
/// raster setup (bits 20-23) and, for decals and the unsorted pass, the target bits.
uint64_t DrawFlags(int32_t pass);

/// One particle draw: a dispatch group in one view, with its sort key.
struct ParticleDraw {
    uint64_t sortKey;
    const void* view;
    uint32_t item;          // the system's item index
    uint32_t group;         // dispatch group index
    uint32_t firstParticle; // of the group, in the sprite arrays
    uint32_t firstSortKey;
    uint32_t firstDecal;
    uint32_t pass;
    uint64_t flags;
    uint8_t* viewBlock; // the view's constant block (null: none was built)
    uint32_t blocks;    // of the group
    uint32_t slot;      // the frame slot whose buffers it draws from
    bool additive;
};

struct FrameData {
    // What every system's update reads: the simulate index counter (simulateCount), the storage
    // budget counter, the camera and the frame's number.
    std::atomic<int32_t> slotCounter{0};
    std::atomic<int32_t> reservedBytes{0};
    Mat44 camera = Mat44_Identity(); // the current camera's world matrix
    uint32_t frameNumber = 0;

    uint32_t uploadEstimate = 0;
    FrameCounter counters[kFrameCounters];
    JobStage* stages[4] = {};
    WorkerCounts* workerCounts = nullptr;
    ViewEntry views[kViewLists][kViewsPerList] = {};
    uint32_t viewCount[kViewLists] = {};
    System** systemList = nullptr;
    uint32_t systemCount = 0;
    SystemItem* items = nullptr;
    uint8_t* emissionMark = nullptr;
    // Spawn batches the emitters may still take this frame (ring 0 past what stage 2 needs).
    std::atomic<uint32_t> spawnBatchesTaken{0};
    uint32_t spawnBatchBudget = kSpawnBatchLimit;
    uint32_t slot = 0; // the frame slot of the memory
    bool failed = false;
    bool paused = false; // the frame's time step is 0

    // Filled by the allocation stage.
    FrameArray spawnBatches{};
    FrameArray dispatch[kRenderBuckets] = {};
    FrameArray sortLists[kRenderBuckets][kSortClasses] = {};
    FrameArray groups{};    // dispatch group records, 20 bytes
    FrameArray meshDraws{}; // 20 bytes
    FrameArray decals{};
    FrameArray sortKeys{};
    FrameArray instances{};
    FrameArray spriteVertices{};
    FrameArray systemRecords{};
    FrameArray spawnRecords{};
    uint8_t* frameConstants = nullptr;                   // the particle data block (stage 2, ring 1)
    uint8_t* viewBlocks[kViewLists][kViewsPerList] = {}; // their constant blocks (stage 2, ring 0)
    ParticleDraw* draws = nullptr;
    uint32_t drawCapacity = 0;
    // Blocks retired this frame; the finishing stage defers the first min(count, 256).
    Block* retired[kRetireCapacity] = {};
};

/// The three frame slots' records.
FrameData* GetFrameData(uint32_t slot);
/// The record of the frame last kicked (null before the first kick).
FrameData* CurrentFrameData();

/// The kick's twelve steps for the server's active contexts; returns the frame-step counter
/// after its decrement. Without memory nothing runs.
int32_t KickFrameJobs(Server* server);
/// The frame slot's job records start again (the kick does it; a stage chain of its own, too).
void ResetJobRecords(const FrameData* frame);
/// Waits for stages 1 to 4 of the running frame in order, running other jobs meanwhile, then
/// clears the stage pointers. Without a running frame it returns at once.
void WaitFrameJobs();
/// Whether a frame's stages are still published (between a kick and its wait).
bool FrameJobsRunning();

/// The frame-step counter: while it is 0 or more paused contexts still step; each kick lowers
/// it by one down to -1.
void SetFrameStepCounter(int32_t frames);
int32_t FrameStepCounter();
/// The framework's global pause flag as the kick reads it.
void SetGlobalPause(bool paused);

/// The camera's world matrix the next kick copies into its frame.
void SetFrameCamera(const Mat44& camera);
/// The views of the frame's kick: `count` entries copied and classified into the nine lists.
void SetFrameViews(const ViewEntry* views, uint32_t count);
/// Puts each view into the first list its flags match (views with 0x8 or 0x100 are skipped);
/// lists hold at most 128 views.
void ClassifyViews(const ViewEntry* views, uint32_t count, FrameData* frame);

// The stages' entries.
void UpdateAndEmitItem(FrameData* frame, uint32_t item);
void AllocateBuffersJob(FrameData* frame, uint32_t item);
void SimulateItem(FrameData* frame, uint32_t item);
void FinalizeJob(FrameData* frame, uint32_t item);

/// The render bucket of a system (0..4) and its blocks per dispatch group.
int32_t RenderBucket(const System* system);
uint32_t BlocksPerGroup(const System* system);
/// Sort class of a sorted system by its blocks: 2 -> 0, 3-4 -> 1, 5-8 -> 2, more -> 3.
uint8_t SortClass(uint32_t blocks);

/// One block's age and retirement count-down for a frame: false when it should be retired.
/// `dt` 0 or not a number disarms it.
bool Block_AgeAndCheck(Block* block, float dt, const BlockResult& result);
struct BlockBounds {
    float min[3], max[3];
    bool found; // some block reported finite bounds
};
/// The frame's walk of a block list: each block aged, those due retired into the frame's retire
/// array (while it has room: the rest wait with deadFrames 3) and unlinked, the finite bounds
/// of the others merged. The list then holds the kept blocks in order; their count.
uint32_t AgeBlocks(Block** head, uint32_t* blockCount, float dt, FrameData* frame, BlockBounds* bounds);
/// The simulation of one item: ageing and retirement, bounds, dispatch records, sort entries,
/// draws and the system's constant block.
void SimulateSystem(const SystemItem& item, FrameData* frame);

/// The 64-bit sort key: layers clamped (-15..16, -7..8), distance max(d, 0) with NaN as 0.
uint64_t SortKey(int32_t layer, int32_t localLayer, float distance, int32_t sortGroup);
enum class eSortPoint : uint8_t { kCenter = 0, kClosest = 1, kFurthest = 2 };
/// |position - camera| + offset (-radius closest, +radius furthest).
float SortDistance(const float centre[3], float radius, eSortPoint point, const float camera[3]);

/// What the last frame's update and emission did (summed over the items).
struct FrameCounts {
    std::atomic<uint32_t> updated{0};
    std::atomic<uint32_t> slots{0};
    std::atomic<uint32_t> emitted{0};
    std::atomic<uint32_t> blocks{0};
    std::atomic<uint32_t> systems{0};
};
FrameCounts& LastFrameCounts();

/// Bytes an upload of `count` elements of `size` may copy into a buffer of `capacity` bytes
/// (logged once per buffer name when clamped).
uint64_t ClampUpload(const char* name, uint64_t count, uint32_t size, uint64_t capacity);

/// The particle pass's upload of the frame (the render side, after the main loop's wait): every
/// array into the slot's buffers (count x size, each clamped to its buffer), the ramp rows, then
/// the block counters, block results and collision results cleared. Nothing for a frame whose
/// arrays are missing or without GPU buffers.
void UploadFrameData(DxGfxContext* gfx, const FrameData* frame);
/// The slot's results and collision results copied into its staging buffers, and the CPU copies
/// of slot (slot + 1) mod 3 refreshed from theirs; a callback after the refresh marks it run.
void QueueReadback(DxGfxContext* gfx, const FrameData* frame);
/// Until every refresh queued for the slot's CPU copies has run on the render back end's thread
/// (the kick calls it before its jobs read them). At once without that thread; false when it
/// gave up after 2 s (a list dropped unrun), logged once.
bool WaitReadbackRefresh(uint32_t slot);
/// New staging buffers: refreshes queued for the old ones are not waited for.
void ResetReadbackRefreshes();

} // namespace particle
