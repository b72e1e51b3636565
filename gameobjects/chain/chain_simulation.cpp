/*
 * Simulates a chain as points that hold a position and a previous position, whose difference is
 * the velocity per step. Update reads the anchors' objects, divides the frame into steps, and in
 * each step satisfies the constraints before it moves the points. Two ranges take part, the lead
 * [0, leadEnd) and the active part from activeStart on; the points between them rest. A negative w
 * in the previous position exempts a point from solving and integration until Update has run
 * through. Construct comes before Init, and Init before the anchors, because SetAnchor refuses
 * points beyond the count.
 */
#include "gameobjects/chain/chain_simulation.h"

#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/seams.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kGravity = 9.82f;
// A squared distance: a point counts as resting when its last step was about 0.003 units or less.
constexpr float kRestSquared = 1e-5f;
constexpr float kSleepAfter = 0.5f;
constexpr int32_t kIterations = 4;

float LengthSquared3(Vec4 v) {
    return Vec4_GetX(Vec4_LengthSquared3(v));
}

float Power(float base, float exponent) {
    // A zero base gives 0 for any exponent, where std::pow would return 1 for an exponent of 0.
    return base == 0.0f ? 0.0f : std::pow(base, exponent);
}

/// The creature bound to the object, or null.
goCreature* CreatureOf(uint64_t object) {
    goGameObject* found = object != 0 ? GameObjectId_Resolve(object) : nullptr;
    // static_cast checks nothing at run time, so the kind must be known before the cast below.
    if (found == nullptr || found->controller == nullptr || found->controller->kind != kGoControllerCreature)
        return nullptr;
    return static_cast<goCreature*>(static_cast<goBase*>(found->controller));
}

Vec4 CreaturePosition(goCreature* creature) {
    Vec4 at;
    creature->GetWorldPosition(&at);
    return Vec4_SetW(at, Vec4_Splat(1.0f));
}

/// offset × the joint's world matrix, or the offset alone when the object is gone.
Vec4 AnchorWorldPosition(const ChainAnchor& anchor) {
    Mat44 joint = Mat44_Identity();
    goGameObject* object = anchor.object != 0 ? GameObjectId_Resolve(anchor.object) : nullptr;
    if (object != nullptr) {
        if (object->skeleton != nullptr) {
            anmSkeleton_UpdateWorldMatrices(object->skeleton, 0, 1);
            anmSkeleton_GetJointWorldMatrix(object->skeleton, anchor.joint, &joint);
        } else {
            // An object without a skeleton holds the chain at its own placement.
            object->transform.GetWorldMatrix(&joint);
        }
    }
    Mat44 world;
    // The result goes into the middle argument.
    Mat44::Mul(anchor.offset, world, joint);
    return Vec4_SetW(world.r[3], Vec4_Splat(1.0f));
}

} // namespace

