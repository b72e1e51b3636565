/*
 * Answers questions about the size, global, load and package info tables by scanning arrays that
 * lie inside loaded package data. Callers pass a table together with the view of its data block;
 * the helpers at the top test an address range against that view and then copy elements out with
 * memcpy, so the public functions work on local copies instead of reading through table pointers.
 * Size table lookups first turn a name hash into a row and then use that row in the parallel
 * lists. Nothing is cached between calls, so a repeated question repeats the scan.
 */
#include "app/streaming/wad_stream_tables.h"

#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/player/player_seams.h"

#include <cstring>

namespace {

// Copies a value out of the block only when its full size fits there. On false `out` is left as it
// was, so callers must not read it.
template <class T> bool Read(const WadDataView& view, const void* address, T* out) {
    if (!view.Holds(address, sizeof(T))) return false;
    std::memcpy(static_cast<void*>(out), address, sizeof(T));
    return true;
}

/// The elements of an array when all of them lie in the block, else null (count 0).
template <class T>
const uint8_t* Elements(const WadDataView& view, const dc::Array<T>& array, uint32_t* count) {
    // The count goes out as 0 before the checks, so a caller that loops up to it does nothing
    // after a null result and needs no separate test.
    const void* data = array.Data();
    *count = 0;
    if (array.Count() == 0) return nullptr;
    // The count is widened before the multiplication: 0x20000000 elements of 8 bytes make
    // 0x100000000, which 32 bits would turn into 0 and let pass.
    if (!view.Holds(data, uint64_t(array.Count()) * sizeof(T))) return nullptr;
    *count = array.Count();
    return static_cast<const uint8_t*>(data);
}

// No bounds check here: `i` must be below the count that Elements gave for this pointer. The
// memcpy also spares the package data any alignment demand.
template <class T> T ElementAt(const uint8_t* elements, uint32_t i) {
    T value;
    std::memcpy(static_cast<void*>(&value), elements + uint64_t(i) * sizeof(T), sizeof(T));
    return value;
}

/// Up to `capacity` elements of an array that lies in the block, each converted into `out` by
/// `take`, which answers whether it keeps the entry. Their number.
template <class T, class Out, class Take>
int32_t TakeEntries(const dc::Array<T>* array, const WadDataView& view, Out* out, int32_t capacity,
                    Take take) {
    uint32_t count = 0;
    const uint8_t* elements = array != nullptr ? Elements(view, *array, &count) : nullptr;
    int32_t taken = 0;
    // A refused entry has already been written to out[taken], but `taken` stays, so the next one
    // overwrites it. Sizes 4096, 0, 8192 with a `take` that refuses 0 leave 4096 and 8192 and
    // return 2. Slots from the returned number on may hold a refused entry and must not be read.
    for (uint32_t i = 0; i < count && taken < capacity; ++i)
        if (take(ElementAt<T>(elements, i), &out[taken])) ++taken;
    return taken;
}

/// The row of the hash in the name list, -1 when none.
int64_t RowOf(const dc::tWadSizeTable* table, const WadDataView& view, uint64_t hash) {
    // The result is 64 bits wide so that every 32-bit row fits beside the -1 for "none". With
    // duplicate hashes the first row wins.
    if (table == nullptr) return -1;
    uint32_t count = 0;
    const uint8_t* names = Elements(view, table->WadNameList, &count);
    for (uint32_t i = 0; i < count; ++i)
        if (ElementAt<uint64_t>(names, i) == hash) return i;
    return -1;
}

// Copies the whole player record into `out`, which is written only on success.
bool PlayerAt(const dc::tGlobal* global, const WadDataView& view, int32_t record, dc::tGlobal_tPlayer* out) {
    if (global == nullptr || record < 0) return false;
    uint32_t count = 0;
    const uint8_t* players = Elements(view, global->Player, &count);
    // The sign was tested above, before this cast; a record of -1 would otherwise become
    // 4294967295.
    if (uint32_t(record) >= count) return false;
    *out = ElementAt<dc::tGlobal_tPlayer>(players, uint32_t(record));
    return true;
}

} // namespace

