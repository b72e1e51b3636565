// GPU command packets and the arenas they live in. Recording never touches the device context:
// each operation appends one small fixed-layout packet to a command list, and the render thread
// replays the list later (dx_execute.h). A packet starts with a 16-byte header {kind, stage or
// 0xFF, param, words, reserved, next}; its code is stage * 256 + kind for stage packets and
// 0xFF00 + kind for the rest. Packets and their side data come from 16 KiB chunks carved
// lock-free from a frame allocator and are never freed one by one.
//
//   DxCommandList list;
//   DxCommandList_Init(&list);
//   DxCommandList_Begin(&list, FrameRegion_Current());  // once per frame, by the recording thread
//   DxCommandList_AppendShader(&list, kDxStagePixel, pixelShader);
//   DxCommandList_AppendDraw(&list, 3, 0);
//
// A list is written by one thread at a time; several lists may carve from one allocator at once.
#pragma once

#include "shim/d3d11/context.h"
#include "shim/d3d11/pipeline_objects.h"
#include "shim/d3d11/resources.h"

#include <cstddef>
#include <cstdint>

class AtomicFrameAllocator;

enum eDxStage : uint8_t { kDxStageCompute = 0, kDxStagePixel = 1, kDxStageVertex = 2, kDxStageNone = 0xFF };
constexpr uint32_t kDxStageCount = 3;

/// Packet kinds (the low byte of the code).
enum eDxCmd : uint8_t {
    kDxCmd_Nop = 0x00,
    kDxCmd_UpdateConstants = 0x02,
    kDxCmd_SetConstantBuffer = 0x03,
    kDxCmd_SetShaderResources = 0x04,
    kDxCmd_SetUnorderedAccessViews = 0x05,
    kDxCmd_SetSampler = 0x06,
    kDxCmd_ClearShaderResources = 0x07,
    kDxCmd_ClearUnorderedAccessViews = 0x08,
    kDxCmd_SetViewport = 0x09,
    kDxCmd_SetRasterizerState = 0x0A,
    kDxCmd_SetBlendState = 0x0B,
    kDxCmd_SetDepthStencilState = 0x0C,
    kDxCmd_SetInputLayout = 0x0D,
    kDxCmd_SetIndexBuffer = 0x0E,
    kDxCmd_SetVertexBuffers = 0x0F,
    kDxCmd_SetShader = 0x10,
    kDxCmd_SetRenderTargets = 0x13,
    kDxCmd_UnbindRenderTargets = 0x14,
    kDxCmd_SetPrimitiveTopology = 0x15,
    kDxCmd_DrawIndexed = 0x16,
    kDxCmd_DrawIndexedInstanced = 0x17,
    kDxCmd_DrawIndexedInstancedIndirect = 0x18,
    kDxCmd_DrawInstancedIndirect = 0x19,
    kDxCmd_Draw = 0x1A,
    kDxCmd_DrawInstanced = 0x1B,
    kDxCmd_Dispatch = 0x1C,
    kDxCmd_DispatchIndirect = 0x1D,
    kDxCmd_CopyResource = 0x1E,
    kDxCmd_CopyStructureCount = 0x1F,
    kDxCmd_CopySubresourceRegion = 0x20,
    kDxCmd_UpdateSubresource = 0x21,
    kDxCmd_MapWrite = 0x22,
    kDxCmd_ReadBack = 0x24,
    kDxCmd_Clear = 0x26,
    kDxCmd_ClearUavUint = 0x27,
    kDxCmd_BeginGpuTimer = 0x28,
    kDxCmd_EndGpuTimer = 0x29,
    kDxCmd_BeginMarker = 0x2C,
    kDxCmd_EndMarker = 0x2D,
    kDxCmd_Reset = 0x2E,
    kDxCmd_Flush = 0x2F,
    kDxCmd_ClearState = 0x30,
    kDxCmd_UavOverlap = 0x31,
    kDxCmd_Callback = 0x32,
};

/// True for the kinds the executor knows (kind 0 included: it does nothing).
bool DxCmd_IsKnownKind(uint8_t kind);
/// True for the kinds that carry a shader stage in their second byte.
bool DxCmd_IsStageKind(uint8_t kind);
/// The code of a packet: stage * 256 + kind, or 0xFF00 + kind.
inline uint16_t DxCmd_Code(uint8_t kind, uint8_t stage) {
    return static_cast<uint16_t>((uint16_t{stage} << 8) | kind);
}

