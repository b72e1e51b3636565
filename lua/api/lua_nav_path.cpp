/*
 * Stores a navigation path as one Lua userdata that holds a header and its own copy of the points.
 * Scripts build one from a table and native code from a view; both go through NewBox, which lays
 * out and zeroes the block. Readers get a NavPathView from LuaToNavPath, where a count of -1 means
 * no path and 0 a valid empty one. A view borrows the box's memory, so the box must stay reachable
 * while the view is in use.
 */
#include "lua/api/lua_nav_path.h"

#include "framework/script/code_side_classes.h"
#include "generated/name_ids.h"
#include "lua/api/lua_vector.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"

#include <climits>
#include <cstddef>
#include <cstring>

namespace {

// Header at the start of the userdata. points leads into the same block, so the points are freed
// together with the box and need no finalizer.
struct NavPathBox {
    uintptr_t tag;
    Vec4* points;
    int32_t count;
    int32_t pad;
};
constexpr size_t kPointsSlack = alignof(Vec4) - 1;
// Bytes of a box grow 16 a point; keep them well inside what an allocation can hold.
constexpr int32_t kMaxPoints = INT32_MAX / 32;

size_t BoxBytes(int32_t count) {
    // The slack pays for moving the points up to Vec4 alignment, wherever Lua places the block.
    // With a 24-byte header and 16-byte points, three points take 24 + 15 + 48 = 87 bytes.
    return sizeof(NavPathBox) + kPointsSlack + sizeof(Vec4) * size_t(count);
}

// Pushes a box of `count` zeroed points and gives them to fill.
Vec4* NewBox(lua_State* L, int32_t count) {
    auto* box = static_cast<NavPathBox*>(lua_newuserdata(L, BoxBytes(count)));
    const uintptr_t after = reinterpret_cast<uintptr_t>(box + 1);
    box->tag = LuaBox_Tag(box, &g_LuaClassNavPath);
    // Rounds up to the next multiple of the alignment: for 16, a header ending at 0x1018 puts the
    // points at 0x1020. LuaToNavPath repeats this sum, so the two must change together.
    box->points = reinterpret_cast<Vec4*>((after + kPointsSlack) & ~uintptr_t(kPointsSlack));
    box->count = count;
    box->pad = 0;
    // NavPathNew can raise halfway through filling, so the points get defined values before the
    // box is handed on.
    for (int32_t i = 0; i < count; ++i) box->points[i] = Vec4_Zero();
    LuaPushClassMetatable(L, &g_LuaClassNavPath);
    lua_setmetatable(L, -2);
    return box->points;
}

int NavPathNew(lua_State* L) {
    luaL_argcheck(L, lua_type(L, 1) == LUA_TTABLE, 1, "Expected table as argument #1");
    int32_t n = 0;
    // Counts up to the first nil, so {a, b, nil, c} gives two points. The size must be known first
    // because the box is allocated once and cannot grow. Raw access bypasses metamethods in both
    // passes, keeping them on the same elements.
    for (;; ++n) {
        lua_rawgeti(L, 1, n + 1);
        const bool end = lua_isnil(L, -1);
        lua_pop(L, 1);
        if (end) break;
        // Reached only when another element exists, so a table of exactly kMaxPoints elements is
        // still accepted.
        if (n == kMaxPoints) luaL_error(L, "NavPath has too many vertices (more than %d)", kMaxPoints);
    }
    // The box is filled in place: an element that is no position leaves it to the collector.
    Vec4* points = NewBox(L, n);
    for (int32_t j = 0; j < n; ++j) {
        lua_rawgeti(L, 1, j + 1);
        if (!LuaToPosition(L, -1, &points[j]))
            luaL_error(L, "Element[%d] of input array is not a vector or convertible to point; it's a '%s'",
                       j + 1, LuaGetArgTypeName(L, -1));
        lua_pop(L, 1);
    }
    return 1;
}

int NavPathGetPoint(lua_State* L) {
    const NavPathView path = LuaCheckNavPath(L, 1);
    if (path.count <= 0) luaL_error(L, "NavPath has no vertices");
    const lua_Integer index = luaL_checkinteger(L, 2);
    if (index < 1 || index > path.count) {
        // lua_Integer can be wider than the int that %d expects, so the value is clamped for the
        // message only.
        const int shown = index < INT_MIN ? INT_MIN : index > INT_MAX ? INT_MAX : int(index);
        luaL_error(L, "Expected an index between 1 and %d, got %d", path.count, shown);
    }
    // Scripts count from 1: index 1 reads points[0], and index path.count reads the last point.
    LuaPushVec4(L, path.points[index - 1]);
    return 1;
}

int NavPathGetFirstPoint(lua_State* L) {
    const NavPathView path = LuaCheckNavPath(L, 1);
    // An empty path gives no result here, whereas NavPathGetPoint raises for it.
    if (path.count <= 0) return 0;
    LuaPushVec4(L, path.points[0]);
    return 1;
}

int NavPathGetLastPoint(lua_State* L) {
    const NavPathView path = LuaCheckNavPath(L, 1);
    if (path.count <= 0) return 0;
    LuaPushVec4(L, path.points[path.count - 1]);
    return 1;
}

int NavPathGetLength(lua_State* L) {
    lua_pushnumber(L, LuaCheckNavPath(L, 1).count);
    return 1;
}

int NavPathGetNextIndexAfterPosition(lua_State* L) {
    const NavPathView path = LuaCheckNavPath(L, 1);
    float q[4];
    if (!LuaToVector(L, 2, q)) LuaRaiseUnboxError(L, 2, &g_LuaClassVector);
    lua_pushnumber(L, NavPath_NextIndexAfterPosition(path, Vec4_Set(q[0], q[1], q[2], 1.0f)));
    return 1;
}

bool NavPathTransfer(lua_State* source, int index, lua_State* target) {
    const NavPathView path = LuaToNavPath(source, index);
    // Only a negative count refuses the transfer; an empty path is copied as an empty box. The
    // target state gets its own points, so neither box depends on the other.
    if (path.count < 0) return false;
    LuaPushNavPath(target, path);
    return true;
}

using name_ids::operator""_id64;
constinit LuaClassFunctionEntry g_navPathFunctions[] = {
    {"New"_id64, "New", &NavPathNew},
    {0, nullptr, nullptr},
};
constinit LuaClassFunctionEntry g_navPathMethods[] = {
    {"GetPoint"_id64, "GetPoint", &NavPathGetPoint},
    {"GetFirstPoint"_id64, "GetFirstPoint", &NavPathGetFirstPoint},
    {"GetLastPoint"_id64, "GetLastPoint", &NavPathGetLastPoint},
    {"GetLength"_id64, "GetLength", &NavPathGetLength},
    {"GetNextIndexAfterPosition"_id64, "GetNextIndexAfterPosition", &NavPathGetNextIndexAfterPosition},
    {0, nullptr, nullptr},
};
constinit bool g_navPathReady = false;

} // namespace

