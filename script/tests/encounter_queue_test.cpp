// The encounter message queue: posts of one frame run in the next, refused posts past a
// buffer, cancelling by creature and by level, the save drain, and posts from eight threads
// while the main thread flips, executes and forgets (run under ThreadSanitizer too).
#include "gameobjects/go_pool.h"
#include "script/encounter/encounter_queue.h"
#include "script/script_node.h"
#include "testsupport/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Two parallel lists: entry i of both belongs to the i-th message run.
struct Executed {
    std::vector<int64_t> kinds;
    std::vector<uint64_t> creatures;
};

// Reads each payload as a handle payload, whatever the kind. For a kind with another layout the
// creature entry has no meaning, though kinds and creatures keep equal lengths.
void Record(const EncounterMessage& message, void* user) {
    auto* executed = static_cast<Executed*>(user);
    executed->kinds.push_back(message.kind);
    executed->creatures.push_back(EncounterMessage_As<EncounterHandlePayload>(&message)->creature);
}

class EncounterQueueTest : public ::testing::Test {
protected:
    // The queue and the posting switch are static and outlive a test, so both are put back to a
    // known state before the executor is attached.
    void SetUp() override {
        ScriptNodes_SetMainThread();
        EncounterMessageQueue::Reset();
        EncounterMessages_SetPostingDisabled(false);
        EncounterMessages_SetExecutor(&Record, &executed);
    }
    void TearDown() override {
        // The executor holds a pointer into this fixture, so it is detached before the fixture
        // goes away.
        EncounterMessages_SetExecutor(nullptr, nullptr);
        EncounterMessageQueue::Reset();
    }
    static bool PostHandle(int64_t kind, uint64_t creature) {
        EncounterMessage message = EncounterMessage_Make(kind);
        EncounterMessage_As<EncounterHandlePayload>(&message)->creature = creature;
        return EncounterMessageQueue::Post(message);
    }
    // The frame as the game runs it: the manager's update, then the flip.
    void Frame() {
        // Executing before flipping is what delays a post by one frame. With the two calls
        // swapped, a message would run in the same frame it was posted.
        EncounterMessageQueue::ExecutePrevious();
        EncounterMessageQueue::Flip();
    }
    Executed executed;
};

// kA and kB share pool 3 and differ in slot. kOtherLevel repeats slot 10 in pool 4, so a
// comparison by slot alone would be caught.
constexpr uint64_t kA = GameObjectId_Pack(3, false, 10);
constexpr uint64_t kB = GameObjectId_Pack(3, false, 11);
constexpr uint64_t kOtherLevel = GameObjectId_Pack(4, true, 10);

TEST_F(EncounterQueueTest, PostsOfOneFrameRunInTheNextInSlotOrder) {
    static_assert(sizeof(EncounterMessage) == 168 && offsetof(EncounterMessage, valid) == 160);
    PostHandle(kEncounterDeath, kA);
    PostHandle(kEncounterCombatMove, kB);
    Frame();
    EXPECT_TRUE(executed.kinds.empty()) << "posted this frame: runs after the flip";
    // Lands in the current buffer, so the Frame that follows runs the first two messages, and the
    // arrow waits for the one after it.
    PostHandle(kEncounterArrow, kA);
    Frame();
    EXPECT_EQ(executed.kinds, (std::vector<int64_t>{kEncounterDeath, kEncounterCombatMove}));
    Frame();
    EXPECT_EQ(executed.kinds.back(), kEncounterArrow);
    Frame();
    EXPECT_EQ(executed.kinds.size(), 3u) << "each record runs once";

    // Kinds outside 0..21 and cancelled records run into nothing.
    EncounterMessage odd = EncounterMessage_Make(22);
    EncounterMessageQueue::Post(odd);
    odd.kind = -1;
    EncounterMessageQueue::Post(odd);
    // Two frames are needed: the first only flips the records into the previous buffer, and the
    // second is the one that would run them.
    Frame();
    Frame();
    EXPECT_EQ(executed.kinds.size(), 3u);
}