// Moves p out of whatever it has entered and sets q so that p - q is the velocity it leaves with.
// Ground, cylinders and planes follow one another, each working on the result of the one before.
void ChainPointCollider::Project(Vec4* p, Vec4* q) const {
    Vec4 P = *p;
    Vec4 Q = *q;
    const float g = Vec4_GetY(ground);
    const float d = Vec4_GetY(P) - g;
    if (d < 0.0f) {
        const float e = d > -0.1f ? 0.1f : bounce;
        // d is negative, so the point ends above the ground by a share of its depth: at d = -0.05
        // it is placed 0.005 above.
        P = Vec4_SetY(P, Vec4_Splat(g - d * e));
        const Vec4 v = Vec4_Sub(Q, P);
        const float vy = Vec4_GetY(v);
        const float f = vy > 0.2f ? 0.85f : 0.1f;
        // Drawing the previous position toward the new one brakes the point: a fast fall keeps
        // 0.85 of its motion, a slow one or a slide a tenth.
        Q = Vec4_Add(P, Vec4_Scale(v, f));
        // With the previous height at ground level, the small lift above becomes an upward bounce.
        // When there is next to no vertical motion both heights are made equal and the point
        // settles.
        Q = Vec4_SetY(Q, Vec4_Splat(vy * vy > 0.0001f ? g : Vec4_GetY(P)));
    }
    for (int32_t i = 0; i < cylinderCount; ++i) {
        const ChainCylinder& c = cylinders[i];
        const float cx = Vec4_GetX(c.position), cy = Vec4_GetY(c.position), cz = Vec4_GetZ(c.position);
        const float dx = Vec4_GetX(P) - cx, dz = Vec4_GetZ(P) - cz;
        const float r2 = dx * dx + dz * dz;
        const float py = Vec4_GetY(P);
        // Tests an upright cylinder that begins at its position and reaches up by height. The
        // negated comparisons also skip a point with NaN coordinates.
        if (!(r2 < c.radiusSquared) || !(cy < py) || !(py < cy + c.height)) continue;
        const float dist = ChainFastSqrt(r2);
        float k = (c.radius - dist) / dist;
        if (c.attract != 0) {
            // An attracting cylinder shifts the point level along the line from its own centre to
            // attractCentre, by at most a fifth of that distance. Q stays, so the shift also
            // becomes velocity.
            const float a = std::min(std::fabs(k), 0.2f);
            P = Vec4_Add(P, Vec4_Set((Vec4_GetX(attractCentre) - cx) * a, 0.0f,
                                     (Vec4_GetZ(attractCentre) - cz) * a, 0.0f));
            continue;
        }
        // The previous position lies on the other side of the axis, so the point crossed it in one
        // step. The negative k sends it back toward the side it came from instead of out at the
        // far side.
        if ((Vec4_GetX(Q) - cx) * dx + (Vec4_GetZ(Q) - cz) * dz < 0.0f) k = -(dist + c.radius) / dist;
        const float exact = std::sqrt(r2);
        // A point right on the axis has no direction to be pushed in and is left alone; the exact
        // root makes the direction below a true unit vector.
        if (exact > 0.0f) {
            const float m = std::min(pushSpeed * kChainFixedStep, k) / exact;
            P = Vec4_Add(P, Vec4_Set(dx * m, 0.0f, dz * m, 0.0f));
        }
    }
    for (int32_t i = 0; i < planeCount; ++i) {
        const ChainPlane& plane = planes[i];
        const float t = Vec4_GetX(Vec4_Dot3(Vec4_Sub(P, plane.point), plane.normal));
        if (!(t < 0.0f)) continue;
        // t is the signed distance to the plane, which holds because AddPlane stores unit normals.
        const Vec4 P1 = Vec4_Sub(P, Vec4_Scale(plane.normal, t));
        P = Vec4_Sub(P1, Vec4_Scale(plane.normal, t * bounce));
        const Vec4 delta = Vec4_Sub(P1, P);
        // With bounce 0.5 and t = -0.1 the point ends 0.05 in front of the plane and Q lies on it,
        // so it leaves at 0.05 a step. Rebounds of 0.01 or less are all but stopped.
        if (LengthSquared3(delta) > 0.0001f)
            Q = P1;
        else
            Q = Vec4_Add(P, Vec4_Scale(delta, Vec4_GetX(Vec4_Dot3(plane.normal, delta))));
    }
    *p = P;
    *q = Q;
}

// Gives the members their starting values, with no points and no anchors. Init does not touch the
// grab, the sleep state or the flip flags, so a chain that is set up again keeps them unless this
// runs first.
void ChainSimulation::Construct() {
    referenceFrame = Mat44_Identity();
    for (Mat44& m : linkMatrices) m = Mat44_Identity();
    for (ChainAnchor& a : anchors) a = ChainAnchor{Mat44_Identity(), 0, Vec4_UnitW(), Vec4_Zero(), 0, 0, 0};
    for (ChainPoint& p : points) p = {Vec4_UnitW(), Vec4_UnitW()};
    for (Vec4& p : renderPoints) p = Vec4_UnitW();
    for (Vec4& p : splineControlPoints) p = Vec4_UnitW();
    std::fill_n(linkFlipFlags, kChainMaxLinks, uint8_t{0xFF});
    for (Vec4& p : throwCurve) p = Vec4_UnitW();
    collider = ChainPointCollider{};
    ClearPlanes();
    for (ChainCylinder& c : collider.cylinders) c = ChainCylinder{0, Vec4_UnitW(), 0.0f, 0.0f, 0.0f, 0};
    collider.ground = Vec4_UnitW();
    collider.attractCentre = Vec4_UnitW();
    collider.bounce = 1.0f;
    collider.pushSpeed = 30.0f;
    minLinkLength = maxLinkLength = 0.0f;
    dampingBaseUp = dampingBaseDown = 0.0f;
    linkParam = linkParamAlt = 0.0f;
    linkParamBand = 1.0f;
    linkParamThreshold = 0.0f;
    linkParamCurve = nullptr;
    grabTarget = Vec4_UnitW();
    grabIndex = 0;
    grabActive = 0;
    wobblePhase[0] = wobblePhase[1] = wobblePhase[2] = 0.0f;
    externalAccelerationDirection = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
    externalAccelerationScale = 0.0f;
    throwBumpOffset = Vec4_Zero();
    stiffness = 1.0f;
    timeAccumulator = 0.0f;
    floorHeight = 0.0f;
    gravityScale = 1.0f;
    restTimer = 0.0f;
    pointCount = anchorCount = 0;
    leadEnd = activeStart = activeEnd = 0;
    throwCurveCount = renderPointCount = splineControlCount = 0;
    throwCurveLaid = straightenEnabled = useLinkParamPair = asleep = paused = 0;
    forceAlternateReference = shadowFlag = hidden = 0;
    enabled = maySleep = collisionEnabled = 1;
}

