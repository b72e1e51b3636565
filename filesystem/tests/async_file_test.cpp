/*
 * Drives the asynchronous file queue through its worker and checks what requests report: the
 * error, the byte count, the completion callback, and the pool and semaphore counts around them.
 * The fixture supplies the common path of opening a handle, issuing requests and closing, with the
 * open and the close also going through the worker. A WorkerGate holds the worker while a test
 * lines up requests, so that their order or a cancellation does not depend on timing. A record's
 * results are read before it is released, because a released record may be used again.
 */
#include "filesystem/async_file.h"
#include "filesystem/os_file.h"

#include "file_test_support.h"
#include "shim/win32/sync.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using filetest::FileSystemTest;
using filetest::ReadBytes;
using filetest::WorkerGate;
using filetest::WriteBytes;

// Filled by Record as requests complete. Tests read it without the lock after waiting for the
// requests, so they rely on a completion having run before the wait returns.
struct Completions {
    std::mutex lock;
    std::vector<int> order;     // ids in completion order
    std::vector<int> cancelled; // per id
    std::vector<int> succeeded; // per id
};

// Unpacks what ReadDescription stored: word 0 is the Completions pointer, word 1 the id. The id
// indexes the vectors unchecked, so they must have been grown before the request was issued.
void Record(AsyncFileCompletion* block, int32_t cancelled, int32_t succeeded) {
    auto* completions = reinterpret_cast<Completions*>(block->words[0]);
    const int id = static_cast<int>(block->words[1]);
    std::lock_guard<std::mutex> guard(completions->lock);
    completions->order.push_back(id);
    completions->cancelled[id] = cancelled;
    completions->succeeded[id] = succeeded;
}

// Builds a read without issuing it. With a Completions it also makes room for the id, so the
// object must outlive the request.
AsyncFileRequestDesc ReadDescription(OSFileEntry* file, void* buffer, uint64_t length, uint64_t offset,
                                     Completions* completions = nullptr, int id = 0) {
    AsyncFileRequestDesc description{};
    description.kind = kAFK_Read;
    description.file = file;
    description.buffer = buffer;
    description.length = length;
    description.offset = offset;
    if (completions != nullptr) {
        description.completion.function = &Record;
        description.completion.words[0] = reinterpret_cast<uint64_t>(completions);
        description.completion.words[1] = static_cast<uint64_t>(id);
        // Earlier requests may be completing on the worker while the vectors grow, which can move
        // their storage.
        std::lock_guard<std::mutex> guard(completions->lock);
        // Entries start at -1, which tells a completion that never ran from one that reported 0.
        // With one entry and id 2, the vectors grow to three and entries 1 and 2 hold -1.
        if (completions->cancelled.size() <= static_cast<size_t>(id)) {
            completions->cancelled.resize(id + 1, -1);
            completions->succeeded.resize(id + 1, -1);
        }
    }
    return description;
}

// Adds opening, closing and issuing to the shared file system fixture. The helpers wait for their
// own requests, so no open or close is left pending when they return.
class AsyncFileTest : public FileSystemTest {
protected:
    // Starts the file system over "data.bin", 64 bytes of 'd', and opens it.
    void StartOverDataFile(AsyncFileHandle* handle) {
        WriteBytes(RootPath("data.bin"), std::string(64, 'd'));
        Start();
        OpenHandle(handle, "data.bin");
    }
    // Opens `relative` under the mount root through the worker and waits for it.
    void OpenHandle(AsyncFileHandle* handle, const std::string& relative,
                    uint32_t mode = kAsyncFileModeRead) {
        *handle = AsyncFileHandle{};
        AsyncFileRequest* request = AsyncFile_Open(handle, RootPath(relative).c_str(),
                                                   AsyncFile_GetQueue(kAsyncFileDefaultQueue), mode);
        // A null request means that the open was refused and nothing was queued, so there would be
        // nothing to wait for.
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(AsyncFile_Wait(request), 0);
        AsyncFile_Release(request);
        ASSERT_NE(handle->file, nullptr);
    }

