/*
 * Answers geometry questions for AI scripts: angles, distances and intersection tests, most of
 * them on the ground plane. Each function reads its arguments from the Lua stack, computes at once
 * and pushes its results, keeping nothing between calls. The creature test is the exception in
 * that it needs g_aiUtilServices, which must be set beforehand or its arguments raise an error.
 * LuaAIUtilClassInit attaches the function table to the class descriptor.
 */
#include "lua/api/lua_ai_util.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameplay/pickups/pure/creature_intersection.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"

#include <cmath>

namespace {

// Starts with a null entry, and a creature argument raises until LuaAIUtilServices_Set supplies
// one.
constinit LuaAIUtilServices g_aiUtilServices{};

// Descriptors are compared by address, so a box of any other class is refused, even one that also
// stands for a game object.
bool IsCreatureBoxArg(lua_State* L, int index) {
    const LuaClassDesc* desc = LuaUntagUserdata(L, index).desc;
    return desc == &g_LuaClassCreature || desc == &g_LuaClassPlayer || desc == &g_LuaClassAI;
}

// Arguments are checked from left to right, so a bad creature is reported before a bad distance.
int DetectCreatureIntersection(lua_State* L) {
    IntersectionCreature creature{}, target{};
    LuaCheckIntersectionCreature(L, 1, "DetectCreatureIntersection", "creature", &creature);
    LuaCheckIntersectionCreature(L, 2, "DetectCreatureIntersection", "target creature", &target);
    const float distance = static_cast<float>(luaL_checknumber(L, 3));
    // The function of the same name around this call takes a lua_State, so the argument types
    // select the gameplay one.
    const IntersectionResult result = DetectCreatureIntersection(creature, target, distance);
    lua_pushnumber(L, result.sideNow);
    lua_pushnumber(L, result.time);
    lua_pushnumber(L, result.sideSoon);
    return 3;
}

constexpr float kDegreesPerRadian = 57.295776f;
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 2.0f * kPi;
constexpr float kSmallestNormal = 1.1754944e-38f;

// The processor's estimates refined by one Newton step, as the vector library takes them.
float Reciprocal(float x) {
    return Vec4_GetX(Vec4_Reciprocal(Vec4_Splat(x)));
}
// Computes x times 1/sqrt(x). At x = 0 that would be 0 times infinity, which is NaN, so zero,
// negative and denormal inputs give 0 instead.
float SquareRoot(float x) {
    return x >= kSmallestNormal ? x * Vec4_GetX(Vec4_ReciprocalSqrt(Vec4_Splat(x))) : 0.0f;
}
float Dot(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Dot3(a, b));
}
// The y component of a × b, the only one the ground-plane tests use.
float CrossY(Vec4 a, Vec4 b) {
    return Vec4_GetZ(a) * Vec4_GetX(b) - Vec4_GetX(a) * Vec4_GetZ(b);
}
// x, y, z of a Vector argument with w 0, or the unbox error.
Vec4 CheckVector(lua_State* L, int index) {
    return LuaCheckVectorDirection(L, index);
}
// Raises nothing: a missing or non-numeric argument reads as 0.
float ToNumber(lua_State* L, int index) {
    return static_cast<float>(lua_tonumber(L, index));
}

// The angle between the step from a to b and its own ground projection, so up and down give the
// same positive result. From (0,0,0) to (1,1,0) the dot product is about 0.707 and the answer 45
// degrees.
int VerticalAngle(lua_State* L) {
    const Vec4 a = LuaCheckPosition(L, 1);
    const Vec4 b = LuaCheckPosition(L, 2);
    const Vec4 h = Vec4_MaskXYZ(Vec4_Sub(b, a));
    const Vec4 ground = Vec4_MaskXZ(h);
    // Vectors too short to normalise stay as they are: equal points or one straight above give 90.
    float c = Dot(Vec4_Normalize3(h), Vec4_Normalize3(ground));
    // Estimated lengths can round the dot product just past 1, where acos would return NaN.
    c = c < -1.0f ? -1.0f : c > 1.0f ? 1.0f : c;
    lua_pushnumber(L, std::acos(c) * kDegreesPerRadian);
    return 1;
}

