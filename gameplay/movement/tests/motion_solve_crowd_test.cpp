/*
 * Exercises the crowd stages on hand-made records, with no physics world and no soldiers: the
 * contact search, the response of a touching pair, group building, the pull limit, partner windows
 * and the hive-fight plane. A test sizes a Crowd, places its creatures and changes the few fields
 * its rule depends on. It then either searches for the earliest contact or takes the MotionCrowd
 * view from Solve() and passes it to a response function, often with a hit built by Pair() instead
 * of a searched one. The vectors in Crowd own the data and the view merely points into them, so
 * the Crowd must outlive each use of the view. The hive-fight tests also touch a process-wide mode
 * and leave it switched off.
 */
#include "gameplay/movement/motion_solve_crowd.h"

#include "core/text/string_hash.h"
#include "gameobjects/creatures/soldier/creature_queries.h"
#include "gameplay/movement/ragdoll/ragdoll_params.h" // its layout checks

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A crowd of records and states on the flat ground, every creature colliding with creatures.
struct Crowd {
    // Records, states and groups are parallel and sized once by the constructor, which keeps the
    // pointers handed out by Solve() valid.
    std::vector<MotionSolveRecord> records;
    std::vector<MotionSolveState> states;
    std::vector<MotionGroup> groups;
    MotionCrowd crowd;

    explicit Crowd(int n) : records(size_t(n)), states(size_t(n)), groups(size_t(n)) {
        for (int i = 0; i < n; ++i) {
            MotionSolveRecord& s = records[size_t(i)];
            s.index = uint16_t(i);
            s.query.flags = kMotionQueryCreatures;
            s.query.environmentRadius = 0.5f;
            // Two creatures with these defaults touch at 0.6 + 0.6 = 1.2; the distances in the
            // tests below are chosen around that sum.
            s.query.creatureRadius = 0.6f;
            // Larger than the creature radius, so an engaged pair already touches at 0.9 + 0.6 =
            // 1.5.
            s.query.attackRadius = 0.9f;
            s.solveFlags = kSolveSticks;
        }
        crowd.tuning = MotionCrowdTuning{};
    }
    // Writes the same pose to the state and to the record, so the pose at the frame's start and
    // the current one agree. Tests that need them to differ overwrite the state afterwards.
    void Place(int i, float x, float z, float vx = 0, float vz = 0) {
        states[size_t(i)] = MotionSolveState{Vec4_Set(x, 0, z, 1), Vec4_Set(vx, 0, vz, 0), 0};
        records[size_t(i)].position = states[size_t(i)].position;
        records[size_t(i)].velocity = states[size_t(i)].velocity;
    }
    // The caller must check kPairFound in the flags before relying on the other fields of the hit.
    CreaturePairHit Earliest(float step) {
        CreaturePairHit hit;
        MotionSolve_FindEarliestContact(int32_t(records.size()), records.data(), states.data(), step, &hit);
        return hit;
    }
    // Refreshes the pointers and the count and returns the member itself, so repeated calls within
    // a test are cheap and give the same view; the tuning is left as it is.
    MotionCrowd& Solve() {
        crowd.records = records.data();
        crowd.states = states.data();
        crowd.groups = groups.data();
        crowd.count = int32_t(records.size());
        return crowd;
    }
};

TEST(MotionSolveContacts, TwoWalkersClosingTwoOverTheStepMeetAtNineTenths) {
    Crowd c(2);
    c.Place(0, 0, 0, 3, 0);
    c.Place(1, 3, 0, -3, 0);
    const CreaturePairHit hit = c.Earliest(1.0f / 3.0f);
    ASSERT_NE(hit.flags & kPairFound, 0);
    // The time is a fraction of the step, not seconds: the gap of 3 must shrink by 1.8 to reach
    // 1.2, and the pair closes 6 × 1/3 = 2 over the step, so 1.8 / 2 = 0.9.
    EXPECT_NEAR(hit.time, 0.9f, 1e-5f);
    EXPECT_EQ(hit.a, 0);
    EXPECT_EQ(hit.b, 1);
    EXPECT_EQ(hit.radiusA, 0.6f);
}

