// Making room: the eviction candidates and their order, the start of level, resource and
// pickup unloads, the pass that finishes them one package per call, the release of slots, and
// the abort of a running load.
#include "app/streaming/detail/wad_stream_state.h"

#include "app/boot/game_init.h"
#include "app/seams.h"
#include "app/services/presentation/video_services.h"
#include "app/streaming/level_capture.h"
#include "core/memory/heap_zone.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "resources/external_file_loader.h"
#include "resources/wad_context.h"
#include "resources/wad_finish.h"
#include "resources/wad_server.h"
#include "save/level_save_slot.h"

#include <algorithm>
#include <iterator>

namespace {

/// Marks go only on heaps the package made (a borrowed heap belongs to someone else) or on a
/// global pickup slot's heap.
bool OwnsHeap(const wadContext* context) {
    // Callers read context->scope.heap straight after this returns true, so the null heap test
    // belongs here. A package with its own scope over a borrowed heap fails on ownsHeap, and its
    // heap is left unmarked.
    return context != nullptr && context->ownsScope && context->ownsHeap && context->scope.heap != nullptr;
}

// Null is accepted because WadStream_DropLevelPickup may have found no heap to mark. The mark is
// taken off again in FinishPickupUnload, since a global pickup slot's heap outlives the package
// that was read into it.
void SetReleaseMark(HeapZone* heap, bool on) {
    if (heap == nullptr) return;
    if (on)
        heap->flags |= kZF_IgnoreFrees;
    else
        heap->flags &= ~kZF_IgnoreFrees;
}

// A pointer range test over the global slot array. The pickup slots embedded in a WadLevelSlot lie
// outside that array and answer false, which is how the two kinds are told apart.
bool IsGlobalPickupSlot(const WadPickupSlot* slot) {
    return slot >= StreamState().pickupSlots && slot < StreamState().pickupSlots + kWadPickupSlotCount;
}

// Removes by moving the last entry into the gap, so the order of the list is not kept: taking A
// out of A, B, C leaves C, B and a cleared third entry. When the match is itself the last entry it
// is copied onto itself and then cleared. A package that is not listed changes nothing.
void RemoveLoadedPickup(const wadContext* context) {
    WadStreamState& s = StreamState();
    for (int32_t i = 0; i < s.loadedPickupCount; ++i) {
        if (s.loadedPickups[i] != context) continue;
        s.loadedPickups[i] = s.loadedPickups[--s.loadedPickupCount];
        s.loadedPickups[s.loadedPickupCount] = nullptr;
        return;
    }
}

/// The pickup package of a slot has finished its unload actions: it goes, a global slot's heap
/// starts again empty, and the slot is reset.
void FinishPickupUnload(WadPickupSlot* slot) {
    wadContext* package = slot->context;
    // The package goes before its heap is reset, because it was loaded into that heap and still
    // needs the memory while it is being unloaded.
    if (package != nullptr) WadStream_Unload(package);
    if (IsGlobalPickupSlot(slot) && slot->heap != nullptr) {
        Mem_ResetHeap(slot->heap);
        // Without this the next package read into the slot would inherit kZF_IgnoreFrees from the
        // one that just left.
        SetReleaseMark(slot->heap, false);
    }
    WadStream_ResetPickupSlot(slot);
}

/// The start every package unload shares: its heap loses the in-use mark (and takes the
/// release mark when the memory goes), the unload is requested, the package torn down and its
/// unload actions begun.
void BeginPackageUnload(wadContext* context, bool free) {
    if (OwnsHeap(context)) {
        Heap_SetInUseMark(context->scope.heap, false);
        if (free) SetReleaseMark(context->scope.heap, true);
    }
    context->wadFlags |= kWadFlagUnloadRequested;
    WadStream_TearDownContext(context, free);
    // This begins the unload actions; WadStream_UnloadDone is polled later to learn when they have
    // finished.
    context->unloadList.Unload(free);
}

// A record with no slot or no package is still marked as begun. WadStream_StepUnloads then finds
// nothing to wait for and clears the marks, so both cases end on the same path.
void BeginRsrcUnload(WadRsrcRecord* record, bool free) {
    const WadRsrcSlot* slot = WadStream_RsrcSlotOfRecord(record);
    if (wadContext* context = slot != nullptr ? slot->context : nullptr) {
        BeginPackageUnload(context, free);
        WadStream_Disconnect(context);
    }
    // The old frees bit is cleared before the new one is set, so the latest call decides whether
    // the memory goes, not an earlier one.
    record->flags =
        (record->flags & ~kWadRsrcUnloadFrees) | (free ? kWadRsrcUnloadFrees : 0) | kWadRsrcUnloadBegun;
}

// Counts just the pickup packages whose unload has begun. One that is attached but not begun does
// not hold the level back; WadStream_FinishLevelUnload removes it.
bool HasPendingSubSlot(const WadLevelSlot* slot) {
    for (const WadPickupSlot& pickup : slot->pickups)
        if (pickup.context != nullptr && (pickup.flags & kWadPickupUnloadBegun) != 0) return true;
    return false;
}

} // namespace

