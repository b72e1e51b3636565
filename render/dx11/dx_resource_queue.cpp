/*
 * Moves creation requests from the pushing threads to one worker through linked lists of pooled
 * nodes. A push takes a node from a free list, fills it, appends it to the pending list of its
 * kind and posts one semaphore permit. The worker spends a permit, waits for the active event and
 * lets ProcessOne pop a node, call the registered creator and give the node back. lock_ guards the
 * lists and counters, while creators and abandon callbacks run outside it. Stop asks the thread to
 * end and then hands whatever is still pending to the abandon callbacks.
 */
#include "render/dx11/dx_resource_queue.h"

#include "core/memory/alloc_scope.h"
#include "core/memory/heap_stack.h"
#include "core/system/debug_output.h"
#include "core/threads/scheduler.h"
#include "render/dx11/dx_check.h"
#include "shim/win32/exception.h"
#include "shim/win32/handle.h"
#include "shim/win32/sync.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {
// ThreadMain registers under this slot; the shader workers number theirs from 12 upward, so 11
// stays clear of them.
constexpr uint32_t kDxResourceQueueSlot = 11;
} // namespace

DxResourceQueue::DxResourceQueue() {
    // Process-long records: their system objects stay outside the engine heaps.
    ScopedHeap outside(nullptr);
    Semaphore_Init(&semaphore_, nullptr, "DxTextureQueue::mSempahore", 0x7FFFFFFF);
    // Manual-reset and initially clear: the thread creates nothing before the first
    // SetActive(true), and then passes for item after item until SetActive(false).
    active_ = win32::CreateEventA(nullptr, 1, 0, nullptr);
    CriticalSection_Init(&lock_, "DxTextureQueue::mLock", kCriticalSectionSpinRender);
}

DxResourceQueue::~DxResourceQueue() {
    // Stop also runs AbandonAll, which walks nodes inside the blocks and enters lock_, so both
    // must outlive it.
    Stop();
    for (uint32_t i = 0; i < blockCount_; ++i) std::free(blocks_[i]);
    std::free(blocks_);
    CriticalSection_Destroy(&lock_);
    if (active_ != nullptr) win32::CloseHandle(active_);
    Semaphore_Close(&semaphore_);
}

void DxResourceQueue::SetCreators(DxQueuedBufferCreator buffer, DxQueuedTextureCreator texture,
                                  DxQueuedBufferAbandon abandonBuffer, DxQueuedTextureAbandon abandonTexture) {
    // The four pointers change under one lock, so ProcessOne copies a matching set.
    ScopedCriticalSection guard(&lock_);
    createBuffer_ = buffer;
    createTexture_ = texture;
    abandonBuffer_ = abandonBuffer;
    abandonTexture_ = abandonTexture;
}

// The caller holds lock_. An empty free list grows by a whole block: the 16385th buffer queued at
// once brings a second block of 16384 nodes. Only the array of block pointers is reallocated; the
// nodes keep their addresses, which the lists depend on.
DxResourceQueue::Node* DxResourceQueue::TakeFree(List& freeList, uint32_t block) {
    if (freeList.head == nullptr) {
        // Blocks are never returned: the steady state allocates nothing.
        auto* nodes = static_cast<Node*>(std::calloc(block, sizeof(Node)));
        auto** blocks = static_cast<Node**>(std::realloc(blocks_, (blockCount_ + 1) * sizeof(Node*)));
        if (nodes == nullptr || blocks == nullptr) DxRaiseFatal("DxResourceQueue: no memory for queue nodes");
        blocks_ = blocks;
        blocks_[blockCount_++] = nodes;
        for (uint32_t i = 0; i < block; ++i) Append(freeList, &nodes[i]);
    }
    return PopFront(freeList);
}

void DxResourceQueue::Append(List& list, Node* node) {
    node->next = nullptr;
    node->previous = list.tail;
    if (list.tail != nullptr)
        list.tail->next = node;
    else
        list.head = node;
    list.tail = node;
}

DxResourceQueue::Node* DxResourceQueue::PopFront(List& list) {
    Node* node = list.head;
    if (node == nullptr) return nullptr;
    list.head = node->next;
    // Taking the last node must clear the tail too, or the next Append would link behind a node
    // that has left the list.
    if (list.head != nullptr)
        list.head->previous = nullptr;
    else
        list.tail = nullptr;
    node->next = node->previous = nullptr;
    return node;
}

