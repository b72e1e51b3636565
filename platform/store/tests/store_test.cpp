/*
 * Runs the store layer against a local store inside the process, or against none, and checks what
 * reaches the game and what reaches the store. The usual path is to install a store, call
 * Store_Construct and Store_Start, and then pump Store_RunCallbacks, because answers are queued
 * and take effect only there. Store_GetState follows that path: 0 is not started, 1 is started and
 * 2 is statistics received. The fixture resets the shared globals and gives every test its own
 * save folder, so no test depends on another having run.
 */
#include "platform/save/save_data.h"
#include "platform/store/achievements.h"
#include "platform/store/store.h"
#include "shim/store/local_store.h"
#include "shim/win32/known_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr steam::AppId_t kAppId = 2143;
// The low 32 bits, 22202, are what Store_GetAccountId must return. The 17 digits after "steam:"
// make up the 23 characters checked below.
constexpr uint64_t kUserId = 76561197960287930ull;

std::vector<std::string> g_seen;

// Notes the overlay flag as it stands at the moment of the call, so the log also shows whether the
// store clears the input before or after it changes the flag.
void ClearRawInput() {
    g_seen.push_back(StoreOverlayActive ? "clear (overlay was up)" : "clear");
}

class StoreTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this array, so it must be a writable copy and not a
        // pointer to a literal.
        char pattern[] = "/tmp/wyrm-store-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // The saved-games folder is redirected before any test touches the save, which keeps the
        // tests out of the user's own folder.
        win32::SHSetKnownFolderPath(win32::FOLDERID_SavedGames, 0, nullptr, root_.c_str());
        SaveData_Reset();
        SystemLanguageIndex = -1;
        StoreOverlayActive = false;
        g_seen.clear();
        Store_SetRawInputClear(&ClearRawInput);
        Achievements_Reset();
    }
    void TearDown() override {
        // The store stops and drops its callbacks while it is still installed. The folder is
        // deleted last, once the save state and the path override no longer refer to it.
        Store_Shutdown();
        Store_DestroyCallbacks();
        Store_SetRawInputClear(nullptr);
        steam::UseNoStore();
        SaveData_Reset();
        win32::ResetKnownFolderPaths();
        std::filesystem::remove_all(root_);
    }

    static void UseStore(const char* language = "english") {
        steam::LocalStoreConfig config;
        config.appId = kAppId;
        config.userId = kUserId;
        std::strcpy(config.language, language);
        steam::UseLocalStore(config);
    }
    /// The store started and its statistics delivered.
    static void StartWithStats() {
        // A failed ASSERT in here ends just this helper, not the test that called it.
        Store_Construct();
        ASSERT_TRUE(Store_Start());
        Store_RunCallbacks();
        ASSERT_EQ(Store_GetState(), 2);
    }

    std::string root_;
};

TEST_F(StoreTest, WithoutAStoreTheGameGoesOnAndNothingReachesIt) {
    steam::UseNoStore();
    Store_Construct();
    StoreEarlyBoot early;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Store_EarlyBoot(&early));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no store is the default, not a failure";
    EXPECT_FALSE(early.storeStarted);
    EXPECT_FALSE(early.optionsRead);
    // Without a store there is no user id, and the save path uses the folder 0 in its place.
    EXPECT_EQ(std::string(SaveData_GetPath()), root_ + "/Wyrmfall/0/game.sav");

    EXPECT_FALSE(Store_Start());
    EXPECT_EQ(Store_GetState(), 0);
    EXPECT_STREQ(Store_GetUserIdText(), "steam:");
    EXPECT_STREQ(Store_GetAppIdText(), "");
    EXPECT_STREQ(Store_GetPersonaName(), "");
    EXPECT_STREQ(Store_GetIPCountry(), "");
    EXPECT_EQ(Store_GetAccountId(), 0u);
    EXPECT_EQ(SystemLanguageIndex, -1);
    EXPECT_FALSE(Store_RequestStats());
    EXPECT_FALSE(Store_UnlockAchievement(3));
    EXPECT_FALSE(Store_IsAchievementUnlocked(3));
    // These three return nothing to check; the test is that they get through without a store.
    RichPresence_SetDisplay("token");
    Store_RunCallbacks();
    Store_Shutdown();
}

