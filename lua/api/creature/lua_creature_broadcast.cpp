// "SendBroadcastReaction": a creature's broadcast to the creatures around it. The parameter table
// becomes a broadcast record the reaction system evaluates at once; only when someone reacts is a
// request posted that hands the broadcaster the message (the first 15 who reacted).
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/creature/lua_creature_requests.h"
#include "lua/lua_api.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// Pairs the name a script writes with the bit ReadFlags sets for it. The "None" rows carry 0, so
// naming them is allowed and changes nothing.
struct FlagName {
    const char* name;
    uint8_t bit;
};
constexpr FlagName kFilterFlags[] = {{"kFilterNone", 0},
                                     {"kFilterIgnoreInvulnerable", kLuaFilterIgnoreInvulnerable},
                                     {"kFilterOnlyTetherTarget", kLuaFilterOnlyTetherTarget},
                                     {"kFilterOnlyCombatTarget", kLuaFilterOnlyCombatTarget},
                                     {"kFilterIgnoreCombatTarget", kLuaFilterIgnoreCombatTarget}};
constexpr FlagName kReactionFlags[] = {{"kRFNone", 0}, {"kRFTargetBroadcaster", kLuaReactionTargetBroadcaster}};

// A number, or a string Lua converts; anything else 0.
double NumberOr0(lua_State* L, int index) {
    int isNumber = 0;
    const double value = lua_tonumberx(L, index, &isNumber);
    // Lua counts infinity and NaN as numbers, so they need this test of their own to become 0.
    return isNumber != 0 && std::isfinite(value) ? value : 0.0;
}

// Cuts towards zero: 3.9 gives 3, -3.9 gives -3. The bounds lie just inside the int64_t range,
// because casting a double outside it is undefined; 1e19 gives 0. The test is negated so that NaN,
// which fails both comparisons, gives 0 too.
int64_t Truncated(double value) {
    if (!(value > -9.2e18 && value < 9.2e18)) return 0;
    return static_cast<int64_t>(value);
}

// The flags of the table at the top: an array of names ({"kFilterOnlyCombatTarget"}), or, when
// it has no element 1, a set keyed by name ({kFilterOnlyCombatTarget = true}).
template <size_t N> uint8_t ReadFlags(lua_State* L, const FlagName (&names)[N]) {
    // An absolute index, since every push below moves the top.
    const int table = lua_gettop(L);
    uint8_t flags = 0;
    lua_rawgeti(L, table, 1);
    // Element 1 alone decides the form. A table that has it is read as an array, and flags keyed
    // by name in the same table are ignored.
    const bool isArray = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (isArray) {
        // The first nil ends the array, so names after a hole are not read.
        for (int i = 1;; ++i) {
            lua_rawgeti(L, table, i);
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            char text[32] = {};
            const char* name = nullptr;
            if (lua_type(L, -1) == LUA_TSTRING) {
                name = lua_tostring(L, -1);
            } else if (lua_type(L, -1) == LUA_TNUMBER) {
                std::snprintf(text, sizeof text, "%.14g", lua_tonumber(L, -1));
                name = text;
            }
            // The comparison is exact and case-sensitive. An unknown name, or an element that is
            // neither string nor number, adds no bit and raises no error.
            for (const FlagName& flag : names)
                if (name != nullptr && std::strcmp(name, flag.name) == 0) flags |= flag.bit;
            lua_pop(L, 1);
        }
        return flags;
    }
    for (const FlagName& flag : names) {
        lua_getfield(L, table, flag.name);
        // Lua's own truth rule applies: nil and false leave the bit clear, while 0 or an empty
        // string set it.
        if (lua_toboolean(L, -1) != 0) flags |= flag.bit;
        lua_pop(L, 1);
    }
    return flags;
}

