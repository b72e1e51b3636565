/*
 * Exercises the CPU side of the reflection, skin-direction and mirror passes by filling constant
 * blocks and view records, with no GPU dispatch involved. The block tests write into raw byte
 * arrays and read values back with memcpy at fixed byte offsets, so a layout change has to be
 * matched here. Cubemap regions go through candidate building, then visibility selection, then the
 * reflection block, with the global record trailing the regions at each stage. Renderer inputs and
 * pass settings are shared state, so the tests that alter them take a copy first and put it back
 * last. The mirror tests share a registered mirror list and view state, which their fixture resets
 * around each test.
 */
#include "core/memory/frame_allocator.h"
#include "render/passes/ren_pass_ssss.h"
#include "render/ren/reflections/ren_mirror_view.h"
#include "render/ren/reflections/ren_reflection.h"
#include "render/ren/reflections/ren_refraction.h"
#include "render/ren/views/ren_view.h"
#include "render/textures/mirror.h"
#include "render/textures/portal_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

// Copies the bytes instead of casting the pointer, since the record is a plain byte array with no
// float objects to refer to. The offset counts bytes, not floats, and is not range-checked.
float FloatAt(const renCubemapRecord& r, uint32_t at) {
    float v;
    std::memcpy(&v, r.bytes + at, 4);
    return v;
}

TEST(RenCubemapRegions, CategoriesMatchTheirClassBitOnly) {
    // Category 1 maps to 0x4, not 0x2, so the mask is not simply 1 shifted by the category.
    // Categories 2 and 255 map to zero, which no class mask can intersect.
    const std::pair<uint8_t, uint32_t> table[] = {{0, 0x1u}, {1, 0x4u}, {2, 0u}, {255, 0u}};
    for (const auto& [category, mask] : table)
        EXPECT_EQ(renCubemapCategoryMask(category), mask) << int(category);

    // A view asking for class 0x4 keeps only the category-1 region; the global record follows.
    renCubemapRegionInput regions[3];
    regions[0].category = 0;
    regions[1].category = 1;
    regions[1].slot = 7;
    regions[2].category = 2;
    renCubemapGlobalInput global;
    global.camera[1] = 5.0f;
    // One entry longer than the candidates, because the global record is written after the last
    // region kept.
    renCubemapRecord records[4];
    renCubemapCandidate candidates[3];
    ASSERT_EQ(renBuildCubemapRegionCandidates(regions, 3, 0x4u, global, records, candidates, 3), 1);
    EXPECT_EQ(candidates[0].slot, 7);
    // With one region kept, index 1 is the global record. The 10000 was not set by this test and
    // so is the input's default, while byte 144 returns the camera value of 5.
    EXPECT_FLOAT_EQ(FloatAt(records[1], 124), 10000.0f);
    EXPECT_FLOAT_EQ(FloatAt(records[1], 144), 5.0f);
}

TEST(RenCubemapRegions, TheRecordMeasuresTheBorderAndGuardsAZeroWidth) {
    renCubemapRegionInput region;
    region.world.r[3] = Vec4_Set(10.0f, 0.0f, 0.0f, 1.0f);
    region.size[0] = region.size[1] = region.size[2] = 4.0f; // half size 2
    region.blend = 0.5f;                                     // inner box 1
    renCubemapRecord record;
    renFillCubemapRecord(&record, region);
    EXPECT_FLOAT_EQ(FloatAt(record, 48), 1.0f);  // 1 / (2 - 1)
    EXPECT_FLOAT_EQ(FloatAt(record, 64), -1.0f); // -b s
    // The distance is measured from the region's centre at x = 10. The first point is 0.5 away,
    // inside the inner box of 1. The second is 2 away, on the outer face, and gives 2 x 1 - 1 = 1.
    const float inside[3] = {10.5f, 0.0f, 0.0f}, border[3] = {12.0f, 0.0f, 0.0f};
    EXPECT_LE(renCubemapRegionBorderDistance(record, inside), 0.0f);
    EXPECT_FLOAT_EQ(renCubemapRegionBorderDistance(record, border), 1.0f);
    EXPECT_FLOAT_EQ(FloatAt(record, 324), 1.0f);

    region.blend = 1.0f; // h == b: no division by zero
    renFillCubemapRecord(&record, region);
    EXPECT_TRUE(std::isfinite(FloatAt(record, 48)));
    EXPECT_TRUE(std::isfinite(FloatAt(record, 64)));
}

