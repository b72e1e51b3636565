#include "lua/requests/scoped_lua_request_queue.h"

#include "core/system/debug_output.h"
#include "lua/clients/lua_client_base.h"
#include "lua/lua_api.h"

#include <exception>

RequestQueue* LuaFindRequestQueue(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kLuaRequestQueueKey);
    // A light userdata holds the queue's address; a full userdata's block is the queue itself;
    // anything else reads as null.
    void* queue = lua_touserdata(L, -1);
    lua_pop(L, 1);
    return static_cast<RequestQueue*>(queue);
}

RequestQueue* LuaGetRequestQueue(lua_State* L) {
    RequestQueue* queue = LuaFindRequestQueue(L);
    if (queue == nullptr) luaL_error(L, "No active request queue available");
    return queue;
}

ScopedLuaRequestQueue::ScopedLuaRequestQueue(int32_t scopeMode, LuaClientBase* scopeOwner,
                                             lua_State* scopeState, RequestQueue* scopeQueue)
    : queue(scopeQueue), state(scopeState), owner(scopeOwner), mode(scopeMode), installed(0),
      unwinding_(std::uncaught_exceptions()) {
    if (state == nullptr) return;
    if (RequestQueue* outer = LuaFindRequestQueue(state)) {
        queue = outer; // an outer scope owns the queue and its run
        return;
    }
    if (queue == nullptr) queue = LuaNewFrameRequestQueue();
    if (queue == nullptr) return; // no frame memory (logged): requests raised now fail
    installed = 1;
    lua_pushlightuserdata(state, queue);
    lua_setfield(state, LUA_REGISTRYINDEX, kLuaRequestQueueKey);
}

ScopedLuaRequestQueue::~ScopedLuaRequestQueue() {
    if (installed == 0) return;
    // Raw set of an existing key: nothing is allocated, so this cannot raise while unwinding.
    lua_pushboolean(state, 0);
    lua_setfield(state, LUA_REGISTRYINDEX, kLuaRequestQueueKey);
    if (std::uncaught_exceptions() > unwinding_) {
        if (queue != nullptr && queue->head != nullptr)
            tb::DebugPrintf("ScopedLuaRequestQueue: a Lua error in %s dropped %u queued requests\n",
                            name != nullptr ? name : "a Lua call", queue->Count());
        return;
    }
    if (mode == kLuaRequestScopeImmediate && queue != nullptr) queue->ExecuteAll(&context);
}

ScopedLuaRequestQueueImmediate::ScopedLuaRequestQueueImmediate(LuaClientBase* client)
    : ScopedLuaRequestQueue(kLuaRequestScopeImmediate, client, client != nullptr ? client->state : nullptr,
                            nullptr) {}

ScopedLuaRequestQueueDeferred::ScopedLuaRequestQueueDeferred(LuaClientBase* client,
                                                             RequestQueue* deferredQueue)
    : ScopedLuaRequestQueue(kLuaRequestScopeDeferred, client, client != nullptr ? client->state : nullptr,
                            deferredQueue) {}
