// The "Async FileIO Worker": serves the registered queues in index order through the OS file
// layer, sleeping on the queue set's semaphore when every queue is empty.
#include "filesystem/async_file.h"

#include "core/system/debug_output.h"
#include "core/system/timer.h"
#include "core/threads/thread.h"
#include "filesystem/os_file.h"
#include "shim/win32/thread.h"

#include <cerrno>
#include <immintrin.h>
#include <sched.h>

namespace {

constexpr int32_t kWorkerStackSize = 64 * 1024;

// A thread that waits for its request (a synchronous file) issues its next one a few
// microseconds after its wait sees the last one done (the wait looks every 10 us). While one
// waits, the worker watches its semaphore that long before sleeping, so that request finds it
// awake. Otherwise it sleeps at once: an asynchronous client is busy, not waiting, and a
// watching worker on its processor would slow it.
constexpr uint32_t kWorkerSpinMicroseconds = 50;

// A streaming client (a read, its own work on the bytes, the next read) issues its next request
// a few microseconds after it sees the last one done. Asleep in the kernel, the worker would
// make each such read wait for a wake-up, tens of microseconds on a loaded machine, so after a
// pass that did work it watches the queues this long first. It pauses rather than yields:
// under load a yield can hand the processor away for a whole time slice.
constexpr float kWorkerWatchMs = 0.05f;
constexpr int kWorkerWatchPauses = 2;

enum eWorkerMode { kWM_Sleep, kWM_Run, kWM_Linger };

enum eProcessResult { kPR_Processed = 0, kPR_Empty = 1, kPR_Stop = 2 };

constinit sysThread g_worker{};

int32_t LastError(int32_t fallback) {
    return errno != 0 ? errno : fallback;
}

void Complete(AsyncFileRequestDesc& description, int32_t cancelled, bool succeeded) {
    if (description.completion.function != nullptr)
        description.completion.function(&description.completion, cancelled, succeeded ? 1 : 0);
}

bool DoOpen(AsyncFileQueue* queue, AsyncFileRequest* request, AsyncFileHandle* handle) {
    const char* mode = (handle->mode & kAsyncFileModeRead) != 0     ? "rb"
                       : (handle->mode & kAsyncFileModeWrite) != 0  ? "wb"
                       : (handle->mode & kAsyncFileModeAppend) != 0 ? "ab"
                                                                    : nullptr;
    if (mode == nullptr) {
        request->error.store(kAsyncFileErrorBadMode, std::memory_order_relaxed);
        handle->queue = nullptr;
        return false;
    }
    errno = 0;
    const uint32_t flags = (handle->mode & kAsyncFileModeQuiet) != 0 ? kOSFileQuiet : 0;
    OSFileEntry* file = OSFile_OpenStream(handle->path, mode, flags);
    if (file == nullptr) {
        request->error.store(LastError(ENOENT), std::memory_order_relaxed);
        handle->queue = nullptr;
        return false;
    }
    handle->file = file;
    handle->modTime = OSFile_GetModTime(file);
    handle->size = OSFile_Size(file);
    queue->openSucceeded.store(1, std::memory_order_relaxed);
    return true;
}

// Moves to `offset` unless the file is already there. A file that cannot seek (a pipe) is
// read where it stands.
bool MoveTo(OSFileEntry* file, uint64_t offset, AsyncFileRequest* request) {
    if (OSFile_Tell(file) == static_cast<int64_t>(offset)) return true;
    errno = 0;
    if (OSFile_Seek(file, static_cast<int64_t>(offset), 0) || errno == ESPIPE) return true;
    request->error.store(LastError(EIO), std::memory_order_relaxed);
    return false;
}

bool DoRead(const AsyncFileRequestDesc& description, AsyncFileRequest* request) {
    if (description.file == nullptr) {
        request->error.store(EBADF, std::memory_order_relaxed);
        return false;
    }
    errno = 0;
    uint64_t bytes = 0;
    // One call where the file allows it; the position a pread leaves alone is not used by reads.
    if (!OSFile_ReadAt(description.file, description.offset, description.buffer, description.length,
                       &bytes)) {
        if (!MoveTo(description.file, description.offset, request)) return false;
        errno = 0;
        bytes = OSFile_Read(description.file, description.buffer, description.length);
    }
    request->byteCount = bytes;
    if (bytes == description.length) return true;
    // Fewer bytes than asked is a failure, also at the end of the file.
    request->error.store(LastError(ENODATA), std::memory_order_relaxed);
    return false;
}

bool DoWrite(const AsyncFileRequestDesc& description, AsyncFileRequest* request) {
    if (description.file == nullptr) {
        request->error.store(EBADF, std::memory_order_relaxed);
        return false;
    }
    if (description.offset > 0 && !MoveTo(description.file, description.offset, request)) return false;
    errno = 0;
    uint64_t bytes = OSFile_Write(description.file, description.buffer, description.length);
    request->byteCount = bytes;
    if (bytes == description.length) return true;
    request->error.store(LastError(EIO), std::memory_order_relaxed);
    return false;
}

eProcessResult ProcessOne(AsyncFileQueue* queue) {
    AsyncFileRequestDesc description;
    AsyncFileRequest* request;
    for (;;) {
        if (!RingBuffer_Read(queue->storage, &queue->ring, &description, sizeof description))
            return kPR_Empty;
        if (description.kind == kAFK_Stop) return kPR_Stop;
        request = description.request;
        if (request->cancel.load(std::memory_order_acquire) == 0) break;
        Complete(description, 1, false);
        request->state.exchange(kAFS_Done, std::memory_order_acq_rel);
    }
    request->state.exchange(kAFS_InProgress, std::memory_order_acq_rel);
    queue->openSucceeded.store(0, std::memory_order_relaxed);

    bool succeeded = false;
    switch (description.kind) {
    case kAFK_Open:
        succeeded = DoOpen(queue, request, static_cast<AsyncFileHandle*>(description.buffer));
        break;
    case kAFK_Close:
        errno = 0;
        succeeded = OSFile_CloseStream(description.file);
        if (!succeeded) request->error.store(LastError(EIO), std::memory_order_relaxed);
        break;
    case kAFK_Read:
        succeeded = DoRead(description, request);
        break;
    case kAFK_Write:
        succeeded = DoWrite(description, request);
        break;
    default:
        request->error.store(EINVAL, std::memory_order_relaxed);
        break;
    }
    Complete(description, 0, succeeded);
    request->state.exchange(kAFS_Done, std::memory_order_acq_rel);
    return kPR_Processed;
}

bool NextIsRead(AsyncFileQueue* queue) {
    AsyncFileRequestDesc next;
    ScopedCriticalSection lock(&queue->lock);
    return RingBuffer_Peek(queue->storage, &queue->ring, &next) && next.kind == kAFK_Read;
}

bool IsEmpty(const AsyncFileQueue* queue) {
    return queue == nullptr || RingBuffer_IsDrained(&queue->ring);
}

// True as soon as a registered queue holds a description; false after kWorkerWatchMs. The
// permit its issuer releases is left to the caller, which takes it once that description is
// served: a semaphore call here would stand between the issue and its read. The pause is
// short, as the look is a few loads of lines the issuer writes once per request.
bool WatchForWork(AsyncFileQueueSet* set) {
    const int64_t start = Timer_GetTicks();
    for (;;) {
        for (const AsyncFileQueue* queue : set->queues)
            if (!IsEmpty(queue)) return true;
        for (int i = 0; i < kWorkerWatchPauses; ++i) _mm_pause();
        if (Timer_ElapsedMs(Timer_GetTicks(), start) >= kWorkerWatchMs) return false;
    }
}

// On the processor the last issue came from, a watch only keeps that issuer (busy or woken
// from its wait) from running: the watched-for request cannot come until the watch ends.
bool IssuerSharesProcessor() {
    const int32_t issuer = AsyncFile_LastIssuerCpu();
    return issuer >= 0 && issuer == sched_getcpu();
}

} // namespace

