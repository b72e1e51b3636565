/*
 * Connects script values to traverse path clients through an id in the box, which every use
 * resolves again, so a path that has gone becomes an unbox error or a null instead of a stale
 * pointer. The methods look up a node by its move identifier and write straight to the path's
 * runtime node records. LuaTraversePathClassInit hangs the methods, metamethods, text and copy
 * callbacks on the class descriptor. The copy callback accepts whatever client the id still names,
 * whereas the methods insist on a traverse path.
 */
#include "lua/api/nav/lua_traverse_path.h"

#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "nav/wyp_client_parm.h"
#include "nav/wyp_traverse_path.h"

#include <cstdio>
#include <strings.h>

namespace traverse_path_class {

bool g_ready = false;

// A path without a name gives an empty string, because callers hand the result to %s and a null
// there is undefined.
const char* PathName(const wypTraversePathClient* path) {
    return path->name != nullptr ? path->name : "";
}

// The identifier's node, first in list order by a case-insensitive compare; raises when the
// path does not list it.
int32_t CheckIdentifier(lua_State* L, wypTraversePathClient* path) {
    const char* identifier = luaL_checkstring(L, 2);
    // The index found here is used on path->nodes by the callers, so NodeData and the runtime
    // records must run in the same order.
    for (int32_t i = 0; i < path->NodeCount(); ++i) {
        const dc::tTraverseNodeData* node = path->NodeData(i);
        if (node != nullptr && node->MoveID != nullptr && strcasecmp(node->MoveID, identifier) == 0) return i;
    }
    // luaL_error does not return; the return statement only satisfies the signature.
    return luaL_error(L, "%s does not contain identifier '%s'.", PathName(path), identifier);
}

// The bit of a whole flag name, case-insensitively; 0 for a name not in the table.
uint32_t FlagBit(const char* name) {
    static constexpr struct {
        const char* name;
        uint32_t bit;
    } kFlags[] = {{"Axe on Back", 2}, {"No Entry", 1}, {"Limit Random Chooser", 4}};
    for (const auto& flag : kFlags)
        if (strcasecmp(flag.name, name) == 0) return flag.bit;
    // With bit 0, ChangeFlag leaves the flags as they were: an unknown flag name changes nothing
    // and raises nothing.
    return 0;
}

int GetName(lua_State* L) {
    lua_pushstring(L, PathName(LuaCheckTraversePath(L, 1)));
    return 1;
}

int GetGameObject(lua_State* L) {
    wypTraversePathClient* path = LuaCheckTraversePath(L, 1);
    if (path->owner != nullptr)
        LuaPushScriptObject(L, path->owner);
    else
        lua_pushnil(L);
    return 1;
}

template <uint8_t Value> int SetEnabled(lua_State* L) {
    wypTraversePathClient* path = LuaCheckTraversePath(L, 1);
    // An unknown identifier raises inside the index expression, before anything is written.
    path->nodes[CheckIdentifier(L, path)].enabled = Value;
    return 0;
}

template <bool Set> int ChangeFlag(lua_State* L) {
    wypTraversePathClient* path = LuaCheckTraversePath(L, 1);
    const int32_t node = CheckIdentifier(L, path);
    const uint32_t bit = FlagBit(luaL_checkstring(L, 3));
    uint32_t& flags = path->nodes[node].flags;
    // With flags at 5, setting "Axe on Back" gives 7, and clearing "No Entry" gives 4. Bits
    // outside the table are kept.
    flags = Set ? flags | bit : flags & ~bit;
    return 0;
}

int Equal(lua_State* L) {
    const wypTraversePathClient* a = LuaToTraversePath(L, 1);
    // Two boxes whose paths have gone both resolve to null; the null test keeps __eq from calling
    // them equal.
    lua_pushboolean(L, a != nullptr && a == LuaToTraversePath(L, 2));
    return 1;
}

int IsNil(lua_State* L) {
    lua_pushboolean(L, LuaToTraversePath(L, 1) == nullptr);
    return 1;
}

bool Text(lua_State* L, int index, char* buffer, uint32_t capacity, uint32_t* length) {
    const wypTraversePathClient* path = LuaToTraversePath(L, index);
    // Capacity 0 is refused here because capacity - 1 below would wrap round to a huge length.
    if (path == nullptr || capacity == 0) return false;
    // snprintf returns the length the whole text would need, so the reported length is cut to
    // capacity - 1. A path named Ladder needs 21 characters; a buffer of 16 reports 15.
    const int n = std::snprintf(buffer, capacity, "TraversePath '%s'", PathName(path));
    if (n < 0) return false;
    *length = uint32_t(n) < capacity ? uint32_t(n) : capacity - 1;
    return true;
}

#define PATH_ROW(name, function)                                                                             \
    { StringHash64(name), name, &function }
// The list is handed over without a count, so the empty last row has to stay as its end mark.
LuaClassFunctionEntry g_methods[] = {
    PATH_ROW("GetName", GetName),
    PATH_ROW("GetGameObject", GetGameObject),
    PATH_ROW("Enable", SetEnabled<1>),
    PATH_ROW("Disable", SetEnabled<0>),
    PATH_ROW("SetFlag", ChangeFlag<true>),
    PATH_ROW("ClearFlag", ChangeFlag<false>),
    {0, nullptr, nullptr},
};
#undef PATH_ROW
constexpr LuaClassMetamethodEntry kMetamethods[] = {
    {"__eq", &Equal},
    {"__isnil", &IsNil},
    {nullptr, nullptr},
};

} // namespace traverse_path_class

