// The level-entity module over the entity server (script/entity_server.h): the registry of
// sensors by (kind, key), the level-script clock and its save block, the pending work of a frame
// (events, variable changes, due responses, at most 10 passes), the entity properties read as
// level script through the typed call-outs, the property overrides, the marker test, the scans
// of property code, the entities' activation and start, marker elements, level events and the
// delayed responses through the refractory gate. What the neighbours not built yet would do is
// reached through `EntityNeighbours` (null members: nothing, and the seam is counted). Main thread.
//
//   EntityServer* server = EntityServer_Get();          // server 17, null before it exists
//   Event_Post(500, 0, 0, 0, nullptr, -1, nullptr);      // delivered in the next update
//   const float delay = LevelScript_CallFloat(entity, "ResponseDelay", 0.0f);
//   const uint32_t bytes = EntityServer_SaveClock(server, buffer, capacity);
#pragma once

#include "core/math/mat44.h"
#include "gameobjects/creatures/behaviour/bhvr_expr.h"
#include "render/ren/scene/ren_entity_client.h"
#include "script/entity_server.h"

#include <cstddef>
#include <cstdint>

class SaveListItem;
class goGameObject;
class svrContextBase;
class wadContext;
namespace collision {
struct OverlapCollector;
struct OverlapEntry;
}

// --- neighbours -----------------------------------------------------------------------------

/// What the module calls that its own Parts do not build. Every member may be null.
enum class eEntityUnbuilt : uint8_t {
    kDespawn,        // releasing deferred despawns to the spawn pools
    kObjectEvents,   // the game objects' event queue
    kCount
};
struct EntityNeighbours {
    bool (*gameRunning)();  // a game in progress and not paused
    float (*frameStep)();   // the frame's time step in seconds
    /// The zones that contain a point into `hits`, their count; null: the trigger world's overlap
    /// gather.
    uint32_t (*gatherZones)(const float point[4], collision::OverlapCollector* hits);
    void (*despawn)(goGameObject* object);
    /// The game objects' event queue: false when it is full.
    bool (*queueObjectEvent)(goGameObject* target, goGameObject* sender, uint64_t a1, uint64_t a2,
                             uint64_t a3, uint16_t id);
    goGameObject* (*senderObject)(uint64_t senderHandle); // null: TypedHandle_GetOwner
    uint64_t (*slowMarkerName)(); // the hash of the slow-update marker name (configuration); 0: none
    uint64_t (*companionTweak)(); // the hash of the companion's tweak name; 0: none
    void (*unbuilt)(eEntityUnbuilt what);
    /// A package's name and whether it is active; null: its chunk name and its active state.
    const char* (*packageName)(const svrContextBase* package);
    bool (*packageActive)(const svrContextBase* package);
    /// A marker entered or left a zone of an owner with zone callbacks: the owner's Lua zone
    /// handler is told (queued for the frame's flush).
    void (*zoneHandlerEvent)(goGameObject* owner, goGameObject* markerObject, uint64_t markerId, bool enter);
    /// The marker's place on the current view: -1 without a view, 0 culled, else 1 with its
    /// normalised device x and y.
    int32_t (*projectMarker)(const float position[4], float ndc[2]);
    /// Whether a ray from the view's position to the point hits nothing but the marker's own
    /// object (whose surface the point lies behind).
    bool (*lineOfSight)(const float position[4], const goGameObject* markerObject);
    bool (*isPlayer)(const goGameObject* object);
    /// A region hit of the player's marker, told to level streaming, whose report keeps the first
    /// of the frame unless a later one lies in the current region.
    void (*reportPlayerRegion)(const goGameObject* object, const collision::OverlapEntry& hit);
    uint32_t (*engineFrame)();
    /// The transient-message prompt "WORLD_INTERACT" made at the entity's place, the current one
    /// destroyed, the player's transient-message byte.
    void (*showPrompt)(EntityClient* entity, const float position[4]);
    void (*hidePrompt)();
    void (*setPlayerTransientFlag)(uint8_t value);
    /// Whether the object is the companion the game flow tracks, and its despawn through the
    /// game flow (before its object goes).
    bool (*isTrackedCompanion)(const goGameObject* object);
    void (*despawnCompanion)();
    /// Whether a deactivation of the package keeps its spawned objects (a restore connecting it
    /// for its own span, a package on its way out); null: none does.
    bool (*keepSpawnedObjects)(const svrContextBase* package);
};
/// The package context an entity context belongs to (its owner), and the two answers above.
wadContext* Entity_PackageOf(const svrContextBase* context);
const char* Entity_PackageName(const svrContextBase* package);
bool Entity_PackageActive(const svrContextBase* package);
void EntityNeighbours_Install(const EntityNeighbours* neighbours);
const EntityNeighbours& Entity_Neighbours();

