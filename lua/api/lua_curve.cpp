/*
 * Answers script queries on a spline curve by converting between progressions, 0 to 1 over the
 * whole curve, and the curve's own parameter, 0 to endParam. The Lua methods other than Draw unbox
 * argument 1, fetch its record from the installed evaluation service, check their remaining
 * arguments and pass plain values to the LuaCurve_ functions, which do not touch the Lua state.
 * Without that service these methods raise the unbox error, even for a valid box.
 */
#include "lua/api/lua_curve.h"

#include "core/math/cubic_curve.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "generated/name_ids.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace {

LuaCurveServices g_curveServices{};

// Chords shorter than the smallest normal float count as 0 (no root of a denormal).
double CurveChord(Vec4 a, Vec4 b) {
    // Working in double keeps the square of a large float difference from overflowing.
    const double dx = double(Vec4_GetX(b)) - Vec4_GetX(a);
    const double dy = double(Vec4_GetY(b)) - Vec4_GetY(a);
    const double dz = double(Vec4_GetZ(b)) - Vec4_GetZ(a);
    const double squared = dx * dx + dy * dy + dz * dz;
    // The limit applies to the squared length, so chords below roughly 1.1e-19 come out as 0.
    return squared < FLT_MIN ? 0.0 : std::sqrt(squared);
}

double Clamp01(double value) {
    // std::clamp would hand a NaN straight back, so it is turned into 0 first.
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
}

// The curve of argument 1 with its record, or the unbox error naming "FxCurve".
const CubicCurve& CheckCurve(lua_State* L, goGameObject** object = nullptr) {
    goGameObject* found = FxCurve_Check(L);
    const CubicCurve* curve =
        g_curveServices.evaluation != nullptr ? g_curveServices.evaluation(found) : nullptr;
    // The raise must not return, since the record is dereferenced below. A record without segments
    // is refused here, so the queries can count on at least one.
    if (curve == nullptr || curve->segmentCount < 1) LuaRaiseUnboxError(L, 1, &g_LuaClassFxCurve);
    if (object != nullptr) *object = found;
    return *curve;
}

double CheckFinite(lua_State* L, int index) {
    const double value = luaL_checknumber(L, index);
    // luaL_checknumber lets NaN and infinities through; they are stopped here before they reach
    // the curve evaluation.
    if (!std::isfinite(value)) luaL_argerror(L, index, "number expected, got a number that is not finite");
    return value;
}

Vec4 CheckPoint(lua_State* L, int index) {
    float xyzw[4];
    if (!LuaToVector(L, index, xyzw)) LuaRaiseUnboxError(L, index, &g_LuaClassVector);
    return Vec4_Set(xyzw[0], xyzw[1], xyzw[2], 1.0f);
}

int CurveGetName(lua_State* L) {
    goGameObject* object = nullptr;
    (void)CheckCurve(L, &object);
    lua_pushstring(L, object->GetName());
    return 1;
}

int CurveGetPosition(lua_State* L) {
    const CubicCurve& curve = CheckCurve(L);
    const Vec4 p = LuaCurve_Position(curve, CheckFinite(L, 2));
    const float xyz[3] = {Vec4_GetX(p), Vec4_GetY(p), Vec4_GetZ(p)};
    LuaPushVector(L, xyz);
    return 1;
}

int CurveGetTangent(lua_State* L) {
    const CubicCurve& curve = CheckCurve(L);
    const Vec4 t = LuaCurve_Tangent(curve, CheckFinite(L, 2));
    const float xyz[3] = {Vec4_GetX(t), Vec4_GetY(t), Vec4_GetZ(t)};
    LuaPushVector(L, xyz);
    return 1;
}

int CurveGetProgression(lua_State* L) {
    const CubicCurve& curve = CheckCurve(L);
    lua_pushnumber(L, LuaCurve_Progression(curve, CheckPoint(L, 2)));
    return 1;
}

