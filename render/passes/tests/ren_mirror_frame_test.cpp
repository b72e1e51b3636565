// A frame with a test camera and a registered mirror: the mirror view goes up, the frame's view
// list holds the mirror views and the reflection passes, and the reflection pass reaches the
// device as dispatches of at most 65,535 groups; SSSS splits its tiles the same way.
#include "core/memory/frame_allocator.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_execute.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_shader.h"
#include "render/dx11/tests/dx_test_support.h"
#include "render/passes/ren_pass_forward_plus.h"
#include "render/passes/ren_pass_ssss.h"
#include "render/passes/tests/ren_test_targets.h"
#include "render/ren/lights/ren_light_set.h"
#include "render/ren/reflections/ren_mirror_view.h"
#include "render/ren/reflections/ren_reflection.h"
#include "render/ren/reflections/ren_refraction.h"
#include "render/ren/ren_shader.h"
#include "render/ren/views/ren_gpu_labels.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_scene.h"
#include "render/ren/views/ren_targets.h"
#include "render/ren/views/ren_view.h"
#include "render/textures/mirror.h"
#include "render/textures/portal_list.h"
#include "shim/d3d11/context.h"
#include "shim/d3d11/diagnostics.h"
#include "shim/d3d11/shader_bytecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using rentest::kHeight;
using rentest::kWidth;

// Runs three frame passes on the headless device and checks what they record: mirror reflection,
// the wait after it, and SSSS. The fixture starts a pass frame with a command context, and tests
// add frame views, prepare and execute a view's pass into that context, then replay the command
// list with call logging on and compare the logged dispatches with the expected ones. Pass
// settings, light sets, portals and the active mirror are global, so SetUp and TearDown put them
// back around each test. The small shader wrapper gives the passes a real compute shader to
// dispatch.
struct ComputeShader {
    DxShader shader{};
    ComputeShader() {
        d3d11::ShaderProgram p;
        p.type = d3d11::D3D11_SHVER_COMPUTE_SHADER;
        p.name = "test";
        p.threadGroup[0] = p.threadGroup[1] = p.threadGroup[2] = 1;
        const std::vector<uint8_t> blob = d3d11::WriteShaderBlob(p);
        shader.kind = kDxShaderCompute;
        DxShader_CreateFromBytecode(&shader, blob.data(), blob.size());
        // The tests put this shader in a pass and dispatch it at once, so the constructor returns
        // only after the build has ended.
        DxShader_WaitBuilt(&shader);
    }
    ~ComputeShader() { DxShader_Reset(&shader); }
};

class RenMirrorFrame : public dxtest::DxTest {
protected:
    void SetUp() override {
        DxTest::SetUp();
        ASSERT_TRUE(rentest::StartPassFrame(&memory_, &frame_, &context_));
        renPortalList::Init();
        renMirrorView_Reset();
    }
    // Puts back the globals that the tests point at their own local variables, such as light set 1
    // and the shared samplers, before the pass frame itself is stopped.
    void TearDown() override {
        renSetLightSet(1, nullptr);
        renPassSettingsRef().sharedSamplers[0] = renPassSettingsRef().sharedSamplers[1] = nullptr;
        renPortalList::Clear();
        renMirrorView_Reset();
        renReflectionPassInputsRef() = {};
        renSsssSettingsRef() = {};
        rentest::StopPassFrame(&context_);
        DxTest::TearDown();
    }
    std::vector<int32_t> ViewIds() const {
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < renFrameViewCount(); ++i)
            ids.push_back(static_cast<int32_t>(renGetFrameView(i)->passId));
        return ids;
    }
    // Returns the first view whose pass id matches, or null when the frame has none, so callers
    // check the result before using it.
    renFrameView* FindView(int32_t passId) const {
        for (int32_t i = 0; i < renFrameViewCount(); ++i)
            if (renGetFrameView(i)->passId == static_cast<uint32_t>(passId)) return renGetFrameView(i);
        return nullptr;
    }
    // Looks up the pass by the view's own id and calls Prepare before Execute. This only records
    // into the context's list; nothing reaches the device until ExecuteDispatches replays it.
    void Run(renFrameView* view) {
        renPassSlot* slot = renGetPassSlot(static_cast<int32_t>(view->passId));
        renPassContext pass{context_.get()};
        slot->pass->Prepare(*view);
        slot->pass->Execute(pass, *view, *slot);
    }
    // Replays the recorded list and returns the X and Y group counts of each dispatch, in call
    // order. Logging covers just the replay, so calls made during setup don't count. The log stays
    // readable afterwards, which the SSSS test uses to inspect the bindings.
    std::vector<std::pair<uint64_t, uint64_t>> ExecuteDispatches() {
        d3d11::ResetDiagnostics();
        d3d11::SetCallLogging(true);
        DxCommandList_Execute(&context_->list, DxGetImmediateContext());
        d3d11::SetCallLogging(false);
        // Reopens the context for recording, so that a test can run another pass and call this
        // function again.
        context_->BeginFrame(frame_.get());
        std::vector<std::pair<uint64_t, uint64_t>> out;
        for (const d3d11::CallRecord& r : d3d11::GetCallLog())
            if (r.method == d3d11::Method::kDispatch) out.emplace_back(r.args[0], r.args[1]);
        return out;
    }

    std::vector<uint8_t> memory_;
    std::unique_ptr<dmaVectorContext> frame_;
    std::unique_ptr<DxGfxContext> context_;
};

