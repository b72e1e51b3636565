/*
 * Runs the behaviour of enemies, reactive creatures and vehicles as three hierarchical state
 * machines. An event goes to the current leaf, which handles it or passes it to its parent; the
 * result is the next state, or null to stay, and handled tells whether anyone took it. To change
 * state, a handler first runs the exits from the leaf up to a chosen ancestor and then returns the
 * new state, through its Enter where entry work is needed. Frame-end events drive the updates and
 * the countdowns. The machines come from class pools, and each has a creator that makes it and
 * names it by hash.
 */
#include "gameobjects/creatures/machines/hfsm_machines.h"

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/health/creature_death.h"
#include "gameobjects/creatures/machines/hfsm_pattern.h"
#include "gameobjects/creatures/machines/machine_seams.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_fade.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_compact_transform.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/kinds/go_prop.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "gameobjects/typed_handle.h"

#include <cstring>
#include <initializer_list>

namespace HFSM_Enemy1 {

namespace {

using SEnemy1 = hfsmEnemy1::SEnemy1;
using SPlain = hfsmEnemy1::SPlain;
using SStart = SEnemy1::SStart;
using SCheckForClearSpawn = SStart::SCheckForClearSpawn;
using SInitialMove = SStart::SInitialMove;
using SInitialMoveDelay = SInitialMove::SInitialMoveDelay;
using SInitialMoveWithoutDelay = SInitialMove::SInitialMoveWithoutDelay;
using SRunning = SStart::SRunning;
using SPAUSE = SEnemy1::SPAUSE;
using SDEAD = SEnemy1::SDEAD;

// Offsets into the raw instance data. The vehicle machine tests its data through the same
// function, so a change here affects both layouts.
constexpr size_t kInstanceBranchWord = 8;
constexpr size_t kInstanceBuildByte = 116;
constexpr uint8_t kInstanceBuildsBranch = 0x4;

goAI& AI(const SEnemy1* root) {
    return root->machine->ai;
}
// The bit is cleared even when there is no object to restore, so the work is tried once. The
// callers test the bit first: the frame end that sees the initial move playing normally gets here,
// and SInitialMove::Exit covers the case where that frame never came.
void RestoreModelFlag(goAI& brain) {
    if (brain.creature != nullptr && brain.creature->gameObject != nullptr)
        goGameObject_SetModelFlagRecursive(brain.creature->gameObject);
    brain.flags &= ~kAIInitialMoveHidden;
}
// Exit up to and including `from`, then into a final state of the root (no entry actions).
hfsmState* ToFinal(bhvrHFSMClient* client, hfsmState* from, const bhvrEvent& event, hfsmState* to,
                   bool* handled) {
    *handled = true;
    // The exits run before the new state is returned, so the timer and flags held by the states
    // being left are given back first.
    hfsm_ExitTo(client, from, event);
    return to;
}

// EVT_HIT: retarget on a hostile attacker the AI may target. Consumed whatever it finds.
void RetargetOnHit(goAI& brain, const bhvrEvent& event) {
    const TypedHandle sender = hfsm_Word(event, 0);
    goGameObject* hitter = TypedHandle_GetOwner(sender);
    goSoldier* self = brain.creature;
    if (hitter == nullptr || self == nullptr) return;
    if ((goCreatureController_BehaviourProfileFlags(&brain) & kProfileKeepTargetOnHit) != 0) return;
    if (self->moveSystem != nullptr && self->moveSystem->target.handle == sender) return;
    if (goSoldier_IsInCombatMove(self)) return;
    // The object that hit need not be the soldier, so the soldier is looked up from it. If none is
    // found, or it is another kind of creature, the cast gives null and the hit changes nothing.
    auto* attacker = dynamic_cast<goSoldier*>(goGameObject_FindSoldierUp(hitter));
    if (attacker == nullptr || !Creature_IsHostileTo(attacker, self)) return;
    const dc::tSoldier* record = attacker->SoldierRecord();
    if (record == nullptr || (record->Flags & kSoldierFlagAllowAIToTarget) == 0) return;
    // The target is set by the handle of the attacker's controller, not by a pointer to the
    // attacker.
    TypedHandle handle = 0;
    attacker->GetControllerHandle(&handle);
    brain.SetTarget(handle);
}

} // namespace

// True when the 64-bit word at offset 8 is non-zero or bit 0x4 of byte 116 is set. With a zero
// word, a byte of 0x06 gives true and 0x03 gives false. The word is copied out because the data is
// untyped bytes; null data means no initial move.
bool InstanceHasInitialMove(const void* data) {
    if (data == nullptr) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint64_t branch;
    std::memcpy(&branch, bytes + kInstanceBranchWord, sizeof branch);
    return branch != 0 || (bytes[kInstanceBuildByte] & kInstanceBuildsBranch) != 0;
}

// These leaves add nothing of their own, so only the root's reactions remain. The root has no case
// for the main process or frame-end events, which means that the AI updates stop as soon as one of
// these states is entered.
hfsmState* SPlain::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    return parent->HandleEvent(client, event, handled);
}

// The pattern of the exits here: do the state's own work, then climb unless this state is stopAt.
// The state named by stopAt is therefore left as well, and the root, which does nothing, ends the
// climb.
void SPlain::Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) {
    if (stopAt != this) parent->Exit(stopAt, client, event);
}

// The root's reactions that call out of the chart. Kept out of line so that the root's switch
// saves no registers on the paths that only store, and each call leaves as a tail call. They
// take the machine, not its controller, so that the controller's calls stay direct.
namespace {
__attribute__((noinline)) hfsmState* StopMove(hfsmEnemy1* machine, uint64_t moveHash) {
    machine->ai.StopMoveByHash(moveHash);
    return nullptr;
}
// The root has already set handled to true, so a refusal must write false itself. The event value
// is the hash of the move to play.
__attribute__((noinline)) hfsmState* TriggerBranch(hfsmEnemy1* machine, uint64_t moveHash, bool* handled) {
    if (!goCreatureController_CanTriggerMove(&machine->ai)) {
        *handled = false;
        return nullptr;
    }
    machine->ai.PlayMoveByHash(moveHash);
    return nullptr;
}
__attribute__((noinline)) hfsmState* TriggerMove(hfsmEnemy1* machine, const bhvrEvent& event, bool* handled) {
    if (!goCreatureController_CanTriggerMove(&machine->ai)) {
        *handled = false;
        return nullptr;
    }
    // Here the event value is a pointer to the move, not a hash as for a branch. The option is
    // inverted on the way: 0 is passed as 1, anything else as 0.
    machine->ai.PlayMove(reinterpret_cast<const dc::tMove*>(hfsm_Value(event)),
                         hfsm_Option(event) == 0 ? 1 : 0, 0.0f);
    return nullptr;
}
__attribute__((noinline)) hfsmState* EmitOrbs(goSoldier* creature, uint64_t assetHash) {
    OrbEmitter_EmitNamedFromCreature(creature, assetHash);
    return nullptr;
}
} // namespace

