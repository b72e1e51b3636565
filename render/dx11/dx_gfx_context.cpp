/*
 * Turns draw-level calls into packets of one command list, leaving out bindings that have not
 * changed. Shader and resource setters fill pending blocks; a draw or dispatch compares the
 * matching ones with the bound shadow, records what changed, appends its own packet and advances
 * drawStamp, which governs the reuse of constant buffers. Samplers, vertex and index buffers,
 * targets, topology and viewports are recorded at once. Init must come first, then BeginFrame for
 * each frame; for each stage the Bind calls move one cursor, and CommitBindings turns its
 * positions into the counts that a flush reads.
 */
#include "render/dx11/dx_gfx_context.h"

#include "core/memory/frame_allocator.h"
#include "core/memory/heap_stack.h"
#include "core/system/timer.h"
#include "core/threads/thread.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_check.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_shader.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<uint64_t> g_gfxDroppedBindings{0};
std::atomic<DxRecordStateHook> g_gfxRecordStateHook{nullptr};

void GfxDropped(uint64_t count) {
    // A plain tally that orders no other data, so relaxed is enough.
    if (count != 0) g_gfxDroppedBindings.fetch_add(count, std::memory_order_relaxed);
}

bool GfxSrvBit(const DxShaderNode* node, uint32_t slot) {
    // Slot 70 is bit 6 of srvMask[1]. Without a node no slot counts as read, so its views are
    // recorded as null.
    return node != nullptr && ((node->srvMask[slot >> 6] >> (slot & 63)) & 1u) != 0;
}

bool GfxUavBit(const DxShaderNode* node, uint32_t slot) {
    return node != nullptr && ((node->uavMask >> (slot & 31)) & 1u) != 0;
}

/// Copies the pending slots into the shadow (null where the shader reads no such slot) and clears
/// the shadow's slots past them up to `oldCount`; true when any slot changed.
template <typename View, typename SlotBit>
bool GfxShadowSlots(View* const* pending, View** shadow, uint32_t count, uint32_t oldCount, const DxShaderNode* node,
                    SlotBit slotBit) {
    bool changed = false;
    for (uint32_t i = 0; i < count; ++i) {
        // A view the shader does not read is compared as null, so swapping it causes no packet.
        // The shadow therefore holds the filtered table, which is what FlushStageResources
        // records.
        View* view = slotBit(node, i) ? pending[i] : nullptr;
        if (shadow[i] == view) continue;
        shadow[i] = view;
        changed = true;
    }
    // With 5 slots before and 2 now, slots 2 to 4 are cleared here, so a later, longer table is
    // compared with null and not with views that are no longer bound.
    for (uint32_t i = count; i < oldCount; ++i) {
        if (shadow[i] == nullptr) continue;
        shadow[i] = nullptr;
        changed = true;
    }
    return changed;
}

/// Unbinds the compute stage's views and UAVs, where any are bound, before graphics work.
void GfxUnbindCompute(DxCommandList* list, DxStageBindings* compute) {
    // The counts gate the packets: once they are zero a second call records nothing, so a run of
    // draws pays for the unbinding once. Table and count are cleared together, which makes the
    // next dispatch see its views as changed and bind them again.
    if (compute->viewCount != 0) {
        std::memset(compute->views, 0, sizeof compute->views);
        compute->viewCount = 0;
        DxCommandList_AppendClearShaderResources(list, kDxStageCompute);
    }
    if (compute->uavCount != 0) {
        std::memset(compute->uavs, 0, sizeof compute->uavs);
        compute->uavCount = 0;
        DxCommandList_AppendClearUnorderedAccessViews(list, kDxStageCompute);
    }
}

/// Records the stage's shader when its handle changed. A null handle, node or program records
/// nothing: the device keeps the previous shader.
void GfxFlushShader(DxCommandList* list, const DxStageBindings& p, DxStageBindings* s, uint8_t stage) {
    if (p.shader == s->shader) return;
    // Stored before the null checks, so a handle without a program is looked at once and not again
    // at each draw.
    s->shader = p.shader;
    const DxShaderNode* node = p.shader != nullptr ? *p.shader : nullptr;
    if (node == nullptr) return;
    void* program = stage == kDxStagePixel    ? static_cast<void*>(node->ps)
                    : stage == kDxStageVertex ? static_cast<void*>(node->vs)
                                              : static_cast<void*>(node->cs);
    if (program != nullptr) DxCommandList_AppendShader(list, stage, program);
}

/// Room left in a block of `capacity` slots from `start`, and how many of `count` fit.
uint32_t GfxFitting(int32_t start, uint32_t count, uint32_t capacity) {
    // Start 126, count 4 and capacity 128 give 2. A negative start or one at the end gives 0;
    // testing it first keeps the subtraction below from wrapping.
    if (start < 0 || static_cast<uint32_t>(start) >= capacity) return 0;
    return std::min(count, capacity - static_cast<uint32_t>(start));
}

} // namespace

uint64_t DxGfxContext_DroppedBindings() {
    return g_gfxDroppedBindings.load(std::memory_order_relaxed);
}

