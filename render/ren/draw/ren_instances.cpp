/*
 * Keeps two halves of CPU-side instance memory, each paired with GPU buffers, and uploads the
 * current half once the frame's writers are done. A flip picks the half and zeroes its counter;
 * reservations then claim record ranges from that counter, while buffer pointers collect in one
 * queue shared by both halves. PassSharedBuffers::Execute copies the reserved records, the queued
 * buffers and the model parameters to the GPU. The flip must therefore not overlap reservations,
 * queue appends or Execute.
 */
#include "render/ren/draw/ren_instances.h"

#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_pixel_format.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Half {
    uint8_t* memory = nullptr;
    DxBuffer buffer{};
    std::atomic<uint32_t> count{0};
    uint8_t* modelParams = nullptr;
    DxBuffer modelBuffer{};
};

struct Instances {
    Half halves[2];
    bool created = false;
    std::atomic<int32_t> current{0};
    std::atomic<uint64_t> refused{0};
    std::atomic<bool> reported{false};
    bool fatal = false;
    // Holds borrowed pointers: a queued buffer and its source must stay alive until Execute has
    // read them.
    const DxBuffer* queue[kRenUploadQueueCapacity] = {};
    std::atomic<uint32_t> queueCount{0};
    std::atomic<uint64_t> refusedUploads{0};
    const DxBuffer* defaultBuffer = nullptr;
};
Instances* g_instances = nullptr;

// Makes the state on first use. Nothing guards the test and the allocation, so the first call has
// to finish before threads share it.
Instances& InstanceState() {
    if (g_instances == nullptr) g_instances = new Instances{};
    return *g_instances;
}

// The memory is not copied here; the record keeps its address, so it must outlive the buffer. The
// fields are filled before CreateAsync because that call receives nothing but the record.
void MakeBuffer(DxBuffer* buffer, void* memory, uint32_t bytes, uint32_t stride, uint8_t usage,
                uint8_t kind) {
    // A fresh record (value-initialised with its owner).
    buffer->source = memory;
    buffer->size = static_cast<int32_t>(bytes);
    buffer->stride = static_cast<int32_t>(stride);
    buffer->format = kPixelNone;
    buffer->usage = usage;
    buffer->kind = kind;
    DxBuffer::CreateAsync(buffer, nullptr, 0);
}

} // namespace

void renCreateInstanceBuffers() {
    Instances& s = InstanceState();
    if (s.created) return;
    constexpr uint32_t kBytes = kRenInstanceLimit * kRenInstanceRecordBytes;
    for (Half& half : s.halves) {
        half.memory = static_cast<uint8_t*>(Mem_GlobalAlloc(kBytes, 64));
        half.modelParams = static_cast<uint8_t*>(Mem_GlobalAlloc(kRenModelParamBytes, 64));
        if (half.memory == nullptr || half.modelParams == nullptr) continue;
        std::memset(half.modelParams, 0, kRenModelParamBytes);
        // The descriptor's flag word 0x60100: CPU-written, shader-read structured records.
        MakeBuffer(&half.buffer, half.memory, kBytes, kRenInstanceRecordBytes, kDxBufUsageCpuWrite,
                   kDxBufKindReadOnlyCopy);
        MakeBuffer(&half.modelBuffer, half.modelParams, kRenModelParamBytes, 16, kDxBufUsageCpuWrite,
                   kDxBufKindReadOnlyMapped);
    }
    s.created = true;
}

void renDestroyInstanceBuffers() {
    if (g_instances == nullptr) return;
    for (Half& half : g_instances->halves) {
        if (half.memory != nullptr) {
            // The GPU buffer goes first because its source still points at the memory freed next.
            DxBuffer::Release(&half.buffer);
            Mem_GlobalFree(half.memory);
        }
        if (half.modelParams != nullptr) {
            DxBuffer::Release(&half.modelBuffer);
            Mem_GlobalFree(half.modelParams);
        }
    }
    delete g_instances;
    g_instances = nullptr;
}

renInstanceReservation renReserveInstances(uint32_t count) {
    Instances& s = InstanceState();
    const int32_t i = s.current.load(std::memory_order_relaxed);
    Half& half = s.halves[i];
    if (half.memory == nullptr) return {nullptr, nullptr, 0, 0};
    uint32_t old = half.count.load(std::memory_order_relaxed);
    do {
        // Subtracting from the limit avoids the wrap that old + count could have; old never passes
        // the limit, as only this loop raises the counter. With 81,900 records taken, a request
        // for 30 exceeds the 20 left and is refused whole, while a later request for 20 still
        // fits.
        if (count > kRenInstanceLimit - old) {
            s.refused.fetch_add(count, std::memory_order_relaxed);
            // The exchange lets one thread print between two flips, however many are refused at
            // once; the fatal setting prints regardless and then exits.
            if (!s.reported.exchange(true, std::memory_order_relaxed) || s.fatal) {
                std::fprintf(stderr, "\nInstance buffer overflow, crashing (count %d > limit %d)\n\n",
                             static_cast<int>(old + count), static_cast<int>(kRenInstanceLimit));
                std::fflush(stderr);
                if (s.fatal) std::_Exit(EXIT_FAILURE);
            }
            return {&half.buffer, nullptr, static_cast<int32_t>(old), 0};
        }
    } while (!half.count.compare_exchange_weak(old, old + count, std::memory_order_relaxed));
    return {&half.buffer, half.memory + size_t{old} * kRenInstanceRecordBytes, static_cast<int32_t>(old),
            static_cast<int32_t>(count)};
}