bool DxResourceQueue::PushBuffer(DxBuffer* buffer) {
    // quit_ starts at 0, so a push before Start is accepted and waits with its permit.
    if (buffer == nullptr || Stopping()) return false;
    {
        ScopedCriticalSection guard(&lock_);
        Node* node = TakeFree(freeBuffers_, kBufferBlock);
        node->kind = 1;
        node->record = buffer;
        node->subresourceCount = 0;
        Append(pendingBuffers_, node);
        ++queuedBuffers_;
    }
    // One permit per item, posted once the node is linked, so a permit never runs ahead of its
    // item.
    Semaphore_Release(&semaphore_);
    return true;
}

bool DxResourceQueue::PushTexture(DxTexture* texture, const d3d11::D3D11_TEXTURE2D_DESC* desc,
                                  const d3d11::D3D11_SUBRESOURCE_DATA* subresources) {
    if (texture == nullptr || Stopping() || desc == nullptr || subresources == nullptr) return false;
    // A node holds 16 records; a texture with more mips would overrun it.
    if (desc->MipLevels == 0 || desc->MipLevels > kMaxSubresources) {
        tb::DebugPrintf("DxTextureQueue::PushTexture: %u mip levels cannot be queued\n", desc->MipLevels);
        return false;
    }
    {
        ScopedCriticalSection guard(&lock_);
        Node* node = TakeFree(freeTextures_, kTextureBlock);
        node->kind = 2;
        node->record = texture;
        node->desc = *desc;
        node->subresourceCount = desc->MipLevels;
        // Only the records are copied. Their pSysMem pointers still lead to the caller's memory,
        // which must stay valid until the creator has used it. With 5 mip levels the first 5
        // records are written and the others keep old contents, so readers must go by
        // subresourceCount.
        std::memcpy(node->subresources, subresources, desc->MipLevels * sizeof(*subresources));
        Append(pendingTextures_, node);
        ++queuedTextures_;
    }
    Semaphore_Release(&semaphore_);
    return true;
}

void DxResourceQueue::SetActive(bool active) {
    if (active_ == nullptr) return;
    if (active)
        win32::SetEvent(active_);
    else
        win32::ResetEvent(active_);
}

bool DxResourceQueue::IsActive() {
    // The zero timeout makes this a test without waiting, and a manual-reset event is not consumed
    // by it.
    return active_ != nullptr && win32::WaitForSingleObject(active_, 0) == win32::WAIT_OBJECT_0;
}

bool DxResourceQueue::ProcessOne() {
    Node* node = nullptr;
    DxQueuedBufferCreator createBuffer;
    DxQueuedTextureCreator createTexture;
    DxQueuedBufferAbandon abandonBuffer;
    DxQueuedTextureAbandon abandonTexture;
    {
        ScopedCriticalSection guard(&lock_);
        // Counts picks, empty ones included, and decides which list goes first: at 1, 2 and 4 the
        // buffers, at 3 and 7 the textures. The other list is the fallback, so a permit still
        // finds work when only one kind is pending.
        ++processed_;
        const bool preferBuffer = (processed_ & 3) != 3;
        List& first = preferBuffer ? pendingBuffers_ : pendingTextures_;
        List& second = preferBuffer ? pendingTextures_ : pendingBuffers_;
        node = PopFront(first);
        if (node == nullptr) node = PopFront(second);
        createBuffer = createBuffer_;
        createTexture = createTexture_;
        abandonBuffer = abandonBuffer_;
        abandonTexture = abandonTexture_;
    }
    if (node == nullptr) return false;
    // The node is on no list now and belongs to this call, so it is read without the lock and a
    // slow creation does not hold up pushes.
    if (node->kind == 1) {
        auto* buffer = static_cast<DxBuffer*>(node->record);
        if (createBuffer != nullptr)
            createBuffer(buffer);
        else if (abandonBuffer != nullptr)
            abandonBuffer(buffer);
    } else {
        auto* texture = static_cast<DxTexture*>(node->record);
        if (createTexture != nullptr)
            createTexture(texture, node->desc, node->subresources, node->subresourceCount);
        else if (abandonTexture != nullptr)
            abandonTexture(texture);
    }
    ScopedCriticalSection guard(&lock_);
    const bool buffer = node->kind == 1;
    node->record = nullptr;
    // Back at the front of its free list: the next push reuses a warm node.
    List& freeList = buffer ? freeBuffers_ : freeTextures_;
    // Append adds only at the tail, so the links are set by hand here; an empty list needs its
    // tail set as well.
    node->previous = nullptr;
    node->next = freeList.head;
    if (freeList.head != nullptr) freeList.head->previous = node;
    freeList.head = node;
    if (freeList.tail == nullptr) freeList.tail = node;
    // The count drops only after the creator has returned, so QueuedBuffers and QueuedTextures
    // include the item being created.
    if (buffer)
        --queuedBuffers_;
    else
        --queuedTextures_;
    return true;
}

