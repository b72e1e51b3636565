// The refresh of a joint's constraint pair from the joint and its two rigid states (before every
// solver stage), and the record sorts of the solver's source. One thread per pair.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/rigidbody/knm_rigid_state.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_constraint_pair.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint.h"

#include <cstdint>

/// The motion type with the sleep flag in bit 7, as pairs and solver bodies carry it.
uint8_t knmPackedMotionType(const KnmRigidState& state);
/// Body ids (low 16 bits), packed motion types with the sleep flag in bit 7, the joint index,
/// the joint's row count, the larger solver priority, and the active bit from `m_active` over
/// the pair's own bits 0-3 (bits 5-7 cleared). A state whose body id is not the joint's stops
/// the program. Also physics::PhysicsWorld::UpdateJointPair's work.
void knmUpdateJointPair(KnmConstraintPair* pair, uint32_t jointIndex, const KnmJoint* joint,
                        const KnmRigidState* stateA, const KnmRigidState* stateB);

/// Stable ascending sorts of 32- or 16-byte records by the u32 in each record's last four bytes;
/// `work` holds `count` records. The result is in `records`.
void knmSortRecords32(void* records, void* work, uint32_t count);
void knmSortRecords16(void* records, void* work, uint32_t count);
