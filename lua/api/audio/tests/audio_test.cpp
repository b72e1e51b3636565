// "Audio" from scripts: the music's mute and remembered-music rules, the slider-synced sound, the
// exact state names, bus volumes by one-byte id, the fades of no length, the creature argument's
// errors, and the panning rule on two- and six-channel outputs (the kit's recorded commands).
#include "lua/api/audio/tests/audio_test_support.h"

#include "core/text/string_hash.h"

namespace audiotest {
namespace {

// Each row compares two effects of one call: whether "Hit" was posted, and which hash is
// remembered afterwards. Muted, the plain and checkpointed starts neither post nor touch the
// remembered "Loop"; StartMusicMaster posts regardless, and StopMusic still forgets it.
TEST_F(AudioTest, MusicStartsFollowTheMuteAndRememberedMusicRules) {
    const uint64_t hit = StringHash64NoCase("Hit");
    const uint64_t loop = StringHash64NoCase("Loop");
    // Each row starts from "Loop" remembered, nothing playing; muted is the skip load screen.
    const struct {
        const char* script;
        bool muted;
        bool posts;          // "Hit" went out on the music emitter
        uint64_t remembered; // after the call
    } cases[] = {
        {"Audio.StartMusic('Hit')", false, true, 0},
        {"Audio.StartMusicSting('Hit')", false, true, 0},
        {"Audio.StartCheckpointedMusic('Hit')", false, true, hit},
        {"Audio.SetCheckpointedMusic('Hit')", false, false, hit},
        {"Audio.StartMusicMaster('Hit')", false, true, loop},
        {"Audio.StopMusic()", false, false, 0},
        {"Audio.StartMusic('Hit')", true, false, loop},
        {"Audio.StartCheckpointedMusic('Hit')", true, false, loop},
        {"Audio.StartMusicMaster('Hit')", true, true, loop},
        {"Audio.StopMusic()", true, false, 0},
    };
    for (const auto& c : cases) {
        // The reset runs per row because the rows change the remembered hash and leave "Hit"
        // playing. The post count is taken after it, so whatever the stop itself sends is not
        // credited to the script.
        music_->StopAllEvents();
        SetRememberedMusic(loop);
        SetCineSkipLoadScreenActive(c.muted);
        const size_t before = Posts(music_).size();
        EXPECT_EQ(Run(c.script), "") << c.script;
        const std::vector<uint32_t> posts = Posts(music_);
        // Both halves are needed: growth alone would accept some other event, such as one sent by
        // a stop, and the last id alone could be a "Hit" left by an earlier row.
        const bool posted = posts.size() > before && posts.back() == Id("Hit");
        EXPECT_EQ(posted, c.posts) << c.script << (c.muted ? " muted" : "");
        EXPECT_EQ(RememberedMusic(), c.remembered) << c.script << (c.muted ? " muted" : "");
    }
    // The last row left the mute on, under which StartMusic posts nothing; the playing checks
    // below need "Hit" really started. They build on one another, since the music emitter keeps
    // its list between Run calls.
    SetCineSkipLoadScreenActive(false);
    EXPECT_EQ(Run("Audio.StartMusic('Hit') return Audio.IsMusicPlaying('Hit')"), "true");
    EXPECT_EQ(Run("return Audio.IsMusicPlaying('Loop')"), "false");
    EXPECT_EQ(Run("return Audio.IsMusicPlaying('')"), "false");
    EXPECT_EQ(Run("return Audio.IsMusicPlayingAnything()"), "true");
    EXPECT_EQ(Run("Audio.StopMusic() return Audio.IsMusicPlayingAnything()"), "true")
        << "a stopped instance stays listed until its end";
    // rfind with position 0 can match at the start alone, so 0 means the message begins with this
    // text; what follows "string expected" is left open.
    EXPECT_EQ(
        Run("return Audio.StartMusic()").rfind("error: bad argument #1 to 'StartMusic' (string expected", 0),
        0u);
}

TEST_F(AudioTest, PlaySoundAndTheSliderSyncedSoundUseTheInterfaceEmitter) {
    // Must come before SetUserInterfaceEmitter: it shows that both calls return without a script
    // error when there is no emitter to play on.
    EXPECT_EQ(Run("Audio.PlaySound('Hit') Audio.PlaySliderSyncedSound('Voice', 0.5, 2, 4)"), "")
        << "no interface emitter: nothing";
    WwiseEmitter* ui = Make();
    SetUserInterfaceEmitter(ui);
    EXPECT_EQ(Run("Audio.PlaySound('Hit')"), "");
    ASSERT_EQ(Posts(ui).size(), 1u);
    EXPECT_EQ(Posts(ui)[0], Id("Hit"));
    EXPECT_EQ(Run("Audio.StopSound('Hit')"), "");
    EXPECT_EQ(ListLength(ui), 1u) << "Hit has no kind-2 record: StopSound leaves it";
    EXPECT_EQ(Run("Audio.StopSound('Loop')"), "") << "a kind-2 record stops through its counterpart";

    // The rows with a nonzero fit timer = (1 - sent) x b / a: 0.25 with 2 and 4 gives 0.75 x 4 / 2
    // = 1.5, and an out-of-range percent counts as 0, giving 1 x 4 / 2 = 2. With a at 0 the same
    // quotient would be infinite, hence the fixed 0.
    const struct {
        double percent, a, b;
        float timer, sent;
    } cases[] = {
        {1.5, 2, 4, 2.0f, 0.0f},  // above 1: 0
        {-0.5, 2, 4, 2.0f, 0.0f}, // negative: 0
        {0.0 / 0.0, 2, 4, 2.0f, 0.0f}, {0.25, 2, 4, 1.5f, 0.25f},
        {1.0, 2, 4, 0.0f, 1.0f},       {0.5, 0, 4, 0.0f, 0.5f}, // no span: the timer is 0, not infinite
    };
    for (const auto& c : cases) {
        // The call goes through the Lua C API so that the NaN row arrives as a number, with no
        // formatting into script text.
        lua_getglobal(L, "Audio");
        lua_getfield(L, -1, "PlaySliderSyncedSound");
        lua_pushstring(L, "Voice");
        lua_pushnumber(L, c.percent);
        lua_pushnumber(L, c.a);
        lua_pushnumber(L, c.b);
        ASSERT_EQ(lua_pcall(L, 4, 0, 0), LUA_OK);
        // lua_pcall removes the function and its four arguments, but the Audio table from
        // lua_getglobal is still there; clearing the stack keeps the rows from piling up tables.
        lua_settop(L, 0);
        EXPECT_FLOAT_EQ(ui->trackedTarget, c.timer) << c.percent << " " << c.a;
        EXPECT_EQ(ui->trackedClient, voice_);
        const std::vector<soundkit::test::Parameter> sent = soundkit::test::Object(ui->objectId).parameters;
        // Stops the test before back() is taken on an empty list, which would be undefined
        // behaviour.
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().id, Id("Confirm_Upgrade_Percent"));
        EXPECT_FLOAT_EQ(sent.back().value, c.sent) << c.percent;
    }
}

TEST_F(AudioTest, StatesMatchTheirNamesExactly) {
    // The bank holds both spellings of the Credits state, so the rows differ by the case of the
    // name and not by one of them being absent.
    const soundkit::testing::AlignedBlock states(BankWriter(31)
                                                     .State("Credits", "in")
                                                     .State("Credits", "In")
                                                     .State("Red_Storm", "Active")
                                                     .State("Weather", "Rain")
                                                     .Build());
    ASSERT_EQ(Load(states), soundkit::kSuccess);
    const struct {
        const char* group;
        const char* state;
        bool credits, storm, sent; // sent: the kit's state changed (its ids fold case)
    } cases[] = {
        {"Credits", "in", true, false, true},
        {"Credits", "In", false, false, false}, // case-sensitive here
        {"Red_Storm", "Active", false, true, true},
        {"red_storm", "Active", false, true, false}, // another group: the flag stays
        {"Red_Storm", "", false, false, false},      // not sent, still clears the flag
        {"Weather", "Rain", false, false, true},
    };
    // The rows are one sequence, not independent cases: the second clears the credits flag the
    // first set, and the storm flag set by the third must survive the fourth and fall with the
    // fifth. Reordering them changes the expected values.
    for (const auto& c : cases) {
        const size_t before = soundkit::test::States().size();
        EXPECT_EQ(Run(std::string("Audio.SetWwiseState('") + c.group + "', '" + c.state + "')"), "");
        EXPECT_EQ(LuaAudio_CreditsActive(), c.credits) << c.group << "/" << c.state;
        EXPECT_EQ(Run("return Audio.IsRedstormActive()"), c.storm ? "true" : "false")
            << c.group << "/" << c.state;
        EXPECT_EQ(soundkit::test::States().size() > before, c.sent) << c.group << "/" << c.state;
    }
}

// Music first, a second dialog entry; no effects bus.
tSoundBusVolumeRTPC g_entries[] = {
    {0, {}, "Music", "Bus_Music"},
    {1, {}, "Dialog", "Bus_Dialog"},
    {1, {}, "Dialog", "Bus_Dialog_Two"},
};

TEST_F(AudioTest, BusVolumesByOneByteIdAndFadesOfNoLength) {
    tSoundWwiseGlobals globals = DefaultGlobals();
    globals.busVolumeRtpcs = g_entries;
    globals.busVolumeRtpcCount = 3;
    SetGlobals(globals);
    ResetGlobalControls();
    EXPECT_EQ(Run("Audio.SetBusVolume(1, 40) return Audio.GetBusVolume(1)"), "40");
    // 257 is 0x101, whose low byte is 1, so it finds the dialog bus set to 40 just above.
    EXPECT_EQ(Run("return Audio.GetBusVolume(257)"), "40") << "compared as one byte";
    EXPECT_EQ(Run("return Audio.GetBusVolume(2)"), "0") << "no such bus";
    // Setting an id with no entry raises no error and stores nothing: the 5 does not come back.
    EXPECT_EQ(Run("Audio.SetBusVolume(2, 5) return Audio.GetBusVolume(2)"), "0");

    // A fade-out of no length sends the end volumes at once; while muted nothing happens.
    SetCineSkipLoadScreenActive(true);
    EXPECT_EQ(Run("Audio.MusicFadeOutAndLogVolume(3)"), "");
    // A negative remainder means no fade is running; the finished fades below leave it at -1.
    EXPECT_LT(Fades().fadeOutRemaining, 0.0f);
    SetCineSkipLoadScreenActive(false);
    // In Lua 0/0 is NaN, which fails both "less than" and "greater than" tests, so it checks that
    // a length that compares with nothing also counts as none.
    for (const char* seconds : {"0", "-2", "0/0"}) {
        const size_t before = soundkit::test::Global().parameters.size();
        EXPECT_EQ(Run(std::string("Audio.MusicFadeOutAndLogVolume(") + seconds + ")"), "");
        const std::vector<soundkit::test::Parameter> sent = soundkit::test::Global().parameters;
        // Three sends match the three entries of g_entries, the two dialog ones sharing id 1.
        ASSERT_EQ(sent.size(), before + 3) << seconds;
        for (size_t i = before; i < sent.size(); ++i) EXPECT_EQ(sent[i].value, 0.0f) << seconds;
        EXPECT_EQ(Fades().fadeOutRemaining, -1.0f) << seconds;
        // Fading back in restores the volumes, so the next pass again starts from 40 and 100 and
        // not from silence.
        EXPECT_EQ(Run(std::string("Audio.MusicFadeIn(") + seconds + ")"), "");
        const std::vector<soundkit::test::Parameter> back = soundkit::test::Global().parameters;
        ASSERT_GE(back.size(), 3u);
        // Indexed from the end because the recorded list keeps growing over the passes. The 40 is
        // the value SetBusVolume stored at the top; the music volume is never set in this test, so
        // its 100 was already in place.
        EXPECT_EQ(back[back.size() - 3].value, 40.0f) << "the logged dialog volume back";
        EXPECT_EQ(back[back.size() - 2].value, 100.0f) << "the logged music volume back";
        EXPECT_EQ(Fades().fadeInRemaining, -1.0f) << seconds;
    }
    // A positive length takes the other path: the duration is kept for a running fade, and the
    // dialog volume is logged at its start.
    EXPECT_EQ(Run("Audio.MusicFadeOutAndLogVolume(2)"), "");
    EXPECT_EQ(Fades().fadeOutDuration, 2.0f);
    EXPECT_EQ(Fades().loggedDialog, 40.0f);
    // Puts the default globals back so that g_entries does not stay installed for later tests.
    SetGlobals(DefaultGlobals());
}

TEST_F(AudioTest, CreatureArgumentsNeedACreature) {
    // The rock is a valid game object but no creature, so it passes the first check and reaches
    // the second error; nil and a plain table already fail as arguments.
    Spawn("rock");
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"Audio.SetWwiseSwitch(nil, 'A', 'B')",
         "error: bad argument #1 to 'SetWwiseSwitch' (Not a valid game object)"},
        {"Audio.GetBreathingAmplitude({})",
         "error: bad argument #1 to 'GetBreathingAmplitude' (Not a valid game object)"},
        {"Audio.SetWwiseRTPCValue(rock, 'Health', 1)", "error: Cannot get creature from game object rock"},
        {"Audio.GetBreathingFrequency(rock)", "error: Cannot get creature from game object rock"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.error) << c.script;
}

