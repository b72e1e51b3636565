/*
 * Moves a rig's bodies directly and writes joint poses for bending, limb aiming and flattening.
 * The body helpers walk the joint table or the parent chain and change positions and velocities
 * through ProcRigBody. The pose helpers write into a caller's pose array instead, and reading a
 * joint's world matrix from its body is how limb placement ties the two together. Limb placement
 * and flattening also fill the output's leading value, flags and some kind weights from the
 * settings, but leave the output alone when they return early. Walks are bounded by the joint
 * count, so a looped table cannot hang them.
 */
#include "gameplay/pickups/pure/proc_rig.h"

#include "core/math/mat44_build.h"

#include <cmath>
#include <initializer_list>

namespace {

constexpr float kDegrees = 0.017453292f;

bool Valid(const ProcRig& rig, int32_t joint) {
    return joint >= 0 && joint < rig.jointCount;
}

Mat44 AxisAngle(Vec4 axis, float degrees) {
    Mat44 m;
    Mat44_FromAxisAngle(&m, axis, degrees * kDegrees);
    return m;
}

Mat44 Mul(const Mat44& a, const Mat44& b) {
    Mat44 out;
    Mat44::Mul(a, out, b);
    return out;
}

Mat44 RotationOf(const Mat44& m) {
    return Mat44_FromRows(Vec4_MaskXYZ(m.r[0]), Vec4_MaskXYZ(m.r[1]), Vec4_MaskXYZ(m.r[2]), Vec4_UnitW());
}

// Transposes the rotation and carries the negated translation through it, which is an inverse only
// while the rows are orthonormal; a scaled matrix would come out wrong.
Mat44 RigidInverse(const Mat44& m) {
    Mat44 t = Mat44_Transpose(RotationOf(m));
    t.r[3] = Vec4_UnitW();
    const Vec4 translation = Vec4_Neg(Mat44_Transform(Vec4_MaskXYZ(m.r[3]), t));
    t.r[3] = Vec4_WithW(translation, 1.0f);
    return t;
}

// Rotation rows of `rotation` with the translation row of `pose` kept.
void SetRotation(Mat44* pose, const Mat44& rotation) {
    const Vec4 translation = pose->r[3];
    *pose = rotation;
    pose->r[3] = translation;
}

// The body's world matrix is bodyOffset × joint world, so the inverse offset on the left recovers
// the joint. A joint without a body is treated as if its body stood at the identity.
Mat44 JointWorld(const ProcRig& rig, int32_t joint) {
    const ProcRigJoint& j = rig.joints[joint];
    const Mat44 body = j.body != nullptr ? j.body->WorldMatrix() : Mat44_Identity();
    return Mul(RigidInverse(j.bodyOffset), body);
}

// Despite the name, answers child number n, or -1 when the entry falls outside childList. Callers
// must keep n below the joint's child count, since a larger n would read the next joint's
// children.
int32_t FirstChild(const ProcRig& rig, int32_t joint, int32_t n) {
    const int32_t at = rig.firstChild[joint] + n;
    return at >= 0 && at < rig.childListCount ? rig.childList[at] : -1;
}

// The weights are left out on purpose of the copy: callers set only the kinds they drive, and the
// other weights in the output keep their values.
void CopyTemplate(const ProcAlignSettings& settings, ProcPoseOutput* output) {
    output->leading = settings.outputTemplate.leading;
    output->flags[0] = settings.outputTemplate.flags[0];
    output->flags[1] = settings.outputTemplate.flags[1];
}

// The root test comes first, so the root moves fully whatever its kind. With byKind false each
// other joint gets weightA.
float ShiftWeight(const ProcRig& rig, int32_t joint, float weightA, float weightOther, bool byKind) {
    if (joint == rig.rootJoint) return 1.0f;
    const uint32_t kind = rig.joints[joint].kind;
    if (!byKind || procAnim_IsKindGroupA(kind)) return weightA;
    return kind >= 2 && kind <= 7 ? 0.0f : weightOther;
}

// Only the offset is scaled here. Mode 0 scales the velocity change before the call, while the
// chain modes pass it whole, so a weight of 0.5 there halves the move but not the velocity change.
void Shift(ProcRig* rig, int32_t joint, float w, Vec4 offset, Vec4 velocityChange, float time) {
    ProcRigBody* body = rig->joints[joint].body;
    if (body == nullptr) return;
    body->Translate(Vec4_Scale(Vec4_MaskXYZ(offset), w));
    body->SetLinearVelocity(Vec4_Add(body->LinearVelocity(), velocityChange), time);
}

} // namespace