int CurveAdvance(lua_State* L) {
    const CubicCurve& curve = CheckCurve(L);
    // Read in its own statement so that, when both numbers are bad, the error names argument 2.
    const double progression = CheckFinite(L, 2);
    lua_pushnumber(L, LuaCurve_Advance(curve, progression, CheckFinite(L, 3)));
    return 1;
}

int CurveLength(lua_State* L) {
    const CubicCurve& curve = CheckCurve(L);
    // Only the three-argument form has a range.
    const bool ranged = lua_gettop(L) == 3;
    // The count includes the curve itself: c:Length(0.2, 0.5) is ranged, while c:Length(0.2)
    // measures the whole curve and ignores the 0.2.
    const double from = ranged ? CheckFinite(L, 2) : 0.0;
    const double to = ranged ? CheckFinite(L, 3) : 1.0;
    lua_pushnumber(L, LuaCurve_Length(curve, ranged, from, to));
    return 1;
}

int CurveDistance(lua_State* L) {
    const CubicCurve& curve = CheckCurve(L);
    lua_pushnumber(L, LuaCurve_Distance(curve, CheckPoint(L, 2)));
    return 1;
}

int CurveDraw(lua_State*) {
    return 0;
}

bool CurveText(lua_State* L, int index, char* buffer, uint32_t capacity, uint32_t* length) {
    // Uses the non-raising lookup, so a stale box makes the text fail with false instead of a Lua
    // error. snprintf returns the untruncated length, which is then cut to what fits: "Curve
    // 'Ridge'" is 13 characters, but a buffer of 8 reports 7.
    goGameObject* object = FxCurve_To(L, index);
    if (object == nullptr) return false;
    const int n = std::snprintf(buffer, capacity, "Curve '%s'", object->GetName());
    if (n < 0) return false;
    *length = uint32_t(n) < capacity ? uint32_t(n) : capacity - 1;
    return true;
}

using name_ids::operator""_id64;
// Not const, because registration sorts the rows by name hash. The zero row ends the table.
constinit LuaClassFunctionEntry g_curveMethods[] = {
    {"GetName"_id64, "GetName", &CurveGetName},
    {"GetPosition"_id64, "GetPosition", &CurveGetPosition},
    {"GetTangent"_id64, "GetTangent", &CurveGetTangent},
    {"GetProgression"_id64, "GetProgression", &CurveGetProgression},
    {"Advance"_id64, "Advance", &CurveAdvance},
    {"Length"_id64, "Length", &CurveLength},
    {"Distance"_id64, "Distance", &CurveDistance},
    {"Draw"_id64, "Draw", &CurveDraw},
    {0, nullptr, nullptr},
};
// The class's second table, of the same form: nothing in it.
constinit LuaClassFunctionEntry g_curveFunctions[] = {{0, nullptr, nullptr}};
constexpr LuaClassMetamethodEntry kCurveMetamethods[] = {
    {"__eq", &LuaGameObject_Equal},
    {"__isnil", &LuaGameObject_IsNil},
    {nullptr, nullptr},
};
constinit bool g_curveReady = false;

} // namespace

void LuaCurveServices_Set(const LuaCurveServices* services) {
    // The struct is copied, so the caller's may go away afterwards; null puts back the empty set.
    g_curveServices = services != nullptr ? *services : LuaCurveServices{};
}

const LuaCurveServices& LuaCurveServices_Get() {
    return g_curveServices;
}

void FxCurve_RegisterClass() {
    if (g_curveReady) return;
    LuaClass_AttachRows(&g_LuaClassFxCurve, kLuaRowsMethods, g_curveMethods);
    LuaClass_AttachRows(&g_LuaClassFxCurve, kLuaRowsFunctions, g_curveFunctions);
    g_LuaClassFxCurve.m_metamethods = kCurveMetamethods;
    g_LuaClassFxCurve.m_toString = &CurveText;
    g_LuaClassFxCurve.m_toStringDebugger = &CurveText;
    g_curveReady = true;
}

