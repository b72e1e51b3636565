// "Encounters" from a script: what its reports post (kinds, payloads, arguments read from the
// last), what its queries read of the manager once the records ran, and the answers without one.
#include "lua/api/ai/lua_encounters.h"

#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/ai/encounter/encounter_events.h"
#include "gameplay/ai/encounter/encounter_manager.h"
#include "lua/api/ai/lua_ai.h"
#include "lua/api/creature/tests/creature_test_world.h"
#include "lua/lua_api.h"
#include "lua/lua_class.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using creaturetest::Brain;

// Exercises the Encounters functions from Lua on both sides of the message queue. Reports append
// records to the current frame's buffer, where Posted and Record let a test inspect them before
// anything acts on them. RunRecords then flips the buffers and executes the records, after which
// queries can read the resulting encounters. A manager exists only in tests that call
// StartManager. The queue is shared static state, so it is reset around each test.
int g_level = 0; // stands for the encounter's level

// Reports whatever object the id finds as alive, without looking at its health or brain. An id
// that finds nothing returns false and leaves the output untouched.
bool ResolveAny(uint64_t id, EncounterCreatureInfo* out, void*) {
    goGameObject* object = GameObjectId_ResolveWhole(id);
    if (object == nullptr) return false;
    out->alive = true;
    out->name = object->GetName();
    return true;
}

// Starts without a manager, so a test can check what the functions answer in its absence. The
// draugr and wolf have AI brains; the villager has none and serves for the refused cases.
class EncountersTest : public creaturetest::CreatureTest {
protected:
    void SetUp() override {
        CreatureTest::SetUp();
        LuaAIClassInit();
        LuaEncountersClassInit();
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassEncounters, L, -1);
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassLargeInteger, L, -1);
        lua_settop(L, 0);
        // Reset before the creatures are made, so that slot and count checks do not depend on
        // records left by an earlier test.
        EncounterMessageQueue::Reset();
        draugr_ = Creature("draugr", Brain::kAI);
        wolf_ = Creature("wolf", Brain::kAI);
        Creature("villager", Brain::kNone);
    }
    void TearDown() override {
        // The manager must let go of the world before the fixture that owns it is destroyed. This
        // and the shutdown also run for tests that never started a manager.
        EncounterManager_SetWorld(nullptr);
        EncounterSystem_Shutdown();
        EncounterMessageQueue::Reset();
        CreatureTest::TearDown();
    }
    // Must be called before records are run for their effect on encounters. The world's resolver
    // is set before the world is handed over.
    void StartManager() {
        EncounterSystem_Init();
        world_.resolveCreature = &ResolveAny;
        EncounterManager_SetWorld(&world_);
    }
    // Hands this frame's records to the manager.
    static void RunRecords() {
        // The flip turns the buffer being written into the previous one, which is then executed.
        // Afterwards Posted counts only what has been reported since, so records must be inspected
        // before this call.
        EncounterMessageQueue::Flip();
        EncounterMessageQueue::ExecutePrevious();
    }
    static int32_t Posted() { return EncounterMessageQueue::Count(EncounterMessageQueue::CurrentIndex()); }
    static const EncounterMessage& Record(int32_t slot) {
        return EncounterMessageQueue::Slot(EncounterMessageQueue::CurrentIndex(), slot);
    }
    static uint64_t Id(goSoldier* soldier) { return GameObjectId_Of(soldier->gameObject); }

    EncounterWorld world_{};
    goSoldier* draugr_ = nullptr;
    goSoldier* wolf_ = nullptr;
};

