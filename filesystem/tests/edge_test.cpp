// Limits taken exactly and refused one past, and ".." checks that see both separators. Outputs
// are heap buffers of the exact size, so that a write past the end is an AddressSanitizer report.
#include "filesystem/host_path.h"
#include "filesystem/ini_reader.h"
#include "filesystem/mount.h"
#include "filesystem/resource_path.h"
#include "filesystem/sys_file_mem.h"

#include "core/text/string_hash.h"
#include "file_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using filetest::FileSystemTest;
using filetest::WriteBytes;

// Runs `fill` into a buffer of exactly `size` bytes; its text when it answered true, else
// "<refused>" after checking that the buffer was left empty.
std::string Into(size_t size, const std::function<bool(char*, size_t)>& fill) {
    auto out = std::make_unique<char[]>(size);
    std::memset(out.get(), '#', size);
    if (!fill(out.get(), size)) {
        EXPECT_EQ(out[0], '\0') << "a refused output is left empty";
        return "<refused>";
    }
    return std::string(out.get());
}

const std::string g_longestMemFileName(kMemFileNameMax, 'm');

const void* FindLongestBlob(uint64_t hash) {
    static const uint8_t blob[] = {1, 0, 0, 0, 'x'};
    return hash == StringHash64NoCase(("FILE_" + g_longestMemFileName).c_str()) ? blob : nullptr;
}

int KeepSettingLength(void* user, const char*, const char*, const char* value) {
    *static_cast<size_t*>(user) = std::strlen(value);
    return 1;
}

using FileEdges = FileSystemTest;

TEST_F(FileEdges, EachLimitTakesItsLastAndRefusesOneMore) {
    Start();
    const std::string root = root_.Path();
    WriteBytes(root_ / "exec/Found.txt", "x");

    // Outputs that a conversion fills exactly: the whole text with its NUL fits, one byte less
    // is refused and never cut.
    struct Output {
        const char* what;
        std::string expected;
        std::function<bool(char*, size_t)> fill;
    };
    const std::string found = root + "/exec/Found.txt";
    const std::vector<Output> outputs = {
        {"separators converted and collapsed", "a/b/c/",
         [](char* out, size_t size) { return HostPath_FromEngine(out, size, "a\\\\b//c\\/"); }},
        {"a built host path", root + "/exec/boot-options.json",
         [](char* out, size_t size) { return sysBuildHostPath(out, size, "exec", "boot-options.json", ""); }},
        {"a host-absolute name", "/srv/shots/one.png",
         [](char* out, size_t size) { return sysBuildHostPath(out, size, "", "/srv\\shots/one", ".png"); }},
        {"a resource path", root + "/exec/wad/PC_LE/R_Name.wad",
         [](char* out, size_t size) { return wadBuildResourcePath("R_Name", out, size, kWRK_Wad); }},
        {"a plain host path", "/srv/shots/one.png",
         [](char* out, size_t size) { return wadBuildPlainPath(out, size, "/srv/shots/one.png"); }},
        {"a path found ignoring case", found,
         [&](char* out, size_t size) {
             return HostPath_FindNoCase(out, size, (root + "/EXEC/found.TXT").c_str());
         }},
        {"a path to create", root + "/exec/new.txt",
         [&](char* out, size_t size) {
             return HostPath_ResolveForCreate(out, size, (root + "/Exec/new.txt").c_str());
         }},
    };
    for (const Output& o : outputs) {
        EXPECT_EQ(Into(o.expected.size() + 1, o.fill), o.expected) << o.what;
        EXPECT_EQ(Into(o.expected.size(), o.fill), "<refused>") << o.what;
    }

    // The longest host path Linux takes is built whole; one character more is refused.
    const std::string longest = "/" + std::string(kMountPathSize - 2, 'p');
    for (size_t extra : {0, 1}) {
        const std::string name = longest + std::string(extra, 'p');
        const std::string built = Into(kMountPathSize + 8, [&](char* out, size_t size) {
            return sysBuildHostPath(out, size, "", name.c_str(), "");
        });
        EXPECT_EQ(built, extra == 0 ? longest : "<refused>") << name.size() << " characters";
    }

    // A file path of PATH_MAX - 1 characters reaches the system (which finds no such file); one
    // more is refused before it is queued.
    for (size_t extra : {0, 1}) {
        std::string path = "/nonexistent";
        while (path.size() < kMountPathSize - 1) path += "/" + std::string(100, 'd');
        path.resize(kMountPathSize - 1 + extra, 'd');
        sysFile file;
        EXPECT_FALSE(file.OpenPath(path.c_str(), kSysFileSynchronous, kAsyncFileDefaultQueue));
        EXPECT_EQ(file.error, extra == 0 ? ENOENT : ENAMETOOLONG) << path.size() << " characters";
    }

    // An embedded file's name of 58 characters is looked up; 59 is refused, not cut to the 58.
    MemFile_SetLookup(&FindLongestBlob);
    sysFileMem memFile;
    MemFile_Find(&memFile, g_longestMemFileName.c_str());
    EXPECT_NE(memFile.data, nullptr);
    MemFile_Find(&memFile, (g_longestMemFileName + "m").c_str());
    EXPECT_EQ(memFile.data, nullptr);
    MemFile_SetLookup(nullptr);

    // Overlays are numbered 1 to 8; the table ends with the eighth.
    auto table = std::make_unique<sysMountTable>();
    EXPECT_EQ(sysMountConfigHandler(table.get(), "", "overlay8type", "OPAQUE"), 1);
    EXPECT_EQ(table->overlays[kMountOverlayCount - 1].type, kMOT_Opaque);
    EXPECT_EQ(sysMountConfigHandler(table.get(), "", "overlay9type", "OPAQUE"), 0);
    EXPECT_EQ(sysMountConfigHandler(table.get(), "", "overlay9src", "/host/srv"), 0);

    // An INI line of 300 characters is read; 301 fail as a whole.
    for (size_t extra : {0, 1}) {
        const std::string line = "name=" + std::string(kIniMaxLine - 5 + extra, 'v');
        size_t valueLength = 0;
        EXPECT_EQ(Ini_ParseText(line.data(), line.size(), &KeepSettingLength, &valueLength),
                  extra == 0 ? 0 : 1);
        EXPECT_EQ(valueLength, extra == 0 ? kIniMaxLine - 5u : 0u) << line.size() << " characters";
    }
}