bool procAnim_IsKindGroupA(uint32_t kind) {
    return kind == 1 || kind == 8 || kind == 18 || kind == 19 || (kind >= 23 && kind <= 31);
}

// The answer indexes ProcKindWeights::weights, so the numbers here and the array size must change
// together. Kinds in one group share a slot: setting kind 15 also changes what kind 20 reads.
int32_t ProcKindWeights_Group(uint32_t kind) {
    if (procAnim_IsKindGroupA(kind)) return 0;
    if (kind == 15 || kind == 20 || (kind >= 32 && kind <= 40)) return 1;
    switch (kind) {
    case 9:
        return 2;
    case 10:
        return 3;
    case 2:
        return 4;
    case 3:
        return 5;
    case 12:
        return 6;
    case 13:
        return 7;
    case 5:
        return 8;
    case 6:
        return 9;
    default:
        return -1;
    }
}

float ProcKindWeights_Get(const ProcKindWeights& w, uint32_t kind) {
    const int32_t group = ProcKindWeights_Group(kind);
    return group >= 0 ? w.weights[group] : 0.0f;
}

// A kind without a group is ignored, and ProcKindWeights_Get answers 0 for it.
void ProcKindWeights_Set(ProcKindWeights* w, uint32_t kind, float value) {
    const int32_t group = ProcKindWeights_Group(kind);
    if (group >= 0) w->weights[group] = value;
}

void ProcRig_ShiftBodies(ProcRig* rig, Vec4 offset, Vec4 velocityChange, int32_t mode, bool apply, float time,
                         float weightA, float weightOther) {
    if (!apply) return;
    if (mode == 0) {
        for (int32_t j = 0; j < rig->jointCount; ++j) {
            const float w = ShiftWeight(*rig, j, weightA, weightOther, true);
            // The absolute value means a negative weight reverses the offset but not the velocity
            // change.
            Shift(rig, j, w, offset, Vec4_Scale(velocityChange, std::fabs(w)), time);
        }
        return;
    }
    int32_t j = mode == 1 && rig->tipJoint != -1 ? rig->tipJoint : rig->rootJoint;
    // A parent table with a loop ends after as many steps as there are joints.
    for (int32_t steps = 0; Valid(*rig, j) && steps < rig->jointCount; ++steps, j = rig->parents[j])
        Shift(rig, j, ShiftWeight(*rig, j, weightA, weightOther, false), offset, velocityChange, time);
}

int32_t ProcRig_SteerChain(ProcRig* rig, Vec4 target, Vec4 axis, float dt, bool apply) {
    int32_t j = rig->tipJoint;
    // Stopping on j > rootJoint relies on parents having lower indexes than their children. With
    // apply false the walk still runs, so the returned index is the same.
    for (int32_t steps = 0; j > rig->rootJoint && Valid(*rig, j) && steps < rig->jointCount; ++steps) {
        ProcRigBody* body = rig->joints[j].body;
        if (apply && body != nullptr) {
            Vec4 d = Vec4_MaskXYZ(Vec4_Sub(target, body->Position()));
            // Removes the part along the axis, which must be unit length. An offset of (3, 4, 0)
            // with axis y leaves (3, 0, 0), and a dt of 0.5 makes that a velocity of (6, 0, 0).
            d = Vec4_Sub(d, Vec4_Mul(Vec4_Dot3(axis, d), Vec4_MaskXYZ(axis)));
            body->SetLinearVelocity(Vec4_Scale(d, 1.0f / dt), dt);
        }
        j = rig->parents[j];
    }
    return j;
}

