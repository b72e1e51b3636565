// The write queue: staging, replace, reads through the queue, and the per-frame flush.
#include "platform/save/detail/save_state.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Collects writes in one staging block as an ordered list and puts them into the container in that
// order when SaveData_Flush runs. Reads lay the list over the file's bytes, so callers see queued
// data before it reaches the disc. An entry's role tells the flush where to sync, which is why a
// save must queue its slot header, then its sections, then its commit mark.
// SaveData_CreateWriteQueue has to succeed before entries are accepted. A window flag tells the
// flush whether there is work, and a failed flush leaves the rest queued for the next call.
constexpr uint64_t Align16(uint64_t value) {
    return (value + 15) & ~uint64_t{15};
}

SaveWriteQueue& Queue() {
    return SaveData_State().queue;
}

// Whether a commit mark of the entry's slot is queued after it: then the entry belongs to a
// save that mark covers and must not be rewritten by a later one.
bool CommitQueuedAfter(int32_t index) {
    // Suppose a save of slot 12 is queued as header, sections and mark, and a second save of slot
    // 12 follows before the flush. Rewriting the first header or sections in place would put new
    // data under the old mark; with true returned here the second save is appended whole. Entries
    // outside the slots, such as the options, have no mark and may be replaced.
    const SaveWriteQueue& queue = Queue();
    const int32_t slot = SaveSlot_AtOffset(queue.entries[index].offset);
    if (slot < 0) return false;
    for (int32_t i = index + 1; i < queue.count; ++i)
        if (queue.entries[i].role == kSaveEntryCommit && SaveSlot_AtOffset(queue.entries[i].offset) == slot)
            return true;
    return false;
}

// The observer is asked before the operation and can veto it. A veto sets EIO, so the flush
// handles it exactly like a failed disc operation.
bool Observe(eSaveIo kind, int fd, const void* data, uint64_t length, int64_t offset) {
    const SaveDataState& state = SaveData_State();
    if (state.observer == nullptr) return true;
    if (state.observer({kind, fd, data, length, offset}, state.observerUser)) return true;
    errno = EIO;
    return false;
}

bool Sync(int fd) {
    if (!Observe(eSaveIo::kSync, fd, nullptr, 0, 0)) return false;
    // fdatasync is enough: it also flushes the metadata needed to read the data back, and writes
    // inside the container never change its size.
    return fdatasync(fd) == 0;
}

bool Write(int fd, const PendingWrite& entry) {
    if (!Observe(eSaveIo::kWrite, fd, entry.data, entry.length, entry.offset)) return false;
    return SaveData_WriteAll(fd, entry.data, entry.length, entry.offset);
}

// Once the window is closed SaveData_Flush returns early, until a new entry or description opens
// it again.
void CloseWindow(int64_t now) {
    SaveWriteQueue& queue = Queue();
    queue.windowOpen = false;
    queue.completionRequested = false;
    queue.lastCloseTime = now;
}

} // namespace

// Calling it again first destroys the earlier queue, and entries not yet flushed are lost with it.
// After a failed allocation queueCreated stays false, so later writes are refused.
bool SaveData_CreateWriteQueue() {
    SaveDataState& state = SaveData_State();
    SaveData_DestroyWriteQueue();
    SaveWriteQueue& queue = state.queue;
    queue = SaveWriteQueue{};
    queue.block = Mem_Alloc(kSaveStagingSize, 16);
    if (queue.block == nullptr) {
        tb::DebugPrintf("SaveData: no memory for the %u-byte save staging buffer\n", kSaveStagingSize);
        return false;
    }
    queue.buffer = static_cast<uint8_t*>(queue.block);
    queue.capacity = kSaveStagingSize;
    state.queueCreated = true;
    return true;
}

void SaveData_DestroyWriteQueue() {
    SaveDataState& state = SaveData_State();
    if (state.queue.block != nullptr) Mem_Free(state.queue.block);
    state.queue = SaveWriteQueue{};
    state.queueCreated = false;
}

bool SaveData_QueueWrite(const void* data, uint64_t length, int64_t offset, bool replace) {
    return SaveData_QueueEntry(data, length, offset, replace, kSaveEntryData);
}

