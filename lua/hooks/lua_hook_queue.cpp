// The hook queues: queueing a call in the caller's registry, and the drains that deliver the
// calls to their receivers' VMs.
#include "core/system/debug_output.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/clients/lua_client_base.h"
#include "lua/clients/lua_script_chunk.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/hooks/lua_object_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_neighbours.h"
#include "lua/lua_values.h"
#include "lua/requests/request.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <algorithm>
#include <cstdio>

namespace {

// A queueing call carries its queue's chain value and is refused when the caller's registry holds
// the same value under kLuaDisallowHooks. kSerializedDisallow is tested first and refuses both
// queues.
constexpr int kDeferredChain = 0;
constexpr int kSerializedChain = 1;
constexpr int kSerializedDisallow = 2;
constexpr int kDeferredPasses = 3;

// The value of "__disallow_hooks" as an integer: a number, or a string holding one; else 0.
bool ReadDisallow(lua_State* L, int* value) {
    lua_getfield(L, LUA_REGISTRYINDEX, kLuaDisallowHooks);
    const bool present = !lua_isnil(L, -1);
    *value = lua_isnumber(L, -1) ? static_cast<int>(lua_tointeger(L, -1)) : 0;
    lua_pop(L, 1);
    return present;
}

void SetDisallow(lua_State* L, bool set, int value) {
    if (set)
        lua_pushinteger(L, value);
    else
        lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kLuaDisallowHooks);
}

// Who receives an entry: a script client and, for a sub-object, its link.
struct Receiver {
    LuaClientBase* client = nullptr;
    LuaSubObjectClient* subObject = nullptr;
    goGameObject* object = nullptr; // a game-object target
    wadContext* package = nullptr;  // a Level target
};

// A game object is tried first, and one without a script client ends the search: there is no fall
// back to a Level. Deliver drops the entry when the client is null.
Receiver ResolveReceiver(lua_State* S, int target) {
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    Receiver r;
    r.object = LuaToGameObject(S, target);
    if (r.object != nullptr) {
        r.client = LuaFindGameObjectClient(r.object, &r.subObject);
        return r;
    }
    if (hooks.toLevelPackage != nullptr) r.package = hooks.toLevelPackage(S, target);
    if (r.package != nullptr && hooks.levelClient != nullptr) r.client = hooks.levelClient(r.package);
    return r;
}

void PushArguments(lua_State* S, lua_State* R, int count, int entry) {
    if (S == R)
        LuaPushTableEntries(R, count, entry);
    else
        LuaCopyTableEntries(S, R, count, entry);
}

// One pass over the senders. The same record goes to each Deliver of the pass: requests gathers
// what the hooks ask for, and sawNew, once true, stays true until the pass ends.
struct Pass {
    const char* queueName;
    bool last;
    int32_t disallowValue;
    RequestQueue* requests;
    bool sawNew;
};

// Delivers the entry at the top of the sender's stack.
void Deliver(lua_State* S, Pass& pass) {
    const int entry = lua_gettop(S);
    lua_getfield(S, entry, "Hook");
    // The name is copied out because Lua may free the string once its value is popped. A name over
    // 255 characters is cut, and a number becomes text, such as 3 to "3".
    char name[256];
    if (lua_type(S, -1) == LUA_TNUMBER)
        std::snprintf(name, sizeof name, "%.14g", lua_tonumber(S, -1));
    else if (lua_type(S, -1) == LUA_TSTRING)
        std::snprintf(name, sizeof name, "%s", lua_tostring(S, -1));
    else
        name[0] = '\0';
    lua_pop(S, 1);
    lua_getfield(S, entry, "ArgCount");
    const lua_Number countValue = lua_isnumber(S, -1) ? lua_tonumber(S, -1) : -1;
    lua_pop(S, 1);
    lua_getfield(S, entry, "Broadcasting");
    const bool broadcasting = lua_toboolean(S, -1) != 0;
    lua_pop(S, 1);
    lua_getfield(S, entry, "TargetObject");
    const Receiver receiver = ResolveReceiver(S, lua_gettop(S));
    lua_pop(S, 1);
    if (name[0] == '\0' || receiver.client == nullptr || receiver.client->state == nullptr) return;
    lua_State* R = receiver.client->state;
    // Entries are script data: a count the receiver's stack cannot take is refused.
    const int count = countValue >= 0 && countValue < 1000000 ? static_cast<int>(countValue) : -1;
    // A missing count was read as -1 and is refused here; NaN fails the comparisons above and
    // becomes -1 too. The extra slots leave room for the hook, its object or Level and what
    // SetDisallow pushes.
    if (count < 0 || !lua_checkstack(R, count + 4)) {
        LuaLog(S, 2, "Hook call '%s' with an argument count of %.14g is dropped", name, countValue);
        return;
    }
    const int top = lua_gettop(R);
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    if (broadcasting) {
        // The sub-objects get the arguments with no object or Level before them. The settop then
        // drops this set, and the receiver's own call pushes them afresh below.
        PushArguments(S, R, count, entry);
        if (hooks.broadcastToSubObjects != nullptr) hooks.broadcastToSubObjects(receiver.client, name, count);
        lua_settop(R, top);
    }
    if (receiver.subObject == nullptr) {
        if (!LuaPushHookFunction(R, name)) return;
        if (receiver.object != nullptr)
            LuaPushGameObjectOrNil(R, receiver.object);
        else
            LuaPushLevelOrNil(R, receiver.client->GetWadContext());
    }
    PushArguments(S, R, count, entry);
    // Set on the receiver's state, because its script is the one that may queue further calls
    // during the hook. Before the last pass this stores nil, so queueing stays open.
    SetDisallow(R, pass.last, pass.disallowValue);
    {
        ScopedLuaRequestQueueDeferred scope(receiver.client, pass.requests);
        LuaCallHook(receiver.client, receiver.subObject, name, count, top);
    }
    // A queue in the receiver's registry means that another pass may have work. It can also be the
    // receiver's older queue still waiting for its turn in this pass.
    lua_getfield(R, LUA_REGISTRYINDEX, pass.queueName);
    if (!lua_isnil(R, -1)) pass.sawNew = true;
    lua_pop(R, 1);
    SetDisallow(R, false, 0);
}

