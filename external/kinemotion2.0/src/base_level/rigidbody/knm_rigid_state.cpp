/*
 * Moves rigid bodies through time and computes the velocity changes that forces or target
 * velocities ask of them. A position is an integer cell plus a local offset: Integrate changes
 * only the offset, and NormalizeCell carries whole cells over afterwards. The Move functions write
 * a velocity that Integrate then turns into motion, so they must come before it and use the same
 * time step. Angular work goes through the inverse inertia turned to the present orientation,
 * which is rebuilt on each use.
 */
#include "external/kinemotion2.0/include/kine_motion/base_level/rigidbody/knm_rigid_state.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_contact_constraint.h"

#include <cmath>
#include <cstring>

namespace {

// At or below this speed Integrate avoids dividing by it to get a rotation axis.
constexpr float kSmallAngularSpeed = 1e-6f;
constexpr float kNoTarget = 1e-8f;
constexpr float kNoAxis = 1e-12f;

KnmFloat3 ToFloat3(__m128 v) {
    return KnmFloat3_Store(v);
}
// The zero w matters: Integrate uses the result as a quaternion with no real part.
__m128 Load(const KnmFloat3& f) {
    return knm::Set(f.x, f.y, f.z, 0.0f);
}
KnmFloat3 MulMatrix(const KnmMatrix3& m, const KnmFloat3& v) {
    return ToFloat3(KnmMatrix3_MulVector(m, {Load(v)}).m);
}

/// The cap of a speed: v / |v| × max once |v|² passes max².
KnmFloat3 CapSpeed(KnmFloat3 v, float maximum) {
    const float sq = KnmFloat3_LengthSq(v);
    // A NaN speed fails the test and is returned as it came. With a maximum of 340, (300, 400, 0)
    // has length 500 and becomes (204, 272, 0).
    if (!(sq > maximum * maximum)) return v;
    const float length = std::sqrt(sq);
    return {v.x / length * maximum, v.y / length * maximum, v.z / length * maximum};
}

bool TakesForces(const KnmRigidState& s) {
    return !s.IsSleeping() &&
           (s.m_motionType == kKnmMotionTypeActive || s.m_motionType == kKnmMotionTypeActive2);
}

/// −λ_e·e summed over the axes, λ_e = −(e·(target − v))·m⁻¹ / (m⁻¹·(e·e)).
KnmFloat3 LinearChange(const KnmRigidState& state, const KnmRigidBody& body, const KnmFloat3& target,
                       int axes) {
    // A target of almost zero length gives no direction to build axes from, so the change is zero
    // and the body is not braked.
    if (!TakesForces(state) || !(KnmFloat3_Length(target) > kNoTarget)) return {0, 0, 0};
    KnmFloat3 e[3];
    e[0] = KnmFloat3_Div(target, KnmFloat3_Length(target));
    knmTangentBasis(&e[0], &e[1], &e[2]);
    const float invMass = body.GetInverseMass();
    const KnmFloat3 gap = target - state.m_linearVelocity;
    KnmFloat3 change = {0, 0, 0};
    // One axis corrects only the speed along the target, three also remove sideways motion. With
    // velocity (0, 2, 0) and target (5, 0, 0), one axis gives (5, 0, 0) and three give (5, -2, 0).
    for (int i = 0; i < axes; ++i) {
        const float denominator = invMass * KnmFloat3_Dot(e[i], e[i]);
        // An inverse mass of zero ends here, so such a body gets no change. For others the mass
        // cancels out of lambda.
        if (!(denominator > kNoAxis)) continue;
        const float lambda = -KnmFloat3_Dot(e[i], gap) * invMass / denominator;
        change = change - e[i] * lambda;
    }
    return change;
}

/// −λ_e·M·e summed over the axes, λ_e = −(e·(target − ω)) / (e·M·e), M the world inverse inertia.
KnmFloat3 AngularChange(const KnmRigidState& state, const KnmRigidBody& body, const KnmFloat3& target,
                        int axes) {
    if (!TakesForces(state) || !(KnmFloat3_Length(target) > kNoTarget)) return {0, 0, 0};
    KnmFloat3 e[3];
    e[0] = KnmFloat3_Div(target, KnmFloat3_Length(target));
    knmTangentBasis(&e[0], &e[1], &e[2]);
    const KnmMatrix3 m = knmWorldInverseInertia(state.m_orientation, body.GetInverseInertia());
    const KnmFloat3 gap = target - state.m_angularVelocity;
    KnmFloat3 change = {0, 0, 0};
    for (int i = 0; i < axes; ++i) {
        // An impulse about e changes the velocity along M·e, which need not be parallel to e. Each
        // axis is solved against the same gap, so the changes add up to exactly that gap when the
        // inertia is uniform.
        const KnmFloat3 me = MulMatrix(m, e[i]);
        const float denominator = KnmFloat3_Dot(e[i], me);
        if (!(denominator > kNoAxis)) continue;
        const float lambda = -KnmFloat3_Dot(e[i], gap) / denominator;
        change = change - me * lambda;
    }
    return change;
}

// The w lane carries four bytes of the state, copied bit for bit with no number conversion, so it
// should not be read as part of the change.
KnmVector4 WithStateLane(const KnmFloat3& change, const KnmRigidState& state) {
    float w;
    std::memcpy(&w, &state.m_pad2, 4);
    return {knm::Set(change.x, change.y, change.z, w)};
}

} // namespace

