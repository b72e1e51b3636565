/*
 * Answers navigation mesh questions (nearest point, random point, surface ray, path) through
 * Detour, over one static mesh and the private meshes of moving graphs. A location carries a world
 * position, a polygon reference and the graph whose mesh owns that reference; a null graph stands
 * for the static mesh. MeshView picks the mesh and this thread's query object, and converts points
 * into the mesh's frame and back. Query objects are cached per thread but owned by a global
 * registry, whose release raises a generation number that empties the caches. Paths join
 * single-mesh legs across the transfer graph or nearest transfer points.
 */
#include "nav/wyp_nav_query.h"

#include "core/math/ranmar.h"
#include "core/memory/frame_stack.h"
#include "core/system/debug_output.h"
#include "nav/link_route_search.h"
#include "nav/wyp_clients.h"
#include "nav/wyp_nav_memory.h"
#include "nav/wyp_nav_seams.h"
#include "nav/wyp_nav_world.h"
#include "nav/wyp_obstacle_client.h"
#include "nav/wyp_obstacle_volume.h"

#include <recastnavigation/DetourCommon.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

// The array size is written out, so a new row needs the 10 raised with it.
const wypNavFlagName kWypNavFlagNames[10] = {
    {"NavUp", kNavUp},           {"NavOver", kNavOver},     {"NavOnto", kNavOnto},
    {"NavJump", kNavJump},       {"NavFlying", kNavFlying}, {"NavOneWayDown", kNavOneWayDown},
    {"NavNoEnemy", kNavNoEnemy}, {"NavNoSon", kNavNoSon},   {"NavNoVarek", kNavNoVarek},
    {"Walkable", kNavWalkable},
};

// Drops the vector's own fourth component and stores 1, so the location is a point. Polygon and
// graph stay as they were: the leash clamp in the path search moves a corner this way and keeps
// its reference.
void NavMeshLocation::SetPosition(Vec4 p) {
    x = Vec4_GetX(p);
    y = Vec4_GetY(p);
    z = Vec4_GetZ(p);
    w = 1.0f;
}

namespace {

// Copied rather than default-built: Detour's own constructor is an out-of-line loop, and every
// query builds a filter or two.
const dtQueryFilter& DetourFilterDefaults() {
    // Built on the first call and shared by all threads afterwards; the language makes racing
    // first callers wait for the one construction. It is const, so filters can copy from it at the
    // same time.
    static const dtQueryFilter defaults;
    return defaults;
}

} // namespace

wypNavQueryFilter::wypNavQueryFilter(uint16_t include, uint16_t exclude, uint16_t offMeshInclude_,
                                     uint16_t offMeshExclude_)
    : dtQueryFilter(DetourFilterDefaults()), offMeshInclude(offMeshInclude_),
      offMeshExclude(offMeshExclude_) {
    // The copied costs are Detour's 1.0 already.
    setIncludeFlags(include);
    setExcludeFlags(exclude);
}

// Makes a used filter new again, so it also has to undo what earlier use left behind: changed area
// costs go back to 1 and the leash zone is dropped. A zone must therefore be assigned after this
// call, not before.
void wypNavQueryFilter::Set(uint16_t include, uint16_t exclude, uint16_t offInclude, uint16_t offExclude) {
    setIncludeFlags(include);
    setExcludeFlags(exclude);
    offMeshInclude = offInclude;
    offMeshExclude = offExclude;
    for (int i = 0; i < DT_MAX_AREAS; ++i) setAreaCost(i, 1.0f);
    leashZone = nullptr;
}

// Compares the ground pair alone. Two filters that differ in their off-mesh pair, area costs or
// leash zone still count as equal here.
bool wypNavQueryFilter::SameFlags(const wypNavQueryFilter& other) const {
    return getIncludeFlags() == other.getIncludeFlags() && getExcludeFlags() == other.getExcludeFlags();
}

// A polygon passes when it has at least one included bit and no excluded one, so flags of 0 never
// pass. With include 0x3 and exclude 0x2, flags 0x1 pass and flags 0x3 do not. Off-mesh
// connections are judged by their own pair of masks.
bool wypNavQueryFilter::Passes(const dtPoly* poly) const {
    if (poly->getType() == DT_POLYTYPE_OFFMESH_CONNECTION)
        return (poly->flags & offMeshInclude) != 0 && (poly->flags & offMeshExclude) == 0;
    return (poly->flags & getIncludeFlags()) != 0 && (poly->flags & getExcludeFlags()) == 0;
}

namespace {

// Node pool sizes handed to Detour, which bound how far one search can spread. The rectangle
// search uses the same two numbers as its limit on visited polygons, so raising them also enlarges
// its scratch memory.
constexpr int32_t kStaticNodes = 4096;
constexpr int32_t kPrivateNodes = 32;
constexpr int32_t kThreadQueries = 9; // the static mesh and eight private ones
constexpr int32_t kRegistryCapacity = 1024;
// Half size, on each axis, of the box searched when the caller gives none.
constexpr float kDefaultExtent = 10.0f;

// Every query object made, so that the navigation world's end releases them (with the allocator
// hooks they were made with); a thread's cache is stale once the generation moved on.
std::mutex g_registryLock;
// The registry owns the objects and the lock guards it together with its count. Thread caches only
// borrow the pointers and never free them.
dtNavMeshQuery* g_registry[kRegistryCapacity] = {};
int32_t g_registryCount = 0;
// Starts at 1 while a thread's cache starts at 0, so the first use on a thread takes the same
// reset as a use after a release.
std::atomic<uint32_t> g_generation{1};

// Parallel arrays: slot i holds a mesh, the query object attached to it and whether that object
// has the large node pool. Slots below count are filled, and they belong to the stated generation.
struct ThreadQueries {
    uint32_t generation = 0;
    int32_t count = 0;
    const dtNavMesh* meshes[kThreadQueries] = {};
    dtNavMeshQuery* queries[kThreadQueries] = {};
    bool large[kThreadQueries] = {};
};
thread_local ThreadQueries t_queries;

// Detour's random searches take a plain function: the thread's current source answers it.
thread_local dtRandomEncapsulate* t_random = nullptr;
// Answers 0 when no RandomScope is active on this thread, so a search that takes this function
// needs a scope opened around it.
float RandomTrampoline() {
    return t_random != nullptr ? t_random->NextFloat() : 0.0f;
}
// A thread's own source when the caller brings none: not the program-wide generator, which is
// the main thread's; every thread starts at the same seed.
class SeededRandom final : public dtRandomEncapsulate {
public:
    SeededRandom() { Ranmar_SeedFromInt(&state_, 1802); }
    float NextFloat() override { return Ranmar::Next(&state_); }

private:
    RanmarState state_;
};
// Installs a source for the length of a block and puts the previous one back on every way out,
// early returns included. Scopes can nest for that reason.
struct RandomScope {
    explicit RandomScope(dtRandomEncapsulate* random) : saved(t_random) { t_random = random; }
    ~RandomScope() { t_random = saved; }
    dtRandomEncapsulate* saved;
};

// Returns null when allocation or initialisation fails or the registry is full, and in each case
// nothing is left behind. On success the registry owns the object, and the caller must not free
// it.
dtNavMeshQuery* MakeQuery(const dtNavMesh* mesh, int32_t nodes) {
    // Any thread makes its own: not from the engine's heaps, which are the game thread's.
    wypNavSystemScope system;
    dtNavMeshQuery* query = dtAllocNavMeshQuery();
    if (query == nullptr) return nullptr;
    if (dtStatusFailed(query->init(mesh, nodes))) {
        dtFreeNavMeshQuery(query);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_registryLock);
    // Checked under the same lock as the insertion below, so two threads cannot both claim the
    // last entry.
    if (g_registryCount >= kRegistryCapacity) {
        dtFreeNavMeshQuery(query);
        tb::DebugPrintf("navigation: %d query objects already; a query finds nothing\n", kRegistryCapacity);
        return nullptr;
    }
    g_registry[g_registryCount++] = query;
    return query;
}

// Squared distance in all three axes. The path code compares it with squared limits: 0.1 means
// about 0.32 units apart, 0.01 means 0.1 units.
float Dist2(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_LengthSquared3(Vec4_Sub(a, b)));
}

Vec4 FromFloats(const float* p) {
    return Vec4_Set(p[0], p[1], p[2], 1.0f);
}

void ToFloats(Vec4 v, float* out) {
    out[0] = Vec4_GetX(v);
    out[1] = Vec4_GetY(v);
    out[2] = Vec4_GetZ(v);
}

// The mesh a location's graph names, its query object and its frame.
struct MeshView {
    wypGraphClient* graph = nullptr;
    const dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;