int SendBroadcastReaction(lua_State* L) {
    // Exactly two arguments: an extra one is refused just like a missing one. This and the other
    // argument errors come before the evaluation, so a refused call has no effect.
    if (lua_gettop(L) != 2) return luaL_error(L, "Unexpected number of arguments to LuaAISendBroadcast");
    goSoldier* creature = LuaCheckSoldier(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    LuaBroadcastRecord record;
    // The record points to the filter and the filter to this array, all on this stack frame. They
    // hold only until the function returns, which is why the request carries a message and not the
    // record.
    uint64_t enemyIds[kLuaBroadcastMostEnemyIds] = {};
    LuaBroadcastFilter filter{enemyIds, 0, 0.0f, 1};
    record.filters = &filter;
    record.filterCount = 1;

    // A missing context keeps the record's default. A number is hashed as its text, and a value of
    // another type gives 0.
    lua_getfield(L, 2, "BroadcastContext");
    if (!lua_isnil(L, -1))
        record.context = lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER
                             ? StringHash64NoCase(lua_tostring(L, -1))
                             : 0;
    lua_pop(L, 1);
    lua_getfield(L, 2, "MaxReactions");
    // Keeps the low 8 bits and reads them as signed: 5 stays 5, -1 stays -1, 200 becomes -56 and
    // 256 becomes 0.
    if (!lua_isnil(L, -1)) record.maxReactions = static_cast<int8_t>(static_cast<uint8_t>(Truncated(NumberOr0(L, -1))));
    lua_pop(L, 1);
    lua_getfield(L, 2, "FilterFlags");
    if (lua_istable(L, -1)) record.filterFlags = ReadFlags(L, kFilterFlags);
    lua_pop(L, 1);
    lua_getfield(L, 2, "ReactionFlags");
    if (lua_istable(L, -1)) record.reactionFlags = ReadFlags(L, kReactionFlags);
    lua_pop(L, 1);

    lua_getfield(L, 2, "FilterData");
    // The one required field; the others fall back to a default when they are missing.
    if (!lua_istable(L, -1)) return luaL_error(L, "Missing FilterData table in params table");
    const int data = lua_gettop(L);
    lua_getfield(L, data, "FilterRadius");
    filter.radius = static_cast<float>(NumberOr0(L, -1));
    lua_pop(L, 1);
    lua_getfield(L, data, "EnemyIDFilterList");
    if (lua_istable(L, -1)) {
        const int list = lua_gettop(L);
        // Ids past the 16th are left out: the list has room for 16.
        for (int i = 1; filter.enemyIdCount < kLuaBroadcastMostEnemyIds; ++i) {
            lua_rawgeti(L, list, i);
            const bool end = lua_isnil(L, -1);
            // An element that is not a number still takes a place, as id 0; only nil ends the
            // list.
            if (!end) enemyIds[filter.enemyIdCount++] = static_cast<uint64_t>(Truncated(NumberOr0(L, -1)));
            lua_pop(L, 1);
            // Tested after the pop, so both ways out of the loop leave the stack level.
            if (end) break;
        }
    }
    // Drops FilterData and the list in one step, whichever of them is still on the stack.
    lua_settop(L, 2);

    const LuaCreatureServices& services = LuaCreatureServices_Get();
    LuaBroadcastReaction reacted[kLuaBroadcastMostReactions];
    // The clamp keeps the count within the reacted array whatever the service returns. Without a
    // service nobody reacts.
    const int32_t count = services.evaluateBroadcast != nullptr
                              ? std::clamp(services.evaluateBroadcast(creature, record, reacted,
                                                                      kLuaBroadcastMostReactions),
                                           0, kLuaBroadcastMostReactions)
                              : 0;
    if (count == 0) return 0;
    LuaBroadcastMessage message{};
    // The id travels instead of the pointer, because the creature may be gone when the request
    // runs; Execute looks it up again.
    message.broadcaster = creature->gameObject != nullptr ? GameObjectId_Of(creature->gameObject) : 0;
    message.context = record.context;
    message.tweakId = services.definitionId != nullptr ? services.definitionId(creature) : 0;
    // Cuts the count to the room in the message, so the copy below cannot run past
    // message.reactions. With 20 reactions and room for 15, the first 15 are copied.
    message.count = static_cast<uint32_t>(std::min(count, kLuaBroadcastMessageReactions));
    std::copy(reacted, reacted + message.count, message.reactions);
    message.targetBroadcaster = (record.reactionFlags & kLuaReactionTargetBroadcaster) != 0 ? 1 : 0;
    LuaGetRequestQueue(L)->Push(SendBroadcastReactionRequest{message.broadcaster, message});
    return 0;
}

LuaClassFunctionEntry g_broadcastRows[] = {
    {StringHash64("SendBroadcastReaction"), "SendBroadcastReaction", &SendBroadcastReaction},
};

} // namespace

// Appends the message to the broadcaster's own queue. A creature that no longer resolves is
// skipped without a log line.
void SendBroadcastReactionRequest::Execute(RequestContext*) {
    goSoldier* broadcaster = LuaCreature_SoldierOfId(creature);
    if (broadcaster == nullptr) return;
    const LuaCreatureServices& services = LuaCreatureServices_Get();
    LuaBroadcastQueue* queue = services.broadcastQueue != nullptr ? services.broadcastQueue(broadcaster) : nullptr;
    // A missing queue and a full one end the same way: the new message is dropped and those
    // already waiting stay. The test must come before the write, since count is the index of the
    // next free place.
    if (queue == nullptr || queue->count >= kLuaBroadcastPending) {
        tb::DebugPrintf("SendBroadcastReaction: no room for another broadcast of this creature; dropped\n");
        return;
    }
    queue->messages[queue->count++] = message;
}

LuaCreatureRows LuaCreature_BroadcastMethodRows() {
    return {g_broadcastRows, int32_t(std::size(g_broadcastRows))};
}
