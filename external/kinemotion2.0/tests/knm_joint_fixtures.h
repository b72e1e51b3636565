// Rigid states and solver bodies for the joint tests: one body at a point, its solver copy with
// a uniform inverse inertia.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint.h"

namespace knm_fixtures {

inline KnmRigidState StateAt(uint32_t id, const KnmFloat3& p, const KnmQuat& q = KnmQuat_Identity()) {
    KnmRigidState s;
    s.Reset();
    s.m_rigidBodyId = id;
    s.m_position.m_local = p;
    s.m_orientation = q;
    return s;
}

/// The solver copy at rest (no velocity change yet).
inline KnmSolverBodyState BodyOf(const KnmRigidState& s, float inverseMass, float inverseInertia) {
    KnmSolverBodyState b = {};
    b.m_orientation = s.m_orientation;
    b.m_inverseMass = inverseMass;
    b.m_worldInvInertia =
        KnmMatrix3_FromColumns({inverseInertia, 0, 0}, {0, inverseInertia, 0}, {0, 0, inverseInertia});
    b.m_motionType = kKnmMotionTypeActive;
    return b;
}

/// The position copy a position pass works on: the first vector holds the position.
inline KnmSolverBodyState PositionBodyOf(const KnmRigidState& s, float inverseMass, float inverseInertia) {
    KnmSolverBodyState b = BodyOf(s, inverseMass, inverseInertia);
    const KnmFloat3& p = s.m_position.m_local;
    b.m_linearVelocityChange = {knm::Set(p.x, p.y, p.z, 0)};
    return b;
}

} // namespace knm_fixtures
