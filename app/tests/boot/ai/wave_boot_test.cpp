// The shrine's guard wave in the running sample (the shared run "level", app/tests/sample_run.h):
// once its turn comes the part fires the level's creator entity "ENT_ShrineGuardWave" (its
// "TweakName" "WAV_ShrineGuard"), which starts the encounter of that name: one wave of three
// "CRT_Sentinel" enemies, one at once and never more than two alive, at the shrine's two spawn
// points. The game's frames spawn them; once two have been alive a while the part kills the
// living ones one at a time through the game's hit path, and their dying takes them out of their
// wave. It records what was spawned when, the most alive at once and the "EVT_WAVE_DONE" codes.
#include "app/services/world/wave_services.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/reflection/half_float.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/health/creature_death.h"
#include "gameobjects/creatures/hits/hit_process.h"
#include "gameobjects/go_game_object.h"
#include "gameplay/ai/encounter/wave_random.h"
#include "gameplay/ai/waves/wave_encounter.h"
#include "script/entity/entity_creators.h"
#include "script/entity/entity_system.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace wave_boot {
namespace {

constexpr int kTurn = 74;
constexpr uint32_t kFramesAllowed = 900;
constexpr uint32_t kFramesBetweenKills = 30;
constexpr uint32_t kFramesHeldAtTheMaximum = 90;

struct WaveRun {
    bool entityFound;
    bool started;
    int32_t spawnFrames[4]; // the turn's frame of each spawn
    int32_t spawned;
    int32_t maxAlive;
    int32_t kills;
    int32_t spawnedWhileHeld; // with two alive for a while
    int32_t doneCodes[4];
    int32_t doneCount;
    int32_t removed;
    int32_t liveEncounters; // while it ran
    int32_t liveWaves;
    bool done;
};
WaveRun g_run{};
uint32_t g_lastKill = 0;
uint32_t g_twoAliveSince = 0;
int32_t g_settle = 0;

WaveEncounter* Shrine() {
    for (WaveEncounter* e = WaveEncounter_First(); e != nullptr; e = e->next)
        if (e->hash == StringHash64NoCase("WAV_ShrineGuard")) return e;
    return nullptr;
}

void Kill(goSoldier* soldier) {
    static const HitDefinition kHit = [] {
        HitDefinition d{};
        d.damage = HalfFromFloat(60.0f);
        d.hitTypeMask = kHitDefault;
        d.effectKind = 3;
        return d;
    }();
    for (int hits = 0; hits < 5 && soldier->GetHealth() > 0.0f; ++hits) {
        MeterAdjust request;
        request.definition = &kHit;
        request.target = soldier;
        HitResult result{};
        if (!request.ApplySimple(&result)) request.ApplyGeneral(&result);
    }
}

// A living wave enemy (in the wave registry, its death record still alive), or null.
goSoldier* LivingWaveEnemy() {
    WaveMemberMap& members = WaveMemberMap_Get();
    uint64_t key = 0;
    for (bool more = members.First(&key, nullptr); more; more = members.Next(&key, nullptr)) {
        auto* object = reinterpret_cast<goGameObject*>(key);
        goAI* ai = goGameObject_GetAIController(object);
        goSoldier* soldier = ai != nullptr ? ai->creature : nullptr;
        const CreatureDeath* record = soldier != nullptr ? CreatureDeath_Of(soldier) : nullptr;
        if (record != nullptr && record->state == kDeathAlive && soldier->GetHealth() > 0.0f) return soldier;
    }
    return nullptr;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    const uint32_t frame = apptest::FramesOfTurn(kTurn);
    if (!g_run.started) {
        EntityClient* entity = Entity_FindByPlainName("ShrineGuardWave", "Zez100_Uzazi");
        g_run.entityFound = entity != nullptr;
        if (entity != nullptr) EntityClient_ApplyCreatorAction(entity);
        g_run.started = Shrine() != nullptr;
        g_run.liveEncounters = WaveEncounter_LiveEncounters();
        g_run.liveWaves = WaveEncounter_LiveWaves();
        if (!g_run.started) g_run.done = true;
        return;
    }
    WaveEncounter* e = Shrine();
    if (e == nullptr || e->firstWave == nullptr) {
        g_run.done = true;
        return;
    }
    const WaveState& wave = *e->firstWave;
    while (g_run.spawned < wave.spawned && g_run.spawned < 4) g_run.spawnFrames[g_run.spawned++] = int32_t(frame);
    g_run.maxAlive = std::max(g_run.maxAlive, wave.alive);
    const WaveDoneLog& log = WaveServices_Log();
    g_run.doneCount = log.count;
    for (int32_t i = 0; i < std::min(log.count, 4); ++i) g_run.doneCodes[i] = log.codes[i];
    g_run.removed = log.removed;
    if (e->finishedWaves == 1) {
        // Let the last body go before the next turn.
        if (++g_settle > 30) g_run.done = true;
        return;
    }
    // Two alive are held a while first: the wave must not spawn its third past the maximum.
    if (wave.alive >= 2 && g_twoAliveSince == 0) g_twoAliveSince = frame;
    const bool held = g_twoAliveSince != 0 && frame - g_twoAliveSince >= kFramesHeldAtTheMaximum;
    if (held && g_run.spawnedWhileHeld == 0) g_run.spawnedWhileHeld = wave.spawned;
    if (held && frame - g_lastKill >= kFramesBetweenKills) {
        if (goSoldier* enemy = LivingWaveEnemy()) {
            Kill(enemy);
            ++g_run.kills;
            g_lastKill = frame;
        }
    }
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "shrine guard wave", kTurn,
     [] {
         g_run = WaveRun{};
         g_lastKill = 0;
         g_twoAliveSince = 0;
         g_settle = 0;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesAllowed; },
     [](apptest::SampleRecord& record) { record.Put("wave.run", g_run); }});

TEST(WaveBoot, TheShrineGuardWaveSpawnsThreeNeverMoreThanTwoAliveAndReportsBothCodes) {
    ASSERT_TRUE(kJoined);
    WYRM_SAMPLE_RUN(record, "level");
    const auto run = record.Get<WaveRun>("wave.run");
    ASSERT_TRUE(run.entityFound) << "the level's wave creator entity";
    ASSERT_TRUE(run.started) << "its \"WAV_ShrineGuard\" encounter";
    EXPECT_GE(run.liveEncounters, 1);
    EXPECT_GE(run.liveWaves, 1);
    EXPECT_EQ(run.spawned, 3) << run.kills << " kills";
    EXPECT_LT(run.spawnFrames[0], run.spawnFrames[2]) << "spawned over time";
    EXPECT_EQ(run.maxAlive, 2) << "never more than two alive";
    EXPECT_EQ(run.spawnedWhileHeld, 2) << "the third waits for a death";
    EXPECT_EQ(run.removed, 3) << "each death left the wave";
    ASSERT_EQ(run.doneCount, 2);
    EXPECT_EQ(run.doneCodes[0], kWaveDoneAllSpawned);
    EXPECT_EQ(run.doneCodes[1], kWaveDoneAllFinished);
    EXPECT_TRUE(run.done);
}

} // namespace
} // namespace wave_boot
