// Draws, dispatches and queries: the bound state is checked as the debug layer checks it, a
// passing call is counted, logged with a snapshot of the bound state, and runs the CPU program
// its shader names.
#include "shim/d3d11/context.h"

#include "shim/d3d11/cpu_programs.h"
#include "shim/d3d11/detail/context_call.h"
#include "shim/d3d11/raster.h"
#include "shim/d3d11/work_profile.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <strings.h>

namespace d3d11 {
namespace {

// One list for the process, shared by all contexts. Snapshots are only appended, so an index, once
// handed out, keeps naming the same snapshot. The list grows for as long as calls are logged with
// changing state.
struct SnapshotStore {
    std::mutex lock;
    std::vector<DrawSnapshot, win32::ProcessAllocator<DrawSnapshot>> snapshots;
};

SnapshotStore& Store() {
    return win32::ProcessStatic<SnapshotStore>();
}

// Records only occupied slots, each with its index: a table of {null, A, null, B} yields entries
// for slots 1 and 3. Layer ids are stored in place of pointers, so a snapshot does not refer to
// the objects themselves.
template <class T, size_t N> BoundSlots Slots(T* const (&table)[N]) {
    BoundSlots slots;
    for (size_t i = 0; i < N; ++i)
        if (table[i] != nullptr) slots.push_back({static_cast<UINT>(i), table[i]->LayerId()});
    return slots;
}

// Inputs the system generates, such as a vertex id, need no buffer. A shader that reads nothing
// else can therefore be drawn without an input layout.
bool VertexInputs(const ShaderObject* shader) {
    for (const ShaderSignatureEntry& input : shader->Program().inputs)
        if (input.systemValue == D3D_NAME_UNDEFINED) return true;
    return false;
}

std::atomic<DrawObserver> g_observer{nullptr};
std::atomic<void*> g_observerUser{nullptr};

// The steady clock never runs backwards, so a later timestamp is never smaller than an earlier
// one. The unit is nanoseconds.
uint64_t NowTicks() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

} // namespace

// The user pointer is stored before the observer is released, so a thread that acquires the new
// observer also sees the pointer that belongs to it. Passing null turns observation off.
void SetDrawObserver(DrawObserver observer, void* user) {
    g_observer.store(nullptr, std::memory_order_release);
    g_observerUser.store(user, std::memory_order_relaxed);
    g_observer.store(observer, std::memory_order_release);
}

// Called by the data operations once their bytes are in place, so the observer sees the result of
// a write. The draw argument is null here, and the write argument is null for draws and
// dispatches, which tells the two apart.
void ID3D11DeviceContext::ObserveWrite(Method method, ID3D11Resource* destination,
                                       const ID3D11Resource* source) {
    if (const DrawObserver observer = g_observer.load(std::memory_order_acquire)) {
        // Finishing the draws is paid for only when an observer is installed.
        FinishDraws(); // the observer may read any resource
        const WriteArgs write{destination, source};
        observer(*this, method, nullptr, &write, g_observerUser.load(std::memory_order_relaxed));
    }
}

// Takes the index that a log entry carries. Calls logged without a snapshot carry -1, which
// returns false and leaves the output untouched. The copy is made under the lock because an append
// may move the vector's storage.
bool GetDrawSnapshot(int32_t index, DrawSnapshot* snapshot) {
    SnapshotStore& store = Store();
    std::lock_guard guard(store.lock);
    if (index < 0 || static_cast<size_t>(index) >= store.snapshots.size()) return false;
    *snapshot = store.snapshots[index];
    return true;
}

// Relies on stateVersion_ changing with every change of bound state. A binding that did not raise
// it would be logged with the previous snapshot.
int32_t ID3D11DeviceContext::TakeSnapshot() {
    // Draws with unchanged state share one snapshot.
    if (snapshotVersion_ == stateVersion_ && lastSnapshot_ >= 0) return lastSnapshot_;
    DrawSnapshot snapshot{};
    for (UINT stage = 0; stage < kStageCount; ++stage) {
        const StageBindings& bindings = state_.stages[stage];
        snapshot.shaders[stage] = IdOf(bindings.shader);
        snapshot.constantBuffers[stage] = Slots(bindings.constantBuffers);
        snapshot.resources[stage] = Slots(bindings.resources);
        snapshot.samplers[stage] = Slots(bindings.samplers);
    }
    snapshot.computeUavs = Slots(state_.computeUavs);
    snapshot.pixelUavs = Slots(state_.pixelUavs);
    snapshot.inputLayout = IdOf(state_.inputLayout);
    snapshot.vertexBuffers = Slots(state_.vertexBuffers);
    snapshot.indexBuffer = IdOf(state_.indexBuffer);
    snapshot.indexFormat = state_.indexFormat;
    snapshot.topology = state_.topology;
    snapshot.rasterizer = IdOf(state_.rasterizer);
    // Only the first viewport and the first scissor rectangle are kept. With none set, the fields
    // stay zero from the initialisation above.
    if (state_.viewportCount > 0) snapshot.viewport = state_.viewports[0];
    if (state_.scissorCount > 0) snapshot.scissor = state_.scissors[0];
    snapshot.blend = IdOf(state_.blend);
    std::memcpy(snapshot.blendFactor, state_.blendFactor, sizeof(snapshot.blendFactor));
    snapshot.sampleMask = state_.sampleMask;
    snapshot.depthStencil = IdOf(state_.depthStencil);
    snapshot.stencilRef = state_.stencilRef;
    snapshot.renderTargets = Slots(state_.renderTargets);
    snapshot.depthStencilView = IdOf(state_.depthStencilView);
    SnapshotStore& store = Store();
    // Locked only for the append, as the snapshot is built from this context's own state. The
    // index is read under the same lock, or another context's append could shift it.
    std::lock_guard guard(store.lock);
    store.snapshots.push_back(std::move(snapshot));
    lastSnapshot_ = static_cast<int32_t>(store.snapshots.size() - 1);
    snapshotVersion_ = stateVersion_;
    return lastSnapshot_;
}

// Returns true if the draw may run. Errors stop it; a missing vertex buffer is only a warning. No
// pixel shader is required, so depth-only draws pass.
bool ID3D11DeviceContext::CheckDraw(Method method, bool indexed) {
    if (state_.topology == D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED)
        return DropCall(method, "no primitive topology is set");
    const ShaderObject* vertexShader = state_.stages[kStageVertex].shader;
    if (vertexShader == nullptr) return DropCall(method, "no vertex shader is bound");
    if (VertexInputs(vertexShader)) {
        const ID3D11InputLayout* layout = state_.inputLayout;
        if (layout == nullptr)
            return DropCall(method, "the vertex shader reads vertex inputs but no input layout is bound");
        for (const ShaderSignatureEntry& input : vertexShader->Program().inputs) {
            if (input.systemValue != D3D_NAME_UNDEFINED) continue;
            const D3D11_INPUT_ELEMENT_DESC* provided = nullptr;
            // The semantic name is compared without regard to case, as Direct3D does, and the
            // index must match exactly. The search does not stop at a hit, so the last of several
            // matching elements is used.
            for (const D3D11_INPUT_ELEMENT_DESC& element : layout->Elements())
                if (element.SemanticIndex == input.semanticIndex &&
                    strcasecmp(element.SemanticName, input.semanticName.c_str()) == 0)
                    provided = &element;
            if (provided == nullptr) {
                ReportDebugMessage(MessageSeverity::kError, method,
                                   "the input layout does not provide %s%u that the vertex shader reads",
                                   input.semanticName.c_str(), input.semanticIndex);
                return false;
            }
            // The draw still goes ahead, and the input is described as reading 0.
            if (state_.vertexBuffers[provided->InputSlot] == nullptr)
                ReportDebugMessage(MessageSeverity::kWarning, method,
                                   "input slot %u has no vertex buffer; %s%u reads 0", provided->InputSlot,
                                   input.semanticName.c_str(), input.semanticIndex);
        }
    }
    if (indexed && state_.indexBuffer == nullptr) return DropCall(method, "no index buffer is bound");
    return true;
}

// Each dimension is tested alone against the limit of 65,535. A count of 0 passes.
bool ID3D11DeviceContext::CheckDispatch(Method method, UINT x, UINT y, UINT z) {
    if (state_.stages[kStageCompute].shader == nullptr) return DropCall(method, "no compute shader is bound");
    const UINT limit = D3D11_CS_DISPATCH_MAX_THREAD_GROUPS_PER_DIMENSION;
    if (x > limit || y > limit || z > limit) {
        ReportDebugMessage(MessageSeverity::kError, method,
                           "%u x %u x %u groups, at most %u each; the call is dropped", x, y, z, limit);
        return false;
    }
    return true;
}

// Copies the argument words out of the buffer for the indirect calls, which check it before
// anything else, so arguments is filled only on success.
bool ID3D11DeviceContext::ReadIndirect(Method method, ID3D11Buffer* buffer, UINT offset, UINT words,
                                       UINT* arguments) {
    if (buffer == nullptr) return DropCall(method, "no argument buffer");
    const ResourceShape& shape = buffer->Shape();
    if ((shape.miscFlags & D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS) == 0)
        return DropCall(method, "the buffer was not made with DRAWINDIRECT_ARGS");
    // The offset is compared first so that the subtraction cannot wrap. Five words need 20 bytes:
    // in a 32-byte buffer offset 12 leaves exactly 20 and passes, while offset 16 leaves 16 and is
    // dropped.
    if (offset % 4 != 0 || offset > shape.width || shape.width - offset < words * 4)
        return DropCall(method, "the arguments lie outside the buffer or are unaligned");
    std::memcpy(arguments, buffer->Bytes() + offset, words * 4);
    return true;
}

// The common end of every draw and dispatch, reached only after the checks have passed. counts
// must point to three values, and draw is null for dispatches.
void ID3D11DeviceContext::Execute(Method method, std::initializer_list<uint64_t> args, bool compute,
                                  const UINT* counts, const DrawArgs* draw) {
    if (compute)
        ++executedDispatches_;
    else
        ++executedDraws_;
    // A snapshot is taken only while calls are being logged, so unlogged draws do not pay for
    // walking the binding tables.
    detail::LogCall(method, LayerId(), args, IsCallLogging() ? TakeSnapshot() : -1);
    // Runs before the call's own program, so the observer sees resources as they were ahead of
    // this draw. ObserveWrite works the other way round and reports afterwards.
    if (const DrawObserver observer = g_observer.load(std::memory_order_acquire)) {
        FinishDraws(); // the observer may read any resource
        observer(*this, method, compute ? nullptr : draw, nullptr,
                 g_observerUser.load(std::memory_order_relaxed));
    }
    // A whole-draw program of the pixel (or compute) shader wins; otherwise stage programs run.
    const ShaderObject* shader = state_.stages[compute ? kStageCompute : kStagePixel].shader;
    const ShaderObject* vertex = compute ? nullptr : state_.stages[kStageVertex].shader;
    // Used only to label the work measurement. Ids from kWorkDrawNoProgram upwards count as
    // unnamed, which keeps them from being mistaken for other kinds of work.
    const auto programOf = [](const ShaderObject* s) {
        const UINT id = s != nullptr ? s->Program().cpuProgram : 0;
        return id != 0 && id < kWorkDrawNoProgram ? id : 0u;
    };
    // The pixel or compute shader names the work, then the vertex shader, and last the shared
    // entry for draws without a program.
    const UINT named = programOf(shader) != 0 ? programOf(shader) : programOf(vertex);
    const detail::WorkScope work(named != 0 ? named : UINT{kWorkDrawNoProgram}, RasterThreadCount(Device()));
    if (shader != nullptr && shader->Program().cpuProgram != 0) {
        // An id with no registered program falls through to the stage programs below, so the call
        // still runs.
        if (CpuProgram program = FindCpuProgram(shader->Program().cpuProgram)) {
            // Whole-draw programs read and write resources as they please.
            FinishDraws();
            CpuInvocation invocation{method, {counts[0], counts[1], counts[2]}};
            program(*this, invocation);
            return;
        }
    }
    if (compute)
        RunComputeDispatch(*this, counts);
    else if (draw != nullptr)
        RasteriseDraw(*this, method, *draw);
}

void ID3D11DeviceContext::Draw(UINT vertexCount, UINT startVertex) {
    ContextCall call(this, Method::kDraw);
    if (!CheckDraw(Method::kDraw, false)) return;
    const UINT counts[3] = {vertexCount, 1, 0};
    // A plain draw is one instance with no base vertex and no start instance, so all draw variants
    // meet in the same DrawArgs form.
    const DrawArgs draw{false, vertexCount, 1, startVertex, 0, 0};
    Execute(Method::kDraw, {vertexCount, startVertex}, false, counts, &draw);
}

void ID3D11DeviceContext::DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) {
    ContextCall call(this, Method::kDrawIndexed);
    if (!CheckDraw(Method::kDrawIndexed, true)) return;
    const UINT indexBytes = state_.indexFormat == DXGI_FORMAT_R16_UINT ? 2 : 4;
    // Computed in 64 bits so a large start and count cannot wrap. With 16-bit indices, offset 0,
    // start 6 and count 6, the end is 12 * 2 = 24, which warns on a 20-byte buffer. The draw is
    // not dropped.
    const uint64_t end = state_.indexOffset + (static_cast<uint64_t>(startIndex) + indexCount) * indexBytes;
    if (end > state_.indexBuffer->Shape().width)
        ReportDebugMessage(MessageSeverity::kWarning, Method::kDrawIndexed,
                           "indices %u..%u reach past the index buffer; they read 0", startIndex,
                           startIndex + indexCount);
    const UINT counts[3] = {indexCount, 1, 0};
    const DrawArgs draw{true, indexCount, 1, startIndex, baseVertex, 0};
    // The log takes unsigned 64-bit values, and braces do not allow a signed variable to convert
    // silently. The base vertex is sign-extended, so -1 is logged as all ones and can be cast
    // back.
    Execute(Method::kDrawIndexed,
            {indexCount, startIndex, static_cast<uint64_t>(static_cast<int64_t>(baseVertex))}, false, counts,
            &draw);
}

