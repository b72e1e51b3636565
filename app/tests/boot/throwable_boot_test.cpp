// The hero's axe as a thrown weapon in the running game (the shared run "level"). The player
// package's set "ATT_HeroAxeThrowable" holds the same pooled "goHeroAxe" as a throwable entry
// (Type 1, equipped in the hand). The check swaps it in for the hand set the hero holds, watches
// the attachment pass build it, and then sees the axe registered for the frame's mode pass,
// visited by it every frame and held in the hand. A scripted throw of a kind whose flight class
// is not built yet is refused: no mode is made, the axe stays in the hand and the log names the
// kind. Last the hero gets its hand set back.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/player/player_controller.h"
#include "gameplay/weapons/throwable.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr int kTurn = 44;
constexpr uint32_t kFramesOfTheTurn = 60;
constexpr uint32_t kUpdatesAllowed = 30;
constexpr uint32_t kFramesWatched = 5;

struct ThrowableRun {
    bool hero;
    bool swapped;       // the hand set popped, "ATT_HeroAxeThrowable" pushed
    int32_t built;      // the attachment pass that built it
    bool throwable;     // its one attachment is a tThrowable with the axe
    bool registered;    // among the mode pass's throwables
    int32_t framesSeen; // frames watched with a visit each and the axe in the hand
    bool inHandEveryFrame;
    uint16_t status;
    bool refused;         // the throw of kind 2 made no mode and left the axe in the hand
    int32_t refusalLines; // "no throw-mode class for kind 2" in the log
    bool restored;
};
ThrowableRun g_run{};
goSoldier* g_hero = nullptr;
attachment::AttachmentSystem* g_system = nullptr;
const char* g_handSet = nullptr;
int g_phase = 0;
uint32_t g_updates = 0;
uint64_t g_lastVisits = 0;
bool g_finished = false;
tb::DebugSink g_previous = nullptr;
dc::tThrowModeData g_straight{};

void Watch(const char* text) {
    if (std::strstr(text, "no throw-mode class for kind 2") != nullptr) ++g_run.refusalLines;
    if (g_previous != nullptr) g_previous(text);
}

attachment::tThrowable* OnlyThrowable() {
    attachment::tThrowable* found = nullptr;
    int32_t count = 0;
    g_system->ForEach(0, [&](attachment::tAttachment* a) {
        ++count;
        found = dynamic_cast<attachment::tThrowable*>(a);
    });
    return count == 1 ? found : nullptr;
}

void Start() {
    g_hero = g_player != nullptr ? g_player->creature : nullptr;
    g_system = attachment::AttachmentSystem_Of(g_hero);
    g_run.hero = g_system != nullptr && g_hero->gameObject != nullptr;
    if (!g_run.hero) {
        g_phase = 9;
        return;
    }
    for (const char* name : {"ATT_HeroAxeEquipped", "ATT_Hero"})
        if (g_handSet == nullptr && g_system->PopAttachmentSetByName(name)) g_handSet = name;
    g_run.swapped = g_system->PushAttachmentSetByName("ATT_HeroAxeThrowable", 100);
    g_phase = g_run.swapped ? 1 : 9;
    g_updates = 0;
}

void SeeBuilt() {
    g_run.built = static_cast<int32_t>(g_updates);
    attachment::tThrowable* axe = OnlyThrowable();
    g_run.throwable = axe != nullptr && axe->object != nullptr;
    if (!g_run.throwable) {
        g_phase = 9;
        return;
    }
    for (int32_t i = 0; i < attachment::tThrowable::RegisteredCount(); ++i)
        if (attachment::tThrowable::Registered(i) == axe) g_run.registered = true;
    g_run.inHandEveryFrame = true;
    g_lastVisits = axe->modePassVisits;
    g_phase = 2;
}

void WatchFrame() {
    attachment::tThrowable* axe = OnlyThrowable();
    if (axe == nullptr) {
        g_phase = 9;
        return;
    }
    const bool visited = axe->modePassVisits == g_lastVisits + 1;
    g_lastVisits = axe->modePassVisits;
    g_run.status = axe->GetStatus();
    if (!visited || axe->GetStatus() != attachment::kTOSInHand) g_run.inHandEveryFrame = false;
    if (++g_run.framesSeen < static_cast<int32_t>(kFramesWatched)) return;
    // A script's throw of a straight flight, whose class is not built yet.
    g_straight = dc::tThrowModeData{};
    g_straight.Type = attachment::kTTStraight;
    g_straight.TimeDilation = 1.0f;
    g_straight.ThrowStatePickup = -1;
    axe->BeginThrow(&g_straight, &g_straight);
    g_run.refused =
        axe->mode == nullptr && axe->throwModeData == nullptr && axe->GetStatus() == attachment::kTOSInHand;
    g_phase = 3;
}

void Observe(const char* list, const char* step) {
    if (g_finished || std::strcmp(list, "frame") != 0 || std::strcmp(step, "ScriptsCameraBeams") != 0 ||
        apptest::WaitingForTheLevel())
        return;
    const bool late = apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn;
    if (g_phase == 0) {
        Start();
        return;
    }
    if (g_phase == 1) {
        ++g_updates;
        if ((g_system->flags & attachment::kAttachmentSystemBuilt) != 0)
            SeeBuilt();
        else if (g_updates >= kUpdatesAllowed || late)
            g_phase = 9;
        return;
    }
    if (g_phase == 2 && !late) {
        WatchFrame();
        return;
    }
    // The hero's hand set back for the turns after this one.
    if (g_run.hero && g_run.swapped) {
        (void)g_system->PopAttachmentSetByName("ATT_HeroAxeThrowable");
        g_run.restored = g_handSet == nullptr || g_system->PushAttachmentSetByName(g_handSet, 100);
    }
    g_hero = nullptr;
    g_system = nullptr;
    g_finished = true;
}

const bool kJoined = apptest::JoinSampleRun({"level", "throwable", kTurn,
                                             [] {
                                                 g_run = ThrowableRun{};
                                                 g_phase = 0;
                                                 g_updates = 0;
                                                 g_handSet = nullptr;
                                                 g_finished = false;
                                                 g_previous = tb::SetDebugSink(&Watch);
                                             },
                                             &Observe, [] { return g_finished; },
                                             [](apptest::SampleRecord& record) {
                                                 tb::SetDebugSink(g_previous);
                                                 record.Put("throwable.run", g_run);
                                             }});

TEST(ThrowableBoot, TheHerosAxeIsALiveThrowableVisitedEachFrameAndAnUnbuiltKindIsRefused) {
    WYRM_SAMPLE_RUN(record, "level");
    const ThrowableRun run = record.Get<ThrowableRun>("throwable.run");
    ASSERT_TRUE(run.hero);
    ASSERT_TRUE(run.swapped) << "\"ATT_HeroAxeThrowable\" among the player package's sets";
    EXPECT_GE(run.built, 1);
    ASSERT_TRUE(run.throwable) << "the set's one attachment is a throwable holding the axe";
    EXPECT_TRUE(run.registered) << "registered for the mode pass";
    EXPECT_EQ(run.framesSeen, static_cast<int32_t>(kFramesWatched));
    EXPECT_TRUE(run.inHandEveryFrame)
        << "one mode-pass visit a frame, in the hand; last status " << run.status;
    EXPECT_TRUE(run.refused) << "a kind without a class makes no mode";
    EXPECT_EQ(run.refusalLines, 1) << "logged once";
    EXPECT_TRUE(run.restored);
}

} // namespace
