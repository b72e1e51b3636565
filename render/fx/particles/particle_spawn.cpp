/*
 * Places new particles on meshes, curves and scripted point lines and gives them their velocity.
 * The point functions keep the segment lengths in step with the points. Once per update,
 * UpdateScriptedFrame or UpdateCurveFrame prepares the context and may suppress emission; after
 * that the routine picked by SpawnRoutine_ForMode reads this context for each particle. The order
 * matters, because the line routine uses the total length and the curve routine the direction
 * stored by the update. How many random draws a particle takes depends on its record, so moving a
 * draw changes the numbers that follow.
 */
#include "render/fx/particles/particle_spawn.h"

#include "core/math/cubic_curve.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace particle {

namespace eo = emitter_offsets;

namespace {

float LengthSquared(Vec4 v) {
    return Vec4_GetX(Vec4_LengthSquared3(v));
}
// Normalised unless the squared length is 1e-30 or less.
Vec4 Unit(Vec4 v) {
    // A vector too short to normalise comes back as it is, so a zero direction adds nothing to a
    // sum and causes no division by 0.
    const float s = LengthSquared(v);
    return s > 1e-30f ? Vec4_Scale(v, 1.0f / std::sqrt(s)) : v;
}
float Distance(Vec4 a, Vec4 b) {
    const float s = LengthSquared(Vec4_Sub(a, b));
    return s < FLT_MIN ? 0.0f : std::sqrt(s);
}
bool Finite(Vec4 p) {
    return std::isfinite(Vec4_GetX(p)) && std::isfinite(Vec4_GetY(p)) && std::isfinite(Vec4_GetZ(p));
}
Vec4 Xyz(Vec4 v, float w) {
    return Vec4_WithW(v, w);
}
// A cube of directions from one draw: (2 r0 - 1, 2 r1 - 1, 2 r2 - 1).
Vec4 Cube(const EmitterRandom& r) {
    // Not normalised: lanes of 0.5 give the zero vector, lanes of 1 a length of about 1.73.
    return Vec4_Set(2.0f * r.lane[0] - 1.0f, 2.0f * r.lane[1] - 1.0f, 2.0f * r.lane[2] - 1.0f, 0.0f);
}
// Sign of x, 0 within ten float epsilons of 0.
float SignOutsideEpsilon(float x) {
    return std::fabs(x) < 10.0f * FLT_EPSILON ? 0.0f : (x > 0.0f ? 1.0f : -1.0f);
}

} // namespace

bool ScriptedPoints_Append(ScriptedPointBuffer* buffer, Vec4 point) {
    if (buffer == nullptr || buffer->count >= kScriptedPointCapacity || !Finite(point)) return false;
    buffer->points[buffer->count] = Xyz(point, 1.0f);
    // The argument is the old count, but the count is already raised when the callee runs. The new
    // point is then the last one, and just the segment leading to it is measured.
    ScriptedPoints_UpdateSegmentLengths(buffer, buffer->count++);
    return true;
}

bool ScriptedPoints_Set(ScriptedPointBuffer* buffer, Vec4 point, int64_t index) {
    // Tested as a signed 64-bit number, so negative and huge indices are refused before the
    // narrowing below. A point can be replaced here but not added.
    if (buffer == nullptr || index < 0 || index >= int64_t{buffer->count} || !Finite(point)) return false;
    buffer->points[index] = Xyz(point, 1.0f);
    ScriptedPoints_UpdateSegmentLengths(buffer, uint32_t(index));
    return true;
}

bool ScriptedPoints_SetLast(ScriptedPointBuffer* buffer, Vec4 point) {
    if (buffer == nullptr || buffer->count == 0) return false;
    return ScriptedPoints_Set(buffer, point, int64_t{buffer->count} - 1);
}

