/*
 * Turns ragdoll joint resources into motors, keeps two physics joints per motor in step with its
 * two bodies, and supplies the limit, strength and correction arithmetic. RagdollMotors_Build
 * fills the array first; RagdollMotors_Update then creates, activates or removes joints through
 * the caller's callbacks. Motors hold indices into the body array, so Update needs the same bodies
 * in the same order as Build. The clamp, strength and correction functions keep no state.
 */
#include "gameplay/movement/ragdoll_motors.h"

#include "core/system/debug_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kFullWeightStrength = 2.0f;
constexpr float kZeroWeightStrength = 0.6f;
constexpr float kFirstPassError = 0.3f;
constexpr float kSecondPassError = 0.08f;

float RmDot3(Vec4 a, Vec4 b) {
    return Vec4_GetX(a) * Vec4_GetX(b) + Vec4_GetY(a) * Vec4_GetY(b) + Vec4_GetZ(a) * Vec4_GetZ(b);
}
Vec4 RmCross(Vec4 a, Vec4 b) {
    return Vec4_Set(Vec4_GetY(a) * Vec4_GetZ(b) - Vec4_GetZ(a) * Vec4_GetY(b),
                    Vec4_GetZ(a) * Vec4_GetX(b) - Vec4_GetX(a) * Vec4_GetZ(b),
                    Vec4_GetX(a) * Vec4_GetY(b) - Vec4_GetY(a) * Vec4_GetX(b), 0.0f);
}
// v turned by angle about the unit axis k.
Vec4 RmTurn(Vec4 v, Vec4 k, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return Vec4_Add(Vec4_Add(Vec4_Scale(v, c), Vec4_Scale(RmCross(k, v), s)), Vec4_Scale(k, RmDot3(k, v) * (1.0f - c)));
}
int32_t RmFindBody(const RagdollMotorBody* bodies, int32_t count, const uint32_t id[4]) {
    for (int32_t i = 0; i < count; ++i)
        if (std::memcmp(bodies[i].id, id, sizeof bodies[i].id) == 0) return i;
    return -1;
}
void RmAboutX(float angle, Mat44* out) {
    const float c = std::cos(angle), s = std::sin(angle);
    out->r[0] = Vec4_Set(1, 0, 0, 0);
    out->r[1] = Vec4_Set(0, c, s, 0);
    out->r[2] = Vec4_Set(0, -s, c, 0);
}

} // namespace

// Without a resource the motor's own kind and limits are used as they stand. The handles are
// forgotten without a call to remove, so joints still held must go through
// RagdollMotor_RemoveJoints first.
void RagdollMotor::Init() {
    if (resource != nullptr) {
        kind = resource->kind;
        std::memcpy(limits, resource->limits, sizeof limits);
    }
    minTwist = limits[0];
    maxTwist = limits[1];
    minSwing = kind == 1 ? limits[2] : 0.0f;
    maxSwing = kind == 1 ? limits[3] : 0.0f;
    jointHandle[0] = jointHandle[1] = -1;
    maxForce = 3.0f;
    state = kRagdollMotorReady;
}

int32_t RagdollMotors_Build(RagdollMotor* motors, int32_t capacity, const RagdollJointResource* resources,
                            int32_t resourceCount, const RagdollMotorBody* bodies, int32_t bodyCount) {
    int32_t count = 0;
    for (int32_t k = 0; k < resourceCount && count < capacity; ++k) {
        const RagdollJointResource& r = resources[k];
        if (r.kind > 3) {
            tb::DebugPrintf("ragdoll: joint %d has kind %u (0-3 are known); no motor\n", int(k), unsigned(r.kind));
            continue;
        }
        const int32_t a = RmFindBody(bodies, bodyCount, r.bodies[0]);
        // Motors are packed, so a skipped resource leaves no gap: if the second of three is
        // skipped, motors 0 and 1 come from resources 0 and 2.
        if (a < 0) continue;
        RagdollMotor& m = motors[count++];
        m = RagdollMotor{};
        // The motor points into the caller's array, which has to stay in place as long as this
        // pointer is used.
        m.resource = &r;
        m.bodyA = a;
        m.bodyB = RmFindBody(bodies, bodyCount, r.bodies[1]);
        m.length = bodies[a].offsetLength;
        m.Init();
    }
    return count;
}

bool RagdollMotor_CanDrive(const RagdollMotor& m) {
    return m.state == kRagdollMotorReady && m.bodyB >= 0 && m.bodyA >= 0;
}

void RagdollMotor_UpdateJoint(RagdollMotor* m, int32_t descriptor, bool active, const RagdollMotorJoints& joints) {
    if (descriptor < 0 || descriptor > 1 || !RagdollMotor_CanDrive(*m)) return;
    int32_t& handle = m->jointHandle[descriptor];
    // A create that returns -1 leaves the handle at -1, so the next call tries again.
    if (handle == -1 && joints.create != nullptr) handle = joints.create(joints.user, *m, descriptor);
    if (handle != -1 && joints.setActive != nullptr) joints.setActive(joints.user, handle, active);
}

