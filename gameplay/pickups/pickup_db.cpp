/*
 * Binds the global game data of a package and answers lookups about pickups, slots, stages,
 * attributes and difficulties from it. PickupDb_Init checks the maps, builds tables from id to map
 * position and then makes the slot heaps, all kept in one shared database object. A lookup by id
 * goes through those tables, one by name searches the map's keys, and both end in a record checked
 * against the package. Records and strings handed out point into the package, so they must not be
 * used after it is unloaded. PickupDb_Release frees the heaps and leaves a state in which no
 * record is found.
 */
#include "gameplay/pickups/pickup_db.h"

#include "gameplay/pickups/hashed_map.h"

#include "core/memory/heap_zone.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/containers/breadth_first_keys.h"
#include "framework/schema/schema_types.h"
#include "gameplay/pickups/avatar_inventory.h"
#include "gameplay/pickups/pickups_host.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// A map entry is 16 bytes: the record pointer in the first 8 and the key in the last 8.
constexpr uint32_t kMapEntryBytes = 16;
constexpr uint32_t kSlotHeapAlignment = 0x4000;
constexpr int32_t kWadNameCharacters = 64;

// Everything known while bound. The records are borrowed from the package; only the slot heaps and
// the blocks under them are owned, so they must be freed before this is overwritten.
struct Database {
    const dc::tGlobal* global = nullptr;
    WadDataView view{nullptr, nullptr};
    const dc::tWadSizeTable* sizeTable = nullptr;
    WadDataView sizeView{nullptr, nullptr};
    wadContext* permContext = nullptr;
    // The maps' entries when they lie in the package (else none).
    const uint8_t* pickupEntries = nullptr;
    int32_t pickupEntryCount = 0;
    const uint8_t* slotEntries = nullptr;
    int32_t slotEntryCount = 0;
    // id -> map position, -1 where no record has the id.
    int32_t pickupIndex[kPickupIdCount];
    int32_t slotIndex[kPickupSlotIdCount];
    // One past the highest id, not the number of records: ids 0, 1 and 5 give 6. Loops over ids
    // must expect gaps.
    int32_t pickupCount = 0;
    int32_t slotCount = 0;
    int32_t explosive = -1;
    int32_t primaryWeapon = -1, secondaryWeapon = -1, allegiance = -1, mpObjective = -1;
    HeapZone* slotHeaps[kPickupSlotIdCount] = {};
    // The memory under the heap of the same index, kept because destroying the heap and freeing
    // its block are separate steps.
    void* slotHeapBlocks[kPickupSlotIdCount] = {};
    int32_t slotHeapCount = 0;
    const dc::tGlobal_tDifficulty_tStage* difficulties = nullptr;
    uint32_t difficultyCount = 0;
};
// Before the first init or release the index arrays hold 0, not -1; lookups still find nothing
// because the entry pointers are null.
constinit Database g_db{};

#ifdef WYRM_PICKUP_ID_ASSERTS
// Catches callers that skip PickupDb_IsValidId in builds with the define. In other builds the
// check is empty, and Pickup still turns a wild id into null.
void CheckTrustedId(int32_t id) {
    TB_ASSERT(id >= 0 && id < g_db.pickupCount && g_db.pickupIndex[id] >= 0,
              "pickup id %d used without PickupDb_IsValidId", id);
}
#else
void CheckTrustedId(int32_t) {}
#endif

/// The entries of a map when they all lie in the package, with their count.
const uint8_t* MapEntries(const dc::Map<uint64_t, void*>& map, const WadDataView& view, int32_t* count,
                          const char* what) {
    *count = 0;
    const uint32_t n = map.SlotCount();
    if (n == 0) return nullptr;
    const void* entries = map.Slots();
    // The cap of 134217727 entries keeps positions and the byte size within int32_t. A map that
    // fails any test is refused whole, so no lookup works on part of a tree.
    if (n > uint32_t(INT32_MAX) / kMapEntryBytes || !view.Holds(entries, uint64_t(n) * kMapEntryBytes) ||
        reinterpret_cast<uintptr_t>(entries) % 8 != 0) {
        tb::DebugPrintf("PickupDb: the %s of GBL_Global (%u entries) lies outside its package; it is empty\n",
                        what, n);
        return nullptr;
    }
    *count = static_cast<int32_t>(n);
    return static_cast<const uint8_t*>(entries);
}

// Has no range check: the caller must pass a position that lies inside the entries. The copy reads
// the key without treating the bytes as another type.
uint64_t EntryKey(const uint8_t* entries, int32_t i) {
    uint64_t key;
    std::memcpy(&key, entries + uint64_t(i) * kMapEntryBytes + 8, sizeof key);
    return key;
}

