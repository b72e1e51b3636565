#include "gameobjects/go_script_server.h"

#include "core/memory/alloc_scope.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/frame_stack.h"
#include "core/memory/global_operators.h"
#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"
#include "framework/server/svr_globals.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"

#include <new>

namespace {

// Phase-0 objects handed to the group together: eight full batches, so that each run becomes
// eight batch jobs published in one push (one tail store and one count update a run, on lines
// the workers are writing, instead of one a batch) while workers start on the first runs.
constexpr uint32_t kAppendRun = kGoScriptJobBatch * 8;

void CallUpdateJob(goScript* object) {
    if (object->desc.onUpdateJob != nullptr) object->desc.onUpdateJob(object);
}

// The job entries of phase 0: the object's own callback, read when the job runs. Jobs added in
// runs point at the object's place in a frame-memory array; jobs added alone carry the object.
void RunUpdateJob(tb::Scheduler::JobParams*, uint64_t first, uint64_t) {
    CallUpdateJob(reinterpret_cast<goScript*>(first));
}

void RunAppendedUpdateJob(tb::Scheduler::JobParams* params, uint64_t, uint64_t) {
    CallUpdateJob(*static_cast<goScript* const*>(params->data));
}

// Gathers phase-0 objects a run at a time, in list order, and adds each full run to the group
// at once: in batch mode the group pushes its whole batches together, so workers run the first
// objects while the walk is still finding the rest. When no frame memory is left for a run,
// objects are added one at a time.
class UpdateJobAppender {
public:
    explicit UpdateJobAppender(tb::Scheduler::JobGroup* group) : group_(group) {
        JobEntry_Make(&appended_, &RunAppendedUpdateJob, 0);
        JobEntry_Make(&single_, &RunUpdateJob, 0);
    }
    ~UpdateJobAppender() { Flush(); }
    UpdateJobAppender(const UpdateJobAppender&) = delete;
    UpdateJobAppender& operator=(const UpdateJobAppender&) = delete;

    void Add(goScript* object) {
        if (run_ == nullptr) {
            run_ = group_->frame != nullptr
                       ? static_cast<goScript**>(BumpRange_AllocLow(
                             group_->frame, kAppendRun * sizeof(goScript*), 16, "script job objects"))
                       : nullptr;
            if (run_ == nullptr) {
                group_->AddJobs(&single_, reinterpret_cast<uint64_t>(object), 0, 1);
                return;
            }
        }
        run_[count_++] = object;
        if (count_ == kAppendRun) Flush();
    }

private:
    void Flush() {
        if (count_ == 0) return;
        group_->AddJobsStrided(&appended_, count_, run_, static_cast<int32_t>(sizeof(goScript*)), 0, 0,
                               nullptr, 0);
        run_ = nullptr;
        count_ = 0;
    }

    tb::Scheduler::JobGroup* group_;
    uint64_t appended_ = 0;
    uint64_t single_ = 0;
    goScript** run_ = nullptr;
    uint32_t count_ = 0;
};

// Objects phase 1 fetches ahead of its list walk: each step waits for the next pointer, and
// after phase 0's jobs the objects' lines sit in the workers' caches, a round trip an object.
constexpr uint32_t kWalkAhead = 8;

// Counts the server's updates, so that phase 1 uses only the walk order of this update's phase 0.
uint32_t g_scriptUpdateSerial = 0;

// The words phase 1 reads of an object.
void PrefetchForUpdate(const svrClientList* client) {
    const auto* object = static_cast<const goScript*>(client);
    __builtin_prefetch(&client->next);
    __builtin_prefetch(&object->desc.onUpdate);
    __builtin_prefetch(&object->flags);
}

// Room for phase 0's walk order, only while the frame memory has plenty to spare: the order is
// a hint, and what other work needs of the frame comes first. Null otherwise.
svrClientList** TakeWalkOrder(BumpRange* frame, uint32_t count) {
    if (frame == nullptr || count == 0) return nullptr;
    const uint64_t bytes = uint64_t{count} * sizeof(svrClientList*);
    const uint64_t cursor = frame->cursor.load(std::memory_order_relaxed);
    const uint64_t end = frame->end.load(std::memory_order_acquire);
    if (end < cursor || end - cursor < bytes * 4 + 64) return nullptr;
    return static_cast<svrClientList**>(BumpRange_AllocLow(frame, bytes, 16, "script walk order"));
}

bool SkipsScriptUpdate(const goScript* object) {
    return (object->flags & kGoScriptSkipUpdates) != 0 || (object->flags & kGoScriptUpdatesEnabled) == 0;
}

// The scratch region for the length of the update; the frame stack's offset comes back on
// every way out.
class ScratchScope {
public:
    ScratchScope() : stack_(FrameStack_Current()) {
        if (stack_ == nullptr) return;
        saved_ = stack_->offset;
        void* start = FrameStack_Alloc(stack_, static_cast<uint32_t>(kGoScriptScratchBytes), 16);
        if (start == nullptr) return;
        region_.cursor.store(reinterpret_cast<uint64_t>(start), std::memory_order_relaxed);
        region_.end = reinterpret_cast<uint64_t>(start) + kGoScriptScratchBytes;
        goScript_SetScratchRegion(&region_);
    }
    ~ScratchScope() {
        goScript_SetScratchRegion(nullptr);
        if (stack_ != nullptr) stack_->offset = saved_;
    }
    ScratchScope(const ScratchScope&) = delete;
    ScratchScope& operator=(const ScratchScope&) = delete;

private:
    FrameStackAllocator* stack_;
    int32_t saved_ = 0;
    goScriptScratch region_{};
};

} // namespace

