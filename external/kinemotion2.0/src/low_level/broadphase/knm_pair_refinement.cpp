#include "external/kinemotion2.0/src/low_level/broadphase/knm_pair_refinement.h"

#include "external/kinemotion2.0/include/kine_motion/util/knm_radix_sort.h"

#include <cstddef>

using kdx::Kinemotion::KnmTaskArgs;
using kdx::Kinemotion::KnmTaskEntry;

namespace {

bool Aligned16(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & 15) == 0;
}

uint8_t PackedType(const KnmRigidState& state) {
    return static_cast<uint8_t>(state.m_motionType | (state.IsSleeping() ? 0x80 : 0));
}

void ReleaseTo(KnmHeapManager& heap, int32_t stack) {
    while (heap.m_curStack > stack) heap.Deallocate();
}

bool ProxyChanged(const KnmRigidState& state) {
    return (state.m_flags & kKnmStateFlagProxyChanged) != 0;
}

void Sort(KnmConstraintPair* pairs, KnmConstraintPair* scratch, uint32_t count) {
    static_assert(sizeof(KnmConstraintPair) == sizeof(KnmSortEntry));
    KnmRadixSort(reinterpret_cast<KnmSortEntry*>(pairs), reinterpret_cast<KnmSortEntry*>(scratch), count);
}

// B's position in A's cells: B's local position + (B's cell − A's cell) × cell size.
KnmFloat3 InCellsOf(const KnmRigidState& a, const KnmRigidState& b) {
    const float size = static_cast<float>(knmCellSize);
    const KnmVecInt3& ca = a.m_position.m_cell;
    const KnmVecInt3& cb = b.m_position.m_cell;
    const KnmFloat3& l = b.m_position.m_local;
    return {l.x + static_cast<float>(int64_t{cb.x} - ca.x) * size,
            l.y + static_cast<float>(int64_t{cb.y} - ca.y) * size,
            l.z + static_cast<float>(int64_t{cb.z} - ca.z) * size};
}

void RefreshContact(KnmContactManifold& contact, const KnmRigidState& a, const KnmRigidState& b) {
    contact.Refresh(a.m_position.m_local, a.m_orientation, InCellsOf(a, b), b.m_orientation);
}

struct UpdateShared {
    const KnmConstraintPair* kept;
    const KnmRigidState* states;
    KnmContactStore* contacts;
    KnmPairEventCallback callback;
    uint64_t user;
};
struct UpdateRange {
    uint32_t first;
    uint32_t count;
};

constexpr uint32_t kPrefetchAhead = 8;

// Refreshes or ages one kept pair's manifold: refreshed when a body's proxy changed or, on the
// serial path, while it is young. A manifold without points refreshes to what ageing gives, so
// the bodies' states are read only for manifolds that hold points.
void UpdateKept(const KnmConstraintPair& pair, const KnmRigidState* states, KnmContactStore& contacts,
                bool refreshYoung) {
    KnmContactManifold& contact = contacts.m_pool.Get(pair.m_index);
    if (contact.m_numContactPoints == 0) {
        contact.Reset();
        return;
    }
    const KnmRigidState& a = states[pair.m_rigidBodyIdA];
    const KnmRigidState& b = states[pair.m_rigidBodyIdB];
    if (ProxyChanged(a) || ProxyChanged(b) || (refreshYoung && contact.m_duration < kKnmRefreshYoungerThan))
        RefreshContact(contact, a, b);
    else
        contact.Reset();
}

// The manifold's first line and the one with its closest-point slice, which every update writes.
void PrefetchManifold(const KnmContactStore& contacts, const KnmConstraintPair& pair) {
    const auto* m = reinterpret_cast<const char*>(&contacts.m_pool.m_data[pair.m_index]);
    __builtin_prefetch(m, 1);
    __builtin_prefetch(m + offsetof(KnmContactManifold, m_closestPoints), 1);
}

void UpdateKeptRange(const KnmConstraintPair* kept, uint32_t first, uint32_t end, const KnmRigidState* states,
                     KnmContactStore& contacts, bool refreshYoung, KnmPairEventCallback callback,
                     uint64_t user) {
    for (uint32_t i = first; i < end; ++i) {
        if (i + kPrefetchAhead < end) PrefetchManifold(contacts, kept[i + kPrefetchAhead]);
        UpdateKept(kept[i], states, contacts, refreshYoung);
        if (callback != nullptr)
            callback(kKnmPairEventKept, kept[i].m_rigidBodyIdA, kept[i].m_rigidBodyIdB, user);
    }
}

// The task path refreshes only manifolds whose bodies' proxies changed.
void UpdateContactsTask(KnmTaskArgs* args, uint32_t job) {
    const auto& shared = *static_cast<const UpdateShared*>(args->shared);
    const UpdateRange& range = static_cast<const UpdateRange*>(args->perJob)[job];
    UpdateKeptRange(shared.kept, range.first, range.first + range.count, shared.states, *shared.contacts,
                    false, shared.callback, shared.user);
}

