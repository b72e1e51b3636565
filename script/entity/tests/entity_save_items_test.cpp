// Marker elements and their save items over a real entity context: an element made for an item
// alone, and the package's deactivation and activation taking spawned objects into their items
// and making them again.
#include "script/entity/tests/entity_world.h"

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "framework/server/svr_client.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "resources/wad_context.h"
#include "save/object_respawn.h"
#include "save/save_list.h"
#include "script/entity/entity_spawn.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace entity_test;

constexpr uint64_t kOwnerKey = 0x77;
constexpr uint64_t kTemplate = 0x5E47;

// Plays both sides of a respawn: Enemy() builds a spawned object with a save item, and the
// installed hook stands in for the game's spawner, noting its arguments in spawned and handing
// back a fresh object. Tests then drive server->Deactivate and Activate and compare the element
// before and after.
class EntitySaveItems : public EntityWorld {
protected:
    void SetUp() override {
        outsideHeaps = true; // the respawn's frees must find this test's heap
        EntityWorld::SetUp();
        // The hooks are plain functions without captures, so they reach the fixture through this
        // pointer. It has to be set before anything can respawn.
        g_test = this;
        record_.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        // The item pools are global. They are set up here only when no enemy block is free, and
        // the flag makes TearDown shut down only what this fixture started.
        ownPools_ = SaveItems_FreeBlocks(eSaveItemKind::kEnemy) == 0;
        if (ownPools_) ASSERT_TRUE(SaveItems_Init(Mem_GetCurrentHeap()));
        static const ObjectRespawnHooks hooks = {
            nullptr, nullptr, [](uint64_t, wadContext*) { return 1; },
            [](const Mat44& world, uint64_t templateHash, uint64_t ownerKey, bool createElement,
               const char* machine, const void*) {
                // The arguments are noted before the object is made, so spawned holds one entry
                // for each call in call order.
                g_test->spawned.push_back({templateHash, ownerKey, createElement, machine});
                goGameObject* object = g_test->Object();
                // Adopted without a creator and with zero ids. What the tests later find on the
                // element, such as its creator and marker id, therefore doesn't come from this
                // call.
                Entity_AdoptSpawnedObject(nullptr, object, world, 0, 0, 0, nullptr);
                return object;
            }};
        ObjectRespawn_InstallHooks(&hooks);
        // A package the respawn can be handed: its entity context is keyed by it.
        packageParm_.scope.heap =
            Mem_GetCurrentHeap(); // borrowed: what its contexts make lies in this test's heap
        package_ = std::make_unique<wadContext>(&packageParm_);
        context = MakeContext();
        // Ties the entity context to the package, so that a respawn which is given the package can
        // find the context.
        context->ownerPackage = package_.get();
        State().packageNames[package_.get()] = "WAD_Level";
        EntitySpec spec;
        spec.kind = kEntity_EnemyCreator;
        creator = Make(context, spec, false);
        ASSERT_NE(creator, nullptr);
    }
    void TearDown() override {
        // The entities go first, while the hooks, pools, objects and package they may refer to
        // still exist. g_test is cleared only after the hooks that read it are gone.
        DestroyAll();
        ObjectRespawn_InstallHooks(nullptr);
        if (ownPools_) SaveItems_Shutdown();
        std::vector<std::unique_ptr<goGameObject>>().swap(objects_); // their storage is in this test's heap
        std::vector<Spawn>().swap(spawned);
        package_.reset();
        g_test = nullptr;
        EntityWorld::TearDown();
    }
    // The objects stay in the vector until TearDown, even after a despawn, so tests may still look
    // at an old pointer.
    goGameObject* Object() {
        objects_.emplace_back(
            new goGameObject(reinterpret_cast<const svrClientParm*>(&record_), nullptr, nullptr));
        objects_.back()->stateFlags |= kSvrStateActive;
        return objects_.back().get();
    }
    /// An enemy the creator spawned at x with its item on the element, as the creators keep it.
    goGameObject* Enemy(float x, UIMarkerElement** element) {
        goGameObject* object = Object();
        // The last row is the position: Enemy(4.0f) stands at (4, 0, 2), and a test reads the 4
        // back from row 3, column 0.
        const Mat44 place =
            Mat44_FromRows(Vec4_UnitX(), Vec4_UnitY(), Vec4_UnitZ(), Vec4_Set(x, 0.0f, 2.0f, 1.0f));
        // Adoption hooks the object to its marker element, which is why the element can be asked
        // for right after.
        Entity_AdoptSpawnedObject(creator, object, place, kOwnerKey, 1, 0, nullptr);
        *element = Go_LevelEntityMarker(object);
        EXPECT_NE(*element, nullptr);
        EnemySaveRecord record;
        EnemySaveRecord_Init(&record);
        // The template hash is what the spawn hook receives later. The item also carries the
        // creator's sub id and the owner key, from which a respawned element gets back its creator
        // and marker id.
        record.state.templateHash = kTemplate;
        (*element)->saveItem =
            new Enemy_SaveListItem(0, int32_t(creator->entitySubId), place, record, kOwnerKey, -1);
        EXPECT_NE((*element)->saveItem, nullptr);
        return object;
    }
    // Counts over the whole test, since nothing here empties the list: two deactivations of one
    // enemy give 2.
    size_t Despawns() const {
        size_t n = 0;
        for (eEntityUnbuilt u : State().unbuilt) n += u == eEntityUnbuilt::kDespawn ? 1 : 0;
        return n;
    }