template <class T> const T* EntryRecord(const uint8_t* entries, int32_t count, int32_t i) {
    // A position of -1, as the index tables hold for an unknown id, ends here as null.
    if (entries == nullptr || i < 0 || i >= count) return nullptr;
    // An entry whose key is all ones is treated as empty, and its pointer is not read.
    if (EntryKey(entries, i) == ~uint64_t{0}) return nullptr;
    const void* record;
    std::memcpy(&record, entries + uint64_t(i) * kMapEntryBytes, sizeof record);
    return g_db.view.Record<T>(record);
}

const dc::tPickup* PickupAtPosition(int32_t position) {
    return EntryRecord<dc::tPickup>(g_db.pickupEntries, g_db.pickupEntryCount, position);
}

const dc::tPickupSlot* SlotAtPosition(int32_t position) {
    return EntryRecord<dc::tPickupSlot>(g_db.slotEntries, g_db.slotEntryCount, position);
}

const char* Text(const char* text) {
    return text != nullptr ? g_db.view.Text(text) : nullptr;
}

// Gives an empty string instead of null, because the result goes straight to a %s in a log line.
const char* NameOf(const dc::tPickup* pickup) {
    const char* name = pickup != nullptr ? Text(pickup->Name) : nullptr;
    return name != nullptr ? name : "";
}

// The search treats the keys as a binary tree stored breadth first. The entries must therefore
// stay in package order; sorting or moving them would break it.
int32_t FindPickupPosition(uint64_t hash) {
    return EytzingerFindKey(g_db.pickupEntries, hash, g_db.pickupEntryCount);
}

int32_t FindSlotPosition(uint64_t hash) {
    return EytzingerFindKey(g_db.slotEntries, hash, g_db.slotEntryCount);
}

/// The record of a pickup id, or null.
const dc::tPickup* Pickup(int32_t id) {
    // The range test must come before the array read, since callers may pass an id that nothing
    // has checked.
    if (id < 0 || id >= kPickupIdCount || g_db.pickupIndex[id] < 0) return nullptr;
    return PickupAtPosition(g_db.pickupIndex[id]);
}

// The way in for getters whose callers are expected to have validated the id already.
const dc::tPickup* TrustedPickup(int32_t id) {
    CheckTrustedId(id);
    return Pickup(id);
}

/// A stage's features, each checked to lie in the package.
template <class Fn> void ForEachFeature(int32_t id, int32_t stage, Fn&& fn) {
    // A missing stage runs no callback, so callers set their default result before the walk.
    const dc::tPickupStage* record = PickupDb_GetStage(id, stage);
    if (record == nullptr) return;
    uint32_t count = 0;
    const auto* features = g_db.view.Elements(record->Features, &count);
    for (uint32_t i = 0; i < count; ++i) {
        const auto* feature = g_db.view.Record<dc::tPickupFeature>(features[i]);
        // The callback returns false to stop and true to go on. A feature that fails the check is
        // passed over and does not end the walk.
        if (feature != nullptr && !fn(feature)) return;
    }
}

void BuildPickupIndex() {
    // Bytes of 0xFF make each int32_t -1, the mark for an id without a record.
    std::memset(g_db.pickupIndex, 0xFF, sizeof g_db.pickupIndex);
    g_db.pickupCount = 0;
    for (int32_t p = 0; p < g_db.pickupEntryCount; ++p) {
        const dc::tPickup* pickup = PickupAtPosition(p);
        if (pickup == nullptr) continue;
        // The id comes from package data and is used as an array index below, so it is bounded
        // first.
        if (pickup->Pickup < 0 || pickup->Pickup >= kPickupIdCount) {
            tb::DebugPrintf("PickupDb: pickup \"%s\" has the id %d, outside 0..%d; it is left out\n",
                            NameOf(pickup), pickup->Pickup, kPickupIdCount - 1);
            continue;
        }
        g_db.pickupIndex[pickup->Pickup] = p; // a later position wins
        if (pickup->Pickup + 1 > g_db.pickupCount) g_db.pickupCount = pickup->Pickup + 1;
    }
    // Searches the map itself, so the entries must be bound by now. The result is -1 when no
    // record has the name.
    g_db.explosive = PickupDb_FindIndexByName("Explosive");
}

