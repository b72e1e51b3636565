// The look-at settings a level script gives once per run: the categories table (name = level)
// and the settings table. The categories table is checked whole before anything changes, so a
// script error leaves the system as it was.
#include "gameplay/ai/lookat/lookat_system.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "lua/lua_api.h"

#include <cmath>
#include <cstring>

namespace ai {

namespace {

// A Lua number as a 32-bit integer, truncated toward zero; out-of-range and NaN values are
// pinned rather than converted (the conversion would be undefined).
int32_t TruncateToInt(lua_Number n) {
    if (std::isnan(n)) return 0;
    if (n >= 2147483647.0) return 2147483647;
    if (n <= -2147483648.0) return int32_t(-2147483647 - 1);
    return static_cast<int32_t>(n);
}

// The key at the top of the stack as text (a copy is converted, so lua_next keeps its key).
uint64_t KeyHash(lua_State* L) {
    lua_pushvalue(L, -2);
    const char* text = lua_tostring(L, -1);
    const uint64_t hash = text != nullptr ? StringHash64NoCase(text) : 0;
    lua_pop(L, 1);
    return hash;
}

float SettingFloat(lua_State* L, int settings, const char* name, float fallback) {
    lua_getfield(L, settings, name);
    const float v = lua_isnil(L, -1) ? fallback : static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return v;
}
int32_t SettingInt(lua_State* L, int settings, const char* name, int32_t fallback) {
    lua_getfield(L, settings, name);
    const int32_t v = lua_isnil(L, -1) ? fallback : TruncateToInt(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return v;
}

} // namespace

int LookAt_ApplyStaticInfo(lua_State* L, LookAtSystem* s) {
    if (s->configured) return 0;
    const bool haveCategories = lua_type(L, 1) == LUA_TTABLE;
    // Checked first: at most eight pairs, levels 0-5.
    if (haveCategories) {
        int32_t pairs = 0;
        lua_pushnil(L);
        while (lua_next(L, 1) != 0) {
            if (++pairs > kLookAtMaxCategories) {
                lua_pop(L, 2);
                return luaL_argerror(L, 1, "at most 8 look-at categories");
            }
            const lua_Number level = lua_tonumber(L, -1);
            if (!(level >= 0.0 && level < double(kLookAtLevels))) {
                lua_pop(L, 2);
                return luaL_argerror(L, 1, "a look-at category's level is 0 to 5");
            }
            lua_pop(L, 1);
        }
    }
    s->configured = true;
    for (auto& category : s->targets)
        for (LookAtTargetSlot& slot : category) slot = LookAtTargetSlot{};
    std::memset(s->targetCounts, 0, sizeof s->targetCounts);
    std::memset(s->categoryLevels, 0, sizeof s->categoryLevels);
    std::memset(s->categoryHashes, 0, sizeof s->categoryHashes);
    for (LookAtLevelList& list : s->levels) list.count = 0;
    s->categories.Clear();
    s->categoryCount = 0;
    if (haveCategories) {
        lua_pushnil(L);
        while (lua_next(L, 1) != 0) {
            const int32_t level = TruncateToInt(lua_tonumber(L, -1));
            const uint64_t hash = KeyHash(L);
            lua_pop(L, 1);
            if (s->categories.Contains(hash)) {
                tb::DebugPrintf(
                    "SetLookAtStaticInfo: a category name's hash %016llx is given twice: kept once\n",
                    static_cast<unsigned long long>(hash));
                continue;
            }
            const int32_t i = static_cast<int32_t>(s->categoryCount++);
            s->categoryHashes[i] = hash;
            s->categories.Insert(hash, i);
            s->categoryLevels[i] = level;
            LookAtLevelList& list = s->levels[level];
            if (list.count < uint64_t(kLookAtLevelListSize)) list.categories[list.count++] = i;
        }
    }
    LookAtSettings set;
    uint64_t combatHash = 0;
    if (lua_type(L, 2) == LUA_TTABLE) {
        set.IdleLookAtTimer = SettingFloat(L, 2, "IdleLookAtTimer", set.IdleLookAtTimer);
        set.ReengageAngle = SettingFloat(L, 2, "ReengageAngle", set.ReengageAngle);
        set.DisengageScreenPercent = SettingFloat(L, 2, "DisengageScreenPercent", set.DisengageScreenPercent);
        set.MinTargetEngageBoxSize = SettingFloat(L, 2, "MinTargetEngageBoxSize", set.MinTargetEngageBoxSize);
        set.ExtraMaxAngleForCamera = SettingFloat(L, 2, "ExtraMaxAngleForCamera", set.ExtraMaxAngleForCamera);
        set.MaxLookAtDistance = SettingInt(L, 2, "MaxLookAtDistance", set.MaxLookAtDistance);
        set.DiffPerPriority = SettingInt(L, 2, "DiffPerPriority", set.DiffPerPriority);
        lua_getfield(L, 2, "CombatTargetName");
        if (!lua_isnil(L, -1)) {
            const char* name = lua_tostring(L, -1);
            combatHash = name != nullptr ? StringHash64NoCase(name) : 0;
        }
        lua_pop(L, 1);
    }
    s->settings = set;
    s->cameraHeadTrackActive = 1;
    for (int32_t i = 0; i < kLookAtMaxCategories; ++i)
        if (s->categoryHashes[i] == combatHash) s->combatCategory = i;
    return 0;
}

} // namespace ai
