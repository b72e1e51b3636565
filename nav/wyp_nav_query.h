// The navigation-mesh queries: one navigation space made of the static mesh and the private
// meshes of the moving graphs (each in its own frame). Points go in and come out in world space
// with the mesh they lie on (`NavMeshLocation`). The meshes are searched with Detour's own query
// object, one per thread per mesh (4096 nodes on the static mesh, 32 on a private one), made the
// first time a thread asks and released with the navigation world; work arrays come from the
// calling thread's frame stack and go when the call returns. Any thread, while the meshes stay as
// they are (nav/README.md: the frame order).
//
//   wypNavQuery query;
//   wypNavQueryFilter filter;
//   filter.InitDefault();
//   NavMeshLocation at = query.FindNearestPointDefault(position, filter);
//   NavMeshLocation corners[100];
//   int32_t n = wypNav_FindPath(start, goal, filter, corners, 100, owner);
#pragma once

#include "core/math/mat44.h"
#include "core/math/random_source.h"

#include <recastnavigation/DetourNavMeshQuery.h>

#include <cstdint>

class wypGraphClient;
class dtNavMeshQuery;
class wypObstacleClient;

/// A point on a navigation mesh: world position (w = 1), polygon (0: none; Detour's references
/// are 32-bit here, kept in 64 bits) and the moving graph whose private mesh holds it (null: the
/// static mesh).
struct NavMeshLocation {
    float x = 0, y = 0, z = 0, w = 1;
    uint64_t polygon = 0;
    wypGraphClient* graph = nullptr;

    Vec4 Position() const { return Vec4_Set(x, y, z, 1.0f); }
    void SetPosition(Vec4 p);
};
static_assert(sizeof(NavMeshLocation) == 32);

/// The polygon flags' script names.
constexpr uint16_t kNavUp = 0x1, kNavOver = 0x2, kNavOnto = 0x4, kNavJump = 0x10, kNavFlying = 0x20,
                   kNavOneWayDown = 0x40, kNavNoEnemy = 0x80, kNavNoSon = 0x100, kNavNoVarek = 0x200,
                   kNavWalkable = 0x8000;
struct wypNavFlagName {
    const char* name;
    uint16_t flag;
};
extern const wypNavFlagName kWypNavFlagNames[10];

/// Detour's filter (its include and exclude pair is the ground polygons') with a second pair for
/// off-mesh connections and an optional leash zone. Detour's filter test is not virtual, so the
/// off-mesh pair is checked by the queries afterwards: a corridor ends before an off-mesh
/// connection the pair refuses.
class wypNavQueryFilter : public dtQueryFilter {
public:
    /// The default set-up.
    wypNavQueryFilter() : wypNavQueryFilter(0x8077, 0, 0x00FE, 0) {}
    wypNavQueryFilter(uint16_t include, uint16_t exclude, uint16_t offMeshInclude, uint16_t offMeshExclude);

    void InitDefault() { Set(0x8077, 0, 0x00FE, 0); }
    void InitNoFlying() { Set(0x8057, 0, 0x00FE, 0); }
    /// Everything passes.
    void InitAcceptAll() { Set(0xFFFF, 0, 0xFFFF, 0); }
    /// Both pairs, every area cost 1, no leash zone.
    void Set(uint16_t include, uint16_t exclude, uint16_t offMeshInclude, uint16_t offMeshExclude);
    void SetIncludeFlags(uint16_t flags) { setIncludeFlags(flags); }
    void SetExcludeFlags(uint16_t flags) { setExcludeFlags(flags); }
    /// No off-mesh connection passes.
    void ClearOffMeshInclude() { offMeshInclude = 0; }
    void SetLeashZone(const wypObstacleClient* zone) { leashZone = zone; }
    /// The ground pairs are equal (costs, off-mesh pair and leash zone aside).
    bool SameFlags(const wypNavQueryFilter& other) const;
    /// The pair of the polygon's type.
    bool Passes(const dtPoly* poly) const;

