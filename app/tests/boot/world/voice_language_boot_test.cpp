// The voice-over language switch in the running sample (the shared run "level",
// app/tests/sample_run.h): the level's localized bank "Zez100_Uzazi_VO" comes up from the
// "english(us)" folder; the part sets speech language 2, and the switch posts "SND_Stop_All_VO" on
// kit object 0, unloads the bank, reads it again from the "french(france)" folder and registers its
// events again, with the frame naming the switch's frames.
#include "app/frame/frame_update.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/text/string_hash.h"
#include "filesystem/resource_path.h"
#include "platform/language/language_list.h"
#include "resources/wad_context.h"
#include "resources/wad_resource_index.h"
#include "resources/wad_server.h"
#include "shim/soundkit/test_view.h"
#include "sound/bank_record.h"
#include "sound/banks.h"
#include "sound/emitter.h"
#include "sound/voice_language.h"

#include <gtest/gtest.h>

#include <cstring>

namespace voice_language_boot {
namespace {

namespace ww = sound::wwise;

// After the conversation (turn 1), which speaks the bank's lines, and every other part of the run.
constexpr int kTurn = 9;
constexpr uint32_t kFrameLimit = 600;
constexpr char kVoiceBank[] = "Zez100_Uzazi_VO";
constexpr char kHeroVoice[] = "vo_zez100_idle_shrine";

struct BankSeen {
    bool found;
    bool localized;
    uint32_t state;
    uint32_t bankId;
    uint64_t bytesHash; // the kit's bytes
    char path[256];     // where a read of the bank's file goes now
};

struct VoiceRun {
    bool started, done;
    uint32_t requestFrame;
    int32_t indexBefore;
    char nameBefore[32];
    BankSeen before, during, after;
    uint32_t stateFrames[6]; // the first frame of each switch state
    bool stopFound;
    uint32_t stopEvent;
    bool stopPosted; // on kit object 0
    bool eventsGoneWhileUnloaded;
    bool eventsBefore, eventsAfter;
    bool bankInKitAfter;
    int32_t indexAfter;
    char nameAfter[32];
    bool complete;
    VoiceSwitchFrames report;
};
VoiceRun g_run{};

ww::SoundBankRecord* VoiceBank() {
    struct Find {
        ww::SoundBankRecord* bank = nullptr;
    } find;
    wadServer* wads = wadServer_Get();
    if (wads == nullptr) return nullptr;
    wads->ForEachContext(
        [](wadContext* wad, void* user) {
            auto* f = static_cast<Find*>(user);
            if (wad == nullptr) return true;
            wadResourceIter it(&wad->ResourceIndex(), 11, 1);
            while (svrClientParm* parm = it.Next()) {
                auto* bank = reinterpret_cast<ww::SoundBankRecord*>(parm);
                if (std::strncmp(bank->bankName, kVoiceBank, sizeof bank->bankName) == 0) f->bank = bank;
            }
            return f->bank == nullptr;
        },
        &find);
    return find.bank;
}

BankSeen See(const ww::SoundBankRecord* bank) {
    BankSeen seen{};
    if (bank == nullptr) return seen;
    seen.found = true;
    seen.localized = bank->localized != 0;
    seen.state = bank->state;
    seen.bankId = bank->bankId;
    uint64_t hash = 14695981039346656037ull;
    for (uint32_t i = 0; i < bank->bankSize; ++i) hash = (hash ^ bank->Bank()[i]) * 1099511628211ull;
    seen.bytesHash = hash;
    (void)wadBuildResourcePath(bank->bankName, seen.path, sizeof seen.path, kWRK_VoiceSoundBank);
    return seen;
}

bool VoiceEventsRegistered() {
    return ww::FindEventClient(StringHash64NoCase(kHeroVoice), 1) != nullptr &&
           ww::FindEventClient(StringHash64NoCase("vo_zez100_idle_shrine_son"), 1) != nullptr;
}

void Copy(char (&out)[32], const char* text) {
    std::snprintf(out, sizeof out, "%s", text != nullptr ? text : "");
}

void Observe(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0) return;
    if (g_run.done || apptest::WaitingForTheLevel()) return;
    ww::SoundBankRecord* bank = VoiceBank();
    if (!g_run.started) {
        g_run.started = true;
        g_run.before = See(bank);
        g_run.indexBefore = ww::GetVoiceLanguageIndex();
        Copy(g_run.nameBefore, ww::GetVoiceLanguageName());
        g_run.eventsBefore = VoiceEventsRegistered();
        if (const ww::SoundEventClient* stop =
                ww::FindEventClient(StringHash64NoCase("SND_Stop_All_VO"), 1)) {
            g_run.stopFound = true;
            g_run.stopEvent = stop->kitEvent;
        }
        g_run.requestFrame = Frame_Number();
        Language_SetSpeech(2); // read by the switch's next step
        return;
    }
    const ww::eVoiceSwitchState state = ww::VoiceSwitchState();
    if (state >= 0 && state < 6 && g_run.stateFrames[state] == 0) g_run.stateFrames[state] = Frame_Number();
    if ((state == ww::kVoiceSetLanguage || state == ww::kVoiceReloadBank) && !g_run.during.found) {
        g_run.during = See(bank);
        g_run.eventsGoneWhileUnloaded = !VoiceEventsRegistered();
    }
    const bool switched = state == ww::kVoiceSwitchIdle && ww::GetVoiceLanguageIndex() == 2;
    if ((switched && VoiceEventsRegistered()) || apptest::FramesOfTurn(kTurn) >= kFrameLimit) {
        g_run.done = true;
        g_run.after = See(bank);
        g_run.eventsAfter = VoiceEventsRegistered();
        g_run.indexAfter = ww::GetVoiceLanguageIndex();
        Copy(g_run.nameAfter, ww::GetVoiceLanguageName());
        g_run.complete = ww::VoiceLanguageSwitchComplete();
        g_run.report = Frame_VoiceSwitchFrames();
        for (const soundkit::test::Post& post : soundkit::test::Object(0).posts)
            g_run.stopPosted = g_run.stopPosted || (g_run.stopFound && post.event == g_run.stopEvent);
        for (soundkit::BankId id : soundkit::test::LoadedBanks())
            g_run.bankInKitAfter = g_run.bankInKitAfter || id == g_run.after.bankId;
    }
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "voice language", kTurn, [] { g_run = VoiceRun{}; }, &Observe, [] { return g_run.done; },
     [](apptest::SampleRecord& record) { record.Put("voice.run", g_run); }});

