/*
 * Pulls the B body of each entry towards the pose its joint asks for, either by blending position
 * and orientation or by changing velocity. Body A is read and never written, so B carries the
 * whole correction and is given unit mass and inertia in the velocity solves. Entries are handled
 * in array order and write straight into the shared states, so an entry whose A is an earlier
 * entry's B sees the updated body. KnmPoseDrive_SortEntries produces that order, from the heaviest
 * body outwards, and should run first. The solving passes skip joints of other types.
 */
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_pose_drive.h"

#include "external/kinemotion2.0/src/base_level/solver/detail/knm_joint_detail.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using knm_joint::quat::Col;
using knm_joint::quat::Load;
using knm_joint::quat::Q;
using knm_joint::quat::Store;
using knm_joint::quat::VecLengthSq;

float Dot(const Q& a, const Q& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
Q Mul(const Q& a, const Q& b) {
    return Load(KnmQuat_Mul(Store(a), Store(b)));
}
Q Conj(const Q& q) {
    return {-q.x, -q.y, -q.z, q.w};
}
Q FromMatrix(const KnmMatrix3& m) {
    return Load(KnmQuat_FromMatrix3(m));
}

KnmFloat3 Rotate(const KnmMatrix3& r, const KnmFloat3& v) {
    return KnmFloat3_Store(KnmMatrix3_MulVector(r, KnmVector3_Load(v)).m);
}

/// Where an entry's joint and bodies stand this moment.
struct Frames {
    KnmMatrix3 rotationB;
    KnmMatrix3 target; // T = R_A · frame A · R(rest)
    KnmMatrix3 frameB; // F = R_B · frame B
    // World-space arms from each body's position to its anchor.
    KnmFloat3 rA, rB;
    KnmFloat3 offset; // A's position − B's position, through their cells
};

Frames FramesOf(const KnmJoint& joint, const KnmRigidState& a, const KnmRigidState& b) {
    Frames f;
    const KnmMatrix3 rotationA = KnmMatrix3_FromQuat(a.m_orientation);
    f.rotationB = KnmMatrix3_FromQuat(b.m_orientation);
    const KnmMatrix3 g = KnmMatrix3_Mul(rotationA, joint.m_frameA);
    f.target = KnmMatrix3_Mul(g, KnmMatrix3_FromQuat(joint.m_targetOrientation));
    f.frameB = KnmMatrix3_Mul(f.rotationB, joint.m_frameB);
    f.rA = Rotate(rotationA, KnmFloat3_Store(joint.m_anchorA.m));
    f.rB = Rotate(f.rotationB, KnmFloat3_Store(joint.m_anchorB.m));
    const float size = static_cast<float>(knmCellSize);
    // Cells are subtracted as integers before any conversion, so bodies in cells 1000 and 1001
    // give exactly -1 and their distance keeps its precision far from the origin.
    const KnmVecInt3 &ca = a.m_position.m_cell, &cb = b.m_position.m_cell;
    f.offset = KnmFloat3{float(ca.x - cb.x) * size, float(ca.y - cb.y) * size, float(ca.z - cb.z) * size} +
               (a.m_position.m_local - b.m_position.m_local);
    return f;
}

/// B's orientation that lays its frame on the target: T · frame Bᵀ.
Q TargetOrientation(const KnmJoint& joint, const Frames& f) {
    // Follows from setting R_B · frame B equal to T. The transpose stands in for the inverse, so
    // frame B has to be orthonormal.
    return FromMatrix(KnmMatrix3_Mul(f.target, KnmMatrix3_Transpose(joint.m_frameB)));
}

bool Driven(const KnmPoseDriveEntry& e, const KnmJoint* joints) {
    return joints[e.m_jointId].m_type == kKnmJointPoseDrive;
}

/// The impulse range of a row whose error has the given sign.
void Range(float error, float f, float* lo, float* hi) {
    // With f = 5 the range is 0 to 5 for an error of zero or more and -5 to 0 for a negative one,
    // so the row can push only the way its error points.
    if (error >= 0.0f) {
        *lo = std::max(-f, 0.0f);
        *hi = f;
    } else {
        *lo = -f;
        *hi = std::min(f, 0.0f);
    }
}

/// K_lin · a for body B of unit mass and inertia: a(1 + |r|²) − r(r · a).
KnmFloat3 LinearMass(const KnmFloat3& r, const KnmFloat3& a) {
    // Equals a - r cross (r cross a), the anchor's response to a unit impulse along a. With |r| =
    // 2 the value along a unit a is 5 when r is square to it and 1 when r is parallel to it.
    return a * (1.0f + KnmFloat3_Dot(r, r)) - r * KnmFloat3_Dot(r, a);
}

/// What both velocity drives read of an entry before its first row.
struct Motion {
    Frames f;
    KnmFloat3 u;            // relative anchor velocity, A's minus B's
    KnmMatrix3 angularMass; // R_B · R_Bᵀ
    KnmMatrix3 g;           // frame A in the world
};

Motion MotionOf(const KnmJoint& joint, const KnmRigidState& a, const KnmRigidState& b) {
    Motion m;
    m.f = FramesOf(joint, a, b);
    // Velocity of each anchor point, the body's own plus spin cross arm.
    m.u = (a.m_linearVelocity + KnmFloat3_Cross(a.m_angularVelocity, m.f.rA)) -
          (b.m_linearVelocity + KnmFloat3_Cross(b.m_angularVelocity, m.f.rB));
    // A unit inertia turned into the world, which for a true rotation is the identity up to
    // rounding.
    m.angularMass = KnmMatrix3_Mul(m.f.rotationB, KnmMatrix3_Transpose(m.f.rotationB));
    m.g = KnmMatrix3_Mul(KnmMatrix3_FromQuat(a.m_orientation), joint.m_frameA);
    return m;
}

} // namespace

