/*
 * Creates queued creatures and vehicles one at a time, spreading a creature's script setup over
 * several frames on a fiber. AsyncSpawn_Push fills the queue; AsyncSpawn_Pump steps its head
 * through CreatureSpawn_Step, which prepares the object on the caller's stack, resumes the fiber
 * once per call and finishes on the caller's stack again. A failed preparation moves the record to
 * the retry ring with a growing delay. The spawn under way lives in g_spawn, whose flags tell the
 * other functions whether the fiber exists for work, is running or is done.
 */
#include "save/async_spawn.h"

#include "save/async_spawn_park.h"

#include "core/memory/heap_stack.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_pool.h"
#include "save/monitored_effect_list.h"
#include "shim/win32/performance_counter.h"

#include <cstdlib>
#include <cstring>

#ifndef WYRM_SPAWN_FIBER_STACK
#define WYRM_SPAWN_FIBER_STACK (128 * 1024)
#endif

#include <exception>

namespace {

// Holds the single spawn under way; a second one cannot start until fiberExists is false again.
struct SpawnState {
    AsyncSpawnRecord active; // the record being spawned, copied out of its queue
    AsyncSpawnRecord* record;
    wadContext* level;
    goGameObject* object;
    void* luaState;
    sysFiber fiber;
    bool fiberExists;
    int32_t templateKind;
    int64_t sliceStart;
    // Grows only when the fiber yields, so the last slice of a spawn is not in it.
    int64_t totalTicks;
    uint8_t flags;
    int32_t noYieldDepth;
    HeapStackSave heaps; // the fiber's heap stack while it is switched out, else the caller's
};

// Starts with every hook null, so each call site tests its hook first and has a fallback or skips
// the step.
constinit AsyncSpawnHooks g_spawnHooks = {};
uint32_t g_fiberStackBytes = WYRM_SPAWN_FIBER_STACK;
SpawnState g_spawn = {};
AsyncSpawnQueue g_queue;
AsyncSpawnRetryQueue g_retries;

int64_t SpawnClock() {
    int64_t ticks = 0;
    win32::QueryPerformanceCounter(&ticks);
    return ticks;
}

int64_t SliceTicks() {
    const bool shortSlice = g_spawnHooks.shortBudget != nullptr && g_spawnHooks.shortBudget();
    return shortSlice ? kAsyncSpawnShortSliceTicks : kAsyncSpawnLongSliceTicks;
}

void EnterLevel(wadContext* level) {
    if (g_spawnHooks.enterLevel != nullptr) g_spawnHooks.enterLevel(level);
}
void LeaveLevel(wadContext* level) {
    if (g_spawnHooks.leaveLevel != nullptr) g_spawnHooks.leaveLevel(level);
}

// Clears the low five flag bits and the per-spawn pointers. The fiber, its heap stack, the yield
// depth and the tick total are left alone.
void ResetState() {
    g_spawn.flags &= uint8_t(~0x1F);
    g_spawn.record = nullptr;
    g_spawn.level = nullptr;
    g_spawn.object = nullptr;
    g_spawn.luaState = nullptr;
    g_spawn.templateKind = -1;
}

uint64_t StateHash(const AsyncSpawnRecord& record) {
    static const uint64_t kSpawnState = StringHash64NoCase("BRA_SPAWN");
    return record.stateHash != 0 ? record.stateHash : kSpawnState;
}

// Runs on the caller's stack even when onFiber is true; the argument says that a fiber spawn
// follows, so the object and the slice start are recorded in g_spawn. A kind that is neither
// creature nor vehicle makes nothing and leaves the status as it was.
int32_t Prepare(AsyncSpawnRecord* record, bool onFiber) {
    wadContext* level = record->levelContext;
    EnterLevel(level);
    const int32_t kind =
        g_spawnHooks.templateKind != nullptr ? g_spawnHooks.templateKind(level, record->templateHash) : -1;
    const uint64_t stateHash = StateHash(*record);
    if (onFiber) {
        g_spawn.flags |= kAsyncSpawnActive;
        g_spawn.sliceStart = SpawnClock();
    }
    if (AsyncSpawn_IsCreatureKind(kind)) {
        // A retry after a missing controller still carries the object from the earlier attempt and
        // uses it again instead of acquiring a second one.
        if (record->object == nullptr) {
            goGameObject* object = g_spawnHooks.acquireObject != nullptr
                                       ? g_spawnHooks.acquireObject(record, stateHash)
                                       : nullptr;
            if (object == nullptr) {
                record->status = kAsyncSpawnNoTemplate;
                LeaveLevel(level);
                return kind;
            }
            record->object = object;
        }
        if (onFiber) g_spawn.object = record->object;
        // A retried record arrives with its old failure status. It must be cleared here, or
        // CreatureSpawn_Step would take the new attempt for a failed one.
        record->status = kAsyncSpawnComplete;
        goSoldier* creature = g_spawnHooks.attachController != nullptr
                                  ? g_spawnHooks.attachController(record, stateHash)
                                  : nullptr;
        if (creature == nullptr) {
            record->status = kAsyncSpawnNoController;
            LeaveLevel(level);
            return kind;
        }
        record->creature = creature;
        record->status = kAsyncSpawnComplete;
        if (g_spawnHooks.notifySpawned != nullptr) g_spawnHooks.notifySpawned(record->object);
    } else if (kind == kAsyncSpawnVehicleKind) {
        goSoldier* controller = nullptr;
        goGameObject* object = g_spawnHooks.respawnVehicle != nullptr
                                   ? g_spawnHooks.respawnVehicle(record, stateHash, &controller)
                                   : nullptr;
        // No failure status is set here when the hook returns null, unlike the creature branch, so
        // such a record does not go to the retry ring on that account.
        if (object != nullptr) {
            if (onFiber) g_spawn.object = object;
            record->object = object;
            record->creature = controller;
        }
    }
    LeaveLevel(level);
    return kind;
}

// Only a creature with an object goes through the hooks, in this order: handle move, activation,
// completion call. The first and last also need a fiber spawn and a controller. Any other record
// is just marked finished.
void Finish(AsyncSpawnRecord* record, bool onFiber, int32_t kind) {
    EnterLevel(record->levelContext);
    if (record->object != nullptr && AsyncSpawn_IsCreatureKind(kind)) {
        if (onFiber && record->creature != nullptr && g_spawnHooks.moveTypedHandle != nullptr)
            g_spawnHooks.moveTypedHandle(record->creature);
        if (g_spawnHooks.activateCreature != nullptr) g_spawnHooks.activateCreature(record);
        if (onFiber && record->creature != nullptr && g_spawnHooks.callCompletionHook != nullptr)
            g_spawnHooks.callCompletionHook(record);
    }
    record->finished = 1;
    LeaveLevel(record->levelContext);
}

void FiberEntry(void* owner) {
    // An error raised by the creature's scripts ends its creation here: it must not unwind
    // through the fiber switch.
    try {
        AsyncSpawn_FiberMain(static_cast<AsyncSpawnRecord*>(owner));
    } catch (const std::exception& error) {
        tb::DebugPrintf("AsyncSpawn: the creature's creation raised: %s\n", error.what());
        // Ends the stepping: without this flag CreatureSpawn_Step would report an unfinished spawn
        // and resume a fiber whose entry has returned. The status stays as Prepare left it, so a
        // script error does not lead to a retry.
        g_spawn.flags |= kAsyncSpawnWorkDone;
    } catch (...) {
        tb::DebugPrintf("AsyncSpawn: the creature's creation raised an error\n");
        g_spawn.flags |= kAsyncSpawnWorkDone;
    }
}

// A copy of the head is stepped: the rings may be rebuilt while a spawn is under way.
bool StepHead(AsyncSpawnRecord* head) {
    // The head is copied only when a spawn starts; later calls resume the copy. The result goes
    // back into the head once done, where AsyncSpawn_Pump reads the status.
    if (!g_spawn.fiberExists) g_spawn.active = *head;
    const bool done = CreatureSpawn_Step(&g_spawn.active);
    if (done) *head = g_spawn.active;
    return done;
}

void PushRetry(const AsyncSpawnRecord& record, float delay, uint64_t count) {
    AsyncSpawnRetryRecord retry{record, delay, count};
    if (!g_retries.Push(retry))
        tb::DebugPrintf("AsyncSpawn: the retry queue is full; a spawn of %016llx is dropped\n",
                        static_cast<unsigned long long>(record.templateHash));
}

// Moves the records of other levels through a scratch ring and back, in order. The scratch ring is
// static, one per ring type, so this must not be entered again for the same type while it runs.
template <class Ring> void DropLevel(Ring* ring, wadContext* level) {
    static Ring kept;
    kept.Clear();
    for (; !ring->Empty(); ring->Pop()) {
        auto& head = ring->Head();
        const AsyncSpawnRecord& record = [&]() -> const AsyncSpawnRecord& {
            if constexpr (requires { head.record; })
                return head.record;
            else
                return head;
        }();
        if (record.levelContext != level) kept.Push(head);
    }
    ring->Clear();
    for (; !kept.Empty(); kept.Pop()) ring->Push(kept.Head());
}

} // namespace