    // A null graph selects the static mesh. On false the view has no usable query, either because
    // the mesh is absent or because this thread could not get a query object, and callers must
    // stop there or skip the mesh.
    bool Open(wypGraphClient* g) {
        graph = g;
        if (g == nullptr) {
            mesh = wypNavWorld::Get().staticMesh.mesh;
        } else {
            mesh = g->privateMesh.Valid() ? g->privateMesh.mesh : nullptr;
        }
        query = mesh != nullptr ? wypNav_QueryObject(mesh, g == nullptr) : nullptr;
        return query != nullptr;
    }
    // Detour sees local coordinates and callers see world ones, so each point crosses through this
    // pair. For the static mesh the two frames are the same and the point passes unchanged.
    Vec4 ToLocal(Vec4 p) const { return graph != nullptr ? graph->WorldToLocal(p) : p; }
    Vec4 ToWorld(Vec4 p) const { return graph != nullptr ? graph->LocalToWorld(p) : p; }
};

// Polygon 0 marks a location that is on no mesh. Searches that fail often return the asked
// position with polygon 0, so callers test the polygon and not the position.
NavMeshLocation Location(Vec4 p, uint64_t polygon, wypGraphClient* graph) {
    NavMeshLocation out;
    out.SetPosition(p);
    out.polygon = polygon;
    out.graph = graph;
    return out;
}

template <class T> T* QueryScratch(tb::ScopedStandardBookmarkAllocator& scope, int32_t count) {
    // The memory is raw: no constructor runs and nothing is cleared. It lasts until the caller's
    // scope object ends, so results must be copied out before then.
    return static_cast<T*>(scope.Allocate(uint32_t(sizeof(T)) * uint32_t(count), 16, "navigation query"));
}

// The nearest polygon within the extents and, when there is none, the nearest point over the
// polygons of the tile under the point (else the tile whose centre is nearest) that pass.
dtPolyRef NearestWithFallback(const MeshView& view, const float* p, const float* e,
                              const wypNavQueryFilter& filter, float* nearest) {
    dtPolyRef ref = 0;
    // Detour reports success even when the box held no matching polygon, so the reference has to
    // be tested as well as the status.
    if (dtStatusSucceed(view.query->findNearestPoly(p, e, &filter, &ref, nearest)) && ref != 0) return ref;
    const dtNavMesh* mesh = view.mesh;
    const dtMeshTile* chosen = nullptr;
    float bestCentre = FLT_MAX;
    for (int32_t i = 0; i < mesh->getMaxTiles(); ++i) {
        const dtMeshTile* tile = mesh->getTile(i);
        if (tile == nullptr || tile->header == nullptr) continue;
        const float* lo = tile->header->bmin;
        const float* hi = tile->header->bmax;
        // Height is left out on purpose of the test: a point far above or below a tile still
        // counts as over it. The first such tile ends the loop.
        if (p[0] >= lo[0] && p[0] <= hi[0] && p[2] >= lo[2] && p[2] <= hi[2]) {
            chosen = tile;
            break;
        }
        // Vector from the point to the tile's centre. It matters only while no tile has been found
        // under the point, and then the tile with the smallest squared length wins.
        const float cx = 0.5f * (lo[0] + hi[0]) - p[0], cy = 0.5f * (lo[1] + hi[1]) - p[1],
                    cz = 0.5f * (lo[2] + hi[2]) - p[2];
        const float d = cx * cx + cy * cy + cz * cz;
        if (d < bestCentre) {
            bestCentre = d;
            chosen = tile;
        }
    }
    if (chosen == nullptr) return 0;
    // A polygon's reference is the tile's base with the polygon's index in the low bits, which is
    // why the index can simply be or-ed in below.
    const dtPolyRef base = mesh->getPolyRefBase(chosen);
    float best = FLT_MAX;
    for (int32_t i = 0; i < chosen->header->polyCount; ++i) {
        const dtPoly* poly = &chosen->polys[i];
        // This loop reads the tile directly instead of going through a Detour search, so the
        // filter has to be applied by hand.
        if (poly->getType() == DT_POLYTYPE_OFFMESH_CONNECTION || !filter.Passes(poly)) continue;
        float closest[3];
        if (dtStatusFailed(view.query->closestPointOnPoly(base | dtPolyRef(i), p, closest, nullptr)))
            continue;
        const float d = dtVdistSqr(p, closest);
        // The point is written only together with a new best reference. When 0 comes back, the
        // caller must not read it.
        if (d < best) {
            best = d;
            ref = base | dtPolyRef(i);
            dtVcopy(nearest, closest);
        }
    }
    return ref;
}

// Nearest over one mesh; false when nothing is found.
bool NearestOn(const MeshView& view, Vec4 worldPoint, Vec4 e, const wypNavQueryFilter& filter,
               NavMeshLocation* out) {
    // Both points are in the mesh's frame, but the extents are used as given and lie along that
    // frame's axes. The output stays untouched on failure, so a caller can preload it with a
    // default.
    float p[3], extents[3], nearest[3];
    ToFloats(view.ToLocal(worldPoint), p);
    ToFloats(e, extents);
    dtPolyRef ref = 0;
    if (dtStatusFailed(view.query->findNearestPoly(p, extents, &filter, &ref, nearest)) || ref == 0)
        return false;
    *out = Location(view.ToWorld(FromFloats(nearest)), ref, view.graph);
    return true;
}

bool BoxesOverlap(Vec4 centre, Vec4 e, const float* lo, const float* hi) {
    for (int i = 0; i < 3; ++i) {
        // Boxes are apart as soon as one axis separates them; touching counts as overlap. With
        // centre 5 and half size 2 against the range 7 to 9, 5 + 2 is not below 7, so that axis
        // overlaps.
        const float c = Vec4_GetLane(centre, i), r = Vec4_GetLane(e, i);
        if (c + r < lo[i] || c - r > hi[i]) return false;
    }
    return true;
}

// Visited polygons: the mean of their vertices.
Vec4 PolygonCentre(const dtNavMesh* mesh, dtPolyRef ref) {
    const dtMeshTile* tile = nullptr;
    const dtPoly* poly = nullptr;
    // The checked lookup also covers a stale or foreign reference, which yields the origin of the
    // mesh's frame instead of a centre.
    if (dtStatusFailed(mesh->getTileAndPolyByRef(ref, &tile, &poly)) || poly->vertCount == 0)
        return Vec4_Set(0, 0, 0, 1);
    float sum[3] = {0, 0, 0};
    for (int i = 0; i < poly->vertCount; ++i) dtVadd(sum, sum, &tile->verts[poly->verts[i] * 3]);
    dtVscale(sum, sum, 1.0f / float(poly->vertCount));
    return FromFloats(sum);
}

// Null for a reference this mesh does not know, which lets the path search test references that
// callers may have kept for a while.
const dtPoly* PolyOf(const dtNavMesh* mesh, dtPolyRef ref) {
    const dtMeshTile* tile = nullptr;
    const dtPoly* poly = nullptr;
    return dtStatusSucceed(mesh->getTileAndPolyByRef(ref, &tile, &poly)) ? poly : nullptr;
}

// Looks for the polygon whose surface is nearest in height straight above or below the point. The
// best difference is carried in and out, so calls over several meshes compete for one result. Only
// polygon and graph are filled in: the found location keeps the asked position.
void ProbeVertically(const MeshView& view, Vec4 worldPoint, Vec4 e, const wypNavQueryFilter& filter,
                     float* best, NavMeshLocation* found) {
    constexpr int32_t kProbePolygons = 128;
    float p[3], extents[3];
    ToFloats(view.ToLocal(worldPoint), p);
    ToFloats(e, extents);
    dtPolyRef polys[kProbePolygons];
    int count = 0;
    if (dtStatusFailed(view.query->queryPolygons(p, extents, &filter, polys, &count, kProbePolygons))) return;
    for (int i = 0; i < count; ++i) {
        const dtMeshTile* tile = nullptr;
        const dtPoly* poly = nullptr;
        // The unchecked lookup suits references that the query has just returned from this same
        // mesh.
        view.mesh->getTileAndPolyByRefUnsafe(polys[i], &tile, &poly);
        if (poly->vertCount <= 2 || poly->getType() == DT_POLYTYPE_OFFMESH_CONNECTION) continue;
        float verts[DT_VERTS_PER_POLYGON * 3];
        for (int v = 0; v < poly->vertCount; ++v) dtVcopy(&verts[v * 3], &tile->verts[poly->verts[v] * 3]);
        // The box query returns polygons that merely come near the point. This test in the
        // horizontal plane keeps the ones that really lie over or under it.
        if (!dtPointInPolygon(p, verts, poly->vertCount)) continue;
        float h = 0;
        if (dtStatusFailed(view.query->getPolyHeight(polys[i], p, &h))) continue;
        // Strictly nearer, so on equal heights the polygon found first stays, and the static mesh,
        // probed first, wins over a moving one.
        if (std::fabs(h - p[1]) < *best) {
            *best = std::fabs(h - p[1]);
            found->polygon = polys[i];
            found->graph = view.graph;
        }
    }
}

