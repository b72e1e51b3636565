// The immediate context: the whole pipeline state (every stage's shader, constant buffers, views
// and samplers, the input assembler, viewports, scissors, output merger and blend, rasteriser and
// depth-stencil states), the data operations that really move bytes (Map, UpdateSubresource,
// copies, clears, structure counts) and draws and dispatches that are checked, counted, logged
// with a snapshot of the bound state, and run a CPU program where the bound shader names one.
// Bindings hold internal references, and an output binding unbinds overlapping shader inputs as
// the real device does. Only one thread at a time may be inside the context: a second one is
// reported as corruption.
#pragma once

#include "shim/d3d11/device.h"
#include "shim/d3d11/diagnostics.h"
#include "shim/win32/process_allocator.h"

#include <atomic>
#include <vector>

namespace d3d11 {

enum D3D11_DEVICE_CONTEXT_TYPE : uint32_t {
    D3D11_DEVICE_CONTEXT_IMMEDIATE = 0,
    D3D11_DEVICE_CONTEXT_DEFERRED = 1,
};

struct DrawArgs;  // raster.h
struct WriteArgs; // raster.h
namespace detail {
/// A context's draw whose tiles may still run (raster_draw.cpp).
class DrawQueue {
public:
    virtual ~DrawQueue() = default;
};
} // namespace detail

/// Stage order of the layer's tables (and of the per-stage Method values).
enum ShaderStage : uint32_t { kStageVertex, kStagePixel, kStageGeometry, kStageCompute, kStageCount };

struct StageBindings {
    ShaderObject* shader;
    ID3D11Buffer* constantBuffers[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT];
    ID3D11ShaderResourceView* resources[D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT];
    ID3D11SamplerState* samplers[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT];
};

/// Everything bound on the context. Pointers are borrowed (the context holds the references).
struct PipelineState {
    StageBindings stages[kStageCount];
    ID3D11UnorderedAccessView* computeUavs[D3D11_1_UAV_SLOT_COUNT];
    ID3D11UnorderedAccessView* pixelUavs[D3D11_1_UAV_SLOT_COUNT];
    ID3D11InputLayout* inputLayout;
    ID3D11Buffer* vertexBuffers[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT];
    UINT strides[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT];
    UINT offsets[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT];
    ID3D11Buffer* indexBuffer;
    DXGI_FORMAT indexFormat;
    UINT indexOffset;
    D3D11_PRIMITIVE_TOPOLOGY topology;
    ID3D11RasterizerState* rasterizer;
    D3D11_VIEWPORT viewports[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE];
    UINT viewportCount;
    D3D11_RECT scissors[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE];
    UINT scissorCount;
    ID3D11BlendState* blend;
    FLOAT blendFactor[4];
    UINT sampleMask;
    ID3D11DepthStencilState* depthStencil;
    UINT stencilRef;
    ID3D11RenderTargetView* renderTargets[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT];
    ID3D11DepthStencilView* depthStencilView;
};

/// A bound object in a snapshot: its slot and layer id.
struct BoundSlot {
    UINT slot;
    uint64_t id;
};

/// Snapshots outlive whichever engine heap was current when a draw took them: process memory.
using BoundSlots = std::vector<BoundSlot, win32::ProcessAllocator<BoundSlot>>;

/// What a draw or dispatch saw bound, by layer ids (0 for nothing), non-empty slots only.
struct DrawSnapshot {
    uint64_t shaders[kStageCount];
    BoundSlots constantBuffers[kStageCount];
    BoundSlots resources[kStageCount];
    BoundSlots samplers[kStageCount];
    BoundSlots computeUavs;
    BoundSlots pixelUavs;
    uint64_t inputLayout;
    BoundSlots vertexBuffers;
    uint64_t indexBuffer;
    DXGI_FORMAT indexFormat;
    D3D11_PRIMITIVE_TOPOLOGY topology;
    uint64_t rasterizer;
    D3D11_VIEWPORT viewport; // viewport 0 (zeros when none)
    D3D11_RECT scissor;      // scissor 0 (zeros when none)
    uint64_t blend;
    FLOAT blendFactor[4];
    UINT sampleMask;
    uint64_t depthStencil;
    UINT stencilRef;
    BoundSlots renderTargets;
    uint64_t depthStencilView;
};

/// The snapshot a logged draw or dispatch names (CallRecord::snapshot). False for unknown indices.
bool GetDrawSnapshot(int32_t index, DrawSnapshot* snapshot);

class ID3DUserDefinedAnnotation : public IUnknown {
public:
    static constexpr IID kIid{0xb2daad8b, 0x03d4, 0x4dbf, {0x95, 0xeb, 0x32, 0xab, 0x4b, 0x63, 0xd0, 0xab}};
    /// Nesting depth after the call; the events only enter the call log.
    virtual INT BeginEvent(LPCWSTR name) = 0;
    virtual INT EndEvent() = 0;
    virtual void SetMarker(LPCWSTR name) = 0;
    /// FALSE: no capture tool is attached.
    virtual BOOL GetStatus() = 0;
};

class ID3D11DeviceContext : public ID3D11DeviceChild {
public:
    static constexpr IID kIid{0xc0bfa96c, 0xe089, 0x44fb, {0x8e, 0xaf, 0x26, 0xf8, 0x79, 0x61, 0x90, 0xda}};

