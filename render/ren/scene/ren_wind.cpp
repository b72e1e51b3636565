/*
 * Runs the wind server: it turns package records into clients, keeps the leaves entries and wind
 * volumes of its contexts, and gathers the motors' state for a frame. A record passes through
 * CreateClientParm and CreateClient, and activation puts motors and branches on their context's
 * lists. WindServer::Update scrolls the noise, clears the motor states, sets the shared step and
 * lets the base class call UpdateClients. Volumes and leaves entries are refreshed after that.
 * Leaves clients register with the root context's registry, so NewContext must set root before
 * clients are created.
 */
#include "render/ren/scene/ren_wind.h"

#include "render/ren/scene/ren_wind_buffers.h"

#include "render/ren/scene/ren_wind_branch.h"
#include "render/ren/scene/ren_wind_clients.h"
#include "render/ren/scene/ren_wind_entries.h"

#include "core/memory/global_operators.h"
#include "core/reflection/half_float.h"
#include "core/system/debug_output.h"
#include "framework/server/svr_client_block.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"
#include "platform/time/frame_clock.h"
#include "render/fx/kinds/fx_world_kinds.h"
#include "resources/external_file_loader.h"
#include "resources/wad_chunk.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>

namespace {

std::atomic<bool> g_windOn{false};
// Lasts for one server update: WindContext_StepVolumes reads it for each context and
// WindServer::Update clears it at the end.
std::atomic<bool> g_boundRefresh{false};
// A latched request, set from outside and taken by the next server update.
std::atomic<bool> g_staticRefresh{false};
float g_clientStep = 0.0f; // the step of the server update in progress

template <class T> void ListAppend(T*& head, T*& tail, T* item) {
    // The listed flag makes a second append harmless; without it the item would be linked to
    // itself.
    if (item->listed) return;
    item->listNext = nullptr;
    item->listPrevious = tail;
    if (tail != nullptr)
        tail->listNext = item;
    else
        head = item;
    tail = item;
    item->listed = true;
}

template <class T> void ListUnlink(T*& head, T*& tail, T* item) {
    // An item that is not listed is left alone, so a client may be unlinked on deactivation and
    // again when it is destroyed.
    if (!item->listed) return;
    (item->listPrevious != nullptr ? item->listPrevious->listNext : head) = item->listNext;
    (item->listNext != nullptr ? item->listNext->listPrevious : tail) = item->listPrevious;
    item->listNext = item->listPrevious = nullptr;
    item->listed = false;
}

// A leaves client's entry as its owner stands when it becomes active.
void WriteActivatedEntry(tb::WindContext* root, goGameObject* owner, int32_t index) {
    windLeavesRegistry& r = root->leaves;
    // A client can carry an index without an entry, as happens when its range was full, so the
    // bounds are tested before anything is read.
    if (owner == nullptr || index < 0 || index >= r.First() + r.Second()) return;
    const Vec4 p = goGameObject_GetModelAnchorPosition(owner);
    Mat44 world = Mat44_Identity();
    owner->transform.GetWorldMatrix(&world);
    const Vec4 y = Mat44_Row(world, 1);
    r.SetPosition(index, p);
    // The length of the world matrix's row 1 is the owner's scale along that axis: a row of (0, 2,
    // 0) stores 2.
    r.SetValue(index, std::sqrt(Vec4_GetX(Vec4_Dot3(y, y))));
    // previousPositions covers the first range. Setting it to the current point makes the
    // difference between the two start at zero and not span a jump.
    if (index < r.First() && static_cast<size_t>(index) < root->previousPositions.size())
        root->previousPositions[static_cast<size_t>(index)] = p;
}
Vec4 g_inverseSize = Vec4_Set(1.0f, 1.0f, 1.0f, 1.0f);
bool g_zeroDimensionLogged = false;
WindAmbient g_ambient;

// Kinds 1, 2, 3 and 5 all use this type for their parms; kind 4 is handled as raw memory.
// CreateClientParm and ReleaseClientParm must agree on that split.
struct WindLeavesParm : dc::ClientBase::ClientParmBase {};

// Package records name the leaves block by its schema number.
static_assert(dc::TypeNumberOf<dc::tWindLeaves>::value == 107);
static_assert(sizeof(dc::tWindLeaves) == 16);

} // namespace

