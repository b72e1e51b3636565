// Material-effect actions: how a resolved material-effect entry (at most six actions) runs. The
// placement is resolved from the effect's source record (PlacementDesc::Resolve), then each
// action in order: an effect object (kind 0), the switch setup of the hit sound (kind 1), the
// hit sound (kind 2, with the 32-entry recently-played suppression table), a projected effect
// (kind 3) and hit-intensity parameters (kind 4); an action with a positive range is skipped
// beyond it from the main camera. MaterialFxTrigger turns a ray hit into material-effect
// requests. The module's queue, tables, templates, particles and the soldier's joint overrides
// belong to modules not built yet: MaterialFxOps, whose null entries do nothing (app/seams.cpp).
// Game thread.
//
//   ResolvedPlacement where;
//   if (desc.Resolve(request, &where)) ...
//   MaterialFx_ExecuteEffectEntry(entry, desc, request, nullptr);
#pragma once

#include "core/math/mat44.h"
#include "render/fx/mfx/mfx_arrays.h"

#include <cstdint>

class EffectMonitor;
class goGameObject;
class wadContext;
struct svrClientParm;
namespace sound::wwise {
class WwiseEmitter;
}

constexpr int32_t kMaterialFxMaxActions = 6;
constexpr int32_t kMaterialFxSurfaceIds = 10;
constexpr int32_t kMaterialFxRecentSounds = 32;
/// The surface whose kind-4 action drives a soldier's joint.
constexpr uint16_t kMaterialFxJointSurface = 657;

enum eMaterialFxKind : uint8_t {
    kMfxSpawnEffect = 0,
    kMfxSoundSetup = 1,
    kMfxHitSound = 2,
    kMfxProjectedEffect = 3,
    kMfxHitIntensity = 4,
};

/// The record flags.
constexpr uint8_t kMfxFlagSuppressRepeats = 0x02;
constexpr uint8_t kMfxFlagReportIntensity = 0x04;
constexpr uint8_t kMfxFlag2UseBAsReference = 0x01;
constexpr uint32_t kMfxFlagWordNoProjection = 0x08;

struct MaterialFxAction {
    uint8_t kind = kMfxSpawnEffect;
    float range = 0.0f; // 0 or less: unlimited
    // Kinds 0 and 3.
    const void* const* variants = nullptr;
    int32_t variantCount = 0;
    float scale = 1.0f;
    int32_t joint = -1;            // kind 0: on this joint of the source; -1 at the placement
    bool overrideBlocking = false; // kind 3: also on a creature in a blocking state
    // Kind 1.
    const char* switchGroup = nullptr;
    const char* switchState = nullptr;
    // Kind 2.
    uint64_t soundEvent = 0;
    uint8_t emitterChoice = 0; // 0 source, 1 target, 2 pooled
    // Kind 4.
    uint8_t objectChoice = 0; // 0 source, 1 target
    uint8_t mode = 0;         // 0 set, 1 add
    uint8_t group = 1;        // 1..7
    uint32_t mask = 0;
    bool self = false;
    uint8_t throwablesFilter = 0;
    float intensity = 0.0f;
};

struct MaterialFxEntry {
    const MaterialFxAction* actions[kMaterialFxMaxActions] = {};
};

/// How the placement is asked for (one per action list).
struct PlacementRequest {
    int32_t axis = 0;       // 0 vector A, 1 vector B, other none
    int32_t attachMode = 0; // 0 free with a random spin, 1 oriented by B, 2 on a joint
    const char* locator = nullptr;
    const char* joint = nullptr; // a joint of the source's skeleton, or null
};

