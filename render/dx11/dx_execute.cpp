/*
 * Replays a recorded, linked list of command packets on a D3D11 device context, one packet at a
 * time and in list order. A global shadow of the bindings lets it leave out calls that would
 * change nothing, which works as long as the shadow and the context agree; packets that clear the
 * context therefore reset the shadow with it. DxGfxContext_Execute feeds a recording context's
 * list to DxCommandList_Execute on the immediate context, unless a hook has been installed to take
 * its place. Unknown packets and failed read-backs are counted and reported once, and the replay
 * goes on.
 */
#include "render/dx11/dx_execute.h"

#include "core/system/debug_output.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_gfx_context.h"
#include "shim/upscale/ags.h"
#include "shim/upscale/nvapi.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// A plain global without a lock, and there is one for all contexts: lists have to be replayed by
// one thread at a time and on the same device context, or the comparisons below go against the
// wrong state.
DxExecutorShadow g_dxShadow{};
std::atomic<uint64_t> g_dxSkippedPackets{0};
std::atomic<uint64_t> g_dxExecutedLists{0};
std::atomic<uint64_t> g_dxFailedReadBacks{0};
// These two flags limit the debug output to the first case of each kind; the counters above go on
// counting.
std::atomic<bool> g_dxSkipReported{false};
std::atomic<bool> g_dxReadBackReported{false};

// Null arrays for unbinding: large enough for every table the executor unbinds.
void* const g_dxNulls[kDxMaxShaderResources] = {};

// A marker that is compared and never dereferenced. It equals neither null nor a real layout, so
// the first input-layout packet after a clear reaches the context whatever it holds.
d3d11::ID3D11InputLayout* const kDxLayoutAfterReset = reinterpret_cast<d3d11::ID3D11InputLayout*>(uintptr_t{1});

template <typename T>
T* const* Nulls() {
    return reinterpret_cast<T* const*>(g_dxNulls);
}

// A stage outside the three cases is ignored.
void SetShaderResources(d3d11::ID3D11DeviceContext* context, uint8_t stage, uint32_t start, uint32_t count,
                        d3d11::ID3D11ShaderResourceView* const* views) {
    switch (stage) {
    case kDxStageCompute: context->CSSetShaderResources(start, count, views); break;
    case kDxStagePixel: context->PSSetShaderResources(start, count, views); break;
    case kDxStageVertex: context->VSSetShaderResources(start, count, views); break;
    default: break;
    }
}

// Compute has its own UAV slots, while pixel-stage UAVs belong to the output merger and share a
// call with the render targets. The keep flag leaves the bound targets and depth alone, so the
// null arguments do not unbind them. Other stages get no UAVs.
void SetUavs(d3d11::ID3D11DeviceContext* context, uint8_t stage, uint32_t count, d3d11::ID3D11UnorderedAccessView* const* uavs) {
    if (stage == kDxStageCompute)
        context->CSSetUnorderedAccessViews(kDxFirstUavSlot, count, uavs, nullptr);
    else if (stage == kDxStagePixel)
        context->OMSetRenderTargetsAndUnorderedAccessViews(d3d11::D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL, nullptr,
                                                           nullptr, kDxFirstUavSlot, count, uavs, nullptr);
}

