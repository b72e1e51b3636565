// Pair refinement: the previous step's sorted pair list and the pairs found this step become the
// new persistent list. Pairs found again keep their manifold; pairs not found again stay while
// neither body's proxy changed; new pairs get a manifold from the contact store. Bodies wake
// where pairs begin or end, and every kept pair's manifold is refreshed or aged (in tasks when
// the context is in task mode).
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_status.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_contact_manifold.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/rigidbody/knm_rigid_state.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_constraint_pair.h"
#include "external/kinemotion2.0/src/low_level/knm_pipeline_context.h"

#include <cstdint>

constexpr int32_t kKnmRefineNoWake = 0x1;       // option: wake nobody
constexpr uint16_t kKnmRefreshYoungerThan = 60; // serial path: manifolds this young refresh anyway

enum : uint32_t {
    kKnmPairEventAdded = 0,
    kKnmPairEventRemoved = 1,
    kKnmPairEventKept = 2, // in task mode called from the workers
};

using KnmPairEventCallback = void (*)(uint32_t event, uint32_t rigidBodyIdA, uint32_t rigidBodyIdB,
                                      uint64_t user);

struct KnmRefinePairsParam {
    int32_t m_options;                   // kKnmRefineNoWake
    uint32_t m_capacity;                 // the most pairs the output may hold
    KnmRigidState* m_states;             // indexed by body id, 16-byte aligned
    const KnmConstraintPair* m_oldPairs; // the previous output, sorted, 16-byte aligned
    uint32_t m_numOldPairs;
    KnmConstraintPair* m_newPairs; // found this step, 16-byte aligned; room for m_capacity: the output
    int32_t m_numNewPairs;
    uint8_t m_sort;   // radix-sort the new pairs first
    uint8_t m_unique; // then keep one pair of each key
    KnmContactStore* m_contacts;
    KnmPairEventCallback m_callback; // may be null
    uint64_t m_user;
};

/// Null arrays, store or states, a negative new count or more old pairs than the capacity →
/// KNM_ERR_INVALID_VALUE; an array not
/// 16-byte aligned → KNM_ERR_INVALID_ALIGN; less than (old + new) × 32 free scratch bytes →
/// KNM_ERR_OUT_OF_BUFFER.
KnmStatus KnmBroadphase_CheckRefinePairsParam(const KnmPipelineContext* context,
                                              const KnmRefinePairsParam* param);
/// Writes the refined list into the new pair array and its length into *count. More pairs than
/// the capacity: the lowest keys of the added pairs fill it, KNM_ERR_OUT_OF_PAIRS. A full store:
/// the kept pairs and the added pairs that got a manifold, KNM_ERR_OUT_OF_CONTACTS.
KnmStatus KnmBroadphase_RefinePairs(KnmPipelineContext* context, const KnmRefinePairsParam* param,
                                    uint32_t* count);
/// Stable radix sort by key. KNM_ERR_INVALID_VALUE, KNM_ERR_INVALID_ALIGN, or
/// KNM_ERR_OUT_OF_BUFFER without count × 16 scratch bytes.
KnmStatus KnmBroadphase_SortPairs(KnmPipelineContext* context, KnmConstraintPair* pairs, uint32_t count);
