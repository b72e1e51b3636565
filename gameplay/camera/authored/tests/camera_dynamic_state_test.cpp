/*
 * Builds a camera client and its dynamic state from a record, steps the state at fixed frame times
 * and checks the orbit, the dolly and the fade weight that come out. A test first edits the shared
 * record, then makes the state, then updates it, because creation and rail attachment already read
 * the record. The base fixture covers cameras without a rail; the derived one attaches a rail
 * built from straight cubic segments. Both share one target entry and one client slot, so a test
 * that makes several states must unlink and destroy each before the next, or move its client and
 * entry aside.
 */
#include "gameplay/camera/authored/camera_dynamic_state.h"

#include "core/math/cubic_curve.h"

#include "framework/schema/schema_types.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_frame.h"
#include "gameplay/camera/camera_host.h"
#include "gameplay/camera/camera_target_list.h"
#include "gameplay/camera/tests/camera_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {

constexpr float kRadToDeg = 57.295776f;

class CameraDynamicStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cameratest::StartBlenderWorld());
        camera::CameraHost host;
        host.playerExists = [] { return false; };
        camera::CameraHost_Install(&host);
        blender_ = std::make_unique<camera::Blender>();
        data_.CameraType = camera::kDynamicCamera;
        data_.RegisterName = 1;
        data_.AngleOfView = 60.0f;
        data_.StateFilter = 4094;
        data_.LensDistortion = 1.0f;
        data_.TweenOut = dc::tTween{-1.0f, 0, 0, 1, 1};
        data_.Dynamic = 1;
        data_.MultipleTargets = 1;
        data_.BoomRatio = 1.0f;
        data_.MinDistanceToTarget = 6.0f;
        data_.MaxDistanceToTarget = 14.0f;
        // 180 and 90 degrees either way cover every direction, so the view is unconstrained unless
        // a test narrows these.
        data_.RotationConstraint = 180.0f;
        data_.ElevationConstraint = 90.0f;
        data_.SafeZone = dc::tScreenBounds{0.9f, -0.9f, -0.9f, 0.9f};
        data_.PlayerSafeZone = data_.SafeZone;
    }
    void TearDown() override {
        // Null when a test has already destroyed its state in a loop, or when setup stopped early;
        // the rest of the teardown still has to run.
        if (state_ != nullptr) {
            // The entry belongs to the fixture, so it must leave the state's list before that list
            // is destroyed.
            state_->Targets.Unlink(&entry_);
            // MakeState leaves the state outside the blender's list. Throughout these tests a
            // state is appended before it is destroyed.
            blender_->AppendState(state_);
            blender_->DestroyState(state_);
        }
        blender_.reset();
        // The client goes after the state and the blender, because the state was created from a
        // pointer to it.
        client_.reset();
        camera::View::DestroyDefaultViews();
        camera::View_ReleaseNodePool();
        camera::CameraHost_Install(nullptr);
        fxBlendEntryPool_Destroy();
        CameraRegistry_Reset();
    }

    // The state of the record with one boom and look target at `target`; the camera's own
    // matrix is at (0, 2, 10) turned by yaw and pitch.
    camera::DynamicState* MakeState(Vec4 target, float yaw = 0.0f, float pitch = 0.0f) {
        if (!dc::InitTypeParm(&parm_, camera::kServerId, "CAM_Track", &data_,
                              camera::kDynamicCameraRecordType))
            return nullptr;
        parm_.dataSize = sizeof(dc::tDynamicCamera);
        // This frees the previous client, so a state made from it must be gone by now, or its
        // client moved out of client_ first.
        client_.reset(new camera::Client(&parm_, nullptr));
        // The pose is set before the state is created, so that the state can start from it; the
        // fixed view modes take their angles from here.
        client_->SetWorldMatrix(camera::MatrixFromAnglesAndPosition(pitch, yaw, 0.0f, Vec4_Set(0, 2, 10, 1)));
        // The cast also accepts TrackToFrameState, which the factory picks when
        // TrackToFrameTargets is set. Any other type gives null, which the tests check for.
        state_ =
            dynamic_cast<camera::DynamicState*>(camera::CreateState(blender_.get(), client_.get(), false));
        if (state_ == nullptr) return nullptr;
        entry_.Kind = camera::kBoomTarget | camera::kLookTarget;
        entry_.Priority = 1;
        entry_.Radius = 0.5f;
        entry_.Point = target;
        state_->Targets.Insert(&entry_);
        return state_;
    }
    // The target's yaw and pitch in the state's camera.
    void TargetAngles(float* yaw, float* pitch) const {
        Mat44 view;
        // The inverse takes world points into camera space, where the view runs down -z. A target
        // straight ahead at (0, 0, -10) has yaw 0 and pitch 0, one at (-1, 0, -10) has a yaw of
        // about 5.7 degrees, and a target above the axis has a positive pitch.
        Mat44_InverseAffine(&view, state_->Transform);
        const Vec4 l = Mat44_Transform(entry_.Point, view);
        const float x = Vec4_GetX(l), y = Vec4_GetY(l), z = Vec4_GetZ(l);
        *yaw = std::atan2(-x, -z) * kRadToDeg;
        *pitch = std::atan2(y, std::sqrt(x * x + z * z)) * kRadToDeg;
    }

    std::unique_ptr<camera::Blender> blender_;
    struct Record {
        dc::tDynamicCamera data{};
        char texts[32] = {};
    } record_;
    dc::tDynamicCamera& data_ = record_.data;
    dc::ClientBase::ClientParmBase parm_{};
    std::unique_ptr<camera::Client> client_;
    camera::DynamicState* state_ = nullptr;
    camera::TargetEntry entry_;
};