// Not a plain query: while the list is pending, the call runs FinishUnload and so may move the
// work on. A null context or a list that is not pending counts as done, which lets callers pass an
// empty slot's context.
bool WadStream_UnloadDone(wadContext* context, bool full) {
    return context == nullptr || (context->unloadList.flags & kUnloadListPending) == 0 ||
           context->unloadList.FinishUnload(full);
}

// Chooses loaded packages that are neither wanted nor already unloading and begins their unload;
// the memory comes back later, through WadStream_StepUnloads. A null name asks for everything that
// can go and is logged as "Quit". False means that nothing was begun; true does not promise that
// enough was found.
bool WadStream_MakeRoom(const char* name, bool free) {
    WadStreamState& s = StreamState();
    uint64_t heap = 0;
    // A heap size left at 0 makes needed 0 and also switches off the early stop in the eviction
    // loop, so every candidate is unloaded.
    if (name != nullptr && !WadStream_GetHeapSize(name, &heap)) WadStream_GetHeapSize("default", &heap);
    const uint64_t room = wadServer_LevelMemoryRoom();
    // The comparison guards an unsigned subtraction. A heap of 300 with room for 100 needs 200;
    // with room for 400 it needs 0 and not a huge wrapped value.
    const uint64_t needed = heap > room ? heap - room : 0;

    WadEvictCandidate candidates[kWadEvictCandidateCount];
    int32_t count = 0;
    for (const WadLevelSlot& slot : s.levelSlots) {
        const WadLevelRecord* record = WadStream_SlotRecord(&slot);
        if (count == kWadEvictCandidateCount) break;
        if (slot.context == nullptr || record == nullptr) continue;
        // A wanted level has to stay, and one whose unload has begun must not be torn down a
        // second time or counted again as memory to gain.
        if ((record->flags & (kWadLevelWanted | kWadLevelUnloadBegun)) != 0) continue;
        const int32_t index = WadStream_LevelIndex(record);
        candidates[count++] = {slot.context->heapSize, index, index, -1};
    }
    // Remembers where the levels end, so the resource loop below compares against levels alone
    // while it appends to the same array.
    const int32_t levelCandidates = count;
    for (const WadRsrcSlot& slot : s.rsrcSlots) {
        const WadRsrcRecord* record = WadStream_RsrcSlotRecord(&slot);
        if (count == kWadEvictCandidateCount) break;
        if (slot.context == nullptr || record == nullptr) continue;
        if ((record->flags & (kWadRsrcWanted | kWadRsrcUnloadBegun)) != 0) continue;
        const int32_t index = WadStream_RsrcIndex(record);
        // The key starts as the resource's own index and is pushed past each dependent level.
        // Resource 2 used by candidate levels 5 and 8 goes from key 2 to 6, then to 9, and so
        // sorts behind both; resource 12 would keep key 12.
        WadEvictCandidate candidate{slot.context->heapSize, index, -1, index};
        // A resource goes after every candidate level that uses it.
        for (int32_t l = 0; l < levelCandidates; ++l) {
            const WadLevelSlot* levelSlot = WadStream_SlotOfRecord(&s.levels[candidates[l].level]);
            if (levelSlot != nullptr && levelSlot->context->HasDependency(slot.context) &&
                candidate.key <= candidates[l].key)
                candidate.key = candidates[l].key + 1;
        }
        candidates[count++] = candidate;
    }

    uint64_t total = 0;
    for (int32_t i = 0; i < count; ++i) total += candidates[i].size;
    // The refusal comes before the first unload, so a false answer leaves every package as it was.
    // If VideoServices_FinishedOpen is false, the pass goes on with whatever there is, even when
    // it is too little.
    if (total < needed && VideoServices_FinishedOpen()) return false;

    // Stability matters for equal keys: levels were added first, so a level with key 6 still goes
    // before a resource that was raised to 6.
    std::stable_sort(candidates, candidates + count,
                     [](const WadEvictCandidate& a, const WadEvictCandidate& b) { return a.key < b.key; });
    uint64_t freed = 0;
    int32_t levels = 0;
    int32_t rsrcs = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (candidates[i].level >= 0) {
            WadStream_BeginLevelUnload(&s.levels[candidates[i].level], free);
            ++levels;
        } else {
            BeginRsrcUnload(&s.rsrcs[candidates[i].rsrc], free);
            ++rsrcs;
        }
        freed += candidates[i].size;
        // The stop is measured against the whole heap size, and strictly. With a heap of 300 and
        // candidates of 150, 150 and 100, the sum is 300 after two, which does not stop the loop,
        // so the third goes too.
        if (heap != 0 && freed > heap) break;
    }
    if (freed > 0)
        WadStream_Log("Freeing %zu bytes (%zu needed), %d level, %d rsrc wads for '%s' (%zu heap)",
                      static_cast<size_t>(freed), static_cast<size_t>(needed), levels, rsrcs,
                      name != nullptr ? name : "Quit", static_cast<size_t>(heap));
    return true;
}

