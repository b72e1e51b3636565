// The GC scheduler's work list, its kick and wait over jobs or its own thread, and the step of
// one client VM with its modes and settings.
#include "lua/lua_gc_scheduler.h"

#include "core/system/debug_output.h"
#include "core/threads/job.h"
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "lua/clients/lua_client_base.h"
#include "lua/clients/lua_script_chunk.h"
#include "lua/lua_api.h"
#include "lua/lua_neighbours.h"
#include "lua/requests/request.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/wad_context.h"

#include <chrono>
#include <cstring>

namespace {

constexpr uint16_t kLuaGCJobTag = 19;
constexpr int32_t kLuaGCJobPriority = 1;
constexpr int32_t kLuaGCThreadStack = 64 * 1024;
// Defaults for a client with no positive setting of its own; a kind other than kLuaClientLevel
// gets the object values.
constexpr int32_t kLuaGCLevelStepKB = 100;
constexpr int32_t kLuaGCObjectStepKB = 200;
constexpr int32_t kLuaGCLevelBudget = 250; // microseconds
constexpr int32_t kLuaGCObjectBudget = 500;

// LUA_GCCOUNT gives whole kilobytes and LUA_GCCOUNTB the remaining bytes, so 3 and 20 make 3 *
// 1024 + 20 = 3092.
int32_t LuaGCBytesInUse(lua_State* L) {
    return lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0);
}

void RunGCItemJob(tb::Scheduler::JobParams* params, uint64_t, uint64_t) {
    const auto* item = static_cast<const LuaGCScheduler::Item*>(params->data);
    item->function(0, item->argument1, item->argument2);
}

// Between two collector steps a creature spawn on its fiber may pause.
void SpawnYieldPoint(lua_State* L) {
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    if (hooks.spawnYieldPoint != nullptr) hooks.spawnYieldPoint(L);
}

} // namespace

LuaGCStats LuaGCStepKB(lua_State* L, int32_t kilobytes) {
    LuaGCStats stats{LuaGCBytesInUse(L), 0, false};
    stats.cycleFinished = lua_gc(L, LUA_GCSTEP, kilobytes) != 0;
    // Read before the yield point, so whatever runs during a pause there is not counted in this
    // step.
    stats.after = LuaGCBytesInUse(L);
    SpawnYieldPoint(L);
    return stats;
}

LuaGCStats LuaGCTimed(lua_State* L, int32_t microseconds) {
    LuaGCStats stats{LuaGCBytesInUse(L), 0, false};
    const auto start = std::chrono::steady_clock::now();
    const auto budget = std::chrono::microseconds(microseconds);
    // A step once begun is not cut short, so the last one can overrun the budget, and time spent
    // in the yield point counts against it. A budget of 0 makes no step and leaves cycleFinished
    // false.
    while (std::chrono::steady_clock::now() - start < budget && !stats.cycleFinished) {
        stats.cycleFinished = lua_gc(L, LUA_GCSTEP, 0) != 0;
        SpawnYieldPoint(L);
    }
    stats.after = LuaGCBytesInUse(L);
    return stats;
}

LuaGCStats LuaGCFull(lua_State* L) {
    LuaGCStats stats{LuaGCBytesInUse(L), 0, true};
    lua_gc(L, LUA_GCCOLLECT, 0);
    stats.after = LuaGCBytesInUse(L);
    return stats;
}

void LuaGCWorkThunk(int32_t, void* client, void*) {
    static_cast<LuaClientBase*>(client)->GCStep();
}

// The client's settings and step

int32_t LuaClientBase::GetGCMode() const {
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    // Comes before the client's own settings: during the menu pause a client of this package
    // collects fully even with a time budget set.
    if (hooks.pausedForMenu != nullptr && hooks.pausedForMenu()) {
        const wadContext* package = GetWadContext();
        if (package != nullptr && std::strcmp(package->ChunkName(), "WAD_R_UI") == 0) return 2;
    }
    // The time budget wins when both settings are positive.
    if (gcTimeBudget > 0) return 0;
    if (gcStepKB > 0) return 1;
    // Full collection needs both settings to be exactly 0. With a budget of -1 and a step of 0 the
    // mode is 0 (timed), and GetGCTimeBudget then supplies the default for the kind.
    if (gcTimeBudget == 0 && gcStepKB == 0) return 2;
    return 0;
}

int32_t LuaClientBase::GetGCStepKB() const {
    if (gcStepKB > 0) return gcStepKB;
    return ClientKind() == kLuaClientLevel ? kLuaGCLevelStepKB : kLuaGCObjectStepKB;
}

int32_t LuaClientBase::GetGCTimeBudget() const {
    if (gcTimeBudget > 0) return gcTimeBudget;
    return ClientKind() == kLuaClientLevel ? kLuaGCLevelBudget : kLuaGCObjectBudget;
}

LuaGCStats LuaClientBase::GCStep() {
    LuaGCStats stats{0, 0, false};
    lua_State* L = state;
    // A client without a VM reports zeros and leaves gcRequests as it was.
    if (L == nullptr) return stats;
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    // Clearing the registry entry before collecting lets this same step reclaim what only that
    // entry kept alive.
    if (hooks.cameraMode != nullptr && hooks.cameraMode() == 3) {
        lua_getfield(L, LUA_REGISTRYINDEX, "_CAMERACONSTRUCTION");
        const bool set = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (set) {
            lua_pushnil(L);
            lua_setfield(L, LUA_REGISTRYINDEX, "_CAMERACONSTRUCTION");
        }
    }
    // Finalizers' requests wait in this queue for the main thread.
    ScopedLuaRequestQueueDeferred scope(this, nullptr);
    switch (GetGCMode()) {
    case 2: stats = LuaGCFull(L); break;
    case 1: stats = LuaGCStepKB(L, GetGCStepKB()); break;
    default: stats = LuaGCTimed(L, GetGCTimeBudget()); break;
    }
    // The collector stays stopped: only these steps collect.
    if (lua_gc(L, LUA_GCISRUNNING, 0) != 0) lua_gc(L, LUA_GCSTOP, 0);
    // The queue is handed on only when a finalizer left something in it; otherwise gcRequests
    // keeps its earlier value. RunGCRequests picks it up after the wait.
    if (scope.installed && scope.queue != nullptr && scope.queue->head != nullptr) gcRequests = scope.queue;
    return stats;
}