TEST_F(FileEdges, ParentComponentsAreSeenWithEitherSeparator) {
    const struct {
        const char* path;
        bool parent;
    } checks[] = {
        {"..", true},        {"../a", true},     {"..\\a", true},   {"a/..", true},    {"a\\..", true},
        {"a/../b", true},    {"a\\..\\b", true}, {"a/..\\b", true}, {"a\\../b", true}, {"/srv\\..", true},
        {"\\\\..\\x", true}, {"...", false},     {"a..", false},    {"..a", false},    {"a/..b", false},
        {"a\\b..", false},   {".", false},       {"", false},       {"a/.\\b", false},
    };
    for (const auto& c : checks) EXPECT_EQ(HostPath_HasParentComponent(c.path), c.parent) << c.path;

    // Under a host-absolute folder the path is only converted, never checked again: the first
    // check must see both separators.
    Start();
    const std::string folder = root_.Path() + "/exec";
    const struct {
        std::string folder;
        const char* name;
        const char* suffix;
    } refused[] = {
        {folder, "..\\..\\etc\\passwd", ""}, {folder, "../../etc/passwd", ""}, {folder, "a\\..\\..\\x", ""},
        {folder, "a/..\\..\\x", ""},         {folder, "x", "\\..\\..\\y"},     {folder + "\\..\\..", "x", ""},
        {folder + "/../..", "x", ""},        {"", "/srv\\..\\etc", ""},        {"", "/srv/../etc", ""},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(Into(kMountPathSize,
                       [&](char* out, size_t size) {
                           return sysBuildHostPath(out, size, r.folder.c_str(), r.name, r.suffix);
                       }),
                  "<refused>")
            << r.folder << " | " << r.name << " | " << r.suffix;
    }
    for (const char* name : {"/srv\\..\\etc", "/srv/../etc", "/host/srv\\..\\etc", "a\\..\\..\\b"}) {
        EXPECT_EQ(
            Into(kMountPathSize, [&](char* out, size_t size) { return wadBuildPlainPath(out, size, name); }),
            "<refused>")
            << name;
        EXPECT_EQ(
            Into(kMountPathSize,
                 [&](char* out, size_t size) { return wadBuildResourcePath(name, out, size, kWRK_Wad); }),
            "<refused>")
            << name;
    }
    // Mount paths and overlay destinations in either form.
    for (const char* mountPath : {"/app0/exec\\..\\..\\etc", "/app0/exec/..\\x", "/app0\\..\\x"}) {
        char resolved[kMountPathSize] = "unchanged";
        EXPECT_FALSE(sysResolveHostPath(resolved, mountPath)) << mountPath;
        EXPECT_STREQ(resolved, "") << mountPath;
    }
    sysMountTable table{};
    EXPECT_EQ(sysMountConfigHandler(&table, "", "overlay1dst", "/app0/a\\..\\..\\b\\"), 0);
    EXPECT_STREQ(table.overlays[0].prefix, "");
}

} // namespace