// Last stop for the enemy's events. handled is set to true before the switch and taken back for
// ids without a case; the refused triggers take it back in their helpers.
hfsmState* SEnemy1::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    (void)client;
    goAI& brain = machine->ai;
    *handled = true;
    switch (bhvrEvent_Id(event)) {
    case bhvrEvents::EVT_CANCEL_MOVE:
        return StopMove(machine, hfsm_Value(event));
    case bhvrEvents::EVT_TRIGGER_BRANCH:
        return TriggerBranch(machine, hfsm_Value(event), handled);
    case bhvrEvents::EVT_TRIGGER_MOVE:
        return TriggerMove(machine, event, handled);
    // Consumed without effect, so the sender still sees it as handled.
    case bhvrEvents::EVT_DAMAGE:
        return nullptr;
    case bhvrEvents::EVT_DISABLE_WORLD_USE:
        if (brain.creature != nullptr) brain.creature->interactionFlags |= kCreatureWorldUseOff;
        return nullptr;
    case bhvrEvents::EVT_ENABLE_WORLD_USE:
        if (brain.creature != nullptr) brain.creature->interactionFlags &= ~kCreatureWorldUseOff;
        return nullptr;
    case bhvrEvents::EVT_SET_TEAM: {
        // Only the low byte counts: 0x102 is read as team 2. A team above the limit leaves the
        // override as it was, yet the event is still consumed.
        const auto team = static_cast<uint8_t>(hfsm_Value(event));
        if (team <= kMaxTeam) brain.teamOverride = team;
        return nullptr;
    }
    case bhvrEvents::EVT_EMIT_ORBS:
        return EmitOrbs(brain.creature, hfsm_Value(event));
    default:
        break;
    }
    *handled = false;
    return nullptr;
}

void SEnemy1::Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) {
    (void)stopAt, (void)client, (void)event;
}

// Picks the leaf to start in and never returns this state itself. The initial move is played at
// most once per Start: the pending mark is cleared on the first entry that has one, so later
// entries, after a pause or the death of the target, go to running.
hfsmState* SStart::Enter(bhvrHFSMClient* client) {
    // Started on each entry. Its expiry switches the AI to its normal mode.
    timer = hfsm_StartTimer(client);
    goAI& brain = AI(parent);
    const bool hasMove = InstanceHasInitialMove(client != nullptr ? client->InstanceData() : nullptr);
    if (parent->initialMovePending == 0 || !hasMove) return &running;
    parent->initialMovePending = 0;
    if ((goCreatureController_BehaviourProfileFlags(&brain) & kProfileWaitForClearSpawn) != 0) {
        // The wait for a free spawn point can take longer than the timer. If it kept running, its
        // expiry would replace the spawn-test mode set on the next line with the normal mode.
        // SCheckForClearSpawn::Exit starts a new one.
        hfsm_StopTimer(client, &timer);
        brain.value0 = kAIModeSpawnTest;
        goSoldier_SetBodyPartsEnabled(brain.creature, false);
        return &checkForClearSpawn;
    }
    return &initialMove.delay;
}

// The timer is stopped on each way out, so an old one does not run on beside the one that the next
// entry starts.
void SStart::Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) {
    hfsm_StopTimer(client, &timer);
    if (stopAt != this) parent->Exit(stopAt, client, event);
}

hfsmState* SStart::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    goAI& brain = AI(parent);
    switch (bhvrEvent_Id(event)) {
    case bhvrEvents::BEHAVIOR_PROCESS_MAIN:
        *handled = true;
        goAI_UpdateMain(&brain);
        return nullptr;
    case bhvrEvents::EVT_FRAME_END:
        *handled = true;
        goAI_UpdatePost(&brain);
        return nullptr;
    case bhvrEvents::EVT_TIMER_EXPIRED:
        // A negative index means that no timer is running. The test is needed because -1 converted
        // to uint64_t is the largest value, which an event could otherwise match. The expiry of
        // some other timer goes on to the root.
        if (timer < 0 || hfsm_Value(event) != static_cast<uint64_t>(timer)) break;
        *handled = true;
        brain.value0 = kAIModeNormal;
        timer = -1; // the slot went back with the expiry
        return nullptr;
    case bhvrEvents::EVT_RESET:
        *handled = true;
        // The AI is reset and loses its target, but the state stays where it is: no exit runs and
        // the initial move is not repeated.
        goAI_Reset(&brain);
        brain.SetTarget(0);
        return nullptr;
    case bhvrEvents::EVT_DEATH_EFFECT:
        return ToFinal(client, this, event, &parent->sink, handled);
    case bhvrEvents::EVT_DIE:
        return ToFinal(client, this, event, &parent->dead, handled);
    case bhvrEvents::EVT_DIE_MOVE:
        *handled = true;
        // The exits come before the death move, so the cleanup of an interrupted initial move is
        // finished when the new move starts.
        hfsm_ExitTo(client, this, event);
        brain.PlayMoveByHash(hfsm_Value(event));
        return &parent->prepDie;
    case bhvrEvents::EVT_INSTANT_DIE:
        return ToFinal(client, this, event, &parent->destroyAI, handled);
    case bhvrEvents::EVT_PAUSE:
        *handled = true;
        hfsm_ExitTo(client, this, event);
        return parent->pause.Enter(client);
    case bhvrEvents::EVT_END_INITIAL_MOVE:
        *handled = true;
        hfsm_ExitTo(client, this, event);
        // Leaves and re-enters this same state. The pending mark is already cleared, so this ends
        // in running, with a new timer.
        return Enter(client);
    case bhvrEvents::EVT_HIT:
        // Without an attack slot, or with retargeting turned off, the event goes to the root,
        // which has no case for it, and comes back unhandled.
        if (!goAI_HasAttackSlot(&brain) || (brain.flags & kAINoHitRetarget) != 0) break;
        *handled = true;
        RetargetOnHit(brain, event);
        return nullptr;
    case bhvrEvents::EVT_TARGET_DIE: {
        const ms::MoveSystem* moves = brain.creature != nullptr ? brain.creature->moveSystem : nullptr;
        const uint64_t target = moves != nullptr ? moves->target.handle : 0;
        // Without a target, each such event clears and restarts. With target 7, an event for 9 is
        // passed on, and so is one for 7 while the creature is in a synchronised move; otherwise
        // an event for 7 clears the target and restarts.
        if (target != 0 && (target != hfsm_Value(event) || goSoldier_InSyncMove(brain.creature))) break;
        *handled = true;
        brain.SetTarget(0);
        hfsm_ExitTo(client, this, event);
        return Enter(client);
    }
    default:
        break;
    }
    return parent->HandleEvent(client, event, handled);
}

