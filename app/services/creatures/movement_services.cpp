#include "app/services/creatures/movement_services.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "app/boot/boot_options.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/machines/machine_seams.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/combat_moves/beam_attack.h"
#include "gameplay/combat_moves/move_actions.h"
#include "gameplay/movement/branches/branch_request.h"
#include "gameplay/movement/branches/branch_select.h"
#include "gameplay/movement/locomotion/locomotion_controller.h"
#include "gameplay/movement/locomotion/probes.h"
#include "gameplay/movement/move_system.h"
#include "gameplay/movement/movement_seams.h"
#include "lua/api/combat/lua_beam.h"
#include "lua/api/creature/lua_broadcast_delivery.h"
#include "lua/api/creature/lua_creature.h"
#include "nav/wyp_nav_query.h"
#include "render/ren/culling/ren_spheres.h"
#include "script/nodes/wall_sync_probe.h"

#include <cmath>
#include <cstring>

namespace {

anmClient* AnimationClientOf(goSoldier* owner) {
    return anmClient_OfObject(owner != nullptr ? owner->gameObject : nullptr);
}

bool MoveClip(goSoldier* owner, uint64_t animName, ms::MoveClip* out) {
    anmClient* client = AnimationClientOf(owner);
    if (client == nullptr || client->set == nullptr) return false;
    const uint32_t flat = client->set->FindAnimIndex(animName);
    if (flat == kAnmNone) return false;
    const anmAnimEntry* entry = client->set->GetAnimation(flat);
    if (entry == nullptr) return false;
    out->duration = entry->duration > 0.0f ? entry->duration : 0.0f;
    out->rate = entry->rate;
    out->looping = (entry->flags & kAnmEntryLoop) != 0;
    return true;
}

float ClientRate(goSoldier* owner) {
    const anmClient* client = AnimationClientOf(owner);
    return client != nullptr ? client->rate : 0.0f;
}

// The move system's share of the Lua creature API's move state: the running moves from the
// snapshot, the navigation flag, the target and the move set's context (the ground state and the
// synchronised-move fields are the motion and sync code's). Main thread: one list at a time.
bool MoveState(goSoldier* creature, LuaCreatureMoveState* out) {
    const ms::MoveSystem* system = creature != nullptr ? creature->moveSystem : nullptr;
    if (system == nullptr) return false;
    static LuaCreatureActiveMove s_moves[ms::kMaxRunningMoves];
    out->navigationMove = system->ActiveMoveHasFlag1();
    out->target = system->target.handle;
    out->defaultContext = system->GetContext(~uint64_t(0));
    for (int32_t i = 0; i < system->activeList.count; ++i) {
        const ms::ActiveMoveInfo* info = system->activeList.items[i];
        s_moves[i] = {info->moveName, info->overrides[3],
                      (info->flags & ms::kSnapshotPrimary) != 0 ? kLuaCreatureMoveDrives : 0u,
                      info->progress};
    }
    out->moves = s_moves;
    out->moveCount = system->activeList.count;
    return true;
}

// The wall-sync node's probe: the soldier's wall probe, its hit as the node's result.
bool ProbeWall(goSoldier* creature, float length, float height, uint8_t direction, Vec4 sinMaxAngle,
               WallSyncResult* result) {
    ms::WallProbeResult hit;
    if (ms::Soldier_ProbeWall(creature, length, height, direction, Vec4_GetX(sinMaxAngle), &hit) == 0)
        return false;
    result->first = hit.point;
    result->second = hit.normal;
    result->objectA = hit.object;
    result->status = uint16_t(hit.side);
    return true;
}

// How far an AI stands off the navigation mesh (horizontally); 0 when no mesh is near.
float OffMeshDistance(goSoldier*, Vec4 position) {
    NavMeshLocation nearest;
    wypNav_FindNearestPoint(&nearest, position);
    const float dx = nearest.x - Vec4_GetX(position), dz = nearest.z - Vec4_GetZ(position);
    return std::sqrt(dx * dx + dz * dz);
}

uint64_t SoldierHandle(goSoldier* creature) {
    TypedHandle handle = 0;
    if (creature != nullptr) creature->GetControllerHandle(&handle);
    return handle;
}

} // namespace

void MovementServices_Install() {
    WallSyncCreatureFields wall = WallSyncCreature();
    wall.probeWall = &ProbeWall;
    wall.handleOf = &SoldierHandle;
    WallSyncCreature_Install(&wall);
    ms::LocomotionCreatureHooks locomotion = ms::LocomotionCreature_Installed();
    locomotion.offMeshDistance = &OffMeshDistance;
    ms::LocomotionCreature_Install(&locomotion);
    ms::Movement_InstallCoreHooks();
    ms::MovementSeams_InstallApp(&MoveClip, &ClientRate, &Camera_IsSphereVisible);
    ms::CombatMoves_Install();
    LuaBeamAttacks beams{};
    beams.create = [](uint64_t owner, const void* definition) {
        return BeamAttack_CreateStraight(GameObjectId_Resolve(owner),
                                         static_cast<const dc::tActionBeamAttack*>(definition));
    };
    beams.inUse = [](int32_t slot) { return BeamAttack_Get(slot) != nullptr; };
    beams.generation = &BeamAttack_Generation;
    beams.release = &BeamAttack_FreeHandle;
    LuaBeamAttacks_Install(&beams);
    {
        // The boot options' id need not end in a 0 byte.
        char title[kBootTitleIdSize + 1] = {};
        std::memcpy(title, BootOptions_Get().titleId, kBootTitleIdSize);
        ms::Sku_SetRunningTitleId(title);
    }
    hfsmMachineSeams_InstallMoveScale([](goSoldier* creature, float factor) {
        if (creature->moveSystem != nullptr) creature->moveSystem->ScaleMoveSpeeds(factor);
    });
    hfsmMachineSeams_InstallCombatMove([](goSoldier* creature) {
        return creature->moveSystem != nullptr && creature->moveSystem->IsInCombatMove();
    });
    LuaCreatureServices creatures = LuaCreatureServices_Get();
    creatures.moveState = &MoveState;
    creatures.broadcastQueue = &BroadcastReactions_QueueOf;
    LuaCreatureServices_Set(&creatures);
    BroadcastDeliveryHooks broadcasts{};
    broadcasts.playReaction = [](goSoldier* target, goSoldier* source, const LuaBroadcastMessage&,
                                 const LuaBroadcastReaction&) {
        return ms::MoveRequest_ExecuteEvent(target, source, ms::kEBroadcastReaction, 0, 0) != nullptr;
    };
    BroadcastReactions_Install(&broadcasts);
}
