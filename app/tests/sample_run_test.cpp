// The shared runs' record (app/tests/sample_run.h): what a run recorded reads back as it was
// written, and a read of anything it did not record fails the check that reads it.
#include "app/tests/sample_run.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Pair {
    int32_t a;
    float b;
};

std::string TempPath(const char* name) {
    return "/tmp/wyrm-record-" + std::string(name) + "-" + std::to_string(getpid());
}

apptest::SampleRecord Recorded() {
    apptest::SampleRecord record;
    record.run = "test";
    record.Put("status", 0);
    record.Put("pair", Pair{7, 2.5f});
    const uint16_t items[] = {1, 2, 3};
    record.PutArray("items", items, 3);
    record.PutText("text", "a line\n");
    return record;
}

TEST(SampleRecord, ValuesReadBackFromItsFileAsTheyWereRecorded) {
    const std::string path = TempPath("round-trip");
    ASSERT_TRUE(Recorded().Save(path));
    apptest::SampleRecord back;
    back.run = "test";
    ASSERT_TRUE(back.Load(path));
    std::remove(path.c_str());
    EXPECT_EQ(back.Count(), 4u);
    EXPECT_EQ(back.Get<int>("status"), 0);
    EXPECT_EQ(back.Get<Pair>("pair").a, 7);
    EXPECT_EQ(back.Get<Pair>("pair").b, 2.5f);
    EXPECT_EQ(back.Array<uint16_t>("items"), (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_EQ(back.Text("text"), "a line\n");
}

TEST(SampleRecord, AValueTheRunDidNotRecordFailsTheCheckThatReadsIt) {
    const apptest::SampleRecord record = Recorded();
    // Absent, of another type, an array read as one value or one value as an array: each read
    // fails, and none gives a default that a check could take for a recorded value.
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(record.Get<int>("framesRun"), 0), "recorded no \"framesRun\"");
    EXPECT_NONFATAL_FAILURE(record.Get<float>("status"), "recorded \"status\" as");
    EXPECT_NONFATAL_FAILURE(record.Get<uint16_t>("items"), "recorded \"items\" as");
    EXPECT_NONFATAL_FAILURE(record.Array<int>("status"), "recorded \"status\" as");
    EXPECT_NONFATAL_FAILURE(record.Text("pair"), "recorded \"pair\" as");
    EXPECT_FALSE(record.Has("framesRun"));
}

TEST(SampleRecord, ARunThatRecordedNothingFailsEveryRead) {
    apptest::SampleRecord record = Recorded();
    record.failure = "the run wrote no record";
    EXPECT_FALSE(record.Ran());
    EXPECT_NONFATAL_FAILURE(record.Get<int>("status"), "has no record: the run wrote no record");
    // A run the checks name that does not exist boots nothing and records nothing.
    const apptest::SampleRecord& unknown = apptest::SampleRun("no such run");
    EXPECT_FALSE(unknown.Ran());
    EXPECT_NONFATAL_FAILURE(unknown.Get<int>("run.status"), "no such run");
}

TEST(SampleRecord, AFileThatIsNotARecordOrIsCutShortLoadsNothing) {
    const std::string path = TempPath("cut");
    ASSERT_TRUE(Recorded().Save(path));
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::vector<char> bytes(4096);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    for (const size_t keep : {size_t{0}, size_t{5}, bytes.size() - 3}) {
        SCOPED_TRACE(keep);
        file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, keep, file);
        std::fclose(file);
        apptest::SampleRecord back;
        EXPECT_FALSE(back.Load(path));
        EXPECT_EQ(back.Count(), 0u);
    }
    std::remove(path.c_str());
    apptest::SampleRecord none;
    EXPECT_FALSE(none.Load(path)) << "no file";
}

// Every part joins a run that exists, and each run's parts have names of their own.
TEST(SampleRecord, EachPartJoinsANamedRunUnderANameOfItsOwn) {
    std::vector<std::string> names;
    for (const apptest::SampleRunPart& part : apptest::SampleRunParts()) {
        bool known = false;
        for (const apptest::SampleRunKind& kind : apptest::kSampleRuns)
            known = known || std::string(part.run) == kind.name;
        EXPECT_TRUE(known) << part.name << " joins \"" << part.run << "\"";
        const std::string name = std::string(part.run) + "/" + part.name;
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name;
        names.push_back(name);
        EXPECT_NE(part.observe, nullptr) << name;
        EXPECT_NE(part.done, nullptr) << name;
        EXPECT_NE(part.finish, nullptr) << name;
        EXPECT_NE(part.file, nullptr) << name << ": a run orders its parts by their files";
    }
    EXPECT_FALSE(names.empty());
}

} // namespace
