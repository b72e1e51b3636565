// The colour grading tables: the blend's inputs from layers and the photo filter, the layer
// tables that are generated or taken from a file, and the dispatches of both passes.
#include "render/passes/ren_pass_lut.h"
#include "render/passes/tests/ren_pass_frame_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// With a filter bound, layer weights are multiplied by 1 - strength and the filter goes last with
// the strength itself. At 0.5 that gives 0.75 * 0.5 = 0.375, 0.25 * 0.5 = 0.125 and 0.5, so the
// sum stays 1.
TEST(RenLutBlend, InputsFromLayersAndFilter) {
    DxTexture generated[kRenLutLayerSlots] = {};
    const DxTexture* tables[kRenLutLayerSlots];
    // Generated tables are 64 wide, the file table 32 and the filter 16, so the scale and bias
    // checks below also tell which table an input took its edge from.
    for (int i = 0; i < kRenLutLayerSlots; ++i) {
        generated[i].width = 64;
        tables[i] = &generated[i];
    }
    DxTexture file{}, filter{};
    file.width = 32;
    filter.width = 16;
    renColourLayers layers;
    layers.count = 2;
    layers.weights[0] = 0.75f;
    layers.weights[1] = 0.25f;
    layers.records[1].fileTable = &file;
    const struct {
        const DxTexture* filter;
        float strength;
        int32_t count;
        float weights[3];
    } rows[] = {
        {nullptr, 1.0f, 2, {0.75f, 0.25f}},       // photo mode off: the layers alone
        {&filter, 1.0f, 3, {0.0f, 0.0f, 1.0f}},   // full strength: the filter alone
        {&filter, 0.0f, 3, {0.75f, 0.25f, 0.0f}}, // none: the layers, the filter bound at 0
        {&filter, 0.5f, 3, {0.375f, 0.125f, 0.5f}},
    };
    for (const auto& r : rows) {
        renLutInput in[kRenLutInputs];
        // Asserted, because the loop below reads as many entries of the uninitialised array as the
        // row names.
        ASSERT_EQ(renLutBlendInputs(layers, tables, r.filter, r.strength, in), r.count);
        for (int32_t i = 0; i < r.count; ++i)
            EXPECT_FLOAT_EQ(in[i].weight, r.weights[i]) << r.strength << " " << i;
        EXPECT_EQ(in[0].table, &generated[0]);
        EXPECT_EQ(in[1].table, &file) << "a layer's file table is blended as it stands";
        if (r.filter != nullptr) EXPECT_EQ(in[2].table, &filter);
    }
    // Scale and bias by the input's edge; an edge of 0 stays finite.
    renLutInput in[kRenLutInputs];
    renLutBlendInputs(layers, tables, &filter, 0.5f, in);
    // (63 / 64) / 63 is 1 / 64, and the bias is half a texel. Index 0 then lands on 0.5 / 64 and
    // index 63 on 63.5 / 64, both texel centres.
    EXPECT_FLOAT_EQ(in[0].scale, (1.0f - 1.0f / 64.0f) / 63.0f);
    EXPECT_FLOAT_EQ(in[1].bias, 0.5f / 32.0f);
    EXPECT_FLOAT_EQ(in[2].bias, 0.5f / 16.0f);
    float scale = -1.0f, bias = -1.0f;
    // Both outputs start at -1, a value the function does not return here, so the checks also
    // prove that each one is written.
    renLutScaleBias(0, &scale, &bias);
    EXPECT_FLOAT_EQ(scale, 0.0f);
    EXPECT_FLOAT_EQ(bias, 0.5f);

    // No active layer: nothing to blend, also with a filter.
    layers.count = 0;
    EXPECT_EQ(renLutBlendInputs(layers, tables, &filter, 1.0f, in), 0);
}

// Eight layers and the filter are nine candidates for eight inputs. Layer 2, with weight 0.05,
// gives way and the others keep their order.
TEST(RenLutBlend, EightLayersAndAFilterDropTheWeakestLayer) {
    DxTexture generated[kRenLutLayerSlots] = {};
    const DxTexture* tables[kRenLutLayerSlots];
    for (int i = 0; i < kRenLutLayerSlots; ++i) tables[i] = &generated[i];
    DxTexture filter{};
    renColourLayers layers;
    layers.count = 8;
    const float weights[8] = {0.5f, 0.4f, 0.05f, 0.3f, 0.2f, 0.6f, 0.7f, 0.8f};
    std::memcpy(layers.weights, weights, sizeof weights);
    renLutInput in[kRenLutInputs];
    ASSERT_EQ(renLutBlendInputs(layers, tables, &filter, 0.5f, in), 8);
    const DxTexture* order[8] = {tables[0], tables[1], tables[3], tables[4],
                                 tables[5], tables[6], tables[7], &filter};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(in[i].table, order[i]) << i;
    EXPECT_FLOAT_EQ(in[7].weight, 0.5f);
    // 0.5 * (1 - 0.5) = 0.25: the weights are not scaled up to make good the dropped layer.
    EXPECT_FLOAT_EQ(in[0].weight, 0.25f);
}