// Visible: slots whose mask has bit 0, or all bits (no GPU result yet).
uint32_t TestMask(int16_t slot, uint8_t) {
    // Slots 0, 3, 6 and so on are hidden, and slot 4 stands for a region whose GPU result has not
    // arrived. The second argument plays no part.
    return slot % 3 == 0 ? 0u : slot == 4 ? 0xFFFFFFFFu : 1u;
}

TEST(RenCubemapRegions, AtMostTwelveVisibleInCandidateOrderThenTheGlobalRecord) {
    constexpr int32_t kCount = 20;
    static renCubemapRecord records[kCount + 1];
    renCubemapCandidate candidates[kCount];
    // Fills each record with its own index, so the first byte of a selected record tells which one
    // was copied. The loop runs to kCount inclusive because the global record sits there.
    for (int32_t i = 0; i <= kCount; ++i) std::memset(records[i].bytes, i, sizeof records[i].bytes);
    for (int32_t i = 0; i < kCount; ++i) candidates[i] = {static_cast<int16_t>(i), 0, 0};
    static renCubemapVisibleList list;
    renSelectVisibleCubemapRegions(records, candidates, kCount, &TestMask, &list);
    ASSERT_EQ(list.count, 12);
    EXPECT_EQ(list.capacity, 12);
    // Dropping the multiples of 3 from 0 to 19 leaves 13 visible slots. The limit of 12 cuts off
    // slot 19, the last in candidate order.
    const int want[12] = {1, 2, 4, 5, 7, 8, 10, 11, 13, 14, 16, 17};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(list.records[i].bytes[0], want[i]) << i;
    EXPECT_EQ(list.records[12].bytes[0], kCount) << "the 13th is the global record";

    // Reuses the full list, so its count must fall back from 12 to 0. With a candidate count of 1
    // the global record is read from index 1, hence the fill value 1 below.
    renSelectVisibleCubemapRegions(records, candidates, 1, &TestMask, &list); // slot 0 hidden
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.records[0].bytes[0], 1) << "the global record right after the last candidate";

    // With none visible every region cubemap slot of the block takes the default cubemap.
    static uint8_t block[kRenReflectionBlockBytes];
    // A non-zero fill makes a skipped write show up: a count of 0 has to be stored, not merely
    // left over.
    std::memset(block, 0xAB, sizeof block);
    list.records[0] = records[kCount];
    // These eight bytes would otherwise keep the record's fill pattern of 0x14, the index 20.
    std::memset(list.records[0].bytes + 328, 0, 8);
    renFillReflectionBlock(block, list, 40);
    int32_t count, width;
    std::memcpy(&count, block + 1056, 4);
    std::memcpy(&width, block + 1060, 4);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(width, 40);
}

TEST(RenReflectionPasses, TheViewRowsAreTransposedAndTheViewConstantsFollow) {
    renView view;
    view.viewProjection.r[0] = Vec4_Set(1.0f, 2.0f, 3.0f, 4.0f);
    view.camera.r[3] = Vec4_Set(5.0f, 6.0f, 7.0f, 1.0f);
    float constants[80];
    for (int i = 0; i < 80; ++i) constants[i] = static_cast<float>(i);
    // The view holds only a pointer, so the array has to stay alive until the rows are filled.
    view.constants = constants;
    static uint8_t block[kRenReflectionBlockBytes];
    std::memset(block, 0, sizeof block);
    renFillReflectionViewRows(block, view);
    float f[4];
    // Row 0 was set to 1, 2, 3, 4, so after transposing, its elements lead successive rows: 1 at
    // byte 0 and 2 at byte 16.
    std::memcpy(f, block, 16); // column 0 of V x P
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[1], 0.0f);
    std::memcpy(f, block + 16, 16); // column 1
    EXPECT_EQ(f[0], 2.0f);
    // The camera position is stored as a plain row, not transposed: z = 7 is the third float here,
    // where a transposed matrix would have it fourth.
    std::memcpy(f, block + 128, 16);
    EXPECT_EQ(f[2], 7.0f);
    std::memcpy(f, block + 1152 + 4 * 76, 16);
    EXPECT_EQ(f[3], 79.0f) << "the 20th row of the view's constants ends before the region rows";
    // 80 floats take 320 bytes, and 1152 + 320 = 1472. A longer copy would read past the source
    // array and overwrite the region rows that start here.
    std::memcpy(f, block + 1472, 4);
    EXPECT_EQ(f[0], 0.0f);
}

