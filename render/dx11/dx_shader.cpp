/*
 * Keeps shaders as LZ4-compressed byte code, one node per hash key, and creates their D3D11
 * objects on worker threads once something refers to them. A node goes from Fresh to Registered on
 * Insert, to Queued on its first AddRef (Urgent if someone waits), then to Building and Built.
 * After the last Release it sits in ReleasePending until EndFrame frees its objects and makes it
 * Registered again. Each state has its own list, and lock_ guards the lists, the tree, the
 * reference counts and the totals. SetupStatics must run before other use, and Stop before Reset.
 */
#include "render/dx11/dx_shader.h"

#include "core/memory/alloc_scope.h"
#include "core/memory/heap_stack.h"
#include "core/system/debug_output.h"
#include "core/text/murmur_hash3.h"
#include "core/threads/scheduler.h"
#include "render/dx11/dx_check.h"
#include "shim/d3d11/reflection.h"
#include "shim/win32/handle.h"
#include "shim/win32/sync.h"
#include "shim/win32/thread.h"

#include <lz4.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr int32_t kDxShaderStackSize = 64 * 1024;
constexpr uint32_t kDxShaderStopWaitMs = 2000;
// Worker i takes slot 12 + i, directly after the resource queue's slot 11.
constexpr uint32_t kDxShaderThreadSlotBase = 12;

// An entry's position is its bit in inputMask: NORMAL 0 is bit 1, TEXCOORD 3 is bit 6, but
// TEXCOORD 4 is bit 11. Reordering the table changes the meaning of the masks.
constexpr struct {
    const char* name;
    uint32_t index;
} kDxVertexInputTable[kDxVertexInputSemantics] = {
    {"POSITION", 0}, {"NORMAL", 0},   {"TANGENT", 0},      {"TEXCOORD", 0},    {"TEXCOORD", 1}, {"TEXCOORD", 2},
    {"TEXCOORD", 3}, {"COLOR", 0},    {"COLOR", 1},        {"BLENDINDICES", 0}, {"BLENDWEIGHT", 0},
    {"TEXCOORD", 4}, {"TEXCOORD", 5}, {"TEXCOORD", 6},     {"TEXCOORD", 7},    {"TEXCOORD", 8},
};

int DxProcessorCount() {
    // The library returns 0 when it cannot tell the count; the 1 used instead leads to the minimum
    // of two workers.
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

// The program type the layer's byte code must carry for a node kind.
uint32_t DxShaderProgramType(uint8_t kind) {
    switch (kind) {
    case kDxShaderCompute: return d3d11::D3D11_SHVER_COMPUTE_SHADER;
    case kDxShaderPixel: return d3d11::D3D11_SHVER_PIXEL_SHADER;
    case kDxShaderVertex: return d3d11::D3D11_SHVER_VERTEX_SHADER;
    // Every other value lands here, so DxShaderBytecodeMatchesKind checks the range of the kind
    // before it asks.
    default: return d3d11::D3D11_SHVER_GEOMETRY_SHADER;
    }
}

// The bit must be below 128. Bit 70 goes to word 1 (70 >> 6) as bit 6 (70 & 63).
void DxSetMaskBit(uint64_t (&mask)[2], uint32_t bit) {
    mask[bit >> 6] |= uint64_t{1} << (bit & 63);
}

} // namespace

bool DxShaderBytecodeMatchesKind(const void* bytecode, size_t size, uint8_t kind) {
    d3d11::ShaderProgram program;
    // The order matters: program.type is read only after the blob has parsed.
    return kind <= kDxShaderGeometry && d3d11::ParseShaderBlob(bytecode, size, &program) &&
           program.type == DxShaderProgramType(kind);
}

int DxVertexInputBit(const char* semantic, uint32_t index) {
    if (semantic == nullptr) return -1;
    // Name and index must both match, and case counts: TEXCOORD with index 2 gives 5, with index 9
    // it gives -1.
    for (uint32_t i = 0; i < kDxVertexInputSemantics; ++i)
        if (kDxVertexInputTable[i].index == index && std::strcmp(kDxVertexInputTable[i].name, semantic) == 0)
            return static_cast<int>(i);
    return -1;
}

