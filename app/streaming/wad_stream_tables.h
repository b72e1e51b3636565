// Readers of the global table assets the streaming manager uses: the size table "WST_Global"
// (heap sizes and groups), the global table "GBL_Global" (player records; its pickups are the
// pickup database's) and a package's tWadInfo. The tables are package data: every
// array, record and text they point at is checked to lie inside the data block that holds the
// table before it is read, and every value is checked before it is used. Any thread.
#pragma once

#include "app/streaming/wad_stream.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "resources/wad_data_view.h"

#include <cstddef>
#include <cstdint>

struct PlayerHeroSetup;

namespace dc {
struct tMoodType;
}

/// The view of the loaded data package holding `asset` (empty when none does).
WadDataView WadData_ViewOf(const void* asset);

/// The table's heap size for the name hash ("WAD_" + name), rounded up to 2 MiB. False when no
/// row has the hash, or its row's size is negative (logged naming `name`).
bool WadTables_HeapSize(const dc::tWadSizeTable* table, const WadDataView& view, uint64_t hash, uint64_t* out,
                        const char* name);
/// The row of the name hash, -1 when none.
int32_t WadTables_Row(const dc::tWadSizeTable* table, const WadDataView& view, uint64_t hash);
/// The row's group, -1 when the hash has no row or the table no group for it.
int32_t WadTables_Group(const dc::tWadSizeTable* table, const WadDataView& view, uint64_t hash);

/// The package name (without "R_") of player record `record`, or null.
const char* WadTables_PlayerWadName(const dc::tGlobal* global, const WadDataView& view, int32_t record);
/// The creature name ("CRT_" + it names the creature type) of player record `record`, or null.
const char* WadTables_PlayerCreatureName(const dc::tGlobal* global, const WadDataView& view, int32_t record);
/// The rig variant (ConfigurationName) of player record `record`, 0 when none.
uint64_t WadTables_PlayerConfiguration(const dc::tGlobal* global, const WadDataView& view, int32_t record);
/// Player record `record` as the hero set-up row the player reads: its package name, creature
/// name, variation and use-prompt delay; false without the record or a creature name (the rig
/// variant is a hash there, not a name, and stays unset).
bool WadTables_HeroSetupRow(const dc::tGlobal* global, const WadDataView& view, int32_t record,
                            PlayerHeroSetup* out);

/// The mood of the name hash in the global table's mood list (MoodLookupMap), or null: the map
/// and the record are read only where they lie in the view.
const dc::tMoodType* WadTables_FindMood(const dc::tGlobal* global, const WadDataView& view, uint64_t hash);
/// The same for the loaded global table.
const dc::tMoodType* WadTables_FindGlobalMood(uint64_t hash);

/// The teams' hostility lists of the global table's TeamSettings, copied out of the package in
/// their stored search-tree order (the map's empty slots end a search as faction 255). At most
/// kFactionStoreEntries entries and kFactionStoreHostiles hostile teams each are kept (one log
/// line for each cut); a list outside the view is taken as empty (logged).
constexpr uint32_t kFactionStoreEntries = 64;
constexpr uint32_t kFactionStoreHostiles = 16;
struct FactionStore {
    FactionEntry entries[kFactionStoreEntries];
    uint8_t hostile[kFactionStoreEntries][kFactionStoreHostiles];
    FactionTable table; // over entries; count 0 when the global table gives none
};
/// False (store empty) without TeamSettings or when its map lies outside the view.
bool WadTables_ReadFactions(const dc::tGlobal* global, const WadDataView& view, FactionStore* out);

/// The entries of a tWadInfo's arrays, each checked to lie in the block (else none).
int32_t WadTables_RequiredPickups(const dc::tWadInfo* info, const WadDataView& view, int32_t* out,
                                  int32_t capacity);
struct WadPoolCount {
    uint64_t nameHash;
    uint32_t count;
};
int32_t WadTables_MemoryPools(const dc::tWadInfo* info, const WadDataView& view, WadPoolCount* out,
                              int32_t capacity);
int32_t WadTables_GoPools(const dc::tWadInfo* info, const WadDataView& view, WadPoolCount* out,
                          int32_t capacity);
struct WadLuaMemory {
    uint32_t size;
    uint64_t nameHash;
};
int32_t WadTables_LuaMemory(const dc::tWadInfo* info, const WadDataView& view, WadLuaMemory* out,
                            int32_t capacity);

/// The `Load` names of the first LoadByPlayerLoc entry of (level hash, zone hash), at most
/// `capacity`; names that do not lie in the block are passed over (logged). -1 when no entry.
int32_t WadTables_LocationLoads(const dc::tWadLoadTable* table, const WadDataView& view, uint64_t level,
                                uint64_t zone, const char** out, int32_t capacity);
/// Whether a LoadByPlayerLoc entry names the level.
bool WadTables_IsLocationLevel(const dc::tWadLoadTable* table, const WadDataView& view, uint64_t level);
/// The same for the first LoadByLogicGroup entry of (level, group, configuration).
int32_t WadTables_GroupLoads(const dc::tWadLoadTable* table, const WadDataView& view, uint64_t level,
                             uint64_t group, uint64_t configuration, const char** out, int32_t capacity);
