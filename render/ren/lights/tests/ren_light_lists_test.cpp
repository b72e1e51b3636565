// Per-view light lists: classification and the 16-map shadow budget in server order, the list
// order, the frustum and spot-pyramid culls, GI volumes by distance and what views other than 0
// list.
#include "render/ren/lights/ren_light_lists.h"

#include "core/memory/frame_allocator.h"
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "render/ren/lights/tests/ren_test_light_view.h"
#include "render/ren/views/ren_frame_jobs.h"
#include "testsupport/small_memory.h"

#include "testsupport/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using rentest::TestLightView;

// Three parallel arrays stand in for the server's data: entry i of each describes the same light,
// so every light goes in through Add, which grows all three together. Inputs hands out raw
// pointers into the vectors, so it has to be called after the last Add, and the Lights object must
// outlive any use of the lists' inputs.
struct Lights {
    std::vector<renLightRecord> records;
    std::vector<renGpuLight> gpu;
    std::vector<renLightExtra> extras;

    // type: 0 point, 1 spot, 2 directional, 3 fill. Spots shine along their -z (identity: -z).
    renLightRecord& Add(uint32_t type, bool shadow, float x = 0.0f, float y = 0.0f, float z = -10.0f) {
        renLightRecord r{};
        // Elements 0, 5 and 10 are the diagonal of a row-major 4x4 matrix; the translation sits in
        // 12 to 14. The default z of -10 puts a light in front of the camera, which looks along
        // -z.
        for (int i = 0; i < 3; ++i) r.world[i * 5] = 1.0f;
        r.world[12] = x, r.world[13] = y, r.world[14] = z, r.world[15] = 1.0f;
        r.colour[0] = r.colour[1] = r.colour[2] = 0.5f;
        r.index = static_cast<int32_t>(records.size());
        r.range = 5.0f;
        r.cosOuter = 0.9f;
        r.viewMask = 1;
        r.type = type;
        r.numCascades = 4;
        if (shadow) r.flags |= kRenLightCastsShadow;
        records.push_back(r);
        // The GPU light carries the record's index in packed, which lets Order check that records
        // and GPU lights are still paired after the list has been reordered.
        renGpuLight g{};
        g.packed = static_cast<uint32_t>(r.index);
        gpu.push_back(g);
        extras.push_back(renLightExtra{});
        // The reference points into the vector, so it is good only until an Add makes the storage
        // grow. Changes to a light belong right after its own Add.
        return records.back();
    }
    renLightListInputs Inputs() const {
        renLightListInputs in;
        in.lightCount = static_cast<int32_t>(records.size());
        in.records = records.data();
        in.gpuLights = gpu.data();
        in.extras = extras.data();
        return in;
    }
};

// Each test gets a fresh 4 MiB frame region, and the lists it builds live there, so no list may be
// read after TearDown. A failed region start is fatal in SetUp, which keeps the test body from
// running with a null frame_.
class RenLightLists : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::StartSmallMemory();
        ASSERT_TRUE(FrameRegion_Init(4u << 20));
        frame_ = FrameRegion_Current();
    }
    void TearDown() override {
        FrameRegion_Swap();
        FrameRegion_Release();
    }
    // The listed lights' indices in list order, "s" marking the shadowed ones.
    static std::string Order(const renLightList& list) {
        std::string out;
        for (uint32_t i = 0; i < list.lightCount; ++i) {
            // A mismatch here means the list moved records and GPU lights in different orders.
            // Shadowed lights form the front of the list, so position alone decides the "s" mark:
            // with two shadowed lights of three, the string reads like "2s 0s 1 ".
            EXPECT_EQ(list.gpuLights[i].packed, static_cast<uint32_t>(list.records[i].index));
            out += std::to_string(list.records[i].index) + (i < list.shadowedCount ? "s " : " ");
        }
        return out;
    }
    AtomicFrameAllocator* frame_ = nullptr;
};

TEST_F(RenLightLists, ShadowBudgetAndOrderInServerOrder) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, bool>> lights; // type, casts shadow
        uint32_t maps;
        std::string order;
    };
    // A spot costs one shadow map, so n shadowed spots ask for n of the 16 maps.
    const auto spots = [](int n) { return std::vector<std::pair<uint32_t, bool>>(n, {1u, true}); };
    std::vector<Case> cases;
    cases.push_back({"17 spots: the 17th unshadowed", spots(17), 16, ""});
    for (int i = 0; i < 16; ++i) cases.back().order += std::to_string(i) + "s ";
    cases.back().order += "16 ";
    {
        // After 13 spots three maps are left, too few for the directional, which is listed
        // unshadowed and uses none of them. The budget does not close at that refusal: the later
        // spot, index 14, still gets a map, for 14 in all, and moves ahead of light 13.
        Case c{"13 spots, directional of 6 cascades, a 14th spot", spots(13), 14, ""};
        c.lights.push_back({2u, true});
        c.lights.push_back({1u, true});
        for (int i = 0; i < 13; ++i) c.order += std::to_string(i) + "s ";
        c.order += "14s 13 ";
        cases.push_back(c);
    }
    // The spot takes one of the six maps, which leaves five for the directional and the point
    // light together, so the directional is not charged for all six of its cascades. The second
    // directional costs nothing. Among the unshadowed lights 0 and 3 keep their server order.
    cases.push_back({"second directional unshadowed, the first placed first",
                     {{0u, false}, {1u, true}, {2u, true}, {2u, true}, {0u, true}},
                     6,
                     "2s 1s 4s 0 3 "});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new set per case makes the indices start at 0 again, as the expected strings assume.
        Lights l;
        for (const auto& [type, shadow] : c.lights) {
            renLightRecord& r = l.Add(type, shadow);
            if (type == 2) r.numCascades = 6;
        }
        renLightList list;
        ASSERT_TRUE(renBuildViewLightList(&list, l.Inputs(), TestLightView(0), frame_));
        EXPECT_EQ(list.shadowMaps, c.maps);
        EXPECT_EQ(Order(list), c.order);
    }
}

