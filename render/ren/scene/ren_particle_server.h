// What of the particle system lives in the renderer: the particle server (id 13), which builds
// the particle memory (render/fx/particles) and its GPU buffers and ramp atlases and tears them
// down in order, the context shell, the 20 per-thread statistics blocks, the render commands particle drawing
// records into frame memory, and the lock-free job memory the particle jobs allocate from. The particle
// simulation itself (job graph, emitters, systems) is the particle system's.
//
//   void* p = ParticleJobMemory_Alloc(&arena, 256, 64);   // null past the capacity
#pragma once

#include "framework/server/svr_context.h"
#include "framework/server/svr_multi_context.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_texture.h"
#include "render/fx/particles/particle_pools.h"

#include <atomic>
#include <cstdint>

struct DxGfxContext;

namespace particle {

constexpr int32_t kServerId = 13;

class ClientFactoryBase;

/// A package's or game object's particle clients, one list per kind. Its four client pools
/// belong to the package that was current when it was made: every particle context of that
/// package shares them, and they go with the package.
class Context final : public svrContext<svrArrayListContainer<4>> {
public:
    explicit Context(const svrMultiClientParm* parm);
    void UpdateClient(svrClientList*, void*) override {}
    /// Forwarded to the factory of the record's kind; null for a kind past 3 (a data error).
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override;
    /// The end of a parm's children: nothing (ClientParm_Release frees a parm).
    void ReleaseClientParm(const void* chunkHeader, svrClientParm* parm) override;
    svrClientList* CreateClient(const svrClientParm* parm, void* owner) override;
    void DestroyClient(svrClientList* client) override;
    /// A system stops: its blocks go to the deferred list. Always true.
    bool CanDeactivateClient(svrClientList* client) override;
    /// An emitter restarts; a system marks its decay emitters. Always true.
    bool CanActivateClient(svrClientList* client) override;
    /// A system's material: the first linked client of the material server of kind 0 (or none)
    /// goes with `value` to the system's material binding (its definition is bound; none linked
    /// leaves the parm as it is). Other kinds do nothing.
    void BindClientLinks(svrClientList* client, void* value);

    /// The pool of a kind (0..3); null past 3 or when the package could not make it.
    MemPool* Pool(uint32_t kind) const { return kind < 4 ? pools_[kind] : nullptr; }

private:
    MemPool* pools_[4] = {};
};

using ContextClientCall = bool (Context::*)(svrClientList*);
/// `call` for every client of the four lists, kind 0 first; the last answer (true for none).
bool ForEachClient(Context* context, ContextClientCall call);
/// Systems get their reset request, emitters the restart of CanActivateClient.
void ResetContextClients(Context* context);

class Server final : public svrMultiContext {
public:
    /// Builds the particle memory, then the GPU buffers (when the device is up); the atlases are
    /// made at the first frame start that finds them dirty.
    Server();
    ~Server() override;
    svrContextBase* NewContext(const svrMultiClientParm* parm, void* owner) override;
    void DeleteContext(svrContextBase* context) override;
    /// CanDeactivateClient for every client of the context, then the framework's step.
    bool OnContextDeactivate(svrContextBase* context) override;
    /// CanActivateClient for every client of the context, then the framework's step.
    bool OnContextActivate(svrContextBase* context) override;

private:
    // One server builds the module's memory and GPU side; a second makes nothing. Memory built
    // before the server (tests, with small rings) is used and left to its builder.
    bool ownsMemory_ = false;
    bool ownsGpu_ = false;
};

struct FrameData;
/// What the last frame's update and emission did.
struct FrameReport {
    uint32_t systems;  // active systems of the active contexts
    uint32_t updated;  // those that passed their gate
    uint32_t slots;    // systems given a slot (they hold blocks)
    uint32_t emitted;  // particles their emitters emitted
    uint32_t blocks;   // blocks they hold
};
/// What the last kicked frame's update and emission did (read after its wait).
const FrameReport& LastFrameReport();

/// A GPU buffer with the CPU block it was made from (or none) and its element count.
struct BufferBinding {
    DxBuffer* buffer;
    void* cpu;
    uint32_t count;
};

/// One frame slot's GPU buffers.
struct FrameBuffers {
    DxBuffer blockResults;     // 5,000 x 28
    DxBuffer collisionResults; // 6,400 x 28
    DxBuffer blockStaging;     // 140,000 bytes over the slot's read-back copy
    DxBuffer collisionStaging; // 179,200 bytes over the slot's collision copy
    DxBuffer systemRecords;    // 3,000 x 1,100
    DxBuffer drawArgsA;        // 25,000 x 4, typed, indirect
    DxBuffer drawArgsB;
    DxBuffer spawnBatches;      // 5,000 x 336
    DxBuffer sortKeys[2];       // 3,072,000 x 8
    DxBuffer spriteVertices[2]; // 320,000 x 52
    DxBuffer decals;            // 320,000 x 64
    DxBuffer miniModels;        // 320,000 x 104
    DxBuffer spawnRecords;      // 21,845 x 48
    DxBuffer dispatch[5];       // 5,000 x 44 per render bucket
    DxBuffer sortLists[5][4];   // 48,000 x 8 per bucket and sort class
    DxBuffer blockTable;        // 5,000 x 32
    DxBuffer blockCounters;     // 5,000 x 4, typed
    BufferBinding blockResultsBinding;
    BufferBinding collisionResultsBinding;
};
constexpr int32_t kFrameBufferCount = 42;
constexpr int32_t kStateBuffers = 7;
constexpr uint32_t kStateElementBytes[kStateBuffers] = {12, 4, 12, 12, 4, 4, 4};
constexpr uint32_t kStateElements = kBlockCount * kBlockParticles; // 320,000

struct GpuResources {
    DxBuffer state[kStateBuffers];
    void* stateBlocks[kStateBuffers];
    BufferBinding stateBindings[kStateBuffers];
    DxBuffer scalarRows;
    DxBuffer colourRows;
    BufferBinding scalarRowsBinding;
    BufferBinding colourRowsBinding;
    DxTexture scalarAtlas; // 256 x 4096, one byte
    DxTexture colourAtlas; // 256 x 1024, four bytes
    FrameBuffers frames[kFrameSlots];
    uint32_t buffersMade;
    uint32_t texturesMade;
    bool built;
};
GpuResources* GetGpuResources();

/// Start of a frame when the atlases are dirty: both textures released and made again from
/// their CPU copies; dirty cleared, created set. False when nothing was done.
bool RebuildRampAtlases();
/// Start of a frame, before any particle job: the slot, rings and deferred lists move on, then
/// the atlases are rebuilt when dirty.
void Server_BeginFrame();
/// Gives the GPU side back before the graphics device goes (the server itself goes later, with
/// the other servers); the memory stays. Again, or without a GPU side, it does nothing.
void ReleaseGpu();

} // namespace particle

