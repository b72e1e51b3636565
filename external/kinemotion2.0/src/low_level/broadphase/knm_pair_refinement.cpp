#include "external/kinemotion2.0/src/low_level/broadphase/knm_pair_refinement.h"

#include "external/kinemotion2.0/include/kine_motion/util/knm_radix_sort.h"

#include <bit>
#include <cstddef>
#include <cstring>

using kdx::Kinemotion::KnmTaskArgs;
using kdx::Kinemotion::KnmTaskEntry;

namespace {

bool Aligned16(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & 15) == 0;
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

constexpr uint32_t kPrefetchAhead = 16;

// A manifold with no points, no age and no closest-point slice: ageing or refreshing it changes
// nothing (its slice word is null whenever the capacity is 0), so it is read and left clean.
bool Idle(const KnmContactManifold& contact) {
    // The four counts are adjacent: one load tests them all.
    static_assert(
        offsetof(KnmContactManifold, m_numContactPoints) == offsetof(KnmContactManifold, m_duration) + 2 &&
        offsetof(KnmContactManifold, m_numClosestPoints) == offsetof(KnmContactManifold, m_duration) + 4 &&
        offsetof(KnmContactManifold, m_closestPointCapacity) == offsetof(KnmContactManifold, m_duration) + 6);
    uint64_t counts;
    std::memcpy(&counts, reinterpret_cast<const char*>(&contact) + offsetof(KnmContactManifold, m_duration),
                sizeof counts);
    return counts == 0;
}

// Refreshes or ages one kept pair's manifold: refreshed when a body's proxy changed or, on the
// serial path, while it is young. A manifold without points refreshes to what ageing gives, so
// the bodies' states are read only for manifolds that hold points.
void UpdateBusy(KnmContactManifold& contact, uint32_t idA, uint32_t idB, const KnmRigidState* states,
                bool refreshYoung) {
    if (contact.m_numContactPoints == 0) {
        contact.Reset();
        return;
    }
    const KnmRigidState& a = states[idA];
    const KnmRigidState& b = states[idB];
    if (ProxyChanged(a) || ProxyChanged(b) || (refreshYoung && contact.m_duration < kKnmRefreshYoungerThan))
        RefreshContact(contact, a, b);
    else
        contact.Reset();
}

void UpdateKept(const KnmConstraintPair& pair, const KnmRigidState* states, KnmContactStore& contacts,
                bool refreshYoung) {
    KnmContactManifold& contact = contacts.m_pool.Get(pair.m_index);
    if (!Idle(contact)) UpdateBusy(contact, pair.m_rigidBodyIdA, pair.m_rigidBodyIdB, states, refreshYoung);
}

// The merged list holds the kept pairs and the added ones in key order; addedAt lists the
// added pairs' positions in it, ascending.
struct Merged {
    const KnmConstraintPair* pairs;
    uint32_t size;
    const uint32_t* addedAt;
    uint32_t numAdded;
};

// The merged position of the kept pair with the given rank: the rank plus the added pairs
// before it. addedAt[a] - a (the kept pairs before added pair a) never falls.
uint32_t KeptPosition(const Merged& merged, uint32_t rank) {
    uint32_t lo = 0, hi = merged.numAdded;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (merged.addedAt[mid] - mid <= rank)
            lo = mid + 1;
        else
            hi = mid;
    }
    return rank + lo;
}

