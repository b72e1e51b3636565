// A restored object's animation on walkers of the animation server: the capture hook takes the
// clip, time, rate, mode and the client's parameter and blend; the saved item, written and read
// back, plays the clip on from there (found by its hash, one tick landing on the saved time, the
// client switched on unless its mask keeps it off, its parameter and blend given back); a clip
// the set lacks or a clock that is no number is not followed.
#include "lua/api/world/saved_state.h"

#include "anim/tests/anim_world_fixture.h"
#include "anim/tree/anm_player.h"
#include "core/system/save_bit_stream.h"
#include "framework/server/svr_globals.h"
#include "save/go_state_capture.h"
#include "save/save_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

class SavedStateAnimation : public testing::Test {
protected:
    static anmPlayer* Player(anmClient* client) {
        anmPlayer* players[4];
        int32_t count = 0;
        client->FindAnimPlayers(client->set->FlatToId(0), -1, players, 4, &count);
        return count == 1 ? players[0] : nullptr;
    }
    /// A walker that plays nothing and is switched off, as its package makes it again.
    anmClient* Fresh(float x) {
        anmClient* client = world_.AddWalker(x, 0.0f, "GO_Walker");
        svrImmediateScope immediate;
        world_.context->DeactivateClient(client);
        return client;
    }
    static GOState_SaveListItem RoundTrip(const GOState_SaveListItem& item) {
        GOState_SaveListItem copy = item, back;
        std::vector<uint8_t> bytes(256);
        SaveBitWriter out(bytes.data(), uint32_t(bytes.size()));
        EXPECT_TRUE(copy.WriteBits(out));
        SaveBitReader in(bytes.data(), out.Finish());
        EXPECT_TRUE(back.ReadBits(in));
        return back;
    }

    anim_test::AnimWorld world_;
};

TEST_F(SavedStateAnimation, ACapturedWalkPlaysOnFromItsSavedTimeRateAndMode) {
    anmClient* source = world_.AddWalker(0.0f, 0.0f, "GO_Source");
    goGameObject* sourceObject = world_.objects.back();
    GOStateAnimation saved{};
    EXPECT_FALSE(SavedState_CaptureAnimation(sourceObject, source, &saved)) << "nothing plays yet";
    source->PlayAnimByIndex(0, nullptr, 0, true, true, -1.0f, kAnmCurveLinear);
    source->rate = 0.5f;
    source->parameter = 7.25f;
    source->StartBlend(0.75f, 0.4f);
    for (int frame = 0; frame < 9; ++frame) world_.Frame();
    ASSERT_TRUE(SavedState_CaptureAnimation(sourceObject, source, &saved));
    EXPECT_EQ(saved.animId, world_.Set()->GetAnimation(0)->nameHash);
    EXPECT_GT(saved.time, 0.0f);
    EXPECT_EQ(saved.time, Player(source)->time);
    EXPECT_FLOAT_EQ(saved.rate, 0.5f);
    EXPECT_EQ(uint32_t(saved.mode), source->GetCombinedPlayerFlags());
    EXPECT_EQ(saved.paramA, 7.25f);
    EXPECT_EQ(saved.paramB, 0.4f);
    EXPECT_EQ(saved.scale, 0.75f);

    GOState_SaveListItem item;
    item.animId = saved.animId;
    item.animTime = saved.time;
    item.animRate = saved.rate;
    item.animParamA = saved.paramA;
    item.animParamB = saved.paramB;
    item.animScale = saved.scale;
    item.animMode = kAnmPlayerHold;
    const GOState_SaveListItem back = RoundTrip(item);
    anmClient* restored = Fresh(3.0f);
    ASSERT_TRUE(SavedState_ApplyToObject(nullptr, world_.objects.back(), back));
    EXPECT_EQ(restored->rate, 0.5f);
    EXPECT_EQ(restored->parameter, 7.25f);
    float blendValue = 0.0f, blendTarget = 0.0f;
    restored->GetBlendValues(&blendValue, &blendTarget);
    EXPECT_EQ(blendValue, 0.4f) << "the blend value travels as a whole float";
    EXPECT_NEAR(blendTarget, 0.75f, 0.0125f) << "the target in the save's rate steps";
    anmPlayer* player = Player(restored);
    ASSERT_NE(player, nullptr);
    EXPECT_NE(player->flags & kAnmPlayerEntryChanged, 0u) << "marked started";
    world_.server->TickQueuedClients();
    EXPECT_NEAR(player->time, saved.time, 0.0125f)
        << "the tick lands on the saved time (as the save keeps it)";
    EXPECT_EQ(player->flags & (kAnmPlayerLoop | kAnmPlayerHold | kAnmPlayerPingPong), kAnmPlayerHold);
    world_.server->ApplyQueuedPoses();
    world_.Frame();
    EXPECT_TRUE(restored->IsActive());
    EXPECT_GT(player->time, back.animTime);
}

