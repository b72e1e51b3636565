// Full-screen passes (background clears, fade, gamma, copy), the points where targets were
// resolved, the UAV-overlap span markers and the MSAA depth resolve. Each records into the
// context of the recording job that reached its view's begin entry.
//
//   float exponent = PassGammaAdjust{}.Exponent(settings);  // 2.0 at 0 ... 0.75 at 100
#pragma once

#include "core/math/mat44.h"
#include "render/ren/views/ren_passes.h"

#include <cstdint>

struct DxShader;

/// The background-clear constants: the layout of the pixel table's first 480 bytes.
namespace ClearBackgroundConstants {
constexpr uint32_t kBytes = 480;
constexpr uint32_t kBlockBytes = 512; // with two textures and two samplers
/// Rows 4-7 of the block take the transpose of m (row 4 + i = column i); nothing else changes.
void SetSecondMatrix(void* block, const Mat44& m);
} // namespace ClearBackgroundConstants

/// Picks the mirror of a view's camera: false when there is none, else its two environment values.
using renMirrorSelector = bool (*)(const void* view, float environment[2]);
/// Null: no mirror is ever chosen.
void renSetMirrorSelector(renMirrorSelector selector);

class PassClearBackground : public tb::Pass {
public:
    void Prepare(const renFrameView& view) override;
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override {}
    const char* ClassName() const override { return "PassClearBackground"; }

    /// Fills the 512-byte block: `mirror` selects the mirror form with its four floats.
    static void Fill(void* block, const renFrameView& view, const float* mirror);

    int32_t mark = -1;
};

class PassClearBackgroundWithEnvMap final : public PassClearBackground {
public:
    void Prepare(const renFrameView& view) override;
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    const char* ClassName() const override { return "PassClearBackgroundWithEnvMap"; }

    float mirror[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    int32_t secondMark = -1;
};

class PassFade final : public tb::Pass {
public:
    void Prepare(const renFrameView& view) override;
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override {}
    const char* ClassName() const override { return "PassFade"; }

    int32_t marks[2] = {-1, -1};
};

class PassGammaAdjust final : public tb::Pass {
public:
    void Prepare(const renFrameView&) override { mark = 0; }
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override {}
    const char* ClassName() const override { return "PassGammaAdjust"; }

    /// The exponent the settings give (HDR output uses brightness 50).
    float Exponent(const renPassSettings& settings) const;

    int32_t mark = -1;
    int32_t overrideOn = 0;
    float overrideExponent = 1.0f;
    float exponentAt0 = 2.0f;
    float exponentAt50 = 1.0f;
    float exponentAt100 = 0.75f;
};

class PassCopy final : public tb::Pass {
public:
    void Prepare(const renFrameView&) override { mark = 0; }
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override {}
    const char* ClassName() const override { return "PassCopy"; }

    int32_t mark = -1;
};

class PassResolve final : public tb::Pass {
public:
    void SetupView(renFrameView&) override {}
    void Prepare(const renFrameView& view) override;
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override {}
    const char* ClassName() const override { return "PassResolve"; }

    int32_t marks[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

class PassBeginUAVOverlap final : public tb::Pass {
public:
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override {}
    const char* ClassName() const override { return "PassBeginUAVOverlap"; }
};

class PassEndUAVOverlap final : public tb::Pass {
public:
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override {}
    const char* ClassName() const override { return "PassEndUAVOverlap"; }
};

class PassResolveMSAA final : public tb::Pass {
public:
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override;
    const char* ClassName() const override { return "PassResolveMSAA"; }

    const DxShader* resolvePixel = nullptr;
    const DxShader* resolveVertex = nullptr;
    const DxShader* htileExpand = nullptr;
};