// Fixes the counts a flush will use and clears what an earlier, longer set of bindings left
// behind. The high marks record how far the slots have been written: with constantHigh 5 and a new
// count of 3, slots 3 and 4 are cleared and the mark drops to 3. Slots at or past a mark are null,
// so the work depends on what was used and not on the size of the tables.
void DxStageBindings::Reset(DxStageBindings* block, uint32_t viewCount, uint32_t uavCount, uint32_t constantCount) {
    viewCount = std::min(viewCount, kDxMaxShaderResources);
    uavCount = std::min(uavCount, kDxMaxUnorderedAccessViews);
    constantCount = std::min(constantCount, kDxMaxConstantBuffers);
    block->viewCount = viewCount;
    block->uavCount = uavCount;
    block->constantCount = constantCount;
    for (uint32_t i = constantCount; i < block->constantHigh; ++i) {
        block->constantBuffers[i] = nullptr;
        block->constantData[i] = nullptr;
        block->constantSize[i] = 0;
        block->constantUpload[i] = 0;
    }
    if (block->viewHigh > viewCount)
        std::memset(block->views + viewCount, 0, (block->viewHigh - viewCount) * sizeof(block->views[0]));
    if (block->uavHigh > uavCount)
        std::memset(block->uavs + uavCount, 0, (block->uavHigh - uavCount) * sizeof(block->uavs[0]));
    block->viewHigh = viewCount;
    block->uavHigh = uavCount;
    block->constantHigh = constantCount;
}

// State packets of the render-state blocks become the list's packets.
void DxCommandList_RecordState(DxCommandList* list, const DxStatePacket& packet) {
    // A hook takes the packet in place of the list: nothing is appended while one is set, and
    // storing null brings the normal path back. The acquire pairs with the release in
    // DxCommandList_SetRecordStateHook, so the hook sees what its installer wrote beforehand.
    if (DxRecordStateHook hook = g_gfxRecordStateHook.load(std::memory_order_acquire)) {
        hook(list, packet);
        return;
    }
    switch (packet.kind) {
    case eDxStatePacket::kInputLayout:
        DxCommandList_AppendInputLayout(list, static_cast<d3d11::ID3D11InputLayout*>(packet.object));
        break;
    case eDxStatePacket::kBlendState:
        DxCommandList_AppendBlendState(list, static_cast<d3d11::ID3D11BlendState*>(packet.object), packet.blendFactor);
        break;
    case eDxStatePacket::kRasterizerState:
        DxCommandList_AppendRasterizerState(list, static_cast<d3d11::ID3D11RasterizerState*>(packet.object));
        break;
    case eDxStatePacket::kDepthStencilState:
        DxCommandList_AppendDepthStencilState(list, static_cast<d3d11::ID3D11DepthStencilState*>(packet.object),
                                              packet.stencilRef);
        break;
    }
}

void DxCommandList_SetRecordStateHook(DxRecordStateHook hook) {
    g_gfxRecordStateHook.store(hook, std::memory_order_release);
}

const DxBuffer* DxGfxContext_BufferObjects(const DxBuffer* buffer) {
    // Can block until the buffer's objects exist. Null passes through as null, so callers test the
    // result before they read its buffer.
    return buffer != nullptr ? DxBuffer::WaitReady(buffer) : nullptr;
}

DxGfxContext::DxGfxContext()
    : params{}, renderWidth(0), renderHeight(0), list{}, streams(nullptr), streamCount(0), vertexShader(nullptr),
      renderState(nullptr), depthView(nullptr), colourViews{}, colourResourceViews{}, bound(nullptr),
      pending(nullptr), computeBlock(kDxPixelBlock), drawStamp(0), frameParity(0) {
    // The binding blocks and the render-state block stay null until Init. The shader setters and
    // the draws use them without a test, so Init has to run before either.
    DxCommandList_Init(&list);
}

DxGfxContext::~DxGfxContext() {
    ReleasePools();
    // Init allocated these records under the same null heap scope, so they are freed under it too.
    ScopedHeap outside(nullptr);
    delete renderState;
    std::free(bound);
    std::free(pending);
}

void DxGfxContext::ReleasePools() {
    ScopedHeap outside(nullptr);
    for (DxConstantPool& pool : pools) {
        // Each entry owns the one reference that CreateBuffer returned. The buffers are released
        // before the map forgets them.
        for (auto& [size, entry] : pool)
            if (entry.buffer != nullptr) entry.buffer->Release();
        pool.clear();
    }
}

void DxGfxContext::Release() {
    // Gives up the device objects but keeps the binding blocks and the render-state block, so the
    // context can record again: AcquireConstantBuffer refills the emptied pools on demand.
    ReleasePools();
    if (renderState != nullptr) renderState->ReleaseCachedObjects();
}

