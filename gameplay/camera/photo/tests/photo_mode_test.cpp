// Photo mode's run: the request path through the pause, refused and repeated entries, the
// frozen world and its resumption, the pad levels per state, the capture button and the exit.
#include "gameplay/camera/photo/tests/photo_test_support.h"

namespace {

using namespace photo;
using phototest::PhotoFixture;

// Adds nothing to the base fixture: tests start with photo mode off, the game camera on the main
// view and empty call and event lists, which is why whole lists can be compared.
class PhotoModeTest : public PhotoFixture {};

TEST_F(PhotoModeTest, RequestPausesFirstAndEntersOneFrameLater) {
    PhotoMode_RequestEnter();
    EXPECT_TRUE(world_.pausedReason1);
    EXPECT_FALSE(PhotoMode_IsActive());
    EXPECT_TRUE(PhotoMode_IsActiveOrPending());
    // The request left the countdown at 1. This update only counts it down, so the pause has been
    // up for a frame before the entry happens.
    PhotoMode_Update(); // countdown 1 -> 0
    EXPECT_FALSE(PhotoMode_IsActive());
    PhotoMode_Update(); // enters
    ASSERT_TRUE(PhotoMode_IsActive());
    // A countdown of -1 means that no request is waiting; 0 would mean that the next update
    // enters.
    EXPECT_EQ(PhotoMode().enterCountdown, -1);
    EXPECT_EQ(camera::GetView(1)->CurrentClient, PhotoMode().camera);
    EXPECT_EQ(world_.worldScale, 0.0f);
    EXPECT_TRUE(world_.filtering);

    PhotoMode_Exit();
    // No update runs in between, so the exit has to take full effect inside the call.
    EXPECT_FALSE(PhotoMode_IsActive());
    EXPECT_FALSE(world_.pausedReason1); // the pause photo mode raised is released
    EXPECT_EQ(world_.worldScale, 1.0f);
    EXPECT_FALSE(world_.filtering);
    EXPECT_EQ(camera::GetView(1)->CurrentClient, game_.get());
    // Comparing the whole list also shows that the entry broadcast nothing.
    EXPECT_EQ(world_.events, std::vector<int32_t>{kEventPhotoModeEnded});
}

TEST_F(PhotoModeTest, AlreadyPausedRequestEntersNextFrameWithoutTouchingThePause) {
    world_.pausedReason1 = true;
    PhotoMode_RequestEnter();
    // The list holds every pause call the host received. With only the particle call in it, photo
    // mode neither raised the pause again nor took it over.
    EXPECT_EQ(world_.calls, std::vector<std::string>{"particles"});
    PhotoMode_Update();
    EXPECT_TRUE(PhotoMode_IsActive());
    PhotoMode_Exit();
    EXPECT_TRUE(world_.pausedReason1); // not photo mode's to release
}

TEST_F(PhotoModeTest, RefusedEntryAfterARequestReleasesThePause) {
    PhotoMode_RequestEnter();
    // Blocked after the request was accepted, so the refusal comes at the entry itself, on the
    // second update.
    world_.blocked = true;
    PhotoMode_Update();
    PhotoMode_Update();
    EXPECT_FALSE(PhotoMode_IsActive());
    EXPECT_FALSE(PhotoMode_IsActiveOrPending());
    // The request raised this pause, so a refused entry has to take it back or the game would stay
    // paused with no photo mode to leave.
    EXPECT_FALSE(world_.pausedReason1);
    EXPECT_FALSE(PhotoMode().pausedByPhotoMode);
}

TEST_F(PhotoModeTest, SecondEnterWhileRunningChangesNothing) {
    PhotoMode_Enter();
    camera::Client* first = PhotoMode().camera;
    PhotoMode_Update();
    // This is the frozen scale a running photo mode holds. Were it read as the scale to restore,
    // the exit would leave the world stopped.
    world_.worldScale = 0.0f;
    PhotoMode_Enter();
    EXPECT_EQ(PhotoMode().camera, first);
    // The first update moved the state from 1 to 2; a restarted entry would show 1 again.
    EXPECT_EQ(PhotoMode().state, 2);
    PhotoMode_Exit();
    // The entry's saved scale, not the frozen 0 a second entry would have read.
    EXPECT_EQ(world_.worldScale, 1.0f);
    EXPECT_EQ(camera::GetView(1)->CurrentClient, game_.get());
}

TEST_F(PhotoModeTest, ExitWhileOffOnlyClearsFlagsAndReports) {
    // Neither the running 1 nor the frozen 0, so a write of either would be noticed.
    world_.worldScale = 0.5f;
    PhotoMode_Exit();
    EXPECT_EQ(world_.worldScale, 0.5f);
    EXPECT_EQ(world_.events, std::vector<int32_t>{kEventPhotoModeEnded});
}

TEST_F(PhotoModeTest, WorldScaleChangedDuringPhotoModeIsRememberedAndTheEntryValueResumes) {
    world_.worldScale = 0.8f;
    PhotoMode_Enter();
    EXPECT_EQ(world_.group3Scale, 1.0f);
    // Two values are kept apart: 0.8 from the entry is what the world resumes with, while 0.3 is
    // read at the exit and remembered in the record.
    world_.worldScale = 0.3f; // the built-in menu's world speed
    PhotoMode_Exit();
    EXPECT_FLOAT_EQ(world_.worldScale, 0.8f);
    EXPECT_FLOAT_EQ(PhotoMode().savedWorldTimeScale, 0.3f);
}

TEST_F(PhotoModeTest, PadLevelMasksFollowTheState) {
    PhotoMode_Update();
    EXPECT_EQ(world_.pad.levelMasks[kPhotoPadLevel], 0u);
    EXPECT_EQ(world_.pad.priorityLevel, 0);
    PhotoMode_Enter();
    PhotoMode_Update();
    EXPECT_EQ(world_.pad.levelMasks[kPhotoPadLevel], kPhotoMaskRunning);
    EXPECT_EQ(world_.pad.priorityLevel, 0);
    // The player's level loses the sticks and triggers to photo mode.
    EXPECT_EQ(world_.pad.sticks[kPadStickLeft].enableX, 0);
    // The record is returned by reference, so tests can open the menu directly instead of pressing
    // buttons.
    PhotoMode().menuOpen = true;
    PhotoMode_Update();
    EXPECT_EQ(world_.pad.levelMasks[kPhotoPadLevel], kPhotoMaskMenu);
    PhotoMode_Exit();
    // Checked without a further update: the exit itself clears the mask and gives the sticks back.
    EXPECT_EQ(world_.pad.levelMasks[kPhotoPadLevel], 0u);
    EXPECT_EQ(world_.pad.sticks[kPadStickLeft].enableX, 1);
}

TEST_F(PhotoModeTest, HoldingButton16WithTheMenuOpenKeepsTheFirstFrame) {
    PhotoMode_Enter();
    PhotoMode().menuOpen = true;
    // While this button is held, updates leave the state at 1; the first update after its release
    // moves on to 2.
    world_.Buttons(1u << 16);
    PhotoMode_Update();
    EXPECT_EQ(PhotoMode().state, 1);
    world_.Buttons(0);
    PhotoMode_Update();
    EXPECT_EQ(PhotoMode().state, 2);
}

TEST_F(PhotoModeTest, CaptureButtonStartsACaptureOnlyWhileOn) {
    world_.Buttons(1u << 6);
    PhotoMode_Update();
    EXPECT_EQ(PhotoMode().captureState, 0);
    EXPECT_TRUE(world_.events.empty());

    PhotoMode_Enter();
    // A frame with the button up is needed first, because a capture starts on a new press and not
    // on a button that was already down.
    world_.Buttons(0);
    PhotoMode_Update();
    world_.Buttons(1u << 6);
    PhotoMode_Update();
    EXPECT_EQ(PhotoMode().captureState, 1);
    EXPECT_EQ(world_.events, std::vector<int32_t>{kEventCaptureStarted});
}

TEST_F(PhotoModeTest, MenuExitButtonLeaves) {
    PhotoMode_Enter();
    PhotoMode().menuOpen = true;
    // Lets the menu's state settle with no button down, so the next update sees button 5 as newly
    // pressed.
    PhotoMode_Update();
    world_.Buttons(1u << 5);
    PhotoMode_Update();
    EXPECT_FALSE(PhotoMode_IsActive());
    EXPECT_EQ(world_.pad.priorityLevel, 0);
}

TEST_F(PhotoModeTest, EntryTakesTheGameCameraLensAndTether) {
    PhotoMode_Enter();
    const PhotoModeRecord& p = PhotoMode();
    // The 60 degrees come from the camera record the base fixture fills in, and the entry
    // position's z of 5 from its world matrix.
    EXPECT_NEAR(p.focalLength, camera::Camera_FovToFocalLength(60.0f), 1e-3f);
    EXPECT_NEAR(p.camera->GetFov(), 60.0f, 1e-3f);
    EXPECT_FLOAT_EQ(p.tether, 3.5f); // max(3, min(6, 3.5))
    EXPECT_FLOAT_EQ(p.entryCameraPosition[2], 5.0f);
    EXPECT_FLOAT_EQ(p.filmGrainAmount, 0.6f);
    EXPECT_EQ(p.dofMode, 1);
    EXPECT_EQ(p.cameraMotionMode, kMotionHeights);
}

TEST_F(PhotoModeTest, ScriptRequestsMapToThePauseTheHostRaised) {
    // Request 2 enters through the same countdown as a direct request, hence the two updates.
    // Marking the pause as photo mode's own is what lets request 0 release it later.
    PhotoMode_OnScriptRequest(2);
    EXPECT_TRUE(PhotoMode().pausedByPhotoMode);
    PhotoMode_Update();
    PhotoMode_Update();
    EXPECT_TRUE(PhotoMode_IsActive());
    world_.pausedReason1 = true; // as the script host set it
    PhotoMode_OnScriptRequest(0);
    EXPECT_FALSE(PhotoMode_IsActive());
    EXPECT_FALSE(world_.pausedReason1);
}

} // namespace
