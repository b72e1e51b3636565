// The pair graph: one constraint list arranged into phases of batches for the parallel solver.
// A batch is a run of constraints one job solves in order; the batches of one phase share no
// movable body (motion types 1 and 3), so they run at once; phases are separated by barriers.
// Batch size limits shrink with the worker count: about four batches a worker in the first
// phase, 8 … 128 constraints each. The build allocates nothing beyond its work buffer, so builds
// of several lists run as independent jobs.
//
//   knmAllocPairGraph(&heap, &graph, batchCapacity, listLength);
//   param.m_graph = &graph; param.m_workBuffer = work; ... // KnmPairGraphParam
//   if (static_cast<int32_t>(knmBuildPairGraph(&param)) < 0) ... // batch array or 256 phases full
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_heap_manager.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_constraint_pair.h"
#include "external/kinemotion2.0/src/low_level/solver/knm_constraint_lists.h"

#include <cstddef>
#include <cstdint>

/// A run of the graph's pair indices. Batches lie phase by phase, phases never falling.
struct KnmPairBatch {
    uint8_t m_phase;        // the phase number's low byte
    uint8_t m_indexInPhase; // the batch's number within its phase, low byte
    uint32_t m_start;       // first position in the pair-index array
    uint32_t m_count;
};
static_assert(sizeof(KnmPairBatch) == 12 && offsetof(KnmPairBatch, m_start) == 4);

struct KnmPairGraph {
    KnmPairBatch* m_batches;
    uint32_t* m_pairIndices; // the batches' runs back to back, in batch order
    uint32_t m_numPairs;
    uint32_t m_numBatches;
    uint32_t m_currentPhase;  // while building the phase being filled, then the last phase
    uint32_t m_batchCapacity; // set by knmAllocPairGraph; a build never writes past it
};
static_assert(sizeof(KnmPairGraph) == 32);

/// A graph holds at most 256 phases: the parallel driver reads phase bytes.
constexpr uint32_t kKnmPairGraphMaxPhases = 256;
/// What knmBuildPairGraph returns when the batch array or the phases would overflow.
constexpr uint32_t kKnmPairGraphOverflow = 0xFFFFFFFFu;

/// The batch array (capacity × 12 bytes) and the pair-index array (capacity × 4 bytes) from the
/// heap, 16-aligned; counts and phase set to 0. False (nothing taken) when either does not fit.
bool knmAllocPairGraph(KnmHeapManager* heap, KnmPairGraph* graph, uint32_t batchCapacity,
                       uint32_t pairIndexCapacity);
/// Arranges the record's list (levels first when the record asks). Returns the list length, or
/// kKnmPairGraphOverflow (negative as a signed value) when the graph would need more batches than
/// its array holds or more than 256 phases; the graph's contents are then meaningless. A work
/// buffer below knmPairGraphBuildBytes stops the program ("Assert:Memory not enough!! ").
uint32_t knmBuildPairGraph(KnmPairGraphParam* param);
/// Work bytes of a build over `listLength` entries, `numPairs` records, `numBodies` bodies and
/// `numWorkers` workers (0 counts as 1). Saturates at 0xFFFFFFFF.
uint32_t knmPairGraphBuildBytes(uint32_t listLength, uint32_t numPairs, uint32_t numBodies,
                                uint32_t numWorkers);
/// The first phase's batch size limit: listLength / (4w) clamped to 8 … 128.
uint32_t knmPairGraphBatchLimit(uint32_t listLength, uint32_t numWorkers);
/// The debug listing: "***** pair batches *****", a line per batch and, when verbose, one per pair.
void knmPrintPairBatches(const KnmPairBatch* batches, const uint32_t* pairIndices, uint32_t numBatches,
                         const KnmConstraintPair* pairs, uint8_t verbose);
