// The combat-collision registry over real pooled objects: one entry per object, removal, the
// purge of destroyed objects and sub-object ids (with and without a frame stack), and the 514th
// key refused instead of the dictionary's fatal stop.
#include "gameobjects/creatures/combat/combat_collision_registry.h"

#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "gameobjects/go_pool.h"
#include "lua/tests/lua_test_support.h"

#include <gtest/gtest.h>

namespace {

// Drives the registry's free functions with ids taken from pooled objects and with ids packed by
// hand, and checks the result by lookup, by count and by what a purge returns. Insertion does not
// ask whether an id names a live whole object; the purge sorts that out later, so the tests insert
// dead and sub-object ids on purpose. The registry is reached through global functions, so the
// fixture empties it on both sides of a test to keep the absolute counts valid.
constexpr int32_t kCombatCollisionRegistryPool = 24;

// world_ is built by its member initialiser, before SetUp runs. TearDown empties the registry,
// unregisters the objects still listed, gives back the pool id and then drops the world.
class CombatCollisionRegistryTest : public testing::Test {
protected:
    void SetUp() override {
        luatest::StartMemory();
        ASSERT_TRUE(GameObjectPool_CreateWithId(kCombatCollisionRegistryPool));
        ASSERT_TRUE(CombatCollisionRegistry_Create());
        CombatCollisionRegistry_Clear();
    }
    void TearDown() override {
        CombatCollisionRegistry_Clear();
        for (goGameObject* o : registered_) GameObjectPool_Unregister(o);
        GameObjectPool_ReleaseId(kCombatCollisionRegistryPool, false);
        world_.reset();
    }
    // Registers the object before asking for its id, and lists it in registered_ so that TearDown
    // takes it out of the pool again.
    uint64_t Object(int n) {
        goGameObject* o = luatest::World::MakeObject(n, "Target");
        EXPECT_TRUE(GameObjectPool_Register(o, kCombatCollisionRegistryPool, nullptr));
        registered_.push_back(o);
        return GameObjectId_Of(o);
    }
    // n doubles as the tweak's address and its name hash, so Tweak(2) is recognised later by
    // tweakNameHash == 2. The address is just a number here and must not be followed.
    static CombatCollisionEntry Tweak(uintptr_t n) { return {reinterpret_cast<const void*>(n), 3, 7, n}; }

    std::unique_ptr<luatest::WorldScope> world_ = std::make_unique<luatest::WorldScope>();
    std::vector<goGameObject*> registered_;
};

TEST_F(CombatCollisionRegistryTest, AnObjectHoldsOneEntryAndLosesItToRemovalOrThePurge) {
    const uint64_t a = Object(1), b = Object(2);
    EXPECT_TRUE(CombatCollisionRegistry_Insert(a, Tweak(1)));
    EXPECT_TRUE(CombatCollisionRegistry_Insert(a, Tweak(2)));
    EXPECT_TRUE(CombatCollisionRegistry_Insert(b, Tweak(3)));
    // Id 0 is refused and leaves no entry, so the count below is 2: one for a, written twice, and
    // one for b.
    EXPECT_FALSE(CombatCollisionRegistry_Insert(0, Tweak(4)));
    EXPECT_EQ(CombatCollisionRegistry_Get()->Count(), 2u);
    ASSERT_NE(CombatCollisionRegistry_Find(a), nullptr);
    EXPECT_EQ(CombatCollisionRegistry_Find(a)->tweakNameHash, 2u) << "the second tweak";
    CombatCollisionRegistry_Remove(a);
    CombatCollisionRegistry_Remove(a); // never there: nothing
    EXPECT_EQ(CombatCollisionRegistry_Find(a), nullptr);

    // A sub-object's id and a destroyed object go with the next purge; the live one stays.
    const uint64_t sub = GameObjectId_PackSub(b, 5, 1);
    EXPECT_TRUE(CombatCollisionRegistry_Insert(sub, Tweak(5)));
    GameObjectPool_Unregister(registered_[0]);
    // Already unregistered by hand, so it leaves the list; otherwise TearDown would unregister it
    // a second time.
    registered_.erase(registered_.begin());
    EXPECT_TRUE(CombatCollisionRegistry_Insert(a, Tweak(6))); // its object has gone
    // Three entries are held: a, whose object is gone, sub, and b. The first two are dropped.
    EXPECT_EQ(CombatCollisionRegistry_Purge(), 2);
    EXPECT_EQ(CombatCollisionRegistry_Get()->Count(), 1u);
    EXPECT_NE(CombatCollisionRegistry_Find(b), nullptr);
    EXPECT_EQ(CombatCollisionRegistry_Purge(), 0);
}

TEST_F(CombatCollisionRegistryTest, AFullRegistryRefusesTheNextKeyAndThePurgeUsesTheFrameStack) {
    // Ids of slots past the pool's arrays: none names a live object.
    for (uint64_t slot = 5001; slot <= 5000 + kCombatCollisionMostKeys; ++slot)
        ASSERT_TRUE(CombatCollisionRegistry_Insert(
            GameObjectId_Pack(kCombatCollisionRegistryPool, true, uint32_t(slot)), Tweak(slot)));
    EXPECT_TRUE(CombatCollisionRegistry_IsFull());
    EXPECT_FALSE(CombatCollisionRegistry_Insert(GameObjectId_Pack(kCombatCollisionRegistryPool, true, 9999),
                                                Tweak(1)));
    // Being full blocks new keys alone. Slot 5001 already has an entry, so the write succeeds and
    // the count does not move.
    EXPECT_TRUE(
        CombatCollisionRegistry_Insert(GameObjectId_Pack(kCombatCollisionRegistryPool, true, 5001), Tweak(9)))
        << "held: rewritten";
    EXPECT_EQ(CombatCollisionRegistry_Get()->Count(), kCombatCollisionMostKeys);

    const uint64_t live = Object(1);
    // Frees one place in the full registry so that the live object's entry fits; the registry is
    // full again when the purge starts.
    CombatCollisionRegistry_Remove(GameObjectId_Pack(kCombatCollisionRegistryPool, true, 5001));
    ASSERT_TRUE(CombatCollisionRegistry_Insert(live, Tweak(10)));
    FrameStackAllocator* stack = FrameStack_Current();
    // The current thread may have no frame stack, in which case the offset check below is skipped
    // and the purge results must hold all the same.
    const int32_t before = stack != nullptr ? stack->offset : 0;
    // Every entry but the live object's is dropped, hence the maximum less one.
    EXPECT_EQ(CombatCollisionRegistry_Purge(), int32_t(kCombatCollisionMostKeys) - 1);
    if (stack != nullptr) EXPECT_EQ(stack->offset, before) << "the scratch goes back";
    EXPECT_EQ(CombatCollisionRegistry_Get()->Count(), 1u);
    EXPECT_NE(CombatCollisionRegistry_Find(live), nullptr);
}

} // namespace
