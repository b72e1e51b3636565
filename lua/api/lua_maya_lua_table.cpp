/*
 * Gives Lua a read-only userdata over a table client and offers the same lookup by name hash to
 * native callers. A push stores the client's pointer and its owner's id in the box. The index and
 * length handlers turn the box back into a client through LuaToMayaLuaTable, which resolves the id
 * and searches that owner's client list before the pointer is followed. Values then reach the Lua
 * stack through MayaPushValue, which the native lookup shares.
 */
#include "lua/api/lua_maya_lua_table.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/pickle/lua_table_blob.h"

#include <cstring>

namespace {

// Compares addresses and never reads through table, so even a pointer to a freed client can be
// tested here.
bool MayaOwnsTable(const goGameObject* object, const LuaTableClient* table) {
    for (goClient* c = object->FirstClient(kLuaServerId); c != nullptr; c = c->objectLink)
        if (c == table) return true;
    return false;
}

uint32_t MayaAttributeCount(const LuaTableClient* table) {
    uint32_t count;
    std::memcpy(&count, reinterpret_cast<const uint8_t*>(table->parameters) + kLuaTableCountOffset, 4);
    return count;
}

// Pushes the value of an entry the table holds, by its type; false for none.
bool MayaPushValue(lua_State* L, const LuaTableClient* table, uint64_t hash) {
    // The entry supplies presence and type only; the value comes from the typed getter, which
    // takes the whole client rather than its parameter block.
    const LuaTableEntry* entry = LuaTable_FindEntry(table->parameters, hash);
    if (entry == nullptr) return false;
    switch (entry->type) {
    case kLuaTableFloat:
        lua_pushnumber(L, LuaTable_GetFloat(table, hash));
        return true;
    case kLuaTableInt:
        lua_pushnumber(L, LuaTable_GetInt(table, hash));
        return true;
    case kLuaTableString:
        lua_pushstring(L, LuaTable_GetString(table, hash));
        return true;
    case kLuaTableBool:
        lua_pushboolean(L, LuaTable_GetBool(table, hash));
        return true;
    default:
        // An entry of another type counts as no value and leaves the stack untouched, so a caller
        // can go on to the next client.
        return false;
    }
}

int MayaIndex(lua_State* L) {
    const int type = lua_type(L, 2);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return luaL_error(L, "only string indexes");
    size_t length = 0;
    // The conversion happens in the argument's own slot, so box[3] and box["3"] hash the same
    // text.
    const char* key = lua_tolstring(L, 2, &length); // a number becomes its text
    LuaTableClient* table = LuaToMayaLuaTable(L);
    // Zero results read as nil in the script, whether the client went, the name is absent or its
    // type has no Lua value.
    if (table == nullptr || !MayaPushValue(L, table, StringHash64(key))) return 0;
    return 1;
}

int MayaNewIndex(lua_State* L) {
    return luaL_error(L, "Cannot set values on a Maya Lua Table, yet.");
}

int MayaLength(lua_State* L) {
    LuaTableClient* table = LuaToMayaLuaTable(L);
    lua_pushnumber(L, table != nullptr ? MayaAttributeCount(table) : 0);
    return 1;
}

} // namespace

void LuaRegisterMayaLuaTableClass(lua_State* L) {
    luaL_checkstack(L, 4, "LuaRegisterMayaLuaTableClass");
    lua_createtable(L, 0, 5);
    lua_pushcfunction(L, &MayaIndex);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, &MayaNewIndex);
    lua_setfield(L, -2, "__newindex");
    // With false in this field, the base library's getmetatable hands scripts false instead of the
    // table that holds the handlers.
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_pushfstring(L, "Class %s", g_LuaClassMayaLuaTable.m_name);
    lua_setfield(L, -2, "__identity");
    lua_pushcfunction(L, &MayaLength);
    lua_setfield(L, -2, "__len");
    lua_rawsetp(L, LUA_REGISTRYINDEX, &g_LuaClassMayaLuaTable);
}

void LuaPushMayaLuaTable(lua_State* L, LuaTableClient* table) {
    const uint64_t ownerId = table != nullptr && table->owner != nullptr ? GameObjectId_Of(table->owner) : 0;
    // Without an owner's id the box could not tell later whether its client still exists.
    if ((ownerId & kGoIdValid) == 0) {
        lua_pushnil(L);
        return;
    }
    BoxAndMemoizePointer(L, table, &g_LuaClassMayaLuaTable);
    // A client made at a freed one's address reuses its memo: the owner is written every push.
    if (auto* body = static_cast<LuaBoxBody*>(lua_touserdata(L, -1))) body->word2 = ownerId;
}

LuaTableClient* LuaToMayaLuaTable(lua_State* L) {
    const LuaUntagged box = LuaUntagUserdata(L, 1);
    if (box.desc != &g_LuaClassMayaLuaTable || lua_rawlen(L, 1) < sizeof(LuaBoxBody)) return nullptr;
    const auto* body = static_cast<const LuaBoxBody*>(box.body);
    // The id is resolved before word1 is used: without a live owner there is no list in which to
    // look for the pointer.
    const goGameObject* owner = GameObjectId_Resolve(body->word2);
    auto* table = reinterpret_cast<LuaTableClient*>(body->word1);
    return owner != nullptr && MayaOwnsTable(owner, table) ? table : nullptr;
}

LuaTableClient* LuaFirstTableClient(goGameObject* object) {
    if (object == nullptr) return nullptr;
    for (goClient* c = object->FirstClient(kLuaServerId); c != nullptr; c = c->objectLink)
        if (c->Kind() == kLuaClientTable) return static_cast<LuaTableClient*>(c);
    return nullptr;
}

int LuaPushTableAttribute(lua_State* L, goGameObject* object, uint64_t nameHash) {
    if (object == nullptr) return 0;
    // List order decides between clients that share a name: the first one that yields a value
    // wins, and one without it is passed over.
    for (goClient* c = object->FirstClient(kLuaServerId); c != nullptr; c = c->objectLink)
        if (c->Kind() == kLuaClientTable && MayaPushValue(L, static_cast<LuaTableClient*>(c), nameHash))
            return 1;
    return 0;
}