void WadStream_BeginLevelUnload(WadLevelRecord* record, bool free) {
    WadLevelSlot* slot = WadStream_SlotOfRecord(record);
    wadContext* context = slot != nullptr ? slot->context : nullptr;
    if (context != nullptr) {
        // The capture needs the level whole, so it comes before the teardown. Its result is
        // ignored: a failed capture does not hold up the unload. The slot's position in levelSlots
        // is the index the capture takes.
        if ((record->flags & kWadLevelInitialised) != 0)
            (void)LevelState_Capture(static_cast<int32_t>(slot - StreamState().levelSlots), false);
        BeginPackageUnload(context, free);
        // Pickup packages are dropped with their memory even when the level itself keeps its own,
        // because WadStream_DropLevelPickup has no free argument.
        for (WadPickupSlot& pickup : slot->pickups)
            if (pickup.context != nullptr) WadStream_DropLevelPickup(&pickup);
        WadStream_Disconnect(context);
    }
    record->flags =
        (record->flags & ~kWadLevelUnloadFrees) | (free ? kWadLevelUnloadFrees : 0) | kWadLevelUnloadBegun;
}

void WadStream_DropLevelPickup(WadPickupSlot* sub) {
    wadContext* package = sub->context;
    if (package == nullptr) return;
    // A pickup package that borrowed its heap, for instance from its level, yields null here
    // unless the slot is a global one. Marking a borrowed heap would affect everything else that
    // lives in it.
    HeapZone* heap = OwnsHeap(package) ? package->scope.heap : IsGlobalPickupSlot(sub) ? sub->heap : nullptr;
    Heap_SetInUseMark(heap, false);
    // Leaves the loaded list when the unload begins, not when it ends, so the list does not offer
    // a package that is being torn down.
    RemoveLoadedPickup(package);
    WadStream_TearDownContext(package, true);
    WadStream_Disconnect(package);
    SetReleaseMark(heap, true);
    package->unloadList.Unload(true);
    sub->flags |= kWadPickupUnloadBegun;
}

