/*
 * Records Direct3D 11 work as a linked list of small packets in frame memory, for later execution.
 * A list is set up once with DxCommandList_Init, then DxCommandList_Begin gives it the frame's
 * allocator before anything is appended. The append functions go through DxCommandList_AppendRaw,
 * which takes zeroed space from the packet arena and links it at the tail, so list order is
 * recording order. Copied payload bytes live in a second arena that draws on the same frame
 * memory. Direct3D objects are stored as plain pointers with no reference added, so they must
 * outlive the recorded list.
 */
#include "render/dx11/dx_commands.h"

#include "core/memory/frame_allocator.h"
#include "core/memory/mem_align.h"
#include "render/dx11/dx_check.h"

#include <algorithm>
#include <cstring>

// The layouts are what the executor reads; keep them byte-exact. The payloads extend the header
// struct, which the compiler lays out as plain C here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(DxCommand, next) == 8);
// These sizes appear again as literals in MakeKindInfo, so a packet that changes size needs both
// places updated.
static_assert(offsetof(DxCmdUpdateConstants, data) == 24 && sizeof(DxCmdUpdateConstants) == 32);
static_assert(sizeof(DxCmdSetConstantBuffer) == 24);
// The view array begins at byte 24 inside the packet itself; the append function points `views` at
// it.
static_assert(offsetof(DxCmdSetShaderResources, array) == 24);
static_assert(offsetof(DxCmdSetUnorderedAccessViews, array) == 24);
static_assert(offsetof(DxCmdSetSampler, sampler) == 24 && sizeof(DxCmdSetSampler) == 32);
static_assert(sizeof(DxCmdSetShader) == 24);
static_assert(offsetof(DxCmdSetViewport, viewport) == 16 && sizeof(DxCmdSetViewport) == 40);
static_assert(sizeof(DxCmdSetRasterizerState) == 24);
static_assert(offsetof(DxCmdSetBlendState, factor) == 24 && sizeof(DxCmdSetBlendState) == 40);
static_assert(offsetof(DxCmdSetDepthStencilState, reference) == 24 && sizeof(DxCmdSetDepthStencilState) == 32);
static_assert(sizeof(DxCmdSetInputLayout) == 24);
static_assert(offsetof(DxCmdSetIndexBuffer, offset) == 28 && sizeof(DxCmdSetIndexBuffer) == 32);
static_assert(offsetof(DxCmdSetVertexBuffers, offsets) == 40 && sizeof(DxCmdSetVertexBuffers) == 48);
// From 24 to 88 there are 64 bytes, room for eight view pointers; a larger array would move
// `depth` and break the layout.
static_assert(offsetof(DxCmdSetRenderTargets, views) == 24 && offsetof(DxCmdSetRenderTargets, depth) == 88 &&
              sizeof(DxCmdSetRenderTargets) == 96);
static_assert(sizeof(DxCmdSetPrimitiveTopology) == 24);
static_assert(offsetof(DxCmdDrawIndexed, baseVertex) == 24 && sizeof(DxCmdDrawIndexed) == 32);
static_assert(offsetof(DxCmdDrawIndexedInstanced, firstInstance) == 32 && sizeof(DxCmdDrawIndexedInstanced) == 40);
static_assert(offsetof(DxCmdIndirect, offset) == 24 && sizeof(DxCmdIndirect) == 32);
static_assert(sizeof(DxCmdDraw) == 24 && sizeof(DxCmdDrawInstanced) == 32 && sizeof(DxCmdDispatch) == 32);
static_assert(sizeof(DxCmdCopyResource) == 32);
static_assert(offsetof(DxCmdCopyStructureCount, source) == 32 && sizeof(DxCmdCopyStructureCount) == 40);
// The box takes bytes 52 to 76, six 32-bit edges, with its presence flag right behind it.
static_assert(offsetof(DxCmdCopySubresourceRegion, source) == 40 &&
              offsetof(DxCmdCopySubresourceRegion, sourceSubresource) == 48 &&
              offsetof(DxCmdCopySubresourceRegion, box) == 52 && offsetof(DxCmdCopySubresourceRegion, hasBox) == 76 &&
              sizeof(DxCmdCopySubresourceRegion) == 80);
static_assert(offsetof(DxCmdUpdateSubresource, box) == 28 && offsetof(DxCmdUpdateSubresource, hasBox) == 52 &&
              offsetof(DxCmdUpdateSubresource, data) == 56 && offsetof(DxCmdUpdateSubresource, pitch) == 68 &&
              sizeof(DxCmdUpdateSubresource) == 72);
static_assert(offsetof(DxCmdMapWrite, data) == 24 && offsetof(DxCmdMapWrite, resource) == 32 &&
              offsetof(DxCmdMapWrite, mapFlags) == 48 && sizeof(DxCmdMapWrite) == 56);
