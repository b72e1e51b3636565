// The controller's frame: sampling, the turn-rate blend, the start/stop states, speeds, the move
// direction and facing, the publish to the move input record and the locomotion information,
// yielding and stuck time.
#include "core/math/cubic_curve.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameplay/movement/locomotion.h"
#include "gameplay/movement/locomotion/locomotion_controller.h"
#include "gameplay/movement/locomotion/locomotion_math.h"
#include "gameplay/movement/motion_params.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ms {
using namespace loco;

// Runs one creature's locomotion frame. UpdateEarly samples the creature and merges the
// parameters, then Step either follows a path or, for the player without one, a nav curve or the
// plain speed. On a path each stage feeds the next: the remaining length sets the start/stop
// state, then come the speed, the move direction and the facing, and the results go to the move
// input record and info. UpdateLate relies on that sample, saves the directions and caps the
// speed. FrameDesired shares one desired direction among the stages of a frame and computes it
// anew outside one.
Vec4 LocomotionController::FrameDesired() const {
    if (!inFrame_) return GetDesiredDirection();
    if (!desiredValid_) {
        desiredCached_ = GetDesiredDirection();
        desiredValid_ = true;
    }
    return desiredCached_;
}

// Copies override records from 0 up to topOverride over the base, so on a field two of them set
// the higher index wins. params is rebuilt every frame, which lets FollowNavCurve change it for
// one frame.
void LocomotionController::MergeParams() {
    if (topOverride < 0) {
        // The base record alone rarely changes between frames: converted again only once written.
        if (!baseConverted_) {
            convertedParams_ = LocomotionParams::ToRuntime(baseParams_);
            baseConverted_ = true;
        }
        params = convertedParams_;
        return;
    }
    dc::tLocomotionParams merged = baseParams_;
    for (int32_t i = 0; i <= topOverride; ++i)
        if (overrides[i].record != nullptr) LocomotionParams_CopyOverrides(&merged, *overrides[i].record);
    params = LocomotionParams::ToRuntime(merged);
}

// On false nothing else of the frame runs, and the old position, parameters and flags stay.
// MergeParams comes late because the forced path speed is written into the base record first.
bool LocomotionController::SampleCreature() {
    const LocomotionCreatureHooks& hooks = LocomotionCreature_Installed();
    if (hooks.sample == nullptr || !hooks.sample(owner, &sample)) return false;
    position = sample.position;
    const Vec4 back = Vec4_Neg(sample.zAxis);
    facing = UnitXZ(back, Vec4_Set(X(back), Y(back), Z(back), 0.0f));
    velocity = sample.velocity;
    angularVelocity = sample.angularVelocity;
    if (sample.playerController) {
        maxSpeed = 10.0f;
    } else {
        maxSpeed = sample.creatureMaxSpeed;
    }
    const float cap = Locomotion_SpeedCap(hooks.speedLimits != nullptr ? hooks.speedLimits(owner) : nullptr,
                                          kSpeedLimitSlots);
    if (cap >= 0.0f) maxSpeed = std::min(maxSpeed, cap);
    frameTime = sample.frameTime;
    if (sample.aiController && hooks.offMeshDistance != nullptr)
        sample.offMeshDistance = hooks.offMeshDistance(owner, position);
    if (sample.playerController) inputHeading = sample.inputHeading;
    const bool motion = sample.motionRecord;
    // Without a motion record all three count as set, as if animation drove the creature.
    animTranslation = !motion || sample.animTranslation ? 1 : 0;
    animRotation = !motion || sample.animRotation ? 1 : 0;
    speedNotFromCode = !motion || sample.speedNotFromCode ? 1 : 0;
    if (sample.narrativeCarry)
        flags |= kLocoNarrativeCarry;
    else
        flags &= uint8_t(~kLocoNarrativeCarry);
    // The forced speed is compared with the base record so that the conversion is redone on a real
    // change and not every frame.
    if (forcedPathCount > 0 &&
        (!SameBytes(&baseParams_.TargetSpeed, &forcedPathSpeed, sizeof forcedPathSpeed) ||
         baseParams_.TargetSpeed_IsNull != 0)) {
        baseParams_.TargetSpeed = forcedPathSpeed;
        baseParams_.TargetSpeed_IsNull = 0;
        baseConverted_ = false;
    }
    MergeParams();
    // Both caches hang on the position just sampled, so they are dropped before anything this
    // frame reads them.
    desiredValid_ = pathMeasured_ = false;
    // A curve that does not resolve, or has no length, counts as none.
    navCurveLength = 0.0f;
    if (navCurve != 0 && hooks.navCurve != nullptr) {
        LocomotionNavCurveInputs in;
        if (hooks.navCurve(owner, navCurve, &in) && in.curve != nullptr && in.curve->endParam > 0.0f)
            navCurveLength = in.curve->endParam;
    }
    if (frameTime != 0.0f) {
        if (frameTime != smoothingStep_) {
            smoothingStep_ = frameTime;
            // The share per frame follows from its length: 0.1 at 1/60 s, 0.19 at 1/30 s, so the
            // smoothed point trails alike at both rates. The power is taken again when the frame
            // time changes.
            smoothingFactor_ = std::clamp(1.0f - std::pow(0.9f, 60.0f * frameTime), 0.0f, 1.0f);
        }
        const float t = smoothingFactor_;
        smoothedPosition = Vec4_Add(Vec4_Scale(smoothedPosition, 1.0f - t), Vec4_Scale(position, t));
    }
    return true;
}