// The corridor ends before the first off-mesh connection the filter's second pair refuses.
int32_t CutAtRefusedConnections(const dtNavMesh* mesh, const wypNavQueryFilter& filter, const dtPolyRef* path,
                                int32_t count) {
    // The references are the path query's own on this mesh: valid, so read unchecked.
    for (int32_t i = 0; i < count; ++i) {
        const dtMeshTile* tile = nullptr;
        const dtPoly* poly = nullptr;
        mesh->getTileAndPolyByRefUnsafe(path[i], &tile, &poly);
        // Returns the number of polygons kept. For a corridor A, B, connection, C with the
        // connection refused the answer is 2, leaving A and B; 0 means that not even the first one
        // may be used.
        if (poly->getType() == DT_POLYTYPE_OFFMESH_CONNECTION && !filter.Passes(poly)) return i;
    }
    return count;
}

// The rectangle of the rectangle search in its own frame: u along the facing F, v along
// R = (F.z, -F.x), both horizontal.
struct QueryRect {
    // Centre, unit facing and half sizes. The facing must have length 1, or distances along u and
    // v would be scaled. Its default of (0, 1) serves when the caller gives no usable direction.
    float cx = 0, cz = 0, fx = 0, fz = 1, halfDepth = 0, halfWidth = 0;

    void Frame(const float* p, float* u, float* v) const {
        const float dx = p[0] - cx, dz = p[2] - cz;
        *u = dx * fx + dz * fz;
        *v = dx * fz - dz * fx;
    }
    // Whether the segment crosses or touches the rectangle (clipped against its four sides).
    bool MeetsSegment(const float* a, const float* b) const {
        float ua, va, ub, vb;
        Frame(a, &ua, &va);
        Frame(b, &ub, &vb);
        // The part of the segment still inside is t0 to t1, and each side can only shrink it. With
        // ua = -3, ub = 5 and half depth 1, the far side gives t1 = 4/8 = 0.5 and the near side t0
        // = -2/-8 = 0.25; 0.25 <= 0.5, so the segment meets the rectangle if the width sides
        // agree.
        float t0 = 0.0f, t1 = 1.0f;
        const float d[2] = {ub - ua, vb - va}, s[2] = {ua, va}, h[2] = {halfDepth, halfWidth};
        for (int axis = 0; axis < 2; ++axis) {
            for (const float sign : {1.0f, -1.0f}) {
                // sign * (s + t d) <= h
                const float num = h[axis] - sign * s[axis], den = sign * d[axis];
                // The segment runs parallel to this side: it is wholly outside or the side does
                // not limit it, and dividing would be meaningless.
                if (den == 0.0f) {
                    if (num < 0.0f) return false;
                } else if (den > 0.0f) {
                    t1 = std::fmin(t1, num / den);
                } else {
                    t0 = std::fmax(t0, num / den);
                }
            }
        }
        return t0 <= t1;
    }
    // The convex polygon cut to the rectangle (heights interpolated along the cut edges); the
    // vertex count, 0 when nothing is left.
    int32_t Clip(const float* verts, int32_t count, float* out) const {
        // Cutting a convex polygon by one line adds at most one vertex, so four sides need room
        // for four more. The output buffer must have this size too.
        constexpr int32_t kMax = DT_VERTS_PER_POLYGON + 4;
        float a[kMax * 3], b[kMax * 3];
        for (int32_t i = 0; i < count * 3; ++i) a[i] = verts[i];
        float* from = a;
        float* to = b;
        int32_t n = count;
        // Each pass cuts by one side, and its result is the next pass's input, hence the swap of
        // the two buffers. Sides 0 and 1 limit u, sides 2 and 3 limit v.
        for (int32_t side = 0; side < 4 && n > 0; ++side) {
            const int axis = side / 2;
            const float sign = (side % 2) == 0 ? 1.0f : -1.0f, limit = axis == 0 ? halfDepth : halfWidth;
            auto inside = [&](const float* p) {
                // Signed distance to the current side: positive inside, zero on it, negative
                // outside.
                float u, v;
                Frame(p, &u, &v);
                return limit - sign * (axis == 0 ? u : v);
            };
            int32_t m = 0;
            for (int32_t i = 0; i < n; ++i) {
                const float* p = &from[i * 3];
                const float* q = &from[((i + 1) % n) * 3];
                const float dp = inside(p), dq = inside(q);
                if (dp >= 0.0f && m < kMax) dtVcopy(&to[(m++) * 3], p);
                // An edge that changes sides adds its crossing point. With distances 1 and -3 the
                // fraction is 1 / (1 + 3) = 0.25 of the way from p to q. The distances have
                // different signs here, so the divisor is not zero.
                if ((dp >= 0.0f) != (dq >= 0.0f) && m < kMax) dtVlerp(&to[(m++) * 3], p, q, dp / (dp - dq));
            }
            n = m;
            float* swap = from;
            from = to;
            to = swap;
        }
        for (int32_t i = 0; i < n * 3; ++i) out[i] = from[i];
        // One or two vertices left mean the polygon only touches the rectangle in a point or a
        // line, which has no area to draw from.
        return n >= 3 ? n : 0;
    }
};

// Fans out from the first vertex, so the polygon must be convex. dtTriArea2D gives twice the
// triangle's area, so the sum is doubled as well; the caller uses only ratios, where the factor
// cancels.
float PolygonArea2D(const float* verts, int32_t count) {
    float area = 0.0f;
    for (int32_t i = 2; i < count; ++i) area += dtTriArea2D(&verts[0], &verts[(i - 1) * 3], &verts[i * 3]);
    return std::fabs(area);
}

// A set of polygon references in frame memory: open addressing, capacity a power of two.
struct RefSet {
    // The slots must be cleared before use, since 0 means empty; 0 is also no valid polygon
    // reference. The mask is the capacity minus one.
    dtPolyRef* slots = nullptr;
    uint32_t mask = 0;

    bool Insert(dtPolyRef ref) {
        // True when the reference is new, false when it was there already. A collision moves on to
        // the next slot, wrapping at the end, so the loop relies on a free slot remaining; the
        // rectangle search gives the set at least twice as many slots as it can insert.
        uint32_t i = (uint32_t(ref) * 2654435761u) & mask;
        while (slots[i] != 0) {
            if (slots[i] == ref) return false;
            i = (i + 1) & mask;
        }
        slots[i] = ref;
        return true;
    }
};

// The fraction (in [0, 1]) at which the segment from p along d meets the triangle, or -1
// (both faces count).
float SegmentMeetsTriangle(const float* p, const float* d, const float* a, const float* b, const float* c) {
    float e1[3], e2[3], h[3], s[3], q[3];
    dtVsub(e1, b, a);
    dtVsub(e2, c, a);
    dtVcross(h, d, e2);
    const float det = dtVdot(e1, h);
    // The segment is parallel to the triangle's plane, or the triangle has no area: no single
    // meeting point exists and the division below would blow up.
    if (std::fabs(det) < 1e-12f) return -1.0f;
    const float inv = 1.0f / det;
    dtVsub(s, p, a);
    const float u = inv * dtVdot(s, h);
    // u and v are the hit's weights for the corners b and c. Outside 0 to 1, or with a sum above
    // 1, the line misses the triangle.
    if (u < 0.0f || u > 1.0f) return -1.0f;
    dtVcross(q, s, e1);
    const float v = inv * dtVdot(d, q);
    if (v < 0.0f || u + v > 1.0f) return -1.0f;
    const float t = inv * dtVdot(e2, q);
    return t >= 0.0f && t <= 1.0f ? t : -1.0f;
}

