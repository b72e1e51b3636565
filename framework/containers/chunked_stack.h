// A stack of items in linked chunks taken from an exchangeable allocator. Items stay contiguous
// from the oldest chunk on; a removal from the middle moves the last item into the gap. Not
// thread-safe: owners that share a stack lock around it.
//
//   ChunkedStack stack;
//   stack.Init(&allocator, "clients", 61, 61);
//   stack.Push(client);
//   stack.ForEach([](void* item) { Update(item); });
#pragma once

#include "core/memory/allocator_interface.h"
#include "core/system/assert.h"

#include <cstddef>
#include <cstdint>
#include <new>

template <class Item> struct ChunkedStackChunk {
    ChunkedStackChunk* newer;
    ChunkedStackChunk* older;
    uint32_t count;
    uint32_t capacity;
    Item items[1]; // `capacity` items follow

    static size_t BytesFor(uint32_t capacity) {
        return offsetof(ChunkedStackChunk, items) + sizeof(Item) * (capacity == 0 ? 1 : capacity);
    }
    bool Full() const { return count >= capacity; }
};

template <class Item> class ChunkedStackOf {
public:
    using Chunk = ChunkedStackChunk<Item>;

    /// Chunk capacities when Init is given none.
    static constexpr uint32_t kDefaultCapacity = 100;

    ChunkedStackOf() = default;
    /// Gives the chunks back (ReleaseChunks).
    ~ChunkedStackOf() { ReleaseChunks(); }
    ChunkedStackOf(const ChunkedStackOf&) = delete;
    ChunkedStackOf& operator=(const ChunkedStackOf&) = delete;

    /// Sets the allocator and the chunk sizes of an empty stack. [Limit: capacities >= 1]
    void Init(tb::AllocatorInterface* allocator, const char* tag, uint32_t firstCapacity = kDefaultCapacity,
              uint32_t growCapacity = kDefaultCapacity) {
        TB_ASSERT(first_ == nullptr, "ChunkedStack re-initialised while it holds chunks");
        allocator_ = allocator;
        tag_ = tag;
        firstCapacity_ = firstCapacity == 0 ? 1 : firstCapacity;
        growCapacity_ = growCapacity == 0 ? 1 : growCapacity;
    }

    /// False only when the allocator has no chunk to give.
    bool Push(Item item) {
        // Items are contiguous from the oldest chunk, so the next free place is in the newest
        // chunk that holds items, or the chunk after it: emptied chunks are refilled from the
        // oldest non-full position before a new chunk is opened.
        Chunk* chunk = fill_;
        if (chunk == nullptr)
            chunk = first_;
        else if (chunk->Full())
            chunk = chunk->newer;
        if (chunk == nullptr) {
            chunk = NewChunk();
            if (chunk == nullptr) return false;
        }
        chunk->items[chunk->count++] = item;
        fill_ = chunk;
        ++count_;
        return true;
    }

    /// A new item, value-initialised, at the place Push would fill; null only when the
    /// allocator has no chunk to give.
    Item* Emplace() {
        if (!Push(Item{})) return nullptr;
        return &fill_->items[fill_->count - 1];
    }

    /// The item at position i counted from the oldest chunk; null when i ≥ Count().
    Item* At(uint32_t i) const {
        Chunk* chunk = nullptr;
        uint32_t index = 0;
        return Locate(i, &chunk, &index) ? &chunk->items[index] : nullptr;
    }

    /// The chunk and the index inside it of position i; false when i ≥ Count().
    bool Locate(uint32_t i, Chunk** chunk, uint32_t* index) const {
        for (Chunk* c = first_; c != nullptr; c = c->newer) {
            if (i < c->count) {
                *chunk = c;
                *index = i;
                return true;
            }
            i -= c->count;
        }
        return false;
    }

    /// Takes the newest item; false when the stack is empty.
    bool Pop(Item* out) {
        Chunk* chunk = NewestWithItems();
        if (chunk == nullptr) return false;
        *out = chunk->items[chunk->count - 1];
        RemoveAt(chunk, chunk->count - 1);
        return true;
    }

    /// The last item of the stack replaces the item at (chunk, index); the stack shrinks by one.
    void RemoveAt(Chunk* chunk, uint32_t index) {
        Chunk* newest = NewestWithItems();
        TB_ASSERT(newest != nullptr && chunk != nullptr && index < chunk->count,
                  "ChunkedStack::RemoveAt outside");
        if (newest == nullptr) return;
        Item last = newest->items[--newest->count];
        chunk->items[index] = last;
        if (newest->count == 0) fill_ = newest->older;
        if (--count_ == 0 && allocator_ != nullptr && allocator_->CanFree()) ReleaseChunks();
    }

    /// The same place given by its position counted from the oldest chunk; false when outside.
    bool RemoveAtIndex(uint32_t index) {
        for (Chunk* chunk = first_; chunk != nullptr; chunk = chunk->newer) {
            if (index < chunk->count) {
                RemoveAt(chunk, index);
                return true;
            }
            index -= chunk->count;
        }
        return false;
    }

    /// Removes the first place (from the oldest chunk) that holds the item; false when absent.
    bool RemoveItem(const Item& item) {
        for (Chunk* chunk = first_; chunk != nullptr; chunk = chunk->newer) {
            for (uint32_t i = 0; i < chunk->count; ++i) {
                if (chunk->items[i] == item) {
                    RemoveAt(chunk, i);
                    return true;
                }
            }
        }
        return false;
    }

    /// Empties this stack (its chunks are kept), then pushes every item of `other` in order.
    bool AppendAll(const ChunkedStackOf& other) {
        Clear();
        bool ok = true;
        other.ForEach([&](const Item& item) { ok = Push(item) && ok; });
        return ok;
    }

    /// Every item count to 0; the chunks stay for reuse.
    void Clear() {
        for (Chunk* chunk = first_; chunk != nullptr; chunk = chunk->newer) chunk->count = 0;
        fill_ = nullptr;
        count_ = 0;
    }

    /// Gives every chunk back to the allocator.
    void ReleaseChunks() {
        Chunk* chunk = first_;
        while (chunk != nullptr) {
            Chunk* newer = chunk->newer;
            if (allocator_ != nullptr) allocator_->Free(chunk);
            chunk = newer;
        }
        first_ = nullptr;
        head_ = nullptr;
        fill_ = nullptr;
        count_ = 0;
    }

    bool Contains(const Item& item) const {
        for (const Chunk* chunk = first_; chunk != nullptr; chunk = chunk->newer)
            for (uint32_t i = 0; i < chunk->count; ++i)
                if (chunk->items[i] == item) return true;
        return false;
    }

    /// Oldest chunk first, items in index order.
    template <class Fn> void ForEach(Fn&& fn) const {
        for (const Chunk* chunk = first_; chunk != nullptr; chunk = chunk->newer)
            for (uint32_t i = 0; i < chunk->count; ++i) fn(chunk->items[i]);
    }

    uint32_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    Chunk* First() const { return first_; }
    Chunk* Head() const { return head_; }
    tb::AllocatorInterface* Allocator() const { return allocator_; }
    uint32_t FirstCapacity() const { return firstCapacity_; }
    uint32_t GrowCapacity() const { return growCapacity_; }
    /// Chunks linked from the oldest.
    uint32_t ChunkCount() const {
        uint32_t n = 0;
        for (const Chunk* chunk = first_; chunk != nullptr; chunk = chunk->newer) ++n;
        return n;
    }

private:
    Chunk* NewestWithItems() const { return fill_; }

    Chunk* NewChunk() {
        uint32_t capacity = first_ == nullptr ? firstCapacity_ : growCapacity_;
        if (allocator_ == nullptr) return nullptr;
        void* block = allocator_->Allocate(static_cast<uint32_t>(Chunk::BytesFor(capacity)), 8, tag_);
        if (block == nullptr) return nullptr;
        Chunk* chunk = static_cast<Chunk*>(block);
        chunk->newer = nullptr;
        chunk->older = head_;
        chunk->count = 0;
        chunk->capacity = capacity;
        if (head_ != nullptr)
            head_->newer = chunk;
        else
            first_ = chunk;
        head_ = chunk;
        return chunk;
    }

    tb::AllocatorInterface* allocator_ = nullptr;
    const char* tag_ = nullptr;
    Chunk* first_ = nullptr;
    Chunk* head_ = nullptr;
    Chunk* fill_ = nullptr; // the newest chunk that holds items, null when empty
    uint32_t firstCapacity_ = kDefaultCapacity;
    uint32_t growCapacity_ = kDefaultCapacity;
    uint32_t count_ = 0;
};

/// The pointer stack of the request queues and the array-list containers.
using ChunkedStack = ChunkedStackOf<void*>;

/// The 16-byte item of the by-value variant.
struct ChunkedStackItem16 {
    uint64_t a;
    uint64_t b;
    bool operator==(const ChunkedStackItem16&) const = default;
};
using ChunkedStack16 = ChunkedStackOf<ChunkedStackItem16>;

/// Takes chunks from the calling thread's current heap (the run-time library before the heaps
/// are up) and lets empty stacks give them back. Any thread.
class HeapChunkAllocator : public tb::AllocatorInterface {
public:
    void* Allocate(uint32_t size, uint32_t alignment, const char* tag) override;
    void Free(void* pointer) override;
    /// The process's one instance.
    static HeapChunkAllocator* Get();
};
