// Branch defaults, the half bounds against the default record, the candidate table's add rule
// and the weighted walk.
#include "core/math/ranmar.h"
#include "gameplay/movement/branches/branch_records.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

// Follows branch records from their defaults to the choice of one branch. A bound counts as set
// when it differs from the same field of a default record, so the default values are part of the
// matching rules and not mere initial contents. Branches are then ranked by effective priority
// into a table of 64 candidates, and one is drawn in proportion to its chance. Bits wraps a raw
// 16-bit pattern for the tests that need an exact encoding, where others convert from a float. The
// last test reseeds the program-wide random stream.
dc::Half Bits(uint16_t bits) {
    return dc::Half{bits};
}

TEST(BranchRecords, DefaultsGolden) {
    // The layout is fixed at compile time: a field added, removed or resized ahead of one of these
    // offsets stops the build.
    static_assert(offsetof(dc::tBranch, HitFlags) == 168 &&
                  offsetof(dc::tBranch, CameraAtOrbitConstraint) == 249);
    static_assert(offsetof(dc::tBranchNavigation, StopStartDeltaTime) == 322);
    static_assert(offsetof(dc::tBranchLocomotion, AllowMultipleInstancesOverride) == 354);
    const Branch b;
    EXPECT_EQ(b.Type, kTNormal);
    EXPECT_EQ(b.EnemyID, 0u);
    EXPECT_EQ(b.SlotStatus, nullptr);
    EXPECT_EQ(b.HitFlags, 0x7FFFFFFFFFFFFFFFull);
    EXPECT_EQ(b.ExcludeHitFlags, 0u);
    EXPECT_EQ(b.IgnoreFlags.IgnoreFlags, 0x3fff);
    EXPECT_EQ(b.IgnoreFlags.ActiveFlags, 0);
    EXPECT_EQ(b.Priority, 0);
    EXPECT_EQ(BranchHalf(b.StartPos), 0.0f);
    EXPECT_EQ(BranchHalf(b.PhaseMatchOverride), -2.0f);
    EXPECT_EQ(BranchHalf(b.TweenTimeOverride), -1.0f);
    EXPECT_EQ(BranchHalf(b.Chance), 1.0f);
    // 0x3a66 is the half nearest to 0.8: exponent 14 gives a factor of 1/2 and the mantissa is
    // 614, so (1 + 614/1024) / 2 = 0.7998046875. Comparing with 0.8f would fail.
    EXPECT_EQ(b.JoystickIntent.bits, 0x3a66);
    EXPECT_EQ(BranchHalf(b.JoystickIntent), 0.7998046875f);
    // The cast makes the check independent of the field's signedness: all bits set reads as 0xffff
    // whether the type holds it as -1 or 65535. The byte fields below are cast for the same
    // reason.
    EXPECT_EQ(static_cast<uint16_t>(b.MoveID), 0xffff);
    EXPECT_EQ(b.PhaseValidity, 32767);
    EXPECT_EQ(b.EnemyPhaseValidity, 32767);
    EXPECT_EQ(b.Difficulty, 15);
    EXPECT_EQ(b.EventMod, 1);
    EXPECT_EQ(b.Joystick, 0);
    EXPECT_EQ(static_cast<uint8_t>(b.HealthThreshold), 255);
    EXPECT_EQ(b.RecentUpDownWindow, 8);
    EXPECT_EQ(BranchHalf(b.HoldDownDelayedTime), -1.0f);
    EXPECT_EQ(BranchHalf(b.MultiKeyDelayBetween), -1.0f);
    EXPECT_EQ(static_cast<uint8_t>(b.CameraAtOrbitConstraint), 255);
    // Five fields that default to zero are checked as one sum, so a failure tells that something
    // is off but not which field.
    EXPECT_EQ(b.InheritTweenTime + b.MatchDistance + b.MatchRandomPin + b.PreventInteraction +
                  b.MatchFeatherTweenTime,
              0);

    const BranchLocomotion l;
    EXPECT_EQ(l.Type, kTLocomotion);
    EXPECT_EQ(l.HitFlags, kHitAll) << "the branch defaults are written under the derived ones";
    EXPECT_EQ(BranchHalf(l.TargetSpeedGreaterThanEqual), -1.0f);
    // -181 lies just outside the range of -180 to 180 degrees, so no real angle bound can be
    // mistaken for an unset one.
    EXPECT_EQ(BranchHalf(l.PathAngleLessThan), -181.0f);
    EXPECT_EQ(BranchHalf(l.FocusAngleDifferenceGreaterThan), -181.0f);
    EXPECT_EQ(BranchHalf(l.PathfindStopTargetXDistanceLessThanEqual), -11.0f);
    EXPECT_EQ(BranchHalf(l.PositionToFocusAngleGreaterThanEqual), -181.0f);
    // 254 is the value that lets any strafe state pass, not the 255 used by other byte fields.
    EXPECT_EQ(static_cast<uint8_t>(l.IsStrafe), 254);
    EXPECT_EQ(l.LocoStrafeDir, kLSDInvalid);
    EXPECT_EQ(static_cast<uint8_t>(l.AllowMultipleInstancesOverride), 255);

    const BranchNavigation n;
    EXPECT_EQ(n.Type, kTNavigation);
    EXPECT_EQ(n.StopStartDeltaTime.bits, 0x2e66);
    EXPECT_EQ(BranchHalf(n.StopStartDeltaTime), 0.0999755859375f);
    EXPECT_EQ(BranchHalf(n.CameraFacingDeltaLessThan), -180.0f);
    EXPECT_EQ(BranchHalf(n.VelocityGreaterThan), 100.0f);
    EXPECT_EQ(BranchHalf(n.TargetSpeedGreaterThan), 10.0f);
    EXPECT_EQ(BranchHalf(n.JumpDistanceGreaterThan), -1.0f);
    EXPECT_EQ(BranchHalf(n.TraverseLinkHeightLessThan), -10.0f);
    EXPECT_EQ(BranchHalf(n.AbsRawTargetDirAngleGreaterThanEqual), -1.0f);
    EXPECT_EQ(BranchHalf(n.LocoStartSpeed), -1.0f);

    // Building over a dirty record gives the same bytes.
    dc::tBranchLocomotion dirty;
    // The fill makes a byte that the defaults leave unwritten show up as 0xAB instead of happening
    // to be zero.
    std::memset(static_cast<void*>(&dirty), 0xAB, sizeof dirty);
    BranchLocomotion_InitDefaults(&dirty);
    // memcmp also covers padding, so InitDefaults has to write the whole record and not just its
    // named fields. The cast to the base compares the plain record that both sides share.
    EXPECT_EQ(std::memcmp(&dirty, static_cast<const dc::tBranchLocomotion*>(&l), sizeof dirty), 0);
}

