// The world record: its exact sizing, the capacity edges of small limits, bodies, joints and
// their pairs, non-contact pairs, and what removing a body takes with it.
#include "engine/physics/tests/physics_test_support.h"

#include "testsupport/log_capture.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using physics::PhysicsWorld;
using physics::PoolLimits;
using physicstest::PhysicsTest;
using physicstest::TestWorld;

// Arguments run bodies, joints, contacts, non-contact pairs, CCD kilobytes; the second field of
// the record is held at 500 in every set. So Limits(31, 33, 3, 5, 1) means 31 bodies, 33 joints, 3
// contacts, 5 pairs and 1 KB.
PoolLimits Limits(uint32_t r, uint32_t j, uint32_t c, uint32_t n, uint32_t ccd = 0) {
    return {r, 500, j, c, n, ccd};
}

// Starts from a zeroed joint, so the anchors and whatever is not set here stay zero. Type and rows
// can be overridden, which lets the row-count test build hinges and swing-twists with it too. The
// owner goes in as a bare void*, so callers convert to JointOwner* first.
KnmJoint Ball(uint32_t a, uint32_t b, void* owner = nullptr, uint8_t type = kKnmJointBall, uint8_t rows = 3) {
    KnmJoint joint{};
    joint.m_active = 1;
    joint.m_type = type;
    joint.m_numConstraints = rows;
    joint.m_rigidBodyIdA = a;
    joint.m_rigidBodyIdB = b;
    joint.m_userData = owner;
    return joint;
}

// The kind starts at a value no test expects, so a check on it passes only if the world really
// called SetMotionKind.
struct PhysicsworldRecordingOwner final : physics::BodyOwner {
    void SetMotionKind(uint32_t k) override { kind = k; }
    void MarkOutOfWorld() override { ++outOfWorld; }
    uint32_t kind = 0xDEAD;
    int outOfWorld = 0;
};

// The id 7 marks a record whose SetJointId was never called: the worlds that use it hold 4 joints,
// so no joint there can have that id. AddJoint leaves it alone; only the removal of the joint
// along with a body writes kInvalidJointId into it.
struct JointRecord final : physics::JointOwner {
    explicit JointRecord(bool disables) : disablesCollision(disables) {}
    bool DisablesCollision() const override { return disablesCollision; }
    void SetJointId(int32_t id) override { jointId = id; }
    bool disablesCollision;
    int32_t jointId = 7;
};

using PhysicsWorldSizing = PhysicsTest;

TEST_F(PhysicsWorldSizing, DefaultWorldsTakeTheirKnownBytesAndTheCcdBudgetAddsKilobytes) {
    const PoolLimits defaults = physics::DefaultPoolLimits();
    EXPECT_EQ(physics::getRigidBodyWorldBytes(physics::WorldParams(0, defaults, 7)), 8912871u)
        << "world 0 carries the contact cache";
    // Same limits, another world index: the 2,032 bytes less than world 0 are what the contact
    // cache costs.
    EXPECT_EQ(physics::getRigidBodyWorldBytes(physics::WorldParams(3, defaults, 7)), 8910839u);
    PoolLimits ccd = defaults;
    // The budget is given in kilobytes and lands in the size without rounding: 2 adds exactly
    // 2,048 bytes.
    ccd.maxCCDKilobytes = 2;
    EXPECT_EQ(physics::getRigidBodyWorldBytes(physics::WorldParams(3, ccd, 7)), 8910839u + 2048);
}

