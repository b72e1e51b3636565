// The world's update and step: the two request phases around the proxy pass, the pair list
// (non-contact filter, removed bodies, capacity), the proxy pass's time and eligibility, and
// the contact cache the step keeps.
#include "engine/physics/tests/physics_test_support.h"

#include "testsupport/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
        // The step pushed both out of c; placed overlapping again, both are searched.
        PhysicsWorld::RemoveNonContactPair(t.handle(), a, b);
        t.world().RigidState(a).m_position.m_local = {-0.2f, 0, 0};
        t.world().RigidState(b).m_position.m_local = {1.5f, 0, 0};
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
    auto place = [&](uint32_t i) { return KnmFloat3{0.1f * static_cast<float>(i), 0, 0}; }; // 28 pairs
    for (uint32_t i = 0; i < 8; ++i) t.AddBox(place(i), 1.0f);
    PhysicsWorld::Step(t.handle(), kStep, 1);
    EXPECT_EQ(t.world().NumPairs(), 16u);
    // The solver pushed the boxes apart: placed again, the next step starts from 28 overlaps.
    for (uint32_t i = 0; i < 8; ++i) t.world().RigidState(i).m_position.m_local = place(i);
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
    // The fast body moved on during the step: its box reaches v·T beyond where it now is.
    auto reach = [&](uint32_t id) {
        return ProxyMaxX(t, physics::kDynamicTree, id) - t.world().RigidState(id).m_position.m_local.x;
    };
    EXPECT_NEAR(reach(fast) - reach(still), 6.0f * 0.1f, 1e-3f);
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

