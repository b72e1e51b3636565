#include "external/kinemotion2.0/src/low_level/solver/knm_pair_graph.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_debug.h"

#include <cstring>

// The union-find nodes and the two root arrays report this path; every other block of the build
// the work stacks' common one.
#define KNM_PAIR_GRAPH_PATH KNM_PATH_SRC "low_level/solver/knm_pair_graph"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kMinBatch = 8, kMaxBatch = 128;
constexpr uint32_t kLevelSumWords = 515; // two zero words, then a bucket per sum 0 … 510

uint32_t Clamp(uint64_t k) {
    return k < kMinBatch ? kMinBatch : (k > kMaxBatch ? kMaxBatch : static_cast<uint32_t>(k));
}

/// A group is a linked list from its head (prev none) over `next`; `parent` leads to the head.
struct Node {
    uint32_t parent, tail, next, prev;
};
static_assert(sizeof(Node) == 16);

uint32_t FindRoot(Node* nodes, uint32_t x) {
    while (nodes[x].prev != kNone) {
        nodes[x].parent = nodes[nodes[x].parent].parent; // halving
        x = nodes[x].parent;
    }
    return x;
}

/// List positions in ascending level sum of their bodies, ties in list order.
void SortPositionsByLevel(KnmPairWorkStack& stack, const KnmPairListEntry* list, uint32_t n,
                          const uint8_t* levels, uint32_t* out) {
    uint8_t* const top = stack.m_top;
    auto* histogram = static_cast<uint32_t*>(stack.Take(4 * kLevelSumWords));
    std::memset(histogram, 0, 4 * kLevelSumWords);
    auto sum = [&](uint32_t i) {
        return uint32_t{levels[list[i].m_rigidBodyIdA]} + levels[list[i].m_rigidBodyIdB];
    };
    for (uint32_t i = 0; i < n; ++i) ++histogram[sum(i) + 2];
    for (uint32_t s = 2; s < kLevelSumWords; ++s) histogram[s] += histogram[s - 1];
    for (uint32_t i = 0; i < n; ++i) out[histogram[sum(i) + 1]++] = i;
    stack.Release(top);
}

/// One build's arrays and running state.
class Builder {
public:
    Builder(KnmPairGraphParam* p, KnmPairWorkStack& stack)
        : p_(*p), g_(*p->m_graph), list_(p->m_list), movable_(p->m_movableFlags), bodies_(p->m_numBodies),
          n_(p->m_listLength), workers_(p->m_numWorkers > 0 ? p->m_numWorkers : 1) {
        const uint64_t N = bodies_, n = n_;
        uint32_t sizes = n_;
        const uint32_t first = Clamp(n / (4ull * workers_));
        const uint32_t given = p_.m_initialBatchLimit < kMaxBatch ? p_.m_initialBatchLimit : kMaxBatch;
        if (first > sizes) sizes = first;
        if (given > sizes) sizes = given;
        sizes_ = sizes;
        groupSize_ = static_cast<uint32_t*>(stack.Take(4 * N));
        order_ = static_cast<uint32_t*>(stack.Take(4 * n));
        deferred_ = static_cast<uint32_t*>(stack.Take(4 * n));
        pairGroup_ = static_cast<uint32_t*>(stack.Take(4 * uint64_t{p_.m_numPairs}));
        pairStart_ = static_cast<uint32_t*>(stack.Take(4 * (N + 2)));
        nodes_ = static_cast<Node*>(stack.TakeAt(16 * N, KNM_PAIR_GRAPH_PATH, 37));
        grouped_ = static_cast<uint32_t*>(stack.Take(4 * n));
        roots_ = static_cast<uint32_t*>(stack.TakeAt(4 * N, KNM_PAIR_GRAPH_PATH, 37));
        sizeHistogram_ = static_cast<uint32_t*>(stack.Take(4 * (uint64_t{sizes} + 2)));
        sortedRoots_ = static_cast<uint32_t*>(stack.TakeAt(4 * N, KNM_PAIR_GRAPH_PATH, 37));
        cursors_ = static_cast<uint32_t*>(stack.Take(4 * uint64_t{sizes}));
        stack_ = &stack;
    }

