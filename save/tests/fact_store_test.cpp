// The fact store's upkeep (lifetimes, increments, merges) and the story gate.
#include "save/fact_store.h"

#include "core/text/string_hash.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using criteria_resolution::Fact;

// Facts pass through two stages in these tests: Queue and FactStore_QueueIncrement set work aside,
// and FactStore_Tick applies it to the list that Get searches. A tick of 0.0f therefore applies
// what is queued without taking time off a lifetime. The store is global state, so the fixture
// resets it before and after each test.
class FactStoreTest : public testing::Test {
protected:
    void SetUp() override { FactStore_Reset(); }
    void TearDown() override { FactStore_Reset(); }

    // Names are compared by their case-insensitive 64-bit hash, and a miss gives null. The pointer
    // leads into the store's own list, so the tests look a fact up again after a tick instead of
    // keeping it.
    static const Fact* Get(const char* name) {
        const criteria_resolution::FactList& list = FactStore_GetList();
        for (uint32_t i = 0; i < list.count; ++i)
            if (list.items[i].name == StringHash64NoCase(name)) return &list.items[i];
        return nullptr;
    }
    static void Queue(const char* name, int64_t value, double lifetime = kFactPermanent) {
        FactStore_QueueFact({StringHash64NoCase(name), value, lifetime});
    }
};

TEST_F(FactStoreTest, QueuedDuplicatesMergeIntoTheLatestWithConflictsMarked) {
    const struct {
        const char* name;
        // Two different numbers give the conflict number and equal ones stay as they are. Where
        // the values differ and a symbol is involved, the result is the symbol Undefined.
        int64_t first, second, expected;
    } cases[] = {
        {"numbers differ", FactValue_Number(2), FactValue_Number(3), -1363968},
        {"numbers agree", FactValue_Number(5), FactValue_Number(5), FactValue_Number(5)},
        {"symbols differ", FactValue_Symbol("left"), FactValue_Symbol("right"),
         FactValue_Symbol("Undefined")},
        {"a symbol after a number", FactValue_Number(1), FactValue_Symbol("true"),
         FactValue_Symbol("Undefined")},
    };
    for (const auto& c : cases) {
        FactStore_Reset();
        Queue(c.name, c.first, 10.0);
        // This fact stands between the two entries, so the merge has to find a duplicate that is
        // not adjacent. It is also the second fact in the count below.
        Queue("other", FactValue_Number(9));
        Queue(c.name, c.second, 20.0);
        FactStore_Tick(0.0f);
        const Fact* fact = Get(c.name);
        ASSERT_NE(fact, nullptr) << c.name;
        EXPECT_EQ(fact->value, c.expected) << c.name;
        EXPECT_EQ(fact->lifetime, 20.0) << c.name << ": the latest entry survives";
        EXPECT_EQ(FactStore_GetList().count, 2u) << c.name;
    }
    // Numbers are stored times 1024, so the word -1363968 in the table stands for -1332.
    EXPECT_EQ(FactValue_Number(kFactConflictNumber), -1363968);
}

TEST_F(FactStoreTest, LifetimesRunOutAndAClearTakesOnlyTheFactsThatWaitForIt) {
    Queue("permanent", FactValue_Number(1));
    Queue("until clear", FactValue_Number(1), FactLifetime_UntilClear());
    Queue("short", FactValue_Number(1), 0.01);
    // The lifetime is widened from the same float that the tick passes, so the subtraction gives
    // exactly 0. The double 0.016 would miss 0 by a rounding error.
    Queue("exact", FactValue_Number(1), static_cast<double>(0.016f));
    Queue("not a number", FactValue_Number(1), std::nan(""));
    FactStore_Tick(0.0f);
    // The NaN fact is still listed after a tick of 0 and goes at the first tick that takes time
    // off.
    ASSERT_EQ(FactStore_GetList().count, 5u);
    FactStore_Tick(0.016f);
    EXPECT_EQ(Get("short"), nullptr);
    EXPECT_EQ(Get("exact"), nullptr) << "a lifetime at exactly 0 has run out";
    EXPECT_EQ(Get("not a number"), nullptr);
    ASSERT_NE(Get("until clear"), nullptr) << "it lives on without a clear request";
    // The two lifetimes are neighbouring doubles, so only an exact compare tells them apart.
    EXPECT_EQ(std::nextafter(kFactPermanent, 0.0), FactLifetime_UntilClear());
    FactStore_RequestClear();
    FactStore_Tick(0.016f);
    EXPECT_NE(Get("permanent"), nullptr);
    EXPECT_EQ(Get("until clear"), nullptr);
    FactStore_Tick(0.016f);
    EXPECT_NE(Get("permanent"), nullptr) << "the request is spent by one tick";
}

