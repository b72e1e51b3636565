// How a creature moves when scripts steer it without its brain: speed caps, acceleration and
// deceleration, the slow-down before corners, a navigation curve, a forced path, the pathing
// cut-out radius, direct aiming and the nearby traversal moves. Changes of the locomotion are
// requests that find the creature again when the queue scope ends.
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <cmath>
#include <iterator>

namespace {

constexpr float kRadiansPerDegree = 0.017453292f;
constexpr int32_t kScriptSpeedSlot = 6;
constexpr int32_t kSpeedSlots = 7;

const LuaCreatureServices& MoveServices() {
    return LuaCreatureServices_Get();
}

uint64_t MovingId(goSoldier* creature) {
    return GameObjectId_Of(creature->gameObject);
}

LuaCreatureLocomotionOverrides* OverridesOf(uint64_t id) {
    goSoldier* creature = LuaCreature_SoldierOfId(id);
    return creature != nullptr && MoveServices().locomotionOverrides != nullptr
               ? MoveServices().locomotionOverrides(creature)
               : nullptr;
}

// One request class for every locomotion change: the change's kind and its values.
enum eMoveChange : int32_t {
    kMaxSpeed,
    kAcceleration,
    kDeceleration,
    kSlowDown,
    kClearSlowDown,
    kNavCurve,
    kForcedPath,
    kClearForcedPath,
    kPauseForcedPath,
};

struct ModifyLocomotionRequest : RequestWithType<ModifyLocomotionRequest> {
    ModifyLocomotionRequest(uint64_t id, int32_t what) : creature(id), change(what) {}
    void Execute(RequestContext*) override {
        if (change == kMaxSpeed) {
            goSoldier* soldier = LuaCreature_SoldierOfId(creature);
            float* slots = soldier != nullptr && MoveServices().maxSpeedOverrides != nullptr
                               ? MoveServices().maxSpeedOverrides(soldier)
                               : nullptr;
            if (slots != nullptr) slots[kScriptSpeedSlot] = values[0];
            return;
        }
        LuaCreatureLocomotionOverrides* o = OverridesOf(creature);
        if (o == nullptr) return;
        switch (change) {
        case kAcceleration:
            o->accelerationOverride = values[0];
            break;
        case kDeceleration:
            o->decelerationOverride = values[0];
            break;
        case kSlowDown:
            for (int i = 0; i < 5; ++i) o->slowDownParams[i] = values[i];
            o->slowDownEnabled = 1;
            break;
        case kClearSlowDown:
            o->slowDownEnabled = 0;
            break; // the values stay
        case kNavCurve:
            o->navCurveId = curve;
            for (int i = 0; i < 5; ++i) o->navCurveParams[i] = values[i];
            break;
        case kForcedPath:
            for (int i = 0; i < kLuaForcedPathPoints; ++i)
                for (int c = 0; c < 4; ++c) o->forcedPathPoints[i][c] = points[i][c];
            o->forcedPathCount = count;
            o->forcedPathSpeed = values[0];
            o->forcedPathArrivalDistance = -1.0f;
            o->closeRangePathfindDistance = values[1];
            o->forcedPathRepeatMode = repeat;
            o->externalPathSet = 0;
            o->forcedPathPaused = 0;
            o->forcedPathActive = 1;
            break;
        case kClearForcedPath:
            for (auto& point : o->forcedPathPoints) point[0] = point[1] = point[2] = 0.0f, point[3] = 1.0f;
            o->forcedPathCount = 0;
            o->forcedPathRepeatMode = 0;
            o->forcedPathPaused = 0;
            o->forcedPathSpeed = 4.0f;
            break;
        case kPauseForcedPath:
            if (o->forcedPathCount > 0) o->forcedPathPaused = paused;
            break;
        default:
            break;
        }
    }
    uint64_t creature;
    int32_t change;
    float values[5] = {};
    uint64_t curve = 0;
    float points[kLuaForcedPathPoints][4] = {};
    int32_t count = 0;
    int32_t repeat = 0;
    uint8_t paused = 0;
};

ModifyLocomotionRequest Change(goSoldier* creature, int32_t what, float value = 0.0f) {
    ModifyLocomotionRequest request{MovingId(creature), what};
    request.values[0] = value;
    return request;
}

int SetMaxSpeedOverride(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const float value = float(luaL_checknumber(L, 2)); // every argument before the queue
    LuaGetRequestQueue(L)->Push(Change(creature, kMaxSpeed, value));
    return 0;
}
int ClearMaxSpeedOverride(lua_State* L) {
    LuaGetRequestQueue(L)->Push(Change(LuaCheckSoldier(L, 1), kMaxSpeed, -1.0f));
    return 0;
}
int GetMaxSpeedOverride(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const float* slots =
        MoveServices().maxSpeedOverrides != nullptr ? MoveServices().maxSpeedOverrides(creature) : nullptr;
    if (slots == nullptr) return 0;
    // The first set slot decides, and a negative one sets no cap.
    for (int32_t i = 0; i < kSpeedSlots; ++i) {
        if (slots[i] == -1.0f) continue;
        if (!(slots[i] >= 0.0f)) return 0;
        lua_pushnumber(L, slots[i]);
        return 1;
    }
    return 0;
}
int GetMaxSpeed(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    lua_pushnumber(L, MoveServices().maxSpeed != nullptr ? MoveServices().maxSpeed(creature) : 0.0f);
    return 1;
}
int SetAccelerationOverride(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const float value = float(luaL_checknumber(L, 2)); // every argument before the queue
    LuaGetRequestQueue(L)->Push(Change(creature, kAcceleration, value));
    return 0;
}
int ClearAccelerationOverride(lua_State* L) {
    LuaGetRequestQueue(L)->Push(Change(LuaCheckSoldier(L, 1), kAcceleration, -1.0f));
    return 0;
}
int SetDecelerationOverride(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const float value = float(luaL_checknumber(L, 2)); // every argument before the queue
    LuaGetRequestQueue(L)->Push(Change(creature, kDeceleration, value));
    return 0;
}
int ClearDecelerationOverride(lua_State* L) {
    LuaGetRequestQueue(L)->Push(Change(LuaCheckSoldier(L, 1), kDeceleration, -1.0f));
    return 0;
}
int SetLocomotionSlowDownBehavior(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    ModifyLocomotionRequest request = Change(creature, kSlowDown);
    for (int i = 0; i < 5; ++i) request.values[i] = float(luaL_checknumber(L, 2 + i));
    LuaGetRequestQueue(L)->Push(request);
    return 0;
}
int ClearLocomotionSlowDownBehavior(lua_State* L) {
    LuaGetRequestQueue(L)->Push(Change(LuaCheckSoldier(L, 1), kClearSlowDown));
    return 0;
}

int SetNavCurve(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    ModifyLocomotionRequest request = Change(creature, kNavCurve);
    const LuaUntagged box = LuaUntagUserdata(L, 2);
    if (box.body != nullptr && box.desc == &g_LuaClassNavCurve &&
        (lua_type(L, 2) != LUA_TUSERDATA || lua_rawlen(L, 2) >= kLuaBoxSize)) {
        const uint64_t id = static_cast<const LuaBoxBody*>(box.body)->word1;
        // A curve that no longer resolves names none.
        request.curve = GameObjectId_Resolve(id) != nullptr ? id : 0;
    }
    if (lua_istable(L, 3)) {
        static const char* const kFields[5] = {"Radius", "MaxTranslationAngle", "MaxRotationAngle",
                                               "MaxPadAngle", "TaperDistance"};
        for (int i = 0; i < 5; ++i) {
            lua_getfield(L, 3, kFields[i]);
            const float value = float(luaL_checknumber(L, -1));
            lua_pop(L, 1);
            request.values[i] = i >= 1 && i <= 3 ? value * kRadiansPerDegree : value;
        }
    } else {
        request.values[3] = 3.1415927f; // a full half-turn of the pad
    }
    LuaGetRequestQueue(L)->Push(request);
    return 0;
}

int GetNavCurve(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const LuaCreatureLocomotionOverrides* o = MoveServices().locomotionOverrides != nullptr
                                                  ? MoveServices().locomotionOverrides(creature)
                                                  : nullptr;
    if (o == nullptr || o->navCurveId == 0 || MoveServices().pushNavCurve == nullptr ||
        !MoveServices().pushNavCurve(L, o->navCurveId))
        lua_pushnil(L);
    return 1;
}

int SetForcedPath(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const double repeat = luaL_checknumber(L, 2);
    const float speed = float(luaL_checknumber(L, 3));
    ModifyLocomotionRequest request = Change(creature, kForcedPath, speed);
    for (auto& point : request.points) point[0] = point[1] = point[2] = 0.0f, point[3] = 1.0f;
    const int32_t n = MoveServices().navPathPoints != nullptr
                          ? MoveServices().navPathPoints(L, 4, request.points, kLuaForcedPathPoints)
                          : -1;
    if (n < 0) LuaRaiseUnboxError(L, 4, &g_LuaClassNavPath);
    request.count = n < kLuaForcedPathPoints ? n : kLuaForcedPathPoints; // the rest are dropped
    request.repeat = std::isfinite(repeat) && std::fabs(repeat) < 2147483647.0 ? int32_t(repeat) : 0;
    bool closeRange = false;
    if (lua_istable(L, 5)) {
        lua_getfield(L, 5, "AllowCloseRangePathfind");
        closeRange = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
    }
    request.values[1] = closeRange ? 0.5f : -1.0f;
    LuaGetRequestQueue(L)->Push(request);
    return 0;
}
int ClearForcedPath(lua_State* L) {
    LuaGetRequestQueue(L)->Push(Change(LuaCheckSoldier(L, 1), kClearForcedPath));
    return 0;
}
int PauseForcedPath(lua_State* L) {
    ModifyLocomotionRequest request = Change(LuaCheckSoldier(L, 1), kPauseForcedPath);
    request.paused = lua_toboolean(L, 2) ? 1 : 0;
    LuaGetRequestQueue(L)->Push(request);
    return 0;
}

// Soldiers only: any other creature has no such radius, and is left alone.
int SetPathingCutOutRadius(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const float radius = float(luaL_checknumber(L, 2));
    if (LuaCreature_IsSoldierKind(creature)) creature->stance.pathingCutOutRadius = radius;
    return 0;
}
int GetPathingCutOutRadius(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    lua_pushnumber(L, LuaCreature_IsSoldierKind(creature) ? creature->stance.pathingCutOutRadius : 0.0f);
    return 1;
}

int GetMovementPriority(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    int32_t priority = 0;
    if (MoveServices().movementPriority == nullptr || !MoveServices().movementPriority(creature, &priority))
        luaL_error(L, "Unable to retrieve movement priority: creature's motion controller is missing!");
    lua_pushnumber(L, priority);
    return 1;
}

int SetDirectAimingModeIsEnabled(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    uint8_t* flag =
        MoveServices().directAimingMode != nullptr ? MoveServices().directAimingMode(creature) : nullptr;
    if (flag != nullptr) *flag = lua_toboolean(L, 2) ? 1 : 0;
    return 0;
}
int GetDirectAimingModeIsEnabled(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const uint8_t* flag =
        MoveServices().directAimingMode != nullptr ? MoveServices().directAimingMode(creature) : nullptr;
    lua_pushboolean(L, flag != nullptr && *flag != 0);
    return 1;
}

int IsNearTraversalMove(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    Mat44 world;
    creature->GetWorldMatrix(&world);
    const float at[3] = {Vec4_GetX(world.r[3]), Vec4_GetY(world.r[3]), Vec4_GetZ(world.r[3])};
    const uint64_t hash = StringHash64NoCase(luaL_checkstring(L, 2));
    if (!lua_isnumber(L, 3)) luaL_argerror(L, 3, "Expected maxDistanceXZ.");
    if (!lua_isnumber(L, 4)) luaL_argerror(L, 4, "Expected maxDistanceY.");
    const float maxXZ = float(lua_tonumber(L, 3)), maxY = float(lua_tonumber(L, 4));
    const LuaCreatureTraversal* traversal =
        MoveServices().traversal != nullptr ? MoveServices().traversal(creature) : nullptr;
    bool near = false;
    if (traversal != nullptr) {
        int32_t filled = 0;
        for (const LuaCreatureTraversalSlot& slot : traversal->slots)
            if (slot.first != nullptr && slot.moveName != nullptr) ++filled;
        for (int32_t i = 0; i < filled && !near; ++i) {
            const LuaCreatureTraversalSlot& slot = traversal->slots[i];
            const uint64_t slotHash =
                slot.moveName != nullptr && slot.moveName[0] != '\0' ? StringHash64NoCase(slot.moveName) : 0;
            if (slotHash != hash) continue;
            const float dx = slot.start[0] - at[0], dy = slot.start[1] - at[1], dz = slot.start[2] - at[2];
            near = std::sqrt(dx * dx + dz * dz) < maxXZ && std::fabs(dy) < maxY;
        }
    }
    lua_pushboolean(L, near);
    return 1;
}

#define WYRM_ROW(name)                                                                                       \
    { StringHash64(#name), #name, &name }
LuaClassFunctionEntry g_movementRows[] = {
    WYRM_ROW(SetMaxSpeedOverride),
    WYRM_ROW(ClearMaxSpeedOverride),
    WYRM_ROW(GetMaxSpeedOverride),
    WYRM_ROW(GetMaxSpeed),
    WYRM_ROW(SetAccelerationOverride),
    WYRM_ROW(ClearAccelerationOverride),
    WYRM_ROW(SetDecelerationOverride),
    WYRM_ROW(ClearDecelerationOverride),
    WYRM_ROW(SetLocomotionSlowDownBehavior),
    WYRM_ROW(ClearLocomotionSlowDownBehavior),
    WYRM_ROW(SetNavCurve),
    WYRM_ROW(GetNavCurve),
    WYRM_ROW(SetForcedPath),
    WYRM_ROW(ClearForcedPath),
    WYRM_ROW(PauseForcedPath),
    WYRM_ROW(SetPathingCutOutRadius),
    WYRM_ROW(GetPathingCutOutRadius),
    WYRM_ROW(GetMovementPriority),
    WYRM_ROW(SetDirectAimingModeIsEnabled),
    WYRM_ROW(GetDirectAimingModeIsEnabled),
    WYRM_ROW(IsNearTraversalMove),
};
#undef WYRM_ROW

} // namespace

LuaCreatureRows LuaCreature_MovementMethodRows() {
    return {g_movementRows, int32_t(std::size(g_movementRows))};
}
