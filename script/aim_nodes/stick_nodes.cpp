/*
 * Turns stick deflection or movement direction into the values of a creature's aim block, which
 * are stamped when written. The direct stick node keeps its own blended pair between executes and
 * also writes it to its drivers, while the twin-stick and lean nodes blend from the value already
 * stored in the aim block. Both stick nodes share Aim_BlendStep; the lean uses the damping factor
 * alone. When an input is missing, a node returns early and leaves the last values standing.
 */
#include "script/aim_nodes/stick_nodes.h"

#include "anim/anm_named_driver.h"
#include "core/math/scalar.h"
#include "script/aim_nodes/aim_creature.h"
#include "script/nodes/node_creature.h"
#include "script/script_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kStickStill = 0.000001f;

Vec4 Flat(Vec4 v) {
    return Vec3_Normalize(Vec4_Set(Vec4_GetX(v), 0.0f, Vec4_GetZ(v), 0.0f));
}

float Dot(Vec4 a, Vec4 b) {
    return Vec4_GetX(a) * Vec4_GetX(b) + Vec4_GetY(a) * Vec4_GetY(b) + Vec4_GetZ(a) * Vec4_GetZ(b);
}

} // namespace

// The values move together by one fraction of the remaining distance, so the path is a straight
// line. With k = 0.2 and u = 0.05, a distance of 1 is cut by 0.2 through damping, while a distance
// of 0.1 is cut by the floor of 0.05, since damping alone would give 0.02. The floor is what makes
// the blend finish.
void Aim_BlendStep(float* current, const float* wanted, int32_t n, float dt, float minimumRate,
                   float damping) {
    float d2 = 0.0f;
    for (int32_t i = 0; i < n; ++i) d2 += (wanted[i] - current[i]) * (wanted[i] - current[i]);
    const float d = std::sqrt(d2);
    const float u = dt * minimumRate;
    // The second test catches a distance of zero, which would be divided by below, and a NaN
    // distance, which snaps to the wanted values.
    if (u > d || !(d > 0.0f)) {
        for (int32_t i = 0; i < n; ++i) current[i] = wanted[i];
        return;
    }
    const float k = Math_DampFactor(damping, dt);
    const float step = std::min(std::max(u, k * d), d) / d;
    for (int32_t i = 0; i < n; ++i) current[i] += step * (wanted[i] - current[i]);
}

// With minimum -45 and maximum 90, an angle of 45 gives 0.5, and -90 is clamped to -45 and gives
// -1. The bounds are sorted for the clamp because std::clamp requires low <= high.
float Aim_ToReferenceRange(float angle, float minimum, float maximum) {
    const float h = std::clamp(angle, std::min(minimum, maximum), std::max(minimum, maximum));
    if (h > 0.0f) return maximum != 0.0f ? h / maximum : 0.0f;
    return minimum != 0.0f ? -(h / minimum) : 0.0f;
}

// SCR_AimWithStickDirect

void SCR_AimWithStickDirect::OnFirstStart(goSoldier* creature) {
    const ActionAimWithStickDirect d = ActionRecord_As<ActionAimWithStickDirect>(Definition());
    x.Acquire(creature, d.StickXDriverOut);
    y.Acquire(creature, d.StickYDriverOut);
    direction.Acquire(creature, d.StickDirDriverOut);
    magnitude.Acquire(creature, d.StickMagDriverOut);
    // The blend starts from a centred stick, whatever the aim block holds at that moment.
    previous[0] = previous[1] = 0.0f;
}

