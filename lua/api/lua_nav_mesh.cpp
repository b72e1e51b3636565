#include "lua/api/lua_nav_mesh.h"

#include "framework/script/code_side_classes.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"

namespace {

// The body when the value is a "NavMeshLocation" userdata long enough to hold one.
const LuaNavMeshLocationBody* ToLocation(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA) return nullptr;
    if (lua_rawlen(L, index) < sizeof(LuaNavMeshLocationBody)) return nullptr;
    const LuaUntagged untagged = LuaUntagUserdata(L, index);
    if (untagged.desc != &g_LuaClassNavMeshLocation) return nullptr;
    return static_cast<const LuaNavMeshLocationBody*>(untagged.body);
}

} // namespace

NavMeshLocation LuaCheckNavMeshLocation(lua_State* L, int index) {
    const LuaNavMeshLocationBody* body = ToLocation(L, index);
    if (body == nullptr) LuaRaiseUnboxError(L, index, &g_LuaClassNavMeshLocation);
    return body->value;
}

NavMeshLocation LuaOptNavMeshLocation(lua_State* L, int index) {
    const LuaNavMeshLocationBody* body = ToLocation(L, index);
    return body != nullptr ? body->value : NavMeshLocation{};
}

const LuaClassDesc* LuaNavMeshClass() {
    return &g_LuaClassNavMesh;
}
