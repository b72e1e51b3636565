/*
 * Runs wave encounters frame by frame against a scripted world and checks the spawns, counters and
 * completion codes that come out. The fixture fills in a definition, starts it on one entity and
 * steps the update; the world's callbacks answer from one global, which also records the enemies
 * made, and tests report removals back by slot. Save tests write a level's section and read it
 * back, some after unloading the level. Setup must precede a start, because it clears that global,
 * hands over the callbacks and fixes the random seed.
 */
#include "core/system/save_bit_stream.h"
#include "core/text/string_hash.h"
#include "gameplay/ai/encounter/wave_random.h"
#include "gameplay/ai/waves/wave_encounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The world the tests stand in for: a player at the origin, a navigation mesh that always
// answers, point entities by name and enemies as slots of an array.
struct FakeWorld {
    const WaveEncounterDefinition* definition = nullptr;
    uint32_t level = 7;
    bool navWorks = true;
    bool rayHits = true;
    // Doubles as the index of the next creature slot: slots are not handed out twice until SetUp
    // clears the world, so a case may make at most 64 enemies.
    int32_t respawns = 0;
    // Kept by the tests apart from the encounter's own counters: a spawn raises it and Remove
    // lowers it, so maxAliveSeen checks the limit independently. Unloads and resets do not touch
    // it.
    int32_t alive = 0;
    int32_t maxAliveSeen = 0;
    std::vector<int32_t> entityIds; // of each spawn, -1 without a point
    std::vector<int32_t> doneCodes;
    std::vector<std::string> pointNames;
    char creatures[64] = {};
    uint32_t frame = 1;
};
FakeWorld g_fake;
char g_entity;

WaveWorld MakeWorld() {
    WaveWorld w{};
    w.findDefinition = [](void*, uint64_t hash) {
        return hash == StringHash64NoCase("WAV_Test") ? g_fake.definition : nullptr;
    };
    w.levelOf = [](void*) { return g_fake.level; };
    w.entitiesNamed = [](void*, const char* name, void** out, int32_t capacity) {
        for (size_t i = 0; i < g_fake.pointNames.size(); ++i)
            if (g_fake.pointNames[i] == name && capacity > 0) {
                out[0] = &g_fake.pointNames[i];
                return 1;
            }
        return 0;
    };
    // The id is the name's index in pointNames, taken by pointer subtraction: SP_A gives 0 and
    // SP_B gives 1. The names must stay put once a point was handed out, since the handle is an
    // address inside the vector.
    w.pointFacts = [](void* point, WavePointFacts* out) {
        out->entityId = int32_t(static_cast<std::string*>(point) - g_fake.pointNames.data());
        out->world = Mat44_Identity();
        return true;
    };
    w.playerPosition = [](float out[3]) {
        out[0] = out[1] = out[2] = 0.0f;
        return true;
    };
    w.navNearest = [](const float at[3], float out[3]) {
        std::memcpy(out, at, 3 * sizeof(float));
        return g_fake.navWorks;
    };
    w.navRandomInRadius = [](const float at[3], float, float maximum, float out[3]) {
        out[0] = at[0] + maximum, out[1] = at[1], out[2] = at[2];
        return g_fake.navWorks;
    };
    w.rayDown = [](const float*, const float* to, float hit[3]) {
        std::memcpy(hit, to, 3 * sizeof(float));
        return g_fake.rayHits;
    };
    w.respawn = [](void*, const WaveSpawnRequest& request) -> void* {
        g_fake.entityIds.push_back(request.entityId);
        ++g_fake.alive;
        g_fake.maxAliveSeen = std::max(g_fake.maxAliveSeen, g_fake.alive);
        return &g_fake.creatures[g_fake.respawns++];
    };
    w.postWaveDone = [](WaveEncounter*, int32_t code) { g_fake.doneCodes.push_back(code); };
    w.ranmar = [] { return 0.5f; };
    w.frameNumber = [] { return g_fake.frame; };
    w.entityNumber = [](void* entity) { return entity == &g_entity ? 5 : -1; };
    w.entityByNumber = [](uint32_t level, int32_t number) -> void* {
        return level == g_fake.level && number == 5 ? &g_entity : nullptr;
    };
    return w;
}

