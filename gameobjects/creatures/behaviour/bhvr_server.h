// The parts of the behaviour server (id 3) that the game-object core owns: behaviour contexts
// with their package's client-block storage, the behaviour client's state byte (started,
// per-frame mark), the machine a client drives, and the class pools of state-machine clients.
// The server's dispatch of events, its records and the generated machines belong to the AI.
// Main thread, except a client's machine, which a parallel executor steps from a worker.
//
//   bhvrClient* client = ...;                 // a context's client
//   client->StartMachine(HFSM_Default_GetCreator());
//   bhvrClient_Start(client);                // bit 0x1 set, event 101 handled at once
#pragma once

#include "framework/server/svr_context.h"
#include "framework/server/svr_multi_context.h"
#include "gameobjects/creatures/hfsm.h"
#include "gameobjects/go_client.h"

#include <cstdint>

struct MemPool;
struct NamedPoolType;
class wadContext;

constexpr uint8_t kBhvrServerId = 3;
/// An object's client list of its behaviour clients.
constexpr int32_t kBhvrClientListType = 3;
/// The behaviour client's state byte.
constexpr uint8_t kBhvrClientStarted = 0x1;
constexpr uint8_t kBhvrClientMarked = 0x2;
/// The client was activated once: its first activation also delivers EVT_FIRST_CONNECT.
constexpr uint8_t kBhvrClientConnected = 0x4;
/// Package allocation list of the behaviour client blocks.
constexpr int32_t kBhvrTrackedKind = 3;

// Event numbers of the framework and the frame.
constexpr int32_t kBhvrEventStart = 100; // BEHAVIOR_START
constexpr int32_t kBhvrEventEnd = 101;   // BEHAVIOR_END, sent once by Shutdown
constexpr int32_t kBhvrEventStarted = kBhvrEventEnd;
constexpr int32_t kBhvrEventConnect = 107;      // EVT_CONNECT
constexpr int32_t kBhvrEventDisconnect = 108;   // EVT_DISCONNECT
constexpr int32_t kBhvrEventFirstConnect = 112; // EVT_FIRST_CONNECT
constexpr int32_t kBhvrEventParallel = 103;
constexpr int32_t kBhvrEventFrame = 104;
constexpr int32_t kBhvrEventFrameEarly = 120;

class bhvrExecutor;

/// Broadcasts run inside a client's handler up to this depth; a deeper one is dropped (logged).
constexpr uint32_t kBhvrBroadcastDepth = 4;

/// Type of a value slot or declaration that does not exist.
constexpr int32_t kBhvrTypeNone = 8;

/// A behaviour client: its state byte, the machine operations every kind answers (the values
/// for nothing here; the kinds in behaviour/bhvr_clients.h override them) and the state machine
/// a code-written kind drives (machine, current state, the context its states receive).
class bhvrClient : public goClient {
public:
    using goClient::goClient;
    /// Leaves its machine (ReleaseMachine).
    ~bhvrClient() override;

    virtual uint64_t* GetVariable(int32_t index) {
        (void)index;
        return nullptr;
    }
    virtual void SetVariable(int32_t index, uint64_t value) { (void)index, (void)value; }
    virtual int32_t DescribeVariable(int32_t slot, int32_t* length, const char** group, const char** name) {
        (void)slot, (void)length, (void)group, (void)name;
        return kBhvrTypeNone;
    }
    virtual uint64_t* GetParameter(int32_t index) {
        (void)index;
        return nullptr;
    }
    virtual void SetParameter(int32_t index, uint64_t value) { (void)index, (void)value; }
    virtual int32_t DescribeParameter(int32_t slot, int32_t* length, const char** name) {
        (void)slot, (void)length, (void)name;
        return kBhvrTypeNone;
    }
    virtual int32_t FindStateByName(const char* name) {
        (void)name;
        return 0;
    }
    /// The event through the executor; false (not handled) without a machine.
    virtual bool HandleEvent(bhvrExecutor* executor, const bhvrEvent& event) {
        (void)executor, (void)event;
        return false;
    }
    virtual void Init() {}
    virtual void OnDisconnected() {}
    virtual void Stop() {}
    virtual void Reset(bool reinitialise) { (void)reinitialise; }
    /// 1 when the deleting destructor returns the client's memory itself.
    virtual int32_t FreesItself() const { return 0; }
    virtual int32_t ReadNamedValue(const char* group, const char* name, uint64_t* out, int32_t element) {
        (void)group, (void)name, (void)out, (void)element;
        return kBhvrTypeNone;
    }
    virtual const char* GetMachineName() const { return ""; }
    virtual const char* GetCurrentStateName() const { return "?"; }

    /// Once: bit 0x1 set, BEHAVIOR_END through Receive, then Stop. A second call does nothing.
    void Shutdown();
    /// The event receiver's road: HandleEvent with an immediate executor made here.
    bool Receive(const bhvrEvent& event);

