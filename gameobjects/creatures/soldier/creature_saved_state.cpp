/*
 * Carries a creature's state in and out of its fixed-size save record and puts the creature back
 * in the world after a load. Reading a record restores modes and values at once but only flags the
 * placement; the level-load step later acts on those flags, when it attaches to the saved anchor
 * or uses the saved pose. Until then, writing hands back the loaded record unchanged. The
 * placement code shares the record's bytes under its own type, so the two are converted by plain
 * copies. Showing, hiding and the AI's move state are handled here as well.
 */
#include "gameobjects/creatures/soldier/creature_saved_state.h"

#include "core/system/debug_output.h"
#include "core/system/engine_frame.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_fade.h"
#include "gameobjects/creatures/soldier/creature_motion_queries.h"
#include "gameobjects/creatures/soldier/creature_query_seams.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_saved_placement.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/seams.h"
#include "resources/wad_context.h"

#include <cstring>

namespace {

CreatureGameFlow g_gameFlow;
SoldierLevelEntityRecord g_levelEntities[kSoldierLevelEntityRecords];

/// Bytes 80-91 of a record: the creature's part.
constexpr size_t kCreaturePart = offsetof(SoldierSavedState, flagsAndMode);

// Eleven flag bits and five mode bits share one 16-bit field: mode 3 with flags 0x005 is stored as
// 0x1805.
constexpr uint32_t kSavedFlagBits = 0x7FF;
constexpr uint32_t kModeShift = 11;
/// stateWord bit 2 (a passenger) is not kept by a save; reading clears bit 2 of the high half.
constexpr uint32_t kStateLowDropped = 1u << 2;
// Once the high half is shifted into place, this is bit 18 of stateWord. It is written to the
// record and dropped only on reading.
constexpr uint32_t kStateHighDropped = 1u << 2;

bool IsPlayerControlled(const goSoldier* soldier) {
    return soldier->brain != nullptr && soldier->brain->GetKind() == kCreatureControllerPlayer;
}

// Asks the current player which creature it holds, where the test above asks the creature for its
// controller, so either end of the link is enough to identify the player's creature.
bool IsPlayersObject(const goSoldier* soldier) {
    goPlayer* player = goPlayer_Current();
    return player != nullptr && static_cast<goCreatureController*>(player)->creature == soldier;
}

/// Switches to collision mode 1, the old mode kept as saved unless it was 1.
void ToModeOne(goSoldier* soldier) {
    if (soldier->collisionMode != 1) soldier->savedCollisionMode = soldier->collisionMode;
    soldier->previousCollisionMode = soldier->collisionMode;
    soldier->collisionMode = 1;
    soldier->previousCollisionMode = 1;
}

} // namespace

// Each of the two conversions copies the size of its own result, so both types must have the same
// size and stay trivially copyable.
GoSavedState SoldierSavedState_AsPlacement(const SoldierSavedState& record) {
    GoSavedState placement;
    std::memcpy(&placement, &record, sizeof placement);
    return placement;
}

SoldierSavedState SoldierSavedState_FromPlacement(const GoSavedState& placement) {
    SoldierSavedState record;
    std::memcpy(&record, &placement, sizeof record);
    return record;
}

// The creature's own fields get whatever the placement reset leaves in their bytes, since the
// whole record is copied from it.
void SoldierSavedState_Reset(SoldierSavedState* record) {
    GoSavedState placement;
    GoSavedState_Reset(&placement);
    *record = SoldierSavedState_FromPlacement(placement);
}

// Packs, from the lowest bit up, a constant 1, the pool, the array selector and the index. Array
// 1, index 3, pool 5 gives 7 shifted over the pool, 0x70005, and finally 0xE000B. The constant bit
// means the id is never 0. Only the lowest bit of the array field counts.
uint64_t SoldierSavedState_AnchorId(const SoldierSavedState& record) {
    const uint64_t selector = record.anchorArray & 1u;
    return ((((selector | uint64_t(record.anchorIndex) * 2) << 16) | record.anchorPool) << 1) | 1u;
}

CreatureGameFlow& CreatureGameFlow_Get() {
    return g_gameFlow;
}

SoldierLevelEntityRecord* SoldierLevelEntities() {
    return g_levelEntities;
}

void SetMarkerVisible(uint32_t* markerFlags, bool visible) {
    if (markerFlags == nullptr) return;
    if (visible)
        *markerFlags |= 1u;
    else
        *markerFlags &= ~1u;
}

