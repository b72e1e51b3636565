// The hero's axe thrown and called back in the running game (the shared run "level"). The
// check swaps in the axe's throwable set, throws it with the player package's straight record
// "TMD_HeroStraight" at a point above the shrine, watches it fly, and recalls it with the return
// record "TMD_HeroReturn". The level's "OnPlayerWeaponEvent" keeps the names it hears: the way back
// must bring "StartReturn", "OnCatch" and "BackInHand" in that order, and leave the axe in the hand
// with no mode. The shrine is never moved; the hero gets its hand set back.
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
#include "lua/lua_api.h"
#include "lua/lua_level_client.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kTurn = 52;
constexpr uint32_t kFramesOfTheTurn = 200;
constexpr int32_t kFramesOut = 12; // of flight before the recall
constexpr int32_t kFramesBackAllowed = 120;

struct ThrowFlightRun {
    bool hero;
    bool swapped;
    bool throwable;
    bool records; // both records found in the player package at their full size
    bool thrownOut;
    uint16_t statusOut; // the status right after the throw
    float flown;        // distance the axe moved during the outward frames
    float startToShrine, closestToShrine;
    bool recalled;      // the return mode took over
    int32_t framesBack; // frames until the axe was in the hand again (-1 never)
    bool inHandNoMode;
    char heard[256]; // the level's weapon events, one a line
    bool restored;
};
ThrowFlightRun g_run{};
goSoldier* g_hero = nullptr;
attachment::AttachmentSystem* g_system = nullptr;
attachment::tThrowable* g_axe = nullptr;
const dc::tThrowModeData* g_straight = nullptr;
const dc::tThrowModeData* g_return = nullptr;
const char* g_handSet = nullptr;
int g_phase = 0;
int32_t g_frames = 0;
Vec4 g_start, g_shrine;
bool g_finished = false;
int g_request = 0;

void ClearHeard() {
    lua_State* L = apptest::SampleLevelLuaState();
    if (L == nullptr) return;
    lua_newtable(L);
    lua_setglobal(L, "weaponEventsHeard");
}

void KeepHeard() {
    g_run.heard[0] = '\0';
    lua_State* L = apptest::SampleLevelLuaState();
    if (L == nullptr) return;
    lua_getglobal(L, "weaponEventsHeard");
    if (lua_istable(L, -1)) {
        for (int i = 1;; ++i) {
            lua_rawgeti(L, -1, i);
            if (!lua_isstring(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            const size_t used = std::strlen(g_run.heard);
            std::snprintf(g_run.heard + used, sizeof g_run.heard - used, "%s\n", lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

Vec4 AxeAt() {
    return g_axe->GetObjectTransform().r[3];
}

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
    g_shrine = Vec4_Add(at.r[3], Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f));
    g_run.swapped = apptest::SwapInHeroAxeThrowable(g_system, &g_handSet);
    wadContext* hero = WadStream_PlayerContext();
    g_straight = static_cast<const dc::tThrowModeData*>(
        BootPackages_FindAsset(hero, "TMD_HeroStraight", 333, sizeof(dc::tThrowModeStraight)));
    g_return = static_cast<const dc::tThrowModeData*>(
        BootPackages_FindAsset(hero, "TMD_HeroReturn", 332, sizeof(dc::tThrowModeReturn)));
    g_run.records = g_straight != nullptr && g_return != nullptr;
    g_phase = g_run.swapped && g_run.records ? 1 : 9;
    g_frames = 0;
}

void Throw() {
    g_axe = apptest::OnlyThrowable(g_system);
    g_run.throwable = g_axe != nullptr && g_axe->object != nullptr && g_axe->IsInHand();
    if (!g_run.throwable) {
        if (++g_frames > 30) g_phase = 9;
        return;
    }
    ClearHeard();
    // The throw node's throw at a point: begun, let go, sent out at the point.
    g_axe->BeginThrow(g_straight, &g_request);
    g_axe->ReleaseByMode();
    g_axe->releasePending = 0;
    g_axe->targetPoint = g_shrine;
    g_axe->ThrownOut(0.0f, false);
    g_run.thrownOut = g_axe->mode != nullptr && g_axe->throwModeData == g_straight;
    g_run.statusOut = g_axe->GetStatus();
    g_start = AxeAt();
    g_run.startToShrine = g_run.closestToShrine = apptest::Distance3(g_start, g_shrine);
    g_frames = 0;
    g_phase = g_run.thrownOut ? 2 : 8;
}

void Fly() {
    const float d = apptest::Distance3(AxeAt(), g_shrine);
    if (d < g_run.closestToShrine) g_run.closestToShrine = d;
    if (++g_frames < kFramesOut) return;
    g_run.flown = apptest::Distance3(AxeAt(), g_start);
    g_axe->StartReturnWith(true, g_return);
    g_run.recalled = g_axe->mode != nullptr && g_axe->mode->IsReturnMode();
    g_frames = 0;
    g_run.framesBack = -1;
    g_phase = g_run.recalled ? 3 : 8;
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
    KeepHeard();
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
        Fly();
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
    apptest::JoinSampleRun({"level", "throw flight", kTurn,
                            [] {
                                g_run = ThrowFlightRun{};
                                g_phase = 0;
                                g_frames = 0;
                                g_handSet = nullptr;
                                g_axe = nullptr;
                                g_finished = false;
                            },
                            &Observe, [] { return g_finished; },
                            [](apptest::SampleRecord& record) { record.Put("throwflight.run", g_run); }});

TEST(ThrowFlightBoot, TheHerosAxeFliesOutStraightAndComesBackToTheHandWithItsEventsInOrder) {
    WYRM_SAMPLE_RUN(record, "level");
    const ThrowFlightRun run = record.Get<ThrowFlightRun>("throwflight.run");
    ASSERT_TRUE(run.hero) << "the hero, its attachments and the shrine";
    ASSERT_TRUE(run.records) << "\"TMD_HeroStraight\" and \"TMD_HeroReturn\" in the player package";
    ASSERT_TRUE(run.swapped);
    ASSERT_TRUE(run.throwable);
    ASSERT_TRUE(run.thrownOut) << "the straight record built its flight";
    EXPECT_EQ(run.statusOut, attachment::kTOSInFlightOut);
    EXPECT_GT(run.flown, 1.0f) << "the axe left the hand";
    EXPECT_LT(run.closestToShrine, run.startToShrine - 1.0f) << "towards the shrine";
    ASSERT_TRUE(run.recalled) << "the return record took over";
    EXPECT_GT(run.framesBack, 0) << "back in the hand; heard:\n" << run.heard;
    EXPECT_TRUE(run.inHandNoMode);
    const char* start = std::strstr(run.heard, "StartReturn\n");
    const char* caught = start != nullptr ? std::strstr(start, "OnCatch\n") : nullptr;
    const char* back = caught != nullptr ? std::strstr(caught, "BackInHand\n") : nullptr;
    EXPECT_NE(back, nullptr) << "\"StartReturn\", \"OnCatch\", \"BackInHand\" in that order; heard:\n"
                             << run.heard;
    EXPECT_TRUE(run.restored);
}

} // namespace
