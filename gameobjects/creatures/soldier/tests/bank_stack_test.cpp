/*
 * Checks a priority stack of navigation banks against hand-built banks. The table values are
 * addresses of local ints, so a lookup's result tells by pointer alone which bank answered. The
 * bank fixture lays its ids out breadth-first in its own vectors and hands their storage to the
 * bank's tables; the stack is then given the address of that bank, so a fixture has to outlive the
 * lookups made through it. Banks stand in the stack from the largest priority value to the
 * smallest, while lookups ask the smallest value first.
 */
#include "gameobjects/creatures/soldier/bank_stack.h"
#include "gameobjects/creatures/soldier/bank_stack_ops.h"

#include "framework/containers/breadth_first_keys.h"
#include "framework/schema/schema_types.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Banks over tables of (id, value) with the ids laid out breadth-first; values are markers.
struct Bank {
    std::vector<BankTableEntry<int32_t>> slots;
    std::vector<BankTableEntry<int32_t>> navigation;
    dc::tNavBank bank{};

    Bank(std::vector<int32_t> sorted, const void* value) {
        // The layout has to be finished before Set takes the vector's data pointer, since a later
        // push_back could move the storage away from under the table.
        Layout(sorted, value, &slots);
        bank.Branches.Set(slots.data(), static_cast<uint32_t>(slots.size()));
    }
    /// The first table (ids to navigation records) and the bank's default navigation record.
    void Navigation(std::vector<int32_t> sorted, const void* value, const void* fallback) {
        // Layout appends without clearing, so a second call with no ids leaves the earlier records
        // in place and changes just the default record.
        Layout(sorted, value, &navigation);
        bank.NavigationMap.Set(navigation.data(), static_cast<uint32_t>(navigation.size()));
        bank.Navigation = static_cast<dc::tNavBranches*>(const_cast<void*>(fallback));
    }
    static void Layout(const std::vector<int32_t>& sorted, const void* value,
                       std::vector<BankTableEntry<int32_t>>* out) {
        std::vector<int32_t> order(sorted.size());
        BreadthFirst_Layout(static_cast<int32_t>(sorted.size()), order.data());
        // The ids come in sorted and order[slot] names the sorted index that belongs in that
        // breadth-first slot. All entries of one call share the same value.
        for (size_t slot = 0; slot < sorted.size(); ++slot)
            out->push_back({value, sorted[size_t(order[slot])]});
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
    // The same bank with the same priority changes nothing: it stays at index 0, ahead of the bank
    // at 10, because index 0 holds the largest value.
    ASSERT_TRUE(stack.Push(&first.bank, 50));
    EXPECT_EQ(stack.banks.Count(), 2u);
    EXPECT_EQ(stack.banks.ItemAt(0), &first.bank);

    ASSERT_TRUE(stack.Push(&first.bank, 0));
    EXPECT_EQ(stack.banks.Count(), 2u);
    EXPECT_EQ(stack.banks.ItemAt(1), &first.bank) << "moved behind the bank at 10";
    EXPECT_EQ(stack.banks.PriorityAt(1), 0);

    EXPECT_TRUE(stack.Push(nullptr, 5)) << "a null bank is ignored";
    EXPECT_EQ(stack.banks.Count(), 2u);
    // The bank at 10 is at index 0 by now, so Remove answers 0. One bank is left after that, so
    // the absent bank answers 1, an index past the end.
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
    // Room for all the banks up front keeps them from being relocated as they are added, since
    // their tables point into vectors they own.
    banks.reserve(kBankStackCapacity + 1);
    for (uint32_t i = 0; i <= kBankStackCapacity; ++i)
        banks.emplace_back(std::vector<int32_t>{int32_t(i)}, &value);
    BankStack stack;
    for (uint32_t i = 0; i < kBankStackCapacity; ++i) ASSERT_TRUE(stack.Push(&banks[i].bank, int32_t(i)));
    // Priority -1 would put this bank first in a lookup, yet a full stack refuses it whatever its
    // priority, and its id stays unknown.
    EXPECT_FALSE(stack.Push(&banks[kBankStackCapacity].bank, -1));
    EXPECT_EQ(stack.banks.Count(), kBankStackCapacity);
    EXPECT_EQ(stack.FindEntry(int32_t(kBankStackCapacity)), nullptr);
    EXPECT_TRUE(stack.Push(&banks[3].bank, 3)) << "a bank already there still answers";
}

// The first table answers an id from the smallest priority up; a bank without the id (or asked
// for a negative one) answers its default record; the limit counts the banks after the first.
TEST(BankStack, EntriesOrDefaultsComeFromTheFirstBanksWithinTheLimit) {
    // All four ints are 0; the expectations compare their addresses, not their values.
    const int nearNav = 0, nearDefault = 0, farNav = 0, farDefault = 0;
    Bank near({1}, &nearNav), far({2}, &farNav);
    near.Navigation({5}, &nearNav, nullptr);
    far.Navigation({5, 6}, &farNav, &farDefault);
    BankStack stack;
    ASSERT_TRUE(stack.Push(&far.bank, 100));
    ASSERT_TRUE(stack.Push(&near.bank, 0));
    // With limit 1 both banks are asked. The near bank, at 0, comes first and holds id 5, so the
    // far bank's record for 5 is not reached.
    EXPECT_EQ(BankStack_FindEntryOrDefault(stack, 1, 5), &nearNav);
    EXPECT_EQ(BankStack_FindEntryOrDefault(stack, 1, 6), &farNav) << "the near bank has no default";
    EXPECT_EQ(BankStack_FindEntryOrDefault(stack, 0, 6), nullptr) << "only the first bank";
    EXPECT_EQ(BankStack_FindEntryOrDefault(stack, 1, 7), &farDefault);
    EXPECT_EQ(BankStack_FindEntryOrDefault(stack, 1, -1), &farDefault);
    near.Navigation({}, nullptr, &nearDefault);
    // Id 6 is still in the far bank, but the near bank now has a default record, and that ends the
    // search before the far bank is asked.
    EXPECT_EQ(BankStack_FindEntryOrDefault(stack, 1, 6), &nearDefault);
    EXPECT_EQ(BankStack_FindEntryOrDefault(BankStack{}, 4, 5), nullptr);
}

// An object maps back to its id through the banks' second tables, the smallest priority first.
TEST(BankStack, AnObjectsIdComesFromTheFirstBankThatHoldsIt) {
    const int shared = 0, alone = 0, absent = 0;
    Bank low({3}, &shared), high({8, 9}, &shared);
    high.slots[0].value = &alone; // the root entry holds an object of its own
    BankStack stack;
    ASSERT_TRUE(stack.Push(&high.bank, 100));
    ASSERT_TRUE(stack.Push(&low.bank, 50));
    EXPECT_EQ(BankStack_FindId(stack, &shared), 3);
    EXPECT_EQ(BankStack_FindId(stack, &alone), high.slots[0].key);
    EXPECT_EQ(BankStack_FindId(stack, &absent), -1);
    stack.Remove(&low.bank);
    // The key is read back from the slot, so the test doesn't depend on which of the two ids the
    // layout makes the root.
    EXPECT_EQ(BankStack_FindId(stack, &shared), high.slots[1].key);
    EXPECT_EQ(BankStack_IndexOfDefaultBank(stack, &high.bank), -1) << "no owner";
}

} // namespace
