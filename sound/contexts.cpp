#include "sound/contexts.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"
#include "resources/dc/dc_client.h"
#include "resources/external_file_loader.h"
#include "resources/wad_chunk.h"
#include "resources/wad_context.h"
#include "resources/wad_package.h"
#include "resources/wad_server.h"
#include "sound/banks.h"
#include "sound/builtin_emitters.h"
#include "sound/sound_seams.h"
#include "sound/sound_server.h"
#include "sound/spatial_clients.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace sound::wwise {
namespace {

using EmitterParm = dc::ClientBase::ClientParmBase;

void FreeParm(EmitterParm* parm);

wadContext* CurrentPackage() {
    wadServer* wads = wadServer_Get();
    return wads != nullptr ? wads->CurrentWad() : nullptr;
}

} // namespace

// An emitter parm and the link of its context's list (the parm first: the loader holds it).
struct Context::OwnedParm {
    EmitterParm parm;
    OwnedParm* next = nullptr;
};

namespace {
void FreeParm(EmitterParm* parm) {
    ScopedHeap outside(nullptr);
    dc::ReleaseClientParm(parm);
    parm->~EmitterParm();
    Mem_GlobalFree(parm); // the parm is the first member of its OwnedParm block
}
} // namespace

const void* FindLevelSound(wadContext* package) {
    return wadContext::GetAssetOfType(package, kAssetLevelSound, 0);
}

namespace {

// Package data is outside data: its region array and their texts must lie in the data block
// that holds the record (a pointer the package's fixups did not patch lies elsewhere).
bool Inside(const WadPackage* p, const void* at, uint64_t bytes) {
    const auto* b = static_cast<const uint8_t*>(at);
    return b >= p->data && b <= p->data + p->dataSize &&
           bytes <= static_cast<uint64_t>(p->data + p->dataSize - b);
}
bool TextInside(const WadPackage* p, const char* text) {
    if (text == nullptr) return true;
    if (!Inside(p, text, 1)) return false;
    const auto* end = p->data + p->dataSize;
    return std::memchr(text, 0, static_cast<size_t>(end - reinterpret_cast<const uint8_t*>(text))) != nullptr;
}

} // namespace

bool LevelSoundHoldsUp(wadContext* package, const void* levelSound) {
    if (package == nullptr || levelSound == nullptr) return false;
    for (const WadPackage* p = package->packages; p != nullptr; p = p->nextInWad) {
        if (!p->HoldsAddress(levelSound)) continue;
        if (!Inside(p, levelSound, sizeof(dc::tLevelSound))) return false;
        dc::tLevelSound record;
        std::memcpy(&record, levelSound, sizeof record);
        const uint32_t n = record.Regions.Count();
        if (n == 0) return true;
        const dc::tWwiseRegion* regions = record.Regions.Data();
        if (n > LevelSoundRegions::kMaxRegions ||
            reinterpret_cast<uintptr_t>(regions) % alignof(dc::tWwiseRegion) != 0 ||
            !Inside(p, regions, uint64_t{n} * sizeof(dc::tWwiseRegion)))
            return false;
        for (uint32_t i = 0; i < n; ++i)
            if (!TextInside(p, regions[i].Name) || !TextInside(p, regions[i].Environment)) return false;
        return true;
    }
    return false;
}

namespace {

// The client pools' blocks, in the package's tracked-pool order.
struct PoolShape {
    uint32_t size;
    uint32_t alignment;
};
constexpr uint32_t Aligned16(size_t a) {
    return a > 16 ? static_cast<uint32_t>(a) : 16u;
}
constexpr PoolShape kPoolShapes[Context::kPoolCount] = {
    {sizeof(WwiseEmitter), Aligned16(alignof(WwiseEmitter))},
    {sizeof(WwisePortalClient), Aligned16(alignof(WwisePortalClient))},
    {sizeof(WwiseGraphClient), Aligned16(alignof(WwiseGraphClient))},
    {sizeof(WwisePositionClient), Aligned16(alignof(WwisePositionClient))},
};
constexpr uint32_t kPoolGrowth = 16;

template <class T, class... A> T* NewInPool(MemPool* pool, A&&... args) {
    if (pool == nullptr) return new T(std::forward<A>(args)...);
    void* block = Mem_PoolAlloc(pool);
    if (block == nullptr) {
        tb::DebugPrintf("sound: a client pool has no room for one more client\n");
        return nullptr;
    }
    return new (block) T(std::forward<A>(args)...);
}

template <class T> void DeleteInPool(MemPool* pool, T* client) {
    if (pool == nullptr || !Mem_PoolOwns(pool, client)) {
        delete client;
        return;
    }
    client->~T();
    Mem_PoolFree(pool, client);
}

} // namespace

