// The camera blender: submissions and the priority filter, matching to the stack (held entries
// keep theirs), weighting (tween-outs, field-blended sums, a fully blended top group), the cut
// of a new group without a tween, composition of one and of several entries, the per-frame
// update with and without a player, and the state factory and velocity band. The cameras are
// animated states of own clients at fixed places: each gives the frame of its transform.
#include "gameplay/camera/camera_blender.h"

#include "framework/schema/schema.h"
#include "framework/server/tests/svr_test_support.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameplay/camera/authored/camera_dynamic_state.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_host.h"
#include "gameplay/camera/camera_state.h"
#include "gameplay/camera/camera_view.h"
#include "render/fx/blend/fx_blend_entry.h"

#include "gameplay/camera/tests/camera_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace {

// The player as the camera host sees it. The host's callbacks capture nothing, so they reach this
// object through the static pointer of Current(). A callback that runs while that pointer is null
// would dereference null, so SetUp sets it before the host is installed and TearDown clears it
// after the host is gone.
struct PlayerDouble {
    bool exists = false;
    bool target = false;
    Mat44 focus = Mat44_Identity();
    // Event ids in the order they were broadcast. Comparing the whole vector checks the id and
    // also that it was sent exactly once.
    std::vector<int32_t> events;
    int32_t unbuilt = 0;
    // Returns a reference to the static pointer, so that the fixture can assign through the call.
    static PlayerDouble*& Current() {
        static PlayerDouble* p = nullptr;
        return p;
    }
};

// Owns one blender and the cameras a test makes. Tests drive the blender in one of two ways:
// Frame() runs the four inner steps without Start, while Start and Update go through the run
// states, the views and the output camera as well.
class CameraBlenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body but not TearDown, which therefore has to cope
        // with a blender that was never made; resetting an empty unique_ptr does nothing.
        ASSERT_TRUE(cameratest::StartBlenderWorld());
        PlayerDouble::Current() = &player_;
        camera::CameraHost host;
        host.playerExists = [] { return PlayerDouble::Current()->exists; };
        host.playerHasCameraTarget = [] { return PlayerDouble::Current()->target; };
        host.playerFocusMatrix = [](Mat44* out) {
            *out = PlayerDouble::Current()->focus;
            return PlayerDouble::Current()->exists;
        };
        // With every bit set this overlaps the StateFilter 4094 (bits 1 to 11) that Camera()
        // writes, so the two masks have bits in common for every camera made here.
        host.playerStateFilter = [] { return 0xFFFFFFFFu; };
        host.broadcastEvent = [](int32_t id) { PlayerDouble::Current()->events.push_back(id); };
        host.unbuilt = [](camera::Unbuilt) { ++PlayerDouble::Current()->unbuilt; };
        camera::CameraHost_Install(&host);
        // Made after the host is installed, so the callbacks are in place from the blender's
        // construction on.
        blender_ = std::make_unique<camera::Blender>();
    }
    void TearDown() override {
        // The order matters: stack entries refer to states, and states hand out raw pointers to
        // clients. Clearing the clients first would leave the blender with dangling pointers
        // during its own destruction. The entry pool goes later still, once nothing holds an
        // entry.
        blender_.reset();
        clients_.clear();
        camera::View::DestroyDefaultViews();
        camera::View_ReleaseNodePool();
        camera::CameraHost_Install(nullptr);
        PlayerDouble::Current() = nullptr;
        fxBlendEntryPool_Destroy();
        CameraRegistry_Reset();
    }

    /// A static camera (a dynamic-camera record with `Dynamic` 0) placed at `world`.
    camera::Client* Camera(const char* name, const Mat44& world, int32_t priority = 0, float tweenOut = -1.0f,
                           bool fieldBlended = false, float fov = 60.0f) {
        // A deque keeps references to its elements valid when more are appended, so the client can
        // go on using this record after later Camera() calls. Tests also rely on that to edit
        // records_.back() after the client exists.
        auto& data = records_.emplace_back();
        data.CameraType = camera::kDynamicCamera;
        data.Priority = priority;
        data.FieldBlended = fieldBlended ? 1 : 0;
        data.RegisterName = 1;
        data.AngleOfView = fov;
        data.StateFilter = 4094;
        data.LensDistortion = 1.0f;
        // The first field is the tween's time. The default of -1 makes a plain camera, and 0 or
        // more makes a dynamic one in the sense of the priority filter.
        data.TweenOut = dc::tTween{tweenOut, 0, 0, 1, 1};
        auto& parm = parms_.emplace_back();
        if (!dc::InitTypeParm(&parm, camera::kServerId, name, &data, camera::kDynamicCameraRecordType))
            return nullptr;
        // The size is that of the whole dynamic record, the type that `data` really has.
        parm.dataSize = sizeof(dc::tDynamicCamera);
        clients_.emplace_back(new camera::Client(&parm, nullptr));
        // The place is given to the transform and not to the record. With `Dynamic` 0 the state is
        // an animated one, which takes its frame from this transform.
        clients_.back()->SetWorldMatrix(world);
        return clients_.back().get();
    }
    // Yaw is in degrees, pitch and roll are 0, and w = 1 makes the vector a position.
    static Mat44 At(float x, float y, float z, float yaw = 0.0f) {
        return camera::MatrixFromAnglesAndPosition(0.0f, yaw, 0.0f, Vec4_Set(x, y, z, 1));
    }
    // The tween-out given here belongs to the submission and is separate from the TweenOut in the
    // camera's record. Tests that want a camera to fade pass the same time to Camera() and to
    // Submit().
    void Submit(camera::Client* c, int64_t priority, float weight = 1.0f, float tweenIn = 0.0f,
                float tweenOut = -1.0f) {
        blender_->SubmitCamera(c, priority, weight, dc::tTween{tweenIn, 0, 0, 1, 1},
                               dc::tTween{tweenOut, 0, 0, 1, 1}, nullptr);
    }
    /// The request step, the states, weighting and composition of one frame.
    void Frame(float dt = 1.0f / 60.0f) {
        // The order is the flow of a frame: requests and submissions settle first, the states then
        // compute their frames, weighting shares out the entries, and composition mixes those
        // frames by those shares. Composing earlier would mix the values of the frame before.
        blender_->RequestStep();
        blender_->UpdateStates(dt);
        blender_->Weight(dt);
        blender_->Compose();
    }
    // Walks from the top of the stack down, so the expected lists in the tests read from the
    // highest entry to the lowest.
    std::vector<camera::Client*> StackCameras() const {
        std::vector<camera::Client*> out;
        for (fxBlendEntry* e = blender_->StackTop(); e != nullptr; e = e->next)
            out.push_back(static_cast<camera::State*>(e->state)->CameraClient());
        return out;
    }
    static float StackWeightOf(const fxBlendEntry* e) { return e->layerShare; }

    PlayerDouble player_;
    std::unique_ptr<camera::Blender> blender_;
    // Members are destroyed in reverse order, so clients_ goes before the parms and the records
    // its clients were made from, even without the clear in TearDown.
    std::deque<dc::tDynamicCamera> records_;
    std::deque<dc::ClientBase::ClientParmBase> parms_;
    std::deque<std::unique_ptr<camera::Client>> clients_;
};