hfsmState* SCheckForClearSpawn::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    // Asks once per frame end whether the spawn point is free. While waiting, the event still goes
    // up to SStart so that the AI's end-of-frame update runs. On the frame that leaves, that
    // update is left out.
    if (bhvrEvent_Id(event) != bhvrEvents::EVT_FRAME_END) return parent->HandleEvent(client, event, handled);
    goAI& brain = AI(parent->parent);
    // The query waits until the creature is marked ready for it or the AI holds an attack slot.
    const bool ready =
        (brain.creature != nullptr && (brain.creature->stateWord & kCreatureSpawnTestReady) != 0) ||
        goAI_HasAttackSlot(&brain);
    if (!ready) return parent->HandleEvent(client, event, handled);
    const bool blocked = AI_SpawnPointBlocked(&brain);
    // Turned off after each query, whichever way it went. Turning the parts on is left to Exit.
    goSoldier_SetBodyPartsEnabled(brain.creature, false);
    if (blocked) return parent->HandleEvent(client, event, handled);
    *handled = true;
    hfsm_ExitTo(client, this, event);
    return &parent->initialMove.delay;
}

void SCheckForClearSpawn::Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) {
    // Replaces the timer that SStart::Enter stopped. If the exit climbs further, for a pause or a
    // death, SStart::Exit stops it again right away.
    parent->timer = hfsm_StartTimer(client);
    goAI& brain = AI(parent->parent);
    goGameObject* object = hfsm_Object(client);
    // Undoes the disabling done for the spawn test, but only for an object that is active.
    if (object != nullptr && object->IsActive()) goSoldier_SetBodyPartsEnabled(brain.creature, true);
    if (stopAt != this) parent->Exit(stopAt, client, event);
}

hfsmState* SInitialMove::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    return parent->HandleEvent(client, event, handled);
}

void SInitialMove::Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) {
    goAI& brain = AI(parent->parent);
    // Still set when the initial move was cut short before a frame end saw it playing, for example
    // by a death on its first frame. Without this the model flag would not be restored.
    if ((brain.flags & kAIInitialMoveHidden) != 0) RestoreModelFlag(brain);
    brain.flags &= ~kAIInitialMoveBit17;
    if (stopAt != this) parent->Exit(stopAt, client, event);
}

hfsmState* SInitialMoveDelay::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    if (bhvrEvent_Id(event) != bhvrEvents::EVT_FRAME_END) return parent->HandleEvent(client, event, handled);
    *handled = true;
    // The exit stops at this leaf, so SInitialMove::Exit does not run and the hidden mark survives
    // into the next leaf, which clears it when the move is seen playing.
    hfsm_ExitTo(client, this, event);
    // The move is kept to be compared with what plays later. If it is null, the next leaf ends at
    // its first frame end.
    parent->withoutDelay.initialMove = goAI_Spawn(&AI(parent->parent->parent), client);
    // With the index gone, the expiry no longer matches in SStart, so the switch to the normal
    // mode waits for the timer of the next entry.
    parent->parent->timer = -1; // left to expire unheeded
    return &parent->withoutDelay;
}

void SInitialMoveDelay::Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) {
    if (stopAt != this) parent->Exit(stopAt, client, event);
}

hfsmState* SInitialMoveWithoutDelay::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event,
                                                 bool* handled) {
    if (bhvrEvent_Id(event) != bhvrEvents::EVT_FRAME_END) return parent->HandleEvent(client, event, handled);
    goAI& brain = AI(parent->parent->parent);
    bool anyPrimary = false;
    const dc::tMove* plays = goSoldier_PrimaryMovePlays(brain.creature, &anyPrimary);
    // A move was started but no primary move plays: keep waiting.
    if (initialMove != nullptr && !anyPrimary) return parent->HandleEvent(client, event, handled);
    // The started move is the one playing, so the model can be shown now. The mark makes this
    // happen on the first such frame only.
    if (initialMove != nullptr && plays == initialMove) {
        if ((brain.flags & kAIInitialMoveHidden) != 0) RestoreModelFlag(brain);
        return parent->HandleEvent(client, event, handled);
    }
    // The initial move is over (or never started): the parent's frame work, then the end.
    bool scratch = false;
    (void)parent->HandleEvent(client, event, &scratch);
    *handled = true;
    (void)hfsm_PostToSelf(client, bhvrEvents::EVT_END_INITIAL_MOVE);
    // Stays in this leaf for now. SStart answers the posted event by leaving and entering again,
    // so the change of state does not happen in the middle of this frame's work.
    return nullptr;
}

void SInitialMoveWithoutDelay::Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) {
    if (stopAt != this) parent->Exit(stopAt, client, event);
}

// The steady leaf. SStart does the updates and reacts to hits, timers and deaths on its behalf.
hfsmState* SRunning::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    return parent->HandleEvent(client, event, handled);
}

void SRunning::Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) {
    if (stopAt != this) parent->Exit(stopAt, client, event);
}

hfsmState* SPAUSE::Enter(bhvrHFSMClient* client) {
    (void)client;
    goAI& brain = AI(parent);
    if (brain.creature != nullptr) goSoldier_DisableClientsForDeath(brain.creature);
    // The mark is set before the update below, so that this last main update already runs as
    // paused.
    brain.flags |= kAIPaused;
    goAI_UpdateMain(&brain);
    return this;
}

// Runs for an instant death as well as for an unpause, so the creature is visible again and
// unmarked in both cases.
void SPAUSE::Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) {
    goAI& brain = AI(parent);
    brain.flags &= ~kAIPaused;
    goSoldier_SetVisible(brain.creature, true);
    if (stopAt != this) parent->Exit(stopAt, client, event);
}

// The parent here is the root, not SStart. While paused, ordinary deaths, hits, timers and the
// frame updates therefore go unhandled; of the deaths only the instant one is taken.
hfsmState* SPAUSE::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    switch (bhvrEvent_Id(event)) {
    case bhvrEvents::EVT_INSTANT_DIE:
        return ToFinal(client, this, event, &parent->destroyAI, handled);
    case bhvrEvents::EVT_UNPAUSE:
        *handled = true;
        hfsm_ExitTo(client, this, event);
        // The initial move was spent on the first entry, so this leads to running. A pause during
        // the spawn test or the initial move drops the rest of it.
        return parent->start.Enter(client);
    default:
        return parent->HandleEvent(client, event, handled);
    }
}

