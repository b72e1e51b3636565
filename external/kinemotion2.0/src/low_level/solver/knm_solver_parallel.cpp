// The solver stages' parallel forms: the serial forms' work as steps of the task manager. Pair
// graphs are built as jobs; bodies and pair records are set up in ranges; every warm-start,
// solve and position pass walks a graph phase by phase, one entry per phase with one job per
// batch and a barrier after each. For one worker count the results do not depend on timing: the
// batches of a phase share no movable body.
//
// Every scratch block is taken before the first state changes. When the heap cannot hold them (the
// graph builds alone need more than the entry's check counts on) or a graph overflows, the form
// answers KNM_ERR_OUT_OF_BUFFER or KNM_ERR_PAIR_GRAPH with nothing moved and the heap as on entry,
// so that its caller can solve the step serially.
#include "external/kinemotion2.0/src/low_level/solver/knm_solver_stage.h"

#include "external/kinemotion2.0/src/knm_seams.h"
#include "external/kinemotion2.0/src/low_level/solver/detail/knm_solver_stage_detail.h"
#include "external/kinemotion2.0/src/low_level/solver/knm_pair_graph.h"
#include "external/kinemotion2.0/src/low_level/solver/knm_solver_tasks.h"

#include <atomic>

namespace {

using kdx::Kinemotion::KnmTaskEntry;
using kdx::Kinemotion::KnmTaskManager;
using knm_solver_stage::Scratch;
using Shared = KnmSolverTaskShared;
using Routine = void (*)(KnmTaskArgs*, uint32_t);

uint32_t BatchCapacity(uint32_t records) {
    return records / 8 > 64 ? records / 8 : 64;
}

/// One list's graph with its work items (filled once; every pass over the graph reuses them).
struct GraphRun {
    KnmPairGraph graph;
    KnmBatchWorkItem* items;
};

/// The task-manager side of one parallel call.
class Driver {
public:
    Driver(KnmPipelineContext* context, Scratch& scratch, const Shared& shared)
        : tasks_(*context->m_taskManager), scratch_(scratch), shared_(shared),
          workers_(context->m_numWorkers > 0 ? context->m_numWorkers : 1) {}

    uint32_t Workers() const { return workers_; }

    /// c items split into at most k ranges (fewer when they run out, none for c = 0).
    KnmTaskRange* TakeRanges(uint32_t c, uint32_t k, uint32_t* count) {
        KnmTaskRange* ranges = scratch_.Take<KnmTaskRange>(k);
        if (ranges == nullptr) return nullptr;
        *count = SplitRanges(c, k, ranges);
        return ranges;
    }
    static uint32_t SplitRanges(uint32_t c, uint32_t k, KnmTaskRange* ranges) {
        const uint32_t chunk = static_cast<uint32_t>((uint64_t{c} + k - 1) / k);
        uint32_t n = 0;
        for (uint32_t first = 0; first < c && n < k; ++n) {
            const uint32_t left = c - first;
            ranges[n] = {first, chunk < left ? chunk : left};
            first += ranges[n].m_count;
        }
        return n;
    }

    /// Queues one entry of `jobs` jobs over `records` of `size` bytes each (with `extra` in the
    /// argument block's first word).
    void Queue(Routine routine, void* records, uint32_t size, uint32_t jobs, const void* extra = nullptr) {
        KnmTaskEntry entry{};
        entry.routine = routine;
        entry.args.reserved0 = reinterpret_cast<uint64_t>(extra);
        entry.args.perJob = records;
        entry.args.shared = &shared_;
        entry.args.perJobSize = size;
        entry.args.sharedSize = sizeof(Shared);
        entry.jobCount = jobs;
        tasks_.setTaskEntry(entry);
    }
    void Ranges(Routine routine, KnmTaskRange* ranges, uint32_t jobs, const void* extra = nullptr) {
        Queue(routine, ranges, sizeof(KnmTaskRange), jobs, extra);
    }
    void Dispatch() { tasks_.dispatchTasks(); }
    void DispatchAndBarrier() {
        tasks_.dispatchTasks();
        tasks_.barrier();
    }
    void Wait() { tasks_.waitTasks(); }

    /// The graph's work items from the scratch heap; false when they do not fit.
    bool PrepareItems(GraphRun& run) {
        const KnmPairGraph& g = run.graph;
        run.items = scratch_.Take<KnmBatchWorkItem>(g.m_numBatches);
        if (run.items == nullptr) return false;
        // Each item carries the batch count of its entry (grouped as Pass groups them), for the
        // jobs' claims.
        uint32_t first = 0, phase = 0;
        const auto close = [&](uint32_t end) {
            for (uint32_t b = first; b < end; ++b) run.items[b].m_phaseBatches = end - first;
        };
        for (uint32_t b = 0; b < g.m_numBatches; ++b) {
            if (g.m_batches[b].m_phase > phase) {
                close(b);
                first = b;
                phase = g.m_batches[b].m_phase;
            }
            run.items[b] = {0, 0, &g.m_batches[b], g.m_pairIndices};
        }
        close(g.m_numBatches);
        return true;
    }

