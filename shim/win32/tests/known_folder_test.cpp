/*
 * Checks where the saved games and pictures folders end up, and which reason is given when there
 * is none. Each test sets XDG_DATA_HOME, and HOME where it matters, through a scope object, asks
 * for the folder and compares path, result and disk. Redirections are kept between calls, so tests
 * reset them before and after use. Returned paths belong to the caller and are released with
 * CoTaskMemFree.
 */
#include "shim/win32/known_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Sets an environment variable for the scope, restoring what it was.
class ScopedEnv {
public:
    // A null value unsets the variable. The old value is copied because setenv may invalidate the
    // pointer from getenv; the name is kept as a pointer and must outlive the object.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    }
    // had_ separates a variable that was unset from one that was empty, so each is restored as it
    // was.
    ~ScopedEnv() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

TEST(Win32KnownFolder, SavedGamesIsWyrmfallUnderTheDataHomeUnlessRedirected) {
    // The process id keeps test processes running at the same time out of each other's folders.
    const std::string root =
        std::filesystem::temp_directory_path() / ("wyrm-known-" + std::to_string(getpid()));
    win32::ResetKnownFolderPaths();
    const std::string data = root + "/data";
    const std::string home = root + "/home";
    // An absolute XDG_DATA_HOME wins, a relative one is ignored in favour of HOME, and with
    // neither there is no folder.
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
        // On failure the pointer must stay null, so this branch has nothing to free.
        if (row.expected.empty()) {
            EXPECT_NE(result, win32::S_OK);
            EXPECT_EQ(path, nullptr);
            continue;
        }
        ASSERT_EQ(result, win32::S_OK) << row.expected;
        EXPECT_EQ(std::string(path), row.expected);
        // Nothing under root exists beforehand, so KF_FLAG_CREATE has to make the missing parents
        // too.
        EXPECT_TRUE(std::filesystem::is_directory(row.expected));
        win32::CoTaskMemFree(path);
    }

    // A redirection wins; without KF_FLAG_CREATE a missing folder is refused unless not verified.
    const std::string elsewhere = root + "/elsewhere";
    // Setting a redirection does not create the folder, which is why the next query reports it as
    // not found.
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

TEST(Win32KnownFolder, PicturesLiesInsideTheSavedGamesFolderAndFollowsItsRedirection) {
    const std::string root =
        std::filesystem::temp_directory_path() / ("wyrm-pictures-" + std::to_string(getpid()));
    win32::ResetKnownFolderPaths();
    // HOME is left alone here, since an absolute data home takes precedence over it.
    ScopedEnv dataEnv("XDG_DATA_HOME", (root + "/data").c_str());
    char* path = nullptr;
    ASSERT_EQ(win32::SHGetKnownFolderPath(win32::FOLDERID_Pictures, win32::KF_FLAG_CREATE, nullptr, &path),
              win32::S_OK);
    EXPECT_EQ(std::string(path), root + "/data/Wyrmfall/Pictures");
    EXPECT_TRUE(std::filesystem::is_directory(path));
    win32::CoTaskMemFree(path);
    // Only the saved games folder is moved; the pictures path has to follow because it is built
    // from it. Redirecting the pictures folder itself is refused below.
    ASSERT_EQ(win32::SHSetKnownFolderPath(win32::FOLDERID_SavedGames, 0, nullptr, (root + "/saves").c_str()),
              win32::S_OK);
    ASSERT_EQ(
        win32::SHGetKnownFolderPath(win32::FOLDERID_Pictures, win32::KF_FLAG_DONT_VERIFY, nullptr, &path),
        win32::S_OK);
    EXPECT_EQ(std::string(path), root + "/saves/Pictures");
    win32::CoTaskMemFree(path);
    EXPECT_EQ(win32::SHSetKnownFolderPath(win32::FOLDERID_Pictures, 0, nullptr, "/tmp"), win32::E_INVALIDARG);
    win32::ResetKnownFolderPaths();
    std::filesystem::remove_all(root);
}

TEST(Win32KnownFolder, WhatStandsInTheWayIsNamed) {
    const std::string root =
        std::filesystem::temp_directory_path() / ("wyrm-known-why-" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    const std::string file = root + "/a-file";
    std::FILE* out = std::fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fclose(out);
    // The slash and PATH_MAX letters are too long by themselves, before any folder name is
    // appended.
    const std::string longHome = "/" + std::string(PATH_MAX, 'h');
    // A path below a regular file cannot be created, so the expected reason is the system's own
    // text for ENOTDIR.
    const std::string belowFile = file + "/below";
    const std::string made = root + "/made/here";
    // An empty why marks the row that must succeed. In the second row HOME is usable, yet the
    // overlong XDG_DATA_HOME is reported and not passed over.
    const struct {
        const char* dataHome;
        const char* home;
        const char* redirect;
        std::string why;
    } rows[] = {
        {nullptr, longHome.c_str(), nullptr, "HOME is too long for a save folder path"},
        {longHome.c_str(), "/home", nullptr, "XDG_DATA_HOME is too long for a save folder path"},
        {nullptr, nullptr, nullptr, "neither XDG_DATA_HOME nor HOME names an absolute folder"},
        {nullptr, "/home", file.c_str(), "something that is not a folder is in its place"},
        {nullptr, "/home", belowFile.c_str(), std::strerror(ENOTDIR)},
        {nullptr, "/home", made.c_str(), ""},
    };
    for (const auto& row : rows) {
        ScopedEnv dataEnv("XDG_DATA_HOME", row.dataHome);
        ScopedEnv homeEnv("HOME", row.home);
        // Drops the previous row's redirection, which would otherwise win over this row's
        // environment.
        win32::ResetKnownFolderPaths();
        if (row.redirect != nullptr)
            ASSERT_EQ(win32::SHSetKnownFolderPath(win32::FOLDERID_SavedGames, 0, nullptr, row.redirect), win32::S_OK);
        char* path = nullptr;
        const win32::HRESULT result =
            win32::SHGetKnownFolderPath(win32::FOLDERID_SavedGames, win32::KF_FLAG_CREATE, nullptr, &path);
        EXPECT_EQ(result == win32::S_OK, row.why.empty()) << row.why;
        // The successful row comes last, after five failures, so its empty text also shows that an
        // old reason is cleared.
        EXPECT_EQ(std::string(win32::KnownFolderProblem()), row.why);
        // The unverified ask that names the folder in the message box keeps the reason.
        char* unverified = nullptr;
        // The result is ignored on purpose: only the stored reason matters, and this second call
        // must not overwrite it.
        win32::SHGetKnownFolderPath(win32::FOLDERID_SavedGames, win32::KF_FLAG_DONT_VERIFY, nullptr, &unverified);
        EXPECT_EQ(std::string(win32::KnownFolderProblem()), row.why);
        win32::CoTaskMemFree(path);
        win32::CoTaskMemFree(unverified);
    }
    win32::ResetKnownFolderPaths();
    std::filesystem::remove_all(root);
}

} // namespace
