// The camera targets' visibility rays as jobs of the frame's group at 0 (the waiting main
// thread runs them), 1, 2, 4 and 8
// workers: targets behind a wall shift in a blocked sample, those beside it a clear one, the
// 65th request of a frame makes none, and the histories are the same at every worker count
// (each job writes only its own request; ThreadSanitizer runs it too).
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/camera_target.h"

#include "core/math/ranmar.h"
#include "engine/physics/tests/collision_world_fixture.h"
#include "framework/schema/schema.h"
#include "testsupport/thread_frame_stack.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using physicstest::Box;
using physicstest::RecordSpec;

constexpr int kTargets = 70; // past the 64 requests of a frame
constexpr int kFrames = 4;

// Even targets behind the wall, odd ones well beside it; all within the rays' reach.
float XOf(int i) {
    return (i % 2 == 0) ? 0.02f * float(i % 10) : 30.0f;
}

class CameraVisibilityWorkers : public physicstest::CollisionWorldTest,
                                public testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        CollisionWorldTest::SetUp();
        // No workers: the main thread runs every ray while it waits for the group.
        scheduler_.reset();
        scheduler_ = std::make_unique<jobtest::ScopedScheduler>(GetParam());
        dc::InstallSchema();
        // A wall 5 m down -z from the camera (the blender's position is the origin without one).
        RecordSpec spec;
        spec.shapes = {Box(2.0f, 2.0f, 0.5f)};
        goGameObject* object = Object(0, 0, -5);
        object->stateFlags |= kSvrStateActive;
        ASSERT_TRUE(Client(spec, object)->AddToWorld());
        data.VisibilityRadius = 0.3f;
        const uint32_t identity = uint32_t(camera::kServerId) | (uint32_t(camera::kClientKindTarget) << 16);
        ASSERT_TRUE(
            dc::InitTypeParm(&parm, identity, "Seen", &data, dc::TypeNumberOf<dc::tCameraTarget>::value));
        for (int i = 0; i < kTargets; ++i) {
            targets.push_back(std::make_unique<camera::Target>(&parm, nullptr));
            targets.back()->Position = Vec4_Set(XOf(i), 0.1f * float(i % 5), -12.0f, 1.0f);
            targets.back()->VisibilityHistory = i < int(camera::kVisibilityRequestCapacity) ? 0u : 0b101u;
        }
    }

    dc::tCameraTarget data{};
    dc::ClientBase::ClientParmBase parm;
    std::vector<std::unique_ptr<camera::Target>> targets;
    testsupport::ThreadFrameStack frameStack_{1u << 20}; // the main thread's query scratch
};

TEST_P(CameraVisibilityWorkers, BlockedAndClearRaysShiftTheHistoriesAlikeAtEveryWorkerCount) {
    Ranmar_SeedFromInt(Ranmar_Global(), 1234);
    const uint32_t casts = camera::Visibility().casts;
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int i = 0; i < kTargets; ++i)
            targets[size_t(i)]->Position = Vec4_SetX(targets[size_t(i)]->Position, Vec4_Splat(XOf(i)));
        camera::StartTargetVisibilityTask();
        ASSERT_TRUE(camera::Visibility().pushesJobs) << "the rays run as jobs";
        for (const auto& t : targets) camera::QueueVisibilityRequest(t.get());
        EXPECT_EQ(camera::Visibility().count, camera::kVisibilityRequestCapacity);
        // The targets move on while the rays run: the jobs cast from what was queued.
        for (const auto& t : targets) t->Position = Vec4_SetX(t->Position, Vec4_Splat(60.0f + float(frame)));
        camera::FinishTargetVisibilityTask();
    }
    EXPECT_EQ(camera::Visibility().casts - casts, uint32_t(kFrames) * camera::kVisibilityRequestCapacity);
    for (int i = 0; i < kTargets; ++i) {
        SCOPED_TRACE(i);
        const uint64_t history = targets[size_t(i)]->VisibilityHistory;
        if (i >= int(camera::kVisibilityRequestCapacity))
            EXPECT_EQ(history, 0b101u) << "no request: the history stays";
        else
            EXPECT_EQ(history, i % 2 == 0 ? 0u : 0b1111u);
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, CameraVisibilityWorkers, testing::Values(0, 1, 2, 4, 8));

} // namespace
