/*
 * Turns draw packets into device calls and skips state that is already in place. Reset puts the
 * device and a renDrawStateCache into a matching start state; for each packet ApplyPacketState
 * then compares the packet with the cache, sends the differences and records them, and EmitDraw
 * issues the draw itself. The comparison holds only while the device still has what the cache
 * says, so state changed elsewhere on the context needs a Reset before the next packet.
 * renPassTargets is the other path: it sets a pass's whole state, targets and viewport directly,
 * without a cache.
 */
#include "render/ren/draw/ren_command_builder.h"

#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_state.h"
#include "render/dx11/dx_render_target.h"
#include "render/ren/draw/ren_buckets.h"
#include "render/ren/draw/ren_draw_bindings.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/lights/ren_forward_lighting.h"
#include "render/ren/lights/ren_light_set.h"
#include "render/ren/scene/ren_decal_server.h"
#include "render/ren/views/ren_frame_jobs.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_targets.h"
#include "render/ren/views/ren_view.h"

#include <cstring>

namespace {

constexpr uint64_t kRasterBits = 0x1Full << 20;
// Depth and stencil live outside bits 0-5 and 16-31.
constexpr uint64_t kDepthStencilBits = ~0xFFFF003Full;
constexpr uint64_t kBlendBits = 0xFull << 16;
// Keeps bits 6 to 24 and 32 to 63, exactly the raster, depth-stencil and blend bits together. A
// new group of compared bits has to be included here too, or its changes are measured against
// zero.
constexpr uint64_t kTrackedBits = ~0xFE00003Full;

void SetRaster(DxGfxContext* context, uint64_t word) {
    // The packed word is split lowest byte first: 0x04030201 becomes 1, 2, 3, 4.
    const uint32_t packed = renDecodeRaster(word);
    const uint8_t setup[4] = {static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8),
                              static_cast<uint8_t>(packed >> 16), static_cast<uint8_t>(packed >> 24)};
    context->renderState->SetPrimitiveSetup(setup);
}

void SetDepthStencil(DxGfxContext* context, const renDepthStencilDesc& desc) {
    uint8_t bytes[16];
    std::memcpy(bytes, desc.bytes, sizeof bytes);
    context->renderState->SetDepthStencilControl(bytes, desc.bytes[16]);
}

// Gives all eight targets the same record; records that differ per target come only from an item's
// customTargets.
void SetBlend(DxGfxContext* context, const uint8_t* record) {
    DxBlendControl control{};
    std::memcpy(control.bytes, record, sizeof control.bytes);
    for (uint32_t target = 0; target < 8; ++target) context->renderState->SetBlendControl(target, control);
}

// Draws the tiled lighting does not light: the state word asks for it (bits 30, 31), or a
// list-bit-4 item is drawn in a view of draw kind 4, which also asks for the flagged light and
// the box volume.
constexpr uint64_t kForwardLitBits = 3ull << 30;
constexpr uint64_t kForwardLitSwitchC = 1ull << 31;
constexpr uint32_t kListForwardLit = 0x10u;
constexpr int32_t kForwardLitDrawKind = 4;

bool ListedForwardLit(const renPassContext& pass, const renDrawItem& item) {
    const renFrameView* view = pass.view;
    return (item.listFlags & kListForwardLit) != 0 && view != nullptr && view->desc != nullptr &&
           view->desc->drawKind == kForwardLitDrawKind;
}

// The view's light set and the frame's probe volumes, in the recording context's frame memory;
// null when that memory runs short (the draw then binds no lighting).
const void* ForwardLighting(const renPassContext& pass, const renDrawItem& item, uint64_t w, bool listed) {
    const renFrameView* frameView = pass.view;
    const auto* view = frameView != nullptr ? static_cast<const renView*>(frameView->view) : nullptr;
    // A view without a record falls back to light set 0.
    const renLightSet& set = renGetLightSet(view != nullptr ? view->lightingIndex : 0);
    AtomicFrameAllocator* frame = pass.context != nullptr ? pass.context->list.frameMemory : nullptr;
    return renBuildForwardLighting(frame, Vec4_Load(item.boundingSphere), item.ownerParam, set,
                                   renForwardPlusSettingsRef().probeRecords,
                                   static_cast<int32_t>(item.callerValue), (item.stateFlags & 1u) != 0,
                                   listed, (w & kForwardLitSwitchC) != 0);
}

// Compares addresses, not what they point to: new contents behind unchanged pointers cause no new
// bind.
template <int N> bool SameSet(const void* const (&a)[N], const void* const (&b)[N]) {
    return std::memcmp(a, b, sizeof a) == 0;
}

} // namespace