void SCR_AimWithStickDirect::OnExecute(goSoldier* creature) {
    const AimCreatureAccess& access = AimCreature();
    const ActionAimWithStickDirect d = ActionRecord_As<ActionAimWithStickDirect>(Definition());
    float sx = 0.0f, sy = 0.0f;
    if (!access.stick(creature, d.Stick, &sx, &sy)) return;
    if ((ActionScript_Head(Definition()).Flags & kStickFlagInvert) != 0 && access.verticalInvert()) sy = -sy;
    // The minimum angles are expected to be negative, so the product is negated to keep the side:
    // sx = -0.5 with HMinAngle = -60 gives -30 degrees.
    const float ax = sx > 0.0f ? sx * d.HMaxAngle : -(sx * d.HMinAngle);
    const float ay = sy > 0.0f ? sy * d.VMaxAngle : -(sy * d.VMinAngle);
    const float wanted[2] = {Aim_ToReferenceRange(ax, d.AnimRefHMinAngle, d.AnimRefHMaxAngle),
                             Aim_ToReferenceRange(ay, d.AnimRefVMinAngle, d.AnimRefVMaxAngle)};
    const float dx = wanted[0] - previous[0], dy = wanted[1] - previous[1];
    // Once the blend has arrived nothing is written or stamped until the stick moves again. The
    // negated comparison also drops a NaN difference before it can enter `previous`.
    if (!(std::sqrt(dx * dx + dy * dy) >= kStickStill)) return;
    float value[2] = {previous[0], previous[1]};
    Aim_BlendStep(value, wanted, 2, access.timeStep(creature), d.MinimumLinearRate, d.Damping);
    const float h = value[0], l = value[1];
    if (tAnimAimBlock* aim = AimBlockOf(creature)) {
        aim->aimValue[0] = 2.0f * access.animTimeRatio(creature) - 1.0f;
        aim->aimValue[1] = h;
        aim->aimValue[2] = l;
        Aim_Stamp(aim);
    }
    previous[0] = h;
    previous[1] = l;
    // The direction is in degrees from 0 to 360, with 0 at positive l and 90 at positive h; h =
    // -1, l = 0 gives -90 and so 270. Near the centre the angle means nothing, so the direction
    // driver keeps its last value.
    const double m = std::sqrt(double(h) * h + double(l) * l);
    magnitude.Write(float(m));
    if (m > 0.001) {
        float angle = std::atan2(h, l) * 57.29578f;
        if (angle < 0.0f) angle += 360.0f;
        direction.Write(angle);
    }
    x.Write(h);
    y.Write(l);
}

void SCR_AimWithStickDirect::OnStop(goSoldier* creature) {
    const ActionAimWithStickDirect d = ActionRecord_As<ActionAimWithStickDirect>(Definition());
    x.Release(creature, d.StickXDriverOut);
    y.Release(creature, d.StickYDriverOut);
    direction.Release(creature, d.StickDirDriverOut);
    magnitude.Release(creature, d.StickMagDriverOut);
}

// Only the four driver names are compared; stick, angles and rates may differ between the two
// nodes.
bool SCR_AimWithStickDirect::CanReplace(ms::script::HelperBase* other) {
    if (other == nullptr) return false;
    const ActionAimWithStickDirect a = ActionRecord_As<ActionAimWithStickDirect>(Definition());
    const ActionAimWithStickDirect b = ActionRecord_As<ActionAimWithStickDirect>(other->Definition());
    return a.StickMagDriverOut == b.StickMagDriverOut && a.StickDirDriverOut == b.StickDirDriverOut &&
           a.StickXDriverOut == b.StickXDriverOut && a.StickYDriverOut == b.StickYDriverOut;
}

// SCR_AimTwinStick

