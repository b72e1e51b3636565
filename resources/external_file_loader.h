// The package stream loader: reads one package at a time through a 16 MiB ring fed by 512 KiB
// reads (up to 32 in flight), takes chunk headers out of the ring, gives each payload a buffer
// (or hands it over in place) and calls the chunk's handler. A load runs synchronously to its
// end or a time slice per update. External files (at most two stacked) are read instead of the
// chunks the package embeds for them. Every header is checked against the bytes the stream
// still holds; a corrupt package, a failed read or a refused chunk ends the load with an error
// naming the package and chunk, releases what the load made and undoes what it changed in
// packages loaded before (wad_load_journal.h).
//
//   ExternalFileLoader_Init();                        // once, after the file system started
//   ExternalFileLoader_Load("R_System", kWadLoadSync); // or kWadLoadAsync and an Update per frame
//   wadContext* wad = ExternalFileLoader_GetPublishedContext();
//
// One load at a time, driven from one thread (the game thread or the loading fiber); reads
// complete on the file worker, which touches only the ring's completion list, its filled count
// and the reads-in-flight counter under the ring lock.
#pragma once

#include "resources/wad_chunk.h"

#include <cstdint>

class wadContext;
class svrContextBase;
struct WadNameScope;
struct NameRegistry;

enum eWadLoadMode : int32_t {
    kWadLoadSync = 0,
    kWadLoadAsync = 1,
};

enum eWadLoaderState : int32_t {
    kWLS_Inactive = 0,
    kWLS_OpenFile = 1,
    kWLS_AllocateBuffer = 2,
    kWLS_Fillbuffer = 3,
    kWLS_OpenExternalFile = 4,
    kWLS_ReadExternalHeader = 5,
    kWLS_ReadExternalDebugLength = 6,
    kWLS_ReadExternalData = 7,
    kWLS_IgnoreChunks = 8,
    kWLS_WaitSlowerHDD = 9,
    kWLS_SyncLoadWait1Frame = 10,
};

constexpr uint32_t kLoaderRingCapacity = 16u << 20;
constexpr uint32_t kLoaderReadSize = 512u << 10;
constexpr int32_t kLoaderCompletionCapacity = 64;
constexpr int32_t kLoaderMaxExternalFiles = 2;
constexpr int32_t kLoaderMaxScopes = 16;
constexpr int32_t kLoaderMaxContexts = 32;
constexpr int32_t kLoaderMaxMade = 256; // contexts and scopes of one load
constexpr uint32_t kLoaderExternalNameSize = 56;

/// External-file mode bits.
constexpr uint32_t kExternalModeAlways = 0x40;
constexpr uint32_t kExternalModeOptional = 0x20;
constexpr uint32_t kExternalModeCallerBuffer = 0x80;

/// The latest resource record for the renderer's model and texture servers (type 29).
struct WadCacheRecord {
    WadChunkHeader header;
    void* payload;
};

/// What a load came to.
enum class eWadLoadStatus : uint8_t {
    kLoaded = 0,     // a synchronous load ended without error
    kPending,        // an asynchronous load's open was issued; updates carry it on
    kNoLoader,       // ExternalFileLoader_Init has not run
    kOpenFailed,     // the package file could not be opened
    kRefused,        // a chunk was refused: bad data, no memory, or a handler's no (see reason)
    kReadFailed,     // a read of the package or of one of its external files failed
    kQuit,           // the quit flag stopped a synchronous load
};

/// A load's outcome: the status, and for a refusal or a failed read the chunk it came at and the
/// loader's reason (valid until the next load starts).
struct [[nodiscard]] WadLoadResult {
    eWadLoadStatus status = eWadLoadStatus::kLoaded;
    uint32_t chunkIndex = 0;
    const char* reason = "";

    bool Ok() const { return status == eWadLoadStatus::kLoaded || status == eWadLoadStatus::kPending; }
    explicit operator bool() const { return Ok(); }
};
const char* WadLoadStatus_Name(eWadLoadStatus status);

/// Allocates the ring and the read-ahead buffers from the root heap (or the current heap
/// before memory start-up), clears the handler table and registers every handler. False when
/// memory cannot be had. Main thread, once (again after ExternalFileLoader_Shutdown).
[[nodiscard]] bool ExternalFileLoader_Init();
/// Frees what Init made; the loader must be idle.
void ExternalFileLoader_Shutdown();
bool ExternalFileLoader_IsInitialised();

