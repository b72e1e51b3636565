// The "Level" class's static functions and instance methods: finders over the level's objects
// and waypoint clients, level-script variables (read at once, written by a request), broadcasts,
// the sky-effect object lists and the package header's version.
#include "lua/api/lua_level.h"

#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "core/text/string_utils.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/server/go_server.h"
#include "lua/api/lua_api_args.h"
#include "lua/api/lua_curve.h"
#include "lua/api/lua_script_target.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/clients/lua_client_base.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/hooks/lua_object_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_context.h"
#include "lua/lua_neighbours.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kLevelFindCapacity = kLuaObjectListCapacity; // 128
constexpr int32_t kLevelPathTableCapacity = 64;
constexpr int32_t kLevelPathSingleCapacity = 8;
constexpr uint8_t kWaypointNavCurve = 1;
constexpr uint8_t kWaypointTraversePath = 3;

// The range of a finder: only with a Vector in argument 3 and a number in argument 4.
struct LevelFindRange {
    bool use = false;
    float position[4] = {};
    float radiusSquared = -1.0f;
};

// A missing or mistyped position or radius is no error: the range stays unused and the whole level
// is searched. Numeric text passes as a radius, since lua_isnumber accepts it. A radius of 10 is
// kept as 100, and -3 acts like 3 because it is squared.
LevelFindRange LevelReadRange(lua_State* L) {
    LevelFindRange range;
    if (lua_isnumber(L, 4) && LuaToVector(L, 3, range.position)) {
        const double radius = lua_tonumber(L, 4);
        range.use = true;
        range.radiusSquared = static_cast<float>(radius * radius);
    }
    return range;
}

bool LevelInRange(goGameObject* object, const LevelFindRange& range) {
    // Inactive objects never match, even when no range was given.
    if (object == nullptr || !object->IsActive()) return false;
    if (!range.use || range.radiusSquared < 0.0f) return true;
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    float at[4];
    // Row 3 of the world matrix holds the position; the fourth component is copied along but takes
    // no part in the distance.
    std::memcpy(at, &world.r[3], sizeof at);
    const float dx = at[0] - range.position[0];
    const float dy = at[1] - range.position[1];
    const float dz = at[2] - range.position[2];
    // Squared values are compared, which avoids a square root. An object exactly at the radius is
    // still in range.
    return dx * dx + dy * dy + dz * dz <= range.radiusSquared;
}

// Visits the level's registered objects in slot order (load array, then spawn array).
template <class Fn> void LevelForEachObject(const wadContext* level, Fn&& fn) {
    // A level without a pool has no objects to visit, so the callers see an empty result and no
    // error.
    GameObjectPool* pool = GameObjectPool_Find(level->wadId);
    if (pool == nullptr) return;
    for (int spawn = 0; spawn < 2; ++spawn) {
        goGameObject** entries = spawn != 0 ? pool->spawnEntries : pool->loadEntries;
        const uint32_t capacity = spawn != 0 ? pool->spawnCapacity : pool->loadCapacity;
        // The whole capacity is walked because free slots can lie between used ones. When fn
        // answers true the function returns, so the spawn array is not visited either.
        for (uint32_t i = 0; i < capacity && entries != nullptr; ++i)
            if (entries[i] != nullptr && fn(entries[i])) return;
    }
}

// Fills a LuaObjectList for both finder forms. The list's top is the index of the last object, so
// top + 1 is the count and an empty list has a negative top.
struct LevelCollect {
    LuaObjectList* list;
    bool single;
    // Adds; answers whether the search ends.
    bool Add(goGameObject* object) {
        // Keeps the write below within the 128 entries.
        if (list->top + 1 >= kLevelFindCapacity) return true;
        list->objects[++list->top] = object;
        // Ends the search at the first object in the single form, otherwise as soon as the list is
        // full: the 128th object lands at index 127 and answers true.
        return single || list->top + 1 >= kLevelFindCapacity;
    }
};

// Takes one of two ways: a name with '*' is matched against every object of the level, any other
// name goes through the named-object map without walking the pools.
void LevelFindGameObjects(wadContext* level, const char* name, const LevelFindRange& range, bool single,
                          LuaObjectList* list) {
    LevelCollect collect{list, single};
    if (std::strchr(name, '*') != nullptr) {
        // Add comes last in the condition, so only an active object in range with a matching name
        // is collected, and the walk stops just when Add says so.
        LevelForEachObject(level, [&](goGameObject* object) {
            return LevelInRange(object, range) && WildcardMatchNoCase(object->GetName(), name) &&
                   collect.Add(object);
        });
        return;
    }
    if (std::strcmp(name, "Boat00") == 0) {
        // The level's boats are the owners of the physics server's vehicle clients of kind 3:
        // a seam until the vehicles publish them (none is found).
        return;
    }
    // The named-object map keys names from their third character (after the two-letter kind);
    // the whole name is compared as well, so another kind of the same tail is no match.
    const size_t length = std::strlen(name);
    void* const* first = nullptr;
    // The length test keeps name + 2 inside the string; a name shorter than two characters finds
    // nothing.
    const uint32_t count =
        length >= 2 ? wadContext::FindNamedObject(level, StringHash64NoCase(name + 2), &first) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        auto* object = static_cast<goGameObject*>(first[i]);
        if (object == nullptr || strcasecmp(object->GetName(), name) != 0 || !LevelInRange(object, range))
            continue;
        if (collect.Add(object)) return;
    }
}

