// The "UI" library's table as the class holds it (every name, sorted, callable) and the
// accessibility scaling pair over the options' live value.
#include "lua/api/ui/lua_ui.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "lua/lua_api.h"
#include "platform/options/options_layout.h"
#include "platform/options/options_record.h"
#include "platform/save/save_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>

namespace {

// Rows are matched by the hash of the name, not by comparing strings; a name without a row gives
// null.
LuaClassFunction Lookup(const char* name) {
    const uint64_t hash = StringHash64(name);
    for (uint32_t i = 0; i < g_LuaClassUI.m_staticFunctionCount; ++i)
        if (g_LuaClassUI.m_staticFunctions[i].hash == hash) return g_LuaClassUI.m_staticFunctions[i].function;
    return nullptr;
}

// Gives each test a fresh Lua state whose global "UI" is a plain table built from the class's
// static rows, so the chunks call the registered functions by name.
class UiTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both registrations come before the loop below, which reads the class's row count and
        // rows.
        LuaCodeSideClasses_Register();
        LuaUiApi_Register();
        // The live options outlast the fixture. The value is taken before a test can change it and
        // put back in TearDown, so one test's scaling does not reach the next.
        saved = Options_Live().accessibilityScaling;
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_newtable(L);
        for (uint32_t i = 0; i < g_LuaClassUI.m_staticFunctionCount; ++i) {
            // The push puts the function on top and the table at -2; lua_setfield stores the
            // function there and pops it, so the table is on top again for the next row.
            lua_pushcfunction(L, g_LuaClassUI.m_staticFunctions[i].function);
            lua_setfield(L, -2, g_LuaClassUI.m_staticFunctions[i].name);
        }
        lua_setglobal(L, "UI");
    }
    void TearDown() override {
        lua_close(L);
        Options_Live().accessibilityScaling = saved;
    }
    // "" when the chunk ran, else its error.
    std::string Run(const std::string& chunk) {
        std::string error;
        // A chunk that does not compile is never called. Either failure leaves its message on top
        // of the stack, and it is copied into the std::string before lua_settop drops it, since
        // the pointer from lua_tostring is good only while the value is on the stack.
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) error = lua_tostring(L, -1);
        lua_settop(L, 0);
        return error;
    }
    lua_State* L = nullptr;
    float saved = 0.0f;
};

TEST_F(UiTableTest, EveryNameIsARowSortedAndCallable) {
    // An ASSERT, because the loops below index the rows up to this count; a different count ends
    // the test here.
    ASSERT_EQ(g_LuaClassUI.m_staticFunctionCount, uint32_t(kLuaUiFunctionCount))
        << "the function-less row does not end the count";
    const LuaClassFunctionEntry* rows = g_LuaClassUI.m_staticFunctions;
    // One past the counted rows, where a hash of 0 marks the end. That is why a real row must not
    // hash to 0.
    EXPECT_EQ(rows[kLuaUiFunctionCount].hash, 0u) << "the terminator";
    std::set<std::string> names;
    for (int32_t i = 0; i < kLuaUiFunctionCount; ++i) {
        EXPECT_NE(rows[i].hash, 0u) << rows[i].name;
        EXPECT_NE(rows[i].function, nullptr) << rows[i].name;
        // The strict comparison checks order and uniqueness together: equal neighbours fail as
        // well as descending ones.
        if (i > 0) EXPECT_LT(rows[i - 1].hash, rows[i].hash) << "sorted, no hash twice: " << rows[i].name;
        names.insert(rows[i].name);
    }
    // The reverse direction: each name the API lists must be found among the rows.
    for (int32_t i = 0; i < kLuaUiFunctionCount; ++i) EXPECT_EQ(names.count(LuaUiTable_Name(i)), 1u) << i;

    // The pairs that share a function, and bodies kept under their names.
    for (const auto& [a, b] : {std::pair{"GetUserSwayStrengthMax", "GetUserShakeStrengthMax"},
                               {"GetUserSwayStrengthMin", "GetUserShakeStrengthMin"},
                               {"GetUserSwayStrengthDelta", "GetUserShakeStrengthDelta"},
                               {"SoftSavePlayerState", "SendMapCursorArrivedAtTargetEvent_CHECKFEATURE"}})
        EXPECT_EQ(Lookup(a), Lookup(b)) << a;
    EXPECT_TRUE(LuaUiTable_IsServed(Lookup("SendEvent")));
    EXPECT_TRUE(LuaUiTable_IsServed(Lookup("GetUserAimAssist")));

    // A failed assert inside the chunk comes back as Run's text, so the mismatch printed here
    // shows the Lua error.
    EXPECT_EQ(Run("assert(UI.EnumerateScripterDefinedEventName('x') == nil)"), "");
    EXPECT_EQ(Run("assert(UI.GetUserShakeStrengthMax() == 10 and UI.GetUserSwayStrengthMin() == 0)"), "");
}

TEST_F(UiTableTest, AccessibilityScalingBlendsAndStoresAsGiven) {
    Options_Live().accessibilityScaling = 0.5f;
    EXPECT_EQ(Run("assert(UI.GetAccessibilityScaling() == 0.5)"), "");
    EXPECT_EQ(Run("assert(UI.GetAccessibilityScaling(10, 20) == 15)"), "");
    EXPECT_EQ(Run("assert(UI.GetAccessibilityScaling(8, '2') == 5)"), "") << "a numeric string counts";
    // One argument fails on the second: it is read first.
    EXPECT_NE(Run("UI.GetAccessibilityScaling(8)").find("bad argument #2"), std::string::npos);
    // A string that is no number and a missing argument must both raise before the store, so the
    // 0.5 set above has to survive each call.
    for (const char* bad : {"UI.SetAccessibilityScaling('many')", "UI.SetAccessibilityScaling()"}) {
        EXPECT_NE(Run(bad).find("bad argument #1"), std::string::npos) << bad;
        EXPECT_EQ(Options_Live().accessibilityScaling, 0.5f) << "unchanged by " << bad;
    }

    // With a factor of 2 the blend runs past its second end: 0 + (1 - 0) * 2 = 2.
    EXPECT_EQ(Run("UI.SetAccessibilityScaling(2) assert(UI.GetAccessibilityScaling(0, 1) == 2)"), "");
    EXPECT_EQ(Options_Live().accessibilityScaling, 2.0f) << "no clamping in the live value";
    // The saved byte is clamped: 2 saves as 255, -1 as 0.
    for (const auto& [value, byte] : {std::pair{2.0f, 255}, {-1.0f, 0}, {0.5f, 127}}) {
        // A copy is encoded, so the live options keep their value while the three cases run.
        OptionsLive live = Options_Live();
        live.accessibilityScaling = value;
        uint8_t record[kSaveOptionsSize] = {};
        Options_Encode(live, 0, record);
        // Half of 255 is 127.5 and the byte expected is 127: the fraction is dropped, not rounded
        // up.
        EXPECT_EQ(record[optrec::kAccessibilityScaling], byte) << value;
    }
}

} // namespace