bool WadTables_HeapSize(const dc::tWadSizeTable* table, const WadDataView& view, uint64_t hash, uint64_t* out,
                        const char* name) {
    const int64_t row = RowOf(table, view, hash);
    if (row < 0) return false;
    // The lists are parallel but each has its own count, so a row found in the name list is tested
    // again here; a shorter size list answers false.
    uint32_t count = 0;
    const uint8_t* sizes = Elements(view, table->HeapSizeList, &count);
    if (uint64_t(row) >= count) return false;
    const int32_t size = ElementAt<int32_t>(sizes, uint32_t(row));
    // Must come before the widening below, where -1 would turn into a huge unsigned size.
    if (size < 0) {
        tb::DebugPrintf("WadStream: the size table gives '%s' a heap of %d bytes; the row is not used\n",
                        name, size);
        return false;
    }
    *out = (uint64_t(size) + kWadHeapGranule - 1) & ~(kWadHeapGranule - 1);
    return true;
}

// Narrows the row for callers that keep it in 32 bits; a row that does not fit counts as not found
// instead of wrapping to a negative number.
int32_t WadTables_Row(const dc::tWadSizeTable* table, const WadDataView& view, uint64_t hash) {
    const int64_t row = RowOf(table, view, hash);
    return row >= 0 && row <= INT32_MAX ? static_cast<int32_t>(row) : -1;
}

int32_t WadTables_Group(const dc::tWadSizeTable* table, const WadDataView& view, uint64_t hash) {
    const int64_t row = RowOf(table, view, hash);
    if (row < 0) return -1;
    uint32_t count = 0;
    const uint8_t* groups = Elements(view, table->GroupList, &count);
    // A group list shorter than the name list gives -1 for the rows it lacks. A stored group of -1
    // reads the same to the caller.
    return uint64_t(row) < count ? ElementAt<int32_t>(groups, uint32_t(row)) : -1;
}

// Two steps: the lookup map gives the address stored for the hash, then the view turns that
// address into a typed record.
const dc::tMoodType* WadTables_FindMood(const dc::tGlobal* global, const WadDataView& view, uint64_t hash) {
    if (global == nullptr) return nullptr;
    return view.Record<dc::tMoodType>(WadDataView_FindMapPointer(view, &global->MoodLookupMap, hash));
}

const dc::tMoodType* WadTables_FindGlobalMood(uint64_t hash) {
    const dc::tGlobal* global = WadStream_GlobalTable();
    // The view is worked out from the table's own address on every call, so nothing is held over
    // from a package that has since been replaced.
    return global != nullptr ? WadTables_FindMood(global, WadData_ViewOf(global), hash) : nullptr;
}

const char* WadTables_PlayerWadName(const dc::tGlobal* global, const WadDataView& view, int32_t record) {
    dc::tGlobal_tPlayer player;
    if (!PlayerAt(global, view, record, &player)) return nullptr;
    const char* name = view.Text(player.WadName);
    // An empty text counts as no name, so callers such as ChoosePlayer have only null to test.
    return name != nullptr && name[0] != '\0' ? name : nullptr;
}

const char* WadTables_PlayerCreatureName(const dc::tGlobal* global, const WadDataView& view, int32_t record) {
    dc::tGlobal_tPlayer player;
    if (!PlayerAt(global, view, record, &player)) return nullptr;
    const char* name = view.Text(player.CreatureName);
    return name != nullptr && name[0] != '\0' ? name : nullptr;
}

uint64_t WadTables_PlayerConfiguration(const dc::tGlobal* global, const WadDataView& view, int32_t record) {
    dc::tGlobal_tPlayer player;
    // 0 stands both for a missing record and for a record that stores 0; WadStream_ChooseTask then
    // leaves the skeleton's variant alone.
    return PlayerAt(global, view, record, &player) ? player.ConfigurationName : 0;
}

bool WadTables_HeroSetupRow(const dc::tGlobal* global, const WadDataView& view, int32_t record,
                            PlayerHeroSetup* out) {
    dc::tGlobal_tPlayer player;
    if (!PlayerAt(global, view, record, &player)) return false;
    const char* creature = view.Text(player.CreatureName);
    // Both refusals come before the first write, so false leaves the caller's row untouched.
    if (creature == nullptr || creature[0] == '\0') return false;
    out->creatureType = creature;
    const char* name = view.Text(player.WadName);
    // The package name is optional: a record with a creature name but an empty WadName uses the
    // creature name for both fields.
    out->name = name != nullptr && name[0] != '\0' ? name : creature;
    out->variation = player.AudioVariation;
    out->promptDelay = player.TimeToShowFreeLookExitPrompt;
    return true;
}