// Compares the new views with the shadow and sends each unbroken run of changed slots as one call.
// With A B C bound and X B Y wanted, it makes two calls, for slot 0 and for slot 2; slot 1 is not
// touched.
void ExecuteShaderResources(d3d11::ID3D11DeviceContext* context, const DxCmdSetShaderResources* packet) {
    const uint8_t stage = packet->stage;
    if (stage >= kDxStageCount) return;
    const uint32_t n = std::min<uint32_t>(packet->param, kDxMaxShaderResources);
    d3d11::ID3D11ShaderResourceView** shadow = g_dxShadow.views[stage];
    // Covers the slots of the previous table too, so a shorter one unbinds the rest: after four
    // views, a packet with two also sets slots 2 and 3 to null.
    const uint32_t m = std::max(n, g_dxShadow.viewCount[stage]);
    uint32_t runStart = 0;
    bool inRun = false;
    for (uint32_t i = 0; i < m; ++i) {
        d3d11::ID3D11ShaderResourceView* value = i < n ? packet->array[i] : nullptr;
        const bool changed = shadow[i] != value;
        // Written before the run is sent, because the calls below take their array straight from
        // the shadow.
        shadow[i] = value;
        if (changed && !inRun) {
            runStart = i;
            inRun = true;
        } else if (!changed && inRun) {
            SetShaderResources(context, stage, runStart, i - runStart, shadow + runStart);
            inRun = false;
        }
    }
    // A run that reaches the last slot has no unchanged slot after it to end it, so it is sent
    // here.
    if (inRun) SetShaderResources(context, stage, runStart, m - runStart, shadow + runStart);
    g_dxShadow.viewCount[stage] = n;
}

// Unlike shader resources, UAVs are sent without comparing them. Going from three to one still
// passes three entries, the last two null, so that no old UAV stays bound.
void ExecuteUavs(d3d11::ID3D11DeviceContext* context, const DxCmdSetUnorderedAccessViews* packet) {
    const uint8_t stage = packet->stage;
    if (stage >= kDxStageCount) return;
    const uint32_t n = std::min<uint32_t>(packet->param, kDxMaxUnorderedAccessViews);
    d3d11::ID3D11UnorderedAccessView** shadow = g_dxShadow.uavs[stage];
    // With a count of 0 the packet's array is not read, and the loop below clears what was bound.
    if (n != 0) std::memcpy(shadow, packet->array, n * sizeof(*shadow));
    const uint32_t m = std::max(n, g_dxShadow.uavCount[stage]);
    for (uint32_t i = n; i < m; ++i) shadow[i] = nullptr;
    g_dxShadow.uavCount[stage] = n;
    SetUavs(context, stage, m, shadow);
}

// The shadow holds one pointer per stage, and an equal pointer means no call. The stage has been
// range-checked, so the default case is the vertex stage.
void ExecuteShader(d3d11::ID3D11DeviceContext* context, const DxCmdSetShader* packet) {
    const uint8_t stage = packet->stage;
    if (stage >= kDxStageCount || g_dxShadow.shaders[stage] == packet->shader) return;
    g_dxShadow.shaders[stage] = packet->shader;
    switch (stage) {
    case kDxStageCompute: context->CSSetShader(static_cast<d3d11::ID3D11ComputeShader*>(packet->shader), nullptr, 0); break;
    case kDxStagePixel: context->PSSetShader(static_cast<d3d11::ID3D11PixelShader*>(packet->shader), nullptr, 0); break;
    default: context->VSSetShader(static_cast<d3d11::ID3D11VertexShader*>(packet->shader), nullptr, 0); break;
    }
}

void ExecuteConstantBuffer(d3d11::ID3D11DeviceContext* context, const DxCmdSetConstantBuffer* packet) {
    const uint8_t stage = packet->stage;
    const uint32_t slot = packet->param;
    if (stage >= kDxStageCount || slot >= kDxMaxConstantBuffers) return;
    // Comparing the pointer is enough: kDxCmd_UpdateConstants changes a buffer's contents in
    // place, and a bound buffer shows its new contents without being bound again.
    if (g_dxShadow.constantBuffers[stage][slot] == packet->buffer) return;
    g_dxShadow.constantBuffers[stage][slot] = packet->buffer;
    d3d11::ID3D11Buffer* const buffer[1] = {packet->buffer};
    switch (stage) {
    case kDxStageCompute: context->CSSetConstantBuffers(slot, 1, buffer); break;
    case kDxStagePixel: context->PSSetConstantBuffers(slot, 1, buffer); break;
    default: context->VSSetConstantBuffers(slot, 1, buffer); break;
    }
}

