// The motion-warping offset controller over a matrix array: targets from its drivers, the
// root track sampled at the first target, the warped root motion arriving at the target, the
// player's rate, the soldier warp flag, and the states in which it leaves the pose alone.
#include "anim/anm_seams.h"
#include "anim/runtime/track_sample.h"
#include "anim/tree/anm_blend_eval.h"
#include "anim/tree/anm_motion_warp_nodes.h"
#include "anim/tree/tests/driver_world.h"
#include "anim/tree/tests/matrix_array_fixture.h"
#include "anim/tree/tests/node_world.h"
#include "core/math/mat44_build.h"
#include "platform/time/frame_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace anim_test;
namespace build = tools::anim;
using CorvelAnim::JointParams;

constexpr float kStep = 1.0f / 30.0f;

std::vector<std::pair<goGameObject*, bool>> g_warpFlags;
void RecordWarpFlag(goGameObject* object, bool on) {
    g_warpFlags.push_back({object, on});
}

// An "AnimTagBlindData" block over the records: +8 their address, +20 their count.
const void* TagBlock(const std::vector<anmTag>& tags, uint8_t block[24]) {
    const anmTag* records = tags.data();
    const int32_t count = int32_t(tags.size());
    std::memcpy(block + 8, &records, sizeof records);
    std::memcpy(block + 20, &count, sizeof count);
    return block;
}

// A walking root clip of 61 frames (2 s).
build::ClipDesc Walk(const build::HierarchyDesc& h) {
    build::ClipDesc d = build::SineClip(h, 0, 61);
    d.looping = false;
    d.joints[0].translation = {};
    d.joints[0].translation.kind = build::Curve::kRootMotion;
    d.joints[0].translation.velocity = {0.0, 0.0, 0.05};
    d.joints[0].rotation = {};
    d.joints[0].rotation.base = {0, 0, 0, 1};
    return d;
}

build::SetGroup WarpGroup(uint64_t rotation, uint64_t translation, uint8_t flags) {
    Block b{.name = "MotionWarpingOffsetControllerNodeData"};
    b.Put<uint64_t>(0, rotation).Put<uint64_t>(8, translation).Put<uint8_t>(16, flags);
    return {.name = "Warp",
            .nodeType = StringHash32NoCase("UIMotionWarpingOffsetController"),
            .nodeData = {{b.name, b.bytes}}};
}

struct WarpWorld {
    explicit WarpWorld(uint64_t rotation = H("warpYaw"), uint64_t translation = H("warpPos"),
                       uint8_t flags = 0)
        : hierarchy(build::ChainHierarchy(0x79, 1, 0)),
          f(hierarchy, {{"walk", Walk(hierarchy)}},
            ArrayOptions{.extraGroups = {WarpGroup(rotation, translation, flags)}}) {
        static uint64_t heap[1 << 14];
        zone = Mem_CreateHeap(heap, sizeof heap, "CorvelAnimWorkBuffer", nullptr);
        CorvelAnimWorkBuffer_Init();
        object = drivers.Make("soldier", nullptr);
        object->transform.Init(); // at the origin, facing +z
        controller.Bind(object, kGoControllerProp);
        f.client->gameObject = object;
        f.skeleton.owner = object;
        node =
            f.array->NewPlayList<anmMotionWarpingOffsetControllerNode>(0u, f.array, f.built.Set()->Group(1));
        f.array->AddChildBack(node);
        player = f.AddPlayer(0, 1.0f, node);
        // The clip's own root track, for the deltas the evaluation would write.
        track.resize(61);
        uint32_t status = 0;
        CorvelAnim_EvaluateClip(&status, f.array->hierarchy, f.array->ClipOf(player), 0, track.data());
        anmSeamHooks hooks{};
        hooks.setSoldierWarpFlag = RecordWarpFlag;
        anmSeams_Install(&hooks);
        g_warpFlags.clear();
    }
    ~WarpWorld() {
        anmSeams_Install(nullptr);
        node->Release();
        f.skeleton.owner = nullptr;
        f.client->gameObject = nullptr;
        controller.Unbind();
        CorvelAnimWorkBuffer_Shutdown();
        Mem_DestroyHeap(zone);
    }
    void SetTags(std::vector<anmTag> t) {
        tags = std::move(t);
        player->tagData = TagBlock(tags, tagBlock);
    }
    Mat44 Own(float t) const {
        const int32_t i = std::clamp(int32_t(std::lround(t / kStep)), 0, 60);
        Mat44 m;
        const float* q = track[size_t(i)].rotation;
        const float* p = track[size_t(i)].translation;
        Mat44_FromQuatPos(&m, Quat_Set(q[0], q[1], q[2], q[3]), Vec4_Set(p[0], p[1], p[2], 1.0f));
        return m;
    }
    // One evaluation from `previous` to `time`: the clip's delta in, the node's out.
    Mat44 Step(float previous, float time) {
        player->previousTime = previous;
        player->time = time;
        Mat44 inv;
        Mat44_InverseAffine(&inv, Own(previous));
        Mat44::Mul(Own(time), root, inv);
        anmPose pose{&f.skeleton, &root, 1};
        node->PostProcess(&pose);
        return root;
    }
    anmOffsetWarpState& State() { return *node->GetState(); }

