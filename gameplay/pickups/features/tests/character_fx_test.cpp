/*
 * Tests how character effect features fade, combine and leave their shared list. Activate links a
 * feature, Update moves its weight by the frame step, and ComposeLayers writes the result into the
 * block that Lookup finds for the holder. The blocks here are plain arrays filled with a marker
 * value, so a test can see both what was written and what was left alone. They live in one static
 * object, which SetUp refills for each test.
 */
#include "gameplay/pickups/features/character_fx.h"

#include "gameplay/pickups/pickup_instance.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using namespace pickup;

// A block is one flat array, layer by layer: a value sits at layer * kCharacterFxRegions + region.
constexpr int kValues = kCharacterFxLayers * kCharacterFxRegions;
// Exactly representable as a float and not a result that any test expects from a feature, so
// finding it means nothing was written there.
constexpr float kUntouched = 0.375f;

// Two creatures, each with its parameter block; the creatures are only keys here.
struct Blocks {
    std::array<std::array<float, kValues>, 2> block;
    alignas(16) unsigned char keys[2][16];
    float step = 0.1f;
    // One shared instance, because Lookup and the frame step lambda have no fixture to reach the
    // blocks through.
    static Blocks& Current() {
        static Blocks b;
        return b;
    }
    goSoldier* Key(int i) { return reinterpret_cast<goSoldier*>(keys[size_t(i)]); }
};

float* Lookup(goSoldier* holder) {
    Blocks& b = Blocks::Current();
    for (int i = 0; i < 2; ++i)
        if (holder == b.Key(i)) return b.block[size_t(i)].data();
    return nullptr;
}

// With the default fade times of 0 the feature switches at once; the fade test passes its own
// times.
dc::tCharacterFXFeature Definition(float amount, uint8_t layer, uint32_t mask, float in = 0.0f, float out = 0.0f) {
    dc::tCharacterFXFeature d{};
    d.Type = kFeatureCharacterFx;
    d.Amount = amount;
    d.Material = layer;
    d.LayerMask = mask;
    d.FadeInTime = in;
    d.FadeOutTime = out;
    return d;
}

// Installs the frame step and block lookup hooks for each test and clears them afterwards, so that
// no later test runs with them.
class CharacterFxTest : public ::testing::Test {
protected:
    void SetUp() override {
        Blocks::Current().step = 0.1f;
        for (auto& block : Blocks::Current().block) block.fill(kUntouched);
        InstanceHost host{};
        host.frameStep = [] { return Blocks::Current().step; };
        Instance_SetHost(host);
        CharacterFx_SetBlockLookup(&Lookup);
    }
    void TearDown() override {
        CharacterFx_SetBlockLookup(nullptr);
        Instance_SetHost(InstanceHost{});
    }
    float At(int holder, int layer, int region) const {
        return Blocks::Current().block[size_t(holder)][size_t(layer * kCharacterFxRegions + region)];
    }
    goSoldier* holders_[2] = {Blocks::Current().Key(0), Blocks::Current().Key(1)};
};

// Features of one holder combine by the larger weight × Amount, never the sum; other holders,
// layers and regions keep what was there; values clamp to 1.
TEST_F(CharacterFxTest, LayersTakeTheLargestContributionAndLeaveUncoveredRegionsAlone) {
    // The masks are bits per region: 0x10 is region 4, and 0x13 is regions 0, 1 and 4. Region 4
    // therefore gets both contributions, 0.4 and 0.3, while region 2 gets neither.
    const dc::tCharacterFXFeature frostHead = Definition(0.4f, kMFrost, 0x10);
    const dc::tCharacterFXFeature frostHeadAndLegs = Definition(0.3f, kMFrost, 0x13);
    const dc::tCharacterFXFeature bloodTooMuch = Definition(1.5f, kMBlood, 0x1);
    const dc::tCharacterFXFeature mudOther = Definition(0.25f, kMMud, kLMAll);
    CharacterFXFeature a(holders_[0], &frostHead), b(holders_[0], &frostHeadAndLegs),
        c(holders_[0], &bloodTooMuch), d(holders_[1], &mudOther);
    for (CharacterFXFeature* f : {&a, &b, &c, &d}) EXPECT_TRUE(f->Activate()) << "no fade-in";
    EXPECT_EQ(CharacterFx_ActiveCount(), 4);
    // One call composes the linked features of both holders.
    CharacterFXFeature::ComposeLayers();

    EXPECT_FLOAT_EQ(At(0, kMFrost, 4), 0.4f) << "max, not 0.7";
    EXPECT_FLOAT_EQ(At(0, kMFrost, 0), 0.3f);
    EXPECT_FLOAT_EQ(At(0, kMFrost, 1), 0.3f);
    EXPECT_FLOAT_EQ(At(0, kMFrost, 2), kUntouched) << "no feature covers region 2";
    EXPECT_FLOAT_EQ(At(0, kMBlood, 0), 1.0f) << "clamped";
    EXPECT_FLOAT_EQ(At(0, kMMud, 0), kUntouched) << "the other holder's mud";
    EXPECT_FLOAT_EQ(At(1, kMMud, 0), 0.25f);
    EXPECT_FLOAT_EQ(At(1, kMMud, 21), 0.25f);
    EXPECT_FLOAT_EQ(At(1, kMMud, 22), kUntouched) << "kLMAll is 22 regions";
    EXPECT_FLOAT_EQ(At(1, kMFrost, 4), kUntouched);
}

