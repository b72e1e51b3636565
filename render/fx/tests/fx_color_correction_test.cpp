// Colour correction: the default source, layer shares and the selection of at most eight
// sources published in the LUT-source table, the partial fade toward the defaults, the gamma
// clamp, the paused republish, package removal of a slot's texture, the table after its blender
// goes, and the empty pool.
#include "render/fx/kinds/fx_color_correction.h"
#include "render/fx/tests/blend_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Runs the colour correction blender frame by frame and checks the grading it publishes.
// Contributed records wait on the pending list; Process adds the default, shares out the weights,
// keeps the strongest sources in the blender's slots, publishes them in the LUT-source table and
// mixes the output record. The table, the texture hooks and the pause query are global, so the
// fixture resets them around each test. Contributions last for one Process call and have to be
// made again for the next.
class FxColorCorrection : public fxtest::BlendTest {
protected:
    void SetUp() override {
        BlendTest::SetUp();
        fxLutSourceTable_Reset();
        fxTextureHooksRef() = {};
    }
    // A blender declared in a test body is gone by now, so the base class finds its entries back
    // in the pool when it counts them.
    void TearDown() override {
        fxTextureHooksRef() = {};
        fxLutSourceTable_Reset();
        BlendTest::TearDown();
    }
    // Hands the entry straight to the given blender, past the routing by channel and view. The
    // entry refers to the record, so the record has to live until Process has run.
    static void Contribute(fxColorCorrection& kind, const fxColorCorrectionParm& record, float weight,
                           int64_t priority = 0) {
        fxBlendEntry* e = kind.CreateBlendEntry(&record, weight, priority, kFxTag_Code, "FSE_Test");
        ASSERT_NE(e, nullptr);
        kind.InsertPending(e);
    }
    static fxColorCorrectionParm Saturated(float saturation) {
        fxColorCorrectionParm r;
        r.Saturation = saturation;
        // Marks the saturation as given; the other values stay as the record's constructor leaves
        // them.
        r.Saturation_IsNull = 0;
        return r;
    }
};

// With nothing contributed the default takes the whole weight. It is requested anew in each
// Process, but its state is looked up by record, so the state count must stay at 1.
TEST_F(FxColorCorrection, TheDefaultAloneIsTheOnlySource) {
    fxColorCorrection grading(0);
    grading.Process(0);
    ASSERT_EQ(fxLutSourceTable_GetCount(), 1);
    EXPECT_FLOAT_EQ(fxLutSourceTable_GetWeight(0), 1.0f);
    EXPECT_EQ(std::memcmp(&fxLutSourceTable_GetEntry(0).record, &fxColorCorrectionParm::Defaults(),
                          sizeof(fxColorCorrectionParm)),
              0);
    EXPECT_EQ(fxLutSourceTable_GetEntry(0).LutTexture, nullptr);
    EXPECT_EQ(grading.StateCount(), 1) << "the default's state";
    grading.Process(0);
    EXPECT_EQ(grading.StateCount(), 1) << "found again by its record, not made anew";
    EXPECT_EQ(fxColorCorrection_GetParams(1).LevelsGamma, 1.0f) << "no blender in view 1: the defaults";
}

// Two halves fill the weight completely, so nothing is left for the default below them and it
// takes no slot. The output is the weighted mean: -100 * 0.5 + 50 * 0.5 = -25.
TEST_F(FxColorCorrection, TwoHalfSourcesCoverTheDefault) {
    fxColorCorrection grading(0);
    const fxColorCorrectionParm a = Saturated(-100.0f), b = Saturated(50.0f);
    Contribute(grading, a, 0.5f);
    Contribute(grading, b, 0.5f);
    grading.Process(0);
    ASSERT_EQ(fxLutSourceTable_GetCount(), 2) << "the default's share is 0";
    EXPECT_FLOAT_EQ(fxLutSourceTable_GetWeight(0), 0.5f);
    EXPECT_FLOAT_EQ(fxLutSourceTable_GetWeight(1), 0.5f);
    EXPECT_EQ(fxLutSourceTable_GetEntry(0).record.Saturation, -100.0f) << "equal shares keep their order";
    EXPECT_EQ(fxLutSourceTable_GetEntry(1).record.Saturation, 50.0f);
    EXPECT_FLOAT_EQ(grading.output.record.Saturation, -25.0f);
}

TEST_F(FxColorCorrection, NineSourcesGiveTheEightLargestRenormalised) {
    fxColorCorrection grading(0);
    // An array outside the loop, since the pending entries point at these records until Process
    // has run.
    fxColorCorrectionParm records[9];
    for (int32_t i = 0; i < 9; ++i) {
        records[i] = Saturated(float(i + 1));
        Contribute(grading, records[i], 0.1f + 0.01f * float(i)); // sum 1.26: the default gets no share
    }
    // The weights run from 0.10 to 0.18. The first is dropped and the others, 1.16 in all, are
    // scaled back to 1, so the strongest ends near 0.155. They are published in falling order:
    // slot 0 has saturation 9 and slot 7 has 2.
    grading.Process(0);
    ASSERT_EQ(fxLutSourceTable_GetCount(), 8);
    float sum = 0.0f;
    for (int32_t i = 0; i < 8; ++i) {
        sum += fxLutSourceTable_GetWeight(i);
        if (i > 0) EXPECT_GE(fxLutSourceTable_GetWeight(i - 1), fxLutSourceTable_GetWeight(i));
        EXPECT_EQ(fxLutSourceTable_GetEntry(i).record.Saturation, float(9 - i))
            << i << ": the weakest left out";
    }
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
}

