// The player-counter requests of the "Player" class: set, increment and add by the counter's
// name hash, run on the game thread after the script's call; a hash that names no counter does
// nothing. Setting needs the player; incrementing and adding do not.
//
//   LuaPostRequest(L, PlayerCounterAddRequest{hash, -2});
#pragma once

#include "lua/requests/request.h"

#include <cstdint>

struct SetPlayerCounterRequest : RequestWithType<SetPlayerCounterRequest> {
    uint64_t counter = 0;
    int32_t value = 0;
    void Execute(RequestContext* context) override;
};

struct IncrementPlayerCounterRequest : RequestWithType<IncrementPlayerCounterRequest> {
    uint64_t counter = 0;
    void Execute(RequestContext* context) override;
};

struct PlayerCounterAddRequest : RequestWithType<PlayerCounterAddRequest> {
    uint64_t counter = 0;
    int32_t delta = 0;
    void Execute(RequestContext* context) override;
};
