/*
 * Exercises the features that change a creature's material effects, cloth and weapon trails. Each
 * test activates and removes features directly, then looks at what they left in the creature, in a
 * flags word or in a recording host. Most cases concern overlap and removal: two features on one
 * value, a full table, or an owner that does not exist.
 */
#include "gameplay/pickups/features/appearance_features.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameplay/pickups/features/feature_fx_host.h"
#include "gameplay/pickups/pickups_host.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using namespace pickup;

class AppearanceFeaturesTest : public gotest::CreatureWorld {
protected:
    void SetUp() override {
        gotest::CreatureWorld::SetUp();
        Pools({"goSoldier"}, 2);
        creature_ = MakeSoldier("GO_Dressed");
        ASSERT_NE(creature_, nullptr);
    }
    // Copies just the pairs in use, in stored order, so the comparisons also check which slot each
    // pair sits in.
    std::vector<std::pair<uint64_t, uint64_t>> Overrides() const {
        std::vector<std::pair<uint64_t, uint64_t>> pairs;
        for (int32_t i = 0; i < creature_->mfxOverrideCount; ++i)
            pairs.emplace_back(creature_->mfxOverrides[i][0], creature_->mfxOverrides[i][1]);
        return pairs;
    }
    goSoldier* creature_ = nullptr;
};

dc::tOverrideMaterialFXFeature Override(uint64_t from, uint64_t to) {
    dc::tOverrideMaterialFXFeature d{};
    d.Type = kFeatureOverrideMaterialFx;
    d.OverrideMaterialFXFrom = from;
    d.OverrideMaterialFXTo = to;
    return d;
}

// The same surface twice re-points one pair, and the first feature's removal then finds
// nothing of its own; a fourth surface is refused without failing; a removal moves the last
// pair into the gap.
TEST_F(AppearanceFeaturesTest, MaterialEffectOverridesKeepOnePairPerSurface) {
    // The definitions are declared before the features that point to them, so they are destroyed
    // after them.
    const auto mud1 = Override(1, 10), mud2 = Override(1, 20), snow = Override(2, 30), ice = Override(3, 40),
               sand = Override(4, 50);
    OverrideMaterialFXFeature a(creature_, &mud1), b(creature_, &mud2), c(creature_, &snow),
        d(creature_, &ice), e(creature_, &sand);
    EXPECT_TRUE(a.Activate());
    EXPECT_TRUE(b.Activate());
    // Surface 1 went to 10 and then to 20: the second feature changed the pair's target and added
    // no second pair.
    EXPECT_EQ(Overrides(), (std::vector<std::pair<uint64_t, uint64_t>>{{1, 20}}));
    EXPECT_TRUE(a.Deactivate());
    EXPECT_EQ(Overrides(), (std::vector<std::pair<uint64_t, uint64_t>>{{1, 20}})) << "not a's pair any more";
    c.Activate();
    d.Activate();
    // Three surfaces already fill the table, so the pair {4, 50} is not stored.
    EXPECT_TRUE(e.Activate()) << "refused, still on";
    EXPECT_EQ(Overrides(), (std::vector<std::pair<uint64_t, uint64_t>>{{1, 20}, {2, 30}, {3, 40}}));
    b.Deactivate();
    // Removing {1, 20} empties slot 0; the last pair, {3, 40}, moves there and {2, 30} keeps its
    // place.
    EXPECT_EQ(Overrides(), (std::vector<std::pair<uint64_t, uint64_t>>{{3, 40}, {2, 30}}));
    e.Deactivate();
    // e never got a pair, so its removal must leave the two remaining ones alone.
    EXPECT_EQ(creature_->mfxOverrideCount, 2);
}

TEST_F(AppearanceFeaturesTest, SwitchesAndClothAreSetAndUndoneByTheRemoval) {
    dc::tAdditionalMFXSwitchesFeature first{}, second{};
    first.MFXSwitches[0] = 3, first.MFXSwitches[1] = 4;
    second.MFXSwitches[0] = 7, second.MFXSwitches[1] = 8;
    AdditionalMFXSwitchesFeature a(creature_, &first), b(creature_, &second);
    a.Activate();
    b.Activate();
    EXPECT_EQ(creature_->mfxSwitches[0], 7);
    // The earlier feature is removed, although the values in place are the later one's. The zeros
    // that follow show that a removal clears the switches without checking whose they are, and
    // does not bring back 3 and 4.
    a.Deactivate();
    EXPECT_EQ(creature_->mfxSwitches[0], 0) << "both cleared while the other is still on";
    EXPECT_EQ(creature_->mfxSwitches[1], 0);

    // Cloth switched off elsewhere: a feature enabling it switches it on, and its removal
    // leaves it on; one disabling it sets the bit until removed.
    uint32_t flags = kAnimationClothOff | 0x3;
    // Both features work on the same word, so each step starts from what the last one left. The
    // bits 0x3 are bystanders that must survive every change.
    ClothControlFeature on(creature_, &flags, true), off(creature_, &flags, false);
    EXPECT_TRUE(on.Activate());
    EXPECT_EQ(flags, 0x3u);
    EXPECT_TRUE(on.Deactivate());
    EXPECT_EQ(flags, 0x3u);
    off.Activate();
    EXPECT_EQ(flags, kAnimationClothOff | 0x3);
    off.Deactivate();
    EXPECT_EQ(flags, 0x3u);
    ClothControlFeature none(creature_, nullptr, false);
    EXPECT_TRUE(none.Activate()) << "no animation client";
}

TEST_F(AppearanceFeaturesTest, TrailFeaturesWithoutTheirOwnerDoNothing) {
    // Static, so that the lambda below can use it without a capture.
    static std::vector<std::pair<uint64_t, uint64_t>> selected;
    FeatureFxHost host{};
    host.selectTrailStyle = [](uint64_t type, uint64_t name) { selected.emplace_back(type, name); };
    FeatureFx_SetHost(host);
    dc::tWeaponTrailFeature style{};
    style.WeaponTrailType = 5;
    style.TrailName = 6;
    WeaponTrailFeature select(0, &style);
    EXPECT_TRUE(select.Activate());
    EXPECT_TRUE(select.Deactivate());
    // A single entry after both calls shows that Deactivate selected nothing.
    EXPECT_EQ(selected, (std::vector<std::pair<uint64_t, uint64_t>>{{5, 6}})) << "kept past the removal";
    // The host is shared state, so it is reset before the remaining checks and for the tests that
    // follow.
    FeatureFx_SetHost(FeatureFxHost{});

    dc::tWeaponTrailData data{};
    data.FadeOutTime = 0.5f;
    dc::tPlayWeaponTrailFeature trail{};
    trail.WeaponTrailData = &data;
    PlayWeaponTrailFeature play(0, &trail);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&play) % 16, 0u);
    EXPECT_TRUE(play.Activate());
    EXPECT_EQ(play.trail.active, 0) << "no owner";
    // Having no owner does not end the feature: it answers 1 and simply has no trail.
    EXPECT_EQ(play.Update(kFeatureOn), 1);
    EXPECT_TRUE(play.Deactivate());
    // The definition asks for a 0.5 fade-out, but no trail was started, so none is left lingering.
    EXPECT_EQ(WeaponTrail_Lingering().count, 0);
}

} // namespace
