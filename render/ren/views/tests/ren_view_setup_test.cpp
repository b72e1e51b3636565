#include "core/memory/frame_allocator.h"
#include "render/ren/views/ren_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

Mat44 Perspective(float n, float f) {
    // Row vectors, looking along +z: w = z.
    return Mat44_FromRows(Vec4_Set(1.5f, 0, 0, 0), Vec4_Set(0, 2.0f, 0, 0), Vec4_Set(0, 0, f / (f - n), 1.0f),
                          Vec4_Set(0, 0, -n * f / (f - n), 0));
}

renCamera CameraAt(float x, float y, float z, int32_t kind = 0, uint8_t flags = 1) {
    renCamera c;
    c.kind = kind;
    c.flags = flags;
    c.nearClip = 0.5f;
    c.farClip = 500.0f;
    c.projection = Perspective(c.nearClip, c.farClip);
    c.camera.r[3] = Vec4_Set(x, y, z, 1.0f);
    c.view.r[3] = Vec4_Set(-x, -y, -z, 1.0f);
    return c;
}

float Read(const void* block, uint32_t offset) {
    float v;
    std::memcpy(&v, static_cast<const uint8_t*>(block) + offset, sizeof v);
    return v;
}

class RenViewSetup : public ::testing::Test {
protected:
    void SetUp() override {
        renRenderViewRecords_Setup();
        setup_.frameMemory = &frame_;
        setup_.jitter.quality = 75;
    }
    std::vector<uint8_t> bytes_ = std::vector<uint8_t>(1u << 20);
    dmaVectorContext frame_{(reinterpret_cast<uint64_t>(bytes_.data()) + 127) & ~uint64_t{127}, (1u << 20) - 128};
    renViewSetup setup_;
};

// Two set-ups in a row: the second keeps the first's camera and view-projection as its
// previous ones, and the block it builds holds this frame's position and last frame's.
TEST_F(RenViewSetup, KeepsThePreviousFrameAndBuildsTheBlock) {
    renView v;
    const renCamera first = CameraAt(1, 2, 3);
    renView_SetupFromCamera(&v, 1, first, ~uint64_t{0}, setup_);
    const Mat44 firstViewProjection = v.viewProjection;
    renCamera second = CameraAt(4, 5, 6, 4, 0x2);
    second.mask = 0xF0;
    renView_SetupFromCamera(&v, 1, second, 0x3C, setup_);
    EXPECT_EQ(v.lightingIndex, 1); // camera kind 4
    EXPECT_EQ(v.mask, 0x30u);
    EXPECT_EQ(v.cameraFlag, 0);
    EXPECT_EQ(v.jitterOn, 0); // not the main view
    EXPECT_EQ(Vec4_GetLane(v.previousCamera.r[3], 0), 1.0f);
    EXPECT_EQ(Mat44_Get(v.previousViewProjection, 3, 2), Mat44_Get(firstViewProjection, 3, 2));
    ASSERT_NE(v.constants, nullptr);
    EXPECT_EQ(Read(v.constants, 448), 1.0f); // previous position
    EXPECT_EQ(Read(v.constants, 464 + 8), 6.0f);
    EXPECT_EQ(Read(v.constants, 512), 1920.0f);
    // V x Pd maps the near plane to depth 0 and the far plane to -1 once divided by w.
    const Vec4 nearPoint = Mat44_Transform(Vec4_Set(4, 5, 6.5f, 1), v.linearDepthViewProjection);
    const Vec4 farPoint = Mat44_Transform(Vec4_Set(4, 5, 506, 1), v.linearDepthViewProjection);
    EXPECT_NEAR(Vec4_GetLane(nearPoint, 2), 0.0f, 1e-4f);
    EXPECT_NEAR(Vec4_GetLane(farPoint, 2) / Vec4_GetLane(farPoint, 3), -1.0f, 1e-4f);
    // A point in front of the camera is inside the frustum built from it, one behind is not.
    EXPECT_TRUE(renFrustum_Contains(v.frustum, Vec4_Set(4, 5, 50, 1)));
    EXPECT_FALSE(renFrustum_Contains(v.frustum, Vec4_Set(4, 5, 0, 1)));
}

TEST_F(RenViewSetup, TheMainViewJittersTwoWaysWithTheMapMenuCamera) {
    renView v;
    renCamera camera = CameraAt(0, 0, 0);
    camera.name = "MapMenuCam";
    renSetJitterCounter(0);
    float seen[2][2];
    for (auto& offsets : seen) {
        renView_SetupFromCamera(&v, 0, camera, ~uint64_t{0}, setup_);
        EXPECT_EQ(v.jitterOn, 1);
        offsets[0] = v.jitterPixels[0];
        offsets[1] = v.jitterPixels[1];
    }
    EXPECT_EQ(seen[0][0], 0.25f);
    EXPECT_EQ(seen[1][0], -0.25f);
    EXPECT_EQ(Vec4_GetLane(v.jitter.r[3], 0), -0.5f / 1920.0f);
}

