// What the pickup code asks of the rest of the game: the game flow (New Game Plus, the current
// difficulty), creatures (a soldier's move-system target and last attacker, the game-object
// core's soldier and controller lists), the slot objects' instances, banter, the level-event
// system, telemetry and the data view of a record. The app fills it with the real services and
// with seams for the subsystems not built yet; a null member answers the neutral value written
// beside it. Main thread.
#pragma once

#include "resources/wad_data_view.h"

#include <cstdint>

class goSoldier;
class goCreatureController;
class Inventory;

struct PickupsHost {
    /// Either of the game flow's two New Game Plus flags is set; false.
    bool (*newGamePlus)();
    /// The current difficulty: an index into the global tuning record's difficulty stages; 0.
    int32_t (*currentDifficulty)();
    /// The creature the soldier's move system is aimed at; null.
    goSoldier* (*moveTarget)(goSoldier* creature);
    /// The soldier's stored last attacker, resolved; null.
    goSoldier* (*lastAttacker)(goSoldier* creature);
    /// Calls fn for every soldier of the game-object core's two creature lists; none.
    void (*forEachSoldier)(void (*fn)(goSoldier* soldier, void* user), void* user);
    /// Calls fn for every controller of the game-object core's controller lists; none.
    void (*forEachController)(void (*fn)(goCreatureController* controller, void* user), void* user);
    /// Updates every pickup instance of the controller's instance list; nothing.
    void (*updateInstances)(goCreatureController* controller);
    /// Makes slot i's pickup instance match its entry (PickupSlot::Apply); nothing.
    void (*slotApply)(Inventory* table, int32_t slot, int32_t pickup, int32_t stage, bool activated);
    /// Whether slot i's pickup package is not ready (PickupSlot::IsLoading); false.
    bool (*slotIsLoading)(Inventory* table, int32_t slot);
    /// Deactivates, relinquishes and destroys slot i's instance and clears the slot's pointer;
    /// nothing.
    void (*slotDestroyInstance)(Inventory* table, int32_t slot);
    /// Restarts the refreshable timers of slot i's instance when it is acquired and active; nothing.
    void (*slotRestartTimers)(Inventory* table, int32_t slot);
    /// The banter event of a changed pickup slot; nothing.
    void (*slotChangedBanter)(uint64_t ownerController, uint64_t giverController, int32_t pickup,
                              int32_t stage, int32_t slot, uint32_t flags);
    /// Whether the level-event system is running, and its post; false, nothing.
    bool (*levelEventsRunning)();
    void (*postLevelEvent)(int32_t id);
    /// "PickupActivated" with its four fields; null sends it through platform telemetry.
    void (*pickupActivated)(const char* creatureName, const char* name, const char* slot, int32_t stage);
    /// The GameObjectId of the creature's game object (null: GameObjectId_Of, 0 for an object
    /// without a pool slot); and its controller's handle (0).
    uint64_t (*gameObjectId)(goSoldier* creature);
    uint64_t (*controllerHandle)(goSoldier* creature);
    /// The id of the level-script marker of the creature's game object; -1 (none).
    int64_t (*markerId)(goSoldier* creature);
    /// The first non-zero group value of the creature's move-system slots, else its default; 0.
    uint64_t (*groupValue)(goSoldier* creature);
    /// Shows the joint on the creature's model and marks the model for a visibility refresh;
    /// nothing.
    void (*showJoint)(goSoldier* creature, uint64_t joint);
    /// The creature's telemetry name; "".
    const char* (*creatureName)(goSoldier* creature);
    /// What an attack's collision asks of its target and attacker: whether the soldier is
    /// invulnerable (goSoldier_IsInvulnerable), whether its hit reactions report a thrown hit
    /// in progress (ThrownHitCheck), and the player's state flags; false, false, 0.
    bool (*soldierInvulnerable)(goSoldier* creature);
    bool (*thrownHitActive)(goSoldier* creature);
    uint32_t (*playerStateFlags)(goSoldier* creature);
    /// The data block of the package holding a record; null: WadDataView_Holding.
    WadDataView (*viewOf)(const void* record);
    /// Every creature's health bar forced shown (show) or hidden: begin raises that counter, the
    /// end lowers it (the world markers' MarkersForceShowBegin and its kin); nothing.
    void (*healthBarsForced)(bool show, bool begin);
    /// The socket runes of the wallet whose name hash is given (ResourceWallet::ActivateSocketRune
    /// and DeactivateSocketRune): whether a rune was activated, and nothing, when no wallet has
    /// that name; false, nothing.
    bool (*activateSocketRune)(uint64_t wallet, uint64_t pickup, uint64_t socketType, int32_t index);
    void (*deactivateSocketRune)(uint64_t wallet, uint64_t pickup, int32_t index);
    /// Plays the move branch of that name hash, found in the package of the creature's move data,
    /// at once as a command of its own kind with blend -1 (ms::MoveSystem::PlayMove); nothing.
    void (*playBranch)(goSoldier* creature, uint64_t branch);
    /// Whether the creature's game object carries the level marker of that name hash
    /// (Marker_FindByGameObjectAndId); false.
    bool (*hasMarker)(goSoldier* creature, uint64_t marker);
};

void PickupsHost_Install(const PickupsHost& host);
const PickupsHost& PickupsHost_Get();
/// The one New Game Plus query of the pickups, the economy and the loot.
bool Pickups_IsNewGamePlus();
/// The bounds view of the package holding the record.
WadDataView Pickups_ViewOf(const void* record);
