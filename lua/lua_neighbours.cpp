/*
 * Keeps one process-wide copy of the hook table, replaced as a whole and read by reference.
 */
#include "lua/lua_neighbours.h"

namespace {

constinit LuaNeighbourHooks g_neighbours{};

} // namespace

void LuaNeighbours_Set(const LuaNeighbourHooks* hooks) {
    g_neighbours = hooks != nullptr ? *hooks : LuaNeighbourHooks{};
}

const LuaNeighbourHooks& LuaNeighbours() {
    return g_neighbours;
}
