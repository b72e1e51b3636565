/*
 * Packs particle data for the GPU and draws the resulting sprites. BuildFrameConstants and
 * BuildViewConstants write matrices, counts and resource handles at fixed byte offsets into
 * caller-supplied blocks, and FillViewShadowHandles later patches shadow handles and globals into
 * the view blocks. FillPassDispatch turns a frame's CPU counts into group counts and input views
 * for the emission, simulation and sort passes. For drawing, AppendDrawEntry queues a ParticleDraw
 * with a callback, which ends in DrawParticleEntries. Per-frame buffers are picked by slot modulo
 * kFrameSlots, while the quad indices and the two sprite shaders sit in atomics that must be set
 * before anything is drawn.
 */
#include "render/ren/scene/ren_particle_data.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_texture.h"
#include "render/fx/particles/particle_emission.h"
#include "render/ren/draw/ren_command_builder.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/ren_shader.h"
#include "render/ren/ren_srt.h"
#include "render/ren/scene/ren_particle_server.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_targets.h"
#include "render/ren/views/ren_view.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace particle {

namespace {

// The frame block is laid out as constants, then read views, then unordered-access views, then one
// sampler. Handles take 8 bytes each, so read view 2 lands at kSrvAt + 16. Changing a count moves
// everything behind it, and the shader side has to agree.
constexpr uint32_t kSrvAt = kDataConstantsBytes;
constexpr uint32_t kUavAt = kSrvAt + 8 * kDataSrvs;
constexpr uint32_t kSamplerAt = kUavAt + 8 * kDataUavs;
constexpr int32_t kSceneDepthTarget = 2;
constexpr int32_t kParticleDepthInput = 11;
// These are bits 16 and 17, outside the 0xF00700 that DrawParticleEntries keeps from a draw's
// flags, so or-ing one in cannot disturb the kept bits. Flags 0x00300F00 with alpha blending
// become 0x00310700.
constexpr uint64_t kBlendAlpha = 0x10000, kBlendAdd = 0x20000;
// Written with release and read with acquire, so a drawing thread that sees the pointer also sees
// what the setting thread wrote before publishing it. While it is null, DrawParticleEntries
// returns without drawing.
std::atomic<const DxBuffer*> g_quads{nullptr};
std::atomic<const void*> g_spriteShaders[2] = {};

// Stores the pointer value itself, not what it points to. A null handle becomes zero bytes, and
// memcpy avoids any alignment or aliasing demand on the byte block.
void PutHandle(uint8_t* block, uint32_t at, const void* handle) {
    std::memcpy(block + at, &handle, sizeof handle);
}

// The view is read from the object DxGfxContext_BufferObjects returns, not from the buffer passed
// in. A buffer of size zero gives null without that lookup, so callers can pass buffers that were
// never filled.
const void* Srv(const DxBuffer& buffer) {
    const DxBuffer* objects = buffer.size > 0 ? DxGfxContext_BufferObjects(&buffer) : nullptr;
    return objects != nullptr ? static_cast<const void*>(objects->srv) : nullptr;
}

const void* Uav(const DxBuffer& buffer) {
    const DxBuffer* objects = buffer.size > 0 ? DxGfxContext_BufferObjects(&buffer) : nullptr;
    return objects != nullptr ? static_cast<const void*>(objects->uav) : nullptr;
}

const void* TextureSrv(const DxTexture* texture) {
    return texture != nullptr ? static_cast<const void*>(texture->srv) : nullptr;
}

void PutU32(uint8_t* block, uint32_t at, uint32_t v) {
    std::memcpy(block + at, &v, 4);
}

} // namespace

// Writes 128 bytes: the view-projection transposed, then the camera's 64 bytes untransposed. The
// destination must have room for both.
void CopyViewMatrices(const renView& view, uint8_t* destination) {
    const Mat44 rows = Mat44_Transpose(view.viewProjection);
    std::memcpy(destination, &rows, 64);
    std::memcpy(destination + 64, &view.camera, 64);
}

