// The vehicle controller's hold on its rider's controls, the dismount and the vehicle's frame.
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/ai/go_reactive_controller.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_control_systems.h"
#include "gameobjects/creatures/go_creature.h"

// Hands one ws::Controller from a rider's brain to the vehicle and back, and turns its sticks into
// the vehicle's movement while it is held. controlSystem carries the hold: taking sets the
// vehicle's pointer and nulls the rider's, and a vehicle already holding controls refuses another
// set. Update then feeds the held controls through UpdateVehicle before the creature's own update.
// ReleaseControl ends the ride in a fixed order: controls back, dismount move, then the seat
// emptied.
void goVehicleController::TakeControlsFrom(goCreatureController* rider) {
    if (controlSystem != nullptr || rider == nullptr || rider->controlSystem == nullptr) return;
    controlSystem = rider->controlSystem;
    rider->controlSystem = nullptr;
    controlSystem->vehicleTuning = settings != nullptr ? settings->VehicleControls : nullptr;
    (void)ControlSystems_Activate(controlSystem, ws::CS_Vehicle);
}

void goVehicleController::ReturnControlsTo(goSoldier* rider) {
    ws::Controller* controls = controlSystem;
    if (controls == nullptr) return;
    (void)ControlSystems_Activate(controls, ws::CS_Follow);
    // The tuning belongs to this vehicle's settings and was lent by TakeControlsFrom, so it comes
    // off before the controls go elsewhere.
    controls->vehicleTuning = nullptr;
    // A rider without a brain (or holding other controls) leaves them with the pads that own them.
    if (rider != nullptr && rider->brain != nullptr && rider->brain != this &&
        rider->brain->controlSystem == nullptr)
        rider->brain->controlSystem = controls;
    // Dropped whether or not a brain took the controls, so a second call ends at the null check.
    controlSystem = nullptr;
}

void goVehicleController::ReleaseControl() {
    if (controlSystem == nullptr) return;
    goSoldier* rider = GetPassenger(0);
    ReturnControlsTo(rider);
    StartDismount(rider);
    // Out of the seat and off the hull: a rider only unseated would stay fixed to its joint.
    if (rider != nullptr) RemovePassenger(rider);
}

void goVehicleController::StartDismount(goSoldier* rider) {
    if (creature == nullptr || rider == nullptr || rider == creature) return;
    goVehicle_StartDismountMove(creature, rider);
}

void goVehicleController::Update() {
    if (creature == nullptr) return;
    goCreature_UpdatePointOfInterest(creature);
    if (controlSystem != nullptr) UpdateVehicle();
    // Runs after UpdateVehicle so that this frame's stick input is already in the move state, and
    // tests creature again because that call came between.
    if (creature != nullptr) creature->Update();
}

void goVehicleController::UpdateVehicle() {
    ws::Controller* controls = controlSystem;
    if (creature == nullptr || controls == nullptr) return;
    creature->GetWorldMatrix(&controls->creatureWorld);
    // The ground's normal only while it stands or walks on it.
    const bool grounded = creature->attachState == 1 || creature->attachState == 2;
    // Off the ground the up vector falls back to world up, (0, 1, 0).
    const float up[3] = {grounded ? creature->attachValue[0] : 0.0f,
                         grounded ? creature->attachValue[1] : 1.0f,
                         grounded ? creature->attachValue[2] : 0.0f};
    controls->SetUpVector(up);
    UpdateRiderInput();
    goGameObject* object = creature->gameObject;
    // Withheld controls stay held and their sticks are still read above; only the vehicle's
    // control update gets nulls in place of controls, tuning and rider.
    if ((flags & kVehicleFlagControlsWithheld) != 0) {
        goVehicle_ControlUpdate(object, nullptr, nullptr, nullptr);
        return;
    }
    goVehicle_ControlUpdate(object, controls, settings != nullptr ? settings->VehicleControls : nullptr,
                            GetSeatCount() > 0 ? GetPassenger(0) : nullptr);
}

void goVehicleController::UpdateRiderInput() {
    if (creature == nullptr || controlSystem == nullptr) return;
    const ws::ControllerFrame& frame = controlSystem->Frame();
    goMoveInput* input = creature->GetMoveState();
    // The stick's magnitude travels in w: a half-pushed stick pointing along z gives (0, 0, 1,
    // 0.5).
    if (frame.stickMagnitude[0] > 0.0f)
        input->direction = Vec4_Set(frame.stickDirection[0][0], frame.stickDirection[0][1],
                                    frame.stickDirection[0][2], frame.stickMagnitude[0]);
    if (frame.stickMagnitude[1] > 0.0f)
        input->desiredFacing = Vec4_Set(frame.stickDirection[1][0], frame.stickDirection[1][1],
                                        frame.stickDirection[1][2], 0.0f);
    else
        creature->GetFacing(&input->desiredFacing);
    creature->locomotionInput.desiredMove = input->direction;
    input->frameVector = frame.referenceMatrix.r[2];
}
