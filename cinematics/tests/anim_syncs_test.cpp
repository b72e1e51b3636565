// Animation syncs: the table's rules, and a follower walker held at the leader's relative time
// through the game module's update.
#include "anim/tests/anim_world_fixture.h"
#include "anim/tree/tests/tree_fixture.h"
#include "cinematics/anim_syncs.h"
#include "cinematics/game_module.h"
#include "gameobjects/go_pool.h"

namespace {

// Checks the rules of the animation sync table, then lets the game module's update set a
// follower's clip time from a leader's. The table tests use made-up ids from one pool, which need
// no objects behind them. The playback tests put the two animation clients into the entry by hand,
// so the update works without resolving ids. The time steps are global and entries hold plain
// client pointers, so a test that sets steps zeroes them again, and the table is emptied around
// every test.
uint64_t Obj(uint32_t slot) {
    return GameObjectId_Pack(7, false, slot);
}

struct AnimSyncs : testing::Test {
    void SetUp() override { AnimSync_ClearAll(false); }
    void TearDown() override { AnimSync_ClearAll(false); }
};

TEST_F(AnimSyncs, AddMakesUpdatesAndClearsEntries) {
    alignas(16) static char level[16];
    auto* owner = reinterpret_cast<wadContext*>(level);
    EXPECT_EQ(AnimSync_Add(Obj(1), Obj(1), owner, 1.0f), nullptr) << "its own source makes nothing";
    EXPECT_EQ(AnimSync_Add(Obj(1), 0, owner, 1.0f), nullptr);
    EXPECT_EQ(AnimSync_Add(Obj(1), Obj(2), owner, 0.0f), nullptr);
    AnimSync* e = AnimSync_Add(Obj(1), Obj(2), owner, 1.0f);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->animIndex, kAnimSyncNoIndex);
    // A value set by hand, so that the update of the entry below can be seen to forget the
    // animation index.
    e->animIndex = 3;
    EXPECT_EQ(AnimSync_Add(Obj(1), Obj(3), owner, 2.0f), e) << "the entry of (owner, key) is updated";
    EXPECT_EQ(e->source, Obj(3));
    EXPECT_EQ(e->factor, 2.0f);
    EXPECT_EQ(e->animIndex, kAnimSyncNoIndex);
    EXPECT_NE(AnimSync_Add(Obj(1), Obj(3), nullptr, 1.0f), e) << "another owner's key is another entry";
    EXPECT_EQ(AnimSync_Count(), 2);

    // Each way of naming no source removes the sync.
    for (auto [source, factor] : {std::pair{Obj(1), 1.0f}, {uint64_t(0), 1.0f}, {Obj(3), 0.0f}}) {
        // Each round puts the sync back first, so that there is something to remove. The one entry
        // left over is the one with the null owner.
        ASSERT_NE(AnimSync_Add(Obj(1), Obj(3), owner, 1.0f), nullptr);
        EXPECT_EQ(AnimSync_Add(Obj(1), source, owner, factor), nullptr);
        EXPECT_EQ(AnimSync_Count(), 1) << source << " " << factor;
    }

    // The purge drops the package's syncs; a full table refuses.
    AnimSync_Add(Obj(1), Obj(3), owner, 1.0f);
    Wad_PurgePendingReferences(WadMemoryRange{0, 0, owner});
    EXPECT_EQ(AnimSync_Count(), 1);
    // One entry is left at this point and each id is new, so every call must take a free one until
    // the table is full.
    for (uint32_t slot = 10; AnimSync_Count() < kAnimSyncCount; ++slot)
        ASSERT_NE(AnimSync_Add(Obj(slot), Obj(2), nullptr, 1.0f), nullptr);
    EXPECT_EQ(AnimSync_Add(Obj(500), Obj(2), nullptr, 1.0f), nullptr);
}