TEST_F(FactStoreTest, IncrementsAddTruncatedAmountsAndMakeMissingFacts) {
    Queue("count", FactValue_Number(1), 5.0);
    FactStore_Tick(0.0f);
    FactStore_QueueIncrement(StringHash64NoCase("count"), 0.0004f, 0.0, false);
    // In stored units the count goes 1024 + 0 + 2560 = 3584, which is 3.5. The last argument
    // decides whether the lifetime is taken over: false leaves it alone, true sets it to 30.
    FactStore_QueueIncrement(StringHash64NoCase("count"), 2.5f, 30.0, true);
    // With no fact to add to, the sum starts from 0. The flag is false, so the 0.0 is not used as
    // a lifetime and the new fact is permanent.
    FactStore_QueueIncrement(StringHash64NoCase("new"), 1.0f, 0.0, false);
    FactStore_Tick(0.0f);
    EXPECT_EQ(Get("count")->value, FactValue_Number(3.5)) << "0.0004 x 1024 truncates to nothing";
    EXPECT_EQ(Get("count")->lifetime, 30.0);
    ASSERT_NE(Get("new"), nullptr);
    EXPECT_EQ(Get("new")->value, FactValue_Number(1));
    EXPECT_EQ(Get("new")->lifetime, kFactPermanent);
}

TEST_F(FactStoreTest, IncrementsStopAtTheNumberLimitInsteadOfWrapping) {
    // 1e30 x 1024 is far outside int64_t, so the conversion itself has to clamp. The two results
    // serve as the limits for the rows below.
    const int64_t top = FactValue_Number(1e30);
    const int64_t bottom = FactValue_Number(-1e30);
    ASSERT_GT(top, 0);
    const struct {
        const char* name;
        int64_t start;
        float amount;
        int64_t expected;
    } cases[] = {
        {"near the top", FactValue_Number(1), 1e30f, top},
        {"at the top", top, 1e30f, top},
        {"at the bottom", bottom, -1e30f, bottom},
        {"back down from the top", top, -1.0f, top - FactValue_Number(1)},
    };
    for (const auto& c : cases) {
        FactStore_Reset();
        Queue(c.name, c.start);
        FactStore_Tick(0.0f);
        FactStore_QueueIncrement(StringHash64NoCase(c.name), c.amount, 0.0, false);
        FactStore_Tick(0.0f);
        ASSERT_NE(Get(c.name), nullptr) << c.name;
        EXPECT_EQ(Get(c.name)->value, c.expected) << c.name;
        // Numbers and symbols share one 64-bit word, so a sum that ran past the limit could read
        // as a symbol.
        EXPECT_FALSE(FactValue_IsSymbol(Get(c.name)->value)) << c.name << ": still a number";
    }
    // A symbol word keeps the raw sum: it was no number to count with.
    EXPECT_EQ(FactValue_AddFloat(FactValue_Symbol("x"), 1.0f), FactValue_Symbol("x") + FactValue_Number(1));
}

