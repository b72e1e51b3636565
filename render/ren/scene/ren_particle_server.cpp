#include "render/ren/scene/ren_particle_server.h"

#include "core/memory/frame_allocator.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/ren/views/ren_passes.h"

#include <cstring>
#include <new>

namespace {

ParticleStatsBlock g_statsBlocks[kParticleStatsBlocks];
std::atomic<int32_t> g_statsNext{0};
thread_local int32_t t_statsSlot = -1;

void BindConstantsCommand(DxGfxContext* gfx, const ParticleCommand* command, uint8_t stage) {
    if (gfx == nullptr || command == nullptr) return;
    DxSrtCursor cursor = DxSrtCursor::Begin(stage);
    gfx->BindConstants(&cursor, command->payload, kParticleConstantsBytes, true);
    gfx->CommitBindings(&cursor);
}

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

ParticleCommandRef Place(void* memory, uint32_t recordSize, ParticleBindFunction bind) {
    if (memory == nullptr) return {nullptr, nullptr};
    std::memset(memory, 0, recordSize);
    auto* record = static_cast<ParticleCommand*>(memory);
    record->payload = static_cast<uint8_t*>(memory) + sizeof(ParticleCommand);
    record->recordSize = recordSize;
    record->bind = bind;
    return {record->payload, record};
}

ParticleCommandRef FromFrame(uint32_t recordSize, ParticleBindFunction bind) {
    AtomicFrameAllocator* frame = renPassFrameMemory();
    return Place(frame != nullptr ? frame->Allocate(recordSize, 64) : nullptr, recordSize, bind);
}

ParticleCommandRef FromCursor(uint8_t** cursor, const uint8_t* end, uint32_t recordSize,
                              ParticleBindFunction bind) {
    if (cursor == nullptr || *cursor == nullptr) return {nullptr, nullptr};
    const uintptr_t at = (reinterpret_cast<uintptr_t>(*cursor) + 7) & ~uintptr_t{7};
    if (at + recordSize > reinterpret_cast<uintptr_t>(end)) return {nullptr, nullptr};
    *cursor = reinterpret_cast<uint8_t*>(at + recordSize);
    return Place(reinterpret_cast<void*>(at), recordSize, bind);
}

void Reserve(ParticleSizeCursor* cursor, uint32_t size, uint32_t alignment) {
    if (cursor == nullptr) return;
    cursor->size = (cursor->size + alignment - 1) & ~(alignment - 1);
    cursor->size += size;
    if (cursor->alignment < alignment) cursor->alignment = alignment;
}

} // namespace

namespace particle {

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
ParticleCommandRef ParticleCommand_NewConstants(uint8_t** cursor, const uint8_t* end) {
    return FromCursor(cursor, end, kParticleConstantsRecord, &BindConstantsCommand);
}
ParticleCommandRef ParticleCommand_NewResources(uint8_t** cursor, const uint8_t* end) {
    return FromCursor(cursor, end, kParticleResourcesRecord, &BindResourcesCommand);
}

void ParticleSizeCursor_ReserveConstants(ParticleSizeCursor* cursor) {
    Reserve(cursor, kParticleConstantsBytes, 4);
}
void ParticleSizeCursor_ReserveResources(ParticleSizeCursor* cursor) {
    Reserve(cursor, kParticleResourcesPayload, 8);
}

void* ParticleJobMemory_Alloc(ParticleJobMemory* arena, uint32_t size, uint32_t alignment) {
    if (arena == nullptr || alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
    uint8_t* base = arena->bases[arena->block & 1];
    if (base == nullptr) return nullptr;
    uint32_t old = arena->cursor.load(std::memory_order_relaxed);
    for (;;) {
        const uint64_t aligned = (uint64_t{old} + alignment - 1) & ~uint64_t{alignment - 1};
        const uint64_t next = aligned + size;
        if (next > arena->capacity) return nullptr;
        if (arena->cursor.compare_exchange_weak(old, static_cast<uint32_t>(next), std::memory_order_relaxed))
            return base + aligned;
    }
}