const char* LevelCheckName(lua_State* L, int index) {
    return luaL_checkstring(L, index);
}

// Reads (level, name, position, radius) and collects.
void LevelFindFromArguments(lua_State* L, bool single, LuaObjectList* list) {
    // Scripts pass the level first, the name second and the optional position and radius third and
    // fourth. A wrong level or name raises an error before any search.
    wadContext* level = LuaCheckLevel(L, 1);
    const char* name = LevelCheckName(L, 2);
    LevelFindGameObjects(level, name, LevelReadRange(L), single, list);
}

int LevelFindGameObjectsLua(lua_State* L) {
    LuaObjectList list;
    LevelFindFromArguments(L, false, &list);
    LuaPushGameObjectArray(L, &list);
    return 1;
}

int LevelFindGameObjectLua(lua_State* L) {
    LuaObjectList list;
    LevelFindFromArguments(L, true, &list);
    // Without a match no value is returned, not an explicit nil. In an assignment a script still
    // reads nil.
    if (list.top < 0) return 0;
    LuaPushGameObjectOrNil(L, list.objects[0]);
    return 1;
}

int LevelFindGameObjectsByMarkerLua(lua_State* L) {
    LuaCheckLevel(L, 1);
    if (lua_type(L, 2) != LUA_TSTRING) (void)luaL_checknumber(L, 2);
    (void)LevelReadRange(L);
    // The entity contexts' markers are the level entities' (a seam row): no object carries one.
    lua_newtable(L);
    return 1;
}

// Iteration: state {1: the server's object index, 2: the wad id}.
int LevelIterateStep(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_rawgeti(L, 1, 1);
    lua_rawgeti(L, 1, 2);
    // After the two pushes the object index lies at -2 and the wad id at -1.
    lua_Number at = lua_tonumber(L, -2);
    const int32_t wadId = static_cast<int32_t>(lua_tonumber(L, -1));
    lua_pop(L, 2);
    // The state table is within the script's reach, so the index is checked before the cast. A
    // negative, too large or NaN value restarts the walk at 0.
    uint32_t n = at >= 0 && at < 4294967295.0 ? static_cast<uint32_t>(at) : 0;
    for (goGameObject* object = goServer_GetObjectByIndex(n); object != nullptr;
         object = goServer_GetObjectByIndex(++n)) {
        // The server's index runs over the objects of all levels; those of other packages are
        // passed over.
        if (object->poolId != wadId) continue;
        // The next position is stored before the object is returned: a match at index 7 stores 8,
        // so the next step does not return the same object again.
        lua_pushnumber(L, n + 1);
        lua_rawseti(L, 1, 1);
        LuaPushGameObjectOrNil(L, object);
        return 1;
    }
    // The index where the server ran out is kept, so a further call looks there and not from the
    // beginning. Returning no value ends the script's loop.
    lua_pushnumber(L, n);
    lua_rawseti(L, 1, 1);
    return 0;
}

int LevelIterateGameObjectsLua(lua_State* L) {
    wadContext* level = LuaCheckLevel(L, 1);
    // Returns the step function and its state, the first two values a generic for expects. The
    // state holds the wad id and not the package pointer, so a step never touches the wadContext.
    lua_pushcfunction(L, &LevelIterateStep);
    lua_createtable(L, 2, 0);
    lua_pushnumber(L, 0);
    lua_rawseti(L, -2, 1);
    lua_pushnumber(L, level->wadId);
    lua_rawseti(L, -2, 2);
    return 2;
}

int LevelPoolCountLua(lua_State* L) {
    LuaCheckLevel(L, 1);
    (void)LevelCheckName(L, 2);
    // The level's object pools by template belong to the game-object core (a seam row): none.
    lua_pushnumber(L, 0);
    return 1;
}

