/*
 * Implements script functions that search, snap and cast on the navigation mesh, and attaches them
 * with the path functions to their class descriptors. A call turns its Lua arguments into a
 * position and a filter, in some functions also an AI's own state, runs a query and pushes a
 * point, a location box or a truth value. A location whose polygon is 0 means that nothing was
 * found, and callers test for it. The AI's state comes through the services set by
 * LuaNavMeshServices_Set; without them AI arguments are ignored. Registration runs once and
 * changes the global descriptors.
 */
#include "lua/api/nav/lua_nav_library.h"
#include "lua/api/nav/lua_traverse_path.h"

#include "framework/script/code_side_classes.h"
#include "gameobjects/go_pool.h"
#include "lua/api/lua_nav_mesh.h"
#include "lua/api/lua_nav_obstacle.h"
#include "lua/api/lua_vector.h"
#include "lua/clients/lua_client_base.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "nav/wyp_obstacle_client.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// The second mask adds the bit 0x20 to the first. It serves IsOnNavMesh alone, and only until a
// table or an AI replaces the filter.
constexpr uint16_t kGroundDefault = 0x8057, kGroundWithFlying = 0x8077, kLinkDefault = 0x00FE;
// The keys in the order a flag table is read (an __index metamethod sees this order).
constexpr wypNavFlagName kFlagReadOrder[] = {
    {"NavUp", kNavUp},
    {"NavOver", kNavOver},
    {"NavOnto", kNavOnto},
    {"NavJump", kNavJump},
    {"Walkable", kNavWalkable},
    {"NavFlying", kNavFlying},
    {"NavOneWayDown", kNavOneWayDown},
    {"NavNoEnemy", kNavNoEnemy},
    {"NavNoSon", kNavNoSon},
    {"NavNoVarek", kNavNoVarek},
};

constinit LuaNavMeshServices g_services = {};

// The script defaults, copied whole by each read.
const wypNavQueryFilter& NavFilterDefaults() {
    static const wypNavQueryFilter defaults(kGroundDefault, 0, kLinkDefault, 0);
    return defaults;
}

// Replaces both masks instead of merging with the defaults. {Walkable = true, NavJump = false}
// includes just kNavWalkable and excludes just kNavJump; a key that is nil enters neither mask, so
// an empty table includes nothing. Costs and link flags stay as they were. Index 0 means that
// there is no table.
void ReadFlagTable(wypNavQueryFilter* filter, lua_State* L, int index) {
    if (index == 0 || lua_type(L, index) != LUA_TTABLE) return;
    // A relative index such as -1 would name another value once something is pushed; the absolute
    // one stays on the table.
    const int table = lua_absindex(L, index);
    uint16_t include = 0, exclude = 0;
    for (const wypNavFlagName& key : kFlagReadOrder) {
        lua_getfield(L, table, key.name);
        if (!lua_isnil(L, -1)) {
            if (lua_toboolean(L, -1) != 0)
                include |= key.flag;
            else
                exclude |= key.flag;
        }
        lua_pop(L, 1);
    }
    filter->SetIncludeFlags(include);
    filter->SetExcludeFlags(exclude);
}

// Runs the call with the filter of an optional flag table: without a table the defaults
// themselves, not a copy of their 64 costs on every ray.
template <class Call> int WithFilter(lua_State* L, int index, Call&& call) {
    // A missing argument is not a table either, so it gets the defaults.
    if (lua_type(L, index) != LUA_TTABLE) return call(NavFilterDefaults());
    wypNavQueryFilter filter = NavFilterDefaults();
    ReadFlagTable(&filter, L, index);
    return call(filter);
}

