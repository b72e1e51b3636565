/*
 * Holds a set of feature names as hashes in a fixed-size table and tells scripts whether a name is
 * in it. ScriptFeatures_Register fills the set from a built-in list, and until then lookups find
 * nothing. Insertion and lookup must probe in the same way, as a lookup gives up at the first
 * empty slot. The entitlement binding is separate and just calls the economy services.
 */
#include "lua/api/economy/script_features.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "lua/api/economy/economy_services.h"
#include "lua/lua_api.h"

#include <cstdlib>

namespace {

constexpr const char* kFeatureNames[kScriptFeatureCount] = {
    "ENCOUNTER_COMBAT_STATE",  "MEMORY_DEBUG",
    "SETVARIABLE_CALLBACK",    "GAME_ISPAUSED",
    "QUADRANT_CONSTRAINT",     "CAMERA_EFFECT_BLENDER_UPDATE",
    "WILDLIFE_CRAB",           "MANUAL_FILTER_INTERACTS",
    "SAFE_SKIP_HIGH_MIPS",     "MUSIC_INTENSITY",
    "DISABLE_ITEM_CARDS",      "DYNAMICALLY_PARENTED_CHECKED",
    "AUDIO_PLAYRINGINGSOUND",  "PREEMPT_SPAWN_CONFIG",
    "HIDE_BREAKABLES",         "ALLOW_USE_WORLD_HACK",
    "COMPASS_MAP_GATEWAY",     "GOLDPRINT",
    "PRESTREAM_ENEMIES",       "SPEED_CONTROL_AVAILABILITY",
    "COMPLETION_ACTIVITYFEED", "CINE_SKIP_INPUT_LOCK",
};

struct FeatureSet {
    // 0 marks an empty slot, so a key of 0 is kept in hasZero instead and is not part of count.
    uint64_t slots[kScriptFeatureSlots];
    int32_t count;
    bool hasZero;
};
constinit FeatureSet g_features{};

void Insert(uint64_t key) {
    if (key == 0) {
        g_features.hasZero = true;
        return;
    }
    const uint32_t start = uint32_t(key % kScriptFeatureSlots);
    uint32_t slot = start;
    do {
        // A key already present is left alone, so registering twice does not change the count.
        if (g_features.slots[slot] == key) return;
        if (g_features.slots[slot] == 0) {
            g_features.slots[slot] = key;
            ++g_features.count;
            return;
        }
        slot = slot + 1 == kScriptFeatureSlots ? 0 : slot + 1;
    } while (slot != start);
    tb::DebugPrintf("dictionary is full, cannot add another item\n");
    std::abort();
}

} // namespace

void ScriptFeatures_Register() {
    for (const char* name : kFeatureNames) Insert(StringHash64NoCase(name));
}

bool ScriptFeatures_IsEnabled(uint64_t key) {
    if (key == 0) return g_features.hasZero;
    const uint32_t start = uint32_t(key % kScriptFeatureSlots);
    uint32_t slot = start;
    do {
        if (g_features.slots[slot] == key) return true;
        if (g_features.slots[slot] == 0) return false;
        slot = slot + 1 == kScriptFeatureSlots ? 0 : slot + 1;
    } while (slot != start);
    // Reached only when the table is full and the probe has come round to its start.
    return false;
}

int32_t ScriptFeatures_Count() {
    return g_features.count;
}

void ScriptFeatures_Clear() {
    g_features = {};
}

const char* ScriptFeatures_Name(int32_t index) {
    return index >= 0 && index < kScriptFeatureCount ? kFeatureNames[index] : nullptr;
}

int LuaEntitlements_InitResources(lua_State*) {
    EconomyServices_Get().GrantEntitlements(0);
    return 0;
}

int LuaScriptFeatures_Check(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    // Must hash as ScriptFeatures_Register does, ignoring case, or no name would be found.
    lua_pushboolean(L, ScriptFeatures_IsEnabled(StringHash64NoCase(name)));
    return 1;
}