TEST(RenReflectionPasses, DispatchesSplitAt65535Groups) {
    struct Case {
        uint32_t groups;
        std::vector<std::pair<uint32_t, uint32_t>> want;
    } cases[] = {
        {0, {}},
        {65535, {{0, 65535}}},
        {70000, {{0, 65535}, {65535, 4465}}},
        {200000, {{0, 65535}, {65535, 65535}, {131070, 65535}, {196605, 3395}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<uint32_t, uint32_t>> got;
        // Direct3D 11 allows at most 65535 groups per dimension in one dispatch. Each call gets
        // the first group and the count, so 70000 gives 65535 from 0 and then 70000 - 65535 = 4465
        // from 65535. Zero groups must make no call at all.
        renDispatchInChunks(c.groups,
                            [&](uint32_t first, uint32_t count) { got.emplace_back(first, count); });
        EXPECT_EQ(got, c.want) << c.groups;
    }
}

// The renderer core's values reach their places by role; texture slot 4 takes the renderer's
// texture only in reflection mode.
TEST(RenReflectionPasses, TheBlockCarriesTheRenderersValuesBuffersAndViews) {
    renReflectionPassInputs& in = renReflectionPassInputsRef();
    // The inputs are shared with other tests and are about to hold addresses of locals, which
    // would dangle if they were not put back at the end.
    const renReflectionPassInputs saved = in;
    // Only the addresses matter: they serve as seven distinct handles, and the integers are never
    // read.
    int handles[7];
    in.rendererValue = 7;
    in.features[0] = false;
    in.features[1] = true;
    in.indirectArguments = &handles[0];
    in.buffers[0] = &handles[1];
    in.buffers[1] = &handles[2];
    in.rendererTexture = &handles[3];
    in.alternateTexture = &handles[4];
    in.uavs[0] = &handles[5];
    in.uavs[1] = &handles[6];
    static uint8_t block[kRenReflectionBlockBytes];
    const auto handleAt = [&](uint32_t at) {
        const void* h;
        std::memcpy(&h, block + at, sizeof h);
        return h;
    };
    for (const bool mode : {false, true}) {
        in.reflectionMode = mode;
        // Clearing on each pass keeps the handles of the previous mode from being mistaken for
        // fresh writes.
        std::memset(block, 0, sizeof block);
        renFillReflectionBlock(block, renCubemapVisibleList{}, 40);
        int32_t words[4];
        // The four words are the renderer value, the reflection mode, then the two feature flags.
        // The flags are set to differ so that swapping them would be noticed.
        std::memcpy(words, block + 1072, sizeof words);
        EXPECT_EQ(words[0], 7);
        EXPECT_EQ(words[1], mode ? 1 : 0);
        EXPECT_EQ(words[2], 0);
        EXPECT_EQ(words[3], 1);
        // The table starts at 3968 with eight bytes per slot: the indirect arguments take slot 0,
        // the buffers slots 1 and 2, and the alternate texture slot 6, at + 48.
        EXPECT_EQ(handleAt(3968), &handles[0]);
        EXPECT_EQ(handleAt(3968 + 8), &handles[1]);
        EXPECT_EQ(handleAt(3968 + 16), &handles[2]);
        EXPECT_EQ(handleAt(3968 + 32) == &handles[3], mode) << "slot 4 by the reflection mode";
        EXPECT_EQ(handleAt(3968 + 40), nullptr) << "slot 5 stays empty";
        EXPECT_EQ(handleAt(3968 + 48), &handles[4]);
        EXPECT_EQ(handleAt(4128), &handles[5]);
        EXPECT_EQ(handleAt(4136), &handles[6]);
    }
    in = saved;
}

// The direction block takes the renderer's shading rows and the view slot's values, 2^-exposure,
// and the G-buffer table's first sampler; a view without finite offsets reports the copy path.
TEST(RenSsss, TheDirectionBlockCarriesTheShadingRowsViewSlotValuesAndTheGBufferSampler) {
    renSsssSettings& s = renSsssSettingsRef();
    const renSsssSettings saved = s;
    // Gives each of the 52 cells its own value, so a transposed or shifted copy fails. Row 2,
    // column 1 holds 9.5 and is expected at float 9 of the block. The halves are exact in a float,
    // which allows plain equality.
    for (int r = 0; r < 13; ++r)
        for (int c = 0; c < 4; ++c) s.shading[r][c] = static_cast<float>(4 * r + c) + 0.5f;
    s.blenderValue = 0.75f;
    s.exposure = 2.0f;
    s.exposureParameters[0] = 1.0f;
    s.exposureParameters[1] = -2.0f;
    s.exposureParameters[2] = 3.0f;
    s.modeFlag = true;
    int texture = 0, sampler = 0;
    s.rendererTexture = &texture;
    alignas(16) uint8_t gbuffer[kRenGBufferBlockBytes] = {};
    const void* samplerHandle = &sampler;
    // Places the sampler handle where the G-buffer table keeps it, byte 280. It is expected in the
    // direction block at byte 792.
    std::memcpy(gbuffer + 280, &samplerHandle, sizeof samplerHandle);
    renView view;
    view.projection.r[1] = Vec4_Set(0.0f, 2.0f, 0.0f, 0.0f);
    // The 1 in the last component carries depth into w, which makes the projection a perspective
    // one. The identity matrix used further down has 0 there and counts as orthographic.
    view.projection.r[2] = Vec4_Set(0.0f, 0.0f, 1.0f, 1.0f);
    float kernel[kRenSsssSamples][4];
    renSsssKernel(s, kernel);
    alignas(16) uint8_t block[kRenSsssDirectionBytes] = {};
    EXPECT_TRUE(renFillSsssDirection(block, &view, 1920.0f, 1080.0f, true, kernel, gbuffer));
    EXPECT_EQ(std::memcmp(block + 272, kernel, sizeof kernel), 0) << "the frame's kernel";
    const auto f = [&](uint32_t at) {
        float v;
        std::memcpy(&v, block + at, 4);
        return v;
    };
    const auto h = [&](uint32_t at) {
        const void* v;
        std::memcpy(&v, block + at, sizeof v);
        return v;
    };
    for (uint32_t i = 0; i < 52; ++i) EXPECT_EQ(f(4 * i), static_cast<float>(i) + 0.5f) << i;
    EXPECT_EQ(f(428), 0.75f);
    // The exposure of 2 is stored as 2^-2 = 0.25.
    EXPECT_EQ(f(436), 0.25f);
    EXPECT_EQ(f(440), 1.0f);
    EXPECT_EQ(f(444), -2.0f);
    EXPECT_EQ(f(448), 3.0f);
    int32_t mode;
    std::memcpy(&mode, block + 452, 4);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(h(768), &texture);
    EXPECT_EQ(h(792), &sampler);
    EXPECT_NE(f(500), 0.0f) << "the first vertical offset";

    std::memset(block, 0, sizeof block);
    view.projection = Mat44_Identity();
    EXPECT_FALSE(renFillSsssDirection(block, &view, 1920.0f, 1080.0f, true, kernel, gbuffer))
        << "orthographic";
    EXPECT_EQ(f(500), 0.0f);
    // A null view must be accepted together with a null G-buffer block, and ends in the same false
    // result as an orthographic view.
    EXPECT_FALSE(renFillSsssDirection(block, nullptr, 1920.0f, 1080.0f, false, kernel, nullptr));
    // Also drops the pointer to the local texture from the shared settings.
    s = saved;
}

TEST(RenSsss, TheKernelPutsTheCentreFirstAndScalesTheOffsets) {
    float kernel[kRenSsssSamples][4];
    renSsssSettings settings;
    renSsssKernel(settings, kernel);
    // After the first entry the offsets are signed squares of odd sevenths: (5/7)^2 = 0.5102,
    // (3/7)^2 = 0.1837, (1/7)^2 = 0.0204. There is no +0.0204 between -0.0204 and 0.1837, as the
    // centre sample has moved to the front, where its fourth component is 1.
    const float offsets[8] = {1.0f, -1.0f, -0.5102f, -0.1837f, -0.0204f, 0.1837f, 0.5102f, 1.0f};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(kernel[i][3], offsets[i], 1e-4f) << i;
    // Before the strength each channel sums to 1; with strength 1 the sum stays 1.
    for (float& s : settings.strength) s = 1.0f;
    renSsssKernel(settings, kernel);
    for (int c = 0; c < 3; ++c) {
        float sum = 0.0f;
        // Only the first three components are weights. The fourth is the sample offset and must
        // stay out of the sum.
        for (const auto& sample : kernel) sum += sample[c];
        EXPECT_NEAR(sum, 1.0f, 1e-5f) << c;
    }
    // A profile of zero weights leaves the sums unnormalised rather than dividing by zero.
    for (auto& row : settings.profile) row[0] = 0.0f;
    renSsssKernel(settings, kernel);
    for (const auto& sample : kernel)
        for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(sample[c]));

    float out[16][2];
    EXPECT_FALSE(renSsssSampleOffsets(800.0f, 0.0f, 1920.0f, 1080.0f, false, out)) << "orthographic";
    // 800 x 2 = 1600, divided by the width of 1600, gives a horizontal offset of exactly 1. The
    // first direction has angle 0, so its vertical part is 0.
    ASSERT_TRUE(renSsssSampleOffsets(800.0f, 2.0f, 1600.0f, 800.0f, false, out));
    EXPECT_FLOAT_EQ(out[0][0], 1.0f); // cos 0 x 1,600 / 1,600
    EXPECT_FLOAT_EQ(out[0][1], 0.0f);
}

// GoogleTest builds a new fixture object for each test, but the mirror list and the two view
// states outlive it, so they are reset on both sides of a test.
struct MirrorViewTest : ::testing::Test {
    uint8_t record[kMirrorRecordBytes] = {};
    int owner = 0;
    void SetUp() override {
        renPortalList::Init();
        renMirrorView_Reset();
        renOpaqueRefraction_Reset();
    }
    void TearDown() override {
        // The mirrors a test registers are locals of its body and are already gone by now, so the
        // list must not carry them into the next test.
        renPortalList::Clear();
        renMirrorView_Reset();
        renOpaqueRefraction_Reset();
    }
    // A kind-1 mirror on y = 0 facing up with the given colour size and near / far distances.
    tMirror Make(int32_t width, int32_t height, float nearDistance = 10.0f, float farDistance = 25.0f) {
        const float plane[4] = {0.0f, 1.0f, 0.0f, 0.0f};
        const int32_t kind = 1;
        // Fields are written at their raw byte offsets in the record, and bytes not written here
        // stay zero. The buffer belongs to the fixture, so a second call overwrites the fields of
        // the first.
        std::memcpy(record + 0x04, &width, 4);
        std::memcpy(record + 0x08, &height, 4);
        std::memcpy(record + 0x14, &nearDistance, 4);
        std::memcpy(record + 0x18, &farDistance, 4);
        std::memcpy(record + 0x1C, plane, sizeof plane);
        std::memcpy(record + 0x48, &kind, 4);
        return tMirror(&owner, record, sizeof record);
    }
    static renMirrorCamera Camera(float y) {
        renMirrorCamera camera;
        camera.camera.r[3] = Vec4_Set(0.0f, y, 0.0f, 1.0f);
        camera.viewKind = 4;
        return camera;
    }
};

TEST_F(MirrorViewTest, TheViewTakesTheTargetSizeAndTheBiasedValue) {
    const renMirrorCamera camera = Camera(3.0f);
    renMirrorView_Update(&camera);
    EXPECT_EQ(renMirrorView_Get().active, 0) << "no mirror registered";

    struct Row {
        // A size of -1 selects the maximum of 1920 x 1080, a width of 2000 is clamped to 1920, and
        // 640 x 360 is within the limits and passes unchanged.
        int32_t width, height, wantWidth, wantHeight;
    } rows[] = {{-1, -1, 1920, 1080}, {2000, 1080, 1920, 1080}, {640, 360, 640, 360}};
    for (const Row& r : rows) {
        tMirror mirror = Make(r.width, r.height);
        ASSERT_TRUE(renPortalList::Add(&mirror));
        renMirrorView_Update(&camera);
        const renMirrorViewState& view = renMirrorView_Get();
        ASSERT_EQ(view.active, 1);
        EXPECT_EQ(view.size[0], r.wantWidth);
        EXPECT_EQ(view.size[1], r.wantHeight);
        EXPECT_EQ(view.viewIndex, 4);
        // Mirroring a camera at height 3 in the plane y = 0 puts it at -3 and flips the sign of
        // its y axis.
        EXPECT_FLOAT_EQ(Mat44_Get(view.reflected, 3, 1), -3.0f);
        EXPECT_FLOAT_EQ(Mat44_Get(view.reflected, 1, 1), -1.0f);
        // The mirror is a local of the loop body, so it is taken off the list before it is
        // destroyed and before the next row registers its own.
        renPortalList::Clear();
    }
    // The bias moves a value 0.01 further from zero in the direction of its sign, and zero counts
    // as positive.
    EXPECT_FLOAT_EQ(renMirrorBias(0.0f), 0.01f);
    EXPECT_FLOAT_EQ(renMirrorBias(-0.5f), -0.51f);

    tMirror mirror = Make(-1, -1);
    ASSERT_TRUE(renPortalList::Add(&mirror));
    renPortalList::Option(2) = 0; // mirrors off
    renMirrorView_Update(&camera);
    EXPECT_EQ(renMirrorView_Get().active, 0);
    // Mirrors are on again and one is still registered, so the missing camera is the only reason
    // left for the view to be inactive.
    renPortalList::Option(2) = 1;
    renMirrorView_Update(nullptr);
    EXPECT_EQ(renMirrorView_Get().active, 0) << "no current camera";
}

TEST_F(MirrorViewTest, TheSlabTestTakesSpheresReachingBelowThePlaneWithinReach) {
    tMirror mirror = Make(-1, -1, 2.0f, 25.0f); // slab depth 2, reach 25
    ASSERT_TRUE(renPortalList::Add(&mirror));
    renMirrorCamera camera = Camera(3.0f);
    camera.projection.r[2] = Vec4_Set(0.0f, 0.0f, 1.0f, 1.0f);
    camera.projection.r[3] = Vec4_Set(0.0f, 0.0f, -0.1f, 0.0f);
    // Has to run before the slab checks, because they give false while the mirror view is
    // inactive.
    renMirrorView_Update(&camera);
    std::vector<uint8_t> bytes(1u << 16);
    // Rounds the start up to a multiple of 128, which skips at most 127 bytes. Giving up 128 bytes
    // of the size keeps the end inside the buffer.
    dmaVectorContext frame((reinterpret_cast<uint64_t>(bytes.data()) + 127) & ~uint64_t{127},
                           (1u << 16) - 128);
    renViewSetup setup;
    setup.frameMemory = &frame;
    renOpaqueRefraction_Update(&camera, setup);
    const renRefractionState& state = renOpaqueRefraction_Get();
    ASSERT_TRUE(state.enabled);
    EXPECT_EQ(state.size[0], 1920) << "width -1 is the maximum";
    // The refraction view record is set up from the camera as a kind-5 view.
    ASSERT_EQ(state.view, renGetFixedView(kRenViewRefraction));
    EXPECT_EQ(state.view->viewKind, 5);
    EXPECT_EQ(state.view->lightingIndex, 1) << "a camera of kind 4 lights with index 1";
    EXPECT_EQ(Mat44_Get(state.view->camera, 3, 1), 3.0f);
    EXPECT_EQ(Mat44_Get(state.projection, 3, 2), -0.1f);
    EXPECT_NE(state.view->constants, nullptr);
    // The state keeps its own copy of the view's frustum, compared byte for byte.
    EXPECT_EQ(std::memcmp(&state.frustum, &state.view->frustum, sizeof state.frustum), 0);
    struct Row {
        const char* what;
        float centre[3];
        float radius;
        bool want;
    } rows[] = {
        {"above by more than its radius", {0.0f, 1.5f, 0.0f}, 1.0f, false},
        {"touching the plane from above", {0.0f, 1.0f, 0.0f}, 1.0f, true},
        {"slab depth + r/2 below", {0.0f, -2.5f, 0.0f}, 1.0f, true},
        {"below the slab", {0.0f, -3.5f, 0.0f}, 1.0f, false},
        {"too far away", {40.0f, -1.0f, 0.0f}, 1.0f, false},
    };
    // The plane is y = 0, so a centre's y is its signed distance. At 1.5 a radius of 1 does not
    // reach the plane, while at 1.0 it just touches and counts. At -2.5 the top of the sphere is
    // at -1.5, still inside the slab of depth 2; at -3.5 it is at -2.5, below it. The last sphere
    // is 40 away, beyond the reach of 25 plus its radius.
    for (const Row& r : rows) EXPECT_EQ(renOpaqueRefractionSlabTest(r.centre, r.radius), r.want) << r.what;

    // Without a refraction camera the flag stays clear; the test follows the mirror flag alone.
    renOpaqueRefraction_Update(nullptr);
    EXPECT_FALSE(renOpaqueRefraction_Get().enabled);
    EXPECT_TRUE(renOpaqueRefractionSlabTest(rows[2].centre, rows[2].radius));
    // Clearing the mirror view turns the same sphere from accepted to rejected, even though the
    // mirror is still registered.
    renMirrorView_Update(nullptr);
    EXPECT_FALSE(renOpaqueRefractionSlabTest(rows[2].centre, rows[2].radius));
}

} // namespace
