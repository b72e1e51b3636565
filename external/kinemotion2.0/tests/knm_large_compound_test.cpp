// Large compounds: the tree's insert and remove, its walks against brute force, its box, and the
// contacts of a compound against shapes and compounds.
#include "external/kinemotion2.0/tests/knm_compound_fixtures.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_allocator.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_mpr_solver.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_quantization.h"
#include "external/kinemotion2.0/src/low_level/rigidbody/knm_large_compound_contacts.h"

#include "core/system/debug_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>

namespace {

using namespace knm_compound_fixtures;

// Gathers what the debug sink receives. It is shared by the tests that print, so each clears it
// first and then reads it as one string.
std::string g_printed;
// Matches the debug sink's signature. It appends, so a printout that arrives in several calls
// still ends up as one text.
void Capture(const char* text) {
    g_printed += text;
}

// Works for inner nodes as well as leaves: the tests also call it on the root, since both kinds
// keep their box in the same two fields.
KnmAabb LeafBox(const KnmLargeCompound& c, uint32_t node) {
    const KnmCompoundNode& n = c.m_nodes.Get(node);
    return KnmAabb_Set(n.m_aabbMin, n.m_aabbMax);
}

// Checks the size query against hand-worked sums, then each refusal of set-up, with one argument
// wrong at a time so the error code can have only one cause. For 10 shapes the sum is 2000 bytes,
// which leaves room in the 4096-byte buffer even when the start is moved by 8.
TEST(KnmLargeCompoundTest, BufferSizeAndSetUpRefusals) {
    EXPECT_EQ(knmLargeCompoundBytes(0), 96u) << "six terms of 16";
    EXPECT_EQ(knmLargeCompoundBytes(1), 16u + 112u + 16u + 16u + 80u + 16u);
    EXPECT_EQ(knmLargeCompoundBytes(10), 80u + 1040u + 16u + 48u + 800u + 16u);
    EXPECT_EQ(knmLargeCompoundBytes(0x40000000u), 0xFFFFFFFFu) << "past 32 bits fits no buffer";

    alignas(16) static uint8_t buffer[4096];
    KnmLargeCompound c{};
    const uint32_t need = knmLargeCompoundBytes(10);
    EXPECT_EQ(knmLargeCompoundInit(&c, 10, buffer, need - 1), KNM_ERR_OUT_OF_BUFFER);
    EXPECT_EQ(knmLargeCompoundInit(&c, 10, nullptr, need), KNM_ERR_INVALID_VALUE);
    // Offset 8 breaks the 16-byte alignment while the size stays sufficient, so only the alignment
    // can be refused.
    EXPECT_EQ(knmLargeCompoundInit(&c, 10, buffer + 8, need), KNM_ERR_INVALID_ALIGN);
    ASSERT_EQ(knmLargeCompoundInit(&c, 10, buffer, need), KNM_OK);
    EXPECT_EQ(c.m_root, kKnmCompoundNone);
    EXPECT_EQ(c.m_shapes.capacity(), 10u);
    // Two nodes per shape are enough: a binary tree with n leaves has n - 1 inner nodes, so 10
    // shapes use at most 19 of the 20.
    EXPECT_EQ(c.m_nodes.capacity(), 20u);
    EXPECT_LE(c.m_heap.GetAllocatedBytes(), need) << "the pools fit the size the query gave";
}

// Follows one small tree from the first leaf to empty. The order matters: each step checks the
// links left by the one before, and the ids a, b and d stay valid only until their leaf is
// removed.
TEST(KnmLargeCompoundTest, InsertAndRemoveKeepTheTreeAndNeverShrinkBoxes) {
    Compound k(8);
    KnmLargeCompound& c = k.c;
    KnmShape first = Placed(Box(1.0f), {0, 0, 0});
    // Two different words, so that swapping them on the way into the leaf would show below.
    first.m_categoryBits = 0x5, first.m_collidesWithBits = 0x9;
    const uint32_t a = k.Add(first);
    EXPECT_EQ(c.m_root, a) << "the first leaf is the root";
    const KnmCompoundNode& leaf = c.m_nodes.Get(a);
    EXPECT_EQ(leaf.m_nodeFlags, kKnmCompoundNodeInUse | kKnmCompoundNodeLeaf);
    EXPECT_EQ(leaf.m_parent, kKnmCompoundNone);
    EXPECT_EQ(leaf.m_childA, 0x5u) << "a leaf's child words are its filter words";
    EXPECT_EQ(leaf.m_childB, 0x9u);
    // Written as centre minus half extent minus margin, in float, because EXPECT_EQ compares
    // exactly and a literal such as -1.001f could round differently.
    EXPECT_EQ(leaf.m_aabbMin.x, 0.0f - 1.0f - 0.001f);
    EXPECT_EQ(leaf.m_aabbMax.z, 0.0f + 1.0f + 0.001f);

    // The second insert needs an inner node above both leaves. The old root becomes its first
    // child and the new leaf its second, and the x maximum becomes 5 + 1 + 0.001 = 6.001.
    const uint32_t b = k.Add(Placed(Box(1.0f), {5, 0, 0}));
    const KnmCompoundNode& root = c.m_nodes.Get(c.m_root);
    EXPECT_FALSE(root.IsLeaf());
    EXPECT_EQ(root.m_childA, a);
    EXPECT_EQ(root.m_childB, b);
    EXPECT_EQ(root.m_aabbMax.x, 6.001f);
    EXPECT_EQ(c.m_nodes.Get(a).m_parent, c.m_root);

    // A third leaf near the second descends that way; taking it out again leaves the boxes as
    // they were, larger than their children.
    const uint32_t d = k.Add(Placed(Box(1.0f), {9, 0, 0}));
    const KnmAabb before = LeafBox(c, c.m_root);
    // With d in the tree the root reaches x = 10.001. Once d is gone, the union of a and b ends at
    // 6.001, which the old box already holds, so the box is left alone and the call returns the
    // node where the refit stopped.
    const uint32_t stoppedAt = knmLargeCompoundRemove(&c, d);
    EXPECT_EQ(stoppedAt, c.m_root) << "the union lies within the old box: the refit stops at once";
    EXPECT_EQ(LeafBox(c, c.m_root).m_max.x, before.m_max.x);
    EXPECT_GT(LeafBox(c, c.m_root).m_max.x, LeafBox(c, b).m_max.x);
    // The printout doubles as a consistency check here: the word "error!" must not appear in it.
    // The earlier sink is put back right after, because the sink outlives this test.
    g_printed.clear();
    const tb::DebugSink previous = tb::SetDebugSink(&Capture);
    knmLargeCompoundPrint(&c);
    tb::SetDebugSink(previous);
    EXPECT_EQ(g_printed.find("error!"), std::string::npos) << g_printed;

    EXPECT_EQ(knmLargeCompoundRemove(&c, a), b) << "one of two removed: the other is the root";
    EXPECT_EQ(c.m_root, b);
    EXPECT_EQ(c.m_nodes.Get(b).m_parent, kKnmCompoundNone);
    EXPECT_EQ(knmLargeCompoundRemove(&c, b), kKnmCompoundNone) << "the last leaf empties the tree";
    EXPECT_EQ(c.m_root, kKnmCompoundNone);
    EXPECT_EQ(c.m_nodes.size(), 0u);

    // Removing leaves emptied the node pool; clearing must empty the shape pool too, which still
    // has to be at zero before the next Add.
    knmLargeCompoundClear(&c);
    EXPECT_EQ(c.m_shapes.size(), 0u);
    EXPECT_EQ(k.Add(Sphere(1.0f)), 0u) << "a cleared pool hands out ids from 0 again";
}

// Compares the whole printout character by character. The two leaves take ids 0 and 1 and the
// inner node made by the second insert takes 2, so the root line comes first and its children
// follow, indented, first child first.
TEST(KnmLargeCompoundTest, PrintListsTheTreeDepthFirst) {
    Compound k(4);
    k.Add(Placed(Sphere(1.0f), {0, 0, 0}));
    k.Add(Placed(Sphere(1.0f), {4, 0, 0}));
    g_printed.clear();
    const tb::DebugSink previous = tb::SetDebugSink(&Capture);
    knmLargeCompoundPrint(&k.c);
    tb::SetDebugSink(previous);
    // Formats the size with "%f", as the printout does, so the expected text carries the same
    // rounding instead of digits typed in by hand.
    auto volume = [&](uint32_t node) {
        char text[32];
        std::snprintf(text, sizeof(text), "%f", static_cast<double>(KnmAabb_Size(LeafBox(k.c, node))));
        return std::string(text);
    };
    EXPECT_EQ(g_printed, "------------ Dynamic AABB Tree ------------\n"
                         "2 parent:-1 child:0,1 volume " +
                             volume(2) + "\n  0 shapeId:0 parent:2 child:-1,-1 volume " + volume(0) +
                             "\n  1 shapeId:1 parent:2 child:-1,-1 volume " + volume(1) + "\n");
    // The number is the sum of the box's three sides, not their product: the root spans -1.001 to
    // 5.001 in x and 2.002 in y and z, and 6.002 + 2.002 + 2.002 = 10.006. Only six characters are
    // compared, which leaves out the float noise in the last digits.
    EXPECT_EQ(volume(2).substr(0, 6), "10.006");
    EXPECT_EQ(k.c.m_nodes.Get(1).m_depth, 1u);
}

// Children scattered at random with random filter words; walks compared with every leaf tested
// on its own (a leaf's box lies inside its ancestors', so no ancestor can hide it).
struct Scene {
    Compound k{600};
    std::vector<uint32_t> leaves; // by shape index; kKnmCompoundNone once removed
    // The fixed seed makes each Scene identical. The tests go on drawing their queries from this
    // same generator, so a change to the number of draws in the constructor changes those queries
    // too.
    std::mt19937 rng{7};

