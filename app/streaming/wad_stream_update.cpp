// The per-frame update: the pending wanted list, the task chooser with its rules in order, the
// choice of the next level or resource package to load, and one step of the current task.
#include "app/services/creatures/animation_services.h"
#include "app/streaming/detail/wad_stream_state.h"

#include "anim/anm_skeleton.h"
#include "app/seams.h"
#include "core/system/debug_output.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/player/player_spawn.h"
#include "platform/crash/crash_context.h"
#include "platform/language/language_list.h"
#include "resources/wad_context.h"
#include "save/save_game.h"

#include <cstring>
#include <strings.h>

namespace {

// A lower number is more urgent: both the choice of level to load and the choice of level to
// initialise prefer the smaller value.
int32_t Priority(const WadLevelRecord& record) {
    return static_cast<int32_t>((record.flags & kWadLevelPriorityMask) >> kWadLevelPriorityShift);
}

bool Loaded(const WadResidentEntry& entry) {
    return entry.context != nullptr;
}

// Unloads come before loads and run from the end of the list, loads from its start. With A, B and
// C loaded and only A wanted, C goes first and B at the next choice. A wanted entry whose file is
// missing is passed over, so it does not hold up the others.
bool ChooseResident() {
    WadStreamState& s = StreamState();
    for (int32_t i = s.residentCount - 1; i >= 0; --i) {
        if (Loaded(s.residents[i]) && (s.residents[i].flags & kWadResidentWanted) == 0) {
            s.currentResident = i;
            return true;
        }
    }
    for (int32_t i = 0; i < s.residentCount; ++i) {
        const WadResidentEntry& entry = s.residents[i];
        if ((entry.flags & kWadResidentWanted) != 0 && !Loaded(entry) &&
            WadStream_RsrcFileExists(entry.name)) {
            s.currentResident = i;
            return true;
        }
    }
    return false;
}

bool ChoosePlayer() {
    WadStreamState& s = StreamState();
    const char* wanted = WadTables_PlayerWadName(s.globalTable, s.globalView, Seam_GameFlow_PlayerRecord());
    // No name in the record means no change: the player package in memory stays.
    if (wanted == nullptr) return false;
    char file[kWadLevelNameSize + 2];
    if (!WadStream_RsrcFileName(wanted, file, sizeof file)) return false;
    // Compared without regard to case, so a different spelling of the same file does not cause a
    // reload.
    if (s.playerContext != nullptr && strcasecmp(s.playerContext->name, file) == 0) return false;
    // A package that failed is not tried again while the record still asks for the same file.
    if (strcasecmp(s.playerFailed, file) == 0) return false;
    return WadStream_FileExists(file);
}

// The failure test comes first, so a pickup that could not be loaded is not chosen over and over.
bool PickupPackageExists(int32_t pickupId, int32_t variant) {
    char name[kWadLevelNameSize];
    return !WadStream_PickupFailed(pickupId, variant) &&
           WadStream_PickupPackageName(pickupId, variant, name, sizeof name) && WadStream_FileExists(name);
}

// Slot i is compared with wanted pair i, and the first difference that can be acted on is chosen.
// A wanted -1 empties the slot and needs no file. A wanted pickup without a package leaves the
// slot as it is and the search moves on.
bool ChooseGlobalPickup() {
    WadStreamState& s = StreamState();
    for (int32_t i = 0; i < kWadPickupSlotCount; ++i) {
        const WadPickupSlot& slot = s.pickupSlots[i];
        const int32_t id = s.wantedPickupId[i];
        const int32_t variant = s.wantedVariant[i];
        if (slot.pickupId == id && slot.variant == variant) continue;
        if (id == -1 || variant == -1 || PickupPackageExists(id, variant)) {
            s.currentPickup = &s.pickupSlots[i];
            s.currentPickupId = id;
            s.currentVariant = variant;
            return true;
        }
    }
    return false;
}

// The id counts only while the context is set; an empty sub-slot may still carry an old one.
bool HoldsPickup(const WadLevelSlot& slot, int32_t pickupId) {
    for (const WadPickupSlot& sub : slot.pickups)
        if (sub.context != nullptr && sub.pickupId == pickupId) return true;
    return false;
}

/// A level that is wanted, loaded, neither initialised nor parked, with its unload not begun.
bool Settled(const WadLevelRecord& record) {
    // Reads flags only; callers test the slot's context themselves to know that the level is
    // loaded.
    return (record.flags & kWadLevelWanted) != 0 &&
           (record.flags & (kWadLevelInitialised | kWadLevelParked | kWadLevelUnloadBegun)) == 0;
}

/// The first required pickup the level's slot lacks whose package exists, put in the first empty
/// sub-slot. False when every one is present or none can be loaded yet.
bool ChooseLevelPickup(WadLevelSlot& slot, const WadLevelRecord& record) {
    int32_t required[kWadLevelPickupCount];
    const int32_t count = WadStream_RequiredPickups(slot.context, record.name, required);
    for (int32_t i = 0; i < count; ++i) {
        if (HoldsPickup(slot, required[i])) continue;
        // A missing package does not end the search, so a later required pickup can still be
        // loaded.
        if (!PickupPackageExists(required[i], 0)) continue;
        for (WadPickupSlot& sub : slot.pickups) {
            // When every sub-slot is taken the loop runs out and the function ends with false.
            if (sub.context != nullptr) continue;
            StreamState().currentPickup = &sub;
            StreamState().currentPickupId = required[i];
            StreamState().currentVariant = 0;
            return true;
        }
    }
    return false;
}

// PickNextLoad clears currentRsrc but not currentLevel, so the latter must be null on entry, as
// WadStream_ChooseTask leaves it. A resource is tested first because it is loaded ahead of the
// level that needs it.
eWadTask ChooseLoad(bool reload) {
    WadStream_PickNextLoad(reload);
    if (StreamState().currentRsrc != nullptr) return kWadTaskLoadRsrc;
    if (StreamState().currentLevel != nullptr) return kWadTaskLoadLevel;
    return kWadTaskIdle;
}

// Runs one step of the current task. A new eWadTask value needs a case here, or its task would
// never advance.
void RunStep() {
    switch (StreamState().task) {
    case kWadTaskLoadLevel:
        WadStream_StepLoadLevel();
        break;
    case kWadTaskLoadRsrc:
        WadStream_StepLoadRsrc();
        break;
    case kWadTaskLanguage:
        WadStream_StepLanguage();
        break;
    case kWadTaskResident:
        WadStream_StepResident();
        break;
    case kWadTaskPlayer:
        WadStream_StepPlayer();
        break;
    case kWadTaskPickup:
        WadStream_StepPickup();
        break;
    case kWadTaskInitLevel:
        WadStream_StepInitLevel();
        break;
    case kWadTaskUnloadLevel:
        WadStream_StepUnloadLevel();
        break;
    case kWadTaskWaitAnimation:
        WadStream_StepWaitAnimation();
        break;
    case kWadTaskRestart:
        WadStream_StepRestart();
        break;
    case kWadTaskIdle:
        break;
    }
}

// The crash data names the loaded level packages (in slot order) and resource packages.
void ReportLoadedPackages(const WadStreamState& s) {
    // One place for each slot, so the lists cannot overflow. They hold pointers to the contexts'
    // names, not copies.
    const char* levels[kWadLevelSlotCount];
    int32_t levelCount = 0;
    for (const WadLevelSlot& slot : s.levelSlots)
        if (slot.context != nullptr) levels[levelCount++] = slot.context->name;
    const char* resources[kWadRsrcSlotCount];
    int32_t resourceCount = 0;
    for (const WadRsrcSlot& slot : s.rsrcSlots)
        if (slot.context != nullptr) resources[resourceCount++] = slot.context->name;
    CrashContext_UpdateLoadedPackages(levels, levelCount, resources, resourceCount, nullptr, 0);
}

} // namespace