    /// One pass of `routine` over the graph: an entry per phase, a job per batch, a barrier after.
    void Pass(const GraphRun& run, Routine routine) {
        const KnmPairGraph& g = run.graph;
        uint32_t first = 0, jobs = 0, phase = 0;
        for (uint32_t b = 0; b < g.m_numBatches; ++b) {
            const uint32_t batchPhase = g.m_batches[b].m_phase; // a graph holds at most 256 phases
            if (batchPhase > phase) {
                Queue(routine, &run.items[first], sizeof(KnmBatchWorkItem), jobs);
                DispatchAndBarrier();
                first = b;
                jobs = 0;
                phase = batchPhase;
            }
            ++jobs;
        }
        if (jobs > 0) {
            Queue(routine, &run.items[first], sizeof(KnmBatchWorkItem), jobs);
            DispatchAndBarrier();
        }
    }

    /// The builds as one entry of jobs, waited for; false when any graph overflowed. The longest
    /// list is job 0: the first job starts first (often on this thread as it begins to wait),
    /// and the longest build decides when the entry ends.
    template <uint32_t count> bool Build(const KnmPairGraphParam (&params)[count]) {
        KnmPairGraphParam jobs[count];
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t k = i;
            for (; k > 0 && jobs[k - 1].m_listLength < params[i].m_listLength; --k) jobs[k] = jobs[k - 1];
            jobs[k] = params[i];
        }
        Queue(&knmPairGraphBuildTask, jobs, sizeof(KnmPairGraphParam), count);
        tasks_.dispatchTasks();
        tasks_.waitTasks();
        for (uint32_t i = 0; i < count; ++i)
            if (jobs[i].m_status < 0) return false;
        return true;
    }

private:
    KnmTaskManager& tasks_;
    Scratch& scratch_;
    const Shared& shared_;
    const uint32_t workers_;
};

/// A build record over one list; its work buffer still to be taken.
KnmPairGraphParam BuildRecord(const Shared& s, KnmPairGraph* graph, const KnmConstraintPair* pairs,
                              uint32_t numPairs, KnmPairListEntry* list, uint32_t length, uint8_t* levels,
                              uint8_t* movable, uint8_t* seeds, uint32_t batchLimit, uint32_t workers) {
    KnmPairGraphParam p = {};
    p.m_levels = levels;
    p.m_graph = graph;
    p.m_pairs = pairs;
    p.m_numPairs = numPairs;
    p.m_list = list;
    p.m_listLength = length;
    p.m_movableFlags = movable;
    p.m_jointSeedFlags = seeds;
    p.m_sortByLevel = s.m_separateJointLevels;
    p.m_initialBatchLimit = batchLimit;
    p.m_rigidStates = s.m_rigidStates;
    p.m_numBodies = s.m_numRigidStates;
    p.m_numWorkers = workers;
    return p;
}

bool TakeWork(Scratch& scratch, KnmPairGraphParam& p, uint32_t bytes) {
    p.m_workBuffer = scratch.Take<uint8_t>(bytes);
    p.m_workBufferBytes = bytes;
    return p.m_workBuffer != nullptr;
}

/// The solver bodies and the level arrays of the stage record.
bool TakeBodiesAndLevels(Scratch& scratch, Shared& s) {
    s.m_solverBodies = scratch.Take<KnmSolverBodyState>(s.m_numRigidStates);
    s.m_contactLevels = s.m_solverBodies != nullptr ? scratch.Take<uint8_t>(s.m_numRigidStates) : nullptr;
    s.m_jointLevels = s.m_contactLevels;
    if (s.m_contactLevels != nullptr && s.m_separateJointLevels != 0)
        s.m_jointLevels = scratch.Take<uint8_t>(s.m_numRigidStates);
    return s.m_jointLevels != nullptr;
}

/// Ranges of the set-up and finishing entries, taken with everything else before any job runs.
struct RangeSet {
    KnmTaskRange *bodies, *contacts, *joints, *finish;
    uint32_t numBodies, numContacts, numJoints, numFinish;