// Samplers have no shadow, so each valid packet reaches the context.
void ExecuteSampler(d3d11::ID3D11DeviceContext* context, const DxCmdSetSampler* packet) {
    if (packet->slot >= kDxMaxSamplers) return;
    d3d11::ID3D11SamplerState* const sampler[1] = {packet->sampler};
    switch (packet->stage) {
    case kDxStageCompute: context->CSSetSamplers(packet->slot, 1, sampler); break;
    case kDxStagePixel: context->PSSetSamplers(packet->slot, 1, sampler); break;
    case kDxStageVertex: context->VSSetSamplers(packet->slot, 1, sampler); break;
    default: break;
    }
}

// Unbinds as many slots as the last table filled and makes no call when there were none. The count
// is read before it is zeroed, because both the memset and the call need the old one.
void ExecuteClearShaderResources(d3d11::ID3D11DeviceContext* context, uint8_t stage) {
    if (stage >= kDxStageCount) return;
    const uint32_t count = g_dxShadow.viewCount[stage];
    if (count == 0) return;
    g_dxShadow.viewCount[stage] = 0;
    std::memset(g_dxShadow.views[stage], 0, count * sizeof(void*));
    SetShaderResources(context, stage, 0, count, Nulls<d3d11::ID3D11ShaderResourceView>());
}

// The same scheme for UAVs; for the vertex stage the shadow is cleared and SetUavs makes no call.
void ExecuteClearUavs(d3d11::ID3D11DeviceContext* context, uint8_t stage) {
    if (stage >= kDxStageCount) return;
    const uint32_t count = g_dxShadow.uavCount[stage];
    if (count == 0) return;
    g_dxShadow.uavCount[stage] = 0;
    std::memset(g_dxShadow.uavs[stage], 0, count * sizeof(void*));
    SetUavs(context, stage, count, Nulls<d3d11::ID3D11UnorderedAccessView>());
}

void ExecuteViewport(d3d11::ID3D11DeviceContext* context, const DxCmdSetViewport* packet) {
    const d3d11::D3D11_VIEWPORT& viewport = packet->viewport;
    context->RSSetViewports(1, &viewport);
    // Every viewport clips to itself; float to int conversion truncates towards zero.
    const auto left = static_cast<int32_t>(viewport.TopLeftX);
    const auto top = static_cast<int32_t>(viewport.TopLeftY);
    d3d11::D3D11_RECT rect{};
    rect.left = left;
    rect.top = top;
    // Width and left are truncated separately and then added: a left of 10.7 and a width of 100.9
    // give 10 and 110, not the 111 that truncating the sum 111.6 would give.
    rect.right = static_cast<int32_t>(viewport.Width) + left;
    rect.bottom = static_cast<int32_t>(viewport.Height) + top;
    context->RSSetScissorRects(1, &rect);
}

/// Bytes a successful map of subresource 0 exposes, so copies never run past it.
uint64_t MappedExtent(d3d11::ID3D11Resource* resource, const d3d11::D3D11_MAPPED_SUBRESOURCE& mapped) {
    d3d11::D3D11_RESOURCE_DIMENSION dimension = d3d11::D3D11_RESOURCE_DIMENSION_UNKNOWN;
    resource->GetType(&dimension);
    switch (dimension) {
    case d3d11::D3D11_RESOURCE_DIMENSION_BUFFER: {
        d3d11::D3D11_BUFFER_DESC desc{};
        static_cast<d3d11::ID3D11Buffer*>(resource)->GetDesc(&desc);
        // The size comes from the description, since the pitches of a mapped buffer do not
        // describe its length.
        return desc.ByteWidth;
    }
    case d3d11::D3D11_RESOURCE_DIMENSION_TEXTURE1D:
        // A 1D texture is a single row, so its row pitch is the whole extent.
        return mapped.RowPitch;
    case d3d11::D3D11_RESOURCE_DIMENSION_TEXTURE2D:
        // For a 2D texture the depth pitch spans the whole subresource, padding between rows
        // included.
        return mapped.DepthPitch;
    case d3d11::D3D11_RESOURCE_DIMENSION_TEXTURE3D: {
        d3d11::D3D11_TEXTURE3D_DESC desc{};
        static_cast<d3d11::ID3D11Texture3D*>(resource)->GetDesc(&desc);
        // Widened before multiplying, so that a large volume does not overflow 32 bits.
        return uint64_t{mapped.DepthPitch} * desc.Depth;
    }
    default:
        // An unknown resource type exposes nothing, so a read-back with bytes to copy is refused
        // and a map-write copies 0 bytes.
        return 0;
    }
}

