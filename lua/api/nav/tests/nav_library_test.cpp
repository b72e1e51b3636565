// The "NavMesh" library on the fixtures' ground: the flag tables, the closest-location family with
// its range box, the surface rays from a location (an empty one included), the random points in
// a radius and a rectangle, paths (round the hole, towards a goal off the mesh), points on a path
// and the closest reachable location.
#include "lua/api/nav/tests/nav_test_world.h"

namespace {

using navluatest::NavLuaTest;

// Gives a script the filter's three masks as plain integers, so the flag reading can be checked
// without running a query.
int FilterOf(lua_State* L) {
    wypNavQueryFilter filter;
    LuaReadNavFilter(&filter, L, 1);
    lua_pushinteger(L, filter.getIncludeFlags());
    lua_pushinteger(L, filter.getExcludeFlags());
    lua_pushinteger(L, filter.offMeshInclude);
    return 3;
}

// Makes a location with coordinates but no polygon, which shows that the queries judge a location
// by its polygon and not by its position.
int EmptyLocation(lua_State* L) {
    NavMeshLocation* at = LuaNewNavMeshLocation(L);
    at->x = 5;
    at->z = 5;
    return 1;
}

class NavLibraryTest : public NavLuaTest {
protected:
    void SetUp() override {
        NavLuaTest::SetUp();
        lua_register(L, "FilterOf", FilterOf);
        lua_register(L, "EmptyLocation", EmptyLocation);
        // V and At become globals that the scripts of every test below use. The empty result means
        // that the chunk ran without an error.
        ASSERT_EQ(Run("V = Vector.New function At(x, y, z) return NavMesh.ClosestLocation(V(x, y, z)) end"),
                  "");
    }
};

// The masks are expected in decimal: 32855 is 0x8057 and 254 is 0xFE. The five keys of the last
// row add up to 87, or 0x57, which together with the 32768 of Walkable is the default ground mask.
// The row with Walkable = 0 shows Lua truth at work, as 0 counts as true there and includes the
// bit. An empty table is not the same as none: it leaves both ground masks at 0.
TEST_F(NavLibraryTest, FlagTablesEmptyTheGroundMasksAndReadLuaTruth) {
    const struct {
        const char* table;
        const char* flags; // include, exclude, link include
    } cases[] = {
        {"nil", "32855 0 254"}, // 0x8057, no table
        {"5", "32855 0 254"},
        {"{}", "0 0 254"},
        {"{Walkable = true, NavNoEnemy = false}", "32768 128 254"},
        {"{Walkable = 0, NavFlying = 'yes', NavNoSon = false, NavNoVarek = false}", "32800 768 254"},
        {"{NavUp = true, NavOver = true, NavOnto = true, NavJump = true, NavOneWayDown = true}", "87 0 254"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(std::string("return FilterOf(") + c.table + ")"), c.flags) << c.table;
}

TEST_F(NavLibraryTest, ClosestLocationKeepsToItsRangeAndClosestPointGivesNoValueForNothing) {
    // The height is compared with a margin, because the mesh surface need not lie exactly on the
    // ground, while x must come back unchanged.
    EXPECT_EQ(Run("local at = At(5, 1, 5) return at ~= nil, math.abs(at.Position.y) < 0.3, at.Position.x"),
              "true true 5");
    // The Range rows start 2 above the ground. A range of 1 falls short even with the slack, 2.02
    // reaches it, and V(1, 3, 1) reaches it through its y part alone. Rows with select('#', ...)
    // count the returned values, which tells returning nothing (0) from returning one nil (1).
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        // The 10-unit search finds the ground 2 below; the Range box of 1 does not reach it.
        {"return NavMesh.ClosestLocation(V(5, 2, 5), {Range = 1})", "nil"},
        {"return NavMesh.ClosestLocation(V(5, 2, 5), {Range = V(1, 3, 1)}) ~= nil", "true"},
        {"return NavMesh.ClosestLocation(V(5, 2, 5), {Range = 2.02}) ~= nil", "true"}, // +0.05 slack
        {"return NavMesh.ClosestLocation(V(500, 0, 500))", "nil"},
        {"return NavMesh.ClosestLocation(V(5, 0, 5), {Filter = {}})", "nil"}, // nothing passes
        {"return select('#', NavMesh.ClosestPoint(V(500, 0, 500)))", "0"},
        {"return NavMesh.ClosestPoint(V(5, 1, 5)).z", "5"},
        {"return NavMesh.ClosestLocation(V(5, 1, 5), {Range = 'wide'})",
         "error: bad option 'Range' (number expected, got string)"},
        {"return NavMesh.ClosestLocation(5)",
         "error: Failed to unbox argument 1 as a 'Vector' during method call -- got a 'number' instead"},
        {"local at = NavMesh.ClosestLocationVertically(V(5, 1, 5)) return math.abs(at.Position.y) < 0.3",
         "true"}, // the snapped start's position, the polygon under it
        {"return select('#', NavMesh.ClosestLocationVertically(V(500, 0, 500)))", "0"},
        {"return NavMesh.IsOnNavMesh(V(5, 0.5, 5)), NavMesh.IsOnNavMesh(V(12, 0, 12))", "true false"},
        {"return NavMesh.IsOnNavMesh(V(5, 0.5, 5), {}), NavMesh.IsOnNavMesh(V(5, 0.5, 5), {Walkable = true})",
         "false true"}, // the flags come from the table itself
        {"return NavMesh.FindObstacle('Nobody'), select('#', NavMesh.DrawPath(1, {}, 'x'))", "nil 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.result) << c.script;
    // Also covers the rows that raise: their errors must give the frame memory back too.
    EXPECT_EQ(frame.Offset(), 0) << "every query gave the frame stack back";
}

TEST_F(NavLibraryTest, RaysFromALocationReachOrStopAtTheRimAndAnEmptyOneCastsNothing) {
    // A ray that arrives returns true alone, while one that is stopped returns false and the
    // fraction it covered; an empty location gives -1. The ray from x 5 to x 20 is 15 long, so a
    // fraction between 0.2 and 0.5 puts the rim between x 8 and 12.5. The extra parentheses in
    // some rows cut the result to its first value, leaving the fraction out of the comparison.
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"return At(2, 0, 2):Raycast(V(8, 0, 4))", "true"},
        {"local ok, f = At(5, 0, 12):Raycast(V(20, 0, 12)) return ok, f > 0.2 and f < 0.5", "false true"},
        {"return EmptyLocation():Raycast(V(8, 0, 4))", "false -1"},
        // A flag table replaces the defaults: with the ground excluded the same ray stops.
        {"return At(2, 0, 2):Raycast(V(45, 0, 5)), (At(2, 0, 2):Raycast(V(45, 0, 5), {Walkable = false}))",
         "true false"},
        {"return (At(2, 0, 2):RaycastToCircle(V(45, 0, 5), 1, {Walkable = false}))", "false"},
        // The target lies nearer than the radius: the ray ends where it starts.
        {"return At(5, 0, 12):RaycastToCircle(V(7, 0, 12), 5)", "true"},
        {"local ok, f = At(5, 0, 12):RaycastToCircle(V(20, 0, 12), 4) return ok, f > 0.2 and f < 0.6",
         "false true"},
        {"return At(2, 0, 2):Raycast(5)",
         "error: Failed to unbox argument 2 as a 'Vector' during method call -- got a 'number' instead"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.result) << c.script;
}

TEST_F(NavLibraryTest, RandomPointsStayInTheirRadiusOrRectangleAndTheRectangleNeedsAFacing) {
    // One random point would prove little, so twenty are drawn. The first bad one ends the loop
    // and returns its number, which then shows up in the failure text.
    EXPECT_EQ(Run("local c = At(30, 0, 30) for i = 1, 20 do local p = c:FindConnectedLocationInRadius(3) "
                  "if p == nil or math.abs(p.y) > 0.3 then return 'out', i end end return 'in'"),
              "in");
    // With the facing along x, Depth 6 extends 3 to each side in x and Width 2 extends 1 to each
    // side in z. The limits 3.01 and 1.01 add a small margin for rounding.
    EXPECT_EQ(
        Run("local c = At(30, 0, 30) for i = 1, 20 do "
            "local p = c:FindConnectedLocationInRectangle({Width = 2, Depth = 6, Facing = V(1, 0, 0)}) "
            "if p == nil or math.abs(p.x - 30) > 3.01 or math.abs(p.z - 30) > 1.01 then return 'out', i end "
            "end return 'in'"),
        "in");
    // An empty filter table includes no flags, so no polygon passes and the call returns no value
    // at all.
    EXPECT_EQ(Run("return select('#', At(30, 0, 30):FindConnectedLocationInRadius(3, {}))"), "0");
    // Position may be left out but Facing may not. The -1 in the message is the stack place of the
    // field just read, not an argument of the call.
    EXPECT_EQ(Run("return At(30, 0, 30):FindConnectedLocationInRectangle({Width = 2, Depth = 6, Position = "
                  "V(1, 0, 1)})"),
              "error: Failed to unbox argument -1 as a 'Vector' during method call -- got a 'nil' instead");
    EXPECT_EQ(Run("return At(30, 0, 30):FindConnectedLocationInRectangle({Depth = 6, Facing = V(1, 0, 0)})"),
              "error: bad field 'Width' (number expected, got nil)");
    EXPECT_EQ(frame.Offset(), 0);
}

TEST_F(NavLibraryTest, PathsGoRoundTheHoleAndAGoalOffTheMeshLeavesTheStartAlone) {
    // The straight line from z 5 to z 20 is 15 long. More than two corners and a greater length
    // show that the path bends round the hole, and the last corner shows that it still arrives.
    // PathCount can index PathArray directly, as the array starts at 1.
    EXPECT_EQ(Run("local s = At(12, 0, 5) local p = NavMesh.FindPath({StartLocation = s, EndLocation = "
                  "At(12, 0, 20)}) "
                  "local last = p.PathArray[p.PathCount] "
                  "return p.PathCount > 2, p.PathLength > 15, rawequal(p.StartLocation, s), "
                  "math.abs(last.x - 12) < 0.1 and math.abs(last.z - 20) < 0.1"),
              "true true true true");
    // The start position moves the start; the location passed in comes back as it was.
    EXPECT_EQ(
        Run("local s = At(2, 0, 2) local p = NavMesh.FindPath({StartLocation = s, EndLocation = At(8, 0, 2), "
            "StartPosition = V(2, 0, 6)}) "
            "return rawequal(p.StartLocation, s), math.abs(p.PathLength - math.sqrt(52)) < 0.3"),
        "true true");
    // Fields are read like named fields: an inherited table works.
    EXPECT_EQ(Run("local base = {StartLocation = At(2, 0, 2), EndLocation = At(8, 0, 2)} "
                  "local p = NavMesh.FindPath(setmetatable({}, {__index = base})) "
                  "return p.PathCount >= 1, rawequal(p.StartLocation, base.StartLocation)"),
              "true true");
    // EndPosition overrides an EndLocation that is on the mesh, so the goal finds no polygon and
    // no path is searched. The result still holds one corner, the start at x 2.
    EXPECT_EQ(Run("local p = NavMesh.FindPath({StartLocation = At(2, 0, 2), EndLocation = At(2, 0, 2), "
                  "EndPosition = V(500, 0, 500)}) return p.PathCount, #p.PathArray, p.PathArray[1].x"),
              "1 1 2");
    EXPECT_EQ(
        Run("return NavMesh.FindPath({StartLocation = At(2, 0, 2), EndLocation = 3})"),
        "error: Failed to unbox argument -1 as a 'NavMeshLocation' during method call -- got a 'number' "
        "instead");
    // StartLocation depends on the polygon of the location passed in, not on the start after
    // snapping, so an empty location comes back as nil.
    EXPECT_EQ(Run("return NavMesh.FindPath({StartLocation = EmptyLocation(), EndLocation = At(8, 0, "
                  "2)}).StartLocation"),
              "nil");
    EXPECT_EQ(frame.Offset(), 0);
}

// A fraction of -1 is clamped to 0 and gives the first corner, x 2. The doubled corner adds no
// distance, so 0.5 of 6 still lands at x 5. A single corner gives nil even for a target of 0,
// because there is no segment to place the point on. The last rows cover the closest reachable
// location: a goal off the mesh gives the start, a start off the mesh gives nil, and a reachable
// goal gives the goal itself.
TEST_F(NavLibraryTest, PointsOnAPathSkipEqualCornersAndNeedTwoOfThem) {
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"return select('#', NavMesh.PointOnPath(5, 0.5))", "0"},
        {"return NavMesh.PointOnPath({PathLength = 0, PathArray = {V(2, 0, 2)}}, 0)", "nil"},
        {"local r = NavMesh.PointOnPath({PathLength = 6, PathArray = {V(2, 0, 2), V(8, 0, 2)}}, -1) "
         "return r.Position.x, r.FacingDirection.x > 0.99, r.RightDirection.z > 0.99, r.Location ~= nil",
         "2 true true true"},
        // Equal corners first: the point is still found on the first real segment.
        {"local r = NavMesh.PointOnPath({PathLength = 6, PathArray = {V(2, 0, 2), V(2, 0, 2), V(8, 0, 2)}}, "
         "0.5) "
         "return r.Position.x, r.FacingDirection.x > 0.99",
         "5 true"},
        {"return NavMesh.PointOnPath({PathLength = 100, PathArray = {V(2, 0, 2), V(8, 0, 2)}}, 1)", "nil"},
        {"return NavMesh.PointOnPath({PathLength = 6, PathArray = {V(2, 0, 2), 7}}, 1)",
         "error: Failed to unbox argument -1 as a 'Vector' during method call -- got a 'number' instead"},
        // A string or a box has a length but no entries to read: no point.
        {"return NavMesh.PointOnPath({PathLength = 6, PathArray = 'Destroy'}, 0.5)", "nil"},
        {"return NavMesh.PointOnPath({PathLength = 6, PathArray = V(2, 0, 2)}, 0.5)", "nil"},
        {"return NavMesh.PointOnPath({PathArray = {}}, 1)",
         "error: bad field 'PathLength' (number expected, got nil)"},
        {"local s = NavMesh.FindClosestReachableLocation(V(2, 0, 2), V(500, 0, 500)) return s.Position.x",
         "2"},
        {"return NavMesh.FindClosestReachableLocation(V(500, 0, 500), V(2, 0, 2))", "nil"},
        {"local s = NavMesh.FindClosestReachableLocation(V(2, 0, 2), V(30, 0, 30)) return s.Position.z",
         "30"},
    };
    // The script is added to each failure message, since the cases share this one line.
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.result) << c.script;
}

} // namespace