    // Closes through the worker and waits for the close.
    bool CloseHandle(AsyncFileHandle* handle) {
        AsyncFileRequestDesc description{};
        description.kind = kAFK_Close;
        description.file = handle->file;
        AsyncFileRequest* request = AsyncFile_Issue(handle->queue, description);
        AsyncFile_Wait(request);
        // Read before the release, after which the record belongs to the pool again.
        bool closed = request->error.load() == 0;
        AsyncFile_Release(request);
        *handle = AsyncFileHandle{};
        return closed;
    }

    // Returns the record to the caller, who has to release it or hand it back; it is null when the
    // pool has no record left.
    AsyncFileRequest* Issue(const AsyncFileRequestDesc& description, int32_t queue = kAsyncFileDefaultQueue) {
        return AsyncFile_Issue(AsyncFile_GetQueue(queue), description);
    }
};

TEST_F(AsyncFileTest, ReadsReportTheBytesThatReallyArrived) {
    WriteBytes(RootPath("hundred.bin"), std::string(100, 'h'));
    Start();
    AsyncFileHandle handle;
    OpenHandle(&handle, "hundred.bin");
    EXPECT_EQ(handle.size, 100u);
    EXPECT_NE(handle.modTime, 0u);

    std::string buffer(100, '\0');
    Completions completions;
    AsyncFileRequest* whole = Issue(ReadDescription(handle.file, buffer.data(), 50, 0, &completions, 0));
    // The file ends at byte 100, so 100 bytes asked for at offset 90 yield 10. Both reads share
    // the buffer, as only their counts and results are checked here.
    AsyncFileRequest* tail = Issue(ReadDescription(handle.file, buffer.data(), 100, 90, &completions, 1));
    EXPECT_EQ(AsyncFile_Wait(whole), 0);
    EXPECT_EQ(whole->byteCount, 50u);
    // A read that runs into the end of the file is a failure that says how much came.
    EXPECT_EQ(AsyncFile_Wait(tail), ENODATA);
    EXPECT_EQ(tail->byteCount, 10u);
    // Success follows the whole length: the short read reports 0 although 10 bytes came.
    EXPECT_EQ(completions.succeeded, (std::vector<int>{1, 0}));
    AsyncFile_Release(whole);
    AsyncFile_Release(tail);
    EXPECT_TRUE(CloseHandle(&handle));
}

TEST_F(AsyncFileTest, FailedOpensClearTheQueue) {
    Start();
    struct Case {
        const char* label;
        uint32_t mode;
        int32_t error;
    };
    // Neither case can open the file. The first has a mode with neither read nor write in it and
    // expects the mode error instead of ENOENT, although its file is missing too.
    const Case cases[] = {{"no mode bits", kAsyncFileModeQuiet, kAsyncFileErrorBadMode},
                          {"missing file", kAsyncFileModeRead, ENOENT}};
    for (const Case& c : cases) {
        AsyncFileHandle handle{};
        AsyncFileRequest* request =
            AsyncFile_Open(&handle, RootPath("missing.bin").c_str(), AsyncFile_GetQueue(1), c.mode);
        EXPECT_EQ(AsyncFile_Wait(request), c.error) << c.label;
        // The queue pointer is cleared along with the file, so a handle whose open failed does not
        // look as if it still belonged to a queue.
        EXPECT_EQ(handle.queue, nullptr) << c.label;
        EXPECT_EQ(handle.file, nullptr) << c.label;
        AsyncFile_Release(request);
    }
}

