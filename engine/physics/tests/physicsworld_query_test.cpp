// Broadphase queries over both trees with their statistics, the chained hit list, and the
// object collector's limit.
#include "engine/physics/tests/physics_test_support.h"

#include "core/memory/frame_stack.h"
#include "framework/server/svr_client.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "testsupport/thread_frame_stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using physics::HitIdList;
using physics::PhysicsWorld;
using physicstest::PhysicsTest;
using physicstest::TestWorld;

// Sorted because the order of hits across the trees and chained blocks is not part of the
// contract. Repeats are kept, so a body reported twice fails the comparison.
std::vector<uint32_t> Ids(const HitIdList& hits) {
    std::vector<uint32_t> ids;
    hits.ForEach([&](uint16_t id) { ids.push_back(id); });
    std::sort(ids.begin(), ids.end());
    return ids;
}

class PhysicsQueries : public PhysicsTest {
protected:
    // The scoped allocators in these tests draw on this stack, so it has to exist before a test
    // body opens one.
    testsupport::ThreadFrameStack frameStack_{1u << 20};
};

TEST_F(PhysicsQueries, AQueryOfEmptyTreesAddsNothingAndCountsNothing) {
    TestWorld t({8, 500, 0, 0, 0, 0});
    tb::ScopedStandardBookmarkAllocator scratch;
    HitIdList hits(&scratch);
    // The sevens are markers: a count that was asked for must be overwritten with 0, while a time
    // that was not asked for must keep its 7.
    physics::BroadphaseStats stats = {7, 7, 7, 7};
    PhysicsWorld::CastBroadphase(t.handle(), {-5, 0, 0}, {5, 0, 0}, 0.0f, &hits, physics::kStatsIdCounts,
                                 &stats);
    EXPECT_EQ(hits.Count(), 0u);
    EXPECT_EQ(stats.staticIds, 0u);
    EXPECT_EQ(stats.dynamicIds, 0u);
    EXPECT_EQ(stats.staticTicks, 7u) << "times only when asked";
}

// Static box 0 at the origin, moving boxes 1 at x = 5 and 2 high above.
TEST_F(PhysicsQueries, SegmentSphereAndBoxQueriesFindTheBoxesTheyTouchInBothTrees) {
    TestWorld t({8, 500, 0, 0, 0, 0});
    // The expected lists below name bodies by id, so the ids are asserted first. The fixed box
    // goes to the static tree and the two moving ones to the dynamic tree.
    ASSERT_EQ(t.AddBox({0, 0, 0}, 1.0f, kKnmMotionTypeFixed), 0u);
    ASSERT_EQ(t.AddBox({5, 0, 0}, 1.0f), 1u);
    ASSERT_EQ(t.AddBox({5, 10, 0}, 1.0f), 2u);
    tb::ScopedStandardBookmarkAllocator scratch;
    struct Case {
        const char* what;
        std::vector<uint32_t> expected;
        // A plain function pointer, so the lambdas capture nothing and receive the world and the
        // list as arguments.
        void (*query)(physics::PhysicsWorldHandle, HitIdList*);
    };
    const Case cases[] = {
        {"ray along x",
         {0, 1},
         [](physics::PhysicsWorldHandle w, HitIdList* h) {
             // Box 0 spans x from -1 to 1 and box 1 from 4 to 6, both across y = 0. Box 2 starts
             // at y = 9 and is missed.
             PhysicsWorld::CastBroadphase(w, {-10, 0, 0}, {10, 0, 0}, 0, h, 0, nullptr);
         }},
        {"ray that stops short",
         {0},
         [](physics::PhysicsWorldHandle w, HitIdList* h) {
             // Ends at x = 2, short of box 1, whose near face is at 4.
             PhysicsWorld::CastBroadphase(w, {-10, 0, 0}, {2, 0, 0}, 0, h, 0, nullptr);
         }},
        {"ray above, too thin",
         {},
         [](physics::PhysicsWorldHandle w, HitIdList* h) {
             // A radius of 1 around y = 2.5 reaches down to 1.5, above the box tops at 1.
             PhysicsWorld::CastBroadphase(w, {-10, 2.5f, 0}, {10, 2.5f, 0}, 1.0f, h, 0, nullptr);
         }},
        {"ray above, swept wide",
         {0, 1},
         [](physics::PhysicsWorldHandle w, HitIdList* h) {
             // A radius of 2 reaches down to 0.5, below the tops at 1, and up to 4.5, still short
             // of box 2 at 9.
             PhysicsWorld::CastBroadphase(w, {-10, 2.5f, 0}, {10, 2.5f, 0}, 2.0f, h, 0, nullptr);
         }},
        {"sphere short of the top",
         {},
         [](physics::PhysicsWorldHandle w, HitIdList* h) {
             // The sphere's lowest point is 3 - 1.5 = 1.5, above the top of box 1 at 1.
             PhysicsWorld::QuerySphereBroadphase(w, {5, 3, 0}, 1.5f, h);
         }},
        {"sphere over the top",
         {1},
         [](physics::PhysicsWorldHandle w, HitIdList* h) {
             // The lowest point is now 3 - 2.5 = 0.5, inside box 1.
             PhysicsWorld::QuerySphereBroadphase(w, {5, 3, 0}, 2.5f, h);
         }},
        {"box over all",
         {0, 1, 2},
         [](physics::PhysicsWorldHandle w, HitIdList* h) {
             PhysicsWorld::QueryBoxBroadphase(w, {-2, -2, -2}, {6, 12, 2}, h);
         }},
        {"box touching a face",
         {1},
         [](physics::PhysicsWorldHandle w, HitIdList* h) {
             // The query starts 0.001 past the face of box 1 at x = 6 and still expects a hit, so
             // it relies on the broadphase reaching slightly beyond the exact box.
             PhysicsWorld::QueryBoxBroadphase(w, {6.001f, -1, -1}, {7, 1, 1}, h);
         }},
    };
    for (const Case& c : cases) {
        // A new list for each case, so that no hits carry over from the one before.
        HitIdList hits(&scratch);
        c.query(t.handle(), &hits);
        EXPECT_EQ(Ids(hits), c.expected) << c.what;
    }

    HitIdList hits(&scratch);
    physics::BroadphaseStats stats = {};
    // Runs down x = 5 through boxes 2 and 1. With its radius it reaches only to x = 4.5, clear of
    // the static box, which ends at 1. Static time is not requested, so its ticks stay 0.
    PhysicsWorld::CastBroadphase(t.handle(), {5, 20, 0}, {5, -5, 0}, 0.5f, &hits,
                                 physics::kStatsIdCounts | physics::kStatsDynamicTime, &stats);
    EXPECT_EQ(stats.dynamicIds, 2u);
    EXPECT_EQ(stats.staticIds, 0u);
    EXPECT_EQ(stats.staticTicks, 0u);
}