    struct Spawn {
        uint64_t templateHash;
        uint64_t ownerKey;
        bool createElement;
        // Kept as the pointer the hook got, not as a copy, so the text must still be alive when a
        // test compares it.
        const char* machine;
    };
    static inline EntitySaveItems* g_test = nullptr;
    std::vector<Spawn> spawned;
    EntityContext* context = nullptr;
    EntityClient* creator = nullptr;

private:
    goInstanceRecord record_{};
    // Declared ahead of package_, which is built from its address and so is destroyed before it.
    wadContextParm packageParm_{};
    std::unique_ptr<wadContext> package_;
    std::vector<std::unique_ptr<goGameObject>> objects_;
    bool ownPools_ = false;
};

TEST_F(EntitySaveItems, ADeactivatedPackagesSpawnedEnemyComesBackFromItsItemWhenItIsActiveAgain) {
    UIMarkerElement* element = nullptr;
    goGameObject* enemy = Enemy(4.0f, &element);
    SaveListItem* item = element->saveItem;
    // Enemy() left the owner key here. Without clearing it and the flag, the checks after Activate
    // would also pass if the respawn never wrote them.
    element->markerId = 0; // the respawn gives the saved id back
    element->flags &= ~kMarker_ZoneDetection;

    ASSERT_TRUE(server->Deactivate(context));
    EXPECT_EQ(element->object, nullptr);
    EXPECT_EQ(element->saveItem, item) << "no live creature to capture: its own item stands for it";
    EXPECT_FALSE(Go_IsLevelEntity(enemy)) << "the hook and its marker link went";
    EXPECT_EQ(enemy->eventContext, nullptr);
    EXPECT_EQ(Despawns(), 1u);
    EXPECT_TRUE(spawned.empty());

    ASSERT_TRUE(server->Activate(context));
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0].templateHash, kTemplate);
    EXPECT_EQ(spawned[0].ownerKey, 0u) << "the element is there: the respawn makes none";
    EXPECT_FALSE(spawned[0].createElement);
    EXPECT_STREQ(spawned[0].machine, "Enemy1");
    goGameObject* back = element->object;
    ASSERT_NE(back, nullptr);
    // The old enemy is still held by the fixture, so its address can't be used again and a
    // different pointer proves a new object.
    EXPECT_NE(back, enemy);
    EXPECT_EQ(element->saveItem, item) << "no AI creature: the item that makes it stays";
    EXPECT_EQ(element->creator, creator) << "found again by the saved spawn id";
    EXPECT_EQ(element->markerId, kOwnerKey);
    EXPECT_NE(element->flags & kMarker_ZoneDetection, 0u);
    EXPECT_NE(element->flags & kMarker_Primary, 0u);
    EXPECT_EQ(Go_LevelEntityMarker(back), element) << "the object's hook leads to its element";
    // The x given to Enemy() went through the item's saved place and the hook's world matrix to
    // the new object.
    EXPECT_FLOAT_EQ(Mat44_Get(back->transform.local, 3, 0), 4.0f);

    // A second cycle takes the same way.
    ASSERT_TRUE(server->Deactivate(context));
    EXPECT_EQ(element->object, nullptr);
    EXPECT_EQ(Despawns(), 2u);
    ASSERT_TRUE(server->Activate(context));
    // The list isn't cleared between cycles, so 2 means one more respawn.
    EXPECT_EQ(spawned.size(), 2u);
    EXPECT_NE(element->object, nullptr);
}

