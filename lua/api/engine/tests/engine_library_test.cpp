// The engine library's drawing entries and "Matrix", as the engine module builds them.
#include "lua/api/engine/lua_engine_library.h"

#include "lua/lua_api.h"
#include "lua/lua_engine_module.h"
#include "lua/lua_neighbours.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// Builds a fresh Lua state per test, with the engine module registered into a global "engine"
// table the way the host would do it.
class EngineLibraryTest : public testing::Test {
protected:
    // The hook has to be installed before LuaEngineModule_Register runs, since registration is
    // what calls it.
    void SetUp() override {
        LuaNeighbourHooks hooks{};
        hooks.registerMatrixAndDebugDraw = &LuaEngineLibrary_RegisterMatrixAndDebugDraw;
        LuaNeighbours_Set(&hooks);
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setglobal(L, "engine");
        lua_pushcfunction(L, &LuaEngineModule_Register);
        // Moves the function below the table, the order lua_call expects; the copy taken above
        // keeps the table reachable as a global.
        lua_insert(L, -2);
        lua_call(L, 1, 0);
    }
    void TearDown() override {
        lua_close(L);
        LuaNeighbours_Set(nullptr);
    }
    // Only the first value of the expression survives tostring, so a pcall expression yields just
    // its success flag. A successful evaluation also empties the whole stack, so nothing a test
    // pushed outlives it.
    std::string Eval(const std::string& expression) {
        const std::string chunk = "return tostring(" + expression + ")";
        if (luaL_dostring(L, chunk.c_str()) != 0) return std::string("error: ") + lua_tostring(L, -1);
        std::string result = lua_tostring(L, -1);
        lua_settop(L, 0);
        return result;
    }

    lua_State* L = nullptr;
};

// Counting with select('#') tells no result from a nil result, which a plain comparison could not.
TEST_F(EngineLibraryTest, DrawingEntriesTakeAnyArgumentsAndAnswerNothingButTheTablesZeros) {
    for (const char* name : kLuaDebugDrawNames) {
        const std::string call = std::string("engine.") + name;
        const char* expected = std::string(name) == "DrawDebugTable" ? "2" : "0";
        EXPECT_EQ(Eval("select('#', " + call + "(1, {}, nil, 'x', engine))"), expected) << name;
        EXPECT_EQ(Eval("select('#', " + call + "())"), expected) << name;
    }
    EXPECT_EQ(Eval("table.concat({engine.DrawDebugTable({1, 2})}, ',')"), "0,0");
    EXPECT_EQ(Eval("engine.IsDebug() and 'debug' or 'plain'"), "plain");
    // Registered beside the module's own entries, which the drawing ones leave alone.
    EXPECT_EQ(Eval("select(2, pcall(engine.Error, 1, 2, nil))"), "12<nil>");
    EXPECT_EQ(Eval("select('#', engine.Warning('w', 1))"), "0");
}

// Registering twice must keep the metatable's identity, so existing values stay matched, while
// replacing its method table.
TEST_F(EngineLibraryTest, MatrixIsTheRegistrysMetatableWithOneMethodTableRefreshedPerRegistration) {
    EXPECT_EQ(Eval("engine.Matrix == debug.getregistry()['engine.Matrix']"), "true");
    EXPECT_EQ(Eval("type(engine.Matrix.__index) == 'table' and engine.Matrix.__index == engine.Matrix.__metatable"),
              "true");
    EXPECT_EQ(Eval("next(engine.Matrix.__index)"), "nil");
    // The method table guards a value given the metatable.
    ASSERT_EQ(luaL_dostring(L, "m = setmetatable({}, engine.Matrix) methods = engine.Matrix.__index"), 0);
    EXPECT_EQ(Eval("getmetatable(m) == methods"), "true");
    EXPECT_EQ(Eval("pcall(setmetatable, m, nil)"), "false");

    // Again, straight into a fresh table on top of the stack: the same metatable, a new empty
    // method table, the stack as it was.
    ASSERT_EQ(luaL_dostring(L, "methods.stale = 1"), 0);
    // The stale entry set above would show up in the emptiness check below if the old method table
    // were reused.
    lua_newtable(L);
    const int top = lua_gettop(L);
    LuaRegisterMatrixClass(L);
    LuaRegisterDebugDraw(L);
    EXPECT_EQ(lua_gettop(L), top);
    lua_setglobal(L, "again");
    EXPECT_EQ(Eval("again.Matrix == engine.Matrix"), "true");
    EXPECT_EQ(Eval("engine.Matrix.__index ~= methods and next(engine.Matrix.__index) == nil"), "true");
    // The value m follows the change without being touched, because its metatable is the same
    // object updated in place.
    EXPECT_EQ(Eval("engine.Matrix.__index == engine.Matrix.__metatable and getmetatable(m) ~= methods"), "true");
    EXPECT_EQ(Eval("select('#', again.DrawLine()) == 0 and select('#', again.DrawDebugTable()) == 2"), "true");
}

} // namespace
