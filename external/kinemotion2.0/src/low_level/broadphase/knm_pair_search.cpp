/*
 * Finds the overlapping proxy pairs of two broadphase containers, or of one container against
 * itself, and writes them to the caller's buffer. KnmBroadphase_FindPairs checks the parameters
 * and the free scratch, then takes the serial or the task route; both choose a method by container
 * kind. Trees are walked directly, while arrays are first copied to scratch lists and either
 * tested against a tree or swept along one axis over sorted endpoints. The task route cuts the
 * same work into TaskRecords that share one read-only TaskShared. Hits from one search go through
 * a single sink with one counter, so the pair count is read only after the searching has ended.
 */
#include "external/kinemotion2.0/src/low_level/broadphase/knm_pair_search.h"

#include "external/kinemotion2.0/src/low_level/task/knm_task_manager.h"

#include <algorithm>

#define KNM_SEARCH_PATH KNM_PATH_SRC "low_level/broadphase/knm_broadphase"

using kdx::Kinemotion::KnmTaskArgs;
using kdx::Kinemotion::KnmTaskEntry;

namespace {

constexpr uint32_t kMaxTasks = 1024;
constexpr uint32_t kTaskBatch = 64;
constexpr uint32_t kMaxLeavesPerTask = 100;
constexpr uint32_t kTaskReserve = 20480; // kMaxTasks entries of 20 bytes

bool IsTreeKind(const KnmBroadphaseContainer& c) {
    return c.m_kind == kKnmBroadphaseTree;
}
bool IsArrayKind(const KnmBroadphaseContainer& c) {
    return c.m_kind == kKnmBroadphaseArray;
}
bool TreeEmpty(const KnmBroadphaseContainer& c) {
    return c.m_tree.m_treeNodes.size() == 0 || c.m_tree.m_root < 0;
}
// Call only after TreeEmpty has returned false: a negative root would turn into a huge node index
// in the cast.
uint32_t Root(const KnmBroadphaseContainer& c) {
    return static_cast<uint32_t>(c.m_tree.m_root);
}
uint32_t Round16(uint64_t v) {
    return static_cast<uint32_t>((v + 15) & ~uint64_t{15});
}

// Endpoint order: a is at or above b on the sweep axis, in cell terms.
bool AtOrAbove(const KnmSweepEntry& a, const KnmSweepEntry& b) {
    // The cell difference is taken in 64 bits so that two far apart 32-bit cells cannot overflow.
    // Comparing differences rather than full positions keeps the precision of the local part. With
    // equal locals, a in cell 2 and b in cell 1 gives 0 >= -1, so a is above.
    return (a.m_local - b.m_local) * knmInvCellSize >=
           static_cast<float>(static_cast<int64_t>(b.m_cell) - a.m_cell);
}

// The pair buffer and counter of one search; the counter is only changed by atomic adds.
struct Search {
    KnmPairSink sink;
    int32_t counter;
};
// The sink keeps a pointer to s->counter, so the Search must stay where it is until the last
// search routine has returned. The pair count is zeroed here, which lets callers return early on
// empty input or an error with a valid result.
void StartSearch(Search* s, const KnmFindPairsParam& p, KnmFindPairsResult* r) {
    s->counter = 0;
    // The capacity is cut to INT32_MAX because the counter it is compared with is a signed 32-bit
    // value.
    s->sink = {r->m_pairs, &s->counter, static_cast<int32_t>(std::min<uint32_t>(p.m_capacity, INT32_MAX)),
               p.m_filter, p.m_user};
    r->m_numPairs = 0;
}

// The container with more proxies and the one with fewer; on a tie B counts as the smaller.
struct BySize {
    const KnmBroadphaseContainer& large;
    const KnmBroadphaseContainer& small;
};
// Holds references, so the containers must outlive the result. When a and b are the same
// container, both members refer to it.
BySize OrderBySize(const KnmBroadphaseContainer& a, const KnmBroadphaseContainer& b) {
    const bool bSmaller = b.GetProxyCount() <= a.GetProxyCount();
    return {bSmaller ? a : b, bSmaller ? b : a};
}
// Callers pass the search call itself as the status argument. It runs before this body, and s is a
// reference, so the counter read here is the final one. The clamp keeps the reported count within
// the buffer even if the counter went past the capacity.
KnmStatus Finish(const Search& s, KnmFindPairsResult* r, KnmStatus status) {
    r->m_numPairs = std::min(s.counter, s.sink.m_capacity);
    return status;
}

// Scratch blocks of the context's heap, released newest first.
struct PairScratch {
    explicit PairScratch(KnmHeapManager& heap) : m_heap(heap) {}
    // Deallocate takes no block, so it relies on stack order: anything else allocated from this
    // heap during the scratch's lifetime must be released before this runs.
    ~PairScratch() {
        for (uint32_t i = 0; i < m_taken; ++i) m_heap.Deallocate();
    }
    template <class T> T* Take(uint64_t count) {
        // The heap takes a 32-bit size; a larger request is refused here instead of being
        // truncated to a block that is too small.
        if (count * sizeof(T) > UINT32_MAX) return nullptr;
        void* p = m_heap.TryAllocate(static_cast<uint32_t>(count * sizeof(T)), 16);
        // Only successful requests are counted. A caller may therefore ask for several blocks,
        // test them all at once and return, and the destructor still releases exactly what was
        // taken.
        if (p != nullptr) ++m_taken;
        return static_cast<T*>(p);
    }
    KnmHeapManager& m_heap;
    uint32_t m_taken = 0;
};

// Returns null with a count of 0 when scratch runs out. An empty container still takes room for
// one proxy, so no zero-byte block is requested; ScratchNeed budgets the same minimum.
KnmBroadphaseProxy* CopyList(PairScratch& scratch, const KnmBroadphaseContainer& c, uint32_t* count) {
    auto* list = scratch.Take<KnmBroadphaseProxy>(std::max<uint32_t>(c.GetProxyCount(), 1));
    *count = list != nullptr ? c.CopyProxies(list) : 0;
    return list;
}

// One task of 20 bytes: two nodes (tree tasks) or root, first, count (array tasks), status.
struct TaskRecord {
    uint32_t m_words[4];
    KnmStatus m_status;
};
// kTaskReserve depends on this size: 1024 records of 20 bytes are 20480 bytes. If the record
// grows, the reserve has to grow with it.
static_assert(sizeof(TaskRecord) == 20);

// Read by all the workers at once and never written by them. The lists, entries and ranges it
// points to are scratch blocks of the dispatching function, which must keep them until waitTasks
// has returned.
struct TaskShared {
    const KnmBroadphaseContainer* tree;  // tree tasks: L; array-tree: the tree
    const KnmBroadphaseContainer* other; // tree tasks: S
    // Tree tasks only: both node indices of a task then refer to the one tree.
    bool self;
    const KnmBroadphaseProxy* listA;
    // Null selects the sweep of a single list.
    const KnmBroadphaseProxy* listB;
    // Length of listA, the point in the joint proxy numbering where listB begins.
    uint32_t sizeA;
    const KnmSweepEntry* entries;
    const KnmSweepRange* ranges;
    KnmPairSink sink;
};

// Each job writes its status only to its own record, so the workers need no lock for it. The job
// number counts from the start of the batch, because perJob already points at the batch's first
// record.
void TreeTask(KnmTaskArgs* args, uint32_t job) {
    const auto& sh = *static_cast<const TaskShared*>(args->shared);
    auto& t = static_cast<TaskRecord*>(args->perJob)[job];
    t.m_status = sh.self ? knmFindPairsTreeSelf(sh.tree->m_tree, t.m_words[0], t.m_words[1], sh.sink)
                         : knmFindPairsTreeTree(sh.tree->m_tree, t.m_words[0], sh.other->m_tree, t.m_words[1],
                                                sh.sink);
}
void ArrayTreeTask(KnmTaskArgs* args, uint32_t job) {
    const auto& sh = *static_cast<const TaskShared*>(args->shared);
    auto& t = static_cast<TaskRecord*>(args->perJob)[job];
    t.m_status =
        knmFindPairsListTree(sh.listA, t.m_words[1], t.m_words[2], sh.tree->m_tree, t.m_words[0], sh.sink);
}
// Words 1 and 2 are a first proxy and a count in the joint numbering of both lists; word 0, the
// tree root in array-tree tasks, is not used here.
void ArrayArrayTask(KnmTaskArgs* args, uint32_t job) {
    const auto& sh = *static_cast<const TaskShared*>(args->shared);
    auto& t = static_cast<TaskRecord*>(args->perJob)[job];
    t.m_status = sh.listB == nullptr
                     ? knmFindPairsSweep(sh.listA, t.m_words[1], t.m_words[2], sh.entries, sh.ranges, sh.sink)
                     : knmFindPairsSweepTwoLists(sh.listA, sh.listB, t.m_words[1], t.m_words[2], sh.sizeA,
                                                 sh.entries, sh.ranges, sh.sink);
}

// Runs tasks through the context's task manager in batches; the last non-zero status in task order.
KnmStatus RunTasks(KnmPipelineContext* context, void (*routine)(KnmTaskArgs*, uint32_t), TaskRecord* tasks,
                   uint32_t count, const TaskShared& shared, uint32_t batch) {
    // With a batch of 64, 130 tasks go out as 64, 64 and 2. The array callers pass the task count
    // itself as the batch, which gives one dispatch and no barrier. A count of 0 dispatches
    // nothing, so a batch of 0 does not loop forever.
    for (uint32_t first = 0; first < count; first += batch) {
        KnmTaskEntry entry{};
        entry.routine = routine;
        entry.args.perJob = tasks + first;
        entry.args.perJobSize = sizeof(TaskRecord);
        entry.args.shared = &shared;
        entry.args.sharedSize = sizeof(TaskShared);
        entry.jobCount = std::min(batch, count - first);
        context->m_taskManager->setTaskEntry(entry);
        context->m_taskManager->dispatchTasks();
        if (batch < count) context->m_taskManager->barrier();
    }
    // Must come before the statuses are read and before returning: the workers use the task
    // records, the shared block and the counter, all of which belong to the callers' frames or
    // scratch.
    context->m_taskManager->waitTasks();
    KnmStatus status = KNM_OK;
    for (uint32_t i = 0; i < count; ++i)
        if (tasks[i].m_status != KNM_OK) status = tasks[i].m_status;
    return status;
}

// Splits array work of `total` proxies into 4 tasks per worker.
uint32_t SplitArray(TaskRecord* tasks, uint32_t total, uint32_t workers, uint32_t root) {
    const uint32_t n = std::max(4 * workers, 1u);
    // Rounded up so that n tasks cover everything. With one worker n is 4, and 10 proxies give 3
    // per task: 3, 3, 3 and 1. Nine proxies need only three tasks. The record array must hold
    // max(4 * workers, 1) entries, the size the callers take.
    const uint32_t per = (total + n - 1) / n;
    uint32_t count = 0;
    for (uint32_t first = 0; first < total && count < n; first += per)
        tasks[count++] = {{root, first, std::min(per, total - first), 0}, KNM_OK};
    return count;
}

// Upper bound on the scratch of the serial route, which must follow every change to what that
// route takes. Two arrays of 10 and 5 proxies need 960 + 480 for the lists, 2 * 480 for endpoints
// and merge buffer, 128 for the ranges and 64 spare: 2592 bytes. Two trees need only the spare
// bytes.
uint32_t ScratchNeed(const KnmFindPairsParam& p) {
    const KnmBroadphaseContainer& a = *p.m_containerA;
    const KnmBroadphaseContainer& b = *p.m_containerB;
    const bool same = &a == &b;
    uint64_t need = 0, proxies = 0;
    // A container searched against itself is copied once, so it is counted once.
    for (const KnmBroadphaseContainer* c : {&a, same ? nullptr : &b})
        if (c != nullptr && IsArrayKind(*c)) {
            need += Round16(96ull * std::max<uint32_t>(c->GetProxyCount(), 1));
            proxies += c->GetProxyCount();
        }
    // Endpoints, their merge buffer (also taken from scratch) and the endpoint index.
    if (IsArrayKind(a) && IsArrayKind(b)) need += 2 * Round16(32ull * proxies) + Round16(8ull * proxies);
    return static_cast<uint32_t>(std::min<uint64_t>(need + 64, UINT32_MAX));
}

} // namespace

