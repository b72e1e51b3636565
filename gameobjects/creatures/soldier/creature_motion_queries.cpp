/*
 * Answers questions about a soldier's movement from its collision mode, flag words, move system
 * and the vehicles' rider tables, and also edits those tables and moves a carried soldier with its
 * carrier. A soldier's own flags say that it rides, while the tables say on which vehicle; the
 * save test needs both to agree. Vehicles are found by walking the live handles of their
 * controller type, so a rider's vehicle is searched for on each query.
 */
#include "gameobjects/creatures/soldier/creature_motion_queries.h"

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/ai/go_reactive_controller.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_query_seams.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/seams.h"

namespace {

// No active move reads as 0, so a test for a flag that must be absent passes and a test for one
// that must be present fails.
uint32_t ActiveMoveDataFlags(const ms::MoveSystem* system) {
    const ms::ActiveMoveInfo* active = MoveSystem_FirstActiveMove(system);
    return active != nullptr && active->move != nullptr ? active->move->Flags : 0u;
}

/// A live soldier handle whose entry holds a creature.
bool HoldsCreature(TypedHandle handle) {
    return handle != 0 && goCreature::Resolve(handle) != nullptr;
}

bool IsCarriedOrPassenger(const goSoldier* soldier) {
    return (soldier->soldierFlags & kSoldierFlagCarried) != 0 ||
           (soldier->stateWord & kCreatureStatePassenger) != 0;
}

VehicleRiderTable* RidersOf(goVehicleController* vehicle) {
    return vehicle != nullptr ? &vehicle->riders : nullptr;
}

/// Calls fn for every live vehicle controller in the handle list's order until it answers true;
/// the controller it stopped at, or null.
template <typename Fn> goVehicleController* ForEachVehicle(Fn fn) {
    const uint32_t tag = goVehicleController_Handles().tag;
    if (tag == 0) return nullptr;
    // The static buffer is shared by all walks with the same callback type, so fn must not start
    // its own walk again from inside.
    static TypedHandle handles[kTypedHandleTableSize];
    const int32_t count = TypedHandle_CollectOfTag(tag, handles, kTypedHandleTableSize);
    for (int32_t i = 0; i < count; ++i) {
        // Each handle is resolved just before its use, so a controller that went away earlier in
        // the walk is skipped.
        auto* vehicle = static_cast<goVehicleController*>(TypedHandle_Resolve(handles[i]));
        if (vehicle != nullptr && fn(vehicle)) return vehicle;
    }
    return nullptr;
}

// Empty seats are null and would match a null creature, so callers rule out null first.
bool Seats(const goVehicleController* vehicle, const goSoldier* creature) {
    const VehicleRiderTable& table = vehicle->riders;
    for (int32_t seat = 0; seat < table.count; ++seat)
        if (table.riders[seat] == creature) return true;
    return false;
}

} // namespace

const ms::ActiveMoveInfo* MoveSystem_FirstActiveMove(const ms::MoveSystem* system) {
    if (system == nullptr) return nullptr;
    for (int32_t i = 0; i < system->activeList.count; ++i) {
        const ms::ActiveMoveInfo* info = system->activeList.items[i];
        if (info != nullptr && (info->moveFlags & kMoveFlagActive) != 0) return info;
    }
    return nullptr;
}

int32_t goSoldier::GetMovementStateFlags() {
    // -1 has all bits set, so a caller must compare with -1 before it tests single bits.
    if (collisionMode == 0) return -1;
    int32_t flags = 0;
    switch (collisionMode) {
    case 1:
    case 2:
        flags |= kMoveStateGrounded;
        break;
    case 3:
        flags |= kMoveStateMode3;
        break;
    case 4:
        flags |= kMoveStateMode4;
        break;
    case 5:
        flags |= kMoveStateMode5;
        break;
    default:
        break;
    }
    const bool speedMove = MoveSystem_FirstActiveMove(moveSystem) != nullptr;
    if (HoldsCreature(damageOwner) || speedMove) flags |= kMoveStateEngaged;
    if (IsCarriedOrPassenger(this) || msSyncMove_IsParticipant(this)) flags |= kMoveStateAttached;
    if (IsDeadOrDying()) flags |= kMoveStateDeadOrDying;
    // The bits add up: a living soldier in mode 1 that is carried and targets a live creature,
    // with no damage owner or active move, gives 0x02 | 0x100 | 0x400 = 0x502.
    if (moveSystem != nullptr && HoldsCreature(moveSystem->target.handle)) flags |= kMoveStateTargeting;
    return flags;
}

