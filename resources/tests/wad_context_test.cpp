// Package contexts outside a load: dependencies, names and flags, tracked pools, finders, the
// current package with its registry and component contexts, and in-place unloads.
#include "resources/tests/resources_test_support.h"

#include "core/memory/mem_pool.h"
#include "framework/server/svr_client_block.h"

#include <cstring>

namespace {

using restest::PackageTest;

class WadContextTest : public PackageTest {
protected:
    wadContext* Make(const char* chunkName) { return MakeContext(chunkName); }
};

TEST_F(WadContextTest, NamesFlagsAndTheCurrentPackageAsDependency) {
    wadContext* ui = Make("WAD_R_UI");
    ASSERT_NE(ui, nullptr);
    EXPECT_STREQ(ui->name, "R_UI");
    EXPECT_NE(ui->wadFlags & kWadFlagCharacter, 0u);
    EXPECT_EQ(ui->wadId, -1);
    EXPECT_EQ(ui->DependencyCount(), 0);

    wads->PushContext(ui);
    EXPECT_EQ(NameRegistry_Current(), ui->registry) << "pushing a package makes its registry current";
    ExternalFileLoader_SetPendingWadId(18);
    wadContext* level = Make("WAD_Level_With_A_Rather_Long_Name_Of_40_Chars");
    ExternalFileLoader_ClearPendingWadId();
    wads->PopContext();
    EXPECT_EQ(NameRegistry_Current(), NameRegistry_GetPermanent());
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(std::strlen(level->name), 31u) << "the base name keeps 31 characters";
    EXPECT_EQ(level->wadFlags & kWadFlagCharacter, 0u);
    EXPECT_EQ(level->wadId, 18);
    EXPECT_EQ(level->dependencies[0], ui) << "the package current at creation";
    EXPECT_EQ(wads->FindContextById(18, false), nullptr) << "inactive";
    EXPECT_EQ(wads->FindContextById(18, true), level);
}

TEST_F(WadContextTest, DependencyListLimitsAndOrder) {
    wadContext* wad = Make("WAD_A");
    std::vector<wadContext*> others;
    for (int i = 0; i < kWadDependencyCount + 1; ++i)
        others.push_back(Make(("WAD_D" + std::to_string(i)).c_str()));
    for (int i = 0; i < kWadDependencyCount; ++i) EXPECT_EQ(wad->AddDependency(others[i]), i);
    EXPECT_EQ(wad->AddDependency(others[kWadDependencyCount]), -1) << "a 65th is not added";
    EXPECT_EQ(wad->AddDependency(others[7]), 7) << "a listed one answers its slot";
    EXPECT_EQ(wad->AddDependency(wad), -1);
    EXPECT_TRUE(wad->RemoveDependency(others[0]));
    EXPECT_EQ(wad->dependencies[0], others[1]) << "the gap closes";
    EXPECT_EQ(wad->DependencyCount(), kWadDependencyCount - 1);
    // A cycle made by hand ends the recursive search.
    others[1]->AddDependency(wad);
    EXPECT_TRUE(wad->DependsOn(others[5]));
    EXPECT_FALSE(others[kWadDependencyCount]->DependsOn(wad));
    EXPECT_EQ(Wad_FindAssetByName("Nothing", wad, -1), nullptr);
    wad->ClearDependencies();
    others[1]->ClearDependencies();
    EXPECT_EQ(wad->DependencyCount(), 0);
}

TEST_F(WadContextTest, TrackedPoolsAndReleaseHooksGoWithThePackage) {
    wadContext* wad = Make("WAD_Pools");
    ASSERT_NE(wad, nullptr);
    EXPECT_NE(wad->blockPool, nullptr) << "made by InitContext";
    MemPool* pool = wad->AllocTracked(3, 100, 16, 8);
    ASSERT_NE(pool, nullptr);
    EXPECT_NE(Mem_PoolAlloc(pool), nullptr);
    EXPECT_EQ(wad->AllocTracked(kWadAllocationKinds, 100, 16, 8), nullptr);
    static int calls = 0;
    calls = 0;
    EXPECT_TRUE(wad->AddReleaseHook([](void* user) { ++*static_cast<int*>(user); }, &calls));
    Destroy(wad);
    EXPECT_EQ(calls, 1);
}

TEST_F(WadContextTest, HooksAndAdoptedScopesTakeTheirLastAndRefuseOneMore) {
    wadContext* wad = Make("WAD_Full");
    ASSERT_NE(wad, nullptr);
    static int calls = 0;
    calls = 0;
    auto hook = [](void* user) { ++*static_cast<int*>(user); };
    for (int32_t i = 0; i < kWadReleaseHookCapacity; ++i) EXPECT_TRUE(wad->AddReleaseHook(hook, &calls)) << i;
    EXPECT_FALSE(wad->AddReleaseHook(hook, &calls));
    EXPECT_EQ(wad->releaseHookCount, kWadReleaseHookCapacity);

    // Stand-ins that are never released: they leave the list before the package goes.
    WadNameScope* standIns[kWadAdoptedScopeCapacity + 1];
    for (int32_t i = 0; i <= kWadAdoptedScopeCapacity; ++i)
        standIns[i] = reinterpret_cast<WadNameScope*>(uintptr_t{0x1000} * (i + 1));
    for (int32_t i = 0; i < kWadAdoptedScopeCapacity; ++i) EXPECT_TRUE(wad->AdoptScope(standIns[i])) << i;
    EXPECT_FALSE(wad->AdoptScope(standIns[kWadAdoptedScopeCapacity]));
    EXPECT_EQ(wad->adoptedScopeCount, kWadAdoptedScopeCapacity);
    EXPECT_EQ(wad->adoptedScopes[kWadAdoptedScopeCapacity - 1], standIns[kWadAdoptedScopeCapacity - 1]);
    for (WadNameScope*& scope : wad->adoptedScopes) scope = nullptr;
    wad->adoptedScopeCount = 0;

    Destroy(wad);
    EXPECT_EQ(calls, kWadReleaseHookCapacity) << "each recorded hook ran once";
}

TEST_F(WadContextTest, ActivationPushesComponentsAndFindsByName) {
    restest::RecordServer other(9);
    other.Register();
    wadContext* wad = Make("WAD_R_Cave01");
    ASSERT_NE(wad, nullptr);
    svrtest::TestParm componentParm = svrtest::ContextParm(9, "component");
    svrClient* component = other.Create(&componentParm, nullptr);
    ASSERT_NE(component, nullptr);
    ASSERT_TRUE(svrAddComponent(&wad->componentBlocks, component));
    static_cast<svrContextBase*>(component)->componentOwner = wad;
    wads->PushContext(wad);
    EXPECT_EQ(other.GetCurrentContext(), component) << "a package's component is current on its server";
    wads->PopContext();
    EXPECT_EQ(other.GetCurrentContext(), nullptr);
    {
        svrImmediateScope immediate;
        EXPECT_TRUE(wads->Activate(wad));
    }
    EXPECT_TRUE(component->IsActive()) << "activated with its package";
    int clients = 0;
    wads->ForEachActiveClientOf(
        9, [](svrClient*, void* user) { ++*static_cast<int*>(user); }, &clients);
    EXPECT_EQ(clients, 1);
    wadServer::ForEachClientOf(
        wad, 8, [](svrClient*, void* user) { ++*static_cast<int*>(user); }, &clients);
    EXPECT_EQ(clients, 1) << "no client of server 8";
    EXPECT_EQ(wads->FindContextByName("wad_r_cave01"), wad);
    EXPECT_EQ(wads->FindContextByNameHash(StringHash64NoCase("R_CAVE01")), wad);
    int visited = 0;
    wads->ForEachContext([](wadContext*, void* user) { return ++*static_cast<int*>(user) < 1; }, &visited);
    EXPECT_EQ(visited, 1) << "the walk stops when told";
    Destroy(wad);
}

TEST_F(WadContextTest, InPlaceUnloadKeepsTheMemoryAndReinitRestoresThePools) {
    wadContext* wad = Make("WAD_InPlace");
    ASSERT_NE(wad, nullptr);
    wad->TrackClient(nullptr, "00000000-0000-0000-0000-000000000001", nullptr, &handParms, true);
    wad->Unload();
    EXPECT_NE(wad->wadFlags & kWadFlagLoading, 0u);
    EXPECT_EQ(wad->wadFlags & (kWadFlagUnloadRequested | kWadFlagUnloadingInPlace), 0u);
    EXPECT_EQ(wad->DeferredRefCount(), 0u);
    EXPECT_EQ(wad->pendingRequest, kSvrRequestNone) << "the queued destruction was cancelled";
    wad->Reinit();
    EXPECT_NE(wad->blockPool, nullptr);
    EXPECT_EQ(wad->linkQueueEnabled, 1);
    Destroy(wad);
}

// A checkpoint restart unloads the level in place: its game objects go and come back, while its
// other contexts (the camera context, the script context, ...) live on and make the new objects'
// clients from the pools they took from the package. Those pools must outlive the unload: when
// it destroyed them, the heap handed their memory out again (to the array-list chunks of the
// contexts remade with the objects) while the live contexts still made clients in it.
TEST_F(WadContextTest, TrackedPoolsLiveThroughAnInPlaceUnload) {
    wadContext* wad = Make("WAD_InPlacePools");
    ASSERT_NE(wad, nullptr);
    MemPool* blocks = wad->blockPool;
    constexpr uint32_t kBlock = 496;
    MemPool* pool = wad->AllocTracked(7, kBlock, 16, 4);
    ASSERT_NE(pool, nullptr);
    void* client = Mem_PoolAlloc(pool);
    ASSERT_NE(client, nullptr);
    Mem_PoolFree(pool, client); // the client goes with its game object

    wad->Unload();
    MemPool* found[2] = {};
    EXPECT_EQ(wad->TrackedPools(7, found, 2), 1) << "a surviving context finds its pool again";
    EXPECT_EQ(found[0], pool);
    EXPECT_EQ(pool->tag, kPoolTagLive);
    void* remade = Mem_PoolAlloc(pool);
    EXPECT_EQ(remade, client) << "the remade client takes the block its predecessor left";
    Mem_PoolFree(pool, remade);

    wad->Reinit();
    EXPECT_EQ(wad->blockPool, blocks) << "the 4032-byte pool is kept, not made again";
    EXPECT_EQ(wad->TrackedPools(10, found, 2), 1);
    Destroy(wad);
}

// An in-place unload queues the package's destruction and cancels it at its end. In between,
// the package's game-object context goes one object at a time, and the loading fiber may yield
// after any of them: the frame then flushes the package server's requests. That flush must not
// release the package (its spawn pools hold objects already gone) nor delete it under the
// unload.
TEST_F(WadContextTest, AFlushWhileAnInPlaceUnloadDestroysItsObjectsLeavesThePackageAlone) {
    static wadServer* s_wads = nullptr;
    static int s_flushes = 0;
    static int s_poolClears = 0;
    s_wads = wads;
    s_flushes = 0;
    s_poolClears = 0;
    // The game-object server's stand-in: the frame's turn comes while its context goes.
    class YieldingServer : public restest::RecordServer {
    public:
        using RecordServer::RecordServer;
        bool ReleaseContext(svrContextBase* context) override {
            if (s_flushes++ == 0) s_wads->FlushRequests();
            return RecordServer::ReleaseContext(context);
        }
    };
    YieldingServer objects(1);
    objects.Register();
    WadObjectHooks hooks{};
    hooks.spawnPoolsClear = [](wadContext*) { ++s_poolClears; };
    Wad_SetObjectHooks(&hooks);

    wadContext* wad = Make("WAD_Level");
    ASSERT_NE(wad, nullptr);
    svrtest::TestParm objectsParm = svrtest::ContextParm(1, "objects");
    svrClient* goContext = objects.Create(&objectsParm, nullptr);
    ASSERT_NE(goContext, nullptr);
    ASSERT_TRUE(svrAddComponent(&wad->componentBlocks, goContext));
    static_cast<svrContextBase*>(goContext)->componentOwner = wad;

    wad->Unload();
    EXPECT_EQ(s_flushes, 1) << "the game-object context went during the unload";
    EXPECT_EQ(s_poolClears, 0) << "the package was released under its own unload";
    EXPECT_EQ(wads->FindContextByNameHash(StringHash64NoCase("LEVEL")), wad) << "the package is still there";
    EXPECT_EQ(wad->pendingRequest, kSvrRequestNone) << "the queued destruction was cancelled";
    EXPECT_EQ(static_cast<const void*>(wad->bootParm), &objectsParm) << "kept for Reinit";
    wads->FlushRequests(); // the next frame
    EXPECT_EQ(s_poolClears, 0) << "no destruction stayed queued";
    EXPECT_EQ(wads->FindContextByNameHash(StringHash64NoCase("LEVEL")), wad);

    wad->bootParm = nullptr; // the stand-in's parm is not remade here
    Destroy(wad);
    EXPECT_EQ(s_poolClears, 1) << "the package's own release clears its pools once";
}

} // namespace