TEST(BranchRecords, HalfDecodeAndBounds) {
    EXPECT_EQ(BranchHalf(Bits(0x3c00)), 1.0f);
    EXPECT_EQ(BranchHalf(Bits(0xbc00)), -1.0f);
    // Exponent 31 with an empty mantissa would be infinity in IEEE half precision; here it decodes
    // as an ordinary number, 2^(31 - 15) = 65536.
    EXPECT_EQ(BranchHalf(Bits(0x7c00)), 65536.0f) << "no infinities in branch bounds";
    // The smallest subnormal, 2^-24, is kept and not flushed to zero.
    EXPECT_EQ(BranchHalf(Bits(0x0001)), 5.960464477539063e-08f);

    const dc::Half reference = Bits(0xbc00); // -1.0, the default
    // The value -1.0 is the telling one: a plain comparison of -1.0 with the bound -1.0 would fail
    // both strict forms. It follows that a bound cannot be set to its own default, since that
    // reads as unset.
    for (float x : {-1e9f, -1.0f, 0.0f, 3.0f, 1e9f}) {
        EXPECT_TRUE(HalfBound_AtMost(x, reference, reference)) << x << ": an unset bound passes";
        EXPECT_TRUE(HalfBound_Below(x, reference, reference));
        EXPECT_TRUE(HalfBound_Above(x, reference, reference));
        EXPECT_TRUE(HalfBound_AtLeast(x, reference, reference));
    }
    const dc::Half two = Bits(0x4000);
    EXPECT_TRUE(HalfBound_IsSet(two, reference));
    // 1.9 and 2.0 against a bound of 2.0 separate the strict forms from the inclusive ones: at
    // equality Below and Above fail while AtMost and AtLeast pass.
    EXPECT_TRUE(HalfBound_Below(1.9f, two, reference));
    EXPECT_FALSE(HalfBound_Below(2.0f, two, reference));
    EXPECT_TRUE(HalfBound_AtMost(2.0f, two, reference));
    EXPECT_FALSE(HalfBound_Above(2.0f, two, reference));
    EXPECT_TRUE(HalfBound_AtLeast(2.0f, two, reference));
    // The negative zero decodes like zero: not a set bound.
    EXPECT_FALSE(HalfBound_IsSet(Bits(0x8000), Bits(0x0000)));
}

