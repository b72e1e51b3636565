// The sound values of the options record and the game flow, and the voice folder, over a
// started kit.
#include "app/flow/game_flow.h"
#include "app/flow/game_flow_neighbours.h"
#include "app/services/presentation/platform_services.h"
#include "platform/language/language_list.h"
#include "platform/options/options_record.h"
#include "shim/soundkit/tests/kit_fixture.h"
#include "sound/global_controls.h"
#include "sound/sound_server.h"
#include "sound/voice_language.h"

#include <string>
#include <utility>
#include <vector>

namespace sound_wiring {
namespace {

using namespace soundkit;
namespace ww = sound::wwise;

// The globals keep a pointer to this table, so it has to outlive each test. Its order matters: the
// tests address buses by position, with 0 for music, 1 for dialog and 5 for the last pad bus.
ww::tSoundBusVolumeRTPC g_entries[] = {
    {0, {}, "Music", "Bus_Music"},
    {1, {}, "Dialog", "Bus_Dialog"},
    {2, {}, "SFX", "Bus_SFX"},
    {3, {}, "PadMusic", "Bus_PadMusic"},
    {4, {}, "PadDialog", "Bus_PadDialog"},
    {5, {}, "PadSFX", "Bus_PadSFX"},
};

// Runs each test on a started kit with the six-bus table above in place of the default globals,
// and reports what reached the engine through Sent().
class SoundWiring : public soundkit::testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        ww::tSoundWwiseGlobals globals = ww::DefaultGlobals();
        globals.busVolumeRtpcs = g_entries;
        globals.busVolumeRtpcCount = 6;
        ww::SetGlobals(globals);
        // Comes after SetGlobals, so that the reset works on the six test buses. The tests rely on
        // buses starting at 100 and unmuted.
        ww::ResetGlobalControls();
        GameFlowNeighbours_Install(nullptr);
    }
    void TearDown() override {
        // The default globals go back first, so the sound code no longer refers to the test's
        // table when the kit is torn down.
        ww::SetGlobals(ww::DefaultGlobals());
        ww::ResetGlobalControls();
        KitTest::TearDown();
    }
    /// The global game-parameter calls since the last look, as (name, value).
    std::vector<std::pair<std::string, float>> Sent() {
        // The kit's record of calls keeps growing, so seen_ marks how far the last look went.
        // Looking uses the calls up: a second Sent() with nothing in between is empty. The engine
        // knows parameters by id, so each id is matched against the hashed table names; an unknown
        // one appears as its decimal number.
        const std::vector<test::Parameter> all = test::Global().parameters;
        std::vector<std::pair<std::string, float>> out;
        for (size_t i = seen_; i < all.size(); ++i) {
            std::string name = std::to_string(all[i].id);
            for (const ww::tSoundBusVolumeRTPC& e : g_entries)
                if (GetIDFromString(e.rtpcName) == all[i].id) name = e.rtpcName;
            out.emplace_back(name, all[i].value);
        }
        seen_ = all.size();
        return out;
    }
    using Calls = std::vector<std::pair<std::string, float>>;
    size_t seen_ = 0;
};

TEST_F(SoundWiring, AnAppliedOptionsRecordSetsTheFirstThreeBusesAndThePanningRule) {
    OptionsLive live{};
    // The three parameters are in bus order: music, dialog, SFX. The pad buses get no call, which
    // the exact comparison with Sent() also proves.
    live.soundParams[0] = 40.0f;
    live.soundParams[1] = 50.0f;
    live.soundParams[2] = 60.0f;
    live.headphoneMode = 1;
    PlatformServices_ApplySoundOptions(live);
    EXPECT_EQ(Sent(), (Calls{{"Bus_Music", 40.0f}, {"Bus_Dialog", 50.0f}, {"Bus_SFX", 60.0f}}));
    EXPECT_EQ(ww::GetBusVolume(ww::eBus::kDialog), 50.0f);
    EXPECT_EQ(test::PanningRule(), 1u) << "headphones on a stereo output";
    live.headphoneMode = 0;
    PlatformServices_ApplySoundOptions(live);
    EXPECT_EQ(test::PanningRule(), 0u);
}

