// Hook lookup, the push helpers and the call conventions.
#include "lua/hooks/lua_hooks.h"

#include "gameobjects/go_pool.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_box.h"

#include "lua/clients/lua_client_base.h"
#include "lua/lua_api.h"
#include "lua/lua_engine_module.h"
#include "lua/lua_error_report.h"
#include "lua/lua_neighbours.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include "core/system/debug_output.h"

namespace {

// The client's current sub-object for the length of a method call, also when it raises.
class CurrentSubObject {
public:
    CurrentSubObject(LuaClientBase* client, LuaSubObjectClient* subObject)
        : client_(client), previous_(client->currentSubObject) {
        client->currentSubObject = subObject;
    }
    ~CurrentSubObject() { client_->currentSubObject = previous_; }
    CurrentSubObject(const CurrentSubObject&) = delete;
    CurrentSubObject& operator=(const CurrentSubObject&) = delete;

private:
    LuaClientBase* client_;
    LuaSubObjectClient* previous_;
};

} // namespace

bool LuaPushHookFunction(lua_State* L, const char* name) {
    // The fewest API calls: a hook call is mostly these lookups.
    lua_getglobal(L, "__hook_thunks");
    if (lua_type(L, -1) == LUA_TTABLE) {
        lua_getfield(L, -1, name);
        if (lua_isfunction(L, -1)) {
            lua_remove(L, -2);
            return true;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    lua_getglobal(L, name);
    if (lua_isfunction(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

void LuaPushLevelOrNil(lua_State* L, wadContext* package) {
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    if (package == nullptr || hooks.pushLevel == nullptr || !hooks.pushLevel(L, package)) lua_pushnil(L);
}

void LuaPushGameObjectOrNil(lua_State* L, goGameObject* object) {
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    if (object == nullptr) {
        lua_pushnil(L);
    } else if (hooks.pushGameObject != nullptr) {
        if (!hooks.pushGameObject(L, object)) lua_pushnil(L);
    } else {
        LuaPushGameObjectHandle(L, object);
    }
}

void LuaPush_String(lua_State* L, const char* text) {
    lua_pushstring(L, text);
}

void LuaPushLevelCounted(lua_State* L, int* counter, wadContext* package) {
    ++*counter;
    LuaPushLevelOrNil(L, package);
}

void LuaPush_Boolean(lua_State* L, bool value) {
    lua_pushboolean(L, value ? 1 : 0);
}

void LuaPushBooleanCounted(lua_State* L, int* counter, bool value) {
    ++*counter;
    LuaPush_Boolean(L, value);
}

void LuaPushStackValue(lua_State* L, int index) {
    const int top = lua_gettop(L);
    // Pseudo-indices (registry, upvalues) are Lua's own to check; a stack slot must exist.
    const bool onStack =
        index > LUA_REGISTRYINDEX && index != 0 && (index > 0 ? index <= top : -index <= top);
    if (onStack || index <= LUA_REGISTRYINDEX)
        lua_pushvalue(L, index);
    else
        lua_pushnil(L);
}

void LuaPushStackValueCounted(lua_State* L, int* counter, int index) {
    ++*counter;
    LuaPushStackValue(L, index);
}

void LuaPushGameObjectCounted(lua_State* L, int* counter, goGameObject* object) {
    ++*counter;
    LuaPushGameObjectOrNil(L, object);
}

void LuaPushObjectAndStackValue(lua_State* L, int* counter, goGameObject* object, int index) {
    // A slot counted from the top moves down by the object pushed first.
    const int top = lua_gettop(L);
    const bool relative = index < 0 && index > LUA_REGISTRYINDEX;
    const int slot = relative ? (-index <= top ? top + index + 1 : 0) : index;
    LuaPushGameObjectCounted(L, counter, object);
    LuaPushStackValueCounted(L, counter, slot);
}

void LuaPush_LargeIntegerAt(lua_State* L, const uint64_t* value) {
    LuaPushLargeInteger(L, *value);
}

bool LuaTopTruthAndReset(lua_State* L, int height) {
    const bool truth = lua_gettop(L) > 0 && lua_toboolean(L, -1) != 0;
    if (height < 0) height = 0;
    if (height > lua_gettop(L)) luaL_checkstack(L, height - lua_gettop(L), "LuaTopTruthAndReset");
    lua_settop(L, height);
    return truth;
}

bool LuaPushHookWithLevel(LuaClientBase* client, wadContext* package, const char* name) {
    if (client == nullptr || client->state == nullptr || !LuaPushHookFunction(client->state, name))
        return false;
    LuaPushLevelOrNil(client->state, package);
    return true;
}

bool LuaPushHookWithGameObject(LuaClientBase* client, goGameObject* object, const char* name) {
    if (client == nullptr || client->state == nullptr || !LuaPushHookFunction(client->state, name))
        return false;
    LuaPushGameObjectOrNil(client->state, object);
    return true;
}

namespace {

// The message handler of a hook call: the error's text (a non-text error object named as such)
// followed by the call stack of the raising state, still whole at this point.
int HookErrorText(lua_State* L) {
    const int type = lua_type(L, 1);
    const char* message =
        type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(L, 1) : "(the error is not a text)";
    char stack[1536];
    LuaFormatCallStack(L, stack, sizeof stack, "\n", nullptr);
    lua_pushfstring(L, "%s%s", message, stack);
    return 1;
}

// The function `arguments` below the top, called protected with one result. A script error is
// logged with the hook's name and the call goes on without a result (false); so is an error met
// while handling one (a runaway recursion). A VM out of memory cannot go on: it stays fatal, its
// state's panic report runs.
bool ProtectedCall(LuaClientBase* client, const char* name, int arguments) {
    lua_State* L = client->state;
    const int function = lua_gettop(L) - arguments;
    lua_pushcfunction(L, &HookErrorText);
    lua_insert(L, function);
    const int status = lua_pcall(L, arguments, 1, function);
    lua_remove(L, function);
    if (status == LUA_OK) return true;
    if (status == LUA_ERRMEM) {
        const lua_CFunction panic = lua_atpanic(L, nullptr);
        lua_atpanic(L, panic);
        if (panic != nullptr) panic(L);
        return false;
    }
    const char* text = lua_tostring(L, -1);
    tb::DebugPrintf("Lua: hook '%s' of %s failed: %s\n", name, client->DisplayName(),
                    text != nullptr ? text : "(no message)");
    return false;
}

// Calls what the caller pushed, leaving the one result on top; false when nothing was called
// (a sub-object without that method) or the hook raised (logged).
bool CallKeepingResult(LuaClientBase* client, LuaSubObjectClient* subObject, const char* name, int nargs) {
    LuaRunningStateScope running(client->state);
    if (subObject == nullptr) return ProtectedCall(client, name, nargs + 1);
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    if (hooks.pushSubObjectMethod == nullptr || !hooks.pushSubObjectMethod(client, subObject, name, nargs))
        return false;
    CurrentSubObject current(client, subObject);
    return ProtectedCall(client, name, nargs + 2);
}

// The height `savedTop` names now (negative: counted from the top, as lua_settop).
int HeightOf(lua_State* L, int savedTop) {
    return savedTop >= 0 ? savedTop : lua_gettop(L) + savedTop + 1;
}

} // namespace

void LuaCallHook(LuaClientBase* client, LuaSubObjectClient* subObject, const char* name, int nargs,
                 int savedTop) {
    CallKeepingResult(client, subObject, name, nargs);
    lua_settop(client->state, savedTop);
}

bool LuaCallHookBool(LuaClientBase* client, LuaSubObjectClient* subObject, const char* name, int nargs,
                     int savedTop) {
    lua_State* L = client->state;
    if (!CallKeepingResult(client, subObject, name, nargs)) {
        lua_settop(L, savedTop);
        return false;
    }
    return LuaTopTruthAndReset(L, HeightOf(L, savedTop));
}

bool LuaCallHookString(LuaClientBase* client, LuaSubObjectClient* subObject, const char* name, int nargs,
                       int savedTop, std::string* out) {
    lua_State* L = client->state;
    out->clear();
    bool text = false;
    if (CallKeepingResult(client, subObject, name, nargs)) {
        const int type = lua_type(L, -1);
        if (type == LUA_TSTRING || type == LUA_TNUMBER) {
            size_t length = 0;
            const char* value = lua_tolstring(L, -1, &length); // a number becomes its text in place
            out->assign(value, length < kLuaHookStringMax ? length : kLuaHookStringMax);
            text = true;
        }
    }
    lua_settop(L, savedTop);
    return text;
}

void* LuaCallHookObject(LuaClientBase* client, LuaSubObjectClient* subObject, const char* name, int nargs,
                        int savedTop, const LuaClassDesc* desc) {
    lua_State* L = client->state;
    void* object =
        CallKeepingResult(client, subObject, name, nargs) ? LuaToBoxedObject(L, -1, desc) : nullptr;
    lua_settop(L, savedTop);
    return object;
}

void LuaCallLevelHookWith(wadContext* package, const char* name,
                          void (*pushArgument)(lua_State*, const void*), const void* argument, bool scoped) {
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    LuaClientBase* client =
        hooks.levelClient != nullptr && package != nullptr ? hooks.levelClient(package) : nullptr;
    if (client == nullptr || !client->IsLive()) return;
    lua_State* L = client->state;
    const int top = lua_gettop(L);
    if (!LuaPushHookWithLevel(client, package, name)) return;
    if (!scoped) {
        pushArgument(L, argument);
        LuaCallHook(client, nullptr, name, 1, top);
        return;
    }
    ScopedLuaRequestQueueImmediate scope(client);
    pushArgument(L, argument);
    LuaCallHook(client, nullptr, name, 1, top);
}

void LuaCallLevelHook(wadContext* package, const char* name, wadContext* second) {
    LuaCallLevelHookWith(
        package, name,
        [](lua_State* L, const void* level) {
            LuaPushLevelOrNil(L, static_cast<wadContext*>(const_cast<void*>(level)));
        },
        second, true);
}
