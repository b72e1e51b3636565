/*
 * Checks how a frame is put together from passes: the fixed pass table, the objects created for
 * its slots, the ordered list of views built from a frame shape, and the render target block each
 * view draws with. The RenPasses tests work on global state, so the fixture creates targets
 * without a GPU first and the passes after them. A test then fills the view list, through
 * renBuildFrameViews or through renBeginFrameViews and renAddView, and reads it back by index. The
 * tests outside the fixture cover shader names, culling sizes and readback, and running
 * statistics, which need neither targets nor passes.
 */
#include "render/passes/ren_pass_classes.h"
#include "render/ren/culling/ren_culling.h"
#include "render/ren/draw/ren_chunks.h"
#include "render/ren/ren_shader.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_targets.h"
#include "render/ren/views/ren_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Reports success without making anything, so targets get their sizes and descriptors with no
// device present.
bool NoGpuCreate(DxRenderTarget*) {
    return true;
}
void NoGpuRelease(DxRenderTarget*) {}

class RenPasses : public testing::Test {
protected:
    void SetUp() override {
        // Targets left from before are released before the factory is swapped, so they do not meet
        // the release function that does nothing. Passes are created last, because slot blocks
        // point at target descriptors and the cull sizes follow the target size.
        renReleaseTargets();
        renSetTargetFactory(&NoGpuCreate, &NoGpuRelease);
        renCreateTargets(1920, 1080, 1920, 1080);
        renDestroyPasses();
        renCreatePasses();
    }
    // Undoes SetUp in reverse. The factory is reset last, so the targets made by NoGpuCreate are
    // still released by NoGpuRelease.
    void TearDown() override {
        renDestroyPasses();
        renReleaseTargets();
        renSetTargetFactory(nullptr, nullptr);
    }
    static std::vector<int32_t> Ids() {
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < renFrameViewCount(); ++i)
            ids.push_back(static_cast<int32_t>(renGetFrameView(i)->passId));
        return ids;
    }
};

TEST_F(RenPasses, TableRowsAndNames) {
    EXPECT_STREQ(renGetPassName(35), " shadow geo");
    // Id 127 is the last row. 128 and -1 fall outside the table and share one fallback name.
    EXPECT_STREQ(renGetPassName(127), "psdWait");
    EXPECT_STREQ(renGetPassName(128), "InvalidPassID");
    EXPECT_STREQ(renGetPassName(-1), "InvalidPassID");
    EXPECT_EQ(renGetPassDesc(20).defaultState, 0x70700000B41ull);
    EXPECT_EQ(renGetPassDesc(44).defaultState, 0xF000000000040ull);
    EXPECT_EQ(renGetPassDesc(124).defaultState, 0x10101000000B52ull);
    EXPECT_EQ(renGetPassDesc(11).colourTargets[7], 59);
    EXPECT_EQ(renGetPassDesc(11).colourTargets[0], kRenTargetNone);
    EXPECT_EQ(renGetPassDesc(15).colourTargets[6], 65);
    EXPECT_STREQ(renGetPassDesc(44).shaderFile, "setcolor.hlsl");
    EXPECT_EQ(renGetPassDesc(91).group, 1);
    EXPECT_EQ(renGetPassDesc(49).markerColour, 0xffffff32u);
    // Each id must return the row that carries it. A row added or lost in the middle would shift
    // all rows after it and fail here.
    for (int32_t id = 0; id < kRenPassCount; ++id) EXPECT_EQ(renGetPassDesc(id).id, id);
}

