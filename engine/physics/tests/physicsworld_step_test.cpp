// The world's update and step: the two request phases around the proxy pass, the pair list
// (non-contact filter, removed bodies, capacity), the proxy pass's time and eligibility, and
// the contact cache the step keeps.
#include "engine/physics/tests/physics_test_support.h"

#include "testsupport/log_capture.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using physics::PhysicsWorld;
using physics::PoolLimits;
using physicstest::PhysicsTest;
using physicstest::TestWorld;

constexpr float kStep = 1.0f / 30.0f;

PoolLimits Limits(uint32_t r, uint32_t c, uint32_t n = 8) {
    return {r, 500, 0, c, n, 0};
}

struct RecordingOwner final : physics::BodyOwner {
    void SetMotionKind(uint32_t k) override { kind = k; }
    void MarkOutOfWorld() override { ++outOfWorld; }
    uint32_t kind = 0;
    int outOfWorld = 0;
};

float ProxyMaxX(TestWorld& t, int32_t container, uint32_t id) {
    KnmCellPoint centre;
    KnmFloat3 half;
    EXPECT_EQ(t.world().Container(container).GetProxyAabb(id, &centre, &half), KNM_OK);
    return centre.m_local.x + half.x;
}

std::set<uint32_t> PairKeys(TestWorld& t) {
    std::set<uint32_t> keys;
    for (uint32_t i = 0; i < t.world().NumPairs(); ++i) keys.insert(t.world().Pairs()[i].Key());
    return keys;
}

using PhysicsWorldRequests = PhysicsTest;

// A body whose box leaves the world box is fixed in the same update: the pass queues the request
// in the other queue and phase 1 applies it. A box touching the world's face stays.
TEST_F(PhysicsWorldRequests, ABodyLeavingTheWorldBoxIsFixedWithinTheSameUpdate) {
    TestWorld t(Limits(8, 16));
    RecordingOwner leaving, touching;
    const uint32_t out =
        t.AddBox({0, 0, 0}, 1.0f, kKnmMotionTypeActive, static_cast<physics::BodyOwner*>(&leaving));
    const uint32_t edge =
        t.AddBox({0, 0, 20}, 1.0f, kKnmMotionTypeActive, static_cast<physics::BodyOwner*>(&touching));
    t.world().RigidState(out).m_position.m_local = {0, -3005.0f, 0};
    t.world().RigidState(edge).m_position.m_local = {8193.0f, 0, 20}; // its face on the world's

    PhysicsWorld::Update(t.handle(), kStep);
    EXPECT_EQ(t.world().RigidState(out).m_motionType, kKnmMotionTypeFixed);
    EXPECT_EQ(t.world().TreeIndex(out), physics::kStaticTree);
    EXPECT_FALSE(t.world().Container(physics::kDynamicTree).HasProxy(out));
    EXPECT_EQ(leaving.kind, 1u);
    EXPECT_EQ(leaving.outOfWorld, 1);
    EXPECT_EQ(t.world().RigidState(edge).m_motionType, kKnmMotionTypeActive);
    EXPECT_EQ(touching.outOfWorld, 0);
}

TEST_F(PhysicsWorldRequests, ARequestForTheOwnStaticTypeOnlyRefreshesTheStaticProxy) {
    TestWorld t(Limits(8, 16));
    const uint32_t id = t.AddBox({0, 0, 0}, 1.0f, kKnmMotionTypeFixed2);
    KnmRigidState& s = t.world().RigidState(id);
    s.m_position.m_local = {10, 0, 0};
    PhysicsWorld::Update(t.handle(), kStep);
    EXPECT_NEAR(ProxyMaxX(t, physics::kStaticTree, id), 1.001f, 1e-4f)
        << "static proxies are not in the pass";
    const uint8_t flags = s.m_flags;
    PhysicsWorld::RefreshStaticBody(t.handle(), id);
    PhysicsWorld::Update(t.handle(), kStep);
    EXPECT_NEAR(ProxyMaxX(t, physics::kStaticTree, id), 11.001f, 1e-4f);
    EXPECT_EQ(s.m_motionType, kKnmMotionTypeFixed2);
    EXPECT_EQ(s.m_flags & ~kKnmStateFlagProxyChanged, flags & ~kKnmStateFlagProxyChanged);

    const uint32_t moving = t.AddBox({0, 5, 0}, 1.0f);
    PhysicsWorld::RefreshStaticBody(t.handle(), moving); // not static: ignored
    PhysicsWorld::SetMotionType(t.handle(), moving, 1u << kKnmMotionTypeActive);
    PhysicsWorld::Update(t.handle(), kStep);
    EXPECT_FALSE(t.world().Container(physics::kStaticTree).HasProxy(moving))
        << "a moving body's own type gives it no static proxy";
    EXPECT_TRUE(t.world().Container(physics::kDynamicTree).HasProxy(moving));
}