    bool Build() {
        for (uint32_t i = 0; i < n_; ++i) {
            const KnmPairListEntry& e = list_[i];
            KNM_ASSERT_AT(e.m_rigidBodyIdA < bodies_ && e.m_rigidBodyIdB < bodies_ &&
                              e.m_pairIndex < p_.m_numPairs,
                          KNM_PAIR_GRAPH_PATH, 90, "entry<numBodies");
            pairGroup_[e.m_pairIndex] = bodies_;
        }
        if (p_.m_sortByLevel != 0) {
            SortPositionsByLevel(*stack_, list_, n_, p_.m_levels, order_);
        } else {
            for (uint32_t i = 0; i < n_; ++i) order_[i] = i;
        }
        g_.m_numBatches = 0;
        g_.m_currentPhase = 0;
        ResetCounts();
        // Constraints with one movable body join its group in the first phase, never deferred.
        for (uint32_t i = 0; i < n_; ++i) {
            const KnmPairListEntry& e = list_[i];
            const bool a = movable_[e.m_rigidBodyIdA] != 0, b = movable_[e.m_rigidBodyIdB] != 0;
            if (a == b) continue;
            const uint32_t m = a ? e.m_rigidBodyIdA : e.m_rigidBodyIdB;
            ++groupSize_[m];
            ++Count(m);
            pairGroup_[e.m_pairIndex] = m;
        }

        uint32_t remaining = n_;
        for (;;) {
            const uint32_t limit = Clamp(remaining / (4ull * workers_));
            const uint32_t numDeferred = GroupPhase(remaining, limit);
            RunsOfPhase(remaining);
            if (!EmitPhase(limit)) return false;
            if (numDeferred == 0) break;
            ResetCounts();
            uint32_t* swap = order_;
            order_ = deferred_;
            deferred_ = swap;
            remaining = numDeferred;
            if (open_.m_count != 0 && !Close()) return false;
            if (++g_.m_currentPhase >= kKnmPairGraphMaxPhases) return false;
        }
        if (open_.m_count != 0 && n_ > 0 && !Close()) return false;
        if (p_.m_sortByLevel != 0) SortRunsByLevel();
        return true;
    }

private:
    uint32_t& Count(uint32_t body) { return pairStart_[body + 2]; }

    void ResetCounts() {
        std::memset(groupSize_, 0, 4 * uint64_t{bodies_});
        std::memset(pairStart_, 0, 4 * (uint64_t{bodies_} + 2));
    }

    /// Union-find over the constraints of both movable bodies in `order_`; returns how many were
    /// deferred (into `deferred_`) because their group would pass the limit.
    uint32_t GroupPhase(uint32_t remaining, uint32_t limit) {
        for (uint32_t b = 0; b < bodies_; ++b) nodes_[b] = {b, b, kNone, kNone};
        uint32_t numDeferred = 0;
        for (uint32_t k = 0; k < remaining; ++k) {
            const KnmPairListEntry& e = list_[order_[k]];
            if (movable_[e.m_rigidBodyIdA] == 0 || movable_[e.m_rigidBodyIdB] == 0) continue;
            const uint32_t ra = FindRoot(nodes_, e.m_rigidBodyIdA), rb = FindRoot(nodes_, e.m_rigidBodyIdB);
            uint32_t s = groupSize_[ra] + 1;
            if (ra != rb) s += groupSize_[rb];
            if (s > limit) {
                // A constraint inside one group always joins it; only a merge can pass the limit.
                deferred_[numDeferred++] = order_[k];
                pairGroup_[e.m_pairIndex] = bodies_;
                continue;
            }
            if (ra != rb) {
                Node& head = nodes_[ra];
                nodes_[head.tail].next = rb;
                nodes_[rb].prev = head.tail;
                nodes_[rb].parent = ra;
                head.tail = nodes_[rb].tail;
            }
            groupSize_[ra] = s;
            pairGroup_[e.m_pairIndex] = ra;
            ++Count(ra);
        }
        return numDeferred;
    }

    /// Each body's run of the phase's constraints, added while it was its group's root:
    /// grouped[pairStart[b] … pairStart[b + 1]).
    void RunsOfPhase(uint32_t remaining) {
        for (uint64_t i = 2; i < uint64_t{bodies_} + 2; ++i) pairStart_[i] += pairStart_[i - 1];
        for (uint32_t k = 0; k < remaining; ++k) {
            const uint32_t pair = list_[order_[k]].m_pairIndex;
            const uint32_t group = pairGroup_[pair];
            if (group < bodies_) grouped_[pairStart_[group + 1]++] = pair;
        }
    }

