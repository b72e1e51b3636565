// The asynchronous file queue: every file operation is an 80-byte description pushed into one
// of up to eight queues, paired with a request record from a 1024-record pool that its owner
// waits on, polls or cancels. One worker thread ("Async FileIO Worker") serves the queues,
// index 0 first, through the OS file layer.
//
//   AsyncFileRequest* request = AsyncFile_Issue(queue, description); // any thread
//   AsyncFile_Wait(request);                // or poll AsyncFile_IsDone
//   uint64_t bytes = request->byteCount;    // valid once done
//   AsyncFile_Release(request);             // or AsyncFile_ReleaseWhenDone without waiting
//
// Any thread may issue; writers of one queue are serialised by its "AsyncFile" lock and the
// worker reads without it. The pool and its reclaim list share the "filepool" lock. Once the
// shutting-down flag is set, waits give up with kAsyncFileErrorShutdown and hand-overs to the
// reclaim list do nothing. Error codes are errno values, plus the two negative codes below.
#pragma once

#include "core/text/ring_buffer.h"
#include "core/threads/critical_section.h"
#include "core/threads/semaphore.h"

#include <atomic>
#include <climits>
#include <cstdint>

struct OSFileEntry;
struct AsyncFileQueue;

/// Host paths of open files hold what Linux allows a path to be.
constexpr size_t kAsyncFilePathSize = PATH_MAX;

/// What the file layer knows of one open file. The worker fills it while the open runs; the
/// owner reads it once the open request is done.
struct AsyncFileHandle {
    AsyncFileQueue* queue;         // null when not open (the worker clears it when an open fails)
    OSFileEntry* file;             // null when closed
    uint64_t size;                 // uncompressed for compressed files
    uint64_t modTime;              // last write, 100 ns units since 1601
    uint32_t mode;                 // kAsyncFileMode* bits
    char path[kAsyncFilePathSize]; // the host path
};

// Handle modes.
constexpr uint32_t kAsyncFileModeRead = 0x3;
constexpr uint32_t kAsyncFileModeWrite = 0xC;
constexpr uint32_t kAsyncFileModeAppend = 0x10;
constexpr uint32_t kAsyncFileModeQuiet = 0x10000000;

enum eAsyncFileState : int32_t {
    kAFS_Done = 0, // or free
    kAFS_Queued = 2,
    kAFS_InProgress = 3,
};

/// One request record of the pool.
struct AsyncFileRequest {
    std::atomic<int32_t> state;  // eAsyncFileState
    std::atomic<int32_t> cancel; // 1: skip the operation if it has not started
    std::atomic<int32_t> error;  // 0 on success
    uint64_t byteCount;          // bytes really moved; written before the state turns done
    AsyncFileRequest* nextFree;
};

enum eAsyncFileKind : uint32_t {
    kAFK_Open = 1,
    kAFK_Close = 2,
    kAFK_Read = 3,
    kAFK_Write = 4,
    kAFK_Stop = 5,
};

/// Called on the worker as function(block, cancelled, succeeded); the words are the caller's.
struct AsyncFileCompletion {
    void (*function)(AsyncFileCompletion* block, int32_t cancelled, int32_t succeeded);
    uint64_t words[3];
};

/// The unit a queue holds, copied by value.
struct AsyncFileRequestDesc {
    uint32_t kind; // eAsyncFileKind
    uint32_t reserved;
    AsyncFileRequest* request; // set by AsyncFile_Issue
    OSFileEntry* file;         // close, read, write
    void* buffer;              // read, write; for an open the AsyncFileHandle
    uint64_t length;
    uint64_t offset;
    AsyncFileCompletion completion; // all zero: no callback
};
static_assert(sizeof(AsyncFileRequestDesc) == 80);

constexpr uint32_t kAsyncFileQueueRingSize = 10753; // 128 descriptions of 84 bytes
constexpr int32_t kAsyncFileQueueSlots = 8;
constexpr int32_t kAsyncFilePoolSize = 1024;
constexpr int32_t kAsyncFileDefaultQueue = 1; // the engine's own opens

constexpr int32_t kAsyncFileErrorBadMode = -1;
constexpr int32_t kAsyncFileErrorShutdown = -42;

struct AsyncFileQueue {
    RingBuffer ring;
    uint8_t storage[kAsyncFileQueueRingSize];
    sysCriticalSection lock;            // "AsyncFile": serialises writers
    sysSemaphore* wake;                 // the queue set's semaphore, once registered
    std::atomic<uint8_t> openSucceeded; // the last request the worker processed was a good open
};

