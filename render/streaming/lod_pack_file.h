// The open data file of one level-of-detail pack, cached between loads: its open state, the
// file, a ring of free read tags (one per read slot of the file) and the loading slots that use
// it. The streamed-LOD manager keeps 96 of them. Main thread; reads run on the file worker.
//
//   file.SetRecord(table);
//   file.Open();                       // closed -> opening (or failed)
//   file.PollOpen();                   // opening -> open or failed
//   int32_t tag = file.ReadIntoNextSlot(memory, offset, size);
//   uint64_t bytes;
//   if (file.PollRead(tag, &bytes)) file.PushReadSlot(tag);
#pragma once

#include "filesystem/sys_file.h"
#include "render/streaming/streamed_obj.h"

#include <cstdint>

class LodPackToc;

enum eLodPackFileState : uint32_t {
    kLodFileClosed = 0,
    kLodFileOpening = 1,
    kLodFileFailed = 2,
    kLodFileOpen = 3,
};

constexpr int32_t kLodReadSlots = 64; // a power of two: the ring masks with it
static_assert((kLodReadSlots & (kLodReadSlots - 1)) == 0 && kLodReadSlots <= kSysFileRequestSlots);
constexpr uint16_t kLodRingEmpty = 0xFFFF;

class LodPackFile : public renStreamLink {
public:
    LodPackFile();
    ~LodPackFile();
    LodPackFile(const LodPackFile&) = delete;
    LodPackFile& operator=(const LodPackFile&) = delete;

    /// From closed: opens the record's data file (".lodpack" for a shared pack, else ".ls")
    /// without waiting; opening, or failed when the name or the request is refused. Only plain
    /// pack names open: the file stays in the pack folder.
    void Open();
    /// While opening: once the open has finished, open when the file is ready, else failed.
    void PollOpen();
    /// Closes the file (waiting for its reads first) and becomes closed.
    void Close();
    bool IsOpen() const { return state == kLodFileOpen; }
    bool IsFailed() const { return state == kLodFileFailed; }
    /// Names the pack whose data file this is; a failed record becomes closed.
    void SetRecord(LodPackToc* table);
    LodPackToc* GetRecord() const { return key; }
    uint64_t GetSize() { return io->GetSize(); }

    /// The tag at the head of the ring, or -1 when the ring is empty.
    int32_t PopReadSlot();
    /// Puts a tag back at the tail; false when the ring is full.
    bool PushReadSlot(int32_t tag);
    int32_t FreeReadSlots() const;
    /// Pops a tag and starts a read of `count` bytes at `offset` into `buffer` with it; -1
    /// when no tag is free (nothing is read).
    int32_t ReadIntoNextSlot(void* buffer, uint64_t offset, uint64_t count);
    /// True once the tagged read is done; `bytes` gets what arrived.
    bool PollRead(int32_t tag, uint64_t* bytes) { return io->PollRead(tag, bytes); }

    void AddUser() { ++references; }
    void RemoveUser() { --references; }

    /// Reads through another file object (a test's double); null goes back to the own file.
    void UseFile(sysFileBase* file) { io = file != nullptr ? file : &own; }

    uint32_t state = kLodFileClosed;
    int32_t references = 0;
    LodPackToc* key = nullptr;

private:
    sysFile own;
    sysFileBase* io;
    int32_t ring[kLodReadSlots];
    uint16_t head = 0;
    uint16_t tail = 0;
};