void RagdollMotor_RemoveJoints(RagdollMotor* m, const RagdollMotorJoints& joints) {
    for (int32_t& handle : m->jointHandle) {
        if (handle != -1 && joints.remove != nullptr) joints.remove(joints.user, handle);
        handle = -1;
    }
}

void RagdollMotors_Update(RagdollMotor* motors, int32_t count, const RagdollMotorBody* bodies, bool motorOption,
                          bool motorsEnabled, const RagdollMotorJoints& joints) {
    for (int32_t i = 0; i < count; ++i) {
        RagdollMotor& m = motors[i];
        const bool both = m.bodyA >= 0 && m.bodyB >= 0;
        const bool motorised = both && (bodies[m.bodyA].motorised & 1) != 0 && (bodies[m.bodyB].motorised & 1) != 0;
        const bool simulated = both && (bodies[m.bodyA].simulated != 0 || bodies[m.bodyB].simulated != 0);
        // Turning motorOption off removes the joints, while turning motorsEnabled off keeps them
        // and only makes them inactive. One simulated body is enough, but both must be motorised.
        if (motorised && simulated && motorOption) {
            RagdollMotor_UpdateJoint(&m, 0, motorsEnabled, joints);
            RagdollMotor_UpdateJoint(&m, 1, motorsEnabled, joints);
        } else {
            RagdollMotor_RemoveJoints(&m, joints);
        }
    }
}

bool RagdollMotor_ClampHinge(const RagdollMotor& m, const Mat44& rel, Mat44* out) {
    *out = rel;
    // For a pure turn about X, row 1 is (0, cos, sin), so atan2 of z and y gives back the signed
    // angle.
    const float twist = std::atan2(Vec4_GetZ(rel.r[1]), Vec4_GetY(rel.r[1]));
    const float clamped = std::clamp(twist, std::min(m.minTwist, m.maxTwist), std::max(m.minTwist, m.maxTwist));
    RmAboutX(clamped, out);
    return clamped != twist;
}

bool RagdollMotor_ClampSwingTwist(const RagdollMotor& m, const Mat44& rel, Mat44* out) {
    *out = rel;
    const Vec4 x = rel.r[0];
    // Rounding can push the component slightly past 1, where acos would give NaN.
    const float swing = std::acos(std::clamp(Vec4_GetX(x), -1.0f, 1.0f));
    Vec4 axis = Vec4_Set(0, -Vec4_GetZ(x), Vec4_GetY(x), 0);
    const float al = std::sqrt(RmDot3(axis, axis));
    // X crossed with the swung X axis gives the swing axis. Its length vanishes at a swing of 0 or
    // pi, so Y stands in rather than dividing by zero.
    axis = al > 1e-6f ? Vec4_Scale(axis, 1.0f / al) : Vec4_Set(0, 1, 0, 0);
    // Undoing the swing brings row 1 back into the YZ plane, where the twist can be read as for a
    // hinge.
    const Vec4 y0 = RmTurn(rel.r[1], axis, -swing);
    const float twist = std::atan2(Vec4_GetZ(y0), Vec4_GetY(y0));
    const float s = std::clamp(swing, std::min(m.minSwing, m.maxSwing), std::max(m.minSwing, m.maxSwing));
    const float t = std::clamp(twist, std::min(m.minTwist, m.maxTwist), std::max(m.minTwist, m.maxTwist));
    if (s == swing && t == twist) return false;
    Mat44 twisted = Mat44_Identity();
    RmAboutX(t, &twisted);
    // Twist first, then swing, the reverse of the split above. With a swing of 1.5 and a maximum
    // of 1.0, the joint tilts 1.0 about the same axis and an in-range twist is kept. Row 3 stays
    // as copied from rel.
    for (int32_t r = 0; r < 3; ++r) out->r[r] = Vec4_WithW(RmTurn(twisted.r[r], axis, s), 0.0f);
    return true;
}

float RagdollMotor_Strength(float massTerm, float length, float factor, float weight, float weightSign) {
    // Only the blend uses the clamped weight; the final product takes it as passed. At 0.5 the
    // blend is 1.3 and the two together give 0.65, and at 0 the strength is 0 despite the 0.6.
    const float w = std::clamp(weight, 0.0f, 1.0f);
    return std::fabs(weightSign) * massTerm * length * ((1.0f - w) * kZeroWeightStrength + w * kFullWeightStrength) *
           factor * weight;
}

// An error of 0.35 runs the first pass only, 0.1 the second only and 0.05 neither; forced runs
// both.
void RagdollMotors_CorrectionPasses(float error, bool forced, bool* first, bool* second) {
    *first = forced || error >= kFirstPassError;
    *second = forced || (!*first && error >= kSecondPassError);
}