    bool Take(Driver& d, const Shared& s, uint32_t numContactPairs, uint32_t numJointPairs) {
        const uint32_t k = 4 * d.Workers();
        bodies = d.TakeRanges(s.m_numRigidStates, k, &numBodies);
        contacts = bodies != nullptr ? d.TakeRanges(numContactPairs, k, &numContacts) : nullptr;
        joints = contacts != nullptr ? d.TakeRanges(numJointPairs, k, &numJoints) : nullptr;
        finish = joints != nullptr ? d.TakeRanges(s.m_numRigidStates, d.Workers(), &numFinish) : nullptr;
        return finish != nullptr;
    }
    /// Bodies (unless already run), then both kinds of constraints, then the set-up hook with no
    /// job running.
    void SetUp(Driver& d, KnmSolverHook hook, uint64_t word, bool bodiesDone = false,
               const KnmSetupClaims* claims = nullptr) const {
        if (!bodiesDone) {
            d.Ranges(&knmSolverBodySetupTask, bodies, numBodies);
            d.DispatchAndBarrier();
        }
        d.Ranges(&knmContactSetupTask, contacts, numContacts, claims);
        d.Ranges(&knmJointSetupTask, joints, numJoints);
        d.DispatchAndBarrier();
        if (hook != nullptr) {
            d.Wait();
            hook(word);
        }
    }
    void Finish(Driver& d) const {
        d.Ranges(&knmSolverBodyFinishTask, finish, numFinish);
        d.DispatchAndBarrier();
    }
};

void RestoreCompounds(const KnmSolverStepParam* p) {
    for (uint32_t i = 0; i < p->m_numCompounds; ++i)
        knmCompoundRestoreConstraints(&p->m_compounds[i], p->m_contactPairs, p->m_contacts, p->m_jointPairs,
                                      p->m_joints);
}

/// Welds the compounds' children to their masters for the step, then names the masters in every
/// list entry whose pair record was redirected. False (nothing merged) when the work does not fit.
bool MergeCompounds(Scratch& scratch, const KnmSolverStepParam* p, KnmPairListEntry* const contactLists[3],
                    const uint32_t contactCounts[3], KnmPairListEntry* const jointLists[3],
                    const uint32_t jointCounts[3]) {
    const uint32_t longer = contactCounts[2] > jointCounts[2] ? contactCounts[2] : jointCounts[2];
    const uint64_t bytes = 4 * (uint64_t{p->m_numRigidStates} + 2) + 8 * uint64_t{longer};
    const int32_t mark = scratch.Mark();
    uint8_t* work = scratch.Take<uint8_t>(bytes);
    if (work == nullptr) return false;
    for (uint32_t i = 0; i < p->m_numCompounds; ++i)
        knmCompoundMergeConstraints(&p->m_compounds[i], work, static_cast<uint32_t>(bytes), p->m_rigidStates,
                                    p->m_numRigidStates, contactLists[2], p->m_contactPairs, contactCounts[2],
                                    p->m_contacts, jointLists[2], p->m_jointPairs, jointCounts[2],
                                    p->m_joints);
    scratch.ReleaseTo(mark);
    for (int t = 0; t < 3; ++t) {
        knmRenameListBodies(contactLists[t], contactCounts[t], p->m_contactPairs);
        knmRenameListBodies(jointLists[t], jointCounts[t], p->m_jointPairs);
    }
    return true;
}

} // namespace

