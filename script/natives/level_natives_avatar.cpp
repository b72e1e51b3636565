// Avatar, pickup and loadout natives: the pickup database's records and stages, the hero's
// inventory (stages, stars, money paid in), the preview and committed loadouts and the classes'
// saved ones, and the player's slot table. Each reads or changes its owner (gameplay/pickups, the
// profile); none keeps a copy. Pickups, slots and classes come from scripts, so every index is
// checked against its table and a failing check answers the neutral result.
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameplay/pickups/avatar_inventory.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_slots.h"
#include "save/game_state.h"
#include "save/profile.h"
#include "script/natives/level_native_args.h"
#include "script/natives/level_native_bodies.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

// The table ids a script passes as the first argument of TableCount, TableInt and TableString. An
// id that a native does not handle answers 0 or a null string; TableInt, for one, reads the
// pickups but not the slots.
constexpr int32_t kPickupTable = 2;
constexpr int32_t kSlotTable = 3;
/// A slot-table entry's stage bits when it holds none.
constexpr uint32_t kEmptyStageBits = 0x7F;

// Argument forms. A pickup is an index or a name; anything else (an array, a missing argument),
// or an index the database does not hold, is -1.
bool IsNumber(const NativeArgs& a, int32_t k) {
    // Callers test this before reading the argument with Int, so an array or another tag ends as
    // their fallback value instead of being read as a number.
    return a.Tag(k) == kSliInt || a.Tag(k) == kSliFloat || a.Tag(k) == kSliBool;
}
// The one gate from a script argument to a pickup index. The result of a name lookup passes the
// same validity test as a number, so callers have a single failure value to test, -1, and may
// index the database with anything else.
int32_t PickupArg(const NativeArgs& a, int32_t k) {
    int32_t pickup = -1;
    if (a.IsString(k))
        pickup = PickupDb_FindIndexByName(a.String(k));
    else if (IsNumber(a, k))
        pickup = a.Int(k);
    return PickupDb_IsValidId(pickup) ? pickup : -1;
}
// The bound is the profile's slot count, the same one the loadout sums loop over. TableString also
// uses it to check a slot row.
bool ValidSlot(int32_t slot) {
    return slot >= 0 && slot < kProfilePickupSlots;
}
/// A slot index or name; -1 outside 0..63.
int32_t SlotArg(const NativeArgs& a, int32_t k) {
    // Names and numbers share the range check below, so a failed lookup and a number such as 64 or
    // -3 both come out as -1.
    const int32_t slot = a.IsString(k)    ? PickupDb_FindSlotIdByName(a.String(k))
                         : IsNumber(a, k) ? a.Int(k)
                                          : -1;
    return ValidSlot(slot) ? slot : -1;
}
/// A class id, or a class name (1 when no class has it); other tags class 1.
int32_t ClassArg(const NativeArgs& a, int32_t k) {
    // The number of a class is handed on without a check here. ClassRecord copes with an id that
    // no record has by falling back to the first record.
    if (a.IsString(k)) return Loadout_FindByName(a.String(k));
    return IsNumber(a, k) ? a.Int(k) : 1;
}
/// An attribute name's hash (null and empty 0); an int names the catalogue's entry.
uint64_t AttributeArg(const NativeArgs& a, int32_t k) {
    // A null or empty name is caught before hashing, so both give 0 and not the hash of an empty
    // text. The hash ignores case, so scripts may spell an attribute in either case.
    if (a.IsString(k)) {
        const char* name = a.String(k);
        return name != nullptr && name[0] != '\0' ? StringHash64NoCase(name) : 0;
    }
    // An int without a catalogue entry also gives 0, so "no attribute" looks the same to callers
    // whichever form the script used.
    const dc::tAttributeType* entry = PickupDb_GetAttributeEntry(a.Int(k, -1));
    return entry != nullptr ? entry->AttributeName : 0;
}

// Searches by the record's id, because a class id is not an index into the array. The result is a
// reference into the profile, not a copy, and it exists for unknown ids too: they get the first
// record.
const ProfileClass& ClassRecord(int32_t classId) {
    const Profile& profile = Profile_Get();
    for (const ProfileClass& record : profile.classes)
        if (record.id == classId) return record;
    return profile.classes[0];
}

