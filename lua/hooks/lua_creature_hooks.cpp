#include "lua/hooks/lua_creature_hooks.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_pool.h"
#include "lua/clients/lua_client_base.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/hooks/lua_object_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_engine_module.h"
#include "lua/lua_neighbours.h"
#include "lua/requests/scoped_lua_request_queue.h"

namespace {

constexpr char kCreatureUpdateHook[] = "OnCreatureUpdate";
constexpr int32_t kMaxActiveLevels = 8;

void CallWithInt(wadContext* package, const char* name, int32_t value, bool scoped) {
    // Hooks see integers as Lua numbers through single precision.
    const float number = static_cast<float>(value);
    LuaCallLevelHookWith(
        package, name,
        [](lua_State* L, const void* v) {
            lua_pushnumber(L, static_cast<lua_Number>(*static_cast<const float*>(v)));
        },
        &number, scoped);
}

} // namespace

LuaClientBase* GetLuaClient(goGameObject* creature, LuaSubObjectClient** subObject) {
    *subObject = nullptr;
    return creature != nullptr ? LuaFindGameObjectClient(creature, subObject) : nullptr;
}

bool PushHookAndCreature(LuaClientBase* client, goGameObject* creature, const char* name) {
    if (client == nullptr || client->state == nullptr) return false;
    return LuaPushHookWithGameObject(client, creature, name);
}

void CallCreatureUpdateHook(goGameObject* creature) {
    LuaSubObjectClient* subObject = nullptr;
    LuaClientBase* client = GetLuaClient(creature, &subObject);
    if (client == nullptr || !client->IsLive()) return;
    const int top = lua_gettop(client->state);
    if (subObject == nullptr && !PushHookAndCreature(client, creature, kCreatureUpdateHook)) return;
    ScopedLuaRequestQueueImmediate scope(client);
    LuaCallHook(client, subObject, kCreatureUpdateHook, 0, top);
}

namespace {

// The creature's client with the hook (and its creature) pushed for a plain object; false when
// there is nothing to call.
bool PrepareCreatureHook(goGameObject* creature, const char* name, LuaClientBase** client,
                         LuaSubObjectClient** subObject, int* top) {
    *client = GetLuaClient(creature, subObject);
    if (*client == nullptr || !(*client)->IsLive()) return false;
    *top = lua_gettop((*client)->state);
    return *subObject != nullptr || PushHookAndCreature(*client, creature, name);
}

} // namespace

void CallCreatureDeathHook(goGameObject* creature, goGameObject* lastAttacker, bool silent, bool forced) {
    static constexpr char kHook[] = "OnDeath";
    LuaClientBase* client = nullptr;
    LuaSubObjectClient* subObject = nullptr;
    int top = 0;
    if (!PrepareCreatureHook(creature, kHook, &client, &subObject, &top)) return;
    LuaPushGameObjectOrNil(client->state, lastAttacker);
    LuaPush_Boolean(client->state, silent);
    LuaPush_Boolean(client->state, forced);
    ScopedLuaRequestQueueImmediate scope(client);
    LuaCallHook(client, subObject, kHook, 3, top);
}

void CallCreatureHook(goGameObject* creature, const char* name) {
    LuaClientBase* client = nullptr;
    LuaSubObjectClient* subObject = nullptr;
    int top = 0;
    if (!PrepareCreatureHook(creature, name, &client, &subObject, &top)) return;
    ScopedLuaRequestQueueImmediate scope(client);
    LuaCallHook(client, subObject, name, 0, top);
}

bool AskCreatureHook(goGameObject* creature, const char* name) {
    LuaClientBase* client = nullptr;
    LuaSubObjectClient* subObject = nullptr;
    int top = 0;
    if (!PrepareCreatureHook(creature, name, &client, &subObject, &top)) return false;
    ScopedLuaRequestQueueImmediate scope(client);
    return LuaCallHookBool(client, subObject, name, 0, top);
}

void CallLevelHookWithCreature(wadContext* package, const char* name, goGameObject* creature) {
    LuaCallLevelHookWith(
        package, name,
        [](lua_State* L, const void* object) {
            LuaPushGameObjectOrNil(L, static_cast<goGameObject*>(const_cast<void*>(object)));
        },
        creature, true);
}

void CallLevelHookWithInt(wadContext* package, const char* name, int32_t value) {
    CallWithInt(package, name, value, true);
}

void CallLevelHookWithIntUnscoped(wadContext* package, const char* name, int32_t value) {
    CallWithInt(package, name, value, false);
}

void CallLevelHookWithIntOnAllLevels(const char* name, int32_t value) {
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    if (hooks.activeLevels == nullptr) return;
    wadContext* levels[kMaxActiveLevels] = {};
    const int32_t count = hooks.activeLevels(levels, kMaxActiveLevels);
    for (int32_t i = 0; i < count && i < kMaxActiveLevels; ++i) CallWithInt(levels[i], name, value, true);
}

// ---- hooks on a soldier's script -----------------------------------------------------------

namespace {

void PushObjectCounted(lua_State* L, int* counter, goGameObject* object) {
    // An unregistered object has no id a script could use. The id is read once: the memoized
    // box is found by it.
    const uint64_t id = object != nullptr ? GameObjectId_Of(object) : 0;
    if ((id & kGoIdValid) == 0)
        lua_pushnil(L);
    else if (LuaNeighbours().pushGameObject != nullptr)
        LuaPushGameObjectOrNil(L, object);
    else
        BoxAndMemoize(L, id);
    ++*counter;
}

} // namespace

