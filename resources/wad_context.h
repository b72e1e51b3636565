// One loaded package: the context of the package server that owns what the package's chunks
// brought in (its heap, name registry, GUID table, data packages, resource index, unload list)
// and knows the packages it depends on. Lookups by name, GUID and asset hash start here, search
// the dependencies depth-first in slot order, then (for names) the permanent registry.
// Main thread (or the loader's fiber).
//
//   wadContext* wad = wadServer_Get()->FindContextByName("WAD_R_System");
//   auto* settings = Wad_FindAssetByName("GBL_RenderSettings", wad, 209);
//   void* parm = wadContext::LookupByName(wad, "PKG_Sys");
#pragma once

#include "core/memory/pooled_list.h"
#include "core/text/guid.h"
#include "core/text/hash_id_tree.h"
#include "framework/containers/fixed_dictionary.h"
#include "framework/server/svr_context.h"
#include "resources/wad_server.h"
#include "resources/wad_unload.h"

#include <cstdint>

struct WadPackage;
struct WadDeferredRef;
struct LuaScriptChunk;

constexpr int32_t kWadDependencyCount = 64;
constexpr int32_t kWadAllocationKinds = 25;
constexpr int32_t kWadObjectArrayCapacity = 256;
constexpr int32_t kWadDictionarySlots = 286;
constexpr int32_t kWadReleaseHookCapacity = 16;
constexpr int32_t kWadAdoptedScopeCapacity = 16;
constexpr uint32_t kWadNameSize = 32;

// Wad flags.
constexpr uint32_t kWadFlagUnloadRequested = 0x01;
constexpr uint32_t kWadFlagUnloadingInPlace = 0x02;
constexpr uint32_t kWadFlagKeepHeap = 0x10;
constexpr uint32_t kWadFlagCharacter = 0x20;
constexpr uint32_t kWadFlagLoading = 0x40;

// Lookup flags.
constexpr uint32_t kWadLookupPermanent = 0x1;
constexpr uint32_t kWadLookupDependencies = 0x2;
constexpr uint32_t kWadLookupData = 0x4; // search the data trees (blobs, embedded files) instead of clients

/// A queued physics link {collision client, link entry}.
struct WadPhysicsLink {
    void* collisionClient;
    const void* linkEntry; // its first 8 bytes are the target's name hash
};

/// An entry of the physics-link dictionary: the game objects a template stands for.
struct WadPhysicsLinkObjects {
    void** objects;
    uint32_t count;
    uint32_t reserved;
};

class wadContext : public svrContext<svrEmptyContainer> {
public:
    /// Takes the registry, GUID table, heap and pools of the parm's scope; see wadServer::NewContext.
    explicit wadContext(const wadContextParm* parm);
    /// Runs the first unload phase, removes the wad parm's registration and frees what the
    /// package owns (an own heap is destroyed by the server afterwards).
    ~wadContext() override;

    // svrContextBase: a package has no client kinds of its own.
    svrClientParm* CreateClientParm(const void*, const svrClientType*) override { return nullptr; }
    svrClientList* CreateClient(const svrClientParm*, void*) override { return nullptr; }
    void DestroyClient(svrClientList*) override {}

    const wadContextParm* WadParm() const { return static_cast<const wadContextParm*>(parm); }
    /// The package's resource index, to append and remove parms. Main thread (or the loader's fiber).
    WadResourceIndex& ResourceIndex() { return WadParm()->index; }
    /// The chunk name ("WAD_R_System").
    const char* ChunkName() const;

    // Dependencies
    /// The slot of `other` (existing or new), or -1 when all 64 are used or other is null/this.
    int32_t AddDependency(wadContext* other);
    bool RemoveDependency(wadContext* other);
    bool HasDependency(const wadContext* other) const;
    /// Recursive; cycles end at a depth of 64.
    bool DependsOn(const wadContext* other) const;
    int32_t DependencyCount() const;
    void ClearDependencies();