TEST_F(CameraBlenderTest, TheLowerOfTwoPlainSubmissionsIsDroppedButNotBelowADynamicOne) {
    camera::Client* high = Camera("CAM_High", At(0, 2, 0));
    camera::Client* low = Camera("CAM_Low", At(5, 2, 0));
    // Both have a tween-out of -1, so neither is dynamic. The filter keeps 5000000 and drops
    // 3000000, although the lower one was submitted last.
    Submit(high, 5000000);
    Submit(low, 3000000);
    Frame();
    EXPECT_EQ(StackCameras(), std::vector<camera::Client*>{high});

    // A dynamic camera (its tween-out time >= 0) of higher priority leaves the lower one.
    camera::Client* dynamic = Camera("CAM_Dynamic", At(0, 9, 0), 0, 0.5f);
    // Submissions last for one frame, so `high` has to be submitted again to stay. `low` is not,
    // and must not come back.
    Submit(dynamic, 7000000, 1.0f, 0.0f, 0.5f);
    Submit(high, 5000000);
    Frame();
    EXPECT_EQ(StackCameras(), (std::vector<camera::Client*>{dynamic, high}));
}

TEST_F(CameraBlenderTest, AHeldCameraKeepsItsEntryAndAOneFrameCameraTweensOut) {
    camera::Client* base = Camera("CAM_Base", At(0, 2, 0));
    camera::Client* once = Camera("CAM_Once", At(10, 2, 0), 0, 0.5f);
    Submit(base, 1000000);
    Frame();
    fxBlendEntry* held = blender_->StackTop();
    ASSERT_NE(held, nullptr);
    // The same pointer in each round shows that the new submission was matched to the existing
    // entry. A fresh entry would start its timers and phase over.
    for (int i = 0; i < 3; ++i) {
        Submit(base, 1000000);
        Frame();
        EXPECT_EQ(blender_->StackTop(), held);
        EXPECT_EQ(blender_->StackCount(), 1);
        EXPECT_EQ(held->phase, camera::kPhaseHeld);
    }
    // The script camera for one frame: on top at full weight, then it fades over its 0.5 s.
    Submit(once, 5000000, 1.0f, 0.0f, 0.5f);
    Submit(base, 1000000);
    Frame();
    // Fatal on purpose: the next line dereferences the top of the stack.
    ASSERT_EQ(StackCameras(), (std::vector<camera::Client*>{once, base}));
    EXPECT_FLOAT_EQ(StackWeightOf(blender_->StackTop()), 1.0f);
    float last = 1.0f;
    // From here `once` is no longer submitted and fades out. At 0.05 s a frame its 0.5 s take
    // about ten frames, so twenty is a bound that ends the loop even if the fade never does.
    for (int i = 0; i < 20; ++i) {
        Submit(base, 1000000);
        Frame(0.05f);
        // Checked before the weight is read: once the faded entry has gone, the top is `base` with
        // the whole weight, and the test for a falling weight would fail.
        if (blender_->StackCount() == 1) break;
        const float w = StackWeightOf(blender_->StackTop());
        EXPECT_LT(w, last);
        last = w;
    }
    EXPECT_EQ(StackCameras(), std::vector<camera::Client*>{base});
}