int LevelFindCurveLua(lua_State* L) {
    wadContext* level = LuaCheckLevel(L, 1);
    const char* name = LevelCheckName(L, 2);
    // The NURBS curve clients are the effects module's; scripts hold the curve's object.
    const LuaCurveServices& curves = LuaCurveServices_Get();
    goGameObject* object = curves.find != nullptr && level != nullptr ? curves.find(level, name) : nullptr;
    // Here a miss returns an explicit nil, unlike the game-object and path finders, which return
    // nothing.
    if (object == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    FxCurve_Push(L, object);
    return 1;
}

// The result of a walk over waypoint clients. The capacity must be from 1 to
// kLevelPathTableCapacity, because LevelVisitPath stores a match before it compares the count.
struct LevelPathCollect {
    const char* pattern;
    int32_t capacity;
    goClient* found[kLevelPathTableCapacity];
    int32_t count = 0;
};

// The visitor handed to the waypoint hook: true asks for the next client, false ends the walk once
// the capacity is reached. Clients without a name and those that do not match are passed over.
bool LevelVisitPath(goClient* client, const char* name, void* user) {
    auto* collect = static_cast<LevelPathCollect*>(user);
    if (client == nullptr || name == nullptr || !WildcardMatchNoCase(name, collect->pattern)) return true;
    collect->found[collect->count++] = client;
    return collect->count < collect->capacity;
}

void LevelCollectPaths(wadContext* level, uint8_t kind, LevelPathCollect* collect) {
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    // Without the hook the count stays 0, and the callers treat that as no match.
    if (hooks.forEachWaypointClient != nullptr)
        hooks.forEachWaypointClient(level, kind, &LevelVisitPath, collect);
}

int LevelFindPathsOf(lua_State* L, uint8_t kind) {
    wadContext* level = LuaCheckLevel(L, 1);
    LevelPathCollect collect{LevelCheckName(L, 2), kLevelPathTableCapacity, {}};
    LevelCollectPaths(level, kind, &collect);
    lua_createtable(L, collect.count, 0);
    // The array is filled backwards: clients visited as A, B, C reach the script as C, B, A. The
    // single form likewise takes the last one found.
    for (int32_t i = collect.count - 1, n = 1; i >= 0; --i, ++n) {
        LuaPushScriptObject(L, collect.found[i]);
        lua_rawseti(L, -2, n);
    }
    return 1;
}

int LevelFindPathOf(lua_State* L, uint8_t kind) {
    wadContext* level = LuaCheckLevel(L, 1);
    // The walk stops after eight matches and the last one collected is returned: with three
    // matches the third, with twenty the eighth. The plural form collects up to 64, so its first
    // entry is the same client only while there are at most eight matches.
    LevelPathCollect collect{LevelCheckName(L, 2), kLevelPathSingleCapacity, {}};
    LevelCollectPaths(level, kind, &collect);
    if (collect.count == 0) return 0;
    LuaPushScriptObject(L, collect.found[collect.count - 1]);
    return 1;
}

int LevelFindTraversePathsLua(lua_State* L) {
    return LevelFindPathsOf(L, kWaypointTraversePath);
}
int LevelFindTraversePathLua(lua_State* L) {
    return LevelFindPathOf(L, kWaypointTraversePath);
}
int LevelFindNavCurvesLua(lua_State* L) {
    return LevelFindPathsOf(L, kWaypointNavCurve);
}
int LevelFindNavCurveLua(lua_State* L) {
    return LevelFindPathOf(L, kWaypointNavCurve);
}

// The boat's control modes: every lookup comes before the change.
LuaLevelBoatServices g_boatServices{};

// What one control mode needs from the script and the level: the options read as numbers, the
// curves to look up, and the error text for each failure. Unused places in the arrays are null and
// lie beyond the counts.
struct LevelBoatModeRow {
    const char* invalid;
    int32_t curveCount;
    const char* curves[3];
    const char* notFound[3];
    int32_t numberCount;
    const char* numbers[2];
};
// The row's position is the mode number handed to the boat service, so the order must stay. Each
// notFound text belongs to the curve at the same position and serves as a format, so it needs
// exactly one %s for the level's name.
constexpr LevelBoatModeRow kBoatModes[] = {
    {"invalid boat for force direction control mode",
     1,
     {"BoatCurve"},
     {"BoatCurve is not found in %s for force direction control mode"},
     1,
     {"AngleThreshold"}},
    {"invalid boat for boat force turn around control mode",
     1,
     {"AINavGraphCurve_SonSick"},
     {"AINavGraphCurve_SonSick is not found in %s for boat force turn around control mode"},
     1,
     {"MaxDistance"}},
    {"invalid boat for limited rotation control mode",
     3,
     {"BoatCurve", "BoatCurve1", "BoatCurve2"},
     {"BoatCurve is not found in %s for limited rotation control mode",
      "BoatCurve1 is not found in %s for limited rotation control mode",
      "BoatCurve2 is not found in %s for limited rotation control mode"},
     2,
     {"MinAngle", "MaxAngle"}},
};
constexpr int32_t kLevelBoatCurveCollect = 8;

// Both enabling and disabling take the options table as argument 2 and need its "Boat" entry.
// Every failure raises a script error.
int LevelBoatMode(lua_State* L, int32_t mode, bool enable) {
    const LevelBoatModeRow& m = kBoatModes[mode];
    luaL_checktype(L, 2, LUA_TTABLE);
    lua_getfield(L, 2, "Boat");
    goGameObject* boat = LuaToGameObject(L, -1);
    // The value must still be on the stack here, since the error describes the one at -1; the pop
    // follows after that.
    if (boat == nullptr) LuaRaiseUnboxError(L, -1, &g_LuaClassGameObject);
    lua_pop(L, 1);
    // Without the isBoat service no object counts as a boat, so the script gets this error and not
    // a silent return.
    if (g_boatServices.isBoat == nullptr || !g_boatServices.isBoat(boat)) luaL_error(L, "%s", m.invalid);
    // Disabling needs neither numbers nor curves, so it returns before the level argument is even
    // checked.
    if (!enable) {
        if (g_boatServices.apply != nullptr) g_boatServices.apply(boat, mode, false, nullptr, 0.0f, 0.0f);
        return 0;
    }
    wadContext* level = LuaCheckLevel(L, 1);
    float numbers[2] = {0.0f, 0.0f};
    for (int32_t i = 0; i < m.numberCount; ++i) {
        lua_getfield(L, 2, m.numbers[i]);
        // A missing option is nil and raises an error; it does not fall back to 0. Modes with a
        // single number leave the second one at 0.
        numbers[i] = float(luaL_checknumber(L, lua_gettop(L)));
        lua_pop(L, 1);
    }
    goClient* curves[3] = {};
    for (int32_t i = 0; i < m.curveCount; ++i) {
        // The exact name without regard to case; of at most eight such curves the last is taken.
        LevelPathCollect collect{m.curves[i], kLevelBoatCurveCollect, {}};
        LevelCollectPaths(level, kWaypointNavCurve, &collect);
        if (collect.count == 0) luaL_error(L, m.notFound[i], level->name);
        // The curves keep the order of the row, so the service gets BoatCurve, BoatCurve1 and
        // BoatCurve2 at positions 0, 1 and 2 for limited rotation, and null in the two unused
        // places for the other modes.
        curves[i] = collect.found[collect.count - 1];
    }
    if (g_boatServices.apply != nullptr)
        g_boatServices.apply(boat, mode, true, curves, numbers[0], numbers[1]);
    return 0;
}

int LevelEnableBoatForceDirectionLua(lua_State* L) {
    return LevelBoatMode(L, 0, true);
}
int LevelDisableBoatForceDirectionLua(lua_State* L) {
    return LevelBoatMode(L, 0, false);
}
int LevelEnableBoatForceTurnAroundLua(lua_State* L) {
    return LevelBoatMode(L, 1, true);
}
int LevelDisableBoatForceTurnAroundLua(lua_State* L) {
    return LevelBoatMode(L, 1, false);
}
int LevelEnableBoatLimitedRotationLua(lua_State* L) {
    return LevelBoatMode(L, 2, true);
}
int LevelDisableBoatLimitedRotationLua(lua_State* L) {
    return LevelBoatMode(L, 2, false);
}

int LevelGetUnitTimeLua(lua_State* L) {
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    // Without the hook a script gets a sixtieth of a second, about 0.0167.
    lua_pushnumber(L, hooks.unitTime != nullptr ? hooks.unitTime() : 1.0f / 60.0f);
    return 1;
}

int LevelBroadcastLua(lua_State* L) {
    wadContext* level = LuaCheckLevel(L, 1);
    // LuaCheckLevel also accepts a loaded package that is not active, so activity is tested
    // separately before anything is queued.
    if (!level->IsActive())
        luaL_error(L, "Selected level %s is not connected. Did you disconnect the wad somehow?", level->name);
    const int top = lua_gettop(L);
    // The count covers the arguments from the third on: a call with four arguments passes 2, one
    // with two or fewer passes 0.
    return LuaQueueHookCall(L, kLuaDeferredHookQueue, 0, 2, 1, 3, top > 2 ? top - 2 : 0, true);
}

int LevelCallScriptLua(lua_State* L) {
    // The level is only checked; the arguments stay in place and LuaCallScript works on the same
    // stack.
    LuaCheckLevel(L, 1);
    return LuaCallScript(L);
}

// Raises the error itself, so the callers can use the answer as a list index from 0 to 5 without
// testing for -1.
int32_t LevelCheckSkyState(lua_State* L, int index) {
    const char* name = luaL_checkstring(L, index);
    const int32_t state = LuaLevelSkyStateIndex(name);
    if (state < 0) luaL_error(L, "There is no SkyFxManager object list called '%s'", name);
    return state;
}

constexpr int32_t kLevelSkyListCapacity = 256;

int LevelGetSkyFxManagerObjectsLua(lua_State* L) {
    wadContext* level = LuaCheckLevel(L, 1);
    const int32_t state = LevelCheckSkyState(L, 2);
    goGameObject* objects[kLevelSkyListCapacity];
    int32_t count = goServer_CategoryObjects(level, state, objects, kLevelSkyListCapacity);
    // Whatever count the server answers, the loop below must stay within the 256 entries of the
    // local array. SetSkyFxManagerState limits its count in the same way.
    if (count > kLevelSkyListCapacity) count = kLevelSkyListCapacity;
    lua_createtable(L, count, 0);
    int n = 0;
    for (int32_t i = 0; i < count; ++i) {
        // Inactive objects and those whose pool is gone are left out. The separate counter n keeps
        // the array free of holes: of three objects with the second inactive, the script gets
        // entries 1 and 2.
        goGameObject* object = objects[i];
        if (object == nullptr || !object->IsActive() || GameObjectPool_Find(object->poolId) == nullptr)
            continue;
        LuaPushGameObjectOrNil(L, object);
        lua_rawseti(L, -2, ++n);
    }
    return 1;
}

int LevelSetSkyFxManagerStateLua(lua_State* L) {
    wadContext* level = LuaCheckLevel(L, 1);
    const int32_t state = LevelCheckSkyState(L, 2);
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    // Tested after the name check, so an unknown state name raises its error even when nothing can
    // be switched.
    if (hooks.setVisible == nullptr) return 0;
    goGameObject* objects[kLevelSkyListCapacity];
    // Walks all six lists, not just the chosen one, because the objects of the other states have
    // to be hidden. For state 2, list 2 is shown and lists 0, 1, 3, 4 and 5 are hidden.
    for (int32_t list = 0; list < 6; ++list) {
        int32_t count = goServer_CategoryObjects(level, list, objects, kLevelSkyListCapacity);
        if (count > kLevelSkyListCapacity) count = kLevelSkyListCapacity;
        for (int32_t i = 0; i < count; ++i)
            if (objects[i] != nullptr) hooks.setVisible(objects[i], list == state);
    }
    return 0;
}

int LevelGetAppMasterVersionLua(lua_State* L) {
    wadContext* level = LuaCheckLevel(L, 1);
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    uint32_t version[2] = {};
    // The hook's answer has three outcomes: negative returns no value, zero returns 0 and 0,
    // positive returns the two version numbers. A missing hook counts as negative.
    const int32_t answer = hooks.appMasterVersion != nullptr ? hooks.appMasterVersion(level, version) : -1;
    if (answer < 0) return 0;
    lua_pushnumber(L, answer > 0 ? version[0] : 0);
    lua_pushnumber(L, answer > 0 ? version[1] : 0);
    return 2;
}

// Variables

// The calling script's level: its global ActiveLevel.
wadContext* LevelOfCaller(lua_State* L) {
    lua_getglobal(L, "ActiveLevel");
    wadContext* level = LuaToLevelContext(L, -1);
    lua_pop(L, 1);
    return level;
}

// Answers the variable's type and stores its raw bits in value, which is 0 when nothing was found.
// Names are hashed without case, so "DoorOpen" and "dooropen" are the same variable.
int32_t LevelVariable(wadContext* level, const char* name, uint64_t* value) {
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    *value = 0;
    return hooks.levelVariable != nullptr ? hooks.levelVariable(level, StringHash32NoCase(name), value)
                                          : kLevelVariableNone;
}

int LevelGetVariableLua(lua_State* L) {
    // The type is tested strictly, since lua_tostring would also turn a number into a name.
    if (lua_type(L, 1) != LUA_TSTRING)
        luaL_error(L, "Level.GetVariable Expected a string variable name parameter");
    uint64_t value = 0;
    switch (LevelVariable(LevelOfCaller(L), lua_tostring(L, 1), &value)) {
    case kLevelVariableFloat: {
        float f;
        // The float sits in the low 32 bits as a bit pattern and is copied, not converted:
        // 0x3F800000 becomes 1.0.
        const uint32_t bits = static_cast<uint32_t>(value);
        std::memcpy(&f, &bits, 4);
        lua_pushnumber(L, f);
        return 1;
    }
    case kLevelVariableInt:
        // The low 32 bits are read as signed, so 0xFFFFFFFF reaches the script as -1 and not as
        // 4294967295.
        lua_pushnumber(L, static_cast<int32_t>(static_cast<uint32_t>(value)));
        return 1;
    case kLevelVariableBool:
        // Only the lowest byte belongs to a boolean; the other bits are ignored.
        lua_pushboolean(L, (value & 0xFF) != 0);
        return 1;
    case kLevelVariableString: {
        // For a string the value is the address of its characters. A null address reads as the
        // empty string.
        const auto* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(value));
        if (text == nullptr) {
            lua_pushliteral(L, "");
            return 1;
        }
        // The byte before the text holds its length, at most 255. The push stops at that length or
        // at an earlier terminator: a length of 12 over "Door" and a zero byte gives 4 characters.
        const uint8_t length = static_cast<uint8_t>(text[-1]);
        lua_pushlstring(L, text, strnlen(text, length));
        return 1;
    }
    default:
        // An unknown variable returns no value here, while SetVariable raises an error for it.
        return 0;
    }
}

