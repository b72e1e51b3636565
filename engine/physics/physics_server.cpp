/*
 * Drives the physics worlds once a frame and keeps the list of clients that take part. Contexts
 * create clients from package records and, while active, enter them into the arrays that all
 * contexts of the server share, or into the update groups. Step runs the bodies' pre-step work,
 * advances the worlds, copies body poses back to objects and skeletons, and tells the custom
 * clients about each phase. A client enters the arrays either when it is activated in an active
 * context or when its context becomes active, and leaves them by the matching two paths.
 */
#include "engine/physics/physics_server.h"

#include "engine/physics/context_lists.h"
#include "engine/physics/custom_client.h"
#include "engine/physics/physics_setup.h"

#include "anim/anm_skeleton.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_transform.h"
#include "platform/time/frame_clock.h"
#include "resources/wad_chunk.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace physics {

namespace {

std::atomic<uint32_t> g_serverSaid{0};

// Each bit of g_serverSaid stands for one message. fetch_or returns the bits as they were before,
// so even with several callers at once just the first one to set a bit prints.
void ServerSayOnce(uint32_t bit, const char* text) {
    if ((g_serverSaid.fetch_or(bit) & bit) == 0) tb::DebugPrintf("%s", text);
}

// The cast is not checked at run time, so test Kind() first. Rigid body and custom clients derive
// through goClient; a DataClient sits directly on svrClientList and must not come through here.
RigidBodyClient* AsBody(svrClientList* c) {
    return static_cast<RigidBodyClient*>(static_cast<goClient*>(c));
}

CustomClient* AsCustom(svrClientList* c) {
    return static_cast<CustomClient*>(static_cast<goClient*>(c));
}

// Activation and group membership succeed or fail together: when the group refuses the client, its
// activation is undone, so false leaves it in neither.
bool ActivateCustom(CustomClient* client, ClientArrays* arrays) {
    if (!client->Activate(arrays, kCustomClientSubKind)) return false;
    if (UpdateGroups_Push(client)) return true;
    client->Deactivate(arrays, kCustomClientSubKind);
    return false;
}

void DeactivateCustom(CustomClient* client, ClientArrays* arrays) {
    client->Deactivate(arrays, kCustomClientSubKind);
    UpdateGroups_Remove(client);
}

/// The update groups as they stand before a step, so that a client that leaves or joins during
/// the notifications does not change who is told.
struct GroupSnapshot {
    // Points into frame memory or into the caller's fallback vector. Nothing frees it through this
    // struct, and the vector must live until the last notification.
    CustomClient** clients = nullptr;
    uint32_t count = 0;
};

GroupSnapshot SnapshotGroups(std::vector<CustomClient*>* fallback) {
    GroupSnapshot snapshot;
    const uint32_t total = UpdateGroups_Total();
    if (total == 0) return snapshot;
    AtomicFrameAllocator* frame = FrameRegion_Current();
    snapshot.clients = frame != nullptr ? static_cast<CustomClient**>(frame->Allocate(
                                              sizeof(CustomClient*) * total, 8, "PhysicsUpdateGroups"))
                                        : nullptr;
    if (snapshot.clients == nullptr) {
        fallback->resize(total);
        snapshot.clients = fallback->data();
    }
    const UpdateGroup* groups = UpdateGroups();
    // Groups are walked in index order and each list from its head, which fixes the order of
    // notification. The test against `total` keeps the writes inside the buffer.
    for (int32_t g = 0; g < kUpdateGroupCount; ++g)
        for (CustomClient* c = groups[g].head; c != nullptr && snapshot.count < total; c = c->nextInGroup)
            snapshot.clients[snapshot.count++] = c;
    return snapshot;
}

void NotifyClients(const GroupSnapshot& snapshot, uint32_t phase, float time, bool fresh) {
    const StepInfo step{phase, time, uint8_t(fresh ? 1 : 0)};
    for (uint32_t i = 0; i < snapshot.count; ++i) snapshot.clients[i]->OnPhysicsStep(step);
}

// An object without a parent has depth 1, its child 2, a grandchild 3. The count stops at 0xFFFF
// instead of wrapping to 0, which would sort a deep object ahead of its parents.
uint16_t ChainDepth(const goGameObject* object) {
    uint16_t depth = 1;
    for (const goGameObject* o = object != nullptr ? object->Parent() : nullptr;
         o != nullptr && depth < 0xFFFF; o = o->Parent())
        ++depth;
    return depth;
}

} // namespace

