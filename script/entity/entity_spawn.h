// Game objects that level entities put into the world: taken from the package's spawn pool by
// template, given a marker element and the entity hook, placed, and handed their state-machine
// data in override blocks; despawned the same way, at once or deferred. Also the choice of the
// player locators to put the player at. Main thread.
//
//   EntityStateMachineOverride o{"Enemy1", &data};
//   goGameObject* box = Entity_SpawnGameObject(creator, world, hash, 7, 0, 1, &o, nullptr);
//   Go_DespawnLevelEntity(box, false);               // at the next update
#pragma once

#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_saved_placement.h"

#include <cstddef>
#include <cstdint>

class EntityClient;
class EntityContext;
class goClient;
class goGameObject;
class UIMarkerElement;
struct bhvrClientParm;
struct bhvrEvent;
struct svrClientParm;

/// One state-machine override of a spawn: the creator's name and its instance data (the
/// creator's instance-data size of bytes are read).
struct EntityStateMachineOverride {
    const char* creatorName;
    const void* instanceData;
};

/// Creator kinds of an override block.
constexpr uint8_t kOverrideCreatorUnknown = 0; // no creator has the name (creator index 0)
constexpr uint8_t kOverrideCreatorKnown = 1;
constexpr uint8_t kOverrideCreatorLuaUI = 2;
constexpr uint32_t kOverrideInstanceBytes = 480;

/// A block of the override pool: a 32-byte head, then the machine's instance data.
struct ComponentOverrideBlock {
    bhvrClientParm* parm;           // the client's record (of the behaviour parameter pool)
    const svrClientParm* previous;  // an existing client's own record, given back on release
    uint8_t* data;                  // the instance data below
    uint32_t serverId;              // the behaviour server
    uint8_t owned;
    uint8_t creatorIndex;
    uint8_t creatorKind;
    uint8_t reserved;
    uint8_t instanceData[kOverrideInstanceBytes];
};
static_assert(sizeof(ComponentOverrideBlock) == 512, "a block of the override pool");
static_assert(offsetof(ComponentOverrideBlock, instanceData) == 32, "the head is 32 bytes");

/// The marker element a spawned object is linked to (null: none, or not spawned by an entity).
UIMarkerElement* Go_LevelEntityMarker(const goGameObject* object);

/// Takes an object for the template (by its name hash in the current name scope) from the
/// current level's spawn pools and makes it a level entity's object; null, and nothing else
/// done, when there is no template or no pooled object.
goGameObject* Entity_SpawnGameObject(EntityClient* creator, const Mat44& transform, uint64_t templateHash,
                                     uint64_t markerId, uint8_t noSensors, int32_t overrideCount,
                                     const EntityStateMachineOverride* overrides, goGameObject* spawnContext);
/// Steps 3 to 6 of the spawn on an object already taken: the marker element, the creation
/// sensors, the hook, the transform and the state-machine overrides. The element goes into
/// `markerContext` when given, else the creator's context, else the object's package's.
void Entity_AdoptSpawnedObject(EntityClient* creator, goGameObject* object, const Mat44& transform,
                               uint64_t markerId, uint8_t noSensors, int32_t overrideCount,
                               const EntityStateMachineOverride* overrides,
                               EntityContext* markerContext = nullptr);

/// The marker ids a queued spawn gives its creature and its vehicle.
constexpr uint64_t kSpawnedAIMarkerId = StringHash64NoCase("SpawnedAI");
constexpr uint64_t kSpawnedVehicleMarkerId = StringHash64NoCase("SpawnedVehicle");
/// A spawned object's teardown: its entity-owned "SpawnedAI" and "SpawnedVehicle" elements are
/// flagged removed and let go of it; the object's other elements stay. True when any went.
bool Entity_RemoveSpawnMarkers(goGameObject* object);

/// What a placement saved against the entity hangs on: the entity's object and its record's
/// joint ({null, 0} without an entity; the object is null for an entity that has none).
SavedPlacementEntity Entity_SavedPlacement(const EntityClient* entity);

