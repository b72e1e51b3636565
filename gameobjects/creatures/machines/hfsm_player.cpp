/*
 * Drives the hero through three leaf states: disabled, running and dead. Start sets the player up
 * and enters disabled; an enable event leads to running, a death event to dead, and a reset or
 * disable event from either goes back to disabled. An event starts at the leaf and climbs through
 * the parents until a state has a case for it; a returned state is the new leaf, while null means
 * stay. The states share the machine's one controller, reached through the parent pointers set in
 * the constructor.
 */
#include "gameobjects/creatures/machines/hfsm_player.h"

#include "gameobjects/creatures/behaviour/bhvr_broadcast.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/machines/hfsm_pattern.h"
#include "gameobjects/creatures/machines/machine_seams.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_fade.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/server/evt_server.h"

namespace HFSM_Player {

namespace {

using SPlayer = hfsmPlayer::SPlayer;
using SDisabled = SPlayer::SDisabled;
using SEnabled = SPlayer::SEnabled;
using SRunning = SEnabled::SRunning;
using SDead = SEnabled::SDead;

goPlayer& Player(const SPlayer* root) {
    return root->machine->controller;
}
goGameObject* CreatureObject(goPlayer& player) {
    return player.creature != nullptr ? player.creature->gameObject : nullptr;
}
void SetClientTypes(goGameObject* object, bool enabled, std::initializer_list<int32_t> types) {
    if (object == nullptr) return;
    for (int32_t type : types) {
        if (enabled)
            goGameObject_EnableClientType(object, type, true, true);
        else
            goGameObject_DisableClientType(object, type, true, true);
    }
}

// The events of the spawn: every behaviour client first, then the creature's own object; the
// hero's client reaches its running state through them while the spawn handler still stays.
void SendPlayerEnable(goPlayer& player) {
    bhvrEvent enable{};
    enable.number = bhvrEvents::EVT_PLAYER_ENABLE;
    bhvrServer_BroadcastImmediate(bhvrServer_Get(), enable);
    if (goGameObject* object = CreatureObject(player)) (void)goGameObject_DispatchEvent(object, enable);
}

// The marker rule of the spawn: unless the global player's soldier has one of the spawn bits.
bool SpawnMarksHero() {
    // A missing global player or creature counts as having no spawn bits, so the answer is true.
    // The mask 0x180000 covers bits 19 and 20, and either one set makes it false.
    goPlayer* global = goPlayer_Current();
    if (global == nullptr || global->creature == nullptr) return true;
    return (global->creature->interactionFlags & kCreatureSpawnBits) == 0;
}

void SetUnderwater(goSoldier* creature, bool under) {
    uint32_t* words = goSoldier_MediumWords(creature); // current, previous, saved
    if (words == nullptr) return;
    const uint32_t current = words[0];
    const uint32_t target = under ? kMediumWater : 0;
    // The saved word changes only on a real switch. From 0, going under gives current 9, previous
    // 0, saved 0; a second call with `under` gives 9, 9, 0, so the value from before the dive
    // survives.
    if (current != target) words[2] = current;
    words[0] = target;
    words[1] = current;
}

} // namespace

// SPlayer

hfsmState* SPlayer::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    (void)client;
    if (bhvrEvent_Id(event) == bhvrEvents::EVT_EMIT_ORBS) {
        *handled = true;
        OrbEmitter_EmitNamedFromCreature(Player(this).creature, hfsm_Value(event));
        return nullptr;
    }
    *handled = false;
    // The climb ends here, so an event no state knows comes back with `handled` false.
    return nullptr;
}

void SPlayer::Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) {
    (void)stopAt, (void)client, (void)event;
}

// SDisabled

hfsmState* SDisabled::Enter(bhvrHFSMClient* client) {
    (void)client;
    goPlayer& player = Player(parent);
    goSoldier* creature = player.creature;
    goSoldier_SetBodyPartsEnabled(creature, false);
    SetClientTypes(CreatureObject(player), false, {kClientTypeModel, kClientTypeAnimation});
    EventListenerList_Broadcast(&player.listeners, kListenerDisabled);
    // The spawn's disabled bit, which OnRespawn clears: a later disable turns the clients off again.
    if (creature != nullptr && (creature->stateWord & kCreatureStateHidden) == 0) {
        creature->stateWord |= kCreatureStateHidden;
        goSoldier_DisableClientsForDeath(creature);
        Marker_RunPlayerCallback(creature->gameObject, 0);
    }
    goPlayer_ResetState(&player);
    return this;
}