// Kept manifolds: refreshed or aged, serially or one range of pairs per worker.
KnmStatus UpdateContacts(KnmPipelineContext* context, const KnmRefinePairsParam& param,
                         const KnmConstraintPair* kept, uint32_t numKept) {
    if (context->IsTaskMode() && numKept > 0) {
        const uint32_t workers = context->m_numWorkers;
        auto* ranges =
            static_cast<UpdateRange*>(context->m_heap.TryAllocate(workers * sizeof(UpdateRange), 16));
        if (ranges == nullptr) return KNM_ERR_OUT_OF_BUFFER;
        const uint32_t per = (numKept + workers - 1) / workers;
        uint32_t jobs = 0;
        for (uint32_t first = 0; first < numKept; first += per)
            ranges[jobs++] = {first, numKept - first < per ? numKept - first : per};
        const UpdateShared shared = {kept, param.m_states, param.m_contacts, param.m_callback, param.m_user};
        KnmTaskEntry entry = {};
        entry.routine = UpdateContactsTask;
        entry.args.perJob = ranges;
        entry.args.shared = &shared;
        entry.args.perJobSize = sizeof(UpdateRange);
        entry.args.sharedSize = sizeof(UpdateShared);
        entry.jobCount = jobs;
        context->m_taskManager->setTaskEntry(entry);
        context->m_taskManager->dispatchTasks();
        context->m_taskManager->waitTasks();
        context->m_heap.Deallocate();
        return KNM_OK;
    }
    UpdateKeptRange(kept, 0, numKept, param.m_states, *param.m_contacts, true, param.m_callback,
                    param.m_user);
    return KNM_OK;
}

} // namespace

KnmStatus KnmBroadphase_CheckRefinePairsParam(const KnmPipelineContext* context,
                                              const KnmRefinePairsParam* param) {
    if (context == nullptr || param == nullptr || param->m_states == nullptr ||
        param->m_contacts == nullptr || param->m_oldPairs == nullptr || param->m_newPairs == nullptr ||
        param->m_numNewPairs < 0 ||
        param->m_numOldPairs > param->m_capacity) // kept pairs would overrun the output
        return KNM_ERR_INVALID_VALUE;
    if (!Aligned16(param->m_states) || !Aligned16(param->m_oldPairs) || !Aligned16(param->m_newPairs))
        return KNM_ERR_INVALID_ALIGN;
    const uint64_t need = (uint64_t{param->m_numOldPairs} + static_cast<uint32_t>(param->m_numNewPairs)) * 32;
    if (context->m_heap.GetRestBytes() < need) return KNM_ERR_OUT_OF_BUFFER;
    return KNM_OK;
}

KnmStatus KnmBroadphase_SortPairs(KnmPipelineContext* context, KnmConstraintPair* pairs, uint32_t count) {
    if (pairs == nullptr) return KNM_ERR_INVALID_VALUE;
    if (!Aligned16(pairs)) return KNM_ERR_INVALID_ALIGN;
    auto* scratch = static_cast<KnmConstraintPair*>(
        context->m_heap.TryAllocate(count * static_cast<uint32_t>(sizeof(KnmConstraintPair)), 16));
    if (scratch == nullptr) return KNM_ERR_OUT_OF_BUFFER;
    Sort(pairs, scratch, count);
    context->m_heap.Deallocate();
    return KNM_OK;
}

