// The class functions of "AI": spawning at once and through the spawn ring, the pool count, the
// companion and the AI-idle state.
#include "lua/api/ai/lua_ai.h"

#include "core/math/geometry.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "core/threads/thread.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/lua_level.h"
#include "lua/api/lua_script_target.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/pickle/cmsgpack.h"
#include "resources/wad_context.h"
#include "save/async_spawn.h"

#include <cmath>
#include <cstring>

namespace {

void RequireMainThread(lua_State* L) {
    // luaL_error does not return, so whatever follows this call in a spawn function runs on the
    // main thread only.
    if (!Thread_IsMainThread()) luaL_error(L, "Spawn must occur on main thread");
}

// Never returns null, since luaL_argerror leaves the function; callers use the level without a
// test.
wadContext* LevelArgument(lua_State* L, int index) {
    wadContext* level = LuaToLevelContext(L, index);
    if (level == nullptr) luaL_argerror(L, index, "Should be a Level");
    return level;
}

void VectorArgument(lua_State* L, int index, const char* message, float out[3]) {
    float v[4];
    if (!LuaToVector(L, index, v)) luaL_argerror(L, index, message);
    out[0] = v[0], out[1] = v[1], out[2] = v[2];
}

// An installed service decides alone: when it finds nothing, the package is not searched as well.
const void* FindTweak(wadContext* level, uint64_t hash) {
    if (LuaAIServices_Get().findTweak != nullptr) return LuaAIServices_Get().findTweak(level, hash);
    return Wad_FindAsset(hash, level, kLuaAITweakAsset);
}

// The tweak named at `index`, or the tweak error naming the level's package.
const void* CheckTweak(lua_State* L, int index, wadContext* level, uint64_t* hash) {
    const char* name = luaL_checkstring(L, index);
    *hash = StringHash64NoCase(name);
    const void* tweak = FindTweak(level, *hash);
    // The error leaves the function, so callers always get a tweak, and its hash has been stored
    // by then.
    if (tweak == nullptr)
        luaL_error(
            L,
            "Couldn't find creature tweak named '%s'.Ensure that the name is correct, and the creature's "
            "resource WAD is listed in %s's waddef file.",
            name, level->name);
    return tweak;
}

// Numbers count as names because Lua can turn them into text; nil, booleans and tables do not.
bool IsName(lua_State* L, int index) {
    const int type = lua_type(L, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}

// Picks a configuration by name. No name, an empty one, a missing service or an unknown
// configuration all leave spawnOption at the value it had, without an error.
void ConfigurationName(lua_State* L, int index, const void* tweak, AsyncSpawnRecord* record) {
    if (!IsName(L, index)) return;
    const char* name = lua_tostring(L, index);
    if (name == nullptr || name[0] == '\0' || LuaAIServices_Get().configurationIndex == nullptr) return;
    const int32_t found = LuaAIServices_Get().configurationIndex(tweak, StringHash64NoCase(name));
    // Index 0 is a valid configuration; only a negative result means not found.
    if (found >= 0) record->spawnOption = uint32_t(found);
}

float Dot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
void Cross(const float a[3], const float b[3], float out[3]) {
    // All three parts are worked out before the first write, so out may be the same array as a or
    // b.
    const float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    out[0] = x, out[1] = y, out[2] = z;
}

} // namespace

// Builds an upright transform whose rows are right-angled axes and the position. Both horizontal
// axes come from a cross product with up, so the pitch of the direction is dropped. A direction of
// (0, 0, 1) gives x (-1, 0, 0) and z (0, 0, -1): the third row points opposite to the direction.
void LuaAI_SpawnTransform(const float position[3], const float direction[3], float out[4][4]) {
    static const float kUp[3] = {0.0f, 1.0f, 0.0f};
    float n[3] = {direction[0], direction[1], direction[2]};
    // Written as a negated comparison so that NaN is caught along with a zero or tiny direction;
    // either one is replaced by +z.
    if (!(Dot(n, n) > 1e-30f)) {
        n[0] = 0.0f, n[1] = 0.0f, n[2] = 1.0f;
    }
    Float3_Normalise(n);
    float x[3], z[3];
    Cross(n, kUp, x);
    Float3_Normalise(x);
    Cross(x, kUp, z);
    Float3_Normalise(z);
    const float* rows[3] = {x, kUp, z};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out[r][c] = rows[r][c];
        out[r][3] = 0.0f;
    }
    for (int c = 0; c < 3; ++c) out[3][c] = position[c];
    out[3][3] = 1.0f;
}

