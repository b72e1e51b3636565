/*
 * Turns material-effect requests into placed effect and decal objects. A request becomes a
 * PlacementDesc, which resolves to a world matrix and the objects involved; a template is then
 * found by name hash and spawned there through the function table g_spawnOps. One-shot spawns are
 * noted with the mfx module, which can later ask whether they have finished and have them
 * released. Sustained effects are kept instead as handles in the active entry's placement, moved
 * by the per-frame update and ended by the stop call. Statistics shared by these paths record the
 * counts and the latest reason for a refusal.
 */
#include "app/frame/material_fx_spawner.h"

#include "framework/schema/schema_types.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_script_server.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "lua/api/audio/lua_fx.h"
#include "lua/api/audio/lua_fx_slots.h"
#include "render/fx/mfx/fx_action_defaults.h"
#include "render/ren/scene/ren_decal_server.h"
#include "resources/wad_context.h"
#include "script/effects/effect_monitor.h"
#include "script/script_registry.h"
#include "script/script_support.h"
#include "sound/emitter.h"

#include "core/math/ranmar.h"

#include <algorithm>
#include <cmath>

namespace {

const svrClientParm* SpawnerFindTemplate(uint64_t key, const ResolvedPlacement& where, wadContext** package) {
    return MaterialFx_FindEffectTemplate(key, where, package);
}

// Effects are tracked by their monitor's handle and decals by their object id. The two are
// resolved by different functions, so a handle must travel with its kind.
uint64_t SpawnEffectObject(const svrClientParm* templateRecord, wadContext* package, const Mat44& world,
                           const ResolvedPlacement& where) {
    EffectMonitor* monitor = MaterialFx_SpawnEffectAt(templateRecord, package, world, where);
    return monitor != nullptr ? monitor->GetHandle() : 0;
}

uint64_t SpawnDecalObject(const svrClientParm* templateRecord, wadContext* package, const Mat44& world,
                          float lifetime, float fade, int8_t category) {
    // The template's pool is found from the current package.
    ScriptContextScope current(svrGetServer(kSvrWadServerId), package);
    // The scope above lasts until the function returns, so the registration below also runs with
    // this package current.
    goGameObject* object = renDecal_Spawn(templateRecord, world, lifetime, fade, category);
    if (object == nullptr) return 0;
    // A pooled object is registered again as it comes out, so that its id resolves.
    if (GameObjectId_Of(object) == 0) (void)GameObjectPool_RegisterInPackagePool(object, nullptr);
    // The id is read again because the registration may just have given the object one. A result
    // of 0 makes the caller treat the spawn as failed.
    return GameObjectId_Of(object);
}

// One decal client is enough, so only the iterator's first position is looked at.
bool SpawnerHasDecal(goGameObject* object) {
    goClientIterator it;
    goClientIterator::StartForType(&it, object, kRenDecalServerId);
    return it.Current() != nullptr;
}

// A handle that no longer resolves counts as finished for both kinds, so an object destroyed
// elsewhere does not stay on the list for good.
bool SpawnerFinished(uint64_t handle, uint8_t kind) {
    if (kind == kMfxSpawnedEffect) return EffectMonitor::Resolve(handle) == nullptr; // it freed its object
    goGameObject* object = GameObjectId_ResolveWhole(handle);
    // Timed decals destroy themselves at their end; the object is spent once none is left.
    return object == nullptr || !SpawnerHasDecal(object);
}

void SpawnerRelease(uint64_t handle, uint8_t kind) {
    // Only decals go back to a pool; an effect's monitor has already freed its object.
    if (kind != kMfxSpawnedDecal) return;
    goGameObject* object = GameObjectId_ResolveWhole(handle);
    if (object == nullptr) return;
    // The lookup is made for the package alone. It uses the object's owner and its template, and
    // the returned pool is ignored because the release works on the package's pool set.
    wadContext* found = nullptr;
    (void)goSpawnPool_Find(sound::wwise::OwnerPackage(object), object->parameters, &found);
    goSpawnPoolSet_Release(found != nullptr ? goSpawnPoolSet_Of(found, false) : nullptr, object);
}

// An id that does not resolve, or an object without a controller, counts as no creature.
bool SpawnerIsCreature(uint64_t id) {
    goGameObject* object = GameObjectId_ResolveWhole(id);
    return object != nullptr && object->controller != nullptr &&
           object->controller->kind == kGoControllerCreature;
}

bool SpawnerObjectAlive(uint64_t id) {
    return GameObjectId_ResolveWhole(id) != nullptr;
}

bool SpawnerMoveEffect(uint64_t handle, const float position[3]) {
    EffectMonitor* monitor = EffectMonitor::Resolve(handle);
    goGameObject* object = monitor != nullptr ? monitor->Object() : nullptr;
    if (object == nullptr) return false;
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    // Row 3 is the translation. Replacing only this row keeps the rotation and any scale given at
    // the spawn.
    world.r[3] = Vec4_Set(position[0], position[1], position[2], 1.0f);
    object->transform.SetWorldMatrix(world);
    return true;
}

void SpawnerStopEffect(uint64_t handle) {
    // The effect may have ended by itself since the last frame, so a handle without a monitor is
    // skipped.
    if (EffectMonitor* monitor = EffectMonitor::Resolve(handle)) monitor->Release(0.0f);
}

// Filled at start-up, so spawning works without a call to MaterialFxSpawner_SetOps.
MaterialFxSpawnOps g_spawnOps = MaterialFxSpawner_EngineOps();
MaterialFxSpawnStats g_spawnStats;

float SpawnerDraw() {
    // The engine's table leaves random null and so draws from Ranmar; a replacement can supply
    // fixed values for repeatable sizes.
    return g_spawnOps.random != nullptr ? g_spawnOps.random() : Ranmar_Uniform();
}

// Rows x, y and z times s, the translation kept.
Mat44 SpawnerScaled(const Mat44& m, float s) {
    Mat44 out = m;
    // Stops before row 3, so the object grows about its own origin and does not move.
    for (int r = 0; r < 3; ++r) out.r[r] = Vec4_Scale(m.r[r], s);
    return out;
}

float SpawnerBetween(float low, float high) {
    // Written as a negation so that a NaN bound also ends here, along with equal and reversed
    // bounds; low is then returned without using up a random number. Otherwise bounds 0.5 and 1.5
    // with a draw of 0.25 give 0.75.
    if (!(high > low)) return low;
    return low + (high - low) * SpawnerDraw();
}

// Handle 0 means that nothing was spawned. It must not reach the release list, and false lets the
// caller report the failure.
bool SpawnerNote(uint64_t handle, uint8_t kind) {
    if (handle == 0) return false;
    (void)mfx_NoteSpawned(handle, kind); // room was checked before the spawn
    return true;
}

// Returns false in each case, so callers can record the reason and leave in one statement. The
// effect flag also stores the reason separately, so that a later decal refusal does not overwrite
// it.
bool SpawnerRefuse(eMfxSpawnRefusal why, bool effect = false) {
    ++g_spawnStats.refused;
    g_spawnStats.lastRefusal = why;
    if (effect) g_spawnStats.lastEffectRefusal = why;
    return false;
}

bool SpawnDecalAt(uint64_t key, const ResolvedPlacement& where, float scale, float lifetime, float fade,
                  int8_t category) {
    // Room on the release list is checked before anything is spawned, because an object that could
    // not be noted would never be handed back. Missing functions in the table are reported under
    // the same reason.
    if (!mfx_CanNoteSpawned() || g_spawnOps.findTemplate == nullptr || g_spawnOps.spawnDecal == nullptr)
        return SpawnerRefuse(eMfxSpawnRefusal::kFullList);
    // Zero, negative, infinite and NaN values stop here, before the template lookup. A scale of 0
    // would also collapse the matrix rows.
    if (!std::isfinite(scale) || scale <= 0.0f || !std::isfinite(lifetime) || lifetime <= 0.0f)
        return SpawnerRefuse(eMfxSpawnRefusal::kBadValues);
    wadContext* package = nullptr;
    const svrClientParm* found = g_spawnOps.findTemplate(key, where, &package);
    if (found == nullptr) return SpawnerRefuse(eMfxSpawnRefusal::kTemplate);
    const Mat44 world = SpawnerScaled(where.world, scale);
    // A bad fade is repaired where a bad scale or lifetime is refused: NaN or infinity becomes 0,
    // and so does -2.
    const uint64_t id = g_spawnOps.spawnDecal(found, package, world, lifetime,
                                              std::isfinite(fade) ? std::max(fade, 0.0f) : 0.0f, category);
    if (!SpawnerNote(id, kMfxSpawnedDecal)) return SpawnerRefuse(eMfxSpawnRefusal::kSpawn);
    ++g_spawnStats.decals;
    g_spawnStats.lastDecal = id;
    g_spawnStats.lastDecalWorld = world;
    return true;
}

} // namespace

