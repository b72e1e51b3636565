/*
 * Carries out a file's opens and reads as requests on an asynchronous file queue. A synchronous
 * file waits for each request and returns its result at once. Otherwise an open is parked in
 * `pendingOpen` until PollOpen or IsReady collects it, and reads are parked in a fixed set of
 * request slots until PollRead, CancelReads or Close gives them back. A null slot is free, and a
 * request must be finished before it is released directly. The handle belongs to the worker while
 * an open is pending, so callers wait for IsReady before they read.
 */
#include "filesystem/sys_file.h"

#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "filesystem/resource_path.h"

#include <cerrno>
#include <cstring>

namespace {

// The completion of a read with a callback: words are {callback, context, tag}. A cancelled
// read reports failure.
void ReadCompletion(AsyncFileCompletion* block, int32_t /*cancelled*/, int32_t succeeded) {
    // The words are unpacked in the order in which IssueRead packs them; the two must change
    // together.
    auto callback = reinterpret_cast<sysFileReadCallback>(block->words[0]);
    callback(reinterpret_cast<void*>(block->words[1]), static_cast<uint32_t>(block->words[2]), 0,
             succeeded != 0 ? 1 : 0);
}

// ReadAt calls this wherever a read of a nonzero count could not be issued, so that a caller
// waiting for its callback still hears of the failure.
void ReportNotIssued(sysFileReadCallback callback, void* context, uint32_t tag) {
    if (callback != nullptr) callback(context, tag, 0, 0);
}

// Waits for a request the caller is done with and gives it back; at shutdown an unfinished
// one is left to the worker.
void WaitAndRelease(AsyncFileRequest* request) {
    AsyncFile_Wait(request);
    if (AsyncFile_IsDone(request)) AsyncFile_Release(request);
}

} // namespace

sysFile::sysFile() : flags(0), resourceKind(0), error(0), position(0), handle{}, pendingOpen(nullptr) {
    name[0] = '\0';
    for (AsyncFileRequest*& request : requests) request = nullptr;
}

sysFile::~sysFile() {
    sysFile::Close();
    AsyncFile_Close(&handle);
}

// For a synchronous file the result says whether the open succeeded. Otherwise true only means
// that the request was queued, and the outcome shows later in IsReady.
bool sysFile::BeginOpen(const char* path, uint32_t mode, int32_t queueIndex) {
    AsyncFileQueue* queue = AsyncFile_GetQueue(queueIndex);
    if (queue == nullptr) {
        tb::DebugPrintf("sysFile: no file queue %d for '%.200s'\n", queueIndex, path);
        error = EINVAL;
        return false;
    }
    if (path[0] == '\0') {
        error = EINVAL;
        return false;
    }
    // The path must fit into the handle together with its terminator, so a length equal to the
    // array size is refused too.
    if (std::strlen(path) >= sizeof handle.path) {
        tb::DebugPrintf("sysFile: the path is longer than %zu characters: '%.200s'\n", sizeof handle.path - 1,
                        path);
        error = ENAMETOOLONG;
        return false;
    }
    AsyncFileRequest* request = AsyncFile_Open(&handle, path, queue, mode);
    if (request == nullptr) {
        error = EAGAIN;
        return false;
    }
    if (!IsSynchronous()) {
        pendingOpen = request;
        return true;
    }
    error = AsyncFile_Wait(request);
    if (AsyncFile_IsDone(request)) AsyncFile_Release(request);
    return error == 0;
}

bool sysFile::OpenPath(const char* path, uint32_t openFlags, int32_t queue) {
    if (sysFile::IsOpen()) sysFile::Close();
    flags = openFlags;
    resourceKind = 0;
    error = 0;
    position = 0;
    uint32_t mode = (openFlags & kSysFileWrite) != 0 ? 8u : 2u;
    if ((openFlags & kSysFileQuiet) != 0) mode |= kAsyncFileModeQuiet;
    // A null path becomes "", which BeginOpen refuses with EINVAL.
    return BeginOpen(path != nullptr ? path : "", mode, queue);
}

bool sysFile::Open(const char* resourceName, uint32_t openFlags, uint32_t kind, int32_t queue) {
    if (sysFile::IsOpen()) sysFile::Close();
    flags = openFlags;
    resourceKind = kind;
    position = 0;
    error = 0;
    // `name` receives the full host path, not the resource name, and is empty after a refusal.
    if (!wadBuildResourcePath(resourceName, name, sizeof name, kind)) {
        error = EINVAL;
        return false;
    }
    uint32_t mode = 2u;
    if ((openFlags & kSysFileQuiet) != 0) mode |= kAsyncFileModeQuiet;
    return BeginOpen(name, mode, queue);
}

bool sysFile::IsOpen() {
    // While an open is pending the worker writes the handle: it is not read then.
    return pendingOpen != nullptr || (handle.file != nullptr && handle.queue != nullptr);
}