TEST_F(AsyncFileTest, APathFillsTheHandlesBufferUpToItsTerminatorAndNoFurther) {
    Start();
    // With extra 0 the path has kAsyncFilePathSize - 1 characters and its terminator takes the
    // last byte of the buffer; with extra 1 the terminator would no longer fit.
    for (size_t extra : {0, 1}) {
        std::string path = "/nonexistent";
        while (path.size() < kAsyncFilePathSize - 1) path += "/" + std::string(100, 'd');
        // The loop adds whole components of 101 characters and may overshoot; this cuts or pads
        // the path to the exact length. Components stay short enough for the file system, so the
        // open fails with ENOENT and not over a name that is too long.
        path.resize(kAsyncFilePathSize - 1 + extra, 'd');
        SCOPED_TRACE(path.size());
        AsyncFileHandle handle{};
        // A marker that shows whether a refused open wrote to the handle's path at all.
        std::strcpy(handle.path, "untouched");
        AsyncFileRequest* request = AsyncFile_Open(
            &handle, path.c_str(), AsyncFile_GetQueue(kAsyncFileDefaultQueue), kAsyncFileModeRead);
        if (extra == 0) {
            ASSERT_NE(request, nullptr) << "the longest path is queued whole";
            EXPECT_EQ(std::strlen(handle.path), path.size());
            EXPECT_EQ(AsyncFile_Wait(request), ENOENT);
            AsyncFile_Release(request);
        } else {
            EXPECT_EQ(request, nullptr) << "one character more is refused, never cut";
            EXPECT_STREQ(handle.path, "untouched");
        }
        EXPECT_EQ(handle.queue, nullptr);
    }
}

TEST_F(AsyncFileTest, WritesGoThroughTheQueueAndReplaceAtTheClose) {
    WriteBytes(RootPath("out.txt"), "before");
    Start();
    AsyncFileHandle handle;
    OpenHandle(&handle, "out.txt", kAsyncFileModeWrite);
    const char* pieces[] = {"hello", " world"};
    uint64_t offset = 0;
    for (const char* piece : pieces) {
        AsyncFileRequestDesc description{};
        description.kind = kAFK_Write;
        description.file = handle.file;
        // Reads and writes share the description's buffer field, which is not const; a write only
        // takes bytes from it.
        description.buffer = const_cast<char*>(piece);
        description.length = std::strlen(piece);
        description.offset = offset;
        AsyncFileRequest* request = Issue(description);
        EXPECT_EQ(AsyncFile_Wait(request), 0);
        EXPECT_EQ(request->byteCount, description.length);
        AsyncFile_Release(request);
        // The queue keeps no file position, so each write carries its own offset: "hello" goes to
        // 0 and " world" to 5.
        offset += description.length;
    }
    // Both writes are done by now, yet the old content must still stand under the name; only the
    // close puts the new content there.
    EXPECT_EQ(ReadBytes(RootPath("out.txt")), "before");
    EXPECT_TRUE(CloseHandle(&handle));
    EXPECT_EQ(ReadBytes(RootPath("out.txt")), "hello world");
}

TEST_F(AsyncFileTest, ACancelledReadDoesNoWorkAndReportsFailure) {
    AsyncFileHandle handle;
    StartOverDataFile(&handle);
    std::string buffer(64, '-');
    Completions completions;
    AsyncFileRequest* request;
    {
        // Holds the worker so that the cancel arrives before the read can start. Leaving the block
        // lets the worker go on.
        WorkerGate gate(root_);
        request = Issue(ReadDescription(handle.file, buffer.data(), 64, 0, &completions, 0));
        AsyncFile_Cancel(request);
    }
    // A cancelled request ends with error 0, so the error alone does not prove that data arrived.
    // The byte count and the completion's two values tell the cases apart.
    EXPECT_EQ(AsyncFile_Wait(request), 0);
    EXPECT_EQ(request->byteCount, 0u);
    EXPECT_EQ(completions.cancelled[0], 1);
    EXPECT_EQ(completions.succeeded[0], 0);
    EXPECT_EQ(buffer, std::string(64, '-'));
    AsyncFile_Release(request);
    EXPECT_TRUE(CloseHandle(&handle));
}