void KnmRigidState::Reset() {
    // Must come first, since it wipes the whole object and the lines below set what may not stay
    // zero.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    m_flags = 0x4C;
    m_motionType = kKnmMotionTypeActive;
    m_categoryBits = 0xFFFFFFFFu;
    m_collidesWithBits = 0xFFFFFFFFu;
    m_groupIds[0] = m_groupIds[1] = -1;
    m_linearDamping = 1.0f;
    // Damping is a plain factor per Integrate call, independent of the time step: after 60 calls
    // 0.99 leaves about 55% of the spin.
    m_angularDamping = 0.99f;
    m_maxLinearVelocity = 340.0f;
    m_maxAngularVelocity = 188.49556f; // 60 π
    m_orientation = KnmQuat_Identity();
}

void KnmRigidState::NormalizeCell() {
    if (knmCellSize < 1) return;
    const float size = static_cast<float>(knmCellSize);
    int32_t* cell[3] = {&m_position.m_cell.x, &m_position.m_cell.y, &m_position.m_cell.z};
    float* local[3] = {&m_position.m_local.x, &m_position.m_local.y, &m_position.m_local.z};
    for (int i = 0; i < 3; ++i) {
        // Flooring keeps the offset from going negative: with a cell size of 100, an offset of -30
        // in cell 5 gives k = -1, so cell 4 and offset 70. The cell is added as unsigned so that
        // passing the 32-bit limit wraps instead of being undefined.
        const float k = Knm_Floor(*local[i] * knmInvCellSize);
        // A cell count outside 32 bits (or not a number) has no cell to move to.
        if (!(k > -2147483648.0f && k < 2147483648.0f)) continue;
        *cell[i] = static_cast<int32_t>(static_cast<uint32_t>(*cell[i]) +
                                        static_cast<uint32_t>(static_cast<int32_t>(k)));
        *local[i] -= size * k;
    }
}

// Fixed bodies and those without the may-sleep flag are left alone. The velocities stay stored,
// but Integrate and the force functions skip a sleeping body.
void KnmRigidState::Sleep() {
    if (m_motionType == kKnmMotionTypeFixed || m_motionType == kKnmMotionTypeFixed2) return;
    if ((m_flags & kKnmStateFlagMaySleep) == 0) return;
    m_flags |= kKnmStateFlagSleeping;
    m_sleepCount = 0;
}

