#include "core/system/debug_output.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/ren/scene/ren_particle_clients.h"
#include "render/ren/scene/ren_particle_frame.h"
#include "render/ren/scene/ren_particle_server.h"

#include <algorithm>

namespace particle {

namespace {

void Upload(DxGfxContext* gfx, const char* name, const DxBuffer& buffer, const void* data, uint64_t count,
            uint32_t size) {
    if (count == 0 || data == nullptr || buffer.size <= 0) return;
    const uint64_t bytes = ClampUpload(name, count, size, uint64_t(buffer.size));
    if (bytes != 0) gfx->UploadBuffer(&buffer, data, int32_t(bytes));
}

} // namespace

void UploadFrameData(DxGfxContext* gfx, const FrameData* frame) {
    GpuResources* gpu = GetGpuResources();
    if (gfx == nullptr || frame == nullptr || !gpu->built || frame->failed) return;
    const FrameBuffers& f = gpu->frames[frame->slot % kFrameSlots];
    Upload(gfx, "spawn batch", f.spawnBatches, frame->spawnBatches.data, frame->spawnBatches.count, 336);
    for (int32_t b = 0; b < kRenderBuckets; ++b) {
        Upload(gfx, "dispatch record", f.dispatch[b], frame->dispatch[b].data,
               std::min(frame->dispatch[b].count, frame->counters[kCountBucketBlocks + b].value.load()),
               kDispatchRecordBytes);
        for (int32_t c = 0; c < kSortClasses; ++c)
            Upload(gfx, "sort list", f.sortLists[b][c], frame->sortLists[b][c].data,
                   std::min(frame->sortLists[b][c].count,
                            frame->counters[kCountSortEntries + 4 * b + c].value.load()),
                   8);
    }
    Upload(gfx, "dispatch group", f.drawArgsA, frame->groups.data, frame->groups.count, kGroupRecordBytes);
    Upload(gfx, "mesh draw", f.drawArgsB, frame->meshDraws.data, frame->meshDraws.count, kGroupRecordBytes);
    Upload(gfx, "decal particle", f.decals, frame->decals.data, frame->decals.count, 64);
    Upload(gfx, "spawn record", f.spawnRecords, frame->spawnRecords.data, frame->spawnRecords.count, 48);
    Upload(gfx, "system record", f.systemRecords, frame->systemRecords.data, frame->systemRecords.count,
           kConstantBlockBytes);
    const Memory* memory = GetMemory();
    Upload(gfx, "scalar ramp row", gpu->scalarRows, memory->scalarRows.records, kScalarRampRows, 8);
    Upload(gfx, "colour ramp row", gpu->colourRows, memory->colourRows.records, kColourRampRows, 24);
    gfx->ClearUav(&f.blockCounters);
    gfx->ClearUav(&f.blockResults);
    gfx->ClearUav(&f.collisionResults);
}

void QueueReadback(DxGfxContext* gfx, const FrameData* frame) {
    GpuResources* gpu = GetGpuResources();
    if (gfx == nullptr || frame == nullptr || !gpu->built) return;
    const FrameBuffers& f = gpu->frames[frame->slot % kFrameSlots];
    gfx->CopyBuffer(&f.blockStaging, &f.blockResults);
    gfx->CopyBuffer(&f.collisionStaging, &f.collisionResults);
    // The slot simulated next gets the results of its own frame three frames back.
    const FrameBuffers& next = gpu->frames[(frame->slot + 1) % kFrameSlots];
    if (next.blockStaging.size != 0) gfx->BeginBufferUpdate(&next.blockStaging, 1, 0);
    if (next.collisionStaging.size != 0) gfx->BeginBufferUpdate(&next.collisionStaging, 1, 0);
}

} // namespace particle
