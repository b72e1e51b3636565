// The AI controller's save item made from a possessed creature: every field the record carries,
// the spawn move kept only for a creature shown at once, and the item's own words; a spawn record
// applied to a new creature (the flying rule, the move word, visibility, health).
#include "core/memory/mem_startup.h"
#include "gameobjects/creatures/ai/go_ai_hooks.h"
#include "gameobjects/creatures/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "save/enemy_save_ai.h"

#include <gtest/gtest.h>

namespace {

using namespace gotest;

class EnemySaveCreatureTest : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        ASSERT_TRUE(SaveItems_Init(Mem_GetRootHeap()));
    }
};

TEST_F(EnemySaveCreatureTest, TheItemHoldsTheCreaturesStateAndTheControllersSpawn) {
    Pools({"goSoldier"}, 2);
    for (const bool shownAtOnce : {true, false}) {
        SCOPED_TRACE(shownAtOnce ? "shown at once" : "spawned by its move");
        goAI ai;
        ai.Possess(MakeSoldier("Enemy"));
        ASSERT_NE(ai.creature, nullptr);
        ai.creature->meterRecords[0].value = 41.6f;
        ai.creature->stateWord = 0x5;
        ai.spawnWord = 0x99;
        ai.spawnHash = 0xDA7A;
        ai.spawnMoveHash = 0x3117;
        ai.bankIndex = 2;
        ai.poseVariant = 3;
        ai.stanceIndex = 1;
        if (shownAtOnce) ai.aiFlags |= kAIFlagAlwaysUpdate;

        Enemy_SaveListItem* item = ai.CreateSaveItem(nullptr, 9, 0x1234, 5, true);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->unbound, 0) << "an active object is bound";
        EXPECT_EQ(item->spawnId, 9);
        EXPECT_EQ(item->ownerKey, 0x1234u);
        EXPECT_EQ(item->objectSlot, 5);
        EXPECT_EQ(item->blobSize, 0) << "no script client";
        EXPECT_EQ(item->record.state.templateHash, 0xDA7Au);

        EnemySaveAIFields back;
        EXPECT_EQ(EnemySaveRecord_GetAI(item->record, 16, &back), 0);
        EXPECT_EQ(back.health, 42) << "rounded";
        EXPECT_EQ(back.stateWord, 0x5u);
        EXPECT_EQ(back.spawnWord, 0x99u);
        EXPECT_EQ(back.spawnMove, shownAtOnce ? 0x3117u : 0u);
        EXPECT_EQ(back.bankIndex, 2);
        EXPECT_EQ(back.poseVariant, 3);
        EXPECT_EQ(back.profileIndex, 1);
        EXPECT_EQ(back.pickupWords[0], kPickupSlotEmpty);
        delete item;
    }
}

struct SpawnSeen {
    bool mayFly = false;
    int32_t enteredFlying = 0;
    int32_t modelFlags = -1; // the last set (1) or clear (0); -1: none
    int32_t cameraJoints = 0;
    static SpawnSeen& Get() {
        static SpawnSeen seen;
        return seen;
    }
};

class InitFromSpawnTest : public EnemySaveCreatureTest {
protected:
    void SetUp() override {
        EnemySaveCreatureTest::SetUp();
        SpawnSeen::Get() = SpawnSeen{};
        goAIHooks h{};
        h.mayFly = [](goSoldier*) { return SpawnSeen::Get().mayFly; };
        h.enterFlying = [](goSoldier*) { ++SpawnSeen::Get().enteredFlying; };
        h.setModelFlags = [](goSoldier*, bool set) { SpawnSeen::Get().modelFlags = set ? 1 : 0; };
        h.setCameraTargetJoint = [](goSoldier*) { ++SpawnSeen::Get().cameraJoints; };
        goAIHooks_Install(&h);
        Pools({"goSoldier"}, 2);
    }
    void TearDown() override {
        goAIHooks_Install(nullptr);
        CreatureGameFlow_Get().restoreFlags[0] = 0;
        EnemySaveCreatureTest::TearDown();
    }
    static EnemySaveRecord Record(uint64_t spawnMove, int32_t health) {
        EnemySaveRecord record;
        EnemySaveRecord_Init(&record);
        EnemySaveAIFields fields;
        fields.health = health;
        fields.spawnMove = spawnMove;
        for (uint32_t& word : fields.pickupWords) word = kPickupSlotEmpty;
        EnemySaveRecord_PutAI(&record, fields);
        return record;
    }
};