// Updates `count` kept pairs from the one of the given rank on, stepping over added pairs.
void UpdateKeptRange(const Merged& merged, uint32_t rank, uint32_t count, const KnmRigidState* states,
                     KnmContactStore& contacts, bool refreshYoung, KnmPairEventCallback callback,
                     uint64_t user) {
    if (count == 0) return;
    uint32_t p = KeptPosition(merged, rank);
    uint32_t a = p - rank; // the next added pair at or after p
    uint32_t nextAdded = a < merged.numAdded ? merged.addedAt[a] : UINT32_MAX;
    // Each manifold's first line, fetched by position: an added pair that got no manifold
    // names none (its index is whatever the search left), hence the range test.
    const auto* pool = reinterpret_cast<const char*>(contacts.m_pool.m_data);
    const uint32_t maxData = contacts.m_pool.m_maxData;
    auto prefetch = [&](uint32_t at) {
        if (at >= merged.size) return;
        const uint32_t index = merged.pairs[at].m_index;
        if (index < maxData) __builtin_prefetch(pool + uint64_t{index} * sizeof(KnmContactManifold));
    };
    for (uint32_t ahead = 0; ahead < kPrefetchAhead; ++ahead) prefetch(p + ahead);
    for (;; ++p) {
        prefetch(p + kPrefetchAhead);
        if (p == nextAdded) {
            ++a;
            nextAdded = a < merged.numAdded ? merged.addedAt[a] : UINT32_MAX;
            continue;
        }
        const KnmConstraintPair& pair = merged.pairs[p];
        UpdateKept(pair, states, contacts, refreshYoung);
        if (callback != nullptr) callback(kKnmPairEventKept, pair.m_rigidBodyIdA, pair.m_rigidBodyIdB, user);
        if (--count == 0) return;
    }
}

struct UpdateShared {
    Merged merged;
    const KnmRigidState* states;
    KnmContactStore* contacts;
    KnmPairEventCallback callback;
    uint64_t user;
};
struct UpdateRange {
    uint32_t first; // the rank of the first kept pair
    uint32_t count;
};

// The task path refreshes only manifolds whose bodies' proxies changed.
void UpdateContactsTask(KnmTaskArgs* args, uint32_t job) {
    const auto& shared = *static_cast<const UpdateShared*>(args->shared);
    const UpdateRange& range = static_cast<const UpdateRange*>(args->perJob)[job];
    UpdateKeptRange(shared.merged, range.first, range.count, shared.states, *shared.contacts, false,
                    shared.callback, shared.user);
}

