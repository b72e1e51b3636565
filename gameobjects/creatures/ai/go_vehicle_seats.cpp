// The vehicle controller's seats, its spawn move (and the saved moves of reactive creatures) and
// its shutdown.
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/ai/go_ai_hooks.h"
#include "gameobjects/creatures/ai/go_passive_ai.h"
#include "gameobjects/creatures/ai/go_reactive_controller.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/go_compact_transform.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/object_seams.h"
#include "resources/wad_context.h"

namespace {

constexpr int32_t kUiEventEnterVehicle = 10116;
// Running-move flags that keep a passenger out of its seat pose (bits 3-5).
constexpr uint32_t kMoveFlagsBlockSeat = 0x38;

bool IsPlayerCreature(const goSoldier* creature) {
    goPlayer* player = goPlayer_Current();
    return creature != nullptr && player != nullptr && player->creature == creature;
}

bool SeatingBlocked(const goSoldier* vehicle) {
    const ms::MoveSystem* system = vehicle->moveSystem;
    if (system == nullptr) return false;
    for (int32_t i = 0; i < system->activeList.count; ++i)
        if ((system->activeList.items[i]->moveFlags & kMoveFlagsBlockSeat) != 0) return true;
    return false;
}

} // namespace

const dc::tAIVehicle::tSlot* goVehicleController_Seat(const goVehicleController* vehicle, int32_t index) {
    const dc::tAIVehicle* settings = vehicle->GetVehicleSettings();
    if (settings == nullptr || index < 0 || settings->SlotList.Data() == nullptr ||
        uint32_t(index) >= settings->SlotList.Count())
        return nullptr;
    return settings->SlotList.Data()[index];
}

bool goVehicleController::AddPassenger(int32_t index, goSoldier* passenger) {
    goGameObject* body = creature != nullptr ? creature->gameObject : nullptr;
    goGameObject* rider = passenger != nullptr ? passenger->gameObject : nullptr;
    const dc::tAIVehicle::tSlot* seat = goVehicleController_Seat(this, index);
    if (body == nullptr || rider == nullptr || seat == nullptr || rider == body) return false;
    const int32_t joint = anmSkeleton_FindJointByHash(body->skeleton, seat->Joint);
    if (joint < 0) return false;

    // Attached at the joint where it stands now: the seat pose brings it into place.
    Mat44 world = Mat44_Identity();
    rider->transform.GetWorldMatrix(&world);
    goTransformNode node;
    node.Init();
    node.AttachToObject(body, uint16_t(joint));
    rider->ReattachTo(node);
    node.Destroy(); // the rider follows its own copy; this one leaves the hull's child list
    rider->transform.SetWorldMatrix(world);
    passenger->EnterAsPassenger(creature);

    const int32_t ownJoint = anmSkeleton_FindJointByHash(rider->skeleton, seat->CreatureJoint);
    if (ownJoint < 0) return false;
    if (IsPlayerCreature(passenger)) goCreature_PostUIEvent(kUiEventEnterVehicle);
    if (!SeatingBlocked(creature) && index < GetSeatCount()) {
        passenger->carrierJoint = int16_t(ownJoint);
        SetPassenger(index, passenger);
    }
    return true;
}

bool goVehicleController::RemovePassenger(goSoldier* passenger) {
    if (!VehicleRiders_Remove(this, passenger)) return false;
    if (goGameObject* rider = passenger->gameObject;
        rider != nullptr && creature != nullptr && rider->Parent() == creature->gameObject)
        rider->DetachFromParent();
    passenger->LeaveAsPassenger();
    passenger->carrierJoint = -1;
    if (IsPlayerCreature(passenger)) goCreature_PostUIEvent(kUiEventEnterVehicle);
    return true;
}

const dc::tBranch* goReactive_PlayMoveOfHash(goSoldier* creature, uint64_t moveHash) {
    if (creature == nullptr || moveHash == 0) return nullptr;
    wadContext* package = goGameObject_GetPackageContext(creature->gameObject);
    const void* move = package != nullptr ? Wad_FindAsset(moveHash, package, ms::kAssetKindBranch) : nullptr;
    if (move == nullptr) return nullptr;
    const goAIHooks& hooks = goAIHooks_Installed();
    const float blend = hooks.spawnMoveBlend != nullptr ? hooks.spawnMoveBlend(move) : 0.0f;
    msMoveSystem_PlayMove(creature, move, kMoveRequestStartBranch, blend);
    return static_cast<const dc::tBranch*>(move);
}

goAISpawnMove goAISpawnMove_FromRecord(const CreatureSaveState& record) {
    goAISpawnMove spawn;
    spawn.moveHash = record.controllerData;
    spawn.moveSetEntry = int32_t(record.moveIndex);
    // The record names no blend time for it: the move's own.
    spawn.blendTime = -1.0f;
    // A valid move state without a running move still reads entry 0: that is no move.
    spawn.fromEntry =
        (record.placement.flags & kAISaveMoveValid) != 0 && (record.moveFlags & kMoveFlagActive) != 0;
    return spawn;
}

const dc::tMove* goReactive_PlaySavedMove(goSoldier* creature, const goAISpawnMove& spawn) {
    if (creature == nullptr) return nullptr;
    if (spawn.moveHash != 0) {
        const dc::tBranch* played = goReactive_PlayMoveOfHash(creature, spawn.moveHash);
        return played != nullptr ? played->Move : nullptr;
    }
    if (!spawn.fromEntry || spawn.moveSetEntry < 0) return nullptr;
    const auto* move = static_cast<const dc::tMove*>(wadContext::GetAssetOfType(
        creature->objectDataContext, kMoveAssetType, uint32_t(spawn.moveSetEntry)));
    if (move == nullptr) {
        tb::DebugPrintf("reactive move: no move-set entry %d in the creature's data\n", spawn.moveSetEntry);
        return nullptr;
    }
    msMoveSystem_PlayMoveData(creature, move, spawn.blendTime);
    return move;
}

const dc::tMove* goVehicleController::PlaySpawnMove(const goAISpawnMove& spawn) {
    if (creature == nullptr || goPlayer_Current() == nullptr) return nullptr;
    const dc::tMove* played = goReactive_PlaySavedMove(creature, spawn);
    if (played == nullptr) return nullptr;
    tAnimSystem_Reset(creature);
    msMoveSystem_Update(creature);
    return played;
}

void goVehicleController::Shutdown() {
    if (goSoldier* body = creature) {
        // Creatures riding it outside a seat (their seat pose was blocked) stop their moves too.
        for (goSoldier* rider = SoldierList_First(); rider != nullptr; rider = SoldierList_Next(rider))
            if (rider != body && rider->GetCarrier() == body && !IsPassenger(rider))
                msMoveSystem_Reset(rider);
        for (int32_t seat = 0; seat < GetSeatCount(); ++seat) {
            goSoldier* passenger = GetPassenger(seat);
            if (passenger == nullptr) continue;
            msMoveSystem_Reset(passenger);
            RemovePassenger(passenger);
            if (IsPlayerCreature(passenger)) ReturnControlsTo(passenger);
        }
        msMoveSystem_Reset(body);
    }
    // Controls still held (no seat had the player): the player gets them back all the same.
    if (controlSystem != nullptr) {
        goPlayer* player = goPlayer_Current();
        ReturnControlsTo(player != nullptr ? player->creature : nullptr);
    }
    goVehicleController_Handles().ReleaseHandleOf(this);
    // The creature goes with the table: nothing else frees a soldier whose object stays, and a
    // released one would stay listed among the live creatures.
    FreeSlotTable();
}
