/*
 * Checks the file object in its three forms: synchronous, asynchronous through a worker, and
 * reading from embedded memory. Asynchronous opens and reads are merely queued, and the caller
 * polls until they are collected. Pending reads sit in the request slots of the file. Buffers and
 * callback contexts must outlive their reads, even past a cancel or a close. Several tests hold
 * the worker back with a gate or a waiting callback, so that the pending state can be examined
 * without a race.
 */
#include "filesystem/os_file.h"
#include "filesystem/resource_path.h"
#include "filesystem/sys_file.h"
#include "filesystem/sys_file_mem.h"

#include "core/text/string_hash.h"
#include "file_test_support.h"
#include "testsupport/log_capture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

using filetest::FileSystemTest;
using filetest::SampleBytes;
using filetest::WorkerGate;
using filetest::WriteBytes;

// Atomic, because the callback may run on the worker while the test reads the values.
struct ReadResults {
    std::atomic<int> calls{0};
    std::atomic<int> succeeded{0};
    std::atomic<uint32_t> lastTag{0};
};

void OnRead(void* context, uint32_t tag, uint32_t reserved, uint8_t succeeded) {
    auto* results = static_cast<ReadResults*>(context);
    EXPECT_EQ(reserved, 0u);
    results->lastTag = tag;
    results->succeeded += succeeded;
    // Raised last, so whoever sees the new count also sees the tag and the success that belong to
    // it.
    ++results->calls;
}

/// A read's completion that keeps the worker inside the request until `open`.
struct HeldRead {
    // Tells the test that the worker is inside the callback. The test sets `open` in return, and
    // the release and acquire pairs order the two threads.
    std::atomic<bool> held{false};
    std::atomic<bool> open{false};
};

