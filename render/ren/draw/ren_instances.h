// The frame's instance buffers and the pass that uploads what jobs wrote for the frame. Draw
// packets reserve 104-byte instance records in the current half of two buffers (the other half
// may still be read by the GPU); the shared-buffers pass of pass id 123 uploads the records, the
// buffers queued during the frame and the 64 KiB model parameter block of the frame's parity.
//
//   renInstanceBuffersFlip();                           // frame start
//   renInstanceReservation r = renReserveInstances(1);  // any job thread; r.cpu null when full
//   renQueueBufferUpload(materialBuffer);               // any job thread
//
// Reservations and queue appends are atomic; Execute runs after the frame's draw jobs.
#pragma once

#include "render/ren/views/ren_passes.h"

#include <cstdint>

struct DxBuffer;

constexpr uint32_t kRenInstanceLimit = 81920;
constexpr uint32_t kRenInstanceRecordBytes = 104;
constexpr uint32_t kRenModelParamBytes = 65536;
constexpr uint32_t kRenUploadQueueCapacity = 4096;

struct renInstanceReservation {
    const DxBuffer* buffer; // the current half's GPU buffer
    void* cpu;              // the first reserved record; null when refused
    int32_t first;
    int32_t count;
};
/// `count` consecutive records of the current half. Past the limit nothing is reserved: the
/// overflow is counted and reported once a frame, and ends the program only when the debug
/// setting asks for it.
renInstanceReservation renReserveInstances(uint32_t count);
/// Frame start: the other half becomes current, with its counter and the upload queue at 0.
void renInstanceBuffersFlip();
int32_t renCurrentInstanceHalf();
uint32_t renInstanceCount(int32_t half);
uint8_t* renInstanceMemory(int32_t half);
const DxBuffer* renInstanceBuffer(int32_t half);
uint64_t renRefusedInstances();
void renSetInstanceOverflowFatal(bool fatal);

/// Appends a buffer whose CPU copy changed this frame; false (counted) when the queue is full.
bool renQueueBufferUpload(const DxBuffer* buffer);
uint32_t renUploadQueueCount();
uint64_t renRefusedUploads();
/// The model parameter block (64 slots of 1,024 bytes) of the current parity.
uint8_t* renModelParamBlock();
/// The buffer that stands in for a missing one in constant blocks (null until one is set).
void renSetDefaultBuffer(const DxBuffer* buffer);
const DxBuffer* renDefaultBuffer();

/// Pass id 123: made once with the pass list; its constructor creates both halves' buffers.
class PassSharedBuffers final : public tb::Pass {
public:
    PassSharedBuffers();
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override {}
    const char* ClassName() const override { return "PassSharedBuffers"; }
};
/// Tests: the shared buffers without the pass (made once; the pass reuses them).
void renCreateInstanceBuffers();
void renDestroyInstanceBuffers();