int32_t WadTables_RequiredPickups(const dc::tWadInfo* info, const WadDataView& view, int32_t* out,
                                  int32_t capacity) {
    // A null `info` becomes a null array, for which TakeEntries returns 0. The sibling readers
    // below do the same.
    return TakeEntries(info != nullptr ? &info->RequiredPickups : nullptr, view, out, capacity,
                       [](int32_t id, int32_t* entry) {
                           *entry = id;
                           return true;
                       });
}

int32_t WadTables_MemoryPools(const dc::tWadInfo* info, const WadDataView& view, WadPoolCount* out,
                              int32_t capacity) {
    return TakeEntries(info != nullptr ? &info->MemoryPools : nullptr, view, out, capacity,
                       [](const dc::tMemoryPool& pool, WadPoolCount* entry) {
                           *entry = {pool.Name, pool.ElementCount};
                           return true;
                       });
}

int32_t WadTables_GoPools(const dc::tWadInfo* info, const WadDataView& view, WadPoolCount* out,
                          int32_t capacity) {
    return TakeEntries(info != nullptr ? &info->GOPool : nullptr, view, out, capacity,
                       [](const dc::tGOPool& pool, WadPoolCount* entry) {
                           *entry = {pool.Name, pool.Cnt};
                           return true;
                       });
}

int32_t WadTables_LuaMemory(const dc::tWadInfo* info, const WadDataView& view, WadLuaMemory* out,
                            int32_t capacity) {
    // The one reader here that refuses entries: heaps of zero or negative size are skipped. The
    // cast of a negative size to unsigned does no harm, since that entry is overwritten or lies
    // past the returned count.
    return TakeEntries(info != nullptr ? &info->MemoryLua : nullptr, view, out, capacity,
                       [](const dc::tMemoryLua& heap, WadLuaMemory* entry) {
                           *entry = {uint32_t(heap.Size), heap.Identifier};
                           return heap.Size > 0;
                       });
}

namespace {

/// The texts of a `Load` array that lie in the block, at most `capacity`.
int32_t LoadNames(const dc::Array<const char*>& load, const WadDataView& view, const char** out,
                  int32_t capacity) {
    uint32_t count = 0;
    const uint8_t* names = Elements(view, load, &count);
    // Elements gives 0 both for an empty list and for one outside the block; the array's own count
    // tells them apart, so only the second is logged.
    if (count == 0 && load.Count() != 0)
        tb::DebugPrintf("WadStream: a Load list of WLT_Global (%u names) lies outside its package\n",
                        load.Count());
    int32_t taken = 0;
    for (uint32_t i = 0; i < count && taken < capacity; ++i) {
        const char* name = view.Text(ElementAt<const char*>(names, i));
        if (name == nullptr) {
            tb::DebugPrintf("WadStream: name %u of a Load list of WLT_Global lies outside its package\n", i);
            continue;
        }
        // Unreadable names leave no gap: with name 1 of three unreadable, names 0 and 2 land in
        // out[0] and out[1]. These are pointers to the package's text, not copies, so they last
        // only as long as the package stays loaded.
        out[taken++] = name;
    }
    return taken;
}

} // namespace

// The result separates two cases: -1 means no entry for the pair, 0 means an entry whose list
// gives no usable name. The first matching entry decides even when its list is empty.
int32_t WadTables_LocationLoads(const dc::tWadLoadTable* table, const WadDataView& view, uint64_t level,
                                uint64_t zone, const char** out, int32_t capacity) {
    if (table == nullptr) return -1;
    uint32_t count = 0;
    const uint8_t* entries = Elements(view, table->LoadByPlayerLoc, &count);
    for (uint32_t i = 0; i < count; ++i) {
        const auto entry = ElementAt<dc::tWadLoadTable_tLoadByPlayerLoc>(entries, i);
        if (entry.WadName == level && entry.ZoneName == zone)
            return LoadNames(entry.Load, view, out, capacity);
    }
    return -1;
}

// Compares the level alone, so an entry for any zone of it is enough.
bool WadTables_IsLocationLevel(const dc::tWadLoadTable* table, const WadDataView& view, uint64_t level) {
    if (table == nullptr) return false;
    uint32_t count = 0;
    const uint8_t* entries = Elements(view, table->LoadByPlayerLoc, &count);
    for (uint32_t i = 0; i < count; ++i)
        if (ElementAt<dc::tWadLoadTable_tLoadByPlayerLoc>(entries, i).WadName == level) return true;
    return false;
}

