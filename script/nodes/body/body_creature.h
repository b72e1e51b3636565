// What the body nodes (pulls, positioning, joints, stances, locomotion, clearing volumes, sonic
// pushes and the tether) read and write of creatures. Movement, physics, procedural animation
// and the AI do not hold these records yet: they live here in the shapes the nodes use and are
// reached through one table whose engine answers hold what main has (world matrix, height,
// death state, the soldier list, the soldier stance, the move system's target) and nothing else
// (seams of `wyrmfall --seams`); tests install their own. Main thread.
//
//   if (BodyMotion* motion = BodyCreature().motion(creature)) motion->override.velocityTime = dt;
#pragma once

#include "core/math/mat44.h"
#include "core/math/quat.h"
#include "core/math/vec4.h"
#include "gameobjects/creatures/health/creature_health.h"

#include <cmath>
#include <cstdint>

class goSoldier;
namespace msg {
struct ListenerList;
}

/// Degrees to radians, as the nodes convert their data.
constexpr float kBodyDegrees = 0.017453292f;

// MotionOverride flags.
constexpr uint32_t kMotionOverrideMoveTo = 0x40;
constexpr uint32_t kMotionOverrideFacing = 0x1;

/// The override block of a creature's motion record: the creature's motion step moves it by
/// the velocity for its time, turns it to the facing and walks it to the move-to position.
struct MotionOverride {
    Vec4 velocity;
    float velocityTime;
    float facingAngle;
    float facingTime;
    int32_t facingMode;
    uint32_t flags; // kMotionOverride*
    Vec4 moveToPosition;
    float moveToTime;
    uint32_t moveToStamp;
};

/// The impulse fields goSoldier::ApplyImpulse writes: the velocity added for the duration.
struct CreatureImpulse {
    Vec4 velocity;
    float duration;
    float durationCopy;
    uint32_t stamp;
    uint8_t forced;
    uint8_t blocked; // impulses are not taken
};

constexpr int32_t kBodyWallContacts = 8;
/// The share of the creature motion record the nodes use.
struct BodyMotion {
    float radius;
    float combatRadius;
    Vec4 probePoint; // creature space
    float probeRadius;
    Vec4 wallNormals[kBodyWallContacts];
    int32_t wallCount; // another module's count: read as min(count, 8)
    MotionOverride override;
    uint8_t ledgeDetected;
    CreatureImpulse impulse;
    uint8_t movedByClearing;
};

/// What the locomotion nodes ask of a creature's locomotion controller.
struct BodyLocomotion {
    /// Pushes the parameter record on the override stack: its sequence, 0 when the stack is full.
    uint64_t (*pushParams)(goSoldier* creature, const void* params);
    /// Removes every stack entry of that record.
    void (*removeParams)(goSoldier* creature, const void* params);
    /// The heading override (given w 1); null clears it.
    void (*setHeading)(goSoldier* creature, const Vec4* direction);
    /// The controller's desired move direction.
    Vec4 (*desiredDirection)(goSoldier* creature);
};

/// The request block of a creature's ragdoll client.
struct RagdollRequest {
    uint64_t altParams;
    uint8_t state;
    uint8_t source;
    float velocityFromAnimation;
    float windowSeconds;
    float gravity;
    float inhibitGroundPush;
    float inhibitWallPush;
    float inhibitRoll;
    bool allowImpulse;
    bool useCustomGravity;
    bool includeCapsule;
    bool onFlatGround;
    bool onSlopedGround;
    bool onWall;
    bool onRegularCreature;
    bool onLargeCreature;
};
struct RagdollClient {
    bool enabled;
    bool capable;
    bool active; // the ragdoll runs now
    bool requestValid;
    RagdollRequest request;
};

/// One tweened breathing value of tAnimSystem.
struct BreathingChannel {
    Vec4 target;
    float elapsed;
    uint8_t restart;
};
struct BreathingChannels {
    BreathingChannel amplitude;
    BreathingChannel frequency;
    BreathingChannel tweenTime;
};

