// An arrow's outcome as the game reports it: the encounters' arrow record with the creature hit
// (0 for a miss), the shooter's running move and the damage, and nothing while posting is off.
#include "app/services/creatures/weapon_services.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_pool.h"
#include "gameplay/ai/encounter/encounter_events.h"
#include "script/encounter/encounter_queue.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// These tests send arrow outcomes through WeaponServices_PostArrowOutcome and read back what lands
// in the encounter queue's current buffer. Set-up gives an archer a move system with one active
// primary move and registers its game object in a pool, so that an id can name it as the shooter.
// The test posts three outcomes, emptying the active list before the last, and compares the slots
// in posting order. The queue and the posting switch outlive a test, so tear-down resets both.
class ArrowOutcomeTest : public gotest::CreatureWorld {
protected:
    static constexpr int32_t kPool = 12;
    void SetUp() override {
        gotest::CreatureWorld::SetUp();
        Pools({"goSoldier"}, 2);
        EncounterMessageQueue::Reset();
        archer = MakeSoldier("Archer", nullptr, Mat44_Identity());
        moves = std::make_unique<ms::MoveSystem>(archer);
        archer->moveSystem = moves.get();
        running.move = &shot;
        running.flags = ms::kSnapshotPrimary;
        moves->activeList.items[0] = &running;
        moves->activeList.count = 1;
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
        ASSERT_TRUE(GameObjectPool_Register(archer->gameObject, kPool, nullptr));
    }
    void TearDown() override {
        EncounterMessages_SetPostingDisabled(false);
        EncounterMessageQueue::Reset();
        GameObjectPool_Unregister(archer->gameObject);
        GameObjectPool_ReleaseId(kPool, false);
        // The archer holds a plain pointer to the move system, so it is cleared before the system
        // is destroyed; the base tear-down would otherwise run with a dangling pointer.
        archer->moveSystem = nullptr;
        moves.reset();
        gotest::CreatureWorld::TearDown();
    }
    // Indexes count from 0 in posting order. An index at or past the buffer's count gives null
    // instead of a leftover slot, which is how a test can see that nothing was posted.
    static const EncounterMessage* Posted(int32_t n) {
        const int32_t buffer = EncounterMessageQueue::CurrentIndex();
        return n < EncounterMessageQueue::Count(buffer) ? &EncounterMessageQueue::Slot(buffer, n) : nullptr;
    }

    goSoldier* archer = nullptr;
    std::unique_ptr<ms::MoveSystem> moves;
    dc::tMove shot{};
    ms::ActiveMoveInfo running{};
};

TEST_F(ArrowOutcomeTest, AHitAndAMissBecomeTheEncountersArrowRecords) {
    constexpr uint64_t kVictim = GameObjectId_Pack(3, true, 12);
    const uint64_t shooter = GameObjectId_Of(archer->gameObject);
    ASSERT_TRUE(WeaponServices_PostArrowOutcome(kVictim, shooter, 25.0f));
    ASSERT_TRUE(WeaponServices_PostArrowOutcome(0, shooter, 0.0f));
    // With no active move the outcome is still posted: the third record keeps its victim and
    // damage but carries a null move.
    moves->activeList.count = 0;
    ASSERT_TRUE(WeaponServices_PostArrowOutcome(kVictim, shooter, 5.0f));

    struct Expected {
        uint64_t creature;
        const void* move;
        float value;
    };
    const Expected expected[] = {{kVictim, &shot, 25.0f}, {0, &shot, 0.0f}, {kVictim, nullptr, 5.0f}};
    for (int32_t i = 0; i < 3; ++i) {
        const EncounterMessage* m = Posted(i);
        ASSERT_NE(m, nullptr) << i;
        EXPECT_EQ(m->kind, kEncounterArrow);
        const auto* payload = EncounterMessage_As<EncounterArrowPayload>(m);
        EXPECT_EQ(payload->creature, expected[i].creature) << i;
        EXPECT_EQ(payload->arrow, expected[i].move) << i;
        EXPECT_EQ(payload->value, expected[i].value) << i;
    }

    EncounterMessages_SetPostingDisabled(true);
    EXPECT_FALSE(WeaponServices_PostArrowOutcome(kVictim, shooter, 25.0f));
    // Slots 0 to 2 hold the earlier records, so a fourth would have appeared at index 3.
    EXPECT_EQ(Posted(3), nullptr) << "reports switched off";
}

} // namespace