StepTiming ComputeStepTiming(float frameTime, float stepTime, float maxSubstepTime, uint8_t maxSubsteps) {
    StepTiming t{};
    t.frameTime = frameTime;
    const float ratio = std::ceil(frameTime / stepTime);
    // Written as a negated comparison so that NaN, which fails every ordered comparison, ends up
    // as 1 along with ratios below 1. The upper bound is applied before the conversion because an
    // out-of-range float to integer conversion is undefined.
    const uint32_t n = !(ratio >= 1.0f) ? 1u : ratio >= 255.0f ? 255u : static_cast<uint32_t>(ratio);
    const uint32_t most = maxSubsteps != 0 ? maxSubsteps : 1u;
    t.substeps = static_cast<uint8_t>(n < most ? n : most);
    const float per = frameTime / static_cast<float>(t.substeps);
    // With a step and longest substep of 1/28 s and a frame of 0.05 s, one allowed substep
    // simulates 0.0357 s and sets `leftover`, for about 0.0143 s. With two allowed, ceil(1.4) = 2
    // substeps of 0.025 s cover the whole frame.
    t.substepTime = per < maxSubstepTime ? per : maxSubstepTime;
    t.simulatedTime = static_cast<float>(t.substeps) * t.substepTime;
    t.leftover = per > maxSubstepTime;
    return t;
}

void SortJointWrites(JointWriteRecord* records, uint32_t count) {
    // Depth comes first so that parents are written before what is attached to them. The skeleton
    // comes next because ApplyJointWrites finds the end of a skeleton's run by comparing
    // neighbours. std::less is used since a plain < on unrelated pointers has no guaranteed order.
    std::sort(records, records + count, [](const JointWriteRecord& a, const JointWriteRecord& b) {
        if (a.depth != b.depth) return a.depth < b.depth;
        if (a.skeleton != b.skeleton) return std::less<const anmSkeleton*>()(a.skeleton, b.skeleton);
        return a.joint < b.joint;
    });
}

// Needs the order made by SortJointWrites: if a skeleton's records were scattered, it would be
// stamped and counted once per run instead of once.
uint32_t ApplyJointWrites(const JointWriteRecord* records, uint32_t count) {
    uint32_t stamped = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const JointWriteRecord& r = records[i];
        // The record holds three floats per row; the fourth column is put back here, 0 for the
        // axes and 1 for the translation.
        Mat44 m = Mat44_FromRows(
            Vec4_Set(r.axes[0], r.axes[1], r.axes[2], 0), Vec4_Set(r.axes[3], r.axes[4], r.axes[5], 0),
            Vec4_Set(r.axes[6], r.axes[7], r.axes[8], 0), Vec4_Set(r.axes[9], r.axes[10], r.axes[11], 1));
        r.skeleton->UpdateWorldMatrices(false, false);
        r.skeleton->SetJointWorldMatrix(r.joint, m);
        // Joints below the one just written are refreshed at once, so a later record for one of
        // them starts from the new parent pose and then overrides it.
        r.skeleton->UpdateSubtreeWorldMatrices(r.joint);
        // One generation for all of a skeleton's joints, raised after its last one.
        if (i + 1 == count || records[i + 1].skeleton != r.skeleton) {
            const uint64_t generation = TransformGeneration_Advance();
            if (r.skeleton->owner != nullptr) r.skeleton->owner->transform.node.changeGeneration = generation;
            r.skeleton->RaiseStamp(generation);
            ++stamped;
        }
    }
    return stamped;
}

