/*
 * Checks the broadphase's filter rules and its pair finders against slow reference searches.
 * Random boxes are inserted into two trees, some are marked moved by reinsertion, and the leaves
 * are also flattened into lists, so the tree, list and sweep finders all work on the same boxes.
 * Results go into a sink of caller-owned storage plus a counter, and are compared after sorting
 * because the finders need not agree on order. One reference tries every pair of list entries,
 * while the other walks node pairs and also fixes which id the filter callback gets first. A last
 * test pins down the fields of a written record and what happens when the sink is full.
 */
#include "external/kinemotion2.0/src/low_level/broadphase/knm_pair_finding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace {

// Value-initialising the point zeroes whatever m_local does not cover, so points made here differ
// only in m_local.
KnmCellPoint At(float x, float y, float z) {
    KnmCellPoint p{};
    p.m_local = {x, y, z};
    return p;
}

// The lookup is by ordered pair, so a mixed combination such as 0 with 2 is listed both ways
// round. Of the 25 combinations 6 are refused and the other 19 must pass, which also proves the
// table symmetric.
TEST(KnmPairRulesTest, MotionFilterAndGroupTables) {
    const std::set<std::pair<int, int>> never = {{0, 0}, {0, 2}, {2, 0}, {2, 2}, {3, 3}, {4, 4}};
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 5; ++b)
            EXPECT_EQ(knmMotionTypesCollide(static_cast<uint8_t>(a), static_cast<uint8_t>(b)),
                      never.count({a, b}) == 0)
                << a << "/" << b;
    EXPECT_FALSE(knmMotionTypesCollide(5, 4)) << "bit number 25: outside the table, not a shift past it";
    EXPECT_FALSE(knmMotionTypesCollide(0x81, 1)) << "the sleeping bit is the caller's to clear";

    // Groups matter only when both sides carry the same one: 5 with 6 passes whatever the
    // subgroups. Inside a group the subgroups must be equal, and subgroup 0xFFFF does not even
    // match itself. Group 0xFFFF means no group, so two such bodies pass although their subgroups
    // 1 and 2 differ.
    struct Groups {
        uint16_t g1, s1, g2, s2;
        bool want;
    } groups[] = {
        {5, 1, 5, 1, true},           {5, 1, 5, 2, false},
        {5, 1, 5, 0xFFFF, false},     {5, 0xFFFF, 5, 0xFFFF, false},
        {5, 1, 6, 2, true},           {5, 1, 0xFFFF, 1, true},
        {0xFFFF, 1, 0xFFFF, 2, true},
    };
    for (const Groups& g : groups)
        EXPECT_EQ(knmCheckIgnoreGroups(g.g1, g.s1, g.g2, g.s2), g.want)
            << g.g1 << "/" << g.s1 << " " << g.g2 << "/" << g.s2;

    // Here 0b01 meets 0b01 in one direction and 0b10 meets 0b10 in the other. Changing the last
    // mask to 0b10 leaves 0b01 & 0b10 = 0 in one direction, and that alone refuses the pair.
    EXPECT_TRUE(knmCheckContactFilter(0b01, 0b10, 0b10, 0b01));
    EXPECT_FALSE(knmCheckContactFilter(0b01, 0b10, 0b10, 0b10)) << "both directions must pass";
    // Unlike knmMotionTypesCollide, the combined check takes motion bytes with the sleeping bit
    // still set: 0x81 counts as type 1, 0x80 as 0 and 0x82 as 2.
    EXPECT_TRUE(knmCheckPairFilters(1, 1, 0x81, 0xFFFF, 0, 1, 1, 0x81, 0xFFFF, 0)) << "sleeping 1 with 1";
    EXPECT_FALSE(knmCheckPairFilters(1, 1, 0x80, 0xFFFF, 0, 1, 1, 0x82, 0xFFFF, 0)) << "0 with 2";
    // The return value is the count before the increment, so each caller gets a distinct number.
    uint32_t counter = 41;
    EXPECT_EQ(knmAtomicIncrement(&counter), 41u);
    EXPECT_EQ(counter, 42u);
}

