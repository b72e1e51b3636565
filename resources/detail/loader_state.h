// The package stream loader's process-wide state, shared by its source files. Loader thread,
// except the ring's completion list, filled count and reads in flight (file worker, ring lock).
#pragma once

#include "core/threads/critical_section.h"
#include "filesystem/sys_file_mem.h"
#include "framework/server/svr_globals.h"
#include "resources/external_file_loader.h"

#include <atomic>
#include <cstdint>

struct HeapZone;
struct svrClientParm;
struct svrMultiClientParm;

namespace loader_detail {

struct RingCompletion {
    uint8_t* pointer;
    uint64_t length;
};

/// The ring control record: capacity, free (not claimed by reads), filled (arrived and readable
/// in order), the pointers and the list of reads that finished before those in front of them.
struct LoaderRing {
    uint32_t capacity;
    uint32_t free;
    uint32_t filled;
    uint8_t* base;
    uint8_t* readPointer;
    uint8_t* writePointer;
    RingCompletion completions[kLoaderCompletionCapacity];
    int32_t completionCount;
    uint64_t blockFileOffset[kLoaderRingCapacity / kLoaderReadSize]; // per claimed block, for the read filter
};

struct ExternalFileRecord {
    sysFile file;
    uint32_t mode;
    uint32_t kind;
    char name[kLoaderExternalNameSize];
    uint8_t* payload;
    int64_t remaining;
    WadChunkHeader header;
    uint32_t callerSize;
    uint8_t* readAhead;
    uint32_t readAheadSize;
    uint32_t cursor;
    uint32_t end;
    uint32_t debugLength;
    std::atomic<int32_t> pendingReads; // reads issued and not yet completed (file worker)
    std::atomic<bool> readFailed;
    uint64_t payloadRead; // bytes read for the current payload
    uint8_t payloadAdopted;
    uint8_t inUse;
};

enum ePayloadKind : uint8_t {
    kPK_None = 0,
    kPK_Static = 1,
    kPK_Heap = 2,        // loader-owned (0x2000), freed unless adopted
    kPK_HeapRoutine = 3, // the heap's own routine or shared texture memory: never freed here
    kPK_Skip = 4,        // consumed without a buffer
};

struct LoaderState {
    int32_t state;
    int32_t previousState;
    int32_t mode;
    uint32_t baseFlags;
    char name[32];
    bool quit;

    sysFileMem packageFile;
    uint64_t fileSize;
    uint64_t nextOffset;
    uint64_t bytesToRequest;
    std::atomic<int32_t> readsInFlight;
    std::atomic<int32_t> peakReadsInFlight;
    std::atomic<bool> readFailed;
    std::atomic<LoaderReadFilter> readFilter;

    LoaderRing ring;
    sysCriticalSection ringLock;
    bool ringResetRequested;

    // The chunk being taken.
    WadChunkHeader header;
    bool headerTaken;
    bool debugLengthTaken;
    bool headerComplete;
    bool headerPending;
    bool ignoring; // state 8: chunks are passed over up to the closing type 33
    uint64_t debugRemaining;
    uint64_t payloadRemaining;
    uint64_t payloadPadded;
    uint8_t* payloadBuffer;
    uint64_t payloadCursor;
    uint8_t payloadKind; // ePayloadKind
    uint8_t* staticBuffer;
    bool staticInUse;

    WadChunkHandler handlers[kWadChunkTypeCount];

    WadNameScope* scopes[kLoaderMaxScopes];
    svrParmPoolSet parmPools[kLoaderMaxScopes];
    int32_t scopeCount;
    HeapZone* scopeHeap;
    bool scopeHeapKnown;
    bool scopeHeapOwned;

    svrContextBase* recorded;
    bool hasRecorded;
    wadContext* published;
    int32_t wadDepthAtReset;      // before the reset's push
    int32_t registryDepthAtReset; // likewise
    /// What the load made, in order: contexts and scopes. A refusal releases them newest first,
    /// since each may lie in the heap of one made before it.
    struct Made {
        void* object;
        uint32_t serial; // scopes: the serial they were opened with; contexts: their server id
        uint8_t isScope;
    } made[kLoaderMaxMade];
    int32_t madeCount;
    int32_t createdCount; // contexts among them

