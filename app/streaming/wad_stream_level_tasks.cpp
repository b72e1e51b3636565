// The level and resource tasks: loading (or reactivating) a level or resource package,
// initialising a loaded level, parking a level, and bringing a level's connection in line with
// its flags. One step per call; a step that must repeat takes its counter back.
#include "app/streaming/detail/wad_stream_state.h"

#include "app/boot/game_init.h"
#include "app/seams.h"
#include "app/streaming/companion.h"
#include "app/streaming/level_capture.h"
#include "app/streaming/stream_flow.h"
#include "app/streaming/wad_stream_neighbours.h"
#include "app/streaming/wad_stream_wind.h"
#include "core/system/timer.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/behaviour/bhvr_broadcast.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "resources/external_file_loader.h"
#include "resources/wad_context.h"
#include "resources/wad_finish.h"
#include "resources/wad_server.h"
#include "save/level_save_slot.h"
#include "ui/ui_event.h"
#include "ui/ui_frame.h"

#include <cstring>
#include <strings.h>

// The save slots are indexed like the level slots.
static_assert(kWadLevelSlotCount == int32_t(kLevelSaveSlotCount));

namespace {

constexpr const char kCompanionPackage[] = "Son00";

// Measures the time between successive calls, made when a level load gets under way and when an
// initialisation starts. The first call just stores the time and leaves lastStepSeconds alone.
void NoteStepTime() {
    const int64_t now = Timer_GetTicks();
    if (StreamState().lastStepTicks != 0)
        StreamState().lastStepSeconds = Timer_ElapsedSeconds(now, StreamState().lastStepTicks);
    StreamState().lastStepTicks = now;
}

// The current record is cleared before the task changes, so a later step cannot work on a record
// whose task has ended.
void EndLevelTask(eWadTask next = kWadTaskIdle) {
    StreamState().currentLevel = nullptr;
    WadStream_EndTask(next);
}

void EndRsrcTask(eWadTask next = kWadTaskIdle) {
    StreamState().currentRsrc = nullptr;
    WadStream_EndTask(next);
}

/// The abort check before a load step: true when the step is not to run.
bool AbortLoadStep(uint32_t* flags, uint32_t wanted, uint32_t pending, uint32_t aborted, const char* prefix,
                   const char* name, void (*end)(eWadTask)) {
    // A step runs if no abort is pending and the package is either wanted or in a stretch that
    // must not be interrupted. Once an abort is pending it is followed up even if the package is
    // wanted again.
    if ((*flags & pending) == 0 && ((*flags & wanted) != 0 || !StreamState().abortable)) return false;
    switch (WadStream_AbortLoad()) {
    // The abort needs more time: the mark makes the next call ask again, and the step counter has
    // not moved yet.
    case 1:
        *flags |= pending;
        return true;
    // The abort is complete. The token is given back here because the load steps that would have
    // done so will not run. A resource load passes 0 as its aborted bit, so it leaves no mark.
    case 2:
        WadStream_Log("Aborting load of '%s%s'", prefix, name);
        *flags = (*flags & ~pending) | aborted;
        ExternalFileLoader_SetPendingWadId(-1);
        WadStream_ReleaseToken();
        end(kWadTaskIdle);
        return true;
    default:
        return false;
    }
}

/// A load that ended without a package: nothing goes into a slot, and the package is not tried
/// again until it is wanted anew.
void LoadMadeNothing(const char* file, uint32_t* flags, uint32_t failedBit) {
    // The failed bit also matters to others: FastTravel_WantedLevels skips a level that carries
    // it, so a journey does not wait for it. The read token is given back here, so callers must
    // not count on still holding it.
    WadStream_Log(
        "WadStream: the load of '%s' made no package; it is not tried again until it is wanted anew", file);
    *flags |= failedBit;
    WadStream_ReleaseToken();
}

/// Starts the read of a package into a slot of its kind: false (logged) when none is free or
/// the read cannot start.
bool StartRead(const char* file, int32_t id, bool levelSlot) {
    // The slot is looked for but not reserved. It is filled after the read, which is why the load
    // steps search for a free one again at that point.
    if (levelSlot ? WadStream_FreeLevelSlot() == nullptr : WadStream_FreeRsrcSlot() == nullptr) {
        WadStream_Log("WadStream: every %s slot is taken; '%s' is not loaded now",
                      levelSlot ? "level" : "resource", file);
        return false;
    }
    return WadStream_StartLoad(file, id);
}

} // namespace

