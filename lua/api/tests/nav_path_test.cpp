// "NavPath" from a script: construction from Vectors and objects, its readers and their
// errors, the closest-segment search in the ground plane, and the box as other bindings pass it.
#include "lua/api/lua_nav_path.h"

#include "core/text/string_hash.h"
#include "framework/script/lua_class_desc.h"
#include "gameobjects/go_transform.h"
#include "lua/api/tests/api_test_support.h"

#include <cstdint>

namespace {

using apitest::ApiTest;

// Every test starts with the class registered in the fixture's Lua state, an object `rock` at (7,
// 8, 9), and a global `corner`: a path that runs 10 along x and then 10 along z. Scripts reach
// both by these global names.
class NavPathTest : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        LuaNavPathClassInit();
        lua_pushglobaltable(L);
        // The globals table sits at index -1 when this is called, so it is the table the module
        // goes into. The class init has to come first, because it fills the descriptor passed
        // here.
        LuaPushModuleTable(&g_LuaClassNavPath, L, -1);
        lua_settop(L, 0);
        goGameObject* rock = Spawn("rock");
        rock->transform.local.r[3] = Vec4_Set(7, 8, 9, 1);
        rock->transform.node.Touch();
        ASSERT_EQ(
            Run("corner = NavPath.New({Vector.New(0, 0, 0), Vector.New(10, 0, 0), Vector.New(10, 0, 10)})"),
            "");
    }
};

// The expected order is that of the hashes, neither alphabetical nor by use. A new method belongs
// in `order` at the place its hash gives it, and the count below grows with it.
TEST_F(NavPathTest, TheClassTablesHoldTheirNamesInUnsignedHashOrder) {
    const LuaClassDesc* desc = LuaNavPathClass();
    ASSERT_EQ(desc->m_staticFunctionCount, 1u);
    EXPECT_STREQ(desc->m_staticFunctions[0].name, "New");
    // Fatal on purpose: the loop below indexes the five names by this count, so a larger table
    // would read past the array.
    ASSERT_EQ(desc->m_methodCount, 5u);
    // Four of the five hashes have the top bit set: a signed order would put them first.
    const char* const order[5] = {"GetPoint", "GetFirstPoint", "GetNextIndexAfterPosition", "GetLastPoint",
                                  "GetLength"};
    for (uint32_t i = 0; i < desc->m_methodCount; ++i) {
        const LuaClassFunctionEntry& row = desc->m_methods[i];
        EXPECT_STREQ(row.name, order[i]);
        EXPECT_EQ(row.hash, StringHash64(row.name)) << row.name;
        if (i > 0) {
            // Strictly less, so a method entered twice fails as well: equal names have equal
            // hashes.
            EXPECT_LT(desc->m_methods[i - 1].hash, row.hash) << row.name;
        }
    }
    // This reads one row past the counted ones. The array holds count + 1 rows, and the last has a
    // null function.
    EXPECT_EQ(desc->m_methods[desc->m_methodCount].function, nullptr) << "the terminator stays last";
    // A second registration leaves the published tables as they are.
    LuaNavPathClassInit();
    // An init that appended its rows again would give 10 here.
    EXPECT_EQ(LuaNavPathClass()->m_methodCount, 5u);
}

TEST_F(NavPathTest, NewCountsToTheFirstNilAndTakesVectorsAndObjects) {
    // Indices count from 1, and a numeric string such as '3' works as an index. Counting stops at
    // the first nil, so {a, b, nil, c} is a path of 2. On an empty path the first and last point
    // give no value, while GetPoint raises an error.
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"return NavPath.New({}):GetLength()", "0"},
        {"return corner:GetLength()", "3"},
        {"return NavPath.New({Vector.New(1, 2, 3), Vector.New(4, 5, 6), nil, Vector.New(7, 8, "
         "9)}):GetLength()",
         "2"},
        {"return NavPath.New({Vector.New(1, 2, 3), rock}):GetLastPoint()", "(+7.000 +8.000 +9.000)"},
        {"return NavPath.New({rock, Vector.New(1, 2, 3)}):GetFirstPoint()", "(+7.000 +8.000 +9.000)"},
        {"return corner:GetPoint(2)", "(+10.000 +0.000 +0.000)"},
        {"return corner:GetPoint('3')", "(+10.000 +0.000 +10.000)"},
        {"return NavPath.New({}):GetFirstPoint()", ""},
        {"return NavPath.New({}):GetLastPoint()", ""},
        // Errors, their texts verbatim.
        {"return NavPath.New({'x'})",
         "error: Element[1] of input array is not a vector or convertible to point; it's a 'string'"},
        {"return NavPath.New({Vector.New(0, 0, 0), {}})",
         "error: Element[2] of input array is not a vector or convertible to point; it's a 'table'"},
        {"return NavPath.New({}):GetPoint(1)", "error: NavPath has no vertices"},
        {"return corner:GetPoint(0)", "error: Expected an index between 1 and 3, got 0"},
        {"return corner:GetPoint(4)", "error: Expected an index between 1 and 3, got 4"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.expected) << c.script;

    // A missing argument is refused like one of the wrong type; only this part of the message is
    // fixed by the test.
    EXPECT_NE(Run("return NavPath.New(5)").find("Expected table as argument #1"), std::string::npos);
    EXPECT_NE(Run("return NavPath.New()").find("Expected table as argument #1"), std::string::npos);
    // rfind with position 0 can match only at the start of the text, so a result of 0 means
    // "begins with". The dot call makes the Vector argument 1, where the path belongs.
    EXPECT_EQ(Run("return corner.GetLength(Vector.New(1, 2, 3))")
                  .rfind("error: Failed to unbox argument 1 as a "
                         "'NavPath'",
                         0),
              0u);
}

