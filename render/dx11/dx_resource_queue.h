// The resource creation queue: GPU buffers and textures with initial data are described on the
// main thread or by loading code and created on the thread "DxResourceQueue", which works only
// while the render thread is not executing command lists (it sets the queue active around its
// waits and presents). One item per wake-up; three picks of four prefer a buffer.
//
//   DxResourceQueue& queue = DxGetResourceQueue();
//   queue.SetCreators(&CreateQueuedBuffer, &CreateQueuedTexture); // the buffer and texture code
//   queue.Start();
//   queue.PushBuffer(buffer);                       // created later; waiters poll its pending flag
//   DxResourceQueue_WaitPending(&buffer->pending);  // 1 ms polls, ends when the queue stops
#pragma once

#include "core/threads/critical_section.h"
#include "core/threads/semaphore.h"
#include "core/threads/thread.h"
#include "shim/d3d11/d3d11_types.h"

#include <atomic>
#include <cstdint>

struct DxBuffer;
struct DxTexture;

/// Creates a queued buffer and clears its pending flag.
using DxQueuedBufferCreator = void (*)(DxBuffer* buffer);
/// Creates a queued texture from the copied description and subresource records.
using DxQueuedTextureCreator = void (*)(DxTexture* texture, const d3d11::D3D11_TEXTURE2D_DESC& desc,
                                        const d3d11::D3D11_SUBRESOURCE_DATA* subresources, uint32_t count);
/// What happens to an item the queue drops at its stop: the record is marked failed/ready so
/// that nobody waits for it forever.
using DxQueuedBufferAbandon = void (*)(DxBuffer* buffer);
using DxQueuedTextureAbandon = void (*)(DxTexture* texture);

class DxResourceQueue {
public:
    static constexpr uint32_t kMaxSubresources = 16;
    static constexpr uint32_t kBufferBlock = 16384;
    static constexpr uint32_t kTextureBlock = 4096;
    static constexpr int32_t kStackSize = 64 * 1024;
    static constexpr uint32_t kStopWaitMs = 2000;

    DxResourceQueue();
    ~DxResourceQueue();
    DxResourceQueue(const DxResourceQueue&) = delete;
    DxResourceQueue& operator=(const DxResourceQueue&) = delete;

    /// The creation routines of the buffer and texture code (null: items are abandoned).
    void SetCreators(DxQueuedBufferCreator buffer, DxQueuedTextureCreator texture,
                     DxQueuedBufferAbandon abandonBuffer = nullptr, DxQueuedTextureAbandon abandonTexture = nullptr);

    /// Queues a buffer's creation. False (nothing queued) for null or while stopping. Any thread.
    bool PushBuffer(DxBuffer* buffer);
    /// Queues a texture's creation with its description and MipLevels subresource records
    /// (copied). False for null, while stopping, without data, or beyond 16 subresources; the
    /// caller then treats the texture as ready (without data) or refuses it (too many).
    bool PushTexture(DxTexture* texture, const d3d11::D3D11_TEXTURE2D_DESC* desc,
                     const d3d11::D3D11_SUBRESOURCE_DATA* subresources);
    /// Sets or clears the active event (render thread).
    void SetActive(bool active);
    bool IsActive();

    /// Starts "DxResourceQueue" (64 KiB stack, normal priority).
    bool Start();
    /// Sets the quit flag, wakes the thread and waits up to 2 s for it; items still queued are
    /// abandoned. True when the thread ended.
    bool Stop();
    bool Stopping() const { return quit_.load(std::memory_order_acquire) != 0; }
    /// Started and not stopping: what is pushed now will be made.
    bool Running() const { return started_ && !Stopping(); }

    /// Creates one queued item (the thread's step; tests call it directly). False when none.
    bool ProcessOne();

    /// Polls `pending` every 1 ms until it is 0 (true), or until the queue stops (false).
    bool WaitPending(const std::atomic<uint8_t>* pending) const;

    uint32_t QueuedBuffers();
    uint32_t QueuedTextures();
    uint64_t Processed();

private:
    struct Node {
        Node* next;
        Node* previous;
        uint32_t kind; // 1 buffer, 2 texture
        void* record;
        uint32_t subresourceCount;
        d3d11::D3D11_SUBRESOURCE_DATA subresources[kMaxSubresources];
        d3d11::D3D11_TEXTURE2D_DESC desc;
    };
    struct List {
        Node* head;
        Node* tail;
    };
    static void ThreadMain(void* self);
    Node* TakeFree(List& freeList, uint32_t block);
    static void Append(List& list, Node* node);
    static Node* PopFront(List& list);
    void AbandonAll();

    sysThread thread_{};
    bool started_ = false;
    sysSemaphore semaphore_{};
    win32::HANDLE active_ = nullptr; // manual-reset
    sysCriticalSection lock_;
    std::atomic<uint8_t> quit_{0};
    uint64_t processed_ = 0;
    List freeBuffers_{}, pendingBuffers_{}, freeTextures_{}, pendingTextures_{};
    uint32_t queuedBuffers_ = 0;
    uint32_t queuedTextures_ = 0;
    Node** blocks_ = nullptr; // every node block, freed at destruction
    uint32_t blockCount_ = 0;
    DxQueuedBufferCreator createBuffer_ = nullptr;
    DxQueuedTextureCreator createTexture_ = nullptr;
    DxQueuedBufferAbandon abandonBuffer_ = nullptr;
    DxQueuedTextureAbandon abandonTexture_ = nullptr;
};

DxResourceQueue& DxGetResourceQueue();

/// The process queue's WaitPending.
bool DxResourceQueue_WaitPending(const std::atomic<uint8_t>* pending);
