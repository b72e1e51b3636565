// The banter half of "Audio": conversations started on the banter server's trigger ring with
// their Lua callbacks (registry table "_ConversationCallbacks", ids from the banter server's one
// growing counter, the owner the typed handle of the Lua client running the state), the two
// interrupt requests, the conversation queries, story time, the non-critical switch and the
// fact queues of the story fact store. VM thread (the game thread).
//
//   Audio.PlayBanter("Shrine Found", function() print("done") end)
//   Audio.SetBanterFact("Saw Shrine", true, "Encounter")
#pragma once

#include "cinematics/banter/banter_triggers.h"
#include "lua/requests/request.h"

#include <cstdint>

struct lua_State;
struct LuaClassFunctionEntry;

/// The banter rows of "Audio" (terminated by a null row); `count` gets the row count without it.
const LuaClassFunctionEntry* LuaAudio_BanterRows(int32_t* count);

/// A fact lifetime argument: absent or nil the largest finite double; a string beginning with
/// "Encounter" (9 characters) the double just below it; any other string the largest; a number
/// itself.
double LuaAudio_FactLifetime(lua_State* L, int arg);
/// The fact value argument: a string a name, a boolean "True" or "False", else a number
/// (trunc(v x 1024) x 2, saturated; NaN 0).
int64_t LuaAudio_FactValue(lua_State* L, int arg);

/// The banter server interrupts what the speaker says.
struct InterruptBanterOnCharacterRequest : RequestWithType<InterruptBanterOnCharacterRequest> {
    explicit InterruptBanterOnCharacterRequest(const SpeakerRef& who) : speaker(who) {}
    void Execute(RequestContext* context) override;
    SpeakerRef speaker;
};

/// Every active conversation stops; their pending callbacks are dropped.
struct InterruptAllBanterRequest : RequestWithType<InterruptAllBanterRequest> {
    void Execute(RequestContext* context) override;
};
