// Decals of a loaded package: a template's decal record becomes a decal of every object its
// spawn pool makes; a spawned one is placed and timed, and the package's release takes the
// timed decals with it and leaves the others.
#include "render/ren/scene/ren_decal_server.h"

#include "framework/schema/schema.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameobjects/tests/go_package_fixture.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "tools/wad_writer.h"

#include <cstring>
#include <memory>

namespace {

using namespace gotest;

// Builds a small package in memory, loads it through the real loader and follows its decals from
// the spawn pool to the package's release. This function supplies the decal record that the
// fixture writes in with the template, so each pooled object gets a decal from it. Three servers'
// worth of state has to agree: the package context owns the pool, the decal server's context holds
// the decals, and the slot table counts them. The record's default bytes are a plain copy of
// tDecal, so its size and type number must be that type's own.
tools::ByteVector DecalRecord(float opacity) {
    tools::ClientRecordFields record;
    record.identity = kRenDecalServerId;
    record.typeIndex = uint32_t(dc::TypeNumberOf<dc::tDecal>::value);
    record.dataSize = sizeof(dc::tDecal);
    record.dataAlign = 8;
    record.animChannelFirst = 0xFFFD; // placed on its object
    dc::tDecal data{};
    data.Opacity = opacity;
    record.defaults.resize(sizeof data);
    std::memcpy(record.defaults.data(), &data, sizeof data);
    return tools::ClientRecordBytes(record);
}

class RenDecalSpawn : public GoServerTest {
protected:
    // The base fixture comes first, then schema and slot table, and the decal server is registered
    // before the package loads, since constructing the package needs the server for its decal
    // records. The fixed frame time makes one update worth 0.5.
    void SetUp() override {
        GoServerTest::SetUp();
        dc::InstallSchema();
        renGpuSlotTable::Reset();
        renGpuSlotTable::Init();
        decals_.reset(static_cast<renDecalServer*>(renDecalServer_Create()));
        decals_->Register();
        decals_->ClearBusy();
        decals_->frameTime = [] { return 0.5f; };

        tools::WadWriter w;
        w.BeginScope("WAD_DecalTest", 1u << 20, 64);
        w.BeginChildren();
        // The last two numbers of the rows run 0 + 16, 16 + 16 and 32 + 16 and so fill the 48
        // given before them. A further row would have to raise that total.
        w.WadParm("WAD_DecalTest", tools::MakeGuid(0x1000, 1, 2, 3), 0, 48,
                  {{1, 2, 0, 16}, {1, 1, 16, 16}, {kRenDecalServerId, 0, 32, 16}});
        w.ClientParm("CXT_DecalTest", G(0x100), ContextRecord());
        tools::ByteVector decalContext;
        // The context's record is a single word, the top bit joined with the decal server's id.
        tools::Put32(&decalContext, 0x80000000u | kRenDecalServerId);
        w.ClientParm("", tools::WadGuid{}, decalContext);
        w.EndChildren();
        w.BeginContext("WAD_DecalTest");
        w.BeginChildren().ClientParm("TPL_Decal", G(0x990), TemplateRecord());
        // Opacity 0.75 differs from the full 1 of a fresh timed decal, so the test can tell the
        // two kinds apart by it.
        w.ClientParm("DCL_Test", tools::WadGuid{}, DecalRecord(0.75f));
        w.EndChildren();
        tools::WadGuid root;
        ASSERT_TRUE(tools::ParseGuid("ABCDEFAB-CDEF-ABCD-EFAB-CDEFABCDEF69", &root));
        w.BeginChildren().ClientParm("ROOT_GoTest", root, ContextRecord());
        w.EndChildren();
        w.EndScope();
        wad_ = LoadAndConstruct(w, "DecalTest");
        ASSERT_NE(wad_, nullptr);
        template_ = static_cast<const svrClientParm*>(wadContext::LookupByName(wad_, "TPL_Decal"));
        ASSERT_NE(template_, nullptr);
        wads->PushContext(wad_);
    }
    // The package's contexts are destroyed before the decal server's, and both at once inside the
    // scope. The scope closes before the server is freed, and the slot table is reset last, when
    // no decal is left to give a slot back.
    void TearDown() override {
        if (wad_ != nullptr) wads->PopContext();
        {
            svrImmediateScope immediate;
            wads->DestroyAllContexts();
            decals_->DestroyAllContexts();
        }
        decals_.reset();
        GoServerTest::TearDown();
        renGpuSlotTable::Reset();
    }

