/*
 * Runs the particle module's server: it builds the shared particle memory and GPU buffers, makes a
 * context per package and passes client and parm calls to the factory of their kind. The first
 * server to find memory or GPU resources unbuilt makes them, remembers that it did, and takes them
 * down in its destructor; later servers share them. Each frame the ramp atlases are recreated if
 * the ramps have changed. The rest serves the draw and simulate code: command records that carry
 * their own bind function, per-thread statistics and a lock-free job arena.
 */
#include "render/ren/scene/ren_particle_server.h"

#include "core/memory/frame_allocator.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "core/system/debug_output.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/scene/ren_particle_clients.h"
#include "render/ren/scene/ren_particle_frame.h"
#include "render/ren/scene/ren_particle_parms.h"
#include "render/ren/views/ren_passes.h"
#include "resources/seams.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <cstring>
#include <new>

namespace {

ParticleStatsBlock g_statsBlocks[kParticleStatsBlocks];
// The next free statistics slot. It only rises: a thread that ends does not give its slot back, so
// its counts stay in the sum.
std::atomic<int32_t> g_statsNext{0};
// -1 until the thread first asks for its block.
thread_local int32_t t_statsSlot = -1;

// Reached through the record's `bind` pointer. The same cursor runs through the bind and the
// commit, so the commit has to come last.
void BindConstantsCommand(DxGfxContext* gfx, const ParticleCommand* command, uint8_t stage) {
    if (gfx == nullptr || command == nullptr) return;
    DxSrtCursor cursor = DxSrtCursor::Begin(stage);
    gfx->BindConstants(&cursor, command->payload, kParticleConstantsBytes, true);
    gfx->CommitBindings(&cursor);
}

// The payload holds the constants, then 32 texture views, then one buffer view, and the sampler
// pointer in its last 8 bytes. The buffer view directly follows the textures, so one call binds
// all 33.
void BindResourcesCommand(DxGfxContext* gfx, const ParticleCommand* command, uint8_t stage) {
    if (gfx == nullptr || command == nullptr) return;
    auto* payload = static_cast<uint8_t*>(command->payload);
    DxSrtCursor cursor = DxSrtCursor::Begin(stage);
    gfx->BindConstants(&cursor, payload, kParticleResourceConstants, true);
    auto* views =
        reinterpret_cast<d3d11::ID3D11ShaderResourceView* const*>(payload + kParticleResourceConstants);
    gfx->BindTextures(&cursor, views, kParticleResourceTextures + 1); // the 32 textures, then the buffer
    auto* sampler =
        reinterpret_cast<d3d11::ID3D11SamplerState* const*>(payload + kParticleResourcesPayload - 8);
    gfx->BindSamplers(&cursor, sampler, 1);
    gfx->CommitBindings(&cursor);
}

// Header and payload share one block, the payload starting right after the header. The block is
// zeroed first, so views and samplers the caller does not fill in are null rather than stale. With
// no memory both pointers of the result are null, and callers have to test for that.
ParticleCommandRef Place(void* memory, uint32_t recordSize, ParticleBindFunction bind) {
    if (memory == nullptr) return {nullptr, nullptr};
    std::memset(memory, 0, recordSize);
    auto* record = static_cast<ParticleCommand*>(memory);
    record->payload = static_cast<uint8_t*>(memory) + sizeof(ParticleCommand);
    record->recordSize = recordSize;
    record->bind = bind;
    return {record->payload, record};
}

// The record lives in the pass's frame memory and is not freed one by one, so it must not be kept
// past that memory's frame.
ParticleCommandRef FromFrame(uint32_t recordSize, ParticleBindFunction bind) {
    AtomicFrameAllocator* frame = renPassFrameMemory();
    return Place(frame != nullptr ? frame->Allocate(recordSize, 64) : nullptr, recordSize, bind);
}

ParticleCommandRef FromCursor(uint8_t** cursor, const uint8_t* end, uint32_t recordSize,
                              ParticleBindFunction bind) {
    if (cursor == nullptr || *cursor == nullptr) return {nullptr, nullptr};
    // Rounds the address up to 8, so a cursor ending in 0x03 places its record at 0x08. If the
    // record would pass `end`, the cursor stays where it was and a smaller record can still be
    // tried.
    const uintptr_t at = (reinterpret_cast<uintptr_t>(*cursor) + 7) & ~uintptr_t{7};
    if (at + recordSize > reinterpret_cast<uintptr_t>(end)) return {nullptr, nullptr};
    *cursor = reinterpret_cast<uint8_t*>(at + recordSize);
    return Place(reinterpret_cast<void*>(at), recordSize, bind);
}

// Adds up a size without allocating. The mask works only for powers of two: at size 10, reserving
// 16 bytes aligned to 8 rounds up to 16 and ends at 32. The largest alignment met is kept for the
// later allocation.
void Reserve(ParticleSizeCursor* cursor, uint32_t size, uint32_t alignment) {
    if (cursor == nullptr) return;
    cursor->size = (cursor->size + alignment - 1) & ~(alignment - 1);
    cursor->size += size;
    if (cursor->alignment < alignment) cursor->alignment = alignment;
}

} // namespace