// lengths[i] is the distance from point i - 1 to point i, and lengths[0] is 0. A moved point
// changes the segments on both sides: points at 0, 3, 7 have lengths 0, 3, 4, and moving the
// middle one to 5 makes them 0, 5, 2.
void ScriptedPoints_UpdateSegmentLengths(ScriptedPointBuffer* buffer, uint32_t index) {
    if (index >= kScriptedPointCapacity) return;
    buffer->lengths[index] = index == 0 ? 0.0f : Distance(buffer->points[index], buffer->points[index - 1]);
    if (index + 1 < buffer->count) buffer->lengths[index + 1] = Distance(buffer->points[index + 1], buffer->points[index]);
}

// Sums the speeds the record asks for, skipping those that are 0. The axis must have unit length,
// or the projection below would not take out the axial part exactly. Random numbers are drawn just
// for the terms that need them.
Vec4 EmitterVelocity(Vec4 offset, Vec4 axis, EmitterRandom* random, const EmitterRecord& record) {
    Vec4 v = Vec4_Zero();
    offset = Xyz(offset, 0.0f), axis = Xyz(axis, 0.0f);
    if (const float s = record.f32(eo::awayFromCenter); s != 0.0f) v = Vec4_Add(v, Vec4_Scale(Unit(offset), s));
    if (const float s = record.f32(eo::awayFromAxis); s != 0.0f) {
        // What is left of the offset after removing its part along the axis: (3, 4, 0) about Y
        // leaves (3, 0, 0), hence the direction (1, 0, 0).
        const Vec4 r = Vec4_Sub(offset, Vec4_Scale(axis, Vec4_GetX(Vec4_Dot3(offset, axis))));
        v = Vec4_Add(v, Vec4_Scale(Unit(r), s));
    }
    if (const float s = record.f32(eo::alongAxis); s != 0.0f) v = Vec4_Add(v, Vec4_Scale(axis, s));
    if (const float s = record.f32(eo::directionalSpeed); s != 0.0f) {
        const Vec4 d = Vec4_Set(record.f32(eo::directionX), record.f32(eo::directionY), record.f32(eo::directionZ), 0);
        v = Vec4_Add(v, Vec4_Scale(Unit(d), s));
    }
    if (const float s = record.f32(eo::aroundAxis); s != 0.0f)
        v = Vec4_Add(v, Vec4_Scale(Unit(Vec4_Cross3(axis, offset)), s));
    if (const float s = record.f32(eo::randomDirection); s != 0.0f)
        v = Vec4_Add(v, Vec4_Scale(Cube(EmitterRandom_Draw(random)), s));
    if (const float s = record.f32(eo::speedRandom); s != 0.0f) {
        const float r0 = EmitterRandom_Draw(random).lane[0];
        v = Vec4_Scale(Unit(v), r0 * s - 0.5f * s);
    }
    return Xyz(v, 1.0f);
}

void BasisFromDirection(Vec4 (&axes)[3], Vec4 direction) {
    const Vec4 d = Unit(Xyz(direction, 0.0f));
    Vec4 x = Vec4_Cross3(Vec4_UnitY(), d);
    // Y x d vanishes when the direction runs along Y; X is then perpendicular to it and gives a
    // usable axis. For d = Y the axes become Z, X, Y.
    if (LengthSquared(x) < 1e-8f) x = Vec4_Cross3(Vec4_UnitX(), d);
    axes[0] = Xyz(x, 0.0f);
    axes[1] = Xyz(Vec4_Cross3(d, x), 0.0f);
    axes[2] = d;
}

