/*
 * Gives the waypoint, Lua and sound modules their curve lookups as plain function pointers. The
 * waypoint, Lua object and nearest-point paths refresh a curve with UpdateSegments before using
 * it, and a missing curve or null segments reach the caller as null or false. One entry point
 * registers functions with the waypoint and Lua modules; the other writes into the table its
 * caller passes in.
 */
#include "app/services/presentation/curve_services.h"

#include "core/math/cubic_curve.h"
#include "gameobjects/go_pool.h"
#include "lua/api/lua_curve.h"
#include "nav/wyp_clients.h"
#include "render/fx/curves/fx_curves.h"

namespace {

// The name a waypoint curve's header hashes is the curve object's registry name ("NCV_" + name):
// what the package's registry answers is used only when it is a live NURBS curve.
const CubicCurve* WaypointCurve(void* object) {
    fxNurbsCurve* curve = fxNurbsCurve_FromObject(object);
    return curve != nullptr ? curve->UpdateSegments() : nullptr;
}

const CubicCurve* ObjectCurve(goGameObject* object) {
    fxNurbsCurve* curve = fxNurbsCurve_OfObject(object);
    return curve != nullptr ? curve->UpdateSegments() : nullptr;
}

goGameObject* LevelCurve(wadContext* level, const char* name) {
    fxNurbsCurve* curve = fxNurbsCurve_Find(name, level);
    return curve != nullptr ? curve->owner : nullptr;
}

void* SoundCurve(goGameObject* owner, const char* name) {
    wadContext* package = owner != nullptr ? goGameObject_GetPackageContext(owner) : nullptr;
    fxNurbsCurve* curve = fxNurbsCurve_Find(name, package);
    // A miss in the owner's package leads to a second search with a null package. Without a
    // package the first search already passed null, so it is not repeated.
    return curve != nullptr || package == nullptr ? curve : fxNurbsCurve_Find(name, nullptr);
}

bool SoundCurveNearest(void* object, Float3 point, float* hint, Float3* out) {
    fxNurbsCurve* curve = fxNurbsCurve_FromObject(object);
    if (curve == nullptr || curve->UpdateSegments() == nullptr) return false;
    const Vec4 nearest = curve->FindClosestPoint(Vec4_Set(point.x, point.y, point.z, 1.0f));
    *out = Float3{Vec4_GetX(nearest), Vec4_GetY(nearest), Vec4_GetZ(nearest)};
    // The hint is output only: its incoming value plays no part in the search.
    if (hint != nullptr) *hint = Vec4_GetW(nearest);
    return true;
}

} // namespace

void CurveServices_Install() {
    wypCurveClient_SetResolver(&WaypointCurve);
    // Static, so that the address passed on stays valid after the return.
    static const LuaCurveServices services{&ObjectCurve, &LevelCurve};
    LuaCurveServices_Set(&services);
}

void CurveServices_FillSound(sound::wwise::EmitterNeighbours* emitters) {
    emitters->resolveCurve = &SoundCurve;
    emitters->curveNearest = &SoundCurveNearest;
}
