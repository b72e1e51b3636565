/*
 * Checks that a bounding-box tree and a flat proxy array answer the same broadphase queries alike,
 * and that the tree's iterative walks visit leaves in the order of a plain recursive walk. Queries
 * report ids through a callback that appends to a Hits object, whose address travels as the
 * integer user value. Small scenes have hand-worked answers, while larger ones are compared with a
 * one-box segment test applied to the stored node bounds. Array output is sorted before its ids
 * are compared, but tree output is mostly compared unsorted, because its order is part of what is
 * checked. The last test covers the array's slots, flags and debug dump.
 */
#include "external/kinemotion2.0/src/low_level/broadphase/knm_broadphase_query.h"
#include "external/kinemotion2.0/src/low_level/broadphase/knm_bvh_walk.h"
#include "external/kinemotion2.0/src/low_level/broadphase/knm_proxy_array.h"

#include "core/system/debug_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Only the x cell can be chosen; the y and z cells and the fourth words stay zero from the value
// initialisation, so tests that need other cells or words fill them in themselves.
KnmCellPoint At(float x, float y, float z, int32_t cellX = 0) {
    KnmCellPoint p{};
    p.m_cell.x = cellX;
    p.m_local = {x, y, z};
    return p;
}

// Collects the ids of one query in the order they arrive. Its address is passed to the query as an
// integer, so the object has to outlive the call.
struct Hits {
    std::vector<uint32_t> ids;
    uint32_t stopAfter = 0; // 0: never stop
};
uint8_t Collect(uint32_t id, const KnmCellPoint*, const KnmCellPoint*, uint64_t user) {
    auto* hits = reinterpret_cast<Hits*>(user);
    hits->ids.push_back(id);
    // A nonzero return continues the query and zero ends it. The id is stored before the test, so
    // stopAfter = 2 gives 1 < 2, go on, then 2 < 2, stop, and exactly two ids are kept.
    return hits->stopAfter == 0 || hits->ids.size() < hits->stopAfter;
}

// The same three unit boxes (ids 1, 2, 3 at x = 0, 10, 20) in a tree and in an array.
struct Scene {
    // Elements of __int128 give the work memory 16-byte alignment. The division rounds down, so
    // the byte count later passed to Init is covered only while the work size is a multiple of 16.
    Scene() : treeBuffer(knmDynamicBvhWorkBytes(8) / 16), arrayBuffer(knmProxyArrayWorkBytes(8) / 16) {
        tree.Init(8, treeBuffer.data(), knmDynamicBvhWorkBytes(8));
        array.Init(8, arrayBuffer.data(), knmProxyArrayWorkBytes(8));
        for (uint32_t id = 1; id <= 3; ++id) {
            const KnmCellPoint c = At(10.0f * static_cast<float>(id - 1), 0, 0);
            tree.Insert(-1, id, 1, 1, 0, 0, 0xFFFF, 0xFFFF, c, {1, 1, 1});
            array.Insert(id, 1, 1, 0, 0, 0xFFFF, 0xFFFF, c, {1, 1, 1});
        }
    }
    // Runs a query on both forms; both must report the same proxies.
    template <class Query> std::vector<uint32_t> Run(Query query, uint32_t stopAfter = 0) {
        // Each form gets its own Hits with the same limit, so an early stop in one has no effect
        // on the other.
        Hits fromTree{{}, stopAfter}, fromArray{{}, stopAfter};
        query(tree, KnmBroadphaseCallback{Collect, reinterpret_cast<uint64_t>(&fromTree)});
        query(array, KnmBroadphaseCallback{Collect, reinterpret_cast<uint64_t>(&fromArray)});
        // The tree and the array may report in different orders, so complete results are sorted
        // before they are compared. Stopped results are left alone: they may rightly hold
        // different ids.
        if (stopAfter == 0) {
            std::sort(fromTree.ids.begin(), fromTree.ids.end());
            std::sort(fromArray.ids.begin(), fromArray.ids.end());
        }
        EXPECT_EQ(fromTree.ids.size(), fromArray.ids.size());
        // No box in this scene has the id 999, so a mismatch between the forms also fails the
        // caller's comparison. With a limit only the sizes are compared, and the tree's ids are
        // returned.
        return stopAfter == 0 && fromTree.ids != fromArray.ids ? std::vector<uint32_t>{999} : fromTree.ids;
    }

    std::vector<__int128> treeBuffer, arrayBuffer;
    KnmDynamicBvh tree{};
    KnmProxyArray array{};
};

using Ids = std::vector<uint32_t>;

