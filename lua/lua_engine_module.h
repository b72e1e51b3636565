// The "engine" module's functions: its registration hook fills the module table every VM builds
// (profiling markers, VFS and debugger calls answer fixed values), then replaces `print` with a
// no-op and `error` with engine.Error, keeping the originals as `builtin_print` (the host print)
// and `builtin_error`.
//
//   engine.SetIncrementalGCTime(300)         -- timed GC steps of 300 microseconds
//   local h = engine.Hash("Player")          -- a LargeInteger
//   builtin_print("shown on the debug output")
//
// VM thread (the main thread for every function that reaches the game).
#pragma once

#include <cstdint>

struct lua_State;

/// Declares the "engine" module (once: its rows sorted for the halving search, its value classes
/// nested, LuaEngineModule_Register as its registration hook) and links it into the Lua server's
/// module list, from which every VM builds its modules. Main thread, as the server is built.
void LuaEngineModule_Init();
/// The registration hook of "engine": the module table is argument 1. Returns no values.
int LuaEngineModule_Register(lua_State* L);
/// The number of fields it raw-sets into the table, and their names in that order.
constexpr int32_t kLuaEngineFieldCount = 43;
extern const char* const kLuaEngineFieldNames[kLuaEngineFieldCount];

/// Pushes a "LargeInteger" box holding the value.
void LuaPushLargeInteger(lua_State* L, uint64_t value);
/// The game-wide in-combat flag scripts set with engine.SetInCombat.
bool LuaEngine_InCombat();
/// The flag, cleared: the camera views' update takes it once a frame, so a script holds combat
/// up by calling SetInCombat every frame.
bool LuaEngine_TakeInCombat();