TEST_F(PhysicsWorldSizing, CreationWithExactlyTheSizedBytesFitsOnEdgeAndRandomLimits) {
    // The hand-picked sets cover zero, one, both sides of 32 (31, 32, 33) and 65,536, with large
    // and empty pools mixed, so that rounding in the size and in the carve-up must agree.
    std::vector<PoolLimits> sets = {Limits(0, 0, 0, 0),     Limits(1, 1, 1, 1),
                                    Limits(8, 4, 16, 4),    Limits(31, 33, 3, 5, 1),
                                    Limits(32, 32, 32, 32), Limits(33, 7, 65, 9, 3),
                                    Limits(65536, 0, 0, 0), Limits(0, 65536, 65536, 65536)};
    // A fixed seed makes every run of a build try the same 24 sets, so a failure can be repeated.
    // With the eight above and two world indices that is 64 worlds.
    std::mt19937 rng(113);
    for (int i = 0; i < 24; ++i)
        sets.push_back(Limits(rng() % 3000, rng() % 300, rng() % 5000, rng() % 700, rng() % 5));
    for (const PoolLimits& limits : sets) {
        // Index 0 sizes and carves the contact cache as well, index 5 does not, so both layouts
        // are covered.
        for (uint32_t worldIndex : {0u, 5u}) {
            // A carve-up past the buffer would stop the program inside Create.
            TestWorld world(limits, 0, worldIndex, 64u << 10);
            EXPECT_LE(world.world().PoolBytesUsed(), world.params().poolBytes)
                << "R " << limits.maxRigidBodies << " J " << limits.maxJoints << " C " << limits.maxContacts
                << " N " << limits.maxNonContactPairs;
            EXPECT_EQ(world.world().RigidStateCapacity(), limits.maxRigidBodies);
            EXPECT_EQ(world.world().JointCapacity(), limits.maxJoints);
        }
    }
}

TEST_F(PhysicsWorldSizing, OneByteLessThanTheSizeStops) {
    physics::PhysicsWorldParams params = physics::WorldParams(0, Limits(8, 4, 16, 4), 0);
    params.workBytes = 4096;
    const uint64_t bytes = physics::getRigidBodyWorldBytes(params);
    // Elements of 16 bytes give the pool its alignment, and the extra one covers the division's
    // remainder: 100 bytes would take 7 elements, 112 bytes. The memory is therefore large enough;
    // only the poolBytes declared below falls one short.
    std::vector<__int128> buffer(bytes / 16 + 1);
    params.poolBuffer = buffer.data();
    params.poolBytes = static_cast<uint32_t>(bytes - 1);
    physics::PhysicsWorld* cell = nullptr;
    // Create runs in a child process here, so cell stays null in this one. The text is a regular
    // expression, hence the escaped brackets, and it includes the assert's source position: moving
    // that assert means updating the pattern.
    EXPECT_DEATH(PhysicsWorld::Create(&cell, params),
                 "Assert:Not enough memory to create the physics world. engine/physics/physicsworld:824 "
                 "\\(\\(param.poolBytes >= getRigidBodyWorldBytes\\( param \\)\\)\\)");
}

using PhysicsWorldLimits = PhysicsTest;

// R = 8, J = 4, C = 16, N = 4: each pool refuses the one beyond its capacity, once logged, and
// what it holds stays intact.
TEST_F(PhysicsWorldLimits, TinyLimitsRefuseTheOneBeyondEveryCapacity) {
    TestWorld t(Limits(8, 4, 16, 4));
    testsupport::LogCapture log;
    std::vector<uint32_t> ids;
    // Half extents of 0.5 at a spacing of 10 keep the boxes apart, so contacts play no part in
    // this test.
    for (int i = 0; i < 8; ++i) ids.push_back(t.AddBox({static_cast<float>(10 * i), 0, 0}, 0.5f));
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    // Refused twice on purpose: the check further down that each message appears once needs a
    // repeat to suppress.
    EXPECT_EQ(t.AddBox({0, 50, 0}, 0.5f), physics::kInvalidBodyId);
    EXPECT_EQ(t.AddBox({0, 60, 0}, 0.5f), physics::kInvalidBodyId);
    EXPECT_EQ(t.world().NumRigidStates(), 8u);
    EXPECT_EQ(t.world().Container(physics::kDynamicTree).GetProxyCount(), 8u);

    for (int i = 0; i < 4; ++i) EXPECT_EQ(PhysicsWorld::AddJoint(t.handle(), Ball(i, i + 1)), i);
    EXPECT_EQ(PhysicsWorld::AddJoint(t.handle(), Ball(5, 6)), physics::kInvalidJointId);
    EXPECT_EQ(t.world().NumJoints(), 4u);

    // Pairs (0,7) to (3,7) fill the pool. The next call gives the first of them in reverse order
    // and succeeds, because a held pair is found before room is asked for.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(PhysicsWorld::AddNonContactPair(t.handle(), i, 7));
    EXPECT_TRUE(PhysicsWorld::AddNonContactPair(t.handle(), 7, 0)) << "a pair held already needs no room";
    EXPECT_FALSE(PhysicsWorld::AddNonContactPair(t.handle(), 5, 6));
    EXPECT_EQ(t.world().NumNonContactPairs(), 4u);

    // Requests are not merged by body: eight for body 3 fill the queue, whose size is the body
    // limit, and the ninth, for body 4, is dropped.
    for (int i = 0; i < 8; ++i) PhysicsWorld::WakeBody(t.handle(), 3); // one body twice counts twice
    PhysicsWorld::WakeBody(t.handle(), 4);
    EXPECT_EQ(t.world().NumWakeRequests(), 8u);

    const std::string all = log.All();
    for (const char* refusal : {"holds its 8 bodies", "holds its 4 joints", "holds its 4 non-contact pairs",
                                "more than 8 wake requests"}) {
        // Searching again from just past the first hit finds a second copy of the same message, if
        // there is one.
        const size_t first = all.find(refusal);
        EXPECT_NE(first, std::string::npos) << refusal;
        EXPECT_EQ(all.find(refusal, first + 1), std::string::npos) << refusal << " is logged once";
    }

    // A freed slot takes the next body; the world still steps with every pool full.
    PhysicsWorld::RemoveBody(t.handle(), 7);
    EXPECT_EQ(t.AddBox({0, 70, 0}, 0.5f), 7u);
    PhysicsWorld::Step(t.handle(), 1.0f / 30.0f, 1);
    EXPECT_EQ(t.world().NumRigidStates(), 8u);
}

