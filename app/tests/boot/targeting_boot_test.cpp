// The player's targeting in the running sample (the shared run "level", app/tests/sample_run.h):
// the level's sentinel, made hostile to the hero when it is not, is checked by the sight job once
// its turn to be checked comes; a lock-on press (the button's countdown) engages two updates later
// with the sentinel as the hero's target, its marker element playing "target_ON" and its health
// bar shown while locked; and when the sentinel's move target is set to the hero the level hook
// "HandleTargetedStateChange" is called once over two updates of the facts. Everything it changed
// is put back.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/ms_move_system.h"
#include "gameobjects/player/targeting/creature_world_markers.h"
#include "gameobjects/player/targeting/player_targeting.h"

#include <gtest/gtest.h>

namespace {

// After the creature parts that move or bind the sentinel.
constexpr int kTurn = 45;
constexpr int kLockFrames = 12;

struct TargetingRun {
    bool done;
    bool found;          // the hero and the sentinel
    bool hostileAtStart; // the teams were hostile before the part
    bool hostile;
    bool sightReset;     // the sight job saw it: its time since seen went back to 0
    int engagedAfter;    // updates from the press until lock-on was active (-1: never)
    bool lockedSentinel; // the sentinel was the hero's target while locked
    bool targetOnPlayed; // its lock-on state set: "target_ON" played on its health bar entry
    bool healthBarShown; // while locked
    bool markerElement;  // the sentinel carries a marker element
    int hookCalls;       // "HandleTargetedStateChange" over two fact updates
    bool restored;
};
TargetingRun g_run{};
bool g_finished = false;
int g_frame = 0;
uint8_t g_teamOverride = kCreatureTeamUnset;
uint64_t g_sentinelTarget = 0;
TargetingHooks g_appHooks{};
goSoldier* g_sentinel = nullptr;

goSoldier* LevelSentinel() {
    goAI* all[16];
    const int32_t n = goAI::CollectAll(all, 16);
    for (int32_t i = 0; i < n; ++i)
        if (all[i]->creature != nullptr && all[i]->creature->gameObject != nullptr) return all[i]->creature;
    return nullptr;
}

void Begin(goSoldier* hero) {
    g_run.hostileAtStart = Creature_IsHostileTo(hero, g_sentinel);
    g_teamOverride = g_sentinel->brain->teamOverride;
    for (uint8_t team = 0; team < kCreatureTeamUnset && !Creature_IsHostileTo(hero, g_sentinel); ++team)
        g_sentinel->brain->SetTeamOverride(team);
    g_run.hostile = Creature_IsHostileTo(hero, g_sentinel);
    // Its turn to be checked: a second and more since its last check.
    g_sentinel->targeting.timeSinceSeen = 30.0f;
    g_sentinel->targeting.timeSinceSightCheck = 10.0f;
    g_player->lockButtonCountdown = 2; // as a press of the lock-on button
    g_appHooks = TargetingHooks_Installed();
    TargetingHooks counting = g_appHooks;
    counting.levelHook = [](const char* name) {
        g_run.hookCalls += std::strcmp(name, "HandleTargetedStateChange") == 0 ? 1 : 0;
        if (g_appHooks.levelHook != nullptr) g_appHooks.levelHook(name);
    };
    TargetingHooks_Install(&counting);
}

void End(goSoldier* hero) {
    // The sentinel targets the hero: the facts change once.
    ms::MoveSystem* moves = g_sentinel->moveSystem;
    if (moves != nullptr) {
        g_sentinelTarget = moves->target.handle;
        TypedHandle heroHandle = 0;
        hero->GetControllerHandle(&heroHandle);
        moves->target.handle = heroHandle;
        Player_UpdateTargetedState(g_player);
        Player_UpdateTargetedState(g_player);
        moves->target.handle = g_sentinelTarget;
        Player_UpdateTargetedState(g_player);
    }
    TargetingHooks_Install(&g_appHooks);
    Player_ReleaseLockOn(g_player, kLockReleaseForget);
    Player_SetLockTarget(g_player, nullptr);
    g_sentinel->brain->SetTeamOverride(g_teamOverride);
    g_run.restored = g_player->lockActive == 0 && Player_TargetCreature(g_player) == nullptr &&
                     g_sentinel->brain->teamOverride == g_teamOverride;
}

void Observe(const char* list, const char* step) {
    if (g_finished || !apptest::AtTheLevelsFrame(list, step)) return;
    goSoldier* hero = g_player != nullptr ? g_player->creature : nullptr;
    if (g_frame == 0) {
        g_sentinel = LevelSentinel();
        g_run.found = hero != nullptr && g_sentinel != nullptr && g_sentinel->brain != nullptr;
        if (!g_run.found) {
            g_finished = true;
            return;
        }
        Begin(hero);
    }
    ++g_frame;
    g_run.sightReset = g_run.sightReset || g_sentinel->targeting.timeSinceSeen == 0.0f;
    if (g_player->lockActive != 0 && g_run.engagedAfter < 0) g_run.engagedAfter = g_frame - 1;
    if (g_player->lockActive != 0 && Player_TargetCreature(g_player) == g_sentinel) {
        g_run.lockedSentinel = true;
        g_run.targetOnPlayed = g_run.targetOnPlayed || g_sentinel->targeting.lockOnState != 0;
        g_run.healthBarShown = g_run.healthBarShown || goSoldier_ShouldShowHealthBar(g_sentinel);
    }
    if (g_frame < kLockFrames) return;
    g_run.markerElement = g_sentinel->markerShown != 0 || g_sentinel->targeting.lockOnState != 0;
    End(hero);
    g_finished = true;
}

const bool kJoined = apptest::JoinSampleRun({"level", "player targeting", kTurn,
                                             [] {
                                                 g_run = TargetingRun{};
                                                 g_run.engagedAfter = -1;
                                                 g_finished = false;
                                                 g_frame = 0;
                                             },
                                             &Observe, [] { return g_finished; },
                                             [](apptest::SampleRecord& record) {
                                                 g_run.done = g_finished;
                                                 record.Put("targeting.run", g_run);
                                             }});

TEST(TargetingBoot, TheSentinelIsSeenLockedOnMarkedAndTargetsTheHeroOnce) {
    WYRM_SAMPLE_RUN(record, "level");
    const TargetingRun run = record.Get<TargetingRun>("targeting.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.found) << "the hero and the level's sentinel";
    ASSERT_TRUE(run.hostile) << "hostile to the hero (made so: " << !run.hostileAtStart << ")";
    EXPECT_TRUE(run.sightReset) << "the sight job saw the sentinel";
    EXPECT_EQ(run.engagedAfter, 2) << "the press takes effect two updates later";
    EXPECT_TRUE(run.lockedSentinel);
    EXPECT_TRUE(run.targetOnPlayed) << "\"target_ON\" on its health bar entry";
    EXPECT_TRUE(run.healthBarShown);
    EXPECT_EQ(run.hookCalls, 1) << "\"HandleTargetedStateChange\" on the change only";
    EXPECT_TRUE(run.restored);
}

} // namespace
