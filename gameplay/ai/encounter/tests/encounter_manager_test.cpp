/*
 * Drives the encounter manager through a fake world and checks its records, queries and saved
 * data. The fake answers the manager's questions from plain fields and logs the calls made back
 * into it, so a test changes a field, runs a frame and reads either side. Reports about encounters
 * and creatures are posted to a message queue and take effect only when a frame flips and executes
 * it; queries, releashing, prestream requests and detail updates are called directly and act at
 * once. The fixture connects the world before each test and disconnects it afterwards, because the
 * manager's state lives outside the fixture.
 */
#include "core/text/string_hash.h"
#include "gameobjects/go_pool.h"
#include "gameplay/ai/encounter/encounter_events.h"
#include "gameplay/ai/encounter/encounter_manager.h"
#include "script/script_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// A small world: creatures by id with a position, one leash zone as a box, the player.
struct FakeWorld {
    // A test sets info and name; zone and fade are written by the manager through the callbacks,
    // so a test reads them to see what was done to the creature.
    struct Creature {
        EncounterCreatureInfo info;
        std::string name;
        const void* zone = nullptr;
        float fade = 1.0f;
    };
    std::map<uint64_t, Creature> creatures;
    // Only the address of this field is used, as the identity of the one leash zone. The same
    // holds for levelToken and the level.
    int zoneToken = 0;
    std::string zoneName = "LZ_Camp";
    bool zoneExists = true;
    // Half the side of the zone's square around the origin: with 10 a player at x 0 is inside and
    // one at x 50 is outside.
    float zoneHalf = 10.0f;
    float player[3] = {0, 0, 0};
    bool loading = false;
    std::vector<std::string> hooks;
    std::vector<std::pair<uint64_t, int>> lodCalls;
    int prestreamCalls = 0;
    // Holds addresses and not copies, so a test can check which entry of the manager's own table
    // was streamed.
    std::vector<const EncounterDamageStateRecord*> prestreamed;
    int levelToken = 0;
    bool levelLoaded = true;
    int reports = 0;
    EncounterWorld world{};

    // The callbacks are lambdas without captures, as plain function pointers need, and get back to
    // this object through the user pointer. That pointer is this, so a copied FakeWorld would
    // still act on the object it was copied from.
    FakeWorld() {
        world.user = this;
        world.resolveCreature = [](uint64_t id, EncounterCreatureInfo* out, void* user) {
            auto& self = *static_cast<FakeWorld*>(user);
            auto it = self.creatures.find(id);
            if (it == self.creatures.end()) return false;
            *out = it->second.info;
            // The name points into the string held by the map. Map nodes do not move when
            // creatures are added, so it stays good until that creature is erased or renamed.
            out->name = it->second.name.c_str();
            return true;
        };
        world.findLeashZone = [](const char* name, void* user) -> const void* {
            auto& self = *static_cast<FakeWorld*>(user);
            // The name compare here is exact, case included, so a zone lookup succeeds only for
            // the spelling in zoneName.
            return self.zoneExists && self.zoneName == name ? &self.zoneToken : nullptr;
        };
        world.zoneContains = [](const void*, const float p[3], void* user) {
            auto& self = *static_cast<FakeWorld*>(user);
            // The edges count as inside and height (p[1]) is ignored. The zone argument is ignored
            // too, since there is just one.
            return std::fabs(p[0]) <= self.zoneHalf && std::fabs(p[2]) <= self.zoneHalf;
        };
        world.aiLeashZone = [](uint64_t id, void* user) -> const void* {
            auto& self = *static_cast<FakeWorld*>(user);
            // The count check keeps a query about an unknown id from adding an empty creature,
            // which operator[] would do. The setters below do use operator[] and so create the
            // entry if it is missing.
            return self.creatures.count(id) ? self.creatures[id].zone : nullptr;
        };
        world.setAILeashZone = [](uint64_t id, const void* zone, void* user) {
            static_cast<FakeWorld*>(user)->creatures[id].zone = zone;
        };
        // Each call is logged as id:hook(argument), with nothing between the brackets for a null
        // argument, so tests can compare both order and content.
        world.callHook = [](uint64_t id, const char* hook, const char* argument, void* user) {
            static_cast<FakeWorld*>(user)->hooks.push_back(std::to_string(id) + ":" + hook + "(" +
                                                           (argument != nullptr ? argument : "") + ")");
        };
        world.playerPosition = [](float out[3], void* user) {
            auto& self = *static_cast<FakeWorld*>(user);
            for (int i = 0; i < 3; ++i) out[i] = self.player[i];
            return true;
        };
        world.isPlayerController = [](uint64_t id, void*) { return id == kPlayer; };
        // Every level has id 3, which is the id the repopulation test asks about and looks for in
        // the saved block.
        world.levelId = [](const void*, void*) { return 3; };
        world.levelLoaded = [](int32_t, void* user) { return static_cast<FakeWorld*>(user)->levelLoaded; };
        world.loading = [](void* user) { return static_cast<FakeWorld*>(user)->loading; };
        world.setFade = [](uint64_t id, float factor, void* user) {
            static_cast<FakeWorld*>(user)->creatures[id].fade = factor;
        };
        world.applyLod = [](uint64_t id, uint8_t on, uint8_t, void* user) {
            static_cast<FakeWorld*>(user)->lodCalls.push_back({id, on});
        };
        world.resolvePrestream = [](EncounterDamageStateRecord* request, void*) {
            // All requests get the same model address. They can then differ only by their other
            // fields, which the prestream test uses to make two requests fall together or apart.
            static int config = 0;
            request->modelClient = &config;
            return 1;
        };
        world.ownerActive = [](const void*, void*) { return true; };
        world.prestreamCharacter = [](const EncounterDamageStateRecord& request, void* user) {
            static_cast<FakeWorld*>(user)->prestreamed.push_back(&request);
        };
        world.reportFinished = [](const EncounterRecord&, void* user) {
            ++static_cast<FakeWorld*>(user)->reports;
        };
    }

