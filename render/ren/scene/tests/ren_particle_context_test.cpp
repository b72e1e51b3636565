// The particle context: the four client pools a package keeps for all its particle contexts,
// clients made by the factory of their kind in those pools, the system parm's baked ramps, and
// what the server's activation and deactivation loops do to emitters and systems.
#include "render/ren/scene/ren_particle_clients.h"
#include "render/ren/scene/ren_particle_parms.h"
#include "render/ren/scene/ren_particle_server.h"

#include "anim/anm_client.h"
#include "anim/anm_skeleton.h"
#include "core/memory/mem_pool.h"
#include "core/memory/pooled_list.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_lod_group.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "platform/time/frame_clock.h"
#include "render/fx/fx_seams.h"
#include "render/fx/mfx/mfx_requests.h"
#include "render/ren/materials/ren_custom_targets.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/materials/ren_shader_set.h"
#include "resources/tests/resources_test_support.h"
#include "resources/wad_chunk.h"
#include "resources/wad_resource_index.h"
#include "tools/wad_writer.h"

#include "core/threads/tests/job_test_support.h"
#include "render/ren/scene/ren_particle_frame.h"
#include "render/textures/texture_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// Packs a type word with the server's id in the low 16 bits and the client kind from bit 16 up.
// Kind 3 adds 0x30000 to the id. The kind is not range-checked here, which lets a test pass 4 to
// build an identity that no factory serves.
constexpr uint32_t Identity(uint8_t kind) {
    return uint32_t(particle::kServerId) | (uint32_t(kind) << 16);
}

// The fixture owns everything its clients are made from: the server, one loaded package and the
// raw storage behind each parm. Contexts belong to the server and clients to their context, so
// tests never free either. They only unhook arrays and stack objects of their own before the
// context is destroyed in TearDown.
class ParticleContextTest : public restest::PackageTest {
protected:
    // The schema goes in before any type parm is initialised from it, and the particle memory is
    // built before a server or a system can take blocks from it. The package must be current when
    // a context is made, because that is where the context finds its pools. If a fatal assertion
    // stops this early, googletest skips the test body but still runs TearDown.
    void SetUp() override {
        PackageTest::SetUp();
        dc::InstallSchema();
        const uint32_t rings[3] = {4096, 4096, 4096};
        ASSERT_TRUE(particle::Memory_Build(rings));
        server = new particle::Server;
        server->Register();
        // The package holds no resources. It is here for its 2 MB heap and to be the owner of the
        // four client pools.
        Write("R_Particles", Wad("R_Particles", 2u << 20, 4, [](tools::WadWriter&) {}));
        wad = LoadSync("R_Particles");
        ASSERT_NE(wad, nullptr);
        wads->PushContext(wad);
        // The context bit tells a context's parm from a client's parm that has the same server id.
        contextParm.typeWord = kSvrContextBit | particle::kServerId;
    }
    // The contexts are destroyed while the server and the particle memory still exist, since a
    // system that still holds blocks gives them back when it goes. For that reason the memory is
    // the last thing to be destroyed. The package is popped only if SetUp got as far as pushing
    // it, and its pointer is null until the load succeeds.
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
    // Returns a context that the server owns until DestroyAllContexts in TearDown. Its pools come
    // from the package that is current at the time of the call, so push or pop packages before
    // calling, not after.
    particle::Context* NewContext() {
        return static_cast<particle::Context*>(
            static_cast<svrContextBase*>(server->Create(&contextParm, nullptr)));
    }
    // Builds a parm of the given kind over a zeroed 2048-byte record. Callers fill in the record
    // through dataBlocks.back() right after the call, and a field they leave alone reads as zero.
    // The parm is made by placement new and its destructor never runs, so a test that hangs a
    // child list or other owned memory on it has to free that itself.
    template <class Parm> Parm* TypeParm(uint8_t kind, int32_t type) {
        auto& data = dataBlocks.emplace_back(2048, 0);
        // The size is counted in 64-bit words, not bytes. The buffer is therefore far larger than
        // a SystemClientParm, which lets one size serve the smaller parm types too, and it is
        // aligned for 8-byte members.
        auto* parm = new (parmBlocks.emplace_back(sizeof(particle::SystemClientParm) + 16, 0).data()) Parm;
        EXPECT_TRUE(dc::InitTypeParm(parm, Identity(kind), "P", data.data(), type));
        return parm;
    }
    // Makes a client without an owner. The cast goes by way of goClient, as the context returns a
    // base pointer. A null result stays null through both casts, so callers can test what they
    // get. The parm must outlive the client.
    template <class T> T* Add(particle::Context* context, const svrClientParm* parm) {
        return static_cast<T*>(static_cast<goClient*>(context->AddClientToContext(parm, nullptr)));
    }

    particle::Server* server = nullptr;
    wadContext* wad = nullptr;
    svrMultiClientParm contextParm{};
    // A deque keeps its elements in place as it grows. Tests hold references and pointers to the
    // vectors themselves, such as systemData, while later parms add more blocks, and a vector of
    // vectors would break those when it reallocates.
    std::deque<std::vector<uint8_t>> dataBlocks;
    std::deque<std::vector<uint64_t>> parmBlocks;
};

// Works by comparing addresses: both contexts must report the same pool pointers as the package
// tracks, and a client freed through one context must be the block handed out through the other.
TEST_F(ParticleContextTest, ContextsOfAPackageShareItsFourPoolsAndClientsReuseFreedBlocks) {
    particle::Context* first = NewContext();
    particle::Context* second = NewContext();
    ASSERT_TRUE(first && second);
    // Room for eight although four are expected, so that a second set of pools made by the second
    // context would raise the count instead of being cut off by the array.
    MemPool* tracked[8] = {};
    ASSERT_EQ(wad->TrackedPools(particle::kServerId, tracked, 8), 4) << "made once, in the package";
    for (uint32_t kind = 0; kind < 4; ++kind) {
        EXPECT_EQ(first->Pool(kind), tracked[kind]);
        EXPECT_EQ(second->Pool(kind), tracked[kind]) << "the second context reuses the package's pools";
        // A pool's block size is the factory's size for its kind. The table of kClientSizes is
        // only a lower bound, so a client may be larger than its entry there but never smaller.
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
    // A freed block is itself the head of the pool's free list, so its address equals the client's
    // old address. The next client of that kind takes the head first, here through the first
    // context although the second one freed it.
    EXPECT_EQ(tracked[3]->freeList, static_cast<void*>(system)) << "back in the system pool";
    EXPECT_EQ(Add<particle::System>(first, systemParm), system) << "the freed block comes back";

    // A context made while no package is current has no pools and makes no clients.
    wads->PopContext();
    // The package is off the stack only for this one call. It is pushed again straight away,
    // because TearDown pops once and the stack has to balance.
    particle::Context* orphan = NewContext();
    wads->PushContext(wad);
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->Pool(particle::kKindSystem), nullptr);
    EXPECT_EQ(orphan->CreateClient(systemParm, nullptr), nullptr);

    // A kind past 3 is a data error: no parm, no client.
    svrClientParm bad{};
    // One past the last kind, 3. Both the parm and the client path have to refuse it by its type
    // word alone, as the rest of this parm is empty.
    bad.typeWord = Identity(4);
    EXPECT_EQ(first->CreateClientParm(nullptr, &bad), nullptr);
    EXPECT_EQ(first->CreateClient(&bad, nullptr), nullptr);
}

// Drives one emitter and one system through activation, deactivation and reset, with values set
// beforehand that each step must change. The system is linked to the emitter by hand, since no
// package links them here.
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
    // The blocks are given straight to the system instead of being emitted, so the test knows that
    // exactly three are in use and can count them back into the pool.
    for (int i = 0; i < 3; ++i) system->AddBlock(particle::BlockPool_TakeBlock(lo, hi));
    particle::Emitter* links[1] = {emitter};
    system->emitters = links; // the test's array, given back before the system goes
    system->emitterCount = 1;
    // Carry and lastEmitted start away from zero so that the restart shows. The mode has to
    // survive that restart: it is what makes the system set its decay flag during the same
    // activation.
    emitter->state.mode = particle::kEmitterModeDecay;
    emitter->state.carry = 0.5f;
    emitter->state.lastEmitted = 40;
    {
        // The clients are activated first and the context after them, so the context's activation
        // loops find both already active. The decay flag depends on this, as it is set for an
        // active decay emitter.
        svrImmediateScope immediate;
        ASSERT_TRUE(context->ActivateClient(emitter));
        ASSERT_TRUE(context->ActivateClient(system));
        ASSERT_TRUE(server->Activate(context));
    }
    EXPECT_EQ(emitter->state.lastEmitted, 0u) << "activation restarts the emitter";
    EXPECT_EQ(emitter->state.carry, 0.0f);
    EXPECT_NE(system->state & particle::kSystemHasDecayEmitter, 0) << "an active decay emitter";

    particle::Memory* memory = particle::GetMemory();
    ASSERT_EQ(memory->blocks.inUse, 3u);
    // The seam's call count runs on over the whole process, so the check below compares the growth
    // and not the total.
    const uint64_t hooks = FxSeam_CallCount(eFxSeam::kParticleSystemHooks);
    {
        svrImmediateScope immediate;
        ASSERT_TRUE(server->Deactivate(context));
    }
    // The system lets go of its list at once, while the pool's count follows only at the third
    // BeginFrame: 3, 3, then 0. Code that counts free blocks right after a stop still sees them as
    // in use.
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
    emitter->state.lastEmitted = 7;
    particle::ResetContextClients(context);
    EXPECT_NE(system->state & particle::kSystemResetRequested, 0);
    EXPECT_EQ(emitter->state.lastEmitted, 0u);
    emitter->state.lastEmitted = 7;
    // The callback is the activation check, and it does more than answer: it clears the emitter's
    // state, taking lastEmitted from 7 to 0. Calling it as a mere query would restart emitters.
    EXPECT_TRUE(particle::ForEachClient(context, &particle::Context::CanActivateClient));
    EXPECT_EQ(emitter->state.lastEmitted, 0u);
    // The links point into this function's stack, so they are cleared before the context is
    // destroyed and the system goes with it.
    system->emitters = nullptr;
    system->emitterCount = 0;
}

// Binding is tried against a link list with decoys in front, then against one without any
// material. The list pointer lives in the client and its length in the parm, so the test sets both
// together and clears both at the end.
TEST_F(ParticleContextTest, ASystemsMaterialIsItsFirstLinkedMaterialClientOfKindZero) {
    particle::Context* context = NewContext();
    ASSERT_NE(context, nullptr);
    auto* parm = TypeParm<particle::SystemClientParm>(particle::kKindSystem, particle::kSystemRecordType);
    auto* system = Add<particle::System>(context, parm);
    auto* emitter = Add<particle::Emitter>(
        context,
        TypeParm<dc::ClientBase::ClientParmBase>(particle::kKindEmitter, particle::kEmitterRecordType));
    ASSERT_TRUE(system && emitter);
    // Links hold clients by their svrClient part; the material client's parm is its definition.
    std::vector<uint8_t> data(kMatDataMinBytes, 0);
    // Bit 31 of the material's flag word is what appears as kParmUnsorted in the system parm once
    // the material is bound.
    const uint32_t unsortedFlag = 1u << 31;
    std::memcpy(&data[kMatDataFlags], &unsortedFlag, 4);
    renMaterialClientParm definition, otherDefinition;
    definition.typeWord = otherDefinition.typeWord = kMaterialServerId;
    definition.data = otherDefinition.data = data.data();
    definition.dataBytes = otherDefinition.dataBytes = uint32_t(data.size());
    // The decoys cover the ways a link can fail to be a material: a null entry, a client of
    // another server, and one of the material server whose kind is 1 and not 0. Binding has to
    // skip all three and stop at index 3, leaving the second material at index 4 unused.
    svrClient other, materialKind1;
    other.typeWord = 7;
    materialKind1.typeWord = kMaterialServerId | (1u << 16);
    goClient material(&definition, nullptr), second(&otherDefinition, nullptr);
    void* links[5] = {nullptr, &other, &materialKind1, static_cast<svrClient*>(&material),
                      static_cast<svrClient*>(&second)};
    parm->linkCount = 5;
    system->links = links;
    context->BindClientLinks(system, nullptr);
    EXPECT_EQ(parm->material, &definition) << "the first material client of kind 0 binds its definition";
    EXPECT_EQ(parm->flags & particle::kParmUnsorted, particle::kParmUnsorted) << "read from the material";
    // Both materials are taken out and the decoys stay, so the loop runs to its end without a
    // match. The parm is then left as it was and not reset to null.
    links[3] = links[4] = nullptr;
    context->BindClientLinks(system, nullptr);
    EXPECT_EQ(parm->material, &definition) << "none linked: the parm keeps what it had";
    context->BindClientLinks(emitter, nullptr); // an emitter binds nothing
    system->links = nullptr;                    // the test's array, not the client's
    parm->linkCount = 0;
    // The definition is a local object, and the parm in the fixture's storage lives longer than it
    // does.
    parm->material = nullptr;
}

// Prepare is tested without a context or a client: it looks only at the record's children. Its
// result says whether a material was bound.
TEST_F(ParticleContextTest, PreparingASystemRecordBindsItsFirstMaterialDependency) {
    auto* parm = TypeParm<particle::SystemClientParm>(particle::kKindSystem, particle::kSystemRecordType);
    EXPECT_FALSE(particle::SystemClientParm_Prepare(parm)) << "no dependency: left unbound";
    EXPECT_EQ(parm->material, nullptr);

    std::vector<uint8_t> data(kMatDataMinBytes, 0);
    // Two flag bits that land in different places. Bit 12 of the material becomes bit 0 of the
    // parm's flags and bit 31 becomes kParmUnsorted, which is the exact value checked below.
    const uint32_t flags = (1u << 12) | (1u << 31);
    std::memcpy(&data[kMatDataFlags], &flags, 4);
    // Each of these misses by one property. The shader has the right server but kind 1, the
    // material context has the context bit set, and the model belongs to server 12. They are
    // pushed ahead of the real definitions, so a looser test of the type word would pick one of
    // them.
    svrClientParm shader{}, materialContext{}, model{};
    shader.typeWord = kMaterialServerId | (1u << 16);
    materialContext.typeWord = kSvrContextBit | kMaterialServerId;
    model.typeWord = 12;
    renMaterialClientParm empty, first, second;
    empty.typeWord = first.typeWord = second.typeWord = kMaterialServerId;
    first.data = second.data = data.data();
    first.dataBytes = second.dataBytes = uint32_t(data.size());
    // Dependencies that are not a material definition are passed over; the first one that is wins.
    for (svrClientParm* child : {&model, &shader, &materialContext, static_cast<svrClientParm*>(&first),
                                 static_cast<svrClientParm*>(&second)})
        ASSERT_TRUE(PooledList::PushBackLazy(&parm->children, child));
    EXPECT_EQ(particle::SystemClientParm_FirstMaterial(parm), &first);
    EXPECT_TRUE(particle::SystemClientParm_Prepare(parm));
    EXPECT_EQ(parm->material, &first);
    EXPECT_EQ(parm->flags, (1u << 0) | particle::kParmUnsorted) << "the material's flags are read";

    // Only system records are prepared; a definition without data binds nothing.
    auto* emitterParm =
        TypeParm<dc::ClientBase::ClientParmBase>(particle::kKindEmitter, particle::kEmitterRecordType);
    // The emitter parm is given a usable material as its child, so the refusal that follows can
    // come only from its kind and not from a missing dependency.
    ASSERT_TRUE(PooledList::PushBackLazy(&emitterParm->children, static_cast<svrClientParm*>(&first)));
    EXPECT_FALSE(particle::SystemClientParm_Prepare(emitterParm));
    // This is a bare svrClientParm, smaller than a system parm. It has to be refused by its type
    // word before a system field is read from it.
    EXPECT_FALSE(particle::SystemClientParm_Prepare(&model));
    EXPECT_FALSE(particle::SystemClientParm_Prepare(nullptr));
    auto* unbound = TypeParm<particle::SystemClientParm>(particle::kKindSystem, particle::kSystemRecordType);
    ASSERT_TRUE(PooledList::PushBackLazy(&unbound->children, static_cast<svrClientParm*>(&empty)));
    EXPECT_FALSE(particle::SystemClientParm_Prepare(unbound));
    EXPECT_EQ(unbound->material, nullptr);
    // The parms' destructors never run, so the child lists are destroyed here by hand. The
    // children are local objects and are only referred to by the lists.
    for (svrMultiClientParm* p :
         {static_cast<svrMultiClientParm*>(parm), static_cast<svrMultiClientParm*>(emitterParm),
          static_cast<svrMultiClientParm*>(unbound)})
        PooledList::Destroy(&p->children);
    parm->material = nullptr;
}

