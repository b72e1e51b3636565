// The views' frame work: the combat factor over 90 frames and its change of direction from the
// current value, the listeners told in list order with the world-UI view on chain 1, and the
// camera-following objects placed at the main view and reset between frames.
#include "gameplay/camera/camera_view.h"

#include "gameobjects/go_game_object.h"
#include "gameobjects/tests/go_test_support.h"
#include "gameplay/camera/tests/camera_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr float kStep = 1.0f / 60.0f;

class CameraViewFrameTest : public gotest::GameObjectTest {
protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        camera::View_Fade() = camera::ViewFade{};
        ASSERT_TRUE(camera::View::CreateDefaultViews());
    }
    void TearDown() override {
        camera::View::DestroyDefaultViews();
        camera::View_Fade() = camera::ViewFade{};
        GameObjectTest::TearDown();
    }
    static Vec4 WorldPosition(goGameObject* object) {
        Mat44 world;
        object->transform.GetWorldMatrix(&world);
        return world.r[3];
    }
};

TEST_F(CameraViewFrameTest, TheCombatFactorRisesInHalfASecondAndFallsInOne) {
    std::vector<float> factor;
    for (int frame = 0; frame < 90; ++frame) {
        if (frame < 30) camera::ViewFade_Request(); // a script asks every frame
        camera::View::UpdateAll(kStep);
        factor.push_back(camera::View_CombatFactor());
    }
    EXPECT_NEAR(factor[0], 2.0f * kStep, 1e-6f);
    EXPECT_LT(factor[28], 1.0f);
    EXPECT_NEAR(factor[29], 1.0f, 1e-5f) << "1 after 30 frames";
    EXPECT_NEAR(factor[30], 1.0f - kStep, 1e-5f) << "falling from 1 once the calls stop";
    EXPECT_GT(factor[88], 0.0f);
    EXPECT_NEAR(factor[89], 0.0f, 1e-5f) << "0 after 60 frames more";
    for (size_t i = 1; i < 30; ++i) EXPECT_GT(factor[i], factor[i - 1]) << i;
    for (size_t i = 31; i < 90; ++i) EXPECT_LT(factor[i], factor[i - 1]) << i;

    // A change continues from the current value: on again at 0.4, the next frame is 0.4 + 2 dt.
    camera::ViewFade& fade = camera::View_Fade();
    fade.output = 0.4f;
    fade.wasRequested = false;
    camera::ViewFade_Request();
    camera::View::UpdateAll(kStep);
    EXPECT_NEAR(camera::View_CombatFactor(), 0.4f + 2.0f * kStep, 1e-5f);
    // ... and off again falls from there.
    camera::View::UpdateAll(kStep);
    EXPECT_NEAR(camera::View_CombatFactor(), 0.4f + kStep, 1e-5f);
}

using cameratest::Recorder;

TEST_F(CameraViewFrameTest, ListenersRunInListOrderAndTheWorldUiViewUsesChainOne) {
    std::vector<std::string> log;
    Recorder main0(&log, "main0"), main1(&log, "main1"), ui0(&log, "ui0"), ui1(&log, "ui1");
    camera::View* main = camera::GetView(1);
    camera::View* ui = camera::GetView(3);
    main->AddListener(&main0, 0);
    main->AddListener(&main1, 1);
    ui->AddListener(&ui0, 0);
    ui->AddListener(&ui1, 1);
    ui->Kind = 4;
    camera::GetView(2)->Kind = 2; // a special view is skipped
    camera::View::UpdateAll(kStep);
    // View 3 is first in the list, the main view last.
    EXPECT_EQ(log,
              (std::vector<std::string>{"ui1 first 1", "ui0 second 1", "main0 first 0", "main1 second 0"}));
    EXPECT_EQ(ui->ListenerMode, 0) << "the chain index is restored";
}

TEST_F(CameraViewFrameTest, FollowersTakeTheCameraPositionAndGoBackBetweenFrames) {
    Mat44 placed = Mat44_Identity();
    placed.r[3] = Vec4_Set(10, 0, 0, 1);
    // A parent turned a quarter about y and moved: the local translation must undo both.
    Mat44 turned = Mat44_FromRows(Vec4_Set(0, 0, -1, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(1, 0, 0, 0),
                                  Vec4_Set(4, 1, 2, 1));
    goGameObject* parent = Make("GO_Parent", nullptr, 0, turned);
    goGameObject* one = Make("GO_One", parent, kGoFlagSpecial12, placed);
    goGameObject* both = Make("GO_Both", parent, kGoFlagSpecial12 | kGoFlagSpecial13, placed);
    goGameObject* neither = Make("GO_Neither", parent, 0, placed);
    const Vec4 bothBefore = WorldPosition(both);
    const Vec4 neitherBefore = WorldPosition(neither);
    camera::GetView(1)->CameraMatrix.r[3] = Vec4_Set(-3, 7, 5, 1);

    camera::View::UpdateFollowers();
    EXPECT_TRUE(Vec4_AlmostEqual(WorldPosition(one), Vec4_Set(-3, 7, 5, 1), 1e-5f, 0));
    EXPECT_TRUE(Vec4_AlmostEqual(WorldPosition(both), Vec4_Set(-3, Vec4_GetY(bothBefore), 5, 1), 1e-5f, 0))
        << "both flags: its own height, the camera's x and z";
    EXPECT_TRUE(Vec4_AlmostEqual(WorldPosition(neither), neitherBefore, 0.0f, 0));

    camera::View::ResetFollowers();
    EXPECT_TRUE(Vec4_AlmostEqual(WorldPosition(one), Vec4_Set(4, 1, 2, 1), 1e-5f, 0))
        << "at its parent's origin between frames";
    EXPECT_TRUE(Vec4_AlmostEqual(WorldPosition(neither), neitherBefore, 0.0f, 0));
}

} // namespace
