// Where and how an AI's creature moves: the actuator written at once, the forced move posted
// through the guard, and the path and traverse-link questions.
#include "lua/api/ai/lua_ai.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/lua_api_args.h"
#include "lua/api/object/lua_local_requests.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/wad_context.h"

namespace {

void ResetSlots(LuaAIActuator* a) {
    for (auto& slot : a->destination) {
        slot[0] = slot[1] = slot[2] = 0.0f;
        slot[3] = 1.0f;
    }
    a->destinationCount = 0;
}

// The field on top of the stack when it is not nil (then true; the caller pops it).
bool Field(lua_State* L, int table, const char* key) {
    lua_getfield(L, table, key);
    if (!lua_isnil(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

void Number(lua_State* L, int table, const char* key, float* value, uint8_t* useDefault) {
    if (!Field(L, table, key)) return;
    *value = float(lua_tonumber(L, -1)); // 0 for a value that does not convert
    *useDefault = 0;
    lua_pop(L, 1);
}

void Flag(lua_State* L, int table, const char* key, uint8_t* value, uint8_t* useDefault) {
    if (!Field(L, table, key)) return;
    *value = lua_toboolean(L, -1) ? 1 : 0;
    *useDefault = 0;
    lua_pop(L, 1);
}

// The destination on top of the stack.
void Destination(lua_State* L, goSoldier*, LuaAIActuator* a) {
    float v[4];
    if (LuaToVector(L, -1, v)) {
        ResetSlots(a);
        a->destination[0][0] = v[0], a->destination[0][1] = v[1], a->destination[0][2] = v[2];
        a->destination[0][3] = 1.0f;
        a->destinationCount = 1;
        a->skipPointsAllowed = 1; // one point: nothing to keep
        return;
    }
    if (LuaAIServices_Get().navPathPoints != nullptr) {
        float points[kLuaAIDestinationSlots][4];
        const int32_t n = LuaAIServices_Get().navPathPoints(L, -1, points, kLuaAIDestinationSlots);
        if (n >= 0) {
            ResetSlots(a);
            const int32_t kept = n < kLuaAIDestinationSlots ? n : kLuaAIDestinationSlots;
            for (int32_t i = 0; i < kept; ++i)
                for (int c = 0; c < 4; ++c) a->destination[i][c] = points[i][c];
            a->destinationCount = kept;
            return;
        }
    }
    if (lua_istable(L, -1)) {
        if (lua_rawlen(L, -1) < 1) luaL_argerror(L, -1, "Actuator 'Destination' table is empty.");
        ResetSlots(a);
        const int table = lua_absindex(L, -1);
        lua_pushnil(L);
        while (lua_next(L, table) != 0) {
            if (a->destinationCount < kLuaAIDestinationSlots) {
                float* slot = a->destination[a->destinationCount++];
                if (!LuaToVector(L, -1, slot)) slot[0] = slot[1] = slot[2] = slot[3] = 0.0f;
            }
            lua_pop(L, 1);
        }
        return;
    }
    luaL_error(L, "Invalid type '%s' in Destination field", luaL_typename(L, -1));
}

int SetActuator(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    goSoldier* creature = ai->creature;
    // While the creature crosses a traverse link its actuator is the link's.
    if (creature == nullptr ||
        (LuaAIServices_Get().inTraverseLink != nullptr && LuaAIServices_Get().inTraverseLink(creature)))
        return 0;
    LuaAIActuator* a =
        LuaAIServices_Get().actuator != nullptr ? LuaAIServices_Get().actuator(creature) : nullptr;
    if (!lua_istable(L, 2)) luaL_argerror(L, 2, "Actuator table missing.");
    if (a == nullptr) return 0;
    const float closeRange = LuaFieldIsTrue(L, 2, "AllowCloseRangePathfind") ? 0.5f : -1.0f;
    const uint8_t ignoreNavmesh = LuaFieldIsTrue(L, 2, "IgnoreNavmesh") ? 1 : 0;
    const uint8_t skip = LuaFieldIsTrue(L, 2, "DoNotSkipDestinationPoints") ? 0 : 1;
    if (Field(L, 2, "Destination")) {
        a->ignoreNavmesh = ignoreNavmesh;
        a->closeRangePathfind = closeRange;
        a->skipPointsAllowed = skip;
        a->destinationReset = -1.0f;
        Destination(L, creature, a);
        lua_pop(L, 1);
    }
    if (Field(L, 2, "Speed")) {
        if (lua_type(L, -1) == LUA_TNUMBER || (lua_type(L, -1) == LUA_TSTRING && lua_isnumber(L, -1))) {
            a->speed = float(lua_tonumber(L, -1));
        } else if (lua_type(L, -1) == LUA_TSTRING) {
            static const uint64_t kDefault = StringHash64NoCase("Default");
            if (StringHash64NoCase(lua_tostring(L, -1)) != kDefault)
                luaL_argerror(L, 2, "Actuator 'Speed' must be set to a number or 'Default'.");
            a->speed = LuaAIServices_Get().defaultSpeed != nullptr
                           ? LuaAIServices_Get().defaultSpeed(creature)
                           : 0.0f;
        } else {
            luaL_checkstring(L, -1);
        }
        a->speedDefault = 0;
        lua_pop(L, 1);
    }
    Number(L, 2, "RotationSpeed", &a->rotationSpeed, &a->rotationSpeedDefault);
    Number(L, 2, "StopDistance", &a->stopDistance, &a->stopDistanceDefault);
    Number(L, 2, "StartDistance", &a->startDistance, &a->startDistanceDefault);
    Number(L, 2, "FloatHeight", &a->floatHeight, &a->floatHeightDefault);
    Number(L, 2, "StraightPathAngle", &a->straightPathAngle, &a->straightPathAngleDefault);
    Flag(L, 2, "Strafe", &a->strafe, &a->strafeDefault);
    Flag(L, 2, "Stop", &a->stop, &a->stopDefault);
    return 0;
}

int ForceMove(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    const char* name =
        lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER ? lua_tostring(L, 2) : "";
    goSoldier* creature = ai->creature;
    wadContext* package = creature != nullptr ? creature->objectDataContext : nullptr;
    const void* move =
        name[0] != '\0' ? Wad_FindAssetByName(name, package, kLuaAIConfigurationAsset) : nullptr;
    if (move == nullptr) return 0;
    ModifyMoveSystemRequest request;
    request.target = LuaAI_ObjectId(ai);
    request.commandValue = kLuaAIForcedMoveKind;
    request.moveRecord = move;
    LuaGetRequestQueueForAI(L, ai)->Push(request);
    return 0;
}

int GetPathDestination(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    float at[3] = {0.0f, 0.0f, 0.0f};
    if (ai->creature != nullptr && LuaAIServices_Get().pathDestination != nullptr)
        LuaAIServices_Get().pathDestination(ai->creature, at);
    LuaPushVector(L, at);
    return 1;
}

int IsInTraverseLink(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    lua_pushboolean(L, ai->creature != nullptr && LuaAIServices_Get().inTraverseLink != nullptr &&
                           LuaAIServices_Get().inTraverseLink(ai->creature));
    return 1;
}

} // namespace

int LuaAISetActuator(lua_State* L) {
    return SetActuator(L);
}
int LuaAIForceMove(lua_State* L) {
    return ForceMove(L);
}
int LuaAIGetPathDestination(lua_State* L) {
    return GetPathDestination(L);
}
int LuaAIIsInTraverseLink(lua_State* L) {
    return IsInTraverseLink(L);
}