// The field is returned in place, not shifted down: kind 3 gives 0x30000 and an emitter, kind 0,
// gives 0. That makes 0 a valid answer, so a client of another server and a null pointer are told
// apart by -1.
TEST_F(ParticleContextTest, TheKindFieldOfAParticleClientIsItsIdentityKindBits) {
    particle::Context* context = NewContext();
    ASSERT_NE(context, nullptr);
    auto* emitter = Add<particle::Emitter>(
        context,
        TypeParm<dc::ClientBase::ClientParmBase>(particle::kKindEmitter, particle::kEmitterRecordType));
    auto* system = Add<particle::System>(
        context, TypeParm<particle::SystemClientParm>(particle::kKindSystem, particle::kSystemRecordType));
    ASSERT_TRUE(emitter && system);
    EXPECT_EQ(particle::ptcClient_GetKindField(emitter), 0);
    EXPECT_EQ(particle::ptcClient_GetKindField(system), 0x30000);
    svrClientParm other{};
    // The same kind bits as a system but another server's id, which shows that the id is checked
    // before the kind is read.
    other.typeWord = 12 | (3u << 16);
    goClient model(&other, nullptr);
    EXPECT_EQ(particle::ptcClient_GetKindField(&model), -1) << "not a particle client";
    EXPECT_EQ(particle::ptcClient_GetKindField(nullptr), -1);
}

// A geometry record chunk: the header, then the record (type word, matrix, attachment, name).
std::vector<uint8_t> GeometryChunk(const char* chunkName, const char* name, float x, uint32_t length) {
    // The buffer never gets smaller than a full record, whatever length the header states. A test
    // can so claim a record one byte too short while the writes below still fit in the allocation.
    std::vector<uint8_t> chunk(
        sizeof(WadChunkHeader) + std::max<size_t>(length, particle::kGeometryRecordBytes), 0);
    WadChunkHeader header{};
    header.length = length;
    std::strcpy(header.name, chunkName);
    std::memcpy(chunk.data(), &header, sizeof header);
    uint8_t* record = chunk.data() + sizeof header;
    const uint32_t identity = Identity(particle::kKindGeometry);
    std::memcpy(record, &identity, 4);
    // The translation is in the fourth row, so x ends up at element 12. With x at 0 the matrix is
    // the identity.
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 1};
    std::memcpy(record + particle::kGeometryRecordMatrix, matrix, sizeof matrix);
    // The third value is the one that comes back as the parm's animChannelFirst.
    const uint16_t attachment[3] = {0, 0, 0xFFFD};
    std::memcpy(record + particle::kGeometryRecordAttachment, attachment, sizeof attachment);
    std::strcpy(reinterpret_cast<char*>(record + particle::kGeometryRecordName), name);
    return chunk;
}

// The package supplies two sized blobs, and each record finds its mesh by name in it. The cases
// then vary one thing at a time: the name, the mesh's indices, the record's length and an empty
// name.
TEST_F(ParticleContextTest, AGeometryRecordBindsTheMeshItsNameFindsAndItsClientsUseKindOnesPool) {
    // One triangle over three vertices; "Broken" names a vertex past them.
    auto mesh = [](uint16_t last) {
        // The first word of a 24-byte header gives the vertex count. Three vertices of 24 bytes
        // follow, and the 8-byte triangle sits at 24 + 3 x 24 = 96, which ends the blob at 104
        // bytes. With three vertices, index 2 is the last valid one and 3 is just past it.
        std::vector<uint8_t> m(24 + 3 * 24 + 8, 0);
        const uint32_t vertices = 3;
        std::memcpy(m.data(), &vertices, 4);
        const uint16_t triangle[4] = {0, 1, last, 0xFFFF};
        std::memcpy(m.data() + 96, triangle, 8);
        return tools::ByteVector(m.begin(), m.end());
    };
    Write("R_Geometry", Wad("R_Geometry", 1u << 20, 4, [&](tools::WadWriter& w) {
              w.SizedBlob("Rock", mesh(2));
              w.SizedBlob("Broken", mesh(3));
          }));
    wadContext* geometryWad = LoadSync("R_Geometry");
    ASSERT_NE(geometryWad, nullptr);
    // Pushed before the context is made, so the context's pools come from this package and the
    // names are looked up with it current. The pop at the end of the test leaves the fixture's own
    // package on top for TearDown.
    wads->PushContext(geometryWad);
    particle::Context* context = NewContext();
    ASSERT_NE(context, nullptr);
    // Callers pass a temporary chunk that is gone by the next statement. What the parm keeps, the
    // name for example, must therefore not point into the chunk.
    auto parmOf = [&](const std::vector<uint8_t>& chunk) {
        return context->CreateClientParm(
            chunk.data(), reinterpret_cast<const svrClientType*>(chunk.data() + sizeof(WadChunkHeader)));
    };
    auto geometryOf = [](svrClientParm* base) {
        return static_cast<particle::GeometryClientParm*>(static_cast<goAttachmentClientParm*>(base));
    };

    svrClientParm* rock = parmOf(GeometryChunk("GEO_Rock", "Rock", 2.0f, particle::kGeometryRecordBytes));
    ASSERT_NE(rock, nullptr);
    const particle::GeometryClientParm* parm = geometryOf(rock);
    EXPECT_EQ(parm->Kind(), particle::kKindGeometry);
    EXPECT_STREQ(parm->name, "Rock");
    ASSERT_NE(parm->mesh, nullptr) << "the sized blob named by the record";
    EXPECT_EQ(parm->triangleCount, 1u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(parm->mesh) % 8, 0u) << "bound in an aligned copy";
    EXPECT_EQ(parm->animChannelFirst, 0xFFFD);
    EXPECT_NE(parm->localTransform, nullptr) << "a translation is packed";
    auto* client = Add<particle::Geometry>(context, rock);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->Mesh(), parm->mesh);
    // The client is removed before its parm is released at the end, because the client refers to
    // the parm and its mesh.
    EXPECT_TRUE(context->RemoveClient(client));
    EXPECT_EQ(context->Pool(particle::kKindGeometry)->freeList, static_cast<void*>(client))
        << "back in the geometry pool";

    // A mesh that is not found or not valid counts as missing; a short record makes no parm; an
    // empty name takes the chunk's.
    svrClientParm* none = parmOf(GeometryChunk("GEO_Gone", "Gone", 0.0f, particle::kGeometryRecordBytes));
    svrClientParm* broken =
        parmOf(GeometryChunk("GEO_Broken", "Broken", 0.0f, particle::kGeometryRecordBytes));
    svrClientParm* unnamed = parmOf(GeometryChunk("Rock", "", 0.0f, particle::kGeometryRecordBytes));
    ASSERT_TRUE(none && broken && unnamed);
    EXPECT_EQ(geometryOf(none)->mesh, nullptr);
    EXPECT_EQ(geometryOf(broken)->mesh, nullptr);
    EXPECT_EQ(geometryOf(broken)->ownedMesh, nullptr) << "the invalid copy is not kept";
    EXPECT_STREQ(geometryOf(unnamed)->name, "Rock");
    EXPECT_NE(geometryOf(unnamed)->mesh, nullptr);
    // One byte less than a record is enough to refuse it, and no parm is left behind to release.
    EXPECT_EQ(parmOf(GeometryChunk("GEO_Short", "Rock", 0.0f, particle::kGeometryRecordBytes - 1)), nullptr);
    for (svrClientParm* p : {rock, none, broken, unnamed}) particle::ClientParm_Release(p); // ASan: no leak
    wads->PopContext();
}

// A package system record of 808 bytes with a three-key opacity ramp after it.
tools::ByteVector SystemRecord(uint8_t renderType = 0, int32_t layer = 0) {
    tools::ClientRecordFields record;
    record.identity = Identity(particle::kKindSystem);
    record.typeIndex = uint32_t(particle::kSystemRecordType);
    record.dataSize = particle::kSystemRecordBytes;
    record.dataAlign = 8;
    // The buffer is the record plus three ramp entries, all zero to start with, while dataSize
    // counts the record alone. The entries lie directly behind it, at offset kSystemRecordBytes.
    record.defaults.assign(particle::kSystemRecordBytes + 3 * sizeof(tParticleCurveRampEntry), 0);
    const uint64_t rampAt = particle::kSystemRecordBytes;
    const uint32_t count = 3;
    // In the package a pointer is stored as an offset from the start of the data, with the element
    // count 8 bytes further on. Listing the field in the fixups is what turns the offset into an
    // address on load. Without that entry the ramp pointer would stay a small number.
    std::memcpy(&record.defaults[particle::system_offsets::smOpacity1], &rampAt, 8);
    std::memcpy(&record.defaults[particle::system_offsets::smOpacity1 + 8], &count, 4);
    record.fixups.push_back(particle::system_offsets::smOpacity1);
    record.defaults[particle::system_offsets::RenderType] = renderType;
    std::memcpy(&record.defaults[particle::system_offsets::Layer], &layer, 4);
    // Position and value of each key: the opacity rises from 0 to 1 at the middle and falls to
    // 0.25 at the end.
    const float keys[3][2] = {{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 0.25f}};
    for (uint32_t i = 0; i < count; ++i) {
        tParticleCurveRampEntry entry{};
        entry.Position = keys[i][0];
        entry.FloatValue = keys[i][1];
        std::memcpy(&record.defaults[rampAt + i * sizeof entry], &entry, sizeof entry);
    }
    return tools::ClientRecordBytes(record);
}

// The record in a chunk of its own.
std::vector<uint8_t> SystemChunk(uint8_t renderType = 0, int32_t layer = 0) {
    const tools::ByteVector bytes = SystemRecord(renderType, layer);
    std::vector<uint8_t> chunk(sizeof(WadChunkHeader) + bytes.size(), 0);
    WadChunkHeader header{};
    header.length = uint32_t(bytes.size());
    std::strcpy(header.name, "PS_Lantern");
    std::memcpy(chunk.data(), &header, sizeof header);
    std::memcpy(chunk.data() + sizeof header, bytes.data(), bytes.size());
    return chunk;
}

// The parm is made from a chunk by the same context call a loader uses, and the pool of baked
// scalar rows serves as the measure: its count must rise by one with the parm and fall back only
// when the parm is truly released.
TEST_F(ParticleContextTest, ASystemRecordsParmBakesItsRampsAndMarksTheAtlasesDirty) {
    particle::Context* context = NewContext();
    ASSERT_NE(context, nullptr);
    const std::vector<uint8_t> chunk = SystemChunk();
    const auto* record = reinterpret_cast<const svrClientType*>(chunk.data() + sizeof(WadChunkHeader));
    // Cleared first, because earlier work may have left the flag set, and then the check after the
    // call would prove nothing.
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
    // The client goes before its parm. The order matters, since the parm's baked ramps are freed
    // with the parm.
    EXPECT_TRUE(context->RemoveClient(system));
    // The end of the parm's children is no release: the template's hook still prepares it.
    context->ReleaseClientParm(chunk.data(), base);
    EXPECT_EQ(particle::GetMemory()->scalarRows.inUse, rowsBefore + 1);
    particle::ClientParm_Release(base);
    EXPECT_EQ(particle::GetMemory()->scalarRows.inUse, rowsBefore) << "the row goes back with the parm";

    // A layer out of range is told of once, when its parm is made (draws clamp it).
    static std::string s_log;
    s_log.clear();
    const tb::DebugSink saved = tb::SetDebugSink([](const char* text) { s_log += text; });
    // Layer 17 is one above the highest layer, 16, that a sort key can tell apart. The parm is
    // still made and only the message reports the value.
    const std::vector<uint8_t> high = SystemChunk(0, 17);
    svrClientParm* layered = context->CreateClientParm(
        high.data(), reinterpret_cast<const svrClientType*>(high.data() + sizeof(WadChunkHeader)));
    // The old sink is put back before the next fatal assertion, so a failure there cannot leave
    // this one installed for later tests.
    tb::SetDebugSink(saved);
    ASSERT_NE(layered, nullptr);
    EXPECT_NE(s_log.find("layer 17 and local layer 0"), std::string::npos) << s_log;
    particle::ClientParm_Release(layered);

    // A render type past volumetric fog makes no parm (and bakes nothing).
    const std::vector<uint8_t> unknown = SystemChunk(5);
    EXPECT_EQ(context->CreateClientParm(unknown.data(), reinterpret_cast<const svrClientType*>(
                                                            unknown.data() + sizeof(WadChunkHeader))),
              nullptr);
    EXPECT_EQ(particle::GetMemory()->scalarRows.inUse, rowsBefore);
}