void DxGfxContext::Init(const DxGfxContextParams* creation) {
    params = creation != nullptr ? *creation : DxGfxContextParams{};
    DxCommandList_Init(&list);
    {
        // Process-long records: outside the engine heaps.
        ScopedHeap outside(nullptr);
        // Init may run more than once, as it does for the main contexts; the null tests keep the
        // first allocations instead of leaking them, and ResetState below clears their contents.
        if (renderState == nullptr) renderState = new DxRenderStateBlock();
        if (bound == nullptr) bound = static_cast<DxStageBindings*>(std::calloc(kDxStageBlocks, sizeof(DxStageBindings)));
        if (pending == nullptr)
            pending = static_cast<DxStageBindings*>(std::calloc(kDxStageBlocks, sizeof(DxStageBindings)));
    }
    if (bound == nullptr || pending == nullptr) DxRaiseFatal("DxGfxContext::Init");
    drawStamp = 0;
    ResetState();
}

void DxGfxContext::BeginFrame(AtomicFrameAllocator* frameMemory) {
    renderWidth = 0;
    renderHeight = 0;
    // The constant-buffer pools and drawStamp are left alone, so buffers are reused from frame to
    // frame. The shadow, however, is emptied without a packet; Render_BeginFrame follows with a
    // clear-state packet so that the device side starts empty too.
    ResetState();
    DxCommandList_Begin(&list, frameMemory);
}

// Forgets both what was asked for and what was bound, and records nothing. It must go with a
// packet that empties the executor's side, or slots taken for null here would still hold old
// bindings there: binding null to such a slot would look like no change and be left out.
void DxGfxContext::ResetState() {
    if (renderState != nullptr) renderState->ResetState();
    streams = nullptr;
    streamCount = 0;
    vertexShader = nullptr;
    depthView = nullptr;
    std::memset(colourViews, 0, sizeof colourViews);
    std::memset(colourResourceViews, 0, sizeof colourResourceViews);
    if (bound != nullptr) std::memset(static_cast<void*>(bound), 0, kDxStageBlocks * sizeof(DxStageBindings));
    if (pending != nullptr) std::memset(static_cast<void*>(pending), 0, kDxStageBlocks * sizeof(DxStageBindings));
    computeBlock = kDxPixelBlock;
}

void DxGfxContext::Reset() {
    // The packet and the local reset belong together: the executor's shadow and this context's
    // both restart empty at the same point of the list.
    DxCommandList_AppendReset(&list);
    ResetState();
}

void DxGfxContext::ClearState() {
    DxCommandList_AppendClearState(&list);
}

void DxGfxContext::Flush() {
    DxCommandList_AppendFlush(&list);
}

// Shaders.

void DxGfxContext::WaitShader(const DxShader* shader) {
    if (shader == nullptr || shader->node == nullptr) return;
    DxShaderNode* node = shader->node;
    const auto built = [](uint32_t state) { return state == kDxShaderBuilt || state == kDxShaderReleasePending; };
    // The usual path takes no lock: a shader that is already built costs one atomic load.
    if (built(node->state.load(std::memory_order_acquire))) return;
    DxShaderQueue& queue = DxGetShaderQueue();
    queue.Lock();
    // Tested again under the queue's lock, because the state may have moved on since the first
    // look. A shader that is still queued is moved to the urgent state, since a recording thread
    // is now waiting for it.
    if (node->state.load(std::memory_order_relaxed) == kDxShaderQueued)
        queue.MoveState(node, kDxShaderQueued, kDxShaderUrgent);
    const bool wait = !built(node->state.load(std::memory_order_relaxed));
    queue.Unlock();
    if (!wait) return;
    const int64_t start = Timer_GetTicks();
    for (;;) {
        const uint32_t state = node->state.load(std::memory_order_acquire);
        if (built(state)) break;
        // Nothing will build it: a stopping queue, or a node nobody queued.
        if (queue.Stopping() || state == kDxShaderFresh || state == kDxShaderRegistered) break;
        // Polls about once a millisecond, with the lock released so that the queue can go on
        // working. The acquire load above makes the node's finished program visible once the state
        // reads as built.
        Thread_SleepMs(1);
    }
    queue.AddWaitMicroseconds(static_cast<uint64_t>(Timer_ElapsedMicroseconds(Timer_GetTicks(), start)));
}

void DxGfxContext::SetComputeShader(const DxShader* shader, uint32_t block) {
    WaitShader(shader);
    if (block >= kDxComputeBlocks) return;
    // The handle is the address of the shader's node pointer, not the node itself. It is followed
    // at flush time, so the DxShader must stay where it is until the dispatch or draw has been
    // recorded.
    pending[block].shader = shader != nullptr ? &shader->node : nullptr;
}

void DxGfxContext::SetPixelShader(const DxShader* shader) {
    WaitShader(shader);
    pending[kDxPixelBlock].shader = shader != nullptr ? &shader->node : nullptr;
}

void DxGfxContext::SetVertexShader(const DxShader* shader) {
    WaitShader(shader);
    pending[kDxVertexBlock].shader = shader != nullptr ? &shader->node : nullptr;
    vertexShader = pending[kDxVertexBlock].shader;
    // The input layout joins the vertex shader's inputs with the vertex streams, so a change of
    // either one makes it stale.
    renderState->MarkInputLayoutDirty();
}

