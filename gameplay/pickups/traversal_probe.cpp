/*
 * Turns a segment into a filtered sphere cast, with w of both ends forced to 1, and checks what
 * the cast reports.
 */
#include "gameplay/pickups/traversal_probe.h"

#include "engine/physics/collision_casts.h"

bool Traversal_ProbeSegment(Vec4 from, Vec4 to, TraversalProbeQuery* query) {
    alignas(16) float a[4], b[4];
    Vec4_Store(Vec4_WithW(from, 1.0f), a);
    Vec4_Store(Vec4_WithW(to, 1.0f), b);
    const float size[4] = {kTraversalProbeSize, kTraversalProbeSize, kTraversalProbeSize,
                           kTraversalProbeSize};
    if (collision::CastFilteredSimple(a, b, size, &query->filter, &query->hit) == 0) return false;
    // A nonzero result is not enough: the hit must also name a client at a fraction of at most 1.
    return query->hit.client != nullptr && query->hit.fraction <= 1.0f;
}
