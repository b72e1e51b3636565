#include "gameobjects/go_blackboard_map.h"

#include "gameobjects/go_pool.h"
#include "gameobjects/tests/go_test_support.h"

#include <vector>

namespace {

using gotest::GameObjectTest;

constexpr int32_t kTestPool = 11;

// A key that no pool resolves (pool 0x7FFF is never made here) and whose home slot is `home`.
uint64_t StaleKey(uint64_t home, uint64_t lap) {
    uint64_t key = GameObjectId_Pack(0x7FFF, false, static_cast<uint32_t>(lap));
    while (key % BlackboardMap::kSlots != home) key += 2; // stays odd: the valid bit holds
    return key;
}

struct OwnedTable {
    explicit OwnedTable(uint64_t slotCount)
        : slots(slotCount), table{BlackboardDictionary(slots.data(), slotCount - 1)} {}
    std::vector<BlackboardDictionary::Slot> slots;
    BlackboardTable table;
};

class BlackboardMapTest : public GameObjectTest {
protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        ASSERT_TRUE(GameObjectPool_CreateWithId(kTestPool));
        BlackboardMap_Get().Clear();
    }
    void TearDown() override {
        BlackboardMap_Get().Clear();
        GameObjectPool_ReleaseId(kTestPool, false);
        GameObjectTest::TearDown();
    }
    uint64_t Live(const char* name) {
        goGameObject* object = Make(name);
        EXPECT_TRUE(GameObjectPool_Register(object, kTestPool, nullptr));
        objects_.push_back(object);
        return GameObjectId_Of(object);
    }
    std::vector<goGameObject*> objects_;
};

TEST_F(BlackboardMapTest, FindNeedsALiveWholeObject) {
    BlackboardMap& map = BlackboardMap_Get();
    BlackboardPair pair{nullptr, nullptr};
    const uint64_t id = Live("a");
    const uint64_t sub = GameObjectId_PackSub(id, 4, 2);
    const uint64_t stale = StaleKey(5, 1);
    for (uint64_t key : {id, sub, stale, id & ~kGoIdValid}) map.Set(key, &pair);
    EXPECT_EQ(map.Find(id), &pair);
    EXPECT_EQ(map.Find(sub), nullptr);
    EXPECT_EQ(map.Find(stale), nullptr);
    EXPECT_EQ(map.Find(id & ~kGoIdValid), nullptr);

    // A destroyed object's entry stays until the next Update, but Find no longer gives it.
    GameObjectPool_Unregister(objects_[0]);
    EXPECT_EQ(map.Find(id), nullptr);
    EXPECT_TRUE(map.Contains(id));
    map.Update();
    // Every stale key went; the key without the valid bit is never visited and stays.
    EXPECT_FALSE(map.Contains(id));
    EXPECT_FALSE(map.Contains(sub));
    EXPECT_FALSE(map.Contains(stale));
    EXPECT_TRUE(map.Contains(id & ~kGoIdValid));
    EXPECT_EQ(map.Count(), 1u);
}

TEST_F(BlackboardMapTest, StaleRemovalKeepsProbeChainsWhole) {
    // A chain of five keys homed at slot 127 wraps past the end; a live key sits among them.
    BlackboardMap& map = BlackboardMap_Get();
    BlackboardPair pair{nullptr, nullptr};
    const uint64_t live = Live("live");
    std::vector<uint64_t> chain;
    for (uint64_t lap = 1; lap <= 4; ++lap) chain.push_back(StaleKey(127, lap));
    chain.insert(chain.begin() + 2, live);
    // The live key's own home decides where it lands; the stale ones collide at 127-131.
    for (uint64_t key : chain) map.Set(key, &pair);
    const uint64_t other = StaleKey(0, 9); // homed where the chain wraps to
    map.Set(other, &pair);
    map.Remove(chain[0]); // an explicit removal at the head of the chain
    for (size_t i = 1; i < chain.size(); ++i) EXPECT_TRUE(map.Contains(chain[i])) << i;
    EXPECT_TRUE(map.Contains(other));
    map.Update();
    EXPECT_EQ(map.Count(), 1u);
    EXPECT_EQ(map.Find(live), &pair);
}

TEST_F(BlackboardMapTest, UpdatePublishesASnapshotOfTheOwnTable) {
    BlackboardMap& map = BlackboardMap_Get();
    OwnedTable own(8), shared(8);
    BlackboardPair pair{&own.table, &shared.table};
    const uint64_t id = Live("writer");
    map.Set(id, &pair);

    BlackboardValue value{};
    value.bytes[0] = 7;
    value.link = 99;
    own.table.dictionary.Insert(0x1234, value);
    own.table.dictionary.Insert(0, value); // the zero key travels too
    own.table.extra = 42;
    EXPECT_EQ(shared.table.dictionary.Find(0x1234), nullptr);
    map.Update();
    ASSERT_NE(shared.table.dictionary.Find(0x1234), nullptr);
    EXPECT_EQ(shared.table.dictionary.Find(0x1234)->link, 99u);
    EXPECT_EQ(shared.table.dictionary.Count(), 1u);
    EXPECT_EQ(shared.table.dictionary.hasZeroKey, 1);
    EXPECT_EQ(shared.table.extra, 42u);
    // Slots point into the public table's own storage, not the own table's.
    EXPECT_EQ(shared.table.dictionary.slots, shared.slots.data());

    // A later write shows only after the next Update.
    own.table.dictionary.Remove(0x1234);
    EXPECT_NE(shared.table.dictionary.Find(0x1234), nullptr);
    map.Update();
    EXPECT_EQ(shared.table.dictionary.Find(0x1234), nullptr);

    // Tables of different sizes are not copied (no overrun of the smaller one).
    OwnedTable small(4);
    BlackboardPair mismatched{&own.table, &small.table};
    own.table.dictionary.Insert(5, value);
    map.Set(id, &mismatched);
    map.Update();
    EXPECT_EQ(small.table.dictionary.Count(), 0u);
}

TEST_F(BlackboardMapTest, MoreThanABatchOfStaleKeysGoOverTwoUpdates) {
    BlackboardMap& map = BlackboardMap_Get();
    BlackboardPair pair{nullptr, nullptr};
    map.Set(0, &pair); // the zero key is stale as well
    for (uint64_t slot = 0; slot < BlackboardMap::kSlots; ++slot) map.Set(StaleKey(slot, slot + 1), &pair);
    ASSERT_EQ(map.Count(), BlackboardMap::kSlots);
    map.Update();
    EXPECT_EQ(map.Count() + (map.Contains(0) ? 1 : 0),
              BlackboardMap::kSlots + 1 - BlackboardMap::kStaleBatch);
    map.Update();
    EXPECT_EQ(map.Count(), 0u);
    EXPECT_FALSE(map.Contains(0));
}

} // namespace