bool DxReflectShaderMasks(const void* bytecode, size_t size, uint8_t kind, DxShaderMasks* masks) {
    *masks = {};
    d3d11::ID3D11ShaderReflection* reflection = nullptr;
    if (d3d11::FAILED(d3d11::D3DReflect(bytecode, size, d3d11::ID3D11ShaderReflection::kIid,
                                        reinterpret_cast<void**>(&reflection))) ||
        reflection == nullptr)
        return false;
    d3d11::D3D11_SHADER_DESC desc{};
    if (d3d11::FAILED(reflection->GetDesc(&desc))) {
        reflection->Release();
        return false;
    }
    // Results gather here and reach the caller only at the end, so a false return leaves the
    // caller's masks cleared.
    DxShaderMasks found{};
    if (kind == kDxShaderVertex) {
        for (uint32_t i = 0; i < desc.InputParameters; ++i) {
            d3d11::D3D11_SIGNATURE_PARAMETER_DESC input{};
            if (d3d11::FAILED(reflection->GetInputParameterDesc(i, &input))) continue;
            // System values such as SV_VertexID are supplied by the pipeline and not by a vertex
            // buffer, so they take no bit.
            if (input.SystemValueType != d3d11::D3D_NAME_UNDEFINED) continue;
            const int bit = DxVertexInputBit(input.SemanticName, input.SemanticIndex);
            // A semantic that the table does not know is passed over and leaves no trace in the
            // mask.
            if (bit >= 0) found.inputMask |= 1u << bit;
        }
    }
    for (uint32_t i = 0; i < desc.BoundResources; ++i) {
        d3d11::D3D11_SHADER_INPUT_BIND_DESC bind{};
        if (d3d11::FAILED(reflection->GetResourceBindingDesc(i, &bind))) continue;
        // Read-only resources go to srvMask, constant buffers and samplers leave no bit, and each
        // remaining type counts as unordered access. The end of a slot range is computed in 64
        // bits so that a large BindPoint plus BindCount cannot wrap.
        switch (bind.Type) {
        case d3d11::D3D_SIT_TBUFFER:
        case d3d11::D3D_SIT_TEXTURE:
        case d3d11::D3D_SIT_STRUCTURED:
        case d3d11::D3D_SIT_BYTEADDRESS:
            // The byte code may name slots past the 128 a stage has: those bits do not exist.
            for (uint64_t slot = bind.BindPoint; slot < uint64_t{bind.BindPoint} + bind.BindCount && slot < 128; ++slot)
                DxSetMaskBit(found.srvMask, static_cast<uint32_t>(slot));
            break;
        case d3d11::D3D_SIT_CBUFFER:
        case d3d11::D3D_SIT_SAMPLER: break;
        default: {
            // Unordered-access registers start at 8 (after the targets); the mask wraps.
            const uint32_t count = std::min<uint32_t>(bind.BindCount, 32);
            // Register 8 gives bit 0 and register 10 gives bit 2; register 0 wraps to bit 24, as
            // (0 - 8) & 31 is 24. Beyond 32 registers the bits would only repeat, hence the cap.
            for (uint32_t j = 0; j < count; ++j) found.uavMask |= 1u << ((bind.BindPoint - 8u + j) & 31u);
            break;
        }
        }
    }
    reflection->Release();
    *masks = found;
    return true;
}

uint32_t DxShaderQueue_WorkerCount(int processors) {
    // Two processors are set aside and the result stays between 2 and 4: 4 processors give 2
    // workers, 5 give 3, and 6 or more give 4.
    const int n = processors - 2;
    if (n < 3) return 2;
    return static_cast<uint32_t>(std::min(n, 4));
}

uint64_t DxShader_Key(const void* bytecode, size_t size) {
    const uint64_t seed[2] = {0, 0};
    uint64_t out[2] = {0, 0};
    MurmurHash3_x64_128(bytecode, size, seed, out);
    // Half of the 128-bit hash serves as the key. It depends on the bytes alone, so equal byte
    // code from different callers ends in one node.
    return out[0];
}

DxShaderQueue::DxShaderQueue() = default;

DxShaderQueue::~DxShaderQueue() {
    // Without SetupStatics there is no lock to enter or destroy.
    if (!staticsMade_) return;
    // Reset does nothing while running_ is set, so Stop comes first; both still use the lock, the
    // semaphore or the lists torn down after them.
    Stop();
    Reset();
    if (semaphore_ != nullptr) win32::CloseHandle(semaphore_);
    semaphore_ = nullptr;
    CriticalSection_Destroy(&lock_);
}

