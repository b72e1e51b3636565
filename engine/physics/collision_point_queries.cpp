// Point tests of the primitive and convex shapes and the point and proximity queries over them.
#include "engine/physics/collision_point_queries.h"

#include "engine/physics/collision_client.h"
#include "engine/physics/physicsworld.h"

#include "engine/physics/physics_setup.h"

#include "core/memory/frame_stack.h"
#include "core/system/debug_output.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_contact_buffer.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_shape_routines.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace collision {

namespace {

constexpr uint32_t kDepthModeOffset = 64;
constexpr uint32_t kDepthDirectionOffset = 76;

// Stride 0 for a missing hit or client makes both attribute readers below fall back, so no record
// is read without a known length.
uint32_t StrideOf(const QueryHit* hit) {
    return hit != nullptr && hit->client != nullptr ? hit->client->Data()->surfaceStride : 0;
}

// Columns 0 to 2 are the rotated axes, column 3 is the translation.
KnmFloat3 Column(const KnmTransform3& t, int i) {
    return KnmFloat3_Store(t.col[i]);
}

KnmFloat3 Apply(const KnmTransform3& t, const KnmFloat3& p) {
    return KnmFloat3_Store(KnmTransform3_ApplyPoint(t, KnmPoint3_Load(p)).m);
}

// Only the translation of t is used, so the scale is applied to the radius by hand. The depth is
// the distance to the surface: radius 2 and a point 0.5 from the centre give 1.5.
bool PointInSphere(const KnmFloat3& p, QueryHit* hit, const KnmShape& shape, const KnmTransform3& t) {
    const float r = shape.GetSphere() * shape.m_scale.x;
    const float d2 = KnmFloat3_LengthSq(p - Column(t, 3));
    // Written as a negated less-than so that a NaN distance also counts as outside.
    if (!(d2 < r * r)) return false; // the surface is outside
    if (hit != nullptr) hit->fraction = r - std::sqrt(d2);
    return true;
}

bool PointInBox(const KnmFloat3& p, QueryHit* hit, const KnmShape& shape, const KnmTransform3& scaled) {
    const float sx = shape.m_scale.x;
    // The incoming axes carry the scale. Without removing it, the dot products below would be
    // stretched by sx and could not be compared with the scaled half extents.
    const KnmTransform3 t = KnmTransform3_RemoveUniformScale(scaled, sx);
    const KnmFloat3 h = shape.GetBox() * sx, d = p - Column(t, 3);
    const float x = std::fabs(KnmFloat3_Dot(d, Column(t, 0))), y = std::fabs(KnmFloat3_Dot(d, Column(t, 1))),
                z = std::fabs(KnmFloat3_Dot(d, Column(t, 2)));
    // Strict on all three axes: a point exactly on a face is outside.
    if (!(x < h.x && y < h.y && z < h.z)) return false;
    // Mode 0 measures to the nearest face: half extents (1, 2, 3) and a point 0.5 along x give
    // min(0.5, 2, 3) = 0.5. The other modes have no measure for a box and report kNoHitFraction.
    if (hit != nullptr)
        hit->fraction = AttributeDepthMode(hit->attributes, StrideOf(hit)) == 0
                            ? std::min(h.x - x, std::min(h.y - y, h.z - z))
                            : kNoHitFraction;
    return true;
}

// A capsule's or cylinder's core segment a → a + ab (local x, {half length, radius}, scaled by x).
struct AxisSegment {
    KnmFloat3 a, ab;
    float radius;
};
// Both dimensions are scaled here and the axis is made unit length first, so the scale counts
// once. Half length 1 at scale 2 gives a segment from centre - 2 * axis with ab = 4 * axis.
AxisSegment AxisOf(const KnmShape& shape, KnmVec2 dims, const KnmTransform3& scaled) {
    const float sx = shape.m_scale.x;
    const KnmTransform3 t = KnmTransform3_RemoveUniformScale(scaled, sx);
    const float h = dims.x * sx;
    const KnmFloat3 axis = Column(t, 0);
    return {Column(t, 3) - axis * h, axis * (2.0f * h), dims.y * sx};
}

bool PointInCapsule(const KnmFloat3& p, QueryHit* hit, const KnmShape& shape, const KnmTransform3& scaled) {
    const AxisSegment c = AxisOf(shape, shape.GetCapsule(), scaled);
    const float len2 = KnmFloat3_LengthSq(c.ab);
    // The clamp keeps the nearest point on the segment, which makes the round ends. A segment of
    // zero length takes s = 0 and the test becomes that of a sphere around a.
    const float s = len2 > 0.0f ? std::clamp(KnmFloat3_Dot(p - c.a, c.ab) / len2, 0.0f, 1.0f) : 0.0f;
    const float d2 = KnmFloat3_LengthSq(p - (c.a + c.ab * s));
    // The surface itself counts as inside here, unlike in the sphere and box tests. On a miss the
    // fraction is still written, as 0.
    const bool inside = d2 <= c.radius * c.radius;
    if (hit != nullptr) hit->fraction = inside ? c.radius - std::sqrt(d2) : 0.0f;
    return inside;
}

bool PointInCylinder(const KnmFloat3& p, QueryHit* hit, const KnmShape& shape, const KnmTransform3& scaled) {
    const AxisSegment c = AxisOf(shape, shape.GetCylinder(), scaled);
    // along is the axial distance multiplied by the segment length, so comparing it with 0 and
    // len2 checks both ends without a square root.
    const float len2 = KnmFloat3_LengthSq(c.ab), along = KnmFloat3_Dot(p - c.a, c.ab);
    bool inside = false;
    float radial2 = 0.0f;
    // Points on the end planes are outside, and a cylinder of zero length contains nothing, since
    // no value lies strictly between 0 and 0. This also keeps len2 above 0 for the division.
    if (along > 0.0f && along < len2) {
        // Pythagoras: squared distance from a minus squared axial distance. With ab = (4, 0, 0)
        // and p - a = (1, 1, 0), along is 4, len2 is 16 and radial2 is 2 - 1 = 1.
        radial2 = KnmFloat3_LengthSq(p - c.a) - along * along / len2;
        inside = radial2 <= c.radius * c.radius;
    }
    // Rounding can push radial2 slightly below 0 near the axis, where the square root would give
    // NaN. The depth is measured to the side wall only; a near end cap does not shorten it.
    if (hit != nullptr) hit->fraction = inside ? c.radius - std::sqrt(std::max(radial2, 0.0f)) : 0.0f;
    return inside;
}

struct Facet {
    KnmFloat3 a, b, c;
};

// Three byte indices per facet. f must be below m_numIndices / 3; there is no check here.
Facet FacetOf(const KnmConvexMesh& mesh, uint32_t f) {
    const uint8_t* i = mesh.m_indices + 3 * f;
    return {mesh.m_vertices[i[0]], mesh.m_vertices[i[1]], mesh.m_vertices[i[2]]};
}

// Used as a point on the facet's plane for the signed distances below.
KnmFloat3 Centroid(const Facet& f) {
    return f.a * 0.33333334f + f.b * 0.33333334f + f.c * 0.33333334f;
}

// The winding decides the sign. The containment test relies on a, b, c giving an outward normal;
// swapping two corners would turn the facet inside out.
KnmFloat3 FacetNormal(const Facet& f) {
    return KnmFloat3_Normalize(KnmFloat3_Cross(f.b - f.a, f.c - f.a));
}

// Minimum plane distance of the world-space facets; skips facets nearly along `dir` when given.
float NearestPlane(const KnmConvexMesh& mesh, uint32_t facets, const KnmFloat3& p, const KnmTransform3& t,
                   const KnmFloat3* dir) {
    // Stays kNoHitFraction when no facet is measured, for example when the direction test skips
    // each one.
    float best = kNoHitFraction;
    for (uint32_t i = 0; i < facets; ++i) {
        const Facet local = FacetOf(mesh, i);
        // Corners are transformed before the normal is built, so the distance comes out in world
        // units even when t carries a scale.
        const Facet w = {Apply(t, local.a), Apply(t, local.b), Apply(t, local.c)};
        const KnmFloat3 n = FacetNormal(w);
        // Facets within about a quarter of a degree of the direction, facing either way, are left
        // out, so the result measures only towards the other sides.
        if (dir != nullptr && std::fabs(KnmFloat3_Dot(n, *dir)) > 0.99999f) continue;
        best = std::min(best, KnmFloat3_Dot(Centroid(w) - p, n));
    }
    return best;
}

bool PointInConvexMesh(const KnmFloat3& p, QueryHit* hit, const KnmShape& shape, const KnmTransform3& t) {
    const KnmConvexMesh& mesh = *shape.GetConvexMesh();
    const uint32_t facets = mesh.m_numIndices / 3u;
    // The point is moved into the mesh's own frame once instead of transforming each facet. Only
    // signs matter for containment, so the scale does no harm here.
    const KnmFloat3 q = Apply(KnmTransform3_Inverse(t), p);
    for (uint32_t i = 0; i < facets; ++i) {
        const Facet f = FacetOf(mesh, i);
        // The point must lie on or behind each facet's plane; one plane with the point in front of
        // it is enough to reject.
        if (!(KnmFloat3_Dot(Centroid(f) - q, FacetNormal(f)) >= 0.0f)) return false; // NaN fails too
    }
    if (hit == nullptr) return true;
    const uint32_t stride = StrideOf(hit);
    uint32_t mode = AttributeDepthMode(hit->attributes, stride);
    KnmFloat3 dir{0, 0, 0};
    // A record too short for the direction measures as mode 0.
    if ((mode == 1 || mode == 2) && !AttributeDepthDirection(hit->attributes, stride, &dir)) mode = 0;
    if (mode == 0) {
        // This and mode 2 use the original p with t, not q, so that the depth is in world units.
        hit->fraction = NearestPlane(mesh, facets, p, t, nullptr);
    } else if (mode == 1) {
        // Mode 1 gives the position between two opposite facets along dir, 0 at the rear one and 1
        // at the front one. o and k hold the most negative and most positive normal alignment so
        // far, m and l the matching plane offsets.
        float m = 0, o = 0, l = 0, k = 0;
        for (uint32_t i = 0; i < facets; ++i) {
            const Facet f = FacetOf(mesh, i);
            const KnmFloat3 n = FacetNormal(f);
            const float j = KnmFloat3_Dot(n, dir);
            if (j == 0.0f) continue; // parallel to the direction: no crossing, and no 1/0
            // Signed so that q - h * dir lies on the facet's plane. For an inside point h is at
            // most 0 for a facet facing along dir and at least 0 for one facing against it.
            const float h = (KnmFloat3_Dot(n, q) - KnmFloat3_Dot(n, Centroid(f))) / j;
            // The best aligned facet wins, not the nearest, and the first one wins a tie. A
            // negative j that does not beat o also enters this branch and is then dropped, because
            // k is never below 0.
            if (o <= j) {
                if (k < j) l = h, k = j;
            } else {
                m = h, o = j;
            }
        }
        // For a cube from -1 to 1, dir = +x and q.x = -0.5, the front gives l = -1.5 and the rear
        // m = 0.5, so the fraction is 0.5 / 2 = 0.25. A zero span would divide by 0 and reports
        // kNoHitFraction.
        hit->fraction = m - l != 0.0f ? m / (m - l) : kNoHitFraction;
    } else if (mode == 2) {
        hit->fraction = NearestPlane(mesh, facets, p, t, &dir);
    } else {
        hit->fraction = kNoHitFraction;
    }
    return true;
}

// Fills the slots of shape types without a point test, so the table has no null entry and such
// shapes contain no point.
bool PointOutside(const KnmFloat3&, QueryHit*, const KnmShape&, const KnmTransform3&) {
    return false;
}

std::atomic<bool> g_saidBadShapeIndex{false};

} // namespace

