// "Vector": the three-float value of the Lua API (positions, directions, offsets, colours), a
// box {tag, x, y, z} (LuaPushVector / LuaToVector keep its one layout), with "New", eight
// methods, the attributes x, y, z, length and unit, the operators + - * / and unary minus, the
// text "(%+5.3f %+5.3f %+5.3f)" and its copy and pack hooks. Lengths and units use the refined
// reciprocal square root; sums run (x·x + z·z) + y·y. The readers below are what every other
// binding takes Vector arguments with. VM thread.
//
//   Vec4 at = LuaCheckPosition(L, 2);      // a Vector (w 1) or a game object's translation
//   float* v = LuaNewVector(L);            // pushed; fill v[0..2]
#pragma once

#include "core/math/vec4.h"

struct lua_State;
struct LuaClassDesc;

/// Fills the class's tables and hooks; once, before any VM exists.
void LuaVectorClassInit();
const LuaClassDesc* LuaVectorClass();

/// Whether the value is a Vector box.
bool LuaIsVector(lua_State* L, int index);
/// The components, or the unbox error for the index (class "Vector").
void LuaCheckVector(lua_State* L, int index, float out[3]);

// Four-lane readers
/// (x, y, z, 0), or all zero when the value is not a Vector.
Vec4 LuaToVectorDirection(lua_State* L, int index);
/// (x, y, z, 1), or all zero when the value is not a Vector.
Vec4 LuaToVectorPoint(lua_State* L, int index);
/// (x, y, z, fallback.w) when the value is a Vector, else the whole fallback; whether it was.
bool LuaToVectorOr(lua_State* L, int index, Vec4 fallback, Vec4* out);
/// (x, y, z, 0) / (x, y, z, 1), or the unbox error.
Vec4 LuaCheckVectorDirection(lua_State* L, int index);
Vec4 LuaCheckVectorPoint(lua_State* L, int index);

/// A Vector as (x, y, z, 1); else a game object's world translation (LuaToGameObject);
/// else (0, 0, 0, 1) and false.
bool LuaToPosition(lua_State* L, int index, Vec4* out);
/// The same, or "Expected one of [Vector, GameObject] ..." for the index.
Vec4 LuaCheckPosition(lua_State* L, int index);

/// Pushes a new Vector and gives its three components to fill (valid while the box is).
float* LuaNewVector(lua_State* L);
/// The same with the components 0.
float* LuaNewVectorZero(lua_State* L);
/// Pushes a new Vector of the x, y, z lanes.
void LuaPushVec4(lua_State* L, Vec4 v);

/// The text of a Vector's components: "(%+5.3f %+5.3f %+5.3f)"; the length (cut to size - 1).
uint32_t LuaVectorText(const float xyz[3], char* buffer, uint32_t size);