void DxShaderQueue::SetupStatics(int processors) {
    if (staticsMade_) return;
    // Process-long objects (released after the engine heaps' exit check): outside them.
    ScopedHeap outside(nullptr);
    for (sysThread& thread : threads_) Thread_Reset(&thread);
    for (void*& event : events_) event = nullptr;
    // The layer offers no named semaphores: the name stays the record's label.
    semaphore_ = win32::CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr);
    CriticalSection_Init(&lock_, "DxShaderQueue::mLock", kCriticalSectionSpinRender);
    for (List& list : lists_) list = {};
    referenced_ = kept_ = live_ = idle_ = {};
    activeWorkers_ = 0;
    running_ = false;
    frame_ = 1;
    // The default for a later Start that is given no processor count.
    workerCount_ = DxShaderQueue_WorkerCount(processors);
    staticsMade_ = true;
}

// The caller holds lock_, and state must name the list the node is really on, because that list's
// head, tail and totals are changed. node->size must be the same as at the Append, or the byte
// total drifts.
void DxShaderQueue::Unlink(DxShaderNode* node, uint32_t state) {
    List& list = lists_[state];
    (node->prev != nullptr ? node->prev->next : list.head) = node->next;
    (node->next != nullptr ? node->next->prev : list.tail) = node->prev;
    node->next = node->prev = nullptr;
    list.count -= 1;
    list.bytes -= node->size;
}

void DxShaderQueue::Append(DxShaderNode* node, uint32_t state) {
    List& list = lists_[state];
    node->prev = list.tail;
    node->next = nullptr;
    (list.tail != nullptr ? list.tail->next : list.head) = node;
    list.tail = node;
    list.count += 1;
    list.bytes += node->size;
    // Stored last and with release order: WaitBuilt reads the state without the lock, and its
    // acquire load then also sees the objects and the failed flag written before.
    node->state.store(state, std::memory_order_release);
}

void DxShaderQueue::MoveState(DxShaderNode* node, uint32_t from, uint32_t to) {
    Unlink(node, from);
    Append(node, to);
}

DxShaderNode* DxShaderQueue::Find(uint64_t key) {
    // The returned pointer outlives the lock, since nodes stay in their blocks until Reset,
    // whatever state they are in.
    CriticalSection_Enter(&lock_);
    const auto it = tree_.find(key);
    DxShaderNode* node = it != tree_.end() ? it->second : nullptr;
    CriticalSection_Leave(&lock_);
    return node;
}

DxShaderNode* DxShaderQueue::Insert(uint8_t kind, uint64_t key, const void* compressed, uint32_t compressedSize,
                                    uint64_t size, bool* created) {
    if (created != nullptr) *created = false;
    if (kind > kDxShaderGeometry || size == 0 || size > kDxShaderMaxBytecode || compressedSize == 0 ||
        compressed == nullptr)
        return nullptr;
    CriticalSection_Enter(&lock_);
    const auto it = tree_.find(key);
    if (it != tree_.end()) {
        // The first insert of a key wins: the existing node is returned unchanged, the new data is
        // not looked at and created stays false.
        DxShaderNode* node = it->second;
        CriticalSection_Leave(&lock_);
        return node;
    }
    // The node gets its own copy, which Reset frees, and the caller keeps its buffer. Copying
    // before a node is taken means that a failed allocation leaves the lists untouched.
    auto* copy = static_cast<uint8_t*>(std::malloc(compressedSize));
    if (copy == nullptr) {
        CriticalSection_Leave(&lock_);
        return nullptr;
    }
    std::memcpy(copy, compressed, compressedSize);
    // Nodes come in blocks that the lists and the tree point into; blocks_ may grow, but the
    // arrays it owns do not move.
    if (lists_[kDxShaderFresh].head == nullptr) {
        auto block = std::make_unique<DxShaderNode[]>(kDxShaderNodeBlock);
        for (uint32_t i = 0; i < kDxShaderNodeBlock; ++i) Append(&block[i], kDxShaderFresh);
        blocks_.push_back(std::move(block));
    }
    DxShaderNode* node = lists_[kDxShaderFresh].head;
    // Off the Fresh list before the size is written, because Unlink subtracts node->size and must
    // take away what Append added.
    Unlink(node, kDxShaderFresh);
    node->key = key;
    node->kind = kind;
    node->compressed = copy;
    node->compressedSize = compressedSize;
    node->size = size;
    Append(node, kDxShaderRegistered);
    tree_.emplace(key, node);
    CriticalSection_Leave(&lock_);
    if (created != nullptr) *created = true;
    return node;
}