TEST(BranchRecords, LocomotionAgainstItsDefaultsAndSetBounds) {
    const BranchLocomotion reference;
    LocomotionMeasures m{};
    m.targetSpeed = 3.0f;
    m.pathAngleValid = false; // unset angle bounds do not need a path
    m.isStrafe = 1;
    m.hasStrafeDirection = true;
    m.strafeDirection = 2;
    BranchLocomotion b;
    // The default here is kLSDInvalid and not any, so this is the one field moved off its default
    // before the first check.
    b.LocoStrafeDir = kLSDAny;
    EXPECT_TRUE(BranchLocomotion_Passes(b, m)) << "a default record passes every group and selector";

    b.PathAngleGreaterThan = dc::Half{HalfFromFloat(10.0f)};
    EXPECT_FALSE(BranchLocomotion_Passes(b, m)) << "a set angle bound fails without a valid path angle";
    m.pathAngleValid = true;
    m.pathAngleDegrees = 20.0f;
    EXPECT_TRUE(BranchLocomotion_Passes(b, m));
    m.pathAngleDegrees = 5.0f;
    EXPECT_FALSE(BranchLocomotion_Passes(b, m));
    // Copying the default back unsets the bound. The measured angle of 5 would otherwise go on
    // failing the record and hide what the next checks test.
    b.PathAngleGreaterThan = reference.PathAngleGreaterThan;

    b.TargetSpeedLessThan = dc::Half{HalfFromFloat(2.0f)};
    EXPECT_FALSE(BranchLocomotion_Passes(b, m));
    b.TargetSpeedLessThan = reference.TargetSpeedLessThan;

    b.IsStrafe = 0;
    EXPECT_FALSE(BranchLocomotion_Passes(b, m)) << "a selector other than any must equal";
    b.IsStrafe = 1;
    EXPECT_TRUE(BranchLocomotion_Passes(b, m));

    b.LocoStrafeDir = 3;
    EXPECT_FALSE(BranchLocomotion_Passes(b, m));
    b.LocoStrafeDir = 2;
    EXPECT_TRUE(BranchLocomotion_Passes(b, m));
    m.hasStrafeDirection = false;
    // The measured direction is still 2, which would not match 3; it is ignored because none is
    // reported.
    b.LocoStrafeDir = 3;
    EXPECT_TRUE(BranchLocomotion_Passes(b, m)) << "no strafe direction reported: not tested";
}

// The chance passes through half precision. The values used here, 0, 0.5 and 1, are exact in it,
// so the totals below are exact too.
Branch WithChanceAndPriority(float chance, int16_t priority) {
    Branch b;
    b.Chance = dc::Half{HalfFromFloat(chance)};
    b.Priority = priority;
    return b;
}

