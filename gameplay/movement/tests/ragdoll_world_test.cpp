// Ragdolls of physics-world bodies jointed by their motors, run frame by frame as the ragdoll
// client would: contact found below the root, the behaviours run, the motors driven and
// corrected, gravity, the world's step.
#include "gameplay/movement/ragdoll/ragdoll_driver.h"
#include "gameplay/movement/ragdoll/ragdoll_math.h"
#include "gameplay/movement/ragdoll/ragdoll_motors.h"

#include "engine/physics/collision_casts.h"
#include "engine/physics/tests/collision_world_fixture.h"
#include "framework/schema/schema.h"
#include "testsupport/thread_frame_stack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using physicstest::Box;
using physicstest::RecordSpec;

// The windows under test are checked once per frame, so measured times may overshoot their limits
// by up to this much.
constexpr float kDt = 1.0f / 30.0f;

// Holds one small ragdoll in a world with a floor and a wall. A test calls Ragdoll once, then for
// each frame Behave, which finds the contact and runs the behaviours, and Step, which drives the
// motors and advances the world. bodies_ and motorBodies_ run in parallel by index. client_ keeps
// a raw pointer into bodies_, so it has to be pointed at the vector again when a body is added
// later.
class RagdollWorld : public physicstest::CollisionWorldTest {
protected:
    void SetUp() override {
        // The limits are filled in ahead of the base class's SetUp, so that they are in place
        // before it runs.
        settings_.limits.maxJoints = 16;
        settings_.limits.maxNonContactPairs = 16;
        CollisionWorldTest::SetUp();
        dc::InstallSchema();
        Fixed(0, -1, 0, 20, 1, 20);  // floor: top at y 0
        Fixed(3, 2, 0, 0.5f, 2, 20); // wall: face at x 2.5
    }
    void TearDown() override {
        // The motors' joints live in the physics world, so they are given back before the base
        // class takes its turn. In tests that never call Ragdoll count_ is still 0 and nothing
        // happens.
        for (int32_t i = 0; i < count_; ++i)
            RagdollMotor_RemoveJoints(&motors_[i], RagdollMotorJoints_Physics(&joints_));
        CollisionWorldTest::TearDown();
    }
    // Adds a static box. The sizes are half extents: the wall is centred at x 3 with a half width
    // of 0.5, which puts its face at 2.5. A failed ASSERT leaves only this helper, not the test
    // that called it.
    void Fixed(float x, float y, float z, float hx, float hy, float hz) {
        RecordSpec spec;
        spec.shapes = {Box(hx, hy, hz)};
        goGameObject* object = Object(x, y, z);
        object->stateFlags |= kSvrStateActive;
        ASSERT_TRUE(Client(spec, object)->AddToWorld());
    }
    /// A body of unit mass at the point, moving at `v`.
    void Body(Vec4 at, float half, Vec4 v, int32_t kind, int32_t parent) {
        RecordSpec spec;
        spec.shapes = {Box(half, half, half)};
        goGameObject* object = Object(Vec4_GetX(at), Vec4_GetY(at), Vec4_GetZ(at));
        object->stateFlags |= kSvrStateActive;
        CollisionClient* c = Client(spec, object);
        ASSERT_TRUE(c->AddToWorld());
        world_ = c->GetWorld();
        const uint32_t id = uint32_t(c->BodyIndex());
        // A solid cube of mass 1 and half edge h has the moment 2/3·h² about each axis; for h =
        // 0.12 that is 0.0096.
        const float inertia = 2.0f / 3.0f * half * half;
        KnmRigidBody& body = (*world_)->RigidBody(id);
        body.m_mass = 1.0f;
        body.m_inertia = KnmMatrix3_FromColumns({inertia, 0, 0}, {0, inertia, 0}, {0, 0, inertia});
        // The velocity is written through the state that the change of motion type returns, so the
        // type has to change first.
        physics::PhysicsWorld::SetMotionType(world_, id, kMotionKindActive)->m_linearVelocity = {
            Vec4_GetX(v), Vec4_GetY(v), Vec4_GetZ(v)};
        RagdollBody b;
        b.world = world_;
        b.rigidId = id;
        b.object = object;
        b.kind = kind;
        b.parent = parent;
        // The mass and tensor as they are now, kept so that a push which makes the root heavy can
        // put the old values back afterwards.
        b.storedScalar = 1.0f;
        b.storedTensor = body.m_inertia;
        bodies_.push_back(b);
        RagdollMotorBody m;
        // Read after the push_back above, so ids start at 1: the body at index k has id k + 1.
        m.id[0] = uint32_t(bodies_.size());
        m.motorised = 1;
        m.simulated = 1;
        m.offsetLength = 0.3f;
        m.kind = kind;
        m.world = world_;
        m.rigidId = id;
        motorBodies_.push_back(m);
    }
    /// A pelvis, a spine above it (the parent body) and a head, jointed: a hinge and a
    /// swing-twist joint at the midpoints.
    void Ragdoll(Vec4 pelvis, Vec4 v) {
        // The numbers at the end are the kind and the index of the parent: the pelvis has none,
        // the spine hangs on body 0 and the head on body 1. Parents are added before their
        // children.
        Body(pelvis, 0.12f, v, 1, -1);
        Body(Vec4_Add(pelvis, Vec4_Set(0, 0.3f, 0, 0)), 0.12f, v, 8, 0);
        Body(Vec4_Add(pelvis, Vec4_Set(0, 0.6f, 0, 0)), 0.1f, v, 15, 1);
        for (int32_t k = 0; k < 2; ++k) {
            RagdollJointResource& r = resources_[k];
            r.kind = uint8_t(k); // a hinge, then a swing-twist
            r.limits[0] = -0.5f, r.limits[1] = 0.5f, r.limits[2] = 0.0f, r.limits[3] = 0.6f;
            // Ids are one more than indices, so for k = 0 body A is the spine, id 2, and body B
            // the pelvis, id 1.
            r.bodies[0][0] = uint32_t(k + 2); // body A: the upper one
            r.bodies[1][0] = uint32_t(k + 1); // body B: the one below
            // The bodies stand 0.3 m apart, so 0.15 down from the upper one and 0.15 up from the
            // lower one meet in the same point and the joint starts without error.
            r.frames[0].r[3] = Vec4_Set(0, -0.15f, 0, 1);
            r.frames[1].r[3] = Vec4_Set(0, 0.15f, 0, 1);
        }
        // Taken only after the bodies are in, since a growing vector moves its storage.
        client_.bodies = bodies_.data();
        client_.bodyCount = int32_t(bodies_.size());
        client_.root = 0;
        client_.parentBody = 1;
        client_.probeBody = 2;
        joints_ = RagdollPhysicsJoints{world_, motorBodies_.data(), int32_t(motorBodies_.size())};
        count_ =
            RagdollMotors_Build(motors_, 2, resources_, 2, motorBodies_.data(), int32_t(motorBodies_.size()));
        ASSERT_EQ(count_, 2);
        // The animation holds the rest pose: each motor's pose puts body A where it started.
        for (int32_t i = 0; i < count_; ++i) {
            // Stores A · B⁻¹, the upper body as seen from the lower one. Mul writes its middle
            // argument, here rest_[i]. Step turns this relation into a pose for wherever the
            // bodies have got to.
            const Mat44 a = RagdollBody_WorldMatrix(bodies_[motors_[i].bodyA]);
            const Mat44 b = RagdollBody_WorldMatrix(bodies_[motors_[i].bodyB]);
            Mat44 bi;
            Mat44_InverseAffine(&bi, b);
            Mat44::Mul(a, rest_[i], bi);
        }
    }
    /// The client's contact search: a ray of 1 m down from the root, the free-fall bit without it.
    void FindContact() {
        RagdollClientState& st = client_.state;
        const Vec4 root = RagdollBody_Position(bodies_[0]);
        collision::QueryFilter filter = collision::QueryFilter::Defaults();
        filter.EntityType = ~0u;
        filter.CollidesWith = ~0u;
        // The ray starts inside the root body, so the callback answers 1 for the ragdoll's own
        // objects to keep them out of the search. It captures nothing, which is why the body list
        // travels through userData.
        filter.objectCallback = [](const collision::QueryFilter* f, CollisionClient*, goGameObject* o,
                                   const collision::QueryFilter*) {
            for (const RagdollBody& b : *static_cast<const std::vector<RagdollBody>*>(f->userData))
                if (b.object == o) return 1;
            return 0;
        };
        filter.userData = &bodies_;
        const float from[4] = {Vec4_GetX(root), Vec4_GetY(root), Vec4_GetZ(root), 1};
        // A reach of 1 m means that no ground is reported while the root is higher than that, so a
        // fall from 1.6 m begins in free fall and gains its contact on the way.
        const float to[4] = {Vec4_GetX(root), Vec4_GetY(root) - 1.0f, Vec4_GetZ(root), 1};
        collision::QueryHit hit;
        hit.Clear();
        if (collision::RayCast(from, to, &filter, &hit) != 0) {
            st.contactFlags = kRagdollGroundContact | kRagdollGroundPointValid;
            st.contactPoint = st.groundPoint = Vec4_Set(hit.position[0], hit.position[1], hit.position[2], 1);
            st.contactNormal = Vec4_Set(hit.normal[0], hit.normal[1], hit.normal[2], 0);
            // Free fall and contact are kept exclusive: the bit is cleared on a hit and set again
            // on a miss. The cast is there because ~ widens the flag to int.
            st.stateFlags &= uint8_t(~kRagdollFreeFall);
        } else {
            st.contactFlags = 0;
            st.stateFlags |= kRagdollFreeFall;
        }
        st.bodyAxis = Vec4_WithW(RagdollBody_WorldMatrix(bodies_[0]).r[1], 0.0f);
        const Vec4 v = RagdollBody_Velocity(bodies_[0]);
        const float speed = std::sqrt(Vec4_GetX(v) * Vec4_GetX(v) + Vec4_GetY(v) * Vec4_GetY(v) +
                                      Vec4_GetZ(v) * Vec4_GetZ(v));
        // At speed 0 the previous direction stays, which also avoids a division by zero.
        if (speed > 0.0f) st.motionDirection = Vec4_Scale(v, 1.0f / speed);
    }
    // Runs one frame of behaviours. The contact comes first because the behaviours read it from
    // the client state, and the output is reset so that nothing of the last frame is left in it.
    void Behave(bool flag) {
        FindContact();
        out_ = RagdollOutput{};
        RagdollBehaviours_Run(&client_, nullptr, kDt, flag, false, &out_, limbs_);
        // The client holds the body in a wall push for its push time.
        client_.state.wallLatch = client_.state.wallPush.active != 0 &&
                                          client_.state.wallPush.elapsed <= WallPushBlock{}.maxPushTime
                                      ? 1
                                      : 0;
    }
    // Order within a frame: drive the motors, correct them, add gravity, then step the world, so
    // the step integrates the velocities that all three have left.
    void Step() {
        Mat44 poses[2];
        for (int32_t i = 0; i < count_; ++i) {
            // pose = A⁻¹ · rest · B: the target is the rest relation.
            const Mat44 a = RagdollBody_WorldMatrix(bodies_[motors_[i].bodyA]);
            // With the bodies still in their starting relation the product A⁻¹ · (A · B⁻¹) · B is
            // the identity. What remains otherwise is the error the motor has to remove, so it is
            // worked out afresh from the current matrices in each step.
            const Mat44 b = RagdollBody_WorldMatrix(bodies_[motors_[i].bodyB]);
            Mat44 ai, t;
            Mat44_InverseAffine(&ai, a);
            Mat44::Mul(ai, t, rest_[i]);
            Mat44::Mul(t, poses[i], b);
        }
        const RagdollMotorJoints joints = RagdollMotorJoints_Physics(&joints_);
        RagdollMotors_Update(driver_, 1.0f, motors_, count_, motorBodies_.data(), nullptr, poses, 1.0f, true,
                             joints);
        RagdollMotors_Correct(driver_, motors_, count_, motorBodies_.data(), 1.0f);
        for (const RagdollBody& b : bodies_) {
            KnmRigidState& s = RagdollBody_State(b);
            // Gravity is added by hand, about 0.33 m/s per frame. Sleeping bodies are passed over
            // so that they keep their velocity.
            if (!s.IsSleeping()) s.m_linearVelocity.y -= 9.81f * kDt;
        }
        physics::PhysicsWorld::Step(world_, kDt, 1);
        FrameRegion_Swap();
    }

