/*
 * Checks how layered, partly set parameter blocks become one flat record of runtime values. Each
 * source is merged over the defaults in a fixed order, a later set value replacing an earlier one,
 * and the result is then converted: limits are applied, gravity changes sign and angles become
 * radians. The tests take the conversion alone, the merge order, the state table lookup that
 * supplies one of the sources, and the wrapper that yields a default and a resolved record
 * together. Sources are passed by pointer, so the blocks have to outlive the resolve call.
 */
#include "gameplay/movement/motion_runtime.h"

#include "framework/schema/schema.h"
#include "gameplay/movement/motion_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

class MotionRuntimeTest : public testing::Test {
protected:
    void SetUp() override { dc::InstallSchema(); }
    // Starts from the defaults with the flags at 1, so a test's block contributes only the fields
    // it sets through WYRM_SET.
    static dc::tMotionParams Unset() {
        dc::tMotionParams p;
        CreatureMotionParams_InitDefaults(&p);
        return p;
    }
};

// Writes the value and clears its flag together, since a value whose flag is still 1 is ignored by
// the merge. The do/while wrapper makes the two assignments a single statement.
#define WYRM_SET(record, field, value)                                                                       \
    do {                                                                                                     \
        (record).field = value;                                                                              \
        (record).field##_IsNull = 0;                                                                         \
    } while (0)