void DxShaderQueue::AddRef(DxShaderNode* node) {
    if (node == nullptr) return;
    CriticalSection_Enter(&lock_);
    // Each reference counts the node's size again: two references to a 1000-byte shader add 2000
    // to referenced_.bytes.
    node->refCount += 1;
    referenced_.count += 1;
    referenced_.bytes += node->size;
    const uint32_t state = node->state.load(std::memory_order_relaxed);
    // A reference that returns before EndFrame has freed the objects just cancels the release,
    // without a rebuild.
    if (state == kDxShaderReleasePending) {
        node->releaseStamp = 0;
        MoveState(node, kDxShaderReleasePending, kDxShaderBuilt);
    } else if (state == kDxShaderRegistered) {
        // Only this step asks for a build, with one permit per node. In the states not named here
        // the node is queued, being built or built already, so counting the reference is enough.
        MoveState(node, kDxShaderRegistered, kDxShaderQueued);
        if (semaphore_ != nullptr) win32::ReleaseSemaphore(semaphore_, 1, nullptr);
    }
    CriticalSection_Leave(&lock_);
}

void DxShaderQueue::Release(DxShaderNode* node) {
    if (node == nullptr) return;
    CriticalSection_Enter(&lock_);
    // A Release without a matching AddRef is ignored and does not wrap the count.
    if (node->refCount > 0) {
        node->refCount -= 1;
        referenced_.count -= 1;
        referenced_.bytes -= node->size;
        // If the last reference goes while the node is still queued or being built, nothing moves
        // here; BuildOne looks at the count when it finishes and schedules the release itself.
        if (node->refCount == 0 && node->state.load(std::memory_order_relaxed) == kDxShaderBuilt) {
            // A last release in frame 10 is stamped 10 + kDxShaderReleaseDelay, and the objects
            // stay until EndFrame reaches that frame.
            node->releaseStamp = frame_ + kDxShaderReleaseDelay;
            MoveState(node, kDxShaderBuilt, kDxShaderReleasePending);
        }
    }
    CriticalSection_Leave(&lock_);
}

bool DxShaderQueue::WaitBuilt(DxShaderNode* node) {
    if (node == nullptr) return false;
    CriticalSection_Enter(&lock_);
    // Moves the node ahead of the ordinary queue. No further permit is needed: the one from AddRef
    // still counts, as BuildOne serves both lists. A node already in Building is only waited for.
    if (node->state.load(std::memory_order_relaxed) == kDxShaderQueued)
        MoveState(node, kDxShaderQueued, kDxShaderUrgent);
    CriticalSection_Leave(&lock_);
    for (;;) {
        const uint32_t state = node->state.load(std::memory_order_acquire);
        // Tested before the stop, so a finished node still reports its result while the queue
        // stops. ReleasePending counts as built because the objects still exist in that state.
        if (state == kDxShaderBuilt || state == kDxShaderReleasePending) return node->failed == 0;
        // A stopped queue builds nothing more: the waiter would poll forever.
        if (Stopping() || state == kDxShaderRegistered || state == kDxShaderFresh) return false;
        Thread_SleepMs(1);
    }
}

bool DxShaderNode_Decompress(const DxShaderNode& node, uint8_t* out) {
    // out must hold node.size bytes. LZ4 returns a negative number for malformed input, and a
    // shorter result than node.size counts as a failure too.
    const int produced = LZ4_decompress_safe(reinterpret_cast<const char*>(node.compressed), reinterpret_cast<char*>(out),
                                             static_cast<int>(node.compressedSize), static_cast<int>(node.size));
    return produced >= 0 && static_cast<uint64_t>(produced) == node.size;
}