// Finishes at most one package per call, levels before global pickups and resources. With one
// level and one resource ready and no pickups, the first call finishes the level, the second the
// resource, and the third returns true.
bool WadStream_StepUnloads() {
    WadStreamState& s = StreamState();
    // The answer is true only for a call that finds nothing pending: finishing the last package
    // still takes a call of its own.
    bool finished = false;
    bool pending = false;
    for (int32_t i = 0; i < s.levelCount; ++i) {
        WadLevelRecord& record = s.levels[i];
        if ((record.flags & kWadLevelUnloadBegun) == 0) continue;
        pending = true;
        WadLevelSlot* slot = WadStream_SlotOfRecord(&record);
        if (slot != nullptr) {
            for (WadPickupSlot& pickup : slot->pickups) {
                if (pickup.context == nullptr || (pickup.flags & kWadPickupUnloadBegun) == 0) continue;
                // Testing finished first matters, since WadStream_UnloadDone does work of its own:
                // once one package has been finished, the rest are not touched until the next
                // call.
                if (!finished && WadStream_UnloadDone(pickup.context, true)) {
                    FinishPickupUnload(&pickup);
                    finished = true;
                }
            }
        }
        // A level goes after its pickup packages, which may lie in its heap.
        const bool frees = (record.flags & kWadLevelUnloadFrees) != 0;
        if (!finished && (slot == nullptr || !HasPendingSubSlot(slot)) &&
            WadStream_UnloadDone(slot != nullptr ? slot->context : nullptr, frees)) {
            WadStream_FinishLevelUnload(&record, frees);
            finished = true;
        }
    }
    // Global pickup slots and resources are not looked at while a level is pending, so a resource
    // outlasts the unloading levels that depend on it.
    if (pending) {
        WadStream_FiberYield(true);
        return false;
    }
    for (WadPickupSlot& slot : s.pickupSlots) {
        if ((slot.flags & kWadPickupUnloadBegun) == 0) continue;
        pending = true;
        if (!finished && WadStream_UnloadDone(slot.context, true)) {
            FinishPickupUnload(&slot);
            finished = true;
        }
    }
    for (int32_t i = 0; i < s.rsrcCount; ++i) {
        WadRsrcRecord& record = s.rsrcs[i];
        if ((record.flags & kWadRsrcUnloadBegun) == 0) continue;
        pending = true;
        WadRsrcSlot* slot = WadStream_RsrcSlotOfRecord(&record);
        wadContext* context = slot != nullptr ? slot->context : nullptr;
        if (finished || !WadStream_UnloadDone(context, (record.flags & kWadRsrcUnloadFrees) != 0)) continue;
        finished = true;
        if (context != nullptr) WadStream_ReleaseRsrcSlot(slot, true);
        // Clearing kWadRsrcUnloadBegun is what ends the pending state. A record without a package
        // arrives here as well and just loses its flags and slot.
        record.flags &= ~(kWadRsrcForced | kWadRsrcUnloadBegun | kWadRsrcUnloadFrees | kWadRsrcReactivate);
        record.slot = -1;
        if (s.fiber.exists) WadStream_FiberYield(true);
    }
    if (s.fiber.exists) WadStream_FiberYield(true);
    return !pending;
}

void WadStream_FinishLevelUnload(WadLevelRecord* record, bool free) {
    WadLevelSlot* slot = WadStream_SlotOfRecord(record);
    if (slot != nullptr) {
        for (WadPickupSlot& pickup : slot->pickups) {
            wadContext* package = pickup.context;
            if (package == nullptr) continue;
            // The level's dependency goes first, so that it does not keep a pointer to a package
            // that is about to be freed.
            if (slot->context != nullptr) slot->context->RemoveDependency(package);
            // Each call releases one object, until none of this package is left in the level's
            // pool. This is needed when the level's memory stays; otherwise
            // WadStream_ReleaseLevelSlot destroys the whole pool set.
            if (!free)
                while (goSpawnPool_ReleaseObject(slot->context, package)) {
                }
            goServer_ReleaseObjectsOfPackage(slot->context, package);
            WadStream_Disconnect(package);
            FinishPickupUnload(&pickup);
        }
        // Runs before the record's flags are cleared below, because it reads kWadLevelUnloadBegun.
        // With the flag already gone, WadStream_KeepMemory would turn a freeing unload into one
        // that keeps the package.
        if (slot->context != nullptr) WadStream_ReleaseLevelSlot(slot, free);
        if (free) {
            slot->record = -1;
            record->slot = -1;
        }
    }
    record->flags &= ~(kWadLevelInitialised | kWadLevelUnloadRequested | kWadLevelUnloadBegun |
                       kWadLevelUnloadFrees | kWadLevelParked);
    if (StreamState().fiber.exists) WadStream_FiberYield(true);
}