TEST_F(AudioTest, AmbiencesStopAndTheRestAnswerNeutrally) {
    // Loaded for the Stage/Two music switch at the end of the test, not for the ambience checks.
    const soundkit::testing::AlignedBlock switches(BankWriter(32).Switch("Stage", "Two").Build());
    ASSERT_EQ(Load(switches), soundkit::kSuccess);
    CreateAmbienceBedEmitters();
    WwiseEmitter* bed = AmbienceBedEmitter(3);
    ASSERT_NE(bed, nullptr);
    (void)bed->PostEventByHash(StringHash64NoCase("Loop"), 1, 0);
    ASSERT_EQ(Posts(bed).size(), 1u);
    EXPECT_EQ(Run("Audio.StopAmbiences()"), "");
    ASSERT_EQ(Posts(bed).size(), 2u);
    EXPECT_EQ(Posts(bed).back(), Id("Stop_Loop")) << "the loop ended through its stop event";
    // The stopped loop is still the first entry of the bed's list, now marked handled; stopping
    // does not unlink it at once.
    EXPECT_EQ(bed->sentinel.next->handled, 1);
    EXPECT_EQ(Run("return Audio.GetMusicIntensity()"), "0");
    EXPECT_EQ(Run("return Audio.SetUIVendorPercentage(5)"), "");
    EXPECT_EQ(Run("Audio.SetWwiseMusicSwitch('Stage', 'Two')"), "");
    EXPECT_FALSE(soundkit::test::Object(music_->objectId).switches.empty());
}