TEST_F(CameraBlenderTest, FieldBlendedWeightsAddAndAFullTopGroupClearsAllButHeldEntries) {
    camera::Client* field = Camera("CAM_Field", At(0, 2, 0), 0, -1.0f, true);
    // Two submissions of one field-blended camera end up in a single node with 0.25 + 0.5 = 0.75.
    // This is looked at before any Frame(), while the submission is still pending.
    Submit(field, 1000000, 0.25f);
    Submit(field, 1000000, 0.5f);
    ASSERT_NE(blender_->Submissions(), nullptr);
    EXPECT_EQ(blender_->Submissions()->next, nullptr);
    EXPECT_FLOAT_EQ(blender_->Submissions()->pendingWeight, 0.75f);
    // Takes the pending submission back, so the second half of the test deals with the next three
    // cameras alone.
    blender_->ReleaseCamera(field);

    // A field-blended group sorts above a plain one of the same priority (key 2p + 1).
    camera::Client* old = Camera("CAM_Old", At(1, 2, 0));
    camera::Client* kept = Camera("CAM_Kept", At(2, 2, 0));
    camera::Client* top = Camera("CAM_Top", At(3, 2, 0), 0, -1.0f, true);
    Submit(old, 1000000);
    Frame();
    // The keys are 2 × 5000000 + 1 = 10000001 for `top` and 10000000 for `kept`. The plain camera
    // shares the priority and so is not dropped by the filter; it just sorts below.
    Submit(top, 5000000);
    Submit(kept, 5000000);
    Frame();
    // The top group takes all the weight: the old entry (not held) goes, the held one stays at 0.
    EXPECT_EQ(StackCameras(), (std::vector<camera::Client*>{top, kept}));
    // `kept` was submitted in this frame and so keeps its entry even with no weight left for it,
    // whereas `old` was not submitted and has nothing to hold it.
    EXPECT_EQ(StackWeightOf(blender_->StackBottom()), 0.0f);
    EXPECT_STREQ(blender_->PrimaryName(), "CAM_Top");
}

TEST_F(CameraBlenderTest, OneEntryGivesItsCameraAndSeveralBlendAlongTheirWeights) {
    // The half turn gives the matrix a rotation part that differs from identity, so comparing all
    // sixteen elements checks the orientation as well as the position.
    camera::Client* a = Camera("CAM_A", At(-4, 6, -9, 180.0f));
    Submit(a, 1000000);
    Frame();
    const Mat44 out = blender_->GetOutputMatrix();
    Mat44 world;
    a->transform.GetWorldMatrix(&world);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(Mat44_Get(out, i, k), Mat44_Get(world, i, k), 1e-4f);
    EXPECT_FLOAT_EQ(blender_->Output().FieldOfView, 60.0f);

    // A second camera tweening in over 1 s on top: a quarter of the way the output lies between.
    camera::Client* b = Camera("CAM_B", At(4, 6, -9, 180.0f), 0, 0.0f);
    // The first camera is submitted again so that there is something to blend from.
    Submit(a, 1000000);
    Submit(b, 5000000, 1.0f, 1.0f, 0.0f);
    Frame(0.25f);
    ASSERT_EQ(blender_->StackCount(), 2);
    // Row 3 holds the translation. A linear quarter would give -4 + 0.25 × 8 = -2; the test asks
    // merely that x lies strictly between the two cameras, which leaves the shape of the tween
    // open.
    const float x = Vec4_GetX(blender_->GetOutputMatrix().r[3]);
    EXPECT_GT(x, -4.0f);
    EXPECT_LT(x, 4.0f);
}

