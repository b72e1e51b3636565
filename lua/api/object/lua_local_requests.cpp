/*
 * Rewrites an object's local translation or axis rows when the queued request runs, and passes
 * move-system requests on to an installed executor. Both transform requests resolve the target,
 * edit the local matrix, publish the change and then note the placement for saving.
 */
#include "lua/api/object/lua_local_requests.h"

#include "core/math/quat.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/object/lua_game_object_requests.h"

#include <cmath>

namespace local_requests {

void (*g_moveExecutor)(const ModifyMoveSystemRequest& request) = nullptr;

goGameObject* Resolve(uint64_t target) {
    // An id without its valid bit, such as 0, or with a non-zero kind is refused before the pool
    // is consulted.
    if ((target & kGoIdValid) == 0 || ((target >> kGoIdKindShift) & kGoIdKindMask) != 0) return nullptr;
    const GameObjectIdParts parts = GameObjectId_Unpack(target);
    return GameObjectPool_Lookup(parts.poolId, parts.slot, parts.spawnArray);
}

} // namespace local_requests

uint64_t LuaLocalRequest_TargetOf(const goGameObject* object) {
    if (object == nullptr || (object->state & kGoStateRegistered) == 0) return 0;
    const uint64_t id = GameObjectId_Of(object);
    return (id & kGoIdValid) != 0 ? id : 0;
}

void SetLocalPositionRequest::Execute(RequestContext*) {
    goGameObject* object = local_requests::Resolve(target);
    if (object == nullptr) return;
    object->transform.local.r[3] = value;
    LuaRequest_PublishTransform(object);
    LuaRequest_NotePlacement(object);
}

void LuaLocalRequest_RescaleAxes(Mat44* local, Vec4 scale) {
    float x[4], y[4], z[4];
    Vec4_Store(local->r[0], x);
    Vec4_Store(local->r[1], y);
    Vec4_Store(local->r[2], z);
    // The x row's length without its z part. For a quarter turn about z scaled by 2 the x row is
    // (0, 2, 0): c is 2, ay is 0 and az is atan2(2, 0), or 90 degrees.
    const float c = std::sqrt(x[0] * x[0] + x[1] * x[1]);
    float ax, ay, az;
    if (c > 1e-6f) {
        ax = std::atan2(y[2], z[2]);
        ay = std::atan2(-x[2], c);
        az = std::atan2(x[1], x[0]);
    } else {
        // With the x row along the z axis, turns about x and z act about the same line and cannot
        // be told apart, so az is fixed at 0 and ax carries the whole turn.
        ax = std::atan2(-z[1], y[1]);
        ay = std::atan2(-x[2], c);
        az = 0.0f;
    }
    const Mat44 rotation = Mat44_RotationXYZ(ax, ay, az);
    const Vec4 r0 = rotation.r[0], r1 = rotation.r[1], r2 = rotation.r[2];
    local->r[0] = Vec4_Scale(r0, Vec4_GetX(scale));
    local->r[1] = Vec4_Scale(r1, Vec4_GetY(scale));
    local->r[2] = Vec4_Scale(r2, Vec4_GetZ(scale));
}

void SetLocalScaleRequest::Execute(RequestContext*) {
    goGameObject* object = local_requests::Resolve(target);
    if (object == nullptr) return;
    LuaLocalRequest_RescaleAxes(&object->transform.local, value);
    LuaRequest_PublishTransform(object);
    LuaRequest_NotePlacement(object);
}

void MoveParams_InitDefaults(ModifyMoveSyncSetup* params) {
    *params = ModifyMoveSyncSetup();
}

void ModifyMoveSystemRequest::Execute(RequestContext*) {
    // Without an executor the request is dropped silently.
    if (local_requests::g_moveExecutor != nullptr) local_requests::g_moveExecutor(*this);
}

void LuaModifyMoveSystem_SetExecutor(void (*executor)(const ModifyMoveSystemRequest& request)) {
    local_requests::g_moveExecutor = executor;
}