TEST_F(AsyncFileTest, TwoIssuesWakeTheWorkerOnceAndBothAreServed) {
    AsyncFileHandle handle;
    StartOverDataFile(&handle);
    win32::HANDLE semaphore = AsyncFile_GetQueueSet()->semaphore.handle;
    std::string first(32, '\0'), second(32, '\0');
    AsyncFileRequest* requests[2];
    {
        WorkerGate gate(root_);
        // The worker must be held before the counts are taken, or its own dealings with the
        // semaphore could mix with those of the two issues.
        gate.WaitUntilHeld();
        // A permit may stand from an issuer that paused between its write and its release for
        // longer than the worker watched (a loaded machine): the worker is held, so take it.
        while (Semaphore_TryWait(&AsyncFile_GetQueueSet()->semaphore)) {
        }
        // The counts run on from earlier requests, so only the difference across the two issues
        // matters. One release is enough because the worker, once awake, finds both requests.
        win32::SemaphoreStats before{}, after{};
        win32::GetSemaphoreStats(semaphore, &before);
        requests[0] = Issue(ReadDescription(handle.file, first.data(), 32, 0));
        requests[1] = Issue(ReadDescription(handle.file, second.data(), 32, 32));
        win32::GetSemaphoreStats(semaphore, &after);
        EXPECT_EQ(after.releases - before.releases, 1u);
    }
    for (AsyncFileRequest* request : requests) {
        EXPECT_EQ(AsyncFile_Wait(request), 0);
        AsyncFile_Release(request);
    }
    EXPECT_EQ(first + second, std::string(64, 'd'));
    EXPECT_TRUE(CloseHandle(&handle));
}

// The worker watches for a next request only while a thread waits for one of its requests.
TEST_F(AsyncFileTest, AThreadInsideAWaitIsSeenUntilItsRequestIsDone) {
    AsyncFileHandle handle;
    StartOverDataFile(&handle);
    std::string buffer(64, '\0');
    // The open in the helper was waited for too, so this also shows that a finished wait no longer
    // counts.
    EXPECT_FALSE(AsyncFile_HasWaiters());
    std::thread waiter;
    {
        WorkerGate gate(root_);
        gate.WaitUntilHeld();
        AsyncFileRequest* request = Issue(ReadDescription(handle.file, buffer.data(), 64, 0));
        // The request is captured by value, since the local variable ends with the block while the
        // thread may still be waiting. The thread also releases the record, so nothing else may
        // touch it after this.
        waiter = std::thread([request] {
            EXPECT_EQ(AsyncFile_Wait(request), 0);
            AsyncFile_Release(request);
        });
        while (!AsyncFile_HasWaiters()) std::this_thread::yield();
    }
    waiter.join();
    EXPECT_FALSE(AsyncFile_HasWaiters());
    EXPECT_EQ(buffer, std::string(64, 'd'));
    EXPECT_TRUE(CloseHandle(&handle));
}

// A worker that stops watching as a request is issued either sees that request or is woken
// by it. The gaps sweep across the end of the watch (50 us after the last request).
TEST_F(AsyncFileTest, IssuesAtTheEndOfTheWatchAreNeverLeftWaiting) {
    AsyncFileHandle handle;
    StartOverDataFile(&handle);
    char byte = 0;
    int32_t stranded = 0;
    for (int32_t i = 0; i < 2000 && stranded == 0; ++i) {
        // The gap runs from 40 us to 59.95 us in steps of 50 ns and reaches 50 us at i = 200. The
        // 2000 rounds make five sweeps.
        const auto gap = std::chrono::nanoseconds(40000 + (i % 400) * 50);
        const auto issueAt = std::chrono::steady_clock::now() + gap;
        // Spins on the clock, because a sleep is too coarse for steps of 50 ns.
        while (std::chrono::steady_clock::now() < issueAt) {
        }
        AsyncFileRequest* request = Issue(ReadDescription(handle.file, &byte, 1, 0));
        // Polled, not waited for: a waiter would make the worker spin on its semaphore.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!AsyncFile_IsDone(request) && std::chrono::steady_clock::now() < deadline) {
        }
        // Two seconds without service means that the worker slept through the request. The loop
        // stops at the first such case, after waking the worker by hand so that the record can be
        // finished and released.
        if (!AsyncFile_IsDone(request)) {
            ++stranded;
            Semaphore_Release(&AsyncFile_GetQueueSet()->semaphore); // lets the teardown finish
            AsyncFile_Wait(request);
        }
        AsyncFile_Release(request);
    }
    EXPECT_EQ(stranded, 0);
    EXPECT_EQ(byte, 'd');
    EXPECT_TRUE(CloseHandle(&handle));
}