    // Per-stage bindings (slots past the stage's limits are refused with a debug error).
    void VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers);
    void PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers);
    void GSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers);
    void CSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers);
    void VSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views);
    void PSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views);
    void GSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views);
    void CSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views);
    void VSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers);
    void PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers);
    void GSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers);
    void CSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers);
    void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances, UINT instanceCount);
    void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances, UINT instanceCount);
    void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const* instances, UINT instanceCount);
    void CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const* instances, UINT instanceCount);
    /// Initial counts set the hidden counters of append and counter views (all ones keeps it).
    void CSSetUnorderedAccessViews(UINT startSlot, UINT count, ID3D11UnorderedAccessView* const* views,
                                   const UINT* initialCounts);

    // Fixed stages.
    void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                            ID3D11DepthStencilView* depthView);
    void OMSetRenderTargetsAndUnorderedAccessViews(UINT rtvCount, ID3D11RenderTargetView* const* views,
                                                   ID3D11DepthStencilView* depthView, UINT uavStartSlot,
                                                   UINT uavCount, ID3D11UnorderedAccessView* const* uavs,
                                                   const UINT* initialCounts);
    void OMSetBlendState(ID3D11BlendState* state, const FLOAT blendFactor[4], UINT sampleMask);
    void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef);
    void IASetInputLayout(ID3D11InputLayout* layout);
    void IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                            const UINT* offsets);
    void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset);
    void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology);
    void RSSetState(ID3D11RasterizerState* state);
    void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports);
    void RSSetScissorRects(UINT count, const D3D11_RECT* rects);

    // Work: checked, counted and logged; no pixel changes unless a CPU program runs.
    void Draw(UINT vertexCount, UINT startVertex);
    void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex);
    void DrawInstanced(UINT verticesPerInstance, UINT instanceCount, UINT startVertex, UINT startInstance);
    void DrawIndexedInstanced(UINT indicesPerInstance, UINT instanceCount, UINT startIndex, INT baseVertex,
                              UINT startInstance);
    /// The arguments are read from the buffer's bytes (it needs DRAWINDIRECT_ARGS).
    void DrawInstancedIndirect(ID3D11Buffer* arguments, UINT alignedByteOffset);
    void DrawIndexedInstancedIndirect(ID3D11Buffer* arguments, UINT alignedByteOffset);
    void Dispatch(UINT groupsX, UINT groupsY, UINT groupsZ);
    void DispatchIndirect(ID3D11Buffer* arguments, UINT alignedByteOffset);

    // Data.
    HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                D3D11_MAPPED_SUBRESOURCE* mapped);
    void Unmap(ID3D11Resource* resource, UINT subresource);
    void UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box,
                           const void* data, UINT rowPitch, UINT depthPitch);
    void CopyResource(ID3D11Resource* destination, ID3D11Resource* source);
    void CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource, UINT x, UINT y,
                               UINT z, ID3D11Resource* source, UINT sourceSubresource, const D3D11_BOX* box);
    void CopyStructureCount(ID3D11Buffer* destination, UINT alignedByteOffset,
                            ID3D11UnorderedAccessView* source);
    void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]);
    void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, UINT8 stencil);
    void ClearUnorderedAccessViewUint(ID3D11UnorderedAccessView* view, const UINT values[4]);
    void ClearUnorderedAccessViewFloat(ID3D11UnorderedAccessView* view, const FLOAT values[4]);
    void SetResourceMinLOD(ID3D11Resource* resource, FLOAT minLod);
    FLOAT GetResourceMinLOD(ID3D11Resource* resource);

    // Queries and the rest.
    void Begin(ID3D11Asynchronous* query);
    void End(ID3D11Asynchronous* query);
    /// S_OK with the data once the query was ended (no GPU runs behind); S_FALSE for an
    /// occlusion query still being built.
    HRESULT GetData(ID3D11Asynchronous* query, void* data, UINT size, UINT flags);
    void ClearState();
    void Flush();
    D3D11_DEVICE_CONTEXT_TYPE GetType() { return D3D11_DEVICE_CONTEXT_IMMEDIATE; }

    // Layer ------------------------------------------------------------------------------------
    /// The bound state (read it while no other thread uses the context).
    const PipelineState& State() const { return state_; }
    /// Draw and dispatch calls that passed their checks and were executed.
    uint64_t ExecutedDraws() const { return executedDraws_; }
    uint64_t ExecutedDispatches() const { return executedDispatches_; }

    /// With overlap on, a draw may return while its tiles still run on the raster threads, so
    /// the calling thread sets up the next draw meanwhile; the context waits for them before any
    /// call that could read or change what they use. Off (the default), every draw is done when
    /// it returns, so callers may read a target's bytes directly. WYRM_D3D_OVERLAP=0 keeps it off.
    void SetDrawOverlap(bool overlap);
    /// Waits for the draw still running, if any (Present and the context's other calls do).
    void FinishDraws();
    detail::DrawQueue* Queue() const { return drawQueue_; }

    void Describe(char* text, size_t capacity) const override;