// runB must directly follow runA in memory, since the merged result is copied back over both from
// runA onwards. The temporary buffer needs room for countA + countB entries. On a tie the entry
// from runB goes first, so equal endpoints do not keep their input order.
void KnmEndpoints_Merge(KnmSweepEntry* runA, uint32_t countA, KnmSweepEntry* runB, uint32_t countB,
                        KnmSweepEntry* temporary) {
    uint32_t i = 0, j = 0, k = 0;
    while (i < countA && j < countB) temporary[k++] = AtOrAbove(runA[i], runB[j]) ? runB[j++] : runA[i++];
    while (i < countA) temporary[k++] = runA[i++];
    while (j < countB) temporary[k++] = runB[j++];
    std::copy(temporary, temporary + k, runA);
}

// Both halves use the same temporary buffer from its start. That works because they are sorted one
// after the other and each merge copies its result back before returning.
void KnmEndpoints_MergeSort(KnmSweepEntry* endpoints, KnmSweepEntry* temporary, uint32_t count) {
    if (count < 2) return;
    const uint32_t left = count / 2;
    KnmEndpoints_MergeSort(endpoints, temporary, left);
    KnmEndpoints_MergeSort(endpoints + left, temporary, count - left);
    KnmEndpoints_Merge(endpoints, left, endpoints + left, count - left, temporary);
}