constexpr uint32_t kDxMaxShaderResources = 128;
constexpr uint32_t kDxMaxUnorderedAccessViews = 64;
constexpr uint32_t kDxMaxConstantBuffers = 14;
constexpr uint32_t kDxMaxSamplers = 16;
constexpr uint32_t kDxMaxRenderTargets = 8;
constexpr uint32_t kDxMaxVertexBuffers = 16;
constexpr uint32_t kDxMarkerNameBytes = 32;
constexpr uint32_t kDxFirstUavSlot = 8; // the device's first unordered-access slot, both stages

struct DxCommand {
    uint8_t kind;
    uint8_t stage;
    uint16_t param;
    uint16_t words;
    uint16_t reserved;
    DxCommand* next;
};
static_assert(sizeof(DxCommand) == 16);

// Payloads. Each struct begins with the header; offsets are fixed (checked below).
struct DxCmdUpdateConstants : DxCommand {
    d3d11::ID3D11Buffer* buffer;
    const void* data;
};
struct DxCmdSetConstantBuffer : DxCommand {
    d3d11::ID3D11Buffer* buffer;
};
struct DxCmdSetShaderResources : DxCommand {
    d3d11::ID3D11ShaderResourceView* const* views; // the array that follows
    d3d11::ID3D11ShaderResourceView* array[1];     // param entries
};
struct DxCmdSetUnorderedAccessViews : DxCommand {
    d3d11::ID3D11UnorderedAccessView* const* views;
    d3d11::ID3D11UnorderedAccessView* array[1];
};
struct DxCmdSetSampler : DxCommand {
    uint32_t slot;
    uint32_t pad;
    d3d11::ID3D11SamplerState* sampler;
};
struct DxCmdSetShader : DxCommand {
    void* shader; // the stage's shader object: compute, pixel or vertex
};
struct DxCmdSetViewport : DxCommand {
    d3d11::D3D11_VIEWPORT viewport;
};
struct DxCmdSetRasterizerState : DxCommand {
    d3d11::ID3D11RasterizerState* state;
};
struct DxCmdSetBlendState : DxCommand {
    d3d11::ID3D11BlendState* state;
    float factor[4];
};
struct DxCmdSetDepthStencilState : DxCommand {
    d3d11::ID3D11DepthStencilState* state;
    uint8_t reference;
    uint8_t pad[7];
};
struct DxCmdSetInputLayout : DxCommand {
    d3d11::ID3D11InputLayout* layout;
};
struct DxCmdSetIndexBuffer : DxCommand {
    d3d11::ID3D11Buffer* buffer;
    uint32_t format;
    uint32_t offset;
};
struct DxCmdSetVertexBuffers : DxCommand {
    uint32_t count;
    uint32_t pad;
    d3d11::ID3D11Buffer* const* buffers; // the three arrays follow the packet's fixed part
    const uint32_t* strides;
    const uint32_t* offsets;
};
struct DxCmdSetRenderTargets : DxCommand {
    uint32_t count;
    uint32_t pad;
    d3d11::ID3D11RenderTargetView* views[kDxMaxRenderTargets];
    d3d11::ID3D11DepthStencilView* depth;
};
struct DxCmdSetPrimitiveTopology : DxCommand {
    uint32_t topology;
    uint32_t pad;
};
struct DxCmdDrawIndexed : DxCommand {
    uint32_t indexCount;
    uint32_t firstIndex;
    int32_t baseVertex;
    uint32_t pad;
};
struct DxCmdDrawIndexedInstanced : DxCommand {
    uint32_t indicesPerInstance;
    uint32_t instanceCount;
    uint32_t firstIndex;
    int32_t baseVertex;
    uint32_t firstInstance;
    uint32_t pad;
};
struct DxCmdIndirect : DxCommand { // both indirect draws and the indirect dispatch
    d3d11::ID3D11Buffer* arguments;
    uint32_t offset;
    uint32_t pad;
};
struct DxCmdDraw : DxCommand {
    uint32_t vertexCount;
    uint32_t firstVertex;
};
struct DxCmdDrawInstanced : DxCommand {
    uint32_t verticesPerInstance;
    uint32_t instanceCount;
    uint32_t firstVertex;
    uint32_t firstInstance;
};
struct DxCmdDispatch : DxCommand {
    uint32_t x, y, z;
    uint32_t pad;
};
struct DxCmdCopyResource : DxCommand {
    d3d11::ID3D11Resource* destination;
    d3d11::ID3D11Resource* source;
};
struct DxCmdCopyStructureCount : DxCommand {
    d3d11::ID3D11Buffer* destination;
    uint32_t offset;
    uint32_t pad;
    d3d11::ID3D11UnorderedAccessView* source;
};
struct DxCmdCopySubresourceRegion : DxCommand {
    d3d11::ID3D11Resource* destination;
    uint32_t destinationSubresource;
    uint32_t x, y, z;
    d3d11::ID3D11Resource* source;
    uint32_t sourceSubresource;
    d3d11::D3D11_BOX box;
    uint8_t hasBox;
    uint8_t pad[3];
};
struct DxCmdUpdateSubresource : DxCommand {
    d3d11::ID3D11Resource* destination;
    uint32_t subresource;
    d3d11::D3D11_BOX box;
    uint8_t hasBox;
    uint8_t pad[3];
    const void* data;
    uint32_t boxFlag; // not read on execution
    uint32_t pitch;   // row and depth pitch
};
struct DxCmdMapWrite : DxCommand {
    uint32_t byteCount;
    uint32_t pad;
    const void* data;
    d3d11::ID3D11Resource* resource;
    uint32_t subresource;
    uint32_t mapType;
    uint32_t mapFlags;
    uint32_t pad2;
};
struct DxCmdReadBack : DxCommand {
    void* destination;
    int32_t byteCount;
    int32_t bytesPerRow;
    int32_t bytesPerSlice; // destination bytes per slice
    uint32_t width;        // not read on execution
    int32_t rows;
    int32_t slices;
    d3d11::ID3D11Resource* flatA;
    d3d11::ID3D11Resource* flatB;
    d3d11::ID3D11Resource* byRows;
    d3d11::ID3D11Resource* bySlices;
};
struct DxCmdClear : DxCommand {
    uint8_t depth; // 0 colour, 1 depth-stencil
    uint8_t stencil;
    uint8_t pad[2];
    float colour[4]; // a depth clear's depth is colour[0]
    uint32_t pad2;
    void* view; // ID3D11RenderTargetView* or ID3D11DepthStencilView*
};
struct DxCmdClearUavUint : DxCommand {
    uint32_t values[4];
    d3d11::ID3D11UnorderedAccessView* view;
};
/// What the timer packets point to: three queries (disjoint, start and end time stamps). The
/// device's profiling code makes and reads them.
struct DxGpuTimer {
    d3d11::ID3D11Query* disjoint;
    d3d11::ID3D11Query* start;
    d3d11::ID3D11Query* end;
};
struct DxCmdGpuTimer : DxCommand {
    DxGpuTimer* timer;
    uint64_t unused;
};
struct DxCmdMarker : DxCommand {
    uint32_t length;
    char name[kDxMarkerNameBytes];
    uint32_t pad;
};
using DxCommandCallback = void (*)(void* argument);
struct DxCmdCallback : DxCommand {
    void* argument;
    DxCommandCallback function;
};