TEST_F(NavPathTest, NextIndexIsTheEndOfTheClosestSegmentInTheGroundPlane) {
    // Distances are taken in x and z to the segment, not to its endless line. (4, 0, 1) is 1 from
    // the first segment and 6 from the second, so the answer is 2. (7, 0, 3) is 3 from both, and
    // the earlier one wins. (20, 0, 20) lies past the end of both; the second ends nearer, so it
    // gives 3. With fewer than two points there is no segment, and the answer is 1.
    const struct {
        const char* path;
        const char* position;
        const char* expected;
    } cases[] = {
        {"corner", "10, 50, 5", "3"}, // height ignored
        {"corner", "4, 0, 1", "2"},
        {"corner", "7, 0, 3", "2"}, // as far from both: the earlier segment
        {"corner", "20, 0, 20", "3"},
        {"corner", "-5, 0, -5", "2"},
        {"NavPath.New({Vector.New(3, 0, 3)})", "100, 0, 100", "1"},
        {"NavPath.New({})", "0, 0, 0", "1"},
        // A repeated point is a zero-length segment: distance from the point itself.
        {"NavPath.New({Vector.New(0, 0, 0), Vector.New(0, 0, 0), Vector.New(0, 0, 9)})", "0, 0, 8", "3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(std::string("return ") + c.path + ":GetNextIndexAfterPosition(Vector.New(" +
                      c.position + "))"),
                  c.expected)
            << c.path << " " << c.position;
    // An object serves as a point in NavPath.New but not as a position here. It is argument 2
    // because the path itself is argument 1.
    EXPECT_EQ(Run("return corner:GetNextIndexAfterPosition(rock)")
                  .rfind("error: Failed to unbox argument 2 as a 'Vector'", 0),
              0u);
}

TEST_F(NavPathTest, BoxesHoldAlignedCopiesOtherBindingsReadAndCarry) {
    alignas(16) const Vec4 points[2] = {Vec4_Set(1, 2, 3, 1), Vec4_Set(4, 5, 6, 1)};
    LuaPushNavPath(L, {points, 2});
    // The view is read while the box is still on the stack; lua_setglobal below pops it and keeps
    // it alive as `pushed`.
    const NavPathView view = LuaToNavPath(L, -1);
    ASSERT_EQ(view.count, 2);
    EXPECT_NE(view.points, points) << "a copy";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(view.points) % 16, 0u);
    EXPECT_EQ(Vec4_GetZ(view.points[1]), 6.0f);
    lua_setglobal(L, "pushed");
    EXPECT_EQ(Run("return pushed:GetPoint(1)"), "(+1.000 +2.000 +3.000)");

    // Anything else reads as no path.
    ASSERT_EQ(Run("probe = Vector.New(1, 2, 3)"), "");
    // Both are boxes too, but of other classes. The count of -1 keeps "not a path" apart from an
    // empty path, whose count is 0.
    for (const char* other : {"probe", "rock"}) {
        lua_getglobal(L, other);
        EXPECT_EQ(LuaToNavPath(L, -1).count, -1) << other;
        lua_pop(L, 1);
    }
    lua_pushlightuserdata(L, const_cast<Vec4*>(points));
    EXPECT_EQ(LuaToNavPath(L, -1).count, -1) << "a light userdata owns no points";
    lua_pop(L, 1);

    // The bindings that take paths read at most their capacity.
    float out[2][4] = {};
    lua_getglobal(L, "corner");
    // `corner` has three points and the buffer takes two, so the result is the number written, not
    // the path's length. A capacity of 0 writes nothing and returns 0; a value that is no path
    // returns -1.
    EXPECT_EQ(LuaNavPathPoints(L, -1, out, 2), 2);
    EXPECT_EQ(out[1][0], 10.0f);
    EXPECT_EQ(out[1][3], 1.0f);
    EXPECT_EQ(LuaNavPathPoints(L, -1, out, 0), 0);
    lua_getglobal(L, "probe");
    EXPECT_EQ(LuaNavPathPoints(L, -1, out, 2), -1);
    lua_pop(L, 2);

    // The copy into another state is a box of its own there.
    lua_State* other = luaL_newstate();
    // The bare state gets its memo tables before the transfer puts a box into it.
    LuaCreateMemoTables(other);
    lua_getglobal(L, "corner");
    // Checked first because the next line calls through this pointer.
    ASSERT_NE(g_LuaClassNavPath.m_transfer, nullptr);
    ASSERT_TRUE(g_LuaClassNavPath.m_transfer(L, -1, other));
    const NavPathView carried = LuaToNavPath(other, -1);
    EXPECT_EQ(carried.count, 3);
    EXPECT_NE(carried.points, LuaToNavPath(L, -1).points);
    EXPECT_EQ(Vec4_GetX(carried.points[2]), 10.0f);
    // Closing the state frees the box in it, so `carried` must not be read after this.
    lua_close(other);
    lua_pop(L, 1);
}

} // namespace
