// The locomotion controller of a soldier-type creature: where it should go (destinations, a
// forced patrol path, a navigation curve, a scripted heading, the player's stick) becomes a move
// direction with a speed ratio, a facing and a current speed each frame, published to the
// creature's move input record, plus the locomotion information the move system and Lua read.
// Also the strafe-direction choice and the scripted forced move to a target point.
//
// The controller sees its creature through LocomotionCreatureHooks (a sample of the frame, the
// move input record, the speed-limit slots); the app installs the creature's answers and tests
// install doubles. Game thread only; a frame allocates nothing.
//
//   ms::LocomotionController* c = ms::LocomotionController::Create(creature);
//   c->SetDestinations(points, 2, -1.0f, -1.0f, true, false);
//   ms::LocomotionController::UpdateEarlyAll();  // after the traversal controllers
//   ms::LocomotionController::UpdateLateAll();   // after the creature and AI updates
#pragma once

#include "core/math/vec4.h"
#include "framework/schema/schema_types.h"
#include "gameplay/movement/locomotion/locomotion_math.h"
#include "gameplay/movement/locomotion/locomotion_path.h"

#include <cstdint>

class goSoldier;
struct goMoveInput;
struct LocomotionMeasures;
struct CubicCurve;

namespace ms {

/// Runtime form of tLocomotionParams: angles in radians, unset acceleration values −1.
struct LocomotionRuntimeParams {
    float TargetSpeed = 4.0f;
    float RotationSpeed = 3.14159265f;
    float FacingRotationSpeed = 3.14159265f;
    float StopDistance = 0.5f;
    float StartDistance = 0.1f;
    float Acceleration = -1.0f;
    float Deceleration = -1.0f;
    float FloatHeight = 0.0f;
    float StraightPathAngle = 0.52359878f;
    float StrafeRotationSpeedOverride = -1.0f;
    bool Strafe = false;
    bool StrafeProto = false;
    bool StrafeStart = false;
    bool StrafeIdle = false;
    bool Stop = true;
    bool DisableMoveDirInterpolation = false;
};

namespace LocomotionParams {
LocomotionRuntimeParams ToRuntime(const dc::tLocomotionParams& record);
LocomotionRuntimeParams Defaults();
} // namespace LocomotionParams

enum LocomotionFocusKind : int32_t { kFocusNone = 0, kFocusObject = 1, kFocusPoint = 2, kFocusDirection = 3 };
struct LocomotionFocus {
    int32_t kind = kFocusNone;
    uint64_t object = 0;
    Vec4 value = Vec4_Zero();

