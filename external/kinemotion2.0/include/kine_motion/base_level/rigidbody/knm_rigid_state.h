// KnmRigidState and KnmRigidBody: an object's motion and its mass properties, the same index in
// the world's rigid-state, rigid-body and collidable pools.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_debug.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"

#include <cstddef>
#include <cstdint>

#define KNM_RIGID_STATE_PATH KNM_PATH_INCLUDE "base_level/rigidbody/knm_rigid_state"

enum : uint8_t {
    kKnmMotionTypeFixed = 0,
    kKnmMotionTypeActive = 1,
    kKnmMotionTypeKeyframe = 2,
    kKnmMotionTypeActive2 = 3,
    kKnmMotionTypeFixed2 = 4,
    kKnmMotionTypeCount = 5,
};

// Masks of KnmRigidState::m_flags.
enum : uint8_t {
    kKnmStateFlagMaySleep = 0x01,
    kKnmStateFlagSleeping = 0x02,
    kKnmStateFlagProxyChanged = 0x04,
    kKnmStateFlagInBroadphase = 0x08,
    kKnmStateFlagJointLevelRoot = 0x10,
    kKnmStateFlagClosestContact = 0x20, // a closest-point contact this step
    kKnmStateFlagRestAllowed = 0x40,    // read by the resting test; the engine sets it at creation
};

/// The engine names motion type t by the kind 1 << t; any other kind value means type 0.
inline uint32_t KnmMotionKindFromType(uint8_t type) {
    return type < kKnmMotionTypeCount ? 1u << type : 1u;
}
inline uint8_t KnmMotionTypeFromKind(uint32_t kind) {
    for (uint8_t t = 0; t < kKnmMotionTypeCount; ++t)
        if (kind == 1u << t) return t;
    return kKnmMotionTypeFixed;
}

// The world cell size and its inverse (set with the pipeline context).
extern uint32_t knmCellSize;
extern float knmInvCellSize;

// Also KnmCellPosition. World coordinate = cell × knmCellSize + local.
struct KnmCellPoint {
    KnmVecInt3 m_cell; // fourth word carried along
    KnmFloat3 m_local;
    uint32_t m_pad;
};
static_assert(sizeof(KnmCellPoint) == 32);

struct alignas(16) KnmRigidState {
    uint8_t m_flags;
    uint8_t m_motionType;
    uint16_t m_sleepCount;
    uint32_t m_rigidBodyId;
    uint32_t m_categoryBits;
    uint32_t m_collidesWithBits;
    int16_t m_groupIds[2];
    uint8_t m_userLevel; // also the solver priority
    uint8_t m_pad0[3];
    float m_linearDamping;
    float m_angularDamping;
    float m_maxLinearVelocity;
    float m_maxAngularVelocity;
    uint8_t m_pad1[8];
    KnmCellPoint m_position;
    KnmQuat m_orientation;
    KnmFloat3 m_linearVelocity;
    uint32_t m_pad2;
    KnmFloat3 m_angularVelocity;
    uint32_t m_pad3;
    void* m_owner;
    void* m_userReference;
    int32_t m_treeIndex;
    uint32_t m_userWords[3];

    void SetMotionType(uint8_t t) {
        KNM_ASSERT_AT(t < kKnmMotionTypeCount, KNM_RIGID_STATE_PATH, 135, "t<kKnmMotionTypeCount");
        m_flags = static_cast<uint8_t>(m_flags & ~kKnmStateFlagSleeping);
        m_motionType = t;
        m_sleepCount = 0;
    }
    void Wake() {
        m_flags = static_cast<uint8_t>(m_flags & ~kKnmStateFlagSleeping);
        m_sleepCount = 0;
    }
    bool IsSleeping() const { return (m_flags & kKnmStateFlagSleeping) != 0; }
    /// cell × cell size + local per axis, the cell converted to float.
    KnmFloat3 GetWorldPosition() const {
        const float size = static_cast<float>(knmCellSize);
        const KnmVecInt3& c = m_position.m_cell;
        const KnmFloat3& l = m_position.m_local;
        return {static_cast<float>(c.x) * size + l.x, static_cast<float>(c.y) * size + l.y,
                static_cast<float>(c.z) * size + l.z};
    }
    /// Keeps the world position (up to rounding): local += (old cell − new cell) × cell size.
    void MoveToCell(const KnmVecInt3& cell) {
        const float size = static_cast<float>(knmCellSize);
        const KnmVecInt3& c = m_position.m_cell;
        KnmFloat3& l = m_position.m_local;
        l.x += static_cast<float>(static_cast<int64_t>(c.x) - cell.x) * size;
        l.y += static_cast<float>(static_cast<int64_t>(c.y) - cell.y) * size;
        l.z += static_cast<float>(static_cast<int64_t>(c.z) - cell.z) * size;
        m_position.m_cell = cell; // the whole 16-byte word, fourth element included
    }
    /// The defaults of a fresh state (flags 0x4C, active, identity, at rest in cell 0). The engine
    /// writes its own values when it builds a body.
    void Reset();
    /// Moves whole cells from the local offset into the cell coordinates, so that the offset lies in
    /// [0, cell size) on each axis; nothing while the cell size is below 1. (Also RenormalizePosition.)
    void NormalizeCell();
    /// Types other than 0 and 4 that may sleep (kKnmStateFlagMaySleep) fall asleep, count 0.
    void Sleep();
    /// The angular velocity that turns the orientation onto `target` (the shorter way) in dt.
    /// Nothing for type 0 or a dt not above 0.
    void MoveOrientation(const KnmQuat& target, float dt);
    /// The linear velocity that carries the position onto `target` in dt. Nothing for type 0 or a
    /// dt not above 0.
    void MovePosition(const KnmCellPoint& target, float dt);
    /// Advances the local position and the orientation by the velocities over dt, then applies the
    /// damping factors. Types 0 and 4 and sleeping states do not move; the cell stays as it is.
    void Integrate(float dt);
    /// Force and torque acting over dt, the speeds then capped at their maximums. Types 0, 2, 4
    /// and sleeping states take none.
    void ApplyExternalForce(const struct KnmRigidBody& body, const KnmFloat3& force, const KnmFloat3& torque,
                            float dt);

