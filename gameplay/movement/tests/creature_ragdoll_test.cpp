// Ragdolls handed over at a placement in a physics world with a floor, run frame by frame as the
// game's frame runs them (the ragdoll's update, then the world's step).
#include "gameplay/movement/ragdoll/creature_ragdoll.h"

#include "anim/anm_skeleton.h"
#include "core/text/string_hash.h"
#include "engine/physics/tests/collision_world_fixture.h"
#include "framework/schema/schema.h"
#include "testsupport/thread_frame_stack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using physicstest::Box;
using physicstest::RecordSpec;

constexpr float kDt = 1.0f / 30.0f;

Mat44 At(float x, float y, float z) {
    Mat44 m = Mat44_Identity();
    m.r[3] = Vec4_Set(x, y, z, 1.0f);
    return m;
}

// A physics world with one floor. The ragdolls that Begin creates are listed in made_, so that
// those still alive at the end of a test are ended before the base class tears the world down.
class CreatureRagdollWorld : public physicstest::CollisionWorldTest {
protected:
    void SetUp() override {
        // One ragdoll takes four joints, so 32 joints are enough for eight of them.
        settings_.limits.maxJoints = 32;
        settings_.limits.maxNonContactPairs = 32;
        CollisionWorldTest::SetUp();
        dc::InstallSchema();
        RecordSpec spec;
        spec.shapes = {Box(20, 1, 20)};
        // The box spans 1 up and down from its centre, so a centre at −1 puts the top at 0.
        goGameObject* floor = Object(0, -1, 0); // top at y 0
        floor->stateFlags |= kSvrStateActive;
        CollisionClient* c = Client(spec, floor);
        ASSERT_TRUE(c->AddToWorld());
        world_ = c->GetWorld();
    }
    // A ragdoll that a test ends itself must be taken out of made_ first, or it would be ended a
    // second time here.
    void TearDown() override {
        for (CreatureRagdoll* r : made_) CreatureRagdoll_End(r);
        CollisionWorldTest::TearDown();
    }
    // Returns null when the ragdoll is refused, and such a result is not listed.
    CreatureRagdoll* Begin(const Mat44& at, anmSkeleton* skeleton, Vec4 velocity) {
        CreatureRagdollSetup setup;
        setup.world = world_;
        setup.velocity = velocity;
        CreatureRagdoll* r = CreatureRagdoll_BeginAt(at, skeleton, setup);
        if (r != nullptr) made_.push_back(r);
        return r;
    }
    void Frame() {
        CreatureRagdolls_UpdateAll(kDt);
        physics::PhysicsWorld::Step(world_, kDt, 1);
        FrameRegion_Swap();
    }
    int32_t JointsInWorld() const {
        int32_t n = 0;
        for (uint32_t i = 0; i < (*world_)->JointCapacity(); ++i) n += (*world_)->IsJointFree(i) ? 0 : 1;
        return n;
    }

    physics::PhysicsWorldHandle world_ = nullptr;
    std::vector<CreatureRagdoll*> made_;
    testsupport::ThreadFrameStack frameStack_{4u << 20};
};

// The pelvis starts at 0.3 + 0.81 = 1.11 m. The 150 frames give the body 5 s to fall and settle,
// and the checks after the loop see the values of the last frame.
TEST_F(CreatureRagdollWorld, AHandedOverBodyFallsTakesTheGroundPushAndComesToRestOnTheFloor) {
    // Standing 0.3 m above the floor and falling: the pelvis at 0.3 + 0.45 × 1.8.
    CreatureRagdoll* r = Begin(At(1, 0.3f, -2), nullptr, Vec4_Set(0.5f, -3.0f, 0, 0));
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(Vec4_GetY(RagdollBody_Position(r->bodies[0])), 0.3f + 0.81f, 1e-5f);
    ASSERT_EQ(r->motorCount, 2);
    float bottom = 1e9f, speed = 1e9f;
    for (int32_t frame = 0; frame < 150; ++frame) {
        const Vec4 before = RagdollBody_Position(r->bodies[0]);
        Frame();
        // The first frame is looked at alone: the joints exist by then, and the motor blend is
        // still above 0, while after the loop it has to be back at 0.
        if (frame == 0) {
            EXPECT_EQ(JointsInWorld(), 4) << "a limit and a motor joint at the waist and the neck";
            EXPECT_GT(r->driver.blend, 0.0f) << "the motors blend in first";
        }
        // Reset in each frame, otherwise the lowest point of the whole fall would be kept instead
        // of where the bodies lie now.
        bottom = 1e9f;
        for (int32_t b = 0; b < kCreatureRagdollBodies; ++b)
            bottom = std::fmin(bottom, CreatureRagdoll_BodyBottom(*r, b));
        // How fast the root moved over the frame (a body at rest keeps a stale velocity).
        const Vec4 d = Vec4_Sub(RagdollBody_Position(r->bodies[0]), before);
        // Distance over time: the 0.01 m/s allowed at the end is about a third of a millimetre per
        // frame.
        speed = std::sqrt(Vec4_GetX(d) * Vec4_GetX(d) + Vec4_GetY(d) * Vec4_GetY(d) +
                          Vec4_GetZ(d) * Vec4_GetZ(d)) /
                kDt;
    }
    // The codes are collected as bits, so a push that started early in the fall can still be seen
    // here.
    EXPECT_NE(r->groundCodesSeen & (1u << kGroundPushStarted), 0u) << "the ground push started";
    EXPECT_EQ(r->driver.blend, 0.0f);
    EXPECT_GT(bottom, -0.02f) << "on the floor, not in it";
    EXPECT_LT(bottom, 0.03f) << "lying on it";
    EXPECT_LT(Vec4_GetY(RagdollBody_Position(r->bodies[0])), 0.3f) << "the root came down";
    EXPECT_LT(speed, 0.01f) << "at rest";

    // The ids are copied out first, because after the end the slot's bodies no longer stand for
    // these rigid bodies.
    const uint32_t ids[3] = {r->bodies[0].rigidId, r->bodies[1].rigidId, r->bodies[2].rigidId};
    CreatureRagdoll_End(r);
    made_.clear();
    EXPECT_EQ(JointsInWorld(), 0);
    for (uint32_t id : ids) EXPECT_TRUE((*world_)->IsRigidStateFree(id));
    EXPECT_FALSE(r->used) << "the slot is free again";
}

