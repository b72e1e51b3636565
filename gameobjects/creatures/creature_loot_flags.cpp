/*
 * Keeps 64-bit flag words in a fixed array keyed by controller handle, the used entries packed at
 * the front. Setting 0 removes an entry, so a stored entry has nonzero flags and a missing one
 * reads as 0.
 */
#include "gameobjects/creatures/creature_loot_flags.h"

#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_creature.h"

namespace {

struct LootFlagEntry {
    TypedHandle handle;
    uint64_t flags;
};

// Few creatures carry loot flags at once: a short array searched in order.
LootFlagEntry g_lootFlags[kCreatureLootFlagEntries];
int32_t g_lootFlagCount = 0;

TypedHandle HandleOf(const goSoldier* creature) {
    TypedHandle handle = 0;
    if (creature != nullptr) creature->GetControllerHandle(&handle);
    return handle;
}

int32_t Find(TypedHandle handle) {
    for (int32_t i = 0; i < g_lootFlagCount; ++i)
        if (g_lootFlags[i].handle == handle) return i;
    return -1;
}

// The last entry fills the gap, so order is not kept and an index from Find is stale afterwards.
// Erasing the last entry copies it onto itself before the slot is blanked. The index must be in
// use.
void Erase(int32_t i) {
    g_lootFlags[i] = g_lootFlags[--g_lootFlagCount];
    g_lootFlags[g_lootFlagCount] = LootFlagEntry{};
}

} // namespace

uint64_t CreatureLootFlags_Get(const goSoldier* creature) {
    const TypedHandle handle = HandleOf(creature);
    const int32_t i = handle != 0 ? Find(handle) : -1;
    return i >= 0 ? g_lootFlags[i].flags : 0;
}

bool CreatureLootFlags_Set(const goSoldier* creature, uint64_t flags) {
    const TypedHandle handle = HandleOf(creature);
    if (handle == 0) {
        tb::DebugPrintf("CreatureLootFlags_Set: %s has no handle; its loot flags are not kept\n",
                        creature != nullptr ? creature->debugName : "(no creature)");
        return false;
    }
    const int32_t i = Find(handle);
    // Clearing succeeds even when there was no entry to drop.
    if (flags == 0) {
        if (i >= 0) Erase(i);
        return true;
    }
    if (i >= 0) {
        g_lootFlags[i].flags = flags;
        return true;
    }
    // Reached only by a creature without an entry, so changing flags already stored still works
    // when the array is full.
    if (g_lootFlagCount >= kCreatureLootFlagEntries) {
        tb::DebugPrintf("CreatureLootFlags_Set: %d creatures already carry loot flags; %s's are dropped\n",
                        kCreatureLootFlagEntries, creature->debugName);
        return false;
    }
    g_lootFlags[g_lootFlagCount++] = LootFlagEntry{handle, flags};
    return true;
}

void CreatureLootFlags_Remove(TypedHandle handle) {
    if (handle == 0) return;
    if (const int32_t i = Find(handle); i >= 0) Erase(i);
}

void CreatureLootFlags_Clear() {
    for (int32_t i = 0; i < g_lootFlagCount; ++i) g_lootFlags[i] = LootFlagEntry{};
    g_lootFlagCount = 0;
}

int32_t CreatureLootFlags_Count() {
    return g_lootFlagCount;
}
