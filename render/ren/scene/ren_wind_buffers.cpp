/*
 * Creates, binds and frees the GPU copies of a wind context's leaves arrays. Creation first drops
 * the old set, checks the CPU arrays against the entry count and the byte sizes against 32 bits,
 * then fills one DxBuffer per layout row. The set is a single array owned through
 * context->leavesGpu, and the four pointers in context->leavesBuffers point into it. They
 * therefore have to be bound again after currentState changes, and they are cleared together with
 * the array.
 */
#include "render/ren/scene/ren_wind_buffers.h"

#include "core/system/debug_output.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/ren/scene/ren_wind.h"

#include <cstring>
#include <limits>
#include <new>

namespace {

struct Layout {
    // Held in 64 bits so that records times stride can be tested before it is narrowed to the
    // buffer's 32-bit size.
    uint64_t records;
    int32_t stride;
    const void* source;
    uint8_t usage;
    uint8_t kind;
};

} // namespace

bool WindContext_CreateLeavesBuffers(tb::WindContext* context) {
    if (context == nullptr) return false;
    // Released before the checks below, so a false return always leaves the context without
    // buffers instead of with an outdated set.
    WindContext_ReleaseLeavesBuffers(context);
    const uint64_t n =
        static_cast<uint64_t>(context->leaves.First()) + static_cast<uint64_t>(context->leaves.Second());
    if (n == 0 || DxGetDevice() == nullptr) return false;
    const uint64_t states = n * tb::kWindEntryStateFloats;
    // The buffers get plain pointers into these vectors, so each must be long enough for n records
    // before its address is handed on.
    if (context->types.empty() || context->entryExtra.size() < n * tb::kWindEntryExtraBytes ||
        context->entryStates[0].size() < states || context->entryStates[1].size() < states)
        return false;
    // The entries go up through a discarding map whenever they change; the states are the pass's.
    const Layout layouts[kWindLeavesBufferCount] = {
        {context->types.size(), 64, context->types.data(), kDxBufUsageGpu, kDxBufKindReadOnlyCopy},
        {n, 32, nullptr, kDxBufUsageCpuWrite, kDxBufKindReadOnlyMapped},
        {n, 96, context->entryExtra.data(), kDxBufUsageGpu, kDxBufKindReadWrite},
        {n, 160, context->entryStates[0].data(), kDxBufUsageGpu, kDxBufKindReadWrite},
        {n, 160, context->entryStates[1].data(), kDxBufUsageGpu, kDxBufKindReadWrite},
    };
    // Runs before the allocation, so a refusal has nothing to undo. At 160 bytes per state record
    // 13,421,772 entries still fit, and one more does not.
    for (const Layout& l : layouts)
        if (l.records * static_cast<uint64_t>(l.stride) >
            static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
            tb::DebugPrintf(
                "WindContext: %llu leaves records of %d bytes do not fit one buffer; no leaves buffers\n",
                static_cast<unsigned long long>(l.records), l.stride);
            return false;
        }
    auto* buffers = new (std::nothrow) DxBuffer[kWindLeavesBufferCount];
    if (buffers == nullptr) return false;
    // The rows of layouts stand in the order of eWindLeavesBuffer; the lookups by enum value rely
    // on that, so change both together.
    for (int32_t i = 0; i < kWindLeavesBufferCount; ++i) {
        DxBuffer& b = buffers[i];
        b.source = layouts[i].source;
        b.size = static_cast<int32_t>(layouts[i].records * static_cast<uint64_t>(layouts[i].stride));
        b.stride = layouts[i].stride;
        b.format = kPixelNone;
        b.usage = layouts[i].usage;
        b.kind = layouts[i].kind;
        b.flags = 0;
        DxBuffer::CreateAsync(&b, nullptr, 0);
    }
    context->leavesGpu = buffers;
    // The upload writes the whole entry array into a fresh buffer.
    context->leaves.dirty.store(1, std::memory_order_release);
    WindContext_BindLeavesBuffers(context);
    return true;
}

void WindContext_ReleaseLeavesBuffers(tb::WindContext* context) {
    if (context == nullptr || context->leavesGpu == nullptr) return;
    for (int32_t i = 0; i < kWindLeavesBufferCount; ++i) DxBuffer::Release(&context->leavesGpu[i]);
    delete[] context->leavesGpu;
    context->leavesGpu = nullptr;
    // These point into the array just deleted and would dangle.
    for (const DxBuffer*& b : context->leavesBuffers) b = nullptr;
}

void WindServer_ReleaseLeavesBuffers() {
    tb::WindContext* contexts[tb::WindServer::kCapacity];
    const int32_t count = WindServer_Contexts(contexts, tb::WindServer::kCapacity);
    for (int32_t i = 0; i < count; ++i) WindContext_ReleaseLeavesBuffers(contexts[i]);
}

const DxBuffer* WindContext_LeavesBuffer(const tb::WindContext* context, int32_t which) {
    if (context == nullptr || context->leavesGpu == nullptr || which < 0 || which >= kWindLeavesBufferCount)
        return nullptr;
    return &context->leavesGpu[which];
}

void WindContext_BindLeavesBuffers(tb::WindContext* context) {
    if (context == nullptr || context->leavesGpu == nullptr) return;
    // Any non-zero state counts as 1. With current 0, binding 1 gets State1 (the previous one) and
    // binding 2 gets State0; with current 1 they trade places.
    const int32_t current = context->currentState != 0 ? 1 : 0;
    context->leavesBuffers[0] = &context->leavesGpu[kWindLeavesTypes];
    context->leavesBuffers[1] = &context->leavesGpu[kWindLeavesState0 + (current ^ 1)];
    context->leavesBuffers[2] = &context->leavesGpu[kWindLeavesState0 + current];
    context->leavesBuffers[3] = &context->leavesGpu[kWindLeavesEntries];
}