TEST_F(RenMirrorFrame, AMirrorInViewBringsTheMirrorViewsAndTheReflectionDispatches) {
    uint8_t record[kMirrorRecordBytes] = {};
    // The plane y = 0 with its normal pointing up. The camera below stands at height 3, on the
    // side the normal points to.
    const float plane[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    const int32_t kind = 1;
    std::memcpy(record + 0x1C, plane, sizeof plane);
    std::memcpy(record + 0x48, &kind, 4);
    int owner = 0;
    tMirror mirror(&owner, record, sizeof record);
    ASSERT_TRUE(renPortalList::Add(&mirror));
    renMirrorCamera camera;
    camera.camera.r[3] = Vec4_Set(0.0f, 3.0f, 0.0f, 1.0f);
    camera.viewKind = 4;
    renMirrorView_Update(&camera);
    ASSERT_EQ(renMirrorView_Get().active, 1);

    renFrameShape shape{};
    shape.mainView = true;
    shape.mainPassFlags = 4;
    // Taken from the mirror view's state, so the camera update has to come before the frame's
    // views are built.
    shape.mirrorVisible = renMirrorView_Get().active != 0;
    renBuildFrameViews(shape);
    const std::vector<int32_t> ids = ViewIds();
    for (const int32_t id : {73, 75, 77, 78, 79})
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << "view " << id;
    // The reflected geometry's table carries the active mirror's plane.
    const renFrameView* reflected = FindView(77);
    ASSERT_NE(reflected, nullptr);
    ASSERT_NE(reflected->vertexData, nullptr);
    float tablePlane[4];
    // The view's vertex data is an array of table pointers; the first table holds the plane as
    // four floats from byte 1392.
    std::memcpy(tablePlane,
                static_cast<const uint8_t*>(static_cast<const void* const*>(reflected->vertexData)[0]) + 1392,
                sizeof tablePlane);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tablePlane[i], plane[i]) << i;
    // So does the mirror stencil's 72-byte table, at its start.
    const renFrameView* stencil = FindView(75);
    ASSERT_NE(stencil, nullptr);
    ASSERT_NE(stencil->vertexData, nullptr);
    std::memcpy(tablePlane, static_cast<const void* const*>(stencil->vertexData)[0], sizeof tablePlane);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tablePlane[i], plane[i]) << i;
    EXPECT_STREQ(renGetPassSlot(78)->pass->ClassName(), "PassReflection");
    EXPECT_STREQ(renGetPassSlot(79)->pass->ClassName(), "PassWaitForReflection");

    ComputeShader shader;
    auto* reflection = static_cast<PassReflection*>(renGetPassSlot(78)->pass);
    // The pass keeps a plain pointer to a shader on this test's stack, which is why the slot is
    // cleared again at the end, before the shader is destroyed.
    reflection->shaders[0] = &shader.shader;
    renReflectionPassInputsRef().tileGroups[0] = 400;
    renReflectionPassInputsRef().tileGroups[1] = 500; // 200,000 groups
    Run(FindView(78));
    Run(FindView(79));
    // 400 x 500 = 200,000 groups, split as 3 x 65,535 = 196,605 plus a remainder of 3,395.
    // Direct3D 11 allows at most 65,535 groups per dimension in one dispatch. The list also shows
    // that the wait pass adds no dispatch of its own.
    const std::vector<std::pair<uint64_t, uint64_t>> want = {{65535, 1}, {65535, 1}, {65535, 1}, {3395, 1}};
    EXPECT_EQ(ExecuteDispatches(), want);
    reflection->shaders[0] = nullptr;
}

