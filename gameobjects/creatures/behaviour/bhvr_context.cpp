// The behaviour context's records and clients, and the server's broadcast.
#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"
#include "framework/pools/named_pool_registry.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/behaviour/bhvr_broadcast.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/behaviour/bhvr_executor.h"
#include "gameobjects/creatures/behaviour/bhvr_smi.h"
#include "gameobjects/creatures/behaviour/hftb_registry.h"
#include "gameobjects/detail/package_scope.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "resources/wad_chunk.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"

#include <cstring>
#include <new>

namespace {

// Tests bits 16 to 23 of the type word. 0x00010000 gives 1, a record already laid out as a
// parameter block; 0x01000000 gives 0, a record from which CreateClientParm has to build one.
bool IsRecordCopy(uint32_t typeWord) {
    return ((typeWord >> 16) & 0xFF) != 0;
}

// Event CONNECT/DISCONNECT through the receiver, then the owner's event hook.
void DeliverFrameworkEvent(bhvrClient* client, int32_t number) {
    bhvrEvent event{};
    event.number = number;
    (void)client->Receive(event);
    // The owner is read only after the client has handled the event, so its hook runs second and
    // sees what the machine has already done.
    goGameObject* owner = client->owner;
    if (owner != nullptr && owner->eventCallback != nullptr)
        owner->eventCallback(owner, event, owner->eventContext);
}

// Each machine name the pool registry knows counts one more use by the current heap.
void CountNameUses(HFSMCreatorBase* creator) {
    if (creator == nullptr) return;
    HeapZone* heap = Mem_GetCurrentHeap();
    if (heap == nullptr) return;
    for (uint32_t i = 0; i < creator->GetMachineNameCount(); ++i) {
        // Reset in each round, so a creator that writes nothing leaves 0 here and not the name of
        // the round before.
        uint64_t name = 0;
        creator->GetMachineName(&name, i);
        if (NamedPoolType* type = NamedPoolRegistry_Find(name)) type->AddCount(heap, 1);
    }
}

// Advanced by each broadcast that is not dropped, and stamped into the clients it reaches.
uint32_t g_broadcastSerial = 0;
// How many broadcasts are running inside one another. Less one, it is the innermost broadcast's
// index into a client's reachedSerial.
uint32_t g_broadcastDepth = 0;

} // namespace