// Cuts the text to the buffer and always terminates it; null becomes the empty string.
void LevelCopyText(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text != nullptr ? text : "");
}

// Checks the arguments now and leaves the write to the posted request, so a GetVariable right
// after this call can still read the old value. The current value is fetched only to learn the
// type, which decides how argument 2 is read.
int LevelSetVariableLua(lua_State* L) {
    if (lua_type(L, 1) != LUA_TSTRING)
        luaL_error(L, "Level.SetVariable Expected a string variable name parameter");
    const char* name = lua_tostring(L, 1);
    uint64_t current = 0;
    // The request starts with a zeroed value field. The cases below fill one or four bytes, and
    // Execute later copies all eight, so the rest must be 0.
    LevelSetVariableRequest request;
    switch (LevelVariable(LevelOfCaller(L), name, &current)) {
    case kLevelVariableFloat: {
        const float f = static_cast<float>(luaL_checknumber(L, 2));
        std::memcpy(request.value, &f, 4);
        break;
    }
    case kLevelVariableInt: {
        const int32_t i = LuaCheckInt32(L, 2);
        std::memcpy(request.value, &i, 4);
        break;
    }
    case kLevelVariableBool:
        // Lua's own truth rule applies and nothing is rejected: nil, false or a missing argument
        // store 0, while the number 0 and an empty string store 1.
        request.value[0] = lua_toboolean(L, 2) ? 1 : 0;
        break;
    case kLevelVariableString:
        return luaL_error(L, "string type is not supported in SetVariable.");
    default:
        return luaL_error(L, "%s is an unknown type of variable.", name);
    }
    LuaCallbackDescriptor callback;
    // Without a callback the target kind stays 0, which makes Execute stop after the write.
    if (LuaToOptionalCallbackTarget(L, &callback)) {
        request.targetValue = callback.target.target;
        request.targetKind = static_cast<uint32_t>(callback.target.kind);
        // Copies the full 32 bytes, so the descriptor's name field must not be smaller than the
        // request's hook field.
        std::memcpy(request.hook, callback.name, sizeof request.hook);
    }
    // The text is copied into the request because Lua may free its string before the request runs.
    // The buffer holds 63 characters and the terminator.
    LevelCopyText(request.name, sizeof request.name, name);
    LuaPostRequest(L, request);
    return 0;
}

