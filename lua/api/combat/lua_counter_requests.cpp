/*
 * Each request looks its counter up when it runs, not when it is posted, then overwrites or adds
 * to the value.
 */
#include "lua/api/combat/lua_counter_requests.h"

#include "gameobjects/creatures/creature_seams.h"
#include "gameplay/pickups/player_counters.h"

void SetPlayerCounterRequest::Execute(RequestContext*) {
    // Tested before the lookup, so without a player the counter keeps its value.
    if (goPlayer_Current() == nullptr) return;
    if (PlayerCounter* c = PlayerCounters_Lookup(counter)) c->SetValue(value);
}

void IncrementPlayerCounterRequest::Execute(RequestContext*) {
    if (PlayerCounter* c = PlayerCounters_Lookup(counter)) c->AddValue(1);
}

void PlayerCounterAddRequest::Execute(RequestContext*) {
    if (PlayerCounter* c = PlayerCounters_Lookup(counter)) c->AddValue(delta);
}