TEST_F(RenPasses, ObjectsMadeInTheListedOrder) {
    int32_t count = 0;
    const int32_t* order = renCreatedPassOrder(&count);
    // Asserted before the order is indexed, since order[23] and order[count - 1] rely on it. The
    // order is a list of its own and does not follow the ids: it starts with 54 and ends with 123.
    ASSERT_EQ(count, 74);
    EXPECT_EQ(order[0], 54);
    EXPECT_EQ(order[23], 17);
    EXPECT_EQ(order[count - 1], 123);
    EXPECT_STREQ(renGetPassSlot(68)->pass->ClassName(), "PassCullBoundingBoxes");
    EXPECT_STREQ(renGetPassSlot(2)->pass->ClassName(), "PassClear");
    // Drawing kinds without a pass of their own get a chunk pass of their shader slot; kinds 14
    // and 15 the custom-target pass, 13 and 17 keep their listed objects.
    auto* chunks = dynamic_cast<DrawChunks*>(renGetPassSlot(21)->pass);
    // The dynamic_cast checks the class as well: it gives null for a slot that holds something
    // other than a chunk pass.
    ASSERT_NE(chunks, nullptr);
    EXPECT_EQ(chunks->shaderSlot, 1u);
    EXPECT_EQ(dynamic_cast<DrawChunks*>(renGetPassSlot(46)->pass)->shaderSlot, 5u);
    EXPECT_STREQ(renGetPassSlot(83)->pass->ClassName(), "DrawCustomRenderTarget");
    EXPECT_STREQ(renGetPassSlot(100)->pass->ClassName(), "DrawCustomRenderTarget");
    EXPECT_EQ(dynamic_cast<DrawChunks*>(renGetPassSlot(92)->pass)->shaderSlot, 7u);
    EXPECT_STREQ(renGetPassSlot(110)->pass->ClassName(), "PassCustomRTSyncAll");
    EXPECT_STREQ(renGetPassSlot(80)->pass->ClassName(), "renPSDPass");
    EXPECT_STREQ(renGetPassSlot(77)->pass->ClassName(), "PassReflectedGeom");
    EXPECT_STREQ(renGetPassSlot(35)->pass->ClassName(), "DrawShadowChunks");
    // Depth 2 without depth or stencil writes binds the read-only copy.
    EXPECT_TRUE(renGetPassSlot(46)->readOnlyDepth);
    EXPECT_FALSE(renGetPassSlot(43)->readOnlyDepth);
    EXPECT_FALSE(renGetPassSlot(1)->readOnlyDepth);
    // A resize reaches the pass objects after the targets.
    auto* cull = dynamic_cast<PassCullBoundingBoxes*>(renGetPassSlot(68)->pass);
    ASSERT_NE(cull, nullptr);
    // 1920 / 32 = 60, and the nearest power of two is 64. After the resize below, 1280 / 32 = 40
    // lies under the midpoint 48 and goes down to 32. The same object reports both, so a resize
    // updates passes in place.
    EXPECT_EQ(cull->Sizes().pyramidWidth, 64u);
    renResizeTargets(1280, 720, 1280, 720, true);
    EXPECT_EQ(cull->Sizes().pyramidWidth, 32u);
}

TEST_F(RenPasses, DestroyEndsEveryCreatedPass) {
    int32_t count = 0;
    for (int32_t id = 0; id < kRenPassCount; ++id) count += renGetPassSlot(id)->pass != nullptr;
    // Compares live objects with filled slots. An object shared by two slots, or one that no slot
    // holds, would make the numbers differ.
    EXPECT_EQ(tb::Pass::LiveCount(), count);
    renDestroyPasses();
    EXPECT_EQ(tb::Pass::LiveCount(), 0);
}

struct ShapeCase {
    const char* name;
    // Copied by value, but its shadows and customTargets still point at the arrays of the test,
    // which have to outlive the case list.
    renFrameShape shape;
    std::vector<int32_t> expected;
};

