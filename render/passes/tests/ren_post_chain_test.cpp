// The built-in camera views and the primary view's post-effect chains: members, order, type
// numbers, default sets, registration per view slot, and a member that cannot be made.
#include "framework/schema/schema_types.h"
#include "platform/options/options_record.h"
#include "render/fx/blend/fx_blend.h"
#include "render/fx/tests/blend_test_support.h"
#include "render/passes/ren_pass_fog.h"
#include "render/passes/ren_pass_lens_flare.h"
#include "render/passes/ren_post_chain.h"
#include "render/ren/views/ren_helpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds the built-in camera views and checks the two post-effect rings of view 0: which processes
// they hold, in what order, with which defaults, and what they publish. Contributions go in
// through fxBlend_Contribute, renPostEffectChain_Process blends or drops them per view, and the
// result is read back through fxFog_GetParams or renFogParameters. Views, blender table, pass
// settings and allocator are reached through free functions and outlive a test object, so the
// tests create the views themselves and TearDown puts the shared state back.
class RenPostChain : public fxtest::BlendTest {
protected:
    void TearDown() override {
        // What the processing published for the passes goes back to the passes' defaults.
        renFogSettingsRef().hasParameters[0] = renFogSettingsRef().hasParameters[1] = false;
        renLensFlareSettingsRef().exposureBias[0] = renLensFlareSettingsRef().exposureBias[1] = 0.0f;
        // Has to cope with views that are already gone: AMemberThatCannotBeMadeStopsStartUp
        // destroys them itself before this runs.
        renDestroyBuiltinViews();
        // Without this reset the allocator that refuses order 5 would stay in force, and the next
        // test's renCreateBuiltinViews would return false.
        renSetPostChainAllocator(nullptr);
        BlendTest::TearDown();
    }
    // Follows the next links from the head embedded in the view until they come round to it again.
    // The head is no member, so a ring whose head links to itself gives an empty vector.
    static std::vector<renFXProcess*> Walk(renCameraView* view, int32_t slot) {
        std::vector<renFXProcess*> out;
        renFXLink* head = &view->postEffects[slot];
        // The cap of 64 ends the walk on a ring that never returns to its head. The size checks
        // then fail on 64 members instead of the test hanging.
        for (renFXLink* node = head->next; node != head && out.size() < 64; node = node->next) {
            EXPECT_EQ(node->next->prev, node) << "the ring's links disagree";
            out.push_back(renFXProcessOf(node));
        }
        return out;
    }
};

