#include "shim/store/local_store.h"
#include "shim/store/steam_api.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_calls;

struct Listener {
    const char* name;
    steam::CCallback<Listener, steam::GameOverlayActivated_t>* other = nullptr;
    void OnOverlay(steam::GameOverlayActivated_t* record) {
        g_calls.push_back(std::string(name) + (record->m_bActive != 0 ? " up" : " down"));
        if (other != nullptr) other->Unregister();
    }
};

class LocalStoreTest : public testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        folder_ = std::filesystem::temp_directory_path() / ("wyrm-local-store-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        steam::SteamAPI_Shutdown();
        steam::UseNoStore();
        std::filesystem::remove_all(folder_);
    }
    steam::LocalStoreConfig ConfigWithFile() const {
        steam::LocalStoreConfig config;
        std::snprintf(config.filePath, sizeof config.filePath, "%s/store.txt", folder_.c_str());
        return config;
    }
    std::string folder_;
};

TEST_F(LocalStoreTest, NoStoreAnswersNothing) {
    steam::UseNoStore();
    EXPECT_FALSE(steam::SteamAPI_Init());
    EXPECT_EQ(steam::SteamAPI_GetHSteamUser(), 0);
    EXPECT_EQ(steam::SteamUser(), nullptr);
    EXPECT_EQ(steam::SteamUserStats(), nullptr);
    EXPECT_EQ(steam::SteamFriends(), nullptr);
    EXPECT_EQ(steam::SteamApps(), nullptr);
    EXPECT_EQ(steam::SteamUtils(), nullptr);
    EXPECT_EQ(steam::SteamInternal_FindOrCreateUserInterface(1, "SteamUser999"), nullptr);
}

TEST_F(LocalStoreTest, CallbacksGoInRegistrationOrderAndAnUnregisteredOneIsSkipped) {
    steam::UseLocalStore(steam::LocalStoreConfig{});
    Listener first{"first"};
    Listener second{"second"};
    steam::CCallback<Listener, steam::GameOverlayActivated_t> firstCallback(&first, &Listener::OnOverlay);
    steam::CCallback<Listener, steam::GameOverlayActivated_t> secondCallback(&second, &Listener::OnOverlay);
    ASSERT_TRUE(steam::SteamAPI_Init()); // registration before the start is kept
    steam::LocalStore_QueueOverlay(true);
    steam::LocalStore_QueueOverlay(false);
    steam::SteamAPI_RunCallbacks();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"first up", "second up", "first down", "second down"}));

    g_calls.clear();
    first.other = &secondCallback;
    steam::LocalStore_QueueOverlay(true);
    steam::SteamAPI_RunCallbacks();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"first up"}));
    EXPECT_EQ(secondCallback.m_nCallbackFlags & steam::CCallbackBase::k_ECallbackFlagsRegistered, 0);
}

TEST_F(LocalStoreTest, AchievementsAndRichPresenceOutliveARestartInTheirFile) {
    steam::UseLocalStore(ConfigWithFile());
    ASSERT_TRUE(steam::SteamAPI_Init());
    steam::ISteamUserStats* stats = steam::SteamUserStats();
    ASSERT_NE(stats, nullptr);
    EXPECT_TRUE(stats->SetAchievement("ACHIEVEMENT_7"));
    EXPECT_TRUE(stats->StoreStats());
    EXPECT_TRUE(steam::SteamFriends()->SetRichPresence("steam_display", "#Sailing"));
    steam::SteamAPI_Shutdown();

    steam::UseLocalStore(ConfigWithFile());
    ASSERT_TRUE(steam::SteamAPI_Init());
    bool achieved = false;
    EXPECT_TRUE(steam::SteamUserStats()->GetAchievement("ACHIEVEMENT_7", &achieved));
    EXPECT_TRUE(achieved);
    EXPECT_TRUE(steam::SteamUserStats()->GetAchievement("ACHIEVEMENT_8", &achieved));
    EXPECT_FALSE(achieved);
    EXPECT_STREQ(steam::LocalStore_GetRecord().richPresenceValue, "#Sailing");
    steam::SteamAPI_Shutdown();

    // Lines the store did not write are skipped; a file without its first line is not read.
    const std::string path = ConfigWithFile().filePath;
    std::ofstream(path) << "wyrmfall-local-store 1\n"
                        << "achievement " << std::string(2000, 'A') << " 1\n"
                        << "achievement ACHIEVEMENT_9 7\n"
                        << "nonsense\n"
                        << "achievement ACHIEVEMENT_10 1\n";
    steam::UseLocalStore(ConfigWithFile());
    ASSERT_TRUE(steam::SteamAPI_Init());
    EXPECT_FALSE(steam::LocalStore_IsAchieved("ACHIEVEMENT_9"));
    EXPECT_TRUE(steam::LocalStore_IsAchieved("ACHIEVEMENT_10"));
    steam::SteamAPI_Shutdown();

    std::ofstream(path) << "achievement ACHIEVEMENT_10 1\n";
    steam::UseLocalStore(ConfigWithFile());
    ASSERT_TRUE(steam::SteamAPI_Init());
    EXPECT_FALSE(steam::LocalStore_IsAchieved("ACHIEVEMENT_10"));
    steam::SteamAPI_Shutdown();

    // A named pipe in the file's place is refused at once rather than waited on.
    std::filesystem::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    steam::UseLocalStore(ConfigWithFile());
    ASSERT_TRUE(steam::SteamAPI_Init());
    EXPECT_FALSE(steam::LocalStore_IsAchieved("ACHIEVEMENT_10"));
}

TEST_F(LocalStoreTest, TheUtilitiesQueryAnswersItsSettingAndAnythingButYesReadsNo) {
    struct Case {
        const char* value; // null: unset
        bool answer;
        bool logged;
    } cases[] = {
        {nullptr, false, false}, {"yes", true, false}, {"no", false, false},
        {"YES", false, true},    {"1", false, true},   {"yes\n", false, true},
    };
    setenv("WYRM_STORE", "local", 1);
    for (const Case& c : cases) {
        if (c.value != nullptr)
            setenv("WYRM_STORE_HANDHELD", c.value, 1);
        else
            unsetenv("WYRM_STORE_HANDHELD");
        testing::internal::CaptureStderr();
        ASSERT_TRUE(steam::ConfigureStoreFromEnvironment());
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(steam::SteamAPI_Init());
        ASSERT_NE(steam::SteamUtils(), nullptr);
        EXPECT_EQ(steam::SteamUtils()->IsSteamRunningOnSteamDeck(), c.answer)
            << (c.value ? c.value : "unset");
        EXPECT_EQ(log.find("WYRM_STORE_HANDHELD") != std::string::npos, c.logged) << log;
        steam::SteamAPI_Shutdown();
    }
    unsetenv("WYRM_STORE_HANDHELD");
    unsetenv("WYRM_STORE");
}

} // namespace