// Arrays

bool ClientArrays::AddRigidBody(RigidBodyClient* c) {
    if (rigidBodyCount >= rigidBodyCapacity) {
        ServerSayOnce(0x1, "physics: the server holds its 5000 rigid bodies; a further one stays inactive\n");
        return false;
    }
    rigidBodies[rigidBodyCount++] = c;
    return true;
}

// The last entry fills the gap, so order is not kept: removing B from A, B, C, D leaves A, D, C. A
// client that is not in the array changes nothing. Code that walks the array by index must not
// remove entries on the way.
void ClientArrays::RemoveRigidBody(RigidBodyClient* c) {
    for (uint32_t i = 0; i < rigidBodyCount; ++i)
        if (rigidBodies[i] == c) {
            rigidBodies[i] = rigidBodies[--rigidBodyCount];
            return;
        }
}

bool ClientArrays::AddDataClient(DataClient* c) {
    if (dataClientCount >= dataClientCapacity) {
        ServerSayOnce(0x2, "physics: the server holds its 1024 data clients; a further one stays inactive\n");
        return false;
    }
    dataClients[dataClientCount++] = c;
    return true;
}

void ClientArrays::RemoveDataClient(DataClient* c) {
    for (uint32_t i = 0; i < dataClientCount; ++i)
        if (dataClients[i] == c) {
            dataClients[i] = dataClients[--dataClientCount];
            return;
        }
}

// Context

Context::Context(const svrMultiClientParm* parm, ClientArrays* a) : svrContext(parm), arrays(a) {}

Context::~Context() = default;

svrClientParm* Context::CreateClientParm(const void* chunkHeader, const svrClientType* record) {
    if (chunkHeader == nullptr || record == nullptr) return nullptr;
    const auto* header = static_cast<const WadChunkHeader*>(chunkHeader);
    if (record->Kind() == kRigidBodySubKind || record->Kind() == kCustomClientSubKind) {
        void* memory = Mem_GlobalAlloc(sizeof(dc::ClientBase::ClientParmBase), 16);
        if (memory == nullptr) return nullptr;
        auto* parm = new (memory) dc::ClientBase::ClientParmBase;
        if (!dc::InitClientParm(parm, header, record)) {
            Mem_GlobalFree(memory);
            return nullptr;
        }
        // The type hash is read from the parm, so this test has to wait until InitClientParm has
        // filled it; a refused type then needs its contents released before its memory.
        if (record->Kind() == kCustomClientSubKind && IsRefusedCustomType(CustomClientTypeHash(parm))) {
            dc::ReleaseClientParm(parm);
            Mem_GlobalFree(memory);
            return nullptr;
        }
        return parm;
    }
    if (record->Kind() == 3) {
        // The parm's 16 bytes at least; a shorter record's tail is zero, not the bytes after it.
        const uint32_t bytes = header->length < 16 ? 16 : header->length;
        void* copy = Mem_GlobalAlloc(bytes, 16);
        if (copy == nullptr) return nullptr;
        std::memset(copy, 0, bytes);
        std::memcpy(copy, record, header->length);
        return static_cast<svrClientParm*>(copy);
    }
    return nullptr;
}

// Kinds 1 and 2 were set up by InitClientParm and are released through its counterpart before the
// block is freed. A kind 3 parm is a flat copy, so the free alone is enough.
void Context::ReleaseClientParm(const void*, svrClientParm* clientParm) {
    if (clientParm == nullptr) return;
    if (clientParm->Kind() == kRigidBodySubKind || clientParm->Kind() == kCustomClientSubKind)
        dc::ReleaseClientParm(static_cast<dc::ClientBase::ClientParmBase*>(clientParm));
    Mem_GlobalFree(clientParm);
}