TEST_F(RenLightLists, CullsByMaskColourFrustumAndSpotPyramid) {
    Lights l;
    // With red off, green and blue are still 0.5, so a check of the red channel alone would
    // wrongly drop this light.
    l.Add(1, true).colour[0] = 0.0f;        // 0 listed: not black, only red is off
    renLightRecord& black = l.Add(1, true); // 1 black: never listed, not for shadows either
    black.colour[0] = black.colour[1] = black.colour[2] = 0.0f;
    l.Add(0, false).viewMask = 2;              // 2 another view's mask
    // With range 5 the light spans z 15 to 25, wholly on the far side of a camera that looks along
    // -z.
    l.Add(0, false, 0.0f, 0.0f, 20.0f);        // 3 behind the camera
    l.Add(3, false).colour[0] = 1.0f;          // 4 fill, not neutral
    renLightRecord& neutral = l.Add(3, false); // 5 neutral fill
    neutral.colour[0] = neutral.colour[1] = neutral.colour[2] = 1.0f;
    // 6 a spot right of the view whose sphere reaches in but which shines away from it (+x).
    renLightRecord& away = l.Add(1, false, 12.0f, 0.0f, -10.0f);
    // Only the three axes are cleared; the translation in elements 12 to 14 stays as Add set it.
    std::fill(away.world, away.world + 12, 0.0f);
    away.world[2] = 1.0f;  // x axis +z
    away.world[5] = 1.0f;  // y axis +y
    away.world[8] = -1.0f; // z axis -x: shines along +x
    // The cone runs from x = 12 out to x = 20, away from the view, while the sphere around the
    // light still reaches in. A sphere test alone would keep it, so the pyramid cull has to be
    // what removes it.
    away.range = 8.0f;
    // 7 the same spot turned to shine into the view (-x).
    renLightRecord& into = l.Add(1, false, 12.0f, 0.0f, -10.0f);
    std::copy(away.world, away.world + 12, into.world);
    // Turning only the z axis from -x to +x reverses the beam, which now runs from x = 12 down to
    // x = 4. Position, range and cone match light 6, so direction is the one thing that separates
    // the two results.
    into.world[8] = 1.0f;
    into.range = 8.0f;
    l.Add(2, false, 0.0f, 0.0f, 500.0f); // 8 directional: always in view

    renLightList list;
    ASSERT_TRUE(renBuildViewLightList(&list, l.Inputs(), TestLightView(0), frame_));
    EXPECT_EQ(Order(list), "0s 4 7 8 ");
    // One map, for light 0: the black light 1 also asks for shadows, and a count of 2 would show
    // that it was charged before being dropped.
    EXPECT_EQ(list.shadowMaps, 1u);
}