TEST_F(PhysicsWorldLimits, AWorldWithEveryLimitZeroStillSteps) {
    TestWorld t(Limits(0, 0, 0, 0));
    EXPECT_EQ(t.AddBox({0, 0, 0}, 1.0f), physics::kInvalidBodyId);
    // Refused for lack of room, not because the bodies are absent: a world with room takes pairs
    // of ids that have no body.
    EXPECT_FALSE(PhysicsWorld::AddNonContactPair(t.handle(), 1, 2));
    PhysicsWorld::Step(t.handle(), 1.0f / 30.0f, 1);
    EXPECT_EQ(t.world().NumPairs(), 0u);
    EXPECT_EQ(t.world().StepCounter(), 1u);
}

using PhysicsWorldBodies = PhysicsTest;

TEST_F(PhysicsWorldBodies, BodiesTakeTheirProxyTreeAndTellTheirOwnerTheirMotionKind) {
    TestWorld t(Limits(16, 0, 16, 0));
    PhysicsworldRecordingOwner moving, fixed;
    const uint32_t a =
        t.AddBox({0, 0, 0}, 1.0f, kKnmMotionTypeKeyframe, static_cast<physics::BodyOwner*>(&moving));
    const uint32_t b =
        t.AddBox({5, 0, 0}, 1.0f, kKnmMotionTypeFixed2, static_cast<physics::BodyOwner*>(&fixed));
    // The owner hears one bit per type, 1 << type: 4 is type 2, 16 is type 4.
    EXPECT_EQ(moving.kind, 4u);
    EXPECT_EQ(fixed.kind, 16u);
    EXPECT_EQ(t.world().TreeIndex(a), physics::kDynamicTree);
    EXPECT_EQ(t.world().TreeIndex(b), physics::kStaticTree);
    EXPECT_TRUE(t.world().Container(physics::kStaticTree).HasProxy(b));
    EXPECT_EQ(t.world().RigidState(a).m_flags & kKnmStateFlagInBroadphase, kKnmStateFlagInBroadphase);
    EXPECT_EQ(t.world().ShapeCount(), 2u);

    // Before the first step a swept proxy is swept over 1/30 s.
    const KnmCollidable core = physicstest::CoreSphereCollidable(1.0f);
    const uint32_t still = t.AddBody({0, 20, 0}, core);
    const uint32_t fast = t.AddBody({0, 30, 0}, core, kKnmMotionTypeActive, nullptr, {30.0f, 0, 0});
    // The right face of the proxy. Subtracting the still sphere's face from the fast one's cancels
    // radius and margin and leaves the sweep alone: 30 × 1/30 = 1.
    auto maxX = [&](uint32_t id) {
        KnmCellPoint centre;
        KnmFloat3 half;
        EXPECT_EQ(t.world().Container(physics::kDynamicTree).GetProxyAabb(id, &centre, &half), KNM_OK);
        return centre.m_local.x + half.x;
    };
    EXPECT_NEAR(maxX(fast) - maxX(still), 30.0f * physics::kDefaultStepTime, 1e-3f);

    // Any kind that is not one bit of 1..16 asks for type 0.
    for (uint32_t kind : {0u, 3u, 32u, 6u}) {
        EXPECT_EQ(PhysicsWorld::SetMotionType(t.handle(), a, kind), &t.world().RigidState(a));
        // The owner is told at the call, and gets the kind just as it was passed; the body's own
        // type and tree change only in the Update below.
        EXPECT_EQ(moving.kind, kind);
    }
    PhysicsWorld::Update(t.handle(), 1.0f / 30.0f);
    EXPECT_EQ(t.world().RigidState(a).m_motionType, kKnmMotionTypeFixed);
    EXPECT_EQ(t.world().TreeIndex(a), physics::kStaticTree);

    PhysicsWorld::RemoveBody(t.handle(), b);
    EXPECT_EQ(fixed.kind, 0u);
    EXPECT_TRUE(t.world().IsRigidStateFree(b));
    EXPECT_FALSE(t.world().Container(physics::kStaticTree).HasProxy(b));
    // Each body counts one shape, even the two spheres made from the same collidable: two boxes
    // and two spheres make 4, less the removed b.
    EXPECT_EQ(t.world().ShapeCount(), 3u);
}

