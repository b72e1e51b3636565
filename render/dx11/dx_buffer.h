// GPU buffers: a descriptor the caller fills, then the Direct3D buffer and its views. Shareable
// buffers (flag 0x8 with source data) share one Direct3D buffer per source pointer through the
// AsyncBufferManager; the shared master is made on the resource queue's thread.
//
//   DxBuffer buffer{};                       // source, size, stride, format, usage, kind, flags
//   DxBuffer::CreateAsync(&buffer, nullptr, 0);
//   const DxBuffer* objects = DxBuffer::WaitReady(&buffer);  // objects->buffer, ->srv, ->uav
//   DxBuffer::Release(&buffer);
//
// Any thread; counters are atomic.
#pragma once

#include <atomic>
#include <cstdint>

namespace d3d11 {
class ID3D11Buffer;
class ID3D11ShaderResourceView;
class ID3D11UnorderedAccessView;
} // namespace d3d11

enum eDxBufferFlag : uint8_t {
    kDxBufAppend = 0x1,       // append unordered-access view
    kDxBufDrawIndirect = 0x2, // draw-indirect arguments
    kDxBufShare = 0x8,        // share by source data
};

enum eDxBufferUsage : uint8_t {
    kDxBufUsageGpu = 0,
    kDxBufUsageCpuWrite = 1,
    kDxBufUsageReadBack = 2,
};

/// Buffer kinds (bind flags in dx_tables.h's DxBufferBindFlags).
enum eDxBufferKind : uint8_t {
    kDxBufKindReadWrite = 0,
    kDxBufKindVertex = 1,
    kDxBufKindIndex = 2,
    kDxBufKindRenderTarget = 3,
    kDxBufKindDepthStencil = 4,
    kDxBufKindStaging = 5,
    kDxBufKindReadOnlyCopy = 6,
    kDxBufKindReadOnlyMapped = 7,
    kDxBufKindReadWriteViews = 8,
    kDxBufKindVertexCompute = 9,
};

struct DxBuffer {
    // Descriptor, filled by the caller.
    const void* source; // initial contents and the sharing key (may be null)
    int32_t size;
    int32_t stride;
    uint8_t format;     // eDxPixelFormat of typed views; kPixelNone: structured
    uint8_t usage;      // eDxBufferUsage
    uint8_t kind;       // eDxBufferKind
    uint8_t reserved0;
    uint8_t flags;      // eDxBufferFlag
    // Result.
    d3d11::ID3D11Buffer* buffer;
    d3d11::ID3D11UnorderedAccessView* uav;
    d3d11::ID3D11ShaderResourceView* srv;
    void* dataCopy;          // read-back buffers: the CPU-side copy
    uint32_t dataCopyLength;
    uint8_t dataCopyOwned;
    std::atomic<uint8_t> pending; // 1 from the start of creation until the objects exist
    uint8_t shareable;
    uint8_t reserved1;
    DxBuffer* twin;          // the shared master this record stands for

    /// Starts creation; read-back buffers take `data`/`length` as their copy's memory (null:
    /// a block of the buffer's size). True.
    static bool CreateAsync(DxBuffer* buffer, void* data, uint32_t length);
    /// Makes the Direct3D buffer and views now.
    static void CreateObjects(DxBuffer* buffer);
    /// Null allowed.
    static void Release(DxBuffer* buffer);
    /// The record holding the objects (the twin or the buffer), once they exist (1 ms polls).
    static const DxBuffer* WaitReady(const DxBuffer* buffer);
    static const DxBuffer* GetObjects(const DxBuffer* buffer);
    static bool IsReady(const DxBuffer* buffer);
    static void MarkReady(DxBuffer* buffer);
    /// Copies the descriptor fields (not the result) of `from`.
    static void CopyDescriptor(DxBuffer* to, const DxBuffer* from);
};

/// Buffer counters.
struct DxBufferCounters {
    uint64_t count;
    uint64_t bytes;
    uint64_t sharedCount;
    uint64_t sharedBytes;
};
DxBufferCounters DxBuffer_Counters();
/// Bytes of live buffers (the video-memory estimate).
uint64_t DxBuffer_VideoMemoryBytes();

/// The process-wide buffer-sharing manager.
class AsyncBufferManager {
public:
    /// Attaches a shareable buffer to the entry of its source pointer (made when new). False for
    /// a buffer that is not shareable or when no entry is left.
    static bool Share(DxBuffer* buffer);
    /// Builds the manager with `entries` share entries (0: the default 131,072).
    static void Init(uint32_t entries = 0);
    static void Shutdown();
    /// Live share entries.
    static uint32_t EntryCount();
};

/// Start-up row: the buffer-sharing manager and the texture pool (their locks and tables).
void DxGpuMemoryPool_SetupStatics();

/// The resource queue's routines for masters: create and mark ready, or (dropped at the
/// queue's stop) mark ready without objects so that no waiter spins.
void DxBuffer_CreateQueued(DxBuffer* buffer);
void DxBuffer_AbandonQueued(DxBuffer* buffer);
