// The sample level script's motion parameters, for the boot checks that drive the prop creature.
#pragma once

#include "app/tests/sample_soldier.h"
#include "lua/api/ai/lua_ai.h"
#include "lua/clients/lua_level_client.h"
#include "lua/lua_api.h"

namespace apptest {

/// The level script's "propMotion" table (or another of its tables), read as ModifyCreatureMotion
/// reads its argument.
inline bool LevelMotionParams(dc::tMotionParams* out, const char* table = "propMotion") {
    wadContext* level = SampleLevel();
    LuaLevelClient* client = level != nullptr ? LuaLevelClientOf(level) : nullptr;
    lua_State* L = client != nullptr ? client->state : nullptr;
    if (L == nullptr) return false;
    const int top = lua_gettop(L);
    lua_getglobal(L, table);
    const bool found = lua_istable(L, -1);
    LuaAI_ReadMotionParams(L, -1, out);
    lua_settop(L, top);
    return found;
}

} // namespace apptest