// In an inactive context there is nothing to undo, because OnContextDeactivate has already taken
// its clients out of the arrays and groups.
bool Context::CanDeactivateClient(svrClientList* client) {
    if (!IsActive()) return true;
    if (client->Kind() == kRigidBodySubKind) {
        AsBody(client)->Deactivate();
        arrays->RemoveRigidBody(AsBody(client));
    } else if (client->Kind() == 3) {
        arrays->RemoveDataClient(static_cast<DataClient*>(client));
    } else if (client->Kind() == kCustomClientSubKind) {
        DeactivateCustom(AsCustom(client), arrays);
    }
    return true;
}

bool Context::CanActivateClient(svrClientList* client) {
    // Accepted without touching the arrays: the client's real activation happens in
    // Server::OnContextActivate when the context becomes active.
    if (!IsActive()) return true;
    if (client->Kind() == kRigidBodySubKind) {
        RigidBodyClient* rb = AsBody(client);
        // A full array is tested before Activate, so no body is activated without a slot to hold
        // it. AddRigidBody is still called, for its message and its false.
        if (arrays->rigidBodyCount >= arrays->rigidBodyCapacity) return arrays->AddRigidBody(rb);
        if (!rb->Activate()) return false;
        return arrays->AddRigidBody(rb);
    }
    if (client->Kind() == 3) return arrays->AddDataClient(static_cast<DataClient*>(client));
    if (client->Kind() == kCustomClientSubKind) return ActivateCustom(AsCustom(client), arrays);
    return false;
}

svrClientList* Context::CreateClient(const svrClientParm* clientParm, void* owner) {
    if (clientParm == nullptr) return nullptr;
    if (clientParm->Kind() == kRigidBodySubKind)
        return RigidBodyClient::Create(static_cast<const dc::ClientBase::ClientParmBase*>(clientParm),
                                       static_cast<goGameObject*>(owner));
    if (clientParm->Kind() == 3) {
        void* memory = Mem_GlobalAlloc(sizeof(DataClient), 16);
        if (memory == nullptr) return nullptr;
        auto* d = new (memory) DataClient;
        d->typeWord = (clientParm->typeWord & 0xFF00FFu) | kSvrObjectBit;
        // The parm is referenced, not copied, so it must outlive the client.
        d->parm = clientParm;
        return d;
    }
    if (clientParm->Kind() == kCustomClientSubKind) {
        const auto* parm = static_cast<const dc::ClientBase::ClientParmBase*>(clientParm);
        const CustomClientType* type = CustomClientTypes_Find(CustomClientTypeHash(parm));
        if (type == nullptr || type->create == nullptr) return nullptr;
        return type->create(parm, static_cast<goGameObject*>(owner));
    }
    return nullptr;
}

void Context::DestroyClient(svrClientList* client) {
    if (client == nullptr) return;
    if (client->Kind() == kRigidBodySubKind) {
        RigidBodyClient::Destroy(AsBody(client));
    } else if (client->Kind() == kCustomClientSubKind) {
        CustomClient* custom = AsCustom(client);
        // The client leaves its group before it is destroyed, so that the group's list does not
        // keep a dangling pointer. The type is then looked up through the client's parm, which
        // therefore must still exist here.
        UpdateGroups_Remove(custom);
        const CustomClientType* type = CustomClientTypes_Find(CustomClientTypeHash(custom->parm));
        if (type != nullptr && type->destroy != nullptr) type->destroy(custom);
    } else {
        // Undoes the placement new of CreateClient by hand: the destructor first, then the memory
        // back to the global heap it came from.
        client->~svrClientList();
        Mem_GlobalFree(client);
    }
}

// Server