TEST_F(SoundWiring, TheFlowsTableIsTheBusVolumesAndTheBackgroundMuteKeepsThem) {
    SoundParameterTable* table = FlowNeighbour_SoundParameters();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->count, 6);
    EXPECT_FALSE(table->muted);
    EXPECT_EQ(table->entries[0].kind, 0);
    EXPECT_EQ(table->entries[0].value, 100.0f);
    EXPECT_STREQ(table->entries[5].name, "Bus_PadSFX");
    EXPECT_EQ(table->entries[2].engineId, GetIDFromString("Bus_SFX"));

    // One call both sends the value to the engine and stores it as the bus volume. The 70 set here
    // is what the unmute further down has to bring back.
    FlowNeighbour_SoundParameter(table->entries[0], 70.0f); // "sound parameter sent"
    EXPECT_EQ(Sent(), (Calls{{"Bus_Music", 70.0f}}));
    EXPECT_EQ(ww::GetBusVolume(ww::eBus::kMusic), 70.0f);

    GameFlowState& flow = GameFlow_State();
    // The flow state is global, so each field the mute depends on is set here and not assumed.
    flow.muteInBackground = 1;
    flow.pauseOnFocusLoss = 0;
    flow.backgroundMuted = 0;
    GameFlow_UpdateBackgroundMute(false);
    EXPECT_TRUE(ww::BusesMuted());
    // Kept in a local because Sent() hands out each call once, and both the count and the values
    // are checked.
    const Calls muted = Sent();
    ASSERT_EQ(muted.size(), 6u);
    for (const auto& [name, value] : muted) EXPECT_EQ(value, 0.0f) << name;
    table = FlowNeighbour_SoundParameters();
    EXPECT_TRUE(table->muted);
    EXPECT_EQ(table->entries[0].value, 70.0f) << "the mute keeps the stored volumes";

    // A script's volume write while muted (game_variables.cpp) is stored, not sent.
    table->entries[1].value = 30.0f;
    // The 30 was written straight into the entry without any call, so the table is fetched again
    // before the bus volume is compared.
    table = FlowNeighbour_SoundParameters();
    EXPECT_EQ(ww::GetBusVolume(ww::eBus::kDialog), 30.0f);
    EXPECT_TRUE(Sent().empty());

    GameFlow_UpdateBackgroundMute(true);
    EXPECT_FALSE(ww::BusesMuted());
    // Lifting the mute sends all six buses, each with its stored volume: music the 70 from before
    // the mute, dialog the 30 written during it, and the untouched ones their initial 100.
    EXPECT_EQ(Sent(), (Calls{{"Bus_Music", 70.0f},
                             {"Bus_Dialog", 30.0f},
                             {"Bus_SFX", 100.0f},
                             {"Bus_PadMusic", 100.0f},
                             {"Bus_PadDialog", 100.0f},
                             {"Bus_PadSFX", 100.0f}}));
    // Put back because the flow state outlives the test.
    flow.muteInBackground = 0;
    flow.backgroundMuted = 0;
}

// The voice language the hook reports as wanted. It lives outside the test so that a lambda
// without captures can read it, and a change in mid-test is seen at the next query.
int32_t g_speech = 1;

TEST_F(SoundWiring, TheSoundBankFolderFollowsTheVoiceSwitch) {
    ww::ResetVoiceLanguage();
    ww::VoiceSwitchHooks hooks;
    // Never calls the callback, so the switch has no bank to visit and can finish within the few
    // updates below.
    hooks.forEachBank = [](bool (*)(ww::SoundBankRecord*, void*), void*) {}; // no packages
    hooks.requested = [] { return g_speech; };
    ww::SetVoiceSwitchHooks(hooks);
    // wadSoundBankFolderPath reads its folder from this source (the platform services install it).
    EXPECT_STREQ(PlatformServices_VoiceFolder(), Language_GetSpeechName()) << "no voice language yet";
    ww::SetInitialVoiceLanguage(1);
    EXPECT_STREQ(PlatformServices_VoiceFolder(), "english(us)");
    g_speech = 2;
    // The switch may take several updates. The limit of ten makes a switch that never completes
    // fail at the next check instead of hanging the test.
    for (int frame = 0; frame < 10 && ww::GetVoiceLanguageIndex() != 2; ++frame) ww::UpdateVoiceLanguage();
    EXPECT_EQ(ww::GetVoiceLanguageIndex(), 2);
    EXPECT_STREQ(PlatformServices_VoiceFolder(), "french(france)") << "a switched game reads the new folder";

    // The hooks and the voice language are global, so both are reset, and g_speech returns to the
    // value the test starts from.
    ww::SetVoiceSwitchHooks({});
    ww::ResetVoiceLanguage();
    g_speech = 1;
}

} // namespace
} // namespace sound_wiring