void LuaNavPathClassInit() {
    if (g_navPathReady) return;
    g_navPathReady = true;
    LuaClass_AttachRows(&g_LuaClassNavPath, kLuaRowsFunctions, g_navPathFunctions);
    LuaClass_AttachRows(&g_LuaClassNavPath, kLuaRowsMethods, g_navPathMethods);
    g_LuaClassNavPath.m_transfer = &NavPathTransfer;
}

const LuaClassDesc* LuaNavPathClass() {
    return &g_LuaClassNavPath;
}

void LuaPushNavPath(lua_State* L, NavPathView path) {
    // A null pointer or a count below 1 becomes an empty box, which still reads back as a valid
    // path.
    const int32_t count = path.points != nullptr && path.count > 0 ? path.count : 0;
    Vec4* points = NewBox(L, count);
    for (int32_t i = 0; i < count; ++i) points[i] = path.points[i];
}

NavPathView LuaToNavPath(lua_State* L, int index) {
    constexpr NavPathView kNone{nullptr, -1};
    // Only a full userdata owns its points; the header must describe the block it sits in.
    if (lua_type(L, index) != LUA_TUSERDATA || !LuaCheckTag(L, index, &g_LuaClassNavPath)) return kNone;
    const size_t bytes = lua_rawlen(L, index);
    if (bytes < sizeof(NavPathBox)) return kNone;
    const auto* box = static_cast<const NavPathBox*>(lua_touserdata(L, index));
    const uintptr_t after = reinterpret_cast<uintptr_t>(box + 1);
    const uintptr_t aligned = (after + kPointsSlack) & ~uintptr_t(kPointsSlack);
    // points must equal the address worked out from this very block, so a header with any other
    // pointer is refused. The count's range is tested before BoxBytes, which would turn a negative
    // count into a huge size.
    if (reinterpret_cast<uintptr_t>(box->points) != aligned || box->count < 0 || box->count > kMaxPoints ||
        BoxBytes(box->count) > bytes)
        return kNone;
    return {box->points, box->count};
}

NavPathView LuaCheckNavPath(lua_State* L, int index) {
    const NavPathView path = LuaToNavPath(L, index);
    if (path.count < 0) LuaRaiseUnboxError(L, index, &g_LuaClassNavPath);
    return path;
}

int32_t LuaNavPathPoints(lua_State* L, int index, float (*out)[4], int32_t capacity) {
    const NavPathView path = LuaToNavPath(L, index);
    if (path.count < 0) return -1;
    // Copies what fits: five points with a capacity of 2 give 2, and a capacity of zero or less
    // gives 0. Thus -1 stays reserved for a value that is no path.
    const int32_t n = capacity < path.count ? (capacity > 0 ? capacity : 0) : path.count;
    for (int32_t i = 0; i < n; ++i) Vec4_Store(path.points[i], out[i]);
    return n;
}

// Finds the segment nearest to q with height ignored, and returns the 1-based index of that
// segment's end point. For (0,0,0), (10,0,0), (10,0,10) and q = (4,5,1), the segments lie 1 and 6
// away, so the first wins and the answer is 2. A path with fewer than two points has no segment
// and gives 1.
int32_t NavPath_NextIndexAfterPosition(NavPathView path, Vec4 q) {
    const Vec4 at = Vec4_MaskXZ(q);
    float best = 3.4028235e38f;
    int32_t result = 0;
    for (int32_t i = 1; i < path.count; ++i) {
        const Vec4 from = Vec4_MaskXZ(path.points[i - 1]);
        const Vec4 d = Vec4_Sub(Vec4_MaskXZ(path.points[i]), from);
        const Vec4 u = Vec4_Normalize3(d);
        const Vec4 length = Vec4_Length3(d);
        // Distance along the segment, clamped to its ends so that a position beyond them is
        // measured to the nearer end point.
        const Vec4 t = Vec4_Clamp(Vec4_Dot3(Vec4_Sub(at, from), u), Vec4_Zero(), length);
        const Vec4 closest = Vec4_Add(from, Vec4_Mul(t, u));
        const float distance = Vec4_GetX(Vec4_Length3(Vec4_Sub(at, closest)));
        // The strict comparison keeps the earlier segment on a tie, as when q is nearest to a
        // corner shared by two segments.
        if (distance < best) {
            best = distance;
            result = i;
        }
    }
    // result is the 0-based index of the segment's end point; adding 1 makes it an index that
    // GetPoint takes.
    return result + 1;
}
