// The navigation-mesh library's argument helpers: locations by value, the default for anything
// else, the unbox error, and the optional pushes.
#include "lua/api/lua_nav_mesh.h"

#include "lua/api/tests/api_test_support.h"

namespace {

using apitest::ApiTest;

// Exposes the C++ argument helpers to Lua as small functions. Check and Opt each read argument 1
// and return the location as text, so a case is one script and one expected string.
class NavMeshArgsTest : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        lua_register(L, "MakeLocation", MakeLocation);
        lua_register(L, "Check", [](lua_State* S) { return PushLocation(S, LuaCheckNavMeshLocation(S, 1)); });
        lua_register(L, "Opt", [](lua_State* S) { return PushLocation(S, LuaOptNavMeshLocation(S, 1)); });
        lua_register(L, "MakeVector", MakeVector);
    }
    // A location userdata of (x, y, z) on polygon 7 of the static mesh.
    static int MakeLocation(lua_State* S) {
        auto* body = static_cast<LuaNavMeshLocationBody*>(lua_newuserdata(S, sizeof(LuaNavMeshLocationBody)));
        // The tag is computed from the body's own address as well as the class, so it has to be
        // made for this very block once it is allocated.
        body->tag = LuaBox_Tag(body, &g_LuaClassNavMeshLocation);
        // lua_newuserdata returns raw memory, so the whole value is set before single fields are.
        // This also supplies the w of 1 and the null graph that the expected texts show.
        body->value = NavMeshLocation{};
        body->value.x = static_cast<float>(luaL_checknumber(S, 1));
        body->value.y = static_cast<float>(luaL_checknumber(S, 2));
        body->value.z = static_cast<float>(luaL_checknumber(S, 3));
        body->value.polygon = 7;
        return 1;
    }
    static int MakeVector(lua_State* S) {
        const float xyz[3] = {1, 2, 3};
        LuaPushVector(S, xyz);
        return 1;
    }
    static int PushLocation(lua_State* S, const NavMeshLocation& at) {
        // The order is x, y, z, w, polygon, then 1 or 0 for whether a graph is set. Lua's %f
        // writes a number in its own format, so 1 comes out as "1" and not "1.000000".
        lua_pushfstring(S, "%f %f %f %f %d %d", at.x, at.y, at.z, at.w, int(at.polygon),
                        int(at.graph != nullptr));
        return 1;
    }
};

TEST_F(NavMeshArgsTest, LocationsAreReadByValueOrRefused) {
    // Opt turns a number, a missing argument and a box of another class into the same default, at
    // the origin with w 1 and polygon 0. Check raises an error that names what it got.
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"return Check(MakeLocation(1, 2, 3))", "1 2 3 1 7 0"},
        {"return Opt(MakeLocation(1, 2, 3))", "1 2 3 1 7 0"},
        {"return Opt(5)", "0 0 0 1 0 0"},
        {"return Opt()", "0 0 0 1 0 0"},
        {"return Opt(MakeVector())", "0 0 0 1 0 0"},
        {"return Check(5)", "error: Failed to unbox argument 1 as a 'NavMeshLocation' during method call -- "
                            "got a 'number' instead"},
        {"return Check()",
         "error: Failed to unbox argument 1 as a 'NavMeshLocation' during method call -- got a "
         "'(no argument)' instead"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.result) << c.script;
    // A userdata too short for a location is refused, whatever its first word says.
    auto* shortBody = static_cast<uintptr_t*>(lua_newuserdata(L, sizeof(uintptr_t)));
    *shortBody = LuaBox_Tag(shortBody, &g_LuaClassNavMeshLocation);
    lua_setglobal(L, "short");
    EXPECT_EQ(Run("return Opt(short)"), "0 0 0 1 0 0");
    EXPECT_EQ(LuaNavMeshClass(), &g_LuaClassNavMesh);
}

TEST_F(NavMeshArgsTest, AbsentObjectsPushOneNil) {
    LuaPushGameObjectOrNil(L, nullptr);
    LuaPushLevelOrNil(L, nullptr);
    // Two calls must leave exactly two values. A helper that pushed nothing for null would shift
    // the results of whichever function used it.
    ASSERT_EQ(lua_gettop(L), 2);
    EXPECT_TRUE(lua_isnil(L, 1));
    EXPECT_TRUE(lua_isnil(L, 2));
}

} // namespace
