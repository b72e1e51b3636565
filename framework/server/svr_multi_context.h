// The one implementation of svrServerBase from which every module's server derives: up to 799
// contexts in a slot table, the arrays of active and inactive contexts, a 32-deep stack of
// current contexts, the request queue and the per-frame update. Main thread, except the queue
// operations (any thread).
//
//   class MyServer : public svrMultiContext {
//   public:
//       MyServer() : svrMultiContext(7) {}
//       svrContextBase* NewContext(const svrMultiClientParm* parm, void*) override { return new
//       MyContext(parm); } void DeleteContext(svrContextBase* context) override { delete context; }
//   };
//   server->Register();
//   svrClient* context = server->Create(&contextParm, nullptr);   // inactive, slot 1
//   server->Activate(context);                                     // at once: a new server is busy
//   server->Update(nullptr);                                       // updates active contexts
#pragma once

#include "framework/server/svr_request_queue.h"
#include "framework/server/svr_server_base.h"

#include <cstdint>

class svrContextBase;

constexpr uint16_t kSvrFlagSwitchPackage = 0x1; // the update makes each context's package current
constexpr uint16_t kSvrFlagUpdating = 0x2;
constexpr uint16_t kSvrFlagBusy = 0x4; // inside the update or a flush: requests run at once

/// A fixed array of contexts with swap-with-last removal.
struct svrContextArray {
    static constexpr int32_t kCapacity = 800;
    svrContextBase* entries[kCapacity];
    int32_t count;

    int32_t IndexOf(const svrContextBase* context) const;
    /// False (nothing stored) when full.
    bool Append(svrContextBase* context);
    /// The last entry takes the place of entry i.
    void RemoveAt(int32_t i);
    bool Remove(const svrContextBase* context);
};

class svrMultiContext : public svrServerBase {
public:
    static constexpr int32_t kSlotCount = 800; // slot 0 is never handed out: 799 contexts
    static constexpr int32_t kStackDepth = 32;

    /// Empty arrays and stack, the slot chain with its head at 1, busy (flags = 4): every
    /// request runs at once until the first update or flush ends.
    explicit svrMultiContext(int32_t id);
    /// Releases nothing of the contexts (DestroyAllContexts first); leaves the server table.
    ~svrMultiContext() override;

    // svrServerBase
    void Register() override;
    void Update(void* updateArg) override;
    void DestroyAllContexts() override;
    svrClient* Create(const svrClientParm* parm, void* owner) override;
    bool Activate(svrClient* object) override;
    bool Deactivate(svrClient* object) override;
    bool Destroy(svrClient* object) override;
    void QueueActivate(svrClient* object) override;
    void QueueDeactivate(svrClient* object) override;
    void QueueDestroy(svrClient* object) override;
    uint8_t CancelRequest(svrClient* object) override;
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override;
    void ReleaseClientParm(const void* chunkHeader, svrClientParm* parm) override;
    void PauseContexts() override;
    void ResumeContexts() override;
    void MoveClientToCurrent(svrClient* client) override;
    svrContextBase* GetCurrentContext() override;
    void PushContext(svrContextBase* context) override;
    svrContextBase* PopContext() override;

    // Context API
    /// Allocates the server's own context class; null when it cannot.
    virtual svrContextBase* NewContext(const svrMultiClientParm* parm, void* owner) = 0;
    /// Destroys and frees a context.
    virtual void DeleteContext(svrContextBase* context) = 0;
    /// Gives the context a slot and its package and creates its children. False (nothing
    /// changed) when the slot table is full.
    virtual bool InitContext(svrContextBase* context, void* owner);
    /// True when the last use ended and the context was torn down (clients and components).
    virtual bool ReleaseContext(svrContextBase* context);
    /// True when the last activation ended.
    virtual bool OnContextDeactivate(svrContextBase* context);
    /// True when the context became active.
    virtual bool OnContextActivate(svrContextBase* context);

    /// The sum of activeClientCount over the active contexts.
    uint32_t CountActiveClients() const;
    /// Runs the queued requests with the server marked busy.
    void FlushRequests();
    /// Clears the busy bit and every context's serverBusy, so that requests queue from now on.
    void ClearBusy();
    /// Sets (clears) serverBusy in every context, active and inactive.
    void MarkContextsBusy(uint8_t busy);
    /// The context in slot i, or null (free or outside the table).
    svrContextBase* ContextAtSlot(uint32_t index) const;
    /// The context in the client's owner slot; null (logged) when the slot is empty.
    svrContextBase* OwnerContext(const svrClient* object) const;
    int32_t StackDepth() const { return contextStackTop + 1; }
    bool Busy() const { return (flags & kSvrFlagBusy) != 0; }

    int32_t serverId;
    svrContextArray activeContexts;
    svrContextArray inactiveContexts;
    svrContextBase* contextStack[kStackDepth];
    int32_t contextStackTop = -1;
    uint16_t flags = kSvrFlagBusy;
    uint64_t contextSlots[kSlotCount]; // a context, or while free the index of the next free one
    int32_t activeContextTotal = 0;
    uint16_t freeSlotHead = 1;
    svrRequestQueue requestQueue;

private:
    void EnterBusy();
    void LeaveBusy();
    int32_t busyDepth_ = 0;     // updates and flushes under way
    int32_t refusedPushes_ = 0; // pushes past the stack, so that their pops stay balanced
};
