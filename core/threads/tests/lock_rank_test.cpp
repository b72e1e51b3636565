/*
 * Checks the order in which engine locks may be taken, by provoking the tracker's assertions and
 * reading their text. A fixture installs a handler for the length of each test; the handler copies
 * every message into a small fixed record that the test then inspects. Some tests call the
 * tracking functions directly on bare addresses, others go through real spin locks and critical
 * sections. Held locks are counted per thread, so each test must release what it took before its
 * teardown. Without WYRM_LOCK_RANKS only the label table is tested.
 */
#include "core/system/assert.h"
#include "core/threads/critical_section.h"
#include "core/threads/lock_rank.h"
#include "core/threads/spin_lock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

// The messages of the assertions a test raised. Recording allocates nothing: the failing
// thread may hold memory-system locks.
struct RankAsserts {
    // Room for four messages; snprintf cuts a longer text to 255 characters and its terminator.
    char messages[4][256];
    int count = 0;

    size_t size() const { return static_cast<size_t>(count); }
    bool empty() const { return count == 0; }
    // Only the count is reset and the old text stays in its slot, so a test checks the count
    // before it reads a message.
    void clear() { count = 0; }
    std::string operator[](int i) const { return messages[i]; }
};
// The handler is a plain function with no user argument, so it reaches the running test's record
// through this pointer.
RankAsserts* g_rankAsserts = nullptr;

bool RecordRankAssert(const tb::AssertionReport& report) {
    RankAsserts& a = *g_rankAsserts;
    // A fifth message is dropped and the count stays at 4. There is no lock here, so two threads
    // must not assert at once.
    if (a.count < 4) std::snprintf(a.messages[a.count++], sizeof a.messages[0], "%s", report.message);
    return false;
}

// Records the engine assertions of a test instead of failing it.
class LockRankTest : public testing::Test {
protected:
    void SetUp() override {
        // Set before the handler is installed, because the handler dereferences it unchecked;
        // teardown undoes the two in the opposite order.
        g_rankAsserts = &asserts_;
        previous_ = tb::SetAssertHandler(&RecordRankAssert);
    }
    void TearDown() override {
        tb::SetAssertHandler(previous_);
        g_rankAsserts = nullptr;
        EXPECT_EQ(LockRank_HeldCount(), 0);
    }
    RankAsserts asserts_;
    tb::AssertHandler previous_ = nullptr;
};

TEST_F(LockRankTest, EveryLabelledEngineLockHasARank) {
    // A label missing from the table would come back as kUnranked, which asserts when such a lock
    // is taken.
    for (const char* label : {"Mem2ZoneList", "Mem2UnusedMemTags", "Mem2LookupMemTags", "Root", "AsyncFile"})
        EXPECT_NE(LockRank_ForLabel(label), LockRank::kUnranked) << label;
    EXPECT_EQ(LockRank_ForLabel("no such lock"), LockRank::kUnranked);
    EXPECT_EQ(LockRank_ForLabel(nullptr), LockRank::kUnranked);
    // The memory system's order.
    EXPECT_LT(LockRank::kPool, LockRank::kZone);
    EXPECT_LT(LockRank_ForLabel("Root"), LockRank_ForLabel("Mem2UnusedMemTags"));
    EXPECT_LT(LockRank_ForLabel("Mem2ZoneList"), LockRank_ForLabel("Mem2UnusedMemTags"));
    EXPECT_LT(LockRank_ForLabel("Mem2UnusedMemTags"), LockRank_ForLabel("Mem2LookupMemTags"));
}

#if WYRM_LOCK_RANKS

// Orders taken through the tracking calls alone (no real lock is waited for), and what each
// must say.
TEST_F(LockRankTest, OrdersThatBreakTheTableAssert) {
    // Only the addresses matter. Elements of one array have rising addresses, so locks[0] before
    // locks[1] is the permitted order within a rank.
    char locks[4];
    struct Case {
        const char* what;
        LockRank first;
        const void* firstLock;
        LockRank second;
        const void* secondLock;
        bool recursive;
        const char* message; // null: no assertion
    } cases[] = {
        {"rising rank", LockRank::kPool, &locks[0], LockRank::kZone, &locks[1], false, nullptr},
        {"falling rank", LockRank::kZone, &locks[0], LockRank::kPool, &locks[1], false, "taken while holding"},
        {"same rank, rising address", LockRank::kZone, &locks[0], LockRank::kZone, &locks[1], false, nullptr},
        {"same rank, falling address", LockRank::kZone, &locks[1], LockRank::kZone, &locks[0], false,
         "taken while holding"},
        {"recursive entry", LockRank::kZone, &locks[2], LockRank::kZone, &locks[2], true, nullptr},
        {"spin lock taken twice", LockRank::kPool, &locks[3], LockRank::kPool, &locks[3], false, "taken again"},
        {"unranked", LockRank::kTest, &locks[0], LockRank::kUnranked, &locks[1], false, "has no rank"},
    };
    for (const Case& c : cases) {
        asserts_.clear();
        LockRank_Acquire(c.firstLock, c.first, "first", c.recursive);
        LockRank_Acquire(c.secondLock, c.second, "second", c.recursive);
        // Both releases also follow an acquire that asserted. The failing cases expect exactly one
        // message, so a lock taken out of order or twice must still be recorded, or its release
        // would add a second.
        LockRank_Release(c.secondLock, "second");
        LockRank_Release(c.firstLock, "first");
        if (c.message == nullptr) {
            EXPECT_TRUE(asserts_.empty()) << c.what << ": " << (asserts_.empty() ? "" : asserts_[0]);
        } else {
            // Stops here on a wrong count, since the next line would otherwise read a slot left
            // over from an earlier case.
            ASSERT_EQ(asserts_.size(), 1u) << c.what;
            EXPECT_NE(asserts_[0].find(c.message), std::string::npos) << c.what << ": " << asserts_[0];
        }
    }
}