// Picks the axis on which the proxies' min corners spread the most, so that fewer intervals
// overlap in the sweep. Without proxies it returns axis 0.
int KnmBroadphase_SweepAxis(const KnmBroadphaseProxy* a, uint32_t countA, const KnmBroadphaseProxy* b,
                            uint32_t countB) {
    const uint32_t n = countA + countB;
    if (n == 0) return 0;
    const double size = static_cast<double>(knmCellSize);
    double var[3];
    for (int axis = 0; axis < 3; ++axis) {
        double sc = 0, sl = 0, scc = 0, sll = 0, scl = 0;
        for (uint32_t k = 0; k < n; ++k) {
            const KnmCellPoint& m = k < countA ? a[k].m_min : b[k - countA].m_min;
            const double c = (&m.m_cell.x)[axis], l = (&m.m_local.x)[axis];
            sc += c;
            sl += l;
            scc += c * c;
            sll += l * l;
            scl += c * l;
        }
        const double mc = sc / n, ml = sl / n;
        // Variance of cell * size + local, expanded into the variance of the locals, twice the
        // covariance and the variance of the cells. This avoids forming large absolute positions.
        // Two proxies in cells 0 and 2 with local 0 have a mean cell of 1 and a mean square of 2,
        // which gives size * size.
        var[axis] = (sll / n - ml * ml) + 2 * size * (scl / n - mc * ml) + size * size * (scc / n - mc * mc);
    }
    // Strict comparisons let the lower axis win a tie, so the choice is the same for the same
    // input.
    int axis = var[1] > var[0] ? 1 : 0;
    if (var[2] > var[axis]) axis = 2;
    return axis;
}

