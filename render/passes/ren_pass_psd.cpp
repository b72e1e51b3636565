/*
 * Collects a frame's deformation records and turns them into buffer copies and dispatches.
 * renPSDQueueRecord attaches a record to the first frame view that carries the deformation pass
 * id, and renPSDBatch later gets runs of those records through the entries' user words. The frame
 * label is separate shared state: BeginFrame replaces it and renPSDFrameLabel reads it, through
 * one atomic so that the two may run on different threads.
 */
#include "render/passes/ren_pass_psd.h"

#include "core/system/debug_output.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/ren/scene/ren_psd.h"
#include "render/ren/views/ren_gpu_labels.h"

#include <atomic>
#include <cstring>

namespace {

constexpr uint32_t kRenPSDPassId = 80;

std::atomic<uint32_t>& FrameLabel() {
    static std::atomic<uint32_t> label{0};
    return label;
}

} // namespace

void renPSDPass::BeginFrame(const renFrameView&) {
    FrameLabel().store(renAllocGpuLabel(), std::memory_order_release);
}

uint32_t renPSDFrameLabel() {
    return FrameLabel().load(std::memory_order_acquire);
}

bool renPSDQueueRecord(renPSDDrawRecord* record) {
    if (record == nullptr) return false;
    const int32_t views = renFrameViewCount();
    for (int32_t i = 0; i < views; ++i)
        if (renGetFrameView(i)->passId == kRenPSDPassId) return renAddViewCallback(i, record);
    return false;
}

void renPSDBatch(renPassContext& pass, const tb::DrawList::Entry* first, uint32_t count) {
    DxGfxContext* context = pass.context;
    if (context == nullptr || count == 0) return;
    auto* selected = static_cast<uint8_t*>(context->AllocFrameMemory(count, 8));
    auto* progress = static_cast<uint32_t*>(context->AllocFrameMemory(count * 4u, 8));
    if (selected == nullptr || progress == nullptr) {
        tb::DebugPrintf("renPSDBatch: no frame memory for %u records; they draw their own streams\n", count);
        return;
    }
    auto record = [&](uint32_t i) { return reinterpret_cast<renPSDDrawRecord*>(first[i].user); };
    for (uint32_t i = 0; i < count; ++i) {
        const renPSDDrawRecord* r = record(i);
        // The choice is made once, so the reset and the dispatch loop below work on the same set
        // of records. A record without an output buffer for its current half is left out of both.
        selected[i] = r != nullptr && r->setUp == 1 && r->halves[r->CurrentHalf()].outputData[0] != nullptr;
        progress[i] = 0;
    }
    // The one reset of each output to its base vertices, before any deformer writes it.
    for (uint32_t i = 0; i < count; ++i) {
        if (selected[i] == 0) continue;
        const renPSDDrawRecord* r = record(i);
        context->CopyBuffer(&r->halves[r->CurrentHalf()].outputs[0], r->firstStream);
    }
    // A round gives each selected record at most one dispatch, and the loop ends after a round
    // without any. With two deformers on record A and one on B the order is A1, B1, A2.
    for (bool worked = true; worked;) {
        worked = false;
        for (uint32_t i = 0; i < count; ++i) {
            if (selected[i] == 0) continue;
            renPSDDrawRecord* r = record(i);
            const uint32_t h = r->CurrentHalf();
            // A deformer that dispatches nothing does not use up the record's turn: the next one
            // is tried in the same round.
            while (progress[i] < r->deformerCount) {
                renPSDDeformerState* state = &r->firstState[progress[i]++];
                if (renPSDDispatchDeformer(state, &r->halves[h].outputs[0], context, h)) {
                    worked = true;
                    break;
                }
            }
        }
    }
}
