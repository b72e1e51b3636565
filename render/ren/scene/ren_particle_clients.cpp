#include "render/ren/scene/ren_particle_clients.h"

#include "core/memory/global_operators.h"
#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"
#include "render/fx/fx_seams.h"
#include "render/ren/scene/ren_particle_server.h"
#include "resources/wad_chunk.h"

#include <algorithm>
#include <new>

namespace particle {

static_assert(sizeof(SystemClientParm) <= kSystemParmBytes);

namespace {

// The pool block of a kind: the record's client size, or more where this build's client is larger.
constexpr uint32_t BlockSize(uint32_t kind, size_t bytes) {
    const auto rounded = uint32_t((bytes + 15) & ~size_t{15});
    return rounded > kClientSizes[kind] ? rounded : kClientSizes[kind];
}

} // namespace

void System::Stop() {
    for (Block* block = blocks; block != nullptr;) {
        Block* next = block->next; // the release relinks the block into the deferred list
        DeferredBlocks_Release(block);
        block = next;
    }
    blocks = nullptr;
    blockCount = 0;
    if ((state & kSystemHasDecayEmitter) != 0) {
        state &= uint8_t(~kSystemHasDecayEmitter);
        (void)owner_;
        FxSeam(eFxSeam::kParticleSystemHooks); // FxObjectRegistry_Remove(owner)
    }
}

void System::MarkDecayEmitters() {
    for (uint32_t i = 0; i < std::min<uint32_t>(emitterCount, kSystemEmitterLinks); ++i) {
        const Emitter* e = emitters[i];
        if (e != nullptr && e->IsActive() && e->mode == kEmitterModeDecay) {
            state |= kSystemHasDecayEmitter;
            return;
        }
    }
}

void System::AddBlock(Block* block) {
    if (block == nullptr) return;
    block->prev = nullptr;
    block->next = blocks;
    if (blocks != nullptr) blocks->prev = block;
    blocks = block;
    ++blockCount;
}

namespace {

// A block of the context's pool of the kind; none for a context whose package made no pools.
void* TakeBlock(Context* context, uint8_t kind) {
    MemPool* pool = context != nullptr ? context->Pool(kind) : nullptr;
    return pool != nullptr ? Mem_PoolAlloc(pool) : nullptr;
}

// The data-component parm of kinds 0 and 2 (kind 3 builds on it): the record's default data
// from the chunk.
template <class Parm> Parm* NewDcParm(const void* chunkHeader, const svrClientType* record, size_t bytes) {
    void* memory = Mem_GlobalAlloc(bytes, 16);
    if (memory == nullptr) return nullptr;
    auto* parm = new (memory) Parm;
    if (!dc::InitClientParm(parm, static_cast<const WadChunkHeader*>(chunkHeader), record)) {
        dc::ReleaseClientParm(parm);
        parm->~Parm();
        Mem_GlobalFree(memory);
        return nullptr;
    }
    return parm;
}

template <class T> void FreeDcParm(svrClientParm* base) {
    auto* parm = static_cast<T*>(static_cast<dc::ClientBase::ClientParmBase*>(base));
    dc::ReleaseClientParm(parm);
    parm->~T();
    Mem_GlobalFree(parm);
}

// Kinds 0 and 2: a data-component client over the record.
template <class ClientT, uint8_t Kind> class DcFactory final : public ClientFactoryBase {
public:
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override {
        return NewDcParm<dc::ClientBase::ClientParmBase>(chunkHeader, record, 112);
    }
    svrClientList* CreateClient(const svrClientParm* parm, void* owner, Context* context) override {
        void* block = TakeBlock(context, Kind);
        if (block == nullptr) return nullptr;
        return new (block) ClientT(static_cast<const dc::ClientBase::ClientParmBase*>(parm),
                                   static_cast<goGameObject*>(owner));
    }
    void DestroyClient(svrClientList* client, Context* context) override {
        auto* c = static_cast<ClientT*>(static_cast<goClient*>(client));
        c->~ClientT();
        Mem_PoolFree(context->Pool(Kind), c);
    }
    void ReleaseClientParm(svrClientParm* parm) override { FreeDcParm<dc::ClientBase::ClientParmBase>(parm); }
    uint32_t GetClientSize() const override { return BlockSize(Kind, sizeof(ClientT)); }
};

// Kind 3: the parm bakes the record's ramps and marks the atlases dirty.
class SystemFactory final : public ClientFactoryBase {
public:
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override {
        auto* parm = NewDcParm<SystemClientParm>(chunkHeader, record, kSystemParmBytes);
        if (parm == nullptr) return nullptr;
        parm->flags &= (1u << 2) | (1u << 6);
        parm->flags2 |= 1u;
        // The ramp arrays were fixed up into the parm's copy of the default data, which is
        // their bound.
        const auto* begin = static_cast<const uint8_t*>(parm->defaultData);
        const SystemRecord view{begin, parm->dataSize};
        if (view.Valid())
            (void)SystemRecord_BakeRamps(view, begin, begin + std::max(parm->defaultLength, parm->dataSize),
                                         &parm->ramps);
        else
            tb::DebugPrintf("particle: system record '%s' of %u bytes is short; its ramps stay constant\n",
                            parm->name != nullptr ? parm->name : "?", parm->dataSize);
        GetMemory()->atlasDirty = true;
        return parm;
    }
    svrClientList* CreateClient(const svrClientParm* parm, void* owner, Context* context) override {
        void* block = TakeBlock(context, kKindSystem);
        if (block == nullptr) return nullptr;
        return new (block) System(
            static_cast<const SystemClientParm*>(static_cast<const dc::ClientBase::ClientParmBase*>(parm)),
            static_cast<goGameObject*>(owner));
    }
    void DestroyClient(svrClientList* client, Context* context) override {
        auto* system = static_cast<System*>(static_cast<goClient*>(client));
        system->~System();
        Mem_PoolFree(context->Pool(kKindSystem), system);
    }
    void ReleaseClientParm(svrClientParm* base) override {
        auto* parm = static_cast<SystemClientParm*>(static_cast<dc::ClientBase::ClientParmBase*>(base));
        RampParm_Release(&parm->ramps);
        FreeDcParm<SystemClientParm>(parm);
    }
    uint32_t GetClientSize() const override { return BlockSize(kKindSystem, sizeof(System)); }
};

// Kind 1: geometry parms are built from their own load record with the geometry client.
class GeometryFactory final : public ClientFactoryBase {
public:
    svrClientParm* CreateClientParm(const void*, const svrClientType*) override {
        tb::DebugPrintf("particle: geometry records are not read yet; the record makes no client\n");
        return nullptr;
    }
    svrClientList* CreateClient(const svrClientParm*, void*, Context*) override { return nullptr; }
    void DestroyClient(svrClientList*, Context*) override {}
    void ReleaseClientParm(svrClientParm*) override {}
    uint32_t GetClientSize() const override { return kClientSizes[kKindGeometry]; }
};

DcFactory<Emitter, kKindEmitter> g_emitterFactory;
GeometryFactory g_geometryFactory;
DcFactory<Field, kKindField> g_fieldFactory;
SystemFactory g_systemFactory;
ClientFactoryBase* const g_factories[kClientKinds] = {&g_emitterFactory, &g_geometryFactory, &g_fieldFactory,
                                                      &g_systemFactory};

} // namespace

ClientFactoryBase* ClientFactory_ForKind(uint32_t kind) {
    if (kind < kClientKinds) return g_factories[kind];
    tb::DebugPrintf("particle: data error: client kind %u is none of emitter, geometry, field, system\n",
                    kind);
    return nullptr;
}

uint32_t ClientFactory_ClientSize(uint32_t kind) {
    return kind < kClientKinds ? g_factories[kind]->GetClientSize() : 0;
}

} // namespace particle