void ChainSimulation::Init(int32_t count, const float params[4], Vec4 startPosition, float bounce,
                           float stiff) {
    if (count > kChainMaxPoints) {
        tb::DebugPrintf("chain: %d points asked, %d kept (the limit)\n", count, kChainMaxPoints);
        count = kChainMaxPoints;
    }
    // A negative count gives an empty chain, and the whole count is active with no lead.
    pointCount = activeEnd = std::max(count, 0);
    anchorCount = leadEnd = activeStart = 0;
    minLinkLength = params[0];
    maxLinkLength = params[1];
    dampingBaseUp = params[2];
    dampingBaseDown = params[3];
    ClearPlanes();
    collider.cylinderCount = 0;
    timeAccumulator = 0.0f;
    externalAccelerationDirection = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
    externalAccelerationScale = 0.0f;
    for (int32_t i = 0; i < kChainMaxPoints; ++i) linkMatrices[i] = Mat44_Identity();
    const Vec4 at = Vec4_SetW(startPosition, Vec4_Splat(1.0f));
    // All points start on one spot and at rest; the solver spreads them from there.
    for (int32_t i = 0; i < pointCount; ++i) points[i] = {at, at};
    collider.bounce = bounce;
    stiffness = stiff;
}

bool ChainSimulation::SetAnchor(int32_t pointIndex, uint64_t object, int32_t joint, const Mat44& offset) {
    if (pointIndex < 0 || pointIndex >= pointCount) {
        tb::DebugPrintf("chain: anchor at point %d refused (%d points)\n", pointIndex, pointCount);
        return false;
    }
    // A point has at most one anchor: setting it again overwrites the slot, and that works even
    // when all slots are taken.
    int32_t slot = 0;
    while (slot < anchorCount && anchors[slot].pointIndex != pointIndex) ++slot;
    if (slot == anchorCount) {
        if (anchorCount >= kChainMaxAnchors) {
            tb::DebugPrintf("chain: a fifth anchor refused (limit %d)\n", kChainMaxAnchors);
            return false;
        }
        ++anchorCount;
    }
    ChainAnchor& a = anchors[slot];
    a.pointIndex = pointIndex;
    a.object = object;
    a.joint = joint;
    a.offset = offset;
    // Needs the object, joint and offset stored above. Taking the place now, with no velocity,
    // lets the next Update measure just the movement since this call.
    a.lastWorldPosition =
        object != 0 && GameObjectId_Resolve(object) != nullptr ? AnchorWorldPosition(a) : Vec4_UnitW();
    a.velocity = Vec4_Zero();
    a.resetVelocity = 0;
    return true;
}

void ChainSimulation::RemoveAnchor(int32_t pointIndex) {
    for (int32_t i = 0; i < anchorCount; ++i) {
        if (anchors[i].pointIndex != pointIndex) continue;
        // The last anchor fills the gap, so the order of the anchors can change.
        anchors[i] = anchors[--anchorCount];
        return;
    }
}

void ChainSimulation::ResetAnchorVelocities() {
    // Meant for jumps: the next Update takes the new place with no velocity, so the chain is not
    // swept along the whole way.
    for (int32_t i = 0; i < anchorCount; ++i) anchors[i].resetVelocity = 1;
}

