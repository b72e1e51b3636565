// The game-object server (id 1) and its contexts: one goServerContext per group of objects a
// package describes (its root group, every nested group such as a placed prefab). A context is
// made from a context record, enters its parents and its package's context registry, creates
// the components its record lists with itself current, activates them, and places each object
// under its parent. Main thread, inside the frame or package loading on the loading fiber.
//
//   goServer* server = new goServer;  server->Register();          // start-up
//   svrClient* made = server->Create(contextParm, nullptr);        // from a package record
//   goServerContext* group = goServerContext_FindClientByGuid(wad, guid);
#pragma once

#include "core/text/guid.h"
#include "framework/server/svr_context.h"
#include "framework/server/svr_multi_context.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/seams.h"
#include "resources/wad_data_view.h"

#include <atomic>
#include <cstdint>

class wadContext;
struct MemPool;

constexpr uint8_t kGoServerId = 1;
constexpr int32_t kGoContextParents = 8;
/// A context's holder count once it entered more holders than it keeps slots for.
constexpr uint8_t kGoHoldersUnknown = 0xFF;
/// Block sizes of a package's skeleton and joint-data pools (a skeleton's joint data comes
/// from its pool when it needs exactly this many bytes).
constexpr uint32_t kGoSkeletonBlockBytes = 256;
constexpr uint32_t kGoJointDataBlockBytes = 144;
/// Objects remembered per context when they were placed under the "CXT_Default" group.
constexpr int32_t kGoDefaultAttachCapacity = 32;

// Event numbers of contexts and objects.
constexpr int32_t kGoEventCreated = 106;
constexpr int32_t kGoEventActivated = 107;
constexpr int32_t kGoEventDeactivated = 108;
constexpr int32_t kGoEventReleased = 109;

/// Category lists of a package (morning, fog, sun, storm, snow, dragon sky), kept in its own
/// game-object context and filled from object names.
constexpr int32_t kGoNameCategoryCount = 6;
/// The data type of target assets: creature records (`tCreature`), whose text names the object
/// template they stand for and whose entries are that template's camera targets.
constexpr int32_t kGoTargetAssetType = 850;

/// Context options (word 24): bit 0 the activation sets show and hide the context.
constexpr uint32_t kGoContextShownBySets = 0x1;

/// The run-time parameter record of a game-object context (a package record whose first word
/// is negative): the options, up to eight parent GUIDs (ending at an all-zero one) and its own
/// GUID. Every context parm of server 1 has this form.
struct goContextParm : svrMultiClientParm {
    uint32_t options;                // 24
    Guid parents[kGoContextParents]; // 28
    Guid own;                        // 156
    uint32_t reserved;               // 172
};
static_assert(sizeof(goContextParm) == 176);

/// The least a package's context record holds: its first word and bytes 24-155.
constexpr uint32_t kGoContextRecordBytes = 156;
/// The least a package's template record (sub-kind 1) holds: its first word and its flag word.
constexpr uint32_t kGoTemplateRecordBytes = 8;
/// The least a package's instance record (sub-kind 2) holds: up to the joint word at 162.
constexpr uint32_t kGoInstanceRecordBytes = 164;

class goServerContext;
using goContextEventCallback = void (*)(goServerContext* context, const bhvrEvent& event, void* user);

class goServerContext : public svrContext<svrListContainer> {
public:
    explicit goServerContext(const svrMultiClientParm* parm);
    /// Frees the pools it made for itself (a context outside any package) and its id path.
    ~goServerContext() override;

    const goContextParm* Parm() const { return static_cast<const goContextParm*>(parm); }

    // svrContextBase
    void UpdateClients(void*) override {}
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override;
    /// The parameter hook: once a template record holds its components, particle records
    /// prepare their data and "Reactive" behaviour records get their target asset's camera parms.
    void ReleaseClientParm(const void* chunkHeader, svrClientParm* parm) override;
    bool AttachClient(svrClientList* client) override;
    bool CanRemoveClient(svrClientList* client) override;
    bool CanDeactivateClient(svrClientList* client) override;
    bool CanActivateClient(svrClientList* client) override;
    svrClientList* CreateClient(const svrClientParm* clientParm, void* owner) override;
    void DestroyClient(svrClientList* client) override;
    bool CreationAborted() const override { return abortFlag.load(std::memory_order_acquire) != 0; }

    /// Calls the context's event callback with an event of that number.
    void SendEvent(int32_t number);
    /// The id path (count, GUIDs), or an empty list.
    void GetIdPath(GuidList* out) const;
    /// The n-th client of the active list, or null.
    goGameObject* ObjectAt(uint32_t n);
    /// Calls fn(object) for every object of the active list, then (when asked) the inactive one.
    template <class Fn> void ForEachObject(Fn&& fn, bool withInactive);

