/*
 * Sizes and validates a request to a solver stage, then picks the form that runs it. The check
 * looks at the record first and then compares the scratch heap's free room with a byte estimate
 * for the form the context selects, so a failed check solves nothing. The estimates and the
 * dispatch both ask knmSolverRunsParallel, which keeps the size that was checked matched to the
 * form that runs.
 */
#include "external/kinemotion2.0/src/low_level/solver/knm_solver_stage.h"

#include "external/kinemotion2.0/src/knm_seams.h"

#include <cstdint>

namespace {

// Sizes are summed in 64 bits: the 32-bit sums of large counts would wrap and pass the check.
uint64_t SizeAlign16(uint64_t x) {
    return (x + 15) & ~uint64_t{15};
}
uint64_t SizeMax(uint64_t a, uint64_t b) {
    return a > b ? a : b;
}
constexpr uint64_t kMaxNeed = 0x7FFFFFFF;

uint64_t PairGraphWorkBytes(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    // The divisor is at least 4, so zero workers count as one. The quotient is held to 8 through
    // 128: 1000 pairs and one worker give 250, cut to 128.
    uint64_t k = a / (4 * SizeMax(d, 1));
    k = k < 8 ? 8 : (k > 128 ? 128 : k);
    // The larger of the two differs from the pair count only below 8 pairs, where k is 8.
    const uint64_t m = SizeMax(k, a);
    // For a = b = 1000, c = 500, d = 1 the bracket is 66311, cut to 66304. Adding 500 + 12000
    // gives 78804, which rounds up to 78816.
    return SizeAlign16(((24 * a + 32 * c + 8 * b + 8 * m + 10311) & ~uint64_t{15}) + c + 12 * a);
}

/// W(nj) + W(nc) with the given worker count.
uint64_t TwoGraphBytes(uint64_t nc, uint64_t nj, uint64_t n, uint64_t w) {
    return PairGraphWorkBytes(nj, nj, n, w) + PairGraphWorkBytes(nc, nc, n, w);
}

/// Solver bodies and a level array.
uint64_t BodyAndLevelBytes(uint64_t n) {
    // Ten bodies need 16 + 1120 = 1136 bytes.
    return SizeAlign16(n) + 112 * n;
}

bool IsAligned16(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & 15) == 0;
}

/// The checks both records share, in their order; 0 when all pass.
template <class Param> KnmStatus CheckStageRecord(const Param* p) {
    if (p->m_numContactPairs != 0 && (p->m_contactPairs == nullptr || p->m_contacts == nullptr))
        return KNM_ERR_INVALID_VALUE;
    if (p->m_numJointPairs != 0 && (p->m_jointPairs == nullptr || p->m_joints == nullptr))
        return KNM_ERR_INVALID_VALUE;
    if (p->m_rigidStates == nullptr || p->m_rigidBodies == nullptr) return KNM_ERR_INVALID_VALUE;
    if ((p->m_numContactPairs != 0 && !IsAligned16(p->m_contactPairs)) ||
        (p->m_numJointPairs != 0 && (!IsAligned16(p->m_jointPairs) || !IsAligned16(p->m_joints))) ||
        !IsAligned16(p->m_rigidStates) || !IsAligned16(p->m_rigidBodies))
        return KNM_ERR_INVALID_ALIGN;
    if (!(p->m_timeStep > 0.0f)) return KNM_ERR_INVALID_VALUE; // NaN fails too
    return KNM_OK;
}

/// The heap's free room read as a signed 32-bit value, against a need that fits in 31 bits.
KnmStatus CheckStageRoom(const KnmHeapManager& heap, uint64_t need) {
    // A free size of 0x80000000 reads as negative here and is refused even when the need is 0.
    const int64_t room = static_cast<int32_t>(heap.GetRestBytes());
    return need > kMaxNeed || room < static_cast<int64_t>(need) ? KNM_ERR_OUT_OF_BUFFER : KNM_OK;
}

} // namespace

bool knmSolverRunsParallel(const KnmPipelineContext* context) {
    return context->m_numWorkers != 0 && (context->m_flags & kKnmPipelineParallelSolver) != 0 &&
           context->m_taskManager != nullptr;
}