    DriverWorld drivers;
    MapController controller;
    build::HierarchyDesc hierarchy;
    ArrayFixture f;
    HeapZone* zone = nullptr;
    goGameObject* object = nullptr;
    anmMotionWarpingOffsetControllerNode* node = nullptr;
    anmPlayer* player = nullptr;
    std::vector<JointParams> track;
    std::vector<anmTag> tags;
    alignas(8) uint8_t tagBlock[24] = {};
    Mat44 root = Mat44_Identity();
};

float Yaw(const Mat44& m) {
    return std::atan2(Vec4_GetX(m.r[2]), Vec4_GetZ(m.r[2]));
}

// Targets from the drivers (a yaw angle and a position), the window from a "warp duration" tag:
// the root motion brings the object to the target by the window's end, the soldier warp flag is
// on while the window runs, and without jump tags the player's rate is 1.
TEST(AnmMotionWarpingOffset, WarpsTheRootMotionOntoTheTarget) {
    WarpWorld w;
    ASSERT_TRUE(w.node->Bound());
    w.SetTags({{kAnmTagWarpDuration, 0.4f, 1.0f, 0, nullptr}});
    const float targetYaw = 0.5f;
    w.controller.values[H("warpYaw")] = goDriverInput{{targetYaw + 3.1415927f, 0, 0, 0}, 0.0f, 1};
    w.controller.values[H("warpPos")] = goDriverInput{{0.7f, 0.0f, 3.0f, 0}, 0.0f, 1};
    Mat44 world = Mat44_Identity();
    w.player->rate = 0.3f;
    for (int i = 0; i < 45; ++i) {
        // One evaluation with the game clock stopped: no driver read, but the warp goes on.
        const float scale = GlobalTimeScale;
        if (i == 20) GlobalTimeScale = 0.0f;
        const Mat44 delta = w.Step(float(i) * kStep, float(i + 1) * kStep);
        GlobalTimeScale = scale;
        if (i == 20) EXPECT_GT(std::fabs(Vec4_GetX(delta.r[3])), 1e-4f) << "the clip walks along z alone";
        Mat44::Mul(delta, world, world);
        if (i == 0) {
            EXPECT_EQ(w.State().flags & (kOffsetWarpActivated | kOffsetWarpTargetsComputed),
                      kOffsetWarpActivated | kOffsetWarpTargetsComputed);
            EXPECT_EQ(w.player->rate, 1.0f);
        }
    }
    EXPECT_EQ(w.State().windowStart, 0.4f);
    EXPECT_NEAR(w.State().windowEnd, 1.4f, 1e-6f);
    // 1.5 s: 0.1 s of the clip's own walk past the target.
    EXPECT_NEAR(Vec4_GetX(world.r[3]), 0.7f + 0.15f * std::sin(targetYaw), 2e-3);
    EXPECT_NEAR(Vec4_GetZ(world.r[3]), 3.0f + 0.15f * std::cos(targetYaw), 2e-3);
    EXPECT_NEAR(Yaw(world), targetYaw, 2e-3);
    ASSERT_EQ(g_warpFlags.size(), 2u);
    EXPECT_TRUE(g_warpFlags[0].second);
    EXPECT_FALSE(g_warpFlags[1].second);
    EXPECT_EQ(g_warpFlags[0].first, w.object);
}

