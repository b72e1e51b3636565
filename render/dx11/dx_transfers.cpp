// Transfers, clears and read-backs of the graphics context: one packet each, appended at once
// (no binding flush), so each takes its place between the draws recorded before and after it.
// Nothing moves while recording: the render thread copies, uploads and reads back in list order.
#include "core/system/debug_output.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_texture.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr uint32_t kTransferMapWriteDiscard = 4; // D3D11_MAP_WRITE_DISCARD
constexpr uint32_t kLuminanceResultBytes = 16;
// Pointed to but not owned: the buffer must outlive its use here. Null, the start value, makes
// CopyLuminanceResult record nothing.
std::atomic<const DxBuffer*> g_luminanceResult{nullptr};

d3d11::ID3D11Resource* TransferResource(d3d11::ID3D11Buffer* buffer) {
    return buffer;
}

uint32_t TransferBufferSize(const DxBuffer* buffer) {
    return buffer->size > 0 ? static_cast<uint32_t>(buffer->size) : 0u;
}

} // namespace

// Each handle is first resolved to the record that holds its objects. The packet copies the whole
// resource, which Direct3D allows only between buffers of equal size.
void DxGfxContext::CopyBuffer(const DxBuffer* destination, const DxBuffer* source) {
    const DxBuffer* to = DxGfxContext_BufferObjects(destination);
    const DxBuffer* from = DxGfxContext_BufferObjects(source);
    if (to == nullptr || from == nullptr || to->buffer == nullptr || from->buffer == nullptr) return;
    DxCommandList_AppendCopyResource(&list, TransferResource(to->buffer), TransferResource(from->buffer));
}

void DxGfxContext::CopyResource(d3d11::ID3D11Resource* destination, d3d11::ID3D11Resource* source) {
    if (destination == nullptr || source == nullptr) return;
    DxCommandList_AppendCopyResource(&list, destination, source);
}

bool DxGfxContext::CopyRegion(d3d11::ID3D11Resource* destination, const DxTexture* source, const DxCopyRect* rect,
                              uint32_t x, uint32_t y) {
    if (destination != nullptr && source != nullptr && source->resource != nullptr) {
        d3d11::D3D11_BOX box{};
        if (rect != nullptr) {
            // Fractions are dropped and negatives become 0; the far edges are summed before
            // truncating. x = 10.7 with w = 5.5 gives 10 to 16, six columns.
            const auto truncate = [](float v) { return v <= 0.0f ? 0u : static_cast<uint32_t>(v); };
            box.left = truncate(rect->x);
            box.top = truncate(rect->y);
            box.front = truncate(rect->front);
            box.right = truncate(rect->x + rect->w);
            box.bottom = truncate(rect->y + rect->h);
            // The back edge is exclusive and taken as given, not as front plus a depth. A 2D copy
            // needs front 0 and back 1, since Direct3D copies nothing for an empty box.
            box.back = truncate(rect->back);
        }
        DxCommandList_AppendCopySubresourceRegion(&list, destination, 0, x, y, 0, source->resource, 0,
                                                  rect != nullptr ? &box : nullptr);
    }
    // The result tells whether a rectangle was passed, not whether a copy was recorded.
    return rect != nullptr;
}

bool DxGfxContext::CopyRegion(d3d11::ID3D11Resource* destination, const DxRenderTarget* source) {
    if (destination == nullptr || source == nullptr || source->texture == nullptr) return false;
    DxCommandList_AppendCopySubresourceRegion(&list, destination, 0, 0, 0, 0,
                                              source->texture, 0, nullptr);
    return false;
}

void DxGfxContext::UploadBuffer(const DxBuffer* buffer, const void* data, int32_t byteCount) {
    const DxBuffer* objects = DxGfxContext_BufferObjects(buffer);
    if (objects == nullptr || objects->buffer == nullptr || data == nullptr) return;
    const uint32_t size = TransferBufferSize(buffer);
    switch (buffer->kind) {
    case kDxBufKindReadWrite: {
        // The whole buffer is written: fewer bytes than that would be read past the caller's.
        if (byteCount < 0 || static_cast<uint32_t>(byteCount) < size || size == 0) {
            tb::DebugPrintf("DxGfxContext::UploadBuffer: %d bytes for a buffer of %u; nothing uploaded\n", byteCount,
                            size);
            return;
        }
        // With a null box Direct3D reads the full buffer size from the source, hence the check
        // above. Bytes the caller gives beyond that size are ignored.
        const void* copy = DxCommandList_CopyData(&list, data, size);
        DxCommandList_AppendUpdateSubresource(&list, TransferResource(objects->buffer), 0, nullptr, copy, 0);
        return;
    }
    case kDxBufKindVertex:
    case kDxBufKindIndex:
    case kDxBufKindReadOnlyCopy:
    case kDxBufKindReadWriteViews: {
        // The sign is tested before the cast: -1 would become 4294967295, be cut to the full size
        // and read past the caller's data.
        if (byteCount <= 0) return;
        const uint32_t count = std::min(static_cast<uint32_t>(byteCount), size);
        if (count == 0) return;
        // Copied now: the caller's memory may change before the render thread gets here.
        const void* copy = DxCommandList_CopyData(&list, data, count);
        // For buffers a box counts bytes along x, in one row and one slice, so only the first
        // count bytes change: 300 given for a buffer of 256 writes bytes 0 to 255.
        const d3d11::D3D11_BOX box{0, 0, 0, count, 1, 1};
        DxCommandList_AppendUpdateSubresource(&list, TransferResource(objects->buffer), 0, &box, copy, 1);
        return;
    }
    default: return;
    }
}