KnmStatus knmSolverStepParallel(KnmPipelineContext* context, const KnmSolverStepParam* p) {
    Scratch scratch(context->m_heap);
    Shared s = knm_solver_stage::SharedOf(context, p);
    Driver d(context, scratch, s);
    const uint32_t n = p->m_numRigidStates, nc = p->m_numContactPairs, nj = p->m_numJointPairs;
    const uint32_t w = d.Workers();

    // Bodies, levels and the tier lists.
    KnmPairListEntry* contactBlock = nullptr;
    KnmPairListEntry* jointBlock = nullptr;
    if (!TakeBodiesAndLevels(scratch, s) ||
        (contactBlock = scratch.Take<KnmPairListEntry>(3ull * nc)) == nullptr ||
        (jointBlock = scratch.Take<KnmPairListEntry>(3ull * nj)) == nullptr)
        return KNM_ERR_OUT_OF_BUFFER;
    KnmPairListEntry* contactLists[3] = {contactBlock, contactBlock + nc, contactBlock + 2ull * nc};
    KnmPairListEntry* jointLists[3] = {jointBlock, jointBlock + nj, jointBlock + 2ull * nj};
    uint32_t contactCounts[3], jointCounts[3];
    knmSplitContactPairsByTier(contactCounts, contactLists, p->m_contactPairs, nc);
    knmSplitJointPairsByTier(jointCounts, jointLists, p->m_jointPairs, p->m_joints, nj);

    // Six graphs: contact tiers 0-2, then joint tiers 0-2 (tier 2 holds every constraint).
    GraphRun runs[6] = {};
    for (int g = 0; g < 6; ++g) {
        const bool contact = g < 3;
        const uint32_t length = contact ? contactCounts[g] : jointCounts[g - 3];
        if (!knmAllocPairGraph(&scratch.Heap(), &runs[g].graph, BatchCapacity(contact ? nc : nj), length))
            return KNM_ERR_OUT_OF_BUFFER;
    }

    const bool compounds = p->m_compounds != nullptr && p->m_numCompounds != 0;
    if (compounds && !MergeCompounds(scratch, p, contactLists, contactCounts, jointLists, jointCounts))
        return KNM_ERR_OUT_OF_BUFFER;
    auto fail = [&](KnmStatus status) {
        if (compounds) RestoreCompounds(p);
        return status;
    };

    // The builds' records and work, given back once the graphs stand.
    const int32_t buildMark = scratch.Mark();
    uint8_t* movable = scratch.Take<uint8_t>(n);
    uint8_t* seeds = movable != nullptr ? scratch.Take<uint8_t>(n) : nullptr;
    if (seeds == nullptr) return fail(KNM_ERR_OUT_OF_BUFFER);
    KnmPairGraphParam params[6];
    for (int g = 0; g < 6; ++g) {
        const bool contact = g < 3;
        const uint32_t records = contact ? nc : nj;
        const uint32_t length = contact ? contactCounts[g] : jointCounts[g - 3];
        params[g] = BuildRecord(s, &runs[g].graph, contact ? p->m_contactPairs : p->m_jointPairs, records,
                                contact ? contactLists[g] : jointLists[g - 3], length,
                                contact ? s.m_contactLevels : s.m_jointLevels, movable, seeds,
                                knmPairGraphBatchLimit(length, w), w);
        if (!TakeWork(scratch, params[g], knmPairGraphBuildBytes(length, records, n, w)))
            return fail(KNM_ERR_OUT_OF_BUFFER);
    }
    // The body set-up reads the states and writes only the stage's solver bodies, which neither
    // the levels nor the builds read: it runs on the workers while this thread works out the
    // levels and the longest build, instead of after them (both finish before the wait below).
    // Its ranges live here, so that the heap holds what it held with the set-up after the builds.
    // (The context holds at most KDX_KNM_MAX_THREADS workers.)
    constexpr uint32_t kMaxBodyRanges = 4 * KDX_KNM_MAX_THREADS;
    KnmTaskRange bodyRanges[kMaxBodyRanges];
    d.Ranges(&knmSolverBodySetupTask, bodyRanges,
             Driver::SplitRanges(n, 4 * w < kMaxBodyRanges ? 4 * w : kMaxBodyRanges, bodyRanges));
    d.Dispatch();
    // Levels on this thread, so that every build finds the flags filled.
    knmComputeContactLevels(&params[2]);
    if (s.m_separateJointLevels != 0) knmComputeJointLevels(&params[5]);
    if (!d.Build(params)) return fail(KNM_ERR_PAIR_GRAPH);
    scratch.ReleaseTo(buildMark);

    RangeSet ranges = {};
    if (!ranges.Take(d, s, nc, nj)) return fail(KNM_ERR_OUT_OF_BUFFER);
    for (GraphRun& run : runs)
        if (!d.PrepareItems(run)) return fail(KNM_ERR_OUT_OF_BUFFER);

    const knm_solver_stage::ContactTermsLoan terms(scratch, p->m_contacts, nc, contactCounts[2]);

    // The contact set-up's jobs and the warm start's batches follow the threads that worked on
    // the same manifolds before (KnmSetupClaims); the words live here until the last wait.
    static std::atomic<uint32_t> calls{0};
    uint32_t setupWords[4 * KDX_KNM_MAX_THREADS] = {};
    const KnmSetupClaims claims = {
        setupWords,    ranges.numContacts, calls.fetch_add(1, std::memory_order_relaxed),
        p->m_contacts, runs[2].items,      runs[2].graph.m_numBatches};

    // From here on nothing is allocated and nothing can fail.
    ranges.SetUp(d, p->m_setupHook, p->m_setupHookWord, true, &claims);
    d.Pass(runs[5], &knmJointWarmStartTask);
    d.Pass(runs[2], &knmContactWarmStartTask);
    knm_solver_stage::ForEachIterationTier(p->m_velocityIterations, [&](uint32_t tier) {
        d.Pass(runs[3 + tier], &knmJointSolveTask);
        d.Pass(runs[tier], &knmContactSolveTask);
    });
    ranges.Finish(d);
    for (uint32_t k = 0; k < p->m_positionIterations; ++k) {
        d.Pass(runs[5], &knmJointPositionTask);
        d.Pass(runs[2], &knmContactPositionTask);
    }
    d.Wait();
    // Before the compounds' finish, unlike the serial form.
    if (p->m_endHook != nullptr) p->m_endHook(p->m_endHookWord);
    if (compounds)
        for (uint32_t i = 0; i < p->m_numCompounds; ++i) {
            knmCompoundRestoreConstraints(&p->m_compounds[i], p->m_contactPairs, p->m_contacts,
                                          p->m_jointPairs, p->m_joints);
            knmCompoundUpdateChildren(&p->m_compounds[i], s.m_rigidStates);
        }
    return KNM_OK;
}

