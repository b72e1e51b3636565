#include "lua/api/combat/lua_combat.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_pool.h"
#include "gameplay/pickups/combat_status.h"
#include "gameplay/weapons/arrows/arrow.h"
#include "lua/api/lua_game_object.h"
#include "lua/lua_box.h"
#include "lua/scoped_lua_request_queue.h"
#include "lua/api/combat/lua_combat_collision.h"
#include "lua/api/lua_pendulum.h"
#include "lua/lua_api.h"
#include "save/game_state.h"

#include <mutex>

namespace {

constexpr const char* kDifficultyNames[4] = {"kEasy", "kNormal", "kHard", "kImpossible"};

// Rows whose owners have not landed: a call answers nil.
int NotYetBuilt(lua_State* L) {
    lua_pushnil(L);
    return 1;
}

LuaClassFunction PendulumRow(int index) {
    return kLuaPendulumFunctions[index].func;
}

constinit LuaClassFunctionEntry g_rows[kLuaCombatFunctionCount + 1] = {};
std::once_flag g_filled;

void FillRows() {
    const struct {
        const char* name;
        LuaClassFunction function;
    } order[kLuaCombatFunctionCount] = {
        {"CreateBeam", &NotYetBuilt},
        {"CreatePendulum", PendulumRow(0)},
        {"DestroyPendulum", PendulumRow(1)},
        {"ReleasePendulum", PendulumRow(2)},
        {"PushPendulum", PendulumRow(3)},
        {"AddSubObjectCombatCollision", &LuaCombat_AddSubObjectCombatCollision},
        {"RemoveSubObjectCombatCollision", &LuaCombat_RemoveSubObjectCombatCollision},
        {"PlayConcussion", &NotYetBuilt},
        {"EmitArrow", &NotYetBuilt},
        {"RemoveArrows", &LuaCombat_RemoveArrows},
        {"GetCombatStatus", &LuaCombat_GetCombatStatus},
        {"SetCombatStatus", &LuaCombat_SetCombatStatus},
        {"InteractOverrideCombatStatus", &LuaCombat_InteractOverrideCombatStatus},
        {"TurnOnAndLockCombatStatus", &LuaCombat_TurnOnAndLockCombatStatus},
        {"UnlockCombatStatus", &LuaCombat_UnlockCombatStatus},
        {"SetDifficulty", &LuaCombat_SetDifficulty},
        {"GetDifficulty", &LuaCombat_GetDifficulty},
        {"GetDifficulties", &LuaCombat_GetDifficulties},
        {"KillPlayer", &LuaCombat_KillPlayer},
        {"ForceBloodDecayInCombat", &NotYetBuilt},
        {"SetBloodDecayMultiplier", &NotYetBuilt},
    };
    for (uint32_t i = 0; i < kLuaCombatFunctionCount; ++i)
        g_rows[i] = {StringHash64(order[i].name), order[i].name, order[i].function};
    g_rows[kLuaCombatFunctionCount] = {0, nullptr, nullptr};
    LuaClass_AttachRows(&g_LuaClassCombat, kLuaRowsFunctions, g_rows);
}

bool Truth(lua_State* L, int index) {
    return lua_toboolean(L, index) != 0;
}

} // namespace

int LuaCombat_RemoveArrows(lua_State* L) {
    goGameObject* object = LuaToGameObject(L, 1);
    if (object == nullptr) LuaRaiseUnboxError(L, 1, &g_LuaClassGameObject);
    arrows::RemoveArrowsRequest request;
    request.object = GameObjectId_Of(object);
    (void)LuaPostRequest(L, request);
    return 0;
}

LuaClassDesc* LuaCombat_GetDescriptor() {
    std::call_once(g_filled, &FillRows);
    return &g_LuaClassCombat;
}

const LuaClassFunctionEntry* LuaCombat_Rows() {
    return g_rows;
}

int LuaCombat_GetCombatStatus(lua_State* L) {
    lua_pushboolean(L, CombatStatus_IsInCombat() ? 1 : 0);
    return 1;
}

int LuaCombat_SetCombatStatus(lua_State* L) {
    CombatStatus_SetForced(Truth(L, 1));
    return 0;
}

int LuaCombat_InteractOverrideCombatStatus(lua_State* L) {
    CombatStatus_SetSuspended(Truth(L, 1));
    return 0;
}

int LuaCombat_TurnOnAndLockCombatStatus(lua_State*) {
    CombatStatus_SetForced(true);
    return 0;
}

int LuaCombat_UnlockCombatStatus(lua_State*) {
    CombatStatus_SetForced(false);
    return 0;
}

int LuaCombat_SetDifficulty(lua_State* L) {
    const auto level = static_cast<int16_t>(static_cast<uint16_t>(luaL_checkinteger(L, 1)));
    // A level without settings would index past the difficulty tables.
    luaL_argcheck(L, level >= 0 && level <= 3, 1, "difficulty level outside 0..3");
    Difficulty_Set(level);
    return 0;
}

int LuaCombat_GetDifficulty(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<int16_t>(Difficulty_Get())));
    return 1;
}

int LuaCombat_GetDifficulties(lua_State* L) {
    lua_newtable(L);
    for (int i = 0; i < 4; ++i) {
        lua_pushnumber(L, i + 1);
        lua_pushstring(L, kDifficultyNames[i]);
        lua_settable(L, -3);
    }
    return 1;
}

int LuaCombat_KillPlayer(lua_State* L) {
    goPlayer* player = goPlayer_Current();
    if (player == nullptr) return luaL_error(L, "trying to kill an invalid player");
    const int32_t cause =
        lua_isnoneornil(L, 1) ? kLuaCombatDefaultDeathCause : static_cast<int32_t>(luaL_checkinteger(L, 1));
    if (goSoldier* soldier = player->creature) (void)soldier->Die(false, cause);
    return 0;
}
