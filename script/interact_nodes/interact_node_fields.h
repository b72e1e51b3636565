// What the interaction nodes reach of creatures and of other subsystems, as one table: the
// engine's entries read the creature's object; the buff table, the weapon moves and the movement
// record are installed by the program (the last is a seam until its owner lands); tests install
// doubles. Main thread.
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

class goGameObject;
class goSoldier;

/// A stats buff as the nodes hand it on: the buff index is the key's place among the 128
/// attributes; a removal reads target, index and source only (source 0: any).
struct InteractBuff {
    uint64_t target;
    int32_t index;
    uint64_t source;
    float amount, range, duration;
    int32_t kind; // 1 to 6, else 0
};

struct InteractNodeFields {
    /// The id of the creature's object (0 when it has none or the object is in no pool).
    uint64_t (*objectId)(goSoldier* creature);
    /// The creature's object's world position (w 1); false without an object.
    bool (*worldPosition)(goSoldier* creature, float out[4]);
    /// The attribute's place among the 128 stats-buff attributes; -1 when none (or key 0).
    int32_t (*buffIndex)(uint64_t key);
    void (*addBuff)(const InteractBuff& buff);
    void (*removeBuff)(const InteractBuff& buff);
    /// goSoldier::PlayMoveByHash: the move the held weapon's grip maps to the weapon mode.
    void (*playMoveByHash)(goSoldier* creature, uint64_t moveHash, bool immediate);
    /// The flag byte of the creature's movement state record; null when it holds none.
    uint8_t* (*movementFlags)(goSoldier* creature);
    /// The interaction's keep-open count + 1 (its waiting flag cleared), and - 1 with the finish
    /// flag set when asked.
    void (*holdInteraction)(goSoldier* creature);
    void (*releaseInteraction)(goSoldier* creature, bool markFinished);
    /// The object the creature's interaction holds (present, the whole object), or null.
    goGameObject* (*interactObject)(goSoldier* creature);
    /// The creature has an interaction under way (its zone object is present).
    bool (*isInteracting)(goSoldier* creature);
    /// The hook in the creature's script with the object, then in the object's with the creature.
    void (*callHookPair)(goSoldier* creature, goGameObject* object, const char* hook);
    /// The interaction's weapon mode for an aborted (or a finished) end.
    void (*setInteractionMode)(goSoldier* creature, bool aborted, uint64_t mode);
    /// Keep the current mode on an aborted (or a finished) end when none is set.
    void (*keepInteractionMode)(goSoldier* creature, bool aborted);
    /// The weapon was thrown (or recalled) during the interaction.
    void (*setWeaponThrown)(goSoldier* creature, bool thrown);
    /// goSoldier::MarkInteractionDone: the end's weapon mode played, once per interaction.
    void (*markInteractionDone)(goSoldier* creature);
    /// The creature's frame time step in seconds.
    float (*timeStep)(goSoldier* creature);
    /// goSoldier::FindAttachedThrowable: the object id of the held weapon of that key; 0 when
    /// none (a seam until the weapons own it).
    uint64_t (*heldWeaponObject)(goSoldier* creature, uint64_t weaponKey);
    /// The joint of the object's skeleton with the name hash; -1 without the object, a skeleton
    /// or the joint.
    int32_t (*findJoint)(uint64_t objectId, uint64_t jointHash);
    /// A joint's local matrix; false when the object or joint is gone.
    bool (*jointLocal)(uint64_t objectId, int32_t joint, Mat44* out);
    /// Writes a joint's local matrix and marks the skeleton's world matrices stale.
    void (*setJointLocal)(uint64_t objectId, int32_t joint, const Mat44& local);
    /// The player's fifth HUD flash slot for the creature's controlling player; null without one.
    struct HudFlashSlot* (*flashSlot)(goSoldier* creature);
    /// The current player's bar flags (bars show while bits 0 and 1 are set); null without one.
    uint8_t* (*playerBarFlags)();
    /// The UI script's "Hook_tActionForceHUDState" (state first, then the five element flags).
    void (*forceHudState)(bool state, const bool elements[5]);
    /// The game flow is quitting to the main menu or restarting from a checkpoint.
    bool (*gameResetting)();
    /// On the creature's marker element: adds (or refreshes) the entry of the key at the joint
    /// (0: the element's anchor), or removes the entries of the key; nothing without an element.
    void (*markerEntry)(goSoldier* creature, bool add, uint64_t key, uint64_t jointHash);
    /// Action 0: every entry that may hide is hidden at once, then those whose key is listed are
    /// marked shown again; action 1: every such entry marked shown.
    void (*markerSlots)(goSoldier* creature, int32_t action, const uint64_t* keys, int32_t count);
    /// The creature's own skeleton: a joint by name hash (-1 none) and its world matrix.
    int32_t (*creatureJoint)(goSoldier* creature, uint64_t jointHash);
    bool (*creatureJointWorld)(goSoldier* creature, int32_t joint, Mat44* out);
    /// An object's skeleton joint by name hash (-1 none) and its matrix relative to the
    /// skeleton's reference joint.
    int32_t (*objectJoint)(goGameObject* object, uint64_t jointHash);
    bool (*objectJointRelative)(goGameObject* object, int32_t joint, Mat44* out);
    bool (*objectWorld)(goGameObject* object, Mat44* out);
    void (*setObjectWorld)(goGameObject* object, const Mat44& world);
    /// The object's rigid bodies that are in the simulation leave it, at most `capacity`, each
    /// written to `bodies` as a handle reactivateBodies takes back; with a root joint (>= 0) the
    /// object is re-rooted on it. The count taken out. A seam until physics owns it.
    int32_t (*detachBodies)(goGameObject* object, int32_t rootJoint, uint64_t* bodies, int32_t capacity);
    /// The bodies of those handles that the object still has go back into the simulation.
    void (*reactivateBodies)(goGameObject* object, const uint64_t* bodies, int32_t count);
    /// Go_SetVisible(object, false, recursive).
    void (*hideObject)(goGameObject* object);
    /// The object of that record name hash among the creature's child objects, five levels
    /// down; null when none.
    goGameObject* (*findCarried)(goSoldier* creature, uint64_t nameHash);
    /// Enters an object that has no id yet in its package's object pool, so that events can
    /// name it.
    void (*registerObject)(goGameObject* object);
    /// An object's id (0 when it is in no pool) and the object an id names (null once gone).
    uint64_t (*idOfObject)(const goGameObject* object);
    goGameObject* (*resolveObject)(uint64_t id);
    /// The nearest hit of a ray through world 0 that the flashlight's filter lets through:
    /// false without a hit; `hitObject` the hit's game object, null when it carries none.
    bool (*castBeam)(const float from[4], const float to[4], goGameObject** hitObject);
    /// A level event for `sender` with no arguments, naming `target` (may be null).
    void (*postObjectEvent)(uint16_t event, goGameObject* sender, goGameObject* target);
};

/// A HUD flash slot of the player: the sprite key, its state and mode, 32 while idle.
struct HudFlashSlot {
    uint64_t sprite;
    uint8_t state;
    uint8_t mode;
    uint8_t idle;
};
/// Installs a table (null: the engine's).
void InteractNodes_Install(const InteractNodeFields* fields);
const InteractNodeFields& InteractNodes();