/// Prepares a load (see the module notes) and enters state 1.
void ExternalFileLoader_Reset(int32_t mode);
/// Reset, copy the name (31 characters), open "<name>.wad", then Run.
WadLoadResult ExternalFileLoader_Load(const char* name, int32_t mode);
/// As Load, for a package embedded in a loaded one ("FILE_<name>" blob, memory file).
WadLoadResult ExternalFileLoader_LoadEmbedded(const char* name, int32_t mode);
/// Async: kPending once the open was issued. Sync: runs the updates to the end and answers how
/// the load ended.
WadLoadResult ExternalFileLoader_Run(bool openFailed);
/// One time slice; true while the load goes on.
bool ExternalFileLoader_Update();
/// 1/600 s while the main camera view is shown, else 1/30 s.
float ExternalFileLoader_GetTimeBudget();
/// Closes every stacked external file, from the top down.
void ExternalFileLoader_CloseExternalFiles();
/// Reads a language sound bank (kind 0x10000) into the caller's buffer; the caller then
/// updates until false. False when the open could not be issued.
[[nodiscard]] bool ExternalFileLoader_ReadExternalInto(const char* name, void* buffer, uint32_t size);
/// Engine shutdown: closes external files, cancels and closes the package file.
void ExternalFileLoader_Cancel();
/// Level streaming's abort; answers the previous state.
int32_t ExternalFileLoader_Abort();
bool ExternalFileLoader_IsIdle();
int32_t ExternalFileLoader_GetState();
int32_t ExternalFileLoader_GetPreviousState();
const char* ExternalFileLoader_StateName(int32_t state);

/// Whether the last load ended with an error (a refused package or a failed read).
bool ExternalFileLoader_LastLoadFailed();
/// How the last finished load ended (an asynchronous one's outcome once the loader is idle).
WadLoadResult ExternalFileLoader_LastResult();
/// The package context the load's last type-19 chunk made current (null when none).
wadContext* ExternalFileLoader_GetPublishedContext();
/// Forgets a context being deleted (the recorded or published reference).
void ExternalFileLoader_ForgetContext(svrContextBase* context);
/// The base name of the current load ("R_System").
const char* ExternalFileLoader_GetPackageName();
bool ExternalFileLoader_IsLoading();
/// Whether the block is the loader's reused buffer for small payloads: a handler that keeps a
/// payload past its chunk must copy it.
bool ExternalFileLoader_IsReusedBuffer(const void* payload);
/// That buffer (kWadStaticPayloadSize bytes), or null before the loader is initialised.
uint8_t* ExternalFileLoader_ReusedBuffer();

// Hand-over fields kept for the code around a load.
void ExternalFileLoader_SetNextHeapSize(uint64_t size);
void ExternalFileLoader_ClearNextHeapSize();
/// The hand-over size; false when none is set.
bool ExternalFileLoader_GetNextHeapSize(uint64_t* size);
void ExternalFileLoader_SetPendingWadId(int32_t id);
void ExternalFileLoader_ClearPendingWadId();
int32_t ExternalFileLoader_GetPendingWadId();
/// Set around the language package: a package file that did not open ends the load silently.
void ExternalFileLoader_SetSkipMissing(bool skip);
/// The engine's quit flag, read by synchronous loads.
void ExternalFileLoader_SetQuitFlag(bool quit);

/// The script override of the next scope's heap size (consumed by a type-21 chunk whose size is
/// not 0xFFFFFFFF).
void wadSetNextScopeHeapSize(uint32_t size);
bool wadGetNextScopeHeapSize(uint32_t* size);
/// Drops an override no scope took.
void wadClearNextScopeHeapSize();

const WadCacheRecord* ExternalFileLoader_GetCacheRecord();

// For the chunk handlers and the package server while a load runs.

/// The innermost open scope of the load, or null.
WadNameScope* ExternalFileLoader_InnermostScope();
/// A block in the current heap for something the load keeps (blobs, parms, records). When the
/// heap is one the load's scope does not own, the block is tracked and freed with its package.
/// Null (logged) when memory cannot be had.
void* ExternalFileLoader_AllocKept(uint64_t size, uint32_t alignment);
/// Keeps an existing block of the current load the way AllocKept keeps its own. False when
/// it cannot be tracked.
bool ExternalFileLoader_KeepBlock(void* block);
/// Stops the load after the current chunk with an error naming package and chunk.
void ExternalFileLoader_Refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Notes a context a type-19 chunk created, so that a refused load releases it.
bool ExternalFileLoader_NoteCreatedContext(svrContextBase* context);
/// Notes a scope the load opened (see NoteCreatedContext).
bool ExternalFileLoader_NoteOpenedScope(WadNameScope* scope);
/// Whether a package context was created by the running load.
bool ExternalFileLoader_IsOwnContext(const svrContextBase* context);
/// The stream offset and index of the chunk being handled (for messages).
uint64_t ExternalFileLoader_ChunkOffset();
uint32_t ExternalFileLoader_ChunkIndex();

/// Ring queries (tests and benchmarks).
uint32_t ExternalFileLoader_RingFilled();
uint32_t ExternalFileLoader_RingFree();
int32_t ExternalFileLoader_ReadsInFlight();
int32_t ExternalFileLoader_PeakReadsInFlight();

/// The loader's view of one of its hooks for tests: called on the file worker before a read's
/// completion is taken into the ring; answering false turns the read into a failed one.
using LoaderReadFilter = bool (*)(uint64_t fileOffset, uint32_t length);
void ExternalFileLoader_SetReadFilter(LoaderReadFilter filter);