TEST(BranchRecords, CandidateTableAddRule) {
    BranchCandidateTable table;
    BranchCandidateTable_Init(&table);
    EXPECT_EQ(table.count, 0);
    // The lowest possible start lets the first candidate in whatever its priority, even the -5
    // below.
    EXPECT_EQ(table.priority, INT32_MIN);
    EXPECT_EQ(table.entries[63].index, -1);

    const Branch scored = WithChanceAndPriority(1.0f, 0);
    const Branch low = WithChanceAndPriority(1.0f, -5);
    const Branch high = WithChanceAndPriority(0.5f, 3);
    // Priority 0 hands the decision to the score, a negative one stands as it is and ignores the
    // score, and 3 becomes 2003, well above the score of 40.
    EXPECT_EQ(Branch_EffectivePriority(scored, 40), 40);
    EXPECT_EQ(Branch_EffectivePriority(low, 40), -5);
    EXPECT_EQ(Branch_EffectivePriority(high, 40), 2003);

    EXPECT_TRUE(BranchCandidateTable_Add(&table, &low, nullptr, 0, 0));
    EXPECT_TRUE(BranchCandidateTable_Add(&table, &scored, nullptr, 1, 7));
    EXPECT_EQ(table.count, 1) << "a higher priority empties the table";
    EXPECT_EQ(table.priority, 7);
    EXPECT_FALSE(BranchCandidateTable_Add(&table, &low, nullptr, 2, 0)) << "a lower one is ignored";
    // The first of the 70 clears out the entry of priority 7 and the last six find the table full.
    // The total is 64 x 0.5 = 32, not 35, so a dropped candidate must not add its chance, or the
    // draw would be skewed.
    for (int i = 0; i < 70; ++i) BranchCandidateTable_Add(&table, &high, nullptr, 10 + i, 0);
    EXPECT_EQ(table.count, 64) << "the 65th is dropped";
    EXPECT_EQ(table.priority, 2003);
    EXPECT_FLOAT_EQ(table.totalChance, 32.0f);
    EXPECT_EQ(table.entries[0].index, 10);
    EXPECT_EQ(table.entries[0].off, 1.0f);
}

TEST(BranchRecords, WeightedWalk) {
    BranchCandidateTable table;
    BranchCandidateTable_Init(&table);
    const Branch a = WithChanceAndPriority(1.0f, 0);
    const Branch b = WithChanceAndPriority(1.0f, 0);
    BranchCandidateTable_Add(&table, &a, nullptr, 0, 0);
    BranchCandidateTable_Add(&table, &b, nullptr, 1, 0);
    // The walk starts with r = u x total and subtracts chances until r is negative. With a total
    // of 2, u = 0.5 gives 1, then 0, then -1 at the second entry; u = 0.49 gives 0.98, then -0.02
    // at the first.
    EXPECT_EQ(table.PickWeightedAt(0.5f)->index, 1) << "r reaching exactly 0 does not choose";
    EXPECT_EQ(table.PickWeightedAt(0.49f)->index, 0);
    EXPECT_EQ(table.PickWeightedAt(0.0f)->index, 0) << "0 - 1 is negative: the first chooses";

    table.totalChance = 10.0f; // the excess goes to the last entry
    EXPECT_EQ(table.PickWeightedAt(0.05f)->index, 0);
    EXPECT_EQ(table.PickWeightedAt(0.1f)->index, 1);
    // r starts at 9.9 and is still about 7.9 after both chances, so it never turns negative and
    // the last entry is taken.
    EXPECT_EQ(table.PickWeightedAt(0.99f)->index, 1);

    BranchCandidateTable one;
    BranchCandidateTable_Init(&one);
    const Branch zero = WithChanceAndPriority(0.0f, 0);
    BranchCandidateTable_Add(&one, &zero, nullptr, 5, 0);
    // With a chance of 0, r stays at 0 and never turns negative, so the subtraction alone would
    // choose nobody.
    EXPECT_EQ(one.PickWeightedAt(0.99f)->index, 5) << "one entry is chosen whatever u is";

    // PickWeighted makes exactly one draw of the program-wide stream.
    Ranmar_Init(Ranmar_Global(), 1802, 9373);
    // A copy by value, taken before the draw: it yields the same u that PickWeighted is about to
    // get, without moving the shared stream.
    RanmarState copy = *Ranmar_Global();
    const float u = Ranmar::Next(&copy);
    int32_t priority = 0;
    EXPECT_EQ(table.PickWeighted(&priority), table.PickWeightedAt(u));
    EXPECT_EQ(priority, table.priority);
    // The two streams agree on their next number only if PickWeighted took as many draws from the
    // shared one as were taken from the copy.
    EXPECT_EQ(Ranmar::Next(Ranmar_Global()), Ranmar::Next(&copy));
    ms::BranchCandidates alias;
    alias.Init();
    EXPECT_TRUE(alias.Add(&a, nullptr, 3, 0));
    EXPECT_EQ(alias.Choose()->index, 3);
}

} // namespace
