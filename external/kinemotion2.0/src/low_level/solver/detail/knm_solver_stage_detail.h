// What the solver stages' serial and parallel forms share beside the per-constraint work: the
// scratch blocks of one call, the stage record built from a parameter record, and the order of
// the tiered velocity iterations.
#pragma once

#include "external/kinemotion2.0/src/low_level/solver/knm_solver_stage.h"
#include "external/kinemotion2.0/src/low_level/solver/knm_solver_tasks.h"

#include <cstdint>

namespace knm_solver_stage {

/// A call's scratch: blocks from the context's heap, all given back at once on leaving (also when
/// an allocation fails part of the way).
class Scratch {
public:
    explicit Scratch(KnmHeapManager& heap) : heap_(heap), entry_(heap.m_curStack) {}
    ~Scratch() { heap_.ReleaseTo(entry_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    /// Null when the heap has no room for it.
    template <class T> T* Take(uint64_t count) {
        const uint64_t bytes = count * sizeof(T);
        return bytes > UINT32_MAX ? nullptr
                                  : static_cast<T*>(heap_.TryAllocate(static_cast<uint32_t>(bytes), 16));
    }
    int32_t Mark() const { return heap_.m_curStack; }
    void ReleaseTo(int32_t mark) { heap_.ReleaseTo(mark); }
    KnmHeapManager& Heap() { return heap_; }

private:
    KnmHeapManager& heap_;
    const int32_t entry_;
};

/// Row terms for every contact pair record, lent to the store for one call when any pair is
/// solved and the heap has room beyond what the call needs (and a stack entry to spare); without
/// them the kernels work the terms out per row, to the same bits. The store is not touched when
/// no pair is solved. Declared after the call's Scratch, so that the store lets go first.
class ContactTermsLoan {
public:
    ContactTermsLoan(Scratch& scratch, KnmContactStore* store, uint32_t numPairs, uint32_t numSolved) {
        if (store == nullptr || numSolved == 0 || scratch.Heap().m_curStack >= KDX_KNM_HEAP_STACK_SIZE - 2)
            return;
        KnmContactRowTerms* terms = scratch.Take<KnmContactRowTerms>(numPairs);
        if (terms == nullptr) return;
        store_ = store;
        store_->m_solverTerms = terms;
    }
    ~ContactTermsLoan() {
        if (store_ != nullptr) store_->m_solverTerms = nullptr;
    }
    ContactTermsLoan(const ContactTermsLoan&) = delete;
    ContactTermsLoan& operator=(const ContactTermsLoan&) = delete;

private:
    KnmContactStore* store_ = nullptr;
};

/// What the two stage records share, copied into the stage record; bodies and levels unset.
template <class Param> KnmSolverTaskShared CommonShared(const KnmPipelineContext* context, const Param* p) {
    KnmSolverTaskShared s = {};
    s.m_contacts = p->m_contacts;
    s.m_contactPairs = p->m_contactPairs;
    s.m_joints = p->m_joints;
    s.m_jointPairs = p->m_jointPairs;
    s.m_rigidStates = p->m_rigidStates;
    s.m_rigidBodies = p->m_rigidBodies;
    s.m_separateJointLevels = p->m_separateJointLevels;
    s.m_numRigidStates = p->m_numRigidStates;
    s.m_timeStep = p->m_timeStep;
    s.m_contactMassScale = knmSolverMassScale(p->m_contactMassScaleRatio);
    s.m_jointMassScale = knmSolverMassScale(p->m_jointMassScaleRatio);
    s.m_contextFlags = context->m_flags;
    return s;
}
/// The stage record of a solver step (integrating) or a velocity solve; bodies and levels unset.
inline KnmSolverTaskShared SharedOf(const KnmPipelineContext* context, const KnmSolverStepParam* p) {
    KnmSolverTaskShared s = CommonShared(context, p);
    s.m_timeStepRatio = p->m_timeStepRatio;
    s.m_contactFactor = p->m_positionCorrectionFactor;
    s.m_integrate = 1;
    return s;
}
inline KnmSolverTaskShared SharedOf(const KnmPipelineContext* context, const KnmVelocitySolveParam* p) {
    KnmSolverTaskShared s = CommonShared(context, p);
    s.m_timeStepRatio = 1.0f;
    s.m_contactFactor = p->m_contactBiasFactor;
    s.m_integrate = 0;
    return s;
}

/// The three velocity iteration counts as signed values, largest first.
inline void SortCounts(const int32_t in[3], int32_t out[3]) {
    out[0] = in[0], out[1] = in[1], out[2] = in[2];
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (out[j] > out[i]) {
                const int32_t t = out[i];
                out[i] = out[j];
                out[j] = t;
            }
}

/// Calls visit(tier) once per velocity iteration: N0 iterations counting g down from N0, the
/// tier rising by one at g = N1 and again at g = N2 (both can rise in one iteration), so that
/// priority 2 is solved N0 times, 1 N1 times and 0 N2 times.
template <class Visit> void ForEachIterationTier(const int32_t counts[3], Visit visit) {
    int32_t n[3];
    SortCounts(counts, n);
    uint32_t tier = 0;
    for (int32_t g = n[0]; g >= 1; --g) {
        if (g == n[1]) ++tier;
        if (g == n[2]) ++tier;
        visit(tier);
    }
}

} // namespace knm_solver_stage