TEST_F(CameraDynamicStateTest, ATrackedTargetInsideLargeSafeZonesLeavesTheCameraWhereItIs) {
    data_.TrackToFrameTargets = 1;
    // From (0, 2, 10) this target lies about 5.7 degrees to the side and 8.5 degrees down. The
    // zone reaches about 27 degrees sideways and 16 vertically, so nothing has to move.
    camera::DynamicState* s = MakeState(Vec4_Set(1.0f, 0.5f, 0.0f, 1.0f));
    ASSERT_NE(dynamic_cast<camera::TrackToFrameState*>(s), nullptr);
    s->Update(1.0f / 60.0f);
    // The reference is the pose after the first update, not the authored one: the test is that
    // later frames do not drift from it.
    const Mat44 first = s->Transform;
    for (int i = 0; i < 5; ++i) s->Update(1.0f / 60.0f);
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(Vec4_GetLane(s->Transform.r[row], k), Vec4_GetLane(first.r[row], k), 1e-3f)
                << "row " << row << " axis " << k;
    const float depth = camera::OrbitDepth(s->Frame.Orbit);
    EXPECT_GE(depth, 6.0f - 1e-3f);
    EXPECT_LE(depth, 14.0f + 1e-3f);
}

TEST_F(CameraDynamicStateTest, ATrackedTargetIsBroughtIntoANarrowSafeZone) {
    data_.TrackToFrameTargets = 1;
    data_.SafeZone = dc::tScreenBounds{0.1f, -0.1f, -0.1f, 0.1f};
    data_.PlayerSafeZone = data_.SafeZone;
    // The target starts about 22 degrees to the side and 20 degrees down, far outside the zone's
    // half angle of about 3.3 degrees, so the view must turn on both axes.
    camera::DynamicState* s = MakeState(Vec4_Set(4.0f, -2.0f, 0.0f, 1.0f));
    ASSERT_NE(s, nullptr);
    // The zone's half angles at 60 degrees: atan(0.1 tan 30) horizontally, 0.5625 of it up.
    const float halfYaw = std::atan(0.1f * std::tan(30.0f / kRadToDeg)) * kRadToDeg;
    for (int i = 0; i < 3; ++i) s->Update(1.0f / 60.0f);
    float yaw = 0.0f, pitch = 0.0f;
    TargetAngles(&yaw, &pitch);
    EXPECT_LE(std::fabs(yaw), halfYaw + 0.1f);
    // The horizontal half angle serves as the bound here too. It is wider than the vertical one,
    // which is about 1.9 degrees.
    EXPECT_LE(std::fabs(pitch), halfYaw + 0.1f);
}

