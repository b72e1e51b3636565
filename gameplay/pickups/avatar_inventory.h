// The hero's inventory over the one profile record (save/profile.h): per pickup its xp, money and
// shards invested, stage and flags; per class its money and loadout. Pickups whose next stage's
// unlock conditions hold are raised automatically; a stage missing only money is offered and
// bought by paying into it. Beside the record: the enabled flag, the live and saved loadouts and
// the pending class. Game thread.
//
//   Inventory_SetEnabled(true);
//   Inventory_RequestRefresh();          // a resource amount changed
//   Inventory_RunPendingAutoUpgrade();   // once a frame
#pragma once

#include "save/profile.h"

#include <cstddef>
#include <cstdint>

class Inventory;
struct RanmarState;
namespace dc {
struct tUnlockCondition;
}

// tUnlockCondition Type.
constexpr uint8_t kUCInvalid = 0;
constexpr uint8_t kUCNever = 1;
constexpr uint8_t kUCLabor = 2;
constexpr uint8_t kUCPickupStage = 3;
constexpr uint8_t kUCPickupXp = 4;
constexpr uint8_t kUCPickupMoney = 5;
constexpr uint8_t kUCPickupShards = 6;
constexpr uint8_t kUCAlwaysMet = 7;
constexpr uint8_t kUCPlayerCounter = 8;
constexpr uint8_t kUCWalletResource = 9;

// ProfileUpgrade flags.
constexpr int32_t kInventoryStarred = 1;
constexpr int32_t kInventoryPurchaseOffered = 2;

// The UI events the inventory posts.
constexpr int32_t kUiEvtPickupUpgraded = 323;
constexpr int32_t kUiEvtPickupOffered = 328;
constexpr int32_t kUiEvtClassApplied = 10097;

/// What the inventory asks outside the pickups; null members answer the value beside them.
struct InventoryHost {
    /// Whether the wallet holds at least `value` of the resource; false.
    bool (*walletHolds)(uint64_t resourceHash, int32_t value);
    /// The player's slot table; null: the current player's (goPlayer_Current).
    Inventory* (*playerTable)();
};
void Inventory_SetHost(const InventoryHost& host);

// Conditions.
/// One condition against the inventory: pickup stage, xp, money or shards of the named pickup at
/// least Value; a player counter at least Value; a wallet resource; kUCAlwaysMet holds; the rest fail.
bool UnlockCondition_Evaluate(const dc::tUnlockCondition& condition);
/// The failing conditions of the stage and the first of them; 0 (and null) as soon as a
/// kUCAlwaysMet condition comes. -1 for a stage that does not exist.
int32_t UnlockConditions_CountUnmet(int32_t pickup, int32_t stage, const dc::tUnlockCondition** firstFailing);

// The record.
/// Every record to its reset value; the enabled flag, the loadouts and the pending class cleared.
void Inventory_Reset();
void Inventory_SetEnabled(bool enabled);
bool Inventory_IsEnabled();

// Upgrades.
/// Up to three passes over every pickup; the upgrades made.
int32_t Inventory_AutoUpgradePickups();
void Inventory_RequestRefresh();
bool Inventory_IsRefreshRequested();
/// The auto-upgrade when enabled and requested (the request cleared first); its upgrades.
int32_t Inventory_RunPendingAutoUpgrade();
/// The same, also counting the calls in *calls.
int32_t Inventory_RunPendingAutoUpgrade(int32_t* calls);
bool Inventory_TryUpgradePickup(int32_t pickup);
/// Pays towards the next stage when money is its only missing condition; true when it bought it.
/// A partial payment stays made.
bool Inventory_PayTowardsUpgrade(int32_t pickup, int32_t amount);
const dc::tUnlockCondition* Inventory_GetNextMoneyCondition(int32_t pickup, int32_t stage);
/// The next stage's money condition's Value minus the money paid; -1 without one.
int32_t Inventory_GetRemainingPrice(int32_t pickup);
/// The first UpgradeAwards entry of the pickup and stage: its Money; 0.
int32_t Inventory_GetUpgradeAward(int32_t pickup, int32_t stage);

