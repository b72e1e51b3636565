// Script targets as Lua arguments and results: a Level (kind 2, its wad id) or a game object
// (kind 1, its GameObjectId), with or without the hook name of a callback target. VM thread.
//
//   LuaCallbackDescriptor callback;
//   if (LuaToOptionalCallbackTarget(L, &callback)) ...   // arguments 3 and 4
//   LuaPushScriptTarget(L, callback.target);              // the box, or nil
#pragma once

#include "lua/hooks/lua_callback.h"

struct lua_State;
class goGameObject;
class wadContext;

/// The target of a hook's source: kind 1 with the object's id when the source has an object,
/// else kind 2 with the level index (wad id) of its package; kind 0 when it has neither.
LuaCallbackTarget LuaScriptTarget_OfSource(goGameObject* object, const wadContext* package);

/// A Level box of a loaded package (kind 2), else any value LuaToGameObject reads (kind 1; value
/// 0 for an object without a valid id); false and `out` untouched otherwise.
bool LuaToScriptTarget(lua_State* L, int index, LuaCallbackTarget* out);
/// The same, or "Failed to unbox argument %d as a callback target during method call -- got a
/// '%s' instead".
LuaCallbackTarget LuaCheckScriptTarget(lua_State* L, int index);
/// The target (LuaCheckScriptTarget) and the hook name, which must be a string.
LuaCallbackDescriptor LuaCheckCallbackTarget(lua_State* L, int targetIndex, int nameIndex);
/// Target from argument 3, hook name from argument 4 (a string when present and not nil): true
/// and the record only when both were given.
bool LuaToOptionalCallbackTarget(lua_State* L, LuaCallbackDescriptor* out);
/// Kind 1: the object's box (nil when gone or a sub-object's id); kind 2: the Level box (nil
/// when not loaded); else nil.
void LuaPushScriptTarget(lua_State* L, const LuaCallbackTarget& target);
