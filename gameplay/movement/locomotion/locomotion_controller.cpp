// The controller's data, registry, requests, overrides and queries.
#include "gameplay/movement/locomotion/locomotion_controller.h"

#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameplay/movement/branches/branch_records.h"
#include "gameplay/movement/locomotion/locomotion_math.h"
#include "gameplay/movement/motion_params.h"

#include <cmath>
#include <cstring>
#include <new>

namespace ms {
using namespace loco;

namespace {

// Keeps one controller per slot of a fixed pool, links them in a list and carries out the resets,
// movement requests, parameter overrides and queries made on them. A request mostly just stores
// values in the controller's fields, and a change to the stored points also raises pointsVersion_,
// which tells the frame steps that there are new points to hand to the path. Reset runs through
// ClearDestinations, which in turn runs ClearForcedPath, so a field cleared low in that chain is
// cleared by the callers above it too. The creature is reached through the installed hook table,
// whose entries may be null and are tested before a call.
constexpr float kDegToRad = 0.017453292f;

// The controllers live in a fixed block pool (no engine heap at start-up or exit); the list
// keeps creation order.
constexpr int32_t kPoolSize = 160;
// Raw bytes, so no controller is constructed until Create places one here. A type's size is a
// multiple of its alignment, so aligning the array aligns each slot as well.
alignas(LocomotionController) unsigned char g_storage[kPoolSize][sizeof(LocomotionController)];
constinit bool g_used[kPoolSize] = {};
constinit int32_t g_count = 0;
constinit LocomotionController* g_head = nullptr;
constinit LocomotionController* g_tail = nullptr;
// Starts at 1 because PushParamsOverride returns 0 for a refusal. The counter is shared by all
// controllers.
constinit uint64_t g_sequence = 1;

// W is left untested because CopyPoints overwrites it with 1.
bool Finite(Vec4 v) {
    return std::isfinite(X(v)) && std::isfinite(Y(v)) && std::isfinite(Z(v));
}

// Copies at most ten finite points; logs once per call that dropped any.
int32_t CopyPoints(Vec4* out, const Vec4* points, int32_t count, const char* what) {
    int32_t n = 0;
    // Twelve finite points keep ten and log. A null pointer with a count of 3 copies nothing and
    // logs nothing, since only the count and the skipped points set this.
    bool dropped = count > kLocomotionMaxDestinations;
    const int32_t given = points != nullptr && count > 0 ? count : 0;
    for (int32_t i = 0; i < given && n < kLocomotionMaxDestinations; ++i) {
        // A skipped point leaves no gap and uses up no place: eleven points with one NaN among the
        // first ten still give ten.
        if (!Finite(points[i])) {
            dropped = true;
            continue;
        }
        out[n++] = Vec4_WithW(points[i], 1.0f);
    }
    if (dropped)
        tb::DebugPrintf("locomotion: %s given %d points, kept %d (at most %d, no NaN)\n", what, count, n,
                        kLocomotionMaxDestinations);
    return n;
}

} // namespace

namespace detail {
constinit LocomotionCreatureHooks g_locomotionHooks{};
} // namespace detail

namespace {
// A reference to the global table, so a later install, which assigns into that table, is seen here
// without rebinding.
constinit LocomotionCreatureHooks& g_hooks = detail::g_locomotionHooks;
} // namespace

// The table is copied, so the caller's struct may go away afterwards. Null installs a table of
// null hooks, which the callers here treat as nothing to call.
void LocomotionCreature_Install(const LocomotionCreatureHooks* hooks) {
    detail::g_locomotionHooks = hooks != nullptr ? *hooks : LocomotionCreatureHooks{};
}

// Turns the record's degrees into radians, so a RotationSpeed of 180 becomes about 3.1416, and
// folds each nullable number into one float where -1 means unset.
LocomotionRuntimeParams LocomotionParams::ToRuntime(const dc::tLocomotionParams& r) {
    LocomotionRuntimeParams p;
    p.TargetSpeed = r.TargetSpeed;
    p.RotationSpeed = r.RotationSpeed * kDegToRad;
    p.FacingRotationSpeed = r.FacingRotationSpeed * kDegToRad;
    p.StopDistance = r.StopDistance;
    p.StartDistance = r.StartDistance;
    p.Acceleration = r.Acceleration_IsNull != 0 ? -1.0f : r.Acceleration;
    p.Deceleration = r.Deceleration_IsNull != 0 ? -1.0f : r.Deceleration;
    p.FloatHeight = r.FloatHeight;
    p.StraightPathAngle = r.StraightPathAngle * kDegToRad;
    p.StrafeRotationSpeedOverride =
        r.StrafeRotationSpeedOverride_IsNull != 0 ? -1.0f : r.StrafeRotationSpeedOverride * kDegToRad;
    p.Strafe = r.Strafe != 0;
    p.StrafeProto = r.StrafeProto != 0;
    p.StrafeStart = r.StrafeStart != 0;
    p.StrafeIdle = r.StrafeIdle != 0;
    p.Stop = r.Stop != 0;
    // A null flag counts as false, whatever its value field holds.
    p.DisableMoveDirInterpolation =
        r.DisableMoveDirInterpolation_IsNull == 0 && r.DisableMoveDirInterpolation != 0;
    return p;
}

LocomotionRuntimeParams LocomotionParams::Defaults() {
    return ToRuntime(kLocomotionParamsDefaults);
}

LocomotionFocus LocomotionFocus::None() {
    return LocomotionFocus{};
}
LocomotionFocus LocomotionFocus::Object(uint64_t handle) {
    LocomotionFocus f;
    f.kind = kFocusObject;
    f.object = handle;
    return f;
}
LocomotionFocus LocomotionFocus::Point(Vec4 point) {
    LocomotionFocus f;
    f.kind = kFocusPoint;
    f.value = Vec4_WithW(point, 1.0f);
    return f;
}
LocomotionFocus LocomotionFocus::Direction(Vec4 direction) {
    LocomotionFocus f;
    f.kind = kFocusDirection;
    f.value = Unit3(direction, Vec4_UnitZ());
    return f;
}

// Y and W pass through unchanged. With an angle of 90 degrees, (1, y, 0) becomes (0, y, 1).
Vec4 RotateDirectionXZ(Vec4 d, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return Vec4_Set(X(d) * c - Z(d) * s, Y(d), X(d) * s + Z(d) * c, W(d));
}

// The result keeps the length and height of from; target supplies only the angle. maxAngle must
// not be negative. A yaw of 1.0 with a maxAngle of 0.5 turns by 0.5.
Vec4 RotateTowardClamped(Vec4 target, Vec4 from, float maxAngle) {
    float yaw = Vec_YawBetween(from, target);
    yaw = yaw < -maxAngle ? -maxAngle : (yaw > maxAngle ? maxAngle : yaw);
    return RotateDirectionXZ(from, yaw);
}

Vec4 RotateTowardRate(Vec4 from, Vec4 to, float rate, float scale) {
    const float yaw = YawXZ(from, to);
    if (yaw == 0.0f) return from;
    // The absolute value makes the sign of rate irrelevant; the yaw alone picks the side. Rate 2
    // and scale 0.1 allow 0.2 rad: a yaw of -0.5 turns by -0.2, while a yaw of 0.15 is turned in
    // full.
    const float step = std::fabs(rate * scale);
    const float turn = std::fabs(yaw) <= step ? yaw : (yaw < 0.0f ? -step : step);
    return RotateDirectionXZ(from, turn);
}

bool IsInPlace(Vec4 position, Vec4 facing, Vec4 target, Vec4 direction) {
    const Vec4 d = Vec4_Sub(target, position);
    // Squared comparisons keep exactly 0.3 m and exactly 30° inside.
    const float distanceSq = Dot3(d, d);
    // 0.8660254 is the cosine of 30 degrees, so facing and direction must be unit vectors for the
    // test to mean an angle. Height counts in the distance.
    return distanceSq <= 0.3f * 0.3f * 1.000001f && Dot3(facing, direction) >= 0.8660254f - 1e-7f;
}

LocomotionController::LocomotionController(goSoldier* creature) : owner(creature) {
    // baseParams_ has no initialiser of its own, so it is filled here before anything can convert
    // it.
    std::memcpy(&baseParams_, &kLocomotionParamsDefaults, sizeof baseParams_);
    for (Vec4& d : destinations) d = Vec4_Set(0, 0, 0, 1);
    for (Vec4& p : forcedPath) p = Vec4_Set(0, 0, 0, 1);
    ++pointsVersion_;
    // This already calls the sample and pathing hooks, at a time when Create has not yet linked
    // the controller, so a Find from inside a hook does not reach it.
    Reset();
}

LocomotionController* LocomotionController::Create(goSoldier* creature) {
    for (int32_t i = 0; i < kPoolSize; ++i) {
        // The lowest free slot is taken, which may be one that Destroy gave back, so slot order
        // and list order can differ.
        if (g_used[i]) continue;
        g_used[i] = true;
        ++g_count;
        auto* c = new (g_storage[i]) LocomotionController(creature);
        c->prev = g_tail;
        if (g_tail != nullptr)
            g_tail->next = c;
        else
            g_head = c;
        g_tail = c;
        return c;
    }
    tb::DebugPrintf("locomotion: all %d controllers in use; creature %p moves without one\n", kPoolSize,
                    static_cast<void*>(creature));
    // Callers must cope with null; the creature then has no controller and Find returns null for
    // it.
    return nullptr;
}

void LocomotionController::Destroy(goSoldier* creature) {
    LocomotionController* c = Find(creature);
    if (c == nullptr) return;
    // The neighbours are joined before the destructor runs, because the links live inside the
    // object. A missing neighbour means that this was the head or the tail.
    if (c->prev != nullptr)
        c->prev->next = c->next;
    else
        g_head = c->next;
    if (c->next != nullptr)
        c->next->prev = c->prev;
    else
        g_tail = c->prev;
    // A controller does not store its slot number, so the slot is found by comparing addresses.
    for (int32_t i = 0; i < kPoolSize; ++i) {
        if (reinterpret_cast<LocomotionController*>(g_storage[i]) != c) continue;
        c->~LocomotionController();
        g_used[i] = false;
        --g_count;
        return;
    }
}

// A linear walk in creation order. Null is refused up front so that it can't match a controller
// whose owner is null.
LocomotionController* LocomotionController::Find(const goSoldier* creature) {
    if (creature == nullptr) return nullptr;
    for (LocomotionController* c = g_head; c != nullptr; c = c->next)
        if (c->owner == creature) return c;
    return nullptr;
}

LocomotionController* LocomotionController::First() {
    return g_head;
}

int32_t LocomotionController::Count() {
    return g_count;
}

void LocomotionController::ResetAll() {
    for (LocomotionController* c = g_head; c != nullptr; c = c->next) c->Reset();
}

// The next link is read after the call, so an update must not destroy the controller being
// visited. One created meanwhile joins the tail and is still reached in this pass.
void LocomotionController::UpdateEarlyAll() {
    for (LocomotionController* c = g_head; c != nullptr; c = c->next) c->UpdateEarly();
}

void LocomotionController::UpdateLateAll() {
    for (LocomotionController* c = g_head; c != nullptr; c = c->next) c->UpdateLate();
}

// Parameter overrides and the base record survive a reset; only the working params return to
// defaults. The sample's result is ignored: without a hook the sample stays as it was, which for a
// new controller is its default values.
void LocomotionController::Reset() {
    if (g_hooks.sample != nullptr) (void)g_hooks.sample(owner, &sample);
    flags &= uint8_t(~kLocoInitialised);
    path.Reset();
    params = LocomotionParams::Defaults();
    focus = LocomotionFocus::None();
    info = LocomotionInfo{};
    ClearDestinations();
    // AI creatures path by default; the player steers by its stick.
    if (sample.playerController)
        flags &= uint8_t(~kLocoPathing);
    else
        flags |= kLocoPathing;
    accelMode = -1;
    defaultAccel = sample.defaultAccel ? 1 : 0;
    // -1 stands for no override in all three.
    accelerationOverride = decelerationOverride = speedOverride = -1.0f;
    slowDownEnabled = 0;
    flags &= uint8_t(~(kLocoSteeringSuspended | kLocoMoveStarted | kLocoNarrativeCarry | kLocoTurnBlendHeld));
    strafeDir = prevStrafeDir = 0;
    inputHeading = headingOverride = Vec4_Zero();
    headingOverrideOn = 0;
    // Comes after the clearing so that what is published is the cleared state and not the old
    // movement.
    Publish();
    // Taken from the sample because this method does not refresh the position member.
    smoothedPosition = sample.position;
    stuckTime = 0.0f;
}

// Clears far more than the destinations: the forced path, the navigation curve, the steering
// output, the speeds and the pathing control bit. The path object is left alone, so callers that
// want it empty reset it themselves.
void LocomotionController::ClearDestinations() {
    for (Vec4& d : destinations) d = Vec4_Set(0, 0, 0, 1);
    destinationCount = 0;
    ++pointsVersion_;
    ClearForcedPath();
    navCurve = 0;
    navCurveLength = 0.0f;
    savedMoveDir = Vec4_Zero();
    savedFacing = Vec4_Set(0, 0, -1, 0);
    moveDir = Vec4_Zero();
    outFacing = Vec4_Set(0, 0, -1, 0);
    state = 0;
    targetSpeed = 0.0f;
    moveTurnRate = facingTurnRate = turnBlend = 0.0f;
    animTranslation = animRotation = speedNotFromCode = rawDestinations = 0;
    turnBlendOn = turnBlendWasOn = 0;
    lookAhead = 5.0f;
    leftFootDown = rightFootDown = prevLeftFootDown = prevRightFootDown = 0;
    currentSpeed = 0.0f;
    desiredDir = Vec4_Set(0, 0, -1, 0);
    flags &= uint8_t(~kLocoResetRequested);
    // GetStopDistance compares with exactly -1 and then uses the parameter's stop distance.
    stopDistanceOverride = -1.0f;
    closeRangeValue = -1.0f;
    allowCloseRangePathfind = 1;
    if (g_hooks.setPathingControl != nullptr) g_hooks.setPathingControl(owner, false);
}

void LocomotionController::ResetSteering() {
    // Must come first: it switches the pathing control off and sets the speed to zero and the
    // facings to -Z, all of which the following lines set again. Without them a moving creature
    // would steer on from a standstill; a velocity of (3, 0, 4) restores a speed of 5.
    ClearDestinations();
    if (g_hooks.setPathingControl != nullptr) g_hooks.setPathingControl(owner, true);
    currentSpeed = Length3(velocity);
    savedFacing = outFacing = facing;
}

void LocomotionController::SetPathing(bool on) {
    const bool was = Pathing();
    // Work is done only on a change, so switching on twice keeps the destinations. Switching on
    // from off clears them, so set destinations after this call.
    if (on && !was) {
        ResetSteering();
    } else if (!on && was) {
        path.Reset();
        ClearDestinations();
    }
    if (on)
        flags |= kLocoPathing;
    else
        flags &= uint8_t(~kLocoPathing);
}

void LocomotionController::SetDestinations(const Vec4* points, int32_t count, float stopOverride,
                                           float closeRange, bool allowCloseRange, bool raw) {
    // Points go to indices 1 to 10, which is why the array has eleven entries; index 0 is not
    // written here. Entries beyond the count keep older points, so readers must stop at
    // destinationCount.
    destinationCount = CopyPoints(&destinations[1], points, count, "SetDestinations");
    ++pointsVersion_;
    stopDistanceOverride = stopOverride;
    closeRangeValue = closeRange;
    allowCloseRangePathfind = allowCloseRange ? 1 : 0;
    rawDestinations = raw ? 1 : 0;
}

void LocomotionController::SetForcedPath(const Vec4* points, int32_t count, float stopOverride,
                                         float closeRange, int32_t loopMode, float speed) {
    // Unlike the destinations, these points start at index 0.
    forcedPathCount = CopyPoints(forcedPath, points, count, "SetForcedPath");
    ++pointsVersion_;
    stopDistanceOverride = stopOverride;
    closeRangeValue = closeRange;
    // A mode outside 0 to 2 becomes 0, and below it a speed that is not finite becomes 4.
    forcedLoopMode = loopMode >= 0 && loopMode <= 2 ? loopMode : 0;
    forcedPathSpeed = std::isfinite(speed) ? speed : 4.0f;
    rawDestinations = 0;
    forcedPathPaused = 0;
    // Derived from closeRange here rather than passed in: -1 turns close-range pathfinding off, 0
    // or more turns it on.
    allowCloseRangePathfind = closeRange >= 0.0f ? 1 : 0;
}

void LocomotionController::ClearForcedPath() {
    for (Vec4& p : forcedPath) p = Vec4_Set(0, 0, 0, 1);
    forcedPathCount = 0;
    ++pointsVersion_;
    forcedLoopMode = 0;
    forcedPathPaused = 0;
    forcedPathSpeed = 4.0f;
}

void LocomotionController::PauseForcedPath(bool paused) {
    // Without a forced path the call is ignored, so a pause can't be requested ahead of time;
    // SetForcedPath starts unpaused.
    if (forcedPathCount > 0) forcedPathPaused = paused ? 1 : 0;
}

void LocomotionController::SetNavCurve(uint64_t curve, float radius, float maxTranslationAngle,
                                       float maxRotationAngle, float maxPadAngle, float taperDistance) {
    const float given[5] = {radius, maxTranslationAngle, maxRotationAngle, maxPadAngle, taperDistance};
    const float defaults[5] = {0, 0, 0, 3.14159265f, 0};
    navCurve = curve;
    // Paired by index, so both arrays must keep the parameter order. The pad angle is the one
    // whose fallback is not zero. HasNavCurve also needs navCurveLength above zero, which this
    // method does not set.
    for (int32_t i = 0; i < 5; ++i) navCurveParams[i] = std::isfinite(given[i]) ? given[i] : defaults[i];
}

void LocomotionController::SetAccelerationOverride(float value) {
    // A value that is not finite clears the override, just as passing -1 does.
    accelerationOverride = std::isfinite(value) ? value : -1.0f;
}
void LocomotionController::SetDecelerationOverride(float value) {
    decelerationOverride = std::isfinite(value) ? value : -1.0f;
}

void LocomotionController::SetSlowDownBehavior(float speed, float farSpeed, float value, float bandLow,
                                               float bandHigh) {
    const float v[5] = {speed, farSpeed, value, bandLow, bandHigh};
    // All five are checked before any is stored, so a refused call leaves the earlier behaviour
    // whole.
    for (float f : v)
        if (!std::isfinite(f)) {
            tb::DebugPrintf("locomotion: slow-down behaviour with a value that is not a number; not set\n");
            return;
        }
    slowDownSpeed = speed;
    slowDownFarSpeed = farSpeed;
    slowDownValue = value;
    slowDownBandLow = bandLow;
    slowDownBandHigh = bandHigh;
    slowDownEnabled = 1;
}

void LocomotionController::ClearSlowDownBehavior() {
    slowDownEnabled = 0;
}

uint64_t LocomotionController::PushParamsOverride(const dc::tLocomotionParams* record) {
    // topOverride is the index of the last entry, -1 when empty. At 6 all seven entries are taken
    // and the push is refused without using up a sequence number.
    if (topOverride + 1 >= kLocomotionMaxOverrides) {
        tb::DebugPrintf("locomotion: creature %p already holds %d parameter overrides; %p refused\n",
                        static_cast<void*>(owner), kLocomotionMaxOverrides, static_cast<const void*>(record));
        return 0;
    }
    const uint64_t sequence = g_sequence++;
    // Only the pointer is kept, so the record must outlive its entry.
    overrides[++topOverride] = {sequence, record};
    return sequence;
}

void LocomotionController::RemoveParamsOverride(const dc::tLocomotionParams* record) {
    int32_t kept = 0;
    // Drops every entry holding this record and closes the gaps in order: A, B, A without A leaves
    // B at index 0 and topOverride 0. Copying in place works because kept never passes i.
    for (int32_t i = 0; i <= topOverride; ++i)
        if (overrides[i].record != record) overrides[kept++] = overrides[i];
    for (int32_t i = kept; i < kLocomotionMaxOverrides; ++i) overrides[i] = {};
    topOverride = kept - 1;
}

void LocomotionController::SetHeadingOverride(Vec4 direction) {
    // Stored as given, without normalising. The separate flag lets a zero vector count as an
    // override, one that holds the heading at zero.
    headingOverride = direction;
    headingOverrideOn = 1;
}

void LocomotionController::ClearHeadingOverride() {
    headingOverride = Vec4_Zero();
    headingOverrideOn = 0;
}

void LocomotionController::WriteHeading() const {
    goMoveInput* input = g_hooks.moveInput != nullptr ? g_hooks.moveInput(owner) : nullptr;
    if (input != nullptr) input->direction = headingOverrideOn != 0 ? headingOverride : inputHeading;
}

// Narrower than ClearDestinations: the forced path, curve, speeds and stop distance stay as they
// are.
void LocomotionController::ResetPathAndDestinations() {
    path.Reset();
    for (Vec4& d : destinations) d = Vec4_Set(0, 0, 0, 1);
    destinationCount = 0;
    ++pointsVersion_;
}

float LocomotionController::GetSpeed() const {
    return Length3(velocity);
}

Vec4 LocomotionController::FocusDirectionOf() const {
    Vec4 d = Vec4_Zero();
    switch (focus.kind) {
    case kFocusObject: {
        Vec4 p, v;
        bool creature = false;
        // If the object does not resolve, d stays zero and the result falls back to the facing.
        if (g_hooks.focusObject != nullptr && g_hooks.focusObject(focus.object, &p, &v, &creature))
            d = Vec4_Sub(p, position);
        break;
    }
    case kFocusPoint:
        d = Vec4_Sub(focus.value, position);
        break;
    case kFocusDirection:
        d = focus.value;
        break;
    default:
        break;
    }
    return UnitXZ(d, facing);
}

Vec4 LocomotionController::GetFocusDirectionPredicted() const {
    if (focus.kind == kFocusObject) {
        Vec4 p, v;
        bool creature = false;
        if (g_hooks.focusObject != nullptr && g_hooks.focusObject(focus.object, &p, &v, &creature) &&
            creature)
            return UnitXZ(Vec4_Sub(Vec4_Add(p, Vec4_Scale(v, 0.13333334f)), position), facing);
        // An object that is not a creature, or does not resolve, gives the desired direction here,
        // whereas GetFocusDirection aims at the object or falls back to the facing.
        return UnitXZ(GetDesiredDirection(), facing);
    }
    if (focus.kind == kFocusNone) return UnitXZ(GetDesiredDirection(), facing);
    return GetFocusDirection();
}

bool LocomotionController::IsNearPlayer() const {
    if (!sample.hasPlayer) return false;
    const Vec4 d = Vec4_Sub(sample.playerPosition, position);
    // Squared radii: 1.5 m for a companion and 2 m otherwise, with the exact distance counting as
    // outside.
    return Dot3(d, d) < (sample.companion ? 2.25f : 4.0f);
}

void LocomotionController::ResetStuckTimer() {
    smoothedPosition = position;
    stuckTime = 0.0f;
    // -1 means that the slot sets no cap, so a yield in progress ends here.
    SetSpeedLimit(kSpeedLimitYieldToPlayer, -1.0f);
}

void LocomotionController::ClearStuckValue() {
    // Writes 0 and not -1, so the slot now holds a cap of zero and HasStuckValue answers true
    // afterwards.
    SetSpeedLimit(kSpeedLimitYieldToPlayer, 0.0f);
}

bool LocomotionController::HasStuckValue() const {
    // Also false when the creature has no speed-limit slots, because SpeedLimit then answers -1.
    return SpeedLimit(kSpeedLimitYieldToPlayer) != -1.0f;
}

bool LocomotionController_BranchMeasures(goSoldier* creature, LocomotionMeasures* out) {
    const LocomotionController* controller = LocomotionController::Find(creature);
    if (controller == nullptr) return false;
    const LocomotionInfo& i = controller->info;
    out->targetSpeed = i.TargetSpeed;
    out->nextSpeed = i.NextSpeed;
    out->pathLength = i.PathLength;
    out->pathStraightDistance = i.PathStraightDistance;
    // Dividing by the degrees-to-radians factor turns the published radians back into degrees; the
    // two focus angles below do the same.
    out->pathAngleDegrees = i.PathAngle / kDegToRad;
    out->pathAngleValid = i.IsPathingEnabled;
    out->leftFootPhase = i.LeftFootPhase;
    out->rightFootPhase = i.RightFootPhase;
    out->isPathingEnabled = i.IsPathingEnabled ? 1 : 0;
    out->isTraversalApproachEnabled = i.IsTraversalApproachEnabled ? 1 : 0;
    out->isStartingApproach = i.IsStartingApproach ? 1 : 0;
    out->isStrafe = i.IsStrafe ? 1 : 0;
    // The plant on an approach's start is the turn it needs before it moves.
    out->plantOnApproachStart = i.TurnOnStart ? 1 : 0;
    // Zero without a focus, so a branch can't tell that case from a focus straight ahead by this
    // value alone.
    out->focusAngleDifferenceDegrees = i.HasFocus ? i.FocusAngle / kDegToRad : 0.0f;
    out->closeRangeApproach = i.IsCloseRangeApproach ? 1 : 0;
    out->pathfindStopTargetXDistance = i.PathfindStopTargetXDistance;
    out->positionToFocusAngleDegrees = i.PositionToFocusAngle / kDegToRad;
    out->hasStrafeDirection = i.IsStrafe;
    // The strafe kinds are single bits up to 4096, so they fit in 16 bits unchanged.
    out->strafeDirection = uint16_t(i.LocoStrafeDir);
    return true;
}

} // namespace ms
