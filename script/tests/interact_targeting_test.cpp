/*
 * Copies a targeting record into a zone and checks the derived values: distances are held squared,
 * and angles given in degrees are held in radians together with the cosine of their half. The
 * steps share one zone, so their order matters: the glint extents exist only until the glint
 * distance is set to 0.
 */
#include "script/interact_targeting.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(InteractTargeting, AZoneKeepsRadiansAndTheThresholdsOfItsValues) {
    dc::tInteractTargetingParameters record{};
    record.HintPromptXZDistance = 3.0f;
    record.HintPromptAngle = 180.0f;
    record.HintPromptYDistance = 2.0f;
    record.GlintXZDistance = 5.0f;
    record.GlintYDistance = 1.5f;
    record.GlintAngle = 90.0f;
    record.ShowPromptXZDistance = 4.0f;
    record.ShowPromptYDistance = 0.5f;
    record.YRangeMin = 99.0f; // past the first eight: not the zone's
    InteractZoneTargeting zone;
    zone.CopyFrom(record);
    EXPECT_FLOAT_EQ(zone.hintPromptXZDistanceSq, 9.0f);
    EXPECT_FLOAT_EQ(zone.hintPromptYDistanceSq, 4.0f);
    EXPECT_NEAR(zone.hintPromptAngle, 3.14159265f, 1e-6f);
    // Half of 180 degrees is 90, whose cosine is 0; the glint's 90 degrees give cos 45, about
    // 0.707.
    EXPECT_NEAR(zone.hintPromptCosHalfAngle, 0.0f, 1e-6f) << "half of 180 degrees";
    EXPECT_NEAR(zone.glintCosHalfAngle, std::cos(3.14159265f / 4.0f), 1e-6f);
    EXPECT_FLOAT_EQ(zone.showPromptYDistanceSq, 0.25f);
    EXPECT_TRUE(zone.HasGlintExtents());
    EXPECT_TRUE(zone.SetGlintXZDistance(0.0f)) << "the zone looks its sparkle icon up again";
    EXPECT_FALSE(zone.HasGlintExtents()) << "a glint distance of 0 takes the extents away";
    // Only the first score is disturbed, yet both must read -1 after the reset.
    zone.scores[0] = 3.0f;
    zone.ResetScores();
    EXPECT_EQ(zone.scores[0], -1.0f);
    EXPECT_EQ(zone.scores[1], -1.0f);
    EXPECT_EQ(InteractTargeting_Default(), nullptr) << "no package loaded";
    EXPECT_EQ(InteractTargeting_CurrentTargetWeight(), 0.0f);
}

} // namespace
