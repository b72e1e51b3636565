/*
 * Ticks the animated clients once a frame, as jobs where it can, and clears what the server still
 * holds on a package's objects when that package goes. Update opens a job group, lets the contexts
 * hand their clients to ListClient, pushes the listed ones in batches, runs the serial ones on the
 * calling thread, waits, and then applies the poses. The job list, its two counts and clientGroup_
 * have meaning only during that call. Ticks asked for at other times go through RequestTick into a
 * queue that TickQueuedClients ticks and ApplyQueuedPoses later empties. The package methods work
 * on the same lists, the group streamer and the contexts.
 */
#include "anim/anm_server.h"

#include "anim/anm_client.h"
#include "anim/anm_context.h"
#include "anim/anm_group_streamer.h"
#include "anim/anm_object_hooks.h"
#include "anim/anm_seams.h"
#include "anim/tree/anm_node_factory.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/global_operators.h"
#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"
#include "core/threads/job_group.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_game_object.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <atomic>
#include <new>

namespace {

using tb::Scheduler::JobGroup;
using tb::Scheduler::JobParams;

constexpr uint16_t kAnmJobTag = 2;
constexpr int32_t kSafeRefBytes = 64 * 1024;

// The last server made (the program has one).
std::atomic<anmServer*> g_server{nullptr};

// Null when there is no memory or the range is full. Update still works then: ListClient makes no
// own jobs and PushBatch ticks on the calling thread. The record is carved from the range and not
// freed here, so the pointer must not outlive the range.
JobGroup* NewGroup(BumpRange* memory, const char* name) {
    if (memory == nullptr) return nullptr;
    void* block = BumpRange_AllocLow(memory, sizeof(JobGroup), alignof(JobGroup), name);
    if (block == nullptr) return nullptr;
    JobGroup* group = JobGroup_Construct(block, memory, kAnmJobTag, 1, 1, false, name);
    group->batchSize = 0; // each job pushed on its own
    return group;
}

template <class F> void ForContexts(svrContextArray& array, F f) {
    for (int32_t i = 0; i < array.count; ++i) f(static_cast<anmContext*>(array.entries[i]));
}

// A null heap or a null pointer counts as outside, so callers may pass list slots that were
// already cleared.
bool InHeap(HeapZone* heap, const void* p) {
    return heap != nullptr && p != nullptr && HeapZone_Contains(heap, p);
}

} // namespace

anmServer::anmServer() : svrMultiContext(kAnmServerId) {
    g_server.store(this, std::memory_order_release);
    safeRefMemory_ = Mem_GlobalAlloc(kSafeRefBytes, 16);
    // Without the block no pool is installed and the server is still usable; the destructor tests
    // the same pointer.
    if (safeRefMemory_ != nullptr) anmSafeRefPool_Install(safeRefMemory_, kSafeRefBytes);
    RegisterServerNodeFactories();
}

anmServer::~anmServer() {
    anmServer* self = this;
    // Cleared only if this server is still the last one made. The exchange writes the value it
    // found into its first argument on failure, which is why a local copy of this is passed.
    g_server.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    anmObjectHooks_Install(false);
    if (safeRefMemory_ != nullptr) {
        // The pool is taken out before its memory is freed, so that nothing can reach the block in
        // between.
        anmSafeRefPool_Install(nullptr, 0);
        Mem_GlobalFree(safeRefMemory_);
    }
}

anmServer* anmServer_Get() {
    // Only this module's server: a test may register another kind under id 2.
    anmServer* made = g_server.load(std::memory_order_acquire);
    // Both must agree: the last server made and the one registered under the id. A server made but
    // not registered yields null.
    return made != nullptr && svrGetServer(kAnmServerId) == made ? made : nullptr;
}

svrContextBase* anmServer::NewContext(const svrMultiClientParm* parm, void*) {
    void* memory = Mem_GlobalAlloc(sizeof(anmContext), 16);
    if (memory == nullptr) return nullptr;
    // Built in place in memory from Mem_GlobalAlloc, so DeleteContext has to run the destructor by
    // hand and give the block back with Mem_GlobalFree; a plain delete would not match.
    return new (memory) anmContext(parm, contextSizes_);
}

void anmServer::DeleteContext(svrContextBase* context) {
    if (context == nullptr) return;
    context->~svrContextBase();
    Mem_GlobalFree(context);
}

// --- the update ---------------------------------------------------------------------------

void anmServer::TickBatch(JobParams*, uint64_t clients, uint64_t count) {
    // The integer is the address of the first slot inside jobList_, not a copy of the clients. The
    // slots must stay as they are until the group has been waited for.
    auto** list = reinterpret_cast<anmClient**>(clients);
    for (uint64_t i = 0; i < count; ++i) list[i]->RunTickJob();
}