TEST_F(CameraDynamicStateTest, TrackingToTheMinimumDistanceSearchesTheDepthDownToItsLimit) {
    data_.TrackToFrameTargets = 1;
    const struct {
        uint8_t toMinimum;
        // The kept depth of 10 is measured along the level view from z = 10 to the target at z =
        // 0; the straight line from (0, 2, 10) would be about 10.2. The searched depth stops at 6,
        // the record's MinDistanceToTarget.
        float expected;
    } cases[] = {{1, 6.0f}, {0, 10.0f}}; // 10: the camera's own distance, kept by a full boom
    // Limits wide enough that the dolly distance does not decide the result.
    data_.MinDistanceToDolly = 0.0f;
    data_.MaxDistanceToDolly = 20.0f;
    for (const auto& k : cases) {
        data_.TrackToMinimumDistance = k.toMinimum;
        camera::DynamicState* s = MakeState(Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f));
        ASSERT_NE(s, nullptr);
        for (int i = 0; i < 3; ++i) s->Update(1.0f / 60.0f);
        EXPECT_NEAR(camera::OrbitDepth(s->Frame.Orbit), k.expected, 0.01f) << int(k.toMinimum);
        // The next pass reuses entry_ and replaces the client, so this state has to let go of both
        // first. Clearing state_ keeps the teardown from destroying it again.
        s->Targets.Unlink(&entry_);
        blender_->AppendState(s);
        blender_->DestroyState(s);
        state_ = nullptr;
    }
}

TEST_F(CameraDynamicStateTest, ViewModesConstraintsAndTheBoomDistances) {
    const struct {
        const char* what;
        // With the pose at yaw 30, a view starting at 0 and a constraint of 5, the stick axis is
        // pulled only to the near edge, 30 - 5 = 25. The fixed axis goes all the way to 30.
        uint8_t elevation, rotation;
        float rotationConstraint, maxDistance;
        float poseYaw, posePitch, startYaw;
        float yaw, pitch, depth; // depth < 0: not checked
    } cases[] = {
        // Fixed axes take the camera's own authored angles.
        {"fixed", camera::kFixed, camera::kFixed, 180.0f, 14.0f, 30.0f, -20.0f, 0.0f, 30.0f, -20.0f, -1.0f},
        // A stick axis keeps the yaw it has; the constraint holds it within 5 of the pose's.
        {"stick, constrained", camera::kFixed, camera::kStick, 5.0f, 14.0f, 30.0f, 0.0f, 0.0f, 25.0f, 0.0f,
         -1.0f},
        // Follow keeps the view it starts from (the blender's, here the default orbit 12.5 from
        // the pivot); without a boom mode that depth is held inside the target distances.
        {"follow", camera::kFollow, camera::kFollow, 180.0f, 14.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 12.5f},
        {"follow, near", camera::kFollow, camera::kFollow, 180.0f, 8.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 8.0f},
    };
    for (const auto& k : cases) {
        data_.Elevation = k.elevation;
        data_.Rotation = k.rotation;
        data_.RotationConstraint = k.rotationConstraint;
        data_.MaxDistanceToTarget = k.maxDistance;
        camera::DynamicState* s = MakeState(Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f), k.poseYaw, k.posePitch);
        ASSERT_NE(s, nullptr) << k.what;
        ASSERT_EQ(dynamic_cast<camera::TrackToFrameState*>(s), nullptr) << k.what;
        // Written after creation, because creating the state gives the orbit a yaw of its own.
        s->Frame.Orbit.ViewYaw = k.startYaw;
        for (int i = 0; i < 3; ++i) s->Update(1.0f / 60.0f);
        EXPECT_NEAR(s->Frame.Orbit.ViewYaw, k.yaw, 0.05f) << k.what;
        EXPECT_NEAR(s->Frame.Orbit.ViewPitch, k.pitch, 0.05f) << k.what;
        if (k.depth >= 0.0f) EXPECT_NEAR(camera::OrbitDepth(s->Frame.Orbit), k.depth, 0.05f) << k.what;
        s->Targets.Unlink(&entry_);
        blender_->AppendState(s);
        blender_->DestroyState(s);
        state_ = nullptr;
    }
}