void LuaTraversePathClassInit() {
    if (traverse_path_class::g_ready) return;
    traverse_path_class::g_ready = true;
    LuaClass_AttachRows(&g_LuaClassTraversePath, kLuaRowsMethods, traverse_path_class::g_methods);
    g_LuaClassTraversePath.m_metamethods = traverse_path_class::kMetamethods;
    g_LuaClassTraversePath.m_toString = &traverse_path_class::Text;
    g_LuaClassTraversePath.m_toStringDebugger = &traverse_path_class::Text;
    g_LuaClassTraversePath.m_transfer = &TraversePath_CopyToState;
}

goClient* LuaToTraversePathObject(lua_State* L, int index) {
    // The size is checked as well as the tag, so that word1 is never read past the end of a
    // smaller userdata.
    if (!LuaCheckTag(L, index, &g_LuaClassTraversePath) || lua_rawlen(L, index) < kLuaBoxSize) return nullptr;
    const auto* body = static_cast<const LuaBoxBody*>(LuaUntagUserdata(L, index).body);
    return GameObjectId_ResolveClient(body->word1);
}

bool TraversePath_CopyToState(lua_State* L, int index, lua_State* other) {
    goClient* object = LuaToTraversePathObject(L, index);
    if (object == nullptr || other == nullptr) return false;
    LuaPushScriptObject(other, object);
    return true;
}

wypTraversePathClient* LuaToTraversePath(lua_State* L, int index) {
    if (!LuaCheckTag(L, index, &g_LuaClassTraversePath) || lua_rawlen(L, index) < kLuaBoxSize) return nullptr;
    const auto* body = static_cast<const LuaBoxBody*>(LuaUntagUserdata(L, index).body);
    goClient* client = GameObjectId_ResolveClient(body->word1);
    // A slot reused by another client is no path.
    if (client == nullptr || client->ServerId() != kWypServerId || client->Kind() != kWypKindTraversePath)
        return nullptr;
    // The cast checks nothing at run time; the server id and kind tested above are what make it
    // valid.
    return static_cast<wypTraversePathClient*>(client);
}

wypTraversePathClient* LuaCheckTraversePath(lua_State* L, int index) {
    wypTraversePathClient* path = LuaToTraversePath(L, index);
    if (path == nullptr) LuaRaiseUnboxError(L, index, &g_LuaClassTraversePath);
    return path;
}