TEST(MotionSolveContacts, ATouchAtTimeZeroCountsOnlyForARealOverlapOrAnApproach) {
    struct Case {
        float gap, speed;
        bool found;
    } cases[] = {
        {1.19f, 0.0f, true},   // overlap 0.01
        {1.195f, 0.0f, false}, // 0.005: merely touching
        {1.195f, 1.0f, true},  // but closing in
        {1.195f, -1.0f, false} // moving apart
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.gap);
        SCOPED_TRACE(k.speed);
        Crowd c(2);
        // The second creature stands still at +x, so a positive speed of the first closes the gap
        // and a negative one opens it.
        c.Place(0, 0, 0, k.speed, 0);
        c.Place(1, k.gap, 0);
        const CreaturePairHit hit = c.Earliest(0.1f);
        EXPECT_EQ((hit.flags & kPairFound) != 0, k.found);
        if (k.found) EXPECT_EQ(hit.time, 0.0f);
    }
}

TEST(MotionSolveContacts, CreaturesNotStickingToGroundReachSevenUpwards) {
    for (bool stick : {false, true}) {
        Crowd c(2);
        for (auto& s : c.records) s.solveFlags = stick ? kSolveSticks : 0;
        c.Place(0, 0, 0);
        // Horizontally the circles overlap (1.0 < 1.2), so the height of 5 alone decides whether
        // the pair is found.
        c.states[1] = MotionSolveState{Vec4_Set(1.0f, 5.0f, 0, 1), Vec4_Zero(), 0};
        EXPECT_EQ((c.Earliest(0.1f).flags & kPairFound) != 0, !stick) << stick;
    }
}

TEST(MotionSolveContacts, MembersOfOneGroupAndCreaturesWithoutTheFlagAreNeverPaired) {
    Crowd c(3);
    c.Place(0, 0, 0);
    c.Place(1, 0.5f, 0);
    // The third creature is far out of reach, which leaves (0, 1) as the one pair that could be
    // reported.
    c.Place(2, 20, 0);
    c.records[0].solveFlags |= kSolveInGroup | kSolveLeader;
    c.records[1].solveFlags |= kSolveInGroup;
    c.records[0].groupIndex = c.records[1].groupIndex = 0;
    EXPECT_EQ(c.Earliest(0.1f).flags & kPairFound, 0);
    // Nothing but the group index changes here, so the hit that now appears shows that the shared
    // group had suppressed it.
    c.records[1].groupIndex = 1;
    EXPECT_NE(c.Earliest(0.1f).flags & kPairFound, 0);
    // Clearing the flag on one side is enough to drop the pair, although the two are still in
    // different groups and still overlap.
    c.records[1].query.flags = 0;
    EXPECT_EQ(c.Earliest(0.1f).flags & kPairFound, 0);
}

TEST(MotionSolveContacts, EngagedPairsUseTheLargerCrossSumAndLaterTiesWin) {
    Crowd c(3);
    c.Place(0, 0, 0);
    c.Place(1, 1.4f, 0); // 0.6 + 0.6 < 1.4 < 0.9 + 0.6
    c.Place(2, -1.0f, 0);
    // Engagement is kept once per direction, so a mutual fight needs both entries; each one sets
    // its own flag in the hit.
    c.records[0].engagement[1] = 1;
    c.records[1].engagement[0] = 1;
    c.records[1].query.attackRadius = 1.2f; // 1.2 + 0.6 beats 0.9 + 0.6
    // Pair (0, 1) reaches 1.2 + 0.6 = 1.8 and overlaps by 0.4, pair (0, 2) reaches 1.2 and
    // overlaps by 0.2, and pair (1, 2) is 2.4 apart and does not touch.
    const CreaturePairHit hit = c.Earliest(0.1f);
    ASSERT_NE(hit.flags & kPairFound, 0);
    // Both pairs touch at 0; the later one (0, 2) is not engaged and overlaps 0.2: it wins.
    EXPECT_EQ(hit.b, 2);
    // With the third creature gone the engaged pair is the only touch left, so its radii can be
    // read.
    c.Place(2, -10.0f, 0);
    const CreaturePairHit engaged = c.Earliest(0.1f);
    EXPECT_EQ(engaged.b, 1);
    // The hit carries the radii of the winning sum: a's creature radius with b's attack radius
    // gives 1.8, against 0.9 + 0.6 = 1.5 the other way round.
    EXPECT_EQ(engaged.radiusA, 0.6f);
    EXPECT_EQ(engaged.radiusB, 1.2f);
    EXPECT_EQ(engaged.flags, kPairFound | kPairAEngaged | kPairBEngaged);
}