TEST_F(FxColorCorrection, PartialWeightFadesTowardTheDefaultsAndTheGammaIsClamped) {
    fxColorCorrection grading(0);
    fxColorCorrectionParm r = Saturated(-100.0f);
    r.PreserveLuminosity = 0;
    Contribute(grading, r, 0.5f, -2000); // below the default: the default lays over it
    grading.Process(0);
    // The record's 0 does not come through; the output shows the default's 1.
    EXPECT_EQ(grading.output.record.PreserveLuminosity, 1);

    // The output gamma is kept within 0.01 and 9.99, negative input included, and a value inside
    // the range passes unchanged.
    const struct {
        float gamma, expected;
    } cases[] = {{0.0f, 0.01f}, {20.0f, 9.99f}, {-3.0f, 0.01f}, {2.0f, 2.0f}};
    for (const auto& c : cases) {
        fxColorCorrectionParm g;
        g.LevelsGamma = c.gamma;
        Contribute(grading, g, 1.0f);
        // Uses up the entry just contributed, so the next gamma is tested alone and not mixed with
        // this one.
        grading.Process(0);
        EXPECT_FLOAT_EQ(grading.output.record.LevelsGamma, c.expected) << c.gamma;
        EXPECT_EQ(grading.output.record.LevelsGamma_IsNull, 0) << c.gamma;
    }
}

// While paused the blender evaluates nothing new, yet it has to write its kept sources to the
// table again, because the table is shared and may hold other contents by then.
TEST_F(FxColorCorrection, APausedViewZeroRepublishesItsSelection) {
    static bool s_paused = false;
    fxBlender_SetWorldPausedQuery([] { return s_paused; });
    fxColorCorrection grading(0);
    const fxColorCorrectionParm r = Saturated(-100.0f);
    Contribute(grading, r, 1.0f);
    grading.Process(0);
    ASSERT_EQ(fxLutSourceTable_GetCount(), 1);
    ASSERT_EQ(fxLutSourceTable_GetEntry(0).record.Saturation, -100.0f);
    s_paused = true;
    fxLutSourceTable_Reset(); // as if the other view had written it
    grading.Process(0);
    EXPECT_EQ(fxLutSourceTable_GetCount(), 1);
    EXPECT_EQ(fxLutSourceTable_GetEntry(0).record.Saturation, -100.0f);
    EXPECT_EQ(grading.output.record.Saturation, -100.0f) << "frozen";
    s_paused = false;
    grading.Process(0);
    // The contribution was good for one frame and was not repeated, so the first running frame
    // falls back to the default.
    EXPECT_EQ(fxLutSourceTable_GetEntry(0).record.Saturation, 0.0f) << "the default again";
}

TEST_F(FxColorCorrection, RemovingAPackageResetsTheSlotsOfItsTextures) {
    static int texture = 0;
    // An address that merely differs from that of the texture; the hook compares the pointers and
    // doesn't read through them.
    static const wadContext* s_owner = reinterpret_cast<const wadContext*>(&texture + 1);
    fxTextureHooksRef().ownedBy = [](const void* t, const wadContext* package) {
        return t == &texture && package == s_owner;
    };
    fxColorCorrection grading(0);
    const fxColorCorrectionParm r = Saturated(-100.0f);
    Contribute(grading, r, 1.0f);
    grading.Process(0);
    grading.sources[0].LutTexture = &texture; // the state's lookup found the package's table
    // Any other address serves as the foreign package. The texture matches but the owner doesn't,
    // so the slot must stay as it is.
    grading.RemoveOwner(const_cast<wadContext*>(reinterpret_cast<const wadContext*>(&texture)));
    EXPECT_EQ(grading.sources[0].LutTexture, &texture) << "another package";
    grading.RemoveOwner(const_cast<wadContext*>(s_owner));
    EXPECT_EQ(grading.sources[0].LutTexture, nullptr);
    // The whole slot returns to the defaults, grading values included, not just the texture
    // pointer.
    EXPECT_EQ(grading.sources[0].record.Saturation, 0.0f);
    EXPECT_EQ(fxLutSourceTable_GetEntry(0).LutTexture, nullptr) << "the published slot is that slot";
}

// The record is declared outside the inner block so that it outlives the blender. Afterwards the
// table reports no sources, but its first entry can still be read and holds the defaults.
TEST_F(FxColorCorrection, ADestroyedBlenderLeavesTheTableAtTheDefaults) {
    const fxColorCorrectionParm r = Saturated(-100.0f);
    {
        fxColorCorrection grading(0);
        Contribute(grading, r, 1.0f);
        grading.Process(0);
        ASSERT_EQ(fxLutSourceTable_GetEntry(0).record.Saturation, -100.0f);
    }
    EXPECT_EQ(fxLutSourceTable_GetCount(), 0);
    EXPECT_EQ(std::memcmp(&fxLutSourceTable_GetEntry(0).record, &fxColorCorrectionParm::Defaults(),
                          sizeof(fxColorCorrectionParm)),
              0);
}

// Taking entries until the pool returns null leaves none for the default. Process has to cope with
// that: it publishes nothing, while the blender still keeps one source of its own.
TEST_F(FxColorCorrection, AnEmptyEntryPoolRefusesTheDefaultForTheFrame) {
    fxColorCorrection grading(0);
    std::vector<fxBlendEntry*> taken;
    while (fxBlendEntry* e = fxBlendEntry_Take()) taken.push_back(e);
    grading.Process(0);
    EXPECT_EQ(grading.PendingCount(), 0);
    EXPECT_EQ(fxLutSourceTable_GetCount(), 0) << "nothing selected, nothing published yet";
    EXPECT_EQ(grading.sourceCount, 1) << "the fallback for the next publish";
    // Given back by hand, since no blender owns them and the fixture expects a full pool at
    // tear-down.
    for (fxBlendEntry* e : taken) fxBlendEntry_Release(e);
}

} // namespace
