// The AIs' own leash zones as the encounter world keeps them: zoneless members are bound when the
// first one enters combat, a zone an AI already keeps stays, the player's hits outside a member's
// zone count as abuse, and a zone that goes leaves every AI. And the level-of-detail measures the
// world applies to the members' AIs and creatures.
#include "app/services/world/encounter_services.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/soldier/creature_update.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/player/tests/player_test_support.h"
#include "gameplay/ai/encounter/encounter_events.h"
#include "gameplay/ai/encounter/encounter_manager.h"
#include "gameplay/movement/locomotion.h"
#include "script/encounter/encounter_queue.h"
#include "script/encounter/encounter_records.h"
#include "script/script_node.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using playertest::PlayerWorld;

constexpr int32_t kPool = 29;

// Stand-ins for waypoint volumes: the world only keeps and compares them.
const char kArena = 0;
const char kScriptZone = 0;
const wypObstacleClient* const kArenaZone = reinterpret_cast<const wypObstacleClient*>(&kArena);
const wypObstacleClient* const kOwnZone = reinterpret_cast<const wypObstacleClient*>(&kScriptZone);

struct Heard {
    bool arenaLoaded = false;
    bool playerInside = false;
    std::vector<std::string> hooks;
};
Heard& Seen() {
    static Heard heard;
    return heard;
}

class EncounterLeash : public PlayerWorld {
protected:
    void SetUp() override {
        PlayerWorld::SetUp();
        ScriptNodes_SetMainThread();
        EncounterSystem_Init();
        EncounterManager_Reset();
        EncounterMessageQueue::Reset();
        Seen() = Heard{};
        // The game's own answers for creatures, their AIs' zones and the player; volumes, hooks
        // and levels are the test's.
        world_ = EncounterServices_World();
        world_.findLeashZone = [](const char* name, void*) -> const void* {
            return Seen().arenaLoaded && std::strcmp(name, "Arena") == 0 ? kArenaZone : nullptr;
        };
        world_.zoneContains = [](const void* zone, const float*, void*) {
            return zone == kArenaZone && Seen().playerInside;
        };
        world_.callHook = [](uint64_t creature, const char* hook, const char* argument, void*) {
            Seen().hooks.push_back(std::string(GetCreatureName(creature)) + " " + hook + " " +
                                   (argument != nullptr ? argument : "-"));
        };
        world_.levelId = [](const void*, void*) { return 0; };
        world_.levelUnloading = [](const void*, void*) { return false; };
        world_.levelLoaded = [](int32_t, void*) { return true; };
        world_.lodSuspended = [](void*) { return true; };
        world_.setFade = nullptr;
        world_.applyLod = nullptr;
        world_.reportFinished = nullptr;
        EncounterManager_SetWorld(&world_);
        gotest::CreatureDoubles::Current().player = player.get(); // the hero's controller is the player's
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
        ASSERT_TRUE(GameObjectPool_Register(hero->gameObject, kPool, nullptr));
        for (int i = 0; i < 3; ++i) {
            brains_[i] = std::make_unique<goAI>();
            members_[i] = Soldier(kNames[i], brains_[i].get());
            brains_[i]->Register();
            ASSERT_TRUE(GameObjectPool_Register(members_[i]->gameObject, kPool, nullptr));
        }
    }
    void TearDown() override {
        for (auto& brain : brains_)
            if (brain != nullptr) brain->Unregister();
        GameObjectPool_ReleaseId(kPool, false);
        EncounterManager_SetWorld(nullptr);
        EncounterSystem_Shutdown();
        EncounterMessageQueue::Reset();
        PlayerWorld::TearDown();
    }
    static void Frame() {
        EncounterMessageQueue::Flip();
        EncounterMessageQueue::ExecutePrevious();
        EncounterManager_Update(0.1f);
    }
    static uint64_t Id(goSoldier* s) { return GameObjectId_Of(s->gameObject); }
    void HitByHero(goSoldier* victim) {
        EncounterMessage message = EncounterMessage_Make(kEncounterDamage);
        *EncounterMessage_As<EncounterDamagePayload>(&message) = {Id(victim), Id(hero), 10.0f};
        message.valid = 1;
        EncounterManager_Execute(message);
    }