// Copies the bytes into the staging block, so the caller may reuse its buffer at once. False means
// that nothing was queued, because the arguments are out of bounds or the queue is full.
bool SaveData_QueueEntry(const void* data, uint64_t length, int64_t offset, bool replace, uint8_t role) {
    SaveDataState& state = SaveData_State();
    SaveWriteQueue& queue = state.queue;
    if (!state.queueCreated || data == nullptr || length == 0 || offset < 0 ||
        offset + static_cast<int64_t>(length) > kSaveFileSize) {
        tb::DebugPrintf("SaveData: a write of %llu bytes at %lld is refused\n",
                        static_cast<unsigned long long>(length), static_cast<long long>(offset));
        return false;
    }
    if (offset == kSaveOptionsOffset && length == kSaveOptionsSize) state.optionsWritten = true;
    if (replace) {
        // Searched from the newest entry back, so the latest write of that exact range is the one
        // replaced. A write at the same offset with another length does not match; it is appended
        // and lands over the earlier one.
        for (int32_t i = queue.count - 1; i >= 0; --i) {
            PendingWrite& entry = queue.entries[i];
            if (entry.length != length || entry.offset != offset) continue;
            if (CommitQueuedAfter(i)) break; // appended below instead
            // The entry keeps its place in the order. The window needs no opening here: it is
            // closed only after the count has gone to 0, so an entry still queued means it is
            // open.
            std::memcpy(entry.data, data, length);
            entry.role = role;
            return true;
        }
    }
    // Each entry starts on a 16-byte boundary: after a 328-byte header, used is 328 and the next
    // entry starts at 336.
    const uint64_t start = Align16(queue.used);
    if (queue.count == kSaveQueueEntries || start + length > queue.capacity) {
        tb::DebugPrintf("SaveData: the save queue is full; a write of %llu bytes at %lld is dropped\n",
                        static_cast<unsigned long long>(length), static_cast<long long>(offset));
        return false;
    }
    PendingWrite& entry = queue.entries[queue.count++];
    entry.data = queue.buffer + start;
    entry.length = length;
    // The bounds check above keeps the offset below 33,554,400, so it fits in 32 bits.
    entry.offset = static_cast<int32_t>(offset);
    entry.role = role;
    std::memcpy(entry.data, data, length);
    queue.used = static_cast<uint32_t>(start + length);
    queue.windowOpen = true;
    return true;
}

// Tells whether writes of these lengths, queued in this order, would all be accepted, so a save
// can be refused before its first entry. It counts each as appended, even where a replacement
// would take no room. From used 40, lengths 328 and 4 end at 48 + 328 = 376, then 384 + 4 = 388.
bool SaveData_HasRoom(std::initializer_list<uint64_t> lengths) {
    const SaveDataState& state = SaveData_State();
    const SaveWriteQueue& queue = state.queue;
    if (!state.queueCreated || static_cast<uint64_t>(kSaveQueueEntries - queue.count) < lengths.size())
        return false;
    uint64_t end = queue.used;
    for (uint64_t length : lengths) end = Align16(end) + length;
    return end <= queue.capacity;
}

bool SaveData_ReadAt(void* buffer, uint64_t length, int64_t offset) {
    const SaveWriteQueue& queue = SaveData_State().queue;
    auto* out = static_cast<uint8_t*>(buffer);
    const int64_t end = offset + static_cast<int64_t>(length);
    // The newest entry that covers the whole range serves it without the file; anything else
    // starts from the file. Entries queued after the starting point lie over it in order.
    int32_t first = -1;
    for (int32_t i = queue.count - 1; i >= 0 && first < 0; --i) {
        const PendingWrite& entry = queue.entries[i];
        if (entry.offset <= offset && end <= entry.offset + static_cast<int64_t>(entry.length)) first = i;
    }
    if (first >= 0)
        std::memcpy(out, queue.entries[first].data + (offset - queue.entries[first].offset), length);
    else if (!SaveData_ReadFileAt(buffer, length, offset))
        return false;
    // Later entries are clipped to the range asked for. Reading 100 bytes at 1000 with an entry of
    // 50 bytes at 1080 gives from 1080 and to 1100, so 20 bytes go to out + 80. An entry outside
    // the range gives from >= to and is skipped.
    for (int32_t i = first + 1; i < queue.count; ++i) {
        const PendingWrite& entry = queue.entries[i];
        const int64_t from = entry.offset > offset ? entry.offset : offset;
        const int64_t entryEnd = entry.offset + static_cast<int64_t>(entry.length);
        const int64_t to = entryEnd < end ? entryEnd : end;
        if (from < to) std::memcpy(out + (from - offset), entry.data + (from - entry.offset), to - from);
    }
    return true;
}

