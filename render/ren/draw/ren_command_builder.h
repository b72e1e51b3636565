// The command builder: turns a chunk's draw packets into GPU commands on the chunk's graphics
// context, recording only the state that changed since the previous packet (raster, depth and
// stencil, blend, shaders, the two stages' binding sets (bound through ren_draw_bindings.h), the
// mask value, the index buffer). Also a pass's render-target set-up (`renPassTargets`), which
// passes begin drawing with.
//
// A decal pair (ren_decal_server.h) also brings its constants (through the stage bindings),
// its colour write mask, depth write off and its depth range as depth bounds.
//
//   renDrawStateCache cache{};
//   renCommandBuilder::Reset(&cache, context);            // chunk start, after each pass
//   for (packet : run) {
//       renCommandBuilder::ApplyPacketState(passContext, *packet, &cache);
//       renCommandBuilder::EmitDraw(passContext, *packet);
//   }
//
// A tracker belongs to one recording job and its context.
#pragma once

#include <cstdint>

struct DxBuffer;
struct DxGfxContext;
struct DxRenderTarget;
struct DxShader;
struct renDrawPacket;
struct renPassContext;
struct renCustomTargetSet;

constexpr uint32_t kRenMaskSentinel = 0x12345678u;

struct renDrawStateCache {
    DxGfxContext* context;
    const void* vertexSet[6];
    const void* pixelSet[5];
    uint64_t state; // bits 0-5 and 25-31 cleared
    float depthRange[2];
    const renCustomTargetSet* customBlend;
    const DxShader* vertexShader;
    const DxShader* pixelShader;
    uint32_t mask;
    const DxBuffer* indexBuffer;
    // A decal pair narrows the targets' colour write mask and never writes depth; the next
    // other packet gets the targets' mask and the state word's depth write back.
    bool decalMask;
    bool decalDepth;
    uint32_t targetMask; // the colour write mask the pass's targets gave, while narrowed
    bool depthBounds;    // the last decal pair's depth bounds apply (the range above)
};

namespace renCommandBuilder {
void Reset(renDrawStateCache* cache, DxGfxContext* context);
bool ApplyPacketState(renPassContext& context, const renDrawPacket& packet, renDrawStateCache* cache);
/// Commits the context's state and appends one draw; a slot without an index buffer (and no
/// indirect arguments) records nothing.
void EmitDraw(renPassContext& context, const renDrawPacket& packet);
} // namespace renCommandBuilder

/// A pass's render-target block: shaders, state word, primitive type, targets and sizes.
struct renPassTargets {
    const DxShader* vertexShader = nullptr;
    const DxShader* pixelShader = nullptr;
    uint64_t state = 0;
    uint32_t primitiveType = 4;
    const DxRenderTarget* colour[8] = {};
    const DxRenderTarget* depth = nullptr;
    const DxRenderTarget* extraInput = nullptr;
    int32_t handle = -1;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t targetMode = 0; // non-zero: the depth target binds read-only
    uint32_t writeMask = 0;  // 4 bits per colour slot
    uint8_t options[2] = {}; // state bits 25 and 26

    /// A marker, the context's cached state reset, then ApplyState and SetTargets.
    void Begin(renPassContext& context, const float* viewport = nullptr) const;
    void ApplyState(DxGfxContext* context) const;
    /// `viewport` (x, y, w, h): the view's own; null: the whole target when there is one.
    void SetTargets(renPassContext& context, const float* viewport = nullptr);
};
