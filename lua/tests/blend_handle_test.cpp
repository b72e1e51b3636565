// Blender handle boxes: "__eq" by all 64 bits, nothing for non-handles; "__isnil" through the
// effect system's liveness answer.
#include "lua/lua_blend_handle.h"
#include "lua/tests/lua_test_support.h"

#include <string>

namespace {

class BlendHandleTest : public luatest::LuaServerFixture {
protected:
    void SetUp() override {
        LuaServerFixture::SetUp();
        // The test below swaps these hooks, so the set in force is kept here and put back in
        // TearDown; without that, the replaced liveness answer would carry on into later tests.
        saved_ = LuaNeighbours();
        L = luaL_newstate();
        luaL_openlibs(L);
        LuaCreateMemoTables(L);
        // "a" and "same" are pushed separately from equal handles, while "b" has the same low 63
        // bits. A comparison that dropped the top bit would take a and b for equal.
        for (auto [name, handle] : {std::pair{"a", 0x8000000000000001ull},
                                    {"same", 0x8000000000000001ull},
                                    {"b", 0x0000000000000001ull}}) {
            LuaBlendHandle_Push(L, handle);
            lua_setglobal(L, name);
        }
    }
    void TearDown() override {
        lua_close(L);
        LuaNeighbours_Set(&saved_);
        LuaServerFixture::TearDown();
    }
    // Gives the number of results, then the first one as text, as in "1:false"; a script that
    // returns nothing gives "0". That keeps "no answer" apart from a false one.
    std::string Run(const std::string& script) {
        std::string got;
        if (luaL_dostring(L, script.c_str()) == LUA_OK)
            got = std::to_string(lua_gettop(L)) +
                  (lua_gettop(L) == 0 ? "" : std::string(":") + luaL_tolstring(L, 1, nullptr));
        else
            got = std::string("error: ") + lua_tostring(L, -1);
        // Clears results or the error message, so the next script's count starts from an empty
        // stack.
        lua_settop(L, 0);
        return got;
    }
    LuaNeighbourHooks saved_{};
    lua_State* L = nullptr;
};

TEST_F(BlendHandleTest, EqualityByEveryBitAndNilUnlessLive) {
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"return a == same", "1:true"},
        {"return a == b", "1:false"}, // only the top bit differs
        {"return debug.getmetatable(a).__eq(a, {})", "0"},
        {"return debug.getmetatable(a).__eq(5, a)", "0"},
        {"return debug.getmetatable(a).__isnil(a)", "1:true"}, // no effect system: nothing is live
        {"return debug.getmetatable(a).__isnil(7)", "1:true"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.result) << c.script;

    // Starts from a copy of the hooks in force, so that just the liveness answer changes.
    LuaNeighbourHooks hooks = LuaNeighbours();
    hooks.blendIsLive = [](uint64_t handle) { return handle == 0x8000000000000001ull; };
    LuaNeighbours_Set(&hooks);
    EXPECT_EQ(Run("return debug.getmetatable(a).__isnil(a)"), "1:false");
    // b differs from the live handle in the top bit alone, so this also shows that the hook
    // receives the whole handle.
    EXPECT_EQ(Run("return debug.getmetatable(b).__isnil(b)"), "1:true");
}

} // namespace