    MemPool* objectPool = nullptr;
    MemPool* skeletonPool = nullptr;
    MemPool* jointDataPool = nullptr;
    MemPool* smallPool = nullptr;
    goContextEventCallback eventCallback = nullptr;
    void* eventUser = nullptr;
    uint32_t* idPath = nullptr; // {count, count GUIDs}
    std::atomic<uint8_t> abortFlag{0};
    uint8_t ownsPools = 0;
    uint8_t ownsParm = 0; // a stand-alone context's parm block goes with it
    uint16_t word16 = 0;
    bool inRegistry = false;
    wadContext* registryPackage = nullptr;
    /// The server slots of the contexts whose blocks hold this one: its parents (or else its
    /// package's context) and the context it was made in. Its last release leaves just those.
    uint16_t holderSlots[kGoContextParents + 1] = {};
    uint8_t holderCount = 0; // kGoHoldersUnknown once more holders came than slots
    PooledListNode* categories[kGoNameCategoryCount] = {}; // of the package's own context
};

class goServer : public svrMultiContext {
public:
    goServer();
    ~goServer() override;

    // svrMultiContext
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override;
    void PushContext(svrContextBase* context) override;
    svrContextBase* PopContext() override;
    svrContextBase* NewContext(const svrMultiClientParm* parm, void* owner) override;
    void DeleteContext(svrContextBase* context) override;
    bool InitContext(svrContextBase* context, void* owner) override;
    bool ReleaseContext(svrContextBase* context) override;
    bool OnContextDeactivate(svrContextBase* context) override;
    bool OnContextActivate(svrContextBase* context) override;
};

/// The server from the table, or null.
goServer* goServer_Get();
/// Raised while a game-object context initialises: objects go to the load array of their
/// package's pool and existing objects are reused. Loading saves, clears and restores it
/// around a fiber switch.
int32_t goServer_InitDepth();
void goServer_SetInitDepth(int32_t depth);

/// What package loading tells the contexts: the loader's time-slice check (false: stop) and
/// whether a pooled object is being made (no yield then). Installed by the streaming layer; a
/// null hook never yields.
struct goLoadingHooks {
    bool (*timeSliceCheck)();
    bool (*creatingPooledObject)();
};
void goServer_SetLoadingHooks(const goLoadingHooks* hooks);

/// Destroys the contexts of a package that no context of it holds any more (a context made
/// with no current context, or whose holders went): nothing of a package outlives it.
void goServer_ReleasePackageContexts(wadContext* wad);
/// The loading yield point of the contexts: true (go on) outside fiber loading or while a
/// pooled object is made; otherwise the loader's answer.
bool goServer_LoadingYield();

/// The self-contained copy of a sub-kind 3 record of `length` bytes: every stored offset turned
/// into a pointer into the copy. Null (logged) when an offset or count points outside it.
svrClientParm* goServer_CopyRelocatedRecord(const void* record, uint32_t length);

/// The GUID of a name: the case-insensitive 64-bit hash h as {h >> 32, h, h >> 32, h}.
Guid goServer_GuidFromName(const char* name);
/// A record's derived GUID: 513 added to its fourth word.
Guid goServer_DerivedGuid(const Guid& guid);
/// The owner handed to clients made for a client: the object itself, or a component's object;
/// null for a context. Never the client pointer itself: its server part lies inside the object.
goGameObject* goServer_ObjectOf(svrClient* made);
/// Contexts of a package's registry: by 64-bit key, by GUID, by name (GUID made from it).
goServerContext* goServerContext_FindClientByKey(wadContext* wad, uint64_t key);
goServerContext* goServerContext_FindClientByGuid(wadContext* wad, const Guid& guid);
goServerContext* goServerContext_FindClientByName(wadContext* wad, const char* name);
/// The context under the GUID of the path's last entry whose own id path equals the path.
goServerContext* goServerContext_FindByIdPath(wadContext* wad, const GuidList& path);
/// The n-th object over the active lists of the server's active contexts, or null.
goGameObject* goServer_GetObjectByIndex(uint32_t n);
/// The object of the package whose id path equals `path` (the package's object registry).
goGameObject* goGameObject_FindObjectByIdPath(wadContext* wad, const GuidList& path);
/// The objects of the package (never another package's) whose GUID path equals `path`, in
/// context order: writes at most `capacity` of them to `out` (nothing with a null `out`) and
/// answers how many there are. The package layer's hook for its physics links.
int32_t goServer_FindObjectsByGuidPath(wadContext* wad, const GuidList& path, void** out, int32_t capacity);
/// Enters (or removes) an object in its package's object registry under its id path.
void goGameObject_IndexByIdPath(goGameObject* object, bool add);
/// Moves the object into the server's current context; child objects of the same context follow.
void goServer_MoveObjectTreeToCurrent(goGameObject* object);
/// The object's context, or null.
goServerContext* goGameObject_GetContext(const goGameObject* object);
/// Sends an event to an object: its own event handler (behaviour clients come with them).
void goGameObject_SendEvent(goGameObject* object, int32_t number);

