// The engine's file object. Every operation is a request on an asynchronous file queue; a
// file opened with kSysFileSynchronous waits for each request, otherwise its owner polls.
//
//   sysFile file;
//   file.Open("R_System", 0, kWRK_Wad, kAsyncFileDefaultQueue);
//   while (!file.PollOpen()) {}            // or open with kSysFileSynchronous
//   if (file.IsReady()) file.ReadIntoSlot(buffer, 0, size, 0, 0, 0);
//   uint64_t bytes;
//   while (!file.PollRead(0, &bytes)) {}
//
// A sysFile belongs to one thread at a time and has no lock of its own; its requests run on
// the file worker, and it learns of their end only through their state. Buffers given to
// reads must live until the read is done, also across Close (reads are not cancelled there).
#pragma once

#include "filesystem/async_file.h"

#include <cstddef>
#include <cstdint>

/// Called on the file worker when a read ends: (context, tag, 0, succeeded).
using sysFileReadCallback = void (*)(void* context, uint32_t tag, uint32_t reserved, uint8_t succeeded);

// Open flags.
constexpr uint32_t kSysFileSynchronous = 0x2; ///< every operation waits for its request
constexpr uint32_t kSysFileMemory = 0x4;      ///< sysFileMem: an embedded file
constexpr uint32_t kSysFileWrite = 0x8;       ///< OpenPath writes instead of reading
constexpr uint32_t kSysFileQuiet = 0x20;      ///< the close retries the final rename on any error
constexpr uint32_t kSysFileExternal = 0x40;   ///< set by the package loader on external files

constexpr int32_t kSysFileRequestSlots = 64;
constexpr size_t kSysFileNameSize = kAsyncFilePathSize;

/// The file interface; the order of the operations is the order of the virtual table.
class sysFileBase {
public:
    virtual ~sysFileBase() = default;
    virtual bool OpenPath(const char* path, uint32_t flags, int32_t queue) = 0;
    virtual bool Open(const char* name, uint32_t flags, uint32_t kind, int32_t queue) = 0;
    virtual bool IsOpen() = 0;
    virtual bool PollOpen() = 0;
    virtual bool IsReady() = 0;
    virtual void Close() = 0;
    virtual uint64_t GetSize() = 0;
    virtual int64_t Seek(int64_t offset, int32_t origin) = 0;
    virtual uint64_t ReadNext(void* buffer, uint64_t count, uint32_t hint, sysFileReadCallback callback,
                              void* context, uint32_t tag) = 0;
    virtual uint64_t ReadIntoSlot(void* buffer, uint64_t offset, uint64_t count, uint32_t hint,
                                  uint32_t ignored, int32_t slot) = 0;
    virtual uint64_t Read(void* buffer, uint64_t offset, uint64_t count, uint32_t hint,
                          uint64_t pieceSize) = 0;
    virtual uint64_t ReadAt(void* buffer, uint64_t offset, uint64_t count, uint32_t hint,
                            sysFileReadCallback callback, void* context, uint32_t tag) = 0;
    virtual bool PollRead(int32_t slot, uint64_t* bytes) = 0;
    virtual bool CancelReads(bool wait, bool release) = 0;
};

class sysFile : public sysFileBase {
public:
    sysFile();
    /// Close, then hands the handle back to the file layer without waiting.
    ~sysFile() override;
    sysFile(const sysFile&) = delete;
    sysFile& operator=(const sysFile&) = delete;

    /// Opens a host path (for writing with kSysFileWrite) on queue `queue` (0-7). False, with
    /// `error` set, when a synchronous open fails or the path or queue is refused (paths of
    /// kAsyncFilePathSize bytes or more: ENAMETOOLONG).
    bool OpenPath(const char* path, uint32_t flags, int32_t queue) override;
    /// Opens resource `name` of `kind` (eWadResourceKind) for reading; the path goes to `name`.
    bool Open(const char* name, uint32_t flags, uint32_t kind, int32_t queue) override;
    bool IsOpen() override;
    /// True once no open is pending; collects a finished open.
    bool PollOpen() override;
    bool IsReady() override;
    /// Cancels and waits for a pending open, hands pending reads to the reclaim list (they
    /// still run) and issues the close without waiting.
    void Close() override;
    uint64_t GetSize() override;
    int64_t Seek(int64_t offset, int32_t origin) override;
    /// Reads at the position, clamped to the bytes left (none at or past the end).
    uint64_t ReadNext(void* buffer, uint64_t count, uint32_t hint, sysFileReadCallback callback,
                      void* context, uint32_t tag) override;
    /// Issues one read into `slot` without waiting; a slot still busy is waited for first.
    uint64_t ReadIntoSlot(void* buffer, uint64_t offset, uint64_t count, uint32_t hint, uint32_t ignored,
                          int32_t slot) override;
    /// Synchronous: one read, answering the count. Asynchronous: at most 64 pieces into slots
    /// 0, 1, ... (each busy slot waited for first), answering 0.
    uint64_t Read(void* buffer, uint64_t offset, uint64_t count, uint32_t hint, uint64_t pieceSize) override;
    /// Synchronous: the count, or 0 on failure. Asynchronous: queues the read into the first
    /// free slot and answers 0; when no slot or record is free nothing is issued and the
    /// callback hears of the failure at once.
    uint64_t ReadAt(void* buffer, uint64_t offset, uint64_t count, uint32_t hint,
                    sysFileReadCallback callback, void* context, uint32_t tag) override;
    /// True when the slot's read is done (or the slot is empty); `bytes` gets the bytes read.
    /// A negative slot collects every done slot and is true when none is left pending.
    bool PollRead(int32_t slot, uint64_t* bytes) override;
    /// Marks every pending read cancelled; waits for them or reports that some are pending;
    /// with `release` hands them to the reclaim list. Without `wait` a read still pending keeps
    /// its slot, so the call answers true until the worker has handed every read back.
    bool CancelReads(bool wait, bool release) override;
    virtual uint64_t GetModTime(uint64_t* out);

    char name[kSysFileNameSize]; // the path built by Open
    uint32_t flags;
    uint32_t resourceKind;
    int32_t error; // of the last synchronous request; errno values
    int64_t position;
    AsyncFileHandle handle;
    AsyncFileRequest* pendingOpen;
    AsyncFileRequest* requests[kSysFileRequestSlots];

protected:
    bool IsSynchronous() const { return (flags & kSysFileSynchronous) != 0; }

private:
    bool BeginOpen(const char* path, uint32_t mode, int32_t queue);
    AsyncFileRequest* IssueRead(void* buffer, uint64_t offset, uint64_t count, sysFileReadCallback callback,
                                void* context, uint32_t tag);
    void FreeSlot(int32_t slot);
};