// Indexed by m_type, which callers must first check against kPointInShapeRoutines. Capsule is slot
// 2 and cylinder slot 3, the reverse of the numbers documented for GetShapeClass, so the two must
// not be mixed.
const PointInShapeRoutine PointInShapeRoutineTable[kPointInShapeRoutines] = {
    &PointInSphere, &PointInBox,   &PointInCapsule, &PointInCylinder, &PointInConvexMesh, &PointOutside,
    &PointOutside,  &PointOutside, &PointOutside,   &PointOutside,    &PointOutside,      &PointOutside,
};

// Reads the two bytes at 64 and 65, which choose how depth is measured. The combine mode used by
// the attribute gathering is a separate byte at 66.
uint32_t AttributeDepthMode(const uint8_t* attributes, uint32_t stride) {
    // Records of world 0 are 40 bytes: the mode lies in the next record or past the copy.
    if (attributes == nullptr || stride < kDepthModeOffset + 2) return 0;
    uint16_t mode;
    std::memcpy(&mode, attributes + kDepthModeOffset, sizeof mode);
    return mode;
}

// Needs 76 + 12 = 88 bytes. On false, out is left as it was, so callers must have a fallback.
bool AttributeDepthDirection(const uint8_t* attributes, uint32_t stride, KnmFloat3* out) {
    if (attributes == nullptr || stride < kDepthDirectionOffset + 12) return false;
    std::memcpy(out, attributes + kDepthDirectionOffset, 12);
    return true;
}