// Each frame start takes a fresh word of the frame's array for the pass.
TEST_F(RenMirrorFrame, TheReflectionPassTakesAFrameWordAtEachFrameStart) {
    renFrameView view{};
    tb::Pass* pass = renGetPassSlot(78)->pass;
    pass->BeginFrame(view);
    const uint32_t first = renReflectionFrameWord();
    pass->BeginFrame(view);
    const uint32_t second = renReflectionFrameWord();
    EXPECT_NE(first & 0x80000000u, 0u);
    EXPECT_NE(first, second);
    // No command list has run since the word was taken, so it must still read zero.
    EXPECT_EQ(renGpuLabelValue(second), 0u);
}

// The tables of a dispatch: the resolved reflections this frame's screen-space pass wrote (the
// pair alternates with the frame), the G-buffer table of the view's lighting index and the
// ambient volumes of its light set with the shared samplers.
TEST_F(RenMirrorFrame, TheReflectionTablesTakeThisFramesResolvedTargetAndTheViewsLightSet) {
    // Only the addresses matter: they stand for sampler handles and are compared as pointers.
    int samplers[2];
    renPassSettingsRef().sharedSamplers[0] = &samplers[0];
    renPassSettingsRef().sharedSamplers[1] = &samplers[1];
    renAmbientVolume volume;
    volume.hasMain = true;
    renLightSet set;
    set.ambientVolumeCount = 1;
    set.ambientVolumes = &volume;
    renSetLightSet(1, &set); // index 0 keeps the empty set
    renView record;
    // Must match the index the light set was stored under above, or the tables would be built from
    // another set.
    record.lightingIndex = 1;
    const DxTexture* fallback = renDefaultTexture(kRenDefault2D);
    const void* placeholder = fallback != nullptr ? fallback->srv : nullptr;
    // Two frames cover both parities: an even one expects target 43 - 0 = 43, an odd one 43 - 1 =
    // 42.
    for (int frame = 0; frame < 2; ++frame) {
        renBeginFrameViews(); // flips the frame parity
        renAddView(78, -1, &record);
        const renReflectionTables t =
            renBuildReflectionTables(context_.get(), *renGetFrameView(renFrameViewCount() - 1));
        ASSERT_NE(t.block, nullptr);
        const DxRenderTarget* resolved = renGetTargetDescriptor(43 - (renFrameParity() & 1), false);
        ASSERT_NE(resolved, nullptr);
        const void* handle;
        // The handle sits 24 bytes into the part of the block that starts at 3968, so at byte
        // 3992.
        std::memcpy(&handle, t.block + 3968 + 24, sizeof handle);
        EXPECT_EQ(handle, resolved->srv) << "frame " << frame;

        std::vector<uint8_t> gbuffer(kRenGBufferBlockBytes);
        // The expected table comes from the same fill function, so the comparison checks which
        // inputs the pass chose, not the table's layout. The two shared samplers go to slots 0 and
        // 2; slot 1 keeps its default.
        renGBufferInputs inputs;
        inputs.placeholder = placeholder;
        inputs.samplers[0] = &samplers[0];
        inputs.samplers[2] = &samplers[1];
        renFillGBufferSRT(gbuffer.data(), 1, false, inputs);
        EXPECT_EQ(std::memcmp(t.gbuffer, gbuffer.data(), gbuffer.size()), 0);

        std::vector<uint8_t> volumes(kRenAmbientVolumesBlockBytes);
        renFillAmbientVolumesSRT(volumes.data(), &volume, 1, renLightingEnvironment_Get(1), placeholder,
                                 nullptr);
        const void* shared[2] = {&samplers[0], &samplers[1]};
        // The two shared sampler pointers take the last 16 bytes of the block, 8 bytes each. They
        // are written after the fill so that it can't overwrite them.
        std::memcpy(volumes.data() + kRenAmbientVolumesBlockBytes - 16, shared, sizeof shared);
        EXPECT_EQ(std::memcmp(t.volumes, volumes.data(), volumes.size()), 0);
        int32_t count;
        // The block starts with its volume count, so this also rules out two equally empty tables
        // passing the comparison.
        std::memcpy(&count, t.volumes, 4);
        EXPECT_EQ(count, 1);
    }
}

