// The two shadow clears: before the shadow draws, each redrawn shadow view's atlas region is
// cleared by a full-screen triangle in its viewport (9), and its tiles of the shadow HTILE
// buffer by one compute dispatch a region (8). Both take at most 16 regions a frame; views past
// them are dropped and counted. The shadow prime (37) copies between a shadow view's own
// textures and the atlas target. Prepare on the render job, Execute on a recording job.
#pragma once

#include "render/ren/views/ren_pass_targets.h"
#include "render/ren/views/ren_passes.h"

#include <cstdint>

struct DxBuffer;
struct DxShader;
struct DxTexture;
struct renShadowViewTable;

constexpr int32_t kRenShadowClearRegions = 16;
constexpr uint32_t kRenHtileClearBlockBytes = 24;

/// The HTILE clear constants of a region at (x, y) with a row pitch in pixels: {x / 8, y / 8,
/// pitch / 8, 0}, divided toward zero.
void renHtileClearTile(int32_t x, int32_t y, int32_t pitch, int32_t out[4]);
/// One thread per 8 x 8 tile, 8 x 8 threads a group (a negative size counts as none).
renDispatchShape renHtileClearGroups(int32_t w, int32_t h);

/// What the HTILE clear reads of the renderer (the core sets it; tests directly).
struct renShadowClearSettings {
    const DxBuffer* htile = nullptr;           // the shadow HTILE buffer (null: its view binds as none)
    int32_t htilePitch = 0;                    // its row pitch in pixels
    const renShadowViewTable* views = nullptr; // null: the renderer's table
};
renShadowClearSettings& renShadowClearSettingsRef();

class PassClearShadowPC final : public tb::Pass {
public:
    PassClearShadowPC();
    void Prepare(const renFrameView& view) override;
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override;
    const char* ClassName() const override { return "PassClearShadowPC"; }

    float viewports[kRenShadowClearRegions][6];
    int32_t count = 0;
    uint32_t dropped = 0; // regions past the 16, over the pass's life
};

class PassClearShadowVanto final : public tb::Pass {
public:
    void Prepare(const renFrameView& view) override;
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override;
    const char* ClassName() const override { return "PassClearShadowVanto"; }

    int32_t rects[kRenShadowClearRegions][4] = {};
    int32_t count = 0;
    uint32_t dropped = 0;
    const DxShader* shader = nullptr;
};

/// A shadow view as the prime and the ESM resolve read it; the light server fills record i for
/// shadow view i of the frame (tests directly).
struct renShadowPassView {
    float sizes[2][2] = {}; // the first (ESM) and second (dispatch) size pairs, x and y
    float nearValue = 0.0f, farValue = 0.0f;
    float thirdDepth = 0.0f;
    float testedValue = 0.0f;         // non-zero: 1.0 in the ESM block
    const float* factors = nullptr;   // the two factors of the record the view points to (null: 0)
    uint8_t esmSwitch = 0;            // 0: no resolve
    uint8_t skipEsm = 0;              // set: no label, nothing resolved
    const DxTexture* depth = nullptr; // A, the view's shadow depth texture
    const DxTexture* prime = nullptr; // B, its prime texture
    float origin[2] = {};             // the viewport origin in the atlas
};
constexpr int32_t kRenShadowPassViews = kRenShadowClearRegions + 1;
/// The frame's records by shadow index; the frame list hands record i to passes 37 and 40.
renShadowPassView* renShadowPassViews();
/// The record a frame view's view pointer names, or null for any other pointer.
const renShadowPassView* renShadowPassViewOf(const void* view);

constexpr uint32_t kRenShadowPrimeBlockBytes = 32;
/// The prime's constants and whether it copies (direction from the frame view's value): {ox, oy,
/// 0, 0} from the atlas into B, or {0, 0, ox, oy} from A into the atlas; groups of 8 x 8 over A's
/// size, or B's without A. False with neither texture.
bool renShadowPrimeShape(const renShadowPassView& view, int32_t value, int32_t constants[4],
                         renDispatchShape* groups);

class PassShadowPrime final : public tb::Pass {
public:
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override;
    const char* ClassName() const override { return "PassShadowPrime"; }

    const DxShader* shader = nullptr;      // "shadowPrime.hlsl"
    const DxShader* htileShader = nullptr; // "htilePrime.hlsl": loaded, not dispatched
};
