// The polygon questions of the navigation point helpers on a mesh made with dtCreateNavMeshData
// from hand-written polygons (a triangle, a quad, a pentagon, a hexagon and an off-mesh link),
// and the approach point.
#include "gameplay/weapons/nav_points.h"

#include "nav/wyp_nav_world.h"

#include <gtest/gtest.h>

#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>

#include <vector>

namespace {

constexpr float kCell = 0.25f;  // exact in binary: vertices land where written
constexpr float kOrigin = -4.0f; // x and z of the tile's corner
constexpr float kFloor = -1.0f;  // its lowest height
// Detour's mark for an unused vertex slot. In the neighbour half of a row it makes the edge a
// border with no neighbour.
constexpr uint16_t kNone = 0xFFFF;
// Vertices per polygon row. Six is also Detour's own limit, and the hexagon fills it.
constexpr int kNvp = 6;

struct Polygon {
    std::vector<std::pair<float, float>> xz;
    uint16_t flags;
};

// Builds a one-tile mesh and publishes it in the navigation world, where the helpers look it up.
// Polygons 0 to 3 are the shapes in order and 4 is the off-mesh link, since Detour places links
// after the ground polygons.
class NavPointsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Triangle (0,0),(1,0),(0,1); a quad, a pentagon and a hexagon further along x.
        const Polygon polygons[] = {
            {{{0, 0}, {1, 0}, {0, 1}}, 0x8001},
            {{{2, 0}, {3, 0}, {3, 1}, {2, 1}}, 0x8002},
            {{{4, 0}, {5, 0}, {5.5f, 1}, {4.5f, 2}, {3.5f, 1}}, 0x8004},
            {{{7, 0}, {8, 0}, {8.5f, 1}, {8, 2}, {7, 2}, {6.5f, 1}}, 0x8008},
        };
        std::vector<uint16_t> verts, polys, flags;
        std::vector<uint8_t> areas;
        for (const Polygon& p : polygons) {
            const size_t first = verts.size() / 3;
            // The first six entries are vertex indices, the last six are neighbours. All start as
            // kNone, so short shapes end where their vertices do and no two polygons are joined.
            std::vector<uint16_t> row(2 * kNvp, kNone);
            for (size_t i = 0; i < p.xz.size(); ++i) {
                // Detour takes whole cell numbers counted from the tile's corner: x = 5.5 becomes
                // (5.5 + 4) / 0.25 = 38. Coordinates must be multiples of 0.25 or the cast would
                // cut them.
                verts.push_back(uint16_t((p.xz[i].first - kOrigin) / kCell));
                verts.push_back(uint16_t((0.0f - kFloor) / kCell)); // at height 0
                verts.push_back(uint16_t((p.xz[i].second - kOrigin) / kCell));
                row[i] = uint16_t(first + i);
            }
            polys.insert(polys.end(), row.begin(), row.end());
            flags.push_back(p.flags);
            areas.push_back(0);
        }
        // Start and end of the link as x, y, z: from inside the triangle to the middle of the
        // quad. The start must lie within the tile for Detour to store the link.
        const float link[6] = {0.2f, 0.0f, 0.2f, 2.5f, 0.0f, 0.5f};
        const float radius = 0.3f;
        const uint16_t linkFlags = 0x0010;
        const uint8_t linkArea = 1, linkDir = 0;
        const uint32_t linkUser = 9;

