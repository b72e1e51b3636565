// The streamed level-of-detail manager: the pack tables (loaded at start, made for packages that
// bring their own index), and the streaming of blocks: 2,048 slots in four lists (free,
// requested, loading, resident), at most 16 loads at a time in file order, 96 cached data files,
// residency and eviction within the streaming budget it shares with texture streaming, and the
// queue of primitives whose GPU buffers wait for their data. One instance, made on first use in
// the "Streaming" heap. Main thread, except RaisePriority (any thread).
//
//   renStreamedLodManager* lods = renStreamedLodManager_Get();
//   lods->LoadPackTables();                           // once, at start
//   renStreamedLod* slot = lods->RequestLod(key);     // null the first time: queued
//   lods->Update();                                   // once a frame, after the requests
#pragma once

#include "render/streaming/lod_pack_file.h"
#include "render/streaming/lod_pack_toc.h"
#include "render/streaming/streamed_obj.h"

#include <atomic>
#include <cstdint>

struct TexturePagePool;
class renPrimResources;
struct renPrimitive;
class renStreamedLodManager;

constexpr int32_t kLodSlotCount = 2048;
constexpr int32_t kLodFileCount = 96;
constexpr int32_t kLodMaxLoads = 16;
constexpr int32_t kLodPendingNodes = 131072;
constexpr int32_t kLodPatchCount = 32;
constexpr size_t kLodPatchNameSize = 32;
constexpr uint32_t kLodPageBytes = 0x40000; // 256 KiB, the streaming budget's page
constexpr uint32_t kLodBlockAlignment = 64; // block memory starts on a cache line
constexpr uint32_t kLodExpireFrames = 30;   // a request not renewed for this long is dropped
constexpr uint32_t kLodEvictFrames = 450;   // a resident block not asked for this long goes
constexpr uint32_t kLodEvictForMemoryAge = 29;
constexpr uint64_t kLodStampReset = 0x800000;
constexpr int32_t kLodLogRecords = 192;
constexpr int32_t kLodLogInts = 640;

/// Slot flags (the state word of renStreamedObj).
constexpr uint16_t kLodBound = kStreamedLoaded;  ///< installed in its primitives
constexpr uint16_t kLodPinned = kStreamedPinned; ///< from the block entry's bit 0
constexpr uint16_t kLodNeeded = 0x10;            ///< a flagged package refers to the block
constexpr uint16_t kLodFastTravel = 0x200;       ///< pre-streamed for the fast-travel level

enum eLodSlotState : uint32_t {
    kLodIdle = 0,          // requested, not started, or reset
    kLodOpening = 1,       // waiting for the pack's data file
    kLodOpenFailed = 2,    // the data file did not open: released in this update
    kLodWaitingMemory = 3, // the file is open; waiting for pages
    kLodReading = 4,       // the read is in flight
    kLodReleased = 5,      // a short read, or a block that cannot load: released in this update
    kLodResident = 6,      // resident and installed
};

/// Pages by pool of the streaming budget; only pool 2 (256 KiB pages) holds any here.
struct renPageVector {
    int32_t pages[3];
};

/// One block that is wanted or resident.
class renStreamedLod final : public renStreamedObj {
public:
    void Reset() override;
    /// The smallest value asked for in the latest request frame; kStreamPriorityNone when the
    /// request is more than a frame old.
    float GetPriority(uint32_t frame, int32_t mode) const override;
    uint32_t GetRequestFrame() const override {
        return static_cast<uint32_t>(stamp.load(std::memory_order_relaxed) >> 32);
    }
    uint32_t GetAge(uint32_t frame) const override { return frame - GetRequestFrame(); }

    /// Raises the request stamp to (streaming frame, value): later frames win, and within a
    /// frame the smaller value. Any thread (a 64-bit compare-and-swap).
    void RaisePriority(float value);

    uint32_t GetBlockSize() const;
    /// The block size rounded up to whole pages.
    uint32_t GetAllocSize() const;
    uint64_t GetFileOffset() const;
    void SetKey(LodPackToc* pack, uint32_t block);
    /// The request frame becomes `frame` (its age restarts), keeping the key.
    void SetRequestFrame(uint32_t frame);
    /// In state 3 with its pages added to `pages` (when given).
    bool IsWaitingForMemory(renPageVector* pages) const;
    renPageVector GetPageVector() const;
    renStreamedLodManager* Owner() const { return owner_; }

