// The navigation-mesh queries on the fixture's ground (a 50 x 50 m plane with a hole at
// [10, 14] x [10, 14], a ramp onto a platform) and its dynamic deck: nearest points over both
// meshes and their ties, nothing near, random points on one circle, raycasts on one mesh and
// across two, paths round the hole, two close points and a full corner buffer, paths across meshes with an
// end off the mesh and with the empty transfer graph, reaching a goal only along a whole path, and
// the filters' set-ups.
#include "nav/wyp_nav_query.h"

#include "core/system/debug_output.h"
#include "nav/tests/wyp_nav_world_fixture.h"
#include "nav/wyp_obstacle_volume.h"

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

namespace {

using navtest::NavWorldTest;
using navtest::ThreadFrameMemory;

// Adds an active static ground to the base world. The frame memory is a member, so it is in place
// before SetUp builds any tiles and goes only after TearDown has destroyed the contexts.
class NavQueryTest : public NavWorldTest {
protected:
    void SetUp() override {
        NavWorldTest::SetUp();
        const testsupport::NavFixture& nav = testsupport::NavFixtures();
        ground = Graph("NAV_Ground", nav.ground.record);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the ground
        // without checking it again. TearDown still runs.
        ASSERT_NE(ground, nullptr);
        svrImmediateScope immediate;
        ground->Activate();
        // Checked while the immediate scope is still open: the ground's tiles must already be in
        // the static mesh when a test body starts, since the tests query without waiting.
        ASSERT_GT(wypNavWorld::Get().staticMesh.TileCount(), 0);
    }
    // Turns plain coordinates into a location for the other calls. A miss shows only as polygon 0
    // with the position given back, so a test that needs a real point has to check the polygon or
    // the graph itself.
    NavMeshLocation At(float x, float y, float z) {
        wypNavQuery query;
        return query.FindNearestPointDefault(Vec4_Set(x, y, z, 1), filter);
    }
    ThreadFrameMemory frame;
    wypGraphClient* ground = nullptr;
    wypNavQueryFilter filter;
};

TEST_F(NavQueryTest, TheNearestPointLiesOnTheGroundAndNothingNearGivesThePositionBack) {
    const NavMeshLocation on = At(5, 1, 5);
    EXPECT_NE(on.polygon, 0u);
    // A null graph means that the point is on the static mesh; points on a moving mesh carry their
    // graph client.
    EXPECT_EQ(on.graph, nullptr);
    EXPECT_NEAR(on.y, 0.0f, 0.3f);
    EXPECT_NEAR(on.x, 5.0f, 1e-3f);
    EXPECT_EQ(on.w, 1.0f);

    const NavMeshLocation far = At(500, 0, 500);
    EXPECT_EQ(far.polygon, 0u);
    // Compared exactly, because a miss gives back the input position itself and not a computed
    // one.
    EXPECT_EQ(far.x, 500.0f);
    EXPECT_EQ(far.graph, nullptr);
    wypNavQuery query;
    // Nothing near is no mesh under the point (the older reading answered true here).
    EXPECT_FALSE(query.IsOnNavMesh(Vec4_Set(500, 0, 500, 1), filter));
    EXPECT_TRUE(query.IsOnNavMesh(Vec4_Set(5, 0.5f, 5, 1), filter));
    EXPECT_FALSE(query.IsOnNavMesh(Vec4_Set(12, 0, 12, 1), filter))
        << "the hole's middle is 2 m from the rim";

    // The margin alters the vertical reach of 1. With 0 the ground 0.8 below is found; with -0.5
    // only 0.5 is left, so the search misses and the probe's own height comes back.
    const Vec4 above = Vec4_Set(5, 0.8f, 5, 1), extents = Vec4_Set(10, 1, 10, 0);
    EXPECT_NE(query.FindNearestPointWithin(above, extents, 0.0f, filter).polygon, 0u);
    const NavMeshLocation beyond = query.FindNearestPointWithin(above, extents, -0.5f, filter);
    EXPECT_EQ(beyond.polygon, 0u) << "0.8 above the ground is beyond 1 - 0.5";
    EXPECT_EQ(beyond.y, 0.8f);

    NavMeshLocation creature;
    // This form takes no filter, yet for the same position it must choose the polygon that the
    // default filter gave above.
    wypNav_FindNearestPoint(&creature, Vec4_Set(5, 1, 5, 1));
    EXPECT_EQ(creature.polygon, on.polygon);
    // The frame stack's offset returns to 0 only when everything taken from it was given back, so
    // this one check at the end covers all the queries above, hits and misses alike.
    EXPECT_EQ(frame.Offset(), 0) << "every query gives its frame memory back";
}

TEST_F(NavQueryTest, AMovingGraphWinsOnlyWhenStrictlyNearerAndATieKeepsTheStaticMesh) {
    // The winner is the surface with the smaller distance to the probe. In the last row the probe
    // at -0.2 is 0.2 from the ground and 1.2 from the deck, so the ground wins though a deck is
    // present.
    struct Case {
        float lift, probeY;
        bool deckWins;
    } cases[] = {
        {1.0f, 1.2f, true},  // the deck 0.2 below, the ground 1.2
        {0.0f, 0.5f, false}, // the deck lies on the ground: equal distances
        {1.0f, -0.2f, false},
    };
    for (const Case& c : cases) {
        wypGraphClient* deck = Deck(c.lift);
        ASSERT_NE(deck, nullptr);
        const NavMeshLocation found = At(3, c.probeY, 3);
        EXPECT_NE(found.polygon, 0u);
        EXPECT_EQ(found.graph == deck, c.deckWins) << "lift " << c.lift << ", probe " << c.probeY;
        // The deck's height comes from its reference matrix alone, so a point left in the deck's
        // own space would show a height near 0 and not near the lift.
        if (c.deckWins) EXPECT_NEAR(found.y, c.lift, 0.3f) << "brought back to world space";
        // Each pass makes its own deck. Without this removal the next case would search the
        // earlier deck as well, and its distances would no longer be the ones in the table.
        svrImmediateScope immediate;
        deck->Deactivate();
        wypNavWorld::RemoveMovingGraph(deck);
    }
}

/// Gives the values in order, then 0.5.
class ListRandom final : public dtRandomEncapsulate {
public:
    explicit ListRandom(std::vector<float> values) : values_(std::move(values)) {}
    float NextFloat() override {
        // The bound is tested before the read, so running past the list is allowed and yields 0.5.
        const float v = next_ < values_.size() ? values_[next_] : 0.5f;
        // Advances even after the list has run out, so that drawn() counts every request and not
        // just the scripted ones.
        ++next_;
        return v;
    }
    // The test works out the number of tries from this count.
    size_t drawn() const { return next_; }

private:
    std::vector<float> values_;
    size_t next_ = 0;
};

TEST_F(NavQueryTest, RandomPointsInARadiusTryOneCircleTwentyTwoAndAHalfDegreesApart) {
    // From (25, 0, -28) at 20 m, starting at 270 degrees: the first tries stay more than 10 m
    // short of the ground's edge; the try that finds it lies on the same circle, a whole number
    // of 22.5-degree steps on.
    ListRandom random({0.75f});
    // Only the first draw is scripted: 0.75 of a full turn is the 270-degree start. The list is
    // then used up, so later draws from this source give 0.5.
    wypNavQuery query(&random);
    NavMeshLocation centre;
    centre.SetPosition(Vec4_Set(25, 0, -28, 1));
    // Both distances are 20, so whatever is drawn for a try's distance, its point stays on the 20
    // m circle.
    const NavMeshLocation found = query.FindRandomPointInRadius(centre, 20, 20, filter);
    ASSERT_NE(found.polygon, 0u);
    const int tries = int(random.drawn()) - 1; // the direction, then one distance per try
    // At least two tries must have failed first; otherwise the step between directions would
    // hardly be tested.
    ASSERT_GE(tries, 3);
    // The first try has no step added, hence tries - 1. If the fourth try were the one that hit,
    // the angle would be 270 + 67.5 = 337.5 degrees, and x would be 25 + 20 * sin(337.5) = about
    // 17.3. Sine goes with x here, so angle 0 points along +z.
    const float angle = (270.0f + 22.5f * float(tries - 1)) * 0.017453292f;
    // The nearest point to that try's point on the circle (the ground's eroded edge is ragged).
    EXPECT_NEAR(found.x, 25.0f + 20.0f * std::sin(angle), 1.0f) << tries << " tries";

    NavMeshLocation nowhere;
    nowhere.SetPosition(Vec4_Set(25, 0, -200, 1));
    EXPECT_EQ(query.FindRandomPointInRadius(nowhere, 5, 5, filter).polygon, 0u) << "16 tries, none near";

    const NavMeshLocation start = At(25, 0, 5);
    for (int i = 0; i < 8; ++i) {
        const NavMeshLocation around = query.FindRandomPointAroundCircle(start, 3.0f, filter);
        ASSERT_NE(around.polygon, 0u); // a point of a polygon the circle touches
        EXPECT_NEAR(around.y, 0.0f, 0.3f);
        EXPECT_NE(query.FindRandomPoint(filter).polygon, 0u);
    }
}

TEST_F(NavQueryTest, RaycastsReachAcrossOpenGroundStopAtTheHoleAndRefuseTwoMeshes) {
    NavMeshLocation buffer[100];
    wypNavRayHit hit;
    // The line z = 2 passes clear of the hole, so the ray reaches its end. A ray that hits nothing
    // reports FLT_MAX as its fraction and not 1, so the fraction must not be used as a distance
    // unchecked.
    EXPECT_TRUE(wypNav_RaycastSurface(At(2, 0, 2), At(20, 0, 2), filter, buffer, 100, &hit));
    EXPECT_EQ(hit.fraction, FLT_MAX);
    EXPECT_GT(hit.visited, 0);
    EXPECT_EQ(buffer[0].polygon, At(2, 0, 2).polygon) << "the start's polygon first";

    // The line z = 12 runs into the hole. Its nominal rim at x = 10 is 5 m along a 15 m ray, a
    // fraction of about a third; the checks leave room for the mesh's real edge.
    EXPECT_FALSE(wypNav_RaycastSurface100(At(5, 0, 12), At(20, 0, 12), filter, &hit));
    EXPECT_GT(hit.fraction, 0.0f);
    EXPECT_LT(hit.fraction, 1.0f);
    EXPECT_NEAR(std::fabs(hit.normal[0]), 1.0f, 0.05f) << "the hole's west rim faces along x";

    wypGraphClient* deck = Deck(1.0f);
    ASSERT_NE(deck, nullptr);
    const NavMeshLocation onDeck = At(3, 1.2f, 3);
    ASSERT_EQ(onDeck.graph, deck);
    NavMeshLocation untouched[4];
    // 99 is a marker: the refused raycast below must leave it in every entry.
    for (NavMeshLocation& l : untouched) l.polygon = 99;
    // The start is on the deck and the end on the static ground. The two belong to different
    // meshes, so the call returns false before it writes any polygon.
    EXPECT_FALSE(wypNav_RaycastSurface(onDeck, At(20, 0, 2), filter, untouched, 4, &hit));
    for (const NavMeshLocation& l : untouched) EXPECT_EQ(l.polygon, 99u) << "nothing written";
    const NavMeshLocation deckEnd = At(3.5f, 1.2f, 3.5f);
    ASSERT_EQ(deckEnd.graph, deck);
    EXPECT_TRUE(wypNav_RaycastSurface100(onDeck, deckEnd, filter, &hit)) << "on the deck's own mesh";
}

TEST_F(NavQueryTest, RandomPointsInARectangleStayInsideItOnPolygonsReachedThroughIt) {
    // Frame offsets: u along the facing (x/z), v along R = (F.z, -F.x).
    auto inFrame = [](const NavMeshLocation& p, float cx, float cz, float fx, float fz, float* u, float* v) {
        // The facings in the table need not be unit length. For (1, 1) the length is about 1.414,
        // and without the division u and v would come out too large by that factor and fail the
        // bounds below.
        const float n = std::sqrt(fx * fx + fz * fz);
        fx /= n;
        fz /= n;
        *u = (p.x - cx) * fx + (p.z - cz) * fz;
        *v = (p.x - cx) * fz - (p.z - cz) * fx;
    };
    // The depth is measured along the facing and the width across it, both in full and centred on
    // the point: a depth of 10 allows u from -5 to 5.
    struct Case {
        float cx, cz, fx, fz, depth, width;
        // Also decides whether the spread is checked: only rows above 30 are. The first row's
        // 30.01 is the centre at 25 plus half the depth of 10, with a little slack.
        float maxX; // the points found lie at x <= maxX
        const char* what;
    } cases[] = {
        {25, 5, 1, 0, 10, 2, 30.01f, "along x on open ground"},
        {25, 5, 1, 1, 8, 1, 50, "diagonal"},
        {25, 5, 0, 0, 6, 0.5f, 50, "no horizontal facing: along z"},
        // Across the hole: the east side is reached only round the hole, outside the rectangle.
        {9, 12, 1, 0, 14, 1, 10.3f, "across the hole"},
    };
    for (const Case& c : cases) {
        wypNavQuery query; // the thread's own source
        const NavMeshLocation centre = At(c.cx, 0, c.cz);
        ASSERT_NE(centre.polygon, 0u) << c.what;
        // Starting both at 0, the centre, means that the spread checks pass only if points were
        // really found on both sides of it.
        float lowU = 0, highU = 0;
        // The source is not scripted here, so the number of draws carries the spread check. With
        // an even spread, the chance that 64 points all miss an outer quarter is 0.75 to the power
        // 64, about one in a hundred million.
        for (int i = 0; i < 64; ++i) {
            const NavMeshLocation p = query.FindRandomPointInRectangle(centre, Vec4_Set(c.fx, 0, c.fz, 0),
                                                                       c.depth, c.width, filter);
            ASSERT_NE(p.polygon, 0u) << c.what;
            EXPECT_EQ(p.graph, nullptr);
            EXPECT_NEAR(p.y, 0.0f, 0.3f) << c.what;
            EXPECT_LE(p.x, c.maxX) << c.what;
            float u, v;
            // A facing of zero is replaced by +z before measuring, as the lambda would otherwise
            // divide by a length of 0. It has to match the direction that the query falls back to.
            inFrame(p, centre.x, centre.z, c.fx == 0 && c.fz == 0 ? 0.0f : c.fx,
                    c.fx == 0 && c.fz == 0 ? 1.0f : c.fz, &u, &v);
            EXPECT_LE(std::fabs(u), 0.5f * c.depth + 1e-3f) << c.what;
            EXPECT_LE(std::fabs(v), 0.5f * c.width + 1e-3f) << c.what;
            lowU = std::fmin(lowU, u);
            highU = std::fmax(highU, u);
        }
        // The row across the hole must be left out. Its points stop at x = 10.3, so u is at most
        // about 1.3 from the centre at 9, while a quarter of its depth of 14 would ask for 3.5.
        if (c.maxX > 30) {
            EXPECT_LT(lowU, -0.25f * c.depth) << c.what << ": spread over the rectangle";
            EXPECT_GT(highU, 0.25f * c.depth) << c.what << ": spread over the rectangle";
        }
    }
    wypNavQuery query;
    const NavMeshLocation centre = At(25, 0, 5);
    NavMeshLocation nowhere;
    // The same place as centre, but with only a position set. The query needs the start's polygon
    // and does not look one up from the position.
    nowhere.SetPosition(Vec4_Set(25, 0, 5, 1));
    const Vec4 x = Vec4_Set(1, 0, 0, 0);
    EXPECT_EQ(query.FindRandomPointInRectangle(centre, x, 0, 2, filter).polygon, 0u) << "no depth";
    EXPECT_EQ(query.FindRandomPointInRectangle(centre, x, 2, std::nanf(""), filter).polygon, 0u);
    EXPECT_EQ(query.FindRandomPointInRectangle(centre, x, INFINITY, 2, filter).polygon, 0u);
    EXPECT_EQ(query.FindRandomPointInRectangle(nowhere, x, 2, 2, filter).polygon, 0u) << "no polygon";
    // With no include flags no polygon can pass, so not even the one under the start is accepted.
    wypNavQueryFilter none(0, 0, 0, 0);
    EXPECT_EQ(query.FindRandomPointInRectangle(centre, x, 2, 2, none).polygon, 0u) << "the start refused";

    // On a moving graph, the point comes back in world space and keeps the graph (as the circle's).
    wypGraphClient* deck = Deck(1.0f);
    ASSERT_NE(deck, nullptr);
    const NavMeshLocation onDeck = At(3, 1.2f, 3);
    ASSERT_EQ(onDeck.graph, deck);
    const NavMeshLocation inRect = query.FindRandomPointInRectangle(onDeck, x, 2, 2, filter);
    const NavMeshLocation inCircle = query.FindRandomPointAroundCircle(onDeck, 1.0f, filter);
    for (const NavMeshLocation& p : {inRect, inCircle}) {
        ASSERT_NE(p.polygon, 0u);
        EXPECT_EQ(p.graph, deck);
        EXPECT_NEAR(p.y, 1.0f, 0.3f);
    }
    // The rectangle is 2 m deep and centred at x = 3, so x must lie from 2 to 4. This holds in
    // world space because the deck is only raised, not moved sideways.
    EXPECT_NEAR(inRect.x, 3.0f, 1.0f + 1e-3f);
    EXPECT_EQ(frame.Offset(), 0);
}

TEST_F(NavQueryTest, ARayProbeMeetsTheNearestSurfaceOverEveryMesh) {
    // The second triple is the whole ray, not a unit direction: its length is the reach. The
    // slanted ray falls 6 from a height of 3, so it meets the ground halfway, at x = 2 + 10 = 12.
    // The short one ends at height 1 and meets nothing.
    struct Case {
        float px, py, pz, dx, dy, dz;
        bool hit;
        // The expected point; for a miss it is the ray's own origin.
        float x, y, z;
        const char* what;
    } cases[] = {
        {5, 5, 5, 0, -10, 0, true, 5, 0, 5, "straight down"},
        {5, -5, 5, 0, 10, 0, true, 5, 0, 5, "from below: both faces"},
        {12, 5, 12, 0, -10, 0, false, 12, 5, 12, "over the hole"},
        {5, 5, 5, 0, -4, 0, false, 5, 5, 5, "too short"},
        {2, 3, 2, 20, -6, 0, true, 12, 0, 2, "slanted"},
        {5, 3, 1, 0, -6, 40, true, 5, 0, 21, "into the next tile"},
        {5, 5, 5, NAN, -10, 0, false, 5, 5, 5, "no direction"},
        {5, 5, 5, 1e30f, -10, 0, false, 5, 5, 5, "far past every mesh"},
    };
    for (const Case& c : cases) {
        const NavMeshLocation found =
            wypNav_RayProbe(Vec4_Set(c.px, c.py, c.pz, 1), Vec4_Set(c.dx, c.dy, c.dz, 0), filter);
        EXPECT_EQ(found.polygon != 0, c.hit) << c.what;
        EXPECT_EQ(found.graph, nullptr) << c.what;
        // A miss must return the origin exactly, so its tolerance is 0. A hit needs more room
        // sideways than in height: on the slanted ray, a surface 0.3 m off in height moves the
        // meeting point by 1 m in x.
        EXPECT_NEAR(found.x, c.x, c.hit ? 1.5f : 0.0f) << c.what;
        EXPECT_NEAR(found.y, c.y, c.hit ? 0.3f : 0.0f) << c.what;
        EXPECT_NEAR(found.z, c.z, c.hit ? 1.5f : 0.0f) << c.what;
    }
    wypNavQueryFilter none(0, 0, 0, 0);
    EXPECT_EQ(wypNav_RayProbe(Vec4_Set(5, 5, 5, 1), Vec4_Set(0, -10, 0, 0), none).polygon, 0u)
        << "no polygon passes";

    wypGraphClient* deck = Deck(1.0f);
    ASSERT_NE(deck, nullptr);
    // From a height of 5 the deck is met after 4 m and the ground after 5 m, both within the 10 m
    // ray, so the choice depends on comparing hits from different meshes.
    const NavMeshLocation above = wypNav_RayProbe(Vec4_Set(3, 5, 3, 1), Vec4_Set(0, -10, 0, 0), filter);
    EXPECT_EQ(above.graph, deck) << "the deck lies nearer along the ray than the ground";
    EXPECT_NEAR(above.y, 1.0f, 0.3f);
    // Starts at 0.5, below the deck at 1 and heading away from it, so the deck must not count
    // although it is close.
    const NavMeshLocation under = wypNav_RayProbe(Vec4_Set(3, 0.5f, 3, 1), Vec4_Set(0, -10, 0, 0), filter);
    EXPECT_NE(under.polygon, 0u);
    EXPECT_EQ(under.graph, nullptr) << "below the deck the ground is met";
}

TEST_F(NavQueryTest, TheRaycastFormsAgreeAndAQueryObjectOfAnotherMeshIsRefused) {
    dtNavMeshQuery* own = wypNav_QueryObject(wypNavWorld::Get().staticMesh.mesh, true);
    ASSERT_NE(own, nullptr);
    // One ray that arrives and one that the hole stops, so the forms are compared on both results.
    // The locations are looked up before the deck exists and are on the static mesh.
    const struct {
        NavMeshLocation start, end;
    } cases[] = {{At(2, 0, 2), At(20, 0, 2)}, {At(5, 0, 12), At(20, 0, 12)}};
    for (const auto& c : cases) {
        // Separate buffers, so one form's output cannot stand in for another's.
        NavMeshLocation plain[100], with[100], noHit[100];
        wypNavRayHit a, b;
        const bool reached = wypNav_RaycastSurface(c.start, c.end, filter, plain, 100, &a);
        // This form takes no buffer size; the buffer given here has 100 entries like the others.
        EXPECT_EQ(wypNav_RaycastSurfaceWith(own, c.start, c.end, filter, with, &b), reached);
        EXPECT_EQ(b.fraction, a.fraction);
        // Must be fatal: the loop below reads as many entries from every buffer as the plain form
        // visited.
        ASSERT_EQ(b.visited, a.visited);
        // Starts at -1, a count no raycast gives, so a call that failed to write it would be
        // noticed.
        int32_t visited = -1;
        EXPECT_EQ(wypNav_RaycastSurfaceNoHit(c.start, c.end, filter, noHit, 100, &visited), reached);
        ASSERT_EQ(visited, a.visited);
        for (int32_t i = 0; i < a.visited; ++i) {
            EXPECT_EQ(with[i].polygon, plain[i].polygon);
            EXPECT_EQ(noHit[i].x, plain[i].x);
        }
    }
    wypGraphClient* deck = Deck(1.0f);
    ASSERT_NE(deck, nullptr);
    dtNavMeshQuery* deckQuery = wypNav_QueryObject(deck->privateMesh.mesh, false);
    NavMeshLocation untouched[100];
    for (NavMeshLocation& l : untouched) l.polygon = 99;
    // The query object belongs to the deck's mesh while both points are on the static one, so the
    // call is refused. The null query object on the next line is refused in the same way.
    EXPECT_FALSE(wypNav_RaycastSurfaceWith(deckQuery, At(2, 0, 2), At(20, 0, 2), filter, untouched, nullptr));
    EXPECT_FALSE(wypNav_RaycastSurfaceWith(nullptr, At(2, 0, 2), At(20, 0, 2), filter, untouched, nullptr));
    EXPECT_EQ(untouched[0].polygon, 99u) << "nothing written";
    const NavMeshLocation onDeck = At(3, 1.2f, 3), deckEnd = At(3.5f, 1.2f, 3.5f);
    // The same query object works for two points on its own mesh. Both outputs are null here: a
    // caller who wants only the answer may leave them out.
    EXPECT_TRUE(wypNav_RaycastSurfaceWith(deckQuery, onDeck, deckEnd, filter, nullptr, nullptr));

    // The nearest point within a margin with the caller's query object answers as the plain form.
    wypNavQuery query;
    const Vec4 above = Vec4_Set(5, 0.8f, 5, 1), extents = Vec4_Set(10, 1, 10, 0);
    // The two margins cover a hit and a miss: the ground 0.8 below is within 1 but not within 0.5.
    for (const float margin : {0.0f, -0.5f})
        EXPECT_EQ(query.FindNearestPointWithin(own, above, extents, margin, filter).polygon,
                  query.FindNearestPointWithin(above, extents, margin, filter).polygon);
    EXPECT_EQ(frame.Offset(), 0);
}

// A global, because the sink is a plain function pointer and has no place for state.
std::string g_debugText;
void CaptureDebug(const char* text) {
    // Appends, so the text is complete even if it arrives in several pieces. For this reason the
    // test clears it before each print.
    g_debugText += text;
}

TEST(NavDebugPrintf, FormatsIntoAThousandAndTwentyFourBytes) {
    // The sink outlives this test, so the earlier one is kept and put back at the end; otherwise
    // later tests' debug text would go on collecting in the global string.
    const tb::DebugSink previous = tb::SetDebugSink(&CaptureDebug);
    g_debugText.clear();
    wypNav_DebugPrintf("navigation: %d tiles\n", 12);
    EXPECT_EQ(g_debugText, "navigation: 12 tiles\n");
    g_debugText.clear();
    const std::string longText(3000, 'x');
    wypNav_DebugPrintf("%s", longText.c_str());
    EXPECT_EQ(g_debugText, std::string(1023, 'x')) << "cut, and terminated";
    tb::SetDebugSink(previous);
}

TEST_F(NavQueryTest, PathsGoRoundTheHoleAndKeepTheirGoalInAFullBuffer) {
    NavMeshLocation corners[100];
    const NavMeshLocation start = At(5, 0, 12), goal = At(20, 0, 12);
    const int32_t n = wypNav_FindPathOnMesh(start, goal, filter, corners, 100);
    // The straight line along z = 12 is blocked by the hole, so the path needs at least the start,
    // one turn and the goal.
    ASSERT_GE(n, 3) << "round a corner of the hole";
    EXPECT_NEAR(corners[0].x, 5.0f, 1e-3f);
    EXPECT_NEAR(corners[n - 1].x, 20.0f, 1e-3f);
    EXPECT_EQ(corners[n - 1].polygon, goal.polygon);
    // The box checked is the hole drawn in by 0.5 m on each side, which lets corners lie on the
    // rim without failing.
    for (int32_t i = 0; i < n; ++i)
        EXPECT_FALSE(corners[i].x > 10.5f && corners[i].x < 13.5f && corners[i].z > 10.5f &&
                     corners[i].z < 13.5f);
    // The straight distance is 15. A detour past nominal rim corners at (10, 10) and (14, 10) is
    // about 5.4 + 4 + 6.3 = 15.7, so 3 m covers the mesh's wider edge but not a long way round.
    EXPECT_NEAR(wypNav_PathLength(corners, n), 15.0f, 3.0f);

    NavMeshLocation full[100];
    // The boundary case: a buffer with no entry to spare still receives the whole path. With one
    // entry fewer, below, the count returned must be smaller than n.
    EXPECT_EQ(wypNav_FindPathOnMesh(start, goal, filter, full, n), n)
        << "exactly as many corners as the path has";
    EXPECT_NEAR(full[n - 1].x, 20.0f, 1e-3f) << "the goal is kept";
    EXPECT_LT(wypNav_FindPathOnMesh(start, goal, filter, full, n - 1), n);

    // Two points closer than sqrt(0.1): both corners, polygons or not.
    NavMeshLocation a, b;
    // Both points are far off the ground and have no polygon. Their squared distance is 0.04 +
    // 0.01 = 0.05, under the limit of 0.1, so they are joined directly.
    a.SetPosition(Vec4_Set(300, 5, 300, 1));
    b.SetPosition(Vec4_Set(300.2f, 5, 300.1f, 1));
    ASSERT_EQ(wypNav_FindPathOnMesh(a, b, filter, corners, 100), 2);
    EXPECT_EQ(corners[1].x, 300.2f);
    // A start with no polygon: the single start corner.
    EXPECT_EQ(wypNav_FindPathOnMesh(a, goal, filter, corners, 100), 1);
}

// Counts the calls and never resets, so the test below compares running totals: a total that stays
// the same means that the last path reached its goal.
class RecordingOwner final : public wypNavPathOwner {
public:
    void OnGoalUnreachable() override { ++told; }
    int told = 0;
};

TEST_F(NavQueryTest, PathsAcrossMeshesNeedBothEndsAndTakeTheDirectPathWithoutATransferGraph) {
    NavMeshLocation corners[100], direct[100];
    RecordingOwner owner;
    NavMeshLocation off;
    off.SetPosition(Vec4_Set(300, 0, 300, 1));
    const NavMeshLocation start = At(5, 0, 12), goal = At(20, 0, 12);
    // With a goal that has no polygon, only the start's corner comes back and the owner is told
    // once.
    EXPECT_EQ(wypNav_FindPath(start, off, filter, corners, 100, &owner), 1);
    EXPECT_EQ(corners[0].x, start.x);
    EXPECT_EQ(owner.told, 1);

    const int32_t n = wypNav_FindPath(start, goal, filter, corners, 100, &owner);
    EXPECT_EQ(owner.told, 1) << "reached";
    // Must be fatal: the loop compares n corners with the direct path's buffer, which would
    // otherwise hold fewer valid ones.
    ASSERT_EQ(n, wypNav_FindPathOnMesh(start, goal, filter, direct, 100));
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(corners[i].x, direct[i].x);

    // Onto the deck, raised 1 m: a transfer point on each mesh, the second within 2 m of height.
    wypGraphClient* deck = Deck(1.0f);
    ASSERT_NE(deck, nullptr);
    const NavMeshLocation onDeck = At(3, 1.2f, 3);
    ASSERT_EQ(onDeck.graph, deck);
    const int32_t across = wypNav_FindPath(At(20, 0, 3), onDeck, filter, corners, 100, &owner);
    // A path over two meshes has at least the start, a transfer point and the goal, and its last
    // corner must carry the deck's graph.
    ASSERT_GE(across, 3);
    EXPECT_EQ(corners[across - 1].graph, deck);
    EXPECT_NEAR(corners[across - 1].x, 3.0f, 0.05f);
    EXPECT_EQ(owner.told, 1);
    // Raised 5 m: the transfer points differ by more than 2 and the path stops at the first.
    deck->reference.r[3] = Vec4_Set(0, 5, 0, 1);
    // The deck was moved by writing its reference alone. Finding it at the new height shows that
    // the search reads the reference anew, with no rebuild of the deck's tiles.
    const NavMeshLocation high = At(3, 5.2f, 3);
    ASSERT_EQ(high.graph, deck);
    const int32_t stopped = wypNav_FindPath(At(20, 0, 3), high, filter, corners, 100, &owner);
    // The last corner is still on the static mesh, so the path ended before changing meshes, and
    // the owner is told for the second time.
    EXPECT_EQ(corners[stopped - 1].graph, nullptr);
    EXPECT_EQ(owner.told, 2);
}

// Reaching needs the whole path: a walk from the end of a cut path would stay in its polygon.
TEST_F(NavQueryTest, AWalkerReachesItsGoalOnlyAlongAWholePath) {
    // The deck has to exist before the table is built: the table's goal at (3, 5.2, 3) is looked
    // up on it as the row is initialised.
    wypGraphClient* deck = Deck(5.0f);
    ASSERT_NE(deck, nullptr);
    NavMeshLocation off;
    off.SetPosition(Vec4_Set(300, 0, 300, 1));
    const struct {
        const char* what;
        NavMeshLocation start, goal;
        // How many corners the path may use. The same trip round the hole succeeds with 64 and
        // fails with 2, since it needs at least 3; the goal across the tile border needs exactly
        // 3.
        int32_t capacity;
        bool reaches;
    } cases[] = {
        {"round the hole", At(5, 0, 12), At(20, 0, 12), 64, true},
        {"more corners than the buffer", At(5, 0, 12), At(20, 0, 12), 2, false},
        {"across a tile border: a corner on it, then the goal", At(20, 0, 3), At(30, 0, 3), 3, true},
        {"the same cut at the border", At(20, 0, 3), At(30, 0, 3), 2, false},
        {"up onto the deck 5 m above: the path stops at the transfer point", At(20, 0, 3), At(3, 5.2f, 3), 64,
         false},
        {"a goal off the mesh", At(5, 0, 12), off, 64, false},
        {"no buffer", At(5, 0, 12), At(20, 0, 12), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(wypNav_PathReaches(c.start, c.goal, filter, c.capacity), c.reaches);
    }
}

TEST(NavQueryFilter, SetUpsAndFlagNames) {
    struct Case {
        // A pointer to a member function, so that one loop can run every set-up through the same
        // checks.
        void (wypNavQueryFilter::*init)();
        uint16_t include, exclude, offInclude, offExclude;
    } cases[] = {
        {&wypNavQueryFilter::InitDefault, 0x8077, 0, 0x00FE, 0},
        {&wypNavQueryFilter::InitNoFlying, 0x8057, 0, 0x00FE, 0},
        {&wypNavQueryFilter::InitAcceptAll, 0xFFFF, 0, 0xFFFF, 0},
    };
    for (const Case& c : cases) {
        // Starts from values that no set-up leaves behind, and from an area cost of 9, so a field
        // that a set-up forgot to write would fail its check.
        wypNavQueryFilter f(1, 2, 3, 4);
        f.setAreaCost(5, 9.0f);
        (f.*c.init)();
        EXPECT_EQ(f.getIncludeFlags(), c.include);
        EXPECT_EQ(f.getExcludeFlags(), c.exclude);
        EXPECT_EQ(f.offMeshInclude, c.offInclude);
        EXPECT_EQ(f.offMeshExclude, c.offExclude);
        EXPECT_EQ(f.getAreaCost(5), 1.0f);
        EXPECT_EQ(f.leashZone, nullptr);
    }
    wypNavQueryFilter a, b;
    // The cleared off-mesh flags and the changed area cost must not matter to SameFlags, which
    // still answers true below. Changing the exclude flags is what makes the two differ.
    b.ClearOffMeshInclude();
    b.setAreaCost(3, 4.0f);
    EXPECT_TRUE(a.SameFlags(b));
    b.SetExcludeFlags(kNavNoEnemy);
    EXPECT_FALSE(a.SameFlags(b));
    dtPoly ground{}, link{};
    // The polygon has an included flag as well as the one that b excludes. It must be refused: one
    // excluded flag outweighs any included one.
    ground.flags = kNavWalkable | kNavNoEnemy;
    link.flags = kNavOver;
    // The type decides which pair of flags is tested. The polygon zeroed above is an ordinary
    // ground one and uses the normal flags; this one uses the off-mesh flags, which b has cleared.
    link.setType(DT_POLYTYPE_OFFMESH_CONNECTION);
    EXPECT_FALSE(b.Passes(&ground));
    EXPECT_TRUE(a.Passes(&link));
    EXPECT_FALSE(b.Passes(&link)) << "no off-mesh connection passes";
    // The union catches a flag missing from the name table or one added to it without updating
    // this test.
    uint32_t all = 0;
    for (const wypNavFlagName& name : kWypNavFlagNames) all |= name.flag;
    EXPECT_EQ(all, 0x83F7u);
    // Fixes the table's order as well, for code that finds a name by its index.
    EXPECT_STREQ(kWypNavFlagNames[9].name, "Walkable");
}

TEST(NavObstacleVolume, ContainmentAndClampingByType) {
    wypObstacleVolume v;
    // Scales by 2, 4 and 2 and then moves to (10, 0, 10), so each expected number can be traced:
    // the cylinder's radius of 1 becomes 2, its height runs from 0 to 4, and the box's half width
    // of 0.5 becomes 1, giving x from 9 to 11.
    v.world = Mat44_FromRows(Vec4_Set(2, 0, 0, 0), Vec4_Set(0, 4, 0, 0), Vec4_Set(0, 0, 2, 0),
                             Vec4_Set(10, 0, 10, 1));
    struct Case {
        uint8_t type;
        float x, y, z;
        bool inside;
    } cases[] = {
        {kObstacleCone, 11.9f, 0.1f, 10, true}, // near the apex, within the radius: the cylinder's test
        {kObstacleCylinder, 11.9f, 3.9f, 10, true}, {kObstacleCylinder, 12.1f, 1, 10, false},
        {kObstacleCylinder, 10, 4.1f, 10, false},   {kObstacleBox, 10.9f, 1, 10, true},
        {kObstacleBox, 11, 1, 10, false},                                  // on the face: strict bounds
        {kObstacleBox, 10, 0, 10, false},           {7, 10, 1, 10, false}, // no volume
    };
    for (const Case& c : cases) {
        // The matrix is shared by all rows; only the type changes, so differing answers come from
        // the shape alone.
        v.type = c.type;
        EXPECT_EQ(v.ContainsPoint(Vec4_Set(c.x, c.y, c.z, 1)), c.inside)
            << int(c.type) << " at " << c.x << ", " << c.y << ", " << c.z;
    }
    v.type = kObstacleCylinder;
    // The cylinder brings the point in to the rim at 10 + 2 = 12 and also sets it down at the
    // base: y becomes 0 although 3 lies within the height. The box below keeps heights and only
    // limits them, so 9 becomes 4.
    const Vec4 rim = v.ClampPoint(Vec4_Set(20, 3, 10, 1));
    EXPECT_NEAR(Vec4_GetX(rim), 12.0f, 1e-4f);
    EXPECT_NEAR(Vec4_GetY(rim), 0.0f, 1e-4f);
    v.type = kObstacleBox;
    const Vec4 inside = v.ClampPoint(Vec4_Set(10.5f, 2, 10.2f, 1));
    EXPECT_NEAR(Vec4_GetX(inside), 10.5f, 1e-4f) << "a point inside stays";
    const Vec4 clamped = v.ClampPoint(Vec4_Set(20, 9, 10, 1));
    EXPECT_NEAR(Vec4_GetX(clamped), 11.0f, 1e-4f);
    EXPECT_NEAR(Vec4_GetY(clamped), 4.0f, 1e-4f);
    Vec4 lo, hi;
    // The type is still the box, so the bounds are its own: x starts at 10 - 1 = 9 and y ends at
    // 4.
    v.GetWorldBounds(&lo, &hi);
    EXPECT_NEAR(Vec4_GetX(lo), 9.0f, 1e-4f);
    EXPECT_NEAR(Vec4_GetY(hi), 4.0f, 1e-4f);
}

} // namespace