// Loads one level over many calls: make room, unload on the fiber, take the read token, start the
// read, wait for it, then place the package in a slot. Objects are not built here;
// WadStream_StepInitLevel does that later. A parked level skips all of the reading.
void WadStream_StepLoadLevel() {
    WadStreamState& s = StreamState();
    WadLevelRecord* record = s.currentLevel;
    if (record == nullptr) {
        WadStream_EndTask();
        return;
    }
    if (record->id == -1) record->id = WadStream_GetOrAddLevel(record->name, false);
    // Comes before the counter is advanced, so a call held up by an abort leaves the step where it
    // was.
    if (AbortLoadStep(&record->flags, kWadLevelWanted, kWadLevelAbortPending, kWadLevelLoadAborted, "",
                      record->name, &EndLevelTask))
        return;
    // Advanced up front: a plain return moves on to the next step, and WadStream_RepeatStep takes
    // the advance back.
    const int32_t step = s.step++;
    switch (step) {
    case 0:
        s.abortable = true;
        return;
    case 1:
        NoteStepTime();
        if ((record->flags & kWadLevelParked) != 0) {
            // Reactivated without a read: its package is still in its slot.
            if (WadLevelSlot* slot = WadStream_SlotOfRecord(record);
                slot != nullptr && slot->context != nullptr) {
                WadStream_Server()->PushContext(slot->context);
                WadStream_Server()->PopContext();
            }
            // The marks of the earlier unload are removed so that the level counts as loaded
            // again, and the task ends with the same follow-up as a fresh read.
            record->flags &= ~(kWadLevelParked | kWadLevelUnloadFrees | kWadLevelUnloadBegun);
            WadStream_ReadResourceWads(record);
            EndLevelTask(kWadTaskWaitAnimation);
            return;
        }
        if (!WadStream_MakeRoom(record->name, true)) return WadStream_RepeatStep();
        // Aborts are blocked while the unloads run in the next step, so a fiber that has begun
        // them is resumed until it is done.
        s.abortable = false;
        return;
    case 2:
        if (!WadStream_RunOnFiber(&WadStream_UnloadBody, nullptr, "Unloading wads to make room for level"))
            return WadStream_RepeatStep();
        s.abortable = true;
        return;
    case 3:
        // From here on the token is held, and each way out of the task has to give it back: a
        // failed start, an abort, a load that made nothing, or the normal end.
        if (!WadStream_TakeToken()) return WadStream_RepeatStep();
        return;
    case 4:
        if (WadStream_LoaderBusy()) return WadStream_RepeatStep();
        if (!StartRead(record->name, record->id, true)) {
            WadStream_ReleaseToken();
            EndLevelTask();
        }
        return;
    default:
        break;
    }
    // Step 5 and later: the read.
    if (WadStream_LoaderBusy()) {
        // Once the loader has published a context the token is released early, though the loader
        // is still busy. The counter then advances, which changes nothing, as every step from 5 up
        // lands here.
        if (ExternalFileLoader_GetPublishedContext() == nullptr) return WadStream_RepeatStep();
        WadStream_ReleaseToken();
        return;
    }
    wadContext* context = WadStream_TakeLoad();
    WadLevelSlot* slot = WadStream_FreeLevelSlot();
    // A package that arrives when no slot is free is unloaded, as nothing would own it otherwise.
    if (context == nullptr || slot == nullptr) {
        if (context != nullptr) WadStream_Unload(context);
        LoadMadeNothing(record->name, &record->flags, kWadLevelLoadFailed);
        EndLevelTask();
        return;
    }
    // Slot and record must point at each other. The record keeps the slot's position in the array,
    // so the fourth slot is stored as 3, and the same number picks the save slot.
    slot->record = static_cast<int16_t>(WadStream_LevelIndex(record));
    slot->context = context;
    record->slot = static_cast<int32_t>(slot - s.levelSlots);
    LevelSaveSlot_Place(uint32_t(record->slot), context, slot->record, context->wadId);
    // Makes the package's own heap current for the work below. It is popped again before the task
    // ends, so later code does not allocate from it.
    Mem_PushHeap(WadStream_HeapOf(context));
    WadStream_ResolveCrossRefs(context);
    WadStream_ReleaseToken();
    WadStream_ReadResourceWads(record);
    // The level may have stopped being wanted during the read. It is still placed, but its
    // resource packages are not connected.
    if ((record->flags & kWadLevelWanted) != 0) WadStream_ConnectRsrcs(record);
    WadStream_AfterLoad(context);
    Mem_PopHeap();
    EndLevelTask(kWadTaskWaitAnimation);
}