// The evaluation's steps one at a time, through the node: the window from the tags, the targets
// from the drivers, activation over the sampled root track, the targets in clip space, and a yaw
// that moves before the window asks for them again.
TEST(AnmMotionWarpingOffset, TheStepsRunOneAtATime) {
    WarpWorld w;
    w.SetTags({{kAnmTagWarpDuration, 0.4f, 1.0f, 0, nullptr}, {kAnmTagJumpStart, 0.2f, 0.0f, 0, nullptr}});
    w.State().player = w.node->FindFullWeightPlayer();
    ASSERT_EQ(w.State().player, w.player);
    w.node->ReadOffsetWindow();
    EXPECT_EQ(w.State().windowStart, 0.4f);
    EXPECT_NEAR(w.State().windowEnd, 1.4f, 1e-6f);
    EXPECT_EQ(w.State().jumpStart, 0.2f);

    float yaw = 0.0f;
    Vec4 position = Vec4_Zero();
    EXPECT_FALSE(w.node->ReadOffsetTargets(H("nothing"), H("none"), &yaw, &position)) << "no driver read";
    w.controller.values[H("warpYaw")] = goDriverInput{{0.5f + 3.1415927f, 0, 0, 0}, 0.0f, 1};
    w.controller.values[H("warpPos")] = goDriverInput{{0.7f, 0.0f, 3.0f, 0}, 0.0f, 1};
    ASSERT_TRUE(
        w.node->ReadOffsetTargets(w.node->RotationDriver(), w.node->TranslationDriver(), &yaw, &position));
    EXPECT_NEAR(yaw, 0.5f, 1e-6f);
    EXPECT_EQ(Vec4_GetW(position), 1.0f);
    EXPECT_EQ(w.State().flags, kOffsetWarpYawTarget | kOffsetWarpPositionTarget);

    ASSERT_TRUE(w.node->SampleRootTrack(nullptr));
    w.node->ActivateOffsetWarp(nullptr);
    EXPECT_NE(w.State().flags & kOffsetWarpActivated, 0);
    EXPECT_EQ(w.State().flags & kOffsetWarpNoMove, 0) << "the clip walks inside the window";
    w.node->ComputeOffsetTargets(position, yaw);
    EXPECT_NE(w.State().flags & kOffsetWarpTargetsComputed, 0);
    w.node->CheckTargetChange(position, yaw);
    EXPECT_NE(w.State().flags & kOffsetWarpTargetsComputed, 0) << "nothing moved";
    w.node->CheckTargetChange(position, yaw + 0.5f);
    EXPECT_NE(w.State().flags & kOffsetWarpTargetsComputed, 0) << "a position target that stayed put";
    w.node->CheckTargetChange(Vec4_Add(position, Vec4_Set(0.1f, 0, 0, 0)), yaw + 0.5f);
    EXPECT_EQ(w.State().flags & kOffsetWarpTargetsComputed, 0) << "the yaw moved before the window";
    EXPECT_FLOAT_EQ(anmMotionWarpingOffsetControllerNode::WrapAngle(3.5f), 3.5f - 6.2831855f);
}