void DxGfxContext::UnbindPixelShader() {
    if (pending[kDxPixelBlock].shader != nullptr) {
        pending[kDxPixelBlock].shader = nullptr;
        DxCommandList_AppendShader(&list, kDxStagePixel, nullptr);
    }
    GfxUnbindCompute(&list, &bound[0]);
}

void DxGfxContext::ClearPixelShader() {
    pending[kDxPixelBlock].shader = nullptr;
    // Clearing the shadow as well as the pending handle makes the next flush see any pixel shader
    // as new, even the one that was just removed, and record it again.
    bound[kDxPixelBlock].shader = nullptr;
    DxCommandList_AppendShader(&list, kDxStagePixel, nullptr);
    GfxUnbindCompute(&list, &bound[0]);
}

// Shader-resource tables.

DxStageBindings* DxGfxContext::PendingBlock(uint8_t stage) {
    switch (stage) {
    // Compute bindings go to the block computeBlock names, clamped so that a large value cannot
    // index past the vertex block.
    case kDxStageCompute: return &pending[std::min(computeBlock, kDxVertexBlock)];
    case kDxStagePixel: return &pending[kDxPixelBlock];
    case kDxStageVertex: return &pending[kDxVertexBlock];
    default: return nullptr;
    }
}

DxStageBindings* DxGfxContext::ShadowBlock(uint8_t stage) {
    switch (stage) {
    // Compute has several pending blocks but a single shadow. Whichever block a dispatch flushes
    // is compared with block 0, because the device has one set of compute bindings.
    case kDxStageCompute: return &bound[0];
    case kDxStagePixel: return &bound[kDxPixelBlock];
    case kDxStageVertex: return &bound[kDxVertexBlock];
    default: return nullptr;
    }
}

void* DxGfxContext::AllocFrameMemory(uint32_t length, uint32_t alignment) {
    // No frame memory before the first BeginFrame, hence null. Requests get an alignment of at
    // least 8, whatever the caller asks for.
    if (list.frameMemory == nullptr) return nullptr;
    return BumpRange_AllocLow(&list.frameMemory->range, length, std::max(alignment, 8u), list.frameMemory->name);
}

bool DxGfxContext::InFrameBlock(const void* data) const {
    if (list.frameMemory == nullptr) return false;
    const auto at = reinterpret_cast<uint64_t>(data);
    return at >= list.frameMemory->range.base && at < list.frameMemory->range.limit;
}

// Finds a buffer of exactly `length` bytes in the slot's pool, or creates one. A buffer stamped
// with the current drawStamp is already taken for the coming draw, so it is shared when the data
// pointer matches and passed over otherwise. Say two stages bind different 64-byte blocks at slot
// 0 before one draw: they get two buffers, and after the draw both can be reused. `upload` tells
// the caller whether the contents must be sent.
d3d11::ID3D11Buffer* DxGfxContext::AcquireConstantBuffer(uint32_t slot, uint32_t length, const void* data,
                                                         bool* upload) {
    *upload = false;
    if (slot >= kDxConstantPools) return nullptr;
    DxConstantPool& pool = pools[slot];
    auto [it, end] = pool.equal_range(length);
    for (; it != end; ++it) {
        DxConstantPoolEntry& entry = it->second;
        if (entry.stamp == drawStamp) {
            if (entry.data == data) return entry.buffer; // already holds it since the last draw
            continue;
        }
        entry.data = data;
        entry.stamp = drawStamp;
        *upload = true;
        return entry.buffer;
    }
    d3d11::ID3D11Device* device = DxGetDevice();
    // Without a device nothing can be created; BindConstants then records the slot as null.
    if (device == nullptr) return nullptr;
    d3d11::D3D11_BUFFER_DESC desc{};
    // Direct3D 11 wants constant buffer sizes in multiples of 16: a length of 20 becomes 32. The
    // pool key stays the unrounded 20.
    desc.ByteWidth = (length + 15) & ~15u;
    desc.Usage = d3d11::D3D11_USAGE_DEFAULT;
    desc.BindFlags = d3d11::D3D11_BIND_CONSTANT_BUFFER;
    d3d11::ID3D11Buffer* buffer = nullptr;
    ScopedHeap outside(nullptr);
    // A missing constant buffer would draw with stale constants and say nothing.
    DxCheckResult(device->CreateBuffer(&desc, nullptr, &buffer), "CreateBuffer (constant buffer) failed");
    if (buffer == nullptr) return nullptr;
    pool.emplace(length, DxConstantPoolEntry{drawStamp, data, buffer});
    *upload = true;
    return buffer;
}

