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
// The last of the seven slots, so for GetMaxSpeedOverride a cap set in any earlier slot comes
// before the script's own.
constexpr int32_t kScriptSpeedSlot = 6;
// Must not exceed the length of the array that maxSpeedOverrides returns, since the getter walks
// this many entries.
constexpr int32_t kSpeedSlots = 7;

const LuaCreatureServices& MoveServices() {
    return LuaCreatureServices_Get();
}

uint64_t MovingId(goSoldier* creature) {
    return GameObjectId_Of(creature->gameObject);
}

// The speed cap is the soldier's slot; every other change is the locomotion controller's.
struct SetMaxSpeedOverrideRequest : RequestWithType<SetMaxSpeedOverrideRequest> {
    SetMaxSpeedOverrideRequest(uint64_t id, float value) : creature(id), speed(value) {}
    void Execute(RequestContext*) override {
        goSoldier* soldier = LuaCreature_SoldierOfId(creature);
        float* slots = soldier != nullptr && MoveServices().maxSpeedOverrides != nullptr
                           ? MoveServices().maxSpeedOverrides(soldier)
                           : nullptr;
        // A speed of -1 marks the slot as unset; ClearMaxSpeedOverride posts exactly that value.
        if (slots != nullptr) slots[kScriptSpeedSlot] = speed;
    }
    uint64_t creature;
    float speed;
};

// One request class for every controller change: the change travels whole.
struct ModifyLocomotionRequest : RequestWithType<ModifyLocomotionRequest> {
    ModifyLocomotionRequest(uint64_t id, int32_t kind) : creature(id) { change.kind = kind; }
    void Execute(RequestContext*) override {
        // A creature gone, or one without a controller: nothing.
        goSoldier* soldier = LuaCreature_SoldierOfId(creature);
        if (soldier != nullptr && MoveServices().changeLocomotion != nullptr)
            (void)MoveServices().changeLocomotion(soldier, change);
    }
    uint64_t creature;
    // Held by value, so the request needs neither the Lua stack nor the caller's locals when it
    // runs.
    LuaLocomotionChange change;
};

// Fills only the kind and values[0]. Callers whose change needs more set the other fields on the
// returned request before they push it.
ModifyLocomotionRequest Change(goSoldier* creature, int32_t kind, float value = 0.0f) {
    ModifyLocomotionRequest request{MovingId(creature), kind};
    request.change.values[0] = value;
    return request;
}