int LevelGetHeroPersistentLevelLua(lua_State* L) {
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    // A missing hook gives a null package, which is pushed as nil. The persistent levels are
    // numbered 0 here and 1 in the next function.
    LuaPushLevelOfContext(L, hooks.persistentLevel != nullptr ? hooks.persistentLevel(0) : nullptr);
    return 1;
}

int LevelGetSonPersistentLevelLua(lua_State* L) {
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    LuaPushLevelOfContext(L, hooks.persistentLevel != nullptr ? hooks.persistentLevel(1) : nullptr);
    return 1;
}

int LevelGetPermLevelLua(lua_State* L) {
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    LuaPushLevelOfContext(L, hooks.permanentPackage != nullptr ? hooks.permanentPackage() : nullptr);
    return 1;
}

// Hook calls on a script target

bool ObjectClientRuns(const LuaClientBase* client) {
    // A client can take a hook call only when it has a Lua state and its context exists and has
    // started.
    const auto* owning = static_cast<const LuaContext*>(client->context);
    return client->state != nullptr && owning != nullptr && owning->started;
}

// The target's running client with the hook and the target pushed (for a sub-object nothing:
// LuaCallHook pushes its method, the Level and the object); null when any of it is missing.
LuaClientBase* PushTargetHook(const LuaCallbackTarget& target, const char* hook,
                              LuaSubObjectClient** subObject, int* top) {
    *subObject = nullptr;
    if (target.kind == LuaCallbackTarget::kGameObject) {
        // The kind is unpacked and tested before resolving, so only ids of kind 0 go on to the
        // object lookup.
        if (GameObjectId_Unpack(target.target).kind != 0) return nullptr;
        goGameObject* object = GameObjectId_Resolve(target.target);
        if (object == nullptr) return nullptr;
        LuaClientBase* client = LuaFindGameObjectClient(object, subObject);
        if (client == nullptr || !ObjectClientRuns(client)) return nullptr;
        *top = lua_gettop(client->state);
        // The stack height was taken before this push, so it marks the stack without the hook and
        // its arguments. The callers hand it to LuaCallHook.
        if (*subObject == nullptr && !LuaPushHookWithGameObject(client, object, hook)) return nullptr;
        return client;
    }
    if (target.kind == LuaCallbackTarget::kLevel) {
        wadServer* wads = wadServer_Get();
        // The package is looked up by wad id at every call, so a callback recorded for a level
        // that has since gone finds no package and nothing is called.
        wadContext* package = wads != nullptr
                                  ? wads->FindContextById(static_cast<int32_t>(uint32_t(target.target)), true)
                                  : nullptr;
        const LuaNeighbourHooks& hooks = LuaNeighbours();
        LuaClientBase* client =
            package != nullptr && hooks.levelClient != nullptr ? hooks.levelClient(package) : nullptr;
        // A level's client is judged by IsLive, an object's by ObjectClientRuns; either way the
        // state is touched only after the test.
        if (client == nullptr || !client->IsLive()) return nullptr;
        *top = lua_gettop(client->state);
        if (!LuaPushHookWithLevel(client, package, hook)) return nullptr;
        return client;
    }
    // Any other kind, none included, has nothing to call.
    return nullptr;
}

