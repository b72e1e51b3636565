// The abstract server: what every module's server offers the rest of the engine. Objects are
// passed as their svrClient header; the server of an object is svrServerTable[its server id].
// Main thread, except the Queue* and CancelRequest operations, which any thread may call.
#pragma once

#include "framework/server/svr_client.h"

#include <cstdint>

class svrContextBase;

class svrServerBase {
public:
    virtual ~svrServerBase() = default;

    /// Enters the server into svrServerTable under its id.
    virtual void Register() = 0;
    /// The per-frame update.
    virtual void Update(void* updateArg) = 0;
    /// Releases and deletes every context.
    virtual void DestroyAllContexts() = 0;
    /// Makes a context (context parm) or a client of the current context; null on failure.
    virtual svrClient* Create(const svrClientParm* parm, void* owner) = 0;
    /// Run at once inside an immediate scope or while the server is busy, else queued (true).
    virtual bool Activate(svrClient* object) = 0;
    virtual bool Deactivate(svrClient* object) = 0;
    /// Never queued; contexts are destroyed only while inactive.
    virtual bool Destroy(svrClient* object) = 0;
    /// Any thread.
    virtual void QueueActivate(svrClient* object) = 0;
    virtual void QueueDeactivate(svrClient* object) = 0;
    virtual void QueueDestroy(svrClient* object) = 0;
    /// Removes the pending request; returns its kind (0 when none). Any thread.
    virtual uint8_t CancelRequest(svrClient* object) = 0;
    /// Builds the parm of a package record; null on failure.
    virtual svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) = 0;
    virtual void ReleaseClientParm(const void* chunkHeader, svrClientParm* parm) = 0;
    /// The global pause on every context, and its lifting.
    virtual void PauseContexts() = 0;
    virtual void ResumeContexts() = 0;
    /// Moves a client into the current context.
    virtual void MoveClientToCurrent(svrClient* client) = 0;
    /// The top of the current-context stack, or null.
    virtual svrContextBase* GetCurrentContext() = 0;
    virtual void PushContext(svrContextBase* context) = 0;
    /// The context that was on top, or null.
    virtual svrContextBase* PopContext() = 0;

protected:
    svrServerBase() = default;
    svrServerBase(const svrServerBase&) = delete;
    svrServerBase& operator=(const svrServerBase&) = delete;
};
