// Lock-on framing: the back joint first, a target straight ahead left alone, one that moves
// aside turned back to the threshold cone, the blend in along the curve, and no framing while
// the orbit yaw is constrained.
#include "gameplay/camera/camera_lock_on.h"

#include "gameplay/camera/camera_control.h"
#include "gameplay/camera/camera_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

struct Creature {
    Vec4 back = Vec4_Set(0, 0, -10, 1);
    Vec4 targetPoint = Vec4_Set(0, 0, -10, 1);
    bool hasBack = true;
};
Creature g_creature;

class CameraLockOnTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_creature = Creature{};
        camera::LockOn_Answers().findJoint = [](const void*, const char* name) -> int16_t {
            if (std::strcmp(name, "JOBack2") == 0) return g_creature.hasBack ? 7 : -1;
            return -1;
        };
        camera::LockOn_Answers().jointPoint = [](const void*, int16_t joint, Vec4* out) {
            *out = joint == 7 ? g_creature.back : g_creature.targetPoint;
            return true;
        };
        frame.Orbit.Distance = 0.0f;
        frame.OrbitControl.YawRange = {0.0f, 180.0f};
        matrix = camera::OrbitToMatrix(frame.Orbit);
        input.Active = true;
        input.Target = &g_creature;
        input.Dt = 1.0f / 60.0f;
        input.LockValue = 0.6f;
    }
    void TearDown() override { camera::LockOn_Answers() = {}; }
    void Run(int frames) {
        for (int i = 0; i < frames; ++i) framing.Update(&frame, &control, &matrix, input);
    }
    static Vec4 Aside(float degrees) {
        const float r = degrees * 0.017453292f;
        return Vec4_Set(10.0f * std::sin(r), 0.0f, -10.0f * std::cos(r), 1.0f);
    }

    camera::Frame frame;
    camera::ControlState control;
    Mat44 matrix;
    camera::LockOnInput input;
    camera::LockOnFraming framing;
};

TEST_F(CameraLockOnTest, StraightAheadIsLeftAloneAndTwentyDegreesAsideTurnsToTheThreshold) {
    Run(60);
    EXPECT_EQ(framing.Joint, 7) << "the back joint";
    EXPECT_FLOAT_EQ(framing.BlendTime, 0.6f);
    EXPECT_NEAR(frame.Orbit.ViewYaw, 0.0f, 1e-4f) << "straight ahead: untouched";
    // The target steps 20 degrees to the right: the view turns until it is 10 degrees off.
    g_creature.back = Aside(20.0f);
    Run(1);
    EXPECT_NEAR(frame.Orbit.ViewYaw, -10.0f, 1e-3f);
    EXPECT_NEAR(control.Yaw, -10.0f, 1e-3f) << "the control state takes the view";
    Run(5);
    EXPECT_NEAR(frame.Orbit.ViewYaw, -10.0f, 1e-3f) << "inside the cone nothing more happens";
    EXPECT_FLOAT_EQ(camera::LockOnFraming::Threshold(0.5f), 10.0f);
    EXPECT_FLOAT_EQ(camera::LockOnFraming::Threshold(1.0f), 3.0f);
}

TEST_F(CameraLockOnTest, ANewTargetBlendsInAlongItsCurveAndWithoutTheJointsTheTargetPointIsFramed) {
    g_creature.hasBack = false;
    g_creature.targetPoint = Aside(30.0f);
    Run(1);
    EXPECT_EQ(framing.Joint, -1);
    const float first = frame.Orbit.ViewYaw;
    EXPECT_GT(first, -5.0f) << "the blend starts straight ahead";
    Run(40);
    EXPECT_NEAR(frame.Orbit.ViewYaw, -30.0f, 0.05f) << "and ends on the target";
    EXPECT_LT(first, 0.0f);

    // A constrained orbit yaw (or no lock-on) drops the target.
    frame.OrbitControl.YawRange = {0.0f, 60.0f};
    Run(1);
    EXPECT_EQ(framing.Target, nullptr);
    EXPECT_FALSE(framing.Initialised);
}

} // namespace