// --- the server -----------------------------------------------------------------------------

/// Server 17, or null.
EntityServer* EntityServer_Get();
/// Returns every pending record to its pool unacted, clears the current entity and marker, the
/// frame counter, both clocks, the spawning flag and the registry; resets the global variables
/// (the tweaks heap current) and the level variables.
void EntityServer_Reset(EntityServer* server);
/// Drops every reference into a package about to go: its pending responses cancelled, the
/// other packages' marker elements cleared of it, its deferred despawns freed undespawned.
void EntityServer_PurgePackage(EntityServer* server, const wadContext* package);
/// The running entity and instigator marker forgotten when they lie in a package about to go.
void Entity_ClearCurrentOfPackage(const wadContext* package);
/// At most 10 passes of: the events, the variable changes, the due responses.
void Entity_ProcessPending(EntityServer* server);
/// One event to the event sensors registered under its id (pass step 1).
void Entity_DeliverEvent(EntityServer* server, LevelEvent* event);
/// Fires the due responses in due order (pass step 3).
void Entity_FireDue(EntityServer* server);
/// Queues a variable change (kind 1 level, 2 global) for the next pass.
void Event_PostVarChange(int32_t kind, uint32_t nameHash, wadContext* level);

/// Variables by name from engine code: the bound level blocks in order, then the globals. The
/// type, or 8 when none answers; `out` is written only for a column within the element count
/// (negative: 0).
int32_t LevelData_GetVariable(const char* name, uint64_t* out, int32_t column);
int32_t LevelData_GetVariableByHash(uint32_t nameHash, uint64_t* out);
/// Element 0; a change posts its variable change unless that scope's suppression is on.
void LevelData_SetVariable(const char* name, uint64_t value);

// Clock and current state.
float Entity_GetClock();
EntityClient* Entity_SetCurrentEntity(EntityClient* entity);
UIMarkerElement* Entity_SetCurrentMarker(UIMarkerElement* marker);
EntityClient* Entity_CurrentEntity();
UIMarkerElement* Entity_CurrentMarker();
uint32_t Event_GetCurrentId();
/// Event word i + 1 (i = 0..2); 0 outside.
uint64_t Event_GetCurrentWord(int32_t i);
/// Argument i (0..2) of the current event when it was posted as a text, else null; the server
/// keeps the string while the event is current.
const char* Event_GetCurrentText(int32_t i);

/// The clock block: i32 frame counter, f32 clock, f64 clock, then the global variables' block
/// (i32 count, 8 bytes a value word). Bytes written, or 0 (logged, nothing written) when the
/// capacity cannot hold it.
uint32_t EntityServer_SaveClock(EntityServer* server, void* buffer, uint32_t capacity);
constexpr uint32_t kEntityClockHeadBytes = 16;
/// Reads a block back; `hasGlobalCount` false: the older layout without the count, whose
/// values follow the head for the variables of the current table. False, logged, for a block
/// shorter than its head or than what it counts (the globals then keep their values).
bool EntityServer_RestoreClock(EntityServer* server, const void* buffer, uint32_t length, bool hasGlobalCount);

// --- the registry ---------------------------------------------------------------------------

