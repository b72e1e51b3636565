// The trigger-volume table: set, replace and remove by the volume's id, the full table's refusal,
// and a zone event queuing the target's hook only for a volume that has one.
#include "lua/api/anim/lua_trigger_volume_callbacks.h"
#include "lua/api/tests/api_test_support.h"

#include "lua/frame_request_queues.h"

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

} // namespace