TEST_F(AnimSyncs, AFollowerStandsAtTheLeadersRelativeTimeTimesTheFactor) {
    anim_test::AnimWorld w;
    anmClient* leader = w.AddWalker();
    anmClient* follower = w.AddWalker(2.0f);
    ASSERT_NE(leader, nullptr);
    ASSERT_NE(follower, nullptr);
    anmPlayer* lead[4];
    anmPlayer* follow[4];
    ASSERT_EQ(leader->PlayAnimByIndex(0, lead, 4, true, true, -1.0f, kAnmCurveLinear), 1u);
    ASSERT_EQ(follower->PlayAnimByIndex(0, follow, 4, true, true, -1.0f, kAnmCurveLinear), 1u);
    const float length = lead[0]->Duration();
    ASSERT_GT(length, 0.0f);
    lead[0]->SetTime(length * 0.2f);

    AnimSync* e = AnimSync_Add(Obj(1), Obj(2), nullptr, 2.0f);
    ASSERT_NE(e, nullptr);
    e->follower = follower; // the ids name no pooled objects here
    e->leader = leader;
    for (float& s : TimeGroupSteps) s = 0.0f;
    GameModule_Update();
    EXPECT_EQ(follow[0]->time, 0.0f) << "syncs wait while time group 0 stands";
    TimeGroupSteps[0] = 1.0f / 30.0f;
    // The leader stands at 0.2 of its length. Both walkers play the same clip length, so factor 2
    // puts the follower at 0.4.
    GameModule_Update();
    EXPECT_EQ(e->animIndex, 0u);
    EXPECT_NEAR(follow[0]->time, length * 0.4f, 1e-5f);
    EXPECT_EQ(follow[0]->rate, 0.0f) << "the leader drives it, not its own clock";

    // Removing the sync leaves the follower stopped.
    follow[0]->rate = 1.0f;
    EXPECT_EQ(AnimSync_Add(Obj(1), Obj(1), nullptr, 1.0f), nullptr);
    EXPECT_EQ(follow[0]->rate, 0.0f);
    // The steps are shared by the whole program and would otherwise carry over into later tests.
    for (float& s : TimeGroupSteps) s = 0.0f;
}

TEST_F(AnimSyncs, AFollowersClipTwiceAsLongRunsTwiceTheLeadersTime) {
    auto one = [](float duration) {
        tools::anim::SetDesc d;
        d.animators.push_back({.kind = 1, .valueBytes = 4});
        d.groups.push_back(tools::anim::SetGroup{
            .name = "G", .entries = {tools::anim::SetEntry{.name = "a", .duration = duration}}});
        return d;
    };
    anim_test::TreeFixture leaderTree(one(1.0f));
    anim_test::TreeFixture followerTree(one(2.0f));
    anmPlayer* lead[2];
    anmPlayer* follow[2];
    ASSERT_EQ(leaderTree.client->PlayAnimByIndex(0, lead, 2, true, true, -1.0f, kAnmCurveLinear), 1u);
    ASSERT_EQ(followerTree.client->PlayAnimByIndex(0, follow, 2, true, true, -1.0f, kAnmCurveLinear), 1u);
    lead[0]->SetTime(0.2f);
    AnimSync* e = AnimSync_Add(Obj(1), Obj(2), nullptr, 2.0f);
    ASSERT_NE(e, nullptr);
    e->follower = followerTree.client.get();
    e->leader = leaderTree.client.get();
    TimeGroupSteps[0] = 1.0f / 30.0f;
    GameModule_Update();
    // Its clip (2 s) / the leader's (1 s) x factor 2 x the leader's 0.2 s.
    EXPECT_NEAR(follow[0]->time, 0.8f, 1e-6f);
    EXPECT_EQ(follow[0]->rate, 0.0f);
    // Emptied here because the trees die at the end of this body, before TearDown runs, and the
    // entry still points at their clients.
    AnimSync_ClearAll();
    for (float& s : TimeGroupSteps) s = 0.0f;
}

} // namespace
