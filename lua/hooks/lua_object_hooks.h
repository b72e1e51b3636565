// Hooks of one game object's script: run on its own script client, or, when the object's script
// is a sub-object of a level, as that sub-object's method. The AI form reaches the script of the
// AI controller's creature object. Main thread.
//
//   LuaRunObjectHook(object, "OnGOCreateLuaState");
//   LuaRunAIHook(ai, "OnAICreateLuaState");
#pragma once

#include <cstdint>

struct lua_State;
class goAI;
class goGameObject;
class goGameObjectController;
class goSoldier;
class LuaClientBase;
class LuaSubObjectClient;
class wadContext;

/// Where a hook may go: a game object (kind 1, the value its GameObjectId) or a Level (kind 2,
/// the value's low 32 bits a wad id); kind 0 names nothing.
struct LuaScriptTarget {
    uint64_t value = 0;
    int32_t kind = 0;
};
constexpr int32_t kLuaTargetObject = 1;
constexpr int32_t kLuaTargetLevel = 2;

/// A record whose second word holds a controller (a holder of a creature's brain).
struct LuaControllerHolder {
    void* first;
    goGameObjectController* controller;
};

/// The object's script client: null when the package owning the object is not active; else its
/// first Lua client of kind 0, else of kind 2, else the level client of its sub-object
/// (`*subObject` set). `*subObject` is cleared first. The findGameObjectClient hook, when a
/// test installs one, answers after the package test.
LuaClientBase* LuaFindGameObjectClient(goGameObject* object, LuaSubObjectClient** subObject);
/// The script client of a target: an object id that is valid and names the object itself
/// (sub-object bits 38-43 zero) resolves through its pool; a wad id finds its package among
/// the active and inactive ones. Null for anything else.
LuaClientBase* LuaFindClientForTarget(const LuaScriptTarget& target, LuaSubObjectClient** subObject);
/// The same for the controller's game object, and for the controller a holder record keeps.
LuaClientBase* LuaFindClientOfController(goGameObjectController* controller, LuaSubObjectClient** subObject);
LuaClientBase* LuaFindClientOfHolder(const LuaControllerHolder* holder, LuaSubObjectClient** subObject);
/// The package's Lua client (its level script); `*subObject` cleared.
LuaClientBase* LuaFindPackageClient(wadContext* package, LuaSubObjectClient** subObject);
/// The hook and the box of the soldier's game object (nil for none); false, nothing pushed,
/// when the client has no VM or no such hook.
bool LuaPushHookWithSoldier(LuaClientBase* client, goSoldier* soldier, const char* name);
/// Whether the client's script may run: it has a VM and its Lua context has started.
bool LuaObjectScriptMayRun(const LuaClientBase* client);
/// The hook with the object (or the sub-object's method), when the object's script may run; no
/// further arguments, results dropped.
void LuaRunObjectHook(goGameObject* object, const char* name);
/// The same for the script of the AI controller's creature object, the hook given that object.
void LuaRunAIHook(goAI* ai, const char* name);
/// The object's script asked "IsHealthOrRage" (the object first), without a request scope: the
/// truth of its answer; false without a running client or the hook.
bool LuaAskIsHealthOrRage(goGameObject* object);
/// "PlayerNearHealthRage" with its Level and `near` to the script of the UI package, in an
/// immediate request scope; nothing without a UI package, a running client or the hook.
void LuaNotifyPlayerNearHealthRage(bool near);
/// A traverse path node's callback: the object's script function "ExecuteLuaCallbacks" called with
/// (its Level or nil, the object or nil, text) in an immediate request scope, one result dropped;
/// nothing without a script client, a VM or the function. Installed as the paths' caller by
/// `LuaTraversePathCallbacks_Install`.
void LuaExecuteTraverseCallbacks(goGameObject* object, const char* text);
void LuaTraversePathCallbacks_Install();
/// Pushes the hook and the box of the controller's creature object; false (nothing pushed) when
/// the client has no VM or no such hook.
bool LuaPushHookWithClientOwner(LuaClientBase* client, goAI* ai, const char* name);
