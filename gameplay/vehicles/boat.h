// tb::Boat: the vehicle the hero rows over water. The physics library does not integrate its
// turning or its height: every phase 0 the boat reads the stick, probes ground and obstacles,
// computes its own velocities (the water model), turns about its pivot and hands the linear
// velocity to the body for the world step; phase 1 moves the creature and riders with it. While
// the creature plays root motion (boarding, leaving, beaching) the boat follows the animation.
// Main thread (the physics server calls its custom clients inside the frame), so the fields and
// globals that scripts set need no atomics.
//
//   Boat* boat = static_cast<Boat*>(Vehicle::FindActiveOnGameObject(object));
//   boat->OnStateChanged(eInBoat);
#pragma once

#include "gameplay/vehicles/boat_data.h"
#include "gameplay/vehicles/boat_host.h"
#include "gameplay/vehicles/vehicle.h"

#include <cstdint>

namespace tb {

constexpr float kBoatDeadZone = 0.1f;

/// A level curve as the steering modes use it.
class BoatCurve {
public:
    virtual ~BoatCurve() = default;
    virtual float Length() const = 0;
    /// The distance along the curve of its closest point to p.
    virtual float ClosestDistance(V3 p) const = 0;
    virtual void PointAt(float distance, V3* point, V3* tangent) const = 0;
};

struct BoatCurveSlot {
    const BoatCurve* curve = nullptr;
    float t = 0;
    V3 point;
    V3 tangent;
    float distanceSq = 0;
};

struct BoatGlobals {
    uint8_t globalSpeedControlActive = 0;
    SpeedControlData globalSpeedControl{};
    uint8_t keepTimeInBoatActive = 0;
    float keepTimeInBoatTimer = 0;
    uint8_t holdingAgainstObstacle = 0; // one for every boat
};
BoatGlobals& Boat_Globals();

class Boat final : public Vehicle {
public:
    static physics::CustomClient* Create(const ClientParmBase* parm, goGameObject* owner);
    static void Destroy(physics::CustomClient* client);
    /// "Boat" with Create and Destroy in the first free entry of the custom client types; true
    /// when its entry is there (a second start-up finds it in place).
    static bool RegisterCustomType();
    /// The boat the player is on: its object's GameObjectId (0 for none).
    static void SetCurrentBoat(const goGameObject* object);
    /// The current boat's object's vehicle while it is still there and a boat; null.
    static Vehicle* FindCurrentBoat();
    Boat(const ClientParmBase* parm, goGameObject* owner);
    ~Boat() override;

    // physics::CustomClient
    bool Activate(physics::ClientArrays* arrays, uint8_t kind) override;
    void Deactivate(physics::ClientArrays* arrays, uint8_t kind) override;
    void OnPhysicsStep(const physics::StepInfo& step) override;

    // tb::Vehicle
    void ResetTransform() override;
    void PostSimulate(const physics::StepInfo&) override {}
    void ReadDriverInput(const void*, const PadInputState*, goGameObject*) override {}
    void ResetToLastGood() override {}
    bool IsSimulationReady(const physics::StepInfo&) override { return true; }
    int32_t GetVehicleType() override { return kVehicleBoat; }
    void ApplyTransform() override;

    bool OnActivate();
    void OnDeactivate();
    void BodyEnteredWorld();
    /// Returns the old state.
    eBoatDockingState OnStateChanged(eBoatDockingState state);
    void SetDockingStateCollision(eBoatDockingState state);
    bool IsBlocked();
    float GetTimeInBoat() const { return timeInBoat; }
    void Simulate(const physics::StepInfo& step);

    // Control (driver input, thrust and torque, steering modes).
    void ReadStickInput();
    float GetDirectionalScale(float x, float y) const;
    float GetTargetSpeed(float x, float y) const;
    void UpdateThrust();
    void UpdateSteeringTorque();
    bool IsGoingForward(float x, float y) const { return GetDirectionalScale(x, y) >= 0; }
    float GetSignedSpeed() const;
    void GetSteeringInput(float* x, float* y) const;
    /// The steering input's length held to [0, 1] (how hard the boat is asked to move).
    float GetSteeringStrength() const;
    void EnableLimitedRotation(const BoatCurve* c0, const BoatCurve* c1, const BoatCurve* c2, float minAngle,
                               float maxAngle);
    void DisableLimitedRotation();
    void EnableForcedTurnAround(const BoatCurve* curve, float maxDistance);
    void DisableForcedTurnAround();
    void EnableForcedDirection(const BoatCurve* curve, float angleThreshold);
    void DisableForcedDirection();
    void EnableAutoRotation(float linearAcceleration, float angularAcceleration);
    void UpdateCurves();
    void UpdateLimitedRotation();
    void UpdateTurnAround(float dt);
    void UpdateForcedDirection();

