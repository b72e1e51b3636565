// A creature's saved state: the 92-byte record of its placement and state that every soldier
// keeps (goSoldier::savedState) and the save-game and respawn code copy out and back in. A record
// read into a creature asks for a placement (soldierFlags bits 19 and 20) that the next
// ResetToSpawn applies and the creature's next frame update drops. Show and Hide switch the
// creature's clients and world markers together. Main thread.
//
//   SoldierSavedState record;
//   soldier->WriteSavedState(&record);          // into a save
//   soldier->ReadSavedState(record);            // back: asks for the placement
//   soldier->ResetToSpawn();                    // places it (PlaceFromSavedState)
#pragma once

#include "core/math/mat44.h"
#include "gameobjects/go_compact_transform.h"

#include <cstddef>
#include <cstdint>

class goGameObject;
class goSoldier;
struct CreatureSaveState;

/// The saved-state record. The first 80 bytes are a GoSavedState's (packed transform, the
/// transform node's link data, the anchor's id); the rest are the creature's.
struct SoldierSavedState {
    CompactTransform transform;    // 0: the placement, local to the anchor when there is one
    uint8_t link[kSavedLinkBytes]; // 20: the object's transform-node link data
    uint8_t placementFlags;        // 72: kSavedLinkParent (place against the anchor), kSavedLinkParentId
    uint8_t reserved73;
    uint16_t anchorPool;  // 74: the anchor's GameObjectId pool id
    uint16_t anchorIndex; // 76: its slot index
    uint8_t anchorArray;  // 78: bit 0 its array selector
    uint8_t reserved79;
    uint16_t flagsAndMode;   // 80: bits 0-10 savedStateFlags, bits 11-15 collisionMode
    uint16_t stateHigh;      // 82: stateWord bits 16-31
    uint16_t stateLow;       // 84: stateWord bits 0-15, bit 2 cleared
    uint8_t controllerValue; // 86: bits 0-6 the controller's state value, bit 7 when it is not 10
    uint8_t creatureValue;   // 87: bits 0-6 savedValue, bit 7 savedFlag
    uint8_t jointVisibility; // 88: bits 0-6 the joint visibility set, bit 7 when there is one
    uint8_t defaultLayer;    // 89
    uint16_t creatureWord;   // 90
};
static_assert(sizeof(SoldierSavedState) == 92);
static_assert(offsetof(SoldierSavedState, link) == 20 && offsetof(SoldierSavedState, placementFlags) == 72 &&
              offsetof(SoldierSavedState, anchorPool) == 74 &&
              offsetof(SoldierSavedState, anchorIndex) == 76 &&
              offsetof(SoldierSavedState, anchorArray) == 78 &&
              offsetof(SoldierSavedState, flagsAndMode) == 80 &&
              offsetof(SoldierSavedState, stateHigh) == 82 && offsetof(SoldierSavedState, stateLow) == 84 &&
              offsetof(SoldierSavedState, controllerValue) == 86 &&
              offsetof(SoldierSavedState, jointVisibility) == 88 &&
              offsetof(SoldierSavedState, creatureWord) == 90);
static_assert(sizeof(SoldierSavedState) == sizeof(GoSavedState));

/// The record as the placement helpers read it (the same bytes), and back.
GoSavedState SoldierSavedState_AsPlacement(const SoldierSavedState& record);
SoldierSavedState SoldierSavedState_FromPlacement(const GoSavedState& placement);
/// GoSavedState_Reset's record: the identity packed (not valid), collision mode 1.
void SoldierSavedState_Reset(SoldierSavedState* record);
/// The anchor's GameObjectId: ((selector | index × 2) × 2^16 | pool id) × 2 | 1.
uint64_t SoldierSavedState_AnchorId(const SoldierSavedState& record);

/// soldierFlags bits of a pending placement: at the saved transform, against the anchor.
constexpr uint32_t kSoldierFlagPlaceSaved = 1u << 19;
constexpr uint32_t kSoldierFlagPlaceAnchored = 1u << 20;
constexpr uint32_t kSoldierFlagPlacementPending = kSoldierFlagPlaceSaved | kSoldierFlagPlaceAnchored;
/// The creature data's flag word bit that glues a creature to its object's transform.
constexpr uint32_t kCreatureDataFlagGlued = 0x8000;
/// stateWord bits: 2 riding as a passenger, 24 hidden.
constexpr uint32_t kCreatureStatePassenger = 1u << 2;
constexpr uint32_t kCreatureStateHidden = 1u << 24;
/// The controller state value that is not saved (bit 7 of byte 86 clear).
constexpr uint8_t kSavedControllerValueDefault = 10;
/// The collision modes a record may hold; a larger one reads as kCollisionModeReset.
constexpr int32_t kSavedCollisionModeMax = 9;
/// FillAISaveState's bits of the save item's placement flag word: the move state is valid,
/// stateWord bit 0 was set, (without it) the linked-record list was not empty.
constexpr uint16_t kAISaveMoveValid = 1u << 2;
constexpr uint16_t kAISaveStateBit0 = 1u << 3;
constexpr uint16_t kAISaveLinked = 1u << 4;
/// The asset type of moves among a package's assets.
constexpr int32_t kMoveAssetType = 5;
/// Placement modes of SetTransformFromParts used by the saved placement.
constexpr uint32_t kPlaceModeAnchored = 0x10;
constexpr uint32_t kPlaceModeWorld = 0x20;
/// The level entity records PlaceAfterLevelLoad looks a carrier up in.
constexpr int32_t kSoldierLevelEntityRecords = 64;

/// What the game flow tells a saved placement (the game flow sets these): the two restore flags
/// set while a save or checkpoint is restored, and the player start (a flag and a transform) a
/// player creature whose anchor is gone is placed against.
struct CreatureGameFlow {
    uint8_t restoreFlags[2] = {0, 0};
    bool playerStartSet = false;
    Mat44 playerStart = Mat44_Identity();
};
CreatureGameFlow& CreatureGameFlow_Get();

/// The level entity records a creature's carrier is looked up in (the level's entity server
/// fills them): an id and the record; unused records hold id -1.
struct SoldierLevelEntityRecord {
    int32_t id = -1;
    void* record = nullptr;
};
SoldierLevelEntityRecord* SoldierLevelEntities();

/// The world-marker callback of Show, Hide and PlaceAfterLevelLoad: bit 0 of the marker's flag
/// word set or cleared.
void SetMarkerVisible(uint32_t* markerFlags, bool visible);