// One array holds both ranges: with first = 3 and second = 2, indices 0 to 2 are the first range
// and 3 to 4 the second. The id list is borrowed and must outlive the registry's use of it.
// Negative counts are taken as 0.
void windLeavesRegistry::Init(int32_t first, int32_t second, const Guid* ids, int32_t idCount) {
    first_ = std::max(first, 0);
    second_ = std::max(second, 0);
    records_.assign(static_cast<size_t>(first_ + second_), windLeavesRecord{});
    owners_.assign(static_cast<size_t>(first_ + second_), nullptr);
    ids_ = ids;
    idCount_ = ids != nullptr ? std::max(idCount, 0) : 0;
    ResetCounters();
}

int32_t windLeavesRegistry::Register(const goGameObject* owner, const Guid& id) {
    // The owner's flag picks the range, and a null owner falls into the first one.
    const bool second = owner != nullptr && (owner->flags & kWindSecondRangeFlag) != 0;
    return RegisterInRange(second, owner, id);
}

int32_t windLeavesRegistry::RegisterInRange(bool second, const void* owner, const Guid& id) {
    const int32_t end = second ? first_ + second_ : first_;
    // Entries are handed out in rising order and ClearOwner does not give one back, so a range
    // stays full until ResetCounters or Init.
    if (next_[second ? 1 : 0] >= end) return kWindLeavesNone;
    const int32_t index = next_[second ? 1 : 0]++;
    owners_[static_cast<size_t>(index)] = owner;
    const uint32_t position = static_cast<uint32_t>(FindId(id));
    // Bytes 12 to 15 hold the id's position as an integer, beside the three position floats.
    // SetPosition writes 12 bytes and leaves it alone, while SetVectorA writes 16 and replaces it.
    std::memcpy(records_[static_cast<size_t>(index)].bytes + 12, &position, 4);
    dirty.store(1, std::memory_order_release);
    return index;
}

// An unknown id gives idCount_, one past the last valid position, and that value goes into the
// record. With duplicate ids the first match wins.
int32_t windLeavesRegistry::FindId(const Guid& id) const {
    for (int32_t i = 0; i < idCount_; ++i)
        if (ids_[i] == id) return i;
    return idCount_;
}

void windLeavesRegistry::SetVectorA(int32_t index, Vec4 value) {
    if (!Valid(index)) return;
    std::memcpy(records_[static_cast<size_t>(index)].bytes, &value, 16);
    dirty.store(1, std::memory_order_release);
}

void windLeavesRegistry::SetVectorB(int32_t index, Vec4 value) {
    if (!Valid(index)) return;
    // With the wind switch off, zeros are stored whatever the caller passes. The write covers
    // bytes 16 to 31, so it also replaces what SetValue put at byte 28.
    const Vec4 stored = windLeaves_WindOn() ? value : Vec4_Set(0.0f, 0.0f, 0.0f, 0.0f);
    std::memcpy(records_[static_cast<size_t>(index)].bytes + 16, &stored, 16);
    dirty.store(1, std::memory_order_release);
}

void windLeavesRegistry::SetValue(int32_t index, float value) {
    if (!Valid(index)) return;
    std::memcpy(records_[static_cast<size_t>(index)].bytes + 28, &value, 4);
    dirty.store(1, std::memory_order_release);
}

void windLeavesRegistry::SetPosition(int32_t index, Vec4 position) {
    if (!Valid(index)) return;
    std::memcpy(records_[static_cast<size_t>(index)].bytes, &position, 12);
    dirty.store(1, std::memory_order_release);
}

void windLeavesRegistry::SetVelocity(int32_t index, Vec4 velocity) {
    if (!Valid(index)) return;
    // Twelve bytes, so the value at byte 28 survives. Unlike SetVectorB this does not look at the
    // wind switch.
    std::memcpy(records_[static_cast<size_t>(index)].bytes + 16, &velocity, 12);
    dirty.store(1, std::memory_order_release);
}

void windLeavesRegistry::ClearOwner(int32_t index) {
    if (Valid(index)) owners_[static_cast<size_t>(index)] = nullptr;
}

Vec4 windLeavesRegistry::Position(int32_t index) const {
    float v[3] = {};
    // An invalid index reads as the origin with w = 1.
    if (Valid(index)) std::memcpy(v, records_[static_cast<size_t>(index)].bytes, 12);
    return Vec4_Set(v[0], v[1], v[2], 1.0f);
}

Vec4 windLeavesRegistry::Velocity(int32_t index) const {
    float v[3] = {};
    if (Valid(index)) std::memcpy(v, records_[static_cast<size_t>(index)].bytes + 16, 12);
    return Vec4_Set(v[0], v[1], v[2], 0.0f);
}