/// A tether target's data: rope length, the animation bank it lends, the move-flag mask.
struct TetherData {
    float length;
    uint64_t bankName;
    uint32_t moveFlagMask;
};
/// A reactive controller's tether setting (angles in degrees).
struct TetherSetting {
    float disconnectAngle; // a1
    float pullAngle;       // a2
    float threshold;
    uint32_t flags; // kTetherNoAngleBreak, kTetherNoLock
};
constexpr uint32_t kTetherNoLock = 0x2;
constexpr uint32_t kTetherNoAngleBreak = 0x40;
constexpr uint32_t kReactiveTetherMode = 0x20;
constexpr uint32_t kReactiveTetherActive = 0x30;
constexpr int32_t kTetherSettings = 4;
/// The reactive controller's tether fields.
struct ReactiveTether {
    uint32_t flags; // kReactiveTetherMode
    int32_t tweakKind;
    uint32_t activeFlags;
    int32_t settingIndex; // -1: the default setting
    TetherSetting settings[kTetherSettings];
    TetherSetting defaultSetting;
    uint8_t pullSlack;
    uint8_t stateSlack;
    Vec4 pullDirection[2];
    float pullStrength[2];
    float stateValue;
    bool handleBoundObject; // the state is driven by a crank object
    int32_t pullStops;      // the state's pull stopped (crank value 1 or longest clip)
};

/// The move system's tether share: the current target, the tether slot, its flags.
constexpr uint32_t kCreatureTethered = 0x1;
constexpr uint32_t kMoveSystemTethered = 0x8;
struct MoveTether {
    uint64_t targetHandle;
    int32_t targetParam;
    uint64_t slotHandle;
    int32_t slotParam;
    uint32_t creatureFlags;
    uint32_t moveFlags;
    uint32_t flagMask;
    uint32_t defaultFlagMask;
};

/// The stance records a stance shift applies (a record begins with its eStanceClass byte).
constexpr uint8_t kStanceNull = 0, kStanceSoldier = 1, kStanceAIBase = 2, kStanceAI = 3, kStanceCombat = 4;
constexpr uint32_t kSoldierStanceRecordSize = 64;

// State flags the nodes test (the combat flags are creature_health.h's).
constexpr uint32_t kCreatureStateReady = 0x20;           // the safe spot waits for it
constexpr uint32_t kCreatureStateNotClearable = 0x20000; // clearing volumes spare it
// Combat moves of a creature's move set.
constexpr int32_t kCombatMoveTetherTaut = 54;
constexpr int32_t kCombatMoveTetherLost = 55;
constexpr int32_t kCombatMoveTetherBreak = 56;

/// What an area node's walk of the creature list asks: its own creature (left out), the horizontal
/// disc it reaches (a creature is left out when its squared horizontal distance from the centre
/// exceeds `radiusSquared`; NaN leaves nobody out, as the nodes' own tests do) and the records
/// wanted of those kept (kAreaWants*).
struct AreaQuery {
    goSoldier* self;
    float centreX, centreZ;
    float radiusSquared;
    uint32_t wants;
};
constexpr uint32_t kAreaWantsHeight = 0x1;
constexpr uint32_t kAreaWantsImpulseScale = 0x2;
constexpr uint32_t kAreaWantsVelocity = 0x4;
constexpr uint32_t kAreaWantsMotion = 0x8;     // and, with a motion record, its stateFlags
constexpr uint32_t kAreaWantsMoveFlags = 0x10; // runningMoveFlags
/// One creature kept by an area walk, with the records asked for (the others zero).
struct AreaCreature {
    Vec4 position; // the translation row, as `position` answers
    Vec4 velocity;
    goSoldier* creature;
    BodyMotion* motion;
    float height;
    float impulseScale;
    uint32_t stateFlags;
    uint32_t moveFlags; // the running move's; 0 without one
};
static_assert(sizeof(AreaCreature) == 64, "one cache line a creature");

struct BodyCreatureFields {
    // Placement and body.
    /// The creature's world matrix (rows x, y, z, translation); false without one.
    bool (*worldMatrix)(goSoldier* creature, Mat44* out);
    /// The translation row of the world matrix ((0, 0, 0, 1) without one).
    Vec4 (*position)(goSoldier* creature);
    Vec4 (*velocity)(goSoldier* creature);
    float (*height)(goSoldier* creature);
    /// The frame time step of the creature's object (goGameObject_GetDeltaTime).
    float (*frameTime)(goSoldier* creature);
    /// GameFrameTimeStep of time group 0.
    float (*groupFrameTime)();
    /// The creature's motion record; null without one.
    BodyMotion* (*motion)(goSoldier* creature);
    float (*impulseScale)(goSoldier* creature);
    /// goSoldier::ApplyImpulse with its duration and forced flag.
    void (*applyImpulse)(goSoldier* creature, Vec4 velocity, float duration, bool forced);
    /// CreatureStateFlags.
    uint32_t (*stateFlags)(goSoldier* creature);
    bool (*isDeadOrDying)(goSoldier* creature);

