// Point tests of the primitive and convex shapes and the point and proximity queries over them.
#include "engine/physics/collision_point_queries.h"

#include "engine/physics/collision_client.h"
#include "engine/physics/physicsworld.h"

#include "core/memory/frame_stack.h"
#include "core/system/debug_output.h"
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

uint32_t StrideOf(const QueryHit* hit) {
    return hit != nullptr && hit->client != nullptr ? hit->client->Data()->surfaceStride : 0;
}

KnmFloat3 Column(const KnmTransform3& t, int i) {
    return KnmFloat3_Store(t.col[i]);
}

KnmFloat3 Apply(const KnmTransform3& t, const KnmFloat3& p) {
    return KnmFloat3_Store(KnmTransform3_ApplyPoint(t, KnmPoint3_Load(p)).m);
}

bool PointInSphere(const KnmFloat3& p, QueryHit* hit, const KnmShape& shape, const KnmTransform3& t) {
    const float r = shape.GetSphere() * shape.m_scale.x;
    const float d2 = KnmFloat3_LengthSq(p - Column(t, 3));
    if (!(d2 < r * r)) return false; // the surface is outside
    if (hit != nullptr) hit->fraction = r - std::sqrt(d2);
    return true;
}

bool PointInBox(const KnmFloat3& p, QueryHit* hit, const KnmShape& shape, const KnmTransform3& scaled) {
    const float sx = shape.m_scale.x;
    const KnmTransform3 t = KnmTransform3_RemoveUniformScale(scaled, sx);
    const KnmFloat3 h = shape.GetBox() * sx, d = p - Column(t, 3);
    const float x = std::fabs(KnmFloat3_Dot(d, Column(t, 0))), y = std::fabs(KnmFloat3_Dot(d, Column(t, 1))),
                z = std::fabs(KnmFloat3_Dot(d, Column(t, 2)));
    if (!(x < h.x && y < h.y && z < h.z)) return false;
    if (hit != nullptr)
        hit->fraction = AttributeDepthMode(hit->attributes, StrideOf(hit)) == 0
                            ? std::min(h.x - x, std::min(h.y - y, h.z - z))
                            : kNoHitFraction;
    return true;
}

bool PointInCapsule(const KnmFloat3& p, QueryHit* hit, const KnmShape& shape, const KnmTransform3& scaled) {
    const float sx = shape.m_scale.x;
    const KnmTransform3 t = KnmTransform3_RemoveUniformScale(scaled, sx);
    const KnmVec2 c = shape.GetCapsule();
    const float h = c.x * sx, r = c.y * sx;
    const KnmFloat3 o = Column(t, 3), axis = Column(t, 0);
    const KnmFloat3 a = o - axis * h, ab = axis * (2.0f * h);
    const float len2 = KnmFloat3_LengthSq(ab);
    float s = len2 > 0.0f ? KnmFloat3_Dot(p - a, ab) / len2 : 0.0f;
    s = std::clamp(s, 0.0f, 1.0f);
    const float d2 = KnmFloat3_LengthSq(p - (a + ab * s));
    const bool inside = d2 <= r * r;
    if (hit != nullptr) hit->fraction = inside ? r - std::sqrt(d2) : 0.0f;
    return inside;
}

bool PointInCylinder(const KnmFloat3& p, QueryHit* hit, const KnmShape& shape, const KnmTransform3& scaled) {
    const float sx = shape.m_scale.x;
    const KnmTransform3 t = KnmTransform3_RemoveUniformScale(scaled, sx);
    const KnmVec2 c = shape.GetCylinder();
    const float h = c.x * sx, r = c.y * sx;
    const KnmFloat3 o = Column(t, 3), axis = Column(t, 0);
    const KnmFloat3 a = o - axis * h, ab = axis * (2.0f * h);
    const float len2 = KnmFloat3_LengthSq(ab), along = KnmFloat3_Dot(p - a, ab);
    bool inside = false;
    float radial2 = 0.0f;
    if (along > 0.0f && along < len2) {
        radial2 = KnmFloat3_LengthSq(p - a) - along * along / len2;
        inside = radial2 <= r * r;
    }
    if (hit != nullptr) hit->fraction = inside ? r - std::sqrt(std::max(radial2, 0.0f)) : 0.0f;
    return inside;
}

