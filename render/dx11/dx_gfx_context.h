// The graphics context: what every render pass records GPU work through. Bindings are not
// recorded when they are made: each stage keeps a pending binding block, and only a draw or a
// dispatch compares the pending blocks with what was last recorded (the bound-state shadow) and
// appends packets for what changed, with views filtered by the shader's slot masks. Constant
// data goes into pooled constant buffers chosen per slot and byte size. Samplers, transfers,
// clears and read-backs are recorded at once, in order. The render thread replays the list.
//
//   context.BeginFrame(FrameRegion_Current());
//   context.SetPixelShader(&material.ps);           // waits until the shader is built
//   DxSrtCursor cursor = DxSrtCursor::Begin(kDxStagePixel);
//   context.BindConstants(&cursor, constants, 64, false);
//   context.BindTextures(&cursor, views, 6);
//   context.CommitBindings(&cursor);
//   context.Draw(3);
//
// One context per recording thread and frame parity; a context is used by one thread at a time.
#pragma once

#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_render_state.h"

#include <cstddef>
#include <cstdint>
#include <map>

class AtomicFrameAllocator;
struct DxBuffer;
struct DxRenderTarget;
struct DxShader;
struct DxShaderNode;
struct DxTexture;

/// The block indices of the pending and bound-state arrays: 0-2 compute, 3 pixel, 4 vertex.
constexpr uint32_t kDxComputeBlocks = 3;
/// The compute block a pass leaves selected after binding its tables: none.
constexpr uint32_t kDxComputeBlockNone = 3;
constexpr uint32_t kDxPixelBlock = 3;
constexpr uint32_t kDxVertexBlock = 4;
constexpr uint32_t kDxStageBlocks = 5;
constexpr uint32_t kDxConstantPools = 16;

/// One stage's bindings.
struct DxStageBindings {
    DxShaderNode* const* shader; // the node pointer inside a shader handle, or null
    d3d11::ID3D11ShaderResourceView* views[kDxMaxShaderResources];
    d3d11::ID3D11UnorderedAccessView* uavs[kDxMaxUnorderedAccessViews];
    d3d11::ID3D11Buffer* constantBuffers[kDxMaxConstantBuffers];
    const void* constantData[kDxMaxConstantBuffers];
    uint32_t constantSize[kDxMaxConstantBuffers];
    uint8_t constantUpload[kDxMaxConstantBuffers];
    d3d11::ID3D11SamplerState* samplers[kDxMaxSamplers]; // the bound-state shadow's only
    uint32_t viewCount;
    uint32_t uavCount;
    uint32_t constantCount;
    // One past the highest slot of each kind written since the last reset: a reset clears up to
    // here, not the whole block.
    uint32_t viewHigh;
    uint32_t uavHigh;
    uint32_t constantHigh;

    /// Stores the three counts and clears the slots from each count on.
    static void Reset(DxStageBindings* block, uint32_t viewCount, uint32_t uavCount, uint32_t constantCount);
};

/// A shader-resource-table cursor on the caller's stack: a pass starts it at a stage, binds its
/// table's items in order, then commits it.
struct DxSrtCursor {
    uint8_t stage;
    int32_t constantSlot;
    int32_t resourceSlot;
    int32_t uavSlot;
    uint32_t streams; // 16 once SetVertexStreams ran
    int32_t samplerSlot;

    static DxSrtCursor Begin(uint8_t stage) { return {stage, 0, 0, 0, 0, 0}; }
};

struct DxConstantPoolEntry {
    uint32_t stamp;
    const void* data;
    d3d11::ID3D11Buffer* buffer;
};
/// Byte size to entries; entries of one size stay in insertion order.
using DxConstantPool = std::multimap<uint32_t, DxConstantPoolEntry>;

/// What DxGfxContext::Init copies in (blocks of the caller's memory; not read here).
struct DxGfxContextParams {
    void* blocks[2];
    size_t sizes[2];
};

/// A rectangle of a copy: x, y, width, height, front, back.
struct DxCopyRect {
    float x, y, w, h, front, back;
};

/// Bindings that went past a block's slots and were dropped (a caller error; counted, never
/// written past the block).
uint64_t DxGfxContext_DroppedBindings();

struct DxGfxContext {
    DxGfxContextParams params;
    uint32_t renderWidth;
    uint32_t renderHeight;
    DxCommandList list;