// The same course as WadStream_StepLoadLevel with one step fewer, except that the package is also
// connected and finished at the end, since no separate initialisation follows for it.
void WadStream_StepLoadRsrc() {
    WadStreamState& s = StreamState();
    WadRsrcRecord* record = s.currentRsrc;
    if (record == nullptr) {
        WadStream_EndTask();
        return;
    }
    if (AbortLoadStep(&record->flags, kWadRsrcWanted, kWadRsrcAbortPending, 0, "R_", record->name,
                      &EndRsrcTask))
        return;
    // Two characters longer than the record's name, for the "R_" prefix of the file name.
    char file[kWadRsrcNameSize + 2];
    WadStream_RsrcFileName(record->name, file, sizeof file);
    const int32_t step = s.step++;
    switch (step) {
    case 0:
        s.abortable = true;
        // The package is still in its slot and is set up again in place, without a read. The flag
        // is cleared first, so the request is served once. The heap's in-use mark is lifted while
        // the package is set up and put back afterwards.
        if ((record->flags & kWadRsrcReactivate) != 0) {
            record->flags &= ~kWadRsrcReactivate;
            if (const WadRsrcSlot* slot = WadStream_RsrcSlotOfRecord(record);
                slot != nullptr && slot->context) {
                wadContext* context = slot->context;
                Heap_SetInUseMark(WadStream_HeapOf(context), false);
                context->Reinit();
                WadStream_Connect(context, false);
                if ((record->flags & kWadRsrcForced) == 0) context->IndexEffectParms();
                Heap_SetInUseMark(WadStream_HeapOf(context), true);
            }
            EndRsrcTask(kWadTaskWaitAnimation);
            return;
        }
        if (!WadStream_MakeRoom(file, true)) return WadStream_RepeatStep();
        s.abortable = false;
        return;
    case 1:
        if (!WadStream_RunOnFiber(&WadStream_UnloadBody, nullptr, "Unloading wads to make room for rsrc"))
            return WadStream_RepeatStep();
        s.abortable = true;
        return;
    case 2:
        if (!WadStream_TakeToken()) return WadStream_RepeatStep();
        return;
    case 3:
        if (WadStream_LoaderBusy()) return WadStream_RepeatStep();
        if (!StartRead(file, -1, false)) {
            WadStream_ReleaseToken();
            EndRsrcTask();
        }
        return;
    default:
        break;
    }
    if (WadStream_LoaderBusy()) {
        if (ExternalFileLoader_GetPublishedContext() != nullptr) WadStream_ReleaseToken();
        // Unlike the level load, this repeats the step even after a context has been published.
        return WadStream_RepeatStep();
    }
    wadContext* context = WadStream_TakeLoad();
    WadRsrcSlot* slot = WadStream_FreeRsrcSlot();
    if (context == nullptr || slot == nullptr) {
        if (context != nullptr) WadStream_Unload(context);
        LoadMadeNothing(file, &record->flags, kWadRsrcLoadFailed);
        EndRsrcTask();
        return;
    }
    slot->record = static_cast<int16_t>(WadStream_RsrcIndex(record));
    slot->context = context;
    record->slot = static_cast<int32_t>(slot - s.rsrcSlots);
    Mem_PushHeap(WadStream_HeapOf(context));
    // Connection, spawn pools, package information, FinishLoad and cross references are done in
    // this one call, with the package's heap current. The companion is spawned after them, so it
    // finds a finished package.
    WadStream_Connect(context, false);
    if ((record->flags & kWadRsrcForced) != 0) WadStream_SetUpWind(context, nullptr);
    goSpawnPoolSet_CreateFromPackage(context);
    WadStream_ApplyWadInfo(context, file);
    wadContext::FinishLoad(context);
    WadStream_ResolveCrossRefs(context);
    if (strcasecmp(record->name, kCompanionPackage) == 0) Companion_Spawn();
    Heap_SetInUseMark(WadStream_HeapOf(context), true);
    WadStream_AfterLoad(context);
    WadStream_ReleaseToken();
    Mem_PopHeap();
    EndRsrcTask(kWadTaskWaitAnimation);
}

