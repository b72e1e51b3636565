// The solver stages' serial forms: the solver step (set-up, warm start, tiered velocity
// iterations, integration, position correction) and the velocity solve (set-up and iterations
// only), walking the level-sorted constraint lists on the calling thread.
#include "external/kinemotion2.0/src/low_level/solver/knm_solver_stage.h"

#include "external/kinemotion2.0/src/knm_seams.h"
#include "external/kinemotion2.0/src/low_level/solver/detail/knm_solver_stage_detail.h"
#include "external/kinemotion2.0/src/low_level/solver/knm_constraint_lists.h"
#include "external/kinemotion2.0/src/low_level/solver/knm_solver_tasks.h"

namespace {

using knm_solver_stage::Scratch;
using Shared = KnmSolverTaskShared;

// Tells ComputeLevels which of the two level searches to run. The kinds differ in the flag field
// they fill and in the function called, and share the buffers and list fields.
enum class Seeds { kContacts, kJoints };

/// Levels over a list, the seed flags and the search's work taken and given back around it.
bool ComputeLevels(Scratch& scratch, const Shared& s, uint8_t* levels, KnmPairListEntry* list, uint32_t count,
                   Seeds seeds) {
    // The level array was taken by the caller before this mark, so releasing to the mark at the
    // end frees the flags and the search's work but leaves the finished levels in place.
    const int32_t mark = scratch.Mark();
    uint8_t* flags = scratch.Take<uint8_t>(s.m_numRigidStates);
    const uint32_t workBytes = knmBodyLevelsWorkBytes(count, s.m_numRigidStates);
    // The work is asked for only when the flags were found, so the one null test below covers both
    // requests.
    uint8_t* work = flags != nullptr ? scratch.Take<uint8_t>(workBytes) : nullptr;
    if (work == nullptr) return false;
    KnmPairGraphParam param = {};
    param.m_workBuffer = work;
    param.m_workBufferBytes = workBytes;
    param.m_levels = levels;
    param.m_list = list;
    param.m_listLength = count;
    param.m_rigidStates = s.m_rigidStates;
    param.m_numBodies = s.m_numRigidStates;
    // One flag array serves either kind, handed over through the field that kind's search reads.
    // The other field stays null from the zeroed param.
    if (seeds == Seeds::kContacts) {
        param.m_movableFlags = flags;
        knmComputeContactLevels(&param);
    } else {
        param.m_jointSeedFlags = flags;
        knmComputeJointLevels(&param);
    }
    scratch.ReleaseTo(mark);
    return true;
}

// Writes each list to its own slot of the sorted block and repoints the caller's entry at it, so
// lists[] is both input and output. Slots are room entries apart whatever the counts: with room
// 100, list 2 starts at entry 200.
void SortInto(KnmPairListEntry* lists[], const uint32_t counts[], uint32_t numLists, uint64_t room,
              const uint8_t* levels, void* work, uint32_t workBytes, KnmPairListEntry* sorted) {
    for (uint32_t t = 0; t < numLists; ++t) {
        KnmPairListEntry* into = sorted + room * t;
        knmSortPairsByLevel(work, workBytes, lists[t], counts[t], levels, into);
        lists[t] = into;
    }
}

/// Both kinds' lists sorted by their bodies' level sums into new blocks (kept; the lists then
/// point at them), the sort's work given back at once. The last list of each kind is the longest.
bool SortByLevel(Scratch& scratch, const Shared& s, KnmPairListEntry* contactLists[],
                 const uint32_t contactCounts[], KnmPairListEntry* jointLists[], const uint32_t jointCounts[],
                 uint32_t numLists, uint64_t nc, uint64_t nj) {
    // Both blocks are taken before the mark below, so they outlive the release of the sort's work.
    // They are sized for full lists, nc or nj entries each, not for the counts actually used.
    KnmPairListEntry* sortedContacts = scratch.Take<KnmPairListEntry>(nc * numLists);
    KnmPairListEntry* sortedJoints =
        sortedContacts != nullptr ? scratch.Take<KnmPairListEntry>(nj * numLists) : nullptr;
    if (sortedJoints == nullptr) return false;
    // One work buffer serves all the sorts, so it is sized once from the longer of the two last
    // lists. This relies on no earlier list being longer than the last.
    const uint32_t c = contactCounts[numLists - 1], j = jointCounts[numLists - 1];
    // The mask rounds down to a multiple of 16, and at most 15 bytes of the constant are lost.
    // With c = 100 and j = 20 the sum is 400 + 2075 = 2475, which becomes 2464.
    const uint32_t workBytes = static_cast<uint32_t>((4ull * (c > j ? c : j) + 2075) & ~uint64_t{15});
    const int32_t mark = scratch.Mark();
    void* work = scratch.Take<uint8_t>(workBytes);
    if (work == nullptr) return false;
    SortInto(contactLists, contactCounts, numLists, nc, s.m_contactLevels, work, workBytes, sortedContacts);
    SortInto(jointLists, jointCounts, numLists, nj, s.m_jointLevels, work, workBytes, sortedJoints);
    scratch.ReleaseTo(mark);
    return true;
}

// Runs the operation in list order on one thread, so each constraint sees the changes made by
// those before it. The body ids come from the list entry, not from the pair record.
template <class Operation>
void ForList(const Shared& s, const KnmPairListEntry* list, uint32_t count, Operation operation) {
    for (uint32_t i = 0; i < count; ++i)
        operation(s, list[i].m_rigidBodyIdA, list[i].m_rigidBodyIdB, list[i].m_pairIndex);
}
/// ForList over contact constraints, the records of the one two ahead fetched meanwhile.
template <class Operation>
void ForContactList(const Shared& s, const KnmPairListEntry* list, uint32_t count, Operation operation) {
    // Primes the first two entries, after which the loop stays two ahead. With five entries, 0 and
    // 1 are fetched here, turns 0 to 2 fetch 2 to 4, and the last two turns fetch nothing.
    for (uint32_t i = 0; i < 2 && i < count; ++i) knmPrefetchContactConstraint(s, list[i].m_pairIndex);
    for (uint32_t i = 0; i < count; ++i) {
        if (i + 2 < count) knmPrefetchContactConstraint(s, list[i + 2].m_pairIndex);
        operation(s, list[i].m_rigidBodyIdA, list[i].m_rigidBodyIdB, list[i].m_pairIndex);
    }
}

/// Bodies, level arrays and the blocks of `lists` lists per kind (phase 1 and the start of phase
/// 2); false when the heap has no room.
bool TakeBodiesLevelsAndLists(Scratch& scratch, Shared& s, uint64_t lists, uint64_t nc, uint64_t nj,
                              KnmPairListEntry** contactBlock, KnmPairListEntry** jointBlock) {
    s.m_solverBodies = scratch.Take<KnmSolverBodyState>(s.m_numRigidStates);
    if (s.m_solverBodies == nullptr) return false;
    for (uint32_t i = 0; i < s.m_numRigidStates; ++i) knmSetupSolverBody(s, i);
    // Without separate joint levels both pointers name one array, so joints are scaled by the
    // contact levels. Code that writes one then changes the other as well.
    s.m_contactLevels = s.m_jointLevels = scratch.Take<uint8_t>(s.m_numRigidStates);
    if (s.m_contactLevels == nullptr) return false;
    if (s.m_separateJointLevels != 0 &&
        (s.m_jointLevels = scratch.Take<uint8_t>(s.m_numRigidStates)) == nullptr)
        return false;
    *contactBlock = scratch.Take<KnmPairListEntry>(lists * nc);
    *jointBlock = *contactBlock != nullptr ? scratch.Take<KnmPairListEntry>(lists * nj) : nullptr;
    return *jointBlock != nullptr;
}

} // namespace