/// A chunk of an arena; the packets or data follow its header.
struct DxCommandChunk {
    uint64_t base;
    uint64_t end;
    uint64_t cursor;
    uint64_t limit;
    uint32_t largestAlignment;
    uint32_t pad;
    DxCommandChunk* next;
};
static_assert(sizeof(DxCommandChunk) == 48);

struct DxCommandList;

struct DxCommandArena {
    static constexpr int32_t kMinimumChunk = 0x4000;
    int32_t minimumChunk;
    DxCommandChunk* first;
    DxCommandChunk* current;
    DxCommandList* owner;
};

/// The packet chain; the graphics context's list builds on these first members.
struct DxCommandList {
    DxCommandArena packets;
    DxCommandArena data; // side data read at execution (copied constants, map-write bytes)
    int32_t count;
    DxCommand* head;
    DxCommand* tail;
    AtomicFrameAllocator* frameMemory; // chunks are carved from it; null before Begin
};

void DxCommandArena_Init(DxCommandArena* arena, DxCommandList* owner);
/// `length` bytes aligned to 16, valid until the owner's frame allocator is reset. A chunk that
/// cannot be carved (no frame memory, or the allocator is exhausted) stops the program: a
/// recorded frame must never write past its memory.
void* DxCommandArena_Alloc(DxCommandArena* arena, int32_t length);
/// Forgets the chunks (their memory belongs to the frame allocator).
void DxCommandArena_Forget(DxCommandArena* arena);