// The block is cleared before the checks, so a false return leaves it all zero rather than holding
// an older frame's handles.
bool BuildFrameConstants(const FrameData* frame, uint8_t* block) {
    std::memset(block, 0, kDataBlockBytes);
    GpuResources* gpu = GetGpuResources();
    if (frame == nullptr || frame->failed || !gpu->built) return false;
    const FrameBuffers& f = gpu->frames[frame->slot % kFrameSlots];
    PutU32(block, kDataFrameNumber, frame->frameNumber);
    PutU32(block, kDataSlot, frame->slot % kFrameSlots);
    PutU32(block, kDataBatchCount, std::min(frame->spawnBatches.count, kSpawnBatchLimit));
    // The two main views are the first of lists 0 and 1; no wind field yet.
    for (int32_t list = 0; list < 2; ++list) {
        // A main view that is absent keeps its zeroed matrices; the other one is still written at
        // its own fixed place.
        if (frame->viewCount[list] == 0 || frame->views[list][0].record == nullptr) continue;
        const renView* view = frame->views[list][0].record;
        CopyViewMatrices(*view, block + kDataMainViews + kViewMatrixBytes * uint32_t(list));
        if (list == 0) {
            const Mat44 inverse = Mat44_Transpose(view->viewProjectionInverse);
            // Only list 0 supplies an inverse, so there is a single place for it in the block.
            std::memcpy(block + kDataInverse, &inverse, 64);
        }
    }
    // The renderer writes the nine on the main thread before the kick; the jobs only read them.
    int32_t nine = 0;
    const renView* further = renGetViewArray(kFurtherViews, &nine);
    // The reported count is capped at kFurtherViews, because the block has room for no more;
    // entries beyond the reported count stay zero.
    for (int32_t i = 0; further != nullptr && i < std::min(nine, int32_t(kFurtherViews)); ++i) {
        uint8_t* at = block + kDataFurtherViews + kFurtherViewBytes * uint32_t(i);
        CopyViewMatrices(further[i], at);
        const float values[3] = {further[i].viewport[2], further[i].viewport[3], further[i].farClip};
        std::memcpy(at + kViewMatrixBytes, values, sizeof values);
        // The view kind is copied as raw bits right after the three floats, at byte 12. Assigning
        // it through a float would convert it and change the bits the shader reads.
        std::memcpy(at + kViewMatrixBytes + 12, &further[i].viewKind, 4);
    }
    // Position in this list decides the slot, so inserting an entry shifts the ones after it. The
    // depth slot is filled separately below, and stays null if the target has no descriptor.
    const void* srvs[kDataSrvs] = {Srv(f.spawnBatches),
                                   Srv(f.spawnRecords),
                                   Srv(f.systemRecords),
                                   Srv(gpu->scalarRows),
                                   Srv(gpu->colourRows),
                                   TextureSrv(&gpu->scalarAtlas),
                                   TextureSrv(&gpu->colourAtlas),
                                   Srv(f.blockTable),
                                   nullptr,
                                   TextureSrv(renDefaultTexture(kRenDefault3D)),
                                   TextureSrv(renDefaultTexture(kRenDefault2D))};
    if (const DxRenderTarget* depth = renGetTargetDescriptor(kParticleDepthInput, false))
        srvs[kSrvDepth] = depth->srv;
    for (uint32_t i = 0; i < kDataSrvs; ++i) PutHandle(block, kSrvAt + 8 * i, srvs[i]);
    // Slots are assigned by named index here, and one that is not assigned, or whose buffer is
    // empty, is written as null.
    const void* uavs[kDataUavs] = {};
    for (int32_t s = 0; s < kStateBuffers; ++s) uavs[kUavState + s] = Uav(gpu->state[s]);
    for (int32_t k = 0; k < 2; ++k) {
        uavs[kUavSprites + k] = Uav(f.spriteVertices[k]);
        uavs[kUavSortKeys + k] = Uav(f.sortKeys[k]);
    }
    uavs[kUavBlockResults] = Uav(f.blockResults);
    uavs[kUavCollisionResults] = Uav(f.collisionResults);
    uavs[kUavBlockCounters] = Uav(f.blockCounters);
    uavs[kUavDrawArgsA] = Uav(f.drawArgsA);
    uavs[kUavDrawArgsB] = Uav(f.drawArgsB);
    uavs[kUavDecals] = Uav(f.decals);
    uavs[kUavMiniModels] = Uav(f.miniModels);
    for (uint32_t i = 0; i < kDataUavs; ++i) PutHandle(block, kUavAt + 8 * i, uavs[i]);
    PutHandle(block, kSamplerAt, renDefaultSampler());
    return true;
}

