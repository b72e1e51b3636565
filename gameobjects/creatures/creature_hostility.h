// Who fights whom: the game data's faction table, the hostility of two creatures by their
// controllers' teams, the move-flag override of a pair, and the friendliness rule every
// creature-on-creature hit passes. No table installed: nobody is hostile. Main thread.
//
//   FactionTable_Install(&table);
//   if (Creature_IsHostileTo(attacker, victim)) ...
#pragma once

#include <cstdint>

class goSoldier;

/// One faction of the table: its byte and the bytes of the factions it is hostile to.
struct FactionEntry {
    uint8_t faction;
    const uint8_t* hostile;
    uint32_t hostileCount;
};
/// Sorted as an implicit search tree: from entry i the search goes to 2i + 1 (smaller) or
/// 2i + 2 (larger); an entry of faction 255 ends it.
struct FactionTable {
    const FactionEntry* entries;
    uint32_t count;
};
/// The table the game data holds (null: none, nobody hostile). The table is not copied.
void FactionTable_Install(const FactionTable* table);

/// Move flags a pair's hostility reads when the factions are not hostile.
constexpr uint32_t kMoveFlagHostilityDecides = 0x8000;
constexpr uint32_t kMoveFlagHostile = 0x4000;
// Combat flags of a creature's moves (eCmbtFlags) the friendliness rule reads.
constexpr uint32_t kCmbtFriendlyDamage = 0x4000;
constexpr uint32_t kCmbtFriendlyReactions = 0x8000;

/// Whether faction b is in faction a's hostility list; an absent faction is hostile to none.
bool Faction_IsHostile(uint8_t a, uint8_t b);
/// The team a creature's controller fights for (goCreatureController::GetTeam);
/// kCreatureTeamUnset without a controller.
uint8_t Creature_Team(const goSoldier* creature);
/// False for the same creature or a null; else Faction_IsHostile of their teams.
bool Creature_IsHostileTo(const goSoldier* a, const goSoldier* b);
/// Hostile factions: true (with report both outs 1). Else when force or the victim's move
/// system or a running move carries kMoveFlagHostilityDecides, and not always: hostile is whether
/// they carry kMoveFlagHostile, decided 1, and that is the answer. Else always: both 1, true.
/// Else false with both outs 0.
bool Creature_CheckHostility(const goSoldier* attacker, const goSoldier* victim, bool force, bool always,
                             bool report, uint8_t* hostile, uint8_t* decided);
/// Whether a hit by the attacker damages the victim and makes it react. A hostile pair: both
/// with notIgnoreHostile, else neither. A friendly pair (or the same creature): forceDamage
/// both; else with hitFriendly or kCmbtFriendlyReactions on the victim it reacts and is
/// damaged only with kCmbtFriendlyDamage; else neither.
void Creature_ClassifyTarget(const goSoldier* attacker, const goSoldier* victim, bool hitFriendly,
                             bool forceDamage, bool notIgnoreHostile, uint8_t* damage, uint8_t* react);