    physics::PhysicsWorldHandle world_ = nullptr;
    std::vector<RagdollBody> bodies_;
    std::vector<RagdollMotorBody> motorBodies_;
    RagdollJointResource resources_[2];
    RagdollMotor motors_[2];
    Mat44 rest_[2];
    // Number of motors built. It bounds the loops here and in TearDown, so 0 means there is
    // nothing to drive or release.
    int32_t count_ = 0;
    RagdollPhysicsJoints joints_;
    RagdollMotorDriver driver_;
    RagdollClient client_;
    RagdollOutput out_;
    uint8_t limbs_[8] = {};
    testsupport::ThreadFrameStack frameStack_{4u << 20};
};

TEST_F(RagdollWorld, AFallOntoTheFloorTakesTheGroundPushForItsWindow) {
    Ragdoll(Vec4_Set(0, 1.6f, -3, 1), Vec4_Set(-1.0f, 0, 0, 0));
    int32_t startFrame = -1, endFrame = -1;
    GroundPushState last;
    for (int32_t frame = 0; frame < 90 && endFrame < 0; ++frame) {
        // Copied before the behaviours run: in the frame that ends the push its state is reset,
        // and the times checked below have to come from the frame before.
        last = client_.state.groundPush;
        Behave(true);
        if (client_.groundCode == kGroundPushStarted) {
            // A second start would mean that the push had restarted without ending first.
            ASSERT_LT(startFrame, 0) << "one start";
            startFrame = frame;
            const Vec4 v = RagdollBody_Velocity(bodies_[0]);
            EXPECT_NEAR(Vec4_GetY(v), -10.0f, 1e-4f) << "pushed down at InitialPushToGroundSpeed";
            EXPECT_LT(Vec4_GetX(v), -0.5f) << "its horizontal velocity kept";
            EXPECT_EQ((*world_)->RigidBody(bodies_[0].rigidId).m_mass, 100.0f) << "the root made heavy";
            EXPECT_EQ(out_.motorRows[0], 1.0f);
            EXPECT_EQ(out_.motorRows[3], 0.0f) << "no progress yet: the scaled rows are 0";
        } else if (startFrame >= 0 && client_.groundCode == kGroundPushWindowOver) {
            endFrame = frame;
        } else if (startFrame >= 0) {
            EXPECT_EQ(client_.groundCode, kGroundPushContinues) << frame;
        }
        Step();
    }
    ASSERT_GE(startFrame, 0) << "the fall from 1.6 m starts a push";
    ASSERT_GT(endFrame, startFrame);
    // Elapsed time is compared once per frame, so the push ends with the first value above 0.4 s,
    // at most one frame of 1/30 s late. The bounce phase has a limit of 0.2 s of its own and the
    // same tolerance.
    EXPECT_GT(last.elapsed, 0.3f + 0.1f) << "the window of 0.3 s and its margin";
    EXPECT_LE(last.elapsed, 0.4f + kDt + 1e-5f);
    EXPECT_GT(last.bounceTime, 0.0f);
    EXPECT_LE(last.bounceTime, 0.2f + kDt + 1e-5f);
    EXPECT_EQ(client_.state.groundPush.active, 0) << "the push state reset, the cooldown kept";
    EXPECT_GT(client_.state.groundPush.cooldown, 0.0f);
    // One frame later the body is still near the floor, but the cooldown kept from the finished
    // push holds back a new one.
    Step();
    Behave(true);
    EXPECT_EQ(client_.groundCode, kGroundPushCooldown);
    EXPECT_LT(Vec4_GetY(RagdollBody_Position(bodies_[0])), 1.0f);
}

