// Level and package streaming: the catalogue of level, resource, resident, language, player
// and pickup packages, the per-frame task that loads, initialises, connects, parks or evicts
// one package at a time, and the loading fiber that finishes unloads and builds a level's
// game objects in time slices. Main thread only (the fiber runs on it too); no locks.
//
//   WadStream_Init();                          // gameplay start-up
//   WadStream_Start();                         // "R_Perm" and the global tables
//   const char* level = "Zez100_Uzazi";
//   WadStream_SetWanted(1, &level);            // inside an immediate scope, else stored
//   WadStream_Update();                        // once a frame, inside an immediate scope
#pragma once

#include "save/save_stream.h"

#include <cstddef>
#include <cstdint>

class wadContext;
struct HeapZone;
struct svrClient;

namespace dc {
struct tWadSizeTable;
struct tWadLoadTable;
struct tGlobal;
struct tWadInfo;
} // namespace dc

// Table limits.
constexpr int32_t kWadLevelRecordCount = 512;
constexpr int32_t kWadRsrcRecordCount = 256;
constexpr int32_t kWadLevelSlotCount = 64;
constexpr int32_t kWadRsrcSlotCount = 32;
constexpr int32_t kWadPickupSlotCount = 64;
constexpr int32_t kWadLevelPickupCount = 16;
constexpr int32_t kWadResidentCount = 64;
constexpr int32_t kWadLoadedPickupCapacity = kWadPickupSlotCount + kWadLevelSlotCount * kWadLevelPickupCount;
constexpr int32_t kWadPickupIndexSize = 1026;
constexpr int32_t kWadEvictCandidateCount = 32;
/// The names a wanted list takes; the rest are passed over.
constexpr int32_t kWadWantedListCapacity = 64;
/// Package-name hashes for which the scripts' wanted lists are ignored.
constexpr int32_t kWadExclusionCapacity = 64;
constexpr int32_t kWadStreamLockCount = 2;
constexpr uint32_t kWadLevelNameSize = 32; // 31 characters kept
constexpr uint32_t kWadRsrcNameSize = 36;  // 35 characters kept, without "R_"

// Package ids.
constexpr int32_t kWadIdPermanent = 0;
constexpr int32_t kWadIdPlayer = 1;
constexpr int32_t kWadIdFirstResident = 2;
constexpr int32_t kWadIdFirstLevel = 18;

/// Heap sizes from the size table are rounded up to this.
constexpr uint64_t kWadHeapGranule = 0x200000;
constexpr uint32_t kWadFiberStackBytes = 0x20000;
constexpr uint32_t kWadFiberScratchBytes = 2u << 20;

// Level record flags.
constexpr uint32_t kWadLevelWanted = 1u << 0;
constexpr uint32_t kWadLevelActive = 1u << 1;
constexpr uint32_t kWadLevelGroupShift = 2;
constexpr uint32_t kWadLevelGroupMask = 0xFFu << kWadLevelGroupShift;
constexpr uint32_t kWadLevelBatch = 1u << 10;
constexpr uint32_t kWadLevelInitialised = 1u << 11;
constexpr uint32_t kWadLevelUnloadRequested = 1u << 12;
constexpr uint32_t kWadLevelUnloadBegun = 1u << 13;
constexpr uint32_t kWadLevelUnloadFrees = 1u << 14;
constexpr uint32_t kWadLevelLoadAborted = 1u << 16;
constexpr uint32_t kWadLevelAbortPending = 1u << 17;
constexpr uint32_t kWadLevelParked = 1u << 18;
constexpr uint32_t kWadLevelVersionValid = 1u << 19;
constexpr uint32_t kWadLevelPriorityShift = 20;
constexpr uint32_t kWadLevelPriorityMask = 0xFFu << kWadLevelPriorityShift;
constexpr uint32_t kWadLevelSignatureRead = 1u << 30;
/// A load of the package ended without a package; it is not chosen again until a wanted list
/// names the level again.
constexpr uint32_t kWadLevelLoadFailed = 1u << 15;
/// Change marks of the full block: a write clears the first when set, else the second.
constexpr uint32_t kWadLevelChangeMarkA = 1u << 28;
constexpr uint32_t kWadLevelChangeMarkB = 1u << 29;

