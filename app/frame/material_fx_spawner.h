// What a material-effect trigger request and a resolved decal action spawn: the placement of the
// request (PlacementDesc::Resolve: the hit position, along the ray when the trigger asks for
// it, else upright with a random spin), then an effect object through its effect monitor or a
// timed decal object from its template's spawn pool. Each spawn is noted on the module's release
// list; mfx_Update hands a finished one back (a decal object to its pool). Main thread.
//
//   MaterialFx_SpawnTrigger(trigger);           // mfx_Update's trigger step
//   MaterialFx_RunDecalAction(action, request); // a result's decal action
#pragma once

#include "core/math/mat44.h"
#include "lua/api/audio/material_fx_actions.h"
#include "render/fx/mfx/mfx_requests.h"

#include <cstdint>

namespace dc {
struct tFXAct_Decal;
struct tFXAct_ParticleFX;
} // namespace dc
class wadContext;
struct svrClientParm;

constexpr uint8_t kMfxSpawnedEffect = 0;
constexpr uint8_t kMfxSpawnedDecal = 1;
/// A trigger's decal fades over its last seconds as an action's does by default (a shorter one
/// over its whole life).
constexpr float kMfxTriggerDecalFade = 4.0f;

/// What spawning needs of templates, effects and decals; the engine's by default, tests put
/// recording ones in.
struct MaterialFxSpawnOps {
    /// The template of a name hash: in the global package, then the source's and the target's.
    const svrClientParm* (*findTemplate)(uint64_t key, const ResolvedPlacement& where,
                                         wadContext** package) = nullptr;
    /// An effect object at `world`, hung on the placement's node; its monitor's handle, 0 none.
    uint64_t (*spawnEffect)(const svrClientParm* templateRecord, wadContext* package, const Mat44& world,
                            const ResolvedPlacement& where) = nullptr;
    /// A timed decal object of the template at `world`; its GameObjectId, 0 none.
    uint64_t (*spawnDecal)(const svrClientParm* templateRecord, wadContext* package, const Mat44& world,
                           float lifetime, float fade, int8_t category) = nullptr;
    bool (*finished)(uint64_t handle, uint8_t kind) = nullptr;
    void (*release)(uint64_t handle, uint8_t kind) = nullptr;
    /// Whether the object is a creature (decals that do not allow it stay off them).
    bool (*isCreature)(uint64_t object) = nullptr;
    /// One uniform value in [0, 1).
    float (*random)() = nullptr;
    /// Whether an object id still resolves (a sustained effect ends with its source).
    bool (*objectAlive)(uint64_t object) = nullptr;
    /// A kept effect moved to the world position, its turn kept; false once it has ended.
    bool (*moveEffect)(uint64_t handle, const float position[3]) = nullptr;
    /// A kept effect released (it ends at once and frees its object).
    void (*stopEffect)(uint64_t handle) = nullptr;
};
/// Null: the engine's again.
void MaterialFxSpawner_SetOps(const MaterialFxSpawnOps* ops);
MaterialFxSpawnOps MaterialFxSpawner_EngineOps();

enum class eMfxSpawnRefusal : uint8_t { kNone, kPlacement, kTemplate, kFullList, kBadValues, kSpawn };

struct MaterialFxSpawnStats {
    uint32_t effects = 0;         // effect objects spawned
    uint32_t decals = 0;          // decal objects spawned
    uint32_t refused = 0;         // placements that did not resolve, templates not found, full lists
    uint32_t persistent = 0;      // effects kept by sustained results
    uint32_t persistentStops = 0; // kept effects released
    eMfxSpawnRefusal lastRefusal = eMfxSpawnRefusal::kNone;
    eMfxSpawnRefusal lastEffectRefusal = eMfxSpawnRefusal::kNone;
    uint64_t lastEffect = 0;
    uint64_t lastDecal = 0;
    Mat44 lastDecalWorld = Mat44_Identity();
};
const MaterialFxSpawnStats& MaterialFxSpawner_Stats();

/// The placement of a trigger request; false when its source or target does not resolve.
bool MaterialFx_ResolveTrigger(const mfxTriggerRequest& trigger, ResolvedPlacement* out);
/// The effect (resource) of a trigger at the resolved placement.
bool MaterialFx_SpawnEffect(const mfxTriggerRequest& trigger, const ResolvedPlacement& where);
/// The decal (resource) of a trigger: a size drawn between its two sizes, its duration.
bool MaterialFx_SpawnDecal(const mfxTriggerRequest& trigger, const ResolvedPlacement& where);
/// Resolves and spawns by the trigger's kind (0 effect, 1 decal).
void MaterialFx_SpawnTrigger(const mfxTriggerRequest& trigger);
/// A resolved result's decal action at the request: one of its templates, oriented by the
/// request's normal, scaled between its scales, for its duration and fade.
bool MaterialFx_RunDecalAction(const dc::tFXAct_Decal& action, const mfxRequest& request);

/// A request's hit as a placement: its point, its two axes, its source, target and joint.
PlacementDesc MaterialFx_RequestPlacement(const mfxRequest& request);
/// A sustained result's particle action: its effect spawned once at the request and kept in the
/// active entry's placement, which moves and stops it (it never goes on the release list).
bool MaterialFx_SpawnPersistent(const dc::tFXAct_ParticleFX& action, const mfxRequest& request,
                                MfxPlacement* placement);
/// Each frame: kept effects that ended are forgotten, the rest follow the current request's
/// position (those on a joint follow it by themselves); false when the source object is gone.
bool MaterialFx_UpdateActive(mfxActiveEffect& effect);
/// Releases every kept effect of the entry.
void MaterialFx_StopActive(mfxActiveEffect& effect);

bool MaterialFx_SpawnedFinished(uint64_t handle, uint8_t kind);
void MaterialFx_ReleaseSpawned(uint64_t handle, uint8_t kind);