// A package holding one system twice: in its index and in a template's component list.
TEST_F(ParticleContextTest, APackagesSystemsMarkTheirMaterialsTexturesAndGiveTheirRowsBack) {
    particle::Context* context = NewContext();
    ASSERT_NE(context, nullptr);
    const std::vector<uint8_t> chunk = SystemChunk();
    const uint32_t rowsBefore = particle::GetMemory()->scalarRows.inUse;
    svrClientParm* base = context->CreateClientParm(
        chunk.data(), reinterpret_cast<const svrClientType*>(chunk.data() + sizeof(WadChunkHeader)));
    ASSERT_NE(base, nullptr);
    auto* parm = static_cast<particle::SystemClientParm*>(static_cast<dc::ClientBase::ClientParmBase*>(base));
    ASSERT_EQ(particle::GetMemory()->scalarRows.inUse, rowsBefore + 1);

    renTexture own{}, part{};
    // The null second entry stands for a texture slot that holds nothing. Marking has to step over
    // it, as textureCount covers it.
    renTexture* ownTextures[2] = {&own, nullptr};
    renTexture* partTextures[1] = {&part};
    renMaterialClientParm material, partMaterial;
    material.textures = ownTextures;
    material.textureCount = 2;
    partMaterial.textures = partTextures;
    partMaterial.textureCount = 1;
    parm->material = &material;
    svrClientParm model;
    const svrClientParm* models[1] = {&model};
    parm->miniModels = models;
    parm->miniModelCount = 1;
    // The callback is a plain function pointer without captures, so the part material reaches it
    // through a static. It also reports a null material, which the marking must accept.
    static renMaterialClientParm* s_part;
    s_part = &partMaterial;
    particle::SetMiniModelMaterials([](const svrClientParm*, particle::MiniModelMaterialFn fn, void* user) {
        fn(user, s_part);
        fn(user, nullptr);
    });

    goTemplateRecord templ{};
    templ.typeWord = 1u | (uint32_t{kGoRecordTemplate} << kSvrKindShift);
    // A circular list with the head as sentinel and a single node, whose value is the same parm
    // that the index lists as its first entry.
    PooledListNode head{}, node{};
    head.next = head.prev = &node;
    node.next = node.prev = &head;
    node.value = base;
    templ.components = &head;
    // Each record covers one entry: the system record starts at entry 0 and the template record at
    // entry 1.
    WadResourceRecord records[2] = {{particle::kServerId, 0, particle::kKindSystem, 0, 0, 1, 1},
                                    {1, 0, kGoRecordTemplate, 0, 1, 1, 1}};
    WadResourceEntry entries[2] = {{base, {}}, {reinterpret_cast<svrClientParm*>(&templ), {}}};
    WadResourceIndex index{records, entries, 2, 2};
    int visits = 0;
    particle::ForEachPackageSystem(&index, [&](particle::SystemClientParm* p) { visits += p == parm; });
    EXPECT_EQ(visits, 2) << "listed and hanging from a template";

    particle::MarkSystemMaterials(&index);
    EXPECT_EQ(own.flags, uint32_t{kTexPreferred});
    EXPECT_EQ(part.flags, uint32_t{kTexPreferred}) << "the mini model's part material";

    // The first visit gives the row back and writes kRampNoRow in its place. The second visit
    // finds that mark and does nothing. Without it the row count would drop by two and a row in
    // use elsewhere could be handed out again.
    particle::ResetPackageSystems(&index);
    EXPECT_EQ(particle::GetMemory()->scalarRows.inUse, rowsBefore) << "one row back although visited twice";
    EXPECT_EQ(parm->ramps.rowOrMode[0], particle::kRampNoRow);
    // These pointers lead to local objects, so they are cleared before the parm is released. The
    // hook goes too, as it would outlast the test.
    parm->material = nullptr;
    parm->miniModels = nullptr;
    parm->miniModelCount = 0;
    particle::SetMiniModelMaterials(nullptr);
    // The package's release frees the parm its index lists (not through the template, whose
    // components may be gone), and the index forgets it.
    particle::ReleasePackageParms(&index);
    EXPECT_EQ(entries[0].parm, nullptr);
    EXPECT_EQ(entries[1].parm, reinterpret_cast<svrClientParm*>(&templ)) << "no particle parm";
    EXPECT_EQ(particle::GetMemory()->scalarRows.inUse, rowsBefore)
        << "the parm's own release frees nothing twice";
}

// Loaded and unloaded twice, a package's two systems (one ramp, so one shared row) give their
// row and every block they took back when the package goes. A system record holds its
// dependencies as children (here the other system, for want of a material server).
TEST_F(ParticleContextTest, APackagesParticleParmsGoWithItAndTheirRowsAndBlocksComeBack) {
    particle::Context* context = NewContext();
    ASSERT_NE(context, nullptr);
    const std::vector<tools::ResourceRecord> listed = {{particle::kServerId, particle::kKindSystem, 0, 2}};
    // No heap of its own: what the parms take comes from the test's heap, and must come back.
    Write("R_Systems", Wad(
                           "R_Systems", 0, 4,
                           [](tools::WadWriter& w) {
                               // The other layer makes this record differ from the lantern's while
                               // the ramp stays equal. The two parms therefore share a baked row
                               // by the ramp's contents, not because the records are the same.
                               w.ClientParm("PS_Candle", tools::MakeGuid(0x13, 2, 0, 0), SystemRecord(0, 3));
                               w.BeginChildren();
                               w.ClientParm("PS_Lantern", tools::MakeGuid(0x13, 1, 0, 0), SystemRecord());
                               w.ClientRef("PS_Candle", tools::MakeGuid(0x13, 2, 0, 0));
                               w.EndChildren();
                           },
                           2, listed));
    const uint32_t rowsBefore = particle::GetMemory()->scalarRows.inUse;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Taken before the load and compared after the destroy. The package has no heap of its
        // own, so a block that its parms failed to return would show up here.
        const restest::Counts before = Snapshot();
        // A particle context has to be current on the server while the package loads, because the
        // parms are made through it. It is needed only for the load and is popped at once.
        server->PushContext(context);
        wadContext* systems = LoadSync("R_Systems");
        server->PopContext();
        ASSERT_NE(systems, nullptr);
        wadResourceIter made(&systems->ResourceIndex(), particle::kServerId, particle::kKindSystem);
        int count = 0;
        while (made.Next() != nullptr) ++count;
        EXPECT_EQ(count, 2);
        const auto* lantern =
            static_cast<const svrMultiClientParm*>(wadContext::LookupByName(systems, "PS_Lantern"));
        ASSERT_NE(lantern, nullptr);
        ASSERT_NE(lantern->children, nullptr);
        // The list's head is a sentinel without a value, so the first dependency is in head->next.
        EXPECT_EQ(lantern->children->next->value, wadContext::LookupByName(systems, "PS_Candle"));
        EXPECT_EQ(particle::GetMemory()->scalarRows.inUse, rowsBefore + 1) << "equal ramps share a row";
        Destroy(systems);
        EXPECT_EQ(particle::GetMemory()->scalarRows.inUse, rowsBefore) << "the row is back";
        EXPECT_EQ(Snapshot(), before) << "and every block the parms took";
    }
}

// A system over a record written field by field; its time comes from time group 0.
class ParticleSystemTest : public ParticleContextTest {
protected:
    // The time step is a global of the process. It is saved and set to a thirtieth of a second,
    // which makes the emission counts in the tests whole numbers, and TearDown puts the old value
    // back.
    void SetUp() override {
        ParticleContextTest::SetUp();
        context = NewContext();
        ASSERT_NE(context, nullptr);
        savedStep = TimeGroupSteps[0];
        TimeGroupSteps[0] = 1.0f / 30.0f;
    }
    void TearDown() override {
        TimeGroupSteps[0] = savedStep;
        ParticleContextTest::TearDown();
    }
    // Copies the value's own bytes, so the type of the argument decides how many are written. An
    // integer field needs an int32_t and a float field a float: passing 1 where 1.0f is meant
    // would store another bit pattern.
    template <class T> void Put(std::vector<uint8_t>& data, uint32_t offset, T value) {
        std::memcpy(data.data() + offset, &value, sizeof value);
    }
    // A maxCount of -1 means no cap and 0 means that nothing is emitted. The speed has to be set
    // because the zeroed record would multiply the time step by 0. The state bit makes the system
    // take its step from the time group that the fixture controls.
    particle::System* NewSystem(int32_t maxCount, float speed = 1.0f) {
        auto* parm = TypeParm<particle::SystemClientParm>(particle::kKindSystem, particle::kSystemRecordType);
        // Remembered here because later parms, an emitter's for example, add blocks behind this
        // one and dataBlocks.back() would then be theirs. It points to the record of the latest
        // system only, so a test with several systems must write each record before it makes the
        // next.
        systemData = &dataBlocks.back();
        Put(*systemData, particle::system_offsets::maxCount, maxCount);
        Put(*systemData, particle::system_offsets::SpeedModulate, speed);
        auto* system = Add<particle::System>(context, parm);
        if (system != nullptr) system->state |= particle::kSystemTimeFromGroup;
        return system;
    }
    // The rate's modulation is set to 1 and the cap to -1, since the zeros of a fresh record would
    // stop the emission. ResolveMode runs last, because it works from the record fields written
    // above it.
    particle::Emitter* NewOmniEmitter(float rate) {
        auto* parm =
            TypeParm<dc::ClientBase::ClientParmBase>(particle::kKindEmitter, particle::kEmitterRecordType);
        std::vector<uint8_t>& data = dataBlocks.back();
        data[particle::emitter_offsets::emitterType] = 1;
        Put(data, particle::emitter_offsets::rate, rate);
        Put(data, particle::emitter_offsets::RateModulate, 1.0f);
        Put(data, particle::emitter_offsets::EmissionCap, int32_t{-1});
        auto* emitter = Add<particle::Emitter>(context, parm);
        if (emitter != nullptr) emitter->ResolveMode();
        return emitter;
    }
    particle::Context* context = nullptr;
    std::vector<uint8_t>* systemData = nullptr;
    float savedStep = 0.0f;
};

// Each case writes the step, the speed and the pause bit into the same system and reads the step
// back. In the first, 0.5 s is cut to 0.1 s and then doubled to 0.2 s. Clamping after the
// modulation would give 0.1 s.
TEST_F(ParticleSystemTest, TheTimeStepIsClampedAndTheTimeWrapsPastAThousand) {
    particle::System* system = NewSystem(-1);
    ASSERT_NE(system, nullptr);
    struct Case {
        float groupStep, speed;
        bool paused;
        float expected;
    };
    const Case cases[] = {
        {0.5f, 2.0f, false, 0.2f}, // the 0.1 s clamp comes before the modulation
        {1.0f / 30.0f, 1.0f, false, 1.0f / 30.0f},
        {0.05f, -1.0f, false, 0.0f}, // never backwards
        {0.05f, std::nanf(""), false, 0.0f},
        {0.05f, 1.0f, true, 0.0f},
    };
    for (const Case& c : cases) {
        TimeGroupSteps[0] = c.groupStep;
        Put(*systemData, particle::system_offsets::SpeedModulate, c.speed);
        // Only the pause bit is replaced. The bit that takes the time from the group must stay set
        // or the cases would no longer measure TimeGroupSteps.
        system->state =
            uint8_t((system->state & ~particle::kSystemPaused) | (c.paused ? particle::kSystemPaused : 0));
        EXPECT_FLOAT_EQ(system->GetTimeStep(), c.expected) << c.groupStep << " x " << c.speed;
    }
    system->state &= uint8_t(~particle::kSystemPaused);
    Put(*systemData, particle::system_offsets::SpeedModulate, 1.0f);
    TimeGroupSteps[0] = 0.1f;
    // One step of 0.1 s brings the time to 1000.5, from which 1000 is taken. The tolerance is wide
    // because a float near 1000 has steps of about 6e-5, and that error stays after the
    // subtraction.
    system->time = 1000.4f;
    particle::FrameData frame;
    EXPECT_EQ(system->Update(&frame), -1) << "no block, no emitter: no slot";
    EXPECT_NEAR(system->time, 0.5f, 1e-3f) << "1000.5 wraps to 0.5";
    EXPECT_FLOAT_EQ(system->GetBoundingRadius(), 0.01f) << "a zero-sized sprite";
    Put(*systemData, particle::system_offsets::SpriteWidth, 1.0f);
    Put(*systemData, particle::system_offsets::SpriteHeight, 1.0f);
    // The radius is the size times the diagonal of the sprite's width and height: 2 x sqrt(1 + 1),
    // about 2.83.
    Put(*systemData, particle::system_offsets::Size, 2.0f);
    EXPECT_NEAR(system->GetBoundingRadius(), 2.0f * std::sqrt(2.0f), 1e-5f);
    // 3e38 is still a finite float, but times the diagonal of 1.41 it passes the largest float,
    // about 3.4e38. The infinite result falls back to the same floor as a sprite without size.
    Put(*systemData, particle::system_offsets::Size, 3e38f);
    Put(*systemData, particle::system_offsets::ScaleRandom, 3e38f);
    EXPECT_FLOAT_EQ(system->GetBoundingRadius(), 0.01f) << "an infinite radius";
}

// Three systems with caps of 0, 70 and none are asked for more than they may give. A grant never
// spans two blocks, so the count returned can be smaller than the request, and a caller has to ask
// again for the rest.
TEST_F(ParticleSystemTest, ReservationsKeepToTheCapAndTakeTheSlotLazily) {
    particle::FrameData frame;
    // The counter starts at 4 so that a slot taken from the frame can be told from a default 0.
    frame.slotCounter = 4;
    particle::EmitContext emit;
    particle::BatchGrant grant{};

    particle::System* none = NewSystem(0);
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->AllocateParticles(&emit, 10, &grant)) << "maxCount 0 emits nothing";
    EXPECT_EQ(grant.batch, nullptr);
    EXPECT_EQ(none->blockCount, 0u);

    particle::System* capped = NewSystem(70);
    ASSERT_NE(capped, nullptr);
    capped->Update(&frame);
    // The first request for 100 gets the 64 that a block holds. The second gets 70 - 64 = 6 and
    // opens a second block for them, and the third finds the cap reached. The 70 are counted as
    // pending, since no read-back has confirmed them yet.
    ASSERT_TRUE(capped->AllocateParticles(&emit, 100, &grant));
    EXPECT_EQ(grant.count, 64u) << "one block's worth";
    EXPECT_EQ(grant.batch->firstSlot, 0u);
    ASSERT_TRUE(capped->AllocateParticles(&emit, 100, &grant));
    EXPECT_EQ(grant.count, 6u) << "cut to the cap";
    EXPECT_EQ(grant.batch->firstSlot, 0u) << "in a new block";
    EXPECT_FALSE(capped->AllocateParticles(&emit, 1, &grant));
    EXPECT_EQ(capped->blockCount, 2u);
    EXPECT_EQ(capped->pendingCount, 70u);
    // The next frame counts them as pending, then as the frame before.
    EXPECT_EQ(capped->Update(&frame), 4) << "blocks held: the frame's next slot at once";
    // The update moves the pending count into pendingLast and into the live estimate. The cap
    // therefore still holds in the next frame: without that step the 70 would be forgotten and 70
    // more could be granted.
    EXPECT_EQ(capped->liveEstimate, 70u);
    EXPECT_EQ(capped->pendingLast, 70);
    EXPECT_FALSE(capped->AllocateParticles(&emit, 1, &grant)) << "still capped by the estimate";

    particle::System* open = NewSystem(-1);
    ASSERT_NE(open, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(open->AllocateParticles(&emit, 64, &grant));
    EXPECT_EQ(open->pendingCount, 0u) << "no cap: nothing counted";
    open->Update(&frame);
    EXPECT_EQ(open->liveEstimate, 0u);
    EXPECT_EQ(open->pendingLast, 0);

    // A system destroyed while it holds blocks gives them back.
    particle::Memory* memory = particle::GetMemory();
    // The count includes the two blocks of the capped system, so the comparison is relative. Three
    // frame starts are needed before the removed system's blocks are counted as free.
    const uint32_t before = memory->blocks.inUse;
    EXPECT_TRUE(context->RemoveClient(open));
    for (int i = 0; i < 3; ++i) particle::BeginFrame();
    EXPECT_EQ(memory->blocks.inUse, before - 3);
}