// Work memory for a tree of n leaves. The __int128 elements give the block 16-byte alignment,
// which a vector of bytes would not ask for.
struct Buffer {
    explicit Buffer(uint32_t n) : words(knmDynamicBvhWorkBytes(n) / 16) {}
    std::vector<__int128> words;
};

// A cube around `center`, with `half` as its half extent on each axis.
struct Proxy {
    uint32_t id;
    KnmCellPoint center;
    float half;
    uint8_t motion;
    uint16_t group, subGroup;
};

// Random boxes with random motion types and a few groups; ids are unique across both sets.
std::vector<Proxy> RandomProxies(std::mt19937& rng, uint32_t firstId, uint32_t count) {
    // Expectations are computed from the generated boxes rather than written as fixed numbers,
    // since the standard leaves the distribution's algorithm to the library and a seed may give
    // other boxes elsewhere.
    std::uniform_real_distribution<float> pos(0.0f, 60.0f);
    std::vector<Proxy> out;
    for (uint32_t k = 0; k < count; ++k) {
        // About a quarter of the boxes share group 5, and with subgroups 0 and 1 some of their
        // pairs are refused and some accepted. The rest have no group, so their subgroup has no
        // effect.
        const uint16_t group = rng() % 4 == 0 ? 5 : 0xFFFF;
        out.push_back({firstId + k, At(pos(rng), pos(rng), pos(rng)), 1.0f + static_cast<float>(rng() % 4),
                       static_cast<uint8_t>(rng() % 5), group, static_cast<uint16_t>(rng() % 2)});
    }
    return out;
}

// Builds the tree in the buffer's memory, sized for exactly these proxies. The buffer has to be
// made for the same count, as the byte size passed to Init is recomputed from the list.
void Fill(KnmDynamicBvh& tree, Buffer& b, const std::vector<Proxy>& proxies) {
    tree.Init(static_cast<uint32_t>(proxies.size()), b.words.data(),
              knmDynamicBvhWorkBytes(static_cast<uint32_t>(proxies.size())));
    for (const Proxy& p : proxies)
        tree.Insert(-1, p.id, 1, 1, p.motion, static_cast<uint8_t>(p.id % 3), p.group, p.subGroup, p.center,
                    {p.half, p.half, p.half});
}

// Only every k-th proxy marked moved: the marks cleared, then those removed and inserted again.
void MoveEvery(KnmDynamicBvh& tree, const std::vector<Proxy>& proxies, size_t every) {
    // Clearing has to come first: after the loop it would wipe the marks that reinsertion has just
    // set.
    tree.ClearMovedFlags();
    for (size_t k = 0; k < proxies.size(); k += every) {
        const Proxy& p = proxies[k];
        // The old leaf goes before the new one is inserted, so the id is never in the tree twice
        // and the leaf count stays within what Init was given. With 300 proxies and every = 9, k
        // runs 0, 9, ... 297 and 34 leaves end up marked.
        tree.Remove(p.id);
        tree.Insert(-1, p.id, 1, 1, p.motion, 0, p.group, p.subGroup, p.center, {p.half, p.half, p.half});
    }
}

// Two random trees (ids from 0 and from 1000), every k-th proxy of each marked moved.
struct TwoTrees {
    TwoTrees(uint32_t seed, uint32_t countA, uint32_t countB, size_t every)
        : rng(seed), a(RandomProxies(rng, 0, countA)), b(RandomProxies(rng, 1000, countB)), bufA(countA),
          bufB(countB) {
        Fill(treeA, bufA, a);
        Fill(treeB, bufB, b);
        MoveEvery(treeA, a, every);
        MoveEvery(treeB, b, every);
    }
    // Members are initialised in this declaration order, not in the order of the constructor's
    // list. rng must precede a and b, which draw from it, and the buffers precede the trees so
    // that they are destroyed after them.
    std::mt19937 rng;
    std::vector<Proxy> a, b;
    Buffer bufA, bufB;
    KnmDynamicBvh treeA{}, treeB{};
};

