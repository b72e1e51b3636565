#include "lua/api/lua_ai_util.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameplay/pickups/pure/creature_intersection.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"

namespace {

constinit LuaAIUtilServices g_aiUtilServices{};

bool IsCreatureBoxArg(lua_State* L, int index) {
    const LuaClassDesc* desc = LuaUntagUserdata(L, index).desc;
    return desc == &g_LuaClassCreature || desc == &g_LuaClassPlayer || desc == &g_LuaClassAI;
}

int DetectCreatureIntersection(lua_State* L) {
    IntersectionCreature creature{}, target{};
    LuaCheckIntersectionCreature(L, 1, "DetectCreatureIntersection", "creature", &creature);
    LuaCheckIntersectionCreature(L, 2, "DetectCreatureIntersection", "target creature", &target);
    const float distance = static_cast<float>(luaL_checknumber(L, 3));
    const IntersectionResult result = DetectCreatureIntersection(creature, target, distance);
    lua_pushnumber(L, result.sideNow);
    lua_pushnumber(L, result.time);
    lua_pushnumber(L, result.sideSoon);
    return 3;
}

constinit LuaClassFunctionEntry g_aiUtilFunctions[] = {
    {StringHash64("DetectCreatureIntersection"), "DetectCreatureIntersection", &DetectCreatureIntersection},
    {0, nullptr, nullptr},
};

constinit bool g_aiUtilReady = false;

} // namespace

void LuaAIUtilServices_Set(const LuaAIUtilServices* services) {
    g_aiUtilServices = services != nullptr ? *services : LuaAIUtilServices{};
}

void LuaAIUtilClassInit() {
    if (g_aiUtilReady) return;
    g_aiUtilReady = true;
    LuaClass_AttachRows(&g_LuaClassAIUtil, kLuaRowsFunctions, g_aiUtilFunctions);
}

void LuaCheckIntersectionCreature(lua_State* L, int index, const char* function, const char* what,
                                  IntersectionCreature* out) {
    goGameObject* object = IsCreatureBoxArg(L, index) ? LuaToGameObject(L, index) : nullptr;
    *out = IntersectionCreature{};
    if (object == nullptr || g_aiUtilServices.intersectionCreature == nullptr ||
        !g_aiUtilServices.intersectionCreature(object, out))
        luaL_error(L, "Unable to unbox argument %d to %s (%s)", index, function, what);
}