// A block holds 64 particles. The first 40 leave room, and the next request gets the remaining 24
// and fills the block. At that moment a second block is linked in, with its first particles
// reserved to carry the ribbon on from the old one.
TEST_F(ParticleSystemTest, ARibbonWhoseHeadBlockFillsTakesItsContinuationAtOnce) {
    for (uint8_t align : {uint8_t{0}, uint8_t{5}, uint8_t{6}}) {
        particle::System* ribbon = NewSystem(-1);
        ASSERT_NE(ribbon, nullptr);
        (*systemData)[particle::system_offsets::RenderType] = 2;
        (*systemData)[particle::system_offsets::AlignMode] = align;
        particle::EmitContext emit;
        particle::BatchGrant grant{};
        ASSERT_TRUE(ribbon->AllocateParticles(&emit, 40, &grant));
        EXPECT_EQ(grant.batch->ribbonReserved, 0u) << "room left: no continuation";
        ASSERT_TRUE(ribbon->AllocateParticles(&emit, 40, &grant));
        EXPECT_EQ(grant.count, 24u);
        // Alignments 5 and 6 reserve three particles in the new block where alignment 0 reserves
        // one. The block so starts with 61 or 63 places left.
        const uint32_t reserved = align == 0 ? 1 : 3;
        EXPECT_EQ(grant.batch->ribbonReserved, reserved) << int(align);
        EXPECT_EQ(ribbon->blockCount, 2u);
        // The new block is the head of the system's list by now, so the full block's batch must
        // name the index of that head.
        EXPECT_EQ(grant.batch->ribbonBlock, particle::BlockPool_Index(ribbon->blocks));
        EXPECT_EQ(ribbon->blocks->remaining, 64 - reserved);
        EXPECT_FLOAT_EQ(grant.batch->ribbonAgeDelta, 0.0f);
        ribbon->ReleaseBlocks();
    }
}

// At 30 particles a second and a step of 1/30 s the emitter owes one particle a frame, so 30
// frames give 30 particles. That is less than the 64 of a block, and the system must still have
// just one at the end.
TEST_F(ParticleSystemTest, AnOmniEmitterWritesItsRateInBatchesEveryFrame) {
    particle::System* system = NewSystem(200);
    particle::Emitter* emitter = NewOmniEmitter(30.0f);
    ASSERT_TRUE(system && emitter);
    particle::Emitter* links[1] = {emitter};
    particle::Emitter* active[1] = {emitter};
    system->emitters = links;
    system->active = active;
    system->emitterCount = system->activeCount = 1;
    uint32_t emitted = 0;
    for (int f = 0; f < 30; ++f) {
        // A new frame each time, so the slot counter starts at 0 and the only system gets slot 0
        // again.
        particle::FrameData frame;
        particle::BeginFrame();
        const int32_t slot = system->Update(&frame);
        // Frame 0 starts without a block: its emitter's first reservation takes the slot.
        EXPECT_EQ(slot, 0) << "the first system of every frame " << f;
        ASSERT_NE(system->blocks, nullptr);
        EXPECT_EQ(emitter->state.lastEmitted, 1u) << "30 a second at 1/30 s: one a frame";
        emitted += emitter->state.lastEmitted;
        EXPECT_EQ(system->CountLastEmitted(), 1u);
    }
    EXPECT_EQ(emitted, 30u);
    EXPECT_EQ(system->blockCount, 1u) << "30 particles fit one block";
    EXPECT_FALSE(system->HasZeroRateEmitter());
    system->emitters = system->active = nullptr;
    system->emitterCount = system->activeCount = 0;
}

// A decay system's owner: queued for the registry once it emits, its emitter spawning from the
// owner's entry once the registry has one, and leaving the registry when the system stops.
struct RecordingRegistry {
    // The members are static because the registry's hooks are plain function pointers with no user
    // data. They keep their values between runs, so the test clears them before it installs the
    // hooks.
    static inline uint64_t registered = 0; // the one object with an entry
    static inline std::vector<uint64_t> queued, removed;
    // Leaves the output untouched when the object has no entry. The three numbers differ from each
    // other, so the batch check can tell which one ended up in which field.
    static bool Find(uint64_t object, particle::DecaySource* out) {
        if (object == 0 || object != registered) return false;
        *out = {640, 128, 3};
        return true;
    }
    static void Queue(uint64_t object) { queued.push_back(object); }
    static void Remove(uint64_t object) { removed.push_back(object); }
};

TEST_F(ParticleSystemTest, ADecaySystemSpawnsFromItsOwnersRegistryEntry) {
    goGameObject owner(nullptr, nullptr, nullptr);
    // The id is taken from the owner only after it is marked registered and has a pool and a slot.
    // A zero id stands for no object, and the registry would refuse it.
    owner.state |= kGoStateRegistered;
    owner.poolId = 2, owner.slotIndex = 9;
    const uint64_t id = GameObjectId_Of(&owner);
    ASSERT_NE(id, 0u);
    RecordingRegistry::registered = 0;
    RecordingRegistry::queued.clear(), RecordingRegistry::removed.clear();
    const particle::DecayRegistry hooks{&RecordingRegistry::Find, &RecordingRegistry::Queue,
                                        &RecordingRegistry::Remove};
    particle::SetDecayRegistry(&hooks);

    // Built by hand instead of with NewSystem, because the system and its emitter must be added
    // with the owner. The owner's id is what the registry is asked about.
    auto* parm = TypeParm<particle::SystemClientParm>(particle::kKindSystem, particle::kSystemRecordType);
    systemData = &dataBlocks.back();
    Put(*systemData, particle::system_offsets::maxCount, int32_t{-1});
    Put(*systemData, particle::system_offsets::SpeedModulate, 1.0f);
    (*systemData)[particle::system_offsets::HasDecayMesh] = 1;
    auto* system =
        static_cast<particle::System*>(static_cast<goClient*>(context->AddClientToContext(parm, &owner)));
    auto* emitterParm =
        TypeParm<dc::ClientBase::ClientParmBase>(particle::kKindEmitter, particle::kEmitterRecordType);
    std::vector<uint8_t>& data = dataBlocks.back();
    data[particle::emitter_offsets::emitterType] = 1;
    // This custom type, with the other fields as set here, makes ResolveMode choose the decay
    // mode, which is asserted before the test relies on it.
    data[particle::emitter_offsets::CustomType] = 2;
    Put(data, particle::emitter_offsets::rate, 60.0f);
    Put(data, particle::emitter_offsets::RateModulate, 1.0f);
    Put(data, particle::emitter_offsets::EmissionCap, int32_t{-1});
    auto* emitter = static_cast<particle::Emitter*>(
        static_cast<goClient*>(context->AddClientToContext(emitterParm, &owner)));
    ASSERT_TRUE(system && emitter);
    system->state |= particle::kSystemTimeFromGroup;
    emitter->ResolveMode();
    ASSERT_EQ(emitter->state.mode, particle::kEmitterModeDecay);
    {
        svrImmediateScope immediate;
        ASSERT_TRUE(context->ActivateClient(emitter));
    }
    particle::Emitter* links[1] = {emitter};
    system->emitters = system->active = links;
    system->emitterCount = system->activeCount = 1;
    // A guard object, so that the links are cleared even when a fatal assertion returns from the
    // middle of the test.
    struct Unlink { // the test's array is not the system's to free
        particle::System* s;
        ~Unlink() { s->emitters = s->active = nullptr, s->emitterCount = s->activeCount = 0; }
    } unlink{system};
    // Called after the emitter was activated, since the flag is set only for an active decay
    // emitter.
    system->MarkDecayEmitters();
    ASSERT_NE(system->state & particle::kSystemHasDecayEmitter, 0);

    // Not registered yet: the count is computed, nothing spawns, the owner is queued.
    particle::FrameData frame;
    particle::BeginFrame();
    system->Update(&frame);
    // 60 a second at 1/30 s is two particles. They count as emitted even though the owner has no
    // entry yet and no block was taken for them. The request to the registry is the lasting result
    // of this frame.
    EXPECT_EQ(emitter->state.lastEmitted, 2u);
    EXPECT_EQ(system->blockCount, 0u) << "no source: no batch";
    EXPECT_EQ(RecordingRegistry::queued, std::vector<uint64_t>{id});

    // Registered: the frame's two particles come from the entry.
    RecordingRegistry::registered = id;
    particle::BeginFrame();
    particle::FrameData next;
    particle::FrameRing& ring = particle::GetMemory()->rings[0];
    // The place of the next batch has to be worked out before the update writes it. The ring's
    // used bytes are rounded up to a multiple of 16, so 20 used bytes would give offset 32.
    const uint8_t* first = ring.segments[ring.segmentIndex] + ((ring.Used() + 15) & ~15u);
    system->Update(&next);
    ASSERT_EQ(system->blockCount, 1u);
    particle::SpawnBatch batch;
    std::memcpy(static_cast<void*>(&batch), first, sizeof batch); // the frame's first batch
    EXPECT_EQ(batch.count, 2u);
    EXPECT_EQ(batch.shapeCode, 3u);
    EXPECT_EQ(batch.decayElements, 640u);
    EXPECT_EQ(batch.decaySecond, 128u);
    EXPECT_EQ(batch.decaySlot, 3u);
    // The 640 elements are divided over the frame's two particles, which gives a stride of 320.
    // The start must lie below 640, inside the owner's elements.
    EXPECT_EQ(batch.decayPerParticle, 320.0f);
    EXPECT_LT(batch.decayStart, 640u);

    {
        svrImmediateScope immediate;
        system->Stop();
    }
    EXPECT_EQ(RecordingRegistry::removed, std::vector<uint64_t>{id}) << "the owner leaves the registry";
    // The hooks are a local object, so the registry is taken out before the function returns.
    particle::SetDecayRegistry(nullptr);
}

// What a system reads of its owner: its LOD state against the keep switches, and its
// animation's clock when the record synchronises with it.
TEST_F(ParticleSystemTest, AFarOwnerKeepsBlocksOnlyWithTheSwitchesAndAnimationSetsTheClock) {
    goGameObject owner(nullptr, nullptr, nullptr);
    goLodEntry entry{};
    entry.nearDistance = 10.0f, entry.farDistance = 20.0f;
    const goLodEntry* entries[1] = {&entry};
    goLodGroup group(&owner, nullptr, -1, entries, 1);
    goLodGroup_SetView(Vec4_Set(1000, 0, 0, 1), 1.0f, 7); // far beyond the entry
    auto* parm = TypeParm<particle::SystemClientParm>(particle::kKindSystem, particle::kSystemRecordType);
    systemData = &dataBlocks.back();
    Put(*systemData, particle::system_offsets::maxCount, int32_t{-1});
    Put(*systemData, particle::system_offsets::SpeedModulate, 1.0f);
    auto* system =
        static_cast<particle::System*>(static_cast<goClient*>(context->AddClientToContext(parm, &owner)));
    ASSERT_NE(system, nullptr);
    owner.lodGroup = &group, owner.lodEntry = 0;
    ASSERT_FALSE(system->IsOwnerNear());
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    struct Case {
        bool keep, inFarLod;
        uint32_t blocksAfter;
    };
    // Only both switches together keep the blocks. The loop tops the system up to two blocks
    // before each case, because the case before has usually released them.
    for (const Case& c :
         {Case{false, false, 0}, Case{true, false, 0}, Case{false, true, 0}, Case{true, true, 2}}) {
        while (system->blockCount < 2) system->AddBlock(particle::BlockPool_TakeBlock(lo, hi));
        particle::SetKeepParticlesSwitches(c.keep, c.inFarLod);
        // ShouldUpdate is not a pure query: on a far system it also releases the blocks unless the
        // switches keep them.
        EXPECT_FALSE(system->ShouldUpdate()) << "a far system never updates";
        EXPECT_EQ(system->blockCount, c.blocksAfter) << c.keep << "/" << c.inFarLod;
    }
    particle::SetKeepParticlesSwitches(false, false);
    system->ReleaseBlocks();
    // The group and its entry are local objects and the clock checks below do not want them. The
    // switches above are globals and were put back for the same reason.
    owner.lodGroup = nullptr, owner.lodEntry = -1;

    // Synchronised: the animation client's rate times its group's step, paused or not; an
    // inactive client stops the clock; without the switch the time group's step counts.
    anmClient animation(nullptr, nullptr);
    animation.rate = 2.0f;
    // List 1 of the owner is where the system looks for an animation client. The pointer is
    // cleared again before the client goes out of scope.
    owner.clientLists[1] = &animation;
    system->state = uint8_t(system->state | particle::kSystemPaused);
    TimeGroupSteps[0] = 0.02f;
    EXPECT_FLOAT_EQ(system->GetTimeStep(), 0.0f) << "paused, not synchronised";
    (*systemData)[particle::system_offsets::SynchToAnimationSpeed] = 1;
    EXPECT_FLOAT_EQ(system->GetTimeStep(), 0.0f) << "the animation client is not active";
    animation.stateFlags |= kSvrStateActive;
    // The rate of 2 times the group's step of 0.02 s gives 0.04 s, with the pause bit still set.
    // At a rate of 10 the product is 0.2 s, which the clamp cuts to 0.1 s.
    EXPECT_FLOAT_EQ(system->GetTimeStep(), 0.04f) << "the animation ignores the pause";
    animation.rate = 10.0f;
    EXPECT_FLOAT_EQ(system->GetTimeStep(), 0.1f) << "still clamped to 0.1 s";
    owner.clientLists[1] = nullptr;
    system->state = uint8_t(system->state & ~particle::kSystemPaused);
    EXPECT_FLOAT_EQ(system->GetTimeStep(), 0.02f) << "an owner without animation: the group's step";
}

