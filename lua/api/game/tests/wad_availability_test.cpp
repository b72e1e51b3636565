// The package availability cache against a temporary mount: one entry for two cases of a name,
// the recheck interval with its jitter, a directory that counts as absent, refused names, a full
// cache, and package builds that never fill it.
#include "lua/api/game/wad_availability_cache.h"

#include "filesystem/mount.h"
#include "filesystem/tests/file_test_support.h"
#include "testsupport/small_memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Each test gets its own temporary folder as the mount, so packages can be made and removed on
// disk between two questions and a cached answer told from a fresh look.
class WadAvailabilityTest : public testing::Test {
protected:
    void SetUp() override {
        testsupport::StartSmallMemory();
        std::filesystem::create_directories(Wads());
        // Set before the file system starts, so that package names resolve inside the temporary
        // folder.
        setenv("PUB_PATH", root_.Path().c_str(), 1);
        ASSERT_TRUE(sysStartFileSystem());
        // The cache and the build flag are process-wide, so they are reset both before and after
        // each test.
        WadAvailabilityCache_Reset();
        Package_SetPackageBuild(false);
    }
    void TearDown() override {
        sysStopFileSystem();
        unsetenv("PUB_PATH");
        WadAvailabilityCache_Reset();
        Package_SetPackageBuild(false);
    }
    std::string Wads() const { return root_.Path() + "/exec/wad/PC_LE"; }
    // An empty file is enough, since only its presence is asked. A failed ASSERT here leaves this
    // helper, not the calling test.
    void Make(const std::string& name) {
        FILE* f = std::fopen((Wads() + "/" + name + ".wad").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    void Remove(const std::string& name) { std::filesystem::remove(Wads() + "/" + name + ".wad"); }

    filetest::TempFolder root_;
};

TEST_F(WadAvailabilityTest, LooksAgainOnlyAfterTheIntervalWithItsJitter) {
    Make("WAD_Town");
    const uint32_t j = WadAvailability_Jitter("WAD_Town");
    EXPECT_LT(j, 31u);
    EXPECT_TRUE(WadAvailabilityCache_IsPresentAt("WAD_Town", 100));
    Remove("WAD_Town");
    EXPECT_TRUE(WadAvailabilityCache_IsPresentAt("WAD_Town", 150)) << "no look before 160 + J";
    // The last frame that still trusts the entry: 59 + J frames have passed, one short of the
    // interval.
    EXPECT_TRUE(WadAvailabilityCache_IsPresentAt("WAD_Town", 100 + 59 + j));
    // J is at most 30, so 160 + J never passes 190 and the frame asked is 200.
    EXPECT_FALSE(WadAvailabilityCache_IsPresentAt("WAD_Town", 200 < 160 + j ? 160 + j : 200))
        << "looked again at or after 160 + J";
    ASSERT_EQ(WadAvailabilityCache_Count(), 1u);
    EXPECT_EQ(WadAvailabilityCache_Entries()[0].lookFrame, 200 < 160 + j ? 160 + j : 200);
    // The frame counter's wrap keeps the interval: a look at 0xFFFFFFF0 holds at 10.
    Make("WAD_Wrap");
    EXPECT_TRUE(WadAvailabilityCache_IsPresentAt("WAD_Wrap", 0xFFFFFFF0u));
    Remove("WAD_Wrap");
    // From 0xFFFFFFF0 to 10 is 26 frames in unsigned arithmetic, well inside the interval, so the
    // removed file still counts as present.
    EXPECT_TRUE(WadAvailabilityCache_IsPresentAt("WAD_Wrap", 10));
}

TEST_F(WadAvailabilityTest, CasesShareOneEntryAndTheFirstFormIsStored) {
    Make("WAD_Cave");
    EXPECT_TRUE(WadAvailabilityCache_IsPresentAt("WAD_Cave", 5));
    // One frame later the answer comes from the entry without a look at the disk, so it holds on a
    // case-sensitive file system too.
    EXPECT_TRUE(WadAvailabilityCache_IsPresentAt("wad_CAVE", 6));
    ASSERT_EQ(WadAvailabilityCache_Count(), 1u);
    EXPECT_STREQ(WadAvailabilityCache_Entries()[0].name, "WAD_Cave");
    // The jitter follows the form of each question.
    EXPECT_NE(WadAvailability_Jitter("WAD_Cave"), WadAvailability_Jitter("wad_CAVE"));
}

TEST_F(WadAvailabilityTest, DirectoriesAndRefusedNamesAreAbsent) {
    std::filesystem::create_directories(Wads() + "/WAD_Folder.wad");
    EXPECT_FALSE(WadAvailabilityCache_IsPresentAt("WAD_Folder", 1));
    Make("x");
    // "../PC_LE/x" would lead to the x.wad just made, so only the name check can refuse it. The
    // last name is one character too long.
    const char* const refused[] = {"",   "../PC_LE/x", "a/b", "a\\b",
                                   "..", "x.wad",      "x y", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345" /* 32 */};
    // Not zero: the directory's name is valid, so its absent answer was stored.
    const uint32_t before = WadAvailabilityCache_Count();
    for (const char* name : refused) EXPECT_FALSE(WadAvailabilityCache_IsPresentAt(name, 1)) << name;
    EXPECT_FALSE(WadAvailabilityCache_IsPresentAt(nullptr, 1));
    EXPECT_EQ(WadAvailabilityCache_Count(), before) << "refused names never grow the cache";
    EXPECT_TRUE(WadAvailability_IsValidName("ABCDEFGHIJKLMNOPQRSTUVWXYZ01234")); // 31
}

TEST_F(WadAvailabilityTest, AFullCacheAnswersWithoutStoring) {
    // None of these files exist. Absent answers take entries as well, which is what fills the
    // cache.
    for (uint32_t i = 0; i < kWadAvailabilityCapacity; ++i)
        WadAvailabilityCache_IsPresentAt(("P" + std::to_string(i)).c_str(), 1);
    ASSERT_EQ(WadAvailabilityCache_Count(), kWadAvailabilityCapacity);
    Make("WAD_Late");
    EXPECT_TRUE(WadAvailabilityCache_IsPresentAt("WAD_Late", 2));
    Remove("WAD_Late");
    // One frame after the last question a stored entry would still have said present.
    EXPECT_FALSE(WadAvailabilityCache_IsPresentAt("WAD_Late", 3)) << "not stored: looked at each time";
    EXPECT_EQ(WadAvailabilityCache_Count(), kWadAvailabilityCapacity);
}

TEST_F(WadAvailabilityTest, PackageBuildsNeverFillTheCache) {
    Package_SetPackageBuild(true);
    // No such file exists: a package build answers yes without looking.
    EXPECT_TRUE(Package_IsAvailable("WAD_Nowhere"));
    EXPECT_EQ(WadAvailabilityCache_Count(), 0u);
    Package_SetPackageBuild(false);
    EXPECT_FALSE(Package_IsAvailable("WAD_Nowhere"));
    EXPECT_EQ(WadAvailabilityCache_Count(), 1u);
}

} // namespace