TEST_F(EncounterQueueTest, TheHundredAndFirstPostIsRefusedAndLoggedOnce) {
    for (int i = 0; i < kEncounterQueueCapacity; ++i) ASSERT_TRUE(PostHandle(kEncounterDeath, kA));
    // The refused posts carry kB while the full buffer holds only kA, so the creature loop below
    // would expose a refused post that got in after all.
    EXPECT_FALSE(PostHandle(kEncounterDeath, kB));
    EXPECT_FALSE(PostHandle(kEncounterDeath, kB));
    EXPECT_EQ(EncounterMessageQueue::RefusedTotal(), 2);
    // Capturing starts after both refusals, so the single line counted comes from the frame and
    // stands for the two together.
    testsupport::LogCapture log;
    Frame();
    EXPECT_EQ(log.Count("refused"), 1);
    Frame();
    EXPECT_EQ(executed.kinds.size(), 100u);
    for (uint64_t creature : executed.creatures) ASSERT_EQ(creature, kA);
    Frame();
    EXPECT_EQ(log.Count("refused"), 1) << "nothing refused since";
}

TEST_F(EncounterQueueTest, ForgetCancelsTheGoingCreaturesRecordsInBothBuffers) {
    PostHandle(kEncounterDeath, kA); // previous buffer after the flip
    EncounterMessageQueue::Flip();
    PostHandle(kEncounterDeath, kA); // current buffer
    PostHandle(kEncounterDeath, kB);
    PostHandle(kEncounterArrow, 0); // no valid handle: cancelled too
    // Names kB first and kA second. It is cancelled as well, so a match on the second handle is
    // enough.
    EncounterMessage damage = EncounterMessage_Make(kEncounterDamage);
    *EncounterMessage_As<EncounterDamagePayload>(&damage) = EncounterDamagePayload{kB, kA, 5.0f};
    EncounterMessageQueue::Post(damage);
    PostHandle(kEncounterPaused, kA); // kinds without handles are never cancelled
    // The id passed is a sub-object id derived from kA, not kA itself, yet records holding plain
    // kA are cancelled. The sub part does not count in the match.
    EncounterMessageQueue::ForgetObject(GameObjectId_PackSub(kA, 2, 1));
    Frame();
    Frame();
    EXPECT_EQ(executed.kinds, (std::vector<int64_t>{kEncounterDeath, kEncounterPaused}));
    EXPECT_EQ(executed.creatures[0], kB) << "the kill of the creature removed never runs";
}

TEST_F(EncounterQueueTest, ForgetLevelCancelsItsRecordsAndHandlesOfItsPool) {
    // Serves only as a unique address: the level is matched by pointer and is not read.
    int level = 0;
    EncounterMessage unloading = EncounterMessage_Make(kEncounterLevelUnloading);
    EncounterMessage_As<EncounterLevelPayload>(&unloading)->level = &level;
    EncounterMessageQueue::Post(unloading);
    PostHandle(kEncounterDeath, kA);
    PostHandle(kEncounterDeath, kOtherLevel);
    // Two rules act at once: the unloading record goes by its level pointer, and kA's record goes
    // because its handle lies in pool 3. The handle in pool 4 survives.
    EncounterMessageQueue::ForgetLevel(&level, 3);
    Frame();
    Frame();
    EXPECT_EQ(executed.creatures, (std::vector<uint64_t>{kOtherLevel}));
}

