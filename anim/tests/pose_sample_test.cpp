// A pose looked at ahead of time over a real walker: where the joints stand at a time of the walk,
// and everything that plays left bit for bit as it was.
#include "anim/anm_pose_sample.h"
#include "anim/anm_skeleton.h"
#include "anim/tests/anim_world_fixture.h"
#include "anim/tree/anm_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using anim_test::AnimWorld;

struct Walking {
    AnimWorld world;
    anmClient* walker = world.AddWalker(2.0f, 5.0f);
    anmClient* twin = world.AddWalker(-2.0f, 5.0f);
    int32_t foot = -1;
    Walking() {
        for (anmClient* c : {walker, twin})
            c->PlayAnimByIndex(0, nullptr, 0, true, true, -1.0f, kAnmCurveLinear);
        for (int i = 0; i < 4; ++i) world.Frame();
        foot = anmSkeleton_FindJoint(walker->Skeleton(), "LeftFoot");
    }
    anmPlayer* Player(anmClient* c) {
        int32_t count = 0;
        return c->FindAnimPlayers(c->set->FlatToId(0), -1, nullptr, 0, &count);
    }
    std::vector<uint8_t> Pose(anmClient* c) {
        const anmSkeleton* s = c->Skeleton();
        const auto* b = reinterpret_cast<const uint8_t*>(s->matrices);
        return {b, b + 2 * sizeof(Mat44) * s->jointCount};
    }
    Vec4 Sample(float t) {
        Vec4 at = Vec4_Zero();
        EXPECT_TRUE(anmClient_SampleJointWorlds(walker, t, &foot, 1, &at));
        return at;
    }
};

float Distance(Vec4 a, Vec4 b) {
    return std::sqrt(Vec4_GetX(Vec4_Sub(a, b)) * Vec4_GetX(Vec4_Sub(a, b)) +
                     Vec4_GetY(Vec4_Sub(a, b)) * Vec4_GetY(Vec4_Sub(a, b)) +
                     Vec4_GetZ(Vec4_Sub(a, b)) * Vec4_GetZ(Vec4_Sub(a, b)));
}

TEST(PoseSample, LeavesThePoseAndThePlayersBitIdenticalAndTheNextFrameAsItWouldBe) {
    Walking w;
    ASSERT_GE(w.foot, 0);
    anmPlayer* player = w.Player(w.walker);
    ASSERT_NE(player, nullptr);
    const std::vector<uint8_t> before = w.Pose(w.walker);
    const float time = player->time, previous = player->previousTime, saved = player->savedTime;
    const uint8_t pending = w.walker->Skeleton()->posePending.load();
    (void)w.Sample(0.5f * player->Duration());
    EXPECT_EQ(w.Pose(w.walker), before) << "locals and worlds";
    EXPECT_EQ(std::memcmp(&time, &player->time, sizeof time), 0);
    EXPECT_EQ(std::memcmp(&previous, &player->previousTime, sizeof previous), 0);
    EXPECT_EQ(std::memcmp(&saved, &player->savedTime, sizeof saved), 0);
    EXPECT_EQ(w.walker->Skeleton()->posePending.load(), pending);
    // The sampled walker and its unsampled twin go on alike.
    for (int i = 0; i < 3; ++i) w.world.Frame();
    const std::vector<uint8_t> sampled = w.Pose(w.walker), twin = w.Pose(w.twin);
    const size_t localBytes = sizeof(Mat44) * w.walker->Skeleton()->jointCount;
    EXPECT_EQ(std::memcmp(sampled.data(), twin.data(), localBytes), 0) << "the locals after three frames";
}

TEST(PoseSample, TheFootStandsWhereTheWalkPutsItAtThatTime) {
    Walking w;
    anmPlayer* player = w.Player(w.walker);
    ASSERT_NE(player, nullptr);
    // At the player's own time the sample is the pose the game shows now (the walk began at 0 at
    // rate 1, and its blend-in is over by now).
    anmSkeleton* skeleton = w.walker->Skeleton();
    skeleton->UpdateWorldMatrices(true, true);
    Mat44 shown;
    skeleton->GetJointWorldMatrix(&shown, w.foot);
    EXPECT_LT(Distance(w.Sample(player->time), shown.r[3]), 1e-4f);
    // Half-way through, the foot is elsewhere; the same time twice gives the same place.
    const float half = 0.5f * player->Duration();
    const Vec4 mid = w.Sample(half);
    EXPECT_GT(Distance(mid, shown.r[3]), 1e-3f);
    const Vec4 again = w.Sample(half);
    EXPECT_EQ(std::memcmp(&mid, &again, sizeof mid), 0);
}

TEST(PoseSample, RefusesWhatCannotBeSampledAndWritesNothing) {
    Walking w;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int32_t outside = w.walker->Skeleton()->jointCount;
    struct Case {
        const char* what;
        anmClient* client;
        float time;
        int32_t joint;
    } cases[] = {{"no client", nullptr, 0.1f, w.foot},
                 {"a negative time", w.walker, -0.1f, w.foot},
                 {"a time that is no number", w.walker, nan, w.foot},
                 {"a joint past the skeleton", w.walker, 0.1f, outside},
                 {"a negative joint", w.walker, 0.1f, -1}};
    const std::vector<uint8_t> before = w.Pose(w.walker);
    for (const Case& c : cases) {
        Vec4 at = Vec4_Set(7.0f, 7.0f, 7.0f, 7.0f);
        EXPECT_FALSE(anmClient_SampleJointWorlds(c.client, c.time, &c.joint, 1, &at)) << c.what;
        EXPECT_EQ(Vec4_GetX(at), 7.0f) << c.what;
    }
    EXPECT_EQ(w.Pose(w.walker), before);
}

} // namespace
