// Streaming start-up: the catalogue emptied, the permanent package "R_Perm" read and connected,
// the size, load and global tables, the pickup database with the pickup slots' heaps; a package's
// own tWadInfo (memory pools, Lua memory, pooled objects); and the release at exit.
#include "app/streaming/companion.h"
#include "app/streaming/detail/wad_stream_state.h"
#include "app/streaming/level_capture.h"
#include "app/streaming/level_section.h"
#include "app/streaming/wad_stream_tables.h"

#include "app/boot/boot_packages.h"
#include "app/boot/engine_main.h"
#include "app/boot/run_report.h"
#include "app/seams.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/pools/named_pool_registry.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/player/player_seams.h"
#include "gameobjects/player/player_spawn.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameplay/pickups/pickup_db.h"
#include "lua/lua_server.h"
#include "resources/external_file_loader.h"
#include "resources/wad_context.h"
#include "resources/wad_finish.h"
#include "resources/wad_package.h"
#include "resources/wad_server.h"
#include "save/level_save_slot.h"
#include "save/save_game.h"
#include "save/save_list.h"
#include "sound/sound_globals.h"

#include <cstdio>
#include <cstring>

namespace {

// The hero set-up row the player reads: the global table's current player record.
bool CurrentHeroRow(PlayerHeroSetup* out) {
    // The row is looked up afresh on each call, so a change of player record takes effect without
    // installing the hook again.
    const WadStreamState& s = StreamState();
    return WadTables_HeroSetupRow(s.globalTable, s.globalView, Seam_GameFlow_PlayerRecord(), out);
}

// Starts from the hooks already installed and changes heroSetup alone; installing a fresh set
// would wipe out the hooks other code has put in.
void InstallHeroRow(bool on) {
    PlayerSeamHooks hooks = PlayerSeams_Installed();
    hooks.heroSetup = on ? &CurrentHeroRow : nullptr;
    PlayerSeams_Install(&hooks);
}

// Asset type numbers for FindTable. Each one has to be used with its own struct, such as 207 with
// dc::tWadSizeTable, because the found asset is cast to that struct.
constexpr int32_t kAssetSizeTable = 207;
constexpr int32_t kAssetLoadTable = 208;
constexpr int32_t kAssetGlobal = 237;
constexpr int32_t kAssetWadInfo = 271;
constexpr const char kPermName[] = "R_Perm";
// Bounds the stack arrays that receive a package's pool and Lua rows, and is passed to the readers
// as their limit. Raising it raises the stack use of the functions that hold such arrays.
constexpr int32_t kMaxTableEntries = 256;

// The table and its view belong together, as the WadTables_ readers take both. A missing asset
// gives null, which is how WadStream_Start knows to try the permanent package. Pass a null view
// when the caller makes its own.
template <class T> const T* FindTable(wadContext* wad, const char* name, int32_t type, WadDataView* view) {
    const void* asset = BootPackages_FindAsset(wad, name, type, sizeof(T));
    if (view != nullptr) *view = WadData_ViewOf(asset);
    return static_cast<const T*>(asset);
}

/// The pickup database over "GBL_Global", with the slot heaps it makes in the permanent
/// package's memory; the streaming slots load into those heaps.
void BindPickupDatabase() {
    // Needs the size table, the global table and permContext to be set already, since all of them
    // are handed over here.
    WadStreamState& s = StreamState();
    PickupDb_Init({s.globalTable, s.globalView, s.sizeTable, s.sizeView, WadStream_HeapOf(s.permContext),
                   s.permContext});
    // The slots borrow these heaps; the pickup database owns them until PickupDb_Release.
    for (int32_t slot = 0; slot < kWadPickupSlotCount; ++slot)
        s.pickupSlots[slot].heap = PickupDb_GetSlotHeap(slot);
}

/// What the permanent package's global data gives: the hashed lists its search trees find and the
/// sound globals in use.
void ReportGlobalData(wadContext* perm) {
    int32_t keys = 0;
    const int32_t found = GlobalGameData::CountFindableLists(&keys);
    RunReport_Line("global data: %d of %d GBL_Global lists found", found, keys);
    const dc::tSoundGlobals* packaged = SoundGlobals_Find(perm);
    // Falls back to the built-in defaults, so the report line has a speed of sound even when the
    // package brings no sound globals.
    const dc::tSoundGlobals& globals = packaged != nullptr ? *packaged : kSoundGlobalsDefaults;
    RunReport_Line("sound globals: %s, SpeedOfSound %.1f",
                   packaged != nullptr ? "SND_Globals" : "the defaults", globals.SpeedOfSound);
}

void ReleaseSlotHeaps() {
    WadStreamState& s = StreamState();
    for (int32_t slot = 0; slot < kWadPickupSlotCount; ++slot) {
        // A package read into the heap goes before it.
        if (s.pickupSlots[slot].context != nullptr) WadStream_Unload(s.pickupSlots[slot].context);
        WadStream_ResetPickupSlot(&s.pickupSlots[slot]);
        // The borrowed pointer is cleared before PickupDb_Release below takes the heap away.
        s.pickupSlots[slot].heap = nullptr;
    }
    PickupDb_Release();
}

bool WadNameOf(const char* name, char* out, size_t size) {
    // snprintf returns the length it wanted to write, without the terminator, so a result equal to
    // size means the text was cut. With a size of 8, "Cav" fits as the 7 characters of WAD_Cav,
    // while "Cave" wants 8 and is refused.
    const int written = std::snprintf(out, size, "WAD_%s", name);
    return written > 0 && static_cast<size_t>(written) < size;
}

} // namespace