void windLeavesRegistry::ResetCounters() {
    next_[0] = 0;
    // The second range starts where the first ends. Records and owners keep their contents until
    // they are registered over.
    next_[1] = first_;
    dirty.store(1, std::memory_order_release);
}

const windLeavesRecord* windLeavesRegistry::Record(int32_t index) const {
    return Valid(index) ? &records_[static_cast<size_t>(index)] : nullptr;
}

const void* windLeavesRegistry::Owner(int32_t index) const {
    return Valid(index) ? owners_[static_cast<size_t>(index)] : nullptr;
}

void windLeaves_SetWindOn(bool on) {
    g_windOn.store(on, std::memory_order_relaxed);
}
bool windLeaves_WindOn() {
    return g_windOn.load(std::memory_order_relaxed);
}

// Stores the reciprocals for windGridInverseSize_Get and returns the third dimension as a float.
// Dimensions 32, 0 and 16 store (0.03125, 1, 0.0625, 1) and return 16.
float windGridInverseSize_Recompute(const uint16_t dims[3]) {
    float r[3];
    for (int a = 0; a < 3; ++a) {
        float n = static_cast<float>(dims[a]);
        if (dims[a] == 0) {
            // The flag is not cleared here, so the message appears once however often a zero
            // dimension comes in.
            if (!g_zeroDimensionLogged)
                tb::DebugPrintf("windGridInverseSize: a grid dimension is 0; taken as 1\n");
            g_zeroDimensionLogged = true;
            n = 1.0f;
        }
        r[a] = 1.0f / n;
    }
    g_inverseSize = Vec4_Set(r[0], r[1], r[2], 1.0f);
    return static_cast<float>(dims[2]);
}

const Vec4* windGridInverseSize_Get() {
    return &g_inverseSize;
}

float windClamp100(float x) {
    // There is no lower limit: 250 gives 100 and -5 stays -5. A NaN passes through, because the
    // comparison inside std::min is false for it.
    return std::min(x, 100.0f);
}

namespace windLeaves {

ClientNew::ClientNew(const svrClientParm* parm, goGameObject* owner, int32_t index, const Guid& id)
    : goClient(parm, owner), registryIndex(index), data(owner != nullptr ? owner->GetName() : nullptr) {
    SetId(id);
}

} // namespace windLeaves