// Contexts

goScriptContext::goScriptContext(const svrMultiClientParm* contextParm,
                                 MemPool* const (&packagePools)[kGoScriptPoolCount])
    : svrContext(contextParm) {
    for (int32_t i = 0; i < kGoScriptPoolCount; ++i) pools[i] = packagePools[i];
}

void goScriptContext::UpdateClients(void* phaseRecord) {
    auto* record = static_cast<goScriptPhase*>(phaseRecord);
    if (record == nullptr) return;
    if (record->phase == 0) {
        const uint32_t capacity = active.count;
        svrClientList** order = TakeWalkOrder(record->group.frame, capacity);
        walkOrder = order;
        walkOrderUpdate = g_scriptUpdateSerial;
        uint32_t count = 0;
        UpdateJobAppender jobs(&record->group);
        for (svrClientList* c = active.head; c != nullptr;) {
            svrClientList* next = c->next; // jobs pushed at once may already be running
            if (order != nullptr && count < capacity) order[count++] = c;
            auto* object = static_cast<goScript*>(c);
            if (!SkipsScriptUpdate(object) && object->desc.onUpdateJob != nullptr) jobs.Add(object);
            c = next;
        }
        walkOrderCount = count;
        return;
    }
    // The order phase 0 saw, while the list is as it was then; a changed list only makes the
    // fetches miss.
    svrClientList* const* order =
        walkOrder != nullptr && walkOrderUpdate == g_scriptUpdateSerial ? walkOrder : nullptr;
    const uint32_t orderCount = order != nullptr ? walkOrderCount : 0;
    walkOrder = nullptr;
    walkOrderCount = 0;
    for (uint32_t i = 0; i < orderCount && i < kWalkAhead; ++i) PrefetchForUpdate(order[i]);
    // Objects made during the walk join the list's tail and run first in the next update; ended
    // ones stay linked until the server's next pass over its requests.
    const uint32_t snapshot = active.count;
    uint32_t index = 0;
    for (svrClientList* c = active.head; c != nullptr && index < snapshot; ++index) {
        if (index + kWalkAhead < orderCount) PrefetchForUpdate(order[index + kWalkAhead]);
        svrClientList* next = c->next; // an update may end its own object
        auto* object = static_cast<goScript*>(c);
        if (!SkipsScriptUpdate(object) && object->desc.onUpdate != nullptr) object->desc.onUpdate(object);
        c = next;
    }
}

svrClientParm* goScriptContext::CreateClientParm(const void* chunkHeader, const svrClientType* record) {
    if (chunkHeader == nullptr || record == nullptr) return nullptr;
    void* memory = Mem_GlobalAlloc(sizeof(goScriptParm), 16);
    if (memory == nullptr) return nullptr;
    auto* parm = new (memory) goScriptParm{};
    if (!goScriptParm::InitFromRecord(parm, record, static_cast<const WadChunkHeader*>(chunkHeader))) {
        Mem_GlobalFree(parm);
        return nullptr;
    }
    return parm;
}

