#include "gameplay/camera/camera_dynamic_targets.h"

#include "core/math/mat44.h"
#include "core/memory/pooled_list.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/detail/go_skeleton_desc.h"
#include "gameobjects/go_client.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/server/go_server.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/camera_target.h"
#include "lua/lua_attributes.h"
#include "lua/lua_box.h"
#include "resources/name_registry.h"
#include "resources/wad_context.h"

#include <lua.hpp>

#include <cstring>

namespace camera {

namespace {

using Parm = dc::ClientBase::ClientParmBase;

constexpr int32_t kTargetType = dc::TypeNumberOf<dc::tCameraTarget>::value;
// The pool every attached dynamic target is registered in.
constexpr int32_t kDynamicTargetObjectPool = 0;

dc::tCameraTarget MakeDefaultRecord() {
    dc::tCameraTarget r{};
    r.Name = kDynamicTargetParmName;
    r.DefaultOn = 1;
    r.BaseWeight = 1.0f;
    r.Radius = 0.5f;
    r.VisibilityRadius = -1.0f;
    r.MinDistance = -1.0f;
    r.MaxDistance = -1.0f;
    r.ZoomSnapTargetRadius = r.ZoomSnapRadius = r.ZoomSnapScreenAngle = -1.0f;
    r.AimSphereRadius = r.AimSphereScreenAngle = -1.0f;
    r.AimCylinderCoreRadius = r.AimCylinderNearRadius = -1.0f;
    r.AimCylinderMidRadius = r.AimCylinderFarRadius = -1.0f;
    return r;
}

struct DynamicPool {
    bool made = false;
    dc::tCameraTarget record{}; // the parm's default data
    Parm parm;
    goTemplateRecord templ{};
    goSkeletonDesc skeleton; // the template's description's skeleton part, from the built-in record
    goGameObject* objects[kDynamicTargetCount] = {};
    int16_t joints[kDynamicTargetCount] = {}; // the joint each hangs from while attached (-1: root)
    int32_t count = 0;
    NameRegistry* registry = nullptr; // where the template is found by name
    wadContext* wad = nullptr;        // the package whose spawn pools hold the objects
};
DynamicPool g_pool;

Target* TargetOf(goGameObject* object) {
    if (object == nullptr) return nullptr;
    for (goClient* c = object->FirstClient(kServerId); c != nullptr; c = c->objectLink)
        if (c->Kind() == kClientKindTarget) return static_cast<Target*>(static_cast<dc::ClientBase*>(c));
    return nullptr;
}

// The objects' pool is the making package's, whatever package is current when a script asks.
goSpawnPool* ObjectPool(wadContext** found) {
    if (!g_pool.made) return nullptr;
    return goSpawnPool_Find(g_pool.wad, reinterpret_cast<const svrClientParm*>(&g_pool.templ), found);
}

goGameObject* TakeObject() {
    wadContext* found = nullptr;
    goSpawnPool* pool = ObjectPool(&found);
    return pool != nullptr ? goSpawnPool_Acquire(pool, found) : nullptr;
}

int32_t IndexOf(const goGameObject* object) {
    for (int32_t i = 0; i < g_pool.count; ++i)
        if (g_pool.objects[i] == object) return i;
    return -1;
}

bool IsAttached(const goGameObject* object) {
    return object->owner != nullptr || object->transform.node.parent != nullptr;
}

// The joint of the creature's skeleton the record names; -1 for none or the root.
int32_t JointOf(const goGameObject* creature, uint64_t jointHash) {
    if (jointHash == 0 || creature->skeleton == nullptr) return -1;
    return anmSkeleton_FindJointByHash(creature->skeleton, jointHash);
}

// The table's record over the defaults. The reader raises a Lua error for a field of the wrong
// type before anything is taken; the table's texts are not kept, so the name is the parm's.
dc::tCameraTarget ReadRecord(lua_State* L) {
    dc::tCameraTarget record = g_pool.record;
    if (lua_istable(L, 2)) LuaReadStructFromTable(&record, sizeof record, kTargetType, L, 2, nullptr, 0);
    record.Name = g_pool.record.Name;
    return record;
}

// Back to the pool: its target off with the default record, unhung, released.
void Release(int32_t index) {
    goGameObject* object = g_pool.objects[index];
    if (Target* target = TargetOf(object)) {
        target->Reset();
        if (target->ownsData != 0) *target->data = g_pool.record;
        target->LoadRecord();
    }
    g_pool.joints[index] = -1;
    if (!goSpawnPool_ReleaseActionTarget(object)) {
        if (object->owner != nullptr) goGameObject_RemoveClient(object->owner, object);
        object->DetachFromParent();
        goGameObject_Release(object);
    }
}

// A creature released with a target on it unhooks the target but leaves it out of the pool:
// one still active and hung on nothing goes back.
void ReclaimOrphans() {
    for (int32_t i = 0; i < g_pool.count; ++i)
        if (g_pool.objects[i]->IsActive() && !IsAttached(g_pool.objects[i])) Release(i);
}

void LogAllocated() {
    tb::DebugPrintf("camera: the %d dynamic targets in use:\n", g_pool.count);
    for (int32_t i = 0; i < g_pool.count; ++i) {
        const goGameObject* object = g_pool.objects[i];
        if (!IsAttached(object)) continue;
        const goGameObject* on = object->owner != nullptr ? object->owner : object->transform.node.parent;
        tb::DebugPrintf("  %d: on '%s', joint %d\n", i, on != nullptr ? on->GetName() : "", g_pool.joints[i]);
    }
}

} // namespace

const dc::tCameraTarget& DefaultTargetRecord() {
    static const dc::tCameraTarget record = MakeDefaultRecord();
    return record;
}

bool InitTargetParm(Parm* parm, dc::tCameraTarget* record, const anmSkeleton* skeleton, const char* name) {
    if (parm == nullptr || record == nullptr) return false;
    const uint32_t identity =
        uint32_t(kServerId) | (uint32_t(kClientKindTarget) << 16) | kSvrDataComponentBit;
    if (!dc::InitTypeParm(parm, identity, name != nullptr ? name : record->Name, record, kTargetType))
        return false;
    int32_t joint = kTargetJointModelRoot;
    if (record->Joint != 0 && skeleton != nullptr) {
        const int32_t found = anmSkeleton_FindJointByHash(skeleton, record->Joint);
        if (found >= 0) joint = found;
    }
    parm->animChannelFirst = static_cast<uint16_t>(joint);
    return true;
}

int32_t CreateDynamicTargetPool(wadContext* wad, Context* context) {
    if (g_pool.made || wad == nullptr) return 0;
    // The objects are made in the package's game-object context (else the current one), their
    // targets in `context`; without either there is nowhere to make them yet.
    goServer* objects = goServer_Get();
    auto* goContext = static_cast<svrContextBase*>(wad->GetGoContext());
    if (objects == nullptr || (goContext == nullptr && objects->GetCurrentContext() == nullptr)) {
        tb::DebugPrintf("camera: package '%s' has no game-object context; the dynamic targets wait\n",
                        wad->ChunkName());
        return 0;
    }
    g_pool.record = DefaultTargetRecord();
    if (!InitTargetParm(&g_pool.parm, &g_pool.record, nullptr, kDynamicTargetParmName)) return 0;
    goTemplateRecord& templ = g_pool.templ;
    templ = goTemplateRecord{};
    templ.typeWord = uint32_t(kGoServerId) | (uint32_t(kGoRecordTemplate) << 16);
    templ.nameHash = StringHash64NoCase(kDynamicTargetTemplateName);
    std::strncpy(templ.name, kDynamicTargetTemplateName, sizeof templ.name - 1);
    // The objects are bare points: the built-in record has no joints.
    const goSkeletonRecord builtIn{};
    (void)goSkeletonDesc_Build(&g_pool.skeleton, &builtIn, nullptr);
    if (!PooledList::PushBackLazy(&templ.components, &g_pool.parm)) {
        tb::DebugPrintf("camera: no list node for the dynamic target parm\n");
        return 0;
    }
    g_pool.made = true;
    g_pool.wad = wad;
    const auto* record = reinterpret_cast<const svrClientParm*>(&templ);
    goSpawnPool_SetActionTargetTemplate(record);
    // Found by name like the package's own templates (a name already taken keeps its holder).
    g_pool.registry = wad->registry;
    if (g_pool.registry == nullptr || !g_pool.registry->AddHash(templ.nameHash, &templ)) {
        tb::DebugPrintf("camera: \"%s\" is not in the name registry of '%s'\n", kDynamicTargetTemplateName,
                        wad->ChunkName());
        g_pool.registry = nullptr;
    }

    const bool pushObjects = goContext != nullptr;
    if (pushObjects) objects->PushContext(goContext);
    Server* cameras = Server_Get();
    if (cameras != nullptr && context != nullptr) cameras->PushContext(context);
    const int32_t made = goSpawnPool_ReserveActionTargets(wad);

    // Each object's target gets a record of its own; then all go back to the pool.
    g_pool.count = 0;
    while (g_pool.count < kDynamicTargetCount) {
        goGameObject* object = TakeObject();
        if (object == nullptr) break;
        Target* target = TargetOf(object);
        if (target == nullptr || !target->MakeOwnRecord())
            tb::DebugPrintf("camera: dynamic target %d has no camera target of its own\n", g_pool.count);
        g_pool.joints[g_pool.count] = -1;
        g_pool.objects[g_pool.count++] = object;
    }
    for (int32_t i = 0; i < g_pool.count; ++i) goGameObject_Release(g_pool.objects[i]);
    // Taken with their contexts current, the objects and targets stay where they were made.
    if (cameras != nullptr && context != nullptr) cameras->PopContext();
    if (pushObjects) objects->PopContext();
    if (made < kDynamicTargetCount)
        tb::DebugPrintf("camera: only %d of the %d dynamic targets were made\n", made, kDynamicTargetCount);
    return made;
}

void DestroyDynamicTargetPool() {
    if (!g_pool.made) return;
    // Back from their creatures, then destroyed while their camera context still holds their
    // targets: the template record they point at goes with the pool.
    for (int32_t i = 0; i < g_pool.count; ++i)
        if (IsAttached(g_pool.objects[i])) Release(i);
    if (goSpawnPool* pool = ObjectPool(nullptr)) {
        svrImmediateScope immediate;
        (void)goSpawnPool_Drain(pool);
    }
    goSpawnPool_SetActionTargetTemplate(nullptr);
    if (g_pool.registry != nullptr && g_pool.registry->Find(g_pool.templ.nameHash) == &g_pool.templ)
        g_pool.registry->RemoveHash(g_pool.templ.nameHash);
    g_pool.registry = nullptr;
    PooledList::Destroy(&g_pool.templ.components);
    goSkeletonDesc_Destroy(&g_pool.skeleton);
    g_pool.made = false;
    g_pool.count = 0;
    g_pool.wad = nullptr;
}

const goSkeletonDesc* DynamicTargetSkeleton() {
    return g_pool.made ? &g_pool.skeleton : nullptr;
}

const svrClientParm* DynamicTargetTemplate() {
    return g_pool.made ? reinterpret_cast<const svrClientParm*>(&g_pool.templ) : nullptr;
}

bool IsDynamicTarget(const goGameObject* object) {
    return object != nullptr && IndexOf(object) >= 0;
}

int32_t DynamicTargetsInUse() {
    int32_t n = 0;
    for (int32_t i = 0; i < g_pool.count; ++i)
        if (IsAttached(g_pool.objects[i])) ++n;
    return n;
}

int AttachDynamicTarget(lua_State* L, goGameObject* creature) {
    if (creature == nullptr) return luaL_error(L, "AddAimAssist: no object");
    const dc::tCameraTarget record = ReadRecord(L);
    ReclaimOrphans();
    goGameObject* object = TakeObject();
    const int32_t index = IndexOf(object);
    Target* target = TargetOf(object);
    if (object == nullptr || index < 0 || target == nullptr || target->ownsData == 0) {
        if (object != nullptr) goGameObject_Release(object);
        LogAllocated();
        return luaL_error(L, "%s", kDynamicTargetsExhausted);
    }
    *target->data = record;
    target->LoadRecord();
    target->State = Target::kSnap;

    const int32_t joint = JointOf(creature, record.Joint);
    object->transform.local = Mat44_Identity();
    object->transform.node.AttachToObject(
        creature, joint >= 0 ? static_cast<uint16_t>(joint) : static_cast<uint16_t>(kTargetJointModelRoot));
    goGameObject_AddClient(creature, object);
    goGameObject_RefreshInheritedState(object);
    g_pool.joints[index] = static_cast<int16_t>(joint);
    if (!GameObjectPool_Register(object, kDynamicTargetObjectPool, nullptr)) {
        Release(index);
        return luaL_error(L, "AddAimAssist: object pool %d has no free slot; the dynamic target went back",
                          kDynamicTargetObjectPool);
    }
    if (svrServerBase* server = svrGetServer(object->ServerId())) server->Activate(object);
    LuaPushScriptObject(L, target);
    return 1;
}

bool DetachDynamicTargets(lua_State* L, goGameObject* creature) {
    if (creature == nullptr) return false;
    const dc::tCameraTarget record = ReadRecord(L);
    const int32_t joint = JointOf(creature, record.Joint);
    bool released = false;
    for (int32_t i = 0; i < g_pool.count; ++i) {
        const goGameObject* object = g_pool.objects[i];
        if (object->owner != creature || g_pool.joints[i] != joint) continue;
        Release(i);
        released = true;
    }
    return released;
}

bool ReleaseDynamicTarget(goGameObject* object) {
    const int32_t index = object != nullptr ? IndexOf(object) : -1;
    if (index < 0) return false;
    Release(index);
    return true;
}

namespace {

goGameObject* HungOn(const goGameObject* object) {
    return object->transform.node.parent != nullptr ? object->transform.node.parent : object->owner;
}

template <class Gone> int32_t ReleaseWhere(Gone gone) {
    int32_t released = 0;
    for (int32_t i = 0; i < g_pool.count; ++i) {
        goGameObject* on = HungOn(g_pool.objects[i]);
        if (on == nullptr || !gone(on)) continue;
        Release(i);
        ++released;
    }
    return released;
}

} // namespace

int32_t ReleaseDynamicTargetsOfContext(const svrContextBase* context) {
    if (context == nullptr) return 0;
    return ReleaseWhere([context](goGameObject* on) {
        return static_cast<const svrContextBase*>(goGameObject_GetContext(on)) == context;
    });
}

int32_t ReleaseDynamicTargetsOfPackage(const wadContext* package) {
    if (package == nullptr) return 0;
    return ReleaseWhere(
        [package](goGameObject* on) { return goGameObject_GetPackageContext(on) == package; });
}

} // namespace camera