// A layer past the eight reaches no block (bad package data).
TEST_F(CharacterFxTest, ALayerPastTheEightWritesNothing) {
    const dc::tCharacterFXFeature bad = Definition(0.5f, 8, kLMAll);
    CharacterFXFeature f(holders_[0], &bad);
    f.Activate();
    CharacterFXFeature::ComposeLayers();
    // The whole block is scanned, since a wrong index could land in another layer. ASSERT stops at
    // the first changed value instead of reporting each one.
    for (int i = 0; i < kValues; ++i) ASSERT_FLOAT_EQ(Blocks::Current().block[0][size_t(i)], kUntouched) << i;
}

// The weight eases in over FadeInTime and out over FadeOutTime; the end of the fade-out leaves
// the list and sets its regions to 0, which the compose (writing only what the list holds)
// would never do.
TEST_F(CharacterFxTest, FadesMoveTheWeightAndTheFadeOutsEndLeavesTheList) {
    // At 0.1 per frame, the 0.5 fade-in adds 0.2 to the weight each frame and the 0.25 fade-out
    // takes 0.4 away.
    const dc::tCharacterFXFeature frost = Definition(0.8f, kMFrost, kLMAll, 0.5f, 0.25f);
    CharacterFXFeature f(holders_[0], &frost);
    EXPECT_FALSE(f.Activate());
    std::vector<int32_t> answers;
    std::vector<float> values;
    for (int frame = 0; frame < 5; ++frame) {
        answers.push_back(f.Update(kFeatureTurningOn));
        CharacterFXFeature::ComposeLayers();
        values.push_back(At(0, kMFrost, 7));
    }
    // The weight runs 0.2, 0.4, 0.6, 0.8, 1, so the fifth update finishes the fade and answers 2.
    EXPECT_EQ(answers, (std::vector<int32_t>{1, 1, 1, 1, 2}));
    // The composed values are 0.16, 0.32, 0.48, 0.64 and 0.8. A tolerance is used because the
    // weight is built up from repeated steps.
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(values[size_t(i)], 0.8f * 0.2f * float(i + 1), 1e-5f) << i;
    EXPECT_EQ(f.Update(kFeatureOn), 1) << "no rate: holds";

    EXPECT_FALSE(f.Deactivate());
    EXPECT_EQ(f.Update(kFeatureTurningOff), 1);
    CharacterFXFeature::ComposeLayers();
    // The first step out takes the weight from 1 to 0.6, giving 0.48. The next leaves 0.2, and the
    // third stops at 0.
    EXPECT_NEAR(At(0, kMFrost, 7), 0.8f * 0.6f, 1e-5f);
    EXPECT_EQ(f.Update(kFeatureTurningOff), 1);
    EXPECT_EQ(f.Update(kFeatureTurningOff), 2) << "weight 0 after 0.25 s";
    EXPECT_FALSE(f.Linked());
    // Read before the next compose, so the zero must come from the update that ended the fade.
    EXPECT_FLOAT_EQ(At(0, kMFrost, 7), 0.0f) << "the end of the fade clears its regions";
    // Region 22 lies outside kLMAll, so the clearing has to respect the mask as well.
    EXPECT_FLOAT_EQ(At(0, kMFrost, 22), kUntouched);
    CharacterFXFeature::ComposeLayers();
    EXPECT_FLOAT_EQ(At(0, kMFrost, 7), 0.0f);
}

// Without fade times the switch is immediate both ways; activating twice links once; the
// destructor unlinks a feature still in the list.
TEST_F(CharacterFxTest, ImmediateSwitchesAndTheDestructorUnlink) {
    const dc::tCharacterFXFeature now = Definition(0.5f, kMFire, 0x1);
    {
        // The inner scope makes the destructors run before the final checks. g goes first, while
        // the definition it points to still exists, and then f.
        CharacterFXFeature f(holders_[0], &now);
        EXPECT_TRUE(f.Activate());
        EXPECT_TRUE(f.Activate());
        EXPECT_EQ(CharacterFx_ActiveCount(), 1);
        CharacterFXFeature::ComposeLayers();
        EXPECT_FLOAT_EQ(At(0, kMFire, 0), 0.5f);
        const dc::tCharacterFXFeature other = Definition(0.25f, kMFire, 0x3);
        CharacterFXFeature g(holders_[0], &other);
        g.Activate();
        EXPECT_TRUE(f.Deactivate());
        EXPECT_FALSE(f.Linked());
        CharacterFXFeature::ComposeLayers();
        // With f unlinked, the compose finds only g's 0.25 for region 0, not the 0.5 from before.
        EXPECT_FLOAT_EQ(At(0, kMFire, 0), 0.25f) << "a region another feature still covers";
        EXPECT_FLOAT_EQ(At(0, kMFire, 1), 0.25f);
        EXPECT_FLOAT_EQ(f.weight, 0.0f);
        // Links f again, so that the empty list checked after the scope is the destructor's work
        // and not that of the earlier Deactivate.
        EXPECT_TRUE(f.Activate());
    }
    EXPECT_EQ(CharacterFx_ActiveCount(), 0);
    EXPECT_EQ(CharacterFx_First(), nullptr);
}

} // namespace