void LocomotionController::BlendTurnRates() {
    // A frame of zero length leaves turnBlendWasOn alone, so a start followed by a pause still
    // reads as a start through it.
    if (frameTime != 0.0f) turnBlendWasOn = turnBlendOn;
    turnBlendOn = 0;
    if (Pathing() && (sample.turnBlendRequest || (sample.playerController && sample.traversalApproach)))
        turnBlendOn = 1;
    if (turnBlendOn == 0) {
        flags &= uint8_t(~kLocoTurnBlendHeld);
    } else if (turnBlendWasOn == 0) {
        turnBlend = 0.0f;
        // Facing starts from the rate the creature already turns at, with a floor of 0.01, so the
        // blend opens without a jump.
        facingTurnRate = std::max(Length3(angularVelocity), 0.01f);
        if (sample.attachedOrSynced) flags |= kLocoTurnBlendHeld;
        return;
    }
    turnBlend = std::clamp(turnBlend + 5.0f * frameTime, 0.0f, 1.0f);
    // Opened fully (every creature 0.2 s after it starts) the ease is 1 and the rates are the
    // parameter rates, whatever they were.
    if (turnBlend == 1.0f && params.RotationSpeed >= 0.01f && params.FacingRotationSpeed >= 0.01f) {
        moveTurnRate = params.RotationSpeed;
        facingTurnRate = params.FacingRotationSpeed;
        return;
    }
    const float s = 2.0f * turnBlend;
    float e = s < 1.0f ? s * s * s * 0.5f : (s - 2.0f) * (s - 2.0f) * (s - 2.0f) * 0.5f + 1.0f;
    e = std::clamp(e, 0.0f, 1.0f);
    const float h = (1.0f - e) * 0.01f;
    moveTurnRate =
        std::min(std::max({params.RotationSpeed * e + h, moveTurnRate, 0.01f}), params.RotationSpeed);
    facingTurnRate = std::min(std::max({params.FacingRotationSpeed * e + h, facingTurnRate, 0.01f}),
                              params.FacingRotationSpeed);
}

void LocomotionController::UpdatePath() {
    if (sample.moveSystemFrozen) return;
    if (!sample.playerController && sample.scripted) return;
    if (forcedPathCount == 0 || forcedPathPaused != 0) {
        // Slot 0 is not handed over: the destinations run from 1 to destinationCount.
        HandPoints(&destinations[1], destinationCount, false, rawDestinations != 0);
    } else {
        HandPoints(forcedPath, forcedPathCount, false, false);
        if (path.HasArrived(position, GetStopDistance()) && forcedLoopMode != 0) {
            if (forcedLoopMode == 2) {
                // Mode 2 walks back and forth by reversing the points in place; the raised version
                // tells HandPoints that the same array now holds another order. Other non-zero
                // modes run the points again in the same order.
                std::reverse(forcedPath, forcedPath + forcedPathCount);
                ++pointsVersion_;
            }
            HandPoints(forcedPath, forcedPathCount, true, false);
            path.index = -1;
        }
    }
    // One distance to the point serves the advance, the steer direction and both lengths.
    const LocomotionPathMeasure m = path.AdvanceAndMeasure(position, GetStopDistance(), facing);
    remaining = m.remaining;
    pathMeasured_ = inFrame_;
    desiredValid_ = inFrame_ && (!sample.playerController || Pathing());
    pathToPoint_ = m.toPoint;
    desiredCached_ = m.steer; // GetDesiredDirection: pathing steers by the path
}