void SaveData_Flush() {
    SaveDataState& state = SaveData_State();
    SaveWriteQueue& queue = state.queue;
    // Set by the flush that finished the save, so the event goes out one call later. It must come
    // before the window test, because that same flush closed the window.
    if (queue.completionDue) {
        if (state.services.postUiEvent != nullptr) state.services.postUiEvent(kSaveCompleteEvent);
        queue.completionDue = false;
    }
    if (!queue.windowOpen) return;

    // Entries before `durable` are on disc. A slot header must be there before the sections
    // that follow it overwrite the old save, and the sections before their commit mark.
    int32_t failed = -1;
    int error = 0;
    if (queue.count > 0) {
        const int fd = SaveData_OpenFileAt(O_WRONLY, 0);
        if (fd < 0) {
            failed = 0;
            error = errno;
        } else {
            int32_t durable = 0;
            bool syncBeforeNext = false;
            for (int32_t i = 0; i < queue.count && failed < 0; ++i) {
                const PendingWrite& entry = queue.entries[i];
                // Trace of a save queued as header 0, sections 1 to 3 and mark 4: before entry 1
                // the header is synced and durable becomes 1; before entry 4 the sections are
                // synced and durable becomes 4; the sync after the loop covers the mark. The test
                // durable < i avoids a sync when nothing has been written since the last one.
                if ((syncBeforeNext || entry.role == kSaveEntryCommit) && durable < i) {
                    if (!Sync(fd)) {
                        // After a failed sync nothing written since the last good one is known to
                        // be on disc, so the retry starts at durable, not at i.
                        failed = durable;
                        error = errno;
                        break;
                    }
                    durable = i;
                }
                syncBeforeNext = entry.role == kSaveEntrySlotHeader;
                if (!Write(fd, entry)) {
                    failed = i;
                    error = errno;
                }
            }
            if (failed < 0 && !Sync(fd)) {
                failed = durable;
                error = errno;
            }
            close(fd);
        }
    }

    const int64_t now = SaveData_Now();
    if (failed >= 0) {
        // The box appears once for each arming, and only when the failure lasts more than
        // kSaveErrorBoxDelay past the save time; a short failure that a retry cures stays silent.
        if (queue.errorBoxArmed && now > state.current.saveTime + kSaveErrorBoxDelay) {
            SaveData_ShowWriteError(std::strerror(error));
            queue.errorBoxArmed = false;
        }
        // What was written leaves the queue; the rest is tried again next frame.
        if (failed > 0) {
            // With 5 entries and failed 3, entries 3 and 4 move to 0 and 1. Their data pointers
            // still lead into the staging block, so used must not be lowered here or new entries
            // would overwrite them.
            std::memmove(queue.entries, queue.entries + failed,
                         sizeof(PendingWrite) * (queue.count - failed));
            queue.count -= failed;
        }
        return;
    }
    queue.count = 0;
    queue.used = 0;
    queue.descriptionPending = false;
    // A requested completion closes the window at once. Without one, it stays open until
    // kSaveWindowLinger has passed since the last close.
    if (queue.completionRequested) {
        queue.completionDue = true;
        CloseWindow(now);
    } else if (now - queue.lastCloseTime >= kSaveWindowLinger) {
        CloseWindow(now);
    }
}

// Call it once a save's entries are queued. The request survives failed flushes, so the completion
// event follows only a flush that got everything to disc.
void SaveData_ArmWriteNotices() {
    SaveWriteQueue& queue = SaveData_State().queue;
    queue.errorBoxArmed = true;
    queue.completionRequested = true;
}

// Keeps the icon's pointer, not its bytes, so the icon must stay alive while the description is in
// use. It opens the window without an entry; a flush with an empty queue then clears the pending
// flag and leaves the file alone.
void SaveData_SetDescription(const void* icon, uint32_t iconSize) {
    SaveDataState& state = SaveData_State();
    state.description = {icon, iconSize};
    state.queue.descriptionPending = true;
    state.queue.windowOpen = true;
}

bool SaveData_GetDescription(const void** icon, uint32_t* iconSize) {
    const SaveDataState& state = SaveData_State();
    if (icon != nullptr) *icon = state.description.icon;
    if (iconSize != nullptr) *iconSize = state.description.iconSize;
    return state.queue.descriptionPending;
}

int32_t SaveData_QueuedCount() {
    return SaveData_State().queue.count;
}

uint32_t SaveData_StagingUsed() {
    return SaveData_State().queue.used;
}
