// The deferred collision queries: scripts queue up to 10 ray casts, sphere casts and sphere
// overlaps a frame, each with a target (a game object or a level) and the name of a hook; the
// frame's start step resolves the queued objects and runs the queries in one job
// ("CollisionDeferred") on a worker, and the finish step waits for it and calls each target's
// hook with the result table, or nil for a miss. Queries a hook queues run in the next frame,
// and so do those queued between the start and the finish. Queueing and both steps run on the
// game thread; the job reads only what the start step captured.
//
//   CollisionDeferred_Start();    // after the frame's environment events
//   ...                           // the job runs beside the frame
//   CollisionDeferred_Finish();   // before the late script update
#pragma once

#include "engine/physics/collision_query.h"

#include <cstdint>

struct lua_State;

constexpr int32_t kDeferredCollisionQueries = 10;
constexpr int32_t kDeferredCallbackNameSize = 32;

enum eDeferredQueryKind : int32_t { kDeferredRay = 0, kDeferredSphereCast = 1, kDeferredSphere = 2 };
constexpr int32_t kDeferredTargetObject = 1;
constexpr int32_t kDeferredTargetLevel = 2;

struct DeferredCollisionTarget {
    uint64_t targetId; // GameObjectId (kind 1) or package context id (kind 2)
    int32_t kind;
    char callback[kDeferredCallbackNameSize];
};

struct DeferredCollisionQuery {
    int32_t kind;
    collision::QueryFilter params; // object pointers null: the ids below are resolved at the start
    uint64_t excludeId;
    uint64_t sourceId;
    float from[4]; // or the centre
    float to[4];   // or the overlap's radius in [0]
    float radius[4];
};

/// Reads arguments 1 (object or Level) and 2 (hook name, cut to 31 characters); raises for bad
/// arguments.
void LuaWorld_ReadDeferredTarget(lua_State* L, DeferredCollisionTarget* target);
/// Appends a query; false (and nothing queued) when 10 wait.
bool CollisionDeferred_Queue(const DeferredCollisionTarget& target, const DeferredCollisionQuery& query);
/// The queries waiting, captured or not.
int32_t CollisionDeferred_QueuedCount();

/// Captures the queued count, resolves their object ids and starts the job.
void CollisionDeferred_Start();
/// Waits for the job, takes the captured queries off the queue and delivers their results.
void CollisionDeferred_Finish();
/// Calls the target's hook with the result table (hit) or nil; nothing when the target, its
/// script or the hook is gone.
void CollisionDeferred_DeliverResult(const DeferredCollisionTarget& target, bool hit,
                                     const collision::QueryHit& result);
/// What the finish step hands each result to; null: CollisionDeferred_DeliverResult.
using DeferredDelivery = void (*)(const DeferredCollisionTarget& target, bool hit,
                                  const collision::QueryHit& result);
void CollisionDeferred_SetDelivery(DeferredDelivery deliver);
/// Empties the queue (a level change; the tests).
void CollisionDeferred_Reset();