namespace {

// The follow kinds' walk towards their next point at ScriptedSpeed; the follow point and index
// move on, staying at the last point once there.
void Follow(ScriptedPointBuffer* buffer, uint32_t n, float step) {
    // Needs n of at least 1, which the caller has checked. The clamp catches a stored index beyond
    // the present last point.
    uint32_t f = std::min(buffer->followIndex, n - 1);
    // Index 0 means the walk hasn't begun, so it starts at the first point and ignores the stored
    // follow point.
    Vec4 at = f == 0 ? buffer->points[0] : buffer->followPoint;
    // Spends the step segment by segment. With points at 0, 3, 7, the follower at 2 heading for
    // index 1 and a step of 3, it uses 1 to reach 3, turns to index 2 and stops at 5.
    while (step > 0.0f) {
        const float g = Distance(buffer->points[f], at);
        // Here g is at least the positive step, so the division can't meet a 0.
        if (g >= step) {
            at = Vec4_Add(at, Vec4_Scale(Vec4_Sub(buffer->points[f], at), step / g));
            break;
        }
        step -= g;
        at = buffer->points[f];
        // At the last point the rest of the step is dropped.
        if (f >= n - 1) break;
        ++f;
    }
    buffer->followPoint = Xyz(at, 1.0f);
    buffer->followIndex = f;
}

Mat44 PointFrame(Vec4 at, Vec4 direction) {
    Mat44 frame = Mat44_Identity();
    // Without a usable direction, as when two points coincide, the frame keeps the identity axes
    // and just moves to the point.
    if (LengthSquared(direction) > 1e-8f) {
        Vec4 axes[3];
        BasisFromDirection(axes, direction);
        frame.r[0] = axes[0], frame.r[1] = axes[1], frame.r[2] = axes[2];
    }
    frame.r[3] = Xyz(at, 1.0f);
    return frame;
}

} // namespace

void UpdateScriptedFrame(ScriptedPointBuffer* buffer, const EmitterState& emitter, const EmitterRecord& record,
                         EmitContext* context, const Mat44& modelFrame) {
    const uint32_t n = buffer != nullptr ? std::min(buffer->count, kScriptedPointCapacity) : 0;
    const uint8_t mode = emitter.mode;
    const bool line = mode == kModeScriptedLine || mode == kModeScriptedFollowLine;
    // A line needs two points to have a segment, a point emitter needs one.
    if (n < (line ? 2u : 1u)) {
        context->flags |= kContextSuppressed;
        return;
    }
    const float step = context->timeStep * record.f32(eo::ScriptedSpeed);
    const eEmitterCustomType kind = record.CustomType();
    if (kind == eEmitterCustomType::kScripted_EmitFromLastPoint) {
        const Vec4 p = buffer->points[n - 1];
        // A lone point takes its direction from the emitter's position. That position must be read
        // before the product below replaces the frame.
        const Vec4 q = n >= 2 ? buffer->points[n - 2] : context->frame.r[3];
        Mat44::Mul(modelFrame, context->frame, PointFrame(p, Xyz(Vec4_Sub(p, q), 0.0f)));
        return;
    }
    if (kind == eEmitterCustomType::kScripted_FollowAndEmitFromPoint) {
        Follow(buffer, n, step);
        // Once the follower rests on the last point this is zero, and PointFrame falls back to
        // identity axes.
        const Vec4 to = Vec4_Sub(buffer->points[buffer->followIndex], buffer->followPoint);
        Mat44::Mul(modelFrame, context->frame, PointFrame(buffer->followPoint, Xyz(to, 0.0f)));
        return;
    }
    float total = 0.0f;
    if (mode == kModeScriptedFollowLine) {
        Follow(buffer, n, step);
        const uint32_t f = buffer->followIndex;
        // Adds the segments already passed, then the piece walked since the last point. With
        // points at 0, 3, 7 and the follower at 5 heading for index 2, that is 3 + 2 = 5.
        for (uint32_t i = 1; i < f; ++i) total += buffer->lengths[i];
        if (f > 0) total += Distance(buffer->followPoint, buffer->points[f - 1]);
    } else {
        for (uint32_t i = 0; i < n; ++i) total += buffer->lengths[i];
    }
    buffer->totalLength = std::isfinite(total) ? total : 0.0f;
    // Emission grows with the length of the line: a multiplier of 2 over a length of 5 becomes 10.
    // It is multiplied in place, so the context needs a fresh multiplier for each update.
    context->emissionMultiplier *= buffer->totalLength;
}