TEST_F(ParticleSystemTest, TheViewIsTheRecordsOrTheOverrideOrTheMaterialsCustomTarget) {
    particle::System* system = NewSystem(-1);
    ASSERT_NE(system, nullptr);
    // A client sees its parm as const. The test made this parm itself in writable storage, so it
    // may cast that away to change the parm between cases.
    auto* parm =
        const_cast<particle::SystemClientParm*>(static_cast<const particle::SystemClientParm*>(system->parm));
    struct Case {
        uint8_t viewId;
        int32_t override;
        uint64_t mask;
    };
    // View id 0 selects mask 1 and view id 1 mask 4. An override of 1 or 4 wins over the record, 0
    // means none, and an unknown value such as 7 is ignored, which leaves the record's view 0.
    for (const Case& c : {Case{0, 0, 1}, Case{1, 0, 4}, Case{1, 1, 1}, Case{0, 4, 4}, Case{0, 7, 1}}) {
        (*systemData)[particle::system_offsets::ViewID] = c.viewId;
        system->viewOverride = c.override;
        const particle::ViewInfo info = system->GetViewInfo();
        EXPECT_EQ(info.mask, c.mask) << int(c.viewId) << "/" << c.override;
        EXPECT_EQ(info.targetValue, 0);
        EXPECT_EQ(info.viewIndex, -1);
    }
    system->viewOverride = 0;
    (*systemData)[particle::system_offsets::ViewID] = 0;

    // The material names a custom target: the first loaded entry with a view this frame.
    CustomTargetRegistry_Clear();
    const Guid id{1, 2, 3, 4};
    renCustomTargetRegistry& targets = CustomTargetRegistry_Get();
    // Any pointer that is not null marks an entry as loaded, and the registry's own address is at
    // hand.
    auto* loaded = reinterpret_cast<customRT::ClientParm*>(&targets); // never read: only "loaded"
    targets.entries[2] = {id, nullptr, nullptr, 3, 1, 0};             // named, not loaded
    targets.entries[4] = {id, loaded, nullptr, -1, 1, 0};             // loaded, no view this frame
    targets.entries[6] = {id, loaded, nullptr, 5, 1, 0};
    parm->customTarget = id;
    EXPECT_EQ(system->GetViewInfo().mask, 1u) << "the custom-target flag is not set";
    parm->flags |= particle::kParmCustomTarget;
    particle::ViewInfo info = system->GetViewInfo();
    // The entry's position decides all three results: index 6 gives mask 256 << 6 = 16384, target
    // value 6 + 1 = 7 and view index 6. The 5 stored in the entry only shows that it has a view
    // this frame.
    EXPECT_EQ(info.mask, uint64_t{256} << 6);
    EXPECT_EQ(info.targetValue, 7);
    EXPECT_EQ(info.viewIndex, 6);
    targets.entries[6].viewIndex = -1;
    info = system->GetViewInfo();
    EXPECT_EQ(info.mask, 1u) << "no target drawn this frame: the record's view";
    EXPECT_EQ(info.viewIndex, -1);
    CustomTargetRegistry_Clear();
}

// Package objects as the mini-model link walks them: instance records over templates whose
// component lists hold a render model and nested instances.
struct MiniModelPackage {
    // An object's parts point to each other: the instance to its template, the template to the
    // list head, and the empty head to itself. An Object must therefore never move or be copied
    // after it is set up, which is why objects and nodes are kept in deques.
    struct Object {
        goInstanceRecord instance{};
        goTemplateRecord templ{};
        PooledListNode head{};
        std::deque<PooledListNode> nodes;
    };
    std::deque<Object> objects;
    std::deque<svrClientParm> models;

    Object& Add(const char* name) {
        Object& o = objects.emplace_back();
        o.instance.typeWord = 1u | (uint32_t{kGoRecordInstance} << kSvrKindShift);
        std::strncpy(o.instance.name, name, sizeof o.instance.name);
        o.instance.templateRecord = &o.templ;
        o.templ.typeWord = 1u | (uint32_t{kGoRecordTemplate} << kSvrKindShift);
        o.head.next = o.head.prev = &o.head;
        o.templ.components = &o.head;
        return o;
    }
    // Links the node in before the sentinel, at the end of the ring, so components are walked in
    // the order they were appended.
    static void Append(Object& o, void* value) {
        PooledListNode& n = o.nodes.emplace_back();
        n.value = value;
        n.prev = o.head.prev, n.next = &o.head;
        o.head.prev->next = &n, o.head.prev = &n;
    }
    svrClientParm* Model(Object& o) {
        svrClientParm& m = models.emplace_back();
        m.typeWord = 12u | (2u << kSvrKindShift);
        Append(o, &m);
        return &m;
    }
};

struct MeshTable {
    static inline std::vector<std::pair<const svrClientParm*, std::vector<std::array<float, 6>>>> models;
    // Reports each mesh of a model as a centre and half extents, three floats each, and returns
    // how many there were. A model that is not in the table has none. It is static, like the
    // table, because the hook is a plain function pointer.
    static uint32_t Meshes(const svrClientParm* model, particle::MiniModelMeshFn fn, void* user) {
        for (auto& [m, boxes] : models)
            if (m == model) {
                for (auto& b : boxes) fn(user, b.data(), b.data() + 3);
                return uint32_t(boxes.size());
            }
        return 0;
    }
};

// The record names one object, and linking has to follow its template into the nested one. The
// same parm is linked several times with changed inputs, so each call must also drop what the one
// before had stored.
TEST_F(ParticleSystemTest, AMiniModelSystemLinksTheNamedObjectsModelsAndTheirNestedOnes) {
    MiniModelPackage package;
    auto& rock = package.Add("MM_Rock");
    auto& pebble = package.Add("Pebble"); // nested in the rock: linked without being named
    auto& other = package.Add("Other");
    svrClientParm* rockModel = package.Model(rock);
    MiniModelPackage::Append(rock, &pebble.instance);
    svrClientParm* pebbleModel = package.Model(pebble);
    package.Model(other);
    MeshTable::models = {{rockModel, {{0, 0, 0, 1, 1, 1}, {4, 0, 0, 1, 1, 1}}},
                         {pebbleModel, {{0, 0, 0, 0.5f, 0.5f, 0.5f}, {0, 0, 0, NAN, 1, 1}}}};
    particle::SetMiniModelMeshes(&MeshTable::Meshes);

    // The package's object records: only the top-level instances are listed.
    WadResourceRecord record{1, 0, kGoRecordInstance, 0, 0, 2, 2};
    WadResourceEntry entries[2] = {{reinterpret_cast<svrClientParm*>(&rock.instance), {}},
                                   {reinterpret_cast<svrClientParm*>(&other.instance), {}}};
    const WadResourceIndex index{&record, entries, 1, 2};

    auto* parm = TypeParm<particle::SystemClientParm>(particle::kKindSystem, particle::kSystemRecordType);
    std::vector<uint8_t>& data = dataBlocks.back();
    const char* names[2] = {"mm_rock", "MM_Roc"}; // case ignored; a prefix is no match
    // The record holds a pointer to the array of names, with the count 8 bytes after it. The array
    // stays the test's, so changing names[0] later changes what the next link call looks for.
    const char* const* list = names;
    std::memcpy(data.data() + particle::system_offsets::MiniModels, &list, sizeof list);
    const uint32_t two = 2;
    std::memcpy(data.data() + particle::system_offsets::MiniModels + 8, &two, 4);

    particle::SystemClientParm_LinkMiniModels(parm, &index);
    EXPECT_EQ(parm->miniModelCount, 0u) << "a sprite system links nothing";
    ASSERT_EQ(parm->defaultData, static_cast<void*>(data.data()));
    // Render type 1 is what makes the system draw mini models. With the type still 0 the first
    // call must leave the parm empty.
    data[particle::system_offsets::RenderType] = 1;
    particle::SystemClientParm_LinkMiniModels(parm, &index);
    ASSERT_EQ(parm->miniModelCount, 2u);
    EXPECT_EQ(parm->miniModels[0], rockModel);
    EXPECT_EQ(parm->miniModels[1], pebbleModel);
    EXPECT_EQ(parm->miniModelMeshes, 4u);
    // The box from (-1, -1, -1) to (5, 1, 1); the broken pebble mesh adds nothing.
    EXPECT_FLOAT_EQ(parm->miniModelRadius, 0.5f * std::sqrt(36.0f + 4.0f + 4.0f));
    // Linking marks an object's instance record with bit 0x800. The nested pebble gets it too,
    // while the object that no name matched does not.
    EXPECT_NE(rock.instance.flags & 0x800, 0u);
    EXPECT_NE(pebble.instance.flags & 0x800, 0u);
    EXPECT_EQ(other.instance.flags & 0x800, 0u);
    // The system draws 104 bytes per mesh and takes the meshes' radius.
    Put(data, particle::system_offsets::Size, 2.0f);
    auto* system = Add<particle::System>(context, parm);
    ASSERT_NE(system, nullptr);
    // Four meshes at 104 bytes give 416. The mesh with a NaN extent is among the four: it is left
    // out of the radius but not out of the count.
    EXPECT_EQ(system->GetVertexStride(), 4u * 104u);
    EXPECT_FLOAT_EQ(system->GetBoundingRadius(), 2.0f * parm->miniModelRadius);

    // Objects nested in a loop stop at the nesting limit; names matching nothing link nothing.
    MiniModelPackage::Append(pebble, &rock.instance);
    // The loop gives rock, pebble, rock and so on for 17 models: 9 rocks with 30 meshes and 8
    // pebbles with 2, which makes 286. The stored count must stop at 255. Cut to its low byte it
    // would be 30.
    MeshTable::models[0].second.resize(30, {0, 0, 0, 1, 1, 1}); // past 255 meshes in all
    particle::SystemClientParm_LinkMiniModels(parm, &index);
    EXPECT_EQ(parm->miniModelCount, 17u) << "the rock and 16 levels below it";
    EXPECT_EQ(parm->miniModelMeshes, 255u) << "the most a draw's byte holds, not the count's low byte";
    // With this change neither name matches an object, as the second was only a prefix. The arrays
    // and totals of the earlier link must be gone.
    names[0] = "Nothing";
    particle::SystemClientParm_LinkMiniModels(parm, &index);
    EXPECT_EQ(parm->miniModelCount, 0u);
    EXPECT_EQ(parm->miniModels, nullptr);
    EXPECT_EQ(parm->miniModelMeshes, 0u);
    EXPECT_EQ(parm->miniModelRadius, 0.0f);
    particle::SetMiniModelMeshes(nullptr);
}

// Fills one constant block from a record in which chosen fields are set and compares every word
// with a table built by hand. A failure names the byte offset, so a field that has moved can be
// found directly.
TEST_F(ParticleSystemTest, TheConstantBlockHasItsGoldenBytes) {
    namespace so = particle::system_offsets;
    particle::System* system = NewSystem(-1);
    ASSERT_NE(system, nullptr);
    std::vector<uint8_t>& rec = *systemData;
    Put(rec, so::UVScaleU + 4, 2.0f);             // V values flip
    Put(rec, so::OpacityTexturesExponent, 3.0f);  // exponents flip
    Put(rec, so::Drag, -0.5f);                    // drag is absolute
    // The influence is raised to the fourth power: 2 gives 16 and is clamped to 1, and 0.5 gives
    // 0.0625. Both values are looked for at bytes 604 and 608.
    Put(rec, so::WindInfluenceStart, 2.0f);       // 16, clamped to 1
    Put(rec, so::WindInfluenceEnd, 0.5f);         // 0.0625
    Put(rec, so::CameraScaleStartDistance, 5.0f); // start = end: no camera scale
    Put(rec, so::CameraScaleEndDistance, 5.0f);
    Put(rec, so::GravityX + 4, -9.8f); // replaced by the last gravity field
    // Fields: two gravity, two drag, a uniform field of magnitude 0.
    struct FieldCase {
        uint8_t type;
        float magnitude;
        float direction[3];
    };
    // The order matters. Of the two gravity fields the last one counts, giving 2 x (1, 0, 0), and
    // of the two drag fields the first one, whose direction (0, 2, 0) has to be normalised. The
    // last field has magnitude 0 and must leave no trace in the block.
    const FieldCase fieldCases[] = {{2, 1.0f, {0, 0, 1}},
                                    {1, 3.0f, {0, 2, 0}},
                                    {2, 2.0f, {1, 0, 0}},
                                    {1, 4.0f, {1, 0, 0}},
                                    {5, 0.0f, {1, 0, 0}}};
    particle::Field* fields[5] = {};
    for (int i = 0; i < 5; ++i) {
        auto* parm =
            TypeParm<dc::ClientBase::ClientParmBase>(particle::kKindField, particle::kFieldRecordType);
        std::vector<uint8_t>& data = dataBlocks.back();
        // The layout of a field record as used here: the type at byte 0, the magnitude at 4, the
        // attenuation at 8, the direction at 12 and the maximum distance at 28.
        data[0] = fieldCases[i].type;
        Put(data, 4, fieldCases[i].magnitude);
        Put(data, 8, 0.5f); // attenuation
        for (int k = 0; k < 3; ++k) Put(data, 12 + 4 * k, fieldCases[i].direction[k]);
        Put(data, 28, 7.0f); // maxDistance
        fields[i] = Add<particle::Field>(context, parm);
        ASSERT_NE(fields[i], nullptr);
    }
    system->fields = fields;
    system->fieldCount = 5;
    system->worldMatrix.r[3] = Vec4_Set(1, 2, 3, 1);
    uint8_t block[particle::kConstantBlockBytes];
    // The pattern makes an unwritten word visible. The table expects zeros wherever no value is
    // listed, so the fill has to write those zeros itself.
    std::memset(block, 0xCD, sizeof block);
    system->FillConstants(block, true, false, 0, 1.0f, -1);
    // The array of fields is local, so it is unhooked directly after the fill and before anything
    // is compared.
    system->fields = nullptr;
    system->fieldCount = 0;

    std::vector<uint32_t> golden(particle::kConstantBlockBytes / 4, 0);
    // Stores the float's bits at a byte offset. The comparison is on bits, so -0.0f and 0.0f count
    // as different and a value must match exactly, without a tolerance.
    auto f = [&](uint32_t at, float v) { golden[at / 4] = std::bit_cast<uint32_t>(v); };
    // The world matrix transposed: the translation ends the first three rows.
    f(0, 1), f(12, 1), f(20, 1), f(28, 2), f(40, 1), f(44, 3), f(60, 1);
    // The range from 72 to 232 is 160 bytes, which is ten texture slots of four floats, all 1
    // while no texture is bound.
    for (uint32_t at = 72; at < 232; at += 4) f(at, 1.0f);  // untextured slots
    f(272, -2.0f), f(280, -0.0f), f(288, -0.0f);            // negated V values: zeros keep their sign bit
    golden[300 / 4] = 1u << 0;                              // the drag field's direction was normalised
    golden[332 / 4] = 2;                                    // kNormal
    f(356, 1.0f);                                           // scale
    f(380, 0.01f);                                          // a zero-sized sprite's radius
    for (uint32_t at = 412; at < 428; at += 4) f(at, 1.0f); // tint
    f(468, -3.0f), f(472, -0.0f);
    f(512, 0.0001f), f(520, 0.0001f), f(524, 1.0f); // camera scale off, values floored
    golden[528 / 4] = 1;                            // one texture frame
    f(552, 0.5f);
    f(572, 2.0f); // the last gravity field: 2 x (1, 0, 0)
    f(604, 1.0f), f(608, 0.0625f);
    f(628, FLT_MAX);                                        // no maximum distance
    golden[700 / 4] = 1;                                    // drag only
    f(716, 0.5f), f(724, 1.0f), f(732, 7.0f), f(736, 3.0f); // the first drag field, direction (0, 1, 0)
    for (uint32_t at = 1004; at < 1032; at += 4) golden[at / 4] = particle::kRampNoRow;
    golden[1036 / 4] = particle::kRampNoRow;
    uint32_t words[particle::kConstantBlockBytes / 4];
    std::memcpy(words, block, sizeof words);
    for (size_t i = 0; i < golden.size(); ++i) EXPECT_EQ(words[i], golden[i]) << "byte " << 4 * i;
}

// Counted in a global because the collision handler is a plain function pointer and its lambda
// cannot capture.
int g_collisionCasts = 0;