bool goScriptContext::CanActivateClient(svrClientList* client) {
    auto* object = static_cast<goScript*>(client);
    (void)goScript_CallOnActivate(object, object, 0, 0);
    return true;
}

bool goScriptContext::CanDeactivateClient(svrClientList* client) {
    auto* object = static_cast<goScript*>(client);
    (void)goScript_CallOnDeactivate(object, object, 0, 0);
    return true;
}

svrClientList* goScriptContext::CreateClient(const svrClientParm* clientParm, void* owner) {
    if (clientParm == nullptr || clientParm->ServerId() != kGoScriptServerId || pools[0] == nullptr)
        return nullptr;
    void* block = Mem_PoolAlloc(pools[0]);
    if (block == nullptr) return nullptr;
    return new (block)
        goScript(static_cast<const goScriptParm*>(clientParm), static_cast<goGameObject*>(owner));
}

void goScriptContext::DestroyClient(svrClientList* client) {
    auto* object = static_cast<goScript*>(client);
    object->~goScript();
    Mem_PoolFree(pools[0], object);
}

// Server

goScriptServer::goScriptServer() : svrMultiContext(kGoScriptServerId) {
    flags |= kSvrFlagSwitchPackage;
}

void goScriptServer::Update(void* updateArg) {
    (void)updateArg;
    ++g_scriptUpdateSerial;
    ScratchScope scratch;
    for (uint32_t phase = 0; phase < 2; ++phase) {
        goScriptPhase record;
        record.phase = phase;
        // Each object is one job; each full batch of them is one ring push whose records the
        // running thread makes, so ten thousand objects do not cost ten thousand pushes,
        // wake-ups and record writes here, and the kick pushes only the last, partial batch.
        record.group.Init(JobGroup_FrameMemory(), 0, 0, 1, false, nullptr);
        record.group.batchSize = kGoScriptJobBatch;
        svrMultiContext::Update(&record);
        record.group.Kick();
        record.group.Wait(true);
    }
}

svrContextBase* goScriptServer::NewContext(const svrMultiClientParm* contextParm, void* owner) {
    (void)owner;
    wadContext* package = wadCurrentContext();
    if (package == nullptr) {
        tb::DebugPrintf("goScriptServer: a context needs a current package\n");
        return nullptr;
    }
    MemPool* pools[kGoScriptPoolCount] = {};
    // Every script context of a package shares its five pools.
    if (package->TrackedPools(kGoScriptTrackedKind, pools, kGoScriptPoolCount) < kGoScriptPoolCount) {
        for (int32_t i = 0; i < kGoScriptPoolCount; ++i) {
            if (pools[i] != nullptr) continue;
            const goScriptPoolShape& shape = kGoScriptPoolShapes[i];
            pools[i] = package->AllocTracked(kGoScriptTrackedKind, shape.blockSize, shape.alignment,
                                             shape.blocksPerChunk);
            if (pools[i] == nullptr) return nullptr;
        }
    }
    void* memory = Mem_GlobalAlloc(sizeof(goScriptContext), 16);
    return memory != nullptr ? new (memory) goScriptContext(contextParm, pools) : nullptr;
}

void goScriptServer::DeleteContext(svrContextBase* context) {
    if (context == nullptr) return;
    context->~svrContextBase();
    Mem_GlobalFree(context);
}

bool goScriptServer::OnContextActivate(svrContextBase* context) {
    if (!svrMultiContext::OnContextActivate(context)) return false;
    auto* scripts = static_cast<goScriptContext*>(context);
    for (svrClientList* c = scripts->active.head; c != nullptr;) {
        svrClientList* next = c->next;
        (void)goScript_CallOnActivate(static_cast<goScript*>(c), nullptr, 0, 0);
        c = next;
    }
    return true;
}

bool goScriptServer::OnContextDeactivate(svrContextBase* context) {
    if (!svrMultiContext::OnContextDeactivate(context)) return false;
    auto* scripts = static_cast<goScriptContext*>(context);
    for (svrClientList* c = scripts->active.head; c != nullptr;) {
        svrClientList* next = c->next;
        (void)goScript_CallOnDeactivate(static_cast<goScript*>(c), nullptr, 0, 0);
        c = next;
    }
    return true;
}

goScriptServer* goScriptServer_Get() {
    return static_cast<goScriptServer*>(svrGetServer(kGoScriptServerId));
}
