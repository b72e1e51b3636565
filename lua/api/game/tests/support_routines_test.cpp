// The support routines: bounded formatting, the level hook broadcast reaching a running level
// script and its sub-objects, and the player's sample ring.
#include "lua/api/game/lua_support_routines.h"

#include "lua/lua_context.h"
#include "lua/lua_level_client.h"
#include "lua/lua_server.h"
#include "lua/lua_sub_object.h"
#include "lua/tests/lua_test_support.h"

#include "framework/server/svr_globals.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "ui/ui_event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SupportRoutinesTest, FormatString256AnswersTheStoredLength) {
    char buffer[kFormatString256Size];
    const std::string long300(300, 'a');
    EXPECT_EQ(FormatString256(buffer, "%s", long300.c_str()), 255u);
    EXPECT_EQ(std::string(buffer), long300.substr(0, 255));
    EXPECT_EQ(FormatString256(buffer, "%s", ""), 0u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(FormatString256(buffer, "%d-%s", 42, "x"), 4u);
    EXPECT_STREQ(buffer, "42-x");
    const std::string long255(255, 'b');
    EXPECT_EQ(FormatString256(buffer, "%s", long255.c_str()), 255u);
}

TEST(SupportRoutinesTest, TheSampleRingCountsWrapsAndRefusesWhenFull) {
    PlayerSample block[4] = {};
    PlayerSampleRing ring;
    ring.Attach(block);
    EXPECT_TRUE(ring.Empty());
    EXPECT_EQ(ring.Count(), 0);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(ring.Push({{float(i), 0, 0, 0}}));
    EXPECT_EQ(ring.Count(), 4);
    EXPECT_TRUE(ring.Full());
    EXPECT_FALSE(ring.Push({{9, 0, 0, 0}})) << "refused, nothing overwritten";
    EXPECT_EQ(ring.Front().value[0], 0.0f);
    PlayerSample out{};
    EXPECT_TRUE(ring.Pop(&out));
    EXPECT_EQ(out.value[0], 0.0f);
    EXPECT_EQ(ring.Count(), 3);
    EXPECT_TRUE(ring.Push({{4, 0, 0, 0}})); // wraps into slot 0
    EXPECT_EQ(ring.Back().value[0], 4.0f);
    EXPECT_EQ(ring.At(0).value[0], 1.0f);
    EXPECT_EQ(ring.Count(), 4);
    while (ring.Pop(nullptr)) {
    }
    EXPECT_TRUE(ring.Empty());
    EXPECT_EQ(PlayerSampleRing_Get().capacity, 4);
    void* slots[18];
    for (void*& s : slots) s = &out;
    PointerSlots_Clear18(slots);
    for (void* s : slots) EXPECT_EQ(s, nullptr);
}

UIScriptEvent g_posted{};

TEST(SupportRoutinesTest, BhvrPostEventPostsThePointerAndTheValue) {
    UIEvents_SetObserver([](const UIScriptEvent& event) { g_posted = event; });
    int target = 0;
    BhvrPostEvent(kUiEvtEnemyMeter, &target, -2);
    UIEvents_SetObserver(nullptr);
    EXPECT_EQ(g_posted.id, kUiEvtEnemyMeter);
    EXPECT_EQ(g_posted.args[0], 0u);
    EXPECT_EQ(g_posted.args[1], reinterpret_cast<uint64_t>(&target));
    EXPECT_EQ(g_posted.args[2], UiWord(-2));
    EXPECT_EQ(g_posted.args[3], 0u);
}

constexpr char kLevelWithHook[] = R"(
order = {}
function Note(text) order[#order + 1] = text end
function OnUseWorld(level) Note("level") end
)";
constexpr char kLevelWithoutHook[] = R"(
order = {}
function Note(text) order[#order + 1] = text end
)";
constexpr char kSubObjectScript[] = R"(
function OnUseWorld(level, self) Note("sub") end
)";

class LevelHookBroadcastTest : public luatest::LuaServerFixture {
protected:
    LuaLevelClient* StartLevel(const char* levelScript, const svrClientParm* record) {
        wadContext* wad = LoadLevelPackage("return {}", kSubObjectScript, levelScript);
        if (wad == nullptr) return nullptr;
        LuaContext* context = ContextOf(wad);
        svrImmediateScope immediate;
        svrClientList* level = AddLevelClient(wad, context);
        if (level == nullptr) return nullptr;
        LuaSubObjectClient* subs[2] = {};
        for (LuaSubObjectClient*& sub : subs) {
            sub = static_cast<LuaSubObjectClient*>(
                static_cast<goClient*>(context->AddClientToContext(record, nullptr)));
            if (sub == nullptr) return nullptr;
        }
        if (!wads->Activate(wad)) return nullptr;
        for (LuaSubObjectClient* sub : subs)
            if (!context->ActivateClient(sub)) return nullptr;
        if (!context->ActivateClient(level)) return nullptr;
        LuaServer_AttachAll();
        return LuaLevelClientOf(wad);
    }
    static std::vector<std::string> Order(LuaLevelClient* level) {
        std::vector<std::string> got;
        lua_State* L = level->state;
        lua_getglobal(L, "order");
        for (int i = 1; lua_istable(L, -1); ++i) {
            lua_rawgeti(L, -1, i);
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            got.push_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return got;
    }
};

TEST_F(LevelHookBroadcastTest, ReachesTheRunningLevelScriptAndItsSubObjects) {
    luatest::SubObjectRecord record("sub.thing");
    LuaLevelClient* level = StartLevel(kLevelWithHook, record.Parm());
    ASSERT_NE(level, nullptr);
    ASSERT_TRUE(level->IsLive());
    const int top = lua_gettop(level->state);
    LuaBroadcastLevelHook("OnUseWorld");
    EXPECT_EQ(lua_gettop(level->state), top);
    const std::vector<std::string> order = Order(level);
    EXPECT_EQ(order, (std::vector<std::string>{"level", "sub", "sub"}));
    // A client whose script has not started hears nothing.
    level->levelFlags &= static_cast<uint8_t>(~LuaLevelClient::kStarted);
    LuaBroadcastLevelHook("OnUseWorld");
    EXPECT_EQ(Order(level).size(), order.size());
}

TEST_F(LevelHookBroadcastTest, ALevelWithoutTheHookStillReachesItsSubObjects) {
    luatest::SubObjectRecord record("sub.thing");
    LuaLevelClient* level = StartLevel(kLevelWithoutHook, record.Parm());
    ASSERT_NE(level, nullptr);
    LuaCallLevelHookOfClient(level, "OnUseWorld");
    EXPECT_EQ(Order(level), (std::vector<std::string>{"sub", "sub"}));
}

} // namespace
