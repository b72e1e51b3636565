/*
 * Issues file requests to a worker and manages the records that track them. An issue takes a
 * record from a fixed pool, copies the description into the queue's ring and releases the
 * semaphore shared by the registered queues. The owner then follows the record through its atomic
 * state, where a release store of done publishes the results. Finished records return to the free
 * list directly, or through a reclaim list that is swept when a later request takes a record.
 * Set-up must come before registration, since it empties the queue table. The shutting-down flag
 * ends waits for completion and for room in a full queue.
 */
#include "filesystem/async_file.h"

#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/threads/label.h"
#include "shim/win32/timer.h"

#include <cstring>
#include <sched.h>

namespace {

constexpr int64_t kWaitDueTime = -100; // 10 us in 100 ns units, relative

struct RequestPool {
    sysCriticalSection lock; // "filepool"
    AsyncFileRequest* freeHead;
    int32_t untouched; // records below this index have been handed out at least once
    int32_t inUse;
    // As large as the pool, so the list cannot overflow while each record is handed over at most
    // once.
    AsyncFileRequest* reclaim[kAsyncFilePoolSize];
    int32_t reclaimCount;
    bool dirty;
    bool exhaustedReported;
    AsyncFileRequest records[kAsyncFilePoolSize];
};

// Constant initialisation makes the pool usable before any dynamic constructor runs. The zeroed
// remainder is a valid start: no free list, untouched at 0, and record states of 0, which is
// kAFS_Done.
constinit RequestPool g_pool{{{{0}, {0}, 0, kCriticalSectionSpin}, "filepool"}};

constinit AsyncFileQueueSet g_set{{1}, 0, {nullptr, "AsyncFileQueueSetLock"}, {}};

constinit AsyncFileQueue g_defaultQueues[3]{
    {{}, {}, {{{0}, {0}, 0, kCriticalSectionSpin}, "AsyncFile"}, nullptr, {0}},
    {{}, {}, {{{0}, {0}, 0, kCriticalSectionSpin}, "AsyncFile"}, nullptr, {0}},
    {{}, {}, {{{0}, {0}, 0, kCriticalSectionSpin}, "AsyncFile"}, nullptr, {0}},
};

constinit std::atomic<bool> g_shuttingDown{false};
constinit std::atomic<int32_t> g_requestsPerPass{8};
constinit std::atomic<int32_t> g_lingerMs{10};
constinit std::atomic<int32_t> g_waiters{0}; // threads inside AsyncFile_Wait
constinit std::atomic<int32_t> g_issuerCpu{-1}; // the processor of the latest issue

// Returns every finished record of the reclaim list to the pool. The caller holds the lock.
void Reclaim() {
    // Compacts the list in place. With A done, B queued and C done, B moves to index 0, the count
    // drops from 3 to 1, inUse falls by 2 and C heads the free list.
    int32_t kept = 0;
    for (int32_t i = 0; i < g_pool.reclaimCount; ++i) {
        AsyncFileRequest* request = g_pool.reclaim[i];
        if (request->state.load(std::memory_order_acquire) == kAFS_Done) {
            request->nextFree = g_pool.freeHead;
            g_pool.freeHead = request;
            --g_pool.inUse;
        } else {
            g_pool.reclaim[kept++] = request;
        }
    }
    g_pool.reclaimCount = kept;
    g_pool.dirty = false;
}

AsyncFileRequest* TakeRecord() {
    ScopedCriticalSection lock(&g_pool.lock);
    if (g_pool.dirty) Reclaim();
    AsyncFileRequest* request = g_pool.freeHead;
    if (request != nullptr) {
        // Recycled records are preferred; a fresh one is cut from the array when the free list is
        // empty. This way the array needs no initial linking.
        g_pool.freeHead = request->nextFree;
    } else if (g_pool.untouched < kAsyncFilePoolSize) {
        request = &g_pool.records[g_pool.untouched++];
    } else {
        // Limits the log to the first failure, as callers may retry often.
        if (!g_pool.exhaustedReported)
            tb::DebugPrintf("AsyncFile_Issue: all %d file request records are in use (raise "
                            "kAsyncFilePoolSize or release finished requests)\n",
                            kAsyncFilePoolSize);
        g_pool.exhaustedReported = true;
        return nullptr;
    }
    ++g_pool.inUse;
    request->nextFree = nullptr;
    return request;
}

// Appends the description; waits (without the queue lock) while the queue is full.
bool Push(AsyncFileQueue* queue, const AsyncFileRequestDesc& description) {
    for (;;) {
        {
            // The lock is scoped to a single write attempt, so other issuers are not blocked while
            // this one yields.
            ScopedCriticalSection lock(&queue->lock);
            if (RingBuffer_Write(queue->storage, &queue->ring, &description, sizeof description)) break;
        }
        // Tested after a failed write, so a queue with room still accepts descriptions during
        // shutdown.
        if (AsyncFile_IsShuttingDown()) return false;
        // Wakes the worker before yielding, because room appears only when it reads from the ring.
        if (queue->wake != nullptr) Semaphore_Release(queue->wake);
        sched_yield();
    }
    // A relaxed hint: with concurrent issuers either processor may remain. sched_getcpu answers -1
    // on failure, the same value as before the first issue.
    g_issuerCpu.store(sched_getcpu(), std::memory_order_relaxed);
    if (queue->wake != nullptr) Semaphore_Release(queue->wake);
    return true;
}

} // namespace

