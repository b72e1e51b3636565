/*
 * Collects collision queries from Lua in a fixed queue, runs a captured copy of them in a job and
 * hands each answer to a script hook. The Lua entry points share one argument reader, which
 * appends a target and a query under the same index. From start to finish the captured entries
 * stay at the front of the queue, so one index links a target, its captured query and its result.
 * Scripts may append behind them meanwhile, because the job works on the copy and not on the
 * queue.
 */
#include "lua/api/world/collision_deferred.h"

#include "core/memory/frame_stack.h"
#include "core/threads/job.h"
#include "core/threads/job_group.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_point_queries.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/lua_level.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/world/lua_world_collision.h"
#include "lua/clients/lua_client_base.h"
#include "lua/clients/lua_level_client.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/hooks/lua_object_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <cstring>

namespace {

struct DeferredResult {
    bool hit;
    collision::QueryHit result;
};

// Entry i of one array belongs to entry i of the other, and the first count entries are in use,
// captured ones included.
struct DeferredQueue {
    DeferredCollisionTarget targets[kDeferredCollisionQueries];
    DeferredCollisionQuery queries[kDeferredCollisionQueries];
    int32_t count;
};

constinit DeferredQueue g_queue{};
// What the start step captured: the job reads these and writes only the results.
constinit DeferredCollisionQuery g_captured[kDeferredCollisionQueries]{};
// Slot i answers g_captured[i]. It may be read only after the wait on g_group.
constinit DeferredResult g_results[kDeferredCollisionQueries]{};
constinit int32_t g_capturedCount = 0;
// Also true after a start that captured nothing and added no job; g_capturedCount tells the two
// apart.
constinit bool g_started = false;
tb::Scheduler::JobGroup g_group;
constinit DeferredDelivery g_deliver = nullptr;

void RunQuery(const DeferredCollisionQuery& q, DeferredResult* out) {
    LuaWorld_PresetCollisionResult(&out->result);
    uint32_t count = 0;
    tb::ScopedStandardBookmarkAllocator mark;
    switch (q.kind) {
    case kDeferredRay:
        count = collision::RayCast(q.from, q.to, &q.params, &out->result);
        break;
    case kDeferredSphereCast:
        count = collision::CastFilteredSimple(q.from, q.to, q.radius, &q.params, &out->result);
        break;
    case kDeferredSphere:
        count = collision::QueryPointRadius(q.from, q.to[0], &q.params, &out->result);
        break;
    // An unknown kind leaves the count at 0 and is reported as a miss.
    default:
        break;
    }
    out->hit = count != 0;
}

// Walks the captured slots from 0, so one call covers the batch; the second bound keeps it inside
// the arrays whatever count it is given.
void Run(tb::Scheduler::JobParams*, uint64_t, uint64_t count) {
    for (uint64_t i = 0; i < count && i < uint64_t(kDeferredCollisionQueries); ++i)
        RunQuery(g_captured[i], &g_results[i]);
}

void DeferredPoint(lua_State* L, int index, float out[4]) {
    const Vec4 v = LuaCheckVectorPoint(L, index);
    std::memcpy(out, &v, sizeof(float) * 4);
    // Whatever the script's vector held in w, the value is stored as a position.
    out[3] = 1.0f;
}

/// The parameters with their objects kept as ids.
void ReadParams(lua_State* L, int index, DeferredCollisionQuery* q) {
    LuaWorld_ReadCollisionParams(L, index, &q->params);
    // An object can go away between the queueing and the start, so the queue holds ids, with 0 for
    // no object. The pointers are cleared below so that no stale one can reach a cast.
    q->excludeId = q->params.ExcludeGameObject != nullptr ? GameObjectId_Of(q->params.ExcludeGameObject) : 0;
    q->sourceId = q->params.SourceGameObject != nullptr ? GameObjectId_Of(q->params.SourceGameObject) : 0;
    q->params.ExcludeGameObject = q->params.SourceGameObject = nullptr;
}

int QueueQuery(lua_State* L, int32_t kind) {
    DeferredCollisionTarget target{};
    LuaWorld_ReadDeferredTarget(L, &target);
    DeferredCollisionQuery q{};
    q.kind = kind;
    DeferredPoint(L, 3, q.from);
    // The parameters follow the shape's own arguments: a ray has from and to at 3 and 4, a sphere
    // overlap its centre and radius there, so both read them at 5. A sphere cast has its radius at
    // 5, which moves them to 6.
    int paramsAt = 5;
    if (kind == kDeferredSphere) {
        q.to[0] = static_cast<float>(luaL_checknumber(L, 4));
    } else {
        DeferredPoint(L, 4, q.to);
        if (kind == kDeferredSphereCast) {
            q.radius[0] = static_cast<float>(luaL_checknumber(L, 5));
            paramsAt = 6;
        }
    }
    // The last arguments are read before the queue is touched, so a call that raises leaves
    // nothing queued.
    ReadParams(L, paramsAt, &q);
    (void)CollisionDeferred_Queue(target, q);
    // No value goes back to Lua, so a script is not told when a full queue dropped its query.
    return 0;
}

} // namespace

