// An object script's creation hooks and the object and AI hook helpers.
#include "lua/hooks/lua_object_hooks.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/clients/lua_level_client.h"
#include "lua/clients/lua_script_clients.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_context.h"
#include "lua/lua_neighbours.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "nav/wyp_traverse_path.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

namespace {

// Null when there is no AI or the neighbour hook isn't installed. Callers pass the result straight
// on, since the client lookup and the object push both accept null.
goGameObject* CreatureObjectOf(goAI* ai) {
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    return ai != nullptr && hooks.aiCreatureObject != nullptr ? hooks.aiCreatureObject(ai) : nullptr;
}

} // namespace

// True only with a VM and a context that has started. RunOwnHook checks this before it touches the
// stack, so a hook asked for earlier is skipped silently.
bool LuaObjectScriptMayRun(const LuaClientBase* client) {
    const auto* owning = client != nullptr ? static_cast<const LuaContext*>(client->context) : nullptr;
    return client != nullptr && client->state != nullptr && owning != nullptr && owning->started;
}

// Returns the client whose VM runs the object's script. `subObject` is optional and cleared before
// any early return, so a caller can read it on every path. When it comes back set, the returned
// client is the level's and the call must be given the sub-object as well.
LuaClientBase* LuaFindGameObjectClient(goGameObject* object, LuaSubObjectClient** subObject) {
    if (subObject != nullptr) *subObject = nullptr;
    if (object == nullptr) return nullptr;
    // The scripts of a package that is not connected do not run.
    const wadContext* package = goGameObject_GetPackageContext(object);
    if (package != nullptr && !package->IsActive()) return nullptr;
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    // An installed lookup replaces the walks below entirely; only the package check above still
    // applies to it.
    if (hooks.findGameObjectClient != nullptr) return hooks.findGameObjectClient(object, subObject);
    // One full walk per kind, so an object client wins over a level client even when the level
    // client comes first in the list.
    for (uint8_t kind : {kLuaClientObject, kLuaClientLevel})
        for (goClient* c = object->FirstClient(kLuaServerId); c != nullptr; c = c->objectLink)
            if (c->Kind() == kind) return static_cast<LuaClientBase*>(c);
    // Reached only when neither kind was found: the first sub-object answers, with its level's
    // client as the VM to call into.
    for (goClient* c = object->FirstClient(kLuaServerId); c != nullptr; c = c->objectLink) {
        if (c->Kind() != kLuaClientSubObject) continue;
        auto* sub = static_cast<LuaSubObjectClient*>(c);
        if (subObject != nullptr) *subObject = sub;
        return sub->Level();
    }
    return nullptr;
}

// A package resolves to its level script itself, so `subObject` is always left null here.
LuaClientBase* LuaFindPackageClient(wadContext* package, LuaSubObjectClient** subObject) {
    if (subObject != nullptr) *subObject = nullptr;
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    return package != nullptr && hooks.levelClient != nullptr ? hooks.levelClient(package) : nullptr;
}

LuaClientBase* LuaFindClientForTarget(const LuaScriptTarget& target, LuaSubObjectClient** subObject) {
    if (subObject != nullptr) *subObject = nullptr;
    if (target.kind == kLuaTargetObject) {
        goGameObject* object = GameObjectId_ResolveWhole(target.value); // the object itself only
        return object != nullptr ? LuaFindGameObjectClient(object, subObject) : nullptr;
    }
    if (target.kind == kLuaTargetLevel) {
        wadServer* wads = wadServer_Get();
        // The cast keeps the low 32 bits of the target value as the context id, so 0xFFFFFFFF
        // would be looked up as -1.
        wadContext* package = wads != nullptr
                                  ? wads->FindContextById(static_cast<int32_t>(uint32_t(target.value)), true)
                                  : nullptr;
        return package != nullptr ? LuaFindPackageClient(package, subObject) : nullptr;
    }
    return nullptr;
}

LuaClientBase* LuaFindClientOfController(goGameObjectController* controller, LuaSubObjectClient** subObject) {
    if (subObject != nullptr) *subObject = nullptr;
    return controller != nullptr ? LuaFindGameObjectClient(controller->gameObject, subObject) : nullptr;
}

LuaClientBase* LuaFindClientOfHolder(const LuaControllerHolder* holder, LuaSubObjectClient** subObject) {
    // A null holder is still passed on as a null controller, so that `subObject` gets cleared on
    // that path too.
    return LuaFindClientOfController(holder != nullptr ? holder->controller : nullptr, subObject);
}

bool LuaPushHookWithSoldier(LuaClientBase* client, goSoldier* soldier, const char* name) {
    // A null soldier, or one without an object, still pushes the hook, with nil as its argument.
    return LuaPushHookWithGameObject(client, soldier != nullptr ? soldier->gameObject : nullptr, name);
}