void SDisabled::Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) {
    goPlayer& player = Player(parent);
    goSoldier_SetBodyPartsEnabled(player.creature, true);
    SetClientTypes(CreatureObject(player), true, {kClientTypeModel, kClientTypeAnimation});
    // Exits run from the leaf outwards and include `stopAt` itself: its own action has already run
    // when the comparison ends the chain.
    if (stopAt != this) parent->Exit(stopAt, client, event);
}

hfsmState* SDisabled::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    goPlayer& player = Player(parent);
    switch (bhvrEvent_Id(event)) {
    // Cancel move has no case in this state, so it climbs to the root and stays unhandled, though
    // the helper knows it.
    case bhvrEvents::EVT_FORCE_MOVE:
    case bhvrEvents::EVT_TRIGGER_BRANCH:
    case bhvrEvents::EVT_TRIGGER_MOVE:
        *handled = true;
        (void)hfsm_HandleMoveTrigger(&player, event);
        return nullptr;
    case bhvrEvents::EVT_PLAYER_SPAWN:
        *handled = true;
        if (SpawnMarksHero()) Marker_SetFirstFlag(hfsm_Object(client));
        SendPlayerEnable(player);
        return nullptr;
    case bhvrEvents::EVT_PLAYER_ENABLE:
        *handled = true;
        // The exit comes first: it turns the body parts and client types back on before the
        // respawn and the running entry act on the creature.
        hfsm_ExitTo(client, this, event);
        goPlayer_OnRespawn(&player);
        return parent->enabled.running.Enter(client);
    default:
        return parent->HandleEvent(client, event, handled);
    }
}

// SEnabled

hfsmState* SEnabled::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    switch (bhvrEvent_Id(event)) {
    case bhvrEvents::EVT_RESET:
    case bhvrEvents::EVT_PLAYER_DISABLE:
        *handled = true;
        // Either leaf may be current. From dead, the exit first restores collision, then stops at
        // this state; the disabled entry follows.
        hfsm_ExitTo(client, this, event);
        return parent->disabled.Enter(client);
    case bhvrEvents::EVT_PLAYER_ZONE: {
        *handled = true;
        goPlayer& player = Player(parent);
        // Keeps the low 32 bits of the value word, stored first so that they are in place when the
        // respawn runs.
        player.zoneValue = static_cast<uint32_t>(hfsm_Value(event));
        goPlayer_OnRespawn(&player);
        return nullptr;
    }
    default:
        return parent->HandleEvent(client, event, handled);
    }
}

void SEnabled::Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) {
    if (stopAt != this) parent->Exit(stopAt, client, event);
}

// SRunning

hfsmState* SRunning::Enter(bhvrHFSMClient* client) {
    (void)client;
    goPlayer& player = Player(parent->parent);
    goPlayer_OnRespawn(&player);
    if (player.creature != nullptr && player.creature->moveSystem != nullptr)
        player.creature->moveSystem->stateFlags |= kMoveSystemPlayerRunning;
    return this;
}

void SRunning::Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) {
    if (stopAt != this) parent->Exit(stopAt, client, event);
}

