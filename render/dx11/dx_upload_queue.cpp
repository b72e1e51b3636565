/*
 * Builds heap records that pair a GPU buffer with its CPU data, and keeps a fixed array of
 * pointers to those awaiting upload. A push claims a slot by bumping an atomic counter; a take
 * copies the pointers out in slot order and sets the counter back to zero. The array holds bare
 * pointers, so a record must stay alive until it is taken: freeing it does not remove it from the
 * list.
 */
#include "render/dx11/dx_upload_queue.h"

#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

DxBufferRecord* g_uploads[kDxUploadQueueCapacity] = {};
std::atomic<uint32_t> g_uploadCount{0};
std::atomic<bool> g_fullLogged{false};

} // namespace

DxBufferRecord* DxBufferRecord_Create(uint32_t size, uint32_t stride, void* data, bool ownsData) {
    void* memory = Mem_GlobalAlloc(sizeof(DxBufferRecord), 16);
    if (memory == nullptr) return nullptr;
    auto* r = new (memory) DxBufferRecord{};
    if (data == nullptr) {
        data = Mem_GlobalAlloc(size, 16);
        // A null `data` overrides the caller's flag, since the block allocated here has no other
        // owner.
        ownsData = true;
        if (data == nullptr) {
            Mem_GlobalFree(r);
            return nullptr;
        }
        std::memset(data, 0, size);
    }
    r->data = data;
    r->size = size;
    r->ownsData = ownsData ? 1 : 0;
    r->buffer.size = int32_t(size);
    r->buffer.stride = int32_t(stride);
    r->buffer.usage = kDxBufUsageCpuWrite;
    r->buffer.kind = kDxBufKindReadOnlyMapped;
    DxBuffer::CreateAsync(&r->buffer, nullptr, 0);
    return r;
}

void DxBufferRecord_Free(DxBufferRecord* record) {
    if (record == nullptr) return;
    DxBuffer::Release(&record->buffer);
    if (record->ownsData != 0) Mem_GlobalFree(record->data);
    // The record was built by placement new, so its destructor runs by hand before the memory goes
    // back.
    record->~DxBufferRecord();
    Mem_GlobalFree(record);
}

int32_t DxUploadQueue_Push(DxBufferRecord* record) {
    const uint32_t i = g_uploadCount.fetch_add(1, std::memory_order_acq_rel);
    if (i >= kDxUploadQueueCapacity) {
        if (!g_fullLogged.exchange(true))
            tb::DebugPrintf("DxUploadQueue: more than %u uploads in a frame; the rest wait\n",
                            kDxUploadQueueCapacity);
        return -1;
    }
    g_uploads[i] = record;
    return int32_t(i);
}

uint32_t DxUploadQueue_Count() {
    const uint32_t n = g_uploadCount.load(std::memory_order_acquire);
    // Failed pushes bump the counter too: after 4100 pushes it reads 4100 and this returns 4096.
    return n < kDxUploadQueueCapacity ? n : kDxUploadQueueCapacity;
}

uint32_t DxUploadQueue_Take(DxBufferRecord** out, uint32_t capacity) {
    const uint32_t n = DxUploadQueue_Count();
    uint32_t taken = 0;
    for (uint32_t i = 0; i < n && taken < capacity; ++i) out[taken++] = g_uploads[i];
    g_uploadCount.store(0, std::memory_order_release);
    return taken;
}
