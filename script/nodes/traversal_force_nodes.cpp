/*
 * Forces a creature's movement through the shared LocomotionForce record, either along the current
 * link's edge or toward a stored target point. Two nodes work out a target for the player and
 * write it to the player's record; a third drives its own creature to the target in that
 * creature's record over a speed profile. A target must therefore be in place before the driving
 * node starts, because the start measures the distance to it. Both target writers stop a running
 * force before they store the new point. Speeds follow from SegmentTime, which gives the profile's
 * total time and its speed lookup the same segment lengths.
 */
#include "script/nodes/traversal_force_nodes.h"

#include "core/math/ranmar.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "script/nodes/node_creature.h"

#include <algorithm>
#include <cmath>

namespace traversal_force {

// Passing null through as null lets callers chain this onto PlayerCreature() and test just the
// record.
LocomotionForce* LocomotionOf(goSoldier* creature) {
    return creature != nullptr ? TraversalCreature().locomotion(creature) : nullptr;
}

goSoldier* PlayerCreature() {
    goPlayer* player = NodeCreature().player();
    return player != nullptr ? player->creature : nullptr;
}

Vec4 Ground(Vec4 v) {
    return Vec4_Set(Vec4_GetX(v), 0.0f, Vec4_GetZ(v), 0.0f);
}

// Time to cover one segment at constant acceleration: its share of the distance over the mean of
// its two end speeds. Speeds 2 and 4 over percents 0 to 0.5 of 6 metres give a mean of 3, so 3 / 3
// = 1 second. The caller must ensure that i + 1 is a valid entry.
float SegmentTime(const ForceProfile& p, uint32_t i, float distance) {
    const float a = p.speed[i], b = p.speed[i + 1];
    const float mean = 0.5f * std::fabs(b - a) + std::min(a, b);
    // No positive mean speed (both 0, or negative data) has no finite time: the segment is skipped.
    if (!(mean > 0.0f)) return 0.0f;
    const float t = (p.percent[i + 1] - p.percent[i]) * distance / mean;
    // A NaN fails to equal itself, so bad list data or a NaN distance counts as no time instead of
    // spoiling the sum.
    return t == t ? t : 0.0f;
}

} // namespace traversal_force

using namespace traversal_force;

ForceProfile ForceProfile_Read(const tActionTraversalForceToTargetPosition& block) {
    ForceProfile profile{};
    // The shortest of the three counts bounds both reads, so neither array can overflow and each
    // speed has its percent.
    const uint32_t count = std::min({block.SpeedCount, block.SpeedPercentCount, kForceProfileMaxEntries});
    if (count == 0) return profile;
    if (!ActionRecord_Read(block.SpeedList, profile.speed, count * sizeof(float)) ||
        !ActionRecord_Read(block.SpeedPercentList, profile.percent, count * sizeof(float)))
        return ForceProfile{};
    // The count is set after both lists were read. A profile with count 0 has no total time, so
    // the first update stops the force.
    profile.count = count;
    return profile;
}

float ForceProfile_TotalTime(const ForceProfile& profile, float distance) {
    float total = 0.0f;
    for (uint32_t i = 0; i + 1 < profile.count; ++i) total += SegmentTime(profile, i, distance);
    return total;
}

// Finds the segment that holds the time and interpolates its speed linearly. With speeds 2 to 4
// over 1 second, time 0.25 gives 2 + 0.25 * 2 = 2.5. A segment that takes no time is passed over,
// since the comparison is strict.
float ForceProfile_SpeedAt(const ForceProfile& profile, float distance, float time) {
    float start = 0.0f;
    for (uint32_t i = 0; i + 1 < profile.count; ++i) {
        const float t = SegmentTime(profile, i, distance);
        if (time < start + t) {
            // Near zero distance the segment time shrinks as well and the quotient would explode,
            // so the start speed is held instead.
            const float slope = distance < 0.00001f
                                    ? 0.0f
                                    : (profile.speed[i + 1] - profile.speed[i]) / std::max(t, 0.00001f);
            return profile.speed[i] + (time - start) * slope;
        }
        start += t;
    }
    return 0.0f;
}