        dtNavMeshCreateParams params{};
        params.verts = verts.data();
        params.vertCount = int(verts.size() / 3);
        params.polys = polys.data();
        params.polyFlags = flags.data();
        params.polyAreas = areas.data();
        params.polyCount = int(flags.size());
        params.nvp = kNvp;
        params.offMeshConVerts = link;
        params.offMeshConRad = &radius;
        params.offMeshConFlags = &linkFlags;
        params.offMeshConAreas = &linkArea;
        params.offMeshConDir = &linkDir;
        params.offMeshConUserID = &linkUser;
        params.offMeshConCount = 1;
        params.walkableHeight = 2.0f;
        params.walkableRadius = 0.5f;
        params.walkableClimb = 0.5f;
        // The same corner that was subtracted from the vertices. Detour adds it back, so cell 38
        // returns to -4 + 38 * 0.25 = 5.5; if the two disagreed, all the polygons would shift.
        params.bmin[0] = kOrigin;
        params.bmin[1] = kFloor;
        params.bmin[2] = kOrigin;
        params.bmax[0] = kOrigin + 16.0f;
        params.bmax[1] = 1.0f;
        params.bmax[2] = kOrigin + 16.0f;
        params.cs = kCell;
        params.ch = kCell;
        params.buildBvTree = true;
        unsigned char* data = nullptr;
        int size = 0;
        ASSERT_TRUE(dtCreateNavMeshData(&params, &data, &size));
        mesh_ = dtAllocNavMesh();
        ASSERT_NE(mesh_, nullptr);
        // With this flag the mesh owns the data block and frees it in dtFreeNavMesh, so the
        // fixture must not free it as well.
        ASSERT_TRUE(dtStatusSucceed(mesh_->init(data, size, DT_TILE_FREE_DATA)));
        wypNavWorld::Get().staticMesh.mesh = mesh_;
        // The cast selects the public const getTile; the other overload is private. The base
        // reference has polygon index 0, so On can put an index in with a plain or.
        base_ = mesh_->getPolyRefBase(static_cast<const dtNavMesh*>(mesh_)->getTile(0));
    }
    void TearDown() override {
        // Unpublished before it is freed, so the shared navigation world never holds a dangling
        // mesh.
        wypNavWorld::Get().staticMesh.mesh = nullptr;
        dtFreeNavMesh(mesh_);
    }
    /// A location on polygon i (4 and up: the off-mesh link) at the point.
    NavMeshLocation On(uint32_t polygon, float x = 0, float z = 0) const {
        NavMeshLocation at;
        at.SetPosition(Vec4_Set(x, 0, z, 1));
        at.polygon = base_ | polygon;
        return at;
    }
    // Height comes last and defaults to 0, unlike the x, y, z order of Vec4_Set.
    static Vec4 P(float x, float z, float y = 0) { return Vec4_Set(x, y, z, 1); }

    dtNavMesh* mesh_ = nullptr;
    dtPolyRef base_ = 0;
};

TEST_F(NavPointsTest, PointsInsideThePolygonsByTheEarsWithTheTolerance) {
    struct Case {
        uint32_t polygon;
        float x, z;
        bool inside;
        const char* why;
    };
    // The products multiply the point's signed distances from two edges, unscaled. At (-0.1, 0.5)
    // they are -0.1 and 1 + 0.1 - 0.5 = 0.6, giving -0.06, which the tolerance accepts; at -0.2
    // they give -0.2 * 0.7 = -0.14, which it refuses. The rows for uncovered middles fix the ears'
    // own coverage, so an ordinary point-in-polygon test would change them.
    const Case cases[] = {
        {0, -0.1f, 0.5f, true, "0.1 outside the edge: first product -0.06"},
        {0, -0.2f, 0.5f, false, "0.2 outside: first product -0.14"},
        {0, 0.6f, 0.6f, false, "beyond the long edge"},
        {0, 0.0f, 0.0f, true, "on a vertex"},
        {0, 0.2f, 0.2f, true, "well inside"},
        {1, 2.5f, 0.5f, true, "a quad's middle"},
        {1, 2.9f, 0.9f, true, "a quad's far corner (its second ear)"},
        {1, 3.5f, 0.5f, false, "beside the quad"},
        {2, 4.5f, 0.2f, true, "the pentagon's first ear"},
        {2, 5.0f, 1.0f, true, "the pentagon's second ear"},
        {2, 4.5f, 1.5f, false, "the pentagon's uncovered middle"},
        {3, 7.5f, 0.3f, true, "the hexagon's first ear"},
        {3, 7.5f, 1.0f, false, "the hexagon's uncovered middle (kept as the ears give it)"},
        {4, 0.2f, 0.2f, false, "an off-mesh connection is never inside"},
    };
    // The points are 5 above the floor, so the answers also show that height plays no part.
    for (const Case& c : cases)
        EXPECT_EQ(NavLocation_IsInsidePolygon(On(c.polygon), P(c.x, c.z, 5.0f)), c.inside) << c.why;
    EXPECT_FALSE(NavLocation_IsInsidePolygon(NavMeshLocation{}, P(0.2f, 0.2f))) << "no polygon";
    EXPECT_FALSE(NavLocation_IsInsidePolygon(On(40), P(0.2f, 0.2f))) << "a polygon index past the tile";
    NavMeshLocation stale = On(0);
    // The index still names the triangle and the point lies inside it, so only the changed
    // reference can cause the refusal.
    stale.polygon ^= dtPolyRef(1) << 31; // another salt
    EXPECT_FALSE(NavLocation_IsInsidePolygon(stale, P(0.2f, 0.2f)));
}

