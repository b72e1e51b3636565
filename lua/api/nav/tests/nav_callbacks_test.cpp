// The goal-unreachable hooks: registration (the unbox and one-of errors, the capacity of 256
// checked before the key, names cut at 31), a notice from a worker delivered to the level's hook
// at the next run with the owner or nil, and the purge of registrations whose object went.
#include "lua/api/lua_level.h"
#include "lua/api/nav/lua_nav_library.h"
#include "lua/api/nav/tests/nav_test_world.h"
#include "lua/clients/lua_level_client.h"
#include "lua/lua_context.h"
#include "lua/lua_server.h"
#include "lua/tests/lua_test_support.h"

#include <thread>

namespace {

using navluatest::NavLuaTest;

class GoalUnreachableTest : public NavLuaTest {
protected:
    void SetUp() override {
        NavLuaTest::SetUp();
        // Lua's argument errors name the function as the script called it, which is why the
        // expected texts say 'SetCallback'.
        lua_register(L, "SetCallback", NavMeshSetGoalUnreachableCallback);
    }
};

TEST_F(GoalUnreachableTest, RegistrationsStopAtTheCapacityEvenForAKnownObject) {
    std::string script = "local first = nil ";
    for (int i = 0; i < kNavGoalUnreachableCapacity; ++i) {
        const std::string name = "GO_" + std::to_string(i);
        Spawn(name.c_str());
        // Each object is both owner and target. The registry is keyed by owner, so 256 different
        // names make 256 entries.
        script += "SetCallback(" + name + ", " + name + ", 'OnLost') ";
    }
    EXPECT_EQ(Run(script), "");
    EXPECT_EQ(NavMesh_GoalUnreachableCount(), kNavGoalUnreachableCapacity);
    Spawn("GO_Late");
    const std::string full = "error: Goal Unreachable callback dictionary is full, but ";
    const std::string tail = " is trying to add a new callback! Programmer may need to increase capacity!";
    EXPECT_EQ(Run("SetCallback(GO_Late, GO_Late, 'OnLost')"), full + "GO_Late" + tail);
    EXPECT_EQ(Run("SetCallback(GO_3, GO_3, 'OnOther')"), full + "GO_3" + tail)
        << "the count is checked before the key is looked up";
    EXPECT_EQ(NavMesh_GoalUnreachableCount(), kNavGoalUnreachableCapacity);
    // The registry is a program-wide static that outlives the fixture's Lua state, so it has to be
    // emptied here or its entries would count in the next test.
    NavMesh_ClearGoalUnreachableCallbacks();
    EXPECT_EQ(NavMesh_GoalUnreachableCount(), 0);
}

TEST_F(GoalUnreachableTest, ArgumentsAreCheckedAndAGoneObjectIsPurged) {
    goGameObject* soldier = Spawn("GO_Soldier");
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"SetCallback(5, GO_Soldier, 'OnLost')",
         "error: Failed to unbox argument 1 as a 'GameObject' during method call -- got a 'number' instead"},
        {"SetCallback(GO_Soldier, GO_Soldier, {})",
         "error: bad argument #3 to 'SetCallback' (string expected, got table)"},
        {"SetCallback(GO_Soldier, 5, 'OnLost')",
         "error: Expected one of [GameObject, Level] as argument #2, but got a 'number' instead"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.result) << c.script;
    EXPECT_EQ(NavMesh_GoalUnreachableCount(), 0) << "a call that raises leaves the registry as it was";
    // luaL_checkstring converts a number, so the hook is registered under the name "12345".
    EXPECT_EQ(Run("SetCallback(GO_Soldier, GO_Soldier, 12345)"), "") << "a number is a name";
    EXPECT_EQ(NavMesh_GoalUnreachableCount(), 1);
    // This purge must keep the entry, as the soldier is still registered with the pool. Only after
    // the unregistering does its id stop resolving, and the next purge takes the count from 1 to
    // 0.
    NavMesh_PurgeGoalUnreachableCallbacks();
    EXPECT_EQ(NavMesh_GoalUnreachableCount(), 1);
    GameObjectPool_Unregister(soldier);
    NavMesh_PurgeGoalUnreachableCallbacks();
    EXPECT_EQ(NavMesh_GoalUnreachableCount(), 0);
}

