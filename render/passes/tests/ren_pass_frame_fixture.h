// A device, the pass objects and one context for tests that drive a single pass through its
// frame steps and read the packets it recorded.
#pragma once

#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_execute.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_shader.h"
#include "render/dx11/tests/dx_test_support.h"
#include "render/passes/tests/ren_test_targets.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_view.h"
#include "shim/d3d11/diagnostics.h"
#include "shim/d3d11/shader_bytecode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rentest {

/// A value of a block at a byte offset.
template <typename T> T At(const uint8_t* block, uint32_t offset) {
    T v;
    std::memcpy(&v, block + offset, sizeof v);
    return v;
}

/// The frame's test camera: row vectors, looking along +z from the origin, near 0.5 and far
/// 500, over the whole small target. The index of the main view.
inline int32_t UpdateTestCamera(AtomicFrameAllocator* frame) {
    renCamera camera;
    camera.flags = 1;
    camera.nearClip = 0.5f;
    camera.farClip = 500.0f;
    camera.projection =
        Mat44_FromRows(Vec4_Set(1.5f, 0, 0, 0), Vec4_Set(0, 2.0f, 0, 0),
                       Vec4_Set(0, 0, 500.0f / 499.5f, 1.0f), Vec4_Set(0, 0, -250.0f / 499.5f, 0));
    renFrameViewsInput input;
    input.setup.frameMemory = frame;
    input.setup.renderWidth = float(kWidth);
    input.setup.renderHeight = float(kHeight);
    input.targetWidth = float(kWidth);
    input.targetHeight = float(kHeight);
    return renFrameViews_Update(&camera, 1, input).main;
}

/// Processes the list, then executes its recorded chunk contexts with the call log on; the
/// count of contexts.
inline uint32_t ExecuteRecordedList(tb::DrawList& list, AtomicFrameAllocator* frame) {
    list.Process(frame, nullptr);
    DxGfxContext* contexts[tb::DrawList::kMaxChunks];
    const uint32_t count = list.TakeRecordedContexts(contexts);
    d3d11::ResetDiagnostics();
    d3d11::SetCallLogging(true);
    for (uint32_t i = 0; i < count; ++i) DxCommandList_Execute(&contexts[i]->list, DxGetImmediateContext());
    d3d11::SetCallLogging(false);
    return count;
}

/// A built shader of a stage that the headless device accepts: a vertex shader reading the
/// vertex id, a pixel shader writing one target, a compute shader of one thread.
struct TestShader {
    DxShader shader{};
    explicit TestShader(d3d11::D3D11_SHADER_VERSION_TYPE type, uint32_t program = 0,
                        std::string name = "test") {
        d3d11::ShaderProgram p;
        p.type = type;
        p.cpuProgram = program;
        p.name = std::move(name);
        if (type == d3d11::D3D11_SHVER_VERTEX_SHADER) {
            d3d11::ShaderSignatureEntry id;
            id.semanticName = "SV_VertexID";
            id.systemValue = d3d11::D3D_NAME_VERTEX_ID;
            p.inputs.push_back(id);
            d3d11::ShaderSignatureEntry position;
            position.semanticName = "SV_Position";
            position.systemValue = d3d11::D3D_NAME_POSITION;
            p.outputs.push_back(position);
        } else {
            d3d11::ShaderBinding constants;
            constants.name = "PassConstants";
            constants.type = d3d11::D3D_SIT_CBUFFER;
            p.bindings.push_back(constants);
            d3d11::ShaderBinding source;
            source.name = "Source";
            source.dimension = d3d11::D3D11_SRV_DIMENSION_TEXTURE2D;
            p.bindings.push_back(source);
            p.constantBuffers.push_back({"PassConstants", 16, 0});
            if (type == d3d11::D3D11_SHVER_PIXEL_SHADER) {
                d3d11::ShaderSignatureEntry target;
                target.semanticName = "SV_Target";
                target.systemValue = d3d11::D3D_NAME_TARGET;
                p.outputs.push_back(target);
            } else {
                p.threadGroup[0] = p.threadGroup[1] = p.threadGroup[2] = 1;
            }
        }
        const std::vector<uint8_t> blob = d3d11::WriteShaderBlob(p);
        shader.kind = type == d3d11::D3D11_SHVER_VERTEX_SHADER  ? kDxShaderVertex
                      : type == d3d11::D3D11_SHVER_PIXEL_SHADER ? kDxShaderPixel
                                                                : kDxShaderCompute;
        DxShader_CreateFromBytecode(&shader, blob.data(), blob.size());
        DxShader_WaitBuilt(&shader);
    }
    ~TestShader() { DxShader_Reset(&shader); }
};