// Fills one view's block, a header followed by the payload. A rejected list or index returns false
// with the block zeroed. An entry without a view record still succeeds: its matrices and sizes
// stay zero but its handles and flags are written.
bool BuildViewConstants(const FrameData* frame, int32_t list, uint32_t index, uint8_t* block) {
    std::memset(block, 0, kViewBlockBytes);
    GpuResources* gpu = GetGpuResources();
    if (frame == nullptr || frame->failed || !gpu->built || list < 0 || list >= kViewLists ||
        index >= frame->viewCount[list] || index >= kViewsPerList)
        return false;
    uint8_t* payload = block + kViewBlockHeader;
    void* data = payload;
    const uint64_t size = kViewBlockBytes;
    // The header stores the payload's absolute address, with the size at byte 8. The block
    // therefore has to be built where it will be used: a copy placed elsewhere would still point
    // into the original.
    std::memcpy(block, &data, sizeof data);
    std::memcpy(block + 8, &size, 8);
    const ViewEntry& entry = frame->views[list][index];
    if (const renView* view = entry.record) {
        const Mat44 rows[4] = {Mat44_Transpose(view->viewProjection), Mat44_Transpose(view->view),
                               Mat44_Transpose(view->previousViewProjection),
                               Mat44_Transpose(view->projection)};
        std::memcpy(payload + kViewRows, rows, sizeof rows);
        std::memcpy(payload + kViewRows + sizeof rows, &view->camera, 64);
        Mat44 product;
        // The output is the middle argument. The product of view and projection is transposed
        // before it is stored, like the other matrices in the payload.
        Mat44::Mul(view->view, product, view->projection);
        const Mat44 columns = Mat44_Transpose(product);
        std::memcpy(payload + kViewProduct, &columns, 64);
        const float sizes[3] = {view->viewport[2], view->viewport[3], view->farClip};
        // Three sizes followed by their reciprocals: a width of 1920 gives 1920 in values[0] and
        // 1/1920 in values[3]. A size of zero gets a reciprocal of zero, which keeps infinities
        // out of the constants.
        float values[6];
        for (int k = 0; k < 3; ++k)
            values[k] = sizes[k], values[3 + k] = sizes[k] != 0.0f ? 1.0f / sizes[k] : 0.0f;
        std::memcpy(payload + kViewSizes, values, sizeof values);
    }
    const FrameBuffers& f = gpu->frames[frame->slot % kFrameSlots];
    const void* handles[32] = {};
    for (int32_t s = 0; s < kStateBuffers; ++s) handles[kViewState + s] = Srv(gpu->state[s]);
    handles[kViewSystemRecords] = Srv(f.systemRecords);
    handles[kViewScalarRows] = Srv(gpu->scalarRows);
    handles[kViewColourRows] = Srv(gpu->colourRows);
    handles[kViewScalarAtlas] = TextureSrv(&gpu->scalarAtlas);
    handles[kViewColourAtlas] = TextureSrv(&gpu->colourAtlas);
    handles[kViewDecals] = Srv(f.decals);
    handles[kViewSortKeys] = Srv(f.sortKeys[0]);
    handles[kViewSprites] = Srv(f.spriteVertices[0]);
    handles[kViewBlockResults] = Srv(f.blockResults);
    handles[kViewGroupRecords] = Srv(f.drawArgsA);
    const int32_t targets[3] = {46, 52, 53};
    for (int k = 0; k < 3; ++k)
        if (const DxRenderTarget* target = renGetTargetDescriptor(targets[k], false))
            handles[kViewTargets + k] = target->srv;
    const void* fallback = TextureSrv(renDefaultTexture(kRenDefault2D));
    handles[kViewDefault] = fallback;
    // The shadow slots start on the default 2D texture, so they are bindable even if
    // FillViewShadowHandles is not run for this block.
    for (int32_t s = 0; s < kViewShadowSlots; ++s) handles[kViewShadows + s] = fallback;
    for (uint32_t i = 0; i < 32; ++i) PutHandle(payload, kViewHandles + 8 * i, handles[i]);
    PutU32(payload, kViewFlags, entry.flags);
    return true;
}

// Patches blocks that BuildViewConstants has already filled. It must come second, because building
// clears the whole block and would wipe the globals and shadow handles. Null globals leave the
// existing bytes alone.
void FillViewShadowHandles(const FrameData* frame, const void* globals, const void* const* shadows,
                           int32_t count, const void* fallback) {
    if (frame == nullptr) return;
    count = std::clamp(count, 0, kViewShadowSlots);
    for (int32_t list = 0; list < kViewLists; ++list)
        for (uint32_t v = 0; v < std::min(frame->viewCount[list], kViewsPerList); ++v) {
            uint8_t* block = frame->viewBlocks[list][v];
            if (block == nullptr) continue;
            uint8_t* payload = block + kViewBlockHeader;
            if (globals != nullptr) std::memcpy(payload + kViewGlobals, globals, kViewGlobalBytes);
            // Every slot is rewritten, not just the first count. With a count of 2, slots 0 and 1
            // take the given shadows and the rest take the fallback, so no handle from an earlier
            // call lingers.
            for (int32_t s = 0; s < kViewShadowSlots; ++s)
                PutHandle(payload, kViewHandles + 8 * (kViewShadows + uint32_t(s)),
                          s < count && shadows != nullptr ? shadows[s] : fallback);
        }
}

