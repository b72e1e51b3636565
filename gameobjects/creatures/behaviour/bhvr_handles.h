// Names of behaviour clients that outlive them, for what a client's script leaves pending: an
// index and a generation handed out on first ask and retired as the client goes, so a timer or
// a pad receiver set by a gone client finds nothing (never freed memory), even when its slot is
// reused. The pad-event receivers of behaviour clients (32, the event server's slots) are named
// the same way; a client unregisters its own as it goes. Main thread.
//
//   const bhvrClientHandle h = bhvrClient_GetHandle(client);
//   if (bhvrClient* c = bhvrClient_FromHandle(h)) bhvrClient_Receive(c, event);
//   bhvrClient_SetPadEvents(client, true);          // its receiver holds an event-server slot
#pragma once

#include <cstdint>

class bhvrClient;
class evtReceiver;
class wadContext;

/// Clients holding a handle at once; a further one gets none (logged once), and what it asked
/// for (a timer, a pad receiver) is refused.
constexpr int32_t kBhvrHandleCapacity = 1024;

/// Index 0: no client.
struct bhvrClientHandle {
    uint32_t index = 0;
    uint32_t generation = 0;
    bool operator==(const bhvrClientHandle&) const = default;
    bool IsNone() const { return index == 0; }
};

/// The client's handle (made on first ask); none for null or a full table.
bhvrClientHandle bhvrClient_GetHandle(bhvrClient* client);
/// The handle the client holds already; none when it never asked.
bhvrClientHandle bhvrClient_PeekHandle(const bhvrClient* client);
/// The live client of a handle; null once it went (or for none).
bhvrClient* bhvrClient_FromHandle(bhvrClientHandle handle);
/// Clients holding a handle now.
uint32_t bhvrClient_LiveHandles();
/// The client's going (its destructor): its pad receiver leaves the event server, its handle
/// finds nothing from now on.
void bhvrClient_RetireHandle(bhvrClient* client);

/// The package a client's events run under: its context's owner package, else the package
/// server's current one (either may be null).
wadContext* bhvrClient_Package(bhvrClient* client);

/// Registers (on) or unregisters the client's pad-event receiver with the event server. False
/// when there is no server or client, or every receiver slot is taken (logged there).
bool bhvrClient_SetPadEvents(bhvrClient* client, bool on);
/// True when the client's receiver holds one of the event server's slots.
bool bhvrClient_ArePadEventsEnabled(bhvrClient* client);
/// The client's registered receiver, or null.
evtReceiver* bhvrClient_PadReceiver(bhvrClient* client);