// The smallest fraction at which the segment meets the surface of a polygon of the view's mesh
// that passes (its detail triangles), searched in pieces of at most one tile; -1 when none.
float ProbeMesh(const MeshView& view, const float* p, const float* d, const wypNavQueryFilter& filter,
                dtPolyRef* polygon) {
    // One stack buffer of 512 references serves all pieces. Splitting a long segment keeps each
    // box small, so that fewer polygons crowd into one query.
    constexpr int32_t kPieces = 64, kPiecePolygons = 512;
    const float tileWidth = view.mesh->getParams()->tileWidth;
    const float horizontal = std::sqrt(d[0] * d[0] + d[2] * d[2]);
    // A NaN or infinite coordinate would make the piece count and the boxes meaningless, so such a
    // segment counts as a miss.
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(p[i]) || !std::isfinite(d[i])) return -1.0f;
    const float step = tileWidth > 0.0f ? std::fmin(tileWidth, 200.0f) : 200.0f;
    // A horizontal run of 250 over tiles 100 wide gives 2.5, so 3 pieces. The limit is applied
    // while the number is still a float, because a huge value would not fit the integer. A
    // vertical segment gives 0 and still gets one piece.
    const float wanted = std::ceil(horizontal / step);
    const int32_t pieces = wanted >= float(kPieces) ? kPieces : (wanted < 1.0f ? 1 : int32_t(wanted));
    float best = -1.0f;
    dtPolyRef polys[kPiecePolygons];
    for (int32_t k = 0; k < pieces; ++k) {
        // Past a hit, later pieces can only meet the surface further on.
        if (best >= 0.0f && best <= float(k) / float(pieces)) break;
        float centre[3], extents[3];
        const float mid = (float(k) + 0.5f) / float(pieces);
        for (int i = 0; i < 3; ++i) {
            centre[i] = p[i] + d[i] * mid;
            // Half of the piece's own span plus a margin, so that a vertical segment still has a
            // box with some width. Upwards and downwards the margin is 10, which lets in polygons
            // whose bounds lie a little off the segment.
            extents[i] = std::fabs(d[i]) * 0.5f / float(pieces) + (i == 1 ? 10.0f : 0.01f);
        }
        extents[0] = std::fmin(extents[0], 100.0f);
        extents[2] = std::fmin(extents[2], 100.0f);
        int count = 0;
        if (dtStatusFailed(
                view.query->queryPolygons(centre, extents, &filter, polys, &count, kPiecePolygons)))
            continue;
        for (int i = 0; i < count; ++i) {
            const dtMeshTile* tile = nullptr;
            const dtPoly* poly = nullptr;
            view.mesh->getTileAndPolyByRefUnsafe(polys[i], &tile, &poly);
            if (poly->getType() == DT_POLYTYPE_OFFMESH_CONNECTION || !filter.Passes(poly)) continue;
            // Detail meshes are stored in the same order as the polygons, so the polygon's index
            // finds its detail mesh.
            const uint32_t index = uint32_t(poly - tile->polys);
            const dtPolyDetail* detail = tile->detailMeshes != nullptr ? &tile->detailMeshes[index] : nullptr;
            // Without detail data the polygon is split into a fan: n vertices make n - 2
            // triangles, and triangle j uses the vertices 0, j + 1 and j + 2.
            const int32_t triangles = detail != nullptr ? detail->triCount : poly->vertCount - 2;
            for (int32_t j = 0; j < triangles; ++j) {
                const float* v[3];
                for (int corner = 0; corner < 3; ++corner) {
                    int32_t vi = 0;
                    if (detail != nullptr) {
                        // Each detail triangle takes four bytes, of which the first three are
                        // vertex numbers. Numbers below the polygon's vertex count mean its own
                        // vertices; higher ones, less that count, index the detail vertices.
                        vi = tile->detailTris[(detail->triBase + uint32_t(j)) * 4 + uint32_t(corner)];
                    } else {
                        vi = corner == 0 ? 0 : j + corner;
                    }
                    v[corner] =
                        vi < poly->vertCount
                            ? &tile->verts[poly->verts[vi] * 3]
                            : &tile->detailVerts[(detail->vertBase + uint32_t(vi - poly->vertCount)) * 3];
                }
                // The whole segment is tested, not just this piece, so a hit may lie beyond the
                // piece. That is why the loop goes on until the best hit falls at or before the
                // start of the next piece.
                const float t = SegmentMeetsTriangle(p, d, v[0], v[1], v[2]);
                if (t >= 0.0f && (best < 0.0f || t < best)) {
                    best = t;
                    *polygon = polys[i];
                }
            }
        }
    }
    return best;
}

} // namespace

// Finds or makes this thread's query object for a mesh; no lock is needed for a cache hit. Null
// means no mesh, no memory, a full registry or no slot to reuse, and callers treat that as finding
// nothing. The pointer is borrowed and must stay on this thread.
dtNavMeshQuery* wypNav_QueryObject(const dtNavMesh* mesh, bool staticMesh) {
    if (mesh == nullptr) return nullptr;
    ThreadQueries& t = t_queries;
    const uint32_t generation = g_generation.load(std::memory_order_acquire);
    // The old pointers were freed by the release, so they are forgotten here and neither used nor
    // freed again.
    if (t.generation != generation) t = ThreadQueries{generation};
    for (int32_t i = 0; i < t.count; ++i)
        if (t.meshes[i] == mesh && t.large[i] == staticMesh) return t.queries[i];
    const int32_t nodes = staticMesh ? kStaticNodes : kPrivateNodes;
    if (t.count == kThreadQueries) {
        // A ninth private mesh takes the last private slot over (its node pool fits).
        const int32_t last = kThreadQueries - 1;
        // Initialising again attaches the same object to another mesh, so its registry entry stays
        // valid. The mesh that had the slot will miss the next time and take it back in the same
        // way. A request for the other pool size is turned away.
        if (t.large[last] == staticMesh && dtStatusSucceed(t.queries[last]->init(mesh, nodes))) {
            t.meshes[last] = mesh;
            return t.queries[last];
        }
        return nullptr;
    }
    dtNavMeshQuery* query = MakeQuery(mesh, nodes);
    if (query == nullptr) return nullptr;
    t.meshes[t.count] = mesh;
    t.queries[t.count] = query;
    t.large[t.count] = staticMesh;
    ++t.count;
    return query;
}

// Frees the objects of all threads, so no thread may be inside a query meanwhile: the lock
// protects the registry, not the use of its objects. Other threads notice the new generation at
// their next lookup.
void wypNav_ReleaseQueryObjects() {
    std::lock_guard<std::mutex> lock(g_registryLock);
    for (int32_t i = 0; i < g_registryCount; ++i) dtFreeNavMeshQuery(g_registry[i]);
    g_registryCount = 0;
    g_generation.fetch_add(1, std::memory_order_acq_rel);
}

wypNavQuery::wypNavQuery(dtRandomEncapsulate* source) {
    // One fallback source per thread, kept between calls, so successive queries continue its
    // sequence. A query that uses it should stay on the thread that built it. A source passed in
    // is only borrowed and must outlive the query.
    thread_local SeededRandom own;
    random = source != nullptr ? source : &own;
}

NavMeshLocation wypNav_FindNearestPointWith(dtNavMeshQuery* query, Vec4 position, Vec4 halfExtents,
                                            const wypNavQueryFilter& filter) {
    // The asked position with polygon 0 is the answer when no mesh has anything near.
    NavMeshLocation best = Location(position, 0, nullptr);
    float bestDistance = FLT_MAX;
    // A null query skips the static mesh and still searches the moving graphs. A given one must be
    // attached to the static mesh, because its references are labelled with a null graph.
    if (query != nullptr) {
        MeshView view;
        view.mesh = wypNavWorld::Get().staticMesh.mesh;
        view.query = query;
        if (NearestOn(view, position, halfExtents, filter, &best))
            bestDistance = Dist2(best.Position(), position);
    }
    int32_t count = 0;
    wypGraphClient* const* graphs = wypNavWorld::GetMovingGraphs(&count);
    for (int32_t i = 0; i < count; ++i) {
        wypGraphClient* graph = graphs[i];
        if (graph == nullptr || !graph->privateMesh.Valid()) continue;
        // Rejects distant graphs before Open, which would otherwise spend one of the thread's few
        // query slots on a mesh that cannot matter.
        if (!BoxesOverlap(graph->WorldToLocal(position), halfExtents, graph->localMin, graph->localMax))
            continue;
        MeshView view;
        if (!view.Open(graph)) continue;
        NavMeshLocation candidate;
        if (!NearestOn(view, position, halfExtents, filter, &candidate)) continue;
        // Candidates are compared in world space, the one frame the meshes share.
        const float d = Dist2(candidate.Position(), position);
        if (best.polygon == 0 || d < bestDistance) {
            best = candidate;
            bestDistance = d;
        }
    }
    return best;
}

NavMeshLocation wypNavQuery::FindNearestPoint(Vec4 position, Vec4 halfExtents,
                                              const wypNavQueryFilter& filter) {
    return wypNav_FindNearestPointWith(wypNav_QueryObject(wypNavWorld::Get().staticMesh.mesh, true), position,
                                       halfExtents, filter);
}

NavMeshLocation wypNavQuery::FindNearestPointDefault(Vec4 position, const wypNavQueryFilter& filter) {
    return FindNearestPoint(position, Vec4_Set(kDefaultExtent, kDefaultExtent, kDefaultExtent, 0), filter);
}