    // Recording state (persisting caches and pools, per-frame shadows).
    const DxVertexStream* streams;
    int32_t streamCount;
    DxShaderNode* const* vertexShader;
    DxRenderStateBlock* renderState;
    d3d11::ID3D11DepthStencilView* depthView;
    d3d11::ID3D11RenderTargetView* colourViews[kDxMaxRenderTargets];
    d3d11::ID3D11ShaderResourceView* colourResourceViews[kDxMaxRenderTargets];
    DxStageBindings* bound;   // kDxStageBlocks; 0, 3 and 4 are used
    DxStageBindings* pending; // kDxStageBlocks
    uint32_t computeBlock;    // 3: none selected
    uint32_t drawStamp;
    uint32_t frameParity;     // bit 0 of the renderer's frame counter, set when a pass binds its targets
    DxConstantPool pools[kDxConstantPools];

    DxGfxContext();
    ~DxGfxContext();
    DxGfxContext(const DxGfxContext&) = delete;
    DxGfxContext& operator=(const DxGfxContext&) = delete;

    // Life cycle.
    void Init(const DxGfxContextParams* creation = nullptr);
    /// Render size 0, state reset, an empty list carving from `frameMemory`.
    void BeginFrame(AtomicFrameAllocator* frameMemory);
    /// Shadows and pending blocks cleared, render state to its defaults, compute block 3;
    /// caches and pools stay.
    void ResetState();
    /// A reset packet, then ResetState.
    void Reset();
    void ClearState();
    void Flush();
    /// Releases the pooled constant buffers and the cached state objects (device shutdown; the
    /// render thread is idle).
    void Release();

    // Shaders: each waits until the shader is built (promoting a queued one).
    void SetComputeShader(const DxShader* shader, uint32_t computeBlock);
    void SetPixelShader(const DxShader* shader);
    void SetVertexShader(const DxShader* shader);
    /// Records a null pixel shader (a pixel shader set to null records nothing).
    void UnbindPixelShader();
    /// Records a null pixel shader even when none is pending: after a state reset the shadows
    /// cannot tell what an earlier list left bound on the device.
    void ClearPixelShader();

    // Shader-resource tables.
    void BindConstants(DxSrtCursor* cursor, const void* data, uint32_t length, bool copy);
    void BindTextures(DxSrtCursor* cursor, d3d11::ID3D11ShaderResourceView* const* views, uint32_t count);
    void BindUavs(DxSrtCursor* cursor, d3d11::ID3D11UnorderedAccessView* const* views, uint32_t count);
    /// Recorded at once, against the bound-state shadow.
    void BindSamplers(DxSrtCursor* cursor, d3d11::ID3D11SamplerState* const* samplers, uint32_t count);
    void CommitBindings(const DxSrtCursor* cursor);
    /// The pending block bindings of `stage` go to (the selected compute block for stage 0).
    DxStageBindings* PendingBlock(uint8_t stage);
    /// Buffer for (slot, size, data): an entry whose stamp is older than the draw stamp, or a
    /// new one; `*upload` false when it already holds `data` since the last draw.
    d3d11::ID3D11Buffer* AcquireConstantBuffer(uint32_t slot, uint32_t length, const void* data, bool* upload);

    // Input assembly and targets.
    void SetVertexStreams(DxSrtCursor* cursor, const DxVertexStream* table);
    /// Returns the index format (57 R16_UINT for a 2-byte stride, else 42 R32_UINT).
    uint32_t SetIndexBuffer(const DxBuffer* buffer);
    void SetPrimitiveType(uint32_t consoleType);
    /// Returns the colour write mask (0xF per present colour target).
    uint32_t SetRenderTargets(const DxRenderTarget* depth, const DxRenderTarget* const* colour, bool readOnlyDepth);
    void SetViewport(float left, float top, float width, float height, float minDepth, float maxDepth);

    // Draws and dispatches: flush, packet, draw stamp + 1.
    void Draw(uint32_t vertexCount);
    void DrawIndexed(uint32_t firstIndex, uint32_t endIndex);
    void DrawIndexedInstanced(uint32_t firstIndex, uint32_t endIndex, uint32_t instances);
    void DrawInstanced(uint32_t firstVertex, uint32_t endVertex, uint32_t instances);
    void DrawIndexedInstancedIndirect(const DxBuffer* arguments, uint32_t offset);
    void DrawInstancedIndirect(const DxBuffer* arguments, uint32_t offset);
    void Dispatch(uint32_t x, uint32_t y, uint32_t z, uint32_t computeBlock);
    /// x groups on compute block 1.
    void Dispatch(uint32_t x) { Dispatch(x, 1, 1, 1); }
    void DispatchIndirect(const DxBuffer* arguments, uint32_t offset, uint32_t computeBlock);