void WadStream_ReleaseLevelSlot(WadLevelSlot* slot, bool free) {
    wadContext* context = slot->context;
    const WadLevelRecord* record = WadStream_SlotRecord(slot);
    if (context == nullptr) return;
    // Keeping memory overrides the caller's free, except for a record whose unload has begun:
    // there the free was already decided and the teardown has run.
    if (WadStream_KeepMemory() && (record == nullptr || (record->flags & kWadLevelUnloadBegun) == 0))
        free = false;
    WadStream_Disconnect(context);
    Seam(eSeam::kEffects_DropPackageLookups);
    if (free) {
        goSpawnPoolSet_Destroy(context);
        WadStream_ReleasePlayerRefs(context, false);
        for (WadPickupSlot& pickup : slot->pickups) {
            // A pickup package still here (a reset releases without the unload pass) may lie in
            // the level's heap: it goes first, not left behind pointing into freed memory.
            if (wadContext* package = pickup.context) {
                RemoveLoadedPickup(package);
                context->RemoveDependency(package);
                WadStream_TearDownContext(package, true);
                WadStream_Disconnect(package);
                WadStream_ResetPickupSlot(&pickup);
                WadStream_Unload(package);
            }
            WadStream_ResetPickupSlot(&pickup);
        }
        // The slot lets go of the package before it is freed, so nothing can reach a dying package
        // through the slot.
        slot->context = nullptr;
        WadStream_Unload(context);
    } else {
        context->Unload();
    }
    // Save slots share their index with the level slots, and the save slot is given back whether
    // or not the package's memory stays.
    LevelSaveSlot_Free(uint32_t(slot - StreamState().levelSlots));
}

void WadStream_ReleaseRsrcSlot(WadRsrcSlot* slot, bool free) {
    WadStreamState& s = StreamState();
    wadContext* context = slot->context;
    const WadRsrcRecord* record = WadStream_RsrcSlotRecord(slot);
    if (context == nullptr) return;
    if (WadStream_KeepMemory()) free = false;
    Seam(eSeam::kEffects_DropPackageLookups);
    WadStream_Disconnect(context);
    if (!free) context->Unload();
    // The levels named in the record's mask may still list this package as a dependency. Each
    // loaded one drops it before the memory goes; when the memory stays, the dependencies stay as
    // well.
    if (free && record != nullptr) {
        for (int32_t l = 0; l < s.levelCount; ++l) {
            if (!WadStream_MaskHas(record->levelMask, l)) continue;
            const WadLevelSlot* levelSlot = WadStream_SlotOfRecord(&s.levels[l]);
            if (levelSlot != nullptr && levelSlot->context != nullptr)
                levelSlot->context->RemoveDependency(context);
        }
    }
    // The slot is unbound from its record in both cases. The record's own slot field is left alone
    // here, and WadStream_StepUnloads resets it.
    slot->record = -1;
    if (free) {
        WadStream_ReleasePlayerRefs(context, false);
        slot->context = nullptr;
        WadStream_Unload(context);
    }
}

// Meant to be polled. 2 means the loader is idle or the load has been aborted, 0 that the loader
// is busy but has published no package yet, and 1 that the package's unload actions are still
// running.
int32_t WadStream_AbortLoad() {
    if (ExternalFileLoader_IsIdle()) return 2;
    wadContext* published = ExternalFileLoader_GetPublishedContext();
    if (published == nullptr) return 0;
    ExternalFileLoader_CloseExternalFiles();
    // The pending test keeps a repeated call from beginning the unload actions again.
    if ((published->unloadList.flags & kUnloadListPending) == 0) published->unloadList.Unload(true);
    if (!WadStream_UnloadDone(published, true)) return 1;
    ExternalFileLoader_Abort();
    wadSetCollectingWad(nullptr);
    // The loader's one-shot settings are put back, so the next load does not inherit the heap
    // size, package id or skip setting of the aborted one.
    ExternalFileLoader_ClearNextHeapSize();
    ExternalFileLoader_SetPendingWadId(-1);
    ExternalFileLoader_SetSkipMissing(false);
    WadStream_Unload(published);
    return 2;
}
