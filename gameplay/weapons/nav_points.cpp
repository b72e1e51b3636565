/*
 * Answers point, ray and path questions on the navigation meshes. A location pairs a polygon
 * reference with an optional graph: without a graph the reference belongs to the world's static
 * mesh, with one to the graph's private mesh, whose vertices are local and must be transformed to
 * world space. The path helpers narrow step by step, from an approach point to a placed point to a
 * path between two locations. The polygon questions read the Detour mesh directly, and snapping
 * uses the inside test to decide whether to push its result.
 */
#include "gameplay/weapons/nav_points.h"

#include "core/system/debug_output.h"
#include "nav/wyp_clients.h"
#include "nav/wyp_nav_world.h"

#include <recastnavigation/DetourNavMesh.h>

#include <cmath>

namespace {

constexpr float kSnapPushOut = 0.05f;
constexpr float kApproachStandOff = 1.5f;
// Compared with a product of two doubled triangle areas, not with a distance, so how far outside a
// point may lie depends on the triangle's size.
constexpr float kInsideTolerance = -0.111125f;
constexpr float kVerticalMargin = 0.05f;
constexpr float kVerticalReach = 10.0f;
// Sizes the stack arrays for both the path corners and the polygons a ray visits.
constexpr int32_t kPathCorners = 100;

// Null when the graph has no valid private mesh; callers treat that like a reference that does not
// resolve.
const dtNavMesh* MeshOf(const NavMeshLocation& location) {
    if (location.graph == nullptr) return wypNavWorld::Get().staticMesh.mesh;
    return location.graph->privateMesh.Valid() ? location.graph->privateMesh.mesh : nullptr;
}

/// The polygon of the location on its own mesh; false for a reference that does not resolve.
bool Resolve(const NavMeshLocation& location, const dtMeshTile** tile, const dtPoly** poly) {
    // Polygon 0 stops here before any mesh is looked up. Detour checks the reference itself, so
    // tile and poly may be read only after a true result.
    const dtNavMesh* mesh = location.polygon != 0 ? MeshOf(location) : nullptr;
    return mesh != nullptr &&
           dtStatusSucceed(mesh->getTileAndPolyByRef(static_cast<dtPolyRef>(location.polygon), tile, poly));
}

Vec4 Vertex(const NavMeshLocation& location, const dtMeshTile* tile, const dtPoly* poly, int32_t i) {
    // The polygon stores vertex indices into its tile's array, which packs three floats a vertex.
    const float* v = &tile->verts[poly->verts[i] * 3];
    const Vec4 local = Vec4_Set(v[0], v[1], v[2], 1.0f);
    return location.graph != nullptr ? location.graph->LocalToWorld(local) : local;
}

float Dot(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Dot3(a, b));
}
Vec4 Flat(Vec4 v) {
    return Vec4_Set(Vec4_GetX(v), 0.0f, Vec4_GetLane(v, 2), 0.0f);
}

// Tests whether the three triangles p makes with the sides wind the same way, using dot products
// only, so either winding of ABC works. For A (0, 0), B (1, 0), C (0, 1) and p (-0.1, 0.5) in x/z
// the two values are -0.06 and 0.30; both pass the tolerance, so a point 0.1 outside still counts
// as inside.
bool InsideEar(Vec4 A, Vec4 B, Vec4 C, Vec4 p) {
    const Vec4 a = Flat(Vec4_Sub(A, p)), b = Flat(Vec4_Sub(B, p)), c = Flat(Vec4_Sub(C, p));
    const float ab = Dot(a, b), ac = Dot(a, c), bc = Dot(b, c), cc = Dot(c, c), bb = Dot(b, b);
    return bc * ac - cc * ab >= kInsideTolerance && ab * bc - bb * ac >= kInsideTolerance;
}

#ifndef NDEBUG
/// Every edge keeps the point on its inner side (x/z, either winding): the whole polygon.
bool InsideAllEdges(const Vec4* v, int32_t n, Vec4 p) {
    int32_t sign = 0;
    for (int32_t i = 0; i < n; ++i) {
        const Vec4 e = Vec4_Sub(v[(i + 1) % n], v[i]), d = Vec4_Sub(p, v[i]);
        const float cross = Vec4_GetX(e) * Vec4_GetLane(d, 2) - Vec4_GetLane(e, 2) * Vec4_GetX(d);
        // A point on an edge's line gives 0 and takes no side, so it cannot make the polygon fail.
        const int32_t s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
        if (s != 0 && sign != 0 && s != sign) return false;
        if (s != 0) sign = s;
    }
    return true;
}
#endif

} // namespace

