// The snap-joint node's weight over its run (the tweens, the rate, a NaN clock) and its place
// among the registered weapon nodes; the snap itself is the pickups' controller, tested there.
#include "script/weapon_nodes/snap_joint_node.h"

#include "script/weapon_nodes/weapon_register.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(SnapJointNode, TheWeightRisesFromOnAndFallsBeforeOff) {
    struct Case {
        const char* what;
        float time, duration, rate, tweenIn, tweenOut;
        float weight;
    };
    // A 2 s node, window 0.25..0.75 of it.
    const Case cases[] = {
        {"before On", 0.2f, 2, 1, 0.5f, 0.25f, 0},
        {"at On", 0.5f, 2, 1, 0.5f, 0.25f, 0},
        {"half way up", 0.75f, 2, 1, 0.5f, 0.25f, 0.5f},
        {"full between the tweens", 1.0f, 2, 1, 0.5f, 0.25f, 1},
        {"falling before Off", 1.3f, 2, 1, 0.5f, 0.25f, 0.8f},
        {"at Off", 1.5f, 2, 1, 0.5f, 0.25f, 0},
        {"tween-in 0: full from On", 0.5f, 2, 1, 0, 0.25f, 1},
        {"tween-out 0: full up to Off", 1.49f, 2, 1, 0.5f, 0, 1},
        {"twice the rate: half the seconds", 0.75f, 2, 2, 0.5f, 0.25f, 0.25f},
        {"a NaN clock: no time", NAN, 2, 1, 0.5f, 0.25f, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(SnapJoint_NodeWeight(c.time, c.duration, c.rate, 0.25f, 0.75f, c.tweenIn, c.tweenOut),
                    c.weight, 1e-5f)
            << c.what;
}

TEST(SnapJointNode, IsRegisteredUnderItsOwnName) {
    EXPECT_NE(weapon_nodes::RegistrarOf("SCR_SnapJoint"), nullptr);
}

} // namespace