// The empty SetUp leaves the kit stopped, which lets the test query it before it runs and choose
// the channel count ahead of Start.
class AudioPanningTest : public soundkit::testing::KitTest {
protected:
    void SetUp() override {}
    void TearDown() override {
        KitTest::TearDown();
        // The channel count outlives a kit run, so it is returned to 2 for the tests that follow.
        soundkit::test::SetOutputChannels(2);
    }
};

TEST_F(AudioPanningTest, HeadphonesOnlyOnOutputsOfTwoChannelsOrFewer) {
    lua_State* L = NewAudioVm();
    EXPECT_EQ(RunIn(L, "return Audio.GetPlaybackSpeakerCount()"), "0") << "the kit is not running";
    EXPECT_EQ(RunIn(L, "return Audio.GetPanningMode()"), "0");
    for (const uint32_t channels : {2u, 6u}) {
        soundkit::test::SetOutputChannels(channels);
        Start();
        EXPECT_EQ(RunIn(L, "return Audio.GetPlaybackSpeakerCount()"), std::to_string(channels));
        // On six channels the headphone request is refused without an error and the mode stays 0;
        // the kit's own rule is checked as well, so the script's answer and the applied setting
        // cannot drift apart.
        EXPECT_EQ(RunIn(L, "Audio.SetPanningModeHeadphone() return Audio.GetPanningMode()"),
                  channels == 2 ? "1" : "0");
        EXPECT_EQ(soundkit::test::PanningRule(), channels == 2 ? 1u : 0u) << channels;
        EXPECT_EQ(RunIn(L, "Audio.SetPanningModeSpeakers() return Audio.GetPanningMode()"), "0");
        // The qualified call runs the base teardown alone, so the next count meets a freshly
        // started kit. Clearing started_ matters because the fixture's TearDown still runs after
        // the test, when this kit is already down.
        KitTest::TearDown();
        started_ = false;
    }
    lua_close(L);
}

} // namespace
} // namespace audiotest
