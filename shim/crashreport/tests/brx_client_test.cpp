// The crash-reporter library, loaded the way the engine loads it: through the library
// holder, from the folder the build puts it in.
#include "core/system/process.h"
#include "shim/crashreport/brx_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Runs a test inside a fresh working folder and returns to the old one afterwards.
class WorkingFolder {
public:
    WorkingFolder() : previous_(fs::current_path()) {
        // Must be a writable array, because mkdtemp replaces the X's in place and returns a
        // pointer to this same buffer, which path_ then copies.
        char pattern[] = "/tmp/wyrm-brx-XXXXXX";
        path_ = mkdtemp(pattern);
        fs::current_path(path_);
    }
    ~WorkingFolder() {
        // Leaves the folder before deleting it, so the process is not left in a working folder
        // that no longer exists.
        fs::current_path(previous_);
        fs::remove_all(path_);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path previous_;
    fs::path path_;
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The type comes from the header's declaration through decltype, so the library's functions are
// called by address without being linked into the test.
template <class F> F Entry(const BrxLibrary& holder, const char* name) {
    return reinterpret_cast<F>(holder.GetProcAddress(name));
}

int g_callbacks = 0;
bool CountCallback() {
    ++g_callbacks;
    return true;
}

TEST(BrxClient, LoadsFromTheBuildFolderAndWritesReports) {
    BrxLibrary holder;
    BrxResult result = holder.LoadFromDirectory(WYRM_BRX_CLIENT_DIR);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_STREQ(result.message, "");
    ASSERT_TRUE(holder.IsLoaded());
    auto start = Entry<decltype(&brx_start_handler)>(holder, "brx_start_handler");
    auto notify = Entry<decltype(&brx_notify_handler)>(holder, "brx_notify_handler");
    auto addRegion = Entry<decltype(&brx_add_memory_region)>(holder, "brx_add_memory_region");
    auto addUserData = Entry<decltype(&brx_add_user_data)>(holder, "brx_add_user_data");
    auto cancel = Entry<decltype(&brx_cancel_handler)>(holder, "brx_cancel_handler");
    ASSERT_TRUE(start && notify && addRegion && addUserData && cancel);
    EXPECT_EQ(holder.GetProcAddress("not_exported"), nullptr);

    WorkingFolder folder;
    // Refused before the callback and the report counter are reached, which is why the later
    // checks expect one callback and report number 1.
    EXPECT_EQ(notify(nullptr), 0); // not started
    const char* const attachments[] = {"./settings.ini", ""};
    auto startIn = [&](const char* dump) {
        return start(".", dump, "", "en_US", "Wyrmfall", "./exec/PC_ICON_256.png", attachments, 0, 0, 0, 0,
                     &CountCallback, 0, 40);
    };
    // Rejected before any state changes, so the next start begins afresh.
    EXPECT_EQ(startIn(""), 0); // no dump folder
    ASSERT_EQ(startIn("dumps"), 1);
    EXPECT_TRUE(fs::is_directory("dumps"));
    EXPECT_EQ(addUserData("tb_build", "1.0.0"), 1);
    EXPECT_EQ(addUserData("tb_build", "1.0.1"), 1); // replaced, not repeated
    EXPECT_EQ(addUserData("", "x"), 0);
    // One byte too long: 63 characters plus the terminator fill the key field.
    EXPECT_EQ(addUserData(std::string(64, 'k').c_str(), "x"), 0);
    const char region[] = "structured data";
    // sizeof counts the terminating zero, so 16 bytes are registered and the comparison below
    // expects all 16. The array must stay alive until notify reads it.
    EXPECT_EQ(addRegion(region, sizeof(region)), 1);
    EXPECT_EQ(addRegion(nullptr, 4), 0);
    ASSERT_EQ(notify(nullptr), 1);
    EXPECT_EQ(g_callbacks, 1);

    // Rebuilds the report's name from this process's id and the counter's first value.
    const std::string prefix = "report-" + std::to_string(getpid()) + "-1";
    const std::string report = ReadAll(fs::path("dumps") / (prefix + ".txt"));
    EXPECT_EQ(fs::status(fs::path("dumps") / (prefix + ".txt")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(report.find("pid " + std::to_string(getpid()) + "\n"), std::string::npos);
    EXPECT_NE(report.find("user_data tb_build=1.0.1\n"), std::string::npos);
    // The replaced value must be gone from the report, not merely followed by the new one.
    EXPECT_EQ(report.find("1.0.0"), std::string::npos);
    EXPECT_NE(report.find(prefix + "-region0.bin"), std::string::npos);
    EXPECT_EQ(ReadAll(fs::path("dumps") / (prefix + "-region0.bin")), std::string(region, sizeof(region)));

    EXPECT_EQ(cancel(), 1);
    EXPECT_EQ(notify(nullptr), 0);
    // The first cancel cleared the started state, so a second one reports that nothing was
    // running.
    EXPECT_EQ(cancel(), 0);
}

TEST(BrxClient, RelativeFoldersAreTakenFromTheExecutableNotTheWorkingFolder) {
    const fs::path executableFolder = fs::path(Process_GetImagePath(nullptr)).parent_path();
    // Worked out before the working folder changes, because fs::relative resolves relative input
    // against the current one.
    const fs::path relative = fs::relative(WYRM_BRX_CLIENT_DIR, executableFolder);
    WorkingFolder folder;
    // A library planted in the working folder is never picked up.
    fs::create_directory("exec");
    // The working folder has already changed here, so the build folder's path has to be absolute
    // for this copy to find its source.
    fs::copy_file(fs::path(WYRM_BRX_CLIENT_DIR) / "libbrx-client.so", "exec/libbrx-client.so");
    BrxLibrary planted;
    // "exec" exists with the library in it under the working folder, so a lookup starting there
    // would succeed; the expected failure shows that the search starts elsewhere.
    BrxResult result = planted.LoadFromDirectory("exec");
    EXPECT_FALSE(result.ok);
    EXPECT_STREQ(result.message, "LoadLibrary() failed to load 'brx-client.dll'");
    EXPECT_FALSE(planted.IsLoaded());

    BrxLibrary holder;
    // The counterpart: this path leads to the library only from the executable's folder, and it
    // loads although the working folder is a different one.
    result = holder.LoadFromDirectory(relative.c_str());
    EXPECT_TRUE(result.ok) << relative << ": " << result.message;
    holder.Release(); // kept loaded: nothing happens
    EXPECT_TRUE(holder.IsLoaded());
}

} // namespace
