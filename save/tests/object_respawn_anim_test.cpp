// A spawned prop's animation through a capture and a respawn, on walkers of the animation
// server: what the capture takes of the client, how the respawn plays it on from there, and the
// end callback that takes such a prop away.
#include "save/object_respawn.h"

#include "anim/tests/anim_world_fixture.h"
#include "anim/tree/anm_player.h"
#include "gameobjects/object_seams.h"
#include "platform/time/frame_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Filled by the despawn hook, one entry for each call, so a repeated despawn of the same object
// shows up as a second entry.
std::vector<goGameObject*> g_despawned;
// The answer the hasDespawnCallback hook gives for whichever object is asked about; a test flips
// it to play an entity with or without the callback.
bool g_despawnCallback = false;

class ObjectRespawnAnimation : public testing::Test {
protected:
    void SetUp() override {
        g_despawned.clear();
        g_despawnCallback = false;
        // Starts from the hooks already installed and replaces only the despawn, so the other
        // object seams keep working for the world.
        goObjectSeamHooks hooks = goObjectSeams_Installed();
        hooks.despawnEntity = [](goGameObject* object) { g_despawned.push_back(object); };
        goObjectSeams_Install(&hooks);
        ObjectRespawnHooks respawn{};
        respawn.hasDespawnCallback = [](const goGameObject*) { return g_despawnCallback; };
        ObjectRespawn_InstallHooks(&respawn);
        // A capture refuses an object whose template has no name, so the walkers' shared template
        // gets one.
        std::strcpy(world_.walkerTemplate.name, "TPL_Walker");
    }
    void TearDown() override {
        ObjectRespawn_InstallHooks(nullptr);
        goObjectSeams_Install(nullptr);
    }
    // Finds the player of the animation at flat index 0. It answers null unless exactly one player
    // matches, so a test that got a second player by mistake fails instead of checking either of
    // them.
    static anmPlayer* Player(anmClient* client) {
        anmPlayer* players[4];
        int32_t count = 0;
        client->FindAnimPlayers(client->set->FlatToId(0), -1, players, 4, &count);
        return count == 1 ? players[0] : nullptr;
    }

    anim_test::AnimWorld world_;
};

