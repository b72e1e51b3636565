/*
 * Steps the pause machines one UpdatePauseSounds call at a time and checks their states, the
 * events they post on object 0 and the values other code reads from them. Requests go into a queue
 * that the updates empty, and Mix lets a posted sound reach its end, which some states wait for.
 * The two globals g_voices and g_cinematic are what the neighbour callbacks answer. SetUp installs
 * the callbacks before it resets the machines, and TearDown resets them again before it takes the
 * callbacks away.
 */
#include "sound/pause_sounds.h"

#include "core/system/timer.h"
#include "sound/global_controls.h"
#include "sound/sound_server.h"
#include "sound/tests/emitter_fixture.h"

namespace sound::wwise::testing {
namespace {

// The callbacks below capture nothing, so what they read has to live outside the fixture; SetUp
// clears both values because they outlast a test.
VoiceInstance g_voices[kVoiceSnapshotSlots] = {};
bool g_cinematic = false;

class PauseSoundsTest : public EmitterTest {
protected:
    void SetUp() override {
        EmitterTest::SetUp();
        const std::vector<int16_t> blip(480, 1); // ends in the first mix frame
        pauseBank_ = std::make_unique<soundkit::testing::AlignedBlock>(
            BankWriter(10)
                .Event("SND_UX_Pause_Menu_Enter", 1.0f, blip)
                .Event("SND_UX_Pause_Menu_Exit", 1.0f, blip)
                .Event("SND_Utility_System_Pause_Enter", 1.0f, blip)
                .Event("SND_Utility_System_Pause_Exit", 1.0f, blip)
                .Event("SND_UX_Pause_Menu_Overall_Ambient_LP", 1.0f, std::vector<int16_t>(48000, 1))
                .Event("Stop_Pause_Ambient", 1.0f, blip)
                .State("Photo_Mode", "On")
                .State("Photo_Mode", "Off")
                .Build());
        ASSERT_EQ(Load(*pauseBank_), kSuccess);
        for (const char* name :
             {"SND_UX_Pause_Menu_Enter", "SND_UX_Pause_Menu_Exit", "SND_Utility_System_Pause_Enter",
              "SND_Utility_System_Pause_Exit", "SND_UX_Pause_Menu_Overall_Ambient_LP"})
            Register(name, 1);
        // The second entry, under 2, ties the loop to Stop_Pause_Ambient; leaving the menu then
        // posts that event after the exit sound.
        Register("SND_UX_Pause_Menu_Overall_Ambient_LP", 2, "Stop_Pause_Ambient");
        for (VoiceInstance& v : g_voices) v = {};
        g_cinematic = false;
        Neighbours n;
        n.cinematicMode = [] { return g_cinematic; };
        SetNeighbours(n);
        PauseSoundNeighbours p;
        p.voiceSlots = [](VoiceInstance(&out)[kVoiceSnapshotSlots]) {
            for (uint32_t i = 0; i < kVoiceSnapshotSlots; ++i) out[i] = g_voices[i];
        };
        SetPauseSoundNeighbours(p);
        ResetPauseSounds();
        ResetGlobalControls();
    }
    void TearDown() override {
        ResetPauseSounds();
        ResetGlobalControls();
        SetPauseSoundNeighbours({});
        SetNeighbours({});
        EmitterTest::TearDown();
    }
    // The whole log since the test began, in posting order: for the menu, entries 0 and 1 come
    // from entering and 2 and 3 from leaving.
    static std::vector<uint32_t> Posted() {
        std::vector<uint32_t> out;
        for (const test::Post& p : test::Object(0).posts) out.push_back(p.event);
        return out;
    }
    static uint32_t Id(const char* name) { return GetIDFromString(name); }
    // Gives 0 until the group has been set, so an unset group matches neither On nor Off.
    static uint32_t PhotoMode() {
        for (const auto& s : test::States())
            if (s.first == GetIDFromString("Photo_Mode")) return s.second;
        return 0;
    }
    /// The update that finds the request cleared, and more while the clock has not moved.
    static void UpdateWhileLeaving(uint32_t kind) {
        UpdatePauseSounds();
        // The count stops a machine that stays in kPauseLeaving: after 1000 more updates the loop
        // ends and the caller's check of the state fails, where an open loop would hang.
        for (int i = 0; i < 1000 && PauseSoundState(kind) == kPauseLeaving; ++i) UpdatePauseSounds();
    }
    std::unique_ptr<soundkit::testing::AlignedBlock> pauseBank_;
};

TEST_F(PauseSoundsTest, ThePauseMenuEntersTwoUpdatesAfterItsRequestAndLeavesOnItsExitEvent) {
    // Update 1 reads the request, update 2 only waits, and update 3 posts the enter sound and the
    // ambient loop together.
    ASSERT_TRUE(RequestPauseSoundEnter(kPauseKindMenu));
    UpdatePauseSounds(); // reads the request
    EXPECT_EQ(PauseSoundRequested(kPauseKindMenu), kPauseRequested);
    EXPECT_EQ(PauseSoundState(kPauseKindMenu), kPauseEnterDelay);
    UpdatePauseSounds();
    EXPECT_TRUE(Posted().empty());
    UpdatePauseSounds();
    EXPECT_EQ(Posted(), (std::vector<uint32_t>{Id("SND_UX_Pause_Menu_Enter"),
                                               Id("SND_UX_Pause_Menu_Overall_Ambient_LP")}));
    EXPECT_EQ(test::Object(0).posts[0].flags, uint32_t{kEndOfEvent});
    UpdatePauseSounds(); // the menu does not wait for its enter sound
    EXPECT_TRUE(IsPauseMenuSoundActive());
    EXPECT_TRUE(IsAnyPauseSoundActive());
    EXPECT_FALSE(IsSystemPauseSoundActive());
    EXPECT_EQ(PauseState(0), kPaused) << "the emitters see the menu's state";
    Mix();

    ASSERT_TRUE(RequestPauseSoundLeave(kPauseKindMenu));
    UpdateWhileLeaving(kPauseKindMenu); // no catch-up: out once any time has passed
    EXPECT_EQ(PauseSoundState(kPauseKindMenu), kPauseExiting);
    ASSERT_EQ(Posted().size(), 4u);
    EXPECT_EQ(Posted()[2], Id("SND_UX_Pause_Menu_Exit"));
    EXPECT_EQ(Posted()[3], Id("Stop_Pause_Ambient"));
    UpdatePauseSounds();
    EXPECT_EQ(PauseSoundState(kPauseKindMenu), kPauseExiting) << "the exit event still plays";
    Mix();
    UpdatePauseSounds();
    EXPECT_EQ(PauseSoundState(kPauseKindMenu), kPauseIdle);
    EXPECT_FALSE(IsAnyPauseSoundActive());
}

TEST_F(PauseSoundsTest, PhotoModeGoesFirstAndHoldsThePauseMenuWhileInTransition) {
    ASSERT_TRUE(RequestPauseSoundEnter(kPauseKindMenu));
    UpdatePauseSounds();
    // The menu is already one update ahead, so alone it would post its enter sound two updates
    // from now; yet three updates later it is still in its delay.
    ASSERT_TRUE(RequestPauseSoundEnter(kPauseKindPhoto));
    for (int i = 0; i < 3; ++i) UpdatePauseSounds();
    EXPECT_EQ(PauseSoundState(kPauseKindPhoto), kPauseEntering);
    EXPECT_EQ(PauseSoundState(kPauseKindMenu), kPauseEnterDelay) << "held by photo mode";
    EXPECT_EQ(PhotoMode(), Id("On"));
    for (int i = 0; i < 3; ++i) UpdatePauseSounds();
    EXPECT_EQ(PauseSoundState(kPauseKindPhoto), kPauseEntering) << "photo mode waits for its enter sound";
    EXPECT_EQ(PauseSoundState(kPauseKindMenu), kPauseEnterDelay);
    // Ends the enter sound photo mode waits for. The next four updates then cover photo mode's
    // step to kPaused and the rest of the menu's way.
    Mix();
    for (int i = 0; i < 4; ++i) UpdatePauseSounds();
    EXPECT_EQ(PauseSoundState(kPauseKindPhoto), kPaused);
    EXPECT_EQ(PauseSoundState(kPauseKindMenu), kPaused);

    ASSERT_TRUE(RequestPauseSoundLeave(kPauseKindPhoto));
    UpdateWhileLeaving(kPauseKindPhoto);
    EXPECT_EQ(PhotoMode(), Id("Off"));
}

TEST_F(PauseSoundsTest, OneCommandAnUpdateAndAFullRingDropsTheRest) {
    ASSERT_TRUE(RequestPauseSoundEnter(kPauseKindSystem));
    ASSERT_TRUE(RequestPauseSoundLeave(kPauseKindSystem));
    UpdatePauseSounds();
    EXPECT_EQ(PauseSoundRequested(kPauseKindSystem), kPauseRequested);
    UpdatePauseSounds();
    EXPECT_EQ(PauseSoundRequested(kPauseKindSystem), 0u) << "the leave is read by the next update";
    EXPECT_FALSE(RequestPauseSoundEnter(kPauseKinds)) << "no such kind";

    // 49 bytes hold six 8-byte records.
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(RequestPauseSoundEnter(kPauseKindMenu)) << i;
    // The ring is empty before the loop, as both commands were read and the bad kind queued
    // nothing. Six records take 48 bytes, and a seventh would need 56.
    EXPECT_FALSE(RequestPauseSoundEnter(kPauseKindMenu));
    ResetPauseSounds();
    EXPECT_TRUE(RequestPauseSoundEnter(kPauseKindMenu));
}

TEST_F(PauseSoundsTest, CinematicModeSkipsTheDelayAndTheLoadScreenSkipsTheEnterSound) {
    // Entering is reached at update 2 here, against update 3 for the menu above. With nothing
    // posted there is no end to wait for, so update 3 already makes the system pause active.
    g_cinematic = true;
    SetCineSkipLoadScreenActive(true);
    ASSERT_TRUE(RequestPauseSoundEnter(kPauseKindSystem));
    UpdatePauseSounds();
    UpdatePauseSounds(); // one update after the one that read it
    EXPECT_EQ(PauseSoundState(kPauseKindSystem), kPauseEntering);
    EXPECT_TRUE(Posted().empty()) << "no enter sound under the load screen";
    UpdatePauseSounds();
    EXPECT_TRUE(IsSystemPauseSoundActive());
    ASSERT_TRUE(RequestPauseSoundLeave(kPauseKindSystem));
    UpdateWhileLeaving(kPauseKindSystem);
    EXPECT_EQ(Posted(), std::vector<uint32_t>{Id("SND_Utility_System_Pause_Exit")})
        << "the exit goes out anyway";
}

TEST_F(PauseSoundsTest, ARefusedPauseSoundDoesNotHoldItsMachine) {
    test::RefusePosts(true);
    ASSERT_TRUE(RequestPauseSoundEnter(kPauseKindPhoto));
    // Read, delay, refused post, paused: the fourth update moves on because no sound was started,
    // whereas photo mode otherwise stays in kPauseEntering until its sound ends.
    for (int i = 0; i < 4; ++i) UpdatePauseSounds();
    EXPECT_EQ(PauseSoundState(kPauseKindPhoto), kPaused) << "the end callback of a refused post never comes";
    test::RefusePosts(false);
}

TEST_F(PauseSoundsTest, LeavingWaitsAsLongAsTheVoiceLinesAdvancedWhileEntering) {
    WwiseEmitter* speaker = Make();
    EventInstance* line = speaker->PostEvent(voice_, false, 1, 0);
    ASSERT_NE(line, nullptr);
    g_voices[3] = {line, line->playingId};
    test::SetPlayPosition(line->playingId, 1000);
    ASSERT_TRUE(RequestPauseSoundEnter(kPauseKindMenu));
    for (int i = 0; i < 3; ++i) UpdatePauseSounds(); // the snapshot at 1000 ms
    test::SetPlayPosition(line->playingId, 1040);
    Mix(); // the enter sound ends: 40 ms of catch-up
    EXPECT_FLOAT_EQ(PauseVoiceCatchUp(), 40.0f);
    EXPECT_FLOAT_EQ(GetVoiceCatchUp(), 40.0f);
    UpdatePauseSounds();
    ASSERT_TRUE(IsPauseMenuSoundActive());

    ASSERT_TRUE(RequestPauseSoundLeave(kPauseKindMenu));
    // Taken before the update that reads the leave request, so the measured time covers the whole
    // wait.
    const int64_t start = Timer_GetTicks();
    // Without this update the loop would find the state still at kPaused and end at once.
    UpdatePauseSounds();
    while (PauseSoundState(kPauseKindMenu) == kPauseLeaving) UpdatePauseSounds();
    // A lower bound only: a slow machine makes the wait longer and cannot fail the check.
    EXPECT_GE(Timer_ElapsedMs(Timer_GetTicks(), start), 20.0f);
    EXPECT_EQ(PauseSoundState(kPauseKindMenu), kPauseExiting);
}

} // namespace
} // namespace sound::wwise::testing
