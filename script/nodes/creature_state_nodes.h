// Nodes that set a piece of creature state for a stretch of a move: SCR_SetPhase,
// SCR_SetMinCombatDistance, SCR_ResetHealthThreshold, SCR_CircleIcon, SCR_Tag, SCR_VisJoint,
// SCR_SetVisibilityOverlay and SCR_XXXAllowUseWorldHack. Held forms (kFUser1 of the definition's Flags) keep
// their change while active and undo it in OnDeactivate; the others set once and mark themselves finished.
// Record offsets follow natural alignment after the 24-byte head. Main thread.
#pragma once

#include "framework/schema/storage.h"
#include "gameobjects/creatures/soldier/creature_turning.h"
#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

class goGameObject;

/// `eCircleStatus`.
enum eCircleStatus : uint8_t {
    kCircleAuto = 0,
    kCircleOff = 1,
    kCircleOn = 2,
};

struct ActionSetPhase {
    ActionScript head;
    uint8_t PhaseID; // phase + 1 (0 gives 255)
};
struct ActionSetMinCombatDistance {
    ActionScript head;
    uint16_t MinCombatDistance; // half
};
struct ActionResetHealthThreshold {
    ActionScript head;
    int8_t Threshold;
};
struct ActionCircleIcon {
    ActionScript head;
    uint8_t Status;
    int8_t CircleID;
};
struct ActionTag {
    ActionScript head;
    uint32_t Set;
    uint32_t Clear;
};
/// `eJointStatus`.
enum eJointStatus : uint8_t {
    kJointOff = 0,
    kJointOn = 1,
    kJointToggle = 2,
};
/// The team filter that applies whatever the player's team (`kNoTeam`, also `kAutoAssign`).
constexpr uint8_t kVisJointAnyTeam = 9;

struct ActionVisJoint {
    ActionScript head;
    uint64_t JointName;
    uint64_t ChildGameObjectName;           // 0: the creature's own object
    const char* ChildGameObjectPartialName; // may be null or empty
    uint8_t Status;                         // eJointStatus
    uint8_t Team;                           // eTeams
};
struct ActionSetVisibilityOverlay {
    ActionScript head;
    const JointVisibilityOverlay* Overlay; // may be null
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ActionSetPhase, PhaseID) == 24 &&
              offsetof(ActionSetMinCombatDistance, MinCombatDistance) == 24);
static_assert(offsetof(ActionResetHealthThreshold, Threshold) == 24 &&
              offsetof(ActionCircleIcon, CircleID) == 25);
static_assert(offsetof(ActionTag, Set) == 24 && offsetof(ActionTag, Clear) == 28 && sizeof(ActionTag) == 32);
static_assert(offsetof(ActionVisJoint, JointName) == 24 &&
              offsetof(ActionVisJoint, ChildGameObjectName) == 32);
static_assert(offsetof(ActionVisJoint, ChildGameObjectPartialName) == 40 &&
              offsetof(ActionVisJoint, Status) == 48 && offsetof(ActionVisJoint, Team) == 49 &&
              sizeof(ActionVisJoint) == 56);
static_assert(sizeof(JointVisibilityEntry) == 16 && offsetof(JointVisibilityEntry, JointName) == 8);
static_assert(sizeof(JointVisibilityOverlay) == 12 && sizeof(ActionSetVisibilityOverlay) == 32);
#pragma GCC diagnostic pop

class SCR_SetPhase : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override { OnExecute(creature); }
    void OnExecute(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;
};

class SCR_SetMinCombatDistance : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override { OnExecute(creature); }
    void OnExecute(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;
};

class SCR_ResetHealthThreshold : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override { OnExecute(creature); }
    void OnExecute(goSoldier* creature) override;
};

class SCR_CircleIcon : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;
};

class SCR_Tag : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier*) override {}
    void OnDeactivate(goSoldier* creature) override;

    uint32_t savedTags = 0;
};

/// What the joint-visibility nodes reach of game objects and skeletons. The engine's table
/// works on the objects, their pools and skeletons; tests install doubles.
struct VisibilityNodeFields {
    /// The creature's game object, or null.
    goGameObject* (*object)(goSoldier* creature);
    /// The object's id (GameObjectId_Of; 0 when it is in no pool) and the object of an id.
    uint64_t (*objectId)(goGameObject* object);
    goGameObject* (*resolve)(uint64_t id);
    /// goGameObject::FindChildByName.
    goGameObject* (*childByName)(goGameObject* object, uint64_t nameHash);
    /// The first direct child whose name text contains `part` (case-sensitive), or null.
    goGameObject* (*childByPartialName)(goGameObject* object, const char* part);
    /// The joint of the object's skeleton with the name hash; -1 without a skeleton or joint.
    int32_t (*findJoint)(goGameObject* object, uint64_t nameHash);
    /// Whether the joint counts as visible (the skeleton not hidden, bits 0x43 set).
    bool (*jointVisible)(goGameObject* object, int32_t joint);
    /// anmSkeleton::SetJointVisible: the joint's own bit, then its subtree recomputed.
    void (*setJointVisible)(goGameObject* object, int32_t joint, bool visible);
    /// The creature's active overlay index (-1: none); null when it holds none.
    int32_t* (*overlayIndex)(goSoldier* creature);
    /// The overlay's index among the overlay assets (kind 0) of the creature's package; -1 when
    /// it is none of them.
    int32_t (*overlayAssetIndex)(goSoldier* creature, const JointVisibilityOverlay* overlay);
};
/// Installs a table (null: the engine's).
void VisibilityNodes_Install(const VisibilityNodeFields* fields);
const VisibilityNodeFields& VisibilityNodes();

/// goSoldier::SetVisibilityOverlay: each entry applied to the skeleton of the creature's object
/// in order (entries without a joint or with another status skipped), then the overlay's asset
/// index stored; null clears the index and touches no joint.
void goSoldier_SetVisibilityOverlay(goSoldier* creature, const JointVisibilityOverlay* overlay);

class SCR_VisJoint : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier*) override {}
    void OnDeactivate(goSoldier* creature) override;

    // The target by id: it may be destroyed before the node deactivates.
    uint64_t targetId = 0;
    bool savedVisible = false;
    bool applied = false; // the joint was changed (and its state saved) at the start
};

class SCR_SetVisibilityOverlay : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override { OnExecute(creature); }
    void OnExecute(goSoldier* creature) override;
};

class SCR_XXXAllowUseWorldHack : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
};
