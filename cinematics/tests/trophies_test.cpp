// Achievements of the game module against an in-process store, the sync after a reset, the
// progress rules, and the data-table queries over a small pickup table.
#include "cinematics/tests/cine_test_support.h"
#include "platform/store/achievements.h"
#include "platform/store/store.h"
#include "shim/store/local_store.h"

#include <string>

namespace {

using cinetest::CineTest;

// Id 0 becomes ACHIEVEMENT_ALL and 36 becomes ACHIEVEMENT_36, so a test can ask the store directly
// instead of trusting the game's own flag.
std::string Api(int id) {
    return id == 0 ? "ACHIEVEMENT_ALL" : "ACHIEVEMENT_" + std::to_string(id);
}

class TrophiesTest : public CineTest {
protected:
    void SetUp() override {
        CineTest::SetUp();
        Achievements_Reset();
    }
    void TearDown() override {
        // Cases that never call StartStore run these calls too. The second Store_DestroyCallbacks
        // answers the extra Store_Construct, just as the first answers the one in StartStore.
        Store_Shutdown();
        Store_DestroyCallbacks();
        Store_Construct(); // the store object back to "no store" for the next case
        Store_DestroyCallbacks();
        steam::UseNoStore();
        Achievements_Reset();
        CineTest::TearDown();
    }
    /// A store with its achievement states in (achievement 5 unlocked there).
    static void StartStore() {
        // The in-process store and its achievement 5 have to be in place before Store_Start;
        // Store_RunCallbacks then brings the state to 2. A failed ASSERT leaves this helper only,
        // so the calling test carries on.
        steam::LocalStoreConfig config;
        config.appId = 2143;
        steam::UseLocalStore(config);
        steam::LocalStore_SetAchieved("ACHIEVEMENT_5", true);
        Store_Construct();
        ASSERT_TRUE(Store_Start());
        Store_RunCallbacks();
        ASSERT_EQ(Store_GetState(), 2);
    }
};

TEST_F(TrophiesTest, StoreIdsReachTheStoreOnceAndTheGamesOwnIdsStayLocal) {
    StartStore();
    GameModule_Update(); // pumps the store, then the sync takes its states
    EXPECT_TRUE(Trophy_SyncDone());
    EXPECT_TRUE(Trophy_IsUnlocked(5));
    const int setsBefore = steam::LocalStore_GetRecord().setAchievementCount;
    const int storesBefore = steam::LocalStore_GetRecord().storeStatsCount;
    Trophy_Unlock(36);
    EXPECT_TRUE(Trophy_IsUnlocked(36));
    EXPECT_TRUE(steam::LocalStore_IsAchieved(Api(36).c_str()));
    EXPECT_TRUE(AchievementTable()[36].achieved);
    EXPECT_EQ(steam::LocalStore_GetRecord().setAchievementCount, setsBefore + 1);
    EXPECT_EQ(steam::LocalStore_GetRecord().storeStatsCount, storesBefore + 1);
    Trophy_Unlock(36);
    Trophy_Unlock(37);
    EXPECT_TRUE(Trophy_IsUnlocked(37));
    EXPECT_EQ(steam::LocalStore_GetRecord().setAchievementCount, setsBefore + 1)
        << "a repeat and id 37 stay local";
    Trophy_Unlock(50);
    EXPECT_FALSE(Trophy_IsUnlocked(50));

    // After a reset the sync runs again and the store's states replace the local flags.
    GameModule_Reset(false);
    EXPECT_FALSE(Trophy_SyncDone());
    GameModule_Update();
    EXPECT_TRUE(Trophy_IsUnlocked(36));
    EXPECT_FALSE(Trophy_IsUnlocked(37)) << "ids 37-49 are cleared by the sync";
}

TEST_F(TrophiesTest, BeforeTheStoreAnUnlockIsLocalAndDisabledAchievementsChangeNothing) {
    Trophy_Unlock(3);
    EXPECT_TRUE(Trophy_IsUnlocked(3));
    EXPECT_FALSE(AchievementTable()[3].achieved);

    static bool enabled = true;
    enabled = false;
    CineNeighbourHooks hooks = cinetest::Doubles();
    hooks.achievementsEnabled = [] { return enabled; };
    CineNeighbours_Install(&hooks);
    Trophy_Unlock(4);
    // One step meets the target of 1, and the single bit of the next call would complete its mask,
    // so only the disabled hook can keep 6 and 7 locked.
    Trophy_IncrementProgress(6, 1);
    Trophy_SetProgressBit(7, 0, 1);
    EXPECT_FALSE(Trophy_IsUnlocked(4) || Trophy_IsUnlocked(6) || Trophy_IsUnlocked(7));
    EXPECT_EQ(Trophy_Progress()[6], 0) << "not even the counters move";
}

TEST_F(TrophiesTest, ProgressBitsAndCountersUnlockExactlyAtTheirTarget) {
    // The bits gather in a mask that is complete when the lowest `count` bits are set, in whatever
    // order: bits 2 and 0 give 0b101, and bit 1 makes it 0b111 for a count of 3.
    Trophy_SetProgressBit(20, 2, 3);
    Trophy_SetProgressBit(20, 0, 3);
    EXPECT_FALSE(Trophy_IsUnlocked(20));
    Trophy_SetProgressBit(20, 1, 3);
    EXPECT_TRUE(Trophy_IsUnlocked(20));
    // Each pair breaks one limit: bits run from 0 to 15 and counts from 1 to 16, to fit a 16-bit
    // progress word.
    const struct { int32_t bit, count; } refused[] = {{-1, 3}, {16, 3}, {0, 0}, {0, 17}};
    for (const auto& r : refused) {
        Trophy_SetProgressBit(21, r.bit, r.count);
        EXPECT_EQ(Trophy_Progress()[21], 0) << r.bit << " " << r.count;
    }
    Trophy_SetProgressBit(22, 15, 16);
    EXPECT_EQ(Trophy_Progress()[22], 0x8000);

    for (int call = 1; call <= 4; ++call) Trophy_IncrementProgress(12, 5);
    EXPECT_FALSE(Trophy_IsUnlocked(12));
    Trophy_IncrementProgress(12, 5);
    EXPECT_TRUE(Trophy_IsUnlocked(12));
    // A counter already past its target does not unlock.
    Trophy_Progress()[13] = 5;
    // The unlock tests for equality after the step: 5 becomes 6, which is not 5. Below, 0xFFFF
    // becomes 0 and equals the target 0.
    Trophy_IncrementProgress(13, 5);
    EXPECT_FALSE(Trophy_IsUnlocked(13));
    Trophy_Progress()[14] = 0xFFFF;
    Trophy_IncrementProgress(14, 0);
    EXPECT_TRUE(Trophy_IsUnlocked(14)) << "16 bits wrap";
}

// A pickup table of two records shown in reverse order, and one slot row without a record.
const PickupStageAttribute kStage0[] = {{4, 0, 0}, {5, 30, 0}};
// An entry is kind, value, hash. The kind 4 values of the three stages, 0, 100 and 250, are the xp
// thresholds, and only this stage's kind 5 entry carries a hash that pickupFindIndexByHash knows.
const PickupStageAttribute kStage1[] = {{3, 9, 0}, {4, 100, 0}, {5, 60, 0xFEED}};
const PickupStageAttribute kStage2[] = {{4, 250, 0}};

CineNeighbourHooks PickupDoubles() {
    CineNeighbourHooks h = cinetest::Doubles();
    h.pickupCount = [] { return 2; };
    h.pickupSlotCount = [] { return 2; };
    // Row -1 would give record 2 here, and column 2 would then read 20. The 0 expected for that
    // row therefore shows that the query turns it away before it reaches the column.
    h.pickupRecordOfRow = [](int32_t row) { return row < 2 ? 1 - row : -1; };
    h.pickupColumn = [](int32_t record, int32_t column) {
        return column == 2 || column == 3 ? record * 10 : -1;
    };
    h.pickupName = [](int32_t record) { return record == 0 ? "Axe" : "Bow"; };
    h.pickupSlotName = [](int32_t row) -> const char* { return row == 0 ? "Head" : nullptr; };
    h.pickupStageCount = [](int32_t record) { return record == 1 ? 3 : 0; };
    h.pickupStageAttributes = [](int32_t, int32_t stage, int32_t* count) -> const PickupStageAttribute* {
        // The stage is used as an index unchecked, so callers must hold it against
        // pickupStageCount first. The pointer handed out stays valid because the attribute arrays
        // live at namespace scope.
        const PickupStageAttribute* stages[] = {kStage0, kStage1, kStage2};
        const int32_t counts[] = {2, 3, 1};
        *count = counts[stage];
        return stages[stage];
    };
    h.pickupFindIndexByHash = [](uint64_t hash) { return hash == 0xFEED ? 0 : -1; };
    h.pickupStoredValue = [](int32_t record, uint8_t kind) { return record * 100 + kind; };
    return h;
}

TEST_F(TrophiesTest, DataTablesAnswerThroughTheDisplayOrder) {
    CineNeighbourHooks hooks = PickupDoubles();
    CineNeighbours_Install(&hooks);
    EXPECT_EQ(DataTable_Count(2), 2);
    EXPECT_EQ(DataTable_Count(3), 2);
    EXPECT_EQ(DataTable_Count(4), 0);
    EXPECT_EQ(DataTable_Int(2, 0, 3), 10) << "row 0 shows record 1";
    EXPECT_EQ(DataTable_Int(2, 1, 2), 0);
    EXPECT_EQ(DataTable_Int(2, 5, 2), -1) << "no record";
    EXPECT_EQ(DataTable_Int(3, 0, 2), 0);
    EXPECT_EQ(DataTable_Int(2, -1, 2), 0);
    EXPECT_STREQ(DataTable_String(2, 0, 1), "Bow");
    EXPECT_STREQ(DataTable_String(3, 0, 1), "Head");
    EXPECT_STREQ(DataTable_String(3, 1, 1), "Unnamed");
    EXPECT_EQ(DataTable_String(3, 1, 2), nullptr);
    EXPECT_EQ(DataTable_String(2, -1, 1), nullptr);
    EXPECT_EQ(DataTable_NamedIntDefault("T", 0, 0), -1);
    EXPECT_EQ(DataTable_NamedIntDefault(nullptr, 0, 0), 0);
    EXPECT_EQ(DataTable_NamedIntArrayDefault("T", 0, 0, -1), 0);

    // Stages of row 0 (record 1): thresholds 0, 100, 250.
    const struct { int32_t xp, stage; } xp[] = {{-5, -1}, {0, 0}, {99, 0}, {100, 1}, {1000, 2}};
    for (const auto& r : xp) EXPECT_EQ(PickupStage_FromXp(0, r.xp), r.stage) << r.xp;
    EXPECT_EQ(PickupStage_Value5(0, 1), 60);
    EXPECT_EQ(PickupStage_Value3(0, 0), 0) << "no attribute of the kind";
    EXPECT_EQ(PickupStage_Value4(0, 3), 0) << "past the last stage";
    EXPECT_EQ(PickupStage_Value4(0, -1), 0);
    // Stage 1's kind 5 entry holds 0xFEED, which resolves to record 0, so the stored value is 0 *
    // 100 + 5. Record 1 itself would give 105.
    EXPECT_EQ(PickupStage_RefValue5(0, 1), 5) << "record 0's stored kind-5 value";
    EXPECT_EQ(PickupStage_RefValue5(0, 0), 0) << "the hash names no pickup";
    EXPECT_EQ(PickupStage_FindAttribute(0, 1, 4)->value, 100);
}

TEST_F(TrophiesTest, WithoutAPlayerTheLevelPackageQueryAnswersTrueAndWritesNothing) {
    // The preset 99 matters because a true answer does not promise a written id.
    int32_t id = 99;
    EXPECT_TRUE(Player_GetLevelPackageId(&id));
    EXPECT_EQ(id, 99);
}

} // namespace