// While this loops, the worker cannot reach the requests queued behind it.
void HoldRead(void* context, uint32_t, uint32_t, uint8_t) {
    auto* hold = static_cast<HeldRead*>(context);
    hold->held.store(true, std::memory_order_release);
    while (!hold->open.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// True from PollOpen() means that the open has finished, not that it worked. Ask IsReady()
// afterwards.
void WaitForOpen(sysFile& file) {
    while (!file.PollOpen()) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

// Collects the read in one slot and returns its byte count. An empty slot polls as done, so
// waiting on the wrong slot returns at once and does not hang.
uint64_t WaitForSlot(sysFile& file, int32_t slot) {
    uint64_t bytes = 0;
    while (!file.PollRead(slot, &bytes)) std::this_thread::sleep_for(std::chrono::microseconds(50));
    return bytes;
}

using SysFileTest = FileSystemTest;

TEST_F(SysFileTest, SynchronousOpenReadAndTheirErrors) {
    WriteBytes(RootPath("exec/hundred.bin"), SampleBytes(100));
    Start();
    sysFile file;
    EXPECT_FALSE(file.OpenPath(RootPath("exec/missing.bin").c_str(), kSysFileSynchronous, 1));
    EXPECT_EQ(file.error, ENOENT);
    EXPECT_FALSE(file.IsOpen());
    {
        testsupport::LogCapture log;
        EXPECT_FALSE(file.OpenPath(RootPath("exec").c_str(), kSysFileSynchronous, 1));
        EXPECT_EQ(file.error, EISDIR);
        EXPECT_TRUE(log.Contains("exec' is a directory, not a file")) << log.All();
    }

    // The same object opens again after failed opens, without a close between.
    ASSERT_TRUE(file.OpenPath(RootPath("exec/hundred.bin").c_str(), kSysFileSynchronous, 1));
    EXPECT_TRUE(file.IsReady());
    EXPECT_EQ(file.GetSize(), 100u);
    uint64_t time = 0;
    EXPECT_NE(file.GetModTime(&time), 0u);
    std::string buffer(100, '\0');
    EXPECT_EQ(file.ReadAt(buffer.data(), 0, 100, 0, nullptr, nullptr, 0), 100u);
    EXPECT_EQ(buffer, SampleBytes(100));
    // Running into the end of the file is a failed read, not a full one.
    EXPECT_EQ(file.ReadAt(buffer.data(), 95, 10, 0, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(file.error, ENODATA);

    // The second argument follows the C convention of 0 for start, 1 for current and 2 for end:
    // 100 - 8 = 92.
    EXPECT_EQ(file.Seek(-8, 2), 92);
    // ReadNext cuts the request to what is left, so 50 become 8, and the position moves on by that
    // much. ReadAt would have failed.
    EXPECT_EQ(file.ReadNext(buffer.data(), 50, 0, nullptr, nullptr, 0), 8u);
    EXPECT_EQ(file.position, 100);
    EXPECT_EQ(file.ReadNext(buffer.data(), 50, 0, nullptr, nullptr, 0), 0u); // at the end: nothing issued
    file.Seek(500, 0);
    EXPECT_EQ(file.ReadNext(buffer.data(), 50, 0, nullptr, nullptr, 0), 0u); // past the end too
    // Seek does not clamp to the size, and a read that issues nothing leaves the position alone.
    EXPECT_EQ(file.position, 500);
    file.Close();
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(SysFileTest, AsynchronousOpenPollAndSlots) {
    const std::string data = SampleBytes(4096);
    WriteBytes(RootPath("data.bin"), data);
    Start();
    sysFile file;
    ASSERT_TRUE(file.OpenPath(RootPath("data.bin").c_str(), 0, 1));
    EXPECT_TRUE(file.IsOpen());
    WaitForOpen(file);
    ASSERT_TRUE(file.IsReady());

    std::string a(1000, '\0'), b(1000, '\0');
    // The 0 is no failure: an asynchronous read has no bytes to report yet, and the count comes
    // from polling the slot.
    EXPECT_EQ(file.ReadIntoSlot(a.data(), 0, 1000, 0, 0, 5), 0u);
    ReadResults results;
    EXPECT_EQ(file.ReadAt(b.data(), 3000, 1000, 0, &OnRead, &results, 77), 0u);
    EXPECT_EQ(WaitForSlot(file, 5), 1000u);
    EXPECT_EQ(a, data.substr(0, 1000));
    EXPECT_EQ(WaitForSlot(file, 0), 1000u); // ReadAt took the first free slot
    EXPECT_EQ(b, data.substr(3000, 1000));
    // Checked after slot 0 was collected, by which time the callback has run.
    EXPECT_EQ(results.calls, 1);
    EXPECT_EQ(results.succeeded, 1);
    EXPECT_EQ(results.lastTag, 77u);
    EXPECT_TRUE(file.PollRead(9, nullptr)); // an empty slot has nothing pending

    // A failed asynchronous open is seen as not ready once collected.
    sysFile missing;
    // True merely says that the open was queued. That the file does not exist is learned when the
    // open is collected.
    ASSERT_TRUE(missing.OpenPath(RootPath("missing.bin").c_str(), 0, 1));
    WaitForOpen(missing);
    EXPECT_FALSE(missing.IsReady());
    EXPECT_FALSE(missing.IsOpen());
}

TEST_F(SysFileTest, AsynchronousReadSplitsIntoAtMostSixtyFourPieces) {
    const std::string data = SampleBytes(1000);
    WriteBytes(RootPath("data.bin"), data);
    Start();
    sysFile file;
    ASSERT_TRUE(file.OpenPath(RootPath("data.bin").c_str(), 0, 1));
    WaitForOpen(file);
    std::string buffer(1000, '\0');
    {
        // With the worker held, no piece can finish, so the slots can be counted.
        WorkerGate gate(root_);
        gate.WaitUntilHeld();
        // Pieces of one byte would need 1000 slots. With at most 64 the pieces grow to 16 bytes:
        // 62 full ones cover 992 bytes and a last one covers 8, which makes 63 and leaves slot 63
        // empty.
        EXPECT_EQ(file.Read(buffer.data(), 0, 1000, 0, 1), 0u);
        for (int32_t slot = 0; slot < 63; ++slot) EXPECT_NE(file.requests[slot], nullptr) << slot;
        EXPECT_EQ(file.requests[63], nullptr);
        // Slot -1 stands for all slots and is done when none is pending.
        EXPECT_FALSE(file.PollRead(-1, nullptr));
    }
    uint64_t total = 0;
    for (;;) {
        uint64_t bytes = 0;
        const bool done = file.PollRead(-1, &bytes);
        // A poll reports the bytes it collected itself, so they are summed, and the last poll is
        // added before the loop ends.
        total += bytes;
        if (done) break;
        std::this_thread::yield();
    }
    EXPECT_EQ(total, 1000u);
    EXPECT_EQ(buffer, data);
}

TEST_F(SysFileTest, AReadNeverTakesOverASlotThatIsStillBusy) {
    const std::string data = SampleBytes(200);
    WriteBytes(RootPath("data.bin"), data);
    Start();
    sysFile file;
    ASSERT_TRUE(file.OpenPath(RootPath("data.bin").c_str(), 0, 1));
    WaitForOpen(file);
    // Taken after the open was collected, to show at the end that both read requests went back to
    // the pool.
    const int32_t before = AsyncFile_GetPoolStats().inUse;
    std::string first(100, '\0'), second(100, '\0');
    WorkerGate gate(root_);
    gate.WaitUntilHeld();
    file.ReadIntoSlot(first.data(), 0, 100, 0, 0, 0); // busy behind the gate
    // The release has to come from a second thread, because this one blocks in Read() below. The
    // delay gives it time to get there.
    std::thread opener([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        gate.Release();
    });
    // Slot 0 is wanted again: the read waits for the busy one instead of dropping it.
    file.Read(second.data(), 100, 100, 0, 100);
    // Needs no poll: Read() could not have taken slot 0 before the first read had filled its
    // buffer.
    EXPECT_EQ(first, data.substr(0, 100));
    EXPECT_EQ(WaitForSlot(file, 0), 100u);
    EXPECT_EQ(second, data.substr(100, 100));
    opener.join();
    EXPECT_EQ(AsyncFile_GetPoolStats().inUse, before);
}

TEST_F(SysFileTest, CancelAndCloseHandReadsToTheReclaimList) {
    WriteBytes(RootPath("data.bin"), SampleBytes(300));
    Start();
    sysFile file;
    ASSERT_TRUE(file.OpenPath(RootPath("data.bin").c_str(), 0, 1));
    WaitForOpen(file);
    std::string cancelled(100, '-'), kept(100, '-');
    // Lives outside the block because the callback runs after Close(), once the gate lets the
    // worker go on.
    ReadResults results;
    {
        WorkerGate gate(root_);
        file.ReadAt(cancelled.data(), 0, 100, 0, &OnRead, &results, 1);
        // True means that reads are still outstanding, so their buffers must not be reused yet.
        EXPECT_TRUE(file.CancelReads(false, false)); // still pending, still in its slot
        EXPECT_NE(file.requests[0], nullptr);
        file.ReadIntoSlot(kept.data(), 100, 100, 0, 0, 1);
        file.Close(); // hands both to the reclaim list; reads are not cancelled
        EXPECT_EQ(file.requests[0], nullptr);
        EXPECT_EQ(file.requests[1], nullptr);
        EXPECT_FALSE(file.IsOpen());
    }
    EXPECT_EQ(results.calls, 1);
    EXPECT_EQ(results.succeeded, 0);
    EXPECT_EQ(cancelled, std::string(100, '-'));
    // Filled although the file was closed first. Close() gives up the slot but not the read, so
    // the buffer has to stay valid until the worker is through.
    EXPECT_EQ(kept, SampleBytes(300).substr(100, 100));

    // All 64 slots busy: nothing is issued and the callback hears of it at once.
    ASSERT_TRUE(file.OpenPath(RootPath("data.bin").c_str(), 0, 1));
    WaitForOpen(file);
    std::string sink(64, '\0');
    {
        WorkerGate gate(root_);
        for (int32_t slot = 0; slot < kSysFileRequestSlots; ++slot)
            file.ReadIntoSlot(sink.data(), 0, 1, 0, 0, slot);
        // May live inside the block, since a read that finds no slot calls back before ReadAt()
        // returns.
        ReadResults refused;
        EXPECT_EQ(file.ReadAt(sink.data(), 0, 1, 0, &OnRead, &refused, 2), 0u);
        EXPECT_EQ(refused.calls, 1);
        EXPECT_EQ(refused.succeeded, 0);
    }
    while (!file.PollRead(-1, nullptr)) std::this_thread::yield();
}

TEST_F(SysFileTest, ACancelThatDoesNotWaitReportsReadsUntilTheWorkerHandsThemBack) {
    const std::string data = SampleBytes(300);
    WriteBytes(RootPath("data.bin"), data);
    Start();
    sysFile file;
    ASSERT_TRUE(file.OpenPath(RootPath("data.bin").c_str(), 0, 1));
    WaitForOpen(file);
    std::string started(100, '-'), queued(100, '-');
    HeldRead hold;
    ReadResults results;
    // The worker will stay in this read's callback, which keeps the second read queued.
    file.ReadAt(started.data(), 0, 100, 0, &HoldRead, &hold, 1);
    file.ReadAt(queued.data(), 100, 100, 0, &OnRead, &results, 2);
    // Cancelling before this point could catch the first read still queued, and it would then be
    // skipped instead of running to its end.
    while (!hold.held.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::microseconds(100));

    // Their buffers are still the worker's: every call says so, and the slots keep them.
    EXPECT_TRUE(file.CancelReads(false, true));
    EXPECT_TRUE(file.CancelReads(false, true));
    EXPECT_NE(file.requests[0], nullptr);
    EXPECT_NE(file.requests[1], nullptr);

    hold.open.store(true, std::memory_order_release);
    // Polls by cancelling again until nothing is outstanding. The bound of 20000 rounds, at least
    // one second, turns a lost request into a failed check and not a hang.
    for (int i = 0; i < 20000 && file.CancelReads(false, true); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    EXPECT_FALSE(file.CancelReads(false, true));
    EXPECT_EQ(file.requests[0], nullptr);
    EXPECT_EQ(file.requests[1], nullptr);
    EXPECT_EQ(started, data.substr(0, 100)) << "the started read ran to its end";
    EXPECT_EQ(results.calls, 1) << "the queued read was skipped and heard of it";
    EXPECT_EQ(results.succeeded, 0);
    EXPECT_EQ(queued, std::string(100, '-'));
    // The worker reads `hold` and `results` until it has passed both requests.
    for (int i = 0; i < 20000 && results.calls.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}

TEST_F(SysFileTest, ResourcesOpenByKindIgnoringCaseAndBadNamesAreRefused) {
    WriteBytes(RootPath("exec/WAD/pc_le/r_system.WAD"), "package");
    Start();
    sysFile file;
    ASSERT_TRUE(file.Open("R_System", kSysFileSynchronous, kWRK_Wad, 1));
    // The name is the path that was asked for, not the spelling found on disk.
    EXPECT_EQ(std::string(file.name), RootPath("exec/wad/PC_LE/R_System.wad"));
    EXPECT_EQ(file.resourceKind, static_cast<uint32_t>(kWRK_Wad));
    EXPECT_EQ(file.GetSize(), 7u);
    file.Close();

    const int32_t requests = AsyncFile_GetPoolStats().inUse;
    for (const char* name : {"../secret", "a\\..\\..\\b", "/etc/passwd", "C:\\data", "/host/x", ""}) {
        EXPECT_FALSE(file.Open(name, kSysFileSynchronous, kWRK_Wad, 1)) << name;
        // Bad names are refused before any file is looked for, hence EINVAL and not ENOENT. The
        // asynchronous form fails at the call itself and does not leave the refusal to a later
        // poll.
        EXPECT_EQ(file.error, EINVAL) << name;
        EXPECT_FALSE(file.Open(name, 0, 0, 1)) << name;
    }
    EXPECT_EQ(AsyncFile_GetPoolStats().inUse, requests); // nothing was issued

    // One name of 300 characters, past the 255 that Linux allows.
    const std::string longPath = RootPath(std::string(300, 'x'));
    EXPECT_FALSE(file.OpenPath(longPath.c_str(), kSysFileSynchronous, 1));
    EXPECT_EQ(file.error, ENAMETOOLONG);
    EXPECT_FALSE(file.OpenPath(RootPath("exec").c_str(), kSysFileSynchronous, 8)); // no such queue
}

TEST_F(SysFileTest, CompressedFilesReadTransparently) {
    const std::string data = SampleBytes(100000);
    Start();
    OSFileEntry* writer = OSFile_OpenStream(RootPath("packed.bin").c_str(), "wb", kOSFileCompress);
    ASSERT_NE(writer, nullptr);
    OSFile_Write(writer, data.data(), data.size());
    // The file appears under its own name at the close, so this has to come before the open below.
    ASSERT_TRUE(OSFile_CloseStream(writer));

    sysFile file;
    ASSERT_TRUE(file.OpenPath(RootPath("packed.bin").c_str(), kSysFileSynchronous, 1));
    // The size and all offsets count unpacked bytes, so callers need not know that the file is
    // compressed.
    EXPECT_EQ(file.GetSize(), data.size());
    std::string piece(5000, '\0');
    // The offsets jump back as well as forward, so the reader cannot rely on unpacking in one
    // direction. 95000 + 5000 ends exactly at the last byte and still succeeds, whereas 96000
    // below runs 1000 bytes past it and fails.
    for (uint64_t offset : {70000u, 10u, 95000u, 0u}) {
        ASSERT_EQ(file.ReadAt(piece.data(), offset, 5000, 0, nullptr, nullptr, 0), 5000u) << offset;
        EXPECT_EQ(piece, data.substr(offset, 5000)) << offset;
    }
    EXPECT_EQ(file.ReadAt(piece.data(), 96000, 5000, 0, nullptr, nullptr, 0), 0u);
}

const uint8_t kBlob[] = {12, 0, 0, 0, 'e', 'm', 'b', 'e', 'd', 'd', 'e', 'd', ' ', 'f', 'i', 'l'};
const uint8_t kEmptyBlob[] = {0, 0, 0, 0};

// Blobs are registered under the hash of "FILE_" and the name. The hash ignores case, which is why
// INNER.wad finds inner.wad.
const void* FindTestBlob(uint64_t hash) {
    if (hash == StringHash64NoCase("FILE_inner.wad")) return kBlob;
    if (hash == StringHash64NoCase("FILE_empty")) return kEmptyBlob;
    return nullptr;
}

TEST_F(SysFileTest, MemoryFilesReadEmbeddedBlobs) {
    // The lookup is not tied to one file object, so the test takes it out again when it is done.
    MemFile_SetLookup(&FindTestBlob);
    sysFileMem file;
    EXPECT_FALSE(file.OpenPath("empty", kSysFileMemory, 1)); // registered, but size 0
    EXPECT_FALSE(file.OpenPath("unknown", kSysFileMemory, 1));
    EXPECT_FALSE(file.OpenPath(std::string(59, 'n').c_str(), kSysFileMemory, 1));
    // The name already carries its extension, and the kind does not add a second one.
    ASSERT_TRUE(file.Open("INNER.wad", kSysFileMemory, kWRK_Wad, 1)); // names ignore case
    EXPECT_TRUE(file.IsReady());
    EXPECT_EQ(file.GetSize(), 12u);

    char buffer[100] = {};
    ReadResults results;
    file.Seek(2, 0);
    // From position 2 of 12 there are 10 bytes left, so 100 are cut to 10. The callback has run by
    // the time the call returns, and nothing needs waiting for.
    EXPECT_EQ(file.ReadNext(buffer, 100, 0, &OnRead, &results, 5), 10u);
    EXPECT_STREQ(buffer, "bedded fil");
    EXPECT_EQ(results.succeeded, 1);
    uint64_t position = 0;
    EXPECT_TRUE(file.PollRead(0, &position));
    // A memory file reports 2 + 10 = 12 here and not the 10 bytes of the last read, unlike a slot
    // of an ordinary file.
    EXPECT_EQ(position, 12u);
    EXPECT_EQ(file.Seek(-4, 2), 8);
    // Slot -1 answers false even with nothing outstanding, so a loop that polls it until true
    // would not end on a memory file.
    EXPECT_FALSE(file.PollRead(-1, nullptr));
    // 8 - 20 = -12.
    file.Seek(-20, 1); // before the start: reads nothing rather than outside the blob
    EXPECT_EQ(file.ReadNext(buffer, 4, 0, nullptr, nullptr, 0), 0u);
    EXPECT_FALSE(file.CancelReads(true, true));
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    MemFile_SetLookup(nullptr);

    // Without the memory flag it is an ordinary file.
    WriteBytes(RootPath("disk.bin"), "on disk");
    Start();
    // The same object serves both forms, and the flag passed at each open decides which.
    ASSERT_TRUE(file.OpenPath(RootPath("disk.bin").c_str(), kSysFileSynchronous, 1));
    EXPECT_EQ(file.GetSize(), 7u);
    EXPECT_EQ(file.ReadNext(buffer, 100, 0, nullptr, nullptr, 0), 7u);
}

} // namespace