TEST_F(RenLightLists, GIVolumesByDistanceAndOtherViewsListLightsAndMirrorsOnly) {
    // The variable only lends a non-null address to serve as a resident texture pointer; its value
    // has no meaning.
    static const int kResident = 0;
    const auto* sh0 = reinterpret_cast<const DxTexture*>(&kResident);
    std::vector<renGIVolumeRecord> gi(5);
    // Volumes 1 and 3 are 10 units from the camera, 4 is at 20, and 0 and 2 tie at 30. Priority
    // holds the volume's own index, which identifies it once the list is sorted.
    const float z[5] = {-30.0f, -10.0f, -30.0f, -10.0f, -20.0f};
    for (int i = 0; i < 5; ++i) {
        for (int a = 0; a < 3; ++a) gi[i].world[a * 5] = 2.0f;
        gi[i].world[14] = z[i];
        gi[i].world[15] = 1.0f;
        gi[i].viewMask = 1;
        gi[i].sh[0] = sh0;
        gi[i].priority = static_cast<float>(i);
    }
    gi[3].sh[0] = nullptr;    // not resident: not listed
    gi[4].world[12] = 500.0f; // outside the frustum
    std::vector<renFogDensityMapRecord> fog(3);
    // Map 1 carries another view's mask and drops out. Phase holds the index, so the expected 2
    // then 0 shows both the filtering and the reversed order.
    for (int i = 0; i < 3; ++i) fog[i].viewMask = i == 1 ? 2 : 1, fog[i].phase = static_cast<float>(i);
    std::vector<renMirrorShadowRegionRecord> mirrors(2);
    mirrors[1].priority = 7.0f;

    Lights l;
    l.Add(0, false);
    renLightListInputs in = l.Inputs();
    in.giVolumes = gi.data();
    in.giVolumeCount = 5;
    in.fogMaps = fog.data();
    in.fogMapCount = 3;
    in.mirrorRegions = mirrors.data();
    in.mirrorRegionCount = 2;

    renLightList list;
    ASSERT_TRUE(renBuildViewLightList(&list, in, TestLightView(0), frame_));
    // Five volumes less the one without a texture and the one outside the frustum. The order is
    // then 1 at distance 10, followed by the tied 0 and 2.
    ASSERT_EQ(list.giVolumeCount, 3);
    EXPECT_EQ(list.giVolumes[0].priority, 1.0f);
    EXPECT_EQ(list.giVolumes[1].priority, 0.0f); // ties keep server order
    EXPECT_EQ(list.giVolumes[2].priority, 2.0f);
    ASSERT_EQ(list.fogMapCount, 2);
    EXPECT_EQ(list.fogMaps[0].phase, 2.0f); // last map first
    EXPECT_EQ(list.fogMaps[1].phase, 0.0f);
    ASSERT_EQ(list.mirrorRegionCount, 2);
    EXPECT_EQ(list.mirrorRegions[1].priority, 7.0f);

    // The same list object is built again on purpose: the three volumes and two fog maps of view 0
    // must be reset to zero here, not left over.
    ASSERT_TRUE(renBuildViewLightList(&list, in, TestLightView(2), frame_));
    EXPECT_EQ(list.lightCount, 1u);
    EXPECT_EQ(list.giVolumeCount, 0);
    EXPECT_EQ(list.fogMapCount, 0);
    EXPECT_EQ(list.capsuleCount, 0);
    EXPECT_EQ(list.mirrorRegionCount, 2);
}

TEST_F(RenLightLists, ScratchBlockGivenBack) {
    Lights l;
    for (int i = 0; i < 200; ++i) l.Add(0, false);
    const uint64_t top = frame_->range.end.load();
    renLightList list;
    ASSERT_TRUE(renBuildViewLightList(&list, l.Inputs(), TestLightView(0), frame_));
    EXPECT_EQ(list.lightCount, 200u);
    // Equal values mean that whatever the build took from this end of the frame range has been
    // returned. The low three bits are masked on both sides, so the comparison is in steps of 8
    // bytes.
    EXPECT_EQ(frame_->range.end.load() & ~uint64_t{7}, top & ~uint64_t{7});
}

