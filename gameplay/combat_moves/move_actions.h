// A running move's timed actions: each frame the records of the move's ActionList (containers
// included, walked depth first) whose window [On, Off] overlaps the step's progress are tested
// and executed; "frame" kinds act on every frame of their window, the others once per window.
// The pass's outputs (flags, context, part mask, pauses, blocks) sit in the instance's
// MoveActionState for hit resolution and the move system. Main thread.
//
//   ms::MoveActions_Run(&instance->actionState, instance, ms::kActionPassUpdate);
//   if (instance->actionState.setFlags & kSomeFlag) ...
#pragma once

#include "gameobjects/creatures/moves/ms_move_action_state.h"
#include "gameobjects/creatures/moves/ms_move_system.h"

#include <cstdint>

class goSoldier;
namespace dc {
struct tActionSound;
struct tArrowEmitter;
struct tDecision;
} // namespace dc

namespace ms {

constexpr int32_t kActionPassCreate = 0;
constexpr int32_t kActionPassUpdate = 1;
constexpr int32_t kActionPassExit = 2;

// The action records' constants (beside the branch types' ms::kT* names).
namespace action {

// Action kinds (the Type byte).
enum ActionKind : uint8_t {
    kTNone = 0,
    kTContainer = 1,
    kTSetFlags = 2,
    kTSynch = 3,
    kTGroup = 4,
    kTSetPartMask = 5,
    kTDampingAdjust = 6,
    kTLightAdjust = 7,
    kTArrowEmitter = 8,
    kTOrbEmitter = 9,
    kTBanter = 10,
    kTBanterEncounterEndedEvent = 11,
    kTSetBanterNumberFact = 12,
    kTSetBanterStringFact = 13,
    kTIncrementBanterFact = 14,
    kTSetBoatDockingState = 15,
    kTDeath = 16,
    kTSound = 17,
    kTSoundOnEnemy = 18,
    kTSoundWindow = 19,
    kTSoundInterface = 20,
    kTSoundOnHand = 21,
    kTSoundDialog = 25,
    kTStartMusic = 26,
    kTStopMusic = 27,
    kTSlowdown = 28,
    kTScript = 29,
    kTContext = 31,
    kTBlock = 32,
    kTNoBlock = 33,
    kTHitPause = 34,
    kTBlockPause = 35,
    kTLuaHook = 36,
    kTLuaCameraHook = 37,
    kTHeadTrack = 38,
    kTCustomEffect = 40,
    kTCameraStart = 42,
    kTAlignToCollNormal = 44,
    kTEffectTrigger = 45,
    kTStartEffect = 46,
    kTStopEffect = 47,
    kTAnimLayer = 49,
    kTCrankParameters = 50,
    kTInhibitDTree = 51,
    kTCameraFlags = 52,
    kTWwiseRTPC = 54,
    kTWwiseState = 55,
    kTWwiseSwitch = 56,
    kTCameraRecenter = 57,
    kTZoomSnap = 58,
    kTOverrideExposedSideJoint = 59,
    kTAllowRagdollJointConstraints = 60,
    kTDisallowRagdollJointConstraints = 61,
    kTCameraCancelRecenter = 62,
    kTGrantAward = 63,
    kTSetLootFlags = 64,
    kTRollLoot = 65,
    kTAddMarkerImmediate = 66,
    kTRemoveMarkerImmediate = 67,
    kTModifyQuest = 68,
};

// Flags of an action.
constexpr uint8_t kFUser1 = 1;
constexpr uint8_t kFEnsureFireOnExit = 16;
constexpr uint8_t kFOnlyFireOnExit = 32;

// Conditions of an action.
enum ActionCondition : uint8_t {
    kCNone = 0,
    kCHit = 1,
    kCHitOnce = 2,
    kCEnemyDied = 3,
    kCHitHero = 4,
    kCBlocked = 5,
    kCDead = 6,
    kCStun = 7,
    kCBlockBreak = 8,
    kCHealthReaction = 9,
    kCNoHitLanded = 10,
    kCNoHitLandedOnce = 11,
};

// A container's Filter bits.
constexpr uint8_t kFLocalOnly = 1;
constexpr uint8_t kFDisableForAI = 2;
constexpr uint8_t kFDisableForPlayer = 4;
constexpr uint8_t kFCheckConditionsOnce = 8;
constexpr uint8_t kFLimitActionsToContainerScope = 16;

// kTSetPartMask's sticky flag.
constexpr uint8_t kMFSticky = 1;

} // namespace action

constexpr int32_t kMaxBanterIncrementsPerFrame = 10;

/// What the pass asks of the services it drives. A null entry is the neutral answer (nothing
/// played, set or started; a decision holds; the owner's attachment bits are 0; no weapon
/// level). app/seams.cpp lists the entries no owner installs yet.
struct MoveActionServices {
    // Sound (Sound).
    void (*playSound)(goSoldier* owner, const dc::tActionSound* sound);
    // Banter facts and increments (Banter): the tagged value and the lifetime.
    void (*setBanterFact)(goSoldier* owner, uint64_t name, int64_t value, double duration);
    void (*incrementBanterFact)(goSoldier* owner, uint64_t name, float amount, double duration,
                                bool useNewDuration);
    // Script nodes (Script nodes): the started node's handle (0: none) and its stop.
    uint64_t (*startScriptNode)(goSoldier* owner, const dc::tActionBase* action,
                                const dc::tActionContainer* scope);
    void (*deactivateScriptNode)(uint64_t node, int32_t reason);
    bool (*scriptNodeRunning)(uint64_t node);
    // A behaviour decision for the owner (AI).
    bool (*evalDecision)(goSoldier* owner, const dc::tDecision* decision);
    // The stage the player's "PrimaryWeapon" pickup was acquired at; -1 for none (Pickups).
    int32_t (*primaryWeaponStage)(goSoldier* owner);
    // Whether the owner's synch partner carries its partner flag (Movement).
    bool (*partnerFlagged)(goSoldier* owner);
    // Fires an arrow emitter's shot from the owner at its move system's target (Weapons).
    void (*fireArrowEmitter)(goSoldier* owner, const dc::tArrowEmitter* emitter, MoveSystem* system);
};
void MoveActionServices_Install(const MoveActionServices* services);
const MoveActionServices& MoveActionServices_Installed();

/// One walk's context.
struct MoveActionContext {
    MoveActionState* state = nullptr;
    MoveInstance* instance = nullptr;
    MoveSystem* system = nullptr;
    goSoldier* owner = nullptr;
    bool player = false;
    bool exit = false;
    float progress = 0.0f;
    float previous = 0.0f;
    int32_t counter = 0;
};

/// Clears the pass outputs as at the start of a pass.
void MoveActions_ResetState(MoveActionState* state);
/// One pass over the instance's move (kActionPassCreate, _Update or _Exit).
void MoveActions_Run(MoveActionState* state, MoveInstance* instance, int32_t pass);
void MoveActions_RunList(MoveActionContext* context, const dc::tActionBase* const* actions, uint32_t count,
                         bool parentFailed);
bool MoveActions_Test(MoveActionContext* context, const dc::tActionBase* action, int32_t index);
void MoveActions_Execute(MoveActionContext* context, const dc::tActionBase* action, int32_t index,
                         bool parentFailed);
/// Every script node the instance's actions started is stopped with the reason and forgotten.
void MoveActions_StopNodes(MoveActionState* state, int32_t reason);

/// Installs the pass into the running moves (creation, update, end).
void CombatMoves_Install();

// Regions: the title ids of the six eSkus values.
/// The title id the program runs under ("" until start-up sets it).
void Sku_SetRunningTitleId(const char* titleId);
bool Sku_Matches(uint8_t sku);
/// An empty list matches.
bool Sku_ListMatches(const uint8_t* list, uint32_t count);

// Banter fact durations: the largest finite double is infinite, the next smaller one lasts
// until the encounter ends.
double BanterFactDuration_Of(float duration, bool infinite, bool encounter);
bool BanterFactDuration_IsInfinite(double duration);
bool BanterFactDuration_IsEncounter(double duration);
/// The value that makes a fact undefined: "Undefined" for a string, else the number -666.
int64_t BanterFactValue_MakeUndefined(int64_t value);

} // namespace ms

namespace ms {

/// The moves the player started lately, which AI controllers read to answer repeated moves: 12
/// entries of {move, seconds left, count}.
constexpr int32_t kRecentMoveEntries = 12;
constexpr float kRecentMoveSeconds = 20.0f;
struct RecentMove {
    const dc::tMove* move = nullptr;
    float remaining = 0.0f;
    uint16_t count = 0;
};
/// The entry of the move, else the first entry with the least time left (its count restarts):
/// 20 s left and one more count.
void RecentMoves_Remember(const dc::tMove* move);
/// Every entry loses dt; one whose time drops below 0 forgets its move.
void RecentMoves_Age(float dt);
/// The count of the move (0 when it is not remembered).
uint16_t RecentMoves_Count(const dc::tMove* move);
const RecentMove* RecentMoves_Entries();
void RecentMoves_Clear();

} // namespace ms
