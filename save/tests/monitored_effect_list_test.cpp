// The monitored effect list: the 65th pair, releases for one object, stale handles, and a
// monitor that removes its own pair while it is released.
#include "save/monitored_effect_list.h"

#include "gameobjects/creatures/go_creature_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// What a handle in the list points at here: the hooks cast the pointer back to this type, log its
// id and use its handle to remove the pair a second time.
struct Monitor {
    int id;
    TypedHandle handle = 0;
};
// The hooks capture nothing, so they reach the running test through these globals, which SetUp
// points into its fixture.
std::vector<int>* g_released = nullptr;
std::vector<int>* g_cleared = nullptr;
bool g_destroyOnRelease = false;

const MonitoredEffectHooks kHooks = {
    [](void* m) {
        auto* monitor = static_cast<Monitor*>(m);
        g_released->push_back(monitor->id);
        // An inactive effect ends at once: its destroy removes its pair, which must already be gone.
        if (g_destroyOnRelease) MonitoredEffectList_RemoveByHandle(monitor->handle);
    },
    [](void* m) { g_cleared->push_back(static_cast<Monitor*>(m)->id); },
};

class MonitoredEffectListTest : public testing::Test {
protected:
    void SetUp() override {
        TypedHandle_ResetTable();
        *EffectMonitor_HandleType() = 0; // tags restart with the table
        MonitoredEffectList_Reset();
        MonitoredEffectList_InstallHooks(&kHooks);
        g_released = &released_;
        g_cleared = &cleared_;
        g_destroyOnRelease = false;
        // Make registers the address of an element and of its handle, so the vector must not
        // reallocate; 80 covers the 65 monitors of the largest test.
        monitors_.reserve(80);
    }
    void TearDown() override {
        MonitoredEffectList_Reset();
        // g_released and g_cleared still point into this fixture, which is destroyed next, so the
        // hooks are taken out first.
        MonitoredEffectList_InstallHooks(nullptr);
        TypedHandle_ResetTable();
    }
    TypedHandle Make(int id) {
        monitors_.push_back({id});
        Monitor& m = monitors_.back();
        TypedHandle_CreateTracked(&m.handle, nullptr, &m, EffectMonitor_HandleType());
        return m.handle;
    }
    std::vector<uint64_t> Keys() const {
        std::vector<uint64_t> keys;
        for (int32_t i = 0; i < MonitoredEffectList_Count(); ++i)
            keys.push_back(MonitoredEffectList_At(i).objectKey);
        return keys;
    }

    std::vector<Monitor> monitors_;
    std::vector<int> released_;
    std::vector<int> cleared_;
};

TEST_F(MonitoredEffectListTest, The65thPairReleasesTheFirstAndTheLastMovesToItsPlace) {
    for (int i = 0; i < kMonitoredEffectCapacity; ++i) MonitoredEffectList_Add(uint64_t(i + 1), Make(i));
    g_destroyOnRelease = true;
    // The list holds keys 1 to 64 for ids 0 to 63. This add releases id 0, moves key 64 from index
    // 63 to index 0 and puts key 1000 at index 63. The count stays 64 although the release hook
    // asks for the same removal again.
    MonitoredEffectList_Add(1000, Make(64));
    EXPECT_EQ(released_, std::vector<int>{0});
    EXPECT_EQ(cleared_, std::vector<int>{0});
    ASSERT_EQ(MonitoredEffectList_Count(), kMonitoredEffectCapacity);
    EXPECT_EQ(MonitoredEffectList_At(0).objectKey, 64u); // the pair that was last
    EXPECT_EQ(MonitoredEffectList_At(63).objectKey, 1000u);
}

TEST_F(MonitoredEffectListTest, ReleasingForAnObjectLeavesNoneOfItsEntriesAndKeepsTheOthers) {
    const uint64_t creature = 7;
    MonitoredEffectList_Add(creature, Make(1));
    MonitoredEffectList_Add(2, Make(2));
    MonitoredEffectList_Add(3, Make(3));
    MonitoredEffectList_Add(creature, Make(4)); // adjacent at the end
    MonitoredEffectList_Add(creature, Make(5));
    g_destroyOnRelease = true;
    // By id the list is 1, 2, 3, 4, 5. Releasing 1 moves 5 to index 0, releasing 5 moves 4 there,
    // and releasing 4 moves 3 there. Index 0 must therefore be looked at again after each move, or
    // entries of the object would stay behind.
    MonitoredEffectList_ReleaseForObject(creature);
    EXPECT_EQ(released_, (std::vector<int>{1, 5, 4})); // the last entry moves into each freed place
    EXPECT_EQ(Keys(), (std::vector<uint64_t>{3, 2}));
}

TEST_F(MonitoredEffectListTest, StaleOrForeignHandlesAreRemovedWithoutARelease) {
    const TypedHandle gone = Make(1);
    TypedHandle_Release(gone);
    MonitoredEffectList_Add(0, gone); // an unpooled object is keyed 0
    uint32_t otherTag = 0;
    int other = 0;
    TypedHandle foreign = 0;
    // This handle is live but carries another tag and points at an int, which the release hook
    // would read as a Monitor; the tag has to be compared before the hook runs.
    TypedHandle_CreateTracked(&foreign, nullptr, &other, &otherTag);
    MonitoredEffectList_Add(0, foreign);
    MonitoredEffectList_Add(0, 0);
    MonitoredEffectList_ReleaseForObject(0);
    EXPECT_TRUE(released_.empty());
    EXPECT_EQ(MonitoredEffectList_Count(), 0);
}

TEST_F(MonitoredEffectListTest, RemoveByHandleAnswersTheIndexOrTheCount) {
    EXPECT_EQ(MonitoredEffectList_RemoveByHandle(5), 0);
    const TypedHandle a = Make(1), b = Make(2), c = Make(3);
    MonitoredEffectList_Add(1, a);
    MonitoredEffectList_Add(2, b);
    MonitoredEffectList_Add(3, c);
    EXPECT_EQ(MonitoredEffectList_RemoveByHandle(a), 0);
    EXPECT_EQ(Keys(), (std::vector<uint64_t>{3, 2}));
    // Two pairs are left and neither has this handle, so the answer is the count, 2. On an empty
    // list the count is 0, so an answer of 0 alone does not tell a removal at index 0 from a miss.
    EXPECT_EQ(MonitoredEffectList_RemoveByHandle(a), 2);
    EXPECT_TRUE(released_.empty());
}

} // namespace