    Scene() {
        std::uniform_real_distribution<float> pos(-20.0f, 20.0f), size(0.1f, 1.5f);
        for (int i = 0; i < 600; ++i) {
            KnmShape s = i % 3 == 0   ? Sphere(size(rng))
                         : i % 3 == 1 ? Box(size(rng))
                                      : Capsule(size(rng), 0.3f);
            // A braced list is evaluated left to right, so the three draws have a fixed order and
            // the layout is repeatable. Halving y makes the cloud 40 by 20 by 40.
            s.m_offsetPosition = {pos(rng), pos(rng) * 0.5f, pos(rng)};
            // One of four category bits, and for about one child in five a mask that accepts only
            // the first bit, so that filters reject some children whose boxes do overlap.
            s.m_categoryBits = 1u << (rng() % 4);
            s.m_collidesWithBits = rng() % 5 == 0 ? 0x1u : 0xFu;
            // Ties the child to its shape index, so a walk that reports the right node with the
            // wrong shape fails the comparison.
            s.m_userData = 1000 + i;
            leaves.push_back(k.Add(s));
        }
        // Takes out 86 of the 600 children (0, 7, ... 595), so the walks run over a tree that has
        // been relinked. The leaf goes first, then its shape. Using i as the shape index relies on
        // the pool having handed out indices in insertion order.
        for (int i = 0; i < 600; i += 7) {
            knmLargeCompoundRemove(&k.c, leaves[i]);
            k.c.m_shapes.Remove(static_cast<uint32_t>(i));
            leaves[i] = kKnmCompoundNone;
        }
    }
};

// Returns true so that the walk runs to its end. A failed insert means the walk reported the same
// child twice, which the set alone would hide.
bool Collect(uint32_t node, const KnmShape* child, void* user) {
    auto* seen = static_cast<std::set<std::pair<uint32_t, uint64_t>>*>(user);
    EXPECT_TRUE(seen->insert({node, child->m_userData}).second) << "each child once";
    return true;
}

// Runs 200 random boxes and lines through the tree and through a plain loop over the leaves, and
// compares the two sets. The loop uses the same filter and overlap functions on the leaf boxes, so
// a difference points at the descent.
TEST(KnmLargeCompoundTest, BoxAndLineWalksFindWhatBruteForceFinds) {
    Scene scene;
    const KnmLargeCompound& c = scene.k.c;
    std::uniform_real_distribution<float> pos(-22.0f, 22.0f), size(0.0f, 6.0f);
    size_t found = 0;
    for (int q = 0; q < 200; ++q) {
        KnmCompoundQueryBox query;
        const KnmFloat3 centre = {pos(scene.rng), pos(scene.rng) * 0.5f, pos(scene.rng)};
        const KnmFloat3 half = {size(scene.rng), size(scene.rng), size(scene.rng)};
        query.m_aabbMin = centre - half, query.m_aabbMax = centre + half;
        query.m_filterSelf = 1u << (scene.rng() % 4);
        query.m_filterTarget = q % 4 == 0 ? 0x3u : 0xFu;
        std::set<std::pair<uint32_t, uint64_t>> walked, expected;
        c.QueryBox(&Collect, query, &walked);

        // The z component is fixed at 1, so the direction cannot be zero. Every fifth line has y =
        // 0 and runs parallel to two faces of each box, the case where a slab test would divide by
        // zero.
        const KnmFloat3 start = centre,
                        direction = {pos(scene.rng), q % 5 == 0 ? 0.0f : pos(scene.rng), 1.0f};
        std::set<std::pair<uint32_t, uint64_t>> cast, crossed;
        c.CastLine(start, direction, query.m_filterSelf, query.m_filterTarget, &Collect, &cast);

        const KnmAabb qb = KnmAabb_Set(query.m_aabbMin, query.m_aabbMax);
        for (uint32_t i = 0; i < scene.leaves.size(); ++i) {
            if (scene.leaves[i] == kKnmCompoundNone) continue;
            // A leaf keeps its category and collision words in m_childA and m_childB, so they are
            // passed to the filter directly, without looking up the shape.
            const KnmCompoundNode& n = c.m_nodes.Get(scene.leaves[i]);
            if (!knmCompoundFilterPass(n.m_childA, n.m_childB, query.m_filterSelf, query.m_filterTarget))
                continue;
            const KnmAabb box = LeafBox(c, scene.leaves[i]);
            if (KnmAabb_Overlap(box, qb)) expected.insert({scene.leaves[i], 1000u + i});
            if (KnmLineIntersectsBox(box, start, direction)) crossed.insert({scene.leaves[i], 1000u + i});
        }
        EXPECT_EQ(walked, expected) << "query " << q;
        EXPECT_EQ(cast, crossed) << "line " << q;
        found += walked.size();
    }
    // Two sets that are both empty would also compare equal, so the 200 queries together must find
    // more than 400 children.
    EXPECT_GT(found, 400u) << "the queries must reach children";

    // Touching boxes overlap.
    const uint32_t leaf = scene.leaves[1];
    KnmCompoundQueryBox touch;
    // The query's lowest corner is exactly the leaf's highest corner. The two share a single
    // point, which must count as overlap.
    touch.m_aabbMin = c.m_nodes.Get(leaf).m_aabbMax;
    touch.m_aabbMax = touch.m_aabbMin + KnmFloat3{1, 1, 1};
    std::set<std::pair<uint32_t, uint64_t>> touched;
    c.QueryBox(&Collect, touch, &touched);
    EXPECT_EQ(touched.count({leaf, 1001u}), 1u);
}

bool CollectPair(uint32_t nodeA, const KnmShape*, uint32_t nodeB, const KnmShape*, void* user) {
    static_cast<std::set<std::pair<uint32_t, uint32_t>>*>(user)->insert({nodeA, nodeB});
    return true;
}

// Walks two trees against each other and compares with a loop over all leaf pairs. Both scenes use
// the same seed and are identical, so the transform is what keeps the children from simply meeting
// their own copies.
TEST(KnmLargeCompoundTest, TreeAgainstTreeFindsEveryOverlappingLeafPair) {
    Scene a, b;
    const KnmTransform3 bInA = Turned({0.3f, 1.0f, 0.2f}, 0.7f, {3.0f, -1.0f, 2.0f});
    // Clears the sign bits to get the rotation's absolute values: -0.0f has only its sign bit set,
    // and andnot keeps the other bits.
    const KnmMatrix3 absR = {{_mm_andnot_ps(_mm_set1_ps(-0.0f), bInA.col[0]),
                              _mm_andnot_ps(_mm_set1_ps(-0.0f), bInA.col[1]),
                              _mm_andnot_ps(_mm_set1_ps(-0.0f), bInA.col[2])}};
    std::set<std::pair<uint32_t, uint32_t>> walked, expected;
    a.k.c.CollideCompound(b.k.c, bInA, &CollectPair, &walked);
    for (uint32_t la : a.leaves) {
        if (la == kKnmCompoundNone) continue;
        const KnmCompoundNode& na = a.k.c.m_nodes.Get(la);
        for (uint32_t lb : b.leaves) {
            if (lb == kKnmCompoundNone) continue;
            const KnmCompoundNode& nb = b.k.c.m_nodes.Get(lb);
            if (!knmCompoundFilterPass(na.m_childA, na.m_childB, nb.m_childA, nb.m_childB)) continue;
            // Expresses b's leaf box in a's space: the centre goes through the full transform, the
            // half extents through the absolute rotation. That gives the smallest axis-aligned box
            // around the turned one. For a quarter turn about z, half extents (1, 2, 3) become (2,
            // 1, 3).
            const KnmFloat3 centre = KnmTransform3_MulFloat3(bInA, (nb.m_aabbMin + nb.m_aabbMax) * 0.5f);
            const KnmFloat3 half = KnmMatrix3_MulFloat3(absR, (nb.m_aabbMax - nb.m_aabbMin) * 0.5f);
            if (KnmAabb_Overlap(LeafBox(a.k.c, la), KnmAabb_Set(centre - half, centre + half)))
                expected.insert({la, lb});
        }
    }
    EXPECT_EQ(walked, expected);
    EXPECT_GT(expected.size(), 100u);
}

std::atomic<int> g_spills{0};
void* CountingAllocate(size_t alignment, size_t bytes) {
    ++g_spills;
    // The size is rounded up because aligned_alloc expects a multiple of the alignment: 100 bytes
    // at alignment 16 become 112.
    return std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
}
// Allocates, copies the smaller of the two sizes and frees the old block. It does not raise
// g_spills, so the count covers fresh allocations only and not a stack that grows again.
void* PlainReallocate(void* block, size_t oldBytes, size_t alignment, size_t bytes) {
    void* p = std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
    std::memcpy(p, block, std::min(oldBytes, bytes));
    std::free(block);
    return p;
}
void PlainFree(void* block) {
    std::free(block);
}

bool CountLeaf(uint32_t, const KnmShape*, void* user) {
    ++*static_cast<uint32_t*>(user);
    return true;
}

// Builds a degenerate tree and runs four walks over it: box, line, each leaf and print. Each must
// still reach all 1500 children once its pending nodes outgrow the fixed stack, and the allocation
// hooks show that it did outgrow it.
TEST(KnmLargeCompoundTest, WalksDeeperThanTheirStackSpillInsteadOfStopping) {
    // Every child inserted at the first leaf: the path to it runs through first children only, so
    // each walk keeps every second child pending, far more than its 512 entries.
    constexpr uint32_t kChildren = 1500;
    Compound k(kChildren);
    const uint32_t first = k.Add(Placed(Sphere(0.4f), {0, 0, 0}));
    for (uint32_t i = 1; i < kChildren; ++i) {
        const KnmShape s = Placed(Sphere(0.4f), {static_cast<float>(i), 0, 0});
        // Pushes the shape and inserts the leaf in two steps, because the start node has to be
        // given: passing the first leaf puts a new inner node directly above it each time.
        const uint32_t index = k.c.m_shapes.Push(s);
        knmLargeCompoundInsert(&k.c, first, index, ~0u, ~0u, s.m_offsetPosition, {0.4f, 0.4f, 0.4f});
    }
    uint32_t depth = 0;
    for (uint32_t n = first; k.c.m_nodes.Get(n).m_parent != kKnmCompoundNone; n = k.c.m_nodes.Get(n).m_parent)
        ++depth;
    // Each insert after the first adds one level above the first leaf, so 1500 children give a
    // depth of 1499.
    EXPECT_EQ(depth, kChildren - 1);

    const KnmAllocationHooks counting = {&CountingAllocate, &PlainReallocate, &PlainFree};
    // The hooks stay in force after the test, so the earlier ones are kept and put back. All four
    // walks lie between the two calls, so that a block from CountingAllocate is not released
    // through another set's free.
    const KnmAllocationHooks previous = Knm_SetAllocationHooks(&counting);
    g_spills = 0;
    KnmCompoundQueryBox all;
    all.m_aabbMin = {-1, -1, -1};
    // The last child's centre is at x = 1499 and its box ends near 1499.4, so a maximum of 1500
    // takes in every child. The line below runs along the x axis through all the centres.
    all.m_aabbMax = {static_cast<float>(kChildren), 1, 1};
    std::set<std::pair<uint32_t, uint64_t>> walked, cast;
    k.c.QueryBox(&Collect, all, &walked);
    k.c.CastLine({-5, 0, 0}, {1, 0, 0}, ~0u, ~0u, &Collect, &cast);
    uint32_t leaves = 0;
    knmLargeCompoundForEachLeaf(&k.c, &CountLeaf, &leaves);
    g_printed.clear();
    const tb::DebugSink sink = tb::SetDebugSink(&Capture);
    knmLargeCompoundPrint(&k.c);
    tb::SetDebugSink(sink);
    Knm_SetAllocationHooks(&previous);

    EXPECT_GE(g_spills.load(), 4) << "each of the four walks went past its stack";
    EXPECT_EQ(walked.size(), kChildren);
    EXPECT_EQ(cast.size(), kChildren);
    EXPECT_EQ(leaves, kChildren);
    // 1 heading, 1500 leaves and 1499 inner nodes make 3000 lines.
    EXPECT_EQ(std::count(g_printed.begin(), g_printed.end(), '\n'), 2 * kChildren)
        << "heading and every node";
}

// Counts the call before it answers: the first returns true (1 < 2), the second false. A count
// above 2 would mean the walk went on after being told to stop.
bool StopAfterTwo(uint32_t, const KnmShape*, void* user) {
    return ++*static_cast<uint32_t*>(user) < 2;
}

// Pins down three parts of the walks' contract: the order of the leaves, the early stop on a false
// answer, and that an empty compound or a null callback leads to no calls.
TEST(KnmLargeCompoundTest, FirstChildFirstAndAFalseAnswerEndsTheWalk) {
    Compound k(8);
    std::vector<uint32_t> leaves;
    for (int i = 0; i < 6; ++i) leaves.push_back(k.Add(Placed(Box(0.5f), {static_cast<float>(i * 3), 0, 0})));
    std::vector<uint32_t> order;
    knmLargeCompoundForEachLeaf(
        &k.c,
        [](uint32_t node, const KnmShape*, void* user) {
            static_cast<std::vector<uint32_t>*>(user)->push_back(node);
            return true;
        },
        &order);
    // Depth first, first child first: the same order a walk by hand gives.
    std::vector<uint32_t> expected, stack = {k.c.m_root};
    while (!stack.empty()) {
        const uint32_t n = stack.back();
        stack.pop_back();
        const KnmCompoundNode& node = k.c.m_nodes.Get(n);
        if (node.IsLeaf()) {
            expected.push_back(n);
            continue;
        }
        // The second child is pushed first so that the first child is popped first.
        stack.push_back(node.m_childB);
        stack.push_back(node.m_childA);
    }
    EXPECT_EQ(order, expected);
    EXPECT_EQ(order.size(), 6u);

    uint32_t calls = 0;
    knmLargeCompoundForEachLeaf(&k.c, &StopAfterTwo, &calls);
    EXPECT_EQ(calls, 2u);
    calls = 0;
    KnmCompoundQueryBox all;
    all.m_aabbMin = {-10, -10, -10}, all.m_aabbMax = {30, 10, 10};
    k.c.QueryBox(&StopAfterTwo, all, &calls);
    EXPECT_EQ(calls, 2u);
    knmLargeCompoundForEachLeaf(&k.c, nullptr, nullptr); // no callback: nothing to do

    // One counter serves all the walks over the empty compound and must stay at 0. The pair walk
    // gets a null user pointer, which CollectPair would dereference, so that walk must not call
    // back either.
    Compound empty(2);
    calls = 0;
    empty.c.QueryBox(&StopAfterTwo, all, &calls);
    empty.c.CastLine({0, 0, 0}, {1, 0, 0}, ~0u, ~0u, &StopAfterTwo, &calls);
    empty.c.CollideCompound(k.c, At(0, 0, 0), &CollectPair, nullptr);
    knmLargeCompoundForEachLeaf(&empty.c, &StopAfterTwo, &calls);
    EXPECT_EQ(calls, 0u);
}

// The same children into a compound with its query index and one without: every box walk must
// report the same leaves in the same order, and stop at the same one.
struct Twins {
    // Both compounds must go through the same inserts and removals in the same order. Only then do
    // they hand out the same node ids, which lets one list of leaves serve both and lets the
    // visits be compared id by id.
    Compound indexed, plain;
    std::vector<uint32_t> leaves;
    explicit Twins(uint32_t n) : indexed(n), plain(n, false) {}
    void Add(const KnmShape& s, uint32_t start = kKnmCompoundNone) {
        const uint32_t a = indexed.c.m_shapes.Push(s), b = plain.c.m_shapes.Push(s);
        KnmFloat3 lo{}, hi{};
        // The insert takes a centre and half extents, so the shape's corners are converted: 4 to 6
        // becomes centre 5, half extent 1.
        knmGetShapeAabb(&s, &lo, &hi);
        const uint32_t la = knmLargeCompoundInsert(&indexed.c, start, a, s.m_categoryBits,
                                                   s.m_collidesWithBits, (lo + hi) * 0.5f, (hi - lo) * 0.5f);
        const uint32_t lb = knmLargeCompoundInsert(&plain.c, start, b, s.m_categoryBits, s.m_collidesWithBits,
                                                   (lo + hi) * 0.5f, (hi - lo) * 0.5f);
        // A fatal failure leaves only this method, before the leaf is recorded; the calling test
        // carries on.
        ASSERT_EQ(la, lb);
        leaves.push_back(la);
    }
    // i is a position in the list, not a shape index: erasing moves later leaves down by one. The
    // shape pools are not touched here.
    void Remove(uint32_t i) {
        EXPECT_EQ(knmLargeCompoundRemove(&indexed.c, leaves[i]), knmLargeCompoundRemove(&plain.c, leaves[i]));
        leaves.erase(leaves.begin() + i);
    }
};

struct Visits {
    std::vector<uint32_t> nodes;
    // The largest value stands for no limit, since no walk in these tests reports that many nodes.
    uint32_t stopAfter = ~0u;
};
// Notes the node before deciding, so a limit of 3 leaves exactly three nodes in the list,
// including the one at which the walk was stopped.
bool Record(uint32_t node, const KnmShape*, void* user) {
    auto* v = static_cast<Visits*>(user);
    v->nodes.push_back(node);
    return v->nodes.size() < v->stopAfter;
}

// Compares order as well as content, since a caller that stops early sees a different set of
// children if the order differs. The layouts cover random overlap, a packed grid, a tree as deep
// as it has children, and a tree changed after its index was built.
TEST(KnmLargeCompoundTest, BoxWalksThroughTheIndexMatchTheWalkDownTheTree) {
    enum Layout { kScattered, kBricks, kChain, kRemoved };
    const struct {
        const char* what;
        Layout layout;
    } cases[] = {{"scattered", kScattered}, {"bricks", kBricks}, {"chain", kChain}, {"removed", kRemoved}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        constexpr uint32_t kChildren = 1000;
        // The 100 extra slots are for the insertions at the end: Twins::Remove takes out leaves
        // but does not give shape slots back.
        Twins t(kChildren + 100);
        ASSERT_NE(t.indexed.c.m_queryIndex, nullptr);
        ASSERT_EQ(t.plain.c.m_queryIndex, nullptr);
        std::mt19937 rng(31);
        std::uniform_real_distribution<float> pos(0.0f, 20.0f), size(0.1f, 1.0f), extent(0.0f, 3.0f);
        std::vector<uint32_t> order(kChildren);
        for (uint32_t i = 0; i < kChildren; ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        for (uint32_t i = 0; i < kChildren; ++i) {
            KnmShape s = c.layout == kBricks ? Box(0.5f) : i % 2 == 0 ? Box(size(rng)) : Sphere(size(rng));
            // Bricks fill a 10 by 10 by 10 grid of unit cells, in shuffled order: number 437 goes
            // to (7.5, 3.5, 4.5). Neighbours share faces, so many boxes touch.
            s.m_offsetPosition = c.layout == kBricks
                                     ? KnmFloat3{static_cast<float>(order[i] % 10) + 0.5f,
                                                 static_cast<float>(order[i] / 10 % 10) + 0.5f,
                                                 static_cast<float>(order[i] / 100) + 0.5f}
                                     : KnmFloat3{pos(rng), pos(rng), pos(rng)};
            s.m_categoryBits = 1u << (rng() % 4);
            s.m_collidesWithBits = rng() % 5 == 0 ? 0x1u : 0xFu;
            // The chain: every child at the first leaf, a tree as deep as it has children.
            t.Add(s, c.layout == kChain && !t.leaves.empty() ? t.leaves[0] : kKnmCompoundNone);
        }
        Visits first;
        KnmCompoundQueryBox some;
        some.m_aabbMax = {5, 5, 5};
        // One walk after the inserts leaves the state at 1, short of ready. The 600 walks in each
        // compare call below are what carries it to ready.
        t.indexed.c.QueryBox(&Record, some, &first);
        EXPECT_EQ(t.indexed.c.m_queryIndexState, 1u) << "the first walks after a change go down the tree";
        auto compare = [&](const char* when) {
            std::vector<KnmCompoundQueryBox> queries(300);
            for (uint32_t q = 0; q < queries.size(); ++q) {
                const KnmFloat3 centre = {pos(rng), pos(rng), pos(rng)};
                const KnmFloat3 half = {extent(rng), extent(rng), extent(rng)};
                queries[q].m_aabbMin = centre - half, queries[q].m_aabbMax = centre + half;
                // The mix gives queries with one, both or neither word restricted. Queries 1 and
                // 2, the largest boxes below, are divisible by neither 3 nor 4 and so keep both
                // filters open.
                queries[q].m_filterSelf = q % 3 == 0 ? 1u << (rng() % 4) : ~0u;
                queries[q].m_filterTarget = q % 4 == 0 ? 0x3u : ~0u;
            }
            const float inf = std::numeric_limits<float>::infinity(),
                        nan = std::numeric_limits<float>::quiet_NaN();
            // Touching a leaf's corner, more leaves than the index keeps, everything, inside out, a NaN.
            const KnmCompoundNode& leaf = t.plain.c.m_nodes.Get(t.leaves[7]);
            queries[0].m_aabbMin = leaf.m_aabbMax, queries[0].m_aabbMax = leaf.m_aabbMax + KnmFloat3{1, 1, 1};
            queries[1].m_aabbMin = {0, 0, 0}, queries[1].m_aabbMax = {20, 20, 10};
            queries[2].m_aabbMin = {-inf, -inf, -inf}, queries[2].m_aabbMax = {inf, inf, inf};
            // The minimum x of 5 lies above the maximum x of 4. As with the NaN below, the test
            // does not fix the answer, only that both walks give the same one.
            queries[3].m_aabbMin = {5, 5, 5}, queries[3].m_aabbMax = {4, 6, 6};
            queries[4].m_aabbMin = {nan, 0, 0}, queries[4].m_aabbMax = {20, 20, 20};
            size_t found = 0;
            for (uint32_t q = 0; q < queries.size(); ++q) {
                // Each query runs to the end and then again with a stop at the third leaf, so an
                // index that finds its leaves in another order is caught at the cut.
                for (const uint32_t stop : {~0u, 3u}) {
                    Visits a, b;
                    a.stopAfter = b.stopAfter = stop;
                    t.indexed.c.QueryBox(&Record, queries[q], &a);
                    t.plain.c.QueryBox(&Record, queries[q], &b);
                    ASSERT_EQ(a.nodes, b.nodes) << when << ", query " << q << ", stop " << stop;
                    found += a.nodes.size();
                }
            }
            EXPECT_GT(found, 1000u) << when;
            EXPECT_EQ(t.indexed.c.m_queryIndexState, kKnmCompoundIndexReady) << when;
        };
        compare("built");
        if (c.layout != kRemoved) continue;
        // A change leaves the index stale; the next walk builds it again.
        for (uint32_t i = 0; i < 300; ++i) t.Remove(static_cast<uint32_t>(rng() % t.leaves.size()));
        EXPECT_EQ(t.indexed.c.m_queryIndexState, kKnmCompoundIndexStale);
        compare("after removals");
        for (uint32_t i = 0; i < 100; ++i) t.Add(Placed(Sphere(size(rng)), {pos(rng), pos(rng), pos(rng)}));
        compare("after insertions");
        knmLargeCompoundClear(&t.indexed.c);
        knmLargeCompoundClear(&t.plain.c);
        // Clearing both trees makes the recorded ids invalid, so the list is dropped with them.
        t.leaves.clear();
        Visits none;
        KnmCompoundQueryBox all;
        all.m_aabbMin = {-100, -100, -100}, all.m_aabbMax = {100, 100, 100};
        t.indexed.c.QueryBox(&Record, all, &none);
        EXPECT_TRUE(none.nodes.empty()) << "cleared";
    }
}

// A NaN has no place in any ordering, so such a child must mark the index unusable. The box walk
// must still work and report the same leaves in the same order as the compound without an index.
TEST(KnmLargeCompoundTest, AChildBoxWithANaNLeavesTheBoxWalkOnTheTree) {
    Twins t(8);
    for (int i = 0; i < 5; ++i) t.Add(Placed(Box(0.5f), {static_cast<float>(i * 2), 0, 0}));
    KnmShape bad = Box(0.5f);
    bad.m_offsetPosition = {std::numeric_limits<float>::quiet_NaN(), 0, 0};
    t.Add(bad);
    KnmCompoundQueryBox all;
    all.m_aabbMin = {-10, -10, -10}, all.m_aabbMax = {20, 10, 10};
    Visits a, b;
    t.indexed.c.QueryBox(&Record, all, &a);
    t.plain.c.QueryBox(&Record, all, &b);
    EXPECT_EQ(a.nodes, b.nodes);
    EXPECT_EQ(t.indexed.c.m_queryIndexState, kKnmCompoundIndexUnusable);
}

// Checks the compound's box with numbers small enough to follow by hand, then the empty compound.
TEST(KnmLargeCompoundTest, ShapeBoxIsTheRootBoxTurnedByTheOffset) {
    Compound k(4);
    k.Add(Placed(Box(1.0f), {1, 0, 0}));
    k.Add(Placed(Box(1.0f), {5, 2, 0}));
    KnmShape s = k.shape;
    s.m_offsetPosition = {10, 0, 0};
    const KnmQuat q = KnmQuat_FromAxisAngle({0, 0, 1}, 1.5707964f);
    std::memcpy(s.m_offsetOrientation, &q, sizeof(float) * 4);
    s.m_scale = {3, 3, 3}; // not applied
    KnmFloat3 lo{}, hi{};
    knmGetShapeAabb(&s, &lo, &hi);
    // Root box (−0.001, −1.001, −1.001)..(6.001, 3.001, 1.001), turned a quarter about z.
    ExpectNear3(lo, {10 - 3.001f, -0.001f, -1.001f}, 1e-4f, "min");
    ExpectNear3(hi, {10 + 1.001f, 6.001f, 1.001f}, 1e-4f, "max");

    Compound empty(1);
    KnmShape e = empty.shape;
    e.m_offsetPosition = {2, 3, 4};
    // Starts from an inside-out box, so a call that left the outputs untouched would fail the
    // exact comparison below.
    lo = {1e38f, 1e38f, 1e38f}, hi = {-1e38f, -1e38f, -1e38f};
    knmGetShapeAabb(&e, &lo, &hi);
    ExpectNear3(lo, {2, 3, 4}, 0.0f, "an empty compound: no size at its offset");
    ExpectNear3(hi, {2, 3, 4}, 0.0f, "an empty compound: no size at its offset");
}

// The compound's box against the union of its children's own boxes, worked out corner by corner:
// turned, scaled and moved children, the compound itself turned, and children taken out again.
TEST(KnmLargeCompoundTest, ShapeBoxMatchesTheChildrenBruteForce) {
    std::mt19937 rng(65);
    std::uniform_real_distribution<float> pos(-20.0f, 20.0f), dim(0.2f, 3.0f), angle(-3.1f, 3.1f);
    // All four axes have unit length; for the last, 0.2304 + 0.36 + 0.4096 = 1.
    const KnmFloat3 axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0.6f, 0.8f}, {0.48f, 0.6f, 0.64f}};
    Compound k(40);
    std::vector<KnmShape> children;
    std::vector<uint32_t> leaves;
    for (int i = 0; i < 40; ++i) {
        const float a = dim(rng), b = dim(rng);
        KnmShape child = i % 4 == 0   ? Box(a)
                         : i % 4 == 1 ? Capsule(a, b)
                         : i % 4 == 2 ? Cylinder(a, b)
                                      : Sphere(a);
        // Gives the box three unequal sides, so that its rotation changes the expected extents.
        if (i % 4 == 0) child.m_vecData[1] = b, child.m_vecData[2] = a * 0.5f;
        child.m_offsetPosition = {pos(rng), pos(rng), pos(rng)};
        const KnmQuat q = KnmQuat_FromAxisAngle(axes[i % 4], angle(rng));
        std::memcpy(child.m_offsetOrientation, &q, sizeof(float) * 4);
        const float s = 0.5f + dim(rng);
        child.m_scale = {s, s, s};
        children.push_back(child);
        leaves.push_back(k.Add(child));
    }

