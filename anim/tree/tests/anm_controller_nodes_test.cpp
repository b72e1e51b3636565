// The post-process controllers: readiness, steering and camera-delta turns of the root, and
// the speed-scaling node's rate for the player below it.
#include "anim/anm_client.h"
#include "anim/anm_skeleton.h"
#include "anim/tree/anm_controller_nodes.h"
#include "anim/tree/tests/node_world.h"
#include "platform/time/frame_clock.h"

#include <cmath>

namespace {

using namespace anim_test;

constexpr float kPi = 3.14159265f;

// A built-in driver answered by the test controller as a vector.
const char* DriverName() {
    return kAnmBuiltInDriverNames[40];
}
void SetVector(MapController& c, const char* name, float x, float y, float z, float w) {
    // Stored under the same hash that the data blocks carry, so the node's lookup meets this
    // entry. A second call replaces the value, which is how the tests move the driver between
    // frames.
    c.values[H(name)] = goDriverInput{{x, y, z, w}, 0.0f, 1};
}

// The pose points at the matrix in the same object, so a copy would still refer to the original's
// root. Use it in place and pass the address of its pose.
struct Pose {
    Mat44 root = Mat44_Identity();
    anmPose pose{nullptr, &root, 1};
    // Recovers the signed angle from the first row. An element (0, 2) of 1 with (0, 0) at 0 reads
    // as -π/2, the same sign that anmHorizontalAngle gives from east to north.
    float Yaw() const { return std::atan2(-Mat44_Get(root, 0, 2), Mat44_Get(root, 0, 0)); }
};

// The offsets are bytes: the driver's hash fills 0 to 7 and the gain 8 to 11.
Block Steering(float gain) {
    Block b{.name = "SteeringControllerNodeData"};
    return b.Put<uint64_t>(0, H(DriverName())).Put<float>(8, gain).Put<uint32_t>(12, 0);
}

Block CameraDelta(float turnTime) {
    Block b{.name = "CameraDeltaControllerNodeData"};
    return b.Put<uint64_t>(0, H(DriverName())).Put<float>(8, turnTime).Put<uint32_t>(20, 0);
}

TEST(AnmPostProcessNodes, ReadyForcesFullWeightUnlessBlocked) {
    NodeWorld w(NodeSet("UISteeringController", Steering(1.0f), {1}));
    ASSERT_NE(dynamic_cast<anmSteeringControllerNode*>(w.node), nullptr);
    for (int frame = 0; frame < 2; ++frame) {
        // Lowered again before each Update, so the second pass shows that the weight is forced
        // every time and not just once.
        w.node->weight = 0.25f;
        EXPECT_TRUE(w.node->Update());
        EXPECT_EQ(w.node->weight, 1.0f) << "every frame";
    }
    // The flag goes on the animator above the node, not on the node itself. A blocked Update has
    // to leave the weight as it found it.
    w.tree.animator->AddFlags(kAnmNodeTimed);
    w.node->weight = 0.25f;
    EXPECT_FALSE(w.node->Update()) << "an ancestor is timed";
    EXPECT_EQ(w.node->weight, 0.25f);
    w.tree.animator->ClearFlags(kAnmNodeTimed);
}

TEST(AnmControllerNodes, HorizontalAngleIsSignedAboutUp) {
    // East is x and north is z. The angle runs from the first argument to the second, so swapping
    // them flips the sign.
    const float east[4] = {1, 0, 0, 0}, north[4] = {0, 0, 1, 0}, zero[4] = {};
    EXPECT_NEAR(anmHorizontalAngle(east, north), -kPi / 2, 1e-5f);
    EXPECT_NEAR(anmHorizontalAngle(north, east), kPi / 2, 1e-5f);
    EXPECT_NEAR(anmHorizontalAngle(east, east), 0.0f, 1e-3f);
    EXPECT_NEAR(anmHorizontalAngle(zero, north), 0.0f, 1e-6f) << "no facing: no angle";
    // The rotation turns a facing the way the angle says: east by −π/2 is north.
    const Mat44 r = anmYawRotation(-kPi / 2);
    const Vec4 v = Mat44_Transform(Vec4_Set(1, 0, 0, 0), r);
    EXPECT_NEAR(Vec4_GetLane(v, 2), 1.0f, 1e-5f);
}

// The node keeps its facing between calls, so every step here builds on the one before and the
// order of the targets matters.
TEST(AnmControllerNodes, SteeringTurnsByTheGainWhileTheStrengthIsPositive) {
    NodeWorld w(NodeSet("UISteeringController", Steering(0.5f), {1}));
    auto* node = dynamic_cast<anmSteeringControllerNode*>(w.node);
    ASSERT_NE(node, nullptr);
    Pose p;
    SetVector(w.controller, DriverName(), 1, 0, 0, 1);
    node->PostProcess(&p.pose);
    EXPECT_NEAR(p.Yaw(), 0.0f, 1e-6f) << "the first target only sets the facing";
    EXPECT_EQ(node->GetState()->facing[0], 1.0f);
    // Starting from 0, w moves towards the strength by the gain: 0 + 0.5 * (1 - 0) = 0.5.
    EXPECT_EQ(node->GetState()->facing[3], 0.5f) << "w halfway to the strength";

    SetVector(w.controller, DriverName(), 0, 0, 1, 1);
    node->PostProcess(&p.pose);
    EXPECT_NEAR(p.Yaw(), -kPi / 4, 1e-5f) << "half of the quarter turn";
    // The kept facing turns by the same 45 degrees as the root and does not jump to the target,
    // which gives cos 45° and sin 45°, both 0.7071.
    EXPECT_NEAR(node->GetState()->facing[0], 0.70710677f, 1e-5f);
    EXPECT_NEAR(node->GetState()->facing[2], 0.70710677f, 1e-5f);

    const auto before = *node->GetState();
    SetVector(w.controller, DriverName(), -1, 0, 0, 0);
    node->PostProcess(&p.pose);
    EXPECT_NEAR(p.Yaw(), -kPi / 4, 1e-5f) << "strength 0 changes nothing";
    EXPECT_EQ(std::memcmp(node->GetState()->facing, before.facing, sizeof before.facing), 0) << "not even w";

    NodeWorld still(NodeSet("UISteeringController", Steering(0.0f), {1}));
    auto* zeroGain = static_cast<anmSteeringControllerNode*>(still.node);
    Pose q;
    // This first target is needed at gain 0 as well. Without it the next one would only set the
    // facing, and the missing turn would say nothing about the gain.
    SetVector(still.controller, DriverName(), 1, 0, 0, 1);
    zeroGain->PostProcess(&q.pose);
    SetVector(still.controller, DriverName(), 0, 0, 1, 1);
    zeroGain->PostProcess(&q.pose);
    EXPECT_NEAR(q.Yaw(), 0.0f, 1e-6f) << "gain 0: no turn";
    EXPECT_EQ(zeroGain->GetState()->facing[3], 0.0f) << "and w stays";
}

TEST(AnmControllerNodes, CameraDeltaTurnsOverItsTurnTime) {
    // With a step of 0.1 s, a turn time of 0.5 s takes 0.1 / 0.5 = 0.2 of the quarter turn, about
    // 0.314. The creature limit of 3.927 per second allows 0.393 of the 1.571 asked for.
    struct Case {
        const char* what;
        float turnTime;
        bool creatureMode, suppressed;
        float wantYaw;
    } cases[] = {
        {"turn time 0: the whole angle", 0.0f, false, false, kPi / 2},
        {"0.1 s of a 0.5 s turn", 0.5f, false, false, 0.2f * kPi / 2},
        {"creature orientation: at most 5π/4 per second", 0.0f, true, false, 0.1f * 3.9269907f},
        {"client flag 0x4000: the pose is left", 0.0f, false, true, 0.0f},
    };
    for (const Case& c : cases) {
        NodeWorld w(NodeSet("UICameraDeltaController", CameraDelta(c.turnTime), {1}));
        auto* node = dynamic_cast<anmCameraDeltaControllerNode*>(w.node);
        ASSERT_NE(node, nullptr) << c.what;
        EXPECT_EQ(w.tree.client->cameraDeltaNodes, 1) << "counted while it lives";
        // The step is global, so it is set for this case and put back to 0 at the end of the loop
        // body.
        TimeGroupSteps[0] = 0.1f;
        Pose p;
        SetVector(w.controller, DriverName(), 0, 0, 1, 0); // the facing: north
        node->PostProcess(&p.pose);
        EXPECT_NEAR(p.Yaw(), 0.0f, 1e-6f) << c.what << ": the first value sets the facing";
        if (c.creatureMode) {
            // The object faces along its x axis, east: the whole quarter turn, limited.
            w.object->transform.local = Mat44_Identity();
            w.object->transform.node.local = Mat44_Identity();
            w.controller.Set(kAnmBuiltInDriverNames[22], 1.0f);
        }
        // Raised after the first call, because the flag is spent by a single PostProcess and would
        // be gone before the turn it has to suppress.
        if (c.suppressed) w.tree.client->flags |= kAnmClientNoCameraDelta;
        // Here w is 0 and the turn is still expected: unlike steering, this node does not wait for
        // a positive strength.
        SetVector(w.controller, DriverName(), 1, 0, 0, 0); // east: a quarter turn
        node->PostProcess(&p.pose);
        EXPECT_NEAR(p.Yaw(), c.wantYaw, 1e-5f) << c.what;
        EXPECT_EQ(w.tree.client->flags & kAnmClientNoCameraDelta, 0u) << c.what << ": cleared after";
        TimeGroupSteps[0] = 0.0f;
    }
}

// Counts the rate hand-downs that reach it.
class RateSpy : public anmMatrixArrayPlayList {
public:
    using anmMatrixArrayPlayList::anmMatrixArrayPlayList;
    // Does not call the base, so the rate goes no further than the spy.
    bool PropagateRate() override {
        ++calls;
        return true;
    }
    int calls = 0;
};

TEST(AnmControllerNodes, SpeedScalingSetsThePlayersRateOrOnlyForwards) {
    const auto data = [](float reference, uint32_t flags) {
        Block b{.name = "SpeedScalingDrivenBlendNodeData"};
        return b.Put<uint64_t>(0, H(DriverName()))
            .Put<float>(8, 4.0f)
            .Put<float>(12, 0.5f)
            .Put<float>(16, reference)
            .Put<uint32_t>(20, flags);
    };
    // The rate is the driver over the reference speed, or over the entry's own speed of 2 when the
    // reference is 0: 3 / 6 = 0.5 and 3 / 2 = 1.5. A driver of 9 is held to the maximum of 4,
    // giving 4 / 2 = 2. With flag 1 the first 3 is kept, so the later 9 still gives 1.5.
    struct Case {
        const char* what;
        float reference;
        uint32_t flags;
        float first, second; // driver values of two frames
        float wantRate;      // after the second
    } cases[] = {
        {"natural speed 2", 0.0f, 0, 3.0f, 3.0f, 1.5f},
        {"reference speed", 6.0f, 0, 3.0f, 3.0f, 0.5f},
        {"clamped to the maximum", 0.0f, 0, 3.0f, 9.0f, 2.0f},
        {"latched first value", 0.0f, 1, 3.0f, 9.0f, 1.5f},
    };
    for (const Case& c : cases) {
        NodeSet set("UISpeedScalingBlend", data(c.reference, c.flags), {1});
        set.desc.groups[0].entries[0].speed = 2.0f;
        NodeWorld w(set);
        ASSERT_NE(dynamic_cast<anmSpeedScalingBlendNode*>(w.node), nullptr) << c.what;
        w.controller.Set(DriverName(), c.first);
        w.node->PropagateRate();
        // The second frame is what tells the latched case from the clamped one, since both start
        // with 3.
        w.controller.Set(DriverName(), c.second);
        w.node->PropagateRate();
        EXPECT_NEAR(w.Player(0)->rate, c.wantRate, 1e-6f) << c.what;
    }

    NodeWorld w(NodeSet("UISpeedScalingBlend", data(0.0f, 0), {1}));
    auto* spy = w.tree.animator->NewPlayList<RateSpy>(0u, static_cast<anmDataAnimator*>(w.tree.animator));
    ASSERT_NE(spy, nullptr);
    w.node->AddChildFront(spy);
    w.controller.Set(DriverName(), 3.0f);
    // With the spy at the front the original player is now child 1. Its rate is a marker that any
    // write by the node would replace.
    w.Player(1)->rate = 0.25f;
    w.node->PropagateRate();
    EXPECT_EQ(spy->calls, 1) << "a list below: only forwarded";
    EXPECT_EQ(w.Player(1)->rate, 0.25f);
}

TEST(AnmControllerNodes, DataBlocksMustLieInsideTheSet) {
    alignas(8) uint8_t set[64] = {};
    for (const char* name : {"SteeringControllerNodeData", "CameraDeltaControllerNodeData",
                             "SpeedScalingDrivenBlendNodeData", "AmpFreqDrivenBlendNodeData",
                             "MotionWarpingControllerNodeData", "MotionWarpingOffsetControllerNodeData"}) {
        // Reset for each name, so a reason left by an earlier one cannot satisfy the assertion.
        const char* why = nullptr;
        EXPECT_TRUE(anmBlendNodeData_Check(set, sizeof set, StringHash32NoCase(name), 24, &why)) << name;
        // At 56 only 8 of the 64 bytes remain, too few for any of these blocks. Both offsets are
        // multiples of 8, so the refusal is about range and not alignment, as the word searched
        // for in the reason confirms.
        EXPECT_FALSE(anmBlendNodeData_Check(set, sizeof set, StringHash32NoCase(name), 56, &why)) << name;
        ASSERT_NE(why, nullptr);
        EXPECT_NE(std::string(why).find("outside"), std::string::npos) << name;
    }
}

} // namespace
