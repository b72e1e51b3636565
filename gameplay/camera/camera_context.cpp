/*
 * Runs the camera's cameras and targets once a frame and keeps the server that owns their
 * contexts. The server's update opens a visibility job group, lets the contexts update their
 * clients, waits for the rays and only then runs the blender, so the blender sees this frame's
 * targets and histories. Targets queue rays through a function pointer in their inputs; the rays'
 * answers come back as bits in each target's history. The server pointer, the visibility task, the
 * frame time and a count of target walks are module-wide state. Apart from the ray jobs, the code
 * expects to run on the main thread.
 */
#include "gameplay/camera/camera_context.h"

#include "core/math/ranmar.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "engine/physics/collision_casts.h"
#include "framework/schema/schema.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameplay/camera/camera_aim.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_dynamic_targets.h"
#include "gameplay/camera/camera_host.h"
#include "gameplay/camera/camera_setup.h"
#include "gameplay/camera/camera_state.h"
#include "gameplay/camera/camera_targets.h"
#include "gameplay/camera/camera_view.h"
#include "resources/wad_chunk.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

namespace camera {

namespace {

Server* g_server = nullptr;
VisibilityTask g_visibility;
// Written by the server's update before the contexts run. A target walk outside that update reuses
// the last frame's step, and before the first frame it is 0.
float g_frameTime = 0.0f;
// Target walks so far (the frame update's and UpdateAllTargets'), for the blender's freshness test.
uint32_t g_targetUpdates = 0;
// The group when no frame memory is up (tests, the first frames before the frame regions).
alignas(tb::Scheduler::JobGroup) unsigned char g_ownGroup[sizeof(tb::Scheduler::JobGroup)];
constexpr uint16_t kVisibilityJobTag = 7;

// Clients are built in place in pool blocks of this size, so a larger client would write into the
// neighbouring block.
static_assert(sizeof(Client) <= kClientBlockSize, "a camera client must fit its pool's block");
constexpr float kVisibilityReach = 100.0f;

// The casts go down through the shared client bases and check nothing at run time: the caller must
// already know that the client is of the target kind, from its list or from Kind().
Target* AsTarget(svrClientList* client) {
    return static_cast<Target*>(static_cast<dc::ClientBase*>(static_cast<goClient*>(client)));
}

// The job's index is the request's slot. It stays below the request capacity, so narrowing it to
// 32 bits loses nothing.
void VisibilityJob(tb::Scheduler::JobParams*, uint64_t index, uint64_t) {
    CastVisibilityRay(static_cast<uint32_t>(index));
}

// What the targets read of the camera this frame: view 1, the blender's camera position, the
// globals and the frame's time step.
TargetCameraInputs TargetInputs() {
    // Filled anew for each walk, because view, camera position and frame time may have changed
    // since the last one. Without a blender the camera position is the origin with w = 1.
    TargetCameraInputs in;
    in.mainView = GetView(1);
    const Blender* blender = Blender_Get();
    in.cameraPosition = blender != nullptr ? blender->GetOutputMatrix().r[3] : Vec4_Set(0, 0, 0, 1);
    in.globals = Camera_Globals();
    in.dt = g_frameTime;
    in.queueVisibility = &QueueVisibilityRequest;
    return in;
}

// `base` or a type whose base chain reaches it.
bool RecordTypeDerivesFrom(int32_t type, int32_t base) {
    return dc::IsA(type, base);
}

// The two pools of the package current when a context is made: the recorded ones, else new.
bool PackagePools(MemPool** clients, MemPool** targets) {
    wadServer* wads = wadServer_Get();
    wadContext* package = wads != nullptr ? wads->CurrentWad() : nullptr;
    if (package == nullptr) {
        tb::DebugPrintf("camera::Server: a context made without a current package has no pools\n");
        return false;
    }
    MemPool* pools[2] = {nullptr, nullptr};
    // Both pools must be on record to be reused, and the first is taken as the client pool. That
    // relies on the allocation order below, clients before targets; swapping the two calls would
    // put targets into client blocks.
    if (package->TrackedPools(kContextPoolKind, pools, 2) >= 2) {
        *clients = pools[0];
        *targets = pools[1];
        return true;
    }
    *clients = package->AllocTracked(kContextPoolKind, kClientBlockSize, 16, kContextPoolGrowth);
    *targets = *clients != nullptr
                   ? package->AllocTracked(kContextPoolKind, kTargetBlockSize, 16, kContextPoolGrowth)
                   : nullptr;
    if (*clients == nullptr || *targets == nullptr) {
        tb::DebugPrintf("camera::Server: no camera pools in package '%s'\n", package->ChunkName());
        return false;
    }
    return true;
}

} // namespace

void BuildTargetFrameInfo(TargetFrameInfo* out) {
    *out = TargetFrameInfo{};
    // The record is reset before this call, so whatever the host leaves alone reads as null or no
    // aim ray. Without a player the aim fields are cleared again afterwards, but a companion the
    // host filled in stays.
    Host().fillFrameInfo(out);
    // Without a player there is nothing to aim.
    if (out->Player == nullptr) {
        out->PlayerMoveTarget = nullptr;
        out->HasAimRay = false;
    }
}

VisibilityTask& Visibility() {
    return g_visibility;
}

// Must run before the contexts update, since a target's request is dropped while no group is open.
// Everything the jobs share, the filter and the origin, is settled here and not written again
// until the next frame's start.
void StartTargetVisibilityTask() {
    VisibilityTask& task = g_visibility;
    task.count = 0;
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    goGameObject* player = Host().playerObject();
    filter.ExcludeGameObject = player != nullptr ? player->Parent() : nullptr;
    filter.EntityType = 0x10002;
    filter.CollidesWith = 0x480;
    // Only a default: each ray replaces it with the object its own request ignores. It also keeps
    // the player at hand for targets that let their owner block the ray.
    filter.SourceGameObject = player;
    task.filter = filter;
    const Blender* blender = Blender_Get();
    // The blender runs after the targets in the frame, so this is the camera position its last run
    // left behind.
    task.origin = blender != nullptr ? blender->GetOutputMatrix().r[3] : Vec4_Set(0, 0, 0, 1);
    AtomicFrameAllocator* frame = FrameRegion_Current();
    void* memory = frame != nullptr ? frame->Allocate(sizeof(tb::Scheduler::JobGroup), 64) : nullptr;
    // The group and its job records are placed separately. When the group falls back to the
    // module's own storage, JobGroup_FrameMemory may still give a range for the records, and then
    // jobs are pushed as usual; only a null range makes the rays run at once.
    BumpRange* range = frame != nullptr && memory != nullptr ? &frame->range : JobGroup_FrameMemory();
    if (memory == nullptr) memory = g_ownGroup;
    // Without frame memory the group carves no job records: it can only be kicked and waited for.
    task.group = JobGroup_Construct(memory, range, kVisibilityJobTag,
                                    range != nullptr ? kVisibilityRequestCapacity : 0, 1, false,
                                    "CameraTargetVisibilityTask");
    task.group->batchSize = 1; // each ray job is pushed as it is added
    task.pushesJobs = range != nullptr;
}

// Does nothing when no group is open, so a second call in a frame is harmless. Histories are
// written only after the group is done, because until then a job may still be writing its answer.
void FinishTargetVisibilityTask() {
    VisibilityTask& task = g_visibility;
    if (task.group == nullptr) return;
    task.group->Kick();
    uint32_t cursor = 0;
    // The waiting thread works through queued jobs itself, one per pass, and pauses only when it
    // found none to run.
    while (!JobGroup_IsDone(task.group))
        if (!Scheduler_RunOneJob(&cursor, 1)) _mm_pause();
    ++task.waits;
    for (uint32_t i = 0; i < task.count; ++i) {
        VisibilityRequest& request = task.requests[i];
        // Bit 0 is the newest answer and bit 63 the oldest. A history of 101 binary becomes 1011
        // after a clear ray and 1010 after a blocked one. The pointer leads into the target
        // itself, so the target must still exist at this point.
        if (request.history == nullptr) continue;
        *request.history = (*request.history << 1) | (request.blocked == 0 ? 1u : 0u);
    }
    // Closing the group makes later requests return early, so a target walk between frames adds no
    // rays.
    task.group = nullptr;
    task.count = 0;
}

// A request that comes with no group open or with all slots taken is dropped silently: the
// target's history does not shift that frame, and no random numbers are drawn for it.
void QueueVisibilityRequest(Target* target) {
    VisibilityTask& task = g_visibility;
    if (target == nullptr || task.group == nullptr || task.count >= kVisibilityRequestCapacity) return;
    const dc::tCameraTarget* data = target->data;
    // Zero is a valid radius and aims at the target's centre; only a negative value falls back to
    // the target's own radius.
    const float r = data->VisibilityRadius >= 0.0f ? data->VisibilityRadius : target->Radius;
    const float z = Ranmar_RandomRange(-1.0f, 1.0f);
    const float angle = Ranmar_RandomRange(0.0f, 6.2831855f);
    // Drawing height and angle evenly spreads the points evenly over the sphere's surface. With z
    // = 0.6 the ring is 0.8, so radius 2 and angle 0 give the offset (1.6, 0, 1.2), of length 2.
    // The clamp keeps rounding from handing a negative number to the square root.
    const float ring = std::sqrt(std::max(0.0f, 1.0f - z * z));
    const Vec4 p = target->Position;
    VisibilityRequest& request = task.requests[task.count];
    request.history = &target->VisibilityHistory;
    request.blocked = 0;
    request.point = Vec4_Set(Vec4_GetX(p) + r * ring * std::cos(angle),
                             Vec4_GetY(p) + r * ring * std::sin(angle), Vec4_GetZ(p) + r * z, 1.0f);
    // Settled here on the main thread: the job reads only its request and the copied filter.
    request.ignored = data->SelfOcclude != 0 ? task.filter.SourceGameObject : target->owner;
    // The slot is complete before its index goes to a job: with a batch size of 1 the job may
    // start as soon as it is added, while this thread goes on to queue more.
    const uint32_t index = task.count++;
    if (!task.pushesJobs) {
        CastVisibilityRay(index); // no frame memory for job records: cast here
        return;
    }
    uint64_t entry;
    JobEntry_Make(&entry, &VisibilityJob, kVisibilityJobTag);
    task.group->AddJobs(&entry, index, 0, 1);
}

// Called from several jobs at once, or directly while queuing. Each call writes only its own
// request and works on its own copy of the filter, so the requests need no lock.
void CastVisibilityRay(uint32_t index) {
    VisibilityTask& task = g_visibility;
    VisibilityRequest& request = task.requests[index];
    collision::QueryFilter filter = task.filter;
    filter.SourceGameObject = request.ignored;
    const float dx = Vec4_GetX(request.point) - Vec4_GetX(task.origin);
    const float dy = Vec4_GetY(request.point) - Vec4_GetY(task.origin);
    const float dz = Vec4_GetZ(request.point) - Vec4_GetZ(task.origin);
    // The counter is shared by the jobs, hence the atomic add. It comes before the distance test,
    // so requests too far away to be cast are counted too.
    std::atomic_ref<uint32_t>(task.casts).fetch_add(1, std::memory_order_relaxed);
    // Compared as squares, which saves the root. An offset of (60, 80, 0) gives 10000, exactly the
    // limit, and is already treated as clear without a ray.
    if (dx * dx + dy * dy + dz * dz >= kVisibilityReach * kVisibilityReach) {
        request.blocked = 0;
        return;
    }
    float from[4], to[4];
    Vec4_Store(task.origin, from);
    Vec4_Store(request.point, to);
    collision::QueryHit hit;
    hit.Clear();
    request.blocked = collision::RayCast(from, to, &filter, &hit) != 0 ? 1 : 0;
}

Context::Context(const svrMultiClientParm* parm, MemPool* clients, MemPool* targets)
    : svrContext<svrArrayListContainer<2>>(parm), ClientPool(clients), TargetPool(targets) {}

// A null frame record is read as an empty one: no player, no companion, no aim ray. The targets
// still update, so their other work goes on.
void Context::UpdateClients(void* frameInfo) {
    const TargetFrameInfo empty;
    const TargetFrameInfo* info =
        frameInfo != nullptr ? static_cast<const TargetFrameInfo*>(frameInfo) : &empty;
    // Cameras first, then targets (list order), each once.
    for (auto* chunk = active.stacks[kClientKindCamera].First(); chunk != nullptr; chunk = chunk->newer) {
        for (uint32_t i = 0; i < chunk->count; ++i) {
            auto* camera =
                static_cast<Client*>(static_cast<goClient*>(static_cast<svrClientList*>(chunk->items[i])));
            if (camera->hasLensChannels != 0) camera->ApplyLensChannels();
        }
    }
    UpdateTargets(*info, TargetInputs());
}

void Context::UpdateTargets(const TargetFrameInfo& info, const TargetCameraInputs& inputs) {
    for (auto* chunk = active.stacks[kClientKindTarget].First(); chunk != nullptr; chunk = chunk->newer) {
        for (uint32_t i = 0; i < chunk->count; ++i) {
            auto* client = static_cast<svrClientList*>(chunk->items[i]);
            if (!AsTarget(client)->Update(info, inputs)) {
                // Queued rather than done at once, because a deactivation reorders the list this
                // loop is walking. The target stays in the list until the server handles the
                // request.
                if (svrServerBase* server = svrGetServer(kServerId)) server->QueueDeactivate(client);
            }
        }
    }
}

// Each success restarts the walk from the first chunk. With targets A, B, C where only B is
// ineligible, the first pass removes B and the second finds nothing and ends. A refusal ends the
// whole call, so ineligible targets further on may remain, and the count covers only those already
// gone.
uint32_t Context::DeactivateIneligibleTargets() {
    svrImmediateScope immediate;
    uint32_t gone = 0;
    // A deactivation reorders the list: the walk starts again after each one, and stops on a
    // refusal so that a target that stays cannot hold the walk.
    for (bool restart = true; restart;) {
        restart = false;
        for (auto* chunk = active.stacks[kClientKindTarget].First(); chunk != nullptr && !restart;
             chunk = chunk->newer) {
            for (uint32_t i = 0; i < chunk->count; ++i) {
                auto* client = static_cast<svrClientList*>(chunk->items[i]);
                if (AsTarget(client)->IsEligible()) continue;
                if (!DeactivateClient(client) || client->IsActive()) {
                    tb::DebugPrintf("camera::Context: an ineligible camera target stayed active\n");
                    return gone;
                }
                ++gone;
                restart = true;
                break;
            }
        }
    }
    return gone;
}

// The parm is built first and judged afterwards, since its type and size are known only once it is
// initialised. Every rejection after the allocation releases the parm's contents, destroys it and
// frees its memory, in that order, as ReleaseClientParm does.
svrClientParm* Context::CreateClientParm(const void* chunkHeader, const svrClientType* record) {
    if (chunkHeader == nullptr || record == nullptr) return nullptr;
    if (record->Kind() != kClientKindCamera) return nullptr; // camera targets are not made here
    void* memory = Mem_GlobalAlloc(sizeof(ClientParm), 16);
    if (memory == nullptr) return nullptr;
    auto* parm = new (memory) ClientParm;
    const bool made = dc::InitClientParm(parm, static_cast<const WadChunkHeader*>(chunkHeader), record);
    // The client reads the whole tCamera part of the record: anything shorter or of another
    // type makes no client.
    if (!made || !RecordTypeDerivesFrom(int32_t(parm->typeIndex), kCameraRecordType) ||
        parm->defaultData == nullptr || parm->dataSize < uint32_t(sizeof(dc::tCamera))) {
        if (made)
            tb::DebugPrintf("camera::Context: a record of schema type %u and %u bytes is no camera\n",
                            parm->typeIndex, parm->dataSize);
        dc::ReleaseClientParm(parm);
        parm->~ClientParm();
        Mem_GlobalFree(parm);
        return nullptr;
    }
    auto* cameraRecord = static_cast<dc::tCamera*>(parm->defaultData);
    // Three things must agree before the record is treated as a dynamic camera: its camera type,
    // its schema type and its size. If one does not, the parm is still returned as a plain camera,
    // without the validation.
    if (CameraType_DerivesFrom(cameraRecord->CameraType, kDynamicCamera) &&
        RecordTypeDerivesFrom(int32_t(parm->typeIndex), kDynamicCameraRecordType) &&
        parm->dataSize >= uint32_t(sizeof(dc::tDynamicCamera))) {
        const auto* table = static_cast<const uint8_t*>(parm->defaultData);
        // The validator gets the larger of the two lengths, as a record may be followed by more
        // data: 600 default bytes with a 400-byte record give a view of 600.
        const uint32_t bytes = parm->defaultLength > parm->dataSize ? parm->defaultLength : parm->dataSize;
        DynamicCamera_Validate(static_cast<dc::tDynamicCamera*>(cameraRecord),
                               WadDataView{table, table + bytes});
    }
    return parm;
}

void Context::ReleaseClientParm(const void*, svrClientParm* clientParm) {
    if (clientParm == nullptr) return;
    auto* parm = static_cast<ClientParm*>(clientParm);
    dc::ReleaseClientParm(parm);
    parm->~ClientParm();
    Mem_GlobalFree(parm);
}

void OfferTargetToStates(Blender* blender, Target* target) {
    if (blender == nullptr || target == nullptr) return;
    // Read once, so that every state is offered the target under the same running flag. A state's
    // answer is ignored: one refusal does not keep the others from taking it.
    const bool running = blender->RunState() == kRunRunning;
    for (State* s = blender->FirstState(); s != nullptr; s = blender->NextState(s))
        (void)s->OfferTarget(target, running);
}

// More than a question: a yes for a target has already offered it to the blender's states. Calling
// this merely to test a target would change the camera.
bool Context::CanActivateClient(svrClientList* client) {
    if (client == nullptr || client->Kind() != kClientKindTarget) return true;
    Target* target = AsTarget(client);
    if (target->State == Target::kOff) return false;
    OfferTargetToStates(Blender_Get(), target);
    return true;
}

// The answer is always yes, but asking it makes the blender let go of the target, so call it only
// when the target is really going off.
bool Context::CanDeactivateClient(svrClientList* client) {
    // No state keeps an entry on a target that goes off: each tweens out and lets go.
    if (client != nullptr && client->Kind() == kClientKindTarget)
        if (Blender* blender = Blender_Get()) blender->ReleaseTarget(AsTarget(client));
    return true;
}

svrClientList* Context::CreateClient(const svrClientParm* clientParm, void* owner) {
    const auto* parm = static_cast<const dc::ClientBase::ClientParmBase*>(clientParm);
    // Targets need the exact schema type, while cameras may have a derived one, checked when their
    // parm was made. A target parm that fails this test falls through to the camera test below,
    // which rejects its kind and gives null.
    if (parm != nullptr && parm->Kind() == kClientKindTarget && parm->defaultData != nullptr &&
        int32_t(parm->typeIndex) == dc::TypeNumberOf<dc::tCameraTarget>::value &&
        parm->dataSize >= uint32_t(sizeof(dc::tCameraTarget))) {
        void* block = TargetPool != nullptr ? Mem_PoolAlloc(TargetPool) : nullptr;
        if (block == nullptr) {
            tb::DebugPrintf("camera::Context: no block for the camera target '%s'\n",
                            parm->name != nullptr ? parm->name : "");
            return nullptr;
        }
        return new (block) Target(parm, static_cast<goGameObject*>(owner));
    }
    if (parm == nullptr || parm->Kind() != kClientKindCamera || parm->defaultData == nullptr) return nullptr;
    void* block = ClientPool != nullptr ? Mem_PoolAlloc(ClientPool) : nullptr;
    if (block == nullptr) {
        tb::DebugPrintf("camera::Context: no block for the camera '%s'\n",
                        parm->name != nullptr ? parm->name : "");
        return nullptr;
    }
    return new (block) Client(parm, static_cast<goGameObject*>(owner), Setup_ModuleParmOf(clientParm));
}

// Clients are built in place, so the destructor is called by hand and the block goes back to the
// pool of its kind. The blender's release is repeated here, which also covers a target destroyed
// without having been deactivated.
void Context::DestroyClient(svrClientList* client) {
    if (client == nullptr) return;
    if (client->Kind() == kClientKindTarget) {
        Target* target = AsTarget(client);
        // No state's entry may keep pointing at it.
        if (Blender* blender = Blender_Get()) blender->ReleaseTarget(target);
        target->~Target();
        Mem_PoolFree(TargetPool, target);
        return;
    }
    if (client->Kind() != kClientKindCamera) return;
    auto* camera = static_cast<Client*>(static_cast<goClient*>(client));
    camera->~Client();
    Mem_PoolFree(ClientPool, camera);
}

Server::Server() : svrMultiContext(kServerId) {
    g_server = this;
    HeapZone* heap = Mem_GetCurrentHeap();
    targetEntryPool = heap != nullptr
                          ? Mem_CreatePool(heap, kTargetEntryBlockSize, 0, kTargetEntriesPerChunk, 16, 0, 1)
                          : nullptr;
    if (targetEntryPool == nullptr) tb::DebugPrintf("camera::Server: no target-entry pool\n");
    ScrCameraAvoid_Register();
}

Server::~Server() {
    if (targetEntryPool != nullptr) Mem_DestroyPool(targetEntryPool);
    // Cleared only if it still names this server: one made later has already put itself here and
    // must stay reachable.
    if (g_server == this) g_server = nullptr;
}

void Server::Update(void* updateArg) {
    (void)updateArg;
    const CameraHost& host = Host();
    host.updateMapCamera();
    StartTargetVisibilityTask();
    TargetFrameInfo info;
    BuildTargetFrameInfo(&info);
    // Set before the contexts run, because their target inputs read it.
    g_frameTime = host.frameTime();
    // The framework's update: deferred requests, then the contexts by its pause rule.
    svrMultiContext::Update(&info);
    // Tells UpdateTargetsForBlender that the targets are fresh. It has to come before the blender
    // runs below, or the blender would walk them a second time in the same frame.
    ++g_targetUpdates;
    // Also reached when the game is paused, since the group was opened before the pause is looked
    // at.
    FinishTargetVisibilityTask();
    if (host.worldSuspended() || host.gamePaused() || host.inPauseMenu()) {
        host.freePendingBehaviourEntries();
        if (!Camera_Module().idle) host.blenderEndFrameLatch();
    } else if (!Camera_Module().idle) {
        host.updateBlender();
    }
    if (!host.mapCameraExists()) host.startUiBehaviour(1.0f, 7, "test");
    host.updateUiCamera();
    AimAssist::ResetCandidates();
    ++updates;
}

svrContextBase* Server::NewContext(const svrMultiClientParm* parm, void*) {
    MemPool* clients = nullptr;
    MemPool* targets = nullptr;
    if (!PackagePools(&clients, &targets)) return nullptr;
    return new (std::nothrow) Context(parm, clients, targets);
}

void Server::DeleteContext(svrContextBase* context) {
    delete context;
}

Server* Server_Get() {
    return g_server;
}

int32_t Server_ResetWord() {
    return g_server != nullptr ? g_server->resetWord : 0;
}

void Server_WriteResetWord(int32_t value) {
    if (g_server != nullptr) g_server->resetWord = value;
}

svrServerBase* Server_Create() {
    // Templates take their camera targets from here on.
    Targets_Install();
    return new (std::nothrow) Server;
}

void UpdateAllTargets() {
    Server* server = g_server;
    if (server == nullptr) return;
    ++g_targetUpdates;
    TargetFrameInfo info;
    BuildTargetFrameInfo(&info);
    const TargetCameraInputs inputs = TargetInputs();
    // The cast holds because NewContext makes nothing but camera contexts for this server.
    for (int32_t i = 0; i < server->activeContexts.count; ++i)
        static_cast<Context*>(server->activeContexts.entries[i])->UpdateTargets(info, inputs);
}

bool UpdateTargetsForBlender() {
    static uint32_t seen = 0;
    // An unchanged count means nobody has walked the targets since the last call. If it was 5 then
    // and the frame update made it 6, this call only notes 6 and answers false; another call
    // before the next walk finds 6 again, walks, and notes 7.
    const bool stale = g_server != nullptr && seen == g_targetUpdates;
    if (stale) UpdateAllTargets();
    seen = g_targetUpdates;
    return stale;
}

uint32_t RetestAllTargets() {
    Server* server = g_server;
    if (server == nullptr) return 0;
    uint32_t gone = 0;
    for (int32_t i = 0; i < server->activeContexts.count; ++i)
        gone += static_cast<Context*>(server->activeContexts.entries[i])->DeactivateIneligibleTargets();
    return gone;
}

// Walks the live lists without a copy, so the visitor must not activate or deactivate targets:
// that could reorder a chunk under the loop.
void ForEachActiveTarget(void (*visit)(Target* target, void* arg), void* arg) {
    Server* server = g_server;
    if (server == nullptr || visit == nullptr) return;
    for (int32_t i = 0; i < server->activeContexts.count; ++i) {
        auto* context = static_cast<Context*>(server->activeContexts.entries[i]);
        for (auto* chunk = context->active.stacks[kClientKindTarget].First(); chunk != nullptr;
             chunk = chunk->newer)
            for (uint32_t k = 0; k < chunk->count; ++k)
                visit(AsTarget(static_cast<svrClientList*>(chunk->items[k])), arg);
    }
}

uint32_t LiveTargetCount() {
    Server* server = g_server;
    if (server == nullptr) return 0;
    uint32_t count = 0;
    for (int32_t i = 0; i < server->activeContexts.count; ++i)
        count += static_cast<Context*>(server->activeContexts.entries[i])
                     ->active.stacks[kClientKindTarget]
                     .Count();
    return count;
}

void CameraSystem_DropPackage(wadContext* package) {
    if (package == nullptr) return;
    // The registry's rows go first and the host's part last, with the dynamic targets released in
    // between.
    CameraRegistry_RemovePackage(package);
    (void)ReleaseDynamicTargetsOfPackage(package); // while the objects they hang on are whole
    Host().dropPackage(package);
}

} // namespace camera