namespace tb {

// Builds the parm that CreateClient later reads. The result is either memory from Mem_GlobalAlloc
// or, for some branch records, the package's own block, and ReleaseClientParm tells the two apart.
svrClientParm* WindContext::CreateClientParm(const void* chunkHeader, const svrClientType* record) {
    if (chunkHeader == nullptr || record == nullptr) return nullptr;
    if (record->Kind() == 4) {
        // A branch record: its header, then one stiffness per joint; the count must fit the record.
        const uint32_t length = static_cast<const WadChunkHeader*>(chunkHeader)->length;
        // The header must fit before it is read, since the joint count comes out of it.
        if (length < sizeof(svrClientParm)) return nullptr;
        svrClientParm head;
        std::memcpy(static_cast<void*>(&head), record, sizeof head);
        const uint64_t joints = static_cast<const windBranch::BranchParm&>(head).JointCount();
        // Worked out in 64 bits: 10 joints need the header plus 40 bytes. A record longer than
        // that is accepted.
        const uint64_t bytes = sizeof(svrClientParm) + 4 * joints;
        if (bytes > length || joints > windBranch::Client::kMaxBranches) {
            tb::DebugPrintf("WindContext: a branch record names %llu joints in %u bytes; no client\n",
                            static_cast<unsigned long long>(joints), length);
            return nullptr;
        }
        // A payload the loader hands over (its heap block, not adopted yet) is read in place and
        // marked adopted, so the package keeps it; any other (the reused buffer) is copied.
        auto* header = static_cast<WadChunkHeader*>(const_cast<void*>(chunkHeader));
        void* block = const_cast<svrClientType*>(record);
        // Each test must hold for in-place use. The alignment matches the 16 bytes requested for a
        // copy, so a block at an address ending in 8 is copied instead.
        if ((header->flags & kWadChunkFlagLoaderOwned) != 0 && (header->flags & kWadChunkFlagAdopted) == 0 &&
            !ExternalFileLoader_IsReusedBuffer(block) && reinterpret_cast<uintptr_t>(block) % 16 == 0) {
            header->flags |= kWadChunkFlagAdopted;
            auto* inPlace = static_cast<svrClientParm*>(block);
            // This list is what stops ReleaseClientParm from freeing a block that the package
            // owns.
            inPlaceBranchParms.push_back(inPlace);
            return inPlace;
        }
        void* copy = Mem_GlobalAlloc(static_cast<size_t>(bytes), 16);
        if (copy == nullptr) return nullptr;
        // Copies the bytes the joint count calls for, so a longer record's tail is dropped.
        std::memcpy(copy, record, static_cast<size_t>(bytes));
        return static_cast<svrClientParm*>(copy);
    }
    void* memory = Mem_GlobalAlloc(sizeof(WindLeavesParm), 16);
    if (memory == nullptr) return nullptr;
    auto* parm = new (memory) WindLeavesParm;
    const bool made = dc::InitClientParm(parm, static_cast<const WadChunkHeader*>(chunkHeader), record);
    const auto type = dc::TypeNumberOf<dc::tWindLeaves>::value;
    // Kind 3 reads a whole tWindLeaves block, kind 1 a whole tWindMotor, kind 2 a whole
    // tWindRegion; kind 5 reads no data.
    const int32_t wanted = parm->Kind() == 1   ? int32_t(dc::TypeNumberOf<dc::tWindMotor>::value)
                           : parm->Kind() == 2 ? int32_t(dc::TypeNumberOf<dc::tWindRegion>::value)
                                               : type;
    // Other kinds skip the data test, so a kind 5 record passes with no default data.
    const bool dataKind = parm->Kind() == 3 || parm->Kind() == 1 || parm->Kind() == 2;
    // The type number must match and the data must be at least as large as the schema type,
    // because clients read it as that whole structure. Larger data is accepted.
    if (!made || (dataKind && (int32_t(parm->typeIndex) != wanted || parm->defaultData == nullptr ||
                               parm->dataSize < uint32_t(dc::g_TypeTable[wanted].size)))) {
        if (made) tb::DebugPrintf("WindContext: a leaves record holds schema type %u\n", parm->typeIndex);
        // Undoes the steps in reverse: what InitClientParm set up, then the object, then its
        // memory, which came from placement new and so cannot go through delete.
        dc::ReleaseClientParm(parm);
        parm->~WindLeavesParm();
        Mem_GlobalFree(parm);
        return nullptr;
    }
    return parm;
}

void WindContext::ReleaseClientParm(const void*, svrClientParm* clientParm) {
    if (clientParm == nullptr) return;
    // Branch parms are plain memory with no WindLeavesParm in them, so they must leave before the
    // cast below.
    if (clientParm->Kind() == 4) {
        auto kept = std::find(inPlaceBranchParms.begin(), inPlaceBranchParms.end(), clientParm);
        if (kept != inPlaceBranchParms.end())
            inPlaceBranchParms.erase(kept); // the package's block
        else
            Mem_GlobalFree(clientParm);
        return;
    }
    auto* parm = static_cast<WindLeavesParm*>(static_cast<dc::ClientBase::ClientParmBase*>(clientParm));
    dc::ReleaseClientParm(parm);
    parm->~WindLeavesParm();
    Mem_GlobalFree(parm);
}

// Picks the client class by kind. Kinds 1, 2 and 3 need default data, kind 5 does not, and an
// unknown kind gives null.
svrClientList* WindContext::CreateClient(const svrClientParm* clientParm, void* owner) {
    if (clientParm == nullptr) return nullptr;
    auto* object = static_cast<goGameObject*>(owner);
    if (clientParm->Kind() == 4) {
        const auto* branchParm = static_cast<const windBranch::BranchParm*>(clientParm);
        windBranch::Client* branch = windBranch::Client::Create(clientParm, object, branchParm->JointCount());
        if (branch != nullptr) branch->stiffness = branchParm->Stiffness();
        return branch;
    }
    const auto* parm = static_cast<const dc::ClientBase::ClientParmBase*>(clientParm);
    if (parm->Kind() == 3) {
        if (parm->defaultData == nullptr) return nullptr;
        // The entry is taken from the root's registry before the client is allocated. When the
        // range is full the client is still made, carrying kWindLeavesNone.
        const int32_t index = root->leaves.Register(object, parm->guid);
        auto* client = new (std::nothrow) windLeaves::Client(parm, object, index);
        if (client != nullptr) ++leavesClients[0];
        return client;
    }
    if (parm->Kind() == 1) {
        if (parm->defaultData == nullptr) return nullptr;
        auto* client = new (std::nothrow) WindMotorClient(parm, object);
        if (client != nullptr) ++motorClients;
        return client;
    }
    if (parm->Kind() == 2) {
        if (parm->defaultData == nullptr) return nullptr;
        return new (std::nothrow) WindRegionClient(parm, object);
    }
    if (parm->Kind() == 5) {
        // The same registry as kind 3, but the client is also given the id itself.
        const int32_t index = root->leaves.Register(object, parm->guid);
        auto* client = new (std::nothrow) windLeaves::ClientNew(parm, object, index, parm->guid);
        if (client != nullptr) ++leavesClients[1];
        return client;
    }
    return nullptr;
}

void WindContext::DestroyClient(svrClientList* client) {
    if (client == nullptr) return;
    // The entry outlives its client: its owner is forgotten so no refresh reads a gone object.
    if ((client->Kind() == 3 || client->Kind() == 5) && client->IsActive())
        --activeLeaves[client->Kind() == 3 ? 0 : 1];
    if (client->Kind() == 3) {
        --leavesClients[0];
        auto* leavesClient = static_cast<windLeaves::Client*>(static_cast<goClient*>(client));
        root->leaves.ClearOwner(leavesClient->registryIndex);
        delete leavesClient;
    } else if (client->Kind() == 5) {
        --leavesClients[1];
        auto* leavesClient = static_cast<windLeaves::ClientNew*>(static_cast<goClient*>(client));
        root->leaves.ClearOwner(leavesClient->registryIndex);
        delete leavesClient;
    } else if (client->Kind() == 1) {
        --motorClients;
        auto* motor = static_cast<WindMotorClient*>(static_cast<goClient*>(client));
        // Must come before the delete, or UpdateClients would walk into freed memory.
        ListUnlink(motorHead, motorTail, motor);
        delete motor;
    } else if (client->Kind() == 2) {
        delete static_cast<WindRegionClient*>(static_cast<goClient*>(client));
    } else if (client->Kind() == 4) {
        auto* branch = static_cast<windBranch::Client*>(static_cast<goClient*>(client));
        // Unlinked first for the same reason as a motor. The memory then goes back through
        // Destroy, the counterpart of the Create used in CreateClient.
        ListUnlink(branchHead, branchTail, branch);
        windBranch::Client::Destroy(branch);
    }
}

WindContext::~WindContext() {
    WindContext_ReleaseLeavesBuffers(this);
    // Clients still listed are the base's to destroy; the lists only point at them.
    motorHead = motorTail = nullptr;
    branchHead = branchTail = nullptr;
}

void WindContext::UpdateClients(void* updateArg) {
    // Motors run first, so this context's motorStates is filled before its branches and regions
    // are updated.
    for (WindMotorClient* m = motorHead; m != nullptr;) {
        // The next pointer is read before the update, so the walk goes on even if the update
        // unlinks this motor.
        WindMotorClient* next = m->listNext;
        UpdateClient(m, updateArg);
        m = next;
    }
    for (windBranch::Client* b = branchHead; b != nullptr; b = b->listNext)
        windBranch::UpdateFromField(b, g_clientStep);
    // Regions sit in no list of their own: they are found among the active clients.
    svrContainer_ForEach(active, [&](svrClientList* client) {
        if (client->Kind() == 2) UpdateClient(client, updateArg);
    });
}

// Despite the question in its name this does not refuse: it does the bookkeeping of activation and
// returns true. Motors and branches join their lists, while leaves clients are counted and have
// their entry written.
bool WindContext::CanActivateClient(svrClientList* client) {
    switch (client->Kind()) {
    case 1: {
        auto* motor = static_cast<WindMotorClient*>(static_cast<goClient*>(client));
        // Makes the first recorded state say it has no previous world matrix, also after the motor
        // has been inactive for a while.
        motor->firstUpdate = true;
        ListAppend(motorHead, motorTail, motor);
        break;
    }
    case 4:
        ListAppend(branchHead, branchTail, static_cast<windBranch::Client*>(static_cast<goClient*>(client)));
        break;
    case 3: {
        auto* leavesClient = static_cast<windLeaves::Client*>(static_cast<goClient*>(client));
        ++activeLeaves[0];
        WriteActivatedEntry(root, leavesClient->owner, leavesClient->registryIndex);
        break;
    }
    case 5: {
        auto* leavesClient = static_cast<windLeaves::ClientNew*>(static_cast<goClient*>(client));
        ++activeLeaves[1];
        WriteActivatedEntry(root, leavesClient->owner, leavesClient->registryIndex);
        break;
    }
    default:
        break;
    }
    return true;
}

// Mirrors CanActivateClient and also returns true. A leaves client's entry keeps its owner and
// last values; the owner is forgotten in DestroyClient.
bool WindContext::CanDeactivateClient(svrClientList* client) {
    switch (client->Kind()) {
    case 1:
        ListUnlink(motorHead, motorTail, static_cast<WindMotorClient*>(static_cast<goClient*>(client)));
        break;
    case 4:
        ListUnlink(branchHead, branchTail, static_cast<windBranch::Client*>(static_cast<goClient*>(client)));
        break;
    case 3:
        --activeLeaves[0];
        break;
    case 5:
        --activeLeaves[1];
        break;
    default:
        break;
    }
    return true;
}

void WindContext::UpdateClient(svrClientList* client, void*) {
    if (client == nullptr) return;
    if (client->Kind() == 2) {
        // The step comes from g_clientStep, since the signature has no room for it and the void
        // pointer is ignored.
        static_cast<WindRegionClient*>(static_cast<goClient*>(client))->Update(g_clientStep);
        return;
    }
    if (client->Kind() != 1) return;
    auto* motor = static_cast<WindMotorClient*>(static_cast<goClient*>(client));
    // A motor that is hidden or has an unusable record adds no state this frame. It is not updated
    // either, so firstUpdate is left as it was.
    if (!motor->RecordUsable() || !motor->Visible()) return;
    // Taken before Update runs, so hasPrevious describes the motor as it stood at the start of
    // this frame.
    const bool first = motor->firstUpdate;
    motor->Update();
    const dc::tWindMotor& m = *motor->data;
    WindMotorState state;
    state.shape = m.Shape;
    state.type = m.Type;
    state.projected = m.Projected;
    state.hasPrevious = !first;
    state.radius = m.Radius;
    state.strength = m.Strength;
    state.height = m.Height;
    state.radiusOther = m.RadiusOther;
    state.world = motor->world;
    state.previousWorld = motor->previousWorld;
    // Stays readable until the next server update clears the list.
    motorStates.push_back(state);
}

// Static volumes come first and bound ones after them: with 4 static and 2 bound, object 0 owns
// position 4. StepVolumes relies on this layout. The object pointers are borrowed and may include
// null.
void WindContext::SetVolumes(int32_t staticCount, int32_t boundCount, goGameObject* const* objects) {
    staticVolumes = std::max(staticCount, 0);
    // Without an object array the bound count must be 0, or the range copied into boundObjects
    // would start at null.
    boundVolumes = objects != nullptr ? std::max(boundCount, 0) : 0;
    const size_t total = static_cast<size_t>(staticVolumes + boundVolumes);
    // Both buffers and the positions get the same size, since StepVolumes swaps the buffers
    // without looking at their lengths.
    buffers[0].assign(total, WindVolumePosition{});
    buffers[1].assign(total, WindVolumePosition{});
    positions.assign(total, WindVolumePosition{});
    boundObjects.assign(objects, objects + boundVolumes);
}

WindServer::WindServer() : svrMultiContext(kServerId) {
    arrays = Mem_GlobalAlloc(static_cast<size_t>(2 * capacity + 2) * kArrayRecordBytes, 16);
    if (arrays != nullptr) std::memset(arrays, 0, static_cast<size_t>(2 * capacity + 2) * kArrayRecordBytes);
    noise.size = kNoiseSize;
    // A failure here does not stop the server from being made; it goes on without gusts.
    if (PerlinTable_Alloc(&noise))
        PerlinTable_Init(&noise);
    else
        tb::DebugPrintf("tb::WindServer: no memory for the noise tables; gusts stay still\n");
    // Fixed seeds, so the random vectors follow the same sequence in each run.
    Ranmar_Init(&random, 15320, 9749);
}

WindServer::~WindServer() {
    PerlinTable_Free(&noise);
    Mem_GlobalFree(arrays);
    arrays = nullptr;
}

void WindServer::Register() {
    svrMultiContext::Register();
    const uint16_t dims[3] = {kNoiseVolumeCells, kNoiseVolumeCells, kNoiseVolumeCells};
    // Sets the reciprocals that Update passes to WindServer_ScrollNoise; before this call they are
    // all 1.
    windGridInverseSize_Recompute(dims);
}

void WindServer::Update(void* updateArg) {
    // The draws are made in the order u1, u2, u3 and stored in reverse, so the last one lands in
    // lane 0. Changing either order changes the sequence the lanes see.
    const float u1 = Ranmar::Next(&random), u2 = Ranmar::Next(&random), u3 = Ranmar::Next(&random);
    randomVector[0] = u3;
    randomVector[1] = u2;
    randomVector[2] = u1;
    randomVector[3] = 0.0f;
    // A negative frameStep_ stands for not set and falls back to FrameStep. A step of 0 is a real
    // value and is kept, which holds the wind still.
    const float dt = frameStep_ >= 0.0f ? frameStep_ : FrameStep;
    windTime += dt;
    WindServer_ScrollNoise(noiseOffset, g_ambient, dt, *windGridInverseSize_Get());
    // Has to happen before the base update, where UpdateClient appends this frame's states;
    // clearing later would lose them.
    for (int32_t i = 0; i < activeContexts.count; ++i)
        if (auto* c = static_cast<WindContext*>(activeContexts.entries[i])) c->motorStates.clear();
    // Must be set before the base update, because UpdateClients and UpdateClient take their step
    // from it.
    g_clientStep = dt;
    // The base update serves queued requests and runs every active context's UpdateClients.
    svrMultiContext::Update(updateArg);
    // lastUpdateMs covers the volume and leaves refresh from here on, not the client updates
    // above.
    const auto start = std::chrono::steady_clock::now();
    // The exchange reads and clears the request in one step, so a request raised during the
    // refresh is kept for the next update.
    const bool statics = g_staticRefresh.exchange(false, std::memory_order_acq_rel);
    for (int32_t i = 0; i < activeContexts.count; ++i) {
        auto* c = static_cast<WindContext*>(activeContexts.entries[i]);
        if (c == nullptr) continue;
        WindContext_StepVolumes(c);
        // The pass reads last frame's state while it writes this frame's.
        if (c->leaves.First() + c->leaves.Second() > 0) c->currentState ^= 1;
        WindContext_RefreshDynamicEntries(c, dt);
        if (statics) WindContext_RefreshStaticEntries(c);
    }
    // Cleared after the loop, so that all contexts saw the same setting.
    WindServer_SetBoundRefresh(false);
    lastUpdateMs = std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - start).count();
}

