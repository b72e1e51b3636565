// Strings out of the UI script's state machines, and distances into their shared tables.
#include "lua/api/ui/lua_ui.h"

#include "core/system/debug_output.h"
#include "lua/clients/lua_level_client.h"
#include "lua/lua_api.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// uiFsms[machine] as a table on top (true), or nothing pushed (false). A non-table anywhere
// on the way is "not found" rather than an indexing error.
bool PushMachine(lua_State* L, const char* machine) {
    lua_pushglobaltable(L);
    lua_pushstring(L, "uiFsms");
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushstring(L, machine);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// t[key] of the table at `index` pushed raw; false (nothing pushed) unless it is a table.
bool PushSubTable(lua_State* L, int index, const char* key) {
    lua_pushstring(L, key);
    lua_rawget(L, index < 0 ? index - 1 : index);
    if (lua_istable(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

} // namespace

const char* Lua_GetStringField(lua_State* L, const char* key, int32_t index) {
    if (!lua_istable(L, -1)) return nullptr;
    const int top = lua_gettop(L);
    lua_pushstring(L, key);
    lua_rawget(L, -2);
    if (index >= 0) {
        if (!lua_istable(L, -1)) {
            lua_settop(L, top);
            return nullptr;
        }
        lua_rawgeti(L, -1, index);
    }
    // The text stays owned by the table that holds it (a number is converted in place).
    const char* text =
        lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER ? lua_tostring(L, -1) : nullptr;
    lua_settop(L, top);
    return text;
}

bool LuaUI_FindStateString(const char** result, lua_State* L, const char* machine, const char* state,
                           const char* key, int32_t index) {
    if (L == nullptr || machine == nullptr || state == nullptr || key == nullptr) return false;
    const int top = lua_gettop(L);
    bool found = false;
    if (PushMachine(L, machine)) {
        lua_pushstring(L, "_active");
        lua_rawget(L, -2);
        const bool active = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        if (active && PushSubTable(L, -1, "_root") && PushSubTable(L, -1, "_states") &&
            PushSubTable(L, -1, state)) {
            const char* text = Lua_GetStringField(L, key, index);
            if (text == nullptr) {
                lua_pushstring(L, "_parent");
                lua_rawget(L, -2);
                const bool hasParent = !lua_isnil(L, -1);
                lua_pop(L, 1);
                if (!hasParent && PushSubTable(L, -1, "shared")) text = Lua_GetStringField(L, key, index);
            }
            if (text != nullptr) {
                *result = text;
                found = true;
            }
        }
    }
    lua_settop(L, top);
    return found;
}

bool LuaUI_FindFsmString(const char** result, const char* machine, const char* state, const char* key,
                         int32_t index) {
    int32_t pos = 0, end = 0;
    LuaUI_EndContext(end);
    for (LuaUI_FirstContext(pos); pos != end; LuaUI_NextContext(pos)) {
        LuaLevelClient* client = LuaUI_RunningClient(LuaUI_ContextAt(pos));
        if (client != nullptr && LuaUI_FindStateString(result, client->state, machine, state, key, index))
            return true;
    }
    return false;
}

bool LuaUI_QueryMachineValue(const char* machine, const char* state, const char* variable, void* out,
                             int32_t column) {
    const char* text = nullptr;
    if (!LuaUI_FindFsmString(&text, machine, state, variable, column)) return false;
    if (out != nullptr) std::memcpy(out, &text, sizeof text);
    return true;
}

void LuaUI_FormatDistance(float metres, char (&out)[32]) {
    // Whole metres, towards zero, inside what the unsigned text can hold.
    double value = std::isnan(metres) ? 0.0 : static_cast<double>(metres);
    if (value < 0.0) value = 0.0;
    const size_t whole = value >= 18446744073709551615.0 ? ~size_t(0) : static_cast<size_t>(value);
    std::snprintf(out, sizeof out, "%zum", whole);
}

void LuaUI_SetFsmSharedDistance(const char* machine, const char* key, float metres) {
    lua_State* L = LuaUI_State();
    if (L == nullptr || machine == nullptr || key == nullptr) return;
    char text[32];
    LuaUI_FormatDistance(metres, text);
    const int top = lua_gettop(L);
    if (PushMachine(L, machine) && PushSubTable(L, -1, "shared")) {
        // An ordinary assignment, so a metamethod of the script's may run: under a protected
        // call, whose error is logged rather than carried into the engine.
        const int shared = lua_gettop(L);
        lua_pushcfunction(L, [](lua_State* state) {
            lua_settable(state, 1);
            return 0;
        });
        lua_pushvalue(L, shared);
        lua_pushstring(L, key);
        lua_pushstring(L, text);
        if (lua_pcall(L, 3, 0, 0) != 0)
            tb::DebugPrintf("LuaUI_SetFsmSharedDistance: uiFsms.%s.shared.%s: %s\n", machine, key,
                            lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "error");
    }
    lua_settop(L, top);
}