    // Links.
    const tBoatVehicle* params = nullptr;
    BoatTables tables;
    void* creature = nullptr;
    BoatBody* body = nullptr;

    Mat44 spawnTransform;
    Mat44 dockExitStart, dockExitOffset;
    Mat44 beachStart, beachOffset;

    eBoatDockingState dockingState = eDocked;
    uint8_t pendingBeachTurn = 0;
    V3 savedLinearVelocity, savedAngularVelocity;
    V3 beachPoint, beachDirection;
    int32_t beachSide = 2;
    uint8_t beachPointValid = 0;
    uint8_t shoreLimitActive = 0;
    V3 shoreLimitPoint, shoreLimitNormal;

    float timeInBoat = 0;
    float waterHeight = 0;
    float dampingScale = 1.0f;
    float accelerationScale = 1.0f;
    float thrust = 0;
    float steeringTorque = 0; // degrees per second squared
    int32_t driveDirection = 0;

    SpeedControlData defaultSpeedControl{};
    SpeedControlData overrideSpeedControl{};
    uint8_t overrideSpeedControlActive = 0;
    float currentMaxSpeed = 0;
    float currentMaxRotationSpeed = 0;
    float currentAcceleration = 0;
    float currentAngularAcceleration = 0;

    uint8_t environmentControlEnabled = 1;
    V3 obstacleContactVelocity;
    V3 obstacleNormal; // non-zero: a contact is active
    uint8_t controlEnabled = 1;
    uint8_t activated = 0;
    uint8_t animationDriven = 0;

    uint8_t syncMoveAttached = 0;
    int32_t syncMoveJoint = -1;
    Mat44 syncMoveOffset;
    Mat44 syncMoveJointWorld; // the partner joint's world matrix, set by the synchronised move

    // Driver input.
    float stickX = 0, stickY = 0, stickAbsX = 0;
    float steeringInputX = 0, steeringInputY = 0;

    // Limited rotation.
    BoatCurveSlot curveSlots[3];
    V3 desiredDirection;
    float minAngle = 0, maxAngle = 0;
    float curveProgress = 0;
    uint8_t hasDesiredDirection = 0;
    float angleToDesired = 0;
    uint8_t autoRotating = 0;
    float autoRotationProgress = 0;
    float autoLinearAcceleration = 0, autoAngularAcceleration = 0;

    // Forced turn-around.
    const BoatCurve* turnAroundCurve = nullptr;
    float turnAroundMaxDistance = 0;
    float turnAroundT = 0;
    V3 turnAroundPoint, turnAroundTangent;
    uint8_t outOfRange = 0;
    float turnAroundMaxBackTime = 2.0f;
    float turnAroundMaxTurnTime = 2.0f;
    float turnAroundFineAngle = 5.0f;
    int32_t turnAroundMode = 0;
    float backTime = 0, turnTime = 0;
    uint8_t facingCurve = 0;
    const BoatCurve* endPointCurve = nullptr; // the curve the cached end point belongs to
    V3 turnAroundEndPoint;

    // Forced direction.
    V3 forcedDirection;
    float forcedAngleThreshold = 0;
    int32_t forcedDirectionMode = 0;
    float angleToForced = 0;

private:
    bool bodyEntered_ = false;
    BoatRootMotion rootMotion_;

    void Step(const physics::StepInfo& step, const Mat44& bodyMatrix);
    void RampSpeedControl(float dt);
    void WaterModel(float dt, const Mat44& m, V3* v, V3* w);
    void ObstacleStep(float dt, const Mat44& m, V3* v, V3* w);
    void LimitedRotationStep(float dt, const Mat44& m, V3* v, V3* w);
    void AngularStep(float dt, const Mat44& m, V3 v, V3* w) const;
    void LinearStep(float dt, const Mat44& m, V3* v) const;
    /// False when no contact is active afterwards.
    bool ObstacleProbe(float dt, const Mat44& m, V3* v, V3* w, bool* madeNow);
    void SyncCreature(bool teleport, float dt);
    void ProbeGround(const physics::StepInfo& step);
    void ClearSteeringState();
    V3 TurnAroundEndPoint();
    void ProjectOnCurve(const BoatCurve* curve, V3 position, BoatCurveSlot* slot) const;
};

/// The stick-angle damping tweak and the per-sixtieth damping, exposed for the tables of tests.
float Boat_DampingFactor(float damping, float dt);
/// |v| limit of the shore: 8 m/s far off, 3 at the point; a negative result stops the boat.
float Boat_ShoreSpeedLimit(V3 lookAhead, V3 limitPoint, V3 limitNormal);

/// The steering strength of the boat on a vehicle's game object; 0 when it carries none.
float Boat_SteeringStrengthOn(const goGameObject* object);

} // namespace tb