// Four elements each differ in one respect: a spawned enemy with an item, one with an item but not
// primary, a primary one without an item, and the player with both. Only the first may lose its
// object.
TEST_F(EntitySaveItems, OnlyPrimaryElementsWithAnItemLetTheirObjectGo) {
    UIMarkerElement* spawnedElement = nullptr;
    (void)Enemy(1.0f, &spawnedElement);
    goGameObject* plain = Object();
    // Made directly and not through adoption, and the primary flag isn't set here, so its item
    // alone must not be enough.
    UIMarkerElement* secondary = Marker_Create(plain, 0, 9, nullptr, context);
    secondary->saveItem = new Enemy_SaveListItem;
    goGameObject* bare = Object();
    Entity_AdoptSpawnedObject(creator, bare, Mat44_Identity(), kOwnerKey, 1, 0, nullptr);
    UIMarkerElement* itemless = Go_LevelEntityMarker(bare);
    goGameObject* hero = Object();
    UIMarkerElement* player = Marker_Create(hero, 0, kPlayerMarkerId, nullptr, context);
    // With the primary flag and an item it meets both conditions the enemy meets, so only its
    // being the player can keep the object.
    player->flags |= kMarker_Primary | kMarker_Player;
    player->saveItem = new Enemy_SaveListItem;
    ASSERT_NE(itemless, nullptr);
    ASSERT_NE(player->saveItem, nullptr);

    ASSERT_TRUE(server->Deactivate(context));
    EXPECT_EQ(spawnedElement->object, nullptr);
    EXPECT_EQ(secondary->object, plain) << "not its object's primary element";
    EXPECT_EQ(itemless->object, bare) << "nothing would make it again: it stays";
    EXPECT_TRUE(Go_IsLevelEntity(bare));
    EXPECT_EQ(player->object, hero) << "the player is the game flow's";
    // One despawn in total confirms that the other three objects weren't released in some way
    // their elements don't show.
    EXPECT_EQ(Despawns(), 1u);
}

TEST_F(EntitySaveItems, AnElementForASaveItemHoldsOnlyItAndRefusesItemsThatDoNotRespawn) {
    auto* item = new Enemy_SaveListItem;
    ASSERT_NE(item, nullptr);
    UIMarkerElement* element = Marker_CreateForSaveItem(item, context);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->saveItem, item);
    EXPECT_EQ(element->object, nullptr);
    EXPECT_EQ(element->creator, nullptr);
    EXPECT_EQ(element->markerId, 0u);
    EXPECT_EQ(element->flags, kMarker_Alive) << "the flow is not loading";
    // The list is circular around its head, so the head's prev is the last element.
    EXPECT_EQ(context->markers->prev, element) << "at the tail of the list";

    auto* state = new GOState_SaveListItem;
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(Marker_CreateForSaveItem(state, context), nullptr) << "a GOState item makes no object";
    EXPECT_EQ(Marker_CreateForSaveItem(nullptr, context), nullptr);
    // A valid item this time, so the refusal can only come from the null context.
    auto* spare = new Enemy_SaveListItem;
    EXPECT_EQ(Marker_CreateForSaveItem(spare, nullptr), nullptr);
    delete state; // refused items stay the caller's
    delete spare;
}

TEST_F(EntitySaveItems, APackageWhoseDeactivationKeepsItsObjectsLetsNoneGo) {
    // Static because the installed table is used through its address, which must outlast this
    // function. It starts as a copy of the current one, so only keepSpawnedObjects differs.
    static EntityNeighbours keeping;
    keeping = Entity_Neighbours();
    keeping.keepSpawnedObjects = [](const svrContextBase*) { return true; }; // a restore's own span
    EntityNeighbours_Install(&keeping);
    UIMarkerElement* element = nullptr;
    goGameObject* enemy = Enemy(3.0f, &element);
    ASSERT_TRUE(server->Deactivate(context));
    EXPECT_EQ(element->object, enemy);
    EXPECT_TRUE(Go_IsLevelEntity(enemy));
    EXPECT_EQ(Despawns(), 0u);
    ASSERT_TRUE(server->Activate(context));
    EXPECT_TRUE(spawned.empty()) << "an element with its object respawns nothing";
}

TEST_F(EntitySaveItems, TearingTheServerDownKeepsEveryObject) {
    UIMarkerElement* element = nullptr;
    goGameObject* enemy = Enemy(2.0f, &element);
    server->DestroyAllContexts();
    // The contexts are already destroyed, and the list must not still name them when TearDown
    // runs.
    contexts.clear();
    // The fixture still owns the enemy, so it can be asked after the server has dropped its
    // contexts.
    EXPECT_TRUE(Go_IsLevelEntity(enemy)) << "nothing activates the contexts again: no despawn";
    EXPECT_EQ(Despawns(), 0u);
}

} // namespace
