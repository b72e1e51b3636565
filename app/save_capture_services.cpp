/*
 * Carries changes in game objects over to the save data. The install step puts the breakable sync
 * into the object seams' hooks and gives state capture its collision shape query. From then on a
 * breakable's change can reach the sync through those hooks. The sync packs the breakable's state
 * into a record, hands it to the level's save slot and copies two fields back.
 */
#include "app/save_capture_services.h"

#include "engine/physics/collision_client.h"
#include "gameobjects/go_breakable.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_save_marks.h"
#include "gameobjects/object_seams.h"
#include "save/go_state_capture.h"
#include "save/level_save_slot.h"

void SaveCaptureServices_MarkSaveState(goGameObject* object, int32_t changeKind, int32_t visibility) {
    // The cast keeps the bits of the change kind, so -1 would arrive as 0xFFFFFFFF.
    GoSave_MarkChanged(object, uint32_t(changeKind), visibility);
}

void SaveCaptureServices_SyncBreakable(goGameObject* object) {
    // A null object gives a null breakable, so the test below covers both a missing object and one
    // that is not a breakable.
    goBreakable* breakable = object != nullptr ? goBreakable_OfObject(object) : nullptr;
    if (breakable == nullptr) return;
    // A breakable bound to its object is live: no other controller state exists for it.
    BreakableSaveState state{
        SaveIdentity_OfObject(object), kBreakableLiveState, breakable->stateFlags, breakable->savedBits,
        (object->saveWordA & kGoSaveExcludedA) != 0 || (object->saveWordB & kGoSaveExcludedB) != 0};
    // The record goes in by pointer. The two lines below then take over whatever values it holds
    // after the sync, so they must stay after this call.
    Breakable_SaveListItem::Sync(LevelSaveSlot_OfObject(object), &state);
    breakable->stateFlags = state.stateFlags;
    breakable->savedBits = state.savedBits;
}

void SaveCaptureServices_Install() {
    // Starts from a copy of the hooks already installed, so replacing one entry leaves the others
    // as they were. Starting from an empty set would clear them.
    goObjectSeamHooks hooks = goObjectSeams_Installed();
    hooks.saveItemSync = &SaveCaptureServices_SyncBreakable;
    goObjectSeams_Install(&hooks);
    GOStateCaptureHooks capture{};
    capture.collisionShapeKind = &CollisionClient_ShapeKind;
    GOStateCapture_InstallHooks(&capture);
}
