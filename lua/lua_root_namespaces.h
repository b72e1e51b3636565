// The two roots under which scripts reach the engine: "engine" (the interface version, the
// value classes "Vector", "VFSInt", "VFSFloat", "VFSBool", and what the engine's register hook
// adds) and "tweaks" (one member per component data type outside a nesting type). The Lua
// server attaches their tables and links them as its root namespaces, "engine" first; every VM
// then gets both in _LOADED and as globals (LuaRegisterCodeSideModules).
//
//   engine.InterfaceVersion()  -- 2
//   tweaks.tColor              -- the namespace of the data type's struct class
//
// Main thread, while the Lua server is built or torn down.
#pragma once

#include <cstdint>

/// The version of the script interface that engine.InterfaceVersion() answers.
constexpr int32_t kLuaInterfaceVersion = 2;
/// Data-type descriptors under "tweaks": all but the 12 faces of the six nested types.
constexpr int32_t kLuaTweaksChildCount = 264;

/// Attaches the roots' tables (once) and links "engine" and then "tweaks".
void LuaRootNamespaces_Register();
/// Unlinks every root; the tables stay attached.
void LuaRootNamespaces_Unregister();
