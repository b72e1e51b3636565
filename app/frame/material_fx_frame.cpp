/*
 * Connects the material-effect module to sound, particles, decals and character effects.
 * Installation hands that module a table of hooks, among them Execute, which takes one resolved
 * result and dispatches its actions by ActType until the first null. The frame calls the kick
 * first, which sets the frame state and starts the collision and audio filter work, and the update
 * later, which runs mfx_Update and then reloads the audio table if the global record has changed.
 * Both the sound path and the action handlers count into g_stats, which nothing here resets.
 */
#include "app/frame/material_fx_frame.h"

#include "app/frame/material_fx_spawner.h"

#include "app/seams.h"
#include "app/services/presentation/camera_services.h"
#include "app/streaming/wad_stream.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "lua/api/audio/material_fx_actions.h"
#include "render/fx/mfx/audio_filter.h"
#include "render/fx/mfx/fx_action_defaults.h"
#include "render/fx/mfx/mfx_collision.h"
#include "render/fx/mfx/mfx_requests.h"
#include "render/fx/mfx/mfx_tables.h"
#include "sound/emitter.h"
#include "sound/impact_emitters.h"

#include <algorithm>
#include <cstring>

namespace {

MaterialFxFrameStats g_stats;
// Address of the global record whose audio table was loaded last. It is compared and never
// dereferenced, so it may outlive the record.
const void* g_loadedGlobal = nullptr;

// The value field carries float bits here, while QueueTrigger reads the same field as a resource
// id. Copying the bytes reads them without an aliasing cast: the bits 0x3F800000 come out as 1.0.
float ImpulseOf(const mfxRequest& request) {
    float impulse;
    std::memcpy(&impulse, &request.value, sizeof impulse);
    return impulse;
}

AudioFilterTrigger TriggerOf(const mfxRequest& request) {
    AudioFilterTrigger trigger;
    // A request without a source is filtered under its target, so the key still names an object
    // when one is known.
    trigger.object = request.source != 0 ? request.source : request.target;
    std::memcpy(trigger.surfaces, request.switches, sizeof trigger.surfaces);
    // The key's surface: the first switch the filter table knows (the material's).
    for (int16_t id : request.switches)
        if (id != 0 && AudioFilter_FindIndex(id) >= 0) {
            // The first match wins. If no switch is known to the table, surfaceId keeps the
            // default that AudioFilterTrigger gives it.
            trigger.surfaceId = id;
            break;
        }
    trigger.strength = ImpulseOf(request);
    return trigger;
}

bool HasText(const char* text, uint8_t isNull) {
    return isNull == 0 && text != nullptr && text[0] != '\0';
}

// `setup`: the result's sound-switch action, set on the emitter before the event is posted.
void PlaySoundEvent(const dc::tFXAct_SoundEvent& action, const dc::tFXAct_SoundFX* setup,
                    const mfxRequest& request) {
    // One trigger serves both the test here and the queueing after the post, so the filter records
    // the same key that it judged.
    const AudioFilterTrigger trigger = TriggerOf(request);
    if (!AudioFilter_ShouldPlay(trigger)) {
        ++g_stats.filtered;
        return;
    }
    sound::ImpactEmitters& pool = sound::Impacts();
    const int32_t index = pool.Play();
    sound::wwise::WwiseEmitter* emitter = pool.Get(index);
    if (emitter == nullptr) return; // every pooled emitter busy
    // Only x, y and z come from the request; w is set to 1 because this is a point.
    const float at[4] = {Vec4_GetX(request.vectors[0]), Vec4_GetY(request.vectors[0]),
                         Vec4_GetZ(request.vectors[0]), 1.0f};
    emitter->SetPositionOverride(at);
    if (setup != nullptr) {
        emitter->SetSwitch(setup->Group, setup->Switch);
        ++g_stats.switchesSet;
    }
    (void)emitter->PostEventByHash(action.Name, 1, 0);
    // Reached only after a post. A filtered sound or a missing emitter returns earlier, so it
    // neither marks an emitter active nor leaves a trigger in the filter. The result of the post
    // is ignored, so soundPosts counts attempts.
    pool.MarkActive(index);
    AudioFilter_QueueTrigger(trigger);
    ++g_stats.soundPosts;
    g_stats.lastSoundEmitter = emitter->objectId;
    g_stats.lastSoundEvent = action.Name;
}

// Bounds the stack array below. Names past the sixteenth are never offered, while sustained
// effects and decals consider up to 64.
constexpr uint32_t kMaxParticleVariants = 16;

// A particle action runs as a kind-0 entry: one of its effect objects at the request's position,
// the request's second vector as the axis with a random spin, hung on the hit object.
// A sustained result's effect is kept by its active entry instead.
void SpawnParticles(const dc::tFXAct_ParticleFX& action, const mfxRequest& request,
                    MfxPlacement* persistent) {
    // A non-null placement marks a sustained result. This path counts only spawns that succeeded,
    // whereas the one-shot path below counts each entry it runs, whatever the outcome.
    if (persistent != nullptr) {
        if (MaterialFx_SpawnPersistent(action, request, persistent)) ++g_stats.particleActions;
        return;
    }
    const uint64_t* names = action.GameObjectNames_IsNull != 0 ? nullptr : action.GameObjectNames.Data();
    const uint32_t count =
        names != nullptr ? std::min<uint32_t>(action.GameObjectNames.Count(), kMaxParticleVariants) : 0;
    if (count == 0) return;
    const void* variants[kMaxParticleVariants];
    // The variants point at the hashes inside the action and are not copies, so the action must
    // stay alive until the entry has been executed.
    for (uint32_t i = 0; i < count; ++i) variants[i] = names + i;
    MaterialFxAction spawn;
    spawn.kind = kMfxSpawnEffect;
    spawn.variants = variants;
    spawn.variantCount = int32_t(count);
    spawn.scale = action.ParticleScale_IsNull != 0 ? 1.0f : action.ParticleScale;
    spawn.range = action.LODDistance_IsNull != 0 ? 0.0f : action.LODDistance;
    // A joint hash of 0 means the same as an unset field: the effect is not tied to a joint.
    if (action.AttachToJointName_IsNull == 0 && action.AttachToJointName != 0) {
        goGameObject* source = GameObjectId_ResolveWhole(request.source);
        // The joint is looked up on the source, not the target. A source that does not resolve or
        // has no skeleton therefore gives -1 and ends the action uncounted.
        spawn.joint = source != nullptr && source->skeleton != nullptr
                          ? anmSkeleton_FindJointByHash(source->skeleton, action.AttachToJointName)
                          : -1;
        if (spawn.joint < 0) return; // no such joint: nothing spawns
    }
    PlacementDesc desc = MaterialFx_RequestPlacement(request);
    // MaterialFx_RequestPlacement leaves the surfaces alone, so they are filled here. The cast
    // keeps the bits: -1 is stored as 65535, and SurfaceMinimum turns it back into -1.
    for (int i = 0; i < kMaterialFxSurfaceIds; ++i) desc.surfaces[i] = uint16_t(request.switches[i]);
    MaterialFxEntry entry;
    // The entry holds a pointer to a local action, so it must not be used after this function
    // returns.
    entry.actions[0] = &spawn;
    (void)MaterialFx_ExecuteEffectEntry(entry, desc, PlacementRequest{}, nullptr);
    ++g_stats.particleActions;
}

// A character action raises the effect parameters of the source or the target: a hit-intensity
// entry at the request. Unset fields count as 0; without a mask the one region is taken.
void RunCharacterAction(const dc::tFXAct_CharacterFX& action, const mfxRequest& request) {
    MaterialFxAction raise;
    raise.kind = kMfxHitIntensity;
    raise.range = action.LODDistance_IsNull != 0 ? 0.0f : action.LODDistance;
    raise.objectChoice = action.Target_IsNull != 0 || action.Target == 0 ? 0 : 1;
    raise.mode = action.Mode_IsNull != 0 || action.Mode == 0 ? 0 : 1;
    raise.group = action.Layer_IsNull != 0 ? 0 : action.Layer;
    // An explicit mask wins over a region id. Id 5 gives 1 << 5 = 32; an id of 32 or more has no
    // bit in the mask and leaves it at its default.
    if (action.RegionMask_IsNull == 0)
        raise.mask = action.RegionMask;
    else if (action.RegionID_IsNull == 0 && action.RegionID < 32)
        raise.mask = 1u << action.RegionID;
    raise.self = action.ApplyOnObject_IsNull == 0 && action.ApplyOnObject != 0;
    raise.throwablesFilter = action.Attachment_IsNull == 0 && action.Attachment != 0 ? 1 : 0;
    raise.intensity = action.Value_IsNull != 0 ? 0.0f : action.Value;
    PlacementDesc desc = MaterialFx_RequestPlacement(request);
    for (int i = 0; i < kMaterialFxSurfaceIds; ++i) desc.surfaces[i] = uint16_t(request.switches[i]);
    MaterialFxEntry entry;
    entry.actions[0] = &raise;
    (void)MaterialFx_ExecuteEffectEntry(entry, desc, PlacementRequest{}, nullptr);
    ++g_stats.characterActions;
}

// Takes two passes because the sound switch may stand after the event that needs it. With the list
// event, switch A, switch B, the event is posted with B. Only particle actions receive the
// persistent placement; the other kinds run the same way for sustained and one-shot results.
void Execute(const MfxResult& result, const mfxRequest& request, MfxPlacement* persistent) {
    ++g_stats.results;
    // The last sound-switch action with both names is the setup of the result's sound events.
    const dc::tFXAct_SoundFX* setup = nullptr;
    for (const dc::tFXAction* action : result.actions) {
        if (action == nullptr) break;
        if (action->ActType != kActSoundFX) continue;
        const auto* sound = static_cast<const dc::tFXAct_SoundFX*>(action);
        if (HasText(sound->Group, sound->Group_IsNull) && HasText(sound->Switch, sound->Switch_IsNull))
            setup = sound;
    }
    for (const dc::tFXAction* action : result.actions) {
        // This break ends the whole walk, while those inside the switch only leave the switch.
        if (action == nullptr) break;
        switch (action->ActType) {
        case kActSoundEvent:
            PlaySoundEvent(*static_cast<const dc::tFXAct_SoundEvent*>(action), setup, request);
            break;
        case kActParticleFX:
            SpawnParticles(*static_cast<const dc::tFXAct_ParticleFX*>(action), request, persistent);
            break;
        case kActDecal:
            // Counts only decals that really spawned; a refused or out-of-range one returns false.
            if (MaterialFx_RunDecalAction(*static_cast<const dc::tFXAct_Decal*>(action), request))
                ++g_stats.decalActions;
            break;
        case kActSoundFX: // applied with the events
            break;
        case kActCharacterFX:
            RunCharacterAction(*static_cast<const dc::tFXAct_CharacterFX*>(action), request);
            break;
        default:
            break;
        }
    }
}

// The object's own soldier: the two switches its pickups add and its surface overrides. The
// soldier keeps no character type, so requests get no character-type switch.
bool Soldier(uint64_t id, int16_t switches[2], const uint64_t (**remap)[2], int32_t* remapCount,
             uint64_t* characterType) {
    goGameObject* object = GameObjectId_ResolveWhole(id);
    const goSoldier* soldier = object != nullptr ? goSoldier_OfObject(object) : nullptr;
    // On false none of the outputs has been written, so the caller must not read them.
    if (soldier == nullptr) return false;
    // The switches are copied, but remap points into the soldier's own array and is valid only as
    // long as the soldier is. The count is clamped to the array's size, so -1 becomes 0.
    switches[0] = soldier->mfxSwitches[0];
    switches[1] = soldier->mfxSwitches[1];
    *remap = soldier->mfxOverrides;
    *remapCount = std::clamp(soldier->mfxOverrideCount, 0, kCreatureMfxOverrides);
    *characterType = 0;
    Seam(eSeam::kMaterialFx_SoldierSwitches);
    return true;
}

// The creatures' body-part contacts: no creature has physics body parts yet.
MfxCollisionInput g_contacts;
const MfxCollisionInput* GatherContacts() {
    Seam(eSeam::kMaterialFx_Collision);
    // Static storage keeps the returned pointer valid after the call, and the reset makes each
    // frame start from empty input.
    g_contacts = MfxCollisionInput{};
    return &g_contacts;
}

// A ray trigger's request: its effect id is the resource, its parameters the effect's three.
void QueueTrigger(const mfxRequest& request) {
    mfxTriggerRequest trigger{};
    trigger.request = request;
    trigger.resource = request.value;
    // Kind 0 sends the trigger down the effect branch of MaterialFx_SpawnTrigger; kind 1 would
    // make it a decal.
    trigger.kind = 0;
    trigger.parameters[0] = Vec4_GetX(request.vectors[2]);
    trigger.parameters[1] = Vec4_GetY(request.vectors[2]);
    trigger.parameters[2] = Vec4_GetZ(request.vectors[2]);
    mfx_QueueTriggerRequest(trigger);
}

float SurfaceMinimum(const uint16_t surfaces[kMaterialFxSurfaceIds]) {
    int16_t ids[10];
    // The lookup takes signed ids, so the bits stored as unsigned in the placement are converted
    // back.
    for (int i = 0; i < 10; ++i) ids[i] = int16_t(surfaces[i]);
    return AudioFilter_LookupPair(ids).threshold;
}

// Adapts the four-component camera position to the three floats the ops expect. Without a camera
// position it returns false and leaves the output untouched.
bool CameraPosition(float out[3]) {
    float at[4];
    if (!CameraServices_CameraPosition(at)) return false;
    out[0] = at[0];
    out[1] = at[1];
    out[2] = at[2];
    return true;
}

} // namespace