/// Undoes a spawn; false without the entity hook, or when a `Marker` entity holds the element.
bool Go_DespawnLevelEntity(goGameObject* object, bool now);
/// A behaviour client of a spawned object has finished: its block goes; the object is despawned
/// (deferred) once none of its behaviour clients holds state-machine data.
bool Go_TryDespawnLevelEntity(goClient* behaviourClient);
/// The entity hook: message 109 (the object's server releases it) undoes the spawn at once
/// while its element has the object: the element freed, the state-machine data released; the
/// object is left to the server that releases it.
void Go_LevelEntityHook(goGameObject* object, const bhvrEvent& event, void* element);
bool Go_IsLevelEntity(const goGameObject* object);
constexpr int32_t kLevelEntityDespawnMessage = 109;

/// Forgets the object's level-entity markers without despawning it: entity-owned elements are
/// flagged removed, the hook and marker link go.
void Go_ForgetLevelEntityMarkers(goGameObject* object);
/// The entity hook and the object's marker link cleared (its element is left as it is).
void Go_ClearLevelEntityHook(goGameObject* object);
/// Releases the state-machine data of the object's behaviour clients only.
void Go_ReleaseStateMachineData(goGameObject* object);

/// A new behaviour client on the object for the creator's machine with its data in an override
/// block; null when the server makes none, no block is free, or the creator's instance data is
/// larger than a block holds (logged once per creator).
goClient* Entity_AddStateMachine(const char* creatorName, const void* instanceData, goGameObject* object);
/// A block with the machine's record in its head (a record of the behaviour parameter pool
/// pointing at the block's copy of the creator's instance-data size of bytes); null when none
/// can be had or the data would not fit (logged once per creator).
ComponentOverrideBlock* Entity_NewOverrideBlock(const char* creatorName, const void* instanceData);
/// The block and its record given back.
void Entity_FreeOverrideBlock(ComponentOverrideBlock* block);
/// The override block a behaviour client holds, or null.
ComponentOverrideBlock* Entity_OverrideBlockOf(const goClient* behaviourClient);

/// The player locators to put the player at (at most 8, `out` holds 8); their count.
constexpr int32_t kPlayerLocatorsOut = 8;
int32_t Entity_SelectPlayerLocators(int32_t packageId, EntityClient** out);
/// The player's team the locators are matched with; tests replace it (null: the player's).
void Entity_SetPlayerTeamSource(int32_t (*team)());

/// The player's spawn over the level entities: the entities of a spawn id (every loaded
/// context's live clients with that entity id, at most `capacity`), whether one can place the
/// player (an entity id and a live context), its place (the entity looked up again by its id
/// in its own package: its owner's world matrix, "SnapRotation" and "ResponseDelay"), its
/// schedule at the current clock, the warp's level events (10089 while level events run, 10062
/// from the creature's object) and the marker's flag word.
int32_t EntityPlayer_EntitiesWithId(uint32_t id, void** out, int32_t capacity);
bool EntityPlayer_EntityUsable(void* entity);
bool EntityPlayer_SpawnPlacement(void* entity, Mat44* transform, bool* snapRotation, float* responseDelay);
void EntityPlayer_Schedule(void* entity, void* playerMarker);
void EntityPlayer_PostWarpEvents(goGameObject* creatureObject, bool levelEvent);
uint32_t* EntityPlayer_MarkerFlags(void* marker);

/// The "Player" level entity on the hero's object its caller made: spawned in place with the
/// player's marker id (identity placement, creation sensors told), its marker in `context` or
/// else the entity context of the object's package; the marker, or null when there is none (no
/// entity server or context: the object still carries the hook).
UIMarkerElement* EntityPlayer_MakePlayerEntity(goGameObject* object, EntityContext* context = nullptr);
/// The "Player" entity undone now: its marker removed (destruction sensors told) and freed, the
/// hook gone, the object deactivated; the object itself stays the caller's. False when the object
/// is not a level entity.
bool EntityPlayer_DespawnPlayerEntity(goGameObject* object);