void ID3D11DeviceContext::DrawInstanced(UINT verticesPerInstance, UINT instanceCount, UINT startVertex,
                                        UINT startInstance) {
    ContextCall call(this, Method::kDrawInstanced);
    if (!CheckDraw(Method::kDrawInstanced, false)) return;
    const UINT counts[3] = {verticesPerInstance, instanceCount, 0};
    const DrawArgs draw{false, verticesPerInstance, instanceCount, startVertex, 0, startInstance};
    Execute(Method::kDrawInstanced, {verticesPerInstance, instanceCount, startVertex, startInstance}, false,
            counts, &draw);
}

void ID3D11DeviceContext::DrawIndexedInstanced(UINT indicesPerInstance, UINT instanceCount, UINT startIndex,
                                               INT baseVertex, UINT startInstance) {
    ContextCall call(this, Method::kDrawIndexedInstanced);
    if (!CheckDraw(Method::kDrawIndexedInstanced, true)) return;
    const UINT counts[3] = {indicesPerInstance, instanceCount, 0};
    const DrawArgs draw{true, indicesPerInstance, instanceCount, startIndex, baseVertex, startInstance};
    Execute(Method::kDrawIndexedInstanced,
            {indicesPerInstance, instanceCount, startIndex,
             static_cast<uint64_t>(static_cast<int64_t>(baseVertex)), startInstance},
            false, counts, &draw);
}

