// The light server's contexts in a package: their light clients come from the package's pool
// of light blocks, found again by every context of the package and gone with it.
#include "render/ren/lights/ren_light_server.h"

#include "core/memory/global_operators.h"
#include "core/memory/mem_pool.h"
#include "framework/schema/schema.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/lights/ren_light_references.h"
#include "resources/tests/resources_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The server is created and destroyed around each test body, and contexts are made through
// NewContext(), so a test has to delete its contexts itself while server_ is still alive.
class RenLightPackage : public restest::PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        dc::InstallSchema();
        // The slot table and the CRT reference list are process-wide, so whatever an earlier test
        // left in them is dropped before the server is made.
        renGpuSlotTable::Reset();
        renGpuSlotTable::Init();
        renLightServer_ClearCrtReferences();
        ScopedHeap outside(nullptr);
        server_.reset(static_cast<renLightServer*>(renLightServer_Create()));
        ASSERT_NE(server_, nullptr);
    }
    void TearDown() override {
        // Destroyed here by hand: as a member, the server would otherwise live until after
        // TearDown, when the slot table and the package fixture have already been taken down.
        server_.reset();
        renGpuSlotTable::Reset();
        PackageTest::TearDown();
    }
    // The package is on the wads stack only while InitContext runs, which is how the context comes
    // to belong to it. With a null package nothing is pushed, and the context ends up without a
    // pool. The checks are EXPECTs because an ASSERT cannot be used in a function that returns a
    // value.
    renLightServerContext* NewContext(wadContext* package) {
        auto* context = static_cast<renLightServerContext*>(server_->NewContext(&contextParm_, nullptr));
        EXPECT_NE(context, nullptr);
        if (package) wads->PushContext(package);
        EXPECT_TRUE(server_->InitContext(context, nullptr));
        if (package) wads->PopContext();
        return context;
    }

    std::unique_ptr<renLightServer> server_;
    svrMultiClientParm contextParm_{};
};

TEST_F(RenLightPackage, LightsComeFromThePackagesPool) {
    wadContext* package = MakeContext("WAD_Lights");
    ASSERT_NE(package, nullptr);
    renLightServerContext* first = NewContext(package);
    renLightServerContext* second = NewContext(package);
    renLightServerContext* loose = NewContext(nullptr);
    ASSERT_NE(first->clientPool, nullptr);
    EXPECT_EQ(second->clientPool, first->clientPool) << "the package's listed pool is taken again";
    EXPECT_EQ(loose->clientPool, nullptr);
    MemPool* listed[4];
    // Room for four, yet one is expected: two contexts were initialised in this package, and a
    // pool per context would give 2.
    ASSERT_EQ(package->TrackedPools(kRenLightServerId, listed, 4), 1);
    EXPECT_GE(listed[0]->blockSize, sizeof(SmLightClient));

    alignas(16) dc::tTbLight d{};
    d.Type = kPoint;
    d.Size = 1.0f;
    dc::ClientBase::ClientParmBase parm;
    // The type number carries the server id with the client kind shifted above it by
    // kSvrKindShift.
    ASSERT_TRUE(dc::InitTypeParm(&parm, kRenLightServerId | (uint32_t(kRenLightKindLight) << kSvrKindShift),
                                 "L", &d, dc::TypeNumberOf<dc::tTbLight>::value));
    auto* pooled = static_cast<SmLightClient*>(static_cast<goClient*>(first->CreateClient(&parm, nullptr)));
    auto* heap = static_cast<SmLightClient*>(static_cast<goClient*>(loose->CreateClient(&parm, nullptr)));
    ASSERT_NE(pooled, nullptr);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(pooled->pool, first->clientPool);
    EXPECT_EQ(heap->pool, nullptr);
    // The block goes back to the pool: the next light takes it again.
    first->DestroyClient(pooled);
    // Made through the second context although the first one freed the block, so the free list is
    // shared by both. The old pointer is dangling by now and only its address is compared.
    auto* again = static_cast<SmLightClient*>(static_cast<goClient*>(second->CreateClient(&parm, nullptr)));
    EXPECT_EQ(static_cast<void*>(again), static_cast<void*>(pooled));
    second->DestroyClient(again);
    loose->DestroyClient(heap);
    for (renLightServerContext* c : {first, second, loose}) server_->DeleteContext(c);
}

TEST_F(RenLightPackage, AContextTakesANewPoolOnceThePackagesPoolsAreGone) {
    wadContext* package = MakeContext("WAD_Reloaded");
    ASSERT_NE(package, nullptr);
    renLightServerContext* context = NewContext(package);
    // Kept to ask whether this address is still listed; the pool behind it is destroyed below. No
    // light has been made yet, so no client lives in its blocks at that point.
    MemPool* before = context->clientPool;
    ASSERT_NE(before, nullptr);
    EXPECT_TRUE(renLightClientPool_Listed(package, before));
    // What an in-place unload does to the package's tracked pools (nodes of {next, pool} from
    // the global heap); the context stays.
    struct Node {
        Node* next;
        void* pool;
    };
    for (auto* node = reinterpret_cast<Node*>(package->allocationLists[kRenLightServerId]);
         node != nullptr;) {
        // Read before the node is freed, since the link is inside it.
        Node* next = node->next;
        Mem_DestroyPool(static_cast<MemPool*>(node->pool));
        Mem_GlobalFree(node);
        node = next;
    }
    package->allocationLists[kRenLightServerId] = nullptr;
    // The context has not been touched and its clientPool still holds the old address; only the
    // package's list tells that the pool is gone.
    EXPECT_FALSE(renLightClientPool_Listed(package, before));

    alignas(16) dc::tTbLight d{};
    d.Type = kPoint;
    dc::ClientBase::ClientParmBase parm;
    ASSERT_TRUE(dc::InitTypeParm(&parm, kRenLightServerId | (uint32_t(kRenLightKindLight) << kSvrKindShift),
                                 "L", &d, dc::TypeNumberOf<dc::tTbLight>::value));
    auto* light = static_cast<SmLightClient*>(static_cast<goClient*>(context->CreateClient(&parm, nullptr)));
    ASSERT_NE(light, nullptr);
    // Creating the light replaced the stale pool. The new pool is not compared with the old
    // address, because an allocator may hand the same address out again.
    EXPECT_TRUE(renLightClientPool_Listed(package, context->clientPool)) << "the package's new pool";
    EXPECT_EQ(light->pool, context->clientPool);
    context->DestroyClient(light);
    server_->DeleteContext(context);
}

} // namespace
