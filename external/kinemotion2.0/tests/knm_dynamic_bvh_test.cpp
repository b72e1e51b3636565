/*
 * Exercises a dynamic tree of bounding boxes whose leaves are found by proxy id and whose corners
 * are a cell plus a local offset. The cases build trees through one small fixture, which holds the
 * work memory beside the tree, then insert, remove and inspect nodes directly. A recursive check
 * walks down from the root and compares parent links, box containment, moved marks and leaf
 * counts. It compares heights only for trees built by insertion alone, because removals leave them
 * stale. Small cases pin exact numbers, and the seeded ones repeat thousands of mixed changes to
 * reach shapes that are hard to write by hand.
 */
#include "external/kinemotion2.0/src/low_level/broadphase/knm_dynamic_bvh.h"

#include "core/system/debug_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

KnmCellPoint DynamicBvhAt(float x, float y, float z, int32_t cellX = 0) {
    KnmCellPoint p{};
    p.m_cell.x = cellX;
    p.m_local = {x, y, z};
    return p;
}

// The members are constructed in declaration order, so the buffer is allocated before the
// constructor body hands it to Init, and it is destroyed only after the tree.
struct Tree {
    explicit Tree(uint32_t n) : buffer(knmDynamicBvhWorkBytes(n) / 16 + 1) {
        bvh.Init(n, buffer.data(), knmDynamicBvhWorkBytes(n));
    }
    // With the default half size a box reaches 1 from its centre on each axis, before the tree
    // adds its margin. The id must not be in the tree already, as Insert stops on a duplicate.
    int32_t Add(uint32_t id, KnmCellPoint c, float half = 1.0f, uint8_t priority = 0) {
        return bvh.Insert(-1, id, 0x1, 0x2, 3, priority, 0xFFFF, 0xFFFF, c, {half, half, half});
    }
    // Needs a tree that is not empty: m_root is -1 then, and the cast would turn it into a huge
    // index.
    const KnmBvhNode& Root() const { return bvh.Node(static_cast<uint32_t>(bvh.m_root)); }
    const KnmBvhNode& Leaf(uint32_t id) const { return bvh.Node(static_cast<uint32_t>(bvh.LeafOf(id))); }

    std::vector<__int128> buffer; // 16-byte aligned
    KnmDynamicBvh bvh{};
};

// Walks the tree and checks every structural invariant; returns the leaves found.
uint32_t CheckTree(const KnmDynamicBvh& t, uint32_t i, uint32_t parent, bool heightsKept) {
    const KnmBvhNode& n = t.Node(i);
    EXPECT_EQ(n.m_parent, parent) << i;
    if (n.IsLeaf()) {
        EXPECT_EQ(t.LeafOf(n.m_proxyId), static_cast<int32_t>(i));
        EXPECT_EQ(n.m_info, 1u);
        return 1;
    }
    const KnmBvhNode& l = t.Node(n.m_left);
    const KnmBvhNode& r = t.Node(n.m_right);
    // Containment is tested rather than equality, since a removal may leave an ancestor with a
    // larger box than its children need.
    EXPECT_TRUE(KnmCellBoxContains(n.m_min, n.m_max, l.m_min, l.m_max)) << i;
    EXPECT_TRUE(KnmCellBoxContains(n.m_min, n.m_max, r.m_min, r.m_max)) << i;
    // The pair search only enters moved nodes to find moved leaves.
    if (((l.m_flags | r.m_flags) & kKnmBvhNodeMoved) != 0) EXPECT_NE(n.m_flags & kKnmBvhNodeMoved, 0) << i;
    if (heightsKept) {
        EXPECT_LT(std::abs(l.m_height - r.m_height), 10) << i;
        EXPECT_EQ(n.m_height, 1 + std::max(l.m_height, r.m_height)) << i;
    }
    const uint32_t leaves = CheckTree(t, n.m_left, i, heightsKept) + CheckTree(t, n.m_right, i, heightsKept);
    EXPECT_EQ(n.m_info, leaves) << i;
    return leaves;
}

// Carves the hash map and then the pool of 2 * n nodes from a buffer of exactly the computed size.
// Zero bytes left over means that the size formula and the carving agree to the byte, so a change
// to either one has to be matched in the other.
TEST(KnmDynamicBvhTest, WorkBytesCoverTheCarvedArrays) {
    for (uint32_t n : {1u, 3u, 100u, 65536u}) {
        KnmHeapManager heap{};
        std::vector<__int128> buffer(knmDynamicBvhWorkBytes(n) / 16);
        heap.Initialize(buffer.data(), knmDynamicBvhWorkBytes(n));
        KnmHashMap map{};
        map.Initialize(&heap, n);
        KnmPoolArray<KnmBvhNode> pool{};
        pool.Initialize(&heap, 2 * n);
        EXPECT_EQ(heap.GetRestBytes(), 0u) << n;
    }
    EXPECT_EQ(knmDynamicBvhWorkBytes(1), 32u + 16 + 16 + 16 + 192 + 16);
}