TEST_F(RenPasses, ViewOrderPerFrameShape) {
    // Head and tail enclose the list of each shape but AMD's, which spells out its start because
    // it goes without passes 5 and 6 there.
    const std::vector<int32_t> head = {123, 5, 82, 6, 51, 80, 52};
    const std::vector<int32_t> tail = {4, 81, 3};
    auto join = [](std::initializer_list<std::vector<int32_t>> parts) {
        std::vector<int32_t> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // The background clear before the depth downsample: the velocity the dilation reads.
    const std::vector<int32_t> scene = {52, 10,  127, 12, 5,  21, 6,  52, 5,  23, 6,  38, 44, 68,
                                        66, 111, 69,  27, 28, 25, 26, 32, 33, 30, 31, 19, 34};
    const std::vector<int32_t> post = {64, 122, 54, 119};
    const std::vector<int32_t> closing = {121, 120};
    renShadowViewShape shadows[3] = {
        {false, false, false, false}, {true, false, false, false}, {false, true, false, true}};
    renCustomTargetShape custom[2] = {{"Map", false, false},
                                      {"A very long custom target name here", true, true}};

    std::vector<ShapeCase> cases;
    cases.push_back({"no 3D", {}, join({head, {110, 16, 1, 15, 17}, tail})});
    {
        renFrameShape amd{};
        amd.amd = true;
        cases.push_back({"AMD", amd, join({{123, 82, 51, 80, 52, 110, 16, 1, 15, 17}, tail})});
    }
    {
        renFrameShape s{};
        s.mainView = true;
        // With bit 0 set, pass 1 follows 16. The two later main view cases leave the bit clear and
        // their lists go without it.
        s.mainPassFlags = 4 | 1;
        cases.push_back({"3D", s,
                         join({head,
                               {110, 16, 1},
                               scene,
                               {78, 9, 52, 112, 79, 5, 67, 6, 70, 43, 44},
                               post,
                               closing,
                               tail})});
    }
    {
        renFrameShape s{};
        s.mainView = true;
        s.mainPassFlags = 4;
        s.mirrorVisible = true;
        s.mirrorEnvMap = true;
        s.shadows = shadows;
        s.shadowCount = 3;
        s.transmittanceLight = true;
        cases.push_back({"mirror and shadows", s,
                         join({head,
                               {110, 16},
                               scene,
                               {73, 75, 77, 76, 78, 9,  52, 112, 37, 35, 39, 40, 39, 40, 36,
                                39, 37, 40, 79, 41, 41, 41, 113, 5,  67, 6,  70, 43, 44},
                               post,
                               closing,
                               tail})});
    }
    {
        renFrameShape s{};
        s.mainView = true;
        s.refraction = true;
        // Bit 2 is clear here, unlike in the two cases before, so the scene block is absent as a
        // whole. Of its ids only 38, 66 and 69 appear ahead of the post block.
        s.mainPassFlags = 8 | (1u << 9);
        s.fadeActive = true;
        // One view of pass 118 per table: the 2 here is the pair of 118s just before the closing
        // passes.
        s.colourCorrectionTables = 2;
        s.video = true;
        s.customTargets = custom;
        s.customTargetCount = 2;
        cases.push_back({"refraction, transparents, custom targets, video", s,
                         join({head,
                               {83, 84, 102, 93, 57, 110, 16, 38, 66, 69, 125, 126, 124},
                               post,
                               {114, 115, 5, 45, 46, 48, 47, 117, 6, 53, 116, 118, 118},
                               closing,
                               {56, 57},
                               tail})});
    }
    {
        renFrameShape s{};
        s.screenView = true;
        s.screenPassFlags = 8 | (1u << 9);
        // Fade pass 56 follows each of the three UI draws, one of pass 49 and two of pass 50, not
        // just the last.
        s.uiFadeActive = true;
        s.uiPerspectiveInUse = true;
        s.overlayView = true;
        s.overlayPassFlags = 8;
        cases.push_back({"UI", s, join({head, {110, 16, 1, 15, 17, 49, 56, 50, 56, 50, 56}, tail})});
    }
    // The cases run as consecutive frames. The builder remembers mirror and refraction from the
    // frame before, as MirrorAndRefractionClearOnceAfterTheyGo shows, so moving a case can change
    // the list of the one after it.
    for (const ShapeCase& c : cases) {
        renBuildFrameViews(c.shape);
        EXPECT_EQ(Ids(), c.expected) << c.name;
        if (c.shape.screenView) {
            // The UI passes draw through their own views: the UI perspective copy, the screen
            // view, then the overlay view; not the main view the scene passes take.
            std::vector<const void*> uiViews;
            for (int32_t i = 0; i < renFrameViewCount(); ++i)
                if (renGetFrameView(i)->passId == 49 || renGetFrameView(i)->passId == 50)
                    uiViews.push_back(renGetFrameView(i)->view);
            const std::vector<const void*> expected = {
                renUiPerspectiveView(), renGetFixedView(kRenViewScreen), renGetFixedView(kRenViewOverlay)};
            EXPECT_EQ(uiViews, expected);
        }
        renFinishFrameViews();
    }
    // These names come from the custom target case and are read after the UI frame, which had no
    // custom targets: a frame without them leaves the entries alone.
    EXPECT_STREQ(renCustomTargetDisplayName(0), "CRT0: Map ");
    // Entry 9 + i holds the decal name of target i. "CRT1: " takes 6 characters and the first 25
    // of the name fill the rest of the 31, so the decal suffix no longer fits.
    EXPECT_STREQ(renCustomTargetDisplayName(10), "CRT1: A very long custom target"); // cut to 31
    EXPECT_STREQ(renCustomTargetDisplayName(9), "");
}

TEST_F(RenPasses, CustomTargetNamesFollowTheirTargets) {
    // One buffer holds the name in every step, so its address stays the same. The display name has
    // to follow the characters, not the pointer.
    char name[40] = {};
    renCustomTargetShape target{name, false, false};
    renFrameShape shape{};
    shape.customTargets = &target;
    shape.customTargetCount = 1;
    const struct {
        const char* name;
        bool decals;
        const char* plain;
        const char* decal;
    } steps[] = {
        {"Map", false, "CRT0: Map ", ""},
        {"Sky", false, "CRT0: Sky ", ""}, // the same buffer, rewritten
        {"Sky", true, "CRT0: Sky ", "CRT0: Sky Decal"},
        {"Sea", false, "CRT0: Sea ", "CRT0: Sky Decal"}, // without decals the decal entry stays
        // The last character that fits the entry still counts.
        {"012345678901234567890123A", true, "CRT0: 012345678901234567890123A",
         "CRT0: 012345678901234567890123A"},
        {"012345678901234567890123B", true, "CRT0: 012345678901234567890123B",
         "CRT0: 012345678901234567890123B"},
    };
    // The steps build on each other, since entries persist between frames. The last two names
    // differ only in their 25th character, which with the 6 of "CRT0: " is the 31st of the entry.
    // A comparison that stopped one short would keep the A.
    for (const auto& step : steps) {
        std::snprintf(name, sizeof name, "%s", step.name);
        target.hasDecals = step.decals;
        renBuildFrameViews(shape);
        renFinishFrameViews();
        EXPECT_STREQ(renCustomTargetDisplayName(0), step.plain) << step.name;
        EXPECT_STREQ(renCustomTargetDisplayName(9), step.decal) << step.name;
    }
}

TEST_F(RenPasses, MirrorAndRefractionClearOnceAfterTheyGo) {
    renFrameShape with{};
    with.mainView = true;
    with.mainPassFlags = 4;
    with.mirrorVisible = true;
    with.mirrorClearsColour = true;
    with.refraction = true;
    renFrameShape without = with;
    without.mirrorVisible = false;
    without.refraction = false;
    auto count = [](int32_t id) {
        int32_t n = 0;
        for (int32_t i = 0; i < renFrameViewCount(); ++i)
            n += renGetFrameView(i)->passId == static_cast<uint32_t>(id);
        return n;
    };
    // There is no renFinishFrameViews between the builds of this test. Each build starts a new
    // list, or the counts would add up.
    renBuildFrameViews(with);
    EXPECT_EQ(count(72), 1);
    EXPECT_EQ(count(125), 1);
    renBuildFrameViews(without);
    // The first frame without mirror and refraction still holds one 72 and one 125, so their
    // targets do not keep the last picture. Pass 124 is gone, which shows that the refraction
    // itself no longer runs.
    EXPECT_EQ(count(72), 1);
    EXPECT_EQ(count(125), 1);
    EXPECT_EQ(count(124), 0);
    renBuildFrameViews(without);
    // By the second frame without them the clears have been done and are not repeated.
    EXPECT_EQ(count(72), 0);
    EXPECT_EQ(count(125), 0);
}

TEST_F(RenPasses, AliasesFollowBits27And28) {
    renBeginFrameViews();
    EXPECT_EQ(renCurrentColourAlias(), 0);
    renAddView(56, -1, nullptr); // fade writes the current colour target
    EXPECT_EQ(renGetFrameView(0)->colourTargets[0], 0);
    renAddView(64, -1, nullptr); // SSSSandCombine: bit 27 makes `light` current
    // The alias moves as the view is appended, so the order of renAddView calls decides what later
    // views write to: the same pass 56 gets target 0 before this view and 14 after it.
    EXPECT_EQ(renCurrentColourAlias(), 14);
    renAddView(56, -1, nullptr);
    EXPECT_EQ(renGetFrameView(2)->colourTargets[0], 14);
    renAddView(120, -1, nullptr); // CombinedPost: back to the frame buffer
    EXPECT_EQ(renCurrentColourAlias(), 0);
    // Input 0 is 14, the target that was current until this view, although the alias is back at 0
    // by the time renAddView returns.
    EXPECT_EQ(renGetFrameView(3)->inputs[0], 14);
    // Instance numbers count views of one id.
    EXPECT_EQ(renGetFrameView(0)->instance, 0u);
    // View 2 is the second view of pass 56. The view of pass 64 between the two does not count
    // towards it.
    EXPECT_EQ(renGetFrameView(2)->instance, 1u);
    // The next frame starts from the frame buffer again.
    renBeginFrameViews();
    EXPECT_EQ(renCurrentColourAlias(), 0);
}

TEST_F(RenPasses, ViewsPastTheCapacityAreRefusedAndCounted) {
    renBeginFrameViews();
    // The count is taken first and compared as a difference, so refusals from earlier tests do not
    // matter.
    const uint32_t refused = renRefusedViewCount();
    // renAddView returns 0 for a refusal only, so a non-zero result here means the view was
    // appended.
    for (int32_t i = 0; i < kRenMaxFrameViews; ++i) ASSERT_NE(renAddView(21, i, nullptr), 0u);
    EXPECT_EQ(renGetFrameView(1023)->sequence, 1023u);
    EXPECT_EQ(renAddView(21, 0, nullptr), 0u);
    // 200 is no pass id, as these end at 127. It is refused and counted just like the view that
    // found the list full.
    EXPECT_EQ(renAddView(200, 0, nullptr), 0u);
    EXPECT_EQ(renFrameViewCount(), kRenMaxFrameViews);
    EXPECT_EQ(renRefusedViewCount(), refused + 2);
}

// The name is the file in lower case up to its first dot, a stage tag and the variant as eight hex
// digits. "a.hlsl.b" thus gives "a". Stages 0 to 3 are cs, ps, vs and gs, an unknown stage such as
// 7 becomes vs, and a null file leaves the first part empty.
TEST(RenShader, GeneratedNames) {
    struct Case {
        const char* file;
        int32_t stage;
        uint32_t variant;
        const char* expected;
    } cases[] = {
        {"FADE.HLSL", 1, 0, "fade_ps_00000000"},
        {"fade.hlsl", 1, 0, "fade_ps_00000000"},
        {"fade", 1, 0, "fade_ps_00000000"},
        {"particleSimulation", 0, 2, "particlesimulation_cs_00000002"},
        {"LUTblend.hlsl", 0, 0, "lutblend_cs_00000000"},
        {"a.hlsl.b", 3, 0xE3FB9B8Cu, "a_gs_e3fb9b8c"},
        {"x", 2, 1, "x_vs_00000001"},
        {"x", 7, 1, "x_vs_00000001"},
        {nullptr, 0, 0, "_cs_00000000"},
    };
    for (const Case& c : cases) {
        char name[128];
        renShaderName(name, sizeof name, c.file, c.stage, c.variant);
        EXPECT_STREQ(name, c.expected);
    }
    const std::string longName(300, 'q');
    char name[128];
    // Returns the length that was written, not the one that was wanted: 127 characters and the
    // terminator fill the 128 bytes.
    EXPECT_EQ(renShaderName(name, sizeof name, longName.c_str(), 1, 0), 127u);
}

TEST(RenShader, MissingShaderIsNull) {
    // Each failed look-up counts, so the test compares with the count from before its own.
    const uint64_t before = renMissingShaderCount();
    EXPECT_EQ(renFindShader("nothing.hlsl", 1, 0), nullptr);
    EXPECT_EQ(renMissingShaderCount(), before + 1);
}

TEST(RenCulling, SizesGroupsAndRing) {
    EXPECT_EQ(renCullBufferLayout(0).bytes, 3145632u);
    EXPECT_EQ(renCullBufferLayout(1).bytes, 262136u);
    EXPECT_EQ(renCullBufferLayout(2).bytes, 1048544u);
    EXPECT_EQ(renCullBufferLayout(11).usage, 2);
    struct Case {
        uint32_t w, h, pw, ph;
    } cases[] = {{1920, 1080, 64, 32}, {1536, 864, 64, 32}, {1280, 720, 32, 16}, {32 * 48, 32 * 47, 64, 32}};
    // Each edge is divided by 32 and taken to the nearest power of two: 1536 / 32 = 48 goes up to
    // 64, while 32 * 47 gives 47 and goes down to 32. The secondary size is divided by 64 and
    // rounded up, so 360 gives 5.6 and then 6.
    for (const Case& c : cases) {
        const renCullPyramidSizes s = renCullComputeSizes(c.w, c.h, 640, 360);
        EXPECT_EQ(s.pyramidWidth, c.pw) << c.w;
        EXPECT_EQ(s.pyramidHeight, c.ph) << c.h;
        EXPECT_EQ(s.secondaryWidth, 10u);
        EXPECT_EQ(s.secondaryHeight, 6u);
    }
    EXPECT_EQ(renCullNearestPowerOfTwo(48), 64u); // the midpoint goes up
    EXPECT_EQ(renCullNearestPowerOfTwo(47), 32u);
    // The pyramid is 64 wide, and 64, 32, 16, 8, 4, 2, 1 are seven levels.
    EXPECT_EQ(renCullComputeSizes(1920, 1080, 0, 0).pyramidMips, 7u);
    EXPECT_EQ(renCullGroups(0), 0u);
    // A group takes 64 objects, so the 65th needs a second one.
    EXPECT_EQ(renCullGroups(65), 2u);
    // 1000000 / 64 would be 15625 groups. The result is capped at 1024.
    EXPECT_EQ(renCullGroups(1000000), 1024u);
    // 1920 / 32 = 60 columns in groups of eight are 7.5, rounded up to 8. 256 gives exactly 8
    // columns and so 1 group.
    EXPECT_EQ(renCullDownsampleGroups(1920), 8u);
    // 270 rows make nine of the 1/32 depth, the last a partial block: two groups of eight.
    EXPECT_EQ(renCullDownsampleGroups(270), 2u);
    EXPECT_EQ(renCullDownsampleGroups(256), 1u);
    EXPECT_EQ(renCullMipGroups(64, 4), 1u);

    renCullReadbackRing ring;
    uint32_t a = 0, b = 0;
    for (int64_t frame = 0; frame < 8; ++frame) {
        // Results come back three frames late. Frame 5 returns 2 and sets a to 12, the count
        // handed in at frame 2. Frames 0 to 2 have nothing to read and return -1.
        const int64_t filled = ring.Cycle(frame, static_cast<uint32_t>(frame + 10), 1, &a, &b);
        EXPECT_EQ(filled, frame < 3 ? -1 : frame - 3);
        if (frame >= 3) EXPECT_EQ(a, static_cast<uint32_t>(frame - 3 + 10));
    }
}

// Until frame 6 both arrays read all ones; after it a pass that has read nothing back leaves
// them as they are.
TEST(RenCulling, CountsCapAndVisibilityBeforeAnyResults) {
    PassCullBoundingBoxes pass;
    // 70000 objects are more than the pass takes. The surplus is counted as refused, and the
    // arrays below need only the capped size.
    pass.SetObjectCounts(70000, 3);
    EXPECT_EQ(pass.RefusedObjects(), 70000u - kRenCullMaxObjects);
    // Filled with 0, so the ones can only come from the call. Checking the last element shows that
    // the whole array is written, not just the part in use.
    std::vector<uint32_t> visA(kRenCullMaxObjects, 0), visB(kRenCullMaxObjects, 0);
    for (uint64_t frame : {0ull, 5ull}) {
        pass.DistributeResults(frame, visA.data(), visB.data());
        EXPECT_EQ(visA.back(), 0xFFFFFFFFu);
        EXPECT_EQ(visB.back(), 0xFFFFFFFFu);
    }
    // 7 is neither 0 nor all ones, so a write of either kind would show. The second array may be
    // null here.
    visA.assign(kRenCullMaxObjects, 7);
    pass.DistributeResults(6, visA.data(), nullptr);
    EXPECT_EQ(visA.front(), 7u);
}

TEST(RunningStats, NoneOneAndThreeSamples) {
    renRunningStats stats{};
    // Fewer than two samples give 0, as a division by count - 1 would have no meaning.
    EXPECT_EQ(renRunningStats_Deviation(stats), 0.0) << "no samples";
    renRunningStats_Add(&stats, 7.0);
    EXPECT_EQ(stats.count, 1u);
    EXPECT_EQ(stats.mean, 7.0);
    EXPECT_EQ(stats.minimum, 7.0) << "the first sample sets the minimum, not 0";
    EXPECT_EQ(stats.maximum, 7.0);
    EXPECT_EQ(renRunningStats_Deviation(stats), 0.0) << "one sample";
    renRunningStats_Add(&stats, 1.0);
    renRunningStats_Add(&stats, 10.0);
    EXPECT_EQ(stats.count, 3u);
    EXPECT_DOUBLE_EQ(stats.mean, 6.0);
    EXPECT_EQ(stats.minimum, 1.0);
    EXPECT_EQ(stats.maximum, 10.0);
    EXPECT_DOUBLE_EQ(stats.squaredDeviations, 42.0); // 1 + 25 + 16
    EXPECT_DOUBLE_EQ(renRunningStats_Deviation(stats), std::sqrt(21.0)) << "divided by count - 1";

    // A large offset keeps its small spread.
    renRunningStats big{};
    // The mean is 1e9 + 10 and the squared deviations are 36 + 9 + 9 + 36 = 90, divided by 3 is
    // 30. Sums of plain squares would be near 1e18, where neighbouring doubles lie 128 apart, and
    // would lose that 90.
    for (double x : {1e9 + 4, 1e9 + 7, 1e9 + 13, 1e9 + 16}) renRunningStats_Add(&big, x);
    EXPECT_DOUBLE_EQ(renRunningStats_Deviation(big), std::sqrt(30.0));
}

TEST_F(RenPasses, RenderTargetBlocksPerSlotAndPerView) {
    // The slot's block: state without bits 0-5 and 25-31, read-only depth, write mask, options.
    const renPassSlot* transparent = renGetPassSlot(46);
    // The mask takes bit 25 and the low 5 out of 0x2050305 and leaves 0x50300.
    EXPECT_EQ(transparent->targets.state, 0x2050305ull & ~0xFE00003Full);
    EXPECT_EQ(transparent->targets.primitiveType, 4u);
    EXPECT_EQ(transparent->targets.colour[0], renGetTargetDescriptor(57, false));
    EXPECT_EQ(transparent->targets.depth, renGetTargetDescriptor(2, true));
    EXPECT_EQ(transparent->targets.targetMode, 1u);
    EXPECT_EQ(transparent->targets.writeMask, 0xFu);
    EXPECT_EQ(transparent->targets.options[0], 1);
    EXPECT_EQ(transparent->targets.extraInput, renGetTargetDescriptor(4, false));
    EXPECT_EQ(renGetPassSlot(47)->targets.extraInput, renGetTargetDescriptor(2, true));

    renBeginFrameViews();
    // A changed slot state reaches the block when the next view of the pass is appended.
    renSetSlotState(46, 1ull << 22, 3ull << 22);
    renAddView(46, 0, nullptr);
    const renFrameView* v = renGetFrameView(0);
    EXPECT_EQ(v->targets, &renGetPassSlot(46)->targets);
    // The new value 1 for the two-bit field at bit 22 turns 0x50300 into 0x450300. The view points
    // at the block of the slot, so the change is visible through both.
    EXPECT_EQ(v->targets->state, (0x2050305ull | (1ull << 22)) & ~0xFE00003Full);
    renPassTargetList list{};
    renListPassTargets(*v, &list);
    // The colour target comes first and the depth follows it in the same list, here as the
    // read-only descriptor.
    ASSERT_EQ(list.targetCount, 2);
    EXPECT_EQ(list.targets[1], renGetTargetDescriptor(2, true));
    ASSERT_EQ(list.inputCount, 2); // input 12, then the extra input of option byte 1
    EXPECT_EQ(list.inputs[0], renGetTargetDescriptor(12, false));
    EXPECT_EQ(list.inputs[1], renGetTargetDescriptor(4, false));

    // An aliased pass gets its own block with the current colour alias resolved.
    renAddView(48, 0, nullptr);
    const renFrameView* aliased = renGetFrameView(1);
    ASSERT_NE(aliased->targets, nullptr);
    // A separate block is needed because the alias can change within a frame: two views of one
    // pass may write different targets, which a block shared through the slot could not hold.
    EXPECT_NE(aliased->targets, &renGetPassSlot(48)->targets);
    EXPECT_EQ(aliased->targets->colour[0], renGetTargetDescriptor(renCurrentColourAlias(), false));
    EXPECT_EQ(aliased->targets->writeMask, 0xFu);
    // A view appended without one takes the current view.
    int current = 0;
    renSetCurrentView(&current);
    renAddView(21, 0, nullptr);
    EXPECT_EQ(renGetFrameView(2)->view, &current);
    // Only the address of the local int is compared, so it can pass for a view. The current view
    // is cleared before that local goes out of scope.
    renSetCurrentView(nullptr);
}

} // namespace
