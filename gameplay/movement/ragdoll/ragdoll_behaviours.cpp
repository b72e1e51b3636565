/*
 * Decides whether a tumbling body takes a ground push, a wall push or a roll, and computes the
 * velocities, directions and times those moves need. No state is kept here: each function works
 * from its arguments, and the caller holds the push states and their timers. For the ground, a
 * decision reads contact, settings and the previous push state, then a start fills a fresh state
 * that later decisions read back. When ground and wall are both chosen, one step drops at least
 * one of them, and the roll choice gives way to whichever push is left. The last part sorts
 * body-part kind numbers into groups and maps them to a small table of values.
 */
#include "gameplay/movement/ragdoll/ragdoll_behaviours.h"

#include "gameplay/movement/ragdoll/ragdoll_math.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

using namespace ragdoll_math;

using ragdoll_math::Cross;
using ragdoll_math::Dot3;
using ragdoll_math::Horizontal;
using ragdoll_math::Length3;
using ragdoll_math::Normalised;

} // namespace

// Value-initialised first, so a field not set here is zero. These are the values a GroundPushBlock
// starts with.
dc::tRagdollGroundPushBehavior GroundPushBlock::DefaultGroundPushTuning() {
    dc::tRagdollGroundPushBehavior t{};
    t.ProceduralSpine.Allowed = 1;
    t.ProceduralSpine.HeadAngleStart = 120.0f;
    t.ProceduralSpine.HeadAngleEnd = 120.0f;
    t.ProceduralSpine.SpineAngleStart = 10.0f;
    t.ProceduralSpine.SpineAngleEnd = -15.0f;
    t.ImpactSpeedThreshold = 1.0f;
    t.Friction = 0.5f;
    t.Bounciness = 0.8f;
    t.MinBounceSpeed = 1.0f;
    t.MaxBounceSpeed = 10.0f;
    t.InitialPushToGroundSpeed = 10.0f;
    // Both ends being equal, GroundPushDuration gives 0.3 s at every bounce speed; the speed range
    // below matters once they differ.
    t.BehaviorDurationMin = 0.3f;
    t.BehaviorDurationMax = 0.3f;
    t.BounceSpeedForMinDuration = 1.0f;
    t.BounceSpeedForMaxDuration = 5.0f;
    t.BounceSpeedMultiplierWhenTumbling = 2.8f;
    return t;
}

dc::tRagdollRollBehavior RollBlock::DefaultRollTuning() {
    dc::tRagdollRollBehavior t{};
    t.MinSpeedOnSlideMaterial = 3.0f;
    t.MinSpeedOnNormalGround = 2.0f;
    t.LinearAcceleration = 10.0f;
    t.LinearAccelerationWhenStuck = 50.0f;
    t.PushToNavMesh = 0;
    t.MaxDistanceToNavMesh = 0.1f;
    t.MaxFacingAdjustmentAngularSpeed = 5.0f;
    t.RollingAngularMuliplierOnSlideMaterial = 0.35f;
    t.RollingAngularMuliplierOnNormalGround = 0.85f;
    return t;
}

dc::tRagdollWallPushBehavior WallPushBlock::DefaultWallPushTuning() {
    dc::tRagdollWallPushBehavior t{};
    t.PushAngle = 45.0f;
    t.WallCheckDistance = 0.8f;
    t.Friction = 0.65f;
    t.Bounciness = 0.3f;
    t.MinBounceSpeed = 0.0f;
    t.MaxBounceSpeed = 10.0f;
    t.MinHeightForNormalRotation = 0.9f;
    t.RotationMultiplier_HighAndVertical = 0.35f;
    t.RotationMultiplier_HighAndHorizontal = 1.0f;
    t.RotationMultiplier_BelowMinHeight = 4.0f;
    t.PitchRotationMultiplier = 1.0f;
    return t;
}

float GroundPushDuration(const dc::tRagdollGroundPushBehavior& t, float bounceSpeed, bool tumbling) {
    const float m = tumbling ? t.BounceSpeedMultiplierWhenTumbling : 1.0f;
    const float lo = t.BounceSpeedForMinDuration, hi = t.BounceSpeedForMaxDuration;
    const float x = std::clamp(m * bounceSpeed, std::min(lo, hi), std::max(lo, hi));
    // Equal speeds for both ends give the minimum duration, not a division by zero.
    const float k = hi != lo ? (x - lo) / (hi - lo) : 0.0f;
    return (1.0f - k) * t.BehaviorDurationMin + k * t.BehaviorDurationMax;
}

