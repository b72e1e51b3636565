// What actor entities do to an existing game object when they fire: an Animator plays an
// animation, a VisController switches the object's features on and off and sets or fades its
// alpha, each optionally again on the children (depth first); a SoundController switches its
// sound emitters. A change that must survive a save
// marks the object with its dirty bits when the object is savable. Main thread.
//
//   EntityVisModes modes{};
//   modes.mode[kVis_ModelVisible] = kGoClientsDisable;
//   EntityClient_ApplyVisibility(entity, door, modes);       // the door's models off
#pragma once

#include <cstdint>

class EntityClient;
class goClient;
class goGameObject;

/// The seventeen feature switches, in the order of their properties.
enum eEntityVisSwitch : int32_t {
    kVis_ModelVisible,
    kVis_ModelPartVisible,
    kVis_ParticlesVisible,
    kVis_ParticleEmission,
    kVis_ShadowVisible,
    kVis_Collision,
    kVis_UICollision,
    kVis_MovableWithPhysics,
    kVis_CameraVolume,
    kVis_SoundEmitterVolume,
    kVis_EntityVolume,
    kVis_TriggerVolume,
    kVis_Audible,
    kVis_BhvrsAndScripts,
    kVis_NavigationGraphs,
    kVis_Lights,
    kVis_CameraTargets,
    kVis_Count
};
/// The property names of the switches, in that order.
extern const char* const kEntityVisSwitchNames[kVis_Count];

/// Modes 0 leave, 1 on, 2 off, 3 toggle; then the alpha, its fade time and the children flag.
struct EntityVisModes {
    int32_t mode[kVis_Count];
    float alpha = 1.0f;
    float alphaTime = 0.0f;
    bool affectChildren = false;
};

/// Dirty bits of the actions (or-ed into the object's save marks).
constexpr uint32_t kEntityDirtyAnimation = 0xD;
constexpr uint32_t kEntityDirtySwitches = 0x15;
constexpr uint32_t kEntityDirtySound = 0x45;
constexpr uint32_t kEntityDirtyIconVisibility = 0x13;
/// Marks a savable object (not excluded, of a level pool) with the dirty bits.
void Entity_MarkForSave(goGameObject* object, uint32_t dirtyBits);

/// What the actions need of modules not built yet; a null member is a seam: nothing changes.
struct EntityActionHooks {
    /// The collision client's shape kind (0 world collision, 7 interface collision); -1 unknown.
    int32_t (*collisionShapeKind)(const goClient* collision);
    /// "MovableWithPhysics": mode 1 releases held bodies, 2 holds free ones, 3 toggles; whether
    /// one changed.
    bool (*setBodiesHeld)(goGameObject* object, int32_t mode);
    void (*unbuilt)(int32_t which);
};
enum eEntityActionSeam : int32_t {
    kActionSeam_CollisionShape,
    kActionSeam_Bodies,
};
void EntityActionHooks_Install(const EntityActionHooks* hooks);

/// The "MovableWithPhysics" rule on its own.
bool Go_SetBodiesHeldByMode(goGameObject* object, int32_t mode);

/// Plays on the object's first animation client, unless the object stands for a creature and
/// the name does not begin with '$' or '%'; the same on the children with `affectChildren`.
void EntityClient_Animate(EntityClient* entity, goGameObject* object, const char* name, int32_t style,
                          float rate, float startTime, bool affectChildren);
/// The switches in their fixed order, the alpha, the entity's part joint on its own object; then
/// the children with the same values.
void EntityClient_ApplyVisibility(EntityClient* entity, goGameObject* object, const EntityVisModes& modes);
/// Each sound emitter of the object (on the entity's own object only those under its part joint):
/// an inactive one activated; then "SoundIndex" 0 posts its pending event and switches it off,
/// 1 to 4 switch it on, anything else (unsigned above 4) leaves it so. `enable` is the sound
/// objects' byte, which no sound client here carries.
void EntityClient_ApplySound(EntityClient* entity, goGameObject* object, int32_t index, bool enable);
/// The actors' ApplyAction: the properties read and handed to the action of the kind.
void EntityClient_ApplyActorAction(EntityClient* entity, goGameObject* object);

/// -1 when kind is 2 or at least 4, or when team is not negative and differs from the player's
/// (9 without a player); otherwise 2 for a negative team and 4 for the player's.
int32_t Entity_TeamRelation(int32_t kind, int32_t team, int32_t playerTeam);

// Small operations of the entity module.
class UIMarkerElement;
/// The object's zone-callback flag (bit 2 of its state word).
bool Go_HasZoneCallbacks(const goGameObject* object);
/// True for the filters 1 and 3 (the player's marker), or when the filter is the element's id.
bool Entity_MarkerIdMatches(uint64_t filter, const UIMarkerElement* element);
/// The size rounded up to a multiple of a power-of-two alignment.
constexpr uint64_t Align_Up(uint64_t alignment, uint64_t size) {
    return (size + alignment - 1) & ~(alignment - 1);
}
/// The object's marker element with the marker id in its package's contexts, or null.
UIMarkerElement* Marker_FindByGameObjectAndId(const goGameObject* object, uint64_t markerId);
inline UIMarkerElement* Marker_FindByObjectAndIdInContexts(const goGameObject* object, uint64_t markerId) {
    return Marker_FindByGameObjectAndId(object, markerId);
}
/// The gate of the object events: in a game (or streaming levels), a level loaded, not paused.
bool Entity_EventsEnabled();
/// The game flow's game-in-progress flag.
bool Entity_IsGameInProgress();
/// The player's marker element in the active entity contexts, or null.
UIMarkerElement* Entity_GetPlayerMarker();
class goPlayer;
/// The player behind a player's marker element (flag 0x40): the creature of the element's object
/// or the first one up its parents, asked for its player; null otherwise.
goPlayer* Marker_GetPlayer(const UIMarkerElement* element);