// The phases last 0.1 s, three frames at 30 per second, and the delays stay zero, so a one-second
// run is long enough to refill up to the maximum alive. Groups and templates are left for the
// fixture's Start to fill in.
WaveDefinition Wave(int8_t initial, int8_t maxAlive, int16_t total, int8_t batch = 1) {
    WaveDefinition d{};
    d.initialCount = initial;
    d.maxAlive = maxAlive;
    d.total = total;
    d.batchSize = batch;
    d.busyThreshold = 10;
    d.initialDuration = 0.1f;
    d.durationA = d.durationB = 0.1f;
    return d;
}

class WaveEncounterTest : public ::testing::Test {
protected:
    // Also called by hand for each case in the looping tests, so it must put back what a case
    // changes: the global world, the seed and the group's weight.
    void SetUp() override {
        g_fake = FakeWorld{};
        const WaveWorld world = MakeWorld();
        WaveEncounter_Init(&world);
        WaveGen_SetSeed(1);
        group_.weight = 1;
        group_.maxRadius = 5.0f;
        groups_[0] = &group_;
    }
    void TearDown() override { WaveEncounter_Reset(); }

    // The definition lives in fixture members because a running encounter keeps pointing at it.
    // The waves are moved into waves_ before its data pointer is taken; resizing waves_ during a
    // run would leave that pointer dangling.
    WaveEncounter* Start(std::vector<WaveDefinition> waves, bool sequential = false) {
        waves_ = std::move(waves);
        for (WaveDefinition& w : waves_) {
            w.groups = groups_;
            w.groupCount = 1;
            w.templates = &template_;
            w.templateCount = 1;
        }
        definition_ = {waves_.data(), uint32_t(waves_.size()), uint8_t(sequential ? 1 : 0), {}};
        g_fake.definition = &definition_;
        return WaveEncounter::Start(&g_entity, StringHash64NoCase("WAV_Test"));
    }
    // Thirty frames are one second. The frame number moves on after each update, so no two updates
    // see the same one.
    static void Frames(int n) {
        for (int i = 0; i < n; ++i, ++g_fake.frame) WaveEncounter::UpdateAll(1.0f / 30.0f);
    }
    static void Remove(int slot) {
        ASSERT_TRUE(WaveEncounter::OnEnemyRemoved(&g_fake.creatures[slot]));
        --g_fake.alive;
    }

    uint64_t template_ = StringHash64NoCase("CRT_Guard");
    WaveSpawnGroup group_{};
    const WaveSpawnGroup* groups_[1] = {};
    std::vector<WaveDefinition> waves_;
    WaveEncounterDefinition definition_{};
};

// The level's guard wave: one at once, never more than two alive, three in all, then both codes.
TEST_F(WaveEncounterTest, RefillsUpToMaximumAliveAndReportsBothCodesAtTheEnd) {
    WaveEncounter* e = Start({Wave(1, 2, 3)});
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(WaveEncounter::Start(&g_entity, StringHash64NoCase("WAV_Test")), e) << "the running one";
    Frames(30);
    EXPECT_EQ(g_fake.respawns, 2) << "refilled to the maximum alive";
    Frames(30);
    EXPECT_EQ(g_fake.respawns, 2) << "held at the maximum until one goes";
    Remove(0);
    Frames(30);
    EXPECT_EQ(g_fake.respawns, 3);
    EXPECT_EQ(g_fake.doneCodes, std::vector<int32_t>({kWaveDoneAllSpawned})) << "all spawned, not all dead";
    Remove(1);
    Frames(5);
    EXPECT_EQ(g_fake.doneCodes.size(), 1u);
    Remove(2);
    Frames(5);
    EXPECT_EQ(g_fake.doneCodes, std::vector<int32_t>({kWaveDoneAllSpawned, kWaveDoneAllFinished}));
    EXPECT_EQ(g_fake.maxAliveSeen, 2);
    EXPECT_EQ(e->finishedWaves, 1u);
    EXPECT_FALSE(WaveEncounter::OnEnemyRemoved(&g_fake.creatures[2])) << "already gone";
}

