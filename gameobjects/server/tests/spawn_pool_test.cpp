// Spawn pools over a loaded package: objects made in advance from a template record, handed out,
// released back to the head, refused when exhausted or busy, destroyed when no pool takes them.
#include "gameobjects/server/go_spawn_pool.h"

#include "framework/server/svr_globals.h"
#include "gameobjects/server/evt_server.h"
#include "gameobjects/tests/go_package_fixture.h"

namespace {

using namespace gotest;

// Each test starts with one loaded package that holds two template records and no spawn pools,
// with that package's context pushed as current. A test makes its pools itself through
// goSpawnPool_Reserve, so the counts it checks start from zero.
class SpawnPoolTest : public GoServerTest {
protected:
    void SetUp() override {
        GoServerTest::SetUp();
        // The usual doubles are copied and two of them replaced, so that the work a release does
        // on scripts and models leaves a name in Calls(). They are installed before the package is
        // loaded.
        goSeamHooks hooks = Doubles();
        hooks.luaForget = [](goGameObject*) { Calls().push_back("lua-forget"); };
        hooks.modelRecycle = [](goClient*) { Calls().push_back("model-recycle"); };
        goSeams_Install(&hooks);
        wad = LoadAndConstruct(LevelPackage([](tools::WadWriter&) {}, true,
                                            [](tools::WadWriter& w) {
                                                w.ClientParm("TPL_Shot", G(0x900), TemplateRecord());
                                                w.ClientParm("TPL_Spark", G(0x910), TemplateRecord());
                                            }));
        ASSERT_NE(wad, nullptr);
        shot = static_cast<const svrClientParm*>(wadContext::LookupByName(wad, "TPL_Shot"));
        spark = static_cast<const svrClientParm*>(wadContext::LookupByName(wad, "TPL_Spark"));
        ASSERT_TRUE(shot != nullptr && spark != nullptr);
        wads->PushContext(wad);
        context = static_cast<goServerContext*>(static_cast<svrContextBase*>(wad->GetGoContext()));
    }
    void TearDown() override {
        if (wad != nullptr) wads->PopContext();
        GoServerTest::TearDown();
        // Only the first test makes an event server, but this runs after each of them.
        evtServer_Destroy();
    }
    // Inactive objects are counted too, so objects waiting in a pool show up: five reserved and
    // none activated gives 5. The tests use this to tell a recycled object from a destroyed one.
    int32_t ObjectCount() {
        int32_t n = 0;
        context->ForEachObject([&](goGameObject*) { ++n; }, true);
        return n;
    }
    // Creates the object straight from its record, past the pools, so no pool's created or free
    // count changes and a later release has no pool of origin to return it to.
    goGameObject* MakeUnpooled(const svrClientParm* record) {
        return goServer_ObjectOf(server->Create(record, nullptr));
    }

    wadContext* wad = nullptr;
    goServerContext* context = nullptr;
    const svrClientParm* shot = nullptr;
    const svrClientParm* spark = nullptr;
};

TEST_F(SpawnPoolTest, ReservationsAddUpInOnePoolAndAReleasedObjectIsHandedOutNext) {
    goSpawnPoolSet* set = goSpawnPoolSet_Of(wad, true);
    EXPECT_EQ(goSpawnPool_Reserve(set, shot, 3), 3);
    EXPECT_EQ(goSpawnPool_Reserve(set, shot, 2), 2);
    goSpawnPool* pool = goGameObject_FindSpawnPool(shot);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(PooledList::Find(set->pools, pool), set->pools->next) << "one pool for the template";
    // The list is a ring whose head carries no pool: the first pool is head->next, and when the
    // node after it is the head again there is exactly one. A second reservation therefore raised
    // the capacity (3 + 2 = 5) and did not add a pool.
    EXPECT_EQ(set->pools->next->next, set->pools);
    EXPECT_EQ(pool->capacity, 5u);
    EXPECT_EQ(pool->created, 5u);
    EXPECT_EQ(pool->free, 5u);
    EXPECT_EQ(ObjectCount(), 5);
    EXPECT_FALSE(goSpawnPool_CreatingObject());

    goGameObject* first = goGameObject_AcquireFromPool(shot);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(pool->free, 4u);
    EXPECT_FALSE(first->IsActive()) << "acquiring does not activate";
    // Both bits are masked, so this checks two things: the object still belongs to a pool, and it
    // is no longer marked free in it.
    EXPECT_EQ(first->groupWord & (kGoGroupSpawnPool | kGoGroupFreeInPool), kGoGroupSpawnPool);
    // Spawning is acquiring plus activating. The free count drops from 4 to 3 here, which is why
    // it reads 4 again after the release below.
    goGameObject* second = goSpawnPool_Spawn(shot);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->IsActive());

