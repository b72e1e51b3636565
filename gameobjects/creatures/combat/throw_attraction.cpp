#include "gameobjects/creatures/combat/throw_attraction.h"

#include "core/system/debug_output.h"
#include "engine/physics/collision_client.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"

#include <cmath>

namespace {

ThrowableTarget g_targets[kThrowableTargetCapacity];
int32_t g_targetCount = 0;

bool Lives(uint64_t id) {
    return (id & kGoIdValid) != 0 && GameObjectId_ResolveWhole(id) != nullptr;
}

// Swaps the last record into each removed one and looks at that place again; order is not kept.
template <class Pred> bool RemoveWhere(Pred remove) {
    bool any = false;
    for (int32_t i = 0; i < g_targetCount;) {
        if (!remove(g_targets[i])) {
            ++i;
            continue;
        }
        g_targets[i] = g_targets[--g_targetCount];
        any = true;
    }
    return any;
}

inline float Dot3(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Dot3(a, b));
}

} // namespace

bool ThrowableTargets_Add(const ThrowableTarget& target) {
    if (target.object == 0) return false;
    ThrowableTargets_PurgeDead();
    for (int32_t i = 0; i < g_targetCount; ++i)
        if (g_targets[i].object == target.object) return false;
    if (g_targetCount >= kThrowableTargetCapacity) return false;
    g_targets[g_targetCount++] = target;
    return true;
}

bool ThrowableTargets_Remove(uint64_t object, int16_t joint) {
    return RemoveWhere([&](const ThrowableTarget& t) {
        return t.object == object && (joint == -1 || t.joint == joint);
    });
}

void ThrowableTargets_Reset() {
    for (ThrowableTarget& t : g_targets) t.object = 0;
    g_targetCount = 0;
}

void ThrowableTargets_PurgeDead() {
    RemoveWhere([](const ThrowableTarget& t) { return !Lives(t.object); });
}

void ThrowableTargets_PurgeContext(const wadContext* level) {
    RemoveWhere([&](const ThrowableTarget& t) {
        return !Lives(t.object) || goGameObject_GetPackageContext(GameObjectId_ResolveWhole(t.object)) == level;
    });
}

int32_t ThrowableTargets_Count() {
    return g_targetCount;
}

bool ThrowableTargets_FindAimPoint(Vec4 weapon, Vec4 direction, Vec4 throwerJoint, const void* filter,
                                   float radius, float cone, bool useScaleB, Vec4* aim) {
    const float coneScale = cone > 0.1f ? cone : 0.1f;
    float best = radius * radius;
    bool found = false;
    for (int32_t i = 0; i < g_targetCount; ++i) {
        const ThrowableTarget& t = g_targets[i];
        if (t.filter != nullptr && t.filter != filter) continue;
        goGameObject* object = GameObjectId_Resolve(t.object);
        if (object == nullptr) continue;
        Mat44 frame;
        if (t.joint >= 0)
            goGameObject_GetNodeWorldMatrix(object, t.joint, &frame);
        else
            object->transform.GetWorldMatrix(&frame);
        const Vec4 point = Mat44_Transform(Vec4_WithW(t.offset, 1.0f), frame);
        const Vec4 d = Vec4_WithW(Vec4_Sub(point, weapon), 0.0f);
        const float distance = Dot3(d, d);
        if (!(distance <= best)) continue;
        if (t.maxDistanceSquared > 0.0f) {
            const Vec4 fromThrower = Vec4_WithW(Vec4_Sub(point, throwerJoint), 0.0f);
            if (!(Dot3(fromThrower, fromThrower) <= t.maxDistanceSquared)) continue;
        }
        const float along = Dot3(d, direction);
        if (!(along >= 0.0f)) continue; // behind the weapon
        const Vec4 onLine = Vec4_Add(weapon, Vec4_Scale(direction, along));
        const Vec4 toLine = Vec4_WithW(Vec4_Sub(onLine, point), 0.0f);
        const float lateral = std::sqrt(Dot3(toLine, toLine));
        if (!(lateral < coneScale * (useScaleB ? t.scaleB : t.scaleA))) continue;
        best = distance;
        found = true;
        const float pull = t.maxPull > 0.0f ? t.maxPull : 0.0f;
        *aim = lateral > pull ? Vec4_WithW(Vec4_Add(point, Vec4_Scale(toLine, pull / lateral)), 1.0f)
                              : Vec4_WithW(onLine, 1.0f);
    }
    return found;
}

void ThrowAttraction_Update(ThrowAttractionState* state, const ThrowAttractionParams& params,
                            float frameTime) {
    if (state->flightTime > kThrowAttractionDelay) {
        Vec4 direction = Vec4_WithW(Vec4_Sub(state->position, state->previousPosition), 0.0f);
        if (Dot3(direction, direction) < 0.0001f)
            direction = Vec4_WithW(Vec4_Sub(state->targetPosition, state->position), 0.0f);
        direction = Vec4_Normalize3ZeroW(direction);
        if (Dot3(direction, direction) > 0.0001f) {
            Vec4 aim = state->aimPoint;
            state->found =
                ThrowableTargets_FindAimPoint(state->position, direction, params.throwerJoint, params.filter,
                                              params.radius, params.cone, params.useScaleB, &aim)
                    ? 1
                    : 0;
            state->aimPoint = aim;
        }
    }
    if (frameTime > 0.0f) state->previousPosition = state->position;
}