// Breadth-first ordering done in place: entries[0..placed) is finished, and each pass moves
// forward the entries whose A body was reached in the pass before. With root 0, the entries 1-2,
// 0-1 become 0-1, 1-2. Entries that cannot be reached from the root stay behind the sorted ones,
// and the result is still KNM_OK.
KnmStatus KnmPoseDrive_SortEntries(KnmPoseDriveEntry* entries, uint32_t count, const KnmRigidBody* bodies,
                                   void* work, uint32_t workBytes) {
    // Two lists of count 32-bit ids need 8 bytes per entry. The product is taken in 64 bits
    // because a count of 0x20000000 would wrap to 0 in 32. work must be aligned for uint32_t.
    if (uint64_t{workBytes} < uint64_t{count} * 8) return KNM_ERR_OUT_OF_BUFFER;
    // Must come before the root is written, since an empty set may come with no work memory at
    // all.
    if (count == 0) return KNM_OK;
    uint32_t root = 0;
    float heaviest = 0.0f;
    // The strict comparison keeps the first of equally heavy bodies. If no mass is above zero,
    // body 0 becomes the root.
    for (uint32_t i = 0; i < count; ++i)
        for (const uint32_t id : {entries[i].m_rigidBodyIdA, entries[i].m_rigidBodyIdB})
            if (bodies[id].m_mass > heaviest) heaviest = bodies[id].m_mass, root = id;
    uint32_t* frontiers[2] = {static_cast<uint32_t*>(work), static_cast<uint32_t*>(work) + count};
    uint32_t sizes[2] = {1, 0};
    frontiers[0][0] = root;
    uint32_t placed = 0;
    for (int current = 0; placed < count && sizes[current] != 0; current ^= 1) {
        const int next = current ^ 1;
        for (uint32_t k = placed; k < count; ++k)
            for (uint32_t f = 0; f < sizes[current]; ++f) {
                if (entries[k].m_rigidBodyIdA != frontiers[current][f]) continue;
                // The entry swapped out to k was already tested against this frontier earlier in
                // the pass, so it need not be looked at again until the next one.
                std::swap(entries[k], entries[placed]);
                // Each entry adds one id when placed and is placed once, so a list never outgrows
                // its half of work, even when the joints form a loop.
                frontiers[next][sizes[next]++] = entries[placed].m_rigidBodyIdB;
                ++placed;
                break; // the entry has moved: one placement each
            }
        // Emptied so that it can collect the frontier after next when the two lists trade roles.
        sizes[current] = 0;
    }
    return KNM_OK;
}

// Mean of the squared angles, in radians, between B's orientation and its target. Every entry
// counts here whatever its joint type. Angles of 0.2 and 0 give 0.02.
float KnmPoseDrive_MeanSquaredError(const KnmPoseDriveEntry* entries, uint32_t count,
                                    const KnmRigidState* states, const KnmJoint* joints) {
    float sum = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const KnmPoseDriveEntry& e = entries[i];
        const KnmJoint& joint = joints[e.m_jointId];
        const KnmRigidState &a = states[e.m_rigidBodyIdA], &b = states[e.m_rigidBodyIdB];
        const Q target = TargetOrientation(joint, FramesOf(joint, a, b));
        const Q qb = Load(b.m_orientation);
        const float c = Dot(target, qb);
        const Q difference = Mul(target, Conj(qb));
        // The first test also catches a dot product rounded just past 1, for which acos would
        // return NaN.
        const float angle =
            std::fabs(c) >= 0.99999f || VecLengthSq(difference) <= 1e-5f ? 0.0f : 2.0f * std::acos(c);
        sum += angle * angle;
    }
    // count must be above zero, as 0 / 0 is NaN.
    return sum / static_cast<float>(count);
}