struct Facet {
    KnmFloat3 a, b, c;
};

Facet FacetOf(const KnmConvexMesh& mesh, uint32_t f) {
    const uint8_t* i = mesh.m_indices + 3 * f;
    return {mesh.m_vertices[i[0]], mesh.m_vertices[i[1]], mesh.m_vertices[i[2]]};
}

KnmFloat3 Centroid(const Facet& f) {
    return f.a * 0.33333334f + f.b * 0.33333334f + f.c * 0.33333334f;
}

KnmFloat3 FacetNormal(const Facet& f) {
    return KnmFloat3_Normalize(KnmFloat3_Cross(f.b - f.a, f.c - f.a));
}

// Minimum plane distance of the world-space facets; skips facets nearly along `dir` when given.
float NearestPlane(const KnmConvexMesh& mesh, uint32_t facets, const KnmFloat3& p, const KnmTransform3& t,
                   const KnmFloat3* dir) {
    float best = kNoHitFraction;
    for (uint32_t i = 0; i < facets; ++i) {
        const Facet local = FacetOf(mesh, i);
        const Facet w = {Apply(t, local.a), Apply(t, local.b), Apply(t, local.c)};
        const KnmFloat3 n = FacetNormal(w);
        if (dir != nullptr && std::fabs(KnmFloat3_Dot(n, *dir)) > 0.99999f) continue;
        best = std::min(best, KnmFloat3_Dot(Centroid(w) - p, n));
    }
    return best;
}

bool PointInConvexMesh(const KnmFloat3& p, QueryHit* hit, const KnmShape& shape, const KnmTransform3& t) {
    const KnmConvexMesh& mesh = *shape.GetConvexMesh();
    const uint32_t facets = mesh.m_numIndices / 3u;
    const KnmFloat3 q = Apply(KnmTransform3_Inverse(t), p);
    for (uint32_t i = 0; i < facets; ++i) {
        const Facet f = FacetOf(mesh, i);
        if (!(KnmFloat3_Dot(Centroid(f) - q, FacetNormal(f)) >= 0.0f)) return false; // NaN fails too
    }
    if (hit == nullptr) return true;
    const uint32_t stride = StrideOf(hit);
    uint32_t mode = AttributeDepthMode(hit->attributes, stride);
    KnmFloat3 dir{0, 0, 0};
    // A record too short for the direction measures as mode 0.
    if ((mode == 1 || mode == 2) && !AttributeDepthDirection(hit->attributes, stride, &dir)) mode = 0;
    if (mode == 0) {
        hit->fraction = NearestPlane(mesh, facets, p, t, nullptr);
    } else if (mode == 1) {
        float m = 0, o = 0, l = 0, k = 0;
        for (uint32_t i = 0; i < facets; ++i) {
            const Facet f = FacetOf(mesh, i);
            const KnmFloat3 n = FacetNormal(f);
            const float j = KnmFloat3_Dot(n, dir);
            if (j == 0.0f) continue; // parallel to the direction: no crossing, and no 1/0
            const float h = (KnmFloat3_Dot(n, q) - KnmFloat3_Dot(n, Centroid(f))) / j;
            if (o <= j) {
                if (k < j) l = h, k = j;
            } else {
                m = h, o = j;
            }
        }
        hit->fraction = m - l != 0.0f ? m / (m - l) : kNoHitFraction;
    } else if (mode == 2) {
        hit->fraction = NearestPlane(mesh, facets, p, t, &dir);
    } else {
        hit->fraction = kNoHitFraction;
    }
    return true;
}