namespace particle {

namespace {

// One set for the whole process, shared by all servers. `built` tells whether it stands.
GpuResources g_gpu;

// Fills the descriptor before creation reads it. The byte size is multiplied in 64 bits and then
// stored in 32, so count x stride has to stay below 2 GiB. `buffersMade` rises only when creation
// reports success.
void MakeBuffer(DxBuffer* buffer, const void* source, uint32_t count, uint32_t stride,
                uint8_t format = kPixelNone, uint8_t flags = 0) {
    std::memset(static_cast<void*>(buffer), 0, sizeof *buffer);
    buffer->source = source;
    buffer->size = int32_t(uint64_t{count} * stride);
    buffer->stride = int32_t(stride);
    buffer->format = format;
    buffer->usage = kDxBufUsageGpu;
    // Views of both kinds; the frame's uploads write only the records of the frame.
    buffer->kind = kDxBufKindReadWriteViews;
    buffer->flags = flags;
    if (DxBuffer::CreateAsync(buffer, nullptr, 0)) ++g_gpu.buffersMade;
}

// Sized in bytes with a stride of 1. `cpu` is the memory block of the same frame slot that belongs
// to this read-back buffer.
void MakeStaging(DxBuffer* buffer, void* cpu, uint32_t bytes) {
    std::memset(static_cast<void*>(buffer), 0, sizeof *buffer);
    buffer->size = int32_t(bytes);
    buffer->stride = 1;
    buffer->format = kPixelNone;
    buffer->usage = kDxBufUsageReadBack;
    buffer->kind = kDxBufKindStaging;
    if (DxBuffer::CreateAsync(buffer, cpu, bytes)) ++g_gpu.buffersMade;
}

// A size of 0 means "not made". Zeroing it afterwards makes a second release do nothing, and
// entries that were skipped while building pass through untouched.
void Release(DxBuffer* buffer) {
    if (buffer->size == 0) return;
    DxBuffer::Release(buffer);
    buffer->size = 0;
}

// Only describes the texture: 256 texels across and one texel row per ramp row. The memset wipes
// whatever the descriptor held, so a created texture has to be released before it is described
// again.
void DescribeAtlas(DxTexture* texture, uint8_t format, uint16_t height) {
    std::memset(static_cast<void*>(texture), 0, sizeof *texture);
    texture->dimension = 1;
    texture->format = format;
    texture->width = 256;
    texture->height = height;
    texture->depth = 1;
    texture->arraySize = 1;
    texture->mipCount = 1;
}

void MakeAtlas(DxTexture* texture, const uint8_t* copy) {
    const void* subresources[1] = {copy};
    if (DxTexture::Create2D(texture, subresources, kAtlasBytes, nullptr, 0)) ++g_gpu.texturesMade;
}

// DestroyGpu relies on this list naming each buffer of a frame slot. A buffer added to
// FrameBuffers and BuildGpu has to be added here too, or it is not released before the struct is
// cleared.
template <class F> void ForEachFrameBuffer(FrameBuffers& f, F&& each) {
    for (DxBuffer* b :
         {&f.blockResults, &f.collisionResults, &f.blockStaging, &f.collisionStaging, &f.systemRecords,
          &f.drawArgsA, &f.drawArgsB, &f.spawnBatches, &f.sortKeys[0], &f.sortKeys[1], &f.spriteVertices[0],
          &f.spriteVertices[1], &f.decals, &f.miniModels, &f.spawnRecords, &f.blockTable, &f.blockCounters})
        each(b);
    for (DxBuffer& b : f.dispatch) each(&b);
    for (auto& bucket : f.sortLists)
        for (DxBuffer& b : bucket) each(&b);
}

// Builds in the order state, ramp rows, atlas descriptions, frame slots. It reads the ramp rows
// and read-back blocks from the particle memory, so that memory has to be built first.
void BuildGpu() {
    Memory* m = GetMemory();
    ResetReadbackRefreshes();
    HeapZone* root = Mem_GetRootHeap();
    for (int32_t i = 0; i < kStateBuffers; ++i) {
        const uint32_t bytes = kStateElements * kStateElementBytes[i];
        // Each state buffer has a block from the high part of the root heap as its source. A block
        // that does not fit costs only that state: its entry stays zeroed and the loop goes on.
        g_gpu.stateBlocks[i] = root != nullptr ? HeapZone_AllocHigh(root, bytes, 64) : nullptr;
        if (g_gpu.stateBlocks[i] == nullptr) {
            // Particles of this state stay unsimulated: say so rather than draw nothing silently.
            tb::DebugPrintf("particle: state buffer %d (%u bytes) does not fit the root heap's high part\n",
                            i, bytes);
            continue;
        }
        MakeBuffer(&g_gpu.state[i], g_gpu.stateBlocks[i], kStateElements, kStateElementBytes[i]);
        g_gpu.stateBindings[i] = {&g_gpu.state[i], g_gpu.stateBlocks[i], kStateElements};
    }
    MakeBuffer(&g_gpu.scalarRows, m->scalarRows.records, kScalarRampRows, 8);
    MakeBuffer(&g_gpu.colourRows, m->colourRows.records, kColourRampRows, 24);
    g_gpu.scalarRowsBinding = {&g_gpu.scalarRows, m->scalarRows.records, kScalarRampRows};
    g_gpu.colourRowsBinding = {&g_gpu.colourRows, m->colourRows.records, kColourRampRows};
    // The atlases are only described here. RebuildRampAtlases creates them once the ramp memory is
    // marked dirty.
    DescribeAtlas(&g_gpu.scalarAtlas, kPixelR8, uint16_t(kScalarRampRows));
    DescribeAtlas(&g_gpu.colourAtlas, kPixelRGBA8, uint16_t(kColourRampRows));
    for (int32_t slot = 0; slot < kFrameSlots; ++slot) {
        FrameBuffers& f = g_gpu.frames[slot];
        MakeBuffer(&f.blockResults, nullptr, kBlockCount, sizeof(BlockResult));
        MakeBuffer(&f.collisionResults, nullptr, 6400, 28);
        f.blockResultsBinding = {&f.blockResults, nullptr, kBlockCount};
        f.collisionResultsBinding = {&f.collisionResults, nullptr, 6400};
        // Each slot's staging buffers are tied to that slot's own result blocks, so the read-backs
        // of different frame slots do not overwrite each other.
        MakeStaging(&f.blockStaging, m->results[slot], kBlockCount * sizeof(BlockResult));
        MakeStaging(&f.collisionStaging, m->collisionResults[slot], kCollisionResultBytes);
        MakeBuffer(&f.systemRecords, nullptr, 3000, 1100);
        // Elements are single 32-bit words, 25000 x 4 = 100000 bytes per buffer. The flag is
        // needed for indirect draws to take their arguments from them.
        MakeBuffer(&f.drawArgsA, nullptr, 25000, 4, kPixelR32, kDxBufDrawIndirect);
        MakeBuffer(&f.drawArgsB, nullptr, 25000, 4, kPixelR32, kDxBufDrawIndirect);
        MakeBuffer(&f.spawnBatches, nullptr, kBlockCount, 336);
        for (DxBuffer& b : f.sortKeys) MakeBuffer(&b, nullptr, 3072000, 8);
        for (DxBuffer& b : f.spriteVertices) MakeBuffer(&b, nullptr, kStateElements, 52);
        MakeBuffer(&f.decals, nullptr, kStateElements, 64);
        MakeBuffer(&f.miniModels, nullptr, kStateElements, 104);
        MakeBuffer(&f.spawnRecords, nullptr, 21845, 48);
        for (DxBuffer& b : f.dispatch) MakeBuffer(&b, nullptr, kBlockCount, 44);
        for (auto& bucket : f.sortLists)
            for (DxBuffer& b : bucket) MakeBuffer(&b, nullptr, 48000, 8);
        MakeBuffer(&f.blockTable, nullptr, kBlockCount, 32);
        MakeBuffer(&f.blockCounters, nullptr, kBlockCount, 4, kPixelR32);
    }
}

// Releases each state buffer before freeing the heap block it was made from. The particle memory
// must still stand, since the atlas flags live there. The final memset also clears `built`, so a
// later server can build again.
void DestroyGpu() {
    if (!g_gpu.built) return;
    HeapZone* root = Mem_GetRootHeap();
    for (FrameBuffers& f : g_gpu.frames) ForEachFrameBuffer(f, [](DxBuffer* b) { Release(b); });
    for (int32_t i = 0; i < kStateBuffers; ++i) {
        Release(&g_gpu.state[i]);
        if (g_gpu.stateBlocks[i] != nullptr && root != nullptr) Mem_HeapFree(root, g_gpu.stateBlocks[i]);
    }
    if (GetMemory()->atlasCreated) {
        DxTexture::Release(&g_gpu.scalarAtlas);
        DxTexture::Release(&g_gpu.colourAtlas);
        GetMemory()->atlasCreated = false;
        // Marked dirty so that the next build uploads the ramps again, even if no ramp has changed
        // since.
        GetMemory()->atlasDirty = true;
    }
    Release(&g_gpu.scalarRows);
    Release(&g_gpu.colourRows);
    std::memset(static_cast<void*>(&g_gpu), 0, sizeof g_gpu);
}

} // namespace

// The address stays the same across builds, so test `built` before using what it holds.
GpuResources* GetGpuResources() {
    return &g_gpu;
}

// Works only when the ramps have changed. Before the GPU side is built the dirty flag is left set,
// so the first frame after building still makes the atlases.
bool RebuildRampAtlases() {
    Memory* m = GetMemory();
    if (!m->atlasDirty || !g_gpu.built || m->scalarAtlas == nullptr) return false;
    // The textures are replaced, not updated. The old ones are released before their descriptors
    // are wiped and filled in again.
    if (m->atlasCreated) {
        DxTexture::Release(&g_gpu.scalarAtlas);
        DxTexture::Release(&g_gpu.colourAtlas);
        DescribeAtlas(&g_gpu.scalarAtlas, kPixelR8, uint16_t(kScalarRampRows));
        DescribeAtlas(&g_gpu.colourAtlas, kPixelRGBA8, uint16_t(kColourRampRows));
    }
    MakeAtlas(&g_gpu.scalarAtlas, m->scalarAtlas);
    MakeAtlas(&g_gpu.colourAtlas, m->colourAtlas);
    m->atlasDirty = false;
    m->atlasCreated = true;
    return true;
}

// Can run before the server's destructor: DestroyGpu then finds `built` false and returns.
void ReleaseGpu() {
    DestroyGpu();
}

void Server_BeginFrame() {
    BeginFrame();
    RebuildRampAtlases();
}

namespace {
// The server that installed the package hook. Only that one removes it, so destroying another
// server leaves the hook in place.
const Server* g_packageHookOwner = nullptr;

void ReleaseWadParms(wadContext* wad) {
    if (wad != nullptr && wad->parm != nullptr) ReleasePackageParms(&wad->ResourceIndex());
}
} // namespace

Server::Server() : svrMultiContext(kServerId) {
    // A package that goes gives its particle parms back while a server exists to have made them.
    if (g_packageHookOwner == nullptr) {
        g_packageHookOwner = this;
        Wad_SetParticleReleaseHook(&ReleaseWadParms);
    }
    Random_Seed();
    // The test comes first, so Memory_Build is not run on memory that already stands.
    // `ownsMemory_` is true only for the server whose build succeeded.
    ownsMemory_ = !GetMemory()->built && Memory_Build();
    // Stops if the memory could not be built, or if another server already made the GPU resources.
    // In the second case `ownsGpu_` is not set here, and this server's destructor leaves them
    // alone.
    if (!GetMemory()->built || g_gpu.built) return;
    if (!DxIsInitialized()) {
        tb::DebugPrintf(
            "particle server: no graphics device; the particle memory stands without GPU buffers\n");
        return;
    }
    BuildGpu();
    g_gpu.built = true;
    ownsGpu_ = true;
}

// The hook goes first, so a package released later no longer calls into the module. The GPU
// resources go before the memory, because DestroyGpu still reads and writes it.
Server::~Server() {
    if (g_packageHookOwner == this) {
        Wad_SetParticleReleaseHook(nullptr);
        g_packageHookOwner = nullptr;
    }
    if (ownsGpu_) DestroyGpu();
    if (ownsMemory_) Memory_Destroy();
}

// The walk is run for its effect, stopping the systems, before the base class deactivates the
// context. Its result is dropped on purpose, so it cannot veto the step.
bool Server::OnContextDeactivate(svrContextBase* context) {
    (void)ForEachClient(static_cast<Context*>(context), &Context::CanDeactivateClient);
    return svrMultiContext::OnContextDeactivate(context);
}

bool Server::OnContextActivate(svrContextBase* context) {
    (void)ForEachClient(static_cast<Context*>(context), &Context::CanActivateClient);
    return svrMultiContext::OnContextActivate(context);
}

// Contexts made for the same package share its client pools: if the package already tracks all
// four, they are taken over as they are. Otherwise one pool is made per kind, with elements of
// that kind's client size. A pool that fails stays null and is logged, and the others are still
// made.
Context::Context(const svrMultiClientParm* parm) : svrContext<svrArrayListContainer<4>>(parm) {
    wadServer* wads = wadServer_Get();
    wadContext* package = wads != nullptr ? wads->CurrentWad() : nullptr;
    if (package == nullptr) {
        tb::DebugPrintf("particle: a context made without a current package has no client pools\n");
        return;
    }
    if (package->TrackedPools(kServerId, pools_, 4) >= 4) return;
    for (uint32_t kind = 0; kind < 4; ++kind) {
        pools_[kind] = package->AllocTracked(kServerId, ClientFactory_ClientSize(kind), 16, 16);
        if (pools_[kind] == nullptr)
            tb::DebugPrintf("particle: package '%s' could not make the client pool of kind %u\n",
                            package->ChunkName(), kind);
    }
}

svrClientParm* Context::CreateClientParm(const void* chunkHeader, const svrClientType* record) {
    if (record == nullptr) return nullptr;
    ClientFactoryBase* factory = ClientFactory_ForKind(record->Kind());
    return factory != nullptr ? factory->CreateClientParm(chunkHeader, record) : nullptr;
}

void Context::ReleaseClientParm(const void*, svrClientParm*) {
    // The package calls this when a parm's children end; the parm is still in use (its
    // template's hook prepares it next), so nothing is freed here.
}

// The factory gets this context as well, since the client is made on its behalf. DestroyClient
// passes it in the same way.
svrClientList* Context::CreateClient(const svrClientParm* parm, void* owner) {
    if (parm == nullptr) return nullptr;
    ClientFactoryBase* factory = ClientFactory_ForKind(parm->Kind());
    return factory != nullptr ? factory->CreateClient(parm, owner, this) : nullptr;
}

void Context::DestroyClient(svrClientList* client) {
    if (client == nullptr) return;
    if (ClientFactoryBase* factory = ClientFactory_ForKind(client->Kind()))
        factory->DestroyClient(client, this);
}

// Despite the question in its name it does not refuse: it stops a system, leaves other kinds alone
// and returns true.
bool Context::CanDeactivateClient(svrClientList* client) {
    if (client != nullptr && client->Kind() == kKindSystem)
        static_cast<System*>(static_cast<goClient*>(client))->Stop();
    return true;
}

// Emitters are restarted, while systems are linked to their owner's clients again and then mark
// their decay emitters. Like its counterpart it returns true for each client.
bool Context::CanActivateClient(svrClientList* client) {
    if (client == nullptr) return true;
    if (client->Kind() == kKindEmitter) static_cast<Emitter*>(static_cast<goClient*>(client))->Restart();
    if (client->Kind() == kKindSystem) {
        // The owner's emitters and fields may have been made after the system: link them again.
        auto* system = static_cast<System*>(static_cast<goClient*>(client));
        system->LinkClients();
        system->MarkDecayEmitters();
    }
    return true;
}

void Context::BindClientLinks(svrClientList* client, void* value) {
    if (client == nullptr || client->Kind() != kKindSystem) return;
    auto* system = static_cast<System*>(static_cast<goClient*>(client));
    svrClient* material = nullptr;
    // Takes the first linked client that is a material and ends the loop there; links that are
    // still unresolved are skipped.
    for (uint32_t i = 0; i < system->parm->linkCount && material == nullptr; ++i) {
        auto* link = static_cast<svrClient*>(system->ResolvedLink(i));
        if (link != nullptr && link->ServerId() == kMaterialServerId && link->Kind() == 0) material = link;
    }
    // The binding is written into the parm, not into the client, so other clients made from the
    // same parm see it too.
    auto* parm = const_cast<SystemClientParm*>(static_cast<const SystemClientParm*>(system->parm));
    (void)value;
    // The binding reads the linked material's definition; none linked leaves the parm unbound.
    const auto* definition =
        material != nullptr ? static_cast<const renMaterialClientParm*>(
                                  static_cast<goClient*>(static_cast<svrClientList*>(material))->parameters)
                            : nullptr;
    if (definition != nullptr) SystemClientParm_BindMaterial(parm, definition);
}

// Visits each active client and does not stop at a false. The result is the last call's alone:
// true, false, true gives true, and so does an empty context.
bool ForEachClient(Context* context, ContextClientCall call) {
    bool last = true;
    if (context == nullptr || call == nullptr) return last;
    svrContainer_ForEach(context->active, [&](svrClientList* client) { last = (context->*call)(client); });
    return last;
}

// The report is one static object that the next call overwrites, so copy it to keep it. The
// counters are loaded one after another, not as a single snapshot.
const FrameReport& LastFrameReport() {
    static FrameReport report;
    const FrameCounts& c = LastFrameCounts();
    report = {c.systems.load(), c.updated.load(), c.slots.load(), c.emitted.load(), c.blocks.load()};
    return report;
}

// Systems are asked to reset and emitters are restarted at once; other kinds are left as they are.
void ResetContextClients(Context* context) {
    if (context == nullptr) return;
    svrContainer_ForEach(context->active, [&](svrClientList* client) {
        if (client->Kind() == kKindSystem)
            static_cast<System*>(static_cast<goClient*>(client))->RequestReset();
        if (client->Kind() == kKindEmitter) static_cast<Emitter*>(static_cast<goClient*>(client))->Restart();
    });
}

// Returns null when there is no memory for the context, instead of throwing.
svrContextBase* Server::NewContext(const svrMultiClientParm* parm, void*) {
    return new (std::nothrow) Context(parm);
}

void Server::DeleteContext(svrContextBase* context) {
    delete context;
}

} // namespace particle

