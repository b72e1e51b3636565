// The player camera: the pitch-adjust keys, the damped pivot, and the state the factory builds
// for a player camera, driven by the blender's frame with a player double (its pivot on the
// hero's camera-target point, the undamped frames after a teleport, the post-update ranges).
#include "gameplay/camera/camera_player_state.h"

#include "core/math/cubic_curve.h"
#include "framework/schema/schema.h"
#include "framework/server/tests/svr_test_support.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_control.h"
#include "gameplay/camera/camera_framing.h"
#include "gameplay/camera/camera_host.h"
#include "gameplay/camera/camera_setup.h"
#include "gameplay/camera/camera_target.h"
#include "gameplay/camera/camera_view.h"
#include "gameplay/camera/tests/camera_test_support.h"
#include "render/fx/blend/fx_blend_entry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The _IsNull flags are inverted: 1 marks a field as not set. These keys carry a pitch and a
// distance and leave the other adjustable fields unset, so the tests can tell a value taken from a
// key from one the record already had.
dc::tPitchAdjust_tKey Key(float pitch, float distance, bool distanceSet = true) {
    dc::tPitchAdjust_tKey k{};
    k.Pitch = pitch;
    k.Length = 1.0f;
    k.Distance = distance;
    k.Distance_IsNull = distanceSet ? 0 : 1;
    k.X_IsNull = k.Y_IsNull = k.Z_IsNull = k.AngleOfView_IsNull = k.Tilt_IsNull = 1;
    k.TiltUp_IsNull = k.TiltDown_IsNull = 1;
    return k;
}

TEST(CameraPlayerState, PitchAdjustFollowsItsKeysPerField) {
    struct Case {
        int keys;
        float pitch, distance;
    };
    const dc::tPitchAdjust_tKey two[] = {Key(-30.0f, 4.0f), Key(30.0f, 8.0f)};
    const dc::tPitchAdjust_tKey one[] = {Key(10.0f, 5.0f)};
    // The middle row traced: pitch 0 is halfway from -30 to 30, and an ease that is symmetric
    // between its ends gives 4 + (8 - 4) / 2 = 6. A linear blend gives 6 here too, so this row
    // checks the value and not the shape of the curve.
    const Case cases[] = {
        {1, -60.0f, 5.0f}, {1, 10.0f, 5.0f}, {1, 70.0f, 5.0f}, // one key: its value everywhere
        {2, -45.0f, 4.0f}, {2, 45.0f, 8.0f},                   // the end values outside
        {2, 0.0f, 6.0f},                                       // the curve's middle
    };
    for (const Case& c : cases) {
        // The record starts with a distance of 12 and a pitch of -90, which no case expects, so a
        // call that wrote nothing would fail. X is flagged as set, yet no key sets it, so it must
        // come through as 0.5.
        dc::tPitchAdjust_tKey record = Key(-90.0f, 12.0f);
        record.X = 0.5f;
        record.X_IsNull = 0;
        camera::ApplyPitchAdjustKeys(c.keys == 1 ? one : two, c.keys, &record, c.pitch);
        EXPECT_NEAR(record.Distance, c.distance, 1e-4f) << c.keys << " keys at " << c.pitch;
        EXPECT_EQ(record.X, 0.5f) << "a field no key sets keeps the camera's value";
        EXPECT_EQ(record.Pitch, c.pitch);
    }
    // Between two keys the Hermite curve eases: slow at the ends, monotonic.
    float last = 4.0f;
    // The lower bound starts at the first key's distance, 4, and moves up with the samples. The
    // record's own distance starts at 0, so a sample that was not written would fall below the
    // bound.
    for (float p = -30.0f; p <= 30.0f; p += 5.0f) {
        dc::tPitchAdjust_tKey record = Key(-90.0f, 0.0f);
        camera::ApplyPitchAdjustKeys(two, 2, &record, p);
        EXPECT_GE(record.Distance, last - 1e-4f) << p;
        last = record.Distance;
    }
}

TEST(CameraPlayerState, DampingZeroMovesAtOnceAndOneKeepsThePrediction) {
    const Vec4 prediction = Vec4_Set(1, 2, 3, 1), target = Vec4_Set(4, 6, 8, 1);
    // With the three dampings equal, the outcome must be exactly the target or exactly the
    // prediction, whatever the third argument is. The mixed case below passes 0 there, so that x
    // and z can be compared one by one with the target's 4 and 8.
    const Vec4 at = camera::DampPivot(prediction, target, 30.0f, 0.0f, 0.0f, 0.0f);
    const Vec4 kept = camera::DampPivot(prediction, target, 30.0f, 1.0f, 1.0f, 1.0f);
    const auto xyz = [](Vec4 v) { return std::vector<float>{Vec4_GetX(v), Vec4_GetY(v), Vec4_GetZ(v)}; };
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(xyz(at)[i], xyz(target)[i], 1e-4f);
        EXPECT_NEAR(xyz(kept)[i], xyz(prediction)[i], 1e-4f);
    }
    // Only the vertical axis damped: the height keeps the prediction, the rest moves.
    const Vec4 vertical = camera::DampPivot(prediction, target, 0.0f, 0.0f, 1.0f, 0.0f);
    EXPECT_NEAR(Vec4_GetY(vertical), 2.0f, 1e-4f);
    EXPECT_NEAR(Vec4_GetX(vertical), 4.0f, 1e-4f);
    EXPECT_NEAR(Vec4_GetZ(vertical), 8.0f, 1e-4f);
}

struct Hero {
    Vec4 point = Vec4_Set(2, 1.5f, -3, 1);
    float stick = 0.0f;
    bool shown = true; // the player exists for the camera
    static Hero*& Current() {
        static Hero* h = nullptr;
        return h;
    }
};

class CameraPlayerStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cameratest::StartBlenderWorld());
        Hero::Current() = &hero_;
        camera::CameraHost host;
        host.playerExists = [] { return Hero::Current()->shown; };
        host.playerHasCameraTarget = [] { return true; };
        // An identity focus matrix leaves the hero unturned at the origin, while the target point
        // and the joint below both give hero_.point. A pivot found at (2, 1.5, -3) therefore came
        // from one of those points and not from the matrix.
        host.playerFocusMatrix = [](Mat44* out) {
            *out = Mat44_Identity();
            return true;
        };
        host.playerCameraTargetPoint = [](Vec4* out) {
            *out = Hero::Current()->point;
            return true;
        };
        host.playerCameraJoint = [](Vec4* out) {
            *out = Hero::Current()->point;
            return true;
        };
        // With the 32 bits set, the filter contains whatever bits a camera's StateFilter has, such
        // as the 4094 in MakeState, so the player's state is no reason for a submission to be
        // refused.
        host.playerStateFilter = [] { return 0xFFFFFFFFu; };
        // The stick is read when the callback runs, so a test steers by changing hero_.stick
        // between updates, without installing the host again.
        host.controlInput = [](camera::ControlInput* out) { out->Yaw = Hero::Current()->stick; };
        camera::CameraHost_Install(&host);
        blender_ = std::make_unique<camera::Blender>();
    }
    // The order matters. The blender goes first because its states refer to the client and hold
    // entries from the blend pool; the pool is destroyed near the end. The host is removed before
    // Current() becomes null, since its callbacks would dereference that null.
    void TearDown() override {
        blender_.reset();
        client_.reset();
        camera::View::DestroyDefaultViews();
        camera::View_ReleaseNodePool();
        camera::CameraHost_Install(nullptr);
        Hero::Current() = nullptr;
        fxBlendEntryPool_Destroy();
        CameraRegistry_Reset();
    }

    // Submits data_ as a player camera and runs one frame, so the returned state has already been
    // updated once. It returns null when the parm cannot be set up or the blender made no state
    // for the client. Fields that are not assigned here, such as RotateToRail or OrbitControl,
    // keep what the test stored before the call. The state goes on reading data_, so later changes
    // to it take effect in the next frame.
    camera::PlayerState* MakeState() {
        data_.CameraType = camera::kPlayerCamera;
        data_.RegisterName = 1;
        data_.AngleOfView = 50.0f;
        data_.StateFilter = 4094;
        data_.LensDistortion = 1.0f;
        data_.TweenOut = dc::tTween{-1.0f, 0, 0, 1, 1};
        data_.Position = dc::tPosition{0.0f, 2.0f, 5.0f};
        data_.Distance = 5.0f;
        data_.TiltUp = 30.0f;
        data_.TiltDown = -30.0f;
        data_.PanLeft = 20.0f;
        data_.PanRight = -20.0f;
        data_.TiltFrame = dc::tScreenBounds{0.5f, -0.5f, -0.5f, 0.5f};
        if (!dc::InitTypeParm(&parm_, camera::kServerId, "CAM_Hero", &data_, camera::kPlayerCameraRecordType))
            return nullptr;
        parm_.dataSize = sizeof(dc::tPlayerCamera);
        // The length spans the whole Record and not just the camera data, so that a string in
        // texts counts as lying inside the block. It is set before the client is built from the
        // parm.
        parm_.defaultLength = sizeof(Record);
        client_.reset(new camera::Client(&parm_, nullptr));
        blender_->SubmitCamera(client_.get(), 1000000, 1.0f, dc::tTween{0, 0, 0, 1, 1},
                               dc::tTween{-1, 0, 0, 1, 1}, nullptr);
        Frame();
        // A dynamic_cast of null gives null, so a client without a state and a state of another
        // type both come back as null.
        return dynamic_cast<camera::PlayerState*>(blender_->FindState(client_.get()));
    }
    void Submit() {
        blender_->SubmitCamera(client_.get(), 1000000, 1.0f, dc::tTween{0, 0, 0, 1, 1},
                               dc::tTween{-1, 0, 0, 1, 1}, nullptr);
    }
    // Runs the steps of a blender frame by hand, in the order they depend on: states are updated,
    // then weighted, then composed into the output. The blender is never started on this path, so
    // IsRunning() stays false and Immediate keeps its value. Tests that need a running blender
    // call Start and Update instead.
    void Frame(float dt = 1.0f / 60.0f) {
        blender_->RequestStep();
        blender_->UpdateStates(dt);
        blender_->Weight(dt);
        blender_->Compose();
    }

    Hero hero_;
    std::unique_ptr<camera::Blender> blender_;
    // The record with room for its texts, which the client reads inside the record's block.
    struct Record {
        dc::tPlayerCamera data{};
        char texts[32] = {};
    } record_;
    // An alias for the data inside record_, which the parm points at. Writing to data_ therefore
    // changes the record that the live client and its state use.
    dc::tPlayerCamera& data_ = record_.data;
    dc::ClientBase::ClientParmBase parm_{};
    // Members are destroyed in reverse order, so left alone the client would go before blender_,
    // whose states refer to it. TearDown resets the two by hand in the other order.
    std::unique_ptr<camera::Client> client_;
};