bool PointOutside(const KnmFloat3&, QueryHit*, const KnmShape&, const KnmTransform3&) {
    return false;
}

std::atomic<bool> g_saidBadShapeIndex{false};

} // namespace

const PointInShapeRoutine PointInShapeRoutineTable[kPointInShapeRoutines] = {
    &PointInSphere, &PointInBox,   &PointInCapsule, &PointInCylinder, &PointInConvexMesh, &PointOutside,
    &PointOutside,  &PointOutside, &PointOutside,   &PointOutside,    &PointOutside,      &PointOutside,
};

uint32_t AttributeDepthMode(const uint8_t* attributes, uint32_t stride) {
    // Records of world 0 are 40 bytes: the mode lies in the next record or past the copy.
    if (attributes == nullptr || stride < kDepthModeOffset + 2) return 0;
    uint16_t mode;
    std::memcpy(&mode, attributes + kDepthModeOffset, sizeof mode);
    return mode;
}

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
    tb::ScopedStandardBookmarkAllocator scratch;
    physics::HitIdList candidates(&scratch);
    if (kind == Broadphase::kSphere)
        physics::PhysicsWorld::QuerySphereBroadphase(world, a, radius, &candidates);
    else
        physics::PhysicsWorld::QueryBoxBroadphase(world, a, b, &candidates);
    candidates.ForEachUntil(visit);
}

KnmFloat3 UnitOrAsIs(const KnmFloat3& v) {
    const float l2 = KnmFloat3_LengthSq(v);
    return l2 > 1e-30f ? v * (1.0f / std::sqrt(l2)) : v;
}

uint32_t BodiesAround(physics::PhysicsWorldHandle world, Broadphase kind, const KnmFloat3& a,
                      const KnmFloat3& b, float radius, const KnmFloat3& point, QueryContext* ctx) {
    ForEachCandidate(world, kind, a, b, radius, [&](uint16_t id) {
        if (!ctx->AcceptBody(*world, id)) return false;
        const KnmRigidState& state = (*world)->RigidState(id);
        const KnmFloat3 at = state.GetWorldPosition();
        StoreFloat4(ctx->hit.position, at, 1.0f);
        StoreFloat4(ctx->hit.normal, UnitOrAsIs(at - point), 0.0f);
        ctx->hit.fraction = 0.0f;
        return ctx->AcceptHit((*world)->Collidable(id), 0, 0) || ctx->StopAfterBody();
    });
    return ctx->Count();
}

// One shape's point test with the depth rule; true when the query must end.
bool TestPointInShape(const KnmFloat3& point, physics::PhysicsWorld* world, uint32_t id, uint32_t i,
                      bool depth, QueryContext* ctx) {
    const KnmCollidable& collidable = world->Collidable(id);
    const KnmShape& shape = collidable.GetShapeConst(static_cast<int>(i));
    if (!ctx->AcceptShape(shape) || shape.m_type >= kPointInShapeRoutines) return false;
    const KnmRigidState& state = world->RigidState(id);
    const KnmTransform3 t = KnmTransform3_Mul(BodyTransform(state), shape.GetScaledOffsetTransform());
    if (depth) ctx->LookUpAttributes(collidable, i, 0);
    if (!PointInShapeRoutineTable[shape.m_type](IntoBodyCell(point, state), depth ? &ctx->hit : nullptr,
                                                shape, t))
        return false;
    return ctx->AcceptHit(collidable, i, 0);
}

void StartAtPoint(QueryHit* result, const KnmFloat3& p) {
    StoreFloat4(result->position, p, 1.0f);
    result->fraction = 0.0f;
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
    return BodiesAround(world, Broadphase::kBox, lo, hi, 0.0f, (lo + hi) * 0.5f, &ctx);
}