// True means that no open is pending any more, not that the open succeeded; IsReady adds that
// test.
bool sysFile::PollOpen() {
    if (pendingOpen == nullptr) return true;
    if (!AsyncFile_IsDone(pendingOpen)) return false;
    AsyncFile_Release(pendingOpen);
    pendingOpen = nullptr;
    return true;
}

bool sysFile::IsReady() {
    // PollOpen has to come first: while it answers false, the handle is not touched.
    return PollOpen() && handle.file != nullptr && handle.queue != nullptr;
}

void sysFile::Close() {
    if (pendingOpen != nullptr) {
        if (!AsyncFile_IsDone(pendingOpen)) {
            AsyncFile_Cancel(pendingOpen);
            // The worker may be filling the handle at this moment, so the open has to be over
            // before the handle is closed below.
            AsyncFile_Wait(pendingOpen);
        }
        if (AsyncFile_IsDone(pendingOpen)) AsyncFile_Release(pendingOpen);
        pendingOpen = nullptr;
    }
    for (AsyncFileRequest*& request : requests) {
        if (request == nullptr) continue;
        // Running reads are handed over to be released when they finish, not waited for in this
        // loop. A caller about to free a read buffer uses CancelReads first.
        AsyncFile_ReleaseWhenDone(request);
        request = nullptr;
    }
    AsyncFile_Close(&handle);
    error = 0;
}

// The handle is filled by the open, so the size has a meaning only once IsReady answers true.
uint64_t sysFile::GetSize() {
    return handle.size;
}

// Only moves the number that ReadNext uses; no request is issued and nothing is clamped. With size
// 100, offset -10 from origin 2 gives 90. An unknown origin leaves the position as it was.
int64_t sysFile::Seek(int64_t offset, int32_t origin) {
    if (origin == 0)
        position = offset;
    else if (origin == 1)
        position += offset;
    else if (origin == 2)
        position = static_cast<int64_t>(handle.size) + offset;
    return position;
}

uint64_t sysFile::ReadNext(void* buffer, uint64_t count, uint32_t hint, sysFileReadCallback callback,
                           void* context, uint32_t tag) {
    const uint64_t at = static_cast<uint64_t>(position);
    // With size 100 and position 90, a request for 20 is cut to 10. A negative position turns into
    // a huge unsigned value, so nothing is left to read; ReadAt then gets a count of 0 and returns
    // without running the callback.
    const uint64_t left = at >= handle.size ? 0 : handle.size - at;
    if (count > left) count = left;
    // The position moves on before the read has finished, so that several asynchronous calls in a
    // row ask for consecutive ranges. It is not moved back if a read fails.
    position += static_cast<int64_t>(count);
    return ReadAt(buffer, at, count, hint, callback, context, tag);
}

AsyncFileRequest* sysFile::IssueRead(void* buffer, uint64_t offset, uint64_t count,
                                     sysFileReadCallback callback, void* context, uint32_t tag) {
    AsyncFileRequestDesc description{};
    description.kind = kAFK_Read;
    description.file = handle.file;
    description.buffer = buffer;
    description.length = count;
    description.offset = offset;
    // Without a callback the completion stays zeroed, and the result is found by polling or
    // waiting.
    if (callback != nullptr) {
        description.completion.function = &ReadCompletion;
        description.completion.words[0] = reinterpret_cast<uint64_t>(callback);
        description.completion.words[1] = reinterpret_cast<uint64_t>(context);
        description.completion.words[2] = tag;
    }
    return AsyncFile_Issue(handle.queue, description);
}

void sysFile::FreeSlot(int32_t slot) {
    AsyncFileRequest*& request = requests[slot];
    if (request == nullptr) return;
    // Another read must not take over a slot whose read is still running.
    WaitAndRelease(request);
    request = nullptr;
}

uint64_t sysFile::ReadAt(void* buffer, uint64_t offset, uint64_t count, uint32_t /*hint*/,
                         sysFileReadCallback callback, void* context, uint32_t tag) {
    if (count == 0) return 0;
    if (handle.queue == nullptr || handle.file == nullptr) {
        error = EBADF;
        ReportNotIssued(callback, context, tag);
        return 0;
    }
    int32_t slot = -1;
    for (int32_t i = 0; i < kSysFileRequestSlots && slot < 0; ++i) {
        // Takes the first slot that is empty or whose read has finished. A finished read that
        // PollRead has not collected yet is released here, and its byte count goes with it.
        if (requests[i] != nullptr && !AsyncFile_IsDone(requests[i])) continue;
        if (requests[i] != nullptr) AsyncFile_Release(requests[i]);
        requests[i] = nullptr;
        slot = i;
    }
    // Every slot holds a running read. Nothing is issued, and `error` keeps its earlier value.
    if (slot < 0) {
        ReportNotIssued(callback, context, tag);
        return 0;
    }
    AsyncFileRequest* request = IssueRead(buffer, offset, count, callback, context, tag);
    if (request == nullptr) {
        error = EAGAIN;
        ReportNotIssued(callback, context, tag);
        return 0;
    }
    if (!IsSynchronous()) {
        requests[slot] = request;
        // An asynchronous read answers 0 even when it was issued; its result comes through the
        // callback or PollRead.
        return 0;
    }
    error = AsyncFile_Wait(request);
    // The count is taken before the release, after which the request no longer belongs to this
    // object.
    const uint64_t bytes = request->byteCount;
    if (AsyncFile_IsDone(request)) AsyncFile_Release(request);
    return error == 0 ? bytes : 0;
}

