/*
 * Checks how objects get slots in a pool's spawn array and how the 64-bit ids built from pool,
 * array and slot lead back to them. The fixture makes one pool per test; Spawn registers an object
 * in it and returns the slot that the pool wrote into the object. Most expectations depend on the
 * order of registrations, because each probe starts from a cursor left by the ones before. Ids are
 * then resolved after slots are emptied or reused, and the last test fills the table of pools
 * itself.
 */
#include "gameobjects/go_pool.h"

#include "core/memory/heap_stack.h"
#include "gameobjects/tests/go_test_support.h"

#include <vector>

namespace {

using gotest::GameObjectTest;

constexpr int32_t kTestPool = 9;

class PoolTest : public GameObjectTest {
protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        // Creation also succeeds for an id that already exists, so an empty pool here depends on
        // TearDown having released the previous one.
        ASSERT_TRUE(GameObjectPool_CreateWithId(kTestPool));
        pool_ = GameObjectPool_Find(kTestPool);
        ASSERT_NE(pool_, nullptr);
    }
    void TearDown() override {
        // The objects registered in the pool still exist at this point. Passing false removes the
        // pool itself, whereas true would keep it along with its occupied slots.
        GameObjectPool_ReleaseId(kTestPool, false);
        GameObjectTest::TearDown();
    }
    // Meant for registrations that must succeed; a test that expects a refusal calls
    // GameObjectPool_Register directly.
    uint32_t Spawn(goGameObject* object, const goSpawnRequest* request = nullptr) {
        EXPECT_TRUE(GameObjectPool_Register(object, kTestPool, request));
        return static_cast<uint32_t>(object->slotIndex);
    }
    GameObjectPool* pool_ = nullptr;
};

TEST(GameObjectId, PacksAndUnpacksEveryField) {
    struct Case {
        uint16_t pool;
        bool spawn;
        uint32_t slot;
        uint8_t kind;
        int16_t index;
    };
    // The third row fills every field to its largest value, so a field that spilled into its
    // neighbour would show up there. The last two rows have negative indices, down to the smallest
    // 16-bit value.
    const Case cases[] = {
        {0, false, 0, 0, 0},      {1, true, 1, 0, 0},          {0xFFFF, true, 0xFFFFF, 0x3F, 0x7FFF},
        {7, false, 49151, 4, -1}, {3, true, 1023, 13, -32768},
    };
    for (const Case& c : cases) {
        const uint64_t id = GameObjectId_PackSub(GameObjectId_Pack(c.pool, c.spawn, c.slot), c.kind, c.index);
        const GameObjectIdParts parts = GameObjectId_Unpack(id);
        EXPECT_TRUE(parts.valid);
        EXPECT_EQ(parts.poolId, c.pool);
        EXPECT_EQ(parts.spawnArray, c.spawn);
        EXPECT_EQ(parts.slot, c.slot);
        EXPECT_EQ(parts.kind, c.kind);
        EXPECT_EQ(parts.index, c.index);
        // A negative index is written sign-extended.
        EXPECT_EQ((id >> 60) == 0xF, c.index < 0) << c.index;
    }
    // Bit 0 marks the id valid, the pool takes bits 1 to 16, bit 17 tells the spawn array from the
    // load array, and the slot starts at bit 18. Here that gives 786432 + 131072 + 10 + 1 =
    // 917515.
    EXPECT_EQ(GameObjectId_Pack(5, true, 3), (3ull << 18) | (1ull << 17) | (5ull << 1) | 1);
}

TEST_F(PoolTest, ProbingTakesFreeSlotsAndNeverSlotZero) {
    // Fresh pool: 1, 2, ...; a request for an occupied slot gives the next free one after it; a
    // request for 0 takes slot 0 and leaves the cursor; a slot past the array probes as usual.
    struct Step {
        const char* name;
        int64_t wanted; // -1: no request
        uint32_t slot;
    };
    // The steps build on each other. c asks for 1, finds 1 and 2 taken and gets 3; d takes 0
    // without moving the cursor, so e gets 4. f moves the cursor to 10, so g gets 11, and h asks
    // for 10 again and ends at 12. i asks for a slot outside the array and gets the next one, 13.
    const Step steps[] = {
        {"a", -1, 1},  {"b", -1, 2},  {"c", 1, 3},   {"d", 0, 0},     {"e", -1, 4},
        {"f", 10, 10}, {"g", -1, 11}, {"h", 10, 12}, {"i", 5000, 13},
    };
    for (const Step& s : steps) {
        goGameObject* object = Make(s.name);
        const goSpawnRequest request{0, static_cast<uint32_t>(s.wanted)};
        EXPECT_EQ(Spawn(object, s.wanted < 0 ? nullptr : &request), s.slot) << s.name;
        EXPECT_EQ(GameObjectPool_Lookup(kTestPool, s.slot, true), object) << s.name;
    }
    EXPECT_EQ(pool_->spawnCount, std::size(steps));
    // A second request for slot 0 finds it taken and probes instead.
    goGameObject* again = Make("again");
    const goSpawnRequest zero{0, 0};
    EXPECT_EQ(Spawn(again, &zero), 14u);
}

