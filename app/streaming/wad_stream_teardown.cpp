// Package teardown (every module lets go of what lies in a package before its memory goes),
// cross-package animation references, the reset of the catalogue, and the restart task that
// unloads everything unwanted and starts streaming again from empty.
#include "app/streaming/detail/wad_stream_state.h"

#include "app/boot/step_list.h"
#include "app/frame/lookat_world.h"
#include "app/services/creatures/animation_services.h"
#include "app/services/presentation/camera_services.h"
#include "app/services/presentation/cinematics_services.h"
#include "app/services/world/wave_services.h"
#include "app/streaming/wad_stream_neighbours.h"
#include "cinematics/banter/banter_server.h"
#include "cinematics/game_module.h"
#include "cinematics/video/movie.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/combat/throw_attraction.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/health/creature_death.h"
#include "gameobjects/creatures/soldier/creature_queries.h"
#include "gameobjects/kinds/go_chained_object.h"
#include "gameobjects/player/player_spawn.h"
#include "gameplay/ai/action_rank/action_rank.h"
#include "gameplay/ai/encounter/encounter_manager.h"
#include "lua/api/anim/lua_anim_done_callbacks.h"
#include "lua/api/game/lua_game_requests.h"
#include "lua/api/game/time_dilation.h"
#include "lua/api/world/spawn_queue.h"
#include "lua/lua_monitor.h"
#include "nav/wyp_traverse_path.h"
#include "render/ren/draw/ren_draw_submit.h"
#include "resources/external_file_loader.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "save/save_game.h"
#include "script/entity/entity_spawn.h"
#include "script/entity/entity_system.h"
#include "sound/graph.h"
#include "sound/sound_server.h"
#include "ui/ui_frame.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// The steps in the table take no parameters, so the package being torn down and the caller's flag
// reach them through this global.
struct TeardownCall {
    wadContext* context;
    // Handed on to the player and animation item steps. WadStream_ReleasePlayerRefs receives it as
    // `keepAnimLoads`, so true there leaves the package's animation stream requests running.
    bool free;
};
constinit TeardownCall g_teardownCall{};

// For modules reached through a seam instead of a direct call; it passes on the context of the
// current teardown.
void Drop(eSeam seam) {
    WadNeighbour_Note(seam, g_teardownCall.context);
}

// The steps, in the order every module must let go.
void StepUi() {
    UI_TeardownPackage(g_teardownCall.context);
}
void StepSpawnQueue() {
    SpawnQueue_DropPackage(g_teardownCall.context);
}
void StepLevelScript() {
    Entity_ClearCurrentOfPackage(g_teardownCall.context);
}
// Works from the package's range instead of its context, unlike its neighbours.
void StepPendingReferences() {
    Wad_PurgePendingReferences(CinematicsServices_PackageRange(g_teardownCall.context));
}
void StepEncounters() {
    Encounter_OnLevelUnloading(g_teardownCall.context);
}
void StepCamera() {
    CameraServices_DropPackage(g_teardownCall.context); // the camera and its script nodes
}
// Has to stay ahead of StepEntities in the table, because the despawns queued here leave records
// for that step to drop.
void StepCreatures() {
    // A finished creature's level entity goes with it: deferred, so that its object stays for
    // the package's own release (the entity step drops the despawn records of the package).
    CreatureDeath_FinishCreaturesOf(g_teardownCall.context,
                                    [](goGameObject* object) { (void)Go_DespawnLevelEntity(object, false); });
    // Held objects of the package leave their holders' hands while both are still whole.
    AttachmentSystem_DropPackage(g_teardownCall.context);
}
void StepEntities() {
    EntityServer_PurgePackage(EntityServer_Get(), g_teardownCall.context);
}
void StepBanter() {
    Banter_StopConversationsOfPackage(BanterServer_Get(), g_teardownCall.context);
}
// Sends the same note as the third and fourth handle steps. Only the place in the table differs:
// this one falls between the banter and the player references, the third right after the player
// references, the fourth at the very end.
void StepSecondHandleClass() {
    Drop(eSeam::kTypedHandles_OnPackageGone);
}
void StepPlayer() {
    WadStream_ReleasePlayerRefs(g_teardownCall.context, g_teardownCall.free);
}
void StepThirdHandleClass() {
    Drop(eSeam::kTypedHandles_OnPackageGone);
}
// The purges that work on the package's objects run first, and only then are the handles dropped
// through which those objects are found.
void StepHandles() {
    ChainedObject_UnregisterForContext(g_teardownCall.context);
    // Throwable marks on the package's objects go while those objects still resolve.
    ThrowableTargets_PurgeContext(g_teardownCall.context);
    Drop(eSeam::kHandles_DropPackage);
    Drop(eSeam::kThrownAttachments_DropPackage);
}
void StepAnimationItems() {
    (void)AnimationServices_DropPackageItems(g_teardownCall.context, g_teardownCall.free);
}
void StepAnimationClients() {
    AnimationServices_DestroyPackageClients(g_teardownCall.context);
}
// Drops one package's waves; WadStream_Reset clears the levels as a whole through
// WaveServices_ResetLevels.
void StepWaves() {
    WaveServices_DropLevel(g_teardownCall.context);
}
void StepLuaMonitors() {
    LuaMonitor_DropPackage(g_teardownCall.context);
}
void StepFourthHandleClass() {
    Drop(eSeam::kTypedHandles_OnPackageGone);
}

