#include "framework/server/svr_context_base.h"

#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "framework/server/svr_client_block.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"

namespace {

svrServerBase* ServerOf(svrClient* object, svrServerBase* stored) {
    return stored != nullptr ? stored : svrGetServer(object->ServerId());
}

} // namespace

svrContextBase::svrContextBase(const svrMultiClientParm* contextParm) : parm(contextParm) {
    const uint32_t id = contextParm != nullptr ? (contextParm->typeWord & kSvrServerIdMask) : 0;
    typeWord = id | (id << kSvrKindShift) | kSvrObjectBit | kSvrContextBit;
}

svrContextBase::~svrContextBase() {
    svrForEachComponent(componentBlocks, [this](svrClient* object, svrServerBase*, uint32_t) {
        if (!object->IsContext()) return;
        auto* component = static_cast<svrContextBase*>(object);
        if (component->componentOwner == this) component->componentOwner = nullptr;
    });
    if (componentOwner != nullptr) svrRemoveComponent(&componentOwner->componentBlocks, this);
    Mem_FreeChain(&componentBlocks);
}

void svrContextBase::UpdateClient(svrClientList*, void*) {}

void svrContextBase::ReleaseClientParm(const void*, svrClientParm*) {}

bool svrContextBase::AttachClient(svrClientList* client) {
    client->ownerIndex = slotIndex;
    return true;
}

bool svrContextBase::CanRemoveClient(svrClientList*) {
    return true;
}

bool svrContextBase::CanDeactivateClient(svrClientList*) {
    return true;
}

bool svrContextBase::CanActivateClient(svrClientList*) {
    return true;
}

svrClientList* svrContextBase::AddClientToContext(const svrClientParm* clientParm, void* owner) {
    svrClientList* client = CreateClient(clientParm, owner);
    if (client == nullptr) {
        tb::DebugPrintf("svrContextBase: server %u made no client of kind %u\n", ServerId(),
                        clientParm != nullptr ? clientParm->Kind() : 0);
        return nullptr;
    }
    AttachClient(client);
    inactive.PushBack(client);
    return client;
}

bool svrContextBase::RemoveClient(svrClientList* client) {
    if (client->IsActive()) {
        tb::DebugPrintf("svrContextBase::RemoveClient: client of server %u is still active\n",
                        client->ServerId());
        return false;
    }
    if (!CanRemoveClient(client)) return false;
    if (client->PendingRequest() != kSvrRequestNone) {
        if (svrServerBase* server = svrGetServer(client->ServerId())) server->CancelRequest(client);
    }
    inactive.Unlink(client);
    DestroyClient(client);
    return true;
}

svrClient* svrContextBase::FindClient(uint8_t serverId) const {
    svrClient* found = nullptr;
    svrForEachComponent(componentBlocks, [&](svrClient* object, svrServerBase*, uint32_t) {
        if (found == nullptr && object->ServerId() == serverId) found = object;
    });
    return found;
}

void svrContextBase::ActivateComponents() {
    svrForEachComponent(componentBlocks, [](svrClient* object, svrServerBase* server, uint32_t) {
        if (svrServerBase* s = ServerOf(object, server)) s->Activate(object);
    });
}

void svrContextBase::DeactivateComponents() {
    svrForEachComponent(componentBlocks, [](svrClient* object, svrServerBase* server, uint32_t) {
        if (!object->IsActive()) return;
        if (svrServerBase* s = ServerOf(object, server)) s->Deactivate(object);
    });
}

void svrContextBase::DestroyComponents() {
    // The deactivations must happen now: a queued one would leave an active context to destroy.
    svrImmediateScope immediate;
    while (componentBlocks != nullptr) {
        svrClient* object = nullptr;
        svrServerBase* server = nullptr;
        svrForEachComponent(componentBlocks, [&](svrClient* o, svrServerBase* s, uint32_t) {
            if (object == nullptr) {
                object = o;
                server = s;
            }
        });
        if (object == nullptr) break;
        svrRemoveComponent(&componentBlocks, object);
        if (object->IsContext()) static_cast<svrContextBase*>(object)->componentOwner = nullptr;
        svrServerBase* s = ServerOf(object, server);
        if (s == nullptr) continue;
        if (object->IsActive()) s->Deactivate(object);
        if (!s->Destroy(object))
            tb::DebugPrintf("svrContextBase: server %u kept a component context it was asked to destroy\n",
                            object->ServerId());
    }
}

void svrContextBase::PushComponentContexts() {
    const uint8_t ownKind = Kind();
    svrForEachComponent(componentBlocks, [ownKind](svrClient* object, svrServerBase* server, uint32_t kind) {
        if (kind == ownKind || !object->IsContext()) return;
        if (svrServerBase* s = ServerOf(object, server)) s->PushContext(static_cast<svrContextBase*>(object));
    });
}

void svrContextBase::PopComponentContexts() {
    const uint8_t ownKind = Kind();
    svrForEachComponent(componentBlocks, [ownKind](svrClient* object, svrServerBase* server, uint32_t kind) {
        if (kind == ownKind || !object->IsContext()) return;
        if (svrServerBase* s = ServerOf(object, server)) s->PopContext();
    });
}

svrServerBase* svrContextBase::Server() const {
    return svrGetServer(ServerId());
}