    /// Heads in body order, sorted by group size descending (stable); per size the run of its
    /// roots, whose cursor skips those already taken.
    void SortRoots() {
        numRoots_ = 0;
        for (uint32_t b = 0; b < bodies_; ++b)
            if (nodes_[b].prev == kNone && groupSize_[b] > 0) roots_[numRoots_++] = b;
        std::memset(sizeHistogram_, 0, 4 * (uint64_t{sizes_} + 2));
        for (uint32_t r = 0; r < numRoots_; ++r) ++sizeHistogram_[SizeKey(roots_[r])];
        uint32_t running = 0;
        for (uint64_t s = uint64_t{sizes_} + 2; s-- > 0;) {
            const uint32_t c = sizeHistogram_[s];
            sizeHistogram_[s] = running;
            running += c;
        }
        for (uint32_t r = 0; r < numRoots_; ++r)
            sortedRoots_[sizeHistogram_[SizeKey(roots_[r])]++] = roots_[r];
        // sizeHistogram_[s] is now the end of size s's run, the start of size s − 1's.
        for (uint32_t k = 0; k < sizes_; ++k) cursors_[k] = sizeHistogram_[k + 1];
    }
    /// Sizes beyond the histogram share its top bucket (they are all large groups).
    uint32_t SizeKey(uint32_t root) const {
        return groupSize_[root] <= sizes_ ? groupSize_[root] : sizes_ + 1;
    }
    uint32_t RunEnd(uint32_t size) const { return sizeHistogram_[size]; }
    /// The next untaken root of exactly `size` (< the limit), or kNone.
    uint32_t TakeRootOfSize(uint32_t size) {
        if (size == 0 || size >= sizes_ || cursors_[size] >= RunEnd(size)) return kNone;
        return sortedRoots_[cursors_[size]++];
    }

    void Open(uint32_t index) {
        open_ = {static_cast<uint8_t>(g_.m_currentPhase), static_cast<uint8_t>(index), write_, 0};
    }
    /// Counts the open batch; false when the batch array is full.
    bool Close() {
        if (g_.m_numBatches >= g_.m_batchCapacity) return false;
        g_.m_batches[g_.m_numBatches++] = open_;
        ++batchCounter_;
        write_ += open_.m_count;
        open_.m_count = 0;
        return true;
    }
    void AddGroup(uint32_t root) {
        for (uint32_t b = root; b != kNone; b = nodes_[b].next)
            for (uint32_t k = pairStart_[b]; k < pairStart_[b + 1]; ++k)
                g_.m_pairIndices[open_.m_start + open_.m_count++] = grouped_[k];
    }

    bool EmitPhase(uint32_t limit) {
        const uint32_t half = limit / 2;
        SortRoots();
        batchCounter_ = 0;
        // Large groups, each a batch of its own; they lead the sorted roots.
        for (uint32_t r = 0; r < numRoots_ && groupSize_[sortedRoots_[r]] >= limit; ++r) {
            Open(batchCounter_);
            AddGroup(sortedRoots_[r]);
            if (!Close()) return false;
        }
        // Medium groups, each filled up with groups of exactly the size still free.
        for (uint32_t size = limit - 1; size > half; --size)
            for (uint32_t root = TakeRootOfSize(size); root != kNone; root = TakeRootOfSize(size)) {
                Open(batchCounter_);
                AddGroup(root);
                for (uint32_t k = limit - open_.m_count; k > 0;) {
                    const uint32_t filler = TakeRootOfSize(k);
                    if (filler == kNone) {
                        --k;
                        continue;
                    }
                    AddGroup(filler);
                    const uint32_t left = limit - open_.m_count;
                    k = k < left ? k : left;
                }
                if (!Close()) return false;
            }
        // Small groups packed from the largest down; the last batch stays open.
        Open(batchCounter_);
        for (uint32_t size = half; size > 0; --size)
            for (uint32_t root = TakeRootOfSize(size); root != kNone; root = TakeRootOfSize(size)) {
                if (open_.m_count + size > limit) {
                    if (!Close()) return false;
                    Open(batchCounter_);
                }
                AddGroup(root);
            }
        return true;
    }

    /// Every batch's run rebuilt in ascending level sum, ties in list order.
    void SortRunsByLevel() {
        for (uint32_t i = 0; i < n_; ++i) pairGroup_[list_[i].m_pairIndex] = kNone;
        for (uint32_t b = 0; b < g_.m_numBatches; ++b) {
            KnmPairBatch& batch = g_.m_batches[b];
            for (uint32_t k = 0; k < batch.m_count; ++k) pairGroup_[g_.m_pairIndices[batch.m_start + k]] = b;
            batch.m_count = 0;
        }
        SortPositionsByLevel(*stack_, list_, n_, p_.m_levels, order_);
        for (uint32_t k = 0; k < n_; ++k) {
            const uint32_t pair = list_[order_[k]].m_pairIndex;
            const uint32_t b = pairGroup_[pair];
            if (b == kNone) continue;
            KnmPairBatch& batch = g_.m_batches[b];
            g_.m_pairIndices[batch.m_start + batch.m_count++] = pair;
        }
    }

