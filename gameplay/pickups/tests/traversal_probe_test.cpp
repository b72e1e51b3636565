// The traversal probe against a box in a physics world: the 0.1 size reaches what a ray would
// miss, the filter decides what counts, and a miss leaves the hit cleared.
#include "gameplay/pickups/traversal_probe.h"

#include "engine/physics/tests/collision_world_fixture.h"

#include "testsupport/thread_frame_stack.h"

#include <gtest/gtest.h>

namespace {

using physicstest::Box;
using physicstest::RecordSpec;

class TraversalProbe : public physicstest::CollisionWorldTest {
protected:
    // A box of half extent 1 at x = 5: its near face is at x = 4.
    void SetUp() override {
        CollisionWorldTest::SetUp();
        RecordSpec spec;
        spec.shapes = {Box(1, 1, 1)};
        box_ = Object(5, 0, 0);
        box_->stateFlags |= kSvrStateActive; // the queries test only active objects
        client_ = Client(spec, box_);
        ASSERT_TRUE(client_->AddToWorld());
    }
    static TraversalProbeQuery Query() {
        TraversalProbeQuery query{collision::QueryFilter::Defaults(), {}};
        query.filter.EntityType = query.filter.CollidesWith = ~0u;
        return query;
    }

    goGameObject* box_ = nullptr;
    CollisionClient* client_ = nullptr;
    testsupport::ThreadFrameStack frameStack_{1u << 20}; // the cast's candidate chunks
};

TEST_F(TraversalProbe, TheProbesSizeReachesWhatARayMisses) {
    const struct {
        const char* what;
        Vec4 to;
        bool hits;
    } cases[] = {
        {"through the box", Vec4_Set(10, 0, 0, 1), true},
        {"ending 0.05 short of its face", Vec4_Set(3.95f, 0, 0, 1), true},
        {"ending 0.15 short", Vec4_Set(3.85f, 0, 0, 1), false},
        {"passing 0.05 above its top", Vec4_Set(10, 1.05f, 0, 1), true},
        {"passing 0.15 above", Vec4_Set(10, 1.15f, 0, 1), false},
    };
    for (const auto& c : cases) {
        const Vec4 from = Vec4_Set(0, Vec4_GetY(c.to), 0, 1);
        TraversalProbeQuery query = Query();
        EXPECT_EQ(Traversal_ProbeSegment(from, c.to, &query), c.hits) << c.what;
        EXPECT_EQ(query.hit.client, c.hits ? client_ : nullptr) << c.what;
    }
    TraversalProbeQuery query = Query();
    ASSERT_TRUE(Traversal_ProbeSegment(Vec4_Set(0, 0, 0, 1), Vec4_Set(10, 0, 0, 1), &query));
    EXPECT_NEAR(query.hit.fraction, 0.39f, 1e-5f) << "the sphere of 0.1 touches at x = 3.9";
    EXPECT_NEAR(query.hit.position[0], 4.0f, 1e-5f);
}

TEST_F(TraversalProbe, TheFilterDecidesAndAMissLeavesTheHitCleared) {
    const Vec4 from = Vec4_Set(0, 0, 0, 1), to = Vec4_Set(10, 0, 0, 1);
    TraversalProbeQuery query = Query();
    query.filter.ExcludeGameObject = box_;
    query.hit.client = client_; // a stale hit from an earlier probe
    EXPECT_FALSE(Traversal_ProbeSegment(from, to, &query)) << "the excluded object";
    EXPECT_EQ(query.hit.client, nullptr);
    EXPECT_EQ(query.hit.fraction, collision::kNoHitFraction);

    query = Query();
    query.filter.GeometrySet = 9;
    EXPECT_FALSE(Traversal_ProbeSegment(from, to, &query)) << "no such world";

    query = Query();
    query.filter.hitCallback = [](const collision::QueryFilter*, collision::QueryHit*, int,
                                  const collision::QueryFilter*) { return 1; };
    EXPECT_FALSE(Traversal_ProbeSegment(from, to, &query)) << "the callback drops every hit";
}

} // namespace