// The random entry is deliberately absent from the assignments, as SpawnerDraw handles a null one.
MaterialFxSpawnOps MaterialFxSpawner_EngineOps() {
    MaterialFxSpawnOps ops;
    ops.findTemplate = &SpawnerFindTemplate;
    ops.spawnEffect = &SpawnEffectObject;
    ops.spawnDecal = &SpawnDecalObject;
    ops.finished = &SpawnerFinished;
    ops.release = &SpawnerRelease;
    ops.isCreature = &SpawnerIsCreature;
    ops.objectAlive = &SpawnerObjectAlive;
    ops.moveEffect = &SpawnerMoveEffect;
    ops.stopEffect = &SpawnerStopEffect;
    return ops;
}

// The table is copied whole, so the caller's struct need not outlive the call. An entry left null
// replaces the engine's function too, which is why users of the table test for null first.
void MaterialFxSpawner_SetOps(const MaterialFxSpawnOps* ops) {
    g_spawnOps = ops != nullptr ? *ops : MaterialFxSpawner_EngineOps();
}

const MaterialFxSpawnStats& MaterialFxSpawner_Stats() {
    return g_spawnStats;
}

// Does not fill the surfaces; callers that need them copy the request's switches themselves. The
// axes keep the w stored in the request, which the decal path clears.
PlacementDesc MaterialFx_RequestPlacement(const mfxRequest& request) {
    PlacementDesc desc;
    Vec4_Store(request.vectors[0], desc.position);
    desc.position[3] = 1.0f;
    Vec4_Store(request.vectors[1], desc.axisA);
    Vec4_Store(request.vectors[2], desc.axisB);
    desc.source = request.source;
    desc.target = request.target;
    // Each negative joint becomes 0xFFFF. A plain cast would turn -1 into 0xFFFFFFFF instead.
    desc.targetJoint = request.joint < 0 ? 0xFFFFu : uint32_t(request.joint);
    return desc;
}