void AsyncSpawn_InstallHooks(const AsyncSpawnHooks* hooks) {
    g_spawnHooks = hooks != nullptr ? *hooks : AsyncSpawnHooks{};
}

AsyncSpawnHooks AsyncSpawn_InstalledHooks() {
    return g_spawnHooks;
}

// The status starts as complete because it records failures; whether the spawn has ended is told
// by finished.
AsyncSpawnRecord AsyncSpawnRecord_Default() {
    AsyncSpawnRecord record{};
    for (int i = 0; i < 4; ++i) record.transform[i][i] = 1.0f;
    record.callbackArgument = -1.0f;
    record.status = kAsyncSpawnComplete;
    return record;
}

// Clearing the whole field first supplies the terminator and leaves no tail of a longer old name.
// A name that does not fit is cut to the field size less one; null just clears it.
void AsyncSpawn_SetCallbackName(AsyncSpawnRecord* record, const char* name) {
    std::memset(record->callbackName, 0, sizeof record->callbackName);
    if (name == nullptr) return;
    const size_t length = strnlen(name, kAsyncSpawnCallbackNameSize - 1);
    std::memcpy(record->callbackName, name, length);
}

// A refused call leaves the record unchanged. Bytes beyond a shorter new length keep their old
// content, so readers must go by argumentLength.
bool AsyncSpawn_SetArguments(AsyncSpawnRecord* record, const void* bytes, uint32_t length) {
    if (length > kAsyncSpawnArgumentsSize || (length != 0 && bytes == nullptr)) return false;
    if (length != 0) std::memcpy(record->arguments, bytes, length);
    record->argumentLength = length;
    return true;
}

