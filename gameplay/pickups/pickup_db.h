// The pickup database: the pickup and pickup-slot definitions of the global tuning record
// "GBL_Global" (tGlobal) of the permanent package, read in place through the package's bounds
// view, the pickup index (1026 ids) and slot index (64 ids) built from them when the permanent
// package connects, the cached ids of "Explosive" and of the four named slots, the per-slot heaps
// of PlayerMemory, and the lookups and accessors the rest of the game reads pickups through.
// Main thread builds and releases it; lookups after that read only (any thread while bound).
//
//   PickupDb_Init({global, globalView, sizeTable, sizeView, permHeap});
//   const int32_t axe = PickupDb_FindIndexByName("Axe");       // -1 when absent
//   if (PickupDb_IsValidId(axe)) slot = PickupDb_GetSlot(axe);  // ids from outside: check first
#pragma once

#include "resources/wad_data_view.h"

#include <cstdint>

struct HeapZone;
class wadContext;
namespace dc {
struct tGlobal;
struct tPickup;
struct tPickupSlot;
struct tPickupStage;
struct tWeaponPickup;
struct tAttributeType;
struct tWadSizeTable;
struct tMeterBase;
struct tModFloat;
struct tModifierSet;
} // namespace dc

/// Pickup ids 0..1025 (not 1024) and slot ids 0..63.
constexpr int32_t kPickupIdCount = 1026;
constexpr int32_t kPickupSlotIdCount = 64;
constexpr int32_t kPickupAttributeCount = 128;

// tPickup Flags and Type bits; Lifetime values.
constexpr uint8_t kPFPlayerTriggered = 1;
constexpr uint8_t kPFIgnoreTriggersWhenActive = 2;
constexpr uint8_t kPFIgnoreTriggersWhenInactive = 4;
constexpr uint8_t kPFForceTelemetry = 8;
constexpr uint8_t kPFForceSaveInactive = 16;
constexpr uint8_t kPTPickup = 1;
constexpr uint8_t kPTWeapon = 2;
constexpr uint8_t kPTCollectible = 4;
constexpr uint8_t kPTExplosive = 8;
constexpr uint8_t kPTFire = 16;
constexpr uint8_t kPTReticleWeapon = 32;
constexpr uint8_t kPLManual = 0;
constexpr uint8_t kPLGame = 1;
constexpr uint8_t kPLPlayer = 2;
constexpr uint8_t kPLPickup = 3;

// Feature kinds the database and the slot table look for (tPickupFeature Type).
constexpr uint8_t kPickupFeatureTimer = 1;
constexpr uint8_t kPickupFeatureModifyAttributes = 4;
constexpr uint8_t kPickupFeatureUseAttachment = 9;
constexpr uint8_t kPickupFeatureCreateMeter = 19;
constexpr uint8_t kPickupFeatureDeactivateOnTimeout = 20;
constexpr uint8_t kPickupFeatureShowJoint = 40;
constexpr uint8_t kPickupFeatureRuneSocket = 43;

/// What the database is built from: the global tuning record and the package size table, each
/// with the bounds view of the package holding it, and the permanent package's heap that the
/// slot heaps come from (null: no slot heaps).
struct PickupDbSource {
    const dc::tGlobal* global;
    WadDataView globalView;
    const dc::tWadSizeTable* sizeTable;
    WadDataView sizeView;
    HeapZone* permHeap;
    wadContext* permContext; // where PickupDb_FindPermanentAsset looks (null: the current package)
};

/// Binds the record and builds the indexes, the cached ids and the slot heaps (a bound database
/// is released first). Records whose id or slot lies outside its index, and maps or arrays that
/// do not lie in the package, are left out with a log line. False without a record.
bool PickupDb_Init(const PickupDbSource& source);
/// Destroys the slot heaps and unbinds (the packages read into the heaps must be gone).
void PickupDb_Release();
bool PickupDb_IsBound();
/// The bound record and its view (null and empty when unbound).
const dc::tGlobal* PickupDb_Global();
const WadDataView& PickupDb_View();