    static LocomotionFocus None();
    static LocomotionFocus Object(uint64_t handle);
    static LocomotionFocus Point(Vec4 point);
    /// Normalised; a zero vector becomes (0, 0, 1).
    static LocomotionFocus Direction(Vec4 direction);
};

struct LocomotionInfo {
    float TargetSpeed = 0.0f;
    float NextSpeed = 0.0f;
    bool IsPathingEnabled = false;
    bool IsTraversalApproachEnabled = false;
    bool IsStartingApproach = false;
    bool WantsToMove = false;
    bool HasFocus = false;
    Vec4 FocusDirection = Vec4_Set(0, 0, -1, 0);
    Vec4 PathDirection = Vec4_Set(0, 0, -1, 0);
    Vec4 StrafeFacing = Vec4_Set(0, 0, -1, 0);
    float PathAngle = 0.0f;
    float InputAngle = 0.0f;
    float FocusAngle = 0.0f;
    float PositionToFocusAngle = 0.0f;
    float PathLength = 0.0f;
    float PathStraightDistance = 0.0f;
    float LeftFootPhase = 0.0f;
    float RightFootPhase = 0.0f;
    float PathfindStopTargetXDistance = 0.0f;
    bool IsStrafe = false;
    bool DataFlag = false;
    bool IsCloseRangeApproach = false;
    bool TurnOnStart = false;
    int16_t LocoStrafeDir = 0;
    float StuckTime = 0.0f;
};

/// eLocomotionStrafeDirection.
enum eLocomotionStrafeDirection : int32_t {
    kLSDInvalid = 0,
    kLSDForwardStart = 1,
    kLSDLeftStart = 2,
    kLSDRightStart = 4,
    kLSDBackwardStart = 8,
    kLSDForward = 16,
    kLSDLeft = 32,
    kLSDRight = 64,
    kLSDBackward = 128,
    kLSDTurnOnSpotLeft45 = 256,
    kLSDTurnOnSpotRight45 = 512,
    kLSDTurnOnSpotLeft135 = 1024,
    kLSDTurnOnSpotRight135 = 2048,
    kLSDAny = 4096,
};

// Which of the creature's seven speed-limit slots movement code owns. The first slot that is not
// −1 caps, so the order decides: other engine code's slots (0-2) win over movement's own, a
// scripted forced move beats yielding, yielding beats the traversal approach, and the script's
// cap (the last slot) yields to every one of them.
constexpr int32_t kSpeedLimitSlots = 7;
constexpr int32_t kSpeedLimitForcedTarget = 3;
constexpr int32_t kSpeedLimitYieldToPlayer = 4;
constexpr int32_t kSpeedLimitTraversalApproach = 5;
constexpr int32_t kSpeedLimitScript = 6;

/// What the controller reads of its creature once per step (the app's sampler fills it).
struct LocomotionCreatureSample {
    Vec4 position = Vec4_Set(0, 0, 0, 1);
    Vec4 zAxis = Vec4_UnitZ(); // the world matrix's Z axis (forward is −Z)
    Vec4 sideAxis = Vec4_UnitX();
    Vec4 velocity = Vec4_Zero();
    Vec4 angularVelocity = Vec4_Zero();
    float creatureMaxSpeed = 10.0f;
    float frameTime = 0.0f;
    bool playerController = false;
    bool aiController = false;
    bool uiCreature = false; // controller kind 4: skipped
    bool motionRecord = false;
    bool motionRecordActive = false;
    bool moveSystemFrozen = false;
    bool moveSystemResetPath = false; // the move system's flag 0x8000
    bool scripted = false;
    bool attachedOrSynced = false;
    bool narrativeCarry = false;
    bool companion = false;
    bool runMove = false; // the primary move is "MOV_Run"
    bool animTranslation = true;
    bool animRotation = true;
    bool speedNotFromCode = true;
    bool defaultAccel = true;
    bool traversalApproach = false; // the player controller's approach flag
    bool turnBlendRequest = false;  // a held point of interest asks for the turn blend
    bool strafePrototype = false;
    bool strafeTurnOnSpot = false;
    float strafeLeftForward = 45.0f;
    float strafeLeftBackward = 135.0f;
    float strafeRightForward = -45.0f;
    float strafeRightBackward = -135.0f;
    float transitionWeight = 1.0f; // the current animation transition (1 without one)
    float leftFootPhase = 0.0f;
    float rightFootPhase = 0.0f;
    bool hasPlayer = false;
    Vec4 playerPosition = Vec4_Zero();
    bool outranksPlayer = false;
    bool combat = false;
    float offMeshDistance = 0.0f;    // AI: horizontal distance to the nearest mesh point
    Vec4 inputHeading = Vec4_Zero(); // the player's desired move vector (its locomotion record)
};

struct LocomotionCreatureHooks {
    /// False when the creature cannot be sampled (the step is skipped).
    bool (*sample)(goSoldier* owner, LocomotionCreatureSample* out);
    goMoveInput* (*moveInput)(goSoldier* owner);
    /// The seven speed-limit slots, or null.
    float* (*speedLimits)(goSoldier* owner);
    /// The creature's motion parameter block its locomotion refills each frame, or null.
    dc::tMotionParams* (*motionSource)(goSoldier* owner);
    /// The creature's pathing control bit (goSoldier::controlFlags 0x4000) set or cleared.
    void (*setPathingControl)(goSoldier* owner, bool on);
    /// The creature's per-frame facing value back to -1 (once an early update).
    void (*resetFrameFacing)(goSoldier* owner);
    /// The companion's creature; null without one.
    goSoldier* (*companion)();
    /// The move request with kEForceToTargetPositionFinished, executed at once.
    void (*forcedTargetFinished)(goSoldier* owner);
    /// A focus object's world translation and velocity; false when it does not resolve (has a
    /// creature: *isCreature).
    bool (*focusObject)(uint64_t handle, Vec4* position, Vec4* velocity, bool* isCreature);
    /// An AI creature's horizontal distance to the nearest navigation-mesh point (once a frame).
    float (*offMeshDistance)(goSoldier* owner, Vec4 position);
    /// A player's navigation curve with the pad's stick and the camera's frame; false without
    /// any of them (the curve is not followed).
    bool (*navCurve)(goSoldier* owner, uint64_t curve, struct LocomotionNavCurveInputs* out);
};

/// What following a navigation curve reads: the curve (its parameter is arc length), the stick
/// (x, y) and its magnitude, the camera's x axis and horizontal forward direction.
struct LocomotionNavCurveInputs {
    const CubicCurve* curve = nullptr;
    float stickX = 0.0f, stickY = 0.0f, stickMagnitude = 0.0f;
    Vec4 cameraX = Vec4_UnitX();
    Vec4 cameraZ = Vec4_UnitZ();
    Vec4 cameraForward = Vec4_Set(0, 0, -1, 0);
};
void LocomotionCreature_Install(const LocomotionCreatureHooks* hooks);
namespace detail {
extern LocomotionCreatureHooks g_locomotionHooks;
}
inline const LocomotionCreatureHooks& LocomotionCreature_Installed() {
    return detail::g_locomotionHooks;
}

/// Parameter override: {sequence, record}.
struct LocomotionOverrideEntry {
    uint64_t sequence = 0;
    const dc::tLocomotionParams* record = nullptr;
};
constexpr int32_t kLocomotionMaxOverrides = 7;
constexpr int32_t kLocomotionMaxDestinations = 10;

// Controller flags.
constexpr uint8_t kLocoInitialised = 0x1;
constexpr uint8_t kLocoPathing = 0x2;
constexpr uint8_t kLocoResetRequested = 0x4;
constexpr uint8_t kLocoSteeringSuspended = 0x8;
constexpr uint8_t kLocoMoveStarted = 0x10;
constexpr uint8_t kLocoNarrativeCarry = 0x20;
constexpr uint8_t kLocoTurnBlendHeld = 0x40;

/// A scripted speed profile: speeds and their positions along the way (fractions).
struct ForcedMoveProfile {
    const float* speeds = nullptr;
    int32_t speedCount = 0;
    const float* positions = nullptr;
    int32_t positionCount = 0;
};
float ProfileSegmentTime(float distance, int32_t i, int32_t j, const float* speeds, const float* positions);
float ProfileSegmentSlope(float distance, int32_t i, int32_t j, const float* speeds, const float* positions);
float ProfileTotalTime(float distance, const float* speeds, const float* positions, int32_t n);
float ProfileSpeedAt(float t, float distance, const float* speeds, const float* positions, int32_t n);

/// Turned about the vertical axis by the angle (positive toward +Z from +X), length kept.
Vec4 RotateDirectionXZ(Vec4 direction, float angle);
/// From turned toward target by the signed yaw between them clamped to ±maxAngle.
Vec4 RotateTowardClamped(Vec4 target, Vec4 from, float maxAngle);
/// From turned toward `to` by at most rate × scale, never past it.
Vec4 RotateTowardRate(Vec4 from, Vec4 to, float rate, float scale);
bool IsInPlace(Vec4 position, Vec4 facing, Vec4 target, Vec4 direction);

/// The locomotion branches' measures of the creature (its controller's published information,
/// angles in degrees); false, `out` untouched, without a controller.
bool LocomotionController_BranchMeasures(goSoldier* creature, LocomotionMeasures* out);

/// Strafe families.
Vec4 LocalDirection(int32_t kind);
Vec4 RotateForKind(Vec4 direction, int32_t kind);
bool SameFamily(int32_t kind, int32_t other);
int32_t StartVariantOf(int32_t kind);

class LocomotionController {
public:
    explicit LocomotionController(goSoldier* creature);

