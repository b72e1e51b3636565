// The player's spawn and the "Player" entity: the hero set-up row's creature type ("CRT_" + its
// type name, asset type 850), the spawn of the hero's creature (left hidden and disabled until
// OnRespawn), the warp to a spawn entity, and the "Player" level entity that level scripts
// address. What the spawn asks of subsystems not built yet, or of layers above the game objects
// (level entities, animation, the HUD, the AIs' idle flag, the Lua server), goes through
// PlayerSpawnHooks; each member may be null and then does nothing or answers the neutral value
// written beside it (rows of app/seams.h). Main thread.
//
//   g_player->Setup(client->owner);          // the player's machine: bind, then SpawnSoldier
//   g_player->WarpToSpawnMarker(entityId);   // events, pickups, then the teleport
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

class goGameObject;
class goPlayer;
class goSoldier;
class wadContext;
namespace dc {
struct tCreature;
}

/// The asset type of creature types and the prefix of their names.
constexpr int32_t kHeroCreatureAssetType = 850;
constexpr uint32_t kPlayerSpawnMovementFlags = 0x13BFFFB;
constexpr int32_t kPlayerMoveResetEvent = 110;
constexpr int32_t kPlayerWarpLevelEvent = 10089;
constexpr int32_t kPlayerWarpArrivedEvent = 10062;
/// The most level entities one spawn id is looked at among.
constexpr int32_t kPlayerSpawnEntityChoices = 32;

struct PlayerSpawnHooks {
    /// AI: a combat evaluation record from the package's pool (null: no pool).
    void* (*createCombatEvaluation)(wadContext* package);
    /// Rendering: the object's model clients marked as the player's.
    void (*markModelClientsForPlayer)(goGameObject* object);
    /// Animation: the index of a rig variant in the object's skeleton (-1: none, or an empty
    /// table).
    int32_t (*findRigVariant)(goGameObject* object, const char* name);
    /// AI: the AIs' idle flag and its seven reasons cleared.
    void (*clearAIIdle)();
    /// User interface: the HUD's pickup state cleared; the HUD's global refresh byte set.
    void (*clearHudPickupState)();
    void (*setHudRefresh)();
    /// Level entities and the game flow for the warp: in play with level events running; the
    /// restart or load in progress; the level events of the warp posted (10089 when they run, and
    /// 10062 with the creature's object queued). The behaviour events the player broadcasts itself.
    bool (*levelEventsRunning)();
    bool (*restartingOrLoading)();
    void (*postWarpEvents)(goGameObject* creatureObject, bool levelEvent);
    /// Pickups: every remembered pickup assigned again to the player's slots (mode 7).
    void (*reassignPickups)(goPlayer* player);
    /// The level entities of the id (at most capacity; their count); whether one has a marker
    /// index and a context with a valid id; the entity told it was used.
    int32_t (*entitiesWithId)(uint32_t id, void** out, int32_t capacity);
    bool (*entityUsable)(void* entity);
    void (*entityUsed)(void* entity);
    /// The entity looked up again by its marker index in its context: its transform and its
    /// "SnapRotation" (default true) and "ResponseDelay" handlers; false when not found.
    bool (*spawnEntityPlacement)(void* entity, Mat44* transform, bool* snapRotation, float* responseDelay);
    /// The entity scheduled at the current level-script time with the "Player" marker.
    void (*scheduleSpawnEntity)(void* entity, void* playerMarker);
    /// The "Player" level entity: created (scale 1, identity, kind 3, of the creature type) in
    /// the current level context and activated, with its marker; null when it cannot be.
    goGameObject* (*createPlayerEntity)(const dc::tCreature* type, void** marker);
    void (*despawnPlayerEntity)(goGameObject* entity);
    /// The marker's flag word (null: none).
    uint32_t* (*markerFlags)(void* marker);
    /// The entity activated unless it is.
    void (*activateEntity)(goGameObject* entity);
    /// Lua: the level context's clients released and the bound contexts re-bound (create);
    /// every bound context's queue flushed and the level context forgotten (destroy).
    void (*luaRebind)();
    void (*luaFlush)();
    /// The camera server's reset word (0 without a camera server) and its write.
    int32_t (*cameraResetWord)();
    /// Animation: the object's animation resources released from the attachment record (and
    /// first from the global table when `fromTable`).
    void (*releaseAnimResources)(goSoldier* creature, goGameObject* object, bool fromTable);
    /// Movement: the creature's synchronised partner (goSoldier::GetSyncPartner); null.
    goSoldier* (*syncPartner)(goSoldier* creature);
};
void PlayerSpawnHooks_Install(const PlayerSpawnHooks* hooks);
const PlayerSpawnHooks& PlayerSpawnHooks_Installed();

/// The creature type of the current hero set-up row in the package (null: the current one):
/// the asset of type 850 named "CRT_" + the row's type name; null without a row.
const dc::tCreature* HeroSetup_FindCreatureType(wadContext* package);

/// The owner-marker index the player's creature is given when its entity is made.
constexpr uint8_t kPlayerOwnerMarkerIndex = 255;
/// The "Player" entity (one at most) and its marker.
void PlayerObject_Create();
void PlayerObject_Destroy();
void PlayerObject_Hide();
goGameObject* PlayerObject_Get();
/// The live player lets go of the objects of the package its creature refers to (its carrier,
/// parent and linked objects), each released through ForwardObjectReleased.
void PlayerController_DropPackage(const wadContext* package);
/// Every object attached to the "Player" object leaves it, keeping its world placement.
void PlayerObject_DetachAttached();
void* PlayerObject_GetMarker();
