// The attack memory: counts within 20 s, forgetting, the replacement of the entry with the least
// time left, and the 16-bit count.
#include "gameobjects/player/player_attack_memory.h"

#include <gtest/gtest.h>

namespace {

class AttackMemoryTest : public ::testing::Test {
protected:
    // The memory is reached through free functions and outlives each test, so it is emptied on
    // both sides to keep counts from carrying over.
    void SetUp() override { AttackMemory_Reset(); }
    void TearDown() override { AttackMemory_Reset(); }
};

TEST_F(AttackMemoryTest, RepeatsCountWithinTwentySecondsAndAreForgottenJustAfter) {
    // Each use restarts the 20 s. After the loop the last use is 5 s old and 15 s remain; the
    // first is older than 20 s by the time the count is checked again, yet it still counts.
    for (int i = 0; i < 3; ++i) {
        (void)AttackMemory_RegisterMove(77);
        AttackMemory_Age(5.0f);
    }
    EXPECT_EQ(AttackMemory_CountMove(77), 3);
    AttackMemory_Age(15.0f); // 20 s after the last use: not yet below 0
    EXPECT_EQ(AttackMemory_CountMove(77), 3);
    AttackMemory_Age(0.01f);
    EXPECT_EQ(AttackMemory_CountMove(77), 0);
    EXPECT_EQ(AttackMemory_MoveEntry(0).key, ~uint64_t{0}) << "an expired entry holds no key";

    int source = 0;
    EXPECT_EQ(AttackMemory_RegisterSource(&source), AttackMemory_RegisterSource(&source));
    EXPECT_EQ(AttackMemory_CountSource(&source), 2);
    AttackMemory_Age(20.01f);
    EXPECT_EQ(AttackMemory_CountSource(&source), 0);
}

TEST_F(AttackMemoryTest, ANinthKeyReplacesTheEntryWithLeastTimeLeft) {
    // Key 1 ends with 12 s left and key 8 with 19, so entry 0 is the one to go.
    for (uint64_t key = 1; key <= 8; ++key) {
        (void)AttackMemory_RegisterMove(key);
        (void)AttackMemory_RegisterMove(key);
        AttackMemory_Age(1.0f);
    }
    EXPECT_EQ(AttackMemory_RegisterMove(9), 0) << "key 1 was used longest ago";
    EXPECT_EQ(AttackMemory_CountMove(9), 1);
    EXPECT_EQ(AttackMemory_CountMove(1), 0);
    EXPECT_EQ(AttackMemory_CountMove(2), 2);
}

TEST_F(AttackMemoryTest, RegisteringAKnownKeyLeavesTheOthersCounts) {
    // Entries 0 to 4 with descending timers, the key in entry 5.
    for (uint64_t key = 10; key <= 15; ++key) {
        (void)AttackMemory_RegisterMove(key);
        AttackMemory_Age(1.0f);
    }
    // Entry 0 has the least time left, 14 s, but a known key must be found before any replacement
    // is considered.
    EXPECT_EQ(AttackMemory_RegisterMove(15), 5);
    EXPECT_EQ(AttackMemory_CountMove(15), 2);
    for (uint64_t key = 10; key <= 14; ++key) EXPECT_EQ(AttackMemory_CountMove(key), 1) << key;
}

TEST_F(AttackMemoryTest, TheCountWrapsAtSixteenBits) {
    for (int i = 0; i < 65535; ++i) (void)AttackMemory_RegisterMove(3);
    EXPECT_EQ(AttackMemory_CountMove(3), 65535);
    (void)AttackMemory_RegisterMove(3);
    // A count of 0 therefore does not prove that the key is absent.
    EXPECT_EQ(AttackMemory_CountMove(3), 0);
    EXPECT_EQ(AttackMemory_MoveEntry(0).key, 3u) << "the entry is kept, not replaced";
}

} // namespace
