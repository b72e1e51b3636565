// The script feature set: the engine features this build offers scripts, asked by
// CHECK_FEATURE(name) (case-insensitive). A 65-slot open-addressed set of name hashes, filled
// once at the Lua classes' registration and read-only afterwards.
//
//   ScriptFeatures_Register();
//   ScriptFeatures_IsEnabled(StringHash64NoCase("music_intensity")); // true
#pragma once

#include <cstdint>

struct lua_State;

constexpr int32_t kScriptFeatureCount = 22;
constexpr int32_t kScriptFeatureSlots = 65;

/// Inserts the feature names' hashes (present ones are kept once).
void ScriptFeatures_Register();
bool ScriptFeatures_IsEnabled(uint64_t hash);
int32_t ScriptFeatures_Count();
/// Empties the set (tests, and the registration's start).
void ScriptFeatures_Clear();
/// The names, in insertion order.
const char* ScriptFeatures_Name(int32_t index);
/// CHECK_FEATURE(name) -> boolean.
int LuaScriptFeatures_Check(lua_State* L);
/// InitEntitlementsResources(): the entitled items granted into the hero's wallet (mode 0).
int LuaEntitlements_InitResources(lua_State* L);