// The factor is 1 / (1 - cos 45°), which stretches the cosine range onto 0..1; 30 degrees apart
// gives about 0.54. The absolute value makes opposite vectors count as parallel.
float Ragdoll_AngleBlend(Vec4 a, Vec4 b) {
    return std::clamp((std::fabs(Dot3(a, b)) - kCos45) * 3.4142134f, 0.0f, 1.0f);
}

Vec4 Ragdoll_Align(Vec4 x, Vec4 n, float t) {
    const float d = Dot3(n, x);
    // At a right angle neither side of n is nearer, so no turn is chosen; a time of zero or less
    // would spoil the division below.
    if (std::fabs(d) < 10.0f * FLT_EPSILON || t <= 0.0f) return Vec4_Zero();
    const Vec4 target = d < 0.0f ? Vec4_Neg(n) : n;
    const Vec4 c = Cross(target, x);
    const float s = Length3(c);
    if (s <= 0.0f) return Vec4_Zero();
    // Both inputs must be unit vectors, so that s is the sine of the angle. Picking the nearer
    // side keeps that angle within 90 degrees, where asin is unambiguous. A 30 degree error with t
    // = 0.5 gives 0.524 / 0.5, about 1.05 rad/s.
    const float angle = std::asin(std::clamp(s, -1.0f, 1.0f));
    return Vec4_Scale(c, angle / (s * t));
}

// The tests run in order and the first that settles the matter sets the code, so reordering them
// changes the reported reason. True comes with code 11 or code 2, and only the code tells a new
// push from a running one; a start on code 2 would zero the elapsed time.
bool RagdollGroundPush_Decide(const RagdollContact& c, const GroundPushBlock& block,
                              const GroundPushState& push, bool wallLatch, uint8_t* code) {
    auto give = [code](uint8_t value, bool result) {
        *code = value;
        return result;
    };
    if (wallLatch) return give(kGroundPushWallLatch, false);
    if (block.enabled == 0) return give(kGroundPushDisabled, false);
    if ((c.contactFlags & 0x3) != 0x3) return give(kGroundPushNoContact, false);
    // A running push needs contact and time only; slope, cooldown, height and speed are not tested
    // again. The window comes from the tuning copied at the start, the margin from the block: 0.3
    // + 0.1 s by default.
    if (push.active != 0) {
        const float window = GroundPushDuration(push.tuning, push.bounceSpeed, push.tumbling != 0);
        return push.elapsed <= window + block.durationMargin ? give(kGroundPushContinues, true)
                                                             : give(kGroundPushWindowOver, false);
    }
    if (Vec4_GetY(c.normal) < kCos45) return give(kGroundPushSteepGround, false);
    if (push.cooldown > 0.0f) return give(kGroundPushCooldown, false);
    if (Vec4_GetY(c.rootPosition) - Vec4_GetY(c.point) > block.maxHeight)
        return give(kGroundPushTooHigh, false);
    const Vec4 v = Vec4_Sub(c.rootVelocity, c.velocity);
    const float into = -Dot3(v, c.normal);
    // Also guards the division by into further down.
    if (into <= 0.0f) return give(kGroundPushNotFalling, false);
    const float k =
        block.freeFallTime > 0.0f ? std::clamp(push.freeFallTimer / block.freeFallTime, 0.0f, 1.0f) : 1.0f;
    // The more free-fall time is left on the timer, the harder the impact must be. With the
    // defaults and 0.5 s left, k is 0.5 and the threshold 0.5 * 1 + 0.5 * 5 = 3 m/s.
    const float threshold = (1.0f - k) * block.tuning.ImpactSpeedThreshold + k * block.impactThresholdFalling;
    if (into < threshold) return give(kGroundPushTooSlow, false);
    // The distance to the ground plane along the motion.
    const float above = Dot3(Vec4_Sub(c.rootPosition, c.point), c.normal);
    // A slanting path is longer than the height. At 0.6 m above the plane, moving 4 m/s along it
    // and 3 m/s into it, the path is 0.6 * 5 / 3 = 1 m, over the default 0.8.
    const float along = above * Length3(v) / into;
    if (along > block.maxHeight) return give(kGroundPushImpactTooFar, false);
    return give(kGroundPushStarted, true);
}

