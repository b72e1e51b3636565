/*
 * Checks the file layer that wraps C streams in entries of a fixed table. Writing goes to a
 * temporary file that replaces the target at the close, while reading works on the file directly.
 * An opened entry has to be given back by a close, an abandon or a forget, because the table is
 * shared and leaked entries would use up its room. Failed opens return null and leave the reason
 * in errno, which the tests read before other calls can change it.
 */
#include "filesystem/file_helpers.h"
#include "filesystem/os_file.h"

#include "file_test_support.h"
#include "testsupport/log_capture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

using filetest::FilesIn;
using filetest::ReadBytes;
using filetest::TempFolder;
using filetest::WriteBytes;

// Opening a named pipe normally waits for the other end, which never comes here. The open
// therefore runs inside ReturnsOnItsOwn(), so that a blocking open shows up as a failed check.
TEST(OSFile, OnlyRegularFilesOpenAndAPipeNeverBlocks) {
    TempFolder folder;
    const std::string fifo = folder / "named.pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(folder / "folder.wad");
    // Directories report EISDIR, while pipes and devices report EINVAL. The error and the logged
    // text are both checked, because EINVAL alone does not tell what was found.
    const struct {
        std::string path;
        const char* mode;
        int error;
        const char* said;
    } cases[] = {
        {fifo, "rb", EINVAL, "is a named pipe"},
        {fifo, "r+b", EINVAL, "is a named pipe"},
        {fifo, "ab", EINVAL, "is a named pipe"}, // no reader: refused by the open itself, and said
        {folder / "folder.wad", "rb", EISDIR, "is a directory"},
        {"/dev/null", "rb", EINVAL, "is a character device"},
    };
    for (const auto& c : cases) {
        testsupport::LogCapture log;
        OSFileEntry* entry = nullptr;
        int error = 0;
        EXPECT_TRUE(filetest::ReturnsOnItsOwn(fifo,
                                              [&] {
                                                  entry = OSFile_Open(c.path.c_str(), c.mode, 0);
                                                  // Copied right after the open, since later library
                                                  // calls may overwrite errno.
                                                  error = errno;
                                              }))
            << c.path << " " << c.mode;
        EXPECT_EQ(entry, nullptr) << c.path << " " << c.mode;
        // If an open succeeds against expectation, its entry still goes back, so one failed check
        // does not spill over into later tests.
        if (entry != nullptr) OSFile_Close(entry, 0);
        EXPECT_EQ(error, c.error) << c.path << " " << c.mode;
        if (c.said != nullptr) {
            EXPECT_TRUE(log.Contains(c.said)) << log.All();
        }
    }
}