    uint32_t state = kLodIdle;
    LodPackFile* file = nullptr;
    int32_t readTag = -1;
    LodPackToc* table = nullptr;
    uint32_t blockIndex = 0;
    int32_t users = 0;
    uint8_t* memory = nullptr;
    uint32_t allocSize = 0;
    std::atomic<uint64_t> stamp{kLodStampReset};
    int32_t pages = 0;

private:
    friend class renStreamedLodManager;
    renStreamedLodManager* owner_ = nullptr;

    bool AllocateBlock();
    void FreeBlock();
    void BindUsers();
    void UnbindUsers();
    void ClearUsers();
    void Step();
};

/// What the manager asks of the game; a hook left null answers false.
struct renStreamedLodNeighbours {
    bool (*inPauseMenu)();       // the script variable "inPauseMenu"
    bool (*inFastTravelLevel)(); // the player's soldier's data context is "Gbl000_FastTravel"
};

class renStreamedLodManager {
public:
    /// Every slot reset and free, every file record closed and free, every pending node free.
    /// `budget` is the streaming budget's page pool (pool 2); null has no pages.
    explicit renStreamedLodManager(TexturePagePool* budget);
    ~renStreamedLodManager();
    renStreamedLodManager(const renStreamedLodManager&) = delete;
    renStreamedLodManager& operator=(const renStreamedLodManager&) = delete;

    // Pack tables.
    /// Loads "<group>.lodpack.toc" of every install group that is not a language, in list
    /// order, then the patch tables until the first empty name. A table that does not open is
    /// skipped silently; one that is refused is logged; one without blocks is dropped.
    void LoadPackTables();
    /// One patch table.
    bool LoadPatchPackTable(const char* name);
    /// Copies up to 32 names (31 characters each); an empty name ends the list.
    void SetPatchPackNames(const char (*names)[kLodPatchNameSize], int32_t count);
    /// Appends a table; false (logged, the table freed) once 768 are held.
    bool AddPackTable(LodPackToc* table);
    /// Offers a package to the tables: a shared index to every table, else to the table of its
    /// name (made from its own index when there is none). A package without an index or
    /// blocks is not attached. True when some table took it.
    bool AttachPackage(LodBindingTable* package);
    /// Removes the package from every table's users; the users its installed primitives
    /// counted on resident blocks are taken off.
    void DetachPackage(LodBindingTable* package);
    /// The first table (in load order, among those the package uses when one is given) that
    /// holds `key`; all zero when none does.
    renLodKey FindEntry(uint64_t key, const LodBindingTable* package) const;
    int32_t TableCount() const { return tableCount_; }
    LodPackToc* Table(int32_t index) const {
        return index >= 0 && index < tableCount_ ? tables_[index] : nullptr;
    }

    // Streaming.
    /// The block's slot when it has one. Otherwise takes a free slot for it (pinned and needed
    /// flags from the tables, priority "not asked lately" in this frame), queues it as
    /// requested and returns null; null also when no slot is free or the key names no block.
    renStreamedLod* RequestLod(const renLodKey& key);
    /// Once a frame: expiry, eviction, pending primitives, making room, the loads' steps and
    /// the start of new loads.
    void Update();
    /// Whether a loading slot waits for memory; with `pages`, every such slot's pages added.
    bool GetWaitingPages(renPageVector* pages) const;
    /// Nothing requested and nothing loading.
    bool IsIdle() const { return requested_.Empty() && loading_.Empty(); }
    uint64_t GetFreeStreamingBytes() const;
    /// Asks texture streaming to give the pages back; true when it freed them all.
    /// Texture streaming gives pages back for the waiting blocks; true when some came back now.
    bool EvictTexturesFor(const renPageVector& pages);
    /// How often texture streaming was asked for pages.
    uint64_t TextureAsks() const { return textureAsks_; }