void AsyncFileQueueSet_Setup() {
    g_set.setUp.store(1, std::memory_order_relaxed);
    g_set.count = 0;
    Semaphore_Close(&g_set.semaphore);
    Semaphore_Init(&g_set.semaphore, nullptr, "AsyncFileQueueSetLock", 1);
    for (AsyncFileQueue*& queue : g_set.queues) queue = nullptr;
    AsyncFile_ConstructDefaultQueues();
}

void AsyncFile_ConstructDefaultQueues() {
    // Init also clears each wake pointer, so after a set-up these queues must be registered again
    // before a push can wake the worker.
    for (AsyncFileQueue& queue : g_defaultQueues) AsyncFileQueue_Init(&queue);
}

AsyncFileQueueSet* AsyncFile_GetQueueSet() {
    return &g_set;
}

void AsyncFileQueue_Init(AsyncFileQueue* queue) {
    RingBuffer_Init(&queue->ring, queue->storage, kAsyncFileQueueRingSize);
    CriticalSection_Init(&queue->lock, "AsyncFile", kCriticalSectionSpin);
    queue->wake = nullptr;
    queue->openSucceeded.store(0, std::memory_order_relaxed);
}

bool AsyncFile_RegisterQueue(int32_t index, AsyncFileQueue* queue) {
    // The index range is tested before the table is read, so a bad index never reaches the array.
    if (g_set.setUp.load(std::memory_order_acquire) == 0 || index < 0 || index >= kAsyncFileQueueSlots ||
        queue == nullptr || g_set.queues[index] != nullptr)
        return false;
    g_set.queues[index] = queue;
    queue->wake = &g_set.semaphore;
    ++g_set.count;
    return true;
}

void AsyncFile_RegisterDefaultQueues() {
    for (int32_t index = 2; index >= 0; --index)
        if (g_set.queues[index] == nullptr) AsyncFile_RegisterQueue(index, &g_defaultQueues[index]);
}

AsyncFileQueue* AsyncFile_GetQueue(int32_t index) {
    return index >= 0 && index < kAsyncFileQueueSlots ? g_set.queues[index] : nullptr;
}

AsyncFileRequest* AsyncFile_Issue(AsyncFileQueue* queue, const AsyncFileRequestDesc& description) {
    TB_ASSERT(queue != nullptr, "a file request needs a queue");
    AsyncFileRequest* request = TakeRecord();
    if (request == nullptr) return nullptr;
    request->state.store(kAFS_Done, std::memory_order_relaxed);
    request->cancel.store(0, std::memory_order_relaxed);
    request->error.store(0, std::memory_order_relaxed);
    request->byteCount = 0;
    // The caller's description is const, and the worker needs the record's address to report back,
    // so the pointer goes into a copy.
    AsyncFileRequestDesc copy = description;
    copy.request = request;
    // Must precede the push: the worker may finish the request before Push returns, and a later
    // store would overwrite its done state and leave the owner waiting.
    request->state.store(kAFS_Queued, std::memory_order_release);
    if (!Push(queue, copy)) {
        request->error.store(kAsyncFileErrorShutdown, std::memory_order_relaxed);
        request->state.store(kAFS_Done, std::memory_order_release);
    }
    return request;
}

AsyncFileRequest* AsyncFile_Open(AsyncFileHandle* handle, const char* path, AsyncFileQueue* queue,
                                 uint32_t mode) {
    size_t length = std::strlen(path);
    // The terminator needs a byte too: with a PATH_MAX of 4096, 4095 characters fit and 4096 are
    // refused.
    if (length >= sizeof handle->path) {
        tb::DebugPrintf("AsyncFile_Open: the path is longer than %zu characters: '%.64s...'\n",
                        sizeof handle->path - 1, path);
        return nullptr;
    }
    handle->queue = queue;
    handle->mode = mode;
    std::memcpy(handle->path, path, length + 1);
    AsyncFileRequestDesc description{};
    description.kind = kAFK_Open;
    // The worker fills the handle through this pointer, so the handle must stay alive and in place
    // until the open is done.
    description.buffer = handle;
    AsyncFileRequest* request = AsyncFile_Issue(queue, description);
    // A null queue makes a later AsyncFile_Close return at once.
    if (request == nullptr) handle->queue = nullptr;
    return request;
}

