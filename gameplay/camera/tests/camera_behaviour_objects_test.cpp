// The game's behaviour objects over walker objects of a real animation server: the behaviour's
// animation found by its name hash and played at the behaviour's rate with the state as every
// player's end callback, held while it plays and let go at its end; nothing played for a name the
// set lacks or an object without an animation client; the release drops the callbacks before the
// object goes; joints and source points.
#include "gameplay/camera/camera_behaviour_objects.h"

#include "anim/tests/anim_world_fixture.h"
#include "anim/tree/anm_player.h"
#include "core/text/string_hash.h"
#include "gameobjects/anm_player_events.h"
#include "gameobjects/server/go_spawn_pool.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct RecordedEnds : anmPlayerEndCallback {
    std::vector<int32_t> events;
    void OnPlayerEvent(anmPlayer*, int32_t event) override { events.push_back(event); }
};

std::vector<anmPlayer*> Players(anmClient* client) {
    anmPlayer* players[8];
    int32_t count = 0;
    client->FindAnimPlayers(client->set->FlatToId(0), -1, players, 8, &count);
    return std::vector<anmPlayer*>(players, players + (count < 8 ? count : 8));
}

class BehaviourObjectTest : public testing::Test {
protected:
    anim_test::AnimWorld world_;
    RecordedEnds ends_;
};

TEST_F(BehaviourObjectTest, TheAnimationPlaysAtTheRateHeldUntilItsPlayersEnd) {
    anmClient* client = world_.AddWalker();
    ASSERT_NE(client, nullptr);
    goGameObject* object = world_.objects.back();
    bool held = false;
    ASSERT_TRUE(camera::BehaviourObject_Play(object, StringHash64NoCase("WALK"), 0.5f, &ends_, &held))
        << "the upper-casing name hash finds \"walk\"";
    EXPECT_TRUE(held) << "the walk plays on";
    EXPECT_EQ(client->rate, 0.5f);
    const std::vector<anmPlayer*> players = Players(client);
    ASSERT_FALSE(players.empty());
    EXPECT_LE(players.size(), size_t(camera::kBehaviourObjectPlayers));
    for (anmPlayer* player : players) EXPECT_EQ(player->endCallback, &ends_);

    camera::BehaviourObject_SetRate(object, 2.0f);
    EXPECT_EQ(client->rate, 2.0f);
    // Once it stops looping it runs to its end, and the state hears it.
    client->ClearPlayerModeBits();
    for (int frame = 0; frame < 600 && ends_.events.empty(); ++frame) world_.Frame();
    ASSERT_FALSE(ends_.events.empty());
    EXPECT_EQ(ends_.events.front(), kPlayerEventPassedEnd);
}

TEST_F(BehaviourObjectTest, NothingPlaysWithoutTheAnimationOrAClient) {
    anmClient* client = world_.AddWalker();
    goGameObject* object = world_.objects.back();
    bool held = true;
    EXPECT_FALSE(camera::BehaviourObject_Play(object, StringHash64NoCase("RUN"), 1.0f, &ends_, &held));
    EXPECT_FALSE(held);
    EXPECT_EQ(client->CountPlayers(), 0u);
    held = true;
    EXPECT_FALSE(camera::BehaviourObject_Play(nullptr, StringHash64NoCase("WALK"), 1.0f, &ends_, &held));
    EXPECT_FALSE(held);
    Mat44 world;
    float angle = 0.0f;
    EXPECT_FALSE(camera::BehaviourObject_Camera(object, &world, &angle)) << "a walker has no camera client";
    EXPECT_EQ(camera::BehaviourObject_Start(StringHash64NoCase("TPL_NoSuchRig"), 0, 1.0f, &ends_, &held),
              nullptr);
    EXPECT_FALSE(held);
}

goGameObject* g_released = nullptr;

TEST_F(BehaviourObjectTest, TheReleaseDropsTheEndCallbacksBeforeTheObjectGoes) {
    anmClient* client = world_.AddWalker();
    goGameObject* object = world_.objects.back();
    bool held = false;
    ASSERT_TRUE(camera::BehaviourObject_Play(object, StringHash64NoCase("walk"), 1.0f, &ends_, &held));
    const auto* walker = reinterpret_cast<const svrClientParm*>(&world_.walkerTemplate);
    g_released = nullptr;
    ASSERT_TRUE(goGameObject_SetReleaseListener(
        walker, [](goGameObject* o, void*) { g_released = o; }, nullptr));
    camera::BehaviourObject_Release(object);
    EXPECT_EQ(g_released, object) << "handed back";
    for (anmPlayer* player : Players(client)) EXPECT_EQ(player->endCallback, nullptr);
    EXPECT_TRUE(goGameObject_SetReleaseListener(walker, nullptr, nullptr));
}

TEST_F(BehaviourObjectTest, JointsAndSourcePoints) {
    world_.AddWalker(2.0f, 3.0f);
    goGameObject* object = world_.objects.back();
    const int32_t head = camera::BehaviourObject_FindJoint(object, StringHash64NoCase("Head"));
    EXPECT_GT(head, 0);
    EXPECT_EQ(camera::BehaviourObject_FindJoint(object, StringHash64NoCase("Tail")), -1);
    EXPECT_EQ(camera::BehaviourObject_FindJoint(object, 0), -1);
    EXPECT_EQ(camera::BehaviourObject_FindJoint(nullptr, StringHash64NoCase("Head")), -1);
    Vec4 point = Vec4_Set(7, 7, 7, 1);
    EXPECT_FALSE(camera::BehaviourObject_SourcePoint(0, -1, &point)) << "no object";
    EXPECT_EQ(Vec4_GetX(point), 7.0f) << "left as it was";
}

} // namespace