namespace {

enum class Broadphase { kSphere, kBox };

template <class Visit>
void ForEachCandidate(physics::PhysicsWorldHandle world, Broadphase kind, const KnmFloat3& a,
                      const KnmFloat3& b, float radius, Visit visit) {
    // Backs the candidate list and is declared first so that it is destroyed after it. The list
    // exists only during this call.
    tb::ScopedStandardBookmarkAllocator scratch;
    physics::HitIdList candidates(&scratch);
    // The sphere query reads a as its centre and ignores b; the box query reads a and b as its
    // corners and ignores radius.
    if (kind == Broadphase::kSphere)
        physics::PhysicsWorld::QuerySphereBroadphase(world, a, radius, &candidates);
    else
        physics::PhysicsWorld::QueryBoxBroadphase(world, a, b, &candidates);
    // The walk ends as soon as visit returns true, so a visitor returns false to go on to the next
    // body.
    candidates.ForEachUntil(visit);
}

// A vector shorter than about 1e-15 is returned unchanged, which avoids a division by zero when
// the two points coincide.
KnmFloat3 UnitOrAsIs(const KnmFloat3& v) {
    const float l2 = KnmFloat3_LengthSq(v);
    return l2 > 1e-30f ? v * (1.0f / std::sqrt(l2)) : v;
}

uint32_t BodiesAround(physics::PhysicsWorldHandle world, Broadphase kind, const KnmFloat3& a,
                      const KnmFloat3& b, float radius, const KnmFloat3& point, QueryContext* ctx) {
    // No shape is tested: a broadphase candidate that passes the body filter is offered as a hit
    // on its shape 0.
    ForEachCandidate(world, kind, a, b, radius, [&](uint16_t id) {
        if (!ctx->AcceptBody(*world, id)) return false;
        const KnmRigidState& state = (*world)->RigidState(id);
        const KnmFloat3 at = state.GetWorldPosition();
        StoreFloat4(ctx->hit.position, at, 1.0f);
        // The direction runs from the query point towards the body's position.
        StoreFloat4(ctx->hit.normal, UnitOrAsIs(at - point), 0.0f);
        ctx->hit.fraction = 0.0f;
        // The order matters: the hit is offered first, and StopAfterBody is asked only when the
        // hit itself did not end the query.
        return ctx->AcceptHit((*world)->Collidable(id), 0, 0) || ctx->StopAfterBody();
    });
    return ctx->Count();
}

// One shape's point test with the depth rule; true when the query must end.
bool TestPointInShape(const KnmFloat3& point, physics::PhysicsWorld* world, uint32_t id, uint32_t i,
                      bool depth, QueryContext* ctx) {
    const KnmCollidable& collidable = world->Collidable(id);
    const KnmShape& shape = collidable.GetShapeConst(static_cast<int>(i));
    // The type check must precede the table access below, because it is what keeps the index
    // inside the table.
    if (!ctx->AcceptShape(shape) || shape.m_type >= kPointInShapeRoutines) return false;
    const KnmRigidState& state = world->RigidState(id);
    // Maps shape space into the body's cell. The scaled offset is included, which is why the box,
    // capsule and cylinder tests strip the scale again.
    const KnmTransform3 t = KnmTransform3_Mul(BodyTransform(state), shape.GetScaledOffsetTransform());
    // Must run before the point test: the box and convex tests pick their depth mode from
    // hit->attributes.
    if (depth) ctx->LookUpAttributes(collidable, i, 0);
    // The point is brought into the body's cell so that it shares a frame with t. Without depth
    // the routine gets no hit and leaves ctx->hit.fraction alone.
    if (!PointInShapeRoutineTable[shape.m_type](IntoBodyCell(point, state), depth ? &ctx->hit : nullptr,
                                                shape, t))
        return false;
    return ctx->AcceptHit(collidable, i, 0);
}

void StartAtPoint(QueryHit* result, const KnmFloat3& p) {
    StoreFloat4(result->position, p, 1.0f);
    result->fraction = 0.0f;
}

// The client's body in the filter's world, waited for, through the object test.
bool AcceptClientBody(physics::PhysicsWorldHandle world, CollisionClient* client, const QueryFilter* filter,
                      QueryContext* ctx, uint32_t shapeIndex) {
    // The body index has a meaning only in the client's own world, so a filter for another world
    // is refused before the index is used.
    if (client == nullptr || !client->InWorld() || client->BodyIndex() < 0 ||
        client->Data()->worldIndex != static_cast<uint32_t>(filter->GeometrySet))
        return false;
    // Comes before the body and its collidable are read, so that a pending update is not still
    // running on them.
    physics::PhysicsWorld::WaitPendingUpdate(world);
    const uint32_t id = static_cast<uint32_t>(client->BodyIndex());
    if (!ctx->AcceptBody(*world, id)) return false;
    // Checked against the live collidable; the callers index its shapes with this number without
    // another test.
    if (shapeIndex < static_cast<uint32_t>((*world)->Collidable(id).m_numShapes)) return true;
    if (!g_saidBadShapeIndex.exchange(true))
        tb::DebugPrintf("physics: a point query named shape %u of a client with fewer shapes\n", shapeIndex);
    return false;
}

} // namespace