static_assert(offsetof(DxCmdReadBack, width) == 36 && offsetof(DxCmdReadBack, slices) == 44 &&
              offsetof(DxCmdReadBack, flatA) == 48 && offsetof(DxCmdReadBack, bySlices) == 72 &&
              sizeof(DxCmdReadBack) == 80);
// The clear value starts at byte 20 and `view` at 40, so the pointer stays aligned to 8.
static_assert(offsetof(DxCmdClear, stencil) == 17 && offsetof(DxCmdClear, colour) == 20 &&
              offsetof(DxCmdClear, view) == 40 && sizeof(DxCmdClear) == 48);
static_assert(offsetof(DxCmdClearUavUint, view) == 32 && sizeof(DxCmdClearUavUint) == 40);
static_assert(sizeof(DxCmdGpuTimer) == 32);
static_assert(offsetof(DxCmdMarker, name) == 20 && sizeof(DxCmdMarker) == 56);
static_assert(offsetof(DxCmdCallback, function) == 24 && sizeof(DxCmdCallback) == 32);
#pragma GCC diagnostic pop

namespace {

// Bytes at the front of a chunk taken by its own bookkeeping; allocations start after them.
constexpr uint32_t kDxChunkHeader = sizeof(DxCommandChunk);

// What can be known about a packet from its kind byte alone. A size of 0 also comes back for an
// unknown kind, so `known` has to be read before the size is taken to mean an array kind.
struct DxKindInfo {
    uint8_t size; // fixed size; 0 for the array kinds
    bool known;
    bool staged;
};

// A new kind needs a row here, otherwise it falls to the default and counts as unknown. `staged`
// is true for just those kinds whose append function passes its stage through ValidStage; the
// others record kDxStageNone.
constexpr DxKindInfo MakeKindInfo(uint8_t kind) {
    switch (kind) {
    case kDxCmd_Nop: return {16, true, false};
    case kDxCmd_UpdateConstants: return {32, true, true};
    case kDxCmd_SetConstantBuffer: return {24, true, true};
    case kDxCmd_SetShaderResources: return {0, true, true};
    case kDxCmd_SetUnorderedAccessViews: return {0, true, true};
    case kDxCmd_SetSampler: return {32, true, true};
    case kDxCmd_ClearShaderResources: return {16, true, true};
    case kDxCmd_ClearUnorderedAccessViews: return {16, true, true};
    case kDxCmd_SetShader: return {24, true, true};
    case kDxCmd_SetViewport: return {40, true, false};
    case kDxCmd_SetRasterizerState: return {24, true, false};
    case kDxCmd_SetBlendState: return {40, true, false};
    case kDxCmd_SetDepthStencilState: return {32, true, false};
    case kDxCmd_SetInputLayout: return {24, true, false};
    case kDxCmd_SetIndexBuffer: return {32, true, false};
    // Size 0 because three arrays of `count` entries follow the struct, so the length differs from
    // packet to packet.
    case kDxCmd_SetVertexBuffers: return {0, true, false};
    case kDxCmd_SetRenderTargets: return {96, true, false};
    case kDxCmd_UnbindRenderTargets: return {16, true, false};
    case kDxCmd_SetPrimitiveTopology: return {24, true, false};
    case kDxCmd_DrawIndexed: return {32, true, false};
    case kDxCmd_DrawIndexedInstanced: return {40, true, false};
    case kDxCmd_DrawIndexedInstancedIndirect: return {32, true, false};
    case kDxCmd_DrawInstancedIndirect: return {32, true, false};
    case kDxCmd_Draw: return {24, true, false};
    case kDxCmd_DrawInstanced: return {32, true, false};
    case kDxCmd_Dispatch: return {32, true, false};
    case kDxCmd_DispatchIndirect: return {32, true, false};
    case kDxCmd_CopyResource: return {32, true, false};
    case kDxCmd_CopyStructureCount: return {40, true, false};
    case kDxCmd_CopySubresourceRegion: return {80, true, false};
    case kDxCmd_UpdateSubresource: return {72, true, false};
    case kDxCmd_MapWrite: return {56, true, false};
    case kDxCmd_ReadBack: return {80, true, false};
    case kDxCmd_Clear: return {48, true, false};
    case kDxCmd_ClearUavUint: return {40, true, false};
    case kDxCmd_BeginGpuTimer: return {32, true, false};
    case kDxCmd_EndGpuTimer: return {32, true, false};
    case kDxCmd_BeginMarker: return {56, true, false};
    case kDxCmd_EndMarker: return {56, true, false};
    case kDxCmd_Reset: return {16, true, false};
    case kDxCmd_Flush: return {16, true, false};
    case kDxCmd_ClearState: return {16, true, false};
    case kDxCmd_UavOverlap: return {16, true, false};
    case kDxCmd_Callback: return {32, true, false};
    default: return {0, false, false};
    }
}

// Has a row for every value a uint8_t can hold, so the lookups below index it without a range
// check. It is filled at compile time.
struct DxKindTable {
    DxKindInfo rows[256];
    constexpr DxKindTable() : rows() {
        // The counter is an int on purpose: a uint8_t would wrap from 255 to 0 and the loop would
        // not end.
        for (int kind = 0; kind < 256; ++kind) rows[kind] = MakeKindInfo(static_cast<uint8_t>(kind));
    }
};
constexpr DxKindTable kDxKinds{};

// Returns the new packet as its payload type. No constructor runs; the fields start as zero bytes
// from DxCommandList_AppendRaw, which is why callers skip fields that stay zero. Array kinds pass
// `bytes` themselves, since sizeof(T) does not cover their tail.
template <typename T>
T* Append(DxCommandList* list, uint8_t kind, uint8_t stage, uint32_t bytes = sizeof(T)) {
    return static_cast<T*>(DxCommandList_AppendRaw(list, kind, stage, bytes));
}

// Maps a stage at or above kDxStageCount to kDxStageNone, so the stage byte in a packet is either
// a valid index or that one marker.
uint8_t ValidStage(uint8_t stage) {
    return stage < kDxStageCount ? stage : static_cast<uint8_t>(kDxStageNone);
}

} // namespace