Server::Server() : svrMultiContext(kPhysicsServerId) {
    arrays_.rigidBodies =
        static_cast<RigidBodyClient**>(Mem_GlobalAlloc(sizeof(void*) * kRigidBodyCapacity, 8));
    arrays_.dataClients = static_cast<DataClient**>(Mem_GlobalAlloc(sizeof(void*) * kDataClientCapacity, 8));
    // With a capacity of 0 the add functions refuse each client, so a failed allocation never
    // leads to a write through the null array.
    if (arrays_.rigidBodies == nullptr) arrays_.rigidBodyCapacity = 0;
    if (arrays_.dataClients == nullptr) arrays_.dataClientCapacity = 0;
}

Server::~Server() {
    Mem_GlobalFree(arrays_.rigidBodies);
    Mem_GlobalFree(arrays_.dataClients);
}

svrContextBase* Server::NewContext(const svrMultiClientParm* parm, void*) {
    void* memory = Mem_GlobalAlloc(sizeof(Context), 16);
    return memory != nullptr ? new (memory) Context(parm, &arrays_) : nullptr;
}

void Server::DeleteContext(svrContextBase* context) {
    FreeContext(context);
}

// The clients stay in the context's active list and leave just the arrays and groups, so
// OnContextActivate can walk the same list to bring them back.
bool Server::OnContextDeactivate(svrContextBase* context) {
    if (!svrMultiContext::OnContextDeactivate(context)) return false;
    auto* c = static_cast<Context*>(context);
    svrContainer_ForEach(c->active, [&](svrClientList* client) {
        if (client->Kind() == kRigidBodySubKind) {
            AsBody(client)->Deactivate();
            arrays_.RemoveRigidBody(AsBody(client));
        } else if (client->Kind() == 3) {
            arrays_.RemoveDataClient(static_cast<DataClient*>(client));
        } else if (client->Kind() == kCustomClientSubKind) {
            DeactivateCustom(AsCustom(client), &arrays_);
        }
    });
    return true;
}

bool Server::OnContextActivate(svrContextBase* context) {
    if (!svrMultiContext::OnContextActivate(context)) return false;
    auto* c = static_cast<Context*>(context);
    for (svrClientList* client = c->active.head; client != nullptr;) {
        // Read before the client is handled, because ReturnToInactive moves it out of the list
        // being walked.
        svrClientList* next = client->next;
        bool ok = false;
        if (client->Kind() == kRigidBodySubKind) {
            RigidBodyClient* rb = AsBody(client);
            ok = arrays_.rigidBodyCount < arrays_.rigidBodyCapacity && rb->Activate();
            if (ok) {
                ok = arrays_.AddRigidBody(rb);
            } else if (arrays_.rigidBodyCount >= arrays_.rigidBodyCapacity) {
                (void)arrays_.AddRigidBody(rb); // says so once
            }
        } else if (client->Kind() == 3) {
            ok = arrays_.AddDataClient(static_cast<DataClient*>(client));
        } else if (client->Kind() == kCustomClientSubKind) {
            ok = ActivateCustom(AsCustom(client), &arrays_);
        }
        // A client that could not join goes back to the inactive list, and a request still pending
        // on it is cancelled. The context itself still becomes active.
        if (!ok) {
            ReturnToInactive(c, client);
            if (client->PendingRequest() != kSvrRequestNone) CancelRequest(client);
        }
        client = next;
    }
    return true;
}