// A synchronous file reads everything in one request and returns the bytes. Otherwise the range is
// spread over the slots from 0 upwards, the call returns 0, and PollRead with a negative slot adds
// up the pieces.
uint64_t sysFile::Read(void* buffer, uint64_t offset, uint64_t count, uint32_t hint, uint64_t pieceSize) {
    if (IsSynchronous()) return ReadAt(buffer, offset, count, hint, nullptr, nullptr, 0);
    if (count == 0 || handle.queue == nullptr || handle.file == nullptr) return 0;
    uint64_t piece = pieceSize != 0 ? pieceSize : count;
    // Rounds up: count 10 with pieces of 4 makes 3 pieces, of 4, 4 and 2 bytes.
    uint64_t pieces = (count + piece - 1) / piece;
    if (pieces > static_cast<uint64_t>(kSysFileRequestSlots)) {
        // With more pieces than slots the piece size is raised to the count divided by the slots,
        // rounded up, so the new number of pieces cannot exceed the slots.
        piece = (count + kSysFileRequestSlots - 1) / kSysFileRequestSlots;
        pieces = (count + piece - 1) / piece;
    }
    // Waits for whatever still runs in the slots needed, so this call can block even on an
    // asynchronous file.
    for (uint64_t k = 0; k < pieces; ++k) FreeSlot(static_cast<int32_t>(k));
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (uint64_t k = 0; k < pieces; ++k) {
        const uint64_t start = k * piece;
        const uint64_t length = count - start < piece ? count - start : piece;
        // A piece that could not be issued leaves its slot null, which PollRead takes as finished
        // with no bytes.
        requests[k] = IssueRead(bytes + start, offset + start, length, nullptr, nullptr, 0);
    }
    return 0;
}

uint64_t sysFile::ReadIntoSlot(void* buffer, uint64_t offset, uint64_t count, uint32_t /*hint*/,
                               uint32_t /*ignored*/, int32_t slot) {
    if (count == 0) return 0;
    TB_ASSERT(slot >= 0 && slot < kSysFileRequestSlots, "request slot %d", slot);
    if (slot < 0 || slot >= kSysFileRequestSlots || handle.queue == nullptr || handle.file == nullptr)
        return 0;
    // The caller chooses the slot, so an earlier read in it is waited for and its result dropped.
    FreeSlot(slot);
    requests[slot] = IssueRead(buffer, offset, count, nullptr, nullptr, 0);
    return 0;
}

// Collecting a finished read clears its slot, so its bytes are reported once. With a negative slot
// the caller adds up the calls: false with 4096 bytes and then true with 100 make 4196.
bool sysFile::PollRead(int32_t slot, uint64_t* bytes) {
    if (bytes != nullptr) *bytes = 0;
    if (slot >= 0) {
        TB_ASSERT(slot < kSysFileRequestSlots, "request slot %d", slot);
        if (slot >= kSysFileRequestSlots) return false;
        AsyncFileRequest*& request = requests[slot];
        if (request == nullptr) return true;
        if (!AsyncFile_IsDone(request)) return false;
        if (bytes != nullptr) *bytes += request->byteCount;
        AsyncFile_Release(request);
        request = nullptr;
        return true;
    }
    bool allDone = true;
    for (AsyncFileRequest*& request : requests) {
        if (request == nullptr) continue;
        if (!AsyncFile_IsDone(request)) {
            allDone = false;
            continue;
        }
        if (bytes != nullptr) *bytes += request->byteCount;
        AsyncFile_Release(request);
        request = nullptr;
    }
    return allDone;
}

// True means that a cancelled read may still be running: the caller must keep the buffers and call
// again. With `wait` set it answers false. Without `release`, finished requests stay in their
// slots for PollRead.
bool sysFile::CancelReads(bool wait, bool release) {
    bool pending = false;
    for (AsyncFileRequest*& request : requests) {
        if (request == nullptr) continue;
        if (!AsyncFile_IsDone(request)) {
            AsyncFile_Cancel(request);
            if (wait) {
                AsyncFile_Wait(request);
            } else {
                // Kept until the worker hands it back: the next call must still see it, or its
                // caller would free the buffer under a read that has started.
                pending = true;
                continue;
            }
        }
        if (release) {
            AsyncFile_ReleaseWhenDone(request);
            request = nullptr;
        }
    }
    return pending;
}

// `out` is written unconditionally and must not be null.
uint64_t sysFile::GetModTime(uint64_t* out) {
    *out = handle.modTime;
    return *out;
}