namespace {

// Runs the hook of the object's script, or of its sub-object's in the level's script; `push`
// pushes the object script's hook and its argument.
template <typename PushHook> void RunOwnHook(goGameObject* object, const char* name, PushHook push) {
    LuaSubObjectClient* subObject = nullptr;
    LuaClientBase* client = LuaFindGameObjectClient(object, &subObject);
    if (client == nullptr || !LuaObjectScriptMayRun(client)) return;
    // `push` is not used for a sub-object: its method is called by name, and nothing may be pushed
    // beforehand.
    if (subObject != nullptr) {
        LuaSubObjectCallHook(subObject, client, name);
        return;
    }
    // The height is taken before the push, so that LuaCallHook drops the function and its argument
    // as well as the result.
    const int top = lua_gettop(client->state);
    if (push(client)) LuaCallHook(client, nullptr, name, 0, top);
}

} // namespace

void LuaRunObjectHook(goGameObject* object, const char* name) {
    RunOwnHook(object, name,
               [&](LuaClientBase* client) { return LuaPushHookWithGameObject(client, object, name); });
}

bool LuaAskIsHealthOrRage(goGameObject* object) {
    LuaSubObjectClient* subObject = nullptr;
    LuaClientBase* client = LuaFindGameObjectClient(object, &subObject);
    if (client == nullptr || !client->IsLive()) return false;
    lua_State* L = client->state;
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 4)) return false;
    // Only the global hook is pushed here; for a sub-object, LuaCallHookBool pushes the method
    // itself. With a top of 3, the hook lands in slot 4 and the object in 5, the call leaves its
    // result in 4, and the stack goes back to 3.
    if (subObject == nullptr && !LuaPushHookWithGameObject(client, object, "IsHealthOrRage")) return false;
    return LuaCallHookBool(client, subObject, "IsHealthOrRage", 0, top);
}

void LuaNotifyPlayerNearHealthRage(bool near) {
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    wadContext* package = hooks.uiPackage != nullptr ? hooks.uiPackage() : nullptr; // the one UI slot
    LuaClientBase* client = LuaFindPackageClient(package, nullptr);
    if (client == nullptr || !client->IsLive()) return;
    lua_State* L = client->state;
    const int top = lua_gettop(L);
    // Four slots hold the hook, its Level, the boolean and the message handler that the protected
    // call inserts. The request scope opens only after this check, so a script without the hook
    // never gets one.
    if (!lua_checkstack(L, 4) || !LuaPushHookWithLevel(client, package, "PlayerNearHealthRage")) return;
    ScopedLuaRequestQueueImmediate scope(client);
    LuaPush_Boolean(L, near);
    LuaCallHook(client, nullptr, "PlayerNearHealthRage", 1, top);
}

// Pushes the AI's creature object as the argument, or nil when it has none, and still answers
// true. On false the stack is unchanged.
bool LuaPushHookWithClientOwner(LuaClientBase* client, goAI* ai, const char* name) {
    if (client == nullptr || client->state == nullptr) return false;
    lua_State* L = client->state;
    if (!lua_checkstack(L, 2) || !LuaPushHookFunction(L, name)) return false;
    LuaPushGameObjectOrNil(L, CreatureObjectOf(ai));
    return true;
}

void LuaRunAIHook(goAI* ai, const char* name) {
    // The creature object selects the client, and the push helper derives it again from `ai` for
    // the argument. Without a creature object no client is found and nothing runs.
    RunOwnHook(CreatureObjectOf(ai), name,
               [&](LuaClientBase* client) { return LuaPushHookWithClientOwner(client, ai, name); });
}

void LuaExecuteTraverseCallbacks(goGameObject* object, const char* text) {
    if (object == nullptr || text == nullptr) return;
    LuaSubObjectClient* subObject = nullptr;
    LuaClientBase* client = LuaFindGameObjectClient(object, &subObject);
    if (client == nullptr || client->state == nullptr) return;
    lua_State* L = client->state;
    const int top = lua_gettop(L);
    if (!LuaPushHookWithLevel(client, client->GetWadContext(), "ExecuteLuaCallbacks")) return;
    // The hook and its Level are already on the stack, so this exit has to cut back to `top`,
    // unlike the returns before it.
    if (!lua_checkstack(L, 2)) {
        lua_settop(L, top);
        return;
    }
    ScopedLuaRequestQueueImmediate scope(client);
    LuaPushGameObjectOrNil(L, object);
    lua_pushstring(L, text);
    // The count of 2 leaves out the Level, which the call adds itself: the script receives Level,
    // object and text.
    LuaCallHook(client, nullptr, "ExecuteLuaCallbacks", 2, top);
}

void LuaTraversePathCallbacks_Install() {
    wypTraversePath_SetCallbackCaller(&LuaExecuteTraverseCallbacks);
}

// Both creation hooks run inside one request scope, the object's before the AI's. Each finds its
// client again through `owner` instead of using `this`, so the started-context and active-package
// checks apply here too.
void LuaClient::Attach(LuaContext* attachTo) {
    LuaClientBase::Attach(attachTo); // restores a kept state first
    // Tested only after the base attach, which may have just restored the state; without a VM
    // there is nothing to call.
    if (state == nullptr) return;
    ScopedLuaRequestQueueImmediate scope(this);
    LuaRunObjectHook(owner, "OnGOCreateLuaState");
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    goAI* ai = owner != nullptr && hooks.asAI != nullptr ? hooks.asAI(owner) : nullptr;
    if (ai != nullptr) LuaRunAIHook(ai, "OnAICreateLuaState");
}