    static constexpr const char* kNames[3] = {"Draugr", "Archer", "Seer"};
    EncounterWorld world_{};
    std::unique_ptr<goAI> brains_[3];
    goSoldier* members_[3] = {};
};

TEST_F(EncounterLeash, TheFirstInCombatBindsTheZonelessMembersAndTheirZoneCountsThePlayersAbuse) {
    static const int level = 0;
    ASSERT_TRUE(EncounterPost_Started("ENC_Camp", "Arena", &level, 1, 1, false));
    Frame();
    // The zone is not there when they spawn; the seer keeps a zone of its own.
    ASSERT_TRUE(brains_[2]->SetLeashZone(kOwnZone));
    for (goSoldier* s : members_) ASSERT_TRUE(EncounterPost_Spawned("ENC_Camp", Id(s), 0, 0));
    Frame();
    ASSERT_EQ(FindEncounter("ENC_Camp")->memberCount, 3);
    for (goSoldier* s : members_)
        EXPECT_NE(FindSlot(Id(s))->flags & kEncounterMemberNoLeashZone, 0) << s->gameObject->GetName();
    EXPECT_EQ(brains_[0]->leashZone, nullptr);
    EXPECT_TRUE(Seen().hooks.empty());

    // Hits on a member without a zone count no abuse.
    HitByHero(members_[0]);
    EXPECT_EQ(FindEncounter("ENC_Camp")->leashAbuseCount, 0);

    Seen().arenaLoaded = true;
    ASSERT_TRUE(EncounterPost_CombatStatus(Id(members_[1]), true));
    Frame();
    EXPECT_EQ(brains_[0]->leashZone, kArenaZone);
    EXPECT_EQ(brains_[1]->leashZone, kArenaZone);
    EXPECT_EQ(brains_[2]->leashZone, kOwnZone) << "a zone already kept stays";
    EXPECT_EQ(Seen().hooks,
              (std::vector<std::string>{"Draugr OnAIReleashed Arena", "Archer OnAIReleashed Arena"}));
    EXPECT_EQ(FindSlot(Id(members_[0]))->flags & kEncounterMemberNoLeashZone, 0);

    // A second one entering combat binds nobody again.
    brains_[0]->SetLeashZone(nullptr);
    ASSERT_TRUE(EncounterPost_CombatStatus(Id(members_[2]), true));
    Frame();
    EXPECT_EQ(brains_[0]->leashZone, nullptr);
    EXPECT_EQ(Seen().hooks.size(), 2u);

    // The hero hitting from outside the archer's zone abuses the leash; from inside it does not.
    HitByHero(members_[1]);
    EXPECT_EQ(FindEncounter("ENC_Camp")->leashAbuseCount, 1);
    Seen().playerInside = true;
    HitByHero(members_[1]);
    EXPECT_EQ(FindEncounter("ENC_Camp")->leashAbuseCount, 1);
}

TEST_F(EncounterLeash, AZoneThatGoesLeavesEveryAIAndOnlyRegisteredAIsKeepOne) {
    ASSERT_TRUE(brains_[0]->SetLeashZone(kArenaZone));
    ASSERT_TRUE(brains_[1]->SetLeashZone(kArenaZone));
    ASSERT_TRUE(brains_[2]->SetLeashZone(kOwnZone));
    goAI::ForgetLeashZone(kArenaZone);
    EXPECT_EQ(brains_[0]->leashZone, nullptr);
    EXPECT_EQ(brains_[1]->leashZone, nullptr);
    EXPECT_EQ(brains_[2]->leashZone, kOwnZone);
    EXPECT_EQ(world_.aiLeashZone(Id(members_[2]), nullptr), kOwnZone) << "the world reads the AI's own";

    // Out of the list, no going zone could reach it: it keeps none.
    brains_[2]->Unregister();
    EXPECT_EQ(brains_[2]->leashZone, nullptr);
    EXPECT_FALSE(brains_[2]->SetLeashZone(kOwnZone));
    EXPECT_TRUE(brains_[2]->SetLeashZone(nullptr));
    EXPECT_EQ(brains_[2]->leashZone, nullptr);
}