// Lookups.
/// The found record's id (sign-extended), -1 when absent or when its id is outside the index.
int32_t PickupDb_FindIndexByHash(uint64_t hash);
int32_t PickupDb_FindIndexByName(const char* name);
/// The slot's Slot (sign-extended), -1 when absent.
int32_t PickupDb_FindSlotIdByName(const char* name);
/// "WAD_" and at most 64 characters of the name, hashed, in the size table's name list: its heap
/// size. False without a row.
bool PickupDb_GetWadHeapSize(const char* name, int32_t* size);
/// An asset of the permanent package by name and type, checked to hold `bytes` inside its package
/// (its view in *view); null when absent.
const void* PickupDb_FindPermanentAsset(const char* name, int32_t type, uint32_t bytes, WadDataView* view);
/// The loaded package "WAD_<RequiredWad>" of the pickup (names compared without case), or null.
wadContext* PickupDb_FindLoadedRequiredWad(int32_t id);

namespace GlobalGameData {
/// The slot definition of a slot name hash, or null.
const dc::tPickupSlot* FindSlotDef(uint64_t hash);
/// Its twin over the pickup map of "GBL_Global": the pickup record of a pickup name hash, or null
/// (past the entries or at an empty place).
const dc::tPickup* FindPickupDef(uint64_t hash);
/// The list record stored under `key` in a hashed-list table of the bound "GBL_Global" (`table`:
/// its 12-byte {entries, count}, which must lie in that package), or null.
const void* FindHashedList(const void* table, uint64_t key);
/// How many keys of the bound table's hashed-list maps FindHashedList finds, and of how many
/// (filler slots aside) they hold: a check that the package laid them out as search trees.
int32_t CountFindableLists(int32_t* keys);
} // namespace GlobalGameData

