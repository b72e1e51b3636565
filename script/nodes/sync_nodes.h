// The nodes that assemble and tune synchronised moves from move data: SCR_AddSynchPartner (lead
// with the nearest creature of a character id), SCR_JoinSynchMove (join the move of a creature of
// a character id, or with kFUser1 leave it), SCR_AddSynchObject and SCR_RemoveSynchObject (a
// named object as a participant), SCR_SynchForceReferenceCreature, SCR_SynchAnimTime (the node's
// animation takes the phase of another creature's active move), SCR_SynchPlaybackModifier (the
// leader's playback speed from a phase of its move on) and SCR_AllowPostSynchLockOn. The
// synchronised move itself is ms::SyncMove's; creatures, objects and animation come through one
// table tests replace. Main thread.
//
//   goSoldier* partner = ms::script::FindNearestCreatureByCharacterId(creature, id);
//   if (partner != nullptr) ms::script::LeadSyncMoveWith(creature, partner, role, move);
#pragma once

#include "core/math/vec4.h"
#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

namespace ms {
class SyncMove;
}

struct ActionAddSynchPartner {
    ActionScript head;
    uint64_t CharacterID;
    uint8_t SynchID;
};
struct ActionAddSynchObject {
    ActionScript head;
    uint64_t ObjectName;
    uint64_t AnimationName;
    uint8_t SlaveID;
};
struct ActionRemoveSynchObject {
    ActionScript head;
    uint64_t ObjectName;
};
struct ActionSynchForceReferenceCreature {
    ActionScript head;
    uint64_t CreatureID;
};
struct ActionJoinSynchMove {
    ActionScript head;
    uint64_t CharacterID;
    uint8_t SynchID;
};
struct ActionSynchAnimTime {
    ActionScript head;
    uint64_t CharacterID;
};
struct ActionSynchPlaybackModifier {
    ActionScript head;
    float EndPlaybackModifierPhase;
    float BasePlaybackSpeed;
};
using ActionAllowPostSynchLockOn = ActionScript;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ActionAddSynchPartner, CharacterID) == 24 &&
              offsetof(ActionAddSynchPartner, SynchID) == 32);
static_assert(offsetof(ActionAddSynchObject, ObjectName) == 24 &&
              offsetof(ActionAddSynchObject, AnimationName) == 32 &&
              offsetof(ActionAddSynchObject, SlaveID) == 40);
static_assert(offsetof(ActionRemoveSynchObject, ObjectName) == 24);
static_assert(offsetof(ActionSynchForceReferenceCreature, CreatureID) == 24);
static_assert(offsetof(ActionJoinSynchMove, CharacterID) == 24 &&
              offsetof(ActionJoinSynchMove, SynchID) == 32);
static_assert(offsetof(ActionSynchAnimTime, CharacterID) == 24);
static_assert(offsetof(ActionSynchPlaybackModifier, EndPlaybackModifierPhase) == 24 &&
              offsetof(ActionSynchPlaybackModifier, BasePlaybackSpeed) == 28);
#pragma GCC diagnostic pop

/// The player's lock-on states from which a lock-on may come back after a synchronised move.
constexpr uint32_t kLockOnStateNone = 0;
constexpr uint32_t kLockOnStateReleased = 9;
/// The running move's state bit a participant's moves drop when it leaves.
constexpr uint32_t kMoveStateSyncJoined = 0x2;

struct SyncNodeFields {
    /// The name hash of the creature's character data (0 without).
    uint64_t (*characterId)(goSoldier* creature);
    bool (*isDead)(goSoldier* creature);
    /// The creature's game-object handle (0 when its object is not valid).
    uint64_t (*handle)(goSoldier* creature);
    /// The creature's synchronised-move record; with `make`, one is bound when it has none
    /// (null when none is left).
    ms::SyncMove* (*record)(goSoldier* creature, bool make);
    /// anmClient::SynchAnimTime of the move clock's animation at the phase; nothing when the
    /// clock drives no animation.
    void (*synchAnimTime)(const ScriptMove* move, float phase);
    /// The game objects of the first loaded package (in the package table's order) that
    /// resolves the name: their handles, at most `capacity` stored; the number found.
    int32_t (*collectObjects)(uint64_t nameHash, uint64_t* out, int32_t capacity);
    /// The object has a primary client (its own, else the first of its client lists with one).
    bool (*hasPrimaryClient)(uint64_t object);
    /// A parented transform node becomes an unparented one at its world matrix (parent kind 1
    /// stays).
    void (*unparent)(uint64_t object);
    /// The name hash of the object behind a participant handle (0 when none).
    uint64_t (*objectName)(uint64_t handle);
    /// The identity a reference-creature id stands for (null: none).
    const void* (*referenceIdentity)(uint64_t creatureId);
    /// The playback speed of the first animation player of the creature's main animation state.
    void (*setMainPlaybackSpeed)(goSoldier* creature, float speed);
    /// The lock-on state of the creature's player record; false without one.
    bool (*playerLockOnState)(goSoldier* creature, uint32_t* state);
    void (*allowLockOnAfterSync)(goSoldier* creature);
};
/// Installs a table (null: the engine's).
void SyncNodes_Install(const SyncNodeFields* fields);
const SyncNodeFields& SyncNodes();

namespace ms::script {

/// The first living creature of the program-wide list with the character id; null when none.
goSoldier* FindCreatureByCharacterId(uint64_t characterId);
/// The living creature of the character id nearest to `creature` (itself a candidate; the first
/// wins a tie); null when none.
goSoldier* FindNearestCreatureByCharacterId(goSoldier* creature, uint64_t characterId);
/// The leader leads a synchronised move (started when it is idle; nothing when it takes part in
/// another's) with the partner added; then the move clock's animation takes the phase of the
/// leader's active move. AddParticipant's non-zero result when adding fails, else 0.
int32_t LeadSyncMoveWith(goSoldier* leader, goSoldier* partner, uint8_t role, const ScriptMove* move);

} // namespace ms::script

class SCR_AddSynchPartner : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_AddSynchObject : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_RemoveSynchObject : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_JoinSynchMove : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_SynchForceReferenceCreature : public ms::script::Helper {
public:
    void OnExecute(goSoldier* creature) override;
};

class SCR_SynchAnimTime : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_SynchPlaybackModifier : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier*) override {} // the speed stays

    float endPhase = 0.0f;
};

class SCR_AllowPostSynchLockOn : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};