// Hands points over when the source, count, version or the path itself changed, or on a restart;
// otherwise the progress along the path is kept and the close range value alone refreshed.
void LocomotionController::HandPoints(const Vec4* source, int32_t count, bool restart, bool raw) {
    if (!restart && path.index >= 0 && handedVersion_ == pointsVersion_ &&
        handedPathChanges_ == path.changes && handedSource_ == source && handedCount_ == count) {
        path.closeRangeValue = closeRangeValue;
        return;
    }
    if (raw)
        path.SetPoints(source, count, closeRangeValue);
    else
        path.SetPointsPathed(source, count, restart, closeRangeValue);
    handedVersion_ = pointsVersion_;
    handedPathChanges_ = path.changes;
    handedSource_ = source;
    handedCount_ = count;
}

// A trip runs 0 standing, 1 starting, 2 moving, 3 stopping and back to 0, at most one step a
// frame. With start distance 1 and stop distance 0.5, a remaining length of 3 gives 1, then 2; at
// 0.4 it gives 3, then 0.
void LocomotionController::UpdateStartStop() {
    const float rm = remaining;
    const float s = GetStopDistance();
    // Without Stop the remaining length is ignored: any positive maxSpeed holds state 2, and a
    // maxSpeed of 0 falls to the normal states.
    if (!params.Stop && maxSpeed > 0.0f) {
        state = 2;
        return;
    }
    // The distance to the destination only matters standing or in state 4.
    auto far = [&] {
        // State 4 is a path that ends well short of the destination: 3 m away in a straight line
        // with 1 m of path left counts, since 3 > 2.
        const float d = DistanceXZ(position, path.destination);
        return d > 1.0f && d > 2.0f * rm;
    };
    switch (state) {
    case 0:
        if (rm >= params.StartDistance && rm >= s && maxSpeed > 0.0f)
            state = 1;
        else if (far())
            state = 4;
        break;
    case 1:
        if (rm >= params.StartDistance && maxSpeed != 0.0f) {
            if (rm >= s) state = 2;
        } else {
            state = 3;
        }
        break;
    case 2:
        if (!(rm >= s && maxSpeed != 0.0f)) state = 3;
        break;
    case 4:
        if (!far()) state = 0;
        break;
    default:
        state = 0;
        break;
    }
}

void LocomotionController::UpdateSpeed() {
    // An override of -1 means none. Later steps may replace this capped target, so their order
    // decides: close range, then an AI off the mesh, then a stop, which beats both.
    targetSpeed = speedOverride != -1.0f ? speedOverride : params.TargetSpeed;
    targetSpeed = std::min(targetSpeed, maxSpeed);
    // The rates, only for the branches that ramp (the current speed they read does not change).
    auto acceleration = [&] {
        if (accelerationOverride > -1.0f) return accelerationOverride;
        // A negative parameter picks a rate by speed: 10.5 below 3 m/s to get going, 3 from there
        // on.
        return params.Acceleration >= 0.0f ? params.Acceleration : (currentSpeed >= 3.0f ? 3.0f : 10.5f);
    };
    auto deceleration = [&] {
        if (decelerationOverride > -1.0f) return decelerationOverride;
        return params.Deceleration >= 0.0f ? params.Deceleration : (currentSpeed >= 1.0f ? 5.5f : 8.5f);
    };
    if (closeRangeApproach != 0) targetSpeed = 1.5f;
    // An AI off the mesh hurries back.
    if (sample.aiController && sample.offMeshDistance >= 0.15f)
        targetSpeed = std::max(params.TargetSpeed, 3.0f);
    if (IsStopped()) {
        targetSpeed = 0.0f;
    } else if (slowDownEnabled != 0 && targetSpeed > 0.0f) {
        // The bands are measured from 1 m before the end: 5 m left gives 4 and the far speed, 3.5
        // m gives 2.5 and the slow speed. Neither raises the target.
        const float r = std::max(remaining - 1.0f, 0.0f);
        float t = targetSpeed;
        if (r < 7.0f) t = std::min(t, slowDownFarSpeed);
        const int32_t i = path.index;
        if (slowDownBandLow < t && t < slowDownBandHigh && i >= 0 && i < path.count - 2 &&
            path.CornerBetween(i) <= 0.0f) {
            const float l =
                std::max(path.SegmentLength(i) - DistanceXZ(position, path.Point(i)) - 1.0f, 0.0f);
            // Braking distance, (t*t - v*v) / 2a: from 4 to 2 m/s at 5.5 it is about 1.09 m, so
            // the slow speed is chosen once the corner is nearer than that plus the 1 m margin.
            // The floor keeps the divide off zero.
            if (l < (t * t - slowDownSpeed * slowDownSpeed) * 0.5f / std::max(deceleration(), 1e-5f))
                t = slowDownSpeed;
        }
        if (r < 3.0f) t = std::min(t, slowDownSpeed);
        targetSpeed = t;
    }
    if (sample.playerController && turnBlendOn != 0) {
        const Vec4 o = Flat(Vec4_Sub(path.destination, position));
        const Vec4 v = Flat(velocity);
        const float s = LengthXZ(v);
        const float lo = LengthXZ(o);
        if (lo < 0.1f || s >= targetSpeed || s <= 1e-5f) {
            currentSpeed = targetSpeed;
        } else {
            const float g = DotXZ(Vec4_Scale(v, 1.0f / s), o);
            const float t = std::fabs(g) / s;
            // t is the time to the point at the present speed, 0.9659 the cosine of 15 degrees.
            // Until the last moments of a straight run the speed closes on the target in step:
            // from 1 to 3 m/s with 1 s left, a 0.1 s frame gives 1.2.
            if (t >= std::min(2.0f * frameTime, 0.1f) || g / lo <= 0.9659258f)
                currentSpeed = s + (targetSpeed - s) / std::max(t, 1e-5f) * frameTime;
            else
                currentSpeed = targetSpeed;
        }
        return;
    }
    const bool ramp = accelMode == 1 || (accelMode == -1 && defaultAccel != 0);
    if (!ramp) {
        currentSpeed = targetSpeed;
    } else if (currentSpeed < targetSpeed) {
        currentSpeed = std::min(currentSpeed + acceleration() * frameTime, targetSpeed);
    } else if (currentSpeed > targetSpeed) {
        currentSpeed = std::max(currentSpeed - deceleration() * frameTime, targetSpeed);
    }
}