svrContextBase* WindServer::NewContext(const svrMultiClientParm* parm, void*) {
    auto* context = new (std::nothrow) WindContext(parm);
    // Looked up once, when the context is made, and kept. With no other candidate the context is
    // its own root, so root is not null.
    if (context != nullptr) context->root = WindContext_FindRoot(context);
    return context;
}

void WindServer::DeleteContext(svrContextBase* context) {
    delete context;
}

} // namespace tb

// Finds the package that owns the context's parm and takes the first other wind context in it with
// a typeCount above 0. Falls back to the context itself when there is no wad server, package or
// match.
tb::WindContext* WindContext_FindRoot(tb::WindContext* context) {
    if (context == nullptr) return nullptr;
    wadServer* wads = wadServer_Get();
    wadContext* package = wads != nullptr ? wads->FindContextOwning(context->parm) : nullptr;
    if (package == nullptr) return context;
    tb::WindContext* root = nullptr;
    svrForEachComponent(package->componentBlocks, [&](svrClient* item, svrServerBase*, uint32_t) {
        // The first match wins, so later contexts are ignored. The context itself is skipped, as
        // it is the fallback anyway.
        if (root != nullptr || item == nullptr || item == context ||
            item->ServerId() != tb::WindServer::kServerId || !item->IsContext())
            return;
        auto* other = static_cast<tb::WindContext*>(static_cast<svrContextBase*>(item));
        if (other->typeCount > 0) root = other;
    });
    return root != nullptr ? root : context;
}

