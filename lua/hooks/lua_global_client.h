// The game's global Lua client: the level script of one package that the game's own messages
// (TableMaker::Send) and global hooks go to. One entry, resolved at every call, so a package
// whose script is not running, or went, simply hears nothing. Main thread.
//
//   LuaGlobalClient_Set(permanentPackage);
//   LuaCallGlobalHook("ResourceInitialized", "Gem");
#pragma once

class LuaClientBase;
class wadContext;

/// The package whose level script is the global client; null: none.
void LuaGlobalClient_Set(wadContext* package);
wadContext* LuaGlobalClient_Package();
/// The package's level client while its state runs, else null.
LuaClientBase* LuaGlobalClient_Running();
/// The global client's hook of that name with the one string argument, in an immediate request
/// scope; nothing without the client or the hook.
void LuaCallGlobalHook(const char* hook, const char* argument);
