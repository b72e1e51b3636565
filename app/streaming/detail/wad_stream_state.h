// The streaming manager's one state record and the helpers its files share. Main thread.
#pragma once

#include "app/streaming/wad_stream.h"
#include "app/streaming/wad_stream_json.h"
#include "app/streaming/wad_stream_tables.h"
#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "core/memory/heap_stack.h"
#include "core/threads/fiber.h"

#include <cstdarg>
#include <cstdint>

class wadServer;

constexpr int32_t kWadExistsCacheSlots = 1024;
constexpr int32_t kWadFailedPickupCount = 16;

struct WadLoadFiber {
    sysFiber fiber; // the record of the system fiber (name, running and finished marks)
    void* argument;
    WadFiberBody body;
    bool exists;
    bool bodyFinished; // the body signalled the end of its work
    bool inside;       // the fiber is running
    int64_t resumeTicks;
    uint32_t resumes;
    uint32_t checks;
    uint32_t checksSinceSwitch;
    float totalSeconds;
    int32_t goDepthAtCreate;
    HeapStackSave heaps;       // the fiber's heap stack while it is switched out
    HeapStackSave callerHeaps; // the frame's while the fiber runs
};

struct WadExistsEntry {
    uint64_t hash;
    uint32_t checkedFrame;
    uint8_t exists;
    uint8_t used;
};

struct WadPendingWanted {
    char names[kWadWantedListCapacity][kWadLevelNameSize];
    int32_t count;
    bool pending;
};

/// What the location evaluation remembers between frames.
struct WadLocationState {
    wadContext* lastPackage; // the last evaluated (package, zone) pair
    uint64_t lastZone;
    wadContext* lastNoZone; // the last package evaluated without a zone
    wadContext* reportPackage;
    uint64_t reportZone;
    uint32_t reportFrame;
    bool reported;
    bool force;
};

struct WadStreamState {
    WadLevelRecord levels[kWadLevelRecordCount];
    int32_t levelCount;
    WadRsrcRecord rsrcs[kWadRsrcRecordCount];
    int32_t rsrcCount;
    WadLevelSlot levelSlots[kWadLevelSlotCount];
    WadRsrcSlot rsrcSlots[kWadRsrcSlotCount];
    WadPickupSlot pickupSlots[kWadPickupSlotCount];
    int32_t wantedPickupId[kWadPickupSlotCount];
    int32_t wantedVariant[kWadPickupSlotCount];
    wadContext* loadedPickups[kWadLoadedPickupCapacity];
    int32_t loadedPickupCount;
    WadResidentEntry residents[kWadResidentCount];
    int32_t residentCount;

    // Language and player packages
    wadContext* languageContext;
    int32_t languageLoaded;  // -1 until one was loaded
    int32_t languageLoading; // the index being read
    wadContext* playerContext;
    char playerFailed[kWadLevelNameSize]; // a player package whose load made nothing
    wadContext* permContext;

    // The task
    eWadTask task;
    int32_t step;
    WadLevelRecord* currentLevel; // loaded, parked or unloaded by tasks 2 and 9
    WadRsrcRecord* currentRsrc;
    WadLevelRecord* initLevel; // task 8
    int32_t initGoPool;        // task 8's pooled objects made so far: the entry and its count
    uint32_t initGoCount;
    int32_t currentResident; // task 5, -1
    WadPickupSlot* currentPickup;
    int32_t currentPickupId;
    int32_t currentVariant;
    bool abortable;
    bool aborting; // the level being initialised stopped being wanted
    bool restartRequested;
    bool levelStarted; // the game flow's first level is up
    bool dropPickupsAndPlayer;
    int32_t memoryToken;
    bool luaAttach;
    int64_t lastStepTicks;
    float lastStepSeconds;

    // Global tables
    const dc::tWadSizeTable* sizeTable;
    const dc::tWadLoadTable* loadTable;
    const dc::tGlobal* globalTable;
    WadDataView sizeView;
    WadDataView globalView;
    WadDataView loadView;
    bool batchPending; // a load batch waits for its levels
    bool busy;         // load batches refused
    int32_t currentLevelIndex;
    bool locks[kWadStreamLockCount];
    uint64_t exclusions[kWadExclusionCapacity];
    int32_t exclusionCount;

    // The dependency graph of a package build
    void* graph;      // the parsed document, or null
    void* graphBlock; // its memory

    // The loading fiber
    WadLoadFiber fiber;
    void* fiberScratch;
    uint32_t fiberStackBytes;

    int32_t failedPickups[kWadFailedPickupCount][2]; // (id, variant) whose load made nothing
    int32_t failedPickupNext;

    WadPendingWanted pendingWanted;
    WadLocationState location;
    WadExistsEntry exists[kWadExistsCacheSlots];
};

WadStreamState& WadStream_State();