void ID3D11DeviceContext::DrawInstancedIndirect(ID3D11Buffer* arguments, UINT offset) {
    const Method method = Method::kDrawInstancedIndirect;
    ContextCall call(this, method);
    UINT args[4];
    // The arguments are read before the state is checked, so with both wrong only the buffer error
    // is reported. The four words are vertex count, instance count, start vertex and start
    // instance.
    if (!ReadIndirect(method, arguments, offset, 4, args) || !CheckDraw(method, false)) return;
    const UINT counts[3] = {args[0], args[1], 0};
    const DrawArgs draw{false, args[0], args[1], args[2], 0, args[3]};
    Execute(method, {arguments->LayerId(), offset, args[0], args[1], args[2], args[3]}, false, counts, &draw);
}

void ID3D11DeviceContext::DrawIndexedInstancedIndirect(ID3D11Buffer* arguments, UINT offset) {
    const Method method = Method::kDrawIndexedInstancedIndirect;
    ContextCall call(this, method);
    UINT args[5];
    if (!ReadIndirect(method, arguments, offset, 5, args) || !CheckDraw(method, true)) return;
    const UINT counts[3] = {args[0], args[1], 0};
    // The fourth word is the base vertex, which is signed: 0xFFFFFFFF in the buffer means -1. It
    // pushes the start instance to the fifth word, hence the larger read.
    const DrawArgs draw{true, args[0], args[1], args[2], static_cast<INT>(args[3]), args[4]};
    Execute(method, {arguments->LayerId(), offset, args[0], args[1], args[2], args[3]}, false, counts, &draw);
}