TEST_F(RenMirrorFrame, SsssDispatchesBothDirectionsInChunksOrCopiesWhenOrthographic) {
    ComputeShader h, v, plain;
    auto* ssss = static_cast<PassSSSS*>(renGetPassSlot(64)->pass);
    ASSERT_STREQ(ssss->ClassName(), "PassSSSS");
    ssss->horizontal = &h.shader;
    ssss->vertical = &v.shader;
    ssss->verticalPlain = &plain.shader;
    // Like the real shaders, they read views: the back end binds only the slots a shader reads.
    for (ComputeShader* c : {&h, &v, &plain}) c->shader.node->srvMask[0] = ~uint64_t{0};
    renSsssSettingsRef().tiles[0] = 350;
    renSsssSettingsRef().tiles[1] = 200; // 70,000 tiles
    renView view;
    view.projection.r[1] = Vec4_Set(0.0f, 2.0f, 0.0f, 0.0f);
    // The 1 in the last column carries view depth into clip-space w, which makes the projection
    // perspective; the identity matrix used later has 0 there.
    view.projection.r[2] = Vec4_Set(0.0f, 0.0f, 1.0f, 1.0f); // perspective
    auto* culling = static_cast<PassForwardPlus*>(renGetPassSlot(69)->pass);
    // The tile buffers must exist and be ready before the pass runs, because the bindings checked
    // below are their shader views.
    culling->CreateTileBuffers(kWidth, kHeight);
    for (const int32_t which : {kFpFineTileData, kFpFineTileList})
        DxBuffer::WaitReady(&renForwardPlusBuffer(which));
    renBeginFrameViews();
    renAddView(64, -1, &view);
    Run(renGetFrameView(renFrameViewCount() - 1));
    // 350 x 200 = 70,000 tiles split into 65,535 + 4,465, once for each of the two directions.
    const std::vector<std::pair<uint64_t, uint64_t>> both = {{65535, 1}, {4465, 1}, {65535, 1}, {4465, 1}};
    EXPECT_EQ(ExecuteDispatches(), both);
    // Every dispatch reads the culling's fine tiles.
    std::vector<uint64_t> tiles;
    for (const int32_t which : {kFpFineTileData, kFpFineTileList}) {
        const DxBuffer* objects = DxBuffer::GetObjects(&renForwardPlusBuffer(which));
        ASSERT_TRUE(objects != nullptr && objects->srv != nullptr);
        // The layer's id identifies the view object, and the snapshots below list bound resources
        // by the same ids.
        tiles.push_back(objects->srv->LayerId());
    }
    for (const d3d11::CallRecord& r : d3d11::GetCallLog()) {
        // The log holds every kind of call made during the replay; only dispatches are checked for
        // the tiles.
        if (r.method != d3d11::Method::kDispatch) continue;
        d3d11::DrawSnapshot snapshot;
        ASSERT_TRUE(d3d11::GetDrawSnapshot(r.snapshot, &snapshot));
        std::vector<uint64_t> bound;
        for (const d3d11::BoundSlot& b : snapshot.resources[d3d11::kStageCompute]) bound.push_back(b.id);
        for (const uint64_t id : tiles) EXPECT_NE(std::find(bound.begin(), bound.end(), id), bound.end());
    }

    // Orthographic: the copy path, then only the vertical pass.
    view.projection = Mat44_Identity();
    // Runs the same frame view again without adding a new one, so this step relies on the pass
    // seeing the projection just changed in the local view.
    Run(renGetFrameView(renFrameViewCount() - 1));
    const std::vector<std::pair<uint64_t, uint64_t>> vertical = {{65535, 1}, {4465, 1}};
    // Only one direction's two chunks remain, so the copy itself must not show up as a dispatch.
    EXPECT_EQ(ExecuteDispatches(), vertical);
    // The three shaders are locals, so the pass must let go of them before they are destroyed.
    ssss->horizontal = ssss->vertical = ssss->verticalPlain = nullptr;
}

} // namespace
