// The luminance pass (54): resamples the eighth-size luminance, blurs the fixed-size luminance
// targets in two compute steps that leave one partial sum per group, reduces the sums 256 to 1
// and reads the result back through a ring of four buffers into the exposure results table.
// The results lag the picture by several frames; headless, the read-backs hold zeros, which
// give entry 0 = {0, 0, constant, 0}. Render job (Execute); main thread (settings, results).
#pragma once

#include "render/dx11/dx_buffer.h"
#include "render/ren/views/ren_pass_targets.h"
#include "render/ren/views/ren_passes.h"

#include <cstdint>

struct DxShader;
struct DxRenderTarget;

constexpr int32_t kRenLuminanceRingSize = 4;
constexpr uint32_t kRenLuminanceDispatchBytes = 72;
constexpr uint32_t kRenLuminanceBlurBytes = 660;
constexpr int32_t kRenLuminanceMaxSteps = 8; // 256^8 sums: past any target

/// The two blur dispatches over target 61's size (w x h).
renDispatchShape renLuminanceHorizontalBlur(uint32_t w, uint32_t h);
renDispatchShape renLuminanceVerticalBlur(uint32_t w, uint32_t h);
/// The partial sums the horizontal blur leaves: ((w + 63) >> 6) * h.
uint32_t renLuminancePartialSums(uint32_t w, uint32_t h);
/// The reduction's group counts from n sums until one is left (n <= 1: none); the step count.
int32_t renLuminanceReductionSteps(uint32_t n, uint32_t groups[kRenLuminanceMaxSteps]);
/// Bytes of each reduction buffer: the larger of ((dw * dh) / 4096 + 1) * 16 over the depth
/// buffer and the partial sums of target 61 at 16 bytes each.
uint32_t renLuminanceReductionBytes(uint32_t depthW, uint32_t depthH, uint32_t lumW, uint32_t lumH);
/// The 32 blur weights exp(-0.11973035 i^2).
float renLuminanceWeight(int32_t i);

/// What the pass reads of the renderer (the core's owners set it; tests directly).
struct renLuminanceSettings {
    float luminanceConstant = 1.0f;
    bool exposureModes[2] = {}; // either set: the exposure-mode reduction
    float tuning[8][4] = {};    // the blur block's eight tuning rows
    void* sampler = nullptr;    // the resample step's sampler
};
renLuminanceSettings& renLuminanceSettingsRef();

/// The exposure blender's table: entry 1 for a view of light set 1, entry 0 for the others.
struct renLuminanceResults {
    float entries[2][4];
};
const renLuminanceResults& renGetLuminanceResults();
/// A read-back (x, y, z, w) into the table: only w exactly 0.0 or 1.0 names an entry, which
/// becomes {x, y, constant, z}; false (nothing changed) for any other w.
bool renLuminanceStoreReadback(const float value[4], float constant, renLuminanceResults* results);

class PassLuminance final : public tb::Pass {
public:
    PassLuminance();
    ~PassLuminance() override;
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void OnResize() override;
    void LoadShaders() override;
    const char* ClassName() const override { return "PassLuminance"; }

    const DxBuffer& ResultBuffer() const { return mResult; }
    const DxBuffer& RingBuffer(int32_t slot) const { return mRing[slot & (kRenLuminanceRingSize - 1)]; }
    const DxBuffer& ReductionBuffer(int32_t which) const { return mReduction[which != 0 ? 1 : 0]; }
    uint32_t FrameCounter() const { return mFrame; }

    // compute: horizontal, vertical, reduction, exposure-mode reduction; then vertex, pixel.
    const DxShader* shaders[6] = {};

private:
    void Resample(DxGfxContext* gfx);
    void Readback(DxGfxContext* gfx);

    DxBuffer mResult{};
    DxBuffer mRing[kRenLuminanceRingSize] = {};
    DxBuffer mReduction[2] = {};
    uint32_t mFrame = 0;
    bool mMade = false;
};
