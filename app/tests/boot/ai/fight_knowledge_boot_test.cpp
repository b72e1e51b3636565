// The hero's fight knowledge in the running game (the shared run "level", app/tests/sample_run.h).
// The level's sentinel, aimed at the hero stood beside it, sends fight-knowledge inputs each think
// ("OnAIUpdate"); the hero's fight knowledge runs one job a frame. The part reads the sentinel's
// published entry (its fight position and sight state), the fight position the script got from
// "AI:GetFightKnowledge", then stops the script's inputs and sees the sentinel leave at its next
// think; then puts the hero and the sentinel back as they were.
#include "app/services/creatures/fight_knowledge_services.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_level_call.h"
#include "app/tests/sample_run.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/ai/fight_knowledge/fight_knowledge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace fight_knowledge_boot {
namespace {

constexpr int kTurn = 87;
constexpr uint32_t kFramesOfTheTurn = 400;
constexpr float kSentinelPlace[2] = {-11.0f, 6.0f}; // its spawn object's x and z
constexpr float kHeroBeside[3] = {-8.0f, 0.0f, 5.0f};

struct KnowledgeRun {
    bool found;
    uint32_t firstFrames, lastFrames; // the hero's completed fight-knowledge frames
    int32_t framesWithEntry;
    float entryOffset;       // from the fight position to the sentinel, horizontally
    float entryFromSpawn;    // from the fight position to the spawn object's place
    float entryObstruction;  // seconds
    uint8_t entryNotTooLong; // the entry's "not obstructed too long" byte
    int32_t framesClear;     // frames whose entry had a clear line to the hero
    bool scriptPosition;     // the script's copy of "SeparatedPosition"
    float scriptOffset;      // from the script's copy to the entry's position
    bool leftAfterStopping;  // no entry once the script stopped sending
    int32_t framesToLeave;
    bool done;
};
KnowledgeRun g_run{};
int g_frame = 0;
int g_stoppedAt = -1;
goAI* g_ai = nullptr;
Mat44 g_heroFound = Mat44_Identity();

goSoldier* Hero() {
    goPlayer* player = goPlayer_Current();
    return player != nullptr ? player->creature : nullptr;
}

goAI* LevelSentinel() {
    goAI* all[16];
    const int32_t n = goAI::CollectAll(all, 16);
    for (int32_t i = 0; i < n; ++i) {
        goSoldier* c = all[i]->creature;
        if (c == nullptr || c->gameObject == nullptr) continue;
        Vec4 at;
        c->GetWorldPosition(&at);
        const float dx = Vec4_GetX(at) - kSentinelPlace[0], dz = Vec4_GetZ(at) - kSentinelPlace[1];
        if (dx * dx + dz * dz < 9.0f) return all[i];
    }
    return nullptr;
}

// The script's copy, as (x, z); false while it has none.
bool ScriptPosition(float* x, float* z) {
    bool got = false;
    apptest::RunInSampleLevel(
        "local p = sentinelFightPosition if p == nil then return nil end return p.x, p.z", 2,
        [&](lua_State* L) {
            if (!lua_isnumber(L, -2)) return;
            *x = float(lua_tonumber(L, -2));
            *z = float(lua_tonumber(L, -1));
            got = true;
        });
    return got;
}

void End() {
    if (g_run.found) {
        if (goSoldier* hero = Hero()) hero->Teleport(g_heroFound, 0);
        if (g_ai != nullptr && g_ai->creature != nullptr) g_ai->SetTarget(0);
    }
    apptest::RunInSampleLevel("sentinelSendsKnowledge = nil", 0, nullptr);
    g_ai = nullptr;
    g_run.done = true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    goSoldier* hero = Hero();
    if (g_frame++ == 0) {
        g_ai = LevelSentinel();
        g_run.found = hero != nullptr && g_ai != nullptr && g_ai->creature != nullptr;
        if (!g_run.found) return End();
        g_heroFound = hero->localTransform;
        Mat44 beside = g_heroFound;
        beside.r[3] = Vec4_Set(kHeroBeside[0], kHeroBeside[1], kHeroBeside[2], 1.0f);
        hero->Teleport(beside, 0);
        TypedHandle heroHandle = 0;
        hero->GetControllerHandle(&heroHandle);
        g_ai->SetTarget(heroHandle);
        g_run.firstFrames = FightKnowledgeServices_FramesOf(hero);
        return;
    }
    if (hero == nullptr || g_ai == nullptr || g_ai->creature == nullptr) return End();
    g_run.lastFrames = FightKnowledgeServices_FramesOf(hero);
    const FightKnowledge* holder = FightKnowledgeServices_HolderOf(hero);
    const uint64_t id = GameObjectId_Of(g_ai->creature->gameObject);
    const FightKnowledgeEntry* e = holder != nullptr ? FightKnowledge_Find(holder, id) : nullptr;
    if (g_stoppedAt < 0) {
        if (e == nullptr) return;
        ++g_run.framesWithEntry;
        Vec4 at;
        g_ai->creature->GetWorldPosition(&at);
        const float ex = Vec4_GetX(e->SeparatedPosition), ez = Vec4_GetZ(e->SeparatedPosition);
        g_run.entryOffset = std::hypot(ex - Vec4_GetX(at), ez - Vec4_GetZ(at));
        g_run.entryFromSpawn = std::hypot(ex - kSentinelPlace[0], ez - kSentinelPlace[1]);
        g_run.entryObstruction = e->obstructionTime;
        g_run.entryNotTooLong = e->notObstructedTooLong;
        g_run.framesClear += e->clearLineOfSight != 0 ? 1 : 0;
        float sx = 0, sz = 0;
        if (ScriptPosition(&sx, &sz)) {
            // Every AI of the level shares the script's global: the copy is some AI's entry.
            g_run.scriptPosition = true;
            g_run.scriptOffset = 1e9f;
            goAI* all[16];
            const int32_t n = goAI::CollectAll(all, 16);
            for (int32_t i = 0; i < n; ++i) {
                if (all[i]->creature == nullptr || all[i]->creature->gameObject == nullptr) continue;
                const FightKnowledgeEntry* other =
                    FightKnowledge_Find(holder, GameObjectId_Of(all[i]->creature->gameObject));
                if (other == nullptr) continue;
                g_run.scriptOffset =
                    std::min(g_run.scriptOffset, std::hypot(sx - Vec4_GetX(other->SeparatedPosition),
                                                            sz - Vec4_GetZ(other->SeparatedPosition)));
            }
        }
        // Seen for a while with the script's copy: the script stops sending.
        if (g_run.framesWithEntry >= 30 && g_run.scriptPosition) {
            apptest::RunInSampleLevel("sentinelSendsKnowledge = false", 0, nullptr);
            g_stoppedAt = g_frame;
        }
        return;
    }
    if (e == nullptr) {
        g_run.leftAfterStopping = true;
        g_run.framesToLeave = g_frame - g_stoppedAt;
        End();
    }
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "fight knowledge", kTurn,
                            [] {
                                g_run = KnowledgeRun{};
                                g_frame = 0;
                                g_stoppedAt = -1;
                                g_ai = nullptr;
                            },
                            &Observe,
                            [] {
                                if (!g_run.done && apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn) End();
                                return g_run.done;
                            },
                            [](apptest::SampleRecord& record) {
                                if (!g_run.done) End();
                                record.Put("fightknowledge.run", g_run);
                            }});