struct ResolvedPlacement {
    Mat44 world = Mat44_Identity();
    goGameObject* source = nullptr;
    goGameObject* target = nullptr;
    sound::wwise::WwiseEmitter* sourceEmitter = nullptr;
    sound::wwise::WwiseEmitter* targetEmitter = nullptr;
    float cameraDistanceSquared = 0.0f;
    uint32_t targetJoint = 0;
    uint64_t targetHandle = 0; // the target's GameObjectId, remembered once it resolved
    // What the placement hangs on: the target at its joint word, or the source's joint for an
    // action that names one. A spawned effect follows it.
    goGameObject* nodeParent = nullptr;
    uint16_t nodeJoint = 0xFFFF; // the object itself
    int32_t joint = -1;
    int32_t attachMode = 0;
    bool valid = false;
};

/// The source record of an effect.
struct PlacementDesc {
    float position[4] = {0, 0, 0, 1};
    float axisA[4] = {};
    float axisB[4] = {};
    uint64_t source = 0; // GameObjectId
    uint64_t target = 0;
    int32_t sourceJoint = -1;
    uint32_t targetJoint = 0;
    uint8_t flags = 0;
    uint8_t flags2 = 0;
    uint8_t referenceAxis = 0; // 1 the joint's z row, 2 its y row, other world z
    uint32_t flagWord = 0;
    float hitIntensity = 0.0f;
    uint16_t surfaces[kMaterialFxSurfaceIds] = {};

    /// Fills the output; false (output invalid) when the source or the target does not resolve
    /// (ids with sub-object bits never do).
    bool Resolve(const PlacementRequest& request, ResolvedPlacement* out) const;
};

/// What kind-0 and kind-2 actions produced, and the projected action held back.
struct MaterialFxBatch {
    Mat44 spawned[2] = {};
    int32_t spawnedCount = 0;
    bool soundRecorded = false;
    Mat44 soundTransform = Mat44_Identity();
    uint64_t soundEvent = 0;
    bool projectedHeld = false;
    MaterialFxAction projected{};
};

/// What the actions ask of the effect module, templates, emitters, creatures and the camera.
struct MaterialFxOps {
    bool (*cameraPosition)(float out[3]) = nullptr;
    /// The joint's world matrix; false: no such joint or no skeleton.
    bool (*jointWorld)(goGameObject* object, int32_t joint, Mat44* out) = nullptr;
    /// The joint's index in the object's skeleton, -1 when absent.
    int32_t (*findJoint)(goGameObject* object, const char* name) = nullptr;
    /// The named emitter of the object (a soldier's named or default one, else its emitter
    /// client of that name, else its first); null: none.
    sound::wwise::WwiseEmitter* (*emitter)(goGameObject* object, const char* locator) = nullptr;
    /// A pooled emitter placed at the transform ("Hit_Intensity" 1 on it); null when none is free.
    sound::wwise::WwiseEmitter* (*pooledEmitter)(const Mat44& at) = nullptr;
    /// SpawnEffectMonitor of a variant resource at a transform; false when it was not found.
    bool (*spawnVariant)(const void* variant, const Mat44& at, const ResolvedPlacement& where) = nullptr;
    /// The projected effect of a variant on the target; false when nothing was placed.
    bool (*placeProjected)(const void* variant, const Mat44& at, const ResolvedPlacement& where) = nullptr;
    /// Kind 3's refusal: a creature in a blocking state, a kind-3 creature or object flag 25.
    bool (*refusesProjection)(goGameObject* target, bool overrideBlocking) = nullptr;
    void (*applyIntensity)(goGameObject* object, const MaterialFxAction& action,
                           const PlacementDesc& desc) = nullptr;
    /// The minimum hit intensity of the first of the ten surfaces the surface table holds.
    float (*surfaceMinimumIntensity)(const uint16_t surfaces[kMaterialFxSurfaceIds]) = nullptr;
    /// The package of the global records, searched first for a variant's template; null: none.
    wadContext* (*globalPackage)() = nullptr;
    /// One uniform value in [0, 1) (the engine's RANMAR generator when null).
    float (*random)() = nullptr;
};
void MaterialFxOps_Set(const MaterialFxOps* ops);
const MaterialFxOps& MaterialFxOps_Get();
/// The engine's ops: skeleton joints, the objects' emitters, the pooled impact emitters and
/// effect objects spawned through the effect monitors with FX.Spawn's template lookup (a variant is a pointer
/// to the 64-bit name hash of its effect template, as the particle actions list them). The camera, the global
/// package, projected effects, refusals, hit intensity and the surface minimum stay null for the caller to
/// fill.
MaterialFxOps MaterialFx_EngineOps();
/// An effect template by name hash in the global package, then the source's and the target's;
/// `package` takes the package it was found in. Null for key 0 or none.
const svrClientParm* MaterialFx_FindEffectTemplate(uint64_t key, const ResolvedPlacement& where,
                                                   wadContext** package);