Vec4 NavApproachPoint(Vec4 start, Vec4 target) {
    const Vec4 d = Vec4_Sub(target, start);
    const float distance = std::sqrt(Dot(d, d));
    // Written as a negated comparison so that a NaN distance also returns the start; it also keeps
    // a zero distance out of the division below.
    if (!(distance > kApproachStandOff)) return start;
    // At a distance of 6 the factor is 4.5 / 6 = 0.75, which leaves 1.5 to the target.
    return Vec4_Add(start, Vec4_Scale(d, (distance - kApproachStandOff) / distance));
}

Vec4 NavSnapPoint(Vec4 point, const wypNavQueryFilter& filter) {
    wypNavQuery query;
    const NavMeshLocation found = query.FindNearestPoint(point, Vec4_Set(10.0f, 10.0f, 10.0f, 0.0f), filter);
    const Vec4 at = found.Position();
    if (NavLocation_IsInsidePolygon(found, at)) return at;
    Vec4 d = Vec4_WithW(Vec4_Sub(at, point), 0.0f);
    // A zero offset has no direction to normalise, so the mesh point is returned unpushed.
    if (Dot(d, d) <= 1e-30f) return at;
    d = Vec4_Normalize3(d);
    // The push goes on in the direction of the snap: from x 0 to a mesh point at x 2, the result
    // is x 2.05.
    return Vec4_WithW(Vec4_Add(at, Vec4_Scale(d, kSnapPushOut)), 1.0f);
}

NavMeshLocation NavProjectVertical(Vec4 point, const wypNavQueryFilter& filter) {
    wypNavQuery query;
    NavMeshLocation found = query.FindNearestPoint(point, Vec4_Set(0.0f, kVerticalReach, 0.0f, 0.0f), filter);
    const Vec4 d = Vec4_Sub(found.Position(), point);
    // The nearest point may still lie to the side of the column, so the offset is checked on each
    // axis before the polygon is accepted.
    if (found.polygon != 0 && std::fabs(Vec4_GetX(d)) <= kVerticalMargin &&
        std::fabs(Vec4_GetLane(d, 1)) <= kVerticalReach && std::fabs(Vec4_GetLane(d, 2)) <= kVerticalMargin)
        return found;
    NavMeshLocation none;
    none.SetPosition(point);
    return none;
}

NavMeshLocation NavProjectVerticalWithArea(Vec4 point, const wypNavQueryFilter& filter, uint32_t* area) {
    const NavMeshLocation found = NavProjectVertical(point, filter);
    if (found.polygon != 0 && area != nullptr) *area = NavLocation_GetPolyFlags(found);
    return found;
}

bool NavRaycast(NavMeshLocation* location, Vec4 target, const wypNavQueryFilter& filter) {
    if (location == nullptr) return false;
    wypNavQuery query;
    // The target is placed on the mesh first; the ray then runs to that placed point, which can
    // differ from the target passed in.
    const NavMeshLocation end = query.FindNearestPoint(target, Vec4_Set(1.5f, 10.0f, 1.5f, 0.0f), filter);
    NavMeshLocation visited[kPathCorners];
    wypNavRayHit hit;
    const bool reached = wypNav_RaycastSurface(*location, end, filter, visited, kPathCorners, &hit);
    if (reached) {
        *location = end;
        return true;
    }
    // A fraction outside 0 to 1 leaves the location as it was. Otherwise it scales the straight
    // line to the end: 0.25 of the way from z 0 to z 4 stops at z 1.
    if (hit.fraction >= 0.0f && hit.fraction <= 1.0f) {
        const Vec4 start = location->Position();
        location->SetPosition(Vec4_Add(start, Vec4_Scale(Vec4_Sub(end.Position(), start), hit.fraction)));
        // The count is checked against the array before it is used as an index; the last polygon
        // visited becomes the location's.
        if (hit.visited > 0 && hit.visited <= kPathCorners) location->polygon = visited[hit.visited - 1].polygon;
    }
    return false;
}

