/*
 * Pushes or pulls the creatures around a soldier by walking the creature list through the
 * installed BodyCreature table and testing each candidate against a volume. For the clearing node,
 * the first start settles the joints, window length and push line. Each execute then rebuilds the
 * volume, filters the targets, measures their depth and writes an impulse or a move-to into their
 * motion records. The sonic nodes keep just a joint index between frames, check visibility once
 * per execute and apply force-based impulses directly. The table has to be installed before a node
 * starts, and the shape test has to precede the push, because it also finds the push centre.
 */
#include "script/nodes/body/area_nodes.h"

#include "core/reflection/half_float.h"
#include "core/system/engine_frame.h"
#include "script/nodes/node_creature.h"
#include "script/script_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

F3 HalfVector(const uint16_t (&h)[3]) {
    return {HalfToFloatFast(h[0]), HalfToFloatFast(h[1]), HalfToFloatFast(h[2])};
}
// Takes an offset given along the three axes to world space. With x, y, z the world axes, origin
// (1, 0, 0) and offset (0, 2, 0) give (1, 2, 0).
F3 Combine(F3 origin, F3 x, F3 y, F3 z, F3 offset) {
    return origin + x * offset.x + y * offset.y + z * offset.z;
}
// The w of 1 lets the matrix's translation apply, so this is for points and not for directions.
F3 ToVolume(const Mat44& toVolume, F3 p) {
    return F3_Of(Mat44_Transform(F3_Vec(p, 1.0f), toVolume));
}
float HorizontalLength(F3 v) {
    return std::sqrt(v.x * v.x + v.z * v.z);
}
// A zero-to-one clamp that takes NaN to 0.
float Clamp01(float v) {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}
// An empty list passes whatever its pointer holds; otherwise the whole span of 8-byte ids has to
// be readable.
bool ListReadable(const uint64_t* ids, uint32_t count) {
    return count == 0 || ActionRecord_Readable(ids, size_t(count) * sizeof(uint64_t));
}

// The creature list is asked for in batches of this many kept creatures.
constexpr int32_t kAreaBatch = 32;

// A disc a little wider than the node's own reach: the walk's reject may only leave out those
// the node's exact test would (NaN and infinity stay as they are).
float Widened(float radiusSquared) {
    // The relative part covers large radii and the constant covers those near zero: 100 becomes
    // about 100.1, and 0 becomes 0.000001.
    return radiusSquared + radiusSquared * 1e-3f + 1e-6f;
}