/// The template spawned through its effect monitor at `at`, hung on the placement's node at the same
/// world placement, with its package current and, when no script context is, the script context of its
/// package (else the target's or the source's). Null when the monitor was refused.
EffectMonitor* MaterialFx_SpawnEffectAt(const svrClientParm* templateRecord, wadContext* package,
                                        const Mat44& at, const ResolvedPlacement& where);

/// Runs the entry; returns 0.
int32_t MaterialFx_ExecuteEffectEntry(const MaterialFxEntry& entry, const PlacementDesc& desc,
                                      const PlacementRequest& request, MaterialFxBatch* batch);
/// A single-action run of the module: the record's placement resolved and one kind-0 or kind-3
/// action of the variant run with the fixed defaults (scale 1, no joint, unlimited range, no
/// batch); other kinds do nothing. False when the placement did not resolve.
bool MaterialFx_RunSingleAction(uint8_t kind, const void* variant, const PlacementDesc& desc,
                                const PlacementRequest& request);
/// The variant a kind-0 or kind-3 action takes: trunc(count x random) for two or more (no draw
/// for one); -1 for none.
int32_t MaterialFx_ChooseVariant(int32_t count);

/// The recently-played hit sounds (object, joint), sorted by object; 32 at most, the oldest
/// dropped when full. Cleared by the module once a frame.
bool MaterialFx_RecentlyPlayed(uint64_t object, uint32_t joint);
void MaterialFx_NotePlayed(uint64_t object, uint32_t joint);
void MaterialFx_ClearRecentlyPlayed();
int32_t MaterialFx_RecentlyPlayedCount();

struct MaterialFxTrigger {
    float start[4] = {0, 0, 0, 1};
    float end[4] = {0, 0, 0, 1};
    uint32_t collisionFilter = 0;
    goGameObject* object = nullptr;
    uint32_t surfaceOverride = 0;
    uint32_t effectIds[2] = {};
    float parameters[3] = {};
    float extraParameters[3] = {};
    // The named form, an effect node's: its switches are filed with the hit as one request, its
    // effect and decal as trigger requests of kinds 0 and 1 (0: none of either).
    int16_t switches[6] = {};
    uint64_t effectName = 0;
    uint64_t decalName = 0;
    uint8_t orientation = 0; // 1: along the ray
    float decalSizeMin = 1.0f, decalSizeMax = 1.0f, decalDuration = 20.0f;
    /// Leaves the trigger's object and its descendants out of the cast (a joint's ray would
    /// otherwise meet its own body).
    bool skipOwnBodies = false;

    /// Casts the ray (radius 0, the filter plus bit 15); on a hit queues a request for the first
    /// effect id when set, then one with the extra parameters for the second, then files the
    /// named form's (mfx_QueueRequest, mfx_QueueTriggerRequest). Returns 0.
    int32_t Execute();

private:
    void FileNamed(const mfxRequest& hit) const;
};
/// The module's request queue (mfx_QueueRequest); null: dropped. A trigger's request carries
/// the hit position (vectors[0]), the unit direction (vectors[1]), the effect parameters
/// (vectors[2]), the hit object (target), the trigger's object (source), the effect id (value) and
/// the surface override (joint); material stays 0 for the module to fill.
void MaterialFx_SetQueue(void (*queue)(const mfxRequest& request));
