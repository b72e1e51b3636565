// Availability requests of a creature's sources (the request types its package's availability
// configuration lists, first listed first heard): set, removed and inspected.
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/soldier/go_soldier_status.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/creature/lua_creature_requests.h"
#include "lua/lua_api.h"
#include "lua/lua_class.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <iterator>

namespace {

// A name's position is its option index throughout: it picks the entry in wanted, the byte in a
// request, the argument of IsAvailable and the mask in availabilityOptions. Reordering the names
// would relabel stored states, and the literal indices 2 (level) and 3 (combat) below depend on
// this order too.
constexpr const char* kFlagNames[kAvailabilityOptionCount] = {
    "AvailableForSync", "AvailableForBanter", "AvailableInLevel", "AvailableForCombat", "Unoccupied"};

// The source index of the type at argument 2, or the error; only the first 32 listed count.
int32_t Source(lua_State* L, goSoldier* creature, const char* error) {
    // The type name is hashed without regard to case, so scripts may spell it in any case; an
    // argument that is neither string nor number raises here.
    const int32_t index = creature->FindAvailabilityIndex(StringHash64NoCase(luaL_checkstring(L, 2)));
    // luaL_error does not return, so callers get an index from 0 to kAvailabilityFlagCount - 1 and
    // need no check of their own.
    if (index < 0 || index >= kAvailabilityFlagCount) luaL_error(L, "%s", error);
    return index;
}

constexpr const char kSetError[] =
    "Setting a request for an unknown type! Make sure the request type you enter is in "
    "the list in 'GBL_AVAILABILITY_CONFIG' in tweaks!";
constexpr const char kRemoveError[] =
    "Setting a request for an unknown type! Make sure the request type you enter is "
    "in the list in 'tAvailabilityGlobalConfig' in tweaks!";
constexpr const char kCheckError[] =
    "Checking a request for an unknown type! Make sure the request type you enter is "
    "in the list in 'tAvailabilityGlobalConfig' in tweaks!";

int SetNewAvailabilityRequest(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const int32_t source = Source(L, creature, kSetError);
    // Options start as available, so a missing table or a nil field leaves them true. Only an
    // explicit false withdraws one, since Lua counts 0 and the empty string as true.
    bool wanted[kAvailabilityOptionCount] = {true, true, true, true, true};
    if (lua_istable(L, 3))
        for (int k = 0; k < kAvailabilityOptionCount; ++k) {
            lua_getfield(L, 3, kFlagNames[k]);
            if (!lua_isnil(L, -1)) wanted[k] = lua_toboolean(L, -1) != 0;
            lua_pop(L, 1);
        }
    // A creature out of the level is not there to sync, banter or fight.
    const bool inLevel = wanted[2];
    // With only AvailableInLevel = false given, the bytes become 0, 0, 0, 0, 1: Unoccupied does
    // not depend on the level.
    const uint8_t bytes[kAvailabilityOptionCount] = {uint8_t(wanted[0] && inLevel),
                                                     uint8_t(wanted[1] && inLevel), uint8_t(inLevel),
                                                     uint8_t(wanted[3] && inLevel), uint8_t(wanted[4])};
    // The request holds the object's id instead of the creature pointer, because the creature may
    // be gone by the time it runs.
    LuaGetRequestQueue(L)->Push(
        ModifyCreatureAvailableFlagRequest{GameObjectId_Of(creature->gameObject), source, 1, bytes});
    return 0;
}

int RemoveAvailabilityRequest(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const int32_t source = Source(L, creature, kRemoveError);
    // Filler: with set at 0, Execute clears the source without reading the option bytes.
    const uint8_t bytes[kAvailabilityOptionCount] = {1, 1, 1, 1, 1};
    LuaGetRequestQueue(L)->Push(
        ModifyCreatureAvailableFlagRequest{GameObjectId_Of(creature->gameObject), source, 0, bytes});
    return 0;
}

int IsAvailabilitySourceRequesting(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    lua_pushboolean(L, creature->HasAvailabilityFlag(Source(L, creature, kCheckError)));
    return 1;
}

int GetCurrentAvailabilityState(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const LuaCreatureServices& services = LuaCreatureServices_Get();
    const bool noCombat = services.combatSwitch != nullptr && services.combatSwitch();
    lua_createtable(L, 0, kAvailabilityOptionCount);
    for (int k = 0; k < kAvailabilityOptionCount; ++k) {
        // The global switch masks only index 3, and only in this answer; the creature's stored
        // requests stay as they are.
        lua_pushboolean(L, creature->IsAvailable(k) && !(k == 3 && noCombat));
        lua_setfield(L, -2, kFlagNames[k]);
    }
    return 1;
}

int GetAvailabilityStateRequestByName(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    // An unlisted type raises rather than reading a bit beyond the listed sources.
    const int32_t source = Source(L, creature, kCheckError);
    // Returning no value lets a script tell a source without a request from one whose options are
    // all false.
    if (!creature->HasAvailabilityFlag(source)) return 0;
    lua_createtable(L, 0, kAvailabilityOptionCount);
    for (int k = 0; k < kAvailabilityOptionCount; ++k) {
        // Each option keeps a mask with one bit per source, so source 3 tests bit value 8 in all
        // five masks.
        lua_pushboolean(L, (creature->availabilityOptions[k] & (1u << source)) != 0);
        lua_setfield(L, -2, kFlagNames[k]);
    }
    return 1;
}

#define WYRM_ROW(name)                                                                                       \
    { StringHash64(#name), #name, &name }
// The macro derives hash, script name and function pointer from one identifier, so renaming a
// function here also renames the method scripts call.
LuaClassFunctionEntry g_availabilityRows[] = {
    WYRM_ROW(SetNewAvailabilityRequest),         WYRM_ROW(RemoveAvailabilityRequest),
    WYRM_ROW(IsAvailabilitySourceRequesting),    WYRM_ROW(GetCurrentAvailabilityState),
    WYRM_ROW(GetAvailabilityStateRequestByName),
};
#undef WYRM_ROW

} // namespace

void ModifyCreatureAvailableFlagRequest::Execute(RequestContext*) {
    goSoldier* soldier = LuaCreature_SoldierOfId(creature);
    // A creature that no longer resolves drops the request silently, for setting and removing
    // alike.
    if (soldier == nullptr) return;
    if (set == 0) {
        soldier->ClearAvailabilityFlag(source);
        return;
    }
    soldier->SetAvailabilityFlag(source, sync != 0, banter != 0, inLevel != 0, combat != 0, unoccupied != 0);
}

LuaCreatureRows LuaCreature_AvailabilityMethodRows() {
    // The table has static storage, so the returned pointer stays valid, and the count follows the
    // rows by itself.
    return {g_availabilityRows, int32_t(std::size(g_availabilityRows))};
}