void SpawnOnGeometry(const EmitterState& emitter, const EmitterRecord& record, const EmitContext& context,
                     EmitterRandom* random, Vec4* position, Vec4* velocity) {
    const GeometryMesh* mesh = emitter.mesh;
    // One draw serves four choices: lane 0 picks the triangle, lanes 1 and 2 the point in it, lane
    // 3 the distance. It comes before the early return, so the sequence moves on even without a
    // mesh.
    const EmitterRandom r = EmitterRandom_Draw(random);
    *position = context.frame.r[3], *velocity = context.inheritedVelocity;
    if (mesh == nullptr || emitter.triangleCount == 0) return;
    // The weights are running sums scaled to 65535. With weights 20000 and 65535, a lane of 0.5
    // gives 32767 and picks the second triangle. Lanes can slightly exceed 1, hence the min.
    const auto wanted = uint32_t(std::min(r.lane[0], 1.0f) * 65535.0f);
    uint32_t t = 0;
    while (t + 1 < emitter.triangleCount && mesh->triangles[t].weight < wanted) ++t; // the last is 65535
    const GeometryTriangle& tri = mesh->triangles[t];
    float u = r.lane[1], w = r.lane[2];
    if (u + w > 1.0f) u = 1.0f - u, w = 1.0f - w; // mirrored back into the triangle
    const float k[3] = {u, w, 1.0f - u - w};
    Vec4 b = Vec4_Zero(), normal = Vec4_Zero();
    for (int i = 0; i < 3; ++i) {
        const GeometryVertex& v = mesh->vertices[tri.vertex[i]];
        b = Vec4_Add(b, Vec4_Scale(Vec4_Set(v.position[0], v.position[1], v.position[2], 0), k[i]));
        normal = Vec4_Add(normal, Vec4_Scale(Vec4_Set(v.normal[0], v.normal[1], v.normal[2], 0), k[i]));
    }
    Vec4 e = EmitterVelocity(b, Vec4_UnitY(), random, record);
    // EmitterVelocity returns w = 1, which would otherwise be carried through the sums below.
    e = Xyz(e, 0.0f);
    const float normalSpeed = record.f32(eo::normalSpeed), tangentSpeed = record.f32(eo::tangentSpeed);
    if (normalSpeed != 0.0f || tangentSpeed != 0.0f) {
        const Vec4 n = Unit(normal);
        if (normalSpeed != 0.0f) e = Vec4_Add(e, Vec4_Scale(n, normalSpeed));
        // The cross product with a random vector is perpendicular to the normal, which gives a
        // random direction along the surface.
        if (tangentSpeed != 0.0f)
            e = Vec4_Add(e, Vec4_Scale(Unit(Vec4_Cross3(n, Cube(EmitterRandom_Draw(random)))), tangentSpeed));
    }
    // The distance is measured along the velocity, so a particle at rest stays on the surface.
    // With distances 1 to 3 and a lane of 0.25 it moves out by 1.5.
    if (LengthSquared(e) > 0.0f) {
        const float lo = record.f32(eo::minDistance), hi = record.f32(eo::maxDistance);
        b = Vec4_Add(b, Vec4_Scale(Unit(e), lo + r.lane[3] * (hi - lo)));
    }
    *position = Mat44_Transform(Xyz(b, 1.0f), context.frame);
    const Vec4 v = Vec4_Add(Vec4_Add(Vec4_Scale(context.unitAxes[0], Vec4_GetX(e)), Vec4_Scale(context.unitAxes[1], Vec4_GetY(e))),
                            Vec4_Scale(context.unitAxes[2], Vec4_GetZ(e)));
    *velocity = Vec4_Add(v, context.inheritedVelocity);
}

