/*
 * Checks MoveFileExA on real files, first inside one folder and then between two file systems. The
 * tests look at the result, the last error and the files left on disk, so that a refused move is
 * also shown to have changed nothing. Folders come from mkdtemp and are removed at the end.
 */
#include "shim/win32/file_attributes.h"
#include "shim/win32/file_move.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

using namespace win32;

std::string MakeFolder(const char* base) {
    // mkdtemp writes the final name over the X characters, so it needs this writable copy. An
    // empty result means that the folder could not be made.
    std::string pattern = std::string(base) + "/wyrm-move-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    return made != nullptr ? made : "";
}

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Win32MoveFile, ReplacesRefusesAndReportsWindowsErrors) {
    const std::string folder = MakeFolder("/tmp");
    Write(folder + "/a", "new");
    Write(folder + "/b", "old");
    // The source is written with a backslash, so this also goes through the separator conversion.
    // ERROR_ALREADY_EXISTS, not a missing file, shows that the source was found.
    EXPECT_EQ(MoveFileExA((folder + "\\a").c_str(), (folder + "/b").c_str(), 0), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Read(folder + "/b"), "old");
    EXPECT_NE(MoveFileExA((folder + "/a").c_str(), (folder + "/b").c_str(), MOVEFILE_REPLACE_EXISTING),
              FALSE);
    EXPECT_EQ(Read(folder + "/b"), "new");
    EXPECT_FALSE(std::filesystem::exists(folder + "/a"));

    EXPECT_EQ(MoveFileExA((folder + "/missing").c_str(), (folder + "/c").c_str(), MOVEFILE_REPLACE_EXISTING),
              FALSE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    std::filesystem::create_directory(folder + "/dir");
    // The replace flag covers files only; an existing folder as the target is still refused.
    EXPECT_EQ(MoveFileExA((folder + "/b").c_str(), (folder + "/dir").c_str(), MOVEFILE_REPLACE_EXISTING),
              FALSE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    std::filesystem::remove_all(folder);
}

TEST(Win32MoveFile, AcrossFileSystemsOnlyWithCopyAllowed) {
    const std::string here = MakeFolder("/tmp");
    const std::string there = MakeFolder("/dev/shm");
    struct stat a {
    }, b{};
    stat(here.c_str(), &a);
    stat(there.c_str(), &b);
    // With equal device numbers a plain rename would succeed and the copy path would never run, so
    // the test skips after removing what it made.
    if (there.empty() || a.st_dev == b.st_dev) {
        std::filesystem::remove_all(here);
        if (!there.empty()) std::filesystem::remove_all(there);
        GTEST_SKIP() << "no second file system";
    }
    Write(there + "/source", "moved bytes");
    // A mode set by chmod is independent of the umask, so finding 0640 on the target later shows
    // that the copy carried the permissions over.
    chmod((there + "/source").c_str(), 0640);
    Write(here + "/target", "old");
    // Without MOVEFILE_COPY_ALLOWED the move must fail before the old target is touched.
    EXPECT_EQ(MoveFileExA((there + "/source").c_str(), (here + "/target").c_str(), MOVEFILE_REPLACE_EXISTING),
              FALSE);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
    EXPECT_EQ(Read(here + "/target"), "old");
    EXPECT_NE(MoveFileExA((there + "/source").c_str(), (here + "/target").c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED),
              FALSE);
    EXPECT_EQ(Read(here + "/target"), "moved bytes");
    EXPECT_FALSE(std::filesystem::exists(there + "/source"));
    struct stat moved {};
    stat((here + "/target").c_str(), &moved);
    EXPECT_EQ(moved.st_mode & 0777, 0640u);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(here)) ++files;
    // Only the target may remain; a temporary file used for the copy would make this 2.
    EXPECT_EQ(files, 1u); // no copy left beside the target
    std::filesystem::remove_all(here);
    std::filesystem::remove_all(there);
}

} // namespace
