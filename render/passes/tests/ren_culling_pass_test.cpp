// The bounding-box culling pass: its constant block (camera view, a second culling view, open
// plane slots, set-up words), its depth steps and culling dispatches, the read-back copies; and a
// frame with a test camera whose culling, depth downsample, occlusion and luminance dispatches
// reach the headless device.
#include "render/dx11/dx_execute.h"
#include "render/passes/ren_pass_depth.h"
#include "render/passes/ren_pass_luminance.h"
#include "render/passes/ren_pass_ssao.h"
#include "render/passes/tests/ren_pass_frame_fixture.h"
#include "render/ren/culling/ren_culling.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/ren_srt.h"
#include "shim/d3d11/context.h"
#include "shim/d3d11/cpu_programs.h"
#include "shim/d3d11/diagnostics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using rentest::At;

// The camera library's stand-in: four planes whose distances carry the lens (near, then far
// steps), a view-projection of 2 at (0, 0) and the far distance at (3, 0); a lens with a
// negative near distance is refused.
bool LensProjection(const renCullView& view, Mat44* viewProjection, Frustum* planes) {
    if (view.nearDistance < 0.0f) return false;
    *viewProjection = Mat44_FromRows(Vec4_Set(2, 0, 0, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(0, 0, 1, 0),
                                     Vec4_Set(view.farDistance, 0, 0, 1));
    planes->count = 4;
    for (int32_t p = 0; p < 4; ++p)
        planes->planes[p] = Vec4_Set(1, 0, 0, view.nearDistance + view.farDistance * static_cast<float>(p));
    return true;
}

class RenCullPass : public rentest::PassFrame {
protected:
    void SetUp() override {
        PassFrame::SetUp();
        pass_ = static_cast<PassCullBoundingBoxes*>(renGetPassSlot(68)->pass);
        ASSERT_STREQ(pass_->ClassName(), "PassCullBoundingBoxes");
        renCullSettingsRef() = {};
    }
    void TearDown() override {
        for (const void*& s : pass_->shaders) s = nullptr;
        renCullSettingsRef() = {};
        PassFrame::TearDown();
    }
    PassCullBoundingBoxes* pass_ = nullptr;
};

TEST_F(RenCullPass, BlockOfTheCameraAndASecondView) {
    view_.view = Mat44_FromRows(Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(0, 0, 1, 0),
                                Vec4_Set(5, 6, 7, 1));
    view_.projection = Mat44_FromRows(Vec4_Set(2, 0, 0, 0), Vec4_Set(0, 3, 0, 0), Vec4_Set(0, 0, 1, 1),
                                      Vec4_Set(0, 0, -0.5f, 0));
    for (int32_t i = 0; i < 6; ++i) view_.frustum.planes[i] = Vec4_Set(0, 0, 1, static_cast<float>(i));
    renCullSettingsRef().rendererFlag = 9;
    pass_->SetObjectCounts(70000, 12);
    renAddView(68, 4, &view_);
    renFrameView* fv = renGetFrameView(renFrameViewCount() - 1);
    pass_->Prepare(*fv);
    const uint8_t* b = pass_->Block();
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(At<float>(b, 12), 5.0f); // the view, transposed: translation in column 3
    EXPECT_FLOAT_EQ(At<float>(b, 64), 2.0f);
    EXPECT_EQ(std::vector<int32_t>({At<int32_t>(b, 128), At<int32_t>(b, 132), At<int32_t>(b, 136)}),
              (std::vector<int32_t>{0, 6, 4}));
    EXPECT_FLOAT_EQ(At<float>(b, kRenCullPlaneBase + 16 * 5 + 12), 5.0f);
    for (int32_t slot : {6, 100, kRenCullPlanes - 1}) {
        EXPECT_FLOAT_EQ(At<float>(b, kRenCullPlaneBase + 16 * slot + 8), 0.0f) << slot;
        EXPECT_FLOAT_EQ(At<float>(b, kRenCullPlaneBase + 16 * slot + 12), kRenCullOpenPlane) << slot;
    }
    const uint32_t setup[8] = {1, 1, 0, 0, 0, 9, kRenCullMaxObjects, 12};
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(At<uint32_t>(b, kRenCullSetupWords + 4 * i), setup[i]) << i;
    EXPECT_EQ(pass_->RefusedObjects(), 70000u - kRenCullMaxObjects);
    // The draw side sees the counts of the last Prepare from the next view set-up on.
    EXPECT_EQ(pass_->PublishedCountB(), 0u);
    pass_->SetupView(*fv);
    EXPECT_EQ(pass_->PublishedCountB(), 12u);

    // A set culling view takes its view-projection and planes from the camera library (here a
    // double that hands back its lens in them): its header {first plane, count, the renderer's
    // value, 0}, its planes after the camera's, its rows at its index.
    EXPECT_EQ(pass_->Block(), b);
    std::vector<uint8_t> before(b, b + kRenCullBlockBytes);
    renCullView second;
    second.viewIndex = 3;
    second.nearDistance = 1.0f;
    second.farDistance = 50.0f;
    renCullSettingsRef().cullView = &second;
    renCullSettingsRef().cullViewValue = 21;
    pass_->EndFrame(*fv);
    EXPECT_EQ(std::memcmp(before.data(), b, kRenCullBlockBytes), 0) << "no camera library: nothing";
    renCullSettingsRef().cullProjection = &LensProjection;
    pass_->EndFrame(*fv);
    EXPECT_EQ(std::vector<int32_t>({At<int32_t>(b, 128 + 16 * 3), At<int32_t>(b, 132 + 16 * 3),
                                    At<int32_t>(b, 136 + 16 * 3), At<int32_t>(b, 140 + 16 * 3)}),
              (std::vector<int32_t>{6, 4, 21, 0}));
    for (int32_t p = 0; p < 4; ++p)
        EXPECT_FLOAT_EQ(At<float>(b, kRenCullPlaneBase + 16 * (6 + p) + 12), 1.0f + 50.0f * p) << p;
    EXPECT_FLOAT_EQ(At<float>(b, kRenCullPlaneBase + 16 * 10 + 12), kRenCullOpenPlane);
    for (int32_t p = 0; p < 6; ++p)
        EXPECT_FLOAT_EQ(At<float>(b, kRenCullPlaneBase + 16 * p + 12), static_cast<float>(p))
            << "camera " << p;
    // The rows are the view-projection transposed: 2 at (0, 0), the far distance in column 3.
    EXPECT_FLOAT_EQ(At<float>(b, kRenCullViewRowBase + 64 * 3), 2.0f);
    EXPECT_FLOAT_EQ(At<float>(b, kRenCullViewRowBase + 64 * 3 + 12), 50.0f);
    EXPECT_EQ(std::memcmp(before.data(), b, kRenCullHeaderBase + 16 * 3), 0)
        << "the camera's matrices and headers";
    // A second EndFrame appends again; an index past the 32 views or a refused lens writes
    // nothing.
    second.viewIndex = 4;
    pass_->EndFrame(*fv);
    EXPECT_EQ(At<int32_t>(b, 128 + 16 * 4), 10);
    before.assign(b, b + kRenCullBlockBytes);
    second.viewIndex = kRenCullViews;
    pass_->EndFrame(*fv);
    second.viewIndex = 5;
    second.nearDistance = -1.0f;
    pass_->EndFrame(*fv);
    EXPECT_EQ(std::memcmp(before.data(), b, kRenCullBlockBytes), 0);
    // The next Prepare starts the plane slots again after the camera's.
    pass_->Prepare(*fv);
    second.nearDistance = 1.0f;
    second.viewIndex = 3;
    pass_->EndFrame(*fv);
    EXPECT_EQ(At<int32_t>(pass_->Block(), 128 + 16 * 3), 6);
}

// At 64 x 36: the downsample, the pyramid base and the two mip runs (the one from mip 4 has no
// texels left at this size), then one culling dispatch per non-empty set, and the read-back
// copy of its results into the ring.
TEST_F(RenCullPass, DepthStepsCullingAndReadback) {
    for (const void*& s : pass_->shaders) s = Compute();
    EXPECT_EQ(pass_->Pyramid().width, 2);
    EXPECT_NE(pass_->PyramidMip(0).uav, nullptr);
    pass_->SetObjectCounts(130, 0);
    Frame(68, kDxCmd_Dispatch);
    std::vector<std::vector<uint32_t>> shapes;
    for (const DxCommand* p : OfKind(kDxCmd_Dispatch)) shapes.push_back(Shape(p));
    EXPECT_EQ(shapes,
              (std::vector<std::vector<uint32_t>>{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0, 0, 1}, {3, 1, 1}}));
    // Only the set that was culled goes round the ring: set B's results were written by nobody.
    EXPECT_EQ(OfKind(kDxCmd_CopyResource).size() + OfKind(kDxCmd_CopySubresourceRegion).size(), 1u);
    EXPECT_EQ(OfKind(kDxCmd_ReadBack).size(), 1u);
    // Every dispatch follows a compute-stage constant binding of its own table.
    const std::vector<bool> bound = DispatchesAfterComputeConstants();
    EXPECT_EQ(bound, std::vector<bool>(bound.size(), true));
    // No objects: no culling groups.
    pass_->SetObjectCounts(0, 0);
    Frame(68, kDxCmd_Dispatch);
    EXPECT_EQ(OfKind(kDxCmd_Dispatch).size(), 4u);
}

