// The package server (id 22): every loaded package is one wadContext of it. Its current
// context is the current package; pushing a package also makes its registry current and its
// component contexts current on their servers. It also keeps the pool of name-scope records
// the loader opens and closes. Main thread (or the loader's fiber); nothing here locks.
//
//   wadServer* wads = new wadServer;     // at engine start; wads->Register()
//   svrClient* wad = wads->Create(parm, nullptr);          // from a type-19 chunk
//   wads->PushContext(static_cast<wadContext*>(wad));      // the current package
#pragma once

#include "framework/server/svr_multi_context.h"
#include "resources/wad_resource_index.h"

#include <cstdint>

class wadContext;
struct HeapZone;
struct MemPool;
struct NameRegistry;
struct WadGuidTable;
struct WadChunkHeader;

constexpr uint8_t kWadServerId = 22;

/// A block a package holds in a heap it does not own; freed with the package.
struct WadTrackedBlock {
    WadTrackedBlock* next;
    void* block;
};

/// A name scope opened by a type-21 chunk: the registry and GUID table its chunks register in,
/// its heap, and its two pools of 24-byte blocks (parms, list nodes). The first six entries
/// are the scope as the wad parm copies it.
struct WadNameScope {
    NameRegistry* registry;
    WadGuidTable* guidTable;
    void* third; // freed with the package when set
    HeapZone* heap;
    MemPool* pools[2];

    // Ownership, kept by this implementation.
    uint8_t ownsHeap; // the scope made its heap (else it borrowed the current one)
    uint8_t open;     // between its type-21 and type-22 chunks
    uint8_t reserved[2];
    uint32_t serial; // unique per opened scope: records are reused, serials are not
    uint32_t trackedCount;
    WadTrackedBlock* tracked; // blocks in a borrowed heap, freed with the scope's owner
    wadContext* owner;        // the package that took the scope over, or null
    char name[72];
};

/// The creation parameter of a package, built from its wad parm chunk.
struct wadContextParm : svrMultiClientParm {
    uint32_t value;
    uint32_t indexCount;
    uint32_t entryCount;
    uint32_t lodIndexSize;
    WadNameScope scope;        // the scope's entries at creation
    WadNameScope* scopeRecord; // the open scope the parm was built in, null for a parm made by hand
    uint32_t scopeSerial;      // that scope's serial
    char name[64];             // the chunk name, "WAD_R_System"
    // Filled as the package's parms arrive and emptied as their servers free them: the
    // package's state, written through wadContext::ResourceIndex.
    mutable WadResourceIndex index;
    uint8_t* lodIndex; // copy of the embedded level-of-detail index, or null
};

/// Byte layout of the wad parm payload.
constexpr uint32_t kWadParmHeader = 40;
constexpr uint32_t kWadParmValueOffset = 24;
constexpr uint32_t kWadParmEntryCountOffset = 28;
constexpr uint32_t kWadParmIndexCountOffset = 32;
constexpr uint32_t kWadParmLodOffset = 36;
constexpr uint32_t kWadLodIndexHeader = 16;
constexpr uint32_t kWadLodIndexRecord = 24;
/// The parm word of a package context: server 22, context and data-component bits.
constexpr uint32_t kWadParmWordBits = 0x90000000u;

constexpr int32_t kWadScopePoolRecords = 4;

class wadServer : public svrMultiContext {
public:
    /// Sets the "switch package" flag; makes the scope pool in the calling thread's heap and
    /// installs the package hooks of the memory system and the embedded-file lookup.
    wadServer();
    ~wadServer() override;

    // svrServerBase / svrMultiContext
    /// Refuses (null) a payload whose first word has bit 31 clear, or one that does not hold
    /// what it announces; otherwise builds the wadContextParm and registers it under the header
    /// name in the current package's registry, or in the permanent registry when none is current.
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override;
    /// Pushes the package's registry (the permanent one for null), the package, and its
    /// component contexts on their servers.
    void PushContext(svrContextBase* context) override;
    svrContextBase* PopContext() override;
    svrContextBase* NewContext(const svrMultiClientParm* parm, void* owner) override;
    void DeleteContext(svrContextBase* context) override;
    bool InitContext(svrContextBase* context, void* owner) override;
    bool ReleaseContext(svrContextBase* context) override;
    /// Refuses (false) a package in the middle of its in-place unload; a queued request stays
    /// queued until the unload cancels it.
    bool Destroy(svrClient* object) override;
    bool OnContextDeactivate(svrContextBase* context) override;
    bool OnContextActivate(svrContextBase* context) override;

    /// The current package, or null.
    wadContext* CurrentWad();

    // Finders: active contexts first; with alsoInactive (or always, where marked) the inactive.
    /// The active package whose chunk name equals `name` without regard to case.
    wadContext* FindContextByName(const char* name);
    wadContext* FindContextById(int32_t id, bool alsoInactive);
    /// The package whose chunk name without its first four characters hashes to `key` (active,
    /// then inactive).
    wadContext* FindContextByNameHash(uint64_t key);
    /// The package whose own heap owns the address (active, then inactive).
    wadContext* FindContextOwning(const void* address);
    /// Calls fn for every active package, then every inactive one, until it answers false.
    void ForEachContext(bool (*fn)(wadContext* wad, void* user), void* user);
    /// Whether the package is one of the server's contexts (active or inactive): a pointer kept
    /// across frames may name a package that has gone.
    bool Holds(const wadContext* wad);
    /// Calls fn for every client of the server id in the package's component blocks, descending
    /// into clients of server 1 that carry blocks of their own.
    static void ForEachClientOf(wadContext* wad, uint8_t serverId, void (*fn)(svrClient* client, void* user),
                                void* user);
    /// The same in every active package.
    void ForEachActiveClientOf(uint8_t serverId, void (*fn)(svrClient* client, void* user), void* user);

    // Name scopes (the loader's type-21 and type-22 chunks)
    /// A scope with a new registry, GUID table, heap and pools. Null (logged, nothing kept)
    /// when any part cannot be had. `heapSize` 0 and 0xFFFFFFFF borrow the current heap.
    WadNameScope* OpenScope(uint32_t heapSize, uint32_t guidCount, const char* name);
    /// Gives the record back to the pool (its contents belong to their owner now).
    void ReturnScope(WadNameScope* scope);
    /// Frees a scope's contents (tracked blocks, pools, GUID table, registry, an own heap)
    /// and gives the record back.
    void ReleaseScope(WadNameScope* scope);

    /// While set, heaps that packages and scopes own are destroyed only by
    /// DestroyDeferredHeaps: a refused load releases objects that may lie in each other's heaps.
    void DeferHeapDestruction(bool defer);
    void DestroyDeferredHeaps();

    MemPool* scopePool;
    uint32_t scopeSerials = 0;

private:
    void DestroyOwnHeap(HeapZone* heap);
    static constexpr int32_t kDeferredHeapCapacity = 256;
    HeapZone* deferredHeaps_[kDeferredHeapCapacity] = {};
    int32_t deferredHeapCount_ = 0;
    bool deferHeaps_ = false;
};

/// The package server from the server table, or null.
wadServer* wadServer_Get();

/// The level-memory budget of package heaps in bytes: (7828 - pages taken) x 2 MiB.
uint64_t wadServer_LevelMemoryRoom();
/// The smallest heap a scope accepts when level memory runs short.
constexpr uint64_t kWadMinScopeHeap = 2u << 20;
