// Small script-facing helpers beside the AI: the blood-decay settings the combat script library
// sets (read by the creatures' blood-decay effect), the quest state names, a text push and the
// null-marking pointer helper. Main thread.
//
//   const char* name = QuestState_GetName(4);            // "kQS_Complete"
//   int32_t state = QuestState_FromName("kQS_Fail");     // 5
#pragma once

#include "gameobjects/typed_handle.h"

#include <cstdint>

struct lua_State;
class goSoldier;

/// The quest state names cover values 0 (first) up to, not including, 6 (end).
constexpr int32_t kQuestStateNameFirst = 0;
constexpr int32_t kQuestStateNameEnd = 6;
/// The value's name, "" outside the table.
const char* QuestState_GetName(int32_t value);
/// The first value whose name equals the text byte for byte; 0 when none does.
int32_t QuestState_FromName(const char* name);

/// What the blood-decay effect reads.
float BloodDecay_Multiplier();
bool BloodDecay_ForcedInCombat();
/// Both back to their start values (1 and off).
void BloodDecay_Reset();

/// The combat script library's functions: SetBloodDecayMultiplier(number) and
/// ForceBloodDecayInCombat(flag: Lua truth, so 0 sets it). No values returned.
int LuaCombat_SetBloodDecayMultiplier(lua_State* L);
int LuaCombat_ForceBloodDecayInCombat(lua_State* L);

/// The combat script library's registration record: its names and entries, ended by a null name.
struct LuaCombatLibraryRow {
    const char* name;
    int (*function)(lua_State* L);
};
const LuaCombatLibraryRow* LuaCombat_LibraryRecord();

/// Pushes the text as a Lua string (nil for null).
void LuaPushText(lua_State* L, const char* text);

/// The pointer, or the value 1 in place of null (a set marker that is never dereferenced).
inline const void* NonNull(const void* pointer) {
    return pointer != nullptr ? pointer : reinterpret_cast<const void*>(uintptr_t{1});
}

/// The soldier a typed handle names (the soldier class tag, the entry still holding it), or null.
inline goSoldier* SoldierHandle_Resolve(const TypedHandle* handle) {
    return handle != nullptr ? TypedHandle_GetSoldier(*handle) : nullptr;
}