bool goSoldier::IsSettledForSave() {
    // 1-2. Not reset this frame, not hidden, in a mode that settles.
    if ((soldierFlags & kSoldierFlagCollisionReset) != 0 || (stateWord & kCreatureStateHidden) != 0)
        return false;
    if (collisionMode == 0) return false;
    // Modes 3 and 4 pass only with their settled bit; the other non-zero modes need no such bit.
    if ((collisionMode == 3 || collisionMode == 4) && (soldierFlags & kSoldierFlagModeSettled) == 0)
        return false;
    // 3-4. Not held by a freeze, alive.
    if (FreezeStates_FindHolding(&freeze) != nullptr) return false;
    if (IsDeadOrDying()) return false;
    // 5. A rider's vehicle must still know it.
    goSoldier* vehicle = nullptr;
    const bool rides = IsCarriedOrPassenger(this);
    if (rides) {
        vehicle = Vehicle_FindByRider(this);
        // The flags claim a ride that no rider table confirms, so the two are out of step and the
        // state is not fit to save.
        if (vehicle == nullptr) return false;
    }
    // 6-7. The active move.
    if (!rides && msSyncMove_IsParticipant(this) &&
        (ActiveMoveDataFlags(moveSystem) & kMoveDataFlagBlocks) == 0)
        return false;
    // This applies to riders too, who skip the check above. Without an active move the flags are
    // 0: this test then passes, while a participant in a synchronised move that does not ride has
    // already been refused.
    if ((ActiveMoveDataFlags(moveSystem) & kMoveDataFlagNotSettled) != 0) return false;
    // 8. A vehicle of custom type 3 in its states 4 and 5.
    if (vehicle != nullptr) {
        const int32_t state = tbVehicle_StateOfType3(vehicle);
        if (state == 4 || state == 5) return false;
    }
    return true;
}

goSoldier* Vehicle_FindByRider(const goSoldier* creature) {
    if (creature == nullptr) return nullptr;
    goVehicleController* vehicle =
        ForEachVehicle([creature](goVehicleController* v) { return Seats(v, creature); });
    return vehicle != nullptr ? vehicle->creature : nullptr;
}

void Vehicle_RemoveRiderEverywhere(const goSoldier* creature) {
    if (creature == nullptr) return;
    ForEachVehicle([creature](goVehicleController* v) {
        // VehicleRiders_Remove clears one seat per call, and VehicleRiders_Add does not look
        // whether the rider is already seated, so one creature can hold several seats.
        while (VehicleRiders_Remove(v, creature)) {
        }
        // Answering false keeps the walk going to the remaining vehicles.
        return false;
    });
}

bool VehicleRiders_Add(goVehicleController* vehicle, goSoldier* rider) {
    VehicleRiderTable* table = RidersOf(vehicle);
    if (table == nullptr || rider == nullptr) return false;
    for (int32_t seat = 0; seat < table->count; ++seat) {
        // Seats keep their index: removal leaves a null gap and the next rider takes the lowest
        // one, so A, null, C becomes A, D, C.
        if (table->riders[seat] != nullptr) continue;
        table->riders[seat] = rider;
        return true;
    }
    return false;
}

bool VehicleRiders_Remove(goVehicleController* vehicle, const goSoldier* rider) {
    VehicleRiderTable* table = RidersOf(vehicle);
    if (table == nullptr || rider == nullptr) return false;
    for (int32_t seat = 0; seat < table->count; ++seat) {
        if (table->riders[seat] != rider) continue;
        table->riders[seat] = nullptr;
        return true;
    }
    return false;
}

void goSoldier::FollowCarrierJoint() {
    if (gameObject == nullptr) return;
    // With no joint (-1) or no skeleton, localTransform keeps its earlier value and is still
    // applied below.
    if (carrierJoint != -1 && gameObject->skeleton != nullptr) {
        Mat44 joint;
        anmSkeleton_GetJointWorldMatrix(gameObject->skeleton, carrierJoint, &joint);
        Mat44_InverseAffine(&localTransform, joint);
    }
    Mat44 objectWorld;
    gameObject->transform.GetWorldMatrix(&objectWorld);
    Mat44 orthonormal;
    Mat44_Orthonormalize(&orthonormal, objectWorld);
    // Taken before the new matrix is set, so this is where the object stood before the present
    // step.
    placedPosition = orthonormal.r[3];
    Mat44 parentWorld;
    gameObject->transform.node.GetParentWorldMatrix(&parentWorld, true);
    Mat44 world;
    // The result goes into the middle argument.
    Mat44::Mul(localTransform, world, parentWorld);
    SetObjectWorldMatrix(world);
    // Read again because objectWorld still holds the matrix from before the move. The delta must
    // be formed before lastRootPosition is overwritten, or it would come out as zero: from x = 2
    // to x = 5 it is 3.
    gameObject->transform.GetWorldMatrix(&objectWorld);
    rootDelta = Vec4_Sub(objectWorld.r[3], lastRootPosition);
    lastRootPosition = objectWorld.r[3];
    // A soldier carrying this creature hands on its collision contact.
    goGameObject* carrierObject = carrier;
    goGameObjectController* controller = carrierObject != nullptr ? carrierObject->controller : nullptr;
    auto* carrierSoldier = dynamic_cast<goSoldier*>(controller);
    // No carrier, a carrier without a controller and a controller that is not a soldier all end
    // here, with the attach fields unchanged.
    if (carrierSoldier == nullptr) return;
    goAttachInfo info;
    carrierSoldier->GetAttachInfo(&info);
    for (int i = 0; i < 4; ++i) attachValue[i] = info.value[i];
    attachRecord = info.record;
    attachTarget = info.target;
    // A carrier named by the info replaces this creature's own, so the next call asks that object;
    // null keeps the present one.
    if (info.carrier != nullptr) carrier = info.carrier;
}

float goSoldier::GetAttribute(int32_t index) const {
    // Positions outside the catalogue read as none.
    if (index < 0 || index >= kCreatureAttributeCount) return 0.0f;
    // Summed on each read, so a changed bonus shows at once: base 10 with bonus 2.5 reads 12.5.
    return attributeBase[index] + attributeBonus[index];
}
