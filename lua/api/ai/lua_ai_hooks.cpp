// The hooks a spawning AI gives its scripts: its own script chooses the AI configuration before
// the spawn and acts after it, and the level's script hears of it.
#include "lua/api/ai/lua_ai.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "lua/lua_api.h"
#include "lua/lua_client_base.h"
#include "lua/lua_hooks.h"
#include "lua/lua_object_hooks.h"
#include "lua/lua_sub_object.h"
#include "lua/scoped_lua_request_queue.h"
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

struct PreSpawnCall {
    LuaClientBase* client;
    LuaSubObjectClient* subObject;
    goAI* ai;
    char* name;
    uint32_t capacity;
    bool named;
};

int RunPreSpawn(lua_State* L) {
    auto* call = static_cast<PreSpawnCall*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    int results = 0;
    if (call->subObject != nullptr) {
        results = LuaSubObjectCallHookArgs(call->subObject, call->client, "OnAIPreSpawn", 0, 1);
    } else if (LuaPushHookWithClientOwner(call->client, call->ai, "OnAIPreSpawn")) {
        lua_call(L, 1, 1);
        results = 1;
    }
    const int type = results > 0 ? lua_type(L, -1) : LUA_TNONE;
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        const char* text = lua_tostring(L, -1);
        const size_t length = std::min<size_t>(std::strlen(text), call->capacity - 1);
        std::memcpy(call->name, text, length);
        call->name[length] = '\0';
        call->named = true;
    }
    return 0;
}

} // namespace

bool LuaAI_CallPreSpawn(goAI* ai, char* name, uint32_t capacity) {
    if (name == nullptr || capacity == 0) return false;
    name[0] = '\0';
    PreSpawnCall call{nullptr, nullptr, ai, name, capacity, false};
    call.client = ScriptOf(ai, &call.subObject);
    if (call.client == nullptr) return false;
    lua_State* L = call.client->state;
    const int top = lua_gettop(L);
    // Under a protected call: an error in the hook must not reach the spawn.
    lua_pushcfunction(L, &RunPreSpawn);
    lua_pushlightuserdata(L, &call);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        const char* message = lua_tostring(L, -1);
        tb::DebugPrintf("OnAIPreSpawn of %s: %s\n", LuaAI_Name(ai), message != nullptr ? message : "?");
        call.named = false;
        name[0] = '\0';
    }
    lua_settop(L, top);
    return call.named;
}

const void* LuaAI_PreSpawnConfiguration(wadContext* dataPackage, const char* name) {
    if (dataPackage == nullptr || name == nullptr || name[0] == '\0') return nullptr;
    return Wad_FindAsset(StringHash64NoCase(name), dataPackage, kLuaAIConfigurationAsset);
}

void LuaAI_CallPostSpawn(goAI* ai) {
    LuaSubObjectClient* subObject = nullptr;
    LuaClientBase* client = ScriptOf(ai, &subObject);
    if (client == nullptr) return;
    ScopedLuaRequestQueueImmediate scope(client);
    if (subObject != nullptr) {
        LuaSubObjectCallHook(subObject, client, "OnAIPostSpawn");
        return;
    }
    const int top = lua_gettop(client->state);
    if (LuaPushHookWithClientOwner(client, ai, "OnAIPostSpawn"))
        LuaCallHook(client, nullptr, "OnAIPostSpawn", 0, top);
}

void LuaAI_CallUpdate(goAI* ai) {
    LuaSubObjectClient* subObject = nullptr;
    LuaClientBase* client = ScriptOf(ai, &subObject);
    if (client == nullptr) return;
    ScopedLuaRequestQueueImmediate scope(client);
    if (subObject != nullptr) {
        LuaSubObjectCallHook(subObject, client, "OnAIUpdate");
        return;
    }
    const int top = lua_gettop(client->state);
    if (LuaPushHookWithClientOwner(client, ai, "OnAIUpdate")) LuaCallHook(client, nullptr, "OnAIUpdate", 0, top);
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
