/*
 * Answers position, tangent, distance and radius queries on a curve that another module evaluates.
 * Parameters run from 0 to 1: a query clamps its input, multiplies it by the curve's endParam for
 * the evaluator, and divides a resulting parameter by endParam again. The curve object is looked
 * up anew for each query through the installed resolver, so no pointer to it is kept between
 * calls. The radius and second profile need no curve object, since they are read straight from the
 * client's header.
 */
#include "core/math/cubic_curve.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_pool.h"
#include "nav/wyp_clients.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"

#include <algorithm>
#include <cmath>

namespace {

constinit wypCurveObjectResolver g_resolver = nullptr;
constexpr int32_t kStepSubdivisions = 100;

float Clamp01(float t) {
    // NaN becomes 0: a parameter never leaves the curve.
    return t > 0.0f ? std::min(t, 1.0f) : 0.0f;
}
float CurveDot3(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Dot3(a, b));
}
// Points are stored as x, y pairs, so lane 1 of point 2 is float 5.
float PointCoord(const float* points, int32_t count, int32_t i, int32_t lane) {
    return points != nullptr && i >= 0 && i < count ? points[2 * i + lane] : 0.0f;
}

} // namespace

void wypCurveClient_SetResolver(wypCurveObjectResolver resolver) {
    g_resolver = resolver;
}

float wypCurveProfile_Evaluate(const float* points, int32_t count, float scale, float t) {
    if (points == nullptr || count <= 0) return 0.0f;
    // Written as a negation so that a NaN t also gets the first point's value.
    if (!(t >= points[0])) return scale * points[1];
    for (int32_t i = 1; i < count; ++i) {
        const float x0 = points[2 * i - 2], x1 = points[2 * i];
        // Reaching the code below means t lies before x1 and at or after the earlier points. With
        // points (0, 2) and (0.5, 4), scale 1.5 and t 0.25, f is 0.5, y is 3 and the result is
        // 4.5.
        if (t >= x1) continue;
        const float width = x1 - x0;
        // Repeated x: the interval has no width and no slope; the next one holds t.
        if (!(width > 0.0f)) continue;
        const float f = std::clamp((t - x0) / width, 0.0f, 1.0f);
        const float y0 = points[2 * i - 1], y1 = points[2 * i + 1];
        return scale * (y0 + (y1 - y0) * f);
    }
    // Reached when t is at or past the last x, and also for a profile of a single point.
    return scale * points[2 * count - 1];
}

const LuaClassDesc* wypCurveClient::GetType() {
    return &g_LuaClassNavCurve;
}

const CubicCurve* wypCurveClient::GetCurve() const {
    if (curve == nullptr || g_resolver == nullptr) return nullptr;
    wadContext* package = owner != nullptr ? goGameObject_GetPackageContext(owner) : nullptr;
    void* object = package != nullptr ? wadContext::LookupByHash(package, curve->nameHash)
                                      : wadLookupByHash(curve->nameHash);
    if (object == nullptr) return nullptr;
    const CubicCurve* evaluated = g_resolver(object);
    // A curve without segments counts as no curve, so the callers only have to test for null
    // before they evaluate.
    return evaluated != nullptr && evaluated->segmentCount >= 1 ? evaluated : nullptr;
}

float wypCurveClient::Length() const {
    const CubicCurve* c = GetCurve();
    return c != nullptr ? std::max(c->endParam, 0.0f) : 0.0f;
}

Vec4 wypCurveClient::PositionAt(float t) const {
    const CubicCurve* c = GetCurve();
    return c != nullptr ? c->Evaluate(Clamp01(t) * std::max(c->endParam, 0.0f)) : Vec4_Set(0, 0, 0, 1);
}

Vec4 wypCurveClient::TangentAt(float t) const {
    const CubicCurve* c = GetCurve();
    return c != nullptr ? c->EvaluateTangent(Clamp01(t) * std::max(c->endParam, 0.0f)) : Vec4_Zero();
}

float wypCurveClient::ClosestParam(Vec4 point, Vec4* closest) const {
    const CubicCurve* c = GetCurve();
    const float length = c != nullptr ? c->endParam : 0.0f;
    // Without a positive length the division below has no meaning. The parameter is then 0, and a
    // curve that exists still reports its start point.
    if (!(length > 0.0f)) {
        if (closest != nullptr) *closest = c != nullptr ? c->Evaluate(0.0f) : Vec4_Set(0, 0, 0, 1);
        return 0.0f;
    }
    const float u = c->FindClosestParam(point);
    if (closest != nullptr) *closest = c->Evaluate(u);
    return Clamp01(u / length);
}