// The cache is cleared even without a context or render state; only the device calls are skipped
// then. Otherwise blend, raster and depth-stencil are set to what state word 0 decodes to.
void renCommandBuilder::Reset(renDrawStateCache* cache, DxGfxContext* context) {
    *cache = renDrawStateCache{};
    cache->context = context;
    cache->depthRange[0] = 0.0f;
    cache->depthRange[1] = 1.0f;
    cache->mask = kRenMaskSentinel;
    if (context == nullptr || context->renderState == nullptr) return;
    SetBlend(context, renBlendDescFor(0));
    SetRaster(context, 0);
    renDepthStencilDesc desc{};
    renDecodeDepthStencil(0, &desc);
    SetDepthStencil(context, desc);
    // The tracker starts with no pixel shader, so the device must have none: a chunk can begin
    // inside a view whose last draw, in the chunk before, left one bound.
    context->ClearPixelShader();
}

bool renCommandBuilder::ApplyPacketState(renPassContext& passContext, const renDrawPacket& packet,
                                         renDrawStateCache* c) {
    DxGfxContext* context = passContext.context;
    const renDrawItem* item = packet.item;
    const uint64_t w = packet.stateKey;
    const renDecalDrawRecord* decal = renDecal_PairRecord(packet);
    // The default decal depth state (a pair without custom target): tested, never written.
    const bool decalDepth = decal != nullptr && (decal->depthState[0] | decal->depthState[1]) != 0;
    // XOR leaves the bits that differ from the last packet. If only bit 21 changed, the result is
    // 0x200000, which meets the raster mask alone, so depth-stencil and blend are not sent for it.
    if (((w ^ c->state) & kRasterBits) != 0) SetRaster(context, w);
    // The decal override is not part of the state word, so its flag is compared as well. Otherwise
    // an ordinary draw with the same word after a decal would keep the decal's depth state.
    if (((w ^ c->state) & kDepthStencilBits) != 0 || decalDepth != c->decalDepth) {
        renDepthStencilDesc desc{};
        renDecodeDepthStencil(w, &desc);
        if (decalDepth) {
            desc.bytes[1] = 0;
            desc.bytes[0] = desc.bytes[2] != 7 ? 1 : 0;
        }
        SetDepthStencil(context, desc);
        c->decalDepth = decalDepth;
    }
    if (packet.rangeLow != c->depthRange[0] || packet.rangeHigh != c->depthRange[1]) {
        c->depthRange[0] = packet.rangeLow;
        c->depthRange[1] = packet.rangeHigh;
    }
    c->depthBounds = decal != nullptr && decal->depthBounds != 0;
    if (item->customTargets != nullptr) {
        // Custom blend records are cached by the address of their set, so consecutive items
        // sharing one set send them once.
        if (item->customTargets != c->customBlend) {
            for (uint32_t target = 0; target < 8; ++target) {
                DxBlendControl control{};
                std::memcpy(control.bytes, item->customTargets->blend[target], sizeof control.bytes);
                context->renderState->SetBlendControl(target, control);
            }
            c->customBlend = item->customTargets;
        }
    } else if (c->customBlend != nullptr || ((w ^ c->state) & kBlendBits) != 0) {
        SetBlend(context, renBlendDescFor(w));
        c->customBlend = nullptr;
    }
    if (decal != nullptr) {
        // Saved only at the first decal of a run, since later the device already holds a narrowed
        // mask. With 0xFF saved, a decal mask of 0x0F gives 0x0F and a following 0xF0 gives 0xF0;
        // narrowing the device's mask again would give 0. The first draw without a decal restores
        // 0xFF.
        if (!c->decalMask) c->targetMask = context->renderState->ColorWriteMask();
        const uint32_t narrowed = c->targetMask & decal->writeMask;
        if (!c->decalMask || context->renderState->ColorWriteMask() != narrowed)
            context->renderState->SetColorWriteMask(narrowed);
        c->decalMask = true;
    } else if (c->decalMask) {
        context->renderState->SetColorWriteMask(c->targetMask);
        c->decalMask = false;
    }
    c->state = w & kTrackedBits;

    const void* a = packet.constants;
    // The three targetState words carry addresses as integers and are turned back into pointers
    // for the binding sets.
    const void* b = reinterpret_cast<const void*>(static_cast<uintptr_t>(packet.targetState[0]));
    const void* resC = reinterpret_cast<const void*>(static_cast<uintptr_t>(packet.targetState[1]));
    const void* d = reinterpret_cast<const void*>(static_cast<uintptr_t>(packet.targetState[2]));

    if (packet.shader != c->vertexShader) {
        context->SetVertexShader(packet.shader);
        c->vertexShader = packet.shader;
    }
    if (packet.secondaryShader != c->pixelShader) {
        if (packet.secondaryShader != nullptr)
            context->SetPixelShader(packet.secondaryShader);
        else
            context->UnbindPixelShader();
        c->pixelShader = packet.secondaryShader;
    }
    // One changed pointer rebinds the whole set. The draw record is only in this set; the pixel
    // set has the other five entries.
    const void* const vertexSet[6] = {a, item->drawRecord, b, resC, d, item->materialData};
    if (!SameSet(vertexSet, c->vertexSet)) {
        std::memcpy(c->vertexSet, vertexSet, sizeof vertexSet);
        renBindMaterialVS(passContext, 2, packet, c->vertexSet);
    }
    const bool listed = ListedForwardLit(passContext, *item);
    // A draw that needs forward lighting replaces the third pixel entry with a block built from
    // the item's own bounding sphere. The vertex set still receives resC.
    const void* pixelC =
        (w & kForwardLitBits) != 0 || listed ? ForwardLighting(passContext, *item, w, listed) : resC;
    const void* const pixelSet[5] = {a, b, pixelC, d, item->materialData};
    if (!SameSet(pixelSet, c->pixelSet)) {
        std::memcpy(c->pixelSet, pixelSet, sizeof pixelSet);
        renBindMaterialPS(passContext, 1, packet, c->pixelSet);
    }
    // All ones lets packet.mask through unchanged when there is no passKind. A passKind word of
    // 0xFF0F with a mask of 0x00FF gives 0x000F.
    uint32_t source = 0xFFFFFFFFu;
    if (packet.passKind != nullptr) std::memcpy(&source, packet.passKind, sizeof source);
    const uint32_t v = source & packet.mask;
    if (v != c->mask) {
        c->mask = v;
        context->renderState->SetMaskValue(v);
    }
    const renPartDrawSlot* slot = item->partShaders;
    const DxBuffer* indices = slot != nullptr ? slot->indexBuffer : nullptr;
    // An item without an index buffer leaves the previous one bound and cached. WaitReady has to
    // come before the buffer is bound.
    if (indices != nullptr && indices != c->indexBuffer) {
        DxBuffer::WaitReady(indices);
        context->SetIndexBuffer(indices);
        c->indexBuffer = indices;
    }
    return true;
}