// Must run before the slot heaps are made, because each heap takes its name through this index.
void BuildSlotIndex() {
    std::memset(g_db.slotIndex, 0xFF, sizeof g_db.slotIndex);
    g_db.slotCount = 0;
    for (int32_t p = 0; p < g_db.slotEntryCount; ++p) {
        const dc::tPickupSlot* slot = SlotAtPosition(p);
        if (slot == nullptr) continue;
        if (slot->Slot < 0 || slot->Slot >= kPickupSlotIdCount) {
            const char* name = Text(slot->Name);
            tb::DebugPrintf("PickupDb: pickup slot \"%s\" has the id %d, outside 0..%d; it is left out\n",
                            name != nullptr ? name : "", slot->Slot, kPickupSlotIdCount - 1);
            continue;
        }
        // As with pickups, the later of two records with the same id is the one kept.
        g_db.slotIndex[slot->Slot] = p;
        if (slot->Slot + 1 > g_db.slotCount) g_db.slotCount = slot->Slot + 1;
    }
    g_db.primaryWeapon = PickupDb_FindSlotIdByName("PrimaryWeapon");
    g_db.secondaryWeapon = PickupDb_FindSlotIdByName("SecondaryWeapon");
    g_db.allegiance = PickupDb_FindSlotIdByName("Allegiance");
    g_db.mpObjective = PickupDb_FindSlotIdByName("MPObjective");
}

// Gives each usable PlayerMemory entry a block from the permanent heap and builds a heap inside
// it. A bad entry or a failed allocation costs only that slot its heap; the rest are still made.
void MakeSlotHeaps(HeapZone* permHeap) {
    const dc::tGlobal* global = g_db.global;
    const auto* memory =
        global->PlayerMemory != nullptr ? g_db.view.Record<dc::tPlayerMemory>(global->PlayerMemory) : nullptr;
    if (memory == nullptr) return;
    uint32_t count = 0;
    const dc::tSlotMemory* entries = g_db.view.Elements(memory->Slots, &count);
    for (uint32_t i = 0; i < count; ++i) {
        const dc::tSlotMemory& entry = entries[i];
        if (entry.Slot < 0 || entry.Slot >= kPickupSlotIdCount || entry.HeapSize <= 0) {
            tb::DebugPrintf("PickupDb: PlayerMemory entry %u (slot %d, %d bytes) is passed over\n", i,
                            entry.Slot, entry.HeapSize);
            continue;
        }
        if (g_db.slotHeaps[entry.Slot] != nullptr) {
            tb::DebugPrintf("PickupDb: PlayerMemory names pickup slot %d twice; the first heap stays\n",
                            entry.Slot);
            continue;
        }
        // Without a permanent heap the entries are still checked and logged, but nothing is
        // allocated.
        if (permHeap == nullptr) continue;
        const uint32_t size = uint32_t(entry.HeapSize);
        void* block = Mem_HeapAlloc(permHeap, size, kSlotHeapAlignment);
        HeapZone* heap = block != nullptr
                             ? Mem_CreateHeap(block, size, PickupDb_GetSlotName(entry.Slot), nullptr)
                             : nullptr;
        if (heap == nullptr) {
            tb::DebugPrintf(
                "PickupDb: no room in the permanent package for the %u-byte heap of pickup slot %d\n", size,
                entry.Slot);
            // The block can exist although the heap could not be built. It is freed here because
            // release only knows the blocks stored below.
            if (block != nullptr) Mem_Free(block);
            continue;
        }
        g_db.slotHeaps[entry.Slot] = heap;
        g_db.slotHeapBlocks[entry.Slot] = block;
        ++g_db.slotHeapCount;
    }
}

// Walks the ids in a circle and tests each at most once, beginning with startId itself. To move on
// from a pickup the caller must pass the id beside it. With 5 ids, start 4 and step 1, the order
// is 4, 0, 1, 2, 3.
int32_t FindInSlot(int32_t slot, uint32_t classMask, uint32_t tagMask, int32_t startId, int32_t step) {
    const int32_t count = g_db.pickupCount;
    if (count <= 0) return -1;
    int32_t id = startId % count;
    // The remainder keeps the sign of startId: -1 % 5 is -1, which becomes 4 here.
    if (id < 0) id += count;
    // Adding count before the remainder keeps a backward step from going negative: from 0 with 5
    // ids, (0 - 1 + 5) % 5 is 4.
    for (int32_t visited = 0; visited < count; ++visited, id = (id + step + count) % count) {
        const dc::tPickup* pickup = Pickup(id);
        // A class mask of 0 matches no pickup, while a tag mask of 0 turns the tag test off.
        if (pickup == nullptr || pickup->Slot != slot || (pickup->CharacterClass & classMask) == 0) continue;
        if (tagMask != 0 && (pickup->Tags & tagMask) == 0) continue;
        return id;
    }
    return -1;
}

} // namespace

