/*
 * Runs Lua scripts against a real breakable controller bound to a spawned crate, with the requests
 * that would break or fix it replaced by callbacks that log text. A script error comes back as its
 * message and an accepted call as a line in g_posted, so a test can tell a refusal in the binding
 * from a request that was posted. Nothing here carries a request out, so the tests set the broken
 * flag and the stage by hand.
 */
#include "lua/api/world/lua_breakable.h"

#include "gameobjects/kinds/go_breakable.h"
#include "lua/api/tests/api_test_support.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_posted;

class BreakableTest : public apitest::ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        LuaBreakableClassInit();
        LuaClass_SetBase(&g_LuaClassBreakable, &g_LuaClassGameObject); // as the game classes' set-up does
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassBreakable, L, -1);
        lua_settop(L, 0);
        LuaBreakableServices services{};
        // Logged as "break <id is set> <attacker> <all stages>". A crate broken by a plain Break()
        // gives "break 1 0 0", and BreakAllStages(nil) gives "break 1 0 1", nil having become
        // attacker 0.
        services.postBreak = [](lua_State*, uint64_t id, uint64_t attacker, bool all) {
            g_posted.push_back("break " + std::to_string(id != 0) + " " + std::to_string(attacker) + " " +
                               std::to_string(all));
        };
        services.postFix = [](lua_State*, uint64_t id) {
            g_posted.push_back("fix " + std::to_string(id != 0));
        };
        LuaBreakable_SetServices(&services);
        g_posted.clear();
        crate = Spawn("Crate");
        breakable = std::make_unique<goBreakable>(crate);
        breakable->Bind(crate, kGoControllerBreakable);
        // Three stages make index 2 the last one, which the "already broken" check below relies
        // on.
        breakable->stageCount = 3;
        breakable->currentStage = 0;
        // 12.5 is exact in binary, so the script can compare it with ==.
        breakable->hitPoints = 12.5f;
        LuaRefreshObjectBoxClass(L, crate); // its box was made a "GameObject" one
        LuaPushGameObjectHandle(L, crate);
        lua_setglobal(L, "crate");
    }
    void TearDown() override {
        LuaBreakable_SetServices(nullptr);
        breakable.reset();
        ApiTest::TearDown();
    }
    std::string RunError(const char* text) {
        if (luaL_loadstring(L, text) != 0 || lua_pcall(L, 0, 0, 0) == 0) {
            lua_settop(L, 0);
            return "";
        }
        // Copied before the stack is cleared, since Lua guarantees the pointer only while the
        // string is on the stack.
        std::string message = lua_tostring(L, -1);
        lua_settop(L, 0);
        return message;
    }
    goGameObject* crate = nullptr;
    std::unique_ptr<goBreakable> breakable;
};

TEST_F(BreakableTest, BreakAndFixCheckTheStateAndPost) {
    EXPECT_EQ(RunError("crate:Break() crate:BreakAllStages(nil)"), "");
    EXPECT_EQ(g_posted, (std::vector<std::string>{"break 1 0 0", "break 1 0 1"}));
    // The broken flag is still clear, as the logged breaks changed nothing, so Fix is refused.
    EXPECT_NE(RunError("crate:Fix()").find("Breakable Crate is not broken"), std::string::npos);

    breakable->stateFlags = 1; // broken, not at its last stage: no error, the request decides
    breakable->currentStage = 1;
    g_posted.clear();
    EXPECT_EQ(RunError("crate:Break() crate:Fix()"), "");
    EXPECT_EQ(g_posted, (std::vector<std::string>{"break 1 0 0", "fix 1"}));
    breakable->currentStage = 2;
    EXPECT_NE(RunError("crate:BreakAllStages()").find("Breakable Crate is already broken"),
              std::string::npos);
}

TEST_F(BreakableTest, PropertiesTextAndIdentity) {
    ASSERT_EQ(RunError("assert(crate.NumStages == 3 and crate.Stage == 0 and crate.HitPoints == 12.5 "
                       "and crate.Broken == false)"),
              "");
    Mat44 at = Mat44_Identity();
    at.r[3] = Vec4_Set(1.0f, 2.0f, -3.0f, 1.0f);
    crate->transform.node.SetWorldMatrix(at);
    lua_getglobal(L, "crate");
    char text[64];
    uint32_t length = 0;
    ASSERT_TRUE(LuaBreakable_Text(L, -1, text, sizeof text, &length));
    EXPECT_STREQ(text, "Crate (+1.000 +2.000 -3.000)");
    lua_pop(L, 1);
    EXPECT_EQ(RunError("assert(crate == crate) assert(not debug.getmetatable(crate).__isnil(crate))"), "");
    // The crate itself lives on. Losing its controller is enough for __isnil to turn true and for
    // the method call to fail at the unbox.
    breakable->Unbind(); // no longer a breakable: not live
    EXPECT_EQ(RunError("assert(debug.getmetatable(crate).__isnil(crate))"), "");
    EXPECT_NE(RunError("crate:Break()"), "") << "the unbox error for class Breakable";
}

} // namespace
