/*
 * Connects the move system to the modules around it: animation, Lua, the wall-sync node, broadcast
 * reactions, locomotion, beams, the player and the state machines. The functions in the unnamed
 * namespace are adapters that turn one side's types into the other's, and MovementServices_Install
 * hands them over as function pointers. Broadcasts cross in both directions: a gathered record
 * becomes a Lua message when it is queued on its broadcaster, and a Lua message becomes a record
 * again when one of its reactions is delivered. The adapters keep no state of their own except the
 * static list of running moves that MoveState refills on each successful call.
 */
#include "app/services/creatures/movement_services.h"

#include "app/services/creatures/agent_action_services.h"
#include "app/services/creatures/locomotion_services.h"
#include "app/services/creatures/move_node_services.h"
#include "app/services/creatures/prop_node_services.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "app/boot/boot_options.h"
#include "app/streaming/companion.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/combat/wall_sync.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/creatures/machines/machine_seams.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/player/player_seams.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/combat_moves/beam_attack.h"
#include "gameplay/combat_moves/broadcast_reaction.h"
#include "gameplay/combat_moves/move_actions.h"
#include "gameplay/movement/branches/branch_request.h"
#include "gameplay/movement/branches/branch_select.h"
#include "gameplay/movement/locomotion/locomotion_controller.h"
#include "gameplay/movement/locomotion/probes.h"
#include "gameplay/movement/move_system.h"
#include "gameplay/movement/move_system_change.h"
#include "gameplay/movement/movement_seams.h"
#include "gameplay/movement/sync_move.h"
#include "gameplay/pickups/pickups_host.h"
#include "gameplay/weapons/weapon_state_filter.h"
#include "lua/api/combat/lua_beam.h"
#include "lua/api/creature/lua_broadcast_delivery.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/object/lua_local_requests.h"
#include "nav/wyp_nav_query.h"
#include "render/ren/culling/ren_spheres.h"
#include "script/nodes/wall_sync_probe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

anmClient* AnimationClientOf(goSoldier* owner) {
    return anmClient_OfObject(owner != nullptr ? owner->gameObject : nullptr);
}

// Goes from the name to a flat index and from the index to the set's entry. Any step that fails
// returns false with `out` untouched, so a caller must test the result before it reads the clip.
bool MoveClip(goSoldier* owner, uint64_t animName, ms::MoveClip* out) {
    anmClient* client = AnimationClientOf(owner);
    if (client == nullptr || client->set == nullptr) return false;
    const uint32_t flat = client->set->FindAnimIndex(animName);
    if (flat == kAnmNone) return false;
    const anmAnimEntry* entry = client->set->GetAnimation(flat);
    if (entry == nullptr) return false;
    // The clip's length is 0 or more: a negative duration becomes 0, and so does a NaN, because
    // the comparison fails for it.
    out->duration = entry->duration > 0.0f ? entry->duration : 0.0f;
    out->rate = entry->rate;
    out->looping = (entry->flags & kAnmEntryLoop) != 0;
    return true;
}

// An owner without an animation client gives 0, which a caller cannot tell from a client whose
// rate is 0.
float ClientRate(goSoldier* owner) {
    const anmClient* client = AnimationClientOf(owner);
    return client != nullptr ? client->rate : 0.0f;
}

// The move system's share of the Lua creature API's move state: the running moves from the
// snapshot, the navigation flag, the target, the move set's context and the creature's
// synchronised move (the ground state is the motion code's). Main thread: one list at a time.
bool MoveState(goSoldier* creature, LuaCreatureMoveState* out) {
    const ms::MoveSystem* system = creature != nullptr ? creature->moveSystem : nullptr;
    if (system == nullptr) return false;
    // `out->moves` points into this static list after the return. The next successful call
    // overwrites it, whichever creature is asked about, so a caller must be done with one
    // creature's moves before it asks for another's.
    static LuaCreatureActiveMove s_moves[ms::kMaxRunningMoves];
    out->navigationMove = system->ActiveMoveHasFlag1();
    out->target = system->target.handle;
    out->defaultContext = system->GetContext(~uint64_t(0));
    for (int32_t i = 0; i < system->activeList.count; ++i) {
        const ms::ActiveMoveInfo* info = system->activeList.items[i];
        // Filled by position: name, the fourth override, the flag for the primary move, then
        // progress. A change in the field order of LuaCreatureActiveMove must be followed here.
        s_moves[i] = {info->moveName, info->overrides[3],
                      (info->flags & ms::kSnapshotPrimary) != 0 ? kLuaCreatureMoveDrives : 0u,
                      info->progress};
    }
    out->moves = s_moves;
    out->moveCount = system->activeList.count;
    // With no synchronised-move record, the two sync fields keep what the caller put in them, so
    // they should be cleared before the call.
    if (const ms::SyncMove* sync = ms::SyncMove_RecordFor(creature)) {
        out->syncMaster = sync->IsStarted();
        out->syncLinked = sync->count > 0;
    }
    return true;
}