    static constexpr uint64_t kPlayer = GameObjectId_Pack(9, true, 1);

    // Builds the id from the slot number, so the same slot gives the same id again and refreshes
    // the existing entry. The creature stands at height 0 and z 0, which makes x its distance from
    // a player at the origin.
    uint64_t AddCreature(uint32_t slot, float x, bool ai = true) {
        const uint64_t id = GameObjectId_Pack(3, true, slot);
        Creature& c = creatures[id];
        c.info.alive = true;
        c.info.isAI = ai;
        c.info.position[0] = x;
        c.name = "CRT_Soldier_" + std::to_string(slot);
        return id;
    }
};

// Gives each test a fresh manager, an empty queue and its own world. The manager holds a pointer
// to fake.world, so the world has to be disconnected before the fixture is destroyed.
class EncounterManagerTest : public ::testing::Test {
protected:
    // Init comes before Reset and SetWorld, since these work on the manager it sets up. The queue
    // is emptied as well, so that posts left by an earlier test cannot reach this one.
    void SetUp() override {
        ScriptNodes_SetMainThread();
        EncounterSystem_Init();
        EncounterManager_Reset();
        EncounterMessageQueue::Reset();
        EncounterManager_SetWorld(&fake.world);
    }
    void TearDown() override {
        // Disconnected first, so that nothing during the shutdown can call into the fake.
        EncounterManager_SetWorld(nullptr);
        EncounterSystem_Shutdown();
        EncounterMessageQueue::Reset();
    }
    // Posts are applied at the next frame's start, as in the game.
    void Frame(float dt = 0.1f) {
        EncounterMessageQueue::Flip();
        EncounterMessageQueue::ExecutePrevious();
        EncounterManager_Update(dt);
    }
    // Starts an encounter of two waves in the fake's zone. It only posts, so the record exists
    // after the next Frame. A failed ASSERT in a helper leaves the helper and not the test, so the
    // test would run on with the failure recorded.
    void StartCamp(const char* name = "ENC_Camp", bool repopulation = false) {
        ASSERT_TRUE(EncounterPost_Started(name, "LZ_Camp", &fake.levelToken, 2, 1, repopulation));
    }
    FakeWorld fake;
};

} // namespace