void LuaAI_PackConfiguration(lua_State* L, int index, AsyncSpawnRecord* record) {
    // The pushes below shift negative indices: -1, as LuaAIAsyncSpawn passes it, would come to
    // mean the pack function instead of the table.
    index = lua_absindex(L, index);
    // The project's pack itself: a script that replaced the global cannot hand in other bytes.
    lua_pushcfunction(L, &Cmsgpack_Pack);
    lua_pushvalue(L, index);
    // A table that cannot be packed is logged and dropped; the record keeps its arguments and the
    // spawn goes ahead without this configuration.
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
        tb::DebugPrintf("AI spawn: the configuration could not be packed: %s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
        return;
    }
    size_t length = 0;
    const char* bytes = lua_tolstring(L, -1, &length);
    // A configuration that is too long raises an error instead of being cut, since cut bytes could
    // not be unpacked as the same table. A length equal to the limit is accepted.
    if (length > kLuaAIMaxConfigurationBytes) {
        lua_pop(L, 1);
        luaL_error(L, "AI spawn configuration of %d bytes exceeds 1023", int(length));
    }
    std::memset(record->arguments, 0, sizeof record->arguments);
    // The bytes belong to the Lua string on the stack, so they are handed over before the pop;
    // afterwards the string may be collected.
    AsyncSpawn_SetArguments(record, bytes, uint32_t(length));
    lua_pop(L, 1);
}

// Spawns within the call and returns the creature, where LuaAIAsyncSpawn only hands a record to
// the queue.
int LuaAISpawn(lua_State* L) {
    RequireMainThread(L);
    wadContext* level = LevelArgument(L, 1);
    float position[3], direction[3];
    VectorArgument(L, 2, "Should be Position", position);
    VectorArgument(L, 3, "Should be Direction", direction);
    AsyncSpawnRecord record = AsyncSpawnRecord_Default();
    record.levelContext = level;
    uint64_t tweakHash = 0;
    // A number names the tweak as its text.
    if (lua_type(L, 4) == LUA_TNUMBER) lua_tostring(L, 4);
    const char* tweakName = luaL_checkstring(L, 4);
    (void)tweakName;
    int table = 0;
    // Argument 5 is either a state name or the configuration table. After a state name the table
    // is looked for at 6; without one, at 5 and then at 6.
    if (IsName(L, 5)) {
        record.stateHash = StringHash64NoCase(lua_tostring(L, 5));
        if (lua_istable(L, 6)) table = 6;
    } else if (lua_istable(L, 5)) {
        table = 5;
    } else if (lua_istable(L, 6)) {
        table = 6;
    }
    if (table != 0) LuaAI_PackConfiguration(L, table, &record);
    const void* tweak = CheckTweak(L, 4, level, &tweakHash);
    // The configuration name follows directly after the table, so it is argument 7 after a state
    // name and a table, or 6 when the table is argument 5. Without a table it is not read.
    if (table != 0) ConfigurationName(L, table + 1, tweak, &record);
    record.templateHash = tweakHash;
    LuaAI_SpawnTransform(position, direction, record.transform);
    goSoldier* creature = LuaAIServices_Get().spawnNow != nullptr ? LuaAIServices_Get().spawnNow(record)
                                                                  : AsyncSpawn_SpawnNow(record);
    LuaPushCreature(L, creature);
    return 1;
}

