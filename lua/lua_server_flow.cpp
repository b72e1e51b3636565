// The game flow's hold on the Lua contexts: the pending client work of a context run at once,
// the contexts' active mark around quits and restarts, and the server's lock.
#include "framework/server/svr_globals.h"
#include "lua/lua_context.h"
#include "lua/lua_server.h"
#include "resources/wad_context.h"

namespace {

constexpr int32_t kFlushBatch = 64;
constexpr int32_t kFlushPasses = 8;

void ForEveryContext(LuaServer* server, void (*fn)(LuaServer*, LuaContext*)) {
    if (server == nullptr) return;
    // Flushing can move contexts between the arrays: collect first.
    svrContextBase* contexts[2 * svrContextArray::kCapacity];
    int32_t count = 0;
    for (const svrContextArray* array : {&server->activeContexts, &server->inactiveContexts})
        for (int32_t i = 0; i < array->count && count < 2 * svrContextArray::kCapacity; ++i)
            contexts[count++] = array->entries[i];
    for (int32_t i = 0; i < count; ++i) fn(server, static_cast<LuaContext*>(contexts[i]));
}

} // namespace

void LuaServer::FlushClientQueue(LuaContext* context) {
    if (context == nullptr) return;
    svrImmediateScope immediate; // the requests run now instead of queueing again
    // A request may refuse and queue itself again, and running one may move clients between
    // the lists: a few bounded passes over what is pending.
    for (int32_t pass = 0; pass < kFlushPasses; ++pass) {
        svrClient* pending[kFlushBatch];
        int32_t count = 0;
        for (svrClientList* c = context->inactive.head; c != nullptr && count < kFlushBatch; c = c->next)
            if (c->PendingRequest() != 0) pending[count++] = c;
        svrClientCursor cursor;
        for (svrClientList* c = context->NextStoredClient(&cursor); c != nullptr && count < kFlushBatch;
             c = context->NextStoredClient(&cursor))
            if (c->PendingRequest() != 0) pending[count++] = c;
        if (count == 0) return;
        bool ran = false;
        for (int32_t i = 0; i < count; ++i) ran = requestQueue.ExecuteRequestNow(this, pending[i]) || ran;
        if (!ran) return;
    }
}

void LuaServer_DeactivateContexts() {
    LuaServer* server = LuaServer_Get();
    if (server == nullptr) return;
    ForEveryContext(server, [](LuaServer* s, LuaContext* context) { s->FlushClientQueue(context); });
    server->contextsActive = false;
}

void LuaServer_ActivateContexts() {
    LuaServer* server = LuaServer_Get();
    if (server == nullptr) return;
    server->contextsActive = true;
    ForEveryContext(server, [](LuaServer* s, LuaContext* context) { s->FlushClientQueue(context); });
}

void LuaServer_FlushPackageClients(wadContext* package) {
    LuaServer* server = LuaServer_Get();
    if (server == nullptr || package == nullptr || package->luaContext == nullptr) return;
    server->FlushClientQueue(static_cast<LuaContext*>(package->luaContext));
}

void LuaServer_SetLocked(bool locked) {
    if (LuaServer* server = LuaServer_Get()) server->locked = locked;
}

bool LuaServer_IsLocked() {
    const LuaServer* server = LuaServer_Get();
    return server != nullptr && server->locked;
}
