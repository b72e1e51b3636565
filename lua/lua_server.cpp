// The Lua server: contexts, the active-client array, the per-frame GC work on jobs, the pending
// requests, the level scripts' per-frame step, and the start and stop of whole contexts.
#include "lua/lua_server.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"
#include "core/threads/job.h"
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "framework/script/lua_class_desc.h"
#include "framework/server/svr_client_block.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/lua_level.h"
#include "lua/clients/lua_level_client.h"
#include "lua/clients/lua_script_chunk.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/lua_context.h"
#include "lua/lua_monitor.h"
#include "lua/lua_neighbours.h"
#include "lua/lua_root_namespaces.h"
#include "lua/requests/request.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/wad_chunk.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <new>

namespace {

// Only these two kinds are treated as LuaClientBase by the walks below, so this test comes before
// their casts.
bool IsVMKind(uint8_t kind) {
    return kind == kLuaClientObject || kind == kLuaClientLevel;
}

// The hooks the server offers its neighbours in the Lua host.
bool ServerStarted() {
    LuaServer* server = LuaServer_Get();
    return server != nullptr && server->IsRunning();
}
LuaClientBase* LevelClientOf(wadContext* package) {
    return LuaLevelClientOf(package);
}
bool PushSubObjectMethod(LuaClientBase* client, LuaSubObjectClient* subObject, const char* name, int nargs) {
    return LuaPushSubObjectMethod(subObject, client, name, nargs);
}
void BroadcastToSubObjects(LuaClientBase* client, const char* name, int nargs) {
    if (client != nullptr && client->ClientKind() == kLuaClientLevel)
        static_cast<LuaLevelClient*>(client)->BroadcastToSubObjects(name, nargs);
}

} // namespace

LuaServer::LuaServer() : svrMultiContext(kLuaServerId) {
    // The earlier callback is kept so that the destructor can put it back.
    previousChunkCallback_ = Wad_SetLuaChunkCallback(&LuaChunkLoadedCallback);
    // Every VM made from here on gets the root namespaces.
    LuaRootNamespaces_Register();
    // The table is copied, changed and set again as a whole, so hooks installed earlier by other
    // subsystems survive. The destructor does the same and clears just the six set here; a hook
    // added here needs its line there too.
    LuaNeighbourHooks hooks = LuaNeighbours();
    hooks.serverStarted = &ServerStarted;
    hooks.levelClient = &LevelClientOf;
    hooks.pushSubObjectMethod = &PushSubObjectMethod;
    hooks.broadcastToSubObjects = &BroadcastToSubObjects;
    hooks.pushLevel = [](lua_State* L, wadContext* package) {
        LuaPushLevelOfContext(L, package);
        return true;
    };
    hooks.toLevelPackage = &LuaToLevelContext;
    LuaNeighbours_Set(&hooks);
}

LuaServer::~LuaServer() {
    Wad_SetLuaChunkCallback(previousChunkCallback_);
    LuaRootNamespaces_Unregister();
    LuaNeighbourHooks hooks = LuaNeighbours();
    hooks.serverStarted = nullptr;
    hooks.levelClient = nullptr;
    hooks.pushSubObjectMethod = nullptr;
    hooks.broadcastToSubObjects = nullptr;
    hooks.pushLevel = nullptr;
    hooks.toLevelPackage = nullptr;
    LuaNeighbours_Set(&hooks);
}

LuaServer* LuaServer_Get() {
    // The cast answers null both for a null server and for one of another class, which is why the
    // callers below test the result.
    return dynamic_cast<LuaServer*>(svrGetServer(kLuaServerId));
}

svrServerBase* LuaServer_Create() {
    return new LuaServer;
}

// Contexts