bool FxCurve_IsRegistered() {
    return g_curveReady;
}

void FxCurve_Push(lua_State* L, goGameObject* curve) {
    LuaPushHandleBox(L, curve, 0, &g_LuaClassFxCurve);
}

goGameObject* FxCurve_To(lua_State* L, int index) {
    if (!LuaCheckTag(L, index, &g_LuaClassFxCurve) || lua_rawlen(L, index) < sizeof(LuaBoxBody))
        return nullptr;
    // The box holds an object id, not a pointer, so one that outlives its object resolves to null.
    // The tag and length tests above must pass before the body is read.
    const auto* body = static_cast<const LuaBoxBody*>(LuaUntagUserdata(L, index).body);
    return GameObjectId_Resolve(body->word1);
}

goGameObject* FxCurve_Check(lua_State* L) {
    goGameObject* curve = FxCurve_To(L, 1);
    if (curve == nullptr) LuaRaiseUnboxError(L, 1, &g_LuaClassFxCurve);
    return curve;
}

Vec4 LuaCurve_Position(const CubicCurve& curve, double progression) {
    // With endParam 4, progression 0.25 evaluates at 1 and progression 1.5 at 6, beyond the end.
    return curve.Evaluate(static_cast<float>(progression * curve.endParam));
}

Vec4 LuaCurve_Tangent(const CubicCurve& curve, double progression) {
    return curve.EvaluateTangent(static_cast<float>(progression * curve.endParam));
}

double LuaCurve_Progression(const CubicCurve& curve, Vec4 point) {
    // Guards the division below; written as a negation so that a NaN endParam also gives 0.
    if (!(curve.endParam > 0.0f)) return 0.0;
    return Clamp01(double(curve.FindClosestParam(point)) / curve.endParam);
}

double LuaCurve_Distance(const CubicCurve& curve, Vec4 point) {
    return CurveChord(point, curve.Evaluate(curve.FindClosestParam(point)));
}

double LuaCurve_Advance(const CubicCurve& curve, double progression, double distance) {
    if (!(curve.endParam > 0.0f)) return 0.0;
    const float start = static_cast<float>(progression * curve.endParam);
    // The walk starts and ends in curve parameters and only its length is a distance. With
    // endParam 4 and progression 0.25 it starts at 1; if it stops at 3, the result is 0.75.
    return Clamp01(double(curve.StepByLength(start, static_cast<float>(distance), 250)) / curve.endParam);
}

double LuaCurve_Length(const CubicCurve& curve, bool ranged, double from, double to) {
    const double length = curve.endParam;
    if (!(length > 0.0)) return 0.0;
    const double a = ranged ? from * length : 0.0;
    const double b = ranged ? to * length : length;
    // The ends may come in either order: with endParam 4, from 0.75 to 0.25 gives a = 3 and b = 1,
    // hence lo = 1 and r = 2, the same as the other way round.
    const double lo = std::min(a, b);
    const double r = std::max(a, b) - lo;
    // The chord count follows the parameter span, not the distance: r = 0.7 gives 10, r = 2.9
    // gives 20, and r = 1500 would give 15000 but is capped at 10000. Capping before the cast
    // keeps the value within int32_t.
    const double wanted = std::max(10.0, 10.0 * std::trunc(r));
    const int32_t count = static_cast<int32_t>(std::min<double>(wanted, kLuaCurveMaxChords));
    double sum = 0.0;
    Vec4 previous = curve.Evaluate(static_cast<float>(lo));
    for (int32_t i = 1; i <= count; ++i) {
        // Each parameter is computed from i instead of by adding a step, so rounding errors do not
        // build up along the curve.
        const Vec4 at = curve.Evaluate(static_cast<float>(lo + r * i / count));
        sum += CurveChord(previous, at);
        previous = at;
    }
    return sum;
}
