/*
 * Places, fades and emits orbs for creatures on behalf of script nodes. An OnExecute reads its
 * action record from the node's definition, works out a transform, an alpha or an orb count, and
 * passes it to the table behind PlacementCreature(). The four placement nodes mark themselves
 * finished even when there is no creature or target. The jump, orb and fade nodes do not, and keep
 * state between calls: the start point, the number of orbs spawned, and the alpha with the node
 * that owns it. OnFirstStart prepares that state, except when a fade is taken over.
 */
#include "script/weapon_nodes/placement_nodes.h"

#include "core/math/geometry_segments.h"
#include "core/math/mat44_build.h"
#include "core/math/quat.h"
#include "core/math/ranmar.h"
#include "core/reflection/half_float.h"
#include "script/nodes/node_creature.h"
#include "script/weapon_nodes/node_helpers.h"
#include "script/weapon_nodes/placement_creature.h"

#include <cmath>

namespace {

constexpr float kDegrees = 0.017453292f;

Vec4 HalfPoint(const uint16_t (&half)[3]) {
    return Vec4_Set(HalfToFloatFast(half[0]), HalfToFloatFast(half[1]), HalfToFloatFast(half[2]), 1.0f);
}

float Clamp01(float x) {
    return std::fmin(std::fmax(x, 0.0f), 1.0f); // NaN: 0
}

// The success flag is dropped: a creature without an object counts as standing at the origin.
Vec4 WorldPosition(goSoldier* creature) {
    Mat44 world;
    (void)PlacementCreature().worldMatrix(creature, &world);
    return world.r[3];
}

// The synchronised partner, when the creature takes part in a synchronised move and has one.
goSoldier* Partner(goSoldier* creature) {
    if (!PlacementCreature().inSyncMove(creature)) return nullptr;
    // The partner lookup is an optional entry; when it is not set there is no partner.
    goSoldier* partner = NodeCreature().syncPartner != nullptr ? NodeCreature().syncPartner(creature) : nullptr;
    // A creature reported as its own partner counts as having none, so it is not placed twice.
    return partner != creature ? partner : nullptr;
}

// Both receive the same transform, so the partner lands on the same spot with the same heading.
void TeleportWithPartner(goSoldier* creature, const Mat44& transform, uint32_t flags) {
    PlacementCreature().teleport(creature, transform, flags);
    if (goSoldier* partner = Partner(creature)) PlacementCreature().teleport(partner, transform, flags);
}

// The transform is set in any case; only the smoothing values are skipped when the record is
// missing or locked.
void AlignOne(goSoldier* creature, const Mat44& transform) {
    PlacementCreature().setWorldTransform(creature, transform);
    PlacementSmoothing* s = PlacementCreature().smoothing(creature);
    if (s == nullptr || (s->smoothingFlags & kSmoothingLocked) != 0) return;
    s->positionSmoothing = 0.001f;
    s->positionSmoothingGrowth = 1.111f;
    // Clears bit 0, sets bit 2 and keeps the rest: 0x03 becomes 0x06.
    s->smoothingFlags = (s->smoothingFlags & ~0x01u) | 0x04u;
    s->rotationSmoothing = 0.0011f;
    s->rotationSmoothingGrowth = 1.111f;
}

// Changes only the script's own slot, so the other factors keep their values, then has the whole
// set applied.
void ApplyFade(goSoldier* creature, float alpha) {
    float* factors = PlacementCreature().fadeFactors(creature);
    if (factors == nullptr) return;
    factors[kScriptFadeFactor] = alpha;
    PlacementCreature().applyFade(creature);
}

} // namespace

// A heading of 90 gives c = 0 and s = 1, so row x is (0, 0, -1) and row z is (1, 0, 0). The w of
// the position is ignored and set to 1.
Mat44 Placement_HeadingTransform(float headingDegrees, Vec4 position) {
    const float h = headingDegrees * kDegrees;
    const float c = std::cos(h), s = std::sin(h);
    return Mat44_FromRows(Vec4_Set(c, 0.0f, -s, 0.0f), Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f), Vec4_Set(s, 0.0f, c, 0.0f),
                          Vec4_Set(Vec4_GetX(position), Vec4_GetY(position), Vec4_GetZ(position), 1.0f));
}

