// A sentinel's fighting in the running game (the shared run "level", app/tests/sample_run.h).
// The level's sentinel, hostile to the hero by the game data's teams and alive as its creator
// made it, has the hero stood beside it and its AI aimed at the hero (nothing in the game picks
// targets yet); the level
// script's "OnAIUpdate" then runs "AI:RunDTree" on "DT_Sentinel" each think. The part watches the
// actions it takes (a difficulty selector, a distance test and a leaf of two attacks of weights 1
// and 3), the fight slot each holds in the hero's fight book, the cooldowns counting down, and the
// hero's book listing the sentinel as an attacker within its weight limits; then puts the hero and
// the sentinel back as they were.
#include "app/services/creatures/fight_services.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/creatures/ai/fight/ai_decision.h"
#include "gameobjects/creatures/ai/fight/ai_fight_decisions.h"
#include "gameobjects/creatures/ai/fight/fight_system.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/detail/package_scope.h"
#include "gameobjects/go_game_object.h"
#include "save/enemy_save_ai.h"

#include <gtest/gtest.h>

#include <cstring>

namespace fight_decision_boot {
namespace {

constexpr int kTurn = 49;
constexpr uint32_t kFramesOfTheTurn = 300;
constexpr float kSentinelPlace[2] = {-11.0f, 6.0f}; // its spawn object's x and z
constexpr float kSentinelReach = 3.0f;
constexpr float kHeroBeside[3] = {-8.0f, 0.0f, 5.0f};

struct FightRun {
    bool found;
    float health;           // the sentinel's as the turn found it
    int32_t deathState;
    bool hostile;           // by the game data's teams
    int32_t chosen[2];      // Swipe (weight 1), Slam (weight 3)
    int32_t slotsSeen;      // frames with the sentinel's slot on the hero's book
    int32_t mostSlotWeight; // the hero's used fight weight at most
    int16_t fightLimit;     // the hero's fight weight limit then
    bool overLimit;         // used weight ever above the limit
    bool attackerListed;
    bool attackerAggressive;
    uint8_t reason;        // the attacker's drop reason when last seen
    uint8_t desiredRadius; // the sentinel's fight intent then
    int32_t mostOwnCooldowns;
    int32_t mostGlobalCooldowns;
    float firstOwnRemaining, lastOwnRemaining; // the newest own cooldown entry, counted down
    bool done;
};
FightRun g_run{};
int g_frame = 0;
Mat44 g_heroFound = Mat44_Identity();
const void* g_lastAction = nullptr;
const void* g_watchedCooldown = nullptr;

goSoldier* Hero() {
    goPlayer* player = goPlayer_Current();
    return player != nullptr ? player->creature : nullptr;
}
goAI* g_ai = nullptr;

// The AI creature nearest the spawn object's place.
goAI* LevelSentinel() {
    goAI* all[16];
    const int32_t n = goAI::CollectAll(all, 16);
    for (int32_t i = 0; i < n; ++i) {
        goSoldier* c = all[i]->creature;
        if (c == nullptr || c->gameObject == nullptr) continue;
        Vec4 at;
        c->GetWorldPosition(&at);
        const float dx = Vec4_GetX(at) - kSentinelPlace[0], dz = Vec4_GetZ(at) - kSentinelPlace[1];
        if (dx * dx + dz * dz < kSentinelReach * kSentinelReach) return all[i];
    }
    return nullptr;
}
goAI* SentinelAI() {
    return g_ai;
}

const void* g_seen[8] = {};

const char* NameOf(const void* action) {
    const char* name = nullptr;
    std::memcpy(&name, static_cast<const uint8_t*>(action) + kAIActionName, sizeof name);
    return name != nullptr ? name : "";
}

void End() {
    if (g_run.found) {
        if (goSoldier* hero = Hero()) hero->Teleport(g_heroFound, 0);
        if (g_ai != nullptr && g_ai->creature != nullptr) {
            g_ai->SetTarget(0);
        }
    }
    g_ai = nullptr;
    g_run.done = true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    goSoldier* hero = Hero();
    if (g_frame++ == 0) {
        g_ai = LevelSentinel();
        goAI* ai = g_ai;
        g_run.found = hero != nullptr && ai != nullptr && ai->creature != nullptr;
        if (!g_run.found) return End();
        g_run.health = ai->creature->GetHealth();
        g_run.deathState = ai->creature->deathState;
        g_run.hostile = Creature_IsHostileTo(hero, ai->creature);
        g_heroFound = hero->localTransform;
        Mat44 beside = g_heroFound;
        beside.r[3] = Vec4_Set(kHeroBeside[0], kHeroBeside[1], kHeroBeside[2], 1.0f);
        hero->Teleport(beside, 0);
        TypedHandle heroHandle = 0;
        hero->GetControllerHandle(&heroHandle);
        ai->SetTarget(heroHandle);
        return;
    }
    goAI* ai = SentinelAI();
    if (hero == nullptr || ai == nullptr || ai->creature == nullptr) return End();
    // An action taken shows as current, then in the own cooldown list once completed.
    const void* taken[kAICooldownCapacity + 1];
    int32_t n = 0;
    if (ai->pendingAction != nullptr) taken[n++] = ai->pendingAction;
    for (int32_t i = 0; i < ai->ownCooldowns.count; ++i) taken[n++] = ai->ownCooldowns.entries[i].action;
    for (int32_t i = 0; i < n; ++i) {
        int32_t k = 0;
        while (k < 8 && g_seen[k] != nullptr && g_seen[k] != taken[i]) ++k;
        if (k == 8 || g_seen[k] == taken[i]) continue;
        g_seen[k] = taken[i];
        const char* name = NameOf(taken[i]);
        if (std::strcmp(name, "Swipe") == 0) ++g_run.chosen[0];
        if (std::strcmp(name, "Slam") == 0) ++g_run.chosen[1];
    }
    g_lastAction = ai->pendingAction;
    TypedHandle sentinelHandle = 0;
    ai->creature->GetControllerHandle(&sentinelHandle);
    if (const tFightSystem* book = FightServices_BookOf(hero)) {
        if (book->FindFightSlot(sentinelHandle) >= 0) ++g_run.slotsSeen;
        g_run.mostSlotWeight = std::max<int32_t>(g_run.mostSlotWeight, book->GetUsedFightWeight());
        g_run.fightLimit = book->fightWeightLimit;
        if (book->GetUsedFightWeight() > book->fightWeightLimit) g_run.overLimit = true;
        for (int32_t i = 0; i < book->attackerCount; ++i)
            if (book->attackers[i].handle == sentinelHandle) {
                g_run.attackerListed = true;
                g_run.reason = uint8_t((book->attackers[i].flags & kFightAttackerReasonMask) >>
                                       kFightAttackerReasonShift);
                g_run.desiredRadius = goAI_GetFightIntent(ai).desiredRadius;
                if ((book->attackers[i].flags & kFightAttackerAggressive) != 0)
                    g_run.attackerAggressive = true;
            }
    }
    const goAICooldownList& own = ai->ownCooldowns;
    g_run.mostOwnCooldowns = std::max(g_run.mostOwnCooldowns, own.count);
    g_run.mostGlobalCooldowns = std::max(g_run.mostGlobalCooldowns, AIDecision_GlobalCooldowns()->count);
    if (g_watchedCooldown == nullptr && own.count > 0) {
        g_watchedCooldown = own.entries[0].action;
        g_run.firstOwnRemaining = own.entries[0].remaining;
    }
    for (int32_t i = 0; g_watchedCooldown != nullptr && i < own.count; ++i)
        if (own.entries[i].action == g_watchedCooldown) g_run.lastOwnRemaining = own.entries[i].remaining;
    // Done once an action ran its course, its cooldown has run a while and the book listed it.
    if (g_run.chosen[0] + g_run.chosen[1] > 0 && g_run.slotsSeen > 0 && g_run.attackerListed &&
        g_run.firstOwnRemaining - g_run.lastOwnRemaining > 0.25f)
        End();
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "fight decisions", kTurn,
                            [] {
                                g_run = FightRun{};
                                g_frame = 0;
                                g_lastAction = g_watchedCooldown = nullptr;
                                for (const void*& seen : g_seen) seen = nullptr;
                                g_ai = nullptr;
                            },
                            &Observe,
                            [] {
                                if (!g_run.done && apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn) End();
                                return g_run.done;
                            },
                            [](apptest::SampleRecord& record) {
                                if (!g_run.done) End();
                                record.Put("fight.run", g_run);
                            }});

TEST(FightDecisionBoot, TheSentinelChoosesAttacksAndHoldsSlotsOnTheHerosFightBook) {
    WYRM_SAMPLE_RUN(record, "level");
    const FightRun run = record.Get<FightRun>("fight.run");
    ASSERT_TRUE(run.found);
    ASSERT_GT(run.health, 0.0f) << "the creator's sentinel is alive";
    ASSERT_EQ(run.deathState, 0);
    ASSERT_TRUE(run.hostile) << "the hero's and the sentinel's teams are hostile in the game data";
    EXPECT_GT(run.chosen[0] + run.chosen[1], 0) << "no action chosen";
    EXPECT_GT(run.slotsSeen, 0) << "no fight slot on the hero's book";
    EXPECT_TRUE(run.attackerListed);
    EXPECT_TRUE(run.attackerAggressive) << "drop reason " << FightDropReason_Name(run.reason)
                                        << ", desired radius " << int(run.desiredRadius);
    EXPECT_EQ(run.fightLimit, 4);
    EXPECT_GE(run.mostSlotWeight, 1);
    EXPECT_FALSE(run.overLimit);
    EXPECT_GE(run.mostOwnCooldowns, 1);
    EXPECT_GE(run.mostGlobalCooldowns, 1);
    EXPECT_GT(run.firstOwnRemaining - run.lastOwnRemaining, 0.25f) << "the own cooldown did not count down";
}

} // namespace
} // namespace fight_decision_boot
