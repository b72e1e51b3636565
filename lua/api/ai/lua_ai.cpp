/*
 * Binds the AI class to Lua: it turns script values into goAI pointers and back, holds the class's
 * function and method tables, and implements a few of the methods itself. A box carries an object
 * id, not a pointer, so each call resolves the id again through the object and its controller to
 * the goAI. Methods take their receiver from LuaCheckAI, which raises a Lua error when that fails,
 * while LuaToAI reports null. Engine services arrive through LuaAIServices_Set, and LuaAIClassInit
 * fills in the class once.
 */
#include "lua/api/ai/lua_ai.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_hierarchy_requests.h"
#include "lua/clients/lua_client_base.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <iterator>
#include <typeinfo>

// The class functions live in lua_ai_spawn.cpp.
int LuaAISpawn(lua_State* L);
// These declarations stay outside the unnamed namespace below: inside it they would name separate
// internal functions, and the tables could not link to the definitions.
int LuaAIAsyncSpawn(lua_State* L);
int LuaAIPoolCount(lua_State* L);
int LuaAIFindSon(lua_State* L);
int LuaAIIsAIIdleActive(lua_State* L);
// The actuator methods live in lua_ai_actuator.cpp.
int LuaAISetActuator(lua_State* L);
int LuaAIForceMove(lua_State* L);
int LuaAIUpdatePOI(lua_State* L);
int LuaAIGetPathDestination(lua_State* L);
int LuaAIIsInTraverseLink(lua_State* L);
int LuaAIGetCloseOffscreenPosition(lua_State* L);
// The switches live in lua_ai_switches.cpp.
int LuaAISetContextBehaviorName(lua_State* L);
int LuaAIClearContextBehaviorName(lua_State* L);
int LuaAIIsContextBehaviorNameEqualTo(lua_State* L);
int LuaAISetAggroState(lua_State* L);
int LuaAIRequestHighPriorityUpdate(lua_State* L);
int LuaAIModifyCreatureMotion(lua_State* L);
int LuaAIIsAggressive(lua_State* L);
// The decisions live in lua_ai_decisions.cpp.
int LuaAIRunDTree(lua_State* L);
int LuaAIIsSlotRunning(lua_State* L);
int LuaAICheckDecision(lua_State* L);
int LuaAIIterateCollisionNotifications(lua_State* L);
int LuaAIIterateBroadcastNotifications(lua_State* L);
// Stances, leash zones, hit flags and death callbacks live in lua_ai_leash.cpp.
int LuaAISetStance(lua_State* L);
int LuaAISetLeashZone(lua_State* L);
int LuaAISetLeashZoneIfInside(lua_State* L);
int LuaAIIsInsideLeashZone(lua_State* L);
int LuaAIIsInsideNamedLeashZone(lua_State* L);
int LuaAIGetLeashZone(lua_State* L);
int LuaAIHasHitFlag(lua_State* L);
int LuaAISetAIDeathCallback(lua_State* L);
// The fight records live in lua_ai_fight.cpp.
int LuaAISetFightKnowledgeInputs(lua_State* L);
int LuaAISetFightIntent(lua_State* L);
int LuaAISetAvoidanceInput(lua_State* L);
int LuaAISetCombatTarget(lua_State* L);
int LuaAIGetFightKnowledge(lua_State* L);
int LuaAIGetAvoidanceKnowledge(lua_State* L);
int LuaAIGetFightPosition(lua_State* L);
int LuaAIFindTarget(lua_State* L);

