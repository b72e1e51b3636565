// tb::Vehicle: the base of the vehicles, each a physics custom client (update group 1) on the
// game object of a vehicle creature beside its rigid body. The physics server activates it with
// its package and calls OnPhysicsStep in phases 0, 1 and 2 of every update, on the main thread.
//
//   tb::VehicleKinds_Register();                          // start-up: the kinds by name
//   if (tb::Vehicle* v = tb::Vehicle::FindActiveOnGameObject(object)) ... // a boat
#pragma once

#include "core/math/mat44.h"
#include "core/math/v3.h"
#include "engine/physics/custom_client.h"

#include <cstdint>

struct PadInputState;

namespace tb {

enum : int32_t { kVehicleCar = 1, kVehicleHelicopter = 2, kVehicleBoat = 3 };
/// The creature control kind a vehicle gives its creature when a vehicle controller takes it:
/// the plain kind (neither player 4 nor AI 8) unless the vehicle sets another.
constexpr uint32_t kVehicleControlKindDefault = 2;
constexpr int32_t kVehicleCustomType = 1;

// Activate, Deactivate and OnPhysicsStep of physics::CustomClient are the vehicle's activation,
// deactivation and Simulate; physics::StepInfo {phase, time, freshTime} is its step record.
class Vehicle : public physics::CustomClient {
public:
    Vehicle(const ClientParmBase* parm, goGameObject* owner);

    int32_t GetCustomType() override { return kVehicleCustomType; }

    virtual void ResetTransform() = 0;
    virtual void PostSimulate(const physics::StepInfo& step) = 0;
    /// A null pad clears the controls; all null releases them.
    virtual void ReadDriverInput(const void* inputMap, const PadInputState* pad, goGameObject* driver) = 0;
    virtual void ResetToLastGood() = 0;
    virtual bool IsSimulationReady(const physics::StepInfo& step) = 0;
    virtual int32_t GetVehicleType() = 0;
    /// Writes `transform` into the body with both velocities zero.
    virtual void ApplyTransform() = 0;

    /// An outside move (a warp): the transform at rest.
    void SetTransformFromOutside(const Mat44& m);

    /// The object's first custom client of update group 1, in its client list order.
    static Vehicle* FindOnGameObject(const goGameObject* object);
    /// FindOnGameObject, only when it is a boat.
    static Vehicle* FindActiveOnGameObject(const goGameObject* object);

    Mat44 transform;
    uint32_t controlKind = kVehicleControlKindDefault;
    V3 linearVelocity;
    V3 angularVelocity; // radians per second
};

/// The custom client kinds by name, in start-up order; only "Boat" is built so far. False when
/// the types table refused one.
bool VehicleKinds_Register();

} // namespace tb