// Turns a package record into a parameter block on the global heap, either by copying it whole or
// by building a bhvrClientParm from its name, option byte and instance data. Null means that
// nothing stays allocated. ReleaseClientParm is the counterpart and has to make the same choice
// between the two layouts.
svrClientParm* bhvrContext::CreateClientParm(const void* chunkHeader, const svrClientType* record) {
    if (chunkHeader == nullptr || record == nullptr) return nullptr;
    const auto* header = static_cast<const WadChunkHeader*>(chunkHeader);
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    const uint32_t length = header->length;
    // The type word picks the path below, so the record must be long enough to hold one before it
    // is read.
    if (length < sizeof(uint32_t)) {
        tb::DebugPrintf("bhvrContext: the behaviour record '%.71s' has %u bytes\n", header->name, length);
        return nullptr;
    }
    if (IsRecordCopy(record->typeWord)) {
        // Already a parameter record: a whole copy, owned by this context (ReleaseClientParm).
        // A short record is padded with zeros so that no reader runs past it.
        const size_t size = length > sizeof(bhvrClientParm) ? length : sizeof(bhvrClientParm);
        auto* copy = static_cast<uint8_t*>(Mem_GlobalAlloc(size, 16));
        if (copy == nullptr) return nullptr;
        std::memset(copy, 0, size);
        std::memcpy(copy, bytes, length);
        // Cleared after the copy, because the record's own bytes have just been written over this
        // field.
        reinterpret_cast<bhvrClientParm*>(copy)->ownsParm = 0;
        return reinterpret_cast<svrClientParm*>(copy);
    }
    // Besides refusing a cut-off record, this keeps the unsigned subtraction of the data offset
    // further down from wrapping to a huge length.
    if (length < kBhvrRecordDataOffset) {
        tb::DebugPrintf("bhvrContext: the behaviour record '%.71s' has %u bytes, fewer than %u\n",
                        header->name, length, kBhvrRecordDataOffset);
        return nullptr;
    }
    void* memory = Mem_GlobalAlloc(sizeof(bhvrClientParm), 16);
    if (memory == nullptr) return nullptr;
    auto* parm = new (memory) bhvrClientParm;
    // Kept as it was in the record: ReleaseClientParm tests this same word to tell a built block
    // from a copied one.
    parm->typeWord = record->typeWord;

    // One byte longer than the longest name and zeroed, so the text is terminated even when the
    // record fills its name field without a terminator.
    char name[kHftbNameLength + 1] = {};
    for (uint32_t i = 0; i < kHftbNameLength && i < kBhvrRecordNameBytes; ++i) {
        const char c = static_cast<char>(bytes[kBhvrRecordNameOffset + i]);
        if (c == '\0') break;
        name[i] = c;
    }
    uint8_t index = HFTB_FindCreator(name);
    // Name uses are counted only for a machine found under the record's own name; the fallback to
    // the default machine counts none.
    if (index != kHftbNone)
        CountNameUses(HFTB_GetCreator(index));
    else
        index = HFTB_FindCreator("DefaultHFSM");
    // The index is unsigned but stored in a signed byte: 200 is kept as -56. Readers have to cast
    // it back to uint8_t before comparing, as bhvrParallelExecutor does.
    parm->selector = static_cast<int8_t>(index);
    parm->kind = kBhvrKindHFSM;

    HFSMCreatorBase* creator = HFTB_GetCreator(index);
    // Without a creator the machine counts as having no instance data, and the block is made with
    // its data pointer left as constructed.
    const uint32_t size = creator != nullptr ? creator->GetInstanceDataSize() : 0;
    if (size > 0) {
        // The data must lie wholly inside the record. With 8 bytes behind the data offset and a
        // machine that needs 12, the record is refused.
        if (length - kBhvrRecordDataOffset < size) {
            tb::DebugPrintf("bhvrContext: the behaviour record '%.71s' holds %u bytes of instance data, "
                            "\"%s\" needs %u\n",
                            header->name, length - kBhvrRecordDataOffset, creator->GetName(), size);
            // The block was built by placement new on raw heap memory, so each failure path runs
            // the destructor by hand and then frees the memory.
            parm->~bhvrClientParm();
            Mem_GlobalFree(parm);
            return nullptr;
        }
        parm->data = Mem_GlobalAlloc(size, 8);
        if (parm->data == nullptr) {
            parm->~bhvrClientParm();
            Mem_GlobalFree(parm);
            return nullptr;
        }
        std::memcpy(parm->data, bytes + kBhvrRecordDataOffset, size);
    }
    parm->auxByte = bytes[kBhvrRecordOptionOffset];
    parm->ownsParm = 0;
    return parm;
}

// A copied record is one flat block and is simply freed. A built one goes through
// bhvrClientParm_Release first, and its own memory must go last because that call still reads it.
void bhvrContext::ReleaseClientParm(const void* chunkHeader, svrClientParm* clientParm) {
    (void)chunkHeader;
    if (clientParm == nullptr) return;
    if (!IsRecordCopy(clientParm->typeWord)) bhvrClientParm_Release(static_cast<bhvrClientParm*>(clientParm));
    Mem_GlobalFree(clientParm);
}

// The parameter's kind decides both the class and where its memory comes from: the package-based
// allocator, the global heap or this context's block pool. DestroyClient has to return the memory
// to the matching place. A null parameter is treated as the image kind and ends as a bare client
// from the pool.
svrClientList* bhvrContext::CreateClient(const svrClientParm* clientParm, void* owner) {
    auto* object = static_cast<goGameObject*>(owner);
    const auto* parm = static_cast<const bhvrClientParm*>(clientParm);
    const int32_t kind = parm != nullptr ? parm->kind : kBhvrKindImage;
    if (kind == kBhvrKindHFSM) {
        wadContext* package = object != nullptr ? goGameObject_GetPackageContext(object) : nullptr;
        // An object without a package, or no object at all, falls back to the package that is
        // current at the time of the call.
        if (package == nullptr) package = wadCurrentContext();
        void* block = bhvrHFSMClient_Alloc(package);
        if (block == nullptr) return nullptr;
        return new (block) bhvrHFSMClient(parm, object, package);
    }
    if (kind == kBhvrKindLuaUI) {
        void* memory = Mem_GlobalAlloc(sizeof(bhvrLuaUIClient), 16);
        return memory != nullptr ? new (memory) bhvrLuaUIClient(parm, object) : nullptr;
    }
    void* block = clientBlocks != nullptr ? Mem_PoolAlloc(clientBlocks) : nullptr;
    if (block == nullptr) return nullptr;
    // A parm that is no bhvrClientParm makes a bare client.
    if (parm == nullptr) return new (block) bhvrClient(clientParm, object);
    return new (block) bhvrSMIClient(parm, object);
}

