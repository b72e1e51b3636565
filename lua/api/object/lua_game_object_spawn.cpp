// The "GameObject" spawn natives: "SpawnGameObject", "SpawnProp" and "SpawnWildlife" read their
// tables' keys in a fixed order and post the spawn requests (lua_spawn_requests.h).
#include "core/math/geometry_segments.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_pool.h"
#include "lua/api/lua_api_args.h"
#include "lua/api/lua_level.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_game_object_methods.h"
#include "lua/api/object/lua_spawn_requests.h"
#include "lua/lua_api.h"

#include <cmath>

namespace go_spawn {

// Each reader takes the field at the top of the stack and pops it.

// A present value must be a string (the string-expected error at -1); nil reads as "".
const char* OptionalString(lua_State* L) {
    return lua_isnil(L, -1) ? "" : luaL_checkstring(L, -1);
}

// Reads every key before posting anything, so a Lua error from a bad value leaves no request
// behind. The values read stay on the stack until the function returns.
int SpawnGameObject(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    if (!lua_istable(L, 2))
        return luaL_error(L, "Expected parameter table as argument to gameObject:SpawnGameObject!");
    luaL_checkstack(L, 20, "SpawnGameObject"); // one slot per key read
    // Starts from the defaults, so an optional key that is absent or of the wrong type can simply
    // leave its field alone.
    SpawnRecord record = SpawnRecord_Default();
    record.spawner = GameObjectId_Of(object);
    lua_getfield(L, 2, "SpawnObject");
    record.objectHash = StringHash64NoCase(luaL_checkstring(L, -1));
    lua_getfield(L, 2, "HookName");
    // The result is not checked: a hook name that does not fit raises no error, unlike the names
    // RequiredName reads.
    LuaRequest_CopyText(record.hookName, sizeof record.hookName, OptionalString(L));
    lua_getfield(L, 2, "OffsetPosition");
    // The fallback has w 1, as a point does; the one for Velocity below is all zero.
    LuaToVectorOr(L, -1, Vec4_UnitW(), &record.offsetPosition);
    lua_getfield(L, 2, "CullDistance");
    // lua_isnumber also accepts a string that converts to a number, so "50" sets the distance to
    // 50; anything else keeps the default.
    if (lua_isnumber(L, -1)) record.cullDistance = static_cast<float>(lua_tonumber(L, -1));
    lua_getfield(L, 2, "SpawnStatic");
    // Nil keeps the default, while any other value must pass the integer check, which turns 0 into
    // 0 and 5 into 1.
    if (!lua_isnil(L, -1)) record.spawnStatic = LuaCheckInt64(L, -1) != 0 ? 1 : 0;
    lua_getfield(L, 2, "WakePhysicsJoint");
    // Hash 0 stands for no joint given; a present value that is not a string raises an error.
    record.wakeJointHash = lua_isnil(L, -1) ? 0 : StringHash64NoCase(luaL_checkstring(L, -1));
    lua_getfield(L, 2, "Level");
    record.level = LuaToLevelContext(L, lua_gettop(L)); // not a loaded Level: none
    lua_getfield(L, 2, "Velocity");
    LuaToVectorOr(L, -1, Vec4_Zero(), &record.velocity);
    lua_getfield(L, 2, "Variant");
    if (lua_isnumber(L, -1)) record.variant = LuaNumberToInt32(lua_tonumber(L, -1));
    lua_getfield(L, 2, "TelemetryDescriptor");
    LuaRequest_CopyText(record.telemetryDescriptor, sizeof record.telemetryDescriptor, OptionalString(L));
    lua_getfield(L, 2, "OnRoundRobinUpdate");
    // Only the boolean true sets this; a number such as 1 counts as false.
    record.onRoundRobinUpdate = lua_isboolean(L, -1) && lua_toboolean(L, -1) ? 1 : 0;
    lua_getfield(L, 2, "DisablePointTestMarkers");
    record.disablePointTestMarkers = lua_isboolean(L, -1) && lua_toboolean(L, -1) ? 1 : 0;
    LuaPushRequest(L, SpawnGameObjectRequest(record));
    return 0;
}

int SpawnProp(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const char* name = luaL_checkstring(L, 2);
    const Vec4 position = LuaCheckVectorPoint(L, 3);
    // A missing or nil fourth argument means false; otherwise any non-zero integer means true.
    const bool flag = !lua_isnoneornil(L, 4) && LuaCheckInt64(L, 4) != 0;
    LuaPushRequest(L, SpawnPropRequest(object, position, name, flag));
    return 0;
}

// Reads a key of the table at index 2; a missing or non-numeric value gives 0. The value stays on
// the stack, so each call uses one of the slots the caller reserved.
float NumberOr0(lua_State* L, const char* key) {
    lua_getfield(L, 2, key);
    return lua_isnumber(L, -1) ? static_cast<float>(lua_tonumber(L, -1)) : 0.0f;
}

// A required string of at most 127 characters; a longer one is refused naming the key.
void RequiredName(lua_State* L, const char* key, char (&out)[128]) {
    lua_getfield(L, 2, key);
    const char* text = luaL_checkstring(L, -1);
    // The 128 bytes include the terminator, hence 127 characters. luaL_argerror does not return,
    // so the caller carries on only with a complete name.
    if (!LuaRequest_CopyText(out, sizeof out, text))
        luaL_argerror(L, 2, lua_pushfstring(L, "'%s' is longer than 127 characters", key));
}

// The three names are required and raise an error when missing; the numbers and flags fall back to
// 0, and the placement is optional as a pair.
int SpawnWildlife(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    luaL_checkstack(L, 20, "SpawnWildlife"); // one slot per key read
    SpawnWildlifeParams params{};
    params.fleeDistance = NumberOr0(L, "FleeDistance");
    params.respawnTime = NumberOr0(L, "RespawnTime");
    params.speed = NumberOr0(L, "Speed");
    params.acceleration = NumberOr0(L, "Acceleration");
    params.bankLimit = NumberOr0(L, "BankLimit");
    lua_getfield(L, 2, "StartIdle");
    // Plain Lua truth: everything except nil and false counts as true, so the number 0 sets the
    // flag, unlike the strict boolean test in SpawnGameObject.
    params.startIdle = lua_toboolean(L, -1) ? 1 : 0;
    lua_getfield(L, 2, "RandomStartPos");
    params.randomStartPos = lua_toboolean(L, -1) ? 1 : 0;
    RequiredName(L, "Character", params.character);
    RequiredName(L, "Curve", params.curve);
    RequiredName(L, "SpawnMove", params.spawnMove);
    lua_getfield(L, 2, "Type");
    params.type = lua_isnumber(L, -1) ? LuaNumberToInt32(lua_tonumber(L, -1)) : 0;
    Vec4 position = Vec4_Zero(), facing = Vec4_Zero();
    lua_getfield(L, 2, "Position");
    const bool hasPosition = LuaToVectorOr(L, -1, Vec4_UnitW(), &position);
    lua_getfield(L, 2, "Facing");
    const bool hasFacing = LuaToVectorOr(L, -1, Vec4_Zero(), &facing);
    // Position and Facing come together or not at all: one alone is an error, and with neither the
    // request carries hasPosition false and the identity matrix.
    if (hasPosition != hasFacing) return luaL_error(L, "Missing 'Position' or 'Facing' value.");
    Mat44 transform = Mat44_Identity();
    // The z row is the negated facing.
    if (hasPosition)
        Mat_FromDirectionAndPosition(&transform, Vec4_Neg(Vec4_SetW(facing, Vec4_Zero())), position);
    LuaPushRequest(L, SpawnWildlifeRequest(object, params, hasPosition, transform));
    return 0;
}

constexpr LuaGameObjectRow kSpawnMethods[] = {
    {"SpawnGameObject", &SpawnGameObject},
    {"SpawnProp", &SpawnProp},
    {"SpawnWildlife", &SpawnWildlife},
};

} // namespace go_spawn

// The span views a table with static storage, so it stays valid for the whole run.
std::span<const LuaGameObjectRow> LuaGameObject_SpawnMethodRows() {
    return go_spawn::kSpawnMethods;
}