TEST_F(CameraPlayerStateTest, TheFactoryBuildsItAndItsPivotIsTheHerosCameraTargetPoint) {
    camera::PlayerState* s = MakeState();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->CountsAsPlayerCamera);
    EXPECT_EQ(s->Frame.CapsuleScale, 1.0f);
    // Undamped while Immediate holds (the blender is not running: it never counts down).
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(Vec4_GetX(s->Frame.Orbit.Pivot), 2.0f, 1e-4f);
        EXPECT_NEAR(Vec4_GetZ(s->Frame.Orbit.Pivot), -3.0f, 1e-4f);
        Frame();
    }
    EXPECT_NEAR(Vec4_GetX(s->Frame.LookPoint), 2.0f, 1e-4f);
    EXPECT_GT(s->Frame.Orbit.Distance, 1.0f) << "the camera stands back from the hero";
    // The tilt control spans the pan and tilt limits.
    EXPECT_NEAR(s->Frame.TiltControl.YawRange.Half, 20.0f, 1e-3f);
    // Half is half the distance between the limits: (20 - -20) / 2 = 20 for the pan and (30 - -30)
    // / 2 = 30 for the tilt.
    EXPECT_NEAR(s->Frame.TiltControl.PitchRange.Half, 30.0f, 1e-3f);

    // With Immediate 0 and full damping the pivot keeps last frame's point when the hero moves.
    s->Immediate = 0;
    data_.HorizontalDamping = data_.VerticalDamping = data_.BoomDamping = 1.0f;
    hero_.point = Vec4_Set(6, 1.5f, -3, 1);
    Frame();
    EXPECT_NEAR(Vec4_GetX(s->Frame.Orbit.Pivot), 2.0f, 1e-4f);
    // No damping: at once.
    data_.HorizontalDamping = data_.VerticalDamping = data_.BoomDamping = 0.0f;
    Frame();
    EXPECT_NEAR(Vec4_GetX(s->Frame.Orbit.Pivot), 6.0f, 1e-4f);
}

// A rail whose curve no loaded package holds: the state looked for it once, and in each frame the
// rail's rule gives weight 0 and stops the later rules (the strafe assist's 1 is not taken).
TEST_F(CameraPlayerStateTest, ARailWhoseCurveNoPackageHoldsStopsTheLaterViewRules) {
    static int looked;
    // A static keeps its count when the test is repeated in the same process, so it is cleared
    // here. It is static because the callback below captures nothing.
    looked = 0;
    // Starts from a copy of the installed host, so the player callbacks from SetUp stay in place
    // and just the package walk is replaced. That walk ends at its first call, so one search
    // counts as exactly one in looked.
    camera::CameraHost host = camera::Host();
    host.nextLoadedPackage = [](wadContext*) -> wadContext* {
        ++looked;
        return nullptr;
    };
    camera::CameraHost_Install(&host);
    static dc::tStrafeAssistFrame strafe{};
    data_.StrafeAssistFrame = &strafe;
    camera::PlayerState* s = MakeState();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ViewWeight, 1.0f) << "without a rail the strafe assist's rule applies";
    // The rail's curve is looked up when a state starts, so giving the record a rail now would not
    // reach the existing state. A fresh blender and client make MakeState build a new one. The
    // blender is dropped before the client its states refer to.
    blender_.reset();
    client_.reset();
    blender_ = std::make_unique<camera::Blender>();
    static dc::tCameraRail rail{};
    std::strncpy(record_.texts, "NoSuchRail", sizeof record_.texts - 1);
    rail.Curve = record_.texts;
    // A negative outer distance makes the distance rule leave the weight alone, so the 0 expected
    // below can come only from the missing curve.
    rail.MaxDistance = -1.0f;
    data_.RotateToRail = &rail;
    s = MakeState();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(looked, 1) << "the streamed packages searched once, at the start";
    EXPECT_EQ(s->Rail, nullptr);
    Frame();
    EXPECT_EQ(s->ViewWeight, 0.0f);
    // Still 1 after another frame: a failed search is remembered and not repeated per frame.
    EXPECT_EQ(looked, 1);
}

TEST_F(CameraPlayerStateTest, APlayerCameraIsOfferedOnlyWhileThePlayerExists) {
    hero_.shown = false;
    // MakeState leaves the client alive even when it returns null, so once the player is back, a
    // new submission of that same client is enough to get a state.
    EXPECT_EQ(MakeState(), nullptr) << "nothing to orbit: the submission is filtered out";
    hero_.shown = true;
    Submit();
    Frame();
    EXPECT_NE(dynamic_cast<camera::PlayerState*>(blender_->FindState(client_.get())), nullptr);
}

TEST_F(CameraPlayerStateTest, PostUpdateRangesByTiltFrameMode) {
    camera::PlayerState* s = MakeState();
    ASSERT_NE(s, nullptr);
    // The four values are two pairs: centre and half width for yaw, then centre and half width for
    // pitch. The distinct start values show whether a mode wrote to them.
    float ranges[4] = {1, 2, 3, 4};
    data_.TiltFrameMode = camera::kTiltFrameNone;
    s->PostUpdate(Mat44_Identity(), 50.0f, ranges);
    EXPECT_EQ(ranges[0], 1.0f);
    EXPECT_EQ(ranges[3], 4.0f) << "kNone leaves them";
    data_.TiltFrameMode = camera::kTiltFrameCenter;
    s->PostUpdate(Mat44_Identity(), 50.0f, ranges);
    EXPECT_NEAR(ranges[0], 0.0f, 1e-4f) << "about yaw 0";
    EXPECT_NEAR(ranges[2], 0.0f, 1e-4f) << "about pitch 0";
    EXPECT_GT(ranges[1], 0.0f);
    // The angle of view of 50 gives a half angle of 25°, and the frame's edge lies at 0.5 of the
    // screen's half extent. The edge's angle is atan(0.5 × tan 25°), about 13.1°, and not simply
    // half of 25°.
    EXPECT_NEAR(ranges[3], std::atan(0.5f * std::tan(25.0f * 0.017453292f)) * 57.295776f, 1e-3f);
}