namespace {

// Shared by all Lua states. A function pointer in it may be null, so callers test it before each
// call.
constinit LuaAIServices g_services{};
constinit bool g_ready = false;

// Steps 3 to 5: a live object, its creature's controller, that controller's goAI (only the AI
// controller answers one).
goAI* AIOfObject(goGameObject* object) {
    // Both steps can end in null: an object without a creature controller, or a controller that is
    // not an AI's.
    goCreatureController* brain = goCreatureController_OfObject(object);
    return brain != nullptr ? brain->AsAI() : nullptr;
}

// Methods of this file

int GetCreature(lua_State* L) {
    // The AI is checked first, so a box whose AI is gone raises an error here instead of yielding
    // a creature.
    LuaPushAI(L, LuaCheckAI(L, 1));
    return 1;
}

int CanAttack(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    // Without the service the answer is false.
    lua_pushboolean(L, g_services.canAttack != nullptr && g_services.canAttack(ai));
    return 1;
}

int Destroy(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    // The object is only named in a queued request; this function does not destroy it.
    goGameObject* object = ai->creature != nullptr ? ai->creature->gameObject : nullptr;
    // Unguarded: an AI may remove another.
    LuaGetRequestQueue(L)->Push(DestroyRequest{object, "AI:Destroy"});
    return 0;
}

int GetFrameTime(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    // Without the service the frame time is 0, so a script that divides by it must allow for that.
    lua_pushnumber(L, g_services.frameTime != nullptr ? g_services.frameTime(ai) : 0.0f);
    return 1;
}

int DebugGetColor(lua_State* L) {
    (void)LuaCheckAI(L, 1);
    // Four zeros, matching the result count returned below; the argument is still checked, so a
    // bad receiver raises.
    for (int i = 0; i < 4; ++i) lua_pushnumber(L, 0);
    return 4;
}

int IsNil(lua_State* L) {
    // Uses LuaToAI and not LuaCheckAI, because a box whose AI is gone must answer true here
    // instead of raising an error.
    lua_pushboolean(L, LuaToAI(L, 1) == nullptr);
    return 1;
}

// Moves an AI between Lua states by resolving it in the source and pushing it anew in the target.
// When it no longer resolves, nothing is pushed and the result is false.
bool TransferAI(lua_State* source, int index, lua_State* target) {
    goAI* ai = LuaToAI(source, index);
    if (ai == nullptr) return false;
    LuaPushAI(target, ai);
    return true;
}

constexpr LuaClassMetamethodEntry kMetamethods[] = {
    {"__eq", &LuaGameObject_Equal},
    {"__isnil", &IsNil},
    {nullptr, nullptr},
};

// Builds the hash, the script name and the function address from one identifier, so renaming such
// a function also renames it for scripts.
#define WYRM_ROW(name)                                                                                       \
    { StringHash64(#name), #name, &name }
// For functions whose C++ name differs from the script name; the hash and the text come from the
// same literal and cannot drift apart.
#define WYRM_ROW_AS(name, function)                                                                          \
    { StringHash64(name), name, &function }
// Functions of the class itself. The zero row closes the table, so new rows go above it.
LuaClassFunctionEntry g_statics[] = {
    WYRM_ROW_AS("Spawn", LuaAISpawn),
    WYRM_ROW_AS("AsyncSpawn", LuaAIAsyncSpawn),
    WYRM_ROW_AS("PoolCount", LuaAIPoolCount),
    WYRM_ROW_AS("FindSon", LuaAIFindSon),
    WYRM_ROW_AS("IsAIIdleActive", LuaAIIsAIIdleActive),
    {0, nullptr, nullptr},
};

// Methods called on an AI value. A new one needs its row here, above the closing zero row, and a
// declaration at the top if it is defined elsewhere.
LuaClassFunctionEntry g_methods[] = {
    WYRM_ROW(GetCreature),
    WYRM_ROW(CanAttack),
    WYRM_ROW(Destroy),
    WYRM_ROW(GetFrameTime),
    WYRM_ROW(DebugGetColor),
    WYRM_ROW_AS("SetActuator", LuaAISetActuator),
    WYRM_ROW_AS("UpdatePOI", LuaAIUpdatePOI),
    WYRM_ROW_AS("ForceMove", LuaAIForceMove),
    WYRM_ROW_AS("GetPathDestination", LuaAIGetPathDestination),
    WYRM_ROW_AS("IsInTraverseLink", LuaAIIsInTraverseLink),
    WYRM_ROW_AS("GetCloseOffscreenPosition", LuaAIGetCloseOffscreenPosition),
    WYRM_ROW_AS("SetContextBehaviorName", LuaAISetContextBehaviorName),
    WYRM_ROW_AS("ClearContextBehaviorName", LuaAIClearContextBehaviorName),
    WYRM_ROW_AS("IsContextBehaviorNameEqualTo", LuaAIIsContextBehaviorNameEqualTo),
    WYRM_ROW_AS("SetAggroState", LuaAISetAggroState),
    WYRM_ROW_AS("RequestHighPriorityUpdate", LuaAIRequestHighPriorityUpdate),
    WYRM_ROW_AS("ModifyCreatureMotion", LuaAIModifyCreatureMotion),
    WYRM_ROW_AS("IsAggressive", LuaAIIsAggressive),
    WYRM_ROW_AS("SetStance", LuaAISetStance),
    WYRM_ROW_AS("SetLeashZone", LuaAISetLeashZone),
    WYRM_ROW_AS("SetLeashZoneIfInside", LuaAISetLeashZoneIfInside),
    WYRM_ROW_AS("IsInsideLeashZone", LuaAIIsInsideLeashZone),
    WYRM_ROW_AS("IsInsideNamedLeashZone", LuaAIIsInsideNamedLeashZone),
    WYRM_ROW_AS("GetLeashZone", LuaAIGetLeashZone),
    WYRM_ROW_AS("HasHitFlag", LuaAIHasHitFlag),
    WYRM_ROW_AS("SetAIDeathCallback", LuaAISetAIDeathCallback),

    WYRM_ROW_AS("RunDTree", LuaAIRunDTree),
    WYRM_ROW_AS("IsSlotRunning", LuaAIIsSlotRunning),
    WYRM_ROW_AS("CheckDecision", LuaAICheckDecision),
    WYRM_ROW_AS("IterateCollisionNotifications", LuaAIIterateCollisionNotifications),
    WYRM_ROW_AS("IterateBroadcastNotifications", LuaAIIterateBroadcastNotifications),

    WYRM_ROW_AS("SetFightKnowledgeInputs", LuaAISetFightKnowledgeInputs),
    WYRM_ROW_AS("SetFightIntent", LuaAISetFightIntent),
    WYRM_ROW_AS("SetAvoidanceInput", LuaAISetAvoidanceInput),
    WYRM_ROW_AS("SetCombatTarget", LuaAISetCombatTarget),
    WYRM_ROW_AS("GetFightKnowledge", LuaAIGetFightKnowledge),
    WYRM_ROW_AS("GetAvoidanceKnowledge", LuaAIGetAvoidanceKnowledge),
    WYRM_ROW_AS("GetFightPosition", LuaAIGetFightPosition),
    WYRM_ROW_AS("FindTarget", LuaAIFindTarget),

    {0, nullptr, nullptr},
};
#undef WYRM_ROW
#undef WYRM_ROW_AS

} // namespace

void LuaAIServices_Set(const LuaAIServices* services) {
    // The struct is copied, so the caller's need not outlive the call; null clears every service
    // and puts the methods back on their defaults.
    g_services = services != nullptr ? *services : LuaAIServices{};
}

const LuaAIServices& LuaAIServices_Get() {
    // A reference to the shared struct: a later LuaAIServices_Set shows through it.
    return g_services;
}

const LuaClassDesc* LuaAIClass() {
    return &g_LuaClassAI;
}

// Turns a stored id back into an AI, or null. Holding the id that LuaAI_ObjectId gives and
// resolving it at the time of use avoids keeping a pointer to an AI that may have gone.
goAI* AIRequest_ResolveAI(uint64_t id) {
    return AIOfObject(GameObjectId_ResolveWhole(id));
}

goAI* LuaToAI(lua_State* L, int index) {
    // Step 1: a whole box of the AI class (a light userdata is never read).
    if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) < kLuaBoxSize) return nullptr;
    const void* body = lua_touserdata(L, index);
    // The class must match exactly: a box that decodes to the base class, g_LuaClassCreature, is
    // refused. The size test above has to come first, since decoding reads the box's contents.
    if (LuaBox_Decode(body) != &g_LuaClassAI) return nullptr;
    // word1 holds the object's id.
    return AIRequest_ResolveAI(static_cast<const LuaBoxBody*>(body)->word1);
}

