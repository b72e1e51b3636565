/*
 * Turns a machine name into a creation record, runs the clients built on such records and takes
 * both down again. bhvrClientParm_InitForName settles the kind, and a code-written client then
 * uses the record's selector to find its creator, make its machine and start it. Events enter
 * through Receive, which hands an immediate executor to the client's HandleEvent; user-interface
 * events end in one installed sink instead. The record pool, the live UI client and the sink are
 * file-wide state without locks. A client's parameters must outlive its machine, so destructors
 * give the record back last.
 */
#include "gameobjects/creatures/behaviour/bhvr_clients.h"

#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"
#include "gameobjects/creatures/behaviour/bhvr_executor.h"
#include "gameobjects/creatures/behaviour/hftb_registry.h"
#include "gameobjects/server/evt_server.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"

#include <cstring>

namespace {

bhvrLuaUIClient* g_liveUIClient = nullptr;
bhvrUIEventSink g_uiSink = nullptr;

bhvrEvent FrameworkEvent(int32_t number) {
    bhvrEvent event{};
    event.number = number;
    return event;
}

} // namespace

// The base kind

void bhvrClient::Shutdown() {
    if ((behaviourState & kBhvrClientStarted) != 0) return;
    // Set before the end event goes out, so a handler that calls Shutdown again returns at once
    // and the event is delivered a single time.
    behaviourState |= kBhvrClientStarted;
    (void)Receive(FrameworkEvent(kBhvrEventEnd));
    Stop();
}

bool bhvrClient::Receive(const bhvrEvent& event) {
    bhvrImmediateExecutor executor;
    return HandleEvent(&executor, event);
}

// True means this call ran Shutdown; a null client, or one whose kBhvrClientStarted bit is already
// set, gets no event and gives false.
bool bhvrClient_Start(bhvrClient* client) {
    if (client == nullptr || (client->behaviourState & kBhvrClientStarted) != 0) return false;
    client->Shutdown();
    return true;
}

void bhvrClient_Receive(goClient* behaviourClient, const bhvrEvent& event) {
    // The seam is asked before the null check, so it can take an event even when there is no
    // client. The cast below requires that any other goClient passed here really is a bhvrClient.
    if (goSeams_TakeBehaviourReceive(behaviourClient, event)) return;
    if (behaviourClient != nullptr) (void)static_cast<bhvrClient*>(behaviourClient)->Receive(event);
}

bool bhvrServer_QueueEvent(goGameObject* object, const bhvrEvent& event) {
    bool queued = false;
    if (goSeams_TakeBehaviourQueue(object, event, &queued)) return queued;
    return evtServer_QueueEvent(evtServer_Get(), object, event);
}

// Parameters

void bhvrClientParm_InitForName(bhvrClientParm* parm, const char* machineName, const void* argument) {
    if (parm == nullptr) return;
    *parm = bhvrClientParm{};
    parm->typeWord = kBhvrServerId;
    // Set on every record filled here, including a caller's own outside the pool, which is why
    // bhvrClientParm_ReturnOwned also checks the address.
    parm->ownsParm = 1;
    const uint8_t index = HFTB_FindCreator(machineName);
    parm->selector = static_cast<int8_t>(index);
    // Creators are tried first, so a creator's name wins over "LuaUI" or a data block of the same
    // name. The argument is copied and need not outlive the call; if the allocation fails, the
    // record is still of the HFSM kind, with null data.
    if (HFSMCreatorBase* creator = HFTB_GetCreator(index)) {
        const uint32_t size = creator->GetInstanceDataSize();
        if (size > 0 && argument != nullptr) {
            parm->data = Mem_GlobalAlloc(size, 8);
            if (parm->data != nullptr) std::memcpy(parm->data, argument, size);
        }
        parm->kind = kBhvrKindHFSM;
        return;
    }
    if (machineName != nullptr && std::strcmp(machineName, "LuaUI") == 0) {
        parm->data = const_cast<void*>(argument);
        parm->kind = kBhvrKindLuaUI;
        return;
    }
    // A data block of the current package's chain, a sized blob: its byte count, then the image.
    wadContext* package = wadCurrentContext();
    const auto* blob = machineName != nullptr && package != nullptr
                           ? static_cast<const uint8_t*>(wadContext::LookupDataByName(package, machineName))
                           : nullptr;
    if (blob != nullptr) {
        // The first four bytes are the count and the image starts at blob + 4. The image is not
        // copied, so the record points into the package's memory and the package must stay loaded
        // while the record is used.
        std::memcpy(&parm->dataBytes, blob, sizeof parm->dataBytes);
        parm->data = const_cast<uint8_t*>(blob + sizeof parm->dataBytes);
    }
    // At most 15 characters are copied into the zeroed 16-byte field, so it stays terminated; a
    // 20-character name keeps its first 15.
    if (machineName != nullptr) std::strncpy(parm->dataName, machineName, sizeof parm->dataName - 1);
    // The argument is a number carried in a pointer here: 0x103 gives selector 3. This kind is
    // also set when no blob was found, with data left null.
    parm->selector = static_cast<int8_t>(reinterpret_cast<uintptr_t>(argument) & 0xFF);
    parm->kind = kBhvrKindImage;
}