// A culling form that stamps each object of its set with the frame that dispatched it (the camera
// view's value) and its index, so a word read back names the frame it was computed in.
constexpr uint32_t kStampA = 231, kStampB = 232;
uint32_t Stamp(uint32_t frame, uint32_t object) {
    return frame << 16 | object;
}
template <uint32_t Set> void StampGroup(const d3d11::ComputeGroup& g) {
    const d3d11::ID3D11Resource* block = g.bound.constantBuffers[0];
    if (block == nullptr || block->ByteSize() < kRenCullHandleBase) return;
    uint32_t frame, count;
    std::memcpy(&frame, block->Bytes() + kRenCullHeaderBase + 8, 4);
    std::memcpy(&count, block->Bytes() + kRenCullSetupWords + 24 + 4 * Set, 4);
    d3d11::ID3D11UnorderedAccessView* view = g.bound.uavs[kDxFirstUavSlot + Set];
    if (view == nullptr) return;
    auto* words = reinterpret_cast<uint32_t*>(view->Resource()->Bytes());
    for (uint32_t i = g.groupId[0] * 64; i < count && i < (g.groupId[0] + 1) * 64; ++i)
        words[i] = Stamp(frame, i);
}

// Ten frames of the read-back path: the words Execute reads back are those computed three frames
// before it, as many as that frame culled; a frame whose set had no shader leaves nothing to read
// for it; until frame 6 the distribution hands on all ones, then the words read back, leaving
// the words past them as they were.
TEST_F(RenCullPass, ResultsComeBackThreeFramesLaterWithTheirOwnCounts) {
    d3d11::CpuStages stages;
    stages.compute = &StampGroup<0>;
    d3d11::RegisterCpuStages(kStampA, stages);
    stages.compute = &StampGroup<1>;
    d3d11::RegisterCpuStages(kStampB, stages);
    rentest::TestShader stampA(d3d11::D3D11_SHVER_COMPUTE_SHADER, kStampA),
        stampB(d3d11::D3D11_SHVER_COMPUTE_SHADER, kStampB);
    stampA.shader.node->uavMask = stampB.shader.node->uavMask = 3; // both result views

    const uint32_t countA[10] = {130, 130, 64, 1, 200, 200, 70, 64, 64, 64};
    const uint32_t countB[10] = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    constexpr int32_t kNoShaderB = 4;
    std::vector<uint32_t> masksA(kRenCullMaxObjects, 9), masksB(kRenCullMaxObjects, 9);
    for (int32_t f = 0; f < 10; ++f) {
        pass_->shaders[0] = &stampA.shader;
        pass_->shaders[1] = f == kNoShaderB ? nullptr : &stampB.shader;
        pass_->SetObjectCounts(countA[f], countB[f]);
        Frame(68, kDxCmd_Dispatch, f);
        DxCommandList_Execute(&context_->list, DxGetImmediateContext());
        const int32_t from = f - 3;
        const uint32_t readA = from >= 0 ? countA[from] : 0;
        const uint32_t readB = from >= 0 && from != kNoShaderB ? countB[from] : 0;
        ASSERT_EQ(pass_->ReadCount(0), readA) << f;
        ASSERT_EQ(pass_->ReadCount(1), readB) << f;
        for (uint32_t i = 0; i < readA; ++i)
            ASSERT_EQ(pass_->ReadResults(0)[i], Stamp(from, i)) << f << ": " << i;
        for (uint32_t i = 0; i < readB; ++i)
            ASSERT_EQ(pass_->ReadResults(1)[i], Stamp(from, i)) << f << ": " << i;

        const uint32_t pastA = masksA[readA], pastB = masksB[readB];
        pass_->DistributeResults(f, masksA.data(), masksB.data());
        if (f < 6) {
            EXPECT_EQ(masksA[0], kRenGpuMaskNoResult) << f;
            EXPECT_EQ(masksB.back(), kRenGpuMaskNoResult) << f;
            continue;
        }
        EXPECT_EQ(masksA[readA - 1], Stamp(from, readA - 1)) << f;
        EXPECT_EQ(masksA[readA], pastA) << f;
        EXPECT_EQ(masksB[readB], pastB) << f;
        if (readB > 0) EXPECT_EQ(masksB[0], Stamp(from, 0)) << f;
    }
    for (uint32_t id : {kStampA, kStampB}) d3d11::RegisterCpuStages(id, d3d11::CpuStages{});
}

