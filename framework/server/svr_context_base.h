// The abstract context: one owner of components (a package, a level, a game object) on one
// server. Inactive clients sit in the context's inactive list; where active clients sit is the
// container's choice (svr_context.h). Component contexts of other servers hang in the chain of
// component blocks. Main thread.
#pragma once

#include "framework/server/svr_client.h"
#include "framework/server/svr_globals.h"

#include <cstdint>

class svrServerBase;
struct svrClientBlock;

/// Where a walk over a context's client storage stands (svrClientIterator). The client last
/// given may be destroyed before the next step; the walk then goes on with the one after it.
struct svrClientCursor {
    svrClientList* given = nullptr; // the client last given
    svrClientList* next = nullptr;  // linked storage: the one after it, read before it was given
    int32_t kind = 0;               // stacks per kind: the kind and position of `given`
    uint32_t index = 0;
    bool started = false;
};

class svrContextBase : public svrClient {
public:
    /// Identity from the parm's first word: server id and kind = its low byte, object and context
    /// bits set. No slot until the server's InitContext.
    explicit svrContextBase(const svrMultiClientParm* contextParm);
    /// Frees the chain of component blocks (its components forget this owner).
    virtual ~svrContextBase();
    svrContextBase(const svrContextBase&) = delete;
    svrContextBase& operator=(const svrContextBase&) = delete;

    /// UpdateClient for every active client, in container order.
    virtual void UpdateClients(void* updateArg) = 0;
    /// Destroys every client of the context.
    virtual void Shutdown() = 0;
    /// Makes an inactive client active (queued outside an immediate scope and the server's busy
    /// time); false when refused.
    virtual bool ActivateClient(svrClientList* client) = 0;
    virtual void UpdateClient(svrClientList* client, void* updateArg);
    virtual bool DeactivateClient(svrClientList* client) = 0;
    /// Builds the parm of one of the server's client kinds from a package record.
    virtual svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) = 0;
    virtual void ReleaseClientParm(const void* chunkHeader, svrClientParm* clientParm);
    /// The client's ownerIndex becomes the context's slot index.
    virtual bool AttachClient(svrClientList* client);
    virtual bool CanRemoveClient(svrClientList* client);
    virtual bool CanDeactivateClient(svrClientList* client);
    virtual bool CanActivateClient(svrClientList* client);
    /// Constructs the client of the parm's kind; null when it cannot.
    virtual svrClientList* CreateClient(const svrClientParm* clientParm, void* owner) = 0;
    /// Destroys the client and returns its memory.
    virtual void DestroyClient(svrClientList* client) = 0;
    /// True once loading has told this context to stop creating clients (a game-object
    /// context's abort flag); loops that create clients one after another end there.
    virtual bool CreationAborted() const { return false; }
    /// The next client of the active storage for the walk at `cursor` (the first when it is
    /// fresh); null at the end, and always where the storage keeps no clients to walk.
    virtual svrClientList* NextStoredClient(svrClientCursor* cursor) {
        (void)cursor;
        return nullptr;
    }

    // Client API
    /// CreateClient, AttachClient, then the inactive list's tail. Null when creation failed.
    svrClientList* AddClientToContext(const svrClientParm* clientParm, void* owner);
    /// Removes and destroys an inactive client; false when refused.
    bool RemoveClient(svrClientList* client);

    // Component API
    /// The first component context of that server, or null.
    svrClient* FindClient(uint8_t serverId) const;
    void ActivateComponents();
    void DeactivateComponents();
    /// Takes each component out of its block, deactivates it when active and destroys it, each
    /// through its own server.
    void DestroyComponents();
    /// Pushes (pops) each component of another server as current on its server.
    void PushComponentContexts();
    void PopComponentContexts();

    /// The server of the context's id.
    svrServerBase* Server() const;
    /// True while requests on this context's clients run at once.
    bool RunsImmediately() const { return svrImmediateDepth > 0 || serverBusy != 0; }

    uint16_t slotIndex = kSvrNoIndex;
    uint8_t halted = 0;
    uint8_t pausable = 1;
    uint8_t runsWhilePaused = 0;
    uint8_t serverBusy = 1;
    uint32_t activeClientCount = 0;
    uint32_t useCount = 1;
    uint32_t activationCount = 0;
    svrListContainer inactive;
    svrContextBase* ownerPackage = nullptr;
    svrClientBlock* componentBlocks = nullptr;
    const svrMultiClientParm* parm;
    /// The context whose component blocks hold this one, null for none. A component that is
    /// released takes itself out of its owner's blocks, so that no block names a deleted context.
    svrContextBase* componentOwner = nullptr;
};
