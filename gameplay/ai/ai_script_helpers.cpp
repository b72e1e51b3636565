/*
 * Holds two blood-decay settings that script functions write and plain getters read, and maps
 * quest state values to names and back through one array. The settings are globals, so what a
 * script sets stays in force until another call or the reset changes it.
 */
#include "gameplay/ai/ai_script_helpers.h"

#include "lua/lua_api.h"

#include <cstring>

namespace {

constexpr const char* kQuestStateNames[kQuestStateNameEnd - kQuestStateNameFirst] = {
    "kQS_Inactive", "kQS_Activate", "kQS_Active", "kQS_Increment", "kQS_Complete", "kQS_Fail"};

float g_bloodDecayMultiplier = 1.0f;
bool g_bloodDecayInCombat = false;

// The null row marks the end for whoever walks the table, so new functions go above it.
constexpr LuaCombatLibraryRow kCombatLibrary[] = {
    {"SetBloodDecayMultiplier", &LuaCombat_SetBloodDecayMultiplier},
    {"ForceBloodDecayInCombat", &LuaCombat_ForceBloodDecayInCombat},
    {nullptr, nullptr},
};

} // namespace

const char* QuestState_GetName(int32_t value) {
    if (value < kQuestStateNameFirst || value >= kQuestStateNameEnd) return "";
    return kQuestStateNames[value - kQuestStateNameFirst];
}

int32_t QuestState_FromName(const char* name) {
    if (name == nullptr) return kQuestStateNameFirst;
    for (int32_t v = kQuestStateNameFirst; v < kQuestStateNameEnd; ++v)
        if (std::strcmp(kQuestStateNames[v - kQuestStateNameFirst], name) == 0) return v;
    // Unknown text gives the same 0 as "kQS_Inactive", so the result alone cannot tell the two
    // apart.
    return kQuestStateNameFirst;
}

float BloodDecay_Multiplier() {
    return g_bloodDecayMultiplier;
}
bool BloodDecay_ForcedInCombat() {
    return g_bloodDecayInCombat;
}
void BloodDecay_Reset() {
    g_bloodDecayMultiplier = 1.0f;
    g_bloodDecayInCombat = false;
}

int LuaCombat_SetBloodDecayMultiplier(lua_State* L) {
    // For a non-number luaL_checknumber raises a Lua error and does not return, which leaves the
    // old multiplier in place.
    g_bloodDecayMultiplier = static_cast<float>(luaL_checknumber(L, 1));
    return 0;
}
int LuaCombat_ForceBloodDecayInCombat(lua_State* L) {
    g_bloodDecayInCombat = lua_toboolean(L, 1) != 0;
    return 0;
}

const LuaCombatLibraryRow* LuaCombat_LibraryRecord() {
    return kCombatLibrary;
}

void LuaPushText(lua_State* L, const char* text) {
    if (text == nullptr)
        lua_pushnil(L);
    else
        lua_pushstring(L, text);
}