void goSoldier::ReadSavedState(const SoldierSavedState& record) {
    // 1. Bytes 0-79, 80-87 and 88-91: the whole record.
    savedState = record;

    // 2. The collision mode; modes beyond the known ones are a data error and reset the collision.
    int32_t mode = int32_t(record.flagsAndMode >> kModeShift);
    // Five bits can hold 0 to 31, more than the known modes, so the upper end needs a check; the
    // shifted value cannot be negative.
    if (mode > kSavedCollisionModeMax) {
        tb::DebugPrintf("goSoldier::ReadSavedState: collision mode %d in a saved state; read as %d\n", mode,
                        kCollisionModeReset);
        mode = kCollisionModeReset;
    }
    // stateWord is replaced as a whole right after this call, so the record has the last word on
    // those bits.
    SetCollisionMode(mode);

    // 3. The state bits.
    stateWord = (uint32_t(record.stateHigh & ~kStateHighDropped) << 16) | record.stateLow;

    // 4-6. Attachments, the placement asked for.
    if (!IsPlayerControlled(this))
        EnableAttachmentSystem((record.flagsAndMode & kSoldierSavedAttachments) != 0);
    if ((record.placementFlags & kSavedLinkParent) != 0) {
        // This only asks for the placement: PlaceFromSavedState later takes the anchored branch
        // when it finds the bit.
        soldierFlags |= kSoldierFlagPlaceAnchored;
        placementFrame = Engine_FrameNumber();
    }
    if (g_gameFlow.restoreFlags[0] != 0 || g_gameFlow.restoreFlags[1] != 0)
        soldierFlags |= kSoldierFlagPlaceSaved;
    else
        soldierFlags &= ~kSoldierFlagPlaceSaved;

    // 7-8. The controller's value, the creature's values, the layer.
    if ((record.controllerValue & 0x80) != 0 && brain != nullptr)
        goCreatureController_SetSavedValue(brain, record.controllerValue & 0x7F);
    // The top bit is the flag and the low seven bits are the value: 0x85 reads as flag 1, value 5.
    savedFlag = record.creatureValue >> 7;
    savedValue = record.creatureValue & 0x7F;
    savedWord = record.creatureWord;
    defaultLayer = record.defaultLayer;

    // 9. The joint visibility set of the data context; an index it lacks applies nothing.
    if ((record.jointVisibility & 0x80) != 0) ApplyJointVisibilitySetByIndex(record.jointVisibility & 0x7F);
}

void goSoldier::WriteSavedState(SoldierSavedState* record) {
    if (record == nullptr) return;
    // 1-2. A pending placement keeps the pending transform.
    std::memcpy(record, &savedState, sizeof *record);
    // Between load and placement the creature does not yet stand at its saved pose, so capturing
    // it now would lose the loaded position. The mode and values also stay as loaded.
    if ((soldierFlags & kSoldierFlagPlacementPending) != 0) return;

    // 3. Mode, saved-state flags and the state bits.
    record->flagsAndMode = uint16_t((uint32_t(collisionMode & 0x1F) << kModeShift) |
                                    (uint32_t(savedStateFlags) & kSavedFlagBits));
    record->stateLow = uint16_t(stateWord & 0xFFFF & ~kStateLowDropped);
    record->stateHigh = uint16_t(stateWord >> 16);

    // 4. The object's transform-node link and the creature's placement.
    GoSavedState placement = SoldierSavedState_AsPlacement(*record);
    GoSavedState_CaptureFromObject(&placement, gameObject);
    Mat44 local = localTransform;
    CompactTransform_Pack(&placement.transform, local);
    // Only the bytes ahead of the creature's part are copied back, so the placement's view of the
    // tail cannot overwrite the mode and state bits stored in step 3.
    std::memcpy(record, &placement, kCreaturePart);

    // 5. The controller's value and the creature's values.
    const uint8_t value =
        brain != nullptr ? goCreatureController_GetSavedValue(brain) : kSavedControllerValueDefault;
    // The top bit marks a value worth restoring: 3 is stored as 0x83, while the default keeps the
    // bit clear and is ignored on reading.
    record->controllerValue = uint8_t((value & 0x7F) | (value != kSavedControllerValueDefault ? 0x80 : 0));
    record->creatureValue = uint8_t((savedFlag != 0 ? 0x80 : 0) | (savedValue & 0x7F));
    record->creatureWord = savedWord;
    record->defaultLayer = defaultLayer;
    // A negative index means no set: -1 is stored as 0x7F with the top bit clear, so reading
    // applies nothing, while set 2 is stored as 0x82.
    record->jointVisibility = uint8_t((jointVisibilitySet & 0x7F) | (jointVisibilitySet >= 0 ? 0x80 : 0));
}