bool DxCmd_IsKnownKind(uint8_t kind) {
    return kDxKinds.rows[kind].known;
}

bool DxCmd_IsStageKind(uint8_t kind) {
    return kDxKinds.rows[kind].staged;
}

// Gives 0 both for array kinds, whose length depends on their count, and for unknown kinds;
// DxCmd_IsKnownKind tells the two apart.
uint32_t DxCmd_FixedSize(uint8_t kind) {
    return kDxKinds.rows[kind].size;
}

// The arena keeps a pointer to its list rather than to the allocator, so it picks up whatever
// frame memory DxCommandList_Begin sets later. A list must therefore stay at its address after
// initialisation: the arenas of a bytewise copy would still point at the original.
void DxCommandArena_Init(DxCommandArena* arena, DxCommandList* owner) {
    arena->minimumChunk = DxCommandArena::kMinimumChunk;
    arena->first = nullptr;
    arena->current = nullptr;
    arena->owner = owner;
}

// Drops the chunks without freeing them, as they belong to the frame memory. `owner` and
// `minimumChunk` stay, so the arena can be used again at once.
void DxCommandArena_Forget(DxCommandArena* arena) {
    arena->first = nullptr;
    arena->current = nullptr;
}

// Hands out 16-byte aligned space by moving the current chunk's cursor, and starts a new chunk
// when the request does not fit. With the cursor at 0x1028 and a length of 24, the result is
// 0x1030 and the cursor ends at 0x1048; the next result is 0x1050. A length of zero or less
// returns an aligned address that the next call may return too. The cursor moves without locking,
// so one thread at a time may record into a list.
void* DxCommandArena_Alloc(DxCommandArena* arena, int32_t length) {
    const uint64_t len = length > 0 ? static_cast<uint64_t>(length) : 0;
    DxCommandChunk* chunk = arena->current;
    // Measured from the aligned start, so a chunk whose end is not a multiple of 16 still holds.
    if (chunk == nullptr || (Mem_AlignUp(chunk->cursor, 16)) + len > chunk->end) {
        // The allocator is looked up only when a chunk is needed. A list that was never given
        // frame memory through DxCommandList_Begin stops here on its first append.
        AtomicFrameAllocator* memory = arena->owner != nullptr ? arena->owner->frameMemory : nullptr;
        if (memory == nullptr) DxRaiseFatal("DxCommandArena: recording without frame memory");
        // A request larger than the usual chunk gets one of exactly its size plus the header. No
        // slack is added for alignment, so this fits only while the header size is a multiple of
        // 16.
        const uint64_t size = std::max<uint64_t>(static_cast<uint64_t>(arena->minimumChunk), len + kDxChunkHeader);
        // The allocator's own compare-and-swap bump, with its end check: an exhausted frame
        // stops here rather than writing past its memory.
        void* base = BumpRange_AllocLow(&memory->range, size, 16, "DxCommandArena");
        if (base == nullptr) DxRaiseFatal("DxCommandArena: frame memory exhausted");
        auto* fresh = static_cast<DxCommandChunk*>(base);
        const uint64_t address = reinterpret_cast<uint64_t>(base);
        fresh->base = address;
        fresh->end = address + size;
        // The cursor skips the header, which sits in the same memory; starting at the base would
        // let the first packet overwrite `end` and `next`.
        fresh->cursor = address + kDxChunkHeader;
        fresh->limit = address + size;
        fresh->largestAlignment = 8;
        fresh->pad = 0;
        fresh->next = nullptr;
        // The old chunk must be linked before `current` moves on, or the chain from `first` would
        // be cut. Whatever space was left in the old chunk stays unused.
        if (arena->current != nullptr) arena->current->next = fresh;
        if (arena->first == nullptr) arena->first = fresh;
        arena->current = fresh;
        chunk = fresh;
    }
    // Computed here for both paths, since `chunk` may be the fresh one by now.
    const uint64_t result = Mem_AlignUp(chunk->cursor, 16);
    chunk->cursor = result + len;
    if (chunk->largestAlignment < 16) chunk->largestAlignment = 16;
    return reinterpret_cast<void*>(result);
}

