/*
 * Routes each call on an effect context to the factory of the kind number carried by the record,
 * parm or client at hand. A parm from CreateClientParm feeds CreateClient, and the destroy and
 * release calls look the factory up again by kind, so the kind must not change while the object
 * lives. The server also owns the curve sphere list and makes it the current one for as long as it
 * exists.
 */
#include "render/fx/fx_server.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"
#include "render/fx/fx_client_factory.h"

#include <new>

fxServerContext::fxServerContext(const svrMultiClientParm* contextParm) : svrContext(contextParm) {}

void fxServerContext::UpdateClients(void* updateArg) {
    // The base update comes first, so the factories work on a context that has already had its own
    // update; kinds without a factory are skipped.
    svrContext::UpdateClients(updateArg);
    for (int32_t kind = 0; kind < kFxClientFactoryCount; ++kind)
        if (fxClientFactoryBase* factory = fxClientFactory_ForKind(static_cast<uint32_t>(kind)))
            factory->UpdateClients(this);
}

svrClientParm* fxServerContext::CreateClientParm(const void* chunkHeader, const svrClientType* record) {
    if (record == nullptr) return nullptr;
    fxClientFactoryBase* factory = fxClientFactory_ForKind(record->Kind());
    if (factory == nullptr) {
        tb::DebugPrintf("fxServer: a client record of kind %u has no factory\n", record->Kind());
        return nullptr;
    }
    return factory->CreateParm(chunkHeader, record);
}

void fxServerContext::ReleaseClientParm(const void*, svrClientParm* clientParm) {
    if (clientParm == nullptr) return;
    // Without a factory for this kind the parm is left alone, as nothing else here knows how it
    // was allocated.
    if (fxClientFactoryBase* factory = fxClientFactory_ForKind(clientParm->Kind()))
        factory->ReleaseParm(clientParm);
}

svrClientList* fxServerContext::CreateClient(const svrClientParm* clientParm, void* owner) {
    if (clientParm == nullptr) return nullptr;
    fxClientFactoryBase* factory = fxClientFactory_ForKind(clientParm->Kind());
    return factory != nullptr ? static_cast<svrClientList*>(factory->CreateClient(clientParm, owner))
                              : nullptr;
}

void fxServerContext::DestroyClient(svrClientList* client) {
    if (client == nullptr) return;
    fxClientFactoryBase* factory = fxClientFactory_ForKind(client->Kind());
    // The lookup uses the client's own kind, so the client goes back to the factory that
    // CreateClient picked for the same kind.
    if (factory != nullptr)
        factory->DestroyClient(client);
    else
        tb::DebugPrintf("fxServer: a client of kind %u has no factory to destroy it\n", client->Kind());
}

bool fxServerContext::CanActivateClient(svrClientList* client) {
    // The kind test guards the static downcasts, which do no check of their own. The answer is
    // true even for null or a foreign kind, so this hook cannot block an activation.
    if (client != nullptr && client->Kind() < kFxClientFactoryCount)
        static_cast<fxClient*>(static_cast<goClient*>(client))->OnActivate();
    return true;
}

bool fxServerContext::CanDeactivateClient(svrClientList* client) {
    if (client != nullptr && client->Kind() < kFxClientFactoryCount)
        static_cast<fxClient*>(static_cast<goClient*>(client))->OnDeactivate();
    return true;
}

fxServer::fxServer() : svrMultiContext(kFxServerId) {
    // When Init fails the current list stays as it was; fxServer_Create detects the failure
    // afterwards through the null entries.
    if (spheres.Init()) fxCurveSphereList_SetCurrent(&spheres);
}

fxServer::~fxServer() {
    // Must run before Destroy, so that the global never refers to a destroyed list. The comparison
    // leaves a list set by someone else in place.
    if (fxCurveSphereList_Current() == &spheres) fxCurveSphereList_SetCurrent(nullptr);
    spheres.Destroy();
}

svrContextBase* fxServer::NewContext(const svrMultiClientParm* parm, void*) {
    // The block gets at least 16-byte alignment, or more if the type asks for it.
    void* memory =
        Mem_Alloc(sizeof(fxServerContext), alignof(fxServerContext) < 16 ? 16 : alignof(fxServerContext));
    return memory != nullptr ? new (memory) fxServerContext(parm) : nullptr;
}

void fxServer::DeleteContext(svrContextBase* context) {
    if (context == nullptr) return;
    // The object was built by placement new, so it is destroyed by hand before its block goes back
    // to Mem_Free.
    context->~svrContextBase();
    Mem_Free(context);
}

svrMultiContext* fxServer_Create() {
    // The server table deletes its servers.
    auto* server = new (std::nothrow) fxServer;
    // A constructor has no return value, so the list's allocation is checked here; the delete runs
    // the destructor, which copes with a list that never became current.
    if (server != nullptr && server->spheres.entries == nullptr) {
        tb::DebugPrintf("fxServer: its curve sphere list (%d entries) could not be allocated\n",
                        kFxServerItems);
        delete server;
        return nullptr;
    }
    return server;
}