/// (kind × 17 + key × 7) mod 997, reduced into 0..996 for negative keys.
int32_t EntityRegistry_HomeSlot(int32_t kind, int32_t key);
/// The first empty or removed slot from the home slot on (wrapping); false when full.
bool EntityRegistry_Insert(EntityServer* server, EntityClient* entity, int32_t kind, int32_t key);
struct EntityRegistryCursor {
    int32_t last = -1; // the slot last found; -1 before the first call
    int32_t visited = 0;
};
/// The next entity of (kind, key) in probe order; removed slots are skipped, an empty slot ends
/// the search. Null at the end.
EntityClient* EntityRegistry_FindNext(EntityServer* server, int32_t kind, int32_t key, EntityRegistryCursor* cursor);
/// Marks the entity's slot removed; nothing when it has none.
void EntityRegistry_Remove(EntityClient* entity);
void EntityRegistry_Clear(EntityServer* server);

// --- clients --------------------------------------------------------------------------------

/// The package context of the entity's context (the current context's for index 0xffff).
wadContext* Entity_GetWadContext(const EntityClient* entity);
EntityContext* Entity_GetContext(const EntityClient* entity);
/// Whether the entity, its context and its package are active.
bool Entity_IsLive(const EntityClient* entity);

/// A small string object: `GetName`'s text by value.
struct EntityName {
    char text[256];
};
/// The entity's own name when it has no owner or the owner is named alike (ignoring case), or
/// when the owner is named the "%x" of the case-sensitive 32-bit hash of the entity's name;
/// otherwise "owner-entity".
EntityName EntityClient_GetName(const EntityClient* entity);

/// Lookups with a package name (a leading "WAD_" skipped, compared ignoring case; null: every
/// package): active contexts first, then inactive ones, only active clients, in list order.
EntityClient* Entity_FindById(uint32_t id, const char* packageName);
EntityClient* Entity_FindByNameHash(uint64_t hash, const char* packageName);
EntityClient* Entity_FindByName(const char* name, const char* packageName);
EntityClient* Entity_FindByPlainName(const char* name, const char* packageName);

/// Every client of the package's contexts (null: every context), active contexts first, each
/// context's active clients, then its inactive ones; false from `visit` stops the walk (and is
/// returned).
bool Entity_ForEachClient(const svrContextBase* package, bool (*visit)(EntityClient* entity, void* user),
                          void* user);

/// The fire state kept in saves.
struct EntityFireState {
    float lastFireTime;
    float previousFireTime;
    uint16_t fireCount;
};
EntityFireState Entity_GetFireState(const EntityClient* entity);
void Entity_SetFireState(EntityClient* entity, const EntityFireState& state);

/// Activation (registration per kind, the guarded steps when 0x4 was clear), the start (once
/// per activation), deactivation (flags cleared, unregistered).
void EntityClient_Activate(EntityClient* entity);
void EntityClient_Start(EntityClient* entity);
void EntityClient_Deactivate(EntityClient* entity);

// --- properties -----------------------------------------------------------------------------

/// A property: the tEntity record's code rows and the run-time overrides share this layout.
using EntityCode = dc::tEntity_tEntityCode;
/// The first override of the name's 64-bit hash, else the first row of the record; null.
const EntityCode* EntityClient_FindProperty(const EntityClient* entity, const char* name);
const EntityCode* EntityClient_FindPropertyByHash(const EntityClient* entity, uint64_t hash);

/// The typed call-outs: the property's code run as level script with the entity current (and
/// the current marker as instigator); the default when it is absent, has no code or fails.
bool LevelScript_CallBool(EntityClient* entity, const char* name, bool defaultValue);
float LevelScript_CallFloat(EntityClient* entity, const char* name, float defaultValue);
int32_t LevelScript_CallTyped(EntityClient* entity, const char* name, int32_t defaultValue, int32_t expectedType);
uint64_t LevelScript_CallRef(EntityClient* entity, const char* name);
/// A string result: constant text, or a script string the caller now holds (sliString_Drop).
char* LevelScript_CallString(EntityClient* entity, const char* name);