uint32_t QueryBodiesNearPoint(const float point[4], float radius, const QueryFilter* filter,
                              QueryHit* result) {
    QueryContext ctx(filter, result);
    physics::PhysicsWorldHandle world = QueryWorld(filter);
    if (world == nullptr) return 0;
    const KnmFloat3 p = ToFloat3(point);
    return BodiesAround(world, Broadphase::kSphere, p, p, radius, p, &ctx);
}

uint32_t QueryBodiesInBox(const float minimum[4], const float maximum[4], const QueryFilter* filter,
                          QueryHit* result) {
    QueryContext ctx(filter, result);
    physics::PhysicsWorldHandle world = QueryWorld(filter);
    if (world == nullptr) return 0;
    const KnmFloat3 lo = ToFloat3(minimum), hi = ToFloat3(maximum);
    // The reported directions start at the middle of the box: corners (0, 0, 0) and (4, 2, 2) give
    // (2, 1, 1).
    return BodiesAround(world, Broadphase::kBox, lo, hi, 0.0f, (lo + hi) * 0.5f, &ctx);
}

uint32_t QueryPointInShapes(const float point[4], const QueryFilter* filter, QueryHit* result) {
    QueryContext ctx(filter, result);
    physics::PhysicsWorldHandle world = QueryWorld(filter);
    if (world == nullptr) return 0;
    const KnmFloat3 p = ToFloat3(point);
    StartAtPoint(result, p);
    // Set once for the whole query, because each hit of a point test lies at the query point
    // itself.
    StoreFloat4(ctx.hit.position, p, 1.0f);
    // The broadphase box has both corners at p, and the exact decision is left to the test of each
    // shape.
    ForEachCandidate(world, Broadphase::kBox, p, p, 0.0f, [&](uint16_t id) {
        if (!ctx.AcceptBody(*world, id)) return false;
        const uint32_t n = static_cast<uint32_t>((*world)->Collidable(id).m_numShapes);
        for (uint32_t i = 0; i < n; ++i)
            if (TestPointInShape(p, *world, id, i, WantsDepth(filter, ctx.Client(), i), &ctx)) return true;
        return ctx.StopAfterBody();
    });
    // The surface record is there for callbacks while the query runs; the caller's result does not
    // carry the pointer out.
    result->attributes = nullptr;
    return ctx.Count();
}