// A rail of straight segments through the points, the parameter running 0..1 over the whole of
// it (each segment an equal share); closed, the last point joins the first.
struct TestRail {
    TestRail(std::initializer_list<Vec4> points, bool closed) {
        std::vector<Vec4> p(points);
        // Repeating the first point gives the closing side: four points make four segments when
        // closed, while two points left open make one.
        if (closed) p.push_back(p.front());
        const int32_t segments = int32_t(p.size()) - 1;
        curve = CubicCurve_Create(segments, 4, closed ? kCubicCurveClosed : 0u);
        const float share = 1.0f / float(segments);
        for (int32_t i = 0; i < segments; ++i) {
            Vec4* rows = curve->Rows() + 4 * i;
            // A segment's own parameter runs from 0 to share, so the slope is the side divided by
            // share. For a side of 20 on a four-sided loop that is 20 / 0.25 = 80 per unit, and 80
            // * 0.25 covers the side exactly. The slope has w 0 and the start point w 1, so
            // evaluated points keep w 1.
            rows[2] = Vec4_WithW(Vec4_Scale(Vec4_Sub(p[i + 1], p[i]), 1.0f / share), 0.0f);
            rows[3] = Vec4_WithW(p[i], 1.0f);
            // A knot holds the parameter at which its segment ends, so the last one is 1.
            curve->Knots()[i] = share * float(i + 1);
        }
        curve->UpdateEnd();
        rail.Curve = curve;
        // The count has to be nonzero for the state to accept the rail; with 0 RidesRail answers
        // false.
        rail.ControlPoints = segments + 3;
    }
    ~TestRail() { CubicCurve_Release(curve); }
    // The destructor releases the curve, and rail.Curve points at the same one, so a copy would
    // release it twice.
    TestRail(const TestRail&) = delete;
    TestRail& operator=(const TestRail&) = delete;
    CubicCurve* curve = nullptr;
    camera::DollyRail rail;
};

class CameraDynamicRailTest : public CameraDynamicStateTest {
protected:
    void SetUp() override {
        CameraDynamicStateTest::SetUp();
        data_.Elevation = camera::kRail;
        data_.Rotation = camera::kRail;
        data_.MinDistanceToDolly = 10.0f;
        data_.MaxDistanceToDolly = 12.0f;
        // The target distances are opened wide, so that the dolly limits of 10 to 12 decide where
        // the camera goes.
        data_.MinDistanceToTarget = 1.0f;
        data_.MaxDistanceToTarget = 30.0f;
        data_.DollyStartDefault = 0.5f;
        // A narrow zone: the view turns onto the target, so the boom is the dolly's distance.
        data_.SafeZone = dc::tScreenBounds{0.05f, -0.05f, -0.05f, 0.05f};
        data_.PlayerSafeZone = data_.SafeZone;
    }
    // A state on the rail, listed with the blender so that later states see it.
    camera::DynamicState* OnRail(const TestRail& rail, Vec4 target) {
        camera::DynamicState* s = MakeState(target);
        if (s == nullptr) return nullptr;
        // Attaching sets RailParam, FadeStart and scale from the record, so the start and fade
        // fields must be filled in before this call.
        s->AttachRail(rail.rail, rail.curve);
        return s;
    }
    void Run(camera::DynamicState* s, int frames) {
        for (int i = 0; i < frames; ++i) s->Update(1.0f / 60.0f);
    }
};

TEST_F(CameraDynamicRailTest, TheDollyRidesTheRailToWhereTheBoomFitsItsLimits) {
    // Along x at z = 10; the target at x = 15: the boom is 10 to 12 long from x >= 8.4 on.
    const TestRail rail({Vec4_Set(-20, 0, 10, 1), Vec4_Set(20, 0, 10, 1)}, false);
    // The middle of the rail, x = 0, is about 18 from the target, too far for the limit of 12. The
    // dolly has to reach 15 - sqrt(12^2 - 10^2) = 8.4, a parameter of about 0.71. From there to
    // the rail's end the boom stays within 10 to 12.
    camera::DynamicState* s = OnRail(rail, Vec4_Set(15.0f, 0.0f, 0.0f, 1.0f));
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->RidesRail());
    EXPECT_FLOAT_EQ(s->RailParam, 0.5f) << "DollyStartDefault 0.5: the middle of the rail";
    Run(s, 30);
    EXPECT_NEAR(Vec4_GetZ(s->DollyPoint), 10.0f, 1e-3f) << "on the rail";
    EXPECT_NEAR(Vec4_GetY(s->DollyPoint), 0.0f, 1e-3f);
    const Vec4 arm = Vec4_Sub(s->DollyPoint, entry_.Point);
    const float boom = std::sqrt(Vec4_GetX(arm) * Vec4_GetX(arm) + Vec4_GetY(arm) * Vec4_GetY(arm) +
                                 Vec4_GetZ(arm) * Vec4_GetZ(arm));
    EXPECT_GE(boom, 10.0f - 0.05f);
    EXPECT_LE(boom, 12.0f + 0.05f);
    // The rail is 40 long from x = -20, so the parameter and the evaluated point must describe the
    // same place.
    EXPECT_NEAR(s->RailParam, (Vec4_GetX(s->DollyPoint) + 20.0f) / 40.0f, 1e-4f);
    // The view looks from the dolly at the target: it is inside the safe zone.
    float yaw = 0.0f, pitch = 0.0f;
    TargetAngles(&yaw, &pitch);
    const float halfYaw = std::atan(0.05f * std::tan(30.0f / kRadToDeg)) * kRadToDeg;
    EXPECT_LE(std::fabs(yaw), halfYaw + 0.1f);
    EXPECT_LE(std::fabs(pitch), halfYaw + 0.1f);
}

