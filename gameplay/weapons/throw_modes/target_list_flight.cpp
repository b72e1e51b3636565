// The flight through a list of creatures: the owner's hostile creatures gathered as
// candidates, the next one chosen and a curve built to it, and the steps along that curve. The
// multi-hit throw flies it out and the return flies it on the way back; the approach warnings
// that read the same candidates belong beside this.
#include "gameplay/weapons/throwable.h"

#include "core/math/point_curve.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/camera/camera_view.h"
#include "gameplay/weapons/throw_mode.h"
#include "gameplay/weapons/throw_modes/flight_math.h"
#include "gameplay/weapons/throwable_seams.h"
#include "gameplay/weapons/weapon_hits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace attachment {

namespace {

using namespace flight;

// Gathering stops here, which leaves the last slot of the array unused.
constexpr int32_t kMostCandidates = kCandidateCapacity - 1;
// Creatures a flight never picks while one of their moves carries this flag.
constexpr uint32_t kMoveFlagNoTarget = 0x200;
// A bound on the soldier list's walk, however it was linked.
constexpr int32_t kSoldierVisitBudget = 4096;
constexpr float kDegrees = kPi / 180.0f;
// Within this of the hand every creature is warned, whichever way it faces.
constexpr float kNearHandSquared = 2.5f * 2.5f;
constexpr float kLeastWarnReach = 5.0f;
// The cosine of 45 degrees, which splits the approach directions into four equal quarters.
constexpr float kSideCosine = 0.70710677f;
constexpr int32_t kTriggerApproachFront = 94;
constexpr int32_t kTriggerApproachLeft = 95;
constexpr int32_t kTriggerApproachRight = 96;
constexpr int32_t kTriggerApproachBack = 97;

// Gives null for id 0, for an id that no longer resolves and for an object not controlled by a
// soldier. The flight stores ids and resolves them at each use, so a target may disappear between
// two steps.
goSoldier* ResolveSoldier(uint64_t id) {
    goGameObject* object = id != 0 ? GameObjectId_Resolve(id) : nullptr;
    return object != nullptr ? dynamic_cast<goSoldier*>(object->controller) : nullptr;
}

// Looks through the moves of the current move system, or of the soldier's own when none is
// current. A soldier with neither can be picked.
bool RefusesTargeting(const goSoldier* soldier) {
    const ms::MoveSystem* moves =
        soldier->currentMoveSystem != nullptr ? soldier->currentMoveSystem : soldier->moveSystem;
    if (moves == nullptr) return false;
    for (int32_t i = 0; i < moves->activeList.count && i < ms::kMaxRunningMoves; ++i)
        if (moves->activeList.items[i] != nullptr && (moves->activeList.items[i]->moveFlags & kMoveFlagNoTarget))
            return true;
    return false;
}

Vec4 WorldPosition(goGameObject* object) {
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    return At(world.r[3]);
}

// Where a flight aims on a creature: the middle of its capsule.
Vec4 AimPointOf(goSoldier* soldier) {
    // A height of 1.8 aims 0.9 above the object's origin; a height that is not finite aims at the
    // origin itself.
    const float h = soldier->GetCapsuleHeight();
    return At(Vec4_Add(WorldPosition(soldier->gameObject),
                       Vec4_Set(0.0f, std::isfinite(h) ? 0.5f * h : 0.0f, 0.0f, 0.0f)));
}

// The cosine that dot products are compared with, so a larger result is a narrower cone: 60
// degrees gives 0.5. An angle that is not finite gives 1, the narrowest.
float Cone(float degrees) {
    return std::isfinite(degrees) ? std::cos(degrees * kDegrees) : 1.0f;
}

} // namespace

// The warned bits go together with the candidates because they refer to them by slot. The old ids
// may stay in the array, as the zero count puts them out of reach.
void tThrowable::ClearTargetSelection() {
    candidateCount = 0;
    warnedBits = 0;
    currentTarget = nextTarget = 0;
    targetsHit = 0;
}