// Uses plain TEST, without the fixture, and shuts the system down so that there is no manager. The
// unleashed count is then the largest 32-bit int and not 0, so a caller waiting for the count to
// fall does not take a missing manager for "none left".
TEST(EncounterManagerAbsent, NeutralAnswers) {
    EncounterSystem_Shutdown();
    EXPECT_EQ(GetUnleashEncounterEnemyCount(), 2147483647);
    EXPECT_STREQ(GetEncounterName(1), "No_Encounter_Found");
    EXPECT_STREQ(GetCreatureName(1), "No Creature Found");
    EXPECT_EQ(FindEncounter("ENC_Camp"), nullptr);
    EXPECT_FALSE(CanSpawnRepopulationEncounter(-1, "ENC_Camp"));
    EXPECT_FALSE(RestoreRepopulation(nullptr, 0));
    EncounterManager_Update(0.1f); // nothing to do, nothing breaks
}

TEST_F(EncounterManagerTest, StartRunningFinishedAndFullTable) {
    StartCamp("enc_camp");
    Frame();
    EncounterRecord* record = FindEncounter("ENC_CAMP"); // names compare upper-cased
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->state, EncounterState::Active_OutOfCombat);
    // The player stands at the origin, inside the zone's 10, so the first update already sets the
    // flag.
    EXPECT_NE(record->flags & kEncounterPlayerInLeashZone, 0);

    // Running: a second start only changes the state.
    record->timeActive = 50.0f;
    // Zone and wave count differ from the first start on purpose: the checks below show that the
    // running record keeps its old zone. The 3 leads to Paused, where StartCamp's 1 led to
    // Active_OutOfCombat.
    ASSERT_TRUE(EncounterPost_Started("ENC_Camp", "LZ_Other", &fake.levelToken, 5, 3, false));
    // No time may pass here, or timeActive would move on from exactly 50.
    Frame(0.0f);
    EXPECT_EQ(record->state, EncounterState::Paused);
    EXPECT_EQ(record->timeActive, 50.0f);
    EXPECT_STREQ(record->leashZoneName, "LZ_Camp");

    // Finished: restarted with a delay of 1 to 3 s before its first detail decision.
    ASSERT_TRUE(EncounterPost_Name(kEncounterEnd, "ENC_Camp"));
    Frame();
    EXPECT_EQ(record->state, EncounterState::Finished_Reported);
    EXPECT_EQ(fake.reports, 1);
    StartCamp();
    // Zero time again, so that timeActive is exactly 0. The checks go through the old record
    // pointer, which shows that the restart reuses the same table entry.
    Frame(0.0f);
    EXPECT_EQ(record->state, EncounterState::Active_OutOfCombat);
    EXPECT_EQ(record->timeActive, 0.0f);
    EXPECT_GE(record->lodTimer, 1.0f);
    EXPECT_LE(record->lodTimer, 3.0f);

    // 31 more fill the table; the 33rd is ignored.
    for (int i = 0; i < 32; ++i) {
        const std::string name = "ENC_" + std::to_string(i);
        ASSERT_TRUE(EncounterPost_Started(name.c_str(), "", &fake.levelToken, 1, 1, false));
    }
    Frame();
    EXPECT_NE(FindEncounter("ENC_30"), nullptr);
    EXPECT_EQ(FindEncounter("ENC_31"), nullptr);
}

