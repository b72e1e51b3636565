// Level streaming's side of fast travel: the table of destinations and their packages, which
// packages a journey wants, and when they are in. The map's journey state calls these through
// its FastTravelHost, which FastTravel_InstallHost fills. Main thread.
//
//   FastTravel_SetStreamTable(records, count);   // the table's source
//   FastTravel_InstallHost();                    // at gameplay start-up
#pragma once

#include <cstdint>

/// A destination of the fast-travel streaming table.
struct FastTravelStreamRecord {
    uint64_t fromLevelHash;
    uint64_t destinationId;
    const char* const* packages;
    uint32_t packageCount;
};

/// The table journeys are chosen from (kept, not copied); null or 0 empties it.
void FastTravel_SetStreamTable(const FastTravelStreamRecord* records, uint32_t count);
/// The first record with the destination id, else null.
const FastTravelStreamRecord* FastTravel_FindStreamRecord(uint64_t destinationId);

bool FastTravel_IsAtHub();
bool FastTravel_IsInTempleInterior();
/// Whether the player's package is the level with that (case-insensitive) name hash.
bool FastTravel_IsPlayerInLevel(uint64_t levelHash);
bool FastTravel_IsRealmSoundWad(uint64_t packageHash);

/// The wanted set of a journey: the player's package, the destination's other packages, then,
/// unless at the hub or in the temple interior, every active loaded level that is not a realm
/// sound package; load groups expanded; at most 64 names (the rest dropped, logged once).
void FastTravel_StreamDestination(const FastTravelStreamRecord* record);
/// FastTravelHost's wanted-levels answer over the level records.
int32_t FastTravel_WantedLevels();
/// Connects the world map's journeys to streaming, the pause state and the pre-streamer.
void FastTravel_InstallHost();