// The order of the products matters: with row vectors the turn about x applies first, then y, then
// z. Mul takes its destination as the middle argument.
Mat44 Placement_EulerRotation(float xDegrees, float yDegrees, float zDegrees) {
    const float a = xDegrees * kDegrees, b = yDegrees * kDegrees, c = zDegrees * kDegrees;
    const Mat44 rx = Mat44_FromRows(Vec4_UnitX(), Vec4_Set(0.0f, std::cos(a), std::sin(a), 0.0f),
                                    Vec4_Set(0.0f, -std::sin(a), std::cos(a), 0.0f), Vec4_UnitW());
    const Mat44 ry = Mat44_FromRows(Vec4_Set(std::cos(b), 0.0f, -std::sin(b), 0.0f), Vec4_UnitY(),
                                    Vec4_Set(std::sin(b), 0.0f, std::cos(b), 0.0f), Vec4_UnitW());
    const Mat44 rz = Mat44_FromRows(Vec4_Set(std::cos(c), std::sin(c), 0.0f, 0.0f),
                                    Vec4_Set(-std::sin(c), std::cos(c), 0.0f, 0.0f), Vec4_UnitZ(), Vec4_UnitW());
    Mat44 out;
    Mat44::Mul(rx, out, ry);
    // out is both left factor and destination, so this relies on Mul allowing the two to be the
    // same matrix.
    Mat44::Mul(out, out, rz);
    return out;
}

// With height 2, t = 0.25 gives 1.5, t = 0.5 gives the full 2, and t = 0 and t = 1 give 0.
float Placement_ArcOffset(float height, float t) {
    // The same curve as H - (t L - L/2)^2 / (L^2 / 4H), without the division by H.
    return 4.0f * height * t * (1.0f - t);
}

void SCR_Teleport::OnExecute(goSoldier* creature) {
    if (creature != nullptr) {
        const auto record = ActionRecord_As<ActionTeleport>(Definition());
        TeleportWithPartner(creature, Placement_HeadingTransform(record.YRotation, HalfPoint(record.ExactPos)), 1);
    }
    MarkNodeFinished();
}

void SCR_Align::OnExecute(goSoldier* creature) {
    if (creature != nullptr) {
        const auto record = ActionRecord_As<ActionAlign>(Definition());
        const Mat44 transform = Placement_HeadingTransform(record.YRotation, HalfPoint(record.ExactPos));
        AlignOne(creature, transform);
        // The partner goes through the same steps with its own smoothing record, so its own lock
        // bit decides.
        if (goSoldier* partner = Partner(creature)) AlignOne(partner, transform);
    }
    MarkNodeFinished();
}

// Takes only the position from the target; the heading comes from the record. Without a match in
// the radius the creature stays where it is.
void SCR_TeleportToID::OnExecute(goSoldier* creature) {
    if (creature != nullptr) {
        const auto record = ActionRecord_As<ActionTeleportToID>(Definition());
        goSoldier* target = PlacementCreature().findNearestWithId(creature, record.ID, record.Radius);
        if (target != nullptr && target != creature) {
            Vec4 at = WorldPosition(target);
            // Bit 0 replaces the height alone: a target at (4, 7, 9) with YHeight 2 gives (4, 2,
            // 9).
            if ((record.head.Flags & 0x1) != 0) at = Vec4_Set(Vec4_GetX(at), record.YHeight, Vec4_GetZ(at), 1.0f);
            TeleportWithPartner(creature, Placement_HeadingTransform(record.YRotation, at), 1);
        }
    }
    MarkNodeFinished();
}