protected:
    explicit ID3D11DeviceContext(ID3D11Device* device);
    ~ID3D11DeviceContext() override;
    void* FindInterface(REFIID riid) override;
    void OnLastExternalRelease() override;

private:
    friend class ID3D11Device;
    friend class ContextCall;
    class AnnotationFacet;

    // Binding helpers (context_state.cpp).
    void SetConstantBuffers(ShaderStage stage, Method method, UINT start, UINT count,
                            ID3D11Buffer* const* buffers);
    void SetResources(ShaderStage stage, Method method, UINT start, UINT count,
                      ID3D11ShaderResourceView* const* views);
    void SetSamplers(ShaderStage stage, Method method, UINT start, UINT count,
                     ID3D11SamplerState* const* samplers);
    void SetShader(ShaderStage stage, Method method, ShaderObject* shader, UINT instanceCount);
    void SetUavs(ID3D11UnorderedAccessView** table, Method method, UINT start, UINT count,
                 ID3D11UnorderedAccessView* const* views, const UINT* initialCounts);
    void SetTargets(Method method, UINT count, ID3D11RenderTargetView* const* views,
                    ID3D11DepthStencilView* depth);
    /// Output views unbind overlapping shader inputs; inputs overlapping outputs are not bound.
    void UnbindInputsOverlapping(const ID3D11View* output, Method method);
    bool OverlapsOutput(const ID3D11View* view) const;
    void ReleaseAllBindings();

    // Work helpers (context_draw.cpp).
    bool CheckDraw(Method method, bool indexed);
    bool CheckDispatch(Method method, UINT x, UINT y, UINT z);
    bool ReadIndirect(Method method, ID3D11Buffer* buffer, UINT offset, UINT words, UINT* arguments);
    void Execute(Method method, std::initializer_list<uint64_t> args, bool compute, const UINT* counts,
                 const DrawArgs* draw = nullptr);
    /// Hands a finished clear, copy or update to the draw observer when one is set.
    void ObserveWrite(Method method, ID3D11Resource* destination, const ID3D11Resource* source = nullptr);
    int32_t TakeSnapshot();
    /// Waits for the draw still running if it reads or writes `a` or `b` (either may be null).
    void FinishDrawsTouching(const ID3D11Resource* a, const ID3D11Resource* b = nullptr);
    /// Finishes the draw still running and lets go of the objects kept for later draws (before
    /// the device reports what is still alive).
    void DropDrawCopies();

    PipelineState state_{};
    std::atomic<int> inside_{0};
    AnnotationFacet* annotation_;
    bool deviceGone_ = false;      // set by the device's destructor
    uint64_t stateVersion_ = 1;    // changes with every binding
    uint64_t snapshotVersion_ = 0; // the version the last snapshot shows
    int32_t lastSnapshot_ = -1;
    uint64_t executedDraws_ = 0;
    uint64_t executedDispatches_ = 0;
    detail::DrawQueue* drawQueue_ = nullptr; // with overlap on
};

/// The object the device hands out: both context interface versions at once.
class ID3D11DeviceContext1 : public ID3D11DeviceContext {
public:
    static constexpr IID kIid{0xbb2c6faa, 0xb5fb, 0x4082, {0x8e, 0x6b, 0x38, 0x8b, 0x8c, 0xfa, 0x90, 0xe1}};

private:
    friend class ID3D11Device;
    friend HRESULT D3D11CreateDevice(dxgi::IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT,
                                     const D3D_FEATURE_LEVEL*, UINT, UINT, ID3D11Device**, D3D_FEATURE_LEVEL*,
                                     ID3D11DeviceContext**);
    using ID3D11DeviceContext::ID3D11DeviceContext;
    void* FindInterface(REFIID riid) override;
};

} // namespace d3d11