// Results of an earlier use are wiped, since Prepare would take a leftover object for its own and
// acquire none. PushRetry bypasses this function and so keeps the object.
bool AsyncSpawn_Push(const AsyncSpawnRecord& record) {
    AsyncSpawnRecord copy = record;
    copy.status = kAsyncSpawnComplete;
    copy.object = nullptr;
    copy.creature = nullptr;
    copy.finished = 0;
    copy.callbackName[kAsyncSpawnCallbackNameSize - 1] = '\0';
    if (copy.argumentLength > kAsyncSpawnArgumentsSize) copy.argumentLength = kAsyncSpawnArgumentsSize;
    return g_queue.Push(copy);
}

void AsyncSpawn_Pump(wadContext* packageContext) {
    // Scripts starting on the spawn fiber may run a client update: the fiber cannot resume itself.
    if ((g_spawn.flags & kAsyncSpawnOnFiber) != 0) return;
    // Retries get a turn only while the queue is empty, except that a retry already on the fiber
    // keeps its turn until it ends.
    if (g_queue.Empty() || (g_spawn.flags & kAsyncSpawnFromRetry) != 0) {
        if (g_retries.Empty()) {
            g_spawn.flags &= uint8_t(~kAsyncSpawnFromRetry);
            return;
        }
        AsyncSpawnRetryRecord& head = g_retries.Head();
        // Only the head is considered, so a record of another package holds back those behind it
        // until that package is pumped.
        if (head.record.levelContext != packageContext) return;
        const float frameTime = g_spawnHooks.frameTime != nullptr ? g_spawnHooks.frameTime() : 0.0f;
        // Only the head's delay runs down, and only on calls that get this far. During a retry
        // spread over frames it simply falls further below zero, so the test below keeps passing.
        // Without a frameTime hook it never shrinks.
        head.delay -= frameTime;
        if (head.delay >= 0.0f) return;
        if (!StepHead(&head.record)) {
            // Pins the following calls to the retry ring. Otherwise a record pushed meanwhile
            // would become the head being stepped, and the retry's result would be written over
            // it.
            g_spawn.flags |= kAsyncSpawnFromRetry;
            return;
        }
        // Copied before the pop, because the slot may be reused by the push below.
        const AsyncSpawnRetryRecord done = head;
        g_retries.Pop();
        // Delays grow as squares: the first retry waits 1, and if it fails the next waits 4 with
        // count 2, then 9 with count 3. A record whose count has passed kAsyncSpawnLastRetry is
        // dropped.
        if (done.record.status != kAsyncSpawnComplete && done.retryCount <= kAsyncSpawnLastRetry) {
            const float next = float(done.retryCount + 1);
            PushRetry(done.record, next * next, done.retryCount + 1);
        }
        g_spawn.flags &= uint8_t(~kAsyncSpawnFromRetry);
        return;
    }
    AsyncSpawnRecord& head = g_queue.Head();
    if (head.levelContext != packageContext) return;
    if (!StepHead(&head)) return;
    const AsyncSpawnRecord done = head;
    g_queue.Pop();
    if (done.status != kAsyncSpawnComplete) PushRetry(done, 1.0f, 1);
}