// Kept manifolds: refreshed or aged, serially or one range of pairs per worker.
KnmStatus UpdateContacts(KnmPipelineContext* context, const KnmRefinePairsParam& param, const Merged& merged,
                         uint32_t numKept) {
    if (context->IsTaskMode() && numKept > 0) {
        const uint32_t workers = context->m_numWorkers;
        auto* ranges =
            static_cast<UpdateRange*>(context->m_heap.TryAllocate(workers * sizeof(UpdateRange), 16));
        if (ranges == nullptr) return KNM_ERR_OUT_OF_BUFFER;
        const uint32_t per = (numKept + workers - 1) / workers;
        uint32_t jobs = 0;
        for (uint32_t first = 0; first < numKept; first += per)
            ranges[jobs++] = {first, numKept - first < per ? numKept - first : per};
        const UpdateShared shared = {merged, param.m_states, param.m_contacts, param.m_callback, param.m_user};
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
    UpdateKeptRange(merged, 0, numKept, param.m_states, *param.m_contacts, true, param.m_callback, param.m_user);
    return KNM_OK;
}

// A pair record as two words: the low one holds the state bytes and the manifold index, the
// high one the key in its top 32 bits.
struct PairWords {
    uint64_t lo, hi;
};
static_assert(sizeof(PairWords) == sizeof(KnmConstraintPair) && std::endian::native == std::endian::little);

PairWords Load(const KnmConstraintPair& pair) {
    PairWords w;
    std::memcpy(&w, &pair, sizeof(w));
    return w;
}
void Store(KnmConstraintPair& pair, const PairWords& w) {
    std::memcpy(&pair, &w, sizeof(w));
}

// The state word of a body: flags in the low byte, motion type in the next.
uint32_t StateWord(const KnmRigidState& state) {
    return state.m_flags | uint32_t{state.m_motionType} << 8;
}
uint64_t PackedTypeOf(uint32_t word) {
    return (word >> 8) | ((word & kKnmStateFlagSleeping) != 0 ? 0x80u : 0u);
}

struct MergeCounts {
    uint32_t merged, added, removed;
};

// The merge of the old list with the found one. Kept and added pairs go to `merged` in key
// order (added positions to addedAt); removed pairs fill the same array from its end. The old
// pairs below each found one run in a loop of their own; whether one of them goes, and whether
// a found pair is found again or added, are data rather than branches, since both are as good
// as random: a record is stored to the slot its case picks and the counts advance. The two ends
// never meet: each record stored consumes an input pair.
//
// With kUpdate (the serial path without events) each kept pair's manifold is also refreshed or
// aged here, while its record is at hand, instead of in a pass of its own: the manifolds are
// not those that the removals free or the additions create, and the update reads no state that
// they change.
template <bool kUpdate>
MergeCounts Merge(const KnmConstraintPair* oldPairs, uint32_t numOld, const KnmConstraintPair* found,
                  uint32_t numNew, const KnmRigidState* states, KnmContactStore& contacts, KnmConstraintPair* merged,
                  uint32_t* addedAt) {
    // Removed pairs fill slots last, last - 1, ... of the merged array.
    const uint64_t last = uint64_t{numOld} + numNew - 1;
    uint32_t i = 0, j = 0, m = 0, r = 0, a = 0;
    // The not-found-again rule for an old pair: the record to keep, and a mask set when it goes.
    auto oldRule = [&](const PairWords& o, uint32_t at, uint64_t& keepLo) {
        if (at + kPrefetchAhead < numOld) {
            const uint32_t key = oldPairs[at + kPrefetchAhead].Key();
            __builtin_prefetch(&states[key & 0xFFFF]);
            __builtin_prefetch(&states[key >> 16]);
        }
        const uint32_t key = static_cast<uint32_t>(o.hi >> 32);
        const uint32_t wordA = StateWord(states[key & 0xFFFF]);
        const uint32_t wordB = StateWord(states[key >> 16]);
        keepLo = (o.lo & ~uint64_t{0xFFFF}) | PackedTypeOf(wordA) | PackedTypeOf(wordB) << 8;
        return uint64_t{0} - (((wordA | wordB) >> 2) & 1); // kKnmStateFlagProxyChanged
    };
    static_assert(kKnmStateFlagProxyChanged == 4);
    // Stores one record to the merged slot or, for a removed pair, the removed one.
    auto put = [&](uint64_t gone, const PairWords& keep, const PairWords& old) {
        const uint64_t slot = m + ((last - r - m) & gone);
        Store(merged[slot], {(keep.lo & ~gone) | (old.lo & gone), (keep.hi & ~gone) | (old.hi & gone)});
        m += static_cast<uint32_t>(1 + gone);
        r += static_cast<uint32_t>(0 - gone);
    };
    const auto* pool = reinterpret_cast<const char*>(contacts.m_pool.m_data);
    // The manifold of the old pair at i: fetched ahead, and updated when its pair stays (a
    // removed pair's is only read: the test for an idle manifold comes first).
    auto update = [&](uint64_t gone) {
        if constexpr (kUpdate) {
            if (i + kPrefetchAhead < numOld)
                __builtin_prefetch(pool + uint64_t{oldPairs[i + kPrefetchAhead].m_index} * sizeof(KnmContactManifold));
            const KnmConstraintPair& pair = oldPairs[i];
            KnmContactManifold& contact = contacts.m_pool.Get(pair.m_index);
            if (!Idle(contact) & (gone == 0))
                UpdateBusy(contact, pair.m_rigidBodyIdA, pair.m_rigidBodyIdB, states, true);
        }
    };
    auto notFoundAgain = [&] {
        const PairWords o = Load(oldPairs[i]);
        uint64_t keepLo;
        const uint64_t gone = oldRule(o, i, keepLo);
        put(gone, {keepLo, o.hi}, o);
        update(gone);
        ++i;
    };
    // Each found pair: the old pairs below it were not found again; then it is either found
    // again or added.
    for (; j < numNew; ++j) {
        const PairWords n = Load(found[j]);
        const uint32_t newKey = static_cast<uint32_t>(n.hi >> 32);
        while (i < numOld && oldPairs[i].Key() < newKey) notFoundAgain();
        const PairWords o = i < numOld ? Load(oldPairs[i]) : PairWords{0, 0};
        const uint32_t equal = i < numOld && static_cast<uint32_t>(o.hi >> 32) == newKey;
        const uint64_t equalMask = uint64_t{0} - equal;
        // Found again: the found record with the old manifold index.
        const uint64_t lo = (n.lo & (0xFFFFFFFFu | ~equalMask)) | (o.lo & ~uint64_t{0xFFFFFFFFu} & equalMask);
        addedAt[a] = m;
        a += 1 - equal;
        Store(merged[m++], {lo, n.hi});
        if (equal != 0) update(0);
        i += equal;
    }
    while (i < numOld) notFoundAgain();
    return {m, a, r};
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

    // Kept and added pairs fill the merged list from the front, removed ones from the back: the
    // three together are never more than the old and new pairs.
    const int32_t stackBefore = heap.m_curStack;
    auto* merged = static_cast<KnmConstraintPair*>(heap.TryAllocate((numOld + numNew) * kPair, 16));
    if (merged == nullptr) return KNM_ERR_OUT_OF_BUFFER;
    KnmConstraintPair* found = param->m_newPairs;
    if (numNew != 0 && param->m_sort != 0) {
        status = KnmBroadphase_SortPairs(context, found, numNew);
        if (status != KNM_OK) {
            heap.ReleaseTo(stackBefore);
            return status;
        }
    }
    auto* addedAt = static_cast<uint32_t*>(heap.TryAllocate(numNew * 4, 16));
    if (addedAt == nullptr) {
        heap.ReleaseTo(stackBefore);
        return KNM_ERR_OUT_OF_BUFFER;
    }
    if (numNew != 0 && param->m_unique != 0) {
        uint32_t unique = 1;
        for (uint32_t j = 1; j < numNew; ++j)
            if (found[j].Key() != found[unique - 1].Key()) found[unique++] = found[j];
        numNew = unique;
    }

    // The world's serial path sends no events: its kept manifolds are updated in the merge.
    const bool updateInMerge = !context->IsTaskMode() && param->m_callback == nullptr;
    const MergeCounts n =
        updateInMerge ? Merge<true>(param->m_oldPairs, numOld, found, numNew, states, contacts, merged, addedAt)
                      : Merge<false>(param->m_oldPairs, numOld, found, numNew, states, contacts, merged, addedAt);
    const KnmConstraintPair* removedEnd = merged + numOld + numNew;
    const uint32_t numAdded = n.added;
    const uint32_t numKept = n.merged - numAdded;

    const bool overflow = uint64_t{numKept} + numAdded > param->m_capacity;
    const uint32_t room = param->m_capacity > numKept ? param->m_capacity - numKept : 0;
    uint32_t accepted = overflow ? room : numAdded;
    const bool wake = (param->m_options & kKnmRefineNoWake) == 0;

    for (uint32_t r = 1; r <= n.removed; ++r) {
        const KnmConstraintPair& pair = removedEnd[-static_cast<int64_t>(r)];
        contacts.FreeManifold(pair.m_index);
        if (wake) {
            states[pair.m_rigidBodyIdA].Wake();
            states[pair.m_rigidBodyIdB].Wake();
        }
        if (param->m_callback != nullptr)
            param->m_callback(kKnmPairEventRemoved, pair.m_rigidBodyIdA, pair.m_rigidBodyIdB, param->m_user);
    }

    bool storeFull = false;
    for (uint32_t a = 0; a < accepted; ++a) {
        KnmConstraintPair& pair = merged[addedAt[a]];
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

    status = updateInMerge ? KNM_OK : UpdateContacts(context, *param, {merged, n.merged, addedAt, numAdded}, numKept);
    if (status != KNM_OK) {
        heap.ReleaseTo(stackBefore);
        return status;
    }

    // The output: the merged list without the added pairs that got no manifold (the highest
    // keys among the added ones).
    KnmConstraintPair* out = param->m_newPairs;
    uint32_t total = n.merged;
    if (accepted == numAdded) {
        std::memcpy(out, merged, uint64_t{total} * kPair);
    } else {
        uint32_t o = addedAt[accepted];
        std::memcpy(out, merged, uint64_t{o} * kPair);
        for (uint32_t p = o, a = accepted; p < n.merged; ++p) {
            if (a < numAdded && p == addedAt[a]) {
                ++a;
                continue;
            }
            out[o++] = merged[p];
        }
        total = o;
    }
    heap.ReleaseTo(stackBefore);
    if (count != nullptr) *count = total;
    if (storeFull) return KNM_ERR_OUT_OF_CONTACTS;
    return overflow ? KNM_ERR_OUT_OF_PAIRS : KNM_OK;
}