TEST_F(StoreTest, StartUpTakesTheLanguageTheIdsAndAsksForStatistics) {
    const struct {
        const char* language;
        int32_t index;
    } rows[] = {{"english", 1}, {"koreana", 9}, {"korean", -1}, {"English", -1}, {"bulgarian", 31}};
    for (const auto& row : rows) {
        // Set back in every round, or a name that matches nothing would keep the index of the row
        // before. Matching is exact: "English" with a capital and "korean" without the final
        // letter both leave -1.
        SystemLanguageIndex = -1;
        UseStore(row.language);
        Store_Construct();
        ASSERT_TRUE(Store_Start());
        EXPECT_EQ(SystemLanguageIndex, row.index) << row.language;
    }
    EXPECT_STREQ(Store_GetUserIdText(), "steam:76561197960287930");
    EXPECT_EQ(std::strlen(Store_GetUserIdText()), 23u);
    EXPECT_STREQ(Store_GetAppIdText(), "2143");
    EXPECT_STREQ(Store_GetPersonaName(), "Player");
    EXPECT_EQ(Store_GetAccountId(), static_cast<uint32_t>(kUserId));
    // The loop started the store five times, yet one request is expected, because the record
    // covers just the store installed last.
    EXPECT_EQ(steam::LocalStore_GetRecord().requestStatsCount, 1);
    EXPECT_EQ(Store_GetState(), 1);

    // A failed answer, or one for another application, changes nothing.
    steam::LocalStoreConfig config;
    config.appId = kAppId;
    config.statsResult = steam::k_EResultFail;
    steam::UseLocalStore(config);
    Store_Construct();
    ASSERT_TRUE(Store_Start());
    Store_RunCallbacks();
    EXPECT_EQ(Store_GetState(), 1);
    // This answer carries application 2144, so it is ignored although its result is OK. The next
    // one, with 2143, moves the state to 2.
    steam::LocalStore_QueueStatsReceived(kAppId + 1, steam::k_EResultOK);
    Store_RunCallbacks();
    EXPECT_EQ(Store_GetState(), 1);
    steam::LocalStore_QueueStatsReceived(kAppId, steam::k_EResultOK);
    Store_RunCallbacks();
    EXPECT_EQ(Store_GetState(), 2);
}

TEST_F(StoreTest, CallbacksArriveInOrderOnlyWhenPumped) {
    UseStore();
    Store_Construct();
    ASSERT_TRUE(Store_Start());
    steam::LocalStore_QueueOverlay(true);
    steam::LocalStore_QueueOverlay(false);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(Store_GetState(), 1);
    Store_RunCallbacks();
    // Statistics (asked at start-up), overlay up, overlay down.
    EXPECT_EQ(Store_GetState(), 2);
    // Each overlay event clears the input once, and before the flag changes: going up still sees
    // it false, going down still sees it true.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"clear", "clear (overlay was up)"}));
    EXPECT_FALSE(StoreOverlayActive);

    // An unregistered callback is not called.
    Store_DestroyCallbacks();
    steam::LocalStore_QueueOverlay(true);
    Store_RunCallbacks();
    EXPECT_EQ(g_seen.size(), 2u);
}

TEST_F(StoreTest, AchievementsFollowTheStoreAndTheSummaryUnlocksItself) {
    UseStore();
    // Rows 1 to 34 are set beforehand, which leaves 35 and 36 missing. Row 0 is the summary and
    // must stay locked until both are in.
    for (int id = 1; id <= 34; ++id)
        steam::LocalStore_SetAchieved(("ACHIEVEMENT_" + std::to_string(id)).c_str(), true);
    steam::LocalStore_SetAchievementDisplay("ACHIEVEMENT_5", "Fifth", "The fifth one");
    Store_Construct();
    ASSERT_TRUE(Store_Start());

    // Asked before the statistics arrive: kept, and sent with them.
    EXPECT_TRUE(Store_UnlockAchievement(35));
    EXPECT_FALSE(Store_IsAchievementUnlocked(35));
    EXPECT_FALSE(steam::LocalStore_IsAchieved("ACHIEVEMENT_35"));
    Store_RunCallbacks();
    EXPECT_TRUE(Store_IsAchievementUnlocked(35));
    EXPECT_TRUE(steam::LocalStore_IsAchieved("ACHIEVEMENT_35"));
    EXPECT_TRUE(Store_IsAchievementUnlocked(1));
    EXPECT_FALSE(Store_IsAchievementUnlocked(36));
    EXPECT_STREQ(AchievementTable()[5].name, "Fifth");
    EXPECT_STREQ(AchievementTable()[5].description, "The fifth one");
    EXPECT_FALSE(Store_IsAchievementUnlocked(0));

    // The summary, row 0, cannot be asked for directly, and 37 is one past the last row.
    for (int32_t id : {-1, 0, 37}) EXPECT_FALSE(Store_UnlockAchievement(id)) << id;

    // The last missing row unlocks the summary in the same call.
    const int storesBefore = steam::LocalStore_GetRecord().storeStatsCount;
    EXPECT_TRUE(Store_UnlockAchievement(36));
    EXPECT_TRUE(Store_IsAchievementUnlocked(0));
    EXPECT_TRUE(steam::LocalStore_IsAchieved("ACHIEVEMENT_ALL"));
    EXPECT_STREQ(steam::LocalStore_GetRecord().lastAchievement, "ACHIEVEMENT_ALL");
    // Two stores from one call: one for row 36 and one for the summary it completes.
    EXPECT_EQ(steam::LocalStore_GetRecord().storeStatsCount, storesBefore + 2);

    // A later statistics callback does not unlock it again.
    const int setsBefore = steam::LocalStore_GetRecord().setAchievementCount;
    ASSERT_TRUE(Store_RequestStats());
    Store_RunCallbacks();
    EXPECT_EQ(steam::LocalStore_GetRecord().setAchievementCount, setsBefore);
}