namespace wad_stream_detail {
inline WadStreamState& StreamState() {
    return WadStream_State();
}
inline WadLoadFiber& F() {
    return WadStream_State().fiber;
}
} // namespace wad_stream_detail
using wad_stream_detail::F;
using wad_stream_detail::StreamState;

/// The step runs again on the next frame.
inline void WadStream_RepeatStep() {
    --WadStream_State().step;
}
/// Empties the catalogues and every slot (the tables and the scratch block stay).
void WadStream_ClearCatalogue();

// Shared helpers

/// A line of the streamer's log (the crash log and the debug output).
void WadStream_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Writes "<what> '<name>' [0x... - 0x...]" with the package's heap range.
void WadStream_LogPackage(const char* what, const wadContext* context);
/// A finished package's target assets give the templates they name their camera targets
/// (goServer_LinkTargetAssets), logged when any did.
void WadStream_LinkTargetAssets(wadContext* context);
/// After a package loaded: "Loaded", once its target assets are linked.
void WadStream_AfterLoad(wadContext* context);
wadServer* WadStream_Server();
/// The package's own heap (or the heap it borrowed), or null.
HeapZone* WadStream_HeapOf(const wadContext* context);
/// Pushes the package on the package server and its heap on the thread's heap stack; Pop
/// undoes both.
void WadStream_PushPackage(wadContext* context);
void WadStream_PopPackage();
/// The loader's current load steps one slice; true while it goes on.
bool WadStream_LoaderBusy();
/// Takes the context the loader published (null when the load made none).
wadContext* WadStream_TakePublished();
/// Starts reading "<file>.wad" with its heap size from the size table and `id` as the package
/// id the loader stamps; false (the id cleared) when the read cannot start.
bool WadStream_StartLoad(const char* file, int32_t id);
/// The package a finished load made (null when none), the loader's package id cleared.
wadContext* WadStream_TakeLoad();
/// The memory token with the streamer's value; false while another user holds it.
bool WadStream_TakeToken();
void WadStream_ReleaseToken();
int32_t WadStream_LevelIndex(const WadLevelRecord* record);
int32_t WadStream_RsrcIndex(const WadRsrcRecord* record);
bool WadStream_MaskHas(const uint64_t* mask, int32_t bit);
void WadStream_MaskSet(uint64_t* mask, int32_t bit);
/// A lowest free slot, or null.
WadLevelSlot* WadStream_FreeLevelSlot();
WadRsrcSlot* WadStream_FreeRsrcSlot();
/// The host path of a regular file "<name><extension>" in the package folder; false when
/// there is none.
bool WadStream_FindPackageFile(const char* name, const char* extension, char* out, size_t outSize);
/// "R_" + name into out; false when it does not fit.
bool WadStream_RsrcFileName(const char* name, char* out, size_t outSize);
/// The level record's resource need bits are cleared in both directions.
void WadStream_ClearNeeds(WadLevelRecord* level);
/// The package's unload actions are all done (or it has none pending); polls them once.
bool WadStream_UnloadDone(wadContext* context, bool full);
/// Connects a level and runs its start (behaviours, its UI context) with it current.
void WadStream_StartLevel(wadContext* context);
/// The task ends (in task `next`, usually idle).
void WadStream_EndTask(eWadTask next = kWadTaskIdle);

// Task steps (each runs one step of the current task)
void WadStream_StepLoadLevel();
void WadStream_StepLoadRsrc();
void WadStream_StepInitLevel();
void WadStream_StepUnloadLevel();
void WadStream_StepWaitAnimation();
void WadStream_StepLanguage();
void WadStream_StepResident();
void WadStream_StepPlayer();
void WadStream_StepPickup();
/// The package's tWadInfo ("WAD_" + name, type 271) in the package and its dependencies.
const dc::tWadInfo* WadStream_FindWadInfo(wadContext* context, const char* name);
/// The required pickups of a level package (from its tWadInfo); their number (at most 16).
int32_t WadStream_RequiredPickups(wadContext* context, const char* levelName, int32_t* out);
/// Frees the dependency graph document.
void WadStream_ReleaseDependencyGraph();
/// Pickup packages whose load made nothing are not chosen again until wanted anew.
void WadStream_NotePickupFailure(int32_t pickupId, int32_t variant);
void WadStream_ClearPickupFailure(int32_t pickupId, int32_t variant);
bool WadStream_PickupFailed(int32_t pickupId, int32_t variant);
/// Fiber bodies.
void WadStream_UnloadBody(void* argument);
void WadStream_ConstructBody(void* argument);
/// Fiber scratch for a body: a fresh allocation scope over the scratch block.
struct WadFiberScope {
    AllocScope scope;
    FrameStackAllocator stack;
};
void WadStream_EnterFiberScope(WadFiberScope* record);
void WadStream_LeaveFiberScope(WadFiberScope* record);