void KnmPoseDrive_SnapPose(const KnmPoseDriveEntry* entries, uint32_t count, KnmRigidState* states,
                           const KnmJoint* joints, float h) {
    for (uint32_t i = 0; i < count; ++i) {
        const KnmPoseDriveEntry& e = entries[i];
        if (!Driven(e, joints)) continue;
        const KnmJoint& joint = joints[e.m_jointId];
        KnmRigidState& b = states[e.m_rigidBodyIdB];
        const Frames f = FramesOf(joint, states[e.m_rigidBodyIdA], b);
        // Fraction of the way to go in this call: h = 0.02 at rate 10 gives 0.2. A value of 1
        // lands on the target and 0 leaves B alone.
        const float w = h * e.m_rate;
        const Q target = TargetOrientation(joint, f);
        // The target position relative to B's own, so that it stays in B's cell.
        const KnmFloat3 anchorB =
            Rotate(KnmMatrix3_FromQuat(Store(target)), KnmFloat3_Store(joint.m_anchorB.m));
        // The arm is rotated by the target orientation and not the current one, so the anchors
        // meet once B has fully turned.
        const KnmFloat3 move = f.offset + f.rA - anchorB;
        b.m_position.m_local = b.m_position.m_local + move * w;
        Q qb = Load(b.m_orientation);
        // Both signs mean the same orientation; flipping makes the blend take the shorter arc.
        if (Dot(target, qb) < 0.0f) qb = {-qb.x, -qb.y, -qb.z, -qb.w};
        const float c = std::fabs(Dot(target, qb));
        float wt, wb;
        // Near-equal orientations make the sine below vanish, so they are blended linearly. At c =
        // 0.999 the halfway blend has length of about 0.9997, close enough to a unit quaternion.
        if (c >= 0.999f) {
            wt = w, wb = 1.0f - w;
        } else {
            // Spherical blend at constant turning speed. With c = 0.5 and w = 0.5, theta is 1.047
            // and both weights are 0.5 / 0.866 = 0.577.
            const float theta = std::acos(c), s = std::sin(theta);
            wt = std::sin(w * theta) / s, wb = std::sin((1.0f - w) * theta) / s;
        }
        b.m_orientation = Store({target.x * wt + qb.x * wb, target.y * wt + qb.y * wb,
                                 target.z * wt + qb.z * wb, target.w * wt + qb.w * wb});
    }
}

void KnmSwingTwist(const KnmMatrix3& target, const KnmMatrix3& frame, KnmFloat3* angles, KnmMatrix3* axes) {
    // The joints' decomposition, with the target as frame A; a frame pointing straight back takes
    // the half turn about the target's y.
    float out[3];
    // The smallest step above -1 in a float already makes the tested value about 1.2e-7, so with
    // 1e-12 the half turn is taken only when the frame's X points exactly backwards.
    knm_joint::SwingTwistOf(target, frame, 1e-12f, out, axes);
    *angles = {out[0], out[1], out[2]};
}