// The wall-sync node's probe: the soldier's wall probe, its hit as the node's result.
bool ProbeWall(goSoldier* creature, float length, float height, uint8_t direction, Vec4 sinMaxAngle,
               WallSyncResult* result) {
    // Only the x lane of `sinMaxAngle` reaches the probe. A probe that answers 0 is a miss, and
    // `result` is then left as it was.
    ms::WallProbeResult hit;
    if (ms::Soldier_ProbeWall(creature, length, height, direction, Vec4_GetX(sinMaxAngle), &hit) == 0)
        return false;
    result->first = hit.point;
    result->second = hit.normal;
    result->objectA = hit.object;
    // The node's status field takes the side of the hit as 16 bits.
    result->status = uint16_t(hit.side);
    return true;
}

// How far an AI stands off the navigation mesh (horizontally); 0 when no mesh is near.
float OffMeshDistance(goSoldier*, Vec4 position) {
    NavMeshLocation nearest;
    wypNav_FindNearestPoint(&nearest, position);
    // The height difference is left out on purpose of the measure: a nearest point 3 away in x and
    // 4 away in z gives 5, however far above or below the creature it lies.
    const float dx = nearest.x - Vec4_GetX(position), dz = nearest.z - Vec4_GetZ(position);
    return std::sqrt(dx * dx + dz * dz);
}

// The handle starts at 0, so a null creature gives 0. The queueReset entry installed below takes 0
// as "no soldier" and does nothing.
uint64_t SoldierHandle(goSoldier* creature) {
    TypedHandle handle = 0;
    if (creature != nullptr) creature->GetControllerHandle(&handle);
    return handle;
}

// Broadcast reactions over the creature list, the move systems and the brains.
uint64_t SoldierObjectId(goSoldier* creature) {
    // The creature itself must not be null; only its game object may be missing, which gives the
    // id 0.
    return creature->gameObject != nullptr ? GameObjectId_Of(creature->gameObject) : 0;
}

// Makes the target react as if it had received the broadcast event: a request is set up with the
// broadcaster as the other party, and the target's own branches choose the move. The hit flags and
// the first actor are filled in after InitMoveContext and before Execute, which works from the
// finished request. It returns false when the target has no move system or no branch is chosen,
// and `moveFlags` is written only on success.
bool PlayBroadcastReaction(goSoldier* target, goSoldier* broadcaster, uint64_t hitFlags, uint64_t context,
                           uint32_t* moveFlags) {
    if (target->moveSystem == nullptr) return false;
    ms::MoveRequest request;
    ms::InitMoveContext(&request, target, broadcaster, kBroadcastReactionEvent);
    request.hitFlags = hitFlags;
    ms::InitMoveActorInfo(&request.actors[0], broadcaster, context);
    const dc::tBranch* chosen = request.Execute(ms::kExecutePlay);
    if (chosen == nullptr) return false;
    *moveFlags = chosen->Move != nullptr ? chosen->Move->Flags : 0;
    // A chosen branch that names no move still counts as a reaction, with its flags given as 0.
    return true;
}

// A creature with an AI brain gets its new target through the brain, and the return ends the
// function there. For the others, such as a creature without a controller, the handle is set
// straight on the move system.
void TurnOnBroadcaster(goSoldier* target, goSoldier* broadcaster) {
    goCreatureController* controller =
        target->gameObject != nullptr ? goCreatureController_OfObject(target->gameObject) : nullptr;
    if (goAI* brain = controller != nullptr ? controller->AsAI() : nullptr)
        return brain->SetTarget(broadcaster->handle);
    if (target->moveSystem != nullptr) (void)target->moveSystem->target.Set(broadcaster->handle, 0);
}