TEST_F(RagdollWorld, WithoutTheRagdollFlagTheFrameIsPredictedOnly) {
    Ragdoll(Vec4_Set(0, 1.6f, -3, 1), Vec4_Set(1.0f, 0, 0, 0));
    for (int32_t frame = 0; frame < 90; ++frame) {
        FindContact();
        // State and velocity are saved between the contact search and the run, so a difference
        // could come only from the behaviours themselves.
        const RagdollClientState before = client_.state;
        const Vec4 v = RagdollBody_Velocity(bodies_[0]);
        out_ = RagdollOutput{};
        RagdollBehaviours_Run(&client_, nullptr, kDt, false, false, &out_, limbs_);
        if (client_.groundCode == kGroundPushStarted) {
            EXPECT_EQ(out_.motorRows[0], 1.0f) << "the outputs are produced";
            EXPECT_EQ(Vec4_GetY(RagdollBody_Velocity(bodies_[0])), Vec4_GetY(v)) << "no body written";
            EXPECT_EQ(client_.state.groundPush.active, before.groundPush.active) << "no state written";
            EXPECT_EQ(client_.state.groundPush.freeFallTimer, before.groundPush.freeFallTimer);
            // The first predicted start decides the test; the failure at the end is reached only
            // if 90 frames pass without one.
            return;
        }
        Step();
    }
    FAIL() << "no push predicted";
}