// Frame ends move the death along: past the scripted stage the creature's own death update runs,
// up to and including it the script update does. Other events get the root's reactions.
hfsmState* SDEAD::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    if (bhvrEvent_Id(event) != bhvrEvents::EVT_FRAME_END) return parent->HandleEvent(client, event, handled);
    *handled = true;
    goSoldier* creature = AI(parent).creature;
    if (creature == nullptr) return nullptr;
    // No record counts as not yet past the scripted stage.
    const CreatureDeath* record = CreatureDeath_Of(creature);
    if (record != nullptr && record->state > kDeathStageScripted)
        creature->UpdateDeath();
    else
        goSoldier_UpdateScript(creature);
    return nullptr;
}

void SDEAD::Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) {
    if (stopAt != this) parent->Exit(stopAt, client, event);
}

// The states are members linked by raw pointers, each child to its parent and the root to the
// machine. A machine must therefore stay at the address where it was built; a copy would still
// point into the first one.
hfsmEnemy1::hfsmEnemy1() {
    root.machine = this;
    root.start.parent = &root;
    root.start.checkForClearSpawn.parent = &root.start;
    root.start.initialMove.parent = &root.start;
    root.start.initialMove.delay.parent = &root.start.initialMove;
    root.start.initialMove.withoutDelay.parent = &root.start.initialMove;
    root.start.running.parent = &root.start;
    root.pause.parent = &root;
    root.dead.parent = &root;
    for (SPlain* plain : {&root.prepDie, &root.sink, &root.destroyAI}) plain->parent = &root;
}

hfsmEnemy1::~hfsmEnemy1() {
    // The index is negative if the object was never added or the table was full, and the call
    // ignores that.
    AIObjectTable_Remove(aiTableIndex);
}

// Sets up the AI before anything uses it, then enters the first state. The pending mark has to be
// set before Enter, which reads it to choose the leaf.
hfsmState* hfsmEnemy1::Start(bhvrHFSMClient* client, const bhvrEvent& event) {
    (void)event;
    goAI_Setup(&ai, client);
    stateWord = 1;
    stateBytes[0] = stateBytes[1] = 0;
    // Added only while no slot is held, so a second Start does not take another one.
    if (aiTableIndex < 0) aiTableIndex = AIObjectTable_Add(hfsm_Object(client));
    root.initialMovePending = 1;
    ai.flags |= kAIInitialMoveHidden;
    return root.start.Enter(client);
}

// Gives the block back to the pool that hfsm_NewPooled took it from; the global heap must not see
// it.
void hfsmEnemy1::operator delete(void* block) noexcept {
    ClassPool_Free(s_kind, block);
}

hfsMachine* HFSMCreator::CreateMachine(goGameObject* object) {
    (void)object;
    return hfsm_NewPooled<hfsmEnemy1>();
}

namespace {
// A slot is free when its object is null. Slots are reused and gaps can occur, so the count tells
// how many are in use, not the highest index.
AIObjectEntry g_aiObjects[kAIObjectTableSize];
int32_t g_aiObjectCount = 0;
} // namespace

void HFSMCreator::GetMachineName(uint64_t* out, uint32_t index) const {
    *out = index == 0 ? hfsm_MachineNameHash("hfsmEnemy1") : 0;
}

// Takes the first free slot and returns its index, or -1 when the table is full. With slots 0 and
// 2 in use, the next object goes to slot 1.
int32_t AIObjectTable_Add(goGameObject* object) {
    for (int32_t i = 0; i < kAIObjectTableSize; ++i) {
        if (g_aiObjects[i].object != nullptr) continue;
        g_aiObjects[i] = {object, 2.0f};
        ++g_aiObjectCount;
        return i;
    }
    return -1;
}

void AIObjectTable_Remove(int32_t index) {
    // An index out of range or an empty slot changes nothing, so removing twice does not lower the
    // count twice.
    if (index < 0 || index >= kAIObjectTableSize || g_aiObjects[index].object == nullptr) return;
    g_aiObjects[index] = {};
    --g_aiObjectCount;
}

// Gives null for an index out of range and for a free slot, so a caller can walk the whole table
// and skip the nulls.
const AIObjectEntry* AIObjectTable_At(int32_t index) {
    return index >= 0 && index < kAIObjectTableSize && g_aiObjects[index].object != nullptr
               ? &g_aiObjects[index]
               : nullptr;
}

int32_t AIObjectTable_Count() {
    return g_aiObjectCount;
}

void AIObjectTable_Clear() {
    for (AIObjectEntry& entry : g_aiObjects) entry = {};
    g_aiObjectCount = 0;
}

} // namespace HFSM_Enemy1

namespace HFSM_Reactive {

namespace {

using SReactive = hfsmReactive::SReactive;
using SChild = hfsmReactive::SChild;
using SInitialize = hfsmReactive::SInitialize;
using SAlreadyDead = hfsmReactive::SAlreadyDead;
using SInitialMove = hfsmReactive::SInitialMove;
using SIdle = hfsmReactive::SIdle;
using SDying = hfsmReactive::SDying;
using SDestroy = hfsmReactive::SDestroy;

// The creature sends some events to itself (its own pause): its object as sender, its
// controller as value.
bool FromSelf(const goReactiveController* controller, bhvrHFSMClient* client, const bhvrEvent& event) {
    // Both parts must match. HFSM_Reactive_DefaultStateRequest writes this same pair, so the two
    // have to change together.
    return hfsm_Word(event, 0) == reinterpret_cast<uint64_t>(hfsm_Object(client)) &&
           hfsm_Value(event) == reinterpret_cast<uint64_t>(controller);
}
// The first 64-bit word of the instance data, or 0 when there is no client or no data.
uint64_t InstanceWord0(const bhvrHFSMClient* client) {
    const void* data = client != nullptr ? client->InstanceData() : nullptr;
    uint64_t word = 0;
    if (data != nullptr) std::memcpy(&word, data, sizeof word);
    return word;
}
// Exit the current leaf up to `from`, then the new state's entry.
template <class State>
hfsmState* Go(bhvrHFSMClient* client, hfsmState* from, const bhvrEvent& event, State* to, bool* handled) {
    *handled = true;
    // Old exits first, then the new entry, so the entry starts with what the old states held
    // already given back. The state type is a template parameter, so its own Enter is the one
    // called.
    hfsm_ExitTo(client, from, event);
    return to->Enter(client);
}

} // namespace

// The controller decides whether the change is allowed, and the machine moves on only when this
// returns true. Without a controller it is false.
bool RequestReactionState(goReactiveController* controller, int32_t state) {
    return controller != nullptr && controller->SetReactionState(state);
}

bool RequestDeadState(goReactiveController* controller) {
    return RequestReactionState(controller, kReactiveDead);
}

void SChild::Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) {
    if (stopAt != this) parent->Exit(stopAt, client, event);
}