// An "AI" box whose object exists and reports a navigation state.
bool ReadAI(lua_State* L, int index, NavMeshLocation* current, wypNavQueryFilter* filter) {
    if (g_services.aiNavState == nullptr || lua_type(L, index) != LUA_TUSERDATA) return false;
    // The size is checked before the tag and body are read, since userdata of another library may
    // be shorter than a box.
    if (lua_rawlen(L, index) < kLuaBoxSize) return false;
    const LuaUntagged box = LuaUntagUserdata(L, index);
    if (box.desc != &g_LuaClassAI) return false;
    const uint64_t id = static_cast<const LuaBoxBody*>(box.body)->word1;
    // The box holds an id and not a pointer, so a script may keep it after the object is gone; the
    // id then resolves to null.
    goGameObject* object = GameObjectId_ResolveWhole(id);
    if (object == nullptr) return false;
    wypNavQueryFilter own;
    NavMeshLocation at;
    // The state goes into locals first. On false neither output has been touched, so IsOnNavMesh
    // keeps the filter it started with.
    if (!g_services.aiNavState(object, &at, &own)) return false;
    if (current != nullptr) *current = LuaNavMeshLocation_Live(at);
    if (filter != nullptr) *filter = own;
    return true;
}

Vec4 Extents(float x, float y, float z) {
    return Vec4_Set(x, y, z, 0.0f);
}

// Raises a Lua error unless the argument is a Vector. The fourth component is set to 0 whatever
// was read.
Vec4 CheckVector(lua_State* L, int index) {
    float p[4];
    if (!LuaToVector(L, index, p)) LuaRaiseUnboxError(L, index, &g_LuaClassVector);
    return Vec4_Set(p[0], p[1], p[2], 0.0f);
}

void PushPoint(lua_State* L, const NavMeshLocation& at) {
    const float xyz[3] = {at.x, at.y, at.z};
    LuaPushVector(L, xyz);
}

// A required number in a table field: the standard argument error names the field.
float FieldNumber(lua_State* L, int table, const char* key) {
    lua_getfield(L, table, key);
    int isNumber = 0;
    const lua_Number n = lua_tonumberx(L, -1, &isNumber);
    // The value is still on the stack here because the message needs its type name. Numeric
    // strings pass: "2.5" gives 2.5.
    if (isNumber == 0) luaL_error(L, "bad field '%s' (number expected, got %s)", key, luaL_typename(L, -1));
    lua_pop(L, 1);
    return static_cast<float>(n);
}

// The options table of the closest-location functions: "Filter", then "Range" when asked for.
void ReadOptions(lua_State* L, int index, wypNavQueryFilter* filter, Vec4* range) {
    *filter = NavFilterDefaults();
    // Without a table the filter holds the defaults and the range keeps what the caller put there.
    if (lua_type(L, index) != LUA_TTABLE) return;
    lua_getfield(L, index, "Filter");
    // A missing "Filter" is nil, which is not a table, so the defaults stay.
    ReadFlagTable(filter, L, -1);
    lua_pop(L, 1);
    if (range == nullptr) return;
    lua_getfield(L, index, "Range");
    float v[4];
    // A Vector gives one extent per axis and a number the same for all three: 4 becomes 4, 4, 4.
    // Nil keeps the caller's range and anything else raises an error.
    if (LuaToVector(L, -1, v)) {
        *range = Extents(v[0], v[1], v[2]);
    } else if (!lua_isnil(L, -1)) {
        int isNumber = 0;
        const float r = static_cast<float>(lua_tonumberx(L, -1, &isNumber));
        if (isNumber == 0)
            luaL_error(L, "bad option 'Range' (number expected, got %s)", luaL_typename(L, -1));
        *range = Extents(r, r, r);
    }
    lua_pop(L, 1);
}

// "ClosestLocation" and "ClosestPoint": the 10-unit search decides whether anything is near
// (an AI that stands on a polygon skips it), the Range box (with 0.05 of slack) whether it is
// near enough.
NavMeshLocation ResolveClosest(lua_State* L) {
    // With a Range of 2 and the mesh 5 units away, the first search succeeds and the second finds
    // nothing within 2.05. The AI's location only decides whether the first search is skipped; the
    // point is still sought around the given position.
    const Vec4 position = CheckVector(L, 1);
    NavMeshLocation ai;
    (void)ReadAI(L, 3, &ai, nullptr);
    wypNavQueryFilter filter;
    Vec4 range = Extents(10, 10, 10);
    ReadOptions(L, 2, &filter, &range);
    // Made after the arguments are read, because those checks can raise an error, and one that
    // jumped past the query could leave its frame memory taken.
    wypNavQuery query(&wypRandom_Default());
    if (ai.polygon == 0) {
        const NavMeshLocation near = query.FindNearestPoint(position, Extents(10, 10, 10), filter);
        if (near.polygon == 0) return near;
    }
    return query.FindNearestPointWithin(position, range, 0.05f, filter);
}