goAI* LuaCheckAI(lua_State* L, int index) {
    goAI* ai = LuaToAI(L, index);
    // Callers use the result without a null test, so they depend on this error leaving the
    // function.
    if (ai == nullptr) LuaRaiseUnboxError(L, index, &g_LuaClassAI);
    return ai;
}

// Pushes the AI's creature, since an AI has no separate value of its own; a null AI is passed on
// as a null creature.
void LuaPushAI(lua_State* L, goAI* ai) {
    LuaPushCreature(L, ai != nullptr ? ai->creature : nullptr);
}

uint64_t LuaAI_ObjectId(goAI* ai) {
    goGameObject* object = ai != nullptr && ai->creature != nullptr ? ai->creature->gameObject : nullptr;
    // 0 stands for no AI, no creature or no object.
    return object != nullptr ? GameObjectId_Of(object) : 0;
}

const char* LuaAI_Name(goAI* ai) {
    goGameObject* object = ai != nullptr && ai->creature != nullptr ? ai->creature->gameObject : nullptr;
    // Falls back to an empty string and not null, because LuaGetRequestQueueForAI formats the name
    // with %s.
    return object != nullptr ? object->GetName() : "";
}

// Hands out the request queue only if the script may change this AI. In a state whose owner is AI
// A, asking for A returns the queue and asking for B raises an error.
RequestQueue* LuaGetRequestQueueForAI(lua_State* L, goAI* ai) {
    const LuaClientBase* client = LuaClientBase::FromState(L);
    // The AI this Lua state belongs to. A state with no client, or whose owner has no AI, leaves
    // it null and may change any AI.
    goAI* running = client != nullptr ? AIOfObject(client->owner) : nullptr;
    if (running != nullptr && running != ai)
        luaL_error(L, "Cannot modify AI %s from update of AI %s", LuaAI_Name(ai), LuaAI_Name(running));
    return LuaGetRequestQueue(L);
}

void LuaAIClassInit() {
    // Later calls return at once, so the tables are attached a single time.
    if (g_ready) return;
    g_ready = true;
    // The creature class is set up first, because the AI class takes it as its base below.
    LuaCreatureClassInit();
    // The creature methods that change a creature take the guard too (TriggerMoveEvent).
    LuaCreature_InstallAIQueue(&LuaGetRequestQueueForAI);
    LuaClass_AttachRows(&g_LuaClassAI, kLuaRowsFunctions, g_statics);
    LuaClass_AttachRows(&g_LuaClassAI, kLuaRowsMethods, g_methods);
    g_LuaClassAI.m_metamethods = kMetamethods;
    g_LuaClassAI.m_transfer = &TransferAI;
    LuaClass_SetBase(&g_LuaClassAI, &g_LuaClassCreature);
}