TEST_F(ObjectRespawnAnimation, ACapturedWalkPlaysOnFromItsTimeRateAndModeAndDespawnsOnceAtItsEnd) {
    anmClient* source = world_.AddWalker();
    ASSERT_NE(source, nullptr);
    // The newest object belongs to the walker just added, so it has to be fetched before the next
    // AddWalker.
    goGameObject* sourceObject = world_.objects.back();
    EXPECT_EQ(ObjectRespawn_CaptureAnimation(sourceObject).index, -1) << "nothing plays yet";
    source->PlayAnimByIndex(0, nullptr, 0, true, true, -1.0f, kAnmCurveLinear);
    source->rate = 0.5f;
    for (int frame = 0; frame < 9; ++frame) world_.Frame();
    // The world's slow motion is not the prop's own rate.
    const float worldStep = TimeGroupSteps[0];
    // The world's step is cut to a quarter only around the capture. A capture that mixed it in
    // would save 0.5 * 0.25 = 0.125 instead of the client's own 0.5.
    TimeGroupSteps[0] = worldStep * 0.25f;
    const ObjectAnimationState saved = ObjectRespawn_CaptureAnimation(sourceObject);
    TimeGroupSteps[0] = worldStep;
    EXPECT_EQ(saved.index, 0);
    EXPECT_GT(saved.time, 0.0f);
    EXPECT_EQ(saved.time, Player(source)->time);
    EXPECT_FLOAT_EQ(saved.rate, 0.5f);
    EXPECT_EQ(uint32_t(saved.mode), source->GetCombinedPlayerFlags());
    EXPECT_NE(saved.mode & kAnmPlayerLoop, 0) << "the walk loops";
    EXPECT_FALSE(saved.despawnAtEnd);

    // Respawned inactive, held at its end instead of looping, going when it gets there.
    anmClient* back = world_.AddWalker(3.0f, 0.0f);
    goGameObject* backObject = world_.objects.back();
    {
        svrImmediateScope immediate;
        world_.context->DeactivateClient(back);
    }
    Object_SaveListItem item;
    item.animIndex = saved.index;
    item.animTime = saved.time;
    item.animRate = saved.rate;
    // The captured mode has the loop flag. Replacing it with hold gives the animation an end to
    // reach, which the despawn below depends on.
    item.animMode = kAnmPlayerHold;
    item.despawnAtEnd = 1;
    ObjectRespawn_PlaySaved(backObject, item);
    EXPECT_EQ(back->rate, 0.5f);
    anmPlayer* player = Player(back);
    ASSERT_NE(player, nullptr);
    EXPECT_NE(player->flags & kAnmPlayerEntryChanged, 0u) << "marked started";
    EXPECT_NE(back->flags & kAnmClientQueued, 0u) << "outside the server's update: ticked by it";
    world_.server->TickQueuedClients();
    // The first tick must show the saved pose itself: if it also advanced the clock, each capture
    // and respawn would push the animation a little further on.
    EXPECT_NEAR(player->time, saved.time, 1e-6f) << "the tick lands on the saved time";
    EXPECT_EQ(back->GetCurrentAnimIndex(), 0);
    // Only the flags that choose the behaviour at the end are compared. Hold must stand alone
    // here, so the loop flag of the source walk may not come back.
    EXPECT_EQ(player->flags & (kAnmPlayerLoop | kAnmPlayerHold | kAnmPlayerPingPong), kAnmPlayerHold);
    EXPECT_NE(player->flags & kAnmPlayerKeptByReset, 0u);
    // The callback is one shared instance, so comparing addresses is enough to recognise a prop
    // that goes at its end.
    EXPECT_EQ(player->endCallback, &Object_SaveListItem_Callback::Instance());
    EXPECT_TRUE(AnimEndCallback_IsObjectDespawn(back));
    EXPECT_TRUE(ObjectRespawn_CaptureAnimation(backObject).despawnAtEnd);

    world_.server->ApplyQueuedPoses();
    world_.Frame();
    EXPECT_TRUE(back->IsActive()) << "activated with the frame's requests";
    EXPECT_GT(player->time, saved.time);
    // The frames needed for the rest of the animation at rate 0.5, rounded up, and ten more. With
    // 1 second left and a step of 1/60, for example, that is 120 + 10 = 130. The extra frames keep
    // the player at its end long enough for a second despawn to show.
    const int frames = int(std::ceil((player->Duration() - player->time) / (0.5f * worldStep))) + 10;
    for (int frame = 0; frame < frames; ++frame) world_.Frame();
    EXPECT_EQ(player->time, player->Duration()) << "held at its end";
    EXPECT_EQ(g_despawned, std::vector<goGameObject*>{backObject}) << "once, though it stays past its end";
    // The callback is detached once it has fired, which is why the held player does not despawn
    // its object again in the following frames.
    EXPECT_EQ(player->endCallback, nullptr);
    EXPECT_FALSE(AnimEndCallback_IsObjectDespawn(back));

    // Index -1: the animation is left alone.
    anmClient* still = world_.AddWalker(6.0f, 0.0f);
    Object_SaveListItem resting;
    ObjectRespawn_PlaySaved(world_.objects.back(), resting);
    EXPECT_EQ(still->CountPlayers(), 0u);
    EXPECT_EQ(still->flags & kAnmClientQueued, 0u);

    // A damaged save's clock starts the animation over at its own pace.
    anmClient* damaged = world_.AddWalker(9.0f, 0.0f);
    Object_SaveListItem broken = item;
    // The copy keeps animation index 0, so an animation is still played; only the time and the
    // rate are unusable. They become 0 and 1 separately from the index and the mode.
    broken.animTime = std::nanf("");
    broken.animRate = INFINITY;
    ObjectRespawn_PlaySaved(world_.objects.back(), broken);
    world_.server->TickQueuedClients();
    EXPECT_EQ(damaged->rate, 1.0f);
    ASSERT_NE(Player(damaged), nullptr);
    EXPECT_EQ(Player(damaged)->time, 0.0f);
}

// A prop that goes at its animation's end is saved only when its entity will despawn it.
TEST_F(ObjectRespawnAnimation, APropDespawningAtItsEndIsCapturedOnlyWithTheEntitysCallback) {
    ASSERT_TRUE(SaveItems_Init(Mem_GetRootHeap()));
    anmClient* client = world_.AddWalker();
    goGameObject* object = world_.objects.back();
    anmPlayer* players[4];
    ASSERT_EQ(client->PlayAnimByIndex(0, players, 4, true, true, -1.0f, kAnmCurveLinear), 1u);
    players[0]->SetEndCallback(&Object_SaveListItem_Callback::Instance());
    // The despawn callback is on the player, but the hook says the entity has none of its own, so
    // the capture gives no item at all rather than one without the despawn.
    EXPECT_EQ(Object_SaveListItem_Capture(object, 4, 0), nullptr);
    g_despawnCallback = true;
    Object_SaveListItem* item = Object_SaveListItem_Capture(object, 4, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->animIndex, 0);
    EXPECT_EQ(item->despawnAtEnd, 1);
    EXPECT_EQ(item->animRate, 1.0f);
    SaveItems_Release(item);

    // Another end callback first: the prop stays.
    struct Other final : anmPlayerEndCallback {
        void OnPlayerEvent(anmPlayer*, int32_t) override {}
    } other;
    players[0]->SetEndCallback(&other);
    EXPECT_EQ(AnimEndCallback_GetFirst(client), &other);
    EXPECT_FALSE(AnimEndCallback_IsObjectDespawn(client));
    // The callback is a local of this test while the world belongs to the fixture and outlives it,
    // so the player must let go of it before the test returns.
    players[0]->SetEndCallback(nullptr);
    EXPECT_EQ(AnimEndCallback_GetFirst(client), nullptr);
}

} // namespace