TEST_F(RenLightLists, CompactionHeldToTheBlockWithProjectorsTransposed) {
    static const int kTexture[6] = {};
    // The first group of fields is the input and the rest the expected outcome. In the second case
    // 14 shadowed lights are cut to 12, 70 lights to the 64 the block holds, and 6 projectors to 4
    // slots, which makes 2, 6 and 2 dropped. The first case fits everywhere and drops nothing.
    struct Case {
        int lights, shadowed, projectors;
        uint32_t keptShadowed, inBlock, droppedLights;
        int32_t projectorCount;
    };
    const Case cases[] = {
        {3, 1, 1, 1, 3, 0, 1},
        {70, 14, 6, 12, 64, 6, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.lights);
        Lights l;
        for (int i = 0; i < k.lights; ++i) {
            l.Add(0, i < k.shadowed);
            if (i >= k.lights - k.projectors) {
                // The projector lights come last so that some of them fall outside the block.
                l.extras[i].projectorTexture =
                    reinterpret_cast<const DxTexture*>(&kTexture[i - (k.lights - k.projectors)]);
                l.extras[i].projectorScale = 2.0f;
                // Light i sits at x = 0.01 * i, so two projector lights never share a matrix and a
                // slot filled from the wrong light shows up.
                l.records[i].world[12] = 0.01f * static_cast<float>(i); // a matrix of its own
            }
            // -1 marks a light without a projector slot. The compaction assigns slots in its own
            // copy, so the source list must still read -1 afterwards.
            l.gpu[i].projector = -1;
        }
        renLightList list;
        ASSERT_TRUE(renBuildViewLightList(&list, l.Inputs(), TestLightView(0), frame_));
        ASSERT_EQ(list.shadowedCount, static_cast<uint32_t>(k.shadowed));

        auto block = std::make_unique<renLightConstants>();
        // The fill byte makes writes visible: any byte that still reads 0xCD below was left alone
        // by the compaction.
        std::memset(block.get(), 0xCD, sizeof *block);
        renCompactLightList out;
        ASSERT_TRUE(renCompactViewLightList(&out, list, block.get(), frame_));
        EXPECT_EQ(out.list.shadowedCount, k.keptShadowed);
        EXPECT_EQ(out.droppedShadows, k.shadowed - k.keptShadowed);
        EXPECT_EQ(out.lightsInBlock, k.inBlock);
        EXPECT_EQ(out.droppedLights, k.droppedLights);
        EXPECT_EQ(out.projectorCount, k.projectorCount);
        EXPECT_EQ(out.droppedProjectors, static_cast<uint32_t>(k.projectors - k.projectorCount));
        EXPECT_NE(out.list.gpuLights, list.gpuLights); // a fresh copy
        EXPECT_EQ(list.gpuLights[0].projector, -1);    // the list itself untouched

        for (uint32_t i = 0; i < k.inBlock; ++i)
            EXPECT_EQ(std::memcmp(&block->lights[i], &out.list.gpuLights[i], sizeof(renGpuLight)), 0) << i;
        // Lights past the block, projector slots nobody took: untouched bytes.
        const auto* bytes = reinterpret_cast<const uint8_t*>(block.get());
        for (size_t b = sizeof(renGpuLight) * k.inBlock; b < offsetof(renLightConstants, projectors); ++b)
            ASSERT_EQ(bytes[b], 0xCD) << b;
        // Slots are matched to lights through the projector index in the compacted GPU lights. A
        // slot that no light in the block refers to must still hold the fill byte; each matrix is
        // 16 floats, hence 64 bytes a slot.
        for (int p = 0; p < 4; ++p) {
            int light = -1;
            for (uint32_t i = 0; i < k.inBlock; ++i)
                if (out.list.gpuLights[i].projector == p) light = static_cast<int>(i);
            if (light < 0) {
                EXPECT_EQ(bytes[offsetof(renLightConstants, projectors) + 64 * p], 0xCD) << p;
                continue;
            }
            // The light's projector matrix, built by the compaction, transposed.
            renLightExtra built = out.list.extras[light];
            // The copy is cleared first so that the expected matrix comes from the rebuild alone,
            // not from values the compaction left in the extras.
            std::memset(built.projector, 0, sizeof built.projector);
            renBuildProjectorMatrix(&built, out.list.records[light]);
            // Ties the rebuilt matrix to the light's own position: a light at x = 0.02 gives -0.5
            // * 0.02 + 0.5 = 0.49.
            EXPECT_FLOAT_EQ(built.projector[12], -0.5f * out.list.records[light].world[12] + 0.5f);
            // Rows and columns swap on the way into the block: element 12 of the built matrix (e =
            // 3, r = 0) is found at element 3 of the slot.
            for (int r = 0; r < 4; ++r)
                for (int e = 0; e < 4; ++e)
                    EXPECT_EQ(block->projectors[p][r * 4 + e], built.projector[e * 4 + r]);
        }
    }
}

// Counts completions of the follow-up group. It is reset before each kick and read only after the
// wait returns.
int g_followUps = 0;
void CountFollowUp(void*) {
    ++g_followUps;
}