// Expects ApplyPacketState to have run for the same packet. Indirect arguments take precedence,
// with indirectArgs0 before indirectArgs1, and both use the same offset.
void renCommandBuilder::EmitDraw(renPassContext& passContext, const renDrawPacket& packet) {
    DxGfxContext* context = passContext.context;
    const renDrawItem* item = packet.item;
    if (item->indirectArgs0 != nullptr) {
        context->DrawIndexedInstancedIndirect(item->indirectArgs0, item->indirectOffset);
        return;
    }
    if (item->indirectArgs1 != nullptr) {
        context->DrawInstancedIndirect(item->indirectArgs1, item->indirectOffset);
        return;
    }
    const renPartDrawSlot* slot = item->partShaders;
    if (slot == nullptr || slot->indexBuffer == nullptr) return; // nothing to draw from
    // The draw calls receive a start and an end, not a count: start 300 with 36 indices passes 300
    // and 336.
    const uint32_t end = slot->startIndex + slot->indexCount;
    // An instance count of 0 means a plain draw, not zero instances.
    if (packet.instanceCount != 0)
        context->DrawIndexedInstanced(slot->startIndex, end, packet.instanceCount);
    else
        context->DrawIndexed(slot->startIndex, end);
}

void renPassTargets::Begin(renPassContext& context, const float* viewport) const {
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr) return;
    DxCommandList_AppendNop(&gfx->list); // the 16-byte marker
    // The reset comes first so that it cannot undo the state and targets set after it.
    gfx->ResetState();
    ApplyState(gfx);
    // SetTargets stores the width and height in this object, hence the cast. The object itself
    // must not be defined const.
    const_cast<renPassTargets*>(this)->SetTargets(context, viewport);
}

void renPassTargets::ApplyState(DxGfxContext* context) const {
    SetRaster(context, state);
    renDepthStencilDesc desc{};
    renDecodeDepthStencil(state, &desc);
    SetDepthStencil(context, desc);
    SetBlend(context, renBlendDescFor(state));
    context->SetPrimitiveType(primitiveType);
    // A null shader is skipped, not unbound; Begin relies on its reset before this call.
    if (vertexShader != nullptr) context->SetVertexShader(vertexShader);
    if (pixelShader != nullptr) context->SetPixelShader(pixelShader);
}

void renPassTargets::SetTargets(renPassContext& context, const float* viewport) {
    DxGfxContext* gfx = context.context;
    // Depth decides the size when present, otherwise colour target 0. With neither, the size is 0
    // and a viewport is set only if the caller passed one. The size is stored even without a
    // context.
    const DxRenderTarget* source = depth != nullptr ? depth : colour[0];
    width = source != nullptr ? static_cast<uint32_t>(source->width) : 0;
    height = source != nullptr ? static_cast<uint32_t>(source->height) : 0;
    if (gfx == nullptr) return;
    // The lowest bit of the finished frame count alternates per frame: 7 gives 1, 8 gives 0.
    gfx->frameParity = static_cast<uint32_t>(renFinishedFrameCount() & 1u);
    if (viewport != nullptr)
        gfx->SetViewport(viewport[0], viewport[1], viewport[2], viewport[3], 0.0f, 1.0f);
    else if (source != nullptr)
        gfx->SetViewport(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f);
    gfx->SetRenderTargets(depth, colour, targetMode != 0);
}