TEST_F(CameraPlayerStateTest, TheRightStickTurnsTheGameCameraAroundTheHeroAtTheControlSpeed) {
    dc::tCameraControl orbit{};
    orbit.RotationMax = 180.0f;
    orbit.ElevationMax = 60.0f;
    orbit.RotationSpeed = 90.0f;
    orbit.ElevationSpeed = 45.0f;
    data_.OrbitControl = &orbit;
    data_.Follow = nullptr;
    ASSERT_NE(MakeState(), nullptr);
    blender_->Start();
    // The blender may need some updates before it counts as running. The limit of 4 turns a
    // blender that never starts into a failed assertion instead of an endless loop.
    for (int i = 0; i < 4 && !blender_->IsRunning(); ++i) {
        Submit();
        blender_->Update(1.0f / 60.0f);
    }
    ASSERT_TRUE(blender_->IsRunning());
    for (int i = 0; i < 5; ++i) {
        Submit();
        blender_->Update(1.0f / 60.0f);
    }
    // At each rate, hz updates of 1 / hz make one second, so a RotationSpeed of 90 must turn the
    // camera by 90° whatever the frame rate. Stick right lowers the rotation, hence -90.
    for (float hz : {30.0f, 60.0f, 144.0f}) {
        hero_.stick = 1.0f;
        const float before = blender_->ControlRotation();
        const int frames = static_cast<int>(hz);
        for (int i = 0; i < frames; ++i) {
            Submit();
            blender_->Update(1.0f / hz);
        }
        // The rotation may cross the ±180 seam during the turn. The difference is wrapped, so that
        // going from -170 to 100, for example, reads as -90 and not as 270.
        const float turned = camera::WrapDegrees(blender_->ControlRotation() - before);
        EXPECT_NEAR(turned, -90.0f, 0.5f) << hz << " Hz: full stick right for a second";
        EXPECT_NEAR(blender_->Output().Orbit.ViewYaw, blender_->ControlRotation(), 1e-3f);
        // The camera orbits the hero's camera-target point.
        const Mat44 m = blender_->GetOutputMatrix();
        // The vector from the camera to the hero on the ground plane: 2 and -3 are the x and z of
        // hero_.point, and the height is left out so that the tilt does not affect the check.
        const Vec4 toHero = Vec4_Set(2.0f - Vec4_GetX(m.r[3]), 0.0f, -3.0f - Vec4_GetZ(m.r[3]), 0.0f);
        const float h =
            std::sqrt(Vec4_GetX(toHero) * Vec4_GetX(toHero) + Vec4_GetZ(toHero) * Vec4_GetZ(toHero));
        // h divides the expression below, so a camera standing on the hero has to stop the test
        // here.
        ASSERT_GT(h, 0.5f);
        const float facing =
            -(Vec4_GetX(m.r[2]) * Vec4_GetX(toHero) + Vec4_GetZ(m.r[2]) * Vec4_GetZ(toHero)) /
            (h * std::sqrt(Vec4_GetX(m.r[2]) * Vec4_GetX(m.r[2]) + Vec4_GetZ(m.r[2]) * Vec4_GetZ(m.r[2])));
        // The camera looks along the negative third axis of its matrix, hence the minus sign in
        // the expression. The value is a cosine, and above 0.99 means that the hero is within
        // about 8° of straight ahead.
        EXPECT_GT(facing, 0.99f) << hz << " Hz: the hero stays ahead of the camera";
        // One update with the stick released, so the next rate does not begin with the stick still
        // held from this one.
        hero_.stick = 0.0f;
        Submit();
        blender_->Update(1.0f / hz);
    }
}

TEST_F(CameraPlayerStateTest, FramedTargetsTurnThePivotIntoTheTargetFrame) {
    camera::PlayerState* s = MakeState();
    ASSERT_NE(s, nullptr);
    const float plainYaw = s->Frame.Orbit.PivotYaw;
    // One look target far to the left of the hero, in a narrow centred frame.
    data_.FrameTargets = 1;
    data_.TargetFrame = dc::tScreenBounds{0.2f, -0.2f, -0.2f, 0.2f};
    camera::TargetEntry entry;
    entry.Kind = camera::kLookTarget;
    entry.Priority = 2000000;
    // At the hero's height and depth but 10 units towards -x, so framing it calls for a turn in
    // yaw, well outside a frame that reaches just 0.2 to either side.
    entry.Point = Vec4_Set(-8, 1.5f, -3, 1);
    s->Targets.Insert(&entry);
    Frame();
    EXPECT_NE(entry.FrameRect[1], 0.0f) << "the entry took the target frame's angles";
    EXPECT_GT(std::fabs(camera::WrapDegrees(s->Frame.Orbit.PivotYaw - plainYaw)), 1.0f)
        << "the solver turned the pivot towards framing the target";
    EXPECT_NEAR(camera::OrbitDepth(s->Frame.Orbit), data_.Distance, 1e-3f) << "the key's distance as depth";
    // The entry is the test's own: out of the list before the state goes.
    s->Targets.Unlink(&entry);
}

// A rail of one segment: from (0, 0, 0) along the direction to parameter 10 (the point at x is
// x × direction: for a unit direction the parameter is the arc length).
struct RailCurve {
    // Rows 2 and 3 hold the linear and the constant term, so the point at x is x × direction + the
    // origin. Rows 0 and 1 have to be zero for the rail to be straight. UpdateEnd comes last
    // because it works from the rows and the knot set before it.
    explicit RailCurve(Vec4 direction) : curve(CubicCurve_Create(1, 4, 0)) {
        curve->Rows()[2] = direction;
        curve->Rows()[3] = Vec4_Set(0, 0, 0, 1);
        curve->Knots()[0] = 10.0f;
        curve->UpdateEnd();
    }
    ~RailCurve() { CubicCurve_Release(curve); }
    // The destructor releases the curve, so a copy would release the same curve a second time.
    RailCurve(const RailCurve&) = delete;
    RailCurve& operator=(const RailCurve&) = delete;
    CubicCurve* curve;
};