// Subtracts instead of adding offset and bytes, so a huge offset cannot wrap round; the offset
// test has to come first for the subtraction to hold. With an extent of 100 and an offset of 80,
// 20 bytes pass and 21 do not. A negative count is refused.
bool InExtent(uint64_t offset, int64_t bytes, uint64_t extent) {
    return bytes >= 0 && offset <= extent && static_cast<uint64_t>(bytes) <= extent - offset;
}

void ReportReadBack(const char* why) {
    g_dxFailedReadBacks.fetch_add(1, std::memory_order_relaxed);
    // exchange returns the old value, so even with several threads one of them prints.
    if (!g_dxReadBackReported.exchange(true, std::memory_order_relaxed))
        tb::DebugPrintf("DxCommandList::Execute: read-back skipped (%s)\n", why);
}

// Copies a staging resource to plain memory, either as one flat block or row by row. The
// destination's size is not known here: it has to hold byteCount bytes, or in the row case (slices
// - 1) * bytesPerSlice + rows * bytesPerRow.
void ExecuteReadBack(d3d11::ID3D11DeviceContext* context, const DxCmdReadBack* packet) {
    d3d11::ID3D11Resource* source = nullptr;
    // The last non-null candidate wins, so bySlices goes before byRows, and that before flatB and
    // flatA.
    for (d3d11::ID3D11Resource* candidate : {packet->flatA, packet->flatB, packet->byRows, packet->bySlices})
        if (candidate != nullptr) source = candidate;
    if (source == nullptr || packet->destination == nullptr) return;
    // Reading a staging resource takes a read map.
    d3d11::D3D11_MAPPED_SUBRESOURCE mapped{};
    // No do-not-wait flag is passed, so this call blocks until the GPU has finished writing the
    // resource.
    if (dxgi::FAILED(context->Map(source, 0, d3d11::D3D11_MAP_READ, 0, &mapped)) || mapped.pData == nullptr) {
        ReportReadBack("the source could not be mapped");
        return;
    }
    const auto* from = static_cast<const uint8_t*>(mapped.pData);
    auto* to = static_cast<uint8_t*>(packet->destination);
    const uint64_t extent = MappedExtent(source, mapped);
    bool clipped = false;
    if (source == packet->flatA || source == packet->flatB) {
        // A flat copy is all or nothing: if it does not fit the mapped extent, the destination
        // keeps its old bytes.
        if (InExtent(0, packet->byteCount, extent))
            std::memcpy(to, from, static_cast<size_t>(packet->byteCount));
        else
            clipped = true;
    } else {
        // A row or slice count of 0 or less counts as 1, and slices matter for a bySlices source
        // alone.
        const int32_t rows = std::max(1, packet->rows);
        const int32_t slices = source == packet->bySlices ? std::max(1, packet->slices) : 1;
        const int64_t rowBytes = packet->bytesPerRow;
        for (int32_t z = 0; z < slices; ++z) {
            for (int32_t r = 0; r < rows; ++r) {
                // The source steps by the driver's pitches and the destination by the packet's
                // sizes, which drops the padding. With a row pitch of 256 and 100 bytes per row,
                // row 1 is read at 256 and written at 100.
                const uint64_t offset = uint64_t(z) * mapped.DepthPitch * (source == packet->bySlices ? 1 : 0) +
                                        uint64_t(r) * mapped.RowPitch;
                if (!InExtent(offset, rowBytes, extent)) {
                    // A row that does not fit is skipped and its destination bytes stay as they
                    // were; the rows that fit are still copied.
                    clipped = true;
                    continue;
                }
                const int64_t target = int64_t(z) * packet->bytesPerSlice + int64_t(r) * rowBytes;
                std::memcpy(to + target, from + offset, static_cast<size_t>(rowBytes));
            }
        }
    }
    context->Unmap(source, 0);
    // Reported once per packet, however many rows were left out.
    if (clipped) ReportReadBack("the packet asks for more than the source holds");
}

