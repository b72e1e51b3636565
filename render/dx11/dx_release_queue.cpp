/*
 * Holds back releases for several presents and carries minimum-LOD requests over to the render
 * thread. Producers pick a frame slot from the shared counter and claim entries in its tables with
 * atomic operations, turning to a locked vector when a table is full; EndFrame drains the oldest
 * slot and then advances the counter. LOD requests travel in nodes from a fixed pool that move
 * from the free list to the write list and back once applied. DxPresentHousekeeping runs both
 * steps for a present.
 */
#include "render/dx11/dx_release_queue.h"

#include "core/memory/heap_stack.h"
#include "render/dx11/dx_check.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_render_thread.h"

#include <immintrin.h>
#include <unistd.h>

#include <cstdlib>

DxReleaseQueue::DxReleaseQueue(uint32_t capacity) : capacity_(capacity == 0 ? 1 : capacity), slots_{} {
    CriticalSection_Init(&overflowLock_, "DxReleaseQueue::mOverflowLock", kCriticalSectionSpinRender);
}

DxReleaseQueue::~DxReleaseQueue() {
    for (Slot& slot : slots_) {
        std::free(slot.objects);
        std::free(slot.blocks);
    }
    CriticalSection_Destroy(&overflowLock_);
}

// The tables are made on first use. The acquire load pairs with the release store at the end, so a
// thread that sees ready_ set also sees the table pointers; the second check, under the lock,
// stops two first callers from both allocating.
bool DxReleaseQueue::Ensure() {
    if (ready_.load(std::memory_order_acquire)) return true;
    ScopedCriticalSection guard(&overflowLock_);
    if (ready_.load(std::memory_order_relaxed)) return true;
    // Zeroed pages cost nothing until a frame fills them; the tables live to the process's end.
    for (Slot& slot : slots_) {
        // At the default capacity with 8-byte pointers a table takes 2 MiB, and the eight tables
        // of the four slots 16 MiB of address space.
        slot.objects = static_cast<std::atomic<dxgi::IUnknown*>*>(std::calloc(capacity_, sizeof(void*)));
        slot.blocks = static_cast<std::atomic<void*>*>(std::calloc(capacity_, sizeof(void*)));
        if (slot.objects == nullptr || slot.blocks == nullptr) DxRaiseFatal("DxReleaseQueue: no memory for the slots");
    }
    ready_.store(true, std::memory_order_release);
    return true;
}

template <typename T>
void DxReleaseQueue::Queue(std::atomic<uint32_t>& count, std::atomic<T*>* entries, std::vector<T*>& overflow,
                           T* value) {
    uint32_t index = count.load(std::memory_order_acquire);
    while (index < capacity_) {
        // Reset on each turn, because a failed exchange overwrites it with the value found in the
        // entry.
        T* expected = nullptr;
        if (entries[index].compare_exchange_strong(expected, value, std::memory_order_acq_rel)) {
            // The count rises only after the entry is stored, and an entry is claimed only at the
            // current count, so the filled entries stay contiguous.
            count.fetch_add(1, std::memory_order_acq_rel);
            return;
        }
        // Another producer took this entry and is about to count it.
        _mm_pause();
        index = count.load(std::memory_order_acquire);
    }
    {
        ScopedCriticalSection guard(&overflowLock_);
        overflow.push_back(value);
    }
    overflowed_.fetch_add(1, std::memory_order_relaxed);
}

void DxReleaseQueue::Release(dxgi::IUnknown* object) {
    if (object == nullptr || !Ensure()) return;
    Slot& slot = slots_[counter_.load(std::memory_order_acquire) & (kSlots - 1)];
    Queue(slot.objectCount, slot.objects, slot.objectOverflow, object);
}

void DxReleaseQueue::Free(void* block) {
    if (block == nullptr || !Ensure()) return;
    Slot& slot = slots_[counter_.load(std::memory_order_acquire) & (kSlots - 1)];
    Queue(slot.blockCount, slot.blocks, slot.blockOverflow, block);
}