// A level script whose hook notes who failed.
constexpr char kLevelScript[] = R"(
order = {}
function Register(object, level) SetCallback(object, level, "OnUnreachableWithAVeryLongHookNameCut") end
function OnUnreachableWithAVeryLongHookN(level, owner) order[#order + 1] = "cut " .. tostring(owner ~= nil) end
function OnUnreachableWithAVeryLongHookNameCut(level, owner) order[#order + 1] = "full" end
)";

// Uses a loaded wad and a live level client, because a hook aimed at a level needs a script state
// that can run it.
class GoalUnreachableDeliveryTest : public luatest::LuaServerFixture {};

TEST_F(GoalUnreachableDeliveryTest, ANoticeFromAWorkerReachesTheLevelsHookAtTheNextRun) {
    NavMesh_ClearGoalUnreachableCallbacks();
    Write("LvlN", Wad("LvlN", 4 << 20, 1, [&](tools::WadWriter& w) {
              luatest::AddScript(w, "SCR_Pickle", "core/pickle.lua", "core.pickle", "return {}");
              luatest::AddScript(w, "SCR_Level", "lvl/level.lua", "", kLevelScript);
          }));
    wadContext* wad = LoadSync("LvlN");
    ASSERT_NE(wad, nullptr);
    // The id is set by hand so that the level pushed as 5 further down is found as this wad when
    // the callback is registered.
    wad->wadId = 5;
    LuaContext* context = ContextOf(wad);
    LuaLevelClient* client = nullptr;
    {
        svrImmediateScope immediate;
        svrClientList* level = AddLevelClient(wad, context);
        ASSERT_TRUE(wads->Activate(wad));
        ASSERT_TRUE(context->ActivateClient(level));
        client = LuaLevelClientOf(wad);
        LuaServer_AttachAll();
    }
    ASSERT_TRUE(client != nullptr && client->IsLive());
    lua_State* S = client->state;
    lua_register(S, "SetCallback", NavMeshSetGoalUnreachableCallback);

    constexpr int32_t kObjectPool = 40;
    ASSERT_TRUE(GameObjectPool_CreateWithId(kObjectPool));
    goInstanceRecord record{};
    record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    std::snprintf(record.name, sizeof record.name, "GO_Walker");
    auto walker =
        std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr);
    walker->stateFlags |= kSvrStateActive;
    // Has to come before the script registers the hook: the registry is keyed by the object's id,
    // and an object without one is refused.
    ASSERT_TRUE(GameObjectPool_Register(walker.get(), kObjectPool, nullptr));

    lua_getglobal(S, "Register");
    LuaPushGameObjectHandle(S, walker.get());
    LuaPushLevel(S, 5);
    ASSERT_EQ(lua_pcall(S, 2, 0, 0), LUA_OK) << lua_tostring(S, -1);
    EXPECT_EQ(NavMesh_GoalUnreachableCount(), 1);
    (void)Order(client);

    // Two notices are sent but only one is queued. The walker's finds its registration; the one
    // without an owner looks up key 0 and is dropped.
    std::thread worker([&] {
        NavMesh_NotifyGoalUnreachable(walker.get());
        NavMesh_NotifyGoalUnreachable(nullptr); // nobody registered under no owner
    });
    // Joining first guarantees that the post has finished before the checks below, so the result
    // does not depend on timing.
    worker.join();
    EXPECT_TRUE(Order(client).empty()) << "hooks run on the game thread, at the frame's run";
    NavMesh_RunPendingCallbacks();
    // The script defines both the full name and its first 31 characters. Hearing "cut" shows that
    // the shortened name was called, and "true" that the owner still resolved.
    EXPECT_EQ(Order(client), (std::vector<std::string>{"cut true"})) << "the name was cut at 31";
    NavMesh_RunPendingCallbacks();
    EXPECT_TRUE(Order(client).empty()) << "a notice runs once";

    // The owner goes before the run: the hook hears nil; then its registration is purged.
    NavMesh_NotifyGoalUnreachable(walker.get());
    // The order matters: the notice is queued while the walker still has its registration and id,
    // then the id stops resolving. The target is the level, which is still there, so the hook runs
    // and reports "cut false".
    GameObjectPool_Unregister(walker.get());
    NavMesh_RunPendingCallbacks();
    EXPECT_EQ(Order(client), (std::vector<std::string>{"cut false"}));
    NavMesh_PurgeGoalUnreachableCallbacks();
    // The walker itself is still allocated at this point; it is the lookup of its id that decides
    // whether the registration goes.
    EXPECT_EQ(NavMesh_GoalUnreachableCount(), 0);
    GameObjectPool_ReleaseId(kObjectPool, false);
}

} // namespace