TEST_F(RagdollWorld, ABodyThrownAgainstAWallTakesTheWallPush) {
    // The wall's face is 1.5 m ahead of the root, which moves toward it at 6 m/s. The upward 1 m/s
    // and the height of 1.8 m keep the floor out of the 1 m contact ray, hence no ground contact
    // when the push starts.
    Ragdoll(Vec4_Set(1.0f, 1.8f, 0, 1), Vec4_Set(6.0f, 1.0f, 0, 0));
    int32_t started = -1;
    float elapsed = 0.0f;
    bool pushedOff = false;
    for (int32_t frame = 0; frame < 40; ++frame) {
        const Vec4 before = RagdollBody_Velocity(bodies_[0]);
        // Time and latch are read before the behaviours run, because these are the values the run
        // decides with; afterwards they belong to the next frame.
        elapsed = client_.state.wallPush.elapsed;
        const bool latched = client_.state.wallLatch != 0;
        Behave(true);
        const Vec4 after = RagdollBody_Velocity(bodies_[0]);
        if (client_.wallCode == kWallPushStarted) {
            ASSERT_LT(started, 0) << "one start";
            started = frame;
            EXPECT_EQ(client_.groundCode, kGroundPushNoContact);
            EXPECT_EQ(Vec4_GetX(after), Vec4_GetX(before)) << "held: no velocity change in the first 0.05 s";
            EXPECT_EQ((*world_)->RigidBody(bodies_[0].rigidId).m_mass, 100.0f) << "the root made heavy";
            EXPECT_EQ(out_.motorWord, 0x101u);
        } else if (started >= 0 && latched && elapsed >= 0.05f && elapsed <= 0.25f) {
            EXPECT_EQ(client_.wallCode, kWallPushStartedLatched);
            EXPECT_LT(Vec4_GetX(after), 0.0f) << "thrown off the wall";
            EXPECT_GT(Vec4_GetY(after), 0.0f) << "upward at the push angle";
            pushedOff = true;
        }
        Step();
    }
    ASSERT_GE(started, 0) << "the wall at 1.5 m is found";
    EXPECT_TRUE(pushedOff);
    // The 40 frames cover about 1.3 s, long enough for the push to finish and for the root to get
    // its stored mass of 1 back in place of 100.
    EXPECT_EQ(client_.state.wallPush.active, 0) << "the push ended";
    EXPECT_EQ((*world_)->RigidBody(bodies_[0].rigidId).m_mass, 1.0f) << "the stored mass back";
    EXPECT_LT(Vec4_GetX(RagdollBody_Position(bodies_[0])), 2.4f);
}

