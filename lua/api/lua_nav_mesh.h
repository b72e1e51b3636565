// Argument helpers of the Lua navigation-mesh library: a "NavMeshLocation" argument read by
// value, and the "NavMesh" descriptor. A "NavMeshLocation" userdata is a tagged body
// (LuaNavMeshLocationBody) that the library's constructors fill. VM thread.
//
//   const NavMeshLocation at = LuaCheckNavMeshLocation(L, 1);   // or the unbox error
//   const NavMeshLocation from = LuaOptNavMeshLocation(L, 2);   // or the default location
#pragma once

#include "nav/wyp_nav_query.h"

#include <cstdint>

struct lua_State;
struct LuaClassDesc;

/// The body of a "NavMeshLocation" userdata: the box tag, then the value.
struct LuaNavMeshLocationBody {
    uintptr_t tag;
    NavMeshLocation value;
};
static_assert(sizeof(LuaNavMeshLocationBody) == 40);

/// The record inside a "NavMeshLocation" box at index, or null.
NavMeshLocation* LuaToNavMeshLocation(lua_State* L, int index);
/// Pushes a new box with its class metatable; the caller fills the record.
NavMeshLocation* LuaNewNavMeshLocation(lua_State* L);
/// nil for polygon 0, else a new box holding a copy.
void LuaPushNavMeshLocation(lua_State* L, const NavMeshLocation& at);
/// The location as it stands now: one whose moving graph left the navigation world (its package
/// unloaded) reads as the empty location, so no stale mesh pointer is ever followed.
NavMeshLocation LuaNavMeshLocation_Live(const NavMeshLocation& at);

/// The value of the "NavMeshLocation" at index, or the unbox error naming "NavMeshLocation".
NavMeshLocation LuaCheckNavMeshLocation(lua_State* L, int index);
/// The same, but anything else (or nothing) gives the default location.
NavMeshLocation LuaOptNavMeshLocation(lua_State* L, int index);
/// The "NavMesh" descriptor.
const LuaClassDesc* LuaNavMeshClass();