svrServerBase* ParticleServer_Create();

/// One thread's particle statistics; summed field by field.
struct ParticleStats {
    uint32_t systems;
    uint32_t emitters;
    uint32_t particles;
    uint32_t spawned;
    uint32_t killed;
    uint32_t draws;
    uint32_t jobs;
    uint32_t bytes;
};
constexpr int32_t kParticleStatsBlocks = 20;
struct alignas(64) ParticleStatsBlock {
    ParticleStats stats;
};

/// Zeroes every block's record.
void ParticleStats_Reset();
/// Zeroes `into`, then adds the 20 records into it. After the frame's particle jobs.
void ParticleStats_Sum(ParticleStats* into);
/// The calling thread's block; each thread keeps the block it first got. Null for a thread
/// past the 20th, which records nothing rather than sharing another thread's block.
ParticleStatsBlock* ParticleStats_ForThread();

/// A render command in frame memory: the header, then the payload.
struct ParticleCommand;
using ParticleBindFunction = void (*)(DxGfxContext* gfx, const ParticleCommand* command, uint8_t stage);
struct ParticleCommand {
    void* payload;
    uint32_t recordSize;
    ParticleBindFunction bind;
};
static_assert(sizeof(ParticleCommand) == 24);
constexpr uint32_t kParticleConstantsBytes = 16;
constexpr uint32_t kParticleConstantsRecord = 40;
constexpr uint32_t kParticleResourceConstants = 13552;
constexpr int32_t kParticleResourceTextures = 32;
constexpr uint32_t kParticleResourcesPayload = 13824; // constants, 32 views, a buffer, a sampler
constexpr uint32_t kParticleResourcesRecord = 13848;

struct ParticleCommandRef {
    void* payload;
    ParticleCommand* record;
};
/// From the frame memory the passes use (64-byte aligned, zeroed); {null, null} without it.
ParticleCommandRef ParticleCommand_NewConstants();
ParticleCommandRef ParticleCommand_NewResources();
/// From a caller's cursor (8-byte aligned); the cursor moves past the record. {null, null} when
/// the record would pass `end`.
ParticleCommandRef ParticleCommand_NewConstants(uint8_t** cursor, const uint8_t* end);
ParticleCommandRef ParticleCommand_NewResources(uint8_t** cursor, const uint8_t* end);

/// Counts what a set of commands will need: its size and the largest alignment asked for.
struct ParticleSizeCursor {
    uint32_t size;
    uint32_t alignment;
};
void ParticleSizeCursor_ReserveConstants(ParticleSizeCursor* cursor); // 16 bytes, alignment 4
void ParticleSizeCursor_ReserveResources(ParticleSizeCursor* cursor); // 13,824 bytes, alignment 8

/// The particle jobs' arena: a cursor into the current block, advanced only by a successful
/// compare-and-swap, so concurrent callers get disjoint ranges.
struct ParticleJobMemory {
    std::atomic<uint32_t> cursor{0};
    uint32_t capacity = 0;
    int32_t block = 0;
    uint8_t* bases[2] = {};
};
/// base of the current block + the cursor aligned up; null when the end would pass the
/// capacity (ending exactly at it succeeds) or the alignment is not a power of two.
void* ParticleJobMemory_Alloc(ParticleJobMemory* arena, uint32_t size, uint32_t alignment);
/// n records of T, 16-byte aligned.
template <class T> T* ParticleJobMemory_AllocArray(ParticleJobMemory* arena, uint32_t n) {
    const uint64_t bytes = uint64_t{n} * sizeof(T);
    if (bytes > UINT32_MAX) return nullptr;
    return static_cast<T*>(ParticleJobMemory_Alloc(arena, static_cast<uint32_t>(bytes), 16));
}