int LuaAIAsyncSpawn(lua_State* L) {
    RequireMainThread(L);
    wadContext* level = LuaCheckLevel(L, 1);
    const char* callback = luaL_checkstring(L, 2);
    float position[3], direction[3], v[4];
    if (!LuaToVector(L, 3, v)) LuaRaiseUnboxError(L, 3, &g_LuaClassVector);
    position[0] = v[0], position[1] = v[1], position[2] = v[2];
    if (!LuaToVector(L, 4, v)) LuaRaiseUnboxError(L, 4, &g_LuaClassVector);
    direction[0] = v[0], direction[1] = v[1], direction[2] = v[2];
    uint64_t tweakHash = 0;
    // Looked up before the record is queued, so a wrong tweak name raises in the script that made
    // the call.
    const void* tweak = CheckTweak(L, 5, level, &tweakHash);

    AsyncSpawnRecord record = AsyncSpawnRecord_Default();
    record.levelContext = level;
    record.templateHash = tweakHash;
    LuaCallbackTarget target;
    // The callback goes to the calling level unless callbackTarget in the table resolves to
    // another target.
    target.kind = LuaCallbackTarget::kLevel;
    target.target = uint64_t(uint32_t(level->wadId));
    if (lua_istable(L, 6)) {
        lua_getfield(L, 6, "branchName");
        // Only a real string is taken here; a number is ignored, unlike the state name of
        // LuaAISpawn.
        if (lua_type(L, -1) == LUA_TSTRING) record.stateHash = StringHash64NoCase(lua_tostring(L, -1));
        lua_pop(L, 1);
        lua_getfield(L, 6, "configTable");
        if (lua_istable(L, -1)) LuaAI_PackConfiguration(L, -1, &record);
        lua_pop(L, 1);
        lua_getfield(L, 6, "callbackTarget");
        LuaCallbackTarget given;
        if (LuaToScriptTarget(L, -1, &given)) target = given;
        lua_pop(L, 1);
        lua_getfield(L, 6, "id");
        // Kept as a float, so whole numbers are exact only up to 16777216; an id of 16777217 comes
        // back as 16777216.
        if (lua_type(L, -1) == LUA_TNUMBER) record.callbackArgument = float(lua_tonumber(L, -1));
        lua_pop(L, 1);
        lua_getfield(L, 6, "configString");
        // Reads the value at the top of the stack, so it has to run before the pop.
        ConfigurationName(L, -1, tweak, &record);
        lua_pop(L, 1);
    }
    if (target.IsSet()) {
        record.ownerKind = uint32_t(target.kind);
        record.ownerValue = target.target;
        AsyncSpawn_SetCallbackName(&record, callback);
    }
    LuaAI_SpawnTransform(position, direction, record.transform);
    // The result tells whether the queue took the record, not whether a creature has appeared.
    lua_pushboolean(L, AsyncSpawn_Push(record));
    return 1;
}

int LuaAIPoolCount(lua_State* L) {
    wadContext* level = LevelArgument(L, 1);
    const uint64_t hash = StringHash64NoCase(luaL_checkstring(L, 2));
    // An unknown tweak counts as 0 here, where the spawn functions raise an error.
    const void* tweak = FindTweak(level, hash);
    const int32_t count = tweak != nullptr && LuaAIServices_Get().poolCount != nullptr
                              ? LuaAIServices_Get().poolCount(level, tweak)
                              : 0;
    lua_pushnumber(L, count > 0 ? count : 0);
    return 1;
}

int LuaAIFindSon(lua_State* L) {
    goGameObject* son = LuaAIServices_Get().companion != nullptr ? LuaAIServices_Get().companion() : nullptr;
    // Without a companion the function returns no value at all.
    if (son == nullptr) return 0;
    goSoldier* body = LuaCreature_SoldierOf(son);
    goCreatureController* brain = body != nullptr ? body->GetController() : nullptr;
    // The kind is tested before AsAI, so a companion without a body, without a controller or with
    // another kind of controller is pushed as a null AI.
    LuaPushAI(L, brain != nullptr && brain->GetKind() == kCreatureControllerAI ? brain->AsAI() : nullptr);
    return 1;
}

int LuaAIIsAIIdleActive(lua_State* L) {
    lua_pushboolean(L, LuaAIServices_Get().aiIdleActive != nullptr && LuaAIServices_Get().aiIdleActive());
    return 1;
}