    // Expected box: the offset's rotation applied to the eight corners of the union.
    auto expected = [&](const KnmShape& compound, size_t first, KnmFloat3* lo, KnmFloat3* hi) {
        KnmFloat3 m = {1e38f, 1e38f, 1e38f}, M = {-1e38f, -1e38f, -1e38f};
        for (size_t i = first; i < children.size(); ++i) {
            KnmFloat3 a{}, b{};
            knmGetShapeAabb(&children[i], &a, &b);
            m = {std::min(m.x, a.x), std::min(m.y, a.y), std::min(m.z, a.z)};
            M = {std::max(M.x, b.x), std::max(M.y, b.y), std::max(M.z, b.z)};
        }
        // Adding the margin once to the union equals adding it to each child, because it is the
        // same on every side of every leaf.
        const KnmFloat3 grow = {0.001f, 0.001f, 0.001f}; // every leaf's margin
        m = m - grow, M = M + grow;
        KnmQuat q;
        std::memcpy(&q, compound.m_offsetOrientation, sizeof q);
        *lo = {1e38f, 1e38f, 1e38f}, *hi = {-1e38f, -1e38f, -1e38f};
        for (int corner = 0; corner < 8; ++corner) {
            // The three low bits of the counter choose the maximum or minimum per axis: corner 5
            // is (M.x, m.y, M.z). Corners suffice, because a turned box reaches its extremes
            // there.
            const KnmFloat3 c = {corner & 1 ? M.x : m.x, corner & 2 ? M.y : m.y, corner & 4 ? M.z : m.z};
            const KnmFloat3 r =
                KnmFloat3_Store(KnmQuat_Rotate(q, KnmVector3_Load(c)).m) + compound.m_offsetPosition;
            *lo = {std::min(lo->x, r.x), std::min(lo->y, r.y), std::min(lo->z, r.z)};
            *hi = {std::max(hi->x, r.x), std::max(hi->y, r.y), std::max(hi->z, r.z)};
        }
    };