TEST_F(CameraBlenderTest, ANewGroupWithoutATweenIsACut) {
    camera::Client* cut = Camera("CAM_Cut", At(0, 2, 0));
    camera::Client* eased = Camera("CAM_Eased", At(0, 4, 0));
    blender_->Start();
    // Without a player the third update reaches the running state. Starting with an empty stack
    // means that the first submission below forms a new group.
    for (int i = 0; i < 3; ++i) blender_->Update(1.0f / 60.0f);
    ASSERT_TRUE(blender_->IsRunning());
    Submit(cut, 1000000, 1.0f, 0.0f);
    blender_->Update(1.0f / 60.0f);
    EXPECT_TRUE(blender_->CutReported());
    // The same camera continues its group, so the cut is reported for one update and not repeated.
    Submit(cut, 1000000, 1.0f, 0.0f);
    blender_->Update(1.0f / 60.0f);
    EXPECT_FALSE(blender_->CutReported());
    // A camera that tweens in starts its group without a cut.
    Submit(cut, 1000000, 1.0f, 0.0f);
    // The 0.5 s tween-in makes this new group a blend. `cut` is submitted with it and stays below,
    // hence two entries.
    Submit(eased, 3000000, 1.0f, 0.5f, 0.0f);
    blender_->Update(1.0f / 60.0f);
    EXPECT_FALSE(blender_->CutReported());
    EXPECT_EQ(blender_->StackCount(), 2);
}

TEST_F(CameraBlenderTest, WithoutAPlayerTheCameraRunsOnTheThirdUpdateAndIsReadyOnce) {
    // View 1 exists before the blender starts but is hidden, and it becomes visible together with
    // the running state.
    ASSERT_NE(camera::GetView(1), nullptr);
    EXPECT_FALSE(camera::GetView(1)->Visible);
    blender_->Start();
    blender_->Update(1.0f / 60.0f);
    blender_->Update(1.0f / 60.0f);
    EXPECT_EQ(blender_->RunState(), camera::kRunStarting);
    blender_->Update(1.0f / 60.0f);
    EXPECT_EQ(blender_->RunState(), camera::kRunRunning);
    EXPECT_TRUE(camera::GetView(1)->Visible);
    // Further updates must not send the ready event again.
    for (int i = 0; i < 5; ++i) blender_->Update(1.0f / 60.0f);
    EXPECT_EQ(player_.events, std::vector<int32_t>{camera::kCameraReadyEvent});
    // A player that appears hands over to the start with a player.
    player_.exists = true;
    blender_->Update(1.0f / 60.0f);
    EXPECT_EQ(blender_->RunState(), camera::kRunStarting);
    EXPECT_FALSE(camera::GetView(1)->Visible);
    blender_->Stop();
    EXPECT_EQ(blender_->RunState(), camera::kRunIdle);
}

TEST_F(CameraBlenderTest, WithAPlayerNothingIsWrittenBeforeTwoTargetFramesAndATeleportCuts) {
    camera::Client* a = Camera("CAM_Follow", At(0, 3, 8));
    player_.exists = true;
    blender_->Start();
    Mat44 written;
    // Four updates are more than the three that suffice without a player, so it is the missing
    // camera target that holds the start back and not a count of frames. An identity matrix on the
    // output camera shows that nothing was written to it.
    for (int i = 0; i < 4; ++i) {
        blender_->Update(1.0f / 60.0f);
        blender_->OutputCamera()->transform.GetWorldMatrix(&written);
        EXPECT_TRUE(Mat44_IsIdentity(written));
        EXPECT_NE(blender_->RunState(), camera::kRunRunning);
    }
    // One frame with a target is not enough; the second one lets the camera run.
    player_.target = true;
    blender_->Update(1.0f / 60.0f);
    EXPECT_NE(blender_->RunState(), camera::kRunRunning);
    blender_->Update(1.0f / 60.0f);
    EXPECT_EQ(blender_->RunState(), camera::kRunRunning);
    for (int i = 0; i < 3; ++i) {
        Submit(a, 1000000);
        blender_->Update(1.0f / 60.0f);
    }
    EXPECT_EQ(player_.events, std::vector<int32_t>{camera::kCameraReadyEvent});
    blender_->OutputCamera()->transform.GetWorldMatrix(&written);
    // The camera stands at (0, 3, 8), so z = 8 shows that the output now comes from the submitted
    // camera.
    EXPECT_NEAR(Vec4_GetZ(written.r[3]), 8.0f, 1e-4f);

    // A teleport of the player moves the output with it and is reported as a cut.
    blender_->OnTeleport(nullptr, Mat44_Identity(), At(0, 0, 100));
    // The camera and its group are the same as before, so neither of them gives a reason for a
    // cut; the teleport of 100 units along z does.
    Submit(a, 1000000);
    blender_->Update(1.0f / 60.0f);
    EXPECT_TRUE(blender_->CutReported());
}

