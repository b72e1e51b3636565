// The trigger-volume table: set, replace and remove by the volume's id, the full table's refusal,
// a zone event queuing the target's hook only for a volume that has one, and a script's
// "SetEntityZoneHandler" raising once the table is full; the entity zone
// handlers' flag, posts, flush and prune.
#include "lua/api/anim/lua_trigger_volume_callbacks.h"
#include "lua/api/lua_sub_object_class.h"
#include "lua/api/tests/api_test_support.h"

#include "gameobjects/go_zone_flags.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/requests/frame_request_queues.h"

#include <cstdio>
#include <cstring>

namespace {

class TriggerVolumeTest : public apitest::ApiTest {
protected:
    void TearDown() override {
        LuaTriggerVolumeCallbackQueue().Run();
        LuaTriggerVolume_Reset();
        ApiTest::TearDown();
    }
};

TEST_F(TriggerVolumeTest, RegistrationsAndZoneEventsReachTheQueueOnlyForAVolumeWithATarget) {
    goGameObject* volume = Spawn("volume");
    goGameObject* walker = Spawn("walker");
    const uint64_t id = GameObjectId_Of(volume);
    const LuaCallbackTarget level{LuaCallbackTarget::kLevel, 18};
    LuaTriggerVolume_OnZoneEvent(volume, walker, 7, true);
    EXPECT_TRUE(LuaTriggerVolumeCallbackQueue().Empty()) << "no target: nothing queued";
    ASSERT_TRUE(LuaTriggerVolume_Register(id, level));
    EXPECT_EQ(LuaTriggerVolume_Find(id).target, 18u);
    ASSERT_TRUE(LuaTriggerVolume_Register(id, LuaCallbackTarget{LuaCallbackTarget::kGameObject, 5}));
    EXPECT_EQ(LuaTriggerVolume_Find(id).kind, LuaCallbackTarget::kGameObject) << "replaced";
    LuaTriggerVolume_OnZoneEvent(volume, walker, 7, false);
    EXPECT_FALSE(LuaTriggerVolumeCallbackQueue().Empty());
    // The target is gone when the queue runs, and so is the volume: skipped, nothing raised.
    Destroy(volume);
    LuaTriggerVolumeCallbackQueue().Run();
    EXPECT_TRUE(LuaTriggerVolumeCallbackQueue().Empty());
    ASSERT_TRUE(LuaTriggerVolume_Register(id, LuaCallbackTarget{}));
    EXPECT_FALSE(LuaTriggerVolume_Find(id).IsSet()) << "kind 0 removes";
    // 1,024 volumes fill the table: a new one is refused, a stored one still changes.
    for (uint64_t v = 1; v <= 1024; ++v) ASSERT_TRUE(LuaTriggerVolume_Register(v, level)) << v;
    EXPECT_FALSE(LuaTriggerVolume_Register(5000, level));
    EXPECT_TRUE(LuaTriggerVolume_Register(3, LuaCallbackTarget{LuaCallbackTarget::kGameObject, 9}));
    ExecuteLuaTriggerVolumeCallbackRequest request(level, kOnMarkerEnterZone, nullptr, walker, 1);
    EXPECT_EQ(request.volume, 0u) << "no volume: id 0, nil in the call";
    EXPECT_STREQ(request.callback.name, "OnMarkerEnterZone");
}

TEST_F(TriggerVolumeTest, SetEntityZoneHandlerRaisesWhenTheTableIsFull) {
    goGameObject* zone = Spawn("zone");
    goGameObject* other = Spawn("other");
    goGameObject* scripted = Spawn("scripted");
    // The scripted object runs a sub-object script (its client joins the object's list).
    luatest::SubObjectRecord record("sub.thing");
    LuaSubObjectClient sub(record.Parm(), scripted);
    ASSERT_EQ(LuaSubObjectClientOf(scripted), &sub);
    LuaSubObjectClassInit();
    for (uint32_t i = 0; i < g_LuaClassSubObject.m_staticFunctionCount; ++i)
        if (std::strcmp(g_LuaClassSubObject.m_staticFunctions[i].name, "SetEntityZoneHandler") == 0) {
            lua_pushcfunction(L, g_LuaClassSubObject.m_staticFunctions[i].function);
            lua_setglobal(L, "SetEntityZoneHandler");
        }
    LuaSubObject_SetZoneHandlerSink(&EntityZoneHandlers_Set);
    const char* call =
        "local r, m = SetEntityZoneHandler(scripted, %s) return tostring(r) .. ' ' .. tostring(m)";
    char source[160];
    std::snprintf(source, sizeof source, call, "zone");
    EXPECT_EQ(Run(source), "nil nil") << "entered: no results";
    EXPECT_EQ(LuaTriggerVolume_Find(GameObjectId_Of(zone)).target, GameObjectId_Of(scripted));
    EXPECT_NE(zone->state & kGoStateZoneCallbacks, 0u);
    // Fill the rest of the table with other keys.
    for (uint64_t v = 1; EntityZoneHandlers_Count() < 1024; ++v)
        ASSERT_TRUE(LuaTriggerVolume_Register(v, LuaCallbackTarget{LuaCallbackTarget::kLevel, 1})) << v;
    const struct {
        const char* zone;
        bool sink;
        const char* expected;
    } cases[] = {
        {"other", true, "error: too many zone handlers"},
        {"zone", true, "nil nil"}, // a stored key still changes
        {"other", false, "nil no zone-handler table"},
    };
    for (const auto& c : cases) {
        LuaSubObject_SetZoneHandlerSink(c.sink ? &EntityZoneHandlers_Set : nullptr);
        std::snprintf(source, sizeof source, call, c.zone);
        EXPECT_EQ(Run(source), c.expected) << c.zone;
    }
    EXPECT_EQ(EntityZoneHandlers_Count(), 1024u) << "the refusal leaves the table unchanged";
    EXPECT_FALSE(LuaTriggerVolume_Find(GameObjectId_Of(other)).IsSet());
    LuaSubObject_SetZoneHandlerSink(nullptr);
}

TEST_F(TriggerVolumeTest, EntityZoneHandlersFlagTheirObjectPostOnlyToAHandlerAndPruneWhatRunsNoScript) {
    goGameObject* cleared = Spawn("cleared");
    goGameObject* owner = Spawn("owner");
    goGameObject* marker = Spawn("marker");
    // Kind 0 removes, yet the object is still marked as one whose zones call back.
    EXPECT_TRUE(EntityZoneHandlers_Set(cleared, LuaCallbackTarget{}));
    EXPECT_NE(cleared->state & kGoStateZoneCallbacks, 0u);
    EXPECT_FALSE(LuaTriggerVolume_Find(GameObjectId_Of(cleared)).IsSet());
    EXPECT_FALSE(EntityZoneHandlers_PostEnter(cleared, marker, 42).IsSet());
    EXPECT_TRUE(LuaTriggerVolumeCallbackQueue().Empty()) << "no handler: no queue made";
    // Two enters in one frame share the frame's queue; the flush runs and forgets it.
    const LuaCallbackTarget self{LuaCallbackTarget::kGameObject, GameObjectId_Of(owner)};
    ASSERT_TRUE(EntityZoneHandlers_Set(owner, self));
    EXPECT_EQ(EntityZoneHandlers_PostEnter(owner, marker, 42).target, self.target);
    EXPECT_EQ(EntityZoneHandlers_PostExit(owner, marker, 42).target, self.target);
    EXPECT_FALSE(LuaTriggerVolumeCallbackQueue().Empty());
    EntityZoneHandlers_Flush();
    EXPECT_TRUE(LuaTriggerVolumeCallbackQueue().Empty());
    // The owner runs no script and a level target names no package: both pruned, once.
    ASSERT_TRUE(LuaTriggerVolume_Register(77, LuaCallbackTarget{LuaCallbackTarget::kLevel, 3}));
    EXPECT_EQ(EntityZoneHandlers_Count(), 2u);
    EXPECT_EQ(EntityZoneHandlers_Prune(), 2);
    EXPECT_EQ(EntityZoneHandlers_Count(), 0u);
    EXPECT_EQ(EntityZoneHandlers_Prune(), 0);
}

} // namespace
