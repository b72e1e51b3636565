// Joint flag bytes and the skeleton-wide switch that disables every joint.
#include "anim/anm_skeleton.h"

#include <gtest/gtest.h>

namespace {

TEST(AnimSkeleton, JointsAreEnabledByAllThreeBits) {
    struct Case {
        uint8_t flags;
        bool enabled;
    } cases[] = {{0x43, true},  {0xFF, true},  {0xC3, true}, {0x42, false},
                 {0x41, false}, {0x03, false}, {0, false}};
    for (const Case& c : cases) EXPECT_EQ(Joint_IsEnabled(c.flags), c.enabled) << int(c.flags);

    uint8_t flags[3] = {0x43, 0x03, 0xC3};
    anmSkeleton skeleton;
    skeleton.jointCount = 3;
    skeleton.visibility = flags;
    EXPECT_TRUE(Joint_IsEnabled(&skeleton, 0));
    EXPECT_FALSE(Joint_IsEnabled(&skeleton, 1));
    EXPECT_TRUE(Joint_IsEnabled(&skeleton, 2));
    EXPECT_FALSE(Joint_IsEnabled(&skeleton, 3)) << "outside the skeleton";
    EXPECT_FALSE(Joint_IsEnabled(&skeleton, -1));
    skeleton.flags = kAnmSkeletonJointsDisabled;
    EXPECT_FALSE(Joint_IsEnabled(&skeleton, 0)) << "bit 11 disables every joint";
    skeleton.flags = 0;
    skeleton.visibility = nullptr;
    EXPECT_FALSE(Joint_IsEnabled(&skeleton, 0)) << "no flag bytes";
    EXPECT_FALSE(Joint_IsEnabled(static_cast<const anmSkeleton*>(nullptr), 0));
}

} // namespace
