// The group streamer: streamable groups of a package's animation sets are read on demand from
// that package's file into the heap of another package, their owner, and linked into the
// group's variant chain until the owner goes. One group is read at a time through an
// asynchronous file; up to 64 requests wait in a queue. Game thread only: the server's update
// and level streaming drive it; the reads run on the file worker and are only polled here.
//
//   anmGroupStreamer& s = server->Streamer();
//   s.RequestGroup(set, g, setPackage, levelPackage);   // queued, buffer taken from the level's heap
//   if (s.Update() && s.QueuedCount() != 0) s.StartNextRequest();   // once a frame
#pragma once

#include "anim/anm_anim_set.h"
#include "filesystem/sys_file.h"

#include <cstdint>

class wadContext;
struct HeapZone;

constexpr int32_t kAnmStreamQueueSlots = 64;
constexpr uint32_t kAnmStreamBufferStamp = 0x1234abcd;
/// Read buffers start on a cache line: the kernel's copy into a buffer off one runs slower.
constexpr uint32_t kAnmStreamBufferAlignment = 64;

/// One group to read: a free slot has no requester.
struct anmLoadRequest {
    wadContext* requester; // the package whose file holds the group
    wadContext* owningContext;
    HeapZone* owner; // the owning package's heap: the variant's entry owner
    void* buffer;
    anmAnimSet* set;
    uint32_t size;
    uint32_t fileOffset;
    uint32_t group; // the group index the loaded record must carry
    uint32_t reserved;
    char name[kAnmNameLength]; // 55 characters at most
};

enum eAnmStreamState : uint32_t {
    kAnmStreamIdle = 0,
    kAnmStreamOpening = 1,
    kAnmStreamSwitching = 2, // cancelling reads before another file opens
    kAnmStreamReading = 3,
    kAnmStreamClosing = 4, // cancelling reads before an abort closes the file
};

class anmGroupStreamer;
/// Runs when a request ends; the answer is informational.
using anmStreamCompletion = bool (*)(anmGroupStreamer* streamer, anmLoadRequest* request, bool success);

class anmGroupStreamer {
public:
    /// Reads through `file` (tests); null: a file of its own.
    explicit anmGroupStreamer(sysFileBase* file = nullptr);
    ~anmGroupStreamer();
    anmGroupStreamer(const anmGroupStreamer&) = delete;
    anmGroupStreamer& operator=(const anmGroupStreamer&) = delete;

    /// Asks for group `g` of `set` (stored in `requester`'s file) to be loaded for `owning`.
    /// True when loaded, in flight or queued; false when the group is not streamable, the
    /// queue is full or the owner's heap has no room.
    bool RequestGroup(anmAnimSet* set, uint32_t g, wadContext* requester, wadContext* owning);
    /// Aborts the current request when it matches all three, then frees the first queued match.
    void CancelRequest(const HeapZone* owner, uint32_t fileOffset, const anmAnimSet* set);
    /// One step of the state machine; true when idle afterwards.
    bool Update();
    /// Serves the next request: one of the open file first, otherwise the last occupied slot.
    void StartNextRequest();
    /// The owner goes: its current read is cancelled (waited for) and its buffers freed; every
    /// queued request of the owner leaves. True.
    bool OnOwnerRemoved(const HeapZone* owner);
    /// Frees the owner's variants of every group of the set (dependencies first).
    void ReleaseOwnerGroups(anmAnimSet* set, const HeapZone* owner);
    void ReleaseGroup(anmAnimSet* set, uint32_t g, const HeapZone* owner);
    /// The set itself goes: every variant of every owner is freed and every request of the set
    /// dropped.
    void ReleaseSet(anmAnimSet* set);
    void ClearQueue();
    void ClearCurrent();

    /// Not idle, or requests queued (level streaming waits on this).
    bool Busy() const { return state_ != kAnmStreamIdle || queued_ != 0; }
    /// The current request belongs to the owner.
    bool BusyWith(const HeapZone* owner) const { return state_ != kAnmStreamIdle && current_.owner == owner; }
    uint32_t State() const { return state_; }
    uint32_t QueuedCount() const { return queued_; }
    uint32_t TickCount() const { return ticks_; }
    const anmLoadRequest& Current() const { return current_; }
    const anmLoadRequest& Slot(int32_t i) const { return queue_[i]; }
    wadContext* OpenFileContext() const { return openFile_; }
    /// Groups linked and loads failed since start (the run report).
    uint32_t LoadedCount() const { return loaded_; }
    uint32_t FailedCount() const { return failed_; }
    uint32_t ReleasedCount() const { return released_; }

    /// The default completion: links the loaded record, or frees the buffer of a failed load.
    static bool OnGroupLoaded(anmGroupStreamer* streamer, anmLoadRequest* request, bool success);
    /// Tests: the callback the next started requests get (null: OnGroupLoaded).
    void SetCompletion(anmStreamCompletion completion) { defaultCompletion_ = completion; }

private:
    bool Active() const { return state_ >= kAnmStreamOpening && state_ <= kAnmStreamReading; }
    bool Matches(const anmLoadRequest& r, const HeapZone* owner, const anmAnimSet* set,
                 uint32_t offset) const {
        return r.owner == owner && r.set == set && r.fileOffset == offset;
    }
    void FreeSlot(int32_t i);
    void OpenFile(wadContext* context);
    bool StartRead();
    bool Abort(bool closeFile);
    void CloseFile();
    void Finish(bool success);
    /// The current request ends unheard: its read cancelled (waited for), its buffer freed.
    void DropCurrent();

    sysFileBase* file_;
    sysFile* ownFile_ = nullptr;
    uint32_t state_ = kAnmStreamIdle;
    uint64_t bytesDone_ = 0;
    anmStreamCompletion completion_ = nullptr;
    anmStreamCompletion defaultCompletion_ = nullptr;
    uint32_t ticks_ = 0;
    uint32_t queued_ = 0;
    anmLoadRequest queue_[kAnmStreamQueueSlots] = {};
    wadContext* openFile_ = nullptr;
    anmLoadRequest current_ = {};
    uint32_t loaded_ = 0;
    uint32_t failed_ = 0;
    uint32_t released_ = 0;
};

/// Drops `set` from the package's lists of sets (streamed groups, loaded variants): the set goes.
void anmGroupStreamer_ForgetSet(wadContext* package, const anmAnimSet* set);
/// Registers a set with streamable groups in the package's list of such sets (once). False,
/// logged, when the list is full.
bool anmGroupStreamer_RegisterSet(wadContext* package, anmAnimSet* set);