// The variant tables, and the downsample table binding all 16 views with the empty ones as none.
TEST_F(RenCullPass, VariantsAndEverySlotOfTheDownsampleTable) {
    EXPECT_EQ(renCullBoxesVariant(0), 0xA1968EE0u);
    EXPECT_EQ(renCullBoxesVariant(1), 0x0D0120BFu);
    EXPECT_EQ(renCullBoxesVariant(2), 0u);
    const uint32_t depth[6] = {0xEDDAFD96u, 0x4E00DD2Fu, 0xD6657FA6u, 0xE37A177Bu, 0xC7EF6FEBu, 0u};
    for (int32_t option = -1; option <= 4; ++option)
        EXPECT_EQ(renDownsampleDepthVariant(option), depth[option + 1]);
    EXPECT_EQ(renDownsampleDepthVariant(-2), 0u);

    const renSrtDesc* desc = renFindSrt("DownsampleDepthSRT");
    ASSERT_NE(desc, nullptr);
    compute_->shader.node->uavMask = 0xFFFFu;
    alignas(64) uint8_t constants[112] = {};
    alignas(64) uint8_t resources[176] = {};
    const void* view9 = reinterpret_cast<const void*>(uintptr_t{0x9900});
    std::memcpy(resources + 32 + 8 * 9, &view9, 8);
    const void* args[2] = {constants, resources};
    context_->SetComputeShader(static_cast<const DxShader*>(Compute()), 0);
    renSrtBindCompute(context_.get(), *desc, args, 0);
    context_->Dispatch(1, 1, 1, 0);
    const DxCmdSetUnorderedAccessViews* bound = nullptr;
    for (const DxCommand* p : OfKind(kDxCmd_SetUnorderedAccessViews))
        if (p->stage == kDxStageCompute) bound = static_cast<const DxCmdSetUnorderedAccessViews*>(p);
    ASSERT_NE(bound, nullptr);
    ASSERT_EQ(bound->param, 16u);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(bound->views[i] == view9, i == 9) << i;
    context_->BeginFrame(frame_.get()); // the fake view never reaches the device
}

