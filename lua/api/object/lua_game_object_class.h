// The "GameObject" class: its 20 attributes, the settable "AnimSync", its 188 methods and the
// enumeration "eRegionId" ("kRegionNone" 0 ... "kBackAbdomen" 22), hashed case-sensitively and
// sorted when the Lua server is built, with the hooks of lua_game_object.h. The names are fixed
// here; each module that serves some of them hands in a row list (a name and its native), so a
// later module adds its list to LuaGameObjectClassInit and nothing else changes. A name no
// module serves yet reads as nil: it is never a null function. VM thread (the game thread).
//
//   constexpr LuaGameObjectRow kRows[] = {{"GetName", &GetName}};   // in the serving module
#pragma once

#include "framework/script/lua_class_desc.h"

#include <cstdint>
#include <span>

constexpr uint32_t kLuaGameObjectAttributeCount = 20;
constexpr uint32_t kLuaGameObjectSettableCount = 1;
constexpr uint32_t kLuaGameObjectMethodCount = 188;

/// A native of the class under one of its names.
struct LuaGameObjectRow {
    const char* name;
    LuaClassFunction function;
};

/// Rows served by a module above this library (lua/api/anim ...) for the getters, setters or
/// methods; taken by LuaGameObjectClassInit, or filled in at once when it already ran (before
/// any VM exists). At most 8 lists per table.
void LuaGameObjectClass_AddRows(eLuaClassRows table, std::span<const LuaGameObjectRow> rows);

/// Attaches the rows, the enumeration, the metamethods ("__eq", "__isnil") and the hooks to the
/// class descriptor; once, before any VM exists. A row whose name is not one of the class's
/// is our own bug (asserted, left out).
void LuaGameObjectClassInit();
bool LuaGameObjectClassReady();
/// Whether the name is one of the class's attributes, settable attributes or methods.
bool LuaGameObjectClass_IsName(eLuaClassRows table, const char* name);