void LocomotionController::UpdateMoveDirection() {
    const float q = Dot3(velocity, velocity);
    if (params.StrafeProto) {
        // More than about 115 degrees between movement and wish, or nearly no speed, makes the
        // strafe sticky: the new direction is taken whole, with no turning toward it.
        if (AngleXZ(moveDir, FrameDesired()) > 2.0071287f || q <= 0.01f) strafeSticky = 1;
        if (IsStopped() || params.StrafeIdle || strafeSticky != 0) {
            moveDir = PackMoveDir(params.Strafe ? FrameDesired() : facing);
            return;
        }
    }
    const Vec4 g = FrameDesired();
    if (!sample.playerController) {
        // Below 0.1 m/s there is no course to bend, and a zero moveDir has no direction to rotate,
        // so the wish is taken as it is.
        if (q <= 0.01f || params.DisableMoveDirInterpolation || LengthXZSq(moveDir) <= 1e-30f) {
            moveDir = PackMoveDir(g);
        } else {
            moveDir = PackMoveDir(RotateTowardRate(moveDir, g, moveTurnRate, frameTime));
        }
        return;
    }
    // The player's approach of a traversal point.
    const Vec4 o = Flat(Vec4_Sub(path.destination, position));
    const float lo = LengthXZ(o);
    const Vec4 v = Flat(velocity);
    const float s = LengthXZ(v);
    const Vec4 p = params.Strafe ? GetFocusDirection() : g;
    const bool unit = std::fabs(LengthXZ(moveDir) - 1.0f) <= 0.025f;
    auto arrival = [&] {
        if (unit) {
            // Frame-rate independent: 92.5 percent of the gap closes in a second, about 23 percent
            // in 0.1 s.
            const float k = 1.0f - std::pow(0.075f, frameTime);
            Vec4 blended;
            Vec3_Slerp(&blended, Flat(moveDir), p, k);
            moveDir = PackMoveDir(blended);
        } else {
            moveDir = PackMoveDir(p);
        }
    };
    if (lo < 0.1f) {
        arrival();
        return;
    }
    if (s < 1e-5f) {
        moveDir = PackMoveDir((flags & kLocoNarrativeCarry) != 0 ? g : p);
        return;
    }
    const Vec4 u = Vec4_Scale(v, 1.0f / s);
    const float c = DotXZ(u, o);
    const float t = std::fabs(c) / s;
    // Less than two frames or 0.1 s from the point, whichever is shorter, and within 15 degrees of
    // it: the final direction takes over from steering.
    if (t < std::min(2.0f * frameTime, 0.1f) && c / lo > 0.9659258f) {
        arrival();
        return;
    }
    if (unit) {
        // Moving square to the offset gives no arrival time, so the direction is left alone.
        if (std::fabs(c) < 1e-5f) return;
        const float angle = AngleXZ(moveDir, g);
        // Fast enough to finish the turn by arrival: 1 rad with 0.5 s left asks for 2 rad/s.
        // moveTurnRate, held to half a circle a second, is the floor.
        const float rate = std::max(angle / std::max(t, 1e-5f), std::min(moveTurnRate, kLocoPi));
        moveDir = PackMoveDir(RotateTowardRate(moveDir, g, rate, frameTime));
    } else {
        moveDir = PackMoveDir(u);
    }
}

