/*
 * Moves one particle frame's data between the CPU and the GPU buffers of its frame slot.
 * UploadFrameData fills the slot's input buffers and clears its result buffers; QueueReadback
 * later copies the results to staging and starts the refresh of the next slot's CPU copies. The
 * refresh counters join the threads: QueueReadback raises `queued`, a callback in the command list
 * stores `done`, and WaitReadbackRefresh holds the reader of a slot until `done` has caught up.
 */
#include "core/system/debug_output.h"
#include "core/threads/spin_lock.h"
#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_thread.h"
#include "render/ren/scene/ren_particle_clients.h"
#include "render/ren/scene/ren_particle_frame.h"
#include "render/ren/scene/ren_particle_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sched.h>

namespace particle {

namespace {

// An empty array, a null source or a buffer without a size is passed over silently. Otherwise
// ClampUpload turns the record count into bytes, given the buffer's size, and a result of 0
// uploads nothing.
void Upload(DxGfxContext* gfx, const char* name, const DxBuffer& buffer, const void* data, uint64_t count,
            uint32_t size) {
    if (count == 0 || data == nullptr || buffer.size <= 0) return;
    const uint64_t bytes = ClampUpload(name, count, size, uint64_t(buffer.size));
    if (bytes != 0) gfx->UploadBuffer(&buffer, data, int32_t(bytes));
}

// Per slot, the refreshes of its CPU copies queued into command lists and the last one the
// back end has run (the callback after the copies names its number).
struct alignas(64) RefreshCount {
    // The 64-byte alignment keeps the counters of different slots on different cache lines, so a
    // thread spinning on one slot is not slowed by writes to another.
    std::atomic<uint32_t> queued{0};
    std::atomic<uint32_t> done{0};
};
RefreshCount g_refreshes[kFrameSlots];
std::atomic<bool> g_loggedRefresh{false};

// The pointer carries a number, not an address: refresh number times kFrameSlots plus the slot.
// With three slots, refresh 5 of slot 2 would travel as 17, and 17 % 3 gives 2, 17 / 3 gives 5.
void RefreshDone(void* argument) {
    const auto word = reinterpret_cast<uintptr_t>(argument);
    g_refreshes[word % kFrameSlots].done.store(uint32_t(word / kFrameSlots), std::memory_order_release);
}

} // namespace

void UploadFrameData(DxGfxContext* gfx, const FrameData* frame) {
    GpuResources* gpu = GetGpuResources();
    if (gfx == nullptr || frame == nullptr || !gpu->built || frame->failed) return;
    const FrameBuffers& f = gpu->frames[frame->slot % kFrameSlots];
    Upload(gfx, "spawn batch", f.spawnBatches, frame->spawnBatches.data, frame->spawnBatches.count, 336);
    for (int32_t b = 0; b < kRenderBuckets; ++b) {
        // The smaller of the array's count and the bucket's counter is sent, so a counter of 6,000
        // over an array of 5,000 still reads only 5,000 records.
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
    // The slot's buffers still hold what its earlier frame wrote, so they are cleared before this
    // frame's results go in.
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
    const uint32_t nextSlot = (frame->slot + 1) % kFrameSlots;
    const FrameBuffers& next = gpu->frames[nextSlot];
    bool queued = false;
    if (next.blockStaging.size != 0) queued |= gfx->BeginBufferUpdate(&next.blockStaging, 1, 0) != nullptr;
    if (next.collisionStaging.size != 0)
        queued |= gfx->BeginBufferUpdate(&next.collisionStaging, 1, 0) != nullptr;
    // Without a queued update no callback is appended, so `queued` must not rise either: a wait
    // would run into its time limit.
    if (!queued) return;
    // The next kick reads these copies: it waits for the callback that follows them.
    const uint32_t number = g_refreshes[nextSlot].queued.fetch_add(1, std::memory_order_acq_rel) + 1;
    DxCommandList_AppendCallback(&gfx->list, &RefreshDone,
                                 reinterpret_cast<void*>(uintptr_t(number) * kFrameSlots + nextSlot));
}

void ResetReadbackRefreshes() {
    // Everything queued so far counts as done, so no later wait blocks on it.
    for (RefreshCount& r : g_refreshes) r.done.store(r.queued.load());
}

bool WaitReadbackRefresh(uint32_t slot) {
    RefreshCount& r = g_refreshes[slot % kFrameSlots];
    const uint32_t queued = r.queued.load(std::memory_order_acquire);
    // The signed difference keeps the comparison right when the 32-bit numbers wrap: `queued` 0
    // against `done` 0xFFFFFFFF gives -1, which is still pending.
    auto done = [&] { return int32_t(r.done.load(std::memory_order_acquire) - queued) >= 0; };
    if (done()) return true;
    // Without the back end's thread the lists run where they are executed, never behind the kick.
    if (!DxGetRenderThread().IsRunning()) return true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (uint32_t spins = 0; !done(); ++spins) {
        if (spins < 1024) {
            CpuPause();
            continue;
        }
        // The clock is read only after 1,024 pauses, so a short wait costs no clock calls.
        if (std::chrono::steady_clock::now() >= end) {
            // A list that was dropped unrun never brings its callback: not waited for again.
            r.done.store(queued, std::memory_order_release);
            if (!g_loggedRefresh.exchange(true))
                tb::DebugPrintf(
                    "particle: the read-back refresh of slot %u did not run; its results are old\n",
                    slot % kFrameSlots);
            return false;
        }
        sched_yield();
    }
    return true;
}

} // namespace particle