bool PickupDb_Init(const PickupDbSource& source) {
    // The old binding goes first, so a failed init leaves the database unbound and not on earlier
    // data.
    PickupDb_Release();
    const auto* global =
        source.global != nullptr ? source.globalView.Record<dc::tGlobal>(source.global) : nullptr;
    if (global == nullptr) {
        if (source.global != nullptr) tb::DebugPrintf("PickupDb: GBL_Global does not lie in its package\n");
        return false;
    }
    g_db.global = global;
    g_db.view = source.globalView;
    // The size table is optional: without it init still succeeds and only the wad heap sizes
    // cannot be found.
    g_db.sizeTable =
        source.sizeTable != nullptr ? source.sizeView.Record<dc::tWadSizeTable>(source.sizeTable) : nullptr;
    g_db.sizeView = source.sizeView;
    g_db.permContext = source.permContext;
    const auto& pickups = reinterpret_cast<const dc::Map<uint64_t, void*>&>(global->PickupMap);
    const auto& slots = reinterpret_cast<const dc::Map<uint64_t, void*>&>(global->PickupSlotMap);
    g_db.pickupEntries = MapEntries(pickups, g_db.view, &g_db.pickupEntryCount, "pickup map");
    g_db.slotEntries = MapEntries(slots, g_db.view, &g_db.slotEntryCount, "pickup slot map");
    // The view and the entries must be set before the indexes are built, and the slot index before
    // the heaps.
    BuildPickupIndex();
    BuildSlotIndex();
    g_db.difficulties = g_db.view.Elements(global->Difficulty.StageList, &g_db.difficultyCount);
    MakeSlotHeaps(source.permHeap);
    return true;
}

void PickupDb_Release() {
    // Each heap is destroyed before the block it lives in is freed. The blocks come from the
    // permanent heap, so that must still exist. A second call finds null pointers and frees
    // nothing.
    for (int32_t slot = 0; slot < kPickupSlotIdCount; ++slot) {
        if (g_db.slotHeaps[slot] != nullptr) Mem_DestroyHeap(g_db.slotHeaps[slot]);
        if (g_db.slotHeapBlocks[slot] != nullptr) Mem_Free(g_db.slotHeapBlocks[slot]);
    }
    g_db = Database{};
    // The assignment above leaves the index arrays at 0, which is a valid position, so they are
    // set back to -1.
    std::memset(g_db.pickupIndex, 0xFF, sizeof g_db.pickupIndex);
    std::memset(g_db.slotIndex, 0xFF, sizeof g_db.slotIndex);
}

bool PickupDb_IsBound() {
    return g_db.global != nullptr;
}

const dc::tGlobal* PickupDb_Global() {
    return g_db.global;
}

const WadDataView& PickupDb_View() {
    return g_db.view;
}

// The id is bounded as in the index build, so a result other than -1 can index the tables. If two
// records share an id, either hash gives that id, but the id leads to the later record only.
int32_t PickupDb_FindIndexByHash(uint64_t hash) {
    const dc::tPickup* pickup = GlobalGameData::FindPickupDef(hash);
    if (pickup == nullptr || pickup->Pickup < 0 || pickup->Pickup >= kPickupIdCount) return -1;
    return pickup->Pickup;
}

int32_t PickupDb_FindIndexByName(const char* name) {
    return name != nullptr ? PickupDb_FindIndexByHash(StringHash64NoCase(name)) : -1;
}

const dc::tPickupSlot* GlobalGameData::FindSlotDef(uint64_t hash) {
    return SlotAtPosition(FindSlotPosition(hash));
}

const dc::tPickup* GlobalGameData::FindPickupDef(uint64_t hash) {
    return PickupAtPosition(FindPickupPosition(hash));
}

const void* GlobalGameData::FindHashedList(const void* table, uint64_t key) {
    return g_db.global != nullptr ? HashedMap_Find(table, key, g_db.view) : nullptr;
}

// A check of the hashed lookup: counts the keys of the listed tables and returns how many of them
// FindHashedList finds again. Equal numbers mean each counted key can be reached.
int32_t GlobalGameData::CountFindableLists(int32_t* keys) {
    *keys = 0;
    const dc::tGlobal* global = g_db.global;
    if (global == nullptr) return 0;
    const void* tables[] = {&global->MoodLookupMap,     &global->TraversePathLookupMap,
                            &global->PropTypeLookupMap, &global->TraverseLinkMap,
                            &global->ThrowableOnHitMap, &global->ThrowableResponseMap};
    int32_t found = 0;
    for (const void* table : tables) {
        const auto& map = *static_cast<const dc::Map<uint64_t, void*>*>(table);
        const uint32_t count = map.SlotCount();
        // A table that is empty or outside the package adds to neither number, so equal numbers
        // say nothing about it.
        if (count == 0 || count > uint32_t(INT32_MAX) / kMapEntryBytes ||
            !g_db.view.Holds(map.Slots(), uint64_t(count) * kMapEntryBytes))
            continue;
        const auto* entries = static_cast<const uint8_t*>(map.Slots());
        for (uint32_t i = 0; i < count; ++i) {
            uint64_t key;
            std::memcpy(&key, entries + uint64_t(i) * kMapEntryBytes + 8, sizeof key);
            if (key == ~uint64_t{0}) continue;
            ++*keys;
            if (FindHashedList(table, key) != nullptr) ++found;
        }
    }
    return found;
}