    uint16_t offMeshInclude = 0;
    uint16_t offMeshExclude = 0;
    /// Paths stay inside it.
    const wypObstacleClient* leashZone = nullptr;
};

/// The caller's query context: the random source (the thread's own when none is given); every
/// query gives the frame stack back what it took.
class wypNavQuery {
public:
    explicit wypNavQuery(dtRandomEncapsulate* random = nullptr);

    /// The nearest point over the static mesh and every moving graph within the half extents; the
    /// nearest wins, a tie keeps the static mesh. Nothing found: (position, 0, null).
    NavMeshLocation FindNearestPoint(Vec4 position, Vec4 halfExtents, const wypNavQueryFilter& filter);
    NavMeshLocation FindNearestPointDefault(Vec4 position, const wypNavQueryFilter& filter);
    /// The nearest point only when it lies within extents + margin on every axis.
    NavMeshLocation FindNearestPointWithin(Vec4 position, Vec4 halfExtents, float margin,
                                           const wypNavQueryFilter& filter);
    /// The same with the caller's query object on the static mesh (no frame scope).
    NavMeshLocation FindNearestPointWithin(dtNavMeshQuery* query, Vec4 position, Vec4 halfExtents,
                                           float margin, const wypNavQueryFilter& filter);
    /// A polygon within 0.15 horizontally of the point (false when none is found at all).
    bool IsOnNavMesh(Vec4 position, const wypNavQueryFilter& filter);
    /// Up to 16 tries on the circle at a random distance in [minimum, maximum], 22.5 degrees
    /// apart; the empty location when none finds a polygon.
    NavMeshLocation FindRandomPointInRadius(const NavMeshLocation& at, float minimum, float maximum,
                                            const wypNavQueryFilter& filter);
    NavMeshLocation FindRandomPointAroundCircle(const NavMeshLocation& at, float radius,
                                                const wypNavQueryFilter& filter);
    /// A point inside the horizontal rectangle centred on the location (`depth` along the facing's
    /// x/z direction F, `width` across it along R = (F.z, -F.x); no horizontal facing: +z) on the
    /// polygons reached from the location's polygon through portals that cross the rectangle;
    /// uniform over the part of the rectangle they cover. On the location's mesh; the empty
    /// location when nothing is reached or a size is not positive.
    NavMeshLocation FindRandomPointInRectangle(const NavMeshLocation& at, Vec4 facing, float depth,
                                               float width, const wypNavQueryFilter& filter);
    /// Anywhere on the static mesh.
    NavMeshLocation FindRandomPoint(const wypNavQueryFilter& filter);

    dtRandomEncapsulate* random;
};

/// As FindNearestPoint with the caller's query object on the static mesh (no frame scope).
NavMeshLocation wypNav_FindNearestPointWith(dtNavMeshQuery* query, Vec4 position, Vec4 halfExtents,
                                            const wypNavQueryFilter& filter);
/// The position unchanged with the polygon vertically nearest it (best start 10 x extents.y).
NavMeshLocation wypNav_LocateVertically(Vec4 position, Vec4 halfExtents, const wypNavQueryFilter& filter);
bool wypNav_HasPolygonUnder(Vec4 position, const wypNavQueryFilter& filter);

struct wypNavRayHit {
    int32_t visited = 0;
    float fraction = -1; // FLT_MAX: the end was reached
    float normal[3] = {0, 0, 0};
};
/// A walk along the surface from start to end on one mesh, visiting at most `capacity` polygons
/// (their centres into `buffer`); true when it reached the end. Locations on different meshes:
/// false and nothing written.
bool wypNav_RaycastSurface(const NavMeshLocation& start, const NavMeshLocation& end,
                           const wypNavQueryFilter& filter, NavMeshLocation* buffer, int32_t capacity,
                           wypNavRayHit* hit);
