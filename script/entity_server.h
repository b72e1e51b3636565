// The level-entity system's server (id 17): the six record pools and the "GlobalEntityTweaks"
// heap it owns, the entity contexts with their packages' marker elements and entity clients,
// the registry, the pending events, variable changes, delayed responses and despawns, the
// level-script clock and what running code sees. The operations are the level-entity module's
// (script/entity/entity_system.h). Main thread.
//
//   auto* server = new EntityServer;               // the pools and the heap, from the current heap
//   svrClient* context = server->Create(&contextParm, nullptr);
//   UIMarkerElement* element = server->NewMarkerElement();
//   static_cast<EntityContext*>(context)->AppendMarker(element);
//   server->Destroy(context);                     // its elements released, the context freed
//   delete server;                                // pools and heap destroyed
#pragma once

#include "framework/server/svr_context.h"
#include "framework/server/svr_multi_context.h"

#include <cstdint>
#include <iterator>

struct HeapZone;
struct MemPool;
class EntityClient;
class EntityContext;
class SaveListItem;
class goGameObject;
class wadContext;

constexpr int32_t kUIMarkerOccupants = 24;

/// A registry slot: an empty one has a null entity, a removed one all bits set.
struct EntityRegistrySlot {
    EntityClient* entity;
    int32_t kind;
    int32_t key;
};
constexpr int32_t kEntityRegistrySlots = 997;
constexpr uint32_t kEntityPendingLimit = 16 * 1024;

/// A marker element: ties a game object to the entity system. A block of the server's marker
/// pool, in the circular marker list of its package's context.
class UIMarkerElement {
public:
    /// Low 12 flag bits, the UI list, every reference and number cleared; every occupant's zone
    /// index -1.
    void Init();

    UIMarkerElement* next;
    UIMarkerElement* prev;
    void* uiEntriesFirst; // the UI entries shown for it; the UI's (none are made yet)
    void* uiEntriesLast;
    SaveListItem* saveItem; // stands for the object while its package is inactive
    goGameObject* object;
    EntityClient* creator;
    float visibilityRadius;
    float zoneValue;
    uint64_t markerId;
    int16_t attachIndex;
    uint16_t zoneInterval;
    uint32_t flags;
    goGameObject* occupantObjects[kUIMarkerOccupants];
    int16_t occupantZones[kUIMarkerOccupants]; // -1: empty
    int32_t occupantStamps[kUIMarkerOccupants];
};
static_assert(sizeof(UIMarkerElement) == 416, "a block of the marker pool");

/// A level event waiting for delivery.
struct LevelEvent {
    LevelEvent* next;
    LevelEvent* prev;
    uint16_t id;
    int16_t senderPackage;
    uint64_t arguments[3];
    uint64_t senderHandle; // the sending object's typed handle, 0 for none
    goGameObject* target;  // null: any
    // The arguments that are texts: script strings the event holds one reference to (null: the
    // word is no text), so a reader never takes a number for an address.
    char* texts[3];
};

/// A response due at a clock time; a due time of exactly -42 is a cancelled one.
struct DelayedResponse {
    DelayedResponse* next;
    DelayedResponse* prev;
    EntityClient* entity;
    UIMarkerElement* instigator; // may be null
    float due;
    uint64_t eventWords[4];
    char* eventTexts[3]; // one reference each, as the event's texts
};

/// A level (kind 1) or global (kind 2) variable that changed.
struct VarChangeRecord {
    VarChangeRecord* next;
    VarChangeRecord* prev;
    int32_t kind;
    uint32_t nameHash;
    wadContext* level;
};

/// A game object to release at the next update.
struct DespawnRecord {
    DespawnRecord* next;
    DespawnRecord* prev;
    goGameObject* object;
};

/// A property override: a 32-byte head and up to 480 bytes of data.
constexpr uint32_t kComponentOverrideBlockBytes = 512;

/// {block size, blocks made at start (and per growth chunk)} of the six pools, in the order the
/// server makes them.
struct EntityPoolShape {
    uint32_t blockSize;
    uint32_t count;
};
inline constexpr EntityPoolShape kEntityPoolShapes[] = {
    {sizeof(UIMarkerElement), 768}, {kComponentOverrideBlockBytes, 512}, {sizeof(DelayedResponse), 1024},
    {sizeof(LevelEvent), 1024},     {sizeof(VarChangeRecord), 1024},     {sizeof(DespawnRecord), 512},
};
constexpr uint32_t kEntityTweaksHeapBytes = 0x8000;
constexpr uint32_t kEntityTweaksHeapAlignment = 0x4000;

/// A small record of the entity system: {0, count, index, value, flags}.
struct EntityCountRecord {
    uint32_t zero = 0;
    uint32_t count = 0;
    int32_t index = 0;
    uint64_t value = 0;
    uint8_t flags = 0;
};
/// The given count, index -1, flag bit 0 cleared (the other flag bits and the value stay).
void EntityCountRecord_InitCount(EntityCountRecord* record, uint32_t count);
/// Count 1, the given index, flag bit 0 = `flag` (the other flag bits and the value stay).
void EntityCountRecord_InitIndex(EntityCountRecord* record, uint16_t index, bool flag);