// The first rule that applies wins, so their order is the policy: restart, forced drops, language,
// residents, player, global pickups, unloads, reloads of what is still in memory, level pickups,
// initialisation, and new loads last. Each choice also sets the current item that its task's steps
// work on, which is why all of those are cleared first.
eWadTask WadStream_ChooseTask() {
    WadStreamState& s = StreamState();
    s.step = 0;
    s.currentResident = -1;
    s.currentPickup = nullptr;
    s.currentLevel = nullptr;
    s.currentRsrc = nullptr;
    if (s.restartRequested) return kWadTaskRestart;
    // Drops one package for each choice. With two pickups and a player package loaded, three tasks
    // are handed out, and the fourth call clears the flag and goes on to the normal rules.
    if (s.dropPickupsAndPlayer) {
        for (int32_t i = 0; i < kWadPickupSlotCount; ++i) {
            if (s.pickupSlots[i].context == nullptr) continue;
            s.currentPickup = &s.pickupSlots[i];
            s.currentPickupId = -1;
            s.currentVariant = -1;
            return kWadTaskPickup;
        }
        if (s.playerContext != nullptr) return kWadTaskPlayer;
        s.dropPickupsAndPlayer = false;
    }
    if (s.languageLoaded != Language_GetText()) return kWadTaskLanguage;
    if (ChooseResident()) return kWadTaskResident;
    if (ChoosePlayer()) return kWadTaskPlayer;
    if (ChooseGlobalPickup()) return kWadTaskPickup;
    // The player record's rig variant on the player's skeleton, when it differs.
    if (const uint64_t variant =
            WadTables_PlayerConfiguration(s.globalTable, s.globalView, Seam_GameFlow_PlayerRecord());
        variant != 0)
        if (goGameObject* player = PlayerObject_Get(); player != nullptr && player->skeleton != nullptr)
            player->skeleton->SetVariant(player->skeleton->FindVariantByHash(variant));
    for (const WadLevelSlot& slot : s.levelSlots) {
        WadLevelRecord* record = WadStream_SlotRecord(&slot);
        if (slot.context == nullptr || record == nullptr || (record->flags & kWadLevelUnloadRequested) == 0)
            continue;
        s.currentLevel = record;
        return kWadTaskUnloadLevel;
    }
    // Parked levels and resources marked for reactivation come before pickups and new reads.
    if (const eWadTask task = ChooseLoad(true); task != kWadTaskIdle) return task;
    for (WadLevelSlot& slot : s.levelSlots) {
        WadLevelRecord* record = WadStream_SlotRecord(&slot);
        // A level's pickups are looked at only once its resource packages resolve.
        if (slot.context == nullptr || record == nullptr || !Settled(*record) ||
            !WadStream_ResolveRsrcs(record))
            continue;
        if (ChooseLevelPickup(slot, *record)) return kWadTaskPickup;
    }
    WadLevelRecord* init = nullptr;
    for (WadLevelSlot& slot : s.levelSlots) {
        WadLevelRecord* record = WadStream_SlotRecord(&slot);
        bool missing = false;
        if (slot.context == nullptr || record == nullptr || slot.context->IsActive() || !Settled(*record))
            continue;
        // Keeps the lowest priority number, and among equals the record that comes first in the
        // table: with priorities 2, 1, 1 the second record is chosen. Tested ahead of the resource
        // and pickup checks, which a losing record can skip.
        if (init != nullptr &&
            (Priority(*record) > Priority(*init) || (Priority(*record) == Priority(*init) && record > init)))
            continue;
        if (!WadStream_ResolveRsrcs(record)) continue;
        int32_t required[kWadLevelPickupCount];
        const int32_t count = WadStream_RequiredPickups(slot.context, record->name, required);
        // One required pickup not yet held is enough to keep the level waiting.
        for (int32_t i = 0; i < count && !missing; ++i) missing = !HoldsPickup(slot, required[i]);
        if (!missing) init = record;
    }
    if (init != nullptr) {
        // Kept apart from currentLevel; WadStream_DropLevelsForLoad clears it when a save load
        // cancels the task.
        s.initLevel = init;
        s.aborting = false;
        return kWadTaskInitLevel;
    }
    return ChooseLoad(false);
}