// Phase 0 only names the dynamic tree (the pass inserts the proxy); either way round a body
// ends with one proxy, in the tree its type belongs to.
TEST_F(PhysicsWorldRequests, TypeChangesMoveTheProxyBetweenTheTreesInEitherPhase) {
    TestWorld t(Limits(8, 16));
    const uint32_t a = t.AddBox({0, 0, 0}, 1.0f, kKnmMotionTypeFixed);
    const uint32_t b = t.AddBox({5, 0, 0}, 1.0f, kKnmMotionTypeActive);
    auto proxies = [&](uint32_t id) {
        return std::pair<bool, bool>{t.world().Container(physics::kDynamicTree).HasProxy(id),
                                     t.world().Container(physics::kStaticTree).HasProxy(id)};
    };
    PhysicsWorld::SetMotionType(t.handle(), a, 1u << kKnmMotionTypeKeyframe);
    PhysicsWorld::SetMotionType(t.handle(), b, 1u << kKnmMotionTypeFixed2);
    PhysicsWorld::ProcessMotionRequests(t.handle(), kStep, 0);
    EXPECT_EQ(t.world().TreeIndex(a), physics::kDynamicTree);
    EXPECT_EQ(proxies(a), (std::pair<bool, bool>{false, false})) << "inserted by the pass that follows";
    EXPECT_EQ(proxies(b), (std::pair<bool, bool>{false, true}));
    PhysicsWorld::UpdateDynamicProxies(t.handle(), kStep);
    EXPECT_EQ(proxies(a), (std::pair<bool, bool>{true, false}));

    // Requests made after phase 0 flipped the queues are applied by phase 1.
    PhysicsWorld::ProcessMotionRequests(t.handle(), kStep, 0);
    PhysicsWorld::SetMotionType(t.handle(), a, 1u << kKnmMotionTypeFixed);
    PhysicsWorld::SetMotionType(t.handle(), b, 1u << kKnmMotionTypeActive2);
    PhysicsWorld::ProcessMotionRequests(t.handle(), kStep, 1);
    EXPECT_EQ(proxies(a), (std::pair<bool, bool>{false, true}));
    EXPECT_EQ(proxies(b), (std::pair<bool, bool>{true, false})) << "phase 1 inserts at once";
    EXPECT_EQ(t.world().RigidState(b).m_sleepCount, 0);
}

// Queue blocks live in frame memory: requests no update took within two frames are dropped
// (said once) rather than read from memory handed out again.
TEST_F(PhysicsWorldRequests, RequestsOlderThanTwoFramesAreDroppedNotRead) {
    TestWorld t(Limits(8, 16));
    const uint32_t id = t.AddBox({0, 0, 0}, 1.0f);
    testsupport::LogCapture log;
    PhysicsWorld::SetMotionType(t.handle(), id, 1u << kKnmMotionTypeFixed);
    FrameRegion_Swap();
    PhysicsWorld::Update(t.handle(), kStep);
    EXPECT_EQ(t.world().RigidState(id).m_motionType, kKnmMotionTypeFixed)
        << "one frame later it still counts";
    PhysicsWorld::SetMotionType(t.handle(), id, 1u << kKnmMotionTypeActive);
    FrameRegion_Swap();
    FrameRegion_Swap();
    PhysicsWorld::Update(t.handle(), kStep);
    EXPECT_EQ(t.world().RigidState(id).m_motionType, kKnmMotionTypeFixed);
    EXPECT_TRUE(log.Contains("motion requests older than two frames were dropped"));
}