    /// A machine from the creator for the owner object, started at its initial state (a
    /// BEHAVIOR_START event); false (no machine) when the creator makes none. A machine held
    /// before is released first.
    bool StartMachine(HFSMCreatorBase* creator);
    /// The current state's Exit(null, the running client, an all-zero event), then the machine
    /// is destroyed.
    void ReleaseMachine();

    hfsMachine* machine = nullptr;
    hfsmState* currentState = nullptr;
    /// What the states receive as their running client: the client itself when it is a
    /// code-written machine's (bhvrHFSMClient sets it), else null.
    bhvrHFSMClient* runningClient = nullptr;
    uint8_t behaviourState = 0; // kBhvrClient*
    /// Per level of broadcast nesting, the serial of the last broadcast that reached the client.
    uint32_t reachedSerial[kBhvrBroadcastDepth] = {};
    /// The client's name for what outlives it (behaviour/bhvr_handles.h); 0 until asked.
    uint32_t handleIndex = 0;
    uint32_t handleGeneration = 0;
};

/// Shutdown for a client not shut down yet; false when it was (bit 0x1 already set).
bool bhvrClient_Start(bhvrClient* client);
inline bool bhvrClient_IsMarked(const bhvrClient* client) {
    return (client->behaviourState & kBhvrClientMarked) != 0;
}
inline void bhvrClient_SetMark(bhvrClient* client) {
    client->behaviourState |= kBhvrClientMarked;
}
inline void bhvrClient_ClearMark(bhvrClient* client) {
    client->behaviourState &= static_cast<uint8_t>(~kBhvrClientMarked);
}

/// One context of the behaviour server: its clients are blocks of the package's behaviour
/// client storage (shared by every behaviour context of the package).
class bhvrContext : public svrContext<svrListContainer> {
public:
    bhvrContext(const svrMultiClientParm* parm, MemPool* clientBlocks);
    /// The base frees the chain of component blocks.
    ~bhvrContext() override = default;

    /// A component record (behaviour/bhvr_context.cpp): a whole copy when its byte 2 is set,
    /// else a code-written machine's bhvrClientParm; null on a short record or no memory.
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override;
    /// Frees what CreateClientParm made (the copy, or the parm and its instance data).
    void ReleaseClientParm(const void* chunkHeader, svrClientParm* clientParm) override;
    /// A client of the parm's kind (bhvrClientParm); a bare client in a block of the storage
    /// for a parm that is no bhvrClientParm. Null when no memory or pool block is found.
    svrClientList* CreateClient(const svrClientParm* clientParm, void* owner) override;
    /// Shutdown, then the client frees itself or goes back to the storage.
    void DestroyClient(svrClientList* client) override;
    bool CanRemoveClient(svrClientList* client) override;
    bool CanDeactivateClient(svrClientList* client) override;
    bool CanActivateClient(svrClientList* client) override;

    MemPool* clientBlocks;
};

/// Clears the mark of every client of the context (active and inactive).
void bhvrContext_ClearMarks(bhvrContext* context);

class bhvrServer : public svrMultiContext {
public:
    /// Enters "DefaultHFSM" in the creator table (first, while the table is empty).
    bhvrServer();

    /// A context from the calling thread's current heap over the current package's behaviour
    /// storage (made in the package, list 3, when it has none yet); null when there is no
    /// current package or memory.
    svrContextBase* NewContext(const svrMultiClientParm* parm, void* owner) override;
    void DeleteContext(svrContextBase* context) override;
};

/// The event to every client of the server's active contexts through the executor
/// (behaviour/bhvr_broadcast.h); nothing without a server.
void bhvrServer_Broadcast(bhvrServer* server, bhvrExecutor* executor, const bhvrEvent& event);

/// Clears the marks of every client of every context of the server.
void bhvrServer_ClearMarks(bhvrServer* server);
/// The server in the table, or null.
bhvrServer* bhvrServer_Get();

/// Bytes of one block of the behaviour client storage: room for a data-described machine's
/// client (its image view and active states; behaviour/bhvr_smi.h checks it).
constexpr uint32_t kBhvrClientBlockSize = (sizeof(bhvrClient) + 160 + 15) & ~15u;

/// The class pool of state-machine clients (the "bhvrHFSMClient" data kind); null until its
/// owner registers the class.
extern NamedPoolType* bhvrHFSMClient_s_kind;
/// A block from the state-machine client pool of the context's heap (the current package's
/// when null); null without a pool.
void* bhvrHFSMClient_Alloc(wadContext* package);
/// Back to that pool of the context's heap (the current package's when null).
void bhvrHFSMClient_Free(void* client, wadContext* package);
/// The behaviour context of a package: the package's first client of the behaviour server when
/// it is a context, else the context that owns that client; null without either.
svrContextBase* bhvrServer_PackageContext(wadContext* package);
