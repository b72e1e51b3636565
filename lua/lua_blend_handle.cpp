// The Blender handle boxes' metamethods: a box is {tag, 64-bit blend handle}.
#include "lua/lua_blend_handle.h"

#include "framework/script/code_side_classes.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_neighbours.h"

namespace {

int BlendEqual(lua_State* L) {
    uint64_t a = 0, b = 0;
    if (!LuaToWordBox(L, 1, &g_LuaClassBlender, &a) || !LuaToWordBox(L, 2, &g_LuaClassBlender, &b)) return 0;
    lua_pushboolean(L, a == b);
    return 1;
}

int BlendIsNil(lua_State* L) {
    uint64_t handle = 0;
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    const bool live =
        LuaToWordBox(L, 1, &g_LuaClassBlender, &handle) && hooks.blendIsLive != nullptr && hooks.blendIsLive(handle);
    lua_pushboolean(L, !live);
    return 1;
}

// "__isnil" is kept in the records though this Lua never asks for it. The last two rows stay
// empty (the end of the list) until the parameter access is installed.
constinit LuaClassMetamethodEntry g_blendMetamethods[] = {
    {"__eq", &BlendEqual},
    {"__isnil", &BlendIsNil},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
};

} // namespace

void LuaBlendHandle_RegisterClass() {
    g_LuaClassBlender.m_metamethods = g_blendMetamethods;
}

void LuaBlendHandle_Push(lua_State* L, uint64_t handle) {
    LuaPushWordBox(L, &g_LuaClassBlender, handle);
}

bool LuaBlendHandle_Read(lua_State* L, int index, uint64_t* out) {
    return LuaToWordBox(L, index, &g_LuaClassBlender, out);
}

void LuaBlendHandle_SetFieldAccess(int (*index)(lua_State*), int (*newIndex)(lua_State*)) {
    g_blendMetamethods[2] = {"__index", index};
    g_blendMetamethods[3] = {"__newindex", newIndex};
    if (index == nullptr || newIndex == nullptr) g_blendMetamethods[2] = g_blendMetamethods[3] = {nullptr, nullptr};
}