    static LocomotionController* Create(goSoldier* creature);
    static void Destroy(goSoldier* creature);
    static LocomotionController* Find(const goSoldier* creature);
    static LocomotionController* First();
    static void ResetAll();
    static void UpdateEarlyAll();
    static void UpdateLateAll();
    /// Controllers alive (the pool's count).
    static int32_t Count();

    void Reset();
    void ClearDestinations();
    void SetPathing(bool on);
    void ResetSteering();
    /// Up to ten points (more are dropped, NaN points skipped, one log line).
    void SetDestinations(const Vec4* points, int32_t count, float stopOverride, float closeRange,
                         bool allowCloseRange, bool raw);
    void SetForcedPath(const Vec4* points, int32_t count, float stopOverride, float closeRange,
                       int32_t loopMode, float speed);
    void ClearForcedPath();
    void PauseForcedPath(bool paused);
    /// The curve handle and its five angles/lengths; a NaN value falls back to its default.
    void SetNavCurve(uint64_t curve, float radius, float maxTranslationAngle, float maxRotationAngle,
                     float maxPadAngle, float taperDistance);
    void SetAccelerationOverride(float value);
    void SetDecelerationOverride(float value);
    void SetSlowDownBehavior(float speed, float farSpeed, float value, float bandLow, float bandHigh);
    void ClearSlowDownBehavior();
    /// The sequence given, or 0 (no sequence) when seven entries are held.
    uint64_t PushParamsOverride(const dc::tLocomotionParams* record);
    void RemoveParamsOverride(const dc::tLocomotionParams* record);
    void SetHeadingOverride(Vec4 direction);
    void ClearHeadingOverride();
    void WriteHeading() const;
    /// The creature's own parameter record, below the overrides. Writes go through EditBaseParams
    /// (before the next frame), which has that frame convert the record again.
    const dc::tLocomotionParams& BaseParams() const { return baseParams_; }
    dc::tLocomotionParams& EditBaseParams() {
        baseConverted_ = false;
        return baseParams_;
    }
    void SetState(int32_t value) { state = value; }
    void EnableSteering() { flags &= uint8_t(~kLocoSteeringSuspended); }
    void MarkMoveStarted() { flags |= kLocoMoveStarted; }
    void SetFocus(const LocomotionFocus& value) { focus = value; }
    void ResetPathAndDestinations();