void LuaServer::DestroyAllContexts() {
    ForEachContext(
        [](LuaContext* context) {
            if (svrContextBase* owner = context->componentOwner) {
                // The context leaves its owner's component list before the base class destroys it;
                // otherwise the owner would keep a link to released memory.
                svrRemoveComponent(&owner->componentBlocks, context);
                context->componentOwner = nullptr;
            }
            if (wadContext* package = context->Package();
                package != nullptr && package->luaContext == context) {
                package->luaContext = nullptr;
                package->luaLevelClient = nullptr;
            }
            // Nested activations are cut down to one: a count of 3 becomes 1, and a count of 0 or
            // 1 stays.
            if (context->activationCount > 1) context->activationCount = 1;
        },
        true);
    svrMultiContext::DestroyAllContexts();
}

svrContextBase* LuaServer::NewContext(const svrMultiClientParm* parm, void*) {
    // The context is built in place in engine memory, so it must not be deleted with a plain
    // delete. DeleteContext is the counterpart: it calls the destructor and then Mem_Free.
    void* memory = Mem_Alloc(sizeof(LuaContext), 16);
    if (memory == nullptr) return nullptr;
    return new (memory) LuaContext(parm);
}

// The order matters. The VMs forget the package while their clients can still be walked, then the
// clients leave the active array, then the package drops its links, and only then is the memory
// released. A client left in the array would be reached by the next Update or PostUpdate.
void LuaServer::DeleteContext(svrContextBase* context) {
    auto* lua = static_cast<LuaContext*>(context);
    // The package goes: no VM keeps a box of its records.
    ForgetPackagePointers(lua->Package());
    RemoveContextClients(lua->slotIndex);
    if (wadContext* package = lua->Package(); package != nullptr && package->luaContext == lua) {
        package->luaContext = nullptr;
        package->luaLevelClient = nullptr;
    }
    lua->~LuaContext();
    Mem_Free(lua);
}

bool LuaServer::InitContext(svrContextBase* context, void* owner) {
    if (!svrMultiContext::InitContext(context, owner)) return false;
    // The package keeps its one Lua context.
    auto* package = static_cast<wadContext*>(context->ownerPackage);
    // The first context wins and a later one does not replace it. That is why the clean-ups
    // compare the pointer before clearing it: a context that was never linked must not cut the
    // link of another.
    if (package != nullptr && package->luaContext == nullptr) package->luaContext = context;
    return true;
}

bool LuaServer::OnContextActivate(svrContextBase* context) {
    if (!svrMultiContext::OnContextActivate(context)) return false;
    // A level client made while its package was away is activated with the package.
    auto* lua = static_cast<LuaContext*>(context);
    if (wadContext* package = lua->Package(); package != nullptr && package->luaLevelClient != nullptr) {
        svrClientList* level = package->luaLevelClient;
        // The owner index is compared because the package's level client may sit in a different
        // context from the one being activated.
        if (!level->IsActive() && level->ownerIndex == context->slotIndex) {
            svrImmediateScope immediate;
            lua->ActivateClient(level);
        }
    }
    // This walk comes after the level client's activation so that it finds that client too.
    // Clients listed already are not added twice, since AddActiveClient looks for them first.
    static_cast<LuaContext*>(context)->ForEachActive([this](svrClientList* client) {
        if (IsVMKind(client->Kind())) AddActiveClient(static_cast<LuaClientBase*>(client));
    });
    return true;
}

bool LuaServer::OnContextDeactivate(svrContextBase* context) {
    if (!svrMultiContext::OnContextDeactivate(context)) return false;
    // The clients leave the array before their scripts stop, so the per-frame walks no longer meet
    // them.
    RemoveContextClients(context->slotIndex);
    static_cast<LuaContext*>(context)->StopScripts();
    return true;
}

// Active clients

