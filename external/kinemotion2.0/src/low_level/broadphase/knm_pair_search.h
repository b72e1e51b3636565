// The step's pair search over a world's two broadphase containers (or one with itself), for any
// mix of trees and arrays, serial or split into tasks on the context's task manager; and the
// sort-and-sweep preparation of arrays.
#pragma once

#include "external/kinemotion2.0/src/low_level/broadphase/knm_broadphase.h"
#include "external/kinemotion2.0/src/low_level/broadphase/knm_pair_finding.h"

#include <cstdint>

struct KnmFindPairsParam {
    KnmBroadphaseContainer* m_containerA;
    KnmBroadphaseContainer* m_containerB; // may be A: pairs within it
    uint32_t m_capacity;
    uint32_t m_reserved;
    KnmPairFilterRoutine m_filter;
    uint64_t m_user;
};
struct KnmFindPairsResult {
    KnmConstraintPair* m_pairs; // at least capacity records
    int32_t m_numPairs;         // min(pairs found, capacity)
};

/// Null containers or pair buffer → KNM_ERR_INVALID_VALUE; too little scratch → KNM_ERR_OUT_OF_BUFFER.
KnmStatus KnmBroadphase_CheckFindPairsParam(const KnmPipelineContext* context, const KnmFindPairsParam* param,
                                            const KnmFindPairsResult* result);
/// Checks, then searches serially or (task mode) in tasks. A full buffer reports capacity pairs
/// and KNM_ERR_OUT_OF_PAIRS.
KnmStatus KnmBroadphase_FindPairs(KnmPipelineContext* context, const KnmFindPairsParam* param,
                                  KnmFindPairsResult* result);
KnmStatus KnmBroadphase_FindPairsSerial(KnmPipelineContext* context, const KnmFindPairsParam* param,
                                        KnmFindPairsResult* result);
/// Task variants; the dispatch by kinds alone (no scratch check).
KnmStatus KnmBroadphase_FindPairsTreeTree(KnmPipelineContext* context, const KnmFindPairsParam* param,
                                          KnmFindPairsResult* result);
KnmStatus KnmBroadphase_FindPairsArrayTree(KnmPipelineContext* context, const KnmFindPairsParam* param,
                                           KnmFindPairsResult* result);
KnmStatus KnmBroadphase_FindPairsArrayArray(KnmPipelineContext* context, const KnmFindPairsParam* param,
                                            KnmFindPairsResult* result);
KnmStatus KnmBroadphase_FindPairsTasks(KnmPipelineContext* context, const KnmFindPairsParam* param,
                                       KnmFindPairsResult* result);

/// The sweep axis: x, unless y's variance of the boxes' minimum is strictly larger, then z when
/// its variance is strictly larger than the one taken.
int KnmBroadphase_SweepAxis(const KnmBroadphaseProxy* a, uint32_t countA, const KnmBroadphaseProxy* b,
                            uint32_t countB);
/// Endpoints of A's proxies then B's (b null or equal to a: A alone), sorted along the sweep axis
/// (`endpoints` 2 × count entries, `temporary` as many), and each proxy's two sorted positions.
void KnmBroadphase_SortEndpoints(const KnmBroadphaseProxy* a, uint32_t countA, const KnmBroadphaseProxy* b,
                                 uint32_t countB, KnmSweepEntry* endpoints, KnmSweepEntry* temporary,
                                 KnmSweepRange* ranges);
/// Stable on ties the other way round: an endpoint of the later run comes first.
void KnmEndpoints_MergeSort(KnmSweepEntry* endpoints, KnmSweepEntry* temporary, uint32_t count);
void KnmEndpoints_Merge(KnmSweepEntry* runA, uint32_t countA, KnmSweepEntry* runB, uint32_t countB,
                        KnmSweepEntry* temporary);