void AsyncFile_WorkerMain(void* argument) {
    auto* set = static_cast<AsyncFileQueueSet*>(argument);
    set->setUp.store(0, std::memory_order_release);
    if (set->count == 0) return; // nothing can ever arrive
    AsyncFileQueue* primary = nullptr;
    for (AsyncFileQueue* queue : set->queues)
        if (queue != nullptr && primary == nullptr) primary = queue;

    eWorkerMode mode = kWM_Sleep;
    int64_t lingerStart = 0;
    uint32_t spin = 0;       // as the semaphore is created
    bool worked = false;     // a request was processed since the last sleep
    bool permitOwed = false; // a watch found work whose issuer's permit is not yet taken
    for (;;) {
        int32_t budget = AsyncFile_GetRequestsPerPass();
        if (mode == kWM_Sleep && permitOwed) {
            // Taken as the sleep would have: a permit left banked makes the next sleep a
            // wasted pass. One whose issuer has not released it yet is left for that sleep.
            (void)Semaphore_TryWait(&set->semaphore);
            permitOwed = false;
        }
        if (mode == kWM_Sleep && worked && !IssuerSharesProcessor() && WatchForWork(set)) {
            permitOwed = true;
        } else if (mode == kWM_Sleep) {
            worked = false;
            const uint32_t wanted = AsyncFile_HasWaiters() ? kWorkerSpinMicroseconds : 0;
            if (wanted != spin) {
                spin = wanted;
                Semaphore_SetSpin(&set->semaphore, spin);
            }
            Semaphore_Wait(&set->semaphore);
        } else if (mode == kWM_Linger) {
            // The read that usually follows an open starts without waiting for the semaphore.
            const float lingerMs = static_cast<float>(AsyncFile_GetLingerMs());
            while (Timer_ElapsedMs(Timer_GetTicks(), lingerStart) < lingerMs && !NextIsRead(primary)) {
                for (int i = 0; i < 64; ++i) _mm_pause();
                sched_yield();
            }
        }
        mode = kWM_Run;

        int32_t empty = 0;
        for (int32_t index = 0; index < kAsyncFileQueueSlots;) {
            AsyncFileQueue* queue = set->queues[index];
            if (queue == nullptr) {
                ++index;
                continue;
            }
            eProcessResult result = ProcessOne(queue);
            if (result == kPR_Stop) {
                set->queues[index] = nullptr;
                if (queue == primary) primary = nullptr;
                if (--set->count == 0) return;
                ++index;
                continue;
            }
            if (result == kPR_Processed) {
                --budget;
                worked = true;
                if (permitOwed) {
                    (void)Semaphore_TryWait(&set->semaphore);
                    permitOwed = false;
                }
            } else if (queue == primary && queue->openSucceeded.exchange(0, std::memory_order_relaxed) != 0) {
                lingerStart = Timer_GetTicks();
                mode = kWM_Linger;
                break;
            } else {
                ++empty;
            }
            if (empty >= set->count) {
                mode = kWM_Sleep;
                break;
            }
            if (budget <= 0) break;
            if (queue != primary && !IsEmpty(primary)) break;
            if (result != kPR_Processed) ++index;
        }
    }
}