// Lists hostile soldiers in list order, near or far. The reach test does not filter single
// entries: one creature in reach keeps the whole list, and with none the list is dropped unless
// keepAll is set.
void tThrowable::GatherTargetCandidates(bool keepAll) {
    // Reset ahead of the early exits, so a missing record or owner leaves an empty list and not
    // the last one.
    candidateCount = 0;
    const auto* data = static_cast<const dc::tThrowModeData*>(throwModeData);
    goSoldier* owner = dynamic_cast<goSoldier*>(Owner());
    if (data == nullptr || owner == nullptr || owner->gameObject == nullptr) return;
    Mat44 facing;
    owner->gameObject->transform.GetWorldMatrix(&facing);
    const Vec4 from = At(facing.r[3]);
    const Vec4 forward = Vec4_Normalize3(Dir(facing.r[2]), Vec4_UnitZ());
    const float cone = Cone(data->AutoTargetMaxAngle);
    bool inReach = false;
    int32_t budget = kSoldierVisitBudget;
    for (goSoldier* s = SoldierList_First(); s != nullptr && candidateCount < kMostCandidates && budget-- > 0;
         s = SoldierList_Next(s)) {
        if (s == owner || s->gameObject == nullptr || !Creature_IsHostileTo(owner, s)) continue;
        const uint64_t id = GameObjectId_Of(s->gameObject);
        if (id == 0) continue;
        candidates[candidateCount++] = id;
        const Vec4 u = Vec4_Sub(AimPointOf(s), from);
        const float distance = Length(u);
        // Loosens the cone close to the owner: the limit runs from 0.5 (60 degrees) at no distance
        // to the record's cone at 10 units and beyond. With a cone of 0.866 and a distance of 5 it
        // is 0.683, about 47 degrees.
        const float f = std::clamp(distance * 0.1f, 0.0f, 1.0f);
        if (Dot(Unit(u, kTiny), forward) >= (1.0f - f) * 0.5f + f * cone && distance < data->AutoTargetMaxDistance)
            inReach = true;
    }
    if (!inReach && !keepAll) candidateCount = 0;
}