// Resource record flags.
constexpr uint32_t kWadRsrcWanted = 1u << 0;
constexpr uint32_t kWadRsrcForced = 1u << 1;
constexpr uint32_t kWadRsrcUnloadBegun = 1u << 2;
constexpr uint32_t kWadRsrcUnloadFrees = 1u << 3;
constexpr uint32_t kWadRsrcAbortPending = 1u << 4;
constexpr uint32_t kWadRsrcReactivate = 1u << 5;
/// As kWadLevelLoadFailed, until a wanted level needs the package again.
constexpr uint32_t kWadRsrcLoadFailed = 1u << 6;

constexpr uint32_t kWadResidentWanted = 1u << 0;
constexpr uint8_t kWadPickupMarkBound = 0x01;
constexpr uint32_t kWadPickupUnloadBegun = 1u << 0;

/// Set on the permanent package's wad flags when the gameplay start-up has finished with it.
constexpr uint32_t kWadFlagStartupDone = 0x08;

enum eWadTask : int32_t {
    kWadTaskIdle = 0,
    kWadTaskLoadLevel = 2,
    kWadTaskLoadRsrc = 3,
    kWadTaskLanguage = 4,
    kWadTaskResident = 5,
    kWadTaskPlayer = 6,
    kWadTaskPickup = 7,
    kWadTaskInitLevel = 8,
    kWadTaskUnloadLevel = 9,
    kWadTaskWaitAnimation = 10,
    kWadTaskRestart = 11,
};

// The level's saved blocks, in WadLevelRecord::saved.
constexpr int32_t kWadSavedFull = 0;
constexpr int32_t kWadSavedSoft = 1;
constexpr int32_t kWadCaptureStatCount = 9;

struct WadLevelRecord {
    uint64_t resourceMask[kWadRsrcRecordCount / 64];
    uint32_t flags;
    int32_t id;
    int32_t slot;
    SaveSpan saved[2]; // full and soft blocks in the shared save-state buffer
    /// Lua and soft Lua byte counts, GOState items, then the items carrying each of six aspects.
    uint32_t captureStats[kWadCaptureStatCount];
    char name[kWadLevelNameSize];
    uint32_t versionStamp;
};

struct WadRsrcRecord {
    uint64_t levelMask[kWadLevelRecordCount / 64];
    int32_t slot;
    int16_t selfIndex;
    uint32_t flags;
    char name[kWadRsrcNameSize];
};

struct WadPickupSlot {
    int32_t pickupId;
    int32_t variant;
    wadContext* context;
    HeapZone* heap; // global slots: the slot's own heap; level sub-slots: none
    uint8_t mark;
    uint32_t flags;
};

struct WadLevelSlot {
    WadPickupSlot pickups[kWadLevelPickupCount];
    int16_t record;      // -1 when free
    wadContext* context; // null when free
};

struct WadRsrcSlot {
    int16_t record;
    wadContext* context;
};

struct WadResidentEntry {
    char name[kWadLevelNameSize]; // without "R_"
    uint32_t flags;
    wadContext* context;
};

struct WadEvictCandidate {
    uint64_t size;
    int32_t key;
    int32_t level; // -1 for a resource
    int32_t rsrc;  // -1 for a level
};

// The per-frame update and the task chooser

/// One frame of streaming: pending wanted list, the chooser when idle, one task step, the
/// loaded-package list for crash data. Nothing while pausable work is halted.
void WadStream_Update();
/// The first task whose rule holds; resets the step counter.
eWadTask WadStream_ChooseTask();
/// The next level or resource package to load (reload: parked levels and resources marked for
/// reactivation). Sets the current level or resource record.
void WadStream_PickNextLoad(bool reload);
bool WadStream_IsIdle();
/// Task in the low 32 bits, step counter in the high 32 bits.
uint64_t WadStream_GetTask();
bool WadStream_IsFiberActive();

// Connecting and unloading packages

void WadStream_Connect(wadContext* context, bool keepLua);
void WadStream_Disconnect(wadContext* context);
/// Drops other packages' entries that lie in this one and destroys it (at once unless active).
void WadStream_Unload(wadContext* context);
void WadStream_ActivateLevel();
/// Whether the package file exists (every package in a package build); answers are kept for
/// 60 + (name hash mod 31) frames.
bool WadStream_FileExists(const char* name);
bool WadStream_RsrcFileExists(const char* name);
/// Whether "<name>.wad" lies in the package folder as a regular file, looked at now, in every
/// kind of build.
bool WadStream_PackageFileFound(const char* name);