bool MaterialFx_ResolveTrigger(const mfxTriggerRequest& trigger, ResolvedPlacement* out) {
    const mfxRequest& request = trigger.request;
    PlacementDesc desc;
    Vec4_Store(request.vectors[0], desc.position);
    desc.position[3] = 1.0f;
    PlacementRequest how;
    how.axis = 0;
    if (trigger.flag != 0) {
        // Along the ray: its direction is the y row; world x picks the turn about it.
        Vec4_Store(request.vectors[1], desc.axisA);
        // Only x is set; the other components rely on the defaults of PlacementDesc.
        desc.axisB[0] = 1.0f;
        how.attachMode = 1;
    } else {
        desc.axisA[1] = 1.0f; // upright, spun at random
        how.attachMode = 0;
    }
    // The axis is a direction, so its w is cleared; the store above may have brought along a value
    // from the request.
    desc.axisA[3] = 0.0f;
    desc.source = request.source;
    desc.target = request.target;
    desc.targetJoint = request.joint < 0 ? 0xFFFFu : uint32_t(request.joint);
    return desc.Resolve(how, out);
}

// The caller must pass a placement that has already resolved. Refusals are also recorded as effect
// refusals, so the latest one stays readable after later decal refusals.
bool MaterialFx_SpawnEffect(const mfxTriggerRequest& trigger, const ResolvedPlacement& where) {
    if (!mfx_CanNoteSpawned() || g_spawnOps.findTemplate == nullptr || g_spawnOps.spawnEffect == nullptr)
        return SpawnerRefuse(eMfxSpawnRefusal::kFullList, true);
    wadContext* package = nullptr;
    const svrClientParm* found = g_spawnOps.findTemplate(trigger.resource, where, &package);
    if (found == nullptr) return SpawnerRefuse(eMfxSpawnRefusal::kTemplate, true);
    // The matrix is passed beside the placement because MaterialFx_SpawnPersistent gives one that
    // differs from where.world. Here the two agree.
    const uint64_t handle = g_spawnOps.spawnEffect(found, package, where.world, where);
    if (!SpawnerNote(handle, kMfxSpawnedEffect)) return SpawnerRefuse(eMfxSpawnRefusal::kSpawn, true);
    ++g_spawnStats.effects;
    g_spawnStats.lastEffect = handle;
    return true;
}

