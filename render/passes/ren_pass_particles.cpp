/*
 * Records the particle compute work of a frame: emission, a counter clear, five simulation groups
 * with their sorts, and the copies that bring counters back. Two atomic pointers carry data in
 * from other code. Prepare claims the draw data and patches lighting into its blocks, but only
 * peeks at the frame data, which Execute then takes and turns into the dispatch record. Prepare
 * therefore has to run before Execute. The pass also owns the index buffers that particle draws
 * share, reachable through a global pointer while it lives.
 */
#include "render/passes/ren_pass_particles.h"

#include "core/memory/heap_stack.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/passes/ren_pass_screen.h"
#include "render/passes/ren_volume_clear.h"
#include "render/ren/ren_shader.h"
#include "render/ren/ren_srt.h"
#include "render/ren/scene/ren_particle_data.h"
#include "render/ren/scene/ren_particle_frame.h"
#include "render/ren/views/ren_scene.h"

#include <cstring>

namespace {

// Claiming swaps in null, so one hand-over is processed at most once; a second hand-over before
// the claim replaces the first.
std::atomic<renParticleDrawData*> g_particleHandOver{nullptr};
// Read twice in a frame: Prepare loads it and leaves it in place, Execute exchanges it for null.
std::atomic<const particle::FrameData*> g_particleFrame{nullptr};
// Borrowed: the buffer has to outlive its use in Execute, or be withdrawn by setting null.
const DxBuffer* g_particleDecay = nullptr;
tb::PassParticles* g_particlePass = nullptr;

constexpr uint32_t kDecayCounterValue = 64;

// Indices are cut to 16 bits, so base plus the largest pattern entry must stay below 65536. The
// counts used below also stay under 65535, the strip-cut value of 16-bit indices: the last quad
// ends at 4 * 16382 + 3 = 65531.
void ParticleAppend(std::vector<uint16_t>* out, uint32_t base, const uint8_t* pattern, size_t count) {
    for (size_t k = 0; k < count; ++k) out->push_back(static_cast<uint16_t>(base + pattern[k]));
}

// A missing buffer gives a null handle instead of a failure, so callers can store the result
// unchecked.
const void* ParticleUav(const DxBuffer* buffer) {
    const DxBuffer* objects = DxGfxContext_BufferObjects(buffer);
    return objects != nullptr ? static_cast<const void*>(objects->uav) : nullptr;
}

void ParticleBind(DxGfxContext* gfx, const char* name, const void* const* args) {
    const renSrtDesc* desc = renFindSrt(name);
    if (desc == nullptr) return;
    renSrtBindCompute(gfx, *desc, args, 1);
}

// Makes the storage and a second, float-typed view of it. The view is filled in only after the
// volume was created, since it is built from that texture.
void ParticleVolume(DxTexture* volume, DxTexture* view) {
    std::memset(static_cast<void*>(volume), 0, sizeof *volume);
    volume->dimension = 2;
    volume->format = kPixelR32;
    volume->usage = kDxTexUsageGpu;
    volume->width = volume->height = volume->depth = kRenParticleVolumeSide;
    volume->arraySize = 1;
    volume->mipCount = 1;
    // Typeless storage is what lets the R32 volume be viewed as R32f below.
    volume->flags = kDxTexUnorderedAccess | kDxTexTypeless;
    // No thread of ours has a GPU allocator: the device keeps the memory itself. Without a
    // device there is nothing to make them on.
    if (DxGetDevice() == nullptr) return;
    if (!DxTexture::Create3D(volume, nullptr, 0, nullptr, 0)) return;
    std::memset(static_cast<void*>(view), 0, sizeof *view);
    view->dimension = 2;
    view->width = view->height = view->depth = kRenParticleVolumeSide;
    view->arraySize = 1;
    view->mipCount = 1;
    view->format = kPixelR32f;
    view->flags = kDxTexUnorderedAccess;
    DxTexture::CreateSecondaryView3D(view, volume);
}

} // namespace

