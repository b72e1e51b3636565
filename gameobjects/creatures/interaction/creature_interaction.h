// A creature's interaction with an object of the world through that object's interact zone: the
// start, the holders that keep it running, its end as finished or aborted with the exit move, and
// the script hooks of each step in a fixed order (the creature's script first, then the zone
// object's, then the level's). A per-frame pass ends interactions nobody holds any more. Beside it
// the creature's held weapon and the weapon moves found by name hash.
//
//   goSoldier_BeginInteraction(creature, shrine, zoneHandle, nullptr);
//   goCreature_LockInteraction(creature);
//   goCreature_UnlockInteraction(creature, true);          // the last holder: finished
//   goCreature_UpdateInteractionsAndDeferred();            // once a frame: the end runs here
//
// Main thread.
#pragma once

#include <cstdint>

class goCreature;
class goCreatureController;
class goGameObject;

/// What the interaction asks of the scripts and of the move and attachment code. The script
/// entries default to the Lua host's calls; the rest are the seam list's until their owners land.
struct InteractionServices {
    /// creatureHook on the creature's script with the zone object (nil for none), then zoneHook
    /// on the zone object's script with the creature.
    void (*hookPair)(goCreature* creature, goGameObject* zoneObject, const char* creatureHook,
                     const char* zoneHook);
    /// The level script's "OnInteractStart" with the creature and the zone object.
    void (*levelInteractStart)(goCreature* creature, goGameObject* zoneObject);
    /// "OnInteractReject" on the zone object's script with the creature (null: nil).
    void (*interactReject)(goGameObject* zoneObject, goCreature* creature);
    /// The level script's "OnPlayerWeaponChanged" with the player's weapon name.
    void (*weaponChanged)(const char* weaponName);
    /// The held weapon's move entry for the hash (the attachment system's throwable descriptors
    /// and weapon tables); null when none.
    const void* (*findWeaponMove)(goCreature* creature, uint64_t weapon, uint64_t moveHash,
                                  bool preferAlternate);
    /// The controller queues the move entry's command data.
    void (*queueMoveCommand)(goCreatureController* controller, const void* moveEntry, int32_t flag);
    /// A throwable of the attachment system has a descriptor with this weapon id.
    bool (*hasThrowableForWeapon)(goCreature* creature, uint64_t weaponId);
    /// The thrown weapon is carried on the back (descriptor kind 1, state 4).
    bool (*thrownWeaponOnBack)(goCreature* creature);
    /// The interaction ends, finished or aborted, before its hooks: what the interaction's
    /// scripts took from the world goes back first.
    void (*interactionEnded)(goCreature* creature, bool aborted);
};

/// The defaults: the Lua host's hooks, the rest empty.
InteractionServices InteractionServices_Default();
/// Every entry (null: the defaults back).
void InteractionServices_Install(const InteractionServices* services);
const InteractionServices& InteractionServices_Installed();

/// The object of an id when it is present: valid, no sub-object kind and found in its pool.
goGameObject* Interaction_PresentObject(uint64_t id);

// The interaction state machine.
void goSoldier_BeginInteraction(goCreature* creature, goGameObject* zoneObject, uint64_t zoneHandle,
                                goGameObject* interactObject);
/// Finished unless the aborted bit is set; nothing without a present zone object. Tells
/// `interactionEnded` once, then the hooks run.
void goSoldier_EndInteraction(goCreature* creature);
void goSoldier_ForceAbortInteraction(goCreature* creature);
void goCreature_AbortInteractionIfFree(goCreature* creature);
/// The finish or abort move (or the exit move) played once.
void goSoldier_MarkInteractionDone(goCreature* creature);
void goCreature_LockInteraction(goCreature* creature);
/// Callers unlock at most as often as they locked; an unlock without holders changes nothing.
void goCreature_UnlockInteraction(goCreature* creature, bool markFinished);
void goCreature_SetFinishMove(goCreature* creature, uint64_t hash);
void goCreature_SetAbortMove(goCreature* creature, uint64_t hash);
void goCreature_DisableDefaultFinishMove(goCreature* creature);
void goCreature_DisableDefaultAbortMove(goCreature* creature);
void goCreature_SetExitMoveSuppressed(goCreature* creature, bool on);
void goCreature_RememberExitWeapon(goCreature* creature);
void goCreature_SetInteractionScriptFlag(goCreature* creature, bool on);
bool goCreature_GetInteractionScriptFlag(const goCreature* creature);
/// The zone object and handle forgotten, no hooks.
void goCreature_ClearInteraction(goCreature* creature);
/// The zone handle while the zone object is present, else 0.
uint64_t goSoldier_GetInteractZoneHandle(const goCreature* creature);
goGameObject* goCreature_GetInteractObject(const goCreature* creature);
goGameObject* goCreature_GetInteractZoneObject(const goCreature* creature);
bool goCreature_IsInteracting(const goCreature* creature);
bool goCreature_IsInteractionAborted(const goCreature* creature);