TEST(OSFile, WritesReplaceTheTargetOnlyAtTheClose) {
    TempFolder folder;
    const std::string target = folder / "save.dat";
    WriteBytes(target, "old content");

    OSFileEntry* file = OSFile_Open(target.c_str(), "wb", 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(OSFile_Write(file, "new", 3), 3u);
    // Until the close, anyone who reads the target sees the old content whole. The new bytes are
    // in the temporary file beside it.
    EXPECT_EQ(ReadBytes(target), "old content");
    EXPECT_EQ(FilesIn(folder.Path()), 2u); // the target and its temporary file
    EXPECT_TRUE(OSFile_Close(file, 0));
    EXPECT_EQ(ReadBytes(target), "new");
    EXPECT_EQ(FilesIn(folder.Path()), 1u);

    // An abandoned write leaves nothing behind.
    file = OSFile_Open(target.c_str(), "wb", 0);
    ASSERT_NE(file, nullptr);
    OSFile_Write(file, "lost", 4);
    EXPECT_TRUE(OSFile_Abandon(file));
    EXPECT_EQ(ReadBytes(target), "new");
    EXPECT_EQ(FilesIn(folder.Path()), 1u);
}

TEST(OSFile, ReadAtLeavesThePositionAndRefusesWritingFiles) {
    TempFolder folder;
    const std::string path = folder / "data.bin";
    WriteBytes(path, "0123456789");
    OSFileEntry* file = OSFile_Open(path.c_str(), "rb", 0);
    ASSERT_NE(file, nullptr);
    // Moves off the start, so that a ReadAt that disturbed the position would show in the Tell and
    // Read below.
    ASSERT_TRUE(OSFile_Seek(file, 2, 0));
    char buffer[8] = {};
    uint64_t bytes = 99;
    // Offset 6 and three bytes give the digits 6, 7 and 8.
    ASSERT_TRUE(OSFile_ReadAt(file, 6, buffer, 3, &bytes));
    EXPECT_EQ(bytes, 3u);
    EXPECT_EQ(std::string(buffer, 3), "678");
    ASSERT_TRUE(OSFile_ReadAt(file, 8, buffer, 8, &bytes)); // short at the end
    EXPECT_EQ(bytes, 2u);
    // Starting past the end is a success with no bytes. Callers have to look at the count, not
    // just at the result.
    ASSERT_TRUE(OSFile_ReadAt(file, 20, buffer, 8, &bytes));
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(OSFile_Tell(file), 2);
    EXPECT_EQ(OSFile_Read(file, buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "23");
    EXPECT_TRUE(OSFile_Close(file, 0));

    file = OSFile_Open((folder / "out.bin").c_str(), "wb", 0);
    ASSERT_NE(file, nullptr);
    // A file open for writing is refused, and the count is set to 0 so that the 2 or 3 of an
    // earlier call cannot be taken for a result.
    EXPECT_FALSE(OSFile_ReadAt(file, 0, buffer, 1, &bytes));
    EXPECT_EQ(bytes, 0u);
    EXPECT_TRUE(OSFile_Abandon(file));
}

TEST(OSFile, AnOpenStreamIsFoundByItsCStreamAndItsEntryCanBeForgotten) {
    TempFolder folder;
    const std::string path = folder / "plain.dat";
    WriteBytes(path, "bytes");
    OSFileEntry* file = OSFile_Open(path.c_str(), "rb", 0);
    ASSERT_NE(file, nullptr);
    // Kept apart, because the entry is given up below while the stream lives on.
    FILE* stream = file->file;
    EXPECT_EQ(OSFile_FindByStream(stream), file);
    EXPECT_EQ(OSFile_FindByStream(nullptr), nullptr);
    // Counts are compared with this value and not with zero, as other entries may be open in the
    // process.
    const int32_t open = OSFile_OpenCount();
    // Forgetting frees the entry without closing the stream, so the duty to close it passes to the
    // caller. A second attempt finds no entry and fails.
    ASSERT_TRUE(OSFile_ForgetStream(stream));
    EXPECT_EQ(OSFile_OpenCount(), open - 1) << "the entry is free again";
    EXPECT_EQ(OSFile_FindByStream(stream), nullptr);
    EXPECT_FALSE(OSFile_ForgetStream(stream));
    std::fclose(stream); // the caller's own
}

TEST(OSFile, AFailedReplaceKeepsTheOldTargetAndTheNewBytes) {
    TempFolder folder;
    const std::string target = folder / "busy";
    std::filesystem::create_directory(target); // a folder cannot be replaced by a file
    OSFileEntry* file = OSFile_Open(target.c_str(), "wb", 0);
    ASSERT_NE(file, nullptr);
    OSFile_Write(file, "kept", 4);
    // The replacement happens here, so this is where its failure is reported. A caller that
    // ignores the result of a close after writing would not notice it.
    EXPECT_FALSE(OSFile_Close(file, 0));
    EXPECT_TRUE(std::filesystem::is_directory(target));
    std::string temporary;
    // The name of the temporary file is not known to the caller, so it is found as the one entry
    // that is not the target.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        if (entry.path() != target) temporary = entry.path();
    ASSERT_FALSE(temporary.empty());
    EXPECT_EQ(ReadBytes(temporary), "kept");
}

TEST(OSFile, TemporaryFileInTempFolderIsCopiedAcrossFileSystems) {
    TempFolder folder;
    // Must be a writable array, because mkdtemp() puts the final name in place of the X
    // characters.
    char pattern[] = "/dev/shm/wyrm-temp-XXXXXX";
    if (mkdtemp(pattern) == nullptr) GTEST_SKIP() << "no /dev/shm";
    const std::string temp = pattern;
    struct stat a, b;
    stat(temp.c_str(), &a);
    stat(folder.Path().c_str(), &b);
    // A rename works within one file system only. On a shared one the copy would never be needed,
    // and the test would prove nothing.
    if (a.st_dev == b.st_dev) {
        std::filesystem::remove_all(temp);
        GTEST_SKIP() << "/dev/shm and /tmp are one file system here";
    }
    const char* previous = std::getenv("TEMP");
    // Copied, because the pointer from getenv() may stop being valid once setenv() changes the
    // variable.
    std::string saved = previous != nullptr ? previous : "";
    setenv("TEMP", temp.c_str(), 1);

    const std::string target = folder / "settings.ini";
    OSFileEntry* file = OSFile_Open(target.c_str(), "wb", kOSFileTempFolder);
    ASSERT_NE(file, nullptr);
    // The flag places the temporary file in TEMP and not beside the target.
    EXPECT_EQ(FilesIn(temp), 1u);
    OSFile_Write(file, "[Settings]\n", 11);
    EXPECT_TRUE(OSFile_Close(file, 0));
    EXPECT_EQ(ReadBytes(target), "[Settings]\n");
    EXPECT_EQ(FilesIn(temp), 0u);
    EXPECT_EQ(FilesIn(folder.Path()), 1u);

    // The environment belongs to the whole process, so the old value is put back, or the variable
    // removed if there was none.
    if (previous != nullptr)
        setenv("TEMP", saved.c_str(), 1);
    else
        unsetenv("TEMP");
    std::filesystem::remove_all(temp);
}

TEST(OSFile, OpensIgnoreCaseAndWritesReplaceTheFileThatIsThere) {
    TempFolder folder;
    WriteBytes(folder / "Exec/Wad/Data.BIN", "bytes");
    const std::string asked = folder / "exec/wad/data.bin";
    OSFileEntry* file = OSFile_Open(asked.c_str(), "rb", 0);
    ASSERT_NE(file, nullptr);
    char buffer[8] = {};
    EXPECT_EQ(OSFile_Read(file, buffer, sizeof buffer), 5u); // a plain read answers what arrived
    EXPECT_STREQ(buffer, "bytes");
    EXPECT_TRUE(OSFile_Close(file, 0));

    EXPECT_TRUE(File_WriteText(asked.c_str(), "other"));
    // The asked spelling differs from the one on disk. The write has to find the existing file
    // first, or a second one would appear beside it and later opens that ignore case could find
    // either.
    EXPECT_EQ(ReadBytes(folder / "Exec/Wad/Data.BIN"), "other");
    EXPECT_EQ(FilesIn(folder / "Exec/Wad"), 1u);

    EXPECT_EQ(OSFile_Open((folder / "exec/none.bin").c_str(), "rb", 0), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST(OSFile, TheTableHoldsFiveHundredTwelveFiles) {
    TempFolder folder;
    WriteBytes(folder / "one", "1");
    const std::string path = folder / "one";
    // The loop fills just the entries that are free now, so files left open elsewhere do not upset
    // the count.
    const int32_t before = OSFile_OpenCount();
    std::vector<OSFileEntry*> files;
    for (int32_t i = before; i < kOSFileTableSize; ++i) {
        OSFileEntry* file = OSFile_Open(path.c_str(), "rb", 0);
        ASSERT_NE(file, nullptr) << i;
        files.push_back(file);
    }
    EXPECT_EQ(OSFile_Open(path.c_str(), "rb", 0), nullptr);
    EXPECT_EQ(errno, EMFILE);
    // A write that finds no entry creates no temporary file either.
    EXPECT_EQ(OSFile_Open((folder / "new").c_str(), "wb", 0), nullptr);
    EXPECT_EQ(FilesIn(folder.Path()), 1u);
    // Until these are closed, no other open in the process can succeed.
    for (OSFileEntry* file : files) EXPECT_TRUE(OSFile_Close(file, 0));
    EXPECT_EQ(OSFile_OpenCount(), before);
}

TEST(FileHelpers, ReadAllNeedsRoomAndWritesAreWhole) {
    TempFolder folder;
    const std::string path = folder / "text.txt";
    EXPECT_TRUE(File_WriteBuffer(path.c_str(), "0123456789", 10));
    char buffer[16] = {};
    EXPECT_FALSE(File_ReadAll(path.c_str(), buffer, 10)); // the length must be below the capacity
    // Eleven is the smallest capacity that passes: ten bytes of content and one more for the
    // terminator.
    EXPECT_TRUE(File_ReadAll(path.c_str(), buffer, 11));
    EXPECT_STREQ(buffer, "0123456789");
    EXPECT_FALSE(File_ReadAll((folder / "missing").c_str(), buffer, sizeof buffer));
    // Parent folders are not created, so the write fails.
    EXPECT_FALSE(File_WriteText((folder / "no/folder/file").c_str(), "x"));
}

} // namespace