svrServerBase* ParticleServer_Create() {
    return new (std::nothrow) particle::Server;
}

void ParticleStats_Reset() {
    for (ParticleStatsBlock& block : g_statsBlocks) block.stats = ParticleStats{};
}

// Treats the statistics as a plain row of 32-bit counters, so ParticleStats may hold nothing but
// uint32_t fields. No lock is taken: the totals are exact only while no thread is counting. Sums
// wrap past 32 bits.
void ParticleStats_Sum(ParticleStats* into) {
    if (into == nullptr) return;
    *into = ParticleStats{};
    constexpr size_t kFields = sizeof(ParticleStats) / sizeof(uint32_t);
    uint32_t sum[kFields] = {};
    for (const ParticleStatsBlock& block : g_statsBlocks) {
        uint32_t fields[kFields];
        std::memcpy(fields, &block.stats, sizeof fields);
        for (size_t f = 0; f < kFields; ++f) sum[f] += fields[f];
    }
    std::memcpy(into, sum, sizeof sum);
}

// A thread claims a slot on its first call and keeps it. Relaxed order is enough, since fetch_add
// alone makes the slots distinct. Threads beyond the last block get null and have to go without
// counting.
ParticleStatsBlock* ParticleStats_ForThread() {
    if (t_statsSlot < 0) t_statsSlot = g_statsNext.fetch_add(1, std::memory_order_relaxed);
    return t_statsSlot < kParticleStatsBlocks ? &g_statsBlocks[t_statsSlot] : nullptr;
}

