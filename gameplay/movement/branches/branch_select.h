// Branch selection: which branch of a creature fires on an event. A request (or a running move's
// per-frame test, or the idle selection) builds a test context, runs the pre-filter, the time
// window and the ordered tests on every branch of the source, gathers the passing ones in the
// candidate table by priority, chooses by `Chance` and plays, stores or only answers the choice.
// The input tests of the pad and sticks are here too (branch_tests.cpp). What the tests ask of
// neighbours that are not built yet goes through BranchTestHooks (each neutral until installed).
// Main thread; nothing outlives a call but what it hands to the move system.
//
//   ms::MoveRequest request;
//   ms::InitMoveContext(&request, creature, target, ms::kEDeath);
//   if (const dc::tBranch* fired = request.Execute(ms::kExecutePlay)) ...
#pragma once

#include "core/math/mat44.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameplay/movement/branches/branch_records.h"
#include "gameplay/movement/move_command.h"

#include <cstdint>

class goCreature;
class goSoldier;
struct PadInputState;
namespace ws {
struct ControllerFrame;
}

/// The resolved branch a candidate plays (the candidate table keeps a pointer to it).
struct BranchResult {
    const dc::tBranch* resolved;
};

namespace ms {

/// The result codes of the branch tests (`Result`).
enum eBranchResult : int32_t {
    kRSucceeded = 0,
    kRPadFailed = 1,
    kRFlagsFailed = 2,
    kRExactFlagsFailed = 3,
    kREventFailed = 4,
    kRLuaEventFailed = 5,
    kRDifficultyFailed = 6,
    kRPickupFailed = 7,
    kRMeterFailed = 8,
    kRRagdollFailed = 9,
    kREnemyStateFilterFailed = 10,
    kRMustHaveTargetFailed = 11,
    kRCustomFailed = 12,
    kRHitFlagsFailed = 13,
    kRExcludeHitFlagsFailed = 14,
    kRNavCommonFailed = 15,
    kRAISpecificsFailed = 16,
    kRPlayerSpecificsFailed = 17,
    kRIgnoreFlagsFailed = 18,
    kREnemyHealthFailed = 19,
    kROwnHealthFailed = 20,
    kRHealthThresholdFailed = 21,
    kROwnPhaseFailed = 22,
    kREnemyPhaseFailed = 23,
    kRLandedHitFailed = 24,
    kREnemyFriendlyFailed = 25,
    kRTypesFailed = 26,
    kROwnTagsFailed = 27,
    kREnemyTagsFailed = 28,
    kREnemyContextFailed = 29,
    kRPartFlagsFailed = 30,
    kREnemyIdFailed = 31,
    kRAnimLayersFailed = 32,
    kRTetherTargetFailed = 33,
    kRTimeWindowFailed = 34,
    kRBranchExpired = 35,
    kRDisabledDuringPreHit = 36,
    kRTeamFailed = 37,
    kRVehicleSpecificsFailed = 38,
    kRNetworkInvulnerableFailed = 39,
    kRPotentialLandedHitFailed = 40,
    kRPreHitDefenseWindowFailed = 41,
    kRSkuFailed = 42,
    kRNoHitLandedFailed = 43,
    kRMoodFlagsFailed = 44,
    kRThrowStatusFailed = 45,
    kRWallSynchFailed = 46,
    kRExposedSideFailed = 47,
    kRPropsFailed = 48,
    kRPadDownFailed = 49,
    kRSelfContextFailed = 50,
    kRTraverseLinkFailed = 51,
    kRResourceStatusFailed = 52,
    kRLocomotionFailed = 53,
    kRTraversalFailed = 54,
    kRBoatNavigationFailed = 55,
    kRStatusFlagsFailed = 56,
    kRAttributeCheckFailed = 57,
    kRMarkerIDFailed = 58,
    kRMarkerIDFalseFailed = 59,
    kRInteractionTypeFailed = 60,
    kRPadUpFailed = 61,
    kRAvailabilityCheckFailed = 62,
    kRPlayPassiveFailed = 63,
    kRBlockBranchFailed = 64,
    kROptionalBranchFailed = 65,
    kRCameraFailed = 66,
    kRCount = 67,
};

// eBranchEvent values the selection reads.
constexpr int32_t kEventAny = -1;
constexpr uint16_t kECross = 1;
constexpr uint16_t kEL1Cross = 11;
constexpr uint16_t kECrossCircle = 22;
constexpr uint16_t kEAuto = 23;
constexpr uint16_t kEForceToTargetPositionFinished = 24;
constexpr uint16_t kEDeath = 26;
constexpr uint16_t kELedge = 27;
constexpr uint16_t kEHit = 28;
constexpr uint16_t kEHitTarget = 29;
constexpr uint16_t kEBlocked = 30;
constexpr uint16_t kEReaction = 35;
constexpr uint16_t kEHealthReaction = 40;
constexpr uint16_t kEThrowReaction = 43;
constexpr uint16_t kEBroadcastReaction = 52;
constexpr uint16_t kETetherEnter = 53;
constexpr uint16_t kEAgentStateSwitched = 63;
constexpr uint16_t kEAgentStateJustSwitched = 64;
constexpr uint16_t kENavigateAll = 72;
constexpr uint16_t kENavigateButtons = 74;
constexpr uint16_t kENavigateJump = 75;
constexpr uint16_t kENavigateUseWorld = 78;
constexpr uint16_t kEUseVehicle = 386;
constexpr uint16_t kEAdvance = 390;
constexpr uint16_t kEBack = 391;

// eEventModifier.
enum eEventModifier : uint8_t {
    kEMNone = 0,
    kEMJustDown = 1,
    kEMJustUp = 2,
    kEMDoubleTap = 3,
    kEMHoldDown = 4,
    kEMHoldDownDelayed = 5,
    kEMJustHoldDownDelayed = 6,
    kEMDown = 7,
    kEMUp = 8,
    kEMRecentlyDown = 9,
    kEMRecentlyUp = 10,
    kEMMashLittle = 11,
    kEMMashALot = 12,
    kEMMashMost = 13,
    kEMStateFirst = 14, // the state modifiers: 14 and above
};

// eJoystick: kinds 15..28 are the right stick's twins of 1..14.
enum eJoystick : uint8_t {
    kJIgnore = 0,
    kJCenter = 1,
    kJExtreme = 2,
    kJLeft = 3,
    kJRight = 4,
    kJForward = 5,
    kJBackward = 6,
    kJCharLeft = 7,
    kJCharRight = 8,
    kJCharForward = 9,
    kJCharBackward = 10,
    kJCharLeftHS = 11,
    kJCharRightHS = 12,
    kJCharForwardHS = 13,
    kJCharBackwardHS = 14,
    kJRCenter = 15,
    kJRightStickLast = 28,
    kJWiggleFirst = 29,
    kJRubFirst = 32,
    kJSwipeFirst = 35,
    kJSwipeLast = 38,
};

// Branch flags (tBranch::Flags) of the tests; the low byte is the availability.
constexpr uint32_t kFAvailableOnGround = 0x1;
constexpr uint32_t kFAvailableInFalling = 0x4;
constexpr uint32_t kFAvailableOnFlatGround = 0x8;
constexpr uint32_t kFAvailableInWater = 0x10;
constexpr uint32_t kFAvailableUnbound_Air = 0x80;
constexpr uint32_t kFCustom = 0x200;
constexpr uint32_t kFImmediate = 0x400;
constexpr uint32_t kFPriority = 0x800;
constexpr uint32_t kFSelfContextInvert = 0x1000;
constexpr uint32_t kFEnemyContextInvert = 0x2000;
constexpr uint32_t kFEnemyIsFriendly = 0x4000;
constexpr uint32_t kFEnemyIsHostile = 0x8000;
constexpr uint32_t kFLandedHit = 0x10000;
constexpr uint32_t kFMustHaveTarget = 0x20000;
constexpr uint32_t kFTetherTarget = 0x40000;
constexpr uint32_t kFAllowWhileFrozen = 0x800000;
constexpr uint32_t kFAllowWhileDying = 0x1000000;
constexpr uint32_t kFNoHitLanded = 0x2000000;
constexpr uint32_t kFWeaponEmbedded = 0x4000000;
constexpr uint32_t kFNoEmbeddedWeapons = 0x8000000;
constexpr uint32_t kFPathing = 0x10000000;
constexpr uint32_t kFNotPathing = 0x20000000;
constexpr uint32_t kFNoAdditive = 0x40000000;
constexpr uint32_t kBlockingFrozen = 0x800000;
constexpr uint32_t kBlockingDying = 0x1000000;
/// The move system's landed-hit flag (its state flags).
constexpr uint32_t kMoveSystemLandedHit = 0x80;

/// Unset context of an actor record.
constexpr uint64_t kActorContextUnset = uint64_t(-2);
/// Decision chains end after this many steps, block nesting at this depth, and a block's tree
/// after this many members in all (blocks that share or hold themselves) (each logged once).
constexpr int32_t kMaxDecisionSteps = 32;
constexpr int32_t kMaxBlockDepth = 8;
constexpr uint32_t kMaxBlockMembers = 1024;
constexpr int32_t kButtonIndexCount = 22;

enum eExecuteKind : int32_t { kExecutePlay = 0, kExecutePending = 1, kExecuteChooseOnly = 2 };

/// One actor of a request or context.
struct MoveActorInfo {
    Vec4 position;
    goCreature* creature;
    uint64_t moveSetId; // 0 when none
    uint64_t context;   // kActorContextUnset without a creature
    uint32_t tags;
    int32_t health; // rounded up; -1 without a creature
};
/// Cleared (an empty record), then filled from the creature when one is given.
void InitMoveActorInfo(MoveActorInfo* record, goCreature* creature, uint64_t contextOverride);

/// What the tests read of a creature's pad this frame (filled by the input source; tests script
/// it directly). Button words use the pad-mask bits of the branch data.
struct MoveInput {
    uint32_t down = 0;                   // held now
    uint32_t pressed = 0;                // went down this frame
    uint32_t released = 0;               // went up this frame
    uint32_t doubleTap = 0;              // double-tap bits
    uint32_t holdState = 0;              // held through the hold test's window
    float holdTime[32] = {};             // per button bit, seconds held
    uint8_t framesSincePress[32] = {};   // 255: long ago
    uint8_t framesSinceRelease[32] = {}; // 255: long ago
    uint32_t mashMask = 0;
    int32_t mashCount = 0;
    float stick[2][2] = {};      // left, right: (x right, y forward) in -1..1
    float worldStick[2][3] = {}; // the sticks in the world (camera-relative, horizontal)
    float wiggle = 0.0f;
    float rub = 0.0f;
    uint8_t swipe = 0;
    uint8_t jump = 0;
    uint8_t moveInput = 0; // the creature's move-input flag
    uint8_t remaps = 0;    // the layout remaps button ids
    int8_t remap[11] = {}; // button id -> button id (ids 0..10)
    float frameTime = 1.0f / 60.0f;
    const float* comboTimers = nullptr; // kButtonIndexCount entries (UpdateButtonTimers)
};

/// The test input from a pad and its controller's frame (hold and press timers, double taps,
/// mash, swipe, stick directions): the pad masks are the pad's control bits.
void MoveInput_FromPad(const PadInputState& pad, const ws::ControllerFrame& frame, float frameTime,
                       MoveInput* out);
/// Installs the player's pad as its creature's test input (the controller's control system).
void BranchInput_InstallPlayerPad();

/// The per-frame button-combination timers of one input.
struct ButtonTimers {
    float timers[kButtonIndexCount] = {};
};
/// Once a frame: `held` the buttons held without the blocked bits (0 while input is locked),
/// masked by `activeMask`. A single button's timer is 0 while it is up; a combination's is 0 with
/// none held, grows while some but not all are held and keeps its value while all are.
void UpdateButtonTimers(ButtonTimers* timers, uint32_t held, uint32_t activeMask, float dt);
/// A button event's index and pad mask; false for any other event.
bool ButtonEvent_IndexAndMask(uint32_t event, int32_t* index, uint32_t* mask);
/// The ten remappable indices' button ids (6, 7, 4, 5, 2, 0, 9, 3, 1, 10).
int32_t ButtonIndex_Id(int32_t index);

/// Phase masks: with phase p (bit 1 << p, and bit 1 too for p = 2) in `required` it passes, in
/// `rejected` it fails, otherwise it passes only when both masks are 0. A phase < 0 has no bit.
bool TestPhase(int32_t phase, uint32_t required, uint32_t rejected);

/// The global tuning of the input tests (the game's tweak data).
struct BranchTweaks {
    float multiKeyDelay = 0.1f;
    float holdDownDelay = 0.3f;
    int32_t mashLevels[3] = {4, 8, 12};
    float wiggleLevels[3] = {0.3f, 0.6f, 0.9f};
    float rubLevels[3] = {0.3f, 0.6f, 0.9f};
    bool mashByHolding = false; // the accessibility option
};
BranchTweaks& BranchTweaks_Get();

class MoveContext;

/// What the tests ask of neighbours not built yet; each null hook gives the neutral answer noted.
/// Installed by their owners; tests install doubles.
struct BranchTestHooks {
    // The creature's movement state s (1, 2, 6 ground; 3..6 air; 7..9 water); 1.
    int32_t (*movementState)(goSoldier* creature);
    // The creature's pad this frame; false (no input) by default.
    bool (*readInput)(goSoldier* creature, MoveInput* out);
    // Global input lock; interaction button mask (0: none bound); control option values.
    bool (*inputLocked)();
    uint32_t (*interactionButton)();
    // The player interacting with an interact zone or its input taken (pad step 3); false.
    bool (*inputTaken)(goSoldier* creature);
    // Agent state of the creature (previous: the one before the last switch); 0.
    int32_t (*agentState)(goSoldier* creature, bool previous);
    // Enemy state for kTEnemyStateFiltered; -1 (no state).
    int32_t (*enemyState)(goCreature* enemy);
    // The exposed side of a creature matches the name; true.
    bool (*exposedSide)(goCreature* on, uint64_t sideName);
    // Difficulty bit (1, 2, 4, 8) and New Game Plus; normal, off.
    uint8_t (*difficultyBit)();
    bool (*newGamePlus)();
    // Step 10 in three parts, each 0 or the failing code (0 when not installed): the controller,
    // pickup and resource tests (7, 52); the weapon-state tests of the branch's ThrowOutStatus
    // and EnemyThrowOutStatus (45), asked only of a branch carrying one; the meter and ragdoll
    // tests (8, 9).
    int32_t (*statusTests)(const MoveContext& context, const dc::tBranch* branch);
    int32_t (*throwOutStatus)(const MoveContext& context, const dc::tBranch* branch);
    int32_t (*meterTests)(const MoveContext& context, const dc::tBranch* branch);
    bool (*skuMatches)(const dc::tBranch* branch);
    bool (*embeddedWeapon)(goSoldier* creature);
    bool (*wallSynch)(const MoveContext& context, const dc::tBranch* branch);
    bool (*additive)(goSoldier* creature);
    bool (*playPassive)(const MoveContext& context, const dc::tBranch* branch);
    // The navigation family: 0, 15, 16, 17 or 44; 0.
    int32_t (*navigation)(const MoveContext& context, const dc::tBranch* branch);
    bool (*traverseLink)(const MoveContext& context, const dc::tBranch* branch);
    bool (*locomotionMeasures)(goSoldier* creature, LocomotionMeasures* out);
    bool (*traversal)(const MoveContext& context, const dc::tBranch* branch);
    bool (*boatNavigation)(const MoveContext& context, const dc::tBranch* branch);
    bool (*optionMatches)(const dc::tBranch* branch);
    // The AI's branch-test notification.
    void (*branchTested)(goSoldier* creature, const dc::tBranch* branch);
    bool (*props)(const MoveContext& context, const dc::tBranch* branch);
    // The creature's 12 status bits and guarding state (ignore flags); 0, false.
    uint32_t (*statusBits)(goSoldier* creature);
    bool (*guarding)(goSoldier* creature);
    // Phase of a creature (-1: none).
    int32_t (*phase)(goCreature* creature);
    bool (*hostile)(goSoldier* creature, goCreature* enemy);
    // Markers carried, interact-zone type (0 none).
    bool (*carriesMarker)(goCreature* creature, uint64_t marker);
    uint8_t (*interactionType)(goSoldier* creature);
    bool (*attribute)(const MoveContext& context, const dc::tBranch* branch);
    // The camera's orbit and reference angles in degrees; false without a camera (passes).
    bool (*cameraOrbit)(float* orbit, float* reference);
    // Decision expression (bhvrExpr_EvalCondition); false.
    bool (*evalCondition)(goSoldier* creature, const void* decision);
    // Lua decision: a protected call of the hook; false (no branch) on a script error or a
    // missing function, else the outcome key.
    bool (*luaDecision)(goSoldier* creature, const dc::tBranch* branch, const char* hookName,
                        uint64_t* outcome);
    // The line test; false (nothing hit).
    bool (*lineTest)(goSoldier* creature, goCreature* target, const dc::tBranch* branch);
    // Runs the Lua requests posted during a selection, once the outermost operation ended.
    void (*runDeferredRequests)();
    // The creature's idle index; the AI's pending reaction timer (cleared and told when set).
    int32_t (*idleIndex)(goSoldier* creature);
    bool (*clearReactionTimer)(goSoldier* creature);
    // Moves of the move set's exclusive anim layers.
    bool (*layerBusy)(goSoldier* creature, const dc::tMove* move);
    // The idle banks: count, and bank i's entry for the idle index or its default (branches).
    int32_t (*bankCount)(goSoldier* creature);
    bool (*bankEntry)(goSoldier* creature, int32_t bank, int32_t index, const dc::tBranch* const** branches,
                      uint32_t* count);
    bool (*bankDefault)(goSoldier* creature, int32_t bank, const dc::tBranch* const** branches,
                        uint32_t* count);
    // The enemy's branch table for this move-set id.
    uint32_t (*enemyBranches)(goCreature* enemy, uint64_t moveSetId, const dc::tBranch** out,
                              uint32_t capacity);
};
namespace detail {
inline BranchTestHooks g_branchTestHooks = {}; // constant-initialised: no start-up code
} // namespace detail
void BranchTests_Install(const BranchTestHooks* hooks);
inline const BranchTestHooks& BranchTests_Installed() {
    return detail::g_branchTestHooks;
}

/// A caller's request (built on the stack).
struct MoveRequest {
    goSoldier* creature = nullptr;
    const ActiveMoveInfo* snapshot = nullptr;
    int32_t event = kEventAny;
    uint64_t luaEvent = 0;
    uint32_t partFlags = 0;
    uint64_t hitFlags = 1;
    uint8_t fromRequest = 0;
    uint64_t exposedSideOverride = 0;
    MoveActorInfo* enemyActor = nullptr;
    MoveActorInfo actors[3] = {}; // enemy, secondary (tether) target, partner