TEST_F(EncounterManagerTest, CreaturesSlotsDeathAndQueuedSpawns) {
    StartCamp();
    const uint64_t a = fake.AddCreature(10, 1.0f);
    const uint64_t b = fake.AddCreature(11, 2.0f);
    Frame();
    EncounterPost_Spawned("ENC_Camp", a, 1, 0);
    EncounterPost_Spawned("ENC_Camp", a, 1, 0);     // twice: one slot
    EncounterPost_Spawned("ENC_Camp", 0x100, 1, 0); // not valid: nothing
    Frame();
    EncounterRecord* record = FindEncounter("ENC_Camp");
    EXPECT_EQ(record->memberCount, 1);
    EXPECT_STREQ(GetEncounterName(a), "ENC_Camp");
    EXPECT_STREQ(GetCreatureName(a), "CRT_Soldier_10");
    EXPECT_EQ(fake.creatures[a].zone, &fake.zoneToken);
    // One spawn makes two hook calls. Had the repeated post been handled as a new member there
    // would be more, so the size also checks the duplicate.
    ASSERT_EQ(fake.hooks.size(), 2u);
    EXPECT_EQ(fake.hooks[0], std::to_string(a) + ":OnAIReleashed(LZ_Camp)");

    // Dead: still counted until the next update, then released with its bits undone.
    EncounterPost_Creature(kEncounterUnleashed, a);
    EncounterPost_CombatStatus(a, true);
    EncounterPost_Creature(kEncounterDeath, a);
    // The two halves of Frame are run by hand, to look at the record after the death message but
    // before the update that releases the slot.
    EncounterMessageQueue::Flip();
    EncounterMessageQueue::ExecutePrevious();
    EXPECT_EQ(record->memberCount, 1);
    EXPECT_EQ(record->enemiesKilled, 1);
    EXPECT_EQ(GetUnleashEncounterEnemyCount(), 1);
    EXPECT_EQ(record->state, EncounterState::Active_InCombat);
    EncounterManager_Update(0.1f);
    // The creature was unleashed and in combat when it died. Releasing its slot has to lower both
    // counts too, or the encounter would go on counting an enemy that is gone.
    EXPECT_EQ(record->memberCount, 0);
    EXPECT_EQ(record->unleashedCount, 0);
    EXPECT_EQ(record->inCombatCount, 0);
    EXPECT_EQ(GetUnleashEncounterEnemyCount(), 0);
    EXPECT_EQ(FindSlot(a), nullptr);

    // Two queued spawns come out one per call; a dead one is dropped on the way.
    const uint64_t c = fake.AddCreature(12, 3.0f);
    // The order matters: a is queued last, so it is still waiting when b and c have been handed
    // out.
    for (uint64_t id : {b, c, a}) {
        EncounterSpawnedPayload payload{};
        EncounterName_Copy(payload.name, "ENC_Camp");
        payload.creature = id;
        payload.wave = 2;
        payload.element = 4;
        EncounterPost(kEncounterAddSpawn, payload);
    }
    Frame();
    // Set only after the frame, so that a joins the queue as a living creature and is found dead
    // when the queue is read.
    fake.creatures[a].info.alive = false;
    EncounterQueuedSpawn first = GetAIQueuedEncounterSpawn("ENC_Camp");
    ASSERT_TRUE(first.found);
    EXPECT_EQ(first.creature, b);
    EXPECT_EQ(first.wave, 2);
    EXPECT_EQ(first.element, 4);
    // Still set, since c and a are waiting after b was taken.
    EXPECT_NE(record->flags & kEncounterHasQueuedSpawn, 0);
    EXPECT_EQ(GetAIQueuedEncounterSpawn("ENC_Camp").creature, c);
    EXPECT_EQ(record->flags & kEncounterHasQueuedSpawn, 0); // the dead one was released
    EXPECT_FALSE(GetAIQueuedEncounterSpawn("ENC_Camp").found);
    // Taking a spawn from the queue does not remove it from the encounter: b and c remain members
    // and only the dead a has left.
    EXPECT_EQ(record->memberCount, 2);
}

// Checks that the last-wave query needs combat and the last wave in the same encounter. ENC_Quiet
// stays on wave 1 of 1 without combat throughout, so with ENC_Camp fighting on wave 1 of 2 the
// answer must still be false.
TEST_F(EncounterManagerTest, InCombatAndOnTheLastWave) {
    StartCamp(); // two waves
    ASSERT_TRUE(EncounterPost_Started("ENC_Quiet", "", &fake.levelToken, 1, 1, false));
    const uint64_t a = fake.AddCreature(10, 1.0f);
    Frame();
    EncounterPost_Spawned("ENC_Camp", a, 0, 0);
    EncounterPost_Wave(kEncounterWaveStart, "ENC_Quiet", 1, -1); // its last, but out of combat
    Frame();
    EXPECT_FALSE(IsAnyEncounterInCombat());
    EXPECT_FALSE(IsAnyEncounterInCombatOnLastWave());
    EncounterPost_CombatStatus(a, true);
    Frame();
    ASSERT_TRUE(IsAnyEncounterInCombat());
    const struct {
        int32_t wave;
        bool last;
    } waves[] = {{1, false}, {2, true}, {3, false}};
    // The wave must equal the wave count: 2 of 2 counts as the last, while 3 of 2 is past it and
    // does not.
    for (const auto& w : waves) {
        EncounterPost_Wave(kEncounterWaveStart, "ENC_Camp", w.wave, -1);
        Frame();
        EXPECT_EQ(IsAnyEncounterInCombatOnLastWave(), w.last) << "wave " << w.wave << " of 2";
    }
}