void SReactive::Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) {
    (void)stopAt, (void)client, (void)event;
}

// Leaving the switch by break marks the event as handled, while a direct return leaves it
// unhandled. Without a controller nothing is handled.
hfsmState* SReactive::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    goReactiveController* controller = machine->reactive;
    *handled = false;
    if (controller == nullptr) return nullptr;
    const uint64_t value = hfsm_Value(event);
    switch (bhvrEvent_Id(event)) {
    case bhvrEvents::EVT_RESET: {
        if (FromSelf(controller, client, event)) return nullptr;
        // The low 32 bits of the value are the bits of a float, not an integer to convert:
        // 0x3F800000 becomes 1.0.
        const auto low = static_cast<uint32_t>(value);
        float reaction;
        std::memcpy(&reaction, &low, sizeof reaction);
        controller->Reset(reaction);
        break;
    }
    case bhvrEvents::EVT_CANCEL_MOVE:
        controller->StopMoveByHash(value);
        break;
    case bhvrEvents::EVT_MOVE_TIME_SCALE:
        goSoldier_ScaleMoveSpeeds(controller->creature, hfsm_Hundredths(value));
        break;
    case bhvrEvents::EVT_SYNC_AGENT:
    case bhvrEvents::EVT_UNSYNC_AGENT:
    case bhvrEvents::EVT_KICK_BOX:
    case bhvrEvents::EVT_TASK_PROGRESS:
        controller->HandleEvent(event);
        break;
    case bhvrEvents::EVT_DISABLE_WORLD_USE:
        if (controller->creature != nullptr)
            controller->creature->interactionFlags |= HFSM_Enemy1::kCreatureWorldUseOff;
        break;
    case bhvrEvents::EVT_ENABLE_WORLD_USE:
        if (controller->creature != nullptr)
            controller->creature->interactionFlags &= ~HFSM_Enemy1::kCreatureWorldUseOff;
        break;
    case bhvrEvents::EVT_FORCE_MOVE:
    case bhvrEvents::EVT_TRIGGER_BRANCH:
    case bhvrEvents::EVT_TRIGGER_MOVE:
        // A refusal leaves the event unhandled. Once allowed, it counts as handled whatever the
        // trigger call returns.
        if (!goCreatureController_CanTriggerMove(controller)) return nullptr;
        (void)hfsm_HandleMoveTrigger(controller, event);
        break;
    case bhvrEvents::EVT_PAUSE:
        // The creature's own notice comes back through this handler. Reacting to it would make the
        // creature pause itself on starting, so it is left unhandled.
        if (FromSelf(controller, client, event)) return nullptr;
        goReactiveController_SetPaused(controller, true, hfsm_Option(event) != 0);
        break;
    case bhvrEvents::EVT_UNPAUSE:
        if (FromSelf(controller, client, event)) return nullptr;
        goReactiveController_SetPaused(controller, false, false);
        break;
    case bhvrEvents::EVT_SET_BREAK_KILL:
        // Kept for SDying::Enter, which sends an instant death to the owner of this handle.
        controller->killLink = value;
        break;
    case bhvrEvents::EVT_SET_TEAM: {
        const auto team = static_cast<uint8_t>(value);
        if (team <= HFSM_Enemy1::kMaxTeam) controller->teamOverride = team;
        break;
    }
    case bhvrEvents::EVT_EMIT_ORBS:
        OrbEmitter_EmitNamedFromCreature(controller->creature, value);
        break;
    default:
        return nullptr;
    }
    *handled = true;
    return nullptr;
}

hfsmState* SInitialize::Enter(bhvrHFSMClient* client) {
    // During a spawn the controller is created right here from the instance data. Otherwise
    // creation is put off until the first connect, when saved state can be looked up.
    deferred = goGameObject_SpawnInProgress() ? 0 : 1;
    if (deferred == 0) {
        // A reset runs this entry again: the old controller goes first.
        parent->machine->DestroyController();
        parent->machine->reactive = goReactiveController_Create(
            client, InstanceWord0(client), client != nullptr ? client->InstanceData() : nullptr);
    }
    countdown = kInitializeCountdown;
    return this;
}

hfsmState* SInitialize::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    hfsmReactive* machine = parent->machine;
    switch (bhvrEvent_Id(event)) {
    case bhvrEvents::EVT_FRAME_END:
        // The spawned hook needs a controller: a factory that made none leaves the object here.
        if (deferred != 0 || machine->reactive == nullptr) break;
        *handled = true;
        if (--countdown < 0) return nullptr;
        hfsm_ExitTo(client, this, event);
        return parent->initialMove.Enter(client);
    case bhvrEvents::EVT_FIRST_CONNECT: {
        // The controller was already made on entry, or by an earlier connect: pass the event on.
        if (deferred == 0) break;
        *handled = true;
        goGameObject* object = hfsm_Object(client);
        // Zeroed so that the record has defined contents even when there is neither saved state
        // nor instance data.
        alignas(16) uint8_t record[kSpawnRecordSize] = {};
        machine->DestroyController();
        // Saved state wins. Without it the record is filled from the instance data and stored as
        // the object's placement, so kSpawnRecordSize bytes must be readable there.
        if (!SaveState_Lookup(object, record, nullptr)) {
            if (const void* data = client != nullptr ? client->InstanceData() : nullptr)
                std::memcpy(record, data, sizeof record);
            SaveState_StorePlacement(object, record);
        }
        // The hash still comes from the instance data; the rest comes from the record, which may
        // hold saved values.
        machine->reactive = goReactiveController_Create(client, InstanceWord0(client), record);
        if (machine->reactive != nullptr) SaveState_Bind(object, machine->reactive);
        // Opens the frame-end path above and keeps a second connect from building another
        // controller.
        deferred = 0;
        return nullptr;
    }
    default:
        break;
    }
    return parent->HandleEvent(client, event, handled);
}

hfsmState* SAlreadyDead::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    return parent->HandleEvent(client, event, handled);
}

hfsmState* SInitialMove::Enter(bhvrHFSMClient* client) {
    (void)client;
    // Runs the spawned hook and marks it as run. SDestroy::Enter runs the destroyed hook only when
    // it finds this mark, which keeps the two in pairs.
    if (goReactiveController* controller = parent->machine->reactive) {
        goReactiveController_RunSpawnedHook(controller);
        controller->reactiveFlags |= kReactiveFlagSpawned;
    }
    return this;
}

hfsmState* SInitialMove::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    // Idle is reached only once the controller accepts the starting state. A refusal passes the
    // event up, and the next frame end asks again.
    if (bhvrEvent_Id(event) == bhvrEvents::EVT_FRAME_END &&
        RequestReactionState(parent->machine->reactive, kReactiveStarting)) {
        *handled = true;
        hfsm_ExitTo(client, this, event);
        return &parent->idle;
    }
    return parent->HandleEvent(client, event, handled);
}