TEST(CameraPlayerState, TheRailSearchesFindTheHerosPlaceOnTheCurve) {
    const RailCurve line(Vec4_Set(1, 0, 0, 0));
    // Eleven samples over parameters 0 to 10 lie 1 apart, so a hero at x 4.1 gets sample 4 and not
    // 4.1. Heroes at 12 and -5 lie past the ends and get the end samples 10 and 0. The offset of 3
    // in y does not change which sample is nearest.
    const CubicCurve& c = *line.curve;
    // The global search: the nearest of n samples, both ends among them.
    EXPECT_NEAR(camera::CurveNearestParam(c, Vec4_Set(4.1f, 3, 0, 1), 11), 4.0f, 1e-4f);
    EXPECT_NEAR(camera::CurveNearestParam(c, Vec4_Set(12, 0, 0, 1), 11), 10.0f, 1e-4f);
    EXPECT_NEAR(camera::CurveNearestParam(c, Vec4_Set(-5, 0, 0, 1), 11), 0.0f, 1e-4f);
    // The local search walks from the last place either way and stops at the end (to the path
    // search's stop: a trial moving the point by no more than 1.5e-3).
    const struct {
        // The starts cover walking forwards, walking backwards, running into the end, beginning
        // before the curve and already being there. The tolerance of 5e-3 is wider than the
        // search's own stop, so a result that halted just short still passes.
        float from, heroX, expected;
    } cases[] = {{2.0f, 7.3f, 7.3f},
                 {8.0f, 1.25f, 1.25f},
                 {9.99f, 15.0f, 10.0f},
                 {-1.0f, 6.0f, 6.0f},
                 {5.0f, 5.0f, 5.0f}};
    for (const auto& k : cases)
        EXPECT_NEAR(camera::CurveLocalNearestParam(c, Vec4_Set(k.heroX, 2, 0, 1), k.from), k.expected, 5e-3f)
            << "from " << k.from << " for the hero at x " << k.heroX;
}

TEST(CameraPlayerState, TheRailAimsTheViewAlongItAndWeighsTheStateByTheHerosDistance) {
    const RailCurve slope(Vec4_Set(0.70710677f, 0.70710677f, 0, 0)); // up to the +x side at 45°
    dc::tCameraRail rail{};
    rail.CurveAdvance = 2.0f;
    rail.MinDistance = 1.0f;
    rail.MaxDistance = 5.0f;
    struct Case {
        bool snap, flip;
        float heroX, minDistance, maxDistance;
        float yaw, pitch, weight;
    };
    const float a = 3.0f * 0.70710677f; // the hero beside parameter 3
    // The view point lies 2 along the rail from the hero.
    const Case cases[] = {
        {false, false, a, 1.0f, 5.0f, -90.0f, 45.0f,
         0.75f},                                           // searched from parameter 1; between the distances
        {true, true, a, 1.0f, 5.0f, 90.0f, -45.0f, 0.75f}, // flipped: back down the rail
        {true, false, a, 3.0f, 5.0f, -90.0f, 45.0f, 1.0f}, // inside the inner distance
        {true, false, a, 1.0f, 1.5f, -90.0f, 45.0f, 0.0f}, // past the outer distance
        {true, false, a, -3.0f, 4.0f, -90.0f, 45.0f, 0.5f},  // a negative inner distance counts as 0
        {true, false, a, 1.0f, -1.0f, -90.0f, 45.0f, -1.0f}, // no outer distance: the weight is left alone
    };
    // The weights follow from a distance of 2, the advance along the rail: (outer - 2) / (outer -
    // inner), held between 0 and 1. For 1 and 5 that is 3 / 4 = 0.75; for -3 and 4, with the inner
    // distance taken as 0, it is 2 / 4 = 0.5. An inner distance of 3 gives 1 and an outer one of
    // 1.5 gives 0.
    for (const Case& k : cases) {
        rail.SnapToNearest = k.snap ? 1 : 0;
        rail.FlipCurve = k.flip ? 1 : 0;
        rail.MinDistance = k.minDistance;
        rail.MaxDistance = k.maxDistance;
        const Vec4 hero = Vec4_Set(k.heroX, k.heroX, 0, 1);
        const camera::RailAim aim = camera::AimAlongCurve(*slope.curve, rail, hero, 1.0f);
        SCOPED_TRACE(testing::Message() << "snap " << k.snap << " flip " << k.flip << " distances "
                                        << k.minDistance << ".." << k.maxDistance);
        EXPECT_NEAR(aim.Param, 3.0f, 2e-2f);
        EXPECT_NEAR(aim.Yaw, k.yaw, 1e-3f);
        EXPECT_NEAR(aim.Pitch, k.pitch, 1e-3f);
        EXPECT_NEAR(aim.Weight, k.weight, 2e-2f);
    }
}

TEST(CameraPlayerState, StrafeGuardsAndTheAssistCap) {
    // Guards that meet act as a step at the inner guard, never a division by zero.
    const struct {
        // Distance 1.5 is midway between the guards, yet 0.4 is expected and not 0.5, so the ramp
        // is not linear. Where both guards are 1, a distance of exactly 1 still counts as inside
        // and gives 0.
        float distance, inner, outer, guard;
    } guards[] = {
        {0.5f, 1.0f, 2.0f, 0.0f}, {1.5f, 1.0f, 2.0f, 0.4f}, {2.5f, 1.0f, 2.0f, 1.0f},
        {0.9f, 1.0f, 1.0f, 0.0f}, {1.1f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 0.0f},
    };
    for (const auto& c : guards)
        EXPECT_NEAR(camera::ProximityGuard(c.distance, c.inner, c.outer), c.guard, 1e-5f)
            << c.distance << " in " << c.inner << ".." << c.outer;
    camera::UserControlSettings on, off;
    on.CameraAssist = true;
    on.AssistScale = 0.5f;
    // The turn is limited to 1.5° and the user's scale halves it: 10 becomes 1.5 and then 0.75,
    // while 1 is under the limit and just becomes 0.5. The sign is kept, and with the assist
    // switched off nothing is left.
    const struct {
        float turn;
        const camera::UserControlSettings* user;
        float yaw;
    } caps[] = {
        {10.0f, &on, 0.75f},
        {-10.0f, &on, -0.75f},
        {1.0f, &on, 0.5f},
        {10.0f, &off, 0.0f}, // 90°/s at 60 Hz: 1.5
    };
    for (const auto& c : caps)
        EXPECT_NEAR(camera::StrafeAssistYaw(c.turn, 90.0f, 1.0f / 60.0f, *c.user), c.yaw, 1e-5f) << c.turn;
}

