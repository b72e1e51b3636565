// From a stage's pair records to the solver's constraint lists and body levels: which pairs take
// part (solvability), the three priority tiers, each body's level (its distance in constraints
// from the nearest body the solver does not move; 255 when none is reached) and the level-sorted
// lists. Shared by the serial and parallel solver forms; one thread per call.
//
//   knmSplitContactPairsByTier(counts, lists, pairs, numPairs);  // lists[t]: 3 × numPairs room
//   param.m_list = lists[2]; param.m_listLength = counts[2];     // every tier
//   knmComputeContactLevels(&param);
//   knmSortPairsByLevel(work, bytes, lists[0], counts[0], levels, sorted0);
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/rigidbody/knm_rigid_state.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_constraint_pair.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint.h"

#include <cstddef>
#include <cstdint>

/// One constraint of a list: the bodies and the pair record's index in the stage's array.
struct KnmPairListEntry {
    uint32_t m_rigidBodyIdA;
    uint32_t m_rigidBodyIdB;
    uint32_t m_pairIndex;
};
static_assert(sizeof(KnmPairListEntry) == 12);

constexpr uint8_t kKnmUnreachedLevel = 255;

struct KnmPairGraph;

/// The build record of one list's levels and pair graph (also one build job's record).
struct KnmPairGraphParam {
    uint8_t* m_workBuffer; // used as a stack during the build
    uint8_t m_reserved;
    uint8_t m_computeContactLevels; // before building
    uint8_t m_computeJointLevels;   // before building, when the byte before is 0
    uint32_t m_workBufferBytes;
    uint8_t* m_levels; // one per body
    KnmPairGraph* m_graph;
    const KnmConstraintPair* m_pairs;
    uint32_t m_numPairs;
    KnmPairListEntry* m_list;
    uint32_t m_listLength;
    uint8_t* m_movableFlags;   // per body, non-zero movable (filled by the contact levels)
    uint8_t* m_jointSeedFlags; // per body, 0 a joint-level root (filled by the joint levels)
    uint8_t m_sortByLevel;
    uint32_t m_initialBatchLimit;
    const KnmRigidState* m_rigidStates;
    uint32_t m_numBodies;
    uint32_t m_numWorkers; // at least 1
    int32_t m_status;      // 0, or -1 when the build failed
};
static_assert(sizeof(KnmPairGraphParam) == 112 && offsetof(KnmPairGraphParam, m_workBufferBytes) == 12 &&
              offsetof(KnmPairGraphParam, m_sortByLevel) == 80 &&
              offsetof(KnmPairGraphParam, m_rigidStates) == 88 &&
              offsetof(KnmPairGraphParam, m_status) == 104);

/// A stack of 16-aligned blocks over one caller buffer; running past its end stops the program
/// ("Assert:Memory not enough!! ").
struct KnmPairWorkStack {
    uint8_t* m_begin;
    uint8_t* m_top;
    uint8_t* m_end;

    static KnmPairWorkStack Over(void* buffer, uint32_t bytes) {
        uint8_t* b = static_cast<uint8_t*>(buffer);
        return {b, b, b + bytes};
    }
    void* Take(uint64_t bytes);
    /// The same, an overflow reported under another library path and line.
    void* TakeAt(uint64_t bytes, const char* path, int line);
    /// Back to a top taken before (blocks go back newest first).
    void Release(void* top) { m_top = static_cast<uint8_t*>(top); }
};