// On success exactly one of the four pointers is set, the one for the node's kind, and its
// reference passes to the caller. All four are null after a refusal.
bool DxShaderNode_CreateObject(d3d11::ID3D11Device* device, const DxShaderNode& node, const uint8_t* bytecode,
                               const char* owner, DxShaderObjects* objects) {
    *objects = {};
    if (device == nullptr) return false;
    // The layer refuses byte code that is not of the node's kind; such a node comes from a
    // file, not from us, so it fails alone instead of stopping the program.
    if (!DxShaderBytecodeMatchesKind(bytecode, node.size, node.kind)) {
        tb::DebugPrintf("%s: shader %016llx is not valid byte code of kind %u\n", owner,
                        static_cast<unsigned long long>(node.key), node.kind);
        return false;
    }
    ScopedHeap outside(nullptr);
    switch (node.kind) {
    case kDxShaderGeometry:
        DxCheckResult(device->CreateGeometryShader(bytecode, node.size, nullptr, &objects->gs),
                      "ERROR: Failed to create Geometry Shader");
        return objects->gs != nullptr;
    case kDxShaderVertex:
        DxCheckResult(device->CreateVertexShader(bytecode, node.size, nullptr, &objects->vs),
                      "ERROR: Failed to create Vertex Shader");
        return objects->vs != nullptr;
    case kDxShaderPixel:
        DxCheckResult(device->CreatePixelShader(bytecode, node.size, nullptr, &objects->ps),
                      "ERROR: Failed to create Pixel Shader");
        return objects->ps != nullptr;
    default:
        DxCheckResult(device->CreateComputeShader(bytecode, node.size, nullptr, &objects->cs),
                      "ERROR: Failed to create Computer Shader");
        return objects->cs != nullptr;
    }
}

// The lock is held only to pick a node and to file it again. While a node is in Building the other
// methods change nothing but its reference count, so decompressing and creating can run without
// the lock and several workers can build at once. False means that both lists were empty.
bool DxShaderQueue::BuildOne(uint32_t worker) {
    CriticalSection_Enter(&lock_);
    DxShaderNode* node = lists_[kDxShaderUrgent].head;
    uint32_t from = kDxShaderUrgent;
    if (node == nullptr) {
        node = lists_[kDxShaderQueued].head;
        from = kDxShaderQueued;
    }
    if (node == nullptr) {
        CriticalSection_Leave(&lock_);
        return false;
    }
    MoveState(node, from, kDxShaderBuilding);
    CriticalSection_Leave(&lock_);

    // Vertex byte code is kept for input layouts; other kinds reuse the worker's buffer.
    const uint32_t index = worker % kDxShaderMaxWorkers;
    uint8_t* destination = nullptr;
    bool owned = false;
    // A shader too large for the shared buffer gets an allocation of its own as well, which is
    // freed after the build unless it is a vertex shader that succeeded.
    if (node->kind == kDxShaderVertex || node->size > kDxShaderWorkerBuffer) {
        destination = static_cast<uint8_t*>(std::malloc(node->size));
        owned = true;
    } else {
        // Each worker index has its own buffer, so parallel builds do not overwrite each other; it
        // is made here if Start has not done so.
        if (!buffers_[index]) buffers_[index] = std::make_unique_for_overwrite<uint8_t[]>(kDxShaderWorkerBuffer);
        destination = buffers_[index].get();
    }
    bool ok = false;
    if (destination != nullptr) {
        if (!DxShaderNode_Decompress(*node, destination)) {
            tb::DebugPrintf("DxShaderQueue: shader %016llx does not decompress to its %llu bytes\n",
                            static_cast<unsigned long long>(node->key), static_cast<unsigned long long>(node->size));
        } else {
            DxShaderObjects made{};
            ok = DxShaderNode_CreateObject(device_, *node, destination, "DxShaderQueue", &made);
            node->gs = made.gs;
            node->vs = made.vs;
            node->ps = made.ps;
            node->cs = made.cs;
        }
    }
    // The masks follow from the byte code, which stays the same for a node, so a rebuild after
    // EndFrame freed the objects keeps the earlier ones.
    if (ok && node->reflected == 0) {
        DxShaderMasks masks{};
        DxReflectShaderMasks(destination, node->size, node->kind, &masks);
        node->inputMask = masks.inputMask;
        node->srvMask[0] = masks.srvMask[0];
        node->srvMask[1] = masks.srvMask[1];
        node->uavMask = masks.uavMask;
        node->reflected = 1;
    }
    bool kept = false;
    if (ok && node->kind == kDxShaderVertex) {
        // The node takes over the allocation, and ReleaseObjects frees it later.
        node->keptBytecode = destination;
        kept = true;
    } else if (owned) {
        std::free(destination);
    }
    if (!ok) {
        // A failed node still moves on to Built below, so waiters come back with false instead of
        // polling on.
        node->failed = 1;
        failures_.fetch_add(1, std::memory_order_relaxed);
    }

    CriticalSection_Enter(&lock_);
    if (kept) {
        kept_.count += 1;
        kept_.bytes += node->size;
    }
    MoveState(node, kDxShaderBuilding, kDxShaderBuilt);
    // The last reference may have gone during the build, when Release leaves the node where it is;
    // without this step its objects would never be scheduled for release.
    if (node->refCount == 0) {
        node->releaseStamp = frame_ + kDxShaderReleaseDelay;
        MoveState(node, kDxShaderBuilt, kDxShaderReleasePending);
    }
    CriticalSection_Leave(&lock_);
    return true;
}