// Follows two creatures through losing a leash zone, getting it back in combat, unleashing,
// releashing and a leash exit. Each part starts from the state the one before left, so the order
// of the blocks matters.
TEST_F(EncounterManagerTest, LeashExitReleashAndCombatRebind) {
    StartCamp();
    const uint64_t a = fake.AddCreature(10, 1.0f);
    const uint64_t b = fake.AddCreature(11, 2.0f);
    Frame();
    fake.zoneExists = false; // b spawns while the zone is missing
    // This spawn is for a, and the lookup fails while it is applied. The zone is back before b is
    // posted, so b is leashed normally.
    EncounterPost_Spawned("ENC_Camp", a, 1, 0);
    Frame();
    fake.zoneExists = true;
    fake.zoneName = "LZ_Camp";
    EncounterPost_Spawned("ENC_Camp", b, 1, 0);
    Frame();
    // a lost its zone at spawn (bit 3); the first creature in combat brings it back.
    EXPECT_NE(FindSlot(a)->flags & kEncounterMemberNoLeashZone, 0);
    // Cleared so that the size check below counts only what combat causes: one call for a and none
    // for b, which already has its zone.
    fake.hooks.clear();
    EncounterPost_CombatStatus(b, true);
    Frame();
    EXPECT_EQ(fake.creatures[a].zone, &fake.zoneToken);
    ASSERT_EQ(fake.hooks.size(), 1u);
    EXPECT_EQ(fake.hooks[0], std::to_string(a) + ":OnAIReleashed(LZ_Camp)");
    EXPECT_EQ(GetEnemiesInCombatCount("ENC_Camp"), 1);
    // A null name is accepted as well. With a single encounter running it gives the same count as
    // the name does.
    EXPECT_EQ(GetEnemiesInCombatCount(nullptr), 1);

    // Out of combat with the player inside the zone: stays in combat.
    EncounterPost_CombatStatus(b, false);
    Frame();
    EXPECT_EQ(FindEncounter("ENC_Camp")->state, EncounterState::Active_InCombat);

    // While one is unleashed an exit does nothing.
    EncounterPost_Creature(kEncounterUnleashed, a);
    EncounterPost_Creature(kEncounterLeashExit, b);
    Frame();
    EXPECT_FALSE(GetLeashZoneExitTriggered("ENC_Camp"));
    // The last hook is still the unleash of a, so the exit posted after it called none.
    EXPECT_EQ(fake.hooks.back(), std::to_string(a) + ":OnAIUnleashed()");
    // A direct call, so its effect is visible without another Frame.
    ReleashUnleashedEncounterEnemies("ENC_Camp");
    EXPECT_EQ(GetUnleashEncounterEnemyCount(), 0);
    EXPECT_EQ(fake.hooks.back(), std::to_string(a) + ":OnAIReleashed(LZ_Camp)");
    EncounterPost_Creature(kEncounterLeashExit, b);
    Frame();
    EXPECT_TRUE(GetLeashZoneExitTriggered("ENC_Camp"));
    // A missing zone still clears the exit flag.
    fake.zoneExists = false;
    ReleashUnleashedEncounterEnemies("ENC_Camp");
    EXPECT_FALSE(GetLeashZoneExitTriggered("ENC_Camp"));

    // The player hitting a leashed creature from outside its zone counts as abuse.
    fake.zoneExists = true;
    // 50 is outside the zone's half size of 10, while b at x 2 is inside. The hit's second id must
    // be the player's, as the world's isPlayerController tells a player by it.
    fake.player[0] = 50.0f;
    EncounterDamagePayload hit{b, FakeWorld::kPlayer, 10.0f};
    EncounterPost(kEncounterDamage, hit);
    Frame();
    EXPECT_EQ(GetLeashAbuseCount("ENC_Camp"), 1);
    EXPECT_FALSE(IsPlayerInEncounterLeashZone("ENC_Camp"));
}