using PhysicsWorldPairs = PhysicsTest;

TEST_F(PhysicsWorldPairs, NonContactPairsNeverReachThePairList) {
    for (bool swapped : {false, true}) {
        TestWorld t(Limits(8, 16));
        const uint32_t a = t.AddBox({0, 0, 0}, 1.0f);
        const uint32_t b = t.AddBox({1.5f, 0, 0}, 1.0f);
        const uint32_t c = t.AddBox({0, 1.5f, 0}, 1.0f, kKnmMotionTypeFixed);
        ASSERT_TRUE(swapped ? PhysicsWorld::AddNonContactPair(t.handle(), b, a)
                            : PhysicsWorld::AddNonContactPair(t.handle(), a, b));
        PhysicsWorld::Step(t.handle(), kStep, 1);
        EXPECT_EQ(PairKeys(t),
                  (std::set<uint32_t>{physics::NonContactKey(a, c), physics::NonContactKey(b, c)}));
        // Pairs are searched among proxies that moved: once allowed, the pair comes when one does.
        PhysicsWorld::RemoveNonContactPair(t.handle(), a, b);
        t.world().RigidState(a).m_position.m_local = {-0.2f, 0, 0};
        PhysicsWorld::Step(t.handle(), kStep, 1);
        EXPECT_EQ(PairKeys(t).count(physics::NonContactKey(a, b)), 1u);
    }
}

TEST_F(PhysicsWorldPairs, ARemovedBodysPairsGoAtTheNextSearchWithTheirManifolds) {
    TestWorld t(Limits(8, 16));
    const uint32_t a = t.AddBox({0, 0, 0}, 1.0f);
    t.AddBox({1.5f, 0, 0}, 1.0f);
    t.AddBox({-1.5f, 0, 0}, 1.0f);
    PhysicsWorld::Step(t.handle(), kStep, 1);
    ASSERT_EQ(t.world().NumPairs(), 2u);
    ASSERT_EQ(t.world().Contacts().m_pool.size(), 2u);
    PhysicsWorld::RemoveBody(t.handle(), a);
    PhysicsWorld::Step(t.handle(), kStep, 1);
    EXPECT_EQ(t.world().NumPairs(), 0u);
    EXPECT_EQ(t.world().Contacts().m_pool.size(), 0u) << "their manifolds went back to the store";
}

TEST_F(PhysicsWorldPairs, APairListFullAtItsCapacityKeepsThatMany) {
    TestWorld t(Limits(16, 16));
    for (int i = 0; i < 8; ++i) t.AddBox({0.1f * static_cast<float>(i), 0, 0}, 1.0f); // 28 pairs
    PhysicsWorld::Step(t.handle(), kStep, 1);
    EXPECT_EQ(t.world().NumPairs(), 16u);
    PhysicsWorld::Step(t.handle(), kStep, 2);
    EXPECT_EQ(t.world().NumPairs(), 16u);
}

// The pass sweeps boxes over the whole step's time and refreshes sleeping moving bodies, but
// not bodies without collision bits.
TEST_F(PhysicsWorldPairs, TheProxyPassSweepsOverTheStepAndSkipsBodiesWithoutCollisionBits) {
    TestWorld t(Limits(8, 16));
    const KnmCollidable core = physicstest::CoreSphereCollidable(1.0f);
    const uint32_t still = t.AddBody({0, 40, 0}, core);
    const uint32_t fast = t.AddBody({0, 50, 0}, core, kKnmMotionTypeActive, nullptr, {6.0f, 0, 0});
    const uint32_t sleeping = t.AddBox({0, 10, 0}, 1.0f);
    const uint32_t ghost = t.AddBox({0, 20, 0}, 1.0f);
    KnmRigidState& s = t.world().RigidState(sleeping);
    s.m_flags |= kKnmStateFlagSleeping;
    s.m_position.m_local = {3, 10, 0};
    KnmRigidState& g = t.world().RigidState(ghost);
    g.m_categoryBits = g.m_collidesWithBits = 0;
    PhysicsWorld::Step(t.handle(), 0.1f, 2);
    EXPECT_NEAR(ProxyMaxX(t, physics::kDynamicTree, fast) - ProxyMaxX(t, physics::kDynamicTree, still),
                6.0f * 0.1f, 1e-3f);
    EXPECT_NEAR(ProxyMaxX(t, physics::kDynamicTree, sleeping), 4.001f, 1e-4f);
    EXPECT_FALSE(t.world().Container(physics::kDynamicTree).HasProxy(ghost));
    EXPECT_FLOAT_EQ(t.world().PreviousSubstepTime(), 0.05f);
}