    // Skeleton.
    /// The first joint whose name hash is `name`; -1 when none (or no skeleton).
    int32_t (*jointIndex)(goSoldier* creature, uint64_t name);
    /// The joint's world matrix, the skeleton's world matrices brought up to date first.
    bool (*jointWorld)(goSoldier* creature, int32_t joint, Mat44* out);
    /// The joint's local matrix; null outside the skeleton.
    Mat44* (*jointLocal)(goSoldier* creature, int32_t joint);
    void (*markWorldDirty)(goSoldier* creature);

    // Creatures around.
    /// The program-wide creature list.
    goSoldier* (*firstCreature)();
    goSoldier* (*nextCreature)(goSoldier* creature);
    /// The player's creature; null without one.
    goSoldier* (*player)();
    bool (*isHostileTo)(goSoldier* creature, goSoldier* other);
    /// Faction_IsHostile of the two creatures' factions.
    bool (*factionHostile)(goSoldier* creature, goSoldier* other);
    goSoldier* (*lastAttacker)(goSoldier* creature);
    /// goSoldier::MatchesFilterData: each non-empty list holds the creature's id of its kind.
    bool (*matchesFilter)(goSoldier* creature, const uint64_t* enemyIds, uint32_t enemyCount,
                          const uint64_t* markerIds, uint32_t markerCount, const uint64_t* contextIds,
                          uint32_t contextCount);

    // Move system and combat.
    goSoldier* (*targetCreature)(goSoldier* creature);
    goSoldier* (*combatTarget)(goSoldier* creature);
    /// The creature's combat flags together with those of its running moves.
    uint32_t (*combatFlags)(goSoldier* creature);
    uint64_t (*controllerHandle)(goSoldier* creature);
    /// The flags of the running move; false without one.
    bool (*runningMoveFlags)(goSoldier* creature, uint32_t* flags);
    void (*stopAllMoves)(goSoldier* creature);
    /// ms::MoveRequest::Execute of a combat move of the creature's move set.
    void (*requestCombatMove)(goSoldier* creature, int32_t move, goSoldier* target);
    /// The creature's move-system tether share; null without a move system.
    MoveTether* (*moveTether)(goSoldier* creature);
    /// The creature a typed creature handle names; null when gone.
    goSoldier* (*resolveHandle)(uint64_t handle);
    msg::ListenerList* (*listeners)(goSoldier* creature);
    /// The tether data of the creature's data; null without.
    const TetherData* (*tetherData)(goSoldier* creature);
    /// The controller's tether fields when it is a reactive controller; null otherwise.
    ReactiveTether* (*reactiveTether)(goSoldier* creature);
    bool (*hasPlayerController)(goSoldier* creature);
    /// goCreatureController::SetTarget of the creature's controller.
    void (*setControllerTarget)(goSoldier* creature, uint64_t handle);
    // The creature's bank stack (BankStack::Insert / Remove / RemoveAt).
    /// -1 when the bank is not on the stack, else its index; *flagged its entry's flag.
    int32_t (*bankIndex)(goSoldier* creature, uint64_t bank, bool* flagged);
    bool (*bankInsert)(goSoldier* creature, uint64_t bank, int32_t priority);
    void (*bankRemove)(goSoldier* creature, uint64_t bank);
    void (*bankRemoveAt)(goSoldier* creature, int32_t index);

    // Animation.
    /// The playing clip: frame count, frame time and the player's current time.
    bool (*clip)(goSoldier* creature, int32_t* frames, float* frameTime, float* time);
    /// The clip's root-joint motion at a frame.
    bool (*rootSample)(goSoldier* creature, int32_t frame, Quat* rotation, Vec4* translation);
    /// The creature's current movement direction.
    Vec4 (*movementDirection)(goSoldier* creature);
    /// goSoldier::SampleWarpPose: the playing clip sampled into a pose key; false when there is
    /// no animation node or the sampled-pose table is full.
    bool (*sampleWarpPose)(goSoldier* creature, uint64_t* poseKey);
    /// The sampled clip's root transform at a progress.
    bool (*warpRoot)(goSoldier* creature, uint64_t poseKey, float progress, Mat44* out);
    void (*releaseWarpPose)(uint64_t poseKey);
    /// The move's own length value; 0 when unknown.
    float (*moveLength)(goSoldier* creature);
    BreathingChannels* (*breathing)(goSoldier* creature);