// Writes the collision results into memory as if they had been read back, then counts the
// handler's calls per update while the two effect queues are filled one after the other.
TEST_F(ParticleSystemTest, CollisionHitsCastAtMostFourAFrameAndNoneWhileBothEffectQueuesAreFull) {
    particle::System* system = NewSystem(-1);
    ASSERT_NE(system, nullptr);
    // With a probability of 1 no hit is dropped by chance, so the frame's cap and the queues alone
    // decide how many are cast.
    Put(*systemData, particle::system_offsets::MFXCollisionProbability, 1.0f);
    (*systemData)[particle::system_offsets::MFXCollideWithEnvironment] = 1;
    particle::FrameData frame;
    particle::EmitContext emit;
    particle::BatchGrant grant{};
    system->Update(&frame);
    ASSERT_TRUE(system->AllocateParticles(&emit, 10, &grant));
    // Ten live particles, each with a hit between two distinct points.
    particle::Memory* memory = particle::GetMemory();
    // The frame slot picks which copy of the results the update reads. No frame is begun during
    // this test, so every update below reads the copy written here.
    const uint32_t slot = memory->frameSlot % particle::kFrameSlots;
    particle::BlockPool_GetResult(system->blocks)->liveCount = 10;
    system->blocks->renderIndex[slot] = 0;
    for (uint32_t i = 0; i < 10; ++i) {
        const uint32_t hit = 1;
        const float points[6] = {float(i), 1.0f, 0.0f, float(i), -1.0f, 0.0f};
        // A result takes 28 bytes: a hit word and two points of three floats. The points differ in
        // y, 1 and -1, so they give the cast a direction and a length.
        std::memcpy(memory->collisionResults[slot] + i * 28, &hit, 4);
        std::memcpy(memory->collisionResults[slot] + i * 28 + 4, points, sizeof points);
    }
    particle::SetCollisionHandler(
        [](particle::System*, const float*, const float*, uint32_t) { ++g_collisionCasts; });
    mfx_SetFrame(1.0f / 30.0f, false);
    mfx_Reset();
    auto castsOfAFrame = [&] {
        g_collisionCasts = 0;
        system->Update(&frame);
        return g_collisionCasts;
    };
    EXPECT_EQ(castsOfAFrame(), 4) << "the frame's cap";

    // Filling the request queue alone must change nothing, since the trigger queue can still take
    // effects. Casting stops only when both are full, and starts again once they are emptied.
    for (int i = 0; i < kMfxRequestQueue; ++i) mfx_QueueRequest(mfxRequest{});
    EXPECT_EQ(castsOfAFrame(), 4) << "the trigger queue still takes some";
    for (int i = 0; i < kMfxTriggerQueue; ++i) mfx_QueueTriggerRequest(mfxTriggerRequest{});
    ASSERT_EQ(mfx_QueuedRequests(), kMfxRequestQueue);
    ASSERT_EQ(mfx_QueuedTriggers(), kMfxTriggerQueue);
    EXPECT_EQ(castsOfAFrame(), 0) << "both full: nothing is cast";
    mfx_Reset();
    EXPECT_EQ(castsOfAFrame(), 4);

    particle::SetCollisionHandler(nullptr);
    // The block is taken off the results and the 10 x 28 bytes written above are cleared, so
    // nothing that runs later finds these hits.
    system->blocks->renderIndex[slot] = particle::kNoCollision;
    std::memset(memory->collisionResults[slot], 0, 10 * 28);
}

// The three variants are made so that one can match only under the vertex mask and another only
// under the pixel mask. Each shader's address then tells which variant, pass and half of a pair it
// was taken from.
TEST_F(ParticleSystemTest, BindingAMaterialTakesItsShaderSetsByTheTwoKeyMasksAndItsFlags) {
    auto* parm = TypeParm<particle::SystemClientParm>(particle::kKindSystem, particle::kSystemRecordType);
    std::vector<uint8_t> data(256, 0);
    const uint32_t flags = (1u << 11) | (1u << 14) | (1u << 31);
    std::memcpy(&data[kMatDataFlags], &flags, 4);
    const uint32_t key = 0x12345678u;
    std::memcpy(&data[kMatDataFeatureWord], &key, 4);
    data[kMatDataTargetGuid + 3] = 1; // a custom target
    // Three variant records: the first differs from the key inside both masks, the second agrees
    // under the vertex mask only, the third under the pixel mask only. Each holds passes 11 and 13.
    DxShader shaders[6]{};
    renShaderPair pairs[3][2] = {{{&shaders[0], &shaders[0]}, {&shaders[0], &shaders[0]}},
                                 {{&shaders[1], &shaders[2]}, {&shaders[1], &shaders[2]}},
                                 {{&shaders[3], &shaders[4]}, {&shaders[5], &shaders[4]}}};
    // A set stores pairs only for the passes it has. Pass 11 is therefore pair 0 and pass 13 pair
    // 1, although the bound table is indexed by pass - 11, which puts pass 13 at index 2 with an
    // empty place for pass 12 between them.
    const uint32_t passes = (1u << 11) | (1u << 13);
    renShaderSet sets[3] = {{~key, passes, pairs[0]},
                            {(key & kRenVertexKeyMask) | (~key & ~kRenVertexKeyMask), passes, pairs[1]},
                            {(key & kRenPixelKeyMask) | (~key & ~kRenPixelKeyMask), passes, pairs[2]}};
    renShaderSet* list[3] = {&sets[0], &sets[1], &sets[2]};
    ASSERT_NE(sets[1].key & kRenPixelKeyMask, key & kRenPixelKeyMask) << "the fixture separates the masks";
    renMaterialClientParm material;
    material.data = data.data();
    material.dataBytes = uint32_t(data.size());
    material.shaderVariants = list;
    material.shaderVariantCount = 3;
    particle::SystemClientParm_BindMaterial(parm, &material);
    EXPECT_EQ(parm->material, &material);
    EXPECT_EQ(parm->shaderSets[0][0], &shaders[1]) << "variant 0, pass 11: the vertex-mask record's first";
    EXPECT_EQ(parm->shaderSets[0][1], nullptr) << "pass 12 is absent";
    EXPECT_EQ(parm->shaderSets[0][2], &shaders[1]);
    EXPECT_EQ(parm->shaderSets[1][0], &shaders[4]) << "the pixel-mask record's second";
    EXPECT_EQ(parm->shaderSets[1][4], nullptr) << "pass 15 is absent";
    // The exact value shows that nothing else is set: material bits 14 and 31 and the non-zero
    // target id each give one flag, while bit 11 goes to flags2.
    EXPECT_EQ(parm->flags, particle::kParmFlagBit14 | particle::kParmCustomTarget | particle::kParmUnsorted);
    EXPECT_EQ(parm->flags2 & 1, 1) << "material flag bit 11";
    EXPECT_EQ(parm->frameCount, 1);
    EXPECT_EQ(parm->textureSlots[9][2], 1.0f) << "untextured";
    parm->material = nullptr;
}

// A texture's frame table: frame count, n, two values, then per frame four floats and its
// bounds (minimum x, y, maximum x, y).
std::vector<uint8_t> FrameTable(uint32_t frames, uint32_t n,
                                const std::vector<std::array<float, 8>>& records = {}) {
    // The table is always full size, with a 16-byte header and 32 bytes for each frame. The count
    // in the header is independent of the records given, so a test can claim more frames than it
    // fills in and the rest are zero.
    std::vector<uint8_t> table(particle::kFrameTableBytes, 0);
    const float values[2] = {0.25f, 0.5f};
    std::memcpy(&table[0], &frames, 4);
    std::memcpy(&table[4], &n, 4);
    std::memcpy(&table[8], values, 8);
    for (size_t f = 0; f < records.size(); ++f) std::memcpy(&table[16 + 32 * f], records[f].data(), 32);
    return table;
}

// Works on plain buffers without a fixture. The source table is left as it is and the widened
// bounds are read from the copy.
TEST(ParticleFrameTableTest, TheCopyWidensEachFramesBoundsByItsNeighboursWithinTen) {
    const float nan = std::nanf("");
    const std::vector<uint8_t> table = FrameTable(4, 4,
                                                  {{{1, 2, 3, 4, -1, -1, 1, 1}},
                                                   {{5, 6, 7, 8, -20, 0, 0, 30}},
                                                   {{9, 10, 11, 12, nan, 0.5f, 2, nan}},
                                                   {{13, 14, 15, 16, 0, 0, 0, 0}}});
    // Filled with a pattern first, so the zero found behind the last frame proves that the copy
    // clears the part it does not use.
    std::vector<uint8_t> copy(particle::kFrameTableBytes, 0xAB);
    particle::CopyFrameTable(table.data(), copy.data());
    EXPECT_EQ(std::memcmp(copy.data(), table.data(), 16), 0) << "the header as it was";
    auto record = [&](uint32_t f) {
        std::array<float, 8> r;
        std::memcpy(r.data(), &copy[16 + 32 * f], 32);
        return r;
    };
    // The first and last frames are each other's neighbours; a NaN bound gives way to the others'.
    EXPECT_EQ(record(0), (std::array<float, 8>{1, 2, 3, 4, -10, -1, 1, 10}));
    EXPECT_EQ(record(1), (std::array<float, 8>{5, 6, 7, 8, -10, -1, 2, 10}));
    EXPECT_EQ(record(2), (std::array<float, 8>{9, 10, 11, 12, -10, 0, 2, 10}));
    EXPECT_EQ(record(3), (std::array<float, 8>{13, 14, 15, 16, -1, -1, 2, 1}));
    EXPECT_EQ(copy[16 + 32 * 4], 0) << "nothing past the frames";

    // A count whose low byte is past 128 copies 128 frames and reads nothing past the table.
    std::vector<uint8_t> many = FrameTable(0x1FF, 1);
    for (uint32_t f = 0; f < particle::kFrameTableFrames; ++f) {
        const float r[8] = {float(f), 0, 0, 0, float(f), 0, float(f), 0};
        std::memcpy(&many[16 + 32 * f], r, 32);
    }
    particle::CopyFrameTable(many.data(), copy.data());
    float last[8];
    std::memcpy(last, &copy[16 + 32 * 127], 32);
    EXPECT_EQ(last[0], 127.0f);
    EXPECT_EQ(last[4], 0.0f) << "frame 127's neighbour is frame 0";
    EXPECT_EQ(last[6], 10.0f) << "limited to 10";
}