// Sequential waves: release kill count 0 waits for the previous wave to finish; 1 releases the
// next wave on the first kill.
TEST_F(WaveEncounterTest, SequentialWavesWaitForRelease) {
    struct Case {
        int16_t releaseKills;
        int32_t secondStartsAfterKills;
    } cases[] = {{0, 2}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.releaseKills);
        SetUp();
        std::vector<WaveDefinition> waves = {Wave(2, 2, 2), Wave(1, 1, 1)};
        waves[0].releaseKillCount = c.releaseKills;
        WaveEncounter* e = Start(waves, /*sequential=*/true);
        ASSERT_NE(e, nullptr);
        Frames(30);
        EXPECT_EQ(g_fake.respawns, 2) << "only the first wave";
        for (int kill = 0; kill < 2; ++kill) {
            Remove(kill);
            Frames(30);
            // With release count 0, kill 1 gives 1 >= 2, false, so 2 spawns, and kill 2 gives 3.
            // With release count 1 the first kill already gives 3, and the second adds nothing.
            EXPECT_EQ(g_fake.respawns, kill + 1 >= c.secondStartsAfterKills ? 3 : 2)
                << "after kill " << kill + 1;
        }
        TearDown();
    }
}

TEST_F(WaveEncounterTest, OrderedSpawnPointsSkipOnesInUseUnlessReusable) {
    g_fake.pointNames = {"SP_A", "SP_B"};
    WaveSpawnPoint points[] = {{"SP_A", 0, 1, {}}, {"SP_B", 1, 1, {}}};
    WaveSpawnPointSet set{};
    set.choiceMode = 1;
    set.points = points;
    set.pointCount = 2;
    group_.set = &set;
    ASSERT_NE(Start({Wave(3, 3, 3)}), nullptr);
    Frames(30);
    // A then B; A is in use and not reusable, so B again.
    EXPECT_EQ(g_fake.entityIds, std::vector<int32_t>({0, 1, 1}));
    Remove(0);
    // Never used by a wave; it serves as a second entry. It is disabled after set, so enabling set
    // again removes the earlier entry and other has to be found past the gap.
    WaveSpawnPointSet other{};
    WaveEncounter::SetSpawnPointSetEnabled(&set, false);
    WaveEncounter::SetSpawnPointSetEnabled(&other, false);
    EXPECT_TRUE(WaveEncounter::IsSpawnPointSetDisabled(&set));
    WaveEncounter::SetSpawnPointSetEnabled(&set, true);
    EXPECT_FALSE(WaveEncounter::IsSpawnPointSetDisabled(&set));
    EXPECT_TRUE(WaveEncounter::IsSpawnPointSetDisabled(&other)) << "the gap closed over the other";
}

TEST_F(WaveEncounterTest, PausedEncounterStopsAndStaysPausedThroughReset) {
    WaveEncounter* e = Start({Wave(1, 2, 3)});
    ASSERT_NE(e, nullptr);
    Frames(30);
    const int32_t made = g_fake.respawns;
    ASSERT_TRUE(WaveEncounter::Control(g_fake.level, "WAV_Test", kWaveControlPause));
    const float elapsed = e->elapsed;
    Frames(30);
    EXPECT_EQ(e->elapsed, elapsed);
    EXPECT_EQ(g_fake.respawns, made);
    ASSERT_TRUE(WaveEncounter::Control(g_fake.level, "WAV_Test", kWaveControlReset));
    EXPECT_EQ(e->paused, 1);
    EXPECT_EQ(e->elapsed, 0.0f);
    EXPECT_EQ(e->firstWave->spawned, 0);
    EXPECT_FALSE(WaveEncounter::OnEnemyRemoved(&g_fake.creatures[0])) << "dropped from the registry";
    EXPECT_FALSE(WaveEncounter::Control(g_fake.level + 1, "WAV_Test", kWaveControlResume)) << "other level";
    ASSERT_TRUE(WaveEncounter::Control(g_fake.level, "WAV_Test", kWaveControlResume));
    Frames(30);
    // The two enemies made before the reset no longer count towards the maximum alive, so the wave
    // makes two new ones: 2 + 2 = 4 in all.
    EXPECT_EQ(g_fake.respawns, made + 2) << "spawning again from the start";
}