bool ChainSimulation::AddCylinder(const ChainCylinder& cylinder) {
    if (collider.cylinderCount >= kChainMaxCylinders) {
        tb::DebugPrintf("chain: a fifth cylinder refused (limit %d)\n", kChainMaxCylinders);
        return false;
    }
    // The cylinder is stored as given; the caller must keep radiusSquared equal to radius squared,
    // since the collision test reads one and the push the other.
    collider.cylinders[collider.cylinderCount++] = cylinder;
    return true;
}

bool ChainSimulation::AddCylinder(goCreature* creature, uint64_t object, float radiusScale, bool attract) {
    if (creature == nullptr) return false;
    // Half the capsule's radius times the scale: 0.8 at scale 1 gives 0.4, with 0.16 stored as its
    // square.
    const float radius = creature->GetCapsuleRadius() * 0.5f * radiusScale;
    return AddCylinder(ChainCylinder{object, CreaturePosition(creature), radius, radius * radius,
                                     creature->GetCapsuleHeight() * 0.5f,
                                     static_cast<uint8_t>(attract ? 1 : 0)});
}

// Returns the number of planes held, also when the new one is refused.
int32_t ChainSimulation::AddPlane(Vec4 point, Vec4 normal) {
    if (collider.planeCount >= kChainMaxPlanes) {
        tb::DebugPrintf("chain: a fifth plane refused (limit %d)\n", kChainMaxPlanes);
        return collider.planeCount;
    }
    collider.planes[collider.planeCount++] = {point, Vec4_Normalize3ZeroW(normal)};
    return collider.planeCount;
}

void ChainSimulation::ClearPlanes() {
    for (ChainPlane& p : collider.planes) p = {Vec4_UnitW(), Vec4_UnitY()};
    collider.planeCount = 0;
}

void ChainSimulation::SetRanges(int32_t newLeadEnd, int32_t newActiveStart) {
    newLeadEnd = std::clamp(newLeadEnd, 0, pointCount);
    newActiveStart = std::clamp(newActiveStart, 0, pointCount);
    // Points that join the front of the active part take over its first point, so they do not
    // start from places they held long ago. With activeStart at pointCount there is no such point
    // to copy.
    if (newActiveStart < activeStart && activeStart < pointCount) {
        const ChainPoint first = points[activeStart];
        for (int32_t i = newActiveStart; i < activeStart; ++i) {
            points[i] = first;
            linkMatrices[i] = Mat44_Identity();
            linkMatrices[i].r[3] = Vec4_SetW(first.previous, Vec4_Splat(1.0f));
        }
    }
    if (newLeadEnd > leadEnd) {
        // New lead points start on the last one: going from 2 to 5 puts points 2, 3 and 4 on point
        // 1.
        const ChainPoint end = points[std::max(leadEnd - 1, 0)];
        for (int32_t i = leadEnd; i < newLeadEnd; ++i) points[i] = end;
    }
    leadEnd = newLeadEnd;
    activeStart = newActiveStart;
}

// The grab lasts until it is switched off here. The index is clamped and the one in use returned;
// for an empty chain that is 0, which the solver then ignores.
int32_t ChainSimulation::SetGrab(bool active, Vec4 target, int32_t index) {
    grabActive = active ? 1 : 0;
    grabTarget = target;
    grabIndex = std::clamp(index, 0, std::max(pointCount - 1, 0));
    return grabIndex;
}

void ChainSimulation::SetLinkParams(const float params[4], const EaseCurve* curve) {
    linkParam = params[0];
    linkParamAlt = params[1];
    linkParamBand = params[2];
    linkParamThreshold = params[3];
    linkParamCurve = curve;
}

void ChainSimulation::SetPointPosition(int32_t index, Vec4 position, bool alsoPrevious) {
    if (index < 0 || index >= pointCount) return;
    points[index].position = position;
    // Without this the jump from the old previous position counts as velocity in the next step.
    if (alsoPrevious) points[index].previous = position;
}

Vec4 ChainSimulation::GetPointPosition(int32_t index) const {
    return index >= 0 && index < pointCount ? points[index].position : Vec4_UnitW();
}