void LocomotionForce_BeginToTarget(LocomotionForce* force, Vec4 position, const ForceProfile& profile) {
    // A running force keeps its start point and clock; it has to stop before another can begin.
    if (force == nullptr || force->forceRunning != 0) return;
    // The start is kept because every update measures the distance from it, which makes the
    // segment times match the total computed here.
    force->forceStart = position;
    const float distance = Traversal_Length3(Vec4_Sub(force->forceTargetPosition, position));
    force->forceTotalTime = ForceProfile_TotalTime(profile, distance);
    force->forceElapsed = 0.0f;
    const float first = profile.count > 0 ? profile.speed[0] : 0.0f;
    force->forcePreviousSpeed = first;
    force->forcedSpeed = first;
    force->forceRunning = 1;
}

void LocomotionForce_UpdateToTarget(LocomotionForce* force, Vec4 position, const ForceProfile& profile,
                                    float dt) {
    if (force == nullptr || force->forceRunning == 0) return;
    // Written as a negation so that a NaN in either time also stops the force.
    if (!(force->forceElapsed < force->forceTotalTime)) return LocomotionForce_StopToTarget(force);
    // The clock advances before the speed is sampled, so the last step may land past the end. With
    // a total of 1.0, elapsed 0.9 and a step of 0.2, the sample is 0 and the forced speed is half
    // the previous one; the next call stops.
    force->forceElapsed += dt;
    const float distance = Traversal_Length3(Vec4_Sub(force->forceTargetPosition, force->forceStart));
    const float speed = ForceProfile_SpeedAt(profile, distance, force->forceElapsed);
    // The direction comes from the present position, so the creature steers back to the target if
    // it was pushed off the line.
    force->forcedDirection =
        Vec4_WithW(Traversal_Normalised(Vec4_Sub(force->forceTargetPosition, position)), 1.0f);
    force->forced = 1;
    // Averaging the speeds at both ends of the step gives the distance covered under linear
    // acceleration, whatever the frame length.
    force->forcedSpeed = 0.5f * (speed + force->forcePreviousSpeed);
    force->forcePreviousSpeed = speed;
}

// Leaves the target position untouched, so the same target can be used by a later start.
void LocomotionForce_StopToTarget(LocomotionForce* force) {
    if (force == nullptr) return;
    force->forceRunning = 0;
    force->forced = 0;
    force->forcedSpeed = -1.0f;
    force->forceElapsed = 0.0f;
    force->forceTotalTime = 0.0f;
}

void SCR_TraversalForceLocomotion::OnFirstStart(goSoldier* creature) {
    if (MotionWarp* warp = TraversalCreature().motionWarp(creature))
        warp->secondFlags = static_cast<uint8_t>(warp->secondFlags | kMotionWarpForcedArmed);
    if (const TraverseLinkState* link = TraversalCreature().linkState(creature)) {
        // Override and speed are latched here for the node's whole run, while OnExecute reads the
        // edge direction afresh each time.
        locomotionVector = link->LocomotionVector;
        locomotionOverride = link->LocomotionOverride;
        locomotionSpeed = link->LocomotionSpeed;
    }
}

void SCR_TraversalForceLocomotion::OnExecute(goSoldier* creature) {
    if (MotionWarp* warp = TraversalCreature().motionWarp(creature))
        warp->requestFlags = static_cast<uint8_t>(warp->requestFlags | kMotionWarpForcedLocomotion);
    const TraverseLinkState* link = TraversalCreature().linkState(creature);
    LocomotionForce* force = LocomotionOf(creature);
    if (link == nullptr || force == nullptr) return;
    force->forcedDirection = Vec4_WithW(Traversal_Normalised(link->WarpEdgeDirection), 1.0f);
    force->forced = 1;
    force->locomotionOverride = locomotionOverride;
    force->forcedSpeed = locomotionSpeed;
}

void SCR_TraversalForceLocomotion::OnStop(goSoldier* creature) {
    if (MotionWarp* warp = TraversalCreature().motionWarp(creature))
        warp->requestFlags = static_cast<uint8_t>(warp->requestFlags & ~kMotionWarpForcedLocomotion);
    LocomotionForce* force = LocomotionOf(creature);
    if (force == nullptr) return;
    // Puts the forced fields back to neutral, with -1 as the resting value for both speed and
    // override.
    force->forcedDirection = Vec4_Zero();
    force->forced = 0;
    force->forcedAux = 0;
    force->forcedSpeed = -1.0f;
    force->locomotionOverride = -1.0f;
}

void SCR_TraversalForceToTargetPosition::OnFirstStart(goSoldier* creature) {
    const auto block = ActionRecord_As<tActionTraversalForceToTargetPosition>(Definition());
    LocomotionForce_BeginToTarget(LocomotionOf(creature), TraversalCreature_Position(creature),
                                  ForceProfile_Read(block));
}