// Needed once before any other call on the list, because it ties both arenas to it. Frame memory
// starts as null, so recording also needs DxCommandList_Begin.
void DxCommandList_Init(DxCommandList* list) {
    DxCommandArena_Init(&list->packets, list);
    DxCommandArena_Init(&list->data, list);
    list->count = 0;
    list->head = nullptr;
    list->tail = nullptr;
    list->frameMemory = nullptr;
}

// Forgets the recorded packets but keeps `frameMemory`, so appending may go on and will open new
// chunks in the same memory. Pointers from the earlier recording are no longer tracked by the
// list.
void DxCommandList_Clear(DxCommandList* list) {
    DxCommandArena_Forget(&list->packets);
    DxCommandArena_Forget(&list->data);
    list->count = 0;
    list->head = nullptr;
    list->tail = nullptr;
}

void DxCommandList_Begin(DxCommandList* list, AtomicFrameAllocator* frameMemory) {
    // Without the clear, the arenas would keep filling chunks that came from the previous
    // allocator.
    DxCommandList_Clear(list);
    list->frameMemory = frameMemory;
}

// The one place where packets enter the list. Packets are chained through `next`, not by being
// adjacent, so a list can run across several chunks.
DxCommand* DxCommandList_AppendRaw(DxCommandList* list, uint8_t kind, uint8_t stage, uint32_t bytes) {
    // Keeps room for the header fields written below, however small the request.
    if (bytes < sizeof(DxCommand)) bytes = sizeof(DxCommand);
    auto* packet = static_cast<DxCommand*>(DxCommandArena_Alloc(&list->packets, static_cast<int32_t>(bytes)));
    // Frame memory may hold old bytes. Zeroing ends the list at this packet, as `next` becomes
    // null, and gives unset payload fields a known value.
    std::memset(packet, 0, bytes);
    packet->kind = kind;
    packet->stage = stage;
    // An empty list has a null tail, and then the packet becomes the head as well.
    if (list->tail != nullptr)
        list->tail->next = packet;
    else
        list->head = packet;
    list->tail = packet;
    ++list->count;
    return packet;
}

// Copies bytes into memory that lasts as long as the frame memory does, so the caller may reuse
// `source` at once. With a null `source` the space is returned unwritten, for the caller to fill.
void* DxCommandList_CopyData(DxCommandList* list, const void* source, uint32_t bytes) {
    void* target = DxCommandArena_Alloc(&list->data, static_cast<int32_t>(bytes));
    if (source != nullptr && bytes != 0) std::memcpy(target, source, bytes);
    return target;
}

// Stores the `data` pointer and not the bytes, so the memory must stay valid and unchanged until
// the packet has been executed; DxCommandList_CopyData can provide such memory.
void DxCommandList_AppendUpdateConstants(DxCommandList* list, uint8_t stage, uint32_t slot,
                                         d3d11::ID3D11Buffer* buffer, const void* data, uint32_t bytes) {
    auto* packet = Append<DxCmdUpdateConstants>(list, kDxCmd_UpdateConstants, ValidStage(stage));
    packet->param = static_cast<uint16_t>(slot);
    // Rounds up to whole 32-bit words: 13 bytes give (13 + 3) / 4 = 4 words. The count has 16
    // bits, enough for the 64 KB a shader can see of a constant buffer, which is 16384 words.
    packet->words = static_cast<uint16_t>((bytes + 3) / 4);
    packet->buffer = buffer;
    packet->data = data;
}

void DxCommandList_AppendConstantBuffer(DxCommandList* list, uint8_t stage, uint32_t slot,
                                        d3d11::ID3D11Buffer* buffer) {
    auto* packet = Append<DxCmdSetConstantBuffer>(list, kDxCmd_SetConstantBuffer, ValidStage(stage));
    packet->param = static_cast<uint16_t>(slot);
    packet->buffer = buffer;
}