void ID3D11DeviceContext::Dispatch(UINT groupsX, UINT groupsY, UINT groupsZ) {
    ContextCall call(this, Method::kDispatch);
    if (!CheckDispatch(Method::kDispatch, groupsX, groupsY, groupsZ)) return;
    const UINT counts[3] = {groupsX, groupsY, groupsZ};
    Execute(Method::kDispatch, {groupsX, groupsY, groupsZ}, true, counts);
}

void ID3D11DeviceContext::DispatchIndirect(ID3D11Buffer* arguments, UINT offset) {
    const Method method = Method::kDispatchIndirect;
    ContextCall call(this, method);
    UINT args[3];
    // Group counts from the buffer pass the same limit as those given directly to Dispatch, but
    // only after the read has filled them.
    if (!ReadIndirect(method, arguments, offset, 3, args) ||
        !CheckDispatch(method, args[0], args[1], args[2]))
        return;
    Execute(method, {arguments->LayerId(), offset, args[0], args[1], args[2]}, true, args);
}

// Queries -----------------------------------------------------------------------------------

void ID3D11DeviceContext::Begin(ID3D11Asynchronous* async) {
    const Method method = Method::kBegin;
    ContextCall call(this, method);
    auto* query = static_cast<ID3D11Query*>(async);
    if (query == nullptr) return void(DropCall(method, "no query"));
    const D3D11_QUERY kind = query->Desc().Query;
    // Event and timestamp queries mark a single moment and have only an End.
    if (kind != D3D11_QUERY_TIMESTAMP_DISJOINT && kind != D3D11_QUERY_OCCLUSION)
        return void(DropCall(method, "this query kind has no Begin"));
    // A query may be begun again at any time. That discards its earlier result, and GetData
    // answers S_FALSE until the next End.
    query->phase = ID3D11Query::Phase::kBuilding;
    query->value = 0;
    detail::LogCall(method, LayerId(), {query->LayerId()});
}

