// Synchronised-move records among four creatures (handles 1..4) and a plain object (100): adding
// the leader itself or before the start, adding twice, a creature pulled out of another leader's
// move, breaks from either side with their messages and end requests, leaving, and a move that
// lost its synchronised flag ending at the next tick.
#include "gameplay/movement/sync_move.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

constexpr uint64_t kSyncMoveObject = 100;

// State shared by the hook doubles, which capture nothing and so reach it through Get(). records
// is indexed directly by handle: creatures 1 to 4 use their own slots, and slot 0 keeps the
// indices aligned.
struct World {
    ms::SyncMove records[5] = {ms::SyncMove(0), ms::SyncMove(1), ms::SyncMove(2), ms::SyncMove(3),
                               ms::SyncMove(4)};
    std::vector<std::tuple<uint64_t, uint64_t, int32_t>> messages;
    std::vector<uint64_t> endRequests;
    std::vector<std::pair<uint64_t, int16_t>> groups;
    bool synchronised = true;
    int reentrantBreaks = 0;
    static World& Get() {
        static World w;
        return w;
    }
};

ms::SyncMoveHooks Doubles() {
    ms::SyncMoveHooks h{};
    // Null marks a handle as no creature: 0 and the plain object 100 both get it, even though slot
    // 0 holds a record.
    h.recordOf = [](uint64_t handle) -> ms::SyncMove* {
        return handle >= 1 && handle <= 4 ? &World::Get().records[handle] : nullptr;
    };
    h.send = [](uint64_t from, uint64_t to, int32_t message) {
        World::Get().messages.emplace_back(from, to, message);
    };
    // True for the plain object as well, so an end request missing for handle 100 is not this
    // hook's doing.
    h.hasController = [](uint64_t) { return true; };
    // A participant can still be linked when its end request arrives, so Break is entered again
    // while the outer Break is running. The counter is raised before that call, which lets a test
    // prove that the nested path was really taken.
    h.executeRequest = [](uint64_t creature, int32_t kind) {
        EXPECT_EQ(kind, ms::kMoveRequestSyncEnded);
        World::Get().endRequests.push_back(creature);
        // The end request of a participant breaks again, from its side: the guard stops it.
        if (creature != 1 && World::Get().records[creature].IsLinked()) {
            ++World::Get().reentrantBreaks;
            World::Get().records[creature].Break();
        }
    };
    h.setCollisionGroup = [](uint64_t handle, int16_t group) {
        World::Get().groups.emplace_back(handle, group);
    };
    h.moveSynchronised = [](uint64_t) { return World::Get().synchronised; };
    return h;
}

class SyncMoveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Rebuilds the singleton in place, so each test starts with fresh records, empty logs and
        // the synchronised flag set. The storage stays the same, so Get() keeps returning a valid
        // object, and the static's destructor at exit runs on the rebuilt one.
        World::Get().~World();
        new (&World::Get()) World();
        const ms::SyncMoveHooks hooks = Doubles();
        ms::SyncMoveHooks_Install(&hooks);
    }
    void TearDown() override { ms::SyncMoveHooks_Install(nullptr); }
    ms::SyncMove& R(uint64_t handle) { return World::Get().records[handle]; }
    int32_t Join(uint64_t leader, uint64_t handle, int32_t role = 0) {
        ms::SyncJoinDesc join;
        join.handle = handle;
        join.role = role;
        return R(leader).AddParticipant(join);
    }
    // Compares sender, receiver and message together, so the two directions of one exchange are
    // counted apart. The order of the messages is not looked at.
    int Count(uint64_t from, uint64_t to, int32_t message) const {
        int n = 0;
        for (const auto& m : World::Get().messages) n += m == std::make_tuple(from, to, message) ? 1 : 0;
        return n;
    }
};

