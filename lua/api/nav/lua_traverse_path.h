// "TraversePath", the script view of a traverse path: a memoized object box whose id names the
// path client as a sub-object of its game object. The methods switch the path's identifiers (its
// nodes, named by their move identifiers) and their flags on the client's runtime records at
// once, with no request. VM thread (the game thread).
//
//   wypTraversePathClient* path = LuaCheckTraversePath(L, 1);  // or the unbox error
#pragma once

struct lua_State;
class goClient;
class wypTraversePathClient;

/// Attaches the methods, metamethods and text callbacks to "TraversePath"; once, before any VM.
void LuaTraversePathClassInit();
/// The path a TraversePath value stands for, or null (another value, or the path has gone).
wypTraversePathClient* LuaToTraversePath(lua_State* L, int index);
/// The same, or the unbox error naming "TraversePath" for the index.
wypTraversePathClient* LuaCheckTraversePath(lua_State* L, int index);
/// The object or sub-object a TraversePath box's id still names (whatever client it is now), or
/// null for another value or an id that resolves to nothing.
goClient* LuaToTraversePathObject(lua_State* L, int index);
/// The class's value copy: a TraversePath box that still resolves is pushed on `other` as that
/// object's box (true); anything else pushes nothing (false).
bool TraversePath_CopyToState(lua_State* L, int index, lua_State* other);