// Seven bindings over five textures show which ones give a slot its values. Binding i fills slot
// i, so a binding that is skipped leaves its slot at ones and does not move the later ones up.
TEST_F(ParticleSystemTest, TheMaterialsTexturesGiveTheSlotsFrameCountsAndTheFirstOnesTable) {
    auto* parm = TypeParm<particle::SystemClientParm>(particle::kKindSystem, particle::kSystemRecordType);
    std::vector<std::vector<uint8_t>> tables = {FrameTable(4, 4, {{{0, 0, 1, 1, -1, -1, 1, 1}}}),
                                                FrameTable(4, 2), FrameTable(3, 8), FrameTable(1, 0)};
    renTexture textures[5]{};
    renTexture* list[5];
    for (size_t i = 0; i < 5; ++i) {
        list[i] = &textures[i];
        if (i < tables.size()) {
            textures[i].flags = kTexExtraA;
            textures[i].extra = tables[i].data();
        }
    }
    // Bindings: textures 0-3 by kind 1, one of another kind, the table-less texture 4, and an
    // index past the list.
    const uint32_t bindings[7][3] = {
        {1, 0, 0}, {1 | (2u << 3), 1, 0}, {2, 2, 0}, {1, 2, 0}, {1, 3, 0}, {1, 4, 0}, {1, 9, 0}};
    // The data and the material are static because the parm keeps a pointer to the material after
    // the lambda returns. Each call rewrites them with other flags and binds again.
    auto bind = [&](uint32_t materialFlags) {
        static std::vector<uint8_t> data;
        data.assign(256, 0);
        std::memcpy(&data[kMatDataFlags], &materialFlags, 4);
        static renMaterialClientParm material;
        material.data = data.data();
        material.dataBytes = uint32_t(data.size());
        material.bindings = reinterpret_cast<const uint8_t*>(bindings);
        material.bindingCount = 7;
        material.textures = list;
        material.textureCount = 5;
        particle::SystemClientParm_BindMaterial(parm, &material);
    };
    bind(0);
    EXPECT_EQ(parm->frameTable, tables[0].data()) << "the first texture's own table";
    EXPECT_EQ(parm->flags & particle::kParmFlagOwnTable, 0);
    EXPECT_EQ(parm->frameCount, 4);
    EXPECT_EQ(parm->flags & particle::kParmFlagMixedFrames, particle::kParmFlagMixedFrames)
        << "4 and 3 frames";
    // A textured slot holds n, 1 / n and the table's two values, so n = 8 gives 8 and 0.125. Slot
    // 1 is filled although its binding has bits set above the lowest three, so those bits are not
    // part of the kind.
    const float expected[7][4] = {{4, 0.25f, 0.25f, 0.5f},
                                  {2, 0.5f, 0.25f, 0.5f},
                                  {1, 1, 1, 1},
                                  {8, 0.125f, 0.25f, 0.5f},
                                  {1, 1, 1, 1},
                                  {1, 1, 1, 1},
                                  {1, 1, 1, 1}};
    for (int i = 0; i < 7; ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(parm->textureSlots[i][k], expected[i][k]) << "slot " << i << ", " << k;
    // Only slot 4 is marked here. Slots 2, 5 and 6 hold ones as well, but no texture with a table
    // stands behind them.
    EXPECT_EQ(parm->untexturedSlots, 1u << 4) << "a table of n = 0 stays untextured";

    // Material flag bit 15: a private widened copy, freed when the parm is bound again.
    bind(1u << 15);
    ASSERT_NE(parm->frameTable, nullptr);
    EXPECT_NE(parm->frameTable, tables[0].data());
    EXPECT_EQ(parm->flags & particle::kParmFlagOwnTable, particle::kParmFlagOwnTable);
    float bounds[4];
    // Skips the 16-byte header and frame 0's first four floats to reach its bounds.
    std::memcpy(bounds, parm->frameTable + 16 + 16, 16);
    EXPECT_EQ(bounds[0], -1.0f);
    bind(1u << 15); // ASan: the first copy is not leaked
    particle::SystemClientParm_ReleaseFrameTable(parm);
    EXPECT_EQ(parm->frameTable, nullptr);
    parm->material = nullptr;
}

// Spawns by hand on a small skeleton, where the place of each bone is known, and then checks which
// maps an emitter client accepts.
TEST_F(ParticleSystemTest, SkeletonParticlesLieOnTheirBonesAndBadMapsAreRefused) {
    // Three joints in a chain: the root at the origin, joint 1 one unit up, joint 2 ten above it.
    Mat44 matrices[6];
    for (Mat44& m : matrices) m = Mat44_Identity();
    // The array has two matrices for each of the three joints. The second half, entries 3 to 5,
    // holds the placements read here, so joint 1 is entry 4 and joint 2 is entry 5.
    matrices[4].r[3] = Vec4_Set(0, 1, 0, 1);
    matrices[5].r[3] = Vec4_Set(0, 11, 0, 1);
    const int16_t parents[3] = {-1, 0, 1};
    anmSkeleton skeleton;
    skeleton.jointCount = 3;
    skeleton.matrices = matrices;
    skeleton.parents = parents;
    particle::BoneData map{};
    map.longBoneThreshold = 4.0f; // bones longer than sqrt(5) are long
    // Every entry has the full weight and names joint 2, so whatever the random draw, the bone
    // chosen is the one from y = 1 to y = 11. Ten per cent of its length is 1, which gives the two
    // ranges tested below.
    for (int i = 0; i < 32; ++i) map.weights[i] = 1.0f, map.joints[i] = 2;
    particle::EmitterState emitter{};
    emitter.skeletonMap = &map;
    emitter.skeleton = &skeleton;
    alignas(8) uint8_t bytes[particle::kEmitterRecordBytes] = {};
    const float speed = 2.0f;
    std::memcpy(bytes + particle::emitter_offsets::directionalSpeed, &speed, 4);
    const float up = 1.0f;
    std::memcpy(bytes + particle::emitter_offsets::volumeOffsetY, &up, 4);
    const particle::EmitterRecord record{bytes, sizeof bytes};
    // This local hides the fixture's member of the same name. NewOmniEmitter, called further down,
    // still uses the member.
    particle::EmitContext context;
    context.frame = Mat44_Identity();
    context.unitAxes[0] = Vec4_UnitX(), context.unitAxes[1] = Vec4_UnitY(),
    context.unitAxes[2] = Vec4_UnitZ();
    // A fixed seed, so the hundred draws are the same on each run.
    particle::EmitterRandom random{{0.3f, 0.6f, 0.2f, 0.9f}};
    for (int i = 0; i < 100; ++i) {
        Vec4 p, v;
        particle::SpawnOnSkeleton(emitter, record, context, &random, &p, &v);
        const float y = Vec4_GetY(p);
        ASSERT_TRUE((y >= 1.0f && y <= 2.0f) || (y >= 10.0f && y <= 11.0f)) << "within 10 % of an end: " << y;
        ASSERT_NEAR(Vec4_GetY(v), 2.0f, 1e-5f) << "the directional speed up the base direction";
    }
    // A root joint spawns at its own place.
    for (int i = 0; i < 32; ++i) map.joints[i] = 0;
    Vec4 p, v;
    particle::SpawnOnSkeleton(emitter, record, context, &random, &p, &v);
    EXPECT_EQ(Vec4_GetY(p), 0.0f);

    auto* emitterClient = NewOmniEmitter(1.0f);
    ASSERT_NE(emitterClient, nullptr);
    EXPECT_TRUE(emitterClient->SetSkeletonMap(&map));
    // The weights have to run upwards without falling, as in a running sum. All ones are accepted,
    // while a 0.5 after a 1.0 and a NaN are refused. A refused map also takes away the one
    // accepted before it.
    map.weights[5] = 0.5f; // falls after 1.0
    EXPECT_FALSE(emitterClient->SetSkeletonMap(&map));
    EXPECT_EQ(emitterClient->skeletonMap, nullptr);
    map.weights[5] = std::nanf("");
    EXPECT_FALSE(emitterClient->SetSkeletonMap(&map));
    // The matrices are a local array that the skeleton does not own, so it is detached before the
    // skeleton is destroyed.
    skeleton.matrices = nullptr;
}

// The frame job graph over systems of an active context, with rings large enough for its arrays.
class ParticleFrameTest : public ParticleSystemTest {
protected:
    // Replaces the small rings of the base fixture. This has to come before any system takes a
    // block or a parm bakes a row, since the old memory is gone afterwards. The views, the step
    // counter and the pause are globals, so they are set to neutral values for each test.
    void SetUp() override {
        ParticleSystemTest::SetUp();
        particle::Memory_Destroy();
        const uint32_t rings[3] = {1u << 20, 1u << 20, 64u << 10};
        ASSERT_TRUE(particle::Memory_Build(rings));
        particle::SetFrameViews(nullptr, 0);
        particle::SetFrameStepCounter(-1);
        particle::SetGlobalPause(false);
    }
    // The jobs must have ended before a system is touched. Then each listed system gives up its
    // blocks and drops the test's arrays, and only after that does the base class destroy the
    // contexts.
    void TearDown() override {
        particle::WaitFrameJobs();
        for (particle::System* s : systems) {
            s->ReleaseBlocks();
            s->emitters = s->active = nullptr; // the test's arrays
            s->emitterCount = s->activeCount = 0;
        }
        ParticleSystemTest::TearDown();
    }
    // Activates the system and lists it for TearDown. It does not run in frames until
    // ActivateContext has been called as well.
    particle::System* Active(particle::System* system) {
        svrImmediateScope immediate;
        EXPECT_TRUE(context->ActivateClient(system));
        systems.push_back(system);
        return system;
    }
    void ActivateContext() {
        svrImmediateScope immediate;
        ASSERT_TRUE(server->Activate(context));
    }
    // A system holding n blocks, each past its third frame.
    particle::System* WithBlocks(uint8_t renderType, uint32_t n) {
        // The system is not activated: tests that use this call SimulateSystem themselves, without
        // the job graph. With framesSeen at 3 the blocks count as old enough to be considered for
        // retirement.
        particle::System* system = NewSystem(-1);
        (*systemData)[particle::system_offsets::RenderType] = renderType;
        for (uint32_t i = 0; i < n; ++i) {
            particle::Block* b = system->AllocateBlock();
            EXPECT_NE(b, nullptr);
            if (b != nullptr) b->framesSeen = 3;
        }
        systems.push_back(system);
        return system;
    }
    // A frame whose arrays are the test's own, `capacity` records each.
    std::unique_ptr<particle::FrameData> Frame(uint32_t capacity) {
        auto frame = std::make_unique<particle::FrameData>();
        // Every frame made here shares this storage and the draws, so making a new one clears the
        // arrays under the frame before it. Work with one at a time. Slices are handed out in
        // order, with 44 bytes for a dispatch record, 20 for a group and 8 for a sort entry.
        storage.assign(size_t{capacity} * 64 * 8, 0);
        uint8_t* at = storage.data();
        auto give = [&](uint32_t bytes) {
            particle::FrameArray a{at, capacity};
            at += size_t{capacity} * bytes;
            return a;
        };
        for (auto& d : frame->dispatch) d = give(44);
        frame->groups = give(20);
        frame->sortLists[3][0] = give(8);
        frame->sortLists[3][3] = give(8);
        // A capacity of 0 means that no system constants are written. A test that wants them
        // supplies its own buffer.
        frame->systemRecords = {nullptr, 0};
        draws.assign(capacity, particle::ParticleDraw{});
        frame->draws = draws.data();
        frame->drawCapacity = capacity;
        return frame;
    }
    static std::vector<uint32_t> Words(const particle::FrameData& f, int bucket, uint32_t record) {
        std::vector<uint32_t> w(11);
        std::memcpy(w.data(), static_cast<const uint8_t*>(f.dispatch[bucket].data) + record * 44, 44);
        return w;
    }
    std::vector<particle::System*> systems;
    std::vector<uint8_t> storage;
    std::vector<particle::ParticleDraw> draws;
};

// Counts what each stage pushes and what the frame produces, first with no active context and then
// once for each worker count. The number of workers may change the timing of the jobs but none of
// these counts.
TEST_F(ParticleFrameTest, TheGraphRunsItsFourStagesWithAndWithoutSystemsAtAnyWorkerCount) {
    for (int i = 0; i < 11; ++i) {
        particle::System* s = Active(NewSystem(200));
        particle::Emitter* e = NewOmniEmitter(60.0f);
        ASSERT_TRUE(s && e);
        {
            svrImmediateScope immediate;
            ASSERT_TRUE(context->ActivateClient(e));
        }
        // The system's emitter lists live in the test's arrays.
        static particle::Emitter* links[11][1];
        // Static, because the systems still point at these arrays after the test body has returned
        // and until TearDown clears the pointers.
        links[i][0] = e;
        s->emitters = links[i];
        s->active = links[i];
        s->emitterCount = s->activeCount = 1;
        if (i % 2 == 1) (*systemData)[particle::system_offsets::SortMode] = 1;
    }
    struct Outcome {
        uint32_t pushed[4];
        uint32_t simulate, blocksBucket3, groups, batches;
        bool operator==(const Outcome&) const = default;
    };
    auto frame = [&]() {
        particle::KickFrameJobs(server);
        particle::WaitFrameJobs();
        const particle::FrameData* f = particle::CurrentFrameData();
        Outcome o{};
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(JobCounter_IsDone(&f->stages[i]->counter)) << i;
            o.pushed[i] = f->stages[i]->counter.pushed.load();
        }
        o.simulate = uint32_t(f->slotCounter.load());
        o.blocksBucket3 = f->counters[particle::kCountBucketBlocks + 3].value.load();
        o.groups = f->counters[particle::kCountGroups].value.load();
        o.batches = f->spawnBatches.count;
        return o;
    };
    // No active context: stage 1 only closes, stages 2 and 4 run once, stage 3 has nothing.
    EXPECT_EQ(frame(), (Outcome{{1, 2, 1, 2}, 0, 0, 0, 0}));
    ActivateContext();
    std::vector<Outcome> byWorkers;
    for (int workers : jobtest::kWorkerCounts) {
        jobtest::ScopedScheduler scheduler(workers);
        ASSERT_TRUE(scheduler.started());
        // Each round must start without blocks, or the estimates and block counts of the round
        // before would change the numbers. Blocks return to the pool at the third frame start, so
        // four are enough.
        for (particle::System* s : systems) s->ReleaseBlocks();
        for (int i = 0; i < 4; ++i) particle::BeginFrame(); // every block back in the pool
        byWorkers.push_back(frame());
        scheduler.Stop();
    }
    // 11 items: a job of 10 at the tenth, one of 1 and the closing job; one simulate item each.
    const Outcome expected{{3, 2, 3, 2}, 11, 11, 11, 11};
    for (size_t i = 0; i < byWorkers.size(); ++i)
        EXPECT_EQ(byWorkers[i], expected) << jobtest::kWorkerCounts[i] << " workers";
    EXPECT_FALSE(particle::FrameJobsRunning());
}

TEST_F(ParticleFrameTest, SpawnBatchesKeepToTheirBudgetAndAShortRingRecordsNothingThatFrame) {
    particle::System* s = Active(NewSystem(-1));
    // 200 particles need blocks of 64, 64, 64 and 8. With a budget of two batches the third
    // request fails. It still raises the counter of batches taken to 3, but it is refused before a
    // block is taken for it.
    particle::Emitter* e = NewOmniEmitter(6000.0f); // 200 a frame: four batches' worth
    ASSERT_TRUE(s && e);
    static particle::Emitter* links[1];
    links[0] = e;
    s->emitters = s->active = links;
    s->emitterCount = s->activeCount = 1;
    particle::FrameData frame;
    frame.spawnBatchBudget = 2;
    s->Update(&frame);
    EXPECT_EQ(frame.spawnBatchesTaken.load(), 3u) << "the third request is refused";
    EXPECT_EQ(s->blockCount, 2u) << "no block taken for the refused batch";
    // The blocks are given back before the memory below is destroyed and built again, as a block
    // kept over that change would point into memory that is gone.
    s->ReleaseBlocks();
    s->emitterCount = s->activeCount = 0;

    // Ring 1 cannot hold the frame's sprite arrays: nothing is simulated or drawn that frame.
    particle::Memory_Destroy();
    // Only ring 0 keeps its size. Ring 1 shrinks from a megabyte to 4096 bytes, too little for the
    // sprite arrays of a frame with four blocks.
    const uint32_t rings[3] = {1u << 20, 4096, 4096};
    ASSERT_TRUE(particle::Memory_Build(rings));
    for (int i = 0; i < 4; ++i) ASSERT_NE(s->AllocateBlock(), nullptr);
    ActivateContext();
    particle::KickFrameJobs(server);
    particle::WaitFrameJobs();
    const particle::FrameData* f = particle::CurrentFrameData();
    EXPECT_TRUE(f->failed);
    EXPECT_EQ(f->stages[2]->counter.pushed.load(), 1u) << "stage 3 only closes";
    EXPECT_EQ(f->counters[particle::kCountDraws].value.load(), 0u);
    // A failed frame must cost nothing but that frame: the system keeps its four blocks for the
    // next one.
    EXPECT_EQ(s->blockCount, 4u);
}

// The counter value before the kick decides the pause and the kick returns the value after it.
// Starting at 2, the kicks see 2, 1, 0 and -1, so three frames run and the fourth is paused. The
// third returns -1 and yet still runs.
TEST_F(ParticleFrameTest, PauseHoldsWhileTheFrameStepCounterIsNegativeAndItRunsDownToMinusOne) {
    particle::System* s = Active(NewSystem(-1));
    ActivateContext();
    particle::SetGlobalPause(true);
    particle::SetFrameStepCounter(2);
    const int32_t expected[] = {1, 0, -1, -1};
    const bool pausedBit[] = {false, false, false, true};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(particle::KickFrameJobs(server), expected[k]) << k;
        particle::WaitFrameJobs();
        EXPECT_EQ((s->state & particle::kSystemPaused) != 0, pausedBit[k]) << "kick " << k;
    }
    // Without the global pause, a halted pausable context pauses its own systems.
    particle::SetGlobalPause(false);
    // The context pauses its systems only when it is both halted and pausable. Each of the later
    // cases also has to clear the bit that the first one set.
    const std::pair<uint8_t, uint8_t> contexts[] = {{1, 1}, {1, 0}, {0, 1}};
    for (auto [halted, pausable] : contexts) {
        context->halted = halted;
        context->pausable = pausable;
        particle::KickFrameJobs(server);
        particle::WaitFrameJobs();
        EXPECT_EQ((s->state & particle::kSystemPaused) != 0, halted && pausable)
            << int(halted) << int(pausable);
    }
    context->halted = 0;
    context->pausable = 1;
}

// The setter returns false each time for want of a scripted buffer, so the return value says
// nothing about the jobs. The count of raised assertions is what changes: 0 before the kick, 1
// between kick and wait, and still 1 afterwards.
TEST_F(ParticleFrameTest, ClientWritesFromOutsideAssertBetweenTheKickAndTheWait) {
    particle::Emitter* emitter = NewOmniEmitter(0.0f);
    ASSERT_NE(emitter, nullptr);
    ActivateContext();
    // A static, as the handler is a plain function pointer. It is set to 0 on entry so that a
    // repeated run starts clean.
    static int s_raised;
    s_raised = 0;
    const tb::AssertHandler saved = tb::SetAssertHandler([](const tb::AssertionReport&) {
        ++s_raised;
        return false; // go on: the test looks at the count
    });
    EXPECT_FALSE(emitter->SetScriptedPoint(Vec4_Set(0, 0, 0, 1), 0)); // no scripted buffer: refused
    EXPECT_EQ(s_raised, 0);
    particle::KickFrameJobs(server);
    EXPECT_FALSE(emitter->SetScriptedPoint(Vec4_Set(0, 0, 0, 1), 0));
    EXPECT_EQ(s_raised, 1) << "written while the frame's jobs may read it";
    particle::WaitFrameJobs();
    EXPECT_FALSE(emitter->SetScriptedPoint(Vec4_Set(0, 0, 0, 1), 0));
    EXPECT_EQ(s_raised, 1);
    tb::SetAssertHandler(saved);
}

