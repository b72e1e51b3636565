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
/// The behaviour client's state byte.
constexpr uint8_t kBhvrClientStarted = 0x1;
constexpr uint8_t kBhvrClientMarked = 0x2;
/// Package allocation list of the behaviour client blocks.
constexpr int32_t kBhvrTrackedKind = 3;

// Event numbers of the frame.
constexpr int32_t kBhvrEventStarted = 101;
constexpr int32_t kBhvrEventParallel = 103;
constexpr int32_t kBhvrEventFrame = 104;
constexpr int32_t kBhvrEventFrameEarly = 120;

/// A behaviour client as the core sees it: its state byte and the state machine it drives
/// (machine, current state, the context its states receive).
class bhvrClient : public goClient {
public:
    using goClient::goClient;
    /// Leaves its machine (ReleaseMachine).
    ~bhvrClient() override;

    /// A machine from the creator, started at its initial state; false (no machine) when the
    /// creator makes none. A machine held before is released first.
    bool StartMachine(HFSMCreatorBase* creator);
    /// The current state's Exit (null context, this client, an all-zero event), then the
    /// machine is destroyed.
    void ReleaseMachine();

    hfsMachine* machine = nullptr;
    hfsmState* currentState = nullptr;
    hfsmContext* machineContext = nullptr;
    uint8_t behaviourState = 0; // kBhvrClient*
};

/// The first start sets bit 0x1 and hands the client event 101 at once; false when it was
/// started already.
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

    /// Behaviour records are the AI's: none are read here.
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override;
    /// A behaviour client (without a machine) in a block of the storage; null when none is left.
    svrClientList* CreateClient(const svrClientParm* clientParm, void* owner) override;
    void DestroyClient(svrClientList* client) override;

    MemPool* clientBlocks;
};

/// Clears the mark of every client of the context (active and inactive).
void bhvrContext_ClearMarks(bhvrContext* context);

class bhvrServer : public svrMultiContext {
public:
    bhvrServer() : svrMultiContext(kBhvrServerId) {}

    /// A context from the calling thread's current heap over the current package's behaviour
    /// storage (made in the package, list 3, when it has none yet); null when there is no
    /// current package or memory.
    svrContextBase* NewContext(const svrMultiClientParm* parm, void* owner) override;
    void DeleteContext(svrContextBase* context) override;
};

/// Clears the marks of every client of every context of the server.
void bhvrServer_ClearMarks(bhvrServer* server);
/// The server in the table, or null.
bhvrServer* bhvrServer_Get();

/// Bytes of one block of the behaviour client storage.
constexpr uint32_t kBhvrClientBlockSize = (sizeof(bhvrClient) + 15) & ~15u;

/// The class pool of state-machine clients (the "bhvrHFSMClient" data kind); null until its
/// owner registers the class.
extern NamedPoolType* bhvrHFSMClient_s_kind;
/// A block from the state-machine client pool of the context's heap (the current package's
/// when null); null without a pool.
void* bhvrHFSMClient_Alloc(wadContext* package);
/// Back to that pool of the context's heap (the current package's when null).
void bhvrHFSMClient_Free(void* client, wadContext* package);