Mat44 ProcRig_SetJointRotationInFrame(int32_t joint, const Mat44& frame, const Mat44& rotation,
                                      Mat44* poses) {
    const Mat44 ra = RotationOf(frame);
    Mat44 rat = Mat44_Transpose(ra);
    rat.r[3] = Vec4_UnitW();
    // Conjugating by the frame's rotation expresses a turn about world axes in the joint's local
    // space. Multiplied by the frame again, the two inner rotations cancel and leave the frame's
    // rotation followed by the given one. The joint's earlier local rotation is discarded.
    SetRotation(&poses[joint], Mul(Mul(ra, RotationOf(rotation)), rat));
    return Mul(poses[joint], frame);
}

void ProcRig_BendChain(const ProcRig& rig, const ProcAlignSettings& settings, float blend, Vec4 direction,
                       const Mat44& frame, Mat44* poses) {
    if (!settings.bendEnabled || rig.tipJoint == -1 || !Valid(rig, rig.rootJoint)) return;
    Vec4 axis = Vec4_MaskXYZ(Vec4_Cross3(frame.r[1], direction));
    // Nearly parallel directions give no dependable axis, so the poses stay as they are.
    if (Vec4_GetX(Vec4_Length3(axis)) < 0.01f) return;
    axis = Vec4_Normalize3ZeroW(axis);
    const float x = std::fmin(std::fmax(blend, 0.0f), 1.0f);
    const Mat44 rh = AxisAngle(axis, x * settings.headAngle1 + (1.0f - x) * settings.headAngle0);
    // Linear blend of the two angles: with bendAngle0 10, bendAngle1 30 and blend 0.25 each chain
    // joint turns 15 degrees.
    const Mat44 rb = AxisAngle(axis, (1.0f - x) * settings.bendAngle0 + x * settings.bendAngle1);

    // The chain starts at the root's first group A child; children of other kinds are passed over.
    int32_t m = -1;
    for (int32_t n = 0; n < rig.childCounts[rig.rootJoint] && m == -1; ++n) {
        const int32_t child = FirstChild(rig, rig.rootJoint, n);
        if (Valid(rig, child) && procAnim_IsKindGroupA(rig.joints[child].kind)) m = child;
    }
    Mat44 l = frame;
    for (int32_t steps = 0; Valid(rig, m) && m <= rig.tipJoint && steps < rig.jointCount; ++steps) {
        (void)ProcRig_SetJointRotationInFrame(m, l, rb, poses);
        // The frame must advance through the pose just written, so each joint turns on top of its
        // parent's turn: three joints at 15 degrees add up to 45 at the last.
        l = Mul(poses[m], l);
        m = rig.childCounts[m] > 0 ? FirstChild(rig, m, 0) : -1;
    }
    // Here l is the frame of the last bent joint, or the starting frame if the chain was empty, so
    // the head's turn adds to the whole bend.
    if (Valid(rig, rig.headJoint)) (void)ProcRig_SetJointRotationInFrame(rig.headJoint, l, rh, poses);
}