void ChainSimulation::Translate(Vec4 offset) {
    const Vec4 move = Vec4_MaskXYZ(offset);
    for (int32_t i = 0; i < pointCount; ++i) {
        points[i].position = Vec4_Add(points[i].position, move);
        points[i].previous = Vec4_Add(points[i].previous, move);
    }
    // The anchors' last places move along, so the next Update does not take the shift for anchor
    // velocity.
    for (int32_t i = 0; i < anchorCount; ++i)
        anchors[i].lastWorldPosition = Vec4_Add(anchors[i].lastWorldPosition, move);
}

// Sets the velocity by moving the previous positions back, so it is a distance per step, not per
// second. It also wakes and unpauses the chain.
void ChainSimulation::ApplyVelocity(Vec4 velocity, int32_t from, int32_t to, float falloff) {
    asleep = paused = 0;
    restTimer = 0.0f;
    if (pointCount <= 0) return;
    from = std::clamp(from, 0, pointCount - 1);
    // The end is exclusive and may be -1, so that a walk down the chain can include point 0. From
    // 5 to -1 with a falloff of 0.5, point 5 gets all of it, point 4 half and point 3 a quarter.
    to = std::clamp(to, -1, pointCount);
    const int32_t step = to >= from ? 1 : -1;
    float k = 1.0f;
    for (int32_t i = from; i != to; i += step, k *= falloff)
        points[i].previous = Vec4_Sub(points[i].position, Vec4_Scale(velocity, k));
}

// Projects one point out of the colliders and pulls it and the point before it back within the
// length limits. The index must be at least 1.
void ChainSimulation::SolveLink(int32_t index) {
    ChainPoint& point = points[index];
    if (Vec4_GetW(point.previous) < 0.0f) return;
    Vec4 c = point.position;
    Vec4 previous = point.previous;
    if (collisionEnabled != 0) collider.Project(&c, &previous);
    Vec4& parent = points[index - 1].position;
    const Vec4 d = Vec4_MaskXYZ(Vec4_Sub(parent, point.position));
    const float len = ChainFastSqrt(LengthSquared3(d));
    // Within the limits the parent stays; coincident points give a zero correction.
    if (len > maxLinkLength || len < minLinkLength) {
        const float limit = len > maxLinkLength ? maxLinkLength : minLinkLength;
        // Each end takes half the error: at stiffness 1, a limit of 1 and a length of 1.2, both
        // move by 0.1.
        const Vec4 corr = Vec4_Scale(d, stiffness * 0.5f * (len - limit) / len);
        parent = Vec4_Sub(parent, corr);
        c = Vec4_Add(c, corr);
    }
    point.position = c;
    point.previous = previous;
}

void ChainSimulation::SatisfyConstraints(float fraction) {
    // Spreads the anchors' movement over the frame's steps: in the first of four the lag is 0.75,
    // so an anchor stands a quarter of the way from its old place to the new.
    const float lag = std::clamp(1.0f - fraction, 0.0f, 1.0f);
    for (int32_t iteration = 0; iteration < kIterations; ++iteration) {
        // Repeated in each iteration, because SolveLink also moves the parent point and would drag
        // anchored points off their places.
        for (int32_t i = 0; i < anchorCount; ++i) {
            const ChainAnchor& a = anchors[i];
            if (a.pointIndex < 0 || a.pointIndex >= pointCount) continue;
            const Vec4 p = Vec4_Sub(a.lastWorldPosition, Vec4_Scale(a.velocity, lag));
            points[a.pointIndex] = {p, p};
        }
        if (grabActive != 0 && grabIndex >= 0 && grabIndex < pointCount)
            points[grabIndex].position = points[grabIndex].previous = grabTarget;
        // Ties the two ranges together: the point before the active part, which serves its first
        // link as parent, is put on the end of the lead.
        if (leadEnd > 0 && leadEnd < activeStart)
            points[activeStart - 1].position = points[leadEnd - 1].position;
        for (int32_t i = 1; i < leadEnd; ++i) SolveLink(i);
        int32_t first = activeStart;
        // Point 0 has no parent to solve against, so it is just kept out of the colliders.
        if (activeStart == 0) {
            if (collisionEnabled != 0 && pointCount > 0)
                collider.Project(&points[0].position, &points[0].previous);
            first = 1;
        }
        for (int32_t i = first; i < activeEnd; ++i) SolveLink(i);
    }
}