void SCR_AimTwinStick::OnExecute(goSoldier* creature) {
    const AimCreatureAccess& access = AimCreature();
    const ActionAimTwinStick d = ActionRecord_As<ActionAimTwinStick>(Definition());
    const Mat44 world = access.worldMatrix(creature);
    const Vec4 u = Flat(Vec4_Set(-Vec4_GetX(world.r[2]), 0.0f, -Vec4_GetZ(world.r[2]), 0.0f));
    // v is u turned a quarter about y: u = (0, 0, -1) gives v = (1, 0, 0). It only supplies the
    // sign that acos loses.
    const Vec4 v = Vec4_Set(-Vec4_GetZ(u), 0.0f, Vec4_GetX(u), 0.0f);
    Mat44 camera;
    if (!access.cameraMatrix(&camera)) return;
    const Vec4 r = Flat(camera.r[0]);
    const Vec4 f = Flat(Vec4_Set(-Vec4_GetX(camera.r[2]), 0.0f, -Vec4_GetZ(camera.r[2]), 0.0f));
    float sx = 0.0f, sy = 0.0f;
    if (!access.stick(creature, d.Stick, &sx, &sy)) return;
    const float s2 = sx * sx + sy * sy;
    // Compares squares, so the stick must be deflected by at least half: (0.3, 0.3) gives 0.18 and
    // is ignored.
    if (!(s2 >= 0.25f)) return;
    const float length = std::sqrt(s2);
    const Vec4 n = Vec4_Set(sx / length, 0.0f, sy / length, 0.0f);
    // These two dots equal n.x * r + n.z * f only because f is r turned a quarter about y, f =
    // (r.z, 0, -r.x), as for an upright orthogonal camera.
    const Vec4 dir = Vec4_Set(Dot(n, r), 0.0f, Dot(n, f), 0.0f);
    // Rounding can push the dot just past 1, where acos returns NaN, hence the clamp. The factor
    // is 1 / pi, so a right angle gives 0.5.
    float a = std::acos(std::clamp(Dot(dir, u), -1.0f, 1.0f)) * 0.31830987f;
    if (Dot(dir, v) < 0.0f) a = -a;
    tAnimAimBlock* aim = access.aimBlock(creature);
    if (aim == nullptr) return;
    float c = aim->aimValue[1];
    if (!(std::fabs(a - c) >= kStickStill)) return;
    Aim_BlendStep(&c, &a, 1, access.timeStep(creature), d.MinimumLinearRate, d.Damping);
    Aim_Stamp(aim);
    aim->aimValue[0] = 2.0f * access.animTimeRatio(creature) - 1.0f;
    aim->aimValue[1] = c;
}

// SCR_Lean

namespace {

// Every lean of every creature asks with the same damping and fixed step: the last answer is
// kept, by the bits of both (a NaN never matches, so it is always computed afresh).
float Lean_DampFactor(float damping, float dt) {
    static uint32_t lastDamping = 0xffffffffu, lastDt = 0xffffffffu;
    static float lastFactor = 0.0f;
    uint32_t a, b;
    std::memcpy(&a, &damping, sizeof a);
    std::memcpy(&b, &dt, sizeof b);
    if (a != lastDamping || b != lastDt || damping != damping || dt != dt) {
        lastFactor = Math_DampFactor(damping, dt);
        lastDamping = a;
        lastDt = b;
    }
    return lastFactor;
}

} // namespace

void SCR_Lean::OnExecute(goSoldier* creature) {
    const AimCreatureAccess& access = AimCreature();
    Vec4 m;
    if (!access.moveVector(creature, &m)) return;
    tAnimAimBlock* aim = access.aimBlock(creature);
    if (aim == nullptr) return;
    const ActionLean d = ActionRecord_As<ActionLean>(Definition());
    const float q = ScriptNode_GetProgress(this) * 2.0f - 1.0f;
    const Vec4 g = access.facing(creature);
    float a = std::atan2(Vec4_GetZ(g), Vec4_GetX(g));
    const float b = std::atan2(Vec4_GetZ(m), Vec4_GetX(m));
    // Takes the short way round: a = 3.0 and b = -3.0 differ by 6.0, so a becomes about -3.283 and
    // the difference about -0.283.
    if (a - b > 3.1415927f)
        a -= 6.2831855f;
    else if (a - b < -3.1415927f)
        a += 6.2831855f;
    // With LeanFactor 1 the lean is full from half a radian on; 0.25 gives 0.5.
    float t = std::clamp((a - b) * 2.0f * d.LeanFactor, -1.0f, 1.0f);
    // std::clamp lets a NaN through, and blended into aimValue[1] it would stay there on later
    // executes.
    if (t != t) t = 0.0f;
    const float k = Lean_DampFactor(d.Damping, access.timeStep(creature));
    aim->aimValue[1] += (t - aim->aimValue[1]) * k;
    aim->aimValue[0] = q;
    aim->aimValue[2] = 0.0f;
    Aim_Stamp(aim);
    const NodeCreatureFields& fields = NodeCreature();
    goSoldier* partner = fields.syncPartner != nullptr ? fields.syncPartner(creature) : nullptr;
    if (tAnimAimBlock* other = partner != nullptr ? access.aimBlock(partner) : nullptr) {
        // The stamp is copied rather than made anew, so it must follow Aim_Stamp above; both
        // creatures then carry the same one.
        other->aimStamp = aim->aimStamp;
        other->aimValue[0] = aim->aimValue[0];
        other->aimValue[1] = aim->aimValue[1];
        other->aimValue[2] = 0.0f;
    }
}