int32_t PickupDb_FindSlotIdByName(const char* name) {
    const dc::tPickupSlot* slot =
        name != nullptr ? GlobalGameData::FindSlotDef(StringHash64NoCase(name)) : nullptr;
    return slot != nullptr ? slot->Slot : -1;
}

bool PickupDb_GetWadHeapSize(const char* name, int32_t* size) {
    if (name == nullptr || g_db.sizeTable == nullptr) return false;
    // Room for the 4 characters of the prefix, 64 of the name and the terminator, 69 in all. A
    // longer name is cut to 64 before hashing.
    char wadName[4 + kWadNameCharacters + 1];
    std::snprintf(wadName, sizeof wadName, "WAD_%.*s", kWadNameCharacters, name);
    const uint64_t hash = StringHash64NoCase(wadName);
    uint32_t names = 0, sizes = 0;
    const uint64_t* list = g_db.sizeView.Elements(g_db.sizeTable->WadNameList, &names);
    const int32_t* heapSizes = g_db.sizeView.Elements(g_db.sizeTable->HeapSizeList, &sizes);
    for (uint32_t row = 0; row < names; ++row) {
        if (list[row] != hash) continue;
        // Names and sizes are parallel lists with their own counts. A name in row 5 with only 4
        // sizes is a failure, and the caller's size stays as it was.
        if (row >= sizes) return false;
        *size = heapSizes[row];
        return true;
    }
    return false;
}

// The bytes argument is the size the caller is going to read, and the whole of it must lie in the
// package. The view returned is that of the asset's own package, and it is empty whenever the
// result is null.
const void* PickupDb_FindPermanentAsset(const char* name, int32_t type, uint32_t bytes, WadDataView* view) {
    *view = WadDataView{nullptr, nullptr};
    if (!PickupDb_IsBound() || name == nullptr) return nullptr;
    const void* asset = Wad_FindAssetByName(name, g_db.permContext, type);
    if (asset == nullptr) return nullptr;
    *view = Pickups_ViewOf(asset);
    if (!view->Holds(asset, bytes) || reinterpret_cast<uintptr_t>(asset) % 8 != 0) {
        tb::DebugPrintf("PickupDb: the asset \"%s\" does not lie in its package\n", name);
        *view = WadDataView{nullptr, nullptr};
        return nullptr;
    }
    return asset;
}

wadContext* PickupDb_FindLoadedRequiredWad(int32_t id) {
    const dc::tPickup* pickup = TrustedPickup(id);
    const char* required = pickup != nullptr ? Text(pickup->RequiredWad) : nullptr;
    wadServer* wads = wadServer_Get();
    if (required == nullptr || wads == nullptr) return nullptr;
    char wadName[kWadNameSize];
    const int written = std::snprintf(wadName, sizeof wadName, "WAD_%s", required);
    // A name that did not fit is refused, because its cut form could match a different wad.
    if (written < 0 || size_t(written) >= sizeof wadName) return nullptr;
    return wads->FindContextByName(wadName);
}

bool PickupDb_IsValidId(int32_t id) {
    // The count never exceeds the table size, so comparing with it also keeps the array read in
    // bounds.
    return id >= 0 && id < g_db.pickupCount && g_db.pickupIndex[id] >= 0 &&
           PickupAtPosition(g_db.pickupIndex[id]);
}

int32_t PickupDb_GetPickupCount() {
    return g_db.pickupCount;
}

int32_t PickupDb_GetSlotCount() {
    return g_db.slotCount;
}

const dc::tPickup* PickupDb_GetRecord(int32_t id) {
    return TrustedPickup(id);
}

const char* PickupDb_GetName(int32_t id) {
    const dc::tPickup* pickup = TrustedPickup(id);
    return pickup != nullptr ? Text(pickup->Name) : nullptr;
}

const char* PickupDb_GetName(int32_t id, int32_t kind) {
    return kind == 1 ? PickupDb_GetName(id) : nullptr;
}