void SCR_TraversalForceToTargetPosition::OnExecute(goSoldier* creature) {
    const auto block = ActionRecord_As<tActionTraversalForceToTargetPosition>(Definition());
    LocomotionForce_UpdateToTarget(LocomotionOf(creature), TraversalCreature_Position(creature),
                                   ForceProfile_Read(block), TraversalCreature().timeStep(creature));
}

void SCR_TraversalSetForcePlayerToTargetPosition::OnFirstStart(goSoldier* creature) {
    goSoldier* player = PlayerCreature();
    LocomotionForce* force = LocomotionOf(player);
    Mat44 world;
    // The matrix belongs to the node's creature and the force to the player; a missing player also
    // ends here, before its position is needed.
    if (force == nullptr || !TraversalCreature().worldMatrix(creature, &world)) return;
    const auto block = ActionRecord_As<tActionTraversalSetForcePlayerToTargetPosition>(Definition());
    // The local offsets run along the creature's own axes from its position, so the target turns
    // with the creature.
    Vec4 target = Vec4_Add(world.r[3], Vec4_Scale(world.r[0], block.LocalX));
    target = Vec4_Add(target, Vec4_Scale(world.r[1], block.LocalY));
    target = Vec4_Add(target, Vec4_Scale(world.r[2], block.LocalZ));
    // Keeps the player's present height, whatever height the offsets produced.
    if (block.UseLocalXZOnly != 0)
        target = Vec4_Set(Vec4_GetX(target), Vec4_GetY(TraversalCreature_Position(player)), Vec4_GetZ(target),
                          Vec4_GetW(target));
    LocomotionForce_StopToTarget(force);
    force->forceTargetPosition = target;
}

// Projects the player onto the ground direction and returns the step to the wanted distance. Push
// with the player at 4 and distance 10 gives 6 outward. If the step runs against the mode, it is
// replaced by minOffset the mode's way: push at 12 with distance 10 and minOffset 3 gives 3
// outward, not 2 inward.
Vec4 SCR_TraversalDragonBreath::Offset(Vec4 player, Vec4 centre, Vec4 direction, float distance, bool pull,
                                       float minOffset) {
    const Vec4 g = Traversal_Normalised(Ground(direction));
    const Vec4 toPlayer = Ground(Vec4_Sub(player, centre));
    const float along = Vec4_GetX(toPlayer) * Vec4_GetX(g) + Vec4_GetZ(toPlayer) * Vec4_GetZ(g);
    const float k = distance - along;
    // At the distance the correction has no direction: the player stays.
    if (k == 0.0f || k != k) return Vec4_Zero();
    Vec4 j = Vec4_Scale(g, k);
    const float length = Traversal_Length3(j);
    // Protects both divisions by length below, for example when the direction has no ground part.
    if (!(length > 0.0f)) return Vec4_Zero();
    const bool agrees = pull ? k < 0.0f : k > 0.0f;
    // j points the wrong way here, so the negative factor both flips it and sets its length to
    // minOffset.
    if (!agrees) return Vec4_Scale(j, -minOffset / length);
    if (length < minOffset) j = Vec4_Scale(j, minOffset / length);
    return j;
}

void SCR_TraversalDragonBreath::OnFirstStart(goSoldier* creature) {
    goSoldier* player = PlayerCreature();
    LocomotionForce* force = LocomotionOf(player);
    Mat44 world;
    if (force == nullptr || !TraversalCreature().worldMatrix(creature, &world)) return;
    const auto block = ActionRecord_As<tActionTraversalDragonBreath>(Definition());
    const Vec4 centre = Mat44_Transform(
        Vec4_Set(block.DragonCenterOffset[0], block.DragonCenterOffset[1], block.DragonCenterOffset[2], 1.0f),
        world);
    const Vec4 position = TraversalCreature_Position(player);
    const Vec4 direction =
        block.FromDragonCenterOrNegativeZAxis == 0 ? Vec4_Sub(position, centre) : Vec4_Neg(world.r[2]);
    // Spreads the distance around its base: Distance 10 and Radius 2 give a value from 8 to 12,
    // drawn once per start.
    const float distance = block.Distance + block.Radius * Ranmar_RandomRange(-1.0f, 1.0f);
    const Vec4 offset = Offset(position, centre, direction, distance, block.PushOrPull != 0, block.MinOffset);
    LocomotionForce_StopToTarget(force);
    force->forceTargetPosition = Vec4_WithW(Vec4_Add(position, offset), 1.0f);
}