// The order of the rows is the order of teardown, whatever the order of the functions above. The
// length is taken with std::size, so a new step needs only a row here, placed before whatever it
// still has to resolve.
constexpr AppStep kTeardownSteps[] = {
    {"Ui_DropPackage", &StepUi},
    {"SpawnQueue_DropPackage", &StepSpawnQueue},
    {"LevelScript_CurrentObject", &StepLevelScript},
    {"Wad_PurgePendingReferences", &StepPendingReferences},
    {"Encounter_OnPackageGone", &StepEncounters},
    {"CameraSystem_DropPackage", &StepCamera},
    {"Creatures_OnPackageGone", &StepCreatures},
    {"EntityServer_DropPackage", &StepEntities},
    {"Banter_DropPackage", &StepBanter},
    {"TypedHandles_SecondClass", &StepSecondHandleClass},
    {"WadStream_ReleasePlayerRefs", &StepPlayer},
    {"TypedHandles_ThirdClass", &StepThirdHandleClass},
    {"Handles_DropPackage", &StepHandles},
    {"anmServer_DropPackageItems", &StepAnimationItems},
    {"AnimationClients_Destroy", &StepAnimationClients},
    {"WaveGen_DropPackage", &StepWaves},
    {"LuaMonitor_Drop", &StepLuaMonitors},
    {"TypedHandles_Release", &StepFourthHandleClass},
};

/// Full: the catalogues are emptied (not while memory is kept for a checkpoint restart).
bool FullReset(bool hard) {
    // A soft reset is never full. A hard one is full unless a restart is in progress without a
    // save load; that is the state in which WadStream_KeepMemory may answer true, so the two
    // functions must be changed together.
    return hard && (WadNeighbour_SaveLoadInProgress() || !WadNeighbour_RestartInProgress());
}

// References can run in either direction, so both are requested and the counts added. A context
// paired with itself gives 0, which lets callers walk lists that include it.
int32_t BindBothWays(wadContext* context, wadContext* other) {
    if (other == context) return 0;
    return LevelStreaming_RequestAnimGroups(context, other) +
           LevelStreaming_RequestAnimGroups(other, context);
}

/// Forced records move to the front of the resource table so that the count covers them.
void KeepForcedRsrcs() {
    // Packs the forced records in place. With records 1 and 3 of four forced, 1 moves to 0 and 3
    // to 1, both slots get the new index and the count becomes 2. `kept` never passes `i`, so no
    // record is overwritten before it has been read.
    WadStreamState& s = StreamState();
    int32_t kept = 0;
    for (int32_t i = 0; i < s.rsrcCount; ++i) {
        if ((s.rsrcs[i].flags & kWadRsrcForced) == 0) continue;
        WadRsrcRecord record = s.rsrcs[i];
        // The mask refers to levels of the catalogue that the full reset has just emptied.
        std::memset(record.levelMask, 0, sizeof record.levelMask);
        record.selfIndex = static_cast<int16_t>(kept);
        // A forced record without a slot holds -1 and has no back reference to mend.
        if (record.slot >= 0 && record.slot < kWadRsrcSlotCount)
            s.rsrcSlots[record.slot].record = static_cast<int16_t>(kept);
        s.rsrcs[kept++] = record;
    }
    for (int32_t i = kept; i < s.rsrcCount; ++i) {
        s.rsrcs[i] = WadRsrcRecord{};
        // -1 marks "no slot"; a 0 would name the first one.
        s.rsrcs[i].slot = -1;
    }
    s.rsrcCount = kept;
}

} // namespace