    // Emptied so that the "lua-forget" found below can only come from the release and not from
    // making the objects.
    Calls().clear();
    evtServer* events = evtServer_Create();
    // A timer left running would fire for an object that lies unused in the pool, or that already
    // serves its next user.
    ASSERT_TRUE(evtServer_SetTimer(events, second, 1.0f));
    goGameObject_Release(second);
    EXPECT_EQ(events->timerCount, 0) << "its timer stopped";
    EXPECT_EQ(pool->free, 4u);
    EXPECT_EQ(second->groupWord & (kGoGroupSpawnPool | kGoGroupFreeInPool),
              kGoGroupSpawnPool | kGoGroupFreeInPool);
    EXPECT_FALSE(second->IsActive());
    EXPECT_THAT(Calls(), testing::Contains("lua-forget"));
    // Three other objects are free as well, so getting this one back shows that a release puts the
    // object at the front of the free list.
    EXPECT_EQ(goGameObject_AcquireFromPool(shot), second) << "the head of the free list goes first";
    EXPECT_EQ(ObjectCount(), 5) << "nothing was destroyed";
}

TEST_F(SpawnPoolTest, AnExhaustedPoolAndAPoolOfBusyObjectsGiveNothing) {
    goSpawnPoolSet* set = goSpawnPoolSet_Of(wad, true);
    ASSERT_EQ(goSpawnPool_Reserve(set, shot, 2), 2);
    EXPECT_TRUE(goSpawnPool_CanSpawn(StringHash64NoCase("TPL_Shot")));
    // Two acquires use up the capacity of 2. The third gives null: a pool makes no objects beyond
    // what was reserved.
    EXPECT_NE(goGameObject_AcquireFromPool(shot), nullptr);
    EXPECT_NE(goGameObject_AcquireFromPool(shot), nullptr);
    EXPECT_FALSE(goSpawnPool_CanSpawn(StringHash64NoCase("TPL_Shot")));
    EXPECT_EQ(goGameObject_AcquireFromPool(shot), nullptr) << "created == capacity";
    EXPECT_FALSE(goSpawnPool_CanSpawn(StringHash64NoCase("TPL_Missing")));
    EXPECT_EQ(goGameObject_AcquireFromPool(spark), nullptr) << "no pool";

    ASSERT_EQ(goSpawnPool_Reserve(set, spark, 1), 1);
    goSpawnPool* sparks = goGameObject_FindSpawnPool(spark);
    // The list head holds no object, so the first one is in head->next. It is taken by looking,
    // not by acquiring, and stays marked as free.
    goGameObject* free = static_cast<goGameObject*>(sparks->objects->next->value);
    server->Activate(free);
    // CanSpawn goes by the free count alone, still 1 here, while acquiring also looks at the
    // object and refuses an active one. A true answer is therefore no promise that the next
    // acquire succeeds.
    EXPECT_TRUE(goSpawnPool_CanSpawn(StringHash64NoCase("TPL_Spark"))) << "counted as free";
    EXPECT_EQ(goGameObject_AcquireFromPool(spark), nullptr) << "but still active";
    server->Deactivate(free);
    EXPECT_EQ(goGameObject_AcquireFromPool(spark), free);
}

TEST_F(SpawnPoolTest, ObjectsThatNoPoolTakesAreDestroyedAndAListenerTakesItsTemplatesObjects) {
    // A package without spawn pools, then one whose pools do not serve the template.
    goGameObject* loose = MakeUnpooled(spark);
    ASSERT_NE(loose, nullptr);
    server->Activate(loose);
    goGameObject_Release(loose);
    // No pool set exists yet in this test, so the release ends in destruction.
    EXPECT_EQ(ObjectCount(), 0);
    ASSERT_EQ(goSpawnPool_Reserve(goSpawnPoolSet_Of(wad, true), shot, 1), 1);
    loose = MakeUnpooled(spark);
    goGameObject_Release(loose);
    // The one object left is the reserved one of the other template. A pool set that exists but
    // has no pool for the released object's template must lead to the same end as no set at all.
    EXPECT_EQ(ObjectCount(), 1) << "destroyed, not left recycled and out of the world";

    // Static because the listener is passed as a plain function: a lambda that captures nothing
    // can still reach a static, but not an ordinary local.
    static goGameObject* taken = nullptr;
    ASSERT_TRUE(goGameObject_SetReleaseListener(
        spark, [](goGameObject* o, void*) { taken = o; }, nullptr));
    loose = MakeUnpooled(spark);
    goGameObject_Release(loose);
    EXPECT_EQ(taken, loose);
    // The pooled object and the one the listener took. With a listener set, the release hands the
    // object over and leaves it alive.
    EXPECT_EQ(ObjectCount(), 2);
    // Passing null takes the listener away, so releasing the same object a second time destroys
    // it: 2 goes down to 1.
    ASSERT_TRUE(goGameObject_SetReleaseListener(spark, nullptr, nullptr));
    goGameObject_Release(loose);
    EXPECT_EQ(ObjectCount(), 1);
}