hfsmState* SRunning::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    goPlayer& player = Player(parent->parent);
    goSoldier* creature = player.creature;
    switch (bhvrEvent_Id(event)) {
    // The per-frame update hangs on a different event in each live leaf: this one while running,
    // frame end while dead. The other leaf's event climbs to the root unhandled, so a frame that
    // sends both updates the player once, as long as the state doesn't change in between.
    case bhvrEvents::BEHAVIOR_PROCESS_POST_PLAYER:
        *handled = true;
        goPlayer_UpdateFrame(&player);
        return nullptr;
    case bhvrEvents::EVT_BLADE_LIGHTS:
        *handled = true;
        // The value is in hundredths: 150 sets 1.5.
        goSoldier_SetBladeLights(creature, hfsm_Hundredths(hfsm_Value(event)));
        return nullptr;
    case bhvrEvents::EVT_CANCEL_MOVE:
    case bhvrEvents::EVT_FORCE_MOVE:
    case bhvrEvents::EVT_TRIGGER_BRANCH:
    case bhvrEvents::EVT_TRIGGER_MOVE:
        *handled = true;
        (void)hfsm_HandleMoveTrigger(&player, event);
        return nullptr;
    case bhvrEvents::EVT_MOVE_TIME_SCALE:
        *handled = true;
        goSoldier_ScaleMoveSpeeds(creature, hfsm_Hundredths(hfsm_Value(event)));
        return nullptr;
    // Taken and dropped: marking it handled keeps it from climbing, and nothing else changes.
    case bhvrEvents::EVT_DAMAGE:
        *handled = true;
        return nullptr;
    case bhvrEvents::EVT_DEATH_EFFECT:
    case bhvrEvents::EVT_INSTANT_DIE:
        *handled = true;
        hfsm_ExitTo(client, this, event);
        // Runs between the exit and the dead entry, which then asks for zero health; a plain die
        // event skips this call.
        goSoldier_Die(creature, 0, 4);
        return parent->dead.Enter(client);
    case bhvrEvents::EVT_DIE:
        *handled = true;
        hfsm_ExitTo(client, this, event);
        return parent->dead.Enter(client);
    case bhvrEvents::EVT_DIE_MOVE:
        *handled = true;
        hfsm_ExitTo(client, this, event);
        player.PlayMoveByHash(hfsm_Value(event));
        return parent->dead.Enter(client);
    case bhvrEvents::EVT_PAUSE:
        *handled = true;
        player.flags |= kPlayerPaused;
        return nullptr;
    case bhvrEvents::EVT_UNPAUSE:
        *handled = true;
        player.flags &= ~kPlayerPaused;
        return nullptr;
    case bhvrEvents::EVT_SET_PLAYER_UNDERWATER:
        *handled = true;
        // Any nonzero value means under water. The words switch first, so the stop that follows
        // runs with the new medium in place.
        SetUnderwater(creature, hfsm_Value(event) != 0);
        goSoldier_StopMovesExceptMediumProof(creature);
        return nullptr;
    default:
        return parent->HandleEvent(client, event, handled);
    }
}

// SDead

hfsmState* SDead::Enter(bhvrHFSMClient* client) {
    (void)client;
    goPlayer& player = Player(parent->parent);
    goSoldier* creature = player.creature;
    // Asks for zero health with `notify` false; this also covers the paths that come here without
    // goSoldier_Die.
    goSoldier_SetHealth(creature, 0.0f, false);
    goGameObject* object = CreatureObject(player);
    SetClientTypes(object, false, {kClientTypeCollision});
    if (object != nullptr) Entity_ArmTriggerResponses(object);
    EventListenerList_Broadcast(&player.listeners, kListenerDead);
    goPlayer_StampDeathTimes(&player);
    goPlayer_RequestFullHealthRestore();
    return this;
}

void SDead::Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) {
    SetClientTypes(CreatureObject(Player(parent->parent)), true, {kClientTypeCollision});
    if (stopAt != this) parent->Exit(stopAt, client, event);
}

// A further death event has no case here or above, so it can't run the dead entry again. The way
// out is the reset or disable event that the enabled state handles.
hfsmState* SDead::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    if (bhvrEvent_Id(event) == bhvrEvents::EVT_FRAME_END) {
        *handled = true;
        goPlayer_UpdateFrame(&Player(parent->parent));
        return nullptr;
    }
    return parent->HandleEvent(client, event, handled);
}

// The machine

hfsmPlayer::hfsmPlayer() {
    // The machine's controller is the one live player.
    g_player = &controller;
    // The states are plain members of the machine, so these pointers stay valid as long as its
    // block does. A copied or moved machine would still point into the old one.
    root.machine = this;
    root.disabled.parent = &root;
    root.enabled.parent = &root;
    root.enabled.running.parent = &root.enabled;
    root.enabled.dead.parent = &root.enabled;
}

hfsmState* hfsmPlayer::Start(bhvrHFSMClient* client, const bhvrEvent& event) {
    (void)event;
    // Set-up must come first, since the disabled entry reads the creature it gives the player.
    goPlayer_Setup(&controller, client);
    return root.disabled.Enter(client);
}

// The block came from the kind's pool and was built with placement new, so it goes back to the
// pool; the global delete does not own it.
void hfsmPlayer::operator delete(void* block) noexcept {
    ClassPool_Free(s_kind, block);
}

hfsMachine* HFSMCreator::CreateMachine(goGameObject* object) {
    (void)object;
    return hfsm_NewPooled<hfsmPlayer>();
}

void HFSMCreator::GetMachineName(uint64_t* out, uint32_t index) const {
    *out = index == 0 ? hfsm_MachineNameHash("hfsmPlayer") : 0;
}

} // namespace HFSM_Player

HFSM_Player::HFSMCreator* HFSM_Player_GetCreator() {
    // Built on the first call and kept until the program ends, so each call returns the same
    // pointer.
    static HFSM_Player::HFSMCreator creator;
    return &creator;
}