    // Primitives whose GPU buffers wait for their data.
    /// Appends (resources, primitive) to the pending list; false when no node is free.
    bool QueuePendingPrimitive(renPrimResources* resources, renPrimitive* primitive);
    void CancelPendingPrimitive(renPrimResources* resources, renPrimitive* primitive);
    /// Every pending node of `resources` (they go away).
    void CancelPendingResources(const renPrimResources* resources);
    /// In queue order until the first whose buffers are not ready: creates the buffers,
    /// refreshes the model, frees the node.
    void ProcessPendingPrimitives();
    int32_t PendingPrimitiveCount() const { return pending_.count; }

    // The per-frame record log (nothing writes it yet; the frame empties it).
    void ResetFrameLog();
    /// Appends a record and `count` ints; a log that would pass 192 records or 640 ints is
    /// emptied first.
    void RecordFrameLog(uint64_t value, int32_t count, const int32_t* ints);
    uint32_t FrameLogRecords() const { return logRecordCount_; }

    void SetNeighbours(const renStreamedLodNeighbours* hooks);
    /// Makes file record `index` read through `file` (a test's double); null: its own file.
    void UseFile(int32_t index, sysFileBase* file);
    TexturePagePool* Budget() const { return budget_; }

    int32_t FreeCount() const { return free_.count; }
    int32_t RequestedCount() const { return requested_.count; }
    int32_t LoadingCount() const { return loading_.count; }
    int32_t ResidentCount() const { return resident_.count; }
    int32_t OpenFileCount() const;

private:
    friend class renStreamedLod;

    struct PendingNode : renStreamLink {
        renPrimResources* resources;
        renPrimitive* primitive;
    };
    struct LogRecord {
        uint64_t value;
        int32_t count;
    };

    static renStreamedLod* SlotOf(renStreamLink* link) {
        return static_cast<renStreamedLod*>(static_cast<renStreamedObj*>(link));
    }
    bool LoadTable(const char* name);
    LodPackFile* AcquireFile(LodPackToc* table);
    void ReleaseFile(LodPackFile* file);
    void ReleaseSlot(renStreamedLod* slot, renStreamList* from);
    void EvictResident();
    void Evict(renStreamedLod* slot);
    /// The pages of the evicted block, or 0 when nothing could be evicted.
    int32_t EvictOneForMemory(renStreamedLod* waiting);
    void MakeRoom();
    void StartLoads();
    bool Paused() const;

    LodPackFile files_[kLodFileCount];
    renStreamList filesInUse_;
    renStreamList filesFree_;
    LodPackToc* tables_[kLodPackMaxTables] = {};
    int32_t tableCount_ = 0;
    bool tablesLogged_ = false;
    renStreamedLod slots_[kLodSlotCount];
    renStreamList free_;
    renStreamList requested_;
    renStreamList loading_;
    renStreamList resident_;
    PendingNode nodes_[kLodPendingNodes];
    renStreamList freeNodes_;
    renStreamList pending_;
    LogRecord logRecords_[kLodLogRecords] = {};
    int32_t logInts_[kLodLogInts];
    uint32_t logRecordCount_ = 0;
    uint32_t logIntCount_ = 0;
    uint8_t fastTravel_ = 0;
    TexturePagePool* budget_ = nullptr;
    renStreamedLodNeighbours neighbours_ = {};
    uint32_t frame_ = 0; // the streaming frame of the update running
    uint64_t textureAsks_ = 0;
    char patchNames_[kLodPatchCount][kLodPatchNameSize] = {};
};

/// The one manager, made on first use in the "Streaming" heap (the system allocator before the
/// heaps are up) over the streaming budget. Null when it cannot be made.
renStreamedLodManager* renStreamedLodManager_Get();
/// The one manager when it exists; never makes it (shutdown paths, frame jobs).
renStreamedLodManager* renStreamedLodManager_Existing();
/// Destroys the one manager (shutdown, tests); the next Get makes a new one.
void renStreamedLodManager_Destroy();
/// Installs the package layer's attach and detach hooks (wad contexts with an embedded index
/// reach the manager through them). Main thread, at start-up.
void renStreamedLodManager_InstallPackageHooks();
