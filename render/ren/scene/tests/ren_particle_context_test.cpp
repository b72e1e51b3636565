// The particle context: the four client pools a package keeps for all its particle contexts,
// clients made by the factory of their kind in those pools, the system parm's baked ramps, and
// what the server's activation and deactivation loops do to emitters and systems.
#include "render/ren/scene/ren_particle_clients.h"
#include "render/ren/scene/ren_particle_server.h"

#include "core/memory/mem_pool.h"
#include "framework/schema/schema.h"
#include "render/fx/fx_seams.h"
#include "render/ren/materials/ren_material.h"
#include "resources/tests/resources_test_support.h"
#include "resources/wad_chunk.h"
#include "tools/wad_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

namespace {

constexpr uint32_t Identity(uint8_t kind) {
    return uint32_t(particle::kServerId) | (uint32_t(kind) << 16);
}

class ParticleContextTest : public restest::PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        dc::InstallSchema();
        const uint32_t rings[3] = {4096, 4096, 4096};
        ASSERT_TRUE(particle::Memory_Build(rings));
        server = new particle::Server;
        server->Register();
        Write("R_Particles", Wad("R_Particles", 2u << 20, 4, [](tools::WadWriter&) {}));
        wad = LoadSync("R_Particles");
        ASSERT_NE(wad, nullptr);
        wads->PushContext(wad);
        contextParm.typeWord = kSvrContextBit | particle::kServerId;
    }
    void TearDown() override {
        if (wad != nullptr) wads->PopContext();
        {
            svrImmediateScope immediate;
            server->DestroyAllContexts();
        }
        PackageTest::TearDown();
        delete server;
        particle::Memory_Destroy();
    }
    particle::Context* NewContext() {
        return static_cast<particle::Context*>(
            static_cast<svrContextBase*>(server->Create(&contextParm, nullptr)));
    }
    template <class Parm> Parm* TypeParm(uint8_t kind, int32_t type) {
        auto& data = dataBlocks.emplace_back(2048, 0);
        auto* parm = new (parmBlocks.emplace_back(sizeof(particle::SystemClientParm) + 16, 0).data()) Parm;
        EXPECT_TRUE(dc::InitTypeParm(parm, Identity(kind), "P", data.data(), type));
        return parm;
    }
    template <class T> T* Add(particle::Context* context, const svrClientParm* parm) {
        return static_cast<T*>(static_cast<goClient*>(context->AddClientToContext(parm, nullptr)));
    }

    particle::Server* server = nullptr;
    wadContext* wad = nullptr;
    svrMultiClientParm contextParm{};
    std::deque<std::vector<uint8_t>> dataBlocks;
    std::deque<std::vector<uint64_t>> parmBlocks;
};

TEST_F(ParticleContextTest, ContextsOfAPackageShareItsFourPoolsAndClientsReuseFreedBlocks) {
    particle::Context* first = NewContext();
    particle::Context* second = NewContext();
    ASSERT_TRUE(first && second);
    MemPool* tracked[8] = {};
    ASSERT_EQ(wad->TrackedPools(particle::kServerId, tracked, 8), 4) << "made once, in the package";
    for (uint32_t kind = 0; kind < 4; ++kind) {
        EXPECT_EQ(first->Pool(kind), tracked[kind]);
        EXPECT_EQ(second->Pool(kind), tracked[kind]) << "the second context reuses the package's pools";
        EXPECT_EQ(tracked[kind]->blockSize, particle::ClientFactory_ClientSize(kind));
        EXPECT_GE(tracked[kind]->blockSize, particle::kClientSizes[kind]);
    }
    EXPECT_EQ(particle::ClientFactory_ClientSize(4), 0u);

    // A client of each data kind lands in its kind's pool; a removed one's block is the next's.
    auto* emitterParm =
        TypeParm<dc::ClientBase::ClientParmBase>(particle::kKindEmitter, particle::kEmitterRecordType);
    auto* systemParm =
        TypeParm<particle::SystemClientParm>(particle::kKindSystem, particle::kSystemRecordType);
    auto* emitter = Add<particle::Emitter>(first, emitterParm);
    auto* system = Add<particle::System>(second, systemParm);
    ASSERT_TRUE(emitter && system);
    EXPECT_EQ(emitter->Kind(), particle::kKindEmitter);
    EXPECT_EQ(system->Kind(), particle::kKindSystem);
    EXPECT_TRUE(second->RemoveClient(system));
    EXPECT_EQ(tracked[3]->freeList, static_cast<void*>(system)) << "back in the system pool";
    EXPECT_EQ(Add<particle::System>(first, systemParm), system) << "the freed block comes back";

    // A context made while no package is current has no pools and makes no clients.
    wads->PopContext();
    particle::Context* orphan = NewContext();
    wads->PushContext(wad);
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->Pool(particle::kKindSystem), nullptr);
    EXPECT_EQ(orphan->CreateClient(systemParm, nullptr), nullptr);

    // A kind past 3 is a data error: no parm, no client.
    svrClientParm bad{};
    bad.typeWord = Identity(4);
    EXPECT_EQ(first->CreateClientParm(nullptr, &bad), nullptr);
    EXPECT_EQ(first->CreateClient(&bad, nullptr), nullptr);
}

