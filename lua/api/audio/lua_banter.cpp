/*
 * Implements the banter functions of the script library: starting, interrupting and querying
 * conversations, and writing facts. A start fills in a trigger at once, with its Lua callbacks
 * stored in a registry table and passed on as references. Interrupts are instead posted as
 * requests, whose Execute calls the banter server later. Facts go to the fact store's queue after
 * LuaAudio_FactValue and LuaAudio_FactLifetime have converted the arguments. LuaAudio_BanterRows
 * hands out the function rows for the caller to attach.
 */
#include "lua/api/audio/lua_banter.h"

#include "cinematics/banter/banter_conversation.h"
#include "cinematics/banter/banter_facts.h"
#include "cinematics/banter/banter_server.h"
#include "core/text/string_hash.h"
#include "framework/script/lua_class_desc.h"
#include "lua/clients/lua_client_base.h"
#include "lua/lua_api.h"
#include "lua/lua_class.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "save/fact_list.h"
#include "save/fact_store.h"

#include <cfloat>
#include <cstring>
#include <iterator>

namespace {

// Registry key of the table from callback id to function. Code that looks a callback up must use
// this same key.
constexpr char kCallbackTable[] = "_ConversationCallbacks";

// An explicit nil counts as not given, so a script can skip a middle argument.
bool Given(lua_State* L, int arg) {
    return !lua_isnoneornil(L, arg);
}

// Stores the function at `arg` under a new id in the state's callback table.
ConversationCallbackRef RegisterCallback(lua_State* L, int arg) {
    // The id comes from Banter_NewConversationCallbackRef, along with the handle of the client
    // that owns this Lua state, or 0 if there is none. The table entry keeps the function alive
    // against garbage collection. `arg` must be a positive index, as the pushes below would shift
    // a negative one.
    ConversationCallbackRef ref;
    const LuaClientBase* client = LuaClientBase::FromState(L);
    Banter_NewConversationCallbackRef(&ref, client != nullptr ? client->typedHandle : 0);
    luaL_checkstack(L, 3, "conversation callback");
    lua_getfield(L, LUA_REGISTRYINDEX, kCallbackTable);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        // lua_setfield pops the value it stores, so a copy is pushed to leave the new table on the
        // stack for the store below.
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kCallbackTable);
    }
    lua_pushvalue(L, arg);
    lua_rawseti(L, -2, ref.id);
    lua_pop(L, 1);
    return ref;
}

// Only a real boolean is accepted: 0 or "true" raises instead of counting as true.
bool OptionalBoolean(lua_State* L, int arg, const char* message, bool fallback) {
    if (!Given(L, arg)) return fallback;
    if (!lua_isboolean(L, arg)) luaL_argerror(L, arg, message);
    return lua_toboolean(L, arg) != 0;
}

// Shared body of both play functions; `critical` also supplies the default of argument 4, so a
// critical banter reports a failure to play unless the script says otherwise.
int StartBanter(lua_State* L, bool critical) {
    const uint64_t conceptHash = StringHash64NoCase(luaL_checkstring(L, 1));
    // Every argument is checked before a callback is stored, so an error leaves no entry behind.
    if (Given(L, 2) && !lua_isfunction(L, 2)) luaL_argerror(L, 2, "Expected on finish callback  function.");
    const bool deferred = OptionalBoolean(L, 3, "Expected boolean(deferred conversation callback).", false);
    const bool errorIfNotPlayed = OptionalBoolean(L, 4, "Expected boolean(error if fail to play).", critical);
    if (Given(L, 5) && !lua_isfunction(L, 5)) luaL_argerror(L, 5, "Expected on play callback function.");
    // A callback that was not given leaves a default reference and adds nothing to the table.
    const ConversationCallbackRef finish = Given(L, 2) ? RegisterCallback(L, 2) : ConversationCallbackRef{};
    const ConversationCallbackRef play = Given(L, 5) ? RegisterCallback(L, 5) : ConversationCallbackRef{};

    BanterTrigger* trigger = Banter_NewTrigger(conceptHash);
    trigger->target = 0;
    trigger->source = 0;
    if (critical) {
        Banter_SetTriggerCritical(trigger);
        trigger->noErrorIfNotPlayed = 0;
    }
    Banter_SetTriggerFinishCallback(trigger, finish);
    Banter_SetTriggerPlayCallback(trigger, play);
    if (deferred) Banter_SetTriggerDeferredCallback(trigger);
    // Must follow the critical block, which sets the field to 0. PlayBanter with false as argument
    // 4 therefore ends with 1, and without it keeps 0; PlayBanterNonCritical without it ends with
    // 1.
    if (!errorIfNotPlayed) trigger->noErrorIfNotPlayed = 1;
    trigger->scriptStarted = 1;
    return 0;
}

int PlayBanter(lua_State* L) {
    return StartBanter(L, true);
}

int PlayBanterNonCritical(lua_State* L) {
    return StartBanter(L, false);
}

int InterruptBanterOnCharacter(lua_State* L) {
    const uint64_t name = StringHash64NoCase(luaL_checkstring(L, 1));
    SpeakerRef speaker;
    // The speaker is resolved now and carried in the request, so Execute needs no access to the
    // Lua arguments.
    Banter_ResolveSpeaker(&speaker, name, nullptr);
    LuaPostRequest(L, InterruptBanterOnCharacterRequest(speaker));
    return 0;
}

int InterruptAllBanter(lua_State* L) {
    LuaPostRequest(L, InterruptAllBanterRequest());
    return 0;
}