TEST_F(RenLightLists, ViewLightJobCompactsEveryViewAndPlacesTheMainViewsShadows) {
    Lights l;
    l.Add(2, true).client = &l; // a sun
    l.records[0].numCascades = 2;
    l.Add(1, true).shadowResolution = 256;
    l.records[1].client = &l.gpu;
    l.Add(0, false);
    auto server = std::make_unique<renLightServer>();
    // The server's pointers are aimed at the vectors in l, so no light may be added from here on.
    // The server is declared after l and is therefore destroyed before the arrays it points to.
    server->visibleLightCount = 3;
    server->lightRecords = l.records.data();
    server->gpuLights = l.gpu.data();
    server->lightExtras = l.extras.data();
    server->viewCount = 2;
    server->views[0] = TestLightView(0);
    // The second array slot holds view id 2, so results looked up by slot instead of by id would
    // be missed.
    server->views[1] = TestLightView(2);

    // One worker runs with draw submission open, three with it closed, so both the direct kick and
    // the deferred path are covered.
    for (int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        Scheduler_SetThreadSlot(0);
        // The scheduler runs inside this caller-owned block, which is why it is freed only after
        // the shutdown at the end of the turn.
        void* block = std::aligned_alloc(16384, Scheduler_MemorySize(workers));
        ASSERT_TRUE(Scheduler_Start(workers, block));
        alignas(64) static uint8_t followMemory[sizeof(tb::Scheduler::JobGroup)];
        tb::Scheduler::JobGroup* follow =
            JobGroup_Construct(followMemory, &frame_->range, 0, 0, 1, false, nullptr);
        JobGroup_SetCompletion(follow, &CountFollowUp, nullptr);
        // The follow-up has to be registered before the job is kicked, since the job's end is what
        // releases it. It is unset again at the end of the turn, before the same static memory is
        // reused for a new group.
        renLightServer_SetViewLightFollowUp(follow);
        g_followUps = 0;
        // Closed, the group waits in the deferred list until the wait takes it out and kicks it.
        renSetDrawSubmissionOpen(workers == 1);

        renLightServer_BuildViewLists(*server, frame_);
        // On the second turn this also shows that building the lists clears the header, which held
        // three lights after the first.
        EXPECT_EQ(renLightServer_CompactList(0)->list.lightCount, 0u); // not compacted yet
        EXPECT_TRUE(renLightServer_KickViewLightJob(*server, frame_));
        EXPECT_EQ(renDeferredJobGroupCount(), workers == 1 ? 0 : 1);
        renLightServer_WaitViewLightJob();
        EXPECT_EQ(renDeferredJobGroupCount(), 0);
        EXPECT_EQ(g_followUps, 1);

        const renCompactLightList& main = *renLightServer_CompactList(0);
        ASSERT_EQ(main.list.lightCount, 3u);
        ASSERT_EQ(main.list.shadowedCount, 2u);
        ASSERT_NE(main.shadowRecords, nullptr);
        ASSERT_NE(main.nearRecord, nullptr);
        const renLightConstants& constants = *renLightServer_Constants(0);
        EXPECT_EQ(std::memcmp(constants.shadows[0], &main.shadowRecords[0], 208), 0);
        EXPECT_EQ(std::memcmp(constants.shadows[1], &main.shadowRecords[1], 208), 0);
        EXPECT_EQ(std::memcmp(constants.nearDirectional, main.nearRecord, 208), 0);
        // The sun's two cascades are ids 16 and 17, the spot's view 18 with its 256 tile.
        renShadowViewTable& views = renShadowViews();
        // Two cascades for the sun and one view for the spot. The unshadowed point light takes
        // none.
        EXPECT_EQ(views.used, 3);
        EXPECT_TRUE(renShadowView_Get(&views, kRenNearShadowViewId)->active);
        EXPECT_EQ(renShadowView_Get(&views, 18)->tile[2], 256);
        // Half of the tile's share of a 4096-wide atlas: 256 / 8192 = 0.03125.
        EXPECT_EQ(main.shadowRecords[1].atlas[0][0], 256.0f / (2.0f * 4096.0f));

        // View 2 lists the lights in its own block and places no shadows.
        const renCompactLightList& other = *renLightServer_CompactList(2);
        EXPECT_EQ(other.list.lightCount, 3u);
        EXPECT_EQ(other.shadowRecords, nullptr);
        // The third light in view 2's block is still server light 2, so the block was filled from
        // that view's own list.
        EXPECT_EQ(renLightServer_Constants(2)->lights[2].packed, 2u);

        renLightServer_SetViewLightFollowUp(nullptr);
        renSetDrawSubmissionOpen(false);
        Scheduler_Shutdown();
        std::free(block);
    }
}

// A frame without views still runs the job: every header cleared, the counter released (the
// follow-up kicked); indices outside 0-44 are skipped with one line, an index listed twice
// compacts the same list again.
TEST_F(RenLightLists, TheLightJobRunsWithoutLightsAndSkipsIndicesOutsideTheBlock) {
    Lights l;
    l.Add(2, true);
    auto server = std::make_unique<renLightServer>();
    server->visibleLightCount = 1;
    server->lightRecords = l.records.data();
    server->gpuLights = l.gpu.data();
    server->lightExtras = l.extras.data();
    Scheduler_SetThreadSlot(0);
    void* block = std::aligned_alloc(16384, Scheduler_MemorySize(1));
    ASSERT_TRUE(Scheduler_Start(1, block));
    alignas(64) static uint8_t followMemory[sizeof(tb::Scheduler::JobGroup)];
    renSetDrawSubmissionOpen(true);
    // The pass with views comes first and leaves one light in list 0. The pass without them then
    // has to bring the count back to 0, which would already hold if the order were reversed.
    for (const bool withViews : {true, false}) {
        SCOPED_TRACE(withViews);
        tb::Scheduler::JobGroup* follow =
            JobGroup_Construct(followMemory, &frame_->range, 0, 0, 1, false, nullptr);
        JobGroup_SetCompletion(follow, &CountFollowUp, nullptr);
        renLightServer_SetViewLightFollowUp(follow);
        g_followUps = 0;
        // The views array is filled in both passes; a count of 0 alone must keep the job from
        // looking at it.
        server->viewCount = withViews ? 4 : 0;
        server->views[0] = TestLightView(0);
        // A second entry with view id 0. Its list is compacted again rather than appended, so the
        // count below stays 1 and does not become 2.
        server->views[1] = TestLightView(0);
        server->views[2] = TestLightView(0);
        // 45 is the first id past the valid range and -1, below, the last one before it.
        server->views[2].viewId = 45;
        server->views[3] = TestLightView(0);
        server->views[3].viewId = -1;
        renLightServer_BuildViewLists(*server, frame_);
        testsupport::LogCapture log;
        EXPECT_TRUE(renLightServer_KickViewLightJob(*server, frame_));
        renLightServer_WaitViewLightJob();
        EXPECT_EQ(g_followUps, 1) << "the counter released";
        EXPECT_EQ(renLightServer_CompactList(0)->list.lightCount, withViews ? 1u : 0u);
        // Two ids are out of range in the pass with views, yet one line is expected: the message
        // is per job, not per index.
        EXPECT_EQ(log.Count("light indices outside 0-44 skipped"), withViews ? 1 : 0);
        renLightServer_SetViewLightFollowUp(nullptr);
    }
    renSetDrawSubmissionOpen(false);
    Scheduler_Shutdown();
    std::free(block);
}