    float GetSpeedRatio() const {
        if (maxSpeed <= 0.01f) return 0.0f;
        const float r = currentSpeed / maxSpeed;
        return r < 0.0f ? 0.0f : (r > 1.0f ? 1.0f : r);
    }
    /// The speed it is heading for, and the length of the creature's sampled velocity.
    float GetDesiredSpeed() const { return targetSpeed; }
    float GetSpeed() const;
    Vec4 PackMoveDir(Vec4 direction) const {
        return Vec4_Set(Vec4_GetX(direction), 0.0f, Vec4_GetZ(direction), GetSpeedRatio());
    }
    float GetStopDistance() const {
        return stopDistanceOverride != -1.0f ? stopDistanceOverride : params.StopDistance;
    }
    Vec4 GetDesiredDirection() const {
        if (!sample.playerController || Pathing()) return path.GetSteerDirection(position, facing);
        return loco::UnitXZ(inputHeading, facing);
    }
    /// Without a focus, the facing (what a zero focus vector falls back to).
    Vec4 GetFocusDirection() const { return focus.kind == kFocusNone ? facing : FocusDirectionOf(); }
    Vec4 GetFocusDirectionPredicted() const;
    bool IsStopped() const {
        if (HasPlayerNavCurve() && params.TargetSpeed == 0.0f) return true;
        return Pathing() && (state == 0 || state == 3);
    }
    bool HasNavCurve() const { return navCurve != 0 && navCurveLength > 0.0f; }
    bool HasPlayerNavCurve() const { return sample.playerController && HasNavCurve(); }
    Vec4 GetPathDestination() const { return path.destination; }
    bool IsNearPlayer() const;
    void ResetStuckTimer();
    void ClearStuckValue();
    bool HasStuckValue() const;

