// Decision trees run now and committed when the queue runs, single decisions, and the walks
// over the notifications an AI gathered in its previous update.
#include "lua/api/ai/lua_ai.h"

#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_pool.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/lua_api_args.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_engine_module.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/wad_context.h"

#include <algorithm>
#include <cmath>

namespace {

// Asset type number passed to Wad_FindAssetByName together with the name, so the tree lookup and
// the decision lookup cannot find each other's assets.
constexpr int32_t kDecisionTreeAsset = 787;
constexpr int32_t kDecisionAsset = 737;

// Looks the name up in the data package of the AI's creature. An AI without a creature passes a
// null package on, and an empty name gives null without any lookup. Callers treat null as "no such
// asset" and return no results to the script.
const void* FindInPackage(goAI* ai, const char* name, int32_t type) {
    wadContext* package = ai->creature != nullptr ? ai->creature->objectDataContext : nullptr;
    return name[0] != '\0' ? Wad_FindAssetByName(name, package, type) : nullptr;
}

void PushSource(lua_State* L, uint64_t id) {
    // Only a valid id of a whole object names a source.
    LuaPushGameObjectOrNil(L, GameObjectId_ResolveWhole(id));
}

// The entry index the state table holds, or -1 when it is no usable index: a script may have
// written anything there.
int32_t NextIndex(lua_State* L, goAI** ai) {
    *ai = nullptr;
    // The state table comes from the script's loop, so its shape is checked at each step. On
    // failure *ai is null as well, which NotificationsOf accepts.
    if (!lua_istable(L, 1)) return -1;
    lua_getfield(L, 1, "__ai");
    *ai = LuaToAI(L, -1);
    lua_pop(L, 1);
    if (*ai == nullptr) return -1;
    lua_getfield(L, 1, "__index");
    // A missing or non-numeric index reads as 0, which starts from the first entry. NaN, infinite
    // and negative values are refused just below.
    const double i = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0.0;
    lua_pop(L, 1);
    if (!std::isfinite(i) || i < 0.0) return -1;
    // Clamped before the cast, because converting a double outside the int32 range is undefined. A
    // fraction is cut: 1.7 gives entry 1.
    return int32_t(std::fmin(i, 2147483647.0));
}

// Accepts a null AI, so the step functions may call it before they look at the index NextIndex
// returned.
const AINotifications* NotificationsOf(goAI* ai) {
    return ai != nullptr && LuaAIServices_Get().notifications != nullptr
               ? LuaAIServices_Get().notifications(ai)
               : nullptr;
}

// One step of a Lua generic for loop. It reads the index from the state table, stores the next one
// there and returns one table describing the entry. Returning no values gives the loop nil, which
// ends it; that covers a bad state table, an AI that no longer resolves and the end of the
// entries.
int CollisionStep(lua_State* L) {
    goAI* ai = nullptr;
    int32_t i = NextIndex(L, &ai);
    const AINotifications* n = NotificationsOf(ai);
    if (i < 0 || n == nullptr) return 0;
    // Selects the buffer that collisionIndex does not point at: index 0 reads buffer 1, index 1
    // reads buffer 0.
    const int32_t buffer = (n->collisionIndex + 1) & 1;
    // The count is held between 0 and the array's capacity, so an entry is never read outside
    // collisions[buffer].
    const int32_t count = std::min(std::max(n->collisionCount[buffer], 0), kAICollisionNotifications);
    if (i >= count) return 0;
    // Cannot overflow, since i is below the clamped count here.
    lua_pushnumber(L, i + 1);
    lua_setfield(L, 1, "__index");
    const AICollisionNotification& e = n->collisions[buffer][i];
    lua_createtable(L, 0, 8);
    // With the value on top, the entry table sits at -2, which is why each push is followed
    // directly by its lua_setfield.
    PushSource(L, e.source);
    lua_setfield(L, -2, "source");
    LuaPushLargeInteger(L, e.collisionContext);
    lua_setfield(L, -2, "collisionContext");
    LuaPushLargeInteger(L, e.enemyId);
    lua_setfield(L, -2, "enemyId");
    LuaPushLargeInteger(L, e.hitFlags);
    lua_setfield(L, -2, "hitFlags");
    LuaPushLargeInteger(L, e.partFlags);
    lua_setfield(L, -2, "partFlags");
    lua_pushboolean(L, (e.flags & 1) != 0);
    lua_setfield(L, -2, "isConcussion");
    lua_pushboolean(L, (e.flags & 2) != 0);
    lua_setfield(L, -2, "wasBlocked");
    lua_pushnumber(L, e.damage);
    lua_setfield(L, -2, "damage");
    return 1;
}

// Works like CollisionStep, but on the broadcast buffers, which have an index and counts of their
// own.
int BroadcastStep(lua_State* L) {
    goAI* ai = nullptr;
    int32_t i = NextIndex(L, &ai);
    const AINotifications* n = NotificationsOf(ai);
    if (i < 0 || n == nullptr) return 0;
    const int32_t buffer = (n->broadcastIndex + 1) & 1;
    const int32_t count = std::min(std::max(n->broadcastCount[buffer], 0), kAIBroadcastNotifications);
    if (i >= count) return 0;
    lua_pushnumber(L, i + 1);
    lua_setfield(L, 1, "__index");
    const AIBroadcastNotification& e = n->broadcasts[buffer][i];
    lua_createtable(L, 0, 4);
    PushSource(L, e.source);
    lua_setfield(L, -2, "source");
    LuaPushLargeInteger(L, e.broadcastContext);
    lua_setfield(L, -2, "broadcastContext");
    LuaPushLargeInteger(L, e.enemyId);
    lua_setfield(L, -2, "enemyId");
    lua_pushboolean(L, e.triggeredReaction != 0);
    lua_setfield(L, -2, "triggeredReaction");
    return 1;
}

// Returns the step function and its state table, the first two values a generic for loop expects.
// The loop hands the table back as argument 1 on each step; the control value is ignored, because
// progress is kept in "__index". Each call makes a new table, so nested loops over the same AI do
// not disturb each other.
int Iterate(lua_State* L, lua_CFunction step) {
    (void)LuaCheckAI(L, 1);
    lua_pushcfunction(L, step);
    lua_createtable(L, 0, 2);
    lua_pushvalue(L, 1);
    lua_setfield(L, -2, "__ai");
    lua_pushnumber(L, 0);
    lua_setfield(L, -2, "__index");
    return 2;
}

} // namespace