// Checks both rings against one table and then looks up the same objects by type and slot, so a
// member linked in the right place but registered under another number still fails.
TEST_F(RenPostChain, BothSlotsHoldTheSeventeenMembersInOrder) {
    ASSERT_TRUE(renCreateBuiltinViews());
    renCameraView* primary = renBuiltinView(0);
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->kind, kRenCameraViewMain);
    EXPECT_EQ(primary->primary, 1);
    // The four views went in at the head one after the other: the primary is the last of them.
    int32_t listed = 0;
    for (renCameraView* v = renCameraViews().Begin(); v != renCameraViews().End(); v = v->next) ++listed;
    EXPECT_EQ(listed, 4);
    EXPECT_EQ(renCameraViews().Begin(), renBuiltinView(3));

    // Row order is chain order, and it does not follow the type numbers: type 15 stands ninth and
    // type 9 eleventh. A type of -1 marks the one member that is not a blender.
    const struct {
        int32_t type;
        const char* name;
    } expected[kRenPostChainMembers] = {
        {2, "Exposure"},
        {3, "ColorCorrection"},
        {17, "LightCategories"},
        {4, "LightingEnvironment"},
        {5, "Shadows"},
        {6, "Bloom"},
        {7, "Fog"},
        {8, "Vignette"},
        {15, "VolumetricFog"},
        {16, "VolumetricScattering"},
        {9, "MotionBlur"},
        {-1, "AdaptiveExposure"},
        {10, "FilmGrain"},
        {18, "AmbientWind"},
        {19, "ParticleSettings"},
        {20, "ScreenspaceReflections"},
        {22, "SSAndCapsuleAO"},
    };
    for (int32_t slot = 0; slot < 2; ++slot) {
        const std::vector<renFXProcess*> members = Walk(primary, slot);
        // Must stop the test on a mismatch, because the loop below indexes the vector up to
        // kRenPostChainMembers.
        ASSERT_EQ(members.size(), size_t(kRenPostChainMembers)) << "slot " << slot;
        for (int32_t i = 0; i < kRenPostChainMembers; ++i) {
            SCOPED_TRACE(testing::Message() << "slot " << slot << " member " << i);
            EXPECT_EQ(members[i]->TypeNumber(), expected[i].type);
            EXPECT_STREQ(members[i]->ProcessName(), expected[i].name);
            fxBlender* blender = members[i]->AsBlender();
            if (expected[i].type < 0) {
                EXPECT_EQ(blender, nullptr);
                continue;
            }
            ASSERT_NE(blender, nullptr);
            EXPECT_EQ(blender->view, slot);
            EXPECT_EQ(fxBlender_Find(expected[i].type, slot), blender)
                << "registered under its type and slot";
            // The defaults of the blenders begin with the same effect header whatever their kind,
            // so one cast reads it for all of them.
            const auto* header = static_cast<const dc::tEffectParm*>(members[i]->Defaults());
            EXPECT_EQ(header->ID, 24);
            EXPECT_EQ(header->Type, uint32_t(expected[i].type));
            // The mask is 1 in both slots: the default set of a slot 1 member does not name its
            // own view.
            EXPECT_EQ(header->ViewMask, 1u);
            EXPECT_EQ(header->Hold, 0);
            EXPECT_EQ(header->Priority, 0);
            EXPECT_FLOAT_EQ(header->TweenIn.LengthIn, 1.0f);
            EXPECT_FLOAT_EQ(header->TweenIn.LengthOut, 1.0f);
            EXPECT_FLOAT_EQ(header->Duration, -1.0f);
            EXPECT_FLOAT_EQ(header->TweenOut.LengthOut, 1.0f);
        }
    }
    // The other three views have empty chains.
    for (int32_t i = 1; i < kRenBuiltinViews; ++i)
        for (int32_t slot = 0; slot < 2; ++slot) EXPECT_TRUE(Walk(renBuiltinView(i), slot).empty());
}

// Reads the members by chain position, not by type number: members[7] is Vignette, whose type is
// 8. The casts from void rest on that order, so moving a member in the chain means changing the
// indexes here too.
TEST_F(RenPostChain, DefaultSetsCarryTheirValuesMarkedGiven) {
    ASSERT_TRUE(renCreateBuiltinViews());
    const std::vector<renFXProcess*> members = Walk(renBuiltinView(0), 0);
    ASSERT_EQ(members.size(), size_t(kRenPostChainMembers));
    const auto& exposure = *static_cast<const dc::tExposure*>(members[0]->Defaults());
    EXPECT_FLOAT_EQ(exposure.WhiteBalanceMin, 6500.0f);
    EXPECT_FLOAT_EQ(exposure.WhiteBalanceMax, 6500.0f);
    EXPECT_EQ(exposure.TonemappingCurve, 2);
    EXPECT_FLOAT_EQ(exposure.SecondsDarkToBright, 0.33f);
    EXPECT_FLOAT_EQ(exposure.TonemappingCurveChannelCrosstalk, 0.7f);
    EXPECT_EQ(exposure.UseCorrectLuminance, 0) << "the exposure kind's default, not the renderer's 1";
    // Expected to be 1 although the set carries a value beside it, so readers of the field must
    // not take 1 to mean that no value is there.
    EXPECT_EQ(exposure.UseCorrectLuminance_IsNull, 1);
    const auto& categories = *static_cast<const dc::tLightCategories*>(members[2]->Defaults());
    EXPECT_FLOAT_EQ(categories.Didivar, 0.0f);
    EXPECT_FLOAT_EQ(categories.Didivar2, -40.0f);
    EXPECT_FLOAT_EQ(categories.Didivar3, -40.0f);
    EXPECT_FLOAT_EQ(categories.Custom3, 0.0f);
    EXPECT_FLOAT_EQ(categories._unnamed232, -40.0f);
    const auto& shadows = *static_cast<const dc::tShadows*>(members[4]->Defaults());
    EXPECT_FLOAT_EQ(shadows.Split4Distance, 256.0f);
    EXPECT_FLOAT_EQ(shadows.LightCameraRange, 2000.0f);
    const auto& bloom = *static_cast<const dc::tBloom*>(members[5]->Defaults());
    const float bloomValues[] = {bloom.StartLuminance,      bloom.HdrStartOffset, bloom.FullLuminance,
                                 bloom.ContributionFalloff, bloom.MaxLuminance,   bloom.MaxFalloff,
                                 bloom.FinalScale,          bloom.HdrMultiplier,  bloom.NarrowBloomSigma,
                                 bloom.NarrowBloomScale,    bloom.WideBloomSigma, bloom.WideBloomScale};
    // Same order as bloomValues, so the index in a failure message picks the field: value 5 is
    // MaxFalloff, 0.2.
    const float bloomExpected[] = {0.9f, 1.0f, 8.0f, 0.85f, 128.0f, 0.2f, 1.0f, 0.5f, 4.5f, 1.0f, 9.0f, 0.7f};
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(bloomValues[i], bloomExpected[i]) << "bloom value " << i;
    EXPECT_EQ(bloom.WideBloomScale_IsNull, 1);
    const auto& vignette = *static_cast<const dc::tVignette*>(members[7]->Defaults());
    EXPECT_FLOAT_EQ(vignette.Scale, 16.0f);
    EXPECT_EQ(vignette.VignetteColor_IsNull, 1);
    EXPECT_FLOAT_EQ(static_cast<const dc::tMotionBlur*>(members[10]->Defaults())->VelocityMultiplier, 0.34f);
    // Member 11 is AdaptiveExposure. Its defaults are read as a bare float, with no effect header
    // in front.
    EXPECT_FLOAT_EQ(*static_cast<const float*>(members[11]->Defaults()), 6500.0f);
    EXPECT_FLOAT_EQ(static_cast<const dc::tFilmGrain*>(members[12]->Defaults())->Amount, 0.26f);
    const auto& ssr = *static_cast<const dc::tScreenspaceReflections*>(members[15]->Defaults());
    EXPECT_EQ(ssr.RayDistance, 128);
    EXPECT_FLOAT_EQ(ssr.ScreenBorder, 0.15f);
    EXPECT_FLOAT_EQ(static_cast<const dc::tSSAndCapsuleAO*>(members[16]->Defaults())->SSAORadius, 0.33f);
}