// Mode 1 reads back, mode 2 writes, and any other mode gives null. Both hand out memory before the
// render thread has run the packet: bytes of mode 1 are current only after it has, bytes of mode 2
// must be filled in before it does.
void* DxGfxContext::BeginBufferUpdate(const DxBuffer* buffer, uint32_t mode, uint32_t byteCount) {
    const DxBuffer* objects = DxGfxContext_BufferObjects(buffer);
    if (objects == nullptr || objects->buffer == nullptr) return nullptr;
    if (byteCount == 0) byteCount = TransferBufferSize(buffer);
    if (mode == 1) {
        if (objects->dataCopy == nullptr) return nullptr;
        DxReadBackDesc desc{};
        desc.destination = objects->dataCopy;
        // The whole CPU copy is asked for, whatever byteCount says.
        desc.byteCount = static_cast<int32_t>(objects->dataCopyLength);
        desc.flatA = TransferResource(objects->buffer);
        DxCommandList_AppendReadBack(&list, desc);
        return objects->dataCopy;
    }
    if (mode == 2) {
        // A write past the buffer would run off the mapped memory.
        byteCount = std::min(byteCount, TransferBufferSize(buffer));
        if (byteCount == 0) return nullptr;
        // Discard drops the buffer's old contents, so bytes outside the written range are
        // undefined afterwards.
        DxCommandList_AppendMapWrite(&list, TransferResource(objects->buffer), 0, kTransferMapWriteDiscard, 0, nullptr,
                                     byteCount);
        // The pointer is taken from the packet just appended, so nothing may be appended between
        // these two statements.
        return const_cast<void*>(static_cast<const DxCmdMapWrite*>(list.tail)->data);
    }
    return nullptr;
}

void* DxGfxContext::ReadBackTexture(int32_t* slicePitch, uint32_t* rowPitch, const DxTexture* texture) {
    if (texture == nullptr) return nullptr;
    // If one of these conditions fails no packet is recorded, yet the CPU copy and its pitches are
    // still returned. A non-null result therefore does not show that fresh data is on its way.
    if (list.frameMemory != nullptr && texture->usage == kDxTexUsageReadBack && texture->cpuCopy != nullptr &&
        texture->resource != nullptr) {
        DxReadBackDesc desc{};
        desc.destination = texture->cpuCopy;
        desc.byteCount = static_cast<int32_t>(texture->cpuCopySize);
        desc.bytesPerRow = static_cast<int32_t>(texture->cpuRowPitch);
        desc.bytesPerSlice = texture->cpuSlicePitch;
        desc.width = texture->width;
        desc.rows = texture->height;
        desc.slices = std::max<int32_t>(texture->depth, 1);
        desc.bySlices = texture->resource;
        DxCommandList_AppendReadBack(&list, desc);
    }
    if (slicePitch != nullptr) *slicePitch = texture->cpuSlicePitch;
    if (rowPitch != nullptr) *rowPitch = texture->cpuRowPitch;
    return texture->cpuCopy;
}