void ChainSimulation::IntegratePoint(ChainPoint* point, float maxStep, float gravity, float h2, float dUp,
                                     float dDown) {
    if (Vec4_GetW(point->previous) < 0.0f) return;
    const Vec4 v = Vec4_MaskXYZ(Vec4_Sub(point->position, point->previous));
    // The lower bound keeps the division for s finite when the point stands still.
    const float len = std::max(ChainFastSqrt(LengthSquared3(v)), 1e-4f);
    const float s = std::min(len, maxStep) / len;
    // Height is damped differently for rising and falling points; the sideways axes use the rising
    // factor.
    const float k = Vec4_GetY(v) >= 0.0f ? dUp : dDown;
    const Vec4 move = Vec4_Mul(Vec4_Scale(v, s), Vec4_Set(dUp, k, dUp, 1.0f));
    const Vec4 acceleration =
        Vec4_Sub(Vec4_Scale(Vec4_MaskXYZ(externalAccelerationDirection), externalAccelerationScale),
                 Vec4_Set(0.0f, gravity, 0.0f, 0.0f));
    // Saved before the move, so that the next step finds its velocity in the difference.
    point->previous = point->position;
    point->position = Vec4_Add(Vec4_Add(point->position, move), Vec4_Scale(acceleration, h2));
}

// The last solve and the integration move anchored points again; this puts them back exactly for
// drawing and for the rest test.
void ChainSimulation::PinAnchors() {
    for (int32_t i = 0; i < anchorCount; ++i) {
        const ChainAnchor& a = anchors[i];
        if (a.pointIndex >= 0 && a.pointIndex < pointCount)
            points[a.pointIndex] = {a.lastWorldPosition, a.lastWorldPosition};
    }
}

void ChainSimulation::Update(float dt) {
    // A paused chain does not read its anchors either, so the first Update afterwards sees all
    // their movement since as one step.
    if (enabled == 0 || paused != 0) return;
    for (int32_t i = 0; i < collider.cylinderCount; ++i) {
        ChainCylinder& c = collider.cylinders[i];
        if (goCreature* creature = CreatureOf(c.object)) c.position = CreaturePosition(creature);
    }
    for (int32_t i = 0; i < anchorCount; ++i) {
        ChainAnchor& a = anchors[i];
        const Vec4 p = AnchorWorldPosition(a);
        if (a.resetVelocity != 0) {
            a.velocity = Vec4_Zero();
            a.resetVelocity = 0;
        } else {
            a.velocity = Vec4_MaskXYZ(Vec4_Sub(p, a.lastWorldPosition));
        }
        a.lastWorldPosition = p;
    }
    // The anchors and cylinders were refreshed above, so a sleeping chain is compared with where
    // they are now.
    if (asleep != 0) {
        bool still = true;
        for (int32_t i = activeStart; i < pointCount && still; ++i)
            still = IsPointAtRest(i) && !IsDisplacedByCollider(i);
        // An anchor whose object moved wakes the chain: asleep, its links would stay behind.
        for (int32_t i = 0; i < anchorCount && still; ++i) {
            const ChainAnchor& a = anchors[i];
            still =
                a.pointIndex < 0 || a.pointIndex >= pointCount ||
                LengthSquared3(Vec4_Sub(points[a.pointIndex].position, a.lastWorldPosition)) <= kRestSquared;
        }
        if (still) return;
        asleep = 0;
    }

    // A non-finite frame time runs nothing rather than poison the accumulator.
    if (!std::isfinite(dt)) dt = 0.0f;
    // Time runs at 0.8 of the frame's: 1/60 s adds about 0.0133, which is 3.33 steps, so three run
    // and the rest waits.
    timeAccumulator += dt * 0.8f;
    // Written as a negation so that NaN is reset as well as a negative value.
    if (!(timeAccumulator >= 0.0f)) timeAccumulator = 0.0f;
    int32_t n = 0;
    const float due = timeAccumulator * 249.99998f;
    // 2147483520 is the largest float below 2^31; casting anything greater to int32_t would be
    // undefined.
    if (due >= 1.0f) n = due >= 2147483520.0f ? INT32_MAX : static_cast<int32_t>(due);
    float h = kChainFixedStep;
    int32_t steps = n;
    if (n == 0) {
        h = dt;
        steps = dt > 0.0f ? 1 : 0;
    } else if (n > kChainMaxSubsteps) {
        tb::DebugPrintf("chain: %d substeps due, %d run (the limit); the rest of the frame time is dropped\n",
                        n, kChainMaxSubsteps);
        steps = kChainMaxSubsteps;
        // Keeps just the part of a step left over. n is cleared so that the subtraction after the
        // loop does not take the time off a second time.
        timeAccumulator = std::fmod(timeAccumulator, kChainFixedStep);
        n = 0;
    }
    const float gravity = gravityScale * kGravity;
    for (int32_t i = 1; i <= steps; ++i) {
        SatisfyConstraints(static_cast<float>(i) / static_cast<float>(steps));
        // The damping bases are the share of velocity kept over 1/60 s; the exponent scales that
        // to the step, so a base of 0.9 gives about 0.95 for 1/120 s.
        const float dUp = Power(dampingBaseUp, 60.0f * h);
        const float dDown = Power(dampingBaseDown, 60.0f * h);
        for (int32_t p = 0; p < leadEnd; ++p)
            IntegratePoint(&points[p], 100.0f * h, gravity, h * h, dUp, dDown);
        for (int32_t p = activeStart; p < activeEnd; ++p)
            IntegratePoint(&points[p], 100.0f * h, gravity, h * h, dUp, dDown);
    }
    // Clears the kinematic marks: a lay-out holds its points for one Update and has to be repeated
    // each frame to keep them.
    for (int32_t i = 0; i < pointCount; ++i) {
        points[i].position = Vec4_SetW(points[i].position, Vec4_Splat(1.0f));
        points[i].previous = Vec4_SetW(points[i].previous, Vec4_Splat(1.0f));
    }
    timeAccumulator -= static_cast<float>(n) * h;
    throwCurveLaid = 0;
    PinAnchors();
    activeEnd = pointCount;
    if (IsAtRest()) {
        restTimer += dt;
        // Rest has to last more than half a second without a break, since a single moving point
        // restarts the timer.
        if (restTimer > kSleepAfter) {
            if (maySleep != 0) asleep = 1;
            restTimer = 0.0f;
        }
    } else {
        restTimer = 0.0f;
    }
    // Fades by 0.6 a second, so from 1 it takes about 1.7 s to reach 0. It stands still while the
    // chain sleeps or is paused.
    linkParamAlt = std::max(0.0f, linkParamAlt - 0.6f * dt);
}