// An unknown kind gives an empty list. The reserve calls match the exact final sizes, so the
// vectors do not reallocate while growing.
std::vector<uint16_t> renParticleIndices(eRenParticleIndices kind) {
    std::vector<uint16_t> out;
    switch (kind) {
    case kRenParticleQuads: {
        // Two triangles sharing the edge 0-3, four vertices per quad; quad 1 becomes 4, 5, 7, 4,
        // 7, 6.
        static constexpr uint8_t kQuad[] = {0, 1, 3, 0, 3, 2};
        out.reserve(16383 * 6);
        for (uint32_t i = 0; i < 16383; ++i) ParticleAppend(&out, 4 * i, kQuad, sizeof kQuad);
        break;
    }
    case kRenParticleRibbon2: {
        // Neighbouring segments share a vertex pair, so the base advances by 2 while a segment
        // reaches 4 vertices: segment 1 is 2, 3, 4, 3, 5, 4.
        static constexpr uint8_t kSegment[] = {0, 1, 2, 1, 3, 2};
        out.reserve(32766 * 6);
        for (uint32_t i = 0; i < 32766; ++i) ParticleAppend(&out, 2 * i, kSegment, sizeof kSegment);
        break;
    }
    case kRenParticleRibbon4: {
        // Four vertices across the ribbon make three quads per segment. Segment 0 joins row 0 to 3
        // with row 4 to 7, and segment 1 starts from that second row.
        static constexpr uint8_t kSegment[] = {0, 1, 4, 1, 5, 4, 1, 2, 5, 2, 6, 5, 2, 3, 6, 3, 7, 6};
        out.reserve(16382 * 18);
        for (uint32_t i = 0; i < 16382; ++i) ParticleAppend(&out, 4 * i, kSegment, sizeof kSegment);
        break;
    }
    case kRenParticleBoxes: {
        // Eight corners and twelve triangles, two for each of the six faces; corners are not
        // shared between boxes.
        static constexpr uint8_t kBox[] = {1, 0, 2, 2, 0, 3, 4, 5, 7, 7, 5, 6, 0, 1, 4, 4, 1, 5,
                                           1, 2, 5, 5, 2, 6, 2, 3, 6, 6, 3, 7, 3, 0, 7, 7, 0, 4};
        out.reserve(8191 * 36);
        for (uint32_t i = 0; i < 8191; ++i) ParticleAppend(&out, 8 * i, kBox, sizeof kBox);
        break;
    }
    default:
        break;
    }
    return out;
}

// The release store pairs with the acquire on the reading side, so the frame's contents must be
// complete before this call. Null withdraws a pending frame.
void renParticles_HandOverFrame(const particle::FrameData* frame) {
    g_particleFrame.store(frame, std::memory_order_release);
}

const particle::FrameData* renParticles_PendingFrame() {
    return g_particleFrame.load(std::memory_order_acquire);
}

void renParticles_HandOver(renParticleDrawData* data) {
    g_particleHandOver.store(data, std::memory_order_release);
}

renParticleDrawData* renParticles_ClaimHandOver() {
    // One exchange: the loser sees null and writes nothing, so no two threads fill the same
    // draw blocks.
    return g_particleHandOver.exchange(nullptr, std::memory_order_acq_rel);
}

// Writes the lighting part of the draw blocks, which must still be writable. Without a light table
// those bytes stay as they were, while the shadow handles are written in any case.
void renParticles_FinishDraws(renParticleDrawData* data) {
    if (data == nullptr) return;
    const renParticleLighting& lighting = renParticleLightingRef();
    for (renParticleDrawList& list : data->lists) {
        // The stored count is not relied on as an index bound: it is clamped to the list's
        // capacity.
        const int32_t count = list.count < 0                          ? 0
                              : list.count > kRenParticleDrawsPerList ? kRenParticleDrawsPerList
                                                                      : list.count;
        for (int32_t d = 0; d < count; ++d) {
            uint8_t* block = list.draws[d].block;
            if (block == nullptr) continue;
            if (lighting.lightTable != nullptr)
                std::memcpy(block + kRenParticleLightTableAt, lighting.lightTable,
                            kRenParticleLightTableBytes);
            int32_t set = list.draws[d].lightSet;
            if (set < 0 || set >= 4) set = 0; // a view without a lighting environment reads set 0
            int32_t maps = lighting.shadowMapCount[set];
            maps = maps < 0 ? 0 : maps > kRenParticleShadowSlots ? kRenParticleShadowSlots : maps;
            // The default fills the slots past the set's maps, so no old handle is left behind.
            // With 3 maps, slots 0 to 2 take the set's and the rest the default.
            for (int32_t s = 0; s < kRenParticleShadowSlots; ++s) {
                const void* handle = s < maps ? lighting.shadowMaps[set][s] : lighting.defaultShadow;
                std::memcpy(block + kRenParticleShadowsAt + 8 * s, &handle, sizeof handle);
            }
        }
    }
}

