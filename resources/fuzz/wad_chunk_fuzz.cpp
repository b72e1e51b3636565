// libFuzzer target of the chunk reader: each input is streamed as an embedded package through
// the loader and every handler, then whatever it built is released. Handlers see each payload
// in a buffer of exactly its length, so that the address sanitiser catches a read past it.
// Client records of server 9 become data-component parms; each one that is made gets a client
// of its type for a moment: a read of the whole type, one write of a field by name, the end.
// Parms and clients live outside the engine heaps, so that the sanitiser sees their bounds.
// Sound records reach the sound server: bank records go to the kit, a "LevelSound" record's
// regions become region clients, each emitter gets a WwiseEmitter that runs one update, and
// each portal and graph record gets its client, which resolves its references and sets up.
// Decal records reach the decal server: each one an object brings gets its decal, linked to
// what its children hold, and one server update records it.
// Script chunk records go through the Lua host's callback, and each one registered is loaded
// (never run) into a VM on a heap of its own. Game-object records reach the game-object server:
// each package gets a pool, and what its default GUID holds is made once it has loaded.
#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_config.h"
#include "core/memory/mem_startup.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/text/hash_id_tree.h"
#include "core/text/string_hash.h"
#include "core/threads/thread.h"
#include "core/threads/thread_init.h"
#include "framework/schema/schema.h"
#include "framework/server/svr_context.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_multi_context.h"
#include "gameobjects/server/go_package_hooks.h"
#include "gameobjects/server/go_server.h"
#include "gameplay/camera/camera_targets.h"
#include "lua/clients/lua_plain_client.h"
#include "lua/clients/lua_script_chunk.h"
#include "lua/lua_api.h"
#include "lua/lua_heap.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/scene/ren_decal_server.h"
#include "resources/dc/dc_client.h"
#include "resources/detail/loader_state.h"
#include "resources/external_file_loader.h"
#include "resources/fuzz/wad_chunk_fuzz_clients.h"
#include "resources/name_registry.h"
#include "resources/wad_context.h"
#include "resources/wad_finish.h"
#include "resources/wad_server.h"
#include "shim/soundkit/test_view.h"
#include "sound/banks.h"
#include "sound/contexts.h"
#include "sound/emitter.h"
#include "sound/sound_server.h"
#include "sound/spatial_clients.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

using DcParm = dc::ClientBase::ClientParmBase;

constexpr int32_t kDcServerId = 9;

// A client of every type number (wad_chunk_fuzz_clients.h).
dc::ClientBase* MakeClientOfType(uint32_t type, const DcParm* parm) {
    static const std::array<const wad_chunk_fuzz::ClientMaker*, wad_chunk_fuzz::kClientParts> parts = {
        wad_chunk_fuzz::ClientMakersPart0(), wad_chunk_fuzz::ClientMakersPart1(),
        wad_chunk_fuzz::ClientMakersPart2(), wad_chunk_fuzz::ClientMakersPart3()};
    return parts[type / wad_chunk_fuzz::kClientsPerPart][type % wad_chunk_fuzz::kClientsPerPart](parm);
}

volatile uint8_t g_sink;