void DxCommandList_AppendShaderResources(DxCommandList* list, uint8_t stage,
                                         d3d11::ID3D11ShaderResourceView* const* views, uint32_t count) {
    // The clamp comes first because the packet's size is worked out from `count`; views beyond the
    // limit are dropped.
    count = std::min(count, kDxMaxShaderResources);
    auto* packet = Append<DxCmdSetShaderResources>(list, kDxCmd_SetShaderResources, ValidStage(stage),
                                                   DxCmd_ViewTableSize(count));
    packet->param = static_cast<uint16_t>(count);
    // Points into the packet itself, so a packet copied elsewhere would still refer to the old
    // array. The caller's array is not needed after the return.
    packet->views = packet->array;
    // With null `views` the entries keep their zeros, which records `count` null views.
    if (count != 0 && views != nullptr) std::memcpy(packet->array, views, count * sizeof(*views));
}

// Works like DxCommandList_AppendShaderResources, but with the limit for unordered access views.
void DxCommandList_AppendUnorderedAccessViews(DxCommandList* list, uint8_t stage,
                                              d3d11::ID3D11UnorderedAccessView* const* views, uint32_t count) {
    count = std::min(count, kDxMaxUnorderedAccessViews);
    auto* packet = Append<DxCmdSetUnorderedAccessViews>(list, kDxCmd_SetUnorderedAccessViews, ValidStage(stage),
                                                        DxCmd_ViewTableSize(count));
    packet->param = static_cast<uint16_t>(count);
    packet->views = packet->array;
    if (count != 0 && views != nullptr) std::memcpy(packet->array, views, count * sizeof(*views));
}

// The slot goes into a field of its own here, whereas the constant buffer packets keep it in
// `param`.
void DxCommandList_AppendSampler(DxCommandList* list, uint8_t stage, uint32_t slot,
                                 d3d11::ID3D11SamplerState* sampler) {
    auto* packet = Append<DxCmdSetSampler>(list, kDxCmd_SetSampler, ValidStage(stage));
    packet->slot = slot;
    packet->sampler = sampler;
}

void DxCommandList_AppendClearShaderResources(DxCommandList* list, uint8_t stage) {
    Append<DxCommand>(list, kDxCmd_ClearShaderResources, ValidStage(stage));
}

void DxCommandList_AppendClearUnorderedAccessViews(DxCommandList* list, uint8_t stage) {
    Append<DxCommand>(list, kDxCmd_ClearUnorderedAccessViews, ValidStage(stage));
}

// The pointer carries no type, so the stage is the packet's only record of which kind of shader it
// is.
void DxCommandList_AppendShader(DxCommandList* list, uint8_t stage, void* shader) {
    Append<DxCmdSetShader>(list, kDxCmd_SetShader, ValidStage(stage))->shader = shader;
}

void DxCommandList_AppendNop(DxCommandList* list) {
    Append<DxCommand>(list, kDxCmd_Nop, kDxStageNone);
}

void DxCommandList_AppendViewport(DxCommandList* list, const d3d11::D3D11_VIEWPORT& viewport) {
    Append<DxCmdSetViewport>(list, kDxCmd_SetViewport, kDxStageNone)->viewport = viewport;
}

void DxCommandList_AppendRasterizerState(DxCommandList* list, d3d11::ID3D11RasterizerState* state) {
    Append<DxCmdSetRasterizerState>(list, kDxCmd_SetRasterizerState, kDxStageNone)->state = state;
}

void DxCommandList_AppendBlendState(DxCommandList* list, d3d11::ID3D11BlendState* state, const float factor[4]) {
    auto* packet = Append<DxCmdSetBlendState>(list, kDxCmd_SetBlendState, kDxStageNone);
    packet->state = state;
    // A null `factor` leaves the blend factor at zero.
    if (factor != nullptr) std::memcpy(packet->factor, factor, sizeof(packet->factor));
}

void DxCommandList_AppendDepthStencilState(DxCommandList* list, d3d11::ID3D11DepthStencilState* state,
                                           uint8_t reference) {
    auto* packet = Append<DxCmdSetDepthStencilState>(list, kDxCmd_SetDepthStencilState, kDxStageNone);
    packet->state = state;
    packet->reference = reference;
}

void DxCommandList_AppendInputLayout(DxCommandList* list, d3d11::ID3D11InputLayout* layout) {
    Append<DxCmdSetInputLayout>(list, kDxCmd_SetInputLayout, kDxStageNone)->layout = layout;
}

void DxCommandList_AppendIndexBuffer(DxCommandList* list, d3d11::ID3D11Buffer* buffer, uint32_t format,
                                     uint32_t offset) {
    auto* packet = Append<DxCmdSetIndexBuffer>(list, kDxCmd_SetIndexBuffer, kDxStageNone);
    packet->buffer = buffer;
    packet->format = format;
    packet->offset = offset;
}

