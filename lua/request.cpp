/*
 * Builds request queues in the current frame's memory and runs them in the order they were linked.
 * AllocNode reserves one piece for a request and its node, the caller constructs the request
 * there, and Link appends the node. Nothing is freed singly, so a queue and its requests must be
 * used before that memory is reset.
 */
#include "lua/request.h"

#include "core/memory/frame_allocator.h"
#include "core/system/debug_output.h"

#include <new>

namespace {

// Constant-initialised, so ids can be taken during dynamic initialisation in any order; the first
// is 0.
constinit int32_t g_nextRequestTypeId = 0;

constexpr uint32_t kNodeOffsetAlign = alignof(RequestNode);

template <class Allocator>
RequestQueue* CarveQueue(const char* what) {
    struct Block {
        RequestQueue queue;
        Allocator allocator;
    };
    AtomicFrameAllocator* frame = FrameRegion_Current();
    void* memory = frame != nullptr ? frame->Allocate(sizeof(Block), 16, what) : nullptr;
    if (memory == nullptr) {
        tb::DebugPrintf("%s: no frame memory for a request queue\n", what);
        return nullptr;
    }
    auto* block = static_cast<Block*>(memory);
    new (&block->allocator) Allocator();
    // The queue points at the allocator beside it in the block, so both live equally long.
    new (&block->queue) RequestQueue{&block->allocator, nullptr, nullptr};
    return &block->queue;
}

} // namespace

int32_t Request_NextTypeId() {
    return g_nextRequestTypeId++;
}

int32_t Request_TypeIdCount() {
    return g_nextRequestTypeId;
}

void* DMARequestAllocator::Alloc(uint32_t size, uint32_t alignment) {
    AtomicFrameAllocator* frame = FrameRegion_Current();
    return frame != nullptr ? frame->Allocate(size, alignment, "DMARequestAllocator") : nullptr;
}

void* RequestQueue::AllocNode(uint32_t size, RequestNode** node) {
    // Rounds the request's size up to the node's alignment: with 8, a 20-byte request puts its
    // node at byte 24.
    const uint32_t nodeOffset = (size + kNodeOffsetAlign - 1) & ~(kNodeOffsetAlign - 1);
    void* memory = allocator != nullptr ? allocator->Alloc(nodeOffset + sizeof(RequestNode), 16) : nullptr;
    if (memory == nullptr) {
        tb::DebugPrintf("RequestQueue: no frame memory for a request of %u bytes; the request is dropped\n",
                        size);
        return nullptr;
    }
    *node = reinterpret_cast<RequestNode*>(static_cast<uint8_t*>(memory) + nodeOffset);
    return memory;
}

// A null tail means an empty queue, so head is set only for the first node.
void RequestQueue::Link(RequestNode* node, Request* request) {
    node->request = request;
    node->next = nullptr;
    if (tail != nullptr)
        tail->next = node;
    else
        head = node;
    tail = node;
}

void RequestQueue::ExecuteAll(RequestContext* context) {
    // The link is read after Execute returns, so a request appended meanwhile runs too.
    for (RequestNode* node = head; node != nullptr; node = node->next) node->request->Execute(context);
}

RequestQueue* NewFrameRequestQueue() {
    return CarveQueue<DMARequestAllocator>("NewFrameRequestQueue");
}

RequestQueue* LuaNewFrameRequestQueue() {
    return CarveQueue<LuaDMARequestAllocator>("LuaNewFrameRequestQueue");
}
