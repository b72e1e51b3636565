// The action rank: the scores against hand-worked values, buckets, ties by id, the 40 best of
// more, the tuning asset, and the front table that queries read.
#include "gameplay/ai/action_rank/action_rank.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

// The player at the origin facing -z, the camera looking the same way.
constexpr ActionRankView kView = {{0, 0, 0}, {0, 0, -1}, {0, 0, -1}};

ActionRankCandidate At(uint64_t id, float x, float z, bool offScreen = false) {
    return ActionRankCandidate{id, {x, 0, z}, 0.5f, offScreen};
}

class World : public ActionRankWorld {
public:
    bool hasPlayer = true;
    bool hasAsset = false;
    ActionRankConfig asset;
    std::vector<ActionRankCandidate> creatures;
    bool Player(ActionRankView* out) override {
        *out = kView;
        return hasPlayer;
    }
    int32_t HostileCreatures(ActionRankCandidate* out, int32_t capacity) override {
        int32_t n = 0;
        for (const ActionRankCandidate& c : creatures)
            if (n < capacity) out[n++] = c;
        return n;
    }
    bool ConfigAsset(ActionRankConfig* out) override {
        if (hasAsset) *out = asset;
        return hasAsset;
    }
};

class ActionRankTest : public ::testing::Test {
protected:
    World world;
    void SetUp() override {
        ActionRank_Reset();
        ActionRank_SetWorld(&world);
    }
    void TearDown() override {
        ActionRank_SetWorld(nullptr);
        ActionRank_Reset();
    }
};

TEST(ActionRankScore, DefaultsGiveTheWorkedScoresAndBuckets) {
    const ActionRankConfig config;
    struct Case {
        const char* what;
        ActionRankCandidate c;
        float angle, distance, flag;
        uint8_t bucket;
    };
    const Case cases[] = {
        {"5 ahead, on screen", At(1, 0, -5), 10.0f, 5.625f, 0.0f, 3},
        {"5 behind", At(2, 0, 5), 0.0f, 5.625f, 0.0f, 3},
        {"beyond D, behind", At(3, 0, 30), 0.0f, 0.0f, 0.0f, 1},
        {"ahead off screen", At(4, 0, -5, true), 10.0f, 5.625f, 10.0f, 3},
        {"behind off screen: no flag", At(5, 0, 25, true), 0.0f, 0.0f, 0.0f, 1},
        // 45 degrees off the camera (seen from one step behind the player): no angle score.
        {"at the angle limit", At(6, 9, -8), 0.0f, 10.0f * (20 - 12.0416f) / 20 * (20 - 12.0416f) / 20, 0.0f,
         2},
    };
    for (const Case& k : cases) {
        const ActionRankScore s = ActionRank_Score(config, kView, k.c);
        EXPECT_NEAR(s.angle, k.angle, 1e-3f) << k.what;
        EXPECT_NEAR(s.distance, k.distance, 1e-3f) << k.what;
        EXPECT_EQ(s.flag, k.flag) << k.what;
        EXPECT_FLOAT_EQ(s.total, s.angle + s.distance + s.flag) << k.what;
        EXPECT_EQ(ActionRank_Bucket(config, s.total), k.bucket) << k.what;
    }
    // The bucket stops at the first threshold above the total, even when a later one is lower.
    ActionRankConfig odd;
    odd.thresholds[0] = 0, odd.thresholds[1] = 5, odd.thresholds[2] = 1;
    EXPECT_EQ(ActionRank_Bucket(odd, 2.0f), 1);
    EXPECT_EQ(ActionRank_Bucket(config, -1.0f), 0);
}

TEST_F(ActionRankTest, RanksByTotalThenIdAndQueriesReadTheFrontTable) {
    world.creatures = {At(30, 0, 30), At(7, 0, -5), At(20, 0, 30), At(9, 0, -10)};
    EXPECT_EQ(ActionRank_Count(), 0);
    ActionRank_Update();
    ASSERT_EQ(ActionRank_Count(), 4);
    const uint64_t order[] = {7, 9, 20, 30}; // the two far ones tie at 0: smaller id first
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ActionRank_IdAt(i), order[i]);
        ASSERT_NE(SoldierTable_Find(order[i]), nullptr);
        EXPECT_EQ(SoldierTable_Find(order[i])->rank, i);
    }
    EXPECT_EQ(SoldierTable_Find(30)->bucket, 1);
    EXPECT_EQ(SoldierTable_Find(7)->bucket, 3);
    EXPECT_EQ(SoldierTable_Find(8), nullptr);
    EXPECT_EQ(ActionRank_IdAt(4), 0u);

    // Without a player the step leaves the table as it was; a reset empties it.
    world.hasPlayer = false;
    world.creatures.clear();
    ActionRank_Update();
    EXPECT_EQ(ActionRank_Count(), 4);
    ActionRank_Reset();
    EXPECT_EQ(ActionRank_Count(), 0);
    EXPECT_EQ(SoldierTable_Find(7), nullptr);
}

TEST_F(ActionRankTest, KeepsTheFortyBestOfMore) {
    // 45 creatures straight ahead, listed farthest first: the smaller the id the nearer.
    for (uint64_t i = 0; i < 45; ++i) world.creatures.push_back(At(100 - i, 0, -0.2f * float(100 - i)));
    ActionRank_Update();
    ASSERT_EQ(ActionRank_Count(), kActionRankCapacity);
    for (int32_t k = 0; k < kActionRankCapacity; ++k) EXPECT_EQ(ActionRank_IdAt(k), 56u + uint64_t(k));
    for (uint64_t id = 96; id <= 100; ++id) EXPECT_EQ(SoldierTable_Find(id), nullptr) << id;
}

TEST_F(ActionRankTest, NegativeAndNaNTotalsKeepTheOrder) {
    // Negative weights give negative totals (the least negative first); a NaN position ranks as 0
    // and ties with the far one by id.
    world.hasAsset = true;
    world.asset.angleWeight = -10, world.asset.distanceWeight = -10, world.asset.offScreenWeight = 0;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    world.creatures = {At(9, 0, 5), At(8, 0, 10), At(50, 0, 30), At(3, 0, 10), At(40, nan, 0)};
    ActionRank_Update();
    ASSERT_EQ(ActionRank_Count(), 5);
    const uint64_t order[] = {40, 50, 3, 8, 9}; // 0, 0, -2.5, -2.5, -5.625
    const uint8_t buckets[] = {1, 1, 0, 0, 0};
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(ActionRank_IdAt(i), order[i]) << i;
        ASSERT_NE(SoldierTable_Find(order[i]), nullptr);
        EXPECT_EQ(SoldierTable_Find(order[i])->bucket, buckets[i]) << i;
    }
}

TEST_F(ActionRankTest, TheTuningAssetReplacesTheDefaults) {
    world.creatures = {At(1, 0, 30)};
    world.hasAsset = true;
    world.asset.maxDistance = 40; // now within reach: (10/40)^2 x 10
    world.asset.thresholds[0] = 1;
    ActionRank_Update();
    ASSERT_NE(SoldierTable_Find(1), nullptr);
    EXPECT_EQ(SoldierTable_Find(1)->bucket, 0); // 0.625 is below the first threshold
}

} // namespace
