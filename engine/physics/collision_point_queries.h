// Point and proximity queries of a physics world: bodies near a point or in a box, the shapes
// that contain a point (with a penetration measure when depth is wanted) and the spheres within
// reach of a point. All go through the shared filter; the point queries end with the result's
// attributes null (they hand attributes out through the hit callback only).
//
//   collision::QueryHit hit;
//   filter.wantDepth = collision::kQueryWantDepth;
//   if (collision::QueryPointInShapes(p, &filter, &hit) != 0) depth = hit.fraction;
//
// Any thread, many at once; candidate chunks come from the calling thread's frame memory.
#pragma once

#include "engine/physics/collision_query.h"

#include <cstdint>

namespace collision {

/// (point, hit or null, shape, shape world transform) → inside; with a hit the penetration
/// measure goes into its fraction. The hit's attributes give the depth mode and direction.
using PointInShapeRoutine = bool (*)(const KnmFloat3& point, QueryHit* hit, const KnmShape& shape,
                                     const KnmTransform3& transform);
constexpr uint32_t kPointInShapeRoutines = 12;
/// Sphere, box, capsule, cylinder, convex mesh; every other type answers outside.
extern const PointInShapeRoutine PointInShapeRoutineTable[kPointInShapeRoutines];

/// The depth mode (bytes 64..65) of a surface record of `stride` bytes; 0 when the stride does
/// not reach it.
uint32_t AttributeDepthMode(const uint8_t* attributes, uint32_t stride);
/// The depth direction (bytes 76..87); false when the stride does not reach it.
bool AttributeDepthDirection(const uint8_t* attributes, uint32_t stride, KnmFloat3* out);

/// Each body passing the object test: position its world position, normal from the point
/// towards it, fraction 0, the attributes of shape 0.
uint32_t QueryBodiesNearPoint(const float point[4], float radius, const QueryFilter* filter,
                              QueryHit* result);
/// As QueryBodiesNearPoint from the box's centre.
uint32_t QueryBodiesInBox(const float minimum[4], const float maximum[4], const QueryFilter* filter,
                          QueryHit* result);
/// Every shape containing the point; the best hit holds the smallest measure.
uint32_t QueryPointInShapes(const float point[4], const QueryFilter* filter, QueryHit* result);
/// The same for one shape of one client: 0 or 1.
uint32_t QueryPointInShape(const float point[4], CollisionClient* client, uint32_t shapeIndex,
                           const QueryFilter* filter, QueryHit* result);
/// Spheres and core spheres whose centre lies within radius + their own radius; fraction is the
/// sphere's radius, so the smallest wins.
uint32_t QueryPointRadiusTransformed(const float point[4], float radius, const QueryFilter* filter,
                                     QueryHit* result);
/// The shape index of a hit that names no shape.
constexpr uint8_t kQueryNoShape = 0xFF;
/// As QueryPointRadiusTransformed, and a body without sphere shapes gives the sphere around its
/// shapes' box when that reaches the point's sphere (shape kQueryNoShape, shape 0's surface
/// record): every collision client near the point is offered, once or per sphere.
uint32_t QueryClientSpheres(const float point[4], float radius, const QueryFilter* filter, QueryHit* result);

/// A sphere probe of `radius` at the point against every shape near it: per shape the deepest
/// penetrating contact (position, normal from the shape towards the probe, depth).
uint32_t QueryPointRadius(const float point[4], float radius, const QueryFilter* filter, QueryHit* result);
/// A cylinder probe (half length height / 2) along the matrix's −Y axis through its translation
/// row against one shape of one client: 0 or 1. `matrix`: rows X, Y, Z, T of four floats.
uint32_t QueryCylinderVsClientShape(const float matrix[16], float height, float radius,
                                    CollisionClient* client, uint32_t shapeIndex, const QueryFilter* filter,
                                    QueryHit* result);
/// Whether any admitted shape pair of the two clients' bodies in world 0 touches. No filter.
bool ClientsTouch(const CollisionClient* a, const CollisionClient* b);
/// The surface record of a world-0 contact side: the shape's, else (flags bit 1) record
/// `subIndex`; null for a free body or a client out of the world.
const uint8_t* GetContactAttributes(uint32_t bodyId, uint32_t shapeIndex, uint32_t subIndex, uint32_t flags);

} // namespace collision