namespace {

// Shared by StepByLength and EndFade, which pass in a curve they have already looked up. Without a
// usable length the clamped t comes back unchanged.
float StepOn(const CubicCurve* c, float t, float distance) {
    const float length = c != nullptr ? c->endParam : 0.0f;
    if (!(length > 0.0f)) return Clamp01(t);
    return Clamp01(c->StepByLength(Clamp01(t) * length, distance, kStepSubdivisions) / length);
}

float LengthToEndOn(const CubicCurve* c, float t) {
    const float length = c != nullptr ? c->endParam : 0.0f;
    if (!(length > 0.0f)) return 0.0f;
    const float at = Clamp01(t) * length;
    const float a = std::min(at, length);
    const float span = std::max(at, length) - a;
    // The cast drops the fraction before the multiplication, so the count grows in whole metres: a
    // span of 3.7 gives 30 chords, not 37. Spans of 0.6 and 1.9 give 0 and 10, and both end up
    // with 10 chords, so the count is never zero as a divisor.
    const int32_t tenths = int32_t(span) * 10;
    const int32_t count = tenths == 10 || tenths < 9 ? 10 : tenths;
    float sum = 0.0f;
    Vec4 previous = c->Evaluate(a);
    for (int32_t k = 1; k <= count; ++k) {
        // Each sample is placed from the start rather than from the previous one, so rounding
        // errors do not add up along the way.
        const Vec4 next = c->Evaluate(a + float(k) * span / float(count));
        const Vec4 d = Vec4_Sub(next, previous);
        sum += std::sqrt(CurveDot3(d, d));
        previous = next;
    }
    return sum;
}

} // namespace

float wypCurveClient::StepByLength(float t, float distance) const {
    return StepOn(GetCurve(), t, distance);
}

float wypCurveClient::LengthToEnd(float t) const {
    return LengthToEndOn(GetCurve(), t);
}

float wypCurveClient::RadiusAt(float t) const {
    if (curve == nullptr) return 0.0f;
    return wypCurveProfile_Evaluate(curve->radiusPoints, curve->radiusCount, curve->radiusScale, Clamp01(t));
}

float wypCurveClient::ProfileAt(float t) const {
    if (curve == nullptr) return 0.0f;
    return wypCurveProfile_Evaluate(curve->secondPoints, curve->secondCount, curve->secondScale, Clamp01(t));
}

float wypCurveClient::Sample(float t, Vec4* position, Vec4* tangent, float* profile) const {
    // One lookup of the curve object for both of its reads.
    const CubicCurve* c = position != nullptr || tangent != nullptr ? GetCurve() : nullptr;
    // The evaluator takes u, scaled by the curve's length, while the two profiles below take t
    // itself.
    const float u = c != nullptr ? Clamp01(t) * std::max(c->endParam, 0.0f) : 0.0f;
    if (position != nullptr) *position = c != nullptr ? c->Evaluate(u) : Vec4_Set(0, 0, 0, 1);
    if (tangent != nullptr) *tangent = c != nullptr ? c->EvaluateTangent(u) : Vec4_Zero();
    if (profile != nullptr) *profile = ProfileAt(t);
    return RadiusAt(t);
}

bool wypCurveClient::IsInside(Vec4 point) const {
    const CubicCurve* c = GetCurve();
    const float length = c != nullptr ? c->endParam : 0.0f;
    if (!(length > 0.0f)) return false;
    const float u = c->FindClosestParam(point);
    const Vec4 at = c->Evaluate(u);
    const Vec4 along = c->EvaluateTangent(u);
    const float t = Clamp01(u / length);
    const Vec4 offset = Vec4_Sub(point, at);
    // Positive when the point lies ahead of its nearest curve point in the direction of travel. At
    // either end this cuts off the half of the radius sphere that sticks out beyond the curve. The
    // exact comparisons with 0 and 1 work because Clamp01 returns exactly those values at and past
    // the ends.
    const float ahead = CurveDot3(offset, along);
    if (t == 0.0f && ahead < 0.0f) return false;
    if (t == 1.0f && ahead > 0.0f) return false;
    const float radius = RadiusAt(t);
    return CurveDot3(offset, offset) <= radius * radius;
}

float wypCurveClient::EndFade(float t, float distance) const {
    // One lookup of the curve object for the step and the length.
    const CubicCurve* c = distance > 0.0f ? GetCurve() : nullptr;
    if (c == nullptr) return 1.0f;
    // The fade starts at the parameter found by walking back from the end. On a curve without
    // length StepOn returns 1, which no clamped t exceeds, so the answer stays 1.
    const float start = StepOn(c, 1.0f, -distance);
    if (!(Clamp01(t) > start)) return 1.0f;
    // The divisor is positive, because c is null for any other distance. With a quarter of the
    // distance left, x is 0.25 and the result is 2.5 * 0.0625, about 0.156.
    const float x = std::clamp(LengthToEndOn(c, t) / distance, 0.0f, 1.0f);
    return (3.0f - 2.0f * x) * x * x;
}

float wypCurveClient::RadiusPointX(int32_t i) const {
    return curve != nullptr ? PointCoord(curve->radiusPoints, curve->radiusCount, i, 0) : 0.0f;
}
float wypCurveClient::RadiusPointY(int32_t i) const {
    return curve != nullptr ? PointCoord(curve->radiusPoints, curve->radiusCount, i, 1) : 0.0f;
}
float wypCurveClient::ProfilePointX(int32_t i) const {
    return curve != nullptr ? PointCoord(curve->secondPoints, curve->secondCount, i, 0) : 0.0f;
}
float wypCurveClient::ProfilePointY(int32_t i) const {
    return curve != nullptr ? PointCoord(curve->secondPoints, curve->secondCount, i, 1) : 0.0f;
}