    int16_t GetGroupId(uint32_t i) const {
        KNM_ASSERT_AT(i < 2, KNM_RIGID_STATE_PATH, 275, "i<2");
        return m_groupIds[i];
    }
    void SetGroupId(uint32_t i, int16_t value) {
        KNM_ASSERT_AT(i < 2, KNM_RIGID_STATE_PATH, 282, "i<2");
        m_groupIds[i] = value;
    }
};
static_assert(sizeof(KnmRigidState) == 160 && alignof(KnmRigidState) == 16);
static_assert(offsetof(KnmRigidState, m_sleepCount) == 2 && offsetof(KnmRigidState, m_rigidBodyId) == 4 &&
              offsetof(KnmRigidState, m_categoryBits) == 8 && offsetof(KnmRigidState, m_userLevel) == 20 &&
              offsetof(KnmRigidState, m_position) == 48 && offsetof(KnmRigidState, m_orientation) == 80 &&
              offsetof(KnmRigidState, m_linearVelocity) == 96 && offsetof(KnmRigidState, m_owner) == 128 &&
              offsetof(KnmRigidState, m_treeIndex) == 144);

struct alignas(16) KnmRigidBody {
    KnmMatrix3 m_inertia;
    float m_mass; // 0: no inverse mass
    float m_restitution;
    float m_friction;
    float m_extraCoefficient; // rolling friction
    uint32_t m_flags;         // bits 0-2: rotation locks
    uint8_t m_pad[12];

    float GetInverseMass() const { return m_mass != 0.0f ? 1.0f / m_mass : 0.0f; }
    /// Body space: zero for a mass of 0 (or not a number), else the inverse inertia with the
    /// diagonal entries of locked axes (flag bits 0-2) cleared. (Also GetLocalInverseInertia.)
    KnmMatrix3 GetInverseInertia() const;
};
static_assert(sizeof(KnmRigidBody) == 80 && offsetof(KnmRigidBody, m_mass) == 48 &&
              offsetof(KnmRigidBody, m_flags) == 64);

/// R · I⁻¹ · Rᵀ with R the rotation of q: a body-space inverse inertia in world space.
KnmMatrix3 knmWorldInverseInertia(const KnmQuat& q, const KnmMatrix3& localInverseInertia);

// Velocity changes that bring a body to a target velocity, each axis through the body's effective
// mass on it. Zero for types 0, 2, 4, sleeping states and a target of length at most 1e-8; an axis
// whose denominator is at most 1e-12 (no mass, a locked axis) changes nothing.
/// Along the target's direction and the two axes across it; lane 3 carries the state's linear
/// velocity's fourth word.
KnmVector4 KnmComputeLinearVelocityChange(const KnmRigidState& state, const KnmRigidBody& body,
                                          const KnmFloat3& target);
KnmFloat3 KnmComputeAngularVelocityChange(const KnmRigidState& state, const KnmRigidBody& body,
                                          const KnmFloat3& target);
/// The same along the target's direction only.
KnmVector4 KnmComputeLinearVelocityChange1D(const KnmRigidState& state, const KnmRigidBody& body,
                                            const KnmFloat3& target);
KnmFloat3 KnmComputeAngularVelocityChange1D(const KnmRigidState& state, const KnmRigidBody& body,
                                            const KnmFloat3& target);
