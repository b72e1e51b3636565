// External files: sub-streams stored beside the package (data-component files, sound banks,
// waypoint data) that are read instead of the chunks the package embeds for them, and the
// external-file cache that replays shared sound banks.
#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "core/system/debug_output.h"
#include "filesystem/resource_path.h"
#include "resources/detail/loader_state.h"
#include "resources/external_file_cache.h"
#include "resources/wad_context.h"
#include "resources/wad_load_journal.h"

#include <cstdlib>
#include <cstring>

namespace loader_detail {

namespace {

// A read of an external file ended on the file worker.
void ExternalReadDone(void* context, uint32_t, uint32_t, uint8_t succeeded) {
    auto* record = static_cast<ExternalFileRecord*>(context);
    // The failure is stored before the count drops. ReadsDone looks at readFailed only after it
    // has seen pendingReads reach 0, so its acquire load also sees a failure recorded here.
    if (!succeeded) record->readFailed.store(true, std::memory_order_release);
    record->pendingReads.fetch_sub(1, std::memory_order_acq_rel);
}

// Counts the read before issuing it, because ExternalReadDone runs on the file worker and may come
// at once. Counted afterwards, pendingReads could dip below the number of reads still running and
// ReadsDone would pass too early.
void IssueExternalRead(ExternalFileRecord* record, void* destination, uint64_t count) {
    record->pendingReads.fetch_add(1, std::memory_order_acq_rel);
    record->file.ReadNext(destination, count, 0, &ExternalReadDone, record, 0);
}

// The innermost external file; externalTop is negative while the stack is empty, and the callers
// take null as nothing to work on.
ExternalFileRecord* Top(LoaderState* L) {
    return L->externalTop >= 0 ? &L->externals[L->externalTop] : nullptr;
}

// Reads count bytes of the external file: what the read-ahead holds first, the rest directly;
// then the read-ahead is refilled when it is exhausted and the file holds more.
void ReadExternal(LoaderState* L, ExternalFileRecord* record, void* destination, uint64_t count) {
    (void)L;
    auto* out = static_cast<uint8_t*>(destination);
    const uint32_t held = record->end - record->cursor;
    // With 16 bytes held and 64 wanted, 16 are copied and 48 go to a direct read. The copy is
    // valid only after ReadsDone has passed, because cursor and end are set when a refill is
    // issued, not when its bytes arrive.
    const uint32_t fromAhead = count < held ? static_cast<uint32_t>(count) : held;
    if (fromAhead > 0) {
        std::memcpy(out, record->readAhead + record->cursor, fromAhead);
        record->cursor += fromAhead;
        out += fromAhead;
        count -= fromAhead;
    }
    if (count > 0) IssueExternalRead(record, out, count);
    const uint64_t size = record->file.GetSize();
    // The refill starts where the file position stands once the direct read above has been issued.
    // At or past the end rest is 0, which keeps the unsigned subtraction from wrapping.
    const uint64_t position = static_cast<uint64_t>(record->file.position);
    const uint64_t rest = position < size ? size - position : 0;
    if (record->cursor >= record->end && rest > 0) {
        const uint32_t refill =
            rest < record->readAheadSize ? static_cast<uint32_t>(rest) : record->readAheadSize;
        record->cursor = 0;
        record->end = refill;
        IssueExternalRead(record, record->readAhead, refill);
    }
}

// Whether the record's reads are done; a read that failed (or ended short) fails the load.
bool ReadsDone(LoaderState* L, ExternalFileRecord* record) {
    // Covers the refill of the read-ahead as well as the read into the destination, so a state
    // that gets past this call may use both.
    if (record->pendingReads.load(std::memory_order_acquire) > 0) {
        L->markWait = true;
        return false;
    }
    uint64_t ignored = 0;
    record->file.PollRead(-1, &ignored); // gives the finished requests back
    if (record->readFailed.load(std::memory_order_acquire)) {
        FailRead(L, "a read of the external file '%s' failed", record->name);
        return false;
    }
    return true;
}

// Picks the allocator by kind, and FreePayload must undo the same choice. The waypoint kinds are
// marked adopted because their buffer outlives the chunk: StateReadExternalData lists it for
// unloading instead of freeing it. A size beyond 32 bits gives null, which the caller reports as
// lack of memory.
void* AllocPayload(LoaderState* L, ExternalFileRecord* record, uint64_t size) {
    if (size > UINT32_MAX) return nullptr;
    const auto bytes = static_cast<uint32_t>(size);
    HeapZone* heap = Mem_GetCurrentHeap();
    record->payloadAdopted = 0;
    switch (record->kind) {
    case kWRK_WaypointDb:
        record->payloadAdopted = 1;
        // malloc(0) may return null, which would look like an allocation failure.
        return std::malloc(bytes == 0 ? 1 : bytes);
    case kWRK_WaypointSm: {
        record->payloadAdopted = 1;
        HeapZone* root = Mem_GetRootHeap();
        return root != nullptr ? Mem_HeapAlloc(root, bytes, 128) : Mem_GlobalAlloc(bytes, 128);
    }
    case kWRK_SoundBank:
    case kWRK_VoiceSoundBank:
        return heap != nullptr ? Mem_HeapAlloc(heap, bytes, 256) : Mem_GlobalAlloc(bytes, 256);
    default:
        (void)L;
        return heap != nullptr ? Mem_HeapAlloc(heap, bytes, 128) : Mem_GlobalAlloc(bytes, 128);
    }
}

// Leaves a caller's buffer alone. Only the kWRK_WaypointDb payload came from std::malloc; the
// others go back through Mem_GlobalFree, whichever heap served them. Clearing the pointer lets
// PopExternal call this again without a second free.
void FreePayload(ExternalFileRecord* record) {
    if (record->payload == nullptr || (record->mode & kExternalModeCallerBuffer) != 0) return;
    if (record->kind == kWRK_WaypointDb)
        std::free(record->payload);
    else
        Mem_GlobalFree(record->payload);
    record->payload = nullptr;
}

// Reads the payload of the record's current header (after its debug block) and enters state 7,
// or handles a chunk without payload at once.
void StartExternalPayload(LoaderState* L, ExternalFileRecord* record) {
    WadChunkHeader& h = record->header;
    // Nothing to read, so the data step runs at once. The state is set first because
    // StateReadExternalData returns early while a read-ahead refill is still running, and the load
    // then has to resume in that state.
    if (h.type == 0 || h.length == 0) {
        L->state = kWLS_ReadExternalData;
        record->payloadRead = 0;
        StateReadExternalData(L);
        return;
    }
    const uint64_t padded = WadChunk_PaddedLength(h.length);
    // The padded length is what counts, since the padding is read along with the payload.
    if (static_cast<int64_t>(padded) > record->remaining) {
        Fail(L, "a payload of %u bytes runs past the end of the external file '%s'", h.length, record->name);
        return;
    }
    uint64_t toRead = padded;
    // The caller supplied the buffer, so nothing is allocated and callerSize is the limit. A voice
    // bank asks for the rest of its file: with 5000 bytes remaining and a callerSize of 4096, 4096
    // are read.
    if ((record->mode & kExternalModeCallerBuffer) != 0) {
        if (record->kind == kWRK_VoiceSoundBank) toRead = static_cast<uint64_t>(record->remaining);
        if (toRead > record->callerSize) toRead = record->callerSize;
    } else {
        record->payload = static_cast<uint8_t*>(AllocPayload(L, record, padded));
        if (record->payload == nullptr) {
            Fail(L, "no memory for a payload of %u bytes of the external file '%s'", h.length, record->name);
            return;
        }
        if (record->kind == kWRK_VoiceSoundBank && static_cast<uint64_t>(record->remaining) < toRead)
            toRead = static_cast<uint64_t>(record->remaining);
    }
    record->payloadRead = toRead;
    ReadExternal(L, record, record->payload, toRead);
    L->state = kWLS_ReadExternalData;
}

// Starts the read of the next chunk header. remaining is checked here but lowered only in
// StateReadExternalHeader, once the header has arrived.
void StartExternalHeader(LoaderState* L, ExternalFileRecord* record) {
    if (record->remaining < static_cast<int64_t>(sizeof(WadChunkHeader))) {
        Fail(L, "the external file '%s' ends %lld bytes into a chunk header", record->name,
             static_cast<long long>(record->remaining));
        return;
    }
    ReadExternal(L, record, &record->header, sizeof(WadChunkHeader));
    L->state = kWLS_ReadExternalHeader;
}

} // namespace

// Closes the file but leaves the record on the stack. Reads are cancelled before the close because
// they carry the record as their context, and zeroing cursor and end drops whatever the read-ahead
// still held.
void CloseExternal(LoaderState* L, ExternalFileRecord* record) {
    (void)L;
    if (record->file.IsOpen()) {
        record->file.CancelReads(true, true);
        record->file.Close();
    }
    record->cursor = 0;
    record->end = 0;
}

// The file is closed before the payload is freed, because a read in flight may still be writing to
// it. On an empty stack this does nothing.
void PopExternal(LoaderState* L) {
    ExternalFileRecord* record = Top(L);
    if (record == nullptr) return;
    CloseExternal(L, record);
    FreePayload(record);
    record->name[0] = '\0';
    record->inUse = 0;
    --L->externalTop;
}

// Polls the open that HandleOpenExternal started. A ready file goes on to its first header, while
// a missing one either fails the load or, if optional, sends it back to the package's own chunks.
void StateOpenExternal(LoaderState* L) {
    ExternalFileRecord* record = Top(L);
    if (record == nullptr) {
        L->state = kWLS_AllocateBuffer;
        return;
    }
    if (!record->file.PollOpen()) {
        // markWait is raised only while a scope is open; either way the state is unchanged, so the
        // open is polled again.
        if (L->scopeCount > 0) L->markWait = true;
        return;
    }
    if (record->file.IsReady()) {
        record->remaining = static_cast<int64_t>(record->file.GetSize());
        record->file.Seek(0, 0);
        StartExternalHeader(L, record);
        return;
    }
    if ((record->mode & kExternalModeOptional) == 0) {
        // A package whose required external file is missing cannot be loaded whole.
        Fail(L, "the external file '%s' (kind 0x%X) is missing", record->name, record->kind);
        return;
    }
    // The record stays on the stack with its file closed, so that the close chunk later in the
    // package pops this record and not an outer one.
    CloseExternal(L, record);
    L->state = kWLS_AllocateBuffer;
}

void StateReadExternalHeader(LoaderState* L) {
    ExternalFileRecord* record = Top(L);
    if (record == nullptr || !ReadsDone(L, record)) return;
    record->remaining -= sizeof(WadChunkHeader);
    WadChunkHeader& h = record->header;
    WadChunk_TerminateName(&h);
    // Ownership is the loader's to decide, so these bits are not taken from the file. An adopted
    // bit left in would make StateReadExternalData drop the payload pointer without freeing it.
    h.flags &= ~(kWadChunkFlagLoaderOwned | kWadChunkFlagAdopted);
    h.flags |= kWadChunkFlagLoaderOwned;
    // The handler tables have kWadChunkTypeCount entries, so a larger type has no slot.
    if (h.type >= kWadChunkTypeCount) {
        Fail(L, "unknown chunk type %u in the external file '%s'", h.type, record->name);
        return;
    }
    // A debug block stands between header and payload: a 4-byte length, then that many bytes. The
    // length has a state of its own because it must arrive before the skip can be worked out.
    if ((h.flags & kWadChunkFlagDebugBlock) != 0) {
        if (record->remaining < 4) {
            Fail(L, "the external file '%s' ends inside a debug length", record->name);
            return;
        }
        ReadExternal(L, record, &record->debugLength, 4);
        L->state = kWLS_ReadExternalDebugLength;
        return;
    }
    StartExternalPayload(L, record);
}

void StateReadExternalDebugLength(LoaderState* L) {
    ExternalFileRecord* record = Top(L);
    if (record == nullptr || !ReadsDone(L, record)) return;
    const uint64_t debugLength = record->debugLength;
    // remaining still includes the length field, hence the + 4. With 104 bytes remaining a block
    // of 100 just fits and leaves 0, while one of 101 fails. The sum is made in 64 bits, so a huge
    // length cannot wrap it.
    if (static_cast<int64_t>(debugLength + 4) > record->remaining) {
        Fail(L, "a debug block of %llu bytes runs past the end of the external file '%s'",
             static_cast<unsigned long long>(debugLength), record->name);
        return;
    }
    // Skipped from the read-ahead as far as it holds it, the rest by seeking forward.
    uint64_t skip = debugLength;
    const uint32_t held = record->end - record->cursor;
    // With 30 bytes held and 100 to skip, the cursor moves 30 and the file seeks 70. The relative
    // seek lands correctly because the file position is already at the end of the read-ahead.
    const uint32_t fromAhead = skip < held ? static_cast<uint32_t>(skip) : held;
    record->cursor += fromAhead;
    skip -= fromAhead;
    if (skip > 0) record->file.Seek(static_cast<int64_t>(skip), 1);
    record->remaining -= static_cast<int64_t>(debugLength + 4);
    StartExternalPayload(L, record);
}

// Finishes one chunk: hands the payload to its handler, settles who owns the buffer, then starts
// the next header or ends the file. Besides running as a state it is called directly by
// StartExternalPayload for a chunk without payload.
void StateReadExternalData(LoaderState* L) {
    ExternalFileRecord* record = Top(L);
    if (record == nullptr || !ReadsDone(L, record)) return;
    WadChunkHeader& h = record->header;
    // Stays 0 for a chunk without payload, whose header has been subtracted already.
    uint64_t consumed = 0;
    if (h.type != 0 && h.length != 0) consumed = WadChunk_PaddedLength(h.length);
    // A voice bank's payload is the rest of its file.
    if (record->kind == kWRK_VoiceSoundBank && h.type != 0 && h.length != 0)
        consumed = static_cast<uint64_t>(record->remaining);
    // A read into the caller's buffer hands the caller its bytes: no handler makes anything of
    // them (the voice switch adopts a bank file that way; its record is in the package already).
    if (!L->markFailed && (record->mode & kExternalModeCallerBuffer) == 0) {
        void* payload = h.type != 0 && h.length != 0 ? record->payload : nullptr;
        if (record->payloadAdopted && payload != nullptr) {
            // The whole file's buffer is the package's; an unload action frees it.
            h.flags |= kWadChunkFlagAdopted;
            // The kind has to match the allocator used in AllocPayload: std::malloc for
            // kWRK_WaypointDb, an engine heap for the other adopted kind.
            const uint32_t kind =
                record->kind == kWRK_WaypointDb ? kCharBufferLargeBlocks : kCharBufferEngineHeap;
            wadServer* wads = wadServer_Get();
            wadContext* wad = wads != nullptr ? wads->CurrentWad() : nullptr;
            auto* unloader =
                wad != nullptr ? new (std::nothrow) CharBufferUnloader(payload, nullptr, kind) : nullptr;
            // The action has to be both in the wad's unload list and in the load journal. If
            // either step fails, or there is no current wad, it is withdrawn and the adopted flag
            // cleared, so the payload is again the loader's to free.
            if (unloader == nullptr || !wad->unloadList.Add(unloader) ||
                !WadJournal_NoteUnloadAction(&wad->unloadList, unloader)) {
                if (unloader != nullptr) wad->unloadList.Remove(unloader);
                delete unloader;
                h.flags &= ~kWadChunkFlagAdopted;
            }
        }
        CallHandler(L, &h, payload);
    }
    // Tested after the handler has run, since it gets the header by pointer and can set the flag
    // itself. An adopted payload is only forgotten; another one is freed before the next chunk's
    // allocation replaces the pointer.
    if ((h.flags & kWadChunkFlagAdopted) != 0)
        record->payload = nullptr;
    else if ((record->mode & kExternalModeCallerBuffer) == 0)
        FreePayload(record);
    if (L->markFailed) return;
    record->remaining -= static_cast<int64_t>(consumed);
    if (record->remaining < 1) {
        CloseExternal(L, record);
        // A read into a caller's buffer pops its own record and reports through markExternalDone.
        // Otherwise the record stays until the close chunk, while kWLS_IgnoreChunks deals with the
        // chunks the package embeds for this file.
        if ((record->mode & kExternalModeCallerBuffer) != 0) {
            record->payload = nullptr;
            PopExternal(L);
            L->markExternalDone = true;
            return;
        }
        L->state = kWLS_IgnoreChunks;
        return;
    }
    StartExternalHeader(L, record);
}

namespace {

// Covers the types RegisterExternalHandlers binds to HandleOpenExternal;
// kWadChunkOpenExternalVoiceBank is the one that reaches the default.
uint32_t KindOfType(uint16_t type) {
    switch (type) {
    case kWadChunkOpenExternalDcb:
        return kWRK_Dcb;
    case kWadChunkOpenExternalSoundBank:
        return kWRK_SoundBank;
    case kWadChunkOpenExternalWaypointSm:
        return kWRK_WaypointSm;
    case kWadChunkOpenExternalWaypointDb:
        return kWRK_WaypointDb;
    default:
        return kWRK_VoiceSoundBank;
    }
}

// A type-32 chunk whose sound bank is in the cache: the first cached payload is replayed.
bool ReplayCached(LoaderState* L, const char* name, ExternalFileCacheEntry* entry) {
    // A copy, so that changes the handler makes to the header do not reach the cache entry.
    WadChunkHeader cached = entry->header;
    const uint64_t padded = WadChunk_PaddedLength(cached.length);
    auto* copy = static_cast<uint8_t*>(ExternalFileLoader_AllocKept(padded, 16));
    if (copy == nullptr) {
        Fail(L, "no memory to replay the cached external file '%s'", name);
        return false;
    }
    std::memcpy(copy, entry->payloads[0], cached.length);
    if (padded > cached.length) std::memset(copy + cached.length, 0, padded - cached.length);
    const uint32_t four = 4;
    const uint64_t zero = 0;
    // Both fields are replaced before the handler sees the copy; memcpy puts no alignment demand
    // on the offsets.
    std::memcpy(copy + kExternalFileCacheReplayWord, &four, sizeof four);
    std::memcpy(copy + kExternalFileCacheReplayPointer, &zero, sizeof zero);
    CallHandler(L, &cached, copy);
    if (L->markFailed) return false;
    // With the entry's list full the copy is still used, only not recorded there.
    if (entry->payloadCount < kExternalFileCachePayloads) entry->payloads[entry->payloadCount++] = copy;
    wadServer* wads = wadServer_Get();
    if (wadContext* wad = wads != nullptr ? wads->CurrentWad() : nullptr) {
        auto* unloader =
            new (std::nothrow) ExternalFileCacheEntryUnloader(copy, ExternalFileCache_Hash(name));
        if (unloader == nullptr || !wad->unloadList.Add(unloader) ||
            !WadJournal_NoteUnloadAction(&wad->unloadList, unloader)) {
            if (unloader != nullptr) wad->unloadList.Remove(unloader);
            delete unloader;
            // The entry must not keep a pointer to a copy that has no listed unload action.
            ExternalFileCache_Remove(ExternalFileCache_Hash(name), copy);
            Fail(L, "the replay of '%s' cannot be listed for unloading", name);
            return false;
        }
    }
    // No file was opened and no record pushed, so the load goes straight back to the package.
    L->state = kWLS_AllocateBuffer;
    return true;
}

bool HandleOpenExternal(WadChunkHeader* header, void*) {
    LoaderState* L = g_loader;
    char name[kLoaderExternalNameSize];
    // The precision ends the read of header->name after 55 characters even if it has no
    // terminator.
    std::snprintf(name, sizeof name, "%.55s", header->name);
    // Asked before the depth check, because a replay takes up no record.
    if (header->type == kWadChunkOpenExternalSoundBank) {
        if (ExternalFileCacheEntry* entry = ExternalFileCache_Find(name)) return ReplayCached(L, name, entry);
    }
    if (L->externalTop + 1 >= kLoaderMaxExternalFiles) {
        ExternalFileLoader_Refuse("external files nest deeper than %d ('%s')", kLoaderMaxExternalFiles, name);
        return false;
    }
    // Records are reused from file to file, so what an earlier one left behind is reset before the
    // open.
    ExternalFileRecord& record = L->externals[++L->externalTop];
    record.inUse = 1;
    record.mode = kExternalModeAlways;
    // Only the two waypoint files may be absent; for the other kinds StateOpenExternal fails the
    // load.
    if (header->type == kWadChunkOpenExternalWaypointSm || header->type == kWadChunkOpenExternalWaypointDb)
        record.mode |= kExternalModeOptional;
    record.kind = KindOfType(header->type);
    std::memcpy(record.name, name, sizeof name);
    record.payload = nullptr;
    record.remaining = 0;
    record.callerSize = 0;
    record.cursor = 0;
    record.end = 0;
    record.readFailed.store(false);
    record.file.Open(record.name, L->baseFlags | record.mode, record.kind, kAsyncFileDefaultQueue);
    L->state = kWLS_OpenExternalFile;
    return true;
}

// Pops the record that was kept after its file had been read to the end or found missing, then
// lets the load carry on with the package.
bool HandleCloseExternal(WadChunkHeader*, void*) {
    LoaderState* L = g_loader;
    PopExternal(L);
    L->state = kWLS_AllocateBuffer;
    return true;
}

} // namespace

// Needs no LoaderState, because WadChunk_SetHandler also updates the table of an existing loader.
void RegisterExternalHandlers(LoaderState*) {
    for (uint16_t type :
         {kWadChunkOpenExternalDcb, kWadChunkOpenExternalSoundBank, kWadChunkOpenExternalWaypointSm,
          kWadChunkOpenExternalWaypointDb, kWadChunkOpenExternalVoiceBank})
        WadChunk_SetHandler(type, &HandleOpenExternal);
    WadChunk_SetHandler(kWadChunkCloseExternal, &HandleCloseExternal);
}

} // namespace loader_detail