TEST_F(ParticleContextTest, TheContextsLoopsStopSystemsRestartEmittersAndMarkDecay) {
    particle::Context* context = NewContext();
    ASSERT_NE(context, nullptr);
    auto* emitter = Add<particle::Emitter>(
        context,
        TypeParm<dc::ClientBase::ClientParmBase>(particle::kKindEmitter, particle::kEmitterRecordType));
    auto* system = Add<particle::System>(
        context, TypeParm<particle::SystemClientParm>(particle::kKindSystem, particle::kSystemRecordType));
    ASSERT_TRUE(emitter && system);
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    for (int i = 0; i < 3; ++i) system->AddBlock(particle::BlockPool_TakeBlock(lo, hi));
    system->emitters[0] = emitter;
    system->emitterCount = 1;
    emitter->mode = particle::kEmitterModeDecay;
    emitter->emission = {2.5f, 0.5f, 40};
    {
        svrImmediateScope immediate;
        ASSERT_TRUE(context->ActivateClient(emitter));
        ASSERT_TRUE(context->ActivateClient(system));
        ASSERT_TRUE(server->Activate(context));
    }
    EXPECT_EQ(emitter->emission.emitted, 0u) << "activation restarts the emitter";
    EXPECT_EQ(emitter->emission.time, 0.0f);
    EXPECT_NE(system->state & particle::kSystemHasDecayEmitter, 0) << "an active decay emitter";

    particle::Memory* memory = particle::GetMemory();
    ASSERT_EQ(memory->blocks.inUse, 3u);
    const uint64_t hooks = FxSeam_CallCount(eFxSeam::kParticleSystemHooks);
    {
        svrImmediateScope immediate;
        ASSERT_TRUE(server->Deactivate(context));
    }
    EXPECT_EQ(system->blocks, nullptr);
    EXPECT_EQ(system->blockCount, 0u);
    EXPECT_EQ(system->state & particle::kSystemHasDecayEmitter, 0);
    EXPECT_EQ(FxSeam_CallCount(eFxSeam::kParticleSystemHooks), hooks + 1)
        << "the owner leaves the decay registry";
    // Deferred: back in the pool at the third frame start.
    particle::BeginFrame();
    particle::BeginFrame();
    EXPECT_EQ(memory->blocks.inUse, 3u);
    particle::BeginFrame();
    EXPECT_EQ(memory->blocks.inUse, 0u);

    // The reset and the standalone loop over the same lists.
    emitter->emission.emitted = 7;
    particle::ResetContextClients(context);
    EXPECT_NE(system->state & particle::kSystemResetRequested, 0);
    EXPECT_EQ(emitter->emission.emitted, 0u);
    emitter->emission.emitted = 7;
    EXPECT_TRUE(particle::ForEachClient(context, &particle::Context::CanActivateClient));
    EXPECT_EQ(emitter->emission.emitted, 0u);
}