// Puts three arrays behind the 48-byte struct in one allocation: buffers, strides, offsets. With
// `count` 3 the buffers start at byte 48, the strides at 48 + 24 = 72 and the offsets at 48 + 36 =
// 84, ending at 96. The 8-byte pointers go first so that they stay aligned for any count.
void DxCommandList_AppendVertexBuffers(DxCommandList* list, d3d11::ID3D11Buffer* const* buffers,
                                       const uint32_t* strides, const uint32_t* offsets, uint32_t count) {
    count = std::min(count, kDxMaxVertexBuffers);
    auto* packet = Append<DxCmdSetVertexBuffers>(list, kDxCmd_SetVertexBuffers, kDxStageNone,
                                                 DxCmd_VertexBuffersSize(count));
    auto* bytes = reinterpret_cast<uint8_t*>(packet) + sizeof(DxCmdSetVertexBuffers);
    auto* buffersCopy = reinterpret_cast<d3d11::ID3D11Buffer**>(bytes);
    auto* stridesCopy = reinterpret_cast<uint32_t*>(bytes + 8 * count);
    auto* offsetsCopy = reinterpret_cast<uint32_t*>(bytes + 12 * count);
    if (count != 0) {
        // Each source array may be null on its own; its copy then stays zero.
        if (buffers != nullptr) std::memcpy(buffersCopy, buffers, 8 * count);
        if (strides != nullptr) std::memcpy(stridesCopy, strides, 4 * count);
        if (offsets != nullptr) std::memcpy(offsetsCopy, offsets, 4 * count);
    }
    packet->count = count;
    packet->buffers = buffersCopy;
    packet->strides = stridesCopy;
    packet->offsets = offsetsCopy;
}

// Unlike the vertex buffer packet, this one has a fixed size, and slots past `count` stay null. A
// count of 0 with a depth view records a depth-only target.
void DxCommandList_AppendRenderTargets(DxCommandList* list, d3d11::ID3D11RenderTargetView* const* views,
                                       uint32_t count, d3d11::ID3D11DepthStencilView* depth) {
    count = std::min(count, kDxMaxRenderTargets);
    auto* packet = Append<DxCmdSetRenderTargets>(list, kDxCmd_SetRenderTargets, kDxStageNone);
    packet->param = static_cast<uint16_t>(count);
    packet->count = count;
    if (count != 0 && views != nullptr) std::memcpy(packet->views, views, count * sizeof(*views));
    packet->depth = depth;
}

void DxCommandList_AppendUnbindRenderTargets(DxCommandList* list) {
    Append<DxCommand>(list, kDxCmd_UnbindRenderTargets, kDxStageNone);
}

void DxCommandList_AppendPrimitiveTopology(DxCommandList* list, uint32_t topology) {
    Append<DxCmdSetPrimitiveTopology>(list, kDxCmd_SetPrimitiveTopology, kDxStageNone)->topology = topology;
}

void DxCommandList_AppendDrawIndexed(DxCommandList* list, uint32_t indexCount, uint32_t firstIndex,
                                     int32_t baseVertex) {
    auto* packet = Append<DxCmdDrawIndexed>(list, kDxCmd_DrawIndexed, kDxStageNone);
    packet->indexCount = indexCount;
    packet->firstIndex = firstIndex;
    packet->baseVertex = baseVertex;
}

void DxCommandList_AppendDrawIndexedInstanced(DxCommandList* list, uint32_t indicesPerInstance,
                                              uint32_t instanceCount, uint32_t firstIndex, int32_t baseVertex,
                                              uint32_t firstInstance) {
    auto* packet = Append<DxCmdDrawIndexedInstanced>(list, kDxCmd_DrawIndexedInstanced, kDxStageNone);
    packet->indicesPerInstance = indicesPerInstance;
    packet->instanceCount = instanceCount;
    packet->firstIndex = firstIndex;
    packet->baseVertex = baseVertex;
    packet->firstInstance = firstInstance;
}

// The draw parameters are read from the `arguments` buffer, `offset` bytes in, when the GPU runs
// the draw. The indirect draws and the indirect dispatch share one packet type, and only `kind`
// tells them apart.
void DxCommandList_AppendDrawIndexedInstancedIndirect(DxCommandList* list, d3d11::ID3D11Buffer* arguments,
                                                      uint32_t offset) {
    auto* packet = Append<DxCmdIndirect>(list, kDxCmd_DrawIndexedInstancedIndirect, kDxStageNone);
    packet->arguments = arguments;
    packet->offset = offset;
}

void DxCommandList_AppendDrawInstancedIndirect(DxCommandList* list, d3d11::ID3D11Buffer* arguments,
                                               uint32_t offset) {
    auto* packet = Append<DxCmdIndirect>(list, kDxCmd_DrawInstancedIndirect, kDxStageNone);
    packet->arguments = arguments;
    packet->offset = offset;
}

void DxCommandList_AppendDraw(DxCommandList* list, uint32_t vertexCount, uint32_t firstVertex) {
    auto* packet = Append<DxCmdDraw>(list, kDxCmd_Draw, kDxStageNone);
    packet->vertexCount = vertexCount;
    packet->firstVertex = firstVertex;
}