TEST_F(EncountersTest, ReportsPostTheManagersRecordsReadingBackArgumentsFromTheLast) {
    // Longer than a record's name field, to force the cut checked below.
    const std::string longName(80, 'E');
    ASSERT_EQ(Run("Encounters.ReportEncounterStarted('ENC_Camp', 'LZ_Camp', 3, true, 0, 0, true)"), "");
    // Extra leading arguments (a method-style call) do not move the (back) functions' arguments.
    ASSERT_EQ(Run("Encounters.ReportEncounterEnemySpawned(Encounters, 'ENC_Camp', 2, 5, draugr)"), "");
    ASSERT_EQ(Run("Encounters.ReportEncounterLODRangeValues('" + longName + "', 10, 40)"), "");
    ASSERT_EQ(Run("Encounters.ReportCombatStatusChange(draugr, 1)"), "");
    // The villager has no AI and 7 is no creature, so neither call takes a slot. That is why the
    // end report, the last of seven calls, lands in slot 4.
    ASSERT_EQ(Run("Encounters.ReportEnemyUnleashed(villager) Encounters.ReportLeashZoneExit(7)"), "");
    // The leading 'x' is ignored: the name is the last argument.
    ASSERT_EQ(Run("Encounters.ReportEncounterEnd('x', 'ENC_Camp')"), "");
    ASSERT_EQ(Posted(), 5) << "a creature without an AI, or no creature, posts nothing";

    const EncounterMessage& started = Record(0);
    EXPECT_EQ(started.kind, kEncounterStarted);
    const auto* start = EncounterMessage_As<EncounterStartedPayload>(&started);
    EXPECT_STREQ(start->name, "ENC_Camp");
    EXPECT_STREQ(start->leashZoneName, "LZ_Camp");
    EXPECT_EQ(start->waveCount, 3);
    // The fourth argument, true, becomes state 2, and the last one, true, becomes repopulation 1.
    EXPECT_EQ(start->state, 2) << "a truthy fourth argument starts in combat";
    EXPECT_EQ(start->repopulation, 1);

    const auto* spawned = EncounterMessage_As<EncounterSpawnedPayload>(&Record(1));
    EXPECT_EQ(Record(1).kind, kEncounterSpawned);
    EXPECT_STREQ(spawned->name, "ENC_Camp");
    EXPECT_EQ(spawned->creature, Id(draugr_));
    // Counted from the end, the arguments are creature, element 5, wave 2 and name, so the extra
    // table in front changes nothing.
    EXPECT_EQ(spawned->wave, 2);
    EXPECT_EQ(spawned->element, 5);

    const auto* lod = EncounterMessage_As<EncounterLodRangesPayload>(&Record(2));
    EXPECT_EQ(std::strlen(lod->name), 63u) << "names are cut to 63 characters";
    EXPECT_FLOAT_EQ(lod->nearRange, 10.0f);
    // The script gives only 10 and 40; the middle is derived. 10 + 0.667 * 30 is 30.01, whereas an
    // exact two thirds would give 30, a difference this comparison notices.
    EXPECT_FLOAT_EQ(lod->midRange, 30.01f);
    EXPECT_FLOAT_EQ(lod->farRange, 40.0f);

    const auto* status = EncounterMessage_As<EncounterCombatStatusPayload>(&Record(3));
    EXPECT_EQ(status->creature, Id(draugr_));
    EXPECT_EQ(status->inCombat, 1);
    EXPECT_EQ(Record(4).kind, kEncounterEnd);
    EXPECT_STREQ(EncounterMessage_As<EncounterNamePayload>(&Record(4))->name, "ENC_Camp");
}

// Nothing here calls StartManager, so these are the fallback answers scripts have to cope with.
// They are not uniformly zero or false.
TEST_F(EncountersTest, WithoutAManagerQueriesAnswerTheirNeutralValues) {
    // The largest 32-bit signed integer, not 0: with no manager the count reads as unlimitedly
    // high. A later test gets 0 from the same call with a manager running.
    EXPECT_EQ(Run("return Encounters.GetUnleashEncounterEnemyCount()"), "2147483647");
    EXPECT_EQ(Run("return Encounters.CanSpawnRepopulationEncounter('ENC_Camp')"), "false");
    // The answer without a manager depends on the creature: true for one without an AI, false for
    // one with an AI.
    EXPECT_EQ(Run("return Encounters.IsPlayerInAILeashZone(villager)"), "true");
    EXPECT_EQ(Run("return Encounters.IsPlayerInAILeashZone(draugr)"), "false");
    EXPECT_EQ(Run("return Encounters.GetEnemiesInCombatCount()"), "0");
    EXPECT_EQ(Run("return Encounters.GetAIQueuedEncounterSpawn('ENC_Camp')"), "");
    EXPECT_EQ(Run("return Encounters.GetMaxLeashDistance() .. ' ' .. Encounters.GetGlobalMaxUnleashedAllowed() .. "
                  "' ' .. Encounters.GetLeashAbuseThreshold()"),
              "5 4 3");
    // A zero first hash posts nothing; otherwise an all-zero record without a manager.
    EXPECT_EQ(Run("local Z, H = LargeInteger.FromString('0'), LargeInteger.FromString('9') "
                  "Encounters.ReportEncounterEndedToDependents('ENC_Camp', Z, H, H) "
                  "Encounters.ReportEncounterEndedToDependents('ENC_Camp', H, H, Z)"),
              "");
    // Only the second call posts. Its zero is the third hash, which does not stop it; the first
    // call has the zero in front.
    ASSERT_EQ(Posted(), 1);
    const auto* dependents = EncounterMessage_As<EncounterDependentsPayload>(&Record(0));
    EXPECT_EQ(dependents->levelId, 0);
    EXPECT_EQ(dependents->hashes[0], 0u);
    // Plain numbers raise an error rather than being converted.
    EXPECT_NE(Run("Encounters.ReportEncounterEndedToDependents('ENC_Camp', 1, 2, 3)"), "")
        << "the hashes must be LargeIntegers";
}