TEST_F(SyncMoveTest, JoiningAnswersItsResultAndKeepsOneEntryPerParticipant) {
    EXPECT_EQ(Join(1, 2), ms::kSyncNotStarted) << "before the start";
    R(1).Start({});
    EXPECT_TRUE(R(1).IsStarted());
    EXPECT_NE(R(1).collisionGroup, 0) << "group 0 means no collision";
    EXPECT_NE(R(1).collisionGroup, -1);
    EXPECT_EQ(Join(1, 1), ms::kSyncIsLeader);
    EXPECT_EQ(R(1).count, 0) << "the leader itself changes nothing";
    EXPECT_EQ(Join(1, 2, 1), ms::kSyncAdded);
    // Joining again is answered like a first join and sends the messages again: the counts below
    // reach 2 in each direction while creature 2 still has a single entry.
    EXPECT_EQ(Join(1, 2, 1), ms::kSyncAdded);
    EXPECT_EQ(Join(1, kSyncMoveObject), ms::kSyncAdded);
    EXPECT_EQ(R(1).count, 2) << "twice is one entry";
    EXPECT_TRUE(R(2).IsLinked());
    EXPECT_EQ(R(2).collisionGroup, R(1).collisionGroup);
    EXPECT_EQ(R(2).GetLeader(), 1u);
    EXPECT_EQ(R(1).GetLeader(), 1u);
    EXPECT_EQ(R(1).GetSyncPartner(), 2u);
    EXPECT_EQ(Count(1, 2, ms::kMessageSyncJoined), 2);
    EXPECT_EQ(Count(2, 1, ms::kMessageSyncJoined), 2);
    EXPECT_EQ(R(1).weight, 0.1f);
}

TEST_F(SyncMoveTest, ACreatureIsPulledOutOfAnotherLeadersMove) {
    R(1).Start({});
    ASSERT_EQ(Join(1, 2), ms::kSyncAdded);
    R(3).Start({});
    ASSERT_EQ(Join(3, 4), ms::kSyncAdded);
    ASSERT_EQ(Join(3, kSyncMoveObject), ms::kSyncAdded);
    // Creature 4 is still in 3's move. Taking it ends that whole move, so object 100 loses its
    // place there too, and only then does 4 count 1 as its leader.
    EXPECT_EQ(Join(1, 4), ms::kSyncAdded);
    EXPECT_FALSE(R(3).IsStarted()) << "its move broke";
    EXPECT_EQ(R(3).count, 0);
    EXPECT_EQ(R(4).GetLeader(), 1u);
    EXPECT_EQ(R(1).count, 2);
    EXPECT_EQ(Join(1, 3), ms::kSyncAdded) << "a former leader joins";
    EXPECT_EQ(R(1).count, 3);
}

TEST_F(SyncMoveTest, AParticipantsBreakEndsTheWholeMoveWithMessagesBothWays) {
    R(1).Start({});
    ASSERT_EQ(Join(1, 2), ms::kSyncAdded);
    ASSERT_EQ(Join(1, 3), ms::kSyncAdded);
    ASSERT_EQ(Join(1, kSyncMoveObject), ms::kSyncAdded);
    // Read before the break, because the break sets the leader's group to -1. The last check uses
    // it to show that the -1 seen afterwards is a real change.
    const int16_t group = R(1).collisionGroup;
    World::Get().messages.clear();
    // The break starts at a participant, yet it has to reach the leader and, through the leader's
    // entries, creature 2 and the object.
    R(3).Break();
    EXPECT_FALSE(R(1).IsStarted());
    EXPECT_EQ(R(1).count, 0);
    EXPECT_EQ(R(1).collisionGroup, -1);
    for (uint64_t creature : {2u, 3u}) {
        EXPECT_FALSE(R(creature).IsLinked()) << creature;
        EXPECT_EQ(R(creature).collisionGroup, -1) << creature;
        EXPECT_EQ(Count(creature, 1, ms::kMessageSyncEnded), 1) << creature;
        EXPECT_EQ(Count(1, creature, ms::kMessageSyncEnded), 1) << creature;
    }
    // One request each for 1, 2 and 3. The nested breaks made by the double add no further
    // requests, and neither does object 100.
    EXPECT_EQ(World::Get().endRequests.size(), 3u) << "the leader's and each creature participant's";
    EXPECT_GE(World::Get().reentrantBreaks, 1);
    // The object has no record to inspect, so the hook's log is the place where its group can be
    // seen to be given back. It joined last and is also the last to be reset.
    EXPECT_EQ(World::Get().groups.back(), std::make_pair(uint64_t(kSyncMoveObject), int16_t(-1)));
    EXPECT_NE(group, -1);
}

TEST_F(SyncMoveTest, LeavingAndALostSynchronisedFlag) {
    R(1).Start({});
    ASSERT_EQ(Join(1, 2), ms::kSyncAdded);
    ASSERT_EQ(Join(1, 3), ms::kSyncAdded);
    R(2).Leave();
    EXPECT_TRUE(R(1).IsStarted()) << "others remain";
    EXPECT_FALSE(R(1).HasParticipant(2));
    EXPECT_FALSE(R(2).IsLinked());
    R(3).Leave();
    EXPECT_FALSE(R(1).IsStarted()) << "the last one leaving breaks the move";

    // A record whose move has ended can be started again without being rebuilt.
    R(1).Start({});
    ASSERT_EQ(Join(1, 2), ms::kSyncAdded);
    R(1).Tick();
    EXPECT_TRUE(R(1).IsStarted());
    World::Get().synchronised = false;
    // The tick before this one left the move running, so the difference is the flag, which the
    // record reads through the moveSynchronised hook.
    R(1).Tick();
    EXPECT_FALSE(R(1).IsStarted());
    EXPECT_FALSE(R(2).IsLinked());
}