// Player-state fixtures whose states keep real target entries.
class CameraPlayerTargets : public CameraPlayerStateTest {
protected:
    // The name sits directly after the data, so that with defaultLength set to the whole record it
    // lies inside the parm's block, as the camera's texts do.
    struct TargetRecord {
        dc::tCameraTarget data{};
        char name[16] = {};
    };
    void SetUp() override {
        CameraPlayerStateTest::SetUp();
        server_ = std::make_unique<camera::Server>();
    }
    void TearDown() override {
        CameraPlayerStateTest::TearDown(); // the states give their entries back first
        // The targets are released after the blender is gone, since entries held by its states
        // count as references to them, and before the server is.
        for (auto& t : targets_) t.reset();
        server_.reset();
    }
    // Fills slot i, from 0 to 3, and replaces the target that was there. The old one is destroyed
    // by that, so no list may still hold an entry for it; tests that reuse a slot in a loop clear
    // their lists first. strncpy pads with zeros, so no tail of a longer earlier name remains.
    camera::Target* MakeTarget(int i, const char* clientName, const char* dataName, int16_t priority) {
        TargetRecord& r = records_[i];
        r.data = dc::tCameraTarget{};
        r.data.Priority = priority;
        r.data.BaseWeight = 1.0f;
        r.data.Type = camera::kBoomTarget;
        std::strncpy(r.name, dataName, sizeof r.name - 1);
        r.data.Name = r.name;
        // The identity packs two numbers: the server's id in the low 16 bits and the kind of
        // client above them.
        const uint32_t identity = uint32_t(camera::kServerId) | (uint32_t(camera::kClientKindTarget) << 16);
        if (!dc::InitTypeParm(&parms_[i], identity, clientName, &r.data,
                              dc::TypeNumberOf<dc::tCameraTarget>::value))
            return nullptr;
        parms_[i].defaultLength = sizeof(TargetRecord);
        targets_[i] = std::make_unique<camera::Target>(&parms_[i], nullptr);
        // State and weight are set directly, because these tests run no server update that could
        // bring the target on.
        targets_[i]->State = camera::Target::kOn;
        targets_[i]->BaseWeight = 1.0f;
        return targets_[i].get();
    }

    cameratest::ContextPools pools_;
    std::unique_ptr<camera::Server> server_;
    TargetRecord records_[4];
    dc::ClientBase::ClientParmBase parms_[4];
    std::unique_ptr<camera::Target> targets_[4];
};

// The rows show which rule wins. A pattern that is not empty decides alone: "nobody" refuses a
// target the filter would accept, and "HEAD*" accepts one with no filter set, ignoring case.
// Without a pattern, a marked target needs FrameTargets and enters at priority 99999 in place of
// its own 5. The others go by the filter and the minimum priority of 3. UseCombatTarget still lets
// a target in, but with scale 0.
TEST_F(CameraPlayerTargets, OfferTargetTakesByPatternMarkOrFilter) {
    struct Case {
        const char* pattern;
        uint8_t mark, frameTargets, filter, useCombat;
        int16_t priority;
        bool taken;
        int32_t entryPriority;
        uint32_t kind;
        float scale;
    } const cases[] = {
        {"HEAD*", 0, 0, 0, 0, 5, true, 5, camera::kLookTarget | camera::kRotateTarget,
         1.0f}, // the client's name
        {"boss", 0, 0, 0, 0, 5, true, 5, camera::kLookTarget | camera::kRotateTarget,
         1.0f},                                                                 // the data's name
        {"nobody", 0, 0, camera::kEnvironmentTargets, 0, 5, false, 0, 0, 0.0f}, // a pattern decides
        {"", 1, 1, 0, 0, 5, true, 99999, camera::kLookTarget | camera::kPlayerTarget,
         1.0f},                                                           // marked, framing
        {"", 1, 0, camera::kEnvironmentTargets, 0, 5, false, 0, 0, 0.0f}, // marked, not framing
        {"", 0, 0, camera::kEnvironmentTargets, 0, 5, true, 5, camera::kLookTarget | camera::kRotateTarget,
         1.0f},
        {"", 0, 0, camera::kEnvironmentTargets, 0, 2, false, 0, 0, 0.0f}, // below the minimum priority
        {"", 0, 0, camera::kCreatureTargets, 0, 5, false, 0, 0, 0.0f},    // not a creature's
        {"", 0, 0, camera::kEnvironmentTargets, 1, 5, true, 5, camera::kLookTarget | camera::kRotateTarget,
         0.0f},
    };
    data_.MinimumTargetPriority = 3;
    camera::PlayerState* s = MakeState();
    ASSERT_NE(s, nullptr);
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        std::strncpy(record_.texts, c.pattern, sizeof record_.texts - 1);
        data_.TargetMatches = record_.texts;
        data_.FrameTargets = c.frameTargets;
        data_.TargetFilter = c.filter;
        data_.UseCombatTarget = c.useCombat;
        camera::Target* t = MakeTarget(0, "Head_1", "boss", c.priority);
        ASSERT_NE(t, nullptr);
        t->PlayerMark = c.mark;
        EXPECT_EQ(s->WouldTakeTarget(t), c.taken);
        EXPECT_EQ(s->OfferTarget(t, false), c.taken);
        ASSERT_EQ(s->Targets.Count, c.taken ? 1 : 0);
        if (c.taken) {
            const camera::TargetEntry* e = s->Targets.First;
            EXPECT_EQ(e->Target, t);
            EXPECT_EQ(e->Priority, c.entryPriority);
            EXPECT_EQ(e->Kind, c.kind | camera::kBoomTarget) << "the target's own type joins";
            EXPECT_EQ(e->Scale, c.scale);
            EXPECT_EQ(t->RefCount, 1);
        }
        s->Targets.Clear();
        // Clearing the list has to give the reference back, as the next case puts a new target
        // into the same slot.
        EXPECT_EQ(t->RefCount, 0);
    }
}