    /// Points the enemy actor at record 0, 1 or 2; other kinds leave it.
    void SelectActor(int32_t kind);
    /// kExecutePlay: choose and play; kExecutePending: choose and, for a running move's snapshot,
    /// store as its pending branch (unless kFImmediate); kExecuteChooseOnly: choose only. The
    /// chosen branch, or null.
    const dc::tBranch* Execute(int32_t kind);
    /// Plays the source's request on the event against the player's creature (no target when
    /// the source is the player's, or there is no player), with two empty actor records. The
    /// chosen branch, or null (also without a source or move system).
    static const dc::tBranch* ExecuteAgainstPlayer(int32_t event, goSoldier* source);
};
/// The request for the creature and target with the event, hit flags 1, an actor record for the
/// target and two empty ones.
void InitMoveContext(MoveRequest* request, goSoldier* creature, goCreature* target, int32_t event);

/// Candidates and the resolved branches they play.
struct SelectionCandidates : BranchCandidates {
    BranchResult results[kBranchCandidateCapacity];
    SelectionCandidates() { Init(); }
    /// The table's add rule, keeping the resolved branch with the candidate.
    bool AddResolved(const dc::tBranch* branch, const dc::tBranch* resolved, int32_t index, int32_t score) {
        const int32_t p = Branch_EffectivePriority(*branch, score);
        if (p < priority) return false;
        const int32_t slot = p > priority ? 0 : count;
        if (slot >= kBranchCandidateCapacity) return false;
        results[slot].resolved = resolved;
        return Add(branch, &results[slot], index, score);
    }
};

/// The test context (from a request, or for a creature alone).
class MoveContext {
public:
    /// A bare context: event -1, part 0, hit 1, the creature's input when `withInput`.
    void InitForCreature(goSoldier* owner, bool withInput);
    void InitFromRequest(const MoveRequest& request);