// Accessors by id. Ids from saves, Lua, JSON and script data go through PickupDb_IsValidId
// first; the others answer the neutral value for an invalid id (and assert in the test build).
/// False for -1, ids at or above the pickup count and ids without a record.
bool PickupDb_IsValidId(int32_t id);
int32_t PickupDb_GetPickupCount();
int32_t PickupDb_GetSlotCount();
const dc::tPickup* PickupDb_GetRecord(int32_t id);
const char* PickupDb_GetName(int32_t id);
/// The name for kind 1, else null.
const char* PickupDb_GetName(int32_t id, int32_t kind);
/// The map key; 0 for ids of 1026 and above (and below 0, or without a record).
uint64_t PickupDb_GetNameHash(int32_t id);
int32_t PickupDb_GetSlot(int32_t id);
int32_t PickupDb_GetLifetime(int32_t id);
uint32_t PickupDb_GetCharacterClass(int32_t id);
uint8_t PickupDb_GetFlags(int32_t id);
uint8_t PickupDb_GetType(int32_t id);
/// Kinds 2 and 3 Slot, 4 Button, 5 IconId, 6 DisplayNameId, 7 DisplayDescriptionId, 8
/// SecondDisplayDescriptionId; other kinds and a missing record -1.
int32_t PickupDb_GetInfo(int32_t id, int32_t kind);
/// The stages in the package's stage list; 0 for none.
int32_t PickupDb_GetStageCount(int32_t id);
/// Stage count - 1.
int32_t PickupDb_GetLastStage(int32_t id);
/// The stage record, null outside the list (or where it lies outside the package).
const dc::tPickupStage* PickupDb_GetStage(int32_t id, int32_t stage);
/// -1 when the record or stage is missing.
int32_t PickupDb_GetStageDisplayId(int32_t id, int32_t stage);
/// The stage's RequiredWad when not empty, else the pickup's (null for none or empty).
const char* PickupDb_GetStageRequiredWad(int32_t id, int32_t stage);
/// The record as a weapon when its Type has kPTWeapon, else null.
const dc::tWeaponPickup* PickupDb_AsWeapon(int32_t id);
/// The modifier set of a weapon pickup's stage (the equipment factors it gives its holder); null
/// for other pickups, a stage without one or records outside the package.
const dc::tModifierSet* PickupDb_GetStageModifiers(int32_t id, int32_t stage);
/// `value` when the pickup is player-triggered, else 1.
uint8_t PickupDb_TriggerGate(int32_t id, uint8_t value);
/// The stage's kRuneSocket features; 0 when the id or stage is -1.
int32_t PickupDb_CountRuneSockets(int32_t id, int32_t stage);
/// The value of the attribute in the stage's first kModifyAttributes feature that lists it.
bool PickupDb_FindAttributeModifier(int32_t id, int32_t stage, uint64_t attributeHash, float* value);
/// The attribute's value in the stage's first kModifyAttributes feature that lists it, truncated
/// towards 0 (saturating); 0 when none lists it.
int32_t PickupDb_GetAttribute(int32_t id, int32_t stage, uint64_t attributeHash);
/// The Value of the stage's first unlock condition of the type; 0 for stage -1, a missing stage
/// or none of that type.
int32_t PickupDb_StageRequirement(int32_t id, int32_t stage, uint8_t conditionType);
/// The first xp (4) and money (5) requirements of a stage.
int32_t PickupDb_StageXp(int32_t id, int32_t stage);
int32_t PickupDb_StageMoney(int32_t id, int32_t stage);
/// The last stage, walking up from 0, whose xp requirement is at most `xp`; -1 when stage 0
/// needs more (or there are no stages).
int32_t PickupDb_StageFromXp(int32_t id, int32_t xp);
/// The meter of the stage's first kCreateMeter feature, or null.
const dc::tMeterBase* PickupDb_FindCreateMeter(int32_t id, int32_t stage);
/// The first target name of stage 0's first kUseAttachment feature, or null.
const char* PickupDb_FindStartAttachment(int32_t id);
/// Every id below the pickup count once from the start id itself, down (Prev) or up (Next) with
/// wrap-around: the first whose Slot is the slot, whose CharacterClass meets the class mask and,
/// for a tag mask other than 0, whose Tags meet it. -1 when none or with no pickups.
int32_t PickupDb_FindPrevInSlot(int32_t slot, uint32_t classMask, uint32_t tagMask, int32_t startId);
int32_t PickupDb_FindNextInSlot(int32_t slot, uint32_t classMask, uint32_t tagMask, int32_t startId);

// Slots.
/// "Invalid" for -1, the slot's Name, else "Unnamed".
const char* PickupDb_GetSlotName(int32_t slot);
const dc::tPickupSlot* PickupDb_GetSlotRecord(int32_t slot);
/// The heap made for the slot from PlayerMemory, or null.
HeapZone* PickupDb_GetSlotHeap(int32_t slot);
/// The slot heaps made.
int32_t PickupDb_GetSlotHeapCount();

// Cached ids (-1 when absent).
int32_t PickupDb_ExplosiveId();
int32_t PickupDb_PrimaryWeaponSlot();
int32_t PickupDb_SecondaryWeaponSlot();
int32_t PickupDb_AllegianceSlot();
int32_t PickupDb_MPObjectiveSlot();

// The attribute catalogue.
const dc::tAttributeType* PickupDb_GetAttributeEntry(int32_t i);
/// The position of the first entry whose hash is 0; 128 when none is.
int32_t PickupDb_GetAttributeCount();
/// 0..127, -1 for hash 0 or not found.
int32_t PickupDb_FindAttributeIndex(uint64_t hash);

// The difficulty stages of the record.
int32_t PickupDb_GetDifficultyCount();
/// The stage's DifficultyName, 0 outside the list.
uint64_t PickupDb_GetDifficultyName(int32_t difficulty);
/// The stage record (tGlobal::tDifficulty::tStage), null outside the list.
const void* PickupDb_GetDifficultyStage(int32_t difficulty);