uint64_t PickupDb_GetNameHash(int32_t id) {
    // The record test also rejects position -1, which must not reach EntryKey.
    if (id < 0 || id >= kPickupIdCount || PickupAtPosition(g_db.pickupIndex[id]) == nullptr) return 0;
    return EntryKey(g_db.pickupEntries, g_db.pickupIndex[id]);
}

int32_t PickupDb_GetSlot(int32_t id) {
    const dc::tPickup* pickup = TrustedPickup(id);
    // A missing record gives -1 here and 0 from the class, flag and type getters, so a mask test
    // on those simply fails.
    return pickup != nullptr ? pickup->Slot : -1;
}

int32_t PickupDb_GetLifetime(int32_t id) {
    const dc::tPickup* pickup = TrustedPickup(id);
    return pickup != nullptr ? pickup->Lifetime : -1;
}

uint32_t PickupDb_GetCharacterClass(int32_t id) {
    const dc::tPickup* pickup = TrustedPickup(id);
    return pickup != nullptr ? pickup->CharacterClass : 0;
}

uint8_t PickupDb_GetFlags(int32_t id) {
    const dc::tPickup* pickup = TrustedPickup(id);
    return pickup != nullptr ? pickup->Flags : 0;
}

uint8_t PickupDb_GetType(int32_t id) {
    const dc::tPickup* pickup = TrustedPickup(id);
    return pickup != nullptr ? pickup->Type : 0;
}

int32_t PickupDb_GetInfo(int32_t id, int32_t kind) {
    // Does not go through the trusted path: an unknown id is an ordinary question here and gives
    // -1 without an assert.
    const dc::tPickup* pickup = Pickup(id);
    if (pickup == nullptr) return -1;
    switch (kind) {
    case 2:
    case 3:
        return pickup->Slot;
    case 4:
        return pickup->Button;
    case 5:
        return pickup->IconId;
    case 6:
        return pickup->DisplayNameId;
    case 7:
        return pickup->DisplayDescriptionId;
    case 8:
        return pickup->SecondDisplayDescriptionId;
    default:
        return -1;
    }
}

int32_t PickupDb_GetStageCount(int32_t id) {
    const dc::tPickup* pickup = TrustedPickup(id);
    if (pickup == nullptr) return 0;
    uint32_t count = 0;
    (void)g_db.view.Elements(pickup->StageList, &count);
    return static_cast<int32_t>(count);
}

int32_t PickupDb_GetLastStage(int32_t id) {
    // Gives -1 for a pickup without stages or without a record.
    return PickupDb_GetStageCount(id) - 1;
}

const dc::tPickupStage* PickupDb_GetStage(int32_t id, int32_t stage) {
    const dc::tPickup* pickup = TrustedPickup(id);
    if (pickup == nullptr || stage < 0) return nullptr;
    uint32_t count = 0;
    dc::tPickupStage* const* stages = g_db.view.Elements(pickup->StageList, &count);
    // The negative case is already gone, so the unsigned comparison is exact.
    if (uint32_t(stage) >= count) return nullptr;
    return g_db.view.Record<dc::tPickupStage>(stages[stage]);
}

int32_t PickupDb_GetStageDisplayId(int32_t id, int32_t stage) {
    const dc::tPickupStage* record = PickupDb_GetStage(id, stage);
    return record != nullptr ? record->DisplayStageId : -1;
}

// The stage's own wad takes precedence over the pickup's. A name without characters counts as
// none, so such a stage falls back to the pickup.
const char* PickupDb_GetStageRequiredWad(int32_t id, int32_t stage) {
    const dc::tPickup* pickup = TrustedPickup(id);
    if (pickup == nullptr) return nullptr;
    if (const dc::tPickupStage* record = PickupDb_GetStage(id, stage))
        if (const char* wad = Text(record->RequiredWad); wad != nullptr && wad[0] != '\0') return wad;
    const char* wad = Text(pickup->RequiredWad);
    return wad != nullptr && wad[0] != '\0' ? wad : nullptr;
}

const dc::tWeaponPickup* PickupDb_AsWeapon(int32_t id) {
    const dc::tPickup* pickup = TrustedPickup(id);
    // The type bit is tested before the record is viewed as the longer weapon type, and the view
    // then checks that the full length lies in the package.
    if (pickup == nullptr || (pickup->Type & kPTWeapon) == 0) return nullptr;
    return g_db.view.Record<dc::tWeaponPickup>(pickup);
}