TEST_F(InitFromSpawnTest, AFlyerFliesOnWhenItFlewBeforeOrWhileASaveIsRestored) {
    struct Row {
        bool mayFly, flewBefore, snapshotFlies, loading, flies;
    };
    const Row rows[] = {
        {true, true, false, false, true},  {true, false, true, true, true},
        {true, false, true, false, false}, {true, false, false, true, false},
        {false, true, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "may fly " << row.mayFly << ", flew " << row.flewBefore
                                        << ", snapshot " << row.snapshotFlies << ", loading " << row.loading);
        SpawnSeen::Get() = SpawnSeen{};
        SpawnSeen::Get().mayFly = row.mayFly;
        CreatureGameFlow_Get().restoreFlags[0] = row.loading ? 1 : 0;
        goAI ai;
        ai.Possess(MakeSoldier("Enemy"));
        ASSERT_NE(ai.creature, nullptr);
        ai.creature->savedStateFlags = row.flewBefore ? kSoldierSavedFlying : 0;
        EnemySaveRecord record = Record(0, 50);
        if (row.snapshotFlies) record.state.placement.flags |= kSoldierSavedFlying;
        ai.InitFromSpawn(record, 16);
        EXPECT_EQ(SpawnSeen::Get().enteredFlying, row.flies ? 1 : 0);
        if (row.flies) EXPECT_NE(ai.creature->savedStateFlags & kSoldierSavedFlying, 0);
        EXPECT_EQ(SpawnSeen::Get().cameraJoints, 1);
    }
}

TEST_F(InitFromSpawnTest, ASpawnMoveOrAValidMoveStateShowsTheCreatureAtOnce) {
    struct Row {
        uint64_t spawnMove;
        bool moveValid;
        bool shown;
    };
    const Row rows[] = {{0x3117, false, true}, {0, true, true}, {0, false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "move " << row.spawnMove << ", valid " << row.moveValid);
        SpawnSeen::Get() = SpawnSeen{};
        goAI ai;
        ai.Possess(MakeSoldier("Enemy"));
        ASSERT_NE(ai.creature, nullptr);
        ms::MoveSystem system(ai.creature);
        ai.creature->moveSystem = &system;
        EnemySaveRecord record = Record(row.spawnMove, 10);
        record.state.moveWord = 0x21;
        if (row.moveValid) record.state.placement.flags |= kAISaveMoveValid;
        ai.InitFromSpawn(record, 16);
        const uint32_t shownFlags = kAIFlagNeverReshow | kAIFlagAlwaysUpdate;
        EXPECT_EQ(ai.aiFlags & shownFlags, row.shown ? shownFlags : 0u);
        EXPECT_EQ(SpawnSeen::Get().modelFlags, row.shown ? 0 : 1);
        EXPECT_EQ(system.stateFlags, 0x21u) << "the move word goes back";
        EXPECT_EQ(ai.spawnMoveHash, row.spawnMove);
        ai.creature->moveSystem = nullptr;
    }
}

TEST_F(InitFromSpawnTest, WithoutACreatureOnlyTheControllersFieldsAreTaken) {
    goAI ai;
    EnemySaveRecord record = Record(0x3117, 10);
    ai.InitFromSpawn(record, 16);
    EXPECT_EQ(ai.spawnMoveHash, 0x3117u);
    EXPECT_EQ(SpawnSeen::Get().cameraJoints, 0);
    EXPECT_EQ(SpawnSeen::Get().modelFlags, -1);
}

} // namespace