TEST_F(MotionRuntimeTest, TheConversionClampsAsATable) {
    struct Case {
        const char* name;
        std::function<void(dc::tMotionParams&)> set;
        std::function<void(const MotionRuntimeParams&)> check;
    };
    const Case cases[] = {
        {"max speed below min speed",
         [](dc::tMotionParams& p) {
             // With a maximum of 3 and a minimum of 5 the minimum wins: the maximum is raised to
             // 5.
             WYRM_SET(p, MaxSpeed, 3.0f);
             WYRM_SET(p, MinSpeed, 5.0f);
         },
         [](const MotionRuntimeParams& r) { EXPECT_EQ(r.maxSpeed, 5.0f); }},
        {"gravity 0", [](dc::tMotionParams& p) { WYRM_SET(p, GravityOverride, 0.0f); },
         [](const MotionRuntimeParams& r) {
             EXPECT_EQ(r.gravity, 0.0f);
             // -0.0f compares equal to 0.0f, so the sign bit has to be tested separately to see
             // that the value was negated.
             EXPECT_TRUE(std::signbit(r.gravity));
         }},
        {"gravity -9.81 gives -0", [](dc::tMotionParams& p) { WYRM_SET(p, GravityOverride, -9.81f); },
         [](const MotionRuntimeParams& r) {
             // The input is a downward magnitude: 9.81 becomes -9.81, while a negative input is
             // first limited to 0 and then negated, giving -0.
             EXPECT_EQ(r.gravity, 0.0f);
             EXPECT_TRUE(std::signbit(r.gravity));
         }},
        {"default gravity", [](dc::tMotionParams&) {},
         [](const MotionRuntimeParams& r) { EXPECT_EQ(r.gravity, -9.81f); }},
        {"blend time 0", [](dc::tMotionParams& p) { WYRM_SET(p, BlendTime, 0.0f); },
         [](const MotionRuntimeParams& r) { EXPECT_EQ(r.blendTime, 1e-4f); }},
        {"environment off takes fight-space obstacles",
         [](dc::tMotionParams& p) { WYRM_SET(p, CollidesWithEnvironment, 0); },
         [](const MotionRuntimeParams& r) {
             EXPECT_FALSE(r.collidesWith[0]);
             // Entry 6 goes off although only the environment flag was set to 0 and the
             // fight-space flag keeps its default of 1.
             EXPECT_FALSE(r.collidesWith[6]);
             EXPECT_TRUE(r.collidesWith[1]);
         }},
        {"speeds, radii and float limits",
         [](dc::tMotionParams& p) {
             WYRM_SET(p, MaxSpeedBackwards, -7.0f);
             WYRM_SET(p, EnvironmentCollisionRadius, 0.0f);
             WYRM_SET(p, AttackCollisionRadius, -1.0f);
             WYRM_SET(p, FloatHeightMin, -500.0f);
             WYRM_SET(p, FloatHeightMaxSpeed, 1.0f);
             WYRM_SET(p, FloatHeight, -2.0f);
             WYRM_SET(p, HighestWalkableStep, -0.5f);
         },
         [](const MotionRuntimeParams& r) {
             // Any exact negative speed is lost: -7 comes out as -1, the same value the default
             // holds.
             EXPECT_EQ(r.backwardsSpeed, -1.0f);
             EXPECT_EQ(r.environmentRadius, 0.05f);
             EXPECT_EQ(r.attackRadius, 0.05f);
             // This radius was not set, so it keeps its default while its two neighbours are
             // raised to 0.05.
             EXPECT_EQ(r.creatureRadius, 0.6f);
             EXPECT_EQ(r.floatHeightMin, -100.0f);
             EXPECT_EQ(r.floatHeightMaxSpeed, 2.0f);
             EXPECT_EQ(r.floatHeight, 0.0f);
             EXPECT_EQ(r.highestWalkableStep, 0.0f);
         }},
        {"slope in radians with its cosine and sine",
         [](dc::tMotionParams& p) { WYRM_SET(p, MaxAllowedSlopeAngle, 60.0f); },
         [](const MotionRuntimeParams& r) {
             // 60 degrees times pi / 180 is 1.0471976, with cosine 0.5 and sine 0.866. The wall
             // slide angle is not set here and shows its default, 45 degrees, as 0.7853982.
             EXPECT_NEAR(r.maxSlope, 1.0471976f, 1e-6f);
             EXPECT_NEAR(r.slopeCos, 0.5f, 1e-6f);
             EXPECT_NEAR(r.slopeSin, 0.8660254f, 1e-6f);
             EXPECT_NEAR(r.wallSlideAngle, 0.7853982f, 1e-6f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dc::tMotionParams own = Unset();
        c.set(own);
        MotionParamSources sources;
        sources.own = &own;
        MotionRuntimeParams r;
        ResolveMotionParams(&r, sources);
        c.check(r);
    }
}

TEST_F(MotionRuntimeTest, SourcesMergeInTheirOrderAndTheLastSetValueWins) {
    // The first and third numbers come out below as the ground-to-air distance 0.5 and the wall
    // angle 30. The second, 0.2, is the air-to-ground distance, which the final override replaces
    // with 0.3.
    MotionProxyValues proxy{0.5f, 0.2f, 30.0f};
    dc::tMotionParams own = Unset(), stateA = Unset(), stateB = Unset(), over0 = Unset(), over1 = Unset(),
                      physics = Unset(), final = Unset();
    WYRM_SET(own, MaxSpeed, 4.0f);
    WYRM_SET(own, Acceleration, 11.0f);
    WYRM_SET(stateA, MaxSpeed, 5.0f);
    WYRM_SET(stateB, Deceleration, 3.0f);
    WYRM_SET(over0, MaxSpeed, 6.0f);
    WYRM_SET(over1, MinSpeed, 1.0f);
    WYRM_SET(physics, MaxSpeed, 7.0f);
    WYRM_SET(final, RotationTime, 0.25f);
    WYRM_SET(final, DistanceFromAirToGroundState, 0.3f);

    // Table 0: a tree holding states 10 (root), 4 and 20; table 1 has state 20 only.
    const MotionStateTableNode tree0[] = {{nullptr, 10}, {nullptr, 4}, {&stateA, 20}};
    const MotionStateTableNode tree1[] = {{&stateB, 20}};
    const MotionStateTable tables[] = {{tree0, 3}, {tree1, 1}};
    const dc::tMotionParams* stack[] = {&over0, &over1};

    MotionParamSources s;
    s.proxy = &proxy;
    s.own = &own;
    s.stateTables = tables;
    s.stateTableCount = 2;
    // State 20 is in both tables and both hits are merged: the deceleration of 3 comes from table
    // 1, so a match in table 0 does not end the lookup.
    s.stateId = 20;
    s.overrides = stack;
    s.overrideCount = 1;
    s.finalOverride = &final;
    s.physicsCharacter = &physics;

    MotionRuntimeParams r;
    ResolveMotionParams(&r, s);
    // The maximum goes from 4 (own) to 5 (state) to 6 (override stack); the 7 of the physics block
    // counts only once the character is active.
    EXPECT_EQ(r.maxSpeed, 6.0f) << "the inactive physics character merges nothing";
    EXPECT_EQ(r.minSpeed, 1.0f);
    EXPECT_EQ(r.acceleration, 11.0f);
    EXPECT_EQ(r.deceleration, 3.0f);
    EXPECT_EQ(r.rotationTime, 0.25f);
    EXPECT_EQ(r.groundToAirDistance, 0.5f);
    EXPECT_EQ(r.airToGroundDistance, 0.3f);
    EXPECT_EQ(r.stickToWallAngle, 30.0f);

    s.physicsCharacterActive = true;
    // Zero is a real override here, not a sign for none: it replaces the 0.25 of the final
    // override.
    s.rotationTimeOverride = 0.0f;
    dc::tMotionParams merged;
    // The optional third argument receives the merged block before conversion, flags included,
    // which shows which fields some source has set.
    ResolveMotionParams(&r, s, &merged);
    EXPECT_EQ(r.maxSpeed, 7.0f);
    EXPECT_EQ(r.rotationTime, 0.0f) << "the rotation-time override comes last";
    EXPECT_EQ(merged.RotationTime_IsNull, 0);
    EXPECT_EQ(merged.MaxSpeedSideways_IsNull, 1);

    s.stateId = 5; // in no table
    ResolveMotionParams(&r, s);
    // With no state block found, the 3 from stateB is gone and the default of 25 shows through.
    EXPECT_EQ(r.deceleration, 25.0f);
}

TEST_F(MotionRuntimeTest, TheStateTableSearchStopsAtTheEndKeyAndTheArrayEnd) {
    dc::tMotionParams a = Unset(), b = Unset();
    // 8 at the root, 4 left with 2 below it (index 3), 12 right; index 4 ends the left subtree.
    const MotionStateTableNode nodes[] = {
        {&a, 8}, {&b, 4}, {&b, 12}, {&a, 2}, {&b, kMotionStateTableEnd}, {&b, 10}, {nullptr, 14}};
    // The array is an implicit binary tree: the children of index i are at 2i + 1 and 2i + 2,
    // smaller keys to the left. Looking for 10 goes from index 0 (8) to 2 (12) to 5 (10).
    const MotionStateTable table{nodes, 7};
    EXPECT_EQ(MotionStateTable_Find(table, 8), &a);
    EXPECT_EQ(MotionStateTable_Find(table, 2), &a);
    EXPECT_EQ(MotionStateTable_Find(table, 10), &b);
    // 6 goes left from 8 to index 1, then right from 4 to index 4, which holds the end key.
    EXPECT_EQ(MotionStateTable_Find(table, 6), nullptr) << "key 0xFFFF ends the search";
    // Key 14 is present at index 6 but carries no block, so a hit can also return null.
    EXPECT_EQ(MotionStateTable_Find(table, 14), nullptr);
    // A table shorter than its tree: state 3 would go to index 8, past the array.
    EXPECT_EQ(MotionStateTable_Find(MotionStateTable{nodes, 4}, 3), nullptr);
    EXPECT_EQ(MotionStateTable_Find(MotionStateTable{nodes, 0}, 8), nullptr);
    EXPECT_EQ(MotionStateTable_Find(MotionStateTable{nullptr, 5}, 8), nullptr);
}

TEST_F(MotionRuntimeTest, TheWrappersConvertTheDefaults) {
    MotionRuntimeParams defaults, resolved;
    dc::tMotionParams own = Unset();
    WYRM_SET(own, MaxSpeed, 2.0f);
    MotionParamSources s;
    s.own = &own;
    MotionParams_DefaultThenResolve(&defaults, &resolved, s);
    // The own block's 2.0 must not leak into the first record, which is converted from the
    // defaults alone.
    EXPECT_EQ(defaults.maxSpeed, 10.0f);
    EXPECT_EQ(defaults.environmentRadius, 0.85f);
    EXPECT_EQ(defaults.groundToAirDistance, 0.4f);
    // 0.34202015 is the cosine of 70 degrees, the default slope limit.
    EXPECT_NEAR(defaults.slopeCos, 0.34202015f, 1e-6f);
    EXPECT_EQ(resolved.maxSpeed, 2.0f);
}

} // namespace