int AngleBetweenXZ(lua_State* L) {
    const Vec4 a = Vec4_Normalize3(Vec4_MaskXYZ(LuaCheckPosition(L, 1)));
    const Vec4 b = Vec4_Normalize3(Vec4_MaskXYZ(LuaCheckPosition(L, 2)));
    const float ya = std::atan2(Vec4_GetZ(a), Vec4_GetX(a));
    const float yb = std::atan2(Vec4_GetZ(b), Vec4_GetX(b));
    // Adding half a turn before the wrap and taking it off afterwards keeps the result to the
    // shorter way round. From 170 to -170 degrees the difference is -340; plus 180 is -160,
    // wrapped it is 200, and less 180 it is 20. Exactly half a turn comes out as -180.
    const float d = yb - ya + kPi;
    lua_pushnumber(L, (d - std::floor(d / kTwoPi) * kTwoPi - kPi) * kDegreesPerRadian);
    return 1;
}

// Height is dropped before the length is taken: (0,0,0) and (3,9,4) are 5 apart.
int DistanceXZ(lua_State* L) {
    const Vec4 a = LuaCheckPosition(L, 1);
    const Vec4 b = LuaCheckPosition(L, 2);
    lua_pushnumber(L, Vec4_GetX(Vec4_Length3(Vec4_MaskXZ(Vec4_Sub(b, a)))));
    return 1;
}

int Distance(lua_State* L) {
    const Vec4 a = LuaCheckPosition(L, 1);
    const Vec4 b = LuaCheckPosition(L, 2);
    lua_pushnumber(L, Vec4_GetX(Vec4_Length3(Vec4_Sub(b, a))));
    return 1;
}

int IntersectPointCone(lua_State* L) {
    const Vec4 point = CheckVector(L, 1);
    const Vec4 apex = CheckVector(L, 2);
    const Vec4 axis = CheckVector(L, 3);
    const float angle = ToNumber(L, 4);
    const float length = ToNumber(L, 5);
    const Vec4 m = Vec4_Sub(point, apex);
    // The axis is not normalised: a longer one scales the dot product. The angle is the full
    // opening angle in degrees, halved into radians.
    const float c = Dot(Vec4_Normalize3(m), axis);
    bool inside = false;
    // The factor is pi / 360, which halves the angle and turns it into radians in one step. The
    // comparison is strict, so a point exactly on the cone's surface is outside.
    if (std::cos(angle * 0.008726646f) < c) {
        // k runs from the apex to the middle of the base, and t is how far along it the point
        // projects. With axis (0,0,1), length 10 and a point 4 ahead, t = 40 / 100 = 0.4. Below 0
        // is behind the apex, above 1 is past the flat base.
        const Vec4 k = Vec4_Sub(Vec4_Add(apex, Vec4_Scale(axis, length)), apex);
        const float t = Dot(k, m) * Reciprocal(Dot(k, k));
        inside = t >= 0.0f && t <= 1.0f;
    }
    lua_pushboolean(L, inside ? 1 : 0);
    return 1;
}

// Solves a1 + ta * da = b1 + tb * db on the ground plane. The directions have unit length, so ta
// and tb are distances and are compared with the segment lengths. For (0,0) to (4,0) and (2,-1) to
// (2,1) in x and z, s = -1, ta = 2 of 4 and tb = 1 of 2: they cross.
int LineSegmentXZIntersectLineSegment(lua_State* L) {
    const Vec4 a1 = Vec4_MaskXZ(CheckVector(L, 1));
    const Vec4 a2 = Vec4_MaskXZ(CheckVector(L, 2));
    const Vec4 b1 = Vec4_MaskXZ(CheckVector(L, 3));
    const Vec4 b2 = Vec4_MaskXZ(CheckVector(L, 4));
    const Vec4 da = Vec4_Normalize3(Vec4_Sub(a2, a1));
    const Vec4 db = Vec4_Normalize3(Vec4_Sub(b2, b1));
    const float s = CrossY(da, db);
    bool crossing = false;
    // Parallel, nearly parallel or a zero-length segment: no single crossing point.
    if (std::fabs(s) > 0.01f) {
        const float ta = CrossY(Vec4_Sub(b1, a1), db) * Reciprocal(s);
        const float tb = CrossY(Vec4_Sub(a1, b1), da) * Reciprocal(-s);
        crossing = ta >= 0.0f && ta <= Vec4_GetX(Vec4_Length3(Vec4_Sub(a2, a1))) && tb >= 0.0f &&
                   tb <= Vec4_GetX(Vec4_Length3(Vec4_Sub(b2, b1)));
    }
    lua_pushboolean(L, crossing ? 1 : 0);
    return 1;
}