// A spawn under way for this level is driven to its end within this call, so its fiber returns
// normally and is deleted, and then its object is destroyed. The fiberExists test is needed
// because g_spawn.level keeps its value after a fiber spawn ends.
void AsyncSpawn_CancelForLevel(wadContext* levelContext) {
    if (g_spawn.fiberExists && g_spawn.level == levelContext) {
        // Read before the loop, since the last step clears the flag that tells which ring holds
        // the record.
        const bool fromRetry = (g_spawn.flags & kAsyncSpawnFromRetry) != 0;
        while (!CreatureSpawn_Step(&g_spawn.active)) {
        }
        if (g_spawn.active.object != nullptr) Go_DestroySpawned(g_spawn.active.object);
        if (fromRetry)
            g_retries.Pop();
        else
            g_queue.Pop();
        g_spawn.flags &= uint8_t(~kAsyncSpawnFromRetry);
    }
    DropLevel(&g_queue, levelContext);
    DropLevel(&g_retries, levelContext);
}

// Works on a private copy and leaves g_spawn untouched, so it does not disturb a spawn on the
// fiber. It skips the createLuaVM step, the handle move and the completion call, and answers null
// on failure without queuing a retry.
goSoldier* AsyncSpawn_SpawnNow(const AsyncSpawnRecord& record) {
    AsyncSpawnRecord copy = record;
    copy.status = kAsyncSpawnComplete;
    copy.object = nullptr;
    copy.creature = nullptr;
    copy.finished = 0;
    const int32_t kind = Prepare(&copy, false);
    Finish(&copy, false, kind);
    return copy.creature;
}

void AsyncSpawn_Prepare(AsyncSpawnRecord* record, bool onFiber) {
    const int32_t kind = Prepare(record, onFiber);
    // Kept for the fiber's work and for AsyncSpawn_Finish, which get no kind passed to them.
    if (onFiber) g_spawn.templateKind = kind;
}

void AsyncSpawn_FiberMain(AsyncSpawnRecord* record) {
    g_spawn.record = record;
    AsyncSpawn_FiberStep(true);
}

// The same work serves the fiber and the fallback without one; onFiber only enables the two points
// where the slice may end, before and after the script state is made.
void AsyncSpawn_FiberStep(bool onFiber) {
    AsyncSpawnRecord* record = g_spawn.record;
    if (record == nullptr) {
        g_spawn.flags |= kAsyncSpawnWorkDone;
        return;
    }
    EnterLevel(record->levelContext);
    if (record->object != nullptr && AsyncSpawn_IsCreatureKind(g_spawn.templateKind)) {
        if (onFiber) CreatureSpawn_YieldIfDue(false);
        if (g_spawnHooks.createLuaVM != nullptr) g_spawnHooks.createLuaVM(record->object);
        g_spawn.luaState = nullptr;
        if (onFiber) CreatureSpawn_YieldIfDue(false);
    }
    // Set after the last yield point, because CreatureSpawn_YieldIfDue refuses to switch once the
    // work is marked done.
    g_spawn.flags |= kAsyncSpawnWorkDone;
    LeaveLevel(record->levelContext);
}

void AsyncSpawn_Finish(AsyncSpawnRecord* record, bool onFiber) {
    Finish(record, onFiber, g_spawn.templateKind);
}