void DxGfxContext::BindConstants(DxSrtCursor* cursor, const void* data, uint32_t length, bool copy) {
    DxStageBindings* block = PendingBlock(cursor->stage);
    if (block == nullptr) return;
    // A copy frees the caller from keeping its data alive. If the frame memory has no room, data
    // becomes null and the slot is bound without a buffer.
    if (copy && data != nullptr && length != 0) {
        void* copied = AllocFrameMemory(length, 16);
        if (copied != nullptr) std::memcpy(copied, data, length);
        data = copied;
    }
    const int32_t slot = cursor->constantSlot;
    // Moves on even when the slot is out of range, so later constants keep the slot numbers the
    // shader expects. The dropped one is counted.
    cursor->constantSlot += 1;
    if (slot < 0 || static_cast<uint32_t>(slot) >= kDxMaxConstantBuffers) {
        GfxDropped(1);
        return;
    }
    bool upload = false;
    d3d11::ID3D11Buffer* buffer = nullptr;
    // Null or empty data is a valid request: it takes up the slot and leaves it without a buffer.
    if (data != nullptr && length != 0) buffer = AcquireConstantBuffer(static_cast<uint32_t>(slot), length, data, &upload);
    block->constantBuffers[slot] = buffer;
    block->constantData[slot] = data;
    block->constantSize[slot] = length;
    block->constantUpload[slot] = upload ? 1 : 0;
    block->constantHigh = std::max(block->constantHigh, static_cast<uint32_t>(slot) + 1);
}

void DxGfxContext::BindTextures(DxSrtCursor* cursor, d3d11::ID3D11ShaderResourceView* const* views, uint32_t count) {
    DxStageBindings* block = PendingBlock(cursor->stage);
    if (block == nullptr) return;
    // Views past the last slot are cut off and counted as dropped, while those that fit are still
    // stored. The cursor below moves by the full count either way, so the next table lands where
    // the shader looks for it.
    const uint32_t fitting = GfxFitting(cursor->resourceSlot, count, kDxMaxShaderResources);
    if (fitting != 0 && views != nullptr) {
        std::memcpy(block->views + cursor->resourceSlot, views, fitting * sizeof(*views));
        block->viewHigh = std::max(block->viewHigh, static_cast<uint32_t>(cursor->resourceSlot) + fitting);
    }
    GfxDropped(count - fitting);
    cursor->resourceSlot += static_cast<int32_t>(count);
}

void DxGfxContext::BindUavs(DxSrtCursor* cursor, d3d11::ID3D11UnorderedAccessView* const* views, uint32_t count) {
    // Vertex-stage UAVs are ignored, and neither the cursor nor the dropped count changes. Both
    // accepted stages have a pending block, which is why no null test follows.
    if (cursor->stage != kDxStageCompute && cursor->stage != kDxStagePixel) return;
    DxStageBindings* block = PendingBlock(cursor->stage);
    const uint32_t fitting = GfxFitting(cursor->uavSlot, count, kDxMaxUnorderedAccessViews);
    if (fitting != 0 && views != nullptr) {
        std::memcpy(block->uavs + cursor->uavSlot, views, fitting * sizeof(*views));
        block->uavHigh = std::max(block->uavHigh, static_cast<uint32_t>(cursor->uavSlot) + fitting);
    }
    GfxDropped(count - fitting);
    cursor->uavSlot += static_cast<int32_t>(count);
}

void DxGfxContext::BindSamplers(DxSrtCursor* cursor, d3d11::ID3D11SamplerState* const* samplers, uint32_t count) {
    DxStageBindings* shadow = ShadowBlock(cursor->stage);
    if (shadow == nullptr) return;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t slot = cursor->samplerSlot + static_cast<int32_t>(i);
        if (slot < 0 || static_cast<uint32_t>(slot) >= kDxMaxSamplers) {
            GfxDropped(1);
            continue;
        }
        d3d11::ID3D11SamplerState* sampler = samplers != nullptr ? samplers[i] : nullptr;
        // Samplers skip the pending block: a changed one is recorded here and the shadow is
        // updated with it, so no flush has to send it. A null table unbinds the slots it covers.
        if (shadow->samplers[slot] == sampler) continue;
        shadow->samplers[slot] = sampler;
        DxCommandList_AppendSampler(&list, cursor->stage, static_cast<uint32_t>(slot), sampler);
    }
    cursor->samplerSlot += static_cast<int32_t>(count);
}

void DxGfxContext::CommitBindings(const DxSrtCursor* cursor) {
    DxStageBindings* block = PendingBlock(cursor->stage);
    if (block == nullptr) return;
    const auto count = [](int32_t slots) { return slots < 0 ? 0u : static_cast<uint32_t>(slots); };
    // Closes one pass of Bind calls for the stage. The cursor's final positions become the counts,
    // and slots left from a longer earlier pass are cleared. Bindings made after this point are
    // not counted until the next commit. Reset clamps positions that ran past the tables.
    DxStageBindings::Reset(block, count(cursor->resourceSlot), count(cursor->uavSlot), count(cursor->constantSlot));
}

// Input assembly and targets.

