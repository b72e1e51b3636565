/*
 * Tests the queue of pending collision effects: its fixed capacity, its removal, and how long an
 * event stays across drains. Each event carries a number in its word, and the tests read the queue
 * back as a list of those words, so order is checked along with contents. The functions take no
 * queue argument and share one queue, so the fixture empties it before and after each test.
 */
#include "gameplay/weapons/pending_collision_effects.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

PendingCollisionEffect Event(uint64_t word) {
    PendingCollisionEffect e;
    e.word = word;
    return e;
}

std::vector<uint64_t> Words() {
    std::vector<uint64_t> out;
    for (int32_t i = 0; i < PendingCollisionEffects_Count(); ++i) out.push_back(PendingCollisionEffects_At(i)->word);
    return out;
}

class PendingCollisionEffects : public ::testing::Test {
protected:
    void SetUp() override { PendingCollisionEffects_Clear(); }
    void TearDown() override { PendingCollisionEffects_Clear(); }
};

TEST_F(PendingCollisionEffects, AFullQueueDropsAndRemovalMovesTheLastIntoTheHole) {
    for (uint64_t i = 0; i < kPendingCollisionEffectCapacity; ++i) ASSERT_TRUE(PendingCollisionEffects_Push(Event(i)));
    EXPECT_TRUE(PendingCollisionEffects_IsFull());
    EXPECT_FALSE(PendingCollisionEffects_Push(Event(99)));
    EXPECT_EQ(PendingCollisionEffects_Count(), kPendingCollisionEffectCapacity);

    PendingCollisionEffects_Clear();
    for (uint64_t i : {10, 11, 12}) ASSERT_TRUE(PendingCollisionEffects_Push(Event(i)));
    // The last event, 12, fills slot 0 and the queue reads 12, 11, so neither indices nor order
    // survive a removal.
    PendingCollisionEffects_RemoveAt(0);
    EXPECT_EQ(Words(), (std::vector<uint64_t>{12, 11}));
    // Two events are left: removing at index 5 changes nothing.
    PendingCollisionEffects_RemoveAt(5);
    EXPECT_EQ(PendingCollisionEffects_Count(), 2);
    EXPECT_EQ(PendingCollisionEffects_At(2), nullptr);
}

TEST_F(PendingCollisionEffects, AnEventIsProcessedByTheFirstDrainAfterItsPushAndRemovedByTheNext) {
    std::vector<uint64_t> processed;
    auto drain = [&] {
        processed.clear();
        PendingCollisionEffects_Drain([&](PendingCollisionEffect& e) { processed.push_back(e.word); });
    };
    ASSERT_TRUE(PendingCollisionEffects_Push(Event(1)));
    ASSERT_TRUE(PendingCollisionEffects_Push(Event(2)));
    drain();
    EXPECT_EQ(processed, (std::vector<uint64_t>{1, 2}));
    ASSERT_TRUE(PendingCollisionEffects_Push(Event(3)));
    // Events 1 and 2 were processed by the drain before but stayed queued; this one drops them,
    // processes 3 alone and leaves it queued in turn.
    drain();
    EXPECT_EQ(processed, (std::vector<uint64_t>{3})) << "only the new event; the others are gone";
    EXPECT_EQ(Words(), (std::vector<uint64_t>{3}));
    drain();
    EXPECT_TRUE(processed.empty());
    EXPECT_EQ(PendingCollisionEffects_Count(), 0);
}

} // namespace
