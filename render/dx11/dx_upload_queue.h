// The GPU buffer upload list: records whose data the renderer copies into their buffers once a
// frame, and the buffer records that own a GPU buffer and its data. Pushes from any thread
// (an atomic index); the frame takes and empties the list on the main thread.
//
//   DxBufferRecord* r = DxBufferRecord_Create(bytes, 48, data, false);
//   DxUploadQueue_Push(r);            // this frame's copy
//   DxBufferRecord_Free(r);
#pragma once

#include "render/dx11/dx_buffer.h"

#include <cstdint>

/// A GPU buffer with the data it is filled from.
struct DxBufferRecord {
    DxBuffer buffer;
    void* data;
    uint32_t size;
    uint8_t ownsData; // the data block is freed with the record
};

constexpr uint32_t kDxUploadQueueCapacity = 4096;

/// A record over `size` bytes of `data` (a block of its own when null), its buffer being made
/// (CPU-written, structured by `stride`). Null when memory cannot be had.
DxBufferRecord* DxBufferRecord_Create(uint32_t size, uint32_t stride, void* data, bool ownsData);
/// Releases the record's buffer, then its owned data block and the record. Null allowed.
void DxBufferRecord_Free(DxBufferRecord* record);
/// Stores the record in the upload list at an index taken atomically; the index, or -1 (logged
/// once) when the list is full.
int32_t DxUploadQueue_Push(DxBufferRecord* record);
/// The records pushed since the last take (at most the capacity), and the list emptied.
uint32_t DxUploadQueue_Take(DxBufferRecord** out, uint32_t capacity);
uint32_t DxUploadQueue_Count();