class RenLutPasses : public rentest::PassFrame {
protected:
    void SetUp() override {
        PassFrame::SetUp();
        layers_ = renColourLayersRef();
        photo_ = renPhotoFilterRef();
        // The names are checked before the static_casts below, which would write the shader into
        // the wrong object if another class sat in the slot. The globals are saved before these
        // asserts, so TearDown has them even when one fails.
        ASSERT_STREQ(renGetPassSlot(118)->pass->ClassName(), "PassColorCorrectionLUT");
        ASSERT_STREQ(renGetPassSlot(121)->pass->ClassName(), "PassBlendLUT");
        static_cast<PassColorCorrectionLUT*>(renGetPassSlot(118)->pass)->shader = Compute();
        static_cast<PassBlendLUT*>(renGetPassSlot(121)->pass)->shader = Compute();
    }
    void TearDown() override {
        // Puts back the shared layers and filter state, so that no later test finds a fileTable
        // pointer to a local of a finished test.
        renColourLayersRef() = layers_;
        renPhotoFilterRef() = photo_;
        PassFrame::TearDown();
    }
    renColourLayers layers_;
    renPhotoFilterState photo_;
};

TEST_F(RenLutPasses, LayerTablesAreGeneratedUnlessAFileHoldsThem) {
    renColourLayers& layers = renColourLayersRef();
    layers.count = 2;
    layers.weights[0] = layers.weights[1] = 0.5f;
    layers.records[0].grading[3] = 2.5f;
    layers.records[0].flag = 1;
    DxTexture file{};
    file.width = 32;
    layers.records[1].fileTable = &file;
    const std::vector<const DxCommand*> first = Frame(118, kDxCmd_Dispatch, 0);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(Shape(first[0]), (std::vector<uint32_t>{8, 8, 64}));
    // Layer 1 brings its own table, so its view of pass 118 dispatches nothing. Layer 0 has none
    // and is generated by the one dispatch above.
    EXPECT_TRUE(Frame(118, kDxCmd_Dispatch, 1).empty());

    // The blend: 16 x 16 x 16 groups over both layers.
    const std::vector<const DxCommand*> blend = Frame(121, kDxCmd_Dispatch, 0);
    ASSERT_EQ(blend.size(), 1u);
    EXPECT_EQ(Shape(blend[0]), (std::vector<uint32_t>{16, 16, 16}));
    EXPECT_NE(renBlendedLut(), nullptr);

    // No layer: no blend, whatever photo mode selects.
    layers.count = 0;
    // The filter is active at full strength, yet a layer count of 0 decides first, as in
    // renLutBlendInputs.
    renPhotoFilterRef() = {true, 3, {1.0f, 1.0f}};
    EXPECT_TRUE(Frame(121, kDxCmd_Dispatch, 0).empty());
}

TEST_F(RenLutPasses, PhotoFilterFollowsPhotoModeAndAMissingTableIsNone) {
    EXPECT_STREQ(renPhotoFilterName(0), "pm_Lioren");
    EXPECT_STREQ(renPhotoFilterName(11), "pm_Silhouette");
    // Valid indices run from 0 to 11. Either side of that range gives null, not a read outside the
    // names.
    EXPECT_EQ(renPhotoFilterName(12), nullptr);
    EXPECT_EQ(renPhotoFilterName(-1), nullptr);
    // No package holds "pm_Sepia": view 0 keeps no filter table, the blend uses the layers.
    renColourLayersRef().count = 1;
    renColourLayersRef().weights[0] = 1.0f;
    renPhotoFilterRef() = {true, 5, {1.0f, 1.0f}};
    ASSERT_EQ(Frame(121, kDxCmd_Dispatch, 0).size(), 1u);
    EXPECT_EQ(renPhotoFilterTable(0), nullptr);
    // The dispatch of the next frame is not looked at. It runs so that the pass sees photo mode
    // off, after which the table must still be null.
    renPhotoFilterRef().active = false;
    Frame(121, kDxCmd_Dispatch, 0);
    EXPECT_EQ(renPhotoFilterTable(0), nullptr);
}

} // namespace