// One motor between a fixed body and a free one, no gravity: the free body turns to the drive's
// target, a hinge stopping at its maximum.
TEST_F(RagdollWorld, AMotorTurnsItsBodyToTheTargetWithinTheHingeLimit) {
    struct Case {
        // The wanted angle and the one that should be reached: 0.3 lies inside the hinge's range
        // of ±0.5 and is met, 1.0 is stopped at 0.5.
        float want, reached;
    } cases[] = {{0.3f, 0.3f}, {1.0f, 0.5f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.want);
        // Ids come from the length of the vector, so emptying it gives the new pair the ids 1 and
        // 2 again, which the joint resource below relies on.
        bodies_.clear();
        motorBodies_.clear();
        Body(Vec4_Set(-5, 3, 0, 1), 0.1f, Vec4_Zero(), 1, -1);
        Body(Vec4_Set(-5, 3.3f, 0, 1), 0.1f, Vec4_Zero(), 8, 0);
        // Body makes every body it adds an active one, so the lower one is fixed afterwards. It is
        // side B, and the upper, free body is side A.
        physics::PhysicsWorld::SetMotionType(world_, bodies_[0].rigidId, kMotionKindFixed);
        RagdollJointResource r;
        r.kind = 0;
        r.limits[0] = -0.5f, r.limits[1] = 0.5f;
        r.bodies[0][0] = 2, r.bodies[1][0] = 1;
        r.frames[0].r[3] = Vec4_Set(0, -0.15f, 0, 1);
        r.frames[1].r[3] = Vec4_Set(0, 0.15f, 0, 1);
        RagdollMotor m;
        ASSERT_EQ(RagdollMotors_Build(&m, 1, &r, 1, motorBodies_.data(), 2), 1);
        joints_ = RagdollPhysicsJoints{world_, motorBodies_.data(), 2};
        const RagdollMotorJoints joints = RagdollMotorJoints_Physics(&joints_);
        // The pose turns A about the joint's X axis by the wanted angle against B.
        Mat44 turn = Mat44_RotationX(k.want);
        for (int32_t frame = 0; frame < 60; ++frame) {
            const Mat44 a = RagdollBody_WorldMatrix(bodies_[1]);
            const Mat44 b = RagdollBody_WorldMatrix(bodies_[0]);
            // The target puts A 0.3 m above B and turned by the wanted angle. As A moves, the pose
            // A⁻¹ · target · B shrinks toward the identity, so it is made anew in each of the 60
            // frames, before the joint is updated and driven.
            Mat44 ai, want = turn, pose;
            want.r[3] = Vec4_Set(0, 0.3f, 0, 1);
            Mat44_InverseAffine(&ai, a);
            Mat44 t;
            Mat44::Mul(ai, t, want);
            Mat44::Mul(t, pose, b);
            RagdollMotor_UpdateJoint(&m, 0, true, joints);
            RagdollMotor_Drive(driver_, &m, motorBodies_[0], motorBodies_[1], pose, 1.0f, 1.0f, 1.0f, true,
                               joints);
            physics::PhysicsWorld::Step(world_, kDt, 1);
            FrameRegion_Swap();
        }
        const Mat44 a = RagdollBody_WorldMatrix(bodies_[1]);
        // B is fixed and was never turned, so the angle of A in the world is the hinge angle
        // itself.
        EXPECT_NEAR(std::atan2(Vec4_GetZ(a.r[1]), Vec4_GetY(a.r[1])), k.reached, 0.05f);
        RagdollMotor_RemoveJoints(&m, joints);
        EXPECT_EQ(m.jointHandle[0], -1);
        // Releasing the joints must also remove the entry that kept the two bodies from colliding
        // with each other.
        EXPECT_FALSE(physics::PhysicsWorld::HasNonContactPair(world_, bodies_[0].rigidId, bodies_[1].rigidId))
            << "the pair collides again";
    }
}

