// A grind throw of the hero's axe in the running game (the shared run "level"). The check swaps
// in the axe's throwable set and throws it with the player package's grind record "TMD_HeroGrind"
// at a point above the shrine: the axe hangs there spinning (suspended) for the record's spin time
// of 0.5 s, then the grind starts the return by itself (flown by the set's standard return, else
// by the player's "TMD_HeroReturn"), and it ends in the hand with no mode. The shrine is never
// moved; the hero gets its hand set back.
#include "app/boot/boot_packages.h"
#include "app/streaming/wad_stream.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_hero_axe.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/player/player_controller.h"
#include "gameplay/weapons/throwable.h"
#include "platform/time/frame_clock.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace grind_throw_boot {
namespace {

constexpr int kTurn = 59;
constexpr uint32_t kFramesOfTheTurn = 200;
constexpr int32_t kFramesGrindAllowed = 60;
constexpr int32_t kFramesBackAllowed = 120;

struct GrindRun {
    bool hero;
    bool swapped;
    bool record; // "TMD_HeroGrind" and "TMD_HeroReturn" in the player package at full size
    bool throwable;
    bool thrown;
    bool suspended;         // the status right after the throw
    bool spinning;          // the axe turned while it hung
    float drift;            // how far it moved while grinding
    int32_t framesGrinding; // until the return took over (-1 never)
    float secondsGrinding;  // the hero's frame steps over those frames
    bool returned;          // the mode after the grind is a return
    int32_t framesBack;     // until in the hand again (-1 never)
    bool inHandNoMode;
    bool restored;
};
GrindRun g_run{};
goSoldier* g_hero = nullptr;
attachment::AttachmentSystem* g_system = nullptr;
attachment::tThrowable* g_axe = nullptr;
const dc::tThrowModeData* g_grind = nullptr;
const dc::tThrowModeData* g_return = nullptr;
const char* g_handSet = nullptr;
int g_phase = 0;
int32_t g_frames = 0;
Vec4 g_start, g_shrine, g_firstAxis;
bool g_finished = false;
int g_request = 0;

void Start() {
    g_hero = g_player != nullptr ? g_player->creature : nullptr;
    g_system = attachment::AttachmentSystem_Of(g_hero);
    goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
    g_run.hero = g_system != nullptr && g_hero->gameObject != nullptr && shrine != nullptr;
    if (!g_run.hero) {
        g_phase = 9;
        return;
    }
    Mat44 at;
    shrine->transform.GetWorldMatrix(&at);
    g_shrine = Vec4_Add(at.r[3], Vec4_Set(0.0f, 2.0f, 0.0f, 0.0f));
    g_run.swapped = apptest::SwapInHeroAxeThrowable(g_system, &g_handSet);
    g_grind = static_cast<const dc::tThrowModeData*>(
        BootPackages_FindAsset(WadStream_PlayerContext(), "TMD_HeroGrind", 323, sizeof(dc::tThrowModeGrind)));
    g_return = static_cast<const dc::tThrowModeData*>(BootPackages_FindAsset(
        WadStream_PlayerContext(), "TMD_HeroReturn", 332, sizeof(dc::tThrowModeReturn)));
    g_run.record = g_grind != nullptr && g_return != nullptr;
    g_phase = g_run.swapped && g_run.record ? 1 : 9;
    g_frames = 0;
}

void Throw() {
    g_axe = apptest::OnlyThrowable(g_system);
    g_run.throwable = g_axe != nullptr && g_axe->object != nullptr && g_axe->IsInHand();
    if (!g_run.throwable) {
        if (++g_frames > 30) g_phase = 9;
        return;
    }
    g_axe->BeginThrow(g_grind, &g_request);
    g_axe->ReleaseByMode();
    g_axe->releasePending = 0;
    g_axe->targetPoint = g_shrine;
    g_axe->ThrownOut(0.0f, false);
    g_run.thrown = g_axe->mode != nullptr && g_axe->throwModeData == g_grind;
    g_run.suspended = g_axe->GetStatus() == attachment::kTOSSuspended;
    g_start = g_axe->GetObjectTransform().r[3];
    g_firstAxis = g_axe->GetObjectTransform().r[0];
    g_frames = 0;
    g_run.framesGrinding = g_run.framesBack = -1;
    g_phase = g_run.thrown ? 2 : 8;
}

void Grind() {
    ++g_frames;
    const int32_t group = g_hero->gameObject->timeGroup;
    if (group >= 0 && group < kTimeGroupCount) g_run.secondsGrinding += TimeGroupSteps[group];
    if (g_axe->mode != nullptr && g_axe->throwModeData == g_grind) {
        const Mat44 now = g_axe->GetObjectTransform();
        g_run.drift = std::max(g_run.drift, apptest::Distance3(now.r[3], g_start));
        if (apptest::Distance3(now.r[0], g_firstAxis) > 0.1f) g_run.spinning = true;
        if (g_frames >= kFramesGrindAllowed) g_phase = 8;
        return;
    }
    g_run.framesGrinding = g_frames;
    // The forced return: the set's standard return flies it, or (a set without one) the return
    // is started with no flight and the check recalls it with the player's return record.
    g_run.returned = (g_axe->mode != nullptr && g_axe->mode->IsReturnMode()) ||
                     (g_axe->mode == nullptr && g_axe->GetStatus() == attachment::kTOSInFlightReturn);
    if (g_run.returned && g_axe->mode == nullptr) g_axe->StartReturnWith(true, g_return);
    g_frames = 0;
    g_phase = g_run.returned ? 3 : 8;
}

void ComeBack() {
    ++g_frames;
    if (g_axe->IsInHand() && g_axe->mode == nullptr) {
        g_run.framesBack = g_frames;
        g_run.inHandNoMode = true;
        g_phase = 8;
    } else if (g_frames >= kFramesBackAllowed) {
        g_phase = 8;
    }
}

void Finish() {
    if (g_axe != nullptr && !g_axe->IsInHand()) g_axe->BackInHand();
    if (g_run.hero && g_run.swapped) {
        g_run.restored = apptest::RestoreHeroHandSet(g_system, g_handSet);
    }
    g_hero = nullptr;
    g_system = nullptr;
    g_axe = nullptr;
    g_finished = true;
}

void Observe(const char* list, const char* step) {
    if (g_finished || !apptest::AtTheLevelsFrame(list, step)) return;
    if (apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn && g_phase < 8) g_phase = g_phase == 0 ? 9 : 8;
    switch (g_phase) {
    case 0:
        Start();
        return;
    case 1:
        Throw();
        return;
    case 2:
        Grind();
        return;
    case 3:
        ComeBack();
        return;
    default:
        Finish();
        return;
    }
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "grind throw", kTurn,
                            [] {
                                g_run = GrindRun{};
                                g_phase = 0;
                                g_frames = 0;
                                g_handSet = nullptr;
                                g_axe = nullptr;
                                g_finished = false;
                            },
                            &Observe, [] { return g_finished; },
                            [](apptest::SampleRecord& record) { record.Put("grind.run", g_run); }});