TEST_F(ParticleFrameTest, SortClassesAndBlocksPerGroup) {
    // The class limits are 2, 4 and 8 blocks, each included in the lower class. The pairs sit on
    // both sides of each limit.
    const std::pair<uint32_t, uint8_t> classes[] = {{2, 0}, {3, 1}, {4, 1}, {5, 2}, {8, 2}, {9, 3}, {100, 3}};
    for (auto [blocks, c] : classes) EXPECT_EQ(particle::SortClass(blocks), c) << blocks;
    const std::pair<uint8_t, uint32_t> groups[] = {{0, 255}, {2, 511}, {3, 127}, {4, 255}};
    for (auto [type, perGroup] : groups) {
        particle::System* s = NewSystem(-1);
        (*systemData)[particle::system_offsets::RenderType] = type;
        EXPECT_EQ(particle::BlocksPerGroup(s), perGroup) << int(type);
    }
}

// Runs a single block by hand for up to twelve frames and notes the first frame in which the check
// returns false, meaning retire.
TEST_F(ParticleFrameTest, BlocksRetireOnTheFifthEmptyFrameOnlyWhenNothingWasEmittedAndTimeMoved) {
    struct Case {
        const char* name;
        uint32_t live; // every frame's read-back
        float dt;
        int emitAtFrame; // -1: never
        uint8_t framesSeen;
        int retiresAt; // frame index, -1: never within 12
    };
    const Case cases[] = {
        {"empty from its third frame", 0, 0.1f, -1, 2, 4},
        {"a new block waits for its third frame", 0, 0.1f, -1, 0, 6},
        {"live particles", 5, 0.1f, -1, 3, -1},
        {"emission re-arms", 0, 0.1f, 2, 3, 7},
        {"dt 0", 0, 0.0f, -1, 3, -1},
        {"dt NaN", 0, std::nanf(""), -1, 3, -1},
    };
    for (const Case& c : cases) {
        particle::Block block{};
        block.remaining = 40;
        // A value that differs from the 40 remaining, so the block starts as not yet armed. A
        // block holds at most 64 particles, which means 0xFF can never equal a real count.
        block.armedRemaining = 0xFF;
        block.framesSeen = c.framesSeen;
        particle::BlockResult result{c.live, {}, {}};
        int retired = -1;
        for (int f = 0; f < 12 && retired < 0; ++f) {
            // Taking one place away imitates an emission. The block in that case was already being
            // counted as empty, and the change makes the count begin again, which puts its
            // retirement five frames after the emission, at frame 7.
            if (f == c.emitAtFrame) --block.remaining;
            if (!particle::Block_AgeAndCheck(&block, c.dt, result)) retired = f;
        }
        EXPECT_EQ(retired, c.retiresAt) << c.name;
    }
}

// A frame retires at most 256 blocks of a system. All 300 are counted as candidates, and the 44
// beyond the limit stay linked with their count of dead frames unchanged, so they qualify again in
// the next frame.
TEST_F(ParticleFrameTest, ThreeHundredCandidatesRetire256AndTheRestNextFrame) {
    particle::System* s = WithBlocks(0, 300);
    for (particle::Block* b = s->blocks; b != nullptr; b = b->next)
        b->armedRemaining = b->remaining, b->deadFrames = 3;
    auto frame = Frame(512);
    s->timeStep = 0.1f;
    particle::SimulateSystem({s, 0, 0, 0, 0}, frame.get());
    EXPECT_EQ(s->blockCount, 44u);
    EXPECT_EQ(frame->counters[particle::kCountRetired].value.load(), 300u);
    for (particle::Block* b = s->blocks; b != nullptr; b = b->next) EXPECT_EQ(b->deadFrames, 3);
    particle::Memory* memory = particle::GetMemory();
    // Read after the simulation, when the retired blocks have left the system but are still in use
    // for the pool. FinalizeJob hands them over, and the third frame start makes them free.
    const uint32_t inUse = memory->blocks.inUse;
    particle::FinalizeJob(frame.get(), 0);
    for (int i = 0; i < 3; ++i) particle::BeginFrame();
    EXPECT_EQ(memory->blocks.inUse, inUse - 256) << "every retired block back in the pool, none lost";
    auto next = Frame(512);
    particle::SimulateSystem({s, 0, 0, 0, 0}, next.get());
    EXPECT_EQ(s->blockCount, 0u) << "the other 44 retire the next frame";
}

// Rebuilds every dispatch word from the block's position and compares. With 256 blocks at 255 a
// group, or 128 at 127, the second group holds a single block, which tests a group whose first
// block is also its last.
TEST_F(ParticleFrameTest, DispatchRecordsGroupsRibbonOrderAndSortEntries) {
    struct Case {
        uint8_t type;
        uint32_t blocks;
        uint32_t groups;
    };
    for (const Case c : {Case{0, 256, 2}, Case{3, 128, 2}, Case{2, 3, 1}}) {
        particle::System* s = WithBlocks(c.type, c.blocks);
        auto frame = Frame(512);
        s->timeStep = 0.1f;
        // The 7 is the system's slot and has to appear in word 2 of each record. The last value
        // selects dispatch bucket 3, from which the words are read back.
        const particle::SystemItem item{s, 7, 0, uint8_t(c.type == 0), 3};
        // Written down before the simulation, so the expected order comes from the list itself.
        // The ribbon case needs it most: three blocks a, b, c in one group must come out as c, b,
        // a.
        std::vector<uint32_t> order; // the system's list order
        for (particle::Block* b = s->blocks; b != nullptr; b = b->next)
            order.push_back(particle::BlockPool_Index(b));
        particle::SimulateSystem(item, frame.get());
        EXPECT_EQ(frame->counters[particle::kCountGroups].value.load(), c.groups) << int(c.type);
        EXPECT_EQ(frame->counters[particle::kCountBucketBlocks + 3].value.load(), c.blocks);
        const uint32_t perGroup = c.type == 3 ? 127 : 255;
        for (uint32_t r = 0; r < c.blocks; ++r) {
            const std::vector<uint32_t> w = Words(*frame, 3, r);
            const uint32_t group = r / perGroup, j = r % perGroup;
            const uint32_t count = std::min(perGroup, c.blocks - group * perGroup);
            ASSERT_EQ(w[5], group) << r;
            ASSERT_EQ(w[10], j);
            // Bit 0 marks the first block of a group and bit 1 the last. The lone block of a
            // second group has both, which gives 3.
            ASSERT_EQ(w[0] & 3u, (j == 0 ? 1u : 0u) | (j == count - 1 ? 2u : 0u));
            ASSERT_EQ(w[2], 7u);
            // The first particle of the group: group 1 of the first case starts at 255 x 64 =
            // 16320.
            ASSERT_EQ(w[6], group * perGroup * 64);
            // A ribbon lists each group's blocks in reverse.
            ASSERT_EQ(w[1], c.type == 2 ? order[group * perGroup + count - 1 - j] : order[r]);
        }
        const uint32_t sorted = frame->counters[particle::kCountSortEntries + 4 * 3 + 3].value.load();
        EXPECT_EQ(sorted, c.type == 0 ? 1u : 0u) << "only group 0 of a sorted system adds an entry";
        s->ReleaseBlocks();
    }
}

TEST_F(ParticleFrameTest, EveryViewOfTheListSharingTheMaskGetsADrawPerGroup) {
    particle::System* s = WithBlocks(0, 256);
    auto frame = Frame(512);
    // The first member is only an identity for the view, so each entry points to itself. The
    // second is its mask: 1 for the two world views and 4 for the last, which the system does not
    // select. The third is the sort group.
    const particle::ViewEntry views[3] = {{&views[0], 1, 0, 0x2, {0, 0, 0}},
                                          {&views[1], 1, 5, 0x2, {0, 0, 10}},
                                          {&views[2], 4, 0, 0x2, {0, 0, 0}}};
    particle::ClassifyViews(views, 3, frame.get());
    ASSERT_EQ(frame->viewCount[0], 3u);
    s->timeStep = 0.1f;
    particle::SimulateSystem({s, 0, 0, 0, 0}, frame.get());
    EXPECT_EQ(frame->counters[particle::kCountDraws].value.load(), 4u) << "2 groups x the 2 world views";
    // The draws are ordered by group and then by view. Entries 0 and 1 belong to group 0 and
    // entries 2 and 3 to group 1.
    EXPECT_EQ(draws[0].group, 0u);
    EXPECT_EQ(draws[2].group, 1u);
    EXPECT_EQ(draws[2].firstParticle, 255u * 64);
    EXPECT_EQ(draws[1].sortKey >> 54, 5u) << "the view's sort group";
}

// The system's view selection decides its draws' views and its constant block's target value.
TEST_F(ParticleFrameTest, TheViewSelectionPicksTheDrawnViewsAndTheTargetValue) {
    const particle::ViewEntry views[2] = {{&views[0], 1, 0, 0x2, {0, 0, 0}},
                                          {&views[1], 4, 0, 0x2, {0, 0, 0}}};
    struct Case {
        const char* what;
        uint8_t viewId;
        int32_t override;
        bool customTarget;
        uint32_t draws;
        const void* drawnIn;
        int32_t targetValue;
    };
    const Case cases[] = {
        {"the record's world view", 0, 0, false, 1, &views[0], 0},
        {"the record's world-UI view", 1, 0, false, 1, &views[1], 0},
        {"the world-UI override", 0, 4, false, 1, &views[1], 0},
        {"the world override", 1, 1, false, 1, &views[0], 0},
        {"a custom target drawn this frame", 0, 0, true, 0, nullptr, 7},
    };
    CustomTargetRegistry_Clear();
    const Guid id{1, 2, 3, 4};
    renCustomTargetRegistry& targets = CustomTargetRegistry_Get();
    auto* loaded = reinterpret_cast<customRT::ClientParm*>(&targets); // never read: only "loaded"
    targets.entries[6] = {id, loaded, nullptr, 5, 1, 0};
    std::vector<uint8_t> records(1100);
    for (const Case& c : cases) {
        particle::System* s = WithBlocks(0, 1);
        auto* parm =
            const_cast<particle::SystemClientParm*>(static_cast<const particle::SystemClientParm*>(s->parm));
        (*systemData)[particle::system_offsets::ViewID] = c.viewId;
        s->viewOverride = c.override;
        parm->customTarget = id;
        if (c.customTarget) parm->flags |= particle::kParmCustomTarget;
        auto frame = Frame(16);
        // Filled again for each case, so a target value left over from the case before cannot pass
        // for a new one.
        std::fill(records.begin(), records.end(), uint8_t{0xCD});
        frame->systemRecords = {records.data(), 1};
        particle::ClassifyViews(views, 2, frame.get());
        s->timeStep = 0.1f;
        particle::SimulateSystem({s, 0, 0, 0, 0}, frame.get());
        ASSERT_EQ(frame->counters[particle::kCountDraws].value.load(), c.draws) << c.what;
        if (c.draws != 0) EXPECT_EQ(draws[0].view, c.drawnIn) << c.what;
        int32_t targetValue = -1;
        std::memcpy(&targetValue, &records[64], 4);
        EXPECT_EQ(targetValue, c.targetValue) << c.what;
        s->ReleaseBlocks();
    }
    CustomTargetRegistry_Clear();
}

TEST_F(ParticleFrameTest, SortKeysPackLayersDepthAndTheSortGroup) {
    struct Case {
        int32_t layer, local;
        float d;
        int32_t group;
        uint64_t key;
    };
    // Builds the expected key from its fields: the local layer at bit 16, 23 bits of depth at 20,
    // the layer at 43, a constant one at bit 52 and the sort group at 54.
    auto key = [](uint64_t local, uint64_t depth, uint64_t layer, uint64_t group) {
        return local << 16 | depth << 20 | layer << 43 | uint64_t{1} << 52 | group << 54;
    };
    // Layers are stored reversed, as 16 - layer and 8 - local, so 16 and 8 give 0, while -15 and
    // -7 give 31 and 15. The last distance, times 1024 and cut to an integer, is 2097151, whose
    // negative fills the depth bits. Group 2000 keeps its low ten bits, 976.
    const Case cases[] = {
        {16, 8, 0.0f, 0, key(0, 0, 0, 0)},
        {-15, -7, 0.0f, 0, key(15, 0, 31, 0)},
        {17, 9, 0.0f, 0, key(0, 0, 0, 0)}, // clamped
        {-100, -100, 0.0f, 1023, key(15, 0, 31, 1023)},
        {0, 0, -1000.0f, 0, key(8, 0, 16, 0)}, // negative distances count as 0
        {0, 0, -2047.9998f, 0, key(8, 0, 16, 0)},
        {0, 0, std::nanf(""), 0, key(8, 0, 16, 0)},
        {0, 0, 2047.9998f, 2000, key(8, uint32_t(-2097151) & 0x7FFFFF, 16, 2000 & 0x3FF)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(particle::SortKey(c.layer, c.local, c.d, c.group), c.key)
            << c.layer << " " << c.local << " " << c.d;
    // Each distance must give a strictly smaller key than the one before, even far beyond the 2048
    // of the cases above, so distant systems never tie.
    uint64_t previous = particle::SortKey(0, 0, 1.0f, 0);
    for (float d : {10.0f, 100.0f, 1e4f, 1e7f}) {
        const uint64_t k = particle::SortKey(0, 0, d, 0);
        EXPECT_LT(k, previous) << "falls as the distance grows: " << d;
        previous = k;
    }
    const float centre[3] = {0, 0, 10}, camera[3] = {0, 0, 0};
    // The centre is 10 away and the radius is 4, so the closest point is at 10 - 4 = 6 and the
    // furthest at 10 + 4 = 14.
    EXPECT_FLOAT_EQ(particle::SortDistance(centre, 4.0f, particle::eSortPoint::kClosest, camera), 6.0f);
    EXPECT_FLOAT_EQ(particle::SortDistance(centre, 4.0f, particle::eSortPoint::kFurthest, camera), 14.0f);
    EXPECT_FLOAT_EQ(particle::SortDistance(centre, 4.0f, particle::eSortPoint::kCenter, camera), 10.0f);
}

// The arguments are a count, a record size and the buffer's size, and the result is in bytes.
// Three records of 1100 bytes need 3300, and a buffer of 2000 has room for one whole record, so
// 1100 and not 2000 is returned.
TEST_F(ParticleFrameTest, UploadsAreClampedToTheirBuffers) {
    EXPECT_EQ(particle::ClampUpload("spawn batches", 10, 336, 5000 * 336), 3360u);
    EXPECT_EQ(particle::ClampUpload("spawn batches", 6000, 336, 5000 * 336), 5000u * 336);
    EXPECT_EQ(particle::ClampUpload("system records", 3, 1100, 2000), 1100u) << "whole records only";
}

} // namespace