void DxGfxContext::SetVertexStreams(DxSrtCursor* cursor, const DxVertexStream* table) {
    if (cursor->stage != kDxStageVertex) return;
    d3d11::ID3D11Buffer* buffers[kDxMaxVertexBuffers] = {};
    uint32_t strides[kDxMaxVertexBuffers] = {};
    uint32_t offsets[kDxMaxVertexBuffers] = {};
    uint32_t count = 0;
    for (uint32_t i = 0; table != nullptr && i < kDxMaxVertexBuffers; ++i) {
        const DxVertexStream& stream = table[i];
        if (stream.buffer == nullptr) continue;
        // May wait for the buffer. An entry without a device buffer is skipped, which leaves its
        // slot null.
        const DxBuffer* objects = DxGfxContext_BufferObjects(stream.buffer);
        if (objects == nullptr || objects->buffer == nullptr) continue;
        if (stream.slot >= kDxMaxVertexBuffers) {
            GfxDropped(1);
            continue;
        }
        buffers[stream.slot] = objects->buffer;
        strides[stream.slot] = stream.stride;
        offsets[stream.slot] = stream.byteOffset;
        // The count reaches to the highest slot in use, gaps included: slots 0 and 3 give 4, with
        // 1 and 2 sent as null.
        count = std::max(count, stream.slot + 1u);
    }
    DxCommandList_AppendVertexBuffers(&list, buffers, strides, offsets, count);
    // The table is kept by address and read again when the render state is flushed, so it has to
    // stay valid until the next draw has been recorded.
    streams = table;
    streamCount = table != nullptr ? static_cast<int32_t>(kDxMaxVertexBuffers) : 0;
    renderState->MarkInputLayoutDirty();
    cursor->streams = kDxMaxVertexBuffers;
}

uint32_t DxGfxContext::SetIndexBuffer(const DxBuffer* buffer) {
    const DxBuffer* objects = DxGfxContext_BufferObjects(buffer);
    // Two-byte indices are 16-bit; any other stride, or no buffer at all, is taken as 32-bit. The
    // caller gets the chosen format back.
    const uint32_t format = buffer != nullptr && buffer->stride == 2 ? dxgi::DXGI_FORMAT_R16_UINT : dxgi::DXGI_FORMAT_R32_UINT;
    DxCommandList_AppendIndexBuffer(&list, objects != nullptr ? objects->buffer : nullptr, format, 0);
    return format;
}

void DxGfxContext::SetPrimitiveType(uint32_t consoleType) {
    uint32_t topology = 0;
    switch (consoleType) {
    case 1: topology = 1; break; // point list
    case 2: topology = 2; break; // line list
    case 4: topology = 4; break; // triangle list
    case 6: topology = 5; break; // triangle strip
    // A type not listed here keeps topology 0, which Direct3D defines as undefined. Type 6 maps to
    // 5 because the two numberings differ for triangle strips.
    default: break;
    }
    DxCommandList_AppendPrimitiveTopology(&list, topology);
}

uint32_t DxGfxContext::SetRenderTargets(const DxRenderTarget* depth, const DxRenderTarget* const* colour,
                                        bool readOnlyDepth) {
    depthView = depth == nullptr ? nullptr : (readOnlyDepth ? depth->readOnlyDsv : depth->dsv);
    const DxRenderTarget* last = depth;
    uint32_t mask = 0;
    uint32_t count = 0;
    for (uint32_t i = 0; i < kDxMaxRenderTargets; ++i) {
        const DxRenderTarget* target = colour != nullptr ? colour[i] : nullptr;
        colourViews[i] = target != nullptr ? target->rtv : nullptr;
        colourResourceViews[i] = target != nullptr ? target->srv : nullptr;
        if (target == nullptr) continue;
        last = target;
        // Four write bits, one per channel, for each target present: targets 0 and 2 give 0xF0F.
        // The count then reaches 3, with a null view at index 1. A target without a render-target
        // view still gets its mask bits but does not raise the count.
        mask |= 0xFu << (4 * i);
        if (colourViews[i] != nullptr) count = i + 1;
    }
    // The size comes from the last colour target present, or from the depth target when there is
    // no colour. With no target at all the previous size stays.
    if (last != nullptr) {
        renderWidth = static_cast<uint32_t>(last->width);
        renderHeight = last->height;
    }
    renderState->SetColorWriteMask(mask);
    DxCommandList_AppendRenderTargets(&list, colourViews, count, depthView);
    return mask;
}

void DxGfxContext::SetViewport(float left, float top, float width, float height, float minDepth, float maxDepth) {
    DxCommandList_AppendViewport(&list, {left, top, width, height, minDepth, maxDepth});
}

// Flushes.