TEST_F(RenPostChain, ExposureIdsOfTheTwoSlotsDifferInTheViewBit) {
    ASSERT_TRUE(renCreateBuiltinViews());
    fxBlender* first = fxBlender_Find(2, 0);
    fxBlender* second = fxBlender_Find(2, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetTypeId(), second->GetTypeId());
    const fxExposureParm record; // the kind copies a whole exposure record
    fxBlendId a = 0, b = 0;
    first->StartBlend(&a, fxtest::TargetOf(&record), kHold_Timed, nullptr, 0, kFxTag_Code);
    second->StartBlend(&b, fxtest::TargetOf(&record), kHold_Timed, nullptr, 0, kFxTag_Code);
    // Both ids start at 0, so a value other than 0 shows that StartBlend wrote one before the ids
    // are taken apart.
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(fxBlendId_View(a), 0u);
    EXPECT_EQ(fxBlendId_View(b), 1u);
    // Type id and channel agree for the two blends, which leaves the view bits to tell them apart.
    EXPECT_EQ(fxBlendId_Channel(a), fxBlendId_Channel(b));
    // The frame's walk advances and evaluates both.
    for (int i = 0; i < 16; ++i) renPostEffectChain_Update();
}

// Both views drawn: a contribution to both reaches both outputs. View 1 not drawn: its
// contribution is dropped, and it publishes nothing of it the next time it is drawn.
TEST_F(RenPostChain, ViewsNotDrawnDropTheirContributions) {
    ASSERT_TRUE(renCreateBuiltinViews());
    fxFogParm both;
    // Bits 0 and 1 address views 0 and 1 with one record. The distance of 400 differs from the
    // default 200, so a result shows whether the contribution arrived.
    both.ViewMask = 3;
    both.StartDistance = 400.0f;
    ASSERT_TRUE(fxBlend_Contribute(&both, 1.0f, 0, kFxTag_Code, "FSE_Both", false));
    renPostEffectChain_Process(true, true);
    EXPECT_FLOAT_EQ(fxFog_GetParams(0).StartDistance, 400.0f);
    EXPECT_FLOAT_EQ(fxFog_GetParams(1).StartDistance, 400.0f);

    // A contribution lasts for one processing pass, so the record has to be given again for the
    // second one.
    ASSERT_TRUE(fxBlend_Contribute(&both, 1.0f, 0, kFxTag_Code, "FSE_Both", false));
    renPostEffectChain_Process(true, false);
    EXPECT_EQ(fxBlender_Find(7, 1)->PendingCount(), 0) << "the undrawn view released its entries";
    // Nothing was contributed since the last pass. Had view 1 kept the entry from the pass in
    // which it was not drawn, it would publish 400 here.
    renPostEffectChain_Process(true, true);
    EXPECT_FLOAT_EQ(fxFog_GetParams(0).StartDistance, 200.0f) << "no contribution: the defaults";
    EXPECT_FLOAT_EQ(fxFog_GetParams(1).StartDistance, 200.0f);
}