uint32_t QueryPointInShape(const float point[4], CollisionClient* client, uint32_t shapeIndex,
                           const QueryFilter* filter, QueryHit* result) {
    QueryContext ctx(filter, result);
    physics::PhysicsWorldHandle world = QueryWorld(filter);
    if (world == nullptr) return 0;
    const KnmFloat3 p = ToFloat3(point);
    StartAtPoint(result, p);
    StoreFloat4(ctx.hit.position, p, 1.0f);
    // Replaces the broadphase: the body is known, so only its filters, its world and the shape
    // index are checked.
    if (!AcceptClientBody(world, client, filter, &ctx, shapeIndex)) return 0;
    const uint32_t id = static_cast<uint32_t>(client->BodyIndex());
    // The return value only says whether to go on, which means nothing with a single shape; the
    // count tells whether it hit.
    TestPointInShape(p, *world, id, shapeIndex, (filter->wantDepth & kQueryWantDepth) != 0, &ctx);
    result->attributes = nullptr;
    return ctx.Count();
}

namespace {

// The spheres of each body near the point; with `boxes`, a body without a sphere shape gives
// the sphere around its shapes' box (shape index 0xFF).
uint32_t SpheresAround(const float point[4], float radius, const QueryFilter* filter, QueryHit* result,
                       bool boxes) {
    QueryContext ctx(filter, result);
    physics::PhysicsWorldHandle world = QueryWorld(filter);
    if (world == nullptr) return 0;
    const KnmFloat3 p = ToFloat3(point);
    ForEachCandidate(world, Broadphase::kSphere, p, p, radius, [&](uint16_t id) {
        if (!ctx.AcceptBody(*world, id)) return false;
        const KnmRigidState& state = (*world)->RigidState(id);
        const KnmCollidable& collidable = (*world)->Collidable(id);
        const KnmTransform3 body = BodyTransform(state);
        // q and the centres below are both in the body's cell, so they can be subtracted directly.
        // The reported positions are in that cell's frame too.
        const KnmFloat3 q = IntoBodyCell(p, state);
        const auto offer = [&](const KnmFloat3& c, float r, uint32_t shapeIndex) {
            StoreFloat4(ctx.hit.position, c, 1.0f);
            StoreFloat4(ctx.hit.normal, UnitOrAsIs(c - q), 0.0f);
            // The fraction carries the sphere's radius here, not a distance or a depth.
            ctx.hit.fraction = r;
            return ctx.AcceptHit(collidable, shapeIndex, 0);
        };
        bool anySphere = false;
        for (int32_t i = 0; i < collidable.m_numShapes; ++i) {
            const KnmShape& shape = collidable.GetShapeConst(i);
            if (shape.m_type != kKnmShapeSphere && shape.m_type != kKnmShapeCoreSphere) continue;
            // Set before the shape filter on purpose of order: a body whose spheres are all
            // filtered out still counts as having spheres and gets no box sphere.
            anySphere = true;
            if (!ctx.AcceptShape(shape)) continue;
            const float r = shape.GetSphere();
            const KnmFloat3 c = Apply(body, shape.m_offsetPosition);
            // Two spheres overlap when the centre distance is at most the sum of the radii: radius
            // 2 and r = 1 accept 2.5 and reject 3.5. The negated form rejects NaN as well.
            if (!(KnmFloat3_Length(c - q) <= radius + r)) continue;
            if (offer(c, r, static_cast<uint32_t>(i))) return true;
        }
        if (boxes && !anySphere && collidable.m_numShapes > 0) {
            // The half diagonal reaches the corners of the box: half extents (1, 2, 2) give a
            // radius of 3.
            const float r = KnmFloat3_Length(collidable.m_halfExtent);
            const KnmFloat3 c = Apply(body, collidable.m_center);
            if (KnmFloat3_Length(c - q) <= radius + r) {
                // Shape 0's surface record stands for the box's.
                ctx.hit.nodeIndex = static_cast<uint16_t>(ctx.Client()->Data()->nodeIndex);
                ctx.LookUpAttributes(collidable, 0, 0);
                StoreFloat4(ctx.hit.position, c, 1.0f);
                StoreFloat4(ctx.hit.normal, UnitOrAsIs(c - q), 0.0f);
                ctx.hit.fraction = r;
                // kQueryNoShape is no real shape index, so the node index and attributes had to be
                // filled in above from the client and shape 0.
                if (ctx.AcceptPreparedHit(kQueryNoShape)) return true;
            }
        }
        return ctx.StopAfterBody();
    });
    result->attributes = nullptr;
    return ctx.Count();
}

} // namespace