TEST_F(RenViewSetup, TheMapLayoutIsOrthographicIn16By9) {
    renView v;
    renCamera camera = CameraAt(10, 20, 30, 0);
    camera.mapLayout = true;
    camera.layout[0] = -100;
    camera.layout[1] = -50;
    camera.layout[2] = 100;
    camera.layout[3] = 50;
    camera.zoom = 2.0f;
    setup_.renderHeight = 1440.0f; // 4:3: bars above and below
    renView_SetupFromCamera(&v, 3, camera, ~uint64_t{0}, setup_);
    EXPECT_EQ(v.mapMenu, 1);
    EXPECT_FLOAT_EQ(Mat44_Get(v.projection, 0, 0), 2.0f / (200.0f * 2.0f));
    EXPECT_FLOAT_EQ(Mat44_Get(v.projection, 1, 1), 2.0f / (100.0f * 2.0f * 0.5625f));
    EXPECT_FLOAT_EQ(Mat44_Get(v.projection, 2, 2), 1.0f / 499.5f);
    EXPECT_EQ(Mat44_Get(v.projection, 2, 3), 0.0f);
    // V undoes C: the camera's position lands on the origin.
    const Vec4 origin = Mat44_Transform(Vec4_Set(10, 20, 30, 1), v.view);
    EXPECT_EQ(Vec4_GetLane(origin, 0), 0.0f);
    EXPECT_EQ(Vec4_GetLane(origin, 2), 0.0f);
    const float expected[4] = {0, 180, 1920, 1080};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v.viewport[i], expected[i]) << i;
    // A rectangle of no width takes the neutral scale instead of dividing by zero.
    const uint32_t guarded = renViewGuardedDivisions();
    camera.layout[2] = camera.layout[0];
    renView_SetupFromCamera(&v, 3, camera, ~uint64_t{0}, setup_);
    EXPECT_EQ(Mat44_Get(v.projection, 0, 0), 1.0f);
    EXPECT_GT(renViewGuardedDivisions(), guarded);
    EXPECT_TRUE(Mat44_IsFinite(v.viewProjection));
}

TEST_F(RenViewSetup, CopyParamsTakesOnlyTheCallersValues) {
    renView source;
    source.params.values[2] = 7.0f;
    source.params.integers[0] = 3;
    source.nearClip = 9.0f;
    renView copy;
    renView_CopyParams(&copy, source);
    EXPECT_EQ(copy.params.values[2], 7.0f);
    EXPECT_EQ(copy.params.integers[0], 3);
    EXPECT_EQ(copy.nearClip, 0.0001f);
    renView_CopyFrom(&copy, source);
    EXPECT_EQ(copy.nearClip, 9.0f);
}

// Which camera drives which view, and what the copies of the main view take.
TEST_F(RenViewSetup, FrameViewsFollowTheirCameras) {
    renFrameViewsInput input;
    input.setup = setup_;
    input.outputAspect = 4.0f / 3.0f; // 16:9 content on 4:3: full width, three quarters high
    {
        renCamera cameras[] = {CameraAt(1, 0, 0, 0, 0), CameraAt(2, 0, 0, 0, 1), CameraAt(3, 0, 0, 0, 4),
                               CameraAt(4, 0, 0, 2, 2), CameraAt(5, 0, 0, 3, 8)};
        const renFrameCameras chosen = renFrameViews_Update(cameras, 5, input);
        EXPECT_EQ(chosen.main, 1);
        EXPECT_EQ(chosen.mainFlagWord, 0u);
        EXPECT_EQ(chosen.screen, 3);
        EXPECT_EQ(chosen.overlay, 4);
        EXPECT_EQ(Vec4_GetLane(renGetFixedView(kRenViewMain)->camera.r[3], 0), 2.0f);
        const renView* screen = renGetFixedView(kRenViewScreen);
        const float expected[4] = {0, 135, 1920, 810};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(screen->viewport[i], expected[i]) << i;
        EXPECT_NE(screen->viewId, renGetFixedView(kRenViewMain)->viewId) << "not merged with the main view";
        EXPECT_EQ(renLowResolutionView()->viewport[2], 960.0f);
        EXPECT_EQ(Vec4_GetLane(renLowResolutionView()->camera.r[3], 0), 2.0f);
        EXPECT_NE(renLowResolutionView()->constants, renGetFixedView(kRenViewMain)->constants);
        EXPECT_EQ(renUiPerspectiveView()->viewport[1], 135.0f);
    }
    {
        // No active kind-0 camera: the first kind-0 camera at all, and the copies follow it.
        renCamera cameras[] = {CameraAt(6, 0, 0, 2, 0), CameraAt(7, 0, 0, 0, 0), CameraAt(8, 0, 0, 0, 5)};
        cameras[2].active = 0;
        const renFrameCameras chosen = renFrameViews_Update(cameras, 3, input);
        EXPECT_EQ(chosen.main, 1);
        EXPECT_EQ(chosen.mainFlagWord, 515u);
        EXPECT_EQ(chosen.screen, -1);
        EXPECT_EQ(renGetFixedView(kRenViewScreen)->setUp, 0);
        EXPECT_EQ(Vec4_GetLane(renLowResolutionView()->camera.r[3], 0), 7.0f);
    }
    {
        // No camera at all: no main view, the copies are left alone.
        renLowResolutionView()->viewport[2] = 1.0f;
        const renFrameCameras chosen = renFrameViews_Update(nullptr, 0, input);
        EXPECT_EQ(chosen.main, -1);
        EXPECT_EQ(renGetFixedView(kRenViewMain)->setUp, 0);
        EXPECT_EQ(renLowResolutionView()->viewport[2], 1.0f);
    }
}

} // namespace