int ClosestLocation(lua_State* L) {
    // Pushes a box even when nothing was found, its polygon then being 0. ClosestPoint returns no
    // value in that case.
    LuaPushNavMeshLocation(L, ResolveClosest(L));
    return 1;
}

int ClosestPoint(lua_State* L) {
    const NavMeshLocation at = ResolveClosest(L);
    if (at.polygon == 0) return 0;
    PushPoint(L, at);
    return 1;
}

int ClosestLocationVertically(lua_State* L) {
    const Vec4 position = CheckVector(L, 1);
    NavMeshLocation ai;
    (void)ReadAI(L, 3, &ai, nullptr);
    wypNavQueryFilter filter;
    // No range is passed, so a "Range" in the options is not read here.
    ReadOptions(L, 2, &filter, nullptr);
    wypNavQuery query(&wypRandom_Default());
    // An AI on a polygon replaces the position as the start; the position must still be a valid
    // Vector.
    const NavMeshLocation start =
        ai.polygon != 0 ? ai : query.FindNearestPoint(position, Extents(10, 10, 10), filter);
    if (start.polygon == 0) return 0;
    LuaPushNavMeshLocation(L, wypNav_LocateVertically(start.Position(), Extents(3, 10, 3), filter));
    return 1;
}

int IsOnNavMesh(lua_State* L) {
    const Vec4 position = CheckVector(L, 1);
    wypNavQueryFilter filter(kGroundWithFlying, 0, kLinkDefault, 0);
    // A table is the flag table itself (not a "Filter" field); an AI brings its own filter.
    if (lua_type(L, 2) == LUA_TTABLE)
        LuaReadNavFilter(&filter, L, 2);
    else
        (void)ReadAI(L, 2, nullptr, &filter);
    // The box is narrow sideways and tall, so the test asks for mesh above or below the point and
    // not for mesh beside it.
    const NavMeshLocation at = wypNav_LocateVertically(position, Extents(0.2f, 10, 0.2f), filter);
    lua_pushboolean(L, at.polygon != 0 ? 1 : 0);
    return 1;
}

int FindObstacle(lua_State* L) {
    const int type = lua_type(L, 1);
    // Other types are kept from lua_tostring. It turns a number into a string in its stack slot,
    // so 7 looks for an obstacle named "7".
    const char* name = type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(L, 1) : nullptr;
    wypObstacleClient* obstacle = name != nullptr ? wypObstacleClient::FindByName(name) : nullptr;
    if (obstacle == nullptr)
        lua_pushnil(L);
    else
        LuaPushScriptObject(L, obstacle);
    return 1;
}

int DrawPath(lua_State*) {
    return 0; // no debug drawing
}

int LocationPosition(lua_State* L) {
    PushPoint(L, LuaCheckNavMeshLocation(L, 1));
    return 1;
}

// Casts from self to the end point (snapped first): true, or false and the hit fraction (-1:
// self has no polygon or the two lie on different meshes).
int CastTo(lua_State* L, const NavMeshLocation& self, Vec4 end, const wypNavQueryFilter& filter) {
    if (self.polygon == 0) {
        lua_pushboolean(L, 0);
        lua_pushnumber(L, -1);
        return 2;
    }
    NavMeshLocation snapped;
    // The snap takes no filter; the caller's flags apply to the cast alone.
    wypNav_FindNearestPoint(&snapped, end);
    wypNavRayHit hit;
    if (wypNav_RaycastSurface100(self, snapped, filter, &hit)) {
        lua_pushboolean(L, 1);
        return 1;
    }
    lua_pushboolean(L, 0);
    lua_pushnumber(L, hit.fraction);
    return 2;
}