// LuaClass_AttachRows gets no count, so the row of zeros at the end is what closes the table.
constinit LuaClassFunctionEntry g_levelStatics[] = {
    {StringHash64("GetVariable"), "GetVariable", &LevelGetVariableLua},
    {StringHash64("SetVariable"), "SetVariable", &LevelSetVariableLua},
    {StringHash64("GetHeroPersistentLevel"), "GetHeroPersistentLevel", &LevelGetHeroPersistentLevelLua},
    {StringHash64("GetSonPersistentLevel"), "GetSonPersistentLevel", &LevelGetSonPersistentLevelLua},
    {StringHash64("GetPermLevel"), "GetPermLevel", &LevelGetPermLevelLua},
    {0, nullptr, nullptr},
};

} // namespace

// The material-animation rows live with their functions (lua_level_material.cpp).
extern LuaClassFunctionEntry g_levelMaterialRows[];
extern const int32_t kLevelMaterialRowCount;

namespace {

// Some script names share one function: FindNavCurve and FindSingleNavCurve, FindTraversePath and
// FindSingleTraversePath, and FindGameObject, FindSingleGameObject and GetGameObject. A change to
// such a function affects all of its names.
constexpr LuaClassFunctionEntry kLevelMethodRows[] = {
    {StringHash64("FindNavCurves"), "FindNavCurves", &LevelFindNavCurvesLua},
    {StringHash64("FindNavCurve"), "FindNavCurve", &LevelFindNavCurveLua},
    {StringHash64("FindSingleNavCurve"), "FindSingleNavCurve", &LevelFindNavCurveLua},
    {StringHash64("FindTraversePaths"), "FindTraversePaths", &LevelFindTraversePathsLua},
    {StringHash64("FindTraversePath"), "FindTraversePath", &LevelFindTraversePathLua},
    {StringHash64("FindSingleTraversePath"), "FindSingleTraversePath", &LevelFindTraversePathLua},
    {StringHash64("FindCurve"), "FindCurve", &LevelFindCurveLua},
    {StringHash64("FindGameObjects"), "FindGameObjects", &LevelFindGameObjectsLua},
    {StringHash64("FindGameObjectsByMarker"), "FindGameObjectsByMarker", &LevelFindGameObjectsByMarkerLua},
    {StringHash64("FindGameObject"), "FindGameObject", &LevelFindGameObjectLua},
    {StringHash64("FindSingleGameObject"), "FindSingleGameObject", &LevelFindGameObjectLua},
    {StringHash64("GetGameObject"), "GetGameObject", &LevelFindGameObjectLua},
    {StringHash64("IterateGameObjects"), "IterateGameObjects", &LevelIterateGameObjectsLua},
    {StringHash64("PoolCount"), "PoolCount", &LevelPoolCountLua},
    {StringHash64("GetUnitTime"), "GetUnitTime", &LevelGetUnitTimeLua},
    {StringHash64("CallScript"), "CallScript", &LevelCallScriptLua},
    {StringHash64("Broadcast"), "Broadcast", &LevelBroadcastLua},
    {StringHash64("GetSkyFxManagerObjects"), "GetSkyFxManagerObjects", &LevelGetSkyFxManagerObjectsLua},
    {StringHash64("SetSkyFxManagerState"), "SetSkyFxManagerState", &LevelSetSkyFxManagerStateLua},
    {StringHash64("GetAppMasterVersion"), "GetAppMasterVersion", &LevelGetAppMasterVersionLua},
    {StringHash64("EnableBoatForceDirectionControlMode"), "EnableBoatForceDirectionControlMode",
     &LevelEnableBoatForceDirectionLua},
    {StringHash64("DisableBoatForceDirectionControlMode"), "DisableBoatForceDirectionControlMode",
     &LevelDisableBoatForceDirectionLua},
    {StringHash64("EnableBoatForceTurnAroundControlMode"), "EnableBoatForceTurnAroundControlMode",
     &LevelEnableBoatForceTurnAroundLua},
    {StringHash64("DisableBoatForceTurnAroundControlMode"), "DisableBoatForceTurnAroundControlMode",
     &LevelDisableBoatForceTurnAroundLua},
    {StringHash64("EnableBoatLimitedRotationControlMode"), "EnableBoatLimitedRotationControlMode",
     &LevelEnableBoatLimitedRotationLua},
    {StringHash64("DisableBoatLimitedRotationControlMode"), "DisableBoatLimitedRotationControlMode",
     &LevelDisableBoatLimitedRotationLua},
};
// The size of the table below follows from this: 26 plain rows, 8 places for the material rows and
// 1 terminator make 35.
constexpr int32_t kLevelPlainMethodCount = static_cast<int32_t>(std::size(kLevelMethodRows));
// The plain rows, the material-animation rows and the terminator, sorted once at start-up.
constinit LuaClassFunctionEntry g_levelMethods[kLevelPlainMethodCount + 8 + 1] = {};

} // namespace