    /// A block pool in the package's heap, kept in allocation list `kind` (0..24) and destroyed
    /// with the package. Null for a bad kind or when the pool cannot be made.
    MemPool* AllocTracked(int32_t kind, uint32_t blockSize, uint32_t alignment, uint32_t blocksPerChunk);
    /// The pools of allocation list `kind`, oldest first; answers how many (at most `capacity`
    /// are written).
    int32_t TrackedPools(int32_t kind, MemPool** out, int32_t capacity) const;
    /// The package's client of server 1 (its game-object context), or null.
    svrClient* GetGoContext() const;
    /// The package's list of animation parms (server 2, sub-kind 1), newest first.
    bool AddAnimationParm(svrClientParm* parm);
    /// The listed animation parms, newest first: up to `capacity` go to `out`; answers how many
    /// are listed.
    int32_t AnimationParms(svrClientParm** out, int32_t capacity) const;
    void RemoveAnimationParm(const svrClientParm* parm);
    /// Calls `hook(user)` once when the package is destroyed. False when 16 are registered.
    bool AddReleaseHook(void (*hook)(void*), void* user);

    // Data packages
    WadPackage* FindPackage(uint32_t nameHash) const;
    /// Appends a package made for this wad to its list.
    void AddPackage(WadPackage* package);
    /// Unlinks and deletes a package of this wad.
    void DeletePackage(WadPackage* package);
    WadPackage* FirstPackage() const { return packages; }

    // Name lookups
    static void* LookupByHash(wadContext* ctx, uint64_t hash);
    static void* LookupByName(wadContext* ctx, const char* name);
    /// As LookupByHash; `inWad` says whether the value belongs to a package (found in ctx or a
    /// dependency, or a permanent value that some package's heap owns).
    static void* LookupByHashFound(wadContext* ctx, uint64_t hash, bool* inWad);
    static void* LookupByNameFound(wadContext* ctx, const char* name, bool* inWad);
    /// The registry; with kWadLookupDependencies each dependency (without the permanent flag);
    /// with kWadLookupPermanent the permanent registry. `owner` gets the owning package.
    static void* LookupInTree(wadContext* ctx, uint64_t hash, wadContext** owner, uint32_t flags);
    static void* LookupInTreeByName(wadContext* ctx, const char* name, wadContext** owner);
    /// A data block (named blob, embedded file) in the package, its dependencies, then the
    /// permanent registry.
    static void* LookupDataByName(wadContext* ctx, const char* name);

    // GUID lookups
    /// The value of the GUID in the package's table; with kWadLookupDependencies each
    /// dependency in slot order.
    static void* FindByGuid(wadContext* ctx, const Guid& guid, uint32_t flags);
    /// The GUID a name stands for: its case-insensitive 64-bit hash as the words h, l, h, l
    /// (an empty or null name hashes to 0).
    static Guid NameGuid(const char* name);
    /// FindByGuid of the name's GUID, or of the id itself, in the package alone.
    static void* FindByNameGuid(wadContext* ctx, const char* name);
    static void* FindByNameGuid(wadContext* ctx, const Guid& id);
    /// Creates the children of the GUID's parm (the placeholder GUID when null) through their
    /// servers, in order, up to and including the first context whose creation was aborted;
    /// answers the number handled.
    static int32_t CreateClientsFromGuid(wadContext* ctx, const Guid* guid, void* arg);

    // Assets
    static void* GetAssetOfType(wadContext* ctx, int32_t type, uint32_t index);
    static uint32_t GetAssetIndex(wadContext* ctx, const void* address, int32_t type);
    static void* GetEffectParmsFallback(wadContext* ctx);

