// The small switches scripts flip on an AI: its context behaviour name, its aggro state, a
// one-shot high-priority update, the creature's motion overrides; and two questions.
#include "lua/api/ai/lua_ai.h"

#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/movement/motion_params.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/lua_api.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <cmath>
#include <cstdint>

namespace {

// A name argument: a string, or a number as its text; the string error otherwise.
uint64_t NameHash(lua_State* L, int index) {
    return StringHash64NoCase(luaL_checkstring(L, index));
}

void PostSwitch(lua_State* L, goAI* ai, int32_t field, uint64_t value) {
    LuaGetRequestQueue(L)->Push(SetAISwitchRequest{LuaAI_ObjectId(ai), field, value});
}

} // namespace

void SetAISwitchRequest::Execute(RequestContext*) {
    goAI* ai = AIRequest_ResolveAI(creature);
    if (ai != nullptr && LuaAIServices_Get().setSwitch != nullptr)
        LuaAIServices_Get().setSwitch(ai, field, value);
}

void ModifyCreatureMotionRequest::Execute(RequestContext*) {
    // The creature of the id, AI or not; a stale id is dropped.
    goSoldier* soldier = LuaCreature_SoldierOfId(creature);
    if (soldier != nullptr && LuaAIServices_Get().setMotionOverrides != nullptr)
        LuaAIServices_Get().setMotionOverrides(soldier, params);
}

int LuaAISetContextBehaviorName(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    PostSwitch(L, ai, kLuaAIContextBehaviourName, NameHash(L, 2));
    return 0;
}

int LuaAIClearContextBehaviorName(lua_State* L) {
    PostSwitch(L, LuaCheckAI(L, 1), kLuaAIContextBehaviourName, 0);
    return 0;
}

int LuaAIIsContextBehaviorNameEqualTo(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    const uint64_t hash = NameHash(L, 2);
    // The name as it stands: a change still in the queue is not seen.
    const uint64_t current = LuaAIServices_Get().contextBehaviourName != nullptr
                                 ? LuaAIServices_Get().contextBehaviourName(ai)
                                 : 0;
    lua_pushboolean(L, current == hash);
    return 1;
}

int LuaAISetAggroState(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    // The last argument; anything but a name (or none) clears the state, never an error.
    const int type = lua_gettop(L) >= 2 ? lua_type(L, -1) : LUA_TNONE;
    const uint64_t hash =
        type == LUA_TSTRING || type == LUA_TNUMBER ? StringHash64NoCase(lua_tostring(L, -1)) : 0;
    PostSwitch(L, ai, kLuaAIAggroState, hash);
    return 0;
}

int LuaAIRequestHighPriorityUpdate(lua_State* L) {
    PostSwitch(L, LuaCheckAI(L, 1), kLuaAIHighPriorityUpdate, 1);
    return 0;
}

namespace {

// One table value into a field of its kind; a value of another kind leaves the field not set.
void ReadField(lua_State* L, float* value, uint8_t* isNull) {
    if (!lua_isnumber(L, -1)) return;
    const float v = float(lua_tonumber(L, -1));
    if (!std::isfinite(v)) return; // a NaN or infinite size or speed is no value
    *value = v;
    *isNull = 0;
}
void ReadField(lua_State* L, uint8_t* value, uint8_t* isNull) {
    if (!lua_isboolean(L, -1)) return;
    *value = lua_toboolean(L, -1) ? 1 : 0;
    *isNull = 0;
}
void ReadField(lua_State* L, int32_t* value, uint8_t* isNull) {
    if (!lua_isnumber(L, -1)) return;
    const double v = lua_tonumber(L, -1);
    // Truncated toward zero; a value beyond the integer range keeps the nearest end, NaN is 0.
    *value = v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : v == v ? int32_t(v) : 0;
    *isNull = 0;
}
void ReadField(lua_State* L, uint64_t* value, uint8_t* isNull) {
    if (lua_type(L, -1) != LUA_TSTRING) return;
    *value = StringHash64NoCase(lua_tostring(L, -1));
    *isNull = 0;
}
template <typename T> void ReadField(lua_State*, T*, uint8_t*) {} // enumerations and the like: not read

} // namespace

void LuaAI_ReadMotionParams(lua_State* L, int table, dc::tMotionParams* out) {
    CreatureMotionParams_InitDefaults(out);
    if (!lua_istable(L, table)) return;
    table = lua_absindex(L, table);
#define WYRM_READ_MOTION_FIELD(name, fallback)                                                               \
    lua_getfield(L, table, #name);                                                                           \
    ReadField(L, &out->name, &out->name##_IsNull);                                                           \
    lua_pop(L, 1);
    WYRM_MOTION_PARAMS_DEFAULTS(WYRM_READ_MOTION_FIELD)
#undef WYRM_READ_MOTION_FIELD
}

int LuaAIModifyCreatureMotion(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    dc::tMotionParams params; // every value back to not overridden unless the table says so
    LuaAI_ReadMotionParams(L, 2, &params);
    LuaGetRequestQueueForAI(L, ai)->Push(ModifyCreatureMotionRequest{LuaAI_ObjectId(ai), params});
    return 0;
}

int LuaAIIsAggressive(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    lua_pushboolean(L, LuaAIServices_Get().isAggressive != nullptr && LuaAIServices_Get().isAggressive(ai));
    return 1;
}