// Needs 2 * (countA + countB) entries in each of endpoints and temporary, and one range for each
// proxy. Proxies of b are numbered after those of a: with countA 3, b[0] has index 3.
void KnmBroadphase_SortEndpoints(const KnmBroadphaseProxy* a, uint32_t countA, const KnmBroadphaseProxy* b,
                                 uint32_t countB, KnmSweepEntry* endpoints, KnmSweepEntry* temporary,
                                 KnmSweepRange* ranges) {
    // Lets callers pass null, or the same list twice, for a self search without entering each
    // proxy two times.
    if (b == nullptr || b == a) countB = 0;
    const int axis = KnmBroadphase_SweepAxis(a, countA, b, countB);
    const uint32_t n = countA + countB;
    for (uint32_t k = 0; k < n; ++k) {
        const KnmBroadphaseProxy& p = k < countA ? a[k] : b[k - countA];
        // m_skip marks the kind of endpoint while sorting: 0 for a min, 1 for a max. The loop
        // after the sort uses it to tell which end of the range to fill in.
        endpoints[2 * k] = {(&p.m_min.m_cell.x)[axis], (&p.m_min.m_local.x)[axis], k, 0};
        endpoints[2 * k + 1] = {(&p.m_max.m_cell.x)[axis], (&p.m_max.m_local.x)[axis], k, 1};
    }
    KnmEndpoints_MergeSort(endpoints, temporary, 2 * n);
    // Inverts the sorted order: for each proxy it records the positions of its min and max, so
    // that a sweep can start from a proxy number rather than scan the endpoints.
    for (uint32_t pos = 0; pos < 2 * n; ++pos)
        (endpoints[pos].m_skip == 0 ? ranges[endpoints[pos].m_index].m_first
                                    : ranges[endpoints[pos].m_index].m_last) = pos;
}