bool MaterialFx_SpawnDecal(const mfxTriggerRequest& trigger, const ResolvedPlacement& where) {
    const float scale = SpawnerBetween(trigger.parameters[0], trigger.parameters[1]);
    // A decal shorter-lived than the fade fades over its whole life.
    const float duration = trigger.parameters[2];
    // The fade is the smaller of 4 seconds and the duration: a decal of 10 seconds gets a fade of
    // 4, one of 2 seconds gets 2.
    return SpawnDecalAt(trigger.resource, where, scale, duration, std::min(kMfxTriggerDecalFade, duration),
                        0);
}

void MaterialFx_SpawnTrigger(const mfxTriggerRequest& trigger) {
    ResolvedPlacement where;
    if (!MaterialFx_ResolveTrigger(trigger, &where)) {
        (void)SpawnerRefuse(eMfxSpawnRefusal::kPlacement);
        return;
    }
    // A kind other than 0 or 1 spawns nothing and is not counted as refused.
    if (trigger.kind == 0)
        (void)MaterialFx_SpawnEffect(trigger, where);
    else if (trigger.kind == 1)
        (void)MaterialFx_SpawnDecal(trigger, where);
}

bool MaterialFx_RunDecalAction(const dc::tFXAct_Decal& action, const mfxRequest& request) {
    const uint64_t* names = action.GameObjectNames_IsNull != 0 ? nullptr : action.GameObjectNames.Data();
    const int32_t count =
        names != nullptr ? int32_t(std::min<uint32_t>(action.GameObjectNames.Count(), 64)) : 0;
    const int32_t variant = MaterialFx_ChooseVariant(count);
    // Unset names give a count of 0. A negative choice returns here, before names is indexed
    // below.
    if (variant < 0) return false;
    const bool allowCreature =
        action.AllowAttachToCharacter_IsNull == 0 && action.AllowAttachToCharacter != 0;
    // Tests the target, the object that was hit. Being barred from a creature is an ordinary
    // outcome, so it returns false without counting a refusal; the same goes for the distance test
    // below.
    if (!allowCreature && g_spawnOps.isCreature != nullptr && g_spawnOps.isCreature(request.target))
        return false;
    // The surface's normal, and the motion that picks the turn about it.
    PlacementDesc desc = MaterialFx_RequestPlacement(request);
    // Both axes are directions, so the w values taken over from the request are cleared before
    // resolving.
    desc.axisA[3] = desc.axisB[3] = 0.0f;
    PlacementRequest how;
    how.axis = 0;
    how.attachMode = 1;
    ResolvedPlacement where;
    if (!desc.Resolve(how, &where)) return SpawnerRefuse(eMfxSpawnRefusal::kPlacement);
    const float range = action.LODDistance_IsNull != 0 ? 0.0f : action.LODDistance;
    // Range 0 means no limit. Squares are compared to avoid a root: with a range of 30 the limit
    // is 900, so a squared distance of 1000 is skipped.
    if (range > 0.0f && where.cameraDistanceSquared > range * range) return false;
    const dc::tFXAct_Decal& d = kFXActDecalDefaults;
    // Unset fields fall back to the shared defaults and not to 0, because SpawnDecalAt refuses a
    // scale or lifetime of 0.
    const float low = action.MinScale_IsNull != 0 ? d.MinScale : action.MinScale;
    const float high = action.MaxScale_IsNull != 0 ? d.MaxScale : action.MaxScale;
    const float lifetime = action.Duration_IsNull != 0 ? d.Duration : action.Duration;
    const float fade = action.FadeTime_IsNull != 0 ? d.FadeTime : action.FadeTime;
    const int8_t category = action.LowPriority_IsNull == 0 && action.LowPriority != 0 ? 1 : 0;
    return SpawnDecalAt(names[variant], where, SpawnerBetween(low, high), lifetime, fade, category);
}