KnmStatus knmVelocitySolveParallel(KnmPipelineContext* context, const KnmVelocitySolveParam* p) {
    Scratch scratch(context->m_heap);
    Shared s = knm_solver_stage::SharedOf(context, p);
    Driver d(context, scratch, s);
    const uint32_t n = p->m_numRigidStates, nc = p->m_numContactPairs, nj = p->m_numJointPairs;
    const uint32_t w = d.Workers();

    KnmPairListEntry* contactList = nullptr;
    KnmPairListEntry* jointList = nullptr;
    if (!TakeBodiesAndLevels(scratch, s) || (contactList = scratch.Take<KnmPairListEntry>(nc)) == nullptr ||
        (jointList = scratch.Take<KnmPairListEntry>(nj)) == nullptr)
        return KNM_ERR_OUT_OF_BUFFER;
    uint32_t numContacts = 0, numJoints = 0;
    knmCollectContactPairs(&numContacts, contactList, p->m_contactPairs, nc);
    knmCollectJointPairs(&numJoints, jointList, p->m_jointPairs, p->m_joints, nj);

    GraphRun runs[2] = {};
    if (!knmAllocPairGraph(&scratch.Heap(), &runs[0].graph, BatchCapacity(nc), numContacts) ||
        !knmAllocPairGraph(&scratch.Heap(), &runs[1].graph, BatchCapacity(nj), numJoints))
        return KNM_ERR_OUT_OF_BUFFER;

    const int32_t buildMark = scratch.Mark();
    uint8_t* movable = scratch.Take<uint8_t>(n);
    uint8_t* seeds = movable != nullptr ? scratch.Take<uint8_t>(n) : nullptr;
    if (seeds == nullptr) return KNM_ERR_OUT_OF_BUFFER;
    KnmPairGraphParam params[2] = {
        BuildRecord(s, &runs[0].graph, p->m_contactPairs, nc, contactList, numContacts, s.m_contactLevels,
                    movable, seeds, knmPairGraphBatchLimit(nc, w), w),
        BuildRecord(s, &runs[1].graph, p->m_jointPairs, nj, jointList, numJoints, s.m_jointLevels, movable,
                    seeds, knmPairGraphBatchLimit(nj, w), w),
    };
    if (!TakeWork(scratch, params[0], knmPairGraphWorkBytes(numContacts, nc, n, w)) ||
        !TakeWork(scratch, params[1], knmPairGraphWorkBytes(numJoints, nj, n, w)))
        return KNM_ERR_OUT_OF_BUFFER;
    knmComputeContactLevels(&params[0]);
    if (s.m_separateJointLevels != 0) knmComputeJointLevels(&params[1]);
    if (!d.Build(params)) return KNM_ERR_PAIR_GRAPH;
    scratch.ReleaseTo(buildMark);

    RangeSet ranges = {};
    if (!ranges.Take(d, s, nc, nj) || !d.PrepareItems(runs[0]) || !d.PrepareItems(runs[1]))
        return KNM_ERR_OUT_OF_BUFFER;
    const knm_solver_stage::ContactTermsLoan terms(scratch, p->m_contacts, nc, numContacts);

    ranges.SetUp(d, p->m_setupHook, p->m_setupHookWord);
    d.Pass(runs[1], &knmJointWarmStartTask);
    d.Pass(runs[0], &knmContactWarmStartTask);
    for (uint32_t k = 0; k < p->m_iterations; ++k) {
        d.Pass(runs[1], &knmJointSolveTask);
        d.Pass(runs[0], &knmContactSolveTask);
    }
    if (p->m_endHook != nullptr) {
        d.Wait();
        p->m_endHook(p->m_endHookWord);
    }
    ranges.Finish(d);
    d.Wait();
    return KNM_OK;
}