    bool IsFilteredOut(const dc::tBranch* branch) const;
    /// 0, 34 (the window) or 35 (fired); startTime receives `Off`.
    int32_t TestWindow(const dc::tBranch* branch, uint32_t index, float* startTime) const;
    int32_t EvaluateBranch(const dc::tBranch* branch, uint32_t index, SelectionCandidates* candidates,
                           float startTime);
    /// A running move's list with its fired bits; a hold branch that fails (other than by its
    /// window) is marked expired while pad tests are on.
    void EvaluateBranchList(const dc::tBranch* const* branches, uint32_t count,
                            SelectionCandidates* candidates, uint64_t expired[4]);
    /// Every branch, no time windows.
    void EvaluateAll(const dc::tBranch* const* branches, uint32_t count, SelectionCandidates* candidates);
    /// The ordered tests; the resolved branch and the score on success.
    int32_t TestBranch(const dc::tBranch* branch, const dc::tBranch** resolved, int32_t* score);

    // The input and type tests (branch_tests.cpp).
    bool TestPad(const dc::tBranch* branch, bool* interactionPrevented) const;
    bool TestJoystick(const dc::tBranch* branch) const;
    bool TestNavigationEvent(const dc::tBranch* branch) const;
    bool TestLocomotion(const dc::tBranch* branch) const;
    bool TestIgnoreFlags(const dc::tBranch* branch) const;
    bool TestCameraOrbit(const dc::tBranch* branch) const;
    bool TestDifficulty(const dc::tBranch* branch) const;
    bool TestPadDown(const dc::tBranch* branch) const;
    bool TestPadUp(const dc::tBranch* branch) const;
    bool TestStatusFlags(const dc::tBranch* branch) const;
    bool TestExposedSide(const dc::tBranch* branch) const;