// Needs an AI creature, a move target and a navigation point near that target; if one is missing
// the creature is not moved.
void SCR_TargetRadiusTeleport::OnExecute(goSoldier* creature) {
    const PlacementCreatureFields& f = PlacementCreature();
    goSoldier* target = creature != nullptr && f.isAI(creature) ? f.moveTarget(creature) : nullptr;
    if (target != nullptr) {
        const auto record = ActionRecord_As<ActionTargetRadiusTeleport>(Definition());
        Mat44 targetWorld;
        (void)f.worldMatrix(target, &targetWorld);
        const Vec4 p = targetWorld.r[3];
        Vec4 q;
        if (f.randomNavPointAround(creature, p, record.Radius, &q)) {
            // d runs from the target out to the chosen point and becomes the z axis. Creatures
            // face along -z, so the creature looks back at the target.
            const Vec4 d = Vec4_Sub(q, p);
            const float d2 = Vec4_GetX(d) * Vec4_GetX(d) + Vec4_GetY(d) * Vec4_GetY(d) + Vec4_GetZ(d) * Vec4_GetZ(d);
            // If the point all but coincides with the target there is no direction to normalise,
            // so the target's own z axis is used.
            Vec4 z = d2 > 1e-30f ? Vec4_Scale(d, 1.0f / std::sqrt(d2)) : targetWorld.r[2];
            z = Vec4_Set(Vec4_GetX(z), Vec4_GetY(z), Vec4_GetZ(z), 0.0f);
            Vec4 y = Vec4_UnitY();
            Mat44 transform;
            (void)Mat_OrthoBasisFromZY(&transform, &z, &y);
            // Height is an absolute world height, not an offset from the target or the navigation
            // point.
            transform.r[3] = Vec4_Set(Vec4_GetX(q), record.Height, Vec4_GetZ(q), 1.0f);
            TeleportWithPartner(creature, transform, 5);
        }
    }
    MarkNodeFinished();
}

void SCR_JumpToPosition::OnFirstStart(goSoldier* creature) {
    if (creature != nullptr) start = WorldPosition(creature);
}

// Moves the creature along a level line from start to target, adds the arc on top and turns it
// towards the record's rotation. Progress before Takeoff only refreshes the start; progress after
// Landing pins the creature to the target.
void SCR_JumpToPosition::OnExecute(goSoldier* creature) {
    if (creature == nullptr) return;
    const auto record = ActionRecord_As<ActionJumpToPosition>(Definition());
    const Vec4 target = HalfPoint(record.Position);
    // The start is taken at the target's height, so only the arc changes y. From start (0, 5, 0)
    // to target (3, 1, 4) the line begins at (0, 1, 0) and is 5 long; with JumpHeight 2, t = 0.5
    // gives (1.5, 3, 2).
    Vec4 from = Vec4_Set(Vec4_GetX(start), Vec4_GetY(target), Vec4_GetZ(start), 1.0f);
    Vec4 along = Vec4_Sub(target, from);
    float length = std::sqrt(Vec4_GetX(along) * Vec4_GetX(along) + Vec4_GetZ(along) * Vec4_GetZ(along));
    // Dividing by a zero length would make the position NaN.
    if (length > 0.0f) {
        along = Vec4_Scale(along, 1.0f / length);
    } else {
        from = Vec4_Add(target, Vec4_Set(0.01f, 0.0f, 0.0f, 0.0f));
        length = 0.01f;
    }
    const float p = ScriptNode_GetProgress(this);
    // No transform is set in this phase. The first call at or past Takeoff uses the start stored
    // by the previous call, or by OnFirstStart.
    if (p < record.Takeoff) {
        start = WorldPosition(creature); // follows the creature until the jump begins
        return;
    }
    const Mat44 rotation = Placement_EulerRotation(HalfToFloatFast(record.Rotation[0]),
                                                   HalfToFloatFast(record.Rotation[1]),
                                                   HalfToFloatFast(record.Rotation[2]));
    const float width = record.Landing - record.Takeoff;
    Mat44 transform;
    // The negated test also sends a NaN width here, away from the division below.
    if (p > record.Landing || !(width > kPlacementWindowEpsilon)) {
        // Past the window (or a window of no width: a step at its start) it holds the target.
        (void)Mat44_FromQuatPos(&transform, Quat_FromMatrix(rotation), target);
    } else {
        // Takeoff 0.2, Landing 0.7 and p = 0.45 give t = 0.5.
        const float t = (p - record.Takeoff) / width;
        Mat44 current;
        (void)PlacementCreature().worldMatrix(creature, &current);
        // The slerp starts from the creature's present rotation, not the one at takeoff, so each
        // call closes the share t of the turn still left, and t = 1 completes it.
        const Quat q = Quat_Slerp(Quat_FromMatrix(current), Quat_FromMatrix(rotation), Vec4_Splat(t));
        Vec4 at = Vec4_Add(from, Vec4_Scale(along, t * length));
        at = Vec4_Set(Vec4_GetX(at), Vec4_GetY(at) + Placement_ArcOffset(record.JumpHeight, t), Vec4_GetZ(at), 1.0f);
        (void)Mat44_FromQuatPos(&transform, q, at);
    }
    PlacementCreature().setWorldTransform(creature, transform);
}