bhvrClient* bhvrContext_CreateNamedClient(svrContextBase* behaviour, const char* machineName, const void* argument,
                                          goGameObject* owner) {
    // The cast gives null both for a null pointer and for a context of another class, so one test
    // covers the two.
    auto* context = dynamic_cast<bhvrContext*>(behaviour);
    if (context == nullptr || machineName == nullptr) return nullptr;
    bhvrClientParm* parm = bhvrClientParm_Take();
    if (parm == nullptr) return nullptr;
    bhvrClientParm_InitForName(parm, machineName, argument);
    svrClientList* made = context->AddClientToContext(parm, owner);
    if (made == nullptr) {
        // On failure no client holds the parameter, so it is handed back here; on success it stays
        // in use behind the new client.
        bhvrClientParm_Give(parm);
        return nullptr;
    }
    return static_cast<bhvrClient*>(made);
}

void bhvrContext::DestroyClient(svrClientList* client) {
    auto* behaviour = static_cast<bhvrClient*>(client);
    // False from bhvrClient_DestroySelf means that the memory is still to be returned, and it then
    // goes to the pool CreateClient drew it from.
    if (!bhvrClient_DestroySelf(behaviour)) Mem_PoolFree(clientBlocks, behaviour);
}

bool bhvrContext::CanActivateClient(svrClientList* client) {
    auto* behaviour = static_cast<bhvrClient*>(client);
    // Init comes before the connect event, so the machine is set up by the time it has to answer
    // one.
    behaviour->Init();
    DeliverFrameworkEvent(behaviour, kBhvrEventConnect);
    // Machines that wait for their object to be placed (the reactive one) hear the first
    // activation once; the owner's event hook hears only the connect.
    if ((behaviour->behaviourState & kBhvrClientConnected) == 0) {
        // The flag is set before the delivery, so an activation started from inside the handler
        // does not send the first-connect event again.
        behaviour->behaviourState |= kBhvrClientConnected;
        bhvrEvent first{};
        first.number = kBhvrEventFirstConnect;
        (void)behaviour->Receive(first);
    }
    return true;
}

bool bhvrContext::CanDeactivateClient(svrClientList* client) {
    auto* behaviour = static_cast<bhvrClient*>(client);
    // The machine and the owner's hook hear the disconnect while the client is still connected;
    // OnDisconnected follows once both are done.
    DeliverFrameworkEvent(behaviour, kBhvrEventDisconnect);
    behaviour->OnDisconnected();
    return true;
}

bool bhvrContext::CanRemoveClient(svrClientList* client) {
    static_cast<bhvrClient*>(client)->Shutdown();
    return true;
}

// Broadcasts

void bhvrServer_Broadcast(bhvrServer* server, bhvrExecutor* executor, const bhvrEvent& event) {
    if (server == nullptr || executor == nullptr) return;
    // The depth also indexes each client's reachedSerial, so this limit keeps that index below
    // kBhvrBroadcastDepth. It returns before the depth is raised and so leaves the count balanced.
    if (g_broadcastDepth >= kBhvrBroadcastDepth) {
        tb::DebugPrintf("bhvrServer: broadcast of event %d nested %u deep, dropped\n", event.number,
                        g_broadcastDepth);
        return;
    }
    // Each level of nesting keeps its own reached serial, so an inner broadcast neither hides
    // the outer one's clients nor lets it reach one twice.
    const uint32_t depth = g_broadcastDepth++;
    // On wrapping from 0xFFFFFFFF the serial goes to 1, not 0, so a stamp of 0 never matches a
    // broadcast.
    if (++g_broadcastSerial == 0) ++g_broadcastSerial;
    // A local copy, because a broadcast started by a handler moves the global on while this one is
    // still going.
    const uint32_t serial = g_broadcastSerial;
    svrContextArray& contexts = server->activeContexts;
    for (int32_t i = 0; i < contexts.count; ++i) {
        auto* context = static_cast<bhvrContext*>(contexts.entries[i]);
        if (context == nullptr || context->activeClientCount == 0) continue;
        // A context marked pausable is skipped when it is halted itself or when the global halt is
        // on; the others get the event regardless.
        if (context->pausable != 0 && (context->halted != 0 || svrHaltPausable != 0)) continue;
        // Makes the context's package current for as long as its clients are visited, and ends
        // with each pass of the loop.
        goPackageScope package(dynamic_cast<wadContext*>(context->ownerPackage));
        context->ForEachClient(
            [&](svrClientList* c) {
                auto* client = static_cast<bhvrClient*>(c);
                // Behaviours on objects linked below the owner get the event before the client
                // itself. The stamp is tested only afterwards, since that delivery may have
                // reached this very client.
                if (client->owner != nullptr) goGameObject_DeliverToLinkedBehaviours(executor, client->owner, event);
                if (client->reachedSerial[depth] == serial) return;
                // Stamped before the handler runs, so a delivery the handler makes at this level
                // does not come back to the client.
                client->reachedSerial[depth] = serial;
                (void)client->HandleEvent(executor, event);
            },
            false);
    }
    --g_broadcastDepth;
}