// Maps with the type and flags the packet recorded, copies its data and unmaps. A failed map drops
// the write without a report.
void ExecuteMapWrite(d3d11::ID3D11DeviceContext* context, const DxCmdMapWrite* packet) {
    if (packet->resource == nullptr) return;
    d3d11::D3D11_MAPPED_SUBRESOURCE mapped{};
    if (dxgi::FAILED(context->Map(packet->resource, packet->subresource, static_cast<d3d11::D3D11_MAP>(packet->mapType),
                            packet->mapFlags, &mapped)) ||
        mapped.pData == nullptr)
        return;
    // With null data the resource is mapped and unmapped with no copy. Otherwise the smaller size
    // wins: 300 bytes into an extent of 256 copies 256.
    if (packet->data != nullptr) {
        // Other subresources are held to one slice: never more than the map exposes.
        const uint64_t extent =
            packet->subresource == 0 ? MappedExtent(packet->resource, mapped) : mapped.DepthPitch;
        std::memcpy(mapped.pData, packet->data, std::min<uint64_t>(packet->byteCount, extent));
    }
    context->Unmap(packet->resource, packet->subresource);
}

// UAV overlap is a driver extension, not part of D3D11, so it goes through the vendor's own
// library and does nothing on other devices. Between begin and end the driver may drop the waits
// between UAV writes, so work recorded there must not depend on the order of those writes.
void ExecuteUavOverlap(d3d11::ID3D11DeviceContext* context, bool begin) {
    switch (DxGetVendor()) {
    case kDxVendorNvidia:
        if (begin)
            upscale::NvAPI_D3D11_BeginUAVOverlap(context);
        else
            upscale::NvAPI_D3D11_EndUAVOverlap(context);
        break;
    case kDxVendorAmd:
        if (upscale::AGSContext* ags = DxGetAgsContext()) {
            if (begin)
                upscale::agsDriverExtensionsDX11_BeginUAVOverlap(ags, context);
            else
                upscale::agsDriverExtensionsDX11_EndUAVOverlap(ags, context);
        }
        break;
    default:
        break;
    }
}

void ResetShadowAfterClear() {
    // All zero matches a context that has just been cleared: no views, shaders, buffers or targets
    // bound.
    std::memset(&g_dxShadow, 0, sizeof(g_dxShadow));
    g_dxShadow.inputLayout = kDxLayoutAfterReset;
}

void ReportSkipped(uint8_t kind) {
    g_dxSkippedPackets.fetch_add(1, std::memory_order_relaxed);
    if (!g_dxSkipReported.exchange(true, std::memory_order_relaxed))
        tb::DebugPrintf("DxCommandList::Execute: packet of unknown kind 0x%02X skipped\n", kind);
}

