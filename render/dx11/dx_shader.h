// Shader nodes and the shader compile queue. Every distinct byte code is one node, keyed by a
// 64-bit hash and kept LZ4-compressed; taking the first reference queues the node, a worker
// decompresses it, creates the Direct3D object and reflects its slot masks, and the object is
// released by the render thread four presents after the last reference went.
//
//   DxShader shader{kDxShaderPixel, nullptr};
//   DxShader_CreateFromBytecode(&shader, bytes, size); // returns at once
//   DxShader_WaitBuilt(&shader);                       // promotes and waits
//   ... shader.node->ps ...
//   DxShader_Reset(&shader);
//
// Node and list state is guarded by the queue's re-entrant lock; waiters poll the state word.
#pragma once

#include "core/threads/critical_section.h"
#include "core/threads/thread.h"
#include "shim/d3d11/device.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

enum eDxShaderKind : uint8_t {
    kDxShaderCompute = 0,
    kDxShaderPixel = 1,
    kDxShaderVertex = 2,
    kDxShaderGeometry = 3,
};

enum eDxShaderState : uint32_t {
    kDxShaderFresh = 0,
    kDxShaderRegistered = 1,
    kDxShaderQueued = 2,
    kDxShaderUrgent = 3,
    kDxShaderBuilding = 4,
    kDxShaderBuilt = 5,
    kDxShaderReleasePending = 6,
    kDxShaderStateCount = 7,
};

constexpr uint32_t kDxShaderNodeBlock = 4096;
constexpr uint32_t kDxShaderMaxWorkers = 4;
constexpr size_t kDxShaderWorkerBuffer = size_t{8} << 20;
constexpr uint64_t kDxShaderReleaseDelay = 4;
/// Byte code past this size is refused: no shader comes near it, and sizes come from files.
constexpr uint64_t kDxShaderMaxBytecode = uint64_t{64} << 20;
constexpr uint32_t kDxVertexInputSemantics = 16;

struct DxShaderNode {
    DxShaderNode* next;
    DxShaderNode* prev;
    uint64_t key;
    int32_t refCount;
    std::atomic<uint32_t> state; // eDxShaderState; waiters read it without the lock
    uint64_t releaseStamp;
    uint8_t kind;
    uint8_t reflected;
    /// The byte code did not decompress to its size or the device refused it: built with no
    /// object, so waiters do not wait forever.
    uint8_t failed;
    uint8_t* compressed;
    uint32_t compressedSize;
    uint64_t size;
    uint32_t inputMask;
    uint64_t srvMask[2];
    uint32_t uavMask;
    uint8_t* keptBytecode; // vertex shaders, while the object exists
    d3d11::ID3D11GeometryShader* gs;
    d3d11::ID3D11VertexShader* vs;
    d3d11::ID3D11PixelShader* ps;
    d3d11::ID3D11ComputeShader* cs;
};

/// What users hold: a kind and its node (null when empty).
struct DxShader {
    uint8_t kind;
    DxShaderNode* node;
};

/// Masks a shader's reflection gives: vertex inputs (vertex shaders), shader-resource slots
/// (128 bits) and unordered-access slots (32 bits).
struct DxShaderMasks {
    uint32_t inputMask;
    uint64_t srvMask[2];
    uint32_t uavMask;
};
/// Reflects byte code; false (masks zero) when reflection refuses it.
bool DxReflectShaderMasks(const void* bytecode, size_t size, uint8_t kind, DxShaderMasks* masks);
/// The byte code parses as the layer's format and is a program of the node kind.
bool DxShaderBytecodeMatchesKind(const void* bytecode, size_t size, uint8_t kind);
/// The vertex-input bit of a semantic (name and index), or -1.
int DxVertexInputBit(const char* semantic, uint32_t index);

/// The Direct3D object of one shader: the member of its kind, the others null.
struct DxShaderObjects {
    d3d11::ID3D11GeometryShader* gs;
    d3d11::ID3D11VertexShader* vs;
    d3d11::ID3D11PixelShader* ps;
    d3d11::ID3D11ComputeShader* cs;
};
/// Unpacks a node's byte code into `out` (room for node.size bytes); false when the block does
/// not give exactly that size.
bool DxShaderNode_Decompress(const DxShaderNode& node, uint8_t* out);
/// Creates the object of the node's kind from its unpacked byte code into `objects`. Byte code
/// of another kind comes from a file: it is logged under `owner` and never reaches the device.
/// False when no object was made.
bool DxShaderNode_CreateObject(d3d11::ID3D11Device* device, const DxShaderNode& node, const uint8_t* bytecode,
                               const char* owner, DxShaderObjects* objects);

/// 2 .. 4 workers: processors - 2, clamped.
uint32_t DxShaderQueue_WorkerCount(int processors);

struct DxShaderStateTotals {
    uint32_t count;
    uint64_t bytes;
};

class DxShaderQueue {
public:
    DxShaderQueue();
    ~DxShaderQueue();
    DxShaderQueue(const DxShaderQueue&) = delete;
    DxShaderQueue& operator=(const DxShaderQueue&) = delete;

    /// The start-up row's work, once: the four worker records and their four wake events
    /// cleared, the semaphore (initial 0, maximum 0x7FFFFFFF; null when it cannot be made) and
    /// the lock "DxShaderQueue::mLock" (spin 4000) made, the queue state cleared and the worker
    /// count set from the processor count.
    void SetupStatics(int processors);
    bool StaticsMade() const { return staticsMade_; }
    void* Semaphore() const { return semaphore_; }
    const char* SemaphoreName() const { return kSemaphoreName; }
    const sysCriticalSection& LockRecord() const { return lock_; }
    uint32_t WorkerCount() const { return workerCount_; }