// Expects a contact that was just accepted, so w, the speed along the normal, is negative. The
// whole state is overwritten, including elapsed time and tumbling.
void RagdollGroundPush_Start(const RagdollContact& c, const GroundPushBlock& block, GroundPushState* out) {
    const Vec4 v = Vec4_Sub(c.rootVelocity, c.velocity);
    const Vec4 n = c.normal;
    const float w = Dot3(n, v);
    const Vec4 f = Vec4_Sub(v, Vec4_Scale(n, w));
    const float fl = Length3(f);
    const float vl = Length3(v);
    *out = GroundPushState{};
    out->normal = Vec4_WithW(n, 0.0f);
    out->tangentDir = fl > 0.0f ? Vec4_Scale(f, 1.0f / fl) : Vec4_Zero();
    out->impactSpeed = -w;
    out->tangentSpeed = (1.0f - block.tuning.Friction) * fl;
    // With bounciness 0.8 an impact of 5 m/s bounces at 4; one of 1 m/s would give 0.8 and is
    // raised to the minimum of 1.
    out->bounceSpeed = std::max(-block.tuning.Bounciness * w, block.tuning.MinBounceSpeed);
    out->cooldown = block.cooldownAfterStart;
    out->freeFallTimer = block.freeFallTime;
    out->incidence = vl > 0.0f ? w / vl : 0.0f;
    // A copy, so later edits to the block do not change the window of a running push.
    out->tuning = block.tuning;
    out->active = 1;
}

// The vertical speed is replaced, not added to: (3, -2, 1) becomes (3, -10, 1) with the default
// tuning.
Vec4 RagdollGroundPush_FirstFrameVelocity(Vec4 v, const dc::tRagdollGroundPushBehavior& t) {
    return Vec4_Set(Vec4_GetX(v), -t.InitialPushToGroundSpeed, Vec4_GetZ(v), 0.0f);
}

void RagdollBehaviours_ResolveSurfaces(bool hasNavPoint, Vec4 navPoint, Vec4 contactPoint, Vec4 v,
                                       Vec4 groundNormal, Vec4 wallNormal, bool* groundPush, bool* wallPush) {
    if (!*groundPush || !*wallPush) return;
    // Without a navigation point, or with the contact too far above or below it, the wall push
    // wins.
    if (!hasNavPoint || std::fabs(Vec4_GetY(contactPoint) - Vec4_GetY(navPoint)) > kNavProximity) {
        *groundPush = false;
        return;
    }
    const float speed = Length3(v);
    if (speed < 0.001f) {
        *groundPush = *wallPush = false;
        return;
    }
    const Vec4 d = Vec4_Scale(v, 1.0f / speed);
    // Keep the surface the body moves into more steeply.
    if (Dot3(d, groundNormal) <= Dot3(d, wallNormal)) {
        *wallPush = false;
    } else {
        *groundPush = false;
    }
}

// Starting and continuing have different rules. A new roll needs a slide material; one already
// running may leave it, but then goes on only while the navigation point is farther than the
// allowed distance.
bool RagdollRoll_Choose(const RollChoiceInput& in) {
    if (in.groundPush || in.wallPush || !in.enabled || !in.groundContact) return false;
    if (in.wasRolling) {
        if (in.onSlide) return true;
        return in.pushToNavMesh && in.hasNavPoint && in.navDistance > in.maxNavDistance;
    }
    return in.settleTimer <= 0.0f && in.stateBit7 && !in.wallLatch && in.onSlide;
}

bool RagdollWallPush_IsWall(Vec4 normal) {
    return std::fabs(Vec4_GetY(normal)) <= kCos30;
}

Vec4 RagdollWallPush_Direction(Vec4 n, float pushAngleDegrees) {
    const Vec4 axis = Normalised(Cross(n, Vec4_UnitY()), Vec4_Set(1, 0, 0, 0));
    float angle = pushAngleDegrees * 0.017453292f;
    // The normal's own upward lean is taken off: at 45 degrees, a normal already 20 degrees up
    // turns by 25. The min keeps rounding from pushing asin out of its domain.
    if (Vec4_GetY(n) > 0.0f) angle -= std::asin(std::min(Vec4_GetY(n), 1.0f));
    angle = std::max(angle, 0.0f);
    // n turned about the horizontal axis a toward up (Rodrigues; a ⟂ n).
    const Vec4 up = Cross(axis, n);
    const Vec4 d = Vec4_Add(Vec4_Scale(n, std::cos(angle)), Vec4_Scale(up, std::sin(angle)));
    return Vec4_WithW(d, 0.0f);
}

// Takes the later crossing of the ground. Rising at 2 m/s from 1.6 m with g = -10, the radicand is
// 4 + 32 = 36 and the time (-2 - 6) / -10 = 0.8 s.
float RagdollWallPush_TimeToGround(Vec4 w, float g, float h) {
    if (g == 0.0f) return 0.0f;
    const float wy = Vec4_GetY(w);
    float radicand = wy * wy - 2.0f * g * h;
    if (radicand < 0.0f) radicand = wy * wy; // the ground point above the body: h = 0
    return (-wy - std::sqrt(radicand)) / g;
}