// The states in which the pose passes through unchanged: placeholder driver names, a stopped
// game clock (the drivers are not read), a zone without room (activation is tried again), a
// finished ancestor (the warp flag is cleared at every evaluation, and it stays finished).
TEST(AnmMotionWarpingOffset, LeavesThePoseAlone) {
    {
        WarpWorld w(H("Rotation Driver"), H("Translation Driver"));
        w.controller.values[H("Rotation Driver")] = goDriverInput{{1, 0, 0, 0}, 0.0f, 1};
        w.controller.values[H("Translation Driver")] = goDriverInput{{1, 0, 0, 0}, 0.0f, 1};
        for (int i = 0; i < 5; ++i) {
            const Mat44 delta = w.Step(float(i) * kStep, float(i + 1) * kStep);
            EXPECT_NEAR(Vec4_GetZ(delta.r[3]), 0.05f, 2e-4);
        }
        EXPECT_EQ(w.State().flags, 0);
    }
    WarpWorld w;
    w.controller.values[H("warpPos")] = goDriverInput{{0.7f, 0.0f, 3.0f, 0}, 0.0f, 1};
    const float scale = GlobalTimeScale;
    GlobalTimeScale = 0.0f;
    w.Step(0.0f, kStep);
    GlobalTimeScale = scale;
    EXPECT_EQ(w.State().flags, 0) << "no driver read while the clock stands";

    CorvelAnimWorkBuffer_Shutdown(); // the zone gives nothing
    w.Step(0.0f, kStep);
    EXPECT_EQ(w.State().flags, kOffsetWarpPositionTarget);
    EXPECT_EQ(w.State().rootTrack, nullptr);
    CorvelAnimWorkBuffer_Init();
    w.Step(kStep, 2 * kStep);
    EXPECT_NE(w.State().rootTrack, nullptr);
    EXPECT_TRUE((w.State().flags & kOffsetWarpActivated) != 0);

    w.f.array->AddFlags(kAnmNodeTimed);
    g_warpFlags.clear();
    const Mat44 delta = w.Step(2 * kStep, 3 * kStep);
    EXPECT_NEAR(Vec4_GetZ(delta.r[3]), 0.05f, 2e-4) << "the clip's own motion";
    w.f.array->ClearFlags(kAnmNodeTimed);
    w.Step(3 * kStep, 4 * kStep);
    EXPECT_TRUE((w.State().flags & kOffsetWarpFinished) != 0);
    ASSERT_EQ(g_warpFlags.size(), 2u);
    EXPECT_FALSE(g_warpFlags[0].second);
    EXPECT_FALSE(g_warpFlags[1].second);
}

// --- the motion-warping controller over an entry's root-motion channels ------------------------

anmWarpKey Key(float time, float value) {
    return {time, value, kAnmTangentLinear, kAnmTangentLinear, 0, 0, 0, 0, 0, 0};
}

struct Channels {
    std::vector<anmWarpKey> keys[4];
    anmZeroJointChannel records[4] = {};
    void Set(int k, std::vector<anmWarpKey> k2, bool generated = false) {
        keys[k] = std::move(k2);
        records[k] = {keys[k].data(), int32_t(keys[k].size()), 0, 0, generated ? 1 : 0};
    }
};

