/*
 * Collects life-cycle requests from any thread and runs them later on the thread that flushes. The
 * kind of a request is stored in the object and the stacks hold only pointers, so a pending kind
 * also means that the object is already entered or being run. A flush swaps the two stacks, then
 * takes one object at a time under the lock and runs its request with the lock released, because
 * that work may queue or cancel requests itself. The outcome is settled under the next lock: a
 * refused request goes to the stack for the following flush.
 */
#include "framework/server/svr_request_queue.h"

#include "core/memory/frame_allocator.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_tag.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/threads/critical_section.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"

#include <cstdlib>
#include <utility>

// The choice between zone and C heap is made once, so Free returns each chunk to where Allocate
// took it from, even if the heaps come up in between.
svrQueueChunkAllocator::svrQueueChunkAllocator() : zone_(Mem_HeapsUp() ? Mem_GetCurrentHeap() : nullptr) {}

void* svrQueueChunkAllocator::Allocate(uint32_t size, uint32_t alignment, const char*) {
    if (alignment < 16) alignment = 16;
    if (zone_ != nullptr) {
        // Straight to the zone: a block-region scope of the queueing thread must not catch the
        // chunk, which outlives any such scope.
        ScopedCriticalSection guard(zone_->lock);
        return zone_->allocLow(zone_, size, alignment);
    }
    // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes at alignment 16
    // become 112. The sum is done in 64 bits so that it cannot wrap.
    return std::aligned_alloc(alignment, (uint64_t(size) + alignment - 1) & ~(uint64_t(alignment) - 1));
}

void svrQueueChunkAllocator::Free(void* pointer) {
    if (pointer == nullptr) return;
    if (zone_ != nullptr)
        Mem_HeapFree(zone_, pointer);
    else
        std::free(pointer);
}

svrRequestQueue::svrRequestQueue() : current_(&stacks_[0]), spare_(&stacks_[1]) {
    for (ChunkedStack& stack : stacks_) stack.Init(&allocator_, "svrRequestQueue", kChunkItems, kChunkItems);
    frameNumber_ = FrameRegion_FrameNumber();
}

// The newest kind wins. An activate followed by a destroy leaves one entry whose kind is destroy,
// since only an object without a pending kind is pushed. For the object being run, the new kind is
// just noted and Settle enters it afterwards.
void svrRequestQueue::Queue(svrClient* object, uint8_t kind) {
    ScopedSpinLock guard(&lock_, LockRank::kRequestQueue);
    if (object->PendingRequest() == kind) return;
    if (object->PendingRequest() == kSvrRequestNone) {
        if (!current_->Push(object)) {
            tb::DebugPrintf("svrRequestQueue: no memory for request %u of server %u\n", kind,
                            object->ServerId());
            TB_ASSERT(false, "request queue cannot grow");
            // The kind is left at none; set without an entry, it would keep later requests for
            // this object from being pushed.
            return;
        }
        maybeQueued_.store(true, std::memory_order_relaxed);
    }
    object->SetPendingRequest(kind);
}

uint8_t svrRequestQueue::CancelQueued(svrClient* object) {
    ScopedSpinLock guard(&lock_, LockRank::kRequestQueue);
    const uint8_t kind = object->PendingRequest();
    // A request that is running can no longer be withdrawn. Its kind stays, because Deactivate
    // reads it to recognise a destroy and Settle compares against it.
    if (executing_.load(std::memory_order_relaxed) == object || kind == kSvrRequestNone) return kind;
    if (!current_->RemoveItem(object) && flushed_ != nullptr) {
        // Still waiting in the stack being flushed: the flush skips the marker.
        bool marked = false;
        for (auto* chunk = flushed_->First(); chunk != nullptr && !marked; chunk = chunk->newer) {
            for (uint32_t i = 0; i < chunk->count; ++i) {
                if (chunk->items[i] == object) {
                    // Overwritten in place, so the flush does not follow a pointer to an object
                    // that may be deleted after the cancel.
                    chunk->items[i] = Marker();
                    marked = true;
                    break;
                }
            }
        }
    }
    object->SetPendingRequest(kSvrRequestNone);
    return kind;
}

bool svrRequestQueue::Execute(svrServerBase* server, svrClient* object, uint8_t kind) {
    switch (kind) {
    case kSvrRequestActivate:
        return server->Activate(object);
    case kSvrRequestDeactivate:
        return server->Deactivate(object);
    case kSvrRequestDestroy:
        // An active object is deactivated first; svrMultiContext::Deactivate sees the pending
        // destroy and finishes it.
        return object->IsActive() ? server->Deactivate(object) : server->Destroy(object);
    default:
        return true;
    }
}