uint32_t QueryPointRadiusTransformed(const float point[4], float radius, const QueryFilter* filter,
                                     QueryHit* result) {
    return SpheresAround(point, radius, filter, result, false);
}

uint32_t QueryClientSpheres(const float point[4], float radius, const QueryFilter* filter, QueryHit* result) {
    return SpheresAround(point, radius, filter, result, true);
}

namespace {

constexpr uint32_t kProbeScratchBytes = 128u << 10;
std::atomic<bool> g_saidNoScratch{false};

// The contact scratch of the probes: frame memory of the calling scope.
bool InitProbeHeap(tb::ScopedStandardBookmarkAllocator* scratch, KnmHeapManager* heap) {
    // The block belongs to the caller's scratch scope. A heap set up on it must not be used after
    // that scope ends.
    void* block = scratch->Allocate(kProbeScratchBytes, 16, "query probe");
    if (block == nullptr) {
        if (!g_saidNoScratch.exchange(true)) tb::DebugPrintf("physics: no frame memory for a probe query\n");
        return false;
    }
    heap->Initialize(block, kProbeScratchBytes);
    return true;
}

// The probe (shape A) against shape B: the penetrating point of the smallest distance, if any.
bool DeepestContact(KnmHeapManager* heap, const KnmShape& probe, const KnmTransform3& probeT,
                    const KnmShape& shape, const KnmTransform3& shapeT, int32_t index, KnmContactPoint* out) {
    // Both types are checked before they select a routine. A pair without a routine counts as no
    // contact.
    if (probe.m_type >= kKnmShapeRoutineSlots || shape.m_type >= kKnmShapeRoutineSlots) return false;
    const KnmContactRoutine routine = KnmGetContactRoutine(probe.m_type, shape.m_type);
    if (routine == nullptr) return false;
    KnmContactBuffer contacts(heap);
    // The probe has no offset inside its body, so its offset is the identity and probeT is its
    // whole placement.
    const KnmTransform3 identity = KnmTransform3_FromTranslation(KnmVector3_Load({0, 0, 0}));
    routine(heap, &contacts, &probe, identity, probeT, probeT, 0, &shape, shape.GetScaledOffsetTransform(),
            shapeT, shapeT, index, 0.0f);
    if (contacts.m_numContacts == 0) return false;
    // Overlap shows as a negative distance, so the smallest value is the deepest: of -0.1 and -0.4
    // the second is taken. The first contact wins a tie.
    uint32_t best = 0;
    for (uint32_t i = 1; i < contacts.m_numContacts; ++i)
        if (contacts.m_contacts[i].m_distance < contacts.m_contacts[best].m_distance) best = i;
    *out = contacts.m_contacts[best];
    return true;
}

// For a sphere a is the radius and b is unused; for a cylinder a is the half length and b the
// radius, the order AxisOf reads them in.
KnmShape ProbeShape(uint8_t type, float a, float b) {
    KnmShape s = KnmShape::Defaults(); // all category bits, scale 1, no offset
    s.m_type = type;
    s.m_vecData[0] = a;
    s.m_vecData[1] = b;
    return s;
}

void TakeContact(QueryHit* hit, const KnmContactPoint& c, const KnmTransform3& probeT) {
    // The contact point is local to the probe, so it goes through the probe's transform, which
    // lies in the cell of the body that was hit.
    StoreFloat4(hit->position, Apply(probeT, c.m_pointA.v), 1.0f);
    StoreFloat4(hit->normal, c.m_normal.v, 0.0f);
    // Turns the sign round: a distance of -0.25 becomes a depth of 0.25.
    hit->depth = -c.m_distance;
    hit->fraction = 0.0f;
}

} // namespace