void LocomotionController::UpdateFacing() {
    if (!sample.playerController) {
        if (!params.StrafeProto) {
            strafeDir = prevStrafeDir = 0;
            desiredDir = FrameDesired();
            Vec4 target;
            if (!params.Strafe) {
                if (IsStopped()) {
                    outFacing = desiredDir = facing;
                    return;
                }
                target = desiredDir; // horizontal and unit already
            } else {
                target = GetFocusDirection();
            }
            // Where animation turns the body, the record is given the facing it has, so code and
            // animation do not both turn it.
            if (animRotation != 0) target = facing;
            outFacing = target;
            return;
        }
        desiredDir = GetFocusDirection();
        focusDir = GetFocusDirectionPredicted();
        if (params.StrafeIdle) strafeDir = prevStrafeDir = 0;
        Vec4 reference = desiredDir;
        Vec4 m = Vec4_Zero();
        ChooseStrafeDirection(&reference, &m);
        if (animRotation != 0) {
            outFacing = facing;
            return;
        }
        if (params.Strafe && params.StrafeIdle) m = GetFocusDirection();
        // A zero outFacing cannot be rotated, so the turn then starts from the facing.
        outFacing = RotateTowardRate(LengthXZSq(outFacing) > 1e-30f ? outFacing : facing, m, facingTurnRate,
                                     frameTime);
        return;
    }
    if (animRotation != 0) {
        outFacing = facing;
        return;
    }
    if (IsStopped()) return;
    const Vec4 f = params.Strafe ? GetFocusDirection() : FrameDesired();
    const float r = std::max(remaining - 0.5f, 0.0f);
    const float s = Length3(velocity);
    float d = s > 1e-5f ? r / s : 0.0f;
    // Rates of 90 to 270 degrees a second; in a carry or held blend 0 to 54. With 1 rad to go, 1.5
    // m left and 1 m/s, d is 1 s and the rate 1 rad/s, raised to 1.57, or cut to 0.94 in the
    // second case.
    float lo = 1.5707964f, hi = 4.712389f;
    if ((flags & (kLocoNarrativeCarry | kLocoTurnBlendHeld)) != 0) {
        lo = 0.0f;
        hi = 0.9424779f;
        if (d == 0.0f) d = 10.0f;
    }
    const float angle = AngleXZ(outFacing, f);
    const float rate = std::clamp(d <= 1e-5f ? hi : angle / d, lo, hi);
    outFacing = RotateTowardRate(LengthXZSq(outFacing) > 1e-30f ? outFacing : facing, f, rate, frameTime);
}

void LocomotionController::Publish() const {
    const LocomotionCreatureHooks& hooks = LocomotionCreature_Installed();
    PublishTo(hooks.moveInput != nullptr ? hooks.moveInput(owner) : nullptr);
}

void LocomotionController::PublishTo(goMoveInput* input) const {
    if (input == nullptr) return;
    input->direction = moveDir;
    input->desiredFacing = outFacing;
    if (sample.playerController) input->buttons &= ~kMoveButtonsCleared;
}