TEST_F(WaveEncounterTest, PoolsRefuseWholeEncounters) {
    std::vector<WaveDefinition> many(65, Wave(1, 1, 1));
    EXPECT_EQ(Start(many), nullptr);
    EXPECT_EQ(WaveEncounter_LiveWaves(), 0) << "no partial encounter";
    EXPECT_EQ(WaveEncounter_LiveEncounters(), 0);
    std::vector<WaveDefinition> one = {Wave(1, 1, 1)};
    char entities[17];
    // Fills the definition by hand because every entity shares it. The waves have no groups or
    // templates, which is enough here because no update runs.
    waves_ = one;
    definition_ = {waves_.data(), 1, 0, {}};
    g_fake.definition = &definition_;
    for (char& entity : entities) WaveEncounter::Start(&entity, StringHash64NoCase("WAV_Test"));
    EXPECT_EQ(WaveEncounter_LiveEncounters(), kWaveEncounterPool);
    EXPECT_EQ(WaveEncounter::Start(&g_entity, StringHash64NoCase("WAV_Missing")), nullptr);
    WaveEncounter::OnLevelUnloaded(g_fake.level);
    EXPECT_EQ(WaveEncounter_LiveEncounters(), 0);
    EXPECT_EQ(WaveEncounter_LiveWaves(), 0);
}

// Bad wave data never hangs a wave or spawns at an unplaced transform.
TEST_F(WaveEncounterTest, BadDataAndFailedPlacement) {
    struct Case {
        const char* what;
        WaveDefinition wave;
        uint32_t weight;
        bool place;
        int32_t spawned;
        // False for batch 0 although its whole total of two was spawned: both are still alive, and
        // a wave finishes only when its enemies are gone. With maximum alive 0 nothing can spawn,
        // and the wave still counts as finished.
        bool finishes;
    } cases[] = {
        {"batch 0 counts as 1", Wave(0, 5, 2, 0), 1, true, 2, false},
        {"no maximum alive: nothing, done", Wave(1, 0, 3), 1, true, 0, true},
        {"zero weight: skipped", Wave(1, 2, 2), 0, true, 0, false},
        {"no placement: not counted", Wave(1, 2, 2), 1, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // Has to come after SetUp, which puts the weight back to 1 and the placement switches back
        // to true.
        group_.weight = c.weight;
        g_fake.navWorks = c.place;
        g_fake.rayHits = c.place;
        WaveEncounter* e = Start({c.wave});
        ASSERT_NE(e, nullptr);
        Frames(60);
        EXPECT_EQ(g_fake.respawns, c.spawned);
        EXPECT_EQ(e->firstWave->spawned, c.spawned);
        EXPECT_EQ(e->finishedWaves == 1, c.finishes);
        if (!c.place) {
            EXPECT_NE(WaveEncounter_LastPlacementFailure(), 0u);
            // Only the navigation mesh comes back; rayDown keeps failing, yet both enemies appear,
            // so a missed ray alone does not stop a spawn.
            g_fake.navWorks = true;
            Frames(30);
            EXPECT_EQ(g_fake.respawns, 2) << "retried on a later frame";
        }
        TearDown();
    }
}

// A save taken part-way through: the second wave still waiting, the first with one of three
// enemies alive. Read back after the level went, the encounter runs on from there and the enemy
// the save could not tie back is made again, so the wave still finishes.
TEST_F(WaveEncounterTest, SaveReadsBackAPartWayWaveThatStillFinishes) {
    std::vector<WaveDefinition> waves = {Wave(1, 2, 4), Wave(1, 1, 1)};
    waves[1].startDelay = 1000.0f;
    WaveEncounter* e = Start(waves);
    ASSERT_NE(e, nullptr);
    Frames(30);
    Remove(0);
    Frames(30);
    // No update follows before the save, so the free place is not refilled: three made, two
    // removed, one alive.
    Remove(1);
    ASSERT_EQ(g_fake.respawns, 3);
    e->Pause();
    const WaveState before = *e->firstWave;
    const WaveState waiting = *e->lastWave;
    const float elapsed = e->elapsed;
    ASSERT_EQ(before.alive, 1);
    ASSERT_EQ(before.state, kWaveRefilling);

    uint8_t bytes[256] = {};
    SaveBitWriter out(bytes, sizeof bytes);
    ASSERT_TRUE(WaveEncounter_SaveLevel(out, g_fake.level));
    const uint32_t length = out.Finish();

    // Another level's section holds no nodes.
    uint8_t other[8] = {};
    SaveBitWriter none(other, sizeof other);
    ASSERT_TRUE(WaveEncounter_SaveLevel(none, g_fake.level + 1));
    EXPECT_EQ(none.TotalBits(), 5u);

    // Without the unload the encounter would still be running when the section is read; this way
    // reading has to build it anew. The pointer e must not be used afterwards, which is why the
    // states were copied by value.
    WaveEncounter::OnLevelUnloaded(g_fake.level);
    ASSERT_EQ(WaveEncounter_LiveEncounters(), 0);
    SaveBitReader in(bytes, length);
    ASSERT_TRUE(WaveEncounter_LoadLevel(in, g_fake.level));
    WaveEncounter* back = WaveEncounter_First();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->hash, StringHash64NoCase("WAV_Test"));
    EXPECT_EQ(back->entity, &g_entity);
    EXPECT_EQ(back->paused, 1);
    EXPECT_EQ(back->elapsed, elapsed);
    const WaveState& first = *back->firstWave;
    EXPECT_EQ(first.state, before.state);
    // The live enemy is taken off until it is adopted: 3 - 1 = 2 spawned and 0 alive. Keeping it
    // counted would leave the wave waiting for an enemy whose removal is never reported.
    EXPECT_EQ(first.spawned, before.spawned - before.alive);
    EXPECT_EQ(first.alive, 0);
    EXPECT_EQ(first.phaseTarget, before.phaseTarget);
    EXPECT_EQ(first.spawnedAtPhaseStart, before.spawnedAtPhaseStart);
    EXPECT_EQ(first.nextSpawnTime, before.nextSpawnTime);
    EXPECT_EQ(first.phaseEnd, before.phaseEnd);
    EXPECT_NEAR(first.accumulator, before.accumulator, 0.051f);
    EXPECT_EQ(back->lastWave->state, waiting.state);
    EXPECT_EQ(back->lastWave->spawned, 0);

    back->Resume();
    g_fake.alive = 0;
    const int32_t made = g_fake.respawns;
    Frames(30);
    // Spawned goes from 2 to the total of 4 with at most two alive, so both fit without a removal.
    // They sit in slots 3 and 4, the ones the loop removes.
    EXPECT_EQ(g_fake.respawns - made, 2) << "the untied enemy and the next one";
    for (int32_t slot = made; slot < g_fake.respawns; ++slot) Remove(slot);
    Frames(2);
    EXPECT_EQ(back->firstWave->state, kWaveDone);
    EXPECT_EQ(back->firstWave->spawned, 4);
}