void DxCommandList_AppendDrawInstanced(DxCommandList* list, uint32_t verticesPerInstance, uint32_t instanceCount,
                                       uint32_t firstVertex, uint32_t firstInstance) {
    auto* packet = Append<DxCmdDrawInstanced>(list, kDxCmd_DrawInstanced, kDxStageNone);
    packet->verticesPerInstance = verticesPerInstance;
    packet->instanceCount = instanceCount;
    packet->firstVertex = firstVertex;
    packet->firstInstance = firstInstance;
}

void DxCommandList_AppendDispatch(DxCommandList* list, uint32_t x, uint32_t y, uint32_t z) {
    auto* packet = Append<DxCmdDispatch>(list, kDxCmd_Dispatch, kDxStageNone);
    packet->x = x;
    packet->y = y;
    packet->z = z;
}

void DxCommandList_AppendDispatchIndirect(DxCommandList* list, d3d11::ID3D11Buffer* arguments, uint32_t offset) {
    auto* packet = Append<DxCmdIndirect>(list, kDxCmd_DispatchIndirect, kDxStageNone);
    packet->arguments = arguments;
    packet->offset = offset;
}

void DxCommandList_AppendCopyResource(DxCommandList* list, d3d11::ID3D11Resource* destination,
                                      d3d11::ID3D11Resource* source) {
    auto* packet = Append<DxCmdCopyResource>(list, kDxCmd_CopyResource, kDxStageNone);
    packet->destination = destination;
    packet->source = source;
}

void DxCommandList_AppendCopyStructureCount(DxCommandList* list, d3d11::ID3D11Buffer* destination,
                                            uint32_t offset, d3d11::ID3D11UnorderedAccessView* source) {
    auto* packet = Append<DxCmdCopyStructureCount>(list, kDxCmd_CopyStructureCount, kDxStageNone);
    packet->destination = destination;
    packet->offset = offset;
    packet->source = source;
}

void DxCommandList_AppendCopySubresourceRegion(DxCommandList* list, d3d11::ID3D11Resource* destination,
                                               uint32_t destinationSubresource, uint32_t x, uint32_t y,
                                               uint32_t z, d3d11::ID3D11Resource* source,
                                               uint32_t sourceSubresource, const d3d11::D3D11_BOX* box) {
    auto* packet = Append<DxCmdCopySubresourceRegion>(list, kDxCmd_CopySubresourceRegion, kDxStageNone);
    packet->destination = destination;
    packet->destinationSubresource = destinationSubresource;
    packet->x = x;
    packet->y = y;
    packet->z = z;
    packet->source = source;
    packet->sourceSubresource = sourceSubresource;
    // The box is copied by value and flagged. The flag is needed because a zeroed box would
    // describe an empty region, while a null box in Direct3D means the whole subresource.
    if (box != nullptr) {
        packet->box = *box;
        packet->hasBox = 1;
    }
}

// Keeps the `data` pointer without copying, unlike DxCommandList_AppendMapWrite, so the source
// must live until the packet is executed.
void DxCommandList_AppendUpdateSubresource(DxCommandList* list, d3d11::ID3D11Resource* destination,
                                           uint32_t subresource, const d3d11::D3D11_BOX* box, const void* data,
                                           uint32_t pitch) {
    auto* packet = Append<DxCmdUpdateSubresource>(list, kDxCmd_UpdateSubresource, kDxStageNone);
    packet->destination = destination;
    packet->subresource = subresource;
    if (box != nullptr) {
        packet->box = *box;
        packet->hasBox = 1;
    }
    packet->data = data;
    // Carries the same answer as `hasBox`; the two have to change together.
    packet->boxFlag = box != nullptr ? 1 : 0;
    packet->pitch = pitch;
}

void DxCommandList_AppendMapWrite(DxCommandList* list, d3d11::ID3D11Resource* resource, uint32_t subresource,
                                  uint32_t mapType, uint32_t mapFlags, const void* bytes, uint32_t byteCount) {
    // The bytes go to the data arena first: the packet may not point at the caller's memory.
    const void* copy = DxCommandList_CopyData(list, bytes, byteCount);
    auto* packet = Append<DxCmdMapWrite>(list, kDxCmd_MapWrite, kDxStageNone);
    packet->byteCount = byteCount;
    packet->data = copy;
    packet->resource = resource;
    packet->subresource = subresource;
    packet->mapType = mapType;
    packet->mapFlags = mapFlags;
}

