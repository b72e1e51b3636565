// The behaviour client kinds: a code-written machine (bhvrHFSMClient, its creator found in the
// creator table by the parm's selector), the Lua user-interface machine (bhvrLuaUIClient, one
// live instance) and their creation parameters. Every kind answers the machine queries with its
// values for nothing when it has no machine. Main thread, except a machine stepped by a parallel
// executor.
//
//   bhvrClientParm parm;
//   bhvrClientParm_InitForName(&parm, "DefaultHFSM", nullptr);
//   auto* client = new (block) bhvrHFSMClient(&parm, object);   // Init: the machine has started
//   client->Receive(event);                                      // immediate executor
//   client->Shutdown();                                          // BEHAVIOR_END once
#pragma once

#include "framework/server/svr_client.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/server/evt_server.h"

#include <cstdint>

class wadContext;

/// Kinds of client a bhvrClientParm makes.
constexpr int32_t kBhvrKindImage = 0;
constexpr int32_t kBhvrKindHFSM = 1;
constexpr int32_t kBhvrKindLuaUI = 2;

/// Creation parameters of a behaviour client, referenced for the client's whole life.
struct bhvrClientParm : svrClientParm {
    /// HFSM: the machine's instance data (own copy, or null); image: the image; LuaUI: opaque.
    void* data = nullptr;
    /// HFSM: index in the creator table; image: the machine within the image.
    int8_t selector = -1;
    /// 1 when the record came from the behaviour parameter pool (run-time parameters).
    uint8_t ownsParm = 0;
    uint8_t auxByte = 0;
    int32_t kind = kBhvrKindHFSM;
    /// Image: its bytes (the image is checked against them) and its first 15 name characters.
    uint32_t dataBytes = 0;
    char dataName[16] = {};
};

/// Records of the behaviour parameter pool, for machines made at run time.
constexpr int32_t kBhvrParmPoolSize = 128;
/// A zeroed record of the pool; null (logged) when all are taken.
bhvrClientParm* bhvrClientParm_Take();
/// Back to the pool (its instance data freed); nothing for a record not of the pool.
void bhvrClientParm_Give(bhvrClientParm* parm);
/// Records of the pool taken now.
int32_t bhvrClientParm_TakenCount();
/// A client's end: its parameters go back to the pool when they came from it (ownsParm 1).
void bhvrClientParm_ReturnOwned(bhvrClient* client);

/// Fills a caller's record for a machine chosen by name at run time: a creator's machine (a copy
/// of its instance data read from `argument`, when it asks for some), "LuaUI" (`argument` kept),
/// else a state-machine image: a data block (a sized blob) of the current package, its
/// dependencies or the permanent package (selector = low byte of `argument`). ownsParm 1.
/// The record holds its instance data until bhvrClientParm_Release.
void bhvrClientParm_InitForName(bhvrClientParm* parm, const char* machineName, const void* argument);
/// Frees the HFSM instance data a record holds (kind 1) and clears it.
void bhvrClientParm_Release(bhvrClientParm* parm);

/// A code-written machine's client. Its memory comes from the HFSM client pool of its package's
/// heap and goes back there with it.
class bhvrHFSMClient final : public bhvrClient {
public:
    /// Init at once: without a creator at the parm's selector the client has no machine.
    bhvrHFSMClient(const bhvrClientParm* parm, goGameObject* owner, wadContext* home = nullptr);
    ~bhvrHFSMClient() override;

    bool HandleEvent(bhvrExecutor* executor, const bhvrEvent& event) override;
    /// The creator's machine when there is none, then Start with a BEHAVIOR_START event when
    /// there is no current state.
    void Init() override;
    /// Exit of the current state with an all-zero event, the machine deleted, flags cleared;
    /// then Init when asked.
    void Reset(bool reinitialise) override;
    int32_t FreesItself() const override { return 1; }
    const char* GetMachineName() const override;

    const bhvrClientParm* Parm() const { return static_cast<const bhvrClientParm*>(parameters); }
    /// The machine's instance data (the creator's size, read only), or null.
    const void* InstanceData() const { return parameters != nullptr ? Parm()->data : nullptr; }
    /// The package whose HFSM client pool gave the memory.
    wadContext* home;
};

/// The Lua user-interface machine: no states, every event goes to the UI scripts' sink.
class bhvrLuaUIClient final : public bhvrClient {
public:
    /// Becomes the live instance.
    bhvrLuaUIClient(const bhvrClientParm* parm, goGameObject* owner);
    /// Clears the live instance when it is this one.
    ~bhvrLuaUIClient() override;

    /// To the sink installed by the UI (nothing without one); false.
    bool HandleEvent(bhvrExecutor* executor, const bhvrEvent& event) override;
    int32_t FreesItself() const override { return 1; }
    const char* GetMachineName() const override { return "LuaUI"; }
    const char* GetCurrentStateName() const override { return "CurrentState"; }
};

/// The live UI client, or null.
bhvrLuaUIClient* bhvrLuaUIClient_Get();
/// The UI scripts' delivery of a machine event (machine index -1 for the UI client's own).
using bhvrUIEventSink = void (*)(const bhvrEvent& event, int32_t machineIndex);
void bhvrLuaUIClient_SetSink(bhvrUIEventSink sink);
/// A UI script state machine's receiver: the event and its machine index go to the sink; false.
bool LuaUIMachineEvtRcvr_Receive(int32_t machineIndex, const bhvrEvent& event);

/// The event-server receivers of the UI script's machines: receiver k serves machine k, its
/// events go to the sink with k, the live UI client's package current.
constexpr int32_t kLuaUIMachineReceiverCount = 64;
class LuaUIMachineEvtRcvr final : public evtReceiver {
public:
    /// The live UI client's behaviour context, or null.
    svrContextBase* OwnerContext() override;
    void Receive(const bhvrEvent& event) override;
};
/// Receiver k; null outside 0-63.
LuaUIMachineEvtRcvr* LuaUIMachineEvtRcvr_Get(int32_t machineIndex);

/// A client of the behaviour context (a bhvrContext) for a machine chosen by name at run time:
/// a record of the parameter pool filled by bhvrClientParm_InitForName, the client made and
/// attached (inactive) by the context. Null (the record given back) when it makes none.
bhvrClient* bhvrContext_CreateNamedClient(svrContextBase* behaviour, const char* machineName,
                                          const void* argument, goGameObject* owner);

/// Destroys a client made by bhvrContext::CreateClient: the kinds that free themselves return
/// their memory to where it came from; others are destroyed in place (the caller frees them).
/// True when the memory is gone.
bool bhvrClient_DestroySelf(bhvrClient* client);