// The kind decides which packet type the pointer is cast to, so each case has to name the type its
// recorder wrote. Cases without a shadow entry go straight to the context.
void ExecutePacket(d3d11::ID3D11DeviceContext* context, const DxCommand* packet) {
    switch (packet->kind) {
    case kDxCmd_Nop:
    case kDxCmd_BeginMarker:
    case kDxCmd_EndMarker:
        break;
    case kDxCmd_UpdateConstants: {
        auto* p = static_cast<const DxCmdUpdateConstants*>(packet);
        // No box is given, so the whole buffer is replaced and data has to be as long as the
        // buffer.
        if (p->buffer != nullptr) context->UpdateSubresource(p->buffer, 0, nullptr, p->data, 0, 0);
        break;
    }
    case kDxCmd_SetConstantBuffer:
        ExecuteConstantBuffer(context, static_cast<const DxCmdSetConstantBuffer*>(packet));
        break;
    case kDxCmd_SetShaderResources:
        ExecuteShaderResources(context, static_cast<const DxCmdSetShaderResources*>(packet));
        break;
    case kDxCmd_SetUnorderedAccessViews:
        ExecuteUavs(context, static_cast<const DxCmdSetUnorderedAccessViews*>(packet));
        break;
    case kDxCmd_SetSampler:
        ExecuteSampler(context, static_cast<const DxCmdSetSampler*>(packet));
        break;
    case kDxCmd_ClearShaderResources:
        ExecuteClearShaderResources(context, packet->stage);
        break;
    case kDxCmd_ClearUnorderedAccessViews:
        ExecuteClearUavs(context, packet->stage);
        break;
    case kDxCmd_SetShader:
        ExecuteShader(context, static_cast<const DxCmdSetShader*>(packet));
        break;
    case kDxCmd_SetViewport:
        ExecuteViewport(context, static_cast<const DxCmdSetViewport*>(packet));
        break;
    case kDxCmd_SetRasterizerState:
        context->RSSetState(static_cast<const DxCmdSetRasterizerState*>(packet)->state);
        break;
    case kDxCmd_SetBlendState: {
        auto* p = static_cast<const DxCmdSetBlendState*>(packet);
        // A sample mask of all ones lets the blend state apply to every sample.
        context->OMSetBlendState(p->state, p->factor, 0xFFFFFFFFu);
        break;
    }
    case kDxCmd_SetDepthStencilState: {
        auto* p = static_cast<const DxCmdSetDepthStencilState*>(packet);
        context->OMSetDepthStencilState(p->state, p->reference);
        break;
    }
    case kDxCmd_SetInputLayout: {
        auto* p = static_cast<const DxCmdSetInputLayout*>(packet);
        // The shadow may hold kDxLayoutAfterReset here, in which case a null layout is sent as
        // well.
        if (g_dxShadow.inputLayout != p->layout) {
            g_dxShadow.inputLayout = p->layout;
            context->IASetInputLayout(p->layout);
        }
        break;
    }
    case kDxCmd_SetIndexBuffer: {
        auto* p = static_cast<const DxCmdSetIndexBuffer*>(packet);
        context->IASetIndexBuffer(p->buffer, static_cast<dxgi::DXGI_FORMAT>(p->format), p->offset);
        break;
    }
    case kDxCmd_SetVertexBuffers: {
        auto* p = static_cast<const DxCmdSetVertexBuffers*>(packet);
        const uint32_t count = std::min(p->count, kDxMaxVertexBuffers);
        context->IASetVertexBuffers(0, count, p->buffers, p->strides, p->offsets);
        break;
    }
    case kDxCmd_SetRenderTargets: {
        auto* p = static_cast<const DxCmdSetRenderTargets*>(packet);
        g_dxShadow.targetsBound = true;
        context->OMSetRenderTargets(std::min(p->count, kDxMaxRenderTargets), p->views, p->depth);
        break;
    }
    case kDxCmd_UnbindRenderTargets:
        // Sent once after targets were bound; further unbind packets make no call until a
        // kDxCmd_SetRenderTargets packet sets the flag again.
        if (g_dxShadow.targetsBound) {
            g_dxShadow.targetsBound = false;
            context->OMSetRenderTargets(kDxMaxRenderTargets, Nulls<d3d11::ID3D11RenderTargetView>(), nullptr);
        }
        break;
    case kDxCmd_SetPrimitiveTopology:
        context->IASetPrimitiveTopology(
            static_cast<d3d11::D3D11_PRIMITIVE_TOPOLOGY>(static_cast<const DxCmdSetPrimitiveTopology*>(packet)->topology));
        break;
    case kDxCmd_DrawIndexed: {
        auto* p = static_cast<const DxCmdDrawIndexed*>(packet);
        context->DrawIndexed(p->indexCount, p->firstIndex, p->baseVertex);
        break;
    }
    case kDxCmd_DrawIndexedInstanced: {
        auto* p = static_cast<const DxCmdDrawIndexedInstanced*>(packet);
        context->DrawIndexedInstanced(p->indicesPerInstance, p->instanceCount, p->firstIndex, p->baseVertex,
                                      p->firstInstance);
        break;
    }
    case kDxCmd_DrawIndexedInstancedIndirect: {
        auto* p = static_cast<const DxCmdIndirect*>(packet);
        context->DrawIndexedInstancedIndirect(p->arguments, p->offset);
        break;
    }
    case kDxCmd_DrawInstancedIndirect: {
        auto* p = static_cast<const DxCmdIndirect*>(packet);
        context->DrawInstancedIndirect(p->arguments, p->offset);
        break;
    }
    case kDxCmd_Draw: {
        auto* p = static_cast<const DxCmdDraw*>(packet);
        context->Draw(p->vertexCount, p->firstVertex);
        break;
    }
    case kDxCmd_DrawInstanced: {
        auto* p = static_cast<const DxCmdDrawInstanced*>(packet);
        context->DrawInstanced(p->verticesPerInstance, p->instanceCount, p->firstVertex, p->firstInstance);
        break;
    }
    case kDxCmd_Dispatch: {
        auto* p = static_cast<const DxCmdDispatch*>(packet);
        context->Dispatch(p->x, p->y, p->z);
        break;
    }
    case kDxCmd_DispatchIndirect: {
        auto* p = static_cast<const DxCmdIndirect*>(packet);
        context->DispatchIndirect(p->arguments, p->offset);
        break;
    }
    case kDxCmd_CopyResource: {
        auto* p = static_cast<const DxCmdCopyResource*>(packet);
        context->CopyResource(p->destination, p->source);
        break;
    }
    case kDxCmd_CopyStructureCount: {
        auto* p = static_cast<const DxCmdCopyStructureCount*>(packet);
        context->CopyStructureCount(p->destination, p->offset, p->source);
        break;
    }
    case kDxCmd_CopySubresourceRegion: {
        auto* p = static_cast<const DxCmdCopySubresourceRegion*>(packet);
        // Without a box the null pointer makes D3D11 copy the whole subresource.
        context->CopySubresourceRegion(p->destination, p->destinationSubresource, p->x, p->y, p->z, p->source,
                                       p->sourceSubresource, p->hasBox != 0 ? &p->box : nullptr);
        break;
    }
    case kDxCmd_UpdateSubresource: {
        auto* p = static_cast<const DxCmdUpdateSubresource*>(packet);
        context->UpdateSubresource(p->destination, p->subresource, p->hasBox != 0 ? &p->box : nullptr, p->data,
                                   p->pitch, p->pitch);
        break;
    }
    case kDxCmd_MapWrite:
        ExecuteMapWrite(context, static_cast<const DxCmdMapWrite*>(packet));
        break;
    case kDxCmd_ReadBack:
        ExecuteReadBack(context, static_cast<const DxCmdReadBack*>(packet));
        break;
    case kDxCmd_Clear: {
        auto* p = static_cast<const DxCmdClear*>(packet);
        // The depth field tells which type the untyped view has. For a depth view colour[0]
        // carries the depth value, and depth and stencil are cleared together.
        if (p->depth == 0)
            context->ClearRenderTargetView(static_cast<d3d11::ID3D11RenderTargetView*>(p->view), p->colour);
        else
            context->ClearDepthStencilView(static_cast<d3d11::ID3D11DepthStencilView*>(p->view),
                                           d3d11::D3D11_CLEAR_DEPTH | d3d11::D3D11_CLEAR_STENCIL, p->colour[0], p->stencil);
        break;
    }
    case kDxCmd_ClearUavUint: {
        auto* p = static_cast<const DxCmdClearUavUint*>(packet);
        context->ClearUnorderedAccessViewUint(p->view, p->values);
        break;
    }
    case kDxCmd_BeginGpuTimer: {
        const DxGpuTimer* timer = static_cast<const DxCmdGpuTimer*>(packet)->timer;
        if (timer != nullptr) {
            // Timestamps count within a disjoint query, so that one opens first. A timestamp query
            // has no Begin; End is what records the time.
            context->Begin(timer->disjoint);
            context->End(timer->start);
        }
        break;
    }
    case kDxCmd_EndGpuTimer: {
        const DxGpuTimer* timer = static_cast<const DxCmdGpuTimer*>(packet)->timer;
        if (timer != nullptr) {
            // The mirror of the begin case: the end stamp is taken before the disjoint query
            // closes, so both stamps lie inside it.
            context->End(timer->end);
            context->End(timer->disjoint);
        }
        break;
    }
    case kDxCmd_Reset:
    case kDxCmd_ClearState:
        // Shadow and context are cleared together; if just one of them were, later packets would
        // be compared with bindings that are no longer there.
        ResetShadowAfterClear();
        context->ClearState();
        break;
    case kDxCmd_Flush:
        context->Flush();
        break;
    case kDxCmd_UavOverlap:
        ExecuteUavOverlap(context, packet->param == 1);
        break;
    case kDxCmd_Callback: {
        auto* p = static_cast<const DxCmdCallback*>(packet);
        // Runs on the replaying thread, between the packets before and after it. Anything it binds
        // on the context itself bypasses the shadow, so it has to leave the two in agreement.
        if (p->function != nullptr) p->function(p->argument);
        break;
    }
    default:
        // The link to the next packet sits in the common header, so the replay can go on past a
        // kind it does not know.
        ReportSkipped(packet->kind);
        break;
    }
}

} // namespace