TEST_F(RenLightLists, LightSetsTakeTheListedLightsShadowedFirst) {
    Lights l;
    renLightRecord& spot = l.Add(1, true, 1.0f, 2.0f, -10.0f);
    // The flags are or-ed in to keep the shadow flag from Add, which is what puts the spot into
    // the first group.
    spot.flags |= kRenLightHasProjector | kRenLightAffectOnlyFog | kRenLightCapsuleOnly | kRenLightMirror;
    spot.name = "spot";
    for (int i = 0; i < 4; ++i) spot.sphere[i] = 1.0f + float(i);
    // Twelve floats read as four rows of three: three axes, then the centre. Element 5 is thus z
    // of axis 1, 2.5, and element 9 is x of the centre, 4.5. The sphere above likewise runs 1, 2,
    // 3 with a radius of 4.
    for (int i = 0; i < 12; ++i) spot.box[i] = 0.5f * float(i);
    l.Add(0, false).flags = kRenLightAffectOnlyParticles | kRenLightDontAffectFog;
    l.Add(2, false, 0.0f, 0.0f, 0.0f).name = "sun";
    // Float k of light i becomes 100 * i + k, so every value names its source: the direction's x,
    // float 12, is 12, 112 and 212 for the three lights. This overwrites packed as well, so Order
    // cannot be used on this list.
    for (size_t i = 0; i < l.gpu.size(); ++i)
        for (int k = 0; k < 20; ++k) reinterpret_cast<float*>(&l.gpu[i])[k] = float(100 * i + k);
    renLightList list;
    ASSERT_TRUE(renBuildViewLightList(&list, l.Inputs(), TestLightView(0), frame_));
    ASSERT_EQ(list.lightCount, 3u);
    renLightSet set;
    ASSERT_TRUE(renBuildLightSet(&set, list, frame_));
    ASSERT_EQ(set.lightCount, 3);
    EXPECT_EQ(set.firstGroupCount, 1) << "the shadowed spot";
    EXPECT_EQ(set.shadows, nullptr);
    EXPECT_EQ(set.extras, nullptr);
    const renLightSetLight& s0 = set.lights[0];
    EXPECT_EQ(s0.cull.type, kRenSetLightSpot);
    EXPECT_STREQ(s0.name, "spot");
    EXPECT_EQ(s0.flags, kRenLightNotTiled | kRenLightProjector | kRenLightNearestFlagged);
    EXPECT_EQ(Vec4_GetY(s0.cull.position), 2.0f);
    EXPECT_EQ(Vec4_GetW(s0.cull.position), 1.0f);
    EXPECT_EQ(Vec4_GetW(s0.cull.sphere), 4.0f);
    EXPECT_EQ(Vec4_GetZ(s0.cull.box.axis[1]), 2.5f);
    EXPECT_EQ(Vec4_GetX(s0.cull.box.centre), 4.5f);
    EXPECT_EQ(s0.cull.cosHalfAngle, 0.9f);
    EXPECT_EQ(s0.cull.range, 5.0f);
    // The direction is the GPU light's (floats 12-14), the parameters its 80 bytes in list order.
    for (uint32_t i = 0; i < 3; ++i) {
        // The set keeps one parameter pointer per light; all 80 bytes have to match the GPU light
        // at the same list position.
        EXPECT_EQ(std::memcmp(set.parameters[i], &list.gpuLights[i], 80), 0) << i;
        EXPECT_EQ(Vec4_GetX(set.lights[i].cull.direction), list.gpuLights[i].direction[0]) << i;
        EXPECT_EQ(Vec4_GetW(set.lights[i].cull.direction), 0.0f) << i;
    }
    EXPECT_EQ(set.lights[1].flags, kRenLightNotInFog | kRenLightFlag40);
    EXPECT_STREQ(set.lights[1].name, "");
    EXPECT_EQ(set.lights[2].cull.type, kRenSetLightDirectional);
    EXPECT_STREQ(set.lights[2].name, "sun");
    // The scans' keys, one per light, from the same records.
    ASSERT_NE(set.keys, nullptr);
    // Keys repeat the few fields the scans need, so they have to agree with the full light at the
    // same index. A field changed in one place but not the other fails here.
    for (int32_t i = 0; i < 3; ++i) {
        const renLightSetKey& k = set.keys[i];
        EXPECT_EQ(std::memcmp(&k.sphere, &set.lights[i].cull.sphere, sizeof k.sphere), 0) << i;
        EXPECT_EQ(k.type, set.lights[i].cull.type) << i;
        EXPECT_EQ(k.flags, set.lights[i].flags) << i;
        EXPECT_EQ(k.lightMask, set.lights[i].lightMask) << i;
        EXPECT_EQ(k.shadowed, 0) << "no shadow inputs: no maps";
        ASSERT_NE(set.keyQuads, nullptr);
        // A quad stores four lights side by side, one lane each; the three lights fill lanes 0 to
        // 2 of the first quad.
        EXPECT_EQ(set.keyQuads[0].x[i], Vec4_GetX(k.sphere)) << i;
        EXPECT_EQ(set.keyQuads[0].radius[i], k.type == kRenLightCullDirectional
                                                 ? std::numeric_limits<float>::infinity()
                                                 : Vec4_GetW(k.sphere))
            << i << ": a directional light meets every draw";
        EXPECT_EQ(set.keyQuads[0].type[i], k.type) << i;
    }
    EXPECT_EQ(set.keyQuads[0].type[3], 0u) << "lanes past the set are empty";
    // The flagged spot alone among the flagged lights.
    EXPECT_EQ(set.flaggedCount, 1);
    ASSERT_NE(set.flaggedQuads, nullptr);
    // Flagged quads are packed separately, so each lane carries the light's index in the set.
    // Lanes without a light hold -1, since 0 is a valid index.
    EXPECT_EQ(set.flaggedQuads[0].index[0], 0);
    EXPECT_EQ(set.flaggedQuads[0].radius[0], 4.0f);
    EXPECT_EQ(set.flaggedQuads[0].index[1], -1);

    // Fourteen shadowed spots: the first group stops at twelve.
    Lights many;
    for (int i = 0; i < 14; ++i) many.Add(1, true);
    ASSERT_TRUE(renBuildViewLightList(&list, many.Inputs(), TestLightView(0), frame_));
    ASSERT_TRUE(renBuildLightSet(&set, list, frame_));
    EXPECT_EQ(set.lightCount, 14);
    // The cap limits only the group: spots 12 and 13 remain in the set, as the count of 14 shows.
    EXPECT_EQ(set.firstGroupCount, 12);
    // An empty list gives the empty set; no frame memory gives none.
    ASSERT_TRUE(renBuildLightSet(&set, renLightList{}, nullptr));
    EXPECT_EQ(set.lightCount, 0);
    // The list still holds 14 lights, which need frame memory, so the call fails and leaves no
    // light pointer in the set. The empty list above needs none and succeeds with a null
    // allocator.
    EXPECT_FALSE(renBuildLightSet(&set, list, nullptr));
    EXPECT_EQ(set.lights, nullptr);
}