// The fog passes' parameter words follow each view's volumetric fog output.
TEST_F(RenPostChain, FogParameterWordsComeFromTheBlendedOutputs) {
    ASSERT_TRUE(renCreateBuiltinViews());
    // The view mask is left at the record's default, which reaches view 0 alone, as the checks on
    // view 1 confirm.
    fxVolumetricFogParm fog;
    fog.Density = 0.5f;
    fog.FogStartDistance = 7.0f;
    ASSERT_TRUE(fxBlend_Contribute(&fog, 1.0f, 0, kFxTag_Code, "FSE_Fog", false));
    renPostEffectChain_Process(true, true);
    const float* q = renFogParameters(0);
    EXPECT_FLOAT_EQ(q[0], 0.5f);
    EXPECT_FLOAT_EQ(q[13], 7.0f);
    EXPECT_FLOAT_EQ(q[15], 1.0f) << "FogShadowFade's default";
    EXPECT_FLOAT_EQ(renFogParameters(1)[0], 0.0f) << "view 1 had no contribution";
    EXPECT_FLOAT_EQ(renFogParameters(1)[8], 1.0f) << "the albedo's default";
}

TEST_F(RenPostChain, MotionBlurMemberResetsTheEffectGlobals) {
    const float saved = Options_Live().motionBlur;
    Options_Live().motionBlur = 0.25f;
    // None of these three values equals an expected one, so a member that leaves a field alone is
    // caught. They are set before the views are made because creation does the reset.
    renMotionBlur() = {3.0f, 9.0f, 7};
    ASSERT_TRUE(renCreateBuiltinViews());
    EXPECT_FLOAT_EQ(renMotionBlur().lastValue, -1000.0f);
    EXPECT_FLOAT_EQ(renMotionBlur().amount, 0.25f);
    EXPECT_EQ(renMotionBlur().counter, 0);
    Options_Live().motionBlur = saved;
}

// A member that cannot be allocated stops the chain with false, never a null member in the ring.
TEST_F(RenPostChain, AMemberThatCannotBeMadeStopsStartUp) {
    // The lambda captures nothing, so the storage it hands out must be static.
    static std::vector<std::vector<uint8_t>> blocks;
    blocks.clear();
    blocks.reserve(64);
    renSetPostChainAllocator([](size_t bytes, size_t alignment, int32_t order) -> void* {
        if (order == 5) return nullptr; // the bloom blender
        // The extra bytes leave room to round the address up. With alignment 64, a block at 0x1010
        // yields 0x1040, and the requested bytes still fit behind it.
        blocks.emplace_back(bytes + alignment);
        auto address = reinterpret_cast<uintptr_t>(blocks.back().data());
        return reinterpret_cast<void*>((address + alignment - 1) & ~(uintptr_t(alignment) - 1));
    });
    EXPECT_FALSE(renCreateBuiltinViews());
    const std::vector<renFXProcess*> members = Walk(renBuiltinView(0), 0);
    // Orders 0 to 4 were made before order 5 was refused. The last of them is Shadows, whose type
    // number happens to be 5 as well.
    ASSERT_EQ(members.size(), 5u);
    EXPECT_EQ(members.back()->TypeNumber(), 5);
    EXPECT_EQ(fxBlender_Find(6, 0), nullptr);
    renDestroyBuiltinViews();
    EXPECT_EQ(fxBlender_Find(2, 0), nullptr) << "destroyed members leave the table";
}

} // namespace