void LuaPushHookArgs(lua_State* L, int* counter, goGameObject* a, goGameObject* b, uint64_t value) {
    if (LuaNeighbours().pushGameObject != nullptr) {
        PushObjectCounted(L, counter, a);
        PushObjectCounted(L, counter, b);
    } else {
        // Invalid ids push nil, as PushObjectCounted does.
        BoxAndMemoizePair(L, a != nullptr ? GameObjectId_Of(a) : 0, b != nullptr ? GameObjectId_Of(b) : 0);
        *counter += 2;
    }
    LuaPushHookArgs(L, counter, value);
}

void LuaPushHookArgs(lua_State* L, int* counter, goGameObject* object, uint64_t value) {
    PushObjectCounted(L, counter, object);
    LuaPushHookArgs(L, counter, value);
}

void LuaPushHookArgs(lua_State* L, int* counter, uint64_t value) {
    LuaPushLargeInteger(L, value);
    ++*counter;
}

namespace {

// The client, its sub-object and the saved height of a hook call whose hook (and soldier, for a
// plain object) are pushed; false when there is nothing to call.
struct SoldierHookCall {
    LuaClientBase* client = nullptr;
    LuaSubObjectClient* subObject = nullptr;
    int height = 0;
};

bool BeginSoldierHook(const goSoldier* soldier, const char* name, SoldierHookCall* call) {
    call->client = soldier->FindScriptClient(&call->subObject);
    if (!LuaObjectScriptMayRun(call->client)) return false;
    // Before anything is pushed: the call cuts the stack back to it, whatever the hook returns.
    call->height = lua_gettop(call->client->state);
    return call->subObject != nullptr ||
           LuaPushHookWithSoldier(call->client, const_cast<goSoldier*>(soldier), name);
}

enum class SoldierScope { kImmediate, kDeferred, kNone };

// The protocol's steps after the hook is pushed: the scope, the counted arguments `push` adds,
// the call (`answer` true: its truth), the scope closed and the height restored on every path.
template <typename Push>
bool RaiseSoldierHook(const goSoldier* soldier, const char* name, SoldierScope mode, RequestQueue* queue,
                      bool answer, Push push) {
    SoldierHookCall call;
    if (!BeginSoldierHook(soldier, name, &call)) return false;
    lua_State* L = call.client->state;
    // No guard of the height: every call helper below cuts the stack back to it on return, and
    // while a Lua error unwinds the protected call that catches it restores the stack itself (the
    // state's current frame is then the failed function's, so a settop here would move the wrong
    // top and the error value).
    const int32_t scopeMode = mode == SoldierScope::kDeferred ? kLuaRequestScopeDeferred : kLuaRequestScopeImmediate;
    // An inert scope (no state) when the form opens none.
    ScopedLuaRequestQueue scope(scopeMode, call.client, mode == SoldierScope::kNone ? nullptr : L,
                                mode == SoldierScope::kDeferred ? queue : nullptr);
    scope.name = name;
    int counter = 0;
    push(L, &counter);
    if (answer) return LuaCallHookBool(call.client, call.subObject, name, counter, call.height);
    LuaCallHook(call.client, call.subObject, name, counter, call.height);
    return false;
}

void PushNothing(lua_State*, int*) {}

} // namespace

LuaClientBase* goSoldier::FindScriptClient(LuaSubObjectClient** subObject) const {
    return GetLuaClient(gameObject, subObject);
}

void goSoldier::CallLuaHook(const char* name) {
    (void)RaiseSoldierHook(this, name, SoldierScope::kImmediate, nullptr, false, &PushNothing);
}

void goSoldier::CallLuaHook(const char* name, goGameObject* a, goGameObject* b, uint64_t value) {
    (void)RaiseSoldierHook(this, name, SoldierScope::kImmediate, nullptr, false,
                           [&](lua_State* L, int* counter) { LuaPushHookArgs(L, counter, a, b, value); });
}

void goSoldier::CallLuaHook(const char* name, goGameObject* object, uint64_t value) {
    (void)RaiseSoldierHook(this, name, SoldierScope::kImmediate, nullptr, false,
                           [&](lua_State* L, int* counter) { LuaPushHookArgs(L, counter, object, value); });
}

void goSoldier::CallLuaHook(const char* name, uint64_t value) {
    (void)RaiseSoldierHook(this, name, SoldierScope::kImmediate, nullptr, false,
                           [&](lua_State* L, int* counter) { LuaPushHookArgs(L, counter, value); });
}

bool goSoldier::AskLuaHook(const char* name) {
    return RaiseSoldierHook(this, name, SoldierScope::kImmediate, nullptr, true, &PushNothing);
}

void goSoldier::CallLuaHookDeferred(const char* name, RequestQueue* queue) {
    (void)RaiseSoldierHook(this, name, SoldierScope::kDeferred, queue, false, &PushNothing);
}

void goSoldier::CallLuaHookUnscoped(const char* name) {
    (void)RaiseSoldierHook(this, name, SoldierScope::kNone, nullptr, false, &PushNothing);
}

void CallSoldierHookWithText(goSoldier* soldier, const char* name, const char* text) {
    (void)RaiseSoldierHook(soldier, name, SoldierScope::kNone, nullptr, false,
                           [&](lua_State* L, int* counter) {
                               lua_pushstring(L, text != nullptr ? text : "");
                               ++*counter;
                           });
}
