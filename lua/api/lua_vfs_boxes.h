// "VFSBool", "VFSFloat", "VFSInt": mutable cells of one value that scripts make with "New", read
// and write through "value" and pass around by reference. A box is {tag, value slot, reserved
// word}: the slot holds a byte 0/1, a float or an int32 in its first bytes. Operations on a value
// that is not a box of the class do nothing and give no result (no error). VM thread.
//
//   int32_t* cell = LuaPushVFSInt(L);   // pushed, 0; fill it
//   if (float* f = LuaToVFSFloat(L)) ... // argument 1, or null
#pragma once

#include <cstdint>

struct lua_State;
struct LuaClassDesc;

/// Attaches the three classes' rows and "__gc"; once, before any VM exists.
void LuaVFSClassesInit();

const LuaClassDesc* LuaVFSBoolClass();
const LuaClassDesc* LuaVFSFloatClass();
const LuaClassDesc* LuaVFSIntClass();

/// The value slot of the box at stack index 1, or null when it is not a box of the class.
uint8_t* LuaToVFSBool(lua_State* L);
float* LuaToVFSFloat(lua_State* L);
int32_t* LuaToVFSInt(lua_State* L);

/// Pushes a new box of the class (value 0) and gives its slot to fill.
uint8_t* LuaPushVFSBool(lua_State* L);
float* LuaPushVFSFloat(lua_State* L);
int32_t* LuaPushVFSInt(lua_State* L);
