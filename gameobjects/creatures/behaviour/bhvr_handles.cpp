/*
 * Gives behaviour clients handles that are checked by generation, and keeps the pad-event
 * receivers that name their client by such a handle. A client's first request pops a slot from a
 * stack of free ones and writes index and generation into the client. A lookup compares that
 * generation with the slot's, so a retired handle gives null even once the slot is taken again.
 * Receivers resolve their handle at each event instead of holding a pointer. Retiring finds both
 * the receiver and the slot through the handle stored in the client, so that handle is cleared
 * last.
 */
#include "gameobjects/creatures/behaviour/bhvr_handles.h"

#include "core/system/debug_output.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/evt_server.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"

namespace {

// A fixed table outside the engine's heaps: a client may go after them, and the heaps must hold
// nothing of ours at exit. A freed slot's generation advances; the last freed is taken first.
struct HandleSlot {
    bhvrClient* client;
    uint32_t generation;
};
HandleSlot g_slots[kBhvrHandleCapacity];
uint16_t g_freeSlots[kBhvrHandleCapacity];
int32_t g_freeCount = -1; // -1: not filled yet
uint32_t g_live = 0;
bool g_fullLogged = false;

// Fills once: afterwards the count stays at 0 or above, so a full table (0) is not taken for an
// unfilled one (-1).
void FillFreeSlots() {
    if (g_freeCount >= 0) return;
    // Descending, because slots are popped from the end: entry 0 holds 1023 and entry 1023 holds
    // 0, so the first client gets slot 0.
    for (int32_t i = 0; i < kBhvrHandleCapacity; ++i)
        g_freeSlots[i] = static_cast<uint16_t>(kBhvrHandleCapacity - 1 - i);
    g_freeCount = kBhvrHandleCapacity;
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
        // The handle is stale: the event is dropped and the adapter unregisters itself.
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
    // An unused adapter holds an empty handle too, so without this test a client with no handle
    // would match the first free adapter.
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
        FillFreeSlots();
        if (g_freeCount == 0) {
            if (!g_fullLogged)
                tb::DebugPrintf("bhvrClient: all %d client handles are held; a client gets none\n",
                                kBhvrHandleCapacity);
            g_fullLogged = true;
            return {};
        }
        const uint16_t slot = g_freeSlots[--g_freeCount];
        g_slots[slot].client = client;
        ++g_live;
        // One above the slot, as 0 means no handle: slot 0 gives index 1, slot 1023 gives index
        // 1024.
        client->handleIndex = uint32_t{slot} + 1;
        client->handleGeneration = g_slots[slot].generation;
    }
    return HandleOf(client);
}

bhvrClientHandle bhvrClient_PeekHandle(const bhvrClient* client) {
    return HandleOf(client);
}

bhvrClient* bhvrClient_FromHandle(bhvrClientHandle handle) {
    // Indices start at 1, so 1024 is still valid and names slot 1023.
    if (handle.IsNone() || handle.index > uint32_t(kBhvrHandleCapacity)) return nullptr;
    const HandleSlot& slot = g_slots[handle.index - 1];
    return slot.generation == handle.generation ? slot.client : nullptr;
}

uint32_t bhvrClient_LiveHandles() {
    return g_live;
}

void bhvrClient_RetireHandle(bhvrClient* client) {
    const bhvrClientHandle handle = HandleOf(client);
    if (handle.IsNone()) return;
    if (bhvrPadReceiver* r = FindPadReceiver(handle)) r->Release();
    HandleSlot& slot = g_slots[handle.index - 1];
    slot.client = nullptr;
    // A client in slot 5 at generation 2 had the handle {6, 2}. The slot now moves to 3, so {6, 2}
    // no longer matches, whoever takes slot 5 next.
    ++slot.generation;
    g_freeSlots[g_freeCount++] = static_cast<uint16_t>(handle.index - 1);
    --g_live;
    // With the index at 0 a second retire returns early; otherwise the slot would be pushed on the
    // free stack twice and given to two clients.
    client->handleIndex = 0;
    client->handleGeneration = 0;
}

wadContext* bhvrClient_Package(bhvrClient* client) {
    bhvrServer* server = client != nullptr ? bhvrServer_Get() : nullptr;
    svrContextBase* context = server != nullptr ? server->OwnerContext(client) : nullptr;
    // An owner package that is not a wadContext is passed over, and the current one is used.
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
    const bhvrClientHandle handle = bhvrClient_GetHandle(client);
    if (handle.IsNone()) return false;
    if (own == nullptr) own = FreePadReceiver();
    if (own == nullptr) return false;
    own->client = handle;
    if (server->SetReceiverRegistered(own, true)) return true;
    // Hands the adapter back: with the handle left in, it would count as held for as long as the
    // client lives.
    own->client = {};
    return false;
}

bool bhvrClient_ArePadEventsEnabled(bhvrClient* client) {
    return bhvrClient_PadReceiver(client) != nullptr;
}

evtReceiver* bhvrClient_PadReceiver(bhvrClient* client) {
    bhvrPadReceiver* own = FindPadReceiver(HandleOf(client));
    // Holding an adapter is not enough; the event server must also confirm that it is registered.
    return own != nullptr && evtServer_IsReceiverRegistered(evtServer_Get(), own) ? own : nullptr;
}