// The enemies alive at the save come back through the level's restore and count in their waves
// again, each wave taking as many as it had alive; any not back by the next update are made anew.
TEST_F(WaveEncounterTest, RestoredEnemiesAreTakenBackIntoTheirWaves) {
    WaveEncounter* e = Start({Wave(2, 2, 4), Wave(1, 1, 1)});
    ASSERT_NE(e, nullptr);
    Frames(30);
    ASSERT_EQ(g_fake.respawns, 3);
    uint8_t bytes[256] = {};
    SaveBitWriter out(bytes, sizeof bytes);
    ASSERT_TRUE(WaveEncounter_SaveLevel(out, g_fake.level));
    const uint32_t length = out.Finish();
    WaveEncounter::OnLevelUnloaded(g_fake.level);
    SaveBitReader in(bytes, length);
    ASSERT_TRUE(WaveEncounter_LoadLevel(in, g_fake.level));
    WaveEncounter* back = WaveEncounter_First();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->awaiting, 3u);

    // Taken from the end of the array so they do not share an address with enemies that respawn
    // makes, which continue from slot 3.
    void* restored[3] = {&g_fake.creatures[60], &g_fake.creatures[61], &g_fake.creatures[62]};
    EXPECT_FALSE(WaveEncounter::AdoptRestored(g_fake.level, 4, restored[0])) << "another spawner";
    EXPECT_FALSE(WaveEncounter::AdoptRestored(g_fake.level + 1, 5, restored[0])) << "another level";
    EXPECT_TRUE(WaveEncounter::AdoptRestored(g_fake.level, 5, restored[0]));
    EXPECT_TRUE(WaveEncounter::AdoptRestored(g_fake.level, 5, restored[1]));
    // The first wave takes the first two because it had two alive; it is then full and the third
    // is left for the second wave.
    EXPECT_EQ(back->firstWave->spawned, 2);
    EXPECT_EQ(back->firstWave->alive, 2);
    EXPECT_EQ(back->lastWave->awaiting, 1) << "the second wave's enemy is not back";

    g_fake.alive = 2;
    const int32_t made = g_fake.respawns;
    Frames(30);
    EXPECT_EQ(g_fake.respawns - made, 1) << "only the one that did not come back";
    EXPECT_EQ(back->lastWave->spawned, 1);
    // The first update after a read drops what was still awaited and makes it anew; adopting a
    // latecomer would count that enemy twice.
    EXPECT_FALSE(WaveEncounter::AdoptRestored(g_fake.level, 5, restored[2])) << "forgotten after the update";
    EXPECT_TRUE(WaveEncounter::OnEnemyRemoved(restored[0])) << "an adopted enemy is tracked";
    EXPECT_EQ(back->firstWave->alive, 1);
}