TEST_F(StoreTest, ACompleteSetFromTheStoreUnlocksTheSummaryOnceWithTheStatistics) {
    UseStore();
    for (int id = 1; id <= 36; ++id)
        steam::LocalStore_SetAchieved(("ACHIEVEMENT_" + std::to_string(id)).c_str(), true);
    StartWithStats();
    const steam::LocalStoreRecord record = steam::LocalStore_GetRecord();
    // The store began with all 36 rows but without the summary, so the single set and the single
    // store belong to the summary alone.
    EXPECT_EQ(record.setAchievementCount, 1);
    EXPECT_EQ(record.storeStatsCount, 1);
    EXPECT_STREQ(record.lastAchievement, "ACHIEVEMENT_ALL");
}

TEST_F(StoreTest, RichPresenceIsAHashAndATokenCutTo127Characters) {
    UseStore();
    Store_Construct();
    ASSERT_TRUE(Store_Start());
    RichPresence_SetDisplay("early"); // before the statistics: not sent
    EXPECT_EQ(steam::LocalStore_GetRecord().richPresenceCount, 0);
    Store_RunCallbacks();
    const std::string token(130, 'x');
    RichPresence_SetDisplay(token.c_str());
    const steam::LocalStoreRecord record = steam::LocalStore_GetRecord();
    EXPECT_STREQ(record.richPresenceKey, "steam_display");
    // The leading # takes one of the 127 places, so 126 of the token's 130 characters remain.
    EXPECT_EQ(std::string(record.richPresenceValue), "#" + token.substr(0, 126));
}

TEST_F(StoreTest, TheEarlyBootReadsTheOptionsRecordOnlyBehindAnInitialisedHeader) {
    steam::UseNoStore();
    const struct {
        int32_t mark;
        int32_t version;
        bool read;
        uint8_t firstByte; // what the early boot hands on
    } rows[] = {{0, 27, false, 0}, {4, 27, true, 0x5A}, {4, 26, true, 0}};
    // The same options bytes are on disk in every round. With mark 0 they are not read at all;
    // with mark 4 and version 27 the 0x5A comes through; version 26 counts as read but hands on a
    // zero.
    for (const auto& row : rows) {
        // The save location has to be set up before the two writes below can go to the file that
        // Store_EarlyBoot then reads.
        ASSERT_TRUE(SaveData_InitLocation());
        SaveContainerHeader header{};
        header.mark = row.mark;
        uint8_t options[kSaveOptionsSize] = {0x5A};
        std::memcpy(options + kSaveOptionsVersionOffset, &row.version, 4);
        ASSERT_TRUE(SaveData_WriteFileAt(&header, sizeof header, 0));
        ASSERT_TRUE(SaveData_WriteFileAt(options, sizeof options, kSaveOptionsOffset));
        StoreEarlyBoot early;
        ASSERT_TRUE(Store_EarlyBoot(&early));
        EXPECT_EQ(early.optionsRead, row.read) << row.mark << " " << row.version;
        EXPECT_EQ(early.options[0], row.firstByte) << row.mark << " " << row.version;
    }
}

} // namespace
