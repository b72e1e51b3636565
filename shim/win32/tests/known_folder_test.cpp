#include "shim/win32/known_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Sets an environment variable for the scope, restoring what it was.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

TEST(Win32KnownFolder, SavedGamesIsWyrmfallUnderTheDataHomeUnlessRedirected) {
    const std::string root =
        std::filesystem::temp_directory_path() / ("wyrm-known-" + std::to_string(getpid()));
    win32::ResetKnownFolderPaths();
    const std::string data = root + "/data";
    const std::string home = root + "/home";
    const struct {
        const char* dataHome; // null: unset
        const char* home;
        std::string expected; // "" when there is no folder to give
    } rows[] = {
        {data.c_str(), home.c_str(), data + "/Wyrmfall"},
        {"relative/data", home.c_str(), home + "/.local/share/Wyrmfall"},
        {nullptr, home.c_str(), home + "/.local/share/Wyrmfall"},
        {nullptr, nullptr, ""},
    };
    for (const auto& row : rows) {
        ScopedEnv dataEnv("XDG_DATA_HOME", row.dataHome);
        ScopedEnv homeEnv("HOME", row.home);
        char* path = nullptr;
        const win32::HRESULT result =
            win32::SHGetKnownFolderPath(win32::FOLDERID_SavedGames, win32::KF_FLAG_CREATE, nullptr, &path);
        if (row.expected.empty()) {
            EXPECT_NE(result, win32::S_OK);
            EXPECT_EQ(path, nullptr);
            continue;
        }
        ASSERT_EQ(result, win32::S_OK) << row.expected;
        EXPECT_EQ(std::string(path), row.expected);
        EXPECT_TRUE(std::filesystem::is_directory(row.expected));
        win32::CoTaskMemFree(path);
    }

    // A redirection wins; without KF_FLAG_CREATE a missing folder is refused unless not verified.
    const std::string elsewhere = root + "/elsewhere";
    ASSERT_EQ(win32::SHSetKnownFolderPath(win32::FOLDERID_SavedGames, 0, nullptr, elsewhere.c_str()),
              win32::S_OK);
    char* path = nullptr;
    EXPECT_EQ(win32::SHGetKnownFolderPath(win32::FOLDERID_SavedGames, 0, nullptr, &path),
              win32::HRESULT_PATH_NOT_FOUND);
    EXPECT_EQ(
        win32::SHGetKnownFolderPath(win32::FOLDERID_SavedGames, win32::KF_FLAG_DONT_VERIFY, nullptr, &path),
        win32::S_OK);
    EXPECT_EQ(std::string(path), elsewhere);
    win32::CoTaskMemFree(path);
    win32::ResetKnownFolderPaths();
    std::filesystem::remove_all(root);
}

} // namespace
