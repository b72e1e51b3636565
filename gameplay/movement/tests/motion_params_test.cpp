/*
 * Checks two operations on the parameter blocks: filling one with defaults and merging one over
 * another. Every value field is paired with a field of the same name ending in _IsNull, where 1
 * means not set and 0 means set. The defaults write usable values but leave the flags at 1, so a
 * fresh block can be read directly and yet changes nothing when merged. The merge test relies on
 * that, starting both of its blocks from the defaults.
 */
#include "gameplay/movement/motion_params.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class MotionParamsTest : public testing::Test {
protected:
    void SetUp() override { dc::InstallSchema(); }
};

TEST_F(MotionParamsTest, TheDefaultsHoldEveryFallBackAndSetNothing) {
    dc::tMotionParams p;
    // The block is filled with a nonzero pattern first, so a field that the init left unwritten
    // would show up as garbage instead of passing as a zero.
    std::memset(&p, 0x5A, sizeof p);
    CreatureMotionParams_InitDefaults(&p);
    EXPECT_EQ(p.TemplateSymbol, nullptr);
    const struct {
        float value, expected;
    } floats[] = {{p.MaxSpeed, 10.0f},
                  {p.MaxSpeedBackwards, -1.0f},
                  {p.GravityOverride, 9.81f},
                  {p.ScaleAnimTranslation, 1.0f},
                  {p.EnvironmentCollisionRadius, 0.85f},
                  {p.CreatureCollisionRadius, 0.6f},
                  {p.FloatHeightMin, -100.0f},
                  {p.StickToWallAngle, -1.0f},
                  {p.DistanceFromAirToGroundState, 0.15f}};
    for (const auto& f : floats) EXPECT_EQ(f.value, f.expected);
    EXPECT_EQ(p.LimitPadMotionInAir, 1);
    EXPECT_EQ(p.CollidesWithFightSpaceObstacles, 1);
    EXPECT_EQ(p.StickToGround, 1);
    EXPECT_EQ(p.UnmovableByCreature, 0);
    EXPECT_EQ(p.CollisionOffsetJoint, StringHash64NoCase("zeroJoint")) << "a joint's hash, not 0";
    // Every value field's flag is 1: counted through the field list itself.
    int32_t flags = 0;
// The field list calls this macro with each name and default; only the name is used, pasted into
// its flag, and a flag other than 1 adds nothing to the sum.
#define WYRM_COUNT_SET(name, value) flags += p.name##_IsNull == 1 ? 1 : 0;
    WYRM_MOTION_PARAMS_DEFAULTS(WYRM_COUNT_SET)
#undef WYRM_COUNT_SET
    EXPECT_EQ(flags, kMotionParamsValueFields);

    dc::tLocomotionParams l;
    LocomotionParams_InitDefaults(&l);
    EXPECT_EQ(l.TargetSpeed, 4.0f);
    EXPECT_EQ(l.RotationSpeed, 180.0f);
    EXPECT_EQ(l.Stop, 1);
    EXPECT_EQ(l.Stop_IsNull, 1);
}

TEST_F(MotionParamsTest, AMergeCopiesOnlyWhatTheSourceSets) {
    dc::tMotionParams target;
    CreatureMotionParams_InitDefaults(&target);
    target.CreatureCollisionRadius = 0.9f, target.CreatureCollisionRadius_IsNull = 0;
    target.MaxSpeed = 3.0f, target.MaxSpeed_IsNull = 0;
    // A full copy, so the byte comparison below covers values and flags alike.
    const dc::tMotionParams before = target;

    dc::tMotionParams source;
    CreatureMotionParams_InitDefaults(&source);
    CreatureMotionParams_CopyOverrides(&target, source);
    EXPECT_EQ(std::memcmp(&target, &before, sizeof target), 0) << "a default block sets nothing";

    source.CreatureCollisionRadius = 1.2f, source.CreatureCollisionRadius_IsNull = 0;
    source.GravityOverride_IsNull = 0; // set, to the value the default holds
    // No flag is cleared here by hand: the height reaches the target only if the setter marks the
    // field as set.
    MotionParams_SetFloatHeight(&source, 0.5f);
    CreatureMotionParams_CopyOverrides(&target, source);
    EXPECT_EQ(target.CreatureCollisionRadius, 1.2f);
    EXPECT_EQ(target.CreatureCollisionRadius_IsNull, 0);
    EXPECT_EQ(target.FloatHeight, 0.5f);
    EXPECT_EQ(target.GravityOverride_IsNull, 0) << "a set value equal to the default still overrides";
    EXPECT_EQ(target.MaxSpeed, 3.0f) << "what the source leaves unset stays";
    EXPECT_EQ(target.MaxSpeed_IsNull, 0);
    EXPECT_EQ(target.MinSpeed_IsNull, 1);
}

} // namespace