TEST_F(RagdollWorld, WithEveryBlockDisabledNothingIsChosenAndTheCodesAreOne) {
    Ragdoll(Vec4_Set(0, 0.5f, -3, 1), Vec4_Set(0, -6, 0, 0));
    FindContact();
    GroundPushBlock ground;
    RollBlock roll;
    WallPushBlock wall;
    RagdollBehaviours_BuildBlocks(client_, nullptr, &ground, &roll, &wall);
    RagdollBehaviourChoice choice;
    // The control case: with the default blocks this contact does choose a ground push, so the
    // refusal below can be put down to the enabled flags alone.
    RagdollBehaviours_Select(&choice, &client_, roll, wall, ground);
    EXPECT_TRUE(choice.groundPush) << "enabled, the same fall starts a push";
    ground.enabled = 0;
    roll.enabled = 0;
    wall.enabled = 0;
    RagdollBehaviours_Select(&choice, &client_, roll, wall, ground);
    EXPECT_FALSE(choice.groundPush || choice.wallPush || choice.roll);
    EXPECT_EQ(client_.groundCode, kGroundPushDisabled);
    EXPECT_EQ(client_.wallCode, kWallPushDisabled);
}

int g_bends = 0;
// A plain function used as the hook. It has no object to count in, so the count is a global that
// each case sets back to 0.
void CountBend(RagdollClient*, const GroundPushBlock&, float, Vec4, const Mat44&) {
    ++g_bends;
}

// A push past its push-down frame with the body still moving down: the bounce phase.
TEST_F(RagdollWorld, WhileBouncingTheVelocitiesStayButTheSpineBends) {
    Ragdoll(Vec4_Set(0, 5, -3, 1), Vec4_Set(0.5f, -3, 0, 0));
    client_.hooks.bendSpine = &CountBend;
    for (uint8_t bend : {1, 0}) {
        SCOPED_TRACE(int(bend));
        g_bends = 0;
        GroundPushBlock block;
        block.bendWhileBouncing = bend;
        GroundPushState& p = client_.state.groundPush;
        // The state is built by hand. One frame of bounce time says that the push-down frame is
        // past, and the downward motion against an upward normal says that the body has not yet
        // turned round.
        p = GroundPushState{};
        p.active = 1;
        p.normal = Vec4_UnitY();
        p.bounceSpeed = 4.0f;
        p.tuning = block.tuning;
        p.bounceTime = kDt;
        client_.state.motionDirection = Vec4_Set(0, -1, 0, 0);
        const Vec4 v = RagdollBody_Velocity(bodies_[0]), w = RagdollBody_AngularVelocity(bodies_[0]);
        bool a = false, b = false;
        RagdollGroundPush_Run(&client_, block, true, true, kDt, &out_, &a, &b);
        EXPECT_EQ(Vec4_GetY(RagdollBody_Velocity(bodies_[0])), Vec4_GetY(v));
        EXPECT_EQ(Vec4_GetX(RagdollBody_AngularVelocity(bodies_[0])), Vec4_GetX(w));
        // While bouncing only the bounce time advances, from one frame to two. The push's own
        // elapsed time stays at 0, so the bounce does not use up its window.
        EXPECT_NEAR(client_.state.groundPush.bounceTime, 2.0f * kDt, 1e-6f);
        EXPECT_EQ(client_.state.groundPush.elapsed, 0.0f);
        EXPECT_EQ(g_bends, bend);
        EXPECT_TRUE(a && b);
    }
    // Out of the bounce phase the push drives the body up along the ground's normal.
    client_.state.groundPush.bounceTime = 0.2f;
    // The body moves at 0.5 along X, above this tangent speed of 0.3, so the drive has to slow it.
    // The 4.0 upward is the bounce speed left in the state by the last case of the loop.
    client_.state.groundPush.tangentSpeed = 0.3f;
    bool a = false, b = false;
    RagdollGroundPush_Run(&client_, GroundPushBlock{}, true, true, kDt, &out_, &a, &b);
    EXPECT_NEAR(Vec4_GetY(RagdollBody_Velocity(bodies_[0])), 4.0f, 1e-4f);
    EXPECT_NEAR(Vec4_GetX(RagdollBody_Velocity(bodies_[0])), 0.3f, 1e-4f) << "held to the tangent speed";
}