// What the Lua layer's interaction requests do once they run.
/// Nothing without a present zone object; a creature already interacting (or none) is refused
/// through "OnInteractReject".
void InteractRequest_Start(goCreature* creature, goGameObject* zoneObject, uint64_t zoneHandle,
                           goGameObject* interactObject);
void InteractRequest_End(goCreature* creature);
void InteractRequest_Abort(goCreature* creature);
/// The same from a queued request's object ids: each is resolved (present, the whole object) before
/// use; a creature id whose object carries no creature counts as no creature.
void InteractRequest_StartByIds(uint64_t creatureObjectId, uint64_t zoneObjectId, uint64_t zoneHandle,
                                uint64_t interactObjectId);
void InteractRequest_EndById(uint64_t creatureObjectId);
void InteractRequest_AbortById(uint64_t creatureObjectId);

/// The per-frame pass over every creature of the soldier list, then the deferred attachments.
void goCreature_UpdateInteractionsAndDeferred();
/// One creature's share of the pass.
void goCreature_UpdateInteraction(goCreature* creature);
/// The frame pass's arm sampling (off at start): while on, every creature with both upper-arm
/// joints gets their world positions in `upperArmPositions` each pass.
void Creature_SetArmSampling(bool on);
bool Creature_IsArmSampling();
void goCreature_SampleUpperArms(goCreature* creature);

// The held weapon.
void goCreature_SetCurrentWeapon(goCreature* creature, uint64_t weaponId);
void goCreature_ClearCurrentWeapon(goCreature* creature);
bool goCreature_IsWeaponEquipped(const goCreature* creature, uint64_t hash);
bool goCreature_HasThrowableForWeapon(goCreature* creature, uint64_t weaponId);
/// The move entry of the held weapon (the creature data's default weapon for bare hands).
const void* goCreature_FindWeaponMove(goCreature* creature, uint64_t moveHash, bool preferAlternate);
/// Only the player's and the UI creature controllers play moves this way.
void goSoldier_PlayMoveByHash(goCreature* creature, uint64_t moveHash, int32_t flag, bool preferAlternate);
void goCreature_GetBareWeaponId(uint64_t* out);
/// The name the level script is told: the thrown weapon's, the chained weapon's or "Bare".
const char* Interaction_PlayerWeaponName();
/// The weapon names the player's weapon is matched against (configuration values).
void Interaction_SetWeaponNames(const char* thrown, const char* chained);

// The evade key as the interact button. One test serves the keyboard's evade binding, the use
// prompt's keyboard icon and the texts' interact glyph: while the player works something, the
// key it would evade with takes the interact action instead.
struct EvadeInteractState {
    bool interacting = false;    // the player creature's interaction runs
    int32_t traversalState = 0;  // 1-3: a traversal that takes the interact button
    bool globalSwitches[2] = {}; // either turns the evade key into the interact button
    uint8_t evadeLock = 0;       // non-zero: the evade key stays evade
    bool lockSwitch = false;     // on: the evade key stays evade
};
bool EvadeInteract_Holds(const EvadeInteractState& state);
/// The player's state as it is kept: its creature's interaction; no traversal state, switch or
/// lock byte is kept yet, so those read as their neutral values.
EvadeInteractState Player_EvadeInteractState();
/// False without a player or without its creature.
bool Player_InteractUsesEvadeSlot();
