// The engine's material-effect ops: joints from the object's skeleton, emitters from the sound
// integration, the pooled impact emitters, and effect objects spawned through the effect
// monitors the way "FX.Spawn" spawns them. Projected effects, joint overrides and hit-intensity
// parameters have no owner yet and stay null (app/seams.cpp). Game thread.
#include "lua/api/audio/material_fx_actions.h"

#include "anim/anm_skeleton.h"
#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_script_server.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "lua/api/audio/lua_fx.h"
#include "lua/api/audio/lua_fx_slots.h"
#include "resources/wad_context.h"
#include "script/effects/effect_monitor.h"
#include "script/script_registry.h"
#include "script/script_support.h"
#include "sound/emitter.h"
#include "sound/impact_emitters.h"

namespace {

bool JointWorld(goGameObject* object, int32_t joint, Mat44* out) {
    if (object == nullptr || object->skeleton == nullptr) return false;
    anmSkeleton* skeleton = object->skeleton;
    if (joint < 0 || joint >= anmSkeleton_JointCount(skeleton)) return false;
    if (!anmSkeleton_IsWorldCacheCurrent(skeleton)) anmSkeleton_UpdateWorldMatrices(skeleton, 0, -1);
    anmSkeleton_GetJointWorldMatrix(skeleton, joint, out);
    return true;
}

int32_t FindJoint(goGameObject* object, const char* name) {
    if (object == nullptr || object->skeleton == nullptr || name == nullptr) return -1;
    return anmSkeleton_FindJoint(object->skeleton, name);
}

sound::wwise::WwiseEmitter* Emitter(goGameObject* object, const char* locator) {
    if (object == nullptr) return nullptr;
    const uint64_t hash = locator != nullptr && locator[0] != '\0' ? StringHash64NoCase(locator) : 0;
    sound::wwise::WwiseEmitter* named = hash != 0 ? sound::wwise::OwnerEmitter(object, hash) : nullptr;
    if (named != nullptr) return named;
    // No emitter of that name: the object's first.
    sound::wwise::WwiseEmitter* first = nullptr;
    goGameObject_ForEachClient(object, kGoClientTypeSound, [&](goClient* client) {
        if (first == nullptr) first = dynamic_cast<sound::wwise::WwiseEmitter*>(client);
    });
    return first;
}

sound::wwise::WwiseEmitter* PooledEmitter(const Mat44& at) {
    sound::ImpactEmitters& pool = sound::Impacts();
    const int32_t index = pool.Play();
    sound::wwise::WwiseEmitter* emitter = pool.Get(index);
    if (emitter == nullptr) return nullptr;
    emitter->SetRTPCByName("Hit_Intensity", 1.0f);
    const float position[4] = {Vec4_GetX(at.r[3]), Vec4_GetY(at.r[3]), Vec4_GetZ(at.r[3]), 1.0f};
    emitter->SetPositionOverride(position);
    pool.MarkActive(index);
    return emitter;
}

bool SpawnVariant(const void* variant, const Mat44& at, const ResolvedPlacement& where) {
    wadContext* package = nullptr;
    const svrClientParm* found =
        MaterialFx_FindEffectTemplate(*static_cast<const uint64_t*>(variant), where, &package);
    return found != nullptr && MaterialFx_SpawnEffectAt(found, package, at, where) != nullptr;
}

} // namespace

const svrClientParm* MaterialFx_FindEffectTemplate(uint64_t key, const ResolvedPlacement& where,
                                                   wadContext** package) {
    const LuaFxOps& fx = LuaFxSlots_Ops();
    if (key == 0 || fx.findTemplate == nullptr) return nullptr;
    // The global package first, then the source's and the target's.
    const MaterialFxOps& ops = MaterialFxOps_Get();
    wadContext* const packages[3] = {ops.globalPackage != nullptr ? ops.globalPackage() : nullptr,
                                     sound::wwise::OwnerPackage(where.source),
                                     sound::wwise::OwnerPackage(where.target)};
    for (wadContext* in : packages)
        if (in != nullptr)
            if (const svrClientParm* found = fx.findTemplate(key, false, in, package)) return found;
    return nullptr;
}

EffectMonitor* MaterialFx_SpawnEffectAt(const svrClientParm* templateRecord, wadContext* package,
                                        const Mat44& at, const ResolvedPlacement& where) {
    ScriptContextScope current(svrGetServer(kSvrWadServerId), package);
    // Results run outside the script server: the monitor is made in the package's script context
    // (or the target's or source's package's) when none is current.
    svrServerBase* scripts = goScriptServer_Get();
    svrContextBase* own = nullptr;
    if (scripts != nullptr && scripts->GetCurrentContext() == nullptr)
        for (const wadContext* in :
             {static_cast<const wadContext*>(package),
              static_cast<const wadContext*>(sound::wwise::OwnerPackage(where.target)),
              static_cast<const wadContext*>(sound::wwise::OwnerPackage(where.source))})
            if (own == nullptr && in != nullptr) own = ScriptNodes_ContextOfPackage(in);
    ScriptContextScope scriptScope(scripts, own);
    EffectSpawnDesc desc;
    desc.templateRecord = templateRecord;
    desc.transform.local = at;
    if (where.nodeParent != nullptr) {
        // Hung on its parent at the same world placement: local = at x inverse(parent world).
        desc.transform.node.AttachToObject(where.nodeParent, where.nodeJoint);
        Mat44 parentWorld, inverse;
        desc.transform.node.GetParentWorldMatrix(&parentWorld, true);
        Mat44_InverseAffine(&inverse, parentWorld);
        Mat44::Mul(at, desc.transform.local, inverse);
    }
    return SpawnEffectMonitor(&desc, false);
}

MaterialFxOps MaterialFx_EngineOps() {
    MaterialFxOps ops;
    ops.jointWorld = &JointWorld;
    ops.findJoint = &FindJoint;
    ops.emitter = &Emitter;
    ops.pooledEmitter = &PooledEmitter;
    ops.spawnVariant = &SpawnVariant;
    return ops;
}