bool MaterialFx_SpawnedFinished(uint64_t handle, uint8_t kind) {
    // Without a finished function nothing is reported as finished, so noted spawns stay on the
    // list.
    return g_spawnOps.finished != nullptr && g_spawnOps.finished(handle, kind);
}

void MaterialFx_ReleaseSpawned(uint64_t handle, uint8_t kind) {
    if (g_spawnOps.release != nullptr) g_spawnOps.release(handle, kind);
}

// Spawns one variant and hands its handle to the placement. Unlike the one-shot spawns it does not
// check for room on the release list or note anything there; the active entry is responsible for
// ending the effect.
bool MaterialFx_SpawnPersistent(const dc::tFXAct_ParticleFX& action, const mfxRequest& request,
                                MfxPlacement* placement) {
    const uint64_t* names = action.GameObjectNames_IsNull != 0 ? nullptr : action.GameObjectNames.Data();
    const int32_t count =
        names != nullptr ? int32_t(std::min<uint32_t>(action.GameObjectNames.Count(), 64)) : 0;
    const int32_t variant = MaterialFx_ChooseVariant(count);
    if (variant < 0 || placement == nullptr) return false;
    if (g_spawnOps.findTemplate == nullptr || g_spawnOps.spawnEffect == nullptr)
        return SpawnerRefuse(eMfxSpawnRefusal::kSpawn, true);
    PlacementDesc desc = MaterialFx_RequestPlacement(request);
    ResolvedPlacement where;
    if (!desc.Resolve(PlacementRequest{}, &where)) return SpawnerRefuse(eMfxSpawnRefusal::kPlacement, true);
    const float range = action.LODDistance_IsNull != 0 ? 0.0f : action.LODDistance;
    if (range > 0.0f && where.cameraDistanceSquared > range * range) return false;
    // Works on a copy, since the joint and the scale below change the matrix while where.world
    // stays as resolved.
    Mat44 at = where.world;
    bool jointed = false;
    if (action.AttachToJointName_IsNull == 0 && action.AttachToJointName != 0) {
        const MaterialFxOps& ops = MaterialFxOps_Get();
        const int32_t joint =
            where.source != nullptr && where.source->skeleton != nullptr
                ? anmSkeleton_FindJointByHash(where.source->skeleton, action.AttachToJointName)
                : -1;
        // On success the joint's world matrix replaces the hit position, so the effect starts on
        // the joint and not at the contact point. The node fields set next hang it there.
        if (joint < 0 || ops.jointWorld == nullptr || !ops.jointWorld(where.source, joint, &at))
            return false; // no such joint: nothing spawns, as for a one-shot
        where.nodeParent = where.source;
        where.nodeJoint = uint16_t(joint);
        // Passed to Keep so that MaterialFx_UpdateActive does not drag the effect off its joint to
        // the request's position.
        jointed = true;
    }
    const float scale = action.ParticleScale_IsNull != 0 ? 1.0f : action.ParticleScale;
    // An unusable scale is ignored and the effect spawns at its normal size, whereas a decal with
    // such a scale is refused.
    if (std::isfinite(scale) && scale > 0.0f && scale != 1.0f) at = SpawnerScaled(at, scale);
    wadContext* package = nullptr;
    const svrClientParm* found = g_spawnOps.findTemplate(names[variant], where, &package);
    if (found == nullptr) return SpawnerRefuse(eMfxSpawnRefusal::kTemplate, true);
    const uint64_t handle = g_spawnOps.spawnEffect(found, package, at, where);
    if (handle == 0) return SpawnerRefuse(eMfxSpawnRefusal::kSpawn, true);
    // The effect already exists at this point. If the placement has no room for its handle, it
    // must be stopped here, because nobody else could reach it later.
    if (!placement->Keep(handle, jointed)) {
        if (g_spawnOps.stopEffect != nullptr) g_spawnOps.stopEffect(handle); // nothing would keep it
        return SpawnerRefuse(eMfxSpawnRefusal::kFullList, true);
    }
    ++g_spawnStats.persistent;
    g_spawnStats.lastEffect = handle;
    return true;
}