void LuaClientBase::RunGCRequests() {
    RequestQueue* queue = gcRequests;
    // Cleared before the requests run, so a queue stored while they execute is not wiped
    // afterwards, and a second call does not run the same one again.
    gcRequests = nullptr;
    if (queue == nullptr) return;
    RequestContext requestContext;
    queue->ExecuteAll(&requestContext);
}

// The scheduler

LuaGCScheduler::LuaGCScheduler() {
    Semaphore_Init(&ready_, nullptr, "LuaGCSchedulerReadySemaphore", 1 << 30);
    Semaphore_Init(&done_, nullptr, "LuaGCSchedulerDoneSemaphore", 1 << 30);
    if (ready_.handle == nullptr || done_.handle == nullptr) {
        tb::DebugPrintf("LuaGCScheduler: its semaphores cannot be made; its steps run on jobs or at the wait\n");
        Semaphore_Close(&ready_);
        Semaphore_Close(&done_);
        return;
    }
    // The new thread blocks on ready_ first, so it does not touch the list before a kick, and both
    // semaphores must exist before it starts.
    Thread_Create(&thread_, &ThreadMain, this, "LuaGCSchedulerThread", kLuaGCThreadStack, 0);
    threadStarted_ = thread_.handle != nullptr;
    if (!threadStarted_) {
        tb::DebugPrintf("LuaGCScheduler: its thread cannot be started; its steps run on jobs or at the wait\n");
        Semaphore_Close(&ready_);
        Semaphore_Close(&done_);
    }
}

LuaGCScheduler::~LuaGCScheduler() {
    // Kicked items may still be using this object's list, so they have to finish before the thread
    // and the members go.
    Wait();
    Shutdown();
}

bool LuaGCScheduler::Add(Function function, void* argument) {
    // Also refused between Kick and Wait, because the running steps read items_ and count_.
    if (count_ >= kMaxItems || kicked_ != 0) return false;
    items_[count_++] = {function, argument, nullptr};
    return true;
}

void LuaGCScheduler::RunItems() {
    for (int32_t i = 0; i < count_; ++i) items_[i].function(0, items_[i].argument1, items_[i].argument2);
}

void LuaGCScheduler::Kick() {
    if (count_ == 0 || kicked_ != 0) return;
    kicked_ = 1;
    ranInline_ = false;
    jobs_ = nullptr;
    if (useJobs_ == 0) {
        // One release stands for the whole list, not one per item. Without a thread nothing starts
        // here and Wait runs the items.
        if (threadStarted_) Semaphore_Release(&ready_);
        return;
    }
    BumpRange* frame = JobGroup_FrameMemory();
    if (Scheduler_IsRunning() && frame != nullptr) {
        uint64_t entry;
        JobEntry_Make(&entry, &RunGCItemJob, kLuaGCJobTag);
        jobs_ = Scheduler_AddCountedJobs(frame, entry, uint32_t(count_), items_, int32_t(sizeof(Item)), 0, 0,
                                         nullptr, 0, kLuaGCJobPriority);
    }
    if (jobs_ == nullptr) { // no workers: the steps run here
        RunItems();
        ranInline_ = true;
    }
}

void LuaGCScheduler::Wait() {
    if (kicked_ == 0) return;
    // The mode must be the one Kick saw: switched to the thread in between, this would block on a
    // done_ nobody releases; switched to jobs, it would return while the thread still works.
    if (useJobs_ != 0) {
        if (jobs_ != nullptr) JobCounter_Wait(jobs_, true);
    } else if (threadStarted_) {
        Semaphore_Wait(&done_);
    } else if (!ranInline_) {
        RunItems();
    }
    jobs_ = nullptr;
    kicked_ = 0;
    // The list is used up by each kick, so clients have to be added again for the next one.
    count_ = 0;
}

void LuaGCScheduler::ThreadMain(void* self) {
    auto* scheduler = static_cast<LuaGCScheduler*>(self);
    Semaphore_Wait(&scheduler->ready_);
    // ready_ signals both work and the end, so quit_ is tested after every wake and before the
    // list is touched.
    while (scheduler->quit_.load() == 0) {
        scheduler->RunItems();
        Semaphore_Release(&scheduler->done_);
        Semaphore_Wait(&scheduler->ready_);
    }
}

void LuaGCScheduler::Shutdown() {
    if (!threadStarted_) return;
    // Set before the release: a thread woken with quit_ still 0 would run the list again and go
    // back to waiting, and the join would not return.
    quit_.exchange(1);
    Semaphore_Release(&ready_);
    // The thread uses both semaphores until it ends, so they are closed only after the join.
    Thread_Join(&thread_, 0);
    Semaphore_Close(&done_);
    Semaphore_Close(&ready_);
    Thread_CloseHandle(&thread_);
    // Makes a second call return at once, and lets a later kick in thread mode run its items at
    // the wait.
    threadStarted_ = false;
}