TEST_F(PhysicsQueries, AHitListChainsBlocksFromItsAllocatorWhichGetsThemBackAtItsEnd) {
    TestWorld t({16, 500, 0, 0, 0, 0});
    for (int i = 0; i < 7; ++i) t.AddBox({static_cast<float>(i), 0, 0}, 0.4f);
    // Taken after the world and its bodies are made, so that only the list's own use of the stack
    // is measured.
    const int32_t offset = frameStack_.stack.offset;
    {
        tb::ScopedStandardBookmarkAllocator scratch;
        // The sizes are small against seven hits, so one block cannot hold them and the list has
        // to chain more. It is declared after the allocator and so is destroyed before it.
        HitIdList hits(&scratch, 2, 3);
        PhysicsWorld::QueryBoxBroadphase(t.handle(), {-1, -1, -1}, {7, 1, 1}, &hits);
        EXPECT_EQ(Ids(hits), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6}));
        EXPECT_FALSE(hits.Overflowed());
        EXPECT_GT(frameStack_.stack.offset, offset);
    }
    EXPECT_EQ(frameStack_.stack.offset, offset);

    // Without an allocator an add fails and sets the overflow flag, so a caller can tell that the
    // list is incomplete.
    HitIdList nowhere(nullptr);
    EXPECT_FALSE(HitIdList::Add(3, &nowhere));
    EXPECT_TRUE(nowhere.Overflowed());
}

// The collector keeps 128 distinct active objects with the query's id; the 129th is dropped and
// the collection says it is incomplete.
TEST_F(PhysicsQueries, TheObjectCollectorKeepsOneHundredAndTwentyEightObjectsAndFlagsTheRest) {
    goInstanceRecord record{};
    record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    record.placement[0] = record.placement[4] = record.placement[8] = 1.0f; // identity axes
    std::vector<std::unique_ptr<goGameObject>> objects;
    for (int i = 0; i < 130; ++i) {
        // Held by pointer, so the addresses the collector compares stay the same while the vector
        // grows.
        objects.emplace_back(
            new goGameObject(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr));
        objects.back()->state |= kGoStateRegistered;
    }
    int query = 0, otherQuery = 0;
    physics::UniqueObjectCollector collector{};
    // `last` is the index of the newest entry, so an empty collector needs -1. The 0 left by the
    // initializer would claim one object.
    collector.last = -1;
    // Only the address identifies the query, and the value of the int plays no part.
    collector.queryId = &query;
    goGameObject inactive(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr);
    inactive.state &= ~kGoStateRegistered;
    // Three hits that must leave the collector empty: an object without the registered bit, a hit
    // carrying another query's id, and a null object.
    EXPECT_FALSE(physics::UniqueObjectCollector::OnHit(&collector, &query, &inactive));
    EXPECT_FALSE(physics::UniqueObjectCollector::OnHit(&collector, &otherQuery, objects[0].get()));
    EXPECT_FALSE(physics::UniqueObjectCollector::OnHit(&collector, &query, nullptr));
    EXPECT_EQ(collector.last, -1);
    // 256 hits on 128 objects: the second round finds each one already stored, so `last` stays at
    // 127 and nothing is marked truncated.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 128; ++i)
            physics::UniqueObjectCollector::OnHit(&collector, &query, objects[i].get());
    EXPECT_EQ(collector.last, 127);
    EXPECT_EQ(collector.truncated, 0) << "repeats take no room";
    physics::UniqueObjectCollector::OnHit(&collector, &query, objects[128].get());
    EXPECT_EQ(collector.last, 127);
    EXPECT_EQ(collector.truncated, 1);
    // The dropped object must not have replaced the last one stored.
    EXPECT_EQ(collector.objects[127], objects[127].get());
    // The collector started zeroed, so a 1 here shows that a transform was written.
    EXPECT_FLOAT_EQ(collector.rotation[3], 1.0f) << "the transform of the last accepted object";
}

} // namespace