// Sections that do not read change nothing of a running encounter: cut anywhere, a node of an
// entity the level does not have, or one of another level.
TEST_F(WaveEncounterTest, SaveSectionsThatDoNotReadChangeNothing) {
    WaveEncounter* e = Start({Wave(1, 2, 4)});
    ASSERT_NE(e, nullptr);
    Frames(30);
    uint8_t bytes[256] = {};
    SaveBitWriter out(bytes, sizeof bytes);
    ASSERT_TRUE(WaveEncounter_SaveLevel(out, g_fake.level));
    const uint32_t bits = out.TotalBits();
    const uint32_t length = out.Finish();
    // Puts the running encounter into a state unlike the saved one, with zero time and nothing
    // spawned, so a section applied even in part would show.
    e->Reset();

    // Tries every whole-byte length too short for the section, from an empty one up. With 90 bits,
    // for example, cuts 0 to 11 are tried, since 11 * 8 = 88 is less than 90.
    for (uint32_t cut = 0; cut * 8 < bits; ++cut) {
        SaveBitReader in(bytes, cut);
        EXPECT_FALSE(WaveEncounter_LoadLevel(in, g_fake.level)) << cut;
        EXPECT_EQ(e->firstWave->spawned, 0) << cut;
        EXPECT_EQ(e->elapsed, 0.0f) << cut;
    }
    SaveBitReader wrongLevel(bytes, length);
    EXPECT_FALSE(WaveEncounter_LoadLevel(wrongLevel, g_fake.level + 1));
    uint8_t stranger[256];
    std::memcpy(stranger, bytes, sizeof stranger);
    // Byte 10 holds bits 80 to 87, highest first; its last bit is the tenth of the twelve and
    // weighs 4, so 5 - 4 = 1. entityByNumber knows no entity 1 and answers null.
    stranger[10] ^= 0x01; // inside the 12-bit entity number (bits 78-89): 5 becomes 1
    SaveBitReader unknown(stranger, length);
    EXPECT_FALSE(WaveEncounter_LoadLevel(unknown, g_fake.level));
    EXPECT_EQ(e->firstWave->spawned, 0);
    EXPECT_EQ(WaveEncounter_LiveEncounters(), 1);
}

