// "Level" boxes over loaded packages: one box per package and VM, its name and text, equality,
// a box whose package went (nil reference, "not a level"), and the pickle key both ways.
#include "lua/api/lua_level.h"
#include "lua/tests/lua_test_support.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"

#include <cstring>
#include <string>

namespace {

// Each test gets a bare Lua state of its own beside the server the base fixture runs. Tests load a
// package through the base, push boxes for it into L, and then check them from C++ or through
// small scripts. Run expects an empty stack, so a test clears whatever it pushed before calling
// it.
class LevelBoxTest : public luatest::LuaServerFixture {
protected:
    void SetUp() override {
        LuaServerFixture::SetUp();
        L = luaL_newstate();
        luaL_openlibs(L);
        LuaCreateMemoTables(L);
    }
    // Takes down in the reverse order of SetUp: the state and its boxes are closed while the base
    // fixture is still up.
    void TearDown() override {
        lua_close(L);
        LuaServerFixture::TearDown();
    }
    // Gives the first result as text, or "error: " and the message when the script fails. A script
    // that returns nothing gives "", while one that returns nil gives "nil". Index 1 is the first
    // result only if the stack was empty on entry, and the stack is emptied again before
    // returning.
    std::string Run(const std::string& script) {
        std::string got;
        if (luaL_dostring(L, script.c_str()) == LUA_OK)
            got = lua_gettop(L) == 0 ? "" : luaL_tolstring(L, 1, nullptr);
        else
            got = std::string("error: ") + lua_tostring(L, -1);
        lua_settop(L, 0);
        return got;
    }
    // The id need not belong to a loaded package; the tests also use this to make boxes for
    // packages that are gone.
    void SetGlobalLevel(const char* name, int32_t wadId) {
        LuaPushLevel(L, wadId);
        lua_setglobal(L, name);
    }
    // The pickle key of the box on top, read back into a box.
    uint64_t PickleKeyOfTop() {
        // The key stays zero if the pickling fails, so a caller then compares against 0. The box
        // itself is left on the stack for the later identity checks.
        uint8_t key[8] = {};
        uint32_t written = 0;
        EXPECT_TRUE(g_LuaClassLevel.m_pickle(L, -1, key, sizeof key, &written));
        EXPECT_EQ(written, 8u);
        uint64_t value;
        std::memcpy(&value, key, 8);
        return value;
    }
    lua_State* L = nullptr;
};

TEST_F(LevelBoxTest, APackageHasOneBoxWithItsNameTextAndEquality) {
    wadContext* wad = LoadLevelPackage("return {}", "", "");
    ASSERT_NE(wad, nullptr);
    wad->wadId = 7; // the id streaming would have given it
    LuaPushLevelOfContext(L, wad);
    lua_setglobal(L, "a");
    LuaPushLevelOfContext(L, wad);
    lua_setglobal(L, "b");
    // A null context pushes nil rather than a box, and the stack is cleared afterwards because Run
    // counts from its bottom.
    LuaPushLevelOfContext(L, nullptr);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
    // Since a and b are the same userdata, a == b is true by identity alone. Comparing with {} is
    // false without a metamethod, because Lua asks __eq only for two operands of the same type. An
    // unknown field reads as nil instead of raising.
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"return rawequal(a, b)", "true"}, {"return a.Name", "Lvl"},    {"return tostring(a)", "Level 'Lvl'"},
        {"return a == b", "true"},         {"return a == {}", "false"}, {"return a.Nothing", "nil"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.result) << c.script;
    lua_getglobal(L, "a");
    EXPECT_EQ(LuaToLevelContext(L, -1), wad);
    int32_t id = -1;
    EXPECT_TRUE(LuaToLevel(L, -1, &id));
    EXPECT_EQ(id, wad->wadId);
    // The number is the very id of the loaded package, so the refusal rests on the type of the
    // value and not on whether the id exists.
    lua_pushnumber(L, wad->wadId);
    EXPECT_FALSE(LuaToLevel(L, -1, &id)) << "a number is no Level";
    lua_settop(L, 0);
}