TEST_F(ParticleContextTest, ASystemsMaterialIsItsFirstLinkedMaterialClientOfKindZero) {
    particle::Context* context = NewContext();
    ASSERT_NE(context, nullptr);
    auto* parm = TypeParm<particle::SystemClientParm>(particle::kKindSystem, particle::kSystemRecordType);
    auto* system = Add<particle::System>(context, parm);
    auto* emitter = Add<particle::Emitter>(
        context,
        TypeParm<dc::ClientBase::ClientParmBase>(particle::kKindEmitter, particle::kEmitterRecordType));
    ASSERT_TRUE(system && emitter);
    svrClient other, materialKind1, material;
    other.typeWord = 7;
    materialKind1.typeWord = kMaterialServerId | (1u << 16);
    material.typeWord = kMaterialServerId;
    void* links[4] = {nullptr, &other, &materialKind1, &material};
    parm->linkCount = 4;
    system->links = links;
    const uint64_t hooks = FxSeam_CallCount(eFxSeam::kParticleSystemHooks);
    context->BindClientLinks(system, nullptr);
    EXPECT_EQ(parm->material, &material);
    EXPECT_EQ(FxSeam_CallCount(eFxSeam::kParticleSystemHooks), hooks + 1);
    links[3] = nullptr;
    context->BindClientLinks(system, nullptr);
    EXPECT_EQ(parm->material, nullptr) << "none linked: the binding gets none";
    context->BindClientLinks(emitter, nullptr);
    EXPECT_EQ(FxSeam_CallCount(eFxSeam::kParticleSystemHooks), hooks + 2) << "an emitter binds nothing";
    system->links = nullptr; // the test's array, not the client's
    parm->linkCount = 0;
}

// A package system record of 808 bytes with a three-key opacity ramp after it.
std::vector<uint8_t> SystemChunk() {
    tools::ClientRecordFields record;
    record.identity = Identity(particle::kKindSystem);
    record.typeIndex = uint32_t(particle::kSystemRecordType);
    record.dataSize = particle::kSystemRecordBytes;
    record.dataAlign = 8;
    record.defaults.assign(particle::kSystemRecordBytes + 3 * sizeof(tParticleCurveRampEntry), 0);
    const uint64_t rampAt = particle::kSystemRecordBytes;
    const uint32_t count = 3;
    std::memcpy(&record.defaults[particle::system_offsets::smOpacity1], &rampAt, 8);
    std::memcpy(&record.defaults[particle::system_offsets::smOpacity1 + 8], &count, 4);
    record.fixups.push_back(particle::system_offsets::smOpacity1);
    const float keys[3][2] = {{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 0.25f}};
    for (uint32_t i = 0; i < count; ++i) {
        tParticleCurveRampEntry entry{};
        entry.Position = keys[i][0];
        entry.FloatValue = keys[i][1];
        std::memcpy(&record.defaults[rampAt + i * sizeof entry], &entry, sizeof entry);
    }
    const tools::ByteVector bytes = tools::ClientRecordBytes(record);
    std::vector<uint8_t> chunk(sizeof(WadChunkHeader) + bytes.size(), 0);
    WadChunkHeader header{};
    header.length = uint32_t(bytes.size());
    std::strcpy(header.name, "PS_Lantern");
    std::memcpy(chunk.data(), &header, sizeof header);
    std::memcpy(chunk.data() + sizeof header, bytes.data(), bytes.size());
    return chunk;
}

TEST_F(ParticleContextTest, ASystemRecordsParmBakesItsRampsAndMarksTheAtlasesDirty) {
    particle::Context* context = NewContext();
    ASSERT_NE(context, nullptr);
    const std::vector<uint8_t> chunk = SystemChunk();
    const auto* record = reinterpret_cast<const svrClientType*>(chunk.data() + sizeof(WadChunkHeader));
    particle::GetMemory()->atlasDirty = false;
    const uint32_t rowsBefore = particle::GetMemory()->scalarRows.inUse;
    svrClientParm* base = context->CreateClientParm(chunk.data(), record);
    ASSERT_NE(base, nullptr);
    auto* parm = static_cast<particle::SystemClientParm*>(static_cast<dc::ClientBase::ClientParmBase*>(base));
    EXPECT_TRUE(particle::GetMemory()->atlasDirty);
    EXPECT_EQ(parm->flags2 & 1, 1);
    EXPECT_EQ(parm->ramps.ramps.scalar[0].count, 3u) << "the ramp read from the parm's data";
    EXPECT_EQ(particle::GetMemory()->scalarRows.inUse, rowsBefore + 1) << "a three-key ramp bakes a row";
    auto* system = Add<particle::System>(context, base);
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(context->RemoveClient(system));
    context->ReleaseClientParm(chunk.data(), base);
    EXPECT_EQ(particle::GetMemory()->scalarRows.inUse, rowsBefore) << "the row goes back with the parm";
}

} // namespace