TEST(VoiceLanguageBoot, SpeechLanguageTwoReloadsTheLocalizedBankFromTheFrenchFolder) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const VoiceRun run = record.Get<VoiceRun>("voice.run");
    ASSERT_TRUE(run.started);
    // Before: the bank came up from the start-up language's folder, its lines registered.
    ASSERT_TRUE(run.before.found) << "the level holds the bank record \"" << kVoiceBank << "\"";
    EXPECT_TRUE(run.before.localized);
    EXPECT_EQ(run.before.state, ww::kBankRegistered);
    EXPECT_TRUE(run.eventsBefore);
    EXPECT_EQ(run.indexBefore, 1);
    EXPECT_STREQ(run.nameBefore, "english(us)");
    EXPECT_NE(std::strstr(run.before.path, "/soundbanks/english(us)/Zez100_Uzazi_VO.sbp"), nullptr)
        << run.before.path;
    // The stop of every voice line, posted on kit object 0.
    EXPECT_TRUE(run.stopFound) << "the main bank carries \"SND_Stop_All_VO\"";
    EXPECT_TRUE(run.stopPosted);
    // The states in order, a frame or more apart.
    for (int state = ww::kVoiceStopLines; state <= ww::kVoiceFinish; ++state)
        EXPECT_GT(run.stateFrames[state], run.requestFrame) << "state " << state;
    for (int state = ww::kVoiceUnloadBanks; state <= ww::kVoiceFinish; ++state)
        EXPECT_GT(run.stateFrames[state], run.stateFrames[state - 1]) << "state " << state;
    // Unloaded, then read again from the new language's folder.
    ASSERT_TRUE(run.during.found);
    EXPECT_EQ(run.during.state, ww::kBankUnloaded);
    EXPECT_TRUE(run.eventsGoneWhileUnloaded) << "the unload took its events out of the registry";
    EXPECT_NE(std::strstr(run.during.path, "/soundbanks/french(france)/Zez100_Uzazi_VO.sbp"), nullptr)
        << run.during.path;
    ASSERT_TRUE(run.done);
    EXPECT_EQ(run.after.state, ww::kBankRegistered);
    EXPECT_TRUE(run.eventsAfter);
    EXPECT_TRUE(run.bankInKitAfter);
    EXPECT_EQ(run.after.bankId, run.before.bankId);
    EXPECT_NE(run.after.bytesHash, run.before.bytesHash) << "the kit holds the French bank's bytes";
    EXPECT_EQ(run.indexAfter, 2);
    EXPECT_STREQ(run.nameAfter, "french(france)");
    EXPECT_TRUE(run.complete);
    // The run report's lines name the switch's first and last frames.
    EXPECT_GE(run.report.startFrame, run.requestFrame);
    EXPECT_LE(run.report.startFrame, run.stateFrames[ww::kVoiceStopLines]);
    EXPECT_GE(run.report.endFrame, run.stateFrames[ww::kVoiceFinish]);
    EXPECT_LE(run.report.endFrame, run.stateFrames[ww::kVoiceSwitchIdle]);
    EXPECT_EQ(run.report.index, 2);
}

} // namespace
} // namespace voice_language_boot