// Detaches the sender's queue (calls queued meanwhile go to a new table) and delivers it.
void DrainSender(LuaClientBase* sender, Pass& pass) {
    lua_State* S = sender->state;
    lua_getfield(S, LUA_REGISTRYINDEX, pass.queueName);
    if (lua_isnil(S, -1)) {
        lua_pop(S, 1);
        return;
    }
    // The queue leaves the registry before the walk, so a hook that queues into this state starts
    // a new table at index 1, kept for a later pass or drain, and the loop below does not chase
    // its own additions. The stack slot keeps the old table alive meanwhile.
    lua_pushnil(S);
    lua_setfield(S, LUA_REGISTRYINDEX, pass.queueName);
    if (!lua_istable(S, -1)) {
        lua_pop(S, 1);
        return;
    }
    const int queue = lua_gettop(S);
    for (int d = 1;; ++d) {
        lua_rawgeti(S, queue, d);
        if (lua_isnil(S, -1)) {
            lua_pop(S, 1);
            break;
        }
        if (lua_istable(S, -1)) Deliver(S, pass);
        lua_settop(S, queue);
    }
    lua_pop(S, 1);
}

} // namespace

int LuaQueueHookCall(lua_State* L, const char* queueName, int chainValue, int hookIndex, int targetIndex,
                     int firstArgument, int argumentCount, bool broadcast) {
    // Made absolute first, since the pushes below would change what a negative index refers to.
    hookIndex = lua_absindex(L, hookIndex);
    targetIndex = lua_absindex(L, targetIndex);
    firstArgument = lua_absindex(L, firstArgument);
    const int hookType = lua_type(L, hookIndex);
    if (hookType != LUA_TSTRING && hookType != LUA_TNUMBER) return luaL_error(L, "Expected hook name");
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    const bool isObject = LuaToGameObject(L, targetIndex) != nullptr;
    const bool isLevel =
        !isObject && hooks.toLevelPackage != nullptr && hooks.toLevelPackage(L, targetIndex) != nullptr;
    if (!isObject && !isLevel)
        return luaL_argerror(
            L, targetIndex,
            lua_pushfstring(L, "GameObject or Level expected, got %s", luaL_typename(L, targetIndex)));
    int disallow = 0;
    if (ReadDisallow(L, &disallow)) {
        if (disallow == kSerializedDisallow)
            return luaL_error(
                L, "Cannot defer call to another script during a function called by engine.SerializeHook");
        if (disallow == chainValue) return luaL_error(L, "Too many calls to CallScript are chained together");
    }
    luaL_checkstack(L, 4, "queueing a hook call");
    luaL_getsubtable(L, LUA_REGISTRYINDEX, queueName);
    const int queue = lua_gettop(L);
    lua_getfield(L, queue, "__next_index");
    // A new queue has no "__next_index", so its first entry goes to 1. DrainSender also starts at
    // 1 and stops at the first nil, so the entries must stay without gaps.
    const lua_Integer index = lua_isnumber(L, -1) ? lua_tointeger(L, -1) : 1;
    lua_pop(L, 1);
    if (index < 1 || index > kLuaMaxQueuedHookCalls) {
        LuaLog(L, 2, "Hook queue '%s' holds %d calls: the call is refused", queueName,
               kLuaMaxQueuedHookCalls);
        return luaL_error(L, "Hook queue '%s' cannot take another call", queueName);
    }
    lua_pushinteger(L, index + 1);
    lua_setfield(L, queue, "__next_index");
    lua_createtable(L, argumentCount, 4);
    lua_pushinteger(L, argumentCount);
    lua_setfield(L, -2, "ArgCount");
    lua_pushvalue(L, hookIndex);
    lua_setfield(L, -2, "Hook");
    lua_pushvalue(L, targetIndex);
    lua_setfield(L, -2, "TargetObject");
    lua_pushboolean(L, broadcast ? 1 : 0);
    lua_setfield(L, -2, "Broadcasting");
    // A nil argument leaves a hole, which is why ArgCount is stored: for the arguments nil and 5
    // only index 2 is set, yet ArgCount is 2.
    for (int i = 0; i < argumentCount; ++i) {
        lua_pushvalue(L, firstArgument + i);
        lua_rawseti(L, -2, i + 1);
    }
    lua_rawseti(L, queue, static_cast<int>(index));
    lua_pop(L, 1);
    return 0;
}

