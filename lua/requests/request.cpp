/*
 * Supplies type ids, frame-memory queues and the walks over their links. A queue's embedded
 * allocator hands out parts of a piece it already holds and comes to Refill when that piece is
 * used up, so shared frame memory is touched once per piece.
 */
#include "lua/requests/request.h"

#include "core/memory/frame_allocator.h"
#include "core/system/debug_output.h"

#include <new>

namespace {

constinit int32_t g_nextRequestTypeId = 0;

template <class Allocator> RequestQueue* CarveQueue(const char* what) {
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
    // The allocator starts with no piece, so the first push goes through Refill.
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

// Whatever is left of the old piece is abandoned. A first request of 40 bytes aligned to 16 needs
// 56, so it takes a 512-byte piece and the next size becomes 1024.
void* DMARequestAllocator::Refill(uint32_t size, uint32_t alignment) {
    constexpr uint32_t kLargestPiece = 16u << 10;
    AtomicFrameAllocator* frame = FrameRegion_Current();
    if (frame == nullptr || alignment == 0 || size > UINT32_MAX / 2) return nullptr;
    // The added alignment covers the worst padding, so the closing Alloc call fits and does not
    // come back here.
    const uint32_t need = size + alignment;
    uint32_t piece = need > nextPiece_ ? need : nextPiece_;
    // Near the frame's end a piece just large enough still serves.
    const uint64_t cursor = frame->range.cursor.load(std::memory_order_relaxed);
    // These relaxed reads only guide the choice of size; other threads may move the cursor
    // meanwhile, and Allocate has the final word.
    const uint64_t end = frame->range.end.load(std::memory_order_relaxed);
    const uint64_t left = end > cursor ? end - cursor : 0;
    // The 16 spare bytes allow for aligning the frame's cursor. With 100 bytes left and 56 needed,
    // 72 fit, so the piece shrinks from 512 to 56.
    if (piece > left && need + 16 <= left) piece = need;
    void* memory = frame->Allocate(piece, 16, "DMARequestAllocator");
    if (memory == nullptr) return nullptr;
    if (nextPiece_ < kLargestPiece) nextPiece_ *= 2;
    cursor_ = reinterpret_cast<uintptr_t>(memory);
    limit_ = cursor_ + piece;
    return Alloc(size, alignment);
}

void RequestQueue::ReportDropped(uint32_t size) {
    tb::DebugPrintf("RequestQueue: no frame memory for a request of %u bytes; the request is dropped\n",
                    size);
}

void RequestQueue::ExecuteAll(RequestContext* context) {
    for (RequestNode* node = head; node != nullptr; node = node->next) node->request->Execute(context);
}

// To find further matches, pass the link after the last one found.
Request* RequestQueue::FindNextOfType(const RequestNode* from, int32_t typeId) {
    for (const RequestNode* node = from; node != nullptr; node = node->next)
        if (node->request->typeId == typeId) return node->request;
    return nullptr;
}

uint32_t RequestQueue::Count() const {
    uint32_t count = 0;
    for (const RequestNode* node = head; node != nullptr; node = node->next) ++count;
    return count;
}

RequestQueue* NewFrameRequestQueue() {
    return CarveQueue<DMARequestAllocator>("NewFrameRequestQueue");
}

RequestQueue* LuaNewFrameRequestQueue() {
    return CarveQueue<LuaDMARequestAllocator>("LuaNewFrameRequestQueue");
}