bool AsyncFile_StartWorker() {
    if (AsyncFile_IsWorkerRunning()) return true;
    Thread_Create(&g_worker, &AsyncFile_WorkerMain, AsyncFile_GetQueueSet(), "Async FileIO Worker",
                  kWorkerStackSize, win32::THREAD_PRIORITY_ABOVE_NORMAL);
    if (g_worker.handle == nullptr) {
        tb::DebugPrintf("sysStartFileSystem: the file worker could not be created (error %d)\n",
                        g_worker.error);
        return false;
    }
    return true;
}

void AsyncFile_StopWorker() {
    if (!AsyncFile_IsWorkerRunning()) return;
    AsyncFileQueueSet* set = AsyncFile_GetQueueSet();
    AsyncFileQueue* queues[kAsyncFileQueueSlots];
    for (int32_t i = 0; i < kAsyncFileQueueSlots; ++i) queues[i] = set->queues[i];
    for (AsyncFileQueue* queue : queues) {
        if (queue == nullptr) continue;
        AsyncFileRequestDesc stop{};
        stop.kind = kAFK_Stop;
        for (;;) {
            bool written;
            {
                ScopedCriticalSection lock(&queue->lock);
                written = RingBuffer_Write(queue->storage, &queue->ring, &stop, sizeof stop);
            }
            Semaphore_Release(&set->semaphore);
            if (written) break;
            sched_yield();
        }
    }
    Thread_Join(&g_worker, 0);
    Thread_CloseHandle(&g_worker);
    Thread_Reset(&g_worker);
}

bool AsyncFile_IsWorkerRunning() {
    return g_worker.handle != nullptr;
}
