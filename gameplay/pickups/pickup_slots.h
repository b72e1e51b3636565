// The pickup slot table of a creature controller (its Inventory): 64 entries {giver id, packed
// word}, the searches over them (slot 63 down; instances from slot 0 up), the changing
// operations (write, assign, remove, activate, clear) and the refresh that applies the entries to
// the slot objects and posts level event 10103 when the slots' packages have finished loading.
// The slot objects' instances are the controller's (PickupsHost slotApply / slotIsLoading).
// Game thread.
//
//   PickupSlots_AssignPickup(controller->inventory, PickupDb_FindIndexByName("Axe"), 0, nullptr, 7);
//   PickupSlots_Refresh(controller->inventory);   // each frame
#pragma once

#include <cstdint>

class Inventory;
class goSoldier;
struct PickupSlotRecord;
namespace dc {
struct tPickupReference;
}

/// An entry as the table keeps it.
struct PickupSlotEntry {
    uint64_t giver; // GameObjectId of the giving creature, 0: none
    uint32_t word;  // pickup bits 0-11, stage 12-18 (signed), activated 19, flags 20-26
};
constexpr uint64_t kPickupSlotNoGiver = 0;
constexpr int32_t kPickupSlotStageShift = 12;
constexpr int32_t kPickupSlotFlagsShift = 19;

/// tPickupReference Flags.
constexpr uint8_t kFNextStage = 1;
constexpr uint8_t kFApplyPickupOnBlockingCreature = 2;
constexpr uint8_t kFOnlyApplyToPlayerOnCollision = 4;

/// Write reasons: 0, 1, 3 and 5 are silent; the game assigns with 7, a loadout restores with 1.
constexpr int32_t kPickupReasonLoadout = 1;
constexpr int32_t kPickupReasonGame = 7;
/// The level event of the slots' packages being ready.
constexpr int32_t kLevelEventPickupsReady = 10103;

/// The word's fields, sign-extended: -1 for an empty pickup or stage.
int32_t PickupSlotWord_Pickup(uint32_t word);
int32_t PickupSlotWord_Stage(uint32_t word);
bool PickupSlotWord_Activated(uint32_t word);

// Searches (entries from slot 63 down). Null tables answer -1, false or none.
int32_t PickupSlots_FindSlotOfPickup(const Inventory* table, int32_t pickup);
/// The slot holding the pickup when it holds it at the stage, else -1.
int32_t PickupSlots_FindSlotOfPickupAtStage(const Inventory* table, int32_t pickup, int32_t stage);
int32_t PickupSlots_FindFreeSlot(const Inventory* table);
/// The database's fixed slot, else the slot holding it, else the highest free slot, else -1.
int32_t PickupSlots_ChooseSlot(const Inventory* table, int32_t pickup);
int32_t PickupSlots_GetPickupStage(const Inventory* table, int32_t pickup);
int32_t PickupSlots_GetSlotPickup(const Inventory* table, int32_t slot);
bool PickupSlots_HasPickup(const Inventory* table, int32_t pickup);
bool PickupSlots_HasPickupAtStage(const Inventory* table, int32_t pickup, int32_t stage);
bool PickupSlots_IsPickupActive(const Inventory* table, int32_t pickup);
/// The first slot (0 up) whose instance has the pickup at the stage (or the pickup), -1.
int32_t PickupSlots_FindInstanceSlot(const Inventory* table, int32_t pickup, int32_t stage);
int32_t PickupSlots_FindInstanceSlotOfPickup(const Inventory* table, int32_t pickup);
/// No slot has an instance.
bool PickupSlots_IsEmpty(const Inventory* table);
/// Entry and slot object i; the empty entry and null outside 0..63.
PickupSlotEntry PickupSlots_GetEntry(const Inventory* table, int32_t slot);
const PickupSlotRecord* PickupSlots_GetSlot(const Inventory* table, int32_t slot);

// Changes.
/// Writes one entry: a re-assignment (same pickup, stage and activation) restarts the
/// instance's refreshable timers; any other change notifies banter unless the reason is silent
/// or the owner's controller is a UI controller.
void PickupSlots_Write(Inventory* table, int32_t slot, int32_t pickup, int32_t stage, uint32_t flags,
                       goSoldier* giver, int32_t reason);
/// Into the chosen slot (nothing without one), activated unless the pickup is player-triggered,
/// which keeps the activation it had. Ids that are not in the database are refused (logged).
void PickupSlots_AssignPickup(Inventory* table, int32_t pickup, int32_t stage, goSoldier* giver,
                              int32_t reason);
/// kFNextStage: min(held stage + 1, last stage) (not held counts as -1), else StageId; then an
/// assignment with no giver and reason 7.
void PickupSlots_ApplyReference(Inventory* table, const dc::tPickupReference* reference);
/// Empties the slot holding the pickup when it holds it at the stage.
void PickupSlots_RemovePickup(Inventory* table, int32_t pickup, int32_t stage);
/// Sets or clears the activated bit of the slot holding the pickup at the stage; an activation
/// sends "PickupActivated" from the main thread for manual-lifetime or forced-telemetry pickups.
void PickupSlots_ActivatePickup(Inventory* table, int32_t pickup, int32_t stage);
void PickupSlots_DeactivatePickup(Inventory* table, int32_t pickup, int32_t stage);
/// Every entry that holds a pickup becomes empty; the slot objects are not told.
void PickupSlots_ResetEntries(Inventory* table);
/// Every slot's instance deactivated, relinquished and destroyed (the controller's work).
void PickupSlots_DestroyInstances(Inventory* table);
/// Applies every entry to its slot object, then stores the loading summary, posting level
/// event 10103 when loading has just finished and the level-event system runs.
void PickupSlots_Refresh(Inventory* table);
/// True as soon as one slot's package is loading (never for a slot without an instance or a UI
/// controller's table).
bool PickupSlots_IsLoading(Inventory* table);
/// Stores PickupSlots_IsLoading as the summary.
void PickupSlots_StoreSummary(Inventory* table);
/// The kShowJoint joints of the slots listed in "MATERIAL_SWAP_REFRESH_SLOTS", shown again on
/// the owner's model after a material swap.
void PickupSlots_RefreshMaterialSwapJoints(Inventory* table);
void PickupSlots_SetOwner(Inventory* table, goSoldier* creature);
void PickupSlots_ClearOwner(Inventory* table);
/// Every controller: its instances updated, then its table refreshed.
void PickupSlots_UpdateAll();
/// The player's controller's table and every listed controller's table whose creature exists.
void PickupSlots_RefreshAll();