// Pair response ----------------------------------------------------------------------------

CreaturePairHit Pair(float ra = 0.6f, float rb = 0.6f, uint8_t flags = kPairFound) {
    CreaturePairHit h;
    h.time = 0.0f;
    h.a = 0;
    h.b = 1;
    h.radiusA = ra;
    h.radiusB = rb;
    h.flags = flags;
    return h;
}

TEST(MotionSolvePairs, ModesFollowPriorityEngagementAndSize) {
    // Without engagement the higher priority dominates. A lone attacker yields whatever its
    // priority, unless the other creature carries the push-back flag; two attackers get the
    // engaged mode. Size comes before all of this: in the last two rows the big creature wins
    // against priority 9 and against mutual engagement.
    struct Case {
        int pa, pb;
        uint8_t flags, bigA, bigB, pushA, pushB;
        int mode;
    } cases[] = {
        {2, 0, kPairFound, 0, 0, 0, 0, kContactADominates},
        {0, 2, kPairFound, 0, 0, 0, 0, kContactBDominates},
        {1, 1, kPairFound, 0, 0, 0, 0, kContactEqual},
        {5, 0, kPairFound | kPairAEngaged, 0, 0, 0, 0, kContactBDominates}, // the attacker gives way
        {5, 0, kPairFound | kPairAEngaged, 0, 0, 0, 1, kContactADominates},
        {0, 0, kPairFound | kPairAEngaged | kPairBEngaged, 0, 0, 0, 0, kContactEngaged},
        {9, 0, kPairFound, 0, 1, 0, 0, kContactBDominates}, // big never gives way
        {0, 0, kPairFound | kPairAEngaged | kPairBEngaged, 1, 0, 0, 0, kContactADominates},
    };
    for (const Case& k : cases) {
        Crowd c(2);
        c.records[0].query.priority = k.pa;
        c.records[1].query.priority = k.pb;
        if (k.bigA) c.records[0].solveFlags |= kSolveBig;
        if (k.bigB) c.records[1].solveFlags |= kSolveBig;
        if (k.pushA) c.records[0].query.flags |= kMotionQueryPushBack;
        if (k.pushB) c.records[1].query.flags |= kMotionQueryPushBack;
        EXPECT_EQ(ContactMode(c.Solve(), Pair(0.6f, 0.6f, k.flags)), k.mode) << k.pa << " " << k.pb;
    }
}

TEST(MotionSolvePairs, AMemberTakesItsLeadersPriority) {
    Crowd c(3);
    c.records[0].query.priority = 4;
    c.records[0].solveFlags |= kSolveLeader | kSolveInGroup;
    c.records[1].solveFlags |= kSolveInGroup;
    c.records[0].groupIndex = c.records[1].groupIndex = 0;
    // The priority of record 1 is found through its group: groupIndex 0, then the leader stored in
    // groups[0], then that record's priority of 4. Record 2 has no group and answers with its own.
    c.groups[0].leader = 0;
    EXPECT_EQ(EffectivePriority(c.Solve(), 1), 4);
    EXPECT_EQ(EffectivePriority(c.Solve(), 2), 0);
}