// The request carries the object id rather than a pointer, so the AI is resolved again when the
// queue runs. If it is gone by then, the result is dropped.
void CommitDTreeSlotRequest::Execute(RequestContext*) {
    goAI* ai = AIRequest_ResolveAI(creature);
    if (ai != nullptr && LuaAIServices_Get().commitSlot != nullptr)
        LuaAIServices_Get().commitSlot(ai, result);
}

// Evaluates the tree at once but leaves the AI's slot alone until the queued
// CommitDTreeSlotRequest executes. The script gets no return value in any case, so it cannot tell
// a refused call from a committed one here; AI:IsSlotRunning-style polling goes through
// LuaAIIsSlotRunning.
int LuaAIRunDTree(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    if (!lua_istable(L, 2)) luaL_error(L, "Expected parameter table as argument to AI:RunDTree!");
    const LuaAIServices& s = LuaAIServices_Get();
    const bool running = s.runningSlot != nullptr && s.runningSlot(ai) != nullptr;
    const float hold = s.decisionHoldTime != nullptr ? s.decisionHoldTime(ai) : 0.0f;
    // Nothing is evaluated while a slot runs or hold time remains. The negated comparison makes a
    // NaN hold time count as still holding.
    if (running || !(hold <= 0.0f)) return 0;
    lua_getfield(L, 2, "DecisionTree");
    const char* name = LuaOptNameText(L, -1);
    lua_getfield(L, 2, "AggressiveStandardRecoveryTime");
    // Only an absent field takes the default of 2 seconds; a value that is not a number converts
    // to 0.
    const float aggressive = lua_isnil(L, -1) ? 2.0f : float(lua_tonumber(L, -1));
    lua_getfield(L, 2, "NonAggressiveStandardRecoveryTime");
    const float calm = lua_isnil(L, -1) ? 3.0f : float(lua_tonumber(L, -1));
    const void* tree = FindInPackage(ai, name, kDecisionTreeAsset);
    // Popped only after the lookup, because name may point into the string held by the first of
    // these three stack slots.
    lua_pop(L, 3);
    if (tree == nullptr) return 0;
    const float recovery =
        s.targetLacksAttackSlot != nullptr && s.targetLacksAttackSlot(ai) ? calm : aggressive;
    DTreeSlotResult result{};
    if (s.evaluateTree == nullptr || !s.evaluateTree(ai, tree, recovery, &result)) return 0;
    LuaGetRequestQueueForAI(L, ai)->Push(CommitDTreeSlotRequest{LuaAI_ObjectId(ai), result});
    return 0;
}

int LuaAIIsSlotRunning(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    lua_pushboolean(L, LuaAIServices_Get().runningSlot != nullptr &&
                           LuaAIServices_Get().runningSlot(ai) != nullptr);
    return 1;
}

// Returns a boolean when the decision exists and nothing when its name is not found, so a script
// sees nil rather than false for an unknown name.
int LuaAICheckDecision(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    const char* name = LuaOptNameText(L, 2);
    TypedHandle target = 0;
    // A creature given as argument 3 takes precedence over the AI's combat target. With neither,
    // the decision is evaluated against handle 0.
    if (goSoldier* creature = LuaToSoldier(L, 3))
        creature->GetControllerHandle(&target);
    else if (LuaAIServices_Get().combatTarget != nullptr)
        target = LuaAIServices_Get().combatTarget(ai);
    const void* decision = FindInPackage(ai, name, kDecisionAsset);
    if (decision == nullptr) return 0;
    lua_pushboolean(L, LuaAIServices_Get().evalDecision != nullptr &&
                           LuaAIServices_Get().evalDecision(ai, decision, target));
    return 1;
}

int LuaAIIterateCollisionNotifications(lua_State* L) {
    return Iterate(L, &CollisionStep);
}

int LuaAIIterateBroadcastNotifications(lua_State* L) {
    return Iterate(L, &BroadcastStep);
}