KnmStatus KnmBroadphase_RefinePairs(KnmPipelineContext* context, const KnmRefinePairsParam* param,
                                    uint32_t* count) {
    if (count != nullptr) *count = 0;
    KnmStatus status = KnmBroadphase_CheckRefinePairsParam(context, param);
    if (status != KNM_OK) return status;
    KnmHeapManager& heap = context->m_heap;
    KnmRigidState* states = param->m_states;
    KnmContactStore& contacts = *param->m_contacts;
    const uint32_t numOld = param->m_numOldPairs;
    uint32_t numNew = static_cast<uint32_t>(param->m_numNewPairs);
    constexpr uint32_t kPair = sizeof(KnmConstraintPair);

    const int32_t stackBefore = heap.m_curStack;
    auto* added = static_cast<KnmConstraintPair*>(heap.TryAllocate(numNew * kPair, 16));
    auto* kept =
        added != nullptr ? static_cast<KnmConstraintPair*>(heap.TryAllocate(numOld * kPair, 16)) : nullptr;
    auto* removed =
        kept != nullptr ? static_cast<KnmConstraintPair*>(heap.TryAllocate(numOld * kPair, 16)) : nullptr;
    if (removed == nullptr) {
        ReleaseTo(heap, stackBefore);
        return KNM_ERR_OUT_OF_BUFFER;
    }

    KnmConstraintPair* found = param->m_newPairs;
    if (numNew != 0 && param->m_sort != 0) {
        status = KnmBroadphase_SortPairs(context, found, numNew);
        if (status != KNM_OK) {
            ReleaseTo(heap, stackBefore);
            return status;
        }
    }
    if (numNew != 0 && param->m_unique != 0) {
        uint32_t unique = 1;
        for (uint32_t j = 1; j < numNew; ++j)
            if (found[j].Key() != found[unique - 1].Key()) found[unique++] = found[j];
        numNew = unique;
    }

    // The merge of two sorted lists.
    uint32_t numAdded = 0, numKept = 0, numRemoved = 0;
    auto notFoundAgain = [&](const KnmConstraintPair& old) {
        const KnmRigidState& a = states[old.m_rigidBodyIdA];
        const KnmRigidState& b = states[old.m_rigidBodyIdB];
        if (ProxyChanged(a) || ProxyChanged(b)) {
            removed[numRemoved++] = old;
            return;
        }
        KnmConstraintPair& k = kept[numKept++];
        k = old;
        k.m_packedTypeA = PackedType(a);
        k.m_packedTypeB = PackedType(b);
    };
    const KnmConstraintPair* oldPairs = param->m_oldPairs;
    // An old pair that was not found again reads its bodies' states: fetch them ahead.
    auto prefetchStates = [&](uint32_t at) {
        if (at + kPrefetchAhead >= numOld) return;
        const KnmConstraintPair& ahead = oldPairs[at + kPrefetchAhead];
        __builtin_prefetch(&states[ahead.m_rigidBodyIdA]);
        __builtin_prefetch(&states[ahead.m_rigidBodyIdB]);
    };
    uint32_t i = 0, j = 0;
    while (i < numOld && j < numNew) {
        prefetchStates(i);
        const uint32_t oldKey = param->m_oldPairs[i].Key();
        const uint32_t newKey = found[j].Key();
        if (oldKey < newKey) {
            notFoundAgain(param->m_oldPairs[i++]);
        } else if (oldKey == newKey) {
            KnmConstraintPair& k = kept[numKept++];
            k = found[j++];
            k.m_index = param->m_oldPairs[i++].m_index;
        } else {
            added[numAdded++] = found[j++];
        }
    }
    while (j < numNew) added[numAdded++] = found[j++];
    for (; i < numOld; ++i) {
        prefetchStates(i);
        notFoundAgain(oldPairs[i]);
    }

    const bool overflow = uint64_t{numKept} + numAdded > param->m_capacity;
    const uint32_t room = param->m_capacity > numKept ? param->m_capacity - numKept : 0;
    uint32_t accepted = overflow ? room : numAdded;
    const bool wake = (param->m_options & kKnmRefineNoWake) == 0;

    for (uint32_t r = 0; r < numRemoved; ++r) {
        const KnmConstraintPair& pair = removed[r];
        contacts.FreeManifold(pair.m_index);
        if (wake) {
            states[pair.m_rigidBodyIdA].Wake();
            states[pair.m_rigidBodyIdB].Wake();
        }
        if (param->m_callback != nullptr)
            param->m_callback(kKnmPairEventRemoved, pair.m_rigidBodyIdA, pair.m_rigidBodyIdB, param->m_user);
    }
    heap.Deallocate(); // the removed list

    bool storeFull = false;
    for (uint32_t a = 0; a < accepted; ++a) {
        KnmConstraintPair& pair = added[a];
        // A full store ends the additions: the pairs that got a manifold still go out, so none
        // is left holding a manifold that no pair names.
        if (contacts.CreateManifold(pair.m_rigidBodyIdA, pair.m_rigidBodyIdB, &pair.m_index) != KNM_OK) {
            storeFull = true;
            accepted = a;
            break;
        }
        KnmRigidState& stateA = states[pair.m_rigidBodyIdA];
        KnmRigidState& stateB = states[pair.m_rigidBodyIdB];
        if (wake) {
            // A fixed body never wakes a sleeper.
            if (stateA.IsSleeping() && stateB.m_motionType != kKnmMotionTypeFixed) stateA.Wake();
            if (stateB.IsSleeping() && stateA.m_motionType != kKnmMotionTypeFixed) stateB.Wake();
        }
        if (param->m_callback != nullptr)
            param->m_callback(kKnmPairEventAdded, pair.m_rigidBodyIdA, pair.m_rigidBodyIdB, param->m_user);
    }

    status = UpdateContacts(context, *param, kept, numKept);
    if (status != KNM_OK) {
        ReleaseTo(heap, stackBefore);
        return status;
    }

    // Kept and added pairs are each sorted and share no key: merged, they are the sorted output
    // (kept first on equal keys, as a stable sort of the two lists one after the other).
    KnmConstraintPair* out = param->m_newPairs;
    uint32_t k = 0, a = 0, o = 0;
    while (k < numKept && a < accepted) out[o++] = added[a].Key() < kept[k].Key() ? added[a++] : kept[k++];
    while (k < numKept) out[o++] = kept[k++];
    while (a < accepted) out[o++] = added[a++];
    heap.PopTwo(); // kept and added
    const uint32_t total = o;
    if (count != nullptr) *count = total;
    if (storeFull) return KNM_ERR_OUT_OF_CONTACTS;
    return overflow ? KNM_ERR_OUT_OF_PAIRS : KNM_OK;
}