// Catalogue

int32_t WadStream_LevelCount();
WadLevelRecord* WadStream_FirstLevel();
WadLevelRecord* WadStream_NextLevel(WadLevelRecord* record);
WadLevelRecord* WadStream_FindLevelByName(const char* name);
WadLevelRecord* WadStream_FindLevelById(int32_t id);
const char* WadStream_LevelNameById(int32_t id);
/// The id of the level of that name; with `add` a missing one is appended. -1 when absent or
/// when the name or the table refuses it (logged).
int32_t WadStream_GetOrAddLevel(const char* name, bool add);
WadLevelRecord* WadStream_FindByNameHash(uint64_t hash);
WadLevelSlot* WadStream_FirstSlot();
WadLevelSlot* WadStream_NextSlot(WadLevelSlot* slot);
WadLevelSlot* WadStream_FindSlotById(int32_t id);
WadLevelSlot* WadStream_FindSlotByContext(const wadContext* context);
WadLevelSlot* WadStream_FindSlotByNameHash(uint64_t hash);
const char* WadStream_LevelNameOfContext(const wadContext* context);
WadLevelRecord* WadStream_SlotRecord(const WadLevelSlot* slot);
WadLevelSlot* WadStream_SlotOfRecord(const WadLevelRecord* record);
/// The connected package of the level of that name once its level is initialised; null before,
/// after it is disconnected, or for an unknown name.
wadContext* WadStream_FindLoadedLevelContext(const char* name);
int32_t WadStream_RsrcCount();
WadRsrcRecord* WadStream_FirstRsrc();
WadRsrcRecord* WadStream_NextRsrc(WadRsrcRecord* record);
WadRsrcRecord* WadStream_FindRsrcByName(const char* name);
/// The context of a loaded, forced resource package of that name (without "R_").
wadContext* WadStream_FindRsrcContext(const char* name);
WadRsrcSlot* WadStream_FirstRsrcSlot();
WadRsrcSlot* WadStream_NextRsrcSlot(WadRsrcSlot* slot);
WadRsrcRecord* WadStream_RsrcRecordOfContext(const wadContext* context);
WadRsrcRecord* WadStream_RsrcSlotRecord(const WadRsrcSlot* slot);
WadRsrcSlot* WadStream_RsrcSlotOfRecord(const WadRsrcRecord* record);

// Wanted lists (the core of the wanted-list rules: names, "~" and ":", priorities)

/// The level name of a wanted-list entry: without a leading "~" (`inactive`), cut at the first
/// ':'; false (logged) when it is empty or does not fit a record's name, which is never cut.
bool WadStream_ParseWantedEntry(const char* entry, char* out, size_t outSize, bool* inactive);
/// Outside an immediate scope the list is stored and applied by the next update.
void WadStream_SetWanted(int32_t count, const char* const* names);
void WadStream_StoreWanted(int32_t count, const char* const* names);
/// The wanted list becomes the single name of the level record with that package id.
void WadStream_SetWantedById(int32_t id);

// Wanted lists by the player's location, load groups and load batches

/// A zone of `zonePackage` reported entered by `object`; only the player's object counts. The
/// first report of a frame stands unless a later one lies in the player's own package.
void WadStream_ReportZone(const void* object, uint64_t zoneHash, wadContext* zonePackage);
/// The package the player's soldier belongs to, or null without a player.
wadContext* WadStream_GetPlayerPackage();
/// The location table's wanted list for (package, zone; 0 for the level itself), load groups
/// expanded, applied; false (nothing changed) when the table has no entry for it.
bool WadStream_EvaluateLocation(wadContext* package, uint64_t zoneHash);
/// The names (at most kWadWantedListCapacity) with their "$group" entries expanded by the
/// package's load-group hook and table rows, made the wanted list; no package: no groups.
void WadStream_SetWantedWithGroups(wadContext* package, int32_t count, const char* const* names);
/// The answer of the package's "OnEvaluateLoadGroup_<group>" hook copied into `out`; false when
/// the VM, the hook or a string answer that fits is missing, or the hook fails (logged).
bool WadStream_CallLoadGroupHook(wadContext* package, const char* group, char* out, size_t outSize);
void WadStream_ForceLocationUpdate();
void WadStream_ResetLocation();
bool WadStream_IsLocationLevel(uint64_t hash);
/// The update's location step: evaluates a zone reported this frame, else the player's package.
void WadStream_UpdateLocation();
/// Marks the wanted, not yet initialised levels named as a batch whose completion is announced;
/// their number (0 while a save loads or a restart runs).
int32_t WadStream_StartBatch(int32_t count, const char* const* names);

