/*
 * Holds script variables as 64-bit value words in two tables, one split into per-level slots and
 * one game-wide, and answers the interpreter's reads and writes by name hash. Both tables are
 * filled the same way: a finder yields an asset, its four lists are checked as a whole, and each
 * entry becomes a record with its own block of values. Script writes go through a lookup, report a
 * change unless the table's loading flag is set, and then store. The global table can also be
 * written to a save block and read back by position, so it must be loaded before a block is
 * restored into it. All state sits in file-level objects without locks.
 */
#include "cinematics/level_data_module.h"

#include "cinematics/cine_neighbours.h"
#include "core/memory/global_operators.h"
#include "core/system/byte_order.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "resources/wad_context.h"

#include <cstring>

namespace {

// The most entries a data asset may bring: far above any game's, low enough that a damaged
// asset cannot ask for gigabytes or a walk through memory it does not have.
constexpr int64_t kAssetEntryLimit = 65536;

// The loading flag covers all slots at once and is a plain flag, not a count: filling one level
// from its asset leaves it false.
struct LevelDataState {
    LevelDataSlot slots[kLevelDataSlots];
    bool loading;
};
// One block of `count` records. A record whose values pointer is null is an empty position:
// lookups pass over it, and its element count of 0 makes it add nothing to a save.
struct GlobalDataState {
    sliVariable* records;
    int32_t count;
    bool loading;
};

LevelDataModule g_levelModule;
GlobalDataModule g_globalModule;
constinit LevelDataState g_levels{};
constinit GlobalDataState g_globals{};
constinit sliDataAssetFinders g_finders{};

const void* DefaultLevelAsset(wadContext* level) {
    if (const void* own = Wad_FindAsset(StringHash64NoCase(level->name), level, kLevelDataAssetKind))
        return own;
    return Wad_FindAsset(StringHash64NoCase("WAD_Default"), level, kLevelDataAssetKind);
}
const void* DefaultGlobalAsset() {
    return Wad_FindAssetByName("GBL_Global", nullptr, kGlobalDataAssetKind);
}

// Folds only the ASCII letters a to z, so "doorOpen" equals "DOOROPEN" while bytes above 127 must
// match exactly. Two null names are equal; a null and a non-null one are not.
bool SameNameNoCase(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return a == b;
    for (;; ++a, ++b) {
        const auto ca = static_cast<unsigned char>(*a >= 'a' && *a <= 'z' ? *a - 32 : *a);
        const auto cb = static_cast<unsigned char>(*b >= 'a' && *b <= 'z' ? *b - 32 : *b);
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

uint64_t* NewValues(int32_t count, uint64_t initial) {
    // A variable of no elements still owns a block, so every record frees the same way.
    const size_t bytes = count > 0 ? size_t(count) * sizeof(uint64_t) : 1;
    // Callers keep count between 0 and kSliMaxElements, so the largest request is 65536 * 8 =
    // 524288 bytes. The caller owns the block and gets null when the allocation fails.
    auto* values = static_cast<uint64_t*>(Mem_GlobalAlloc(bytes, 16));
    if (values == nullptr) return nullptr;
    for (int32_t i = 0; i < count; ++i) values[i] = initial;
    return values;
}

// Frees the value blocks but not the names, which the slot does not own. Any sliVariable pointer
// into the slot is dead afterwards, and the null owner is what makes the slot free for another
// level.
void ClearSlot(LevelDataSlot& slot) {
    for (int32_t i = 0; i < slot.variableCount; ++i) Mem_GlobalFree(slot.variables[i].values);
    std::memset(slot.variables, 0, sizeof slot.variables);
    slot.variableCount = 0;
    slot.referenceCount = 0;
    slot.owner = nullptr;
}

void ReportChange(int32_t kind, uint32_t nameHash, wadContext* level) {
    const CineNeighbourHooks& n = CineNeighbours();
    if (n.variableChanged == nullptr) {
        CineSeam(eCineSeam::kVariableChanges);
        return;
    }
    n.variableChanged(kind, nameHash, level);
}

// One list of a data asset: its entries, their size and the type code they give.
struct AssetList {
    const uint8_t* entries;
    int32_t count;
    uint32_t stride;
    int32_t type;
};
// Both tables are indexed by list position. An entry starts with an 8-byte name pointer and its
// value follows at offset 8, whatever the stride.
constexpr uint32_t kListStride[4] = {16, 16, 16, 24};
constexpr int32_t kListType[4] = {kSliInt, kSliBool, kSliFloat, kSliString};

/// The four lists; false (logged) when a count is negative or a list with entries has none.
bool ReadLists(const void* asset, const sliDataAssetLayout& layout, const char* what, AssetList lists[4]) {
    const auto* base = static_cast<const uint8_t*>(asset);
    for (int i = 0; i < 4; ++i) {
        const uint8_t* entries = nullptr;
        // The pointer is copied out bytewise, so the asset's bytes need not be aligned for it or
        // be typed as one. The 32-bit count follows at offset 8.
        std::memcpy(&entries, base + layout.listOffset[i], sizeof entries);
        const auto count = static_cast<int32_t>(LoadLe32(base + layout.listOffset[i] + 8));
        // An empty list may have a null entry pointer. One bad list rejects the whole asset, so
        // callers never see a partly valid set.
        if (count < 0 || (count > 0 && entries == nullptr)) {
            tb::DebugPrintf("%s: list %d counts %d entries at %p; the asset is not read\n", what, i, count,
                            static_cast<const void*>(entries));
            return false;
        }
        lists[i] = {entries, count, kListStride[i], kListType[i]};
    }
    return true;
}

const char* EntryName(const AssetList& list, int32_t i) {
    const char* name = nullptr;
    std::memcpy(&name, list.entries + size_t(i) * list.stride, sizeof name);
    return name;
}

/// An entry's value word: integers, booleans and float patterns sign-extended, strings whole.
uint64_t EntryValue(const AssetList& list, int32_t i) {
    const uint8_t* value = list.entries + size_t(i) * list.stride + 8;
    switch (list.type) {
    case kSliBool:
        // The byte is widened with its sign: 1 stays 1, while 0xFF becomes a word of all ones.
        return static_cast<uint64_t>(int64_t(static_cast<int8_t>(*value)));
    case kSliString:
        return LoadLe64(value);
    default:
        // Float bits take the same path as integers: -1.0f, pattern 0xBF800000, becomes
        // 0xFFFFFFFFBF800000. SetVariable compares whole words, so the upper half counts when
        // deciding whether a value changed.
        return static_cast<uint64_t>(int64_t(static_cast<int32_t>(LoadLe32(value))));
    }
}

// Compares hashes only. Should two names in a slot share a hash, the one added first answers for
// both.
sliVariable* FindIn(LevelDataSlot& slot, uint32_t hash) {
    for (int32_t i = 0; i < slot.variableCount; ++i)
        if (slot.variables[i].nameHash == hash) return &slot.variables[i];
    return nullptr;
}

/// The record that answers a script: its own level's slot only when it has one, else the
/// first slot that holds the hash.
sliVariable* FindLevelVariable(const sliContext* context, uint32_t hash, LevelDataSlot** owner) {
    if (context != nullptr && context->level != nullptr) {
        if (LevelDataSlot* own = LevelDataModule::FindLevelSlot(context->level)) {
            *owner = own;
            // A miss here is final: the other levels' slots are not tried, so a script whose level
            // owns a slot cannot reach another level's variable by accident. The search below
            // serves a null context, a context without a level, or a level without a slot.
            return FindIn(*own, hash);
        }
    }
    for (LevelDataSlot& slot : g_levels.slots) {
        if (slot.owner == nullptr) continue;
        sliVariable* found = FindIn(slot, hash);
        // A record of no type stands aside for the next block's.
        if (found == nullptr || found->type == kSliNotHandled) continue;
        *owner = &slot;
        return found;
    }
    return nullptr;
}

// The null test comes first because empty positions are zeroed and would otherwise match a hash of
// 0.
sliVariable* FindGlobal(uint32_t hash) {
    for (int32_t i = 0; i < g_globals.count; ++i)
        if (g_globals.records[i].values != nullptr && g_globals.records[i].nameHash == hash)
            return &g_globals.records[i];
    return nullptr;
}

} // namespace

// The struct is copied, so the caller's need not outlive the call. Null brings back the defaults;
// tables already filled are not reloaded.
void sliDataModules_SetAssetFinders(const sliDataAssetFinders* finders) {
    g_finders = finders != nullptr ? *finders : sliDataAssetFinders{};
}

LevelDataModule& LevelDataModule_Instance() {
    return g_levelModule;
}
GlobalDataModule& GlobalDataModule_Instance() {
    return g_globalModule;
}

// --- levels -------------------------------------------------------------------------------------

LevelDataSlot* LevelDataModule::FindLevelSlot(const wadContext* level) {
    // Free slots have a null owner, so without this test a null level would match the first free
    // slot.
    if (level == nullptr) return nullptr;
    for (LevelDataSlot& slot : g_levels.slots)
        if (slot.owner == level) return &slot;
    return nullptr;
}

const LevelDataSlot& LevelDataModule::Slot(int32_t index) {
    // The index is not checked; it must lie in 0 to kLevelDataSlots - 1. A free slot is returned
    // like any other, with a null owner.
    return g_levels.slots[index];
}

void LevelDataModule::SetLoading(bool loading) {
    g_levels.loading = loading;
}

bool LevelDataModule::AttachLevel(wadContext* level) {
    if (level == nullptr) return false;
    // Each successful attach needs one detach. With two clients the count goes 1, 2, 1, 0, and the
    // asset is read only on the first attach.
    if (LevelDataSlot* own = FindLevelSlot(level)) {
        ++own->referenceCount;
        return true;
    }
    LevelDataSlot* slot = nullptr;
    for (LevelDataSlot& candidate : g_levels.slots) {
        if (candidate.owner == nullptr) {
            slot = &candidate;
            break;
        }
    }
    if (slot == nullptr) {
        tb::DebugPrintf("LevelDataModule: %d levels already hold variables; level %p has none\n",
                        kLevelDataSlots, static_cast<const void*>(level));
        return false;
    }
    const void* asset =
        g_finders.levelAsset != nullptr ? g_finders.levelAsset(level) : DefaultLevelAsset(level);
    // The slot must be claimed before the entries are added, because AddVariable finds it again by
    // its owner.
    slot->owner = level;
    slot->referenceCount = 1;
    AssetList lists[4];
    // A missing or rejected asset still counts as attached: the level keeps an empty slot, to
    // which AddVariable can add, and later attaches do not look for the asset again.
    if (asset == nullptr || !ReadLists(asset, kLevelDataAssetLayout, "LevelDataModule", lists)) return true;
    // Summed in 64 bits because four counts near the 32-bit maximum would overflow an int32_t
    // before the limit is tested.
    int64_t total = 0;
    for (const AssetList& list : lists) total += list.count;
    if (total > kAssetEntryLimit) {
        tb::DebugPrintf("LevelDataModule: the data asset of level %p counts %lld entries; not read\n",
                        static_cast<const void*>(level), static_cast<long long>(total));
        return true;
    }
    g_levels.loading = true;
    // Set only when an add fails with the slot at its limit. A null name or a failed allocation
    // below the limit skips just that entry. With 300 distinct names, 256 are stored, the 257th is
    // logged and the last 43 are not tried.
    bool full = false;
    for (const AssetList& list : lists) {
        // AddVariable logs the first entry past the limit; the rest are dropped with it.
        for (int32_t i = 0; i < list.count && !full; ++i)
            full = !AddVariable(level, EntryName(list, i), 1, list.type, EntryValue(list, i)) &&
                   slot->variableCount >= kLevelDataVariables;
    }
    g_levels.loading = false;
    return true;
}

void LevelDataModule::DetachLevel(wadContext* level) {
    LevelDataSlot* slot = FindLevelSlot(level);
    if (slot == nullptr) return;
    if (--slot->referenceCount <= 0) ClearSlot(*slot);
}

bool LevelDataModule::AddVariable(wadContext* level, const char* name, int32_t count, int32_t type,
                                  uint64_t initial) {
    LevelDataSlot* slot = FindLevelSlot(level);
    if (slot == nullptr || name == nullptr) return false;
    if (count < 0 || count > kSliMaxElements || type < kSliFloat || type > kSliString) {
        tb::DebugPrintf("LevelDataModule: variable \"%s\" asks for %d elements of type %d; refused\n", name,
                        count, type);
        return false;
    }
    const uint32_t hash = StringHash32NoCase(name);
    // A repeated name keeps the first record's count, type and values; the new ones are ignored.
    // This test precedes the limit test, so adding a known name succeeds even in a full slot.
    for (int32_t i = 0; i < slot->variableCount; ++i)
        if (slot->variables[i].nameHash == hash && SameNameNoCase(slot->variables[i].name, name)) return true;
    if (slot->variableCount >= kLevelDataVariables) {
        tb::DebugPrintf("LevelDataModule: a level already holds %d variables; \"%s\" is dropped\n",
                        kLevelDataVariables, name);
        return false;
    }
    // Allocated before the slot is touched, so a failure leaves its count and records as they
    // were.
    uint64_t* values = NewValues(count, initial);
    if (values == nullptr) return false;
    // Only the name pointer is stored, so the text must stay valid for as long as the slot holds
    // the record.
    slot->variables[slot->variableCount++] = {name, values, hash, count, type};
    return true;
}

void LevelDataModule::FreeAll() {
    // Reference counts are ignored here. A detach that arrives later finds no slot and does
    // nothing.
    for (LevelDataSlot& slot : g_levels.slots) ClearSlot(slot);
    g_levels.loading = false;
}

int32_t LevelDataModule::GetVariable(const sliContext* context, uint32_t nameHash, uint64_t* out,
                                     int32_t index) {
    LevelDataSlot* slot = nullptr;
    const sliVariable* v = FindLevelVariable(context, nameHash, &slot);
    if (v == nullptr) return kSliNotHandled;
    const int32_t i = index < 0 ? 0 : index;
    // For an array of 3, index -1 reads element 0, and index 5 leaves *out untouched while the
    // type still answers. Callers who may pass a large index should set *out beforehand.
    if (i < v->count) *out = v->values[i];
    return v->type;
}

int32_t LevelDataModule::SetVariable(const sliContext* context, uint32_t nameHash, uint64_t value,
                                     int32_t index) {
    LevelDataSlot* slot = nullptr;
    sliVariable* v = FindLevelVariable(context, nameHash, &slot);
    if (v == nullptr) return kSliNotHandled;
    const int32_t i = index < 0 ? 0 : index;
    if (i < v->count && v->values[i] != value) {
        // Reported before the store, so a hook that reads the variable sees the old value. The
        // level passed is the one owning the record, which is known even when the context named
        // none.
        if (!g_levels.loading) ReportChange(kVariableChangeLevel, nameHash, slot->owner);
        v->values[i] = value;
    }
    return v->type;
}

// --- globals ------------------------------------------------------------------------------------

void GlobalDataModule::Free() {
    for (int32_t i = 0; i < g_globals.count; ++i) Mem_GlobalFree(g_globals.records[i].values);
    Mem_GlobalFree(g_globals.records);
    // Resets the loading flag as well as the pointer and count.
    g_globals = {};
}

void GlobalDataModule::SetLoading(bool loading) {
    g_globals.loading = loading;
}

int32_t GlobalDataModule::RecordCount() {
    return g_globals.count;
}

const sliVariable* GlobalDataModule::Records() {
    return g_globals.records;
}

void GlobalDataModule::Load() {
    // The old table goes first, so every early return below leaves no globals rather than stale
    // ones.
    Free();
    const void* asset = g_finders.globalAsset != nullptr ? g_finders.globalAsset() : DefaultGlobalAsset();
    AssetList lists[4];
    if (asset == nullptr || !ReadLists(asset, kGlobalDataAssetLayout, "GlobalDataModule", lists)) return;
    int64_t total = 0;
    for (const AssetList& list : lists) total += list.count;
    if (total == 0) return;
    if (total > kAssetEntryLimit) {
        tb::DebugPrintf("GlobalDataModule: \"GBL_Global\" counts %lld globals, more than %lld; not loaded\n",
                        static_cast<long long>(total), static_cast<long long>(kAssetEntryLimit));
        return;
    }
    auto* records = static_cast<sliVariable*>(Mem_GlobalAlloc(size_t(total) * sizeof(sliVariable), 16));
    if (records == nullptr) return;
    // Zeroing gives each position a null values pointer and a count of 0, which marks it empty
    // until a record is written there.
    std::memset(records, 0, size_t(total) * sizeof(sliVariable));
    g_globals.records = records;
    g_globals.count = static_cast<int32_t>(total);
    g_globals.loading = true;
    int32_t position = 0;
    for (const AssetList& list : lists) {
        // The position advances for skipped entries too, so it depends only on the asset's order.
        // With lists of 3, 2, 1 and 0 entries, the one float is at position 5 even if an earlier
        // entry was a duplicate. Save and Restore match values by this position, not by name.
        for (int32_t i = 0; i < list.count; ++i, ++position) {
            const char* name = EntryName(list, i);
            if (name == nullptr) continue;
            const uint32_t hash = StringHash32NoCase(name);
            bool duplicate = false;
            // Looks only at earlier positions, across all lists, so an integer and a later float
            // of one name collide and the integer stays.
            for (int32_t j = 0; j < position && !duplicate; ++j)
                duplicate = records[j].values != nullptr && records[j].nameHash == hash &&
                            SameNameNoCase(records[j].name, name);
            if (duplicate) continue;
            uint64_t* values = NewValues(1, EntryValue(list, i));
            if (values == nullptr) continue;
            records[position] = {name, values, hash, 1, list.type};
        }
    }
    g_globals.loading = false;
}

int32_t GlobalDataModule::GetVariable(const sliContext*, uint32_t nameHash, uint64_t* out, int32_t index) {
    const sliVariable* v = FindGlobal(nameHash);
    if (v == nullptr) return kSliNotHandled;
    // Element 0 exists here, because FindGlobal passes over records without values.
    if (index <= 0) *out = v->values[0];
    return v->type;
}

int32_t GlobalDataModule::SetVariable(const sliContext*, uint32_t nameHash, uint64_t value, int32_t index) {
    sliVariable* v = FindGlobal(nameHash);
    if (v == nullptr) return kSliNotHandled;
    if (index <= 0 && v->values[0] != value) {
        if (!g_globals.loading) ReportChange(kVariableChangeGlobal, nameHash, nullptr);
        v->values[0] = value;
    }
    return v->type;
}

uint32_t GlobalDataModule::SaveSize() {
    // Six positions with one left empty need 4 + 5 * 8 = 44 bytes, though the stored count is 6.
    uint64_t bytes = 4;
    for (int32_t i = 0; i < g_globals.count; ++i) bytes += uint64_t(g_globals.records[i].count) * 8;
    return static_cast<uint32_t>(bytes);
}

uint32_t GlobalDataModule::Save(void* out, uint32_t capacity) {
    const uint32_t size = SaveSize();
    if (out == nullptr || size > capacity) {
        tb::DebugPrintf("GlobalDataModule: the globals need %u bytes, the save has %u; not saved\n", size,
                        out != nullptr ? capacity : 0u);
        // 0 cannot be mistaken for a size, since even an empty table takes 4 bytes.
        return 0;
    }
    auto* p = static_cast<uint8_t*>(out);
    StoreLe32(p, static_cast<uint32_t>(g_globals.count));
    p += 4;
    for (int32_t i = 0; i < g_globals.count; ++i)
        for (int32_t e = 0; e < g_globals.records[i].count; ++e, p += 8)
            StoreLe64(p, g_globals.records[i].values[e]);
    return size;
}

bool GlobalDataModule::Restore(const void* block, uint32_t length, int32_t saveVersion) {
    const auto* p = static_cast<const uint8_t*>(block);
    if (p == nullptr && length != 0) return false;
    uint64_t offset = 0;
    // Without a stored count, the block is read as having as many records as the table holds now.
    int64_t stored = g_globals.count;
    if (saveVersion != 0) {
        if (length < 4) {
            tb::DebugPrintf("GlobalDataModule: the saved globals hold %u bytes, no count; not restored\n",
                            length);
            return false;
        }
        stored = static_cast<int32_t>(LoadLe32(p));
        offset = 4;
        if (stored < 0) {
            tb::DebugPrintf("GlobalDataModule: the save counts %lld globals; not restored\n",
                            static_cast<long long>(stored));
            return false;
        }
    }
    // Every record's words must be there before any is copied.
    uint64_t need = offset;
    // Sizes come from the current table, with one word for each record beyond it. Stopping at the
    // first excess keeps a huge stored count from running the loop billions of times.
    for (int64_t i = 0; i < stored; ++i) {
        need += i < g_globals.count ? uint64_t(g_globals.records[i].count) * 8 : 8;
        if (need > length) break;
    }
    if (need > length) {
        tb::DebugPrintf("GlobalDataModule: the save counts %lld globals in %u bytes, too few; not restored\n",
                        static_cast<long long>(stored), length);
        return false;
    }
    // With 5 stored and 3 one-word globals now, 4 + 24 + 16 = 44 bytes are needed; three words are
    // copied and two passed over. Values are written directly, so no change is reported.
    for (int64_t i = 0; i < stored; ++i) {
        if (i >= g_globals.count) {
            offset += 8;
            continue;
        }
        sliVariable& v = g_globals.records[i];
        for (int32_t e = 0; e < v.count; ++e, offset += 8) v.values[e] = LoadLe64(p + offset);
    }
    return true;
}

void LevelDataModule_StartUp() {
    // Empties the slots before scripts can reach the module through either list. The same instance
    // is registered in both, so both see the same variables.
    LevelDataModule::FreeAll();
    sliModules_Register(kSliLevelEntityModules, 1, &LevelDataModule_Instance());
    sliModules_Register(kSliInterfaceModules, 1, &LevelDataModule_Instance());
}

void GlobalDataModule_StartUp() {
    // Only empties the table; the globals appear once Load is called.
    GlobalDataModule::Free();
    sliModules_Register(kSliLevelEntityModules, 2, &GlobalDataModule_Instance());
    sliModules_Register(kSliInterfaceModules, 2, &GlobalDataModule_Instance());
}