// Initialises a loaded level over nine steps and a closing one. An abort does not jump out: it
// sets a flag, the remaining steps skip their work or undo it, and the closing step tidies up.
// That way a fiber or a collecting package is not left behind halfway.
void WadStream_StepInitLevel() {
    WadStreamState& s = StreamState();
    WadLevelRecord* record = s.initLevel;
    WadLevelSlot* slot = WadStream_SlotOfRecord(record);
    wadContext* context = slot != nullptr ? slot->context : nullptr;
    if (record == nullptr || context == nullptr) {
        s.initLevel = nullptr;
        WadStream_EndTask();
        return;
    }
    const int32_t step = s.step++;
    // Checked from step 1 to step 8, where the level can be given up. The aborting flag keeps the
    // message and the unload request from being repeated on later calls.
    if (step >= 1 && step <= 8 && (record->flags & kWadLevelWanted) == 0 && !s.aborting) {
        WadStream_LogPackage("Aborting initialization of", context);
        record->flags |= kWadLevelUnloadRequested;
        s.aborting = true;
    }
    switch (step) {
    case 0:
        NoteStepTime();
        context->Reinit();
        // These two counters carry the progress of step 2 from one call to the next.
        s.initGoPool = 0;
        s.initGoCount = 0;
        return;
    case 1: {
        const dc::tWadInfo* info = WadStream_FindWadInfo(context, record->name);
        // A level without information under its own name falls back to the "Default" entry. Step 2
        // makes the same choice, so both steps size their pools from the same entry.
        if (info == nullptr) info = WadStream_FindWadInfo(context, "Default");
        WadStream_PushPackage(context);
        WadStream_SetUpWind(context, nullptr);
        WadStream_CreateMemoryPools(context, info);
        WadStream_CreateLuaMemory(context, info);
        goSpawnPoolSet_CreateFromPackage(context);
        WadStream_PopPackage();
        return;
    }
    case 2: {
        if (s.aborting) return;
        const dc::tWadInfo* info = WadStream_FindWadInfo(context, record->name);
        if (info == nullptr) info = WadStream_FindWadInfo(context, "Default");
        WadPoolCount pools[64];
        const int32_t count = WadTables_GoPools(info, WadData_ViewOf(info), pools, 64);
        const int64_t start = Timer_GetTicks();
        WadStream_PushPackage(context);
        // Goes on where the last call stopped. With a pool of 3 and time up after its second
        // object, the state holds pool 0 and count 2, and the next call makes the third. The time
        // is tested after an object is made, so even a budget of zero makes progress.
        for (; s.initGoPool < count; ++s.initGoPool, s.initGoCount = 0) {
            for (; s.initGoCount < pools[s.initGoPool].count; ++s.initGoCount) {
                (void)goSpawnPool_CreateObjects(pools[s.initGoPool].nameHash, 1);
                if (Timer_ElapsedSeconds(Timer_GetTicks(), start) >= WadStream_GetFiberBudget()) {
                    // The early return skips the loop's own increment. Without this the object
                    // just made would be counted as missing and made again.
                    ++s.initGoCount;
                    // Each call pushes the package anew, so it has to be popped on this way out as
                    // well.
                    WadStream_PopPackage();
                    return WadStream_RepeatStep();
                }
            }
        }
        WadStream_PopPackage();
        return;
    }
    case 3:
        if (s.aborting) return;
        WadStream_PushPackage(context);
        LevelState_LoadPendingFull(&record->saved[kWadSavedFull]);
        LevelState_LoadPendingSoft(&record->saved[kWadSavedSoft]);
        WadStream_PopPackage();
        // Set after the saved state is loaded and before construction begins. Step 5 then finishes
        // the load or, after an abort, clears the collecting package.
        wadSetCollectingWad(context);
        return;
    case 4:
        // There is no abort test here: a fiber already begun has to be resumed until it ends.
        // WadStream_FiberYield tells the body to stop by returning false once the level is
        // unwanted.
        if (!WadStream_RunOnFiber(&WadStream_ConstructBody, context, "Constructing GOs"))
            return WadStream_RepeatStep();
        return;
    case 5:
        if (s.aborting)
            wadSetCollectingWad(nullptr);
        else
            wadContext::FinishLoad(context);
        return;
    case 6:
        if (!s.aborting) LevelState_ApplyPending(record->id);
        return;
    case 7:
        return;
    case 8:
        if (!s.aborting) {
            // This is the flag FastTravel_WantedLevels waits for, so it is set after construction
            // and the saved state are done.
            record->flags |= kWadLevelInitialised;
            WadStream_ActivateLevel();
        }
        // Done after an abort too, as the package stays in its slot until it is unloaded.
        Heap_SetInUseMark(WadStream_HeapOf(context), true);
        return;
    default:
        break;
    }
    // The initialised flag tells the two endings apart: set after a full run, absent after an
    // abort.
    if ((record->flags & kWadLevelInitialised) != 0) {
        // Levels marked as a batch share one loading event. With A and B initialised and C not,
        // their marks are cleared but the batch stays pending; when C ends, nothing remains and
        // the event goes out, unless UI events are suppressed.
        if (s.batchPending) {
            bool remaining = false;
            for (int32_t i = 0; i < s.levelCount; ++i) {
                WadLevelRecord& member = s.levels[i];
                if ((member.flags & kWadLevelBatch) == 0) continue;
                if ((member.flags & kWadLevelInitialised) != 0)
                    member.flags &= ~kWadLevelBatch;
                else
                    remaining = true;
            }
            if (remaining) {
                UI_PostEvent(kUiEvtLevelInitialising, reinterpret_cast<uintptr_t>(record->name));
                s.initLevel = nullptr;
                WadStream_EndTask();
                return;
            }
            s.batchPending = false;
            if (!WadNeighbour_UiEventsSuppressed()) UI_PostEvent(kUiEvtLoading, 0); // the batch ended
        }
        UI_PostEvent(kUiEvtLevelInitialising, reinterpret_cast<uintptr_t>(record->name));
    } else {
        // Takes back what step 1 made: the spawn pools and the level's Lua memory.
        goSpawnPoolSet_Destroy(context);
        WadStream_DropLevelLua(context);
    }
    s.initLevel = nullptr;
    WadStream_EndTask();
}