void LocomotionController::PublishInfo() {
    if (!sample.playerController && sample.scripted) return;
    info.TargetSpeed = targetSpeed;
    info.NextSpeed = currentSpeed;
    info.IsPathingEnabled = Pathing();
    info.IsStartingApproach = turnBlendOn != 0 && turnBlendWasOn == 0;
    info.WantsToMove = Pathing() ? !IsStopped() : targetSpeed >= 0.01f;
    // The desired direction is horizontal and unit already (the path's steer direction, the unit
    // stick or the facing): made unit again it moved only its last bits, at a square root and a
    // divide on every creature's longest chain.
    info.PathDirection = FrameDesired();
    info.PathAngle = ClampPi(YawXZ(facing, info.PathDirection));
    info.InputAngle = LengthXZSq(inputHeading) > 1e-30f ? ClampPi(YawXZ(facing, inputHeading)) : 0.0f;
    info.FocusDirection = GetFocusDirection();
    info.HasFocus = focus.kind != kFocusNone;
    // Without a focus the focus direction is the facing: the yaw of a finite direction to itself is 0.
    info.FocusAngle = focus.kind == kFocusNone && std::isfinite(X(facing)) && std::isfinite(Z(facing))
                          ? 0.0f
                          : ClampPi(YawXZ(facing, info.FocusDirection));
    info.PathLength = remaining;
    info.PathStraightDistance = inFrame_ && pathMeasured_
                                    ? path.StraightLength(position, params.StraightPathAngle, pathToPoint_)
                                    : path.StraightLength(position, params.StraightPathAngle);
    info.IsStrafe = params.Strafe;
    info.DataFlag = sample.strafePrototype;
    info.IsTraversalApproachEnabled = sample.playerController && sample.traversalApproach;
    info.LeftFootPhase = sample.leftFootPhase;
    info.RightFootPhase = sample.rightFootPhase;
    if (destinationCount > 0) {
        const Vec4 toLast = Vec4_Sub(destinations[destinationCount], position);
        info.PathfindStopTargetXDistance = Dot3(toLast, sample.sideAxis);
        info.PositionToFocusAngle =
            LengthXZSq(toLast) > 1e-30f ? ClampPi(YawXZ(toLast, info.FocusDirection)) : 0.0f;
    } else {
        info.PathfindStopTargetXDistance = info.PositionToFocusAngle = 0.0f;
    }
    info.IsCloseRangeApproach = closeRangeApproach != 0;
    info.LocoStrafeDir = int16_t(strafeDir);
    info.TurnOnStart = false;
    if (info.IsStartingApproach && (flags & kLocoNarrativeCarry) == 0) {
        const float v2 = Dot3(velocity, velocity);
        // Standing (under about 0.22 m/s), a path more than 75 degrees off the facing, or a
        // velocity more than 60 degrees off the path calls for a turn first.
        info.TurnOnStart =
            v2 <= 0.05f || std::fabs(info.PathAngle) > 1.3089969f ||
            (LengthXZSq(velocity) > 1e-30f && std::fabs(YawXZ(velocity, info.PathDirection)) > 1.0471976f);
    }
    if (Pathing()) {
        const Vec4 a = Vec4_Neg(params.Strafe ? info.FocusDirection : info.PathDirection);
        if (info.TurnOnStart) {
            info.StrafeFacing = a;
            moveDir = PackMoveDir(info.PathDirection);
        } else {
            info.StrafeFacing = RotateTowardRate(info.StrafeFacing, a, kLocoPi, frameTime);
        }
        info.StrafeFacing = UnitXZ(info.StrafeFacing, Vec4_Set(0, 0, -1, 0));
    }
    const Vec4 moved = Vec4_Sub(position, smoothedPosition);
    // Stuck means a run move that stays within 7.5 cm of the trailing smoothed position (0.005625
    // is 0.075 squared). The timer stops at 61 and info shows it less 1 s, so the first second is
    // not reported and 60 is the most.
    if (sample.runMove && Dot3(moved, moved) < 0.005625f)
        stuckTime = std::min(stuckTime + frameTime, 61.0f);
    else
        stuckTime = 0.0f;
    info.StuckTime = std::max(stuckTime - 1.0f, 0.0f);
}

void LocomotionController::UpdateYield() {
    if (!sample.hasPlayer) return;
    const bool yields =
        IsNearPlayer() && !sample.attachedOrSynced && !sample.combat && !sample.outranksPlayer;
    if (HasStuckValue()) {
        if (!yields) ResetStuckTimer();
    } else if (!sample.playerController && info.StuckTime > 0.0f && yields) {
        ClearStuckValue(); // stops for the player
    }
}

// The frame's steps run once a creature and frame: inlined into one body, the calls between them
// no longer cost more than some of the steps do.
__attribute__((flatten)) void LocomotionController::UpdateEarly() {
    if (!SampleCreature()) return;
    // Set around Step and not inside it, as Step returns from several places and a flag left on
    // would hand out the stale direction later.
    inFrame_ = true;
    Step();
    inFrame_ = false;
}

