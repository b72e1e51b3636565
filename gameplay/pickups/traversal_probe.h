// The traversal nodes' segment probe: a thin sphere cast through the physics world the query's
// filter names. Any thread, as the casts are.
//
//   TraversalProbeQuery query{collision::QueryFilter::Defaults(), {}};
//   query.filter.ExcludeGameObject = creature;
//   if (Traversal_ProbeSegment(from, to, &query)) use(query.hit.position);
#pragma once

#include "core/math/vec4.h"
#include "engine/physics/collision_query.h"

/// The caller's filter (world, masks, callbacks) and the hit the probe reports into.
struct TraversalProbeQuery {
    collision::QueryFilter filter;
    collision::QueryHit hit;
};

/// The probe's size: every lane of the cast's size vector.
constexpr float kTraversalProbeSize = 0.1f;

/// A cast of size 0.1 from `from` to `to`; true when it hits and its hit names a contact (a client
/// within the segment). The cast clears the hit first: a miss leaves it cleared.
bool Traversal_ProbeSegment(Vec4 from, Vec4 to, TraversalProbeQuery* query);