bool LuaServer::AddActiveClient(LuaClientBase* client) {
    // True means the client is in the array, whether added now or earlier. False means a null
    // client, a kind without a VM, or a full array.
    if (client == nullptr || !IsVMKind(client->ClientKind())) return false;
    for (int32_t i = 0; i < activeCount; ++i)
        if (activeClients[i] == client) return true;
    if (activeCount >= kMaxActiveClients) {
        // One message covers a run of refusals; RemoveActiveClient arms it again when it frees a
        // place.
        if (!activeRefusalLogged_)
            tb::DebugPrintf("LuaServer: %d script clients are active, the most it runs; '%s' is refused\n",
                            kMaxActiveClients, client->DisplayName());
        activeRefusalLogged_ = true;
        return false;
    }
    activeClients[activeCount++] = client;
    return true;
}

void LuaServer::RemoveActiveClient(LuaClientBase* client) {
    for (int32_t i = 0; i < activeCount; ++i) {
        if (activeClients[i] != client) continue;
        // The last client fills the gap, so removal does not keep the order: taking B out of A, B,
        // C, D leaves A, D, C. Nothing may store an index into this array.
        activeClients[i] = activeClients[--activeCount];
        activeClients[activeCount] = nullptr;
        activeRefusalLogged_ = false;
        return;
    }
}

void LuaServer::RemoveContextClients(uint16_t contextIndex) {
    for (int32_t i = 0; i < activeCount;) {
        // After a removal the index stays put, because the client moved in from the end has not
        // been tested yet. With two matching clients at the end, stepping on would skip one of
        // them.
        if (activeClients[i]->ownerIndex == contextIndex) {
            activeClients[i] = activeClients[--activeCount];
            activeClients[activeCount] = nullptr;
        } else {
            ++i;
        }
    }
}

// The frame

bool LuaServer::AddWork(LuaClientBase* client) {
    if (!gc_.Add(&LuaGCWorkThunk, client)) {
        // Update clears this flag at the start of each batch, so a crowded frame logs one refusal
        // and not one per client.
        if (!workRefusalLogged_)
            tb::DebugPrintf("LuaServer: %d garbage-collection steps are queued this frame, the most; '%s' "
                            "gets none\n",
                            LuaGCScheduler::kMaxItems, client->DisplayName());
        workRefusalLogged_ = true;
        return false;
    }
    return true;
}

void LuaServer::Update(void*) {
    FlushRequests();
    // Requests are flushed even while the server is stopped. The rest waits while a batch counts
    // as kicked, so no step is added to work that is already under way.
    if (!running || gc_.Kicked()) return;
    workRefusalLogged_ = false;
    for (int32_t i = 0; i < activeCount; ++i) {
        LuaClientBase* client = activeClients[i];
        svrContextBase* context = ContextAtSlot(client->ownerIndex);
        // A client whose context slot is empty is passed over for this frame and stays in the
        // array.
        if (context != nullptr) context->UpdateClient(client, this);
    }
    // The batch starts only after the walk, when each active client has had its turn to add work.
    gc_.Kick();
}

void LuaServer::WaitForUpdate() {
    gc_.Wait();
}

void LuaServer::RunPendingRequests() {
    for (int32_t i = 0; i < activeCount; ++i) {
        LuaClientBase* client = activeClients[i];
        // A client that is no longer live loses its requests without running them. The pointer is
        // cleared in both cases, as the next frame must not follow it.
        if (client->IsLive()) client->RunGCRequests();
        client->gcRequests = nullptr; // frame memory: gone with the frame
    }
}

bool LuaServer::GameplayStarted() const {
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    return hooks.gameplayStarted != nullptr ? hooks.gameplayStarted() : gameplayStarted;
}

int32_t LuaServer::PostUpdate() {
    // Until gameplay has started, neither monitors nor level scripts advance, and the answer is 0.
    // Otherwise the answer is the number of level clients updated.
    if (!running || !GameplayStarted()) return 0;
    // 1. The monitors, before the level scripts' updates.
    MonitorsUpdate();
    int32_t updated = 0;
    // A hook may change the array: the walks read it afresh.
    for (int32_t i = 0; i < activeCount; ++i) {
        LuaClientBase* client = activeClients[i];
        if (client->ClientKind() == kLuaClientLevel && client->IsLive()) {
            static_cast<LuaLevelClient*>(client)->UpdateLevel();
            ++updated;
        }
    }
    // This is a walk of its own so that sub-objects start after the level updates. A sub-object
    // queued during the last level's update therefore still starts in this frame.
    for (int32_t i = 0; i < activeCount; ++i) {
        LuaClientBase* client = activeClients[i];
        if (client->ClientKind() == kLuaClientLevel)
            static_cast<LuaLevelClient*>(client)->StartPendingSubObjects();
    }
    return updated;
}

