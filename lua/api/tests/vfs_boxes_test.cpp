// "VFSBool", "VFSFloat", "VFSInt": what a script reads back after each kind of write, the wrong
// box that does nothing, and the engine's own readers and pushers.
#include "lua/api/lua_vfs_boxes.h"

#include "lua/api/tests/api_test_support.h"

namespace {

using apitest::ApiTest;

// Makes the three box classes reachable from scripts as globals.
class VFSBoxesTest : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        // The classes are filled in before their module tables are built from them.
        LuaVFSClassesInit();
        lua_pushglobaltable(L);
        // Each call leaves one more value on the stack, so the globals table, pushed first, moves
        // from index -1 to -2 to -3. Another push in between would shift these indexes.
        LuaPushModuleTable(&g_LuaClassVFSBool, L, -1);
        LuaPushModuleTable(&g_LuaClassVFSFloat, L, -2);
        LuaPushModuleTable(&g_LuaClassVFSInt, L, -3);
        lua_settop(L, 0);
    }
};

TEST_F(VFSBoxesTest, ScriptsReadBackWhatTheyWrote) {
    // Int boxes cut toward zero (-3.9 gives -3), hold at the 32-bit limits, and read 0 for NaN or
    // a value that is no number. Bool boxes go by Lua truth, so 0 and 'no' are true and nil is
    // false. Float boxes round to single precision, which is why 0.1 does not compare equal to the
    // double.
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"return VFSInt.New().value", "0"},
        {"local b = VFSInt.New() b.value = 3.9 return b.value", "3"},
        {"local b = VFSInt.New() b.value = -3.9 return b.value", "-3"},
        {"local b = VFSInt.New() b.value = '12' return b.value", "12"},
        {"local b = VFSInt.New() b.value = 5 b.value = {} return b.value", "0"},
        {"local b = VFSInt.New() b.value = 0/0 return b.value", "0"},            // NaN
        {"local b = VFSInt.New() b.value = 1e300 return b.value", "2147483647"}, // saturated
        {"local b = VFSInt.New() b.value = -1e300 return b.value", "-2147483648"},
        {"return VFSBool.New().value", "false"},
        {"local b = VFSBool.New() b.value = 0 return b.value", "true"}, // 0 is true in Lua
        {"local b = VFSBool.New() b.value = true b.value = nil return b.value", "false"},
        {"local b = VFSBool.New() b.value = 'no' return b.value", "true"},
        {"return VFSFloat.New().value", "0"},
        {"local b = VFSFloat.New() b.value = 0.25 return b.value", "0.25"},
        {"local b = VFSFloat.New() b.value = 0.1 return b.value == 0.1", "false"}, // single precision
        {"local b = VFSFloat.New() b.value = '1.5e1' return b.value", "15"},
        {"local b = VFSFloat.New() b.value = 2 b.value = 'x' return b.value", "0"},
        // Delete twice, then read: the value stays
        {"local b = VFSInt.New() b.value = 7 b:Delete() b:Delete() return b.value", "7"},
        // passed by reference
        {"local b = VFSInt.New() local function f(c) c.value = 9 end f(b) return b.value", "9"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.result) << c.script;
}

TEST_F(VFSBoxesTest, AWrongBoxGivesNoErrorAndNoResult) {
    // select('#') counts the values returned. A count of 0 means nothing came back at all, where a
    // returned nil would count as 1.
    EXPECT_EQ(Run("return select('#', VFSInt.New().Delete(VFSFloat.New()))"), "0");
    EXPECT_EQ(Run("local i = VFSInt.New() return select('#', debug.getmetatable(i).__gc(VFSBool.New()))"),
              "0");
    // Deleting through the wrong class leaves the other box's value as it was.
    EXPECT_EQ(Run("local i = VFSInt.New() local f = VFSFloat.New() f.value = 2 i.Delete(f) return f.value"),
              "2");
    // The getter and setter called with another class's box: nothing read, nothing written.
    lua_settop(L, 0);
    // The readers below take no index, so the stack was emptied first and this box is the one
    // value they can find.
    LuaPushVFSFloat(L)[0] = 2.5f;
    EXPECT_EQ(LuaToVFSInt(L), nullptr);
    EXPECT_EQ(LuaToVFSBool(L), nullptr);
    ASSERT_NE(LuaToVFSFloat(L), nullptr);
    EXPECT_EQ(*LuaToVFSFloat(L), 2.5f);
    lua_settop(L, 0);
    lua_pushnumber(L, 1);
    // A plain number is not converted: the reader looks for the box and not for something that
    // reads as a float.
    EXPECT_EQ(LuaToVFSFloat(L), nullptr);
    lua_settop(L, 0);
}

TEST_F(VFSBoxesTest, EngineFilledBoxesReadInScripts) {
    *LuaPushVFSInt(L) = -41;
    // The box is filled through the pointer its push returned, and then goes to the scripts under
    // a global name.
    lua_setglobal(L, "i");
    *LuaPushVFSBool(L) = 1;
    lua_setglobal(L, "b");
    EXPECT_EQ(Run("return i.value .. ' ' .. tostring(b.value)"), "-41 true");
    // The accessor answers with the descriptor itself, so classes can be compared by address.
    EXPECT_EQ(LuaVFSIntClass(), &g_LuaClassVFSInt);
    lua_gc(L, LUA_GCCOLLECT, 0); // "__gc" only clears its word
}

} // namespace