// The caller holds lock_, since kept_ changes here. Pointers are cleared, so a second call does
// nothing, as when Reset meets a node that EndFrame has emptied. The compressed copy stays, and a
// later AddRef can have the node built again.
void DxShaderQueue::ReleaseObjects(DxShaderNode* node) {
    ScopedHeap outside(nullptr);
    if (node->gs != nullptr) node->gs->Release();
    if (node->vs != nullptr) node->vs->Release();
    if (node->ps != nullptr) node->ps->Release();
    if (node->cs != nullptr) node->cs->Release();
    node->gs = nullptr;
    node->vs = nullptr;
    node->ps = nullptr;
    node->cs = nullptr;
    if (node->keptBytecode != nullptr) {
        kept_.count -= 1;
        kept_.bytes -= node->size;
        std::free(node->keptBytecode);
        node->keptBytecode = nullptr;
    }
}

void DxShaderQueue::EndFrame() {
    CriticalSection_Enter(&lock_);
    frame_ += 1;
    while (DxShaderNode* node = lists_[kDxShaderReleasePending].head) {
        // Nodes are appended in the order of their stamps, as frame_ only grows between resets, so
        // the first one that is not due ends the search.
        if (node->releaseStamp > frame_) break;
        ReleaseObjects(node);
        // A failed node gets another try when it is referenced again.
        node->failed = 0;
        MoveState(node, kDxShaderReleasePending, kDxShaderRegistered);
    }
    live_ = {};
    // The sum takes in every state from kDxShaderQueued on, so it depends on Fresh and Registered
    // being numbered below it.
    for (uint32_t state = kDxShaderQueued; state < kDxShaderStateCount; ++state) {
        live_.count += lists_[state].count;
        live_.bytes += lists_[state].bytes;
    }
    idle_ = {lists_[kDxShaderRegistered].count, lists_[kDxShaderRegistered].bytes};
    CriticalSection_Leave(&lock_);
}

DxShaderStateTotals DxShaderQueue::StateTotals(uint32_t state) {
    if (state >= kDxShaderStateCount) return {};
    CriticalSection_Enter(&lock_);
    const DxShaderStateTotals totals{lists_[state].count, lists_[state].bytes};
    CriticalSection_Leave(&lock_);
    return totals;
}

DxShaderStateTotals DxShaderQueue::ReferencedTotals() {
    CriticalSection_Enter(&lock_);
    const DxShaderStateTotals totals = referenced_;
    CriticalSection_Leave(&lock_);
    return totals;
}

DxShaderStateTotals DxShaderQueue::KeptVertexTotals() {
    CriticalSection_Enter(&lock_);
    const DxShaderStateTotals totals = kept_;
    CriticalSection_Leave(&lock_);
    return totals;
}

// A snapshot from the last EndFrame, like IdleTotals; StateTotals, ReferencedTotals and
// KeptVertexTotals give the current values.
DxShaderStateTotals DxShaderQueue::LiveTotals() {
    CriticalSection_Enter(&lock_);
    const DxShaderStateTotals totals = live_;
    CriticalSection_Leave(&lock_);
    return totals;
}

