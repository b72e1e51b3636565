// Broadphase pair finding: the five finders that append new candidate pairs between two
// broadphases (or one with itself) to a shared pair buffer, and the pair rules they apply. A pair
// is only considered when one side is marked moved. Several jobs may run finders on the same
// buffer at once: reservations go through one atomic counter.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_status.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_constraint_pair.h"
#include "external/kinemotion2.0/src/low_level/broadphase/knm_proxy_array.h"

#include <cstdint>

// Pair rules (also applied inline by the collision pipeline).
/// Bit 24 − a − 5b of 0xbfafbe; false for types whose bit number leaves 0..24.
bool knmMotionTypesCollide(uint8_t motionA, uint8_t motionB);
bool knmCheckContactFilter(uint32_t selfA, uint32_t targetA, uint32_t selfB, uint32_t targetB);
/// 0xFFFF is no group. Equal groups pass only with both sub-groups set and equal.
bool knmCheckIgnoreGroups(uint16_t groupA, uint16_t subGroupA, uint16_t groupB, uint16_t subGroupB);
/// Motion (sleeping bit cleared), contact filter, then groups.
bool knmCheckPairFilters(uint32_t selfA, uint32_t targetA, uint8_t motionA, uint16_t groupA,
                         uint16_t subGroupA, uint32_t selfB, uint32_t targetB, uint8_t motionB,
                         uint16_t groupB, uint16_t subGroupB);
/// The counter's value before one atomic increment.
uint32_t knmAtomicIncrement(uint32_t* counter);

/// Keeps a pair when non-zero: (id of the first proxy, id of the second, user word, sub-group of
/// the second).
using KnmPairFilterRoutine = uint8_t (*)(uint32_t idP, uint32_t idQ, uint64_t user, uint16_t subGroupQ);

// The shared pair buffer: records, the counter of reservations (atomic adds only; it keeps any
// overshoot) and the capacity.
struct KnmPairSink {
    KnmConstraintPair* m_pairs;
    int32_t* m_counter;
    int32_t m_capacity;
    KnmPairFilterRoutine m_filter; // may be null
    uint64_t m_user;
};

// The sweep table: endpoints sorted along the sweep axis, and per list index the positions of its
// minimum and maximum endpoints. The candidates of a proxy are the entries between its two;
// maximum endpoints are skipped, so each pair overlapping on the axis is met once.
struct KnmSweepEntry {
    int32_t m_cell; // on the sweep axis
    float m_local;
    uint32_t m_index; // list index
    uint32_t m_skip;  // 0 a minimum endpoint, 1 a maximum (skipped)
};
struct KnmSweepRange {
    uint32_t m_first, m_last;
};

// Each returns KNM_OK, or KNM_ERR_OUT_OF_PAIRS as soon as a reservation finds the buffer full
// (KNM_ERR_OUT_OF_BUFFER if a walk deeper than its fixed stack could not take spill room).
KnmStatus knmFindPairsTreeSelf(const KnmDynamicBvh& tree, uint32_t a, uint32_t b, const KnmPairSink& sink);
KnmStatus knmFindPairsTreeTree(const KnmDynamicBvh& treeA, uint32_t a, const KnmDynamicBvh& treeB, uint32_t b,
                               const KnmPairSink& sink);
KnmStatus knmFindPairsListTree(const KnmBroadphaseProxy* list, uint32_t first, uint32_t count,
                               const KnmDynamicBvh& tree, uint32_t start, const KnmPairSink& sink);
KnmStatus knmFindPairsSweep(const KnmBroadphaseProxy* list, uint32_t first, uint32_t count,
                            const KnmSweepEntry* entries, const KnmSweepRange* ranges,
                            const KnmPairSink& sink);
/// Combined indices: below sizeA list A's, the others list B's (index − sizeA).
KnmStatus knmFindPairsSweepTwoLists(const KnmBroadphaseProxy* listA, const KnmBroadphaseProxy* listB,
                                    uint32_t first, uint32_t count, uint32_t sizeA,
                                    const KnmSweepEntry* entries, const KnmSweepRange* ranges,
                                    const KnmPairSink& sink);
