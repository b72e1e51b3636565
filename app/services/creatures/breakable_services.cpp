// The breakables' script hooks over the Lua host.
#include "app/services/creatures/breakable_services.h"

#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/go_breakable.h"
#include "lua/clients/lua_client_base.h"
#include "lua/clients/lua_level_client.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/hooks/lua_object_hooks.h"
#include "lua/lua_box.h"
#include "lua/lua_engine_module.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include "lua/lua_api.h"

namespace {

// Pushes the object's hook and the arguments after the object (a sub-object's method is given
// its Level and object itself), then calls it inside the client's immediate scope.
template <class PushArguments>
void CallObjectHook(goGameObject* object, const char* name, int argumentCount, PushArguments push) {
    LuaSubObjectClient* subObject = nullptr;
    LuaClientBase* client = LuaFindGameObjectClient(object, &subObject);
    if (client == nullptr || client->state == nullptr) return;
    lua_State* L = client->state;
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, argumentCount + 3)) return;
    // The object's box takes the class its breakable gives it.
    LuaRefreshObjectBoxClass(L, object);
    if (subObject == nullptr && !LuaPushHookWithGameObject(client, object, name)) {
        lua_settop(L, top);
        return;
    }
    ScopedLuaRequestQueueImmediate scope(client);
    push(L);
    LuaCallHook(client, subObject, name, argumentCount, top);
}

void OnDamaged(goGameObject* object, goGameObject* attacker, uint64_t hitFlags, float damage) {
    CallObjectHook(object, "OnBreakableDamaged", 3, [&](lua_State* L) {
        LuaPushGameObjectOrNil(L, attacker);
        LuaPushLargeInteger(L, hitFlags);
        lua_pushnumber(L, static_cast<lua_Number>(damage));
    });
}

void OnBroken(goGameObject* object) {
    const uint64_t id = GameObjectId_Of(object);
    CallObjectHook(object, "OnBreakableBroken", 0, [](lua_State*) {});
    // The level's hook only while the object is still there.
    if ((id & kGoIdValid) != 0 && GameObjectId_Resolve(id) != object) return;
    if (object->controller != nullptr)
        LuaRunLevelHookWithCreature(goGameObject_GetPackageContext(object), "OnBreakableBroken",
                                    object->controller);
}

} // namespace

void BreakableServices_Install() {
    goBreakableScriptHooks hooks{};
    hooks.onDamaged = &OnDamaged;
    hooks.onBroken = &OnBroken;
    goBreakable_InstallScriptHooks(&hooks);
}