WadDataView WadData_ViewOf(const void* asset) {
    return WadDataView_Holding(asset);
}

void WadStream_Init() {
    WadStreamState& s = StreamState();
    WadStream_ClearCatalogue();
    s.luaAttach = true;
    s.languageContext = nullptr;
    // -1 stands for no language, both for the one loaded and for the one being loaded.
    s.languageLoaded = -1;
    s.languageLoading = -1;
    s.playerContext = nullptr;
    s.memoryToken = 0;
    s.restartRequested = false;
    s.dropPickupsAndPlayer = false;
    SaveGame_SetLoadPhase(0);
    s.pendingWanted.pending = false;
    s.location = WadLocationState{};
    Companion_Init();
    LevelRecords_InstallSpanWalker();
    LevelRestore_InstallStreamHooks();
    // Made once and kept if initialisation runs again, so a second call does not leak the first
    // block. WadStream_Release frees it and clears the pointer, after which a new call allocates
    // again.
    if (s.fiberScratch == nullptr) {
        HeapZone* root = Mem_GetRootHeap();
        s.fiberScratch = root != nullptr ? Mem_HeapAlloc(root, kWadFiberScratchBytes, 128) : nullptr;
        if (s.fiberScratch == nullptr)
            tb::DebugPrintf("WadStream_Init: \"Root\" has no room for the %u-byte fiber scratch block\n",
                            kWadFiberScratchBytes);
    }
}

// The order is fixed by what each step reads: the size table gives the loader its heap size, the
// loaded package gives the global table, and the pickup database and hero hooks read that table.
// The one failure that stops the start is "R_Perm" not loading; the others are logged or passed
// over.
bool WadStream_Start() {
    WadStreamState& s = StreamState();
    s.playerContext = nullptr;
    // The level save slots and the save items' pools are made once, from the zone current at
    // engine start.
    HeapZone* itemZone = Mem_GetCurrentHeap() != nullptr ? Mem_GetCurrentHeap() : Mem_GetRootHeap();
    if (!LevelSaveSlots_Init(itemZone))
        tb::DebugPrintf("WadStream_Start: the level save slots or some save items cannot be made\n");
    // The tables that size the packages are needed before the permanent package is read: the
    // current package holds them, or the boot package when none is current.
    wadServer* wads = WadStream_Server();
    wadContext* current =
        wads != nullptr && wads->CurrentWad() != nullptr ? wads->CurrentWad() : BootPackage_Context();
    s.sizeTable = FindTable<dc::tWadSizeTable>(current, "WST_Global", kAssetSizeTable, &s.sizeView);
    s.loadTable = FindTable<dc::tWadLoadTable>(current, "WLT_Global", kAssetLoadTable, &s.loadView);

    // The heap size and the package id apply to the next load, so both are set before the blocking
    // read.
    WadStream_SetLoaderHeapSize(kPermName);
    ExternalFileLoader_SetPendingWadId(kWadIdPermanent);
    wadContext* perm = BootPackages_LoadBlocking(kPermName);
    // Both settings are cleared before the result is tested, so a failed read does not leave them
    // behind for a later load.
    ExternalFileLoader_SetPendingWadId(-1);
    ExternalFileLoader_ClearNextHeapSize();
    if (perm == nullptr) return false;
    ExternalFileLoader_ForgetContext(perm);
    s.permContext = perm;
    wadSetCollectingWad(perm);
    WadStream_Connect(perm, false);

    // Balanced by the pop after the last table lookup; an early return added in between would
    // leave the package pushed.
    WadStream_PushPackage(perm);
    s.globalTable = FindTable<dc::tGlobal>(perm, "GBL_Global", kAssetGlobal, &s.globalView);
    // The tables may also come with the permanent package itself.
    if (s.sizeTable == nullptr)
        s.sizeTable = FindTable<dc::tWadSizeTable>(perm, "WST_Global", kAssetSizeTable, &s.sizeView);
    if (s.loadTable == nullptr)
        s.loadTable = FindTable<dc::tWadLoadTable>(perm, "WLT_Global", kAssetLoadTable, &s.loadView);
    WadStream_PopPackage();
    // Done before FinishLoad, so the package's memory pools, Lua memory and pooled objects exist
    // by the time its load is finished.
    WadStream_ApplyWadInfo(perm, kPermName);
    wadContext::FinishLoad(perm);
    // Its creature records link like every other package's, with its heap current.
    Mem_PushHeap(WadStream_HeapOf(perm));
    WadStream_LinkTargetAssets(perm);
    Mem_PopHeap();
    BootPackages_ReportLoaded(kPermName, perm);

    if (Boot_IsPackage()) WadStream_ReloadDependencyGraph();

    // Comes after the table lookups, whose results it passes on, and fills in the slot heaps that
    // later pickup loads use.
    BindPickupDatabase();
    ReportGlobalData(perm);
    // Installed now that globalTable is set, because CurrentHeroRow reads it whenever the player
    // asks for its row.
    InstallHeroRow(true);
    WadStream_InstallHeroObject(true);

    const char* residents[] = {"UI"};
    // The count must match the length of the residents array.
    WadStream_SetResidentList(1, residents);
    for (int32_t i = 0; i < kWadPickupSlotCount; ++i) WadStream_ClearWantedPickup(i);
    return true;
}