int CanBanterConversationPlay(lua_State* L) {
    const uint64_t conceptHash = StringHash64NoCase(luaL_checkstring(L, 1));
    banterServer* server = BanterServer_Get();
    BanterResolveStats stats;
    // Skipped when there is no server, which leaves `stats` as constructed.
    if (server != nullptr) Banter_FindCandidates(server, &stats, conceptHash, 0, 0, false, true, true);
    lua_pushboolean(L, stats.count > 0 ? 1 : 0);
    return 1;
}

int IsPlayingConversationWithBanter(lua_State* L) {
    bool playing = false;
    // The walk ends at the first index for which Banter_Slot returns null. A slot counts only if
    // it is active and has a rule.
    for (int32_t i = 0; const ConversationSlot* slot = Banter_Slot(i); ++i)
        if (slot->active != 0 && slot->rule != nullptr) playing = true;
    lua_pushboolean(L, playing ? 1 : 0);
    return 1;
}

int GetTimeSinceBanterPlayed(lua_State* L) {
    lua_pushnumber(L, Banter_IdleTime());
    return 1;
}

int EnableNonCriticalBanter(lua_State* L) {
    // Follows Lua truth: a missing argument or nil disables, while 0 enables.
    Banter_SetEnabled(BanterServer_Get(), lua_toboolean(L, 1) != 0);
    return 0;
}

int EnableStoryTime(lua_State* L) {
    StoryTime_Block(lua_toboolean(L, 1) != 0);
    return 0;
}

int XXX_ResetStoryTimeEnabled(lua_State* L) {
    (void)L;
    StoryTime_Reset();
    return 0;
}

int SetBanterFact(lua_State* L) {
    const uint64_t name = StringHash64NoCase(luaL_checkstring(L, 1));
    // Both conversions can raise, so they run before the fact is queued; a bad lifetime is
    // reported before a bad value.
    const double lifetime = LuaAudio_FactLifetime(L, 3);
    const int64_t value = LuaAudio_FactValue(L, 2);
    FactStore_QueueFact({name, value, lifetime});
    return 0;
}

int IncrementBanterFact(lua_State* L) {
    const uint64_t name = StringHash64NoCase(luaL_checkstring(L, 1));
    const float amount = float(luaL_checknumber(L, 2));
    // Passed separately because a missing lifetime and a text such as "Forever" both convert to
    // kFactPermanent, and the queue could not tell them apart.
    const bool lifetimeGiven = lua_gettop(L) > 2 && !lua_isnil(L, 3);
    FactStore_QueueIncrement(name, amount, LuaAudio_FactLifetime(L, 3), lifetimeGiven);
    return 0;
}

#define BANTER_ROW(name)                                                                                     \
    { StringHash64(#name), #name, &name }
constinit LuaClassFunctionEntry g_banterRows[] = {
    BANTER_ROW(PlayBanter),
    BANTER_ROW(PlayBanterNonCritical),
    BANTER_ROW(InterruptBanterOnCharacter),
    BANTER_ROW(InterruptAllBanter),
    BANTER_ROW(CanBanterConversationPlay),
    BANTER_ROW(IsPlayingConversationWithBanter),
    BANTER_ROW(GetTimeSinceBanterPlayed),
    BANTER_ROW(EnableNonCriticalBanter),
    BANTER_ROW(EnableStoryTime),
    BANTER_ROW(XXX_ResetStoryTimeEnabled),
    BANTER_ROW(SetBanterFact),
    BANTER_ROW(IncrementBanterFact),
    {0, nullptr, nullptr},
};
#undef BANTER_ROW

} // namespace

// The count leaves out the terminator: 13 rows give 12, the number LuaAudioClassInit expects. The
// table is static and stays owned here.
const LuaClassFunctionEntry* LuaAudio_BanterRows(int32_t* count) {
    *count = int32_t(std::size(g_banterRows)) - 1;
    return g_banterRows;
}

double LuaAudio_FactLifetime(lua_State* L, int arg) {
    // Tests the type before any number conversion, so the text "30" means permanent, not 30. The
    // match is case-sensitive and covers the first nine characters, so "Encounter2" matches and
    // "encounter" does not.
    if (lua_type(L, arg) == LUA_TSTRING) {
        // "Infinite" and "Forever" (8 and 7 characters) are the same as any other text.
        return std::strncmp(lua_tostring(L, arg), "Encounter", 9) == 0 ? FactLifetime_UntilClear()
                                                                       : kFactPermanent;
    }
    if (!Given(L, arg)) return kFactPermanent;
    return luaL_checknumber(L, arg);
}

// The Lua type picks the encoding: the text "5" becomes a symbol, not the number 5. Nil, a missing
// argument or a table reaches the number check and raises.
int64_t LuaAudio_FactValue(lua_State* L, int arg) {
    switch (lua_type(L, arg)) {
    case LUA_TSTRING:
        return FactValue_Symbol(lua_tostring(L, arg));
    case LUA_TBOOLEAN:
        return FactValue_FromBool(lua_toboolean(L, arg) != 0);
    default:
        return FactValue_Number(luaL_checknumber(L, arg));
    }
}

void InterruptBanterOnCharacterRequest::Execute(RequestContext* context) {
    (void)context;
    // The server is looked up when the request runs, not when it was posted.
    Banter_InterruptSpeaker(BanterServer_Get(), speaker);
}

void InterruptAllBanterRequest::Execute(RequestContext* context) {
    (void)context;
    Banter_InterruptAll(BanterServer_Get());
}
