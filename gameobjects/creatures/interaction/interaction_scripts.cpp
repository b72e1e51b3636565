// The interaction's hooks on the Lua host: each call in its own immediate request scope, under a
// protected call, so a script error is logged with the hook's name and counts as no hook.
#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/interaction/creature_interaction.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/player/player_controller.h"
#include "lua/clients/lua_client_base.h"
#include "lua/clients/lua_level_client.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/hooks/lua_object_hooks.h"
#include "lua/lua_api.h"
#include "lua/requests/scoped_lua_request_queue.h"

namespace {

// Reads the error value that lua_pcall left on top and leaves it there; the caller's lua_settop
// drops it. An error value that is neither a string nor a number reads as null, hence the fallback
// text.
void ReportHookError(lua_State* L, const char* hook) {
    const char* message = lua_tostring(L, -1);
    tb::DebugPrintf("interaction: the hook %s failed: %s\n", hook,
                    message != nullptr ? message : "(no message)");
}

// The hook of the owner's script with one object argument (nil for none).
void CallObjectHook(goGameObject* owner, const char* hook, goGameObject* argument) {
    if (owner == nullptr) return;
    LuaSubObjectClient* sub = nullptr;
    LuaClientBase* client = LuaFindGameObjectClient(owner, &sub);
    if (client == nullptr || !client->IsLive() || !LuaObjectScriptMayRun(client)) return;
    lua_State* L = client->state;
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 6)) return;
    ScopedLuaRequestQueueImmediate scope(client);
    int nargs = 0;
    if (sub != nullptr) {
        // A sub-object's method is pushed over an argument already on the stack and takes its own
        // copy, so the first one stays below the call until the lua_settop. The three arguments
        // counted are the Level, the object and that copy.
        LuaPushGameObjectOrNil(L, argument);
        // The method, the Level, the object and a copy of the argument.
        if (!LuaPushSubObjectMethod(sub, client, hook, 1)) {
            lua_settop(L, top);
            return;
        }
        nargs = 3;
        // The hook may lead to a call for another sub-object on the same client, so the previous
        // one is put back rather than cleared. lua_pcall returns on a script error too, so this
        // holds then as well.
        LuaSubObjectClient* previous = client->currentSubObject;
        client->currentSubObject = sub;
        if (lua_pcall(L, nargs, 0, 0) != 0) ReportHookError(L, hook);
        client->currentSubObject = previous;
    } else {
        if (!LuaPushHookWithGameObject(client, owner, hook)) return;
        LuaPushGameObjectOrNil(L, argument);
        nargs = 2;
        if (lua_pcall(L, nargs, 0, 0) != 0) ReportHookError(L, hook);
    }
    lua_settop(L, top);
}

// Null when the object, its package or the level client is missing or the level is not running, so
// callers need one test.
LuaLevelClient* LevelOf(goGameObject* object) {
    wadContext* package = object != nullptr ? goGameObject_GetPackageContext(object) : nullptr;
    LuaLevelClient* level = package != nullptr ? LuaLevelClientOf(package) : nullptr;
    return level != nullptr && level->Running() ? level : nullptr;
}

// The level's hook with its Level and the values push adds.
template <class Push> void CallLevelHook(goGameObject* object, const char* hook, int nargs, Push&& push) {
    LuaLevelClient* level = LevelOf(object);
    if (level == nullptr) return;
    lua_State* L = level->state;
    const int top = lua_gettop(L);
    // Room for the hook function, its Level and the pushed values: OnInteractStart with nargs 2
    // asks for 4 slots and then calls with 3 arguments. push must add exactly nargs values.
    if (!lua_checkstack(L, nargs + 2)) return;
    wadContext* package = goGameObject_GetPackageContext(object);
    if (!LuaPushHookWithLevel(level, package, hook)) return;
    ScopedLuaRequestQueueImmediate scope(level);
    push(L);
    if (lua_pcall(L, nargs + 1, 0, 0) != 0) ReportHookError(L, hook);
    lua_settop(L, top);
}

void LuaHookPair(goCreature* creature, goGameObject* zone, const char* creatureHook, const char* zoneHook) {
    goGameObject* self = creature != nullptr ? creature->gameObject : nullptr;
    CallObjectHook(self, creatureHook, zone);
    CallObjectHook(zone, zoneHook, self);
}

void LevelInteractStart(goCreature* creature, goGameObject* zone) {
    goGameObject* self = creature != nullptr ? creature->gameObject : nullptr;
    // The zone object picks the level whose script is told; the creature's own level serves only
    // when there is no zone object.
    CallLevelHook(zone != nullptr ? zone : self, "OnInteractStart", 2, [&](lua_State* L) {
        LuaPushGameObjectOrNil(L, self);
        LuaPushGameObjectOrNil(L, zone);
    });
}

void InteractReject(goGameObject* zone, goCreature* creature) {
    CallObjectHook(zone, "OnInteractReject", creature != nullptr ? creature->gameObject : nullptr);
}

void WeaponChanged(const char* name) {
    goGameObject* player =
        g_player != nullptr && g_player->creature != nullptr ? g_player->creature->gameObject : nullptr;
    // Without a player creature the object is null, LevelOf finds no level and the hook is
    // skipped.
    CallLevelHook(player, "OnPlayerWeaponChanged", 1, [&](lua_State* L) { lua_pushstring(L, name); });
}

} // namespace

InteractionServices InteractionServices_Default() {
    // Value-initialised, so the entries not set below are null.
    InteractionServices s{};
    s.hookPair = &LuaHookPair;
    s.levelInteractStart = &LevelInteractStart;
    s.interactReject = &InteractReject;
    s.weaponChanged = &WeaponChanged;
    return s;
}
