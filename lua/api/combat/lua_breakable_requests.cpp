/*
 * Carries out script orders to break or fix a breakable when the request queue runs, not at the
 * moment of the Lua call. The installed callbacks copy their arguments into a request and post it;
 * Execute then resolves the object id again and does nothing if the object is gone. Breaking goes
 * through the normal damage path stage by stage, while fixing resets the state flags directly and
 * tells the object with an event.
 */
#include "lua/api/combat/lua_breakable_requests.h"

#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/go_breakable.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/server/evt_server.h"
#include "lua/api/world/lua_breakable.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "sound/script_requests.h"

namespace {

// Null for an invalid id, an id of another kind, an object no longer in its pool, or an object
// that is not a breakable.
goBreakable* BreakableOf(uint64_t id) {
    const GameObjectIdParts parts = GameObjectId_Unpack(id);
    if (!parts.valid || parts.kind != 0) return nullptr;
    goGameObject* object = GameObjectPool_Lookup(parts.poolId, parts.slot, parts.spawnArray);
    return object != nullptr ? goBreakable_OfObject(object) : nullptr;
}

} // namespace

void BreakBreakableRequest::Execute(RequestContext*) {
    goBreakable* breakable = BreakableOf(objectId);
    if (breakable == nullptr || (breakable->stateFlags & kBreakableBroken) != 0 ||
        breakable->currentStage < 0)
        return;
    goSoldier* hitter = attacker != 0 ? goSoldier_FromHandle(attacker) : nullptr;
    const int32_t stages = breakable->stageCount;
    // With 3 stages and the current one 1, the target is 2, or 3 when all stages are asked for. At
    // stage 3 the target stays 3 and the loop does not start.
    const int32_t target =
        allStages || stages < breakable->currentStage + 1 ? stages : breakable->currentStage + 1;
    // Bounded by the stages: a hit that breaks nothing (the last stage, a hook that fixed it)
    // would repeat for ever.
    for (int32_t hits = 0; breakable->currentStage < target && hits < stages; ++hits) {
        if (breakable->invulnerableTime > 0.0f) return; // the cooldown runs down only in its update
        const int32_t before = breakable->currentStage;
        const uint64_t objectBefore = objectId;
        // Damage equal to the hit points is meant to use up the current stage in one hit.
        breakable->ApplyDamage(hitter, breakable->hitPoints, nullptr, nullptr, nullptr, nullptr, nullptr);
        breakable = BreakableOf(objectBefore); // a damage hook may destroy it
        if (breakable == nullptr || breakable->currentStage <= before) return;
    }
}

void FixBreakableRequest::Execute(RequestContext*) {
    goBreakable* breakable = BreakableOf(objectId);
    if (breakable == nullptr || breakable->currentStage == 0) return;
    // The flags clear before the save item is synced and the event goes out, so both see the
    // repaired state.
    breakable->stateFlags =
        static_cast<uint8_t>(breakable->stateFlags & ~(kBreakableBroken | kBreakableDisposed));
    goGameObject* object = breakable->gameObject;
    Breakable_SaveListItem_Sync(object);
    goBreakable_ShowTree(object);
    bhvrEvent fixed{};
    fixed.number = kGoEventReset;
    (void)goGameObject_DispatchEvent(object, fixed);
}

void LuaBreakableRequests_Install() {
    LuaBreakableServices services{};
    services.postBreak = [](lua_State* L, uint64_t id, uint64_t attacker, bool allStages) {
        BreakBreakableRequest request;
        request.objectId = id;
        request.attacker = attacker;
        request.allStages = allStages;
        (void)LuaPostRequest(L, request);
    };
    services.postFix = [](lua_State* L, uint64_t id) {
        FixBreakableRequest request;
        request.objectId = id;
        (void)LuaPostRequest(L, request);
    };
    LuaBreakable_SetServices(&services);
}
