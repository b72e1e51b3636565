/*
 * Answers whether a sight line is blocked by turning two points into one filtered cast, with both
 * entry points ending in the same query.
 */
#include "script/services/line_of_sight.h"

#include "engine/physics/collision_casts.h"

bool Beam_IsLineBlocked(Vec4 from, Vec4 to, goGameObject* ignored) {
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    filter.EntityType = kLineOfSightCategory;
    filter.CollidesWith = kLineOfSightType;
    filter.ExcludeGameObject = ignored;
    // The cast reads plain float arrays, so w becomes 1 here whatever the callers' vectors held.
    const float a[4] = {Vec4_GetX(from), Vec4_GetY(from), Vec4_GetZ(from), 1.0f};
    const float b[4] = {Vec4_GetX(to), Vec4_GetY(to), Vec4_GetZ(to), 1.0f};
    collision::QueryHit hit;
    return collision::CastClosest(a, b, false, 0.0f, 0.0f, 0.0f, &filter, &hit, 0, nullptr) != 0;
}

bool Collision_LineBlocked(Vec4 from, Vec4 to, goGameObject* ignored) {
    return Beam_IsLineBlocked(from, to, ignored);
}
