// The "Pickup" module: scripts read the pickup database's names, ids, slots, tags, text and icon
// ids, stage display ids, attributes, sockets, gem attributes, cooldowns and the pickups a stage
// gives the player. A pickup that is not in the database, or a stage beyond the pickup's list,
// reads as the neutral value (nil, -1, 0, false or an empty table). Game thread.
#include "lua/api/systems/lua_systems.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "framework/script/code_side_classes.h"
#include "framework/script/lua_class_desc.h"
#include "gameplay/pickups/attribute_scale.h"
#include "gameplay/pickups/avatar_inventory.h"
#include "gameplay/pickups/pickup_db.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/lua_api_args.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "lua/lua_engine_module.h"
#include "lua/lua_string_hash.h"
#include "resources/wad_data_view.h"

namespace {

// Answers script calls about pickups from the pickup database, the inventory and the feature
// records of a stage. In the usual path CheckPickup turns the argument into a valid index or -1,
// OptStage reads the stage, HasStage guards the stage read, and one value is pushed.
// ForEachFeature is the shared walk over a stage's features for gem attributes, given pickups and
// material variants. The two NGP functions change the profile, so they resolve names through
// CheckPickupName, which raises instead of answering -1. The row table at the end binds each
// script name to its function.
constexpr int32_t kInfoSlot = 2;
constexpr int32_t kInfoButton = 4;
constexpr int32_t kInfoIcon = 5;
constexpr int32_t kInfoDisplayName = 6;
constexpr int32_t kInfoDisplayDescription = 7;
constexpr int32_t kInfoSecondDisplayDescription = 8;

// A number is the index itself; a string is looked up by name; anything else is a string-hash
// argument looked up by hash (nil or none raises its unbox error). -1 when not in the database.
int32_t LuaToPickupIndex(lua_State* L, int index) {
    // A number passes through with no range check, so the result is only a candidate until
    // PickupDb_IsValidId has accepted it. Testing lua_type rather than lua_isnumber keeps a
    // numeric string such as "12" a name, not index 12.
    if (lua_type(L, index) == LUA_TNUMBER) return LuaNumberToInt32(lua_tonumber(L, index));
    if (lua_type(L, index) == LUA_TSTRING) return PickupDb_FindIndexByName(lua_tostring(L, index));
    return PickupDb_FindIndexByHash(LuaCheckStringHash(L, index));
}

// Folds every failed lookup, and any number outside the database, into -1, so callers need only
// test id >= 0.
int32_t CheckPickup(lua_State* L, int index) {
    const int32_t id = LuaToPickupIndex(L, index);
    return PickupDb_IsValidId(id) ? id : -1;
}

// A missing stage means stage 0 here, whereas PushCooldown reads a missing stage as the profile's.
int32_t OptStage(lua_State* L, int index) {
    return lua_isnoneornil(L, index) ? 0 : LuaCheckInt32(L, index);
}

// Stages count from 0, so a pickup with 3 stages accepts 0 to 2. The id is tested first, which
// keeps -1 from reaching PickupDb_GetStageCount.
bool HasStage(int32_t id, int32_t stage) {
    return id >= 0 && stage >= 0 && stage < PickupDb_GetStageCount(id);
}

// Shared body of the getters that differ only in the info kind. The kind must be one of the kInfo
// constants above; an unknown pickup pushes -1.
int PushInfo(lua_State* L, int32_t kind) {
    const int32_t id = CheckPickup(L, 1);
    lua_pushnumber(L, id >= 0 ? PickupDb_GetInfo(id, kind) : -1);
    return 1;
}

// An unknown name or an out-of-range number answers false, but nil still raises, because it is
// resolved through LuaCheckStringHash.
int Exists(lua_State* L) {
    lua_pushboolean(L, CheckPickup(L, 1) >= 0);
    return 1;
}

int GetId(lua_State* L) {
    // Unlike CheckPickup, this does not take a number as an index: whatever is not a string goes
    // to the hash lookup. The index found is pushed as it is, so a failed lookup reads as -1.
    const int32_t id = lua_type(L, 1) == LUA_TSTRING ? PickupDb_FindIndexByName(lua_tostring(L, 1))
                                                     : PickupDb_FindIndexByHash(LuaCheckStringHash(L, 1));
    lua_pushnumber(L, id);
    return 1;
}

int GetName(lua_State* L) {
    const int32_t id = CheckPickup(L, 1);
    const char* name = id >= 0 ? PickupDb_GetName(id) : nullptr;
    // The null test covers both an unknown pickup and a record without a name. The comma
    // expression pushes nil and then returns 1 as the result count.
    if (name == nullptr) return lua_pushnil(L), 1;
    lua_pushstring(L, name);
    return 1;
}

// "GetType" is the slot id too.
int GetSlotId(lua_State* L) {
    return PushInfo(L, kInfoSlot);
}

int GetSlotName(lua_State* L) {
    const int32_t id = CheckPickup(L, 1);
    // An unknown pickup is looked up as slot -1, so PickupDb_GetSlotName decides what the script
    // sees; lua_pushstring turns a null pointer into nil.
    lua_pushstring(L, PickupDb_GetSlotName(id >= 0 ? PickupDb_GetSlot(id) : -1));
    return 1;
}

int GetIconId(lua_State* L) {
    return PushInfo(L, kInfoIcon);
}
int GetDisplayNameId(lua_State* L) {
    return PushInfo(L, kInfoDisplayName);
}
int GetDisplayDescriptionId(lua_State* L) {
    return PushInfo(L, kInfoDisplayDescription);
}
int GetSecondDisplayDescriptionId(lua_State* L) {
    return PushInfo(L, kInfoSecondDisplayDescription);
}
int GetButton(lua_State* L) {
    return PushInfo(L, kInfoButton);
}

int GetCharacterClass(lua_State* L) {
    const int32_t id = CheckPickup(L, 1);
    // The neutral value is 0 here, not the -1 that PushInfo gives.
    lua_pushnumber(L, id >= 0 ? PickupDb_GetCharacterClass(id) : 0);
    return 1;
}

int GetMaxStage(lua_State* L) {
    const int32_t id = CheckPickup(L, 1);
    // With -1 for an unknown pickup, a script loop from 0 to this value runs no passes.
    lua_pushnumber(L, id >= 0 ? PickupDb_GetLastStage(id) : -1);
    return 1;
}

int GetDisplayStageId(lua_State* L) {
    const int32_t id = CheckPickup(L, 1);
    const int32_t stage = OptStage(L, 2);
    lua_pushnumber(L, HasStage(id, stage) ? PickupDb_GetStageDisplayId(id, stage) : -1);
    return 1;
}

int HasTags(lua_State* L) {
    const int32_t id = CheckPickup(L, 1);
    const uint32_t mask = LuaCheckUnsigned32(L, 2);
    const dc::tPickup* record = id >= 0 ? PickupDb_GetRecord(id) : nullptr;
    // Every bit of the mask must be set. Tags 6 with mask 2 answer true, and with mask 3 false
    // because bit 0 is missing. A mask of 0 is true for any pickup that has a record.
    lua_pushboolean(L, record != nullptr && (record->Tags & mask) == mask);
    return 1;
}

// Flag bit 0 marks a pickup whose stages are not read for attributes.
int GetAttribute(lua_State* L) {
    const int32_t id = CheckPickup(L, 1);
    // The attribute name is hashed without regard to case. It is read before the pickup is tested,
    // so a missing name raises even when the pickup is unknown.
    const uint64_t attribute = StringHash64NoCase(luaL_checkstring(L, 2));
    const int32_t stage = OptStage(L, 3);
    float value = 0.0f;
    // The order matters: short-circuiting keeps id -1 away from PickupDb_GetFlags and a bad stage
    // away from the modifier search. Answering nil lets a script tell an absent attribute from one
    // whose value is 0.
    if (id < 0 || (PickupDb_GetFlags(id) & 1) != 0 || !HasStage(id, stage) ||
        !PickupDb_FindAttributeModifier(id, stage, attribute, &value))
        return lua_pushnil(L), 1;
    lua_pushnumber(L, value);
    return 1;
}

// (creature, pickup, [stage]): no creature answers 0; a stage of nil or -1 is the profile's.
int PushCooldown(lua_State* L, bool adjusted) {
    goSoldier* creature = LuaToSoldier(L, 1);
    if (creature == nullptr) return lua_pushnumber(L, 0), 1;
    const int32_t id = CheckPickup(L, 2);
    int32_t stage = lua_isnoneornil(L, 3) ? -1 : LuaCheckInt32(L, 3);
    // Only a known pickup has its -1 replaced by the inventory's stage. An unknown one goes on as
    // id -1, and HasStage is not consulted, so the range of both values is left to
    // PickupStage_Cooldown.
    if (stage == -1 && id >= 0) stage = Inventory_GetStage(id);
    lua_pushnumber(L, PickupStage_Cooldown(creature, id, stage, adjusted));
    return 1;
}
int GetProfileStageCooldown(lua_State* L) {
    return PushCooldown(L, false);
}
int GetProfileStageAdjustedCooldown(lua_State* L) {
    return PushCooldown(L, true);
}

int GetSocketCount(lua_State* L) {
    const int32_t id = CheckPickup(L, 1);
    const int32_t stage = OptStage(L, 2);
    lua_pushnumber(L, HasStage(id, stage) ? PickupDb_CountRuneSockets(id, stage) : 0);
    return 1;
}

// These values are compared with a feature's Type, and each must be paired with the matching
// record type in the ForEachFeature call, because the record is then read as that type.
constexpr uint8_t kFeatureGemAttributes = 3;
constexpr uint8_t kFeatureGivePlayerPickups = 7;

// The stage's features of one kind, each checked to lie in the package, as T.
template <class T, class Fn> void ForEachFeature(int32_t id, int32_t stage, uint8_t kind, Fn&& fn) {
    // A stage that does not exist visits nothing, so a caller that has already made its table
    // returns it empty.
    const dc::tPickupStage* record = HasStage(id, stage) ? PickupDb_GetStage(id, stage) : nullptr;
    if (record == nullptr) return;
    const WadDataView& view = PickupDb_View();
    uint32_t count = 0;
    dc::tPickupFeature* const* features = view.Elements(record->Features, &count);
    for (uint32_t i = 0; i < count; ++i) {
        // The entry is viewed first as the base record to read its Type, and as T only when the
        // kind matches. An entry that fails either view is skipped and the walk goes on.
        const auto* feature = view.Record<dc::tPickupFeature>(features[i]);
        if (feature == nullptr || feature->Type != kind) continue;
        if (const T* typed = view.Record<T>(feature)) fn(*typed, view);
    }
}

int GetGemAttributes(lua_State* L) {
    const int32_t id = CheckPickup(L, 1);
    const int32_t stage = OptStage(L, 2);
    // luaL_error does not return, so everything after these two tests can rely on a valid pickup
    // and stage. The sibling getters answer a neutral value instead of raising.
    if (id < 0) luaL_error(L, "Invalid pickup ID requested.");
    if (!HasStage(id, stage)) luaL_error(L, "Stage list overflow when accessing gem attributes.");
    lua_newtable(L);
    // The key lives outside the lambda so that numbering runs on across features: two features
    // with 2 and 3 entries fill keys 1 to 5.
    int key = 0;
    ForEachFeature<dc::tGemAttributesFeature>(
        id, stage, kFeatureGemAttributes, [&](const dc::tGemAttributesFeature& gem, const WadDataView& view) {
            uint32_t n = 0;
            const dc::tGemAttributeData* entries = view.Elements(gem.Attributes, &n);
            for (uint32_t e = 0; e < n; ++e) {
                lua_createtable(L, 0, 2);
                // Pushed as a large integer, because a floating-point number cannot hold every
                // wide integer exactly.
                LuaPushLargeInteger(L, entries[e].Attribute);
                lua_setfield(L, -2, "NameHash");
                lua_pushnumber(L, entries[e].Value);
                lua_setfield(L, -2, "Value");
                // Both lua_setfield calls have popped their values, so the entry is on top and the
                // list at -2. lua_rawseti pops the entry, leaving the stack level for the next
                // pass.
                lua_rawseti(L, -2, ++key);
            }
        });
    return 1;
}

int GetGivePlayerPickupAtStage(lua_State* L) {
    const int32_t id = CheckPickup(L, 1);
    const int32_t stage = OptStage(L, 2);
    // An unknown pickup returns no values at all, while a known pickup with a stage beyond its
    // list returns an empty table.
    if (id < 0) return 0;
    lua_newtable(L);
    int key = 0;
    ForEachFeature<dc::tGivePlayerPickupFeature>(
        id, stage, kFeatureGivePlayerPickups,
        [&](const dc::tGivePlayerPickupFeature& give, const WadDataView& view) {
            uint32_t n = 0;
            const dc::tPickupReference* entries = view.Elements(give.Pickups, &n);
            for (uint32_t e = 0; e < n; ++e) {
                lua_createtable(L, 0, 2);
                lua_pushnumber(L, entries[e].PickupId);
                lua_setfield(L, -2, "PickupId");
                lua_pushnumber(L, entries[e].StageId);
                lua_setfield(L, -2, "StageId");
                lua_rawseti(L, -2, ++key);
            }
        });
    return 1;
}

// The second argument is not read; a third that is a number filters by tag bits (-1: no filter).
int GetPickupsInSlot(lua_State* L) {
    const int32_t slot = PickupDb_FindSlotIdByName(luaL_checkstring(L, 1));
    // Held in 64 bits so that a filter with all 32 tag bits set, 4294967295, stays distinct from
    // the -1 that means no filter.
    const int64_t filter = lua_type(L, 3) == LUA_TNUMBER ? LuaNumberToInt64(lua_tonumber(L, 3)) : -1;
    lua_newtable(L);
    int key = 0;
    // A negative slot ends the loop before its first pass, giving an empty table. Otherwise each
    // call scans the whole database, so the entries come out in ascending id order.
    for (int32_t id = 0; slot >= 0 && id < PickupDb_GetPickupCount(); ++id) {
        const dc::tPickup* record = PickupDb_IsValidId(id) ? PickupDb_GetRecord(id) : nullptr;
        if (record == nullptr || PickupDb_GetSlot(id) != slot) continue;
        // All filter bits must be present: filter 5 accepts tags 7 but rejects tags 4. Only the
        // low 32 bits of the filter count.
        if (filter != -1 && (record->Tags & uint32_t(filter)) != uint32_t(filter)) continue;
        lua_createtable(L, 0, 2);
        lua_pushstring(L, PickupDb_GetName(id));
        lua_setfield(L, -2, "Name");
        lua_pushnumber(L, id);
        lua_setfield(L, -2, "ID");
        lua_rawseti(L, -2, ++key);
    }
    return 1;
}

int GetProfileStage(lua_State* L) {
    const int32_t id = CheckPickup(L, 1);
    lua_pushnumber(L, id >= 0 ? Inventory_GetStage(id) : -1);
    return 1;
}

// Takes names only; a number is converted to text and looked up as a name, not used as an index.
// It returns only with a valid id, so callers need no test before changing the profile.
int32_t CheckPickupName(lua_State* L, int index) {
    const char* name = luaL_checkstring(L, index);
    const int32_t id = PickupDb_FindIndexByName(name);
    if (!PickupDb_IsValidId(id))
        luaL_error(L, "Invalid pickup-name %s when attempting to relinquish pickup", name);
    return id;
}

int NGP_ClearProfile(lua_State* L) {
    Inventory_ClearRecord(CheckPickupName(L, 1));
    return 0;
}

int NGP_RelinquishPickupAndClearProfile(lua_State* L) {
    // Both checks come before any change, so a missing player or a bad name leaves the inventory
    // and the profile record as they were.
    if (!Inventory_HasPlayer())
        luaL_error(L, "Invalid player pointer when attempting to relinquish and clear pickup from profile");
    const int32_t id = CheckPickupName(L, 1);
    (void)Inventory_RelinquishFromPlayer(id);
    // Runs whatever the relinquish call returned, so the record is cleared in either case.
    Inventory_ClearRecord(id);
    return 0;
}

// (gameObject, pickup, [stage]): nothing for no object, pickup or stage; else whether the
// textures the object shows are resident. The stage's model-part features name the material
// variants, once each, the first 8 kept.
int RequestLoadHighMips(lua_State* L) {
    goGameObject* object = LuaToGameObject(L, 1);
    const int32_t id = CheckPickup(L, 2);
    const int32_t stage = OptStage(L, 3);
    if (object == nullptr || !HasStage(id, stage)) return 0;
    uint64_t variants[kHighMipVariants] = {};
    int32_t count = 0;
    ForEachFeature<dc::tShowJointFeature>(id, stage, kPickupFeatureShowJoint,
                                          [&](const dc::tShowJointFeature& part, const WadDataView&) {
                                              const uint64_t variant = part.SwapMaterialName;
                                              // Zero names are skipped, and once the array is full
                                              // further names are dropped without an error. The
                                              // return leaves only this visit; the walk continues.
                                              // Names A, B, A, 0 end as A, B with a count of 2.
                                              if (variant == 0 || count == kHighMipVariants) return;
                                              for (int32_t i = 0; i < count; ++i)
                                                  if (variants[i] == variant) return;
                                              variants[count++] = variant;
                                          });
    const LuaSystemsServices& services = LuaSystems_Services();
    // With no loadHighMips service installed the answer is true, so a script that waits for true
    // is not held up.
    lua_pushboolean(L, services.loadHighMips == nullptr || services.loadHighMips(object, variants, count));
    return 1;
}

// The hash, the text and the function all come from one token, so a row's script name cannot drift
// from its function's name.
#define PICKUP_ROW(name)                                                                                     \
    { StringHash64(#name), #name, &name }
// The all-null row marks the end, since the table is handed out as a bare pointer without a count;
// new rows go before it. constinit has the table built at compile time, so it is ready before any
// dynamic initialiser runs.
constinit LuaClassFunctionEntry g_pickupRows[] = {
    PICKUP_ROW(Exists),
    PICKUP_ROW(GetId),
    PICKUP_ROW(GetName),
    {StringHash64("GetType"), "GetType", &GetSlotId},
    PICKUP_ROW(GetSlotId),
    PICKUP_ROW(GetSlotName),
    PICKUP_ROW(GetIconId),
    PICKUP_ROW(GetDisplayNameId),
    PICKUP_ROW(GetDisplayDescriptionId),
    PICKUP_ROW(GetSecondDisplayDescriptionId),
    PICKUP_ROW(GetButton),
    PICKUP_ROW(GetCharacterClass),
    PICKUP_ROW(GetMaxStage),
    PICKUP_ROW(GetDisplayStageId),
    PICKUP_ROW(HasTags),
    PICKUP_ROW(GetAttribute),
    PICKUP_ROW(GetSocketCount),
    PICKUP_ROW(GetPickupsInSlot),
    PICKUP_ROW(GetGemAttributes),
    PICKUP_ROW(GetGivePlayerPickupAtStage),
    PICKUP_ROW(GetProfileStage),
    PICKUP_ROW(GetProfileStageCooldown),
    PICKUP_ROW(GetProfileStageAdjustedCooldown),
    PICKUP_ROW(RequestLoadHighMips),
    PICKUP_ROW(NGP_ClearProfile),
    PICKUP_ROW(NGP_RelinquishPickupAndClearProfile),
    {0, nullptr, nullptr},
};
#undef PICKUP_ROW

} // namespace

// Hands out the one static table, not a copy, so a change made through the pointer is seen by
// every user of the rows.
LuaClassFunctionEntry* LuaPickup_Rows() {
    return g_pickupRows;
}