void WadStream_TearDownContext(wadContext* context, bool free) {
    if (context == nullptr) return;
    // Saved and put back so that a teardown started from inside one of the steps does not leave
    // the outer one with the wrong context.
    const TeardownCall outer = g_teardownCall;
    g_teardownCall = {context, free};
    StepList_Run("teardown", kTeardownSteps, std::size(kTeardownSteps));
    g_teardownCall = outer;
}

// Takes its context as an argument instead of from the teardown global, so it can also be called
// outside the step list.
void WadStream_ReleasePlayerRefs(wadContext* context, bool keepAnimLoads) {
    PlayerController_DropPackage(context);
    if (!keepAnimLoads) AnimationServices_CancelStreamOwner(context);
    // The motion records forget the package's creatures and the ground bodies of its objects.
    CreatureMotionPool_ForgetContext(CreatureMotionPool_Get(), context);
}

// Pairs the context with every entry of the server's active and inactive lists and returns the
// total number bound. It may be in one of the lists itself; BindBothWays skips that pair.
int32_t WadStream_ResolveCrossRefs(wadContext* context) {
    wadServer* server = WadStream_Server();
    if (context == nullptr || server == nullptr) return 0;
    int32_t bound = 0;
    for (int32_t i = 0; i < server->activeContexts.count; ++i)
        bound += BindBothWays(context, static_cast<wadContext*>(server->activeContexts.entries[i]));
    for (int32_t i = 0; i < server->inactiveContexts.count; ++i)
        bound += BindBothWays(context, static_cast<wadContext*>(server->inactiveContexts.entries[i]));
    return bound;
}

// True only during a restart that was requested here and is not serving a save load.
// WadStream_StepRestart clears restartRequested after its reset, so the answer can still be true
// while that reset releases slots.
bool WadStream_KeepMemory() {
    return StreamState().restartRequested && WadNeighbour_RestartInProgress() &&
           !WadNeighbour_SaveLoadInProgress();
}

// Clears the level catalogue, then releases the level slots, then the resource slots. Records are
// cut from their slots first and joined again only where a release left the context in place, so a
// record with a slot number afterwards has its package in memory.
void WadStream_Reset(bool hard) {
    WadStreamState& s = StreamState();
    // With no levels recorded nothing below runs, the resource slots included.
    if (s.levelCount == 0) return;
    // Lives until the function returns, so all teardowns and releases below happen inside it.
    svrImmediateScope immediate;
    WadNeighbour_Note(eSeam::kScriptNode_DeactivateStreaming, nullptr);
    SaveSpan_ResetBuffer(); // every record's blocks are cleared below
    // Decided once, so that records and slots are treated by the same rule throughout.
    const bool full = FullReset(hard);

    for (int32_t i = 0; i < s.levelCount; ++i) {
        WadLevelRecord& record = s.levels[i];
        if (full) {
            record = WadLevelRecord{};
            record.flags = kWadLevelGroupMask;
            record.id = -1;
            record.slot = -1;
        } else {
            record.slot = -1;
            // A soft reset keeps the record's identity and these three groups of flags; wanted,
            // parked, initialised and the rest are cleared.
            record.flags &= kWadLevelGroupMask | kWadLevelVersionValid | kWadLevelSignatureRead;
            std::memset(record.saved, 0, sizeof record.saved);
            std::memset(record.captureStats, 0, sizeof record.captureStats);
        }
    }
    if (full) s.levelCount = 0;
    for (WadLevelSlot& slot : s.levelSlots) {
        wadContext* context = slot.context;
        if (context == nullptr) continue;
        WadStream_Disconnect(context);
        context->wadFlags |= kWadFlagUnloadRequested;
        // Comes before the slot's release, while the package's objects can still be reached. The
        // false also has its animation stream requests cancelled.
        WadStream_TearDownContext(context, false);
        WadStream_ReleaseLevelSlot(&slot, hard);
        // The release itself decides whether the memory stays; a context still set here means it
        // did.
        if (slot.context == nullptr) {
            slot.record = -1;
        } else if (WadLevelRecord* kept = WadStream_SlotRecord(&slot); kept != nullptr && !full) {
            // Unloaded in place with its memory kept: the record still finds its slot, so the
            // level is initialised there again rather than read a second time.
            kept->slot = static_cast<int32_t>(&slot - s.levelSlots);
        }
    }

    for (int32_t i = 0; i < s.rsrcCount; ++i) {
        WadRsrcRecord& record = s.rsrcs[i];
        // Forced records keep their slot. In a full reset the others are left alone too, since
        // KeepForcedRsrcs clears them at the end and the slot loop still has to read their flags.
        if ((record.flags & kWadRsrcForced) != 0 || full) continue;
        record.slot = -1;
        record.selfIndex = -1;
        record.flags &= ~0x3Fu;
    }
    for (WadRsrcSlot& slot : s.rsrcSlots) {
        const WadRsrcRecord* record = WadStream_RsrcSlotRecord(&slot);
        if (slot.context == nullptr || (record != nullptr && (record->flags & kWadRsrcForced) != 0)) continue;
        slot.context->wadFlags |= kWadFlagUnloadRequested;
        WadStream_TearDownContext(slot.context, false);
        // Read before the release, so the link can be restored whatever that does to the slot's
        // index.
        const int16_t kept = slot.record;
        WadStream_ReleaseRsrcSlot(&slot, hard);
        if (slot.context != nullptr && kept >= 0 && kept < s.rsrcCount && !full) {
            // Kept in place: reconnected without a read once a level needs it again.
            slot.record = kept;
            s.rsrcs[kept].slot = static_cast<int32_t>(&slot - s.rsrcSlots);
            // WadStream_PickNextLoad(true) looks for this flag, which is how the kept package is
            // found again.
            s.rsrcs[kept].flags |= kWadRsrcReactivate;
        }
    }
    // Only now, because packing changes the record indices by which the loop above found each
    // slot's record.
    if (full) KeepForcedRsrcs();
    s.batchPending = false;
    WaveServices_ResetLevels();
}

