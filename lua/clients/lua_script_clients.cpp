/*
 * The table client takes its id from its record, the override client frees a record it owns, and
 * the object's script client saves and restores its Lua state through the script's own hooks.
 * Pickle calls a hook and writes out the table it returns. Unpickle hands such data back to a hook
 * once the context has started, and until then keeps the bytes for later.
 */
#include "lua/clients/lua_script_clients.h"

#include "core/memory/heap_zone.h"
#include "gameobjects/go_game_object.h"
#include "lua/clients/lua_script_chunk.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_context.h"
#include "lua/lua_neighbours.h"
#include "lua/pickle/lua_pickle.h"

#include <cstring>

// Records of kind 1 are checked when copied: they hold at least their 32-byte header.
LuaTableClient::LuaTableClient(const svrClientParm* record, goGameObject* object) : goClient(record, object) {
    Guid tableId;
    std::memcpy(&tableId, reinterpret_cast<const uint8_t*>(record) + 12, sizeof tableId);
    SetId(tableId);
}

LuaTableOverrideClient::~LuaTableOverrideClient() {
    Detach();
    // Freed after Detach, so the record is still readable while the client detaches.
    if (ownsRecord) Mem_Free(const_cast<svrClientParm*>(parameters));
}

LuaClient::LuaClient(const svrClientParm* record, goGameObject* object, LuaHeap* clientHeap,
                     wadContext* package)
    : LuaClientBase(record, object, clientHeap), package_(package) {}

LuaClient::~LuaClient() {
    if (state != nullptr) ShutdownVM();
}

void LuaClient::Pickle(LuaPickleOutput* out) {
    // Cleared first, so each early return below leaves an empty output.
    out->bytes = nullptr;
    out->written = 0;
    if (state == nullptr) return;
    lua_State* L = state;
    const int top = lua_gettop(L);
    if (!LuaPushHookWithGameObject(this, owner, "OnPickleInternal")) return;
    lua_call(L, 1, 1);
    // The hook returns the picklable form itself; anything else keeps no state.
    if (lua_istable(L, -1)) LuaPickleToOutput(L, out, DisplayName());
    lua_settop(L, top);
}

void LuaClient::Unpickle(const void* data, uint32_t length) {
    const auto* owning = static_cast<const LuaContext*>(context);
    if (owning == nullptr || !owning->started || state == nullptr) {
        if (data != nullptr && length > 0) StorePickleBlob(data, length, false);
        return;
    }
    lua_State* L = state;
    const int top = lua_gettop(L);
    luaL_checkstack(L, 6, "unpickle");
    if (!LuaUnpickleTables(L, data, length)) {
        LuaLog(L, 2, "%s: the saved state is damaged and is not restored", DisplayName());
        return;
    }
    lua_getglobal(L, "OnUnpickleInternal");
    if (lua_isfunction(L, -1)) {
        LuaPushGameObjectOrNil(L, owner);
        // With the function at -2 and the object at -1, the restored value is at -3.
        lua_pushvalue(L, -3);
        lua_call(L, 2, 0);
    }
    lua_settop(L, top);
}