void DxResourceQueue::AbandonAll() {
    List buffers{};
    List textures{};
    {
        ScopedCriticalSection guard(&lock_);
        // Both lists are detached in one step, so the callbacks below can run without the lock on
        // nodes that no push or pick can reach.
        buffers = pendingBuffers_;
        textures = pendingTextures_;
        pendingBuffers_ = {};
        pendingTextures_ = {};
        queuedBuffers_ = 0;
        queuedTextures_ = 0;
    }
    // Whoever waits for these must not wait forever: their records learn they will not come.
    for (Node* node = buffers.head; node != nullptr; node = node->next)
        if (abandonBuffer_ != nullptr) abandonBuffer_(static_cast<DxBuffer*>(node->record));
    for (Node* node = textures.head; node != nullptr; node = node->next)
        if (abandonTexture_ != nullptr) abandonTexture_(static_cast<DxTexture*>(node->record));
    // The nodes go back to the free lists for use after another Start; their memory stays with
    // blocks_.
    ScopedCriticalSection guard(&lock_);
    while (Node* node = PopFront(buffers)) Append(freeBuffers_, node);
    while (Node* node = PopFront(textures)) Append(freeTextures_, node);
}

bool DxResourceQueue::Start() {
    if (started_) return true;
    // Cleared before the thread exists: after an earlier Stop, ThreadMain would otherwise leave
    // its loop at once.
    quit_.store(0, std::memory_order_release);
    Thread_Create(&thread_, &DxResourceQueue::ThreadMain, this, "DxResourceQueue", kStackSize,
                  win32::THREAD_PRIORITY_NORMAL);
    if (thread_.handle == nullptr) return false;
    started_ = true;
    return true;
}

bool DxResourceQueue::Stop() {
    // The flag is set before the wake-ups. The thread may be blocked on the semaphore or on the
    // event, so both are signalled, and it tests the flag after each wait.
    quit_.store(1, std::memory_order_release);
    bool ended = true;
    if (started_) {
        SetActive(true);
        Semaphore_Release(&semaphore_);
        ended = Thread_Join(&thread_, kStopWaitMs);
        if (ended) {
            Thread_CloseHandle(&thread_);
            started_ = false;
        }
    }
    // Runs even when the thread was never started, so items pushed before Start are let go too.
    AbandonAll();
    return ended;
}

void DxResourceQueue::ThreadMain(void* self) {
    auto* queue = static_cast<DxResourceQueue*>(self);
    AllocScope scope{};
    AllocScope_Push(&scope, AllocScope_Current(), kAllocScopeKindThread);
    Scheduler_SetThreadSlot(kDxResourceQueueSlot);
    // What the driver allocates for the resources is its own, not the engine heaps'.
    ScopedHeap outside(nullptr);
    while (!queue->Stopping()) {
        // The permit comes first and the event second: an empty queue sleeps on the semaphore, and
        // a permit already taken is held at the event until the queue is active, then pays for one
        // ProcessOne.
        Semaphore_Wait(&queue->semaphore_);
        if (queue->Stopping()) break;
        win32::WaitForSingleObject(queue->active_, win32::INFINITE);
        if (queue->Stopping()) break;
        queue->ProcessOne();
    }
    Mem_PopAllocScope(&scope);
}

uint32_t DxResourceQueue::QueuedBuffers() {
    ScopedCriticalSection guard(&lock_);
    return queuedBuffers_;
}

uint32_t DxResourceQueue::QueuedTextures() {
    ScopedCriticalSection guard(&lock_);
    return queuedTextures_;
}

uint64_t DxResourceQueue::Processed() {
    ScopedCriticalSection guard(&lock_);
    return processed_;
}

DxResourceQueue& DxGetResourceQueue() {
    static DxResourceQueue queue;
    return queue;
}

bool DxResourceQueue::WaitPending(const std::atomic<uint8_t>* pending) const {
    // No flag means nothing to wait for. Below, the flag is tested before Stopping, so an item
    // finished before the stop still gives true.
    if (pending == nullptr) return true;
    while (pending->load(std::memory_order_acquire) != 0) {
        if (Stopping()) return false;
        usleep(1000);
    }
    return true;
}

bool DxResourceQueue_WaitPending(const std::atomic<uint8_t>* pending) {
    return DxGetResourceQueue().WaitPending(pending);
}