// Float to int with the edge cases settled first, since casting a NaN or an out-of-range float is
// undefined in C++. NaN gives 0 and large values saturate; otherwise the fraction is dropped
// towards zero: 12.9 gives 12, -12.9 gives -12.
int32_t Truncated(float value) {
    if (!(value == value)) return 0;
    // As a float, 2147483647 rounds up to 2147483648, so this comparison catches the first value
    // that does not fit. The next smaller float is 2147483520, which casts without trouble.
    if (value >= 2147483647.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Puts the pointer itself into the result slot without copying the text, so the text has to
// outlive the script's use of it. TableString goes through NativeNewStringResult instead.
int32_t ConstantString(uint64_t* result, const char* text) {
    *result = reinterpret_cast<uintptr_t>(text);
    return kSliString;
}

// The pickup database.

int32_t NGetPickupId(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    // PickupArg is left out on purpose of the result: a number comes back even when the database
    // has no such pickup. An answer other than -1 is therefore no proof that the pickup exists,
    // and the other natives check the index again.
    const NativeArgs a(interp);
    // An index passes through unchanged.
    if (!a.IsString(0)) return NativeIntResult(result, IsNumber(a, 0) ? a.Int(0) : -1);
    return NativeIntResult(result, PickupDb_FindIndexByName(a.String(0)));
}
// An unknown pickup answers -1 rather than 0, because 0 is a valid slot.
int32_t NGetPickupSlot(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const int32_t pickup = PickupArg(NativeArgs(interp), 0);
    return NativeIntResult(result, pickup != -1 ? PickupDb_GetSlot(pickup) : -1);
}
int32_t NGetPickupSlotName(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const int32_t pickup = PickupArg(NativeArgs(interp), 0);
    // The result slot is not written here. A string result whose slot is left zero is the null
    // string, which is the neutral answer for this signature.
    if (pickup == -1) return kSliString;
    return ConstantString(result, PickupDb_GetSlotName(PickupDb_GetSlot(pickup)));
}
int32_t NGetPickupName(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const int32_t pickup = PickupArg(NativeArgs(interp), 0);
    return pickup != -1 ? ConstantString(result, PickupDb_GetName(pickup)) : kSliString;
}
// Kind is the column given to PickupDb_GetInfo, the same numbering TableInt takes from a script.
// As a template parameter it gives each native its own plain function pointer; the table at the
// end binds 4 to the button, 5 to the icon, and 6 and 7 to the display texts.
template <int32_t Kind>
int32_t NGetPickupInfo(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const int32_t pickup = PickupArg(NativeArgs(interp), 0);
    return NativeIntResult(result, pickup != -1 ? PickupDb_GetInfo(pickup, Kind) : 0);
}
int32_t NGetPickupCharacterClass(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const int32_t pickup = PickupArg(NativeArgs(interp), 0);
    return NativeIntResult(result, pickup != -1 ? int32_t(PickupDb_GetCharacterClass(pickup)) : 0);
}
// Answers the matching bits, not 0 or 1: tags 0x6 tested with 0x4 give 4, and with 0x1 give 0. A
// mask of several bits is non-zero as soon as one of them matches, so scripts should compare with
// 0 and not with 1.
int32_t NPickupHasTag(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const NativeArgs a(interp);
    const int32_t pickup = PickupArg(a, 0);
    const dc::tPickup* record = pickup != -1 ? PickupDb_GetRecord(pickup) : nullptr;
    return NativeIntResult(result, record != nullptr ? int32_t(record->Tags & uint32_t(a.Int(1))) : 0);
}
template <bool Next>
int32_t NPickupAttribute(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const NativeArgs a(interp);
    const int32_t pickup = PickupArg(a, 0);
    if (pickup == -1) return NativeIntResult(result, 0);
    // The stage comes from the inventory, not from the player's slot table, so the answer does not
    // depend on the pickup being worn.
    int32_t stage = Inventory_GetStage(pickup);
    // Next stops at the last stage. With three stages, stage 1 reads stage 2, while stage 2 stays
    // at 2 and repeats the current value. A locked pickup, at -1, reads its first stage, 0.
    if (Next && stage + 1 < PickupDb_GetStageCount(pickup)) ++stage;
    return NativeIntResult(result, PickupDb_GetAttribute(pickup, stage, AttributeArg(a, 1)));
}
int32_t NGetCareerPickupScore(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const int32_t pickup = PickupArg(NativeArgs(interp), 0);
    return NativeIntResult(result, pickup != -1 ? Inventory_GetXp(pickup) : 0);
}
int32_t NGetCareerCounterScore(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    // The argument is a counter, not a pickup, so it bypasses PickupArg and goes to the inventory
    // as given.
    return NativeIntResult(result, Inventory_GetCounter(NativeArgs(interp).Int(0, -1)));
}

// The built-in tables: 2 the pickups, 3 the slots. Named tables have no contents.

int32_t NTableCount(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const NativeArgs a(interp);
    // The name itself is not looked at: a named table counts as one row whatever it is called.
    if (a.IsString(0)) return NativeIntResult(result, 1);
    const int32_t table = a.Int(0);
    return NativeIntResult(result, table == kPickupTable ? PickupDb_GetPickupCount()
                                   : table == kSlotTable ? PickupDb_GetSlotCount()
                                                         : 0);
}
/// A named table's answer: -1 for a name, a row >= 0 and a third argument other than 0.
int32_t NamedTableAnswer(const NativeArgs& a) {
    // The third argument is tested raw because its type varies: TableInt passes a string there and
    // TableSetInt may too. Raw treats a null string and a zero alike. A name with row 0 and a
    // column text gives -1; the same call with row -1 gives 0.
    return a.String(0) != nullptr && a.Int(1) >= 0 && a.Raw(2) != 0 ? -1 : 0;
}
int32_t NTableInt(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const NativeArgs a(interp);
    if (a.IsString(0)) return NativeIntResult(result, NamedTableAnswer(a));
    const int32_t row = a.Int(1), column = a.Int(2);
    // Two different failures: a wrong table or a negative row or column answers 0, while a row
    // that is in range but has no pickup answers -1 below.
    if (a.Int(0) != kPickupTable || row < 0 || column < 0) return NativeIntResult(result, 0);
    // PickupDb_GetInfo answers -1 for other columns and rows without a record.
    return NativeIntResult(result, PickupDb_IsValidId(row) ? PickupDb_GetInfo(row, column) : -1);
}
int32_t NTableString(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const NativeArgs a(interp);
    if (a.IsString(0)) return kSliString;
    const int32_t table = a.Int(0), row = a.Int(1), column = a.Int(2);
    // Column 1 is the one column with text, the name in both tables. The negative row is refused
    // here for both; the upper end is checked per table below.
    if (row < 0 || column != 1) return kSliString;
    if (table == kPickupTable)
        return PickupDb_IsValidId(row) ? NativeNewStringResult(result, PickupDb_GetName(row)) : kSliString;
    if (table == kSlotTable)
        return ValidSlot(row) ? NativeNewStringResult(result, PickupDb_GetSlotName(row)) : kSliString;
    return kSliString;
}
int32_t NTableSetInt(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const NativeArgs a(interp);
    // No value is stored. A numeric table id answers 1 whatever the row, column and value are; a
    // named one answers by the same rule as TableInt.
    return NativeIntResult(result, a.IsString(0) ? NamedTableAnswer(a) : 1);
}
int32_t NTableIntArray(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const NativeArgs a(interp);
    // The four arguments are a table name, a row, a second name and an index. The call answers -1
    // when they are well formed and 0 otherwise, without writing an element.
    const bool valid = a.String(0) != nullptr && a.Int(1) >= 0 && a.String(2) != nullptr && a.Int(3) >= 0;
    return NativeIntResult(result, valid ? -1 : 0);
}
int32_t NTableStringArray(sliInterpreter*, uint64_t*, const sliNativeEntry*) {
    return kSliString; // named tables hold no texts
}

// The inventory.

int32_t NGetAvatarPickupStage(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    // An argument that does not resolve is passed on as -1, so for an unknown pickup the script
    // gets whatever Inventory_GetStage answers for -1. The natives below that test for -1 first
    // choose their own answer.
    return NativeIntResult(result, Inventory_GetStage(PickupArg(NativeArgs(interp), 0)));
}
int32_t NIsAvatarPickupLocked(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    // Stage -1 is the mark of a locked pickup. An unknown pickup answers 0, so a script cannot
    // tell it from an unlocked one here.
    const int32_t pickup = PickupArg(NativeArgs(interp), 0);
    return NativeIntResult(result, pickup != -1 && Inventory_GetStage(pickup) == -1);
}
int32_t NIsAvatarPickupAtMaxStage(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const int32_t pickup = PickupArg(NativeArgs(interp), 0);
    // A locked pickup has nothing further to offer: it reads as at its last stage.
    const int32_t stage = Inventory_GetStage(pickup);
    // Stages count from 0, so the last one is the count less 1: with four stages, stage 3 answers
    // true and stage 2 false. The test of the pickup comes first in the condition, so an unknown
    // pickup is false even if its stage reads as -1.
    return NativeBoolResult(result,
                            pickup != -1 && (stage == -1 || stage >= PickupDb_GetStageCount(pickup) - 1));
}
int32_t NIsAvatarPickupStarred(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    return NativeIntResult(result, Inventory_IsStarred(PickupArg(NativeArgs(interp), 0)));
}
int32_t NUnstarAvatarPickup(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    Inventory_Unstar(PickupArg(NativeArgs(interp), 0)); // marks the profile changed
    // With no value to give, the native still returns its signature's type and leaves the result
    // slot untouched. The other natives here that only perform an action do the same.
    return kSliInt;
}
int32_t NIsAvatarTagStarred(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    // The argument is a mask of tag bits, hence the cast to unsigned; it is not a pickup index.
    return NativeIntResult(result, Inventory_AnyStarredWithTags(uint32_t(NativeArgs(interp).Int(0))));
}

/// The requirement of the pickup's stage + Offset (0 the current, 1 the next) of the type.
template <int32_t Offset, uint8_t Type>
int32_t NStageRequirement(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const int32_t pickup = PickupArg(NativeArgs(interp), 0);
    if (pickup == -1) return NativeIntResult(result, 0);
    // At stage 2 the upgrade natives (Offset 1) read the requirement of stage 3 and the downgrade
    // natives (Offset 0) that of stage 2. A locked pickup at -1 makes the upgrade natives read
    // stage 0.
    return NativeIntResult(result,
                           PickupDb_StageRequirement(pickup, Inventory_GetStage(pickup) + Offset, Type));
}
int32_t NGetAvatarUpgradeStage(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const int32_t pickup = PickupArg(NativeArgs(interp), 0);
    const int32_t stage = Inventory_GetStage(pickup);
    // Stage -2 has to be stopped before the sum below, which would otherwise ask for stage -1.
    // Stage -1 passes, and its next stage is 0.
    if (pickup == -1 || stage == -2) return NativeIntResult(result, 0);
    return NativeIntResult(result, PickupDb_StageRequirement(pickup, stage + 1, kUCPickupStage));
}
/// The next stage's first condition of the type, or null.
const dc::tUnlockCondition* NextCondition(int32_t pickup, uint8_t type) {
    const dc::tPickupStage* stage =
        pickup != -1 ? PickupDb_GetStage(pickup, Inventory_GetStage(pickup) + 1) : nullptr;
    // Stays 0 when there is no next stage, so the loop does not run and the null conditions
    // pointer is not read.
    uint32_t count = 0;
    const dc::tUnlockCondition* conditions =
        stage != nullptr ? PickupDb_View().Elements(stage->UnlockConditions, &count) : nullptr;
    for (uint32_t i = 0; i < count; ++i)
        if (conditions[i].Type == type) return &conditions[i];
    return nullptr;
}
/// The value the inventory holds for the pickup the next stage's first condition of the type names.
template <uint8_t Type, int32_t (*Read)(int32_t)>
int32_t NProgress(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    // The condition may name a pickup other than the argument. If the next stage of pickup A
    // requires a stage of pickup B, the answer is B's stage. Type selects the condition and Read
    // the matching value, so the two must be paired correctly in the table below.
    const dc::tUnlockCondition* condition = NextCondition(PickupArg(NativeArgs(interp), 0), Type);
    if (condition == nullptr) return NativeIntResult(result, 0);
    return NativeIntResult(result, Read(PickupDb_FindIndexByHash(condition->Id.Hash)));
}
int32_t NGetAvatarPickupStageFromXp(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const NativeArgs a(interp);
    const int32_t pickup = PickupArg(a, 0);
    // Works from the experience the script passes in, not from what the inventory holds, so a
    // script can ask about a score that has not been stored. The failure value is -1 because 0 is
    // a real stage.
    return NativeIntResult(result, pickup != -1 ? PickupDb_StageFromXp(pickup, a.Int(1)) : -1);
}
template <int32_t Offset> int32_t NXpFromXp(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const NativeArgs a(interp);
    const int32_t pickup = PickupArg(a, 0);
    if (pickup == -1) return NativeIntResult(result, 0);
    // The given experience is first turned into a stage, then Offset picks whose threshold to
    // answer. If it falls in stage 1, the upgrade form gives the threshold of stage 2 and the
    // downgrade form that of stage 1.
    return NativeIntResult(result, PickupDb_StageXp(pickup, PickupDb_StageFromXp(pickup, a.Int(1)) + Offset));
}

/// The player's slot table re-assigns the pickup at its inventory stage when it holds it.
void Reassign(Inventory* table, int32_t pickup) {
    // Does nothing without a player table or when the table does not hold the pickup, so raising a
    // pickup that is not worn changes the inventory alone. Call it after the upgrade: it reads the
    // stage from the inventory at that moment.
    if (table != nullptr && PickupSlots_HasPickup(table, pickup))
        PickupSlots_AssignPickup(table, pickup, Inventory_GetStage(pickup), nullptr, kPickupReasonGame);
}
int32_t NAddMoneyToPickup(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const NativeArgs a(interp);
    // The money is the first argument and the pickup the second, the reverse of most natives here
    // that take a pickup and a value.
    const int32_t pickup = PickupArg(a, 1);
    const bool raised = pickup != -1 && Inventory_PayTowardsUpgrade(pickup, a.Int(0));
    Inventory* table = Inventory_PlayerTable();
    if (raised) Reassign(table, pickup);
    // A stage bought may meet other pickups' conditions.
    const int32_t count = PickupDb_GetPickupCount();
    // The sweep runs whether or not the payment raised the pickup, and goes once through the
    // indices, skipping those without a record. Upgraded pickups that are worn are re-assigned so
    // that the slot table follows the inventory.
    for (int32_t i = 0; i < count; ++i)
        if (PickupDb_IsValidId(i) && Inventory_TryUpgradePickup(i)) Reassign(table, i);
    // Reports the paid pickup's own result only. Upgrades made by the sweep do not show in the
    // answer.
    return NativeIntResult(result, raised);
}
int32_t NPurchaseAvatarPickup(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    // Pays exactly what is still missing for the next stage. Unlike AddMoneyToPickup it neither
    // sweeps the other pickups nor touches the player's slot table.
    const int32_t pickup = PickupArg(NativeArgs(interp), 0);
    // -1 (no price) is refused by the payment.
    return NativeIntResult(
        result, pickup != -1 && Inventory_PayTowardsUpgrade(pickup, Inventory_GetRemainingPrice(pickup)));
}
int32_t NAllowUpgrades(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    // The flag lives in the game state and is kept as 1 or 0. AddMoneyToPickup and
    // PurchaseAvatarPickup do not test it in their bodies.
    GameState_Values().upgradesAllowed = NativeArgs(interp).Bool(0) ? 1 : 0;
    return kSliInt;
}
int32_t NAreUpgradesAllowed(sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
    return NativeBoolResult(result, GameState_Values().upgradesAllowed != 0);
}

// The loadouts: the preview is the inventory's live loadout, the committed one its saved loadout.

template <int32_t (*Read)(int32_t)>
int32_t NLoadoutEntry(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    // Read decides which loadout is asked. A slot that fails its check arrives there as -1, and
    // the script gets Read's answer to that.
    return NativeIntResult(result, Read(SlotArg(NativeArgs(interp), 0)));
}
int32_t NSetAvatarPickup(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    Inventory_EquipPickup(PickupArg(NativeArgs(interp), 0));
    return kSliInt;
}
template <void (*Copy)(int32_t)> int32_t NCopySlot(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    // -1 would copy every slot: only a checked slot copies one.
    if (const int32_t slot = SlotArg(NativeArgs(interp), 0); slot != -1) Copy(slot);
    return kSliInt;
}
int32_t NRevertAllAvatarPickups(sliInterpreter*, uint64_t*, const sliNativeEntry*) {
    // Here -1 is wanted: it means every slot, the very value NCopySlot keeps out when a script
    // names a bad one.
    Inventory_CopySavedToLive(-1);
    return kSliInt;
}
int32_t NSaveAvatarLoadOut(sliInterpreter*, uint64_t*, const sliNativeEntry*) {
    Inventory_SaveLoadout(); // into the current class, whatever the argument
    return kSliInt;
}
int32_t NRestoreAvatarLoadOut(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    Inventory_RestoreLoadout(NativeArgs(interp).Int(0));
    return kSliInt;
}
int32_t NGetAvatarLoadoutPickup(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const NativeArgs a(interp);
    const int32_t slot = SlotArg(a, 1);
    if (slot == -1) return NativeIntResult(result, -1);
    // The class's list is searched by the slot of its pickups, not indexed by slot, and the first
    // match wins. Entries that are not valid pickups are skipped before their slot is asked for.
    for (const int32_t pickup : ClassRecord(a.Int(0)).pickups)
        if (PickupDb_IsValidId(pickup) && PickupDb_GetSlot(pickup) == slot)
            return NativeIntResult(result, pickup);
    return NativeIntResult(result, -1);
}
int32_t NGetAvatarMoney(sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
    // The money is held as a float, so the script sees whole units rounded down towards zero: 99.9
    // reads as 99.
    return NativeIntResult(result, Truncated(Inventory_GetClassMoney()));
}
template <int32_t (*Read)(int32_t)>
int32_t NLoadoutAttribute(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const uint64_t hash = AttributeArg(NativeArgs(interp), 0);
    // Summed in 64 bits and clamped once at the end. Two pickups of 2000000000 each make
    // 4000000000, which would overflow an int32 and instead answers 2147483647. Clamping at each
    // step could also give a wrong total when a later value is negative.
    int64_t sum = 0;
    for (int32_t slot = 0; slot < kProfilePickupSlots; ++slot) {
        const int32_t pickup = Read(slot);
        const int32_t stage = Inventory_GetStage(pickup);
        // Empty slots and locked pickups add nothing. The stage is read before the index is
        // checked, but it is used only when the index is valid.
        if (PickupDb_IsValidId(pickup) && stage != -1) sum += PickupDb_GetAttribute(pickup, stage, hash);
    }
    return NativeIntResult(result, int32_t(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX)));
}
/// The player creature's attribute, truncated; false without a player.
bool PlayerAttribute(uint64_t hash, int32_t* value) {
    goPlayer* player = goPlayer_Current();
    // The output is written on success only, so callers preset the value they want to report when
    // there is no player or the player has no creature.
    if (player == nullptr || player->creature == nullptr) return false;
    *value = Truncated(player->creature->GetAttribute(PickupDb_FindAttributeIndex(hash)));
    return true;
}
int32_t NGetAvatarEquippedAttribute(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    // Survives as the answer when there is no player creature.
    int32_t value = -1;
    PlayerAttribute(AttributeArg(NativeArgs(interp), 0), &value);
    return NativeIntResult(result, value);
}
int32_t NGetAvatarPotentialAttribute(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const NativeArgs a(interp);
    const uint64_t hash = AttributeArg(a, 0);
    const int32_t pickup = PickupArg(a, 1);
    int32_t value = 0;
    if (pickup == -1 || !PlayerAttribute(hash, &value)) return NativeIntResult(result, -1);
    // Starts from the player's present value, takes away what the committed pickup of the same
    // slot gives and adds what the candidate would give. With 100 now, 15 from the committed one
    // and 25 from the candidate, the answer is 110. With nothing committed in that slot it is 125.
    // The arithmetic is 64-bit and clamped at the end, as in the loadout sums.
    int64_t potential = value;
    const int32_t committed = Inventory_GetSavedLoadout(PickupDb_GetSlot(pickup));
    if (PickupDb_IsValidId(committed))
        potential -= PickupDb_GetAttribute(committed, Inventory_GetStage(committed), hash);
    potential += PickupDb_GetAttribute(pickup, Inventory_GetStage(pickup), hash);
    return NativeIntResult(result, int32_t(std::clamp<int64_t>(potential, INT32_MIN, INT32_MAX)));
}
int32_t NGetAvatarPickup(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const int32_t slot = SlotArg(NativeArgs(interp), 0);
    if (slot == -1) return NativeIntResult(result, -1);
    // The committed pickup wins. When the slot has none, the answer is the one a forward search
    // finds for the current class, so a script can get a pickup that was not committed.
    const int32_t committed = Inventory_GetSavedLoadout(slot);
    if (committed != -1) return NativeIntResult(result, committed);
    return NativeIntResult(
        result, Inventory_FindEligibleInSlot(slot, uint32_t(Inventory_GetCurrentClass()), 0, 0, 1));
}
// One body for both directions: Step is 1 for NextInSlot and -1 for PrevInSlot. Only the slot is
// checked here; the other three arguments go to the search as the script gave them.
template <int32_t Step> int32_t NInSlot(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const NativeArgs a(interp);
    const int32_t slot = SlotArg(a, 0);
    if (slot == -1) return NativeIntResult(result, -1);
    return NativeIntResult(
        result, Inventory_FindEligibleInSlot(slot, uint32_t(a.Int(1)), uint32_t(a.Int(2)), a.Int(3), Step));
}
int32_t NOverrideDefaultCharacterClass(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    Inventory_SetPendingClass(NativeArgs(interp).Int(0));
    return kSliInt;
}
// Replaces what the player wears with the saved loadout of the class. The order matters: empty the
// table, assign the pickups, then refresh once when the set is complete.
int32_t NChangePlayerCharacterClass(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const int32_t classId = ClassArg(NativeArgs(interp), 0);
    if (Inventory* table = Inventory_PlayerTable()) {
        // Without this, a slot that the new class leaves empty would keep the pickup of the old
        // one.
        PickupSlots_ClearAll(table);
        for (const int32_t pickup : ClassRecord(classId).pickups) {
            if (!PickupDb_IsValidId(pickup)) continue;
            const int32_t stage = Inventory_GetStage(pickup);
            // A negative stage, such as -1 for a locked pickup, becomes 0, so the class's pickups
            // are worn at their first stage even when the inventory has not unlocked them.
            PickupSlots_AssignPickup(table, pickup, stage >= 0 ? stage : 0, nullptr, kPickupReasonLoadout);
        }
        // The class's loadout is what the player wears from now on.
        PickupSlots_Refresh(table);
    }
    // Stands outside the table check, so the class is recorded even when there is no player to
    // dress.
    Inventory_SetPendingClass(classId);
    return kSliInt;
}
// The class is derived from the pickup worn in the allegiance slot, not from the pending class, so
// OverrideDefaultCharacterClass alone does not change this answer. No player, an empty slot or an
// invalid pickup gives class 1, the same default ClassArg uses.
int32_t NGetPlayerCharacterClass(sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
    const Inventory* table = Inventory_PlayerTable();
    const int32_t pickup =
        table != nullptr ? PickupSlots_GetSlotPickup(table, PickupDb_AllegianceSlot()) : -1;
    return NativeIntResult(result,
                           PickupDb_IsValidId(pickup) ? int32_t(PickupDb_GetCharacterClass(pickup)) : 1);
}

// The player's slot table (entries searched from 63 down).

int32_t NIsPlayerPickupAcquired(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const int32_t pickup = PickupArg(NativeArgs(interp), 0);
    // Asks the slot table, not the inventory: a pickup that is unlocked but not in the player's
    // table answers 0. IsAvatarPickupLocked is the question about the inventory.
    return NativeIntResult(result, pickup != -1 && PickupSlots_HasPickup(Inventory_PlayerTable(), pickup));
}
int32_t NIsPlayerPickupActive(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const int32_t pickup = PickupArg(NativeArgs(interp), 0);
    return NativeIntResult(result,
                           pickup != -1 && PickupSlots_IsPickupActive(Inventory_PlayerTable(), pickup));
}
int32_t NIsPlayerSlotActive(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const Inventory* table = Inventory_PlayerTable();
    // Goes from slot to pickup to active state. A slot without a pickup yields -1, which ends the
    // test below before the table is asked about it.
    const int32_t pickup = PickupSlots_GetSlotPickup(table, SlotArg(NativeArgs(interp), 0));
    return NativeIntResult(result, pickup != -1 && PickupSlots_IsPickupActive(table, pickup));
}
int32_t NGetPlayerPickup(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    return NativeIntResult(
        result, PickupSlots_GetSlotPickup(Inventory_PlayerTable(), SlotArg(NativeArgs(interp), 0)));
}
int32_t NGetPlayerPickupStage(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const int32_t pickup = PickupArg(NativeArgs(interp), 0);
    // The stage at which the player's table holds the pickup, which is stored apart from the
    // inventory's stage that GetAvatarPickupStage reads. Reassign is what brings the two together
    // after an upgrade.
    return NativeIntResult(result,
                           pickup != -1 ? PickupSlots_GetPickupStage(Inventory_PlayerTable(), pickup) : -1);
}
template <void (*Change)(Inventory*, int32_t, int32_t)>
int32_t NSetPlayerPickupActive(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    // Shared by activation and deactivation, with Change as the difference. The pickup must sit in
    // a slot and its entry must hold a stage, otherwise the answer is false and nothing changes.
    const int32_t pickup = PickupArg(NativeArgs(interp), 0);
    Inventory* table = Inventory_PlayerTable();
    const int32_t slot = pickup != -1 ? PickupSlots_FindSlotOfPickup(table, pickup) : -1;
    if (slot == -1) return NativeIntResult(result, false);
    const uint32_t word = PickupSlots_GetEntry(table, slot).word;
    // The shift binds tighter than the mask, so this takes the seven stage bits out of the packed
    // word. A stored stage of 2 passes; with all seven bits set the entry holds no stage and is
    // refused.
    if ((word >> kPickupSlotStageShift & kEmptyStageBits) == kEmptyStageBits)
        return NativeIntResult(result, false);
    // Hands back the entry's own stage, not the inventory's, so switching a pickup on or off does
    // not also move it to another stage. Change returns nothing, so true means that the call was
    // made.
    Change(table, pickup, PickupSlotWord_Stage(word));
    return NativeIntResult(result, true);
}
int32_t NIsPlayerInventoryLoading(sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
    Inventory* table = Inventory_PlayerTable();
    // Without a player nothing is loading, so a script waiting for this to become 0 does not hang
    // on a missing player.
    return NativeIntResult(result, table != nullptr && PickupSlots_IsLoading(table));
}
int32_t NIsAvatarInventoryLoaded(sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
    return NativeIntResult(result, Inventory_IsLoadoutApplied()); // false without a player
}

// Bodies are bound by name, so a spelling here must match a row of the level table. The first
// letter of a signature is the result type and has to agree with the tag the body returns: b for
// NativeBoolResult, s for the string natives. A bar separates alternative forms, as for a pickup
// given by index or by name.
const sliNativeEntry g_avatarBodies[] = {
    {"GetPickupId", &NGetPickupId, "i_s", 0},
    {"GetPickupSlot", &NGetPickupSlot, "i_i|i_s", 0},
    {"GetPickupSlotName", &NGetPickupSlotName, "s_i|s_s", 0},
    {"GetPickupName", &NGetPickupName, "s_i", 0},
    {"GetPickupIconId", &NGetPickupInfo<5>, "i_i|i_s", 0},
    {"GetPickupDisplayNameId", &NGetPickupInfo<6>, "i_i|i_s", 0},
    {"GetPickupDisplayDescriptionId", &NGetPickupInfo<7>, "i_i|i_s", 0},
    {"GetPickupButton", &NGetPickupInfo<4>, "i_i|i_s", 0},
    {"GetPickupCharacterClass", &NGetPickupCharacterClass, "i_i", 0},
    {"PickupHasTag", &NPickupHasTag, "i_ii|i_si", 0},
    {"GetPickupAttribute", &NPickupAttribute<false>, "i_ii|i_si", 0},
    {"GetPickupNextStageAttribute", &NPickupAttribute<true>, "i_ii|i_si", 0},
    {"GetCareerPickupScore", &NGetCareerPickupScore, "i_i", 0},
    {"GetCareerCounterScore", &NGetCareerCounterScore, "i_i", 0},
    {"TableCount", &NTableCount, "i_i|i_s", 0},
    {"TableInt", &NTableInt, "i_iii|i_sis", 0},
    {"TableString", &NTableString, "s_iii|s_sis", 0},
    {"TableSetInt", &NTableSetInt, "i_iiii|i_sisi", 0},
    {"TableIntArray", &NTableIntArray, "i_sisi", 0},
    {"TableStringArray", &NTableStringArray, "s_sisi", 0},
    {"GetAvatarPickupStage", &NGetAvatarPickupStage, "i_i|i_s", 0},
    {"IsAvatarPickupLocked", &NIsAvatarPickupLocked, "i_i|i_s", 0},
    {"IsAvatarPickupAtMaxStage", &NIsAvatarPickupAtMaxStage, "b_i|b_s", 0},
    {"IsAvatarPickupStarred", &NIsAvatarPickupStarred, "i_i|i_s", 0},
    {"UnstarAvatarPickup", &NUnstarAvatarPickup, "i_i|i_s", 0},
    {"IsAvatarTagStarred", &NIsAvatarTagStarred, "i_i", 0},
    {"GetAvatarUpgradeXp", &NStageRequirement<1, kUCPickupXp>, "i_i|i_s", 0},
    {"GetAvatarDowngradeXp", &NStageRequirement<0, kUCPickupXp>, "i_i|i_s", 0},
    {"GetAvatarUpgradeMoney", &NStageRequirement<1, kUCPickupMoney>, "i_i|i_s", 0},
    {"GetAvatarDowngradeMoney", &NStageRequirement<0, kUCPickupMoney>, "i_i|i_s", 0},
    {"GetAvatarUpgradeStage", &NGetAvatarUpgradeStage, "i_i|i_s", 0},
    {"GetAvatarProgressStage", &NProgress<kUCPickupStage, &Inventory_GetStage>, "i_i|i_s", 0},
    {"GetAvatarProgressXp", &NProgress<kUCPickupXp, &Inventory_GetXp>, "i_i|i_s", 0},
    {"GetAvatarProgressMoney", &NProgress<kUCPickupMoney, &Inventory_GetMoney>, "i_i|i_s", 0},
    {"GetAvatarPickupStageFromXp", &NGetAvatarPickupStageFromXp, "i_ii|i_si", 0},
    {"GetAvatarPickupUpgradeXpFromXp", &NXpFromXp<1>, "i_ii|i_si", 0},
    {"GetAvatarPickupDowngradeXpFromXp", &NXpFromXp<0>, "i_ii|i_si", 0},
    {"AddMoneyToPickup", &NAddMoneyToPickup, "i_ii|i_is", 0},
    {"PurchaseAvatarPickup", &NPurchaseAvatarPickup, "i_i|i_s", 0},
    {"AllowUpgrades", &NAllowUpgrades, "i_b", 0},
    {"AreUpgradesAllowed", &NAreUpgradesAllowed, "b", 0},
    {"GetAvatarPreviewPickup", &NLoadoutEntry<&Inventory_GetLiveLoadout>, "i_i|i_s", 0},
    {"GetAvatarCommittedPickup", &NLoadoutEntry<&Inventory_GetSavedLoadout>, "i_i|i_s", 0},
    {"SetAvatarPickup", &NSetAvatarPickup, "i_i|i_s", 0},
    {"CommitAvatarPickup", &NCopySlot<&Inventory_CopyLiveToSaved>, "i_i|i_s", 0},
    {"RevertAvatarPickup", &NCopySlot<&Inventory_CopySavedToLive>, "i_i|i_s", 0},
    {"RevertAllAvatarPickups", &NRevertAllAvatarPickups, "i", 0},
    {"SaveAvatarLoadOut", &NSaveAvatarLoadOut, "i_i", 0},
    {"RestoreAvatarLoadOut", &NRestoreAvatarLoadOut, "i_i", 0},
    {"GetAvatarLoadoutPickup", &NGetAvatarLoadoutPickup, "i_ii|i_is", 0},
    {"GetAvatarMoney", &NGetAvatarMoney, "i", 0},
    {"GetAvatarPreviewAttribute", &NLoadoutAttribute<&Inventory_GetLiveLoadout>, "i_i", 0},
    {"GetAvatarCommittedAttribute", &NLoadoutAttribute<&Inventory_GetSavedLoadout>, "i_i", 0},
    {"GetAvatarEquippedAttribute", &NGetAvatarEquippedAttribute, "i_i", 0},
    {"GetAvatarPotentialAttribute", &NGetAvatarPotentialAttribute, "i_ii", 0},
    {"GetAvatarPickup", &NGetAvatarPickup, "i_i|i_s", 0},
    {"NextInSlot", &NInSlot<1>, "i_siii", 0},
    {"PrevInSlot", &NInSlot<-1>, "i_siii", 0},
    {"OverrideDefaultCharacterClass", &NOverrideDefaultCharacterClass, "i_i", 0},
    {"ChangePlayerCharacterClass", &NChangePlayerCharacterClass, "i_i...|i_s...", 0},
    {"GetPlayerCharacterClass", &NGetPlayerCharacterClass, "i_...", 0},
    {"IsPlayerPickupAcquired", &NIsPlayerPickupAcquired, "i_i...|i_s...", 0},
    {"IsPlayerPickupActive", &NIsPlayerPickupActive, "i_i...|i_s...", 0},
    {"IsPlayerSlotActive", &NIsPlayerSlotActive, "i_i...|i_s...", 0},
    {"GetPlayerPickup", &NGetPlayerPickup, "i_i...|i_s...", 0},
    {"GetPlayerPickupStage", &NGetPlayerPickupStage, "i_i...|i_s...", 0},
    {"ActivatePlayerPickup", &NSetPlayerPickupActive<&PickupSlots_ActivatePickup>, "i_i...|i_s...", 0},
    {"DeactivatePlayerPickup", &NSetPlayerPickupActive<&PickupSlots_DeactivatePickup>, "i_i...|i_s...", 0},
    {"IsPlayerInventoryLoading", &NIsPlayerInventoryLoading, "i_...", 0},
    {"IsAvatarInventoryLoaded", &NIsAvatarInventoryLoaded, "i", 0},
};

} // namespace

// Hands out the static array itself, which the caller neither frees nor changes. The count pointer
// is written without a test, so it must not be null.
const sliNativeEntry* LevelNatives_AvatarBodies(size_t* count) {
    *count = std::size(g_avatarBodies);
    return g_avatarBodies;
}
