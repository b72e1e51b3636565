// The "GameObject" methods over an object's Lua tables (its kind-1 Lua clients: package records of
// typed attributes by case-sensitive name hash): "GetLuaTableAttribute" (raises when absent, with
// the table count and lengths), "FindLuaTableAttribute" (no value when absent) and
// "GetSpawnSequenceInfoFromLuaTableAttr" (six values parsed from a string attribute),
// "GetLuaTableAttributes" (a request table of names and modes, "list" splitting a string; the
// first table whose value decides, an override's value first, an empty string deciding nothing)
// and "IterateLuaTables" (the tables as "MayaLuaTable" boxes; the state keeps the object's id and
// a position, found again at each call), and the text helpers they share. Texts come from package
// data and scripts: every read is bounded.
// VM thread (the game thread).
//
//   LuaTableAttributes_Register();                         // before the VMs
//   -- local bells = shrine:GetLuaTableAttribute("Bells")
#pragma once

#include <cstddef>
#include <string_view>

struct lua_State;

/// Hands the rows to the "GameObject" class.
void LuaTableAttributes_Register();

/// Pushes an array of the comma-separated items of the text, trimmed of tabs, line feeds,
/// carriage returns and blanks; an empty item is nil.
void LuaSplitCommaList(lua_State* L, std::string_view text);
/// Pushes the six values of a spawn-sequence text: two trimmed strings, the pair table between
/// the braces, three fields that read "true"/"false" (any case) as booleans, else as trimmed
/// strings; a missing field is nil. Returns 6.
int LuaPushSpawnSequenceInfo(lua_State* L, std::string_view text);
/// Keys and values of the pair table are cut to this many characters.
constexpr size_t kLuaSpawnTextMax = 255;
