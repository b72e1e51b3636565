/*
 * Calls script hooks on behalf of creatures and levels. For a creature, the code finds its client,
 * notes the stack height and, unless a sub-object was found for the creature, pushes the hook and
 * the creature. Extra arguments go on next, a request queue scope is opened, and LuaCallHook gets
 * the argument count and the noted height. Level hooks take a shorter path: LuaCallLevelHookWith
 * receives a callback that pushes the one argument.
 */
#include "lua/lua_creature_hooks.h"

#include "lua/lua_api.h"
#include "lua/lua_client_base.h"
#include "lua/lua_hooks.h"
#include "lua/lua_neighbours.h"
#include "lua/lua_object_hooks.h"
#include "lua/scoped_lua_request_queue.h"

namespace {

constexpr char kCreatureUpdateHook[] = "OnCreatureUpdate";
constexpr int32_t kMaxActiveLevels = 8;

// The float drops precision past 2^24: 16777217 reaches the hook as 16777216. The callback
// captures nothing and reads the number through a pointer to this local, so it has to run before
// the function returns.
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

// The out-parameter is cleared first, so a null creature gives a null client and a null
// sub-object, not a stale one.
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
    // Taken before anything is pushed, so the height handed to LuaCallHook lies below the hook and
    // the creature.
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
    // A sub-object answers true with nothing pushed; LuaCallHook is then given the sub-object and
    // the name to work from.
    return *subObject != nullptr || PushHookAndCreature(*client, creature, name);
}

} // namespace

// The count of 3 covers lastAttacker, silent and forced, in that order. The creature is not
// counted, which is why the same 3 serves a sub-object, where no creature was pushed.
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

// False also means that there was nothing to call, so a caller can't tell that from a hook that
// answered false.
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
    // Bounded by the array as well as by the returned count: a count of 11 still calls only the 8
    // levels that fit.
    for (int32_t i = 0; i < count && i < kMaxActiveLevels; ++i) CallWithInt(levels[i], name, value, true);
}