hfsmState* SIdle::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    goReactiveController* controller = parent->machine->reactive;
    switch (bhvrEvent_Id(event)) {
    case bhvrEvents::EVT_FRAME_END:
        if (controller == nullptr) break;
        *handled = true;
        // Ticked with 0 while idle and with 1 while dying.
        controller->UpdateTick(0);
        return nullptr;
    case bhvrEvents::EVT_DEATH_EFFECT:
    case bhvrEvents::EVT_DIE:
        // If the controller refuses, the event goes on to the root, which has no case for it, so
        // the creature stays idle and the death comes back unhandled.
        if (!RequestReactionState(controller, kReactiveDying)) break;
        return Go(client, this, event, &parent->dying, handled);
    case bhvrEvents::EVT_INSTANT_DIE:
        if (!RequestDeadState(controller)) break;
        return Go(client, this, event, &parent->destroy, handled);
    default:
        break;
    }
    return parent->HandleEvent(client, event, handled);
}

hfsmState* SDying::Enter(bhvrHFSMClient* client) {
    (void)client;
    goReactiveController* controller = parent->machine->reactive;
    // Takes another object along: whatever the stored link still resolves to gets an instant
    // death. It is queued, not delivered here. Without an owner nothing is sent.
    goGameObject* victim = controller != nullptr ? TypedHandle_GetOwner(controller->killLink) : nullptr;
    if (victim != nullptr) {
        bhvrEvent die{};
        die.number = bhvrEvents::EVT_INSTANT_DIE;
        (void)bhvrServer_QueueEvent(victim, die);
    }
    return this;
}

hfsmState* SDying::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    goReactiveController* controller = parent->machine->reactive;
    if (bhvrEvent_Id(event) == bhvrEvents::EVT_FRAME_END && controller != nullptr) {
        // The tick comes before the request, so a dying creature gets at least one dying update.
        // The request is repeated each frame end until the controller accepts it.
        controller->UpdateTick(1);
        if (RequestDeadState(controller)) return Go(client, this, event, &parent->destroy, handled);
    }
    return parent->HandleEvent(client, event, handled);
}

hfsmState* SDestroy::Enter(bhvrHFSMClient* client) {
    // Set before the early return, so the countdown runs even when there is no controller.
    countdown = kDestroyCountdown;
    goReactiveController* controller = parent->machine->reactive;
    if (controller == nullptr) return this;
    // Skipped for a creature whose spawned hook never ran. Clearing the mark keeps the destroyed
    // hook from running again on a later entry.
    if ((controller->reactiveFlags & kReactiveFlagSpawned) != 0) {
        goReactiveController_RunDestroyedHook(controller);
        controller->reactiveFlags &= ~kReactiveFlagSpawned;
    }
    goSoldier* creature = controller->creature;
    CreatureSaveState record;
    // Zeroes the whole record, padding included, before the placement gets its defaults and the
    // controller writes its part.
    std::memset(&record, 0, sizeof record);
    GoSavedState_Reset(&record.placement);
    controller->SaveDestroyed(&record);
    goGameObject* object = hfsm_Object(client);
    LevelRespawn_StoreRecord(object, &record);
    if (creature != nullptr) goSoldier_DisableClientsForDeath(creature);
    if (object != nullptr) Entity_ArmTriggerResponses(object);
    return this;
}

hfsmState* SDestroy::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    hfsmReactive* machine = parent->machine;
    switch (bhvrEvent_Id(event)) {
    case bhvrEvents::EVT_FRAME_END:
        *handled = true;
        // 4, 3, 2, 1 count down; the fifth frame end finds 0 and removes; -1 afterwards.
        if (countdown > 0) {
            --countdown;
            return nullptr;
        }
        if (countdown != 0) return nullptr;
        // Either the whole level entity is despawned, or just the controller goes and the object
        // stays behind, where a reset can start it again from initialize.
        if (machine->reactive != nullptr &&
            (machine->reactive->reactiveFlags & kReactiveFlagDespawnObject) != 0)
            (void)Go_DespawnOwnerLevelEntity(hfsm_Object(client));
        else
            machine->DestroyController();
        countdown = -1;
        return nullptr;
    case bhvrEvents::EVT_RESET:
        return Go(client, this, event, &parent->initialize, handled);
    default:
        break;
    }
    return parent->HandleEvent(client, event, handled);
}

// Unlike in the enemy machine, the six states are direct children of the root, so one parent
// pointer each is enough.
hfsmReactive::hfsmReactive() {
    root.machine = this;
    for (SChild* child : std::initializer_list<SChild*>{
             &root.initialize, &root.alreadyDead, &root.initialMove, &root.idle, &root.dying, &root.destroy})
        child->parent = &root;
}

hfsmReactive::~hfsmReactive() {
    DestroyController();
}

void hfsmReactive::DestroyController() {
    if (reactive == nullptr) return;
    goReactiveController* controller = reactive;
    // Cleared before the shutdown, so that a call coming back here during it finds null and does
    // not delete the controller twice.
    reactive = nullptr;
    controller->ShutdownAndDelete();
}

hfsmState* hfsmReactive::Start(bhvrHFSMClient* client, const bhvrEvent& event) {
    (void)event;
    return root.initialize.Enter(client);
}

void hfsmReactive::operator delete(void* block) noexcept {
    ClassPool_Free(s_kind, block);
}

hfsMachine* HFSMCreator::CreateMachine(goGameObject* object) {
    (void)object;
    return hfsm_NewPooled<hfsmReactive>();
}

void HFSMCreator::GetMachineName(uint64_t* out, uint32_t index) const {
    *out = index == 0 ? hfsm_MachineNameHash("hfsmReactive") : 0;
}

} // namespace HFSM_Reactive

// Reactions to two state requests. Dying sets the health to 0, even for controllers that post no
// events. Starting then posts a pause and dying an unpause to the creature's own object; other
// states do nothing.
void HFSM_Reactive_DefaultStateRequest(goReactiveController* controller, int32_t state) {
    if (controller == nullptr) return;
    goSoldier* creature = controller->creature;
    if (state == kReactiveDying && creature != nullptr) creature->SetHealth(0.0f, false);
    if ((state != kReactiveStarting && state != kReactiveDying) || !controller->PostsStateEvents()) return;
    goGameObject* object = creature != nullptr ? creature->gameObject : nullptr;
    if (object == nullptr) return;
    // Sent from itself, so the reactive machine ignores it.
    bhvrEvent event{};
    event.number = state == kReactiveStarting ? bhvrEvents::EVT_PAUSE : bhvrEvents::EVT_UNPAUSE;
    const auto sender = reinterpret_cast<uint64_t>(object);
    const auto value = reinterpret_cast<uint64_t>(controller);
    // Bytes 0 to 7 hold the object as sender and bytes 8 to 15 the controller as value, which is
    // the pair FromSelf looks for.
    std::memcpy(event.data, &sender, sizeof sender);
    std::memcpy(event.data + 8, &value, sizeof value);
    (void)bhvrServer_QueueEvent(object, event);
}

