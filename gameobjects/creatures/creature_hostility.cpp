/*
 * Judges pairs of creatures: whether the first counts the second as an enemy, and what a hit does
 * to the victim. Each team is looked up through the creature's controller, then in the one
 * installed faction table. The victim's combat flags are read only after that lookup finds no
 * hostility.
 */
#include "gameobjects/creatures/creature_hostility.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/creatures/moves/ms_move_system.h"

namespace {

const FactionTable* g_factions = nullptr;
constexpr uint8_t kFactionEnd = 255;

uint32_t CombatFlags(const goSoldier* creature) {
    return Soldier_CombatFlags(creature);
}

} // namespace

void FactionTable_Install(const FactionTable* table) {
    g_factions = table;
}

// The test is one-way: it reads a's list alone, so swapping the arguments can change the answer.
bool Faction_IsHostile(uint8_t a, uint8_t b) {
    if (g_factions == nullptr || g_factions->entries == nullptr) return false;
    uint32_t i = 0;
    while (i < g_factions->count) {
        const FactionEntry& entry = g_factions->entries[i];
        // Tested before the match, so asking for faction 255 finds nothing.
        if (entry.faction == kFactionEnd) return false;
        if (entry.faction == a) {
            for (uint32_t k = 0; entry.hostile != nullptr && k < entry.hostileCount; ++k)
                if (entry.hostile[k] == b) return true;
            return false;
        }
        // With factions 5, 2, 9 stored in that order, a search for 9 goes from index 0 to 2. A
        // search for 7 goes on to index 5, past the count, and ends false.
        i = a < entry.faction ? 2 * i + 1 : 2 * i + 2;
    }
    return false;
}

uint8_t Creature_Team(const goSoldier* creature) {
    const goCreatureController* brain = creature != nullptr ? creature->GetController() : nullptr;
    return brain != nullptr ? brain->GetTeam() : kCreatureTeamUnset;
}

bool Creature_IsHostileTo(const goSoldier* a, const goSoldier* b) {
    if (a == nullptr || b == nullptr || a == b) return false;
    return Faction_IsHostile(Creature_Team(a), Creature_Team(b));
}

// With report false a hostile pair returns true while both outs stay 0, so the outs alone don't
// give the answer.
bool Creature_CheckHostility(const goSoldier* attacker, const goSoldier* victim, bool force, bool always,
                             bool report, uint8_t* hostile, uint8_t* decided) {
    *hostile = 0;
    *decided = 0;
    if (Creature_IsHostileTo(attacker, victim)) {
        if (report) *hostile = *decided = 1;
        return true;
    }
    const uint32_t flags = CombatFlags(victim);
    const bool decides = (flags & kMoveFlagHostilityDecides) != 0;
    // Victim flags 0x8000 give decided 1 and false; 0xC000 gives true.
    if ((force || decides) && !always) {
        *hostile = (flags & kMoveFlagHostile) != 0 ? 1 : 0;
        *decided = 1;
        return *hostile != 0;
    }
    if (always) {
        *hostile = *decided = 1;
        return true;
    }
    return false;
}

void Creature_ClassifyTarget(const goSoldier* attacker, const goSoldier* victim, bool hitFriendly,
                             bool forceDamage, bool notIgnoreHostile, uint8_t* damage, uint8_t* react) {
    *damage = 0;
    *react = 0;
    // Settled first: forceDamage cannot bring back a hit on a hostile pair that notIgnoreHostile
    // left out.
    if (Creature_IsHostileTo(attacker, victim)) {
        if (notIgnoreHostile) *damage = *react = 1;
        return;
    }
    if (forceDamage) {
        *damage = *react = 1;
        return;
    }
    const uint32_t moves = CombatFlags(victim);
    if (hitFriendly || (moves & kCmbtFriendlyReactions) != 0) {
        *damage = (moves & kCmbtFriendlyDamage) != 0 ? 1 : 0;
        *react = 1;
    }
}