// Moves one creature away from a player at the origin and checks the level chosen at each
// distance, the fade, and the wait between decisions.
TEST_F(EncounterManagerTest, LevelOfDetailBands) {
    StartCamp();
    const uint64_t a = fake.AddCreature(10, 5.0f);
    Frame();
    EncounterPost_Spawned("ENC_Camp", a, 1, 0);
    EncounterLodRangesPayload ranges{};
    EncounterName_Copy(ranges.name, "ENC_Camp");
    ranges.nearRange = 10.0f;
    ranges.midRange = 20.0f;
    ranges.farRange = 0.0f;
    EncounterPost(kEncounterLodRanges, ranges);
    // The long frame applies the spawn and the ranges and also outlasts the start delay of at most
    // 3 s, so that the delay cannot be what holds back a decision below.
    Frame(5.0f);
    EncounterRecord* record = FindEncounter("ENC_Camp");
    // Far range 0: no decision ever.
    fake.creatures[a].info.position[0] = 500.0f;
    // Each call passes 3 s, more than the 2 s between decisions, so it is the far range of 0 that
    // gives false here and not the timer.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(UpdateEncounterLOD(record, 3.0f));
    EXPECT_EQ(record->lodLevel, 0);

    // The bands are now 10, 20 and 40, with the fade running from 40 to 60.
    record->lodRange[2] = 40.0f;
    struct Step {
        float distance;
        uint8_t expect;
        float fade; // < 0: not checked
    };
    // The steps depend on one another, because the level already reached affects the next one. The
    // fade is ((60 - distance) / 20) squared: at 50 it is 0.5 squared, or 0.25, and at 53.536 it
    // is 0.3232 squared, or about 0.104.
    const Step steps[] = {
        {15.0f, kEncounterLodAI, -1.0f},
        {30.0f, kEncounterLodAnimation, -1.0f},
        // Between far and 1.5 far the fade is quadratic; hiding waits for it to finish.
        {50.0f, kEncounterLodAnimation, 0.25f},
        {60.0f, kEncounterLodHidden, 0.0f},
        // Back within 1.3385 far: level 2, fade about 0.104.
        {40.0f * 1.3384f, kEncounterLodAnimation, 0.104f},
        {5.0f, 0, -1.0f},
    };
    for (const Step& step : steps) {
        fake.creatures[a].info.position[0] = step.distance;
        // Without this the second step would still be waiting for the timer of the first.
        record->lodTimer = 0.0f;
        (void)UpdateEncounterLOD(record, 0.1f);
        EXPECT_EQ(record->lodLevel, step.expect) << step.distance;
        // The record keeps a raw value while the query gives a rank from 0 to 3: 1 becomes 1, 7
        // becomes 2 and other non-zero values become 3.
        EXPECT_EQ(GetEncounterLODLevel(a), step.expect == 0   ? 0
                                           : step.expect == 1 ? 1
                                           : step.expect == 7 ? 2
                                                              : 3);
        if (step.fade >= 0.0f) EXPECT_NEAR(fake.creatures[a].fade, step.fade, 0.002f) << step.distance;
    }
    // The timer holds decisions 2 s apart.
    fake.creatures[a].info.position[0] = 15.0f;
    record->lodTimer = 0.0f;
    EXPECT_TRUE(UpdateEncounterLOD(record, 0.1f));
    fake.creatures[a].info.position[0] = 30.0f;
    // Only 0.1 s has passed since the last decision, so the move to 30 is not acted on and the
    // level stays as it was for 15.
    EXPECT_FALSE(UpdateEncounterLOD(record, 0.1f));
    EXPECT_EQ(record->lodLevel, kEncounterLodAI);
}