void Context::TakePools() {
    // Each context keeps its own pools, in the heap its clients were made from before: a
    // package's tracked pools go with the package, and a package can go before its sound
    // contexts (ForgetPackage), which still destroy their clients then.
    HeapZone* heap = Mem_GetCurrentHeap();
    for (uint32_t i = 0; i < kPoolCount; ++i)
        pools[i] = heap != nullptr ? Mem_CreatePool(heap, kPoolShapes[i].size, 0, kPoolGrowth,
                                                    kPoolShapes[i].alignment, 0, 0)
                                   : nullptr;
    ownsPools = true;
}

Context::Context(const svrMultiClientParm* contextParm) : svrContext(contextParm), package(CurrentPackage()) {
    TakePools();
    if (package == nullptr) return;
    auto* wadSound = static_cast<WwiseWadContext*>(package->soundBankContext);
    if (wadSound == nullptr || wadSound == this || wadSound->levelSound != nullptr) return;
    wadSound->levelSound = FindLevelSound(package);
    if (wadSound->levelSound == nullptr) return;
    if (!LevelSoundHoldsUp(package, wadSound->levelSound)) {
        tb::DebugPrintf(
            "sound: package '%s' has a LevelSound record that does not hold up; no regions made\n",
            package->ChunkName());
        return;
    }
    ScopedHeap outside(nullptr);
    wadSound->regions = new LevelSoundRegions(wadSound->levelSound, package->registry);
}