ParticleCommandRef ParticleCommand_NewConstants() {
    return FromFrame(kParticleConstantsRecord, &BindConstantsCommand);
}
ParticleCommandRef ParticleCommand_NewResources() {
    return FromFrame(kParticleResourcesRecord, &BindResourcesCommand);
}
// Takes the record from the caller's own memory instead of the frame's and moves the cursor past
// it.
ParticleCommandRef ParticleCommand_NewConstants(uint8_t** cursor, const uint8_t* end) {
    return FromCursor(cursor, end, kParticleConstantsRecord, &BindConstantsCommand);
}
ParticleCommandRef ParticleCommand_NewResources(uint8_t** cursor, const uint8_t* end) {
    return FromCursor(cursor, end, kParticleResourcesRecord, &BindResourcesCommand);
}

// Counts the payload bytes only, without the command header that a full record also needs.
void ParticleSizeCursor_ReserveConstants(ParticleSizeCursor* cursor) {
    Reserve(cursor, kParticleConstantsBytes, 4);
}
void ParticleSizeCursor_ReserveResources(ParticleSizeCursor* cursor) {
    Reserve(cursor, kParticleResourcesPayload, 8);
}

// A bump allocator that many threads can use without a lock. The alignment must be a power of two
// and applies to the offset, so the block's base has to be aligned at least as strictly.
void* ParticleJobMemory_Alloc(ParticleJobMemory* arena, uint32_t size, uint32_t alignment) {
    if (arena == nullptr || alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
    uint8_t* base = arena->bases[arena->block & 1];
    if (base == nullptr) return nullptr;
    uint32_t old = arena->cursor.load(std::memory_order_relaxed);
    for (;;) {
        // With the cursor at 10, a request for 32 bytes aligned to 16 starts at 16 and moves the
        // cursor to 48. The sums are done in 64 bits, so a huge size fails the capacity test
        // instead of wrapping. A request that does not fit leaves the cursor alone.
        const uint64_t aligned = (uint64_t{old} + alignment - 1) & ~uint64_t{alignment - 1};
        const uint64_t next = aligned + size;
        if (next > arena->capacity) return nullptr;
        // On failure `old` is reloaded with the current cursor, and the next round works out
        // alignment and capacity afresh.
        if (arena->cursor.compare_exchange_weak(old, static_cast<uint32_t>(next), std::memory_order_relaxed))
            return base + aligned;
    }
}