bool NavFindPath(const NavMeshLocation& from, const NavMeshLocation& to, const wypNavQueryFilter& filter,
                 float* length) {
    // Set before the first return, so each failure below leaves -1 behind.
    if (length != nullptr) *length = -1.0f;
    if (from.polygon == 0 || to.polygon == 0) return false;
    NavMeshLocation corners[kPathCorners];
    const int32_t count = wypNav_FindPath(from, to, filter, corners, kPathCorners, nullptr);
    if (count <= 0) return false;
    if (length != nullptr) *length = wypNav_PathLength(corners, count);
    return true;
}

bool NavFindPathToPoint(const NavMeshLocation& from, Vec4 point, const wypNavQueryFilter& filter, float* length) {
    if (length != nullptr) *length = -1.0f;
    if (from.polygon == 0) return false;
    NavMeshLocation to;
    // This placement takes no filter; the caller's filter counts only in the path search that
    // follows.
    wypNav_FindNearestPoint(&to, point);
    return NavFindPath(from, to, filter, length);
}

bool NavFindApproachPath(const NavMeshLocation& from, Vec4 target, const wypNavQueryFilter& filter,
                         float* length) {
    return NavFindPathToPoint(from, NavApproachPoint(from.Position(), target), filter, length);
}

bool NavLocation_IsInsidePolygon(const NavMeshLocation& location, Vec4 point) {
    const dtMeshTile* tile = nullptr;
    const dtPoly* poly = nullptr;
    if (!Resolve(location, &tile, &poly)) return false;
    // An off-mesh connection is a link between two points and has no area to be inside of.
    if (poly->getType() == DT_POLYTYPE_OFFMESH_CONNECTION) return false;
    const int32_t n = poly->vertCount;
    if (n <= 1) return false;
    // Detour's own limit on vertices per polygon, so the loop below cannot overrun it.
    Vec4 v[DT_VERTS_PER_POLYGON];
    for (int32_t i = 0; i < n; ++i) v[i] = Vertex(location, tile, poly, i);
    // Each ear joins an even vertex to its two neighbours. Four vertices give (0, 1, 3) and (2, 3,
    // 1), which cover the quad; five give (0, 1, 4) and (2, 3, 1), which leave the triangle 1, 3,
    // 4 open.
    for (int32_t j = 0; 2 * j < n - 1; ++j) {
        const int32_t before = j == 0 ? n - 1 : 2 * j - 1;
        if (InsideEar(v[2 * j], v[2 * j + 1], v[before], point)) return true;
    }
#ifndef NDEBUG
    // The ears leave the middle of larger polygons uncovered; it counts as outside.
    if (n >= 5 && InsideAllEdges(v, n, point))
        tb::DebugPrintf("NavLocation_IsInsidePolygon: (%.3f, %.3f) in the uncovered middle of a %d-gon\n",
                        double(Vec4_GetX(point)), double(Vec4_GetLane(point, 2)), n);
#endif
    return false;
}

// A polygon whose flags are really 0 gives the same answer as a failed lookup, so 0 does not prove
// the reference bad.
uint16_t NavLocation_GetPolyFlags(const NavMeshLocation& location) {
    const dtNavMesh* mesh = location.polygon != 0 ? MeshOf(location) : nullptr;
    unsigned short flags = 0;
    if (mesh == nullptr || dtStatusFailed(mesh->getPolyFlags(static_cast<dtPolyRef>(location.polygon), &flags)))
        return 0;
    return flags;
}

Vec4 NavLocation_GetPolyCenter(const NavMeshLocation& location) {
    const dtMeshTile* tile = nullptr;
    const dtPoly* poly = nullptr;
    if (!Resolve(location, &tile, &poly) || poly->vertCount == 0) return location.Position();
    Vec4 sum = Vec4_Set(0, 0, 0, 0);
    for (int32_t i = 0; i < poly->vertCount; ++i) {
        const float* v = &tile->verts[poly->verts[i] * 3];
        // Each vertex adds 1 to w, so dividing by the count brings w back to 1 and the mean
        // transforms as a point.
        sum = Vec4_Add(sum, Vec4_Set(v[0], v[1], v[2], 1.0f));
    }
    const Vec4 mean = Vec4_Scale(sum, 1.0f / float(poly->vertCount));
    return location.graph != nullptr ? location.graph->LocalToWorld(mean) : mean;
}