bool MaterialFx_UpdateActive(mfxActiveEffect& effect) {
    const uint64_t source = effect.current.source;
    // A source id of 0 means there is no source to wait for, so the entry goes on. When the source
    // is gone the handles are left in place, so MaterialFx_StopActive can still release them.
    if (source != 0 && g_spawnOps.objectAlive != nullptr && !g_spawnOps.objectAlive(source)) return false;
    MfxPlacement& placement = effect.placement;
    const float at[3] = {Vec4_GetX(effect.current.vectors[0]), Vec4_GetY(effect.current.vectors[0]),
                         Vec4_GetZ(effect.current.vectors[0])};
    // A NaN or infinite position must not be written into an object's matrix. The effect then
    // stays where it was and is only checked for its end.
    const bool finite = std::isfinite(at[0]) && std::isfinite(at[1]) && std::isfinite(at[2]);
    for (int32_t i = 0; i < kMfxResultActions; ++i) {
        const uint64_t handle = placement.handles[i];
        if (handle == 0) continue;
        bool alive;
        // Bit i of onJoint belongs to handles[i]: a value of 5 marks slots 0 and 2. Those are only
        // asked whether they have finished, while the others are moved, and a failed move means
        // that the effect has ended.
        if ((placement.onJoint & (1u << i)) != 0 || !finite)
            alive = !MaterialFx_SpawnedFinished(handle, kMfxSpawnedEffect);
        else
            alive = g_spawnOps.moveEffect != nullptr && g_spawnOps.moveEffect(handle, at);
        if (!alive) placement.handles[i] = 0; // it ended by itself and freed its object
    }
    // True even when all slots are empty: the entry's life depends on the source, not on its
    // effects.
    return true;
}

void MaterialFx_StopActive(mfxActiveEffect& effect) {
    // Slots may be empty anywhere in the array, because the update clears them one by one, so the
    // walk skips zeros and does not stop at the first.
    for (uint64_t handle : effect.placement.handles) {
        if (handle == 0) continue;
        if (g_spawnOps.stopEffect != nullptr) g_spawnOps.stopEffect(handle);
        ++g_spawnStats.persistentStops;
    }
}