class PassFrame : public dxtest::DxTest {
protected:
    void SetUp() override {
        DxTest::SetUp();
        BeforePasses();
        ASSERT_TRUE(StartPassFrame(&memory_, &frame_, &context_));
        renBeginFrameViews();
        compute_ = std::make_unique<TestShader>(d3d11::D3D11_SHVER_COMPUTE_SHADER);
        vertex_ = std::make_unique<TestShader>(d3d11::D3D11_SHVER_VERTEX_SHADER);
        pixel_ = std::make_unique<TestShader>(d3d11::D3D11_SHVER_PIXEL_SHADER);
    }
    void TearDown() override {
        StopPassFrame(&context_);
        compute_.reset();
        vertex_.reset();
        pixel_.reset();
        DxTest::TearDown();
    }
    // What a fixture sets before the pass objects are made.
    virtual void BeforePasses() {}

    // One frame of a pass id with `value`: BeginFrame, Prepare and Execute into a fresh list;
    // the packets of a kind.
    std::vector<const DxCommand*> Frame(int32_t id, uint8_t kind, int32_t value = -1) {
        context_->BeginFrame(frame_.get());
        renAddView(id, value, &view_);
        renFrameView* fv = renGetFrameView(renFrameViewCount() - 1);
        renPassSlot* slot = renGetPassSlot(id);
        slot->pass->BeginFrame(*fv);
        renPassContext pass{context_.get()};
        slot->pass->Prepare(*fv);
        slot->pass->Execute(pass, *fv, *slot);
        return OfKind(kind);
    }
    std::vector<const DxCommand*> OfKind(uint8_t kind) const {
        std::vector<const DxCommand*> out;
        for (const DxCommand* p = context_->list.head; p != nullptr; p = p->next)
            if (p->kind == kind) out.push_back(p);
        return out;
    }
    /// Per dispatch of the list: whether a compute-stage constant binding came since the last
    /// one (a compute table bound to another block leaves its dispatch without it).
    std::vector<bool> DispatchesAfterComputeConstants() const {
        std::vector<bool> out;
        bool constants = false;
        for (const DxCommand* p = context_->list.head; p != nullptr; p = p->next) {
            if ((p->kind == kDxCmd_SetConstantBuffer || p->kind == kDxCmd_UpdateConstants) &&
                p->stage == kDxStageCompute)
                constants = true;
            if (p->kind != kDxCmd_Dispatch) continue;
            out.push_back(constants);
            constants = false;
        }
        return out;
    }
    static std::vector<uint32_t> Shape(const DxCommand* p) {
        const auto* d = static_cast<const DxCmdDispatch*>(p);
        return {d->x, d->y, d->z};
    }

    // Stand-ins for the system package's shaders: passes record only with shaders.
    const void* Compute() const { return &compute_->shader; }
    const void* Vertex() const { return &vertex_->shader; }
    const void* Pixel() const { return &pixel_->shader; }

    renView view_;
    std::unique_ptr<TestShader> compute_, vertex_, pixel_;
    std::vector<uint8_t> memory_;
    std::unique_ptr<dmaVectorContext> frame_;
    std::unique_ptr<DxGfxContext> context_;
};

} // namespace rentest