    goSoldier* creature = nullptr;
    const ActiveMoveInfo* snapshot = nullptr;
    int32_t event = kEventAny;
    uint64_t luaEvent = 0;
    uint32_t partFlags = 0;
    uint64_t hitFlags = 1;
    const MoveActorInfo* enemy = nullptr;
    uint32_t ownTags = 0;
    uint32_t availability = 0;
    uint32_t blocking = 0;
    const MoveInput* input = nullptr;
    uint8_t padChecksOff = 0;
    uint8_t noInput = 0;
    uint8_t fromRequest = 0;
    uint64_t exposedSideOverride = 0;
    MoveActorInfo actors[3] = {};
    // The pad is read into it (`input` then points at it); left raw until then, as a request
    // reads no pad and a context is made for every selection.
    alignas(MoveInput) unsigned char inputStorage[sizeof(MoveInput)];
    uint64_t ownContext = 0;                    // the creature's context (GetContext)
    uint32_t moveSystemFlags = 0;               // its move system's state flags
    float rightAxis[3] = {1.0f, 0.0f, 0.0f};    // the creature's X axis
    float forwardAxis[3] = {0.0f, 0.0f, -1.0f}; // its negated Z axis
    int32_t blockDepth = 0;
    uint32_t blockMembers = 0;         // members tested under the outermost block
    bool interactionPrevented = false; // the last pad test's mark
    bool creatureAvailable = false;    // the creature is available (option 2) for this selection
};

/// Set when a branch was refused because its button is the one bound to interaction; read and
/// cleared by the player's interaction code.
bool& BranchSelection_InteractionPrevented();

/// The creature's availability bits and blocking state as the tests read them.
uint32_t BranchAvailabilityBits(goSoldier* creature);
uint32_t BranchBlockingState(goSoldier* creature);

/// Follows decision, Lua-decision and line-test branches to the branch to play; null for none.
const dc::tBranch* ResolveBranchChain(const dc::tBranch* branch, goSoldier* creature, goCreature* target);
/// The idle bank walk; the idle's MoveID or -1.
int32_t SelectIdleBranchFor(goSoldier* creature, float dt);
/// The root-branch idle selection (a pending idle branch of the move system).
void SelectRootIdleBranch(goSoldier* creature);
/// A running move's per-frame test of its own branches; the stick magnitude that made a
/// navigation branch fire, else 0.
float MoveInstance_EvaluateBranches(MoveInstance* instance, float progress);

/// Keeps Lua requests posted during a selection until the outermost selection ends.
class BranchSelectionScope {
public:
    BranchSelectionScope();
    ~BranchSelectionScope();
    BranchSelectionScope(const BranchSelectionScope&) = delete;
    BranchSelectionScope& operator=(const BranchSelectionScope&) = delete;
    static bool Active();
};

} // namespace ms
