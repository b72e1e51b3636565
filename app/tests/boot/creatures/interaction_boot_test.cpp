// The hero's use and an interaction with the shrine in the running sample (the shared run "level",
// app/tests/sample_run.h). In use-prompt mode, past the hero row's delay, the prompt driver puts
// "PB_R1BtnStatic" into prompt slot 0 and the HUD feed shows it once (behaviour event 311 with its
// name); a use press then runs the level script's "OnUseWorld". An interaction the hero starts on
// an interact zone put on "GO_Shrine" is held once and let go as finished: the next frame's pass
// ends it; the zone object's script heard the start before the level's, then the finish and the
// done (the hero has no object script of its own, so the creature's half of each pair is silent).
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/interaction/creature_interaction.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/player/player_controller.h"
#include "gameobjects/player/player_interaction.h"
#include "gameobjects/player/player_seams.h"
#include "lua/clients/lua_level_client.h"
#include "lua/lua_api.h"
#include "script/entity/interact_zone.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace interaction_boot {
namespace {

constexpr int kTurn = 46;
constexpr uint32_t kFramesAllowed = 90;
constexpr uint64_t kStaticPrompt = StringHash64NoCase("PB_R1BtnStatic");

enum class Phase { kStart, kPrompt, kUse, kHold, kRelease, kEnd, kDone };

struct InteractionRun {
    bool hero, shrine;
    uint64_t slotValue;                    // prompt slot 0 once the timed prompt showed
    uint8_t promptShown;                   // interactPromptShown then
    int32_t promptEvents;                  // 311 with the static prompt's name
    int32_t promptFrames;                  // frames until it showed
    bool used;                             // UseWorld's answer to the press
    int32_t useWorldBefore, useWorldCount; // the level script's count before and after the press
    bool startedRunning, runningWhileHeld, endedAfterRelease, aborted;
};
InteractionRun g_run{};
// Fixed buffers: nothing the run allocates may outlive it.
char g_heard[1024];
char g_promptLog[256]; // the frame and phase of each 311 with the static prompt
Phase g_phase = Phase::kStart;
InteractZone* g_zone = nullptr;
PlayerSeamHooks g_savedSeams{};

void CountUiEvent(int32_t id, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    if (id == kHudEventPromptName && b == 1 && a == uint32_t(kStaticPrompt) &&
        c == uint32_t(kStaticPrompt >> 32)) {
        ++g_run.promptEvents;
        const size_t used = std::strlen(g_promptLog);
        std::snprintf(g_promptLog + used, sizeof g_promptLog - used, "frame %u phase %d\n", Frame_Number(),
                      int(g_phase));
    }
    if (g_savedSeams.uiEvent != nullptr) g_savedSeams.uiEvent(id, a, b, c, d);
}

int32_t LuaInteger(const char* name) {
    lua_State* L = apptest::SampleLevelLuaState();
    if (L == nullptr) return -1;
    lua_getglobal(L, name);
    const int32_t value = lua_isnumber(L, -1) ? int32_t(lua_tointeger(L, -1)) : 0;
    lua_pop(L, 1);
    return value;
}

void KeepHeard() {
    if (apptest::SampleLevelLuaState() == nullptr) {
        std::snprintf(g_heard, sizeof g_heard, "(no level state)");
        return;
    }
    apptest::ReadSampleLevelList("interactionHeard", g_heard, sizeof g_heard);
}

void ClearHeard() {
    apptest::ClearSampleLevelList("interactionHeard");
}

void End() {
    KeepHeard();
    if (g_zone != nullptr) delete g_zone;
    g_zone = nullptr;
    if (g_player != nullptr) g_player->SetUsePromptMode(false);
    PlayerSeams_Install(&g_savedSeams);
    g_phase = Phase::kDone;
}

void Observe(const char* list, const char* step) {
    if (g_phase == Phase::kDone || !apptest::AtTheLevelsFrame(list, step)) return;
    goSoldier* hero = g_player != nullptr ? g_player->creature : nullptr;
    goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
    if (apptest::FramesOfTurn(kTurn) >= kFramesAllowed || (g_phase != Phase::kStart && hero == nullptr))
        return End();
    if (hero == nullptr || shrine == nullptr) return;
    switch (g_phase) {
    case Phase::kStart: {
        g_run.hero = g_run.shrine = true;
        g_savedSeams = PlayerSeams_Installed();
        PlayerSeamHooks counting = g_savedSeams;
        counting.uiEvent = &CountUiEvent;
        PlayerSeams_Install(&counting);
        PlayerHeroSetup row;
        const float delay = HeroSetup_GetCurrent(&row) ? row.promptDelay : 0.0f;
        g_player->SetUsePromptMode(true);
        g_player->usePromptTimer = delay + 0.5f;
        g_phase = Phase::kPrompt;
        g_run.promptFrames = 0;
        return;
    }
    case Phase::kPrompt:
        ++g_run.promptFrames;
        if (g_player->PromptSlotValue(0) != kStaticPrompt) return;
        g_run.slotValue = g_player->PromptSlotValue(0);
        g_run.promptShown = g_player->interactPromptShown;
        g_player->SetUsePromptMode(false);
        g_phase = Phase::kUse;
        return;
    case Phase::kUse:
        // The press the pad would give: the use button in the move state.
        ClearHeard();
        // The pad replay's earlier press was a use of the world too.
        g_run.useWorldBefore = LuaInteger("useWorldCount");
        hero->GetMoveState()->buttons |= kMoveButtonInteract;
        g_run.used = g_player->UseWorld();
        hero->GetMoveState()->buttons &= ~kMoveButtonInteract;
        g_run.useWorldCount = LuaInteger("useWorldCount");
        ClearHeard();
        g_zone = new InteractZone(GameObjectId_Of(shrine), nullptr, 0);
        InteractRequest_Start(hero, shrine, g_zone->handle, nullptr);
        g_run.startedRunning = goCreature_IsInteracting(hero);
        goCreature_LockInteraction(hero);
        g_phase = Phase::kHold;
        return;
    case Phase::kHold:
        g_run.runningWhileHeld = goCreature_IsInteracting(hero);
        goCreature_UnlockInteraction(hero, true);
        g_phase = Phase::kRelease;
        return;
    case Phase::kRelease:
        g_run.endedAfterRelease = !goCreature_IsInteracting(hero);
        g_run.aborted = goCreature_IsInteractionAborted(hero);
        return End();
    default:
        return;
    }
}

void Finish(apptest::SampleRecord& record) {
    record.Put("interaction.run", g_run);
    record.PutText("interaction.heard", g_heard);
    record.PutText("interaction.prompts", g_promptLog);
}

const bool kJoined = apptest::JoinSampleRun({"level", "interaction", kTurn,
                                             [] {
                                                 g_run = InteractionRun{};
                                                 g_phase = Phase::kStart;
                                             },
                                             &Observe, [] { return g_phase == Phase::kDone; }, &Finish});

TEST(InteractionBoot, TheUsePromptReachesTheHudAUseRunsTheLevelHookAndAShrineInteractionEndsFinished) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0);
    const InteractionRun run = record.Get<InteractionRun>("interaction.run");
    ASSERT_TRUE(run.hero) << "the hero was not up at the turn";
    ASSERT_TRUE(run.shrine);
    EXPECT_EQ(run.slotValue, kStaticPrompt) << "prompt slot 0 never held \"PB_R1BtnStatic\"";
    EXPECT_EQ(run.promptShown, 1);
    EXPECT_EQ(run.promptEvents, 1) << "the HUD is told of the prompt once:\n"
                                   << record.Text("interaction.prompts");
    EXPECT_TRUE(run.used);
    EXPECT_EQ(run.useWorldCount - run.useWorldBefore, 1)
        << "the level script's \"OnUseWorld\" once for the press";
    EXPECT_TRUE(run.startedRunning);
    EXPECT_TRUE(run.runningWhileHeld);
    EXPECT_TRUE(run.endedAfterRelease) << "the frame pass ends an interaction nobody holds";
    EXPECT_FALSE(run.aborted) << "the last holder let go with the finished mark";
    EXPECT_EQ(
        record.Text("interaction.heard"),
        "shrine OnInteractStart\nlevel OnInteractStart\nshrine OnInteractFinish\nshrine OnInteractDone\n")
        << "the zone object's half of each pair (the sample's hero has no object script of its own), the "
           "level's at the start";
}

} // namespace
} // namespace interaction_boot
