// The bank-stack operations that find banks in the owner's package, search the banks' first id
// table with their default objects, and map objects back to ids. They sit beside the record
// (bank_stack.h) as BankStack_<operation>, one function each; Push, Remove, Reset and FindEntry
// are the record's own. Main thread.
//
//   BankStack_PushBankNamed(&soldier->bankStack, "NAV_Swim", 50);
//   const void* entry = BankStack_FindEntryOrDefault(soldier->bankStack, 1, id);
#pragma once

#include "gameobjects/creatures/soldier/bank_stack.h"

#include <cstdint>

/// The asset kind of navigation banks.
constexpr int32_t kBankAssetKind = 294;

/// The bank of the hash (or name) among the owner's package's type-294 assets; null.
const dc::tNavBank* BankStack_FindBank(const BankStack& stack, uint64_t hash);
const dc::tNavBank* BankStack_FindBankNamed(const BankStack& stack, const char* name);
/// Clears the stack and pushes the bank found at the default priority (100); nothing is pushed
/// when it is not found.
void BankStack_ResetToBank(BankStack* stack, uint64_t hash);
void BankStack_ResetToBankNamed(BankStack* stack, const char* name);
/// Push of the bank found; true when none is found (nothing to push), else as Push.
[[nodiscard]] bool BankStack_PushBank(BankStack* stack, uint64_t hash, int32_t priority);
[[nodiscard]] bool BankStack_PushBankNamed(BankStack* stack, const char* name, int32_t priority);
/// Remove of the bank found: its former index, or the count when absent or not found.
uint32_t BankStack_RemoveBank(BankStack* stack, uint64_t hash);
uint32_t BankStack_RemoveBankNamed(BankStack* stack, const char* name);
/// At most limit + 1 banks from the smallest priority up: the non-null object of the id in a
/// bank's first table (id >= 0), else that bank's default object when it has one; null.
const void* BankStack_FindEntryOrDefault(const BankStack& stack, int32_t limit, int32_t id);
/// The id of the object's first entry in the banks' second tables, in FindEntry's order; -1.
int32_t BankStack_FindId(const BankStack& stack, const void* object);
/// The bank's index in the owner's data bank list; -1.
int32_t BankStack_IndexOfDefaultBank(const BankStack& stack, const dc::tNavBank* bank);