// Stars and getters (invalid ids answer 0, -1 for the stage, false).
void Inventory_Unstar(int32_t pickup);
bool Inventory_IsStarred(int32_t pickup);
bool Inventory_AnyStarredWithTags(uint32_t tagMask);
int32_t Inventory_GetXp(int32_t pickup);
int32_t Inventory_GetMoney(int32_t pickup);
int32_t Inventory_GetShards(int32_t pickup);
int32_t Inventory_GetStage(int32_t pickup);
int32_t Inventory_GetCounter(int32_t index);
/// A valid record to change (marks the profile changed), or null.
ProfileUpgrade* Inventory_Record(int32_t pickup);

// Classes.
int32_t Inventory_GetCurrentClass();
void Inventory_SetPendingClass(int32_t classId);
int32_t Inventory_GetPendingClass();
/// The first record whose id is the current class; 0 when none.
int32_t Inventory_GetCurrentClassIndex();
float Inventory_GetClassMoney();
void Inventory_SetClassMoney(float money);
/// Class = pending (else current), its loadout restored, auto-upgrade, UI event 10097, pending 0.
void Inventory_ApplyPendingClass();

// Loadouts.
/// live[the pickup's Slot] = pickup; nothing for a pickup without a fixed slot.
void Inventory_EquipPickup(int32_t pickup);
int32_t Inventory_GetLiveLoadout(int32_t slot);
int32_t Inventory_GetSavedLoadout(int32_t slot);
void Inventory_CopyLiveToSaved(int32_t slot); // -1: every slot
void Inventory_CopySavedToLive(int32_t slot);
void Inventory_SaveLoadout();
void Inventory_RestoreLoadout(int32_t classId);
void Inventory_ClearPlayerSlots();
/// Assigns every live entry to the player's slot table.
void Inventory_ApplyLoadout();
bool Inventory_IsLoadoutApplied();

// Awards and loadouts by id.
/// The pickup's category meets the mask and its one unmet condition at the stage is shards.
bool Stage_SingleUnmetIsCounter2(int32_t pickup, int32_t stage, uint32_t categoryMask);
/// Among the pickups (a weight byte each) whose next stage misses only shards, one drawn from
/// `random` against their weights and `noneWeight`: its shards grow by one. -1 when the draw
/// falls on none or nothing weighs.
int32_t Profile_PickRandomAward(uint32_t categoryMask, int32_t noneWeight, const uint8_t* weights,
                                int32_t weightCount, RanmarState* random);
/// Scores grow by the amounts; the xp of every pickup of the loadout (class 0 when no class has
/// the id) by the second.
void Loadout_AddProgress(int32_t loadoutId, const int32_t amounts[2]);
/// With a player: the pickups of its 64 slots become the loadout's (class 0 when no class has
/// the id), which becomes the current one. Nothing without a player.
void Loadout_StoreSlots(int32_t loadoutId);
/// "" when no class has the id.
const char* Loadout_GetName(int32_t loadoutId);
/// The first class whose name equals `name` ignoring case; 1 when none does.
int32_t Loadout_FindByName(const char* name);

/// The pickup's record back to its start (xp, money, shards and flags 0, no stage), marked
/// changed; nothing outside the records.
void Inventory_ClearRecord(int32_t pickup);
/// Takes the pickup out of the player's slot table at the stage it holds there; that stage, or
/// -1 without a player.
int32_t Inventory_RelinquishFromPlayer(int32_t pickup);
bool Inventory_HasPlayer();
/// The player's slot table (the host's, else the current player's); null without a player.
Inventory* Inventory_PlayerTable();
/// The first pickup from `start` stepping by `step` (1 or -1) cyclically over the database whose
/// Slot is the slot, whose CharacterClass meets the class mask, whose Tags meet the tag mask (0:
/// any) and which has a stage: owned, or unowned unless its first stage's one condition is
/// kUCAlwaysMet. -1 when none.
int32_t Inventory_FindEligibleInSlot(int32_t slot, uint32_t classMask, uint32_t tagMask, int32_t start,
                                     int32_t step);

// The save block: a count, then {pickup id, stage} for every manual pickup acquired.
/// 4 + 8 x count bytes; 0 when the buffer cannot hold them.
size_t Inventory_WriteSaveBlock(uint8_t* out, size_t capacity);
/// Resets the records, auto-upgrades, then sets each listed stage; pairs outside the database
/// are skipped and logged. False for a block whose count does not fit it.
bool Inventory_ReadSaveBlock(const uint8_t* in, size_t size);