// Sets either currentRsrc or currentLevel, or neither. `reload` selects packages still in memory,
// parked levels and resources to reactivate; otherwise those without a slot are considered. If the
// chosen level needs resources 3 and 7, successive calls give 3, then 7, then the level.
void WadStream_PickNextLoad(bool reload) {
    WadStreamState& s = StreamState();
    WadLevelRecord* candidate = nullptr;
    for (int32_t i = 0; i < s.levelCount; ++i) {
        WadLevelRecord& record = s.levels[i];
        if ((record.flags & kWadLevelWanted) == 0 || (record.flags & kWadLevelLoadFailed) != 0) continue;
        if (reload ? (record.flags & kWadLevelParked) == 0 : record.slot != -1) continue;
        // The >= keeps the earlier record when priorities are equal.
        if (candidate != nullptr && Priority(record) >= Priority(*candidate)) continue;
        // Tested last, so an urgent level without a file does not displace one that can be loaded.
        if (WadStream_FileExists(record.name)) candidate = &record;
    }
    s.currentRsrc = nullptr;
    for (int32_t i = 0; i < s.rsrcCount; ++i) {
        WadRsrcRecord& record = s.rsrcs[i];
        if ((record.flags & kWadRsrcWanted) == 0 || (record.flags & kWadRsrcLoadFailed) != 0) continue;
        if (reload ? (record.flags & kWadRsrcReactivate) == 0 : record.slot != -1) continue;
        // While a level is waiting, only its own resources and forced ones may go ahead of it;
        // with no candidate any wanted resource qualifies.
        const bool qualifies = (record.flags & kWadRsrcForced) != 0 || candidate == nullptr ||
                               WadStream_MaskHas(candidate->resourceMask, i);
        if (!qualifies || !WadStream_RsrcFileExists(record.name)) continue;
        s.currentRsrc = &record;
        return;
    }
    if (candidate != nullptr) s.currentLevel = candidate;
}

