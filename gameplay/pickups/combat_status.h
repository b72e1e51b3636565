// The combat status (whether the hero is in combat: entered when a hostile AI in its combat
// state can reach the hero or is near, left after a while without any) and the environment
// events (reaction events scripts broadcast at a position, queued during the frame and
// delivered afterwards to the "OnEnvironmentEvent" hook of every creature concerned).
// What they ask of the AI, navigation, Lua and the UI script goes through CombatStatusHost.
// Game thread.
//
//   CombatStatus_LoadValues(record);           // "COMBAT_STATUS_GLOBAL_CONDITION_VALUES"
//   CombatStatus_Update(dt);                    // once per frame
//   EnvironmentEvent_Queue(event);              // from Lua requests
//   EnvironmentEvent_Dispatch();                // after the frame's Lua requests
#pragma once

#include "core/math/vec4.h"
#include "framework/schema/schema_types.h"

#include <cstddef>
#include <cstdint>

class goSoldier;
class goGameObject;

// Decision codes of the timers and forcing helpers.
constexpr int32_t kCombatDecisionAIInCombat = 0;
constexpr int32_t kCombatDecisionEnter = 1;
constexpr int32_t kCombatDecisionNoAI = 2;
constexpr int32_t kCombatDecisionOutOfRange = 4;
constexpr int32_t kCombatDecisionNone = 5;

/// One AI controller as the combat status reads it.
struct CombatAI {
    goSoldier* creature;
    uint64_t stateHash; // the no-case hash of its current state's name
    bool excluded;
    bool hasTarget;           // its move system has a target
    int32_t combatWeight = 0; // what it adds to the engaged weight (its creature data's)
    bool deadOrDying = false;
    uint32_t aiFlags = 0; // the controller's flags (kCombatAIFlagNotEngaged)
};
/// An AI with this flag (thinking disabled) adds nothing to the engaged weight.
constexpr uint32_t kCombatAIFlagNotEngaged = 0x40000;

/// The outcome of a reach query from an AI to a creature.
enum class CombatReach : int32_t {
    OffMesh,  // either position is not on the mesh: the AI is passed over
    Refused,  // the AI's agent refuses to path: the answer is false at once
    Reached,  // the walk ends in the polygon of the path's last corner
    Unreached // try the next AI
};

struct CombatStatusHost {
    /// The player's creature; null (the update does nothing).
    goSoldier* (*player)();
    /// The AI controller list (first to last) and its entries; none.
    int32_t (*aiCount)();
    bool (*aiAt)(int32_t index, CombatAI* out);
    /// Team hostility between the creatures; false.
    bool (*hostile)(goSoldier* a, goSoldier* b);
    /// The creature's world position; the origin.
    Vec4 (*position)(goSoldier* creature);
    /// Path (64 corners) and straight walk (extents 10) from the AI to the creature; OffMesh.
    CombatReach (*reach)(goSoldier* ai, goSoldier* creature);
    /// The UI script's event entry (LuaUI_CallEvent); nothing.
    void (*announce)(const char* name);
    /// Calls fn for every creature of the creature list, first to last; none.
    void (*forEachCreature)(void (*fn)(goSoldier* creature, void* user), void* user);
    /// The object of the point of interest the creature holds; null.
    goGameObject* (*heldPointOfInterest)(goSoldier* creature);
    /// The creature's object; null.
    goGameObject* (*objectOf)(goSoldier* creature);
    /// The "OnEnvironmentEvent" hook of the object's live script with the event's table, under an
    /// immediate request queue; its answer (false without client, script or hook).
    bool (*callEnvironmentHook)(goGameObject* object, goSoldier* recipient,
                                const struct EnvironmentEventRecord& event);
};
void CombatStatusHost_Install(const CombatStatusHost& host);
const CombatStatusHost& CombatStatusHost_Get();

// Combat status.
/// The values of "COMBAT_STATUS_GLOBAL_CONDITION_VALUES" (null or outside its package: the
/// defaults, "INCOMBAT" and 0 s, 0 s, 0 m).
void CombatStatus_LoadValues(const dc::tCombatStatusConditionals* record);
/// The record's type in the packages.
constexpr int32_t kCombatStatusConditionalsType = 794;
/// The same from a record the caller vouches for (tests, a copy).
void CombatStatus_LoadValuesTrusted(const dc::tCombatStatusConditionals& record);
uint64_t CombatStatus_CombatStateHash();
void CombatStatus_Update(float dt);
/// False for reason 5; else stores the status, announces "UpdateCombatStatus", true.
bool CombatStatus_Set(int32_t status, int32_t reason);
bool CombatStatus_IsInCombat();
int32_t CombatStatus_Get();
void CombatStatus_SetForced(bool forced);
bool CombatStatus_GetSuspended();
/// Clearing the flag runs CombatStatus_Update at once with the last frame step.
void CombatStatus_SetSuspended(bool suspended);
/// Forced 0, status 0, timers 0.
void CombatStatus_Reset();
int32_t CombatStatus_ForcedDecision();
int32_t CombatStatus_TickNoCombat(float dt);
int32_t CombatStatus_TickOutOfRange(goSoldier* creature, float dt);
int32_t CombatStatus_AnyAIInCombat();
bool CombatStatus_HostileCanReach(goSoldier* creature);
bool CombatStatus_HostileNear(goSoldier* creature);
/// Once a frame: the combat weights summed over the AIs hostile to the player that are alive,
/// not the player's, in "INCOMBAT" or "INAGGRO" and not flagged kCombatAIFlagNotEngaged.
/// Without a player the last weight stays.
void CombatStatus_UpdateEngagedWeight();
int32_t CombatStatus_GetEngagedWeight();

// Environment events.
struct EnvironmentEventRecord {
    uint64_t source; // GameObjectId, 0 for none
    uint64_t reserved;
    float position[4];
    char banter[64];
    char reactionType[64];
    float maxRadius; // 20 when the script gives none
    int32_t reactionStage;
    uint8_t triggerByProximity;
};
static_assert(sizeof(EnvironmentEventRecord) == 176 && offsetof(EnvironmentEventRecord, banter) == 32 &&
              offsetof(EnvironmentEventRecord, maxRadius) == 160);

constexpr int32_t kEnvironmentEventCapacity = 128;

/// A record with the texts copied in, cut to 63 characters and terminated; radius 20.
EnvironmentEventRecord EnvironmentEvent_Make(uint64_t source, const float position[4], const char* banter,
                                             const char* reactionType, int32_t stage, bool proximity);
/// Appends; false (logged once per frame) when 128 records wait.
bool EnvironmentEvent_Queue(const EnvironmentEventRecord& event);
void EnvironmentEvent_Clear();
int32_t EnvironmentEvent_Count();
/// Every queued record to the creatures concerned, in order; then the queue is empty.
void EnvironmentEvent_Dispatch();
/// The hook's answer for the object (see CombatStatusHost::callEnvironmentHook).
bool EnvironmentEvent_Deliver(const EnvironmentEventRecord& event, goSoldier* creature, goGameObject* object);