void WadStream_DropLevelsForLoad() {
    WadStreamState& s = StreamState();
    if (!WadNeighbour_RestartInProgress()) WadStream_Reset(false);
    // The level being initialised is among those just dropped, so the task must not take another
    // step on it.
    if (s.task == kWadTaskInitLevel) {
        s.initLevel = nullptr;
        WadStream_EndTask();
    }
}

// Starts the load only. Phase 1 makes the next idle WadStream_Update parse the save and move to
// phase 2; once the chooser then finds nothing to do, the main section is applied and the phase
// returns to 0.
void WadStream_LoadGame(const char* saveName) {
    WadStream_DropLevelsForLoad();
    SaveGame_SetLoadPhase(1);
    SaveGame_SetCheckpointName(saveName);
}

// Only asks for the restart. The wanted list is emptied at once, but the work begins when the
// running task has ended and WadStream_ChooseTask sees the flag, which it tests before its other
// rules.
void WadStream_RequestRestart() {
    WadStreamState& s = StreamState();
    if (s.levelCount == 0) return;
    CameraServices_EndTransition();
    WadStream_SetWanted(0, nullptr);
    WadStream_ResetLocation();
    s.restartRequested = true;
}

bool WadStream_RestartRequested() {
    return StreamState().restartRequested;
}

void WadStream_SetLevelStarted(bool started) {
    StreamState().levelStarted = started;
}

bool WadStream_LevelStarted() {
    return StreamState().levelStarted;
}

// One stage for each update, counted from the 0 that WadStream_ChooseTask sets. When no stage has
// to be repeated it takes seven updates: room, movie, unload, three updates without work, and the
// final reset.
void WadStream_StepRestart() {
    WadStreamState& s = StreamState();
    renDrawSubmit_ResetCounters();
    const bool full = FullReset(true);
    // The counter moves on before the work is done, so a stage that has not finished must return
    // through WadStream_RepeatStep.
    const int32_t step = s.step++;
    switch (step) {
    case 0:
        ExternalFileLoader_ClearNextHeapSize();
        if (!WadStream_MakeRoom(nullptr, full)) return WadStream_RepeatStep();
        return;
    case 1:
        Movie_Stop();
        return;
    case 2:
        if (!WadStream_RunOnFiber(&WadStream_UnloadBody, nullptr, "Unloading wads for restart"))
            return WadStream_RepeatStep();
        return;
    // Three updates pass between the unload and the reset of the game state.
    case 3:
    case 4:
    case 5:
        return;
    default:
        GameModule_Reset(false);
        AnimDoneCallbacks_Reset(); // the game state's reset forgets every script's animation-done callback
        CinematicMode_Set(false);  // the game state's reset leaves cinematic mode, telling nobody
        TimeDilation_Reset();
        EntityServer_Reset(EntityServer_Get());
        WadStream_Reset(true);
        UI_Reset();
        sound::wwise::ResetLevelSoundTables(sound::wwise::GetServer());
        // Left set, this flag would make the next choice a restart again.
        s.restartRequested = false;
        LookAtGameWorld_Restart();
        ActionRank_Reset();
        wypTraversePathClient::CreateSynchReferences(); // the paths face forward again
        WadNeighbour_Note(eSeam::kRestart_AI, nullptr);
        WadStream_EndTask();
        return;
    }
}