void WindServer_SetCounterWind(bool on) {
    windLeaves_SetWindOn(on);
}

void WindServer_RequestStaticRefresh() {
    g_staticRefresh.store(true, std::memory_order_release);
}

void WindServer_SetBoundRefresh(bool on) {
    g_boundRefresh.store(on, std::memory_order_release);
}

void WindContext_StepVolumes(tb::WindContext* context) {
    if (context == nullptr) return;
    const int32_t n = context->staticVolumes, m = context->boundVolumes;
    if (n + m > 0) {
        // The two buffers trade places without copying elements, and currentBuffer flips with
        // them. This happens in each update that has volumes, also when no bound refresh was asked
        // for.
        std::swap(context->buffers[0], context->buffers[1]);
        context->currentBuffer ^= 1;
    }
    // The static volumes' own update is the wind simulation's.
    if (!g_boundRefresh.load(std::memory_order_acquire) || m <= 0) return;
    for (int32_t j = n; j < n + m; ++j) {
        goGameObject* object = context->boundObjects[static_cast<size_t>(j - n)];
        // A bound volume without an object keeps its last position.
        if (object == nullptr) continue;
        const Vec4 at = goGameObject_GetModelAnchorPosition(object);
        tb::WindVolumePosition& p = context->positions[static_cast<size_t>(j)];
        std::memcpy(&p, &at, sizeof p);
        context->positionsDirty = true;
    }
}