void KnmRigidState::MoveOrientation(const KnmQuat& target, float dt) {
    if (m_motionType == kKnmMotionTypeFixed || !(dt > 0.0f)) return;
    const KnmQuat q = m_orientation;
    KnmQuat t = target;
    // Both signs of a quaternion mean the same rotation; a negative dot product would send the
    // body the long way round.
    if (knm::X(knm::Dot4(q.m, t.m)) < 0.0f) t = {knm::Neg(t.m)};
    const KnmQuat d = KnmQuat_Normalize(KnmQuat_Mul(t, KnmQuat_Conjugate(q)));
    alignas(16) float f[4];
    _mm_store_ps(f, d.m);
    // Rounding can carry w just past 1, outside acos.
    const float w = f[3] < -1.0f ? -1.0f : (f[3] > 1.0f ? 1.0f : f[3]);
    // Already a speed, as it is divided by dt: a quarter turn in 0.5 s gives about 3.14 rad/s.
    const float angle = 2.0f * std::acos(w) / dt;
    const float s2 = 1.0f - w * w;
    if (s2 > 1.0e-6f) {
        const float s = std::sqrt(s2);
        m_angularVelocity = {f[0] / s * angle, f[1] / s * angle, f[2] / s * angle};
        return;
    }
    // For turns under about 0.002 rad the axis cannot be recovered by dividing by the sine. The
    // vector part of (t - q)·q* is close to half the turn, hence the factor 2 / dt.
    const KnmQuat step = KnmQuat_Mul({knm::Sub(t.m, q.m)}, KnmQuat_Conjugate(q));
    m_angularVelocity = ToFloat3(knm::Mul(knm::Splat(2.0f / dt), step.m));
}

void KnmRigidState::MovePosition(const KnmCellPoint& target, float dt) {
    if (m_motionType == kKnmMotionTypeFixed || !(dt > 0.0f)) return;
    const float size = static_cast<float>(knmCellSize);
    const KnmVecInt3& c = m_position.m_cell;
    const KnmVecInt3& tc = target.m_cell;
    const KnmFloat3& l = m_position.m_local;
    const KnmFloat3& tl = target.m_local;
    // Cells are subtracted in 64 bits because the difference of two 32-bit cells can overflow.
    // With size 100, going from cell 4, offset 70 to cell 5, offset 10 in 0.5 s needs (100 + 10 -
    // 70) / 0.5 = 80.
    m_linearVelocity = {
        (static_cast<float>(static_cast<int64_t>(tc.x) - c.x) * size + tl.x - l.x) / dt,
        (static_cast<float>(static_cast<int64_t>(tc.y) - c.y) * size + tl.y - l.y) / dt,
        (static_cast<float>(static_cast<int64_t>(tc.z) - c.z) * size + tl.z - l.z) / dt,
    };
}

void KnmRigidState::Integrate(float dt) {
    if (m_motionType == kKnmMotionTypeFixed || m_motionType == kKnmMotionTypeFixed2 || IsSleeping()) return;
    m_position.m_local = m_position.m_local + m_linearVelocity * dt;
    // The turn uses the velocities before damping.
    const KnmFloat3 w = m_angularVelocity;
    const float h = KnmFloat3_Length(w);
    if (h > kSmallAngularSpeed) {
        const float a = h * dt * 0.5f;
        const float s = std::sin(a);
        KnmQuat dq = {knm::Set(w.x / h * s, w.y / h * s, w.z / h * s, std::cos(a))};
        // The sine turns negative once the half angle passes π; negating the whole quaternion
        // keeps the rotation and points its vector part along w again.
        if (knm::X(knm::Dot4(knm::ClearW(dq.m), Load(w))) < 0.0f) dq = {knm::Neg(dq.m)};
        // The step multiplies from the left because the angular velocity is in world space.
        // Normalising each time stops rounding from building up.
        m_orientation = KnmQuat_Normalize(KnmQuat_Mul(dq, m_orientation));
    } else {
        const KnmQuat omega = {Load(w)};
        // First-order step q + dt/2·ω·q, which needs no axis and leaves the orientation unchanged
        // at zero speed.
        const __m128 turn = knm::Mul(knm::Splat(0.5f * dt), KnmQuat_Mul(omega, m_orientation).m);
        m_orientation = KnmQuat_Normalize({knm::Add(m_orientation.m, turn)});
    }
    m_linearVelocity = m_linearVelocity * m_linearDamping;
    m_angularVelocity = m_angularVelocity * m_angularDamping;
}