// Builds an encounter through the queue, then writes to its record directly to put it into states
// that would otherwise need play to reach.
TEST_F(EncountersTest, QueriesReadTheEncounterTheRecordsMade) {
    StartManager();
    // Started and run on its own first, so the encounter exists by the time the spawn report is
    // executed and can take the draugr as a member.
    ASSERT_TRUE(EncounterPost_Started("ENC_Camp", "", &g_level, 1, 1, false));
    RunRecords();
    ASSERT_EQ(Run("Encounters.ReportEncounterEnemySpawned('ENC_Camp', 1, 4, draugr)"), "");
    RunRecords();
    // Points at the manager's own record, so the writes below are what the following queries see.
    EncounterRecord* record = FindEncounter("ENC_Camp");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->memberCount, 1);

    // Lod levels by the encounter's flags.
    for (const auto& [flags, level] : {std::pair{kEncounterLodAI, "1"}, {kEncounterLodAnimation, "2"},
                                       {kEncounterLodHidden, "3"}, {uint8_t{0x03}, "0"}}) {
        // Replaces the whole value, so no flag carries over from the previous pass. The last case
        // expects level 0 for a value that is none of the three named flags.
        record->lodLevel = flags;
        EXPECT_EQ(Run("return Encounters.GetEncounterLODLevel(draugr)"), level) << int(flags);
    }
    EXPECT_EQ(Run("return Encounters.GetEncounterLODLevel(wolf)"), "0") << "in no encounter";
    // Differs from the wolf's answer: an AI outside any encounter gets 0, while a creature without
    // an AI gets no value at all.
    EXPECT_EQ(Run("return Encounters.GetEncounterLODLevel(villager)"), "") << "no AI: no result";

    // Added with |= to keep the flags the manager has already set on the encounter.
    record->flags |= kEncounterPlayerInLeashZone | kEncounterLeashZoneExitTriggered;
    record->leashAbuseCount = 2;
    EXPECT_EQ(Run("return Encounters.IsPlayerInAILeashZone(draugr)"), "true");
    EXPECT_EQ(Run("return Encounters.IsPlayerInEncounterLeashZone('enc_camp')"), "true") << "names by upper case";
    EXPECT_EQ(Run("return Encounters.GetLeashZoneExitTriggered('ENC_Camp')"), "true");
    EXPECT_EQ(Run("return Encounters.GetLeashAbuseCount('ENC_Camp')"), "2");
    // An unknown encounter counts as 0 and raises no error.
    EXPECT_EQ(Run("return Encounters.GetLeashAbuseCount('ENC_Other')"), "0");
    EXPECT_EQ(Run("return Encounters.GetUnleashEncounterEnemyCount()"), "0");

    ASSERT_EQ(Run("Encounters.SetRepopulationTimer(2)"), "");
    // The script's 2 is stored as 2 * 60 = 120.
    EXPECT_FLOAT_EQ(EncounterManager_Get()->repopulationTime, 120.0f);
}

// Follows a spawn through its whole course: report, record, execution, then collection by script.
// The draugr is made a member first because added creatures copy their place from it.
TEST_F(EncountersTest, AddedSpawnsAreHandedOutOnePerCall) {
    StartManager();
    ASSERT_TRUE(EncounterPost_Started("ENC_Camp", "", &g_level, 1, 1, false));
    RunRecords();
    ASSERT_EQ(Run("Encounters.ReportEncounterEnemySpawned('ENC_Camp', 2, 3, draugr)"), "");
    RunRecords();
    // The new creatures join the existing one's encounter, wave and element; an unknown one
    // names "INVALID".
    ASSERT_EQ(Run("Encounters.AddSpawnToEncounter(draugr, wolf) Encounters.AddSpawnToEncounter(draugr, draugr) "
                  "Encounters.AddSpawnToEncounter(villager, wolf)"),
              "");
    // Three calls were made, but the villager as the existing creature has no AI, so the last one
    // posted nothing.
    ASSERT_EQ(Posted(), 2);
    const auto* added = EncounterMessage_As<EncounterSpawnedPayload>(&Record(0));
    EXPECT_EQ(Record(0).kind, kEncounterAddSpawn);
    EXPECT_STREQ(added->name, "ENC_Camp");
    EXPECT_EQ(added->creature, Id(wolf_));
    // Wave 2 and element 3 were never passed to AddSpawnToEncounter; they come from the draugr's
    // own spawn report.
    EXPECT_EQ(added->wave, 2);
    EXPECT_EQ(added->element, 3);
    RunRecords();

    // Each run takes one entry out of the queue, so running it again gives the next one and
    // finally none.
    const char* kTake = "local s = Encounters.GetAIQueuedEncounterSpawn('ENC_Camp') "
                        "return s and (s.spawnedEnemy:GetName() .. ' ' .. s.wave .. ' ' .. s.element) or 'none'";
    const std::string first = Run(kTake), second = Run(kTake);
    // Which of the two comes first is left open; what matters is that both come out, once each.
    EXPECT_TRUE((first == "wolf 2 3" && second == "draugr 2 3") ||
                (first == "draugr 2 3" && second == "wolf 2 3"))
        << first << " / " << second;
    EXPECT_EQ(Run(kTake), "none");

    ASSERT_EQ(Run("Encounters.AddSpawnToEncounter(wolf, villager) Encounters.AddSpawnToEncounter(villager, draugr)"),
              "");
    EXPECT_EQ(Posted(), 0) << "either side without an AI posts nothing";
    // The queue goes on working after a creature dies, and the draugr, already handed out once,
    // can be added and collected again.
    Kill(wolf_);
    ASSERT_EQ(Run("Encounters.AddSpawnToEncounter(draugr, draugr)"), "");
    RunRecords();
    EXPECT_EQ(Run(kTake), "draugr 2 3");
}

} // namespace