TEST_F(LevelBoxTest, ABoxWhosePackageWentIsANilReference) {
    wadContext* wad = LoadLevelPackage("return {}", "", "");
    ASSERT_NE(wad, nullptr);
    wad->wadId = 7; // the id streaming would have given it
    SetGlobalLevel("live", wad->wadId);
    // Id 47 belongs to no loaded package here, yet pushing it still gives a box; the failure shows
    // only when the box is used.
    SetGlobalLevel("gone", wad->wadId + 40);
    // __isnil is called straight from the metatable, so the answer is seen as a plain boolean. It
    // turns false only after the activation below, so being loaded is not enough.
    EXPECT_EQ(Run("return debug.getmetatable(live).__isnil(live)"), "true") << "loaded, not connected";
    {
        svrImmediateScope immediate;
        wads->Activate(wad);
    }
    EXPECT_EQ(Run("return debug.getmetatable(live).__isnil(live)"), "false");
    EXPECT_EQ(Run("return debug.getmetatable(gone).__isnil(gone)"), "true");
    EXPECT_NE(
        Run("return gone.Name").find("as a 'Level' during method call -- got a '(nil reference)' instead"),
        std::string::npos);
    // The two boxes are different userdata, so Lua goes on to __eq. Both operand orders must
    // raise, whichever side holds the gone package.
    EXPECT_NE(Run("return live == gone").find("not a level"), std::string::npos);
    EXPECT_NE(Run("return gone == live").find("not a level"), std::string::npos);
    lua_pushnumber(L, 3);
    EXPECT_EQ(LuaToLevelContext(L, -1), nullptr);
    lua_settop(L, 0);
}

TEST_F(LevelBoxTest, APickledLevelComesBackByIdOrByItsStreamingName) {
    wadContext* wad = LoadLevelPackage("return {}", "", "");
    ASSERT_NE(wad, nullptr);
    wad->wadId = 7; // the id streaming would have given it
    LuaPushLevelOfContext(L, wad);
    uint64_t key = PickleKeyOfTop();
    // With id 7 the name hash is expected, as 7 is not below 2; an id of 0 or 1 would be the key
    // itself.
    EXPECT_EQ(key, wad->wadId < 2 ? uint64_t(wad->wadId) : wad->nameHash)
        << "not a streaming package: its id when below 2, else its own name";
    // The unpickled box lands above the original, and the raw comparison shows that it is the same
    // userdata and not an equal copy.
    ASSERT_TRUE(g_LuaClassLevel.m_unpickle(L, &key, 8));
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    EXPECT_FALSE(g_LuaClassLevel.m_unpickle(L, &key, 4)) << "a key is eight bytes";
    lua_settop(L, 0);
    LuaPushLevel(L, wad->wadId + 40);
    uint8_t none[8];
    uint32_t written = 0;
    EXPECT_FALSE(g_LuaClassLevel.m_pickle(L, -1, none, sizeof none, &written)) << "a gone package has no key";
    lua_settop(L, 0);

    // A streaming package pickles under its name and comes back under its id of the moment.
    static int32_t streamedId;
    streamedId = wad->wadId;
    // The current hooks are copied and only two are replaced, so the others go on working as the
    // fixture set them.
    LuaNeighbourHooks hooks = LuaNeighbours();
    hooks.streamedLevelNameHash = [](const wadContext* package) -> uint64_t {
        return StringHash64NoCase(package->name);
    };
    // Maps the hash of "Lvl" to 7 and any other hash to -1, which stands for no such package.
    hooks.streamedLevelId = [](uint64_t hash) { return hash == StringHash64NoCase("Lvl") ? streamedId : -1; };
    LuaNeighbours_Set(&hooks);
    LuaPushLevelOfContext(L, wad);
    key = PickleKeyOfTop();
    EXPECT_EQ(key, StringHash64NoCase("Lvl"));
    ASSERT_TRUE(g_LuaClassLevel.m_unpickle(L, &key, 8));
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    const uint64_t unknown = StringHash64NoCase("Elsewhere");
    // An unknown name is still a successful unpickle that yields nil, unlike a key of the wrong
    // length, which returns false.
    ASSERT_TRUE(g_LuaClassLevel.m_unpickle(L, &unknown, 8));
    EXPECT_TRUE(lua_isnil(L, -1)) << "no package of that name: nil";
    lua_settop(L, 0);
    // Both hooks are set back to null so that they no longer answer for this test's package.
    hooks.streamedLevelNameHash = nullptr;
    hooks.streamedLevelId = nullptr;
    LuaNeighbours_Set(&hooks);
}

} // namespace
