/*
 * Resolves a bank from a hash or a name in the owner's package, then hands the result to the
 * stack's own Clear, Push and Remove. The hash and name forms differ just in the lookup they call.
 * The searches through the stack read it with FromEnd, so step 0 is the tail of the bank array,
 * and they skip null items. A failed search ends in null, -1 or the bank count.
 */
#include "gameobjects/creatures/soldier/bank_stack_ops.h"

#include "framework/containers/breadth_first_keys.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "resources/wad_context.h"

namespace {

// A stack without an owner has no package, and both lookups then return null before they reach the
// asset search.
wadContext* OwnerPackage(const BankStack& stack) {
    return stack.owner != nullptr ? stack.owner->objectDataContext : nullptr;
}

} // namespace

const dc::tNavBank* BankStack_FindBank(const BankStack& stack, uint64_t hash) {
    wadContext* package = OwnerPackage(stack);
    // Hash 0 counts as no bank and ends here, as a null or empty name does in the other lookup.
    if (package == nullptr || hash == 0) return nullptr;
    return static_cast<const dc::tNavBank*>(Wad_FindAsset(hash, package, kBankAssetKind));
}

const dc::tNavBank* BankStack_FindBankNamed(const BankStack& stack, const char* name) {
    wadContext* package = OwnerPackage(stack);
    if (package == nullptr || name == nullptr || name[0] == '\0') return nullptr;
    return static_cast<const dc::tNavBank*>(Wad_FindAssetByName(name, package, kBankAssetKind));
}

void BankStack_ResetToBank(BankStack* stack, uint64_t hash) {
    // The stack is emptied before the lookup, so an unknown hash still drops the old banks. The
    // lookup reads the stack's owner afterwards and so relies on Clear leaving it set.
    stack->Clear();
    (void)stack->Push(BankStack_FindBank(*stack, hash), kSoldierDefaultBankPriority);
}

void BankStack_ResetToBankNamed(BankStack* stack, const char* name) {
    stack->Clear();
    (void)stack->Push(BankStack_FindBankNamed(*stack, name), kSoldierDefaultBankPriority);
}

bool BankStack_PushBank(BankStack* stack, uint64_t hash, int32_t priority) {
    return stack->Push(BankStack_FindBank(*stack, hash), priority);
}

bool BankStack_PushBankNamed(BankStack* stack, const char* name, int32_t priority) {
    return stack->Push(BankStack_FindBankNamed(*stack, name), priority);
}

uint32_t BankStack_RemoveBank(BankStack* stack, uint64_t hash) {
    const dc::tNavBank* bank = BankStack_FindBank(*stack, hash);
    // With 3 banks, a hash that finds nothing gives 3, one past the last index 2.
    return bank != nullptr ? stack->Remove(bank) : stack->banks.count;
}

uint32_t BankStack_RemoveBankNamed(BankStack* stack, const char* name) {
    const dc::tNavBank* bank = BankStack_FindBankNamed(*stack, name);
    return bank != nullptr ? stack->Remove(bank) : stack->banks.count;
}

const void* BankStack_FindEntryOrDefault(const BankStack& stack, int32_t limit, int32_t id) {
    // The comparison is made in 64 bits because limit is signed: -1 searches nothing, where an
    // unsigned comparison would search the whole stack. Null items use up the limit too.
    for (uint32_t i = 0; i < stack.banks.count && int64_t(i) <= int64_t(limit); ++i) {
        const dc::tNavBank* bank = stack.banks.FromEnd(i).item;
        if (bank == nullptr) continue;
        if (id >= 0) {
            const auto* slots = static_cast<const BankTableEntry<int32_t>*>(bank->NavigationMap.Slots());
            const void* found =
                BankTable_Find(slots, static_cast<int32_t>(bank->NavigationMap.SlotCount()), id);
            if (found != nullptr) return found;
        }
        // The default is tried bank by bank, so a bank that has one ends the walk even when a
        // later bank holds the id.
        if (bank->Navigation != nullptr) return bank->Navigation;
    }
    return nullptr;
}

int32_t BankStack_FindId(const BankStack& stack, const void* object) {
    for (uint32_t i = 0; i < stack.banks.count; ++i) {
        const dc::tNavBank* bank = stack.banks.FromEnd(i).item;
        if (bank == nullptr) continue;
        const auto* slots = static_cast<const BankTableEntry<int32_t>*>(bank->Branches.Slots());
        const int32_t id = BankTable_FindKey(slots, static_cast<int32_t>(bank->Branches.SlotCount()), object);
        // A -1 from one table just moves the search on to the next bank.
        if (id != -1) return id;
    }
    return -1;
}

int32_t BankStack_IndexOfDefaultBank(const BankStack& stack, const dc::tNavBank* bank) {
    const dc::tCreature* data = stack.owner != nullptr ? stack.owner->spawnRecord : nullptr;
    if (data == nullptr || bank == nullptr || data->NavBankList.Data() == nullptr) return -1;
    for (uint32_t i = 0; i < data->NavBankList.Count(); ++i)
        if (data->NavBankList.Data()[i] == bank) return static_cast<int32_t>(i);
    return -1;
}