void renInstanceBuffersFlip() {
    Instances& s = InstanceState();
    const int32_t next = 1 - s.current.load(std::memory_order_relaxed);
    // The counter is reset before the release store below, so a thread that acquires the new index
    // also sees the zero.
    s.halves[next].count.store(0, std::memory_order_relaxed);
    // One queue serves both halves, so entries that Execute has not read by now are dropped.
    s.queueCount.store(0, std::memory_order_relaxed);
    s.reported.store(false, std::memory_order_relaxed);
    s.current.store(next, std::memory_order_release);
}

int32_t renCurrentInstanceHalf() {
    return InstanceState().current.load(std::memory_order_relaxed);
}
uint32_t renInstanceCount(int32_t half) {
    // The mask maps any integer to a half, so a running frame number works as well as 0 or 1.
    return InstanceState().halves[half & 1].count.load(std::memory_order_relaxed);
}
uint8_t* renInstanceMemory(int32_t half) {
    return InstanceState().halves[half & 1].memory;
}
const DxBuffer* renInstanceBuffer(int32_t half) {
    return &InstanceState().halves[half & 1].buffer;
}
uint64_t renRefusedInstances() {
    return InstanceState().refused.load(std::memory_order_relaxed);
}
void renSetInstanceOverflowFatal(bool fatal) {
    InstanceState().fatal = fatal;
}

bool renQueueBufferUpload(const DxBuffer* buffer) {
    Instances& s = InstanceState();
    if (buffer == nullptr) return false;
    uint32_t slot = s.queueCount.load(std::memory_order_relaxed);
    do {
        if (slot >= kRenUploadQueueCapacity) {
            s.refusedUploads.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
    } while (!s.queueCount.compare_exchange_weak(slot, slot + 1, std::memory_order_relaxed));
    // The slot belongs to this thread once the exchange succeeds, but the pointer is written after
    // it, so Execute must wait for the appending jobs. A buffer queued twice takes two slots and
    // is copied twice.
    s.queue[slot] = buffer;
    return true;
}
uint32_t renUploadQueueCount() {
    return InstanceState().queueCount.load(std::memory_order_relaxed);
}
uint64_t renRefusedUploads() {
    return InstanceState().refusedUploads.load(std::memory_order_relaxed);
}
// The flip does not clear the block, so a slot that is not rewritten keeps its value from this
// half's previous turn.
uint8_t* renModelParamBlock() {
    return InstanceState().halves[renCurrentInstanceHalf()].modelParams;
}
void renSetDefaultBuffer(const DxBuffer* buffer) {
    InstanceState().defaultBuffer = buffer;
}
const DxBuffer* renDefaultBuffer() {
    // Reads the pointer directly so that a query does not create the state.
    return g_instances != nullptr ? g_instances->defaultBuffer : nullptr;
}

PassSharedBuffers::PassSharedBuffers() {
    renCreateInstanceBuffers();
}

void PassSharedBuffers::Execute(renPassContext& context, renFrameView&, renPassSlot&) {
    DxGfxContext* gfx = context.context;
    Instances& s = InstanceState();
    if (gfx == nullptr) return;
    const int32_t i = s.current.load(std::memory_order_acquire);
    Half& half = s.halves[i];
    if (half.memory == nullptr) return;
    const uint32_t n = half.count.load(std::memory_order_acquire);
    gfx->UploadBuffer(&half.buffer, half.memory, static_cast<int32_t>(n * kRenInstanceRecordBytes));
    const uint32_t queued = s.queueCount.load(std::memory_order_acquire);
    for (uint32_t q = 0; q < queued && q < kRenUploadQueueCapacity; ++q) {
        const DxBuffer* buffer = s.queue[q];
        // The source is read now, not when the buffer was queued, so writes made in between are
        // included.
        if (buffer == nullptr || buffer->source == nullptr || buffer->size <= 0) continue;
        void* target = gfx->BeginBufferUpdate(buffer, 2, static_cast<uint32_t>(buffer->size));
        if (target != nullptr) std::memcpy(target, buffer->source, static_cast<size_t>(buffer->size));
    }
    void* block = gfx->BeginBufferUpdate(&half.modelBuffer, 2, kRenModelParamBytes);
    if (block != nullptr) std::memcpy(block, half.modelParams, kRenModelParamBytes);
}