// Takes the best scoring candidate out of the list, makes it the current target and lays a four
// point curve to it. When no candidate qualifies it returns false and leaves the current target
// and the curve as they were.
bool tThrowable::SelectTargets(bool returning, float legTime) {
    const auto* data = static_cast<const dc::tThrowModeData*>(throwModeData);
    if (data == nullptr) return false;
    const Mat44 weapon = GetObjectTransform();
    const Vec4 from = At(mode != nullptr ? mode->position : weapon.r[3]);
    const Vec4 aim = Vec4_Normalize3(Dir(weapon.r[2]), Vec4_UnitZ());
    // Heading: on the way back toward the hand, whatever the flight out left; else the
    // flight's own velocity, else the weapon's frame.
    Vec4 heading = returning ? Vec4_Sub(GetHandJointPosition(), from) : Dir(velocity);
    // The negated test also sends a NaN velocity to the weapon's own axis.
    if (!returning && !(Length(heading) > 0.1f)) heading = aim;
    heading = Vec4_Normalize3(Dir(heading), aim);
    const float cone = Cone(data->AutoTargetMaxAngle);
    goSoldier* current = ResolveSoldier(currentTarget);
    // On the way back a live current target sets a floor, so that creatures less far along the
    // heading are passed over; without one the floor lies below any real distance.
    const float currentAlong = current != nullptr ? Dot(Vec4_Sub(AimPointOf(current), from), heading) : -1e30f;
    int32_t best = -1;
    float bestScore = -std::numeric_limits<float>::infinity();
    for (int32_t i = 0; i < candidateCount; ++i) {
        goSoldier* s = ResolveSoldier(candidates[i]);
        if (s == nullptr) {
            // The slot is emptied but not closed up, since the warned bits depend on the indices.
            candidates[i] = 0;
            continue;
        }
        // Skipped for this choice only; the id stays listed for a later one.
        if (RefusesTargeting(s)) continue;
        const Vec4 u = Vec4_Sub(AimPointOf(s), from);
        const float distance = Length(u);
        const Vec4 direction = Unit(u, kTiny);
        // Higher wins in all three cases. The way back scores alignment with the heading to the
        // hand, the first leg alignment with the weapon's axis in either sense, and later legs the
        // negated distance, so 3 units (-3) beats 7 units (-7).
        float score;
        if (returning) {
            score = Dot(direction, heading);
            if (score < cone || Dot(u, heading) < currentAlong) continue;
        } else if (firstLeg != 0) {
            score = std::fabs(Dot(direction, aim));
            if (!(score > cone)) continue;
        } else {
            if (!(distance <= data->SecondaryTargetMaxDistance)) continue;
            score = -distance;
        }
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    if (best < 0) return false;
    goSoldier* chosen = ResolveSoldier(candidates[best]);
    currentTarget = candidates[best];
    // Keeps the creature from being chosen again, and from being found as its own successor in the
    // search below.
    candidates[best] = 0;
    const Vec4 end = AimPointOf(chosen);
    const float distance = Length(Vec4_Sub(end, from));
    // The speed that covers the straight distance in legTime: 6 units in 0.5 s gives 12.
    // FlyThroughTargets uses it as a lower bound.
    legSpeed = std::max(0.2f, distance / std::max(legTime, 0.001f));
    if (!std::isfinite(legSpeed)) legSpeed = 0.2f;
    // The creature after this one, for the bend of the curve.
    nextTarget = 0;
    bool hasNext = false;
    Vec4 next = end;
    if (targetsHit < data->MaxTargets && !returning) {
        // Starting from the record's limit rules out creatures farther than that from the chosen
        // one. The result only shapes the curve on the way out; the next leg makes its own choice.
        float nearest = data->SecondaryTargetMaxDistance;
        for (int32_t i = 0; i < candidateCount; ++i) {
            goSoldier* s = ResolveSoldier(candidates[i]);
            if (s == nullptr) continue;
            const float d = Length(Vec4_Sub(AimPointOf(s), end));
            if (d <= nearest) {
                nearest = d;
                nextTarget = candidates[i];
                next = AimPointOf(s);
                hasNext = true;
            }
        }
    }
    // A throw for a single target has no next creature, so a point 3 units further on and 1.5 to
    // the side opposite the target's offset gives the curve its bend.
    if (!hasNext && data->MaxTargets == 1 && data->AutoTargetCurve != 0 && !returning) {
        const Vec4 side = Vec4_Normalize3(Vec4_Cross3(Vec4_UnitY(), aim), Vec4_UnitX());
        const float away = Dot(Vec4_Sub(end, from), side) >= 0.0f ? -1.5f : 1.5f;
        next = At(Vec4_Add(Vec4_Add(end, Vec4_Scale(aim, 3.0f)), Vec4_Scale(side, away)));
        hasNext = true;
    }
    const Vec4 onward = hasNext ? Unit(Vec4_Sub(next, end), kTiny) : Unit(Vec4_Sub(end, from), kTiny);
    // With a start at 0 and the end at 10 on a line and no next point, the curve's points are 0,
    // 7, 11.5 and 10. With a next point, the second is moved back 2 units against the onward
    // direction and the third sits 1.5 before the end, so the last two line up with the way
    // onward.
    legCurve[0] = from;
    legCurve[1] = At(Vec4_Add(from, Vec4_Scale(Vec4_Sub(end, from), 0.7f)));
    if (hasNext) legCurve[1] = At(Vec4_Sub(legCurve[1], Vec4_Scale(onward, 2.0f)));
    legCurve[2] = At(Vec4_Add(end, Vec4_Scale(hasNext ? Vec4_Scale(onward, -1.0f) : onward, 1.5f)));
    legCurve[3] = end;
    // Nearly at the thrown-at height: the curve keeps to it.
    const float h = chosen->GetCapsuleHeight();
    // The tolerance is 0.3 of half the capsule height, 0.3 units for a creature 2 high. A
    // targetHeight of 0 means none is set, and the starting point keeps its own height.
    if (targetHeight != 0.0f && std::fabs(Vec4_GetY(end) - targetHeight) < 0.3f * 0.5f * h)
        for (int32_t k = 1; k < 4; ++k) legCurve[k] = Vec4_SetY(legCurve[k], Vec4_Splat(targetHeight));
    legProgress = 0.0f;
    legLength = PointCurve_Measure(legCurve, 4);
    // A zero length makes the next step treat this leg as finished, because progress 0 already
    // reaches it.
    if (!std::isfinite(legLength)) legLength = 0.0f;
    // The largest value keeps the first distance check of a new leg from reading as moving away.
    legLastDistance = std::numeric_limits<float>::max();
    stallCounter = 0;
    return true;
}

// Flies one step of the current leg and picks a new target when there is none. True means the
// flight through targets goes on; false on the way back means no further creature, and on the way
// out that StartReturn was called, apart from a missing record or mode. Once those two exist, out
// holds a valid position even when the result is false.
bool tThrowable::FlyThroughTargets(float dt, bool returning, Vec4* out, float minimumSpeed, float legTime) {
    const auto* data = static_cast<const dc::tThrowModeData*>(throwModeData);
    if (data == nullptr || mode == nullptr) return false;
    const Vec4 at = At(mode->position);
    if (out != nullptr) *out = at;
    goSoldier* current = ResolveSoldier(currentTarget);
    // On the way back a target that has vanished keeps its id, so the weapon finishes the curve to
    // its last known place. On the way out the same case asks for a new target.
    if (current == nullptr && !(returning && currentTarget != 0) && !SelectTargets(returning, legTime)) {
        currentTarget = 0;
        if (!returning) StartReturn(true);
        return false;
    }
    current = ResolveSoldier(currentTarget);
    const float d = Length(Vec4_Sub(at, legCurve[3]));
    // Arrival is either the end of the curve or the first step within 0.2 that comes no closer:
    // distances of 0.12, 0.05 and 0.08 arrive at the third.
    if ((d < 0.2f && d >= legLastDistance) || legProgress >= legLength) {
        ++targetsHit;
        currentTarget = 0;
        // At the limit the selection is not tried at all. Otherwise the new leg is laid now and
        // flown from the next step.
        if (returning) return targetsHit < data->MaxTargets && SelectTargets(true, legTime);
        StartReturn(targetsHit >= data->MaxTargets);
        return false;
    }
    legLastDistance = d;
    if (!returning && (distanceFlown > data->MultiHitMaxLength || targetsHit > data->MaxTargets)) {
        currentTarget = 0;
        StartReturn(true);
        return false;
    }
    const float base = minimumSpeed > 0.0f ? minimumSpeed : mode->EvaluateSpeed();
    const float start = std::max(legSpeed, data->StartSpeedOverride > 0.0f ? data->StartSpeedOverride : base);
    const float top = std::max(legSpeed, base);
    // Seconds needed to go from start to top speed. With a start of 10, a top of 20 and an
    // acceleration of 40 the ramp lasts 0.25 s, and at 0.1 s the speed is 14. A start at or above
    // the top gives no ramp, and the top speed applies at once.
    const float ramp = data->ReleaseAcceleration > 0.0f ? (top - start) / data->ReleaseAcceleration : 0.0f;
    float speed = top;
    if (flightTime < ramp && ramp > 0.0f) speed = start + (top - start) * std::clamp(flightTime / ramp, 0.0f, 1.0f);
    if (!std::isfinite(speed)) speed = legSpeed;
    const float step = speed * dt;
    distanceFlown += step;
    if (returning && current != nullptr) {
        // The way back follows the creature as it moves.
        goSoldier* after = ResolveSoldier(nextTarget);
        const Vec4 end = AimPointOf(current);
        // Without a known next creature the hand serves as the onward place. Only the last two
        // points move, so the length is measured again while the progress along the curve is kept.
        const Vec4 away = after != nullptr ? AimPointOf(after) : GetHandJointPosition();
        legCurve[3] = end;
        legCurve[2] = At(Vec4_Add(end, Vec4_Scale(Unit(Vec4_Sub(end, away), kTiny), 1.5f)));
        legLength = PointCurve_Measure(legCurve, 4);
        if (!std::isfinite(legLength)) legLength = 0.0f;
    }
    if (current != nullptr && legLength - legProgress <= 0.01f) {
        // Stuck at a creature that keeps moving off: count it as hit and take another.
        if (++stallCounter > 5) {
            AddRecentHit(currentTarget);
            currentTarget = 0;
            (void)SelectTargets(returning, legTime);
        }
    } else {
        stallCounter = 0;
    }
    // Stopping at the length puts an overlong step exactly on the end, and the next call sees the
    // leg as finished.
    legProgress = std::min(legProgress + step, legLength);
    Vec4 point = At(PointCurve_Evaluate(legCurve, 4, legProgress));
    if (!Finite(point)) point = at;
    // Spin follows the distance covered, not time: 0.5 units at 2 revolutions per meter is one
    // full turn.
    spinAngle += step * data->RevolutionsPerMeter * kTwoPi;
    Mat44 frame = mode->transform;
    // The frame carries rotation only, as the position is passed separately.
    frame.r[3] = Vec4_Set(0, 0, 0, 1);
    MoveObject(point, -spinAngle, frame);
    if (out != nullptr) *out = point;
    // From here on an outward selection goes by distance instead of alignment.
    firstLeg = 0;
    return true;
}

// Warns each listed creature at most once until the bits are cleared. A creature already chosen as
// a target has left the list and gets no warning from here.
void tThrowable::WarnApproachedCreatures() {
    if (mode == nullptr || candidateCount <= 0) return;
    const auto* data = static_cast<const dc::tThrowModeData*>(throwModeData);
    const dc::tGlobal* global = Throwables_GameData();
    goCreature* owner = Owner();
    const Vec4 at = At(mode->position);
    const float speed = Length(Dir(velocity));
    Vec4 flight;
    if (speed > 0.1f) {
        flight = Vec4_Scale(Dir(velocity), 1.0f / speed);
    } else {
        // A weapon that hardly moves has no direction of its own, so the camera's view direction
        // replaces it, reversed outside the return.
        Vec4 origin = at, view = Vec4_UnitZ();
        camera::Camera_GetViewRay(0, &origin, &view);
        flight = Vec4_Normalize3(Dir(view), Vec4_UnitZ());
        if (!mode->IsReturnMode()) flight = Vec4_Scale(flight, -1.0f);
    }
    const float cone = Cone(global != nullptr ? global->WarnApproachMinAngle : 0.0f);
    const Vec4 hand = GetHandJointPosition();
    const Vec4 toHand = Vec4_Sub(at, hand);
    // Measures the weapon and not the creature, so for this step it lifts both the cone and the
    // facing test for the whole list; the reach still applies.
    const bool nearHand = Dot(toHand, toHand) < kNearHandSquared;
    // The reach grows with speed: a 60 degree cone at speed 30 gives 15 units, while speed 8 would
    // give 4 and is raised to 5.
    const float reach = std::max(cone * speed, kLeastWarnReach);
    const ThrowableSeamHooks& hooks = ThrowableSeams();
    for (int32_t i = 0; i < candidateCount && i < kCandidateCapacity; ++i) {
        // One bit stands for one slot, so the capacity must not exceed 64.
        const uint64_t bit = uint64_t{1} << i;
        if (candidates[i] == 0 || (warnedBits & bit) != 0) continue;
        goSoldier* s = ResolveSoldier(candidates[i]);
        if (s == nullptr) {
            candidates[i] = 0;
            continue;
        }
        Mat44 frame;
        s->gameObject->transform.GetWorldMatrix(&frame);
        const Vec4 u = Vec4_Sub(At(frame.r[3]), at);
        const float distance = Length(u);
        if (!(Dot(Unit(u, kTiny), flight) >= cone) && !nearHand) continue;
        // Positive when the creature looks the way the weapon flies, which means it is approached
        // from behind.
        const float facing = Dot(Vec4_Normalize3(Dir(frame.r[2]), Vec4_UnitZ()), flight);
        const bool facesAway = facing > 0.0f;
        if ((facesAway && !nearHand) || !(distance / reach <= 1.0f)) continue;
        warnedBits |= bit;
        const char* side = "front";
        int32_t trigger = kTriggerApproachFront;
        // With the facing test above, this case can occur only while the weapon is near the hand.
        // A facing of -0.9 stays at front, and -0.3 goes on to the side test.
        if (facing > kSideCosine) {
            side = "back";
            trigger = kTriggerApproachBack;
        } else if (facing > -kSideCosine) {
            const bool left = Dot(Vec4_Normalize3(Dir(frame.r[0]), Vec4_UnitX()), flight) >= 0.0f;
            side = left ? "left" : "right";
            trigger = left ? kTriggerApproachLeft : kTriggerApproachRight;
        }
        if (hooks.moveTrigger != nullptr) hooks.moveTrigger(s, trigger);
        SendWeaponEvent(s->gameObject, "OnWeaponApproaching", owner != nullptr ? owner->gameObject : nullptr,
                        object, data != nullptr ? data->ThrowName : nullptr, side);
    }
}

} // namespace attachment