// The parameter pool: fixed records, a free stack of their indices.
namespace {
bhvrClientParm g_parmPool[kBhvrParmPoolSize];
int16_t g_parmFree[kBhvrParmPoolSize];
int32_t g_parmFreeCount = -1; // -1: not filled yet

// Fills the stack once, in descending order, so the first record taken is index 0. A count of 0
// means that all are taken and must not cause a refill; only -1 does.
void FillParmPool() {
    if (g_parmFreeCount >= 0) return;
    for (int32_t i = 0; i < kBhvrParmPoolSize; ++i)
        g_parmFree[i] = static_cast<int16_t>(kBhvrParmPoolSize - 1 - i);
    g_parmFreeCount = kBhvrParmPoolSize;
}
} // namespace

bhvrClientParm* bhvrClientParm_Take() {
    FillParmPool();
    if (g_parmFreeCount == 0) {
        tb::DebugPrintf("bhvrClientParm: all %d run-time behaviour records are taken\n", kBhvrParmPoolSize);
        return nullptr;
    }
    bhvrClientParm* parm = &g_parmPool[g_parmFree[--g_parmFreeCount]];
    *parm = bhvrClientParm{};
    return parm;
}

void bhvrClientParm_Give(bhvrClientParm* parm) {
    // The range test turns away null and records from elsewhere; a negative count means that
    // nothing has been taken yet.
    if (parm < g_parmPool || parm >= g_parmPool + kBhvrParmPoolSize || g_parmFreeCount < 0) return;
    // Must come before the record is cleared, which would lose the pointer to the instance data.
    bhvrClientParm_Release(parm);
    *parm = bhvrClientParm{};
    g_parmFree[g_parmFreeCount++] = static_cast<int16_t>(parm - g_parmPool);
}

int32_t bhvrClientParm_TakenCount() {
    return g_parmFreeCount < 0 ? 0 : kBhvrParmPoolSize - g_parmFreeCount;
}

void bhvrClientParm_ReturnOwned(bhvrClient* client) {
    if (client == nullptr || client->parameters == nullptr) return;
    auto* parm = const_cast<bhvrClientParm*>(static_cast<const bhvrClientParm*>(client->parameters));
    if (parm->ownsParm != 1 || parm < g_parmPool || parm >= g_parmPool + kBhvrParmPoolSize) return;
    // Cleared first, so the client no longer refers to a record that the next take may hand to
    // another client.
    client->parameters = nullptr;
    bhvrClientParm_Give(parm);
}

void bhvrClientParm_Release(bhvrClientParm* parm) {
    // Only the HFSM kind owns its data; image and LuaUI records borrow theirs. The pointer is
    // nulled afterwards, so a second release does nothing.
    if (parm == nullptr || parm->kind != kBhvrKindHFSM || parm->data == nullptr) return;
    Mem_GlobalFree(parm->data);
    parm->data = nullptr;
}

// Code-written machines

bhvrHFSMClient::bhvrHFSMClient(const bhvrClientParm* parm, goGameObject* owner, wadContext* homePackage)
    : bhvrClient(parm, owner), home(homePackage) {
    runningClient = this;
    Init();
}

bhvrHFSMClient::~bhvrHFSMClient() {
    // The machine goes first, while the parameters and their instance data still exist.
    ReleaseMachine();
    bhvrClientParm_ReturnOwned(this);
}