namespace HFSM_Vehicle {

namespace {

using SVehicle = hfsmVehicle::SVehicle;
using SChild = hfsmVehicle::SChild;
using SInit = hfsmVehicle::SInit;
using SInitialMove = hfsmVehicle::SInitialMove;
using SInitialMoveDelay = SInitialMove::SInitialMoveDelay;
using SInitialMoveWithoutDelay = SInitialMove::SInitialMoveWithoutDelay;
using SRunning = hfsmVehicle::SRunning;
using SDone = hfsmVehicle::SDone;

// Copies the bytes out, so the offset need not suit the alignment of T. T must be trivially
// copyable, and the caller vouches for the length.
template <class T> T ReadAt(const uint8_t* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}
goGameObject* ObjectOf(goVehicleController& vehicle) {
    return vehicle.creature != nullptr ? vehicle.creature->gameObject : nullptr;
}

} // namespace

// Turns the raw instance data into named values. Without data it returns zeros, with -1 for pose
// variant and initial health, which Start takes as not given. Otherwise the last byte read is 413,
// so at least 414 bytes must be there.
VehicleInstance VehicleInstance_Read(const void* data) {
    VehicleInstance v{};
    v.poseVariant = -1;
    v.initialHealth = -1;
    if (data == nullptr) return v;
    const auto* bytes = static_cast<const uint8_t*>(data);
    v.dataHash = ReadAt<uint64_t>(bytes, 0);
    v.moveStartValue = ReadAt<float>(bytes, 16);
    // Points into the instance data instead of copying it, so it is valid only as long as that
    // data is.
    v.parameters = bytes + 36;
    v.hasInitialMove = HFSM_Enemy1::InstanceHasInitialMove(data);
    v.cameraSelector = ReadAt<int32_t>(bytes, 136);
    v.setupValue = ReadAt<int16_t>(bytes, 400);
    v.initialHealth = ReadAt<int16_t>(bytes, 402);
    v.poseVariant = ReadAt<int16_t>(bytes, 404);
    v.setupA = bytes[410];
    v.setupB = bytes[413];
    return v;
}

void SChild::Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) {
    if (stopAt != this) parent->Exit(stopAt, client, event);
}

void SVehicle::Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) {
    (void)stopAt, (void)client, (void)event;
}

// The root's only work is the vehicle's frame update. Other events that reach it are reported as
// unhandled.
hfsmState* SVehicle::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    (void)client;
    *handled = false;
    if (bhvrEvent_Id(event) != bhvrEvents::EVT_FRAME_END) return nullptr;
    *handled = true;
    goVehicleController_Update(&machine->vehicle);
    return nullptr;
}

// Waits for one frame end before the initial move begins. That frame's vehicle update is left out,
// because the event is not passed up.
hfsmState* SInit::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    if (bhvrEvent_Id(event) != bhvrEvents::EVT_FRAME_END) return parent->HandleEvent(client, event, handled);
    *handled = true;
    hfsm_ExitTo(client, this, event);
    return root->initialMove.Enter(client);
}

hfsmState* SInitialMove::Enter(bhvrHFSMClient* client) {
    (void)client;
    // Done on entry to the group and not in its leaves, so the passengers are there before the
    // initial move starts.
    goVehicleController_SpawnPassengers(&root->machine->vehicle);
    return &delay;
}

void SInitialMove::Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) {
    goVehicleController& car = root->machine->vehicle;
    // Covers the case in which no frame end saw the initial move playing, so the model flag set
    // aside in Start is still put back.
    if ((car.flags & kVehicleModelFlagPending) != 0) {
        if (goGameObject* object = ObjectOf(car)) goGameObject_SetModelFlag(object);
        car.flags &= ~kVehicleModelFlagPending;
    }
    SChild::Exit(stopAt, client, event);
}

hfsmState* SInitialMove::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    // Posted by the second leaf when the move is over. The events that are not this one climb to
    // the root, so deaths, pauses and resets are not acted on before running.
    if (bhvrEvent_Id(event) != bhvrEvents::EVT_END_INITIAL_MOVE)
        return parent->HandleEvent(client, event, handled);
    *handled = true;
    hfsm_ExitTo(client, this, event);
    return &root->running;
}

hfsmState* SInitialMoveDelay::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    if (bhvrEvent_Id(event) != bhvrEvents::EVT_FRAME_END) return parent->HandleEvent(client, event, handled);
    *handled = true;
    // Stops at this leaf: SInitialMove::Exit must not run yet, or the model flag would come back
    // before the move plays.
    hfsm_ExitTo(client, this, event);
    root->initialMove.withoutDelay.initialMove =
        goVehicleController_StartInitialMove(&root->machine->vehicle, client);
    return &root->initialMove.withoutDelay;
}

hfsmState* SInitialMoveWithoutDelay::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event,
                                                 bool* handled) {
    if (bhvrEvent_Id(event) != bhvrEvents::EVT_FRAME_END) return parent->HandleEvent(client, event, handled);
    goVehicleController& car = root->machine->vehicle;
    bool anyPrimary = false;
    const dc::tMove* plays = goSoldier_PrimaryMovePlays(car.creature, &anyPrimary);
    // Same three cases as for the enemy: started but nothing primary plays, wait; the started move
    // plays, restore the model flag and wait; anything else, or no move at all, ends the initial
    // move.
    if (initialMove != nullptr && !anyPrimary) return parent->HandleEvent(client, event, handled);
    if (initialMove != nullptr && plays == initialMove) {
        if ((car.flags & kVehicleModelFlagPending) != 0) {
            if (goGameObject* object = ObjectOf(car)) goGameObject_SetModelFlag(object);
            car.flags &= ~kVehicleModelFlagPending;
        }
        return parent->HandleEvent(client, event, handled);
    }
    // Over, or never started: the vehicle's frame update, then the end on the next dispatch.
    bool scratch = false;
    (void)parent->HandleEvent(client, event, &scratch);
    *handled = true;
    (void)hfsm_PostToSelf(client, bhvrEvents::EVT_END_INITIAL_MOVE);
    return nullptr;
}

