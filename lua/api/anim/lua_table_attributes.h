// The "GameObject" methods over an object's Lua tables (its kind-1 Lua clients: package records of
// typed attributes by case-sensitive name hash): "GetLuaTableAttribute" (raises when absent, with
// the table count and lengths), "FindLuaTableAttribute" (no value when absent) and
// "GetSpawnSequenceInfoFromLuaTableAttr" (six values parsed from a string attribute),
// "GetLuaTableAttributes" (a request table of names and modes, "list" splitting a string; the
// first table whose value decides, an override's value first, an empty string deciding nothing;
// "callback" turning a string into callback descriptors)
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

#include <cstdint>

struct lua_State;
class goGameObject;
class wadContext;

/// Hands the rows to the "GameObject" class.
void LuaTableAttributes_Register();

/// What the level streamer answers for a callback text's level prefix (the app fills it).
struct LuaCallbackLevelServices {
    /// The connected package of the level whose name hashes (no case) to `nameHash`; null for
    /// none, with `*found` set when a level slot holds the level but it is not connected.
    wadContext* (*findLevel)(uint64_t nameHash, bool* found);
};
/// Null: no level prefix is found.
void LuaCallbackLevelServices_Set(const LuaCallbackLevelServices* services);

/// Pushes an array of callback descriptors, one per comma-separated item (trimmed; empty: nil):
/// "func" {mode 2, level, function_name} of the object's level; "target:func" {mode 1, go,
/// function_name} of the target's script owner, nil without one (the target: "_Parent",
/// "_GrandParent" three links up, or an object of that name in the level; a parent placed from
/// a reference gives its own parent; the owner: the first down the first-child chain with a
/// script); "_QuestStart:q" / "_QuestComplete:q" {mode 3 / 4, quest_name}. A "level!" prefix
/// names the level instead (raises when no slot holds it or it is not connected). Names are cut
/// to 255 characters. Returns 1.
int LuaPushCallbackTable(lua_State* L, std::string_view text, goGameObject* object);
/// Pushes an array of the comma-separated items of the text, trimmed of tabs, line feeds,
/// carriage returns and blanks; an empty item is nil.
void LuaSplitCommaList(lua_State* L, std::string_view text);
/// Pushes the six values of a spawn-sequence text: two trimmed strings, the pair table between
/// the braces, three fields that read "true"/"false" (any case) as booleans, else as trimmed
/// strings; a missing field is nil. Returns 6.
int LuaPushSpawnSequenceInfo(lua_State* L, std::string_view text);
/// Keys and values of the pair table are cut to this many characters.
constexpr size_t kLuaSpawnTextMax = 255;
