// Spawned props across a save: a prop a script or encounter spawned at run time is not in its
// level's package, so the save keeps an Object item (template, placement, pool slot, animation)
// and the level's restore spawns it again from its template's spawn pool. What the respawn asks
// of the animation and the controllers comes through ObjectRespawnHooks; app/seams.cpp lists the
// ones not installed. Main thread.
//
//   Object_SaveListItem* item = Object_SaveListItem_Capture(prop, spawnId, ownerKey);
//   ...
//   goGameObject* back = item->Respawn(level, &ownerKey);   // null: not spawned
#pragma once

#include "save/save_list.h"

#include <cstdint>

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
    // Animation: the object's animation state; false when it has no animation client. Null: false
    // (the item keeps -1, 0, 1, 0, no despawn).
    bool (*animationState)(const goGameObject* object, ObjectAnimationState* out);
    // Animation: plays the saved animation on the respawned object. Null: nothing.
    void (*playSaved)(goGameObject* object, const Object_SaveListItem& item);
    // Level entities: whether the object's entity despawns it when its animation ends. Null: false.
    bool (*hasDespawnCallback)(const goGameObject* object);
};
/// Null: every hook its neutral form.
void ObjectRespawn_InstallHooks(const ObjectRespawnHooks* hooks);

/// The Object item of a spawned object: template name hash, world placement, pool slot and
/// animation; null when the object has no template, would despawn at its animation's end without
/// a callback to do it, or the pool is empty.
Object_SaveListItem* Object_SaveListItem_Capture(goGameObject* object, int32_t spawnId, uint64_t ownerKey);
