/*
 * Drives the life of a behaviour client's state machine and makes the contexts that clients belong
 * to. Starting a machine first releases the one held, and the client's destructor leaves its
 * machine by the same path. Each new context gets the current package's block pool, which is
 * allocated only when the package has none. The other functions clear marks, look up the server or
 * a package's context, and pass state-machine client blocks to and from their class pool.
 */
#include "gameobjects/creatures/behaviour/bhvr_server.h"

#include "core/memory/global_operators.h"
#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/behaviour/bhvr_handles.h"
#include "gameobjects/creatures/behaviour/hftb_registry.h"
#include "gameobjects/go_class_pool.h"
#include "gameobjects/seams.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"

#include <new>

NamedPoolType* bhvrHFSMClient_s_kind = nullptr;

// The handle is retired first, so a lookup by it already gives null while the current state's Exit
// runs.
bhvrClient::~bhvrClient() {
    bhvrClient_RetireHandle(this);
    ReleaseMachine();
}

bool bhvrClient::StartMachine(HFSMCreatorBase* creator) {
    // Released before the creator is checked, so a null creator, or one that makes no machine,
    // leaves the client without any.
    ReleaseMachine();
    if (creator == nullptr) return false;
    machine = creator->CreateMachine(owner);
    if (machine == nullptr) return false;
    bhvrEvent start{};
    start.number = kBhvrEventStart;
    currentState = machine->Start(runningClient, start);
    return true;
}

// Exit comes before the destruction, while the state's machine still exists. Both pointers end
// null, so a repeated call, as from the destructor after an explicit release, runs no second Exit.
void bhvrClient::ReleaseMachine() {
    if (machine != nullptr && currentState != nullptr) {
        const bhvrEvent none{};
        currentState->Exit(nullptr, runningClient, none);
    }
    currentState = nullptr;
    HFSM_DestroyMachine(machine);
    machine = nullptr;
}

// Contexts

bhvrContext::bhvrContext(const svrMultiClientParm* contextParm, MemPool* blocks)
    : svrContext(contextParm), clientBlocks(blocks) {}

void bhvrContext_ClearMarks(bhvrContext* context) {
    if (context == nullptr) return;
    context->ForEachClient([](svrClientList* c) { bhvrClient_ClearMark(static_cast<bhvrClient*>(c)); }, true);
}

// Server

bhvrServer::bhvrServer() : svrMultiContext(kBhvrServerId) {
    HFTB_AddCreator(HFSM_Default_GetCreator());
}

svrContextBase* bhvrServer::NewContext(const svrMultiClientParm* contextParm, void* owner) {
    (void)owner;
    wadContext* package = wadCurrentContext();
    if (package == nullptr) {
        tb::DebugPrintf("bhvrServer: a context needs a current package\n");
        return nullptr;
    }
    // Every behaviour context of a package shares the package's one storage.
    MemPool* blocks = nullptr;
    // Asks for one pool at most; a result of 0 means the package has none yet.
    if (package->TrackedPools(kBhvrTrackedKind, &blocks, 1) == 0)
        blocks = package->AllocTracked(kBhvrTrackedKind, kBhvrClientBlockSize, 16, 32);
    if (blocks == nullptr) return nullptr;
    void* memory = Mem_GlobalAlloc(sizeof(bhvrContext), 16);
    return memory != nullptr ? new (memory) bhvrContext(contextParm, blocks) : nullptr;
}

void bhvrServer::DeleteContext(svrContextBase* context) {
    if (context == nullptr) return;
    // The context was built by placement new in Mem_GlobalAlloc memory, so it is destroyed by hand
    // and its memory returned separately.
    context->~svrContextBase();
    Mem_GlobalFree(context);
}

void bhvrServer_ClearMarks(bhvrServer* server) {
    if (server == nullptr) return;
    // Inactive contexts are included, so no mark is left waiting there.
    for (svrContextArray* array : {&server->activeContexts, &server->inactiveContexts})
        for (int32_t i = 0; i < array->count; ++i)
            bhvrContext_ClearMarks(static_cast<bhvrContext*>(array->entries[i]));
}

svrContextBase* bhvrServer_PackageContext(wadContext* package) {
    bhvrServer* server = bhvrServer_Get();
    svrClient* found = package != nullptr && server != nullptr ? package->FindClient(kBhvrServerId) : nullptr;
    if (found == nullptr) return nullptr;
    if (found->IsContext()) return static_cast<svrContextBase*>(found);
    return server->OwnerContext(found);
}

bhvrServer* bhvrServer_Get() {
    return static_cast<bhvrServer*>(svrGetServer(kBhvrServerId));
}

// State-machine client pools

void* bhvrHFSMClient_Alloc(wadContext* package) {
    return ClassPool_Alloc(bhvrHFSMClient_s_kind, package);
}

void bhvrHFSMClient_Free(void* client, wadContext* package) {
    ClassPool_FreeIn(bhvrHFSMClient_s_kind, client, package);
}
