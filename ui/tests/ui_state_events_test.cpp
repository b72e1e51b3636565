/*
 * Checks the events that UI calls post to a script machine: which setters swallow a repeated
 * value, how argument words are filled, and when ticker lines are released. A test makes its calls
 * and then reads either the shared event log or what an onEvent callback recorded. The fixtures
 * build on each other, the ticker one adding the text system, a fixed frame time and fixed delays.
 * Changes to the hooks are followed by Install before the calls that depend on them.
 */
#include "ui/tests/ui_fixture.h"
#include "ui/ui_messages.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema.h"
#include "resources/dc/dc_client.h"
#include "sound/banks.h"
#include "sound/emitter.h"
#include "ui/text_object.h"
#include "ui/ui_tickers.h"

#include <cstring>

using namespace uitest;
using Lines = std::vector<std::string>;

// Adds one machine, "hud" in package "A", so a single post gives one log line, starting with
// "A/hud".
class UiStateEventsTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        AddMachine(Package("A"), "hud");
    }
};

TEST_F(UiStateEventsTest, ChangeDetectingSettersPostOnceUntilTheResetAndOthersPostAlways) {
    // A count of 1 for two calls marks a setter that remembers its last value; 2 marks one that
    // posts regardless.
    struct Case {
        const char* name;
        void (*call)();
        size_t postsOfTwoCalls; // two calls in a row
        size_t postsAfterReset; // one more call after UI_Reset
    };
    // Static, so the captureless lambda can name it and both calls pass the same pointer.
    static const char* const kText = "t";
    const Case cases[] = {
        {"enemy meter", [] { BhvrEvent_SetTriple312(2, 1, 50); }, 1, 1},
        {"item select", [] { UI_PostItemSelect(3, false); }, 1, 1},
        {"item select forced", [] { UI_PostItemSelect(3, true); }, 2, 1},
        {"UI control", [] { UI_PostUIControl(); }, 1, 1},
        {"test string", [] { UI_PostTestString(kText); }, 1, 1},
        {"display timer", [] { UI_PostDisplayTimer(true, 40, 12); }, 1, 1},
        {"autosave", [] { BhvrEvent_Send343(1); }, 2, 1},
        {"skipping", [] { UI_PostSkipping(1); }, 2, 1},
        {"commend", [] { UI_PostCommend(); }, 2, 1},
    };
    for (const Case& c : cases) {
        // Without this reset a value remembered from an earlier case could swallow the first post.
        // The log is cleared afterwards so that it holds only what the calls post.
        UI_Reset();
        Log().clear();
        c.call();
        c.call();
        EXPECT_EQ(Log().size(), c.postsOfTwoCalls) << c.name;
        UI_Reset();
        Log().clear();
        c.call();
        EXPECT_EQ(Log().size(), c.postsAfterReset) << c.name << " after the reset";
    }
    UI_Reset();
    Log().clear();
    BhvrEvent_SetTriple312(-1, -1, -1);
    EXPECT_TRUE(Log().empty()) << "the reset values themselves post nothing";
}

TEST_F(UiStateEventsTest, TheDisplayTimerIsHiddenWhileALineShowsOrOutsideAGame) {
    // Static because the hook lambda captures nothing, which lets the test leave the game halfway
    // through.
    static bool inGame = true;
    hooks_.inGame = [] { return inGame; };
    Install();
    UI_MessageState().menuId = 5; // a menu line shows
    UI_PostDisplayTimer(true, 40, 12);
    UI_PostDisplayTimer(true, 40, 12);
    UI_MessageState().menuId = 0;
    UI_PostDisplayTimer(true, 40, 12);
    inGame = false;
    UI_PostDisplayTimer(true, 40, 12);
    // Four calls give three events: the second repeats the hidden state and is swallowed. A hidden
    // timer has w1 at 0, and zero words are left out of the log line.
    EXPECT_EQ(Log(), (Lines{"A/hud 305 w2=40 w3=12", "A/hud 305 w1=1 w2=40 w3=12", "A/hud 305 w2=40 w3=12"}));
}

TEST_F(UiStateEventsTest, ArgumentWordsAreSignExtendedAndTheZoneReportPointsAtItsBuffer) {
    static uint64_t words[4];
    // Keeps the raw 64-bit words of the latest event, since the log text cannot show how a value
    // was widened.
    machineStore_.back()->onEvent = [](const UIScriptEvent& e) { std::memcpy(words, e.args, sizeof words); };
    UI_ShowFakeDeathScreen(1, -2);
    EXPECT_EQ(Log(), (Lines{"A/hud 10136", "A/hud 309 w1=1 w2=-2"}));
    // The 32-bit -2 has to fill the upper half with ones; widening without the sign would give
    // 0x00000000FFFFFFFE.
    EXPECT_EQ(words[2], 0xFFFFFFFFFFFFFFFEull);
    EXPECT_EQ(words[0], 0u) << "w0 stays 0";

    UI_PostZoneReport(1234);
    EXPECT_STREQ(reinterpret_cast<const char*>(words[1]), "[MSG:1234]");
    // The same address, not just equal text: the event carries a pointer to the buffer and no
    // copy.
    EXPECT_EQ(reinterpret_cast<const char*>(words[1]), UI_ZoneReportText());

    hooks_.buttonPromptsOff = [] { return true; };
    Install();
    UI_PostPromptProgress(100);
    EXPECT_EQ(int64_t(words[1]), -1) << "prompts off";
}

