/*
 * Resolves ids to branches through a priority-ordered set of banks. Push holds each bank at most
 * once, and Reset rebuilds the set from the owner's spawn record. FindEntry asks the banks in
 * turn, so one lacking the id falls through to the next.
 */
#include "gameobjects/creatures/soldier/bank_stack.h"

#include "framework/containers/breadth_first_keys.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"

namespace {

const dc::tBranch* FindInBank(const dc::tNavBank* bank, int32_t id) {
    if (bank == nullptr) return nullptr;
    const auto* slots = static_cast<const BankTableEntry<int32_t>*>(bank->Branches.Slots());
    const auto count = static_cast<int32_t>(bank->Branches.SlotCount());
    return static_cast<const dc::tBranch*>(BankTable_Find(slots, count, id));
}

} // namespace

bool BankStack::Push(const dc::tNavBank* bank, int32_t priority) {
    if (bank == nullptr) return true;
    const uint32_t at = banks.IndexOf(bank);
    if (at < banks.count) {
        if (banks.PriorityAt(at) == priority) return true;
        // Removing first avoids a duplicate and frees the slot the insert needs, even at 16 banks.
        banks.RemoveAt(at);
    }
    return banks.Insert(bank, priority, "bank stack");
}

// Compare the result with the count from before the call: removing the last of 3 returns 2, also
// the new count.
uint32_t BankStack::Remove(const dc::tNavBank* bank) {
    const uint32_t at = banks.IndexOf(bank);
    if (at < banks.count) banks.RemoveAt(at);
    return at;
}

void BankStack::Reset(int32_t defaultIndex) {
    banks.Clear();
    const dc::tCreature* data = owner != nullptr ? owner->spawnRecord : nullptr;
    if (data == nullptr || defaultIndex < 0 || data->NavBankList.Data() == nullptr ||
        static_cast<uint32_t>(defaultIndex) >= data->NavBankList.Count())
        return;
    (void)Push(data->NavBankList.Data()[defaultIndex], kSoldierDefaultBankPriority);
}

const dc::tBranch* BankStack::FindEntry(int32_t id) const {
    for (uint32_t i = 0; i < banks.count; ++i)
        if (const dc::tBranch* found = FindInBank(banks.FromEnd(i).item, id)) return found;
    return nullptr;
}