/// An override message: u64 name hash at 8, u32 code length L at 20, the NUL-terminated name
/// from 24, then L code bytes. The override replaces one of the same hash; L = 0 hides the
/// property (when it exists). Name and code are copied. False, logged, for a message shorter
/// than what it announces.
bool EntityClient_ApplyUpdate(EntityClient* entity, const void* message, uint32_t length);
/// GUID paths (NUL-terminated, ended by an empty one, within `length` bytes) become dynamic
/// links of kinds 0-5 and 14 (false for another kind): resolved when the loading package
/// finishes (the paths must last until then), at once in a loaded one; under the prefix path
/// first (null: none), then the owner's path, then alone.
bool EntityClient_AddLinks(EntityClient* entity, const char* paths, uint32_t length, const char* prefixPath);
/// The entity client a dynamic link's value names (the package writes the target's server
/// client); null while unresolved.
EntityClient* EntityClient_DynamicTarget(const void* value);
/// The links still waiting for their package's finish are no longer patched (the entity goes).
void EntityClient_UntrackLinks(EntityClient* entity);
/// Each target linked twice (static and dynamic, or two dynamic) loses its later dynamic link.
void EntityClient_RemoveDuplicateLinks(EntityClient* entity);
/// The entity client static link `index` resolved to (the package patches in the target's server
/// client, which lies inside the entity client); null while unresolved or past the links.
EntityClient* EntityClient_LinkTarget(const EntityClient* entity, uint32_t index);

/// The "MarkerID" collector a native fills while the property runs.
struct EntityMarkerCollector {
    static constexpr int32_t kCapacity = 256;
    uint64_t ids[kCapacity];
    uint32_t tags[kCapacity];
    uint32_t count;
};
/// Appends at the count, at most 256 (the native `SetMultiVal`).
void EntityMarkerCollector_Append(EntityMarkerCollector* collector, uint64_t id, uint32_t tag);
/// The marker test of the entity's "MarkerID" against the element (null: no marker).
bool EntityClient_MatchesMarker(EntityClient* entity, const UIMarkerElement* marker);
/// The same with the entity current while "MarkerID" runs.
bool EntityClient_MatchesMarkerAsCurrent(EntityClient* entity, UIMarkerElement* marker);

/// {scope, name hash} pairs, ended by scope -1.
struct EntityVarWatch {
    int32_t scope;
    uint32_t nameHash;
};
/// The level and global variables the "Enabled" code reads, as the entity's kind data.
void EntityClient_BuildVarWatchList(EntityClient* entity);
/// Declares the level variable of the property's first declaration (every element 0).
/// False when the property has none or its declaration is bad (logged).
bool EntityClient_DeclareVariables(EntityClient* entity, const char* property);

/// A declaration found in code: type 0-3, count >= 1, the name inside the code.
struct EntityDeclaration {
    int32_t type;
    int32_t count;
    const char* name;
};
/// Steps through code by the interpreter's instruction lengths, never past `bytes`. Calls
/// `visit` with every whole instruction; stops at the first declaration (reported through
/// `declaration`, when valid) or at an instruction that runs past the end.
using EntityCodeVisitor = void (*)(const uint8_t* instruction, uint32_t length, void* user);
bool EntityCode_Scan(const uint8_t* code, uint32_t bytes, EntityCodeVisitor visit, void* user,
                     EntityDeclaration* declaration);

// --- marker elements ------------------------------------------------------------------------

constexpr uint32_t kMarker_Alive = 0x1;
constexpr uint32_t kMarker_Loading = 0x2;
constexpr uint32_t kMarker_Removed = 0x4;
constexpr uint32_t kMarker_Dead = 0x8;
constexpr uint32_t kMarker_DespawnObject = 0x10;
constexpr uint32_t kMarker_Primary = 0x20;
constexpr uint32_t kMarker_Player = 0x40;
constexpr uint32_t kMarker_EntityOwned = 0x80;
constexpr uint32_t kMarker_Excluded = 0x100;
constexpr uint32_t kMarker_Visible = 0x200;
constexpr uint32_t kMarker_LineOfSight = 0x400;
constexpr uint32_t kMarker_ZoneDetection = 0x800;
/// The marker id the player's element carries.
constexpr uint64_t kPlayerMarkerId = 3;

/// A new element of the context (the creator's, else the object's package's), alive, made
/// while loading when `loading`; null without a context or a block.
UIMarkerElement* Marker_Create(goGameObject* object, int16_t attachIndex, uint64_t markerId,
                               EntityClient* creator, EntityContext* context, bool loading = false);