NavMeshLocation wypNavQuery::FindNearestPointWithin(Vec4 position, Vec4 halfExtents, float margin,
                                                    const wypNavQueryFilter& filter) {
    return FindNearestPointWithin(wypNav_QueryObject(wypNavWorld::Get().staticMesh.mesh, true), position,
                                  halfExtents, margin, filter);
}

NavMeshLocation wypNavQuery::FindNearestPointWithin(dtNavMeshQuery* query, Vec4 position, Vec4 halfExtents,
                                                    float margin, const wypNavQueryFilter& filter) {
    const NavMeshLocation found = wypNav_FindNearestPointWith(query, position, halfExtents, filter);
    // The box selects polygons by their bounds, so the nearest point on one may lie outside the
    // box. With a half size of 2 and a margin of 0.5, a point 2.6 away on one axis is refused. A
    // failed search has offset 0 and passes through, still with polygon 0.
    const Vec4 off = Vec4_Abs(Vec4_Sub(found.Position(), position));
    for (int i = 0; i < 3; ++i)
        if (Vec4_GetLane(off, i) > Vec4_GetLane(halfExtents, i) + margin)
            return Location(position, 0, nullptr);
    return found;
}

bool wypNavQuery::IsOnNavMesh(Vec4 position, const wypNavQueryFilter& filter) {
    const NavMeshLocation found = FindNearestPointDefault(position, filter);
    if (found.polygon == 0) return false; // nothing near is no mesh under the point
    // Only the horizontal offset counts; the height may differ by whatever the default box allows.
    // Offsets of 0.1 and 0.1 give 0.02, below 0.0225, so the point is on the mesh; 0.12 and 0.1
    // give 0.0244, which is off it.
    const float dx = found.x - Vec4_GetX(position), dz = found.z - Vec4_GetZ(position);
    return dx * dx + dz * dz < 0.15f * 0.15f;
}

NavMeshLocation wypNavQuery::FindRandomPointInRadius(const NavMeshLocation& at, float minimum, float maximum,
                                                     const wypNavQueryFilter& filter) {
    // The first direction is random. Each failed attempt then turns by an eighth of pi, so 16
    // attempts go round the circle once.
    const float turn = 6.2831855f * random->NextFloat();
    float angle = turn;
    const Vec4 centre = at.Position();
    for (int32_t attempt = 0; attempt < 16; ++attempt) {
        float v = random->NextFloat();
        v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
        // Each attempt draws a new distance, evenly between the limits: 2 and 6 with v = 0.25 give
        // 3. The result is then snapped to the mesh, so it can end up a little outside the ring.
        const float d = (1.0f - v) * minimum + v * maximum;
        // (0, 0, 1) turned about y by the angle.
        const Vec4 direction = Vec4_Set(std::sin(angle), 0.0f, std::cos(angle), 0.0f);
        const NavMeshLocation found =
            FindNearestPointDefault(Vec4_Add(centre, Vec4_Scale(direction, d)), filter);
        if (found.polygon != 0) return found;
        angle += 0.3926991f;
    }
    return NavMeshLocation{};
}

NavMeshLocation wypNavQuery::FindRandomPointAroundCircle(const NavMeshLocation& at, float radius,
                                                         const wypNavQueryFilter& filter) {
    MeshView view;
    if (at.polygon == 0 || !view.Open(at.graph)) return NavMeshLocation{};
    // Must stay open across the Detour call below, which draws its numbers through the plain
    // function.
    RandomScope scope(random);
    float centre[3], point[3];
    ToFloats(view.ToLocal(at.Position()), centre);
    dtPolyRef ref = 0;
    if (dtStatusFailed(view.query->findRandomPointAroundCircle(dtPolyRef(at.polygon), centre, radius, &filter,
                                                               &RandomTrampoline, &ref, point)) ||
        ref == 0)
        return NavMeshLocation{};
    // The polygon is the location's mesh's: so is the graph.
    return Location(view.ToWorld(FromFloats(point)), ref, at.graph);
}

NavMeshLocation wypNavQuery::FindRandomPointInRectangle(const NavMeshLocation& at, Vec4 facing, float depth,
                                                        float width, const wypNavQueryFilter& filter) {
    MeshView view;
    // Written as negated comparisons so that NaN fails as well. Open comes last, after the cheap
    // refusals.
    if (!(depth > 0.0f) || !(width > 0.0f) || !std::isfinite(depth) || !std::isfinite(width) ||
        at.polygon == 0 || !view.Open(at.graph))
        return NavMeshLocation{};
    const dtPolyRef startRef = dtPolyRef(at.polygon);
    const dtMeshTile* tile = nullptr;
    const dtPoly* poly = nullptr;
    // The start polygon comes from the caller, so it is looked up with the check. If it is
    // unknown, is a connection or does not pass, there is nothing to spread from.
    if (dtStatusFailed(view.mesh->getTileAndPolyByRef(startRef, &tile, &poly)) ||
        poly->getType() == DT_POLYTYPE_OFFMESH_CONNECTION || !filter.Passes(poly))
        return NavMeshLocation{};
    float centre[3];
    ToFloats(view.ToLocal(at.Position()), centre);
    // The facing turns with the graph's frame.
    const Vec4 ahead = Vec4_Sub(
        view.ToLocal(Vec4_Add(at.Position(), Vec4_Set(Vec4_GetX(facing), 0.0f, Vec4_GetZ(facing), 0.0f))),
        view.ToLocal(at.Position()));
    QueryRect rect;
    rect.cx = centre[0];
    rect.cz = centre[2];
    // Two points were converted and subtracted, so the graph's position cancels and only its
    // rotation remains. A facing with no horizontal length keeps the rectangle's default
    // direction.
    const float fx = Vec4_GetX(ahead), fz = Vec4_GetZ(ahead), length = std::sqrt(fx * fx + fz * fz);
    if (length > 1e-6f && std::isfinite(length)) {
        rect.fx = fx / length;
        rect.fz = fz / length;
    }
    rect.halfDepth = 0.5f * depth;
    rect.halfWidth = 0.5f * width;

    const int32_t nodes = at.graph == nullptr ? kStaticNodes : kPrivateNodes;
    // The smallest power of two that is at least twice the polygon limit: 8192 slots for 4096
    // polygons, 64 for 32. The set is thus at most half full, and its search for a free slot ends.
    uint32_t setSize = 1;
    while (setSize < uint32_t(nodes) * 2) setSize <<= 1;
    tb::ScopedStandardBookmarkAllocator scope;
    dtPolyRef* queue = QueryScratch<dtPolyRef>(scope, nodes);
    RefSet seen{QueryScratch<dtPolyRef>(scope, int32_t(setSize)), setSize - 1};
    if (queue == nullptr || seen.slots == nullptr) return NavMeshLocation{};
    std::memset(seen.slots, 0, sizeof(dtPolyRef) * setSize);
    int32_t head = 0, tail = 0;
    // A breadth-first walk from the start polygon. The queue never wraps: each polygon enters once
    // and entries stop at the limit, so the array is large enough.
    queue[tail++] = startRef;
    seen.Insert(startRef);

    // One pass over the reached polygons, each kept with the chance of its share of the area so
    // far (so the choice ends weighted by area), its part inside the rectangle kept with it.
    constexpr int32_t kMaxVerts = DT_VERTS_PER_POLYGON + 4;
    // Holds the clipped shape, not the whole polygon, so the point drawn at the end falls inside
    // the rectangle.
    float chosen[kMaxVerts * 3];
    int32_t chosenCount = 0;
    dtPolyRef chosenRef = 0;
    float areaSum = 0.0f;
    while (head < tail) {
        const dtPolyRef ref = queue[head++];
        view.mesh->getTileAndPolyByRefUnsafe(ref, &tile, &poly);
        float verts[DT_VERTS_PER_POLYGON * 3], cut[kMaxVerts * 3];
        for (int32_t v = 0; v < poly->vertCount; ++v)
            dtVcopy(&verts[v * 3], &tile->verts[poly->verts[v] * 3]);
        const int32_t cutCount = rect.Clip(verts, poly->vertCount, cut);
        const float area = cutCount > 0 ? PolygonArea2D(cut, cutCount) : 0.0f;
        if (area > 0.0f) {
            areaSum += area;
            // The first polygon with area is taken, since its share is the whole sum. With areas 3
            // and then 1, the second replaces it when the draw times 4 is at most 1, a chance of
            // one in four.
            if (random->NextFloat() * areaSum <= area) {
                std::memcpy(chosen, cut, sizeof(float) * 3 * size_t(cutCount));
                chosenCount = cutCount;
                chosenRef = ref;
            }
        }
        // Links are followed even from a polygon with no area inside the rectangle, since its
        // neighbours may still have some.
        for (unsigned int i = poly->firstLink; i != DT_NULL_LINK; i = tile->links[i].next) {
            const dtLink& link = tile->links[i];
            // At the limit no more neighbours are added, but the polygons already queued are still
            // weighed.
            if (link.ref == 0 || tail >= nodes) continue;
            const dtMeshTile* nextTile = nullptr;
            const dtPoly* next = nullptr;
            view.mesh->getTileAndPolyByRefUnsafe(link.ref, &nextTile, &next);
            if (next->getType() == DT_POLYTYPE_OFFMESH_CONNECTION || !filter.Passes(next)) continue;
            // The portal: the shared edge, cut to the link's part of it on a tile border.
            float left[3], right[3];
            const float* va = &tile->verts[poly->verts[link.edge] * 3];
            const float* vb = &tile->verts[poly->verts[(link.edge + 1) % poly->vertCount] * 3];
            dtVcopy(left, va);
            dtVcopy(right, vb);
            // The link covers only part of the edge, stored in steps of 1/255. Values of 51 and
            // 204 leave the stretch from 0.2 to 0.8 of the edge.
            if (link.side != 0xff && (link.bmin != 0 || link.bmax != 255)) {
                dtVlerp(left, va, vb, float(link.bmin) / 255.0f);
                dtVlerp(right, va, vb, float(link.bmax) / 255.0f);
            }
            // The rectangle test has to come first. Insert marks the polygon as seen, and one
            // refused through this edge may still be reached through another edge that does meet
            // the rectangle.
            if (!rect.MeetsSegment(left, right) || !seen.Insert(link.ref)) continue;
            queue[tail++] = link.ref;
        }
    }
    if (chosenRef == 0) return NavMeshLocation{};
    float areas[kMaxVerts], point[3];
    const float s = random->NextFloat(), t = random->NextFloat();
    // Draws evenly within the clipped convex shape; the areas array is its working space.
    dtRandomPointInConvexPoly(chosen, chosenCount, areas, s, t, point);
    float h = 0.0f;
    // The clipped shape is flat between its corners, so the height is read again from the
    // polygon's surface. If that fails, the interpolated height stays.
    if (dtStatusSucceed(view.query->getPolyHeight(chosenRef, point, &h))) point[1] = h;
    return Location(view.ToWorld(FromFloats(point)), chosenRef, at.graph);
}

