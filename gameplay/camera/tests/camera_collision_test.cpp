// Collision shortening over boxes between a sweep origin at the world origin and a camera 10
// along x looking back at it: nothing in the way, a wall applied at once and released over
// frames (at once in photo mode), a wanted distance that grows while shortened, the player
// capsule, the behaviour room without a displacement, and the damping.
#include "gameplay/camera/camera_collision.h"

#include "engine/physics/tests/collision_world_fixture.h"
#include "gameplay/camera/camera_collision_probe.h"
#include "testsupport/thread_frame_stack.h"

#include <gtest/gtest.h>

namespace {

using camera::CollisionState;

constexpr float kDt = 1.0f / 60.0f;

class CameraCollisionTest : public physicstest::CollisionWorldTest {
protected:
    void SetUp() override {
        CollisionWorldTest::SetUp();
        camera::CollisionProbes_Construct();
        state_.SetNearPlane(0.1f, 1.0f, 1.0f); // corner radius 0.1414: the soft sweep is a job
        state_.Tuning.damping = 0.5f;
    }
    void TearDown() override {
        camera::CollisionProbes_Destroy();
        CollisionWorldTest::TearDown();
    }
    CollisionClient* AddBox(float x) {
        physicstest::RecordSpec spec;
        spec.shapes = {physicstest::Box(1, 1, 1)};
        goGameObject* object = Object(x, 0, 0);
        object->stateFlags |= kSvrStateActive;
        CollisionClient* c = Client(spec, object);
        EXPECT_TRUE(c->AddToWorld());
        return c;
    }
    /// One frame of the step with the camera wanted at x; the camera's x after it.
    float Frame(float x, bool photo = false) {
        camera::Orbit orbit;
        orbit.Pivot = Vec4_Set(-0.25f, 0, 0, 1); // the origin after the facing shift
        state_.Prepare(orbit, nullptr, 90.0f);
        state_.Filter.CollidesWith = ~0u;
        state_.Filter.GeometrySet = 0;
        camera_ = camera::MatrixFromAnglesAndPosition(0, 90, 0, Vec4_Set(x, 0, 0, 1));
        state_.Shorten(&orbit, &camera_, kDt, photo);
        return Vec4_GetX(camera_.r[3]);
    }

    testsupport::ThreadFrameStack frameStack_{1u << 20};
    CollisionState state_;
    Mat44 camera_ = Mat44_Identity();
};

TEST_F(CameraCollisionTest, AWallPullsInAtOnceAndReleasesOverFrames) {
    EXPECT_NEAR(Frame(10), 10, 1e-4f);
    EXPECT_EQ(state_.Offset, 0.0f);
    EXPECT_NEAR(Vec4_GetX(state_.SweepOrigin), 0, 1e-6f);

    CollisionClient* wall = AddBox(5); // faces at 4 and 6
    const float pulled = Frame(10);
    EXPECT_LT(pulled, 4.0f);
    EXPECT_GT(pulled, 3.5f);
    EXPECT_NEAR(state_.Offset, pulled - 10, 1e-4f);

    // The wall goes: out over several frames, never past the wanted distance.
    wall->RemoveFromWorld();
    float last = pulled;
    int32_t frames = 0;
    while (last < 9.999f && frames < 120) {
        const float now = Frame(10);
        EXPECT_GT(now, last);
        EXPECT_LE(now, 10.0f + 1e-4f);
        last = now;
        ++frames;
    }
    EXPECT_GT(frames, 3);
    EXPECT_NEAR(last, 10, 1e-3f);
    EXPECT_EQ(state_.Offset, 0.0f); // snapped once within 0.001

    // In photo mode the release is at once.
    wall->AddToWorld();
    Frame(10);
    wall->RemoveFromWorld();
    EXPECT_NEAR(Frame(10, true), 10, 1e-3f);
}

TEST_F(CameraCollisionTest, AGrowingWantedDistanceDoesNotJumpOut) {
    CollisionClient* wall = AddBox(5);
    const float pulled = Frame(10);
    wall->RemoveFromWorld();
    const float step = Frame(10);
    ASSERT_LT(step, 9.0f);
    // The wanted distance grows to 14: the applied distance eases on from where it was.
    const float next = Frame(14);
    EXPECT_GT(next, step);
    EXPECT_LT(next, step + (14 - step) * 0.6f);
    EXPECT_GT(step, pulled);
}

TEST_F(CameraCollisionTest, PlayerCapsuleLiftsOnlyUpAndOnlyWithARadius) {
    state_.Tuning.capsuleRadius = 1.0f;
    state_.Tuning.capsuleHeight = 1.0f;
    struct Case {
        const char* name;
        float cameraY, scale;
        bool fires;
        float liftedY;
    };
    const Case cases[] = {
        {"level with the joint: lifted by E(0.5)", 0.0f, 1.0f, true, 0.5f},
        {"already above: never lowered", 1.0f, 1.0f, false, 0},
        {"more than 0.1 below the joint", -0.2f, 1.0f, false, 0},
        {"scale 0: no radius", 0.0f, 0.0f, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state_.BehaviourRoom = 1.0f;
        Vec4 lifted = Vec4_Zero();
        const bool fired = state_.PlayerCapsule(Vec4_Set(0, c.cameraY, 0, 1), 0.0f, Vec4_Set(0, 0, -0.5f, 1),
                                                c.scale, &lifted);
        EXPECT_EQ(fired, c.fires);
        if (fired) {
            EXPECT_NEAR(Vec4_GetY(lifted), c.liftedY, 1e-5f);
            EXPECT_EQ(state_.BehaviourRoom, 0.0f);
        }
    }
}

TEST_F(CameraCollisionTest, BehaviourRoomWithoutADisplacementAndTheDamping) {
    state_.Tuning.maxBehaviourDisplacement = 0.0f;
    state_.Filter.CollidesWith = ~0u;
    state_.Filter.GeometrySet = 0;
    const Mat44 at = camera::MatrixFromAnglesAndPosition(0, 90, 0, Vec4_Set(10, 0, 0, 1));
    state_.MeasureBehaviourRoom(at);
    EXPECT_EQ(state_.BehaviourRoom, 1.0f);
    AddBox(10);
    state_.MeasureBehaviourRoom(at);
    EXPECT_EQ(state_.BehaviourRoom, 0.0f);

    EXPECT_EQ(camera::CollisionDamp(2, 6, kDt, 0.0f), 6.0f);
    EXPECT_EQ(camera::CollisionDamp(2, 6, 0.0f, 0.5f), 2.0f);
    EXPECT_NEAR(camera::CollisionDamp(2, 6, kDt, 0.5f), 4.0f, 1e-5f);
}

} // namespace

namespace {

// The soft sweep runs here without workers and as a job with them: the same distances.
TEST_F(CameraCollisionTest, TheShortenedDistanceIsTheSameWithoutAndWithWorkers) {
    AddBox(5);
    std::vector<float> runs[2];
    for (int32_t workers : {0, 8}) {
        scheduler_.reset();
        if (workers > 0) scheduler_ = std::make_unique<jobtest::ScopedScheduler>(workers);
        state_ = CollisionState{};
        state_.SetNearPlane(0.1f, 1.0f, 1.0f);
        state_.Tuning.damping = 0.5f;
        std::vector<float>& out = runs[workers > 0 ? 1 : 0];
        for (float wanted : {10.0f, 10.0f, 12.0f, 8.0f}) out.push_back(Frame(wanted));
    }
    EXPECT_EQ(runs[0], runs[1]);
}

} // namespace