// Starting and stopping

void LuaServer::StartAll() {
    // Set before the walk, so that code run by StartScripts already finds the server running.
    running = true;
    ForEachContext([](LuaContext* context) { context->StartScripts(); }, false);
}

void LuaServer::StartMarked() {
    running = true;
    ForEachContext(
        [](LuaContext* context) {
            if (context->marked) context->StartScripts();
        },
        false);
}

void LuaServer::StopMarked() {
    ForEachContext(
        [](LuaContext* context) {
            if (context->marked) context->StopScripts();
        },
        false);
    // Stopping the marked contexts does not stop the server: it counts as running afterwards, even
    // if it did not before. StopAll is the call that clears the flag.
    running = true;
}

// Touches the contexts of one package and leaves the running flag as it is, unlike StartAll and
// StartMarked.
void LuaServer::StartPackageScripts(wadContext* package) {
    ForEachContext(
        [package](LuaContext* context) {
            if (context->Package() == package) context->StartScripts();
        },
        false);
}

namespace {
using StopObserver = void (*)();
constinit StopObserver g_stopObserver = nullptr;
} // namespace

void LuaServer_SetStopObserver(void (*observer)()) {
    // There is one observer at a time: a new one replaces the last, and null removes it.
    g_stopObserver = observer;
}

void LuaServer::StopAll() {
    // The mirror of StartAll: the flag stays set while the scripts stop and falls afterwards. The
    // observer comes last, so it sees the contexts stopped and the flag cleared.
    ForEachContext([](LuaContext* context) { context->StopScripts(); }, true);
    running = false;
    if (g_stopObserver != nullptr) g_stopObserver();
}

void LuaServer::StopPackageScripts(wadContext* package) {
    ForEachContext(
        [package](LuaContext* context) {
            if (context->Package() == package) context->StopScripts();
        },
        true);
}

void LuaServer::MarkPackage(wadContext* package) {
    ForEachContext(
        [package](LuaContext* context) {
            if (context->Package() == package) context->Mark();
        },
        true);
}

void LuaServer::ForgetPackagePointers(wadContext* package) {
    if (package == nullptr) return;
    // Walks the clients of other packages as well, because their VMs may hold boxes that point
    // into this one.
    ForEachContext(
        [package](LuaContext* context) {
            context->ForEachActive([package](svrClientList* client) {
                if (IsVMKind(client->Kind()))
                    LuaForgetPackagePointers(static_cast<LuaClientBase*>(client)->state, package);
            });
        },
        true);
}

void LuaServer::BroadcastWadEvent(LuaLevelClient* levelClient, bool arrived) {
    // An event that arrives while the server is stopped or the level client is inactive is
    // dropped, not kept for later.
    if (levelClient == nullptr || !levelClient->IsActive() || !running) return;
    ForEachContext(
        [&](LuaContext* context) {
            if (context->started) context->BroadcastWadEvent(levelClient, arrived);
        },
        false);
}

LuaClientBase* LuaFindObjectScriptClient(goGameObject* object) {
    if (object == nullptr) return nullptr;
    // The object's list can hold Lua clients of other kinds; they are passed over, and the first
    // of the object kind is the answer.
    for (goClient* c = object->FirstClient(kLuaServerId); c != nullptr; c = c->objectLink)
        if (c->Kind() == kLuaClientObject) return static_cast<LuaClientBase*>(c);
    return nullptr;
}

