// Ragdoll joint motors: one motor per joint resource whose first body is in the ragdoll, its
// physics joints made and removed as the bodies are motorised, the target orientation clamped by
// the joint's limits, its strength, and the correction passes' thresholds. The physics joints
// are reached through RagdollMotorJoints (the ragdoll client owns the bodies).
//
//   int32_t count = RagdollMotors_Build(motors, capacity, resources, n, bodies, bodyCount);
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

/// A joint of the ragdoll's package (resource type 15, subtype 3).
struct RagdollJointResource {
    uint8_t kind = 0;      // 0 hinge, 1 swing-twist, 2 and 3 limit block only
    float limits[4] = {};  // hinge: minimum and maximum angle; swing-twist: twist min, max, swing min, max
    Mat44 frames[2] = {Mat44_Identity(), Mat44_Identity()};
    uint32_t bodies[2][4] = {}; // identifiers of body A and body B
};

/// One ragdoll body the motors may join: its identifier and whether its part is motorised.
struct RagdollMotorBody {
    uint32_t id[4] = {};
    uint8_t motorised = 0; // bit 0 of the body part's data
    uint8_t simulated = 0;
    float massTerm = 1.0f;
    float offsetLength = 0.0f; // length of the body's offset vector from its joint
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

    void Init();
};

/// What the motors ask of the physics world for the ragdoll's joints.
struct RagdollMotorJoints {
    /// RagdollJoint_Create between the two bodies' rigid bodies; a handle, or −1.
    int32_t (*create)(void* user, const RagdollMotor& motor, int32_t descriptor);
    void (*remove)(void* user, int32_t handle);
    void (*setActive)(void* user, int32_t handle, bool active);
    void* user;
};

/// Motors for the resources whose body A is found (at most `capacity`); kinds above 3 are
/// skipped with a log line. Each motor is initialised.
int32_t RagdollMotors_Build(RagdollMotor* motors, int32_t capacity, const RagdollJointResource* resources,
                            int32_t resourceCount, const RagdollMotorBody* bodies, int32_t bodyCount);
/// The descriptor's joint made when its handle is −1 (never without body B), then its active
/// byte set.
void RagdollMotor_UpdateJoint(RagdollMotor* motor, int32_t descriptor, bool active, const RagdollMotorJoints& joints);
/// Both joints removed, handles back to −1.
void RagdollMotor_RemoveJoints(RagdollMotor* motor, const RagdollMotorJoints& joints);
/// The per-frame pass: motors of motorised, simulated bodies keep their joints; the others lose them.
void RagdollMotors_Update(RagdollMotor* motors, int32_t count, const RagdollMotorBody* bodies, bool motorOption,
                          bool motorsEnabled, const RagdollMotorJoints& joints);

/// The twist about X clamped to [minimum, maximum] and the rotation about X rebuilt.
bool RagdollMotor_ClampHinge(const RagdollMotor& motor, const Mat44& relative, Mat44* out);
/// Swing and twist clamped to their ranges; true when either changed (else the input is copied).
bool RagdollMotor_ClampSwingTwist(const RagdollMotor& motor, const Mat44& relative, Mat44* out);
/// |sign| × mass term × length × ((1 − w)·0.6 + w·2.0) × factor × weight, w the weight in 0..1.
float RagdollMotor_Strength(float massTerm, float length, float factor, float weight, float weightSign);
/// Whether a motor is driven this frame (mended: a motor without body B never is).
bool RagdollMotor_CanDrive(const RagdollMotor& motor);

/// Which correction passes run for a measured joint error (thresholds 0.3 and 0.08).
void RagdollMotors_CorrectionPasses(float error, bool forced, bool* first, bool* second);