KnmStatus KnmBroadphase_CheckFindPairsParam(const KnmPipelineContext* context, const KnmFindPairsParam* param,
                                            const KnmFindPairsResult* result) {
    if (context == nullptr || param == nullptr || result == nullptr || param->m_containerA == nullptr ||
        param->m_containerB == nullptr || result->m_pairs == nullptr)
        return KNM_ERR_INVALID_VALUE;
    // Reads both containers, so it has to stay below the null checks.
    uint64_t need = ScratchNeed(*param);
    // Task mode asks for twice the serial amount plus the room for the task records. The two
    // arrays of 10 and 5 proxies then need 2 * 2592 + 20480 = 25664 bytes.
    if (context->IsTaskMode()) need = 2 * need + kTaskReserve;
    if (context->m_heap.GetRestBytes() < need) return KNM_ERR_OUT_OF_BUFFER;
    return KNM_OK;
}

KnmStatus KnmBroadphase_FindPairs(KnmPipelineContext* context, const KnmFindPairsParam* param,
                                  KnmFindPairsResult* result) {
    if (KnmStatus s = KnmBroadphase_CheckFindPairsParam(context, param, result); s != KNM_OK) return s;
    return context->IsTaskMode() ? KnmBroadphase_FindPairsTasks(context, param, result)
                                 : KnmBroadphase_FindPairsSerial(context, param, result);
}

// Does not check its parameters; KnmBroadphase_FindPairs does so before the call. Kinds other than
// tree and array give KNM_ERR_INVALID_TYPE, and an empty container gives KNM_OK with no pairs.
KnmStatus KnmBroadphase_FindPairsSerial(KnmPipelineContext* context, const KnmFindPairsParam* param,
                                        KnmFindPairsResult* result) {
    Search search;
    StartSearch(&search, *param, result);
    const KnmBroadphaseContainer* a = param->m_containerA;
    const KnmBroadphaseContainer* b = param->m_containerB;
    const bool same = a == b;
    if (IsTreeKind(*a) && IsTreeKind(*b)) {
        if (TreeEmpty(*a) || TreeEmpty(*b)) return KNM_OK;
        return Finish(search, result,
                      same ? knmFindPairsTreeSelf(a->m_tree, Root(*a), Root(*a), search.sink)
                           : knmFindPairsTreeTree(a->m_tree, Root(*a), b->m_tree, Root(*b), search.sink));
    }
    PairScratch scratch(context->m_heap);
    // The second half of the test keeps an array paired with an unknown kind out of this branch,
    // where that container would be read as a tree.
    if (IsArrayKind(*a) != IsArrayKind(*b) && (IsTreeKind(*a) || IsTreeKind(*b))) {
        const KnmBroadphaseContainer& array = IsArrayKind(*a) ? *a : *b;
        const KnmBroadphaseContainer& tree = IsArrayKind(*a) ? *b : *a;
        if (array.GetProxyCount() == 0 || TreeEmpty(tree)) return KNM_OK;
        uint32_t count;
        const KnmBroadphaseProxy* list = CopyList(scratch, array, &count);
        if (list == nullptr) return KNM_ERR_OUT_OF_BUFFER;
        return Finish(search, result,
                      knmFindPairsListTree(list, 0, count, tree.m_tree, Root(tree), search.sink));
    }
    if (!IsArrayKind(*a) || !IsArrayKind(*b)) return KNM_ERR_INVALID_TYPE;
    if (a->GetProxyCount() == 0 || b->GetProxyCount() == 0) return KNM_OK;
    uint32_t countA, countB = 0;
    const KnmBroadphaseProxy* listA = CopyList(scratch, *a, &countA);
    const KnmBroadphaseProxy* listB = same ? nullptr : CopyList(scratch, *b, &countB);
    const uint32_t n = countA + countB;
    auto* endpoints = scratch.Take<KnmSweepEntry>(2ull * n);
    auto* temporary = scratch.Take<KnmSweepEntry>(2ull * n);
    auto* ranges = scratch.Take<KnmSweepRange>(n);
    // One test covers all the blocks. A failed list copy leaves its count at 0, so the requests
    // after it are merely smaller and nothing is read from them.
    if (listA == nullptr || (!same && listB == nullptr) || endpoints == nullptr || temporary == nullptr ||
        ranges == nullptr)
        return KNM_ERR_OUT_OF_BUFFER;
    KnmBroadphase_SortEndpoints(listA, countA, listB, countB, endpoints, temporary, ranges);
    return Finish(
        search, result,
        same ? knmFindPairsSweep(listA, 0, n, endpoints, ranges, search.sink)
             : knmFindPairsSweepTwoLists(listA, listB, 0, n, countA, endpoints, ranges, search.sink));
}