/// The queues the worker serves and the semaphore that wakes it.
struct AsyncFileQueueSet {
    std::atomic<uint8_t> setUp; // registration open; the worker closes it when it starts
    int32_t count;
    sysSemaphore semaphore; // "AsyncFileQueueSetLock", count 0, maximum 1
    AsyncFileQueue* queues[kAsyncFileQueueSlots];
};

// Queue set. Set-up and registration run on the main thread before the worker starts.

/// Opens registration, (re)creates the semaphore, clears the table and empties the three
/// static queues. Runs at start-up and again after the worker has stopped.
void AsyncFileQueueSet_Setup();
AsyncFileQueueSet* AsyncFile_GetQueueSet();
/// Empties a queue of the caller's and names its lock "AsyncFile".
void AsyncFileQueue_Init(AsyncFileQueue* queue);
/// The start-up row of the three static queues: each empty, its lock "AsyncFile" (spin 100).
/// Main thread, while no worker runs.
void AsyncFile_ConstructDefaultQueues();
/// Puts the queue into an empty entry while registration is open; false otherwise.
bool AsyncFile_RegisterQueue(int32_t index, AsyncFileQueue* queue);
/// Registers the three static queues at indices 2, 1 and 0, each only into an empty entry.
void AsyncFile_RegisterDefaultQueues();
/// The registered queue at `index`; null when none or above 7.
AsyncFileQueue* AsyncFile_GetQueue(int32_t index);

// Requests. Any thread.

/// Takes a record (reclaiming finished ones first), queues the description and wakes the
/// worker. Waits while the queue is full. Null, with a logged error, when all 1024 records are
/// in use; when the file system shuts down while the queue is full the record comes back done
/// with kAsyncFileErrorShutdown.
AsyncFileRequest* AsyncFile_Issue(AsyncFileQueue* queue, const AsyncFileRequestDesc& description);
/// Points the handle at the queue, copies the path and mode into it and issues the open.
/// Null (handle untouched) for a path of kAsyncFilePathSize bytes or more or a full pool.
AsyncFileRequest* AsyncFile_Open(AsyncFileHandle* handle, const char* path, AsyncFileQueue* queue,
                                 uint32_t mode);
/// Issues the close of the handle's file without waiting and clears file, path and queue.
void AsyncFile_Close(AsyncFileHandle* handle);
/// Waits for the request (polling a 10 us waitable timer) and answers its error; gives up
/// with kAsyncFileErrorShutdown (stored in the record) once the file system shuts down.
int32_t AsyncFile_Wait(AsyncFileRequest* request);
bool AsyncFile_IsDone(const AsyncFileRequest* request);
/// Whether a thread is inside AsyncFile_Wait (the worker watches for its next request).
bool AsyncFile_HasWaiters();
/// The processor the latest request was issued from (-1 before the first).
int32_t AsyncFile_LastIssuerCpu();
/// Marks the request so that the worker skips it if it has not started.
void AsyncFile_Cancel(AsyncFileRequest* request);
/// Returns a done record to the pool at once.
void AsyncFile_Release(AsyncFileRequest* request);
/// Hands the record to the reclaim list; it returns to the pool once done. Nothing happens
/// while the file system shuts down.
void AsyncFile_ReleaseWhenDone(AsyncFileRequest* request);

/// Sets the process-wide shutting-down flag; it is never cleared.
void AsyncFile_BeginShutdown();
bool AsyncFile_IsShuttingDown();

// Worker settings; a value below 2 stores 1.
void AsyncFile_SetRequestsPerPass(int32_t count);
int32_t AsyncFile_GetRequestsPerPass();
void AsyncFile_SetLingerMs(int32_t milliseconds);
int32_t AsyncFile_GetLingerMs();

struct AsyncFilePoolStats {
    int32_t inUse;          // records taken and not yet back in the pool
    int32_t reclaimPending; // records on the reclaim list
};
AsyncFilePoolStats AsyncFile_GetPoolStats();

// The worker. Started and stopped by the file-system start and stop (mount.h).

/// Creates "Async FileIO Worker" (64 KiB stack, above-normal priority) over the queue set.
/// False when it cannot be created (the thread record keeps the error number).
bool AsyncFile_StartWorker();
/// Queues a stop behind the work of every registered queue and waits for the worker to end.
void AsyncFile_StopWorker();
bool AsyncFile_IsWorkerRunning();
/// The worker's routine; `argument` is the queue set.
void AsyncFile_WorkerMain(void* argument);