Vec4 RagdollWallPush_VelocityChange(Vec4 target, Vec4 e, float elapsed) {
    return elapsed >= kWallHold ? Vec4_WithW(Vec4_Sub(target, e), 0.0f) : Vec4_Zero();
}

// Downhill comes from crossing the normal twice: (0.5, 0.87, 0) gives (0.87, -0.5, 0). On level
// slide ground, or with the navigation point straight above or below the contact, the cross or
// offset vanishes and world x stands in.
RollFrame RagdollRoll_Frame(bool onSlide, Vec4 slideNormal, Vec4 contactPoint, Vec4 navPoint) {
    RollFrame f;
    if (onSlide) {
        f.up = Vec4_WithW(slideNormal, 0.0f);
        f.rollingAxis = Normalised(Cross(slideNormal, Vec4_UnitY()), Vec4_Set(1, 0, 0, 0));
        f.direction = Normalised(Cross(slideNormal, f.rollingAxis), Vec4_Set(1, 0, 0, 0));
        return f;
    }
    f.up = Vec4_UnitY();
    f.direction = Normalised(Horizontal(Vec4_Sub(navPoint, contactPoint)), Vec4_Set(1, 0, 0, 0));
    f.rollingAxis = Cross(f.up, f.direction);
    return f;
}

float RagdollRoll_Acceleration(const dc::tRagdollRollBehavior& t, float speed, bool dying, bool* stuck) {
    *stuck = !dying && speed <= kStuckSpeed;
    return *stuck ? t.LinearAccelerationWhenStuck : t.LinearAcceleration;
}

// With a limit of 0, the RollBlock default, the spin is allowed from the first frame on a slide
// too.
bool RagdollRoll_SpinAllowed(bool onSlide, float rollTime, float slideTimeLimit) {
    return !(onSlide && rollTime < slideTimeLimit);
}

bool procAnim_IsKindGroupA(int32_t k) {
    return k == 1 || k == 8 || k == 18 || k == 19 || (k >= 23 && k <= 31);
}
bool procAnim_IsKindGroupB(int32_t k) {
    return k == 15 || k == 20 || (k >= 32 && k <= 40);
}

bool procAnim_IsKind1(int32_t k) {
    return k == 1;
}
bool procAnim_IsKind2To7(int32_t k) {
    return k >= 2 && k <= 7;
}
bool procAnim_IsKind9To14(int32_t k) {
    return k >= 9 && k <= 14;
}
bool procAnim_IsKind2Or5(int32_t k) {
    return k == 2 || k == 5;
}
bool procAnim_IsKind3467(int32_t k) {
    return k == 3 || k == 4 || k == 6 || k == 7;
}
bool procAnim_IsKind9Or12(int32_t k) {
    return k == 9 || k == 12;
}
bool procAnim_IsKind10111314(int32_t k) {
    return k == 10 || k == 11 || k == 13 || k == 14;
}
// The chain tests for 2 and 5 split kinds 2 to 7 between them and add 16 and 17; those for 9 and
// 12 do the same for 9 to 14, adding 21 and 22.
bool procAnim_IsChain2Kind(int32_t k) {
    return (k >= 2 && k <= 4) || k == 16;
}
bool procAnim_IsChain5Kind(int32_t k) {
    return (k >= 5 && k <= 7) || k == 17;
}
bool procAnim_IsChain9Kind(int32_t k) {
    return (k >= 9 && k <= 11) || k == 21;
}
bool procAnim_IsChain12Kind(int32_t k) {
    return (k >= 12 && k <= 14) || k == 22;
}

namespace {
// Groups A and B share one slot each, so setting kind 8 also changes kind 1. The eight listed
// kinds follow in list order: 9 is slot 2 and 6 is slot 9. Others, such as 4 or 16, have no slot:
// reading them gives 0 and writing them does nothing.
int32_t KindSlot(int32_t kind) {
    if (procAnim_IsKindGroupA(kind)) return 0;
    if (procAnim_IsKindGroupB(kind)) return 1;
    constexpr int32_t kinds[8] = {9, 10, 2, 3, 12, 13, 5, 6};
    for (int32_t i = 0; i < 8; ++i)
        if (kinds[i] == kind) return 2 + i;
    return -1;
}
} // namespace

float procAnim_KindValues_Get(const procAnim_KindValues& v, int32_t kind) {
    const int32_t s = KindSlot(kind);
    return s >= 0 ? v.values[s] : 0.0f;
}
void procAnim_KindValues_Set(procAnim_KindValues* v, int32_t kind, float value) {
    const int32_t s = KindSlot(kind);
    if (s >= 0) v->values[s] = value;
}