int LocationRaycast(lua_State* L) {
    const NavMeshLocation self = LuaCheckNavMeshLocation(L, 1);
    const Vec4 target = CheckVector(L, 2);
    return WithFilter(L, 3, [&](const wypNavQueryFilter& filter) { return CastTo(L, self, target, filter); });
}

int LocationRaycastToCircle(lua_State* L) {
    const NavMeshLocation self = LuaCheckNavMeshLocation(L, 1);
    const Vec4 target = CheckVector(L, 2);
    const float radius = static_cast<float>(luaL_checknumber(L, 3));
    const float dx = Vec4_GetX(target) - self.x, dy = Vec4_GetY(target) - self.y,
                dz = Vec4_GetZ(target) - self.z;
    // Moves the end back by the radius along the line from self. At distance 10 with radius 3 the
    // reach is 7 and the scale 0.7. A radius larger than the distance gives reach 0, so the end is
    // self, and a distance of 0 gives scale 0 instead of a division by zero.
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float reach = std::max(length - radius, 0.0f), scale = length > 0 ? reach / length : 0.0f;
    const Vec4 end = Vec4_Set(self.x + dx * scale, self.y + dy * scale, self.z + dz * scale, 0);
    return WithFilter(L, 4, [&](const wypNavQueryFilter& filter) { return CastTo(L, self, end, filter); });
}

int LocationFindConnectedInRadius(lua_State* L) {
    const NavMeshLocation self = LuaCheckNavMeshLocation(L, 1);
    const float radius = static_cast<float>(luaL_checknumber(L, 2));
    return WithFilter(L, 3, [&](const wypNavQueryFilter& filter) {
        // The query holds a pointer to the generator, so the generator is declared first and
        // destroyed last.
        LuawypRandom random(L);
        wypNavQuery query(&random);
        const NavMeshLocation at = query.FindRandomPointAroundCircle(self, radius, filter);
        if (at.polygon == 0) return 0;
        PushPoint(L, at);
        return 1;
    });
}

int LocationFindConnectedInRectangle(lua_State* L) {
    const NavMeshLocation self = LuaCheckNavMeshLocation(L, 1);
    // Width, Depth and Facing are required and raise an error in that order. Position and Filter
    // are optional.
    luaL_checktype(L, 2, LUA_TTABLE);
    const float width = FieldNumber(L, 2, "Width");
    const float depth = FieldNumber(L, 2, "Depth");
    lua_getfield(L, 2, "Facing");
    float facing[4];
    if (!LuaToVector(L, -1, facing)) LuaRaiseUnboxError(L, -1, &g_LuaClassVector);
    lua_pop(L, 1);
    Vec4 centre = self.Position();
    lua_getfield(L, 2, "Position");
    float p[4];
    // Anything but a Vector leaves self's position as the centre.
    if (LuaToVector(L, -1, p)) centre = Vec4_Set(p[0], p[1], p[2], 0);
    lua_pop(L, 1);
    wypNavQueryFilter filter;
    lua_getfield(L, 2, "Filter");
    // Without a "Filter" table this fills in the script defaults, so the filter is set in either
    // case.
    LuaReadNavFilter(&filter, L, -1);
    lua_pop(L, 1);
    // "DebugTime" is accepted and draws nothing.
    NavMeshLocation snapped;
    wypNav_FindNearestPoint(&snapped, centre);
    LuawypRandom random(L);
    wypNavQuery query(&random);
    // Depth goes before width here, the reverse of the order in which they were read.
    const NavMeshLocation at = query.FindRandomPointInRectangle(
        snapped, Vec4_Set(facing[0], facing[1], facing[2], 0), depth, width, filter);
    if (at.polygon == 0) return 0;
    PushPoint(L, at);
    return 1;
}

// The hash and the name come from one literal, so they cannot disagree.
#define NAV_ROW(name, function)                                                                              \
    { StringHash64(name), name, &function }
