// The player's combat target: lock-on (a press takes effect two updates later, flicks switch the
// target), the automatic choice run as a job on a parameter block taken at kick time, the sight
// timers every creature carries with one sight job a frame, and the threat direction and the
// off-screen indicators' placement. The frame runs:
//
//   PlayerJobs_RunAutoTarget();    // lock-on first; while it holds, no automatic choice
//   ...                            // the creatures move
//   PlayerJobs_FinishAutoTarget(); // waits, then applies the result unless the target changed
//
// Main thread, except the two job entries, which read and write only their own blocks.
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "gameobjects/player/targeting/target_scoring.h"

#include <cstdint>

class goPlayer;
class goSoldier;
class goGameObject;
namespace tb::Scheduler {
struct JobParams;
}

/// With kPlayerControlLockMarker (bit 0): the current-target marker shows.
constexpr uint32_t kPlayerControlTargetIcons = 1u << 10;

/// What the targeting asks of the camera, renderer, AI and animation (rows of app/seams.h);
/// each neutral without its hook.
struct TargetingHooks {
    /// The active camera's world matrix; false without one.
    bool (*cameraMatrix)(Mat44* out);
    /// The main camera sees the sphere (centre xyz, radius w); false.
    bool (*sphereVisible)(Vec4 sphere);
    /// The main view's culling planes (xyz normal, w distance; inside when dot + w >= 0); 0.
    int32_t (*frustumPlanes)(const Vec4** planes);
    /// The object was drawn last frame; false.
    bool (*objectVisible)(const goGameObject* object);
    /// In place of the chooser (tests): the target the player should take from the job's block
    /// (keep handle 0: a free choice), the point index read and written. Runs on a worker
    /// with the block only. Null: the chooser over the block's snapshot.
    uint64_t (*evaluateAutoTarget)(const struct AutoTargetJob& block, int32_t* pointIndex);
    /// In place of the chooser's score of the current target (tests); null: the chooser's.
    float (*scoreCurrentTarget)(uint64_t handle);
    /// The main view's view-projection and aspect (width over height); false without one.
    bool (*mainViewProjection)(Mat44* viewProjection, float* aspect);
    /// Movement: move 389 started on the creature (the targeted reaction); nothing.
    void (*targetedReaction)(goSoldier* creature);
    /// Animation: the threat-look request (direction, word, mode); nothing.
    void (*threatLook)(goSoldier* creature, Vec4 direction, uint32_t word, int32_t mode);
    /// The companion's creature; null (none).
    goSoldier* (*companion)();
    /// The current level script's hook of the name, with its Level; nothing.
    void (*levelHook)(const char* name);
    /// The player's fact table in place of the blackboard map's (tests); null: the map's.
    struct BlackboardTable* (*playerFacts)(goSoldier* creature);
    /// The creature's filter letter, which a filtered search compares; 0.
    uint8_t (*filterLetter)(goSoldier* creature);
    /// Navigation: a direct path from self to the target; false.
    bool (*pathIsDirect)(goSoldier* self, goSoldier* target);
    /// The UI: a free-standing marker of the named definition at the point, shown; null when
    /// none was made. Placing one answers false when the UI has let it go meanwhile (it is
    /// made again); destroying one; nothing.
    void* (*createMarker)(uint64_t definitionHash, Vec4 at);
    bool (*placeMarker)(void* marker, Vec4 at);
    void (*destroyMarker)(void* marker);
};
void TargetingHooks_Install(const TargetingHooks* hooks);
const TargetingHooks& TargetingHooks_Installed();

/// Lock-on's global switches.
struct LockOnSettings {
    uint8_t userSetting = 1; // the options' lock-on setting
    uint8_t systemOn = 1;    // EnableLockOnSystemRequest; on at the player's reset
    uint8_t suspended = 0;   // ToggleLockOnSuspended
    uint8_t requestsSuppressed = 0;
    float range = 0.0f; // 0: 20 m
    uint8_t keepWithoutTarget = 0;
    uint8_t ignoreVisibility = 0;
    uint8_t fallBackToAny = 0;
    uint8_t continuousSwitch = 0;
};
LockOnSettings& LockOn_Settings();
void SetLockOnRequestSuppressed(bool on);
void ToggleLockOnSuspended();

// Release reasons.
constexpr int32_t kLockReleaseForget = 1;
constexpr int32_t kLockReleasePressedAgain = 2;
constexpr int32_t kLockReleaseNeverLock = 3;
constexpr int32_t kLockReleaseSettingOff = 5;
constexpr int32_t kLockReleaseNoTarget = 6;
constexpr int32_t kLockReleaseCleared = 7;
constexpr int32_t kLockReleaseScriptDisabled = 8;
constexpr int32_t kLockReleaseLinked = 9;
constexpr int32_t kLockReleaseSystemOff = 11;