TEST_F(CameraBlenderTest, AFocalLengthBelowATenthIsRaised) {
    camera::Client* wide = Camera("CAM_Wide", At(0, 2, 0), 0, -1.0f, false, 179.99f);
    blender_->Start();
    // Three updates lead to the running state and the fourth runs in it. Update is used in place
    // of Frame because the value under test is the one on the output camera.
    for (int i = 0; i < 4; ++i) {
        Submit(wide, 1000000);
        blender_->Update(1.0f / 60.0f);
    }
    ASSERT_TRUE(blender_->IsRunning());
    // Proves that the limit is needed. On a 1.417-inch film back 179.99 degrees is 1.417 × 12.7 /
    // tan(89.995°), about 0.0016 mm.
    EXPECT_LT(camera::Camera_FovToFocalLength(179.99f), 0.1f);
    EXPECT_NEAR(blender_->OutputCamera()->GetFocalLength(), 0.1f, 1e-3f);
}

TEST_F(CameraBlenderTest, ANullLensFieldReadsTheDefaultRecordsValue) {
    // A packaged record that leaves the lens out: its fields are zero with their null flags set.
    camera::Client* client = Camera("CAM_NoLens", At(0, 0, 0));
    // The record is changed after the client is made but before the state is, because CreateState
    // is what fills the frame from it.
    dc::tDynamicCamera& record = records_.back();
    record.LensDistortion = 0.0f;
    record.LensDistortion_IsNull = 1;
    record.FStop = 0.0f;
    record.FStop_IsNull = 1;
    record.FocusDistance = 3.0f; // given
    record.FocusDistance_IsNull = 0;
    camera::State* s = camera::CreateState(blender_.get(), client, false);
    ASSERT_NE(s, nullptr);
    // The zeros in the record are not taken as values: their null flags select the defaults 1 and
    // 8. The focus distance, whose flag is clear, keeps its 3.
    EXPECT_EQ(s->Frame.LensDistortion, 1.0f);
    EXPECT_EQ(s->Frame.FStop, 8.0f);
    EXPECT_EQ(s->Frame.FocusDistance, 3.0f);
    blender_->AppendState(s);
    blender_->DestroyState(s);
}