void DxGfxContext::FlushConstants(const DxStageBindings* p, DxStageBindings* s, uint8_t stage) {
    for (uint32_t i = 0; i < p->constantCount; ++i) {
        // Data is recognised by its address, not its contents, so new values have to come at a new
        // address to be sent.
        if (p->constantData[i] == s->constantData[i]) continue;
        s->constantData[i] = p->constantData[i];
        // A buffer shared with another bind since the last draw has upload 0, because the bind
        // that acquired it carries the update.
        if (p->constantBuffers[i] == nullptr || p->constantData[i] == nullptr || p->constantUpload[i] == 0) continue;
        // Frame memory outlives the list's execution; anything else may change before then.
        const void* data = p->constantData[i];
        if (!InFrameBlock(data)) data = DxCommandList_CopyData(&list, data, p->constantSize[i]);
        DxCommandList_AppendUpdateConstants(&list, stage, i, p->constantBuffers[i], data, p->constantSize[i]);
    }
    // A second pass, since a buffer can change while its data does not, and the reverse. Both
    // passes end at the committed count; slots beyond it keep what they had, and so does their
    // shadow.
    for (uint32_t i = 0; i < p->constantCount; ++i) {
        if (p->constantBuffers[i] == s->constantBuffers[i]) continue;
        s->constantBuffers[i] = p->constantBuffers[i];
        DxCommandList_AppendConstantBuffer(&list, stage, i, p->constantBuffers[i]);
    }
}

void DxGfxContext::FlushStageResources(const DxStageBindings* p, DxStageBindings* s, uint8_t stage, bool withUavs) {
    // Without a shader there is nothing to filter the slots by, so the pending views and constants
    // wait until one is set.
    if (p->shader == nullptr) return;
    const DxShaderNode* node = *p->shader;
    const uint32_t oldViews = s->viewCount;
    const uint32_t oldUavs = s->uavCount;
    // A changed count is enough, even if the filtered slots are equal, because the recorded tables
    // differ in length. The old counts are saved above, as they also decide which clears are
    // needed.
    bool changed = p->viewCount != oldViews || (withUavs && p->uavCount != oldUavs);
    if (GfxShadowSlots(p->views, s->views, p->viewCount, oldViews, node, GfxSrvBit)) changed = true;
    if (withUavs && GfxShadowSlots(p->uavs, s->uavs, p->uavCount, oldUavs, node, GfxUavBit)) changed = true;
    if (changed) {
        // The old views and UAVs are cleared before the new ones are set. Direct3D 11 does not
        // allow a resource to be bound for reading and writing at once, so one that changes from
        // UAV to view, or back, must leave its old slot first.
        if (withUavs) {
            if (oldViews != 0) DxCommandList_AppendClearShaderResources(&list, stage);
            if (oldUavs != 0) DxCommandList_AppendClearUnorderedAccessViews(&list, stage);
        }
        // The whole table goes out when any slot changed; the executor cuts it down to the runs
        // that differ from its own shadow.
        if (p->viewCount != 0) DxCommandList_AppendShaderResources(&list, stage, s->views, p->viewCount);
        if (withUavs && p->uavCount != 0) DxCommandList_AppendUnorderedAccessViews(&list, stage, s->uavs, p->uavCount);
        s->viewCount = p->viewCount;
        if (withUavs) s->uavCount = p->uavCount;
    }
    // Outside the test above, because constants can change while views and UAVs stay the same.
    FlushConstants(p, s, stage);
}

void DxGfxContext::FlushPixelResources() {
    if (pending[kDxPixelBlock].shader == nullptr) return;
    FlushStageResources(&pending[kDxPixelBlock], &bound[kDxPixelBlock], kDxStagePixel, true);
}

void DxGfxContext::FlushGraphics() {
    // Comes first so that what a dispatch wrote can be read by this draw: the compute UAVs must be
    // gone before the graphics views are bound.
    GfxUnbindCompute(&list, &bound[0]);
    GfxFlushShader(&list, pending[kDxPixelBlock], &bound[kDxPixelBlock], kDxStagePixel);
    DxStageBindings& vertex = pending[kDxVertexBlock];
    GfxFlushShader(&list, vertex, &bound[kDxVertexBlock], kDxStageVertex);
    FlushPixelResources();
    // The vertex stage goes without UAVs, matching BindUavs, which does not accept them for it.
    if (vertex.shader != nullptr) FlushStageResources(&vertex, &bound[kDxVertexBlock], kDxStageVertex, false);
    if (renderState->Dirty() != 0) {
        // The caches' records live as long as the context: outside the engine heaps.
        ScopedHeap outside(nullptr);
        // Goes last and runs when something is marked dirty. The input layout needs both the
        // vertex shader's node and the stream table, which the setters stored earlier.
        renderState->Flush(&list, vertexShader != nullptr ? *vertexShader : nullptr, streams,
                           static_cast<uint32_t>(streamCount));
    }
}