void SpawnOnScriptedLine(const EmitterState& emitter, const EmitterRecord& record, const EmitContext& context,
                         EmitterRandom* random, Vec4* position, Vec4* velocity) {
    const ScriptedPointBuffer* buffer = emitter.scripted;
    const EmitterRandom r = EmitterRandom_Draw(random);
    *position = context.frame.r[3], *velocity = Vec4_UnitW();
    const uint32_t n = buffer != nullptr ? std::min(buffer->count, kScriptedPointCapacity) : 0;
    if (n < 2) return;
    // The total comes from this update's UpdateScriptedFrame. The small subtraction keeps a full
    // draw off the very end. For lengths 0, 3, 4 and a lane of 0.5, s starts at 3.499, the first
    // segment takes 3, and the particle lands 0.499 into the second.
    float s = r.lane[0] * buffer->totalLength - 0.001f;
    uint32_t e = 1;
    while (e < n && s - buffer->lengths[e] >= 0.0f) s -= buffer->lengths[e], ++e;
    e = std::min(e, n - 1); // a draw past the cached length stays on the last segment
    const Vec4 l = Unit(Xyz(Vec4_Sub(buffer->points[e], buffer->points[e - 1]), 0.0f));
    const float lo = record.f32(eo::minDistance), hi = record.f32(eo::maxDistance);
    // A maximum below the minimum counts as the minimum.
    const float o = lo > 0.0f || hi > 0.0f ? r.lane[1] * (std::max(hi, lo) - lo) + lo : 0.0f;
    Vec4 a = Unit(Xyz(context.frame.r[1], 0.0f));
    const float spread = record.f32(eo::spread), spreadRandom = record.f32(eo::SpreadRandom);
    if (spread > 0.0f) {
        // Spread 0.5 with SpreadRandom 0.4 and a lane of 0.5 gives 0.5 - 0.1 = 0.4. Lane 3 then
        // chooses the side, so the angle is plus or minus 0.4 pi.
        const float amount = spreadRandom > 0.0f ? spread - r.lane[2] * spreadRandom * spread : spread;
        const float angle = 3.1415927f * SignOutsideEpsilon(r.lane[3] - 0.5f) * amount;
        const Vec4 d = Unit(Vec4_Cross3(a, l));
        a = Vec4_Add(Vec4_Scale(d, std::sin(angle)), Vec4_Scale(a, std::cos(angle)));
    }
    // The floor of 0.001 keeps a sideways part even at distance 0, so that EmitterVelocity still
    // finds a direction away from the line.
    const Vec4 b = Vec4_Add(Vec4_Scale(a, std::max(o, 0.001f)), Vec4_Scale(l, s));
    *velocity = EmitterVelocity(b, l, random, record);
    *position = Xyz(Vec4_Add(buffer->points[e - 1], b), 1.0f);
}

void UpdateCurveFrame(const EmitterState& emitter, const EmitterRecord& record, EmitContext* context) {
    const CubicCurve* curve = emitter.curve;
    // Written as a negation so that a NaN end parameter is refused as well.
    if (curve == nullptr || curve->segmentCount < 1 || !(curve->endParam > 0.0f)) {
        context->flags |= kContextSuppressed; // a curve without segments is never evaluated
        return;
    }
    const Vec4 d = Vec4_Set(record.f32(eo::directionX), record.f32(eo::directionY), record.f32(eo::directionZ), 0);
    const Mat44& f = context->frame;
    const Vec4 through = Vec4_Add(Vec4_Add(Vec4_Scale(f.r[0], Vec4_GetX(d)), Vec4_Scale(f.r[1], Vec4_GetY(d))),
                                  Vec4_Scale(f.r[2], Vec4_GetZ(d)));
    // A record without a direction stores zero, which leaves the direction in SpawnOnCurve
    // unchanged.
    context->curveDirection = LengthSquared(d) > 1e-8f ? Xyz(Unit(through), 0.0f) : Vec4_Zero();
}