/// The solver's motion-type table: bit 24 − 5b − a of 0xAF2B80 (type 4 never; 3 with 3 never; 0
/// and 2 only with 1 and 3). Types are the low seven bits; codes of 5 and above are not solvable.
/// (Inline, as knmIsPairSolvable: the solve passes ask it of every pair they solve.)
inline bool knmMotionPairSolvable(uint8_t motionTypeA, uint8_t motionTypeB) {
    constexpr uint32_t kSolvableTable = 0xAF2B80; // entry (a, b) at bit 24 − 5b − a
    const uint32_t a = motionTypeA & 0x7Fu, b = motionTypeB & 0x7Fu;
    if (a >= kKnmMotionTypeCount || b >= kKnmMotionTypeCount) return false;
    return ((kSolvableTable >> (24 - 5 * b - a)) & 1) != 0;
}
/// Active (flags ≥ 16), rows to solve, a solvable pair of motion types, and not both asleep nor
/// one asleep against a body of type 0.
inline bool knmIsPairSolvable(const KnmConstraintPair& pair) {
    constexpr uint8_t kTypeMask = 0x7F, kAsleep = 0x80;
    if (pair.m_flags < kKnmPairActive || pair.m_numConstraints == 0) return false;
    if (!knmMotionPairSolvable(pair.m_packedTypeA, pair.m_packedTypeB)) return false;
    const bool sleepA = (pair.m_packedTypeA & kAsleep) != 0, sleepB = (pair.m_packedTypeB & kAsleep) != 0;
    const bool fixedA = (pair.m_packedTypeA & kTypeMask) == kKnmMotionTypeFixed;
    const bool fixedB = (pair.m_packedTypeB & kTypeMask) == kKnmMotionTypeFixed;
    return !(sleepA && sleepB) && !(sleepA && fixedB) && !(sleepB && fixedA);
}

/// Rewrites a joint pair's flags as its bits 0-3 plus the active bit when its two bodies differ and
/// its joint (`m_index`) is active; true when it is active.
bool knmRefreshJointPairActive(KnmConstraintPair* pair, const KnmJoint* joints);
/// Each entry's bodies read again from its pair record (after a weld renamed them).
void knmRenameListBodies(KnmPairListEntry* list, uint32_t count, const KnmConstraintPair* pairs);
/// Splits the solvable records in array order: priority 2 into lists 0-2, 1 into lists 1-2, 0
/// into list 2, any other priority into none. Each list has room for numPairs entries.
void knmSplitContactPairsByTier(uint32_t counts[3], KnmPairListEntry* lists[3],
                                const KnmConstraintPair* pairs, uint32_t numPairs);
/// The same for joint pairs, each solvable record's active bit refreshed first.
void knmSplitJointPairsByTier(uint32_t counts[3], KnmPairListEntry* lists[3], KnmConstraintPair* pairs,
                              const KnmJoint* joints, uint32_t numPairs);
/// The single-list forms (no tiers).
void knmCollectContactPairs(uint32_t* count, KnmPairListEntry* list, const KnmConstraintPair* pairs,
                            uint32_t numPairs);
void knmCollectJointPairs(uint32_t* count, KnmPairListEntry* list, KnmConstraintPair* pairs,
                          const KnmJoint* joints, uint32_t numPairs);

/// Bytes knmComputeBodyLevels takes from its stack for c entries and n bodies (seed flags apart).
uint32_t knmBodyLevelsWorkBytes(uint32_t numEntries, uint32_t numBodies);
/// Breadth-first levels over the list's pairs from every body whose seed flag is 0: level 0 for
/// the seeds, the shortest distance otherwise, 255 when unreached or 255 and more away. Entries
/// name bodies below numBodies.
void knmComputeBodyLevels(KnmPairWorkStack* stack, uint8_t* levels, const KnmPairListEntry* list,
                          uint32_t numEntries, const uint8_t* seedFlags, uint32_t numBodies);
/// Seeds: bodies whose motion type is neither 1 nor 3 (the flags also mark the pair graph's
/// movable bodies). Reads the record's work buffer, levels, list, movable flags and states.
void knmComputeContactLevels(KnmPairGraphParam* param);
/// Seeds: bodies whose state flags carry kKnmStateFlagJointLevelRoot.
void knmComputeJointLevels(KnmPairGraphParam* param);

/// Work bytes of knmSortPairsByLevel: a level sum per entry and the 515-word histogram.
uint32_t knmSortPairsByLevelWorkBytes(uint32_t numEntries);
/// A stable counting sort of the list by levels[A] + levels[B] (0 … 510) into `sorted`. A work
/// buffer below knmSortPairsByLevelWorkBytes stops the program.
void knmSortPairsByLevel(void* work, uint32_t workBytes, const KnmPairListEntry* list, uint32_t numEntries,
                         const uint8_t* levels, KnmPairListEntry* sorted);