// A null list or context returns before the counter, so what is counted is the lists whose replay
// was started.
void DxCommandList_Execute(const DxCommandList* list, d3d11::ID3D11DeviceContext* context) {
    if (list == nullptr || context == nullptr) return;
    g_dxExecutedLists.fetch_add(1, std::memory_order_relaxed);
    for (const DxCommand* packet = list->head; packet != nullptr; packet = packet->next)
        ExecutePacket(context, packet);
}

// Hands out the live shadow for reading and writing; a change here decides which later packets are
// left out.
DxExecutorShadow& DxExecutor_Shadow() {
    return g_dxShadow;
}

// Clears the shadow without touching the context, so it fits a context that has nothing bound. The
// input layout becomes null here, not kDxLayoutAfterReset, so a null layout right afterwards makes
// no call.
void DxExecutor_ResetShadow() {
    std::memset(&g_dxShadow, 0, sizeof(g_dxShadow));
}

uint64_t DxExecutor_ExecutedLists() {
    // Relaxed order is enough for the counters, since no other data is published through them.
    return g_dxExecutedLists.load(std::memory_order_relaxed);
}

uint64_t DxExecutor_SkippedPackets() {
    return g_dxSkippedPackets.load(std::memory_order_relaxed);
}

uint64_t DxExecutor_FailedReadBacks() {
    return g_dxFailedReadBacks.load(std::memory_order_relaxed);
}

namespace {
std::atomic<DxExecuteHook> g_dxContextExecuteHook{nullptr};
} // namespace

// The hook is tested first and gets the context as it is, null included; the normal path ignores a
// null context.
void DxGfxContext_Execute(DxGfxContext* context) {
    if (DxExecuteHook hook = g_dxContextExecuteHook.load(std::memory_order_acquire)) {
        hook(context);
        return;
    }
    if (context != nullptr) DxCommandList_Execute(&context->list, DxGetImmediateContext());
}

void DxGfxContext_SetExecuteHook(DxExecuteHook hook) {
    // Release here pairs with the acquire load in DxGfxContext_Execute, so what was written before
    // the hook was installed is visible when it runs. Null brings back the normal path.
    g_dxContextExecuteHook.store(hook, std::memory_order_release);
}