// Category lists by name
/// The index of the first category whose Cal name ("VesMorning" ... "VesDragonSky"), else FX
/// name ("FXMorning" ... "FXDragon"), equals the whole name (case-insensitive); -1 when none.
int32_t goServer_FindNameCategory(const char* name);
/// Appends the object to the package's list of the first of the six names of `table` that
/// begins the name (case-insensitive); the category, or -1.
int32_t goServer_AddToNameCategory(wadContext* wad, goGameObject* object, const char* name,
                                   const char* const* table);
/// A registered object's category from its name after its two-letter kind (a "Cal" there
/// marks level art), or -1.
int32_t goServer_CategorizeObject(wadContext* wad, goGameObject* object);
void goServer_ForgetCategorizedObject(wadContext* wad, goGameObject* object);
/// The objects of a package's category: writes at most `capacity`, answers how many there are.
int32_t goServer_CategoryObjects(wadContext* wad, int32_t category, goGameObject** out, int32_t capacity);

// Objects by record and template
/// The package asset of type 850 with the name hash (the package and its dependencies).
void* goServer_FindTargetAsset(uint64_t nameHash, wadContext* wad);

/// The camera's attach step: appends to a template record's component list a camera-target
/// record for each entry of the target asset it has none for yet, and answers how many it
/// added. The asset's arrays and texts are read only inside `view`; the records live as long as
/// the template record (`owner` is the package whose record it is).
using goTargetAttachFn = int32_t (*)(svrClientParm* templateRecord, const void* asset,
                                     const WadDataView& view, wadContext* owner);
/// Installed by the camera module; null takes it away (nothing is attached).
void goServer_InstallTargetAttach(goTargetAttachFn attach);
/// The camera's last step over a template whose components are all there: the default parms
/// a template without its own takes. Answers how many went on.
using goTemplateFinishFn = int32_t (*)(svrClientParm* templateRecord);
/// Installed by the camera module; null takes it away.
void goServer_InstallTemplateFinish(goTemplateFinishFn finish);
/// For every asset of the package (its data packages in load order, each in table order) whose
/// text fields of type 850 name an object template (the package's registry, its dependencies,
/// then the permanent registry), the camera attach step gives the template camera-target
/// records for the asset's entries; then every template of the package's resource index goes
/// through the finish step (`defaultsAdded`, when given, gets what it added). Level streaming
/// calls it once a package has loaded. Answers the records the attach step added.
int32_t goServer_LinkTargetAssets(wadContext* wad, int32_t* defaultsAdded = nullptr);
/// A stand-alone context made without a package record: `firstWord` a context word of this
/// server (0x90000001), registered in the current package under the GUID of its name hash, and
/// one component context for each 24-byte request {0x90000000 + server id, 0...} of `requests`
/// (a list of record pointers; a server that does not exist is skipped). The records are copied:
/// the caller keeps its own. Null (logged) for a word of another kind or when no memory.
goServerContext* goServer_CreateStandalone(uint32_t firstWord, uint64_t nameHash,
                                           const PooledListNode* requests);
/// The record of the name in the current packages, created and activated; null when none.
goGameObject* goServer_CreateObjectByName(const char* name);
goGameObject* goServer_CreateObjectByHash(uint64_t nameHash);
/// Appends every object whose record is `record` or whose template it is: all contexts,
/// active first (one context, and with recursive its nested ones). Answers how many.
int32_t goServer_CollectObjectsOfRecord(const svrClientParm* record, PooledListNode** list);
int32_t goServerContext_CollectObjectsOfRecord(goServerContext* context, const svrClientParm* record,
                                               PooledListNode** list, bool recursive);
/// The first object of the package's contexts whose template has the GUID (and, with an
/// owner package, lies in that package's heap), or null.
goGameObject* goServer_FindObjectByTemplateGuid(wadContext* wad, const Guid& guid,
                                                const wadContext* ownerPackage);
goGameObject* goServerContext_FindObjectByTemplateGuid(goServerContext* context, const Guid& guid,
                                                       const wadContext* ownerPackage);
/// Objects made straight from template records in the active lists of active contexts.
int32_t goServer_CountTemplateObjects();

template <class Fn> void goServerContext::ForEachObject(Fn&& fn, bool withInactive) {
    ForEachClient(
        [&](svrClientList* client) {
            auto* c = static_cast<goClient*>(client);
            if (c->IsGameObject()) fn(static_cast<goGameObject*>(c));
        },
        withInactive);
}