    const KnmPairGraphParam& p_;
    KnmPairGraph& g_;
    const KnmPairListEntry* list_;
    const uint8_t* movable_;
    const uint32_t bodies_, n_, workers_;
    uint32_t sizes_;
    KnmPairWorkStack* stack_;
    uint32_t *groupSize_, *order_, *deferred_, *pairGroup_, *pairStart_, *grouped_, *roots_;
    uint32_t *sizeHistogram_, *sortedRoots_, *cursors_;
    Node* nodes_;
    uint32_t numRoots_ = 0;
    uint32_t batchCounter_ = 0;
    uint32_t write_ = 0;
    KnmPairBatch open_ = {0, 0, 0, 0};
};

} // namespace

bool knmAllocPairGraph(KnmHeapManager* heap, KnmPairGraph* graph, uint32_t batchCapacity,
                       uint32_t pairIndexCapacity) {
    const uint64_t batchBytes = 12ull * batchCapacity, indexBytes = 4ull * pairIndexCapacity;
    if (batchBytes > UINT32_MAX || indexBytes > UINT32_MAX) return false;
    void* batches = heap->TryAllocate(static_cast<uint32_t>(batchBytes), 16);
    if (batches == nullptr) return false;
    void* indices = heap->TryAllocate(static_cast<uint32_t>(indexBytes), 16);
    if (indices == nullptr) {
        heap->Deallocate();
        return false;
    }
    graph->m_batches = static_cast<KnmPairBatch*>(batches);
    graph->m_pairIndices = static_cast<uint32_t*>(indices);
    graph->m_numPairs = graph->m_numBatches = graph->m_currentPhase = 0;
    graph->m_batchCapacity = batchCapacity;
    return true;
}

uint32_t knmPairGraphBatchLimit(uint32_t listLength, uint32_t numWorkers) {
    return Clamp(listLength / (4ull * (numWorkers > 0 ? numWorkers : 1)));
}

uint32_t knmPairGraphBuildBytes(uint32_t listLength, uint32_t numPairs, uint32_t numBodies,
                                uint32_t numWorkers) {
    const uint64_t a = listLength, k = knmPairGraphBatchLimit(listLength, numWorkers);
    const uint64_t m = k > a ? k : a;
    const uint64_t bytes = (8 * (3 * a + numPairs + m + 4ull * numBodies) + 10311) & ~uint64_t{15};
    return bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
}

uint32_t knmBuildPairGraph(KnmPairGraphParam* param) {
    if (param->m_computeContactLevels != 0)
        knmComputeContactLevels(param);
    else if (param->m_computeJointLevels != 0)
        knmComputeJointLevels(param);
    KnmPairGraph& graph = *param->m_graph;
    graph.m_numPairs = param->m_listLength;
    KnmPairWorkStack stack = KnmPairWorkStack::Over(param->m_workBuffer, param->m_workBufferBytes);
    Builder builder(param, stack);
    // An empty list makes an empty graph; its build would still pass over every body several
    // times (six graphs a step, most of them empty in a scene without joints or priorities).
    if (param->m_listLength == 0) {
        graph.m_numBatches = 0;
        graph.m_currentPhase = 0;
        return 0;
    }
    if (!builder.Build()) {
        graph.m_numBatches = 0;
        return kKnmPairGraphOverflow;
    }
    return param->m_listLength;
}

void knmPrintPairBatches(const KnmPairBatch* batches, const uint32_t* pairIndices, uint32_t numBatches,
                         const KnmConstraintPair* pairs, uint8_t verbose) {
    Knm_DebugPrintf("***** pair batches *****\n");
    for (uint32_t b = 0; b < numBatches; ++b) {
        const KnmPairBatch& batch = batches[b];
        Knm_DebugPrintf("phase %u batch %u pairs %u num %u\n", uint32_t{batch.m_phase},
                        uint32_t{batch.m_indexInPhase}, batch.m_start, batch.m_count);
        if (verbose == 0) continue;
        for (uint32_t k = 0; k < batch.m_count; ++k) {
            const uint32_t pair = pairIndices[batch.m_start + k];
            Knm_DebugPrintf("pairId %8u rbA %8u rbB %8u\n", pair, uint32_t{pairs[pair].m_rigidBodyIdA},
                            uint32_t{pairs[pair].m_rigidBodyIdB});
        }
    }
}