constexpr int32_t kLockOnCandidates = 32;
/// The lock-on button's input mask, the stick's channels.
constexpr uint32_t kLockOnButtonMask = 0x400;
constexpr int32_t kLockOnButtonControl = 10;
constexpr int32_t kLockOnStickX = 22;
constexpr int32_t kLockOnStickY = 23;

struct LockOnCandidate {
    goSoldier* creature;
    Vec4 direction; // horizontal unit vector camera → the creature's camera target point
    float narrowCover;
    float wideCover;
    float size;
    float distance;
    uint8_t skip;
    uint8_t preferred;
};

// Lock-on (player_lock_on.cpp).
/// The per-frame update; true while lock-on is active after it.
bool Player_UpdateLockOn(goPlayer* player);
void Player_ReleaseLockOn(goPlayer* player, int32_t reason);
int32_t Player_EngageLockOn(goPlayer* player);
int32_t Player_RequestLockOnRestore(goPlayer* player);
void Player_RestoreLockOn(goPlayer* player);
/// Nothing when the creature already is the move target; lockTargetFromLockOn follows.
void Player_SetLockTarget(goPlayer* player, goSoldier* creature);
/// The creature's controller handle as the move target; lockTargetFromLockOn untouched.
void Player_SetLockOnTargetObject(goPlayer* player, goSoldier* creature);
goSoldier* Player_PickLockOnTarget(goPlayer* player);
/// A script's lock-on target: the object's creature, else the first creature up its attachment
/// parents, as the move target; nothing without one.
void Player_ScriptSetLockOnTarget(goPlayer* player, goGameObject* object);
/// A script's lock-on switch: off also releases the lock (kLockReleaseSystemOff).
void Player_ScriptEnableLockOn(goPlayer* player, bool on);
/// The candidates of the player's creature (the current creature skipped); their count. A
/// list full at 32 stops the scan, with one log line.
int32_t LockOn_GatherCandidates(goPlayer* player, goSoldier* current, const Mat44& camera,
                                LockOnCandidate* out);
bool LockOn_SwitchTarget(goPlayer* player, goSoldier* current, const Mat44& camera, float x,
                         bool clearIfNone);
goSoldier* LockOn_PickBySide(goPlayer* player, const Mat44& camera, float x);
bool LockOn_IsOutsideCameraFrustum(goSoldier* creature);
/// The lock marker ("goTargetLK") over the target while a lock is held, else deactivated.
void Player_UpdateLockMarker(goPlayer* player);
/// The "Current_Target" marker on the move target's aim point while bits 0 and 10 of the
/// controller flags hold and the target may be aimed at by hand; else it is destroyed.
void Player_UpdateCurrentTargetMarker(goPlayer* player);
/// The marker destroyed (the player's teardown).
void Player_ReleaseCurrentTargetMarker(goPlayer* player);
/// The script node's cancel: the pending press forgotten.
void SCR_ClearLockOnRequest(goPlayer* player);
/// The move target's creature (null: none or stale).
goSoldier* Player_TargetCreature(const goPlayer* player);

// Automatic targeting and the sight checks (player_auto_target.cpp).
constexpr int32_t kSightPoints = 10;
constexpr float kNeverSeen = 3.4028235e38f;
/// A creature as the auto-target job sees it, copied at kick time.
struct AutoTargetCandidate {
    uint64_t handle;
    Vec4 position;
    float timeSinceSeen;
    float timeSinceHit;
};
constexpr int32_t kAutoTargetCandidates = 64;
/// The auto-target job's block: everything it reads, taken on the main thread at kick time, so
/// the job never touches a creature the main thread moves meanwhile.
struct AutoTargetJob {
    AutoTargetCandidate candidates[kAutoTargetCandidates];
    int32_t candidateCount = 0;
    Vec4 playerPosition = Vec4_Zero();
    Vec4 playerFacing = Vec4_Zero();
    Mat44 camera = Mat44_Identity();
    float stickX = 0.0f;
    float stickY = 0.0f;
    uint32_t controllerFlags = 0;
    uint64_t keepHandle = 0;
    uint64_t startHandle = 0;
    float range = 0.0f;
    uint8_t valid = 0;
    uint64_t resultHandle = 0;
    int32_t pointIndex = 0;
    // The chooser's snapshot; the hold survives between choices.
    TargetChoiceInput choice{};
    TargetChoiceCandidate choiceCandidates[kTargetCandidateCapacity];
    int32_t choiceCount = 0;
    Vec4 sightOrigin = Vec4_Zero();
    const goGameObject* sightIgnore = nullptr;
    TargetInputHold hold{};
};
/// A script's filtered search: a creature is gathered only when its letter equals the filter's,
/// and a set letter also asks for a direct path from the player to it.
struct TargetFilter {
    uint8_t letter; // the script's stun choice
};
/// The chooser's snapshot of the player's surroundings into the block, on the main thread: the
/// creatures within range (and the filter's), with `breakables` the targetable breakables within
/// range, the four targeting records, the view, the aim and the stick.
void AutoTarget_TakeSnapshot(goPlayer* player, AutoTargetJob* block, uint64_t current, int32_t currentPoint,
                             float range, const TargetFilter* filter = nullptr, bool breakables = false);