void svrRequestQueue::Flush(svrServerBase* owner) {
    // Spares the lock when nothing waits. A request missed by this unlocked read keeps the flag
    // set and is taken by the next flush.
    if (!maybeQueued_.load(std::memory_order_relaxed)) return;
    ChunkedStack* flushed;
    {
        ScopedSpinLock guard(&lock_, LockRank::kRequestQueue);
        // A flush started from within a running request returns here, as the outer one still owns
        // the second stack.
        if (!enabled_ || flushed_ != nullptr) return;
        maybeQueued_.store(false, std::memory_order_relaxed);
        // The empty spare stack takes new requests while the old one is flushed.
        flushed = current_;
        current_ = spare_;
        spare_ = flushed;
        frameNumber_ = FrameRegion_FrameNumber();
        flushed_ = flushed;
    }
    svrClient* done = nullptr; // the request run last, settled under the next lock
    uint8_t doneKind = kSvrRequestNone;
    bool doneResult = false;
    for (;;) {
        svrClient* object = nullptr;
        uint8_t kind = kSvrRequestNone;
        {
            ScopedSpinLock guard(&lock_, LockRank::kRequestQueue);
            executing_.store(nullptr, std::memory_order_relaxed);
            if (done != nullptr) Settle(done, doneKind, doneResult);
            void* item = nullptr;
            while (flushed->Pop(&item)) {
                object = static_cast<svrClient*>(item);
                // The marker must be compared first, since it is not an object whose pending kind
                // could be read.
                if (object == Marker() || object->PendingRequest() == kSvrRequestNone) {
                    object = nullptr;
                    continue;
                }
                kind = object->PendingRequest();
                executing_.store(object, std::memory_order_relaxed);
                break;
            }
            if (object == nullptr) {
                flushed_ = nullptr;
                return;
            }
        }
        svrServerBase* server = svrGetServer(object->ServerId());
        if (server == nullptr) server = owner;
        // Runs without the lock: the server's methods call back into Queue and Cancel, which take
        // it.
        doneResult = Execute(server, object, kind);
        done = object;
        doneKind = kind;
    }
}

// The caller holds the lock. A refused object goes to current_ and not to the stack being flushed,
// so the flush ends instead of retrying it endlessly.
void svrRequestQueue::Settle(svrClient* object, uint8_t kind, bool done) {
    if (!done) {
        // Refused: tried again at the next flush.
        if (!current_->Push(object)) TB_ASSERT(false, "request queue cannot grow");
        maybeQueued_.store(true, std::memory_order_relaxed);
    } else if (kind != kSvrRequestDestroy) {
        // A destroy leaves nothing to touch. After an activate or a deactivate, a request that
        // arrived while it ran waits for the next flush instead of being dropped.
        if (object->PendingRequest() == kind)
            object->SetPendingRequest(kSvrRequestNone);
        else if (object->PendingRequest() != kSvrRequestNone && !current_->Contains(object)) {
            if (current_->Push(object))
                maybeQueued_.store(true, std::memory_order_relaxed);
            else
                TB_ASSERT(false, "request queue cannot grow");
        }
    }
}

void svrRequestQueue::MoveRequests(svrRequestQueue* first, svrRequestQueue* second, svrClient* object) {
    if (first == second || first == nullptr || second == nullptr) return;
    // Both locks, always in address order.
    sysSpinLock* a = first < second ? &first->lock_ : &second->lock_;
    sysSpinLock* b = first < second ? &second->lock_ : &first->lock_;
    ScopedSpinLock guardA(a, LockRank::kRequestQueue);
    ScopedSpinLock guardB(b, LockRank::kRequestQueue);
    // Only the pointer moves, as the kind stays in the object. An entry in a stack being flushed
    // is not found here and stays with that flush.
    if (first->current_->RemoveItem(object)) {
        if (!second->current_->Push(object)) TB_ASSERT(false, "request queue cannot grow");
        second->maybeQueued_.store(true, std::memory_order_relaxed);
    }
}

bool svrRequestQueue::ExecuteRequestNow(svrServerBase* owner, svrClient* object) {
    // The entry leaves the queue first, so that no entry outlives the object it names.
    const uint8_t kind = Cancel(object);
    if (kind == kSvrRequestNone) return true;
    // Cancel cleared the kind, but Deactivate needs it to tell a destroy from a plain
    // deactivation.
    object->SetPendingRequest(kind);
    svrServerBase* server = svrGetServer(object->ServerId());
    if (server == nullptr) server = owner;
    const bool done = Execute(server, object, kind);
    if (!done) {
        // Queue ignores an object whose pending kind equals the new one, so without this reset the
        // refused request would not be entered again.
        object->SetPendingRequest(kSvrRequestNone);
        Queue(object, kind);
    } else if (kind != kSvrRequestDestroy) {
        object->SetPendingRequest(kSvrRequestNone);
    }
    return done;
}

void svrRequestQueue::ResetQueue() {
    ScopedSpinLock guard(&lock_, LockRank::kRequestQueue);
    frameNumber_ = FrameRegion_FrameNumber();
    if (flushed_ != nullptr) return; // the spare stack is the one being flushed
    // The spare stack is empty between flushes, so after the swap the same requests wait in the
    // other stack and none is dropped.
    if (!spare_->AppendAll(*current_)) TB_ASSERT(false, "request queue cannot grow");
    current_->Clear();
    std::swap(current_, spare_);
}

void svrRequestQueue::DisableQueue() {
    ScopedSpinLock guard(&lock_, LockRank::kRequestQueue);
    // Flush looks at this once at its start, so one under way runs to its end. Queue does not look
    // at it and goes on collecting.
    enabled_ = 0;
}

bool svrRequestQueue::Flushing() {
    ScopedSpinLock guard(&lock_, LockRank::kRequestQueue);
    return flushed_ != nullptr;
}

uint32_t svrRequestQueue::Count() {
    ScopedSpinLock guard(&lock_, LockRank::kRequestQueue);
    // Counts the requests waiting for the next flush; those in a stack being flushed are not
    // included.
    return current_->Count();
}

bool svrRequestQueue::Contains(const svrClient* object) {
    ScopedSpinLock guard(&lock_, LockRank::kRequestQueue);
    return current_->Contains(const_cast<svrClient*>(object));
}
