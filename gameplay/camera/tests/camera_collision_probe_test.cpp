// The camera's collision probe over boxes on the line from the pivot (the origin) to a camera
// 10 along x: the free distance for walls before, around and beyond the camera, the pivot
// inside a wall, creatures the probe sees only in photo mode, zero-fraction hits, and a current
// distance beyond the full length; and the probe's empty state.
#include "gameplay/camera/camera_collision_probe.h"

#include "framework/schema/schema_types.h"
#include "gameplay/camera/authored/camera_rig.h"

#include "engine/physics/collision_casts.h"
#include "engine/physics/tests/collision_world_fixture.h"
#include "gameplay/camera/camera_frame.h"
#include "gameplay/camera/camera_setup.h"
#include "testsupport/thread_frame_stack.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using camera::CollisionProbe;

int32_t g_creatureClass = -2;
goGameObject* g_creature = nullptr;

class CameraProbeTest : public physicstest::CollisionWorldTest {
protected:
    CameraProbeTest() : CollisionWorldTest(64) {}
    void TearDown() override {
        camera::Probe_CreatureAnswers() = {};
        g_creature = nullptr;
        CollisionWorldTest::TearDown();
    }
    goGameObject* AddBox(float x, float half = 1.0f) {
        physicstest::RecordSpec spec;
        spec.shapes = {physicstest::Box(half, half, half)};
        goGameObject* object = Object(x, 0, 0);
        object->stateFlags |= kSvrStateActive;
        CollisionClient* c = Client(spec, object);
        EXPECT_TRUE(c->AddToWorld());
        return object;
    }
    /// The camera 10 along x looking back at the pivot, no forward shift, radius 0.25.
    float Probe(float current, float cameraX = 10.0f) {
        collision::QueryFilter f = collision::QueryFilter::Defaults();
        f.CollidesWith = ~0u;
        f.GeometrySet = 0;
        const Mat44 m = camera::MatrixFromAnglesAndPosition(0, -90, 0, Vec4_Set(cameraX, 0, 0, 1));
        probe_.Setup(Vec4_Set(0, 0, 0, 1), m, current, 0.0f, 0.25f, f, &CollisionProbe::EntryHit,
                     &CollisionProbe::ExitHit, "soft");
        probe_.Run();
        return probe_.resultDistance;
    }

    testsupport::ThreadFrameStack frameStack_{1u << 20};
    CollisionProbe probe_;
};

TEST_F(CameraProbeTest, AFreshProbeIsEmpty) {
    EXPECT_NE(probe_.hits, nullptr);
    EXPECT_EQ(probe_.hitCount, 0u);
    EXPECT_EQ(probe_.hitCapacity, 128u);
    EXPECT_EQ(probe_.forwardResult.fraction, 1.0f);
    EXPECT_EQ(probe_.forwardResult.shapeIndex, 255);
}

TEST_F(CameraProbeTest, FreeDistanceAlongTheLine) {
    struct Case {
        const char* name;
        std::vector<float> boxes; // centres on x, half size 1
        float current;
        float result;
        uint32_t hits;
    };
    const Case cases[] = {
        {"no geometry", {}, 10, 10, 0},
        {"a wall between: pulled in front of it", {5}, 10, 3.75f, 2},
        {"a blocker before the current distance stops the walk", {5}, 3, 3.75f, 2},
        {"pivot inside a wall, nothing beyond", {0}, 10, 10, 1},
        {"pivot inside a wall, a surface beyond the current distance", {0, 8}, 5, 6.75f, 3},
        {"current beyond the full length: never past it", {15}, 20, 10, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (CollisionClient* cl : clients_) cl->RemoveFromWorld();
        for (float x : c.boxes) AddBox(x);
        EXPECT_NEAR(Probe(c.current), c.result, 1e-3f);
        EXPECT_EQ(probe_.hitCount, c.hits);
        EXPECT_NEAR(probe_.fullLength, 10.0f, 1e-4f);
    }
}

TEST_F(CameraProbeTest, CreaturesCountOnlyWhenTheCreatureCodeSaysSo) {
    g_creature = AddBox(5);
    camera::Probe_CreatureAnswers().classify = [](goGameObject* owner) {
        return owner == g_creature ? g_creatureClass : -2;
    };
    // Outside photo mode an unflagged creature is dropped.
    g_creatureClass = -1;
    EXPECT_NEAR(Probe(10), 10.0f, 1e-3f);
    EXPECT_EQ(probe_.hitCount, 0u);
    // In photo mode it is a volume: entered and left, not a blocker.
    g_creatureClass = 0;
    EXPECT_NEAR(Probe(10), 10.0f, 1e-3f);
    EXPECT_EQ(probe_.hitCount, 2u);
    EXPECT_NEAR(Probe(5), 3.75f, 1e-3f); // a camera inside it is pulled in front of it
    // A camera-avoid object is a volume too; its zero-fraction hit stays.
    for (CollisionClient* cl : clients_) cl->RemoveFromWorld();
    goGameObject* avoid = AddBox(0);
    avoid->flags |= camera::kCameraAvoidObjectFlag;
    Probe(10);
    ASSERT_EQ(probe_.hitCount, 2u);
    EXPECT_EQ(probe_.hits[0].cls, 0);
    EXPECT_EQ(probe_.hits[0].fraction, 0.0f);
}

TEST_F(CameraProbeTest, ARigMeasuresHowMuchOfALineIsBlocked) {
    dc::tActionCameraObject record{};
    camera::Rig rig(record, nullptr);
    const Vec4 a = Vec4_Set(0, 0, 0, 1), b = Vec4_Set(10, 0, 0, 1);
    EXPECT_FLOAT_EQ(rig.OcclusionBetween(a, b, nullptr), 0.0f) << "nothing in the way";
    goGameObject* wall = AddBox(5.0f); // its near face at 4: 0.6 of the way blocked
    EXPECT_NEAR(rig.OcclusionBetween(a, b, nullptr), 0.6f, 1e-3f);
    EXPECT_FLOAT_EQ(rig.OcclusionBetween(a, b, wall), 0.0f) << "the object's own body lets it through";
}

} // namespace