// A body lying across a 30-degree slide, its axis along the slope's horizontal.
TEST_F(RagdollWorld, ARollOnASlideWaitsToSpinAndAStuckBodyGetsTheStuckAcceleration) {
    Ragdoll(Vec4_Set(0, 5, -3, 1), Vec4_Zero());
    const float s30 = 0.5f, c30 = 0.8660254f;
    struct Case {
        const char* what;
        float rollTime, limit, speed;
        bool dying;
        float gain; // along the roll direction, flattened when stuck
        bool spins;
    } cases[] = {
        {"stuck", 1.0f, 0.5f, 0.0f, false, 50.0f * kDt, false},
        {"stuck but dying", 1.0f, 0.5f, 0.0f, true, 10.0f * kDt, false},
        {"moving", 1.0f, 0.5f, 1.0f, false, 10.0f * kDt, true},
        {"before the slide time limit", 0.2f, 0.5f, 1.0f, false, 10.0f * kDt, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RagdollClientState& st = client_.state;
        st.contactFlags = kRagdollGroundContact | kRagdollOnSlide;
        st.contactNormal = Vec4_Set(s30, c30, 0, 0); // falls away toward +x
        st.stateFlags = kRagdollFreeFall;
        st.bodyAxis = Vec4_Set(0, 0, 1, 0);
        st.rollTime = k.rollTime;
        const RollFrame f = RagdollRoll_Frame(true, st.contactNormal, st.contactPoint, st.navPoint);
        // The start velocity lies along the roll direction. A speed of 0 makes the body stuck, and
        // subtracting this velocity below leaves just what the roll has added.
        RagdollBody_SetVelocity(bodies_[0], Vec4_Scale(f.direction, k.speed));
        RagdollBody_SetAngularVelocity(bodies_[0], Vec4_Zero());
        RollBlock block;
        block.slideTimeLimit = k.limit;
        RagdollRoll_Run(&client_, block, true, k.dying, kDt, true, &out_);
        const Vec4 dv = Vec4_Sub(RagdollBody_Velocity(bodies_[0]), Vec4_Scale(f.direction, k.speed));
        // A stuck body that is not dying is pushed level, along (1, 0, 0), and gains 50/30 in X
        // alone. Otherwise the push follows the slope: 10/30 along (0.866, -0.5) is about 0.29 in
        // X and -0.17 in Y.
        const bool flat = k.speed == 0.0f && !k.dying;
        const Vec4 d = flat ? Vec4_Set(1, 0, 0, 0) : f.direction;
        EXPECT_NEAR(Vec4_GetX(dv), k.gain * Vec4_GetX(d), 1e-4f);
        EXPECT_NEAR(Vec4_GetY(dv), k.gain * Vec4_GetY(d), 1e-4f);
        // Rolling down toward +X is a turn about Z, so a Z part other than 0 is the sign of a
        // spin.
        EXPECT_EQ(Vec4_GetZ(RagdollBody_AngularVelocity(bodies_[0])) != 0.0f, k.spins);
        EXPECT_EQ(st.wasRolling, 1);
        EXPECT_EQ(out_.motorWord, 256u);
    }
}

// A body on its side: the assist turns it about its spine toward lying on its back, not while
// the ragdoll's weight is high, and never without the ragdoll flag.
TEST_F(RagdollWorld, TheTurnOverAssistTurnsABodyOnItsSideOntoItsBack) {
    Ragdoll(Vec4_Set(0, 5, -3, 1), Vec4_Zero());
    Step(); // the bodies take their moving motion type
    // Lying on its side: the spine (y row) along x, the front (z row) along z.
    const Quat side = Quat_FromMatrix(Mat44_FromRows(Vec4_Set(0, -1, 0, 0), Vec4_Set(1, 0, 0, 0),
                                                     Vec4_Set(0, 0, 1, 0), Vec4_Set(0, 0, 0, 1)));
    // All bodies get the same orientation, which is why the root's front axis can be used for the
    // parent body as well.
    for (const RagdollBody& b : bodies_) RagdollBody_State(b).m_orientation = KnmQuat{side.v.m};
    struct Case {
        float weight;
        bool apply, turns;
    } cases[] = {{0.5f, true, true}, {0.95f, true, false}, {0.5f, false, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.weight);
        // Starting from rest, any turning seen afterwards was added by the assist in this one
        // call.
        for (const RagdollBody& b : bodies_) RagdollBody_SetAngularVelocity(b, Vec4_Zero());
        client_.state.ragdollWeight = k.weight;
        RagdollBehaviours_TurnOver(&client_, kDt, k.apply);
        const Mat44 m = RagdollBody_WorldMatrix(bodies_[0]);
        const Vec4 w = RagdollBody_AngularVelocity(bodies_[0]);
        // Turning about the spine so that the front rises.
        const Vec4 rise = ragdoll_math::Cross(w, m.r[2]);
        EXPECT_EQ(Vec4_GetY(rise) > 0.0f, k.turns);
        const Vec4 parentRise = ragdoll_math::Cross(RagdollBody_AngularVelocity(bodies_[1]), m.r[2]);
        EXPECT_EQ(Vec4_GetY(parentRise) > 0.0f, k.turns) << "the parent body too";
    }
}

// A body moving into a ramp: a slope within 30 degrees of horizontal is no wall, a steeper one is.
TEST_F(RagdollWorld, ARampWithin30DegreesOfHorizontalIsNoWall) {
    struct Case {
        float degrees, z;
        // The ramps stand 8 m apart in Z and are 2 m wide, so a probe of one cannot meet the
        // other.
        bool wall;
        uint8_t code;
    } cases[] = {{25.0f, 0.0f, false, kWallPushNoWall}, {60.0f, 8.0f, true, kWallPushStarted}};
    Vec4 tops[2];
    for (int32_t i = 0; i < 2; ++i) {
        const float a = cases[i].degrees * 0.017453292f;
        RecordSpec spec;
        spec.shapes = {Box(2, 0.2f, 1)};
        // The quaternion for a turn by a about Z has sin(a/2) as its z part and cos(a/2) as its w.
        // The top face's normal becomes (-sin a, cos a, 0), facing a body that moves toward +X.
        spec.shapes[0].orientation[2] = std::sin(0.5f * a);
        spec.shapes[0].orientation[3] = std::cos(0.5f * a);
        goGameObject* object = Object(-4, 2, cases[i].z);
        object->stateFlags |= kSvrStateActive;
        ASSERT_TRUE(Client(spec, object)->AddToWorld());
        // The middle of the top face.
        tops[i] = Vec4_Set(-4 - 0.2f * std::sin(a), 2 + 0.2f * std::cos(a), cases[i].z, 1);
    }
    Ragdoll(Vec4_Set(-6, 5, 0, 1), Vec4_Set(3, 0, 0, 0));
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].degrees);
        // The casts start 0.48 m above the root (0.8 of the head's rise): 0.4 m short of the slope.
        const Vec4 root = Vec4_Sub(tops[i], Vec4_Set(0.4f, 0.48f, 0, 0));
        const Vec4 move = Vec4_Sub(root, RagdollBody_Position(bodies_[0]));
        for (const RagdollBody& b : bodies_) {
            // All bodies are shifted by the same difference, so the ragdoll keeps its shape and
            // the head its height above the root, on which the start of the casts depends.
            KnmFloat3& l = RagdollBody_State(b).m_position.m_local;
            l = {l.x + Vec4_GetX(move), l.y + Vec4_GetY(move), l.z + Vec4_GetZ(move)};
        }
        RagdollWallFrame frame;
        uint8_t code = 99;
        EXPECT_EQ(RagdollWallPush_Probe(&client_, WallPushBlock{}, &frame, false, &code), cases[i].wall);
        EXPECT_EQ(code, cases[i].code);
        if (cases[i].wall) {
            // The normal's Y is the cosine of the slope, 0.5 at 60 degrees, which shows that the
            // probe hit the ramp's top face.
            EXPECT_NEAR(Vec4_GetY(frame.normal), std::cos(cases[i].degrees * 0.017453292f), 1e-3f);
        }
    }
}

