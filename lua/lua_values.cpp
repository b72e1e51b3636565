/*
 * Copies values from one Lua stack to another, rebuilding tables and handing userdata to a hook of
 * its class. The copy entry points share one recursion, in which keys and values take the same
 * path and nested tables re-enter it. Each copied value leaves exactly one new slot on the target,
 * nil where it cannot be carried over, so callers can count on the stack layout.
 */
#include "lua/lua_values.h"

#include "framework/script/lua_class_desc.h"
#include "lua/clients/lua_script_chunk.h"
#include "lua/lua_api.h"

#include <cmath>

namespace {

// One copy: the map from source tables to their copies sits on the target's stack.
struct Copier {
    lua_State* source;
    lua_State* target;
    int visited = 0; // absolute index on the target, 0 until a table is met
    // Also set when either stack cannot grow; reported once, after the whole copy.
    bool tooDeep = false;
};

void CopyAt(Copier& c, int index, int depth);

// Pushes one value: the copy, an earlier copy of the same table, or nil at the limit. The
// outermost table has depth 0, so with a limit of 3 depths 0 to 2 are copied.
void CopyTableAt(Copier& c, int index, int depth) {
    lua_State* S = c.source;
    lua_State* T = c.target;
    if (depth >= kLuaCopyMaxDepth || !lua_checkstack(S, 4) || !lua_checkstack(T, 6)) {
        c.tooDeep = true;
        lua_pushnil(T);
        return;
    }
    const void* key = lua_topointer(S, index);
    lua_rawgetp(T, c.visited, key);
    if (!lua_isnil(T, -1)) return; // seen before: the same copy
    lua_pop(T, 1);
    lua_createtable(T, 8, 8);
    // Entered in the map before it is filled, so a table that contains itself finds this copy
    // instead of recursing.
    lua_pushvalue(T, -1);
    lua_rawsetp(T, c.visited, key);
    const int table = lua_absindex(S, index);
    lua_pushnil(S);
    while (lua_next(S, table) != 0) {
        CopyAt(c, -2, depth + 1);
        // Storing under a nil or NaN key raises an error, so an entry whose key became nil, such
        // as a function, is dropped. A value that became nil leaves no entry either.
        const bool badKey =
            lua_isnil(T, -1) || (lua_type(T, -1) == LUA_TNUMBER && std::isnan(lua_tonumber(T, -1)));
        if (badKey) {
            lua_pop(T, 1);
        } else {
            CopyAt(c, -1, depth + 1);
            lua_rawset(T, -3);
        }
        lua_pop(S, 1);
    }
}

void CopyAt(Copier& c, int index, int depth) {
    lua_State* S = c.source;
    lua_State* T = c.target;
    switch (lua_type(S, index)) {
    case LUA_TBOOLEAN:
        lua_pushboolean(T, lua_toboolean(S, index));
        break;
    case LUA_TLIGHTUSERDATA:
        lua_pushlightuserdata(T, lua_touserdata(S, index));
        break;
    case LUA_TNUMBER:
        lua_pushnumber(T, lua_tonumber(S, index));
        break;
    case LUA_TSTRING:
        lua_pushstring(T, lua_tostring(S, index)); // up to the first zero byte
        break;
    case LUA_TTABLE:
        if (c.visited == 0) {
            lua_newtable(T);
            c.visited = lua_gettop(T);
        }
        CopyTableAt(c, index, depth);
        break;
    case LUA_TUSERDATA:
        LuaCopyUserdata(S, index, T);
        break;
    default: // nil, functions, threads
        lua_pushnil(T);
        break;
    }
}

void CopyOne(lua_State* source, int index, lua_State* target) {
    Copier c{source, target};
    lua_checkstack(target, 4);
    CopyAt(c, lua_absindex(source, index), 0);
    // The map lies just below the result: with 3 values on the target before, the map is slot 4
    // and the copy slot 5, which drops to 4.
    if (c.visited != 0) lua_remove(target, c.visited);
    if (c.tooDeep)
        LuaLog(target, 2,
               "A value copied to another script nests tables deeper than %d; the deeper ones are nil",
               kLuaCopyMaxDepth);
}

} // namespace

const LuaClassDesc* LuaFindCodeSideClass(lua_State* L, int index) {
    if (!lua_checkstack(L, 2) || lua_getmetatable(L, index) == 0) return nullptr;
    lua_pushliteral(L, "__codesideluaclass");
    lua_rawget(L, -2);
    const void* desc = nullptr;
    // The descriptor is either the light pointer itself or a pointer stored in the userdata's
    // block.
    if (lua_type(L, -1) == LUA_TLIGHTUSERDATA) {
        desc = lua_touserdata(L, -1);
    } else if (lua_type(L, -1) == LUA_TUSERDATA && lua_rawlen(L, -1) >= sizeof(void*)) {
        desc = *static_cast<const LuaClassDesc* const*>(lua_touserdata(L, -1));
    }
    lua_pop(L, 2);
    return static_cast<const LuaClassDesc*>(desc);
}

void LuaCopyValue(lua_State* source, int index, lua_State* target) {
    CopyOne(source, index, target);
}

void LuaCopyTable(lua_State* source, int index, lua_State* target) {
    CopyOne(source, index, target);
}

void LuaCopyUserdata(lua_State* source, int index, lua_State* target) {
    const int top = lua_gettop(target);
    const int at = lua_absindex(source, index);
    for (const LuaClassDesc* desc = LuaFindCodeSideClass(source, at); desc != nullptr; desc = desc->m_base) {
        // The nearest class with a hook decides; if that hook fails, bases further up are not
        // tried.
        if (desc->m_transfer == nullptr) continue;
        if (desc->m_transfer(source, at, target) && lua_gettop(target) == top + 1) return;
        break;
    }
    // Discards whatever a failed hook left behind, keeping the one-slot result.
    lua_settop(target, top);
    lua_pushnil(target);
}

void LuaPushTableEntries(lua_State* L, int count, int index) {
    const int table = lua_absindex(L, index);
    // Holes push nil, so the count holds; the caller provides the stack room.
    for (int i = 1; i <= count; ++i) lua_rawgeti(L, table, i);
}

void LuaCopyTableEntries(lua_State* source, lua_State* target, int count, int index) {
    const int table = lua_absindex(source, index);
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(source, table, i);
        // Every entry gets its own map, so a table shared by two entries arrives as two copies.
        LuaCopyValue(source, -1, target);
        lua_pop(source, 1);
    }
}