namespace {

// The objects attached under `object` (client list 1), deepest first, then their behaviour
// clients not reached yet in this broadcast.
void DeliverBelow(bhvrExecutor* executor, goGameObject* object, const bhvrEvent& event, uint32_t depth,
                  uint32_t serial, int32_t level) {
    // Bounds the recursion, so a very long chain of attached objects, or one that loops back, ends
    // here.
    if (level >= kGoLinkedDeliveryDepth) return;
    for (goClient* c = object->clientLists[0]; c != nullptr; c = c->objectLink) {
        auto* child = static_cast<goGameObject*>(c);
        // Going down before this child's own clients are visited is what gives the deepest-first
        // order.
        DeliverBelow(executor, child, event, depth, serial, level + 1);
        for (goClient* b = child->FirstClient(kBhvrClientListType); b != nullptr; b = b->objectLink) {
            auto* client = static_cast<bhvrClient*>(b);
            if (client->reachedSerial[depth] == serial) continue;
            client->reachedSerial[depth] = serial;
            (void)client->HandleEvent(executor, event);
        }
    }
}

} // namespace

void goGameObject_DeliverToLinkedBehaviours(bhvrExecutor* executor, goGameObject* object, const bhvrEvent& event) {
    // Outside a broadcast there is no level whose stamps could be compared, so nothing is
    // delivered.
    if (executor == nullptr || object == nullptr || g_broadcastDepth == 0) return;
    DeliverBelow(executor, object, event, g_broadcastDepth - 1, g_broadcastSerial, 0);
}

int32_t bhvrContext_GetNamedValue(bhvrContext* context, const char* name, uint64_t* out, int32_t element) {
    if (context == nullptr || name == nullptr) return kBhvrTypeNone;
    int32_t type = kBhvrTypeNone;
    context->ForEachClient(
        [&](svrClientList* c) {
            // The first client that knows the name decides the type and fills the output. The walk
            // cannot be stopped, so the later clients are visited but not asked.
            if (type == kBhvrTypeNone) type = static_cast<bhvrClient*>(c)->ReadNamedValue(nullptr, name, out, element);
        },
        false);
    return type;
}

int32_t bhvrServer_GetNamedValue(bhvrServer* server, const char* name, uint64_t* out, int32_t element) {
    if (server == nullptr) return kBhvrTypeNone;
    svrContextArray& contexts = server->activeContexts;
    for (int32_t i = 0; i < contexts.count; ++i) {
        // Contexts are asked in array order and the first hit wins. A null entry is answered with
        // kBhvrTypeNone by the callee, so the search moves on.
        const int32_t type =
            bhvrContext_GetNamedValue(static_cast<bhvrContext*>(contexts.entries[i]), name, out, element);
        if (type != kBhvrTypeNone) return type;
    }
    return kBhvrTypeNone;
}

void bhvrServer_BroadcastImmediate(bhvrServer* server, const bhvrEvent& event) {
    // May live on the stack: this executor handles each event inside Execute and nothing refers to
    // it once the broadcast returns.
    bhvrImmediateExecutor executor;
    bhvrServer_Broadcast(server, &executor, event);
}

bool bhvrServer_ReachedInBroadcast(const bhvrClient* client) {
    return client != nullptr && g_broadcastDepth > 0 &&
           client->reachedSerial[g_broadcastDepth - 1] == g_broadcastSerial;
}

// Runs Init on the clients of both active and inactive contexts. CanActivateClient calls Init too,
// so a client can get it here first and again on its activation.
void bhvrServer_RunImmediate(bhvrServer* server) {
    if (server == nullptr) return;
    wadContext* package = wadCurrentContext();
    for (svrContextArray* array : {&server->activeContexts, &server->inactiveContexts})
        for (int32_t i = 0; i < array->count; ++i) {
            auto* context = static_cast<bhvrContext*>(array->entries[i]);
            // With a current package only that package's contexts are visited; with none, all of
            // them are.
            if (context == nullptr || (package != nullptr && context->ownerPackage != package)) continue;
            context->ForEachClient([](svrClientList* c) { static_cast<bhvrClient*>(c)->Init(); }, true);
        }
}