class EntityServer : public svrMultiContext {
public:
    static constexpr int32_t kServerId = 17;
    enum ePool : int32_t {
        kMarkerPool,
        kOverridePool,
        kDelayedPool,
        kEventPool,
        kVarChangePool,
        kDespawnPool,
        kPoolCount
    };
    static_assert(std::size(kEntityPoolShapes) == kPoolCount);

    /// The six pools in their order, then the tweaks heap carved from the current heap. What
    /// cannot be had is logged and stays null.
    EntityServer();
    /// Any contexts left are destroyed first (their elements go back to the marker pool); then
    /// the six pools and the tweaks heap, whose block goes back to the heap it came from.
    ~EntityServer() override;

    /// An entity context in the current heap; null when it has no room.
    svrContextBase* NewContext(const svrMultiClientParm* parm, void* owner) override;
    /// Its destructor, then its memory back; nothing for null.
    void DeleteContext(svrContextBase* context) override;

    /// Every context torn down; while it runs a deactivation keeps its objects (nothing will
    /// activate the contexts again).
    void DestroyAllContexts() override;
    /// Past the framework's last deactivation, the context's spawned objects go into their marker
    /// elements' save items (script/entity/entity_system.h).
    bool OnContextDeactivate(svrContextBase* context) override;
    /// Past the framework's activation, the elements holding save items get their objects back.
    bool OnContextActivate(svrContextBase* context) override;

    /// A marker-pool block, initialised; null when the pool gives none.
    UIMarkerElement* NewMarkerElement();
    /// The release of an element (already out of its context's list): the pending responses it
    /// instigated lose it, its save item is destroyed through its virtual destructor, and the
    /// block goes back to the marker pool.
    void ReleaseMarkerElement(UIMarkerElement* element);

    /// The frame: the framework update, the deferred despawns, the clock (only in a game and
    /// unpaused), the marker pass of every active context, then the pending work when the clock
    /// advanced (script/entity/entity_system.h).
    void Update(void* updateArg) override;

    MemPool* pools[kPoolCount] = {};
    HeapZone* tweaksHeap = nullptr;
    /// The pending responses, sorted by due time (the level-entity module schedules them).
    DelayedResponse* delayedFirst = nullptr;
    DelayedResponse* delayedLast = nullptr;
    /// Level events and variable changes not yet delivered, in arrival order; objects to release.
    LevelEvent* eventFirst = nullptr;
    LevelEvent* eventLast = nullptr;
    VarChangeRecord* changeFirst = nullptr;
    VarChangeRecord* changeLast = nullptr;
    DespawnRecord* despawnFirst = nullptr;
    DespawnRecord* despawnLast = nullptr;
    /// Events and variable changes waiting; past kEntityPendingLimit new ones are dropped (logged
    /// once until the queue drains), so a queue that no running clock drains stays bounded.
    uint32_t pendingEvents = 0;
    uint32_t pendingChanges = 0;
    bool pendingDropLogged = false;
    /// The sensors by (kind, key).
    EntityRegistrySlot registry[kEntityRegistrySlots] = {};
    /// Level-script time: advances only in a game and unpaused; comparisons use the f32 copy.
    double clock = 0.0;
    float clock32 = 0.0f;
    int32_t frameCounter = 0;
    /// What the running code sees: its entity, the instigator marker, the event words.
    EntityClient* currentEntity = nullptr;
    UIMarkerElement* currentMarker = nullptr;
    uint64_t eventWords[4] = {};
    char* eventTexts[3] = {}; // the current event's texts, one reference each
    bool spawning = false;

private:
    bool destroyingAll_ = false;
    HeapZone* tweaksParent_ = nullptr;
    void* tweaksBlock_ = nullptr;
};

/// The entity context of one package: its marker elements in a circular list, its entity
/// clients (one per tEntity record) and the serial of the next one.
class EntityContext : public svrContext<svrListContainer> {
public:
    EntityContext(const svrMultiClientParm* parm, EntityServer* server);
    /// Every marker element unlinked and released; then the base.
    ~EntityContext() override;

    /// The package's tEntity record as a data-component parm; null (logged) for another type.
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override;
    void ReleaseClientParm(const void* chunkHeader, svrClientParm* clientParm) override;
    /// A new entity client: its serial, the owner's state bits for an animator of sub-kind 1, a
    /// reference on the package's level variables.
    svrClientList* CreateClient(const svrClientParm* clientParm, void* owner) override;
    /// The level variables' reference released, the owner's marker element unlinked (freed when
    /// entity-owned), the client destroyed.
    void DestroyClient(svrClientList* client) override;
    /// Starts the entity once per activation.
    void UpdateClient(svrClientList* client, void* updateArg) override;
    bool CanActivateClient(svrClientList* client) override;
    bool CanDeactivateClient(svrClientList* client) override;

    /// At the tail of the marker list.
    void AppendMarker(UIMarkerElement* element);
    /// Out of the marker list; its links cleared.
    void UnlinkMarker(UIMarkerElement* element);

    EntityServer* server;
    UIMarkerElement* markers = nullptr; // the head of the circular list
    uint16_t entityCounter = 0;         // the serial of the next entity client
};