// Each step runs only if its result is missing, so a repeated call neither makes a second machine
// nor restarts a running one. Without a creator both stay null and HandleEvent answers false.
void bhvrHFSMClient::Init() {
    if (machine == nullptr && parameters != nullptr) {
        HFSMCreatorBase* creator = HFTB_GetCreator(Parm()->selector);
        if (creator != nullptr) machine = creator->CreateMachine(owner);
    }
    if (currentState == nullptr && machine != nullptr)
        currentState = machine->Start(this, FrameworkEvent(kBhvrEventStart));
}

bool bhvrHFSMClient::HandleEvent(bhvrExecutor* executor, const bhvrEvent& event) {
    if (executor == nullptr || machine == nullptr || currentState == nullptr || parameters == nullptr)
        return false;
    return executor->Execute(this, event);
}

void bhvrHFSMClient::Reset(bool reinitialise) {
    ReleaseMachine();
    // Also clears kBhvrClientStarted, so a later Shutdown sends the end event again. The
    // parameters are kept, and Init rebuilds from the same selector.
    behaviourState = 0;
    if (reinitialise) Init();
}

const char* bhvrHFSMClient::GetMachineName() const {
    HFSMCreatorBase* creator = parameters != nullptr ? HFTB_GetCreator(Parm()->selector) : nullptr;
    return creator != nullptr ? creator->GetName() : "";
}

// The user-interface machine

bhvrLuaUIClient::bhvrLuaUIClient(const bhvrClientParm* parm, goGameObject* owner) : bhvrClient(parm, owner) {
    g_liveUIClient = this;
}

bhvrLuaUIClient::~bhvrLuaUIClient() {
    // If a newer UI client has registered since, destroying this older one must leave that
    // registration alone.
    if (g_liveUIClient == this) g_liveUIClient = nullptr;
    bhvrClientParm_ReturnOwned(this);
}

bool bhvrLuaUIClient::HandleEvent(bhvrExecutor* executor, const bhvrEvent& event) {
    (void)executor;
    if (g_uiSink != nullptr) g_uiSink(event, -1);
    return false;
}

bhvrLuaUIClient* bhvrLuaUIClient_Get() {
    return g_liveUIClient;
}

void bhvrLuaUIClient_SetSink(bhvrUIEventSink sink) {
    g_uiSink = sink;
}

bool LuaUIMachineEvtRcvr_Receive(int32_t machineIndex, const bhvrEvent& event) {
    if (g_uiSink != nullptr) g_uiSink(event, machineIndex);
    return false;
}

namespace {
LuaUIMachineEvtRcvr g_machineReceivers[kLuaUIMachineReceiverCount];
} // namespace

// Receivers have no context of their own and borrow the live UI client's, looked up anew on each
// call.
svrContextBase* LuaUIMachineEvtRcvr::OwnerContext() {
    bhvrLuaUIClient* ui = bhvrLuaUIClient_Get();
    bhvrServer* server = bhvrServer_Get();
    return ui != nullptr && server != nullptr ? server->OwnerContext(ui) : nullptr;
}

void LuaUIMachineEvtRcvr::Receive(const bhvrEvent& event) {
    (void)LuaUIMachineEvtRcvr_Receive(static_cast<int32_t>(this - g_machineReceivers), event);
}

LuaUIMachineEvtRcvr* LuaUIMachineEvtRcvr_Get(int32_t machineIndex) {
    if (machineIndex < 0 || machineIndex >= kLuaUIMachineReceiverCount) return nullptr;
    return &g_machineReceivers[machineIndex];
}

bool bhvrClient_DestroySelf(bhvrClient* client) {
    if (client == nullptr) return true;
    if (auto* hfsm = dynamic_cast<bhvrHFSMClient*>(client)) {
        // Read before the destructor runs, because the member is gone by the time the pool needs
        // it.
        wadContext* home = hfsm->home;
        hfsm->~bhvrHFSMClient();
        bhvrHFSMClient_Free(hfsm, home);
        return true;
    }
    if (auto* ui = dynamic_cast<bhvrLuaUIClient*>(client)) {
        ui->~bhvrLuaUIClient();
        Mem_GlobalFree(ui);
        return true;
    }
    // Only the object ends here; false tells the caller that the memory is still theirs to free.
    client->~bhvrClient();
    return false;
}

// The class pool's row (generated/data_kinds.cpp) gives its blocks 8-byte alignment.
static_assert(alignof(bhvrHFSMClient) <= 8);