DxShaderStateTotals DxShaderQueue::IdleTotals() {
    CriticalSection_Enter(&lock_);
    const DxShaderStateTotals totals = idle_;
    CriticalSection_Leave(&lock_);
    return totals;
}

void DxShaderQueue::WorkerMain(void* self) {
    auto* queue = static_cast<DxShaderQueue*>(self);
    // Indices are handed out in the order the threads arrive, so a worker's index can differ from
    // the number in its thread name.
    const uint32_t index = queue->nextWorker_.fetch_add(1, std::memory_order_acq_rel) % kDxShaderMaxWorkers;
    AllocScope scope{};
    AllocScope_Push(&scope, AllocScope_Current(), kAllocScopeKindThread);
    Scheduler_SetThreadSlot(kDxShaderThreadSlotBase + index);
    while (queue->quit_.load(std::memory_order_acquire) == 0) {
        // The event is the gate for inactive workers: theirs stays clear until Stop, so they never
        // take a permit. It comes before the semaphore, because a permit taken by a closed worker
        // would leave a queued node waiting.
        win32::WaitForSingleObject(queue->events_[index], win32::INFINITE);
        if (queue->quit_.load(std::memory_order_acquire) != 0) break;
        win32::WaitForSingleObject(queue->semaphore_, win32::INFINITE);
        if (queue->quit_.load(std::memory_order_acquire) != 0) break;
        // The result can be ignored: a surplus permit finds both lists empty and the loop goes on.
        queue->BuildOne(index);
    }
    Mem_PopAllocScope(&scope);
}

bool DxShaderQueue::Start(d3d11::ID3D11Device* device, int processors) {
    if (running_) return true;
    device_ = device;
    quit_.store(0, std::memory_order_release);
    // Restarted threads must count from 0 again, or the open events would not match the intended
    // number of workers.
    nextWorker_.store(0, std::memory_order_release);
    activeWorkers_ = processors > 0 ? DxShaderQueue_WorkerCount(processors) : workerCount_;
    // Nodes queued before the start posted their permits already: the semaphore is the
    // statics' and lives from start-up on. Surplus permits only wake a worker for nothing.
    for (uint32_t i = 0; i < kDxShaderMaxWorkers; ++i) {
        // Manual-reset, so an active worker passes its gate on every round. All the threads are
        // created, but only the first activeWorkers_ events start open.
        events_[i] = win32::CreateEventA(nullptr, win32::TRUE, i < activeWorkers_ ? win32::TRUE : win32::FALSE, nullptr);
        if (!buffers_[i]) buffers_[i] = std::make_unique_for_overwrite<uint8_t[]>(kDxShaderWorkerBuffer);
    }
    // Set before the threads are created, because Stop returns at once without it and could not
    // clean up a start that failed halfway.
    running_ = true;
    bool started = semaphore_ != nullptr;
    for (uint32_t i = 0; i < kDxShaderMaxWorkers && started; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "DxShaderQueue%u", i);
        Thread_Create(&threads_[i], &DxShaderQueue::WorkerMain, this, name, kDxShaderStackSize,
                      win32::THREAD_PRIORITY_NORMAL);
        started = threads_[i].handle != nullptr;
    }
    if (!started) Stop();
    return started;
}

void DxShaderQueue::Stop() {
    if (!running_) return;
    // The flag comes before the wake-ups, as the workers test it after each of their two waits.
    // Opening the events frees the inactive workers, and the extra permits free those blocked on
    // the semaphore.
    quit_.store(1, std::memory_order_release);
    for (void* event : events_)
        if (event != nullptr) win32::SetEvent(event);
    if (semaphore_ != nullptr) win32::ReleaseSemaphore(semaphore_, 8, nullptr);
    for (sysThread& thread : threads_) {
        if (thread.handle == nullptr) continue;
        if (Thread_Join(&thread, kDxShaderStopWaitMs)) Thread_CloseHandle(&thread);
        else tb::DebugPrintf("DxShaderQueue: worker %s did not stop in time\n", thread.name);
        Thread_Reset(&thread);
    }
    for (void*& event : events_) {
        if (event != nullptr) win32::CloseHandle(event);
        event = nullptr;
    }
    for (auto& buffer : buffers_) buffer.reset();
    running_ = false;
}