    // The frame steps.
    void UpdateEarly();
    void UpdateLate();
    /// False when the creature cannot be sampled (the frame's steps are skipped).
    bool SampleCreature();
    void BlendTurnRates();
    void UpdatePath();
    void UpdateStartStop();
    void UpdateSpeed();
    void UpdateMoveDirection();
    void UpdateFacing();
    void Publish() const;
    void PublishInfo();
    void UpdateYield();
    /// The player inside its navigation curve's tube; true when it drove the creature.
    bool FollowNavCurve();

    // Strafe direction.
    bool PreviousIsFamilyOf(int32_t kind) const;
    bool IsTurnForward(int32_t kind) const;
    int32_t ChooseQuadrant(Vec4 direction) const;
    float UpdateTurnSign(Vec4 reference);
    void ChooseStrafeDirection(Vec4* reference, Vec4* out);

    // Forced move to a target point.
    void SetForcedTarget(Vec4 point);
    void BeginForcedTarget(const ForcedMoveProfile& profile);
    void UpdateForcedTarget(const ForcedMoveProfile& profile);
    void StopForcedTarget();

    LocomotionController* next = nullptr;
    LocomotionController* prev = nullptr;
    goSoldier* owner = nullptr;
    LocomotionPath path;
    uint8_t closeRangeApproach = 0;
    LocomotionRuntimeParams params;
    LocomotionFocus focus;
    LocomotionInfo info;
    LocomotionOverrideEntry overrides[kLocomotionMaxOverrides];
    int32_t topOverride = -1;
    // The destinations and the forced path are written only by the controller's own setters: each
    // write counts in pointsVersion_, so that the frame hands the path changed points only.
    Vec4 destinations[kLocomotionMaxDestinations + 1];
    int32_t destinationCount = 0;
    uint64_t navCurve = 0;
    float navCurveLength = 0.0f; // the resolved curve's length; 0 counts as no curve
    float navCurveParams[5] = {0, 0, 0, 3.14159265f, 0};
    Vec4 forcedPath[kLocomotionMaxDestinations];
    int32_t forcedPathCount = 0;
    int32_t forcedLoopMode = 0;
    float forcedPathSpeed = 4.0f;
    uint8_t forcedPathPaused = 0;
    float stopDistanceOverride = -1.0f;
    uint8_t allowCloseRangePathfind = 1;
    float closeRangeValue = -1.0f;
    float accelerationOverride = -1.0f;
    float decelerationOverride = -1.0f;
    uint8_t slowDownEnabled = 0;
    float slowDownSpeed = 0, slowDownFarSpeed = 0, slowDownValue = 0, slowDownBandLow = 0,
          slowDownBandHigh = 0;
    int32_t strafeDir = 0;
    int32_t prevStrafeDir = 0;
    uint8_t strafeSticky = 0;
    float strafeTurnSign = 0.0f;
    Vec4 strafeReference = Vec4_Zero();
    Vec4 position = Vec4_Set(0, 0, 0, 1);
    Vec4 facing = Vec4_Set(0, 0, -1, 0);
    Vec4 velocity = Vec4_Zero();
    Vec4 angularVelocity = Vec4_Zero();
    float maxSpeed = 0.0f;
    float frameTime = 0.0f;
    uint8_t animTranslation = 0, animRotation = 0, speedNotFromCode = 0;
    uint8_t rawDestinations = 0;
    Vec4 savedMoveDir = Vec4_Zero();
    Vec4 savedFacing = Vec4_Set(0, 0, -1, 0);
    Vec4 moveDir = Vec4_Zero();
    Vec4 outFacing = Vec4_Set(0, 0, -1, 0);
    Vec4 inputHeading = Vec4_Zero();
    Vec4 headingOverride = Vec4_Zero();
    uint8_t headingOverrideOn = 0;
    int32_t state = 0;
    float targetSpeed = 0.0f;
    float lookAhead = 5.0f;
    float moveTurnRate = 0.0f, facingTurnRate = 0.0f;
    float turnBlend = 0.0f;
    uint8_t turnBlendOn = 0, turnBlendWasOn = 0;
    float speedOverride = -1.0f;
    uint8_t leftFootDown = 0, rightFootDown = 0, prevLeftFootDown = 0, prevRightFootDown = 0;
    float currentSpeed = 0.0f;
    Vec4 desiredDir = Vec4_Set(0, 0, -1, 0);
    Vec4 focusDir = Vec4_Set(0, 0, -1, 0);
    Vec4 smoothedPosition = Vec4_Set(0, 0, 0, 1);
    float stuckTime = 0.0f;
    int32_t accelMode = -1;
    uint8_t defaultAccel = 1;
    uint8_t flags = 0;
    Vec4 forceTarget = Vec4_Zero();
    uint8_t forceStarted = 0;
    Vec4 forceStart = Vec4_Zero();
    float forceTotalTime = 0.0f, forceRemaining = 0.0f, forceElapsed = 0.0f, forceSpeed = 0.0f;