void ID3D11DeviceContext::End(ID3D11Asynchronous* async) {
    const Method method = Method::kEnd;
    ContextCall call(this, method);
    auto* query = static_cast<ID3D11Query*>(async);
    if (query == nullptr) return void(DropCall(method, "no query"));
    const D3D11_QUERY kind = query->Desc().Query;
    // Only the kinds that Begin accepts must have been begun. The others may be ended directly,
    // even when new.
    if ((kind == D3D11_QUERY_TIMESTAMP_DISJOINT || kind == D3D11_QUERY_OCCLUSION) &&
        query->phase != ID3D11Query::Phase::kBuilding)
        return void(DropCall(method, "End without Begin"));
    // The time is taken when End is called, not when the work before it finishes.
    query->value = kind == D3D11_QUERY_TIMESTAMP ? NowTicks() : 0;
    query->phase = ID3D11Query::Phase::kIssued;
    detail::LogCall(method, LayerId(), {query->LayerId()});
}

// The query's phase decides first: never used is an error, still building gives S_FALSE, and an
// issued query always has its result ready.
HRESULT ID3D11DeviceContext::GetData(ID3D11Asynchronous* async, void* data, UINT size, UINT flags) {
    ContextCall call(this, Method::kGetData);
    if (call.Gate().fail) return call.Gate().result;
    auto* query = static_cast<ID3D11Query*>(async);
    if (query == nullptr || (flags & ~D3D11_ASYNC_GETDATA_DONOTFLUSH) != 0) return E_INVALIDARG;
    if (query->phase == ID3D11Query::Phase::kNew) return DXGI_ERROR_INVALID_CALL;
    if (query->phase == ID3D11Query::Phase::kBuilding) return S_FALSE;
    // Null data with size 0 is a pure poll: the caller learns that the result is ready without
    // fetching it. Any other size must match the query's data size exactly.
    if (data == nullptr && size == 0) return S_OK;
    if (data == nullptr || size != query->GetDataSize()) return E_INVALIDARG;
    switch (query->Desc().Query) {
    case D3D11_QUERY_EVENT: {
        const BOOL done = TRUE;
        // Results are copied with memcpy, so the caller's buffer needs no particular alignment.
        std::memcpy(data, &done, sizeof(done));
        break;
    }
    case D3D11_QUERY_TIMESTAMP_DISJOINT: {
        const D3D11_QUERY_DATA_TIMESTAMP_DISJOINT disjoint{kTimestampFrequency, FALSE};
        std::memcpy(data, &disjoint, sizeof(disjoint));
        break;
    }
    default:
        std::memcpy(data, &query->value, sizeof(query->value));
        break;
    }
    return S_OK;
}

} // namespace d3d11