TEST(KnmDynamicBvhTest, FirstLeavesAndTies) {
    Tree t(8);
    EXPECT_EQ(t.Add(7, DynamicBvhAt(-5, 0, 0), 1.0f, 2), t.bvh.LeafOf(7));
    const KnmBvhNode& first = t.Root();
    EXPECT_EQ(first.m_parent, kKnmBvhNone);
    EXPECT_EQ(first.m_info, 1u);
    EXPECT_EQ(first.m_height, 0);
    EXPECT_EQ(first.m_flags, 2 | 0x0C);
    // This is an exact float comparison, so the expected value is worked out step by step as
    // centre, minus half size, minus the 0.001 margin, giving about -6.001.
    EXPECT_EQ(first.m_min.m_local.x, -5.0f - 1.0f - 0.001f);
    EXPECT_EQ(first.m_max.m_local.z, 1.0f + 0.001f);
    EXPECT_EQ(first.FilterSelf(), 1u);
    EXPECT_EQ(first.FilterTarget(), 2u);

    t.Add(8, DynamicBvhAt(5, 0, 0));
    EXPECT_EQ(t.Root().m_info, 2u);
    EXPECT_EQ(t.Root().m_height, 1);
    EXPECT_EQ(t.Root().m_left, static_cast<uint32_t>(t.bvh.LeafOf(7)));
    EXPECT_EQ(t.Root().m_right, static_cast<uint32_t>(t.bvh.LeafOf(8)));
    EXPECT_EQ(t.bvh.m_numProxies, 2u);

    // Halfway between the two (mirror images, so equal to the bit): the new leaf pairs with the right one.
    t.Add(9, DynamicBvhAt(0, 0, 0));
    EXPECT_EQ(t.Leaf(9).m_parent, t.Leaf(8).m_parent);
    // The parent of the new pair is not the root, so the tree is now leaf 7 on one side and a new
    // inner node holding 8 and 9 on the other.
    EXPECT_NE(t.Leaf(9).m_parent, static_cast<uint32_t>(t.bvh.m_root));
    CheckTree(t.bvh, static_cast<uint32_t>(t.bvh.m_root), kKnmBvhNone, true);
}

TEST(KnmDynamicBvhTest, BoxesCompareInCellTerms) {
    // Cell 1 at local −1000 is the origin of cell 0: the union keeps each corner's own cell.
    Tree t(4);
    t.Add(1, DynamicBvhAt(-1000.0f, 0, 0, 1));
    t.Add(2, DynamicBvhAt(5.0f, 0, 0, 0));
    const KnmBvhNode& root = t.Root();
    // Seen from cell 0 the union runs from -1.001 to 6.001. Its two corners stay in different
    // cells, so subtracting the local numbers alone would give about 1007 instead of 7.002.
    EXPECT_EQ(root.m_min.m_cell.x, 1);
    EXPECT_FLOAT_EQ(root.m_min.m_local.x, -1001.001f);
    EXPECT_EQ(root.m_max.m_cell.x, 0);
    EXPECT_FLOAT_EQ(root.m_max.m_local.x, 6.001f);
    // Both points are the same place written from two cells, so the inclusive comparison holds and
    // the strict one does not.
    KnmCellPoint a = DynamicBvhAt(-1000.0f, 0, 0, 1), b = DynamicBvhAt(0, 0, 0, 0);
    EXPECT_TRUE(KnmCellGreaterEqual(a, b, 0));
    EXPECT_FALSE(KnmCellGreater(a, b, 0));
}