    /// The frame's sample of the creature.
    LocomotionCreatureSample sample;
    /// The path's remaining length, refreshed by sampling and by UpdatePath.
    float remaining = 0.0f;

private:
    bool Pathing() const { return (flags & kLocoPathing) != 0; }
    /// GetDesiredDirection, computed once per early update once the path has advanced.
    Vec4 FrameDesired() const;
    Vec4 FocusDirectionOf() const;
    void PublishTo(goMoveInput* input) const;
    /// The early update's steps once the creature is sampled.
    void Step();
    bool inFrame_ = false;
    mutable bool desiredValid_ = false;
    mutable Vec4 desiredCached_ = Vec4_Zero();
    // The distance to the path's point measured by this frame's UpdatePath (StraightLength's).
    bool pathMeasured_ = false;
    float pathToPoint_ = 0.0f;
    float smoothingStep_ = -1.0f; // the frame time the smoothing factor was made for
    float smoothingFactor_ = 0.0f;
    void SetSpeedLimit(int32_t slot, float value) const {
        const LocomotionCreatureHooks& hooks = LocomotionCreature_Installed();
        if (float* slots = hooks.speedLimits != nullptr ? hooks.speedLimits(owner) : nullptr)
            slots[slot] = value;
    }
    float SpeedLimit(int32_t slot) const {
        const LocomotionCreatureHooks& hooks = LocomotionCreature_Installed();
        const float* slots = hooks.speedLimits != nullptr ? hooks.speedLimits(owner) : nullptr;
        return slots != nullptr ? slots[slot] : -1.0f;
    }
    void MergeParams();
    /// path.SetPoints (raw) or SetPointsPathed, skipped for the same points handed again with
    /// nothing changed since.
    void HandPoints(const Vec4* source, int32_t count, bool restart, bool raw);
    uint32_t pointsVersion_ = 0;
    uint32_t handedVersion_ = ~0u, handedPathChanges_ = ~0u;
    const Vec4* handedSource_ = nullptr;
    int32_t handedCount_ = -1;
    dc::tLocomotionParams baseParams_;
    bool baseConverted_ = false; // convertedParams_ is baseParams_ converted
    LocomotionRuntimeParams convertedParams_;
};

} // namespace ms