/// Whether either of the game flow's two loading flags (its restore flags) is set.
bool Entity_IsLoading();
/// A new element of the context holding only the save item (alive; made while loading while the
/// flow loads), which is the element's from then on. Null (logged, the item not taken) without
/// an item of a kind that respawns, without a context or a block.
UIMarkerElement* Marker_CreateForSaveItem(SaveListItem* item, EntityContext* context);
/// A temporary item standing for the element's live object as it is now: an AI creature's enemy
/// item (spawn entity, owner and slot as the element's own enemy item holds them, else its
/// creator and marker id); null for any other object, whose element's own item stands for it.
SaveListItem* Marker_CaptureSaveItem(const UIMarkerElement* element);
/// The element's object put into its save item (a fresh capture replaces the item it held) and
/// let go: the item. Null, the object kept (logged), when no item that respawns can stand for it.
SaveListItem* Marker_DetachToSaveItem(UIMarkerElement* element);
/// The object of an element with a save item and no object made again in the context's
/// package: the element takes the entity of the saved spawn id as creator, the object, and the
/// saved marker id with zone detection. The item goes when none was made or the object is an AI
/// creature (captured afresh whenever it is saved); any other object keeps it, as a creator's
/// prop keeps the item that makes it. The object, or null.
goGameObject* Marker_RespawnFromSaveItem(UIMarkerElement* element, EntityContext* context);
/// A package's deactivation: each primary element with an object (not the player's) detaches it
/// into its save item; an object with the entity hook loses the hook, its marker link and its
/// state-machine data and is despawned (the tracked companion first).
void EntityContext_DetachSaveItems(EntityContext* context);
/// A package's activation: each element with a save item and no object respawns it.
void EntityContext_RespawnSaveItems(EntityContext* context);
/// The primary element of the object, else the last one found; null.
UIMarkerElement* Marker_FindForGameObject(const goGameObject* object);
/// The creator of the object's element when that element is no entity's own; null.
EntityClient* Marker_GetEntityOfGameObject(const goGameObject* object);
/// The marker id of the object's element, or -1 without one.
int64_t Marker_GetIdOfGameObject(const goGameObject* object);
/// The object's element with the marker id, looked for only in its package's contexts; null.
UIMarkerElement* Marker_FindByGameObjectAndId(const goGameObject* object, uint64_t markerId);
/// Whether the object has an element at the attach index with the marker id.
bool Marker_Exists(const goGameObject* object, int16_t attachIndex, uint64_t markerId);
/// Calls back for every element of the object; false from the callback stops.
void Marker_ForEachOfGameObject(const goGameObject* object,
                                bool (*callback)(UIMarkerElement* element, EntityContext* context, void* user),
                                void* user);
UIMarkerElement* Marker_FindById(uint64_t markerId, const char* packageName);
/// Every entity-owned element of the object with the id (0: any) flagged removed, its UI entries
/// and object gone (the tracked companion despawned first for its primary element); true when any.
bool EntityMarker_RemoveFromGameObject(goGameObject* object, uint64_t markerId);
/// The same for the first such element only, with the attach index (negative: any) and, when
/// asked, not one carrying 0x100.
bool EntityMarker_RemoveFirstFromGameObject(goGameObject* object, uint64_t markerId, int32_t attachIndex,
                                            bool skipExcluded);