// Puts the segment p + t * d into the circle's equation and solves A t^2 + B t + C = 0; a root
// within 0 to 1 is a point of the segment on the outline. From (-2,0) to (2,0) with radius 1 at
// the origin, A = 16, B = -16, C = 3 and disc = 64, giving t = 0.25 and 0.75.
int LineSegmentXZIntersectCircle(lua_State* L) {
    const Vec4 p = Vec4_MaskXZ(CheckVector(L, 1));
    const Vec4 q = Vec4_MaskXZ(CheckVector(L, 2));
    const Vec4 center = Vec4_MaskXZ(CheckVector(L, 3));
    const float radius = ToNumber(L, 4);
    const Vec4 b = Vec4_Sub(p, center);
    const Vec4 d = Vec4_Sub(q, p);
    const float B = 2.0f * Dot(b, d);
    const float A = Dot(d, d);
    const float C = Dot(b, b) - radius * radius;
    const float disc = B * B - 4.0f * A * C;
    bool hit = false;
    // A zero-length segment has no parameter range: false, rather than comparing infinities.
    if (A > 1e-30f && disc >= 0.0f) {
        const float root = SquareRoot(disc);
        const float half = 0.5f * Reciprocal(A);
        const float t1 = (-B - root) * half;
        const float t2 = (root - B) * half;
        hit = (t1 >= 0.0f && t1 <= 1.0f) || (t2 >= 0.0f && t2 <= 1.0f);
    }
    lua_pushboolean(L, hit ? 1 : 0);
    return 1;
}

// The hash and the text of a row must name the same function. The null row ends the table.
constinit LuaClassFunctionEntry g_aiUtilFunctions[] = {
    {StringHash64("VerticalAngle"), "VerticalAngle", &VerticalAngle},
    {StringHash64("AngleBetweenXZ"), "AngleBetweenXZ", &AngleBetweenXZ},
    {StringHash64("DistanceXZ"), "DistanceXZ", &DistanceXZ},
    {StringHash64("Distance"), "Distance", &Distance},
    {StringHash64("IntersectPointCone"), "IntersectPointCone", &IntersectPointCone},
    {StringHash64("LineSegmentXZIntersectLineSegment"), "LineSegmentXZIntersectLineSegment",
     &LineSegmentXZIntersectLineSegment},
    {StringHash64("LineSegmentXZIntersectCircle"), "LineSegmentXZIntersectCircle",
     &LineSegmentXZIntersectCircle},
    {StringHash64("DetectCreatureIntersection"), "DetectCreatureIntersection", &DetectCreatureIntersection},
    {0, nullptr, nullptr},
};

constinit bool g_aiUtilReady = false;

} // namespace

// The struct is copied, so the caller's may go out of scope. Null goes back to the empty state.
void LuaAIUtilServices_Set(const LuaAIUtilServices* services) {
    g_aiUtilServices = services != nullptr ? *services : LuaAIUtilServices{};
}

void LuaAIUtilClassInit() {
    if (g_aiUtilReady) return;
    g_aiUtilReady = true;
    LuaClass_AttachRows(&g_LuaClassAIUtil, kLuaRowsFunctions, g_aiUtilFunctions);
}

void LuaCheckIntersectionCreature(lua_State* L, int index, const char* function, const char* what,
                                  IntersectionCreature* out) {
    // The class is checked before the conversion, so a wrong type ends in the same error as a
    // missing object.
    goGameObject* object = IsCreatureBoxArg(L, index) ? LuaToGameObject(L, index) : nullptr;
    *out = IntersectionCreature{};
    // luaL_error does not return, so callers may use the output without checking anything.
    if (object == nullptr || g_aiUtilServices.intersectionCreature == nullptr ||
        !g_aiUtilServices.intersectionCreature(object, out))
        luaL_error(L, "Unable to unbox argument %d to %s (%s)", index, function, what);
}
