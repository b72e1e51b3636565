// "NavPath": a polyline handed to and from scripts. The box owns a copy of its points, so it
// needs no finalizer and stays valid however long Lua keeps it: one full userdata {tag, points,
// count} with the points (x, y, z, w; w 1 for positions) at the first 16-byte boundary after that
// header. "New" builds one from a list of Vectors or objects; "GetLength" is the point count,
// not a distance; "GetNextIndexAfterPosition" answers the end point of the segment closest to a
// position in the ground plane. VM thread.
//
//   local path = NavPath.New({a, b, hero})
//   local next = path:GetPoint(path:GetNextIndexAfterPosition(here))
//   LuaPushNavPath(L, {points, count});   // what other bindings return paths with
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

struct lua_State;
struct LuaClassDesc;

/// A path's points and their count, as the other bindings pass paths around.
struct NavPathView {
    const Vec4* points;
    int32_t count;
};

/// Attaches the class's rows and hooks; once, before any VM exists.
void LuaNavPathClassInit();
const LuaClassDesc* LuaNavPathClass();

/// Pushes a new NavPath box holding a copy of the view's points (none for a count <= 0).
void LuaPushNavPath(lua_State* L, NavPathView path);
/// The view of a NavPath box at the index (valid while the box is); {null, -1} for any other
/// value.
NavPathView LuaToNavPath(lua_State* L, int index);
/// The same, or the unbox error naming "NavPath".
NavPathView LuaCheckNavPath(lua_State* L, int index);
/// Copies at most `capacity` points of the NavPath box at the index into `out`; the number
/// copied, or -1 when the value is no NavPath (the shape the creature and AI bindings read
/// paths through).
int32_t LuaNavPathPoints(lua_State* L, int index, float (*out)[4], int32_t capacity);
/// The end point (1-based) of the segment closest to q, with y and w of everything taken as 0;
/// ties keep the earlier segment; 1 for paths of fewer than two points.
int32_t NavPath_NextIndexAfterPosition(NavPathView path, Vec4 q);
