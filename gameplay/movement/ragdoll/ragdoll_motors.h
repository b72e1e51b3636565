// Ragdoll joint motors: one motor per joint resource whose first body is in the ragdoll, its
// physics joints made and removed as the bodies are motorised, the target orientation clamped by
// the joint's limits, its strength, and the correction passes over the motor joints. The
// physics joints are reached through RagdollMotorJoints; RagdollMotorJoints_Physics makes them
// in a physics world (a limit joint by the resource's kind and a pose-drive motor joint).
//
//   int32_t count = RagdollMotors_Build(motors, capacity, resources, n, bodies, bodyCount);
//   RagdollMotors_Update(driver, 1.0f, motors, count, bodies, weights, poses, 1.0f, true, joints);
//   RagdollMotors_Correct(driver, motors, count, bodies, weight);
#pragma once

#include "engine/physics/physicsworld.h"

#include "core/math/mat44.h"
#include "core/math/quat.h"

#include <cstdint>

struct anmSkeleton;
namespace dc {
struct tRagdollParameters;
struct tRagdollGroundPushBehavior;
} // namespace dc

/// A joint of the ragdoll's package (resource type 15, subtype 3).
struct RagdollJointResource {
    uint8_t kind = 0;     // 0 hinge, 1 swing-twist, 2 and 3 limit block only
    float limits[4] = {}; // hinge: minimum and maximum angle; swing-twist: twist min, max, swing min, max
    Mat44 frames[2] = {Mat44_Identity(), Mat44_Identity()};
    uint32_t bodies[2][4] = {}; // identifiers of body A and body B
};

/// One ragdoll body the motors may join: its identifier and whether its part is motorised.
struct RagdollMotorBody {
    uint32_t id[4] = {};
    uint8_t motorised = 0; // bit 0 of the body part's data
    uint8_t simulated = 0;
    float massTerm = 1.0f;     // used without a physics body
    float offsetLength = 0.0f; // length of the body's offset vector from its joint
    int32_t kind = 0;          // body-part kind (the correction's rate)
    int32_t joint = -1;        // the body's skeleton joint, −1 none
    physics::PhysicsWorldHandle world = nullptr;
    uint32_t rigidId = 0;
};

constexpr int32_t kRagdollMotorReady = 7;
struct RagdollMotor {
    uint8_t kind = 0;
    float limits[4] = {};
    const RagdollJointResource* resource = nullptr;
    int32_t bodyA = -1, bodyB = -1; // −1: not in the ragdoll
    float length = 0.0f;
    float minTwist = 0.0f, maxTwist = 0.0f, minSwing = 0.0f, maxSwing = 0.0f; // radians
    int32_t state = 0;
    int32_t jointHandle[2] = {-1, -1}; // the limit joint and the motor joint
    float maxForce = 3.0f;
    Mat44 frames[2] = {Mat44_Identity(), Mat44_Identity()}; // body A's and body B's joint frames
    Mat44 rest = Mat44_Identity(); // A's joint world × B's joint world⁻¹ when the motor was built
    Quat target = Quat_Identity();

    void Init();
};

/// What the motors ask of the physics world for the ragdoll's joints.
struct RagdollMotorJoints {
    /// RagdollJoint_Create between the two bodies' rigid bodies; a handle, or −1.
    int32_t (*create)(void* user, const RagdollMotor& motor, int32_t descriptor);
    void (*remove)(void* user, int32_t handle);
    void (*setActive)(void* user, int32_t handle, bool active);
    void* user;
    /// The motor joint's target orientation and strength; may be null.
    void (*setTarget)(void* user, int32_t handle, Quat target, float maxForce) = nullptr;
};

/// The motors' global tuning (shipped defaults) and the frame's blend and correction switches.
struct RagdollMotorDriver {
    float fullWeightStrength = 2.0f;
    float zeroWeightStrength = 0.6f;
    uint8_t motorsEnabled = 1;
    uint8_t onlyWhileNotBlending = 1;
    uint8_t scaleRows = 0;
    float blendTargets = 0.05f;          // the blend time
    float blendTargetsWithOption = 0.5f; // the blend time with the creature's option bit 3
    float blend = 0.0f;                  // the creature's blend value (RagdollMotorBlend_Value)
    uint8_t correct = 1;                 // the motor set's correction switch
    uint8_t forceCorrection = 0;
    float correctionTime = 1.0f / 30.0f; // the motor set's first word: the velocity pass's time
};

/// The physics world the joints are made in and the ragdoll's bodies.
struct RagdollPhysicsJoints {
    physics::PhysicsWorldHandle world = nullptr;
    const RagdollMotorBody* bodies = nullptr;
    int32_t bodyCount = 0;
};
/// The physics joint of a motor's descriptor between its bodies: descriptor 0 the limit joint
/// (hinge, swing-twist, else a ball joint), descriptor 1 the pose-drive motor; the two bodies
/// stop colliding while the joint exists. −1 when refused.
int32_t RagdollJoint_Create(const RagdollPhysicsJoints& physics, const RagdollMotor& motor,
                            int32_t descriptor);
RagdollMotorJoints RagdollMotorJoints_Physics(RagdollPhysicsJoints* physics);

