// Render models through a package load and its teardown: the package's model context makes the
// parms and frees them before the package goes, a context made outside the package outlives it.
#include "render/streaming/ren_model.h"
#include "render/streaming/ren_model_server.h"

#include "framework/server/svr_globals.h"
#include "resources/tests/resources_test_support.h"
#include "resources/wad_resource_index.h"
#include "tools/mesh_builder.h"
#include "tools/model_record.h"

#include <gtest/gtest.h>

namespace {

int32_t IndexedModels(const wadContext* wad) {
    wadResourceIter models(&wad->WadParm()->index, kRenModelServerId, -1);
    int32_t count = 0;
    while (models.Next() != nullptr) ++count;
    return count;
}

int32_t ModelContexts(const renModelServer* server) {
    return server->activeContexts.count + server->inactiveContexts.count;
}

class RenModelPackage : public restest::PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        {
            ScopedHeap outside(nullptr);
            server = renModelServer_Create();
        }
        ASSERT_NE(server, nullptr);
        server->Register();
    }
    void TearDown() override {
        PackageTest::TearDown(); // the packages go while the model server is there
        {
            svrImmediateScope immediate;
            server->DestroyAllContexts();
        }
        renModelServer_Destroy(server);
    }

    /// The ring's data and component records, the component holding the data as its child;
    /// with `ownContext` the package's parm lists a model context of its own, else the package
    /// borrows the current heap (parms made outside it must outlive it).
    void WriteRing(const char* base, bool ownContext) {
        const tools::model::ModelRecords records =
            tools::model::BuildModelRecords(tools::mesh::MeshDesc{}, 0);
        const std::string chunk = std::string("WAD_") + base;
        tools::WadWriter w;
        w.BeginScope(chunk, ownContext ? 2u << 20 : 0, 8)
            .BeginChildren()
            .WadParm(chunk, tools::MakeGuid(0x1000, 1, 2, 9), 7, 2, {{12, 1, 0, 1}, {12, 2, 1, 1}});
        if (ownContext) w.ClientParm("", {}, restest::Record(kRenModelServerId, 0, 0, true));
        w.EndChildren();
        w.BeginContext(chunk);
        w.Chunk(kWadChunkCacheRecord, "", records.geometry);
        w.BeginChildren().ClientParm("MDL_Ring", tools::MakeGuid(0x3000, 1, 0, 1), records.component);
        w.ClientParm("MDD_Ring", tools::MakeGuid(0x3000, 1, 0, 2), records.data).EndChildren();
        w.EndScope();
        Write(base, w);
    }

    renModelServer* server = nullptr;
};

// The teardown orders of a package's model parms: the package's own context goes with the
// package (or before it), and a context made outside it outlives it. No order hands the
// package a freed parm (the sanitisers watch the walk), and a parm that outlives the package
// gives back the buffers it made from the package's geometry.
TEST_F(RenModelPackage, EveryTeardownOrderReleasesLiveParmsAndNeverReadsFreedOnes) {
    enum class Order { kPackageGoes, kContextGoesFirst, kOutsideContextOutlives };
    for (const Order order :
         {Order::kPackageGoes, Order::kContextGoesFirst, Order::kOutsideContextOutlives}) {
        SCOPED_TRACE(static_cast<int>(order));
        const bool outside = order == Order::kOutsideContextOutlives;
        svrMultiClientParm outsideParm{};
        svrContextBase* outsideContext = nullptr;
        if (outside) {
            outsideParm.typeWord = kRenModelServerId | kSvrContextBit;
            svrImmediateScope immediate;
            ScopedHeap heap(nullptr);
            outsideContext = static_cast<svrContextBase*>(server->Create(&outsideParm, nullptr));
            ASSERT_NE(outsideContext, nullptr);
            server->PushContext(outsideContext);
        }
        WriteRing("R_Ring", !outside);
        wadContext* wad = LoadSync("R_Ring");
        if (outside) server->PopContext();
        ASSERT_NE(wad, nullptr);
        ASSERT_EQ(ModelContexts(server), 1);
        auto* parm = static_cast<renModelClientParm*>(
            static_cast<svrClientParm*>(wadContext::LookupByName(wad, "MDL_Ring")));
        ASSERT_NE(parm, nullptr);
        ASSERT_NE(parm->flags & kPrimResolved, 0u) << "resolved when its list ended";
        ASSERT_GT(parm->gpuSets[0].index.size, 0u) << "its index buffer from the package's geometry";
        EXPECT_EQ(IndexedModels(wad), 2);

        if (order == Order::kContextGoesFirst) {
            svrImmediateScope immediate;
            svrContextBase* own = server->activeContexts.count > 0 ? server->activeContexts.entries[0]
                                                                   : server->inactiveContexts.entries[0];
            ASSERT_TRUE(server->Destroy(own));
            EXPECT_EQ(IndexedModels(wad), 0) << "the package forgets the parms their context freed";
        }
        Destroy(wad);
        if (outside) {
            EXPECT_EQ(parm->flags & kPrimResolved, 0u) << "the package's release ran on the live parm";
            EXPECT_EQ(parm->gpuSets[0].index.size, 0u) << "and its buffers went with the package";
            svrImmediateScope immediate;
            ASSERT_TRUE(server->Destroy(outsideContext)); // its package is gone: no index to tell
        }
        EXPECT_EQ(ModelContexts(server), 0);
    }
}

} // namespace