/// What the removal callback of Marker_ForEachOfGameObject is handed: attach index (negative:
/// any), marker id (0: any), limit (negative: none), option bits; the count of removed elements.
struct MarkerRemoveQuery {
    int32_t attachIndex;
    uint64_t markerId;
    int32_t limit;
    uint32_t options;
    int32_t count;
};
constexpr uint32_t kMarkerRemoveSkipExcluded = 0x1;
/// Each matching entity-owned element removed with its sensors and without its object, while the
/// count is below the limit.
bool EntityMarker_RemoveCallback(UIMarkerElement* element, EntityContext* context, void* query);
/// The world-marker callback of a creature's show and hide: bit 0 of the element's flags set or
/// cleared as the bool `visible` points to.
bool Marker_SetVisibleCallback(UIMarkerElement* element, EntityContext* context, void* visible);
/// For each element of the object carrying 0x100, the removal above with its marker id; then the
/// same for every child object.
void EntityMarker_RemoveFromGameObjectTree(goGameObject* object);
/// Removed (0x4) with sensors, else dead (0x8); its UI entries go.
void Marker_MarkRemoved(UIMarkerElement* element, bool fireSensors);
/// The destruction sensors of an alive element, then it is no longer alive.
void Marker_Deactivate(UIMarkerElement* element);
/// Clears the element's object, creator and occupants that lie in the package.
void Marker_PurgePackage(UIMarkerElement* element, const wadContext* package);
/// Every element of the object released from its package's context (the object goes).
void EntityMarker_ReleaseAllOfGameObject(goGameObject* object);

/// Where the element stands: a player's marker at the player's focus joint, an entity-owned one
/// with a creator at that entity's owner, else its object's joint of the attach index (with a
/// skeleton) or its object; identity (the origin) otherwise.
Mat44 Marker_GetWorldMatrix(const UIMarkerElement* element);
void Marker_GetWorldPosition(const UIMarkerElement* element, float out[4]);

// --- the marker pass -----------------------------------------------------------------------

/// The frame's pass over the context's marker list: dead elements freed, removed ones
/// deactivated, the zone update of elements with zone detection whose interval phase is due.
void EntityContext_UpdateMarkers(EntityContext* context);
/// The zone update of one element (its phase not asked).
void Marker_UpdateZones(UIMarkerElement* element);
/// The element's frame phase below its interval (from its place in the marker pool).
uint32_t Marker_ZonePhase(const UIMarkerElement* element);
/// The world of the zone query: the entity zones' collision world.
constexpr int32_t kEntityZoneWorld = 3;
/// A zone index from here up names a level region, not a zone of its owner.
constexpr uint64_t kEntityRegionZone = 0xffff;
/// A region hit of the player's marker to level streaming, when the object is the player.
void Entity_ReportPlayerRegion(const goGameObject* object, const collision::OverlapEntry& hit);
/// Stamps an occupant already held; else takes the first free slot: true for an entry that
/// counts (not while the element is made while loading). A 25th zone is ignored (logged once).
bool Zone_AddOccupant(UIMarkerElement* element, goGameObject* owner, int32_t zoneIndex);
/// The same, counting the entry even while loading.
bool Zone_AddOccupantCounted(UIMarkerElement* element, goGameObject* owner, int32_t zoneIndex);
/// The exit sensors of the owner's zone that accept the marker scheduled, transient messages
/// off, then the owner's zone handler told.
void Zone_ExitOccupant(UIMarkerElement* element, goGameObject* owner, int32_t zoneIndex);
/// The next entity client of the object (after `previous`, null: the first) whose zone index is
/// the given one (negative: any); null at the end.
EntityClient* Zone_NextEntityOfObject(const goGameObject* object, int32_t zoneIndex, const EntityClient* previous);
/// Whether the entity's (owner, zone index) is among the element's occupants.
bool Zone_HasOccupant(const UIMarkerElement* element, const goGameObject* owner, int32_t zoneIndex);
/// On-screen test of an element with a visibility radius: events 113 / 114 on a change.
void Marker_UpdateVisibility(UIMarkerElement* element);
constexpr uint16_t kEventMarkerVisible = 113;
constexpr uint16_t kEventMarkerHidden = 114;
/// A despawn of the object at the next update.
void Entity_QueueDespawn(EntityServer* server, goGameObject* object);
/// The element unlinked from its context and freed (its creator forgets it).
void Entity_FreeMarkerElement(EntityContext* context, UIMarkerElement* element);
/// The object back to its spawn pools now (the despawn neighbour).
void Entity_DespawnNow(goGameObject* object);
/// The tracked companion despawned through the game flow when the object is it; true then.
bool Entity_DespawnCompanionOf(const goGameObject* object);

// --- transient messages ---------------------------------------------------------------------

