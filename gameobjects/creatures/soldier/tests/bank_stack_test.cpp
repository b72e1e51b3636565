#include "gameobjects/creatures/soldier/bank_stack.h"

#include "framework/containers/breadth_first_keys.h"
#include "framework/schema/schema_types.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Banks over tables of (id, value) with the ids laid out breadth-first; values are markers.
struct Bank {
    std::vector<BankTableEntry<int32_t>> slots;
    dc::tNavBank bank{};

    Bank(std::vector<int32_t> sorted, const void* value) {
        std::vector<int32_t> order(sorted.size());
        BreadthFirst_Layout(static_cast<int32_t>(sorted.size()), order.data());
        for (size_t slot = 0; slot < sorted.size(); ++slot) slots.push_back({value, sorted[size_t(order[slot])]});
        bank.Branches.Set(slots.data(), static_cast<uint32_t>(slots.size()));
    }
};

const dc::tBranch* Marker(const int& m) {
    return reinterpret_cast<const dc::tBranch*>(&m);
}

TEST(BankStack, TheSameBankPushedTwiceStaysOnceAndANewPriorityMovesIt) {
    const int a = 0, b = 0;
    Bank first({1, 2}, &a), second({3}, &b);
    BankStack stack;
    ASSERT_TRUE(stack.Push(&first.bank, 50));
    ASSERT_TRUE(stack.Push(&second.bank, 10));
    ASSERT_TRUE(stack.Push(&first.bank, 50));
    EXPECT_EQ(stack.banks.Count(), 2u);
    EXPECT_EQ(stack.banks.ItemAt(0), &first.bank);

    ASSERT_TRUE(stack.Push(&first.bank, 0));
    EXPECT_EQ(stack.banks.Count(), 2u);
    EXPECT_EQ(stack.banks.ItemAt(1), &first.bank) << "moved behind the bank at 10";
    EXPECT_EQ(stack.banks.PriorityAt(1), 0);

    EXPECT_TRUE(stack.Push(nullptr, 5)) << "a null bank is ignored";
    EXPECT_EQ(stack.banks.Count(), 2u);
    EXPECT_EQ(stack.Remove(&second.bank), 0u);
    EXPECT_EQ(stack.Remove(&second.bank), 1u) << "absent: the count";
}

TEST(BankStack, AnIdInTwoBanksIsFoundInTheOnePushedWithTheSmallerValue) {
    const int inDefault = 0, inPushed = 0;
    Bank fallback({4, 7, 9}, &inDefault), pushed({7, 12}, &inPushed);
    BankStack stack;
    ASSERT_TRUE(stack.Push(&fallback.bank, 100));
    ASSERT_TRUE(stack.Push(&pushed.bank, 0));
    EXPECT_EQ(stack.FindEntry(7), Marker(inPushed));
    EXPECT_EQ(stack.FindEntry(4), Marker(inDefault)) << "only in the default bank";
    EXPECT_EQ(stack.FindEntry(8), nullptr);
    stack.Remove(&pushed.bank);
    EXPECT_EQ(stack.FindEntry(7), Marker(inDefault));
    stack.Reset(0);
    EXPECT_TRUE(stack.banks.IsEmpty()) << "without an owner's data no default bank comes back";
    EXPECT_EQ(stack.FindEntry(4), nullptr);
}

TEST(BankStack, ASeventeenthBankIsRefused) {
    const int value = 0;
    std::vector<Bank> banks;
    banks.reserve(kBankStackCapacity + 1);
    for (uint32_t i = 0; i <= kBankStackCapacity; ++i) banks.emplace_back(std::vector<int32_t>{int32_t(i)}, &value);
    BankStack stack;
    for (uint32_t i = 0; i < kBankStackCapacity; ++i) ASSERT_TRUE(stack.Push(&banks[i].bank, int32_t(i)));
    EXPECT_FALSE(stack.Push(&banks[kBankStackCapacity].bank, -1));
    EXPECT_EQ(stack.banks.Count(), kBankStackCapacity);
    EXPECT_EQ(stack.FindEntry(int32_t(kBankStackCapacity)), nullptr);
    EXPECT_TRUE(stack.Push(&banks[3].bank, 3)) << "a bank already there still answers";
}

} // namespace
