// Lock ranks: every engine lock has one, and debug builds check that a thread takes its locks
// in rising rank and that only the holder releases one. Release builds compile the checks out.
#pragma once

#include <cstdint>

#ifndef WYRM_LOCK_RANKS
#ifdef NDEBUG
#define WYRM_LOCK_RANKS 0
#else
#define WYRM_LOCK_RANKS 1
#endif
#endif

/// The one lock order of the engine (a lock made by constant initialisation finds its rank by
/// label when first taken): a thread holding a lock may only take locks further down
/// this list. Locks of one rank (two zones, two request queues) are taken in rising address
/// order. A recursive critical section may be entered again by its holder.
enum class LockRank : uint16_t {
    kUnranked = 0, // a critical section whose label has no row: entering it asserts
    kTest,         // tests' own locks, taken before any engine lock
    kSoundEmitter, // "WwiseEmitter", the sound emitters' playing instances (before "subtitles")
    kSubtitles,    // "subtitles", the voice-over subtitle slots and the subtitle records
    kSoundBanks,   // "wwiseBankLoading", the sound banks' states and pending list
    kRawInput,     // "tb::api::RawInputData", the window's raw input records
    kMouseEvents,  // "tb::api::MouseEvents"
    kSequenceLink, // a job sequence's stage link
    kRenderThread, // "DxRenderThread::mLock"
    kShaderQueue,  // "DxShaderQueue::mLock"
    kTextureQueue, // "DxTextureQueue::mLock"
    kBufferQueue,  // "DxBufferQueue::mLock"
    kBufferSharing, // "AsyncBufferManager::mLock", buffers shared between frames
    kReleaseOverflow, // "DxReleaseQueue::mOverflowLock"
    kGpuTexturePool,  // "DxTextureVirtualMemoryPool::mLock"
    kGpuMemoryPool,   // "DxVirtualMemoryPool::mLock"
    kAsyncFile,       // "AsyncFile", the file queue
    kFileRequestPool, // "filepool", the file queue's request records
    kOsFileTable,     // "osfileinfo", the open OS files
    kFileLoaderRing,  // "ExternalFileLoaderRing"
    kRequestQueue,    // a server's request queue
    kTransform,       // a game object's transform node
    kObjectFrameBlock, // a game object's frame block
    kRenFrameBlocks,   // the renderer's frame-block lock (deferred skeleton updates)
    kGpuSlotAlloc,     // the GPU slot table's allocation lock
    kGpuSlotDirty,     // the GPU slot table's dirty bits
    kGpuSlotJobs,      // the GPU slot table's pending job groups, taken alone
    kRenDeferredKicks, // the draw submission's deferred-kick list, taken alone
    kRenModelServer,   // the model server's flag byte, taken alone
    kRenDecalMaterials, // the decal-material table, taken alone
    kMaterialSwaps,    // the material swap table (object handles resolve under it)
    kKnmBroadphase,   // a physics world's broadphase container (RwSpinLock)
    kPhysicsMotionRequests, // a physics world's motion-request queue (queue 0 before queue 1); the
                            // proxy pass pushes under a container lock
    kPhysicsJoints,   // a physics world's joint and joint-pair free lists, taken alone
    kPhysicsNonContactPairs, // a physics world's non-contact pair list, taken alone
    kKnmClosestPoints, // a collision-detection stage's closest-point reservations, taken alone
    kOwnedStrings,    // the reflection layer's owned strings
    kTelemetry,       // "Telemetry Mutex", events and their pending slots (a flush posts)
    kTelemetryPool,   // "TelemetryMemPool", the telemetry body blocks
    kHttpPost,        // the HTTP queue's post list
    kRingBuffer,      // a shared ring buffer's writers
    kUiNotifications, // the UI notification list's reader/writer word
    kAnimNamedDrivers, // the animation clients' named-driver tables (inserts from tick jobs)
    kAnimContext,     // an animation context's node pools and entry-owner set
    kAnimSafeRefPool, // the blend tree's safe-reference records
    kAnimMaterialSwaps, // the skeletons' gathering of their owners' material swaps
    kWorkerPoolFree,  // the worker pool's free job fibers
    kPool,            // a shared memory pool
    kChunkPool,       // the pool of borrowed 64 KiB chunks, taken by growing pools
    kZone,            // a heap zone ("Root", "TextureStreamingHeap", ...)
    kZoneList,        // "Mem2ZoneList"
    kMemValidation,   // "Mem2Validation"
    kUnusedTags,      // "Mem2UnusedMemTags"
    kLookupTags,      // "Mem2LookupMemTags"
    kChunkList,       // the zones' borrowed-chunk lists, taken alone
    kCrashLog,        // the crash log: any code may log under its locks
    kCount,
};

/// The rank a critical section's label stands for (kUnranked when no row names it).
LockRank LockRank_ForLabel(const char* label);
/// The rank's name, for messages.
const char* LockRank_Name(LockRank rank);

#if WYRM_LOCK_RANKS
/// Called before the calling thread waits for `lock`: asserts unless every lock it holds ranks
/// below (or is `lock` itself, when `recursive`).
void LockRank_Acquire(const void* lock, LockRank rank, const char* label, bool recursive);
/// Records a lock taken by a try, which waits for nothing and so cannot break the order.
void LockRank_TryAcquired(const void* lock, LockRank rank, const char* label, bool recursive);
/// Called before `lock` is released: asserts unless the calling thread holds it.
void LockRank_Release(const void* lock, const char* label);
/// How many locks the calling thread holds (recursive entries count once).
int LockRank_HeldCount();
#else
inline void LockRank_Acquire(const void*, LockRank, const char*, bool) {}
inline void LockRank_TryAcquired(const void*, LockRank, const char*, bool) {}
inline void LockRank_Release(const void*, const char*) {}
inline int LockRank_HeldCount() {
    return 0;
}
#endif
