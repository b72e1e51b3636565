// The AI death callbacks: the registry (capacity 128 checked before the container's fatal stop,
// removal inside a cluster keeping every other key findable, the purge of AIs that went), the
// five-record list, and firing: one request per set record in list order, each calling its
// level's hook with the dead AI or nil, nothing for a level that went.
#include "lua/api/creature/lua_ai_death_callbacks.h"

#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/clients/lua_level_client.h"
#include "lua/lua_context.h"
#include "lua/lua_server.h"
#include "lua/tests/lua_test_support.h"
#include "testsupport/log_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kPool = 41;

class AIDeathCallbacksTest : public luatest::LuaServerFixture {
protected:
    void SetUp() override {
        LuaServerFixture::SetUp();
        AIDeathCallbackRegistry_Clear();
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
    }
    void TearDown() override {
        AIDeathCallbacks_RunQueue();
        AIDeathCallbackRegistry_Clear();
        for (auto& o : objects_) GameObjectPool_Unregister(o->object.get());
        objects_.clear();
        GameObjectPool_ReleaseId(kPool, false);
        LuaServerFixture::TearDown();
    }
    goGameObject* Make(const char* name) {
        auto made = std::make_unique<Object>();
        made->record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        std::snprintf(made->record.name, sizeof made->record.name, "%s", name);
        made->object = std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&made->record),
                                                      nullptr, nullptr);
        made->object->stateFlags |= kSvrStateActive;
        EXPECT_TRUE(GameObjectPool_Register(made->object.get(), kPool, nullptr));
        objects_.push_back(std::move(made));
        return objects_.back()->object.get();
    }
    LuaLevelClient* StartLevel(int32_t wadId) {
        Write("LvlD", Wad("LvlD", 4 << 20, 1, [&](tools::WadWriter& w) {
                  luatest::AddScript(w, "SCR_Pickle", "core/pickle.lua", "core.pickle", "return {}");
                  luatest::AddScript(w, "SCR_Level", "lvl/level.lua", "", R"(
order = {}
function OnDeathA(level, dead) order[#order + 1] = "A " .. tostring(dead ~= nil) end
function OnDeathB(level, dead) order[#order + 1] = "B " .. tostring(dead ~= nil) end
function OnDeathWithAVeryLongNameOfForty(level, dead) order[#order + 1] = "cut" end
)");
              }));
        wadContext* wad = LoadSync("LvlD");
        if (wad == nullptr) return nullptr;
        wad->wadId = wadId;
        LuaContext* context = ContextOf(wad);
        svrImmediateScope immediate;
        svrClientList* level = AddLevelClient(wad, context);
        if (!wads->Activate(wad) || !context->ActivateClient(level)) return nullptr;
        LuaServer_AttachAll();
        return LuaLevelClientOf(wad);
    }
    static LuaCallbackDescriptor Level(int32_t wadId, const char* hook) {
        return LuaCallbackDescriptor::ForLevel(wadId, hook);
    }

    struct Object {
        goInstanceRecord record{};
        std::unique_ptr<goGameObject> object;
    };
    std::vector<std::unique_ptr<Object>> objects_;
};

TEST_F(AIDeathCallbacksTest, ADyingAIsSetRecordsCallTheirHooksInOrderWithTheAIOrNil) {
    LuaLevelClient* level = StartLevel(7);
    ASSERT_TRUE(level != nullptr && level->IsLive());
    goGameObject* ai = Make("GO_AI");
    AIDeathCallbackList list;
    EXPECT_TRUE(list.Append(Level(7, "OnDeathA")));
    EXPECT_TRUE(list.Append(LuaCallbackDescriptor{})); // kind none: no request
    EXPECT_TRUE(list.Append(Level(7, "OnDeathB")));
    EXPECT_TRUE(list.Append(Level(7, "OnDeathWithAVeryLongNameOfForty_Characters")));
    EXPECT_TRUE(list.Append(Level(77, "OnDeathA"))); // a level that is not there
    EXPECT_FALSE(list.Append(Level(7, "OnDeathA"))) << "five records at most";
    EXPECT_EQ(list.count, kAIDeathCallbacksPerAI);
    const uint64_t id = GameObjectId_Of(ai);
    ASSERT_TRUE(AIDeathCallbackRegistry_Insert(id, list));

    AIDeathCallbacks_Fire(ai);
    EXPECT_EQ(AIDeathCallbackRegistry_Find(id), nullptr) << "the death takes the entry";
    EXPECT_TRUE(Order(level).empty()) << "the requests wait for the frame's run";
    AIDeathCallbacks_Fire(ai); // a second death finds no entry: nothing more is queued
    AIDeathCallbacks_RunPending();
    EXPECT_EQ(Order(level), (std::vector<std::string>{"A true", "B true", "cut"}));

    // The AI's object goes before the run: its hooks hear nil.
    AIDeathCallbackList_Fire(list, ai);
    GameObjectPool_Unregister(ai);
    AIDeathCallbacks_RunQueue();
    EXPECT_EQ(Order(level), (std::vector<std::string>{"A false", "B false", "cut"}));
}

TEST_F(AIDeathCallbacksTest, TheRegistryRefusesPastItsCapacityKeepsClustersWhenOneGoesAndPurgesTheGone) {
    AIDeathCallbackList list;
    list.Append(Level(7, "OnDeathA"));
    // Keys of one home slot (129 apart) form a cluster; removing its middle keeps the rest.
    const uint64_t a = 5, b = 5 + 129, c = 5 + 2 * 129;
    for (uint64_t key : {a, b, c}) ASSERT_TRUE(AIDeathCallbackRegistry_Insert(key, list));
    AIDeathCallbackRegistry_Remove(b);
    AIDeathCallbackRegistry_Remove(999); // absent: nothing changes
    EXPECT_NE(AIDeathCallbackRegistry_Find(a), nullptr);
    EXPECT_EQ(AIDeathCallbackRegistry_Find(b), nullptr);
    EXPECT_NE(AIDeathCallbackRegistry_Find(c), nullptr) << "found past the hole";
    EXPECT_EQ(AIDeathCallbackRegistry_Count(), 2);

    for (uint64_t key = 1000; AIDeathCallbackRegistry_Count() < kAIDeathCallbackCapacity; ++key)
        ASSERT_TRUE(AIDeathCallbackRegistry_Insert(key, list));
    testsupport::LogCapture log;
    EXPECT_FALSE(AIDeathCallbackRegistry_Insert(4000, list));
    EXPECT_TRUE(log.Contains("dictionary is full, cannot add another item"));
    EXPECT_EQ(AIDeathCallbackRegistry_Find(4000), nullptr);
    EXPECT_TRUE(AIDeathCallbackRegistry_Insert(a, list)) << "an existing key is overwritten";

    // None of these keys names a live object: the purge empties the registry.
    AIDeathCallbackRegistry_Purge();
    EXPECT_EQ(AIDeathCallbackRegistry_Count(), 0);
    goGameObject* live = Make("GO_Live");
    ASSERT_TRUE(AIDeathCallbackRegistry_Insert(GameObjectId_Of(live), list));
    AIDeathCallbackRegistry_Purge();
    EXPECT_EQ(AIDeathCallbackRegistry_Count(), 1);
}

} // namespace
