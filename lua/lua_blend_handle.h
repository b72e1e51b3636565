// Blender handle boxes: "__eq" compares two handles bit for bit (no result when either is not
// a Blender box) and "__isnil" is true unless argument 1 names a live blend instance. The
// owner of the blends adds "__index"/"__newindex" for the blend's parameters.
// Main thread (the VM's thread).
#pragma once

#include <cstdint>

struct lua_State;

/// Puts the metamethods on the Blender class (before its metatables are made).
void LuaBlendHandle_RegisterClass();
/// Pushes a new Blender box of the handle.
void LuaBlendHandle_Push(lua_State* L, uint64_t handle);
/// The handle of the Blender box at the index; false (out untouched) for anything else.
bool LuaBlendHandle_Read(lua_State* L, int index, uint64_t* out);
/// The parameter access of the boxes; takes effect for metatables made after the call.
void LuaBlendHandle_SetFieldAccess(int (*index)(lua_State*), int (*newIndex)(lua_State*));