StepTiming Server::Step(float frameTime) {
    // A time of 0 or NaN is not fresh: the last good frame time is used in its place, and world 0
    // is updated instead of stepped. Before the first good frame that time is 1.0.
    const bool fresh = frameTime != 0.0f && !std::isnan(frameTime);
    if (fresh) lastFrameTime_ = frameTime;
    const float T = lastFrameTime_;
    const StepTiming timing = ComputeStepTiming(T, stepTime, maxSubstepTime, maxSubsteps);
    phases_ = 0;
    std::vector<CustomClient*> fallback;
    // Taken once, before any client is told anything, and used for all phases, so each phase
    // reaches the same clients in the same order.
    const GroupSnapshot groups = SnapshotGroups(&fallback);
    // Pre-step work in array order: each client touches only its own body.
    for (uint32_t i = 0; i < arrays_.rigidBodyCount; ++i) arrays_.rigidBodies[i]->PreStep(T, fresh);
    NotifyClients(groups, 0, T, fresh);
    phases_ |= 1;
    if (PhysicsWorldHandle world0 = GetWorld(0)) {
        if (fresh)
            PhysicsWorld::Step(world0, timing.simulatedTime, timing.substeps);
        else
            PhysicsWorld::Update(world0, timing.simulatedTime);
    }
    for (uint32_t w = 1; w < kNumWorlds; ++w)
        if (PhysicsWorldHandle world = GetWorld(w)) PhysicsWorld::Update(world, T);
    // Runs before phase 1 is sent, so clients hearing that phase find objects and skeletons
    // already carrying the new poses.
    PostStep();
    NotifyClients(groups, 1, timing.simulatedTime, fresh);
    phases_ |= 2;
    if (timing.leftover) {
        NotifyClients(groups, 2, T - timing.simulatedTime, fresh);
        phases_ |= 4;
    }
    return timing;
}

void Server::PostStep() {
    AtomicFrameAllocator* frame = FrameRegion_Current();
    // One slot per body is enough, since the loop below adds at most one record for each. Without
    // this memory, bodies on skeletons are skipped, while objects without a skeleton are still
    // posed.
    auto* records = arrays_.rigidBodyCount != 0 && frame != nullptr
                        ? static_cast<JointWriteRecord*>(frame->Allocate(
                              sizeof(JointWriteRecord) * arrays_.rigidBodyCount, 16, "PhysicsJointWrites"))
                        : nullptr;
    uint32_t count = 0;
    for (uint32_t i = 0; i < arrays_.rigidBodyCount; ++i) {
        JointWrite write;
        arrays_.rigidBodies[i]->GetJointWrite(&write);
        if (!write.valid || write.object == nullptr) continue;
        anmSkeleton* skeleton = write.object->skeleton;
        if (skeleton == nullptr) {
            // An object without a skeleton (a box, a crate) is posed by its own transform.
            write.object->transform.SetWorldMatrix(write.matrix);
            continue;
        }
        if (records == nullptr || write.joint < 0 || write.joint >= skeleton->jointCount) continue;
        JointWriteRecord r{};
        r.skeleton = skeleton;
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 3; ++k) r.axes[row * 3 + k] = Vec4_GetLane(write.matrix.r[row], k);
        r.joint = static_cast<uint16_t>(write.joint);
        r.depth = ChainDepth(write.object);
        records[count++] = r;
    }
    // Also covers a null `records`, because nothing is counted without the buffer.
    if (count == 0) return;
    SortJointWrites(records, count);
    (void)ApplyJointWrites(records, count);
}

// Keeps the last good frame time just as Step does, but runs no pre-step work, sends no phases and
// writes no poses back.
void Server::UpdatePaused(float frameTime) {
    if (frameTime != 0.0f && !std::isnan(frameTime)) lastFrameTime_ = frameTime;
    for (uint32_t w = 0; w < kNumWorlds; ++w)
        if (PhysicsWorldHandle world = GetWorld(w)) PhysicsWorld::Update(world, lastFrameTime_);
}

void Server::Update(void*) {
    // Comes before the pause test, so requests are also handled in paused frames.
    FlushRequests();
    // A WorldTimeFactor of 0 gives a frame time of 0, which Step treats as not fresh; time stopped
    // this way still goes through Step and its notifications, unlike a pause.
    const float frameTime = FrameStep * WorldTimeFactor;
    if (isPaused != nullptr && isPaused())
        UpdatePaused(frameTime);
    else
        (void)Step(frameTime);
}

} // namespace physics