// Runs the clients outside the server's own update. They use the step left by the last one, and
// motor states are added to the lists without clearing them first.
void WindServer_UpdateContextClients(tb::WindServer* server) {
    if (server == nullptr) return;
    for (int32_t i = 0; i < server->activeContexts.count; ++i)
        if (svrContextBase* c = server->activeContexts.entries[i]) c->UpdateClients(nullptr);
}

// Adds to what the caller passes in, so the totals must be set to 0 beforehand. Either pointer may
// be null to skip that count.
void WindServer_CountVolumes(tb::WindServer* server, int32_t* first, int32_t* second) {
    if (server == nullptr) return;
    for (int32_t i = 0; i < server->activeContexts.count; ++i) {
        const auto* c = static_cast<const tb::WindContext*>(server->activeContexts.entries[i]);
        if (c == nullptr) continue;
        if (first != nullptr) *first += c->volumeCounts[0];
        if (second != nullptr) *second += c->volumeCounts[1];
    }
}

void WindContext_AddCounts(const tb::WindContext* context, int32_t* first, int32_t* second) {
    if (context == nullptr) return;
    if (first != nullptr) *first += context->otherCounts[0];
    if (second != nullptr) *second += context->otherCounts[1];
}

const void* WindVolumeGlobals_Find(wadContext* package, bool* found) {
    const void* asset = Wad_FindAssetByName("WindVolumeGlobals", package, kWindVolumeGlobalsType);
    if (found != nullptr) *found = asset != nullptr;
    return asset;
}

