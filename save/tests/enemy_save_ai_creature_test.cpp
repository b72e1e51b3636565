// The AI controller's save item made from a possessed creature: every field the record carries,
// the spawn move kept only for a creature shown at once, and the item's own words.
#include "core/memory/mem_startup.h"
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

} // namespace