// A try waits for nothing, so it may break the order; entering a held lock again by a try is
// checked as a wait would be.
TEST_F(LockRankTest, ATryIsRecordedAndChecksOnlyReentry) {
    char locks[2];
    struct Case {
        const char* what;
        const void* secondLock;
        bool recursive;
        int heldAfterTry;
        const char* message; // null: no assertion
    } cases[] = {
        {"falling rank", &locks[1], false, 2, nullptr},
        {"recursive entry", &locks[0], true, 1, nullptr},
        {"non-recursive entry", &locks[0], false, 1, "taken again"},
    };
    for (const Case& c : cases) {
        asserts_.clear();
        LockRank_Acquire(&locks[0], LockRank::kZone, "first", c.recursive);
        // kPool is below the kZone already held, so a waiting acquire of another lock would assert
        // here.
        LockRank_TryAcquired(c.secondLock, LockRank::kPool, "second", c.recursive);
        // Another lock adds an entry, giving 2. The same lock entered again keeps its one entry,
        // giving 1, and that entry outlives the first of its two releases.
        EXPECT_EQ(LockRank_HeldCount(), c.heldAfterTry) << c.what;
        LockRank_Release(c.secondLock, "second");
        EXPECT_EQ(LockRank_HeldCount(), 1) << c.what << ": an entry again is released once more";
        LockRank_Release(&locks[0], "first");
        if (c.message == nullptr) {
            EXPECT_TRUE(asserts_.empty()) << c.what << ": " << (asserts_.empty() ? "" : asserts_[0]);
        } else {
            ASSERT_EQ(asserts_.size(), 1u) << c.what;
            EXPECT_NE(asserts_[0].find(c.message), std::string::npos) << c.what << ": " << asserts_[0];
        }
    }
}

TEST_F(LockRankTest, OnlyTheHolderReleases) {
    sysSpinLock word = 0;
    // The word was never taken, so this thread has no record of it.
    SpinLock_Release(&word);
    ASSERT_EQ(asserts_.size(), 1u);
    EXPECT_NE(asserts_[0].find("does not hold it"), std::string::npos);

    // Taken on this thread, released on another.
    asserts_.clear();
    sysCriticalSection section;
    CriticalSection_InitRanked(&section, "moved", kCriticalSectionSpin, LockRank::kTest);
    CriticalSection_Enter(&section);
    // Only the tracking call runs on the other thread. The section itself stays owned by this one,
    // which is why it can still leave it below.
    std::thread thread([&] { LockRank_Release(&section, section.label); }); // the handler is process-wide
    // The join also makes the other thread's write to the record visible before it is read.
    thread.join();
    const RankAsserts& other = asserts_;
    ASSERT_EQ(other.size(), 1u);
    EXPECT_NE(other[0].find("'moved' released by a thread that does not hold it"), std::string::npos);
    CriticalSection_Leave(&section);
    CriticalSection_Destroy(&section);
}

TEST_F(LockRankTest, ASectionLabelledInTheTableTakesItsRank) {
    sysCriticalSection zone;
    sysCriticalSection tags;
    // No rank is passed here, unlike with CriticalSection_InitRanked; it is looked up from the
    // label.
    CriticalSection_Init(&zone, "Root", kCriticalSectionSpin);
    CriticalSection_Init(&tags, "Mem2UnusedMemTags", kCriticalSectionSpin);
    {
        ScopedCriticalSection outer(&zone);
        ScopedCriticalSection inner(&tags);
        EXPECT_EQ(LockRank_HeldCount(), 2);
    }
    EXPECT_TRUE(asserts_.empty());
    {
        ScopedCriticalSection outer(&tags);
        EXPECT_TRUE(CriticalSection_TryEnter(&zone)); // a try waits for nothing
        // Left before the next entry, which would otherwise be a re-entry and not a new wait in
        // the wrong order.
        CriticalSection_Leave(&zone);
        // No other thread wants either section, so the wrong order cannot deadlock; it only raises
        // the assertion.
        ScopedCriticalSection inner(&zone);
    }
    // One message for the whole scope: the entry above raised it and the try added none.
    ASSERT_EQ(asserts_.size(), 1u);
    EXPECT_NE(asserts_[0].find("'Root' (rank zone) taken while holding 'Mem2UnusedMemTags'"), std::string::npos)
        << asserts_[0];
    CriticalSection_Destroy(&zone);
    CriticalSection_Destroy(&tags);
}

#endif

} // namespace
