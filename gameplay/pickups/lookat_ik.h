// The creature look-at stage: the last step of a creature's IK update, which eases a look-at
// weight in and out, turns the wanted look into a yaw and a pitch inside the creature's limits,
// moves them with a neck of limited speed and acceleration, and writes the head and chest-end
// effectors of the rig's IK kit with their weights before one solve. Also the nested enable of
// the look-at by script nodes. Runs on the thread that updates the creature's rig.
//
// The rig (CreatureIKRig) and the look-at system's entries belong to the AI; until they exist
// the stage reads a creature through LookAtCreature and a LookAtRig that its caller fills.
//
//   LookAt_UpdateTargetPoint(&rig, creature);
//   if (LookAt_SolveIK(&rig, creature)) ApplySolvedPose(rig);
#pragma once

#include "core/math/mat44.h"
#include "core/math/quat.h"
#include "shim/humanik/humanik.h"

#include <cstdint>

struct anmSkeleton;

/// Per-creature state of the look-at stage (inside the creature's rig).
struct LookAtIKState {
    uint64_t TargetObject;
    Vec4 LookDirection;
    Vec4 HeadPosition;
    Quat HeadTarget;
    Quat ChestTarget;
    float Weight;
    float ChestInfluence;
    float HeadInfluence;
    float SavedChestInfluence;
    float SavedHeadInfluence;
    float TargetAngleOffset; // degrees
    float HeadRollDamping;
    float HeadPitchDamping;
    float ChestPitchDamping;
    float Yaw; // radians, positive to the creature's left
    float Pitch;
    float TargetYaw;
    float TargetPitch;
    float YawVelocity; // radians per 30 Hz frame
    float PitchVelocity;
    float YawZoneSpeed;
    float PitchZoneSpeed;
    int16_t HeadJointIndex;
    int16_t TargetJointIndex;
    Mat44 TargetMatrix; // only the translation row is read
};

/// The look-at tunings of an entry in the order of the script node's overrides.
enum eLookAtTuning : int32_t {
    kLookAtNeckAngularAccel,
    kLookAtNeckMaxAngularVel,
    kLookAtMaxHeadLeftTurnAngle,
    kLookAtMaxHeadRightTurnAngle,
    kLookAtMaxHeadTiltFwdAngle,
    kLookAtMaxHeadTiltBackAngle,
    kLookAtTargetAngleOffset,
    kLookAtChestInfluence,
    kLookAtHeadInfluence,
    kLookAtHeadRollDamping,
    kLookAtHeadPitchDamping,
    kLookAtChestPitchDamping,
    kLookAtEaseInSpeed,
    kLookAtEaseOutSpeed,
    kLookAtTuningCount
};

/// What the look-at system's query fills for a creature (zeroed when it has no entry).
struct LookAtParams {
    Vec4 TargetPoint;
    Vec4 CameraLookVector;
    uint64_t TargetObject;            // bit 0 clear: none
    float tuning[kLookAtTuningCount]; // eLookAtTuning; angles in degrees, neck in radians per 30 Hz frame
    bool ForcedObjectSet;
    bool CameraLookActive;
};

/// The tSoldier look-at fields the stage and the entries read.
struct LookAtSoldierTuning {
    float MaxHeadLeftTurnAngle;
    float MaxHeadRightTurnAngle;
    float MaxHeadTiltFwdAngle;
    float MaxHeadTiltBackAngle;
    float NeckAngularAccel;
    float NeckMaxAngularVel;
    float HeadLookAtInfluenceFactor;
    float ChestLookAtInfluenceFactor;
    float HeadLookAtRollDamping;
    float HeadLookAtPitchDamping;
    float ChestLookAtPitchDamping;
    float EaseInSpeed;
    float EaseOutSpeed;
    bool UprightHeadTrack;
};

/// A look-at entry's switch and tunings, as the look-at system keeps them per creature.
struct LookAtEntryTuning {
    bool enabled;
    float tuning[kLookAtTuningCount];
};

/// One optional override of tActionEnableLookAt: applies when isNull is 0.
struct LookAtOverride {
    float value;
    uint8_t isNull;
    uint8_t pad[3];
};
static_assert(sizeof(LookAtOverride) == 8);

/// An entry's tunings from the soldier's data (no angle offset).
void LookAtEntry_LoadTuning(LookAtEntryTuning* entry, const LookAtSoldierTuning& soldier);
/// A nested enable: the first (counter 0) enables the entry and applies the set overrides;
/// every enable counts one.
void LookAtEntry_Enable(int32_t* counter, LookAtEntryTuning* entry,
                        const LookAtOverride (&overrides)[kLookAtTuningCount]);