// The count is clamped before the copy, so a negative one copies nothing and one that is too large
// stops at kBroadcastRecordEntries. Reactions past the count stay zeroed, because the message is
// value-initialised.
LuaBroadcastMessage ToMessage(const BroadcastRecord& record) {
    LuaBroadcastMessage message{};
    message.broadcaster = record.broadcaster;
    message.context = record.context;
    message.tweakId = record.typeKey;
    message.zero = record.flag;
    message.count = static_cast<uint32_t>(std::clamp(record.count, 0, kBroadcastRecordEntries));
    for (uint32_t i = 0; i < message.count; ++i)
        message.reactions[i] = {record.entries[i].target, record.entries[i].value};
    message.targetBroadcaster = record.targetBroadcaster;
    return message;
}

// The reverse of ToMessage. Entries keep their positions, which the delivery hook in
// MovementServices_Install relies on: it works out an index in the message and uses it on the
// record made here.
BroadcastRecord ToRecord(const LuaBroadcastMessage& message) {
    BroadcastRecord record;
    record.broadcaster = message.broadcaster;
    record.context = message.context;
    record.typeKey = message.tweakId;
    record.flag = message.zero;
    // The count is unsigned here, so only the upper limit needs a check before it becomes a signed
    // loop bound.
    record.count = static_cast<int32_t>(std::min<uint32_t>(message.count, kBroadcastRecordEntries));
    for (int32_t i = 0; i < record.count; ++i)
        record.entries[i] = {message.reactions[i].creature, message.reactions[i].value};
    record.targetBroadcaster = message.targetBroadcaster;
    return record;
}

// Adds the record at the end of the broadcaster's queue. When there is no queue, or it already
// holds kLuaBroadcastPending messages, the new record is refused and the waiting ones stay. Lua
// reaches the same queues through the broadcastQueue entry set below.
bool QueueBroadcast(goSoldier* broadcaster, const BroadcastRecord& record) {
    LuaBroadcastQueue* queue = BroadcastReactions_QueueOf(broadcaster);
    if (queue == nullptr || queue->count >= kLuaBroadcastPending) return false;
    queue->messages[queue->count++] = ToMessage(record);
    return true;
}

// The Lua request's gathering: one step over a fresh list, with its single filter.
int32_t EvaluateLuaBroadcast(goSoldier* creature, const LuaBroadcastRecord& lua, LuaBroadcastReaction* out,
                             int32_t capacity) {
    // The negative count is removed before the cast to size_t; otherwise -1 would ask for an
    // enormous vector.
    std::vector<BroadcastFilterEntry> filters(size_t(std::max(lua.filterCount, 0)));
    for (size_t i = 0; i < filters.size(); ++i) {
        filters[i].enemyIds = lua.filters[i].enemyIds;
        filters[i].enemyIdCount = lua.filters[i].enemyIdCount;
        filters[i].radius = lua.filters[i].radius;
        filters[i].hitFlags = lua.filters[i].reactionValue;
    }
    // The definition holds a pointer into `filters`, so the vector must be complete by now, must
    // not be resized afterwards and must outlive the gathering.
    const BroadcastDefinition definition{lua.context,     filters.data(),    int32_t(filters.size()),
                                         lua.filterFlags, lua.reactionFlags, lua.maxReactions};
    BroadcastCandidates candidates;
    BroadcastRecord record;
    if (!BroadcastReaction_Gather(definition, &candidates, &record, creature)) return 0;
    // Reactions beyond the caller's room are dropped and not reported: with 5 gathered and a
    // capacity of 3, the first 3 are written and 3 is returned.
    const int32_t n = std::min(record.count, capacity);
    for (int32_t i = 0; i < n; ++i) out[i] = {record.entries[i].target, record.entries[i].value};
    return n;
}