// A frame of the test camera's main view with the scene, recorded through the draw list and run
// by the headless device: the culling, depth downsample, occlusion and luminance passes each
// add their dispatches.
class RenComputeFrameCalls : public rentest::PassFrame {
protected:
    void TearDown() override {
        Unset();
        PassFrame::TearDown();
    }
    void Unset() {
        for (const void*& s : static_cast<PassCullBoundingBoxes*>(renGetPassSlot(68)->pass)->shaders)
            s = nullptr;
        for (const DxShader*& s : static_cast<PassDownsampleDepth*>(renGetPassSlot(66)->pass)->shaders)
            s = nullptr;
        for (const DxShader*& s : static_cast<PassSSAOAndReflections*>(renGetPassSlot(34)->pass)->shaders)
            s = nullptr;
        for (const DxShader*& s : static_cast<PassLuminance*>(renGetPassSlot(54)->pass)->shaders) s = nullptr;
    }
    size_t FrameDispatches() {
        EXPECT_EQ(rentest::UpdateTestCamera(frame_.get()), 0);
        renFrameShape shape{};
        shape.mainView = true;
        shape.mainPassFlags = 4; // the scene
        tb::DrawList& list = renDrawList();
        list.Init();
        renBeginFrameViews();
        renBuildFrameViews(shape);
        for (int32_t id : {68, 66, 34, 54}) {
            bool listed = false;
            for (int32_t i = 0; i < renFrameViewCount(); ++i)
                listed = listed || renGetFrameView(i)->passId == uint32_t(id);
            EXPECT_TRUE(listed) << id;
        }
        list.Process(frame_.get(), nullptr);
        DxGfxContext* contexts[tb::DrawList::kMaxChunks];
        const uint32_t count = list.TakeRecordedContexts(contexts);
        EXPECT_GE(count, 1u);
        d3d11::ResetDiagnostics();
        d3d11::SetCallLogging(true);
        for (uint32_t i = 0; i < count; ++i)
            DxCommandList_Execute(&contexts[i]->list, DxGetImmediateContext());
        d3d11::SetCallLogging(false);
        list.Clear();
        list.Release();
        size_t dispatches = 0;
        for (const d3d11::CallRecord& r : d3d11::GetCallLog())
            dispatches += r.method == d3d11::Method::kDispatch;
        return dispatches;
    }
};