void goSoldier::PlaceFromSavedState(const SoldierSavedState& record) {
    // 1. Collision mode 1, no action, only the placement bits kept, the history emptied.
    collisionMode = previousCollisionMode = savedCollisionMode = 1;
    update.actionState = 0;
    // The tests for saved and anchored placement below read what survives this mask, so it has to
    // cover both bits.
    soldierFlags &= kSoldierFlagPlacementPending;
    update.history = CreatureMotionHistory{};

    // 2. Glued creatures stay in mode 1.
    const dc::tSoldier* data = SoldierRecord();
    if ((statusFlags & kSoldierSurfaceGlued) != 0 ||
        (data != nullptr && (data->Flags & kCreatureDataFlagGlued) != 0)) {
        ToModeOne(this);
        // Also records gluing that came only from the data, because PlaceAfterLevelLoad checks
        // this flag before placing the creature again.
        statusFlags |= kSoldierSurfaceGlued;
    }

    // 3. The placement.
    const bool atSaved = (soldierFlags & kSoldierFlagPlaceSaved) != 0;
    const bool anchored = (soldierFlags & kSoldierFlagPlaceAnchored) != 0;
    // With nothing asked for, the resets above still apply but the creature is neither moved nor
    // stopped.
    if (!atSaved && !anchored) return;
    Mat44 local;
    CompactTransform_Unpack(&local, record.transform);
    // An anchored request wins when both bits are set. The fresh node has no parent attached, so
    // the saved transform is taken as a world pose.
    if (!anchored) {
        goTransformNode node;
        node.Init();
        SetTransformFromParts(node, kPlaceModeWorld, local);
        node.Destroy();
    } else {
        const GoSavedState placement = SoldierSavedState_AsPlacement(record);
        goTransformNode node;
        node.Init();
        bool placed = false;
        // Attaching fails when the saved parent cannot be used; the transform is relative to that
        // parent, so it is not applied as a world pose instead.
        if (GoSavedState_AttachNode(&node, placement)) {
            SetTransformFromParts(node, kPlaceModeAnchored, local);
            placed = true;
        }
        node.Destroy();
        // Only the player's creature falls back to the level's start, with the saved transform
        // applied relative to it. Other creatures keep the pose they have.
        if (!placed && g_gameFlow.playerStartSet && (IsPlayerControlled(this) || IsPlayersObject(this))) {
            Mat44 world;
            Mat44::Mul(local, world, g_gameFlow.playerStart);
            goTransformNode fresh;
            fresh.Init();
            SetTransformFromParts(fresh, kPlaceModeWorld, world);
            fresh.Destroy();
        }
    }

    // 4. Teleported where it now stands, stopped, in collision mode 1.
    Mat44 world;
    // Read back from the creature, because the branches above may have placed it in different ways
    // or not at all.
    GetWorldMatrix(&world);
    Teleport(world, kResetCollisionKeepMode);
    StopMotion();
    // Comes last so that mode 1 holds whatever the teleport and the stop did to the mode.
    ToModeOne(this);
}

// The carrier is looked up before the placement; an id of -1, or one not in the table, leaves the
// carrier as it was.
void goSoldier::PlaceAfterLevelLoad(int32_t entityId) {
    if (entityId != -1) {
        for (const SoldierLevelEntityRecord& entity : g_levelEntities) {
            if (entity.id != entityId) continue;
            carrierEntity = entity.record;
            break;
        }
    }
    if ((soldierFlags & kSoldierFlagPlacementPending) != 0) {
        PlaceFromSavedState(savedState);
        // A glued creature keeps the pose just restored; others are placed once more at their
        // object's world matrix.
        if ((statusFlags & kSoldierSurfaceGlued) == 0 && gameObject != nullptr) {
            Mat44 world;
            gameObject->transform.GetWorldMatrix(&world);
            PlaceAt(world);
        }
    }
    // Runs with or without a placement, and supplies the markers that Show holds back while one is
    // pending.
    goSoldier_SetMarkersVisible(gameObject, true);
}

void goSoldier::Show() {
    stateWord &= ~kCreatureStateHidden;
    EnableClientsAfterDeath(true);
    if ((soldierFlags & kSoldierFlagPlacementPending) == 0) goSoldier_SetMarkersVisible(gameObject, true);
    UIMarkerElement_ShowCreature(this);
}

void goSoldier::Hide() {
    // A second call changes nothing, so the clients are not disabled twice.
    if ((stateWord & kCreatureStateHidden) != 0) return;
    stateWord |= kCreatureStateHidden;
    goSoldier_DisableClientsForDeath(this);
    goSoldier_SetMarkersVisible(gameObject, false);
}

bool goSoldier::FillAISaveState(CreatureSaveState* state) {
    if (state == nullptr) return false;
    uint16_t& flags = state->placement.flags;
    // Cleared before the early return, so a reused record cannot keep claiming a move from an
    // earlier save.
    flags = uint16_t(flags & ~(kAISaveMoveValid | kAISaveStateBit0 | kAISaveLinked));
    if (moveSystem == nullptr) return false;
    state->moveWord = moveSystem->stateFlags;
    state->moveFlags = 0;
    state->moveIndex = 0;
    state->moveTime = 0.0f;
    // Without an active move the zeros above stand, and the record still counts as valid because
    // the move system's state word was saved.
    if (const ms::ActiveMoveInfo* active = MoveSystem_FirstActiveMove(moveSystem)) {
        state->moveFlags = active->moveFlags;
        // The move is saved as its index in the object's data context, since a pointer would mean
        // nothing after a reload.
        state->moveIndex = wadContext::GetAssetIndex(objectDataContext, active->move, kMoveAssetType);
        state->moveTime = active->time;
    }
    flags |= kAISaveMoveValid;
    // The two flags exclude each other: when state bit 0 is set, linked creatures are not
    // reported.
    if ((stateWord & 1u) != 0)
        flags |= kAISaveStateBit0;
    else if (!update.linked.ListEmpty())
        flags |= kAISaveLinked;
    return true;
}