void WadStream_Release() {
    WadStreamState& s = StreamState();
    // The hero's object goes while the subsystems its teardown tells are still up.
    PlayerObject_Destroy();
    // The fiber is deleted before its scratch block is freed further down, so it cannot be left
    // running on released memory.
    if (s.fiber.exists) {
        Fiber_Delete(&s.fiber.fiber);
        s.fiber.exists = false;
    }
    // The slot heaps lie in the permanent package's memory, so they are given up while that
    // package is still in place, before the catalogue is cleared.
    ReleaseSlotHeaps();
    WadStream_ReleaseDependencyGraph();
    if (s.fiberScratch != nullptr) Mem_Free(s.fiberScratch);
    s.fiberScratch = nullptr;
    WadStream_ClearCatalogue();
    s.sizeTable = nullptr;
    s.loadTable = nullptr;
    s.globalTable = nullptr;
    // The views go together with their tables, since a view describes the package data its table
    // was found in.
    s.sizeView = s.globalView = s.loadView = WadDataView{nullptr, nullptr};
    InstallHeroRow(false);
    WadStream_InstallHeroObject(false);
    s.location = WadLocationState{};
    Companion_Init();
    s.permContext = nullptr;
    s.playerContext = nullptr;
    s.languageContext = nullptr;
    s.languageLoaded = -1;
}

wadContext* WadStream_PermContext() {
    return StreamState().permContext;
}

// The size table

bool WadStream_GetHeapSize(const char* name, uint64_t* out) {
    // Hashing "WAD_" first and using the result as the seed gives the key of the joined name
    // without building it, so "R_Perm" is looked up as WAD_R_Perm. Letter case does not matter.
    // The name is hashed without a null test, so callers have to test it, as WadStream_MakeRoom
    // does.
    const uint64_t hash = StringHash64NoCase(name, StringHash64NoCase("WAD_"));
    return WadTables_HeapSize(StreamState().sizeTable, StreamState().sizeView, hash, out, name);
}

void WadStream_SetLoaderHeapSize(const char* name) {
    uint64_t size = 0;
    // A package without a row of its own takes the size of the "default" row.
    if (!WadStream_GetHeapSize(name, &size)) WadStream_GetHeapSize("default", &size);
    // Sizes from 1 to 0xFFFFFFFE are accepted. For 0 or anything larger the setting is cleared
    // rather than left alone, so a size meant for an earlier package cannot carry over.
    if (size != 0 && size <= 0xFFFFFFFEull)
        ExternalFileLoader_SetNextHeapSize(size);
    else
        ExternalFileLoader_ClearNextHeapSize();
}

int32_t WadStream_GetGroup(const char* name) {
    return WadTables_Group(StreamState().sizeTable, StreamState().sizeView,
                           StringHash64NoCase(name, StringHash64NoCase("WAD_")));
}

// Returns -1 for a null name before hashing; otherwise the row is searched with the same "WAD_"
// key that WadStream_GetHeapSize uses.
int32_t PackageInfo_FindIndex(const char* name) {
    if (name == nullptr) return -1;
    return WadTables_Row(StreamState().sizeTable, StreamState().sizeView,
                         StringHash64NoCase(name, StringHash64NoCase("WAD_")));
}

