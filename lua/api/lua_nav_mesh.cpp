/*
 * Moves navigation-mesh locations between native code and tagged Lua userdata. Readers go through
 * ToLocation, which proves size and tag before the record is touched. LuaCheckNavMeshLocation and
 * LuaOptNavMeshLocation then pass the copy through LuaNavMeshLocation_Live, so a location on a
 * departed moving graph comes back empty; LuaToNavMeshLocation hands out the stored record without
 * that step.
 */
#include "lua/api/lua_nav_mesh.h"

#include "framework/script/code_side_classes.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "nav/wyp_nav_world.h"

namespace {

// The body when the value is a "NavMeshLocation" userdata long enough to hold one.
const LuaNavMeshLocationBody* ToLocation(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA) return nullptr;
    // The length is tested before the decode, which needs a tag to be there; light userdata has
    // already failed the type test.
    if (lua_rawlen(L, index) < sizeof(LuaNavMeshLocationBody)) return nullptr;
    const void* body = lua_touserdata(L, index);
    if (LuaBox_Decode(body) != &g_LuaClassNavMeshLocation) return nullptr;
    return static_cast<const LuaNavMeshLocationBody*>(body);
}

} // namespace

NavMeshLocation* LuaToNavMeshLocation(lua_State* L, int index) {
    const LuaNavMeshLocationBody* body = ToLocation(L, index);
    // The pointer leads into the userdata's own block, so it is good only while Lua keeps that box
    // alive.
    return body != nullptr ? &const_cast<LuaNavMeshLocationBody*>(body)->value : nullptr;
}

NavMeshLocation* LuaNewNavMeshLocation(lua_State* L) {
    auto* body = static_cast<LuaNavMeshLocationBody*>(lua_newuserdata(L, sizeof(LuaNavMeshLocationBody)));
    // The tag is made from the body's address as well as the descriptor, so it belongs to this
    // block.
    body->tag = LuaBox_Tag(body, &g_LuaClassNavMeshLocation);
    body->value = NavMeshLocation{};
    LuaPushClassMetatable(L, &g_LuaClassNavMeshLocation);
    lua_setmetatable(L, -2);
    return &body->value;
}

void LuaPushNavMeshLocation(lua_State* L, const NavMeshLocation& at) {
    if (at.polygon == 0) {
        lua_pushnil(L);
        return;
    }
    *LuaNewNavMeshLocation(L) = at;
}

NavMeshLocation LuaNavMeshLocation_Live(const NavMeshLocation& at) {
    // A null graph means there is no moving graph to look for, and the location is returned
    // unchanged.
    if (at.graph == nullptr) return at;
    int32_t count = 0;
    wypGraphClient* const* graphs = wypNavWorld::GetMovingGraphs(&count);
    // Only the pointers are compared; at.graph may already be freed and must not be dereferenced
    // here.
    for (int32_t i = 0; i < count; ++i)
        if (graphs[i] == at.graph) return at;
    return NavMeshLocation{};
}

NavMeshLocation LuaCheckNavMeshLocation(lua_State* L, int index) {
    const LuaNavMeshLocationBody* body = ToLocation(L, index);
    if (body == nullptr) LuaRaiseUnboxError(L, index, &g_LuaClassNavMeshLocation);
    return LuaNavMeshLocation_Live(body->value);
}

NavMeshLocation LuaOptNavMeshLocation(lua_State* L, int index) {
    const LuaNavMeshLocationBody* body = ToLocation(L, index);
    return body != nullptr ? LuaNavMeshLocation_Live(body->value) : NavMeshLocation{};
}

const LuaClassDesc* LuaNavMeshClass() {
    return &g_LuaClassNavMesh;
}