TEST_F(PoolTest, WrapAroundSkipsZeroAndAFullArrayRefuses) {
    std::vector<goGameObject*> objects;
    // Starts at 1 because a fresh pool gives out slot 1 first, so objects[i - 1] sits in slot i.
    for (uint32_t i = 1; i < kGoSpawnSlots; ++i) {
        objects.push_back(Make("o"));
        ASSERT_EQ(Spawn(objects.back()), i);
    }
    EXPECT_EQ(pool_->spawnCursor, 0u) << "the cursor wrapped";
    // Full: refused, and nothing lost its entry.
    goGameObject* late = Make("late");
    // Slot 0 is still empty here, but probing does not use it, so the array counts as full with
    // kGoSpawnSlots - 1 objects.
    EXPECT_FALSE(GameObjectPool_Register(late, kTestPool, nullptr));
    EXPECT_EQ(GameObjectId_Of(late), 0u);
    EXPECT_EQ(pool_->spawnCount, kGoSpawnSlots - 1);
    for (uint32_t i = 1; i < kGoSpawnSlots; ++i)
        ASSERT_EQ(GameObjectPool_Lookup(kTestPool, i, true), objects[i - 1]);
    // Emptying slot 7 makes room; the probe passes over 0 to get there.
    const uint64_t oldId = GameObjectId_Of(objects[6]);
    GameObjectPool_Unregister(objects[6]);
    EXPECT_EQ(GameObjectId_Resolve(oldId), nullptr);
    EXPECT_EQ(Spawn(late), 7u);
    // An id holds pool, array and slot but nothing that tells one occupant from the next, so an id
    // kept past its object's removal may resolve to a different object.
    EXPECT_EQ(GameObjectId_Resolve(oldId), late) << "a reused slot names its new object";
}

TEST_F(PoolTest, ReleaseWithTheKeepFlagResetsOnlyTheCursors) {
    goGameObject* a = Make("a");
    goGameObject* b = Make("b");
    Spawn(a);
    Spawn(b);
    // Leaves a gap at slot 1 below b in slot 2. With the old cursor the next object would get slot
    // 3, so getting 1 shows that the cursor was reset.
    GameObjectPool_Unregister(a);
    GameObjectPool_ReleaseId(kTestPool, true);
    ASSERT_EQ(GameObjectPool_Find(kTestPool), pool_);
    EXPECT_EQ(pool_->spawnCursor, 0u);
    EXPECT_EQ(GameObjectPool_Lookup(kTestPool, 2, true), b);
    goGameObject* c = Make("c");
    EXPECT_EQ(Spawn(c), 1u) << "probing starts again from slot 1";
}