    ExternalFileRecord externals[kLoaderMaxExternalFiles];
    int32_t externalTop; // -1 when none

    bool skipMissing;
    uint64_t nextHeapSize;
    bool nextHeapSizeValid;
    int32_t pendingWadId;
    bool scriptHeapSizeValid;
    uint32_t scriptHeapSize;

    // Exit marks of one update.
    bool markWait;
    bool markFinished;
    bool markExternalDone;
    bool markFailed;

    uint64_t streamOffset; // bytes of the package stream taken so far
    uint64_t chunkOffset;
    uint32_t chunkIndex;
    bool lastLoadFailed;
    eWadLoadStatus failStatus; // what the first failure of the load was
    uint32_t failChunk;        // the chunk it came at
    char failure[256];         // and the reason

    WadCacheRecord cacheRecord;
};

extern LoaderState* g_loader;

/// Whether a heap is the scope heap this load made (not one it borrowed).
inline bool IsOwnScopeHeap(const LoaderState* L, const HeapZone* heap) {
    return L->scopeHeapKnown && L->scopeHeapOwned && heap == L->scopeHeap;
}

// Ring (loader thread, under the ring lock inside).
/// A read of `length` bytes at `address` arrived (file worker).
void RingComplete(LoaderState* L, uint8_t* address, uint32_t length);
void ResetRing(LoaderState* L);
void FillRing(LoaderState* L);
uint32_t RingFilled(LoaderState* L);
/// Copies n filled bytes (two parts when they wrap) and consumes them.
void RingRead(LoaderState* L, void* destination, uint32_t n);
void RingConsume(LoaderState* L, uint32_t n);
/// The read pointer when n contiguous bytes are readable, else null.
uint8_t* RingContiguous(LoaderState* L, uint32_t n);
/// The bytes from the read pointer to the block end.
uint32_t RingBytesToEnd(LoaderState* L);
/// True when nothing more will arrive: nothing to request, no read in flight.
bool StreamDry(LoaderState* L);

// Chunks.
/// Calls the type's handler (unless the chunk is skipped); a refusal sets the failed mark.
void CallHandler(LoaderState* L, WadChunkHeader* header, void* payload);
/// Whether a chunk's handler would run.
bool HandlerRuns(const LoaderState* L, const WadChunkHeader& header);
void ClearChunk(LoaderState* L);
void ReleasePayload(LoaderState* L, WadChunkHeader* header);
/// Sets the failed mark with a message naming package and chunk (first message wins).
void Fail(LoaderState* L, const char* format, ...) __attribute__((format(printf, 2, 3)));
/// As Fail, for a read that failed.
void FailRead(LoaderState* L, const char* format, ...) __attribute__((format(printf, 2, 3)));
/// A header's fields against what the stream still holds; false (failed mark set) when not.
bool CheckHeader(LoaderState* L, const WadChunkHeader& header, uint64_t bytesLeft, const char* where);

// States of external files (external_file_loader_external.cpp).
void StateOpenExternal(LoaderState* L);
void StateReadExternalHeader(LoaderState* L);
void StateReadExternalDebugLength(LoaderState* L);
void StateReadExternalData(LoaderState* L);
void CloseExternal(LoaderState* L, ExternalFileRecord* record);
void PopExternal(LoaderState* L);
void RegisterExternalHandlers(LoaderState* L);
/// The handlers of types 0, 7, 8, 9, 21, 22 and 29 (loader_handlers.cpp).
void RegisterLoaderHandlers(LoaderState* L);
/// Closes the load's open scopes: registries and parm pools popped, unowned contents released
/// (or, with `adopt`, handed to the current package), records returned.
void CloseOpenScopes(LoaderState* L, bool release);

} // namespace loader_detail

/// The handlers of types 1, 2, 3, 11-17, 19, 35, 36, 46 and 51 (wad_chunk_handlers.cpp).
void WadChunkHandlers_Register();
/// Adds a parm to the child list of the parent on top of the parent stack; false when the
/// stack is empty or the child cannot be added (the load is refused then). Under an empty parent
/// (a begin-children whose parm was not made) the child joins no parent: true.
bool WadChunkHandlers_AddChildToTop(svrClientParm* child);
/// Pops the parent stack; null when it is empty or the top was an empty parent.
svrMultiClientParm* WadChunkHandlers_PopParent();