// The package is connected first; behaviours and UI are then run once with it current, so that
// what they look up and allocate belongs to this level.
void WadStream_StartLevel(wadContext* context) {
    WadStream_Connect(context, false);
    WadStream_PushPackage(context);
    bhvrServer_RunImmediate(bhvrServer_Get());
    UI_SetupPackage(true);
    WadStream_PopPackage();
}

// Compares the record's active flag with the state of the package and acts on a difference. It
// works on the level being initialised, so initLevel must still be set.
void WadStream_ActivateLevel() {
    WadStreamState& s = StreamState();
    WadLevelRecord* record = s.initLevel;
    WadLevelSlot* slot = WadStream_SlotOfRecord(record);
    wadContext* context = slot != nullptr ? slot->context : nullptr;
    if (context == nullptr) return;
    const bool active = (record->flags & kWadLevelActive) != 0;
    if (active && !context->IsActive()) {
        // An unload had begun and the slot had already let go of its record. The two are linked
        // again and the level is marked parked, which leaves it to the load task's reactivation
        // path.
        if ((record->flags & kWadLevelUnloadBegun) != 0 && slot->record < 0) {
            record->flags |= kWadLevelParked;
            slot->record = static_cast<int16_t>(WadStream_LevelIndex(record));
        } else {
            WadStream_StartLevel(context);
        }
    } else if (!active && context->IsActive()) {
        WadStream_Disconnect(context);
        // A level still wanted is just disconnected and keeps its initialised state. One that is
        // unwanted is torn down and its slot released, and it then counts as parked.
        if ((record->flags & kWadLevelWanted) == 0) {
            context->wadFlags |= kWadFlagUnloadRequested;
            WadStream_TearDownContext(context, false);
            WadStream_ReleaseLevelSlot(slot, false);
            record->flags &=
                ~(kWadLevelBatch | kWadLevelInitialised | kWadLevelUnloadBegun | kWadLevelUnloadFrees);
            record->flags |= kWadLevelParked;
        }
    }
    WadStream_ReapplyFlowPause();
}

// Unloads a level in four calls. Step 1 is deliberately empty of work and puts a whole call
// between the beginning and the end of the unload.
void WadStream_StepUnloadLevel() {
    WadStreamState& s = StreamState();
    WadLevelRecord* record = s.currentLevel;
    if (record == nullptr) {
        WadStream_EndTask();
        return;
    }
    const int32_t step = s.step++;
    switch (step) {
    case 0:
        WadStream_BeginLevelUnload(record, false);
        return;
    case 1:
        return;
    case 2:
        WadStream_FinishLevelUnload(record, false);
        return;
    default:
        // The request is cleared so that it is not served twice. The parked mark sends a later
        // load of this level down the path without a read.
        record->flags = (record->flags & ~kWadLevelUnloadRequested) | kWadLevelParked;
        EndLevelTask();
        return;
    }
}
