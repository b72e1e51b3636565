// KnmConstraintPair: the record of a body pair, contact pairs and joint pairs alike. Pair lists
// stand sorted by the last 32-bit word (B high, A low).
#pragma once

#include <cstddef>
#include <cstdint>

// Also called the broadphase pair and the joint-pair record.
struct KnmConstraintPair {
    uint8_t m_packedTypeA; // motion type in bits 0-6, bit 7 sleeping
    uint8_t m_packedTypeB;
    uint8_t m_flags;          // bit 4 active; bits 0-3 kept for other stages
    uint8_t m_numConstraints; // contact and closest points, or the joint's rows; 0: nothing to solve
    uint32_t m_index;         // the manifold or the joint
    uint8_t m_solverPriority; // the larger of the two bodies'
    uint8_t m_reserved[3];
    uint16_t m_rigidBodyIdA; // the smaller id
    uint16_t m_rigidBodyIdB;

    uint32_t Key() const { return static_cast<uint32_t>(m_rigidBodyIdB) << 16 | m_rigidBodyIdA; }
};
static_assert(sizeof(KnmConstraintPair) == 16 && offsetof(KnmConstraintPair, m_numConstraints) == 3 &&
              offsetof(KnmConstraintPair, m_index) == 4 &&
              offsetof(KnmConstraintPair, m_solverPriority) == 8 &&
              offsetof(KnmConstraintPair, m_rigidBodyIdA) == 12 &&
              offsetof(KnmConstraintPair, m_rigidBodyIdB) == 14);
constexpr uint8_t kKnmPairActive = 0x10;