void DxReleaseQueue::EndFrame() {
    const uint32_t counter = counter_.load(std::memory_order_acquire);
    if (ready_.load(std::memory_order_acquire)) {
        // With the counter at 5 this is slot 2, last filled while the counter was 2; producers are
        // now filling slot 1.
        Slot& slot = slots_[(counter + 1) & (kSlots - 1)];
        const uint32_t objects = std::min(slot.objectCount.load(std::memory_order_acquire), capacity_);
        for (uint32_t i = 0; i < objects; ++i)
            if (dxgi::IUnknown* object = slot.objects[i].exchange(nullptr, std::memory_order_acq_rel))
                object->Release();
        slot.objectCount.store(0, std::memory_order_release);
        const uint32_t blocks = std::min(slot.blockCount.load(std::memory_order_acquire), capacity_);
        for (uint32_t i = 0; i < blocks; ++i)
            if (void* block = slot.blocks[i].exchange(nullptr, std::memory_order_acq_rel)) std::free(block);
        slot.blockCount.store(0, std::memory_order_release);
        // This total never goes back down, so frames take the lock here only once something has
        // spilled.
        if (overflowed_.load(std::memory_order_relaxed) != 0) {
            std::vector<dxgi::IUnknown*> objectsOver;
            std::vector<void*> blocksOver;
            {
                // The lists are swapped out under the lock and released outside it, so a producer
                // that spills meanwhile waits only for the swaps.
                ScopedCriticalSection guard(&overflowLock_);
                objectsOver.swap(slot.objectOverflow);
                blocksOver.swap(slot.blockOverflow);
            }
            for (dxgi::IUnknown* object : objectsOver) object->Release();
            for (void* block : blocksOver) std::free(block);
        }
    }
    // Advanced last, so producers move on to a slot that has already been emptied.
    counter_.fetch_add(1, std::memory_order_acq_rel);
}

void DxReleaseQueue::Flush() {
    for (uint32_t i = 0; i < kSlots; ++i) EndFrame();
}

uint32_t DxReleaseQueue::Pending(uint32_t slot) const {
    const Slot& s = slots_[slot & (kSlots - 1)];
    auto* self = const_cast<DxReleaseQueue*>(this);
    ScopedCriticalSection guard(&self->overflowLock_);
    return s.objectCount.load(std::memory_order_acquire) + s.blockCount.load(std::memory_order_acquire) +
           static_cast<uint32_t>(s.objectOverflow.size() + s.blockOverflow.size());
}

DxBufferQueue::DxBufferQueue() {
    CriticalSection_Init(&lock_, "DxBufferQueue::mLock", kCriticalSectionSpinRender);
    for (uint32_t i = 0; i < kNodes; ++i) nodes_[i] = {i + 1 < kNodes ? &nodes_[i + 1] : nullptr, nullptr, 0.0f};
    free_ = &nodes_[0];
}

DxBufferQueue::~DxBufferQueue() {
    CriticalSection_Destroy(&lock_);
}

void DxBufferQueue::RequestMinLod(d3d11::ID3D11Resource* resource, float lod) {
    if (resource == nullptr) return;
    for (;;) {
        {
            ScopedCriticalSection guard(&lock_);
            if (Node* node = free_) {
                free_ = node->next;
                node->next = nullptr;
                // The node keeps the bare pointer and takes no reference, so the resource has to
                // stay alive until ApplyPending has used it.
                node->resource = resource;
                node->lod = lod;
                List& list = lists_[write_];
                if (list.tail != nullptr)
                    list.tail->next = node;
                else
                    list.head = node;
                list.tail = node;
                ++queued_;
                return;
            }
        }
        // The render thread is the one that hands nodes back: waiting there would never end,
        // so it applies what is queued (in order) and goes on.
        if (DxGetRenderThread().IsCurrentThread()) {
            ApplyPending(DxGetImmediateContext());
            continue;
        }
        // Sleeps with the lock released, since ApplyPending needs it to hand nodes back.
        usleep(1000);
    }
}

void DxBufferQueue::ApplyPending(d3d11::ID3D11DeviceContext* context) {
    List read{};
    {
        ScopedCriticalSection guard(&lock_);
        read = lists_[write_];
        lists_[write_] = {};
        // The list switched to is empty, because each list is cleared as it is taken. The context
        // calls can then run without the lock while new requests gather.
        write_ ^= 1;
    }
    if (read.head == nullptr) return;
    uint32_t applied = 0;
    for (Node* node = read.head; node != nullptr; node = node->next) {
        // Without a context the requests are dropped, but their nodes still return to the pool.
        if (context != nullptr) context->SetResourceMinLOD(node->resource, node->lod);
        ++applied;
    }
    ScopedCriticalSection guard(&lock_);
    // The read nodes are still chained, so linking the tail to the free list returns them all in
    // one step.
    read.tail->next = free_;
    free_ = read.head;
    queued_ -= applied;
}

uint32_t DxBufferQueue::Queued() {
    ScopedCriticalSection guard(&lock_);
    return queued_;
}

DxReleaseQueue& DxGetReleaseQueue() {
    static DxReleaseQueue queue;
    return queue;
}

DxBufferQueue& DxGetBufferQueue() {
    static DxBufferQueue queue;
    return queue;
}

void DxPresentHousekeeping(d3d11::ID3D11DeviceContext* context) {
    // LODs go first: a texture queued for release in the same frame is still alive when its
    // request is applied.
    DxGetBufferQueue().ApplyPending(context);
    DxGetReleaseQueue().EndFrame();
}