// Copies the leaves of a tree into a flat list, in node index order rather than tree order. The
// copies keep their own moved marks, so clearing the tree's marks later does not change a list.
std::vector<KnmBroadphaseProxy> ListOf(const KnmDynamicBvh& tree) {
    std::vector<KnmBroadphaseProxy> list;
    for (uint32_t i = 0; i < tree.m_treeNodes.usedRange(); ++i) {
        // Free slots can lie inside the used range after removals, so they are tested before the
        // node is read.
        if (tree.m_treeNodes.IsFree(i) || !tree.Node(i).IsLeaf()) continue;
        const KnmBvhNode& n = tree.Node(i);
        KnmBroadphaseProxy p{};
        p.m_min = n.m_min;
        p.m_max = n.m_max;
        p.m_proxyId = n.m_proxyId;
        p.m_filterSelf = n.FilterSelf();
        p.m_filterTarget = n.FilterTarget();
        p.m_group = n.m_group;
        p.m_subGroup = n.m_subGroup;
        p.m_motion = n.m_motion;
        // The leaf bit describes the tree node, not the proxy, and is dropped; the moved bit and
        // the remaining flag bits are kept.
        p.m_flags = static_cast<uint8_t>(n.m_flags & ~kKnmBvhNodeLeaf);
        list.push_back(p);
    }
    return list;
}

// Every acceptable pair between (or within) lists by brute force, as sorted keys.
std::vector<uint32_t> BruteForce(const std::vector<KnmBroadphaseProxy>& a,
                                 const std::vector<KnmBroadphaseProxy>* b) {
    // With b null the list is paired with itself and j starts at i + 1, so no entry meets itself
    // and each pair comes up once. With two lists j starts at 0.
    std::vector<uint32_t> keys;
    const auto& other = b != nullptr ? *b : a;
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = b != nullptr ? 0 : i + 1; j < other.size(); ++j) {
            const KnmBroadphaseProxy &p = a[i], &q = other[j];
            // One moved side is enough; a pair in which neither moved is left out even if the
            // boxes overlap.
            if (((p.m_flags | q.m_flags) & kKnmBvhNodeMoved) == 0) continue;
            if (!knmAabbOverlap(p.m_min, p.m_max, q.m_min, q.m_max)) continue;
            if (!knmCheckPairFilters(p.m_filterSelf, p.m_filterTarget, p.m_motion, p.m_group, p.m_subGroup,
                                     q.m_filterSelf, q.m_filterTarget, q.m_motion, q.m_group, q.m_subGroup))
                continue;
            // The larger id goes into the upper 16 bits, the same layout as the record's Key():
            // ids 3 and 7 give 7 << 16 | 3 = 458755 in either order. Ids must fit in 16 bits; the
            // largest used here is 1199.
            keys.push_back(std::max(p.m_proxyId, q.m_proxyId) << 16 | std::min(p.m_proxyId, q.m_proxyId));
        }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// A sink with its own storage. The sink points at this object's counter and at the vector's
