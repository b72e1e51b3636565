// The theater tweak asset as the jobs read it: every field lands in its own parameter, and an
// asset with a value that is not finite leaves the built-in parameters.
#include "app/services/world/encounter_services.h"
#include "framework/schema/schema_types.h"
#include "gameplay/ai/encounter/theater_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

using Asset = dc::tTheaterOfOperationsParameters;
using Params = tTheaterOfOperationsParameters;

// Pairs a float of the asset with the parameter that has to receive it. Pointers to members let
// one loop fill every listed float and another check it, so a new field needs only a table line.
struct FloatField {
    float Asset::*from;
    float Params::*to;
};
// Serves both tables, since the same brace pair initialises either struct. A name missing from one
// of the two types, or with a type other than the table's, fails to compile.
#define FIELD(name)                                                                                          \
    { &Asset::name, &Params::name }
// The position in this table is also the test value's offset and the number a failed check prints:
// TheaterScale at index 0 carries 100, InCombatZoneMultiplier at index 2 carries 102.
const FloatField kFloats[] = {
    FIELD(TheaterScale),
    FIELD(OffCameraMultiplier),
    FIELD(InCombatZoneMultiplier),
    FIELD(PenetratingCombatZoneMultiplier),
    FIELD(NearCombatZoneMultiplier),
    FIELD(NearCombatZoneDistance),
    FIELD(EnemyDistanceFilterVariance),
    FIELD(HeroDistanceFilterOffset),
    FIELD(HeroDistanceFilterVariance),
    FIELD(TargetDistanceFilterOffset),
    FIELD(TargetDistanceFilterVariance),
    FIELD(SelfDistanceFilterVariance),
    FIELD(HeroDirX),
    FIELD(HeroDirZ),
    FIELD(HeroDirFilterOffset),
    FIELD(HeroDirFilterVariance),
    FIELD(CameraDirX),
    FIELD(CameraDirZ),
    FIELD(CameraDirFilterOffset),
    FIELD(CameraDirFilterVariance),
    FIELD(CombatZoneAxisMajorFilterOffset),
    FIELD(CombatZoneAxisMajorFilterVariance),
    FIELD(CombatZoneAxisMinorFilterOffset),
    FIELD(CombatZoneAxisMinorFilterVariance),
    FIELD(PathingWeightMultiplier),
    FIELD(EnemyLeadTime),
    FIELD(HeroLeadTime),
    FIELD(NearHeroDistance),
    FIELD(NearEnemyDistance),
    FIELD(ExcludeHostileDistance),
    FIELD(StartPositionOverrideWeight),
};
// A separate pair type because the asset holds its switches as bytes and the parameters hold them
// as bool.
struct BoolField {
    uint8_t Asset::*from;
    bool Params::*to;
};
const BoolField kBools[] = {
    FIELD(DebugNormalizeColors),
    FIELD(UseOffCameraFilter),
    FIELD(UseCombatZoneFilter),
    FIELD(UseEnemyDistanceFilter),
    FIELD(UseHeroDistanceFilter),
    FIELD(UseTargetDistanceFilter),
    FIELD(UseSelfDistanceFilter),
    FIELD(UseHeroDirFilter),
    FIELD(UseCameraDirFilter),
    FIELD(UseCombatZoneAxisMajorFilter),
    FIELD(UseCombatZoneAxisMinorFilter),
    FIELD(UseConnectedComponents),
    FIELD(IgnoreEnemyTiles),
    FIELD(IgnoreHeroTile),
};
#undef FIELD

// Every float a value of its own, every switch the opposite of its built-in state.
Asset DistinctAsset() {
    Asset a;
    // Members outside the two tables, and any padding, start from a known zero instead of stack
    // contents.
    std::memset(&a, 0, sizeof a);
    const Params defaults;
    // Small whole numbers are exact in a float, so the test can compare with EXPECT_EQ, and a
    // value landing in the wrong parameter shows up.
    for (size_t i = 0; i < std::size(kFloats); ++i) a.*kFloats[i].from = 100.0f + static_cast<float>(i);
    // A switch that is on by default gets 0 and one that is off gets 1, so a switch the read
    // skipped would still equal its default and fail the check.
    for (const BoolField& f : kBools) a.*f.from = defaults.*f.to ? 0 : 1;
    a.Flags = 3;
    return a;
}

TEST(TheaterTweakRead, EveryFieldOfTheAssetReachesItsOwnParameter) {
    const Asset asset = DistinctAsset();
    Params read;
    ASSERT_TRUE(TheaterTweak_Read(&asset, &read));
    const Params defaults;
    for (size_t i = 0; i < std::size(kFloats); ++i)
        EXPECT_EQ(read.*kFloats[i].to, 100.0f + static_cast<float>(i)) << "float field " << i;
    for (size_t i = 0; i < std::size(kBools); ++i)
        EXPECT_NE(read.*kBools[i].to, defaults.*kBools[i].to) << "switch " << i;
    EXPECT_EQ(read.Flags, 3);
}

TEST(TheaterTweakRead, NoAssetOrOneNotFiniteKeepsTheBuiltInParameters) {
    const Params defaults;
    Params read;
    // Dirties the output first, so the null read has to write the built-in value back and not
    // merely leave the parameters alone.
    read.TheaterScale = 7.0f;
    EXPECT_FALSE(TheaterTweak_Read(nullptr, &read));
    EXPECT_EQ(read.TheaterScale, defaults.TheaterScale);
    EXPECT_EQ(read.OffCameraMultiplier, defaults.OffCameraMultiplier);
    for (const float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        // Every other field is valid and differs between entries, so a read that copied as it went
        // would leave TheaterScale at 100.
        Asset asset = DistinctAsset();
        asset.StartPositionOverrideWeight = bad; // the last field read
        EXPECT_FALSE(TheaterTweak_Read(&asset, &read));
        EXPECT_EQ(read.TheaterScale, defaults.TheaterScale) << "nothing of the bad asset kept";
        EXPECT_EQ(read.StartPositionOverrideWeight, defaults.StartPositionOverrideWeight);
        EXPECT_EQ(read.UseConnectedComponents, defaults.UseConnectedComponents);
    }
    Asset flags = DistinctAsset();
    // Surplus bits are masked off and do not reject the asset: 0xFF comes out as 3.
    flags.Flags = 0xFF;
    ASSERT_TRUE(TheaterTweak_Read(&flags, &read));
    EXPECT_EQ(read.Flags, 3) << "only the two known flags";
}

} // namespace
