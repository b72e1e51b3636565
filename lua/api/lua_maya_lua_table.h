// "MayaLuaTable": the read-only Lua view of a package table client (lua/pickle/lua_table_blob.h).
// Indexing a box by an attribute name gives the attribute's value (an override first), #box the
// attribute count; assigning raises. Boxes are memoized per client and also carry the owner's
// id, which every access resolves again: a box kept after its object went reads as empty.
//
//   LuaPushMayaLuaTable(L, table);                              // the box, or nil
//   if (LuaPushTableAttribute(L, object, StringHash64("speed"))) ...  // 1: a value pushed
//
// VM thread (the game thread).
#pragma once

#include <cstdint>

struct lua_State;
class goGameObject;
class LuaTableClient;

/// Builds the class's metatable in the state's registry under the descriptor's address; the
/// engine library's set-up calls it last.
void LuaRegisterMayaLuaTableClass(lua_State* L);
/// Pushes the memoized box of a table client, or nil for none.
void LuaPushMayaLuaTable(lua_State* L, LuaTableClient* table);
/// The table client of the box at stack index 1; null when that is no box or its client went.
LuaTableClient* LuaToMayaLuaTable(lua_State* L);
/// The object's first table client (its Lua clients of kind 1, in list order); null: none.
LuaTableClient* LuaFirstTableClient(goGameObject* object);
/// Pushes the value of the first attribute with that name hash among the object's table
/// clients and answers 1; answers 0 with nothing pushed when none has it.
int LuaPushTableAttribute(lua_State* L, goGameObject* object, uint64_t nameHash);