void DxGfxContext::FlushCompute(uint32_t block) {
    // A block past the last compute block falls back to that last one, whereas SetComputeShader
    // ignores it.
    if (block >= kDxComputeBlocks) block = kDxComputeBlocks - 1;
    DxStageBindings& p = pending[block];
    DxStageBindings& shadow = bound[0];
    GfxFlushShader(&list, p, &shadow, kDxStageCompute);
    DxStageBindings& pixel = bound[kDxPixelBlock];
    DxStageBindings& vertex = bound[kDxVertexBlock];
    // Graphics views are unbound so that the dispatch can write to resources the last draw read.
    // Zeroing the shadow tables and counts makes the next draw bind its views again. Constant
    // buffers stay bound, as a dispatch cannot write to them.
    if (pixel.viewCount != 0 || vertex.viewCount != 0) {
        DxCommandList_AppendClearShaderResources(&list, kDxStagePixel);
        DxCommandList_AppendClearShaderResources(&list, kDxStageVertex);
        pixel.viewCount = 0;
        vertex.viewCount = 0;
        std::memset(pixel.views, 0, sizeof pixel.views);
        std::memset(vertex.views, 0, sizeof vertex.views);
    }
    if (pixel.uavCount != 0 || vertex.uavCount != 0) {
        DxCommandList_AppendClearUnorderedAccessViews(&list, kDxStagePixel);
        pixel.uavCount = 0;
        std::memset(pixel.uavs, 0, sizeof pixel.uavs);
    }
    // Targets are unbound so that the dispatch can read or write what was just drawn.
    // FlushGraphics does not record targets, so a draw that follows needs SetRenderTargets before
    // it.
    DxCommandList_AppendUnbindRenderTargets(&list);
    FlushStageResources(&p, &shadow, kDxStageCompute, true);
}

// Draws and dispatches.

void DxGfxContext::Draw(uint32_t vertexCount) {
    FlushGraphics();
    DxCommandList_AppendDraw(&list, vertexCount, 0);
    // Advanced after the flush and the draw packet: from here on the pooled constant buffers may
    // be filled anew, since their next update lies behind this draw in the list.
    drawStamp += 1;
}

void DxGfxContext::DrawIndexed(uint32_t firstIndex, uint32_t endIndex) {
    FlushGraphics();
    // The range is half open: first 6 and end 36 draw 30 indices starting at 6. The end must not
    // lie below the first, because the subtraction is unsigned.
    DxCommandList_AppendDrawIndexed(&list, endIndex - firstIndex, firstIndex, 0);
    drawStamp += 1;
}

void DxGfxContext::DrawIndexedInstanced(uint32_t firstIndex, uint32_t endIndex, uint32_t instances) {
    FlushGraphics();
    DxCommandList_AppendDrawIndexedInstanced(&list, endIndex - firstIndex, instances, firstIndex, 0, 0);
    drawStamp += 1;
}

void DxGfxContext::DrawInstanced(uint32_t firstVertex, uint32_t endVertex, uint32_t instances) {
    FlushGraphics();
    DxCommandList_AppendDrawInstanced(&list, endVertex - firstVertex, instances, firstVertex, 0);
    drawStamp += 1;
}

void DxGfxContext::DrawIndexedInstancedIndirect(const DxBuffer* arguments, uint32_t offset) {
    FlushGraphics();
    // Waits until the argument buffer exists. Its counts are read by the GPU, so the CPU side
    // passes on just the buffer and the byte offset.
    const DxBuffer* objects = DxGfxContext_BufferObjects(arguments);
    DxCommandList_AppendDrawIndexedInstancedIndirect(&list, objects != nullptr ? objects->buffer : nullptr, offset);
    drawStamp += 1;
}

void DxGfxContext::DrawInstancedIndirect(const DxBuffer* arguments, uint32_t offset) {
    FlushGraphics();
    const DxBuffer* objects = DxGfxContext_BufferObjects(arguments);
    DxCommandList_AppendDrawInstancedIndirect(&list, objects != nullptr ? objects->buffer : nullptr, offset);
    drawStamp += 1;
}

void DxGfxContext::Dispatch(uint32_t x, uint32_t y, uint32_t z, uint32_t block) {
    FlushCompute(block);
    DxCommandList_AppendDispatch(&list, x, y, z);
    // Dispatches advance the same stamp as draws, because both take their constant buffers from
    // the same pools.
    drawStamp += 1;
}

void DxGfxContext::DispatchIndirect(const DxBuffer* arguments, uint32_t offset, uint32_t block) {
    FlushCompute(block);
    const DxBuffer* objects = DxGfxContext_BufferObjects(arguments);
    DxCommandList_AppendDispatchIndirect(&list, objects != nullptr ? objects->buffer : nullptr, offset);
    drawStamp += 1;
}

// Recorded at once.

void DxGfxContext::BeginUavOverlap() {
    // The overlap packets flush nothing and leave the shadow alone, so pending bindings still wait
    // for the next draw or dispatch.
    DxCommandList_AppendUavOverlap(&list, true);
}

void DxGfxContext::EndUavOverlap() {
    DxCommandList_AppendUavOverlap(&list, false);
}

void DxGfxContext::BeginMarker(const char* name) {
    DxCommandList_AppendBeginMarker(&list, name);
}

void DxGfxContext::EndMarker() {
    DxCommandList_AppendEndMarker(&list);
}

void DxGfxContext::QueueCallback(DxCommandCallback function, void* argument) {
    // The argument is handed on as a bare pointer with no size, so what it points at must stay
    // valid until the callback has run.
    DxCommandList_AppendCallback(&list, function, argument);
}
