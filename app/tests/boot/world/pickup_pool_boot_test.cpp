// The running sample (the shared run "level", app/tests/sample_run.h): the sample's "Explosive"
// pickup in a slot of a creature of the level. A controller made in the level's package for the
// level's sentinel (its own slot table; the sentinel's controller is left alone) takes it while the
// game's heap, which has no explosive pool, is current: the slot object makes the instance in the
// sentinel's package, a tExplosive from the level's "tExplosive" pool, and gives the block back to
// that pool when the pickup is removed.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/memory/heap_stack.h"
#include "core/memory/mem_pool.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/go_class_pool.h"
#include "gameobjects/go_pool.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_instance.h"
#include "gameplay/pickups/pickup_slots.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

namespace pickup_pool_boot {
namespace {

constexpr int kTurn = 133;

struct PoolRun {
    bool done;
    bool sentinel, sentinelInLevel, tableMade, levelPool, currentHasPool;
    int32_t explosive;
    bool instanceMade, isExplosive, inLevelPool, acquired;
    bool slotEmptied, backInPool;
};
PoolRun g_run{};

void Run() {
    PoolRun& r = g_run;
    r.done = true;
    wadContext* level = apptest::SampleLevel();
    goSoldier* sentinel = apptest::LevelSentinel();
    r.sentinel = sentinel != nullptr;
    if (level == nullptr || sentinel == nullptr) return;
    r.sentinelInLevel = goGameObject_GetPackageContext(sentinel->gameObject) == level;
    MemPool* pool = ClassPool_FindPool(pickup::tExplosive::s_kind, level->scope.heap);
    r.levelPool = pool != nullptr;
    r.currentHasPool = ClassPool_FindPool(pickup::tExplosive::s_kind, Mem_GetCurrentHeap()) != nullptr;
    r.explosive = PickupDb_FindIndexByName("Explosive");
    wadServer* wads = wadServer_Get();
    wads->PushContext(level);
    auto* controller = new goCreatureController;
    wads->PopContext();
    controller->creature = sentinel;
    Inventory* table = controller->inventory;
    r.tableMade = table != nullptr;
    if (table != nullptr && pool != nullptr) {
        PickupSlots_AssignPickup(table, r.explosive, 0, nullptr, kPickupReasonGame);
        PickupSlots_Refresh(table); // the slot object makes and acquires the instance
        const int32_t slot = PickupSlots_FindInstanceSlot(table, r.explosive, 0);
        pickup::Base* instance = slot >= 0 ? table->slots[slot].feature : nullptr;
        r.instanceMade = instance != nullptr;
        if (instance != nullptr) {
            r.isExplosive = dynamic_cast<pickup::tExplosive*>(instance) != nullptr;
            r.inLevelPool = Mem_PoolOwns(pool, instance);
            r.acquired = instance->applied != 0;
            PickupSlots_RemovePickup(table, r.explosive, 0);
            PickupSlots_Refresh(table); // relinquished and destroyed
            r.slotEmptied = table->slots[slot].feature == nullptr;
            r.backInPool = pool->freeList == static_cast<void*>(instance);
        }
    }
    // The controller's teardown destroys its creature: the sentinel is only lent to it.
    controller->creature = nullptr;
    delete controller;
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "pickup-pool", kTurn, [] { g_run = PoolRun{}; },
     [](const char* list, const char* step) {
         if (!g_run.done && apptest::AtTheLevelsFrame(list, step)) Run();
     },
     [] { return g_run.done; }, [](apptest::SampleRecord& record) { record.Put("pickup-pool.run", g_run); }});

TEST(PickupPoolBoot, AnExplosivePickupLivesInItsHoldersPackagePool) {
    WYRM_SAMPLE_RUN(record, "level");
    const PoolRun r = record.Get<PoolRun>("pickup-pool.run");
    ASSERT_TRUE(r.done) << "the start level never came up";
    ASSERT_TRUE(r.sentinel);
    EXPECT_TRUE(r.sentinelInLevel);
    ASSERT_TRUE(r.levelPool) << "the level's package lists a tExplosive pool";
    EXPECT_FALSE(r.currentHasPool) << "the game's heap has none of its own";
    ASSERT_TRUE(r.tableMade) << "the level's Inventory pool gives the controller its table";
    EXPECT_GE(r.explosive, 0);
    ASSERT_TRUE(r.instanceMade) << "the slot object makes the pickup's instance";
    EXPECT_TRUE(r.isExplosive);
    EXPECT_TRUE(r.inLevelPool) << "from the holder's package pool";
    EXPECT_TRUE(r.acquired);
    EXPECT_TRUE(r.slotEmptied);
    EXPECT_TRUE(r.backInPool) << "given back to the pool it came from";
}

} // namespace
} // namespace pickup_pool_boot