uint32_t QueryPointRadius(const float point[4], float radius, const QueryFilter* filter, QueryHit* result) {
    QueryContext ctx(filter, result);
    physics::PhysicsWorldHandle world = QueryWorld(filter);
    if (world == nullptr) return 0;
    tb::ScopedStandardBookmarkAllocator scratch;
    KnmHeapManager heap;
    // One block serves all candidates of the query. Without it the query finds nothing and returns
    // 0.
    if (!InitProbeHeap(&scratch, &heap)) return 0;
    const KnmFloat3 p = ToFloat3(point);
    const KnmShape probe = ProbeShape(kKnmShapeSphere, radius, 0.0f);
    bool started = false;
    ForEachCandidate(world, Broadphase::kSphere, p, p, radius, [&](uint16_t id) {
        // The result is started only once the broadphase has a candidate; with none, this step
        // leaves its position and fraction as they were.
        if (!started) StartAtPoint(result, p), started = true;
        if (!ctx.AcceptBody(*world, id)) return false;
        const KnmRigidState& state = (*world)->RigidState(id);
        const KnmCollidable& collidable = (*world)->Collidable(id);
        const KnmTransform3 body = BodyTransform(state);
        // Rebuilt for each body, because each may lie in another cell and the probe must share its
        // frame.
        const KnmTransform3 probeT = KnmTransform3_FromTranslation(KnmVector3_Load(IntoBodyCell(p, state)));
        for (int32_t i = 0; i < collidable.m_numShapes; ++i) {
            const KnmShape& shape = collidable.GetShapeConst(i);
            KnmContactPoint c;
            // The filter runs before the costlier contact routine, and c is filled only when
            // DeepestContact returns true.
            if (!ctx.AcceptShape(shape) ||
                !DeepestContact(&heap, probe, probeT, shape,
                                KnmTransform3_Mul(body, shape.GetScaledOffsetTransform()), i, &c))
                continue;
            TakeContact(&ctx.hit, c, probeT);
            if (ctx.AcceptHit(collidable, static_cast<uint32_t>(i), 0)) return true;
        }
        return ctx.StopAfterBody();
    });
    result->attributes = nullptr;
    return ctx.Count();
}

uint32_t QueryCylinderVsClientShape(const float m[16], float height, float radius, CollisionClient* client,
                                    uint32_t shapeIndex, const QueryFilter* filter, QueryHit* result) {
    QueryContext ctx(filter, result);
    physics::PhysicsWorldHandle world = QueryWorld(filter);
    if (world == nullptr) return 0;
    // Each group of four floats is one axis, with the position in the last group.
    const KnmFloat3 x = {m[0], m[1], m[2]}, y = {m[4], m[5], m[6]}, z = {m[8], m[9], m[10]},
                    t = {m[12], m[13], m[14]};
    StartAtPoint(result, t);
    if (!AcceptClientBody(world, client, filter, &ctx, shapeIndex)) return 0;
    const uint32_t id = static_cast<uint32_t>(client->BodyIndex());
    const KnmCollidable& collidable = (*world)->Collidable(id);
    const KnmShape& shape = collidable.GetShapeConst(static_cast<int>(shapeIndex));
    if (!ctx.AcceptShape(shape)) return 0;
    tb::ScopedStandardBookmarkAllocator scratch;
    KnmHeapManager heap;
    if (!InitProbeHeap(&scratch, &heap)) return 0;
    const KnmRigidState& state = (*world)->RigidState(id);
    // The cylinder's own axis is its local x: the caller's −Y.
    KnmTransform3 probeT;
    // The order -y, x, z keeps the frame right-handed, since -y cross x is z. Using +y with the
    // same two others would mirror the cylinder's frame.
    probeT.col[0] = KnmVector3_Load(-y).m;
    probeT.col[1] = KnmVector3_Load(x).m;
    probeT.col[2] = KnmVector3_Load(z).m;
    probeT.col[3] = KnmPoint3_Load(IntoBodyCell(t, state)).m;
    // The shape stores half its length: a height of 2 becomes 1.
    const KnmShape probe = ProbeShape(kKnmShapeCylinder, 0.5f * height, radius);
    KnmContactPoint c;
    if (DeepestContact(&heap, probe, probeT, shape,
                       KnmTransform3_Mul(BodyTransform(state), shape.GetScaledOffsetTransform()),
                       static_cast<int32_t>(shapeIndex), &c)) {
        TakeContact(&ctx.hit, c, probeT);
        ctx.AcceptHit(collidable, shapeIndex, 0);
    }
    result->attributes = nullptr;
    return ctx.Count();
}