// Builds the method table from both sources and attaches it with the statics to the class. The
// tables have static storage, so the descriptor can go on referring to them after the call.
void LuaLevelMethodsInit() {
    int32_t n = 0;
    for (const LuaClassFunctionEntry& row : kLevelMethodRows) g_levelMethods[n++] = row;
    // The bound keeps the last place free for the terminator. A ninth material row would be left
    // out here, so the 8 must grow in the array size and in this condition together.
    for (int32_t i = 0; i < kLevelMaterialRowCount && n < kLevelPlainMethodCount + 8; ++i)
        g_levelMethods[n++] = g_levelMaterialRows[i];
    g_levelMethods[n] = {0, nullptr, nullptr};
    LuaClass_AttachRows(&g_LuaClassLevel, kLuaRowsFunctions, g_levelStatics);
    LuaClass_AttachRows(&g_LuaClassLevel, kLuaRowsMethods, g_levelMethods);
}

const LuaClassDesc* LuaLevelClass() {
    return &g_LuaClassLevel;
}

int32_t LuaLevelSkyStateIndex(const char* name) {
    // A null name answers -1 like an unknown one, so LevelCheckSkyState needs only one test.
    return name != nullptr ? goServer_FindNameCategory(name) : -1;
}

void LevelSetVariableRequest::Execute(RequestContext*) {
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    uint64_t bits = 0;
    // All eight bytes are taken; SetVariable left the unused ones at 0, so a float or an integer
    // arrives in the low 32 bits as the variable hook expects.
    std::memcpy(&bits, value, sizeof value);
    const uint32_t hash = StringHash32NoCase(name);
    // The variable is the first of that name in any level (the request keeps no level).
    if (hooks.setLevelVariable != nullptr) hooks.setLevelVariable(nullptr, hash, bits);
    // The write is done at this point; what follows only informs the target.
    if (targetKind == 0) return;
    uint64_t now = 0;
    // The type is asked for again because the request does not carry it. It tells how the value
    // bytes are to be pushed; the value read along with it is not used, as the hook hears the
    // request's own.
    const int32_t type =
        hooks.levelVariable != nullptr ? hooks.levelVariable(nullptr, hash, &now) : kLevelVariableNone;
    if (type != kLevelVariableFloat && type != kLevelVariableInt && type != kLevelVariableBool) return;
    const LuaCallbackTarget target{static_cast<int32_t>(targetKind), targetValue};
    LuaSubObjectClient* subObject = nullptr;
    int top = 0;
    LuaClientBase* client = PushTargetHook(target, hook, &subObject, &top);
    if (client == nullptr) return;
    lua_State* L = client->state;
    // The target was pushed by PushTargetHook or follows in LuaCallHook for a sub-object, so only
    // the name and then the value are added here, in the order the hook receives them.
    lua_pushstring(L, name);
    if (type == kLevelVariableBool) {
        lua_pushboolean(L, value[0] != 0);
    } else if (type == kLevelVariableInt) {
        int32_t i;
        std::memcpy(&i, value, 4);
        lua_pushnumber(L, i);
    } else {
        float f;
        std::memcpy(&f, value, 4);
        lua_pushnumber(L, f);
    }
    // The 2 counts the name and the value, not the target. A further argument needs both its push
    // and a higher count.
    LuaCallHook(client, subObject, hook, 2, top);
}