    KnmShape s = k.shape;
    KnmFloat3 lo{}, hi{}, wantLo{}, wantHi{};
    knmGetShapeAabb(&s, &lo, &hi);
    expected(s, 0, &wantLo, &wantHi);
    ExpectNear3(lo, wantLo, 1e-4f, "unturned: the union of the children");
    ExpectNear3(hi, wantHi, 1e-4f, "unturned: the union of the children");

    s.m_offsetPosition = {3, -7, 11};
    const KnmQuat turn = KnmQuat_FromAxisAngle(axes[3], 0.9f);
    std::memcpy(s.m_offsetOrientation, &turn, sizeof turn);
    s.m_scale = {2, 0.5f, 4}; // a compound's box takes no scale
    knmGetShapeAabb(&s, &lo, &hi);
    expected(s, 0, &wantLo, &wantHi);
    ExpectNear3(lo, wantLo, 1e-3f, "turned and moved");
    ExpectNear3(hi, wantHi, 1e-3f, "turned and moved");

    // Taken out, children leave the boxes as they were: the box still holds all that remain.
    for (size_t i = 0; i < 20; ++i) knmLargeCompoundRemove(&k.c, leaves[i]);
    KnmFloat3 lo2{}, hi2{};
    knmGetShapeAabb(&s, &lo2, &hi2);
    expected(s, 20, &wantLo, &wantHi);
    for (float KnmFloat3::*axis : {&KnmFloat3::x, &KnmFloat3::y, &KnmFloat3::z}) {
        // Only containment is checked, not equality: removal does not shrink boxes, so the result
        // may be larger than the union of the 20 children left, but not smaller.
        EXPECT_LE(lo2.*axis, wantLo.*axis + 1e-3f);
        EXPECT_GE(hi2.*axis, wantHi.*axis - 1e-3f);
    }
    // Removing the rest empties the tree, and the box must then collapse to the offset exactly,
    // although s still carries a rotation and a scale.
    for (size_t i = 20; i < leaves.size(); ++i) knmLargeCompoundRemove(&k.c, leaves[i]);
    lo = {1e38f, 1e38f, 1e38f}, hi = {-1e38f, -1e38f, -1e38f};
    knmGetShapeAabb(&s, &lo, &hi);
    ExpectNear3(lo, s.m_offsetPosition, 0.0f, "emptied: no size at its offset");
    ExpectNear3(hi, s.m_offsetPosition, 0.0f, "emptied: no size at its offset");
}

} // namespace