// Adds up the active links with the approximate root, so the sum suits comparisons with some
// tolerance.
float ChainSimulation::GetChainLength() const {
    float length = 0.0f;
    for (int32_t i = activeStart + 1; i < pointCount; ++i)
        length += ChainFastSqrt(LengthSquared3(Vec4_Sub(points[i].position, points[i - 1].position)));
    return length;
}

void ChainSimulation::GetQuarterPoints(Vec4 out[5]) const {
    if (pointCount <= 0) {
        for (int32_t i = 0; i < 5; ++i) out[i] = Vec4_UnitW();
        return;
    }
    const int32_t first = std::min(activeStart, pointCount - 1);
    // The quarter is rounded down and the last point set apart: ten points give 0, 2, 4, 6 and 9.
    // With fewer than five the first four entries are the same point.
    const int32_t q = std::max((pointCount - first - 1) / 4, 0);
    for (int32_t i = 0; i < 4; ++i) out[i] = points[first + i * q].position;
    out[4] = points[pointCount - 1].position;
}

bool ChainSimulation::IsPointAtRest(int32_t point) const {
    // A point outside the chain counts as resting, so it cannot keep the chain awake.
    if (point < 0 || point >= pointCount) return true;
    return LengthSquared3(Vec4_Sub(points[point].position, points[point].previous)) <= kRestSquared;
}

bool ChainSimulation::IsAtRest() const {
    for (int32_t i = activeStart; i < pointCount; ++i)
        if (!IsPointAtRest(i)) return false;
    return true;
}

bool ChainSimulation::IsDisplacedByCollider(int32_t point) const {
    if (point < 0 || point >= pointCount) return false;
    // Works on copies, so asking moves nothing.
    Vec4 p = points[point].position;
    Vec4 q = points[point].previous;
    collider.Project(&p, &q);
    // Height is left out: the ground lifts a point straight up, and a chain lying on it would
    // otherwise be woken again and again.
    return Vec4_GetX(p) != Vec4_GetX(points[point].position) ||
           Vec4_GetZ(p) != Vec4_GetZ(points[point].position);
}