void anmServer::TickOne(JobParams*, uint64_t client, uint64_t) {
    reinterpret_cast<anmClient*>(client)->RunTickJob();
}

void anmServer::ListClient(anmClient* client) {
    ++ticked_;
    // Serial wins over own-job: a client with both flags goes to the back of the list and ticks on
    // the updating thread.
    if ((client->flags & kAnmClientOwnJob) != 0 && (client->flags & kAnmClientSerial) == 0 &&
        clientGroup_ != nullptr) {
        uint64_t entry;
        JobEntry_Make(&entry, &TickOne, kAnmJobTag);
        clientGroup_->AddJobs(&entry, reinterpret_cast<uint64_t>(client), 0, 1);
        return;
    }
    // Parallel clients fill the list from the front and serial ones from the back, so it is full
    // when the two counts together reach its size. Testing one count alone would let the two ends
    // overwrite each other.
    if (parallelCount_ + serialCount_ >= kAnmJobListEntries) {
        client->RunTickJob();
        return;
    }
    if ((client->flags & kAnmClientSerial) != 0) {
        // With 2048 entries the first serial client lands in slot 2047 and the second in 2046.
        jobList_[kAnmJobListEntries - 1 - serialCount_++] = client;
        return;
    }
    jobList_[parallelCount_++] = client;
}

void anmServer::PushBatch(uint32_t first, uint32_t count) {
    // The batch function is called directly with the same arguments a job would get, so both ways
    // do the same work.
    if (clientGroup_ == nullptr) {
        TickBatch(nullptr, reinterpret_cast<uint64_t>(&jobList_[first]), count);
        return;
    }
    uint64_t entry;
    JobEntry_Make(&entry, &TickBatch, kAnmJobTag);
    clientGroup_->AddJobs(&entry, reinterpret_cast<uint64_t>(&jobList_[first]), count, 1);
}