// The worker's thread, found by its name ("Async FileIO Worker", cut to 15 characters).
pid_t WorkerThreadId() {
    // Each directory under /proc/self/task is named after a thread id, and its comm file holds
    // that thread's name. The answer is -1 when no thread matches.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "Async FileIO Wo") return static_cast<pid_t>(std::stoi(entry.path().filename()));
    }
    return -1;
}

// An issuer on the worker's own processor (a loaded machine) is not watched for: the worker
// sleeps at once, and every request of a stream still wakes it and is served.
TEST_F(AsyncFileTest, AStreamFromTheWorkersOwnProcessorIsServedRequestByRequest) {
    WriteBytes(RootPath("stream.bin"), std::string(4096, 's'));
    Start();
    AsyncFileHandle handle;
    OpenHandle(&handle, "stream.bin");
    const pid_t worker = WorkerThreadId();
    ASSERT_GT(worker, 0);
    // Both masks are saved because the affinity belongs to the threads and would stay narrowed
    // after the test's last request.
    cpu_set_t before, workerBefore, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    ASSERT_EQ(sched_getaffinity(worker, sizeof workerBefore, &workerBefore), 0);
    CPU_ZERO(&one);
    // Pins both threads to the processor this one is running on now, so issuer and worker must
    // take turns.
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    ASSERT_EQ(sched_setaffinity(worker, sizeof one, &one), 0);

    std::string buffer(4096, '\0');
    // 4096 bytes in steps of 64 make 64 requests, each issued only after the one before is done.
    // The yield in the polling loop gives the shared processor to the worker.
    for (uint64_t offset = 0; offset < buffer.size(); offset += 64) {
        AsyncFileRequest* request = Issue(ReadDescription(handle.file, buffer.data() + offset, 64, offset));
        // Comparing with the current processor is stable only because this thread is pinned.
        EXPECT_EQ(AsyncFile_LastIssuerCpu(), sched_getcpu());
        // Polled, as a streaming client does between frames.
        while (!AsyncFile_IsDone(request)) std::this_thread::yield();
        EXPECT_EQ(request->error.load(), 0);
        AsyncFile_Release(request);
    }
    EXPECT_EQ(buffer, std::string(4096, 's'));
    sched_setaffinity(worker, sizeof workerBefore, &workerBefore);
    sched_setaffinity(0, sizeof before, &before);
    EXPECT_TRUE(CloseHandle(&handle));
}

TEST_F(AsyncFileTest, TheFirstQueueIsServedFirst) {
    AsyncFileHandle handle;
    StartOverDataFile(&handle);
    std::string buffer(64, '\0');
    Completions completions;
    std::vector<AsyncFileRequest*> requests;
    {
        // With the worker held, both queues are filled before any of these reads is served. Ids 0
        // to 2 go to queue 1 first, then 3 to 5 to queue 0.
        WorkerGate gate(root_);
        for (int id = 0; id < 3; ++id)
            requests.push_back(Issue(ReadDescription(handle.file, buffer.data(), 8, 0, &completions, id), 1));
        for (int id = 3; id < 6; ++id)
            requests.push_back(Issue(ReadDescription(handle.file, buffer.data(), 8, 8, &completions, id), 0));
    }
    for (AsyncFileRequest* request : requests) {
        AsyncFile_Wait(request);
        AsyncFile_Release(request);
    }
    // Queue 0 is emptied first although its requests came later, and within a queue the order of
    // issue is kept.
    EXPECT_EQ(completions.order, (std::vector<int>{3, 4, 5, 0, 1, 2}));
    EXPECT_TRUE(CloseHandle(&handle));
}

