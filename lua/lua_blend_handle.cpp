// The Blender handle boxes' metamethods: a box is {tag, 64-bit blend handle}.
#include "lua/lua_blend_handle.h"

#include "framework/script/code_side_classes.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_neighbours.h"

#include <cstring>

namespace {

// The handle of a Blender box, or false for anything else.
bool BoxHandle(lua_State* L, int index, uint64_t* out) {
    if (lua_type(L, index) != LUA_TUSERDATA || !LuaCheckTag(L, index, &g_LuaClassBlender) ||
        lua_rawlen(L, index) < 2 * sizeof(uint64_t))
        return false;
    std::memcpy(out, static_cast<const uint8_t*>(lua_touserdata(L, index)) + sizeof(uint64_t), sizeof *out);
    return true;
}

int Equal(lua_State* L) {
    uint64_t a = 0, b = 0;
    if (!BoxHandle(L, 1, &a) || !BoxHandle(L, 2, &b)) return 0;
    lua_pushboolean(L, a == b);
    return 1;
}

int IsNil(lua_State* L) {
    uint64_t handle = 0;
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    const bool live = BoxHandle(L, 1, &handle) && hooks.blendIsLive != nullptr && hooks.blendIsLive(handle);
    lua_pushboolean(L, !live);
    return 1;
}

// "__isnil" is kept in the records though this Lua never asks for it. The last two rows stay
// empty (the end of the list) until the parameter access is installed.
constinit LuaClassMetamethodEntry g_metamethods[] = {
    {"__eq", &Equal},
    {"__isnil", &IsNil},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
};

} // namespace

void LuaBlendHandle_RegisterClass() {
    g_LuaClassBlender.m_metamethods = g_metamethods;
}

void LuaBlendHandle_Push(lua_State* L, uint64_t handle) {
    LuaPushWordBox(L, &g_LuaClassBlender, handle);
}

bool LuaBlendHandle_Read(lua_State* L, int index, uint64_t* out) {
    return BoxHandle(L, index, out);
}

void LuaBlendHandle_SetFieldAccess(int (*index)(lua_State*), int (*newIndex)(lua_State*)) {
    g_metamethods[2] = {"__index", index};
    g_metamethods[3] = {"__newindex", newIndex};
    if (index == nullptr || newIndex == nullptr) g_metamethods[2] = g_metamethods[3] = {nullptr, nullptr};
}