void DxShaderQueue::Reset() {
    // Workers use nodes without the lock, so nothing is torn down while they run. Node pointers
    // held elsewhere, those in DxShader records included, are dead after this call.
    if (running_) return;
    CriticalSection_Enter(&lock_);
    for (auto& [key, node] : tree_) {
        // The objects and compressed copies go first, since both are reached through nodes whose
        // blocks are freed below.
        ReleaseObjects(node);
        std::free(node->compressed);
    }
    tree_.clear();
    // The list's own block goes too: a queue whose first node came after start-up (no shader
    // pack) would leave it behind at exit.
    std::vector<std::unique_ptr<DxShaderNode[]>>().swap(blocks_);
    for (List& list : lists_) list = {};
    referenced_ = kept_ = live_ = idle_ = {};
    frame_ = 1;
    failures_.store(0, std::memory_order_relaxed);
    quit_.store(0, std::memory_order_release);
    device_ = nullptr;
    CriticalSection_Leave(&lock_);
}

namespace {

DxShaderQueue& ShaderQueueObject() {
    static DxShaderQueue queue;
    return queue;
}

} // namespace

void DxShaderQueue_SetupStatics() {
    DxShaderQueue& queue = ShaderQueueObject();
    // Setup happens once; later calls find it done, so DxGetShaderQueue can come through here
    // every time.
    if (!queue.StaticsMade()) queue.SetupStatics(DxProcessorCount());
}

DxShaderQueue& DxGetShaderQueue() {
    DxShaderQueue_SetupStatics();
    return ShaderQueueObject();
}

void DxShader_CreateFromBytecode(DxShader* shader, const void* bytecode, size_t size) {
    DxShaderQueue& queue = DxGetShaderQueue();
    // On an early return the shader record keeps the node it had.
    if (shader == nullptr || bytecode == nullptr || size == 0 || size > kDxShaderMaxBytecode || queue.Stopping())
        return;
    // The lookup, the insert and the reference sit inside one Lock and Unlock pair, although each
    // of those calls also enters lock_ by itself.
    queue.Lock();
    const uint64_t key = DxShader_Key(bytecode, size);
    DxShaderNode* node = queue.Find(key);
    // Compression is needed only for byte code seen for the first time; a known key goes straight
    // to AddRef.
    if (node == nullptr) {
        // The bounded size: small inputs can grow past twice their size.
        const int capacity = LZ4_compressBound(static_cast<int>(size));
        auto* packed = static_cast<char*>(std::malloc(static_cast<size_t>(capacity)));
        const int packedSize = packed != nullptr ? LZ4_compress_default(static_cast<const char*>(bytecode), packed,
                                                                        static_cast<int>(size), capacity)
                                                 : 0;
        // LZ4 reports failure as 0, the same value a failed allocation gives above, so one test
        // covers both.
        if (packedSize > 0)
            node = queue.Insert(shader->kind, key, packed, static_cast<uint32_t>(packedSize), size);
        else
            tb::DebugPrintf("DxShader: byte code of %zu bytes could not be compressed\n", size);
        // Insert has made its own copy, so the scratch buffer goes in every case, and free accepts
        // null.
        std::free(packed);
    }
    if (node != nullptr) {
        // The shader's reference; on a Registered node it also starts the build, which
        // DxShader_WaitBuilt can then wait for.
        queue.AddRef(node);
        shader->node = node;
    }
    queue.Unlock();
}

void DxShader_Reset(DxShader* shader) {
    if (shader == nullptr || shader->node == nullptr) return;
    DxShaderNode* node = shader->node;
    // Cleared before the release, so a second reset of the same record gives back nothing twice.
    shader->node = nullptr;
    DxGetShaderQueue().Release(node);
}

void DxShader_AddRef(DxShaderNode* node) {
    DxGetShaderQueue().AddRef(node);
}

void DxShader_Release(DxShaderNode* node) {
    DxGetShaderQueue().Release(node);
}

bool DxShader_WaitBuilt(DxShader* shader) {
    // A record without a node gives false, as WaitBuilt refuses null.
    return shader != nullptr && DxGetShaderQueue().WaitBuilt(shader->node);
}