TEST_F(CameraDynamicRailTest, AFightLineRailTurnsTheFightAcrossTheView) {
    // Along x at z = 10; the fighters lie along z about the origin, the first beyond the second:
    // from the rail's middle the second hides the first, so the dolly moves off to the side.
    const TestRail rail({Vec4_Set(-20, 0, 10, 1), Vec4_Set(20, 0, 10, 1)}, false);
    data_.DollyObscuredPlayer = 1;
    data_.FightLineAngle = 60.0f;
    // The boom already fits these limits at the middle, where it is 10 long, so only the fight
    // line can move the dolly.
    data_.MinDistanceToDolly = 0.0f;
    data_.MaxDistanceToDolly = 40.0f;
    camera::DynamicState* s = OnRail(rail, Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f));
    ASSERT_NE(s, nullptr);
    // These entries live on the test's stack and the teardown unlinks only entry_, so the test has
    // to unlink them itself before it returns.
    camera::TargetEntry fighters[2];
    for (int i = 0; i < 2; ++i) {
        fighters[i].Kind = camera::kFightLine;
        s->Targets.Insert(&fighters[i]);
    }
    // The positions are given out by list order, not by order of insertion, so the test does not
    // depend on where Insert puts entries of equal priority. The entry from MakeState has other
    // kinds and is skipped.
    camera::TargetEntry* first = s->Targets.First;
    while (first->Kind != camera::kFightLine) first = first->Next;
    first->Point = Vec4_Set(0.0f, 0.0f, -3.0f, 1.0f);
    (first == &fighters[0] ? fighters[1] : fighters[0]).Point = Vec4_Set(0.0f, 0.0f, 3.0f, 1.0f);
    Run(s, 30);
    // Either side of the middle clears the line, so only the distance counts: 0.1 of the rail is 4
    // units.
    EXPECT_GT(std::fabs(s->RailParam - 0.5f), 0.1f) << "off the middle, where the line runs into the view";
    EXPECT_NEAR(Vec4_GetZ(s->DollyPoint), 10.0f, 1e-3f);
    for (camera::TargetEntry& f : fighters) s->Targets.Unlink(&f);
}

TEST_F(CameraDynamicRailTest, ALoopingRailWrapsPastItsEnd) {
    // A square loop starting at (-10, 0, 10); the start just before its end, on the last side;
    // a boom of 10 to 10.5 to the target fits only the middle of the first side (0.085..0.165).
    const TestRail rail(
        {Vec4_Set(-10, 0, 10, 1), Vec4_Set(10, 0, 10, 1), Vec4_Set(10, 0, 30, 1), Vec4_Set(-10, 0, 30, 1)},
        true);
    data_.DollyStartDefault = 0.97f;
    data_.MaxDistanceToDolly = 10.5f;
    // At 0.97 the dolly is at about (-10, 0, 12.4), roughly 15.9 from the target. The boom
    // shortens going forward, to 14.1 at the corner and to 10.5 at about 0.085, so the nearest fit
    // lies past the seam.
    camera::DynamicState* s = OnRail(rail, Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f));
    ASSERT_NE(s, nullptr);
    Run(s, 30);
    EXPECT_GE(s->RailParam, 0.08f) << "wrapped round to the first side, not held at the end";
    EXPECT_LE(s->RailParam, 0.17f);
    EXPECT_NEAR(Vec4_GetZ(s->DollyPoint), 10.0f, 1e-3f);
}