void DxCommandList_Init(DxCommandList* list);
/// The start of a frame's recording: empty chain, chunks carved from `frameMemory` from now on.
void DxCommandList_Begin(DxCommandList* list, AtomicFrameAllocator* frameMemory);
/// Empties the chain (both arenas forget their chunks).
void DxCommandList_Clear(DxCommandList* list);
/// Allocates `bytes` for a packet of `kind`, writes the header and links it at the tail.
DxCommand* DxCommandList_AppendRaw(DxCommandList* list, uint8_t kind, uint8_t stage, uint32_t bytes);
/// `bytes` of side data in the data arena, copied from `source` (null: left as is).
void* DxCommandList_CopyData(DxCommandList* list, const void* source, uint32_t bytes);

/// The recorded size of each fixed-size kind (0 for the array kinds and unknown kinds).
uint32_t DxCmd_FixedSize(uint8_t kind);
/// Sizes of the array kinds.
inline uint32_t DxCmd_ViewTableSize(uint32_t count) {
    return 32 + ((8 * count + 15) & ~15u);
}
inline uint32_t DxCmd_VertexBuffersSize(uint32_t count) {
    return 48 + 16 * count;
}

// The append family: one per kind. Counts beyond the device's limits are cut to them.
void DxCommandList_AppendUpdateConstants(DxCommandList* list, uint8_t stage, uint32_t slot,
                                         d3d11::ID3D11Buffer* buffer, const void* data, uint32_t bytes);
void DxCommandList_AppendConstantBuffer(DxCommandList* list, uint8_t stage, uint32_t slot,
                                        d3d11::ID3D11Buffer* buffer);
void DxCommandList_AppendShaderResources(DxCommandList* list, uint8_t stage,
                                         d3d11::ID3D11ShaderResourceView* const* views, uint32_t count);
void DxCommandList_AppendUnorderedAccessViews(DxCommandList* list, uint8_t stage,
                                              d3d11::ID3D11UnorderedAccessView* const* views, uint32_t count);
void DxCommandList_AppendSampler(DxCommandList* list, uint8_t stage, uint32_t slot,
                                 d3d11::ID3D11SamplerState* sampler);
void DxCommandList_AppendClearShaderResources(DxCommandList* list, uint8_t stage);
void DxCommandList_AppendClearUnorderedAccessViews(DxCommandList* list, uint8_t stage);
void DxCommandList_AppendShader(DxCommandList* list, uint8_t stage, void* shader);
void DxCommandList_AppendNop(DxCommandList* list);
void DxCommandList_AppendViewport(DxCommandList* list, const d3d11::D3D11_VIEWPORT& viewport);
void DxCommandList_AppendRasterizerState(DxCommandList* list, d3d11::ID3D11RasterizerState* state);
void DxCommandList_AppendBlendState(DxCommandList* list, d3d11::ID3D11BlendState* state, const float factor[4]);
void DxCommandList_AppendDepthStencilState(DxCommandList* list, d3d11::ID3D11DepthStencilState* state,
                                           uint8_t reference);
void DxCommandList_AppendInputLayout(DxCommandList* list, d3d11::ID3D11InputLayout* layout);
void DxCommandList_AppendIndexBuffer(DxCommandList* list, d3d11::ID3D11Buffer* buffer, uint32_t format,
                                     uint32_t offset);
void DxCommandList_AppendVertexBuffers(DxCommandList* list, d3d11::ID3D11Buffer* const* buffers,
                                       const uint32_t* strides, const uint32_t* offsets, uint32_t count);
void DxCommandList_AppendRenderTargets(DxCommandList* list, d3d11::ID3D11RenderTargetView* const* views,
                                       uint32_t count, d3d11::ID3D11DepthStencilView* depth);
void DxCommandList_AppendUnbindRenderTargets(DxCommandList* list);
void DxCommandList_AppendPrimitiveTopology(DxCommandList* list, uint32_t topology);
void DxCommandList_AppendDrawIndexed(DxCommandList* list, uint32_t indexCount, uint32_t firstIndex,
                                     int32_t baseVertex);
