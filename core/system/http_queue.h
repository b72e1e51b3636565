// The lifetime of the HTTP request queue ("AsyncHTTPQueue"): its memory, its wake-up
// semaphore, its 64 KiB ring of request records and its worker thread, and the posting of
// requests. Start and stop run on the main thread; any thread may post between them (posts
// are serialised, since the ring takes one producer at a time); the worker is the ring's one
// consumer and runs each request to its end with the HTTP client (http_client.h).
//
//   HttpQueue_Start();
//   HttpQueue_Post(kHttpPost, url, &OnDone, nullptr, body, size, headers, 2, &id, sizeof id);
//   HttpQueue_WaitIdle();
//   HttpQueue_Stop();
#pragma once

#include "core/text/ring_buffer.h"
#include "core/threads/semaphore.h"
#include "core/threads/thread.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

enum HttpRequestKind : uint32_t {
    kHttpGet = 0,
    kHttpPost = 1,
    kHttpPut = 2,
    kHttpDelete = 3,
    kHttpStop = 4, // ends the worker
};

struct HttpHeader {
    char name[128];
    char value[256];
};

/// status: the HTTP answer, or -1 when the request could not be made or failed.
using HttpCompleteCallback = void (*)(int32_t status, void* userData, uint64_t userDataLength);
/// Answers the bytes taken; taking fewer than offered aborts the transfer.
using HttpDataCallback = uint64_t (*)(const void* bytes, uint64_t count, void* userData,
                                      uint64_t userDataLength);

constexpr uint32_t kHttpMaxHeaders = 8;
constexpr uint32_t kHttpMaxUserData = 64;
constexpr uint32_t kHttpUrlSize = 1024; // the URL with its NUL needs less

/// One record in the ring: these fields, then the URL and its NUL (the stop record has none).
struct HttpRequestMessage {
    HttpCompleteCallback onComplete;
    HttpDataCallback onData;
    const void* body; // not copied: valid until the completion callback has run
    uint64_t bodySize;
    uint32_t kind;
    uint64_t userDataLength;
    uint8_t userData[kHttpMaxUserData];
    uint64_t headerCount;
    HttpHeader headers[kHttpMaxHeaders];
};
static_assert(sizeof(HttpRequestMessage) == 3192);
static_assert(offsetof(HttpRequestMessage, kind) == 32);

constexpr uint32_t kHttpMaxMessageSize = sizeof(HttpRequestMessage) + kHttpUrlSize;

/// The control block the worker receives.
struct HttpQueueControl {
    sysSemaphore semaphore; // unnamed, count 0, maximum 1; labelled "AsyncHTTPQueue"
    RingBuffer ring;        // capacity 0x10000 over the queue's ring storage
};
static_assert(sizeof(HttpQueueControl) == 88);

constexpr uint32_t kHttpQueueRingSize = 0x10000;
constexpr uint32_t kHttpWorkerFrameStackSize = 128u << 10;

struct alignas(16) AsyncHTTPQueue {
    uint8_t ringStorage[kHttpQueueRingSize];
    sysThread* thread;
    HttpQueueControl control;
    uint8_t workArea[131088]; // the worker's own scratch memory (its frame stack)
};
static_assert(sizeof(AsyncHTTPQueue) == 196720);

/// The HTTP client's two flags: libcurl is up (set and cleared by the networking start and
/// clean-up; the stop latches the abort flag from it), and requests are to fail at once
/// (Http_Abort, the queue's stop).
extern std::atomic<uint8_t> httpInitialised;
extern std::atomic<uint8_t> httpAbort;

/// Creates the queue and starts its worker (lowest priority, 64 KiB stack). False, and
/// nothing changed, when a queue exists; false, with everything undone, when its memory or
/// thread cannot be had. A semaphore that cannot be made is no error: the worker polls.
/// Main thread.
bool HttpQueue_Start();
/// Appends the stop record, wakes the worker, sets the abort flag when httpInitialised is set
/// (else leaves it), waits for the worker to end and frees everything. Always true; without a
/// queue it does nothing. Main thread, after the last post.
bool HttpQueue_Stop();
/// Queues one request (kind 0-3). False, with no callback, without a running queue, for a
/// URL of 1,023 characters or more, more than 8 headers, or a full ring. User data is cut to
/// 64 bytes. Any thread.
bool HttpQueue_Post(uint32_t kind, const char* url, HttpCompleteCallback onComplete, HttpDataCallback onData,
                    const void* body, uint64_t bodySize, const HttpHeader* headers, uint32_t headerCount,
                    const void* userData, uint64_t userDataLength);
/// True without a queue, or when every record posted has been read and released.
bool HttpQueue_IsIdle();
/// Waits until idle, for at most 150,000 sleeps of 100 microseconds; true when idle.
bool HttpQueue_WaitIdle();

/// The worker routine: reads records until the stop record.
void HttpQueue_WorkerMain(void* control);

/// Where the queue takes its memory (the queue object and the worker's thread record). Until
/// the engine heaps take this over, the standard aligned allocation.
struct HttpQueueAllocator {
    void* (*allocate)(size_t size, size_t alignment);
    void (*release)(void* block);
};
/// Null restores the standard allocation. Main thread, while no queue exists.
void HttpQueue_SetAllocator(const HttpQueueAllocator* allocator);
/// How the start makes the wake-up semaphore (tests make it fail); null restores the standard
/// unnamed semaphore with maximum 1. Main thread, while no queue exists.
using HttpSemaphoreInit = void (*)(sysSemaphore* semaphore);
void HttpQueue_SetSemaphoreInit(HttpSemaphoreInit init);