void LocomotionController::Step() {
    if (sample.uiCreature || sample.moveSystemFrozen) return;
    const LocomotionCreatureHooks& hooks = LocomotionCreature_Installed();
    if ((flags & kLocoInitialised) == 0) {
        if (!sample.motionRecord || !sample.motionRecordActive) return;
        // A creature is made before its controller: one that became the player's still paths by
        // the AI default, and would walk off on its own instead of by its stick.
        if (sample.playerController && Pathing()) SetPathing(false);
        flags |= kLocoInitialised;
    }
    // The creature's motion takes only the locomotion's float height from this block.
    if (dc::tMotionParams* source = hooks.motionSource != nullptr ? hooks.motionSource(owner) : nullptr) {
        CreatureMotionParams_InitDefaults(source);
        MotionParams_SetFloatHeight(source, params.FloatHeight);
    }
    if (hooks.resetFrameFacing != nullptr) hooks.resetFrameFacing(owner);
    // Jumps to 5 while animation drives both, then shrinks by 2 a second to 2: 1.5 s in all.
    lookAhead =
        animTranslation != 0 && animRotation != 0 ? 5.0f : std::max(lookAhead - 2.0f * frameTime, 2.0f);
    BlendTurnRates();
    prevLeftFootDown = leftFootDown;
    prevRightFootDown = rightFootDown;
    // The move input record is the creature's for the whole step: asked for once.
    goMoveInput* input = hooks.moveInput != nullptr ? hooks.moveInput(owner) : nullptr;
    // A first value from the stick or the override; on a path PublishTo writes moveDir over it
    // below.
    if (input != nullptr) input->direction = headingOverrideOn != 0 ? headingOverride : inputHeading;
    if ((flags & kLocoResetRequested) != 0 || sample.moveSystemResetPath) {
        ResetPathAndDestinations();
        smoothedPosition = position;
        stuckTime = 0.0f;
        SetSpeedLimit(kSpeedLimitYieldToPlayer, -1.0f);
        flags &= uint8_t(~kLocoResetRequested);
    }
    if (Pathing()) {
        if ((flags & kLocoSteeringSuspended) != 0 || sample.moveSystemFrozen ||
            (!sample.playerController && sample.scripted))
            remaining = path.RemainingLength(position); // UpdatePath leaves it otherwise
        if ((flags & kLocoSteeringSuspended) == 0) {
            UpdatePath();
            UpdateStartStop();
            UpdateSpeed();
            UpdateMoveDirection();
            UpdateFacing();
        }
        PublishTo(input);
        PublishInfo();
        UpdateYield();
        return;
    }
    // Keeps the smoothed position on the creature, so a path begun later does not start with a
    // trail or stuck time.
    smoothedPosition = position;
    stuckTime = 0.0f;
    SetSpeedLimit(kSpeedLimitYieldToPlayer, -1.0f);
    remaining = path.RemainingLength(position);
    if (sample.playerController) {
        // FollowNavCurve runs UpdateSpeed itself when it succeeds, so a second ramp in one frame
        // is avoided.
        if (!FollowNavCurve()) UpdateSpeed();
        PublishInfo();
    }
}

