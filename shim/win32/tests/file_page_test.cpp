/*
 * Checks the file calls and the page calls against the real system. The file tests build links,
 * pipes and folders in a temporary folder, then compare attributes, reparse data and errors with
 * what stat and readback show. The opening tests go through a table of refused and accepted cases
 * and verify that a refusal left the contents alone. The page test maps three pages and follows
 * their protection until they are unmapped.
 */
#include "shim/win32/file_attributes.h"
#include "shim/win32/page_protection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace win32;

// Owns a fresh folder for one test. The destructor removes it with its contents, also when a
// failed ASSERT leaves the test early.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/wyrm-win32-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempFolder() { std::system(("rm -rf " + path_).c_str()); }
    std::string operator/(const char* name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// ASSERT returns from this helper only; the calling test carries on with the failure recorded.
void WriteFile(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

TEST(Win32Files, AttributesTimesAndSizes) {
    TempFolder folder;
    const std::string file = folder / "data.bin";
    WriteFile(file, "hello");
    EXPECT_EQ(GetFileAttributesA(file.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_NE(GetFileAttributesA(folder.Path().c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesA((folder / "missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // Backslashes are the engine's separators.
    std::string backslashed = file;
    // Turns every slash, including the leading one, so the query below succeeds only if the path
    // is converted back.
    for (char& c : backslashed) c = c == '/' ? '\\' : c;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExA(backslashed.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    struct stat info;
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    uint64_t written =
        (uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
    EXPECT_EQ(written, FileTimeFromUnix(info.st_mtim.tv_sec, static_cast<uint32_t>(info.st_mtim.tv_nsec)));

    EXPECT_EQ(FileTimeFromUnix(0, 0), 116444736000000000ull); // 1970-01-01 in 1601 time
    // One second adds 10,000,000 ticks, and 999 ns is cut down to 9 whole ticks of 100 ns, not
    // rounded to 10.
    EXPECT_EQ(FileTimeFromUnix(1, 999), 116444736010000009ull);

    // A folder is refused with access denied and stays in place; only files can be deleted this
    // way.
    EXPECT_FALSE(DeleteFileA(folder.Path().c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(DeleteFileA(file.c_str()));
    EXPECT_FALSE(DeleteFileA(file.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Win32Files, SymbolicLinksGiveReparseData) {
    TempFolder folder;
    WriteFile(folder / "target.txt", "x");
    // The link text is relative, which is what the SYMLINK_FLAG_RELATIVE check below depends on.
    // The second link holds an absolute path to a folder.
    ASSERT_EQ(symlink("target.txt", (folder / "link").c_str()), 0);
    ASSERT_EQ(symlink(folder.Path().c_str(), (folder / "dirlink").c_str()), 0);

    DWORD attributes = GetFileAttributesA((folder / "link").c_str());
    EXPECT_NE(attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // The directory bit follows the link's target, while the reparse bit describes the link
    // itself.
    EXPECT_NE(GetFileAttributesA((folder / "dirlink").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);

    // The buffer is read through a REPARSE_DATA_BUFFER pointer, so it needs suitable alignment.
    alignas(8) unsigned char buffer[1024];
    DWORD returned = 0;
    ASSERT_TRUE(QueryReparsePointA((folder / "link").c_str(), buffer, sizeof(buffer), &returned));
    const auto* data = reinterpret_cast<const REPARSE_DATA_BUFFER*>(buffer);
    EXPECT_EQ(data->ReparseTag, IO_REPARSE_TAG_SYMLINK);
    EXPECT_EQ(data->Flags, SYMLINK_FLAG_RELATIVE);
    EXPECT_EQ(data->PrintNameLength, 20u); // "target.txt" in UTF-16
    // Offset and length are counted in bytes while PathBuffer holds 16-bit units, hence the
    // halving: 20 bytes are 10 characters.
    std::u16string printName(data->PathBuffer + data->PrintNameOffset / 2, data->PrintNameLength / 2);
    EXPECT_EQ(printName, u"target.txt");
    EXPECT_EQ(returned, kReparseHeaderSize + 40u);

    // 30 bytes cannot hold the header and the 40 bytes of names, so the call must fail instead of
    // cutting the name short.
    EXPECT_FALSE(QueryReparsePointA((folder / "link").c_str(), buffer, 30, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_FALSE(QueryReparsePointA((folder / "target.txt").c_str(), buffer, sizeof(buffer), &returned));
    EXPECT_EQ(GetLastError(), ERROR_NOT_A_REPARSE_POINT);
}

std::string ReadFile(const std::string& path) {
    std::string bytes;
    const int fd = open(path.c_str(), O_RDONLY);
    char chunk[256];
    // The descriptor is tested first, so a failed open skips read and yields an empty string, the
    // same result as an empty file.
    for (ssize_t n; fd >= 0 && (n = read(fd, chunk, sizeof chunk)) > 0;)
        bytes.append(chunk, static_cast<size_t>(n));
    if (fd >= 0) close(fd);
    return bytes;
}

TEST(Win32Files, SafeOpensRefuseWhatIsNotARegularFileOfItsOwnWithoutWaiting) {
    TempFolder folder;
    WriteFile(folder / "file.txt", "file");
    WriteFile(folder / "outside.txt", "kept");
    ASSERT_EQ(mkdir((folder / "folder").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink((folder / "outside.txt").c_str(), (folder / "symlink").c_str()), 0);
    ASSERT_EQ(link((folder / "outside.txt").c_str(), (folder / "hardlink").c_str()), 0);
    ASSERT_EQ(symlink((folder / "folder").c_str(), (folder / "linked-folder").c_str()), 0);
    WriteFile(folder / "folder/inside.txt", "inside");
    // One open and its expected outcome. type is the S_IFMT part reported through the last
    // argument; it is 0 where the open failed without finding out the type.
    struct Row {
        const char* name;
        int flags;
        unsigned rules;
        int error; // 0: opened
        unsigned type;
    };
    // O_TRUNC makes a wrong open visible: outside.txt or inside.txt would lose its contents, which
    // is checked after the loop.
    constexpr int kWrite = O_WRONLY | O_TRUNC;
    const Row rows[] = {
        {"file.txt", O_RDONLY, kOpenSoleLink | kOpenFolderNoLink, 0, S_IFREG},
        {"folder", O_RDONLY, 0, EISDIR, S_IFDIR},
        {"pipe", O_RDONLY, 0, EINVAL, S_IFIFO},
        {"pipe", O_WRONLY, 0, EINVAL, S_IFIFO}, // no reader: refused, not waited on
        {"symlink", kWrite | O_NOFOLLOW, 0, ELOOP, 0},
        {"hardlink", kWrite, kOpenSoleLink, EMLINK, S_IFREG},
        {"hardlink", O_RDONLY, 0, 0, S_IFREG},
        {"linked-folder/inside.txt", kWrite, kOpenFolderNoLink, ELOOP, 0},
        {"linked-folder/inside.txt", O_RDONLY, 0, 0, S_IFREG},
        {"missing", O_RDONLY, 0, ENOENT, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.flags));
        // The value 1 has no S_IFMT bits, so rows with type 0 pass whether the call clears it or
        // leaves it alone.
        unsigned found = 1;
        errno = 0;
        const int fd = OpenRegularFile((folder / row.name).c_str(), row.flags, row.rules, &found);
        // errno counts only when no descriptor came back; a success is mapped to 0 to match the
        // table.
        EXPECT_EQ(fd >= 0 ? 0 : errno, row.error);
        EXPECT_EQ(found & S_IFMT, row.type);
        if (fd >= 0) {
            EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "blocking again";
            // The descriptor must not be inherited by a program started with exec.
            EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            close(fd);
        }
    }
    EXPECT_EQ(ReadFile(folder / "outside.txt"), "kept") << "a refused open truncates nothing";
    EXPECT_EQ(ReadFile(folder / "folder/inside.txt"), "inside");
    // The same flags on an ordinary file with a single link do truncate it, so the refusals above
    // are not just a missing truncation.
    const int truncated = OpenRegularFile((folder / "file.txt").c_str(), kWrite, kOpenSoleLink);
    ASSERT_GE(truncated, 0);
    close(truncated);
    EXPECT_EQ(ReadFile(folder / "file.txt"), "");

    // A fresh file replaces whatever stale entry had the name and never writes through it.
    for (const char* name : {"symlink", "hardlink", "pipe", "file.txt", "new"}) {
        SCOPED_TRACE(name);
        // The entries are those left by the table above. Writing through the symlink or the hard
        // link would change outside.txt, and opening the pipe for writing would wait for a reader.
        const int fd = CreateFreshFile((folder / name).c_str(), 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "new", 3), 3);
        close(fd);
        struct stat info {};
        ASSERT_EQ(lstat((folder / name).c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        // A link count of 1 shows that the name now belongs to a new file; the old hard link would
        // still count 2.
        EXPECT_EQ(info.st_nlink, 1u);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(ReadFile(folder / name), "new");
    }
    EXPECT_EQ(ReadFile(folder / "outside.txt"), "kept");
    errno = 0;
    // A folder is the one kind of entry here that is not replaced, and errno says why.
    EXPECT_EQ(CreateFreshFile((folder / "folder").c_str(), 0600), -1);
    EXPECT_EQ(errno, EISDIR);
}

TEST(Win32Pages, QueryAndProtectWholePages) {
    const size_t page = PageSize();
    auto* block = static_cast<char*>(
        mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(block, MAP_FAILED);
    MEMORY_BASIC_INFORMATION info{};
    // An address 10 bytes into the second page must be rounded down to that page's start.
    ASSERT_EQ(VirtualQuery(block + page + 10, &info, sizeof(info)), sizeof(info));
    EXPECT_EQ(info.BaseAddress, block + page);
    EXPECT_EQ(info.State, MEM_COMMIT);
    EXPECT_EQ(info.Protect, PAGE_READWRITE);
    // Pages two and three share a protection, so the region has at least both. It is only a lower
    // bound because a neighbouring mapping with the same protection may be joined to it.
    EXPECT_GE(info.RegionSize, 2 * page);

    // A range inside one page protects the whole page, and only it.
    DWORD previous = 0;
    ASSERT_TRUE(VirtualProtect(block + page + 100, 10, PAGE_READONLY, &previous));
    EXPECT_EQ(previous, PAGE_READWRITE);
    ASSERT_EQ(VirtualQuery(block + page, &info, sizeof(info)), sizeof(info));
    EXPECT_EQ(info.Protect, PAGE_READONLY);
    // Now exact: the pages on both sides are still read-write, so the read-only region is a single
    // page.
    EXPECT_EQ(info.RegionSize, page);
    ASSERT_EQ(VirtualQuery(block, &info, sizeof(info)), sizeof(info));
    EXPECT_EQ(info.Protect, PAGE_READWRITE);

    // Each refusal has its own cause: an unsupported guard flag, an empty range, and no place for
    // the previous protection.
    EXPECT_FALSE(VirtualProtect(block, page, PAGE_READWRITE | PAGE_GUARD, &previous));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(VirtualProtect(block, 0, PAGE_READWRITE, &previous));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(VirtualProtect(block, page, PAGE_READWRITE, nullptr));

    ASSERT_EQ(munmap(block, 3 * page), 0);
    // Querying an unmapped address still succeeds and reports MEM_FREE, whereas changing its
    // protection fails.
    ASSERT_EQ(VirtualQuery(block + page, &info, sizeof(info)), sizeof(info));
    EXPECT_EQ(info.State, MEM_FREE);
    EXPECT_FALSE(VirtualProtect(block, page, PAGE_READWRITE, &previous));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
}

} // namespace