TEST(KnmDynamicBvhTest, RemovalRefitsOnlyTheGrandparentAndLowersEveryCount) {
    Tree t(8);
    EXPECT_EQ(t.bvh.Remove(1), -1) << "absent id in an empty tree: the root, −1";
    t.Add(1, DynamicBvhAt(0, 0, 0));
    t.Add(2, DynamicBvhAt(100, 0, 0));
    t.Add(3, DynamicBvhAt(101, 0, 0));
    t.Add(4, DynamicBvhAt(200, 0, 0)); // far right, so the root's box reaches 201
    const int32_t root = t.bvh.m_root;
    EXPECT_EQ(t.bvh.Remove(99), root) << "absent id: the root, nothing changed";
    EXPECT_EQ(t.Root().m_info, 4u);

    // Read before the removal, because LeafOf(4) is -1 afterwards. The grandparent must lie below
    // the root for this case to work, which with four leaves means a chain: 1 beside the rest, 2
    // beside the pair of 3 and 4.
    const uint32_t grand = t.bvh.Node(t.Leaf(4).m_parent).m_parent;
    // Clears the marks left by the insertions, so that the mark expected on the grandparent can
    // only come from the removal.
    t.bvh.ClearMovedFlags();
    const float rootMaxBefore = t.Root().m_max.m_local.x;
    t.bvh.Remove(4);
    EXPECT_EQ(t.bvh.LeafOf(4), -1);
    EXPECT_EQ(t.Root().m_info, 3u);
    EXPECT_EQ(t.Root().m_max.m_local.x, rootMaxBefore) << "the root keeps its larger box";
    EXPECT_FLOAT_EQ(t.bvh.Node(grand).m_max.m_local.x, 102.001f) << "the grandparent shrinks";
    EXPECT_NE(t.bvh.Node(grand).m_flags & kKnmBvhNodeMoved, 0);
    CheckTree(t.bvh, static_cast<uint32_t>(t.bvh.m_root), kKnmBvhNone, false);

    for (uint32_t id : {1u, 2u}) t.bvh.Remove(id);
    EXPECT_EQ(t.bvh.Remove(3), -1);
    EXPECT_EQ(t.bvh.m_root, -1);
    EXPECT_EQ(t.bvh.m_treeNodes.size(), 0u);
    EXPECT_EQ(t.bvh.m_numProxies, 0u);
}

// Removes a random live id and fills its place with the last one, which costs the same for any
// position. The list must not be empty, since the index is taken modulo its size.
void RemoveAny(Tree& t, std::mt19937& rng, std::vector<uint32_t>& live) {
    const size_t k = rng() % live.size();
    t.bvh.Remove(live[k]);
    live[k] = live.back();
    live.pop_back();
}

TEST(KnmDynamicBvhTest, SeededChurnKeepsTheInvariants) {
    constexpr uint32_t kMax = 512;
    Tree t(kMax);
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> pos(-900.0f, 900.0f);
    std::vector<uint32_t> live;
    // A line of boxes first: sorted insertion is what drives heights apart.
    for (uint32_t id = 0; id < 300; ++id) {
        t.Add(id, DynamicBvhAt(static_cast<float>(id) * 3.0f, 0, 0));
        live.push_back(id);
    }
    CheckTree(t.bvh, static_cast<uint32_t>(t.bvh.m_root), kKnmBvhNone, true);
    // Ids are never reused, so no insertion hits a duplicate. They run far past kMax, which limits
    // how many proxies live at once and not how large an id may be.
    uint32_t next = 300;
    for (int step = 0; step < 3000; ++step) {
        // An empty list forces an insertion and a full one forces a removal, so the tree never
        // exceeds its capacity. Otherwise a random bit decides.
        if (!live.empty() && (live.size() == kMax || rng() % 2 == 0)) {
            RemoveAny(t, rng, live);
        } else {
            t.Add(next, DynamicBvhAt(pos(rng), pos(rng), pos(rng), static_cast<int32_t>(rng() % 3) - 1),
                  0.5f + (rng() % 8));
            live.push_back(next++);
        }
        if (step % 500 == 0) t.bvh.ClearMovedFlags();
    }
    // Everything below needs a root, and 2 * size - 1 would wrap around for an empty list.
    ASSERT_FALSE(live.empty());
    EXPECT_EQ(CheckTree(t.bvh, static_cast<uint32_t>(t.bvh.m_root), kKnmBvhNone, false), live.size());
    EXPECT_EQ(t.bvh.m_numProxies, live.size());
    // Each inner node has exactly two children, so n leaves come with n - 1 inner nodes.
    EXPECT_EQ(t.bvh.m_treeNodes.size(), 2 * live.size() - 1);
    t.bvh.ClearMovedFlags();
    // This scans pool slots instead of walking the tree, so freed slots inside the used range have
    // to be skipped.
    for (uint32_t i = 0; i < t.bvh.m_treeNodes.usedRange(); ++i)
        if (!t.bvh.m_treeNodes.IsFree(i)) EXPECT_EQ(t.bvh.Node(i).m_flags & kKnmBvhNodeMoved, 0);
}

// Every moved node's parent is moved too.
bool MovedMarksClosedUpward(const KnmDynamicBvh& t) {
    for (uint32_t i = 0; i < t.m_treeNodes.usedRange(); ++i) {
        if (t.m_treeNodes.IsFree(i)) continue;
        const KnmBvhNode& n = t.Node(i);
        if ((n.m_flags & kKnmBvhNodeMoved) != 0 && n.m_parent != kKnmBvhNone &&
            (t.Node(n.m_parent).m_flags & kKnmBvhNodeMoved) == 0)
            return false;
    }
    return true;
}

