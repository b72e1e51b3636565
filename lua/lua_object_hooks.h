// Hooks of one game object's script: run on its own script client, or, when the object's script
// is a sub-object of a level, as that sub-object's method. The AI form reaches the script of the
// AI controller's creature object. Main thread.
//
//   LuaRunObjectHook(object, "OnGOCreateLuaState");
//   LuaRunAIHook(ai, "OnAICreateLuaState");
#pragma once

class goAI;
class goGameObject;
class LuaClientBase;
class LuaSubObjectClient;

/// The object's script client: its first Lua client of kind 0, else of kind 2, else the level
/// client of its sub-object (`*subObject` set); the findGameObjectClient hook when installed.
LuaClientBase* LuaFindGameObjectClient(goGameObject* object, LuaSubObjectClient** subObject);
/// Whether the client's script may run: it has a VM and its Lua context has started.
bool LuaObjectScriptMayRun(const LuaClientBase* client);
/// The hook with the object (or the sub-object's method), when the object's script may run; no
/// further arguments, results dropped.
void LuaRunObjectHook(goGameObject* object, const char* name);
/// The same for the script of the AI controller's creature object, the hook given that object.
void LuaRunAIHook(goAI* ai, const char* name);
/// Pushes the hook and the box of the controller's creature object; false (nothing pushed) when
/// the client has no VM or no such hook.
bool LuaPushHookWithClientOwner(LuaClientBase* client, goAI* ai, const char* name);