TEST_F(PoolTest, IdsResolveOnlyWhileTheirSlotHoldsTheObject) {
    goGameObject* object = Make("GO_Target");
    Spawn(object);
    const uint64_t id = GameObjectId_Of(object);
    // A client with index 3 in list 4 and a sub-object table of one entry.
    goAttachmentClientParm parm;
    parm.typeWord = 4;
    parm.animChannelFirst = 0xFFFF;
    AttachmentRecord client(&parm, object);
    client.clientIndex = 3;
    // The table has one entry, so index 0 finds the client by its position in the table, while
    // index 3 lies past the end and is matched against clientIndex in list 4.
    goClient* table[1] = {&client};
    object->subObjects = table;
    object->subObjectCount = 1;

    struct Case {
        const char* what;
        uint64_t id;
        const goClient* expected;
    };
    const Case cases[] = {
        {"the object", id, object},
        {"kind 0 ignores the index bits", id | (0xABCull << 44), object},
        {"valid bit clear", id & ~kGoIdValid, nullptr},
        {"unknown pool", GameObjectId_Pack(kTestPool + 1, true, 1), nullptr},
        {"spawn slot at the capacity", GameObjectId_Pack(kTestPool, true, kGoSpawnSlots), nullptr},
        {"load slot at the capacity", GameObjectId_Pack(kTestPool, false, kGoLoadSlots), nullptr},
        {"empty slot", GameObjectId_Pack(kTestPool, true, 2), nullptr},
        {"sub-object table entry", GameObjectId_PackSub(id, 4, 0), &client},
        {"client index in its list", GameObjectId_PackSub(id, 4, 3), &client},
        {"negative index", GameObjectId_PackSub(id, 4, -1), nullptr},
        {"no such client", GameObjectId_PackSub(id, 4, 9), nullptr},
        {"kind past the lists", GameObjectId_PackSub(id, 40, 9), nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(GameObjectId_ResolveClient(c.id), c.expected) << c.what;
    // The id made from a client uses its clientIndex, 3, and not its position in the sub-object
    // table, 0.
    EXPECT_EQ(GameObjectId_OfClient(&client), GameObjectId_PackSub(id, 4, 3));
    // The table is a local array while the object belongs to the fixture and outlives it, so the
    // pointer is taken back before the test returns.
    object->subObjects = nullptr;
    object->subObjectCount = 0;
    GameObjectPool_Unregister(object);
    EXPECT_EQ(GameObjectId_Resolve(id), nullptr);
    EXPECT_EQ(GameObjectId_Of(object), 0u);
    EXPECT_EQ(object->poolId, -1);
}

TEST_F(PoolTest, ChildrenAreRegisteredDepthFirstInTheSamePool) {
    goGameObject* root = Make("root");
    goGameObject* first = Make("first", root);
    goGameObject* grandchild = Make("grandchild", first);
    goGameObject* second = Make("second", root);
    // The request applies to the root only. Its descendants probe on from there, a child's own
    // children before its next sibling: first 21, grandchild 22, second 23.
    const goSpawnRequest request{0, 20};
    EXPECT_EQ(Spawn(root, &request), 20u);
    EXPECT_EQ(first->slotIndex, 21);
    EXPECT_EQ(grandchild->slotIndex, 22);
    EXPECT_EQ(second->slotIndex, 23);
    for (goGameObject* o : {first, grandchild, second}) {
        EXPECT_EQ(o->poolId, kTestPool);
        EXPECT_NE(o->state & kGoStateSpawnArray, 0u);
    }
    GameObjectPool_Unregister(root);
    EXPECT_EQ(pool_->spawnCount, 0u) << "the children's slots are emptied too";
    EXPECT_EQ(GameObjectId_Of(grandchild), 0u);
}

TEST_F(PoolTest, RegistrationNeedsAPoolAndTheTableHoldsSixtyFour) {
    goGameObject* object = Make("o");
    EXPECT_FALSE(GameObjectPool_Register(object, 4321, nullptr));
    EXPECT_EQ(GameObjectId_Of(object), 0u);
    // 0x8000 is one more than the largest signed 16-bit number, 32767, although the packed id has
    // sixteen bits for the pool.
    EXPECT_FALSE(GameObjectPool_CreateWithId(0x8000)) << "an id an object cannot keep";
    const int32_t before = GameObjectPool_Count();
    ScopedHeap outside(nullptr); // 64 pools' arrays do not fit the tests' small heap
    std::vector<int32_t> made;
    // Runs until the table is full instead of a fixed number of times, since the fixture's pool
    // already takes a place. Ids from 100 up do not collide with that pool or with the 99 tried
    // below.
    for (int32_t id = 100; GameObjectPool_Count() < kGoPoolTableSize; ++id) {
        ASSERT_TRUE(GameObjectPool_CreateWithId(id));
        made.push_back(id);
    }
    EXPECT_FALSE(GameObjectPool_CreateWithId(99)) << "a 65th pool is refused";
    EXPECT_TRUE(GameObjectPool_CreateWithId(kTestPool)) << "an existing id is no new pool";
    // Releases only the pools made here, still under the outside heap, and leaves the fixture's
    // pool for TearDown.
    for (int32_t id : made) GameObjectPool_ReleaseId(id, false);
    EXPECT_EQ(GameObjectPool_Count(), before);
}

} // namespace