/// Where the chooser's sight rays leave: the muzzle joint of the creature's held throwable (kind
/// 1, else 2), else its right wrist; the fallback without either joint. Main thread.
Vec4 Targeting_MuzzleOrigin(goSoldier* self, Vec4 fallback);
/// The chooser over the block (any thread: it reads only the block, and casts sight rays).
uint64_t AutoTarget_Choose(AutoTargetJob* block, int32_t* pointIndex);
/// The chooser's score of a handle among the player's candidates now; -1 when not one.
float Player_ScoreTarget(goPlayer* player, uint64_t handle);
/// The chooser's pick now, on the main thread, without the sticky hold; 0 none.
uint64_t Player_ChooseTargetNow(goPlayer* player, int32_t* pointIndex);
/// The secondary table's choice, on the main thread: the same choice with its own candidates
/// and hold, so the automatic choice's block (which a job may be reading) and hold stay as
/// they were. The chosen handle, 0 none; the point index written.
uint64_t Player_ChooseSecondary(goPlayer* player, uint64_t current, int32_t currentPoint, float range,
                                const TargetFilter* filter, int32_t* pointIndex);
/// The automatic choice's range: the player's, else 10 m.
float Player_AutoTargetRange(const goPlayer* player);
/// The secondary table as it stands (tests).
const AutoTargetJob& PlayerJobs_SecondaryBlock();
/// The sight job's block.
struct LineOfSightQuery {
    Vec4 points[kSightPoints];
    Vec4 origin;
    const goGameObject* ignore = nullptr; // the player's object
    goSoldier* tested = nullptr;
    uint64_t testedHandle = 0;
    float testedRadius = 0.0f; // its capsule: the rays stop there
    int32_t pointCount = 0;
    uint8_t visible = 0;
};
/// The creature's target points (its aim points), at most `capacity`; their count. Without an
/// aim-point table the camera target point is the one point.
using TargetPointsFn = int32_t (*)(goSoldier* creature, goSoldier* aimer, Vec4* out, int32_t capacity);
void Targeting_SetTargetPoints(TargetPointsFn fn);

void Player_UpdateAutoTarget(goPlayer* player);
void Player_AgeTargetTimers(goPlayer* player, Vec4 eye, float radius, float dt);
void Player_CheckSightNow(goPlayer* player, goSoldier* creature, Vec4 eye, float radius);
void Player_StartLineOfSightCheck(goPlayer* player, Vec4 eye, goSoldier* creature, float radius);
void Player_StartAutoTargetJob(goPlayer* player, uint64_t keep, int32_t keepPoint, uint64_t start,
                               float range);
void Player_ApplyAutoTargetResult(goPlayer* player);
bool goSoldier_HasLineOfSightTo(goSoldier* self, Vec4 from, goSoldier* creature, float radius);
void AutoTargetJobEntry(tb::Scheduler::JobParams* params, uint64_t block, uint64_t);
void LineOfSightCheck_Run(tb::Scheduler::JobParams* params, uint64_t block, uint64_t);
/// 1: the hit's creature is dead or dying (the ray passes), else 0.
int32_t LineOfSight_IgnoreDeadCreatures(goSoldier* hitCreature);
/// The frame's two steps; the waits of the pending groups.
void PlayerJobs_RunAutoTarget();
void PlayerJobs_FinishAutoTarget();
void PlayerJobs_FinishSightCheck();
/// The blocks as they stand (tests).
const AutoTargetJob& PlayerJobs_AutoTargetBlock();
const LineOfSightQuery& PlayerJobs_SightBlock();
void PlayerJobs_ResetTargeting();

// Threat direction and the off-screen indicators' placement (player_threat.cpp).
struct IndicatorCandidate {
    goSoldier* creature;
    float key; // squared distance to the player
};
/// Appends below 3 entries; else replaces the last entry farther than the new one; sorted.
void OffscreenIndicators_InsertNearest(IndicatorCandidate* list, int32_t* count, goSoldier* creature,
                                       Vec4 playerPos);
/// Where an indicator stands and points: the facing f, the player's direction to the creature
/// d (horizontal), the anchor; writes the indicator's matrix rows.
struct IndicatorPlacement {
    Vec4 direction;
    float distanceFactor;
    Mat44 transform;
};
IndicatorPlacement OffscreenIndicator_Compute(Vec4 facing, Vec4 toCreature, Vec4 anchor, bool attacker,
                                              float scale);
/// The threat direction of the player's creature; writes threatDirection and threatSide.
void Player_UpdateThreatDirection(goPlayer* player);
/// Heading at yaw atan2(f.z, f.x) + add, scaled by |f| (horizontal).
Vec4 Threat_TurnFacing(Vec4 facing, float add);