TEST_F(PhysicsWorldBodies, NonContactPairsKeepOneKeyWhicheverOrderTheyCome) {
    TestWorld t(Limits(8, 0, 0, 4));
    EXPECT_FALSE(PhysicsWorld::HasNonContactPair(t.handle(), 3, 5));
    EXPECT_TRUE(PhysicsWorld::AddNonContactPair(t.handle(), 5, 3));
    EXPECT_TRUE(PhysicsWorld::AddNonContactPair(t.handle(), 3, 5));
    EXPECT_TRUE(PhysicsWorld::AddNonContactPair(t.handle(), 1, 2));
    // Id 9 lies beyond this world's 8 bodies and is still accepted; pairs are plain keys, not
    // checked against bodies.
    EXPECT_TRUE(PhysicsWorld::AddNonContactPair(t.handle(), 0, 9));
    EXPECT_EQ(t.world().NumNonContactPairs(), 3u);
    EXPECT_TRUE(PhysicsWorld::HasNonContactPair(t.handle(), 3, 5));
    // The larger id takes the high half: (3,5) and (5,3) both give 5 × 65,536 + 3 = 327,683.
    EXPECT_EQ(physics::NonContactKey(3, 5), (5u << 16) | 3u);
    // The entry already in the vector must be gone afterwards: the copy replaces the contents and
    // does not append.
    std::vector<std::pair<uint16_t, uint16_t>> pairs = {{9, 9}};
    PhysicsWorld::CopyNonContactPairs(t.handle(), &pairs);
    // Since the larger id leads the key, (0,9) sorts last although it has the smallest first id.
    // Each pair comes back smaller id first, so the (5,3) added above reads {3, 5}.
    EXPECT_EQ(pairs, (std::vector<std::pair<uint16_t, uint16_t>>{{1, 2}, {3, 5}, {0, 9}})) << "sorted by key";
    PhysicsWorld::RemoveNonContactPair(t.handle(), 5, 3);
    // Removing a pair that is no longer held changes nothing; the count below drops by one, not
    // two.
    PhysicsWorld::RemoveNonContactPair(t.handle(), 5, 3);
    EXPECT_FALSE(PhysicsWorld::HasNonContactPair(t.handle(), 3, 5));
    EXPECT_EQ(t.world().NumNonContactPairs(), 2u);
}

