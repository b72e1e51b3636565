// The scope around one engine-to-Lua call: it installs a request queue in the state's registry
// ("__REQUESTQUEUE", a light userdata) unless an outer scope on the same state already did, and
// when the outermost immediate scope ends its queue runs. Nested calls thus share the outermost
// queue. A deferred scope leaves its queue to its owner. Lua is entered from the main thread
// under immediate scopes and from jobs under deferred ones.
//
//   {
//       ScopedLuaRequestQueueImmediate scope(client);
//       LuaCallHook(client, nullptr, "OnStart", 0, top);
//   } // the requests the hook raised run here
#pragma once

#include "lua/requests/request.h"

#include <cstdint>

struct lua_State;
class LuaClientBase;

constexpr char kLuaRequestQueueKey[] = "__REQUESTQUEUE";

enum eLuaRequestScopeMode : int32_t {
    kLuaRequestScopeImmediate = 0,
    kLuaRequestScopeDeferred = 1,
};

class ScopedLuaRequestQueue {
public:
    /// A null state makes the scope inert. A null queue makes a new frame queue when this scope
    /// installs one.
    ScopedLuaRequestQueue(int32_t scopeMode, LuaClientBase* scopeOwner, lua_State* scopeState,
                          RequestQueue* scopeQueue);
    /// Clears the slot (false) and, for an immediate scope, runs the queue; a scope that did not
    /// install the queue does nothing. While a Lua error unwinds through it, the slot is cleared
    /// but nothing runs: the call it surrounded failed, and the requests it queued are dropped
    /// (one log line naming `name`).
    virtual ~ScopedLuaRequestQueue();
    ScopedLuaRequestQueue(const ScopedLuaRequestQueue&) = delete;
    ScopedLuaRequestQueue& operator=(const ScopedLuaRequestQueue&) = delete;

    RequestContext context;
    RequestQueue* queue;
    lua_State* state;
    LuaClientBase* owner;
    int32_t mode;
    uint8_t installed;
    /// What the scope surrounds (a hook name), for the log line of a failed call; may be null.
    const char* name = nullptr;

private:
    int32_t unwinding_; // exceptions in flight when the scope began
};

class ScopedLuaRequestQueueImmediate : public ScopedLuaRequestQueue {
public:
    /// On the client's state (inert when the client has none).
    explicit ScopedLuaRequestQueueImmediate(LuaClientBase* client);
};

class ScopedLuaRequestQueueDeferred : public ScopedLuaRequestQueue {
public:
    ScopedLuaRequestQueueDeferred(LuaClientBase* client, RequestQueue* deferredQueue);
};

/// The installed queue of the state; raises "No active request queue available" when none is.
RequestQueue* LuaGetRequestQueue(lua_State* L);
/// The installed queue, or null (no error).
RequestQueue* LuaFindRequestQueue(lua_State* L);

/// Posts a request a bound function built as a local prototype, after every argument was read:
/// an error raised before this call unwinds through the local and leaves nothing queued; one
/// raised after it leaves the request queued. Raises "No active request queue available"
/// without a scope. The queued copy, or null when frame memory ran out (logged).
template <class T> T* LuaPostRequest(lua_State* L, const T& prototype) {
    return LuaGetRequestQueue(L)->Push(prototype);
}