// Insertion widens each box by 0.001, so box 1 spans -1.001 to 1.001 on x. A segment from -5 with
// length 3 ends at -2, short of it, and one from 5 to 2 stays between boxes 1 and 2. Cells are
// 1000 wide, so -1005 in cell 1 is the same place as -5 in cell 0. At y = 1.5 a segment misses the
// slab ending at 1.001, but a radius of 1 moves that edge to 2.001.
TEST(KnmBroadphaseQueryTest, SegmentCasts) {
    Scene s;
    struct Case {
        const char* name;
        KnmBroadphaseSegment segment;
        float radius;
        Ids want;
    } cases[] = {
        {"through all three", {At(-5, 0, 0), {30, 0, 0}}, 0.0f, {1, 2, 3}},
        {"the same from the next cell", {At(-1005, 0, 0, 1), {30, 0, 0}}, 0.0f, {1, 2, 3}},
        {"ends before the first box", {At(-5, 0, 0), {3, 0, 0}}, 0.0f, {}},
        {"boxes behind and beyond", {At(5, 0, 0), {-3, 0, 0}}, 0.0f, {}},
        {"still on x and y, start in their slabs", {At(10, 0.5f, -5), {0, 0, 10}}, 0.0f, {2}},
        {"still on x and y, start outside the y slab", {At(10, 1.5f, -5), {0, 0, 10}}, 0.0f, {}},
        {"the radius widens the slab", {At(10, 1.5f, -5), {0, 0, 10}}, 1.0f, {2}},
        {"diagonal through the middle box", {At(8, -2, 0), {4, 4, 0}}, 0.0f, {2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s.Run([&](const auto& broadphase, const KnmBroadphaseCallback& cb) {
            broadphase.CastSegment(c.segment, c.radius, cb);
        }),
                  c.want)
            << c.name;
    }
    // LeafOf maps a proxy id to its node index, which gives the stored bounds of box 2. The
    // one-box test is then tried directly: the first case runs through x = 10, while the third
    // ends at -2, far from the box's near face at 8.999.
    const KnmBvhNode& leaf = s.tree.Node(static_cast<uint32_t>(s.tree.LeafOf(2)));
    EXPECT_TRUE(knmSegmentHitsAabb(leaf.m_min, leaf.m_max, cases[0].segment));
    EXPECT_FALSE(knmSegmentHitsAabb(leaf.m_min, leaf.m_max, cases[2].segment));
}

TEST(KnmBroadphaseQueryTest, BoxAndSphereQueries) {
    Scene s;
    // Keep this order of additions. Float sums round at each step, and the two checks below depend
    // on having the very same value as the stored face.
    const float top = 20.0f + 1.0f + 0.001f; // box 3's max x, as the insertion computes it
    auto box = [&](KnmCellPoint lo, KnmCellPoint hi) {
        return s.Run([&](const auto& b, const KnmBroadphaseCallback& cb) { b.QueryAabb(lo, hi, cb); });
    };
    EXPECT_EQ(box(At(top, -1, -1), At(30, 1, 1)), (Ids{3})) << "a touching face overlaps";
    // nextafter gives the closest larger float, so the query box starts one representable step
    // past the face and must miss it.
    EXPECT_EQ(box(At(std::nextafter(top, 99.0f), -1, -1), At(30, 1, 1)), Ids{});
    EXPECT_EQ(box(At(-50, -50, -50), At(50, 50, 50)), (Ids{1, 2, 3}));

    // A point above box 1: exactly its distance from the box is not within, a hair more is.
    const KnmCellPoint point = At(0, 1.001f + 2.0f, 0);
    // The distance is taken from the same rounded face value that the insertion stores, about 2
    // here, so that the equality case below is exact and not merely close.
    const float gap = point.m_local.y - (0.0f + 1.0f + 0.001f);
    auto sphere = [&](float r) {
        return s.Run([&](const auto& b, const KnmBroadphaseCallback& cb) { b.QuerySphere(point, r, cb); });
    };
    // A radius equal to the gap reports nothing, so the sphere comparison is strict, unlike the
    // box query above, where touching counts.
    EXPECT_EQ(sphere(gap), Ids{});
    EXPECT_EQ(sphere(std::nextafter(gap, 99.0f)), (Ids{1}));
    EXPECT_EQ(sphere(100.0f), (Ids{1, 2, 3}));
}

TEST(KnmBroadphaseQueryTest, ZeroFromTheCallbackEndsTheQueryAndEmptyCallsNothing) {
    Scene s;
    EXPECT_EQ(s.Run([](const auto& b, const KnmBroadphaseCallback& cb) { b.Traverse(cb); }), (Ids{1, 2, 3}));
    // With a limit of one, the two forms may stop at different proxies, so only the size is
    // checked.
    EXPECT_EQ(s.Run([](const auto& b, const KnmBroadphaseCallback& cb) { b.Traverse(cb); }, 1).size(), 1u);
    const KnmCellPoint lo = At(-50, -50, -50), hi = At(50, 50, 50);
    EXPECT_EQ(
        s.Run([&](const auto& b, const KnmBroadphaseCallback& cb) { b.QueryAabb(lo, hi, cb); }, 2).size(),
        2u);

    // Emptying both forms by removal checks the state left after the last proxy is gone, which is
    // not the same path as a freshly initialised container.
    for (uint32_t id = 1; id <= 3; ++id) {
        s.tree.Remove(id);
        s.array.Remove(id);
    }
    EXPECT_EQ(s.Run([](const auto& b, const KnmBroadphaseCallback& cb) { b.Traverse(cb); }), Ids{});
}

// The order a recursive left-first walk gives, entering only nodes that pass `test`; `deepest`
// gets the depth it reached.
template <class Test> Ids RecursiveWalk(const KnmDynamicBvh& tree, Test test, int* deepest) {
    Ids ids;
    // A lambda cannot name itself, so it receives itself as the first parameter and passes itself
    // on with each recursive call.
    auto visit = [&](auto&& self, uint32_t i, int depth) -> void {
        const KnmBvhNode& n = tree.Node(i);
        *deepest = std::max(*deepest, depth);
        // The depth was recorded before this test, so a rejected node still counts towards it. The
        // value only grows, so callers start it at 0 or accept an earlier maximum.
        if (!test(n)) return;
        if (n.IsLeaf()) {
            ids.push_back(n.m_proxyId);
            return;
        }
        self(self, n.m_left, depth + 1);
        self(self, n.m_right, depth + 1);
    };
    // The walk starts at the root without checking for one, so the tree must not be empty.
    visit(visit, static_cast<uint32_t>(tree.m_root), 0);
    return ids;
}

// Every proxy once in tree order, and segment casts that prune exactly where the one-box test
// says, against the recursive walk.
void CheckWalks(const KnmDynamicBvh& tree, float span, uint32_t seed) {
    int deepest = 0;
    Hits hits;
    tree.Traverse(KnmBroadphaseCallback{Collect, reinterpret_cast<uint64_t>(&hits)});
    // The ids are compared unsorted: a traversal that reports the right proxies in another order
    // fails here.
    EXPECT_EQ(hits.ids, RecursiveWalk(
                            tree, [](const KnmBvhNode&) { return true; }, &deepest));
    // A linear congruential step that wraps at 32 bits. The top 24 bits divided by 2^24 give a
    // value from 0 up to but not including 1, exact in a float. The same seed repeats the same
    // sequence of draws.
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    for (int i = 0; i < 200; ++i) {
        KnmBroadphaseSegment segment{};
        // With span 3000, x runs from -300 to 3300, so some segments start outside the row of
        // boxes. The cell is 0, 1 or 2 after truncation, less 1, giving -1 to 1. The order in
        // which function arguments are evaluated is unspecified, so which draw lands on which
        // coordinate may vary; the comparison with the reference holds either way.
        segment.m_start = At((next() * 1.2f - 0.1f) * span, next() * 8.0f - 2.0f, next() * 4.0f - 2.0f,
                             static_cast<int32_t>(next() * 3.0f) - 1);
        // The x length reaches 375 either way for span 3000. Each fifth segment does not move on y
        // and each seventh barely moves on z, which brings in the still and nearly still axes
        // where dividing by the direction would be a problem.
        segment.m_direction = {(next() - 0.5f) * 0.25f * span, i % 5 == 0 ? 0.0f : next() * 6.0f - 3.0f,
                               i % 7 == 0 ? 0.00005f : next() * 4.0f - 2.0f};
        const float radius = i % 4 == 0 ? 0.0f : next();
        Hits cast;
        tree.CastSegment(segment, radius, KnmBroadphaseCallback{Collect, reinterpret_cast<uint64_t>(&cast)});
        int unused = 0;
        // The reference applies the one-box test at inner nodes too, so it prunes whole subtrees
        // just as the cast should. Equal lists mean the same leaves in the same order.
        EXPECT_EQ(cast.ids, RecursiveWalk(
                                tree,
                                [&](const KnmBvhNode& n) {
                                    return knmSegmentHitsAabb(n.m_min, n.m_max, segment, radius);
                                },
                                &unused))
            << "segment " << i;
    }
}

TEST(KnmBroadphaseQueryTest, TreeWalksMatchTheRecursiveWalk) {
    // The walk keeps a small stack and climbs parent links once it is full, so it must agree
    // with a recursive walk in a churned tree, with its own stack and with one shorter than the
    // tree is deep.
    constexpr uint32_t kCount = 3000;
    std::vector<__int128> buffer(knmDynamicBvhWorkBytes(kCount) / 16);
    KnmDynamicBvh tree{};
    tree.Init(kCount, buffer.data(), knmDynamicBvhWorkBytes(kCount));
    for (uint32_t id = 0; id < kCount; ++id)
        tree.Insert(
            -1, id, 1, 1, 0, 0, 0xFFFF, 0xFFFF,
            At(static_cast<float>(id), 0.5f * static_cast<float>(id % 7), 0, static_cast<int32_t>(id % 3)),
            {0.25f, 0.25f, 0.25f});
    // Removes 0, 3, 6 up to 2997, which is 1000 ids, so 2000 of the 3000 proxies remain.
    for (uint32_t id = 0; id < kCount; id += 3) tree.Remove(id);
    CheckWalks(tree, 3000.0f, 12345);
    Hits all;
    tree.Traverse(KnmBroadphaseCallback{Collect, reinterpret_cast<uint64_t>(&all)});
    EXPECT_EQ(all.ids.size(), kCount - 1000);

    // The same walk with a stack far shorter than the tree is deep: the climb takes over and
    // hands back to the stack where they meet.
    int deepest = 0;
    const Ids everything = RecursiveWalk(
        tree, [](const KnmBvhNode&) { return true; }, &deepest);
    // A tree no deeper than this would fit the four-entry stack used below, and the climb would
    // not be exercised.
    ASSERT_GT(deepest, 4);
    Hits small;
    // Called directly, with a test that accepts each box, so the stack size can be chosen here
    // instead of using the one behind Traverse.
    KnmBvhWalk<4>(
        tree, [](const KnmCellPoint&, const KnmCellPoint&) { return true; },
        KnmBroadphaseCallback{Collect, reinterpret_cast<uint64_t>(&small)});
    EXPECT_EQ(small.ids, everything);
    const KnmBroadphaseSegment segment{At(-10, 1, 0), {2000, 0.5f, 0}};
    Hits smallCast;
    KnmBvhWalk<4>(
        tree,
        [&](const KnmCellPoint& lo, const KnmCellPoint& hi) {
            return knmSegmentHitsAabb(lo, hi, segment, 0.3f);
        },
        KnmBroadphaseCallback{Collect, reinterpret_cast<uint64_t>(&smallCast)});
    EXPECT_EQ(smallCast.ids,
              RecursiveWalk(
                  tree,
                  [&](const KnmBvhNode& n) { return knmSegmentHitsAabb(n.m_min, n.m_max, segment, 0.3f); },
                  &deepest));
    // Two empty lists would also compare equal, so this shows that the pruned walk really reached
    // leaves.
    EXPECT_FALSE(smallCast.ids.empty());
}

TEST(KnmBroadphaseQueryTest, SegmentCastsAgreeAcrossCellsOnEveryAxis) {
    // Boxes near the faces of 27 cells, each axis its own cell, and segments starting in any of
    // them: a box in the start's cell on some axes but not all must still be tested in its own
    // frame. Tree and array against the one-box test.
    constexpr uint32_t kCount = 600;
    std::vector<__int128> treeBuffer(knmDynamicBvhWorkBytes(kCount) / 16);
    std::vector<__int128> arrayBuffer(knmProxyArrayWorkBytes(kCount) / 16);
    KnmDynamicBvh tree{};
    KnmProxyArray array{};
    tree.Init(kCount, treeBuffer.data(), knmDynamicBvhWorkBytes(kCount));
    array.Init(kCount, arrayBuffer.data(), knmProxyArrayWorkBytes(kCount));
    uint32_t seed = 99;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    // Scaling to below 3 and truncating gives 0, 1 or 2, so the cell is -1, 0 or 1. Three choices
    // on three axes make the 27 cells.
    auto cell = [&] { return static_cast<int32_t>(next() * 3.0f) - 1; };
    // Near either face of the cell, where a point of the next cell is a few units away.
    auto local = [&] { return next() < 0.5f ? next() * 6.0f : 994.0f + next() * 6.0f; };
    auto point = [&] {
        KnmCellPoint p{};
        p.m_cell = {cell(), cell(), cell()};
        p.m_local = {local(), local(), local()};
        return p;
    };
    std::vector<KnmCellPoint> boxes;
    for (uint32_t id = 0; id < kCount; ++id) {
        const KnmCellPoint c = point();
        const KnmFloat3 half{0.2f + next(), 0.2f + next(), 0.2f + next()};
        tree.Insert(-1, id, 1, 1, 0, 0, 0xFFFF, 0xFFFF, c, half);
        ASSERT_TRUE(array.Insert(id, 1, 1, 0, 0, 0xFFFF, 0xFFFF, c, half));
        // Centres are stored in id order, so boxes[id] is the centre of that proxy.
        boxes.push_back(c);
    }
    size_t reported = 0;
    for (int i = 0; i < 300; ++i) {
        KnmBroadphaseSegment segment{};
        // Half the segments start next to a box, so most pass some boxes in other cells' frames.
        segment.m_start = i % 2 == 0 ? point() : boxes[static_cast<size_t>(next() * kCount) % kCount];
        segment.m_direction = {next() * 16.0f - 8.0f, i % 5 == 0 ? 0.0f : next() * 16.0f - 8.0f,
                               next() * 16.0f - 8.0f};
        // Only x is moved back by half the length: with a direction of 6 on x, the segment runs
        // from 3 before the chosen point to 3 after it. On y and z it starts at the point itself.
        segment.m_start.m_local.x -= 0.5f * segment.m_direction.x;
        const float radius = i % 3 == 0 ? 0.0f : next();
        auto oneBox = [&](const KnmCellPoint& lo, const KnmCellPoint& hi) {
            return knmSegmentHitsAabb(lo, hi, segment, radius);
        };
        Hits fromTree, fromArray;
        tree.CastSegment(segment, radius,
                         KnmBroadphaseCallback{Collect, reinterpret_cast<uint64_t>(&fromTree)});
        array.CastSegment(segment, radius,
                          KnmBroadphaseCallback{Collect, reinterpret_cast<uint64_t>(&fromArray)});
        int deepest = 0;
        // The tree's result is checked in walk order, with the recursive walk pruning by the same
        // one-box test.
        EXPECT_EQ(fromTree.ids,
                  RecursiveWalk(
                      tree, [&](const KnmBvhNode& n) { return oneBox(n.m_min, n.m_max); }, &deepest))
            << "segment " << i;
        Ids scanned;
        // The array's reference tests each leaf with no tree pruning. Running through the ids in
        // rising order leaves the list sorted, ready to compare with the sorted array result. The
        // bounds come from the tree, so both forms must store equal boxes.
        for (uint32_t id = 0; id < kCount; ++id) {
            const KnmBvhNode& leaf = tree.Node(static_cast<uint32_t>(tree.LeafOf(id)));
            if (oneBox(leaf.m_min, leaf.m_max)) scanned.push_back(id);
        }
        std::sort(fromArray.ids.begin(), fromArray.ids.end());
        EXPECT_EQ(fromArray.ids, scanned) << "segment " << i;
        reported += scanned.size();
    }
    // Guards against agreement on empty results over the 300 segments.
    EXPECT_GT(reported, 100u); // the segments do meet boxes
}

TEST(KnmBroadphaseQueryTest, SegmentCastsIgnoreTheFourthWords) {
    // The fourth word of a corner's cell and of its offset is whatever the caller's centre held
    // (NaN, infinities, large or negative values here) and is carried into the tree's inner boxes;
    // the casts test the three axes alone, with and without still axes and a radius.
    const uint32_t words[] = {0x7FC00000u, 0x7F800000u, 0xFF800000u, 0xF149F2CAu, 0x80000001u, 0x3F800000u};
    constexpr uint32_t kCount = 120;
    std::vector<__int128> treeBuffer(knmDynamicBvhWorkBytes(kCount) / 16);
    std::vector<__int128> arrayBuffer(knmProxyArrayWorkBytes(kCount) / 16);
    KnmDynamicBvh tree{};
    KnmProxyArray array{};
    tree.Init(kCount, treeBuffer.data(), knmDynamicBvhWorkBytes(kCount));
    array.Init(kCount, arrayBuffer.data(), knmProxyArrayWorkBytes(kCount));
    for (uint32_t id = 0; id < kCount; ++id) {
        // The boxes form a grid of 12 by 5 by 2, with each seventh one moved to the next x cell.
        // For id 61, x is 61 % 12 * 2 = 2, y is 61 / 12 % 5 * 2 = 0 and z is 3.
        KnmCellPoint c = At(static_cast<float>(id % 12) * 2.0f, static_cast<float>(id / 12 % 5) * 2.0f,
                            static_cast<float>(id / 60) * 3.0f, id % 7 == 0 ? 1 : 0);
        c.m_pad = words[id % 6];
        // Taking the next entry of the table gives the cell's fourth word a different bit pattern
        // from the offset's.
        c.m_cell.w = static_cast<int32_t>(words[(id + 1) % 6]);
        tree.Insert(-1, id, 1, 1, 0, 0, 0xFFFF, 0xFFFF, c, {0.6f, 0.6f, 0.6f});
        ASSERT_TRUE(array.Insert(id, 1, 1, 0, 0, 0xFFFF, 0xFFFF, c, {0.6f, 0.6f, 0.6f}));
    }
    struct Case {
        KnmFloat3 from, direction;
        float radius;
    };
    const Case cases[] = {
        {{-1, 1, 0}, {30, 6, 3}, 0.0f},     {{-1, 1, 0}, {30, 6, 3}, 0.3f},
        {{-1, 4, 0}, {30, 0, 0}, 0.0f},     {{-1, 4, 0}, {30, 0, 0}, 0.3f},
        {{5, -1, 3}, {0, 12, 0}, 0.0f},     {{23, 9, 0}, {-30, -8, 4}, 0.2f},
        {{10, 2, -2}, {0.00005f, 0, 9}, 0}, {{-1, 2.2f, 1}, {30, 0.00002f, 0.5f}, 0.1f},
    };
    size_t reported = 0;
    for (const Case& c : cases) {
        KnmBroadphaseSegment segment{};
        segment.m_start.m_local = c.from;
        // The segment's start carries such a word too, so neither side of the comparison may let
        // it into the result.
        segment.m_start.m_pad = words[0];
        segment.m_direction = c.direction;
        Hits fromTree, fromArray;
        tree.CastSegment(segment, c.radius,
                         KnmBroadphaseCallback{Collect, reinterpret_cast<uint64_t>(&fromTree)});
        array.CastSegment(segment, c.radius,
                          KnmBroadphaseCallback{Collect, reinterpret_cast<uint64_t>(&fromArray)});
        int deepest = 0;
        const Ids expected = RecursiveWalk(
            tree,
            [&](const KnmBvhNode& n) { return knmSegmentHitsAabb(n.m_min, n.m_max, segment, c.radius); },
            &deepest);
        EXPECT_EQ(fromTree.ids, expected) << "case " << (&c - cases);
        // The tree must match in walk order, but the array promises no such order, so it is
        // compared with a sorted copy.
        Ids sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        std::sort(fromArray.ids.begin(), fromArray.ids.end());
        EXPECT_EQ(fromArray.ids, sorted) << "case " << (&c - cases);
        reported += expected.size();
    }
    EXPECT_GT(reported, 30u);
}

// The one-box test in the form the sorted walk takes, both children at once.
struct PairOfBoxesTest {
    KnmBroadphaseSegment segment;
    float radius;
    bool operator()(const KnmCellPoint& min, const KnmCellPoint& max) const {
        return knmSegmentHitsAabb(min, max, segment, radius);
    }
    // Bit 0 is set when the first box is hit and bit 1 when the second is. The shift binds tighter
    // than the OR, so a miss on a and a hit on b gives 0 | (1 << 1) = 2, and two hits give 3.
    int Pair(const KnmBvhNode& a, const KnmBvhNode& b) const {
        return static_cast<int>((*this)(a.m_min, a.m_max)) | static_cast<int>((*this)(b.m_min, b.m_max)) << 1;
    }
};

TEST(KnmBroadphaseQueryTest, SortedWalksGiveTheTreeOrderOrReportNothing) {
    // The sorted walk hands its leaves over only once it has finished: in tree order, or not at
    // all when its stack, its leaf list or its path runs out, and the cast then takes the walk
    // that climbs. Each case checks both the sorted walk alone and the cast.
    constexpr uint32_t kCount = 3000;
    std::vector<__int128> buffer(knmDynamicBvhWorkBytes(kCount) / 16);
    KnmDynamicBvh tree{};
    tree.Init(kCount, buffer.data(), knmDynamicBvhWorkBytes(kCount));
    for (uint32_t id = 0; id < kCount; ++id)
        tree.Insert(-1, id, 1, 1, 0, 0, 0xFFFF, 0xFFFF,
                    At(static_cast<float>(id % 100), static_cast<float>(id / 100 % 6),
                       static_cast<float>(id / 600), static_cast<int32_t>(id % 3) - 1),
                    {0.4f, 0.4f, 0.4f});
    struct Case {
        const char* name;
        KnmBroadphaseSegment segment;
        float radius;
    };
    const Case cases[] = {
        {"a few boxes", {At(-1, 2, 1), {8, 0.5f, 0.5f}}, 0.0f},
        {"one row across the cells", {At(-1, 2, 1, -1), {2100, 0, 0.001f}}, 0.3f},
        {"everything", {At(-1, 2, 2, -1), {2200, 0.1f, 0.1f}}, 8.0f},
        {"nothing", {At(-1, 50, 0), {100, 0, 0}}, 0.0f},
    };
    for (const Case& c : cases) {
        const PairOfBoxesTest test{c.segment, c.radius};
        int deepest = 0;
        const Ids want = RecursiveWalk(
            tree, [&](const KnmBvhNode& n) { return test(n.m_min, n.m_max); }, &deepest);
        // The braces belong to the last name alone: stopped ends after two ids, while the others
        // never stop.
        Hits cast, sorted, fewLeaves, shortStack, stopped{{}, 2};
        tree.CastSegment(c.segment, c.radius,
                         KnmBroadphaseCallback{Collect, reinterpret_cast<uint64_t>(&cast)});
        EXPECT_EQ(cast.ids, want) << c.name;
        tree.CastSegment(c.segment, c.radius,
                         KnmBroadphaseCallback{Collect, reinterpret_cast<uint64_t>(&stopped)});
        // A stopped cast must give the start of the full result, not just two valid ids. The
        // minimum keeps the range inside the list when fewer than two leaves are hit.
        EXPECT_EQ(stopped.ids, Ids(want.begin(), want.begin() + std::min<size_t>(2, want.size()))) << c.name;
        // The default sizes hold all but the everything case (3000 leaves).
        EXPECT_EQ(
            KnmBvhWalkSorted(tree, test, KnmBroadphaseCallback{Collect, reinterpret_cast<uint64_t>(&sorted)}),
            want.size() <= 124)
            << c.name;
        // A walk that gives up must not have called the callback at all. Leaves reported before it
        // gave up would be reported again by the walk that the cast falls back on.
        EXPECT_EQ(sorted.ids, want.size() <= 124 ? want : Ids{}) << c.name;
        // The second size is cut to 8, which leaves room for four leaves, as the check below
        // shows: four still succeed, and five make the walk return false with nothing reported.
        const bool fits = KnmBvhWalkSorted<64, 8>(
            tree, test, KnmBroadphaseCallback{Collect, reinterpret_cast<uint64_t>(&fewLeaves)});
        EXPECT_EQ(fewLeaves.ids, fits ? want : Ids{}) << c.name;
        EXPECT_EQ(fits, want.size() <= 4) << c.name;
        const bool shallow = KnmBvhWalkSorted<6>(
            tree, test, KnmBroadphaseCallback{Collect, reinterpret_cast<uint64_t>(&shortStack)});
        EXPECT_EQ(shortStack.ids, shallow ? want : Ids{}) << c.name;
        // Failure of the six-entry stack is demanded only for results of 1 to 99 leaves. For the
        // other cases either outcome is accepted, but the all-or-nothing rule above still applies.
        if (!want.empty() && want.size() < 100) EXPECT_FALSE(shallow) << c.name;
    }

    // A tree 80 levels deep (each inner node's left child a leaf, its right child the next inner
    // node): the path runs out at 63 levels, and the cast still reports every leaf in order.
    constexpr uint32_t kChain = 81;
    std::vector<__int128> chainBuffer(knmDynamicBvhWorkBytes(kChain) / 16);
    KnmDynamicBvh chain{};
    chain.Init(kChain, chainBuffer.data(), knmDynamicBvhWorkBytes(kChain));
    for (uint32_t id = 0; id < kChain; ++id)
        chain.Insert(-1, id, 1, 1, 0, 0, 0xFFFF, 0xFFFF, At(static_cast<float>(id), 0, 0),
                     {0.4f, 0.4f, 0.4f});
    std::vector<uint32_t> leaves, inner;
    for (uint32_t id = 0; id < kChain; ++id) leaves.push_back(static_cast<uint32_t>(chain.LeafOf(id)));
    // A full binary tree with 81 leaves has 80 inner nodes, 161 in all. The scan takes it that a
    // newly filled tree occupies the first 161 nodes, and the assertion below stops the test if
    // the inner count differs.
    for (uint32_t i = 0; i < 2 * kChain - 1; ++i)
        if (!chain.Node(i).IsLeaf()) inner.push_back(i);
    ASSERT_EQ(inner.size(), kChain - 1);
    // Relinks the existing nodes into a chain. Node k gets leaf k on its left and the next inner
    // node on its right; the last one, k = 79, has no next node and takes leaf 80 instead, so each
    // leaf is used once.
    for (size_t k = 0; k < inner.size(); ++k) {
        KnmBvhNode& n = chain.Node(inner[k]);
        n.m_left = leaves[k];
        n.m_right = k + 1 < inner.size() ? inner[k + 1] : leaves[k + 1];
        n.m_parent = k == 0 ? kKnmBvhNone : inner[k - 1];
        // Each inner node gets the same box, wide enough for the whole row, so the segment prunes
        // nothing on the way down and the depth alone is tested.
        n.m_min = At(-1, -1, -1);
        n.m_max = At(static_cast<float>(kChain), 1, 1);
        chain.Node(n.m_left).m_parent = inner[k];
        // Child and parent links must agree, since the walk that climbs goes back up through the
        // parents.
        chain.Node(n.m_right).m_parent = inner[k];
    }
    // The relinking may have put another node at the top, so the root has to follow; otherwise a
    // walk would start partway down the chain.
    chain.m_root = static_cast<int32_t>(inner[0]);
    // Runs from x = -0.5 to 80.5, so it enters the last box, whose near face is at about 79.6.
    const KnmBroadphaseSegment along{At(-0.5f, 0, 0), {static_cast<float>(kChain), 0, 0}};
    Hits deep, deepSorted;
    chain.CastSegment(along, 0.0f, KnmBroadphaseCallback{Collect, reinterpret_cast<uint64_t>(&deep)});
    Ids all(kChain);
    for (uint32_t id = 0; id < kChain; ++id) all[id] = id;
    EXPECT_EQ(deep.ids, all);
    // The sizes are much larger than in the explicit calls above, so that the length of the path,
    // not the stack or the leaf list, decides the outcome.
    const auto sortedWalk = [&](const KnmBroadphaseSegment& segment, Hits* hits) {
        return KnmBvhWalkSorted<128, 256>(chain, PairOfBoxesTest{segment, 0.0f},
                                          KnmBroadphaseCallback{Collect, reinterpret_cast<uint64_t>(hits)});
    };
    EXPECT_FALSE(sortedWalk(along, &deepSorted));
    EXPECT_TRUE(deepSorted.ids.empty());
    // Cut to 60 levels, the same tree fits the path.
    KnmBvhNode& cut = chain.Node(inner[58]);
    // Inner node 58 now ends the chain with leaves 58 and 59, which leaves 60 leaves reachable
    // from the root. The deeper inner nodes stay in memory but are no longer linked from above.
    cut.m_right = leaves[59];
    // Leaf 59 belonged to inner node 59, so its parent has to change along with the child link.
    chain.Node(leaves[59]).m_parent = inner[58];
    // Reaches x = 69.5, past the boxes of leaves 60 to 69 as well. They must not appear in the
    // result, because the cut removed them from the walk.
    const KnmBroadphaseSegment shorter{At(-0.5f, 0, 0), {70.0f, 0, 0}};
    Hits cutSorted;
    EXPECT_TRUE(sortedWalk(shorter, &cutSorted));
    EXPECT_EQ(cutSorted.ids, Ids(all.begin(), all.begin() + 60));
}

TEST(KnmProxyArrayTest, SlotsFlagsAndDump) {
    std::vector<__int128> buffer(knmProxyArrayWorkBytes(4) / 16);
    KnmProxyArray a{};
    a.Init(4, buffer.data(), knmProxyArrayWorkBytes(4));
    EXPECT_EQ(a.m_kind, 1u);
    for (uint32_t id = 10; id < 13; ++id)
        EXPECT_TRUE(a.Insert(id, 1, 2, 5, 2, 7, 8, At(static_cast<float>(id), 0, 0), {1, 2, 3}));
    const KnmBroadphaseProxy* first = a.Slot(0);
    ASSERT_NE(first, nullptr);
    // The stored flags are the 2 passed in plus bit 0x08, which the insertion adds by itself.
    EXPECT_EQ(first->m_flags, 2 | 0x08);
    // The sum is written as centre, half size, margin, so that it rounds just as the stored corner
    // does and can be compared for equality.
    EXPECT_EQ(first->m_min.m_local.z, 0.0f - 3.0f - 0.001f);
    EXPECT_EQ(first->m_max.m_local.y, 0.0f + 2.0f + 0.001f);
    EXPECT_EQ(first->m_group, 7);
    EXPECT_EQ(first->m_motion, 5);

    // Remove returns the number of proxies left, so an unknown id gives 3 again and removing 11
    // gives 2.
    EXPECT_EQ(a.Remove(99), 3u) << "an absent id leaves the count";
    EXPECT_EQ(a.Remove(11), 2u);
    a.ClearMovedFlags();
    // The sink lambda has no capture, so it can only reach a variable with static storage. Such a
    // string keeps its text between runs of the test, hence the clear.
    static std::string dump;
    dump.clear();
    // SetDebugSink hands back the sink it replaces, which is put back right after the dump so that
    // later output does not end up in this string.
    const tb::DebugSink previous = tb::SetDebugSink([](const char* text) { dump += text; });
    a.Dump();
    tb::SetDebugSink(previous);
    EXPECT_NE(dump.find("0 shift:0 volume"), std::string::npos) << dump;
    EXPECT_NE(dump.find("2 shift:0 volume"), std::string::npos) << dump;
    // Removing id 11 left a hole at slot 1 and did not move id 12, which is still dumped as slot
    // 2.
    EXPECT_EQ(dump.find("1 shift:"), std::string::npos) << "the free slot is skipped: " << dump;
    EXPECT_NE(dump.find("proxyId 12"), std::string::npos) << dump;

    EXPECT_TRUE(a.Insert(13, 1, 2, 0, 0, 0, 0, At(0, 0, 0), {1, 1, 1}));
    // Slot 3 has not been used yet, but the freed slot 1 is taken before it.
    EXPECT_EQ(a.Slot(1)->m_proxyId, 13u) << "the freed slot is handed out first";
    // The id 13 is already present, so a second insertion must abort. The death test runs the
    // statement in a child process, which leaves this process's array unchanged. The expected text
    // is a regular expression, so its parentheses are escaped.
    EXPECT_DEATH(a.Insert(13, 1, 2, 0, 0, 0, 0, At(0, 0, 0), {1, 1, 1}),
                 "knm_proxy_array:47 \\(!proxyExists\\)");
}

} // namespace