KnmStatus KnmBroadphase_FindPairsTreeTree(KnmPipelineContext* context, const KnmFindPairsParam* param,
                                          KnmFindPairsResult* result) {
    Search search;
    StartSearch(&search, *param, result);
    const KnmBroadphaseContainer* a = param->m_containerA;
    const KnmBroadphaseContainer* b = param->m_containerB;
    const bool same = a == b;
    // S the tree with fewer leaves (equal: B), L the other; split L.
    const auto [large, small] = OrderBySize(*a, *b);
    if (TreeEmpty(small) || TreeEmpty(large)) return KNM_OK;
    PairScratch scratch(context->m_heap);
    auto* tasks = scratch.Take<TaskRecord>(kMaxTasks);
    if (tasks == nullptr) return KNM_ERR_OUT_OF_BUFFER;
    // An even share of the leaves for each worker, rounded up to an even number and capped. 130
    // leaves on 4 workers give 33, raised to 34; 1000 leaves give 250, cut to 100.
    uint32_t perTask =
        (large.GetProxyCount() + context->m_numWorkers - 1) / std::max(context->m_numWorkers, 1u);
    perTask = std::min(perTask + (perTask & 1u), kMaxLeavesPerTask);
    uint32_t count = 0;
    // Left-first walk of L: a node holding more leaves than a task takes is split.
    uint32_t at = Root(large);
    // Walks by parent links and needs no stack. Take a root of 200 leaves, two children of 100 and
    // a share of 100: the root is split, the left child becomes a task, then the right one, and
    // the climb from there passes the root and ends the loop. The tasks' subtrees are disjoint and
    // together cover L.
    while (true) {
        const KnmBvhNode& n = large.m_tree.Node(at);
        // The leaf test comes first so that the walk never descends from a node without children.
        if (!n.IsLeaf() && n.m_info > perTask) {
            at = n.m_left;
            continue;
        }
        KNM_ASSERT_AT(count < kMaxTasks, KNM_SEARCH_PATH, 967, "(numTasks < maxTasks)");
        tasks[count++] = {{at, Root(small), 0, 0}, KNM_OK};
        uint32_t child = at, parent = n.m_parent;
        // Climbs while coming from a right child, since those parents are finished. The first
        // parent reached from its left side still has its right subtree to visit.
        while (parent != kKnmBvhNone && large.m_tree.Node(parent).m_right == child) {
            child = parent;
            parent = large.m_tree.Node(child).m_parent;
        }
        if (parent == kKnmBvhNone) break;
        at = large.m_tree.Node(parent).m_right;
    }
    if (same) {
        // Fixes the number of subtrees before the cross tasks are appended to the same array. Each
        // subtree is tested against itself, then against the later ones only, so no combination is
        // searched twice: 3 subtrees give 3 self tasks and 3 cross tasks.
        const uint32_t subtrees = count;
        for (uint32_t i = 0; i < subtrees; ++i) tasks[i].m_words[1] = tasks[i].m_words[0];
        for (uint32_t i = 0; i < subtrees; ++i)
            for (uint32_t j = i + 1; j < subtrees; ++j) {
                KNM_ASSERT_AT(count < kMaxTasks, KNM_SEARCH_PATH, 987, "(numTasks < maxTasks)");
                tasks[count++] = {{tasks[i].m_words[0], tasks[j].m_words[0], 0, 0}, KNM_OK};
            }
    }
    TaskShared shared{&large, &small, same, nullptr, nullptr, 0, nullptr, nullptr, search.sink};
    return Finish(search, result, RunTasks(context, TreeTask, tasks, count, shared, kTaskBatch));
}

