/*
 * Binds look-at functions into the script game library. LookAtLua_Init stores the host's box
 * reader and attaches the rows; from then on each row function turns its Lua arguments into a call
 * on the shared look-at system. Object arguments go through LookAtLua_CheckObject, which depends
 * on that reader, so Init has to run before a script makes such a call.
 */
#include "gameplay/ai/lookat/lookat_lua.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameplay/ai/lookat/lookat_system.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"

namespace ai {

namespace {

LookAtObjectReader g_reader = nullptr;
bool g_attached = false;

int AddGlobalLookAtTarget(lua_State* L) {
    return LookAtLua_AddGlobalLookAtTarget(L);
}

// The row of zeros ends the table.
LuaClassFunctionEntry g_lookAtRows[] = {
    {StringHash64("SetLookAtStaticInfo"), "SetLookAtStaticInfo", &LookAtLua_SetLookAtStaticInfo},
    {StringHash64("GetHorizontalLookAtAngle"), "GetHorizontalLookAtAngle",
     &LookAtLua_GetHorizontalLookAtAngle},
    {StringHash64("GetVerticalLookAtAngle"), "GetVerticalLookAtAngle", &LookAtLua_GetVerticalLookAtAngle},
    {StringHash64("SetPlayerCameraHeadtrackActive"), "SetPlayerCameraHeadtrackActive",
     &LookAtLua_SetPlayerCameraHeadtrackActive},
    {StringHash64("AddGlobalLookAtTarget"), "AddGlobalLookAtTarget", &AddGlobalLookAtTarget},
    {0, nullptr, nullptr},
};

} // namespace

// A later call still replaces the reader, but the rows are attached only once.
void LookAtLua_Init(LookAtObjectReader reader) {
    g_reader = reader;
    if (g_attached) return;
    g_attached = true;
    LuaClass_AttachRows(&g_LuaClassGame, kLuaRowsMoreFunctions, g_lookAtRows);
    LookAtLua_RegisterHandleClasses();
}

// A missing argument, a missing reader and a value that is no object all end in the same unbox
// error.
uint64_t LookAtLua_CheckObject(lua_State* L, int index) {
    const uint64_t id = lua_isnoneornil(L, index) || g_reader == nullptr ? 0 : g_reader(L, index);
    if (id == 0) LuaRaiseUnboxError(L, index, &g_LuaClassGameObject);
    return id;
}

int LookAtLua_SetLookAtStaticInfo(lua_State* L) {
    // Exactly two stack places: a missing argument becomes nil and extra ones are dropped.
    lua_settop(L, 2);
    return LookAt_ApplyStaticInfo(L, LookAt_GetSystem());
}
int LookAtLua_GetHorizontalLookAtAngle(lua_State* L) {
    lua_pushnumber(L, LookAt_GetHorizontalAngle(LookAt_GetSystem(), LookAtLua_CheckObject(L, 1)));
    return 1;
}
int LookAtLua_GetVerticalLookAtAngle(lua_State* L) {
    lua_pushnumber(L, LookAt_GetVerticalAngle(LookAt_GetSystem(), LookAtLua_CheckObject(L, 1)));
    return 1;
}
int LookAtLua_SetPlayerCameraHeadtrackActive(lua_State* L) {
    LookAt_SetCameraHeadTrackActive(LookAt_GetSystem(), lua_toboolean(L, 1) != 0);
    return 0;
}

} // namespace ai