TEST_F(AsyncFileTest, HandedBackRecordsReturnToThePoolOnceDone) {
    AsyncFileHandle handle;
    StartOverDataFile(&handle);
    std::string buffer(64, '\0');
    // Later counts are compared with this one, so records already in use do not disturb the test.
    const int32_t before = AsyncFile_GetPoolStats().inUse;
    AsyncFileRequest* released;
    AsyncFileRequest* second;
    {
        WorkerGate gate(root_);
        released = Issue(ReadDescription(handle.file, buffer.data(), 16, 0));
        // Gives up ownership while the read is still queued; the pointer must not be used after
        // this, but the buffer must live until the read has run.
        AsyncFile_ReleaseWhenDone(released);
        EXPECT_EQ(AsyncFile_GetPoolStats().reclaimPending, 1);
        second = Issue(ReadDescription(handle.file, buffer.data() + 16, 16, 16)); // reclaims: not done yet
        EXPECT_EQ(AsyncFile_GetPoolStats().reclaimPending, 1);
        EXPECT_EQ(AsyncFile_GetPoolStats().inUse, before + 3); // the gate's open, released, second
    }
    // Both reads are on one queue and are served in order, so once the second is done the first is
    // done as well.
    AsyncFile_Wait(second);
    // The list is looked at again after the next hand-over.
    AsyncFile_ReleaseWhenDone(second);
    AsyncFileRequest* third = Issue(ReadDescription(handle.file, buffer.data() + 32, 16, 32));
    EXPECT_EQ(AsyncFile_GetPoolStats().reclaimPending, 0);
    // The issue of the third read took back both handed-over records, and the gate's open is
    // finished too, which leaves only the third in use.
    EXPECT_EQ(AsyncFile_GetPoolStats().inUse, before + 1);
    AsyncFile_Wait(third);
    AsyncFile_Release(third);
    EXPECT_EQ(buffer.substr(0, 48), std::string(48, 'd'));
    EXPECT_TRUE(CloseHandle(&handle));
}

TEST_F(AsyncFileTest, AFullQueueWaitsForRoom) {
    WriteBytes(RootPath("data.bin"), std::string(200, 'd'));
    Start();
    AsyncFileHandle handle;
    OpenHandle(&handle, "data.bin");
    std::string buffer(200, '\0');
    std::vector<AsyncFileRequest*> requests;
    {
        WorkerGate gate(root_);
        gate.WaitUntilHeld();
        // The issuing thread will block in Issue once the queue is full, so another thread has to
        // let the worker go; without it neither side could move.
        std::thread opener([&gate] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            gate.Release();
        });
        // 200 descriptions do not fit the queue's 128 while the worker is held.
        for (uint64_t i = 0; i < 200; ++i)
            requests.push_back(Issue(ReadDescription(handle.file, buffer.data() + i, 1, i)));
        // The thread holds a reference to the gate, so it must end before the gate goes out of
        // scope.
        opener.join();
    }
    for (AsyncFileRequest* request : requests) {
        EXPECT_EQ(AsyncFile_Wait(request), 0);
        AsyncFile_Release(request);
    }
    // Each request fills one byte of a zeroed buffer, so a lost request would leave a gap here.
    EXPECT_EQ(buffer, std::string(200, 'd'));
    EXPECT_TRUE(CloseHandle(&handle));
}

TEST_F(AsyncFileTest, LingeringAfterAnOpenEndsInSleep) {
    WriteBytes(RootPath("data.bin"), std::string(64, 'd'));
    Start();
    AsyncFile_SetLingerMs(300);
    win32::HANDLE semaphore = AsyncFile_GetQueueSet()->semaphore.handle;
    AsyncFileHandle handle{};
    AsyncFileRequest* open =
        AsyncFile_Open(&handle, RootPath("data.bin").c_str(), AsyncFile_GetQueue(0), kAsyncFileModeRead);
    ASSERT_EQ(AsyncFile_Wait(open), 0);
    AsyncFile_Release(open);
    // A count of waits that grows past this snapshot is taken as the sign that the worker went
    // back to its semaphore. The loop allows 5000 pauses of 1 ms, far longer than the 300 ms
    // linger.
    win32::SemaphoreStats afterOpen{}, now{};
    win32::GetSemaphoreStats(semaphore, &afterOpen);
    // The worker waits for a read on the primary queue, then goes back to sleep.
    for (int i = 0; i < 5000; ++i) {
        win32::GetSemaphoreStats(semaphore, &now);
        if (now.waits > afterOpen.waits) break;
        usleep(1000);
    }
    EXPECT_GT(now.waits, afterOpen.waits);
    AsyncFile_SetLingerMs(10);

    std::string buffer(64, '\0');
    // Issued after the worker has gone to sleep, so it also shows that a lingering worker can
    // still be woken.
    AsyncFileRequest* read = Issue(ReadDescription(handle.file, buffer.data(), 64, 0), 0);
    EXPECT_EQ(AsyncFile_Wait(read), 0);
    AsyncFile_Release(read);
    EXPECT_EQ(buffer, std::string(64, 'd'));
    EXPECT_TRUE(CloseHandle(&handle));
}