// What the level scripts' streaming requests answer to

/// While set, load batches are refused (a level jump clears it).
void WadStream_SetBusy(bool busy);
bool WadStream_IsBusy();
/// The level id a jump made current; -1 until one did, and after the catalogue is emptied.
void WadStream_SetCurrentLevelIndex(int32_t id);
int32_t WadStream_CurrentLevelIndex();
/// Either lock (0 or 1) held keeps the scripts' wanted lists from being applied.
void WadStream_SetLock(int32_t which, bool on);
bool WadStream_IsLocked();
/// Adds the 64-bit no-case hash of a package name; false (logged) when the list is full.
bool WadStream_AddExclusion(uint64_t nameHash);
bool WadStream_IsExcluded(uint64_t nameHash);
void WadStream_ClearExclusions();

// Making room and the loading fiber

bool WadStream_MakeRoom(const char* name, bool free);
using WadFiberBody = void (*)(void* argument);
/// Creates the fiber on the first call, resumes it on later ones; true (the fiber deleted)
/// once its body has finished.
bool WadStream_RunOnFiber(WadFiberBody body, void* argument, const char* fiberName);
/// From work on the fiber: back to the frame when the slice is used (always with `force`).
/// False when the level being initialised is no longer wanted.
bool WadStream_FiberYield(bool force);
/// At most one finished unload per call; true when none is pending.
bool WadStream_StepUnloads();
void WadStream_BeginLevelUnload(WadLevelRecord* record, bool free);
void WadStream_FinishLevelUnload(WadLevelRecord* record, bool free);
void WadStream_DropLevelPickup(WadPickupSlot* subSlot);
/// 0 nothing to abort, 1 still unwinding, 2 aborted (or the loader was idle).
int32_t WadStream_AbortLoad();
float WadStream_GetFiberBudget();
/// The memory token shared with the video player: 0 free, 1 streaming, 2 video.
int32_t* WadStream_MemoryToken();

// Package slots released (with or without the memory)

void WadStream_ReleaseLevelSlot(WadLevelSlot* slot, bool free);
void WadStream_ReleaseRsrcSlot(WadRsrcSlot* slot, bool free);

// Package teardown, reset and restart

/// Every module that keeps pointers into the package lets go of them, in a fixed order.
void WadStream_TearDownContext(wadContext* context, bool free);
/// The player's controller and motion record drop the package; unless `keepAnimLoads` the
/// animation loader cancels the package's loads.
void WadStream_ReleasePlayerRefs(wadContext* context, bool keepAnimLoads);
/// Animation-bank references bound between the package and every other loaded one, both ways.
int32_t WadStream_ResolveCrossRefs(wadContext* context);
/// A checkpoint restart without a save load is under way with a restart requested: slot
/// releases unload in place and keep the memory.
bool WadStream_KeepMemory();
/// Resets streaming; `hard` empties the catalogues unless memory is kept for a checkpoint restart.
void WadStream_Reset(bool hard);
/// Reset, then the save is read and applied by the next idle updates (a save named
/// "checkpoint" is read from the checkpoint file first).
void WadStream_LoadGame(const char* saveName);
/// The levels dropped for a load: streaming is reset (unless a checkpoint restart's own unload
/// did that) and a level's initialisation under way is cancelled.
void WadStream_DropLevelsForLoad();
/// Empties the wanted list and the location state and asks for the restart task.
void WadStream_RequestRestart();
bool WadStream_RestartRequested();
void WadStream_StepRestart();
/// Set by the game flow once its level started, cleared by a quit or a restart.
void WadStream_SetLevelStarted(bool started);
bool WadStream_LevelStarted();