void LuaServer::PublishModules(lua_State* L) {
    // The stack height is noted here and restored at the end, so the caller's stack is unchanged.
    const int top = lua_gettop(L);
    // luaL_getsubtable creates the table when the registry has none, so this also works on a state
    // whose standard libraries are not open yet.
    luaL_getsubtable(L, LUA_REGISTRYINDEX, "_LOADED");
    for (LuaNamespaceDesc* module = LuaRootNamespaces_First(); module != nullptr; module = module->m_next) {
        // Index -1 is the _LOADED table. The pop after each module brings it back to the top,
        // which the next turn relies on.
        LuaPushModuleTable(module, L, -1);
        lua_pop(L, 1);
    }
    lua_settop(L, top);
}

namespace {

// A package is current for a while; the one before comes back at the end.
class ScopedCurrentPackage {
public:
    ScopedCurrentPackage(wadServer* wads, wadContext* package) {
        // When there is nothing to switch, wads_ stays null and the destructor pops nothing, so
        // pushes and pops stay paired.
        if (wads == nullptr || package == nullptr || wads->CurrentWad() == package) return;
        wads_ = wads;
        wads_->PushContext(package);
    }
    ~ScopedCurrentPackage() {
        if (wads_ != nullptr) wads_->PopContext();
    }
    ScopedCurrentPackage(const ScopedCurrentPackage&) = delete;
    ScopedCurrentPackage& operator=(const ScopedCurrentPackage&) = delete;

private:
    wadServer* wads_ = nullptr;
};

} // namespace

svrClientList* LuaServer::AttachScriptClient(goGameObject* object) {
    if (object == nullptr) return nullptr;
    // UI creatures get no script (creature set-up leaves them out; checked here too).
    goCreatureController* brain = goCreatureController_OfObject(object);
    if (brain != nullptr && brain->GetKind() == kCreatureControllerUI) return nullptr;
    wadServer* wads = wadServer_Get();
    // The package that owns the object's parameters supplies the script context and the chunk. It
    // may differ from the package the object itself belongs to.
    wadContext* data = wads != nullptr ? wads->FindContextOwning(object->parameters) : nullptr;
    // Objects of a package that has a level client get no client of their own.
    if (data == nullptr || data->luaLevelClient != nullptr) return nullptr;
    ScopedCurrentPackage dataPackage(wads, data);
    auto* context = dynamic_cast<LuaContext*>(data->luaContext);
    if (context == nullptr || LuaFirstMainChunk(data) == nullptr) return nullptr;
    // Pushed on top of the data package, so the client is made with the object's own package
    // current. The two scopes end in reverse order, which brings back the package that was current
    // at the call.
    ScopedCurrentPackage ownPackage(wads, goGameObject_GetPackageContext(object));
    svrClientList* client = context->AddClientToContext(&objectClientParm, object);
    // An object that is not active yet gets its client without activation, and that client is
    // still returned.
    if (client != nullptr && object->IsActive()) Activate(client);
    return client;
}

void LuaServer::DestroyObjectClients(goGameObject* object) {
    if (object == nullptr) return;
    for (;;) {
        // The search starts from the object again on each turn, since Destroy may have released
        // the client just handled along with its link to the next.
        LuaClientBase* found = LuaFindObjectScriptClient(object);
        if (found == nullptr) return;
        // The VM is shut down while the client is still active and whole; deactivation and
        // destruction follow.
        found->ShutdownVM();
        svrImmediateScope immediate;
        if (found->IsActive()) Deactivate(found);
        if (!Destroy(found)) return; // refused: it stays, and so does the walk's end
    }
}

// The host operations

