#include "render/ren/draw/ren_draw_bindings.h"

#include "core/math/mat44.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_state.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/materials/ren_material_srt.h"
#include "render/ren/ren_shader.h"
#include "render/ren/scene/ren_decal_server.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_view.h"

#include <cstddef>
#include <cstring>

namespace {

// A draw record is the primitive's table of 16 vertex streams (render/streaming checks that its
// slots are laid out as DxVertexStream): the attribute's 8 bytes are the stream's layout key.
constexpr size_t kDrawRecordBytes = kDxMaxVertexBuffers * sizeof(DxVertexStream);

struct ObjectBinding {
    const renPassContext* context;
    const renDrawPacket* packet;
    const void* record; // the draw record
};

void BindObject(DxGfxContext* gfx, DxSrtCursor* cursor, void* user) {
    const auto* object = static_cast<const ObjectBinding*>(user);
    renObjectConstants constants;
    renDrawObjectConstants(*object->context, *object->packet, &constants);
    gfx->BindConstants(cursor, &constants, sizeof constants, true);
    // The instance records the per-draw block names (the frame's current half).
    const renRenderStateBlock* block = object->packet->constants;
    const auto* instances = block != nullptr ? static_cast<const DxBuffer*>(block->handles[2]) : nullptr;
    d3d11::ID3D11ShaderResourceView* view = instances != nullptr ? instances->srv : nullptr;
    gfx->BindTextures(cursor, &view, 1);
    if (object->record == nullptr) return;
    // The context reads the table again when the draw flushes its input layout: a frame copy.
    auto* streams = static_cast<DxVertexStream*>(gfx->AllocFrameMemory(kDrawRecordBytes, 8));
    if (streams == nullptr) return;
    std::memcpy(static_cast<void*>(streams), object->record, kDrawRecordBytes);
    gfx->SetVertexStreams(cursor, streams);
}

// The material's constants and texture views (a missing view stays null), in frame memory: the
// context reads the constants when the draw flushes. Null when frame memory ran out.
const renMaterialSrtBlock* MaterialBlock(DxGfxContext* gfx, const void* materialData) {
    auto* block = static_cast<renMaterialSrtBlock*>(gfx->AllocFrameMemory(sizeof(renMaterialSrtBlock), 16));
    if (block == nullptr) return nullptr;
    std::memset(static_cast<void*>(block), 0, sizeof *block);
    const auto* data = static_cast<const renMaterialConstantBlock*>(materialData);
    if (data == nullptr) return block;
    if (data->constants != nullptr)
        std::memcpy(block->constants, data->constants,
                    data->constantSize < kMaterialBlockConstants ? data->constantSize
                                                                 : kMaterialBlockConstants);
    const uint32_t textures =
        data->textureCount < kMaterialBlockTextures ? data->textureCount : kMaterialBlockTextures;
    for (uint32_t i = 0; data->textureHandles != nullptr && i < textures; ++i)
        block->textures[i] = static_cast<d3d11::ID3D11ShaderResourceView*>(data->textureHandles[i]);
    return block;
}

// A decal pair's 148 constant bytes, through its command's binder.
void BindDecal(DxGfxContext* gfx, DxSrtCursor* cursor, void* user) {
    const auto* draw = static_cast<const renDecalDrawRecord*>(user);
    if (draw->constants != nullptr && draw->constants->bind != nullptr)
        draw->constants->bind(gfx, cursor, draw->constants);
}

renSrtCallback DecalCallback(const renDrawPacket& packet) {
    const renDecalDrawRecord* draw = renDecal_PairRecord(packet);
    return {draw != nullptr ? &BindDecal : nullptr, const_cast<renDecalDrawRecord*>(draw)};
}

} // namespace

void renDrawObjectMatrix(const renPassContext& context, const renDrawPacket& packet, float out[16]) {
    const renFrameView* frameView = context.view;
    const auto* view = frameView != nullptr ? static_cast<const renView*>(frameView->view) : nullptr;
    Mat44 clip = packet.item != nullptr ? packet.item->world : Mat44_Identity();
    if (view != nullptr) Mat44::Mul(clip, clip, view->viewProjection);
    const Mat44 rows = Mat44_Transpose(clip);
    std::memcpy(out, &rows, sizeof rows);
}

void renDrawObjectConstants(const renPassContext& context, const renDrawPacket& packet,
                            renObjectConstants* out) {
    renDrawObjectMatrix(context, packet, out->clip);
    const renFrameView* frameView = context.view;
    const auto* view = frameView != nullptr ? static_cast<const renView*>(frameView->view) : nullptr;
    const Mat44 rows = Mat44_Transpose(view != nullptr ? view->viewProjection : Mat44_Identity());
    std::memcpy(out->viewProjection, &rows, sizeof rows);
    std::memset(out->perDraw, 0, sizeof out->perDraw);
    if (packet.constants != nullptr) {
        std::memcpy(out->perDraw, packet.constants, sizeof out->perDraw);
        return;
    }
    // A draw without per-draw constants is not faded.
    const float opaque = 1.0f;
    std::memcpy(out->perDraw + offsetof(renRenderStateBlock, opacity), &opaque, 4);
}

void renBindMaterialVS(renPassContext& context, int32_t stageKind, const renDrawPacket& packet,
                       const void* const* set) {
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr || set == nullptr) return;
    const ObjectBinding object{&context, &packet, set[1]};
    const renSrtCallback callback{&BindObject, const_cast<ObjectBinding*>(&object)};
    const renSrtCallback decal = DecalCallback(packet);
    const MaterialVS record{&callback, nullptr, MaterialBlock(gfx, set[5]), &decal, nullptr, nullptr};
    renBindMaterialVS(gfx, static_cast<uint8_t>(stageKind), &record);
}

void renBindMaterialPS(renPassContext& context, int32_t stageKind, const renDrawPacket& packet,
                       const void* const* set) {
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr || set == nullptr) return;
    DxSrtCursor cursor = DxSrtCursor::Begin(static_cast<uint8_t>(stageKind));
    const renSrtCallback decal = DecalCallback(packet);
    const MaterialPS record{nullptr, MaterialBlock(gfx, set[4]), &decal, nullptr, nullptr};
    renBindMaterialPSAt(gfx, &cursor, &record);
    // No view table feeds the view block yet, so its constants and textures stay unbound; its
    // first sampler is the shared one.
    d3d11::ID3D11SamplerState* sampler = renDefaultSampler();
    if (sampler != nullptr) {
        cursor.samplerSlot = 0;
        gfx->BindSamplers(&cursor, &sampler, 1);
    }
    gfx->CommitBindings(&cursor);
}