// Draws from the static mesh alone, so the point needs no change of frame and the location gets a
// null graph.
NavMeshLocation wypNavQuery::FindRandomPoint(const wypNavQueryFilter& filter) {
    MeshView view;
    if (!view.Open(nullptr)) return NavMeshLocation{};
    RandomScope scope(random);
    float point[3];
    dtPolyRef ref = 0;
    if (dtStatusFailed(view.query->findRandomPoint(&filter, &RandomTrampoline, &ref, point)) || ref == 0)
        return NavMeshLocation{};
    return Location(FromFloats(point), ref, nullptr);
}

NavMeshLocation wypNav_LocateVertically(Vec4 position, Vec4 halfExtents, const wypNavQueryFilter& filter) {
    NavMeshLocation found = Location(position, 0, nullptr);
    // Starting limit for the height difference, ten times the vertical half size; a polygon
    // further off is ignored even if the box query returns it.
    float best = 10.0f * Vec4_GetY(halfExtents);
    MeshView view;
    if (view.Open(nullptr)) ProbeVertically(view, position, halfExtents, filter, &best, &found);
    int32_t count = 0;
    wypGraphClient* const* graphs = wypNavWorld::GetMovingGraphs(&count);
    for (int32_t i = 0; i < count; ++i) {
        MeshView moving;
        if (graphs[i] != nullptr && moving.Open(graphs[i]))
            ProbeVertically(moving, position, halfExtents, filter, &best, &found);
    }
    return found;
}

bool wypNav_HasPolygonUnder(Vec4 position, const wypNavQueryFilter& filter) {
    // A thin column 0.4 wide that reaches 10 up and 10 down.
    return wypNav_LocateVertically(position, Vec4_Set(0.2f, 10.0f, 0.2f, 0), filter).polygon != 0;
}

namespace {

// The raycast on the view's mesh with the visited references in `visited` (capacity of them).
bool RaycastOn(const MeshView& view, const NavMeshLocation& start, const NavMeshLocation& end,
               const wypNavQueryFilter& filter, NavMeshLocation* buffer, int32_t capacity, dtPolyRef* visited,
               wypNavRayHit* hit) {
    // The start's polygon must belong to the view's mesh, since Detour reads the reference as one
    // of that mesh.
    float from[3], to[3];
    ToFloats(view.ToLocal(start.Position()), from);
    ToFloats(view.ToLocal(end.Position()), to);
    wypNavRayHit result;
    int count = 0;
    if (dtStatusFailed(view.query->raycast(dtPolyRef(start.polygon), from, to, &filter, &result.fraction,
                                           result.normal, visited, &count, capacity)))
        count = 0;
    // The buffer gets the centres of the polygons crossed, not points on the ray. It needs room
    // for the full capacity when it is given.
    for (int i = 0; i < count && buffer != nullptr; ++i)
        buffer[i] = Location(view.ToWorld(PolygonCentre(view.mesh, visited[i])), visited[i], start.graph);
    result.visited = count;
    if (hit != nullptr) *hit = result;
    // Detour leaves the fraction at FLT_MAX when the ray got to its end without meeting a wall, so
    // true means a clear way.
    return result.fraction == FLT_MAX;
}

} // namespace

bool wypNav_RaycastSurface(const NavMeshLocation& start, const NavMeshLocation& end,
                           const wypNavQueryFilter& filter, NavMeshLocation* buffer, int32_t capacity,
                           wypNavRayHit* hit) {
    // A ray cannot leave its mesh, so both ends must share a graph. The refusals here return
    // before anything is written to hit.
    if (start.graph != end.graph || capacity <= 0) return false;
    MeshView view;
    if (!view.Open(start.graph)) return false;
    tb::ScopedStandardBookmarkAllocator scope;
    dtPolyRef* visited = QueryScratch<dtPolyRef>(scope, capacity);
    if (visited == nullptr) return false;
    return RaycastOn(view, start, end, filter, buffer, capacity, visited, hit);
}

bool wypNav_RaycastSurfaceWith(dtNavMeshQuery* query, const NavMeshLocation& start,
                               const NavMeshLocation& end, const wypNavQueryFilter& filter,
                               NavMeshLocation* buffer, wypNavRayHit* hit) {
    if (query == nullptr || start.graph != end.graph) return false;
    MeshView view;
    // Chooses the mesh as Open does, but keeps the caller's query object instead of the thread's
    // cached one.
    view.graph = start.graph;
    view.mesh = start.graph == nullptr             ? wypNavWorld::Get().staticMesh.mesh
                : start.graph->privateMesh.Valid() ? start.graph->privateMesh.mesh
                                                   : nullptr;
    // A query object of another mesh would read the references as that mesh's.
    if (view.mesh == nullptr || query->getAttachedNavMesh() != view.mesh) return false;
    view.query = query;
    // Fixed capacity, so a buffer passed to this variant must hold 100 locations.
    dtPolyRef visited[100];
    return RaycastOn(view, start, end, filter, buffer, 100, visited, hit);
}

bool wypNav_RaycastSurfaceNoHit(const NavMeshLocation& start, const NavMeshLocation& end,
                                const wypNavQueryFilter& filter, NavMeshLocation* buffer, int32_t capacity,
                                int32_t* visited) {
    wypNavRayHit hit;
    const bool reached = wypNav_RaycastSurface(start, end, filter, buffer, capacity, &hit);
    if (visited != nullptr) *visited = hit.visited;
    return reached;
}

bool wypNav_RaycastSurface100(const NavMeshLocation& start, const NavMeshLocation& end,
                              const wypNavQueryFilter& filter, wypNavRayHit* hit) {
    return wypNav_RaycastSurface(start, end, filter, nullptr, 100, hit);
}

bool wypNav_IsSurfaceRayClear(const NavMeshLocation& start, const NavMeshLocation& end,
                              const wypNavQueryFilter& filter) {
    // Also false when the ends are on different graphs or the mesh cannot be opened, so false does
    // not prove that a wall is in the way.
    return wypNav_RaycastSurface100(start, end, filter, nullptr);
}