// Every out-of-buffer return comes before the constraint set-up, so no rigid state has been
// integrated or corrected when one is taken. From phase 4 on, the function runs to its end.
KnmStatus knmSolverStepSerial(KnmPipelineContext* context, const KnmSolverStepParam* p) {
    Scratch scratch(context->m_heap);
    Shared s = knm_solver_stage::SharedOf(context, p);
    const uint64_t nc = p->m_numContactPairs, nj = p->m_numJointPairs;
    const bool separate = p->m_separateJointLevels != 0;

    // Phase 1, bodies; phase 2, levels and lists.
    KnmPairListEntry *contactBlock = nullptr, *jointBlock = nullptr;
    if (!TakeBodiesLevelsAndLists(scratch, s, 3, nc, nj, &contactBlock, &jointBlock))
        return KNM_ERR_OUT_OF_BUFFER;
    // The three tiers lie nc entries apart in one block. List 2 stands for the whole set below:
    // levels, set-up, warm start and position correction use it, while the velocity iterations
    // choose a list by tier.
    KnmPairListEntry* contactLists[3] = {contactBlock, contactBlock + nc, contactBlock + 2 * nc};
    KnmPairListEntry* jointLists[3] = {jointBlock, jointBlock + nj, jointBlock + 2 * nj};
    uint32_t contactCounts[3], jointCounts[3];
    knmSplitContactPairsByTier(contactCounts, contactLists, p->m_contactPairs, p->m_numContactPairs);
    knmSplitJointPairsByTier(jointCounts, jointLists, p->m_jointPairs, p->m_joints, p->m_numJointPairs);
    if (!ComputeLevels(scratch, s, s.m_contactLevels, contactLists[2], contactCounts[2], Seeds::kContacts))
        return KNM_ERR_OUT_OF_BUFFER;
    // The joint search must finish before the sort, which reads both level arrays. Without
    // separate levels the lists keep the order the split gave them.
    if (separate) {
        if (!ComputeLevels(scratch, s, s.m_jointLevels, jointLists[2], jointCounts[2], Seeds::kJoints) ||
            !SortByLevel(scratch, s, contactLists, contactCounts, jointLists, jointCounts, 3, nc, nj))
            return KNM_ERR_OUT_OF_BUFFER;
    }
    // Read only now because SortByLevel repoints the list arrays. Pointers taken before it would
    // still name the unsorted blocks.
    const KnmPairListEntry* contacts = contactLists[2];
    const KnmPairListEntry* joints = jointLists[2];
    const uint32_t numContacts = contactCounts[2], numJoints = jointCounts[2];

    // Phase 3, compounds take their children's constraints.
    if (p->m_compounds != nullptr && p->m_numCompounds != 0) {
        // One work block serves every compound in turn, sized from the longer list. With 10 states
        // and 100 entries it is 4 * 12 + 8 * 100 = 848 bytes.
        const uint32_t longer = numContacts > numJoints ? numContacts : numJoints;
        const uint64_t bytes =
            4 * (static_cast<uint64_t>(s.m_numRigidStates) + 2) + 8 * static_cast<uint64_t>(longer);
        const int32_t mark = scratch.Mark();
        uint8_t* work = scratch.Take<uint8_t>(bytes);
        if (work == nullptr) return KNM_ERR_OUT_OF_BUFFER;
        for (uint32_t i = 0; i < p->m_numCompounds; ++i)
            knmCompoundMergeConstraints(&p->m_compounds[i], work, static_cast<uint32_t>(bytes),
                                        s.m_rigidStates, s.m_numRigidStates, contacts, p->m_contactPairs,
                                        numContacts, p->m_contacts, joints, p->m_jointPairs, numJoints,
                                        p->m_joints);
        scratch.ReleaseTo(mark);
        // The lists name the masters where the pair records now do.
        for (int t = 0; t < 3; ++t) {
            // ForList hands the ids stored in the entries to the solver, so an entry that differs
            // from its pair record would make the constraint act on another body.
            knmRenameListBodies(contactLists[t], contactCounts[t], p->m_contactPairs);
            knmRenameListBodies(jointLists[t], jointCounts[t], p->m_jointPairs);
        }
    }

    // Phase 4, contact set-up: no penetration bias, the position iterations remove overlap.
    const knm_solver_stage::ContactTermsLoan terms(scratch, p->m_contacts, p->m_numContactPairs, numContacts);
    ForList(s, contacts, numContacts, knmSetupContactConstraint);
    // Phase 5, joint set-up over the pair array (a joint activated since the lists were built is
    // set up, not solved).
    for (uint32_t i = 0; i < p->m_numJointPairs; ++i)
        knmSetupJointConstraint(s, i, KnmJointPairRefresh::kStep);
    // At this point the rows are built and the impulses scaled, but the solver bodies' velocity
    // changes are still zero, since the warm start comes next.
    if (p->m_setupHook != nullptr) p->m_setupHook(p->m_setupHookWord);

    // Phase 6, warm start; phase 7, velocity iterations by tier.
    ForList(s, joints, numJoints, knmWarmStartJointConstraint);
    // Contacts follow joints here and in each iteration below, so they work on velocity changes
    // that already include the joints' share of the pass.
    ForContactList(s, contacts, numContacts, knmWarmStartContactConstraint);
    knm_solver_stage::ForEachIterationTier(p->m_velocityIterations, [&](uint32_t tier) {
        ForList(s, jointLists[tier], jointCounts[tier], knmSolveJointConstraint);
        ForContactList(s, contactLists[tier], contactCounts[tier], knmSolveContactConstraint);
    });

    // Phase 8, integration; phase 9, position iterations.
    for (uint32_t i = 0; i < s.m_numRigidStates; ++i) knmFinishSolverBody(s, i);
    // These passes edit the rigid states' positions, so they must follow the integration. They use
    // the full lists in each pass, not the tiers, and zero iterations leave the integrated
    // positions as they are.
    for (uint32_t k = 0; k < p->m_positionIterations; ++k) {
        ForList(s, joints, numJoints, knmCorrectJointConstraintPosition);
        ForContactList(s, contacts, numContacts, knmCorrectContactConstraintPosition);
    }

    // Phase 10, compounds give the constraints back and place their children.
    if (p->m_compounds != nullptr)
        for (uint32_t i = 0; i < p->m_numCompounds; ++i) {
            knmCompoundRestoreConstraints(&p->m_compounds[i], p->m_contactPairs, p->m_contacts,
                                          p->m_jointPairs, p->m_joints);
            knmCompoundUpdateChildren(&p->m_compounds[i], s.m_rigidStates);
        }

    // Phase 11.
    if (p->m_endHook != nullptr) p->m_endHook(p->m_endHookWord);
    return KNM_OK;
}

