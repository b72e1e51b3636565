#include "gameobjects/creatures/behaviour/bhvr_handles.h"

#include "framework/containers/generation_slots.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/evt_server.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"

namespace {

// Never destroyed: a client may go after the program's statics.
GenerationSlots<bhvrClient*>& Handles() {
    static auto* slots = new GenerationSlots<bhvrClient*>;
    return *slots;
}

bhvrClientHandle HandleOf(const bhvrClient* client) {
    if (client == nullptr || client->handleIndex == 0) return {};
    return {client->handleIndex, client->handleGeneration};
}

/// A behaviour client's receiver of the event server's button and stick events. It names its
/// client by handle: the server may keep the slot a frame after the client went.
class bhvrPadReceiver final : public evtReceiver {
public:
    svrContextBase* OwnerContext() override {
        bhvrClient* c = bhvrClient_FromHandle(client);
        bhvrServer* server = c != nullptr ? bhvrServer_Get() : nullptr;
        return server != nullptr ? server->OwnerContext(c) : nullptr;
    }
    void Receive(const bhvrEvent& event) override {
        if (bhvrClient* c = bhvrClient_FromHandle(client)) {
            bhvrClient_Receive(c, event);
            return;
        }
        Release();
    }
    void Release() {
        if (evtServer* server = evtServer_Get()) (void)server->SetReceiverRegistered(this, false);
        client = {};
    }

    bhvrClientHandle client;
};

bhvrPadReceiver g_padReceivers[kEvtReceiverCount];

bhvrPadReceiver* FindPadReceiver(bhvrClientHandle handle) {
    if (handle.IsNone()) return nullptr;
    for (bhvrPadReceiver& r : g_padReceivers)
        if (r.client == handle) return &r;
    return nullptr;
}

/// An adapter no live client holds (one of a gone client is let go first).
bhvrPadReceiver* FreePadReceiver() {
    for (bhvrPadReceiver& r : g_padReceivers) {
        if (r.client.IsNone()) return &r;
        if (bhvrClient_FromHandle(r.client) == nullptr) {
            r.Release();
            return &r;
        }
    }
    return nullptr;
}

} // namespace

bhvrClientHandle bhvrClient_GetHandle(bhvrClient* client) {
    if (client == nullptr) return {};
    if (client->handleIndex == 0) {
        const SlotName name = Handles().Take();
        *Handles().Find(name) = client;
        client->handleIndex = name.slot + 1;
        client->handleGeneration = name.generation;
    }
    return HandleOf(client);
}

bhvrClientHandle bhvrClient_PeekHandle(const bhvrClient* client) {
    return HandleOf(client);
}

bhvrClient* bhvrClient_FromHandle(bhvrClientHandle handle) {
    if (handle.IsNone()) return nullptr;
    bhvrClient** found = Handles().Find(SlotName{handle.index - 1, handle.generation});
    return found != nullptr ? *found : nullptr;
}

uint32_t bhvrClient_LiveHandles() {
    return Handles().Live();
}

void bhvrClient_RetireHandle(bhvrClient* client) {
    const bhvrClientHandle handle = HandleOf(client);
    if (handle.IsNone()) return;
    if (bhvrPadReceiver* r = FindPadReceiver(handle)) r->Release();
    Handles().Free(handle.index - 1);
    client->handleIndex = 0;
    client->handleGeneration = 0;
}

wadContext* bhvrClient_Package(bhvrClient* client) {
    bhvrServer* server = client != nullptr ? bhvrServer_Get() : nullptr;
    svrContextBase* context = server != nullptr ? server->OwnerContext(client) : nullptr;
    if (context != nullptr && context->ownerPackage != nullptr)
        if (auto* package = dynamic_cast<wadContext*>(context->ownerPackage)) return package;
    return wadCurrentContext();
}

bool bhvrClient_SetPadEvents(bhvrClient* client, bool on) {
    evtServer* server = evtServer_Get();
    if (server == nullptr || client == nullptr) return false;
    bhvrPadReceiver* own = FindPadReceiver(HandleOf(client));
    if (!on) {
        if (own == nullptr) return false;
        own->Release();
        return true;
    }
    if (own == nullptr) own = FreePadReceiver();
    if (own == nullptr) return false;
    own->client = bhvrClient_GetHandle(client);
    if (server->SetReceiverRegistered(own, true)) return true;
    own->client = {};
    return false;
}

bool bhvrClient_ArePadEventsEnabled(bhvrClient* client) {
    return bhvrClient_PadReceiver(client) != nullptr;
}

evtReceiver* bhvrClient_PadReceiver(bhvrClient* client) {
    bhvrPadReceiver* own = FindPadReceiver(HandleOf(client));
    return own != nullptr && evtServer_IsReceiverRegistered(evtServer_Get(), own) ? own : nullptr;
}