TEST(GrindThrowBoot, TheHerosAxeGrindsInPlaceForItsSpinTimeAndThenComesBackByItself) {
    WYRM_SAMPLE_RUN(record, "level");
    const GrindRun run = record.Get<GrindRun>("grind.run");
    ASSERT_TRUE(run.hero) << "the hero, its attachments and the shrine";
    ASSERT_TRUE(run.record) << "\"TMD_HeroGrind\" and \"TMD_HeroReturn\" in the player package";
    ASSERT_TRUE(run.swapped);
    ASSERT_TRUE(run.throwable);
    ASSERT_TRUE(run.thrown) << "the grind record built its flight";
    EXPECT_TRUE(run.suspended);
    EXPECT_TRUE(run.spinning) << "it spins while it hangs";
    EXPECT_LT(run.drift, 1.0f) << "in one place, turning about its pivot";
    // The record's spin time of 0.5 s, give or take two frames.
    ASSERT_GT(run.framesGrinding, 0);
    const float step = run.secondsGrinding / static_cast<float>(run.framesGrinding);
    EXPECT_NEAR(run.secondsGrinding, 0.5f, 2.0f * step + 1e-3f);
    ASSERT_TRUE(run.returned) << "the forced return took over";
    EXPECT_GT(run.framesBack, 0) << "back in the hand";
    EXPECT_TRUE(run.inHandNoMode);
    EXPECT_TRUE(run.restored);
}

} // namespace
} // namespace grind_throw_boot