void SpawnOnCurve(const EmitterState& emitter, const EmitterRecord& record, const EmitContext& context,
                  EmitterRandom* random, Vec4* position, Vec4* velocity) {
    const CubicCurve* curve = emitter.curve;
    const EmitterRandom r = EmitterRandom_Draw(random);
    *position = context.frame.r[3], *velocity = context.inheritedVelocity;
    if (curve == nullptr || curve->segmentCount < 1 || !(curve->endParam > 0.0f)) return;
    // The factor keeps the parameter just below the end: an end of 10 and a lane of 0.5 give
    // 4.99995.
    const float s = curve->endParam * std::min(r.lane[0], 1.0f) * 0.99999f;
    Vec4 p = Xyz(curve->Evaluate(s), 1.0f);
    const float tangentSpeed = record.f32(eo::tangentSpeed), normalSpeed = record.f32(eo::normalSpeed);
    Vec4 f = Vec4_Zero();
    if (tangentSpeed > 0.0f || normalSpeed > 0.0f) {
        const Vec4 t = Xyz(curve->EvaluateTangent(s), 0.0f);
        if (normalSpeed > 0.0f) {
            const Vec4 h = Cube(EmitterRandom_Draw(random));
            // The tangent crossed with a random vector points sideways from the curve. The two
            // speeds serve as weights for the direction here; the speed itself is w below.
            f = Unit(Vec4_Add(Vec4_Scale(Unit(Vec4_Cross3(t, h)), normalSpeed), Vec4_Scale(Unit(t), tangentSpeed)));
        } else {
            f = Unit(t);
        }
    }
    f = Vec4_Add(f, context.curveDirection);
    const float length = std::sqrt(LengthSquared(f));
    if (length > 0.0f) {
        const float lo = record.f32(eo::minDistance), hi = record.f32(eo::maxDistance);
        // Dividing by the length makes lo and hi true distances, whatever the length of f. With a
        // zero f the particle stays on the curve.
        p = Vec4_Add(p, Vec4_Scale(f, (lo + r.lane[1] * (hi - lo)) / length));
    }
    const float speedRandom = record.f32(eo::speedRandom);
    // Centres the random part on the speed: speed 4, speedRandom 2 and a lane of 0.25 give 4 - 1 +
    // 0.5 = 3.5, within 3..5.
    const float w = record.f32(eo::speed) - 0.5f * speedRandom + r.lane[2] * speedRandom;
    const float spread = record.f32(eo::spread);
    if (spread > 0.0f) {
        const EmitterRandom k = EmitterRandom_Draw(random);
        Vec4 e = Vec4_Cross3(f, Vec4_UnitX());
        // X is no help when f runs along it, so Y takes its place to find a perpendicular.
        if (LengthSquared(e) < 0.0001f) e = Vec4_Cross3(f, Vec4_UnitY());
        const Vec4 c = Vec4_Cross3(e, f);
        // Theta tilts away from f by up to spread times 90 degrees, and phi turns around it
        // through a full circle.
        const float theta = spread * k.lane[0] * 1.5707964f, phi = k.lane[1] * 6.2831855f;
        f = Vec4_Scale(Vec4_Add(Vec4_Add(Vec4_Scale(Unit(f), std::cos(theta)),
                                         Vec4_Scale(Unit(e), std::sin(theta) * std::cos(phi))),
                                Vec4_Scale(Unit(c), std::sin(theta) * std::sin(phi))),
                       w);
    } else {
        f = Vec4_Scale(f, w);
    }
    // The curve point turned about the emitter's position by the frame's axes.
    const Mat44& frame = context.frame;
    *position = Mat44_Transform(Xyz(Vec4_Sub(p, frame.r[3]), 1.0f), frame);
    const Vec4 v = Vec4_Add(Vec4_Add(Vec4_Scale(frame.r[0], Vec4_GetX(f)), Vec4_Scale(frame.r[1], Vec4_GetY(f))),
                            Vec4_Scale(frame.r[2], Vec4_GetZ(f)));
    *velocity = Vec4_Add(Xyz(v, 0.0f), context.inheritedVelocity);
}

// Modes without a routine here yield null, so the caller must test the result before calling it.
SpawnRoutine SpawnRoutine_ForMode(uint8_t mode) {
    switch (mode) {
    case kModeCurve:
        return &SpawnOnCurve;
    case kModeSurface:
        return &SpawnOnGeometry;
    case kModeScriptedLine:
    case kModeScriptedFollowLine:
        return &SpawnOnScriptedLine;
    default:
        return nullptr;
    }
}

} // namespace particle
