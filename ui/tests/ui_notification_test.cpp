/*
 * Exercises the notification list as a bounded, ordered set of subject and kind pairs: posting,
 * clearing, lookup by kind name, saving and loading, and sharing between threads. The list is
 * global state reached through free functions, so the fixture creates and empties it before a test
 * and frees it afterwards. The short tests post a few entries and read them back by index. The
 * long mixed run keeps a plain vector beside the list and compares the two as it goes.
 */
#include "ui/ui_notification.h"

#include "testsupport/small_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class UiNotificationTest : public testing::Test {
protected:
    // A failed ASSERT_TRUE here makes gtest skip the test body, so no test runs against a list
    // that was not created; TearDown still runs.
    void SetUp() override {
        testsupport::StartSmallMemory();
        ASSERT_TRUE(UINotification_Create());
        UINotification_ClearAll();
    }
    void TearDown() override { UINotification_Free(); }
};

// Reads from index 0, the oldest entry, so comparing the result checks the order as well as the
// membership.
std::vector<uint64_t> Subjects() {
    std::vector<uint64_t> out;
    for (int32_t i = 0; i < UINotification_Count(); ++i) out.push_back(UINotification_At(i).subject);
    return out;
}

} // namespace

TEST_F(UiNotificationTest, ARepeatIsIgnoredAndThe513thDropsTheOldest) {
    UINotification::Post({7, kNotificationRune});
    UINotification::Post({7, kNotificationRune});
    UINotification::Post({7, kNotificationQuest}); // same subject, another kind
    EXPECT_EQ(UINotification_Count(), 2);
    UINotification::Clear({99, kNotificationRune});
    EXPECT_EQ(UINotification_Count(), 2) << "clearing what is not listed changes nothing";

    UINotification_ClearAll();
    // One more than the capacity of 512: posting 513 pushes out subject 1, after which entry i
    // holds subject i + 2.
    for (uint64_t i = 1; i <= 513; ++i) UINotification::Post({i, kNotificationResource});
    EXPECT_EQ(UINotification_Count(), kNotificationCapacity);
    EXPECT_EQ(UINotification_At(0).subject, 2u) << "the first one posted went";
    EXPECT_EQ(UINotification_At(511).subject, 513u);
}

TEST_F(UiNotificationTest, KindsByNameIgnoreCaseAndClearingAKindKeepsTheOthersInOrder) {
    int32_t kind = -1;
    EXPECT_TRUE(UINotification_KindFromName("rune", &kind));
    EXPECT_EQ(kind, kNotificationRune);
    // The whole name has to match; a known name with a letter added is refused.
    EXPECT_FALSE(UINotification_KindFromName("Runes", &kind));

    // Odd subjects become Map and even ones Quest, so clearing one kind has to close three
    // separate gaps.
    for (uint64_t i = 1; i <= 6; ++i)
        UINotification::Post({i, i % 2 == 0 ? kNotificationQuest : kNotificationMap});
    EXPECT_TRUE(UINotification_HasKind("QUEST"));
    EXPECT_FALSE(UINotification_HasKind("Pickup"));
    EXPECT_FALSE(UINotification_HasKind("Nothing"));
    EXPECT_TRUE(UINotification_Has({4, kNotificationQuest}));
    EXPECT_FALSE(UINotification_Has({4, kNotificationNone})) << "kind -1 matches no entry";
    UINotification_ClearKind("Nothing");
    EXPECT_EQ(UINotification_Count(), 6);
    UINotification_ClearKind("quest");
    EXPECT_EQ(Subjects(), (std::vector<uint64_t>{1, 3, 5}));
    // Subject and kind both have to match for an entry to go.
    UINotification::Clear({3, kNotificationMap});
    EXPECT_EQ(Subjects(), (std::vector<uint64_t>{1, 5}));
}

TEST_F(UiNotificationTest, SavedBlocksLoadBackAndBadBlocksAreRefusedOrCut) {
    UINotification::Post({0x1122334455667788ull, kNotificationPickup});
    UINotification::Post({3, kNotificationRecipe});
    // An entry takes 16 bytes, with the subject in bytes 0 to 7 and the kind from byte 8. Two
    // entries need 32, and a 16-byte buffer is refused outright instead of receiving the first
    // one.
    uint8_t block[64] = {};
    EXPECT_EQ(UINotification_Save(block, 16), 0u) << "too small a buffer takes nothing";
    ASSERT_EQ(UINotification_Save(block, sizeof block), 32u);
    EXPECT_EQ(block[0], 0x88) << "little-endian subject first";
    EXPECT_EQ(block[8], kNotificationPickup);

    UINotification_ClearAll();
    EXPECT_FALSE(UINotification_Load(block, 31)) << "no multiple of 16";
    EXPECT_EQ(UINotification_Count(), 0) << "and the list is left alone";
    ASSERT_TRUE(UINotification_Load(block, 32));
    EXPECT_TRUE(UINotification_Has({0x1122334455667788ull, kNotificationPickup}));
    EXPECT_TRUE(UINotification_Has({3, kNotificationRecipe}));

    std::vector<uint8_t> big(600 * kNotificationSaveBytes, 0);
    // Only the lowest subject byte is written, so subjects repeat after 256 entries and each kind
    // is 0. A count of 512 therefore also shows that loading keeps duplicates, which Post would
    // ignore.
    for (size_t i = 0; i < 600; ++i) big[i * 16] = uint8_t(i);
    ASSERT_TRUE(UINotification_Load(big.data(), big.size()));
    EXPECT_EQ(UINotification_Count(), kNotificationCapacity) << "at most 512 taken";
}