TEST_F(EncounterLeash, EachLevelOfDetailSetsItsMeasuresAndClearsTheOthers) {
    static const int level = 0;
    ASSERT_TRUE(EncounterPost_Started("ENC_Camp", "Arena", &level, 1, 1, false));
    Frame();
    for (goSoldier* s : members_) ASSERT_TRUE(EncounterPost_Spawned("ENC_Camp", Id(s), 0, 0));
    Frame();
    EncounterRecord* record = FindEncounter("ENC_Camp");
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->memberCount, 3);
    world_.applyLod = EncounterServices_World().applyLod;
    // The archer's motion record holds a turn and a move to a point besides its side mode.
    CreatureMotionRecord motion;
    goSoldier* archer = members_[1];
    archer->motionRecord = &motion;
    struct Case {
        uint8_t flags;
        int32_t reported;
        bool lowDetail;        // the AI thinks no more, the creature takes no decisions
        bool animationStopped; // its state bit, the pending motion dropped
    };
    const Case cases[] = {
        {kEncounterLodAI, 1, true, false},
        {kEncounterLodAnimation, 2, true, true},
        {kEncounterLodHidden, 3, true, true},
        {kEncounterLodAnimation, 2, true, true},
        {0, 0, false, false},
        {kEncounterLodHidden, 3, true, true},
        {kEncounterLodAI, 1, true, false},
        {0, 0, false, false},
    };
    for (const Case& c : cases) {
        for (auto& brain : brains_) brain->urgent = 0;
        motion.header.mode = kMotionModeTurnToYaw | kMotionModeMoveToPoint | kMotionModeSide;
        motion.header.turnTimeLeft = motion.header.moveTimeLeft = 1.0f;
        const bool enteringLowDetail = c.lowDetail && (record->lodLevel & kEncounterLodAI) == 0;
        const bool stopping = c.animationStopped && (record->lodLevel & 0x02u) == 0;
        SetEncounterLOD(record, c.flags);
        const std::string at = "level " + std::to_string(c.reported);
        EXPECT_EQ(GetEncounterLODLevel(Id(archer)), c.reported) << at;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ((brains_[i]->aiFlags & kAIFlagThinkingDisabled) != 0, c.lowDetail)
                << at << " " << kNames[i];
            EXPECT_EQ((members_[i]->stateWord & kCreatureStateNoDecisions) != 0, c.lowDetail) << at;
            EXPECT_EQ((members_[i]->stateWord & kCreatureStateAnimationStopped) != 0, c.animationStopped)
                << at;
            EXPECT_EQ(brains_[i]->urgent, enteringLowDetail ? 1 : 0) << at << ": asked to think again";
        }
        // Only the step that stops the animation drops the pending turn and move.
        EXPECT_EQ(motion.header.mode, stopping
                                          ? kMotionModeSide
                                          : (kMotionModeTurnToYaw | kMotionModeMoveToPoint | kMotionModeSide))
            << at;
        EXPECT_EQ(motion.header.turnTimeLeft, stopping ? 0.0f : 1.0f) << at;
        EXPECT_EQ(motion.header.moveTimeLeft, stopping ? 0.0f : 1.0f) << at;
    }
    archer->motionRecord = nullptr;
}

TEST_F(EncounterLeash, ASpawnedAIClaimsTheRequestForTheCreatureDataItSpawnedFrom) {
    static const int level = 0;
    world_.resolvePrestream = nullptr; // the requests wait unresolved
    constexpr uint64_t kDraugrData = StringHash64NoCase("CRT_Draugr");
    brains_[0]->spawnHash = kDraugrData;
    const float at[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    RequestEncounterPrestream(&level, "ENC_Camp", StringHash64NoCase("CRT_Archer"), 0, at);
    RequestEncounterPrestream(&level, "ENC_Camp", kDraugrData, 0, at);
    ASSERT_TRUE(EncounterPost_Started("ENC_Camp", "Arena", &level, 1, 1, false));
    Frame();
    for (goSoldier* s : members_) ASSERT_TRUE(EncounterPost_Spawned("ENC_Camp", Id(s), 0, 0));
    Frame();
    EXPECT_EQ(FindSlot(Id(members_[0]))->damageStateIndex, 1) << "the request of its own data";
    EXPECT_EQ(EncounterManager_Get()->prestream[1].linked, 1);
    EXPECT_EQ(FindSlot(Id(members_[1]))->damageStateIndex, kPrestreamNone)
        << "spawned from no data: its template's name, not the archer's data";
    EXPECT_EQ(EncounterManager_Get()->prestream[0].linked, 0);
}

} // namespace
