// A creature's stack of data banks: the banks its data, attachment sets, pickups and scripts
// pushed, by priority. A look-up by 32-bit id walks from the smallest priority value up, so a
// bank pushed at 0 wins over the data's default bank at 100. Main thread.
//
//   soldier->bankStack.Reset(0);                           // the data's first bank at 100
//   (void)soldier->bankStack.Push(set->NavBank, 0);        // false: full, logged
//   const dc::tBranch* branch = soldier->bankStack.FindEntry(moveId);
#pragma once

#include "framework/containers/priority_array.h"

#include <cstdint>

class goSoldier;
namespace dc {
struct tBranch;
struct tNavBank;
} // namespace dc

/// At most this many banks are on a stack.
constexpr uint32_t kBankStackCapacity = 16;

struct BankStack {
    /// Pushes the bank: a null bank is ignored (true); one already there at the same priority is
    /// left alone; at another priority it moves. False (logged, the stack as it was apart from a
    /// moved entry's removal being undone) when the stack is full.
    [[nodiscard]] bool Push(const dc::tNavBank* bank, int32_t priority);
    /// Removes the bank's entry; its former index, or the count when absent.
    uint32_t Remove(const dc::tNavBank* bank);
    /// Clears the stack and pushes the owner's data bank of that index at priority 100 (none when
    /// the data has no such bank).
    void Reset(int32_t defaultIndex);
    void Clear() { banks.Clear(); }
    /// The entry of the id in the first bank that holds it, from the smallest priority value
    /// up; null when none.
    const dc::tBranch* FindEntry(int32_t id) const;

    goSoldier* owner = nullptr;
    PriorityArray<const dc::tNavBank*, kBankStackCapacity> banks{};
};