TEST(FightKnowledgeBoot, TheSentinelsFightPositionAndSightComeFromTheHerosFightKnowledge) {
    WYRM_SAMPLE_RUN(record, "level");
    const KnowledgeRun run = record.Get<KnowledgeRun>("fightknowledge.run");
    ASSERT_TRUE(run.found);
    EXPECT_GT(run.firstFrames, 0u) << "the hero's fight knowledge runs from the start";
    EXPECT_GT(run.lastFrames, run.firstFrames + 30) << "one frame of fight knowledge a game frame";
    ASSERT_GE(run.framesWithEntry, 30) << "the sentinel's inputs put it in the hero's fight knowledge";
    // Without zones or neighbours its fight position stays where it joined, by its spawn place, while
    // it steps toward the hero.
    EXPECT_LT(run.entryFromSpawn, 3.0f);
    EXPECT_LT(run.entryOffset, 3.0f);
    EXPECT_TRUE(std::isfinite(run.entryObstruction));
    EXPECT_GE(run.entryObstruction, 0.0f);
    EXPECT_GT(run.framesClear, 0) << "nothing stands between the sentinel and the hero beside it";
    if (run.framesClear == run.framesWithEntry) EXPECT_EQ(run.entryNotTooLong, 1);
    EXPECT_TRUE(run.scriptPosition) << "AI:GetFightKnowledge gave the script its SeparatedPosition";
    EXPECT_LT(run.scriptOffset, 0.5f) << "the script's copy is an entry of the hero's fight knowledge";
    EXPECT_TRUE(run.leftAfterStopping) << "a think without inputs leaves the record cleared";
    EXPECT_LT(run.framesToLeave, 120);
}

} // namespace
} // namespace fight_knowledge_boot