TEST_F(RenLightLists, TheServersViewListsAreHandedOverAsLightSets) {
    Lights l;
    l.Add(2, false, 0.0f, 0.0f, 0.0f);
    l.Add(0, false);
    l.Add(0, false).viewMask = 4; // not in views of mask 1
    // The server's own arrays hold the records, as its update leaves them.
    auto server = std::make_unique<renLightServer>();
    // Unlike the job tests, the data is copied into the arrays the server already points to and
    // its pointers stay as constructed. The casts to void* keep compilers from warning about a raw
    // copy onto a class type.
    std::memcpy(static_cast<void*>(server->lightRecords), l.records.data(), sizeof(renLightRecord) * 3);
    std::memcpy(static_cast<void*>(server->gpuLights), l.gpu.data(), sizeof(renGpuLight) * 3);
    server->visibleLightCount = 3;
    server->viewCount = 2;
    server->views[0] = TestLightView(0);
    // The second argument is the view's mask. Mask 4 matches only the third light, so view 2 lists
    // one light where view 0 lists two.
    server->views[1] = TestLightView(2, 4);
    renLightServer_BuildViewLists(*server, frame_);
    EXPECT_EQ(renGetLightSet(0).lightCount, 2);
    EXPECT_EQ(renGetLightSet(0).lights[0].cull.type, kRenSetLightDirectional);
    EXPECT_EQ(renGetLightSet(2).lightCount, 1) << "view id 2's own list";
    // An id without a view falls back to set 0, hence two lights here and for id 3.
    EXPECT_EQ(renGetLightSet(1).lightCount, 2) << "no view 1: set 0";
    EXPECT_EQ(renGetLightSet(3).lightCount, 2);
    // Without frame memory, and once the server goes, no set points at old lists.
    renLightServer_BuildViewLists(*server, nullptr);
    EXPECT_EQ(renGetLightSet(0).lightCount, 0);
    EXPECT_EQ(renGetLightSet(2).lightCount, 0);
    // The sets are filled again first; otherwise the zero after the reset would prove nothing.
    renLightServer_BuildViewLists(*server, frame_);
    ASSERT_EQ(renGetLightSet(0).lightCount, 2);
    server.reset(); // the sets go with the server
    EXPECT_EQ(renGetLightSet(0).lightCount, 0);
}