bool ClientsTouch(const CollisionClient* a, const CollisionClient* b) {
    physics::PhysicsWorldHandle handle = physics::GetWorld(0);
    if (handle == nullptr || *handle == nullptr || a == nullptr || b == nullptr) return false;
    // Both clients must be in world 0, because their body indices are looked up in that world
    // below.
    for (const CollisionClient* c : {a, b})
        if (!c->InWorld() || c->BodyIndex() < 0 || c->Data()->worldIndex != 0) return false;
    physics::PhysicsWorld& world = **handle;
    const uint32_t ia = static_cast<uint32_t>(a->BodyIndex()), ib = static_cast<uint32_t>(b->BodyIndex());
    // A freed slot no longer describes a body, so its state and collidable must not be read.
    if (world.IsRigidStateFree(ia) || world.IsRigidStateFree(ib)) return false;
    const KnmRigidState& sa = world.RigidState(ia);
    const KnmRigidState& sb = world.RigidState(ib);
    // B in A's cell, so both transforms share one frame.
    const float cell = static_cast<float>(knmCellSize);
    const KnmVecInt3& ca = sa.m_position.m_cell;
    const KnmVecInt3& cb = sb.m_position.m_cell;
    // Each cell of difference adds one cell size: with A in cell 3 and B in cell 4, B's local x of
    // 1 becomes 1 + cell. The subtraction is done in 64 bits so that distant cells cannot overflow
    // it.
    const KnmFloat3 pb = {
        sb.m_position.m_local.x + static_cast<float>(static_cast<int64_t>(cb.x) - ca.x) * cell,
        sb.m_position.m_local.y + static_cast<float>(static_cast<int64_t>(cb.y) - ca.y) * cell,
        sb.m_position.m_local.z + static_cast<float>(static_cast<int64_t>(cb.z) - ca.z) * cell};
    const KnmTransform3 ta = BodyTransform(sa);
    const KnmTransform3 tb = KnmTransform3_FromQuat(sb.m_orientation, KnmVector3_Load(pb));
    // The local transform tb does not hide the namespace here: name lookup before :: ignores
    // variables.
    tb::ScopedStandardBookmarkAllocator scratch;
    KnmHeapManager heap;
    if (!InitProbeHeap(&scratch, &heap)) return false;
    const KnmCollidable& colA = world.Collidable(ia);
    const KnmCollidable& colB = world.Collidable(ib);
    for (int32_t i = 0; i < colA.m_numShapes; ++i) {
        const KnmShape& shapeA = colA.GetShapeConst(i);
        const KnmTransform3 wa = KnmTransform3_Mul(ta, shapeA.GetScaledOffsetTransform());
        for (int32_t j = 0; j < colB.m_numShapes; ++j) {
            const KnmShape& shapeB = colB.GetShapeConst(j);
            // Each pair is filtered by both shapes' category and collides-with bits before the
            // costlier contact test.
            if (!MasksMatch(shapeB.m_categoryBits, shapeB.m_collidesWithBits, shapeA.m_categoryBits,
                            shapeA.m_collidesWithBits) ||
                shapeA.m_type >= kKnmShapeRoutineSlots || shapeB.m_type >= kKnmShapeRoutineSlots)
                continue;
            const KnmContactRoutine routine = KnmGetContactRoutine(shapeA.m_type, shapeB.m_type);
            if (routine == nullptr) continue;
            // Fresh for each pair, so the count below belongs to this pair alone.
            KnmContactBuffer contacts(&heap);
            const KnmTransform3 wb = KnmTransform3_Mul(tb, shapeB.GetScaledOffsetTransform());
            routine(&heap, &contacts, &shapeA, shapeA.GetScaledOffsetTransform(), wa, wa, i, &shapeB,
                    shapeB.GetScaledOffsetTransform(), wb, wb, j, 0.0f);
            // The first touching pair settles the answer; depth and the remaining pairs do not
            // matter.
            if (contacts.m_numContacts != 0) return true;
        }
    }
    return false;
}

const uint8_t* GetContactAttributes(uint32_t bodyId, uint32_t shapeIndex, uint32_t subIndex, uint32_t flags) {
    physics::PhysicsWorldHandle handle = physics::GetWorld(0);
    // bodyId is read as an index into world 0. A free slot gives null before its state is looked
    // at.
    if (handle == nullptr || *handle == nullptr || (*handle)->IsRigidStateFree(bodyId)) return nullptr;
    void* owner = (*handle)->RigidState(bodyId).m_owner;
    if (owner == nullptr) return nullptr;
    // The void pointer is first turned back into a BodyOwner, so that the second cast can adjust
    // the address to the client; casting straight to the client would skip that adjustment.
    const auto* client = static_cast<const CollisionClient*>(static_cast<physics::BodyOwner*>(owner));
    if (!client->InWorld() || shapeIndex >= client->Data()->GetShapeCount()) return nullptr;
    // The shape's own record comes first. Shapes whose contacts name their record by sub-index
    // give null here, and only then does subIndex count.
    if (const uint8_t* a = client->Data()->GetShapeSurface(shapeIndex)) return a;
    // Bit 1 of flags says that subIndex may be used: flags 2 or 3 look it up, flags 1 gives null.
    return (flags & 2u) != 0 ? client->Data()->GetContactSurface(shapeIndex, subIndex, true) : nullptr;
}

} // namespace collision