/// Counts one down (never below 0); at 0 an enabled entry is disabled and reloads the soldier's
/// tunings (kept when the creature has none).
void LookAtEntry_Disable(int32_t* counter, LookAtEntryTuning* entry, const LookAtSoldierTuning* soldier);

/// What the look-at stage reads of a creature and its world.
class LookAtCreature {
public:
    virtual ~LookAtCreature() = default;
    virtual bool IsDeadOrDying() = 0;
    /// Fills the params of the creature's entry; leaves them as given (zeroed) without one.
    virtual void QueryParams(LookAtParams* params) = 0;
    virtual Mat44 RootJointWorldMatrix() = 0;
    virtual Mat44 WorldMatrix() = 0;
    virtual Vec4 MoveOffset() = 0;
    /// The creature's tSoldier look-at fields; null without controller data.
    virtual const LookAtSoldierTuning* Soldier() = 0;
    /// The world matrix of the creature's "JOHead1" (joint 0 when missing), from the skeleton's
    /// cache when current.
    virtual Mat44 HeadJointWorldMatrix() = 0;
    /// The world matrix of the creature's own "JOHead1" after the skeleton's world update;
    /// false when the skeleton has no such joint.
    virtual bool UpdatedHeadJointWorldMatrix(Mat44* out) = 0;
    /// The frame step of time group 0 (0: the game is paused).
    virtual float TimeGroup0Step() = 0;
    /// The entry's EaseOutSpeed back to the soldier's (nothing without an entry or a creature).
    virtual void RestoreEntryEaseOut() = 0;

    /// Whether the id names a live object of sub-object kind 0 (bit 0 is checked before).
    virtual bool ResolveTarget(uint64_t target) = 0;
    /// The index of "JOHead1" in the target's skeleton; -1 when it has none (or no skeleton).
    virtual int32_t TargetHeadJoint(uint64_t target) = 0;
    virtual Mat44 TargetJointWorldMatrix(uint64_t target, int32_t joint) = 0;
    /// The world centre of the last of the target's collision clients with its first flag bit
    /// set; false when none is.
    virtual bool TargetCollisionCentre(uint64_t target, Vec4* centre) = 0;
};

/// What the stage reads of the creature's IK rig, and its own state inside it.
struct LookAtRig {
    LookAtIKState lookAt;
    humanik::Character* character;
    humanik::CharacterState* characterState;
    humanik::EffectorSetState* effectors;
    humanik::PropertySetState* properties;
    Vec4 bodyOffset; // the leg step's body translation this frame
    float frameTime; // the last positive frame step, seconds
    bool paused;     // the creature's frame step is 0 or less
};

/// The rig's kit objects (character, its state, effector and property sets) and the look-at
/// state reset: false, with none kept, when the kit has no memory. Destroy takes a rig without.
bool LookAtRig_CreateKit(LookAtRig* rig);
void LookAtRig_DestroyKit(LookAtRig* rig);

void LookAt_ResetState(LookAtIKState* state);
/// HeadJointIndex from the skeleton's joint names ("JOHead1", -1 when absent).
void LookAt_CacheHeadJoint(LookAtRig* rig, const anmSkeleton* skeleton);
/// Refreshes HeadPosition, TargetObject, TargetJointIndex and TargetMatrix.
void LookAt_UpdateTargetPoint(LookAtRig* rig, LookAtCreature* creature);
/// The look-at stage: true when it wrote the effectors and solved this frame.
bool LookAt_SolveIK(LookAtRig* rig, LookAtCreature* creature);
/// q · v · q* with v's fourth lane taken as 0.
void Quat_RotateVector(Vec4* out, Vec4 vector, Quat q);

/// The angle and rotation steps alone (what the benchmark times): from the local direction,
/// the animated head rotation in the model frame and the model frame, the head and chest
/// rotations. Exposed for the benchmark and the tests.
struct LookAtAngleInputs {
    Vec4 localDir;     // normalised
    Quat animatedHead; // head effector rotation in world space
    Mat44 model;
    float dt;
    bool gamePaused;
};
void LookAt_AngleAndRotationSteps(LookAtIKState* state, const LookAtParams& params,
                                  const LookAtAngleInputs& in, Quat* headRotation, Quat* chestRotation);