TEST_F(CameraDynamicRailTest, FadeStartWeightsAndSharingARail) {
    const TestRail rail({Vec4_Set(-20, 0, 10, 1), Vec4_Set(20, 0, 10, 1)}, false);
    data_.RailFadeShelf = 0.05f;
    data_.RailFadeFalloff = 0.1f;
    // Directions 1 and -1 mirror each other about the middle of the rail: a start at 0.25 weighs 0
    // for 1 and 1 for -1, and 0.75 the reverse. Direction 0 has full weight at 0.25.
    const struct {
        int8_t direction;
        float start, weight;
    } cases[] = {{1, 0.25f, 0.0f}, {1, 0.75f, 1.0f}, {-1, 0.75f, 0.0f}, {-1, 0.25f, 1.0f}, {0, 0.25f, 1.0f}};
    for (const auto& k : cases) {
        data_.RailFadeDirection = k.direction;
        data_.DollyStartDefault = k.start;
        camera::DynamicState* s = OnRail(rail, Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f));
        ASSERT_NE(s, nullptr);
        EXPECT_FLOAT_EQ(s->scale, k.weight) << int(k.direction) << " from " << k.start;
        s->Targets.Unlink(&entry_);
        blender_->AppendState(s);
        blender_->DestroyState(s);
        state_ = nullptr;
    }

    // A state already on the rail gives a new one its place and settle count; with the same fade
    // direction also its fade start and weight.
    data_.RailFadeDirection = 1;
    data_.DollyStartDefault = 0.3f;
    camera::DynamicState* first = OnRail(rail, Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f));
    ASSERT_NE(first, nullptr);
    // The second state can find the first only through the blender's list.
    blender_->AppendState(first);
    // These values differ from what attaching would work out by itself, with 0.6 against the
    // default start of 0.3, so the second state can only have got them from the first.
    first->RailParam = 0.6f;
    first->FadeStart = 0.42f;
    first->scale = 0.7f;
    first->SettleIterations = 0;
    // MakeState resets client_, which would free the client the first state still uses.
    auto firstClient = std::move(client_);
    camera::TargetEntry firstEntry = entry_;
    // MakeState links entry_ into the second state's list, and an entry can be in one list at a
    // time, so the first state carries on with a copy.
    first->Targets.Unlink(&entry_);
    first->Targets.Insert(&firstEntry);
    state_ = nullptr;
    camera::DynamicState* second = OnRail(rail, Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f));
    ASSERT_NE(second, nullptr);
    EXPECT_FLOAT_EQ(second->RailParam, 0.6f);
    EXPECT_EQ(second->SettleIterations, 0);
    EXPECT_FLOAT_EQ(second->FadeStart, 0.42f);
    EXPECT_FLOAT_EQ(second->scale, 0.7f);
    // Another rail is not shared.
    const TestRail other({Vec4_Set(-20, 0, 10, 1), Vec4_Set(20, 0, 10, 1)}, false);
    // The points are the same but the curve object is not: sharing goes by the curve, so the start
    // falls back to DollyStartDefault.
    second->AttachRail(other.rail, other.curve);
    EXPECT_FLOAT_EQ(second->RailParam, 0.3f);
    first->Targets.Unlink(&firstEntry);
    // Already in the blender's list, so it is destroyed without another append, and before its
    // client goes out of scope.
    blender_->DestroyState(first);
}

TEST_F(CameraDynamicRailTest, TheFadeWeightEasesOverItsFalloffOrCutsAtTheShelf) {
    const TestRail rail({Vec4_Set(-20, 0, 10, 1), Vec4_Set(20, 0, 10, 1)}, false);
    data_.RailFadeDirection = 1;
    data_.RailFadeShelf = 0.1f;
    camera::DynamicState* s = OnRail(rail, Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f));
    ASSERT_NE(s, nullptr);
    // With the fade starting at 0, x is directly the distance travelled since the start.
    s->FadeStart = 0.0f;
    const struct {
        // The weight is 1 up to the shelf at 0.1 and then falls to 0 over the falloff. At 0.175
        // three quarters of it are used, leaving 0.25, and full easing turns that into 3 * 0.25^2
        // - 2 * 0.25^3 = 0.15625. A falloff of 0 or less cuts straight to 0 past the shelf.
        float falloff, ease, x, weight;
    } cases[] = {
        {0.1f, 0.0f, 0.05f, 1.0f},  {0.1f, 0.0f, 0.175f, 0.25f}, {0.1f, 1.0f, 0.175f, 0.15625f},
        {0.1f, 0.0f, 0.3f, 0.0f},   {0.0f, 0.0f, 0.09f, 1.0f},   {0.0f, 0.0f, 0.11f, 0.0f},
        {-1.0f, 0.0f, 0.11f, 0.0f},
    };
    for (const auto& k : cases) {
        // The weight follows these edits at once, because the state reads the record at each call
        // instead of keeping the values from its creation.
        data_.RailFadeFalloff = k.falloff;
        data_.RailFadeEaseIn = k.ease;
        data_.RailFadeEaseOut = k.ease;
        EXPECT_NEAR(s->RailFadeWeight(k.x), k.weight, 1e-5f) << k.falloff << " " << k.ease << " " << k.x;
    }
}