// Each creature the query keeps, in list order. The visits are flattened: they run for every
// creature within reach each frame, and the shape test and push helpers are small.
template <class Visit> void ForAreaCreatures(const AreaQuery& query, Visit&& visit) {
    const BodyCreatureFields& body = BodyCreature();
    AreaCreature batch[kAreaBatch];
    goSoldier* from = body.firstCreature();
    while (from != nullptr) {
        goSoldier* next = nullptr;
        // The returned count is clamped to the batch size, so a negative or oversized answer
        // cannot run the loop past the array.
        const int32_t n =
            std::clamp(body.areaCreatures(from, query, batch, kAreaBatch, &next), 0, kAreaBatch);
        for (int32_t i = 0; i < n; ++i) visit(batch[i]);
        if (next == from) break; // a walk always moves past the creature it starts from
        from = next;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// SCR_ClearRadius

void SCR_ClearRadius::OnFirstStart(goSoldier* self) {
    // The state is reset before the new values are worked out. A window from 0.2 to 0.5 of a 2
    // second clip at rate 2 lasts 0.3 seconds; without a move the duration, and so the window, is
    // 0.
    const BodyCreatureFields& body = BodyCreature();
    creature = self;
    definition = ActionRecord_As<ActionClearRadius>(Definition());
    volumeFrame = Mat44_Identity();
    pushCenter = pushLineEnd = {0.0f, 0.0f, 0.0f};
    pushLineLength = 0.0f;
    const ScriptMove* move = Params().move;
    const float duration = move != nullptr ? ScriptClock_GetClipDuration(move->clock) : 0.0f;
    const float rate = move != nullptr ? ScriptClock_GetRate(move->clock) : 1.0f;
    // A rate of 0 (or NaN) is read as 0.01: the window never divides by nothing.
    windowLength = (Off() - On()) * duration / std::max(rate, 0.01f);
    const int32_t joint = definition.JointName != 0 ? body.jointIndex(self, definition.JointName) : -1;
    const int32_t align =
        definition.AlignJointName != 0 ? body.jointIndex(self, definition.AlignJointName) : -1;
    // The indices are stored in 16 bits, so they are clamped first; -1 stands for no joint and
    // sends UpdateVolume to its fallback.
    jointIndex = int16_t(std::clamp(joint, -1, 32767));
    alignJointIndex = int16_t(std::clamp(align, -1, 32767));
    // An all-zero PushLineEnd means no line, and pushLineLength stays 0, which later code reads as
    // a single push centre. Both offsets are measured from the same origin in the same axes, so
    // the length can be taken here once.
    const F3 lineEnd = HalfVector(definition.PushLineEnd);
    if (lineEnd.x != 0.0f || lineEnd.y != 0.0f || lineEnd.z != 0.0f)
        pushLineLength = F3_Length(lineEnd - HalfVector(definition.OffsetPushCenter));
}

// Rebuilds the frame, its inverse, the push centre and the scale, in that order since each builds
// on the one before. False means no base matrix was found; the caller then skips the frame, as the
// members would be out of date.
bool SCR_ClearRadius::UpdateVolume(goSoldier* self) {
    const BodyCreatureFields& body = BodyCreature();
    Mat44 base;
    // The named joint comes first; without one, or when its matrix is not available, the
    // creature's own world matrix serves as the base.
    if (!(jointIndex >= 0 && body.jointWorld(self, jointIndex, &base)) && !body.worldMatrix(self, &base))
        return false;
    F3 x = F3_Row(base, 0), y = F3_Row(base, 1), z = F3_Row(base, 2);
    const F3 p = F3_Row(base, 3);
    Mat44 align;
    if (alignJointIndex >= 0 && body.jointWorld(self, alignJointIndex, &align)) {
        // Turns the z axis along the line from the align joint to the base point, so a volume can
        // lie along a limb.
        const F3 h = F3_Normalised(p - F3_Row(align, 3));
        // 0.9961947 is the cosine of 5 degrees. With y that close to h their cross product is
        // nearly zero and gives no usable direction, so x comes from y and the old z instead.
        x = F3_Dot(y, h) >= 0.9961947f ? F3_Normalised(F3_Cross(y, z)) : F3_Normalised(F3_Cross(y, h));
        // y is rebuilt from the new axes so that it is perpendicular to both; it must come after
        // x, which still needs the old y.
        y = F3_Cross(h, x);
        z = h;
    }
    if (definition.LockAxis != 0) {
        // The locked frame stands upright: y is world up and z keeps just its horizontal heading,
        // so a leaning joint does not tilt the volume.
        const F3 up{0.0f, 1.0f, 0.0f};
        x = F3_Normalised(F3_Cross(z, up));
        y = up;
        z = F3_Cross(up, x);
    }
    // OffsetPosition moves the volume's origin, and the two push offsets below are measured from
    // that moved origin, not from the joint.
    const F3 o = Combine(p, x, y, z, HalfVector(definition.OffsetPosition));
    volumeFrame = Mat44_FromRows(F3_Vec(x), F3_Vec(y), F3_Vec(z), F3_Vec(o, 1.0f));
    Mat44_InverseAffine(&toVolume, volumeFrame);
    pushCenter = Combine(o, x, y, z, HalfVector(definition.OffsetPushCenter));
    if (pushLineLength > 0.0f) pushLineEnd = Combine(o, x, y, z, HalfVector(definition.PushLineEnd));
    // The push centre at world height 0, in volume space. CentreInVolume adds the height part per
    // target, which saves a full transform for each one.
    centreAtZero = ToVolume(toVolume, {pushCenter.x, 0.0f, pushCenter.z});

    const ScriptMove* move = Params().move;
    const float elapsed = move != nullptr ? ScriptClock_GetLocalTime(move->clock) : 0.0f;
    // Scaling in is tested first, so it wins where the two ramps overlap. Outside both ramps e
    // stays 1, which is full size.
    float e = 1.0f;
    if (definition.ScaleInTime > 0.0f && elapsed < definition.ScaleInTime)
        e = elapsed / definition.ScaleInTime;
    else if (definition.ScaleOutTime > 0.0f && elapsed > windowLength - definition.ScaleOutTime)
        e = (windowLength - elapsed) / definition.ScaleOutTime;
    // Smooth ramp from StartScale to 1. With ScaleInTime 0.4 and elapsed 0.1, e is 0.25 and s is
    // 0.15625, so a StartScale of 0.5 gives a scale of about 0.578.
    const float s = Clamp01((3.0f - 2.0f * e) * e * e);
    const F3 start = HalfVector(definition.StartScale);
    scale = start * (1.0f - s) + F3{s, s, s};
    return true;
}

// The push centre for a target is the nearest point of the push line, or the fixed centre without
// a line, lifted to the target's height so that the push stays horizontal.
F3 SCR_ClearRadius::PushCenterFor(F3 q) const {
    if (pushLineLength != 0.0f) {
        const F3 line = pushLineEnd - pushCenter;
        const F3 dir = line * (1.0f / pushLineLength);
        const float t = std::clamp(F3_Dot(q - pushCenter, dir), 0.0f, pushLineLength);
        F3 c = pushCenter + dir * t;
        c.y = q.y;
        return c;
    }
    return {pushCenter.x, q.y, pushCenter.z};
}

// Also leaves the world-space centre in the probe, where OnExecute takes it for Eject or Suck.
F3 SCR_ClearRadius::CentreInVolume(ClearProbe& probe) const {
    probe.centre = PushCenterFor(probe.world);
    if (pushLineLength != 0.0f) return ToVolume(probe.toVolume, probe.centre);
    // Without a line the centre is (pushCenter.x, q.y, pushCenter.z): affine in q.y.
    return centreAtZero + F3_Row(probe.toVolume, 1) * probe.world.y;
}

// Writes the depth and the probe's centre only when the target is inside; after false neither may
// be used for this target.
bool SCR_ClearRadius::TestShape(ClearProbe& probe, float* depth) const {
    const F3 L = probe.local;
    const float m = probe.margin, r = probe.testRadius, rho = probe.scaledRadius;
    switch (definition.ClearShape) {
    case kClearCylinder:
        // The height limit is half the scaled length plus the test radius and margin: length 2 at
        // full scale, radius 0.4 and margin 0.1 reject from 1.5 above or below the middle.
        if (std::fabs(L.y) - scale.y * definition.CylinderLength * 0.5f >= r + m) return false;
        return TestCircle(probe, L, rho, depth);
    case kClearSphere:
        // Inside, the sphere is treated as the circle it has at the target's height: radius 5 at
        // height 3 leaves a circle of 4. In the margin above the sphere the circle shrinks to 0
        // instead of taking the root of a negative number.
        if (F3_Dot(L, L) >= (rho + m) * (rho + m)) return false;
        return TestCircle(probe, L, std::sqrt(std::max(rho * rho - L.y * L.y, 0.0f)), depth);
    case kClearBox:
        return TestBox(probe, L, depth);
    default:
        return false; // a shape outside the enumeration clears nothing
    }
}

// The depth is how far the target has to travel, directly away from the push centre, to reach the
// outer circle. With the centre in the middle, a = 2, margin 0.5 and test radius 0.5, a target 1
// out has inner 3, outer 3.5 and depth 2.5.
bool SCR_ClearRadius::TestCircle(ClearProbe& probe, F3 L, float a, float* depth) const {
    const float m = probe.margin;
    const float inner = a + m + probe.testRadius;
    if (L.x * L.x + L.z * L.z > inner * inner) return false;
    const F3 C = CentreInVolume(probe);
    float ux = L.x - C.x, uz = L.z - C.z;
    const float l = std::sqrt(ux * ux + uz * uz);
    // On top of the push centre there is no direction to normalise, so z is taken and the division
    // by l is avoided.
    if (l <= 0.001f) {
        ux = 0.0f;
        uz = 1.0f;
    } else {
        ux /= l;
        uz /= l;
    }
    // Where the line through C along u leaves the horizontal circle of radius R_out.
    const float outer = inner + m;
    const float cu = C.x * ux + C.z * uz;
    const float disc = cu * cu - (C.x * C.x + C.z * C.z) + outer * outer;
    // The larger root is the exit in the direction of u. For C one unit out along u and outer 3.5,
    // s is 2.5. The clamp covers a line that misses the circle.
    const float s = -cu + std::sqrt(std::max(disc, 0.0f));
    const float Xx = C.x + ux * s, Xz = C.z + uz * s;
    *depth = std::sqrt((Xx - L.x) * (Xx - L.x) + (Xz - L.z) * (Xz - L.z));
    return true;
}

bool SCR_ClearRadius::TestBox(ClearProbe& probe, F3 L, float* depth) const {
    const F3 e = probe.halfExtents;
    const float m = probe.margin, r = probe.testRadius;
    // Each axis is tested against its own half extent, widened by margin and test radius, so the
    // box has square corners here and not rounded ones.
    if (std::fabs(L.y) - e.y >= r + m || std::fabs(L.x) - e.x - m >= r || std::fabs(L.z) - e.z - m >= r)
        return false;
    const F3 C = CentreInVolume(probe);
    float ux = L.x - C.x, uz = L.z - C.z;
    const float l = std::sqrt(ux * ux + uz * uz);
    if (l > 0.0f) ux /= l, uz /= l;
    // Distance along the push direction until one pair of faces is cleared. Half extent 2,
    // position 0.5, u 0.6, margin 0.3 and test radius 0.4 give 0.5 + 2.5 + 0.4 = 3.4. A zero
    // component never reaches its faces, so it returns the largest float and the other axis
    // decides.
    auto along = [&](float u, float half, float at) {
        if (u > 0.0f) return std::fabs(m / u) + (half - at) / u + r;
        if (u < 0.0f) return std::fabs(m / u) + (-half - at) / u + r;
        return 3.4028235e38f;
    };
    *depth = std::min(along(ux, e.x, L.x), along(uz, e.z, L.z));
    return true;
}

// Casts from 4 above the point to 4 below it; without a hit the point is returned unchanged. The
// ray is cast for the member creature, which has to be set by then.
F3 SCR_ClearRadius::ProbeGround(F3 q) const {
    Vec4 hit;
    if (BodyCreature().castRay(creature, F3_Vec(q + F3{0.0f, 4.0f, 0.0f}, 1.0f),
                               F3_Vec(q - F3{0.0f, 4.0f, 0.0f}, 1.0f), &hit))
        return F3_Of(hit);
    return q;
}

void SCR_ClearRadius::WriteImpulse(BodyMotion* motion, F3 velocity, float duration) const {
    // The check comes before the first write, so a NaN or infinity leaves the whole impulse as it
    // was.
    if (!F3_Finite(velocity) || !std::isfinite(duration)) return;
    motion->impulse.velocity = F3_Vec(velocity);
    motion->impulse.duration = duration;
    motion->impulse.durationCopy = duration;
    motion->impulse.stamp = frameStamp;
}

void SCR_ClearRadius::WriteMoveTo(BodyMotion* motion, F3 position) const {
    if (!F3_Finite(position)) return;
    MotionOverride& o = motion->override;
    // The move-to bit is added to the flags, which leaves overrides already set in the record in
    // place.
    o.flags |= kMotionOverrideMoveTo;
    o.moveToPosition = F3_Vec(position, 1.0f);
    o.moveToTime = frameTime;
    o.moveToStamp = frameStamp;
}

namespace {
// The push reaches the creature's motion record (and with it the motion solve) through the table.
void HandOn(goSoldier* creature, const BodyMotion* motion) {
    // The callback is optional; without it the push stays in the motion record alone.
    if (const auto handOn = BodyCreature().motionWritten) handOn(creature, motion);
}
} // namespace

// Depth d and distance l set the speed: the deeper the target, the nearer to SpeedCenter. With l =
// 4, d = 2, SpeedEdge 2 and SpeedCenter 10, k is 0.25, S is 4 and the push lasts 0.5 seconds.
void SCR_ClearRadius::Eject(const AreaCreature& target, F3 T, F3 C, float d) {
    BodyMotion* motion = target.motion;
    const F3 away = T - C; // horizontal: the push centre is at T's height
    const float l = HorizontalLength(away);
    if (!(l > 0.0f)) return; // at the push centre: no direction to push along
    const F3 u{away.x / l, 0.0f, away.z / l};
    float k = Clamp01(d / l);
    k *= k;
    // Squaring k again keeps the speed near SpeedEdge for longer: a ratio of 0.5 now weighs 0.0625
    // and not 0.25.
    if ((definition.ClearFlags & kClearRampSquared) != 0) k *= k;
    const float S = (1.0f - k) * definition.SpeedEdge + k * definition.SpeedCenter;
    if (!(S > 0.0f)) return;
    // The push lasts at least one frame, even when the depth would be covered sooner.
    const float t = std::max(d / S, frameTime);
    // Negative when the target is moving inward. That speed is added to the push, so S = 4 against
    // -1 gives 5; outward speed is not subtracted.
    const float vn = F3_Dot(F3_Of(target.velocity), u);
    // With the collider flag, a target deeper than ExcludeMinDepth is placed on the ground d
    // further out instead of being given a speed.
    if (d > definition.ExcludeMinDepth && (definition.ClearFlags & kClearCollider) != 0)
        WriteMoveTo(motion, ProbeGround(T + u * d));
    else
        WriteImpulse(motion, u * (std::max(S - std::min(vn, 0.0f), 0.0f) * target.impulseScale), t);
    motion->movedByClearing = 1;
    HandOn(target.creature, motion);
}

void SCR_ClearRadius::Suck(const AreaCreature& target, F3 T, F3 C, float d) {
    BodyMotion* motion = target.motion;
    const float l = HorizontalLength(T - C);
    if (!(l + d != 0.0f)) return;
    const F3 w = l > 0.0f ? F3{(C.x - T.x) / l, 0.0f, (C.z - T.z) / l} : F3{0.0f, 0.0f, 0.0f};
    // k starts as l / (l + d), so the weight of SpeedCenter grows with the distance from the
    // centre. With l = 3, d = 1 and speeds 2 and 10, k is 0.5625, S is 6.5 and the pull takes
    // about 0.46 seconds.
    float k = 1.0f - Clamp01(d / (l + d));
    k *= k;
    if ((definition.ClearFlags & kClearRampSquared) != 0) k *= k;
    const float S = (1.0f - k) * definition.SpeedEdge + k * definition.SpeedCenter;
    if (!(S > 0.0f)) return;
    const float t = std::max(l / S, frameTime);
    // Speed already heading for the centre is subtracted. If it exceeds S the impulse turns around
    // and slows the target.
    const float vn = F3_Dot(F3_Of(target.velocity), w);
    // Far targets with the collider flag move straight to the centre, at their own height. Within
    // 0.1 of it no impulse is written, which avoids jitter around the centre, yet the target still
    // counts as moved.
    if (l > definition.ExcludeMinDepth && (definition.ClearFlags & kClearCollider) != 0)
        WriteMoveTo(motion, C);
    else if (l > 0.1f)
        WriteImpulse(motion, w * ((S - std::max(vn, 0.0f)) * target.impulseScale), t);
    motion->movedByClearing = 1;
    HandOn(target.creature, motion);
}

// One reason is enough to spare a target. The cheap checks come first, and the dead-or-dying test
// applies with or without filters.
bool SCR_ClearRadius::Excluded(const AreaCreature& view, goSoldier* partner, F3 position) const {
    const BodyCreatureFields& body = BodyCreature();
    goSoldier* target = view.creature;
    if ((view.stateFlags & kCreatureStateNotClearable) != 0) return true;
    // AT_Friendly is read as AT_All.
    if (definition.AffectType == kAffectEnemies && !body.isHostileTo(target, creature)) return true;
    if (partner != nullptr && target == partner) return true;
    const uint32_t filters = definition.ExcludeFilterCount;
    if (filters != 0 && ActionRecord_Readable(definition.ExcludeFilters, size_t(filters) * kFilterDataSize)) {
        // The filter radius is measured from this creature to the target's unraised position, not
        // from the volume.
        const float distance = F3_Length(position - BodyCreature_Position(creature));
        for (uint32_t i = 0; i < filters; ++i) {
            FilterData filter;
            // The filter is copied out of the raw record, so its alignment there does not matter.
            std::memcpy(&filter, definition.ExcludeFilters + size_t(i) * kFilterDataSize, sizeof filter);
            if (!(distance <= filter.FilterRadius)) continue;
            if (!ListReadable(filter.EnemyIDFilterList, filter.EnemyIDFilterCount) ||
                !ListReadable(filter.MarkerIDFilterList, filter.MarkerIDFilterCount) ||
                !ListReadable(filter.EnemyContextFilterList, filter.EnemyContextFilterCount))
                continue; // a list outside the package spares nobody
            if (body.matchesFilter(target, filter.EnemyIDFilterList, filter.EnemyIDFilterCount,
                                   filter.MarkerIDFilterList, filter.MarkerIDFilterCount,
                                   filter.EnemyContextFilterList, filter.EnemyContextFilterCount))
                return true;
        }
    }
    return definition.ExcludeDeadAndDying != 0 && body.isDeadOrDying(target);
}

void SCR_ClearRadius::OnExecute(goSoldier* self) {
    const BodyCreatureFields& body = BodyCreature();
    if (creature == nullptr) creature = self;
    if (!UpdateVolume(self)) return;
    frameTime = body.frameTime(self);
    const BodyMotion* own = body.motion(self);
    // This creature's own combat radius stands in for the size of every target, both in the shape
    // tests and in the height of the test point.
    const float r = own != nullptr ? own->combatRadius : 0.0f;
    ClearProbe probe;
    probe.toVolume = toVolume;
    probe.scaledRadius = scale.x * definition.Radius;
    probe.testRadius = r;
    probe.margin = definition.PushOutRadius;
    probe.halfExtents = {0.0f, 0.0f, 0.0f};
    float reach = probe.scaledRadius;
    if (definition.ClearShape == kClearBox) {
        const F3 box = HalfVector(definition.BoxDimension);
        probe.halfExtents = {scale.x * box.x * 0.5f, scale.y * box.y * 0.5f, scale.z * box.z * 0.5f};
        reach = std::max({probe.halfExtents.x, probe.halfExtents.y, probe.halfExtents.z});
    }
    const F3 origin = F3_Row(volumeFrame, 3);
    const float limit = reach + 2.0f * r;
    goSoldier* partner = NodeCreature().syncPartner(self);
    // Set before the walk, because the impulses and move-tos written during it carry this stamp.
    frameStamp = Engine_FrameNumber();
    // moveFlags is requested only when moves may be cancelled, the one case in which the visit
    // reads it.
    const bool cancels = (definition.ClearFlags & kClearDoNotCancelCombat) == 0;
    const AreaQuery query{self, origin.x, origin.z, Widened(limit * limit),
                          kAreaWantsMotion | kAreaWantsVelocity | kAreaWantsImpulseScale |
                              (cancels ? kAreaWantsMoveFlags : 0u)};
    ForAreaCreatures(
        query, [&](const AreaCreature& target) __attribute__((flatten)) {
            const F3 position = F3_Of(target.position);
            F3 P = position;
            // The test point sits one radius above the target's position, while the exclusion
            // check below still uses the unraised position.
            P.y += r;
            const float dx = P.x - origin.x, dz = P.z - origin.z;
            // The query's disc is slightly too wide, so the exact limit is applied again here.
            if (dx * dx + dz * dz > limit * limit) return;
            if (target.motion == nullptr || Excluded(target, partner, position)) return;
            // The probe is shared by all visits: world and local have to be set before TestShape,
            // which then fills in the centre.
            probe.world = P;
            probe.local = ToVolume(toVolume, P);
            float depth = 0.0f;
            if (!TestShape(probe, &depth)) return;
            if (definition.ClearMode == kClearSuck)
                Suck(target, P, probe.centre, depth);
            else if (definition.ClearMode == kClearEject)
                Eject(target, P, probe.centre, depth);
            else
                return; // a mode outside the enumeration moves nobody
            // A target's moves stop only if the cancel bit is set and none of the keep bits are.
            // This runs even when Suck or Eject returned early without writing a push.
            if (cancels && (target.moveFlags & kMoveFlagsKeepUnderClearing) == 0 &&
                (target.moveFlags & kMoveFlagCancelByClearing) != 0)
                body.stopAllMoves(target.creature);
        });
}

// ---------------------------------------------------------------------------------------------
// Sonic nodes

bool Sonic_VisibilityOpen(goSoldier* creature, uint8_t visibility) {
    const BodyCreatureFields& body = BodyCreature();
    if ((visibility & kVisLocal) == 0) return false;
    goSoldier* player = body.player();
    // The player itself, a null creature and a missing player all fall through to the friendly
    // bit.
    if (creature != player && creature != nullptr && player != nullptr &&
        body.factionHostile(creature, player)) {
        if ((visibility & kVisHostile) == 0) return false;
    } else if ((visibility & kVisFriendly) == 0) {
        return false;
    }
    // One of the two attacker bits has to match as well, so a mask with neither set is closed to
    // everyone.
    const goSoldier* attacker = body.lastAttacker(creature);
    return (attacker == player && (visibility & kVisLastAttacker) != 0) ||
           (attacker != player && (visibility & kVisNonLastAttacker) != 0);
}

// Tests the upright segment from T to T + (0, h, 0) against a cone with apex A, unit axis d and
// half-angle cosine c. A base behind the apex is rejected at once.
bool Sonic_SegmentMeetsCone(F3 T, float h, F3 A, F3 d, float c) {
    const F3 D = T - A;
    const float dd = F3_Dot(d, D);
    const float D2 = F3_Dot(D, D);
    // The base's cosine against c without a square root: cos = dd / |D|.
    if (dd < 0.0f) return false;
    if (D2 > 1e-30f ? dd * dd > c * c * D2 : dd > c) return true;
    // Coefficients of q s^2 + 2 p s + r = 0, whose roots are the heights at which the segment's
    // line crosses the cone. With the apex at the origin, d along z, c^2 = 0.5 and T = (0, -2, 1),
    // the roots are 3 and 1, so h = 2 meets it at 1.
    const float q = d.y * d.y - c * c;
    const float p = dd * d.y - D.y * c * c;
    const float r = dd * dd - D2 * c * c;
    if (std::fabs(q) >= 1e-5f) {
        const float disc = p * p - r * q;
        if (!(disc >= 0.0f)) return false;
        const float root = std::sqrt(disc);
        const float s0 = (-p - root) / q, s1 = (-p + root) / q;
        return (s0 >= 0.0f && s0 <= h) || (s1 >= 0.0f && s1 <= h);
    }
    return std::fabs(p) >= 1e-5f || std::fabs(r) < 1e-5f;
}

// The cylinder has no ends in this test; SCR_SonicScream bounds its length with the mouth and
// distance checks.
bool Sonic_SegmentMeetsCylinder(F3 T, float h, F3 origin, F3 d, float radius) {
    // The squared distance to the axis of T + (0, s, 0) is a2 s^2 + b s + c0; its least on [0, h].
    const F3 D = T - origin;
    const float dd = F3_Dot(D, d);
    const float a2 = 1.0f - d.y * d.y;
    const float b = 2.0f * (D.y - dd * d.y);
    const float c0 = F3_Dot(D, D) - dd * dd;
    // Along a vertical axis the distance is the same at every height, so s = 0 serves and the
    // division by a2 is avoided. Otherwise the lowest point is clamped to the segment.
    const float s = a2 > 1e-6f ? std::clamp(-b / (2.0f * a2), 0.0f, std::max(h, 0.0f)) : 0.0f;
    return a2 * s * s + b * s + c0 <= radius * radius;
}

void SCR_SonicScream::OnFirstStart(goSoldier* self) {
    const auto record = ActionRecord_As<ActionSonicScream>(Definition());
    jointIndex = record.JointName != 0 ? BodyCreature().jointIndex(self, record.JointName) : -1;
}

void SCR_SonicScream::OnExecute(goSoldier* self) {
    const BodyCreatureFields& body = BodyCreature();
    const auto record = ActionRecord_As<ActionSonicScream>(Definition());
    // Written as a negated comparison so that NaN leaves too; Distance is a divisor further down.
    if (!(record.Distance > 0.0f)) return;
    if (!Sonic_VisibilityOpen(self, record.Visibility)) return; // the same answer for every target
    Mat44 frame;
    F3 mouth;
    if (jointIndex >= 0 && body.jointWorld(self, jointIndex, &frame)) {
        mouth = F3_Row(frame, 3);
    } else {
        // The world matrix is still needed without a joint, since the cone's direction comes from
        // its axes; only the mouth moves to the chest.
        if (!body.worldMatrix(self, &frame)) return;
        mouth = BodyCreature_Chest(self);
    }
    const float k = (record.ConeBaseRadius - record.ConeTopRadius) / record.Distance;
    const uint8_t flags = record.SonicScreamFlags;
    F3 d{0.0f, 0.0f, 0.0f};
    // The first set bit in this order wins, so several direction bits do not combine.
    if ((flags & kSonicPosX) != 0)
        d = F3_Row(frame, 0);
    else if ((flags & kSonicNegX) != 0)
        d = F3_Row(frame, 0) * -1.0f;
    else if ((flags & kSonicPosY) != 0)
        d = F3_Row(frame, 1);
    else if ((flags & kSonicNegY) != 0)
        d = F3_Row(frame, 1) * -1.0f;
    else if ((flags & kSonicPosZ) != 0)
        d = F3_Row(frame, 2);
    else if ((flags & kSonicNegZ) != 0)
        d = F3_Row(frame, 2) * -1.0f;
    // Flattening comes before normalising, so the direction has length 1 again afterwards.
    if ((flags & kSonicFlattenConeDir) != 0) d.y = 0.0f;
    d = F3_Normalised(d);
    // Equal radii (k = 0) put the apex at infinity: the cone is then a cylinder from the mouth.
    const bool cylinder = k == 0.0f;
    // Distance from the apex back to the mouth. Radii 1 and 3 over a distance of 10 give k = 0.2
    // and b = 5, and 5 * 0.2 is the mouth's radius of 1 again.
    const float b = cylinder ? 0.0f : record.ConeTopRadius / k;
    const F3 apex = mouth - d * b;
    const float c = std::cos(std::atan(k));
    const float dt = body.frameTime(self);
    // v <= Distance below bounds the horizontal distance from the mouth too.
    const AreaQuery query{self, mouth.x, mouth.z, Widened(record.Distance * record.Distance),
                          kAreaWantsHeight | kAreaWantsImpulseScale};
    ForAreaCreatures(
        query, [&](const AreaCreature& target) __attribute__((flatten)) {
            const F3 T = F3_Of(target.position);
            if (F3_Dot(T - mouth, d) < 0.0f) return; // behind the mouth (the sign of the normalised dot)
            const float h = target.height;
            if (cylinder ? !Sonic_SegmentMeetsCylinder(T, h, mouth, d, record.ConeTopRadius)
                         : !Sonic_SegmentMeetsCone(T, h, apex, d, c))
                return;
            // The force acts on a point three quarters up the target, so a target level with the
            // mouth is also lifted unless the force is flattened.
            F3 m = T + F3{0.0f, 0.75f * h, 0.0f} - mouth;
            if ((flags & kSonicFlattenForceDir) != 0) m.y = 0.0f;
            const float v = F3_Length(m);
            if (!(v <= record.Distance) || !(v > 0.0f)) return;
            // The force fades linearly with distance: 100 at the mouth and 20 at distance 10 give
            // 80 at 2.5. Multiplying by dt makes it one frame's share.
            const float F = ((1.0f - v / record.Distance) * (record.MouthForce - record.DistanceForce) +
                             record.DistanceForce) *
                            dt;
            const float s = target.impulseScale;
            if (!(s > 0.0f)) return;
            // Dividing by v normalises m in the same step; the impulse shrinks as the target's
            // impulseScale grows.
            const F3 impulse = m * (F / (v * s));
            if (F3_Finite(impulse)) body.applyImpulse(target.creature, F3_Vec(impulse), 0.0f, false);
        });
}

void SCR_SonicSphere::OnFirstStart(goSoldier* self) {
    const auto record = ActionRecord_As<ActionSonicSphere>(Definition());
    jointIndex = record.JointName != 0 ? BodyCreature().jointIndex(self, record.JointName) : -1;
}

void SCR_SonicSphere::OnExecute(goSoldier* self) {
    const BodyCreatureFields& body = BodyCreature();
    const auto record = ActionRecord_As<ActionSonicSphere>(Definition());
    if (!(record.Radius > 0.0f)) return;
    if (!Sonic_VisibilityOpen(self, record.Visibility)) return;
    F3 centre;
    Mat44 joint;
    if (jointIndex >= 0 && body.jointWorld(self, jointIndex, &joint))
        centre = F3_Row(joint, 3);
    else
        centre = BodyCreature_Chest(self);
    const float R = record.Radius;
    const float dt = body.frameTime(self);
    const AreaQuery query{self, centre.x, centre.z, Widened(R * R), kAreaWantsImpulseScale};
    ForAreaCreatures(
        query, [&](const AreaCreature& target) __attribute__((flatten)) {
            const F3 b = F3_Of(target.position) - centre; // the chest's height does not count
            // Height is left out of the distance, so the sphere acts as an upright column of
            // radius R.
            const float r2 = b.x * b.x + b.z * b.z;
            if (!(r2 <= R * R)) return;
            const float r = std::sqrt(r2);
            // On the axis b is zero, so the floor keeps the division finite and the impulse comes
            // out as zero.
            const float inv = 1.0f / std::max(r, 1e-5f);
            const F3 u{b.x * inv, 0.0f, b.z * inv};
            // Linear from the centre to the edge: -10 and -2 give -6 halfway. Negative values pull
            // inward.
            float f = record.CenterForce + (r / R) * (record.EdgeForce - record.CenterForce);
            const float s = std::max(target.impulseScale, 1e-5f);
            // At r = 0.1, s = 1 and dt = 0.05 the pull below is held to -40, an impulse of 2,
            // which covers exactly 0.1 in that frame.
            const float step = std::max(dt, 1e-5f);
            // One frame's pull never carries the target past the axis.
            if (f < 0.0f) f = std::max(f, -std::max(r, 1e-5f) * s / (step * step));
            const F3 impulse = u * (dt * f / s);
            if (F3_Finite(impulse)) body.applyImpulse(target.creature, F3_Vec(impulse), 0.0f, false);
        });
}
