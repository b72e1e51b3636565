// The mid-move pose sample on a creature of the running game (the shared run "level",
// app/tests/sample_run.h): the traversal nodes' joint sample, asked of the hero half-way through
// the animation its own system plays, answers the foot's and the root-motion joint's places and
// leaves the hero's pose (locals and world matrices) and its players' times bit for bit as they
// were; the next frame's pose goes on from there.
#include "anim/anm_anim_system.h"
#include "anim/anm_client.h"
#include "anim/anm_skeleton.h"
#include "anim/tree/anm_player.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/shrine_region.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_anim_system.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "script/nodes/traversal_creature.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace mid_move_pose_boot {
namespace {

constexpr int kTurn = 136;
constexpr uint32_t kFramesOfTheTurn = 30;
constexpr int kPlayers = 16;

struct MidMoveRun {
    bool done;
    bool heroFound, hasClient, hasPlayer;
    bool sampled;
    bool poseKept;      // locals and world matrices, byte for byte
    bool timesKept;     // every player's time and previous time, byte for byte
    bool pendingKept;   // the skeleton's pose-pending byte
    float footMoved;    // how far the sampled foot stands from where it stands now
    bool advancedAfter; // the next frame's players went on from the kept times
};
MidMoveRun g_run{};

struct Times {
    float time, previous;
};
anmClient* g_watched = nullptr; // the hero's client, for one more frame
int32_t g_walkId = -1;
float g_watchedTime = 0.0f;

// The players of the hero set's walk (its only clip), at most kPlayers.
int32_t WalkPlayers(anmClient* client, int32_t id, anmPlayer** players) {
    int32_t count = 0;
    (void)client->FindAnimPlayers(id, -1, players, kPlayers, &count);
    return count < kPlayers ? count : kPlayers;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_watched != nullptr) {
        anmPlayer* players[kPlayers];
        const int32_t count = WalkPlayers(g_watched, g_walkId, players);
        g_run.advancedAfter = count > 0 && players[0]->time != g_watchedTime;
        g_watched = nullptr;
        g_run.done = true;
        return;
    }
    g_run.done = true;
    goPlayer* player = goPlayer_Current();
    auto* hero = player != nullptr ? dynamic_cast<goSoldier*>(player->creature) : nullptr;
    g_run.heroFound = hero != nullptr && hero->gameObject != nullptr;
    if (!g_run.heroFound) return;
    anmClient* client = anmClient_OfObject(hero->gameObject);
    anmSkeleton* skeleton = client != nullptr ? client->Skeleton() : nullptr;
    g_run.hasClient = skeleton != nullptr && skeleton->matrices != nullptr;
    if (!g_run.hasClient) return;
    const int32_t walk = anmState_FindAnimation(client, StringHash64NoCase("walk"));
    if (walk < 0) return;
    g_walkId = client->set->FlatToId(uint32_t(walk));
    anmPlayer* players[kPlayers];
    const int32_t count = WalkPlayers(client, g_walkId, players);
    g_run.hasPlayer = count > 0;
    if (!g_run.hasPlayer) return;
    std::vector<Times> before;
    for (int32_t i = 0; i < count; ++i) before.push_back({players[i]->time, players[i]->previousTime});
    const auto* bytes = reinterpret_cast<const uint8_t*>(skeleton->matrices);
    const std::vector<uint8_t> pose(bytes, bytes + 2 * sizeof(Mat44) * skeleton->jointCount);
    const uint8_t pending = skeleton->posePending.load();
    const int32_t footJoint = skeleton->FindJointByHash(StringHash64NoCase("LeftFoot"));
    Mat44 footNow = Mat44_Identity();
    if (footJoint >= 0) skeleton->GetJointWorldMatrix(&footNow, footJoint);

    Vec4 foot = Vec4_Zero(), root = Vec4_Zero();
    g_run.sampled = TraversalCreature().sampleJoints(hero, 0.5f * players[0]->Duration(),
                                                     StringHash64NoCase("LeftFoot"), &foot, &root);
    g_run.poseKept = std::memcmp(pose.data(), skeleton->matrices, pose.size()) == 0;
    g_run.timesKept = true;
    for (int32_t i = 0; i < count; ++i)
        g_run.timesKept = g_run.timesKept &&
                          std::memcmp(&before[size_t(i)].time, &players[i]->time, 4) == 0 &&
                          std::memcmp(&before[size_t(i)].previous, &players[i]->previousTime, 4) == 0;
    g_run.pendingKept = skeleton->posePending.load() == pending;
    const Vec4 d = Vec4_Sub(foot, footNow.r[3]);
    g_run.footMoved = Vec4_GetX(d) * Vec4_GetX(d) + Vec4_GetY(d) * Vec4_GetY(d) + Vec4_GetZ(d) * Vec4_GetZ(d);
    g_watched = client;
    g_watchedTime = players[0]->time;
    g_run.done = false; // one more frame: the pose goes on
}

void Finish(apptest::SampleRecord& record) {
    g_watched = nullptr;
    g_run.done = true;
    record.Put("midmove.run", g_run);
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "midmove", kTurn, [] { g_run = MidMoveRun{}; }, &Observe,
     [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; }, &Finish});

TEST(MidMovePoseBoot, TheHerosPoseSampledHalfWayLeavesWhatPlaysAsItWas) {
    WYRM_SAMPLE_RUN(record, "level");
    const MidMoveRun run = record.Get<MidMoveRun>("midmove.run");
    ASSERT_TRUE(run.heroFound);
    ASSERT_TRUE(run.hasClient) << "the hero's client and skeleton";
    ASSERT_TRUE(run.hasPlayer) << "its own system plays an animation on it";
    ASSERT_TRUE(run.sampled) << "\"LeftFoot\" sampled half-way through";
    EXPECT_TRUE(run.poseKept) << "locals and world matrices bit-identical";
    EXPECT_TRUE(run.timesKept) << "players' times bit-identical";
    EXPECT_TRUE(run.pendingKept);
    EXPECT_GT(run.footMoved, 1e-6f) << "half-way through, the foot stands elsewhere";
    EXPECT_TRUE(run.advancedAfter) << "the next frame's animation goes on";
}

} // namespace
} // namespace mid_move_pose_boot
