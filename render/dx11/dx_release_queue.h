// Deferred releases and minimum-LOD requests: what the GPU may still read is released frames
// later, and texture LOD clamps reach the immediate context on the render thread.
//
// DxReleaseQueue: four frame slots; Release/Free queue into slot (counter & 3) from any thread
// without a lock; EndFrame (render thread, after each present) empties slot (counter + 1) & 3
// and advances the counter, so an object queued while the counter is c is released by the
// fourth EndFrame after it. A slot that fills up spills into an overflow list (under a lock):
// a release is never dropped.
//
// DxBufferQueue: a double list of 4096 request nodes; RequestMinLod (any thread but the render
// thread) fills the write list, ApplyPending (render thread, after each present) swaps the lists
// and applies the read list in request order.
//
//   DxGetReleaseQueue().Release(view);   // view->Release() four presents from now
//   DxGetBufferQueue().RequestMinLod(texture, 2.0f);
#pragma once

#include "core/threads/critical_section.h"
#include "shim/d3d11/com.h"
#include "shim/d3d11/context.h"

#include <atomic>
#include <cstdint>
#include <vector>

class DxReleaseQueue {
public:
    static constexpr uint32_t kSlots = 4;
    static constexpr uint32_t kDefaultCapacity = 262144;

    explicit DxReleaseQueue(uint32_t capacity = kDefaultCapacity);
    ~DxReleaseQueue();
    DxReleaseQueue(const DxReleaseQueue&) = delete;
    DxReleaseQueue& operator=(const DxReleaseQueue&) = delete;

    /// Queues `object->Release()` in the current slot; null does nothing. Any thread.
    void Release(dxgi::IUnknown* object);
    /// Queues `std::free(block)` in the current slot; null does nothing. Any thread.
    void Free(void* block);
    /// Empties the slot after the current one and advances the counter. Render thread (or the
    /// main thread while the render thread is idle).
    void EndFrame();
    /// Four EndFrames: everything queued so far is released.
    void Flush();

    uint32_t FrameCounter() const { return counter_.load(std::memory_order_acquire); }
    /// Objects and blocks waiting in slot `slot` (overflow included).
    uint32_t Pending(uint32_t slot) const;
    /// Entries that did not fit their slot and went to its overflow list.
    uint64_t Overflowed() const { return overflowed_.load(std::memory_order_relaxed); }

private:
    struct Slot {
        std::atomic<uint32_t> objectCount;
        std::atomic<uint32_t> blockCount;
        std::atomic<dxgi::IUnknown*>* objects;
        std::atomic<void*>* blocks;
        std::vector<dxgi::IUnknown*> objectOverflow; // under overflowLock_
        std::vector<void*> blockOverflow;
    };
    template <typename T>
    void Queue(std::atomic<uint32_t>& count, std::atomic<T*>* entries, std::vector<T*>& overflow, T* value);
    bool Ensure();

    uint32_t capacity_;
    Slot slots_[kSlots];
    std::atomic<uint32_t> counter_{0};
    std::atomic<uint64_t> overflowed_{0};
    std::atomic<bool> ready_{false};
    sysCriticalSection overflowLock_;
};

class DxBufferQueue {
public:
    static constexpr uint32_t kNodes = 4096;

    DxBufferQueue();
    ~DxBufferQueue();
    DxBufferQueue(const DxBufferQueue&) = delete;
    DxBufferQueue& operator=(const DxBufferQueue&) = delete;

    /// Queues SetResourceMinLOD(resource, lod) for the next ApplyPending. While every node is
    /// taken it waits 1 ms at a time for the render thread to hand nodes back (on the render
    /// thread itself it applies the queued requests first).
    void RequestMinLod(d3d11::ID3D11Resource* resource, float lod);
    /// Applies the requests made before the call, in order. Render thread.
    void ApplyPending(d3d11::ID3D11DeviceContext* context);
    uint32_t Queued();

private:
    struct Node {
        Node* next;
        d3d11::ID3D11Resource* resource;
        float lod;
    };
    struct List {
        Node* head;
        Node* tail;
    };

    sysCriticalSection lock_;
    Node nodes_[kNodes];
    Node* free_ = nullptr;
    List lists_[2] = {};
    uint32_t write_ = 0; // the list being filled
    uint32_t queued_ = 0;
};

DxReleaseQueue& DxGetReleaseQueue();
DxBufferQueue& DxGetBufferQueue();

/// The per-present housekeeping of the render thread: minimum-LOD requests, then the release
/// ring's advance (the shader queue's releases follow with its own step).
void DxPresentHousekeeping(d3d11::ID3D11DeviceContext* context);