TEST_F(CameraPlayerTargets, ATargetComingOnIsOfferedToTheStatesAndLetGoWhenItGoes) {
    data_.TargetFilter = camera::kEnvironmentTargets;
    camera::PlayerState* s = MakeState();
    ASSERT_NE(s, nullptr);
    camera::Target* taken = MakeTarget(0, "Head_1", "boss", 5);
    camera::Target* refused = MakeTarget(1, "Head_2", "boss", 5);
    ASSERT_TRUE(taken != nullptr && refused != nullptr);
    refused->PlayerMark = 1; // a mark without framing: the state's filter refuses it
    camera::OfferTargetToStates(nullptr, taken);
    EXPECT_EQ(s->Targets.Count, 0) << "no blender, no states";
    camera::OfferTargetToStates(blender_.get(), taken);
    camera::OfferTargetToStates(blender_.get(), refused);
    ASSERT_EQ(s->Targets.Count, 1);
    EXPECT_EQ(s->Targets.First->Target, taken);
    EXPECT_EQ(s->Targets.First->TweenState, 2) << "a blender not running takes it at once";
    blender_->ReleaseTarget(taken);
    // The entry itself stays in the list with a null Target after a release, so code that walks
    // the list has to allow for entries without a target.
    EXPECT_EQ(s->Targets.First->Target, nullptr);
    EXPECT_EQ(taken->RefCount, 0);
}

TEST_F(CameraPlayerTargets, ACombatTargetChangeDropsTheCombatEntries) {
    camera::PlayerState* s = MakeState();
    ASSERT_NE(s, nullptr);
    camera::Target* look = MakeTarget(0, "Look", "look", 5);
    camera::Target* fight = MakeTarget(1, "Fight", "fight", 5);
    ASSERT_NE(s->Targets.AddTarget(s, look, 5, false, camera::kLookTarget), nullptr);
    // The two entries differ in kind, and that decides which one goes: the change of combat target
    // removes the kCombatTarget entry and leaves the look entry.
    ASSERT_NE(s->Targets.AddTarget(s, fight, 80000, false, camera::kCombatTarget), nullptr);
    // The same (no) object again changes nothing.
    s->UpdateCombatTarget(nullptr);
    EXPECT_EQ(s->Targets.Count, 2);
    // The combat target went: its entry with it, the look entry stays.
    int previous = 0;
    // Just an address that differs from null, to make the new target count as a change. There is
    // no game object behind it, so UpdateCombatTarget may compare the pointer but must not read
    // through it.
    s->CombatTargetObject = reinterpret_cast<goGameObject*>(&previous);
    s->UpdateCombatTarget(nullptr);
    ASSERT_EQ(s->Targets.Count, 1);
    EXPECT_EQ(s->Targets.First->Target, look);
    EXPECT_EQ(fight->RefCount, 0);
    EXPECT_EQ(s->CombatTargetObject, nullptr);
}

TEST_F(CameraPlayerTargets, StrafeAssistTurnsTowardsTheTargetsTheHeroStrafesPast) {
    dc::tCameraGlobals g{};
    g.SAFProScale = 1.0f;
    g.SAFConScale = 1.0f;
    g.SAFSingleAlwaysAssist = 1;
    g.SAFProximityGuardInner = 1.0f;
    g.SAFProximityGuardOuter = 2.0f;
    dc::tStrafeAssistFrame r{};
    r.Left = -1.0f, r.Right = 1.0f, r.Center = 0.0f, r.RampIn = 0.2f;
    r.MinStrafe = 0.5f, r.MaxStrafe = 3.0f, r.MinNear = 1.0f, r.MaxRotateSpeed = 90.0f;
    camera::StrafeFrame f;
    f.Camera.r[3] = Vec4_Set(0, 1, 6, 1); // looking down -z at the hero
    f.HeroPosition = Vec4_Set(0, 1, 0, 1);
    f.HeroVelocity = Vec4_Set(3, 0, 0, 0); // strafing right
    f.Dt = 1.0f / 30.0f;
    f.StickX = 1.0f;
    struct Case {
        Vec4 target;
        float stickX, inner;
        int band; // 1 pro, -1 con, 0 none
        const char* what;
    } const cases[] = {
        {Vec4_Set(-3, 1, -4, 1), 1.0f, 1.0f, 1, "left of centre: the pro band"},
        {Vec4_Set(3, 1, -4, 1), 1.0f, 1.0f, -1, "right of centre: the con band"},
        {Vec4_Set(-3, 1, -4, 1), -1.0f, 1.0f, 0, "the stick against the strafe"},
        {Vec4_Set(-3, 1, -4, 1), 1.0f, 6.0f, 0, "inside the proximity guard"},
        {Vec4_Set(-3, 1, 2, 1), 1.0f, 1.0f, 0, "nearer than the hero"},
    };
    camera::TargetList list;
    list.Init(nullptr);
    int turned = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        camera::Target* t = MakeTarget(0, "Foe", "foe", 10);
        t->Position = c.target;
        t->PlayerTargetWeight = 1.0f;
        t->OnScreenWeight = 1.0f;
        ASSERT_NE(list.AddTarget(nullptr, t, 10, false, camera::kLookTarget), nullptr);
        f.StickX = c.stickX;
        g.SAFProximityGuardInner = c.inner;
        const float turn = camera::StrafeAssistTurn(r, g, f, list);
        // Visibility is asked for in the rejected cases as well, so the request does not depend on
        // whether the target ends up turning the camera.
        EXPECT_EQ(t->VisibilityWanted, 1);
        const Vec4 cur = Vec4_Set(Vec4_GetX(c.target), 0.0f, Vec4_GetZ(c.target), 0.0f);
        // Strafing right at 3 for 1/30 s moves the hero by 0.1, so relative to the hero the target
        // was 0.1 further right a frame ago. The angle between the two places, seen from the
        // camera on the ground plane, is the turn that would hold the target steady, about half a
        // degree for the first row.
        const Vec4 prev = Vec4_Set(Vec4_GetX(c.target) + 3.0f * f.Dt, 0.0f, Vec4_GetZ(c.target), 0.0f);
        const float angle = camera::StrafeAssistAngle(prev, Vec4_Set(0, 0, 6, 0), cur);
        ASSERT_NE(angle, 0.0f);
        // A turn against the strafe side goes (more than one target group).
        const float raw = float(c.band) * angle;
        // In the con band raw is negative, a turn against the strafe side, and is cut to 0. That
        // is why one of the five cases turns although two of them lie in a band.
        EXPECT_NEAR(turn, raw > 0.0f ? raw : 0.0f, 1e-4f);
        turned += std::fabs(turn) > 1e-3f ? 1 : 0;
        list.Clear();
    }
    EXPECT_EQ(turned, 1) << "one band turns with the strafe side";
}