// Joint 0 the top; the named joints its children at their heights.
struct BodySkeleton {
    // The skeleton points at the arrays of this same object, so a BodySkeleton must stay where it
    // was built: a copy would still point into the first one.
    anmSkeleton skeleton;
    uint64_t names[4];
    int16_t parents[4] = {-1, 0, 0, 0};
    Mat44 matrices[8];
    explicit BodySkeleton(const char* head) {
        const char* named[4] = {"root", "pelvis", "spine", head};
        const float heights[4] = {0.0f, 1.0f, 1.3f, 1.7f};
        for (int i = 0; i < 4; ++i) {
            names[i] = StringHash64NoCase(named[i]);
            matrices[i] = matrices[4 + i] = At(0, heights[i], 0);
        }
        matrices[0] = Mat44_Identity();
        skeleton.jointNameHashes = names;
        skeleton.parents = parents;
        skeleton.jointCount = 4;
        skeleton.matrices = matrices;
    }
};

TEST_F(CreatureRagdollWorld, BodiesTakeTheSkeletonsJointsWhenItHasAllThreeAndSlotsRunOut) {
    BodySkeleton full("head");
    CreatureRagdoll* a = Begin(At(0, 0, 0), &full.skeleton, Vec4_Zero());
    ASSERT_NE(a, nullptr);
    const float expected[3] = {1.0f, 1.3f, 1.7f};
    for (int32_t b = 0; b < 3; ++b) {
        EXPECT_NEAR(Vec4_GetY(RagdollBody_Position(a->bodies[b])), expected[b], 1e-5f) << b;
        // Joint 0 is the top, so pelvis, spine and head are joints 1 to 3.
        EXPECT_EQ(a->motorBodies[b].joint, b + 1);
    }
    EXPECT_NEAR(Vec4_GetY(a->motors[0].rest.r[3]), 0.3f, 1e-5f) << "the spine above the pelvis";

    // With no joint called "head" the skeleton is not used at all: even the pelvis, which it does
    // have, gets joint −1. The bodies are stacked by a height of 1.8 m instead, with the head at
    // 1.62 m and the spine 0.36 m above the pelvis.
    BodySkeleton headless("skull");
    CreatureRagdoll* b = Begin(At(3, 0, 0), &headless.skeleton, Vec4_Zero());
    ASSERT_NE(b, nullptr);
    EXPECT_NEAR(Vec4_GetY(RagdollBody_Position(b->bodies[2])), 0.9f * 1.8f, 1e-5f) << "stacked by the height";
    EXPECT_EQ(b->motorBodies[0].joint, -1);
    EXPECT_NEAR(Vec4_GetY(b->motors[0].rest.r[3]), 0.2f * 1.8f, 1e-5f) << "the relation made in";

    // Begin adds to made_, which moves the loop on and also spaces the bodies 2 m apart. The
    // ASSERT matters: with a mere EXPECT, a refusal would leave the size unchanged and the loop
    // would not end.
    while (made_.size() < size_t(kCreatureRagdollsMax))
        ASSERT_NE(Begin(At(float(made_.size()) * 2.0f, 0, 4), nullptr, Vec4_Zero()), nullptr);
    EXPECT_EQ(Begin(At(0, 0, 8), nullptr, Vec4_Zero()), nullptr) << "every slot taken: refused";

    // A body taken from the world under it: the ragdoll is dropped, its slot free for the next.
    physics::PhysicsWorld::RemoveBody(world_, a->bodies[1].rigidId);
    Frame();
    EXPECT_FALSE(a->used);
    // Erased before the next Begin, which may hand out the same slot again. The pointer would then
    // be listed twice and ended twice.
    std::erase(made_, a);
    EXPECT_NE(Begin(At(0, 0, 8), nullptr, Vec4_Zero()), nullptr);
}

} // namespace
