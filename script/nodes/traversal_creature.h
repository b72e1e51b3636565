// What the traversal nodes read and write of a creature: the traversal controller's motion
// warp and probe record (TraversalInfo), the move's animation and rates, the world matrix and
// the probe casts. The engine's table answers the world matrix, the time step, the move rate, the
// two records the creature's traversal controller holds and the probe casts; the link, path and
// forced-movement records movement does not hold yet live here in the shapes the nodes use, and their answers
// have nothing (seams of `wyrmfall --seams`). Tests install their own table. Main thread.
//
//   if (MotionWarp* warp = TraversalCreature().motionWarp(creature)) warp->warpTime = 0.3f;
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "gameplay/movement/traversal/traversal_warp.h"

#include <cstdint>

class goSoldier;
class anmNode;

/// The collision type word of the traversal probe casts.
constexpr uint32_t kTraversalProbeType = 0x10002;

/// Link kinds of TraverseLinkState::linkKind.
constexpr uint8_t kTraverseLinkZipline = 7;

/// The creature's use of a traverse link, filled by the traverse-link code when the use starts
/// ("GetTraverseLink" reads the four warp vectors, "IsInTraverseLink" the in-link flag).
struct TraverseLinkState {
    Vec4 LocomotionVector;
    float LocomotionSpeed;
    float LocomotionOverride;
    Vec4 WarpLocation;
    Vec4 WarpDirection;
    Vec4 WarpEdgeLocation;
    Vec4 WarpEdgeDirection;
    uint64_t traversalMove; // no-case name hash of the move that uses the link
    uint64_t linkObject;    // GameObjectId
    float value0;
    float value1;
    uint8_t linkKind;
    uint8_t inLink;
    const char* enterCallback;
    void* linkClient;
};
/// Everything zero but the two warp locations, which become (0, 0, 0, 1).
void TraverseLinkState_Clear(TraverseLinkState* state);

/// Where a creature hangs on a traverse path (navigation's record).
struct TraversePathPosition {
    uint32_t segment;
    float along;
};

/// The traversal move nearest to the creature: its name and start and end transforms.
struct TraversalNearbyMove {
    uint32_t valid;
    const char* moveName;
    Mat44 start;
    Mat44 end;
};

/// The per-creature record of traverse paths, as far as the nodes use it.
struct TraversalPathController {
    goSoldier* creature;
    uint64_t pathObject; // GameObjectId
    uint8_t resyncPending;
    uint8_t additiveRequest;
    float resyncA;
    float resyncB;
    uint8_t resyncByte;
    TraversePathPosition attachment;
    uint64_t savedWeaponMode;
    TraversalNearbyMove nearbyMove;
};
/// The program-wide resync parity, toggled by every path resynchronisation.
extern uint8_t g_traversePathResyncParity;

/// The forced mode of a creature's locomotion controller (-1: no forced speed or override) and
/// its force to a target position with a timed speed profile.
struct LocomotionForce {
    Vec4 forcedDirection;
    uint8_t forced;
    uint8_t forcedAux;
    float forcedSpeed = -1.0f;
    float locomotionOverride = -1.0f;
    Vec4 forceTargetPosition;
    uint8_t forceRunning;
    Vec4 forceStart;
    float forceTotalTime;
    float forceElapsed;
    float forcePreviousSpeed;
};

struct tActionTraversalApproach;

struct TraversalCreatureFields {
    /// The creature's world matrix (rows x, y, z, translation); false without one.
    bool (*worldMatrix)(goSoldier* creature, Mat44* out);
    /// The traversal controller's warp request; null without a controller.
    MotionWarp* (*motionWarp)(goSoldier* creature);
    /// The creature's probe record; null without one.
    const TraversalInfo* (*traversalInfo)(goSoldier* creature);
    /// The animation node of the current move playback; null without one.
    anmNode* (*moveAnimNode)(goSoldier* creature);
    /// The playback rate of the move data: the active move (the first slot flagged active) or
    /// the current move. 0 when there is none.
    float (*moveRate)(goSoldier* creature, bool activeMove);
    /// The creature's time step of this frame, seconds.
    float (*timeStep)(goSoldier* creature);
    /// World positions of the joint (by no-case name hash) and of the root-motion joint with the
    /// move's pose sampled at `time`; the pose afterwards is the one before. False when the
    /// skeleton lacks the joint or nothing can be sampled.
    bool (*sampleJoints)(goSoldier* creature, float time, uint64_t joint, Vec4* jointWorld, Vec4* rootWorld);
    /// A shape cast of half-extent `halfExtent` (a sphere of that radius) with the traversal
    /// probe filter (the creature's own object excluded); true with the hit position when it
    /// names a body.
    bool (*castBox)(goSoldier* creature, Vec4 from, Vec4 to, float halfExtent, Vec4* hit);
    /// A ray cast with the traversal probe filter.
    bool (*castRay)(goSoldier* creature, Vec4 from, Vec4 to, Vec4* hit);

