/*
 * Turns a client into its owning object for timer and self-posted event calls, maps four move
 * events onto controller calls, and registers the five machine creators. The timer index stays
 * with the caller: starting returns it, and stopping resets it through the pointer.
 */
#include "gameobjects/creatures/machines/hfsm_pattern.h"

#include "core/text/string_hash.h"
#include "gameobjects/creatures/behaviour/hftb_registry.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/machines/hfsm_machines.h"
#include "gameobjects/kinds/go_breakable.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/evt_server.h"

int32_t hfsm_StartTimer(bhvrHFSMClient* client, float seconds) {
    return evtServer_StartTimer(evtServer_Get(), hfsm_Object(client), seconds);
}

void hfsm_StopTimer(bhvrHFSMClient* client, int32_t* index) {
    // A negative index means no timer, so a second stop after the reset below never reaches the
    // server.
    if (*index < 0) return;
    evtServer_StopTimer(evtServer_Get(), *index, hfsm_Object(client));
    *index = -1;
}

bool hfsm_PostToSelf(bhvrHFSMClient* client, uint16_t id) {
    goGameObject* object = hfsm_Object(client);
    if (object == nullptr) return false;
    bhvrEvent event{};
    event.number = id;
    return bhvrServer_QueueEvent(object, event);
}

bool hfsm_HandleMoveTrigger(goCreatureController* controller, const bhvrEvent& event) {
    const uint64_t value = hfsm_Value(event);
    switch (bhvrEvent_Id(event)) {
    case bhvrEvents::EVT_FORCE_MOVE:
    case bhvrEvents::EVT_TRIGGER_BRANCH:
        // The controller's play-by-hash takes no restart flag yet.
        controller->PlayMoveByHash(value);
        return true;
    case bhvrEvents::EVT_TRIGGER_MOVE:
        // Here the value word is a move's address, not a hash, so it must still be valid at
        // dispatch. The option is inverted: 0 passes 1, and anything else passes 0.
        controller->PlayMove(reinterpret_cast<const dc::tMove*>(value), hfsm_Option(event) == 0 ? 1 : 0,
                             0.0f);
        return true;
    case bhvrEvents::EVT_CANCEL_MOVE:
        controller->StopMoveByHash(value);
        return true;
    default:
        return false;
    }
}

uint64_t hfsm_MachineNameHash(const char* name) {
    uint64_t hash = 0;
    HashStringNoCase(&hash, name);
    return hash;
}

bool HFSM_RegisterCreators() {
    HFSMCreatorBase* creators[] = {HFSM_Player_GetCreator(), HFSM_Enemy1_GetCreator(),
                                   HFSM_Reactive_GetCreator(), HFSM_Vehicle_GetCreator(),
                                   HFSM_Breakable_GetCreator()};
    bool all = true;
    // The add call stands left of `&&`, so a creator is still tried after an earlier one failed;
    // with the order swapped, the first failure would skip the rest.
    for (HFSMCreatorBase* creator : creators) all = HFTB_AddCreator(creator) != kHftbNone && all;
    return all;
}