// Expects the array as container A and the tree as container B and does not test for it;
// KnmBroadphase_FindPairsTasks puts them in this order.
KnmStatus KnmBroadphase_FindPairsArrayTree(KnmPipelineContext* context, const KnmFindPairsParam* param,
                                           KnmFindPairsResult* result) {
    Search search;
    StartSearch(&search, *param, result);
    const KnmBroadphaseContainer& array = *param->m_containerA;
    const KnmBroadphaseContainer& tree = *param->m_containerB;
    if (array.GetProxyCount() == 0 || TreeEmpty(tree)) return KNM_OK;
    PairScratch scratch(context->m_heap);
    uint32_t count;
    const KnmBroadphaseProxy* list = CopyList(scratch, array, &count);
    auto* tasks = scratch.Take<TaskRecord>(std::max(4 * context->m_numWorkers, 1u));
    if (list == nullptr || tasks == nullptr) return KNM_ERR_OUT_OF_BUFFER;
    const uint32_t n = SplitArray(tasks, count, context->m_numWorkers, Root(tree));
    TaskShared shared{&tree, nullptr, false, list, nullptr, 0, nullptr, nullptr, search.sink};
    return Finish(search, result, RunTasks(context, ArrayTreeTask, tasks, n, shared, n));
}

KnmStatus KnmBroadphase_FindPairsArrayArray(KnmPipelineContext* context, const KnmFindPairsParam* param,
                                            KnmFindPairsResult* result) {
    Search search;
    StartSearch(&search, *param, result);
    const KnmBroadphaseContainer* a = param->m_containerA;
    const KnmBroadphaseContainer* b = param->m_containerB;
    const bool same = a == b;
    const auto [large, small] = OrderBySize(*a, *b);
    if (small.GetProxyCount() == 0) return KNM_OK;
    PairScratch scratch(context->m_heap);
    uint32_t countL, countS = 0;
    const KnmBroadphaseProxy* listL = CopyList(scratch, large, &countL);
    const KnmBroadphaseProxy* listS = same ? nullptr : CopyList(scratch, small, &countS);
    const uint32_t n = countL + countS;
    auto* endpoints = scratch.Take<KnmSweepEntry>(2ull * n);
    auto* temporary = scratch.Take<KnmSweepEntry>(2ull * n);
    auto* ranges = scratch.Take<KnmSweepRange>(n);
    auto* tasks = scratch.Take<TaskRecord>(std::max(4 * context->m_numWorkers, 1u));
    if (listL == nullptr || (!same && listS == nullptr) || endpoints == nullptr || temporary == nullptr ||
        ranges == nullptr || tasks == nullptr)
        return KNM_ERR_OUT_OF_BUFFER;
    KnmBroadphase_SortEndpoints(listL, countL, listS, countS, endpoints, temporary, ranges);
    // Splits the joint numbering of both lists, so a task's range may begin in L and end in S. The
    // sweep recognises the border by countL, passed as sizeA.
    const uint32_t numTasks = SplitArray(tasks, n, context->m_numWorkers, 0);
    TaskShared shared{nullptr, nullptr,   same,   listL,      same ? nullptr : listS,
                      countL,  endpoints, ranges, search.sink};
    return Finish(search, result, RunTasks(context, ArrayArrayTask, tasks, numTasks, shared, numTasks));
}

KnmStatus KnmBroadphase_FindPairsTasks(KnmPipelineContext* context, const KnmFindPairsParam* param,
                                       KnmFindPairsResult* result) {
    const KnmBroadphaseContainer& a = *param->m_containerA;
    const KnmBroadphaseContainer& b = *param->m_containerB;
    if (IsTreeKind(a) && IsTreeKind(b)) return KnmBroadphase_FindPairsTreeTree(context, param, result);
    if (IsTreeKind(a) && IsArrayKind(b)) {
        // The parameters are const, so the containers are exchanged in a local copy. It lives long
        // enough because the callee waits for its tasks before returning.
        KnmFindPairsParam swapped = *param;
        std::swap(swapped.m_containerA, swapped.m_containerB);
        return KnmBroadphase_FindPairsArrayTree(context, &swapped, result);
    }
    if (IsArrayKind(a) && IsTreeKind(b)) return KnmBroadphase_FindPairsArrayTree(context, param, result);
    if (IsArrayKind(a) && IsArrayKind(b)) return KnmBroadphase_FindPairsArrayArray(context, param, result);
    return KNM_ERR_INVALID_TYPE;
}