TEST_F(SyncMoveTest, CollisionGroupsSkipZeroAndMinusOne) {
    // An int16_t has 32767 positive values, so 70000 draws must repeat some of them and carry the
    // sequence past its wrap. Asserting above 0 rules out every negative value as well as 0 and
    // -1.
    for (int i = 0; i < 70000; ++i) {
        const int16_t group = ms::SyncMove_NextCollisionGroup();
        ASSERT_GT(group, 0) << i;
    }
}

TEST_F(SyncMoveTest, APartnerIsTheFirstCandidateThatIsACreature) {
    constexpr uint8_t kLockOn = ms::kSyncRequestLockOnPartner, kTarget = ms::kSyncRequestTargetPartner,
                      kPlayer = ms::kSyncRequestPlayerPartner;
    // Each case fills in the candidates it needs, and 0 stands for no partner. With flags 0,
    // lockOn 3 and moveTarget 4, the lock-on is passed over for want of its flag and 4 is chosen.
    // In the last case the lock-on is object 100, which is no creature, and the target and player
    // are empty, so the answer is 0.
    struct Case {
        const char* what;
        uint8_t flags;
        ms::SyncPartnerChoice choice;
        uint64_t expected;
    } cases[] = {
        {"the stored target first", kLockOn, {.stored = 2, .lockOn = 3}, 2},
        {"a stored object is no partner", kLockOn, {.stored = kSyncMoveObject, .lockOn = 3}, 3},
        {"the lock-on only by its flag", 0, {.lockOn = 3, .moveTarget = 4}, 4},
        {"flags in their order", kLockOn | kPlayer, {.lockOn = 3, .player = 4}, 3},
        {"the player", kPlayer, {.lockOn = 3, .player = 4}, 4},
        {"a flag naming nothing falls through", kTarget | kPlayer, {.moveTarget = 0, .player = 4}, 4},
        {"the remembered creature instead of the target",
         0,
         {.moveTarget = 3, .remembered = 2, .useRemembered = true},
         2},
        {"nothing", kLockOn | kTarget | kPlayer, {.lockOn = kSyncMoveObject}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ms::SyncMove_ChoosePartner(c.flags, c.choice), c.expected) << c.what;
}

TEST_F(SyncMoveTest, AStartTakesAlongTheCreaturesParticipantsAndBreaksTheirMoves) {
    // 1 leads 2 and 3; 4 leads nobody yet. 1 starts again taking its creatures along, 4 as
    // partner but not among them.
    R(1).Start({});
    ASSERT_EQ(Join(1, 2), ms::kSyncAdded);
    ASSERT_EQ(Join(1, 3), ms::kSyncAdded);
    ASSERT_EQ(Join(1, kSyncMoveObject), ms::kSyncAdded);
    R(4).Start({});
    ms::SyncRequest request;
    request.flags = ms::kSyncRequestTakeParticipants;
    // Creature 1 is already leading a move. Its participants have to be noted before that move
    // breaks, since a break leaves the entry count at 0; 2 and 3 then join the new move in their
    // old order.
    ASSERT_TRUE(ms::SyncMove_StartRequest(R(1), request, 4));
    EXPECT_FALSE(R(4).IsStarted()) << "the partner's own move broke";
    ASSERT_EQ(R(1).count, 2) << "its creatures, not its objects";
    EXPECT_EQ(R(1).entries[0].handle, 2u);
    EXPECT_EQ(R(1).entries[1].handle, 3u);
    EXPECT_EQ(Count(1, 2, ms::kMessageSyncEnded), 1) << "the old move ended before the new";
    // One message from the first join and one from the restart.
    EXPECT_EQ(Count(1, 2, ms::kMessageSyncJoined), 2);

    ms::SyncRequest alone;
    // Creature 4's own move was broken above, so the final check shows that neither refused
    // request started it again.
    EXPECT_FALSE(ms::SyncMove_StartRequest(R(4), alone, 0)) << "a partner is needed";
    EXPECT_FALSE(ms::SyncMove_StartRequest(R(4), alone, 4)) << "and it is not itself";
    EXPECT_FALSE(R(4).IsStarted());
}

} // namespace
