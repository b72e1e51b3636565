#include "core/system/file_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

class FileInfoTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/wyrm-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf " + folder_).c_str()); }
    std::string Path(const char* name) const { return folder_ + "/" + name; }
    void MakeFile(const char* name, const std::string& bytes) const {
        int fd = open(Path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }
    std::string folder_;
};

TEST_F(FileInfoTest, SizesAndKinds) {
    MakeFile("empty", "");
    MakeFile("five", "12345");
    // A sparse file of 5 GiB needs both halves of the size.
    int fd = open(Path("big").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 5368709120ll), 0);
    close(fd);
    struct Case {
        std::string path;
        bool exists, isFile;
        int64_t size;
    };
    const Case cases[] = {
        {Path("empty"), true, true, 0},          {Path("five"), true, true, 5},
        {Path("big"), true, true, 5368709120ll}, {folder_, true, false, -1},
        {Path("missing"), false, false, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(File_Exists(c.path.c_str()), c.exists) << c.path;
        EXPECT_EQ(File_IsFile(c.path.c_str()), c.isFile) << c.path;
        EXPECT_EQ(File_GetSize(c.path.c_str()), c.size) << c.path;
    }
}

TEST_F(FileInfoTest, TimesAndDeletion) {
    MakeFile("f", "x");
    const FileTime year2000 = 125911584000000000ull; // 2000-01-01 in 100 ns since 1601
    EXPECT_GT(File_GetLastWriteTime(Path("f").c_str()), year2000);
    EXPECT_GT(File_GetLastAccessTime(Path("f").c_str()), year2000);
    FileTime created = File_GetCreationTime(Path("f").c_str());
    EXPECT_TRUE(created == 0 || created > year2000); // 0 where the file system keeps none
    EXPECT_EQ(File_GetLastWriteTime(Path("missing").c_str()), 0u);
    EXPECT_TRUE(File_Delete(Path("f").c_str()));
    EXPECT_FALSE(File_Exists(Path("f").c_str()));
    EXPECT_FALSE(File_Delete(Path("f").c_str()));
    EXPECT_FALSE(File_Delete(folder_.c_str()));
}

TEST_F(FileInfoTest, SymbolicLinks) {
    MakeFile("target", "x");
    const std::string target = "caf\xC3\xA9-target"; // a two-byte character near the cut
    ASSERT_EQ(symlink(target.c_str(), Path("link").c_str()), 0);
    ASSERT_EQ(symlink(folder_.c_str(), Path("dirlink").c_str()), 0);
    EXPECT_TRUE(File_IsSymbolicLink(Path("link").c_str()));
    EXPECT_TRUE(File_IsSymbolicLink(Path("dirlink").c_str()));
    EXPECT_FALSE(File_IsSymbolicLink(Path("target").c_str()));
    EXPECT_FALSE(File_IsSymbolicLink(folder_.c_str()));
    EXPECT_FALSE(File_IsSymbolicLink(Path("missing").c_str()));

    char out[64];
    EXPECT_STREQ(File_ReadSymbolicLink(out, sizeof(out), Path("link").c_str()), target.c_str());
    char small[5]; // "caf" and the terminator; the two-byte character does not fit whole
    EXPECT_STREQ(File_ReadSymbolicLink(small, sizeof(small), Path("link").c_str()), "caf");
    EXPECT_STREQ(File_ReadSymbolicLink(out, sizeof(out), Path("target").c_str()), "");
}

} // namespace