// The library in its listed order; attaching sorts it by hash.
constinit LuaClassFunctionEntry g_navMeshRows[] = {
    NAV_ROW("IsOnNavMesh", IsOnNavMesh),
    NAV_ROW("ClosestPoint", ClosestPoint),
    NAV_ROW("ClosestLocation", ClosestLocation),
    NAV_ROW("ClosestLocationVertically", ClosestLocationVertically),
    NAV_ROW("FindPath", NavMeshFindPath),
    NAV_ROW("PointOnPath", NavMeshPointOnPath),
    NAV_ROW("DrawPath", DrawPath),
    NAV_ROW("FindObstacle", FindObstacle),
    NAV_ROW("SetGoalUnreachableCallback", NavMeshSetGoalUnreachableCallback),
    NAV_ROW("FindClosestReachableLocation", NavMeshFindClosestReachableLocation),
    {0, nullptr, nullptr},
};
// Ten functions and the empty row that ends the list make 11; a new function needs this number
// raised.
static_assert(std::size(g_navMeshRows) == 11, "the library's ten functions");
constinit LuaClassFunctionEntry g_locationMethods[] = {
    NAV_ROW("Raycast", LocationRaycast),
    NAV_ROW("RaycastToCircle", LocationRaycastToCircle),
    NAV_ROW("FindConnectedLocationInRadius", LocationFindConnectedInRadius),
    NAV_ROW("FindConnectedLocationInRectangle", LocationFindConnectedInRectangle),
    {0, nullptr, nullptr},
};
constinit LuaClassFunctionEntry g_locationGetters[] = {
    NAV_ROW("Position", LocationPosition),
    {0, nullptr, nullptr},
};
#undef NAV_ROW
LuaClassDesc* const g_navMeshClasses[] = {&g_LuaClassNavMeshLocation, &g_LuaClassNavCurve, nullptr};

// Two flags are needed because the library's registration calls the location's from inside its own
// call_once; one shared flag would wait on itself.
std::once_flag g_locationOnce, g_libraryOnce;

} // namespace

// The services are copied, so the caller's struct need not stay. Null clears them, and ReadAI then
// reports no AI.
void LuaNavMeshServices_Set(const LuaNavMeshServices* services) {
    g_services = services != nullptr ? *services : LuaNavMeshServices{};
}

// Overwrites the whole filter, so nothing the caller set before survives. It returns the same
// filter, which lets a call be used as an argument.
wypNavQueryFilter& LuaReadNavFilter(wypNavQueryFilter* filter, lua_State* L, int index) {
    *filter = NavFilterDefaults();
    ReadFlagTable(filter, L, index);
    return *filter;
}

// Points at the client's own generator, so draws advance the client's sequence and this object
// must not outlive the client. Without a state or a client the global generator is used.
LuawypRandom::LuawypRandom(lua_State* L) {
    LuaClientBase* client = L != nullptr ? LuaClientBase::FromState(L) : nullptr;
    state_ = client != nullptr ? &client->random : Ranmar_Global();
}

// Can be called alone or through the library in either order; the flag keeps the rows from being
// attached twice.
void RegisterNavMeshLocationClass() {
    std::call_once(g_locationOnce, [] {
        LuaClass_AttachRows(&g_LuaClassNavMeshLocation, kLuaRowsMethods, g_locationMethods);
        LuaClass_AttachRows(&g_LuaClassNavMeshLocation, kLuaRowsGetters, g_locationGetters);
        g_LuaClassNavMeshLocation.m_kind = kLuaClassDcStruct; // the record lives in the box
    });
}

void LuaRegisterNavMeshLibrary() {
    std::call_once(g_libraryOnce, [] {
        // "NavObstacle"'s rows are its own module's; "NavCurve"'s are the AI API's (it needs the AI).
        LuaNavObstacleClassInit();
        LuaTraversePathClassInit();
        RegisterNavMeshLocationClass();
        LuaClass_AttachRows(&g_LuaClassNavMesh, kLuaRowsFunctions, g_navMeshRows);
        // The descriptor keeps the pointer, so the list has static storage; its null entry marks
        // the end.
        g_LuaClassNavMesh.m_nestedClasses = g_navMeshClasses;
        g_LuaClassNavMesh.m_kind = kLuaClassDcStruct;
        // Curves and obstacles are boxed as handles of their clients.
        g_LuaClassNavCurve.m_kind = kLuaClassDcHandle;
        g_LuaClassNavObstacle.m_kind = kLuaClassDcHandle;
    });
}