void WindServer_SetAmbient(const WindAmbient& ambient) {
    g_ambient = ambient;
}

void WindServer_TakeAmbientFromEffects() {
    const fxAmbientWindParm& p = fxAmbientWind_GetParams(fxPrimaryView());
    WindAmbient a;
    // The direction is kept as raw half-float bits and widened in WindServer_ScrollNoise.
    a.direction[0] = p.Direction.X.bits;
    a.direction[1] = p.Direction.Y.bits;
    a.direction[2] = p.Direction.Z.bits;
    // A strength or gust that is not finite becomes 0, so it cannot spread into the noise offset,
    // which carries over from frame to frame.
    a.strength = std::isfinite(p.Strength) ? p.Strength : 0.0f;
    a.gustFactor = std::isfinite(p.GustFactor) ? p.GustFactor : 0.0f;
    g_ambient = a;
}

WindAmbient WindServer_Ambient() {
    return g_ambient;
}

void WindServer_ScrollNoise(float offset[4], const WindAmbient& a, float dt, const Vec4& inverseDims) {
    // The gust adds to the base strength: strength 2, gust factor 0.5 and a step of 0.1 give 0.3,
    // and a direction of 1 then lowers that lane by 0.3.
    const float speed = a.strength * (a.gustFactor + 1.0f) * dt;
    for (int i = 0; i < 3; ++i) {
        offset[i] -= HalfToFloat(a.direction[i]) * speed;
        // The noise volume repeats every cells / 0.15 units; a zero or odd reciprocal leaves the
        // offset unwrapped rather than dividing by it.
        const float r = 0.15f * Vec4_GetLane(inverseDims, i);
        // Written as a negated test so that a NaN is caught along with zero and negative values.
        if (!(r > 0.0f) || !std::isfinite(r)) continue;
        // For 32 cells r is 0.0046875 and the period about 213.3, so an offset of -220 wraps to
        // about -6.7. fmod keeps the sign, and wrapping holds the offset small enough to keep its
        // float precision.
        const float period = 1.0f / r;
        if (std::isfinite(offset[i]))
            offset[i] = std::fmod(offset[i], period);
        else
            offset[i] = 0.0f;
    }
}

svrServerBase* WindServer_Create() {
    return new (std::nothrow) tb::WindServer;
}

int32_t WindServer_Contexts(tb::WindContext** out, int32_t capacity) {
    // A missing server or one of another class gives null here, and the function then returns 0.
    auto* server = dynamic_cast<tb::WindServer*>(svrGetServer(tb::WindServer::kServerId));
    if (server == nullptr || out == nullptr) return 0;
    int32_t n = 0;
    // Stops at the caller's capacity. Null entries are skipped without using up a place, so
    // out[0..n-1] has no gaps.
    for (int32_t i = 0; i < server->activeContexts.count && n < capacity; ++i)
        if (auto* c = static_cast<tb::WindContext*>(server->activeContexts.entries[i])) out[n++] = c;
    return n;
}