// The number 1 passes the non-zero test but not the true test, which wants the symbol. A missing
// fact counts as zero.
TEST_F(FactStoreTest, TheTestsTellTrueAndNonZeroApart) {
    Queue("yes", FactValue_Symbol("TRUE"));
    Queue("one", FactValue_Number(1));
    Queue("zero", 0);
    FactStore_Tick(0.0f);
    EXPECT_TRUE(FactStore_IsTrue(StringHash64NoCase("yes"))) << "symbols hash without case";
    EXPECT_FALSE(FactStore_IsTrue(StringHash64NoCase("one")));
    EXPECT_TRUE(FactStore_IsNonZero(StringHash64NoCase("one")));
    EXPECT_FALSE(FactStore_IsNonZero(StringHash64NoCase("zero")));
    EXPECT_FALSE(FactStore_IsNonZero(StringHash64NoCase("missing")));
}

TEST_F(FactStoreTest, QueueingPastTheCapacityDropsTheFact) {
    // The names are all different and no tick comes between, so nothing merges or leaves the queue
    // before the count is read.
    for (uint32_t i = 0; i < kPendingFactCapacity + 3; ++i)
        FactStore_QueueFact({i + 1, FactValue_Number(1), kFactPermanent});
    EXPECT_EQ(FactStore_PendingCount(), kPendingFactCapacity);
}

TEST_F(FactStoreTest, TheStoryGateTakesTheFirstCheckThatHoldsAndItsLimit) {
    const StoryProgressCheck& last = kStoryProgressChecks[kStoryProgressCheckCount - 1];
    Queue(last.fact, FactValue_Symbol("true"));
    FactStore_Tick(0.0f);
    // The last check's limit is 610, and a number has to be below it to be behind. No other fact
    // is set, so the search must pass over the checks before it.
    EXPECT_TRUE(StoryProgress_IsBehind(609));
    EXPECT_FALSE(StoryProgress_IsBehind(610));

    // The check whose name ends in a space hashes the space.
    const StoryProgressCheck& spaced = kStoryProgressChecks[21];
    ASSERT_EQ(spaced.fact[std::strlen(spaced.fact) - 1], ' ');
    FactStore_Reset();
    std::string trimmed(spaced.fact);
    trimmed.pop_back();
    Queue(trimmed.c_str(), FactValue_Symbol("true"));
    FactStore_Tick(0.0f);
    // The trimmed name meets no check, and the gate then answers false even for a number as low as
    // 100.
    EXPECT_FALSE(StoryProgress_IsBehind(100));
    Queue(spaced.fact, FactValue_Symbol("true"));
    FactStore_Tick(0.0f);
    EXPECT_TRUE(StoryProgress_IsBehind(459));
    EXPECT_FALSE(StoryProgress_IsBehind(460));

    // A non-zero check is not met by a False symbol's absence: the value decides.
    FactStore_Reset();
    // The number 2 is not the symbol true, so this row can hold only through a non-zero test. Its
    // limit is 182.
    Queue(kStoryProgressChecks[2].fact, FactValue_Number(2));
    FactStore_Tick(0.0f);
    EXPECT_TRUE(StoryProgress_IsBehind(181));
    EXPECT_FALSE(StoryProgress_IsBehind(182));
}

TEST_F(FactStoreTest, TheResetRemovesEveryStoryFactAndKeepsTheRest) {
    int queued = 0;
    for (const auto& row : kStoryFactResetTable)
        for (const char* name : row) {
            // A name that the table lists twice is already in the store the second time, so it is
            // not counted again. The tick after each Queue is what makes it visible here.
            if (Get(name) != nullptr) continue;
            Queue(name, FactValue_Number(1));
            FactStore_Tick(0.0f);
            ++queued;
        }
    EXPECT_EQ(queued, 107) << "110 names, three of them twice";
    Queue("kept", FactValue_Number(1));
    FactStore_Tick(0.0f);
    StoryFacts_Reset();
    // The count is read with no tick after the reset, so the story facts have to leave the list at
    // once.
    EXPECT_EQ(FactStore_GetList().count, 1u);
    EXPECT_NE(Get("kept"), nullptr);
}

} // namespace