// A one-clip node over the walk channels: x from 0 to 2 and z from 0 to 1 over 2 s, y still,
// the yaw generated from the window.
struct ControllerWorld {
    explicit ControllerWorld(uint64_t rotation = H("warpYaw"), uint64_t translation = H("warpPos"))
        : w(NodeSet("UIMotionWarpingController", Data(rotation, translation), {2.0f})) {
        channels.Set(0, {Key(0, 0)}, true);
        channels.Set(1, {Key(0, 0), Key(1, 1), Key(2, 2)});
        channels.Set(2, {Key(0, 0), Key(2, 0)});
        channels.Set(3, {Key(0, 0), Key(1, 0.5f), Key(2, 1)});
        node = dynamic_cast<anmMotionWarpingControllerNode*>(w.node);
        w.object->transform.Init(); // at the origin, up +y
        w.Player(0)->zeroJointSplineData = channels.records;
    }
    static Block Data(uint64_t rotation, uint64_t translation) {
        Block b{.name = "MotionWarpingControllerNodeData"};
        return b.Put<uint64_t>(0, rotation).Put<uint64_t>(8, translation);
    }
    void Tags(std::vector<anmTag> t) {
        tags = std::move(t);
        w.Player(0)->tagData = TagBlock(tags, tagBlock);
    }
    void Targets(float yaw, float x, float z) {
        w.controller.values[H("warpYaw")] = goDriverInput{{yaw + 3.1415927f, 0, 0, 0}, 0.0f, 1};
        w.controller.values[H("warpPos")] = goDriverInput{{x, 0.0f, z, 1.0f}, 0.0f, 1};
    }
    // Evaluations every frame up to `until`; the root motion accumulated.
    Mat44 Run(float until) {
        Mat44 world = Mat44_Identity();
        for (float t = kStep; t <= until + 1e-4f; t += kStep) {
            if (!w.Children().empty()) w.Player(0)->time = t;
            Mat44 root = Mat44_Identity();
            anmPose pose{nullptr, &root, 1};
            node->PostProcess(&pose);
            Mat44::Mul(root, world, world);
        }
        return world;
    }
    NodeWorld w;
    Channels channels;
    anmMotionWarpingControllerNode* node = nullptr;
    std::vector<anmTag> tags;
    alignas(8) uint8_t tagBlock[24] = {};
};

// One segment to the entry's end: the remapped channels and the generated yaw reach the target
// at 2 s, halfway at 1 s.
TEST(AnmMotionWarpingController, OneSegmentReachesTheTargetAtTheEnd) {
    ControllerWorld c;
    ASSERT_NE(c.node, nullptr);
    c.Targets(0.4f, 3.0f, 2.0f);
    const Mat44 half = c.Run(1.0f);
    EXPECT_NEAR(Vec4_GetX(half.r[3]), 1.5f, 1e-3);
    EXPECT_NEAR(Vec4_GetZ(half.r[3]), 1.0f, 1e-3);
    ControllerWorld d;
    d.Targets(0.4f, 3.0f, 2.0f);
    const Mat44 end = d.Run(2.0f);
    EXPECT_NEAR(Vec4_GetX(end.r[3]), 3.0f, 1e-3);
    EXPECT_NEAR(Vec4_GetZ(end.r[3]), 2.0f, 1e-3);
    EXPECT_NEAR(Yaw(end), 0.4f, 1e-3);
    const anmMotionWarpState& s = *d.node->GetState();
    EXPECT_EQ(s.segmentCount, 1);
    EXPECT_EQ(s.t[1], 2.0f);
    // Driver changes after activation do not move the warp.
    d.Targets(-1.0f, -5.0f, 0.0f);
    d.Run(0.1f);
    EXPECT_NEAR(s.target[0][1], 3.0f, 1e-5);
}

// A "warp frame" tag splits the window: a key is inserted at the tag (or a key within 1e-5 is
// moved onto it), and the clip's own motion after it continues from the target, turned by
// the target's rotation.
TEST(AnmMotionWarpingController, WarpFrameInsertsTheWindowKey) {
    ControllerWorld c;
    c.Tags({{kAnmTagWarpFrame, 1.5f, 0.0f, 0, nullptr}});
    c.Targets(0.4f, 3.0f, 2.0f);
    c.Run(kStep);
    const anmMotionWarpState& s = *c.node->GetState();
    EXPECT_EQ(s.segmentCount, 2);
    ASSERT_EQ(s.warp[1]->count, 4u);
    const float times[4] = {0.0f, 1.0f, 1.5f, 2.0f};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.warp[1]->keys[i].time, times[i]) << i;
    EXPECT_NEAR(s.warp[1]->keys[2].value, 3.0f, 1e-5);
    const float ex = 0.5f, ez = 0.25f; // the clip's motion from 1.5 s to 2 s
    EXPECT_NEAR(s.target[1][1], 3.0f + ex * std::cos(0.4f) + ez * std::sin(0.4f), 1e-4);
    EXPECT_NEAR(s.target[1][3], 2.0f - ex * std::sin(0.4f) + ez * std::cos(0.4f), 1e-4);

    ControllerWorld near;
    near.Tags({{kAnmTagWarpFrame, 1.000004f, 0.0f, 0, nullptr}});
    near.Targets(0.0f, 3.0f, 2.0f);
    near.Run(kStep);
    const anmMotionWarpState& n = *near.node->GetState();
    ASSERT_EQ(n.warp[1]->count, 3u);
    EXPECT_EQ(n.warp[1]->keys[1].time, 1.000004f);
    EXPECT_NEAR(n.warp[1]->keys[1].value, 3.0f, 1e-5);
}

