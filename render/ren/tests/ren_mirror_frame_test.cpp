// A frame with a test camera and a registered mirror: the mirror view goes up, the frame's view
// list holds the mirror views and the reflection passes, and the reflection pass reaches the
// device as dispatches of at most 65,535 groups; SSSS splits its tiles the same way.
#include "core/memory/frame_allocator.h"
#include "render/dx11/dx_execute.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_shader.h"
#include "render/dx11/tests/dx_test_support.h"
#include "render/ren/ren_mirror_view.h"
#include "render/ren/ren_pass_ssss.h"
#include "render/ren/ren_passes.h"
#include "render/ren/ren_reflection.h"
#include "render/ren/ren_refraction.h"
#include "render/ren/ren_targets.h"
#include "render/ren/ren_view.h"
#include "render/ren/tests/ren_test_targets.h"
#include "render/textures/mirror.h"
#include "render/textures/portal_list.h"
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

// Runs single passes of a frame on the headless device and checks which compute dispatches come
// out. The fixture prepares frame memory and a context; Run records one view's pass into the
// context's command list, and ExecuteDispatches plays that list and reads the group counts from
// the call log. The portal list, the mirror view, the reflection inputs and the SSSS settings are
// shared by the tests, so TearDown resets them. The compute shader here is a minimal program with
// a 1 x 1 x 1 thread group; passes hold plain pointers to it, so a test clears those pointers
// before the shader goes out of scope.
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
        DxShader_WaitBuilt(&shader);
    }
    ~ComputeShader() { DxShader_Reset(&shader); }
};

class RenMirrorFrame : public dxtest::DxTest {
protected:
    void SetUp() override {
        DxTest::SetUp();
        // A failure here ends SetUp and gtest skips the test body, which would otherwise use a
        // null context.
        ASSERT_TRUE(rentest::StartPassFrame(&memory_, &frame_, &context_));
        renPortalList::Init();
        renMirrorView_Reset();
    }
    // Tests register a mirror from their own stack, so no entry of the list may be left for the
    // next test.
    void TearDown() override {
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
    // Returns the first view with this pass id, or null when there is none. Run dereferences its
    // argument, so the id has to be in the frame's list.
    renFrameView* FindView(int32_t passId) const {
        for (int32_t i = 0; i < renFrameViewCount(); ++i)
            if (renGetFrameView(i)->passId == static_cast<uint32_t>(passId)) return renGetFrameView(i);
        return nullptr;
    }
    // The view's pass id selects the slot, and Prepare has to come before Execute, as both work on
    // the same view. This records commands; the device sees them in ExecuteDispatches.
    void Run(renFrameView* view) {
        renPassSlot* slot = renGetPassSlot(static_cast<int32_t>(view->passId));
        renPassContext pass{context_.get()};
        slot->pass->Prepare(*view);
        slot->pass->Execute(pass, *view, *slot);
    }
    std::vector<std::pair<uint64_t, uint64_t>> ExecuteDispatches() {
        d3d11::ResetDiagnostics();
        // Logging is on only while the list is played, so device calls made during setup are not
        // counted.
        d3d11::SetCallLogging(true);
        DxCommandList_Execute(&context_->list, DxGetImmediateContext());
        d3d11::SetCallLogging(false);
        // Starts a new recording, so a second Run in the same test is counted without the commands
        // of the first.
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
    const float plane[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    const int32_t kind = 1;
    // The plane is y = 0 with its normal pointing up, and the camera below is placed 3 units above
    // it.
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
    // Taken from the mirror view, so renMirrorView_Update has to run before the frame's views are
    // built.
    shape.mirrorVisible = renMirrorView_Get().active != 0;
    renBuildFrameViews(shape);
    const std::vector<int32_t> ids = ViewIds();
    for (const int32_t id : {73, 75, 77, 78, 79})
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << "view " << id;
    EXPECT_STREQ(renGetPassSlot(78)->pass->ClassName(), "PassReflection");
    EXPECT_STREQ(renGetPassSlot(79)->pass->ClassName(), "PassWaitForReflection");

    ComputeShader shader;
    auto* reflection = static_cast<PassReflection*>(renGetPassSlot(78)->pass);
    reflection->shaders[0] = &shader.shader;
    renReflectionPassInputsRef().tileGroups[0] = 400;
    renReflectionPassInputsRef().tileGroups[1] = 500; // 200,000 groups
    Run(FindView(78));
    Run(FindView(79));
    // 400 x 500 is 200,000 groups: three dispatches of 65,535 make 196,605 and the last takes the
    // remaining 3,395. The wait pass adds none.
    const std::vector<std::pair<uint64_t, uint64_t>> want = {{65535, 1}, {65535, 1}, {65535, 1}, {3395, 1}};
    EXPECT_EQ(ExecuteDispatches(), want);
    // The pass lives until TearDown, but the shader is a local of this test.
    reflection->shaders[0] = nullptr;
}

TEST_F(RenMirrorFrame, SsssDispatchesBothDirectionsInChunksOrCopiesWhenOrthographic) {
    ComputeShader h, v, plain;
    auto* ssss = static_cast<PassSSSS*>(renGetPassSlot(64)->pass);
    ASSERT_STREQ(ssss->ClassName(), "PassSSSS");
    ssss->horizontal = &h.shader;
    ssss->vertical = &v.shader;
    ssss->verticalPlain = &plain.shader;
    renSsssSettingsRef().tiles[0] = 350;
    renSsssSettingsRef().tiles[1] = 200; // 70,000 tiles
    renView view;
    view.projection.r[1] = Vec4_Set(0.0f, 2.0f, 0.0f, 0.0f);
    view.projection.r[2] = Vec4_Set(0.0f, 0.0f, 1.0f, 1.0f); // perspective
    renBeginFrameViews();
    renAddView(64, -1, &view);
    Run(renGetFrameView(renFrameViewCount() - 1));
    // 350 x 200 is 70,000 tiles, split into 65,535 and 4,465. The pair appears twice, once for
    // each direction.
    const std::vector<std::pair<uint64_t, uint64_t>> both = {{65535, 1}, {4465, 1}, {65535, 1}, {4465, 1}};
    EXPECT_EQ(ExecuteDispatches(), both);

    // Orthographic: the copy path, then only the vertical pass.
    view.projection = Mat44_Identity();
    // The frame view refers to the local view, so the same entry can be run again and sees the
    // changed projection.
    Run(renGetFrameView(renFrameViewCount() - 1));
    const std::vector<std::pair<uint64_t, uint64_t>> vertical = {{65535, 1}, {4465, 1}};
    EXPECT_EQ(ExecuteDispatches(), vertical);
    ssss->horizontal = ssss->vertical = ssss->verticalPlain = nullptr;
}

} // namespace