// Copies the description field by field, so `desc` may be a temporary. A field added to
// DxReadBackDesc needs a line here and a place in the packet, whose 80 bytes are asserted above.
void DxCommandList_AppendReadBack(DxCommandList* list, const DxReadBackDesc& desc) {
    auto* packet = Append<DxCmdReadBack>(list, kDxCmd_ReadBack, kDxStageNone);
    packet->destination = desc.destination;
    packet->byteCount = desc.byteCount;
    packet->bytesPerRow = desc.bytesPerRow;
    packet->bytesPerSlice = desc.bytesPerSlice;
    packet->width = desc.width;
    packet->rows = desc.rows;
    packet->slices = desc.slices;
    packet->flatA = desc.flatA;
    packet->flatB = desc.flatB;
    packet->byRows = desc.byRows;
    packet->bySlices = desc.bySlices;
}

// Colour and depth clears share one packet type; `depth` is the tag that tells which kind of view
// `view` holds and how to read the value.
void DxCommandList_AppendClearColour(DxCommandList* list, d3d11::ID3D11RenderTargetView* view,
                                     const float colour[4]) {
    auto* packet = Append<DxCmdClear>(list, kDxCmd_Clear, kDxStageNone);
    packet->depth = 0;
    if (colour != nullptr) std::memcpy(packet->colour, colour, sizeof(packet->colour));
    packet->view = view;
}

void DxCommandList_AppendClearDepth(DxCommandList* list, d3d11::ID3D11DepthStencilView* view, float depth,
                                    uint8_t stencil) {
    auto* packet = Append<DxCmdClear>(list, kDxCmd_Clear, kDxStageNone);
    packet->depth = 1;
    packet->stencil = stencil;
    // The depth value travels in the first colour component: clearing to depth 1.0 and stencil 0
    // records `depth` 1, `stencil` 0 and colour {1.0, 0, 0, 0}.
    packet->colour[0] = depth;
    packet->view = view;
}

// The values stay integers throughout; passing them through the float colour of DxCmdClear would
// lose precision above 2^24.
void DxCommandList_AppendClearUavUint(DxCommandList* list, d3d11::ID3D11UnorderedAccessView* view,
                                      const uint32_t values[4]) {
    auto* packet = Append<DxCmdClearUavUint>(list, kDxCmd_ClearUavUint, kDxStageNone);
    if (values != nullptr) std::memcpy(packet->values, values, sizeof(packet->values));
    packet->view = view;
}

// Nothing here checks that begin and end packets pair up; the caller has to record both with the
// same timer.
void DxCommandList_AppendBeginGpuTimer(DxCommandList* list, DxGpuTimer* timer) {
    Append<DxCmdGpuTimer>(list, kDxCmd_BeginGpuTimer, kDxStageNone)->timer = timer;
}

void DxCommandList_AppendEndGpuTimer(DxCommandList* list, DxGpuTimer* timer) {
    Append<DxCmdGpuTimer>(list, kDxCmd_EndGpuTimer, kDxStageNone)->timer = timer;
}

void DxCommandList_AppendBeginMarker(DxCommandList* list, const char* name) {
    auto* packet = Append<DxCmdMarker>(list, kDxCmd_BeginMarker, kDxStageNone);
    // The scan stops at kDxMarkerNameBytes, so a long name is cut. A null name counts as empty.
    const size_t length = name != nullptr ? strnlen(name, kDxMarkerNameBytes) : 0;
    packet->length = static_cast<uint32_t>(length);
    if (length != 0) {
        std::memcpy(packet->name, name, length);
        // A name that fills the field leaves no zero from the append, so the last byte is forced
        // to one; shorter names are already terminated.
        packet->name[kDxMarkerNameBytes - 1] = '\0';
    }
}

// Uses the full marker packet with an empty name, because the kind table gives this kind 56 bytes
// and not the bare 16.
void DxCommandList_AppendEndMarker(DxCommandList* list) {
    Append<DxCmdMarker>(list, kDxCmd_EndMarker, kDxStageNone);
}

void DxCommandList_AppendReset(DxCommandList* list) {
    Append<DxCommand>(list, kDxCmd_Reset, kDxStageNone);
}

void DxCommandList_AppendFlush(DxCommandList* list) {
    Append<DxCommand>(list, kDxCmd_Flush, kDxStageNone);
}

void DxCommandList_AppendClearState(DxCommandList* list) {
    Append<DxCommand>(list, kDxCmd_ClearState, kDxStageNone);
}

// One kind serves both ends of the overlap section: `param` is 1 to begin and 0 to end.
void DxCommandList_AppendUavOverlap(DxCommandList* list, bool begin) {
    Append<DxCommand>(list, kDxCmd_UavOverlap, kDxStageNone)->param = begin ? 1 : 0;
}

// Only the two pointers are recorded, so whatever `argument` points at must still be valid when
// the callback runs.
void DxCommandList_AppendCallback(DxCommandList* list, DxCommandCallback function, void* argument) {
    auto* packet = Append<DxCmdCallback>(list, kDxCmd_Callback, kDxStageNone);
    packet->argument = argument;
    packet->function = function;
}
