// Spawned props across a save: a prop a script or encounter spawned at run time is not in its
// level's package, so the save keeps an Object item (template, placement, pool slot, animation)
// and the level's restore spawns it again from its template's spawn pool and plays its saved
// animation on. What the respawn asks of the level entities comes through ObjectRespawnHooks;
// app/seams.cpp lists the ones not installed. Main thread.
//
//   Object_SaveListItem* item = Object_SaveListItem_Capture(prop, spawnId, ownerKey);
//   ...
//   goGameObject* back = item->Respawn(level, &ownerKey);   // null: not spawned
#pragma once

#include "save/save_list.h"

#include "core/math/mat44.h"
#include "gameobjects/anm_player_events.h"

#include <cstdint>

class anmClient;
class goClient;
class goGameObject;
class wadContext;

/// What a capture takes of an object's animation client.
struct ObjectAnimationState {
    int16_t index; // current animation index, -1 for none
    float time;    // the largest current time among its players
    float rate;    // effective rate over the global time scale of group 0
    int32_t mode;  // the combined player flags
    bool despawnAtEnd;
};

struct ObjectRespawnHooks {
    // Level entities: whether the object's entity despawns it when its animation ends. Null: false.
    bool (*hasDespawnCallback)(const goGameObject* object);
    // Level entities: the object taken from the template's spawn pool (by its name hash) as an
    // entity-spawned object with a marker element when the owner key is not 0 or `createElement`
    // is set; null when none is had. Null: the pool's object as it is, without an element.
    goGameObject* (*spawnObject)(const Mat44& world, uint64_t templateHash, uint64_t ownerKey,
                                 bool createElement);
    // Creatures: the kind byte of the creature template (asset type 850) of the hash in the
    // level (1 to 4 and 7 enemies, 8 a vehicle, 5 to 7 reactive), -1 when there is no such
    // template. Null: no template (nothing respawns).
    int32_t (*creatureKind)(uint64_t templateHash, wadContext* level);
    // Level entities: the creature template's object taken from its spawn pool as an
    // entity-spawned object (as `spawnObject`), given the state machine `machine` with `data`
    // as its initial data; null when none is had. Null: nothing is spawned.
    goGameObject* (*spawnCreature)(const Mat44& world, uint64_t templateHash, uint64_t ownerKey,
                                   bool createElement, const char* machine, const void* data);
};
/// The state machine a creature respawn gives the object, by the template's kind: "Enemy1" or
/// "Vehicle" for an enemy item, "Reactive" for a reactive one; null when the kind is refused.
const char* CreatureRespawn_Machine(int32_t kind, bool reactive);
/// Null: every hook its neutral form.
void ObjectRespawn_InstallHooks(const ObjectRespawnHooks* hooks);

/// The Object item of a spawned object: template name hash, world placement, pool slot and
/// animation; null when the object has no template, would despawn at its animation's end without
/// a callback to do it, or the pool is empty.
Object_SaveListItem* Object_SaveListItem_Capture(goGameObject* object, int32_t spawnId, uint64_t ownerKey);

/// The end callback of a prop that goes when its animation ends: the player passing its end
/// despawns the level entity's object that owns it (once).
class Object_SaveListItem_Callback final : public anmPlayerEndCallback {
public:
    static Object_SaveListItem_Callback& Instance();
    void OnPlayerEvent(anmPlayer* player, int32_t event) override;
};

/// The end callback of the current player of the first of the client's data animators 0 to 11
/// whose current player has one; null when none has.
anmPlayerEndCallback* AnimEndCallback_GetFirst(anmClient* client);
/// Whether that first end callback is the prop despawn callback.
bool AnimEndCallback_IsObjectDespawn(anmClient* client);

/// The animation a capture keeps of the object: -1, 0, 1, 0 and no despawn without a client.
ObjectAnimationState ObjectRespawn_CaptureAnimation(const goGameObject* object);
/// Plays the item's saved animation on a respawned object from its saved time, rate and mode
/// (nothing for index -1 or an object without animation client).
void ObjectRespawn_PlaySaved(goGameObject* object, const Object_SaveListItem& item);