// elements, so an Out must not be copied, and `pairs` must not be resized while the sink is in
// use.
struct Out {
    explicit Out(int32_t capacity = 4096) : pairs(static_cast<size_t>(capacity)) {
        sink = {pairs.data(), &counter, capacity, nullptr, 0};
    }
    std::vector<uint32_t> Keys() const {
        std::vector<uint32_t> keys;
        // The counter can run past the capacity, because a failed reservation is still counted;
        // only the records that fit are read.
        for (int32_t i = 0; i < std::min(counter, sink.m_capacity); ++i)
            keys.push_back(pairs[static_cast<size_t>(i)].Key());
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    std::vector<KnmConstraintPair> pairs;
    int32_t counter = 0;
    KnmPairSink sink{};
};

// Two trees; only part of each is marked moved (clear, then re-insert some).
TEST(KnmPairFindingTest, EveryFinderMatchesBruteForce) {
    TwoTrees trees(7, 300, 200, 9);
    KnmDynamicBvh &treeA = trees.treeA, &treeB = trees.treeB;
    const std::vector<KnmBroadphaseProxy> listA = ListOf(treeA), listB = ListOf(treeB);
    const uint32_t rootA = static_cast<uint32_t>(treeA.m_root), rootB = static_cast<uint32_t>(treeB.m_root);

    const std::vector<uint32_t> within = BruteForce(listA, nullptr), across = BruteForce(listA, &listB);
    // Guards against an empty comparison: if the random boxes gave no pairs, a finder that reports
    // nothing would pass.
    ASSERT_GT(within.size(), 20u);
    ASSERT_GT(across.size(), 20u);
    {
        Out out;
        EXPECT_EQ(knmFindPairsTreeSelf(treeA, rootA, rootA, out.sink), KNM_OK);
        EXPECT_EQ(out.Keys(), within) << "tree with itself";
    }
    {
        Out out;
        EXPECT_EQ(knmFindPairsTreeTree(treeA, rootA, treeB, rootB, out.sink), KNM_OK);
        EXPECT_EQ(out.Keys(), across) << "tree with tree";
    }
    {
        Out out;
        EXPECT_EQ(knmFindPairsListTree(listA.data(), 0, static_cast<uint32_t>(listA.size()), treeB, rootB,
                                       out.sink),
                  KNM_OK);
        EXPECT_EQ(out.Keys(), across) << "list with tree";
    }
    // A sweep table whose candidates of index i are every later index.
    const uint32_t nA = static_cast<uint32_t>(listA.size()), n = nA + static_cast<uint32_t>(listB.size());
    // One table serves both sweeps, with list A at indices 0 to nA - 1 and list B from nA on, so
    // index nA is listB[0]. Each range ends before m_last. No sorting is needed, since the ranges
    // already offer every later index and the finder's own tests must reject the rest.
    std::vector<KnmSweepEntry> entries(n);
    std::vector<KnmSweepRange> ranges(n);
    for (uint32_t i = 0; i < n; ++i) {
        entries[i] = {0, 0.0f, i, 0};
        ranges[i] = {i, n};
    }
    {
        Out out;
        std::vector<KnmSweepRange> own(ranges.begin(), ranges.begin() + nA);
        // The shared ranges run on into list B's indices, so for list A alone they are cut off at
        // nA.
        for (KnmSweepRange& r : own) r.m_last = nA;
        EXPECT_EQ(knmFindPairsSweep(listA.data(), 0, nA, entries.data(), own.data(), out.sink), KNM_OK);
        EXPECT_EQ(out.Keys(), within) << "sweep of one list";
    }
    {
        Out out;
        EXPECT_EQ(knmFindPairsSweepTwoLists(listA.data(), listB.data(), 0, n, nA, entries.data(),
                                            ranges.data(), out.sink),
                  KNM_OK);
        EXPECT_EQ(out.Keys(), across) << "sweep of two lists";
        // Same table and boxes with only the skip mark changed, so a count of zero can come from
        // nothing else.
        std::vector<KnmSweepEntry> skipped = entries;
        for (KnmSweepEntry& e : skipped) e.m_skip = 1;
        Out none;
        knmFindPairsSweepTwoLists(listA.data(), listB.data(), 0, n, nA, skipped.data(), ranges.data(),
                                  none.sink);
        EXPECT_EQ(none.counter, 0) << "skipped entries";
    }
    // The boxes still overlap as before, so this isolates the moved test. It comes last because
    // the earlier checks need the marks.
    treeA.ClearMovedFlags();
    Out still;
    knmFindPairsTreeSelf(treeA, rootA, rootA, still.sink);
    EXPECT_EQ(still.counter, 0) << "nothing moved, nothing found";
}

// The node-pair walk as written for the tree finders, one node pair at a time: the (P, Q) pairs
// it hands to the filter routine.
using IdPairs = std::vector<std::pair<uint32_t, uint32_t>>;
// Reference for the tree finders, using an explicit stack of node pairs. `i` always comes from the
// side that started at `a` and `j` from the side of `b`, except where a node is paired with itself
// and its left child becomes the first side.
IdPairs NodePairWalk(const KnmDynamicBvh& tx, uint32_t a, const KnmDynamicBvh& ty, uint32_t b) {
    const bool oneTree = &tx == &ty;
    auto moved = [](const KnmBvhNode& n) { return (n.m_flags & kKnmBvhNodeMoved) != 0; };
    IdPairs out;
    std::vector<std::pair<uint32_t, uint32_t>> stack = {{a, b}};
    while (!stack.empty()) {
        // The binding copies the pair, so i and j stay valid after pop_back.
        const auto [i, j] = stack.back();
        stack.pop_back();
        const KnmBvhNode& x = tx.Node(i);
        const KnmBvhNode& y = ty.Node(j);
        // A node against itself splits into left with left, right with right, and left with right.
        // Right with left is not pushed, or each pair would be found twice. A leaf against itself
        // ends here, as does a subtree without a moved mark.
        if (oneTree && i == j) {
            if (!x.IsLeaf() && moved(x))
                stack.insert(stack.end(),
                             {{x.m_left, x.m_left}, {x.m_right, x.m_right}, {x.m_left, x.m_right}});
            continue;
        }
        // Pruning on inner nodes relies on their box enclosing the leaves below and on their
        // carrying a moved mark when one of those leaves does.
        if (!(moved(x) || moved(y)) || !knmAabbOverlap(x.m_min, x.m_max, y.m_min, y.m_max)) continue;
        // Whichever side is not yet a leaf is split, both at once if neither is; only a pair of
        // leaves reaches the filters.
        if (!x.IsLeaf() && y.IsLeaf()) {
            stack.insert(stack.end(), {{x.m_left, j}, {x.m_right, j}});
        } else if (!x.IsLeaf()) {
            stack.insert(
                stack.end(),
                {{x.m_left, y.m_left}, {x.m_left, y.m_right}, {x.m_right, y.m_left}, {x.m_right, y.m_right}});
        } else if (!y.IsLeaf()) {
            stack.insert(stack.end(), {{i, y.m_left}, {i, y.m_right}});
        } else if (knmCheckPairFilters(x.FilterSelf(), x.FilterTarget(), x.m_motion, x.m_group, x.m_subGroup,
                                       y.FilterSelf(), y.FilterTarget(), y.m_motion, y.m_group,
                                       y.m_subGroup)) {
            out.emplace_back(x.m_proxyId, y.m_proxyId);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Filter callback that logs its ids in the order received. `user` carries the address of the
// IdPairs as an integer, so that vector must outlive the search. Returning 1 accepts the pair, so
// the sink's counter can be compared with the log.
uint8_t RecordCall(uint32_t idP, uint32_t idQ, uint64_t user, uint16_t) {
    reinterpret_cast<IdPairs*>(user)->emplace_back(idP, idQ);
    return 1;
}

// The tree finders reach their pairs from the moved leaves rather than node pair by node pair;
// the filter must still see each pair once, the walk's first leaf as P: tree A's across trees,
// within one tree the leaf below the left child of the two leaves' lowest common node.
TEST(KnmPairFindingTest, TreeFindersGiveTheFilterTheNodePairWalksOrder) {
    // With every = 7, 58 of 400 and 22 of 150 leaves are marked. A pair of two marked leaves can
    // be reached from either one, yet must be reported once.
    TwoTrees trees(11, 400, 150, 7); // pairs of two moved leaves too
    KnmDynamicBvh &treeA = trees.treeA, &treeB = trees.treeB;
    const uint32_t rootA = static_cast<uint32_t>(treeA.m_root), rootB = static_cast<uint32_t>(treeB.m_root);
    const KnmBvhNode& top = treeA.Node(rootA);
    const uint32_t left = top.m_left, right = top.m_right, leftLeft = treeA.Node(left).m_left;
    // Starting nodes for one comparison. The reversed cases make sure the first id follows the
    // argument order and not the id or the position in the tree.
    struct Case {
        const char* what;
        const KnmDynamicBvh* tx;
        uint32_t a;
        const KnmDynamicBvh* ty;
        uint32_t b;
    } cases[] = {
        {"tree with itself", &treeA, rootA, &treeA, rootA},
        {"a subtree with itself", &treeA, left, &treeA, left},
        {"two subtrees", &treeA, left, &treeA, right},
        {"two subtrees, the right one first", &treeA, right, &treeA, left},
        {"a leaf's neighbourhood", &treeA, leftLeft, &treeA, treeA.Node(left).m_right},
        {"tree with tree", &treeA, rootA, &treeB, rootB},
        {"tree with tree, B first", &treeB, rootB, &treeA, rootA},
    };
    for (const Case& c : cases) {
        const IdPairs want = NodePairWalk(*c.tx, c.a, *c.ty, c.b);
        IdPairs got;
        Out out;
        out.sink.m_filter = RecordCall;
        out.sink.m_user = reinterpret_cast<uint64_t>(&got);
        const KnmStatus s = c.tx == c.ty ? knmFindPairsTreeSelf(*c.tx, c.a, c.b, out.sink)
                                         : knmFindPairsTreeTree(*c.tx, c.a, *c.ty, c.b, out.sink);
        EXPECT_EQ(s, KNM_OK) << c.what;
        // Only the order of the calls is sorted away. The ids inside each entry keep their order,
        // so a swapped P and Q still fails here, which Keys() would hide.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want) << c.what;
        EXPECT_EQ(out.counter, static_cast<int32_t>(want.size())) << c.what;
    }
    EXPECT_GT(NodePairWalk(treeA, rootA, treeA, rootA).size(), 20u);
    EXPECT_GT(NodePairWalk(treeA, rootA, treeB, rootB).size(), 20u);
}

TEST(KnmPairFindingTest, RecordFieldsAndOverflow) {
    // Ids 7 and 3 overlapping: the smaller id is A, with its motion byte; only the flags' low
    // nibble and the other stages' fields survive.
    std::vector<KnmBroadphaseProxy> list(2);
    // Only id 7 is marked moved, which is enough for the pair, and motion types 1 and 3 may
    // collide. The larger id comes first in the list, so the finder has to swap the two to make 3
    // the A side.
    for (uint32_t k = 0; k < 2; ++k) {
        KnmBroadphaseProxy& p = list[k];
        p.m_min = At(0, 0, 0);
        p.m_max = At(1, 1, 1);
        p.m_proxyId = k == 0 ? 7 : 3;
        p.m_filterSelf = p.m_filterTarget = 1;
        p.m_group = p.m_subGroup = 0xFFFF;
        p.m_motion = k == 0 ? 0x81 : 0x03;
        p.m_flags = static_cast<uint8_t>(k == 0 ? 1 | kKnmBvhNodeMoved : 2);
    }
    KnmSweepEntry entries[2] = {{0, 0.0f, 0, 0}, {0, 0.0f, 1, 0}};
    KnmSweepRange ranges[2] = {{0, 2}, {1, 2}};
    Out out;
    // Filled in beforehand to see what the finder leaves alone: of 0xE5 the low nibble 5 survives
    // in the 0x15 below while the high nibble is overwritten, and m_index stays 77.
    out.pairs[0].m_flags = 0xE5;
    out.pairs[0].m_index = 77;
    EXPECT_EQ(knmFindPairsSweep(list.data(), 0, 2, entries, ranges, out.sink), KNM_OK);
    ASSERT_EQ(out.counter, 1);
    const KnmConstraintPair& pair = out.pairs[0];
    EXPECT_EQ(pair.m_rigidBodyIdA, 3);
    EXPECT_EQ(pair.m_rigidBodyIdB, 7);
    EXPECT_EQ(pair.Key(), 7u << 16 | 3u);
    EXPECT_EQ(pair.m_packedTypeA, 0x03);
    // The motion byte is stored whole, with the sleeping bit still in it.
    EXPECT_EQ(pair.m_packedTypeB, 0x81);
    EXPECT_EQ(pair.m_flags, 0x15);
    EXPECT_EQ(pair.m_solverPriority, 2);
    EXPECT_EQ(pair.m_index, 77u);

    // Four unit boxes at one spot: six acceptable pairs into room for four.
    std::vector<KnmBroadphaseProxy> four(4, list[0]);
    KnmSweepEntry e4[4];
    KnmSweepRange r4[4];
    for (uint32_t k = 0; k < 4; ++k) {
        // The copies keep list[0]'s moved mark and motion type 1, which may meet itself, so with
        // distinct ids all 4 * 3 / 2 = 6 pairs are acceptable.
        four[k].m_proxyId = k;
        e4[k] = {0, 0.0f, k, 0};
        r4[k] = {k, 4};
    }
    Out small(4);
    // The search stops at the first pair without room: a sixth attempt would have left the counter
    // at 6. After this error the counter is therefore not the number of valid records, nor the
    // number of pairs that exist.
    EXPECT_EQ(knmFindPairsSweep(four.data(), 0, 4, e4, r4, small.sink), KNM_ERR_OUT_OF_PAIRS);
    EXPECT_EQ(small.counter, 5) << "the fifth reservation fails and stays counted";
}

} // namespace