    // Ragdoll, locomotion, stances, camera.
    /// The creature's ragdoll client; null without one.
    RagdollClient* (*ragdoll)(goSoldier* creature);
    /// The creature's locomotion controller; null without one.
    const BodyLocomotion* (*locomotion)(goSoldier* creature);
    /// The desired direction of the creature's move state (GetMoveState); null without.
    Vec4* (*moveStateDirection)(goSoldier* creature);
    /// The player's stored quick-turn direction.
    Vec4 (*quickTurnDirection)();
    /// The active camera's matrix; false without a camera.
    bool (*cameraMatrix)(Mat44* out);
    /// The player's default range sectors.
    int32_t (*playerSectors)(const float** angles, const float** scales);
    /// The live soldier-stance storage (kSoldierStanceRecordSize bytes) and its setter.
    uint8_t* (*soldierStance)(goSoldier* creature);
    void (*setSoldierStance)(goSoldier* creature, const uint8_t* record);
    bool (*hasController)(goSoldier* creature);
    const uint8_t* (*behaviourProfile)(goSoldier* creature);
    void (*setBehaviourProfile)(goSoldier* creature, const uint8_t* record);
    const uint8_t* (*combatStance)(goSoldier* creature);
    void (*setCombatStance)(goSoldier* creature, const uint8_t* record);
    void (*gatherActiveMoves)(goSoldier* creature);

    // Queries.
    /// The world positions of the child nodes of the object named so in the creature's package
    /// (at most max); -1 when the creature has no package or no such object.
    int32_t (*markerCorners)(goSoldier* creature, const char* objectName, Vec4* out, int32_t max);
    /// A sphere sweep against the world, the creature's own object excluded; true on a hit.
    bool (*sweepSphere)(goSoldier* creature, Vec4 from, Vec4 to, float radius);
    /// A ray through the primary world; true with the closest hit.
    bool (*castRay)(goSoldier* creature, Vec4 from, Vec4 to, Vec4* hit);

    /// An area node's walk of the creature list in one call: from `from` on, in list order, the
    /// creatures the query keeps (at most `max`) with the records it wants; *next is the creature
    /// to go on from (null: the list ended). Null, or the engine's while the table has its own
    /// answer for any record the walk reads: a walk through those answers (BodyCreature_Install).
    int32_t (*areaCreatures)(goSoldier* from, const AreaQuery& query, AreaCreature* out, int32_t max,
                             goSoldier** next);
    /// Hands what a node wrote into `motion` (its impulse, its move-to) on to the creature's
    /// motion record, which the frame's motion solve reads; null: nothing is handed on.
    void (*motionWritten)(goSoldier* creature, const BodyMotion* motion);
};
/// Installs a table (null: the engine's).
void BodyCreature_Install(const BodyCreatureFields* fields);
const BodyCreatureFields& BodyCreature();

// Three-component helpers of the body nodes.
struct F3 {
    float x, y, z;
};
inline F3 F3_Of(Vec4 v) {
    return {Vec4_GetX(v), Vec4_GetY(v), Vec4_GetZ(v)};
}
inline Vec4 F3_Vec(F3 v, float w = 0.0f) {
    return Vec4_Set(v.x, v.y, v.z, w);
}
inline F3 operator+(F3 a, F3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline F3 operator-(F3 a, F3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline F3 operator*(F3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline float F3_Dot(F3 a, F3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline F3 F3_Cross(F3 a, F3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float F3_Length(F3 a) {
    return std::sqrt(F3_Dot(a, a));
}
/// Normalised when its squared length exceeds 1e-30, else as it is.
inline F3 F3_Normalised(F3 a) {
    const float l2 = F3_Dot(a, a);
    return l2 > 1e-30f ? a * (1.0f / std::sqrt(l2)) : a;
}
inline F3 F3_Row(const Mat44& m, int row) {
    return F3_Of(Mat44_Row(m, row));
}
inline bool F3_Finite(F3 a) {
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

/// The creature's world position (the origin without a world matrix).
F3 BodyCreature_Position(goSoldier* creature);
/// The negated z row of the creature's world matrix ((0, 0, -1) without one).
F3 BodyCreature_Facing(goSoldier* creature);
/// The world position raised by 0.75 × the creature's height.
F3 BodyCreature_Chest(goSoldier* creature);
/// Whether a wall contact's normal faces the creature's facing within 45 degrees.
bool BodyCreature_BlockedByWall(goSoldier* creature);
/// MotionOverride_SetFacing: the facing target angle, its time and mode, flagged.
void MotionOverride_SetFacing(MotionOverride* block, float angle, float time, int32_t mode);