// Answers true when the spawn has ended, well or not; the status tells which. The first call
// prepares the object and also runs the first slice. The record's address is handed to the fiber,
// so it must stay valid and unmoved until then, which is why callers pass g_spawn.active.
FIBER_SWITCHING_FUNCTION bool CreatureSpawn_Step(AsyncSpawnRecord* record) {
    if (!g_spawn.fiberExists) {
        ResetState();
        g_spawn.level = record->levelContext;
        g_spawn.record = record;
        AsyncSpawn_Prepare(record, true);
        // A failed preparation ends here before any fiber is made, leaving the status for
        // AsyncSpawn_Pump to act on.
        if (record->status != kAsyncSpawnComplete) {
            record->finished = 1;
            ResetState();
            return true;
        }
        (void)AsyncSpawn_AllocFiberMemory();
        Fiber_Init(&g_spawn.fiber, nullptr, &FiberEntry, record, "Spawning a creature", g_fiberStackBytes);
        if (g_spawn.fiber.handle == nullptr) {
            tb::DebugPrintf("AsyncSpawn: no fiber could be made; the spawn runs in this frame\n");
            AsyncSpawn_FiberStep(false);
            // Must precede ResetState, which sets the template kind to -1 and would make the
            // finish skip the creature's activation.
            AsyncSpawn_Finish(record, false);
            ResetState();
            return true;
        }
        g_spawn.fiberExists = true;
        // The fiber starts with a copy of the caller's heap stack, which the swap below then puts
        // in place.
        Mem_SaveHeapStack(&g_spawn.heaps);
    }
    // Restarted on each resume, so time spent in preparation or in the rest of the frame does not
    // count against the slice.
    g_spawn.sliceStart = SpawnClock();
    Mem_SwapHeapStack(&g_spawn.heaps); // the fiber's stack in, the caller's kept
    ServerScopes outer; // the caller's current contexts stay off the stacks while the fiber runs
    ServerScopes_Save(&outer);
    g_spawn.flags |= kAsyncSpawnOnFiber;
    Fiber_Run(&g_spawn.fiber);
    g_spawn.flags &= uint8_t(~kAsyncSpawnOnFiber);
    ServerScopes_Restore(&outer);
    Mem_SwapHeapStack(&g_spawn.heaps); // the caller's back, the fiber's kept
    if ((g_spawn.flags & kAsyncSpawnWorkDone) == 0) return false;
    // Runs while the active flag and the object are still set, so AsyncSpawn_IsSpawningObject
    // still answers true inside the finishing hooks.
    AsyncSpawn_Finish(record, true);
    Fiber_Delete(&g_spawn.fiber);
    g_spawn.fiberExists = false;
    g_spawn.flags &= uint8_t(~(kAsyncSpawnActive | kAsyncSpawnWorkDone | kAsyncSpawnFromRetry));
    g_spawn.record = nullptr;
    g_spawn.object = nullptr;
    g_spawn.luaState = nullptr;
    return true;
}

// Answers true whether or not it switched. force skips only the time budget: off the fiber, after
// the work is done or inside a no-yield section, a forced call returns at once too.
FIBER_SWITCHING_FUNCTION bool CreatureSpawn_YieldIfDue(bool force) {
    // The fiber test first: other threads (the collector's) read none of the spawn state.
    if (Fiber_GetCurrent() != &g_spawn.fiber || (g_spawn.flags & kAsyncSpawnOnFiber) == 0 ||
        !g_spawn.fiberExists || (g_spawn.flags & kAsyncSpawnWorkDone) != 0 || g_spawn.noYieldDepth > 0)
        return true;
    const int64_t elapsed = SpawnClock() - g_spawn.sliceStart;
    if (!force && elapsed < SliceTicks()) return true;
    g_spawn.totalTicks += elapsed;
    // The object is parked before the switch, as the rest of the frame runs while it is half made,
    // and unparked as soon as the next CreatureSpawn_Step resumes the fiber here.
    if (g_spawnHooks.park != nullptr)
        g_spawnHooks.park(g_spawn.object);
    else
        CreatureSpawn_Park(g_spawn.object);
    Fiber_Yield();
    if (g_spawnHooks.unpark != nullptr)
        g_spawnHooks.unpark(g_spawn.object);
    else
        CreatureSpawn_Unpark(g_spawn.object);
    return true;
}

FIBER_SWITCHING_FUNCTION bool CreatureSpawn_YieldInsideLua(void* L) {
    if (Fiber_GetCurrent() != &g_spawn.fiber || L == nullptr) return true;
    // The state may be half way through a load: nothing may enter it until the fiber resumes.
    void* const outer = g_spawn.luaState;
    g_spawn.luaState = L;
    (void)CreatureSpawn_YieldIfDue(false);
    // Puts back the state that was set before, so nested calls for different states unwind
    // correctly.
    g_spawn.luaState = outer;
    return true;
}

