// Level:IterateGameObjects over live game-object contexts: two packages loaded with the
// game-object server, the first with objects in two groups, and a bare VM that walks each level.
#include "gameobjects/tests/go_package_fixture.h"
#include "lua/api/lua_level.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace gotest;

// Loads two packages under consecutive pool ids, activates both on one server and opens a plain
// Lua VM beside them. Walk runs a level's iterator in that VM and returns the names as one string,
// so a test can compare a whole level at once.
class LevelIterationTest : public GoServerTest {
protected:
    void SetUp() override {
        GoServerTest::SetUp();
        LuaLevelClassInit();
        LuaGameObjectClassInit();
        first = LoadAndConstruct(LevelPackage(
                                     [](tools::WadWriter& w) {
                                         w.BeginChildren().ClientParm("CXT_A", G(0x200), ContextRecord());
                                         w.ClientParm("GO_One", G(0x211), InstanceRecord("GO_One"));
                                         w.ClientParm("GO_Two", G(0x221), InstanceRecord("GO_Two"));
                                         w.EndChildren();
                                         w.BeginChildren().ClientParm("CXT_B", G(0x300), ContextRecord());
                                         w.ClientParm("GO_Three", G(0x311), InstanceRecord("GO_Three"));
                                         w.EndChildren();
                                     },
                                     true, nullptr, "GoOne"),
                                 "GoOne");
        ASSERT_NE(first, nullptr);
        // The next load takes its pool id from here, which puts the second package in kGoTestPool
        // + 1. The id is put back after the load, and the test checks both ids before it walks
        // anything.
        ExternalFileLoader_SetPendingWadId(kGoTestPool + 1);
        second = LoadAndConstruct(LevelPackage(
                                      [](tools::WadWriter& w) {
                                          // The group and object ids repeat those of the first
                                          // package (0x200 and 0x211), so the two levels differ by
                                          // pool and name. A walk that matched on object id alone
                                          // would mix them up.
                                          w.BeginChildren().ClientParm("CXT_A", G(0x200), ContextRecord());
                                          w.ClientParm("GO_Other", G(0x211), InstanceRecord("GO_Other"));
                                          w.EndChildren();
                                      },
                                      true, nullptr, "GoTwo"),
                                  "GoTwo");
        ExternalFileLoader_SetPendingWadId(kGoTestPool);
        ASSERT_NE(second, nullptr);
        {
            svrImmediateScope immediate;
            ASSERT_TRUE(wads->Activate(first));
            ASSERT_TRUE(wads->Activate(second));
        }
        L = luaL_newstate();
        luaL_openlibs(L);
        LuaCreateMemoTables(L);
    }
    void TearDown() override {
        // A failed ASSERT in SetUp returns before the VM is created, and gtest still calls
        // TearDown, so L can be null here.
        if (L != nullptr) lua_close(L);
        GoServerTest::TearDown();
    }
    // The names the level of `wadId` walks, sorted (the server's order is its contexts'), joined
    // by commas.
    std::string Walk(int32_t wadId) {
        LuaPushLevel(L, wadId);
        lua_setglobal(L, "level");
        const char* script =
            "local names = {} "
            "for object in level:IterateGameObjects() do names[#names + 1] = object:GetName() end "
            "table.sort(names) return table.concat(names, ',')";
        std::string got;
        // Both a syntax error and a runtime error leave their message on top of the stack, so a
        // broken script shows up in the comparison as "error: ..." instead of as an empty walk.
        if (luaL_dostring(L, script) == LUA_OK)
            got = lua_tostring(L, -1);
        else
            got = std::string("error: ") + lua_tostring(L, -1);
        // got already holds its own copy of the text. The pointer from lua_tostring is good only
        // while the string stays on the Lua stack.
        lua_settop(L, 0);
        return got;
    }
    wadContext* first = nullptr;
    wadContext* second = nullptr;
    lua_State* L = nullptr;
};

TEST_F(LevelIterationTest, EachLevelWalksTheObjectsOfItsOwnPoolAcrossTheServersContexts) {
    ASSERT_EQ(first->wadId, kGoTestPool);
    ASSERT_EQ(second->wadId, kGoTestPool + 1);
    // Byte order puts GO_Three before GO_Two, because 'h' sorts before 'w'.
    EXPECT_EQ(Walk(first->wadId), "GO_One,GO_Three,GO_Two") << "both groups, nothing of the other package";
    EXPECT_EQ(Walk(second->wadId), "GO_Other") << "the first package's objects are passed over";
    // The step answers nothing once the server is exhausted, and keeps answering nothing.
    LuaPushLevel(L, first->wadId);
    lua_setglobal(L, "level");
    // Calls the step function by hand, as a generic for would, until it yields nothing. The loop
    // counts three objects, then one more call is made past the end and select('#') counts its
    // results.
    ASSERT_EQ(luaL_dostring(L, "local step, state = level:IterateGameObjects() "
                               "local n = 0 while step(state) do n = n + 1 end "
                               "return n, select('#', step(state))"),
              LUA_OK)
        << lua_tostring(L, -1);
    EXPECT_EQ(lua_tointeger(L, -2), 3);
    // Zero means that the step returned no value at all; a returned nil would count as 1.
    EXPECT_EQ(lua_tointeger(L, -1), 0);
    lua_settop(L, 0);
}

} // namespace