void DxCommandList_AppendDrawIndexedInstanced(DxCommandList* list, uint32_t indicesPerInstance,
                                              uint32_t instanceCount, uint32_t firstIndex, int32_t baseVertex,
                                              uint32_t firstInstance);
void DxCommandList_AppendDrawIndexedInstancedIndirect(DxCommandList* list, d3d11::ID3D11Buffer* arguments,
                                                      uint32_t offset);
void DxCommandList_AppendDrawInstancedIndirect(DxCommandList* list, d3d11::ID3D11Buffer* arguments,
                                               uint32_t offset);
void DxCommandList_AppendDraw(DxCommandList* list, uint32_t vertexCount, uint32_t firstVertex);
void DxCommandList_AppendDrawInstanced(DxCommandList* list, uint32_t verticesPerInstance, uint32_t instanceCount,
                                       uint32_t firstVertex, uint32_t firstInstance);
void DxCommandList_AppendDispatch(DxCommandList* list, uint32_t x, uint32_t y, uint32_t z);
void DxCommandList_AppendDispatchIndirect(DxCommandList* list, d3d11::ID3D11Buffer* arguments, uint32_t offset);
void DxCommandList_AppendCopyResource(DxCommandList* list, d3d11::ID3D11Resource* destination,
                                      d3d11::ID3D11Resource* source);
void DxCommandList_AppendCopyStructureCount(DxCommandList* list, d3d11::ID3D11Buffer* destination,
                                            uint32_t offset, d3d11::ID3D11UnorderedAccessView* source);
void DxCommandList_AppendCopySubresourceRegion(DxCommandList* list, d3d11::ID3D11Resource* destination,
                                               uint32_t destinationSubresource, uint32_t x, uint32_t y,
                                               uint32_t z, d3d11::ID3D11Resource* source,
                                               uint32_t sourceSubresource, const d3d11::D3D11_BOX* box);
/// `data` must stay unchanged until the list has executed (the caller copies it when it may not).
void DxCommandList_AppendUpdateSubresource(DxCommandList* list, d3d11::ID3D11Resource* destination,
                                           uint32_t subresource, const d3d11::D3D11_BOX* box, const void* data,
                                           uint32_t pitch);
/// The bytes are copied into the data arena now.
void DxCommandList_AppendMapWrite(DxCommandList* list, d3d11::ID3D11Resource* resource, uint32_t subresource,
                                  uint32_t mapType, uint32_t mapFlags, const void* bytes, uint32_t byteCount);
/// Exactly one source should be set; the last non-null of A, B, rows, slices is used.
struct DxReadBackDesc {
    void* destination;
    int32_t byteCount;
    int32_t bytesPerRow;
    int32_t bytesPerSlice;
    uint32_t width;
    int32_t rows;
    int32_t slices;
    d3d11::ID3D11Resource* flatA;
    d3d11::ID3D11Resource* flatB;
    d3d11::ID3D11Resource* byRows;
    d3d11::ID3D11Resource* bySlices;
};
void DxCommandList_AppendReadBack(DxCommandList* list, const DxReadBackDesc& desc);
void DxCommandList_AppendClearColour(DxCommandList* list, d3d11::ID3D11RenderTargetView* view,
                                     const float colour[4]);
void DxCommandList_AppendClearDepth(DxCommandList* list, d3d11::ID3D11DepthStencilView* view, float depth,
                                    uint8_t stencil);
void DxCommandList_AppendClearUavUint(DxCommandList* list, d3d11::ID3D11UnorderedAccessView* view,
                                      const uint32_t values[4]);
void DxCommandList_AppendBeginGpuTimer(DxCommandList* list, DxGpuTimer* timer);
void DxCommandList_AppendEndGpuTimer(DxCommandList* list, DxGpuTimer* timer);
/// Copies at most 32 characters; a non-empty name always has byte 31 of the field zeroed.
void DxCommandList_AppendBeginMarker(DxCommandList* list, const char* name);
void DxCommandList_AppendEndMarker(DxCommandList* list);
void DxCommandList_AppendReset(DxCommandList* list);
void DxCommandList_AppendFlush(DxCommandList* list);
void DxCommandList_AppendClearState(DxCommandList* list);
/// `begin` true opens a span of overlapping unordered-access writes, false closes it.
void DxCommandList_AppendUavOverlap(DxCommandList* list, bool begin);
void DxCommandList_AppendCallback(DxCommandList* list, DxCommandCallback function, void* argument);