// Removals leave stale heights, so a later insertion can rotate at a node whose shorter side
// holds the new leaf and put it under an unmarked node (seed 0 did at its 2,234th change).
TEST(KnmDynamicBvhTest, MovedMarksStayClosedUpwardThroughRotations) {
    for (uint32_t seed = 0; seed < 3; ++seed) {
        constexpr uint32_t kMax = 512;
        Tree t(kMax);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> pos(-900.0f, 900.0f);
        std::vector<uint32_t> live;
        for (uint32_t id = 0; id < 300; ++id) {
            t.Add(id, DynamicBvhAt(static_cast<float>(id) * 3.0f, 0, 0));
            live.push_back(id);
        }
        uint32_t next = 300;
        for (int step = 0; step < 3000; ++step) {
            t.bvh.ClearMovedFlags(); // only this change's marks
            if (!live.empty() && (live.size() == kMax || rng() % 2 == 0)) {
                RemoveAny(t, rng, live);
            } else {
                // About a third of the new boxes land on the original line, for example id 301 at
                // x = 3, so they crowd into the part of the tree that sorted insertion built.
                const float x = rng() % 3 == 0 ? static_cast<float>(next % 300) * 3.0f : pos(rng);
                t.Add(next, DynamicBvhAt(x, 0, rng() % 2 ? 0 : pos(rng)),
                      0.5f + static_cast<float>(rng() % 8));
                live.push_back(next++);
            }
            ASSERT_TRUE(MovedMarksClosedUpward(t.bvh)) << "seed " << seed << ", change " << step;
        }
    }
}

TEST(KnmDynamicBvhTest, CheckInfoAndPrintWalkWithoutChangingTheTree) {
    // Static storage lets the lambda use the string without capturing it. The string also survives
    // a repeated run of the test, hence the clear below.
    static std::string printed;
    printed.clear();
    const tb::DebugSink previous = tb::SetDebugSink([](const char* text) { printed += text; });
    Tree t(8);
    t.bvh.Print();
    EXPECT_EQ(printed, "") << "an empty tree prints nothing, not even the header";
    t.Add(1, DynamicBvhAt(0, 0, 0));
    t.Add(2, DynamicBvhAt(10, 0, 0));
    t.Add(3, DynamicBvhAt(11, 0, 0));
    std::vector<uint16_t> heights;
    // Heights are saved before printing and compared afterwards, to show that Print leaves them
    // alone.
    for (uint32_t i = 0; i < t.bvh.m_treeNodes.usedRange(); ++i) heights.push_back(t.bvh.Node(i).m_height);
    t.bvh.Print();
    tb::SetDebugSink(previous);
    EXPECT_EQ(printed.rfind("------------ Dynamic AABB Tree ------------\n", 0), 0u) << printed;
    EXPECT_NE(printed.find("\n----"), std::string::npos) << "two hyphens per level: " << printed;
    EXPECT_NE(printed.find("depth:2 shift:1"), std::string::npos) << printed;
    EXPECT_NE(printed.find("proxyId 3 \n"), std::string::npos) << printed;
    for (uint32_t i = 0; i < t.bvh.m_treeNodes.usedRange(); ++i)
        EXPECT_EQ(t.bvh.Node(i).m_height, heights[i]) << i;

    const uint32_t root = static_cast<uint32_t>(t.bvh.m_root);
    EXPECT_EQ(t.bvh.CheckInfo(root), 3u);
    EXPECT_EQ(t.bvh.CheckInfo(static_cast<uint32_t>(t.bvh.LeafOf(2))), 1u);
    // Breaks the rule that a leaf counts as 1, which CheckInfo must notice on its way down from
    // the root. It comes last because the tree stays inconsistent from here on.
    t.bvh.Node(static_cast<uint32_t>(t.bvh.LeafOf(3))).m_info = 2;
    EXPECT_DEATH(t.bvh.CheckInfo(root), "knm_broadphase:824 \\(node.info == 1\\)");
}

TEST(KnmDynamicBvhTest, ContractViolationsStop) {
    // With room for two proxies the second Add cannot fail for lack of space, so only the repeated
    // id can stop it.
    Tree t(2);
    t.Add(1, DynamicBvhAt(0, 0, 0));
    EXPECT_DEATH(t.Add(1, DynamicBvhAt(0, 0, 0)), "knm_dynamic_bvh:49 \\(!proxyExists\\)");
}

} // namespace