// Differs from the step in having one list per kind, a plain iteration count and no compounds or
// position passes.
KnmStatus knmVelocitySolveSerial(KnmPipelineContext* context, const KnmVelocitySolveParam* p) {
    Scratch scratch(context->m_heap);
    Shared s = knm_solver_stage::SharedOf(context, p);
    const uint64_t nc = p->m_numContactPairs, nj = p->m_numJointPairs;

    KnmPairListEntry *contactList = nullptr, *jointList = nullptr;
    if (!TakeBodiesLevelsAndLists(scratch, s, 1, nc, nj, &contactList, &jointList))
        return KNM_ERR_OUT_OF_BUFFER;
    uint32_t numContacts = 0, numJoints = 0;
    knmCollectContactPairs(&numContacts, contactList, p->m_contactPairs, p->m_numContactPairs);
    knmCollectJointPairs(&numJoints, jointList, p->m_jointPairs, p->m_joints, p->m_numJointPairs);
    if (!ComputeLevels(scratch, s, s.m_contactLevels, contactList, numContacts, Seeds::kContacts))
        return KNM_ERR_OUT_OF_BUFFER;
    if (p->m_separateJointLevels != 0) {
        // SortByLevel works on arrays of lists, so the single lists are wrapped in arrays of one.
        // The sorted pointers come back in these arrays and must be copied out, or the solve would
        // walk the unsorted lists.
        KnmPairListEntry* contactLists[1] = {contactList};
        KnmPairListEntry* jointLists[1] = {jointList};
        const uint32_t contactCounts[1] = {numContacts}, jointCounts[1] = {numJoints};
        if (!ComputeLevels(scratch, s, s.m_jointLevels, jointList, numJoints, Seeds::kJoints) ||
            !SortByLevel(scratch, s, contactLists, contactCounts, jointLists, jointCounts, 1, nc, nj))
            return KNM_ERR_OUT_OF_BUFFER;
        contactList = contactLists[0];
        jointList = jointLists[0];
    }

    // Contact set-up with the record's penetration bias; every pair keeps its closest points.
    const knm_solver_stage::ContactTermsLoan terms(scratch, p->m_contacts, p->m_numContactPairs, numContacts);
    ForList(s, contactList, numContacts, knmSetupContactConstraint);
    // Walks the pair array, not the list. kWhole rebuilds the pair record and leaves the
    // accumulated joint impulses unscaled, where kStep would multiply them by the time-step ratio.
    for (uint32_t i = 0; i < p->m_numJointPairs; ++i)
        knmSetupJointConstraint(s, i, KnmJointPairRefresh::kWhole);
    if (p->m_setupHook != nullptr) p->m_setupHook(p->m_setupHookWord);

    ForList(s, jointList, numJoints, knmWarmStartJointConstraint);
    ForList(s, contactList, numContacts, knmWarmStartContactConstraint);
    // With zero iterations the result is the warm start alone.
    for (uint32_t k = 0; k < p->m_iterations; ++k) {
        ForList(s, jointList, numJoints, knmSolveJointConstraint);
        ForList(s, contactList, numContacts, knmSolveContactConstraint);
    }
    if (p->m_endHook != nullptr) p->m_endHook(p->m_endHookWord);
    // Here the finish adds the velocity changes to the states and returns before integrating, so
    // positions stay where they were.
    for (uint32_t i = 0; i < s.m_numRigidStates; ++i) knmFinishSolverBody(s, i);
    return KNM_OK;
}