void ProcRig_PlaceLimbPairs(const ProcRig& rig, const ProcAlignSettings& settings, Vec4 direction, Vec4 point,
                            const Mat44& frame, ProcPoseOutput* output, Mat44* poses) {
    if (!Valid(rig, rig.tipJoint) || Vec4_GetY(frame.r[2]) <= 0.0f) return;
    // All four limb joints are checked before anything is written, so a rig lacking one never gets
    // half a pose.
    for (int32_t limb : {rig.upperLimb1, rig.lowerLimb1, rig.upperLimb2, rig.lowerLimb2})
        if (!Valid(rig, limb)) return;
    const Mat44 e = JointWorld(rig, rig.tipJoint);
    const Mat44 eInverse = RigidInverse(e);
    const Vec4 x0 = Vec4_MaskXYZ(e.r[0]);
    const Mat44 rs = AxisAngle(x0, settings.limbSwing);
    const Mat44 rt = AxisAngle(Vec4_UnitX(), settings.limbTilt);
    const Mat44 rc = AxisAngle(Vec4_UnitX(), -settings.limbBend);
    const struct {
        int32_t upper, lower;
        float side;
    } pairs[] = {{rig.upperLimb1, rig.lowerLimb1, -1.0f}, {rig.upperLimb2, rig.lowerLimb2, 1.0f}};
    for (const auto& pair : pairs) {
        const Vec4 p = JointWorld(rig, pair.upper).r[3];
        // The part of the offset along direction, which must be unit length, is the shortest way
        // from the limb's joint to the plane through point.
        const Vec4 u = Vec4_Mul(Vec4_Dot3(Vec4_Sub(point, p), direction), Vec4_MaskXYZ(direction));
        const Vec4 n = Vec4_Normalize3ZeroW(u);
        const Vec4 y = Vec4_MaskXYZ(Mat44_Transform(n, rs));
        // The side sign flips x, and with it z, between the pairs, while z = x × y keeps both
        // bases right-handed.
        const Vec4 x = Vec4_Normalize3ZeroW(Vec4_Cross3(y, Vec4_Scale(x0, pair.side)));
        const Vec4 z = Vec4_MaskXYZ(Vec4_Cross3(x, y));
        Mat44 q = Mul(rt, Mat44_FromRows(x, y, z, Vec4_UnitW()));
        q.r[3] = Vec4_WithW(p, 1.0f);
        // The limb was built in world space; the tip joint's inverse makes its pose relative to
        // the tip. The lower joint below only gets a local bend and keeps its translation.
        poses[pair.upper] = Mul(q, eInverse);
        SetRotation(&poses[pair.lower], rc);
        for (int32_t joint : {pair.upper, pair.lower}) {
            const uint32_t kind = rig.joints[joint].kind;
            ProcKindWeights_Set(&output->weights, kind,
                                ProcKindWeights_Get(settings.outputTemplate.weights, kind));
        }
    }
    CopyTemplate(settings, output);
}

void ProcRig_FlattenEndJoints(const ProcRig& rig, const ProcAlignSettings& settings, const Mat44& frame,
                              ProcPoseOutput* output, Mat44* poses) {
    if (Vec4_GetY(frame.r[2]) <= 0.0f) return;
    for (int32_t joint : {rig.endJoint1, rig.endJoint2}) {
        if (!Valid(rig, joint)) continue;
        Mat44& pose = poses[joint];
        const Vec4 old = pose.r[1];
        Vec4 g = Vec4_Set(Vec4_GetX(old), Vec4_GetY(old), 0.0f, 0.0f);
        // An old y axis with almost no x or y part cannot be normalized, so straight down stands
        // in for it.
        g = Vec4_GetX(Vec4_LengthSquared3(g)) > 1e-30f ? Vec4_Normalize3ZeroW(g) : Vec4_Set(0, -1, 0, 0);
        // Keeps the y axis from pointing up: (0.6, 0.8) becomes (0.6, -0.8), and the x row is then
        // (0.8, 0.6), still at right angles.
        if (Vec4_GetY(g) > 0.0f) g = Vec4_Set(Vec4_GetX(g), -Vec4_GetY(g), 0.0f, 0.0f);
        // Right-handed: x = g × z with z = (0, 0, -1).
        pose.r[0] = Vec4_Set(-Vec4_GetY(g), Vec4_GetX(g), 0.0f, 0.0f);
        pose.r[1] = Vec4_WithW(g, Vec4_GetW(old));
        pose.r[2] = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
    }
    CopyTemplate(settings, output);
    ProcKindWeights_Set(&output->weights, 2, 1.0f);
    ProcKindWeights_Set(&output->weights, 5, 1.0f);
}

// Solves height + v·t + g·t²/2 = 0 with signed gravity. For negative g this root is the later one:
// height 10, v 5, g -10 gives a discriminant of 225 and a time of 2. The negated comparison also
// sends NaN to -1.
float Ballistic_TimeToFall(float height, Vec4 velocity, float gravity) {
    const float v = Vec4_GetY(velocity);
    const float discriminant = v * v - 2.0f * gravity * height;
    if (gravity == 0.0f || !(discriminant >= 0.0f)) return -1.0f;
    return (-v - std::sqrt(discriminant)) / gravity;
}