NavMeshLocation wypNav_RayProbe(Vec4 position, Vec4 direction, const wypNavQueryFilter& filter) {
    float best = -1.0f;
    dtPolyRef bestRef = 0;
    wypGraphClient* bestGraph = nullptr;
    // The direction's length is the reach of the probe, as hits are looked for from the position
    // to this tip and no further.
    const Vec4 tip =
        Vec4_Add(position, Vec4_Set(Vec4_GetX(direction), Vec4_GetY(direction), Vec4_GetZ(direction), 0));
    auto probe = [&](const MeshView& view) {
        float p[3], q[3], d[3];
        // Both ends are converted rather than the direction alone, so the graph's position cancels
        // out. The fraction along the segment is the same in each frame, which makes hits on
        // different meshes comparable.
        ToFloats(view.ToLocal(position), p);
        ToFloats(view.ToLocal(tip), q);
        dtVsub(d, q, p);
        dtPolyRef ref = 0;
        const float t = ProbeMesh(view, p, d, filter, &ref);
        if (t >= 0.0f && (best < 0.0f || t < best)) {
            best = t;
            bestRef = ref;
            bestGraph = view.graph;
        }
    };
    MeshView view;
    if (view.Open(nullptr)) probe(view);
    int32_t count = 0;
    wypGraphClient* const* graphs = wypNavWorld::GetMovingGraphs(&count);
    for (int32_t i = 0; i < count; ++i) {
        wypGraphClient* graph = graphs[i];
        if (graph == nullptr || !graph->privateMesh.Valid()) continue;
        const Vec4 a = graph->WorldToLocal(position), b = graph->WorldToLocal(tip);
        // The box around the segment, in the graph's frame and with the same vertical margin of 10
        // that ProbeMesh gives its pieces.
        const Vec4 half = Vec4_Scale(Vec4_Abs(Vec4_Sub(b, a)), 0.5f);
        if (!BoxesOverlap(Vec4_Scale(Vec4_Add(a, b), 0.5f), Vec4_Add(half, Vec4_Set(0, 10.0f, 0, 0)),
                          graph->localMin, graph->localMax))
            continue;
        MeshView moving;
        if (moving.Open(graph)) probe(moving);
    }
    // No hit, or a hit exactly at the starting point, returns the position itself with polygon 0.
    if (!(best > 0.0f)) return Location(position, 0, nullptr);
    return Location(Vec4_Add(position, Vec4_Scale(Vec4_Sub(tip, position), best)), bestRef, bestGraph);
}

void wypNav_DebugPrintf(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Negative means the formatting failed. Longer text is cut to 1023 characters by the buffer.
    if (n < 0) return;
    // The finished text is passed as an argument, so percent signs in it are not read as a format
    // again.
    tb::DebugPrintf("%s", text);
}

// Writes the corners in world space and returns how many. For a positive capacity the result is at
// least 1, and 1 normally means that only the start could be given. Both ends are read on the
// start's mesh, so they must share a graph. Whether the goal was reached is for the caller to
// check from the last corner.
int32_t wypNav_FindPathOnMesh(const NavMeshLocation& start, const NavMeshLocation& end,
                              const wypNavQueryFilter& filter, NavMeshLocation* corners, int32_t capacity) {
    if (capacity <= 0) return 0;
    // Start and goal practically coincide: the two are returned as they are, without opening a
    // mesh.
    if (Dist2(start.Position(), end.Position()) < 0.1f) {
        corners[0] = start;
        if (capacity == 1) return 1;
        corners[1] = end;
        return 2;
    }
    corners[0] = start;
    MeshView view;
    if (!view.Open(start.graph)) return 1;
    const float extents[3] = {kDefaultExtent, kDefaultExtent, kDefaultExtent};
    float from[3], to[3];
    ToFloats(view.ToLocal(start.Position()), from);
    ToFloats(view.ToLocal(end.Position()), to);
    dtPolyRef startRef = dtPolyRef(start.polygon), endRef = dtPolyRef(end.polygon);
    const dtPoly* startPoly = startRef != 0 ? PolyOf(view.mesh, startRef) : nullptr;
    // The references may be older than the mesh, so both are checked before Detour uses them.
    if (startPoly == nullptr || endRef == 0 || PolyOf(view.mesh, endRef) == nullptr) return 1;
    // A start on a polygon the filter refuses, for example after the filter changed, moves to the
    // nearest allowed one within the default box. The path then begins at the moved point.
    if (!filter.Passes(startPoly)) {
        float moved[3];
        if (dtStatusFailed(view.query->findNearestPoly(from, extents, &filter, &startRef, moved)))
            startRef = 0;
        if (startRef != 0) dtVcopy(from, moved);
    }
    // The leash zone's volume is read once: each corner below would otherwise rebuild it.
    wypObstacleVolume zone;
    if (filter.leashZone != nullptr) {
        zone = filter.leashZone->Volume();
        const Vec4 goal = end.Position();
        // A goal outside the zone is pulled to the zone and then onto the mesh, and the path heads
        // there instead. If no polygon is near the pulled point, only the start is returned.
        if (!zone.ContainsPoint(goal)) {
            float clamped[3], moved[3];
            ToFloats(view.ToLocal(zone.ClampPoint(goal)), clamped);
            if (dtStatusFailed(view.query->findNearestPoly(clamped, extents, &filter, &endRef, moved)))
                endRef = 0;
            dtVcopy(to, endRef != 0 ? moved : clamped);
        }
    }
    if (startRef == 0 || endRef == 0) return 1;
    // The four arrays in one block (corridor, refs, points, flags): one allocation, not four.
    const uint32_t c = uint32_t(capacity);
    tb::ScopedStandardBookmarkAllocator scope;
    auto* block = static_cast<unsigned char*>(
        scope.Allocate(c * uint32_t(2 * sizeof(dtPolyRef) + 3 * sizeof(float) + 1), 16, "navigation query"));
    if (block == nullptr) return 1;
    // Order matters: references first, then floats, then bytes, so each array is aligned without
    // padding. With 4-byte references a corner costs 8 + 12 + 1 = 21 bytes.
    auto* corridor = reinterpret_cast<dtPolyRef*>(block);
    dtPolyRef* refs = corridor + c;
    auto* points = reinterpret_cast<float*>(refs + c);
    auto* flags = reinterpret_cast<unsigned char*>(points + 3 * c);
    int corridorCount = 0;
    // The capacity limits the polygons of the corridor as well as the corners. A small buffer can
    // therefore cut a long route short even when it has few bends.
    if (dtStatusFailed(
            view.query->findPath(startRef, endRef, from, to, &filter, corridor, &corridorCount, capacity)) ||
        corridorCount == 0)
        return 1;
    const int32_t kept = CutAtRefusedConnections(view.mesh, filter, corridor, corridorCount);
    if (kept == 0) return 1;
    if (kept < corridorCount) {
        // The path ends where the refused connection starts.
        float closest[3];
        // The last polygon kept is where the path must stop, so the goal moves to the point on it
        // nearest the old goal.
        if (dtStatusSucceed(view.query->closestPointOnPoly(corridor[kept - 1], to, closest, nullptr)))
            dtVcopy(to, closest);
        corridorCount = kept;
    }
    int count = 0;
    if (dtStatusFailed(view.query->findStraightPath(from, to, corridor, corridorCount, points, flags, refs,
                                                    &count, capacity)) ||
        count == 0)
        return 1;
    int32_t first = 0, n = count;
    // Detour merges a corner that coincides with the start into the first point, and its flags
    // replace the start flag.
    if ((flags[0] & DT_STRAIGHTPATH_START) == 0) {
        // The start goes in front; the goal is dropped only when the buffer is really full.
        first = 1;
        // With 5 points and room for 8 all 6 corners fit; with 8 points and room for 8 the last
        // one is left out.
        n = count + 1 < capacity ? count + 1 : capacity;
        corners[0] = Location(view.ToWorld(FromFloats(from)), startRef, start.graph);
    }
    for (int32_t i = first; i < n; ++i) {
        const int32_t k = i - first;
        dtPolyRef ref = refs[k];
        // Detour gives the end point no polygon of its own, so it gets the last one of the
        // corridor.
        if ((flags[k] & DT_STRAIGHTPATH_END) != 0) ref = corridor[corridorCount - 1];
        corners[i] = Location(view.ToWorld(FromFloats(&points[k * 3])), ref, start.graph);
    }
    if (filter.leashZone != nullptr) {
        // The first corner outside the zone is moved to its edge and ends the path: if the third
        // of five corners is outside, 3 corners are returned. The start is exempt, so a path can
        // begin outside and lead back in.
        for (int32_t i = 1; i < n; ++i) {
            if (zone.ContainsPoint(corners[i].Position())) continue;
            corners[i].SetPosition(zone.ClampPoint(corners[i].Position()));
            return i + 1;
        }
    }
    return n;
}