// If the helper is started again, a count left from the earlier run would make it emit too few
// orbs.
void SCR_AbsorbOrbs::OnFirstStart(goSoldier*) {
    spawned = 0;
}

// Spawns the orbs that are due by now and not yet out. The origin, direction and joint are worked
// out once per call, so orbs of the same call share one spawn position.
void SCR_AbsorbOrbs::OnExecute(goSoldier* creature) {
    if (creature == nullptr) return;
    const PlacementCreatureFields& f = PlacementCreature();
    const auto record = ActionRecord_As<ActionAbsorbOrbs>(Definition());
    const float p = ScriptNode_GetProgress(this);
    const float on = On(), width = Off() - On();
    // A window of no width is a step at its start: every orb at once.
    const float g = width > kPlacementWindowEpsilon ? Clamp01((p - on) / width) : (p >= on ? 1.0f : 0.0f);
    const int32_t joint = f.jointIndex(creature, record.AttractJointName);
    goSoldier* origin = record.EmitLocation == 0   ? creature
                        : record.EmitLocation == 1 ? f.moveTarget(creature)
                                                   : nullptr;
    Vec4 m = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    // The aim point replaces a missing emit joint; without an origin creature m stays at the world
    // origin.
    if (origin != nullptr && !f.jointWorldPosition(origin, record.EmitJointName, &m)) m = f.aimPoint(origin, creature);
    Vec4 v;
    // The draw comes before the count is checked, so a call advances the random stream even when
    // no orb is due. Moving it into the loop would change the numbers later users of the stream
    // get.
    if (record.EmitPattern == 1) {
        const float angle = 6.2831855f * Ranmar_Uniform();
        v = Vec4_Set(std::sin(angle), 0.0f, std::cos(angle), 0.0f);
    } else {
        Ranmar_RandomUnitVector(&v);
    }
    const Vec4 spawnAt = Vec4_Add(m, Vec4_Scale(v, record.DistributionRadius));
    // With 10 orbs and g = 0.25, wanted is 2.5 and the loop stops at 3 spawned; g = 1 gives 10. A
    // zero or negative OrbsToEmit spawns none.
    const float wanted = float(record.OrbsToEmit) * g;
    while (float(spawned) < wanted) {
        if (record.Orb != nullptr)
            f.spawnOrb(record.Orb, m, spawnAt, f.absorbHandle(creature), joint, record.AttractYOffset,
                       record.AttractZOffset);
        // Counted even when the record has no Orb, otherwise the loop would not end.
        ++spawned;
    }
}

// Continues from the script alpha the creature already has, so a new fade does not jump; missing
// factors count as 1. Setting owner keeps OnExecute from taking this start for a take-over.
void SCR_Fade::OnFirstStart(goSoldier* creature) {
    if (creature == nullptr) return;
    const float* factors = PlacementCreature().fadeFactors(creature);
    alpha = factors != nullptr ? factors[kScriptFadeFactor] : 1.0f;
    owner = node;
    ApplyFade(creature, alpha);
}

void SCR_Fade::OnExecute(goSoldier* creature) {
    if (creature == nullptr) return;
    // A take-over moves this helper under the new node, which skipped its first start: the
    // replacing fade starts from alpha 0.
    if (owner != node) {
        owner = node;
        alpha = 0.0f;
    }
    const auto record = ActionRecord_As<ActionFade>(Definition());
    // FadeTime 2 and a time step of 0.5 give 0.25, so four calls go from 0 to 1. FadeTime 0 does
    // the whole change in one call, without a division.
    const float step = record.FadeTime != 0.0f ? PlacementCreature().timeStep(creature) / record.FadeTime : 1.0f;
    // The clamp holds the alpha at 0 or 1 once reached; later calls keep writing that value until
    // the node stops.
    alpha = Clamp01((record.FadeFlags & kFadeIn) != 0 ? alpha + step : alpha - step);
    ApplyFade(creature, alpha);
}

// Puts the script factor back to 1 whichever way the fade ran, so a fade-out does not outlast its
// node.
void SCR_Fade::OnStop(goSoldier* creature) {
    alpha = 1.0f;
    if (creature != nullptr) ApplyFade(creature, 1.0f);
}
