// The chunk passes: the pass of every draw bucket without a pass of its own. Per view they build
// the two tables the bucket's material shaders read (by the pass shader slot), fill the light
// data once the view's light set is known, and at the view's begin entry bind its targets and
// clear the depth bias, so the material draws that follow start from a known state.
//
//   view set-up (main):   SetupView   -> view.vertexData / view.pixelData in frame memory
//   render job:           Prepare     -> light block, shadow maps, mirror light
//   recording job:        Execute     -> targets, depth bias 0
#pragma once

#include "render/ren/views/ren_passes.h"

#include <cstdint>

/// The light data of one light set as the light server hands it over (null: none yet).
struct renChunkLightSet {
    const void* lightBlock = nullptr; // 12,240 bytes
    const void* lightList = nullptr;  // 64 entries of 80 bytes
    const void* shadowMaps[4] = {};   // shader-resource handles, in the set's order
    int32_t shadowCount = 0;
};
/// Light set 0 and the block sets 2 and 3 share; any other set reads set 0's.
void renSetChunkLightSets(const renChunkLightSet* set0, const renChunkLightSet* set23);

/// The renderer's three shadow sizes S, C, D for a quality level (clamped to 0..3) as the
/// shaders read them: S, 1/S, C, D, 1/C, 1/D.
void renShadowSizeRow(int32_t qualityLevel, float out[6]);

constexpr uint32_t kRenChunkHeaderBytes = 24;
/// The table header: data pointer, total size, binder.
struct renChunkTableHeader {
    void* data;
    uint32_t size;
    uint32_t pad;
    const void* binder;
};
static_assert(sizeof(renChunkTableHeader) == kRenChunkHeaderBytes);

/// The table sizes (header included) for a pass shader slot; 0: none set.
void renChunkTableSizes(uint32_t slot, uint32_t* first, uint32_t* second);

class DrawChunks : public tb::Pass {
public:
    explicit DrawChunks(uint32_t slot = 0) : shaderSlot(slot & 0x1Fu) {}
    void SetupView(renFrameView& view) override;
    void Prepare(const renFrameView& view) override;
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override {}
    const char* ClassName() const override { return "DrawChunks"; }

    uint32_t shaderSlot;
    int32_t marks[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

class DrawShadowChunks final : public DrawChunks {
public:
    DrawShadowChunks();
    const char* ClassName() const override { return "DrawShadowChunks"; }
};

class PassReflectedGeom final : public DrawChunks {
public:
    PassReflectedGeom() : DrawChunks(9) {}
    /// The chunk set-up, then depth clip on.
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    const char* ClassName() const override { return "PassReflectedGeom"; }
};
