/*
 * Runs the global sound controls against a test kit that records each call, then compares the
 * recorded calls with worked values. The fixture installs a small bus table and a music emitter,
 * and puts the shared tables, controls and hooks back afterwards, since they are global and
 * outlive a test. Bus and fade checks read the global parameter calls through a cursor, so each
 * look uses up what it returns and the order of the looks matters. Emitter checks read an object's
 * whole history instead. The last fixture starts and stops the kit itself, because the panning
 * rule depends on the output's channel count.
 */
#include "sound/global_controls.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/typed_handle.h"
#include "sound/builtin_emitters.h"
#include "sound/script_requests.h"
#include "sound/sound_server.h"
#include "sound/tests/emitter_fixture.h"

#include <cfloat>

namespace sound::wwise::testing {
namespace {

// Music first, a second dialog entry, a controller bus with an empty name; no SFX controller.
tSoundBusVolumeRTPC g_entries[] = {
    {0, {}, "Music", "Bus_Music"},
    {1, {}, "Dialog", "Bus_Dialog"},
    {2, {}, "SFX", "Bus_SFX"},
    {1, {}, "Dialog", "Bus_Dialog_Two"},
    {3, {}, "Pad", ""},
};

// SetUp needs the order it has: the bus table goes in before the controls are reset, and the music
// emitter is made last, so each test begins with unmuted buses and an emitter to post on.
class GlobalControlsTest : public EmitterTest {
protected:
    void SetUp() override {
        EmitterTest::SetUp();
        tSoundWwiseGlobals globals = DefaultGlobals();
        globals.busVolumeRtpcs = g_entries;
        // Has to match the rows of g_entries. The row number is what GetBusEntryIndex answers, so
        // moving a row changes the expected indices and the order in which muting sends.
        globals.busVolumeRtpcCount = 5;
        SetGlobals(globals);
        ResetGlobalControls();
        CreateMusicEmitter();
        music_ = MusicEmitter();
        ASSERT_NE(music_, nullptr);
    }
    void TearDown() override {
        // The emitters go while the base fixture is still up; the table, the controls and the
        // hooks follow, so the next test does not inherit them.
        DestroyGlobalEmitters();
        SetGlobals(DefaultGlobals());
        ResetGlobalControls();
        SetGameParameterNeighbours({});
        EmitterTest::TearDown();
    }
    /// The global game-parameter calls made since the last look, as (name, value).
    std::vector<std::pair<std::string, float>> Sent() {
        const std::vector<test::Parameter> all = test::Global().parameters;
        std::vector<std::pair<std::string, float>> out;
        // Starts at the first call not yet returned: with 3 calls seen and 5 recorded, entries 3
        // and 4 come back. A second look without new calls is therefore empty.
        for (size_t i = seen_; i < all.size(); ++i) out.push_back({NameOf(all[i].id), all[i].value});
        seen_ = all.size();
        return out;
    }
    // An id is a hash and cannot be turned back into text, so the known names are hashed and
    // compared. An id outside the list comes back as its decimal number, which still shows in a
    // failed comparison; a test that expects a new parameter must add its name here.
    static std::string NameOf(uint32_t id) {
        for (const char* name : {"Bus_Music", "Bus_Dialog", "Bus_SFX", "Bus_Dialog_Two", "Dialog_Volume",
                                 "Music_Volume", "SFX_Volume", "Health_Varek"})
            if (GetIDFromString(name) == id) return name;
        return std::to_string(id);
    }
    using Calls = std::vector<std::pair<std::string, float>>;
    WwiseEmitter* music_ = nullptr;
    // How many of the kit's global parameter calls Sent() has already returned.
    size_t seen_ = 0;
};

TEST_F(GlobalControlsTest, BusVolumesUseTheFirstEntryOfABusAndHoldWhileMuted) {
    EXPECT_EQ(GetBusEntryIndex(eBus::kDialog), 1) << "the first of two dialog entries";
    EXPECT_EQ(GetBusEntryIndex(eBus::kControllerSFX), -1);
    EXPECT_FLOAT_EQ(GetBusVolume(eBus::kSFX), 100.0f);
    // A bus without an entry answers 0, while one whose volume was never set answers 100, as SFX
    // does above.
    EXPECT_FLOAT_EQ(GetBusVolume(eBus::kControllerSFX), 0.0f) << "no entry";

    SetGameRtpc(eBus::kDialog, 40.0f);
    SetGameRtpc(eBus::kControllerSFX, 10.0f);  // no entry: ignored
    SetGameRtpc(eBus::kControllerMusic, 5.0f); // an entry with an empty name: stored, not sent
    // One look covers all three calls above, so it also proves that the two controller buses sent
    // nothing.
    EXPECT_EQ(Sent(), (Calls{{"Bus_Dialog", 40.0f}}));
    EXPECT_FLOAT_EQ(GetBusVolume(eBus::kDialog), 40.0f);
    EXPECT_FLOAT_EQ(GetBusVolume(eBus::kControllerMusic), 5.0f);

    MuteBuses();
    EXPECT_TRUE(BusesMuted());
    // Muting sends 0 once per bus with a named first entry: the second dialog row and the row with
    // the empty name do not appear. The stored volumes stay as they were.
    EXPECT_EQ(Sent(), (Calls{{"Bus_Music", 0.0f}, {"Bus_Dialog", 0.0f}, {"Bus_SFX", 0.0f}}));
    SetGameRtpc(eBus::kMusic, 70.0f);
    EXPECT_TRUE(Sent().empty()) << "stored while muted, not sent";
    RestoreBuses();
    EXPECT_FALSE(BusesMuted());
    // Restoring sends what is stored: 70 set during the mute, 40 set before it, and the untouched
    // 100 of SFX.
    EXPECT_EQ(Sent(), (Calls{{"Bus_Music", 70.0f}, {"Bus_Dialog", 40.0f}, {"Bus_SFX", 100.0f}}));
}

TEST_F(GlobalControlsTest, FadesRampTheLoggedVolumesAndEndExactly) {
    // A fade-in before any fade-out ramps towards the logged volumes, -1 until logged.
    StartMusicFadeIn(1.0f);
    UpdateBusFades(0.5f);
    // Half of the 1 s fade has passed, so each volume is half of the unlogged -1. The fades send
    // their own three parameters, not the names in the bus table.
    EXPECT_EQ(Sent(), (Calls{{"Dialog_Volume", -0.5f}, {"Music_Volume", -0.5f}, {"SFX_Volume", -0.5f}}));
    UpdateBusFades(0.5f);
    EXPECT_EQ(Sent(), (Calls{{"Dialog_Volume", -1.0f}, {"Music_Volume", -1.0f}, {"SFX_Volume", -1.0f}}));
    UpdateBusFades(0.5f);
    EXPECT_TRUE(Sent().empty()) << "idle";

    // Gives the fade-out a music volume other than 100 to log. The call this makes itself is
    // thrown away by the next line, so that the later comparison holds fade calls alone.
    SetGameRtpc(eBus::kMusic, 80.0f);
    (void)Sent();
    StartMusicFadeOut(2.0f);
    EXPECT_FLOAT_EQ(Fades().loggedMusic, 80.0f);
    UpdateBusFades(0.5f);
    // 0.5 s of 2 s leaves three quarters: 100 x 0.75 = 75 for dialog and SFX, 80 x 0.75 = 60 for
    // music.
    EXPECT_EQ(Sent(), (Calls{{"Dialog_Volume", 75.0f}, {"Music_Volume", 60.0f}, {"SFX_Volume", 75.0f}}));
    // A fade-in cancels the running fade-out at its next update.
    StartMusicFadeIn(0.0f);
    UpdateBusFades(0.5f);
    // A fade-in of length 0 reaches the logged volumes in one update: music returns to its own 80,
    // not to 100.
    EXPECT_EQ(Sent(), (Calls{{"Dialog_Volume", 100.0f}, {"Music_Volume", 80.0f}, {"SFX_Volume", 100.0f}}));
    // A negative remaining time means that no fade-out is running; the fade-out of length 0 below
    // ends in the same state.
    EXPECT_LT(Fades().fadeOutRemaining, 0.0f);

    StartMusicFadeOut(0.0f); // 0 s: silence at the next update
    UpdateBusFades(0.016f);
    EXPECT_EQ(Sent(), (Calls{{"Dialog_Volume", 0.0f}, {"Music_Volume", 0.0f}, {"SFX_Volume", 0.0f}}));
    EXPECT_LT(Fades().fadeOutRemaining, 0.0f);
}

TEST_F(GlobalControlsTest, TheRememberedMusicEventFollowsPostsStopsAndTheCheckpoint) {
    const uint64_t hit = StringHash64NoCase("Hit");
    // Posts on the music emitter and, because of the true, keeps the hash of the name as the
    // remembered event. The hash ignores case, which is why "hit" is found below.
    PostGlobalEvent("Hit", true);
    EXPECT_EQ(RememberedMusic(), hit);
    EXPECT_EQ(test::Object(music_->objectId).posts.size(), 1u);
    EXPECT_TRUE(IsMusicPlaying("hit"));
    EXPECT_FALSE(IsMusicPlaying("Loop"));
    EXPECT_FALSE(IsMusicPlaying(""));
    EXPECT_TRUE(IsMusicPlayingAnything());

    PostGlobalEvent("Loop", false); // another event without remember still forgets
    EXPECT_EQ(RememberedMusic(), 0u);
    // Only stores the hash; the count of four posts further down shows that nothing is posted
    // here.
    RememberMusic("Hit");
    EXPECT_EQ(RememberedMusic(), hit);
    StartMusicByName("Voice"); // does not touch the remembered event
    EXPECT_EQ(RememberedMusic(), hit);

    uint8_t saved[kRememberedMusicBytes];
    SaveRememberedMusic(saved);
    // The hash is saved low byte first: byte 0 holds its lowest eight bits and byte 7 its highest.
    EXPECT_EQ(saved[0], static_cast<uint8_t>(hit));
    EXPECT_EQ(saved[7], static_cast<uint8_t>(hit >> 56));

    StopMusic(); // "Hit" and "Voice" stop; "Loop" through its stop event
    EXPECT_EQ(RememberedMusic(), 0u);
    EXPECT_EQ(test::Object(music_->objectId).stops.size(), 2u);
    const size_t posts = test::Object(music_->objectId).posts.size();
    // The four are "Hit", "Loop", "Voice" and the stop event that StopMusic posts for "Loop".
    ASSERT_EQ(posts, 4u);
    EXPECT_EQ(test::Object(music_->objectId).posts.back().event, loopStop_->kitEvent);
    RestartRememberedMusic();
    EXPECT_EQ(test::Object(music_->objectId).posts.size(), posts) << "nothing remembered, nothing posted";

    // Seven bytes cannot hold the 64-bit hash: the restore is refused and the remembered event
    // stays 0.
    EXPECT_FALSE(RestoreRememberedMusic(saved, 7));
    EXPECT_EQ(RememberedMusic(), 0u);
    ASSERT_TRUE(RestoreRememberedMusic(saved, sizeof saved));
    EXPECT_EQ(RememberedMusic(), hit);
    // Only the hash was saved, so the event is found and posted again without its name.
    RestartRememberedMusic();
    ASSERT_EQ(test::Object(music_->objectId).posts.size(), posts + 1);
    EXPECT_EQ(test::Object(music_->objectId).posts.back().event, hit_->kitEvent);

    // The cinematic-skip load screen holds global music back, remembered event and all.
    SetCineSkipLoadScreenActive(true);
    PostGlobalEvent("Loop", true);
    EXPECT_EQ(RememberedMusic(), hit);
    EXPECT_EQ(test::Object(music_->objectId).posts.size(), posts + 1);
    SetCineSkipLoadScreenActive(false);
}

TEST_F(GlobalControlsTest, GameParametersFollowTheHeroTheCombatAndTheWind) {
    WwiseEmitter* hero = Make();
    // Just the first entry counts, and its 200 gives an intensity of 20, a tenth. Were the second
    // or third counted as well, the sum below would not be 20.
    const CombatEntry combat[] = {
        {{30.0f, 0.0f, 0.0f}, 200.0f, true},  // exactly at the range: counts
        {{0.0f, 0.0f, 30.01f}, 500.0f, true}, // just beyond
        {{1.0f, 0.0f, 0.0f}, 300.0f, false},  // near, but after someone else
    };
    GameParameterInputs in;
    in.havePlayer = true;
    in.heroEmitter = hero;
    in.heroSpeed = 3.0f;
    in.heroHealth = 50.0f;
    in.heroMaxHealth = 200.0f;
    in.wind = {0.0f, 0.0f, 2.0f};
    in.combat = combat;
    in.combatCount = 3;
    Server* server = nullptr;
    SendGameParameters(server, in);
    EXPECT_FLOAT_EQ(CombatIntensity(), 20.0f);
    // Groups everything an object was ever sent by parameter id. Unlike Sent() this keeps no
    // cursor, so the vectors grow from one update to the next and their sizes show whether a value
    // was sent again.
    auto parameters = [](WwiseEmitter* e) {
        std::map<uint32_t, std::vector<float>> by;
        for (const test::Parameter& p : test::Object(e->objectId).parameters) by[p.id].push_back(p.value);
        return by;
    };
    auto sent = parameters(hero);
    EXPECT_EQ(sent[GetIDFromString("SND_CHR_hero_speed")], std::vector<float>{3.0f});
    // Health is sent as a percentage: 50 of 200 is 25.
    EXPECT_EQ(sent[GetIDFromString("SND_CHR_hero_health")], std::vector<float>{25.0f});
    EXPECT_EQ(sent[GetIDFromString("Wind_Speed")], std::vector<float>{2.0f});
    ASSERT_EQ(sent[GetIDFromString("Wind_Direction")].size(), 1u);
    // A wind along +z has the direction 90 degrees, compared with a tolerance because it is a
    // computed angle.
    EXPECT_NEAR(sent[GetIDFromString("Wind_Direction")][0], 90.0f, 1e-4f);
    EXPECT_EQ(parameters(music_)[GetIDFromString("MX_global_intensity_thermometer")],
              std::vector<float>{20.0f});
    EXPECT_EQ(Sent(), (Calls{{"Health_Varek", 25.0f}}));

    // Speed and health only on change; wind, intensity and "Health_Varek" every update.
    in.heroHealth = 0.0f;
    in.heroMaxHealth = 0.0f; // no maximum: 0
    in.wind = {};
    SendGameParameters(server, in);
    sent = parameters(hero);
    // The speed is still 3, so its history keeps the single entry from the first update.
    EXPECT_EQ(sent[GetIDFromString("SND_CHR_hero_speed")].size(), 1u);
    EXPECT_EQ(sent[GetIDFromString("SND_CHR_hero_health")], (std::vector<float>{25.0f, 0.0f}));
    EXPECT_EQ(sent[GetIDFromString("Wind_Speed")], (std::vector<float>{2.0f, 0.0f}));
    EXPECT_EQ(Sent(), (Calls{{"Health_Varek", 0.0f}}));

    // No player: the intensity alone (nothing counts), nothing for the hero.
    in.havePlayer = false;
    SendGameParameters(server, in);
    // The combat entries are the same as before, yet the missing player alone brings the intensity
    // from 20 to 0.
    EXPECT_FLOAT_EQ(CombatIntensity(), 0.0f);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(parameters(hero)[GetIDFromString("Wind_Speed")].size(), 2u);

    // Without a player controller the gathered inputs have none.
    GameParameterNeighbours n;
    // The cast gives the lambda a controller pointer as its return type; a bare nullptr would make
    // it return std::nullptr_t.
    n.playerController = [] { return static_cast<goCreatureController*>(nullptr); };
    SetGameParameterNeighbours(n);
    CombatEntry storage[kMaxCombatEntries];
    GatherGameParameterInputs(&in, storage);
    EXPECT_FALSE(in.havePlayer);
    EXPECT_EQ(goSoldier_GetLinkedSoldier(nullptr), nullptr);
    EXPECT_EQ(GetCreatureEmitter(nullptr), nullptr);
    EXPECT_FLOAT_EQ(GetCreatureHealth(nullptr), 0.0f);
    EXPECT_FLOAT_EQ(GetCreatureMaxHealth(nullptr), 0.0f);
}

TEST_F(GlobalControlsTest, NamedStatesAndParametersSkipEmptyNames) {
    const size_t before = test::Global().parameters.size();
    SetGlobalRtpcByName("", 1.0f);
    SetGlobalRtpcByName(nullptr, 1.0f);
    EXPECT_EQ(test::Global().parameters.size(), before);
    SetGlobalRtpcByName("Health_Varek", 7.0f);
    EXPECT_EQ(Sent().back(), (std::pair<std::string, float>{"Health_Varek", 7.0f}));
    SetStateByName("Black_Screen", "Black_Screen_Off_03_Seconds");
    SetStateByName("Black_Screen", ""); // nothing
    SetStateByName("", "Black_Screen"); // nothing
    // The last known value of the group "Black_Screen", or 0 if the state was never set.
    auto state = [] {
        for (const auto& s : test::States())
            if (s.first == GetIDFromString("Black_Screen")) return s.second;
        return 0u;
    };
    // Still the first value, so neither of the two calls with an empty name touched the group.
    EXPECT_EQ(state(), GetIDFromString("Black_Screen_Off_03_Seconds"));
    SetStateByName("Black_Screen", "Black_Screen");
    EXPECT_EQ(state(), GetIDFromString("Black_Screen"));
    SetMusicSwitch(nullptr, "x"); // no group: nothing
}

// What the creature hooks answer in the accessor test.
struct CreatureWorld {
    goCreatureController* player = nullptr;
    goCreatureController* ai = nullptr;
    goSoldier* hero = nullptr;
    uint64_t heroHandle = 0;
};
// Global because the hooks below are lambdas without captures and have no other way to reach the
// creatures of the test.
CreatureWorld g_creatures;

TEST_F(GlobalControlsTest, CreatureAccessorsFeedTheGatheredInputs) {
    // The soldiers are built in place in static, aligned storage, so nothing destroys them on its
    // own: the end of the test calls both destructors.
    alignas(goSoldier) static unsigned char heroBytes[sizeof(goSoldier)], aiBytes[sizeof(goSoldier)];
    auto* hero = new (heroBytes) goSoldier(nullptr, nullptr);
    auto* enemy = new (aiBytes) goSoldier(nullptr, nullptr);
    ms::CreatureMeter heroHealth, enemyHealth;
    heroHealth.value = 50.0f;
    enemyHealth.value = 300.0f;
    hero->meters = &heroHealth;
    enemy->meters = &enemyHealth;
    hero->velocity = Vec4_Set(3.0f, 0.0f, 4.0f, 0.0f);
    enemy->localTransform.r[3] = Vec4_Set(30.0f, 0.0f, 0.0f, 1.0f); // exactly at the range
    goCreatureController player, brain;
    player.creature = hero;
    hero->brain = &player;
    brain.creature = enemy;
    static uint32_t soldierClass = 0;
    // The handle is tracked at its address inside g_creatures. soldierClass goes in by address and
    // is handed on as the tag afterwards, so this call has to come first.
    TypedHandle_CreateTracked(&g_creatures.heroHandle, nullptr, hero, &soldierClass);
    goSoldier_SetHandleTag(soldierClass);
    // The handle is passed back in because this assigns the whole struct; leaving it out would set
    // it to 0.
    g_creatures = {&player, &brain, hero, g_creatures.heroHandle};

    GameParameterNeighbours n;
    n.playerController = [] { return g_creatures.player; };
    n.aiControllers = [](goCreatureController** out, uint32_t) {
        out[0] = g_creatures.ai;
        return 1u;
    };
    n.targetHandle = [](const goSoldier* c) { return c != g_creatures.hero ? g_creatures.heroHandle : 0; };
    // Writes 200 for either creature but answers true for the hero alone. The accessor goes by the
    // answer, so the enemy's maximum is 0.
    n.maxHealthTuning = [](const goSoldier* c, float* maximum) {
        *maximum = 200.0f;
        return c == g_creatures.hero;
    };
    SetGameParameterNeighbours(n);

    EXPECT_FLOAT_EQ(GetCreatureHealth(hero), 50.0f);
    EXPECT_FLOAT_EQ(GetCreatureMaxHealth(hero), 200.0f);
    EXPECT_FLOAT_EQ(GetCreatureMaxHealth(enemy), 0.0f) << "no maximum-health tuning";
    EXPECT_EQ(goSoldier_GetLinkedSoldier(&brain), hero);
    EXPECT_EQ(goSoldier_GetLinkedSoldier(&player), nullptr) << "no target";
    EXPECT_EQ(GetCreatureEmitter(hero), nullptr) << "no object, no emitter";

    GameParameterInputs in;
    CombatEntry storage[kMaxCombatEntries];
    GatherGameParameterInputs(&in, storage);
    EXPECT_TRUE(in.havePlayer);
    // The speed is the length of the velocity: (3, 0, 4) gives 5.
    EXPECT_FLOAT_EQ(in.heroSpeed, 5.0f);
    EXPECT_FLOAT_EQ(in.heroHealth, 50.0f);
    EXPECT_FLOAT_EQ(in.heroMaxHealth, 200.0f);
    ASSERT_EQ(in.combatCount, 1u);
    EXPECT_TRUE(in.combat[0].targetsPlayer);
    EXPECT_FLOAT_EQ(in.combat[0].position.x, 30.0f);
    UpdateGameParameters(nullptr);
    // UpdateGameParameters gathers through the hooks and sends in one call. The enemy's health of
    // 300 gives 30.
    EXPECT_FLOAT_EQ(CombatIntensity(), 30.0f);
    EXPECT_EQ(Sent(), (Calls{{"Health_Varek", 25.0f}}));

    // The hook still answers the old handle, which no longer resolves. The enemy then has no
    // target, stops counting as after the player, and the intensity falls to 0.
    TypedHandle_Release(g_creatures.heroHandle);
    EXPECT_EQ(goSoldier_GetLinkedSoldier(&brain), nullptr) << "stale";
    UpdateGameParameters(nullptr);
    EXPECT_FLOAT_EQ(CombatIntensity(), 0.0f);

    goSoldier_SetHandleTag(0);
    g_creatures = {};
    // Controllers, soldiers and meters point at each other, and the meters are locals, so the
    // links are cut before the destructors run.
    player.creature = brain.creature = nullptr;
    hero->brain = nullptr;
    hero->meters = enemy->meters = nullptr;
    hero->~goSoldier();
    enemy->~goSoldier();
}

class PanningTest : public soundkit::testing::KitTest {
protected:
    // Empty on purpose: Run starts the kit itself, once the channel count is set.
    void SetUp() override {}
    void Run(uint32_t channels, uint32_t asked, uint32_t expected) {
        test::SetOutputChannels(channels);
        Start();
        EXPECT_EQ(sound::wwise::GetOutputChannelCount(), channels);
        SetPanningMode(asked);
        EXPECT_EQ(test::PanningRule(), expected) << channels << " channels, rule " << asked;
        KitTest::TearDown();
        // gtest calls TearDown once more after the test body; with this cleared the kit no longer
        // counts as started.
        started_ = false;
        test::SetOutputChannels(2);
    }
};

TEST_F(PanningTest, HeadphonesOnlyOnOutputsOfFewerThanThreeChannels) {
    EXPECT_EQ(sound::wwise::GetOutputChannelCount(), 0u) << "the kit is not running";
    // Rule 1 is kept on 2 channels and becomes 0 on 6; a request for 0 stays 0.
    Run(2, 1, 1);
    Run(2, 0, 0);
    Run(6, 1, 0);
}

} // namespace
} // namespace sound::wwise::testing