    // Collects the object's clients that belong to the decal server, in the iterator's order; the
    // result is empty if it has none.
    static std::vector<renDecal*> DecalsOf(goGameObject* object) {
        std::vector<renDecal*> out;
        goClientIterator it;
        for (goClientIterator::StartForType(&it, object, kRenDecalServerId); it.Current() != nullptr;
             it.Next())
            out.push_back(static_cast<renDecal*>(it.Current()));
        return out;
    }

    std::unique_ptr<renDecalServer> decals_;
    wadContext* wad_ = nullptr;
    const svrClientParm* template_ = nullptr;
};

TEST_F(RenDecalSpawn, ASpawnedDecalIsPlacedAndTimedAndThePackagesReleaseTakesOnlyTimedOnes) {
    goSpawnPoolSet* set = goSpawnPoolSet_Of(wad_, true);
    // Reserving builds both objects up front, which is why two slots are taken before anything is
    // spawned.
    ASSERT_EQ(goSpawnPool_Reserve(set, template_, 2), 2);
    EXPECT_EQ(renGpuSlotTable::AllocatedCount(eRenGpuList::kPrimary), 2u) << "one decal, one slot per object";

    const Mat44 world = Mat44_FromRows(Vec4_Set(2, 0, 0, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(0, 0, 2, 0),
                                       Vec4_Set(3, 0, -4, 1));
    goGameObject* spawned = renDecal_Spawn(template_, world, 2.0f, 1.0f, 3);
    ASSERT_NE(spawned, nullptr);
    EXPECT_TRUE(spawned->IsActive());
    // Compares bytes, so the matrix must reach the object unchanged and not merely nearly equal.
    EXPECT_EQ(std::memcmp(&spawned->transform.local, &world, sizeof world), 0);
    const std::vector<renDecal*> mine = DecalsOf(spawned);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0]->state.timed, 1);
    EXPECT_EQ(mine[0]->spawned, 1);
    EXPECT_FLOAT_EQ(mine[0]->state.age, 0.0f);
    EXPECT_FLOAT_EQ(mine[0]->state.lifetime, 2.0f);
    EXPECT_FLOAT_EQ(mine[0]->state.fade, 1.0f);
    EXPECT_EQ(mine[0]->state.category, 3);

    // A second object of the pool, placed in the level, keeps an untimed decal.
    goGameObject* level = goSpawnPool_Spawn(template_);
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(DecalsOf(level).size(), 1u);
    EXPECT_EQ(DecalsOf(level)[0]->state.timed, 0);

    {
        // The package's activation takes its decal context with it, as a level's does.
        svrImmediateScope immediate;
        wads->Activate(wad_);
    }
    ASSERT_EQ(decals_->activeContexts.count, 1);
    // One update brings the timed decal to age 0.5, well short of its lifetime of 2, so no fading
    // has begun.
    decals_->Update(nullptr);
    ASSERT_EQ(renDecal_GetRecordCount(), 2);
    // The order of the two records is not assumed. The flag makes the test fail if neither is
    // timed, which the loop alone would let pass.
    bool spawnedRecorded = false;
    for (int32_t i = 0; i < 2; ++i) {
        const renDecalRecord* r = renDecal_GetRecord(i);
        if (r->timed != 0) {
            spawnedRecorded = true;
            EXPECT_FLOAT_EQ(Mat44_Get(r->world, 3, 0), 3.0f) << "the decal follows its object";
            EXPECT_FLOAT_EQ(r->opacity, 1.0f) << "a timed decal before its lifetime";
        } else {
            EXPECT_FLOAT_EQ(r->opacity, 0.75f);
        }
    }
    EXPECT_TRUE(spawnedRecorded);

    // Returns how many decals it took. The spawned object itself remains and only loses its decal,
    // so it can still be asked for its list.
    EXPECT_EQ(renDecal_ReleasePackageDecals(wad_), 1);
    EXPECT_TRUE(DecalsOf(spawned).empty());
    EXPECT_EQ(DecalsOf(level).size(), 1u);
    EXPECT_EQ(renGpuSlotTable::AllocatedCount(eRenGpuList::kPrimary), 1u);
    EXPECT_EQ(renDecal_ReleasePackageDecals(wad_), 0) << "nothing timed is left";
    // A null template is answered with null.
    EXPECT_EQ(renDecal_Spawn(nullptr, world, 1.0f, 1.0f, 0), nullptr);
}

} // namespace