// Dependencies and start-up

/// Empties the catalogues, turns the Lua attach on and takes the fiber scratch block.
void WadStream_Init();
/// "R_Perm" in blocking mode and the global tables; false when "R_Perm" cannot be read.
bool WadStream_Start();
/// Frees what Init and Start made (exit).
void WadStream_Release();
void WadStream_RegisterRsrcNeed(WadLevelRecord* level, const char* rsrcName);
void WadStream_ReadSignature(WadLevelRecord* level);
void WadStream_ReadResourceWads(WadLevelRecord* level);
bool WadStream_ResolveRsrcs(WadLevelRecord* level);
void WadStream_ConnectRsrcs(WadLevelRecord* level);
void WadStream_ReleaseUnneededRsrcs();
/// Resource records whose bit is set, in index order; their number.
int32_t WadStream_ListRsrcs(const uint64_t mask[kWadRsrcRecordCount / 64], WadRsrcRecord** out);
void WadStream_ReloadDependencyGraph();
void WadStream_ApplyWadInfo(wadContext* context, const char* name);
void WadStream_CreateMemoryPools(wadContext* context, const dc::tWadInfo* info);
void WadStream_CreateLuaMemory(wadContext* context, const dc::tWadInfo* info);
void WadStream_DropLevelLua(wadContext* context);
wadContext* WadStream_PermContext();

// Size table and global tables

/// The heap size of "WAD_" + name rounded up to 2 MiB; false when the table has no such row.
bool WadStream_GetHeapSize(const char* name, uint64_t* out);
void WadStream_SetLoaderHeapSize(const char* name);
int32_t WadStream_GetGroup(const char* name);
/// The package information (the size table) by package name: the row of "WAD_" + name, and the
/// package number level records keep in flag bits 2-9 (WadStream_GetGroup); -1 when absent.
int32_t PackageInfo_FindIndex(const char* name);
int32_t PackageInfo_GetPackageNumber(const char* name);
const dc::tWadSizeTable* WadStream_SizeTable();
const dc::tWadLoadTable* WadStream_LoadTable();
const dc::tGlobal* WadStream_GlobalTable();

// Resident, language, player and pickup packages

/// The resident (UI) packages wanted now: listed names not among `names` lose the wanted bit
/// (their packages are let go), named ones get it, and a new package name is appended (64 at
/// most; others refused and logged). Names compare without case.
void WadStream_SetResidentList(int32_t count, const char* const* names);
bool WadStream_IsResidentLoaded(const char* name);
bool WadStream_AreResidentsLoaded();
wadContext* WadStream_FirstResidentContext();
wadContext* WadStream_NextResidentContext(const wadContext* context);
WadResidentEntry* WadStream_FindResidentByContext(const wadContext* context);
int32_t WadStream_CurrentResidentIndex();
void WadStream_LoadLanguageNow();
int32_t WadStream_LoadedLanguage();
wadContext* WadStream_PlayerContext();
/// The "Player" entity's stand-in (wad_stream_player.cpp): the hero's object made from its
/// creature type's template in the player package, and destroyed, unless a level-entity creator
/// is installed; off takes it away.
void WadStream_InstallHeroObject(bool on);
void WadStream_SetWantedPickup(int32_t slot, int32_t pickupId, int32_t variant);
void WadStream_ClearWantedPickup(int32_t slot);
bool WadStream_IsPickupReady(int32_t slot);
bool WadStream_IsPickupLoading(int32_t slot);
wadContext* WadStream_FindPickupPackage(int32_t pickupId);
wadContext* WadStream_FindLevelPickup(const WadLevelSlot* slot, int32_t pickupId);
int32_t WadStream_LoadedPickupCount();
wadContext* WadStream_LoadedPickup(int32_t index);
bool WadStream_FindPickupClient(const void* address, svrClient** outClient, wadContext** outContext);
void WadStream_ResetPickupSlot(WadPickupSlot* slot);
WadPickupSlot* WadStream_PickupSlot(int32_t slot);
/// The package name of (pickup id, variant): the variant's name when set, else the default.
/// False when the pickup is unknown or names no package.
bool WadStream_PickupPackageName(int32_t pickupId, int32_t variant, char* out, size_t outSize);
