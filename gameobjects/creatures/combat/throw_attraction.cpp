/*
 * Keeps a fixed table of throwable targets and steers a weapon in flight towards one of them.
 * Adding, removing and purging edit the table, and the search reads it without changing it,
 * skipping records whose object has died since the last purge. The per-update step derives a
 * flight direction from two successive positions, runs the search, and stores the outcome in the
 * caller's state. The table is shared by all throws, while flight data belongs to each caller.
 */
#include "gameobjects/creatures/combat/throw_attraction.h"

#include "core/system/debug_output.h"
#include "engine/physics/collision_client.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"

#include <algorithm>
#include <cmath>

namespace {

// Records in use fill the slots below g_targetCount without gaps; anything at or above it is
// stale.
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
        // The index stays put because the record moved in has not been tested yet.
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
    if (target.objectId == 0) return false;
    // Purging comes first so that dead records cannot use up the capacity.
    ThrowableTargets_PurgeDead();
    for (int32_t i = 0; i < g_targetCount; ++i)
        if (g_targets[i].objectId == target.objectId) return false;
    if (g_targetCount >= kThrowableTargetCapacity) return false;
    g_targets[g_targetCount++] = target;
    return true;
}

bool ThrowableTargets_Remove(uint64_t object, int16_t joint) {
    return RemoveWhere([&](const ThrowableTarget& t) {
        return t.objectId == object && (joint == -1 || t.jointIndex == joint);
    });
}

// The pointer is into the table itself, so a later removal may put another record behind it.
const ThrowableTarget* ThrowableTargets_At(int32_t index) {
    return index >= 0 && index < g_targetCount ? &g_targets[index] : nullptr;
}

void ThrowableTargets_Reset() {
    for (ThrowableTarget& t : g_targets) t.objectId = 0;
    g_targetCount = 0;
}

void ThrowableTargets_PurgeDead() {
    RemoveWhere([](const ThrowableTarget& t) { return !Lives(t.objectId); });
}

void ThrowableTargets_PurgeContext(const wadContext* level) {
    RemoveWhere([&](const ThrowableTarget& t) {
        // The life test must come first: it ensures the resolved object passed on is not null.
        return !Lives(t.objectId) ||
               goGameObject_GetPackageContext(GameObjectId_ResolveWhole(t.objectId)) == level;
    });
}

int32_t ThrowableTargets_Count() {
    return g_targetCount;
}

bool ThrowableTargets_FindBest(Vec4 origin, Vec4 direction, Vec4 reference, uint64_t filterHash,
                               float maxDistance, float radiusScale, bool returning, Vec4* aim) {
    const float scale = std::max(radiusScale, 0.1f);
    float best = maxDistance * maxDistance;
    Vec4 point = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    bool found = false;
    for (int32_t i = 0; i < g_targetCount; ++i) {
        const ThrowableTarget& t = g_targets[i];
        if (!Lives(t.objectId)) continue;
        goGameObject* object = GameObjectId_ResolveWhole(t.objectId);
        Mat44 frame;
        if (t.jointIndex >= 0)
            goGameObject_GetNodeWorldMatrix(object, t.jointIndex, &frame);
        else
            object->transform.GetWorldMatrix(&frame);
        const Vec4 target = Mat44_Transform(Vec4_WithW(t.localOffset, 1.0f), frame);
        if (filterHash != 0 && t.attachNameHash != filterHash) continue;
        const Vec4 toTarget = Vec4_WithW(Vec4_Sub(target, origin), 0.0f);
        const float c = Dot3(toTarget, toTarget);
        // best starts as the squared range and shrinks with each hit, so one test covers both
        // range and nearness. The negated form also rejects NaN.
        if (!(c <= best)) continue;
        if (t.overrideMaxDistanceSq > 0.0f) {
            const Vec4 fromReference = Vec4_WithW(Vec4_Sub(target, reference), 0.0f);
            if (!(Dot3(fromReference, fromReference) <= t.overrideMaxDistanceSq)) continue;
        }
        const float g = Dot3(toTarget, direction);
        if (!(g >= 0.0f)) continue; // behind
        const float h = std::sqrt(c);
        // A target at the origin has no direction: its cosine would be NaN.
        if (!(h >= 1e-6f)) continue;
        const float k = g / h;
        const float s = scale * (returning ? t.returnRadius : t.outwardRadius) / h;
        // With a unit direction, 1 - k * k is the squared sine of the angle off the line. At
        // distance 10 with radius 2 and scale 0.5, s is 0.1, so the target must lie less than 1
        // from the line. A zero radius never matches.
        if (!(1.0f - k * k < s * s)) continue;
        // From the target to the line's point at the target's distance, clamped.
        const float kk = g / std::max(h, 0.01f);
        const Vec4 onLine = Vec4_Add(origin, Vec4_Scale(direction, h / std::max(kk, 0.001f)));
        const Vec4 toLine = Vec4_WithW(Vec4_Sub(onLine, target), 0.0f);
        const float m = std::sqrt(Dot3(toLine, toLine));
        // With h = 10 and a cosine of 0.8, onLine is 12.5 along the line and m is 7.5; a clamp
        // radius of 2 moves the aim 2 of those 7.5. A tiny m skips the division.
        point = m > 0.001f ? Vec4_Add(target, Vec4_Scale(toLine, std::min(m, std::max(0.0f, t.clampRadius)) / m)) : target;
        point = Vec4_WithW(point, 1.0f);
        found = true;
        best = c;
    }
    *aim = point;
    return found;
}

void ThrowAttraction_Update(ThrowAttractionState* state, const ThrowAttractionParams& params,
                            float frameTime) {
    if (state->flightTime > kThrowAttractionDelay) {
        Vec4 direction = Vec4_WithW(Vec4_Sub(state->position, state->previousPosition), 0.0f);
        // Movement under 0.01 gives no usable direction.
        if (Dot3(direction, direction) < 0.0001f)
            direction = Vec4_WithW(Vec4_Sub(state->targetPosition, state->position), 0.0f);
        direction = Vec4_Normalize3ZeroW(direction);
        if (Dot3(direction, direction) > 0.0001f) {
            Vec4 aim;
            const bool found =
                ThrowableTargets_FindBest(state->position, direction, params.throwerJoint, params.attachNameHash,
                                          params.radius, params.cone, params.useScaleB, &aim);
            state->found = found ? 1 : 0;
            // Without a target the steering keeps the last aim.
            if (found) state->aimPoint = aim;
        }
    }
    // This runs before the delay has passed too, so the first search already has a direction.
    if (frameTime > 0.0f) state->previousPosition = state->position;
}
