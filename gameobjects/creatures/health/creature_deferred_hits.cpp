#include "gameobjects/creatures/health/creature_deferred_hits.h"

#include "core/math/mat44.h"
#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/go_breakable.h"

#include <cmath>

namespace {

DeferredHit g_hits[kDeferredHitCapacity];
int32_t g_count = 0;

// From the object to the hit point along the ground, unit length; zero when the point stands
// right above or below the object (no direction to give, and no NaN to store).
Vec4 HorizontalAway(goGameObject* object, const Vec4& point) {
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    const float x = Vec4_GetX(point) - Vec4_GetX(world.r[3]);
    const float z = Vec4_GetZ(point) - Vec4_GetZ(world.r[3]);
    const float length = std::sqrt(x * x + z * z);
    if (!(length > 1e-6f) || !std::isfinite(length)) return Vec4_Zero();
    return Vec4_Set(x / length, 0.0f, z / length, 0.0f);
}

} // namespace

bool goSoldier_DeferHit(const goSoldier* creature, const goBreakable* breakable, const Vec4& hitPoint) {
    const uint64_t id = breakable != nullptr ? GameObjectId_Of(breakable->gameObject) : 0;
    if (id == 0) {
        tb::DebugPrintf("DeferredHits: a hit on a breakable without a registered object is dropped\n");
        return false;
    }
    if (g_count >= kDeferredHitCapacity) {
        tb::DebugPrintf("DeferredHits: %d hits wait already; this one is dropped\n", kDeferredHitCapacity);
        return false;
    }
    g_hits[g_count++] = {creature != nullptr ? GameObjectId_Of(creature->gameObject) : 0, id,
                         Vec4_WithW(hitPoint, 1.0f)};
    return true;
}

void goSoldier_ProcessDeferredHits() {
    // Queuing a break calls nothing back, so the list cannot change under the walk.
    const int32_t count = g_count;
    for (int32_t i = 0; i < count; ++i) {
        const DeferredHit& hit = g_hits[i];
        goGameObject* object = GameObjectId_ResolveWhole(hit.breakable);
        goBreakable* breakable = goBreakable_OfObject(object);
        if (breakable == nullptr) continue;
        breakable->QueueBreak(HorizontalAway(object, hit.point), hit.point, kDeferredHitImpulseMode, false);
    }
    g_count = 0;
}

int32_t goSoldier_DeferredHitCount() {
    return g_count;
}

const DeferredHit* goSoldier_DeferredHitAt(int32_t index) {
    return index >= 0 && index < g_count ? &g_hits[index] : nullptr;
}

void goSoldier_ClearDeferredHits() {
    g_count = 0;
}