TEST_F(CameraPlayerTargets, TheActivatedWeightSumsTheEntriesThatAreNotThePlayers) {
    data_.MinimumTargetActivatedPriority = 3;
    camera::PlayerState* s = MakeState();
    ASSERT_NE(s, nullptr);
    struct Case {
        uint8_t mark;
        int32_t priority;
        float scale;
    } const cases[] = {{0, 5, 1.0f}, {1, 5, 0.0f}, {0, 2, 0.0f}};
    // The target's own priority is 5 throughout, and the case's priority goes to the entry. The
    // third case gives 0 because the entry's 2 is below the minimum of 3, so the entry's priority
    // is the one compared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priority * 10 + c.mark);
        camera::Target* t = MakeTarget(0, "Sight", "sight", 5);
        t->PlayerMark = c.mark;
        ASSERT_NE(s->Targets.AddTarget(s, t, c.priority, false, camera::kLookTarget), nullptr);
        s->Immediate = 1;
        // The call writes to scale, so each case starts again from 1 and does not see the result
        // of the one before.
        s->scale = 1.0f;
        s->ApplyTargetActivatedWeight();
        EXPECT_NEAR(s->scale, c.scale, 1e-5f);
        s->Targets.Clear();
    }
}

TEST_F(CameraPlayerTargets, CombatFramingRampsInBetweenPointEightAndOnePointTwo) {
    camera::PlayerState* s = MakeState();
    ASSERT_NE(s, nullptr);
    data_.ElevateToFrameMax = 90.0f;
    data_.ElevateToFrameMin = -90.0f;
    data_.TargetFrame = dc::tScreenBounds{0.5f, -0.5f, -0.5f, 0.5f};
    // Interest everywhere: the angles of the globals (the module's own, for this test only).
    dc::tCameraGlobals g{};
    // No direction is more than 180° away from another, so every target is within the inner angle
    // and the interest cannot lower the weights measured below.
    g.TargetInterestAngleMin = 180.0f;
    g.TargetInterestAngleMax = 181.0f;
    auto& module = const_cast<camera::CameraModule&>(camera::Camera_Module());
    // Kept so that it can be put back at the end: the module is shared with other tests, and g
    // lives no longer than this one.
    const dc::tCameraGlobals* saved = module.globals;
    module.globals = &g;
    struct Case {
        // The weight rises from 0 at a distance of 0.8 to 1 at 1.2, so 1.0 gives (1.0 - 0.8) / 0.4
        // = 0.5. The last row is far enough away but has no on-screen weight, and that alone
        // brings the result to 0.
        float apart, onScreen, weight;
    } const cases[] = {{0.5f, 1.0f, 0.0f}, {1.0f, 1.0f, 0.5f}, {1.5f, 1.0f, 1.0f}, {1.5f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.apart * 10 + c.onScreen);
        camera::Target* t = MakeTarget(0, "Foe", "foe", 5);
        t->PlayerTargetWeight = 1.0f;
        t->OnScreenWeight = c.onScreen;
        // The target differs from the pivot in x alone, at the hero's height of 1.5, so its
        // distance from the pivot is exactly the case's value.
        t->Position =
            Vec4_Set(Vec4_GetX(s->Frame.Orbit.Pivot) + c.apart, 1.5f, Vec4_GetZ(s->Frame.Orbit.Pivot), 1.0f);
        ASSERT_NE(s->Targets.AddTarget(s, t, 5, false, camera::kRotateTarget), nullptr);
        // Takes the weight at once. Otherwise the result could depend on easing over the 1/60 s
        // step and on the case before.
        s->Immediate = 1;
        EXPECT_NEAR(s->AimAtCombatTarget(1.0f / 60.0f), c.weight, 1e-4f);
        EXPECT_EQ(t->VisibilityWanted, 1);
        s->Targets.Clear();
    }
    module.globals = saved;
}

} // namespace
