// The requests of the game-object API and what they share. A request names its target by
// GameObjectId, never by pointer, and resolves it again when it runs: an id that is not valid,
// names a sub-object or finds its slot empty makes the request do nothing. Every kind is plain
// data (trivially destructible), built on the Lua function's stack and copied into the queue.
// A request that writes a local matrix advances the transform generation, then marks the node
// changed, and notes the placement for saving. Built and run on the game thread.
//
//   LuaPushRequest(L, SetPositionRequest(object, position, false));  // checked arguments first
//
// The placement kinds are here; lua_render_requests.h has the render and visibility kinds.
#pragma once

#include "core/math/mat44.h"
#include "lua/requests/request.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <cstdint>

struct lua_State;
class goGameObject;

/// What a request keeps of its target: the id, and the address of the object it was taken
/// from, which only a debug build's check compares (never followed): the id carries no
/// generation, so a slot refilled by another object would pass for the old one.
struct LuaRequestTarget {
    uint64_t id = 0;
    uintptr_t taken = 0;

    /// The object's id (0 for null or an object without a valid id).
    static LuaRequestTarget Of(const goGameObject* object);
    /// The object again: null for an invalid id, a sub-object id or an empty slot.
    goGameObject* Resolve() const;
};
static_assert(sizeof(LuaRequestTarget) == 16);

/// Copies the request into the installed queue ("No active request queue available" when none
/// is); false when frame memory ran out (logged).
template <class T> bool LuaPushRequest(lua_State* L, const T& request) {
    return LuaGetRequestQueue(L)->Push(request) != nullptr;
}

/// Advances the transform generation, then marks the object's node changed.
void LuaRequest_PublishTransform(goGameObject* object);
/// A script's change of the object's placement, noted for saving (not for excluded objects or
/// those outside the level pools).
void LuaRequest_NotePlacement(goGameObject* object);
/// The inverse of the frame world values are converted through: the node's world matrix (the
/// node matrix times the parent world). False when there is nothing to convert: no active
/// parent and an identity node matrix.
bool LuaRequest_FrameInverse(goGameObject* object, Mat44* inverse);
/// The normalisation of the requests: x, y, z by the refined reciprocal square root when their
/// squared length exceeds 1e-30, else unchanged; w carried.
/// The rotation rows of three angles in degrees: about x first, then y, then z (Rx·Ry·Rz of row
/// vectors); w 0, translation row (0, 0, 0, 1).
Mat44 LuaRequest_EulerRotation(const float degrees[3]);
inline Vec4 LuaRequest_Normalize(Vec4 v) {
    return Vec4_Normalize3(v);
}

// Placement

/// SetWorldPosition / SetLocalPosition: the translation row becomes the position (a world one
/// converted into the parent's frame unless `local`).
struct alignas(16) SetPositionRequest : RequestWithType<SetPositionRequest> {
    SetPositionRequest(const goGameObject* object, Vec4 at, bool isLocal);
    void Execute(RequestContext* context) override;

    Vec4 position;
    LuaRequestTarget target;
    uint8_t local;
};

/// SetWorldFacing: the axis rows face the world direction (its vertical part kept); a facing of
/// zero length or along the up axis keeps the rotation.
struct alignas(16) SetFacingRequest : RequestWithType<SetFacingRequest> {
    SetFacingRequest(const goGameObject* object, Vec4 direction);
    void Execute(RequestContext* context) override;

    Vec4 facing;
    LuaRequestTarget target;
};

/// SetWorldOrientation: the axis rows become Rx(a)·Ry(b)·Rz(c) of three angles in degrees.
struct alignas(16) SetOrientationRequest : RequestWithType<SetOrientationRequest> {
    SetOrientationRequest(const goGameObject* object, float x, float y, float z);
    void Execute(RequestContext* context) override;

    LuaRequestTarget target;
    float angles[3];
};

/// SetWorldTransform: all four rows from a world matrix, orthonormalised first; rows too short
/// to give a rotation keep the rotation and take only the translation.
struct alignas(16) SetTransformRequest : RequestWithType<SetTransformRequest> {
    SetTransformRequest(const goGameObject* object, const Mat44& world);
    void Execute(RequestContext* context) override;

    LuaRequestTarget target;
    Mat44 transform;
};

/// SetScale: each axis row normalised, then scaled: the scale is absolute. Its size is held at
/// 1e-6 or more so that later requests can recover a direction; NaN changes nothing.
struct alignas(16) LuaGameObjectSetScaleRequest : RequestWithType<LuaGameObjectSetScaleRequest> {
    LuaGameObjectSetScaleRequest(const goGameObject* object, float value);
    void Execute(RequestContext* context) override;

    LuaRequestTarget target;
    float scale;
};