uint32_t QueryPointInShapes(const float point[4], const QueryFilter* filter, QueryHit* result) {
    QueryContext ctx(filter, result);
    physics::PhysicsWorldHandle world = QueryWorld(filter);
    if (world == nullptr) return 0;
    const KnmFloat3 p = ToFloat3(point);
    StartAtPoint(result, p);
    StoreFloat4(ctx.hit.position, p, 1.0f);
    ForEachCandidate(world, Broadphase::kBox, p, p, 0.0f, [&](uint16_t id) {
        if (!ctx.AcceptBody(*world, id)) return false;
        const uint32_t n = static_cast<uint32_t>((*world)->Collidable(id).m_numShapes);
        for (uint32_t i = 0; i < n; ++i)
            if (TestPointInShape(p, *world, id, i, WantsDepth(filter, ctx.Client(), i), &ctx)) return true;
        return ctx.StopAfterBody();
    });
    result->attributes = nullptr;
    return ctx.Count();
}

uint32_t QueryPointInShape(const float point[4], CollisionClient* client, uint32_t shapeIndex,
                           const QueryFilter* filter, QueryHit* result) {
    QueryContext ctx(filter, result);
    physics::PhysicsWorldHandle world = QueryWorld(filter);
    if (world == nullptr || client == nullptr || !client->InWorld() || client->BodyIndex() < 0) return 0;
    const KnmFloat3 p = ToFloat3(point);
    StartAtPoint(result, p);
    StoreFloat4(ctx.hit.position, p, 1.0f);
    const uint32_t id = static_cast<uint32_t>(client->BodyIndex());
    if (client->Data()->worldIndex != static_cast<uint32_t>(filter->GeometrySet)) return 0;
    physics::PhysicsWorld::WaitPendingUpdate(world);
    if (!ctx.AcceptBody(*world, id)) return 0;
    if (shapeIndex >= static_cast<uint32_t>((*world)->Collidable(id).m_numShapes)) {
        if (!g_saidBadShapeIndex.exchange(true))
            tb::DebugPrintf("physics: a point query named shape %u of a client with fewer shapes\n",
                            shapeIndex);
        return 0;
    }
    TestPointInShape(p, *world, id, shapeIndex, (filter->wantDepth & kQueryWantDepth) != 0, &ctx);
    result->attributes = nullptr;
    return ctx.Count();
}

uint32_t QueryPointRadiusTransformed(const float point[4], float radius, const QueryFilter* filter,
                                     QueryHit* result) {
    QueryContext ctx(filter, result);
    physics::PhysicsWorldHandle world = QueryWorld(filter);
    if (world == nullptr) return 0;
    const KnmFloat3 p = ToFloat3(point);
    ForEachCandidate(world, Broadphase::kSphere, p, p, radius, [&](uint16_t id) {
        if (!ctx.AcceptBody(*world, id)) return false;
        const KnmRigidState& state = (*world)->RigidState(id);
        const KnmCollidable& collidable = (*world)->Collidable(id);
        const KnmTransform3 body = BodyTransform(state);
        const KnmFloat3 q = IntoBodyCell(p, state);
        for (int32_t i = 0; i < collidable.m_numShapes; ++i) {
            const KnmShape& shape = collidable.GetShapeConst(i);
            if ((shape.m_type != kKnmShapeSphere && shape.m_type != kKnmShapeCoreSphere) ||
                !ctx.AcceptShape(shape))
                continue;
            const float r = shape.GetSphere();
            const KnmFloat3 c = Apply(body, shape.m_offsetPosition);
            if (!(KnmFloat3_Length(c - q) <= radius + r)) continue;
            StoreFloat4(ctx.hit.position, c, 1.0f);
            StoreFloat4(ctx.hit.normal, UnitOrAsIs(c - q), 0.0f);
            ctx.hit.fraction = r;
            if (ctx.AcceptHit(collidable, static_cast<uint32_t>(i), 0)) return true;
        }
        return ctx.StopAfterBody();
    });
    result->attributes = nullptr;
    return ctx.Count();
}

} // namespace collision
