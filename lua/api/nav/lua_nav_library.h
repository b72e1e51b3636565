// The "NavMesh" library and the "NavMeshLocation" class: scripts ask the navigation queries
// (nav/wyp_nav_query.h) for nearest points, surface rays, random reachable points and paths, and
// register the hook a failed path of an object calls. Every function answers at once; each query
// returns the frame stack what it took (an error unwinding the native included: the marks sit in
// the query's own scope). The goal-unreachable notices may come from any thread and run on the
// game thread with the frame's queues. VM thread unless said otherwise.
//
//   LuaRegisterNavMeshLibrary();                   // once, by the start-up table
//   local at = NavMesh.ClosestLocation(Vector(5, 3, 5), { Range = 4 })
//   local ok, fraction = at:Raycast(target)
//   NavMesh_NotifyGoalUnreachable(owner);          // a path query, any thread
#pragma once

#include "core/math/random_source.h"
#include "core/math/ranmar.h"
#include "lua/hooks/lua_callback.h"
#include "nav/wyp_nav_query.h"

#include <cstdint>

struct lua_State;
class goGameObject;

/// The "NavCurve" and "NavObstacle" rows, the "NavMeshLocation" class, then the "NavMesh" table
/// of ten functions (sorted by hash) with its class list. Once; a second call changes nothing.
void LuaRegisterNavMeshLibrary();
void RegisterNavMeshLocationClass();

/// What the library asks of the AI subsystem: an AI's navigation state (its current location
/// and its own filter); false when it has none. Null: no AI has one.
struct LuaNavMeshServices {
    bool (*aiNavState)(goGameObject* ai, NavMeshLocation* current, wypNavQueryFilter* filter) = nullptr;
};
void LuaNavMeshServices_Set(const LuaNavMeshServices* services);

/// The defaults (ground 0x8057/0, links 0xFE/0, costs 1); a table at index empties both ground
/// masks and reads the flag keys: a true value (Lua truth) includes the bit, false excludes it.
wypNavQueryFilter& LuaReadNavFilter(wypNavQueryFilter* filter, lua_State* L, int index);

/// The random source of a script's queries: the calling VM client's RANMAR generator (the
/// program-wide one for a state without a client).
class LuawypRandom final : public dtRandomEncapsulate {
public:
    explicit LuawypRandom(lua_State* L);
    float NextFloat() override { return Ranmar::Next(state_); }

private:
    RanmarState* state_;
};

/// The goal-unreachable hook's record: {target id, kind 1 object / 2 level, name of 31}.
using LuaCallbackRecord = LuaCallbackDescriptor;

constexpr int32_t kNavGoalUnreachableCapacity = 256;
/// A failed path of the owner (null: none) queues the hook registered for it, if any. Any
/// thread; one lock and a frame allocation.
void NavMesh_NotifyGoalUnreachable(goGameObject* owner);
/// Runs the queued hooks in order and forgets them (a notice arriving meanwhile waits for the
/// next run). Game thread, once a frame.
void NavMesh_RunPendingCallbacks();
/// Drops the registrations whose object is gone (once a frame, game thread).
void NavMesh_PurgeGoalUnreachableCallbacks();
/// Drops every registration (the game-state reset).
void NavMesh_ClearGoalUnreachableCallbacks();
int32_t NavMesh_GoalUnreachableCount();

/// The library's path rows (lua_nav_paths.cpp): FindPath, PointOnPath,
/// FindClosestReachableLocation, SetGoalUnreachableCallback.
int NavMeshFindPath(lua_State* L);
int NavMeshPointOnPath(lua_State* L);
int NavMeshFindClosestReachableLocation(lua_State* L);
int NavMeshSetGoalUnreachableCallback(lua_State* L);
