/*
 * Copies what the solver needs from a joint and its two rigid states into the joint's constraint
 * pair, and sorts fixed-size records through the radix sort. The pair is a snapshot, so a later
 * change of motion type, sleep, priority or joint activity shows only after another update.
 */
#include "external/kinemotion2.0/src/low_level/solver/knm_joint_pair.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_debug.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_radix_sort.h"

#define KNM_JOINT_PATH KNM_PATH_INCLUDE "base_level/solver/knm_joint"

uint8_t knmPackedMotionType(const KnmRigidState& state) {
    return static_cast<uint8_t>(state.m_motionType | (state.IsSleeping() ? 0x80 : 0));
}

void knmUpdateJointPair(KnmConstraintPair* pair, uint32_t jointIndex, const KnmJoint* joint,
                        const KnmRigidState* stateA, const KnmRigidState* stateB) {
    KNM_ASSERT_AT(stateA->m_rigidBodyId == joint->m_rigidBodyIdA, KNM_JOINT_PATH, 97,
                  "stateA.getRigidBodyId()==joint.m_rigidBodyIdA");
    KNM_ASSERT_AT(stateB->m_rigidBodyId == joint->m_rigidBodyIdB, KNM_JOINT_PATH, 98,
                  "stateB.getRigidBodyId()==joint.m_rigidBodyIdB");
    pair->m_rigidBodyIdA = static_cast<uint16_t>(stateA->m_rigidBodyId);
    pair->m_rigidBodyIdB = static_cast<uint16_t>(stateB->m_rigidBodyId);
    pair->m_packedTypeA = knmPackedMotionType(*stateA);
    pair->m_packedTypeB = knmPackedMotionType(*stateB);
    pair->m_index = jointIndex;
    pair->m_numConstraints = joint->m_numConstraints;
    // Levels 1 and 2 give 2. A result above 2 keeps the pair out of all the tier lists.
    pair->m_solverPriority =
        stateA->m_userLevel > stateB->m_userLevel ? stateA->m_userLevel : stateB->m_userLevel;
    // Old flags 0x25 with an active joint become 0x15. Equal bodies are not tested here;
    // knmRefreshJointPairActive clears the bit for them when the lists are built.
    pair->m_flags =
        static_cast<uint8_t>((joint->m_active != 0 ? kKnmPairActive : 0) | (pair->m_flags & 0x0F));
}

// The buffers are used in place as arrays of the entry type, so both need its alignment.
void knmSortRecords32(void* records, void* work, uint32_t count) {
    KnmRadixSort(static_cast<KnmSortEntry32*>(records), static_cast<KnmSortEntry32*>(work), count);
}

void knmSortRecords16(void* records, void* work, uint32_t count) {
    KnmRadixSort(static_cast<KnmSortEntry*>(records), static_cast<KnmSortEntry*>(work), count);
}