const dc::tModifierSet* PickupDb_GetStageModifiers(int32_t id, int32_t stage) {
    // Only a weapon's stages are weapon stages: another pickup's record is too short to read so.
    if (PickupDb_AsWeapon(id) == nullptr) return nullptr;
    const auto* record = g_db.view.Record<dc::tWeaponStage>(PickupDb_GetStage(id, stage));
    if (record == nullptr || record->Modifiers == nullptr) return nullptr;
    return g_db.view.Record<dc::tModifierSet>(record->Modifiers);
}

uint8_t PickupDb_TriggerGate(int32_t id, uint8_t value) {
    // A player-triggered pickup passes the value through, so 0 stays 0. Others, and a missing
    // record, give 1.
    return (PickupDb_GetFlags(id) & kPFPlayerTriggered) != 0 ? value : 1;
}

int32_t PickupDb_CountRuneSockets(int32_t id, int32_t stage) {
    // An id of -1 is answered here, before the assert on trusted ids could fire.
    if (id == -1 || stage == -1) return 0;
    int32_t sockets = 0;
    ForEachFeature(id, stage, [&](const dc::tPickupFeature* feature) {
        sockets += feature->Type == kPickupFeatureRuneSocket;
        return true;
    });
    return sockets;
}

// The first modifier with the hash wins, in feature order and then list order; values are not
// added up. When nothing matches, the caller's value is left untouched.
bool PickupDb_FindAttributeModifier(int32_t id, int32_t stage, uint64_t attributeHash, float* value) {
    bool found = false;
    ForEachFeature(id, stage, [&](const dc::tPickupFeature* feature) {
        if (feature->Type != kPickupFeatureModifyAttributes) return true;
        const auto* modify = g_db.view.Record<dc::tModifyAttributesFeature>(feature);
        uint32_t count = 0;
        const dc::tAttributeData* modifiers =
            modify != nullptr ? g_db.view.Elements(modify->Modifiers, &count) : nullptr;
        for (uint32_t i = 0; i < count; ++i)
            if (modifiers[i].Attribute == attributeHash) {
                *value = modifiers[i].Value;
                found = true;
                // Ends the walk over the features as well, not just this list.
                return false;
            }
        return true;
    });
    return found;
}