// Post, Clear, Has and the drops of a full list are answered by a membership index beside the
// list; a long mixed run against a plain list catches an index that drifts from the entries.
TEST_F(UiNotificationTest, MembershipFollowsTheListThroughDropsClearsAndLoadedDuplicates) {
    // The reference: the same entries, oldest first, searched linearly so that it needs no index
    // of its own.
    std::vector<UINotification> model;
    const auto indexOf = [&model](const UINotification& n) {
        for (size_t i = 0; i < model.size(); ++i)
            if (model[i].subject == n.subject && model[i].kind == n.kind) return int32_t(i);
        return -1;
    };
    // A fixed seed repeats the same sequence on each run, so a failing step number can be
    // reproduced.
    uint64_t seed = 12345;
    const auto next = [&seed](uint64_t bound) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of such a generator repeat after short periods, so only the upper 31 are
        // used.
        return (seed >> 33) % bound;
    };
    int32_t drops = 0;
    for (int32_t step = 0; step < 20000; ++step) {
        // 700 subjects over two kinds, posted more often than cleared, keep the list full (its
        // oldest dropping) and its index crowded.
        const UINotification n{next(700) << 20, int32_t(next(2))};
        // Of 1000 values, 0 to 649 post, 650 to 997 clear one pair and the last two clear a whole
        // kind.
        const uint64_t op = next(1000);
        if (op < 650) {
            UINotification::Post(n);
            if (indexOf(n) < 0) {
                if (model.size() == size_t(kNotificationCapacity)) {
                    model.erase(model.begin());
                    ++drops;
                }
                model.push_back(n);
            }
        } else if (op < 998) {
            UINotification::Clear(n);
            if (const int32_t at = indexOf(n); at >= 0) model.erase(model.begin() + at);
        } else {
            UINotification_ClearKind(n.kind == 0 ? "Resource" : "Recipe");
            std::erase_if(model, [&n](const UINotification& e) { return e.kind == n.kind; });
        }
        ASSERT_EQ(UINotification_Count(), int32_t(model.size())) << "step " << step;
        ASSERT_EQ(UINotification_Has(n), indexOf(n) >= 0) << "step " << step;
        // Comparing the whole list costs up to 512 lookups, so it is done on every 64th step; the
        // count and the pair just used are checked on each one.
        if (step % 64 != 0) continue;
        for (size_t i = 0; i < model.size(); ++i) {
            ASSERT_TRUE(UINotification_Has(model[i])) << "step " << step;
            ASSERT_EQ(UINotification_At(int32_t(i)).subject, model[i].subject) << "step " << step;
        }
    }
    EXPECT_GT(drops, 1000) << "the run kept the list full";

    // A save may list an entry twice: clearing one leaves the other listed.
    uint8_t twice[32] = {};
    // Bytes 0 and 16 are the lowest subject bytes of two entries, so the block lists subject 9
    // with kind 0 twice.
    twice[0] = twice[16] = 9;
    ASSERT_TRUE(UINotification_Load(twice, sizeof twice));
    UINotification::Clear({9, 0});
    EXPECT_TRUE(UINotification_Has({9, 0}));
    // The remaining copy must still count as listed, so this post is a repeat and the count stays
    // 1.
    UINotification::Post({9, 0});
    EXPECT_EQ(UINotification_Count(), 1);
    UINotification::Clear({9, 0});
    EXPECT_FALSE(UINotification_Has({9, 0}));
}

TEST_F(UiNotificationTest, ReadersAndAWriterShareTheListOnFourThreads) {
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    auto reader = [&] {
        while (!stop.load()) {
            // A reader never sees a list the writer is half-way through: pairs are posted and
            // cleared together under one writer lock each.
            const bool a = UINotification_Has({1, kNotificationRune});
            (void)UINotification_HasKind("Map");
            if (UINotification_Count() > kNotificationCapacity) ++torn;
            (void)a;
        }
    };
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) readers.emplace_back(reader);
    for (int round = 0; round < 2000; ++round) {
        UINotification::Post({1, kNotificationRune});
        UINotification::Post({uint64_t(round), kNotificationMap});
        UINotification::Clear({1, kNotificationRune});
        // Clearing the Map entries every 100 rounds makes the list shrink and grow again while the
        // readers look at it.
        if (round % 100 == 0) UINotification_ClearKind("Map");
    }
    // The readers loop until they see this flag, so it has to be set before the joins.
    stop = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
    // Read after the joins, when no thread can still be holding the lock.
    EXPECT_EQ(UINotification_Lock()->Word(), 0u) << "every reader and the writer left";
}