TEST_F(RenComputeFrameCalls, CullingDownsampleOcclusionAndLuminanceReachTheDevice) {
    const size_t without = FrameDispatches();
    const DxShader* compute = static_cast<const DxShader*>(Compute());
    auto* cull = static_cast<PassCullBoundingBoxes*>(renGetPassSlot(68)->pass);
    cull->SetObjectCounts(64, 64);
    for (const void*& s : cull->shaders) s = compute;
    const size_t culled = FrameDispatches();
    EXPECT_EQ(culled, without + 4 + 2); // four depth steps, both sets
    auto* downsample = static_cast<PassDownsampleDepth*>(renGetPassSlot(66)->pass);
    for (int32_t i = 0; i < 3; ++i) downsample->shaders[i] = compute;
    const size_t downsampled = FrameDispatches();
    EXPECT_EQ(downsampled, culled + 3);
    auto* ssao = static_cast<PassSSAOAndReflections*>(renGetPassSlot(34)->pass);
    ssao->shaders[0] = ssao->shaders[43] = compute;
    const size_t occluded = FrameDispatches();
    EXPECT_EQ(occluded, downsampled + 2); // occlusion and blur, one chunk each
    auto* luminance = static_cast<PassLuminance*>(renGetPassSlot(54)->pass);
    for (int32_t i = 0; i < 4; ++i) luminance->shaders[i] = compute;
    EXPECT_EQ(FrameDispatches(), occluded + 4);
}

} // namespace
