// The game flow's hold on the Lua contexts: pending client work run when the contexts are
// deactivated and activated again, the server's lock, and the typed handle of a script client.
#include "lua/lua_context.h"
#include "lua/lua_level_client.h"
#include "lua/lua_progress_hooks.h"
#include "lua/lua_server.h"
#include "lua/tests/lua_test_support.h"

#include "framework/server/svr_globals.h"
#include "gameobjects/typed_handle.h"

#include <gtest/gtest.h>

namespace {

class LuaServerFlowTest : public luatest::LuaServerFixture {};

TEST_F(LuaServerFlowTest, QueuedClientWorkRunsWhenContextsAreDeactivatedAndActivatedAgain) {
    wadContext* wad = LoadLevelPackage("return {}", "", "return nil");
    ASSERT_NE(wad, nullptr);
    LuaContext* context = ContextOf(wad);
    svrClientList* level = nullptr;
    {
        svrImmediateScope immediate;
        level = AddLevelClient(wad, context);
    }
    ASSERT_NE(level, nullptr);
    lua->ClearBusy(); // from here on requests queue
    ASSERT_TRUE(lua->Activate(level));
    EXPECT_FALSE(level->IsActive()) << "queued";
    EXPECT_NE(level->PendingRequest(), 0);

    LuaServer_DeactivateContexts();
    EXPECT_FALSE(lua->contextsActive);
    EXPECT_TRUE(level->IsActive()) << "the pending activation ran before the contexts let go";
    EXPECT_EQ(level->PendingRequest(), 0);

    ASSERT_TRUE(lua->Deactivate(level));
    EXPECT_TRUE(level->IsActive());
    LuaServer_ActivateContexts();
    EXPECT_TRUE(lua->contextsActive);
    EXPECT_FALSE(level->IsActive()) << "the waiting deactivation ran";
    ASSERT_TRUE(lua->Activate(level));
    LuaServer_FlushPackageClients(wad);
    EXPECT_TRUE(level->IsActive());
    LuaServer_FlushPackageClients(nullptr); // nothing to do

    EXPECT_FALSE(LuaServer_IsLocked());
    LuaServer_SetLocked(true);
    EXPECT_TRUE(LuaServer_IsLocked());
    LuaServer_SetLocked(false);
}

constexpr char kHookedLevel[] = R"(
order = {}
function Note(text) order[#order + 1] = text end
function OnScriptLoaded(level) Note("OnScriptLoaded") end
function OnLevelObjectsStarted(level) Note("OnLevelObjectsStarted") end
function PreHook(level) Note("PreHook") end
function LatePreHook(level) Note("LatePreHook") end
function PostHook(level) Note("PostHook") end
)";

TEST_F(LuaServerFlowTest, ProgressHooksReachEachLevelOnceAroundItsStart) {
    LuaProgressHooks_Clear();
    LuaProgressHooks_Add(false, "PreHook");
    LuaProgressHooks_Add(false, "NoSuchHook"); // a level without it is passed over
    LuaProgressHooks_Add(true, "PostHook");
    wadContext* wad = LoadLevelPackage("return {}", "", kHookedLevel);
    ASSERT_NE(wad, nullptr);
    LuaContext* context = ContextOf(wad);
    svrImmediateScope immediate;
    svrClientList* level = AddLevelClient(wad, context);
    ASSERT_NE(level, nullptr);
    ASSERT_TRUE(wads->Activate(wad));
    ASSERT_TRUE(context->ActivateClient(level));
    LuaServer_AttachAll();
    LuaLevelClient* client = LuaLevelClientOf(wad);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(client->IsLive());
    EXPECT_EQ(Order(client),
              (std::vector<std::string>{"PreHook", "OnScriptLoaded", "OnLevelObjectsStarted", "PostHook"}));

    // A second start of the same level gets only the names added since.
    LuaProgressHooks_Add(false, "LatePreHook");
    LuaServer_ShutdownAll();
    LuaServer_AttachAll();
    ASSERT_TRUE(client->IsLive());
    EXPECT_EQ(Order(client),
              (std::vector<std::string>{"LatePreHook", "OnScriptLoaded", "OnLevelObjectsStarted"}));
    LuaProgressHooks_Clear();
}

TEST(LuaClientHandleTest, AClientIsNamedByItsTypedHandleWhileItLives) {
    luatest::StartMemory();
    luatest::TestHeap heap{1 << 20};
    TypedHandle handle = 0;
    {
        luatest::TestClient client(&heap.heap);
        handle = client.typedHandle;
        ASSERT_NE(handle, 0u);
        EXPECT_EQ(TypedHandle_Resolve(handle), &client);
        EXPECT_TRUE(TypedHandle_IsTracked(handle));
    }
    EXPECT_EQ(TypedHandle_Resolve(handle), nullptr) << "released with the client";
}

} // namespace