// The output is reset first, so an early return leaves the default PassDispatch and no stale group
// counts.
void FillPassDispatch(const FrameData* frame, PassDispatch* out) {
    *out = PassDispatch{};
    GpuResources* gpu = GetGpuResources();
    if (frame == nullptr || frame->failed || !gpu->built || frame->frameConstants == nullptr) return;
    const FrameBuffers& f = gpu->frames[frame->slot % kFrameSlots];
    out->data = frame->frameConstants;
    // Each count is what the upload put into its buffer: a group never reads past it.
    const auto fitting = [](uint32_t count, const DxBuffer& buffer, uint32_t size) {
        // Whole records only: a 100-byte buffer of 8-byte entries holds 12, so a count of 20 is
        // cut to 12. An empty buffer gives capacity 0 and thus no groups.
        const uint64_t capacity = buffer.size > 0 ? uint64_t(buffer.size) / size : 0;
        return uint32_t(std::min<uint64_t>(count, capacity));
    };
    out->emissionGroups =
        fitting(std::min(frame->spawnBatches.count, kSpawnBatchLimit), f.spawnBatches, sizeof(SpawnBatch));
    out->emissionInput = out->emissionGroups != 0 ? Srv(f.spawnBatches) : nullptr;
    for (int32_t b = 0; b < kRenderBuckets; ++b) {
        // Takes the smaller of the list's length and the atomic counter, so neither one alone can
        // push the dispatch past the records the other accounts for.
        const uint32_t records =
            std::min(frame->dispatch[b].count, frame->counters[kCountBucketBlocks + b].value.load());
        out->simulationGroups[b] = fitting(records, f.dispatch[b], kDispatchRecordBytes);
        out->simulationInputs[b] = out->simulationGroups[b] != 0 ? Srv(f.dispatch[b]) : nullptr;
        for (int32_t c = 0; c < kSortClasses; ++c) {
            // Sort counters are spaced 4 per bucket: bucket 2, class 1 reads kCountSortEntries +
            // 9. The spacing is fixed here, so it must stay at least kSortClasses or buckets would
            // share counters.
            const uint32_t entries = std::min(frame->sortLists[b][c].count,
                                              frame->counters[kCountSortEntries + 4 * b + c].value.load());
            out->sortGroups[b][c] = fitting(entries, f.sortLists[b][c], 8);
            out->sortInputs[b][c] = out->sortGroups[b][c] != 0 ? Srv(f.sortLists[b][c]) : nullptr;
        }
    }
}

void BuildSpriteView(const renView& view, uint32_t firstSprite, float out[kSpriteViewFloats]) {
    const Mat44 rows = Mat44_Transpose(view.viewProjection);
    std::memcpy(out, &rows, 64);
    Vec4_Store(view.camera.r[0], out + 16);
    Vec4_Store(view.camera.r[1], out + 20);
    // Overwrites the fourth float of the first camera row, so it must follow the stores above. The
    // index goes in as raw integer bits, not as a converted float.
    std::memcpy(out + 19, &firstSprite, 4);
    out[23] = 0.0f;
}

namespace {

const tb::DrawList::Entry* EntryAt(const void* first, uint32_t i) {
    return static_cast<const tb::DrawList::Entry*>(first) + i;
}

// Its address travels through the draw list as an untyped pointer, so the compiler will not notice
// if this signature stops matching what the list calls.
void DrawRoutine(renPassContext& context, const tb::DrawList::Entry* first, uint32_t count) {
    DrawParticleEntries(context, first, count);
}

} // namespace