    // Links and paths.
    /// The creature's link state; null without one.
    TraverseLinkState* (*linkState)(goSoldier* creature);
    /// The creature's path controller; null without one.
    TraversalPathController* (*pathController)(goSoldier* creature);
    /// Whether a game object id resolves.
    bool (*objectResolves)(uint64_t objectId);
    /// Lua_ExecuteObjectCallback: the named callback in the Lua context of the object's package.
    void (*executeObjectCallback)(goSoldier* creature, uint64_t objectId, const char* name);
    /// wypTraversePathClient::FindPathPosition.
    TraversePathPosition (*findPathPosition)(TraversalPathController* controller, goSoldier* creature,
                                             float a, float b, uint8_t flag);
    /// TraversalPath_UpdateFromCreature.
    void (*updatePathFromCreature)(TraversalPathController* controller, goSoldier* creature);
    /// TraversalPath_BeginApproach.
    void (*beginApproach)(TraversalPathController* controller, goSoldier* creature,
                          const tActionTraversalApproach* parameters);
    /// The active move's progress 0..1; below 0 without an active move.
    float (*activeMoveProgress)(goSoldier* creature);
    /// Whether the creature has a weapon system, and its current weapon mode.
    bool (*hasWeaponSystem)(goSoldier* creature);
    uint64_t (*currentWeaponMode)(goSoldier* creature);
    /// goSoldier::PlayMoveByHash.
    void (*playMoveByHash)(goSoldier* creature, uint64_t moveHash, int32_t a, int32_t b);
    // The creature's current animation (tAnimSystem).
    float (*animTimeRatio)(goSoldier* creature);
    void (*setAnimRate)(goSoldier* creature, float rate);
    /// The phase 0..1 (times the clip length inside).
    void (*setAnimPhase)(goSoldier* creature, float phase);
    bool (*animBusy)(goSoldier* creature);
    /// The frame time of the default time group, seconds.
    float (*defaultGroupFrameTime)();
    /// The creature's locomotion controller's forced mode; null without a controller.
    LocomotionForce* (*locomotion)(goSoldier* creature);
};
/// Installs a table (null: the engine's).
void TraversalCreature_Install(const TraversalCreatureFields* fields);
const TraversalCreatureFields& TraversalCreature();

// Vector helpers of the traversal nodes (three components).
inline float Traversal_Dot3(Vec4 a, Vec4 b) {
    return Vec4_GetX(a) * Vec4_GetX(b) + Vec4_GetY(a) * Vec4_GetY(b) + Vec4_GetZ(a) * Vec4_GetZ(b);
}
float Traversal_Length3(Vec4 v);
/// Normalised when its squared length exceeds 1e-30, else as it is.
Vec4 Traversal_Normalised(Vec4 v);

/// The creature's world position (the origin without a world matrix).
Vec4 TraversalCreature_Position(goSoldier* creature);

// The warp prediction the traversal nodes share.

/// Target minus the predicted end of the move's root motion for a creature facing `facing`:
/// the weighted "DeltaTranslation" of the playing clips turned to the facing and added to the
/// creature's position. `time` gains the weighted clip lengths; a move without root motion
/// (no animation node, or none of its clips with weight) sets it to 0.5 and predicts the
/// creature's own position. `predictedEnd` (optional) gets the end.
Vec4 TraversalAdjust_PredictMoveEnd(Vec4 facing, Vec4 target, goSoldier* creature, float* time,
                                    Vec4* predictedEnd);
/// The walk of PredictMoveEnd over a blend tree: weighted translation sum, weight sum and
/// weighted length of the players with a "DeltaTranslation" entry, the play lists of the two
/// driven-blend types skipped with their subtrees.
struct RootMotionSum {
    Vec4 translation;
    float weight;
    float length;
};
RootMotionSum TraversalAdjust_SumRootMotion(anmNode* node);
/// atan2(-x, -z) wrapped into [-pi, pi) (+pi gives -pi).
float TraversalAdjust_YawOf(Vec4 direction);
/// Requests a yaw warp turning the creature to face `direction` (blend 0.15 s, mode 2, this
/// frame's stamp). Nothing without a traversal controller.
void TraversalAdjust_SetWarpFacing(goSoldier* creature, Vec4 direction);
/// Warp time `time` and velocity displacement / max(time, 0.0001).
void TraversalAdjust_SetTranslationWarp(goSoldier* creature, Vec4 displacement, float time);