void DxGfxContext::Clear(const DxRenderTarget* target, const float colour[4], float depth, uint8_t stencil) {
    if (target == nullptr) return;
    // The format decides which view is cleared. A depth target without a depth view clears
    // nothing; it does not fall through to the colour view.
    if (target->format == kPixelDepthStencil || target->format == kPixelDepth32) {
        if (target->dsv != nullptr) DxCommandList_AppendClearDepth(&list, target->dsv, depth, stencil);
        return;
    }
    static const float kBlack[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (target->rtv != nullptr) DxCommandList_AppendClearColour(&list, target->rtv, colour != nullptr ? colour : kBlack);
}

void DxGfxContext::ClearUav(const DxBuffer* buffer) {
    const DxBuffer* objects = DxGfxContext_BufferObjects(buffer);
    if (objects == nullptr || objects->uav == nullptr) return;
    const uint32_t zero[4] = {0, 0, 0, 0};
    DxCommandList_AppendClearUavUint(&list, objects->uav, zero);
}

void DxGfxContext::ClearUav(const DxTexture* texture) {
    if (texture == nullptr || texture->uav == nullptr) return;
    const uint32_t zero[4] = {0, 0, 0, 0};
    DxCommandList_AppendClearUavUint(&list, texture->uav, zero);
}

// Writes the hidden counter of the source's view, four bytes, at byteOffset. Direct3D wants that
// offset to be a multiple of 4 and the view to be made with an append or counter flag.
void DxGfxContext::CopyStructureCount(const DxBuffer* destination, const DxBuffer* source, uint32_t byteOffset) {
    const DxBuffer* to = DxGfxContext_BufferObjects(destination);
    const DxBuffer* from = DxGfxContext_BufferObjects(source);
    if (to == nullptr || from == nullptr || to->buffer == nullptr || from->uav == nullptr) return;
    DxCommandList_AppendCopyStructureCount(&list, to->buffer, byteOffset, from->uav);
}

// Finds the pooled block that contains the address, which may point inside it. A block of 256
// bytes at 4096 matches 4112 with offset 16, but not 4352, its end. When nothing matches, offset
// and bytes stay unwritten.
const DxConstantPoolEntry* DxGfxContext::FindPooledConstants(const void* address, uint32_t* offset,
                                                              uint32_t* bytes) const {
    const auto at = reinterpret_cast<uintptr_t>(address);
    for (const DxConstantPool& pool : pools) {
        for (const auto& [size, entry] : pool) {
            const auto data = reinterpret_cast<uintptr_t>(entry.data);
            if (entry.data == nullptr || at < data || at >= data + size) continue;
            *offset = static_cast<uint32_t>(at - data);
            if (bytes != nullptr) *bytes = size;
            return &entry;
        }
    }
    return nullptr;
}

// The CPU address only serves to find the buffer and the offset. The block it points to is not
// written here, so it does not show what the GPU copy puts into the buffer.
d3d11::ID3D11Buffer* DxGfxContext::CopyIntoConstantBuffer(const void* address, const DxBuffer* source,
                                                          uint32_t sourceOffset, uint32_t byteCount) {
    uint32_t offset = 0, size = 0;
    const DxConstantPoolEntry* entry = FindPooledConstants(address, &offset, &size);
    const DxBuffer* from = DxGfxContext_BufferObjects(source);
    if (entry == nullptr || entry->buffer == nullptr || from == nullptr || from->buffer == nullptr) return nullptr;
    // The copy must stay inside the pooled buffer (its size rounded up to 16).
    if (static_cast<uint64_t>(offset) + byteCount > ((size + 15u) & ~15u)) return nullptr;
    const d3d11::D3D11_BOX box{sourceOffset, 0, 0, sourceOffset + byteCount, 1, 1};
    DxCommandList_AppendCopySubresourceRegion(&list, TransferResource(entry->buffer), 0, offset, 0, 0,
                                              TransferResource(from->buffer), 0, &box);
    return entry->buffer;
}

// As in CopyIntoConstantBuffer, the address picks the buffer and the place in it; the counter
// lands at that offset.
d3d11::ID3D11Buffer* DxGfxContext::CopyStructureCountIntoConstants(const void* address, const DxBuffer* buffer) {
    uint32_t offset = 0, size = 0;
    const DxConstantPoolEntry* entry = FindPooledConstants(address, &offset, &size);
    const DxBuffer* objects = DxGfxContext_BufferObjects(buffer);
    if (entry == nullptr || entry->buffer == nullptr || objects == nullptr || objects->uav == nullptr) return nullptr;
    DxCommandList_AppendCopyStructureCount(&list, entry->buffer, offset, objects->uav);
    return entry->buffer;
}

void DxPassLuminance_SetResultBuffer(const DxBuffer* buffer) {
    // This release pairs with the acquire in the getter: a thread that sees the pointer also sees
    // what was written to the buffer record before it was published.
    g_luminanceResult.store(buffer, std::memory_order_release);
}

const DxBuffer* DxPassLuminance_ResultBuffer() {
    return g_luminanceResult.load(std::memory_order_acquire);
}

// The first 16 bytes move, start to start, so both buffers must hold at least that many. The
// result buffer is looked up while recording, so setting another one later does not change this
// packet.
void DxGfxContext::CopyLuminanceResult(const DxBuffer* buffer) {
    const DxBuffer* to = DxGfxContext_BufferObjects(buffer);
    const DxBuffer* from = DxGfxContext_BufferObjects(DxPassLuminance_ResultBuffer());
    if (to == nullptr || from == nullptr || to->buffer == nullptr || from->buffer == nullptr) return;
    const d3d11::D3D11_BOX box{0, 0, 0, kLuminanceResultBytes, 1, 1};
    DxCommandList_AppendCopySubresourceRegion(&list, TransferResource(to->buffer), 0, 0, 0, 0,
                                              TransferResource(from->buffer), 0, &box);
}