TEST_F(NavPointsTest, FlagsAndCentresComeFromThePolygonOrFallBack) {
    EXPECT_EQ(NavLocation_GetPolyFlags(On(1)), 0x8002);
    EXPECT_EQ(NavLocation_GetPolyFlags(On(4)), 0x0010) << "the link's flags";
    EXPECT_EQ(NavLocation_GetPolyFlags(NavMeshLocation{}), 0);
    EXPECT_EQ(NavLocation_GetPolyFlags(On(40)), 0) << "a refused reference leaves 0";

    // The centre is the mean of the vertices: for the quad x = (2 + 3 + 3 + 2) / 4 = 2.5, for the
    // hexagon x = 45 / 6 = 7.5 and z = 6 / 6 = 1.
    const Vec4 quad = NavLocation_GetPolyCenter(On(1));
    EXPECT_FLOAT_EQ(Vec4_GetX(quad), 2.5f);
    EXPECT_FLOAT_EQ(Vec4_GetLane(quad, 2), 0.5f);
    const Vec4 hexagon = NavLocation_GetPolyCenter(On(3));
    EXPECT_FLOAT_EQ(Vec4_GetX(hexagon), 7.5f);
    EXPECT_FLOAT_EQ(Vec4_GetLane(hexagon, 2), 1.0f);
    NavMeshLocation none;
    none.SetPosition(P(3, 4, 5));
    EXPECT_FLOAT_EQ(Vec4_GetLane(NavLocation_GetPolyCenter(none), 1), 5.0f) << "its own position";
    // A reference that is set but refused falls back the same way as none at all: the location's
    // own x of 6 comes out.
    NavMeshLocation stale = On(40, 6.0f, 7.0f);
    EXPECT_FLOAT_EQ(Vec4_GetX(NavLocation_GetPolyCenter(stale)), 6.0f);
}

// The point stops 1.5 before the target: 4 - 1.5 = 2.5. For a target only 1.0 away that would lie
// behind the start, so the start is returned instead.
TEST(NavApproachPoint, StopsShortOfTheTargetOrStaysAtTheStart) {
    const Vec4 far = NavApproachPoint(Vec4_Set(0, 0, 0, 1), Vec4_Set(4, 0, 0, 1));
    EXPECT_FLOAT_EQ(Vec4_GetX(far), 2.5f);
    const Vec4 near = NavApproachPoint(Vec4_Set(1, 2, 3, 1), Vec4_Set(2, 2, 3, 1));
    EXPECT_FLOAT_EQ(Vec4_GetX(near), 1.0f) << "a target 1.0 away: the start itself";
    EXPECT_FLOAT_EQ(Vec4_GetLane(near, 2), 3.0f);
}

} // namespace
