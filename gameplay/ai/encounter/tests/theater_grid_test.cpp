// The theater of operations on a Detour mesh made from hand-laid 4 m squares over [-30, 30]
// with a hole, so the walks, the flood fill and the path search meet real polygons and links.
#include "gameplay/ai/encounter/theater_grid.h"
#include "testsupport/square_nav_mesh.h"

#include <gtest/gtest.h>

#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

// Fixture that owns the mesh, a query over it, the creature list and one request. world_ holds raw
// pointers to filter_, to the storage of creatures_ and to the fixture itself, so these have to
// stay in place while a job runs.
class TheaterGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        mesh_ = testsupport::SquareNavMeshWithHole();
        ASSERT_NE(mesh_, nullptr);
        query_ = dtAllocNavMeshQuery();
        ASSERT_TRUE(dtStatusSucceed(query_->init(mesh_, 512)));
        // Full include flags still refuse a polygon whose own flags are 0, because the walk needs
        // at least one shared bit.
        filter_.setIncludeFlags(0xFFFF);
        TheaterOfOperationsData_Init(&data_);

        world_.walkFilter = &filter_;
        world_.user = this;
        // The callback is a plain function pointer and the lambda can capture nothing, so the
        // fixture comes back through world_.user.
        world_.nearestPoint = [](const float p[3], void* user) {
            auto* self = static_cast<TheaterGridTest*>(user);
            TheaterNavPoint out{};
            // Half extents: the search box reaches 10 to each side of the point, which is why a
            // creature at (100, 100) finds nothing on a mesh that ends at 30.
            const float extents[3] = {10, 10, 10};
            dtPolyRef ref = 0;
            float nearest[3];
            // findNearestPoly also reports success when the box holds no polygon and then leaves
            // the reference at 0, so both status and reference are tested.
            if (dtStatusSucceed(self->query_->findNearestPoly(p, extents, &self->filter_, &ref, nearest)) &&
                ref != 0) {
                out.found = true;
                out.polygon = ref;
                out.mesh = self->mesh_;
                for (int k = 0; k < 3; ++k) out.point[k] = nearest[k];
            }
            return out;
        };
        world_.isHostile = [](uint8_t a, uint8_t b, void*) { return a != b; };
    }
    void TearDown() override {
        // The query refers to the mesh, so it is freed first.
        dtFreeNavMeshQuery(query_);
        dtFreeNavMesh(mesh_);
    }

    // Adds a standing creature at height 0 with unit axes. A target equal to the hero's handle,
    // together with a brain and another team, is what makes MarkHostiles count it by default.
    void AddCreature(uint64_t handle, float x, float z, uint8_t team, bool brain = false,
                     uint64_t target = 0) {
        TheaterCreature c{};
        c.handle = handle;
        c.position[0] = x;
        c.position[2] = z;
        c.axes[0][0] = 1;
        c.axes[1][1] = 1;
        c.axes[2][2] = 1;
        c.health = 100;
        c.team = team;
        c.bodyRadius = 0.5f;
        c.hasBrain = brain;
        c.combatTarget = target;
        creatures_.push_back(c);
        // push_back may move the vector's storage, so the world's pointer and count are renewed
        // after each addition.
        world_.creatures = creatures_.data();
        world_.creatureCount = int32_t(creatures_.size());
    }
    // Fills in what BuildGrid and Evaluate look up. TheaterOfOperations_Run clears these fields
    // when it is done, so a test has to call this again before its next run.
    void Request(uint64_t self, uint64_t hero) {
        data_.params = &params_;
        data_.self = self;
        data_.target = hero;
    }
    // Links agree both ways and only join cells with polygons.
    void ExpectLinksSymmetric() const {
        for (int i = 0; i < kTheaterCells; ++i)
            for (int d = 0; d < 8; ++d) {
                if ((data_.cells[i].links & (1u << d)) == 0) continue;
                const int n = TheaterGrid_Neighbour(i, d);
                ASSERT_GE(n, 0);
                // If cell 123 has bit 4 set, its neighbour is cell 125, and that cell must have
                // the bit that leads back to 123.
                EXPECT_NE(data_.cells[n].links & (1u << TheaterGrid_Opposite(d)), 0) << i << " " << d;
                EXPECT_NE(data_.cells[n].polygon, 0u);
            }
    }

    dtNavMesh* mesh_ = nullptr;
    dtNavMeshQuery* query_ = nullptr;
    dtQueryFilter filter_;
    TheaterJobWorld world_{};
    std::vector<TheaterCreature> creatures_;
    tTheaterOfOperationsParameters params_;
    TheaterOfOperationsData data_;
};

} // namespace

