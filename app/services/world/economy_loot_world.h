// What the loot awards reach in the world: the victim's matrix, death record, character id and
// loot flags, its meters, the player's level, the quests and the "Loot" flag registry, the prop
// pool, the navigation mesh's drop point and the spawn queue. Main thread.
#pragma once

struct EconomyHost;

/// Sets the host's loot members to the game's calls.
void EconomyLootWorld_Fill(EconomyHost* host);