// Shares the table lookup of WadStream_GetGroup and adds the null test that function does not
// have.
int32_t PackageInfo_GetPackageNumber(const char* name) {
    return name != nullptr ? WadStream_GetGroup(name) : -1;
}

// Null after WadStream_Release, and also when neither the package current at start nor "R_Perm"
// holds the table. The same goes for the load table below.
const dc::tWadSizeTable* WadStream_SizeTable() {
    return StreamState().sizeTable;
}

const dc::tWadLoadTable* WadStream_LoadTable() {
    return StreamState().loadTable;
}

const dc::tGlobal* WadStream_GlobalTable() {
    return StreamState().globalTable;
}

// A package's own tWadInfo

const dc::tWadInfo* WadStream_FindWadInfo(wadContext* context, const char* name) {
    // The extra 8 characters leave room for the "WAD_" prefix and the terminator. A name that
    // still does not fit gives null instead of a lookup under a shortened name.
    char assetName[kWadLevelNameSize + 8];
    if (context == nullptr || !WadNameOf(name, assetName, sizeof assetName)) return nullptr;
    return FindTable<dc::tWadInfo>(context, assetName, kAssetWadInfo, nullptr);
}

// The out array must have room for kWadLevelPickupCount entries. A package without its own info
// requires none, and out is then left untouched. Pickups beyond the limit are reported in the log
// but not returned.
int32_t WadStream_RequiredPickups(wadContext* context, const char* levelName, int32_t* out) {
    const dc::tWadInfo* info = WadStream_FindWadInfo(context, levelName);
    if (info == nullptr) return 0;
    const int32_t count = WadTables_RequiredPickups(info, WadData_ViewOf(info), out, kWadLevelPickupCount);
    if (info->RequiredPickups.Count() > uint32_t(kWadLevelPickupCount))
        WadStream_Log("WadStream: '%s' requires %u pickups; the first %d are loaded", levelName,
                      info->RequiredPickups.Count(), kWadLevelPickupCount);
    return count;
}

void WadStream_ApplyWadInfo(wadContext* context, const char* name) {
    if (context == nullptr) return;
    // The package stays pushed for the whole body because goSpawnPool_CreateObjects is given a
    // name and a count but no package. The pop stands outside the info test, so push and pop
    // balance for packages without info too.
    WadStream_PushPackage(context);
    if (const dc::tWadInfo* info = WadStream_FindWadInfo(context, name)) {
        WadStream_CreateMemoryPools(context, info);
        WadStream_CreateLuaMemory(context, info);
        WadPoolCount pools[kMaxTableEntries];
        const int32_t count = WadTables_GoPools(info, WadData_ViewOf(info), pools, kMaxTableEntries);
        for (int32_t i = 0; i < count; ++i)
            if (pools[i].count > 0)
                (void)goSpawnPool_CreateObjects(pools[i].nameHash, int32_t(pools[i].count));
    }
    WadStream_PopPackage();
}

void WadStream_CreateMemoryPools(wadContext* context, const dc::tWadInfo* info) {
    HeapZone* heap = WadStream_HeapOf(context);
    if (heap == nullptr || info == nullptr) return;
    WadPoolCount pools[kMaxTableEntries];
    const int32_t count = WadTables_MemoryPools(info, WadData_ViewOf(info), pools, kMaxTableEntries);
    NamedPoolCount counts[kMaxTableEntries];
    for (int32_t i = 0; i < count; ++i) counts[i] = {pools[i].nameHash, pools[i].count};
    // A shortage is logged and the load goes on, so code that uses these pools cannot take their
    // presence for granted.
    if (!NamedPoolRegistry_SetUpHeap(heap, counts, count))
        WadStream_Log("WadStream: the memory pools of '%s' could not all be made", context->name);
}

void WadStream_CreateLuaMemory(wadContext* context, const dc::tWadInfo* info) {
    // The Lua heaps belong to the package's Lua client.
    if (context == nullptr || info == nullptr || context->luaContext == nullptr) return;
    WadLuaMemory heaps[kMaxTableEntries];
    const int32_t count = WadTables_LuaMemory(info, WadData_ViewOf(info), heaps, kMaxTableEntries);
    LuaHeapEntry entries[kMaxTableEntries];
    // The field order differs from the pool counts above: size first here, name hash first there.
    // Copying one line to the other place would swap the two values.
    for (int32_t i = 0; i < count; ++i) entries[i] = {heaps[i].size, heaps[i].nameHash};
    if (!LuaServer_SetUpPackageMemory(context, WadStream_HeapOf(context), entries, count))
        WadStream_Log("WadStream: the Lua memory of '%s' could not all be made", context->name);
}

void WadStream_DropLevelLua(wadContext* context) {
    // Null is accepted, so the context of an empty slot can be passed directly.
    if (context != nullptr) LuaServer_DropPackageLevel(context);
}