// Builds the table from zero, so an entry that is not set here is null. The callbacks that take a
// creature use it without a null test, so the broadcast code must pass a real one.
void InstallBroadcastWorld() {
    BroadcastWorld world{};
    world.first = &SoldierList_First;
    world.next = [](goSoldier* creature) { return SoldierList_Next(creature); };
    world.active = [](goSoldier* creature) {
        // A creature that has lost its game object counts as inactive, the same as one whose
        // object is switched off.
        return creature->gameObject != nullptr && creature->gameObject->IsActive();
    };
    world.position = [](goSoldier* creature, float out[3]) {
        Vec4 p;
        creature->GetWorldPosition(&p);
        out[0] = Vec4_GetX(p);
        out[1] = Vec4_GetY(p);
        out[2] = Vec4_GetZ(p);
    };
    world.objectId = &SoldierObjectId;
    world.soldierOfId = &LuaCreature_SoldierOfId;
    world.typeKey = [](goSoldier* creature) { return creature->GetCreatureDataTag(); };
    world.markerId = [](goSoldier* creature) -> uint64_t {
        const PickupsHost& host = PickupsHost_Get();
        // Without an installed markerId function the answer is all bits set, not 0.
        return host.markerId != nullptr ? static_cast<uint64_t>(host.markerId(creature)) : ~0ull;
    };
    world.currentContext = [](goSoldier* creature) {
        // A creature without a move system has the context 0.
        return creature->moveSystem != nullptr ? creature->moveSystem->GetContext(kBroadcastContextOwnA) : 0;
    };
    world.invulnerable = [](goSoldier* creature) { return goSoldier_IsInvulnerable(creature); };
    world.tetherTarget = [](goSoldier* broadcaster) {
        // The tether target is read from the target's secondary handle, while combatTarget below
        // asks the move system for its target creature. The two can therefore name different
        // creatures.
        return broadcaster->moveSystem != nullptr
                   ? TypedHandle_GetSoldier(broadcaster->moveSystem->target.secondaryHandle)
                   : nullptr;
    };
    world.combatTarget = [](goSoldier* broadcaster) {
        goCreature* target =
            broadcaster->moveSystem != nullptr ? broadcaster->moveSystem->GetTargetCreature() : nullptr;
        // A null target stays null through the cast. The cast has no run-time check and relies on
        // the target being a goSoldier.
        return static_cast<goSoldier*>(target);
    };
    // Shares the function set above, so this line must stay after that assignment; before it, a
    // null pointer would be copied.
    world.ownContext = world.currentContext;
    world.playReaction = &PlayBroadcastReaction;
    world.targetBroadcaster = &TurnOnBroadcaster;
    world.queue = &QueueBroadcast;
    BroadcastReaction_InstallWorld(&world);
}

// A branch's weapon-state conditions (its own and its enemy's throw-out records).
int32_t ThrowOutStatusTest(const ms::MoveContext& context, const dc::tBranch* branch) {
    // A move without an enemy is still tested, with null passed as the enemy.
    goCreature* enemy = context.enemy != nullptr ? context.enemy->creature : nullptr;
    // One call tests both of the branch's conditions, and the answer is turned into the
    // branch-test codes: kRSucceeded lets the branch through, and kRThrowStatusFailed names this
    // test as the one that stopped it.
    return WeaponStateFilter_BranchPasses(context.creature, enemy, branch->ThrowOutStatus,
                                          branch->EnemyThrowOutStatus)
               ? ms::kRSucceeded
               : ms::kRThrowStatusFailed;
}

// A script's or AI's move-system request, handed to the movement code by value: the target
// resolved to its creature (a sub-object or a gone object names none).
void RunModifyMoveSystem(const ModifyMoveSystemRequest& request) {
    goSoldier* creature = LuaCreature_SoldierOfId(request.target);
    // The request is dropped here without an answer to the sender, for instance when the creature
    // has gone by the time the request runs.
    if (creature == nullptr || creature->moveSystem == nullptr) return;
    ms::MoveSystemChange change;
    change.commandValue = request.commandValue;
    // The request carries its branches as untyped pointers, so whoever fills it must point these
    // three at tBranch records. Their order is kept.
    change.commands[0] = static_cast<const dc::tBranch*>(request.moveRecord);
    change.commands[1] = static_cast<const dc::tBranch*>(request.secondRecord);
    change.commands[2] = static_cast<const dc::tBranch*>(request.thirdRecord);
    change.moveEvent = request.moveEvent;
    change.synchronised = request.synchronised;
    change.syncFrame = request.sync.frame;
    change.syncRequest = request.sync.reference;
    // The clamp keeps the loop inside the change's fixed array, and a negative count gives no
    // participants.
    change.participantCount = std::clamp(request.participantCount, 0, ms::MoveSystemChange::kParticipants);
    for (int32_t i = 0; i < change.participantCount; ++i) {
        const ModifyMoveParticipant& from = request.participants[i];
        ms::MoveSystemChangeParticipant& to = change.participants[i];
        // The two structs name the same values differently: the request's first, weight and index
        // become the move's name, its start and the role.
        to.handle = from.handle;
        to.moveName = from.first;
        to.start = from.weight;
        to.role = from.index;
        to.joinFlag = from.flag;
    }
    (void)ms::MoveSystem_ApplyChange(creature, change);
}

} // namespace