void AsyncFile_Close(AsyncFileHandle* handle) {
    if (handle->queue == nullptr) return;
    if (handle->file != nullptr) {
        AsyncFileRequestDesc description{};
        description.kind = kAFK_Close;
        // The description carries the file pointer itself, so the handle can be cleared or reused
        // before the worker performs the close.
        description.file = handle->file;
        AsyncFileRequest* request = AsyncFile_Issue(handle->queue, description);
        if (request != nullptr) AsyncFile_ReleaseWhenDone(request);
    }
    handle->file = nullptr;
    handle->path[0] = '\0';
    handle->queue = nullptr;
}

int32_t AsyncFile_Wait(AsyncFileRequest* request) {
    // A finished request needs no timer and is not counted as a waiter. The acquire load makes the
    // error and byteCount written before the done state visible, so the error itself can be read
    // relaxed.
    if (request->state.load(std::memory_order_acquire) == kAFS_Done)
        return request->error.load(std::memory_order_relaxed);
    g_waiters.fetch_add(1, std::memory_order_relaxed);
    win32::HANDLE timer = win32::CreateWaitableTimerA(nullptr, win32::TRUE, nullptr);
    for (;;) {
        if (timer != nullptr) {
            // Armed anew on each round, as the due time is relative and the period of 0 makes it
            // fire once.
            win32::SetWaitableTimer(timer, &kWaitDueTime, 0, nullptr, nullptr, win32::FALSE);
            win32::WaitForSingleObject(timer, win32::INFINITE);
        } else {
            sched_yield();
        }
        if (request->state.load(std::memory_order_acquire) == kAFS_Done) break;
        // Tested after the state, so a request that finished in time keeps its own result. This
        // exit leaves the state unchanged, so byteCount must not be relied on.
        if (AsyncFile_IsShuttingDown()) {
            request->error.store(kAsyncFileErrorShutdown, std::memory_order_relaxed);
            break;
        }
    }
    if (timer != nullptr) win32::CloseHandle(timer);
    g_waiters.fetch_sub(1, std::memory_order_relaxed);
    return request->error.load(std::memory_order_relaxed);
}

bool AsyncFile_HasWaiters() {
    return g_waiters.load(std::memory_order_relaxed) != 0;
}

int32_t AsyncFile_LastIssuerCpu() {
    return g_issuerCpu.load(std::memory_order_relaxed);
}

bool AsyncFile_IsDone(const AsyncFileRequest* request) {
    return request->state.load(std::memory_order_acquire) == kAFS_Done;
}

void AsyncFile_Cancel(AsyncFileRequest* request) {
    // Sets a flag and leaves the state alone; the owner must still wait for the record and give it
    // back.
    request->cancel.exchange(1, std::memory_order_acq_rel);
}

// Use either this or AsyncFile_ReleaseWhenDone for a record, never both: a second return would
// link it into the free list twice and lower inUse twice.
void AsyncFile_Release(AsyncFileRequest* request) {
    if (request == nullptr) return;
    TB_ASSERT(AsyncFile_IsDone(request), "a file request is released while the worker still owns it");
    ScopedCriticalSection lock(&g_pool.lock);
    request->nextFree = g_pool.freeHead;
    g_pool.freeHead = request;
    --g_pool.inUse;
}

void AsyncFile_ReleaseWhenDone(AsyncFileRequest* request) {
    if (request == nullptr || AsyncFile_IsShuttingDown()) return;
    ScopedCriticalSection lock(&g_pool.lock);
    TB_ASSERT(g_pool.reclaimCount < kAsyncFilePoolSize, "a file request is handed back twice");
    if (g_pool.reclaimCount >= kAsyncFilePoolSize) return;
    // The caller must not touch the record afterwards, since a sweep can recycle it for another
    // request as soon as it is done.
    g_pool.reclaim[g_pool.reclaimCount++] = request;
    g_pool.dirty = true;
}

void AsyncFile_BeginShutdown() {
    g_shuttingDown.store(true, std::memory_order_release);
}

bool AsyncFile_IsShuttingDown() {
    return g_shuttingDown.load(std::memory_order_acquire);
}

void AsyncFile_SetRequestsPerPass(int32_t count) {
    // Keeps the setting at 1 or more: -5, 0 and 1 all store 1, while 2 stays 2.
    g_requestsPerPass.store(count < 2 ? 1 : count, std::memory_order_relaxed);
}
int32_t AsyncFile_GetRequestsPerPass() {
    return g_requestsPerPass.load(std::memory_order_relaxed);
}
void AsyncFile_SetLingerMs(int32_t milliseconds) {
    g_lingerMs.store(milliseconds < 2 ? 1 : milliseconds, std::memory_order_relaxed);
}
int32_t AsyncFile_GetLingerMs() {
    return g_lingerMs.load(std::memory_order_relaxed);
}

AsyncFilePoolStats AsyncFile_GetPoolStats() {
    // One lock covers both numbers, so they match. Records awaiting reclaim still count as in use:
    // 5 taken with 2 of them handed over gives {5, 2}.
    ScopedCriticalSection lock(&g_pool.lock);
    return {g_pool.inUse, g_pool.reclaimCount};
}