// With 0.5 s frames and 2 s delays, a queue lets a line go on every fourth frame at most.
class UiTickerTest : public UiStateEventsTest {
protected:
    void SetUp() override {
        UiStateEventsTest::SetUp();
        ASSERT_TRUE(TextSystem_Init());
        hooks_.tickerDelays = [](float out[5]) {
            for (int i = 0; i < 5; ++i) out[i] = 2.0f;
            return true;
        };
        hooks_.frameTimeStep = [] { return 0.5f; };
        Install();
        // Copies the text while the event is being delivered. The time is taken from the combat
        // queue whichever queue released the line, so times_ only means something for combat
        // lines.
        machineStore_.back()->onEvent = [this](const UIScriptEvent& e) {
            released_.push_back(reinterpret_cast<const char*>(e.args[1]));
            times_.push_back(Ticker_Queue(eTicker::kCombat)->runningTime);
        };
    }
    void TearDown() override {
        Ticker_Shutdown();
        TextSystem_Shutdown();
        UiStateEventsTest::TearDown();
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) Ticker_UpdateAll();
    }
    std::vector<std::string> released_;
    std::vector<float> times_;
};

TEST_F(UiTickerTest, LinesLeaveOneADelayApartInOrderAndAFullQueueDropsTheNewest) {
    Ticker_Combat("early", 0, 0);
    EXPECT_FALSE(Ticker_IsSetUp());
    Frames(1); // the settings exist now: set up (the line before did nothing)
    ASSERT_TRUE(Ticker_IsSetUp());
    released_.clear();
    times_.clear();
    Ticker_Combat("one", 1, 0);
    Ticker_Combat("two", 2, 0);
    Ticker_Combat("three", 3, 0);
    // The set-up frame has already brought the clock to 0.5, so these ten frames run from 1.0 to
    // 5.5 and cover the releases at 1.0, 3.0 and 5.0.
    Frames(10);
    EXPECT_EQ(released_, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(times_, (std::vector<float>{1.0f, 3.0f, 5.0f})) << "the first at once, then every 2 s";

    // No frame runs in between, so line0 to line31 fill the 32 places and line32 finds none.
    for (int i = 0; i < 33; ++i) Ticker_Feat(("line" + std::to_string(i)).c_str(), 0, 0);
    released_.clear();
    // The last of 32 lines leaves on frame 1 + 31 * 4 = 125, so 160 frames are enough.
    Frames(40 * 4);
    ASSERT_EQ(released_.size(), 32u) << "the 33rd waiting line was dropped";
    EXPECT_EQ(released_.back(), "line31");
}

TEST_F(UiTickerTest, AResetEmptiesTheQueuesAndTheNextLineLeavesAtOnce) {
    Frames(1);
    Ticker_Labor("a", 0, 0);
    Ticker_Labor("b", 0, 0);
    // Releases "a" only; "b" has to wait out the delay and is still queued at the reset.
    Frames(1);
    released_.clear();
    Ticker_ResetAll();
    // Eight frames are 4 s, longer than the delay, so "b" would have appeared had it survived.
    Frames(8);
    EXPECT_TRUE(released_.empty()) << "the waiting line went with its text";
    Ticker_Labor("c", 0, 0);
    Frames(1);
    EXPECT_EQ(released_, (std::vector<std::string>{"c"}));
    EXPECT_EQ(Ticker_Queue(eTicker::kLabor)->read, -1) << "empty again";
}

namespace {

// Members are destroyed in reverse order, so the emitter goes before the pool, parm and record it
// was built on.
struct UiEmitterFixture {
    sound::wwise::tSoundEmitter record{};
    dc::ClientBase::ClientParmBase parm;
    sound::wwise::InstancePool pool;
    std::unique_ptr<sound::wwise::WwiseEmitter> emitter;
};

} // namespace

TEST_F(UiTickerTest, ALineWithASoundPostsItsEventBeforeTheSound) {
    static sound::wwise::SoundEventClient click{StringHash64NoCase("UI_Click"), 1, 7, "UI_Click", {}};
    sound::wwise::EmitterNeighbours sound{};
    sound.findEvent = [](uint64_t hash, int32_t kind) -> const sound::wwise::SoundEventClient* {
        return hash == click.nameHash && kind == 1 ? &click : nullptr;
    };
    sound::wwise::SetEmitterNeighbours(sound);
    dc::InstallSchema();
    auto ui = std::make_unique<UiEmitterFixture>();
    ASSERT_TRUE(dc::InitTypeParm(&ui->parm, 11u | (2u << 16), "UIEmitter", &ui->record,
                                 dc::TypeNumberOf<sound::wwise::tSoundEmitter>::value));
    ui->emitter = std::make_unique<sound::wwise::WwiseEmitter>(&ui->parm, nullptr, &ui->pool);
    UI_FrameState().soundEmitter = ui->emitter.get();
    static sound::wwise::WwiseEmitter* emitter = ui->emitter.get();
    static std::vector<bool> soundAtEvent;
    soundAtEvent.clear();
    machineStore_.back()->onEvent = [](const UIScriptEvent&) {
        // A sentinel linked to itself means the emitter's list is empty, so false records that no
        // sound had been added when the event arrived.
        soundAtEvent.push_back(emitter->sentinel.next != &emitter->sentinel);
    };
    Frames(1);
    Ticker_Combat("Parried", 0, click.nameHash);
    Frames(1);
    EXPECT_EQ(soundAtEvent, (std::vector<bool>{false})) << "the event went out first";
    EXPECT_NE(emitter->sentinel.next, &emitter->sentinel) << "then the sound";
    // The shared pointer is cleared before the emitter is destroyed, so the frame state is not
    // left pointing at freed memory.
    UI_FrameState().soundEmitter = nullptr;
    ui->emitter.reset();
    sound::wwise::SetEmitterNeighbours({});
}