// The segment-0 yaw is unwrapped to lie within π of the clip's last yaw.
TEST(AnmMotionWarpingController, YawTargetUnwrappedAgainstTheClip) {
    ControllerWorld c;
    c.channels.Set(0, {Key(0, 0), Key(2, 3.0f)});
    c.Targets(-3.0f, 3.0f, 2.0f);
    c.Run(kStep);
    EXPECT_NEAR(c.node->GetState()->target[0][0], -3.0f + 6.2831855f, 1e-4);
}

// States that leave the pose alone: placeholder drivers until a read succeeds, a timed
// ancestor (nothing written, not activated), channels too large for the state block.
TEST(AnmMotionWarpingController, LeavesThePoseAlone) {
    {
        ControllerWorld c(H("Rotation Driver"), H("Translation Driver"));
        c.Run(2 * kStep);
        EXPECT_EQ(c.node->GetState()->firstEvaluation, 1) << "no read succeeded";
        c.w.controller.values[H("Rotation Driver")] = goDriverInput{{1.0f, 0, 0, 0}, 0.0f, 1};
        c.Run(kStep);
        EXPECT_EQ(c.node->GetState()->firstEvaluation, 0);
        EXPECT_NEAR(c.node->GetState()->target[0][1], 0.0f, 1e-6) << "the origin";
        EXPECT_NEAR(c.node->GetState()->target[0][0], 0.0f, 1e-6) << "yaw 0";
    }
    {
        // No fully weighted player yet: activation waits for one.
        ControllerWorld c;
        c.Targets(0.4f, 3.0f, 2.0f);
        c.w.Player(0)->weight = 0.5f;
        c.Run(kStep);
        EXPECT_EQ(c.node->GetState()->firstEvaluation, 1);
        c.w.Player(0)->weight = 1.0f;
        c.Run(kStep);
        EXPECT_EQ(c.node->GetState()->firstEvaluation, 0);
    }
    {
        // The player bound at activation leaves the subtree: nothing more is written.
        ControllerWorld c;
        c.Targets(0.4f, 3.0f, 2.0f);
        c.Run(kStep);
        c.w.Player(0)->Release();
        EXPECT_TRUE(Mat44_IsIdentity(c.Run(3 * kStep)));
    }
    {
        ControllerWorld c;
        c.Targets(0.4f, 3.0f, 2.0f);
        c.w.tree.animator->AddFlags(kAnmNodeTimed);
        const Mat44 m = c.Run(3 * kStep);
        c.w.tree.animator->ClearFlags(kAnmNodeTimed);
        EXPECT_TRUE(Mat44_IsIdentity(m));
        EXPECT_EQ(c.node->GetState()->firstEvaluation, 1);
    }
    ControllerWorld c;
    std::vector<anmWarpKey> many;
    for (int i = 0; i < 199; ++i) many.push_back(Key(float(i) / 100.0f, float(i)));
    for (int k = 1; k < 4; ++k) c.channels.Set(k, many);
    c.Targets(0.4f, 3.0f, 2.0f);
    const Mat44 m = c.Run(3 * kStep);
    EXPECT_TRUE(Mat44_IsIdentity(m));
    EXPECT_EQ(c.node->GetState()->refused, 1);
}

} // namespace
