// The crank: a progress value between 0 and 1 that a push along an axis moves, with
// acceleration, braking, a maximum speed and snapping stops. It writes the value to an animation
// driver, posts level event 10072 at the notch percentages, plays the speed parameter, the loops
// or clicks and the lock sound, and asks for the "Crank Haptic" rumble while it moves.
//
//   CrankController::Init(&axis, parameters, true, 0.0f);   // when the owner takes the crank
//   axis.input = stick; CrankController::Update(&axis);      // once a frame
//
// The record is the owner's CrankAxis (interactive objects hold two). Progress integrates with
// the crank object's time step, velocity with the main step (time group 0). Main thread.
#pragma once

#include "core/math/vec4.h"
#include "gameobjects/creatures/crank_axis.h"

#include <cstdint>

class goClient;
class goGameObject;
class goSoldier;
namespace dc {
struct tCrankParameters;
struct tCrankMotionSet;
struct tForceFeedback;
} // namespace dc

// eCrankFlags.
constexpr uint16_t kFNoCreatureCollision = 0x1;
constexpr uint16_t kFCrank_NoLock = 0x2;
constexpr uint16_t kFCrank_BiDirectional = 0x4;
constexpr uint16_t kFCrank_RewindToReachedStop = 0x8;
constexpr uint16_t kFCrank_TwoDimensional = 0x10;
constexpr uint16_t kFCrank_DriveAnimation = 0x20;
constexpr uint16_t kFNoTetherAngleBreak = 0x40;
constexpr uint16_t kFOnlyForceFeedbackWhenAttached = 0x80;
constexpr uint16_t kFControlSpaceControls = 0x100;
constexpr uint16_t kFControlsUseRightStick = 0x200;

// State flags (CrankAxis::flags).
constexpr uint16_t kCrankStateNotAtEnd = 0x1;
constexpr uint16_t kCrankStateSetPosition = 0x2;
constexpr uint16_t kCrankStateSetPositionStarted = 0x4;
constexpr uint16_t kCrankStateSettled = 0x8;
constexpr uint16_t kCrankStatePullOnly = 0x10;
constexpr uint16_t kCrankStateRumbleUnheld = 0x20;
constexpr uint16_t kCrankStateNoCreatureCollision = 0x1000;
constexpr uint16_t kCrankStateSetPositionRequested = 0x2000;
constexpr uint16_t kCrankStateSilent = 0x4000;

// Sound flags (CrankAxis::soundFlags).
constexpr uint16_t kCrankSoundKept = 0x40;
constexpr uint16_t kCrankSoundLockDue = 0x80;
constexpr uint16_t kCrankSoundLockPlayed = 0x100;

constexpr int32_t kCrankProgressEvent = 10072;
constexpr int32_t kCrankRumbleMode = 7;

/// What the crank reaches in other modules. A null member takes the default: the sound calls go
/// to the object's sound emitter, the rest are the neutral answers of missing owners (app/seams).
struct CrankHooks {
    void (*postSound)(goClient* emitter, uint64_t eventHash);
    void (*processPending)(goClient* emitter);
    bool (*isPlaying)(goClient* emitter, uint64_t eventHash);
    void (*setSpeed)(goClient* emitter, float speed);
    /// fxBlenderSlot::Start of the rumble slot; null: a frame's contribution of the slot's record
    /// (source tag `mode`) to its blender in each view of the record.
    void (*startRumble)(const dc::tForceFeedback* slot, float weight, int32_t mode, const char* label);
    /// Bit 1 of the object's combined animation player flags; false without an owner.
    bool (*animationLooping)(goGameObject* object);
    /// The object's animation client's driver of the hash (kind 1); null without an owner.
    void* (*findDriver)(goGameObject* object, uint64_t hash);
    /// The creature's animation-state blend input of the side; nothing without an owner.
    void (*blendInput)(goSoldier* creature, uint8_t side, float value);
    /// The largest play time of the object's animation players over their largest clip length;
    /// false (the progress integrates its velocity) without players or clip length.
    bool (*animationProgress)(goGameObject* object, float* progress);
    /// The object's animation rate, its first player at rate 1; nothing without an owner.
    void (*animationRate)(goGameObject* object, float rate);
};
void CrankController_InstallHooks(const CrankHooks* hooks);

/// The choice of ChooseMotion.
struct CrankMotion {
    bool chosen;
    const dc::tCrankMotionSet* motion;
    float target;
    bool decelerate;
};

namespace CrankController {
/// Binds the parameters and the driver; with `apply` a start value (percent above 0, else the
/// side's start point) becomes the progress.
void Init(CrankAxis* c, const dc::tCrankParameters* parameters, bool apply, float initialPercent);
/// One frame with the clock's steps.
void Update(CrankAxis* c);
/// One frame with the given steps: the crank object's and the main one.
void Step(CrankAxis* c, float objectStep, float mainStep);
void ApplyValue(CrankAxis* c, float value);
CrankMotion ChooseMotion(CrankAxis* c, bool held);
/// True while the crank keeps moving.
bool Integrate(CrankAxis* c, const dc::tCrankMotionSet& motion, float target, bool held, bool decelerate,
               bool crossed, bool looping, float mainStep);
/// The stop the progress snaps to (one turn on: s + 1); -1 without.
float FindStop(const CrankAxis* c);
float TestDirection(CrankAxis* c);
Vec4 GetAxis(const CrankAxis* c);
void ReportPercent(CrankAxis* c);
/// The percent that is reported when the progress moved from `last` to `percent`; -1 for none.
int32_t FilterNotch(const dc::tCrankParameters* parameters, int32_t last, int32_t percent);
void UpdateSounds(CrankAxis* c, const dc::tCrankMotionSet& motion);
void FlushSounds(CrankAxis* c);
/// Posts the lock sound when a halt left it due and it has not played since the crank locked.
void PostDueLockSound(CrankAxis* c);
/// The owner lets go of a crank that has just locked and updates it no more (a spent interactive
/// object): its lock sound, due as when a crank halts unheld, is posted now, once.
void LetGoLocked(CrankAxis* c);
void TrackJoint(CrankAxis* c, Vec4 jointWorldPosition);
void BeginSetPosition(CrankAxis* c);
void EndSetPosition(CrankAxis* c);
/// The percent of a progress: 0..100, 99 until the progress is 1; NaN gives 0.
int32_t PercentOf(float progress);
/// trunc(count x progress) within 0..count; NaN gives 0.
int32_t ClickIndex(int32_t count, float progress);
} // namespace CrankController

/// The crank as the interactive objects call it (gameobjects/object_seams.h).
void CrankController_Bind(CrankAxis* axis, TypedHandle object, uint16_t creatureId);
/// Makes the gameobjects' crank calls reach this controller.
void CrankController_InstallIntoObjects();