TEST_F(CameraBlenderTest, TheFactoryBuildsStatesByTypeAndTheVelocityBandRampsBothWays) {
    // With `Dynamic` 0 a dynamic camera becomes an animated one. Elevation and rotation both at 4
    // yield no state, unless TrackToFrameTargets is set, which wins. The row with kMaxCameraTypes
    // is a type past the end of the enumeration and must be refused, not looked up.
    const struct {
        uint8_t type, dynamic, elevation, rotation, track;
        uint8_t made; // the state's type, 0 for none
    } cases[] = {{camera::kMinimalCamera, 0, 0, 0, 0, 0},
                 {camera::kDynamicCamera, 0, 0, 0, 0, camera::kAnimatedCamera},
                 {camera::kDynamicCamera, 1, 4, 4, 0, 0},
                 {camera::kDynamicCamera, 1, 4, 4, 1, camera::kTrackToFrameCamera},
                 {camera::kCombatCamera, 0, 0, 0, 0, 0},
                 {camera::kMaxCameraTypes, 0, 0, 0, 0, 0},
                 {camera::kDynamicCamera, 1, 0, 0, 0, camera::kDynamicCamera},
                 {camera::kDynamicCamera, 1, 0, 0, 1, camera::kTrackToFrameCamera}};
    for (const auto& c : cases) {
        camera::Client* client = Camera("CAM_Type", At(0, 0, 0));
        // The type fields have to be in the record before CreateState, which picks the class of
        // the state from them.
        records_.back().CameraType = c.type;
        records_.back().Dynamic = c.dynamic;
        records_.back().Elevation = c.elevation;
        records_.back().Rotation = c.rotation;
        records_.back().TrackToFrameTargets = c.track;
        camera::State* s = camera::CreateState(blender_.get(), client, false);
        EXPECT_EQ(s != nullptr, c.made != 0) << int(c.type) << " " << int(c.dynamic);
        if (s == nullptr) continue;
        EXPECT_EQ(s->CameraType, c.made);
        EXPECT_EQ(dynamic_cast<camera::TrackToFrameState*>(s) != nullptr,
                  c.made == camera::kTrackToFrameCamera);
        // A track-to-frame state counts as a dynamic state too, so of the states made here just
        // the animated one fails this cast.
        EXPECT_EQ(dynamic_cast<camera::DynamicState*>(s) != nullptr, c.made != camera::kAnimatedCamera);
        // Set after the state was built: VelocityBandFactor reads the limits when it is called.
        // For 2 to 10 a velocity of 6 is (6 - 2) / (10 - 2) = 0.5 of the band, which is then
        // eased.
        records_.back().MinVelocity = 2.0f;
        records_.back().MaxVelocity = 10.0f;
        const float half = camera::Ease(0.5f, 0.0f, 0.0f);
        EXPECT_EQ(s->VelocityBandFactor(2.0f), 0.0f);
        EXPECT_FLOAT_EQ(s->VelocityBandFactor(6.0f), half);
        EXPECT_EQ(s->VelocityBandFactor(10.0f), 1.0f);
        // Limits the other way round give the same rising ramp and not a falling one: 0 at 2, half
        // at 6, and 1 at 12, which lies past the upper end.
        records_.back().MinVelocity = 10.0f;
        records_.back().MaxVelocity = 2.0f;
        EXPECT_EQ(s->VelocityBandFactor(2.0f), 0.0f);
        EXPECT_FLOAT_EQ(s->VelocityBandFactor(6.0f), half);
        EXPECT_EQ(s->VelocityBandFactor(12.0f), 1.0f);
        blender_->AppendState(s);
        blender_->DestroyState(s);
    }
}

} // namespace

TEST_F(CameraBlenderTest, TheTransitionsEndReleasesEveryEntryAndTheNextFrameComposesAgain) {
    camera::Client* base = Camera("CAM_Base", At(0, 2, 0));
    camera::Client* once = Camera("CAM_Once", At(10, 2, 0), 0, 0.5f);
    // The tween-out of 0.5 s makes the higher camera dynamic, so the plain one below survives the
    // filter and the stack has two entries to release.
    Submit(once, 5000000, 1.0f, 0.0f, 0.5f);
    Submit(base, 1000000);
    Frame();
    ASSERT_EQ(blender_->StackCount(), 2);
    ASSERT_STRNE(blender_->PrimaryName(), "None");
    // Frame() never starts the blender. The state is remembered to show that ending a transition
    // empties the stack but leaves the run state alone.
    const int32_t runState = int32_t(blender_->RunState());
    blender_->EndTransition();
    EXPECT_EQ(blender_->StackTop(), nullptr);
    EXPECT_EQ(blender_->StackCount(), 0);
    EXPECT_STREQ(blender_->PrimaryName(), "None");
    EXPECT_EQ(int32_t(blender_->RunState()), runState);
    // The released entries went back to the one pool: the next submission gets one again.
    Submit(base, 1000000);
    Frame();
    EXPECT_EQ(StackCameras(), std::vector<camera::Client*>{base});
}

