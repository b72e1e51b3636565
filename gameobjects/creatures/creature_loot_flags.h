// Each creature's loot flags: 64 bits whose positions are the "Loot" flag registry's, set and
// cleared by the moves' loot-flag actions and read by the loot conditions on a victim. Kept
// outside the object under the creature's controller handle, so a creature without flags costs
// nothing; the creature's teardown drops its entry. Main thread.
//
//   CreatureLootFlags_Set(soldier, CreatureLootFlags_Get(soldier) | (uint64_t(1) << bit));
#pragma once

#include "gameobjects/typed_handle.h"

#include <cstdint>

class goSoldier;

constexpr int32_t kCreatureLootFlagEntries = 256;

/// The creature's flags; 0 for none, a null creature or one without a handle.
uint64_t CreatureLootFlags_Get(const goSoldier* creature);
/// Stores the creature's flags (0 frees its entry). False, logged, when the creature has no
/// handle or every entry is taken.
bool CreatureLootFlags_Set(const goSoldier* creature, uint64_t flags);
/// Drops the entry of a creature's handle (its teardown).
void CreatureLootFlags_Remove(TypedHandle handle);
void CreatureLootFlags_Clear();
/// Entries in use.
int32_t CreatureLootFlags_Count();