// One velocity pass per entry. All six rows work from the velocities on entry and add their
// changes to dv and dw, so the order of rows has no effect. tau divides the error into a closing
// speed and must not be zero.
void KnmPoseDrive_SolveVelocity(const KnmPoseDriveEntry* entries, uint32_t count, KnmRigidState* states,
                                const KnmJoint* joints, float h, float tau) {
    for (uint32_t i = 0; i < count; ++i) {
        const KnmPoseDriveEntry& e = entries[i];
        if (!Driven(e, joints)) continue;
        const KnmJoint& joint = joints[e.m_jointId];
        const KnmRigidState& a = states[e.m_rigidBodyIdA];
        KnmRigidState& b = states[e.m_rigidBodyIdB];
        const Motion m = MotionOf(joint, a, b);
        const Frames& f = m.f;
        const KnmFloat3 &u = m.u, d = f.offset + f.rA - f.rB;
        const KnmFloat3 spin = a.m_angularVelocity - b.m_angularVelocity;
        const KnmMatrix3 &angularMass = m.angularMass, &g = m.g;
        const float scale = h * e.m_rate;
        KnmFloat3 dv{0, 0, 0}, dw{0, 0, 0};
        for (int row = 0; row < 3; ++row) {
            const KnmJointConstraint& c = joint.m_constraints[row];
            const KnmFloat3 axis = Col(g, row);
            const float x = -KnmFloat3_Dot(axis, d);
            // Distance outside the limits, or 0 between them. With limits -0.1 and 0.1, x = 0.25
            // gives 0.15 and x = -0.3 gives -0.2.
            const float error =
                c.m_lowerLimit <= x ? std::max(x - c.m_upperLimit, 0.0f) : std::min(x - c.m_lowerLimit, 0.0f);
            float lo, hi;
            // The side is taken from the lower limit alone, so lambda cannot be negative at or
            // above it and cannot be positive below it.
            Range(c.m_lowerLimit <= x ? 0.0f : -1.0f, c.m_maxImpulse, &lo, &hi);
            // Unless clamped, this lambda brings the relative anchor speed along the axis to the
            // softened error / tau. B takes the opposite of the impulse because u is A's velocity
            // minus B's, so a B that is too far ahead is pushed back.
            const float lambda = std::clamp(
                (-KnmFloat3_Dot(axis, u) + KnmSoftErrorScale(std::fabs(error), scale) * error / tau) /
                    KnmFloat3_Dot(axis, LinearMass(f.rB, axis)),
                lo, hi);
            dv = dv - axis * lambda;
            dw = dw - Rotate(angularMass, KnmFloat3_Cross(f.rB, axis)) * lambda;
        }
        KnmFloat3 angles;
        KnmMatrix3 axes;
        KnmSwingTwist(f.target, f.frameB, &angles, &axes);
        const float angle[3] = {angles.x, angles.y, angles.z};
        for (int row = 0; row < 3; ++row) {
            const KnmJointConstraint& c = joint.m_constraints[3 + row];
            const KnmFloat3 axis = Col(axes, row);
            float error, lo, hi;
            if (c.m_lock == kKnmJointLockFix) {
                // A fixed row may push either way up to its maximum impulse. With any other lock
                // the angle is wrapped first and the push is limited to the side of the error.
                error = angle[row], lo = -c.m_maxImpulse, hi = c.m_maxImpulse;
            } else {
                error = KnmWrapAngle(angle[row]);
                Range(error, c.m_maxImpulse, &lo, &hi);
            }
            const KnmFloat3 massAxis = Rotate(angularMass, axis);
            const float s = KnmFloat3_Dot(axis, massAxis);
            // Skips an axis that has no length or is NaN, before s is used as a divisor.
            if (!(s > 0.0f)) continue;
            const float lambda = std::clamp(
                (-KnmFloat3_Dot(axis, spin) + KnmSoftErrorScale(std::fabs(error), scale) * error / tau) / s,
                lo, hi);
            dw = dw - massAxis * lambda;
        }
        // Written once after all six rows, so the next entry that has this body as its A starts
        // from the new velocities.
        b.m_linearVelocity = b.m_linearVelocity + dv;
        b.m_angularVelocity = b.m_angularVelocity + dw;
    }
}

// Cancels the relative velocity of the two anchors and nothing else: no position error, limits or
// impulse cap enter. With rB at zero and A moving 3 faster along an axis, lambda is -3 and B gains
// 3.
void KnmPoseDrive_SolveAnchorVelocity(const KnmPoseDriveEntry* entries, uint32_t count, KnmRigidState* states,
                                      const KnmJoint* joints) {
    for (uint32_t i = 0; i < count; ++i) {
        const KnmPoseDriveEntry& e = entries[i];
        if (!Driven(e, joints)) continue;
        const KnmJoint& joint = joints[e.m_jointId];
        const KnmRigidState& a = states[e.m_rigidBodyIdA];
        KnmRigidState& b = states[e.m_rigidBodyIdB];
        const Motion m = MotionOf(joint, a, b);
        const KnmFloat3& rB = m.f.rB;
        KnmFloat3 dv{0, 0, 0}, dw{0, 0, 0};
        for (int row = 0; row < 3; ++row) {
            const KnmFloat3 axis = Col(m.g, row);
            // The divisor is 1 + |rB|² - (rB · axis)², at least 1 for a unit axis, so it needs no
            // test. The rows ignore each other's effect, so the result is exact when rB lies along
            // one of the frame's axes and approximate otherwise.
            const float lambda = -KnmFloat3_Dot(axis, m.u) / KnmFloat3_Dot(axis, LinearMass(rB, axis));
            dv = dv - axis * lambda;
            dw = dw - Rotate(m.angularMass, KnmFloat3_Cross(rB, axis)) * lambda;
        }
        b.m_linearVelocity = b.m_linearVelocity + dv;
        b.m_angularVelocity = b.m_angularVelocity + dw;
    }
}