namespace {

TEST_F(CameraBlenderTest, TheCheckpointRecordRoundTripsHeldEntriesRequestsAndRefusesBadOnes) {
    camera::Client* high = Camera("CAM_High", At(0, 2, 0));
    camera::Client* dynamic = Camera("CAM_Dynamic", At(0, 9, 0), 0, 0.5f);
    // Starting the same name three times gives one request with three references. With the two
    // other names that makes five starts but three requests.
    for (int32_t i = 0; i < 3; ++i) blender_->StartCameraRequest("CAM_Req", nullptr, nullptr);
    blender_->StartCameraRequest("CAM_Req2", nullptr, nullptr);
    blender_->StartCameraRequest("CAM_Req3", nullptr, nullptr);
    Submit(high, 5000000);
    Submit(dynamic, 7000000, 1.0f, 0.0f, 0.5f);
    Frame();
    Submit(high, 5000000);
    Submit(dynamic, 7000000, 1.0f, 0.0f, 0.5f);
    Frame();
    ASSERT_EQ(StackCameras(), (std::vector<camera::Client*>{dynamic, high}));
    const Mat44 view = blender_->GetOutputMatrix();

    // The record is a header of 64 bytes, 288 for each stack entry and 208 for each request: 64 +
    // 576 + 624 = 1264. One byte less and nothing is saved.
    std::vector<uint8_t> record(64 + 2 * 288 + 3 * 208);
    EXPECT_EQ(blender_->SaveState(record.data(), uint32_t(record.size()) - 1), 0u) << "too small: nothing";
    ASSERT_EQ(blender_->SaveState(record.data(), uint32_t(record.size())), record.size());
    uint32_t counts[2];
    // The two counts follow each other from byte 4 of the header, entries first and then requests.
    std::memcpy(counts, record.data() + 4, sizeof counts);
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(counts[1], 3u); // the requests (the frame's submissions are gone after it)

    ASSERT_TRUE(blender_->LoadState(record.data(), uint32_t(record.size())));
    EXPECT_EQ(blender_->RunState(), uint32_t{camera::kRunLoaded});
    EXPECT_EQ(StackCameras(), (std::vector<camera::Client*>{dynamic, high}));
    EXPECT_EQ(blender_->PrimaryCamera(), high) << "equal weights: the first saved";
    ASSERT_NE(blender_->Requests(), nullptr);
    EXPECT_EQ(blender_->Requests()->holdMode, 3) << "three references";
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            EXPECT_NEAR(Mat44_Get(blender_->GetOutputMatrix(), r, c), Mat44_Get(view, r, c), 1e-5f);

    // Refused whole: a short header, counts past the end, a zero or NaN quaternion.
    std::vector<uint8_t> bad = record;
    EXPECT_FALSE(blender_->LoadState(bad.data(), 63));
    // The product 0x10000000 × 288 is 9 × 2^33, which is 0 in 32 bits. A size check done in 32-bit
    // arithmetic would accept this count and read far past the buffer.
    const uint32_t many = 0x10000000;
    std::memcpy(bad.data() + 4, &many, 4);
    EXPECT_FALSE(blender_->LoadState(bad.data(), uint32_t(bad.size())));
    bad = record;
    // The header's last 16 bytes are a quaternion. All zeros has no length to normalize by, and a
    // single NaN component makes ordinary comparisons false, so each needs to be refused.
    std::memset(bad.data() + 48, 0, 16);
    EXPECT_FALSE(blender_->LoadState(bad.data(), uint32_t(bad.size())));
    const float nan = std::nanf("");
    std::memcpy(bad.data() + 48, &nan, 4);
    EXPECT_FALSE(blender_->LoadState(bad.data(), uint32_t(bad.size())));
    // A bad entry (phase 9, name without its NUL) is skipped; the rest loads.
    bad = record;
    const int32_t phase = 9;
    // Byte 128 of the first entry is its phase.
    std::memcpy(bad.data() + 64 + 128, &phase, 4);
    // The second entry begins with its name. Filling all 56 bytes leaves no terminator, so reading
    // it as a string would run on into the next field. With both entries skipped the stack is
    // empty, yet the load succeeds.
    std::memset(bad.data() + 64 + 288, 'x', 56);
    EXPECT_TRUE(blender_->LoadState(bad.data(), uint32_t(bad.size())));
    EXPECT_EQ(blender_->StackCount(), 0);

    // A camera that must not be checkpointed is not saved.
    ASSERT_TRUE(blender_->LoadState(record.data(), uint32_t(record.size())));
    high->data->DontCheckpoint = 1;
    ASSERT_GT(blender_->SaveState(record.data(), uint32_t(record.size())), 0u);
    std::memcpy(counts, record.data() + 4, sizeof counts);
    EXPECT_EQ(counts[0], 1u);
}

} // namespace