void DrawParticleEntries(renPassContext& context, const void* first, uint32_t count) {
    DxGfxContext* gfx = context.context;
    GpuResources* gpu = GetGpuResources();
    if (gfx == nullptr || first == nullptr || !gpu->built) return;
    const auto* vertex = static_cast<const DxShader*>(g_spriteShaders[0].load(std::memory_order_acquire));
    const auto* pixel = static_cast<const DxShader*>(g_spriteShaders[1].load(std::memory_order_acquire));
    const DxBuffer* quads = g_quads.load(std::memory_order_acquire);
    if (vertex == nullptr || pixel == nullptr || quads == nullptr) return;
    // The view's constant block follows as constants 1: the sprites light by its light table.
    static const renSrtDesc kSpriteTable = {
        "ParticleSpriteView",
        16,
        2,
        {{kSpriteViewFloats * 4, 1, 0, 0, 0, nullptr}, {kViewBlockPayload, 0, 0, 0, 0, nullptr}}};
    for (uint32_t i = 0; i < count; ++i) {
        const tb::DrawList::Entry* entry = EntryAt(first, i);
        const auto* draw = reinterpret_cast<const ParticleDraw*>(entry->user);
        const renFrameView* frameView = entry->view;
        // Entries that cannot be drawn are skipped one by one, and the rest of the run still goes
        // through.
        if (draw == nullptr || frameView == nullptr || frameView->view == nullptr || draw->blocks == 0)
            continue;
        const FrameBuffers& f = gpu->frames[draw->slot % kFrameSlots];
        const void* sprites = Srv(f.spriteVertices[0]);
        if (sprites == nullptr) continue;
        // The transparent target is not composited yet: the draws blend onto the view's current
        // colour, tested against the scene's depth and not writing it.
        renPassTargets targets;
        targets.vertexShader = vertex;
        targets.pixelShader = pixel;
        // The depth test (bits 8-10) and the raster setup (bits 20-23: the sprites are drawn from
        // both sides) of the draw's flags, never a depth write; the system's blend.
        targets.state = (draw->flags & (0x700 | 0xF00000)) | (draw->additive ? kBlendAdd : kBlendAlpha);
        targets.colour[0] = renGetTargetDescriptor(int32_t(frameView->currentColour), false);
        targets.depth = renGetTargetDescriptor(kSceneDepthTarget, true);
        targets.targetMode = 1;
        if (targets.colour[0] == nullptr) continue;
        targets.Begin(context);
        // Begin forgets the bound state without unbinding it: the simulation's unordered-access
        // views may still hold the sprite buffer on the compute stage, and the device nulls a
        // vertex-stage view of a buffer bound for writing.
        DxCommandList_AppendClearUnorderedAccessViews(&gfx->list, kDxStageCompute);
        // Holds the sprite constants plus one 8-byte handle directly behind them, matching the
        // first entry of kSpriteTable. The alignment puts each matrix and camera row on a 16-byte
        // boundary.
        alignas(16) uint8_t block[kSpriteViewFloats * 4 + 8] = {};
        BuildSpriteView(*static_cast<const renView*>(frameView->view), draw->firstParticle,
                        reinterpret_cast<float*>(block));
        PutHandle(block, kSpriteViewFloats * 4, sprites);
        // The second argument skips the block's header, since the shader reads the payload. It is
        // null when the draw has no view block.
        const void* args[2] = {block,
                               draw->viewBlock != nullptr ? draw->viewBlock + kViewBlockHeader : nullptr};
        renSrtBind(gfx, kDxStageVertex, kSpriteTable, args);
        gfx->SetIndexBuffer(quads);
        // The product is taken in 64 bits so a large block count cannot wrap before the cap. At
        // most 16383 particles are drawn per entry, which is 98298 indices; the quad index buffer
        // must hold that many.
        const uint64_t particles = std::min<uint64_t>(uint64_t{draw->blocks} * kBlockParticles, 16383);
        gfx->DrawIndexed(0, uint32_t(particles * 6));
    }
}

void SetQuadIndices(const DxBuffer* quads) {
    g_quads.store(quads, std::memory_order_release);
}

void SetSpriteShaders(const void* vertex, const void* pixel) {
    g_spriteShaders[0].store(vertex, std::memory_order_release);
    g_spriteShaders[1].store(pixel, std::memory_order_release);
}

// Queues the draw by address and copies only its sort key, so the ParticleDraw and the frame view
// must stay alive until the list has been executed. Returns false if either is null or the list
// has no entry left.
bool AppendDrawEntry(const ParticleDraw* draw, void* frameView) {
    if (draw == nullptr || frameView == nullptr) return false;
    tb::DrawList& list = renDrawList();
    tb::DrawList::Entry* entry = list.AllocEntry();
    if (entry == nullptr) return false;
    *entry = {draw->sortKey, tb::DrawList::kCallback, static_cast<renFrameView*>(frameView),
              reinterpret_cast<uintptr_t>(draw), reinterpret_cast<const void*>(&DrawRoutine)};
    return true;
}

} // namespace particle
