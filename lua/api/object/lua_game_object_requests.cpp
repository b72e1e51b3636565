/*
 * Carries out the placement requests scripts post. Each constructor stores the object as a pool id
 * with its values, and Execute looks the object up again, doing nothing if it is gone. World
 * values are brought into the object's parent frame, written to its local matrix, and then
 * published and noted for the save. A new request that writes the matrix needs those last two
 * calls too.
 */
#include "lua/api/object/lua_game_object_requests.h"

#include "core/system/assert.h"
#include "core/threads/thread.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_save_marks.h"

#include <cmath>

namespace {

// Below this length a row or a cross product gives no direction to build a rotation from.
constexpr float kLeastLengthSquared = 1e-12f;

// Measures x, y and z only, so a row's w does not count.
float LengthSquared(Vec4 v) {
    return Vec4_GetX(Vec4_LengthSquared3(v));
}

// Writes the three axis rows (w 0), keeping the translation, and publishes.
void WriteAxes(goGameObject* object, Vec4 x, Vec4 y, Vec4 z) {
    Mat44& local = object->transform.local;
    local.r[0] = Vec4_WithW(x, 0.0f);
    local.r[1] = Vec4_WithW(y, 0.0f);
    local.r[2] = Vec4_WithW(z, 0.0f);
    LuaRequest_PublishTransform(object);
    LuaRequest_NotePlacement(object);
}

} // namespace

// A null object, or one whose id is not valid, gives an empty target, which Resolve turns into
// null. The address is kept as an integer for the debug check in Resolve and is not used to reach
// the object.
LuaRequestTarget LuaRequestTarget::Of(const goGameObject* object) {
    const uint64_t id = object != nullptr ? GameObjectId_Of(object) : 0;
    if ((id & kGoIdValid) == 0) return {};
    return {id, reinterpret_cast<uintptr_t>(object)};
}

goGameObject* LuaRequestTarget::Resolve() const {
    // An id with kind bits set is refused before it is unpacked as a pool slot.
    if ((id & kGoIdValid) == 0 || ((id >> kGoIdKindShift) & kGoIdKindMask) != 0) return nullptr;
    const GameObjectIdParts parts = GameObjectId_Unpack(id);
    goGameObject* object = GameObjectPool_Lookup(parts.poolId, parts.slot, parts.spawnArray);
#ifndef NDEBUG
    TB_ASSERT(object == nullptr || taken == 0 || reinterpret_cast<uintptr_t>(object) == taken,
              "a request for slot %u of pool %u finds another object there than the one it was made for",
              parts.slot, unsigned(parts.poolId));
#endif
    return object;
}

void LuaRequest_PublishTransform(goGameObject* object) {
    // Touch: the generation advances first, then the node is marked.
    object->transform.node.Touch();
}

void LuaRequest_NotePlacement(goGameObject* object) {
    GoSave_MarkChanged(object, kGoSaveAspectPlacement, 0);
}

// Returns false when local space already is world space, and then leaves the inverse unwritten, so
// callers must test the result before reading it. With a frame shifted by (10, 0, 0), the world
// point (12, 0, 0) becomes (2, 0, 0) through the inverse.
bool LuaRequest_FrameInverse(goGameObject* object, Mat44* inverse) {
    goTransformNode& node = object->transform.node;
    if (!node.HasActiveParent() && Mat44_IsIdentity(node.local)) return false;
    Mat44 frame;
    node.GetWorldMatrixAs(&frame, Thread_IsMainThread());
    Mat44_InverseAffine(inverse, frame); // the affine inverse (Mat44_InverseAffine2 of the engine's notes)
    return true;
}

// Takes degrees and leaves the translation at the origin. For {0, 90, 0} the rows come out as (0,
// 0, -1), (0, 1, 0) and (1, 0, 0).
Mat44 LuaRequest_EulerRotation(const float degrees[3]) {
    const float a = degrees[0] * 0.017453292f;
    const float b = degrees[1] * 0.017453292f;
    const float c = degrees[2] * 0.017453292f;
    const float sa = std::sin(a), ca = std::cos(a);
    const float sb = std::sin(b), cb = std::cos(b);
    const float sc = std::sin(c), cc = std::cos(c);
    // R = Rx(a)·Ry(b)·Rz(c) of row-vector rotations, written out.
    Mat44 m = Mat44_Identity();
    m.r[0] = Vec4_Set(cb * cc, cb * sc, -sb, 0.0f);
    m.r[1] = Vec4_Set(sa * sb * cc - ca * sc, sa * sb * sc + ca * cc, sa * cb, 0.0f);
    m.r[2] = Vec4_Set(ca * sb * cc + sa * sc, ca * sb * sc - sa * cc, ca * cb, 0.0f);
    return m;
}

// Placement

SetPositionRequest::SetPositionRequest(const goGameObject* object, Vec4 at, bool isLocal)
    : position(at), target(LuaRequestTarget::Of(object)), local(isLocal ? 1 : 0) {}

void SetPositionRequest::Execute(RequestContext*) {
    goGameObject* object = target.Resolve();
    if (object == nullptr) return;
    Vec4 at = position;
    Mat44 inverse;
    // Only a world position is converted. W is set to 1 so that the frame's translation is taken
    // off as well.
    if (local == 0 && LuaRequest_FrameInverse(object, &inverse))
        at = Mat44_Transform(Vec4_WithW(at, 1.0f), inverse);
    object->transform.local.r[3] = at;
    LuaRequest_PublishTransform(object);
    LuaRequest_NotePlacement(object);
}