    // Load finishing and GUID-path references (wad_context_finish.cpp)
    /// Records (or with add clear removes) a reference to patch once the package has loaded.
    /// False when the record cannot be kept (logged).
    bool TrackClient(svrClient* owner, const char* relativePath, const char* prefixPath, void* patchAddress,
                     bool add);
    /// The client a reference of the owner names now, as the load's finish would find it; null.
    svrClient* ResolveClientPath(svrClient* owner, const char* relativePath, const char* prefixPath);
    /// Enters (or removes) a client under the hash of its GUID path; answers 1 when asked to
    /// remove a client that is not indexed, else 0.
    static int32_t IndexClient(wadContext* ctx, svrClient* client, bool add);
    static int32_t IndexClientPath(wadContext* ctx, svrClient* client, const GuidList& path, bool add);
    /// As IndexClientPath, under a path hash the caller keeps (GuidList_Hash of the path).
    static int32_t IndexClientHash(wadContext* ctx, svrClient* client, uint64_t hash, bool add);
    /// Enters (or removes) a game object under the GUID hash of its path's last GUID.
    static void IndexGameObject(wadContext* ctx, void* object, const GuidList& path, bool add);
    static svrClient* FindByGuidPath(wadContext* ctx, void* ownerObject, const GuidList& path, int32_t kind);
    static svrClient* FindByGuidPathHash(wadContext* ctx, uint64_t hash, int32_t kind, int32_t subKind);
    static void* FindGameObjectByPath(wadContext* ctx, const GuidList& path);
    static void* FindClientByKey(wadContext* ctx, uint64_t key, wadContext** wad);
    /// The objects stored under a key of the named-object map: [*first, *first + count).
    static uint32_t FindNamedObject(wadContext* ctx, uint64_t key, void* const** first);
    static void* FindFirstNamedObject(wadContext* ctx, uint64_t key, bool any);
    /// Queues a physics link while the link queue is enabled; false when it is not.
    bool QueuePhysicsLink(void* collisionClient, const void* linkEntry);
    /// The dictionary entry of (owner game object, target name hash), or null.
    const WadPhysicsLinkObjects* FindPhysicsLink(void* ownerObject, uint64_t targetHash) const;
    static void FinishLoad(wadContext* ctx);
    void ResolveDeferredRefs();
    void ResolvePhysicsLinks();
    void IndexEffectParms();
    uint32_t DeferredRefCount() const { return deferredCount; }

    // In-place unload and re-initialisation (streaming)
    /// The game-object context goes (its parm kept for Reinit); the package's other contexts
    /// and its tracked pools stay.
    void Unload();
    void Reinit();

    /// Adopts a scope closed while this package was current; false when 16 are adopted.
    bool AdoptScope(WadNameScope* scope);
    /// Whether the package lies in the heap, borrowed it, or holds a scope that lies in it.
    bool UsesHeap(const HeapZone* heap) const;
    /// Keeps a block this package holds in a heap it does not own; freed with the package.
    bool TrackBlock(void* block);
    /// Unload requested and not in place: the package goes as a whole, its clients' one-by-one
    /// withdrawals (registry entries, references, navigation) are not needed.
    bool GoesAsAWhole() const {
        return (wadFlags & kWadFlagUnloadRequested) != 0 && (wadFlags & kWadFlagUnloadingInPlace) == 0;
    }