void LuaWorld_ReadDeferredTarget(lua_State* L, DeferredCollisionTarget* target) {
    size_t length = 0;
    // Checked before argument 1, so when both are bad the error names argument 2.
    const char* name = luaL_checklstring(L, 2, &length);
    *target = DeferredCollisionTarget{};
    if (goGameObject* object = LuaToGameObject(L, 1)) {
        target->kind = kDeferredTargetObject;
        target->targetId = GameObjectId_Of(object);
    } else {
        int32_t wadId = -1;
        wadServer* wads = wadServer_Get();
        // A level counts only while its context can be found; otherwise it raises the same error
        // as an argument of the wrong type.
        if (LuaToLevel(L, 1, &wadId) && wads != nullptr && wads->FindContextById(wadId, true) != nullptr) {
            target->kind = kDeferredTargetLevel;
            target->targetId = static_cast<uint32_t>(wadId);
        } else {
            static const LuaClassDesc* const kClasses[] = {&g_LuaClassGameObject, &g_LuaClassLevel};
            LuaRaiseExpectedOneOfError(L, 1, kClasses);
        }
    }
    // A 40-character name keeps its first 31, and the hook is later looked up under that shortened
    // name.
    const size_t kept =
        length < size_t(kDeferredCallbackNameSize - 1) ? length : size_t(kDeferredCallbackNameSize - 1);
    std::memcpy(target->callback, name, kept);
    target->callback[kept] = '\0';
}

bool CollisionDeferred_Queue(const DeferredCollisionTarget& target, const DeferredCollisionQuery& query) {
    // Captured queries hold their places until the finish step: with 6 in flight only 4 more fit.
    if (g_queue.count >= kDeferredCollisionQueries) return false; // dropped without a word
    g_queue.targets[g_queue.count] = target;
    g_queue.queries[g_queue.count] = query;
    ++g_queue.count;
    return true;
}

int32_t CollisionDeferred_QueuedCount() {
    return g_queue.count;
}

void CollisionDeferred_Start() {
    // That finish also calls the hooks, and what they queue is captured just below.
    if (g_started) CollisionDeferred_Finish(); // a start without its finish: the last frame's first
    g_capturedCount = g_queue.count;
    for (int32_t i = 0; i < g_capturedCount; ++i) {
        DeferredCollisionQuery& q = g_captured[i];
        // The job gets its own copy, which later appends to the queue do not touch.
        q = g_queue.queries[i];
        // Objects are looked up here, on the game thread; one gone since the queueing is no filter.
        q.params.ExcludeGameObject = q.excludeId != 0 ? GameObjectId_Resolve(q.excludeId) : nullptr;
        q.params.SourceGameObject = q.sourceId != 0 ? GameObjectId_Resolve(q.sourceId) : nullptr;
        g_results[i] = DeferredResult{};
    }
    // Set before the early return, so an empty start still has its finish, which then returns
    // without waiting on a group that was given no job.
    g_started = true;
    if (g_capturedCount == 0) return;
    uint64_t entry = 0;
    JobEntry_Make(&entry, &Run, 0);
    g_group.Init(JobGroup_FrameMemory(), 0, 0, 1, false, "CollisionDeferred");
    g_group.Kick();
    // Comes last, since the job may begin at once: the captured queries and cleared results must
    // be complete by now.
    g_group.AddJobs(&entry, 0, uint64_t(g_capturedCount), 1);
}