TEST_F(SavedStateAnimation, TheMaskKeepsTheClientOffAndBadClipsOrClocksAreNotFollowed) {
    GOState_SaveListItem item;
    item.animId = world_.Set()->GetAnimation(0)->nameHash;
    item.animTime = 0.5f;
    item.animRate = 2.0f;
    item.animMode = kAnmPlayerLoop;

    // Mask bit 0: the animation server's clients stay off, posed all the same.
    item.hiddenKinds = 1;
    anmClient* off = Fresh(0.0f);
    ASSERT_TRUE(SavedState_ApplyToObject(nullptr, world_.objects.back(), item));
    world_.server->TickQueuedClients();
    world_.Frame();
    EXPECT_FALSE(off->IsActive());
    ASSERT_NE(Player(off), nullptr);
    EXPECT_NEAR(Player(off)->time, 0.5f, 1e-6f);
    item.hiddenKinds = 0;

    // No animation state, or a clip the set lacks: the client is left alone.
    for (const auto& [id, mode] : {std::pair<uint64_t, int32_t>{item.animId, kGOStateNoAnimation},
                                   std::pair<uint64_t, int32_t>{0x5EED, kAnmPlayerLoop}}) {
        GOState_SaveListItem other = item;
        other.animId = id;
        other.animMode = mode;
        anmClient* left = Fresh(2.0f);
        ASSERT_TRUE(SavedState_ApplyToObject(nullptr, world_.objects.back(), other));
        EXPECT_EQ(left->CountPlayers(), 0u) << id;
        EXPECT_EQ(left->flags & kAnmClientQueued, 0u) << id;
        EXPECT_FALSE(left->IsActive()) << id;
    }

    // A damaged save's clock starts the clip over at its own pace; a parameter or blend that is
    // no number is not taken.
    GOState_SaveListItem broken = item;
    broken.animTime = std::nanf("");
    broken.animRate = INFINITY;
    broken.animParamA = std::nanf("");
    broken.animParamB = INFINITY;
    anmClient* damaged = Fresh(4.0f);
    damaged->parameter = 3.0f;
    ASSERT_TRUE(SavedState_ApplyToObject(nullptr, world_.objects.back(), broken));
    world_.server->TickQueuedClients();
    EXPECT_EQ(damaged->rate, 1.0f);
    ASSERT_NE(Player(damaged), nullptr);
    EXPECT_EQ(Player(damaged)->time, 0.0f);
    EXPECT_EQ(damaged->parameter, 0.0f);
    EXPECT_EQ(damaged->blendValue, 0.0f);

    // A saved blend value of 0 starts no blend: the client keeps its own.
    GOState_SaveListItem still = item;
    still.animScale = 0.25f;
    anmClient* blending = Fresh(6.0f);
    blending->StartBlend(0.5f, 0.2f);
    ASSERT_TRUE(SavedState_ApplyToObject(nullptr, world_.objects.back(), still));
    EXPECT_EQ(blending->blendValue, 0.2f);
    EXPECT_EQ(blending->blendTarget, 0.5f);
}

} // namespace