/// As wypNav_RaycastSurface with the caller's query object, which must be on the locations' mesh
/// (else false), and a capacity of 100 (`buffer` holds 100 or is null; no frame scope).
bool wypNav_RaycastSurfaceWith(dtNavMeshQuery* query, const NavMeshLocation& start,
                               const NavMeshLocation& end, const wypNavQueryFilter& filter,
                               NavMeshLocation* buffer, wypNavRayHit* hit);
/// As wypNav_RaycastSurface, giving only the visited count (may be null).
bool wypNav_RaycastSurfaceNoHit(const NavMeshLocation& start, const NavMeshLocation& end,
                                const wypNavQueryFilter& filter, NavMeshLocation* buffer, int32_t capacity,
                                int32_t* visited);
bool wypNav_RaycastSurface100(const NavMeshLocation& start, const NavMeshLocation& end,
                              const wypNavQueryFilter& filter, wypNavRayHit* hit);
bool wypNav_IsSurfaceRayClear(const NavMeshLocation& start, const NavMeshLocation& end,
                              const wypNavQueryFilter& filter);
/// Where the segment from the position to position + direction first meets the surface of a
/// polygon that passes, over the static mesh and every moving graph (the smallest fraction wins;
/// a tie keeps the earlier mesh): (point, polygon, graph) for a fraction above 0, else
/// (position, 0, null). Each mesh is searched tile by tile along the segment (at most 64 steps
/// of one tile, polygons within (100, 10, 100) of the segment's point).
NavMeshLocation wypNav_RayProbe(Vec4 position, Vec4 direction, const wypNavQueryFilter& filter);
/// The corners of a path between two locations of one mesh (at most `capacity`).
int32_t wypNav_FindPathOnMesh(const NavMeshLocation& start, const NavMeshLocation& end,
                              const wypNavQueryFilter& filter, NavMeshLocation* corners, int32_t capacity);
float wypNav_PathLength(const NavMeshLocation* corners, int32_t count);

/// Whom a path query tells that the goal cannot be reached.
class wypNavPathOwner {
public:
    virtual ~wypNavPathOwner() = default;
    virtual void OnGoalUnreachable() = 0;
};
/// The path between locations of any meshes: through the transfer graph, or through transfer
/// points between the two meshes; the owner (may be null) hears of every goal not reached.
int32_t wypNav_FindPath(const NavMeshLocation& start, const NavMeshLocation& end,
                        const wypNavQueryFilter& filter, NavMeshLocation* corners, int32_t capacity,
                        wypNavPathOwner* owner);
/// Whether a walker at `start` gets to `goal`: the path (wypNav_FindPath, at most `capacity`
/// corners, 64 at most) ends in the goal's polygon and the walk along the mesh from its last
/// corner reaches the goal. A path cut short (a leash zone, a refused link, too few corners, no
/// route) does not, though a walk from its end into a wall would stay in its own polygon.
bool wypNav_PathReaches(const NavMeshLocation& start, const NavMeshLocation& goal,
                        const wypNavQueryFilter& filter, int32_t capacity);
/// The path over the transfer graph's route (false when there is none).
bool wypNav_FindPathViaTransferGraph(const NavMeshLocation& start, const NavMeshLocation& end,
                                     const wypNavQueryFilter& filter, NavMeshLocation* corners,
                                     int32_t capacity, int32_t* count);

/// The creatures' nearest point: accept-all filter, half extents (10, 10, 10); the position
/// itself (polygon 0) when nothing is near.
void wypNav_FindNearestPoint(NavMeshLocation* out, const Vec4& position);

/// Formats into 1024 bytes (cut and terminated) and writes it to the debug output.
void wypNav_DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// The calling thread's query object on a mesh (made once per thread and mesh).
dtNavMeshQuery* wypNav_QueryObject(const dtNavMesh* mesh, bool staticMesh);
/// Every thread's query objects go (with the navigation world; no query may run).
void wypNav_ReleaseQueryObjects();