TEST_F(PhysicsWorldBodies, AJointPairCarriesTheJointsRowCountInByteThree) {
    TestWorld t(Limits(8, 4, 0, 0));
    const uint32_t a = t.AddBox({0, 0, 0}, 0.5f);
    const uint32_t b = t.AddBox({2, 0, 0}, 0.5f, kKnmMotionTypeFixed);
    struct Case {
        uint8_t type;
        uint8_t rows;
    };
    for (const Case c : {Case{kKnmJointBall, 3}, Case{kKnmJointHinge, 5}, Case{kKnmJointSwingTwist, 6}}) {
        const int32_t id = PhysicsWorld::AddJoint(t.handle(), Ball(a, b, nullptr, c.type, c.rows));
        const KnmConstraintPair& pair = t.world().JointPair(static_cast<uint32_t>(id));
        EXPECT_EQ(pair.m_numConstraints, c.rows) << "type " << int{c.type};
        // The index leads from the pair back to its joint, so it must equal the id AddJoint
        // returned.
        EXPECT_EQ(pair.m_index, static_cast<uint32_t>(id));
        EXPECT_EQ(pair.m_flags & kKnmPairActive, kKnmPairActive);
        EXPECT_EQ(pair.m_packedTypeB, kKnmMotionTypeFixed);
        PhysicsWorld::RemoveJoint(t.handle(), id);
        EXPECT_TRUE(t.world().IsJointFree(static_cast<uint32_t>(id)));
    }
}

// Removal takes the body's joints through the world that holds them (another world's joints
// of the same ids stay), the non-contact pairs of joints that disable collision, and its queued
// requests, so a body that takes the freed id is not touched by them.
TEST_F(PhysicsWorldBodies, RemovingABodyTakesItsJointsPairsAndRequestsFromItsOwnWorld) {
    TestWorld w0(Limits(8, 4, 16, 4));
    TestWorld w1(Limits(8, 4, 16, 4), 0, 1);
    for (TestWorld* t : {&w0, &w1})
        for (int i = 0; i < 4; ++i) t->AddBox({static_cast<float>(3 * i), 0, 0}, 0.5f);
    JointRecord disabling(true), plain(false), other(true), bystander(true);
    // Converted to JointOwner* before it becomes a void*, so that the address stored is that of
    // the base the world calls through.
    ASSERT_EQ(PhysicsWorld::AddJoint(w1.handle(), Ball(1, 2, static_cast<physics::JointOwner*>(&disabling))),
              0);
    ASSERT_EQ(PhysicsWorld::AddJoint(w1.handle(), Ball(0, 1, static_cast<physics::JointOwner*>(&plain))), 1);
    ASSERT_EQ(PhysicsWorld::AddJoint(w1.handle(), Ball(2, 3, static_cast<physics::JointOwner*>(&bystander))),
              2);
    ASSERT_EQ(PhysicsWorld::AddJoint(w0.handle(), Ball(1, 2, static_cast<physics::JointOwner*>(&other))), 0);
    for (TestWorld* t : {&w0, &w1}) {
        ASSERT_TRUE(PhysicsWorld::AddNonContactPair(t->handle(), 1, 2));
        ASSERT_TRUE(PhysicsWorld::AddNonContactPair(t->handle(), 2, 3));
    }
    // Left in the queue without an update, so that the removal has a request to cancel.
    PhysicsWorld::SetMotionType(w1.handle(), 1, 1u << kKnmMotionTypeFixed);

    PhysicsWorld::RemoveBody(w1.handle(), 1);
    EXPECT_TRUE(w1.world().IsJointFree(0));
    EXPECT_TRUE(w1.world().IsJointFree(1));
    EXPECT_FALSE(w1.world().IsJointFree(2));
    EXPECT_EQ(disabling.jointId, physics::kInvalidJointId);
    EXPECT_EQ(plain.jointId, physics::kInvalidJointId);
    EXPECT_EQ(bystander.jointId, 7);
    EXPECT_FALSE(PhysicsWorld::HasNonContactPair(w1.handle(), 1, 2));
    // Joint 2 disables collision too, but it does not touch body 1, so its pair stays.
    EXPECT_TRUE(PhysicsWorld::HasNonContactPair(w1.handle(), 2, 3));
    EXPECT_FALSE(w0.world().IsJointFree(0)) << "world 0's joint 0 is not world 1's";
    EXPECT_EQ(other.jointId, 7);
    EXPECT_TRUE(PhysicsWorld::HasNonContactPair(w0.handle(), 1, 2));

    EXPECT_EQ(w1.AddBox({20, 0, 0}, 0.5f), 1u) << "the freed id comes back first";
    // Had the request for the old body 1 survived, this update would turn the new one fixed.
    PhysicsWorld::Update(w1.handle(), 1.0f / 30.0f);
    EXPECT_EQ(w1.world().RigidState(1).m_motionType, kKnmMotionTypeActive) << "the old request was cancelled";
}

} // namespace
