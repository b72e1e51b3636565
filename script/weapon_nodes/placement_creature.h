// What the placement, jump, fade and orb-absorb nodes read and write of creatures, through one
// table: the engine's answers use the goSoldier itself (placement, world matrix, fade factors,
// scaled time step, the nearest creature of a definition id); what the creature code does not
// hold yet (the smoothing record, the AI's navigation query, the absorbing joint and the orb
// spawn) answers nothing (seams of `wyrmfall --seams`). Tests put their own in. Main thread.
//
//   PlacementCreature().teleport(creature, transform, 1);
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <cstdint>

class goSoldier;

/// The creature's smoothing record that SCR_Align writes.
struct PlacementSmoothing {
    float positionSmoothing;
    float positionSmoothingGrowth;
    float rotationSmoothing;
    float rotationSmoothingGrowth;
    uint32_t smoothingFlags;
};
constexpr uint32_t kSmoothingLocked = 0x20;

/// The index of the fade factor the script nodes own.
constexpr int32_t kScriptFadeFactor = 2;

struct PlacementCreatureFields {
    /// goSoldier::Teleport (world transform, collision-reset flags).
    void (*teleport)(goSoldier* creature, const Mat44& transform, uint32_t flags);
    /// goSoldier::SetWorldTransform.
    void (*setWorldTransform)(goSoldier* creature, const Mat44& transform);
    /// The creature's world matrix; false (identity) without an object.
    bool (*worldMatrix)(goSoldier* creature, Mat44* out);
    /// The creature's four fade factors; null when it has none.
    float* (*fadeFactors)(goSoldier* creature);
    /// goGameObject_SetFadeAlphaTree on the creature's object with its factors.
    void (*applyFade)(goSoldier* creature);
    /// The creature's scaled frame time in seconds (GetObjectTimeScale).
    float (*timeStep)(goSoldier* creature);
    /// Whether the creature takes part in a synchronised move (flag set or list not empty).
    bool (*inSyncMove)(goSoldier* creature);
    /// The creature's smoothing record; null when it has none.
    PlacementSmoothing* (*smoothing)(goSoldier* creature);
    /// The closest other creature of the definition id within the radius; null.
    goSoldier* (*findNearestWithId)(goSoldier* creature, uint64_t definitionId, float radius);
    /// Whether the creature's brain is an AI.
    bool (*isAI)(goSoldier* creature);
    /// The target creature of the creature's move system; null.
    goSoldier* (*moveTarget)(goSoldier* creature);
    /// The nearest navigation point of p and a random reachable point within the radius of it
    /// (the AI's filter); false when none.
    bool (*randomNavPointAround)(goSoldier* creature, Vec4 p, float radius, Vec4* out);
    /// The index of the joint of that no-case name hash in the creature's joint table; -1.
    int32_t (*jointIndex)(goSoldier* creature, uint64_t jointHash);
    /// The world position of that joint; false when it has none.
    bool (*jointWorldPosition)(goSoldier* creature, uint64_t jointHash, Vec4* out);
    /// The translation of Creature_GetAimPoint (creature, aimer, index -1).
    Vec4 (*aimPoint)(goSoldier* creature, goSoldier* aimer);
    /// The absorbing handle of the creature (its kind-4 brain's or its own typed handle); 0.
    uint64_t (*absorbHandle)(goSoldier* creature);
    /// OrbEmitter_Spawn (emitter record, origin, spawn position, handle, joint, two offsets).
    void (*spawnOrb)(const void* emitter, Vec4 origin, Vec4 spawnAt, uint64_t handle, int32_t joint, float y,
                     float z);
};

/// Installs a table (null: the engine's).
void PlacementCreature_Install(const PlacementCreatureFields* fields);
const PlacementCreatureFields& PlacementCreature();
