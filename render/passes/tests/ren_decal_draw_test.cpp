// Decal draws: a recorded decal becomes a draw item, packet and draw-list entry in each decal
// bucket of the frame that takes it, and the list's recording draws the shared cube in that
// pass; the depth range and the item's state bits by where the camera stands.
#include "render/ren/scene/ren_decal_server.h"

#include "core/memory/frame_allocator.h"
#include "framework/server/tests/svr_test_support.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_execute.h"
#include "render/passes/tests/ren_pass_frame_fixture.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/draw/ren_buckets.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/views/ren_passes.h"
#include "shim/d3d11/context.h"
#include "shim/d3d11/diagnostics.h"
#include "shim/d3d11/resources.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using d3d11::Method;

Mat44 Box(float sx, float sy, float sz, float x, float y, float z) {
    return Mat44_FromRows(Vec4_Set(sx, 0, 0, 0), Vec4_Set(0, sy, 0, 0), Vec4_Set(0, 0, sz, 0),
                          Vec4_Set(x, y, z, 1));
}

TEST(RenDecalDepth, TheBoxRangeOnTheCameraAxisAndTheCameraInside) {
    const Mat44 camera = Mat44_Identity(); // at the origin, looking along +z
    const struct {
        const char* what;
        Mat44 world;
        float near, far;
        float minimum, maximum;
        bool inside;
    } rows[] = {
        {"ahead", Box(2, 2, 2, 0, 0, 10), 0.0f, 100.0f, 0.09f, 0.11f, false},
        {"around the camera", Box(4, 4, 4, 0, 0, 0), 1.0f, 101.0f, 0.0f, 0.01f, true},
        {"past the far clip", Box(2, 2, 2, 0, 0, 200), 0.0f, 100.0f, 1.0f, 1.0f, false},
        {"zero span takes the whole range", Box(2, 2, 2, 0, 0, 10), 5.0f, 5.0f, 0.0f, 1.0f, false},
        {"a turned box",
         Mat44_FromRows(Vec4_Set(0, 0, 4, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(-1, 0, 0, 0),
                        Vec4_Set(0, 0, 10, 1)),
         0.0f, 100.0f, 0.08f, 0.12f, false},
    };
    for (const auto& row : rows) {
        const renDecalDepthRange r = renDecal_DepthBounds(row.world, camera, row.near, row.far);
        EXPECT_NEAR(r.minimum, row.minimum, 1e-5f) << row.what;
        EXPECT_NEAR(r.maximum, row.maximum, 1e-5f) << row.what;
        EXPECT_EQ(r.cameraInside, row.inside) << row.what;
    }
}

// A device, the pass objects and the test camera's frame views; the decal server's records.
class RenDecalDraw : public dxtest::DxTest {
protected:
    void SetUp() override {
        DxTest::SetUp();
        ASSERT_TRUE(rentest::StartPassFrame(&memory_, &frame_, &context_));
        renBeginFrameViews();
        renGpuSlotTable::Reset();
        renGpuSlotTable::Init();
        svrtest::StartMemory();
        ASSERT_TRUE(FrameRegion_Init(1u << 20)); // the pairs' commands, packets and records
        ASSERT_TRUE(renDecalMesh_Create());
        vertex_ = std::make_unique<rentest::TestShader>(d3d11::D3D11_SHVER_VERTEX_SHADER);
        pixel_ = std::make_unique<rentest::TestShader>(d3d11::D3D11_SHVER_PIXEL_SHADER);
        renDrawList().Init();
    }
    void TearDown() override {
        renDrawList().Clear();
        renDrawList().Release();
        renDecalMesh_Release();
        renGpuSlotTable::Reset();
        FrameRegion_Release();
        vertex_.reset();
        pixel_.reset();
        rentest::StopPassFrame(&context_);
        DxTest::TearDown();
    }

    // The test camera's main view with the scene's passes, so their buckets exist.
    void BuildFrame() {
        ASSERT_EQ(rentest::UpdateTestCamera(frame_.get()), 0);
        renFrameShape shape{};
        shape.mainView = true;
        shape.mainPassFlags = 4; // the scene
        renBeginFrameViews();
        renSetCurrentView(renGetFixedView(0)); // the last frame's end leaves the main view current
        renBuildFrameViews(shape);
        // As the frame's draw-job launch makes them.
        for (int32_t i = 0; i < renFrameViewCount(); ++i) {
            renFrameView* v = renGetFrameView(i);
            v->bucket = nullptr;
            renBucketForView(v, nullptr);
        }
        for (int32_t i = 0; i < renDrawBucketCount(); ++i) {
            renDrawBucket* bucket = renGetDrawBucket(i);
            const auto* view = static_cast<const renView*>(bucket->currentView);
            const Mat44 camera = view != nullptr ? view->camera : Mat44_Identity();
            for (int row = 0; row < 4; ++row) Vec4_Store(camera.r[row], &bucket->camera[row * 4]);
        }
    }
    // The sample level's decal (type and projection bytes 0, opacity 0.8, angle 30 and range 15,
    // layer 1) with a variant that has shaders for every pass slot but `missingSlot`.
    void RecordSampleDecal(const Mat44& world, int32_t missingSlot = -1) {
        pairs_.assign(32, renShaderPair{&vertex_->shader, &pixel_->shader});
        set_ = renShaderSet{0, missingSlot < 0 ? 0xFFFFFFFFu : ~(1u << missingSlot), pairs_.data()};
        const float origin[3] = {};
        renDecalFrame_Begin(origin);
        renDecalState decal;
        decal.world = world;
        decal.opacity = 0.8f;
        decal.angle = 30.0f;
        decal.angleRange = 15.0f;
        decal.layer = 1;
        decal.variant = &set_;
        ASSERT_EQ(renDecalFrame_Update(&decal, 0.0f, false, false), eRenDecalUpdate::kDrawn);
        renDecalFrame_End();
    }
    // The entries of the list that draw a packet, with their pass ids.
    static std::vector<const tb::DrawList::Entry*> DrawEntries() {
        std::vector<const tb::DrawList::Entry*> out;
        tb::DrawList& list = renDrawList();
        for (uint32_t i = 0; i < list.Count(); ++i)
            if (list.Entries()[i].kind == tb::DrawList::kDrawPacket) out.push_back(&list.Entries()[i]);
        return out;
    }

    std::vector<uint8_t> memory_;
    std::unique_ptr<dmaVectorContext> frame_;
    std::unique_ptr<DxGfxContext> context_;
    std::unique_ptr<rentest::TestShader> vertex_, pixel_;
    std::vector<renShaderPair> pairs_;
    renShaderSet set_{};
};

TEST_F(RenDecalDraw, TheSampleDecalIsDrawnInItsDecalPassWithTheCube) {
    BuildFrame();
    RecordSampleDecal(Box(2, 2, 2, 0, 0, 10));
    const uint64_t before = renDecal_DrawEntries();
    renDecal_DrawJob(0, kRenDecalJobRecords);
    const std::vector<const tb::DrawList::Entry*> entries = DrawEntries();
    ASSERT_FALSE(entries.empty()) << "the pair made no entry";
    EXPECT_EQ(renDecal_DrawEntries(), before + entries.size());
    bool inProjEnv = false;
    for (const tb::DrawList::Entry* e : entries) {
        ASSERT_NE(e->view, nullptr);
        // Type 0 and projection 0: only buckets taking projection mask 128 and type mask 1.
        EXPECT_NE(renBucketMaskForPass(static_cast<int32_t>(e->view->passId)) & 128u, 0u) << e->view->passId;
        inProjEnv = inProjEnv || e->view->passId == 30;
        const renDecalRecord& r = *renDecal_GetRecord(0);
        EXPECT_EQ(e->key, renDecal_SortKey(e->view->sequence, r, 0));
        EXPECT_EQ((e->key >> 47) & 31u, 1u) << "the layer";
        const auto* packet = static_cast<const renDrawPacket*>(e->target);
        EXPECT_EQ(packet->shader, &vertex_->shader);
        EXPECT_EQ(packet->item->partShaders->indexCount, kRenDecalIndexCount);
        EXPECT_EQ(packet->item->drawRecord, renDecalMesh_Streams()) << "the cube's vertex streams";
        // Outside the box: the depth bounds apply, bits 0x300 set, no 0x100000 (not mirrored).
        EXPECT_EQ(packet->stateKey & 0x300u, 0x300u);
        EXPECT_EQ(packet->stateKey & 0x300000u, 0u);
        EXPECT_GT(packet->rangeLow, 0.0f);
        EXPECT_LT(packet->rangeLow, packet->rangeHigh);
        const auto* draw = reinterpret_cast<const renDecalDrawRecord*>(packet->targetState[0]);
        ASSERT_NE(draw, nullptr);
        ASSERT_NE(draw->constants, nullptr);
        EXPECT_EQ(draw->depthState[0], kRenDecalDepthState[0]);
        EXPECT_EQ(draw->depthBounds, 1);
        ASSERT_NE(draw->perDraw, nullptr);
        EXPECT_EQ(packet->targetState[1], reinterpret_cast<uintptr_t>(draw->perDraw)) << "resource C";
        EXPECT_EQ(reinterpret_cast<uintptr_t>(draw->perDraw) % 64, 0u);
    }
    EXPECT_TRUE(inProjEnv) << "pass 30 \"DecalsProjEnv\" draws it";

    rentest::ExecuteRecordedList(renDrawList(), frame_.get());
    size_t cubes = 0;
    const DxVertexStream* streams = renDecalMesh_Streams();
    ASSERT_NE(streams, nullptr);
    ASSERT_NE(streams[0].buffer->buffer, nullptr);
    const uint64_t corners = streams[0].buffer->buffer->LayerId();
    for (const d3d11::CallRecord& call : d3d11::GetCallLog()) {
        if (call.method != Method::kDrawIndexed || call.args[0] != kRenDecalIndexCount) continue;
        ++cubes;
        // Each cube draws from the corners' buffer in input slot 0.
        d3d11::DrawSnapshot snapshot;
        ASSERT_TRUE(d3d11::GetDrawSnapshot(call.snapshot, &snapshot));
        ASSERT_FALSE(snapshot.vertexBuffers.empty());
        EXPECT_EQ(snapshot.vertexBuffers[0].slot, 0u);
        EXPECT_EQ(snapshot.vertexBuffers[0].id, corners);
    }
    EXPECT_EQ(cubes, entries.size()) << "one cube of 36 indices per entry reaches the device";
}

TEST_F(RenDecalDraw, NoEntryWithoutShadersAndTheCameraInsideFlipsTheBits) {
    BuildFrame();
    // The variant without pass 30's shader slot: that bucket gets nothing, others still may.
    const int32_t slot30 = renGetPassDesc(30).defaultState & 0x1F;
    RecordSampleDecal(Box(2, 2, 2, 0, 0, 10), static_cast<int32_t>(slot30));
    renDecal_DrawJob(0, kRenDecalJobRecords);
    for (const tb::DrawList::Entry* e : DrawEntries()) EXPECT_NE(e->view->passId, 30u);

    // The camera inside the box: no depth bounds, and 0x100000 for an unmirrored decal.
    renDrawList().Clear();
    RecordSampleDecal(Box(4, 4, 4, 0, 0, 0.5f));
    renDecal_DrawJob(0, kRenDecalJobRecords);
    const std::vector<const tb::DrawList::Entry*> inside = DrawEntries();
    ASSERT_FALSE(inside.empty());
    for (const tb::DrawList::Entry* e : inside) {
        const auto* packet = static_cast<const renDrawPacket*>(e->target);
        EXPECT_EQ(packet->stateKey & 0x300000u, 0x100000u);
        EXPECT_EQ(reinterpret_cast<const renDecalDrawRecord*>(packet->targetState[0])->depthBounds, 0);
    }
}

// A worker's frame block taken last frame lies in the other half of the frame region, which the
// render side may still read or the next frame reuses: the job's packets come from this frame's.
TEST_F(RenDecalDraw, TheJobTakesItsPacketsFromThisFramesMemory) {
    BuildFrame();
    RecordSampleDecal(Box(2, 2, 2, 0, 0, 10));
    ASSERT_NE(FrameBlockAllocator::Alloc(64, 64), nullptr); // this thread's block, this frame
    FrameRegion_Swap();
    const BumpRange& current = FrameRegion_Current()->range;
    renDecal_DrawJob(0, kRenDecalJobRecords);
    const std::vector<const tb::DrawList::Entry*> entries = DrawEntries();
    ASSERT_FALSE(entries.empty());
    for (const tb::DrawList::Entry* e : entries) {
        const auto at = reinterpret_cast<uint64_t>(e->target);
        EXPECT_GE(at, current.base);
        EXPECT_LT(at, current.limit) << "the packet lies in last frame's half";
    }
}

} // namespace