// True when the path's last corner is on the goal's own polygon and a clear surface ray leads from
// there to the goal. The capacity, at most 64, also limits how long a route is accepted.
bool wypNav_PathReaches(const NavMeshLocation& start, const NavMeshLocation& goal,
                        const wypNavQueryFilter& filter, int32_t capacity) {
    constexpr int32_t kMostCorners = 64;
    if (start.polygon == 0 || goal.polygon == 0 || capacity <= 0) return false;
    NavMeshLocation corners[kMostCorners];
    const int32_t count = wypNav_FindPath(start, goal, filter, corners,
                                          capacity < kMostCorners ? capacity : kMostCorners, nullptr);
    if (count <= 0) return false;
    const NavMeshLocation& last = corners[count - 1];
    if (last.polygon != goal.polygon || last.graph != goal.graph) return false;
    return wypNav_RaycastSurface100(last, goal, filter, nullptr);
}

// Sum of the straight pieces; 0 for fewer than two corners.
float wypNav_PathLength(const NavMeshLocation* corners, int32_t count) {
    float length = 0.0f;
    for (int32_t i = 1; i < count; ++i)
        length += std::sqrt(Dist2(corners[i - 1].Position(), corners[i].Position()));
    return length;
}

namespace {

// The nearest point of the location's mesh to a world point: fallback search, world space.
bool TransferPoint(wypGraphClient* graph, Vec4 towards, const wypNavQueryFilter& filter,
                   NavMeshLocation* out) {
    MeshView view;
    if (!view.Open(graph)) return false;
    // Wide but low: 20 to each side and 2.5 up and down. When that box is empty, the search falls
    // back to the tile under or nearest the point.
    const float extents[3] = {20.0f, 2.5f, 20.0f};
    float p[3], nearest[3];
    ToFloats(view.ToLocal(towards), p);
    const dtPolyRef ref = NearestWithFallback(view, p, extents, filter, nearest);
    if (ref == 0) return false;
    *out = Location(view.ToWorld(FromFloats(nearest)), ref, graph);
    return true;
}

// With exclude flags set, the transfer point must be the polygon the accept-all search finds.
bool SameUnderAcceptAll(const NavMeshLocation& point, const wypNavQueryFilter& filter) {
    // Without exclude flags the check is skipped. With them, a different polygon found here means
    // that an excluded one lies nearer the point.
    if (filter.getExcludeFlags() == 0) return true;
    wypNavQueryFilter all;
    all.InitAcceptAll();
    NavMeshLocation found;
    return TransferPoint(point.graph, point.Position(), all, &found) && found.polygon == point.polygon;
}

} // namespace

bool wypNav_FindPathViaTransferGraph(const NavMeshLocation& start, const NavMeshLocation& end,
                                     const wypNavQueryFilter& filter, NavMeshLocation* corners,
                                     int32_t capacity, int32_t* count) {
    *count = 0;
    if (wypTransferGraph_NodeCount() == 0 || capacity <= 0) return false;
    // Both ends must belong to a node; a negative index means that none was found.
    const int32_t from = wypTransferGraph_FindNode(start), to = wypTransferGraph_FindNode(end);
    if (from < 0 || to < 0) return false;
    LinkRouteSearch search;
    int32_t route[kLinkRouteMaxNodes];
    const int32_t nodes = search.Find(route, from, to);
    // A single node has no edge to cross, so this route would add nothing to a direct path.
    if (nodes < 2) return false;
    // Each edge has a point to leave from and a point to arrive at. A leg runs from the last
    // arrival to the next departure, and the step across the edge itself is the jump between two
    // consecutive corners.
    NavMeshLocation edgeFrom, edgeTo;
    if (!wypTransferGraph_FindEdgeTo(route[0], route[1], &edgeFrom, &edgeTo)) return false;
    int32_t n = wypNav_FindPathOnMesh(start, edgeFrom, filter, corners, capacity);
    // The room left shrinks as legs are added, and the loop stops when fewer than two corners
    // would fit.
    for (int32_t i = 1; i + 1 < nodes && capacity - n > 1; ++i) {
        NavMeshLocation nextFrom, nextTo;
        if (!wypTransferGraph_FindEdgeTo(route[i], route[i + 1], &nextFrom, &nextTo)) return false;
        const int32_t part = wypNav_FindPathOnMesh(edgeTo, nextFrom, filter, corners + n, capacity - n);
        n += part;
        *count = n;
        if (part == 0 || Dist2(corners[n - 1].Position(), nextFrom.Position()) > 0.1f) return false;
        // The next leg starts where this edge arrives.
        edgeTo = nextTo;
    }
    // With too little room for the last leg the result is still true. True then means that no leg
    // was found broken, not that the goal was reached, so the last corner has to be compared with
    // the goal.
    if (capacity - n > 1) {
        const int32_t part = wypNav_FindPathOnMesh(edgeTo, end, filter, corners + n, capacity - n);
        n += part;
        *count = n;
        return part != 0 && Dist2(corners[n - 1].Position(), end.Position()) <= 0.1f;
    }
    *count = n;
    return true;
}

int32_t wypNav_FindPath(const NavMeshLocation& start, const NavMeshLocation& end,
                        const wypNavQueryFilter& filter, NavMeshLocation* corners, int32_t capacity,
                        wypNavPathOwner* owner) {
    if (capacity <= 0) return 0;
    // Passes the count through, so each failing return can both tell the owner and hand back the
    // corners found so far.
    auto unreachable = [&](int32_t n) {
        if (owner != nullptr) owner->OnGoalUnreachable();
        return n;
    };
    if (start.polygon == 0 || end.polygon == 0) {
        corners[0] = start;
        return unreachable(1);
    }
    int32_t n = 0;
    if (start.graph == end.graph) {
        n = wypNav_FindPathOnMesh(start, end, filter, corners, capacity);
        // The route through the transfer graph is only sought (and its buffer taken) when the
        // graph has nodes.
        if (start.graph != nullptr || wypTransferGraph_NodeCount() == 0) {
            // On a moving graph, or without transfer nodes, the direct path is the only candidate.
            // The owner is told when it ends more than about 0.32 units from the goal.
            if (n == 0 || Dist2(corners[n - 1].Position(), end.Position()) > 0.1f) return unreachable(n);
            return n;
        }
        tb::ScopedStandardBookmarkAllocator scope;
        NavMeshLocation* route = QueryScratch<NavMeshLocation>(scope, capacity);
        int32_t routeCount = 0;
        // The transfer route wins when it is shorter or when the direct path misses the goal. The
        // second test is needed because a path that stops early is short and would win on length
        // alone.
        if (route != nullptr &&
            wypNav_FindPathViaTransferGraph(start, end, filter, route, capacity, &routeCount) &&
            (wypNav_PathLength(corners, n) > wypNav_PathLength(route, routeCount) ||
             Dist2(corners[n - 1].Position(), end.Position()) > 0.1f)) {
            for (int32_t i = 0; i < routeCount; ++i) corners[i] = route[i];
            n = routeCount;
        }
    } else {
        if (wypNav_FindPathViaTransferGraph(start, end, filter, corners, capacity, &n) && n > 0 &&
            Dist2(corners[n - 1].Position(), end.Position()) <= 0.01f)
            return n;
        // Without a transfer route the meshes are joined by hand: first is the point of the
        // start's mesh nearest the goal, and second the point of the goal's mesh nearest first.
        NavMeshLocation first, second;
        if (!TransferPoint(start.graph, end.Position(), filter, &first)) {
            corners[0] = start;
            return unreachable(1);
        }
        n = wypNav_FindPathOnMesh(start, first, filter, corners, capacity);
        // If an excluded polygon lies nearer, the crossing is not tried. The path to first is
        // kept, and the check at the end decides whether the goal counts as reached.
        if (SameUnderAcceptAll(first, filter)) {
            if (!TransferPoint(end.graph, first.Position(), filter, &second)) {
                if (end.graph != nullptr) {
                    corners[0] = start;
                    return unreachable(1);
                }
            } else if (std::fabs(second.y - first.y) <= 2.0f && capacity - n > 1 &&
                       SameUnderAcceptAll(second, filter)) {
                // Appended only when the step between the meshes is at most 2 units high and at
                // least two corners fit. The second leg starts with its own corner, so the
                // crossing shows up as two consecutive corners on different graphs.
                n += wypNav_FindPathOnMesh(second, end, filter, corners + n, capacity - n);
            }
        }
    }
    // Common end of the remaining cases: the corners are returned either way, but the owner hears
    // of it when the last one is not at the goal.
    if (n == 0 || Dist2(corners[n - 1].Position(), end.Position()) > 0.1f) return unreachable(n);
    return n;
}

void wypNav_FindNearestPoint(NavMeshLocation* out, const Vec4& position) {
    // Accepts any polygon or connection with at least one flag set. It is built once and shared by
    // later calls, which only read it.
    static const wypNavQueryFilter filter(0xFFFF, 0, 0xFFFF, 0);
    wypNavQuery query;
    *out =
        query.FindNearestPoint(position, Vec4_Set(kDefaultExtent, kDefaultExtent, kDefaultExtent, 0), filter);
}