TEST_F(SpawnPoolTest, AnActiveObjectReleasedBetweenUpdatesIsDestroyedAtOnce) {
    // Outside an update a deactivation is only queued; the destroy that follows must not find
    // the object still active.
    goGameObject* loose = MakeUnpooled(spark);
    ASSERT_NE(loose, nullptr);
    {
        // Makes the activation run at once. The scope closes before the release, which has to
        // happen with no immediate scope open.
        svrImmediateScope immediate;
        server->Activate(loose);
    }
    ASSERT_TRUE(loose->IsActive());
    server->ClearBusy(); // between its updates
    // Together with ClearBusy this sets up the case: if the depth were above zero, the
    // deactivation would run directly and the test would not reach the queued path.
    ASSERT_LE(svrImmediateDepth, 0);
    goGameObject_Release(loose);
    EXPECT_EQ(ObjectCount(), 0);
    // A request still queued for the object would now be carried out on one that has already been
    // destroyed.
    server->FlushRequests(); // nothing queued for it may be left to run
    EXPECT_EQ(ObjectCount(), 0);
}

TEST_F(SpawnPoolTest, AnObjectReleasedBeforeItsQueuedActivationRanIsHandedOutAgain) {
    ASSERT_EQ(goSpawnPool_Reserve(goSpawnPoolSet_Of(wad, true), spark, 1), 1);
    server->ClearBusy(); // between updates: the activation is only queued
    ASSERT_LE(svrImmediateDepth, 0);
    goGameObject* object = goSpawnPool_Spawn(spark);
    ASSERT_NE(object, nullptr);
    ASSERT_FALSE(object->IsActive());
    // The release has to withdraw the queued activation. Otherwise the flush would activate the
    // object inside its pool, and acquiring refuses active objects, so this pool of one would have
    // nothing left to give.
    goGameObject_Release(object); // the same frame
    server->FlushRequests();
    EXPECT_FALSE(object->IsActive()) << "no activation ran in the pool";
    EXPECT_EQ(goGameObject_AcquireFromPool(spark), object) << "a pool of one gives its object again";
}

TEST_F(SpawnPoolTest, ClearingDestroysFreeObjectsOnlyAndAnObjectInUseGoesAtItsRelease) {
    ASSERT_EQ(goSpawnPool_Reserve(goSpawnPoolSet_Of(wad, true), shot, 3), 3);
    goGameObject* inUse = goSpawnPool_Spawn(shot);
    ASSERT_NE(inUse, nullptr);
    // A child hung on at run time leaves the object when it goes back to its pool.
    goGameObject* rider = MakeUnpooled(spark);
    goServer_AttachToParent(rider, inUse);
    goGameObject* pooled = goGameObject_AcquireFromPool(shot);
    // Attaching again moves the child: it leaves its first parent without a separate detach.
    goServer_AttachToParent(rider, pooled);
    EXPECT_EQ(rider->Parent(), pooled);
    goGameObject_Release(pooled);
    EXPECT_EQ(rider->Parent(), nullptr);

    // Of the three reserved objects two are free by now, since the acquired one came back above.
    // Four objects minus those two leaves the 2 counted below.
    goSpawnPoolSet_Destroy(wad);
    EXPECT_EQ(wad->spawnPools, nullptr);
    EXPECT_EQ(ObjectCount(), 2) << "the object in use and the rider stay";
    // The pool it came from is gone, so the release treats it like an object that never had one
    // and destroys it.
    goGameObject_Release(inUse);
    EXPECT_EQ(ObjectCount(), 1);
}

TEST_F(SpawnPoolTest, ActionTargetsAreReservedSixtyFourAtATimeAndGoBackDetached) {
    EXPECT_EQ(goSpawnPool_ReserveActionTargets(wad), 0) << "no template set by the camera";
    // This setting is not held by the fixture, so the test puts it back to null at its end.
    goSpawnPool_SetActionTargetTemplate(shot);
    EXPECT_EQ(goSpawnPool_ReserveActionTargets(wad), kGoActionTargetReserve);
    EXPECT_EQ(goSpawnPool_FreeCount(StringHash64NoCase("TPL_Shot"), wad), uint32_t(kGoActionTargetReserve));
    EXPECT_EQ(goSpawnPool_FindByName("TPL_Shot", nullptr), goGameObject_FindSpawnPool(shot));

    goGameObject* target = goSpawnPool_AcquireByName("TPL_Shot");
    ASSERT_NE(target, nullptr);
    goGameObject* holder = MakeUnpooled(spark);
    goServer_AttachToParent(target, holder);
    // The refused object is left as it was; it is the one object still counted at the end of the
    // test.
    EXPECT_FALSE(goSpawnPool_ReleaseActionTarget(holder)) << "not an action target";
    EXPECT_TRUE(goSpawnPool_ReleaseActionTarget(target));
    // The release also detaches the object from its holder, so the next user does not receive it
    // still attached to something.
    EXPECT_EQ(target->Parent(), nullptr);
    EXPECT_EQ(goSpawnPool_FreeCount(StringHash64NoCase("TPL_Shot"), wad), uint32_t(kGoActionTargetReserve));
    goSpawnPool_SetActionTargetTemplate(nullptr);

    // Draining what a package owns: the templates live in this package's heap.
    EXPECT_EQ(goSpawnPoolSet_DrainOwned(goSpawnPoolSet_Of(wad, false), wad), kGoActionTargetReserve);
    EXPECT_EQ(ObjectCount(), 1) << "the holder stays";
}

} // namespace
