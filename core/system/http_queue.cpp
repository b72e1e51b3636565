#include "core/system/http_queue.h"

#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "core/system/debug_output.h"
#include "core/system/http_client.h"

#include <cstdlib>
#include <cstring>
#include <new>

std::atomic<uint8_t> httpInitialised{0};
std::atomic<uint8_t> httpAbort{0};

namespace {

void* StandardAllocate(size_t size, size_t alignment) {
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void StandardRelease(void* block) {
    std::free(block);
}

constinit HttpQueueAllocator g_allocator{&StandardAllocate, &StandardRelease};

void StandardSemaphoreInit(sysSemaphore* semaphore) {
    Semaphore_Init(semaphore, nullptr, "AsyncHTTPQueue", 1);
}

constinit HttpSemaphoreInit g_semaphoreInit = &StandardSemaphoreInit;

// How long the worker sleeps between looks at the ring when it has no semaphore to wait on.
constexpr uint32_t kHttpPollMs = 1;

// The queue while it exists, and while its worker runs. Posts read the running queue under
// the posting lock, which also makes the posters one producer.
std::atomic<AsyncHTTPQueue*> g_queue{nullptr};
std::atomic<AsyncHTTPQueue*> g_runningQueue{nullptr};
constinit sysSpinLock g_postLock = 0;

void ReleaseQueueMemory(AsyncHTTPQueue* queue) {
    if (queue == nullptr) return;
    queue->~AsyncHTTPQueue();
    g_allocator.release(queue);
}

} // namespace

void HttpQueue_SetAllocator(const HttpQueueAllocator* allocator) {
    g_allocator = allocator != nullptr ? *allocator : HttpQueueAllocator{&StandardAllocate, &StandardRelease};
}

void HttpQueue_SetSemaphoreInit(HttpSemaphoreInit init) {
    g_semaphoreInit = init != nullptr ? init : &StandardSemaphoreInit;
}

bool HttpQueue_Start() {
    if (g_queue.load() != nullptr) return false;

    void* block = g_allocator.allocate(sizeof(AsyncHTTPQueue), alignof(AsyncHTTPQueue));
    if (block == nullptr) {
        tb::DebugPrintf("AsyncHTTPQueue: no memory for the queue\n");
        HttpQueue_Stop();
        return false;
    }
    auto* queue = new (block) AsyncHTTPQueue;
    queue->thread = nullptr;
    g_queue.store(queue);

    HttpQueueControl* control = &queue->control;
    std::memset(control->semaphore.label, 0, sizeof control->semaphore.label);
    g_semaphoreInit(&control->semaphore);
    RingBuffer_Init(&control->ring, queue->ringStorage, kHttpQueueRingSize);
    // Not an error: the worker then looks at the ring every millisecond instead of sleeping
    // until a post wakes it.
    if (control->semaphore.handle == nullptr)
        tb::DebugPrintf("AsyncHTTPQueue: no wake-up semaphore; the worker polls every %u ms\n", kHttpPollMs);

    void* record = g_allocator.allocate(sizeof(sysThread), 16);
    sysThread* thread = record != nullptr ? new (record) sysThread : nullptr;
    if (thread != nullptr) {
        Thread_Reset(thread);
        Thread_Create(thread, &HttpQueue_WorkerMain, control, "AsyncHTTPQueue", 0x10000,
                      win32::THREAD_PRIORITY_LOWEST);
    }
    if (thread == nullptr || thread->handle == nullptr) {
        tb::DebugPrintf("AsyncHTTPQueue: the worker thread could not be started (error %d)\n",
                        thread != nullptr ? thread->error : 0);
        if (thread != nullptr) {
            thread->~sysThread();
            g_allocator.release(thread);
        }
        Semaphore_Close(&control->semaphore);
        ReleaseQueueMemory(g_queue.exchange(nullptr));
        return false;
    }

    queue->thread = thread;
    {
        ScopedSpinLock guard(&g_postLock, LockRank::kHttpPost);
        g_runningQueue.store(queue);
    }
    return true;
}

bool HttpQueue_Stop() {
    AsyncHTTPQueue* running;
    {
        // No post gets in after the stop record.
        ScopedSpinLock guard(&g_postLock, LockRank::kHttpPost);
        running = g_runningQueue.exchange(nullptr);
    }
    if (running != nullptr) {
        HttpQueueControl* control = &running->control;
        HttpRequestMessage stop{};
        stop.kind = kHttpStop;
        while (!RingBuffer_Write(control->ring.data, &control->ring, &stop, sizeof stop)) {
            // The ring is full: let the worker fail what it holds quickly and make room.
            if (httpInitialised.load() != 0) httpAbort.store(1);
            Semaphore_Release(&control->semaphore);
            Thread_SleepMs(1);
        }
        Semaphore_Release(&control->semaphore);
        if (httpInitialised.load() != 0) httpAbort.store(1);

        sysThread* thread = running->thread;
        Thread_Join(thread, 0);
        Thread_CloseHandle(thread);
        thread->finished.store(1);
        thread->~sysThread();
        g_allocator.release(thread);
        running->thread = nullptr;
        Semaphore_Close(&control->semaphore);
    }
    ReleaseQueueMemory(g_queue.exchange(nullptr));
    return true;
}

bool HttpQueue_Post(uint32_t kind, const char* url, HttpCompleteCallback onComplete, HttpDataCallback onData,
                    const void* body, uint64_t bodySize, const HttpHeader* headers, uint32_t headerCount,
                    const void* userData, uint64_t userDataLength) {
    if (kind > kHttpDelete || url == nullptr) return false;
    size_t urlLength = strnlen(url, kHttpUrlSize);
    if (urlLength + 1 >= kHttpUrlSize) return false;
    if (headerCount > kHttpMaxHeaders || (headerCount > 0 && headers == nullptr)) {
        tb::DebugPrintf("AsyncHTTPQueue: %u headers do not fit a request (at most %u)\n", headerCount,
                        kHttpMaxHeaders);
        return false;
    }

    alignas(HttpRequestMessage) uint8_t record[kHttpMaxMessageSize];
    HttpRequestMessage message{};
    message.onComplete = onComplete;
    message.onData = onData;
    message.body = body;
    message.bodySize = body != nullptr ? bodySize : 0;
    message.kind = kind;
    message.userDataLength =
        userData != nullptr ? (userDataLength < kHttpMaxUserData ? userDataLength : kHttpMaxUserData) : 0;
    if (message.userDataLength > 0) std::memcpy(message.userData, userData, message.userDataLength);
    message.headerCount = headerCount;
    for (uint32_t i = 0; i < headerCount; ++i) {
        message.headers[i] = headers[i];
        message.headers[i].name[sizeof message.headers[i].name - 1] = '\0';
        message.headers[i].value[sizeof message.headers[i].value - 1] = '\0';
    }
    std::memcpy(record, &message, sizeof message);
    std::memcpy(record + sizeof message, url, urlLength);
    record[sizeof message + urlLength] = '\0';
    const uint32_t length = static_cast<uint32_t>(sizeof message + urlLength + 1);

    ScopedSpinLock guard(&g_postLock, LockRank::kHttpPost);
    AsyncHTTPQueue* queue = g_runningQueue.load();
    if (queue == nullptr) return false;
    HttpQueueControl* control = &queue->control;
    if (!RingBuffer_Write(control->ring.data, &control->ring, record, length)) return false;
    Semaphore_Release(&control->semaphore);
    return true;
}

bool HttpQueue_IsIdle() {
    AsyncHTTPQueue* queue = g_queue.load();
    return queue == nullptr || RingBuffer_IsDrained(&queue->control.ring);
}

bool HttpQueue_WaitIdle() {
    for (int round = 0; round < 15000000 / 100; ++round) {
        if (HttpQueue_IsIdle()) return true;
        Thread_SleepMicroseconds(100);
    }
    return HttpQueue_IsIdle();
}

void HttpQueue_WorkerMain(void* argument) {
    auto* control = static_cast<HttpQueueControl*>(argument);
    // The worker's temporary allocations come from the queue's own scratch memory.
    auto* queue = reinterpret_cast<AsyncHTTPQueue*>(reinterpret_cast<uint8_t*>(control) -
                                                    offsetof(AsyncHTTPQueue, control));
    FrameStackAllocator frameStack;
    FrameStack_Init(&frameStack, queue->workArea, kHttpWorkerFrameStackSize);
    AllocScope scope;
    AllocScope_Push(&scope, AllocScope_Current(), kAllocScopeKindThread);
    scope.frameStack = &frameStack;

    alignas(HttpRequestMessage) uint8_t record[kHttpMaxMessageSize];
    for (;;) {
        uint32_t length = 0;
        if (!RingBuffer_Read(control->ring.data, &control->ring, record, sizeof record, &length)) {
            if (control->semaphore.handle != nullptr)
                Semaphore_Wait(&control->semaphore);
            else
                Thread_SleepMs(kHttpPollMs); // a wait on no semaphore would return at once: a spin
            continue;
        }
        if (length < sizeof(HttpRequestMessage)) continue;
        HttpRequestMessage message;
        std::memcpy(&message, record, sizeof message);
        if (message.kind == kHttpStop) break;
        if (message.kind > kHttpDelete) continue;
        char* url = reinterpret_cast<char*>(record + sizeof message);
        record[length > sizeof message ? length - 1 : sizeof message] = '\0';
        Http_PerformMessage(message, url, record + offsetof(HttpRequestMessage, userData));
    }
    Mem_PopAllocScope(&scope);
}