renOccluderShape Shape(uint8_t type, float x, float y, float z) {
    renOccluderShape s{};
    s.shapeType = type;
    s.local = Mat44_Identity();
    s.local.r[3] = Vec4_Set(x, y, z, 1.0f);
    s.joint = Mat44_Identity();
    s.radius = 0.25f;
    s.halfHeight = 0.5f;
    return s;
}

// 70 capsules in front of the camera, more than the 64 the lists keep.
void SeventyCapsules(const Frustum& frustum, renCapsuleOccluder* out, int32_t* stored) {
    // Two calls of 35 share the stored count, which carries on from one to the next. Starting from
    // 0, the first fills 35 places and the second has room for 29 more before the 64 are used up,
    // so it returns false.
    std::vector<renOccluderShape> shapes(70, Shape(2, 0.0f, 0.0f, -5.0f));
    renCollectCapsuleOccluders(shapes.data(), 35, frustum, out, stored);
    EXPECT_FALSE(renCollectCapsuleOccluders(shapes.data() + 35, 35, frustum, out, stored));
}

TEST_F(RenLightLists, CapsuleOccludersFromCapsulesAndSpheresInView) {
    Frustum frustum;
    Frustum_InitPerspective(&frustum, Mat44_Identity(), 1.0f, 1.0f, 0.1f, 100.0f);
    std::vector<renOccluderShape> shapes = {
        Shape(2, 0.0f, 0.0f, -5.0f), // a capsule
        Shape(0, 1.0f, 0.0f, -5.0f), // a sphere
        Shape(6, 2.0f, 0.0f, -5.0f), // a core sphere
        Shape(1, 0.0f, 1.0f, -5.0f), // neither: skipped
        Shape(3, 0.0f, 2.0f, -5.0f), // neither
        Shape(2, 0.0f, 0.0f, 50.0f), // behind the camera
    };
    // The joint turns the capsule a quarter about y and scales by 2; the scale is dropped.
    shapes[0].joint.r[0] = Vec4_Set(0, 0, -2, 0);
    // The joint's rows send x to -z and z to +x, each with length 2. With that scale the local
    // offset of 5 would land at z = -10; with it dropped, the capsule's centre is at z = -5.
    shapes[0].joint.r[1] = Vec4_Set(0, 2, 0, 0);
    shapes[0].joint.r[2] = Vec4_Set(2, 0, 0, 0);
    shapes[0].local.r[3] = Vec4_Set(5.0f, 0.0f, 0.0f, 1.0f); // turned to (0, 0, -5)
    renCapsuleOccluder out[kRenCapsuleOccluderCapacity];
    int32_t stored = 0;
    EXPECT_TRUE(renCollectCapsuleOccluders(shapes.data(), static_cast<int32_t>(shapes.size()), frustum, out,
                                           &stored));
    // The capsule, the sphere and the core sphere are stored, in the order of the shapes.
    ASSERT_EQ(stored, 3);
    // The capsule runs along its turned x axis (0, 0, -1), half a unit each way of its centre.
    EXPECT_NEAR(out[0].length, 1.0f, 1e-5f);
    EXPECT_NEAR(out[0].segment[2], -1.0f, 1e-5f);
    EXPECT_NEAR(out[0].start[0], 0.0f, 1e-5f);
    // The segment starts half a unit before the centre, at -5 + 0.5 = -4.5, and runs one unit
    // along -z to -5.5.
    EXPECT_NEAR(out[0].start[2], -4.5f, 1e-5f);
    EXPECT_EQ(out[0].radius, 0.25f);
    // A sphere is stored as a very short capsule, 0.001 each way of its centre, so its segment
    // still has a direction. With the centre at x = 1 the start is at 0.999.
    EXPECT_NEAR(out[1].length, 0.002f, 1e-6f);
    EXPECT_NEAR(out[1].start[0], 0.999f, 1e-6f);

    // Through the lists: view 0 keeps 64 of 70, other views none.
    renSetCapsuleOccluderSource(&SeventyCapsules);
    Lights l;
    l.Add(0, false);
    renLightList list;
    ASSERT_TRUE(renBuildViewLightList(&list, l.Inputs(), TestLightView(0), frame_));
    EXPECT_EQ(list.capsuleCount, kRenCapsuleOccluderCapacity);
    ASSERT_NE(list.capsules, nullptr);
    // The last place is checked to show that the list is filled to its end and not merely counted
    // as full.
    EXPECT_NEAR(list.capsules[63].start[2], -5.0f, 1e-5f);
    ASSERT_TRUE(renBuildViewLightList(&list, l.Inputs(), TestLightView(2), frame_));
    EXPECT_EQ(list.capsuleCount, 0);
    EXPECT_EQ(list.capsules, nullptr);
    // The source is global, so it is taken out again to keep the seventy capsules from reaching
    // lists built later.
    renSetCapsuleOccluderSource(nullptr);
}

} // namespace
