// Collision shortening: the blended camera is pulled in along the line to its pivot when
// geometry lies between the pivot and the near plane, and let out again smoothly when the space
// frees. Two probes sweep the near plane: the soft one (radius 0.25, eased by the damping) and
// the hard one (the near plane's corner radius, clamping at once). The same step lifts the
// camera over a player it comes too close to, measures the room left for camera behaviours and
// marks creatures the near plane touches. Main thread; the soft sweep may run as one job.
//
//   camera::CollisionState state;          // the blender's, across frames
//   state.Prepare(orbit, subject, facingYaw);
//   state.Shorten(&orbit, &cameraMatrix, dt, photoMode);
#pragma once

#include "core/math/mat44.h"
#include "engine/physics/collision_query.h"
#include "gameplay/camera/camera_frame.h"

#include <cstdint>

class goGameObject;

namespace camera {

/// What the shortening asks of the creature code and the physics world: unset entries answer
/// no (nothing linked, no creature, no overlap mark).
struct CollisionAnswers {
    /// The filter callback: true when the candidate's creature lists the subject among its
    /// linked objects.
    bool (*linkedToSubject)(goGameObject* candidate, goGameObject* subject) = nullptr;
    /// The attachment parent to ignore for the subject (mode 2 or 3, or mode 4 with its first
    /// flag bit), or null.
    goGameObject* (*ignoredParent)(goGameObject* subject) = nullptr;
    /// A creature whose collision overlaps the near plane: its camera-overlap mark set to 2 and,
    /// the first time, its object told. False when the object has no creature.
    bool (*markNearCreature)(goGameObject* object) = nullptr;
};
CollisionAnswers& Collision_Answers();

/// The tuning values of "CAM_Globals" the shortening reads (all 0 without the globals).
struct CollisionTuning {
    float damping = 0.0f; // `CollisionDamping`
    float capsuleRadius = 0.0f;
    float capsuleHeight = 0.0f;
    float capsuleSlopeBase = 0.0f;
    float capsuleSlopeTop = 0.0f;
    float maxBehaviourDisplacement = 0.0f;
};
CollisionTuning CollisionTuning_FromGlobals();

/// current + (target − current)(1 − D^(dt × 60)), D the damping (the power is 0 when D is 0);
/// current when dt < 1e-6.
float CollisionDamp(float current, float target, float dt, float damping);
/// The filter callback of every shortening query (the filter's user data is the state).
int IgnoreLinkedCreature(const collision::QueryFilter* filter, CollisionClient* client, goGameObject* object,
                         const collision::QueryFilter* same);

struct CollisionState {
    float Offset = 0.0f;
    float AppliedDistance = 0.0f;
    Vec4 LastCameraPosition = Vec4_Zero();
    float BehaviourRoom = 1.0f;
    float RotationSpeed = 0.0f;
    collision::QueryFilter Filter{};
    goGameObject* Subject = nullptr;
    float Near = 0.0f;
    float NearHalfWidth = 0.0f;
    float NearHalfHeight = 0.0f;
    float NearCornerRadius = 0.0f;
    Vec4 SweepOrigin = Vec4_Zero();
    CollisionTuning Tuning; // refreshed by the blender each frame

    CollisionState() { Reset(); }
    void Reset();
    /// The filter, the near-plane sizes of the main view and the sweep origin (pivot + 0.25 ×
    /// the facing direction).
    void Prepare(const Orbit& orbit, goGameObject* subject, float facingYaw);
    /// The near-plane sizes given directly (Prepare takes them from view 1).
    void SetNearPlane(float nearDistance, float tanHalfX, float tanHalfY);
    /// The soft and hard sweeps and the new applied distance; true while shortened.
    bool Shorten(Orbit* orbit, Mat44* camera, float dt, bool photoMode);
    /// The camera at AppliedDistance from the sweep origin (a shortening below 0.001 snaps).
    void Apply(Orbit* orbit, Mat44* camera);
    /// Whether the camera at c must be lifted over the joint j; the lifted position.
    bool PlayerCapsule(Vec4 c, float yaw, Vec4 j, float scale, Vec4* lifted);
    void MeasureBehaviourRoom(const Mat44& camera);
    bool MarkNearCreatures(const Mat44& camera);
};

} // namespace camera