int32_t WadTables_GroupLoads(const dc::tWadLoadTable* table, const WadDataView& view, uint64_t level,
                             uint64_t group, uint64_t configuration, const char** out, int32_t capacity) {
    if (table == nullptr) return -1;
    uint32_t count = 0;
    const uint8_t* entries = Elements(view, table->LoadByLogicGroup, &count);
    for (uint32_t i = 0; i < count; ++i) {
        const auto entry = ElementAt<dc::tWadLoadTable_tLoadByLogicGroup>(entries, i);
        // All three hashes must match exactly; no entry serves as a default for another
        // configuration.
        if (entry.WadName == level && entry.LogicGroupName == group &&
            entry.ConfigurationName == configuration)
            return LoadNames(entry.Load, view, out, capacity);
    }
    return -1;
}

// Builds a store that points into itself: the table refers to out->entries and each filled entry
// to its own row of out->hostile. A plain copy of the struct would still point at the source, so
// the store has to be filled where it will stay.
bool WadTables_ReadFactions(const dc::tGlobal* global, const WadDataView& view, FactionStore* out) {
    *out = {};
    out->table = FactionTable{out->entries, 0};
    dc::tGlobal_tTeamSettings* settingsAt = nullptr;
    // The TeamSettings pointer is itself package data and is fetched through the view before it is
    // followed.
    if (global == nullptr || !Read(view, &global->TeamSettings, &settingsAt) || settingsAt == nullptr)
        return false;
    dc::tGlobal_tTeamSettings settings;
    if (!Read(view, settingsAt, &settings)) {
        tb::DebugPrintf("global data: the team settings do not lie in their package; nobody is hostile\n");
        return false;
    }
    // Each slot is 16 bytes: the address of the hostile list at offset 0 and the team key at
    // offset 8, as the two copies in the loop read them.
    constexpr uint64_t kEntryBytes = 16;
    const auto* slots = static_cast<const uint8_t*>(settings.List.Slots());
    uint32_t count = settings.List.SlotCount();
    // An empty map is a success with an empty table; false is kept for settings that are absent or
    // unreadable.
    if (count == 0) return true;
    if (count > uint32_t(INT32_MAX) / kEntryBytes || !view.Holds(slots, uint64_t(count) * kEntryBytes)) {
        tb::DebugPrintf("global data: the team list of %u entries does not lie in its package; nobody is "
                        "hostile\n",
                        count);
        return false;
    }
    if (count > kFactionStoreEntries) {
        tb::DebugPrintf("global data: %u teams listed, the first %u of the search tree are kept\n", count,
                        kFactionStoreEntries);
        count = kFactionStoreEntries;
    }
    // Gathered over the loop so that each kind of trouble gives one log line, however many teams
    // have it.
    bool cut = false, lost = false;
    for (uint32_t i = 0; i < count; ++i) {
        const dc::tGlobal_tTeamSettings_tHostiles* listAt = nullptr;
        uint64_t key = 0;
        std::memcpy(&listAt, slots + i * kEntryBytes, sizeof listAt);
        std::memcpy(&key, slots + i * kEntryBytes + 8, sizeof key);
        FactionEntry& entry = out->entries[i];
        // An empty slot (all ones) or a key no team byte has ends a search there.
        entry = FactionEntry{uint8_t(key < 255 ? key : 255), out->hostile[i], 0};
        dc::tGlobal_tTeamSettings_tHostiles hostiles;
        // The entry is already stored with no hostiles, so skipping the rest keeps its index.
        // Closing the gap would shift the later entries and break the search order.
        if (entry.faction == 255 || listAt == nullptr) continue;
        if (!Read(view, listAt, &hostiles)) {
            lost = true;
            continue;
        }
        uint32_t n = 0;
        const uint8_t* teams = Elements(view, hostiles.List, &n);
        if (teams == nullptr && hostiles.List.Count() != 0) lost = true;
        if (n > kFactionStoreHostiles) {
            cut = true;
            n = kFactionStoreHostiles;
        }
        // The copy takes `n` bytes, one for each team, and the limit above keeps it inside the
        // 16-byte row. With n at 0 `teams` may be null, hence the test.
        if (n != 0) std::memcpy(out->hostile[i], teams, n);
        entry.hostileCount = n;
    }
    if (cut)
        tb::DebugPrintf("global data: a team lists more than %u hostile teams; the first are kept\n",
                        kFactionStoreHostiles);
    if (lost)
        tb::DebugPrintf("global data: a team's hostile list does not lie in its package; it has none\n");
    out->table.count = count;
    return true;
}
