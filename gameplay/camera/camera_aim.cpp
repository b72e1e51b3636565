/*
 * Decides which targets the player's aim is near and turns that into friction and view shifts. The
 * sphere and cylinder tests fill a candidate for the caller, who passes it to AddCandidate, while
 * the zoom snap test offers its target directly. Both results live in one file-wide table, which
 * has to be reset before a new round of tests. AimAssistState::Update reads the table and zeroes
 * its outputs first, so ZoomSnapStep, which may write the same shifts, has to run after it.
 * Callbacks held in replaceable tables supply what the game knows about creatures, cameras and
 * targets.
 */
#include "gameplay/camera/camera_aim.h"

#include "core/math/ranmar.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/go_pool.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/camera_control.h"
#include "gameplay/camera/camera_frame.h"
#include "gameplay/camera/camera_host.h"
#include "gameplay/camera/camera_setup.h"
#include "gameplay/camera/camera_target.h"
#include "gameplay/camera/camera_view.h"

#include <algorithm>
#include <cmath>

namespace camera {
namespace {

// Squared length at or below which an aim direction counts as zero. It keeps AimNearestOnLine from
// dividing by nothing.
constexpr float kMinAimLength2 = 1.1920929e-7f;

// The first count candidates are in use, sorted by rising Distance. The snap target is a bare
// pointer that stays until the next reset, and its angle is in radians.
struct AimResults {
    AimCandidate candidates[AimAssist::kMaxCandidates];
    uint32_t count = 0;
    float nearestSnapAngle = AimAssist::kNoSnapAngle;
    const Target* nearestSnapTarget = nullptr;
};
AimResults g_aimResults;

// Leaves w out, so points and directions can be mixed freely.
float AimDot(Vec4 a, Vec4 b) {
    return Vec4_GetX(a) * Vec4_GetX(b) + Vec4_GetY(a) * Vec4_GetY(b) + Vec4_GetZ(a) * Vec4_GetZ(b);
}
Vec4 AimSub(Vec4 a, Vec4 b) {
    return Vec4_Set(Vec4_GetX(a) - Vec4_GetX(b), Vec4_GetY(a) - Vec4_GetY(b), Vec4_GetZ(a) - Vec4_GetZ(b),
                    0.0f);
}
// The result is a point, with w = 1, whatever w the inputs carry.
Vec4 AimMulAdd(Vec4 a, Vec4 d, float t) {
    return Vec4_Set(Vec4_GetX(a) + Vec4_GetX(d) * t, Vec4_GetY(a) + Vec4_GetY(d) * t,
                    Vec4_GetZ(a) + Vec4_GetZ(d) * t, 1.0f);
}
float AimHorizontalDistance(Vec4 a, Vec4 b) {
    const float dx = Vec4_GetX(a) - Vec4_GetX(b), dz = Vec4_GetZ(a) - Vec4_GetZ(b);
    return std::sqrt(dx * dx + dz * dz);
}
// The point of the line origin + t × direction nearest to p (direction not zero).
Vec4 AimNearestOnLine(Vec4 origin, Vec4 direction, Vec4 p) {
    // The direction need not be of unit length: from the origin along (2, 0, 0), p = (6, 1, 0)
    // gives t = 12 / 4 = 3 and the point (6, 0, 0). t can be negative, since this is a line and
    // not a ray.
    return AimMulAdd(origin, direction, AimDot(AimSub(p, origin), direction) / AimDot(direction, direction));
}
float AimLerp(float a, float b, float t) {
    return a + (b - a) * t;
}

} // namespace

// Keeps the table sorted by insertion. Equal distances stay in order of arrival, because the
// search steps past them, and a full table drops its farthest entry for a nearer one.
void AimAssist::AddCandidate(const AimCandidate& candidate) {
    AimResults& f = g_aimResults;
    uint32_t at = 0;
    while (at < f.count && f.candidates[at].Distance <= candidate.Distance) ++at;
    if (at == kMaxCandidates) return; // full, and nothing is farther
    // When the table is full the shift starts at the last slot and overwrites the farthest entry;
    // otherwise it starts at the first free one.
    const uint32_t last = std::min(f.count, kMaxCandidates - 1);
    // Runs from the back, so no entry is overwritten before it has been moved.
    for (uint32_t i = last; i > at; --i) f.candidates[i] = f.candidates[i - 1];
    f.candidates[at] = candidate;
    f.count = std::min(f.count + 1, kMaxCandidates);
}

// Keeps the smallest angle of either sign. The first of two equal angles wins, and one not below
// kNoSnapAngle is never taken.
void AimAssist::OfferSnapCandidate(const Target* target, float angle) {
    const float a = std::fabs(angle);
    if (a < g_aimResults.nearestSnapAngle) {
        g_aimResults.nearestSnapAngle = a;
        g_aimResults.nearestSnapTarget = target;
    }
}

// Setting the count to 0 is enough to drop the candidates; their old contents stay in the array
// and must not be read.
void AimAssist::ResetCandidates() {
    g_aimResults.count = 0;
    g_aimResults.nearestSnapAngle = kNoSnapAngle;
    g_aimResults.nearestSnapTarget = nullptr;
}

uint32_t AimAssist::CandidateCount() {
    return g_aimResults.count;
}
// Points into the shared table: only the first CandidateCount entries mean anything, and the next
// add or reset changes them.
const AimCandidate* AimAssist::Candidates() {
    return g_aimResults.candidates;
}
float AimAssist::NearestZoomSnapAngle() {
    return g_aimResults.nearestSnapAngle;
}
const Target* AimAssist::NearestZoomSnapTarget() {
    return g_aimResults.nearestSnapTarget;
}

// Tests the segment of length range along direction, which must be a unit vector for the range and
// the angle to hold. The angle, in radians, is between the direction and the sphere's centre, not
// the hit point, and is written only on true.
bool RaySphereAngle(Vec4 origin, Vec4 direction, float range, Vec4 centre, float radius, float* angle) {
    const Vec4 v = AimSub(origin, centre);
    const float k = AimDot(v, v) - radius * radius;
    // A negative k means the origin is inside the sphere, which counts as a hit whatever the
    // direction.
    if (k >= 0.0f) {
        const Vec4 d = Vec4_Set(Vec4_GetX(direction) * range, Vec4_GetY(direction) * range,
                                Vec4_GetZ(direction) * range, 0.0f);
        const float b = AimDot(v, d);
        const float a = AimDot(d, d);
        const float disc = b * b - k * a;
        if (disc < 0.0f || a < 1e-5f) return false;
        // The nearer root, as a fraction of the range. From the origin along z with range 10 and a
        // sphere of radius 1 at z = 5: k = 24, b = -50, a = 100, disc = 100, so t = (50 - 10) /
        // 100 = 0.4, a hit at 4.
        const float t = (-b - std::sqrt(disc)) / a;
        // Below 0 the sphere lies behind the origin, above 1 it is out of range.
        if (t < 0.0f || t > 1.0f) return false;
    }
    const Vec4 toCentre = AimSub(centre, origin);
    const float len = std::sqrt(AimDot(toCentre, toCentre));
    // Standing on the centre leaves no direction to measure: count it as dead on.
    const float c = len > 0.0f ? AimDot(toCentre, direction) / len : 1.0f;
    *angle = std::acos(std::clamp(c, -1.0f, 1.0f));
    return true;
}

// Radius of a sphere that fills the given angle, in degrees, at this distance. The factor is pi /
// 360, which halves the angle and makes it radians: 10 degrees at 20 m give tan(5) x 20 = 1.75. A
// radius of 0 or more caps the result, a negative one sets no cap.
float RadiusFromScreenAngle(Vec4 from, Vec4 to, float angle, float radius) {
    const Vec4 d = AimSub(to, from);
    const float r = std::tan(angle * 0.008726646f) * std::sqrt(AimDot(d, d));
    return radius >= 0.0f && radius <= r ? radius : r;
}

// Radius at horizontal distance x, in two straight pieces. With cutoffs 2 and 30, middle 10 and
// radii 1, 2 and 4, x = 6 gives 1.5 and x = 20 gives 3. The lower cutoff belongs to the range and
// the upper does not, so x = 30 gives 0.
float AimCylinderRadius(const dc::tCameraTarget& data, const dc::tAimAssistRange& range, float x) {
    if (x < range.MinCutoff || x >= range.MaxCutoff) return 0.0f;
    if (x < range.MidPoint) {
        const float span = range.MidPoint - range.MinCutoff;
        return span > 0.0f ? AimLerp(data.AimCylinderNearRadius, data.AimCylinderMidRadius,
                                     (x - range.MinCutoff) / span)
                           : data.AimCylinderMidRadius;
    }
    const float span = range.MaxCutoff - range.MidPoint;
    return span > 0.0f
               ? AimLerp(data.AimCylinderMidRadius, data.AimCylinderFarRadius, (x - range.MidPoint) / span)
               : data.AimCylinderFarRadius;
}

void TestZoomSnap(const AimShape& shape, const TargetFrameInfo& frame, const AimRanges& ranges) {
    const dc::tCameraTarget& data = *shape.Data;
    float r = data.ZoomSnapRadius;
    // A negative screen angle switches this conversion off and leaves the plain radius.
    if (data.ZoomSnapScreenAngle >= 0.0f)
        r = RadiusFromScreenAngle(frame.AimOrigin, shape.Position, data.ZoomSnapScreenAngle, r);
    if (r <= 0.0f) return;
    float angle = 0.0f;
    if (RaySphereAngle(frame.AimOrigin, frame.AimDirection, ranges.ZoomSnap->MaxCutoff, shape.Position, r,
                       &angle))
        AimAssist::OfferSnapCandidate(shape.Self, angle);
}

bool TestAimSphere(const AimShape& shape, const TargetFrameInfo& frame, const AimRanges& ranges,
                   AimCandidate* out) {
    const dc::tCameraTarget& data = *shape.Data;
    float r = data.AimSphereRadius;
    if (data.AimSphereScreenAngle >= 0.0f)
        r = RadiusFromScreenAngle(frame.AimOrigin, shape.Position, data.AimSphereScreenAngle, r);
    // A radius of 0 or less is no sphere (and no divisor for the closeness).
    if (r <= 0.0f) return false;
    const Vec4 o = frame.AimOrigin, d = frame.AimDirection;
    float angle = 0.0f;
    // Checked here because RaySphereAngle accepts any direction when the origin is inside the
    // sphere, and the nearest point on the line needs a direction to divide by.
    if (AimDot(d, d) <= kMinAimLength2) return false;
    if (!RaySphereAngle(o, d, ranges.AimAssist->MaxCutoff, shape.Position, r, &angle)) return false;
    const Vec4 c = AimNearestOnLine(o, d, shape.Position);
    const Vec4 off = AimSub(c, shape.Position);
    AimCandidate candidate;
    candidate.Creature = shape.Creature != nullptr ? shape.Creature->Soldier : nullptr;
    candidate.Target = shape.Self;
    candidate.Closeness = std::max(0.0f, 1.0f - std::sqrt(AimDot(off, off)) / r);
    // The hit test measured the range in three dimensions, but ordering and range weight go by
    // horizontal distance, so height does not push a target back.
    candidate.Distance = AimHorizontalDistance(o, shape.Position);
    candidate.RangeWeight = AimRangeWeight(*ranges.AimAssist, candidate.Distance);
    candidate.Velocity = shape.Creature != nullptr ? shape.Creature->Velocity : Vec4_Zero();
    // Without a creature the candidate has no velocity, and its point is the place on the aim line
    // nearest the target.
    candidate.Point = shape.Creature != nullptr ? shape.Creature->Position : c;
    *out = candidate;
    return true;
}

// Tests how closely the aim line passes an upright cylinder around the creature. It needs a
// creature, as the height and position come from it and not from the target's shape.
bool TestAimCylinder(const AimShape& shape, const TargetFrameInfo& frame, const AimRanges& ranges,
                     AimCandidate* out) {
    if (shape.Creature == nullptr) return false;
    const AimCreature& creature = *shape.Creature;
    const dc::tCameraTarget& data = *shape.Data;
    const Vec4 o = frame.AimOrigin, d = frame.AimDirection, p = creature.Position;
    // A negative product means the creature is behind the aim.
    if (AimDot(d, AimSub(p, o)) < 0.0f || AimDot(d, d) <= kMinAimLength2) return false;
    const Vec4 q = AimNearestOnLine(o, d, p);
    // Height of the aim line's nearest point above the creature's position. It has to lie in a
    // band starting at the target's y offset: with offset 0 and a capsule of 1.8, a height of 1.2
    // is inside.
    const float h = Vec4_GetY(q) - Vec4_GetY(p);
    const float y0 = data.Offset.Y.Get();
    const bool inBand = y0 <= h && h <= y0 + creature.CapsuleHeight;
    const float rho = AimHorizontalDistance(q, p);
    const float x = AimHorizontalDistance(o, p);
    const float r = AimCylinderRadius(data, *ranges.AimAssist, x);
    if (!inBand || rho > r) return false;
    // Within the core the closeness is 1, and from there it falls to 0 at the radius: core 0.5,
    // radius 1.5 and a miss of 1 give (1.5 - 1) / 1 = 0.5. The check on r - core avoids dividing
    // by almost nothing.
    const float core = data.AimCylinderCoreRadius;
    AimCandidate candidate;
    candidate.Creature = creature.Soldier;
    candidate.Target = shape.Self;
    if (rho < core)
        candidate.Closeness = 1.0f;
    else if (rho < r && r - core > 1e-5f)
        candidate.Closeness = (r - rho) / (r - core);
    else
        candidate.Closeness = 0.0f;
    candidate.Distance = x;
    candidate.RangeWeight = AimRangeWeight(*ranges.AimAssist, x);
    candidate.Velocity = creature.Velocity;
    candidate.Point = p;
    *out = candidate;
    return true;
}

namespace {
AimCameraAnswers g_aimAnswers;
uint64_t g_defaultAimCamera = 0;

// Looked up again on each call, so no camera pointer is kept between frames. Callers have to
// handle null.
Client* AimCamera() {
    const uint64_t id = GetAimCameraId();
    return id != 0 ? Camera_FindByHash(id) : nullptr;
}
} // namespace

AimCameraAnswers& Aim_CameraAnswers() {
    return g_aimAnswers;
}

void SetDefaultAimCamera(uint64_t nameHash) {
    g_defaultAimCamera = nameHash;
}

// A null creature is not unavailable, so targets without one pass. Each callback may be unset and
// then has no say; a single yes is enough.
bool IsTargetUnavailable(goCreature* creature) {
    if (creature == nullptr) return false;
    constexpr uint32_t kMoveUntargetable = 512;
    const TargetCreatureAnswers& a = Target_CreatureAnswers();
    return (a.isUnavailable != nullptr && a.isUnavailable(creature)) ||
           (a.moveSystemFlags != nullptr && (a.moveSystemFlags(creature) & kMoveUntargetable) != 0) ||
           (a.isDeadOrDying != nullptr && a.isDeadOrDying(creature));
}

// The player's own throwable camera wins over the default. Without a player or that callback the
// answer is 0, even when a default has been set.
uint64_t GetAimCameraId() {
    goGameObject* player = Host().playerObject();
    if (player == nullptr || g_aimAnswers.throwableCamera == nullptr) return 0;
    const uint64_t own = g_aimAnswers.throwableCamera(player);
    return own != 0 ? own : g_defaultAimCamera;
}

// On false both outputs are left as they were.
bool GetAimRay(Vec4* origin, Vec4* direction) {
    Client* camera = AimCamera();
    if (camera == nullptr || origin == nullptr || direction == nullptr) return false;
    Camera_GetViewRay(camera->nameHash, origin, direction);
    return true;
}

// The aim camera's world position with w = 0, so it adds to a point as an offset. Without a camera
// the offset is zero.
Vec4 GetAimOffset() {
    Client* camera = AimCamera();
    if (camera == nullptr) return Vec4_Zero();
    Mat44 world;
    camera->transform.GetWorldMatrix(&world);
    return Vec4_Set(Vec4_GetX(world.r[3]), Vec4_GetY(world.r[3]), Vec4_GetZ(world.r[3]), 0.0f);
}

void AimAssistState::Update(const AimAssistInput& in, bool hasAimCamera) {
    // Cleared before the early returns, so a frame without assistance leaves no friction or shift
    // from the one before.
    Friction = ShiftYaw = ShiftPitch = 0.0f;
    if (!hasAimCamera || !Enabled || !in.AimAssistOn) return;
    const AimResults& f = g_aimResults;
    // The strongest candidate counts, not the nearest: 0.8 x 0.5 = 0.4 beats 0.3 x 1 = 0.3.
    if (in.CameraStickDeflected)
        for (uint32_t i = 0; i < f.count; ++i)
            Friction = std::max(Friction, f.candidates[i].Closeness * f.candidates[i].RangeWeight);
    if (!in.MoveStickDeflected || f.count == 0) return;
    // The nearest candidate drags the view by how its direction from the player turned in a frame.
    const AimCandidate& c = f.candidates[0];
    const float w = c.Closeness * c.RangeWeight;
    const Vec4 now = AimSub(c.Point, in.PlayerPosition);
    // Last frame's positions are not stored, so both are rebuilt by stepping back along the
    // velocities for one frame.
    const Vec4 before = AimSub(AimMulAdd(c.Point, c.Velocity, -in.Dt),
                               AimMulAdd(in.PlayerPosition, in.PlayerVelocity, -in.Dt));
    float yawNow, pitchNow, yawBefore, pitchBefore;
    YawPitchFromDirection(now, &yawNow, &pitchNow, false);
    YawPitchFromDirection(before, &yawBefore, &pitchBefore, false);
    // The wrap keeps the turn short across the seam: from 179 to -179 the difference is -358,
    // which wraps to 2, and a weight of 0.5 shifts the view by 1 degree.
    ShiftYaw = WrapDegrees(yawNow - yawBefore) * w;
    ShiftPitch = WrapDegrees(pitchNow - pitchBefore) * w;
}

namespace {

bool DescribeTarget(const Target* t, ZoomSnapTargetInfo* out) {
    if (t == nullptr || t->data == nullptr) return false;
    out->Id = GameObjectId_OfClient(t);
    out->Position = t->Position;
    out->Radius = t->data->ZoomSnapTargetRadius;
    return true;
}

// The kind is checked before the cast, since an id can belong to any client. An id of 0, one that
// no longer resolves, or another kind gives false.
bool ResolveTarget(uint64_t id, ZoomSnapTargetInfo* out) {
    goClient* c = id != 0 ? GameObjectId_ResolveClient(id) : nullptr;
    if (c == nullptr || c->Kind() != kClientKindTarget) return false;
    return DescribeTarget(static_cast<const Target*>(static_cast<dc::ClientBase*>(c)), out);
}

// Starts with the functions above and can be replaced through ZoomSnap_Answers. ZoomSnapStep
// checks both for null.
ZoomSnapAnswers g_zoomSnapAnswers{&DescribeTarget, &ResolveTarget};

} // namespace

ZoomSnapAnswers& ZoomSnap_Answers() {
    return g_zoomSnapAnswers;
}

// Without globals the tuning keeps its own defaults. Range and Recenter point into the globals, so
// the tuning must not be kept longer than they are.
ZoomSnapTuning ZoomSnapTuning_FromGlobals() {
    ZoomSnapTuning t;
    if (const dc::tCameraGlobals* g = Camera_Globals()) {
        t.Range = &g->ZoomSnapRange;
        t.Recenter = &g->ZoomSnapRecenter;
        t.ControlLock = g->ZoomSnapControlLock != 0;
        t.AssistDuration = g->ZoomSnapAssistDuration;
        t.StickCancelZone = g->ZoomSnapStickCancelZone;
        t.FarThreshold = g->ZoomSnapCloseFarThreshold;
        t.NearThreshold = g->ZoomSnapCloseNearThreshold;
        t.UpLimit = g->ZoomSnapCloseUpLimit;
        t.DownLimit = g->ZoomSnapCloseDownLimit;
    }
    return t;
}

void ZoomSnapState::Clear() {
    Phase = 0;
    TargetId = 0;
    AimOffset = Vec4_Zero();
    Timer = Duration = 0.0f;
}

// Advances the snap: 0 is idle, 1 requested, 2 recentering and 3 assisting. One call can pass
// through several phases, as each runs on into the next unless it returns. Only the target's id is
// kept between calls, so its position is read afresh each time.
void AimAssistState::ZoomSnapStep(const Frame& frame, ControlState* control, Vec4 aimOrigin,
                                  Vec4 aimDirection, float playerYaw, float dt,
                                  const ZoomSnapTuning& tuning) {
    ZoomSnapState& z = ZoomSnap;
    if (z.Phase == 0) return;
    const ZoomSnapAnswers& a = g_zoomSnapAnswers;
    const Vec4 camera = OrbitToMatrix(frame.Orbit).r[3];
    // 1. Requested: a target whose snap sphere the aim misses.
    if (z.Phase == 1) {
        ZoomSnapTargetInfo t;
        const Target* nearest = AimAssist::NearestZoomSnapTarget();
        bool start = false;
        if (tuning.Recenter != nullptr && nearest != nullptr && a.describe != nullptr &&
            a.describe(nearest, &t)) {
            const Vec4 d = AimSub(t.Position, camera);
            const float dist = std::sqrt(AimDot(d, d)), len = std::sqrt(AimDot(aimDirection, aimDirection));
            if (dist > 1e-5f && len > 1e-5f) {
                // A snap starts only when the aim misses the target's sphere. With radius 1 at
                // distance 10 the sphere covers atan(0.1), about 5.7 degrees, and an aim inside
                // that needs no help.
                const float angle =
                    std::acos(std::clamp(AimDot(d, aimDirection) / (dist * len), -1.0f, 1.0f));
                start = angle >= std::atan(std::max(t.Radius, 0.0f) / dist);
            }
        }
        // A request lasts for one step: if it can't start now it is dropped, not kept waiting.
        if (!start) {
            z.Clear();
            return;
        }
        z.TargetId = t.Id;
        // A random point in the target's snap sphere: direction by polar angle acos(2u − 1).
        const float polar = std::acos(2.0f * Ranmar_Uniform() - 1.0f);
        const float around = Ranmar_Uniform() * 6.2831855f;
        // The distance is drawn evenly along the radius, so the points gather towards the centre
        // and do not fill the volume evenly.
        const float r = Ranmar_Uniform() * std::max(t.Radius, 0.0f);
        z.AimOffset = Vec4_Set(r * std::sin(polar) * std::cos(around), r * std::cos(polar),
                               r * std::sin(polar) * std::sin(around), 0.0f);
        // A copy, because the return angles are overwritten below for this target.
        z.Recenter = *tuning.Recenter;
        control->StartRecenter(z.Recenter, tuning.ControlLock ? 1.0f : 0.0f, false, tuning.StickCancelZone,
                               frame.OrbitControl, playerYaw);
        z.Phase = 2;
    }
    // 2. The target must still exist.
    ZoomSnapTargetInfo t;
    if (a.resolve == nullptr || !a.resolve(z.TargetId, &t)) {
        // In phase 2 the control may still be turning towards the lost target, so its recenters
        // are cancelled. In phase 3 the recentering is already over.
        if (z.Phase == 2) control->ClearRecenters();
        z.Clear();
        return;
    }
    const Vec4 aim = AimMulAdd(t.Position, z.AimOffset, 1.0f);
    float yaw, pitch;
    YawPitchFromDirection(AimSub(aim, camera), &yaw, &pitch, false);
    // 3. Recentering: pitch limited close up, the returns onto the aim point.
    if (z.Phase == 2) {
        // A negative threshold switches the pitch limits off. At or below the near one the close
        // limits hold in full, from the far one on there are none, and between them they blend
        // into the control's own range: near 2, far 6 and distance 4 turn an upper limit of 10 and
        // a range top of 50 into 30.
        if (tuning.NearThreshold >= 0.0f && tuning.FarThreshold >= 0.0f) {
            const Vec4 gap = AimSub(frame.LookPoint, aim);
            const float d = std::sqrt(AimDot(gap, gap));
            const AngleRange range = frame.OrbitControl.PitchRange;
            float lo = tuning.DownLimit, hi = tuning.UpLimit;
            if (d >= tuning.FarThreshold) {
                lo = -1e9f, hi = 1e9f;
            } else if (d > tuning.NearThreshold) {
                const float span = tuning.FarThreshold - tuning.NearThreshold;
                const float s = span > 1e-5f ? (d - tuning.NearThreshold) / span : 1.0f;
                lo = AimLerp(lo, range.Centre - range.Half, s);
                hi = AimLerp(hi, range.Centre + range.Half, s);
            }
            // std::clamp needs its limits in order, so crossed limits leave the pitch alone.
            if (lo <= hi) pitch = std::clamp(pitch, lo, hi);
        }
        // Both directions get the same return angle, so the view ends on the aim point whichever
        // way it turns.
        z.Recenter.ReturnRight = z.Recenter.ReturnLeft = yaw;
        z.Recenter.ReturnUp = z.Recenter.ReturnDown = pitch;
        const dc::tCameraRecenter& r = z.Recenter;
        bool replaced = false;
        for (int32_t axis = 0; axis < 2; ++axis) {
            const float own = axis == 0 ? std::max(r.TimeStartHorizontal, r.MoveStartHorizontal)
                                        : std::max(r.TimeStartVertical, r.MoveStartVertical);
            const bool starts = r.TimeStart >= 0.0f || r.MoveStart >= 0.0f || own >= 0.0f;
            // Only an axis still recentering is given the new angles, so one that has finished or
            // been cancelled is not started again.
            if (starts && control->AxisRecenterActive(axis)) {
                control->ReplaceRecenter(axis, r);
                replaced = true;
            }
        }
        // As long as one axis is still turning the snap stays in phase 2, and the assist begins in
        // the first step that finds neither active.
        if (replaced) return;
        z.Phase = 3;
        z.Timer = z.Duration = tuning.AssistDuration;
    }
    // 4. Assisting: the shift onto the aim point falls linearly over the duration.
    z.Timer -= dt;
    // Testing the duration here keeps the division below from meeting 0, and a duration of 0 skips
    // the assist altogether.
    if (z.Timer < 0.0f || z.Duration <= 0.0f) {
        z.Clear();
        return;
    }
    const Vec4 gap = AimSub(aimOrigin, t.Position);
    const float range =
        tuning.Range != nullptr ? AimRangeWeight(*tuning.Range, std::sqrt(AimDot(gap, gap))) : 1.0f;
    // With a duration of 0.5, 0.2 left and a range weight of 1 this is 0.4, so a yaw error of 10
    // degrees gives a shift of 4.
    const float d = range * z.Timer / z.Duration;
    if (d >= 1e-5f) {
        // Replaces the shift that Update worked out instead of adding to it. When the strength is
        // close to 0, Update's values stand.
        ShiftYaw = WrapDegrees(yaw - control->Yaw) * d;
        ShiftPitch = WrapDegrees(pitch - control->Pitch) * d;
    }
}

} // namespace camera