// A solver step whose scratch does not fit leaves the bodies where they are and says so once.
TEST_F(PhysicsWorldPairs, ASolverStepWithoutRoomForItsWorkIsReported) {
    // Detection takes 128 KiB of the scratch and gives it back; 2,500 solver bodies need more.
    constexpr uint32_t kBodies = 2500;
    TestWorld t({kBodies, 500, 0, 64, 0, 0}, 0, 0, 256u << 10);
    for (uint32_t i = 0; i < kBodies; ++i)
        t.AddBox({5.0f * static_cast<float>(i % 50), 0, 5.0f * static_cast<float>(i / 50)}, 1.0f);
    t.RigidState(1).m_position.m_local = {1.5f, 0, 0};
    testsupport::LogCapture log;
    PhysicsWorld::Step(t.handle(), kStep, 2);
    EXPECT_EQ(t.world().NumPairs(), 1u);
    EXPECT_EQ(t.RigidState(1).m_position.m_local.x, 1.5f);
    EXPECT_TRUE(log.Contains("the solver step refused its work"));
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

using PhysicsWorldJoints = PhysicsTest;

KnmFloat3 WorldAnchor(const KnmRigidState& s, const KnmVector3& anchor) {
    return s.GetWorldPosition() + KnmFloat3_Store(KnmQuat_Rotate(s.m_orientation, anchor).m);
}

// The largest distance between the two bodies' anchors over the joints [from, to).
float WorstJointGap(TestWorld& t, const std::vector<int32_t>& joints, size_t from, size_t to) {
    float worst = 0.0f;
    for (size_t j = from; j < to; ++j) {
        const KnmJoint& joint = t.world().Joint(static_cast<uint32_t>(joints[j]));
        const float gap = KnmFloat3_Length(WorldAnchor(t.RigidState(joint.m_rigidBodyIdA), joint.m_anchorA) -
                                           WorldAnchor(t.RigidState(joint.m_rigidBodyIdB), joint.m_anchorB));
        worst = std::isfinite(gap) ? std::max(worst, gap) : 1e30f;
    }
    return worst;
}

// A chain of 30 ball joints hangs from a fixed box through the world's step: released ten
// degrees off the vertical it swings without coming apart, and its jointed neighbours never
// reach the pair list. Cut at a link (its body removed, and with it its two joints), the part
// below falls away in one piece while the part above keeps hanging.
TEST_F(PhysicsWorldJoints, ABallChainHangsTogetherAndFallsApartWhereALinkIsRemoved) {
    constexpr uint32_t kLinks = 30, kCut = 10;
    constexpr float kSpacing = 0.5f, kLength = kLinks * kSpacing;
    TestWorld t({kLinks + 1, 500, kLinks, 256, kLinks, 0});
    const float r = 10.0f * 0.017453292f;
    const KnmFloat3 top = {0, 20, 0};
    const std::vector<int32_t> joints =
        t.AddBallChain(top, {-std::sin(r), -std::cos(r), 0}, kLinks, kSpacing);
    ASSERT_EQ(t.world().NumJoints(), kLinks);
    auto step = [&] {
        t.ApplyGravity(kStep);
        PhysicsWorld::Step(t.handle(), kStep, 2);
    };

    float worst = 0.0f;
    for (int i = 0; i < 300; ++i) {
        step();
        worst = std::max(worst, WorstJointGap(t, joints, 0, kLinks));
        for (uint32_t k = 0; k < t.world().NumPairs(); ++k) {
            const KnmConstraintPair& pair = t.world().Pairs()[k];
            ASSERT_GT(std::abs(pair.m_rigidBodyIdA - pair.m_rigidBodyIdB), 1) << "step " << i;
        }
    }
    EXPECT_LT(worst, 0.25f * kSpacing);
    for (int32_t j : joints) EXPECT_EQ(t.world().JointPair(static_cast<uint32_t>(j)).m_numConstraints, 3);
    const KnmFloat3 end = t.RigidState(kLinks).GetWorldPosition();
    EXPECT_LT(end.y, top.y - 0.75f * kLength);
    EXPECT_LT(KnmFloat3_Length(end - top), 1.2f * kLength);

    ASSERT_FALSE(t.RigidState(kCut).IsSleeping()) << "still swinging";
    PhysicsWorld::RemoveBody(t.handle(), kCut);
    EXPECT_EQ(t.world().NumJoints(), kLinks - 2);
    for (int i = 0; i < 30; ++i) step();
    EXPECT_LT(WorstJointGap(t, joints, 0, kCut - 1), 0.25f * kSpacing) << "the part above hangs on";
    EXPECT_LT(WorstJointGap(t, joints, kCut + 1, kLinks), 0.25f * kSpacing) << "the part below holds";
    EXPECT_LT(t.RigidState(kLinks).GetWorldPosition().y, end.y - 3.0f) << "and falls";
    EXPECT_GT(t.RigidState(kCut - 1).GetWorldPosition().y, top.y - 1.2f * (kCut - 1) * kSpacing);
}

// Hanging straight down, the chain comes to rest and sleeps as one island (its joint pairs join
// the links); a wake of its lowest link wakes every link at the next step.
TEST_F(PhysicsWorldJoints, AChainAtRestSleepsAsOneIslandAndOneWakeWakesItAll) {
    constexpr uint32_t kLinks = 8;
    TestWorld t({kLinks + 1, 500, kLinks, 64, kLinks, 0});
    const std::vector<int32_t> joints = t.AddBallChain({0, 10, 0}, {0, -1, 0}, kLinks, 0.5f);
    auto asleep = [&] {
        uint32_t n = 0;
        for (uint32_t i = 1; i <= kLinks; ++i) n += t.RigidState(i).IsSleeping() ? 1 : 0;
        return n;
    };
    int steps = 0;
    for (; steps < 300 && asleep() == 0; ++steps) {
        t.ApplyGravity(kStep);
        PhysicsWorld::Step(t.handle(), kStep, 2);
    }
    ASSERT_EQ(asleep(), kLinks) << "after " << steps << " steps";
    EXPECT_LT(WorstJointGap(t, joints, 0, kLinks), 0.05f);
    PhysicsWorld::WakeBody(t.handle(), kLinks);
    t.ApplyGravity(kStep);
    PhysicsWorld::Step(t.handle(), kStep, 2);
    EXPECT_EQ(asleep(), 0u);
}

} // namespace
