/*
 * Checks the run-queue wait figures from the text line up to the percentage. The parser gets a
 * table of good and malformed lines, and the percentage function gets plain numbers. The
 * comparisons between samples use ones built by Made, so times and counters are exact. One test
 * reads this thread's real counter from the kernel, and its positive checks are skipped where the
 * kernel offers none.
 */
#include "core/system/thread_queue_time.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <string>

namespace {

TEST(ThreadQueue, SchedstatLines) {
    struct Case {
        const char* line;
        std::optional<uint64_t> queued;
    };
    // Accepted lines have exactly three unsigned decimal fields, one space between them and at
    // most one newline at the end; the middle field is the result. Near misses such as a sign, a
    // double space or a fourth field give no value instead of a guess.
    const Case cases[] = {
        {"2208413461 104219837 5021\n", 104219837},
        {"1 2 3", 2},
        {"0 0 0\n", 0},
        {"18446744073709551615 18446744073709551615 18446744073709551615\n", UINT64_MAX},
        {"1 18446744073709551616 3\n", std::nullopt}, // one past 64 bits
        {"1 99999999999999999999999 3\n", std::nullopt},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"2208413461\n", std::nullopt},
        {"2208413461 104219837\n", std::nullopt},
        {"2208413461 104219837 \n", std::nullopt},
        {"1 2 3 4\n", std::nullopt},
        {"1 -2 3\n", std::nullopt},
        {"1 0x20 3\n", std::nullopt},
        {"1  2 3\n", std::nullopt},
        {" 1 2 3\n", std::nullopt},
        {"1 2 3\n\n", std::nullopt},
        {"a b c\n", std::nullopt},
        {"1 2.5 3\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.line + "\"");
        EXPECT_EQ(ThreadQueue_ParseSchedstat(c.line), c.queued);
    }
    // The length is passed so that the view runs past the zero byte. That byte stands where a
    // space must be, so the line is refused.
    EXPECT_FALSE(ThreadQueue_ParseSchedstat(std::string_view("1 2\0 3", 6)));
}

TEST(ThreadQueue, ShareOfWallTimesThreads) {
    EXPECT_EQ(ThreadQueue_Percent(0, 1000, 8), 0.0);
    // 2000 / (1000 * 8) = 25 %: the window is the wall time once for each thread.
    EXPECT_EQ(ThreadQueue_Percent(2000, 1000, 8), 25.0);
    EXPECT_EQ(ThreadQueue_Percent(8000, 1000, 8), 100.0);
    EXPECT_EQ(ThreadQueue_Percent(9000, 1000, 8), 100.0) << "more queued than the window clamps";
    EXPECT_EQ(ThreadQueue_Percent(UINT64_MAX, 1, 1), 100.0);
    // The wall time times 32 does not fit in 64 bits, so this holds only while the product is
    // formed in floating point.
    EXPECT_EQ(ThreadQueue_Percent(1000, UINT64_MAX, 32).has_value(), true);
    EXPECT_FALSE(ThreadQueue_Percent(1000, 0, 8)) << "no wall time";
    EXPECT_FALSE(ThreadQueue_Percent(1000, 1000, 0)) << "no threads";
}

// Builds a readable sample from pairs of thread id and queued time. The count moves on with the
// second store, so both values of a pair land in the same slot.
ThreadQueueSample Made(uint64_t atNs, std::initializer_list<std::pair<int, uint64_t>> threads) {
    ThreadQueueSample sample;
    sample.atNs = atNs;
    sample.readable = true;
    for (const auto& [tid, queued] : threads) {
        sample.tids[sample.count] = tid;
        sample.queuedNs[sample.count++] = queued;
    }
    return sample;
}

// In the first pair the threads are listed in a different order, so matching must go by id: 300 +
// 200 queued over 1000 * 2 gives 25 %. In the second only thread 10 is in both, so 400 over 1000 *
// 1 gives 40 %.
TEST(ThreadQueue, ShareBetweenSamples) {
    // Each thread's own difference; the later sample's threads make the window.
    EXPECT_EQ(
        ThreadQueue_PercentBetween(Made(1000, {{10, 500}, {11, 700}}), Made(2000, {{11, 900}, {10, 800}})),
        25.0);
    // A thread seen only later (its wait since a start not seen) or only earlier (gone) is left out.
    EXPECT_EQ(ThreadQueue_PercentBetween(Made(0, {{10, 0}, {13, 50}}), Made(1000, {{10, 400}, {12, 600}})),
              40.0);
    EXPECT_FALSE(ThreadQueue_PercentBetween(Made(0, {}), Made(1000, {{10, 400}}))) << "no thread in both";
    const std::optional<ThreadQueueWait> wait =
        ThreadQueue_WaitBetween(Made(500, {{10, 100}, {11, 0}}), Made(2500, {{11, 300}, {10, 150}}));
    ASSERT_TRUE(wait);
    // Thread 10 adds 150 - 100 = 50 and thread 11 adds 300.
    EXPECT_EQ(wait->queuedNs, 350u);
    EXPECT_EQ(wait->wallNs, 2000u);
    EXPECT_EQ(wait->threads, 2u);
    EXPECT_FALSE(ThreadQueue_PercentBetween(Made(0, {{10, 500}}), Made(1000, {{10, 400}}))) << "went back";
    EXPECT_FALSE(ThreadQueue_PercentBetween(Made(1000, {{10, 0}}), Made(1000, {{10, 0}}))) << "no time";
    // Apart from the readable flag this sample would be usable, so the flag alone must cause the
    // refusal, on either side.
    ThreadQueueSample unread = Made(0, {{10, 0}});
    unread.readable = false;
    EXPECT_FALSE(ThreadQueue_PercentBetween(unread, Made(1000, {{10, 0}})));
    EXPECT_FALSE(ThreadQueue_PercentBetween(Made(1000, {{10, 0}}), unread));
}

TEST(ThreadQueue, ReadsThisThreadAndNotAMissingOne) {
    const int self = static_cast<int>(syscall(SYS_gettid));
    const ThreadQueueSample sample = ThreadQueue_Sample(&self, 1);
    if (access("/proc/self/schedstat", R_OK) != 0) GTEST_SKIP() << "the kernel keeps no schedstats";
    EXPECT_TRUE(sample.readable);
    EXPECT_EQ(sample.count, 1u);
    // No such thread in this process (pid numbers stop well below this), and no thread.
    const int missing[] = {self, 0x7ffffff0};
    // One thread that cannot be read makes the whole sample unreadable, even though the first can
    // be.
    EXPECT_FALSE(ThreadQueue_Sample(missing, 2).readable);
    EXPECT_FALSE(ThreadQueue_Sample(nullptr, 0).readable);
    EXPECT_FALSE(ThreadQueue_ReadNs(-1));
}

} // namespace