TEST_F(PhysicsWorldPairs, AWakeRequestWakesItsBodyAtTheStep) {
    TestWorld t(Limits(8, 16));
    const uint32_t id = t.AddBox({0, 0, 0}, 1.0f);
    KnmRigidState& s = t.world().RigidState(id);
    s.m_flags |= kKnmStateFlagSleeping;
    s.m_sleepCount = 40;
    PhysicsWorld::WakeBody(t.handle(), id);
    PhysicsWorld::Step(t.handle(), kStep, 1);
    EXPECT_FALSE(s.IsSleeping());
    EXPECT_EQ(t.world().NumWakeRequests(), 0u);
}

using PhysicsWorldContacts = PhysicsTest;

// Body 0 touches 1 and 2: it is on two entries, and its walk follows its own side's links.
TEST_F(PhysicsWorldContacts, AContactWalkVisitsEachTouchingPairNewestFirstUntilConsumed) {
    TestWorld t(Limits(8, 16));
    const uint32_t a = t.AddBox({0, 0, 0}, 1.0f);
    const uint32_t b = t.AddBox({1.9f, 0, 0}, 1.0f);
    const uint32_t c = t.AddBox({-0.5f, -1.9f, 0}, 1.0f, kKnmMotionTypeFixed);
    t.AddBox({0, 30, 0}, 1.0f); // touches nothing
    PhysicsWorld::Step(t.handle(), kStep, 1);
    ASSERT_EQ(t.world().Cache().count, 2u);

    std::vector<uint32_t> others;
    for (physics::ContactCacheRecord* r = PhysicsWorld::FirstContactOfBody(t.handle(), a); r != nullptr;
         r = PhysicsWorld::NextContactOfBody(t.handle(), r, a)) {
        EXPECT_GT(r->numPoints, 0);
        EXPECT_GT(r->points[0].separation, 0.0f) << "the boxes overlap by 0.1";
        others.push_back(r->bodyA == a ? r->bodyB : r->bodyA);
    }
    // Entries are sorted by key (c's pair, key (2 << 16) | 0, comes last) and pushed in order.
    EXPECT_EQ(others, (std::vector<uint32_t>{c, b}));
    ASSERT_NE(PhysicsWorld::FirstContactOfBody(t.handle(), c), nullptr);
    EXPECT_EQ(PhysicsWorld::FirstContactOfBody(t.handle(), 3), nullptr);

    PhysicsWorld::FirstContactOfBody(t.handle(), c)->flags |= physics::kContactRecordConsumed;
    physics::ContactCacheRecord* left = PhysicsWorld::FirstContactOfBody(t.handle(), a);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->bodyB, b);
    EXPECT_EQ(PhysicsWorld::NextContactOfBody(t.handle(), left, a), nullptr);
    physics::ContactCacheView::MarkBodyConsumed(b, t.world().CacheView());
    EXPECT_EQ(PhysicsWorld::FirstContactOfBody(t.handle(), a), nullptr) << "all its contacts consumed";

    // The next step rebuilds the cache (consumed flags gone); a removed body reports nothing.
    PhysicsWorld::Step(t.handle(), kStep, 2);
    EXPECT_NE(PhysicsWorld::FirstContactOfBody(t.handle(), a), nullptr);
    PhysicsWorld::RemoveBody(t.handle(), b);
    EXPECT_EQ(PhysicsWorld::FirstContactOfBody(t.handle(), b), nullptr);
    uint32_t idA = 0, idB = 0;
    EXPECT_NE(PhysicsWorld::GetPairContact(t.handle(), 0, &idA, &idB), nullptr);
    EXPECT_EQ(idA, a);
    EXPECT_EQ(PhysicsWorld::GetPairContact(t.handle(), t.world().NumPairs(), &idA, &idB), nullptr);
}

} // namespace
