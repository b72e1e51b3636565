// What package teardown, reset and restart, the location-driven wanted list, the companion and
// the game start ask of subsystems that are not built yet. Each call is a named stand-in: it
// counts and traces its row of app/seams.h, does nothing and answers the neutral value stated.
// Tests install recording doubles with WadNeighbours_Install (a null hook keeps the neutral
// answer). Main thread.
#pragma once

#include "app/seams.h"
#include "core/math/mat44.h"

#include <cstddef>
#include <cstdint>

class goGameObject;
class goSoldier;
class wadContext;
struct lua_State;

/// What the spawn-package codes read of the spawning creature.
struct WadCreatureSpawnFacts {
    bool hasPickupSlots;         // the creature has a pickup slot table
    wadContext* objectPackage;   // the package of its game object
    wadContext* ownPackage;      // its data context (goSoldier::GetDataContext)
    wadContext* partnerPackage;  // its synchronised-move partner's object's package (null: none)
    int32_t primaryWeaponPickup; // the pickup id in its "PrimaryWeapon" slot, -1 when none
    int32_t secondaryWeaponPickup;
};

/// One entry of a creature's pickup slot table, as the companion's save image reads it.
struct WadPickupSlotEntry {
    int32_t pickup; // -1 when the entry holds none
    int32_t stage;  // as the slot table computes it
    bool activated;
    bool recordByte8; // the pickup record's byte 8 (set: not saved)
    bool recordFlag10;
};
constexpr int32_t kWadPickupSlotTableSize = 64;

struct WadNeighbourHooks {
    /// Every void call below (the package drops, resets and notices), in call order.
    void (*note)(eSeam seam, wadContext* context);
    // Answers
    bool (*restartInProgress)();
    bool (*saveLoadInProgress)();
    bool (*uiEventsSuppressed)();
    bool (*gamePaused)();
    /// The player's spawned game object (null without a player), whether its marker element is
    /// active, and the package its soldier belongs to.
    const void* (*playerObject)();
    bool (*playerMarkerActive)();
    wadContext* (*playerPackage)();
    /// The running VM of the package's Lua client; null: the Lua server's level script.
    lua_State* (*packageVM)(wadContext* package);
    bool (*creatureFacts)(const void* creature, WadCreatureSpawnFacts* out);
    // The companion's soldier: its instancing, its marker and the saved record's respawn.
    goSoldier* (*instanceCreature)(uint64_t tweak, int32_t kind, uint64_t initialMove, int32_t team);
    void* (*findMarker)(goSoldier* creature);
    uint32_t* (*markerFlags)(void* marker);
    bool (*callHandler)(void* entity, const char* handler, char* out, size_t outSize);
    bool (*pickupSlots)(goSoldier* creature, WadPickupSlotEntry* out);
    void (*assignPickup)(goSoldier* creature, int32_t pickup, int32_t stage, bool activate);
    void (*clearPickups)(goSoldier* creature);
    void (*refreshPickups)(goSoldier* creature);
    uint32_t (*companionSaveSize)();
    uint32_t (*saveCompanion)(goSoldier* creature, uint8_t* out, size_t outSize);
    goSoldier* (*restoreCreature)(const uint8_t* data, uint32_t size, wadContext* package);
    // Game start and shell mode
    void (*loadSave)(int32_t slot);
    int32_t (*saveStatePhase)();
};

/// Installs test doubles (null restores the neutral answers).
void WadNeighbours_Install(const WadNeighbourHooks* hooks);
/// Sets only the four hooks of the creature's pickup slot table, leaving the others: the pickups
/// install theirs at start-up.
void WadNeighbours_InstallPickups(bool (*pickupSlots)(goSoldier*, WadPickupSlotEntry*),
                                  void (*assignPickup)(goSoldier*, int32_t, int32_t, bool),
                                  void (*clearPickups)(goSoldier*), void (*refreshPickups)(goSoldier*));

/// The package-shaped drops and resets: traced, counted, no effect.
void WadNeighbour_Note(eSeam seam, wadContext* context);

// Game-flow state read by teardown and the batch: the linked flow's answers (stream_flow.h).
bool WadNeighbour_RestartInProgress();
bool WadNeighbour_SaveLoadInProgress();
bool WadNeighbour_UiEventsSuppressed();
/// The pause manager's paused state: false.
bool WadNeighbour_GamePaused();

// The player, as the location evaluation reads it: no player (null, false, null).
const void* WadNeighbour_PlayerObject();
bool WadNeighbour_PlayerMarkerActive();
wadContext* WadNeighbour_PlayerPackage();

/// The running VM of the package's level script, or null.
lua_State* WadNeighbour_PackageVM(wadContext* package);
/// The spawning creature's packages and weapon slots; false (no creature system).
bool WadNeighbour_CreatureFacts(const void* creature, WadCreatureSpawnFacts* out);

// The companion's soldier, marker, script entity and pickup slots.
/// The soldier of the creature instanced from the tweak (the level-object instancing of the
/// creators); null when none was made or its object has no soldier.
goSoldier* WadNeighbour_InstanceCreature(uint64_t tweak, int32_t kind, uint64_t initialMove, int32_t team);
/// The marker element of the soldier's object (Marker_FindForGameObject); none.
void* WadNeighbour_FindMarker(goSoldier* creature);
/// The marker's flag word; null when there is none.
uint32_t* WadNeighbour_MarkerFlags(void* marker);
/// A level entity's handler answer (LevelScript_CallString); false.
bool WadNeighbour_CallHandler(void* entity, const char* handler, char* out, size_t outSize);
/// The creature's 64-entry pickup slot table; false when it has none.
bool WadNeighbour_PickupSlots(goSoldier* creature, WadPickupSlotEntry* out);
/// PickupSlots_AssignPickup, then PickupSlots_ActivatePickup when asked.
void WadNeighbour_AssignPickup(goSoldier* creature, int32_t pickup, int32_t stage, bool activate);
/// PickupSlots_ClearAll and PickupSlots_Refresh of the creature's table.
void WadNeighbour_ClearPickups(goSoldier* creature);
void WadNeighbour_RefreshPickups(goSoldier* creature);
/// The smallest saved companion record: an enemy item's data without a script state.
uint32_t WadNeighbour_CompanionSaveSize();
/// The enemy item of the creature (its marker element's capture, else its AI's item under the
/// companion's marker kind), its data copied to `out`, the item gone: the size written, 0 when
/// it does not fit or the creature has no AI.
uint32_t WadNeighbour_SaveCompanion(goSoldier* creature, uint8_t* out, size_t outSize);
/// An enemy item read from the record (its script state as long as the record says) and
/// respawned in the package: its soldier, or null (a record out of range is logged).
goSoldier* WadNeighbour_RestoreCreature(const uint8_t* data, uint32_t size, wadContext* package);

// Game start and shell mode.
void WadNeighbour_LoadSave(int32_t slot);
/// The save state's phase (SaveData); 3 (settled).
int32_t WadNeighbour_SaveStatePhase();