    // Recorded at once.
    void BeginUavOverlap();
    void EndUavOverlap();
    void BeginMarker(const char* name);
    void EndMarker();
    void QueueCallback(DxCommandCallback function, void* argument);
    /// Frame memory (aligned to max(alignment, 8), length rounded up to 8); null when the frame
    /// allocator is exhausted or not set.
    void* AllocFrameMemory(uint32_t length, uint32_t alignment);

    // Transfers, clears and read-backs: one packet each, at once, without a flush.
    void CopyBuffer(const DxBuffer* destination, const DxBuffer* source);
    void CopyResource(d3d11::ID3D11Resource* destination, d3d11::ID3D11Resource* source);
    /// True when a rectangle was given.
    bool CopyRegion(d3d11::ID3D11Resource* destination, const DxTexture* source, const DxCopyRect* rect, uint32_t x,
                    uint32_t y);
    bool CopyRegion(d3d11::ID3D11Resource* destination, const DxRenderTarget* source);
    /// The bytes are copied into the data arena now (the caller may reuse its memory at once).
    void UploadBuffer(const DxBuffer* buffer, const void* data, int32_t byteCount);
    /// Mode 1: a read-back into the buffer's CPU copy (returned; valid once the list executed).
    /// Mode 2: bytes of the data arena the caller fills before the hand-over, written with a
    /// discarding map. Count 0: the buffer's size. Null when nothing was recorded.
    void* BeginBufferUpdate(const DxBuffer* buffer, uint32_t mode, uint32_t byteCount);
    void* ReadBackTexture(int32_t* slicePitch, uint32_t* rowPitch, const DxTexture* texture);
    void Clear(const DxRenderTarget* target, const float colour[4], float depth, uint8_t stencil);
    void ClearUav(const DxBuffer* buffer);
    void ClearUav(const DxTexture* texture);
    void CopyStructureCount(const DxBuffer* destination, const DxBuffer* source, uint32_t byteOffset);
    /// The pooled constant buffer holding `address` gets bytes of `source`; null when no pooled
    /// buffer holds it or the bytes would run past it (nothing recorded), else that buffer.
    d3d11::ID3D11Buffer* CopyIntoConstantBuffer(const void* address, const DxBuffer* source, uint32_t sourceOffset,
                                                uint32_t byteCount);
    d3d11::ID3D11Buffer* CopyStructureCountIntoConstants(const void* address, const DxBuffer* buffer);
    /// The luminance pass's 16-byte result into the start of `buffer`.
    void CopyLuminanceResult(const DxBuffer* buffer);

    // Flushes.
    void FlushGraphics();
    void FlushCompute(uint32_t computeBlock);
    void FlushPixelResources();
    void FlushStageResources(const DxStageBindings* pendingBlock, DxStageBindings* shadow, uint8_t stage,
                             bool withUavs);
    void FlushConstants(const DxStageBindings* pendingBlock, DxStageBindings* shadow, uint8_t stage);

private:
    void WaitShader(const DxShader* shader);
    DxStageBindings* ShadowBlock(uint8_t stage);
    bool InFrameBlock(const void* data) const;
    const DxConstantPoolEntry* FindPooledConstants(const void* address, uint32_t* offset, uint32_t* bytes) const;
    void ReleasePools();
};

/// DxBuffer::WaitReady for a buffer that may be null.
const DxBuffer* DxGfxContext_BufferObjects(const DxBuffer* buffer);

/// Executes a handed-over context's list on the immediate context. Render thread.
void DxGfxContext_Execute(DxGfxContext* context);
/// Tests watch what the render thread executes through a hook that takes the place of
/// execution (null: execute). Set before the thread runs.
using DxExecuteHook = void (*)(DxGfxContext* context);
void DxGfxContext_SetExecuteHook(DxExecuteHook hook);

/// The luminance pass's 16-byte result buffer that CopyLuminanceResult copies from: the pass
/// registers it when made and takes it back when ended (null: none, the copy records nothing).
void DxPassLuminance_SetResultBuffer(const DxBuffer* buffer);
const DxBuffer* DxPassLuminance_ResultBuffer();