// Returns false before changing any state, so the caller can fall back to the plain speed.
bool LocomotionController::FollowNavCurve() {
    const LocomotionCreatureHooks& hooks = LocomotionCreature_Installed();
    if (navCurve == 0 || hooks.navCurve == nullptr) return false;
    LocomotionNavCurveInputs in;
    if (!hooks.navCurve(owner, navCurve, &in) || in.curve == nullptr) return false;
    const CubicCurve& curve = *in.curve;
    const float length = curve.endParam;
    if (!(length > 0.0f)) return false;
    const float radius = navCurveParams[0], maxTranslation = navCurveParams[1],
                maxRotation = navCurveParams[2];
    const float maxPad = navCurveParams[3], taper = navCurveParams[4];
    // 1. The stick in the camera's horizontal frame.
    const Vec4 stick =
        Vec4_Add(Vec4_Scale(Flat(in.cameraX), in.stickX), Vec4_Scale(Flat(in.cameraZ), -in.stickY));
    const Vec4 s = UnitXZ(stick, Vec4_Zero());
    // 2. Where the creature is along the curve.
    const float u = std::clamp(curve.FindClosestParam(position) / length, 0.0f, 1.0f);
    const Vec4 p = curve.Evaluate(u * length);
    const Vec4 t = UnitXZ(curve.EvaluateTangent(u * length), Vec4_UnitZ());
    // 3. The side offset and the taper over the last TaperDistance metres.
    const Vec4 d = Flat(Vec4_Sub(position, p));
    const Vec4 across = Vec4_Sub(d, Vec4_Scale(t, DotXZ(d, t)));
    const float m = LengthXZ(across);
    // On the curve itself there is no side to measure, so a horizontal perpendicular of the
    // tangent is used.
    const Vec4 n = m > 1e-6f ? Vec4_Scale(across, 1.0f / m) : Vec4_Set(Z(t), 0.0f, -X(t), 0.0f);
    auto taperAt = [&](float at) {
        const float left = (1.0f - std::clamp(at, 0.0f, 1.0f)) * length;
        if (!(taper > 0.0f) || left >= taper) return 1.0f;
        // Smoothstep over the taper: full width until taper metres remain, half at half of it, 0
        // at the end.
        const float a = left / taper;
        return (3.0f - 2.0f * a) * a * a;
    };
    const float t0 = taperAt(u), t1 = taperAt(u + 0.01f / length);
    // 4. The tube's direction and the blend toward it.
    const Vec4 tube = UnitXZ(Vec4_Add(Vec4_Scale(n, radius * (t1 - t0)), Vec4_Scale(t, 0.01f)), t);
    Vec4 move = s;
    // A stick pushing back toward the curve is left alone. Outward, it gives way to the tube by m
    // / w: 0.5 m out of a 2 m width blends a quarter.
    if (DotXZ(n, s) >= 0.0f) {
        const float w = radius * t0;
        if (m >= w) {
            // Outside the width the move bends back inward, in full from 1 m beyond the edge.
            const Vec4 inward = RotateTowardClamped(Vec4_Neg(n), tube, maxTranslation);
            Vec3_Slerp(&move, tube, inward, std::min(m - w, 1.0f));
        } else if (w > 0.0f) {
            Vec3_Slerp(&move, s, tube, m / w);
        }
    }
    // 5. Within the translation limit of the tube; the facing toward the camera's forward.
    move = RotateTowardClamped(UnitXZ(move, tube), tube, maxTranslation);
    // The allowed turn shrinks with the taper, so at the end the facing is the tangent.
    const Vec4 facingTarget = RotateTowardClamped(UnitXZ(in.cameraForward, t), t, maxRotation * t0);
    outFacing = RotateTowardRate(LengthXZSq(outFacing) > 1e-30f ? outFacing : facing, facingTarget,
                                 params.FacingRotationSpeed, frameTime);
    // 6. No push, a push away from the curve beyond the pad angle, or the end: no speed.
    if (in.stickMagnitude <= 0.1f || std::cos(maxPad) > DotXZ(tube, s) || u >= 1.0f) {
        // Must come before UpdateSpeed, which reads it. At the end of the curve currentSpeed is
        // zeroed too, so no deceleration carries past it.
        params.TargetSpeed = 0.0f;
        if (u >= 1.0f) currentSpeed = 0.0f;
    }
    UpdateSpeed();
    // 7. The move direction and facing to the move input.
    moveDir = PackMoveDir(move);
    if (animRotation != 0) outFacing = facing;
    Publish();
    return true;
}

void LocomotionController::UpdateLate() {
    if ((flags & kLocoInitialised) == 0) return;
    if (sample.uiCreature || !sample.motionRecord || sample.moveSystemFrozen) return;
    // Without branch speeds yet the speed is republished from the velocity when an animation
    // drives the translation of a move that started this frame.
    const bool republish = (flags & kLocoMoveStarted) != 0 && sample.motionRecord && sample.animTranslation &&
                           sample.speedNotFromCode;
    // Cleared after republish has read it, so one start republishes once at most.
    flags &= uint8_t(~kLocoMoveStarted);
    savedMoveDir = moveDir;
    savedFacing = outFacing;
    if (republish && Pathing()) {
        currentSpeed = LengthXZ(velocity);
        // W carries the speed ratio, so currentSpeed must be taken from the velocity first.
        moveDir = Vec4_WithW(moveDir, GetSpeedRatio());
        goMoveInput* input = LocomotionCreature_Installed().moveInput != nullptr
                                 ? LocomotionCreature_Installed().moveInput(owner)
                                 : nullptr;
        if (input != nullptr) input->direction = moveDir;
    }
    currentSpeed = std::min(maxSpeed, currentSpeed);
}

} // namespace ms