// Takes in a pending wanted list, updates the location, chooses a task if none is running, and
// performs one step. A task in progress is not interrupted by the chooser, and a newly chosen one
// takes its first step in the same update.
void WadStream_Update() {
    WadStreamState& s = StreamState();
    if (svrHaltPausable) return;
    if (s.pendingWanted.pending) {
        const char* names[kWadWantedListCapacity];
        for (int32_t i = 0; i < s.pendingWanted.count; ++i) names[i] = s.pendingWanted.names[i];
        // Lowered before the call, so a list queued while it runs is not wiped out afterwards. The
        // names passed still point into the pending list.
        s.pendingWanted.pending = false;
        WadStream_SetWanted(s.pendingWanted.count, names);
    }
    WadStream_UpdateLocation();
    if (s.task == kWadTaskIdle) {
        // The save is parsed before the choice below, so that choice can already take account of
        // what it holds.
        if (SaveGame_LoadPhase() == 1) {
            SaveGame_SetLoadPhase(2);
            if (!SaveGame_ParseLoaded()) tb::DebugPrintf("WadStream: the save being loaded did not parse\n");
        }
        s.task = WadStream_ChooseTask();
        if (s.task == kWadTaskIdle) {
            // An idle choice in phase 2 means streaming has nothing left to do for the save, so
            // its main section can now be applied to loaded packages.
            if (SaveGame_LoadPhase() == 2) {
                MainSection_Apply();
                SaveGame_SetLoadPhase(0);
            }
            (void)AnimationServices_StreamBusy();
        }
    }
    RunStep();
    ReportLoadedPackages(s);
}

// Asks again at each update and ends the task once the animation stream is no longer busy; until
// then no other task is chosen.
void WadStream_StepWaitAnimation() {
    if (!AnimationServices_StreamBusy()) WadStream_EndTask();
}
