/*
 * Adds the owning package to the base script client, shuts a remaining VM down on destruction,
 * hands pickling to an optional hook and ignores any data given back to it.
 */
#include "lua/lua_script_clients.h"

#include "lua/lua_neighbours.h"

LuaClient::LuaClient(const svrClientParm* record, goGameObject* object, LuaHeap* clientHeap,
                     wadContext* package)
    : LuaClientBase(record, object, clientHeap), package_(package) {}

LuaClient::~LuaClient() {
    if (state != nullptr) ShutdownVM();
}

uint32_t LuaClient::Pickle(void* buffer, uint32_t capacity) {
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    uint32_t needed = 0;
    return hooks.pickle != nullptr ? hooks.pickle(this, buffer, capacity, false, &needed) : 0;
}

void LuaClient::Unpickle(const void*, uint32_t) {}