    /// Starts the workers over `device` with the statics' semaphore (the first WorkerCount()
    /// run, the others stay parked; processors > 0 counts those instead). False when a thread
    /// could not start or there is no semaphore.
    bool Start(d3d11::ID3D11Device* device, int processors = 0);
    /// Stops the workers (up to 2 s each); nodes stay registered, queued nodes unbuilt.
    void Stop();
    bool Running() const { return running_; }
    /// True while Stop runs or after it: creations leave handles empty, waits give up.
    bool Stopping() const { return quit_.load(std::memory_order_acquire) != 0; }

    /// The node of `key`, registering a copy of the compressed data when the key is new
    /// (`*created` tells which). Null for a kind above 3 or sizes past the limit.
    DxShaderNode* Insert(uint8_t kind, uint64_t key, const void* compressed, uint32_t compressedSize,
                         uint64_t size, bool* created = nullptr);
    DxShaderNode* Find(uint64_t key);
    void AddRef(DxShaderNode* node);
    void Release(DxShaderNode* node);
    /// Promotes a queued node to urgent, then polls every 1 ms until it is built. False when
    /// the node failed to build or the queue stopped first.
    bool WaitBuilt(DxShaderNode* node);
    /// Builds the next node (urgent first) with worker `worker`'s buffer; false when none was
    /// queued. The workers' loop; tests drive it directly.
    bool BuildOne(uint32_t worker);
    /// Render thread, after each present: releases objects whose stamp has come.
    void EndFrame();

    void MoveState(DxShaderNode* node, uint32_t from, uint32_t to);
    void Lock() { CriticalSection_Enter(&lock_); }
    void Unlock() { CriticalSection_Leave(&lock_); }

    uint64_t FrameCounter() const { return frame_; }
    DxShaderStateTotals StateTotals(uint32_t state);
    DxShaderStateTotals ReferencedTotals();
    DxShaderStateTotals KeptVertexTotals();
    /// Nodes not in state 1, and nodes in state 1, as of the last EndFrame.
    DxShaderStateTotals LiveTotals();
    DxShaderStateTotals IdleTotals();
    uint32_t ActiveWorkers() const { return activeWorkers_; }
    uint64_t BuildFailures() const { return failures_.load(std::memory_order_relaxed); }
    /// Time binders spent waiting for shaders to be built, in microseconds (any thread).
    void AddWaitMicroseconds(uint64_t us) { waitMicroseconds_.fetch_add(us, std::memory_order_relaxed); }
    uint64_t WaitMicroseconds() const { return waitMicroseconds_.load(std::memory_order_relaxed); }
    /// The device objects are made on (the one given to Start, or by SetDevice for tests).
    void SetDevice(d3d11::ID3D11Device* device) { device_ = device; }
    d3d11::ID3D11Device* Device() const { return device_; }
    /// Releases every object, frees every node and block: back to a fresh queue. Not running.
    void Reset();

private:
    struct List {
        DxShaderNode* head;
        DxShaderNode* tail;
        uint32_t count;
        uint64_t bytes;
    };
    static void WorkerMain(void* self);
    void Unlink(DxShaderNode* node, uint32_t state);
    void Append(DxShaderNode* node, uint32_t state);
    void ReleaseObjects(DxShaderNode* node);

    static constexpr const char* kSemaphoreName = "DxShaderQueue::mSempahore";
    sysCriticalSection lock_ = {};
    bool staticsMade_ = false;
    uint32_t workerCount_ = 2;
    void* semaphore_ = nullptr; // the statics' own: it outlives every Stop
    void* events_[kDxShaderMaxWorkers] = {};
    sysThread threads_[kDxShaderMaxWorkers] = {};
    std::unique_ptr<uint8_t[]> buffers_[kDxShaderMaxWorkers];
    std::atomic<uint32_t> nextWorker_{0};
    uint32_t activeWorkers_ = 0;
    bool running_ = false;
    std::atomic<uint32_t> quit_{0};
    uint64_t frame_ = 1;
    d3d11::ID3D11Device* device_ = nullptr;
    std::map<uint64_t, DxShaderNode*> tree_;
    List lists_[kDxShaderStateCount] = {};
    DxShaderStateTotals referenced_ = {};
    DxShaderStateTotals kept_ = {};
    DxShaderStateTotals live_ = {};
    DxShaderStateTotals idle_ = {};
    std::vector<std::unique_ptr<DxShaderNode[]>> blocks_;
    std::atomic<uint64_t> failures_{0};
    std::atomic<uint64_t> waitMicroseconds_{0};
};

/// Start-up's row: the queue's statics (DxShaderQueue::SetupStatics), before any device.
void DxShaderQueue_SetupStatics();
/// The queue; its statics are made first when start-up's row has not run (tests).
DxShaderQueue& DxGetShaderQueue();

/// Registers the byte code under its key when new, takes a reference and points the handle
/// at the node. Nothing for a null handle, empty byte code or a stopping queue.
void DxShader_CreateFromBytecode(DxShader* shader, const void* bytecode, size_t size);
void DxShader_Reset(DxShader* shader);
void DxShader_AddRef(DxShaderNode* node);
void DxShader_Release(DxShaderNode* node);
bool DxShader_WaitBuilt(DxShader* shader);
/// The low 64 bits of MurmurHash3 x64 128 (seed 0) of the byte code.
uint64_t DxShader_Key(const void* bytecode, size_t size);
