// The decisions and arithmetic of the ragdoll behaviours: whether a tumbling body takes the
// ground push (with its reason code), which of a ground and a wall push survives when both are
// chosen, whether a roll runs, the ground push's window and start, the wall push's hit filter,
// push direction, time to ground and held first frames, and the roll's frame and drive. The
// driver that reads a ragdoll client's bodies and writes their velocities builds on these.
//
//   uint8_t code;
//   if (RagdollGroundPush_Decide(contact, block, push, wallLatch, &code)) RagdollGroundPush_Start(...);
#pragma once

#include "core/math/vec4.h"
#include "gameplay/movement/ragdoll/ragdoll_params.h"

#include <cstdint>

/// The ground push's run-time block (defaults as shipped).
struct GroundPushBlock {
    int32_t enabled = 1;
    dc::tRagdollGroundPushBehavior tuning = DefaultGroundPushTuning();
    uint8_t pushToGroundFirst = 1;
    uint8_t fadeBounce = 1;
    float maxHeight = 0.8f;
    float cooldownAfterStart = 1.0f;
    float freeFallTime = 1.0f;
    float maxBounceTime = 0.2f;
    float durationMargin = 0.1f;
    float impactThresholdFalling = 5.0f;
    float bounceFade = -0.5f;
    float applyLinearFactor = 1.0f;
    uint8_t tumbleEarly = 1, tumbleLate = 1, tumbleNeedsRequest = 0;
    float tumbleMinSpeed = 2.0f;
    float tumbleMinSpin = 15.0f;
    float tumbleMaxSpin = 25.0f;
    float tumbleSpinPerSpeed = 4.0f;
    float tumbleAngleFactor = 0.2f;
    float tumbleStrength = 0.2f;
    uint8_t applyMode = 1; // 0 no change, 1 the chain from the parent body, 2 the root only
    float chainWeight = 0.8f;
    float motorRows[11] = {1, 1, 1, 1, 0.5f, 0.1f, 0.1f, 1, 0.5f, 0.1f, 0.1f};
    uint32_t motorWord = 1;
    uint8_t bendWhileBouncing = 1, useFadeSplit = 0, legAdjust = 0, motorAdjust = 1;
    float unused[3] = {100.0f, 60.0f, 100.0f};
    uint8_t keepMotors = 0, bothSignals = 1, scaleMotorsByProgress = 1;

    static dc::tRagdollGroundPushBehavior DefaultGroundPushTuning();
};

struct RollBlock {
    uint8_t enabled = 1, useGlobal = 0;
    dc::tRagdollRollBehavior tuning = DefaultRollTuning();
    float slideTimeLimit = 0.0f;
    float motorRows[11] = {0.5f, 0.5f, 0.5f, 0.1f, 0.1f, 0.2f, 0.2f, 0.1f, 0.1f, 0.2f, 0.2f};
    uint32_t motorWord = 256;
    uint32_t unused = 0;

    static dc::tRagdollRollBehavior DefaultRollTuning();
};