TEST_F(EncounterQueueTest, DisabledPostingAndTheSaveDrain) {
    PostHandle(kEncounterDeath, kA);
    EncounterMessageQueue::Flip();
    PostHandle(kEncounterDeath, kB);
    // Taken before the drain, which must leave the same buffer current although it runs both.
    const int32_t index = EncounterMessageQueue::CurrentIndex();
    EncounterMessageQueue::DrainForSave();
    EXPECT_EQ(executed.creatures, (std::vector<uint64_t>{kA, kB})) << "both buffers ran, in post order";
    EXPECT_EQ(EncounterMessageQueue::CurrentIndex(), index);
    EXPECT_EQ(EncounterMessageQueue::Count(0) + EncounterMessageQueue::Count(1), 0);

    EncounterMessages_SetPostingDisabled(true);
    EXPECT_TRUE(EncounterMessages_PostingDisabled());
    EncounterMessages_SetPostingDisabled(false);

    // Copy sets the valid byte; names are cut and terminated.
    EncounterMessage a = EncounterMessage_Make(kEncounterPaused);
    char unterminated[80];
    std::memset(unterminated, 'x', sizeof unterminated);
    // The source has no terminator within its 80 bytes, so the copy has to stop at the size of the
    // destination: 63 characters, then the zero at index 63.
    EncounterName_Copy(*reinterpret_cast<char(*)[kEncounterNameBytes]>(a.payload), unterminated);
    EXPECT_EQ(a.payload[62], 'x');
    EXPECT_EQ(a.payload[63], 0);
    EncounterMessage b{};
    EncounterMessage::Copy(&b, a);
    EXPECT_EQ(b.valid, 1);
    EXPECT_EQ(std::memcmp(a.payload, b.payload, sizeof a.payload), 0);
}

TEST_F(EncounterQueueTest, EightThreadsPostWhileTheMainThreadFlipsExecutesAndForgets) {
    constexpr int kThreads = 8;
    constexpr int kPostsPerThread = 3000;
    // Slot 107 is the creature of thread 7 (100 + 7), which is why that thread alone gets the
    // looser check at the end.
    const uint64_t forgotten = GameObjectId_Pack(5, false, 107);
    std::atomic<int> accepted[kThreads] = {};
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPostsPerThread; ++i) {
                EncounterMessage m = EncounterMessage_Make(kEncounterCombatMove);
                EncounterMessage_As<EncounterHandlePayload>(&m)->creature =
                    GameObjectId_Pack(5, false, 100 + t);
                // A refusal is expected here, as eight threads can fill the 100 slots between two
                // flips. Counting accepted posts per thread keeps refusals from looking like lost
                // messages.
                if (EncounterMessageQueue::Post(m)) accepted[t].fetch_add(1);
                if (i % 32 == 0) std::this_thread::yield();
            }
            finished.fetch_add(1);
        });
    for (int frame = 0; finished.load() < kThreads; ++frame) {
        // Messages run on this thread alone, so Record can append to its vectors without a lock.
        EncounterMessageQueue::ExecutePrevious();
        if (frame % 5 == 0) EncounterMessageQueue::ForgetObject(forgotten);
        EncounterMessageQueue::Flip();
    }
    for (std::thread& thread : threads) thread.join();
    // After the join, records may remain in both buffers. The first frame runs the previous one
    // and flips, and the second runs the last posts, which would otherwise count as missing.
    Frame();
    Frame();
    int ran[kThreads] = {};
    for (uint64_t creature : executed.creatures) {
        const GameObjectIdParts parts = GameObjectId_Unpack(creature);
        ASSERT_TRUE(parts.valid && parts.poolId == 5 && parts.slot >= 100 && parts.slot < 100 + kThreads);
        ++ran[parts.slot - 100];
    }
    int total = 0;
    for (int t = 0; t < kThreads; ++t) {
        total += accepted[t].load();
        if (t == 7)
            EXPECT_LE(ran[t], accepted[t].load()) << "the forgotten creature's records may be cancelled";
        else
            EXPECT_EQ(ran[t], accepted[t].load()) << "thread " << t << ": every accepted post ran once";
    }
    // Each of the 8 * 3000 = 24000 posts must be either accepted or counted as refused, so a post
    // lost during a flip shows up here.
    EXPECT_EQ(total + EncounterMessageQueue::RefusedTotal(), kThreads * kPostsPerThread);
}

} // namespace