int LuaEngine_SendHook(lua_State* L) {
    const int top = lua_gettop(L);
    return LuaQueueHookCall(L, kLuaDeferredHookQueue, kDeferredChain, 1, 2, 3, std::max(0, top - 2), false);
}

int LuaEngine_SerializeHook(lua_State* L) {
    const int top = lua_gettop(L);
    const LuaClientBase* client = LuaClientBase::FromState(L);
    const uint8_t kind = client != nullptr ? client->ClientKind() : 0xFF;
    if (kind == kLuaClientObject)
        LuaPushGameObjectOrNil(L, client->owner);
    else if (kind == kLuaClientLevel)
        LuaPushLevelOrNil(L, client->GetWadContext());
    else
        return luaL_error(L, "Unknown client type during engine.SerializeHook");
    // The caller itself is the target, pushed above its arguments: with a hook and two arguments
    // top is 3, the target sits at 4, and the two arguments from index 2 are queued without it.
    return LuaQueueHookCall(L, kLuaSerializedHookQueue, kSerializedChain, 1, top + 1, 2, std::max(0, top - 1),
                            false);
}

// Differs from LuaEngine_SendHook only in the order of its arguments: the target comes first, then
// the hook.
int LuaCallScript(lua_State* L) {
    const int top = lua_gettop(L);
    return LuaQueueHookCall(L, kLuaDeferredHookQueue, kDeferredChain, 2, 1, 3, std::max(0, top - 2), false);
}

void LuaDrainHookQueue(const LuaActiveClients& active, const char* queueName, int32_t passes,
                       int32_t disallowValue) {
    bool sawNew = true;
    for (int32_t i = 0; i < passes && sawNew; ++i) {
        LuaClientBase* copy[kLuaMaxActiveClients];
        const int32_t available = active.count != nullptr ? *active.count : 0;
        const int32_t count = std::clamp(available, 0, kLuaMaxActiveClients);
        if (available > kLuaMaxActiveClients)
            tb::DebugPrintf("LuaDrainHookQueue: %d active clients; the first %d are drained\n", available,
                            kLuaMaxActiveClients);
        // The walk uses a copy, so a hook that changes the active list cannot shift it. Each pass
        // copies afresh and so picks up clients that became active.
        std::copy(active.clients, active.clients + count, copy);
        Pass pass{queueName, i == passes - 1, disallowValue, NewFrameRequestQueue(), false};
        for (int32_t c = 0; c < count; ++c)
            if (copy[c] != nullptr && copy[c]->IsLive()) DrainSender(copy[c], pass);
        // The requests wait until the senders' calls are delivered, and run before the next pass
        // starts.
        if (pass.requests != nullptr) {
            RequestContext context;
            pass.requests->ExecuteAll(&context);
        }
        sawNew = pass.sawNew;
    }
}

// A call queued by a hook of pass 1 is delivered by pass 2 at the latest, and one queued there by
// pass 3. Pass 3 is the last and sets the value 0, equal to kDeferredChain, so a hook that queues
// a deferred call in it gets the "Too many calls" error.
void LuaDrainDeferredHooks(const LuaActiveClients& active) {
    LuaDrainHookQueue(active, kLuaDeferredHookQueue, kDeferredPasses, 0);
}

// The single pass is also the last, so each hook runs with kSerializedDisallow set and can queue
// neither kind of call.
void LuaDrainSerializedHooks(const LuaActiveClients& active) {
    LuaDrainHookQueue(active, kLuaSerializedHookQueue, 1, kSerializedDisallow);
}
