// The compact questions other code asks a creature about its movement: its coarse movement
// state as a flag word (goSoldier::GetMovementStateFlags), whether it is settled enough for the
// game to be saved (goSoldier::IsSettledForSave, the save-game code's test on the player), which
// vehicle it rides (Vehicle_FindByRider over the vehicle controllers' rider tables), and the
// following of a carrier's joint. Main thread.
//
//   if (player->GetCreature()->IsSettledForSave()) SaveGame_Write(...);
//   goSoldier* boat = Vehicle_FindByRider(rider);          // null: rides nothing
#pragma once

#include <cstdint>

class goSoldier;
class goVehicleController;
namespace ms {
class MoveSystem;
struct ActiveMoveInfo;
} // namespace ms

/// GetMovementStateFlags' bits (-1 in collision mode 0).
constexpr int32_t kMoveStateGrounded = 0x02;  // collision mode 1 or 2
constexpr int32_t kMoveStateMode5 = 0x04;     // collision mode 5
constexpr int32_t kMoveStateMode3 = 0x10;     // collision mode 3
constexpr int32_t kMoveStateMode4 = 0x20;     // collision mode 4
constexpr int32_t kMoveStateEngaged = 0x80;   // a live damage owner, or a speed-override move
constexpr int32_t kMoveStateAttached = 0x100; // carried, a passenger, or in a synchronised move
constexpr int32_t kMoveStateDeadOrDying = 0x200;
constexpr int32_t kMoveStateTargeting = 0x400; // the move system targets a live creature
/// soldierFlags bits read here: 9 carried, 18 settled in collision modes 3 and 4.
constexpr uint32_t kSoldierFlagCarried = 1u << 9;
constexpr uint32_t kSoldierFlagModeSettled = 1u << 18;
/// Move flag 4 of a running move: the active move (it overrides the speed).
constexpr uint32_t kMoveFlagActive = 4;
/// Move data flags: 0x200 blocks (settled in a synchronised move), 0x400000 never settled.
constexpr uint32_t kMoveDataFlagBlocks = 0x200;
constexpr uint32_t kMoveDataFlagNotSettled = 0x400000;
/// The vehicle custom type whose state bytes 4 and 5 keep a rider from being settled.
constexpr int32_t kVehicleCustomTypeUnsettling = 3;

/// The first running move whose flags carry 4 (the active move); null without one.
const ms::ActiveMoveInfo* MoveSystem_FirstActiveMove(const ms::MoveSystem* system);

/// The most riders a vehicle controller's table holds.
constexpr int32_t kVehicleRiderCapacity = 8;
/// The rider table of a vehicle controller: up to its data's rider count of creatures (null:
/// an empty seat).
struct VehicleRiderTable {
    goSoldier* riders[kVehicleRiderCapacity] = {};
    int32_t count = 0; // the data's rider count, at most kVehicleRiderCapacity
};

/// The creature of the first live vehicle controller (in the vehicle controllers' handle list
/// order) whose rider table holds the creature; null when it rides nothing.
goSoldier* Vehicle_FindByRider(const goSoldier* creature);
/// The creature taken out of the rider table of every vehicle controller that lists it (the
/// soldier's destructor).
void Vehicle_RemoveRiderEverywhere(const goSoldier* creature);
/// Seats the rider in the first empty seat of the table; false when the table is full.
bool VehicleRiders_Add(goVehicleController* vehicle, goSoldier* rider);
/// Empties the rider's seat; false when it had none.
bool VehicleRiders_Remove(goVehicleController* vehicle, const goSoldier* rider);