constexpr int32_t kTransientMessageCapacity = 16;
/// The player's marker entering (on) or leaving (off) the zone of a transient-message sensor.
void TransientMessage_Switch(EntityClient* entity, UIMarkerElement* instigator, bool on);
/// Only after a one-shot message: the stack emptied, the prompt gone, the player's byte 0.
void TransientMessage_ResetIfPending();
void TransientMessage_Reset();
/// The entities of the package leave the stack; the prompt goes when its entity is one of them.
void TransientMessage_PurgeContext(const wadContext* package);
/// The stack from the bottom: its size, entities into `out` (up to `capacity`).
int32_t TransientMessage_Stack(EntityClient** out, int32_t capacity);
bool TransientMessage_Pending();
constexpr uint16_t kEventTransientMessage = 10077;
constexpr uint16_t kEventBeamHitOn = 10120;
constexpr uint16_t kEventBeamHitOff = 10121;
inline bool Event_IsBeamHit(int64_t id) {
    return id == kEventBeamHitOn || id == kEventBeamHitOff;
}
inline bool Event_IsTransientMessage(int64_t id) {
    return id == kEventTransientMessage;
}

// --- events and responses -------------------------------------------------------------------

/// Always queued (a full pool drops it, logged).
void Event_Post(uint16_t id, uint64_t a1, uint64_t a2, uint64_t a3, goGameObject* sender, int16_t senderPackage,
                goGameObject* target);
/// Event_Post of texts: each non-null one is copied into a script string the event holds, and
/// its word is that copy, which a response reads back with Event_GetCurrentText.
void Event_PostTexts(uint16_t id, const char* a1, const char* a2, const char* a3, goGameObject* sender,
                     int16_t senderPackage);
/// Drops the reference each non-null text holds and clears it.
void Entity_DropTexts(char* texts[3]);
/// Every text the queued events, the pending responses and the current event hold.
void EntityServer_DropEventTexts(EntityServer* server);
/// Only while a game runs unpaused, and not from a package whose level events are off.
void Event_PostForGameObject(uint16_t id, uint64_t a1, uint64_t a2, uint64_t a3, goGameObject* sender,
                             goGameObject* target);

/// The refractory gate: true = do not respond. Passing stamps the fire times.
bool EntityClient_IsBlocked(EntityClient* entity);
/// Before the first record due later: equal due times keep their order.
void Entity_ScheduleDelayed(EntityClient* entity, UIMarkerElement* instigator, float due);
/// Through the gate (unless skipped) at the clock plus "ResponseDelay" (unless without delay).
bool EntityClient_Schedule(EntityClient* entity, UIMarkerElement* instigator, bool skipGate, bool withoutDelay);
/// Every pending response of the entity cancelled (due time -42, kept in place).
void Entity_CancelDelayed(const EntityClient* entity);
constexpr float kDelayedCancelled = -42.0f;

void EntityClient_Fire(EntityClient* entity, UIMarkerElement* instigator);
void EntityClient_Respond(EntityClient* entity, UIMarkerElement* instigator);
void EntityClient_Transmit(EntityClient* entity, UIMarkerElement* instigator);
void EntityClient_ApplyAction(EntityClient* entity, goGameObject* object);
/// The transmitter's post on its own: id 10027 despawns an entity's own object (deferred), any
/// other positive id goes to the object event queue from the entity's owner, the text (when
/// not empty) standing for the first argument.
void EntityClient_PostEventToObject(EntityClient* entity, goGameObject* object, int32_t id, const char* text,
                                    uint64_t first, uint64_t second, uint64_t third);

/// The object's element deactivated, then its own destruction sensors of sub-kind 1.
void Entity_OnGameObjectDestroyed(goGameObject* object);
/// The creation sensors that accept a new element of a spawned object.
void Entity_OnMarkerCreated(UIMarkerElement* element);

/// The entity debug output: the debug log at a verbose level, constant formats.
void Entity_DebugPrint(const EntityClient* entity, int32_t level, const char* format, const char* argument);

/// Test and diagnostic counters.
struct EntityCounters {
    uint32_t droppedObjectEvents;
    uint32_t droppedLevelEvents;
};
const EntityCounters& Entity_Counters();