// handled starts as true for the cases that return directly. An event that falls through goes to
// the root, which writes the flag anew.
hfsmState* SRunning::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    goVehicleController& car = root->machine->vehicle;
    *handled = true;
    switch (bhvrEvent_Id(event)) {
    case bhvrEvents::EVT_FRAME_END:
        // Called directly instead of through the root, with the same effect.
        goVehicleController_Update(&car);
        return nullptr;
    case bhvrEvents::EVT_RESET:
        hfsm_ExitTo(client, this, event);
        return root->done.Enter(client);
    // Arrows and damage are taken without effect, so a running vehicle loses no health through
    // these events here.
    case bhvrEvents::EVT_ARROW:
    case bhvrEvents::EVT_DAMAGE:
        return nullptr;
    case bhvrEvents::EVT_MOVE_TIME_SCALE:
        goSoldier_ScaleMoveSpeeds(car.creature, hfsm_Hundredths(hfsm_Value(event)));
        return nullptr;
    case bhvrEvents::EVT_DIE:
    case bhvrEvents::EVT_INSTANT_DIE:
        hfsm_ExitTo(client, this, event);
        // Only a vehicle that took over its rider's input mapping hands it back.
        if (ws::Controller* link = car.controlSystem) {
            // The controller is needed for the release, so the pointer is cleared only afterwards.
            // That also keeps a second death from releasing twice.
            goVehicleController_ReleaseRider(&car, link);
            car.controlSystem = nullptr;
        }
        return root->done.Enter(client);
    case bhvrEvents::EVT_PAUSE:
        // Pausing only sets a mark on the vehicle. The state stays running, and its frame update
        // still gets called.
        car.flags |= kVehiclePaused;
        return nullptr;
    case bhvrEvents::EVT_UNPAUSE:
        car.flags &= ~kVehiclePaused;
        return nullptr;
    default:
        if (hfsm_HandleMoveTrigger(&car, event)) return nullptr;
        break;
    }
    return parent->HandleEvent(client, event, handled);
}

hfsmState* SDone::Enter(bhvrHFSMClient* client) {
    // Set again on each entry, so a vehicle that was reset gets the full wait the next time.
    countdown = kDoneCountdown;
    if (goGameObject* object = hfsm_Object(client)) Entity_ArmTriggerResponses(object);
    return this;
}

hfsmState* SDone::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    switch (bhvrEvent_Id(event)) {
    case bhvrEvents::EVT_FRAME_END: {
        *handled = true;
        // A countdown of 2 would let two frame ends pass and act on the third, which finds 0. The
        // -1 set afterwards makes later frame ends do nothing.
        if (countdown > 0) {
            --countdown;
            return nullptr;
        }
        if (countdown != 0) return nullptr;
        // The vehicle is shut down while its object still exists; the object is despawned after
        // that. If it has no level entity to despawn, the queued destruction is tried instead.
        root->machine->vehicle.Shutdown();
        goGameObject* object = hfsm_Object(client);
        if (object != nullptr && !Go_DespawnOwnerLevelEntity(object)) Go_DestroySpawnedIfQueued(object);
        countdown = -1;
        return nullptr;
    }
    case bhvrEvents::EVT_RESET:
        *handled = true;
        hfsm_ExitTo(client, this, event);
        return &root->init;
    default:
        break;
    }
    return parent->HandleEvent(client, event, handled);
}

// Two groups, because the parents differ: four states hang on the root, the two leaves on the
// initial move. All six also get the root pointer, so a nested leaf reaches the vehicle without
// climbing.
hfsmVehicle::hfsmVehicle() {
    root.machine = this;
    for (SChild* child :
         std::initializer_list<SChild*>{&root.init, &root.initialMove, &root.running, &root.done}) {
        child->parent = &root;
        child->root = &root;
    }
    for (SChild* child :
         std::initializer_list<SChild*>{&root.initialMove.delay, &root.initialMove.withoutDelay}) {
        child->parent = &root.initialMove;
        child->root = &root;
    }
}

hfsmState* hfsmVehicle::Start(bhvrHFSMClient* client, const bhvrEvent& event) {
    (void)event;
    const VehicleInstance data = VehicleInstance_Read(client != nullptr ? client->InstanceData() : nullptr);
    goVehicleController_Setup(&vehicle, client, data.dataHash, data.setupA, data.setupValue, data.setupB);
    // Read only after the setup call, which is given the vehicle to fill in. The steps below allow
    // for a missing object.
    goSoldier* creature = vehicle.creature;
    if (data.parameters != nullptr) goSoldier_ApplySpawnParameters(creature, data.parameters);
    goSoldier_SetMoveStartValue(creature, data.moveStartValue);
    goGameObject* object = creature != nullptr ? creature->gameObject : nullptr;
    // With an initial move the model flag is taken away now and marked as pending, to be put back
    // once the move is seen playing. Without one it is set at once and nothing is pending.
    if (data.hasInitialMove) {
        goSoldier_SetVisible(creature, true);
        if (object != nullptr) goGameObject_ClearModelFlag(object);
        vehicle.flags |= kVehicleModelFlagPending;
    } else {
        if (object != nullptr) goGameObject_SetModelFlag(object);
        vehicle.flags &= ~kVehicleModelFlagPending;
    }
    // A negative health means that none was given: the spawn is counted and the creature keeps
    // what it has. 0 is a real value and is set.
    if (data.initialHealth < 0)
        Stats_CountSpawnWithoutHealth();
    else if (creature != nullptr)
        creature->SetHealth(static_cast<float>(data.initialHealth), false);
    goSoldier_SelectCameraTargetJoint(creature, data.cameraSelector);
    if (data.poseVariant != -1 && object != nullptr) anmSkeleton_SetPoseVariantOf(object, data.poseVariant);
    return &root.init;
}

void hfsmVehicle::operator delete(void* block) noexcept {
    ClassPool_Free(s_kind, block);
}

hfsMachine* HFSMCreator::CreateMachine(goGameObject* object) {
    (void)object;
    return hfsm_NewPooled<hfsmVehicle>();
}

void HFSMCreator::GetMachineName(uint64_t* out, uint32_t index) const {
    *out = index == 0 ? hfsm_MachineNameHash("hfsmVehicle") : 0;
}

} // namespace HFSM_Vehicle

// The creator is a function-local static: built on the first call, shared by later callers and
// never to be deleted by them. The two getters below work the same way.
HFSM_Enemy1::HFSMCreator* HFSM_Enemy1_GetCreator() {
    static HFSM_Enemy1::HFSMCreator creator;
    return &creator;
}
HFSM_Reactive::HFSMCreator* HFSM_Reactive_GetCreator() {
    static HFSM_Reactive::HFSMCreator creator;
    return &creator;
}
HFSM_Vehicle::HFSMCreator* HFSM_Vehicle_GetCreator() {
    static HFSM_Vehicle::HFSMCreator creator;
    return &creator;
}