void anmServer::Update(void* updateArg) {
    updating_.store(true, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // Last frame's event clients are forgotten before a tick can add new ones.
    eventClientCount_.store(0, std::memory_order_relaxed);
    // ticked_ is reset here but not at the end, which lets TickedLastUpdate answer between
    // updates.
    parallelCount_ = serialCount_ = ticked_ = 0;
    clientGroup_ = NewGroup(jobMemory_ != nullptr ? jobMemory_ : JobGroup_FrameMemory(), "Job counter");

    // The flag has to be set before the base update below, because ListClient reads it while the
    // contexts hand over their clients.
    for (goGameObject* main : {anmSeam_PlayerObject(), anmSeam_CompanionObject()})
        if (anmClient* c = anmClient_OfObject(main)) c->flags |= kAnmClientOwnJob;

    svrMultiContext::Update(updateArg);

    // For 20 parallel clients this pushes slots 0 to 7, 8 to 15 and 16 to 19; the last batch is
    // the short one.
    for (uint32_t at = 0; at < parallelCount_; at += kAnmClientsPerJob)
        PushBatch(at, parallelCount_ - at < kAnmClientsPerJob ? parallelCount_ - at : kAnmClientsPerJob);
    // Walks up from the lowest serial slot, so the client listed last ticks first.
    for (uint32_t i = kAnmJobListEntries - serialCount_; i < kAnmJobListEntries; ++i)
        jobList_[i]->RunTickJob();
    if (goGameObject* player = anmSeam_PlayerObject()) (void)anmSeam_StartReticleCast(player);
    if (clientGroup_ != nullptr) {
        clientGroup_->Kick();
        // Nothing below may run earlier: the poses are read from clients the jobs were still
        // ticking, and the batches point into jobList_.
        clientGroup_->Wait(true);
    }
    ServiceStream();

    std::atomic_thread_fence(std::memory_order_seq_cst);
    ForEachClient([](anmClient* c, void*) { c->ApplyPose(); }, nullptr, true);
    // The group's record lies in job memory that this code does not own, so the pointer is dropped
    // before the update ends.
    clientGroup_ = nullptr;
    parallelCount_ = serialCount_ = 0;
    updating_.store(false, std::memory_order_release);
}

void anmServer::ForEachClient(void (*operation)(anmClient*, void*), void* user, bool all) {
    for (int32_t i = 0; i < activeContexts.count; ++i) {
        auto* context = static_cast<anmContext*>(activeContexts.entries[i]);
        // Unless all is asked for, a context is passed over when it has no active clients or when
        // it is pausable and either it or the whole server side is halted.
        if (!all &&
            ((context->pausable && (context->halted || svrHaltPausable)) || context->activeClientCount == 0))
            continue;
        svrContainer_ForEach(context->active, [&](svrClientList* c) {
            if (c->Kind() == 0) operation(static_cast<anmClient*>(c), user);
        });
    }
}

int32_t anmServer::AddEvaluationJobs(JobGroup* group) {
    if (group == nullptr) return 0;
    uint64_t entry;
    JobEntry_Make(
        &entry,
        [](JobParams*, uint64_t client, uint64_t) {
            reinterpret_cast<anmClient*>(client)->ResolveModelJoints();
        },
        kAnmJobTag);
    int32_t added = 0;
    anmClient* main[2] = {anmClient_OfObject(anmSeam_PlayerObject()),
                          anmClient_OfObject(anmSeam_CompanionObject())};
    for (anmClient* c : main) {
        // The main characters are tested for being active but not for being culled, so they get a
        // job even when the culled flag is set.
        if (c == nullptr || !c->IsActive()) continue;
        if (group->AppendJobs(&entry, reinterpret_cast<uint64_t>(c), 0, 1, nullptr, 0) >= 0) ++added;
    }
    struct Walk {
        JobGroup* group;
        uint64_t entry;
        anmClient* skip[2];
        int32_t added;
    } walk{group, entry, {main[0], main[1]}, added};
    ForEachClient(
        [](anmClient* c, void* user) {
            auto* w = static_cast<Walk*>(user);
            // The main characters had their turn above; a second job would resolve the same client
            // twice at the same time.
            if (c == w->skip[0] || c == w->skip[1] || (c->flags & kAnmClientCulled) != 0) return;
            // A negative answer means the job was not appended, and the client is left out of the
            // count.
            if (w->group->AppendJobs(&w->entry, reinterpret_cast<uint64_t>(c), 0, 1, nullptr, 0) >= 0)
                ++w->added;
        },
        &walk, false);
    return walk.added;
}

// --- late ticks and events ----------------------------------------------------------------

void anmServer::RequestTick(anmClient* client) {
    if (IsUpdating()) {
        client->Tick();
        return;
    }
    // The flag marks a client as already in the list, so asking twice in one frame takes one slot.
    if ((client->flags & kAnmClientQueued) != 0) return;
    if (lateTickCount_ >= kAnmLateTickEntries) {
        // A full list does not lose the tick: the client is ticked now.
        client->Tick();
        return;
    }
    lateTicks_[lateTickCount_++] = client;
    client->flags |= kAnmClientQueued;
}

void anmServer::ApplyQueuedPoses() {
    for (uint32_t i = 0; i < lateTickCount_; ++i) {
        anmClient* c = lateTicks_[i];
        // A slot may have been nulled by a removal, and a cleared flag means the client was dealt
        // with already.
        if (c == nullptr || (c->flags & kAnmClientQueued) == 0) continue;
        c->ApplyPose();
        c->flags &= ~kAnmClientQueued;
    }
    lateTickCount_ = 0;
}

void anmServer::TickQueuedClients() {
    if (lateTickCount_ == 0) return;
    // Makes RequestTick take its immediate branch. Without it the call below would find the queued
    // flag set and return without ticking.
    updating_.store(true, std::memory_order_release);
    for (uint32_t i = 0; i < lateTickCount_; ++i) {
        anmClient* c = lateTicks_[i];
        if (c == nullptr || (c->flags & kAnmClientQueued) == 0) continue;
        RequestTick(c);
        // Whatever the tick did to the flag, it must be set afterwards, or ApplyQueuedPoses would
        // pass the client over.
        c->flags |= kAnmClientQueued;
    }
    updating_.store(false, std::memory_order_release);
}

void anmServer::AddEventClient(anmClient* client) {
    // The atomic add gives each calling job a slot of its own. With 512 entries, the 513th call
    // gets index 512 and stores nothing, while the count reads 513.
    const uint32_t i = eventClientCount_.fetch_add(1, std::memory_order_acq_rel);
    // Entries past the list are not stored; readers clamp the count.
    if (i < kAnmEventClientEntries) eventClients_[i] = client;
}

uint32_t anmServer::EventClientCount() const {
    const uint32_t n = eventClientCount_.load(std::memory_order_acquire);
    return n < kAnmEventClientEntries ? n : kAnmEventClientEntries;
}

void anmServer::RemoveEventClient(anmClient* client) {
    const uint32_t n = EventClientCount();
    // Slots are nulled rather than closed up, so indices stay valid and readers of EventClient
    // must expect null.
    for (uint32_t i = 0; i < n; ++i)
        if (eventClients_[i] == client) eventClients_[i] = nullptr;
}

void anmServer::RemoveLateTick(anmClient* client) {
    for (uint32_t i = 0; i < lateTickCount_; ++i)
        if (lateTicks_[i] == client && (client->flags & kAnmClientQueued) != 0) lateTicks_[i] = nullptr;
}

// --- packages -----------------------------------------------------------------------------

bool anmServer::DropPackageClients(HeapZone* packageHeap, bool keepStream) {
    for (uint32_t i = 0; i < lateTickCount_; ++i) {
        anmClient* c = lateTicks_[i];
        // The test is on the address of the client itself; DestroyPackageClients tests the
        // client's data and object instead.
        if (c != nullptr && (c->flags & kAnmClientQueued) != 0 && InHeap(packageHeap, c))
            lateTicks_[i] = nullptr;
    }
    const uint32_t n = EventClientCount();
    for (uint32_t i = 0; i < n; ++i)
        if (InHeap(packageHeap, eventClients_[i])) eventClients_[i] = nullptr;
    if (keepStream) return true;
    (void)streamer_.OnOwnerRemoved(packageHeap);
    return !streamer_.BusyWith(packageHeap);
}

bool anmServer::ServiceStream() {
    if (streamer_.Update() && streamer_.QueuedCount() != 0) streamer_.StartNextRequest();
    return streamer_.Busy();
}

void anmServer::ReleasePackageGroups(wadContext* package) {
    if (package == nullptr) return;
    HeapZone* heap = package->scope.heap;
    (void)streamer_.OnOwnerRemoved(heap);
    // Variants this package owns in other packages' sets.
    const int32_t loaded = package->objectCounts[1] < kWadObjectArrayCapacity ? package->objectCounts[1]
                                                                              : kWadObjectArrayCapacity;
    for (int32_t i = 0; i < loaded; ++i)
        streamer_.ReleaseOwnerGroups(static_cast<anmAnimSet*>(package->objectArrays[1][i]), heap);
    // The list is emptied so that a second release of the same package finds no loaded sets.
    for (int32_t i = 0; i < loaded; ++i) package->objectArrays[1][i] = nullptr;
    package->objectCounts[1] = 0;
    // The package's own sets go: every variant linked into them, and every owner's note of them.
    const int32_t streamed = package->objectCounts[0] < kWadObjectArrayCapacity ? package->objectCounts[0]
                                                                                : kWadObjectArrayCapacity;
    wadServer* wads = wadServer_Get();
    for (int32_t i = 0; i < streamed; ++i) {
        auto* set = static_cast<anmAnimSet*>(package->objectArrays[0][i]);
        // Runs even when there is no package server; only the owners' notes below need one.
        streamer_.ReleaseSet(set);
        if (wads == nullptr) continue;
        for (svrContextArray* array : {&wads->activeContexts, &wads->inactiveContexts})
            for (int32_t c = 0; c < array->count; ++c)
                anmGroupStreamer_ForgetSet(static_cast<wadContext*>(array->entries[c]), set);
    }
}

int32_t anmServer::DestroyPackageClients(HeapZone* packageHeap) {
    if (packageHeap == nullptr) return 0;
    int32_t destroyed = 0;
    svrImmediateScope immediate;
    for (svrContextArray* array : {&activeContexts, &inactiveContexts}) {
        ForContexts(*array, [&](anmContext* context) {
            // Gather first: a removal changes the lists.
            anmClient* doomed[256];
            int32_t count = 0;
            context->ForEachClient(
                [&](svrClientList* item) {
                    auto* c = static_cast<anmClient*>(item);
                    if (item->Kind() != 0 || count >= 256) return;
                    // Either one in the heap is enough: a client from another package that plays
                    // this package's data must go as well.
                    if (InHeap(packageHeap, c->parameters) || InHeap(packageHeap, c->gameObject))
                        doomed[count++] = c;
                },
                true);
            for (int32_t i = 0; i < count; ++i) {
                anmClient* c = doomed[i];
                // An active client is taken off the active list before it is removed; only
                // removals that succeed are counted.
                if (c->IsActive()) context->DeactivateClient(c);
                if (context->RemoveClient(c)) ++destroyed;
            }
        });
    }
    return destroyed;
}

void anmServer::DropWadReferences(HeapZone* packageHeap) {
    if (packageHeap == nullptr) return;
    // The heap's address serves as the package's identity for the contexts.
    const uint64_t owner = reinterpret_cast<uintptr_t>(packageHeap);
    for (svrContextArray* array : {&activeContexts, &inactiveContexts})
        ForContexts(*array, [&](anmContext* context) { context->ReleasePackage(owner); });
}