void MaterialFxFrame_Install() {
    MaterialFx_SetQueue(&QueueTrigger);
    // Starts from the engine's table so that entries not replaced below keep their normal
    // functions.
    MaterialFxOps ops = MaterialFx_EngineOps();
    ops.cameraPosition = &CameraPosition;
    ops.globalPackage = &WadStream_PermContext;
    ops.surfaceMinimumIntensity = &SurfaceMinimum;
    MaterialFxOps_Set(&ops);
    MfxHooks hooks;
    hooks.execute = &Execute;
    hooks.spawnTrigger = &MaterialFx_SpawnTrigger;
    hooks.spawnedFinished = &MaterialFx_SpawnedFinished;
    hooks.releaseSpawned = &MaterialFx_ReleaseSpawned;
    hooks.updateActive = &MaterialFx_UpdateActive;
    hooks.stopActive = &MaterialFx_StopActive;
    hooks.soldier = &Soldier;
    mfx_SetHooks(&hooks);
    mfx_SetGlobalPackage(&WadStream_PermContext);
}

void MaterialFxFrame_Kick(float dt, bool paused) {
    mfx_SetFrame(dt, paused);
    // The frame state above is set even while paused, but no job is started when paused or when no
    // time passes.
    if (paused || dt == 0.0f) return;
    mfx_KickCollision(GatherContacts());
    AudioFilter_Kick(dt);
}

void MaterialFxFrame_Update(float dt, bool paused) {
    mfx_Update(dt, paused);
    // The surface table follows the global record's package.
    const dc::tMFXGlobal* global = mfx_GetGlobals();
    // Read after mfx_Update, so a record that changes during the update is picked up in the same
    // frame. A change to null counts as well.
    if (global != g_loadedGlobal) {
        // The filter job may have been started by this frame's kick, so it has to finish before
        // the table it works with is loaded again.
        AudioFilter_Wait();
        mfx_LoadAudioFilteringParameters();
        g_loadedGlobal = global;
    }
}

const MaterialFxFrameStats& MaterialFxFrame_Stats() {
    return g_stats;
}