void CollisionDeferred_Finish() {
    if (!g_started) return;
    // Cleared before the hooks run, so a finish called from within one returns at once.
    g_started = false;
    const int32_t captured = g_capturedCount;
    g_capturedCount = 0;
    if (captured == 0) return;
    g_group.Wait(true);
    // The hooks can queue new queries, which are written over the front of g_queue. Delivery
    // therefore reads from local copies.
    DeferredCollisionTarget targets[kDeferredCollisionQueries];
    DeferredResult results[kDeferredCollisionQueries];
    std::memcpy(targets, g_queue.targets, sizeof(DeferredCollisionTarget) * size_t(captured));
    std::memcpy(results, g_results, sizeof(DeferredResult) * size_t(captured));
    // Queries queued since the start were not run: they move to the front for the next frame.
    // Those the hooks below queue follow them.
    const int32_t later = g_queue.count - captured;
    // With 3 captured and 5 queued, later is 2: entries 3 and 4 move to 0 and 1, and the first
    // query a hook adds goes to slot 2. Copying upwards is fine because each source lies ahead of
    // its destination.
    for (int32_t i = 0; i < later; ++i) {
        g_queue.targets[i] = g_queue.targets[captured + i];
        g_queue.queries[i] = g_queue.queries[captured + i];
    }
    // Must be set before the delivery loop, or queries added by the hooks would be lost when the
    // count is overwritten.
    g_queue.count = later;
    const DeferredDelivery deliver = g_deliver != nullptr ? g_deliver : &CollisionDeferred_DeliverResult;
    for (int32_t i = 0; i < captured; ++i) deliver(targets[i], results[i].hit, results[i].result);
}

void CollisionDeferred_DeliverResult(const DeferredCollisionTarget& target, bool hit,
                                     const collision::QueryHit& result) {
    LuaClientBase* client = nullptr;
    LuaSubObjectClient* subObject = nullptr;
    int top = 0;
    if (target.kind == kDeferredTargetObject) {
        // Resolved anew, as the object may have gone while the job ran; its result is then
        // dropped.
        goGameObject* object = GameObjectId_Resolve(target.targetId);
        if (object == nullptr) return;
        client = LuaFindGameObjectClient(object, &subObject);
        if (client == nullptr || !LuaObjectScriptMayRun(client)) return;
        // The height before the hook is pushed, so the final lua_settop removes whatever the call
        // leaves behind.
        top = lua_gettop(client->state);
        // For a sub-object nothing is pushed here; LuaCallHook is given the sub-object and the
        // hook's name instead.
        if (subObject == nullptr && !LuaPushHookWithGameObject(client, object, target.callback)) return;
    } else if (target.kind == kDeferredTargetLevel) {
        wadServer* wads = wadServer_Get();
        // Undoes the widening in LuaWorld_ReadDeferredTarget, which stored the signed wad id as an
        // unsigned 32-bit value.
        wadContext* package =
            wads != nullptr ? wads->FindContextById(static_cast<int32_t>(target.targetId), true) : nullptr;
        if (package == nullptr) return;
        client = LuaLevelClientOf(package);
        if (client == nullptr || !LuaObjectScriptMayRun(client)) return;
        top = lua_gettop(client->state);
        if (!LuaPushHookWithLevel(client, package, target.callback)) return;
    } else {
        return;
    }
    lua_State* L = client->state;
    ScopedLuaRequestQueueImmediate scope(client);
    if (hit)
        LuaWorld_PushCollisionResult(L, result);
    else
        lua_pushnil(L);
    LuaCallHook(client, subObject, target.callback, 1, top);
    lua_settop(L, top);
}

void CollisionDeferred_SetDelivery(DeferredDelivery deliver) {
    g_deliver = deliver;
}

void CollisionDeferred_Reset() {
    if (g_started) {
        // The job may still be reading g_captured and writing g_results, which the next start
        // fills again, so it has to end first. Its results are dropped and no hook is called; a
        // delivery set earlier stays.
        if (g_capturedCount != 0) g_group.Wait(true);
        g_started = false;
        g_capturedCount = 0;
    }
    g_queue = DeferredQueue{};
}

// Lua arguments: target, hook name, from, to, parameters.
int LuaWorld_DeferredRaycastCollision(lua_State* L) {
    return QueueQuery(L, kDeferredRay);
}
// Lua arguments: target, hook name, from, to, radius, parameters.
int LuaWorld_DeferredSpherecastCollision(lua_State* L) {
    return QueueQuery(L, kDeferredSphereCast);
}
// Lua arguments: target, hook name, centre, radius, parameters.
int LuaWorld_DeferredSphereCollision(lua_State* L) {
    return QueueQuery(L, kDeferredSphere);
}
