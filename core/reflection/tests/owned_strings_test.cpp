#include "core/reflection/owned_strings.h"

#include "core/threads/thread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace owned_strings {
namespace {

const char* Stored(const void* storage) {
    const char* text;
    std::memcpy(&text, storage, sizeof(text));
    return text;
}

struct Record {
    const char* name = nullptr;
    const char* other = nullptr;
};

// Under AddressSanitizer a wrong free in these tests stops the binary.
TEST(OwnedStrings, SettingTwiceFreesTheFirstCopyOnly) {
    Record record;
    const size_t before = Field_OwnedStringCount();
    ASSERT_TRUE(Field_SetOwnedString(&record.name, "first"));
    const char* first = record.name;
    ASSERT_TRUE(Field_SetOwnedString(&record.name, "second"));
    EXPECT_STREQ(record.name, "second");
    EXPECT_NE(record.name, first);
    EXPECT_EQ(Field_OwnedStringCount(), before + 1);

    ASSERT_TRUE(Field_SetOwnedString(&record.name, nullptr));
    EXPECT_STREQ(record.name, "");
    EXPECT_EQ(Field_ReleaseOwnedStrings(&record, sizeof(record)), 1u);
    EXPECT_EQ(Field_OwnedStringCount(), before);
}

TEST(OwnedStrings, TextsFromPackageDataAreNeverFreed) {
    static const char kPackageText[] = "from a package";
    Record record{kPackageText, nullptr};
    ASSERT_TRUE(Field_SetOwnedString(&record.name, "own"));
    EXPECT_STREQ(kPackageText, "from a package");
    EXPECT_EQ(Field_ReleaseOwnedStrings(&record, sizeof(record)), 1u);
}

// An instance dies and another is built at the same address, its field pointing into package
// data: the registry's old entry must not lead to a free of anything but its own copy.
TEST(OwnedStrings, ANewInstanceAtAnOldAddressIsSafe) {
    static const char kPackageText[] = "package";
    auto* memory = static_cast<Record*>(std::malloc(sizeof(Record)));
    new (memory) Record{};
    ASSERT_TRUE(Field_SetOwnedString(&memory->name, "old instance"));

    // The old instance goes without telling the registry; the new one holds a package pointer.
    new (memory) Record{kPackageText, nullptr};
    ASSERT_TRUE(Field_SetOwnedString(&memory->name, "new instance"));
    EXPECT_STREQ(memory->name, "new instance");
    EXPECT_STREQ(kPackageText, "package");

    volatile uintptr_t address = reinterpret_cast<uintptr_t>(memory); // kept as a number past the free
    std::free(memory);
    // Releasing after the memory is gone reads nothing of it.
    EXPECT_EQ(Field_ReleaseOwnedStrings(reinterpret_cast<const void*>(address), sizeof(Record)), 1u);
    EXPECT_EQ(Field_ReleaseOwnedStrings(reinterpret_cast<const void*>(address), sizeof(Record)), 0u);
}

TEST(OwnedStrings, ReleaseTakesOnlyTheGivenRange) {
    Record records[3];
    for (Record& r : records) {
        ASSERT_TRUE(Field_SetOwnedString(&r.name, "a"));
        ASSERT_TRUE(Field_SetOwnedString(&r.other, "b"));
    }
    EXPECT_EQ(Field_ReleaseOwnedStrings(&records[1], sizeof(Record)), 2u);
    EXPECT_STREQ(Stored(&records[0].other), "b");
    EXPECT_STREQ(Stored(&records[2].name), "a");
    EXPECT_EQ(Field_ReleaseOwnedStrings(&records[1], 0), 0u);
    EXPECT_EQ(Field_ReleaseOwnedStrings(records, sizeof(records)), 4u);
}

TEST(OwnedStrings, ThreadsSettingAtOnceLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 500;
    std::vector<Record> records(kThreads * 8);
    const size_t before = Field_OwnedStringCount();
    struct Job {
        Record* records;
    };
    std::vector<sysThread> threads(kThreads);
    std::vector<Job> jobs(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        jobs[t] = {&records[t * 8]};
        Thread_Create(
            &threads[t],
            [](void* p) {
                auto* job = static_cast<Job*>(p);
                for (int round = 0; round < kRounds; ++round) {
                    (void)Field_SetOwnedString(&job->records[round % 8].name, round % 2 ? "odd" : "even");
                }
            },
            &jobs[t], "owned strings", 256 * 1024, win32::THREAD_PRIORITY_NORMAL);
    }
    for (sysThread& thread : threads) {
        ASSERT_TRUE(Thread_Join(&thread, 30000));
        Thread_CloseHandle(&thread);
    }
    EXPECT_EQ(Field_OwnedStringCount(), before + records.size());
    EXPECT_EQ(Field_ReleaseOwnedStrings(records.data(), records.size() * sizeof(Record)), records.size());
}

} // namespace
} // namespace owned_strings
