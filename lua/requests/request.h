// Requests: what a Lua function of the engine asks to change, queued while Lua runs and run on
// the main thread when the engine-to-Lua call returns (immediate) or at a fixed point of the
// frame (deferred). Queues, nodes and requests live in frame memory: a request is copied in by
// value and never destroyed, so it must not own anything its destructor would release.
//
//   struct SetPositionRequest : RequestWithType<SetPositionRequest> {
//       GameObjectId id; Vec4 position;
//       void Execute(RequestContext*) override { ... }
//   };
//   LuaGetRequestQueue(L)->Push(SetPositionRequest{id, position});
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

/// One zeroed word per run of a queue, passed to every Execute of that run.
struct RequestContext {
    uint64_t word = 0;
};

class Request {
public:
    virtual void Execute(RequestContext* context) = 0;

    int32_t typeId = -1; // the static type id of the concrete class

protected:
    Request() = default;
    Request(const Request&) = default;
    Request& operator=(const Request&) = default;
    // Never destroyed through the base: queued copies are dropped with their frame memory.
    ~Request() = default;
};

/// Takes the next request type id (one per request class, before main). Main thread.
int32_t Request_NextTypeId();
/// How many ids were handed out.
int32_t Request_TypeIdCount();

/// The class between Request and each request class T: gives T its own dense type id, fixed
/// before main; ids are compared for equality only.
template <class T> class RequestWithType : public Request {
public:
    static const int32_t s_typeId;

protected:
    RequestWithType() {
        // Queued copies are dropped with their frame memory, never destroyed.
        static_assert(std::is_trivially_destructible_v<T>, "a request must own nothing");
        typeId = s_typeId;
    }
};

template <class T> const int32_t RequestWithType<T>::s_typeId = Request_NextTypeId();

/// Memory for queued requests.
class RequestAllocator {
public:
    virtual void* Alloc(uint32_t size, uint32_t alignment) = 0;

protected:
    ~RequestAllocator() = default;
};

/// From the current frame's atomic frame allocator (lock-free; valid until that half is reset
/// two frames later), in pieces of its own: one compare-and-swap per piece, not per request, since
/// one thread at a time fills a queue. Pieces start at 512 bytes and double up to 16 KiB.
class DMARequestAllocator : public RequestAllocator {
public:
    void* Alloc(uint32_t size, uint32_t alignment) override {
        const uintptr_t start = (cursor_ + alignment - 1) & ~uintptr_t(alignment - 1);
        if (cursor_ != 0 && start + size <= limit_) {
            cursor_ = start + size;
            return reinterpret_cast<void*>(start);
        }
        return Refill(size, alignment);
    }

private:
    void* Refill(uint32_t size, uint32_t alignment);

    uintptr_t cursor_ = 0;
    uintptr_t limit_ = 0;
    uint32_t nextPiece_ = 512;
};

/// The same, for the queues Lua scopes make for themselves.
class LuaDMARequestAllocator : public DMARequestAllocator {};

struct RequestNode {
    Request* request;
    RequestNode* next;
};

/// A FIFO of requests. Filled by one thread at a time; run once by its owner.
struct RequestQueue {
    RequestAllocator* allocator;
    RequestNode* head;
    RequestNode* tail;

    /// Copies the request into the queue (request and node in one 16-aligned piece); the queued
    /// copy, or null when frame memory is exhausted (logged; the request is dropped).
    template <class T> T* Push(const T& request);
    /// Runs every request from head to tail, following the links as it goes: a request appended
    /// during the run also runs.
    void ExecuteAll(RequestContext* context);
    /// The first request of the type id at the link `from` or after it (pass the head to search
    /// the whole queue); null when none.
    static Request* FindNextOfType(const RequestNode* from, int32_t typeId);
    /// How many requests the queue holds (walks the links).
    uint32_t Count() const;
    /// Logs a request that found no memory.
    static void ReportDropped(uint32_t size);
};

template <class T> T* RequestQueue::Push(const T& request) {
    static_assert(sizeof(T) <= UINT32_MAX / 2);
    static_assert(std::is_trivially_destructible_v<T>,
                  "a queued request is never destroyed: it must own nothing");
    // The node lives right after its request, in the same piece.
    constexpr uint32_t kNodeOffset =
        (static_cast<uint32_t>(sizeof(T)) + alignof(RequestNode) - 1) & ~uint32_t(alignof(RequestNode) - 1);
    void* memory = allocator != nullptr ? allocator->Alloc(kNodeOffset + sizeof(RequestNode), 16) : nullptr;
    if (memory == nullptr) {
        ReportDropped(static_cast<uint32_t>(sizeof(T)));
        return nullptr;
    }
    T* copy = new (memory) T(request);
    auto* node = reinterpret_cast<RequestNode*>(static_cast<uint8_t*>(memory) + kNodeOffset);
    node->request = copy;
    node->next = nullptr;
    if (tail != nullptr)
        tail->next = node;
    else
        head = node;
    tail = node;
    return copy;
}

/// An empty queue carved from the current frame's allocator with its allocator embedded; null
/// when there is no frame memory (logged).
RequestQueue* NewFrameRequestQueue();
RequestQueue* LuaNewFrameRequestQueue();
