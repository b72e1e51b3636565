// A creature's pickups from scripts, named by text: thin bindings over the slot table of the
// creature's controller (gameplay/pickups/pickup_slots.h) that act at once. The slot holding a
// pickup is the highest-numbered one (the table's searches run from slot 63 down).
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_instance.h"
#include "gameplay/pickups/pickup_slots.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/lua_api_args.h"
#include "lua/lua_api.h"
#include "resources/wad_context.h"
#include "ui/ui_event.h"

#include <algorithm>
#include <iterator>

namespace {

// The three reasons are handed on as the last argument of AcquirePickup or AssignPickup. The
// acquire and upgrade bindings choose between the flagged and the plain script reason by their
// fourth Lua argument, and stepping a stage up has a reason of its own.
constexpr int32_t kReasonAcquireFlagged = 5;
constexpr int32_t kReasonScript = 6;
constexpr int32_t kReasonIncrement = 7;
// Asset type given to Wad_FindAssetByName together with the tweak's name. PickupRefreshCooldown
// casts what it finds to dc::tRefreshCooldown, so this number and that record type have to stay
// matched.
constexpr int32_t kRefreshCooldownAsset = 858;

// Used in error texts: a creature without a game object gives empty text, so the %s of the message
// still receives a string.
const char* NameOf(goSoldier* creature) {
    return creature->gameObject != nullptr ? creature->gameObject->GetName() : "";
}

// Null when the creature has no brain, or when its brain has no inventory. Callers have to test
// the result; CheckTable and CheckSlot do so and raise.
Inventory* TableOf(goSoldier* creature) {
    return creature->brain != nullptr ? creature->brain->inventory : nullptr;
}

// A creature without slots has nothing to read or change: raised rather than read.
Inventory* CheckTable(lua_State* L, goSoldier* creature) {
    Inventory* table = TableOf(creature);
    // luaL_error leaves by a jump and does not return, so the return below is reached only with a
    // table.
    if (table == nullptr) luaL_error(L, "Creature '%s' has no pickup slots", NameOf(creature));
    return table;
}

// Turns the pickup name at the given Lua index into its database index. An unknown name comes back
// negative and raises, so callers go on with an index of zero or more, whether or not the creature
// holds that pickup.
int32_t CheckPickup(lua_State* L, int index) {
    const char* name = luaL_checkstring(L, index);
    const int32_t pickup = PickupDb_FindIndexByName(name);
    if (pickup < 0) luaL_error(L, "Could not find the requested pickup %s in tweaks!", name);
    return pickup;
}

// The slot of a slot name, or the message with the name.
int32_t CheckSlot(lua_State* L, Inventory** table, goSoldier* creature, const char* message) {
    // The slot name is always Lua argument 2. One message serves three failures: a creature
    // without a table, an unknown slot name, and a slot outside 0 to kInventorySlots - 1. The
    // message therefore needs exactly one %s, for the name. After a normal return both the table
    // and the slot can be used without further tests.
    const char* name = luaL_checkstring(L, 2);
    *table = TableOf(creature);
    const int32_t slot = PickupDb_FindSlotIdByName(name);
    if (*table == nullptr || slot < 0 || slot >= kInventorySlots) luaL_error(L, message, name);
    return slot;
}

// The stage-setting bindings come through here and write the table directly, while PickupAcquire
// and PickupUpgradeWhileInCooldown go through pickup::AcquirePickup.
void Assign(Inventory* table, int32_t pickup, int32_t stage, int32_t reason) {
    PickupSlots_AssignPickup(table, pickup, stage, nullptr, reason);
}

int PickupAcquire(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const int32_t pickup = CheckPickup(L, 2);
    // A missing or nil stage means 0. The number is not clamped as in PickupSetStage, because -1
    // has a meaning of its own for the call below.
    const int32_t stage = lua_isnoneornil(L, 3) ? 0 : LuaCheckInt32(L, 3);
    // Lua truth applies: absent, nil and false give false, and anything else, the number 0
    // included, gives true.
    const bool flag = lua_toboolean(L, 4) != 0;
    // Stage -1 is the stage the progress record keeps (marked changed).
    pickup::AcquirePickup(CheckTable(L, creature), pickup, stage, flag ? kReasonAcquireFlagged : kReasonScript);
    return 0;
}

int PickupRelinquish(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const int32_t pickup = CheckPickup(L, 2);
    Inventory* table = CheckTable(L, creature);
    // Giving up a pickup that is not held only prints a line. The script runs on, whereas an
    // unknown name or a creature without slots raises.
    if (!PickupSlots_HasPickup(table, pickup)) {
        tb::DebugPrintf("No Pickup present when trying to relinquish pickup %s\n", lua_tostring(L, 2));
        return 0;
    }
    // The removal wants the stage as well as the pickup, so the stage is looked up while the
    // pickup is still in the table.
    PickupSlots_RemovePickup(table, pickup, PickupSlots_GetPickupStage(table, pickup));
    return 0;
}

// The slot features are not told, as saved data may rely on.
int PickupRelinquishAll(lua_State* L) {
    // Works on the whole table in one call instead of removing pickup by pickup, so no stage is
    // looked up.
    PickupSlots_ResetEntries(CheckTable(L, LuaCheckSoldier(L, 1)));
    return 0;
}

// Finds the pickup from the slot and then removes it by pickup index. The stage is taken from the
// named slot's own word, not from a search for the pickup.
int PickupRelinquishBySlot(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    Inventory* table = nullptr;
    const int32_t slot = CheckSlot(L, &table, creature, "Failed to relinquish slot %s");
    const int32_t pickup = PickupSlots_GetSlotPickup(table, slot);
    // A negative index marks an empty slot, which is left alone without an error.
    if (pickup >= 0)
        PickupSlots_RemovePickup(table, pickup, PickupSlotWord_Stage(PickupSlots_GetEntry(table, slot).word));
    return 0;
}

int PickupGetStage(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const int32_t pickup = CheckPickup(L, 2);
    // A pickup that is not held reads as -1, so a script can tell it from one held at stage 0.
    lua_pushnumber(L, PickupSlots_GetPickupStage(CheckTable(L, creature), pickup));
    return 1;
}

int PickupSetStage(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const int32_t pickup = CheckPickup(L, 2);
    const int32_t wanted = LuaCheckInt32(L, 3);
    // Stages count from 0, so 4 stages give a last stage of 3. The max with 0 keeps the bounds in
    // order when the count is 0, since std::clamp needs its low bound not to exceed its high one.
    const int32_t last = std::max(PickupDb_GetStageCount(pickup) - 1, 0);
    // With a last stage of 3, a wanted 9 becomes 3 and a wanted -2 becomes 0. Nothing here asks
    // whether the pickup is already held.
    Assign(CheckTable(L, creature), pickup, std::clamp(wanted, 0, last), kReasonScript);
    return 0;
}

int PickupIncrementStage(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const int32_t pickup = CheckPickup(L, 2);
    Inventory* table = CheckTable(L, creature);
    // With 3 stages the last is 2: stage 0 goes to 1, and stage 2 gives min(3, 2) and is assigned
    // 2 again instead of being skipped.
    const int32_t last = std::max(PickupDb_GetStageCount(pickup) - 1, 0);
    // A pickup not held counts as stage -1: it arrives at stage 0.
    Assign(table, pickup, std::min(PickupSlots_GetPickupStage(table, pickup) + 1, last), kReasonIncrement);
    return 0;
}

int PickupDecrementStage(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const int32_t pickup = CheckPickup(L, 2);
    Inventory* table = CheckTable(L, creature);
    // The stage decides among three outcomes: 2 is assigned as 1, 0 removes the pickup altogether,
    // and -1, not held, changes nothing.
    const int32_t stage = PickupSlots_GetPickupStage(table, pickup);
    if (stage >= 1)
        Assign(table, pickup, stage - 1, kReasonScript);
    else if (stage == 0)
        PickupSlots_RemovePickup(table, pickup, 0);
    return 0;
}

int PickupCountStages(lua_State* L) {
    (void)LuaCheckSoldier(L, 1);
    // Pushes one less than the number of stages, which is the highest stage index: a pickup with 4
    // stages gives 3, the top value PickupSetStage would assign.
    lua_pushnumber(L, PickupDb_GetStageCount(CheckPickup(L, 2)) - 1);
    return 1;
}

int PickupIsAcquired(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const int32_t pickup = CheckPickup(L, 2);
    lua_pushboolean(L, PickupSlots_HasPickup(CheckTable(L, creature), pickup) ? 1 : 0);
    return 1;
}

int PickupIsActive(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const int32_t pickup = CheckPickup(L, 2);
    lua_pushboolean(L, PickupSlots_IsPickupActive(CheckTable(L, creature), pickup) ? 1 : 0);
    return 1;
}

// The table is changed first and the UI counter after it. Pickups that are not weapons, and
// weapons whose SelectionSlot is -1, are activated without touching the counter.
int PickupActivate(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const int32_t pickup = CheckPickup(L, 2);
    Inventory* table = CheckTable(L, creature);
    PickupSlots_ActivatePickup(table, pickup, PickupSlots_GetPickupStage(table, pickup));
    // A pickup the HUD shows (a weapon with a selection slot) becomes the last activated one;
    // the UI hears of it only when that changes.
    if (const dc::tWeaponPickup* weapon = PickupDb_AsWeapon(pickup);
        weapon != nullptr && weapon->SelectionSlot != -1)
        BhvrEvent_SetCounter313(pickup);
    return 0;
}

// Only the player's pickups answer: the owner's checks behind it are the player's.
int PickupIsAvailable(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const int32_t pickup = CheckPickup(L, 2);
    if (creature->brain == nullptr || creature->brain->GetKind() != kCreatureControllerPlayer)
        return luaL_error(L, "Checking whether pickup is available for non-player is not supported for pickup %s",
                          lua_tostring(L, 2));
    // This needs the brain, which the test above has ensured. The answer is false both when the
    // controller has no instance of the pickup and when the instance refuses activation.
    pickup::Base* instance = pickup::Instance_FindInList(creature->brain, pickup);
    lua_pushboolean(L, instance != nullptr && instance->CanActivate() ? 1 : 0);
    return 1;
}

// Mirrors PickupActivate on the table but leaves the UI counter as it is.
int PickupDeactivate(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const int32_t pickup = CheckPickup(L, 2);
    Inventory* table = CheckTable(L, creature);
    PickupSlots_DeactivatePickup(table, pickup, PickupSlots_GetPickupStage(table, pickup));
    return 0;
}

// A slot counts as used when it holds a pickup index of 0 or more. PickupIsSlotFree is the exact
// opposite, and both raise on an unknown slot name instead of answering.
int PickupIsSlotUsed(lua_State* L) {
    Inventory* table = nullptr;
    const int32_t slot = CheckSlot(L, &table, LuaCheckSoldier(L, 1), "Failed to find slot %s");
    lua_pushboolean(L, PickupSlots_GetSlotPickup(table, slot) >= 0 ? 1 : 0);
    return 1;
}

int PickupIsSlotFree(lua_State* L) {
    Inventory* table = nullptr;
    const int32_t slot = CheckSlot(L, &table, LuaCheckSoldier(L, 1), "Failed to find slot %s");
    lua_pushboolean(L, PickupSlots_GetSlotPickup(table, slot) < 0 ? 1 : 0);
    return 1;
}

int PickupIsSlotEquipped(lua_State* L) {
    Inventory* table = nullptr;
    const int32_t slot = CheckSlot(L, &table, LuaCheckSoldier(L, 1), "Failed to find slot %s");
    // Reads the slot's own inUse field, not its pickup index, so this is a different question from
    // PickupIsSlotUsed. CheckSlot has already bounded the index.
    lua_pushboolean(L, table->slots[slot].inUse != 0 ? 1 : 0);
    return 1;
}

// The activated bit of the slot that holds the slot's pickup (the highest one holding it).
int PickupIsSlotActive(lua_State* L) {
    Inventory* table = nullptr;
    const int32_t slot = CheckSlot(L, &table, LuaCheckSoldier(L, 1), "Failed to find slot %s");
    const int32_t pickup = PickupSlots_GetSlotPickup(table, slot);
    // An empty slot raises here, so a script unsure of the slot should ask PickupIsSlotUsed first.
    if (pickup < 0) return luaL_error(L, "Invalid pickup in slot %s", lua_tostring(L, 2));
    lua_pushboolean(L, PickupSlots_IsPickupActive(table, pickup) ? 1 : 0);
    return 1;
}

int PickupGetPickupNameInSlot(lua_State* L) {
    Inventory* table = nullptr;
    const int32_t slot = CheckSlot(L, &table, LuaCheckSoldier(L, 1), "Failed to find slot %s");
    const int32_t pickup = PickupSlots_GetSlotPickup(table, slot);
    // An empty slot, an invalid id and a missing name all end as empty text. Passing null to
    // lua_pushstring would push nil, and scripts would then have to handle two kinds of result.
    const char* name = pickup >= 0 && PickupDb_IsValidId(pickup) ? PickupDb_GetName(pickup) : nullptr;
    lua_pushstring(L, name != nullptr ? name : "");
    return 1;
}

// Cooldowns: the controller's instance of the pickup.
pickup::Base* CheckInstance(lua_State* L, goSoldier* creature, int32_t pickup) {
    // The message reads the pickup's name from Lua argument 2, so callers must keep it there.
    pickup::Base* instance = pickup::Instance_FindInList(creature->brain, pickup);
    if (instance == nullptr) luaL_error(L, "Requested pickup %s was not found on the creature", lua_tostring(L, 2));
    return instance;
}

int PickupIsInCooldown(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const pickup::Base* instance = pickup::Instance_FindInList(creature->brain, CheckPickup(L, 2));
    // No instance simply means not cooling down, while PickupGetCooldown raises in the same case.
    lua_pushboolean(L, instance != nullptr && instance->cooldown > 0.0f ? 1 : 0);
    return 1;
}

int PickupGetCooldown(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    pickup::Base* instance = CheckInstance(L, creature, CheckPickup(L, 2));
    // Two results in this order: the cooldown's present value, then its full length.
    lua_pushnumber(L, instance->cooldown);
    lua_pushnumber(L, instance->GetFullCooldown());
    return 2;
}

int PickupSetCooldown(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const int32_t pickup = CheckPickup(L, 2);
    const float seconds = static_cast<float>(luaL_checknumber(L, 3));
    pickup::Base* instance = CheckInstance(L, creature, pickup);
    // The new value is in place before the event below is sent, so a handler reading the cooldown
    // sees it. Setting 0 sends no event.
    instance->SetCooldown(seconds);
    // A pickup held and in use is told its cooldown started.
    if (instance->applied != 0 && instance->activated != 0 && seconds > 0.0f)
        instance->HandleEvent(pickup::kPEDeactivate, 0, 0);
    return 0;
}

// The next stage keeps the running cooldown.
int PickupUpgradeWhileInCooldown(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const int32_t pickup = CheckPickup(L, 2);
    pickup::Base* instance = pickup::Instance_FindInList(creature->brain, pickup);
    if (instance == nullptr)
        return luaL_error(L, "Could not find pickup owned by creature, this call should only be used while "
                             "upgrading the current pickup");
    // The flag has to be on the instance before AcquirePickup runs, as that call is what brings in
    // the new stage.
    instance->flags |= pickup::kInstanceKeepCooldown;
    // The stage is required here, unlike the optional one of PickupAcquire.
    const int32_t stage = LuaCheckInt32(L, 3);
    const bool flag = lua_toboolean(L, 4) != 0;
    pickup::AcquirePickup(CheckTable(L, creature), pickup, stage, flag ? kReasonAcquireFlagged : kReasonScript);
    return 0;
}

// A refresh-cooldown tweak of the creature's package applied to its slot's instance (never below
// 0.05 s while the cooldown runs).
int PickupRefreshCooldown(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const char* name = luaL_checkstring(L, 2);
    if (name[0] == '\0') return luaL_error(L, "No tRefreshCooldown tweak specified");
    // The tweak is looked up in the package of the creature's game object. Without an object or a
    // package the record stays null, and the error below covers those cases as well as a name not
    // found.
    wadContext* package = creature->gameObject != nullptr ? goGameObject_GetPackageContext(creature->gameObject) : nullptr;
    const auto* record = package != nullptr ? static_cast<const dc::tRefreshCooldown*>(
                                                  Wad_FindAssetByName(name, package, kRefreshCooldownAsset))
                                            : nullptr;
    if (record == nullptr)
        return luaL_error(L, "No could not find RefreshCooldown tweak %s in creature %s specified!", name,
                          NameOf(creature));
    pickup::RefreshCooldown(creature, record);
    return 0;
}

// The script name is spelled from the C++ function's name, so renaming a function also renames the
// method scripts call.
#define WYRM_ROW(name)                                                                                       \
    { StringHash64(#name), #name, &name }
LuaClassFunctionEntry g_pickupRows[] = {
    WYRM_ROW(PickupAcquire),        WYRM_ROW(PickupRelinquish),     WYRM_ROW(PickupRelinquishAll),
    WYRM_ROW(PickupRelinquishBySlot), WYRM_ROW(PickupGetStage),     WYRM_ROW(PickupSetStage),
    WYRM_ROW(PickupIncrementStage), WYRM_ROW(PickupDecrementStage), WYRM_ROW(PickupCountStages),
    WYRM_ROW(PickupIsAcquired),     WYRM_ROW(PickupIsActive),       WYRM_ROW(PickupActivate),
    WYRM_ROW(PickupDeactivate),     WYRM_ROW(PickupIsSlotUsed),     WYRM_ROW(PickupIsSlotFree),
    WYRM_ROW(PickupIsSlotActive),   WYRM_ROW(PickupGetPickupNameInSlot), WYRM_ROW(PickupIsInCooldown),
    WYRM_ROW(PickupGetCooldown),    WYRM_ROW(PickupSetCooldown),    WYRM_ROW(PickupUpgradeWhileInCooldown),
    WYRM_ROW(PickupRefreshCooldown), WYRM_ROW(PickupIsAvailable),   WYRM_ROW(PickupIsSlotEquipped),
};
#undef WYRM_ROW

} // namespace

// The rows have static storage, so the pointer stays good after the return. The count follows the
// array, so a new binding needs only its row.
LuaCreatureRows LuaCreature_PickupMethodRows() {
    return {g_pickupRows, int32_t(std::size(g_pickupRows))};
}