TEST_F(EncounterManagerTest, PrestreamRequests) {
    StartCamp();
    const float p1[4] = {10, 0, 0, 1};
    const float p2[4] = {20, 0, 0, 1};
    const float far[4] = {90, 0, 0, 1};
    RequestEncounterPrestream(&fake.levelToken, "ENC_Camp", 11, 22, p1);
    RequestEncounterPrestream(&fake.levelToken, "ENC_Camp", 11, 22, p2); // merged: mean position
    RequestEncounterPrestream(&fake.levelToken, "ENC_Camp", 11, 33, far);
    RequestEncounterPrestream(nullptr, "ENC_Camp", 11, 44, p1); // no owner: ignored
    EncounterManager* manager = EncounterManager_Get();
    EXPECT_EQ(manager->prestream[0].liveCount, 2);
    // The mean of 10 and 20. The merged request takes entry 0 and the far one entry 1; a null
    // package marks an entry as free, so entry 2 shows that the request without an owner took
    // none.
    EXPECT_FLOAT_EQ(manager->prestream[0].position[0], 15.0f);
    EXPECT_EQ(manager->prestream[2].package, nullptr);

    // Same character and variant index: only the nearer streams.
    UpdatePrestreamRequests();
    EXPECT_EQ(fake.prestreamed.size(), 1u); // 90 m is in range, but both resolved to one variant row
    fake.prestreamed.clear();
    // Gives the second request another variant, so that from here on only distance can hold it
    // back: 90 m fails the 30 m limit while loading and passes without it.
    manager->prestream[1].stateIndex = 1;
    fake.loading = true; // 30 m while loading
    UpdatePrestreamRequests();
    ASSERT_EQ(fake.prestreamed.size(), 1u);
    EXPECT_EQ(fake.prestreamed[0], &manager->prestream[0]);
    fake.prestreamed.clear();
    fake.loading = false;
    UpdatePrestreamRequests();
    EXPECT_EQ(fake.prestreamed.size(), 2u);

    // The decapitated variant is always at the player.
    const uint64_t decap = StringHash64NoCase("damageState_p5_decap");
    const float veryFar[4] = {5000, 0, 0, 1};
    RequestEncounterPrestream(&fake.levelToken, "GLOBAL_ENC", 99, decap, veryFar);
    fake.prestreamed.clear();
    UpdatePrestreamRequests();
    // The request was made 5000 m away, yet its distance is 0, so range can never drop this
    // variant. It sits in entry 2, the first free one.
    EXPECT_EQ(manager->prestream[2].distanceSquared, 0.0f);
    EXPECT_EQ(manager->prestream[2].near, 1);
    EncounterMessageQueue::Post(EncounterMessage_Make(kEncounterClearGlobal));
    Frame();
    EXPECT_EQ(manager->prestream[2].package, nullptr);

    // A spawn claims the matching request; its death releases it, index 0 included.
    const uint64_t a = fake.AddCreature(10, 1.0f);
    // The spawn matches by character hash and variant index, here 11 and 0, which is entry 0. They
    // must be set before the frame that applies the spawn.
    fake.creatures[a].info.configHash = 11;
    fake.creatures[a].info.variantIndex = 0;
    EncounterPost_Spawned("ENC_Camp", a, 1, 0);
    Frame();
    EXPECT_EQ(FindSlot(a)->damageStateIndex, 0);
    EXPECT_EQ(manager->prestream[0].linked, 1);
    // The two merged requests left a count of 2. With 1 the single death below is the last use and
    // frees the entry.
    manager->prestream[0].liveCount = 1;
    EncounterPost_Creature(kEncounterDeath, a);
    Frame();
    EXPECT_EQ(manager->prestream[0].package, nullptr);
}