// The update passes over an encounter until a wave can act; a stale wake time would delay or
// skip a spawn, a phase or a release. Sequential waves with delays, refills held at the maximum,
// removals, a reset, a pause, a save read back after an unload and a spawn from outside run the
// same, frame for frame, with the early out on and off.
TEST_F(WaveEncounterTest, EarlyOutNeverChangesWhatTheWavesDo) {
    // Both runs go through SetUp, so they start from the same seed, frame and world, and the early
    // out is their only difference.
    const auto run = [this](bool earlyOut, int32_t* quietFrames) {
        SetUp();
        WaveEncounter_SetEarlyOut(earlyOut);
        std::vector<WaveDefinition> waves = {Wave(1, 2, 5), Wave(2, 2, 3), Wave(0, 1, 2)};
        waves[0].delayA = 0.4f, waves[0].releaseKillCount = 2;
        waves[1].delayA = 0.25f, waves[1].delayB = 0.6f, waves[1].busyThreshold = 0;
        waves[2].startDelay = 0.5f, waves[2].delayA = 0.3f;
        WaveEncounter* e = Start(waves, /*sequential=*/true);
        std::vector<int64_t> trace;
        bool removed[64] = {};
        for (int32_t frame = 0; frame < 300 && e != nullptr; ++frame) {
            // Removes the lowest slot that is still tracked. Slots dropped by the reset or the
            // unload are refused and passed over, which is why this calls OnEnemyRemoved directly:
            // Remove would fail the test on a refusal.
            if (frame % 13 == 0)
                for (int32_t slot = 0; slot < g_fake.respawns; ++slot)
                    if (!removed[slot] && WaveEncounter::OnEnemyRemoved(&g_fake.creatures[slot])) {
                        removed[slot] = true;
                        break;
                    }
            if (frame == 90) WaveEncounter::Control(g_fake.level, "WAV_Test", kWaveControlReset);
            if (frame == 120) e->Pause();
            if (frame == 135) e->Resume();
            // The unload ends the encounter e points to, so e is fetched again after the read.
            // None of the live enemies is adopted, which leaves the waves to make them anew.
            if (frame == 170) {
                uint8_t bytes[256] = {};
                SaveBitWriter out(bytes, sizeof bytes);
                EXPECT_TRUE(WaveEncounter_SaveLevel(out, g_fake.level));
                const uint32_t length = out.Finish();
                WaveEncounter::OnLevelUnloaded(g_fake.level);
                SaveBitReader in(bytes, length);
                EXPECT_TRUE(WaveEncounter_LoadLevel(in, g_fake.level));
                e = WaveEncounter_First();
            }
            if (frame == 230) WaveEncounter::SpawnOne(e, e->lastWave, false);
            Frames(1);
            *quietFrames += e->wakeAt > e->elapsed ? 1 : 0;
            trace.push_back(g_fake.respawns);
            trace.push_back(int64_t(g_fake.doneCodes.size()));
            for (const WaveState* w = e->firstWave; w != nullptr; w = w->next)
                for (const int64_t v :
                     {int64_t(w->state), int64_t(w->spawned), int64_t(w->alive), int64_t(w->phaseTarget),
                      int64_t(w->released), int64_t(w->nextSpawnTime * 1000), int64_t(w->accumulator * 1000)})
                    trace.push_back(v);
        }
        EXPECT_LT(g_fake.respawns, 64);
        TearDown();
        return trace;
    };
    int32_t quietOn = 0, quietOff = 0;
    const std::vector<int64_t> walked = run(false, &quietOff);
    const std::vector<int64_t> skipped = run(true, &quietOn);
    WaveEncounter_SetEarlyOut(true);
    EXPECT_EQ(skipped, walked);
    // Equal traces would prove nothing about the early out if no frame had been skipped; more than
    // 50 of the 300 must be.
    EXPECT_GT(quietOn, 50) << "frames the update passed over";
    // SetUp, not TearDown, clears the global, so this still reads the second run's count. Two
    // empty traces would also be equal.
    EXPECT_GT(g_fake.respawns, 0);
}

TEST(WaveSpawn, FacingAndPathPrefix) {
    const float player[3] = {0, 0, 0};
    const float east[3] = {3, 0, 0};
    const Mat44 m = WaveSpawn_FacingPlayer(east, player);
    // Half-angle pi/4: a quarter turn; the translation is the spawn.
    EXPECT_NEAR(Mat44_Get(m, 0, 0), 0.0f, 1e-6f);
    EXPECT_NEAR(Mat44_Get(m, 3, 0), 3.0f, 1e-6f);
    // The common part is "Level.Shrine." with its last dot, 5 + 1 + 6 + 1 = 13 characters; after
    // it W and S differ.
    EXPECT_EQ(WaveSpawn_SharedPathPrefix("Level.Shrine.WAV_A", "Level.Shrine.SP_1"), 13);
    EXPECT_EQ(WaveSpawn_SharedPathPrefix("", "Level"), 0);
}

} // namespace
