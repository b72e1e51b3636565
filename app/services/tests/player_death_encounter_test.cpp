// The hero's death as the app reports it to the encounters: the killer of its last hit decides
// which encounter killed the player; every other one lost the player to someone else.
#include "app/services/creatures/creature_death_services.h"
#include "gameobjects/creatures/health/creature_death.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/player/tests/player_test_support.h"
#include "gameplay/ai/encounter/encounter_events.h"
#include "gameplay/ai/encounter/encounter_manager.h"
#include "script/encounter/encounter_queue.h"
#include "script/encounter/encounter_records.h"
#include "script/script_node.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using playertest::PlayerWorld;

// Two ids that differ only in their last part, one member for each fight; the resolver below knows
// no others.
constexpr uint64_t kKiller = GameObjectId_Pack(3, true, 10);
constexpr uint64_t kOther = GameObjectId_Pack(3, true, 11);

// The report callback captures nothing, so it reaches its results through this static map. A later
// report under the same name replaces the earlier one, hence the clearing before each case.
std::map<std::string, EncounterState>& Finished() {
    static std::map<std::string, EncounterState> seen;
    return seen;
}

class PlayerDeathEncounters : public PlayerWorld {
protected:
    void SetUp() override {
        PlayerWorld::SetUp();
        ScriptNodes_SetMainThread();
        EncounterSystem_Init();
        EncounterManager_Reset();
        EncounterMessageQueue::Reset();
        // Any id but the two members is answered as not alive and not AI, with a false result.
        world_.resolveCreature = [](uint64_t id, EncounterCreatureInfo* out, void*) {
            out->alive = id == kKiller || id == kOther;
            out->isAI = out->alive;
            return out->alive;
        };
        world_.reportFinished = [](const EncounterRecord& record, void*) {
            Finished()[record.name] = record.state;
        };
        // Handed over by address, so it is a fixture member and is withdrawn in TearDown before
        // the fixture goes away.
        EncounterManager_SetWorld(&world_);
        Finished().clear();
        CreatureDeathServices_Install();
    }
    void TearDown() override {
        PlayerDeathReportHooks_Install(nullptr);
        EncounterManager_SetWorld(nullptr);
        EncounterSystem_Shutdown();
        EncounterMessageQueue::Reset();
        PlayerWorld::TearDown();
    }
    // Posted messages wait in the queue until the flip makes them the previous batch, which is
    // then executed before the manager updates. A post therefore shows its effect only after the
    // next call of this.
    static void Frame() {
        EncounterMessageQueue::Flip();
        EncounterMessageQueue::ExecutePrevious();
        EncounterManager_Update(0.1f);
    }
    // Two fights of the level in combat with one member each, and a third not yet in combat.
    static void StartFights() {
        // Static, so its address stays the same over all the cases; the three encounters share it
        // as their level.
        static const int level = 0;
        ASSERT_TRUE(EncounterPost_Started("ENC_Camp", "", &level, 1, 2, false));
        ASSERT_TRUE(EncounterPost_Started("ENC_Ridge", "", &level, 1, 2, false));
        ASSERT_TRUE(EncounterPost_Started("ENC_Calm", "", &level, 1, 1, false));
        // The starts are applied first, so that the encounters exist when the spawn messages name
        // them.
        Frame();
        ASSERT_TRUE(EncounterPost_Spawned("ENC_Camp", kKiller, 0, 0));
        ASSERT_TRUE(EncounterPost_Spawned("ENC_Ridge", kOther, 0, 0));
        Frame();
        ASSERT_EQ(FindEncounter("ENC_Camp")->memberCount, 1);
    }
    EncounterWorld world_{};
};

TEST_F(PlayerDeathEncounters, TheHerosDeathEndsTheFightsAndNamesTheOneHoldingItsKiller) {
    // Only the camp's outcome varies between cases; the ridge never holds the attacker and so has
    // one expected result throughout.
    struct Case {
        uint64_t attacker;
        EncounterState camp;
        const char* why;
    };
    const Case cases[] = {
        {kKiller, EncounterState::Finished_KilledPlayer, "the camp holds the killer"},
        {GameObjectId_PackSub(kKiller, 5, 2), EncounterState::Finished_PlayerKilledByOtherEncounter,
         "a sub-object's id names no creature"},
        {0, EncounterState::Finished_PlayerKilledByOtherEncounter, "no attacker: a fall"},
    };
    for (const Case& c : cases) {
        // Encounters and collected reports are dropped here, as each case starts the same three
        // names again.
        EncounterManager_Reset();
        Finished().clear();
        StartFights();
        // The hero alive again for each case.
        CreatureDeath_Clear();
        // The previous case's death was just cleared, so the hero needs a new record; the check
        // below stops the test if there is none.
        hero->InitDeathRecord(nullptr);
        ASSERT_NE(CreatureDeath_Of(hero), nullptr);
        // Written straight into the last-hit record, which is where the death report finds the
        // killer, so no damage has to be dealt.
        hero->lastHit[kHitRecordLast].attacker = c.attacker;
        ASSERT_TRUE(hero->Die(true, 0));
        EXPECT_NE(FindEncounter("ENC_Camp"), nullptr) << "applied at the next frame, like every report";
        Frame();
        EXPECT_EQ(Finished()["ENC_Camp"], c.camp) << c.why;
        EXPECT_EQ(Finished()["ENC_Ridge"], EncounterState::Finished_PlayerKilledByOtherEncounter) << c.why;
        // Uses count, because indexing the map would itself insert an entry for the name.
        EXPECT_EQ(Finished().count("ENC_Calm"), 0u) << "out of combat: released without a report";
        for (const char* name : {"ENC_Camp", "ENC_Ridge", "ENC_Calm"})
            EXPECT_EQ(FindEncounter(name), nullptr) << name << " released";
    }
}

} // namespace