TEST(MotionSolvePairs, VelocityResponseByMode) {
    // When one side dominates, the loser takes over the winner's speed along the normal, so b goes
    // from −2 to 2. With the winner's split flag the winner gives up 30 percent of the approach: 2
    // − 0.3 × 4 = 0.8 for both. The engaged row uses the unequal speeds 3 and −1 because averaging
    // them would leave 1, not 0.
    struct Case {
        const char* what;
        int pa, pb;
        uint8_t splitA, splitB, flags;
        float va, vb;       // along +x, a at the origin and b beyond it
        float wantA, wantB; // normal speeds after
    } cases[] = {
        {"equal priorities both stop", 0, 0, 0, 0, kPairFound, 2, -2, 0, 0},
        {"the higher priority keeps its velocity", 2, 0, 0, 0, kPairFound, 2, -2, 2, 2},
        {"the loser's split flag changes nothing", 2, 0, 0, 1, kPairFound, 2, -2, 2, 2},
        {"the winner's split flag gives it 30 percent", 2, 0, 1, 0, kPairFound, 2, -2, 2 - 0.3f * 4,
         2 - 0.3f * 4},
        {"engaged both lose their own approach", 0, 0, 0, 0, kPairFound | kPairAEngaged | kPairBEngaged, 3,
         -1, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Crowd c(2);
        c.records[0].query.priority = k.pa;
        c.records[1].query.priority = k.pb;
        if (k.splitA) c.records[0].query.flags |= kMotionQuerySplit;
        if (k.splitB) c.records[1].query.flags |= kMotionQuerySplit;
        const CreaturePairHit pair = Pair(0.6f, 0.6f, k.flags);
        MotionCrowd& crowd = c.Solve();
        Vec4 va = Vec4_Set(k.va, 0, 0, 0), vb = Vec4_Set(k.vb, 0, 0, 0);
        // The mode comes from ContactMode and is not written into the table, so each row also runs
        // through the priority and flag rules. The normal points from a to b.
        MotionSolve_PairVelocityResponse(crowd, pair, ContactMode(crowd, pair), Vec4_Set(1, 0, 0, 0), &va,
                                         &vb);
        EXPECT_NEAR(Vec4_GetX(va), k.wantA, 1e-5f);
        EXPECT_NEAR(Vec4_GetX(vb), k.wantB, 1e-5f);
    }
}

TEST(MotionSolvePairs, NoSlideKeepsOnlyTheNormalAndVerticalParts) {
    Crowd c(2);
    // The row belongs to the creature that must not slide: this entry binds a against b and leaves
    // b free against a.
    c.records[0].noSlide[1] = 1;
    Vec4 va = Vec4_Set(1, 0.5f, 3, 0), vb = Vec4_Set(-1, 0, 3, 0);
    MotionSolve_PairVelocityResponse(c.Solve(), Pair(), kContactEqual, Vec4_Set(1, 0, 0, 0), &va, &vb);
    EXPECT_EQ(Vec4_GetZ(va), 0.0f);
    EXPECT_EQ(Vec4_GetY(va), 0.5f);
    EXPECT_EQ(Vec4_GetZ(vb), 3.0f) << "b may slide";
}

TEST(MotionSolvePairs, SeparationStopsAtTheFreeRoomBehindACreature) {
    // Overlap 0.4 in mode 2: a has a wall 0.1 behind its sphere, b has open ground.
    Crowd c(2);
    // The sphere rests on the ground with its centre one radius up, at height 1, so the wall point
    // at the same height measures the room straight behind it.
    for (auto& s : c.records) s.query.environmentRadius = 1.0f;
    c.Place(0, 0, 0);
    c.Place(1, 0.8f, 0);
    SolveWorldContact wall;
    // The sphere of a reaches back to x = −1.0, so this wall leaves it 0.1 of room.
    wall.point = Vec4_Set(-1.1f, 1.0f, 0, 1);
    wall.normal = Vec4_Set(1, 0, 0, 0);
    c.records[0].move.contacts.entries[0] = wall;
    c.records[0].move.contacts.count = 1;
    MotionSolveState a, b;
    const bool abort = MotionSolve_SeparatePair(c.Solve(), Pair(), c.states[0].position, c.states[1].position,
                                                0.8f, Vec4_Set(1, 0, 0, 0), kContactEqual, 0.5f, &a, &b);
    EXPECT_FALSE(abort);
    // An equal split of the overlap would be 0.2 each. The wall caps a at 0.1 and b takes the
    // remaining 0.3, from 0.8 to 1.1, which leaves the pair exactly 1.2 apart.
    EXPECT_NEAR(Vec4_GetX(a.position), -0.1f, 1e-5f);
    EXPECT_NEAR(Vec4_GetX(b.position), 1.1f, 1e-5f);
}

TEST(MotionSolvePairs, AHeldCreaturePushedPastItsShareKeepsTheFramePoses) {
    Crowd c(2);
    for (auto& s : c.records) s.query.environmentRadius = 1.0f;
    c.Place(0, 0, 0);
    c.Place(1, 0.8f, 0);
    c.records[0].query.priority = 3; // a dominates: its share is 0
    c.records[0].relationFlags |= kSolveRelationHeld;
    SolveWorldContact wall; // b is against a wall: a would have to move
    // The sphere of b ends at 0.8 + 1.0 = 1.8, so it can back off by just 0.1. That is less than
    // the overlap, and the rest would fall on a, which is held and has no share to give.
    wall.point = Vec4_Set(1.9f, 1.0f, 0, 1);
    wall.normal = Vec4_Set(-1, 0, 0, 0);
    c.records[1].move.contacts.entries[0] = wall;
    c.records[1].move.contacts.count = 1;
    // Only the state moves; the record keeps x = 0. The two poses now differ, so the result shows
    // which one was returned.
    c.states[0].position = Vec4_Set(0.05f, 0, 0, 1); // moved this frame already
    MotionSolveState a, b;
    MotionSolve_ResolvePair(c.Solve(), Pair(), 0.5f, 0.0f, true, &a, &b);
    EXPECT_EQ(Vec4_GetX(a.position), 0.0f) << "the frame pose";
    EXPECT_EQ(Vec4_GetX(b.position), 0.8f);
}

TEST(MotionSolvePairs, OverlapsAreResolvedAtMostTenTimesAndTouchesKeptToTen) {
    // Twelve creatures stacked on one point: more overlaps than one call resolves.
    Crowd c(12);
    // The outermost two are 0.11 apart, far below 1.2, so all 66 pairs overlap at the start.
    for (int i = 0; i < 12; ++i) c.Place(i, 0.01f * float(i), 0);
    MotionCrowd& crowd = c.Solve();
    crowd.jobs = nullptr;
    MotionSolve_ResolveOverlaps(&crowd, 0.1f, 0.0f);
    EXPECT_TRUE(crowd.resolutionLimitSaid);
    for (const auto& s : c.records) EXPECT_LE(s.touchCount, kSolveCreatureTouches);
    // A fresh record, so that the touch list is filled by the direct calls below and by nothing
    // else.
    MotionSolveRecord s;
    for (int k = 0; k < 12; ++k) AddCreatureTouch(&s, k, Vec4_Set(float(k), 0, 0, 0), 0.5f);
    // Twelve different partners were offered; the list is full after partner 9, and 10 and 11 are
    // turned away.
    EXPECT_EQ(s.touchCount, 10);
    EXPECT_TRUE(AddCreatureTouch(&s, 3, Vec4_Set(7, 0, 0, 0), 0.5f)) << "an entry is still updated";
    // Partners were added in order from 0, so partner 3 sits in slot 3.
    EXPECT_EQ(Vec4_GetX(s.touches[3].vector), 7.0f);
    // Partner 11 has no entry to update and there is no free slot, so the touch is refused.
    EXPECT_FALSE(AddCreatureTouch(&s, 11, Vec4_Zero(), 0.5f));
}

TEST(MotionSolvePairs, KeepMomentumRestoresTheSpeedAlongTheOldDirection) {
    Vec4 v = Vec4_Set(0.2f, 0, 1, 0);
    KeepMomentum(Vec4_Set(2, 0, 0, 0), &v, 0.5f);
    // The old direction is +x, and the speed along it is raised from 0.2 to 1.0; the part across
    // it is not scaled.
    EXPECT_NEAR(Vec4_GetX(v), 1.0f, 1e-6f); // l = 0.5 × 2
    EXPECT_EQ(Vec4_GetZ(v), 1.0f);
    Vec4 back = Vec4_Set(-1, 0, 0, 0);
    KeepMomentum(Vec4_Set(2, 0, 0, 0), &back, 0.5f);
    EXPECT_EQ(Vec4_GetX(back), -1.0f) << "a reversed velocity stays";
}

// Groups -----------------------------------------------------------------------------------

TEST(MotionSolveGroups, OffsetsTurnByTheLeadersYaw) {
    // A yaw of a quarter turn takes +x to −z; a wrong sign of the rotation would give +z here.
    const Vec4 o = MotionGroup_TurnOffset(Vec4_Set(1, 0, 0, 0), 1.5707964f);
    EXPECT_NEAR(Vec4_GetX(o), 0.0f, 1e-6f);
    EXPECT_NEAR(Vec4_GetZ(o), -1.0f, 1e-6f);
}

TEST(MotionSolveGroups, NineMembersAndChainsLeaveEveryCreatureInOneJob) {
    std::vector<CreatureMotionRecord> motion(12);
    Crowd c(12);
    // Parents are given as pointers to motion records, so each solve record must name its own
    // motion record for the links to be matched.
    for (int i = 0; i < 12; ++i) c.records[size_t(i)].ownerRecord = &motion[size_t(i)];
    // Nine creatures hang directly on record 0, one more than a group takes.
    for (int j = 1; j <= 9; ++j) {
        c.records[size_t(j)].parentRecord = &motion[0];
        c.records[size_t(j)].attachOffset = Vec4_Set(float(j), 0, 0, 0);
    }
    c.records[10].parentRecord = &motion[1]; // a chain: 10 → 1 → 0
    c.records[11].parentRecord = &motion[10];
    const int32_t count = MotionSolve_BuildGroups(c.records.data(), 12, c.groups.data());
    ASSERT_EQ(count, 1) << "1 is a member, so 10 is alone; 10 is attached, so 11 is alone";
    EXPECT_EQ(c.groups[0].leader, 0);
    // The leader is not counted: records 1 to 8 are the members and record 9 finds no place.
    EXPECT_EQ(c.groups[0].memberCount, 8);
    EXPECT_EQ(c.records[9].groupIndex, -1) << "the ninth member is solved alone";
    EXPECT_EQ(c.records[10].groupIndex, -1);
    EXPECT_EQ(c.records[11].groupIndex, -1);
    // A leader carries both flags and a member just the in-group one, so a test for group
    // membership covers leaders too.
    EXPECT_EQ(c.records[0].solveFlags & (kSolveLeader | kSolveInGroup), kSolveLeader | kSolveInGroup);
    EXPECT_EQ(c.records[1].solveFlags & (kSolveLeader | kSolveInGroup), kSolveInGroup);
}

// Relations --------------------------------------------------------------------------------

TEST(MotionSolveRelations, AYankedCreatureClosingInIsSlowedOnlyEarlyInTheMove) {
    const uint64_t yank = StringHash64NoCase("mov_hitglobalyankf");
    // The two values lie on either side of 0.35, the point in the move after which the approach is
    // no longer limited.
    for (float progress : {0.3f, 0.36f}) {
        Crowd c(2);
        c.Place(0, 0, 0);
        c.Place(1, 1.2f, 0, -6, 0);
        MotionSolve_LimitPull(c.records.data(), 1, yank, progress, 1.0f / 30.0f);
        // d = 1.0, E = 0.2: the approach drops by 0.2 × 30 = 6.
        EXPECT_NEAR(Vec4_GetX(c.records[1].velocity), progress < 0.35f ? 0.0f : -6.0f, 1e-4f) << progress;
    }
}

TEST(MotionSolveRelations, PartnerWindowsOpenWhileAChannelGrows) {
    ShapeChannelSet set{};
    // The channel goes from 0.5 up to 0.9. Its window counts as open while the elapsed time is
    // below the last field, 0.3, and closes as soon as the two are equal.
    set.channels[5] = ShapeChannel{0.5f, 0.9f, 0.1f, 0.3f};
    EXPECT_TRUE(PartnerWindow_IsOpen(set, 5));
    set.channels[5].elapsed = 0.3f;
    EXPECT_FALSE(PartnerWindow_IsOpen(set, 5));
    // There is time left on this channel, so it is the falling value, 0.9 to 0.5, that keeps the
    // window closed.
    set.channels[0] = ShapeChannel{0.9f, 0.5f, 0.0f, 0.3f};
    EXPECT_FALSE(PartnerWindow_IsOpen(set, 0)) << "shrinking";
}

// The hive-fight plane ---------------------------------------------------------------------

TEST(MotionSolveHive, AnEnemyBehindThePlaneIsPushedInFrontAndLosesItsBackwardSpeed) {
    // Distance 3, player at the origin facing +x: the plane passes through (−3, 0, 0).
    Vec4 p = Vec4_Set(-2.7f, 0, 0, 1), v = Vec4_Set(-1, 0, 2, 0);
    // The return value is the distance pushed: the centre is 0.3 in front of the plane and needs
    // 0.6.
    const float m = PushOutOfPlane(Vec4_Set(-3, 0, 0, 1), Vec4_Set(1, 0, 0, 0), 0.6f, &p, &v);
    EXPECT_NEAR(m, 0.3f, 1e-6f);
    EXPECT_NEAR(Vec4_GetX(p), -2.4f, 1e-6f);
    EXPECT_EQ(Vec4_GetX(v), 0.0f);
    EXPECT_EQ(Vec4_GetZ(v), 2.0f);
    // This one stands 2 in front of the plane, well over its radius, so neither its position nor
    // the returned distance may change.
    Vec4 ahead = Vec4_Set(-1, 0, 0, 1), still = Vec4_Zero();
    EXPECT_EQ(PushOutOfPlane(Vec4_Set(-3, 0, 0, 1), Vec4_Set(1, 0, 0, 0), 0.6f, &ahead, &still), 0.0f);
    EXPECT_EQ(Vec4_GetX(ahead), -1.0f);
}

TEST(MotionSolveHive, TheDistanceIsCheckedAndNothingMovesWithoutAPlayerOrTheMode) {
    // A negative, NaN or infinite distance is refused, and a refused call must not leave the mode
    // switched on.
    EXPECT_FALSE(EnableHiveFight(true, -1.0f));
    EXPECT_FALSE(EnableHiveFight(true, std::nanf("")));
    EXPECT_FALSE(HiveFight_SetDistance(INFINITY));
    EXPECT_FALSE(HiveFight_IsEnabled());
    EXPECT_TRUE(EnableHiveFight(true, 3.0f));
    EXPECT_EQ(HiveFight_Distance(), 3.0f);
    Crowd c(1);
    c.Place(0, -2.7f, 0);
    // Both the motion list and the player are null, so the call has to return before it reads an
    // owner.
    MotionSolve_ApplyHiveFightPlane(nullptr, 1, c.records.data(), nullptr);
    EXPECT_EQ(Vec4_GetX(c.records[0].position), -2.7f) << "no player";
    EXPECT_TRUE(EnableHiveFight(false, NAN)) << "switching off reads no distance";
    EXPECT_FALSE(HiveFight_IsEnabled());
    // Switching off keeps the last accepted distance; the NaN passed along with it is not stored.
    EXPECT_EQ(HiveFight_Distance(), 3.0f);
}

} // namespace
