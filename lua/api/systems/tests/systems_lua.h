// A Lua state with the "QuestManager", "Map" and "Pickup" modules and the "Compass" class as
// globals, and a runner that answers a chunk's results as text. Tests only.
#pragma once

#include "framework/script/code_side_classes.h"
#include "lua/api/lua_vector.h"
#include "lua/api/systems/lua_systems.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/tests/lua_test_support.h"

#include <string>

namespace systemstest {

class SystemsLua {
public:
    SystemsLua() {
        luatest::StartMemory();
        LuaCodeSideClasses_Register();
        LuaSystemsClassInit();
        LuaVectorClassInit();
        L = luaL_newstate();
        luaL_openlibs(L);
        LuaCreateMemoTables(L);
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassQuestManager, L, 1);
        LuaPushModuleTable(&g_LuaClassCompass, L, 1);
        LuaPushModuleTable(&g_LuaClassMap, L, 1);
        LuaPushModuleTable(&g_LuaClassPickup, L, 1);
        lua_settop(L, 0);
    }
    ~SystemsLua() { lua_close(L); }

    /// The chunk's results joined by ",", or "error: " and the message without its position.
    std::string Run(const std::string& script) {
        std::string got;
        const int base = lua_gettop(L);
        if (luaL_loadbuffer(L, script.data(), script.size(), "=sys") == LUA_OK &&
            lua_pcall(L, 0, LUA_MULTRET, 0) == LUA_OK) {
            for (int i = base + 1; i <= lua_gettop(L); ++i) {
                if (i > base + 1) got += ",";
                got += luaL_tolstring(L, i, nullptr);
                lua_pop(L, 1);
            }
        } else {
            got = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "?";
            const size_t at = got.find(": ");
            if (got.rfind("sys:", 0) == 0 && at != std::string::npos) got = got.substr(at + 2);
            got = "error: " + got;
        }
        lua_settop(L, base);
        return got;
    }

    lua_State* L = nullptr;
};

} // namespace systemstest
