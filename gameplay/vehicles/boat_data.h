// The boat's tuning record (tBoatVehicle, component data of the vehicle creature), its docking
// states and the speed-control record. The record comes from a package: its four float lists
// are read only through BoatTables, which keeps them inside the record's package block.
#pragma once

#include "framework/schema/storage.h"
#include "resources/wad_data_view.h"

#include <cstddef>
#include <cstdint>

namespace tb {

enum eBoatDockingState : uint8_t {
    eDocked = 0,
    eEnteringBoatFromDock = 1,
    eInBoat = 2,
    eDockingOnDock = 3,
    eEnteringBoatFromBeach = 4,
    eDockingOnBeach = 5,
    eBeached = 6,
};

struct alignas(8) tBoatVehicle {
    float Mass;
    float MaxSpeed;
    float MaxRotationSpeed; // degrees per second
    float LinearDamping;
    float AngularDamping;
    float LateralDamping;
    float Acceleration;
    float AngularAcceleration; // degrees per second squared
    float BackwardScaling;
    float MinRightStickControlAngle;
    float MaxSpeedChangeRate;
    float MaxRotationSpeedChangeRate;
    float AccelerationChangeRate;
    float AngularAccelerationChangeRate;
    dc::Array<float> ForwardDirectionalScaleSignedTargetSpeedList;
    uint32_t pad0;
    dc::Array<float> ForwardDirectionalScaleAngleList;
    uint32_t pad1;
    dc::Array<float> BackwardDirectionalScaleSignedTargetSpeedList;
    uint32_t pad2;
    dc::Array<float> BackwardDirectionalScaleAngleList;
    float CameraRotationWeight;
    float EnvironmentRotationWeight;
    uint32_t Flags;
    float CenterOfMass[3]; // X, Y, Z in the boat's frame
    uint32_t pad3;
};
static_assert(sizeof(tBoatVehicle) == 144 && alignof(tBoatVehicle) == 8);
static_assert(offsetof(tBoatVehicle, ForwardDirectionalScaleSignedTargetSpeedList) == 56);
static_assert(offsetof(tBoatVehicle, ForwardDirectionalScaleAngleList) == 72);
static_assert(offsetof(tBoatVehicle, BackwardDirectionalScaleSignedTargetSpeedList) == 88);
static_assert(offsetof(tBoatVehicle, BackwardDirectionalScaleAngleList) == 104);
static_assert(offsetof(tBoatVehicle, CameraRotationWeight) == 116);
static_assert(offsetof(tBoatVehicle, EnvironmentRotationWeight) == 120);
static_assert(offsetof(tBoatVehicle, Flags) == 124);
static_assert(offsetof(tBoatVehicle, CenterOfMass) == 128);

struct SpeedControlData {
    float TargetMaxSpeed;
    float TargetMaxRotationSpeed;
    float TargetAcceleration;
    float TargetAngularAcceleration;
    float MaxSpeedChangeRate;
    float MaxRotationSpeedChangeRate;
    float AccelerationChangeRate;
    float AngularAccelerationChangeRate;
};
static_assert(sizeof(SpeedControlData) == 32);

/// One directional table: factor i applies from angle i on. Both lists checked to lie in the
/// package; the table's length is the factor list's, cut to the angle list's when shorter.
struct DirectionalTable {
    const float* factors = nullptr;
    const float* angles = nullptr;
    uint32_t count = 0;
};

struct BoatTables {
    DirectionalTable forward;
    DirectionalTable backward;
};

/// The record's tables as far as `view` holds them; a list outside it reads as empty and a short
/// angle list is logged once.
BoatTables BoatTables_Read(const tBoatVehicle& record, const WadDataView& view);

} // namespace tb
