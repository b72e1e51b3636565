// The frame's interact-zone selection asks the player and the zone owners' scripts: the
// "IsHealthOrRage" and "PlayerNearHealthRage" hooks are the real ones; the player's interact test
// and the creatures' interact flags are seams until the creature code holds them.
#include "app/services/world/interact_select_services.h"

#include "app/seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "lua/clients/lua_script_clients.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/hooks/lua_object_hooks.h"
#include "lua/lua_api.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "script/entity/interact_zone_select.h"

namespace {

bool SelectCanInteract() {
    Seam(eSeam::kInteract_CanInteract);
    return true;
}
void SelectInteractFlags(bool, bool) {
    Seam(eSeam::kInteract_CreatureFlags);
}

/// The object's hook with the object as argument (and `extra` booleans after it); its truth.
bool CallObjectHook(goGameObject* object, const char* hook, const bool* extra) {
    LuaSubObjectClient* subObject = nullptr;
    LuaClientBase* client = object != nullptr ? LuaFindGameObjectClient(object, &subObject) : nullptr;
    if (client == nullptr || !client->IsLive()) return false;
    ScopedLuaRequestQueueImmediate immediate(client);
    lua_State* L = client->state;
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 4)) return false;
    if (subObject == nullptr && !LuaPushHookWithGameObject(client, object, hook)) return false;
    if (extra != nullptr) LuaPush_Boolean(L, *extra);
    return LuaCallHookBool(client, subObject, hook, extra != nullptr ? 1 : 0, top);
}

bool SelectIsHealthOrRage(goGameObject* object) {
    return CallObjectHook(object, "IsHealthOrRage", nullptr);
}
void SelectNearHealthRage(bool near) {
    goSoldier* creature = g_player != nullptr ? g_player->creature : nullptr;
    if (creature != nullptr) (void)CallObjectHook(creature->gameObject, "PlayerNearHealthRage", &near);
}

} // namespace

void InteractSelectServices_Install() {
    static const InteractSelectHooks hooks = {&SelectCanInteract, &SelectInteractFlags, &SelectIsHealthOrRage,
                                              &SelectNearHealthRage};
    InteractSelectHooks_Install(&hooks);
}