TEST_F(CameraDynamicRailTest, ARailRelativeConstraintMeasuresTheViewAlongTheRail) {
    // The rail runs along +x: the view down -z lies at yaw -90 about its tangent, held to -10.
    const TestRail rail({Vec4_Set(-20, 0, 10, 1), Vec4_Set(20, 0, 10, 1)}, false);
    data_.RotationConstraint = 10.0f;
    for (const uint8_t relative : {uint8_t(1), uint8_t(0)}) {
        data_.RailRelative = relative;
        camera::DynamicState* s = OnRail(rail, Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f));
        ASSERT_NE(s, nullptr);
        camera::DynamicFrame frame;
        s->BuildFrame(&frame);
        s->Frame.Orbit.ViewYaw = 0.0f;
        s->Frame.Orbit.ViewPitch = 0.0f;
        // Called directly, without Update, so nothing but the constraint changes the orbit.
        s->ConstrainView(frame);
        // Row z of the matrix points backward, so its negative is the view direction.
        const Vec4 view = Vec4_Neg(camera::OrbitToMatrix(s->Frame.Orbit).r[2]);
        const float turn = 10.0f / kRadToDeg;
        if (relative != 0) {
            // Relative to the rail, a yaw a looks along (-cos a, 0, sin a): -90 is the view down
            // -z, and the limit of -10 gives about (-0.98, 0, -0.17). In the world form the pose's
            // yaw is 0, so the view is already inside its limit and stays.
            EXPECT_NEAR(Vec4_GetX(view), -std::cos(turn), 1e-3f);
            EXPECT_NEAR(Vec4_GetZ(view), -std::sin(turn), 1e-3f);
        } else {
            EXPECT_NEAR(Vec4_GetZ(view), -1.0f, 1e-4f) << "the world form: the pose's own yaw";
        }
        s->Targets.Unlink(&entry_);
        blender_->AppendState(s);
        blender_->DestroyState(s);
        state_ = nullptr;
    }
}

TEST_F(CameraDynamicRailTest, RecordValuesThatDoNotHoldLeaveTheDollyOnTheRail) {
    const TestRail rail({Vec4_Set(-20, 0, 10, 1), Vec4_Set(20, 0, 10, 1)}, false);
    data_.DollyDamping = -0.5f; // a negative base to a fractional power
    data_.RailFadeDirection = 1;
    data_.RailFadeShelf = std::nanf("");
    data_.RailFadeFalloff = 0.1f;
    data_.DollyStartDefault = 1e30f;
    camera::DynamicState* s = OnRail(rail, Vec4_Set(15.0f, 0.0f, 0.0f, 1.0f));
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 10; ++i) s->Update(0.01f); // 0.6 frames of 60 Hz: a fractional power
    // A NaN parameter would fail both comparisons, so together they also show that the odd damping
    // and start values did not spread into it.
    EXPECT_GE(s->RailParam, 0.0f);
    EXPECT_LE(s->RailParam, 1.0f);
    EXPECT_TRUE(std::isfinite(s->scale));
    EXPECT_NEAR(Vec4_GetZ(s->DollyPoint), 10.0f, 1e-3f);
}

TEST_F(CameraDynamicRailTest, ARailWithoutControlPointsIsNoRail) {
    TestRail rail({Vec4_Set(-20, 0, 10, 1), Vec4_Set(20, 0, 10, 1)}, false);
    rail.rail.ControlPoints = 0;
    camera::DynamicState* s = OnRail(rail, Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f));
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->RidesRail());
    Run(s, 3);
    // Without a rail the parameter stays at -1, outside the 0 to 1 of a real one, even though a
    // curve was passed and the state was updated.
    EXPECT_FLOAT_EQ(s->RailParam, -1.0f);
}

} // namespace