// Sections nest: with two begins, yielding becomes possible again only after the second end. An
// end without a begin is ignored, so the depth cannot go below zero.
void AsyncSpawn_NoYieldBegin() {
    ++g_spawn.noYieldDepth;
}

void AsyncSpawn_NoYieldEnd() {
    if (g_spawn.noYieldDepth > 0) --g_spawn.noYieldDepth;
}

bool AsyncSpawn_IsSpawningObject(const goGameObject* object) {
    return (g_spawn.flags & kAsyncSpawnActive) != 0 && object != nullptr && object == g_spawn.object;
}

bool AsyncSpawn_IsSpawningLuaState(const void* L) {
    return (g_spawn.flags & kAsyncSpawnActive) != 0 && L != nullptr && L == g_spawn.luaState;
}

void AsyncSpawn_SetSpawningLuaState(void* L) {
    g_spawn.luaState = L;
}

// The hidden bit is worked out from the parking state on each call and is not stored in
// g_spawn.flags.
uint8_t AsyncSpawn_Flags() {
    return uint8_t(g_spawn.flags | (CreatureSpawn_IsParked() ? kAsyncSpawnHidden : 0));
}

bool AsyncSpawn_IsParkedLuaState(const void* L) {
    return L != nullptr && L == g_spawn.luaState && CreatureSpawn_IsParked();
}

// Zero restores the built-in size. A fiber that already exists keeps its stack; the value is read
// when the next one is made.
void AsyncSpawn_SetFiberStackBytes(uint32_t bytes) {
    g_fiberStackBytes = bytes != 0 ? bytes : WYRM_SPAWN_FIBER_STACK;
}

uint32_t AsyncSpawn_FiberStackBytes() {
    return g_fiberStackBytes;
}

// Allocated on the first call; later calls return the same pointer, including null if that
// allocation failed.
void* AsyncSpawn_AllocFiberMemory() {
    static void* block = std::aligned_alloc(kAsyncSpawnFiberMemoryAlign, kAsyncSpawnFiberMemoryBytes);
    return block;
}

// The release comes last because the earlier steps still use the object, for its markers, its
// death callbacks and the id its monitored effects are found by.
void Go_DestroySpawned(goGameObject* object) {
    if (object == nullptr) return;
    if (g_spawnHooks.removeSpawnMarkers != nullptr) g_spawnHooks.removeSpawnMarkers(object);
    if (g_spawnHooks.hasTypedHandle != nullptr && g_spawnHooks.hasTypedHandle(object)) {
        if (g_spawnHooks.removeDeathCallbacks != nullptr) g_spawnHooks.removeDeathCallbacks(object);
        MonitoredEffectList_ReleaseForObject(GameObjectId_Of(object));
    }
    if (g_spawnHooks.releaseObject != nullptr) g_spawnHooks.releaseObject(object);
}

bool AsyncSpawn_HasTypedHandle(goGameObject* object) {
    return GameObjectId_Of(object) != 0;
}

// Does nothing while the object's level is unloading; otherwise either of the two messages
// destroys the object and others are ignored.
void AsyncSpawn_OnCreatureMessage(goGameObject* object, uint32_t message) {
    if (g_spawnHooks.levelUnloading != nullptr && g_spawnHooks.levelUnloading(object)) return;
    if (message == 108 || message == 109) Go_DestroySpawned(object);
}

void AsyncSpawn_OnVehicleMessage(goGameObject* object, uint32_t message) {
    if (g_spawnHooks.levelUnloading != nullptr && g_spawnHooks.levelUnloading(object)) return;
    if (message == 108 || message == 109) AsyncSpawn_DespawnVehicle(object);
}

void AsyncSpawn_DespawnVehicle(goGameObject* object) {
    if (g_spawnHooks.despawnVehicle != nullptr) g_spawnHooks.despawnVehicle(object);
}

// Unlike AsyncSpawn_CancelForLevel, this deletes the fiber without running it to its end.
// Installed hooks and the chosen stack size survive.
void AsyncSpawn_Reset() {
    if (g_spawn.fiberExists) Fiber_Delete(&g_spawn.fiber);
    g_spawn.fiberExists = false;
    g_spawn.noYieldDepth = 0;
    g_spawn.totalTicks = 0;
    ResetState();
    CreatureSpawn_ResetPark();
    g_queue.Clear();
    g_retries.Clear();
}

const AsyncSpawnQueue& AsyncSpawn_Queue() {
    return g_queue;
}

const AsyncSpawnRetryQueue& AsyncSpawn_RetryQueue() {
    return g_retries;
}