SetFacingRequest::SetFacingRequest(const goGameObject* object, Vec4 direction)
    : facing(Vec4_WithW(direction, 0.0f)), target(LuaRequestTarget::Of(object)) {}

void SetFacingRequest::Execute(RequestContext*) {
    goGameObject* object = target.Resolve();
    if (object == nullptr) return;
    Vec4 up = Vec4_UnitY();
    Vec4 f = facing;
    Mat44 inverse;
    if (LuaRequest_FrameInverse(object, &inverse)) {
        // W is 0 here because a direction must turn with the frame but not move with it.
        f = Mat44_Transform(Vec4_WithW(f, 0.0f), inverse);
        // Row 1 of the inverse is the world's y axis seen from the parent frame, the same as
        // transforming (0, 1, 0, 0).
        up = inverse.r[1];
    }
    // A facing of no length, or one along the up axis, gives no rotation: keep the old one.
    if (LengthSquared(f) <= 1e-30f) return;
    // Z points against the facing. For (0, 0, -1) with up (0, 1, 0), z is (0, 0, 1), x is up cross
    // z, (1, 0, 0), and y is z cross x, (0, 1, 0): no rotation.
    Vec4 z = Vec4_Neg(LuaRequest_Normalize(f));
    const Vec4 side = Vec4_Cross3(LuaRequest_Normalize(up), z);
    // Both early returns come before WriteAxes, so a refused facing neither publishes nor marks
    // the object as changed.
    if (LengthSquared(side) < kLeastLengthSquared) return;
    const Vec4 x = LuaRequest_Normalize(side);
    const Vec4 y = LuaRequest_Normalize(Vec4_Cross3(z, x));
    z = LuaRequest_Normalize(Vec4_Cross3(x, y));
    WriteAxes(object, x, y, z);
}

SetOrientationRequest::SetOrientationRequest(const goGameObject* object, float x, float y, float z)
    : target(LuaRequestTarget::Of(object)), angles{x, y, z} {}

void SetOrientationRequest::Execute(RequestContext*) {
    goGameObject* object = target.Resolve();
    if (object == nullptr) return;
    const Mat44 rotation = LuaRequest_EulerRotation(angles);
    Vec4 r0 = rotation.r[0], r1 = rotation.r[1], r2 = rotation.r[2];
    Mat44 inverse;
    if (LuaRequest_FrameInverse(object, &inverse)) {
        r0 = Mat44_Transform(r0, inverse);
        r1 = Mat44_Transform(r1, inverse);
        r2 = Mat44_Transform(r2, inverse);
    }
    // The rows replace the old axes outright, so a scale set earlier on the object is not carried
    // over.
    WriteAxes(object, r0, r1, r2);
}

SetTransformRequest::SetTransformRequest(const goGameObject* object, const Mat44& world)
    : target(LuaRequestTarget::Of(object)), transform(world) {}

void SetTransformRequest::Execute(RequestContext*) {
    goGameObject* object = target.Resolve();
    if (object == nullptr) return;
    Mat44 inverse;
    const bool convert = LuaRequest_FrameInverse(object, &inverse);
    // A row too short to give a direction (a missing Vector, or a y along x) keeps the rotation;
    // the translation still applies.
    const Vec4 x = transform.r[0];
    const float xx = LengthSquared(x);
    // The first test must stay first: it keeps a near-zero xx out of the division. The second
    // measures what is left of y once its part along x is removed: x (2, 0, 0) and y (4, 0, 0)
    // give 8 / 4 = 2, and y - 2x is zero, so the rotation is kept.
    const bool degenerate =
        xx < kLeastLengthSquared ||
        LengthSquared(Vec4_Sub(transform.r[1], Vec4_Scale(x, Vec4_GetX(Vec4_Dot3(transform.r[1], x)) / xx))) <
            kLeastLengthSquared;
    if (degenerate) {
        Vec4 at = transform.r[3];
        if (convert) at = Mat44_Transform(Vec4_WithW(at, 1.0f), inverse);
        object->transform.local.r[3] = at;
    } else {
        Mat44 m;
        Mat44_Orthonormalize(&m, transform);
        // With row vectors, world is local times frame, so local is world times the inverse, in
        // this order.
        if (convert) Mat44::Mul(m, m, inverse);
        object->transform.local = m;
    }
    LuaRequest_PublishTransform(object);
    LuaRequest_NotePlacement(object);
}

LuaGameObjectSetScaleRequest::LuaGameObjectSetScaleRequest(const goGameObject* object, float value)
    : target(LuaRequestTarget::Of(object)), scale(value) {}

void LuaGameObjectSetScaleRequest::Execute(RequestContext*) {
    goGameObject* object = target.Resolve();
    // NaN is refused because it would spoil all three axes.
    if (object == nullptr || std::isnan(scale)) return;
    // A zero scale would leave rows no later request could take a direction from.
    const float s = std::fabs(scale) >= 1e-6f ? scale : std::copysign(1e-6f, scale);
    Mat44& local = object->transform.local;
    // Each row is normalized before scaling, so the scale is set and not multiplied in: an axis of
    // length 2 given scale 3 ends at 3, not 6. Row 3, the translation, is left alone.
    for (int i = 0; i < 3; ++i) local.r[i] = Vec4_Scale(LuaRequest_Normalize(local.r[i]), s);
    LuaRequest_PublishTransform(object);
    LuaRequest_NotePlacement(object);
}
