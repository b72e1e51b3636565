// What a queued creature spawn makes in the game: the creature record's object from the level's
// spawn pools, its "Enemy1" machine (whose start makes the AI controller's creature), the
// object's Lua VM, its typed handle back on the live list, its activation with the "SpawnedAI"
// marker, and the record's completion hook on the owner's script. Main thread.
#pragma once

#include <cstdint>

struct AsyncSpawnRecord;
class goGameObject;
class goSoldier;
class wadContext;

/// Installs the spawn ring's hooks and AI.PoolCount's pool (the Lua server's creation calls it).
void SpawnServices_Install();

// The hooks, for tests that drive them one by one.
int32_t SpawnServices_TemplateKind(wadContext* level, uint64_t templateHash);
goGameObject* SpawnServices_AcquireObject(AsyncSpawnRecord* record, uint64_t stateHash);
goSoldier* SpawnServices_AttachController(AsyncSpawnRecord* record, uint64_t stateHash);
void SpawnServices_CreateLuaVM(goGameObject* object);
void SpawnServices_ActivateCreature(AsyncSpawnRecord* record);
void SpawnServices_CallCompletionHook(const AsyncSpawnRecord* record);
/// The teardown's marker step: the spawn's own handler cleared, its "SpawnedAI" and
/// "SpawnedVehicle" elements removed.
void SpawnServices_RemoveSpawnMarkers(goGameObject* object);
/// Whether the level the object is registered in (else its package) is being unloaded.
bool SpawnServices_LevelUnloading(goGameObject* object);
/// The teardown's last step for a body the queue made (seen by the marker step): its behaviour
/// clients ended, the object switched off and back in its pool. A level entity's body, or a
/// body whose own deactivation or release event started the teardown, is left as it is.
void SpawnServices_ReleaseObject(goGameObject* object);
/// The free objects of the level's spawn pool (or its dependencies') that serves the creature
/// record's object template; 0 without a record, template or pool.
int32_t SpawnServices_PoolCount(wadContext* level, const void* tweak);
