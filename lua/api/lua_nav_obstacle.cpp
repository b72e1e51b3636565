/*
 * Binds navigation obstacles to Lua by client id rather than by pointer. Each use of a box
 * resolves the id again in LuaToNavObstacle, so an obstacle that is gone becomes null. The methods
 * go through LuaCheckNavObstacle and raise in that case, while equality, the nil test and the text
 * accept null and answer for it. LuaNavObstacleClassInit hangs these functions on the shared class
 * descriptor.
 */
#include "lua/api/lua_nav_obstacle.h"

#include "framework/script/code_side_classes.h"
#include "gameobjects/go_pool.h"
#include "generated/name_ids.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "nav/wyp_obstacle_client.h"

#include <cstdio>

namespace {

int ObstacleSetIsEnabled(lua_State* L) {
    wypObstacleClient* obstacle = LuaCheckNavObstacle(L, 1);
    // Lua truth applies, so the number 0 enables the obstacle; only false, nil or a missing
    // argument disables it.
    obstacle->enabled = lua_toboolean(L, 2) != 0 ? 1 : 0;
    return 0;
}

int ObstacleIsInside(lua_State* L) {
    const wypObstacleClient* obstacle = LuaCheckNavObstacle(L, 1);
    float p[4];
    if (!LuaToVector(L, 2, p)) LuaRaiseUnboxError(L, 2, &g_LuaClassVector);
    lua_pushboolean(L, obstacle->ContainsPoint(Vec4_Set(p[0], p[1], p[2], 1.0f)) ? 1 : 0);
    return 1;
}

int ObstacleDebugDraw(lua_State* L) {
    (void)LuaCheckNavObstacle(L, 1);
    // The argument is still checked, so a bad or outdated box raises although nothing is drawn.
    return 0;
}

int ObstacleEqual(lua_State* L) {
    const wypObstacleClient* a = LuaToNavObstacle(L, 1);
    // Two boxes whose obstacles are gone both resolve to null; the null test keeps them from
    // comparing equal.
    lua_pushboolean(L, a != nullptr && a == LuaToNavObstacle(L, 2) ? 1 : 0);
    return 1;
}

int ObstacleIsNil(lua_State* L) {
    // True for a box whose obstacle is gone, and equally for a value that is no obstacle box.
    lua_pushboolean(L, LuaToNavObstacle(L, 1) == nullptr ? 1 : 0);
    return 1;
}

bool ObstacleText(lua_State* L, int index, char* buffer, uint32_t capacity, uint32_t* length) {
    const wypObstacleClient* obstacle = LuaToNavObstacle(L, index);
    if (obstacle == nullptr || capacity == 0) return false;
    const int n =
        std::snprintf(buffer, capacity, "NavObstacle '%s'", obstacle->name != nullptr ? obstacle->name : "");
    // snprintf returns the length it wanted, not what fitted. For 'Pillar' that is 20; with a
    // capacity of 16 the reported length is 15, leaving out the terminator.
    if (n < 0) return false;
    *length = uint32_t(n) < capacity ? uint32_t(n) : capacity - 1;
    return true;
}

using name_ids::operator""_id64;
constinit LuaClassFunctionEntry g_obstacleMethods[] = {
    {"DebugDraw"_id64, "DebugDraw", &ObstacleDebugDraw},
    {"IsInside"_id64, "IsInside", &ObstacleIsInside},
    {"SetIsEnabled"_id64, "SetIsEnabled", &ObstacleSetIsEnabled},
    {0, nullptr, nullptr},
};
// The descriptor keeps a pointer to this array, so it needs static storage; the null row marks its
// end.
constexpr LuaClassMetamethodEntry kObstacleMetamethods[] = {
    {"__eq", &ObstacleEqual},
    {"__isnil", &ObstacleIsNil},
    {nullptr, nullptr},
};
constinit bool g_obstacleReady = false;

} // namespace

void LuaNavObstacleClassInit() {
    if (g_obstacleReady) return;
    g_obstacleReady = true;
    LuaClass_AttachRows(&g_LuaClassNavObstacle, kLuaRowsMethods, g_obstacleMethods);
    g_LuaClassNavObstacle.m_metamethods = kObstacleMetamethods;
    g_LuaClassNavObstacle.m_toString = &ObstacleText;
    g_LuaClassNavObstacle.m_toStringDebugger = &ObstacleText;
}

wypObstacleClient* LuaToNavObstacle(lua_State* L, int index) {
    // Tag and size are both proved before word1 is read from the body.
    if (!LuaCheckTag(L, index, &g_LuaClassNavObstacle) || lua_rawlen(L, index) < kLuaBoxSize) return nullptr;
    const auto* body = static_cast<const LuaBoxBody*>(LuaUntagUserdata(L, index).body);
    goClient* client = GameObjectId_ResolveClient(body->word1);
    // Only an obstacle answers with this class: a slot reused by another client is no obstacle.
    if (client == nullptr || client->GetType() != &g_LuaClassNavObstacle) return nullptr;
    return static_cast<wypObstacleClient*>(client);
}

wypObstacleClient* LuaCheckNavObstacle(lua_State* L, int index) {
    wypObstacleClient* obstacle = LuaToNavObstacle(L, index);
    if (obstacle == nullptr) LuaRaiseUnboxError(L, index, &g_LuaClassNavObstacle);
    return obstacle;
}