namespace {

TEST_F(CameraBlenderTest, ASaveInMidTweenResumesAtTheSavedTimer) {
    camera::Client* first = Camera("CAM_First", At(0, 2, 0));
    camera::Client* second = Camera("CAM_Second", At(4, 2, 0));
    Submit(first, 5000000);
    Frame();
    for (int32_t i = 0; i < 10; ++i) {
        // Ten frames of 1/60 s are about 0.17 s of a tween of 1 s, well inside the limits asserted
        // below.
        Submit(second, 7000000, 1.0f, 1.0f);
        Frame();
    }
    fxBlendEntry* top = blender_->StackTop();
    ASSERT_NE(top, nullptr);
    const float elapsed = top->tweenInElapsed;
    ASSERT_GT(elapsed, 0.1f);
    ASSERT_LT(elapsed, 1.0f) << "still tweening in";
    std::vector<uint8_t> record(64 + 4 * 288);
    // The buffer has room for four entries; SaveState returns the size it used, and the load is
    // given exactly that.
    const uint32_t size = blender_->SaveState(record.data(), uint32_t(record.size()));
    ASSERT_GT(size, 0u);
    ASSERT_TRUE(blender_->LoadState(record.data(), size));
    // Loading rebuilds the stack, so the old entry pointer must not be used any more. The elapsed
    // time was copied out beforehand, and a tween that restarted would not match it.
    top = blender_->StackTop();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(static_cast<camera::State*>(top->state)->CameraClient(), second);
    EXPECT_FLOAT_EQ(top->tweenInElapsed, elapsed);
    EXPECT_FLOAT_EQ(top->tweenIn.Time, 1.0f);
}

TEST_F(CameraBlenderTest, AnAnimatedStatesPivotFillsFromItsBoomTargets) {
    cameratest::ContextPools pools;
    auto server = std::make_unique<camera::Server>(); // the entries' pool
    dc::tCameraTarget data{};
    data.BaseWeight = 1.0f;
    data.MaxDistance = -1.0f;
    dc::ClientBase::ClientParmBase parm;
    const uint32_t identity = uint32_t(camera::kServerId) | (uint32_t(camera::kClientKindTarget) << 16);
    ASSERT_TRUE(dc::InitTypeParm(&parm, identity, "Spot", &data, dc::TypeNumberOf<dc::tCameraTarget>::value));
    // Both targets come from one parm and differ just in the fields set below. They are declared
    // after the pools and the server, and so are destroyed before them.
    camera::Target near(&parm, nullptr), far(&parm, nullptr);
    near.State = far.State = camera::Target::kOn;
    near.BaseWeight = 0.25f, far.BaseWeight = 1.0f;
    near.Position = Vec4_Set(4, 0, 0, 1);
    far.Position = Vec4_Set(0, 0, -8, 1);
    struct Case {
        // With targets at x = 4 (weight 0.25) and z = -8 (weight 1), the first mode gives x = 0.25
        // × 4 = 1 and z = 0.75 × -8 = -6. The mean divides by 1.25: x = 1 / 1.25 = 0.8 and z = -8
        // / 1.25 = -6.4.
        uint8_t multiple;
        bool player;
        float x, z;
        int32_t rank;
    } const cases[] = {
        {0, true, 1.0f, -6.0f, camera::kPivotRankTargets}, // a quarter for the first, the rest for the second
        {1, true, 0.8f, -6.4f, camera::kPivotRankNone},    // the weighted mean
        {0, false, 0.0f, 0.0f, camera::kPivotRankNone},    // no player: no pivot from them
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.multiple) * 10 + int(c.player));
        player_.exists = c.player;
        camera::Client* client = Camera("CAM_Spots", At(0, 0, 5));
        records_.back().MultipleTargets = c.multiple;
        auto* s = dynamic_cast<camera::AnimatedState*>(camera::CreateState(blender_.get(), client, false));
        ASSERT_NE(s, nullptr);
        // A known pivot at the origin, so the case without a player can show that it was left
        // where it was. UpdatePivot still returns true there.
        s->Frame.Orbit.Pivot = Vec4_Set(0, 0, 0, 1);
        ASSERT_NE(s->Targets.AddTarget(s, &near, 2, false, camera::kBoomTarget), nullptr);
        ASSERT_NE(s->Targets.AddTarget(s, &far, 1, false, camera::kBoomTarget), nullptr);
        EXPECT_TRUE(s->UpdatePivot());
        EXPECT_NEAR(Vec4_GetX(s->Frame.Orbit.Pivot), c.x, 1e-4f);
        EXPECT_NEAR(Vec4_GetZ(s->Frame.Orbit.Pivot), c.z, 1e-4f);
        EXPECT_EQ(s->Frame.PivotRank, c.rank);
        // The state has to go before the next round and before the targets it refers to;
        // destroying it also releases its references, which the count after the loop checks.
        blender_->DestroyState(s);
    }
    EXPECT_EQ(near.RefCount, 0) << "the states gave their entries back";
}

} // namespace