// The wall-sync, locomotion, branch-test, player and Lua creature tables are read, changed in a
// few entries and put back, so entries set by others survive. Nothing else may install the same
// table between the read and the write, or its change would be lost. The beam and
// broadcast-delivery tables start empty instead, so what is not set here is null.
void MovementServices_Install() {
    LuaModifyMoveSystem_SetExecutor(&RunModifyMoveSystem);
    WallSyncCreatureFields wall = WallSyncCreature();
    wall.probeWall = &ProbeWall;
    wall.handleOf = &SoldierHandle;
    wall.queueReset = [](uint64_t handle) {
        if (handle != 0) (void)WallSyncProbe_QueueReset(handle); // no soldier: nothing to reset
    };
    WallSyncCreature_Install(&wall);
    ms::LocomotionCreatureHooks locomotion = ms::LocomotionCreature_Installed();
    locomotion.offMeshDistance = &OffMeshDistance;
    locomotion.companion = &Companion_Creature;
    ms::LocomotionCreature_Install(&locomotion);
    ms::Movement_InstallCoreHooks();
    ms::BranchTestHooks tests = ms::BranchTests_Installed();
    tests.throwOutStatus = &ThrowOutStatusTest;
    ms::BranchTests_Install(&tests);
    ms::MovementSeams_InstallApp(&MoveClip, &ClientRate, &Camera_IsSphereVisible);
    ms::CombatMoves_Install();
    MoveNodeServices_Install();
    AgentActionServices_Install();
    LuaBeamAttacks beams{};
    // The owner arrives as an object id and is looked up only when the beam is created. The
    // definition must point at a tActionBeamAttack, since the cast does not check it.
    beams.create = [](uint64_t owner, const void* definition) {
        return BeamAttack_CreateStraight(GameObjectId_Resolve(owner),
                                         static_cast<const dc::tActionBeamAttack*>(definition));
    };
    // A slot counts as in use for as long as BeamAttack_Get finds a beam in it.
    beams.inUse = [](int32_t slot) { return BeamAttack_Get(slot) != nullptr; };
    beams.generation = &BeamAttack_Generation;
    beams.release = &BeamAttack_FreeHandle;
    LuaBeamAttacks_Install(&beams);
    {
        // The boot options' id need not end in a 0 byte.
        char title[kBootTitleIdSize + 1] = {};
        // The array is one byte longer than the id and starts zeroed, so its last byte is still 0
        // after the copy and ends the string.
        std::memcpy(title, BootOptions_Get().titleId, kBootTitleIdSize);
        ms::Sku_SetRunningTitleId(title);
    }
    // Scaling does nothing for a creature without a move system, and the combat-move question
    // below answers false for one.
    hfsmMachineSeams_InstallMoveScale([](goSoldier* creature, float factor) {
        if (creature->moveSystem != nullptr) creature->moveSystem->ScaleMoveSpeeds(factor);
    });
    hfsmMachineSeams_InstallCombatMove([](goSoldier* creature) {
        return creature->moveSystem != nullptr && creature->moveSystem->IsInCombatMove();
    });
    // Leading or taking part in a synchronised move, as the machines and the player code ask.
    hfsmMachineSeams_InstallSyncMove(&ms::SyncMove_InMove);
    PlayerSeamHooks player = PlayerSeams_Installed();
    player.inSyncMove = &ms::SyncMove_InMove;
    player.interactionAccepted = &ms::MoveRequest_InteractionCanStart;
    PlayerSeams_Install(&player);
    LuaCreatureServices creatures = LuaCreatureServices_Get();
    creatures.moveState = &MoveState;
    creatures.broadcastQueue = &BroadcastReactions_QueueOf;
    creatures.evaluateBroadcast = &EvaluateLuaBroadcast;
    LuaCreatureServices_Set(&creatures);
    LocomotionServices_Install();
    PropNodeEngine_Install();
    BroadcastDeliveryHooks broadcasts{};
    // The two creature arguments are ignored; the broadcaster is found again from the id in the
    // message.
    broadcasts.playReaction = [](goSoldier*, goSoldier*, const LuaBroadcastMessage& message,
                                 const LuaBroadcastReaction& reaction) {
        // The index is the reaction's distance from the start of the message's own array, so the
        // third reaction gives 2. `reaction` must therefore be an element of that array and not a
        // copy of one.
        const int32_t j = int32_t(&reaction - message.reactions);
        return BroadcastReaction_Deliver(ToRecord(message), LuaCreature_SoldierOfId(message.broadcaster), j);
    };
    BroadcastReactions_Install(&broadcasts);
    InstallBroadcastWorld();
}