/// Motors for the resources whose body A is found (at most `capacity`); kinds above 3 are
/// skipped with a log line. Each motor is initialised; its rest transform comes from the
/// skeleton's joints of its two bodies (identity without a skeleton or either joint).
int32_t RagdollMotors_Build(RagdollMotor* motors, int32_t capacity, const RagdollJointResource* resources,
                            int32_t resourceCount, const RagdollMotorBody* bodies, int32_t bodyCount,
                            anmSkeleton* skeleton = nullptr);
/// Joint A's world matrix times the inverse of joint B's: the skeleton's cached matrices when its
/// cache is current, else computed along the chains. Identity when either joint is outside it.
Mat44 RagdollMotor_RelativeJointTransform(anmSkeleton* skeleton, int32_t jointA, int32_t jointB);

/// The motors' blend after a hand-over: the blend value runs from 1 down to 0 over the blend time;
/// while it is above 0 the limit joints stay inactive when motors drive only while not blending.
struct RagdollMotorBlend {
    float time = 0.0f;
    float timer = 0.0f;
};
constexpr uint8_t kRagdollOptionLongBlend = 0x08; // the creature's option bit 3
constexpr uint8_t kRagdollOptionMotors = 0x10;    // bit 4: motors driven at all
/// Starts the blend: the driver's blend time, the longer one with option bit 3.
void RagdollMotorBlend_Start(RagdollMotorBlend* blend, const RagdollMotorDriver& driver, uint8_t option);
/// Runs the timer down by dt (a negative or non-finite step counts as 0); the new value.
float RagdollMotorBlend_Step(RagdollMotorBlend* blend, float dt);
/// timer / time in 0..1; 0 once run out or never started.
float RagdollMotorBlend_Value(const RagdollMotorBlend& blend);

/// A creature's motor rows as the output record carries them.
struct RagdollMotorRows {
    float rows[11] = {};
    uint32_t word = 0;
};
/// The row set the sign of the creature's option byte picks: the second for a negative byte.
const RagdollMotorRows& RagdollMotors_PickRows(const RagdollMotorRows sets[2], int8_t option);
/// The ground-push tuning copied into the creature's parameter block (where the behaviours take
/// it from while no ground push runs).
void RagdollMotors_CopyGroundTuning(dc::tRagdollParameters* creature,
                                    const dc::tRagdollGroundPushBehavior& tuning);
/// The descriptor's joint made when its handle is −1 (never without body B), then its active
/// byte set.
void RagdollMotor_UpdateJoint(RagdollMotor* motor, int32_t descriptor, bool active,
                              const RagdollMotorJoints& joints);
/// Both joints removed, handles back to −1.
void RagdollMotor_RemoveJoints(RagdollMotor* motor, const RagdollMotorJoints& joints);
/// The per-frame pass: motors of motorised bodies, one of them simulated, with the creature's
/// motor option keep their limit joint and are driven; the others lose both joints. `weights`
/// and `poses` are per motor and may be null (1 and the identity).
void RagdollMotors_Update(const RagdollMotorDriver& driver, float strengthFactor, RagdollMotor* motors,
                          int32_t count, const RagdollMotorBody* bodies, const float* weights,
                          const Mat44* poses, float weightSign, bool motorOption,
                          const RagdollMotorJoints& joints);
/// One motor's frame: the target orientation (clamped by the limits when asked), the strength,
/// the motor joint kept and its target written. Nothing unless the motor can be driven.
void RagdollMotor_Drive(const RagdollMotorDriver& driver, RagdollMotor* motor, const RagdollMotorBody& bodyB,
                        const RagdollMotorBody& bodyA, const Mat44& pose, float strengthFactor, float weight,
                        float weightSign, bool applyLimits, const RagdollMotorJoints& joints);
/// The target orientation alone: (A × pose) × B⁻¹ in the joint frames, clamped when asked.
Quat RagdollMotor_Target(const RagdollMotor& motor, const Mat44& bodyAWorld, const Mat44& bodyBWorld,
                         const Mat44& pose, bool applyLimits);
/// The correction passes over the motor joints (up to the first motor without one): the error
/// measured when `weight` > 0, the snap pass and the velocity pass by their thresholds.
/// Returns the error (0 when not measured).
float RagdollMotors_Correct(const RagdollMotorDriver& driver, const RagdollMotor* motors, int32_t count,
                            const RagdollMotorBody* bodies, float weight);

/// The twist about X clamped to [minimum, maximum] and the rotation about X rebuilt.
bool RagdollMotor_ClampHinge(const RagdollMotor& motor, const Mat44& relative, Mat44* out);
/// Swing and twist clamped to their ranges; true when either changed (else the input is copied).
bool RagdollMotor_ClampSwingTwist(const RagdollMotor& motor, const Mat44& relative, Mat44* out);
/// |sign| × mass term × length × ((1 − w)·0.6 + w·2.0) × factor × weight, w the weight in 0..1.
float RagdollMotor_Strength(float massTerm, float length, float factor, float weight, float weightSign,
                            float fullStrength = 2.0f, float zeroStrength = 0.6f);
/// Whether a motor is driven this frame (mended: a motor without body B never is).
bool RagdollMotor_CanDrive(const RagdollMotor& motor);

/// Which correction passes run for a measured joint error (thresholds 0.3 and 0.08).
void RagdollMotors_CorrectionPasses(float error, bool forced, bool* first, bool* second);
