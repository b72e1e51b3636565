/*
 * Runs a frame's particle work on the CPU as four chained job stages: systems are updated and
 * emit, the frame's arrays are sized and allocated, live blocks are turned into dispatch, group
 * and draw records, and dead blocks are released. A kick waits for the previous graph, resets the
 * slot's FrameData and starts the first stage; each stage's completion then feeds and closes the
 * next. Stages share FrameData, whose atomic counters hand out ranges of the arrays to concurrent
 * jobs. Worker counts gathered in the first stage set the array sizes that the third stage fills,
 * so the two must use the same bucket, group and sort rules.
 */
#include "render/ren/scene/ren_particle_frame.h"

#include "core/system/debug_output.h"
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_game_object.h"
#include "render/fx/kinds/fx_world_kinds.h"
#include "render/fx/particles/particle_emission.h"
#include "render/ren/scene/ren_particle_clients.h"
#include "render/ren/scene/ren_particle_data.h"
#include "render/ren/scene/ren_particle_mesh_draws.h"
#include "render/ren/scene/ren_particle_server.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace particle {

namespace so = system_offsets;

namespace {

constexpr uint32_t kJobsPerSlot = 640; // 2 x (300 batches + remainder + close) + the two single stages
constexpr uint32_t kSpawnRecordBytes = 48;
constexpr uint32_t kSpriteVertexBytes = 52;
constexpr uint32_t kDecalParticleBytes = 64;
constexpr uint32_t kInstanceBytes = 104;
constexpr uint32_t kSortListEntryBytes = 8;
constexpr uint32_t kUploadEstimateSlack = 60000;

FrameData g_frames[kFrameSlots];
System* g_systemList[kMaxFrameSystems];
// Shared by the frame slots and not cleared by a kick. An entry keeps its last contents until
// UpdateAndEmitItem writes that index again, which is why a system that took an index but has no
// blocks must blank it.
SystemItem g_items[kMaxFrameSystems];
tb::Scheduler::Job g_jobs[kFrameSlots][kJobsPerSlot];
std::atomic<uint32_t> g_jobsUsed[kFrameSlots];
// Null while no graph is published. KickFrameJobs stores the pointers just before it starts the
// first stage, and WaitFrameJobs clears them; the stages live in ring 0, so the pointers must be
// gone before the next kick moves the rings on.
std::atomic<JobStage*> g_stages[4];
FrameData* g_current = nullptr;
ViewEntry g_frameViews[kViewLists * kViewsPerList];
uint32_t g_frameViewCount = 0;
Mat44 g_camera = Mat44_Identity();
// -1 means no stepping. From 0 up, a kick ignores the pause and counts down by one, so a value of
// 2 lets three kicks run (at 2, 1 and 0) before a pause holds again.
int32_t g_frameStep = -1;
bool g_globalPause = false;
uint32_t g_nextEstimate = 0;
FrameCounts g_lastCounts;
std::atomic<bool> g_loggedRing{false};
std::atomic<bool> g_loggedJobs{false};

// Reserves n consecutive elements and returns the first one's index. The counter keeps rising past
// an array's capacity, so a caller has to test the index it gets, and a reader of the final value
// has to clamp it.
uint32_t Add(FrameData* frame, int32_t counter, uint32_t n) {
    return frame->counters[counter].value.fetch_add(n, std::memory_order_relaxed);
}

const SystemClientParm* ParmOf(const System* system) {
    return static_cast<const SystemClientParm*>(system->parm);
}

// One latch serves every reason passed in, so only the first failure of the process is printed.
void LogRingOnce(const char* what) {
    if (g_loggedRing.exchange(true)) return;
    tb::DebugPrintf("particle: frame ring full: %s; the frame's particles are not recorded\n", what);
}

// n consecutive records of the slot's store; null when they would pass it (logged once).
tb::Scheduler::Job* NewJobs(FrameData* frame, uint32_t n) {
    const uint32_t slot = frame->slot % kFrameSlots;
    // The add stays in place when the request fails. From then on the counter is past the limit,
    // so later requests of this frame fail too, until ResetJobRecords.
    const uint32_t at = g_jobsUsed[slot].fetch_add(n, std::memory_order_relaxed);
    if (at + n <= kJobsPerSlot) return &g_jobs[slot][at];
    if (!g_loggedJobs.exchange(true)) tb::DebugPrintf("particle: more than %u jobs in a frame\n", kJobsPerSlot);
    return nullptr;
}

bool CanPush() {
    return Scheduler_IsRunning() && Scheduler_GetThreadSlot() < kSchedulerSlotCount;
}

// Jobs run on this thread when no scheduler takes them (tests without workers, start-up).
void RunHere(tb::Scheduler::Job* job) {
    if (job->counter != nullptr) job->counter->pushed.fetch_add(1);
    tb::Scheduler::Job::Run(job);
}

// The one entry point of all job records: it reads the item function from the stage at run time. A
// closing job comes with count 0 and calls nothing.
void RunBatch(tb::Scheduler::JobParams* params, uint64_t first, uint64_t count) {
    auto* stage = static_cast<JobStage*>(params->context);
    if (stage->entry == nullptr) return;
    for (uint64_t i = 0; i < count; ++i) stage->entry(stage->argument, uint32_t(first + i));
}

// Completion of a stage. Items are added to the successor before it is closed, because Close gives
// up the reference that keeps the successor from completing. The hand-over count is read only
// here, so a stage's own job may still change it while it runs, as AllocateBuffersJob does.
void OnDone(void* user) {
    auto* stage = static_cast<JobStage*>(user);
    if (stage->successor == nullptr) return;
    if (stage->handOver != 0) JobStage::AddItems(stage->successor, stage->handOver);
    JobStage::Close(stage->successor);
}

// A slot's records are rewritten only where they changed: the workers that ran them last time
// still hold their lines, and each write would first have to take the line back from them (a
// stage's 300 records took several microseconds before its first job could start). A frame
// like the last one in the slot writes nothing.
void FillJob(tb::Scheduler::Job* job, JobStage* stage, uint32_t first, uint32_t count) {
    tb::Scheduler::Job made;
    // The whole record is zeroed, padding included, since the memcmp below compares raw bytes;
    // stray padding would make equal records look different and cause needless writes.
    std::memset(static_cast<void*>(&made), 0, sizeof made);
    JobEntry_Make(&made.entry, &RunBatch, 0);
    made.params.first = first;
    made.params.second = count;
    made.params.context = stage;
    made.counter = &stage->counter;
    if (stage->successor != nullptr) {
        made.completion = &OnDone;
        made.completionData = stage;
    }
    if (std::memcmp(static_cast<const void*>(job), &made, sizeof made) != 0)
        std::memcpy(static_cast<void*>(job), &made, sizeof made);
}

// Without a record the items run here, so that the stage still completes.
void RunWithoutRecord(JobStage* stage, uint32_t first, uint32_t count) {
    // Stands in for one job: run its items, then drop the reference that was counted for it. If
    // that was the last one, the completion runs on this thread and may start the next stage from
    // here.
    tb::Scheduler::JobParams params{};
    params.context = stage;
    if (count != 0) RunBatch(&params, first, count);
    if (JobCounter_Release(&stage->counter)) OnDone(stage);
}

// The runs of records each slot holds, as FillJob filled them: a run asked for again with the
// same stage, items and completion is not even read (reading a stage's 300 records from the
// workers' caches took 3 us). Forgetting a run is always safe; one that overlaps a new fill is
// forgotten before it. Written only before the run is pushed: the stage that follows fills its
// own runs after its jobs, so one slot's table is never written by two threads at once.
struct FilledRun {
    const tb::Scheduler::Job* jobs;
    const JobStage* stage;
    uint32_t batches, first, size;
    bool completion;
    // The stage's entry function and argument are not compared and need not be: a job record holds
    // only the stage's address, and RunBatch reads both through it. Whether a successor exists
    // does matter, because FillJob writes the completion fields from it.
    bool operator==(const FilledRun&) const = default;
};
constexpr uint32_t kFilledRuns = 16;
FilledRun g_filled[kFrameSlots][kFilledRuns];
uint32_t g_filledNext[kFrameSlots];

// Makes `batches` job records that cover consecutive items: first 20, three batches of 10 give
// jobs starting at 20, 30 and 40. The caller must already own the records through NewJobs.
void FillRun(tb::Scheduler::Job* jobs, JobStage* stage, uint32_t first, uint32_t batches, uint32_t size) {
    const uint32_t slot = stage->argument->slot % kFrameSlots;
    const FilledRun run{jobs, stage, batches, first, size, stage->successor != nullptr};
    FilledRun* runs = g_filled[slot];
    for (uint32_t i = 0; i < kFilledRuns; ++i)
        if (runs[i] == run) return;
    // Two half-open ranges overlap when each starts before the other ends: records 10-19 and 15-24
    // do, 10-19 and 20-29 do not. A remembered run left standing over rewritten records would
    // later match and skip a fill that is needed.
    for (uint32_t i = 0; i < kFilledRuns; ++i)
        if (runs[i].jobs != nullptr && runs[i].jobs < jobs + batches && jobs < runs[i].jobs + runs[i].batches)
            runs[i] = {};
    for (uint32_t b = 0; b < batches; ++b) FillJob(&jobs[b], stage, first + b * size, size);
    // The table is replaced in turn. Losing a run that is still valid costs only a refill, where
    // FillJob compares the records and writes those that differ.
    runs[g_filledNext[slot]++ % kFilledRuns] = run;
}

// `batches` jobs of batchSize items from `first` (or one job of `count` items, 0 for the
// closing job), pushed in one run.
void PushBatches(JobStage* stage, uint32_t first, uint32_t batches, uint32_t size) {
    // The stage's pending count must already include these batches, as AddItems and Close see to.
    // Whichever way is taken below, scheduler, this thread with records or this thread without,
    // each batch gives back one reference.
    tb::Scheduler::Job* jobs = NewJobs(stage->argument, batches);
    if (jobs == nullptr) {
        for (uint32_t b = 0; b < batches; ++b) RunWithoutRecord(stage, first + b * size, size);
        return;
    }
    FillRun(jobs, stage, first, batches, size);
    if (CanPush()) {
        Scheduler_PushJobs(jobs, batches, int32_t(stage->priority));
        return;
    }
    for (uint32_t b = 0; b < batches; ++b) RunHere(&jobs[b]);
}

bool Finite3(const float* v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

} // namespace

void JobStage::Init(JobStage* stage, Entry entry, FrameData* argument, JobStage* successor, const char* name,
                    uint32_t batchSize) {
    JobCounter_Init(&stage->counter, name);
    // The open reference. It keeps the count above zero while items are still being added, even if
    // every batch pushed so far has finished; the job pushed last by Close gives it back.
    stage->counter.pending.store(1);
    stage->entry = entry;
    stage->argument = argument;
    stage->successor = successor;
    stage->handOver = 0;
    stage->dispatched = 0;
    stage->queued = 0;
    // AddItems divides by the batch size, so 0 becomes 1.
    stage->batchSize = batchSize == 0 ? 1 : batchSize;
    stage->priority = 0;
}

// Pushes only full batches and keeps the rest in `queued`. With a batch size of 10, adding 25
// items pushes items 0-19 as two jobs and leaves 5 for Close, which pushes them as one job from
// item 20. `queued` and `dispatched` are plain fields, so only one thread at a time may add to or
// close a stage.
void JobStage::AddItems(JobStage* stage, uint32_t n) {
    stage->queued += n;
    const uint32_t batches = stage->queued / stage->batchSize;
    if (batches == 0) return;
    // Counted before the push: a job that finished first would otherwise release the open
    // reference and complete the stage too early.
    stage->counter.pending.fetch_add(batches);
    const uint32_t first = stage->dispatched;
    stage->queued %= stage->batchSize;
    stage->dispatched += batches * stage->batchSize;
    PushBatches(stage, first, batches, stage->batchSize);
}

// Must come once, after the last AddItems. A stage that received no items still gets its closing
// job, so its completion runs and the chain goes on.
void JobStage::Close(JobStage* stage) {
    if (stage->queued != 0) {
        stage->counter.pending.fetch_add(1);
        const uint32_t first = stage->dispatched, count = stage->queued;
        stage->dispatched += count;
        stage->queued = 0;
        PushBatches(stage, first, 1, count);
    }
    PushBatches(stage, 0, 1, 0); // the closing job drops the open reference
}

FrameData* GetFrameData(uint32_t slot) {
    return &g_frames[slot % kFrameSlots];
}
// Null until the first kick with built memory. It also names a frame whose job stages could not be
// allocated, so a non-null result does not mean that the frame has arrays.
FrameData* CurrentFrameData() {
    return g_current;
}
FrameCounts& LastFrameCounts() {
    return g_lastCounts;
}

void SetFrameStepCounter(int32_t frames) {
    g_frameStep = std::max(frames, -1);
}
int32_t FrameStepCounter() {
    return g_frameStep;
}
void SetGlobalPause(bool paused) {
    g_globalPause = paused;
}

void SetFrameCamera(const Mat44& camera) {
    g_camera = camera;
}

// Copies the entries for the next kick and drops those past the array. With a count of 0 the
// pointer is not read.
void SetFrameViews(const ViewEntry* views, uint32_t count) {
    g_frameViewCount = std::min<uint32_t>(count, std::size(g_frameViews));
    if (g_frameViewCount != 0) std::memcpy(g_frameViews, views, g_frameViewCount * sizeof(ViewEntry));
}

void ClassifyViews(const ViewEntry* views, uint32_t count, FrameData* frame) {
    std::memset(frame->viewCount, 0, sizeof frame->viewCount);
    struct Rule {
        uint32_t flag;
        int32_t list;
    };
    // The order of the rules is their priority, as the first flag that matches decides the list: a
    // view with 0x2 and 0x1 goes to list 0, not 3. A view therefore lands in one list at most,
    // which the size of the draw array relies on.
    static constexpr Rule kRules[] = {{0x2, 0},     {0x1000, 1}, {0x10000, 5}, {0x8000, 4},    {0x800, 3},
                                      {0x4, 2},     {0x1, 3},    {0x20000, 6}, {0x80, 7},      {0x4000000, 8}};
    for (uint32_t i = 0; i < count; ++i) {
        const ViewEntry& v = views[i];
        if ((v.flags & (0x8 | 0x100)) != 0) continue;
        for (const Rule& rule : kRules) {
            if ((v.flags & rule.flag) == 0) continue;
            uint32_t& n = frame->viewCount[rule.list];
            // A view whose list is full is dropped; the break below also keeps it from falling
            // through to a later rule.
            if (n < kViewsPerList) frame->views[rule.list][n++] = v;
            break;
        }
    }
}

// Type comes before target and sorting: a mini model goes to bucket 1 even with a custom target.
// Otherwise 0 is a custom target, 3 sorted and 4 unsorted. UpdateAndEmitItem counts by this value
// and SimulateSystem fills by it, so both must see the same answer within a frame.
int32_t RenderBucket(const System* system) {
    const eRenderType type = system->Record().RenderType();
    if (type == eRenderType::kMiniModel) return 1;
    if (type == eRenderType::kVolumetricFog) return 2;
    const uint8_t flags = ParmOf(system)->flags;
    if ((flags & kParmCustomTarget) != 0) return 0;
    return 3 + ((flags & kParmUnsorted) != 0 ? 1 : 0);
}

// The most blocks one draw group may hold. Users round up with (blocks - 1) / limit + 1, so 300
// sprite blocks make two groups, of 255 and 45. Counting and filling both call this, and a
// different limit in one of them would overrun or waste group records.
uint32_t BlocksPerGroup(const System* system) {
    const SystemRecord record = system->Record();
    switch (record.RenderType()) {
    case eRenderType::kRibbon:
        return record.flag(so::TessellateRibbonWidth) ? 255 : 511;
    case eRenderType::kDecal:
        return 127;
    case eRenderType::kMiniModel:
        return UINT32_MAX;
    default:
        return 255;
    }
}

// Picks one of the sort lists by size: 2 blocks give class 0, 3 give class 1, 5 give class 2, and
// from 9 up it is class 3.
uint8_t SortClass(uint32_t blocks) {
    return blocks <= 2 ? 0 : blocks <= 4 ? 1 : blocks <= 8 ? 2 : 3;
}

// Starts the frame's graph and returns the step counter as it stands afterwards. Without built
// memory nothing moves, the step counter included.
int32_t KickFrameJobs(Server* server) {
    Memory* memory = GetMemory();
    if (!memory->built) return g_frameStep;
    WaitFrameJobs(); // a frame never overlaps the next kick
    // 1-2: atlases, then the slot, rings and deferred lists move on.
    RebuildRampAtlases();
    BeginFrame();
    const uint32_t slot = memory->frameSlot % kFrameSlots;
    // The jobs read the slot's read-back copies, which the last frame's list refreshes.
    WaitReadbackRefresh(slot);
    FrameData* frame = &g_frames[slot];
    // 3: the slot's record cleared.
    for (FrameCounter& c : frame->counters) c.value.store(0, std::memory_order_relaxed);
    frame->slotCounter.store(0);
    frame->reservedBytes.store(0);
    frame->spawnBatchesTaken.store(0);
    frame->systemCount = 0;
    frame->systemList = g_systemList;
    frame->items = g_items;
    frame->slot = slot;
    frame->failed = false;
    frame->draws = nullptr;
    frame->drawCapacity = 0;
    frame->frameConstants = nullptr;
    frame->spawnBatches = {};
    std::memset(frame->dispatch, 0, sizeof frame->dispatch);
    std::memset(frame->sortLists, 0, sizeof frame->sortLists);
    frame->groups = frame->meshDraws = frame->decals = frame->sortKeys = frame->instances = {};
    frame->spriteVertices = frame->systemRecords = frame->spawnRecords = {};
    std::memset(frame->retired, 0, sizeof frame->retired);
    ++frame->frameNumber;
    frame->uploadEstimate = g_nextEstimate + kUploadEstimateSlack;
    // 4: the camera copy.
    frame->camera = g_camera;
    ResetJobRecords(frame);
    // 5: the views.
    ClassifyViews(g_frameViews, g_frameViewCount, frame);
    // 6: the four stages, filled from the last to the first.
    FrameRing& ring0 = memory->rings[0];
    JobStage* stages[4];
    for (JobStage*& s : stages) s = static_cast<JobStage*>(ring0.Alloc(sizeof(JobStage), 64));
    // 7: the worker count records.
    frame->workerCounts = static_cast<WorkerCounts*>(ring0.Alloc(sizeof(WorkerCounts) * kWorkerRecords, 128));
    // Without stages no graph is published, so g_stages stays null after the wait above and later
    // waits return at once. The step counter still counts this kick.
    if (stages[0] == nullptr || stages[1] == nullptr || stages[2] == nullptr || stages[3] == nullptr ||
        frame->workerCounts == nullptr) {
        LogRingOnce("the job stages");
        for (JobStage*& s : frame->stages) s = nullptr;
        g_current = frame;
        return g_frameStep >= 0 ? --g_frameStep : g_frameStep;
    }
    JobStage::Init(stages[3], &FinalizeJob, frame, nullptr, "Particle Finalize", 1);
    JobStage::Init(stages[2], &SimulateItem, frame, stages[3], "Particle Simulate and Render", 10);
    stages[2]->handOver = 1;
    JobStage::Init(stages[1], &AllocateBuffersJob, frame, stages[2], "Particle Allocate Buffers", 1);
    // Only a default: AllocateBuffersJob replaces it with the number of simulation items before
    // this stage completes.
    stages[1]->handOver = 1;
    JobStage::Init(stages[0], &UpdateAndEmitItem, frame, stages[1], "Particle Update And Emit", 10);
    stages[0]->handOver = 1;
    for (int i = 0; i < 4; ++i) frame->stages[i] = stages[i];
    for (int32_t w = 0; w < kWorkerRecords; ++w)
        std::memset(frame->workerCounts[w].counts, 0, kWorkerCleared * sizeof(uint32_t));
    // 8: from here until stage 2, ring 0 holds only spawn batches.
    frame->emissionMark = ring0.segments[ring0.segmentIndex] + ring0.Used();
    // 9: queued client requests run before the systems are collected.
    if (server != nullptr && server->requestQueue.Count() != 0) server->FlushRequests();
    // 10: the systems of the active contexts, with the paused bit and the gates.
    uint32_t systems = 0;
    const bool globalPause = g_globalPause || svrHaltPausable != 0;
    if (server != nullptr) {
        for (int32_t i = 0; i < server->activeContexts.count; ++i) {
            auto* context = static_cast<Context*>(server->activeContexts.entries[i]);
            // A halted pausable context pauses its systems as the global pause does.
            const bool paused = g_frameStep < 0 && (globalPause || (context->halted != 0 && context->pausable != 0));
            svrContainer_ForEach(context->active, [&](svrClientList* client) {
                if (client->Kind() != kKindSystem) return;
                // The casts go through the class chain one step at a time, so that the compiler
                // applies whatever base offset a step has.
                auto* system = static_cast<System*>(static_cast<dc::ClientBase*>(
                    static_cast<goAttachmentClient*>(static_cast<goClient*>(client))));
                ++systems;
                // Set before ShouldUpdate is asked, and also for systems that are then left out,
                // so the paused bit is current on every system visited. Systems past
                // kMaxFrameSystems are counted but not updated this frame.
                system->state = uint8_t((system->state & ~kSystemPaused) | (paused ? kSystemPaused : 0));
                if (!system->ShouldUpdate()) return;
                if (frame->systemCount < kMaxFrameSystems) frame->systemList[frame->systemCount++] = system;
            });
        }
    }
    frame->paused = g_frameStep < 0 && globalPause;
    g_lastCounts.systems.store(systems);
    g_lastCounts.updated.store(frame->systemCount);
    g_lastCounts.slots.store(0);
    g_lastCounts.emitted.store(0);
    g_lastCounts.blocks.store(0);
    GetDecayList().count.store(0);
    // The spawn batches' share of ring 0: what stage 2 can need at most stays free.
    const uint64_t worstCase = uint64_t{kBlockCount} * kDispatchRecordBytes + kRenderBuckets * 64 +
                               uint64_t{frame->systemCount + kRenderBuckets * kSortClasses} * 16 +
                               uint64_t{frame->systemCount} * kConstantBlockBytes + 64 * 64 +
                               uint64_t{frame->systemCount} * kViewLists * kViewsPerList * sizeof(ParticleDraw) / 64 + 4096;
    // The used bytes are clamped to the segment first, as the unsigned difference would otherwise
    // wrap to a huge value. If no more is left than the worst case needs, the budget is 0.
    const uint64_t left = ring0.segmentSize - std::min<uint64_t>(ring0.segmentSize, ring0.Used());
    frame->spawnBatchBudget = uint32_t(std::min<uint64_t>(kSpawnBatchLimit, left > worstCase ? (left - worstCase) / sizeof(SpawnBatch) : 0));
    // 11: publish, then start the graph.
    g_current = frame;
    for (int i = 0; i < 4; ++i) g_stages[i].store(stages[i], std::memory_order_release);
    JobStage::AddItems(stages[0], frame->systemCount);
    JobStage::Close(stages[0]);
    // 12
    if (g_frameStep >= 0) --g_frameStep;
    return g_frameStep;
}

void ResetJobRecords(const FrameData* frame) {
    g_jobsUsed[frame->slot % kFrameSlots].store(0, std::memory_order_relaxed);
}

// Tells whether a graph is published, not whether work is left: it stays true after the last job
// has finished, until WaitFrameJobs has run.
bool FrameJobsRunning() {
    return g_stages[0].load(std::memory_order_acquire) != nullptr;
}

// Waiting from the first stage to the last is enough, because a stage holds its open reference
// until its predecessor has handed over and closed it. A second call finds null pointers and
// returns.
void WaitFrameJobs() {
    for (std::atomic<JobStage*>& s : g_stages) {
        JobStage* stage = s.load(std::memory_order_acquire);
        if (stage != nullptr) JobCounter_Wait(&stage->counter, Scheduler_IsRunning());
    }
    for (std::atomic<JobStage*>& s : g_stages) s.store(nullptr, std::memory_order_release);
}

void UpdateAndEmitItem(FrameData* frame, uint32_t item) {
    System* system = frame->systemList[item];
    // A hidden owner stops the system's whole frame: no update, no emission, no index taken, and
    // so no ageing of its blocks either.
    if (system->owner != nullptr && !goGameObject_IsAttachChainVisible(system->owner)) return;
    const int32_t index = system->Update(frame);
    g_lastCounts.emitted.fetch_add(system->CountLastEmitted(), std::memory_order_relaxed);
    // A negative index means that the system has nothing to simulate this frame. Past this point
    // the index, not the position in systemList, names the system in the later stages.
    if (index < 0 || uint32_t(index) >= kMaxFrameSystems) return;
    if (system->blockCount == 0) {
        frame->items[index] = SystemItem{}; // a slot taken, every block gone again
        return;
    }
    g_lastCounts.slots.fetch_add(1, std::memory_order_relaxed);
    g_lastCounts.blocks.fetch_add(system->blockCount, std::memory_order_relaxed);
    const uint32_t worker = std::min<uint32_t>(Scheduler_GetThreadSlot(), kWorkerRecords - 1);
    uint32_t* record = frame->workerCounts[worker].counts;
    // Threads past the slots share the last record: every add is atomic.
    auto add = [&](int32_t at, uint32_t n) { std::atomic_ref<uint32_t>(record[at]).fetch_add(n, std::memory_order_relaxed); };
    const int32_t bucket = RenderBucket(system);
    const uint32_t blocks = system->blockCount;
    add(kWorkerBlocks + bucket, blocks);
    const SystemRecord r = system->Record();
    // Only depth-sorted sprites are candidates. One block alone, or a system marked unsorted,
    // skips the sort stage and is flagged unsortedDepth instead, which its dispatch records pass
    // on as flag 4.
    const bool depth = r.RenderType() == eRenderType::kSprite && r.SortMode() == eSortMode::kDepth;
    const bool needsSort = depth && blocks > 1 && (ParmOf(system)->flags & kParmUnsorted) == 0;
    const uint8_t sortClass = SortClass(blocks);
    frame->items[index] = {system, uint32_t(index), uint8_t(depth && !needsSort), uint8_t(needsSort), sortClass};
    // Buckets 0, 3 and 4 are drawn in groups. Bucket 1 needs mesh draws and instances instead, and
    // bucket 2 adds only the block count above.
    if (bucket == 0 || bucket >= 3) {
        add(kWorkerGroups, (blocks - 1) / BlocksPerGroup(system) + 1);
        if (r.RenderType() == eRenderType::kDecal) add(kWorkerDecalBlocks, blocks);
        if (needsSort) {
            add(kWorkerSortBlocks + bucket, blocks);
            add(kWorkerSortSystems + 4 * bucket + sortClass, 1);
        }
    } else if (bucket == 1) {
        const uint32_t meshes = ParmOf(system)->miniModelMeshes;
        add(kWorkerMeshes, meshes);
        add(kWorkerInstances, meshes * blocks * kBlockParticles);
    }
}

// Runs once, after every system has updated. The block counts were taken before AgeBlocks retires
// anything, so the arrays sized here are upper bounds for what the simulation jobs reserve.
void AllocateBuffersJob(FrameData* frame, uint32_t) {
    JobStage* self = frame->stages[1];
    Memory* memory = GetMemory();
    uint32_t sums[kWorkerCleared] = {};
    for (int32_t w = 0; w < kWorkerRecords; ++w)
        for (int32_t c = 0; c < kWorkerCleared; ++c) sums[c] += frame->workerCounts[w].counts[c];
    FrameRing& ring0 = memory->rings[0];
    FrameRing& ring1 = memory->rings[1];
    FrameRing& ring2 = memory->rings[2];
    bool ok = true;
    // A request that does not fit in 32 bits is refused instead of being truncated to a small
    // allocation. One failure clears `ok` for the frame, while the remaining arrays are still
    // tried.
    auto take = [&](FrameRing& ring, uint64_t bytes, uint32_t alignment) -> void* {
        void* p = bytes <= UINT32_MAX ? ring.Alloc(uint32_t(bytes), alignment) : nullptr;
        if (p == nullptr) ok = false;
        return p;
    };
    // 3: the spawn batches since the mark.
    uint8_t* end = ring0.segments[ring0.segmentIndex] + ring0.Used();
    const uint32_t batches = uint32_t((end - frame->emissionMark) / sizeof(SpawnBatch));
    // With no batches one unused record is allocated, so that the pointer is valid while the count
    // stays 0. The other arrays below follow the same rule.
    frame->spawnBatches = {batches != 0 ? frame->emissionMark : take(ring0, sizeof(SpawnBatch), 16), batches};
    // 4: dispatch records and sort lists per bucket.
    for (int32_t b = 0; b < kRenderBuckets; ++b) {
        const uint32_t blocks = sums[kWorkerBlocks + b];
        frame->dispatch[b] = {take(ring0, uint64_t{std::max(blocks, 1u)} * kDispatchRecordBytes, 16), blocks};
        for (int32_t c = 0; c < kSortClasses; ++c) {
            const uint32_t n = sums[kWorkerSortSystems + 4 * b + c];
            frame->sortLists[b][c] = {take(ring0, uint64_t{std::max(n, 1u)} * kSortListEntryBytes, 16), n};
        }
    }
    // 5: the per-particle arrays from ring 1.
    const uint32_t groups = sums[kWorkerGroups];
    const uint32_t spriteBlocks = sums[kWorkerBlocks + 0] + sums[kWorkerBlocks + 3] + sums[kWorkerBlocks + 4];
    // Bucket 4 is missing on purpose: it holds unsorted systems, for which needsSort is never set.
    const uint32_t sortBlocks = sums[kWorkerSortBlocks + 0] + sums[kWorkerSortBlocks + 3];
    // The cap can leave fewer mesh draws than the systems ask for; SimulateSystem checks its range
    // against this count and does not draw a system that falls outside.
    const uint32_t meshes = std::min<uint32_t>(sums[kWorkerMeshes], 5000);
    auto array = [&](uint64_t n, uint32_t size) -> FrameArray {
        return {take(ring1, std::max<uint64_t>(n, 1) * size, 16), uint32_t(n)};
    };
    frame->groups = array(groups, kGroupRecordBytes);
    frame->spriteVertices = array(uint64_t{spriteBlocks} * kBlockParticles, kSpriteVertexBytes);
    frame->decals = array(uint64_t{sums[kWorkerDecalBlocks]} * kBlockParticles, kDecalParticleBytes);
    frame->sortKeys = array(uint64_t{sortBlocks} * kBlockParticles, 8);
    frame->meshDraws = array(meshes, kGroupRecordBytes);
    frame->instances = array(sums[kWorkerInstances], kInstanceBytes);
    // 6: the system records.
    const uint32_t simulate = std::min<uint32_t>(uint32_t(std::max(frame->slotCounter.load(), 0)), kMaxFrameSystems);
    frame->systemRecords = {take(ring0, uint64_t{std::max(simulate, 1u)} * kConstantBlockBytes, 16), simulate};
    // The draws: one per group and view at most.
    uint32_t views = 0;
    for (uint32_t n : frame->viewCount) views += n;
    // Enough for the sprite draws, as a view is in one list and a system queues each pass at most
    // once: 40 groups and 3 views need at most 120 draws. The cap is 1,048,576, and QueueDraws
    // stops at the capacity.
    const uint64_t draws = std::min<uint64_t>(uint64_t{groups} * std::max(views, 1u), 1u << 20);
    frame->draws = static_cast<ParticleDraw*>(take(ring0, std::max<uint64_t>(draws, 1) * sizeof(ParticleDraw), 16));
    frame->drawCapacity = frame->draws != nullptr ? uint32_t(draws) : 0;
    // 8: the spawn records of ring 2.
    const uint32_t spawnRecords = ring2.Used() / kSpawnRecordBytes;
    frame->spawnRecords = {spawnRecords != 0 ? ring2.segments[ring2.segmentIndex] : take(ring0, kSpawnRecordBytes, 16),
                           spawnRecords};
    // 9: the particle data block every compute table binds first.
    frame->frameConstants = static_cast<uint8_t*>(take(ring1, kDataBlockBytes, 16));
    if (!ok) {
        LogRingOnce("the frame's arrays");
        frame->failed = true;
    }
    // Called after `failed` is settled, because the builder gives a zeroed block for a failed
    // frame.
    if (frame->frameConstants != nullptr) BuildFrameConstants(frame, frame->frameConstants);
    // One constant block per view the draws name.
    std::memset(frame->viewBlocks, 0, sizeof frame->viewBlocks);
    for (int32_t list = 0; list < kViewLists && !frame->failed; ++list)
        for (uint32_t v = 0; v < std::min(frame->viewCount[list], kViewsPerList); ++v) {
            auto* block = static_cast<uint8_t*>(ring0.Alloc(kViewBlockBytes, 64));
            if (block == nullptr) {
                LogRingOnce("the view constant blocks");
                break;
            }
            BuildViewConstants(frame, list, v, block);
            frame->viewBlocks[list][v] = block;
        }
    // 10: one simulation item per system with blocks.
    self->handOver = frame->failed ? 0 : simulate;
    // 11
    const uint64_t cursor1 = ring1.cursor.load();
    const uint32_t used1 = uint32_t(cursor1);
    // The estimate for the next kick: the cursor's upper half plus its lower half without the
    // group and mesh records. The min keeps the unsigned subtraction from wrapping; 100 bytes used
    // against 300 to subtract gives 0.
    g_nextEstimate = uint32_t(cursor1 >> 32) + (used1 - std::min(used1, kGroupRecordBytes * (groups + meshes)));
}

// The item number is an index handed out by System::Update, so it looks up `items`, unlike the
// first stage, whose items are positions in systemList.
void SimulateItem(FrameData* frame, uint32_t item) {
    if (item >= kMaxFrameSystems || frame->items[item].system == nullptr) return;
    SimulateSystem(frame->items[item], frame);
}

// Runs after all simulation jobs, so no job is still walking a list when its blocks go back. The
// counter also includes attempts past the array's capacity, hence the clamp; those blocks were
// never unlinked.
void FinalizeJob(FrameData* frame, uint32_t) {
    const uint32_t n = std::min(frame->counters[kCountRetired].value.load(), kRetireCapacity);
    for (uint32_t i = 0; i < n; ++i) DeferredBlocks_Release(frame->retired[i]);
}

// False means that the block can be retired. Its first two calls always keep it. If it then reads
// as empty with `remaining` unchanged, call 3 arms the test, calls 4 to 6 raise deadFrames to 3
// and call 7 returns false. A live particle, a zero or NaN step, or a change of `remaining`
// disarms the test and starts the wait again. 0xFF in armedRemaining means not armed.
bool Block_AgeAndCheck(Block* block, float dt, const BlockResult& result) {
    const bool still = dt == 0.0f || std::isnan(dt);
    if (!std::isnan(dt)) block->age += dt;
    if (block->framesSeen <= 3) ++block->framesSeen;
    if (block->framesSeen < 3) return true;
    if (result.liveCount != 0 || still) {
        block->deadFrames = 0;
        block->armedRemaining = 0xFF;
    } else if (block->armedRemaining == 0xFF) {
        block->armedRemaining = block->remaining;
        block->deadFrames = 0;
    } else if (block->armedRemaining == block->remaining) {
        if (block->deadFrames < 3) {
            ++block->deadFrames;
        } else {
            return false;
        }
    } else {
        block->deadFrames = 0;
        block->armedRemaining = 0xFF;
    }
    return true;
}

// Packs the order into one integer: local layer in bits 16-19, depth in 20-42, layer in 43-47, a
// constant bit 52 and the sort group in 54-63. Both layers are reversed, so a higher layer gives a
// smaller key: layer 0 is stored as 16, layer 16 as 0.
uint64_t SortKey(int32_t layer, int32_t localLayer, float distance, int32_t sortGroup) {
    layer = std::clamp(layer, -15, 16);
    localLayer = std::clamp(localLayer, -7, 8);
    // NaN is replaced before the clamp, which would let it through to an integer conversion
    // without a defined result. The upper limit keeps infinity out of the division below.
    float d = std::isnan(distance) ? 0.0f : std::clamp(distance, 0.0f, 4194303.0f);
    // Compresses distance into 23 bits with finer steps near the camera, negated so that farther
    // draws get smaller fields. A distance of 2048 gives -2097151, stored as 6291457; one of 6144
    // gives about -3145727, stored as 5242881.
    const int32_t depth = int32_t(double(d) / (double(d) + 2047.9998) * -4194303.0);
    uint64_t key = uint64_t(uint32_t(15 - (localLayer + 7)) & 0xF) << 16;
    key |= uint64_t(uint32_t(depth) & 0x7FFFFF) << 20;
    key |= uint64_t(uint32_t(31 - (layer + 15)) & 0x1F) << 43;
    key |= uint64_t{1} << 52;
    key |= uint64_t(uint32_t(sortGroup) & 0x3FF) << 54;
    return key;
}

// With the centre 10 away and a radius of 4, the closest point gives 6, the centre 10 and the
// furthest 14. From inside the sphere the closest point is negative, which SortKey clamps to 0.
float SortDistance(const float centre[3], float radius, eSortPoint point, const float camera[3]) {
    const float dx = centre[0] - camera[0], dy = centre[1] - camera[1], dz = centre[2] - camera[2];
    const float squared = dx * dx + dy * dy + dz * dz;
    const float offset = point == eSortPoint::kClosest ? -radius : point == eSortPoint::kFurthest ? radius : 0.0f;
    return (squared < FLT_MIN ? 0.0f : std::sqrt(squared)) + offset;
}

// A draw's flags in its pass: the blend nibble (bits 16-19) and, for decals and the unsorted
// pass, the depth and target bits.
uint64_t DrawFlags(int32_t pass) {
    // Starting value, returned unchanged for passes 2 and 3. The cases below clear bits before
    // they set theirs: pass 0 gives 0x40290300, pass 4 0x40240300, pass 7 0x40010200 and pass 8
    // 0x70740200B40.
    uint64_t f = 0x40200300;
    switch (pass) {
    case 0:
    case 1:
    case 6:
        return (f & ~uint64_t{0x60000}) | 0x90000;
    case 4:
    case 5:
        return (f & ~uint64_t{0xB0000}) | 0x40000;
    case 7:
        f = (f & ~uint64_t{0xE0000}) | 0x10000;
        return (f & ~uint64_t{0x3EFD00}) | 0x200;
    case 8:
        f &= ~uint64_t{0xF400} & ~uint64_t{0xC0};
        return f | 0xB00 | 0x70700000040ull;
    default:
        return f;
    }
}

namespace {

// One system's share of the frame. The base fields are the starts of ranges reserved through Add,
// so the writers below can fill them without locks while other jobs fill theirs.
struct SpriteParams {
    float centre[3];
    float radius;
    uint32_t item, bucketBase, collisionBase, groupBase, particleBase, decalBase, sortBase, blocksPerGroup, groups, blocks;
    uint64_t viewMask;
    int32_t bucket;
    bool unsortedDepth, needsSort, collides;
    uint8_t sortClass;
};

void WriteWords(FrameData* frame, int32_t bucket, uint32_t at, const uint32_t (&words)[11]) {
    // A record outside the bucket's array is dropped, so callers can pass their index unchecked.
    if (at >= frame->dispatch[bucket].count || frame->dispatch[bucket].data == nullptr) return;
    std::memcpy(static_cast<uint8_t*>(frame->dispatch[bucket].data) + size_t{at} * kDispatchRecordBytes, words,
                sizeof words);
}

uint32_t FloatBits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

// A block's collision index for the slot; past the buffer it reports none.
uint32_t CollisionIndex(Block* block, uint32_t slot, uint32_t index, bool collides) {
    // A system without collision gets 0 and its block's renderIndex is left alone. Otherwise the
    // block remembers its index for this slot, and the result is the position of its first
    // particle in the collision results.
    if (!collides) return 0;
    if (index >= kCollisionBlocks) {
        block->renderIndex[slot] = kNoCollision;
        return UINT32_MAX;
    }
    block->renderIndex[slot] = uint16_t(index);
    return index * kBlockParticles;
}

void QueueDraws(System* system, FrameData* frame, const SpriteParams& p, int32_t pass) {
    const SystemRecord r = system->Record();
    const eSortPoint point = eSortPoint(std::min<uint8_t>(r.Read<uint8_t>(328 + 1), 2));
    const bool systemPosition = r.Read<uint8_t>(328) == 1;
    float centre[3] = {p.centre[0], p.centre[1], p.centre[2]};
    float radius = p.radius;
    // Sorting by the system's position, or any local layer, replaces the bounds' centre and drops
    // the radius. The sort point then makes no difference, and the depth no longer shifts as the
    // particles spread.
    if (systemPosition || r.LocalLayer() != 0) {
        centre[0] = Vec4_GetX(system->worldMatrix.r[3]), centre[1] = Vec4_GetY(system->worldMatrix.r[3]);
        centre[2] = Vec4_GetZ(system->worldMatrix.r[3]);
        radius = 0.0f;
    }
    for (uint32_t i = 0; i < p.groups; ++i) {
        for (uint32_t j = 0; j < frame->viewCount[pass]; ++j) {
            const ViewEntry& view = frame->views[pass][j];
            if ((view.mask & p.viewMask) == 0) continue;
            const uint32_t at = Add(frame, kCountDraws, 1);
            if (at >= frame->drawCapacity) return;
            // Groups lie one after another in the system's ranges, and only the last may be partly
            // filled: with 255 blocks per group, group 1 starts 255 blocks' worth of particles
            // after the base, and for 300 blocks it holds 45.
            const uint32_t offset = i * p.blocksPerGroup * kBlockParticles;
            ParticleDraw& d = frame->draws[at];
            d.view = view.view;
            d.viewBlock = frame->viewBlocks[pass][j];
            d.item = p.item;
            d.group = p.groupBase + i;
            d.firstParticle = p.particleBase + offset;
            d.firstSortKey = p.sortBase + offset;
            d.firstDecal = p.decalBase + offset;
            d.pass = uint32_t(pass);
            d.flags = DrawFlags(pass);
            d.blocks = std::min(p.blocksPerGroup, p.blocks - i * p.blocksPerGroup);
            d.slot = frame->slot;
            d.additive = r.BlendMode() == eBlendMode::kAdditive;
            const float distance = SortDistance(centre, radius, point, view.position);
            d.sortKey = SortKey(r.Layer(), r.LocalLayer(), distance, view.sortGroup);
            AppendDrawEntry(&d, view.frameView);
        }
    }
}

// The sprite writer's records, sort entry and draws; false when a custom target is missing.
bool WriteSpriteRecords(System* system, FrameData* frame, const SpriteParams& p, bool zeroRate) {
    const SystemRecord r = system->Record();
    const bool ribbon = r.RenderType() == eRenderType::kRibbon;
    // The list holds the kept blocks in order: block k is entry j' of group k / blocksPerGroup,
    // written as record j' (a ribbon's group in reverse: count - 1 - j').
    uint32_t k = 0;
    for (Block* block = system->blocks; block != nullptr && k < p.blocks; block = block->next, ++k) {
        // For 300 blocks in groups of 255, block k = 257 is in group i = 1, which starts at f =
        // 255 and holds 45. Its place j is 2, or 42 in a ribbon, and its record goes to bucketBase
        // + 255 + j.
        const uint32_t i = k / p.blocksPerGroup, f = i * p.blocksPerGroup;
        const uint32_t count = std::min(p.blocksPerGroup, p.blocks - f);
        const uint32_t j = ribbon ? count - 1 - (k - f) : k - f;
        // Bit 0 marks a group's first record and bit 1 its last; a group of one block carries
        // both.
        const uint32_t flags = (j == 0 ? 1u : 0u) | (j == count - 1 ? 2u : 0u) | (p.unsortedDepth ? 4u : 0u) |
                               (ribbon && zeroRate ? 8u : 0u);
        const uint32_t words[11] = {flags,
                                    BlockPool_Index(block),
                                    p.item,
                                    FloatBits(block->age),
                                    kBlockParticles - block->remaining,
                                    p.groupBase + i,
                                    p.particleBase + f * kBlockParticles,
                                    r.RenderType() == eRenderType::kDecal ? p.decalBase + f * kBlockParticles : 0,
                                    p.sortBase + f * kBlockParticles,
                                    CollisionIndex(block, frame->slot, p.collisionBase + f + j, p.collides),
                                    j};
        WriteWords(frame, p.bucket, p.bucketBase + f + j, words);
        // Group records: the GPU writes the vertex count.
        if (k == f && p.groupBase + i < frame->groups.count) {
            // k == f holds for the first block of a group only, so each group's record is written
            // once, whatever the order of the dispatch records.
            const uint32_t record[5] = {0, 1, 0, 0, 0};
            std::memcpy(static_cast<uint8_t*>(frame->groups.data) + size_t{p.groupBase + i} * kGroupRecordBytes, record,
                        sizeof record);
        }
    }
    // The class comes from the block count before ageing, the same one that sized the lists, so an
    // entry finds room even if the system has lost blocks since.
    if (p.needsSort) {
        const uint32_t at = Add(frame, kCountSortEntries + 4 * p.bucket + p.sortClass, 1);
        FrameArray& list = frame->sortLists[p.bucket][p.sortClass];
        if (at < list.count) {
            const uint32_t entry[2] = {p.sortBase, p.groupBase};
            std::memcpy(static_cast<uint8_t*>(list.data) + size_t{at} * kSortListEntryBytes, entry, sizeof entry);
        }
    }
    const SystemClientParm* parm = ParmOf(system);
    // The dispatch records are already written by now, so the system is still simulated; the false
    // result only marks it as not drawn in its constants.
    if ((parm->flags & kParmCustomTarget) != 0) return false; // no custom target is active yet
    if (parm->shaderSets[1][1] != nullptr) QueueDraws(system, frame, p, 5);
    if ((parm->flags & kParmUnsorted) != 0) QueueDraws(system, frame, p, 8);
    if (parm->shaderSets[1][2] != nullptr) QueueDraws(system, frame, p, 4);
    // Decals use pass 7 in place of the main pass. Other systems get pass 0 or 1, unless they are
    // unsorted (pass 8 above) or flag 0x10 suppresses the main pass.
    if (r.RenderType() == eRenderType::kDecal)
        QueueDraws(system, frame, p, 7);
    else if ((parm->flags & kParmUnsorted) == 0 && (parm->flags & 0x10) == 0)
        QueueDraws(system, frame, p, (parm->flags2 & 1) != 0 ? 1 : 0);
    return true;
}

} // namespace

// Ages the blocks, unlinks the dead ones and merges the bounds of the rest. The result is the
// number of blocks still in the list, which the caller uses for all its reservations. *blockCount
// is lowered along with the list.
uint32_t AgeBlocks(Block** head, uint32_t* blockCount, float dt, FrameData* frame, BlockBounds* bounds) {
    *bounds = BlockBounds{};
    // Starts inverted, so that the first finite box replaces it. If none is found the values stay
    // inverted, and the caller has to look at `found` before using them.
    for (int k = 0; k < 3; ++k) bounds->min[k] = FLT_MAX, bounds->max[k] = -FLT_MAX;
    uint32_t keptCount = 0;
    for (Block* block = *head; block != nullptr;) {
        Block* next = block->next;
        // Read-back bytes are the GPU's: a live count past a block is a full block.
        BlockResult result = *BlockPool_GetResult(block);
        result.liveCount = std::min(result.liveCount, kBlockParticles);
        if (!Block_AgeAndCheck(block, dt, result)) {
            // With the retire array full, a dead block stays linked and counts as kept; its dead
            // state is unchanged, so the next frame can try again. The pool gets a retired block
            // back only in FinalizeJob.
            const uint32_t at = Add(frame, kCountRetired, 1);
            if (at < kRetireCapacity) {
                if (block->prev != nullptr) block->prev->next = block->next;
                else if (*head == block) *head = block->next;
                if (block->next != nullptr) block->next->prev = block->prev;
                block->next = block->prev = nullptr;
                if (*blockCount > 0) --*blockCount;
                frame->retired[at] = block;
                block = next;
                continue;
            }
        }
        // Bounds that are not finite are left out (the block keeps the system's other bounds).
        if (Finite3(result.boundsMin) && Finite3(result.boundsMax)) {
            bounds->found = true;
            for (int k = 0; k < 3; ++k) {
                bounds->min[k] = std::min(bounds->min[k], result.boundsMin[k]);
                bounds->max[k] = std::max(bounds->max[k], result.boundsMax[k]);
            }
        }
        ++keptCount;
        block = next;
    }
    return keptCount;
}

// Turns one system's surviving blocks into records. Every range is reserved with the count after
// ageing, so the counters end as the tight totals of what was written, at or below the sizes
// AllocateBuffersJob planned.
void SimulateSystem(const SystemItem& item, FrameData* frame) {
    System* system = item.system;
    const float dt = system->timeStep;
    BlockBounds bounds;
    const uint32_t keptCount = AgeBlocks(&system->blocks, &system->blockCount, dt, frame, &bounds);
    float lo[3] = {bounds.min[0], bounds.min[1], bounds.min[2]}, hi[3] = {bounds.max[0], bounds.max[1], bounds.max[2]};
    const bool haveBounds = bounds.found;
    if (keptCount == 0) return;
    const SystemRecord r = system->Record();
    const int32_t bucket = RenderBucket(system);
    const uint32_t bucketBase = Add(frame, kCountBucketBlocks + bucket, keptCount);
    const bool collides = r.f32(so::MFXCollisionProbability) > 0.0f;
    const uint32_t collisionBase = collides ? Add(frame, kCountCollision, keptCount) : 0;
    // Where the system is drawn: the world or world-UI views, or its custom target's.
    const ViewInfo where = system->GetViewInfo();
    SpriteParams p{};
    p.viewMask = where.mask;
    // Without usable bounds the box collapses to the origin, which gives centre 0 and radius 0
    // instead of the inverted limits.
    if (!haveBounds) lo[0] = lo[1] = lo[2] = hi[0] = hi[1] = hi[2] = 0.0f;
    float squared = 0.0f;
    for (int k = 0; k < 3; ++k) {
        p.centre[k] = (hi[k] + lo[k]) * 0.5f;
        const float h = (hi[k] - lo[k]) * 0.5f;
        squared += h * h;
    }
    // Half the box's diagonal, a sphere around the whole box: half sizes of 1, 2 and 2 give a
    // radius of 3.
    p.radius = squared < FLT_MIN ? 0.0f : std::sqrt(squared);
    p.item = item.index;
    p.bucketBase = bucketBase;
    p.collisionBase = collisionBase;
    p.bucket = bucket;
    p.blocks = keptCount;
    p.collides = collides;
    p.unsortedDepth = item.unsortedDepth != 0;
    p.needsSort = item.needsSort != 0;
    p.sortClass = item.sortClass;
    bool drawn = false, writer = true;
    int32_t groupBase = -1;
    const eRenderType type = r.RenderType();
    if (type == eRenderType::kMiniModel || type == eRenderType::kVolumetricFog) {
        const uint32_t meshes = ParmOf(system)->miniModelMeshes;
        uint32_t meshBase = 0, instanceBase = 0;
        if (type == eRenderType::kMiniModel) {
            meshBase = Add(frame, kCountMeshDraws, meshes);
            instanceBase = Add(frame, kCountInstances, keptCount * meshes * kBlockParticles);
            // Past the mesh-draw or instance capacity the system is simulated but not drawn.
            drawn = meshBase + meshes <= frame->meshDraws.count &&
                    instanceBase + keptCount * meshes * kBlockParticles <= frame->instances.count;
        }
        uint32_t i = 0;
        for (Block* block = system->blocks; block != nullptr && i < keptCount; block = block->next, ++i) {
            const bool mini = type == eRenderType::kMiniModel;
            // These systems have no groups, so the first and last marks span the whole system.
            // Words 5 to 8 carry the mesh and instance ranges here, not the particle bases of the
            // sprite records, and stay 0 for fog.
            const uint32_t words[11] = {(i == 0 ? 1u : 0u) | (i == keptCount - 1 ? 2u : 0u),
                                        BlockPool_Index(block),
                                        item.index,
                                        FloatBits(block->age),
                                        kBlockParticles - block->remaining,
                                        mini ? meshBase : 0,
                                        mini ? instanceBase : 0,
                                        mini ? meshes : 0,
                                        mini ? keptCount : 0,
                                        CollisionIndex(block, frame->slot, collisionBase + i, collides),
                                        0};
            WriteWords(frame, bucket, bucketBase + i, words);
        }
        if (type == eRenderType::kMiniModel && drawn) {
            MeshDrawParams mesh{};
            for (int k = 0; k < 3; ++k) mesh.centre[k] = p.centre[k];
            mesh.radius = p.radius;
            mesh.viewMask = where.mask;
            mesh.meshBase = meshBase;
            mesh.instanceBase = instanceBase;
            mesh.blocks = keptCount;
            mesh.item = item.index;
            WriteMiniModelDraws(ParmOf(system), frame, mesh);
        }
    } else {
        p.blocksPerGroup = BlocksPerGroup(system);
        // keptCount is at least 1 here because of the early return, so the subtraction cannot
        // wrap.
        p.groups = (keptCount - 1) / p.blocksPerGroup + 1;
        p.groupBase = Add(frame, kCountGroups, p.groups);
        p.particleBase = Add(frame, kCountParticles, keptCount * kBlockParticles);
        // Decal and sort ranges are reserved only by the systems that were counted for them; a
        // needless reservation would push others past the end of those arrays.
        p.decalBase = type == eRenderType::kDecal ? Add(frame, kCountDecals, keptCount * kBlockParticles) : 0;
        p.sortBase = p.needsSort ? Add(frame, kCountSortKeys, keptCount * kBlockParticles) : 0;
        const bool zeroRate = type == eRenderType::kRibbon && system->HasZeroRateEmitter();
        writer = WriteSpriteRecords(system, frame, p, zeroRate);
        drawn = writer;
        groupBase = int32_t(p.groupBase);
    }
    const float modulation =
        r.flag(so::ModulateAlphaByFXBlender) ? fxParticleSettings_GetParams(0).AlphaModulate : 1.0f;
    // Written last, because the constants take the outcome of the steps above: whether the system
    // is drawn and its first group. groupBase stays -1 for mini models and fog, and without the
    // blender flag the alpha factor is a neutral 1.
    if (item.index < frame->systemRecords.count && frame->systemRecords.data != nullptr)
        system->FillConstants(static_cast<uint8_t*>(frame->systemRecords.data) + size_t{item.index} * kConstantBlockBytes,
                              writer, drawn, where.targetValue, modulation, groupBase);
}

// The bytes to upload, cut to whole elements when the buffer is too small: 3 elements of 48 bytes
// against a capacity of 100 give 96, not 100. The first eight cuts are logged, counted over all
// buffers together.
uint64_t ClampUpload(const char* name, uint64_t count, uint32_t size, uint64_t capacity) {
    const uint64_t bytes = count * size;
    if (bytes <= capacity) return bytes;
    static std::atomic<uint32_t> logged{0};
    if (logged.fetch_add(1) < 8)
        tb::DebugPrintf("particle: the %s upload (%llu bytes) is cut to its buffer (%llu bytes)\n", name,
                        static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(capacity));
    return capacity - capacity % (size == 0 ? 1 : size);
}

} // namespace particle