TEST_F(AsyncFileTest, AFullPoolRefusesTheNextRequest) {
    // Eight queues hold the whole pool while the worker has not started.
    AsyncFileQueueSet_Setup();
    AsyncFile_RegisterDefaultQueues();
    // Static storage keeps the registered queues alive past the end of the body, when the fixture
    // is torn down.
    static AsyncFileQueue extra[5];
    for (int32_t i = 0; i < 5; ++i) {
        AsyncFileQueue_Init(&extra[i]);
        // The extra queues take slots 3 to 7, after the default ones. A slot already taken is
        // refused, as the check after the loop shows.
        ASSERT_TRUE(AsyncFile_RegisterQueue(3 + i, &extra[i]));
    }
    EXPECT_FALSE(AsyncFile_RegisterQueue(3, &extra[0]));
    std::vector<AsyncFileRequest*> requests;
    for (int32_t i = 0; i < kAsyncFilePoolSize; ++i) {
        // Going round the queues spreads the requests evenly. One queue alone would fill up, and
        // its issuer would wait for room that no worker is there to make.
        AsyncFileRequest* request = Issue(ReadDescription(nullptr, nullptr, 1, 0), i % kAsyncFileQueueSlots);
        // Records already in use before the loop make the pool run out sooner than
        // kAsyncFilePoolSize requests.
        if (request == nullptr) break;
        requests.push_back(request);
    }
    EXPECT_EQ(AsyncFile_GetPoolStats().inUse, kAsyncFilePoolSize);
    EXPECT_EQ(Issue(ReadDescription(nullptr, nullptr, 1, 0)), nullptr);

    Start(); // serves what waits: reads without a file fail
    for (AsyncFileRequest* request : requests) {
        EXPECT_EQ(AsyncFile_Wait(request), EBADF);
        AsyncFile_Release(request);
    }
    // What stays in use is what was in use before the loop, so every record issued here has gone
    // back.
    EXPECT_EQ(AsyncFile_GetPoolStats().inUse, kAsyncFilePoolSize - static_cast<int32_t>(requests.size()));
}

TEST(AsyncFileShutdown, WaitsGiveUpAndHandOversStop) {
    // The threadsafe style runs the test binary anew for the child, so the child does not start as
    // a fork of a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The shutdown happens in a child process and ends with it. No worker is started there, so the
    // request can never finish: the wait has to return the shutdown error instead of blocking, and
    // handing the record over must leave the reclaim list empty. The child reports all checks
    // through its exit code, and _Exit skips the static destructors.
    EXPECT_EXIT(
        {
            AsyncFileQueueSet_Setup();
            static AsyncFileQueue queue;
            AsyncFileQueue_Init(&queue);
            bool ok = AsyncFile_RegisterQueue(5, &queue);
            AsyncFileRequest* request = AsyncFile_Issue(&queue, ReadDescription(nullptr, nullptr, 1, 0));
            AsyncFile_BeginShutdown();
            ok = ok && AsyncFile_Wait(request) == kAsyncFileErrorShutdown && !AsyncFile_IsDone(request);
            AsyncFile_ReleaseWhenDone(request);
            ok = ok && AsyncFile_GetPoolStats().reclaimPending == 0;
            std::_Exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
