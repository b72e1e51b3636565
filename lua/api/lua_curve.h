// The "FxCurve" class (code-side class 40): a level's curve object (a game object with a spline curve client
// whose control points are other objects' positions) as a box {tag, object id, 0}. Before every query the
// curve client rebuilds its evaluation record from the control points' world positions; progressions p in [0,
// 1] stand for the parameter p x L, L the curve's parameter length. VM thread.
//
//   local c = level:FindCurve("Ridge")
//   local p = c:Advance(c:GetProgression(pos), 5)   -- 5 m further along
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

struct CubicCurve;
struct lua_State;
class goGameObject;
class wadContext;

/// The curve client's evaluation record of a curve object, rebuilt from its control points;
/// null when the object has no curve or fewer than four control points (no segment). Null
/// service: none (the curve client is the effects module's).
struct LuaCurveServices {
    const CubicCurve* (*evaluation)(goGameObject* object);
    /// Level:FindCurve: the object of the live NURBS curve registered as "NCV_" + name in the level
    /// (case-insensitive); null when none is, or the curve has no object. Null service: none.
    goGameObject* (*find)(wadContext* level, const char* name);
};
/// The installed services (all null before any are set).
const LuaCurveServices& LuaCurveServices_Get();
void LuaCurveServices_Set(const LuaCurveServices* services);

/// Counts and sorts the method table (unsigned by name hash, for the halving search) and the
/// second, empty table (the static functions), installs both with their counts, the
/// metamethods and text, and marks the class registered; once, before any VM exists. The
/// shared lookup of every class metatable (LuaClassIndex, LuaClassNewIndex) serves it, and
/// its handle boxes hold nothing to release.
void FxCurve_RegisterClass();
bool FxCurve_IsRegistered();
/// Pushes the FxCurve box of a curve object (nil for null).
void FxCurve_Push(lua_State* L, goGameObject* curve);
/// The curve object at the index when the value is an FxCurve box (the box's XOR tag names
/// the class) whose object id still resolves; null for anything else.
goGameObject* FxCurve_To(lua_State* L, int index);
/// FxCurve_To of argument 1, or the argument error for argument 1 naming "FxCurve".
goGameObject* FxCurve_Check(lua_State* L);

// The queries, over an evaluation record with at least one segment.
/// The position and tangent at u = progression x L (no clamping: the end segments extrapolate).
Vec4 LuaCurve_Position(const CubicCurve& curve, double progression);
Vec4 LuaCurve_Tangent(const CubicCurve& curve, double progression);
/// The progression of the closest point (0 for L = 0), in [0, 1].
double LuaCurve_Progression(const CubicCurve& curve, Vec4 point);
/// The distance from the point to the closest point.
double LuaCurve_Distance(const CubicCurve& curve, Vec4 point);
/// The progression reached by an arc walk of `distance` (250 steps), in [0, 1]; 0 for L = 0.
double LuaCurve_Advance(const CubicCurve& curve, double progression, double distance);
/// The chord length between two progressions (both ends: the whole curve when `ranged` is
/// false), in max(10, 10 x trunc(r)) chords, at most 10,000.
double LuaCurve_Length(const CubicCurve& curve, bool ranged, double from, double to);
constexpr int32_t kLuaCurveMaxChords = 10000;