// A finished repopulation encounter blocks its own name on its own level until a timer has run.
// The test follows that hold through the count-down, a save, a reset and a restore, and then
// through blocks that must be refused.
TEST_F(EncounterManagerTest, RepopulationHoldSaveAndRestore) {
    StartCamp("ENC_Camp", true);
    Frame();
    ASSERT_TRUE(EncounterPost_Name(kEncounterEnd, "ENC_Camp"));
    Frame();
    EXPECT_FALSE(CanSpawnRepopulationEncounter(3, "ENC_Camp"));
    EXPECT_TRUE(CanSpawnRepopulationEncounter(3, "ENC_Other"));
    // An id of -1 matches no hold, so spawning is allowed. Without a manager the same question is
    // answered with false.
    EXPECT_TRUE(CanSpawnRepopulationEncounter(-1, "ENC_Camp"));

    // Level unloading starts the count-down; the last minute holds while the level is loaded.
    EncounterManager* manager = EncounterManager_Get();
    Encounter_OnLevelUnloading(&fake.levelToken);
    EXPECT_EQ(manager->repopulation[0].active, 1);
    // Starting at 61 lets one 2 s step cross the minute mark: 61 - 2 = 59. The 100 further seconds
    // change nothing, since the fake reports the level as loaded.
    manager->repopulation[0].timer = 61.0f;
    EncounterManager_Update(2.0f);
    EXPECT_FLOAT_EQ(manager->repopulation[0].timer, 59.0f);
    for (int i = 0; i < 100; ++i) EncounterManager_Update(1.0f);
    EXPECT_FLOAT_EQ(manager->repopulation[0].timer, 59.0f);
    EXPECT_FALSE(CanSpawnRepopulationEncounter(3, "ENC_Camp"));

    // Saving applies the queued reports first.
    ASSERT_TRUE(EncounterPost_Started("ENC_Late", "", &fake.levelToken, 1, 1, true));
    // Puts the start in the batch waiting to be executed and leaves the end in the one still being
    // filled. Saving has to apply both, the start first, or ENC_Late would be missing from the
    // block.
    EncounterMessageQueue::Flip();
    ASSERT_TRUE(EncounterPost_Name(kEncounterEnd, "ENC_Late"));
    uint8_t block[kRepopulationBlockBytes];
    SaveRepopulation(block);
    // A record takes 96 bytes, with the level id at 80, the timer at 84 and the active flag at 88.
    // ENC_Camp and ENC_Late are both on level 3, and record 1 is still free, which is stored as -1
    // and so starts with 0xFF.
    EXPECT_EQ(block[80], 3); // level id, little-endian
    EXPECT_EQ(block[88], 1);
    EXPECT_EQ(block[96 + 80], 0xFF); // record 1 free

    // Clears the holds, so that those found after the restore can only come from the block. The
    // manager object itself stays in place, and the pointer taken above is used again at the end.
    EncounterManager_Reset();
    EXPECT_TRUE(CanSpawnRepopulationEncounter(3, "ENC_Late"));
    ASSERT_TRUE(RestoreRepopulation(block, sizeof block));
    EXPECT_FALSE(CanSpawnRepopulationEncounter(3, "ENC_Late"));
    EXPECT_FALSE(CanSpawnRepopulationEncounter(3, "ENC_Camp"));

    // Refused blocks leave the records as they were.
    uint8_t bad[kRepopulationBlockBytes];
    std::memcpy(bad, block, sizeof bad);
    // The flag was 1; a 2 makes the whole block invalid.
    bad[88] = 2;
    EXPECT_FALSE(RestoreRepopulation(bad, sizeof bad));
    std::memcpy(bad, block, sizeof bad);
    // Record 1 was free, with all four bytes 0xFF. Changing the lowest to 0xFE gives -2, which is
    // neither a level nor the free mark.
    bad[96 + 80] = 0xFE; // level id -2
    EXPECT_FALSE(RestoreRepopulation(bad, sizeof bad));
    EXPECT_FALSE(RestoreRepopulation(block, sizeof block - 1));
    EXPECT_FALSE(CanSpawnRepopulationEncounter(3, "ENC_Late"));
    // A NaN timer reads as 0.
    std::memcpy(bad, block, sizeof bad);
    // Little-endian 0x7FC00000, a quiet NaN. The block is accepted, unlike the ones above, and
    // only the timer is replaced.
    bad[84] = 0x00, bad[85] = 0x00, bad[86] = 0xC0, bad[87] = 0x7F;
    ASSERT_TRUE(RestoreRepopulation(bad, sizeof bad));
    EXPECT_EQ(manager->repopulation[0].timer, 0.0f);
}

// Posts spawns from 1, 2, 4 and 8 threads at once and checks that none is lost: each thread posts
// 4, so the largest round expects 32 members.
TEST_F(EncounterManagerTest, ExecutorFedFromPostingThreads) {
    StartCamp();
    Frame();
    for (int threads : {1, 2, 4, 8}) {
        // Slots start at 100 in every round, so the ids repeat. Without the reset they would
        // already be members and the count would prove nothing.
        EncounterManager_Reset();
        StartCamp();
        Frame();
        // Filled before a thread starts, so the threads only read it and need no lock.
        std::vector<uint64_t> ids;
        for (int i = 0; i < threads * 4; ++i)
            ids.push_back(fake.AddCreature(100 + static_cast<uint32_t>(i), 1.0f));
        std::vector<std::thread> posters;
        // t is captured by value because the loop goes on changing it while the thread runs; each
        // thread then posts its own four ids.
        for (int t = 0; t < threads; ++t)
            posters.emplace_back([&, t] {
                for (int i = 0; i < 4; ++i) EncounterPost_Spawned("ENC_Camp", ids[t * 4 + i], 1, 0);
            });
        // All posts must be in before Frame flips the queue, and the captured locals must outlive
        // the threads.
        for (std::thread& poster : posters) poster.join();
        Frame();
        EXPECT_EQ(FindEncounter("ENC_Camp")->memberCount, threads * 4) << threads;
    }
}
