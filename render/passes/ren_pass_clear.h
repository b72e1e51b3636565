// The clear pass, the display-area rescale and the GPU debugger's capture buffers. The clear
// pass of pass id 1 without colour target 0 also does frame work: the rotation-noise bake the
// first time, the debugger's counter reset every time.
//
//   auto* clear = new PassClear(colour, 1.0f);  // colour 0 and a depth value
#pragma once

#include "render/dx11/dx_buffer.h"
#include "render/ren/views/ren_passes.h"

#include <cstdint>

struct DxShader;

constexpr int32_t kRenRotationEntries = 4096;
constexpr uint32_t kRenRotationBytes = kRenRotationEntries * 16;

/// Clears the view's targets: depth and stencil of a depth target, colour i of colour target i.
class PassClear final : public tb::Pass {
public:
    /// All colours zero, depth 0.0.
    PassClear() = default;
    /// Eight colours, depth 1.0.
    explicit PassClear(const float (&colours)[8][4]);
    /// Colour 0 and a depth value; colours 1-7 zero.
    PassClear(const float (&colour)[4], float depth);

    void BeginFrame(const renFrameView& view) override;
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override {}
    const char* ClassName() const override { return "PassClear"; }

    float colours[8][4] = {};
    float depth = 0.0f;
    int32_t stencil = 0;
    const DxShader* bakeShader = nullptr; // null: the post-effect textures' "lut.hlsl" bake
};

/// The rotation buffer's entries as built: {sin 2πu, cos 2πu, v, 0}, v in generation order and u
/// the same values ascending.
void renBuildRotationEntries(float (*entries)[4]);
/// The process-wide buffer (null until built) and the bake flag.
const DxBuffer* renRotationBuffer();
bool renRotationNoiseBaked();
/// Releases the buffer and forgets the bake (shutdown, tests).
void renReleaseClearPassState();

/// Clears the borders outside the display-area rectangle of colour target 0.
class PassRescale final : public tb::Pass {
public:
    struct Rect {
        int32_t x, y, w, h;
    };
    /// The border rectangles for a W x H target (at most four); the count.
    static int32_t Borders(int32_t scale, int32_t x, int32_t y, int32_t width, int32_t height, Rect out[4]);

    ~PassRescale() override = default;
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override;
    const char* ClassName() const override { return "PassRescale"; }

    // A cleared rectangle on this back end is a fill draw in a viewport: a colour clear here
    // ignores the viewport and would wipe the picture.
    const DxShader* fillVertex = nullptr;
    const DxShader* fillPixel = nullptr;
};

/// Owns the GPU debugger's capture buffers; records nothing of its own.
class PassGPUDebugger final : public tb::Pass {
public:
    PassGPUDebugger();
    ~PassGPUDebugger() override;
    void Execute(renPassContext&, renFrameView&, renPassSlot&) override {}
    void LoadShaders() override {}
    const char* ClassName() const override { return "PassGPUDebugger"; }

    const DxBuffer* CaptureBuffer() const { return &mBuffers[0]; }
    const DxBuffer* CaptureCounter() const { return &mBuffers[2]; }
    /// Copies the zero buffer over the capture counter.
    void ResetCounter(DxGfxContext* context) const;

private:
    DxBuffer mBuffers[5]{}; // capture, capture read-back, counter, zero, counter read-back
    bool mMade = false;
};
/// The debugger pass of the table (null before the passes exist).
PassGPUDebugger* renGpuDebugger();