void KnmRigidState::ApplyExternalForce(const KnmRigidBody& body, const KnmFloat3& force,
                                       const KnmFloat3& torque, float dt) {
    if (!TakesForces(*this)) return;
    const KnmMatrix3 r = KnmMatrix3_FromQuat(m_orientation);
    const KnmMatrix3 rt = KnmMatrix3_Transpose(r);
    const KnmMatrix3 inertia = KnmMatrix3_Mul(KnmMatrix3_Mul(r, body.m_inertia), rt);
    const KnmMatrix3 inverse = KnmMatrix3_Mul(KnmMatrix3_Mul(r, body.GetInverseInertia()), rt);
    m_linearVelocity = CapSpeed(m_linearVelocity + force * body.GetInverseMass() * dt, m_maxLinearVelocity);
    // Torque is added to the angular momentum and the sum turned back into a velocity. Where the
    // inverse inertia is zero, as with zero mass, the spin becomes zero even without torque.
    const KnmFloat3 momentum = MulMatrix(inertia, m_angularVelocity) + torque * dt;
    m_angularVelocity = CapSpeed(MulMatrix(inverse, momentum), m_maxAngularVelocity);
}

KnmMatrix3 KnmRigidBody::GetInverseInertia() const {
    // Zero or NaN mass yields a zero inverse, so no torque can turn the body, and the inertia is
    // not inverted.
    if (!(m_mass != 0.0f) || m_mass != m_mass) return KnmMatrix3_Splat(0.0f);
    KnmMatrix3 inverse = KnmMatrix3_Inverse(m_inertia);
    for (int axis = 0; axis < 3; ++axis) {
        // Bits 0 to 2 of the flags lock the local x, y and z axes. Clearing the diagonal entry
        // leaves a zero column when the inertia is diagonal.
        if ((m_flags & (1u << axis)) == 0) continue;
        alignas(16) float f[4];
        _mm_store_ps(f, inverse.col[axis]);
        f[axis] = 0.0f;
        inverse.col[axis] = _mm_load_ps(f);
    }
    return inverse;
}

// R·I⁻¹·Rᵀ takes a world vector into the body, applies the inverse there and brings it back. It
// holds only for the orientation given.
KnmMatrix3 knmWorldInverseInertia(const KnmQuat& q, const KnmMatrix3& localInverseInertia) {
    const KnmMatrix3 r = KnmMatrix3_FromQuat(q);
    return KnmMatrix3_Mul(KnmMatrix3_Mul(r, localInverseInertia), KnmMatrix3_Transpose(r));
}

KnmVector4 KnmComputeLinearVelocityChange(const KnmRigidState& state, const KnmRigidBody& body,
                                          const KnmFloat3& target) {
    return WithStateLane(LinearChange(state, body, target, 3), state);
}
KnmFloat3 KnmComputeAngularVelocityChange(const KnmRigidState& state, const KnmRigidBody& body,
                                          const KnmFloat3& target) {
    return AngularChange(state, body, target, 3);
}
// Same as the full form, but speed across the target direction is left untouched.
KnmVector4 KnmComputeLinearVelocityChange1D(const KnmRigidState& state, const KnmRigidBody& body,
                                            const KnmFloat3& target) {
    return WithStateLane(LinearChange(state, body, target, 1), state);
}
KnmFloat3 KnmComputeAngularVelocityChange1D(const KnmRigidState& state, const KnmRigidBody& body,
                                            const KnmFloat3& target) {
    return AngularChange(state, body, target, 1);
}
