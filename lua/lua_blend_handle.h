// Blender handle boxes: "__eq" compares two handles bit for bit (no result when either is not
// a Blender box) and "__isnil" is true unless argument 1 names a live blend instance.
// Main thread (the VM's thread).
#pragma once

#include <cstdint>

struct lua_State;

/// Puts the metamethods on the Blender class (before its metatables are made).
void LuaBlendHandle_RegisterClass();
/// Pushes a new Blender box of the handle.
void LuaBlendHandle_Push(lua_State* L, uint64_t handle);