uint32_t knmPairGraphWorkBytes(uint32_t pairs, uint32_t pairs2, uint32_t bodies, uint32_t workers) {
    const uint64_t bytes = PairGraphWorkBytes(pairs, pairs2, bodies, workers);
    // Saturating makes an oversized request look too large, where a cut to 32 bits could make it
    // look small.
    return bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
}

uint64_t knmSolverStepScratchBytes(const KnmPipelineContext* context, const KnmSolverStepParam* param) {
    const uint64_t nc = param->m_numContactPairs, nj = param->m_numJointPairs, n = param->m_numRigidStates;
    // The lists and the two graphs enter through the larger of them, not their sum.
    if (!knmSolverRunsParallel(context))
        return SizeMax(3 * (SizeAlign16(4 * nj) + SizeAlign16(4 * nc)), TwoGraphBytes(nc, nj, n, 1)) +
               BodyAndLevelBytes(n);
    const uint64_t w = context->m_numWorkers;
    // An eighth of the pairs, but at least 64: 1000 contacts give 125, 100 give 64.
    const uint64_t cc = SizeMax(nc / 8, 64), cj = SizeMax(nj / 8, 64);
    const uint64_t a =
        SizeAlign16(12 * cc) + SizeAlign16(12 * cj) + 2 * (SizeAlign16(4 * nj) + SizeAlign16(4 * nc));
    const uint64_t b =
        3 * (SizeAlign16(8 * SizeMax(4 * w, 1)) + SizeAlign16(24 * cj) + SizeAlign16(24 * cc)) +
        SizeAlign16(8 * SizeMax(w, 1));
    return 3 * a + BodyAndLevelBytes(n) + SizeMax(b, TwoGraphBytes(nc, nj, n, w));
}

uint64_t knmVelocitySolveScratchBytes(const KnmPipelineContext* context, const KnmVelocitySolveParam* param) {
    const uint64_t nc = param->m_numContactPairs, nj = param->m_numJointPairs, n = param->m_numRigidStates;
    const uint64_t w = context->m_numWorkers; // the serial form sizes its graphs by it too
    if (!knmSolverRunsParallel(context)) return TwoGraphBytes(nc, nj, n, w) + BodyAndLevelBytes(n);
    const uint64_t cc = SizeMax(nc / 8, 64), cj = SizeMax(nj / 8, 64);
    const uint64_t a = SizeAlign16(12 * cj) + SizeAlign16(12 * cc) +
                       2 * (SizeAlign16(4 * nc) + SizeAlign16(4 * nj)) + BodyAndLevelBytes(n);
    const uint64_t b = 3 * SizeAlign16(8 * SizeMax(4 * w, 1)) + SizeAlign16(8 * SizeMax(w, 1)) +
                       SizeAlign16(24 * cj) + SizeAlign16(24 * cc);
    return a + SizeMax(b, TwoGraphBytes(nc, nj, n, w));
}

KnmStatus knmCheckSolverStepParam(const KnmPipelineContext* context, const KnmSolverStepParam* param) {
    const KnmStatus status = CheckStageRecord(param);
    return status != KNM_OK ? status
                            : CheckStageRoom(context->m_heap, knmSolverStepScratchBytes(context, param));
}

KnmStatus knmCheckVelocitySolveParam(const KnmPipelineContext* context, const KnmVelocitySolveParam* param) {
    const KnmStatus status = CheckStageRecord(param);
    return status != KNM_OK ? status
                            : CheckStageRoom(context->m_heap, knmVelocitySolveScratchBytes(context, param));
}

KnmStatus knmRunSolverStep(KnmPipelineContext* context, const KnmSolverStepParam* param) {
    const KnmStatus status = knmCheckSolverStepParam(context, param);
    if (status != KNM_OK) return status;
    // The chosen form's status is returned unchanged. When the parallel form reports
    // KNM_ERR_PAIR_GRAPH, a retry with the serial form is left to the caller.
    return knmSolverRunsParallel(context) ? knmSolverStepParallel(context, param)
                                          : knmSolverStepSerial(context, param);
}

KnmStatus knmRunVelocitySolve(KnmPipelineContext* context, const KnmVelocitySolveParam* param) {
    const KnmStatus status = knmCheckVelocitySolveParam(context, param);
    if (status != KNM_OK) return status;
    return knmSolverRunsParallel(context) ? knmVelocitySolveParallel(context, param)
                                          : knmVelocitySolveSerial(context, param);
}
