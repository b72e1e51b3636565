// What creature motion jobs use to probe the ground and stand on moving bodies: the sampled
// motion of a rigid body over one step (start and predicted pose, velocities) with its queries,
// the ground probe's parameter block and the body filter the probe gives the broadphase cast.
// Pure functions over the values they are given; any thread (the motion jobs' workers).
#pragma once

#include "core/math/mat44.h"
#include "core/math/quat.h"

#include <cstdint>

/// A body's motion over one time step.
struct RigidMotionSample {
    Vec4 position;
    Vec4 predictedPosition; // position + step x linear velocity
    Quat orientation;
    Quat predictedOrientation; // the orientation at the end of the step
    Vec4 linearVelocity;       // w 0
    Vec4 angularVelocity;      // w 0
    float timeStep;            // seconds
};

/// Two body-local points and the motion of their body.
struct BodyPointPair {
    Vec4 a;
    Vec4 b;
    RigidMotionSample motion;
};

/// The sample of a rigid state (world position, orientation, linear and angular velocity) over
/// the step: the predicted orientation turns by the angular velocity over the step (a squared
/// length below 1.175494e-38 counts as none).
void RigidMotionSample_FromState(RigidMotionSample* out, Vec4 position, Quat orientation, Vec4 linearVelocity,
                                 Vec4 angularVelocity, float timeStep);
/// False only when both velocities are exactly zero in all four lanes.
bool RigidMotionSample_IsMoving(const RigidMotionSample& sample);
/// linear velocity + angular velocity x (R(orientation) . point).
void RigidMotionSample_PointVelocity(const RigidMotionSample& sample, Vec4* out, Vec4 localPoint);
/// The pose at x: the rotation slerped with x as it is, the translation with x clamped to
/// [0, 1].
void RigidMotionSample_TransformAt(const RigidMotionSample& sample, Mat44* out, float x);
/// Rows: the pose at x applied to A and to B, and the point velocity of A.
void BodyPointPair_At(Vec4 out[3], float x, const BodyPointPair& pair);

/// The creature's probe tuning as the motion jobs read it.
struct GroundProbeTuning {
    float radius;
    float stepHeight;
    float upperValue;
    float lowerValue;
    float valueA;
    float valueB;
    int32_t count;
    float stopAngle; // degrees; negative: no stop angle
};

/// The ground probe's parameter block.
struct GroundProbeParams {
    uint32_t collisionFilter;
    float radius; // the probe starts radius + 0.1 above the creature
    float maxStepHeight;
    float minStepHeight;
    float epsilon;
    float upperBound;
    float lowerBound;
    float boundRatio;
    float valueA;
    float valueB;
    int32_t count;
    float cosStopAngle;
};
/// How far above the creature the probe starts over its radius.
constexpr float kGroundProbeStartAbove = 0.1f;

/// The block from the tuning and the collision owner's filter word.
void GroundProbeParams_Init(GroundProbeParams* out, const GroundProbeTuning& tuning, uint32_t ownerFilter);

/// The probing creature and what the filter asks of the world about a candidate's objects.
struct GroundProbeContext {
    const void* creatureObject; // the probing creature's game object
    /// Whether the object is a creature whose controller accepts the candidate body with a and
    /// b; null: no controller accepts.
    bool (*controllerAccepts)(const void* object, const void* candidate, uint32_t a, uint32_t b);
    /// The next object along the object's links (its parent); null at the end.
    const void* (*nextLink)(const void* object);
};
/// A broadphase candidate: its filter record's owner group (-1: none) and its game object.
struct GroundProbeCandidate {
    int32_t ownerGroup;
    const void* object;
    const void* body; // handed to the acceptance query
};
/// 1: ignore the candidate (an owned body no controller accepts, the creature itself or an
/// object attached to it), 0: it takes part.
int32_t GroundProbe_BodyFilter(const GroundProbeContext& probe, const GroundProbeCandidate& candidate,
                               uint32_t a, uint32_t b);
