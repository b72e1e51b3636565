/*
 * Gives the level scripts their functions on boats: reads of docking state, beach point and
 * velocity, and switches for the pad, speed control and auto rotation. Most take a game object as
 * argument 1 and look up the active vehicle on it; when there is none, the setters change nothing.
 * The global speed control and the time-in-boat timer go to Boat_Globals() instead, and the
 * approaching and story boats are kept in g_values between calls. BoatLua_Init() attaches the
 * function table to the Lua class.
 */
#include "gameplay/vehicles/boat_lua.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/vehicles/boat.h"
#include "gameplay/vehicles/boat_math.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"

namespace tb {

namespace {

// Holds object ids, not pointers, so a boat that has gone since can be noticed when its id is
// resolved.
BoatLuaValues g_values;

goGameObject* ObjectArg(lua_State* L) {
    goClient* c = LuaToObjectArg(L, 1);
    if (c == nullptr || !c->IsGameObject()) LuaRaiseUnboxError(L, 1, &g_LuaClassGameObject);
    return static_cast<goGameObject*>(c);
}

// Null when no active vehicle is on the object, so callers must test it. The cast holds because
// the active look-up answers no vehicle but boats.
Boat* BoatArg(lua_State* L) {
    return static_cast<Boat*>(Vehicle::FindActiveOnGameObject(ObjectArg(L)));
}

/// The fields in order into `out`, stored only once every one of them was read.
template <size_t N> void ReadFloats(lua_State* L, int index, const char* const (&keys)[N], float* out) {
    // luaL_checknumber leaves the function by a Lua error on a missing or non-numeric field.
    // Reading into a local array first means such an error leaves `out` whole, not half new and
    // half old.
    float values[N];
    for (size_t i = 0; i < N; ++i) {
        lua_getfield(L, index, keys[i]);
        values[i] = static_cast<float>(luaL_checknumber(L, lua_gettop(L)));
        lua_pop(L, 1);
    }
    for (size_t i = 0; i < N; ++i) out[i] = values[i];
}

// The order must match the members of SpeedControlData, which ReadSpeedControl() fills by
// position. The size assert below catches a missing key but not two swapped ones.
constexpr const char* kSpeedKeys[] = {"TargetMaxSpeed",         "TargetMaxRotationSpeed",
                                      "TargetAcceleration",     "TargetAngularAcceleration",
                                      "MaxSpeedChangeRate",     "MaxRotationSpeedChangeRate",
                                      "AccelerationChangeRate", "AngularAccelerationChangeRate"};
// EnableAutoRotating() reads these by position: 0 the threshold, 1 and 2 the slow pair, 3 and 4
// the fast pair.
constexpr const char* kAutoKeys[] = {"AutoRotationLinearSpeedThreshold", "AutoRotationLinearAccelerationSlow",
                                     "AutoRotationAngularAccelerationSlow",
                                     "AutoRotationLinearAccelerationFast",
                                     "AutoRotationAngularAccelerationFast"};
static_assert(sizeof(SpeedControlData) == sizeof(float) * std::size(kSpeedKeys));

void ReadSpeedControl(lua_State* L, int index, SpeedControlData* out) {
    float v[std::size(kSpeedKeys)];
    ReadFloats(L, index, kSpeedKeys, v);
    *out = SpeedControlData{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
}

void PushV3(lua_State* L, V3 v) {
    const float xyz[3] = {v.x, v.y, v.z};
    LuaPushVector(L, xyz);
}

int GetDockingState(lua_State* L) {
    Boat* boat = BoatArg(L);
    if (boat == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushnumber(L, boat->dockingState);
    return 1;
}

int GetBeachPoint(lua_State* L) {
    Boat* boat = BoatArg(L);
    if (boat == nullptr || !boat->beachPointValid) {
        lua_pushnil(L);
        return 1;
    }
    PushV3(L, boat->beachPoint);
    PushV3(L, boat->beachDirection);
    lua_pushnumber(L, boat->beachSide);
    return 3;
}

int GetLinearVelocity(lua_State* L) {
    Boat* boat = BoatArg(L);
    if (boat == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    PushV3(L, boat->linearVelocity);
    return 1;
}

int SetApproachingBoat(lua_State* L) {
    goGameObject* object = ObjectArg(L);
    // An object without an active vehicle leaves the earlier approaching boat in place.
    if (Vehicle::FindActiveOnGameObject(object) != nullptr)
        g_values.approachingBoat = GameObjectId_Of(object);
    return 0;
}

int GetPlayerBoat(lua_State* L) {
    const BoatHost& host = Boat_Host();
    if (goGameObject* riding =
            host.playerVehicleCreature != nullptr ? host.playerVehicleCreature() : nullptr) {
        LuaPushGameObjectOrNil(L, riding);
        return 1;
    }
    // Not riding, the player's boat is the one last marked as approached. Its id may have outlived
    // the object or its vehicle, so both are checked again, and the script gets the creature
    // object rather than the object that was marked.
    goGameObject* object =
        g_values.approachingBoat != 0 ? GameObjectId_Resolve(g_values.approachingBoat) : nullptr;
    if (object == nullptr || Vehicle::FindActiveOnGameObject(object) == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    LuaPushGameObjectOrNil(L, host.creatureObjectOf != nullptr ? host.creatureObjectOf(object) : nullptr);
    return 1;
}

int EnableBoatControl(lua_State* L) {
    if (Boat* boat = BoatArg(L)) boat->controlEnabled = lua_toboolean(L, 2) ? 1 : 0;
    return 0;
}

int SetOverrideSpeedControlData(lua_State* L) {
    Boat* boat = BoatArg(L);
    if (boat == nullptr) return 0;
    // Read before the flag is raised: a bad table ends the call here with the former data and flag
    // untouched.
    ReadSpeedControl(L, 2, &boat->overrideSpeedControl);
    boat->overrideSpeedControlActive = 1;
    return 0;
}

int ClearOverrideSpeedControlData(lua_State* L) {
    if (Boat* boat = BoatArg(L)) {
        boat->overrideSpeedControlActive = 0;
        boat->overrideSpeedControl = SpeedControlData{};
    }
    return 0;
}

int SetGlobalSpeedControlData(lua_State* L) {
    ReadSpeedControl(L, 1, &Boat_Globals().globalSpeedControl);
    Boat_Globals().globalSpeedControlActive = 1;
    return 0;
}

int ClearGlobalSpeedControlData(lua_State*) {
    Boat_Globals().globalSpeedControlActive = 0;
    Boat_Globals().globalSpeedControl = SpeedControlData{};
    return 0;
}

int KeepTimeInBoatWhenDocking(lua_State*) {
    // A repeated call starts the timer again from 10.
    Boat_Globals().keepTimeInBoatTimer = 10.0f;
    Boat_Globals().keepTimeInBoatActive = 1;
    return 0;
}

int EnableAutoRotating(lua_State* L) {
    Boat* boat = BoatArg(L);
    if (boat == nullptr) return 0;
    float v[std::size(kAutoKeys)];
    ReadFloats(L, 2, kAutoKeys, v);
    const V3 velocity = boat->body != nullptr ? boat->body->LinearVelocity() : V3{};
    const float sq = boatmath::Dot(velocity, velocity);
    // A square below the smallest normal float counts as standing still.
    const float speed = sq < 1.1754944e-38f ? 0.0f : std::sqrt(sq);
    // Chosen once, by the speed at the switch.
    const bool fast = v[0] < speed;
    // A speed equal to the threshold is slow: with a threshold of 5, 5 takes v[1] and v[2], 6
    // takes v[3] and v[4].
    boat->EnableAutoRotation(fast ? v[3] : v[1], fast ? v[4] : v[2]);
    return 0;
}

int IsAutoRotating(lua_State* L) {
    Boat* boat = BoatArg(L);
    if (boat == nullptr) return 0;
    lua_pushboolean(L, boat->autoRotating != 0);
    return 1;
}

int FindAndCacheStoryBoat(lua_State*) {
    // A search that finds nothing keeps the id cached before; ClearStoryBoat() is what empties it.
    if (goGameObject* found = Boat_Host().findStoryBoat != nullptr ? Boat_Host().findStoryBoat() : nullptr)
        g_values.cachedStoryBoat = GameObjectId_Of(found);
    return 0;
}

int ClearStoryBoat(lua_State*) {
    g_values.cachedStoryBoat = 0;
    return 0;
}

// Hash and name come from the same literal, so the two cannot drift apart.
#define BOAT_ROW(name, function)                                                                             \
    { StringHash64(name), name, &function }
// The row of zeros closes the table, so new rows go above it. Scripts call the quoted names, some
// of which differ from the functions behind them.
constinit LuaClassFunctionEntry g_boatFunctions[] = {
    BOAT_ROW("GetDockingState", GetDockingState),
    BOAT_ROW("GetBeachPoint", GetBeachPoint),
    BOAT_ROW("GetLinearVelocity", GetLinearVelocity),
    BOAT_ROW("SetApproachingBoat", SetApproachingBoat),
    BOAT_ROW("GetPlayerBoat", GetPlayerBoat),
    BOAT_ROW("EnableBoatControl", EnableBoatControl),
    BOAT_ROW("SetOverrideSpeedControlData", SetOverrideSpeedControlData),
    BOAT_ROW("ClearOverrideSpeedControlData", ClearOverrideSpeedControlData),
    BOAT_ROW("SetGlobalSpeedControlData", SetGlobalSpeedControlData),
    BOAT_ROW("ClearGlobalSpeedControlData", ClearGlobalSpeedControlData),
    BOAT_ROW("XXX_KeepTimeInBoatWhenDocking", KeepTimeInBoatWhenDocking),
    BOAT_ROW("EnableIsLimitedRotationControlModeAutoRotating", EnableAutoRotating),
    BOAT_ROW("IsLimitedRotationControlModeAutoRotating", IsAutoRotating),
    BOAT_ROW("FindAndCacheSelvaneBoat", FindAndCacheStoryBoat),
    BOAT_ROW("ClearSelvaneBoat", ClearStoryBoat),
    {0, nullptr, nullptr},
};
#undef BOAT_ROW

constinit bool g_boatClassReady = false;

} // namespace

BoatLuaValues& BoatLua_Values() {
    return g_values;
}

void BoatLua_Init() {
    if (g_boatClassReady) return;
    // Set before attaching, so that a repeated call does not attach the rows twice.
    g_boatClassReady = true;
    LuaClass_AttachRows(&g_LuaClassBoat, kLuaRowsFunctions, g_boatFunctions);
}

} // namespace tb