// Reads what code of the type may read, then writes one field that the type has.
void TouchClient(dc::ClientBase* client, const DcParm* parm, const svrClientType* record) {
    const dc::TypeDesc& type = dc::g_TypeTable[parm->typeIndex];
    const auto read = [&] {
        const auto* bytes = static_cast<const uint8_t*>(client->GetData());
        uint8_t sum = 0;
        for (uint32_t i = 0; i < type.size; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
        g_sink = sum;
    };
    read();
    if (type.fieldCount <= 0) return;
    // The record's aux index picks the field and its transform gives the value.
    uint16_t pick;
    std::memcpy(&pick, reinterpret_cast<const uint8_t*>(record) + 16, sizeof pick);
    const dc::FieldDesc& field = dc::g_FieldTable[type.firstField + pick % type.fieldCount];
    dc::TextValueRecord value{};
    std::memcpy(&value.record.value, reinterpret_cast<const uint8_t*>(record) + 24, 16);
    value.more[sizeof value.more - 1] = '\0';
    value.record.nameHash = StringHash64NoCase(field.flatName);
    if (field.enumKind == dc::kEK_Flags && field.enumIndex >= 0) {
        const dc::EnumDesc& flags = dc::g_EnumTable[field.enumIndex];
        if (flags.valueCount > 0)
            value.record.nameHash = StringHash64NoCase(dc::g_EnumValues[flags.firstValue].shortName);
    }
    (void)client->CreateData(value.record);
    read();
}

class DcContext : public svrContext<svrListContainer> {
public:
    using svrContext::svrContext;
    svrClientParm* CreateClientParm(const void*, const svrClientType*) override { return nullptr; }
    svrClientList* CreateClient(const svrClientParm*, void*) override { return nullptr; }
    void DestroyClient(svrClientList* client) override { delete client; }
};

/// Makes data-component parms from client records, as a component server does.
class DcServer : public svrMultiContext {
public:
    DcServer() : svrMultiContext(kDcServerId) {}
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override {
        if (record == nullptr || record->IsContext())
            return svrMultiContext::CreateClientParm(chunkHeader, record);
        ScopedHeap outside(nullptr);
        auto* parm = new (Mem_GlobalAlloc(sizeof(DcParm), 16)) DcParm;
        if (!dc::InitClientParm(parm, static_cast<const WadChunkHeader*>(chunkHeader), record)) {
            dc::ReleaseClientParm(parm);
            Mem_GlobalFree(parm);
            return nullptr;
        }
        parms.push_back(parm);
        if (parm->typeIndex < uint32_t(dc::kTypeCount)) {
            dc::ClientBase* client = MakeClientOfType(parm->typeIndex, parm);
            TouchClient(client, parm, record);
            // An odd animation channel count keeps the client through the end of the load, so
            // that the package fills its links.
            if ((parm->animChannelCount & 1) != 0)
                kept.push_back(client);
            else
                delete client;
        }
        return parm;
    }
    /// After the load: reads the kept clients' data and links, and ends them.
    void EndKeptClients() {
        ScopedHeap outside(nullptr);
        for (dc::ClientBase* client : kept) {
            const auto* bytes = static_cast<const uint8_t*>(client->GetData());
            uint8_t sum = 0;
            for (uint32_t i = 0; i < dc::g_TypeTable[client->parm->typeIndex].size; ++i)
                sum = static_cast<uint8_t>(sum + bytes[i]);
            for (uint32_t i = 0; client->links != nullptr && i < client->parm->linkCount; ++i)
                sum = static_cast<uint8_t>(sum + (client->links[i] != nullptr ? 1 : 0));
            g_sink = sum;
            delete client;
        }
        std::vector<dc::ClientBase*>().swap(kept);
    }
    svrContextBase* NewContext(const svrMultiClientParm* parm, void*) override {
        ScopedHeap outside(nullptr);
        return new DcContext(parm);
    }
    void DeleteContext(svrContextBase* context) override { delete static_cast<DcContext*>(context); }

    /// After the packages went: what the parms held.
    void ReleaseParms() {
        ScopedHeap outside(nullptr);
        for (DcParm* parm : parms) {
            dc::ReleaseClientParm(parm);
            Mem_GlobalFree(parm);
        }
        std::vector<DcParm*>().swap(parms); // nothing of an input outlives it
    }

    std::vector<DcParm*> parms;
    std::vector<dc::ClientBase*> kept;
};

/// The sound server: bank records go to the kit, and each emitter record it makes a parm of
/// gets an emitter at once, which runs one update after the load and ends.
class FuzzSoundServer : public sound::wwise::Server {
public:
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override {
        // The package's sound context, as its level's context tree would make it.
        if (record != nullptr && !record->IsContext() && GetCurrentContext() == nullptr) OpenContext();
        svrClientParm* parm = Server::CreateClientParm(chunkHeader, record);
        if (parm == nullptr || parm->IsContext() || parm->Kind() < sound::wwise::kSoundClientEmitter ||
            parm->Kind() == sound::wwise::kSoundClientRegion)
            return parm;
        auto* context = static_cast<sound::wwise::Context*>(GetCurrentContext());
        ScopedHeap outside(nullptr);
        if (svrClientList* client = context->CreateClient(parm, nullptr)) made.push_back({context, client});
        return parm;
    }
    // A context can go during the load (a refused package takes its contexts): its clients go
    // with it, so none of them is run after.
    void DeleteContext(svrContextBase* context) override {
        std::erase_if(
            made, [context](const Made& m) { return static_cast<svrContextBase*>(m.context) == context; });
        Server::DeleteContext(context);
    }
    void OpenContext() {
        ScopedHeap outside(nullptr);
        svrMultiClientParm parm;
        parm.typeWord = sound::wwise::kSoundServerId | kSvrContextBit | kSvrDataComponentBit;
        svrClient* context = Create(&parm, nullptr);
        if (context == nullptr) return;
        PushContext(static_cast<svrContextBase*>(context));
        pushed = true;
        // A second context, as a level's tree makes one: it makes the "LevelSound" regions.
        (void)Create(&parm, nullptr);
    }
    /// After the load: the finished banks register, every emitter updates once, then ends.
    void RunEmitters() {
        if (pushed) PopContext();
        pushed = false;
        soundkit::test::Drain();
        sound::wwise::ProcessFinishedBankLoads();
        ScopedHeap outside(nullptr);
        tb::DebugPrintf("wad_chunk_fuzz: %zu sound clients, %u banks waiting\n", made.size(),
                        sound::wwise::PendingBankCount());
        // Graphs and portals resolve their references (texts read) and set up, twice.
        sound::wwise::SetGraphResolver(FuzzResolver());
        for (int pass = 0; pass < 2; ++pass)
            for (const Made& m : made)
                if (m.client->Kind() != sound::wwise::kSoundClientEmitter)
                    m.context->UpdateClient(m.client, nullptr);
        for (const Made& m : made) {
            if (m.client->Kind() == sound::wwise::kSoundClientGraph)
                (void)m.context->CanActivateClient(m.client);
            if (m.client->Kind() != sound::wwise::kSoundClientEmitter) continue;
            auto* emitter = static_cast<sound::wwise::WwiseEmitter*>(m.client);
            emitter->PostEventByName(emitter->startEvents[0], 0);
            sound::wwise::UpdateEmitter(emitter);
        }
        Update(nullptr);
        for (const Made& m : made) m.context->DestroyClient(m.client);
        sound::wwise::SetGraphResolver({});
        std::vector<Made>().swap(made);
    }

    struct Made {
        sound::wwise::Context* context;
        svrClientList* client;
    };
    // Zones by the hash of their object's name; every portal reference names the first portal.
    static sound::wwise::GraphResolver FuzzResolver() {
        sound::wwise::GraphResolver r;
        r.zone = [](const sound::wwise::ResolveScope&, const dc::tSoundZoneReference& ref, uint64_t* object,
                    int32_t* sub, sound::wwise::WwiseRegionClient** region) {
            if (ref.ObjectName == nullptr || ref.GameObjectGUID == nullptr) return false;
            *object = StringHash64NoCase(ref.ObjectName) ^ StringHash64NoCase(ref.GameObjectGUID);
            *sub = 0;
            *region = nullptr;
            return true;
        };
        r.portal = [](const sound::wwise::ResolveScope&,
                      const dc::tSoundPortalReference& ref) -> sound::wwise::WwisePortal* {
            if (ref.PortalName != nullptr) (void)StringHash64NoCase(ref.PortalName);
            for (const Made& m : g_madeNow->made)
                if (m.client->Kind() == sound::wwise::kSoundClientPortal)
                    return static_cast<sound::wwise::WwisePortalClient*>(m.client);
            return nullptr;
        };
        return r;
    }
    static FuzzSoundServer* g_madeNow;
    std::vector<Made> made;
    bool pushed = false;
};

FuzzSoundServer* g_soundServer = nullptr;
FuzzSoundServer* FuzzSoundServer::g_madeNow = nullptr;

WadChunkHandler g_real[kWadChunkTypeCount];
HeapZone* g_inputHeap = nullptr;

template <int kType> bool ExactCopy(WadChunkHeader* header, void* payload) {
    if (payload == nullptr || header->length == 0) return g_real[kType](header, payload);
    void* copy = std::malloc(header->length);
    std::memcpy(copy, payload, header->length);
    WadChunkHeader seen = *header;
    seen.flags &= ~(kWadChunkFlagLoaderOwned | kWadChunkFlagAdopted); // the handler copies what it keeps
    const bool answer = g_real[kType](&seen, copy);
    std::free(copy);
    return answer;
}

template <int... kTypes> void WrapHandlers(std::integer_sequence<int, kTypes...>) {
    ((g_real[kTypes] = WadChunk_GetHandler(kTypes),
      g_real[kTypes] != nullptr && kTypes != kWadChunkCacheRecord
          ? (void)WadChunk_SetHandler(kTypes, &ExactCopy<kTypes>)
          : (void)0),
     ...);
}

void Quiet(const char*) {}
void Loud(const char* text) {
    std::fputs(text, stderr);
}
bool NoStopOnAssert(const tb::AssertionReport& report) {
    std::fprintf(stderr, "ASSERT %s: %s\n", report.site->expression, report.message);
    std::abort();
}

DcServer* g_dcServer = nullptr;
goServer* g_goServer = nullptr;
renDecalServer* g_decalServer = nullptr;

// Makes what the package's default GUID holds, as a level's construction does.
bool ConstructObjectsOf(wadContext* wad, void* servers) {
    auto* wads = static_cast<wadServer*>(servers);
    wads->PushContext(wad);
    wadContext::CreateClientsFromGuid(wad, nullptr, nullptr);
    wads->PopContext();
    return true;
}

// As streaming does once a package has loaded.
bool LinkTargetsOf(wadContext* wad, void*) {
    (void)goServer_LinkTargetAssets(wad);
    return true;
}

// The VM that loads every registered chunk; nothing of the package runs in it.
LuaPlainClient* g_chunkLoader = nullptr;

bool LoadChunksOf(wadContext* wad, void*) {
    lua_State* L = g_chunkLoader->state;
    for (LuaScriptChunk* chunk = wad->luaChunks; chunk != nullptr; chunk = chunk->next) {
        char module[kLuaChunkPathSize];
        chunk->ModuleName(module);
        g_sink = static_cast<uint8_t>(module[0] + chunk->chunkName[0] + (chunk->IsModule() ? 1 : 0));
        if (LuaLoadChunk(chunk, L)) lua_pop(L, 1);
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    return true;
}

wadServer* Setup() {
    Thread_RegisterMain();
    ThreadInit_Run();
    tb::SetAssertHandler(&NoStopOnAssert);
    // WYRM_FUZZ_LOG=1 shows the logged errors, for looking into one input.
    tb::SetDebugSink(std::getenv("WYRM_FUZZ_LOG") != nullptr ? &Loud : &Quiet);
    MemConfig* config = Mem_GetConfig();
    config->root = 160; // the sound kit's 70 MB heap comes from it
    config->surfaces = 4;
    config->streaming = 8;
    config->texture = 16;
    config->frame = 8;
    Mem_Startup();
    alignas(16) static unsigned char nodes[1 << 20];
    HashIdNodePool_Init(nodes, sizeof nodes);
    dc::InstallSchema();
    dc::BuildFieldIndex();
    NameRegistry_CreatePermanent();
    auto* wads = new wadServer;
    wads->Register();
    wads->ClearBusy();
    g_dcServer = new DcServer;
    g_dcServer->Register();
    g_dcServer->ClearBusy();
    goGameObject_InstallPackageHooks();
    g_goServer = new goServer;
    g_goServer->Register();
    camera::Targets_Install(); // templates take the camera targets of the creatures naming them
    g_soundServer = new FuzzSoundServer;
    FuzzSoundServer::g_madeNow = g_soundServer;
    g_soundServer->Register();
    g_soundServer->ClearBusy();
    renGpuSlotTable::Reset();
    renGpuSlotTable::Init();
    g_decalServer = static_cast<renDecalServer*>(renDecalServer_Create());
    g_decalServer->Register();
    g_decalServer->ClearBusy();
    g_decalServer->frameTime = [] { return 0.5f; };
    sound::wwise::SetBlackScreenEnded(true); // positions and parameters go out
    // The kit's threads end with the server, before the program's statics go.
    std::atexit([] { delete g_soundServer; });
    if (!ExternalFileLoader_Init()) std::abort(); // the harness cannot run without it
    Wad_SetLuaChunkCallback(&LuaChunkLoadedCallback);
    constexpr uint32_t kLuaHeap = 16u << 20;
    static LuaHeap luaHeap;
    luaHeap.Init(std::aligned_alloc(16, kLuaHeap), kLuaHeap, 0);
    g_chunkLoader = new LuaPlainClient(nullptr, &luaHeap);
    g_chunkLoader->CreateVM();
    WrapHandlers(std::make_integer_sequence<int, kWadChunkTypeCount>{});
    // Each input borrows from a heap of its own, emptied after it.
    constexpr uint32_t kInputHeap = 32u << 20;
    g_inputHeap = Mem_CreateHeap(std::aligned_alloc(4096, kInputHeap), kInputHeap, "FuzzInput", nullptr);
    return wads;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static wadServer* wads = Setup();
    if (size > (64u << 20)) return 0;
    // The input as the embedded file "FILE_fuzz" {u32 size, bytes}, of exactly its size.
    auto* blob = static_cast<uint8_t*>(std::malloc(4 + size));
    const uint32_t length = static_cast<uint32_t>(size);
    std::memcpy(blob, &length, 4);
    if (size > 0) std::memcpy(blob + 4, data, size);
    if (!NameRegistry_GetPermanent()->AddHash(StringHash64NoCase("FILE_fuzz"), blob, kRegistryData))
        std::abort(); // every run starts with a fresh permanent registry
    Mem_PushHeap(g_inputHeap);
    ExternalFileLoader_SetPendingWadId(3);                       // the package gets an object pool
    (void)ExternalFileLoader_LoadEmbedded("fuzz", kWadLoadSync); // a refusal is an answer too
    ExternalFileLoader_SetPendingWadId(-1);
    g_dcServer->EndKeptClients();
    g_soundServer->RunEmitters();
    wads->ForEachContext(&LoadChunksOf, nullptr);
    wads->ForEachContext(&LinkTargetsOf, nullptr);
    wads->ForEachContext(&ConstructObjectsOf, wads);
    g_decalServer->Update(nullptr);
    {
        svrImmediateScope immediate;
        wads->DestroyAllContexts();
        g_dcServer->DestroyAllContexts();
        g_goServer->DestroyAllContexts();
        g_soundServer->DestroyAllContexts();
        g_decalServer->DestroyAllContexts();
    }
    if (renGpuSlotTable::AllocatedCount(eRenGpuList::kPrimary) != 0) {
        std::fprintf(stderr, "wad_chunk_fuzz: decal slots still held after their packages went\n");
        std::abort();
    }
    // Banks still held by the kit finish their unload before the next input.
    soundkit::test::Drain();
    sound::wwise::ProcessFinishedBankLoads();
    sound::wwise::DetachedEvents_Clear();
    if (sound::wwise::PendingBankCount() != 0) {
        std::fprintf(stderr, "wad_chunk_fuzz: %u sound banks still pending after their packages went\n",
                     sound::wwise::PendingBankCount());
        std::abort();
    }
    g_dcServer->ReleaseParms();
    Mem_PopHeap();
    // What the input registered while no package was current goes with the registry and heap.
    NameRegistry_CreatePermanent();
    Mem_ResetHeap(g_inputHeap);
    WadChunkHandlers_ResetParents();
    wadSetCollectingWad(nullptr);
    svrResetParmPools();
    std::free(blob);
    return 0;
}