void renParticles_SetDecayCounters(const DxBuffer* buffer) {
    g_particleDecay = buffer;
}

// Null before a pass exists and after the registered one is destroyed. The pointer refers into the
// pass, so it must not be kept beyond the pass's life.
const DxBuffer* renParticleIndexBuffer(eRenParticleIndices kind) {
    if (g_particlePass == nullptr || kind < 0 || kind >= kRenParticleIndexKinds) return nullptr;
    return &g_particlePass->indexBuffers[kind];
}

namespace tb {

PassParticles::PassParticles() {
    // 1.8 MB of indices the run keeps: from the system, not from the heap start-up is in.
    ScopedHeap outside(nullptr);
    for (int32_t k = 0; k < kRenParticleIndexKinds; ++k) {
        indices_[k] = renParticleIndices(static_cast<eRenParticleIndices>(k));
        DxBuffer& buffer = indexBuffers[k];
        // The buffer points into the vector kept in indices_, so that vector must not be resized
        // or freed while the creation may still read it.
        buffer.source = indices_[k].data();
        buffer.size = static_cast<int32_t>(indices_[k].size() * sizeof(uint16_t));
        buffer.stride = 2;
        buffer.format = kPixelNone;
        buffer.usage = kDxBufUsageGpu;
        buffer.kind = kDxBufKindIndex;
        DxBuffer::CreateAsync(&buffer, nullptr, 0);
    }
    for (int32_t v = 0; v < 2; ++v) ParticleVolume(&volumes[v], &floatViews[v]);
    record = renParticleDispatch{};
    g_particlePass = this;
    // Hands out the address of a member, which is why the destructor has to take it back.
    particle::SetQuadIndices(&indexBuffers[kRenParticleQuads]);
}

PassParticles::~PassParticles() {
    // Only the registered pass withdraws the shared pointers, and does so before its buffers go.
    // An older pass leaves a newer one's registration alone.
    if (g_particlePass == this) {
        g_particlePass = nullptr;
        particle::SetQuadIndices(nullptr);
        particle::SetSpriteShaders(nullptr, nullptr);
    }
    // The float views were made from the volumes, so they are released first.
    for (DxTexture& view : floatViews) DxTexture::Release(&view);
    for (DxTexture& volume : volumes) DxTexture::Release(&volume);
    for (DxBuffer& buffer : indexBuffers) DxBuffer::Release(&buffer);
}

// Group relies on these positions: 2 to 4 are the simulation variants it gets as entry, 5 is the
// repack step and 6 to 9 are the sort stages in order.
void PassParticles::LoadShaders() {
    shaders[0] = renFindShader("particleEmission", 0, 0);
    shaders[1] = renFindShader("clearDecayAtomicCounters", 0, 0);
    for (uint32_t v = 0; v < 3; ++v) shaders[2 + v] = renFindShader("particleSimulation", 0, v);
    shaders[5] = renFindShader("particlePCRepack", 0, 0);
    for (uint32_t v = 0; v < 4; ++v) shaders[6 + v] = renFindShader("particleSort", 0, v);
    shaders[10] = renFindShader("particleMiniModel_depth_vs", 2, 0);
    shaders[11] = renFindShader("particleMiniModel_opaque_vs", 2, 0);
    // The sprite draws the particle server records into the views.
    particle::SetSpriteShaders(renFindShader("particleSprite", 2, 0), renFindShader("particleSprite", 1, 0));
}

void PassParticles::OnResize() {
    // Before the first Execute there is nothing to refresh; Execute fills the block itself.
    if (!gbufferFilled_) return;
    renFillGBufferSRT(gbuffer_, 0, false, renGBufferInputs{});
}

void PassParticles::Prepare(const renFrameView&) {
    renParticles_FinishDraws(renParticles_ClaimHandOver());
    // The frame's view blocks take light set 0's table and shadow maps.
    const renParticleLighting& l = renParticleLightingRef();
    // Uses the peeked frame, so this must come before Execute empties the pointer.
    particle::FillViewShadowHandles(renParticles_PendingFrame(), l.lightTable, l.shadowMaps[0],
                                    l.shadowMapCount[0], l.defaultShadow);
}

// Copies a frame's group counts and inputs into record. Without data the record is left alone, and
// as Execute resets it at its end, the counts are then zero and no group runs.
void PassParticles::TakeDispatch(const particle::FrameData* frame) {
    particle::PassDispatch d;
    particle::FillPassDispatch(frame, &d);
    if (d.data == nullptr) return;
    record.data = d.data;
    record.emissionInput = d.emissionInput;
    record.emissionGroups = d.emissionGroups;
    for (int32_t g = 0; g < kRenParticleGroups; ++g) {
        record.simulationInputs[g] = d.simulationInputs[g];
        record.simulationGroups[g] = d.simulationGroups[g];
        for (int32_t s = 0; s < kRenParticleSortStages; ++s) {
            record.sortInputs[g][s] = d.sortInputs[g][s];
            record.sortGroups[g][s] = d.sortGroups[g][s];
        }
    }
}

// Runs one particle group: simulation, then its sort stages. Entry 2 adds two steps, clearing the
// scratch buffer before the simulation and repacking after it with the same group count. The order
// matters, as each step works on the results of the one before.
void PassParticles::Group(DxGfxContext* gfx, int32_t group, int32_t entry) {
    const uint32_t n = record.simulationGroups[group];
    if (n == 0) return; // nothing of the group runs, not even its sort
    // A missing shader was reported by the lookup; its steps record nothing.
    if (entry == 2) {
        const DxBuffer* scratch = record.frame != nullptr ? record.frame->scratch : nullptr;
        const DxBuffer* objects = DxGfxContext_BufferObjects(scratch);
        if (objects != nullptr) gfx->ClearUav(objects);
    }
    if (shaders[entry] != nullptr) {
        const void* simulation[2] = {record.data, &record.simulationInputs[group]};
        ParticleBind(gfx, "ParticleSimulationDataSRT", simulation);
        gfx->SetComputeShader(static_cast<const DxShader*>(shaders[entry]), 1);
        gfx->Dispatch(n, 1, 1, 1);
    }
    if (entry == 2 && shaders[5] != nullptr) {
        const void* repack[1] = {record.data};
        ParticleBind(gfx, "ParticleRepackSRT", repack);
        gfx->SetComputeShader(static_cast<const DxShader*>(shaders[5]), 1);
        gfx->Dispatch(n, 1, 1, 1);
    }
    // Stage s uses shader 6 + s and its own group count, so the four stages can differ in size.
    for (int32_t s = 0; s < kRenParticleSortStages; ++s) {
        const uint32_t m = record.sortGroups[group][s];
        if (m == 0 || shaders[6 + s] == nullptr) continue; // a skipped stage does not end the sort
        const void* sort[2] = {record.data, &record.sortInputs[group][s]};
        ParticleBind(gfx, "ParticleSortDataSRT", sort);
        gfx->SetComputeShader(static_cast<const DxShader*>(shaders[6 + s]), 1);
        gfx->Dispatch(m, 1, 1, 1);
    }
}

void PassParticles::Execute(renPassContext& context, renFrameView&, renPassSlot&) {
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr) return;
    if (!gbufferFilled_) {
        renFillGBufferSRT(gbuffer_, 0, false, renGBufferInputs{});
        gbufferFilled_ = true;
    }
    // Taking the pointer makes sure one frame is uploaded once. It is null when nothing new was
    // handed over, and the steps below still run.
    const particle::FrameData* particleFrame = g_particleFrame.exchange(nullptr, std::memory_order_acq_rel);
    particle::UploadFrameData(gfx, particleFrame);
    if (particleFrame != nullptr) TakeDispatch(particleFrame);
    if (record.emissionGroups != 0 && shaders[0] != nullptr) {
        const renSrtDesc* desc = renFindSrt("ParticleEmissionDataSRT");
        const uint32_t bytes = desc != nullptr ? renSrtBlockBytes(desc->members[1]) : 0;
        void* copy = bytes != 0 ? gfx->AllocFrameMemory(bytes, 64) : nullptr;
        if (copy != nullptr) {
            // A copy in frame memory is bound because gbuffer_ is refilled at the end of this
            // method, before the GPU has necessarily read the block.
            std::memcpy(copy, gbuffer_, bytes);
            const void* args[3] = {record.data, copy, &record.emissionInput};
            ParticleBind(gfx, "ParticleEmissionDataSRT", args);
            gfx->SetComputeShader(static_cast<const DxShader*>(shaders[0]), 1);
            gfx->Dispatch(record.emissionGroups, 1, 1, 1);
        }
    }
    // A 16-byte block: the counter value at byte 0, zeros at 4, the buffer's handle at 8. This
    // clear does not depend on a new frame having arrived.
    auto* decay = shaders[1] != nullptr ? static_cast<uint8_t*>(gfx->AllocFrameMemory(16, 64)) : nullptr;
    if (decay != nullptr) {
        std::memset(decay, 0, 16);
        std::memcpy(decay, &kDecayCounterValue, 4);
        const void* uav = ParticleUav(g_particleDecay);
        std::memcpy(decay + 8, &uav, sizeof uav);
        const void* args[1] = {decay};
        ParticleBind(gfx, "DecayAtomicCountersSRT", args);
        gfx->SetComputeShader(static_cast<const DxShader*>(shaders[1]), 1);
        gfx->Dispatch(1, 1, 1, 1);
    }
    // The second number is the shader position: groups 0, 4 and 3 use variant 0 with its repack,
    // group 1 variant 1 and group 2 variant 2.
    Group(gfx, 0, 2);
    Group(gfx, 1, 3);
    const float start[3] = {0.0f, 0.0f, 0.0f};
    const float end[3] = {128.0f, 128.0f, 128.0f};
    const float value[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    // The fill stands between groups 1 and 4, so moving a group across it changes whether it meets
    // old or cleared volumes. The views have one channel, which takes the first component, 1.0.
    for (const DxTexture& view : floatViews) renVolumeClear_FillFloat4(gfx, &view, start, end, value, 1);
    Group(gfx, 4, 2);
    Group(gfx, 2, 4);
    Group(gfx, 3, 2);
    if (const renParticleFrameRecord* frame = record.frame) {
        for (int32_t c = 0; c < 2; ++c)
            if (frame->counters[c] != nullptr && frame->counterReadbacks[c] != nullptr)
                gfx->CopyBuffer(frame->counterReadbacks[c], frame->counters[c]);
        // The slot after the current one in a ring of three: 0 gives 1 and 2 wraps to 0. Adding 3
        // keeps a negative value in range, so -1 gives 0.
        const int32_t slot = ((frame->currentSlot % 3) + 3 + 1) % 3;
        // The two buffers of a slot are used as a pair: if one is missing, neither update begins.
        if (frame->readbacks[slot][0] != nullptr && frame->readbacks[slot][1] != nullptr) {
            gfx->BeginBufferUpdate(frame->readbacks[slot][0], 1, 0);
            gfx->BeginBufferUpdate(frame->readbacks[slot][1], 1, 0);
        }
    }
    particle::QueueReadback(gfx, particleFrame);
    // Clearing the group counts keeps the next Execute from repeating this frame's dispatches if
    // no new frame arrives.
    record = renParticleDispatch{};
    // Prepares the block that the next Execute copies for its emission step.
    renFillGBufferSRT(gbuffer_, 0, false, renGBufferInputs{});
}

} // namespace tb
