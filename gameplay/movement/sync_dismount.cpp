// A rider leaving its vehicle: both sides' moves on the dismount event, bound into one
// synchronised move the vehicle creature leads.
#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_pool.h"
#include "gameplay/movement/branches/branch_request.h"
#include "gameplay/movement/branches/branch_select.h"
#include "gameplay/movement/sync_move.h"

namespace ms {

bool SyncMove_StartDismount(goSoldier* vehicle, goSoldier* rider) {
    if (vehicle == nullptr || rider == nullptr || vehicle == rider || vehicle->gameObject == nullptr ||
        rider->gameObject == nullptr)
        return false;
    const uint64_t riderId = GameObjectId_Of(rider->gameObject);
    // Each record chosen without taking the other's: both are idle until the start.
    SyncMove* joiner = SyncMove_RecordForStart(rider, vehicle);
    SyncMove* leader = joiner != nullptr ? SyncMove_RecordForStart(vehicle, rider) : nullptr;
    if (riderId == 0 || leader == nullptr) {
        tb::DebugPrintf("dismount: no synchronised record for the vehicle or its rider\n");
        return false;
    }
    // Chosen only: the start plays the vehicle's, the join the rider's.
    const dc::tBranch* lead =
        MoveRequest_ExecuteEvent(vehicle, rider, kEventVehicleDismount, 0, kExecuteChooseOnly);
    const dc::tBranch* follow =
        MoveRequest_ExecuteEvent(rider, vehicle, kEventVehicleDismount, 0, kExecuteChooseOnly);
    SyncStartDesc start;
    start.request = lead;
    leader->Start(start);
    SyncJoinDesc join;
    join.handle = riderId;
    join.role = 1;
    join.moveName = follow != nullptr && follow->Move != nullptr ? follow->Move->MoveName : 0;
    if (leader->AddParticipant(join) == kSyncAdded) return true;
    leader->Break();
    return false;
}

} // namespace ms