int SetMaxSpeedOverride(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const float value = float(luaL_checknumber(L, 2)); // every argument before the queue
    LuaGetRequestQueue(L)->Push(SetMaxSpeedOverrideRequest{MovingId(creature), value});
    return 0;
}
int ClearMaxSpeedOverride(lua_State* L) {
    LuaGetRequestQueue(L)->Push(SetMaxSpeedOverrideRequest{MovingId(LuaCheckSoldier(L, 1)), -1.0f});
    return 0;
}
// Reads the slots as they are now, so a cap posted earlier in the same queue scope does not show
// yet. With no cap it returns no value at all.
int GetMaxSpeedOverride(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const float* slots =
        MoveServices().maxSpeedOverrides != nullptr ? MoveServices().maxSpeedOverrides(creature) : nullptr;
    if (slots == nullptr) return 0;
    // The first set slot decides, and a negative one sets no cap.
    for (int32_t i = 0; i < kSpeedSlots; ++i) {
        // With {-1, -1, 3, -1, -1, -1, 5} the result is 3: unset slots are passed over and the
        // script's 5 is never reached.
        if (slots[i] == -1.0f) continue;
        // Negated so that NaN ends here along with the negative values. A -2 in slot 0 means no
        // cap even if slot 6 holds 5.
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
    LuaGetRequestQueue(L)->Push(Change(creature, kLuaLocoAcceleration, value));
    return 0;
}
int ClearAccelerationOverride(lua_State* L) {
    // Here -1 stands for no override, as it does for the speed cap; the deceleration works the
    // same way.
    LuaGetRequestQueue(L)->Push(Change(LuaCheckSoldier(L, 1), kLuaLocoAcceleration, -1.0f));
    return 0;
}
int SetDecelerationOverride(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const float value = float(luaL_checknumber(L, 2)); // every argument before the queue
    LuaGetRequestQueue(L)->Push(Change(creature, kLuaLocoDeceleration, value));
    return 0;
}
int ClearDecelerationOverride(lua_State* L) {
    LuaGetRequestQueue(L)->Push(Change(LuaCheckSoldier(L, 1), kLuaLocoDeceleration, -1.0f));
    return 0;
}
// Arguments 2 to 6 are all required numbers and land in values[0] to values[4] in that order. A
// bad one raises its error before anything is queued.
int SetLocomotionSlowDownBehavior(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    ModifyLocomotionRequest request = Change(creature, kLuaLocoSlowDown);
    for (int i = 0; i < 5; ++i) request.change.values[i] = float(luaL_checknumber(L, 2 + i));
    LuaGetRequestQueue(L)->Push(request);
    return 0;
}
int ClearLocomotionSlowDownBehavior(lua_State* L) {
    // Clearing has a kind of its own here, not a -1 value as with acceleration.
    LuaGetRequestQueue(L)->Push(Change(LuaCheckSoldier(L, 1), kLuaLocoClearSlowDown));
    return 0;
}

// Takes (creature, curve [, settings table]). If argument 2 is not a nav curve, no error is raised
// and change.curve stays as it was constructed.
int SetNavCurve(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    ModifyLocomotionRequest request = Change(creature, kLuaLocoNavCurve);
    const LuaUntagged box = LuaUntagUserdata(L, 2);
    // The class must match and a full userdata must be at least a whole box long, because the next
    // line reads the body as a LuaBoxBody. The length test applies to full userdata only.
    if (box.body != nullptr && box.desc == &g_LuaClassNavCurve &&
        (lua_type(L, 2) != LUA_TUSERDATA || lua_rawlen(L, 2) >= kLuaBoxSize)) {
        const uint64_t id = static_cast<const LuaBoxBody*>(box.body)->word1;
        // A curve that no longer resolves names none.
        request.change.curve = GameObjectId_Resolve(id) != nullptr ? id : 0;
    }
    // Once a table is given, all five fields are required: a missing one reads as nil, and
    // luaL_checknumber raises an error.
    if (lua_istable(L, 3)) {
        static const char* const kFields[5] = {"Radius", "MaxTranslationAngle", "MaxRotationAngle",
                                               "MaxPadAngle", "TaperDistance"};
        for (int i = 0; i < 5; ++i) {
            lua_getfield(L, 3, kFields[i]);
            const float value = float(luaL_checknumber(L, -1));
            lua_pop(L, 1);
            // Fields 1 to 3 are the angles, which scripts give in degrees: 90 is stored as about
            // 1.5708. Radius and TaperDistance pass through unchanged.
            request.change.values[i] = i >= 1 && i <= 3 ? value * kRadiansPerDegree : value;
        }
    } else {
        request.change.values[3] = 3.1415927f; // a full half-turn of the pad
    }
    LuaGetRequestQueue(L)->Push(request);
    return 0;
}

// Returns one value in every case: what pushNavCurve pushed, or nil. The service must therefore
// leave exactly one value on the stack when it returns true.
int GetNavCurve(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const uint64_t curve =
        MoveServices().locomotionNavCurve != nullptr ? MoveServices().locomotionNavCurve(creature) : 0;
    if (curve == 0 || MoveServices().pushNavCurve == nullptr || !MoveServices().pushNavCurve(L, curve))
        lua_pushnil(L);
    return 1;
}

// Takes (creature, repeat mode, speed, path [, options]). All arguments are read and checked
// before the push, so an error leaves any earlier path in place.
int SetForcedPath(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const double repeat = luaL_checknumber(L, 2);
    const float speed = float(luaL_checknumber(L, 3));
    ModifyLocomotionRequest request = Change(creature, kLuaLocoForcedPath);
    LuaLocomotionChange& change = request.change;
    change.speed = speed;
    // Presets every point to the origin with w = 1, so entries the path does not fill still hold
    // defined values.
    for (auto& point : change.points) point[0] = point[1] = point[2] = 0.0f, point[3] = 1.0f;
    // A negative result means argument 4 could not be read as a path. A missing service takes the
    // same way into the error below.
    const int32_t n = MoveServices().navPathPoints != nullptr
                          ? MoveServices().navPathPoints(L, 4, change.points, kLuaForcedPathPoints)
                          : -1;
    if (n < 0) LuaRaiseUnboxError(L, 4, &g_LuaClassNavPath);
    // The count can be larger than the room in change.points, so it is cut to the number of points
    // actually stored.
    change.count = n < kLuaForcedPathPoints ? n : kLuaForcedPathPoints; // the rest are dropped
    // Casting a double that int32_t cannot hold is undefined, so the range is tested first. 2.7
    // becomes 2; NaN, infinity and 3e9 become 0.
    change.repeatMode = std::isfinite(repeat) && std::fabs(repeat) < 2147483647.0 ? int32_t(repeat) : 0;
    bool closeRange = false;
    if (lua_istable(L, 5)) {
        lua_getfield(L, 5, "AllowCloseRangePathfind");
        closeRange = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
    }
    // Without an options table, or without the field in it, the distance is -1, the same as for
    // false.
    change.closeRangeDistance = closeRange ? 0.5f : -1.0f;
    LuaGetRequestQueue(L)->Push(request);
    return 0;
}
int ClearForcedPath(lua_State* L) {
    LuaGetRequestQueue(L)->Push(Change(LuaCheckSoldier(L, 1), kLuaLocoClearForcedPath));
    return 0;
}
int PauseForcedPath(lua_State* L) {
    ModifyLocomotionRequest request = Change(LuaCheckSoldier(L, 1), kLuaLocoPauseForcedPath);
    // A missing second argument counts as false, so calling this with the creature alone sends
    // paused = 0.
    request.change.paused = lua_toboolean(L, 2) ? 1 : 0;
    LuaGetRequestQueue(L)->Push(request);
    return 0;
}

// Soldiers only: any other creature has no such radius, and is left alone.
int SetPathingCutOutRadius(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    const float radius = float(luaL_checknumber(L, 2));
    // Written at once, not through a request, so GetPathingCutOutRadius sees the new value within
    // the same scope.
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
    // luaL_error does not return, so the push below runs only with a priority the service has
    // filled in.
    if (MoveServices().movementPriority == nullptr || !MoveServices().movementPriority(creature, &priority))
        luaL_error(L, "Unable to retrieve movement priority: creature's motion controller is missing!");
    lua_pushnumber(L, priority);
    return 1;
}

int SetDirectAimingModeIsEnabled(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    // The service hands out the address of the flag itself, so the change takes effect at once. A
    // null address makes the call do nothing.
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

// Takes (creature, move name, maxDistanceXZ, maxDistanceY) and tells whether a traversal slot with
// that move starts within both distances of the creature. A creature without traversal data gives
// false.
int IsNearTraversalMove(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    Mat44 world;
    creature->GetWorldMatrix(&world);
    // The last row of the world matrix holds the position.
    const float at[3] = {Vec4_GetX(world.r[3]), Vec4_GetY(world.r[3]), Vec4_GetZ(world.r[3])};
    const uint64_t hash = StringHash64NoCase(luaL_checkstring(L, 2));
    // lua_isnumber also accepts strings that convert to a number, and so does the lua_tonumber
    // call below.
    if (!lua_isnumber(L, 3)) luaL_argerror(L, 3, "Expected maxDistanceXZ.");
    if (!lua_isnumber(L, 4)) luaL_argerror(L, 4, "Expected maxDistanceY.");
    const float maxXZ = float(lua_tonumber(L, 3)), maxY = float(lua_tonumber(L, 4));
    const LuaCreatureTraversal* traversal =
        MoveServices().traversal != nullptr ? MoveServices().traversal(creature) : nullptr;
    bool near = false;
    if (traversal != nullptr) {
        // The number of filled slots becomes the bound of the search, which therefore relies on
        // the filled slots standing at the front of the array.
        int32_t filled = 0;
        for (const LuaCreatureTraversalSlot& slot : traversal->slots)
            if (slot.first != nullptr && slot.moveName != nullptr) ++filled;
        for (int32_t i = 0; i < filled && !near; ++i) {
            const LuaCreatureTraversalSlot& slot = traversal->slots[i];
            // Hashed without regard to case, like the name from the script, so the two can be
            // compared. A null or empty name counts as hash 0.
            const uint64_t slotHash =
                slot.moveName != nullptr && slot.moveName[0] != '\0' ? StringHash64NoCase(slot.moveName) : 0;
            // Several slots may carry the same move, so the search goes on until one of them is
            // near enough.
            if (slotHash != hash) continue;
            const float dx = slot.start[0] - at[0], dy = slot.start[1] - at[1], dz = slot.start[2] - at[2];
            // Ground distance and height are tested apart, and both limits are exclusive. With dx
            // = 3 and dz = 4 the distance is 5: a maxXZ of 5 is not near, 5.1 is, as long as the
            // height difference is below maxY.
            near = std::sqrt(dx * dx + dz * dz) < maxXZ && std::fabs(dy) < maxY;
        }
    }
    lua_pushboolean(L, near);
    return 1;
}

// Derives the hash, the text and the function from one identifier, so the three cannot disagree.
// The C++ function name is thus the name scripts call, and renaming a function changes the script
// interface.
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

// The result points into the static table above, which lives as long as the program, and the count
// follows the table's size by itself.
LuaCreatureRows LuaCreature_MovementMethodRows() {
    return {g_movementRows, int32_t(std::size(g_movementRows))};
}
