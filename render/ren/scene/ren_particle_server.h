// What of the particle system lives in the renderer: the particle server (id 13) and context
// shells, the 20 per-thread statistics blocks, the render commands particle drawing records
// into frame memory, and the lock-free job memory the particle jobs allocate from. The particle
// simulation itself (job graph, emitters, systems) is the particle system's.
//
//   void* p = ParticleJobMemory_Alloc(&arena, 256, 64);   // null past the capacity
#pragma once

#include "framework/server/svr_context.h"
#include "framework/server/svr_multi_context.h"

#include <atomic>
#include <cstdint>

struct DxGfxContext;

namespace particle {

constexpr int32_t kServerId = 13;

class Context final : public svrContext<svrArrayListContainer<4>> {
public:
    explicit Context(const svrMultiClientParm* parm) : svrContext<svrArrayListContainer<4>>(parm) {}
    void UpdateClient(svrClientList*, void*) override {}
    svrClientParm* CreateClientParm(const void*, const svrClientType*) override { return nullptr; }
    void ReleaseClientParm(const void*, svrClientParm*) override {}
    svrClientList* CreateClient(const svrClientParm*, void*) override { return nullptr; }
    void DestroyClient(svrClientList*) override {}
};

class Server final : public svrMultiContext {
public:
    Server() : svrMultiContext(kServerId) {}
    svrContextBase* NewContext(const svrMultiClientParm* parm, void* owner) override;
    void DeleteContext(svrContextBase* context) override;
};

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