// An upper arm and a forearm (kinds 9 and 10) pointing at the wall from three distances.
TEST_F(RagdollWorld, TheLimbProbeMarksEachSegmentThatHasRoomAhead) {
    Ragdoll(Vec4_Set(-6, 5, 0, 1), Vec4_Zero());
    // The three bodies of the ragdoll take the indices 0 to 2, so the upper arm is body 3, with
    // the spine as its parent, and the forearm is body 4, with body 3 as its parent.
    Body(Vec4_Set(-6, 6, 0, 1), 0.05f, Vec4_Zero(), 9, 1);
    Body(Vec4_Set(-5.7f, 6, 0, 1), 0.05f, Vec4_Zero(), 10, 3);
    // Adding two bodies may have moved the vector's storage, so the client gets the pointer and
    // the count again.
    client_.bodies = bodies_.data();
    client_.bodyCount = int32_t(bodies_.size());
    struct Case {
        float x; // the upper arm; the forearm 0.3 further, the wall's face at 2.5
        // A segment 0.8 m from the wall still has room and one at 0.5 m has not: with the upper
        // arm at 1.7 the forearm is at 2.0 and only the upper arm is marked.
        uint8_t upper, fore;
    } cases[] = {{0.0f, 1, 1}, {1.7f, 1, 0}, {2.0f, 0, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.x);
        for (int32_t i = 3; i < 5; ++i) {
            KnmFloat3& l = RagdollBody_State(bodies_[i]).m_position.m_local;
            const Vec4 at = RagdollBody_Position(bodies_[i]);
            // Sets the place by adding the difference between the wanted position and the present
            // one: X from the case, Y at 2, level with the middle of the wall, and Z at 0.
            l = {l.x + k.x + 0.3f * float(i - 3) - Vec4_GetX(at), l.y + 2 - Vec4_GetY(at),
                 l.z - Vec4_GetZ(at)};
        }
        // Filled with 7, which is neither 0 nor 1, so an entry the probe did not write can be told
        // from one it cleared.
        uint8_t scratch[5] = {7, 7, 7, 7, 7};
        RagdollBehaviours_LimbProbe(client_, scratch);
        EXPECT_EQ(scratch[3], k.upper);
        EXPECT_EQ(scratch[4], k.fore);
        EXPECT_EQ(scratch[0], 7) << "other bodies untouched";
    }
}

} // namespace