struct WallPushBlock {
    uint8_t enabled = 1, useGlobal = 0;
    dc::tRagdollWallPushBehavior tuning = DefaultWallPushTuning();
    uint8_t bothSignals = 1;
    float massValue = 100.0f;
    float unused0 = 0.0f;
    float contactSteepLimit = 0.9397f;
    float probeRadius = 10.0f;
    float unused1 = 0.0f;
    float probeHeightFactor = 0.8f, probeHeightMin = 0.3f;
    uint8_t applyMode = 1;
    float applyE = 0.5f, alignFactor = 1.0f, applyLinearFactor = 1.0f;
    float holdAngle = 30.0f;   // degrees
    float maxPushTime = 0.25f; // seconds
    int32_t directionMode = 3;
    float directionAngle = 30.0f; // degrees
    float motorRows[11] = {0.8f, 1, 1, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    uint32_t motorWord = 0x101;

    static dc::tRagdollWallPushBehavior DefaultWallPushTuning();
};

/// What the decision reads of the body and its ground contact.
struct RagdollContact {
    uint8_t contactFlags = 0; // bits 0 and 1: ground contact and a probed ground point
    Vec4 point = Vec4_Set(0, 0, 0, 1);
    Vec4 normal = Vec4_UnitY();
    Vec4 velocity = Vec4_Zero(); // the contact's own velocity
    Vec4 rootPosition = Vec4_Set(0, 0, 0, 1);
    Vec4 rootVelocity = Vec4_Zero();
};

struct GroundPushState {
    Vec4 normal = Vec4_Zero();
    Vec4 tangentDir = Vec4_Zero();
    Vec4 tumbleAxis = Vec4_Zero();
    float bounceSpeed = 0.0f, tangentSpeed = 0.0f, impactSpeed = 0.0f;
    float elapsed = 0.0f, bounceTime = 0.0f, cooldown = 0.0f, incidence = 0.0f, tumbleStrength = 0.0f;
    float freeFallTimer = 0.0f;
    dc::tRagdollGroundPushBehavior tuning{};
    uint8_t active = 0, tumbling = 0;
};

/// A reset state has every vector zero but the normal, which is world up.
struct WallPushState {
    Vec4 point = Vec4_Zero();
    Vec4 normal = Vec4_UnitY();
    Vec4 tangentDir = Vec4_Zero();
    Vec4 wallVelocity = Vec4_Zero();
    float bounceSpeed = 0.0f, tangentSpeed = 0.0f, impactSpeed = 0.0f;
    float elapsed = 0.0f, blockTimer = 0.0f, incidence = 0.0f, height = 0.0f, timeToGround = 0.0f;
    uint8_t active = 0;
    uint8_t carried[15] = {};
};

/// Reason codes of the wall probe.
enum : uint8_t {
    kWallPushGroundPushActive = 0,
    kWallPushDisabled = 1,
    kWallPushTooLong = 2,
    kWallPushNoWall = 3,
    kWallPushTooSteep = 4,
    kWallPushNotInto = 5,
    kWallPushNotIntoHorizontally = 6,
    kWallPushTilted = 7,
    kWallPushBlocked = 8,
    kWallPushStarted = 9,
    kWallPushStartedLatched = 10,
};

/// Reason codes of the ground-push decision.
enum : uint8_t {
    kGroundPushWallLatch = 0,
    kGroundPushDisabled = 1,
    kGroundPushContinues = 2,
    kGroundPushWindowOver = 3,
    kGroundPushNoContact = 4,
    kGroundPushSteepGround = 5,
    kGroundPushCooldown = 6,
    kGroundPushTooHigh = 7,
    kGroundPushImpactTooFar = 8,
    kGroundPushNotFalling = 9,
    kGroundPushTooSlow = 10,
    kGroundPushStarted = 11,
};

/// The push window for a bounce speed (the tumbling multiplier applied while tumbling).
float GroundPushDuration(const dc::tRagdollGroundPushBehavior& tuning, float bounceSpeed, bool tumbling);
/// 1 for parallel unit vectors, falling to 0 at 45 degrees apart.
float Ragdoll_AngleBlend(Vec4 a, Vec4 b);
/// The angular velocity turning axis x onto the nearer of ±n within time t.
Vec4 Ragdoll_Align(Vec4 x, Vec4 n, float t);

/// True to push (code 11) or to continue the running push (code 2); the code out either way.
bool RagdollGroundPush_Decide(const RagdollContact& contact, const GroundPushBlock& block,
                              const GroundPushState& push, bool wallLatch, uint8_t* code);
void RagdollGroundPush_Start(const RagdollContact& contact, const GroundPushBlock& block,
                             GroundPushState* out);
/// The first frame from free fall: the horizontal part of v kept, driven down at the tuning's
/// "InitialPushToGroundSpeed".
Vec4 RagdollGroundPush_FirstFrameVelocity(Vec4 relativeVelocity,
                                          const dc::tRagdollGroundPushBehavior& tuning);

/// Both pushes chosen: the 0.25 m rule near the navigation point. Drops one (or both) in place.
void RagdollBehaviours_ResolveSurfaces(bool hasNavPoint, Vec4 navPoint, Vec4 contactPoint,
                                       Vec4 relativeVelocity, Vec4 groundNormal, Vec4 wallNormal,
                                       bool* groundPush, bool* wallPush);

/// Whether the roll runs this frame.
struct RollChoiceInput {
    bool groundPush = false, wallPush = false, enabled = true, groundContact = false;
    bool wasRolling = false, onSlide = false, pushToNavMesh = false, hasNavPoint = false;
    float navDistance = 0.0f, maxNavDistance = 0.0f; // horizontal, contact to navigation point
    float settleTimer = 0.0f;
    bool stateBit7 = false, wallLatch = false;
};
bool RagdollRoll_Choose(const RollChoiceInput& in);

// ---- Wall push ------------------------------------------------------------------------------

/// Floors and ceilings (normals within 30 degrees of vertical) never count as walls.
bool RagdollWallPush_IsWall(Vec4 normal);
/// The push direction: the wall normal lifted to the elevation "PushAngle" (degrees); a normal
/// already steeper upward is not turned further.
Vec4 RagdollWallPush_Direction(Vec4 normal, float pushAngleDegrees);
/// (−W.y − √(W.y² − 2gh)) / g with g < 0 the gravity; a ground point above the body (a negative
/// radicand) counts as h = 0. Later divisions use max(result, dt).
float RagdollWallPush_TimeToGround(Vec4 target, float gravity, float height);
/// The velocity change of the push step: W − e from 0.05 s of the push on, zero before.
Vec4 RagdollWallPush_VelocityChange(Vec4 target, Vec4 relativeVelocity, float elapsed);

// ---- Roll -----------------------------------------------------------------------------------

struct RollFrame {
    Vec4 rollingAxis, up, direction;
};
/// On a slide material: across and down the slope; on normal ground: toward the navigation point.
RollFrame RagdollRoll_Frame(bool onSlide, Vec4 slideNormal, Vec4 contactPoint, Vec4 navPoint);
/// The roll's linear drive acceleration: the stuck one at 0.5 m/s or less unless dying.
float RagdollRoll_Acceleration(const dc::tRagdollRollBehavior& tuning, float relativeSpeed, bool dying,
                               bool* stuck);
/// The rolling spin runs except on a slide material before the slide time limit.
bool RagdollRoll_SpinAllowed(bool onSlide, float rollTime, float slideTimeLimit);

// ---- Body-part kinds ------------------------------------------------------------------------

bool procAnim_IsKindGroupA(int32_t kind);
bool procAnim_IsKindGroupB(int32_t kind);
bool procAnim_IsKind1(int32_t kind);
bool procAnim_IsKind2To7(int32_t kind);
bool procAnim_IsKind9To14(int32_t kind);
bool procAnim_IsKind2Or5(int32_t kind);
bool procAnim_IsKind3467(int32_t kind);
bool procAnim_IsKind9Or12(int32_t kind);
bool procAnim_IsKind10111314(int32_t kind);
bool procAnim_IsChain2Kind(int32_t kind);
bool procAnim_IsChain5Kind(int32_t kind);
bool procAnim_IsChain9Kind(int32_t kind);
bool procAnim_IsChain12Kind(int32_t kind);
struct procAnim_KindValues {
    float values[10] = {1.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
};
float procAnim_KindValues_Get(const procAnim_KindValues& v, int32_t kind);
void procAnim_KindValues_Set(procAnim_KindValues* v, int32_t kind, float value);