TEST(TheaterGridLayout, NeighbourColumnsAndOpposites) {
    struct Case {
        int cell, direction, expect;
    };
    // Row 5 is used because it has rows on both sides, so a -1 there comes from the column guards.
    // The last two rows of the table test the row ends: 5 - 24 is negative and 269 + 24 = 293 is
    // past the last index, 287.
    const Case cases[] = {
        {24 * 5 + 0, 0, -1},           {24 * 5 + 1, 0, -1},
        {24 * 5 + 2, 0, 24 * 5}, // columns 0-1: no direction 0
        {24 * 5 + 22, 4, -1},          {24 * 5 + 23, 4, -1},
        {24 * 5 + 21, 4, 24 * 5 + 23},                              // columns 22-23: no direction 4
        {24 * 5 + 0, 1, -1},           {24 * 5 + 0, 7, -1},         // column 0: no 1 or 7
        {24 * 5 + 3, 1, 24 * 5 + 26},  {24 * 5 + 4, 1, 24 * 5 + 3}, // odd / even column
        {24 * 5 + 3, 7, 24 * 5 + 2},   {24 * 5 + 4, 7, 24 * 4 + 3},
        {24 * 5 + 3, 5, 24 * 5 + 4},   {24 * 5 + 4, 5, 24 * 4 + 5},
        {24 * 5 + 23, 3, -1},          {5, 6, -1},
        {24 * 11 + 5, 2, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TheaterGrid_Neighbour(c.cell, c.direction), c.expect) << c.cell << "/" << c.direction;
    // Every neighbour's opposite leads back.
    for (int i = 0; i < kTheaterCells; ++i)
        for (int d = 0; d < 8; ++d) {
            const int n = TheaterGrid_Neighbour(i, d);
            if (n >= 0) EXPECT_EQ(TheaterGrid_Neighbour(n, TheaterGrid_Opposite(d)), i) << i << "/" << d;
        }
}

TEST(TheaterGridLayout, OriginTruncatesTowardZeroAndKeysDiffer) {
    TheaterCell cells[kTheaterCells];
    uint32_t keys[kTheaterCells];
    const float p[3] = {-5.0f, 0.0f, 7.0f};
    // trunc(-5 / 4) = -1, not floor's -2.
    const float x0 = std::trunc(p[0] / 4.0f) * 4.0f - 24.0f;
    EXPECT_EQ(x0, -28.0f);
    // At scale 1 the point's z of 7 gives trunc(7 / 4) * 4 = 4, hence the origin 4 - 24 = -20.
    // Cell 1 is row 0, column 1, and cell 24 is row 1, column 0.
    const int32_t start = TheaterGrid_Layout(1.0f, cells, keys, p, x0, 4.0f - 24.0f, 2.0f);
    ASSERT_GE(start, 0);
    EXPECT_EQ(cells[1].position[0], x0 + 2.0f); // odd column shifted by 2 s
    EXPECT_EQ(cells[24].position[0], x0 + 4.0f);
    EXPECT_EQ(cells[24].position[2], -20.0f);
    EXPECT_EQ(cells[0].enemyDistance, 4000.0f);
    EXPECT_EQ(cells[0].height, 2.0f);
    std::set<uint32_t> distinct(keys, keys + kTheaterCells);
    EXPECT_GT(distinct.size(), 200u);
}

TEST(NavPolygon, ClipAndHeightOverSixCorners) {
    // A hexagon whose height rises with x: the point lies in its fourth fan triangle.
    const float hexagon[] = {0, 0, 0, 0, 0, 2, 1, 1, 3, 2, 2, 2, 3, 3, 0, 2, 2, -1};
    const float far[3] = {2.6f, 0.0f, 0.5f};
    // Each corner's y equals its x, so a correct interpolation returns the point's own x.
    EXPECT_NEAR(NavPoly_SampleHeight(hexagon, 6, far), 2.6f, 1e-4f);
    const float outside[3] = {9.0f, 0.0f, 9.0f};
    // No fan triangle holds this point, so the function falls through to its default of 0.
    EXPECT_EQ(NavPoly_SampleHeight(hexagon, 6, outside), 0.0f);
    // A repeated corner makes a zero-area triangle: skipped, the next one answers.
    const float degenerate[] = {0, 0, 0, 0, 0, 2, 0, 0, 2, 2, 2, 2, 2, 2, 0};
    const float in[3] = {1.5f, 0.0f, 0.5f};
    EXPECT_NEAR(NavPoly_SampleHeight(degenerate, 5, in), 1.5f, 1e-4f);

    const float square[] = {0, 0, 0, 0, 0, 4, 4, 0, 4, 4, 0, 0};
    NavClip clip;
    const float a[3] = {1, 0, 1}, b[3] = {3, 0, 3}, c[3] = {6, 0, 2}, d[3] = {5, 0, 5}, e[3] = {6, 0, 6};
    ASSERT_TRUE(NavPoly_ClipSegment(square, 4, a, b, &clip));
    EXPECT_EQ(clip.exitEdge, -1); // ends inside
    // From x = 1 to x = 6 the line meets x = 4 at (4 - 1) / 5 = 0.6. Edge 2 is the one from corner
    // 2 (4, 4) to corner 3 (4, 0): an edge is numbered by its first corner.
    ASSERT_TRUE(NavPoly_ClipSegment(square, 4, a, c, &clip));
    EXPECT_EQ(clip.exitEdge, 2); // leaves through x = 4
    EXPECT_NEAR(clip.tExit, 0.6f, 1e-5f);
    // Against the edge z = 4 the exit parameter is -1, already below the entry parameter of 0, so
    // nothing of the segment is left.
    EXPECT_FALSE(NavPoly_ClipSegment(square, 4, d, e, &clip)); // misses
}

TEST_F(TheaterGridTest, GridOnTheMeshLinksAroundTheHole) {
    AddCreature(1, 1.0f, 1.0f, 1);
    AddCreature(2, -6.0f, -3.0f, 2, true, 1);
    Request(2, 1);
    TheaterOfOperations_BuildGrid(world_, &data_);
    ASSERT_EQ(data_.gridValid, 1);
    // Checked before Evaluate, which may take links away again when it excludes tiles.
    ExpectLinksSymmetric();
    int linked = 0;
    for (const TheaterCell& cell : data_.cells) {
        // The bounds are half a unit inside the hole's edges, so a cell centre lying right on the
        // border is not judged.
        if (cell.links != 0) ++linked;
        // Cells over the hole (x 6..14, z -6..6) are never linked.
        if (cell.position[0] > 6.5f && cell.position[0] < 13.5f && cell.position[2] > -5.5f &&
            cell.position[2] < 5.5f)
            EXPECT_EQ(cell.links, 0) << cell.position[0] << "," << cell.position[2];
        // Beyond the mesh's edge nothing links either.
        if (std::fabs(cell.position[0]) > 30.0f || std::fabs(cell.position[2]) > 30.0f)
            EXPECT_EQ(cell.links, 0);
    }
    // Of 288 cells, this many can be linked only if the fill has spread far beyond the start cell
    // and past the hole.
    EXPECT_GT(linked, 150);
    // The hero's cell is a hero tile.
    bool heroTile = false;
    for (const TheaterCell& cell : data_.cells)
        if ((cell.flags & kTheaterHeroTile) != 0) heroTile = true;
    EXPECT_TRUE(heroTile);

    // Evaluate: a lone hero makes no zone; a path from the AI's cell to its best cell.
    TheaterOfOperations_Evaluate(world_, &data_);
    const TheaterResult& r = data_.result;
    EXPECT_NE(r.flags & kTheaterPathExists, 0);
    EXPECT_NE(r.flags & kTheaterPositionSet, 0);
    // Hero and one hostile give a closed outline of three entries, A, B, A, while both inside
    // flags need at least four.
    EXPECT_EQ(r.flags & (kTheaterInsideZone | kTheaterTargetInsideZone), 0);
    ASSERT_GT(r.pathCount, 0);
    // The path's last entry and FinalPosition are both copied from the goal cell, so x and z must
    // agree.
    EXPECT_FLOAT_EQ(r.Path[r.pathCount - 1][0], r.FinalPosition[0]);
    EXPECT_FLOAT_EQ(r.Path[r.pathCount - 1][2], r.FinalPosition[2]);
    EXPECT_FLOAT_EQ(r.FinalValue, 1.0f); // normalised: the best cell weighs 1
    EXPECT_EQ(data_.hasLast, 1);
    // Each path step follows a link.
    int32_t previous = -1;
    // Path points copy x and z from their cells unchanged, so an exact comparison finds the cell
    // index again.
    for (int k = 0; k < r.pathCount; ++k) {
        int32_t cell = -1;
        for (int i = 0; i < kTheaterCells; ++i)
            if (data_.cells[i].position[0] == r.Path[k][0] && data_.cells[i].position[2] == r.Path[k][2])
                cell = i;
        ASSERT_GE(cell, 0);
        // The path leaves out the AI's own start cell, so its first entry has no predecessor to
        // check.
        if (previous >= 0) {
            bool joined = false;
            for (int d = 0; d < 8; ++d)
                if ((data_.cells[previous].links & (1u << d)) != 0 &&
                    TheaterGrid_Neighbour(previous, d) == cell)
                    joined = true;
            EXPECT_TRUE(joined) << k;
        }
        previous = cell;
    }
}

TEST_F(TheaterGridTest, OffTheMeshAndBeyondThirtyUnits) {
    AddCreature(1, 100.0f, 100.0f, 1); // no polygon within 10
    AddCreature(2, 0.0f, 0.0f, 2, true, 1);
    // Leftovers of an earlier grid. With no polygon under the hero, BuildGrid lays out nothing new
    // and has to wipe the weights and the low four flag bits itself.
    for (TheaterCell& cell : data_.cells) cell.weight = 0.7f, cell.flags = 0x0F;
    // This stays 1 on the off-mesh path, so it is the repeated nearestPoint lookup that makes
    // Evaluate stop early.
    data_.gridValid = 1;
    Request(2, 1);
    TheaterOfOperations_Run(world_, &data_);
    for (const TheaterCell& cell : data_.cells) {
        EXPECT_EQ(cell.weight, 0.0f);
        EXPECT_EQ(cell.flags & 0x0F, 0);
    }
    EXPECT_EQ(data_.result.flags, 0);
    EXPECT_EQ(data_.params, nullptr); // the request was served
    EXPECT_EQ(data_.self, 0u);

    // A scale of 25 puts every cell centre 35 from (25, 25): no start cell.
    creatures_[0].position[0] = 25.0f;
    creatures_[0].position[2] = 25.0f;
    // With cells 100 apart in x and 50 in z the nearest centres are (0, 0) and (50, 50). Their
    // squared distance of 1250 is over the limit of 900 in TheaterGrid_Layout, which then returns
    // -1.
    params_.TheaterScale = 25.0f;
    Request(2, 1);
    TheaterOfOperations_BuildGrid(world_, &data_);
    EXPECT_EQ(data_.gridValid, 0);
}

TEST_F(TheaterGridTest, GoalOverrideAndEqualWeights) {
    AddCreature(1, 1.0f, 1.0f, 1);
    AddCreature(2, -6.0f, -3.0f, 2, true, 1);
    // useGoal: the path ends at the usable cell nearest the goal.
    Request(2, 1);
    // With useGoal set, the weights no longer choose the end cell, though they still shape the
    // cost of the way there.
    data_.useGoal = 1;
    data_.goal[0] = -20.0f;
    data_.goal[2] = 18.0f;
    TheaterOfOperations_Run(world_, &data_);
    ASSERT_NE(data_.result.flags & kTheaterPathExists, 0);
    // The goal may lie between cell centres, so the end is compared with a tolerance.
    EXPECT_NEAR(data_.result.FinalPosition[0], -20.0f, 2.5f);
    EXPECT_NEAR(data_.result.FinalPosition[2], 18.0f, 2.5f);
    // Key of the path's first cell, copied because each later Evaluate that finds a path
    // overwrites it.
    const uint32_t lastKey = data_.lastKey;

    // The override never lowers a weight, and below 0 it is off.
    for (float override : {-1.0f, 0.0f, 0.999f}) {
        params_.StartPositionOverrideWeight = override;
        Request(2, 1);
        // Restored on each round so that all three override weights act on the same cell.
        data_.hasLast = 1;
        data_.lastKey = lastKey;
        TheaterOfOperations_BuildGrid(world_, &data_);
        TheaterOfOperations_Evaluate(world_, &data_);
        for (int i = 0; i < kTheaterCells; ++i)
            if (data_.cellKeys[i] == lastKey && data_.cells[i].links != 0) {
                // The cell's weight is read after Evaluate, so it already contains the override.
                // At -1 the plain score must show, and it stays below 0.999 here.
                if (override == 0.999f) EXPECT_GE(data_.cells[i].weight, 0.999f);
                if (override == -1.0f) EXPECT_LT(data_.cells[i].weight, 0.999f);
                // Evaluate also stops at the first usable cell with this key, so later matches are
                // of no interest.
                break;
            }
    }

    // All filters off: every weight 1, normalisation leaves them, five candidates, no path
    // (best and minimum are equal).
    tTheaterOfOperationsParameters flat;
    flat.UseOffCameraFilter = flat.UseCombatZoneFilter = flat.UseEnemyDistanceFilter = false;
    flat.UseHeroDistanceFilter = flat.UseSelfDistanceFilter = false;
    data_.params = &flat;
    data_.self = 2;
    data_.target = 1;
    // Evaluate ORs its flags into the result and does not clear them; that is done by Run, which
    // is bypassed here. Without this reset the earlier kTheaterPathExists would still be set.
    data_.result = TheaterResult{};
    TheaterOfOperations_BuildGrid(world_, &data_);
    TheaterOfOperations_Evaluate(world_, &data_);
    TheaterCandidates top{};
    float minimum = 0;
    // Called directly to see the candidates, which Evaluate keeps in a local variable.
    TheaterGrid_TopCells(data_.cells, nullptr, 0, &top, &minimum);
    EXPECT_EQ(top.count, 5);
    EXPECT_EQ(minimum, 1.0f);
    for (const TheaterCell& cell : data_.cells)
        if (cell.links != 0) EXPECT_EQ(cell.weight, 1.0f);
    EXPECT_EQ(data_.result.flags & kTheaterPathExists, 0);
}

TEST_F(TheaterGridTest, HostilesZoneAndExcludedTiles) {
    AddCreature(1, 1.0f, 1.0f, 1);
    AddCreature(2, -6.0f, -3.0f, 2, true, 1);
    AddCreature(3, 8.0f, -15.0f, 2, true, 1);
    AddCreature(4, -10.0f, 12.0f, 2, true, 1);
    AddCreature(5, 5.0f, 5.0f, 1, true, 1); // same team: not hostile
    Request(2, 1);
    TheaterOfOperations_BuildGrid(world_, &data_);
    // With all three hostiles in range the AI's own position (-6, -3) is a corner of the hull. The
    // crossing test counts it as inside: the edge from (8, -15) to (1, 1) passes on its right, and
    // the edge that ends at the corner is not counted.
    TheaterOfOperations_Evaluate(world_, &data_);
    // The AI stands inside the hull of the hero and three hostiles.
    EXPECT_NE(data_.result.flags & kTheaterInsideZone, 0);
    int enemyTiles = 0, inZone = 0;
    for (const TheaterCell& cell : data_.cells) {
        if ((cell.flags & kTheaterEnemyTile) != 0) {
            ++enemyTiles;
            EXPECT_EQ(cell.links, 0); // excluded
        }
        if ((cell.flags & kTheaterInZone) != 0) ++inZone;
    }
    EXPECT_GT(enemyTiles, 0);
    EXPECT_GT(inZone, 0);
    // Dropping a tile must also clear the bits that point at it from its neighbours.
    ExpectLinksSymmetric();
}
