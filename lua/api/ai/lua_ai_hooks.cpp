// The hooks a spawning AI gives its scripts: its own script chooses the AI configuration before
// the spawn and acts after it, and the level's script hears of it.
#include "lua/api/ai/lua_ai.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_pool.h"
#include "lua/clients/lua_client_base.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/hooks/lua_object_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_neighbours.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/wad_context.h"

#include <algorithm>
#include <cstring>

namespace {

goGameObject* ObjectOf(goAI* ai) {
    return ai != nullptr && ai->creature != nullptr ? ai->creature->gameObject : nullptr;
}

// The AI's script client when it may run, else null; `subObject` set when the AI's object is a
// sub-object of a level script.
LuaClientBase* ScriptOf(goAI* ai, LuaSubObjectClient** subObject) {
    *subObject = nullptr;
    goGameObject* object = ObjectOf(ai);
    LuaClientBase* client = object != nullptr ? LuaFindGameObjectClient(object, subObject) : nullptr;
    return client != nullptr && LuaObjectScriptMayRun(client) ? client : nullptr;
}

// The level script answers a hook the creature's own script does not define: a sub-object's
// level, else the level of the creature object's package, when its scripts may run.
LuaClientBase* LevelOf(goAI* ai) {
    LuaSubObjectClient* subObject = nullptr;
    LuaClientBase* own = ScriptOf(ai, &subObject);
    if (subObject != nullptr) return own;
    goGameObject* object = ObjectOf(ai);
    wadContext* package = object != nullptr ? goGameObject_GetPackageContext(object) : nullptr;
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    LuaClientBase* level =
        hooks.levelClient != nullptr && package != nullptr ? hooks.levelClient(package) : nullptr;
    return level != nullptr && level->IsLive() && LuaObjectScriptMayRun(level) ? level : nullptr;
}

// The level's function of that name pushed with its Level and the creature's object.
bool PushLevelFallback(goAI* ai, LuaClientBase* level, const char* name) {
    if (level == nullptr || !LuaPushHookWithLevel(level, level->GetWadContext(), name)) return false;
    LuaPushGameObjectOrNil(level->state, ObjectOf(ai));
    return true;
}

// The object's own hook when its script defines it (true), with `results` results left.
bool CallOwnHook(goAI* ai, LuaClientBase* client, LuaSubObjectClient* subObject, const char* name,
                 int results) {
    if (client == nullptr) return false;
    if (subObject != nullptr) {
        // One result asked for: a call leaves one, a hook the script lacks none.
        const int left = LuaSubObjectCallHookArgs(subObject, client, name, 0, 1);
        if (left == 0) return false;
        lua_settop(client->state, lua_gettop(client->state) - left + results);
        return true;
    }
    const int top = lua_gettop(client->state);
    if (!LuaPushHookWithClientOwner(client, ai, name)) return false;
    if (results == 0)
        LuaCallHook(client, nullptr, name, 0, top);
    else
        lua_call(client->state, 1, results);
    return true;
}

struct PreSpawnCall {
    LuaClientBase* client;
    LuaSubObjectClient* subObject;
    goAI* ai;
    char* name;
    uint32_t capacity;
    bool fallback;        // the level script's hook, on the level's state
    LuaClientBase* level; // its client
    bool called;
    bool named;
};

int RunPreSpawn(lua_State* L) {
    auto* call = static_cast<PreSpawnCall*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    if (!call->fallback) {
        call->called = CallOwnHook(call->ai, call->client, call->subObject, "OnAIPreSpawn", 1);
    } else if (PushLevelFallback(call->ai, call->level, "OnAIPreSpawn")) {
        lua_call(L, 2, 1);
        call->called = true;
    }
    const int type = call->called ? lua_type(L, -1) : LUA_TNONE;
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        const char* text = lua_tostring(L, -1);
        const size_t length = std::min<size_t>(std::strlen(text), call->capacity - 1);
        std::memcpy(call->name, text, length);
        call->name[length] = '\0';
        call->named = true;
    }
    return 0;
}

// Under a protected call: an error in the hook must not reach the spawn.
void RunPreSpawnOn(LuaClientBase* runner, PreSpawnCall* call) {
    lua_State* L = runner->state;
    const int top = lua_gettop(L);
    lua_pushcfunction(L, &RunPreSpawn);
    lua_pushlightuserdata(L, call);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        const char* message = lua_tostring(L, -1);
        tb::DebugPrintf("OnAIPreSpawn of %s: %s\n", LuaAI_Name(call->ai), message != nullptr ? message : "?");
        call->called = true; // it ran, and failed
        call->named = false;
        call->name[0] = '\0';
    }
    lua_settop(L, top);
}

// A hook without results: the object's, else its level script's.
void CallHookOrLevel(goAI* ai, const char* name) {
    LuaSubObjectClient* subObject = nullptr;
    if (LuaClientBase* client = ScriptOf(ai, &subObject)) {
        ScopedLuaRequestQueueImmediate scope(client);
        const int top = lua_gettop(client->state);
        const bool called = CallOwnHook(ai, client, subObject, name, 0);
        lua_settop(client->state, top);
        if (called) return;
    }
    LuaClientBase* level = LevelOf(ai);
    if (level == nullptr) return;
    ScopedLuaRequestQueueImmediate scope(level);
    const int top = lua_gettop(level->state);
    if (PushLevelFallback(ai, level, name)) LuaCallHook(level, nullptr, name, 1, top);
}

} // namespace

bool LuaAI_CallPreSpawn(goAI* ai, char* name, uint32_t capacity) {
    if (name == nullptr || capacity == 0) return false;
    name[0] = '\0';
    PreSpawnCall call{nullptr, nullptr, ai, name, capacity, false, nullptr, false, false};
    call.client = ScriptOf(ai, &call.subObject);
    if (call.client != nullptr) RunPreSpawnOn(call.client, &call);
    if (!call.called) {
        // The object's script has no such hook: the level's may answer.
        call.fallback = true;
        call.level = LevelOf(ai);
        if (call.level != nullptr) RunPreSpawnOn(call.level, &call);
    }
    return call.named;
}

const void* LuaAI_PreSpawnConfiguration(wadContext* dataPackage, const char* name) {
    if (dataPackage == nullptr || name == nullptr || name[0] == '\0') return nullptr;
    return Wad_FindAsset(StringHash64NoCase(name), dataPackage, kLuaAIConfigurationAsset);
}

void LuaAI_CallPostSpawn(goAI* ai) {
    CallHookOrLevel(ai, "OnAIPostSpawn");
}

void LuaAI_CallUpdate(goAI* ai) {
    CallHookOrLevel(ai, "OnAIUpdate");
}

void LuaAI_CallSpawned(goAI* ai, wadContext* level) {
    goGameObject* object = ObjectOf(ai);
    if (object == nullptr || level == nullptr) return;
    LuaCallLevelHookWith(
        level, "OnAISpawned",
        [](lua_State* L, const void* argument) {
            LuaPushGameObjectOrNil(L, static_cast<goGameObject*>(const_cast<void*>(argument)));
        },
        object, true);
}
