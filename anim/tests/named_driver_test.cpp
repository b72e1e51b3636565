// Named drivers: holds and releases, setters' values gone at the next purge when nobody holds
// them, masked writes, saturating releases and purges of at most 64 records a pass.
#include "anim/anm_named_driver.h"
#include "framework/server/tests/svr_test_support.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The pool hands out blocks from the storage in records, so a fixture has to outlive the tables
// built on its pool. The tests declare it first for that reason.
struct DriverFixture {
    DriverFixture() {
        // The process's node pool: one of the fixture's own would dangle for the tests after it.
        svrtest::InitNodePool();
        FixedBlockPool_Init(&pool, records.data(), int32_t(records.size() * 8), sizeof(anmNamedDriver));
    }
    std::vector<uint64_t> records = std::vector<uint64_t>(3 * 200);
    FixedBlockPool pool{};
};

// FindDriver adds a hold, and HashTree_StoreShort with false drops one. Two finds and one release
// leave 1 hold, so the first purge passes the record by. The second release makes it 0, and the
// next purge counts 1 record removed.
TEST(NamedDrivers, HoldersKeepRecordsAndSettersDoNot) {
    DriverFixture f;
    anmNamedDriverTable table(&f.pool);
    anmNamedDriver* held = anmDriverBank_FindDriver(&table, 11, false);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(anmDriverBank_FindDriver(&table, 11, false), held) << "two holders share one record";
    HashTree_StoreShort(&table, 11, false);
    table.PurgeUnheld();
    EXPECT_EQ(table.Peek(11), held);
    EXPECT_EQ(held->holds, 1);
    HashTree_StoreShort(&table, 11, false);
    EXPECT_EQ(table.PurgeUnheld(), 1);
    EXPECT_EQ(table.Peek(11), nullptr);

    const float value[4] = {1, 2, 3, 4};
    // Mask 0b0101 has bits 0 and 2 set, so value[0] and value[2] take 1 and 3 while value[1] keeps
    // its 0. Setting takes no hold, which is why the purge below can remove the record.
    ASSERT_TRUE(anmNamedDriverTable_SetValue(&table, 22, value, 0b0101));
    EXPECT_EQ(table.Peek(22)->value[0], 1.0f);
    EXPECT_EQ(table.Peek(22)->value[1], 0.0f) << "only x and z are written";
    EXPECT_EQ(table.Peek(22)->value[2], 3.0f);
    table.PurgeUnheld();
    anmNamedDriver* later = anmDriverBank_FindDriver(&table, 22, false);
    EXPECT_EQ(later->value[0], 0.0f) << "the unheld value went with the pose application's purge";
    EXPECT_EQ(f.pool.used, 1);
}

TEST(NamedDrivers, ReleasesSaturateAndPurgesAreBounded) {
    DriverFixture f;
    anmNamedDriverTable table(&f.pool);
    HashTree_StoreShort(&table, 5, false); // no record: nothing happens
    EXPECT_EQ(table.Peek(5), nullptr);
    anmNamedDriver* d = anmDriverBank_FindDriver(&table, 5, true);
    EXPECT_EQ(d->holds, kAnmDriverSetterHold);
    table.PurgeUnheld();
    EXPECT_EQ(table.Peek(5), d) << "a setter's mark holds the record";
    // The true argument takes the setter's mark off, leaving 0 holds. The release after it has
    // nothing left to drop.
    HashTree_StoreShort(&table, 5, true);
    HashTree_StoreShort(&table, 5, false);
    EXPECT_EQ(d->holds, 0) << "an unpaired release stops at 0 instead of wrapping";

    // Record 5 is still in the table with 0 holds, so these 100 make 101 unheld records. One pass
    // takes 64 and the next the remaining 37.
    for (uint64_t h = 100; h < 200; ++h) ASSERT_NE(anmDriverBank_FindDriver(&table, h, true), nullptr);
    for (uint64_t h = 100; h < 200; ++h) HashTree_StoreShort(&table, h, true);
    EXPECT_EQ(table.PurgeUnheld(), kAnmDriverPurgeBatch);
    EXPECT_EQ(table.PurgeUnheld(), 101 - kAnmDriverPurgeBatch);
    EXPECT_EQ(f.pool.used, 0);
    EXPECT_TRUE(HashIdTree_CheckConsistency(&table.tree));
}

TEST(NamedDrivers, AnEmptyPoolGivesNoRecord) {
    DriverFixture f;
    anmNamedDriverTable table(&f.pool);
    // Every block is taken out first, so the find has no memory for a new record and must leave
    // the table without an entry.
    std::vector<void*> taken;
    while (void* block = FixedBlockPool_Take(&f.pool)) taken.push_back(block);
    EXPECT_EQ(anmDriverBank_FindDriver(&table, 1, false), nullptr);
    EXPECT_EQ(table.Peek(1), nullptr);
    for (void* block : taken) FixedBlockPool_Give(&f.pool, block);
}

TEST(NamedDrivers, TicksOnSeveralThreadsInsertSafely) {
    DriverFixture f;
    anmNamedDriverTable tables[4] = {anmNamedDriverTable(&f.pool), anmNamedDriverTable(&f.pool),
                                     anmNamedDriverTable(&f.pool), anmNamedDriverTable(&f.pool)};
    FixedBlockPool pools[4];
    std::vector<uint64_t> memory[4];
    for (int t = 0; t < 4; ++t) {
        memory[t].resize(3 * 64);
        FixedBlockPool_Init(&pools[t], memory[t].data(), int32_t(memory[t].size() * 8),
                            sizeof(anmNamedDriver));
        // Replaces the fixture's pool before a thread starts or a record is taken. After this no
        // table or record pool is used by two threads.
        tables[t].pool = &pools[t];
    }
    std::vector<std::thread> ticks;
    for (int t = 0; t < 4; ++t)
        ticks.emplace_back([&, t] {
            // Each round holds 40 names once and releases them once. 40 is below the batch of 64,
            // so a single purge empties the table and the used count ends at 0.
            for (int round = 0; round < 50; ++round) {
                for (uint64_t h = 1; h <= 40; ++h) anmDriverBank_FindDriver(&tables[t], h, false);
                for (uint64_t h = 1; h <= 40; ++h) HashTree_StoreShort(&tables[t], h, false);
                tables[t].PurgeUnheld();
            }
        });
    for (auto& t : ticks) t.join();
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(pools[t].used, 0);
        EXPECT_TRUE(HashIdTree_CheckConsistency(&tables[t].tree));
    }
}

} // namespace