void ScriptTarget_CallHookWithSoldier(const LuaCallbackTarget& target, const char* hook,
                                      goGameObject* creature, double number) {
    LuaSubObjectClient* subObject = nullptr;
    int top = 0;
    LuaClientBase* client = PushTargetHook(target, hook, &subObject, &top);
    if (client == nullptr) return;
    // Opened only once a running client is known, since the scope needs one. It lasts until the
    // function returns and so encloses the whole hook call.
    ScopedLuaRequestQueueImmediate scope(client);
    // A null creature is pushed as nil, so the number stays the argument after it and the count of
    // 2 holds.
    LuaPushGameObjectOrNil(client->state, creature);
    lua_pushnumber(client->state, number);
    LuaCallHook(client, subObject, hook, 2, top);
}

void LuaCallbackRecord_Run(const LuaCallbackDescriptor& record, goGameObject* argument) {
    LuaSubObjectClient* subObject = nullptr;
    int top = 0;
    LuaClientBase* client = PushTargetHook(record.target, record.name, &subObject, &top);
    if (client == nullptr) return;
    ScopedLuaRequestQueueImmediate scope(client);
    LuaPushGameObjectOrNil(client->state, argument);
    // One argument besides the target. It is counted even when the object is null, because nil was
    // pushed in its place.
    LuaCallHook(client, subObject, record.name, 1, top);
}

void ScriptTarget_CallHookWithValue(const LuaCallbackTarget& target, const char* hook, const char* text,
                                    double number) {
    LuaSubObjectClient* subObject = nullptr;
    int top = 0;
    LuaClientBase* client = PushTargetHook(target, hook, &subObject, &top);
    if (client == nullptr) return;
    // Null text becomes an empty string, so the hook receives a string in either case. No request
    // scope is opened here, which leaves the requests of the hook to whatever scope the caller is
    // in.
    lua_pushstring(client->state, text != nullptr ? text : "");
    lua_pushnumber(client->state, number);
    LuaCallHook(client, subObject, hook, 2, top);
}

void LuaLevelBoatServices_Set(const LuaLevelBoatServices* services) {
    // The entries are copied, so the caller's table may go away afterwards. Null clears them,
    // after which the boat methods raise their "invalid boat" errors.
    g_boatServices = services != nullptr ? *services : LuaLevelBoatServices{};
}
