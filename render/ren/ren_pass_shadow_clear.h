// The two shadow clears: before the shadow draws, each redrawn shadow view's atlas region is
// cleared by a full-screen triangle in its viewport (9), and its tiles of the shadow HTILE
// buffer by one compute dispatch a region (8). Both take at most 16 regions a frame; views past
// them are dropped and counted. Prepare on the render job, Execute on a recording job.
#pragma once

#include "render/ren/ren_pass_targets.h"
#include "render/ren/ren_passes.h"

#include <cstdint>

struct DxBuffer;
struct DxShader;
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
