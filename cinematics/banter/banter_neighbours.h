// What banter asks of the rest of the game. The app installs what exists (the game flow's
// state and clock, the loaded levels); every other member stands for a subsystem not built
// yet: while it is null the call is a counted seam that answers the neutral value stated
// (app/seams.cpp lists them under their owners). Tests install a small world of doubles with
// BanterNeighbours_Install. The conversation half (slots, queue, callbacks) has its own hooks.
// Main thread.
#pragma once

#include <cstdint>

class goGameObject;
class wadContext;
struct BanterRule;
struct BanterRequest;
struct SpeakerRef;
struct SpeakerSet;
struct ConversationCallbackRef;

enum class eBanterSeam : uint8_t {
    kCreatures,     // the player and hero, party and companion, creature records, availability
    kMovement,      // move targets and active moves
    kAI,            // combat state, encounters, look-at, the companion's context behaviour
    kWeapons,       // the hero's axe, factions and hostility
    kPickups,       // wallets, creature pickups, upgrades
    kQuests,        // the resource table's Eytzinger search
    kVehicles,      // riding time
    kLevelEntities, // the entity server's clients, "CompletedCineNumber"
    kCamera,        // the main view
    kMarkers,       // the hero's UI marker element's entries
    kConversations, // conversation slots and queue, script callbacks
    kCount
};
void BanterSeam(eBanterSeam seam);
uint64_t BanterSeam_CallCount(eBanterSeam seam);
const char* BanterSeam_Name(eBanterSeam seam);

struct BanterVec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

/// What the banter code reads of one creature (its controller handle names it).
struct BanterCreatureInfo {
    goGameObject* object = nullptr; // its game object; null: not a live creature
    BanterVec3 position;            // world translation
    BanterVec3 zAxis;               // world z axis of its object
    bool deadOrDying = false;
    bool aiOrPlayerControlled = false; // its controller is AI-driven or player-controlled
    bool playerControlled = false;
    bool soldier = false; // its object's creature record is a soldier (kind 2)
    bool onCamera = false;
    bool activeMove = false; // its move system reports an active move
    float health = 0.0f;
    float maxHealth = 0.0f; // 0: no health tuning
    uint64_t typeHash = 0;
    uint64_t targetHandle = 0; // its move system's target (a controller handle), 0 none
    int32_t team = 0;
    int32_t primaryWeaponFlags = -1; // the "PrimaryWeapon" slot's pickup flags; -1 none
};

/// One client of the entity server, as the nearest-actor search sees it.
struct BanterEntity {
    uint64_t identifier = 0;
    goGameObject* object = nullptr; // null: skipped
    BanterVec3 position;
    bool carriesSoldier = false;
    uint64_t controllerHandle = 0; // the soldier's, when it carries one
    uint64_t packedId = 0;         // the object's packed GameObjectId, 0 when not valid
};
using BanterEntityVisitor = void (*)(const BanterEntity& entity, void* user);

struct BanterEncounterState {
    bool combat = false;   // an active encounter record in state 2
    bool lastWave = false; // ... whose current wave is its last
};

struct BanterNeighbourHooks {
    // The game flow (app).
    bool (*gamePaused)();
    bool (*playSuspended)(); // GameFlowSuspended
    bool (*gameRunning)();
    float (*gameTime)();
    float (*gameTimeStep)();
    /// Names of the loaded level packages (at most `capacity`); empty names are allowed.
    int32_t (*loadedLevelNames)(const char** out, int32_t capacity);

    // Creatures.
    bool (*playerExists)();
    uint64_t (*heroCreature)();      // the hero creature's controller handle, 0 none
    uint64_t (*companionCreature)(); // the companion's, 0 none
    goGameObject* (*companionObject)();
    bool (*creatureInfo)(uint64_t handle, BanterCreatureInfo* out);
    bool (*isAvailable)(uint64_t handle, int32_t index);
    /// The registered creatures' controller handles (at most `capacity`).
    int32_t (*creatures)(uint64_t* out, int32_t capacity);
    uint64_t (*heroWeapon)();
    float (*playerIdleTime)();
    bool (*playerInSynch)();
    uint64_t (*companionStateKey)(); // Movement: its running move's state key, else the default

    // AI and weapons.
    bool (*hostile)(int32_t teamA, int32_t teamB);
    bool (*inCombat)();
    void (*encounters)(BanterEncounterState* out);
    uint64_t (*companionContextBehaviour)();
    void (*lookAtSetTarget)(uint64_t looker, uint64_t target, bool force);
    int32_t (*heroAxeState)(); // -1: no axe

    // Pickups and the resource table.
    int32_t (*resourceIndex)(uint64_t key); // -1: not in the table
    bool (*heroWalletAdd)(int32_t resource, int32_t amount);
    int32_t (*creaturePickups)(uint64_t handle, int32_t* out, int32_t capacity);
    bool (*inventoryExists)();
    void (*autoUpgradePickups)();

    // Vehicles, level entities, camera, markers.
    float (*timeInBoat)(); // -1 while not riding a boat
    bool (*completedCineNumber)(int32_t* out);
    void (*forEachEntity)(BanterEntityVisitor visit, void* user);
    bool (*mainView)(BanterVec3* xAxis, BanterVec3* zAxis);
    void (*markerAddEntry)(uint64_t key, uint64_t joint, int32_t button);
    void (*markerRemoveEntries)(uint64_t key, int32_t withChildren);
};

/// What the slot table and the queue report to the server's prompt step.
struct BanterSlotSummary {
    bool offered = false;  // a slot offers a skip now
    bool disabled = false; // a slot shows skip disabled
    bool armed = false;
    bool anyActive = false;
    bool critical = false;
};

/// The conversation half: slots, queue and script callbacks.
struct BanterConversationHooks {
    bool (*start)(const BanterRule* rule, const BanterRequest& request, bool partyMatch);
    bool (*queueAdd)(const BanterRule* rule, const BanterRequest& request, int32_t score, float delay);
    void (*queueTick)(float dt);
    /// The highest score of the waiting conversations that share a speaker with the set;
    /// INT32_MIN when none does.
    int32_t (*queueHighestSharingScore)(const SpeakerSet& speakers);
    bool (*findBusySpeaker)(SpeakerRef* out, const SpeakerSet& speakers, bool partyMatch);
    /// Removes the script entry without running it.
    void (*invokeCallback)(const ConversationCallbackRef& callback);
    /// Each slot's skip, prompt note and update, in order.
    void (*updateSlots)(float dt, bool skip, BanterSlotSummary* out);
    void (*interruptAll)();
    void (*interruptSpeaker)(const SpeakerRef& speaker);
    void (*stopPackage)(const wadContext* package);
};

void BanterNeighbours_Install(const BanterNeighbourHooks* hooks);
const BanterNeighbourHooks& BanterNeighbours();
void BanterConversations_Install(const BanterConversationHooks* hooks);
const BanterConversationHooks& BanterConversations();

// The answers the banter code reads (each counts its seam when its hook is missing).
bool Banter_GamePaused();
bool Banter_PlaySuspended();
bool Banter_GameRunning();
float Banter_GameTime();
float Banter_GameTimeStep();
bool Banter_PlayerExists();
uint64_t Banter_HeroCreature();
uint64_t Banter_CompanionCreature();
/// False (and `out` cleared) for a handle that names no live creature.
bool Banter_CreatureInfo(uint64_t handle, BanterCreatureInfo* out);
bool Banter_Hostile(int32_t teamA, int32_t teamB);
/// The hero's world position; false (origin) without a hero.
bool Banter_HeroPosition(BanterVec3* out);