void LuaServer_AttachAll() {
    // Like the other host operations below, this does nothing when there is no Lua server.
    if (LuaServer* server = LuaServer_Get()) server->StartAll();
}
void LuaServer_AttachOwnerClients(wadContext* package) {
    if (LuaServer* server = LuaServer_Get()) server->StartPackageScripts(package);
}
void LuaServer_AttachMarked() {
    if (LuaServer* server = LuaServer_Get()) server->StartMarked();
}
void LuaServer_ShutdownAll() {
    if (LuaServer* server = LuaServer_Get()) server->StopAll();
}
void LuaServer_ShutdownOwner(wadContext* package) {
    if (LuaServer* server = LuaServer_Get()) server->StopPackageScripts(package);
}
void LuaServer_ShutdownMarked() {
    if (LuaServer* server = LuaServer_Get()) server->StopMarked();
}
void LuaServer_FlagOwnerContexts(wadContext* package) {
    if (LuaServer* server = LuaServer_Get())
        server->ForEachContext(
            [package](LuaContext* context) {
                if (context->Package() == package) context->ownerFlagged = true;
            },
            true);
}
bool LuaServer_IsRunning() {
    LuaServer* server = LuaServer_Get();
    return server != nullptr && server->IsRunning();
}

void LuaServer_MarkPackage(wadContext* package) {
    if (LuaServer* server = LuaServer_Get()) server->MarkPackage(package);
}

bool LuaServer_SetUpPackageMemory(wadContext* package, HeapZone* zone, const LuaHeapEntry* entries,
                                  int32_t count) {
    LuaServer* server = LuaServer_Get();
    auto* context = package != nullptr ? dynamic_cast<LuaContext*>(package->luaContext) : nullptr;
    // Having no server or no Lua context means there is nothing to set up, and that counts as
    // success.
    if (server == nullptr || context == nullptr) return true;
    bool ok = true;
    int32_t levels = 0;
    int32_t objects = 0;
    for (int32_t i = 0; i < count; ++i) {
        // AddHeap stands before the && so that it runs for the remaining entries even after one
        // has failed; the failure still shows in the result. The two pool calls below keep the
        // same order.
        ok = context->AddHeap(zone, entries[i]) && ok;
        // The entries also size the client pools: five entries, one of them with the level key,
        // give room for four object clients and one level client.
        if (entries[i].key == LuaLevelMemoryKey())
            ++levels;
        else
            ++objects;
    }
    ok = context->CreateClientPool(objects) && ok;
    ok = context->CreateLevelClientPool(levels) && ok;
    if (levels == 0 || package->luaLevelClient != nullptr) return ok;
    // Static, so the record outlives each client made from it and is shared by the level clients
    // of all packages.
    static const svrClientParm levelRecord = LuaStandaloneRecord(kLuaStandaloneLevelRecord);
    svrClientList* level = context->AddClientToContext(&levelRecord, nullptr);
    if (level == nullptr) {
        tb::DebugPrintf("LuaServer: '%s' has level memory but no level script client could be made\n",
                        package->name);
        return false;
    }
    package->luaLevelClient = level;
    // With an inactive package the client stays inactive for now; OnContextActivate finds it
    // through luaLevelClient and activates it with the package.
    if (package->IsActive()) {
        svrImmediateScope immediate;
        server->Activate(level);
    }
    return ok;
}

void LuaServer_DropPackageLevel(wadContext* package) {
    LuaServer* server = LuaServer_Get();
    auto* context = package != nullptr ? dynamic_cast<LuaContext*>(package->luaContext) : nullptr;
    if (server == nullptr || context == nullptr) return;
    if (svrClientList* level = package->luaLevelClient) {
        svrImmediateScope immediate;
        if (level->IsActive()) {
            // The VM goes first, while the client is still active, as in DestroyObjectClients.
            static_cast<LuaClientBase*>(static_cast<goClient*>(level))->ShutdownVM();
            server->Deactivate(level);
        }
        // Tested again after the deactivation, because only a client that really became inactive
        // may be removed from the context.
        if (!level->IsActive()) context->RemoveClient(level);
        package->luaLevelClient = nullptr;
    }
    // Comes after the level client is dealt with, and also runs when the package had none.
    context->Reset();
}