    // Fields
    WadPackage* packages = nullptr; // load order
    WadPackage* lastPackage = nullptr;
    NameRegistry* registry;
    WadGuidTable* guidTable;
    wadContext* dependencies[kWadDependencyCount] = {};
    // The package's script chunks in load order (the Lua host's records, kept with the package).
    LuaScriptChunk* luaChunks = nullptr;
    LuaScriptChunk* luaChunksTail = nullptr;
    uint64_t heapSize = 0;
    WadNameScope scope; // the scope's entries and ownership
    uint8_t ownsScope;  // registry, GUID table, pools and tracked blocks are this package's
    uint8_t ownsHeap;   // the heap was made for this package's scope
    uint8_t reserved0[2] = {};
    struct ReleaseHook {
        void (*hook)(void*);
        void* user;
    } releaseHooks[kWadReleaseHookCapacity] = {};
    int32_t releaseHookCount = 0;
    PooledListNode* allocationLists[kWadAllocationKinds] = {};
    svrContextBase* materialContext = nullptr;
    MemPool* blockPool = nullptr; // 4032-byte blocks, made by InitContext
    void* soundBankContext = nullptr;
    PooledListNode* animationParms = nullptr;
    void* spawnPools = nullptr;
    svrClientParm* bootParm = nullptr;
    wcUnloadActionList unloadList;
    uint32_t wadFlags = 0;
    int32_t wadId = -1;
    uint32_t counter = 0;
    uint64_t nameHash = 0;
    char name[kWadNameSize] = {};
    void* objectArrays[2][kWadObjectArrayCapacity] = {};
    int32_t objectCounts[2] = {};
    svrContextBase* luaContext = nullptr;
    svrClientList* luaLevelClient = nullptr; // the package's level script client (server 19, kind 2)
    HashIdTree clientsByPath{true};
    HashIdTree objectsByPath{true};
    HashIdTree effectParms{true};
    /// Game-object contexts by the GUID hash of their own GUID (several per key).
    HashIdTree contextsByGuid{true};
    // Physics links
    uint8_t linkQueueEnabled = 0;
    WadPhysicsLink* linkQueue = nullptr;
    uint32_t linkCount = 0;
    uint32_t linkCapacity = 0;
    FixedDictionary<DictKey128, WadPhysicsLinkObjects>::Slot* linkSlots = nullptr;
    FixedDictionary<DictKey128, WadPhysicsLinkObjects>* linkDictionary = nullptr;
    MemPool* blockPool512 = nullptr;
    // Deferred references
    WadDeferredRef* deferredRefs = nullptr;
    uint32_t deferredCount = 0;
    uint8_t referencesResolved = 1;
    // Named-object map
    uint32_t namedCount = 0;
    uint64_t* namedKeys = nullptr;
    void** namedObjects = nullptr;
    // Streamed level-of-detail state: the renderer's binding table of the package, or null
    void* lodBindings = nullptr;
    // Render models' dictionary
    FixedDictionary<uint64_t, void*>::Slot dictionarySlots[kWadDictionarySlots];
    FixedDictionary<uint64_t, void*> dictionary;
    // Scopes closed while this package was current
    WadNameScope* adoptedScopes[kWadAdoptedScopeCapacity] = {};
    int32_t adoptedScopeCount = 0;
    // The interface's lists of the package: its UI machines and its UI objects (circular lists
    // over the shared list-node pool; the interface makes the heads on first use).
    PooledListNode uiMachines = {};
    PooledListNode uiObjects = {};

private:
    void ReleaseOwnedContents();
    void FreeFinishState();
};

/// The game-object pool of a package with a pool id (WadObjectHooks::poolCreate / poolRelease;
/// nothing while the game objects have not installed them).
void goServer_RegisterWadId(wadContext* wad);
void goServer_ReleaseWadId(wadContext* wad);

/// The package of a name hash in a package and its dependencies: data + offset of the first
/// asset with the hash, by lower bound per package. Hash 0 and a missing package answer null;
/// a null ctx means the current package. `kind` is passed along and not compared.
void* Wad_FindAsset(uint64_t hash, wadContext* ctx, int32_t kind);
void* Wad_FindAssetByName(const char* name, wadContext* ctx, int32_t kind);

/// `ctx` when its registry holds the name, else the first dependency (recursively) that does.
wadContext* wadFindWadHoldingName(wadContext* ctx, const char* name);
/// Removes the name from the first registry that holds it: ctx, its dependencies, then the
/// permanent registry.
bool wadRemoveRegistration(wadContext* ctx, const char* name);
/// As wadRemoveRegistration, for the first client registration of the name whose value is
/// `value` (a registration of another package under the same name stays).
bool wadRemoveRegistrationOf(wadContext* ctx, const char* name, const void* value);

/// Parms their server frees while the package lives leave the package's resource index, so
/// nothing the package does as it goes hands a freed parm on. Nothing for a package the package
/// server no longer holds; null parms are skipped and `parms` is reordered. Main thread.
void wadForgetResources(wadContext* wad, const svrClientParm** parms, uint32_t count);

/// The known prefixes "WAD_R_W_" (0), "WAD_R_I_" (1), "WAD_R_" (2), "WAD_" (3), else kind 4;
/// answers the rest of the name after the prefix.
const char* wadNameKind(const char* name, int32_t* kind);
/// The key of a wad name: digits removed for kinds 0 and 1. A rest of more than 23
/// characters (after the digits are removed) answers 0 (logged).
uint64_t wadNameKey(const char* name);
/// Whether a base name names a package that stays resident: "R_System", "R_Perm", "R_UI",
/// "R_Log00", "R_Wildlife", the resident character package "R_HeroA00", or any name holding
/// "R_Lang" (case ignored).
bool wadIsPermanentName(const char* baseName);
/// Whether a base name names a level resource package: not permanent, and holding "R_".
bool wadIsLevelResourceName(const char* baseName);