int32_t PickupDb_GetAttribute(int32_t id, int32_t stage, uint64_t attributeHash) {
    float value = 0.0f;
    // The self-comparison is false only for NaN, which is reported as 0, the same as a missing
    // modifier.
    if (!PickupDb_FindAttributeModifier(id, stage, attributeHash, &value) || !(value == value)) return 0;
    // Converting a float outside the int32_t range is undefined, so both ends are clamped first.
    // Within the range the fraction is dropped: 2.9 gives 2 and -2.9 gives -2.
    if (value >= 2147483647.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The first condition of the type counts. A result of 0 can mean a requirement of 0, no such
// condition or no such stage.
int32_t PickupDb_StageRequirement(int32_t id, int32_t stage, uint8_t conditionType) {
    const dc::tPickupStage* record = stage >= 0 ? PickupDb_GetStage(id, stage) : nullptr;
    uint32_t count = 0;
    const dc::tUnlockCondition* conditions =
        record != nullptr ? g_db.view.Elements(record->UnlockConditions, &count) : nullptr;
    for (uint32_t i = 0; i < count; ++i)
        if (conditions[i].Type == conditionType) return conditions[i].Value;
    return 0;
}

int32_t PickupDb_StageXp(int32_t id, int32_t stage) {
    return PickupDb_StageRequirement(id, stage, kUCPickupXp);
}
int32_t PickupDb_StageMoney(int32_t id, int32_t stage) {
    return PickupDb_StageRequirement(id, stage, kUCPickupMoney);
}

// Climbs from stage 0 while the next requirement is met. With requirements 0, 100 and 300, 150 xp
// gives stage 1. The climb stops at the first stage out of reach, even if a later one asks for
// less, and the result is -1 when stage 0 is not reached or there are no stages.
int32_t PickupDb_StageFromXp(int32_t id, int32_t xp) {
    const int32_t count = PickupDb_GetStageCount(id);
    int32_t stage = -1;
    while (stage + 1 < count && PickupDb_StageXp(id, stage + 1) <= xp) ++stage;
    return stage;
}

const dc::tMeterBase* PickupDb_FindCreateMeter(int32_t id, int32_t stage) {
    const dc::tMeterBase* meter = nullptr;
    ForEachFeature(id, stage, [&](const dc::tPickupFeature* feature) {
        if (feature->Type != kPickupFeatureCreateMeter) return true;
        const auto* create = g_db.view.Record<dc::tCreateMeterFeature>(feature);
        meter = create != nullptr ? create->Meter : nullptr;
        // The first create-meter feature decides, even when it yields null; later ones are not
        // tried.
        return false;
    });
    return meter;
}

const char* PickupDb_FindStartAttachment(int32_t id) {
    const char* target = nullptr;
    // Only stage 0 is read, and from its first use-attachment feature only the first name.
    ForEachFeature(id, 0, [&](const dc::tPickupFeature* feature) {
        if (feature->Type != kPickupFeatureUseAttachment) return true;
        const auto* use = g_db.view.Record<dc::tUseAttachmentFeature>(feature);
        uint32_t count = 0;
        const char* const* names = use != nullptr ? g_db.view.Elements(use->Name, &count) : nullptr;
        target = count > 0 ? Text(names[0]) : nullptr;
        return false;
    });
    return target;
}

int32_t PickupDb_FindPrevInSlot(int32_t slot, uint32_t classMask, uint32_t tagMask, int32_t startId) {
    return FindInSlot(slot, classMask, tagMask, startId, -1);
}

int32_t PickupDb_FindNextInSlot(int32_t slot, uint32_t classMask, uint32_t tagMask, int32_t startId) {
    return FindInSlot(slot, classMask, tagMask, startId, 1);
}

// Never returns null, so the result can name a heap or go into a log line directly.
const char* PickupDb_GetSlotName(int32_t slot) {
    if (slot == -1) return "Invalid";
    const dc::tPickupSlot* record = PickupDb_GetSlotRecord(slot);
    const char* name = record != nullptr ? Text(record->Name) : nullptr;
    return name != nullptr ? name : "Unnamed";
}

const dc::tPickupSlot* PickupDb_GetSlotRecord(int32_t slot) {
    if (slot < 0 || slot >= kPickupSlotIdCount || g_db.slotIndex[slot] < 0) return nullptr;
    return SlotAtPosition(g_db.slotIndex[slot]);
}

HeapZone* PickupDb_GetSlotHeap(int32_t slot) {
    // Null for a slot that PlayerMemory does not list or whose heap could not be made.
    return slot >= 0 && slot < kPickupSlotIdCount ? g_db.slotHeaps[slot] : nullptr;
}

int32_t PickupDb_GetSlotHeapCount() {
    return g_db.slotHeapCount;
}

int32_t PickupDb_ExplosiveId() {
    // This id and the slot ids below are looked up by name once at init, and are -1 when unbound
    // or when the data lacks the name.
    return g_db.explosive;
}
int32_t PickupDb_PrimaryWeaponSlot() {
    return g_db.primaryWeapon;
}
int32_t PickupDb_SecondaryWeaponSlot() {
    return g_db.secondaryWeapon;
}
int32_t PickupDb_AllegianceSlot() {
    return g_db.allegiance;
}
int32_t PickupDb_MPObjectiveSlot() {
    return g_db.mpObjective;
}

const dc::tAttributeType* PickupDb_GetAttributeEntry(int32_t i) {
    if (g_db.global == nullptr || i < 0 || i >= kPickupAttributeCount) return nullptr;
    // Entries past the used ones are returned too, so a caller may see an attribute name of 0.
    return &g_db.global->Attributes[i];
}

// The first name of 0 ends the table: with names in entries 0 to 11 and 0 in entry 12, the count
// is 12.
int32_t PickupDb_GetAttributeCount() {
    if (g_db.global == nullptr) return 0;
    for (int32_t i = 0; i < kPickupAttributeCount; ++i)
        if (g_db.global->Attributes[i].AttributeName == 0) return i;
    return kPickupAttributeCount;
}

int32_t PickupDb_FindAttributeIndex(uint64_t hash) {
    // Unused entries have the name 0, so a hash of 0 would match one of them and has to be
    // refused.
    if (g_db.global == nullptr || hash == 0) return -1;
    for (int32_t i = 0; i < kPickupAttributeCount; ++i)
        if (g_db.global->Attributes[i].AttributeName == hash) return i;
    return -1;
}

int32_t PickupDb_GetDifficultyCount() {
    return static_cast<int32_t>(g_db.difficultyCount);
}

uint64_t PickupDb_GetDifficultyName(int32_t difficulty) {
    const auto* stage =
        static_cast<const dc::tGlobal_tDifficulty_tStage*>(PickupDb_GetDifficultyStage(difficulty));
    // A difficulty outside the list has the name 0.
    return stage != nullptr ? stage->DifficultyName : 0;
}

const void* PickupDb_GetDifficultyStage(int32_t difficulty) {
    // Without a bound database the count is 0, so each index is refused before the list pointer is
    // used.
    if (difficulty < 0 || uint32_t(difficulty) >= g_db.difficultyCount) return nullptr;
    return &g_db.difficulties[difficulty];
}