namespace {

// The data-component record kinds and the schema type each must hold.
struct RecordKind {
    uint8_t kind;
    int32_t type;
    uint32_t size;
    bool needsData; // graphs and portals read their record from the start
};
constexpr RecordKind kRecordKinds[] = {
    {kSoundClientEmitter, dc::TypeNumberOf<tSoundEmitter>::value, sizeof(tSoundEmitter), false},
    {kSoundClientPortal, dc::TypeNumberOf<dc::tSoundPortal>::value, sizeof(dc::tSoundPortal), true},
    {kSoundClientPosition, dc::TypeNumberOf<dc::tSoundPosition>::value, sizeof(dc::tSoundPosition), false},
    {kSoundClientGraph, dc::TypeNumberOf<dc::tSoundGraph>::value, sizeof(dc::tSoundGraph), true},
};

const RecordKind* RecordKindOf(uint8_t kind) {
    for (const RecordKind& k : kRecordKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

// The parm's copy of the record: its pointers land inside it, but a text need not end there.
struct DataBlock {
    const char* begin;
    const char* end;
    bool Holds(const char* text) const {
        if (text == nullptr) return true;
        return text >= begin && text < end &&
               std::memchr(text, 0, static_cast<size_t>(end - text)) != nullptr;
    }
    template <class Ref>
    bool HoldsAll(const dc::Array<Ref>& refs, const char* Ref::*name, const char* Ref::*guid) const {
        for (uint32_t i = 0; i < refs.Count(); ++i)
            if (!Holds(refs.Data()[i].*name) || !Holds(refs.Data()[i].*guid)) return false;
        return true;
    }
};

// A graph's arrays, and every text a graph or portal record's references name (read when they
// are resolved).
bool RecordTextsHoldUp(uint8_t kind, const EmitterParm* parm) {
    const auto* data = static_cast<const char*>(parm->defaultData);
    const uint32_t bytes = std::max({parm->defaultLength, parm->dataSize, RecordKindOf(kind)->size});
    const DataBlock block{data, data + bytes};
    if (kind == kSoundClientPortal) {
        const auto* portal = reinterpret_cast<const dc::tSoundPortal*>(data);
        for (const dc::tSoundZoneReference& ref : portal->Connections)
            if (!block.Holds(ref.ObjectName) || !block.Holds(ref.GameObjectGUID)) return false;
        return block.Holds(portal->Curve1) && block.Holds(portal->Curve2) &&
               block.Holds(portal->PositionalCurve);
    }
    if (kind == kSoundClientGraph) {
        const auto* graph = reinterpret_cast<const dc::tSoundGraph*>(data);
        // Its arrays are read only once their counts and alignment hold up.
        if (!SoundGraphRecordValid(graph)) return false;
        using Zone = dc::tSoundZoneReference;
        using Portal = dc::tSoundPortalReference;
        using Link = dc::tSoundLinkReference;
        return block.HoldsAll(graph->Zones, &Zone::ObjectName, &Zone::GameObjectGUID) &&
               block.HoldsAll(graph->Portals, &Portal::PortalName, &Portal::PortalGUID) &&
               block.HoldsAll(graph->Links, &Link::LinkName, &Link::LinkGUID);
    }
    return true;
}

} // namespace

svrClientParm* Context::CreateClientParm(const void* chunkHeader, const svrClientType* record) {
    if (record == nullptr || record->Kind() == kSoundClientBank) return nullptr;
    const RecordKind* kind = RecordKindOf(record->Kind());
    if (kind == nullptr || chunkHeader == nullptr) {
        // Regions come from the package's "LevelSound" record, not from records of their own.
        tb::DebugPrintf("sound: a client record of kind %u is not made\n", record->Kind());
        return nullptr;
    }
    ScopedHeap outside(nullptr);
    void* memory = Mem_GlobalAlloc(sizeof(OwnedParm), 16);
    if (memory == nullptr) return nullptr;
    auto* owned = new (memory) OwnedParm;
    EmitterParm* parm = &owned->parm;
    const bool made = dc::InitClientParm(parm, static_cast<const WadChunkHeader*>(chunkHeader), record);
    // Default data shorter than the type would be read past the package's bytes.
    const bool dataHolds = parm->defaultData != nullptr ? parm->dataSize >= kind->size : !kind->needsData;
    if (!made || parm->typeIndex != static_cast<uint32_t>(kind->type) || !dataHolds) {
        if (made)
            tb::DebugPrintf("sound: a client record of kind %u holds schema type %u (%u bytes)\n", kind->kind,
                            parm->typeIndex, parm->dataSize);
        FreeParm(parm);
        return nullptr;
    }
    if (kind->needsData && !RecordTextsHoldUp(kind->kind, parm)) {
        tb::DebugPrintf("sound: '%s': the kind %u record's arrays or texts do not hold up; not made\n",
                        parm->name != nullptr ? parm->name : "", kind->kind);
        FreeParm(parm);
        return nullptr;
    }
    owned->next = parms_;
    parms_ = owned;
    return parm;
}

void Context::ReleaseClientParm(const void*, svrClientParm* clientParm) {
    if (clientParm == nullptr || RecordKindOf(clientParm->Kind()) == nullptr) return;
    for (OwnedParm** link = &parms_; *link != nullptr; link = &(*link)->next) {
        if (&(*link)->parm != clientParm) continue;
        OwnedParm* found = *link;
        *link = found->next;
        FreeParm(&found->parm);
        return;
    }
}

namespace {
// While every context goes at once, a client of one context may have been made from a parm
// another context owns: the parms wait here until the last client is gone.
bool g_holdParms = false;
Context::OwnedParm* g_heldParms = nullptr;
} // namespace

void Context::HoldParms(bool hold) {
    g_holdParms = hold;
    if (hold) return;
    while (g_heldParms != nullptr) {
        OwnedParm* next = g_heldParms->next;
        FreeParm(&g_heldParms->parm);
        g_heldParms = next;
    }
}

Context::~Context() {
    // The clients went before (the server releases a context's clients first).
    if (ownsPools)
        for (MemPool*& pool : pools) {
            if (pool != nullptr) Mem_DestroyPool(pool);
            pool = nullptr;
        }
    while (parms_ != nullptr) {
        OwnedParm* next = parms_->next;
        if (g_holdParms) {
            parms_->next = g_heldParms;
            g_heldParms = parms_;
        } else {
            FreeParm(&parms_->parm);
        }
        parms_ = next;
    }
}

svrClientList* Context::CreateClient(const svrClientParm* clientParm, void* owner) {
    // A bank is a record, not a client object.
    if (clientParm == nullptr) return nullptr;
    const auto* parm = static_cast<const EmitterParm*>(clientParm);
    auto* object = static_cast<goGameObject*>(owner);
    switch (clientParm->Kind()) {
    case kSoundClientEmitter:
        return NewInPool<WwiseEmitter>(pools[kPoolEmitters], parm, object, &instances);
    case kSoundClientPortal:
        return NewInPool<WwisePortalClient>(pools[kPoolPortals], parm, object, package);
    case kSoundClientPosition:
        return NewInPool<WwisePositionClient>(pools[kPoolPositions], parm, object);
    case kSoundClientGraph:
        return NewInPool<WwiseGraphClient>(pools[kPoolGraphs], parm, object, package);
    default:
        return nullptr;
    }
}

void Context::DestroyClient(svrClientList* client) {
    if (client == nullptr) return;
    switch (client->Kind()) {
    case kSoundClientEmitter:
        if (client == DefaultEmitter()) SetDefaultEmitter(nullptr);
        DeleteInPool(pools[kPoolEmitters], static_cast<WwiseEmitter*>(client));
        break;
    case kSoundClientPortal:
        DeleteInPool(pools[kPoolPortals], static_cast<WwisePortalClient*>(client));
        break;
    case kSoundClientPosition:
        DeleteInPool(pools[kPoolPositions], static_cast<WwisePositionClient*>(client));
        break;
    case kSoundClientGraph: {
        auto* graph = static_cast<WwiseGraphClient*>(client);
        // A graph that goes while active leaves its slot and the emitters' zones first.
        if (auto* server = GetServer()) RemoveActiveGraph(server, graph);
        DeleteInPool(pools[kPoolGraphs], graph);
        break;
    }
    default:
        break;
    }
}

bool Context::CanActivateClient(svrClientList* client) {
    if (client != nullptr && client->Kind() == kSoundClientGraph)
        if (auto* server = GetServer()) RegisterActiveGraph(server, static_cast<WwiseGraphClient*>(client));
    return true;
}

bool Context::CanDeactivateClient(svrClientList* client) {
    if (client != nullptr && client->Kind() == kSoundClientGraph)
        if (auto* server = GetServer()) RemoveActiveGraph(server, static_cast<WwiseGraphClient*>(client));
    return true;
}

void Context::UpdateClient(svrClientList* client, void*) {
    if (client == nullptr) return;
    if (client->Kind() == kSoundClientPortal)
        static_cast<WwisePortalClient*>(client)->FrameUpdate(GraphResolverNow());
    else if (client->Kind() == kSoundClientGraph)
        static_cast<WwiseGraphClient*>(client)->FrameUpdate(GraphResolverNow());
}

namespace {
// The package forgets its bank context, and the context its package, when the package goes first.
void ForgetPackage(void* user) {
    auto* gone = static_cast<wadContext*>(user);
    if (auto* context = static_cast<WwiseWadContext*>(gone->soundBankContext)) {
        context->package = nullptr;
        // The regions' records and registry go with the package.
        if (context->regions != nullptr) {
            for (uint32_t i = 0; i < context->regions->count; ++i)
                context->regions->clients[i]->registry = nullptr;
            ScopedHeap outside(nullptr);
            delete context->regions;
            context->regions = nullptr;
        }
    }
    gone->soundBankContext = nullptr;
}
} // namespace

WwiseWadContext::WwiseWadContext(const svrMultiClientParm* contextParm) : Context(contextParm) {
    if (package != nullptr && !package->AddReleaseHook(&ForgetPackage, package))
        tb::DebugPrintf("sound: package '%s' has no room for one more release hook\n", package->ChunkName());
}

WwiseWadContext::~WwiseWadContext() {
    if (regions != nullptr) {
        ScopedHeap outside(nullptr);
        delete regions;
    }
    if (package != nullptr && package->soundBankContext == this) package->soundBankContext = nullptr;
}

svrClientParm* WwiseWadContext::CreateClientParm(const void* chunkHeader, const svrClientType* record) {
    if (record == nullptr || record->Kind() != kSoundClientBank)
        return Context::CreateClientParm(chunkHeader, record);
    // The loader's header: its marks tell the loader the block is ours now.
    auto* header = static_cast<WadChunkHeader*>(const_cast<void*>(chunkHeader));
    if (header == nullptr) return nullptr;
    void* block = const_cast<svrClientType*>(record);
    // The kit reads the bank in place until it is unloaded. Only a payload the loader hands
    // over (its own heap block, not adopted yet) may stay where it is; any other (the reused
    // static buffer, a caller's buffer) is copied outside every heap first, where only the
    // bank's unloader frees it: the current heap may be a scope's that goes before the
    // package's unload list runs.
    const bool handedOver = (header->flags & kWadChunkFlagLoaderOwned) != 0 &&
                            (header->flags & kWadChunkFlagAdopted) == 0 &&
                            !ExternalFileLoader_IsReusedBuffer(block);
    const bool copied = !handedOver;
    if (copied) {
        ScopedHeap outside(nullptr);
        void* copy = Mem_GlobalAlloc(header->length, 16);
        if (copy == nullptr) {
            tb::DebugPrintf("sound: no memory for a bank record of %u bytes\n", header->length);
            return nullptr;
        }
        std::memcpy(copy, block, header->length);
        block = copy;
    }
    uint16_t marks = header->flags;
    SoundBankRecord* kept = LoadPackageBank(package, block, header->length, &marks, header->length);
    if (!copied)
        header->flags = marks;
    else if (kept == nullptr)
        Mem_GlobalFree(block);
    return reinterpret_cast<svrClientParm*>(kept);
}

} // namespace sound::wwise
