/*
 * Checks the steps that turn constraint pairs into ordered solver work. Pairs are filtered for
 * solvability and gathered into lists by priority; bodies then get a level, their distance in
 * constraints from a seed body, and a list is sorted by the sum of its two bodies' levels. The
 * joint tests also cover the earlier step, where a joint and its two body states are packed into a
 * pair. List entries hold two body ids and the index of the source pair, which is how most results
 * are compared. Work memory belongs to the caller and must be as large as the matching size
 * function says, or the program stops.
 */
#include "external/kinemotion2.0/src/low_level/solver/knm_constraint_lists.h"
#include "external/kinemotion2.0/src/low_level/solver/knm_joint_pair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// The defaults give an active pair with one row at the lowest priority, so a test spells out only
// what it varies. In the joint tests the index selects the joint.
KnmConstraintPair Pair(uint16_t a, uint8_t typeA, uint16_t b, uint8_t typeB, uint8_t priority = 0,
                       uint8_t flags = kKnmPairActive, uint8_t rows = 1, uint32_t index = 0) {
    KnmConstraintPair p = {};
    p.m_rigidBodyIdA = a;
    p.m_rigidBodyIdB = b;
    p.m_packedTypeA = typeA;
    p.m_packedTypeB = typeB;
    p.m_solverPriority = priority;
    p.m_flags = flags;
    p.m_numConstraints = rows;
    p.m_index = index;
    return p;
}

using Ids = std::vector<uint32_t>;

/// Pair indices of a list.
Ids Indices(const KnmPairListEntry* list, uint32_t count) {
    Ids ids;
    for (uint32_t i = 0; i < count; ++i) ids.push_back(list[i].m_pairIndex);
    return ids;
}

TEST(KnmConstraintListsTest, SolverMotionTable) {
    // Row is A's type, column B's, and the table is symmetric. A solvable pair needs a body of
    // type 1 or 3, but 3 against 3 is refused, and type 4 is refused with everything.
    const int table[5][5] = {
        {0, 1, 0, 1, 0}, {1, 1, 1, 1, 0}, {0, 1, 0, 1, 0}, {1, 1, 1, 0, 0}, {0, 0, 0, 0, 0},
    };
    for (uint8_t a = 0; a < 5; ++a)
        for (uint8_t b = 0; b < 5; ++b) {
            EXPECT_EQ(knmMotionPairSolvable(a, b), table[a][b] == 1) << int(a) << " " << int(b);
            EXPECT_EQ(knmMotionPairSolvable(a | 0x80, b | 0x80),
                      table[a][b] == 1); // the sleep bit is not read
        }
    // Types past the table's five must be refused on either side, never used as an index; 0x7F is
    // the largest value left once the sleep bit is removed.
    for (uint8_t other : {5, 6, 0x7F}) {
        EXPECT_FALSE(knmMotionPairSolvable(other, 1));
        EXPECT_FALSE(knmMotionPairSolvable(1, other));
    }
}

TEST(KnmConstraintListsTest, PairSolvability) {
    // Each case changes one condition. Flags count as active from 16 up, so 0x0F fails and 0x20
    // passes. A sleeping type 1 body loses its pair against an awake type 0 or another sleeper,
    // but keeps it against an awake type 2 or 3; a sleeping type 0 body does not hold back an
    // awake type 1.
    struct Case {
        const char* what;
        KnmConstraintPair pair;
        bool solvable;
    } cases[] = {
        {"dynamic on fixed", Pair(0, 0, 1, 1), true},
        {"inactive", Pair(0, 0, 1, 1, 0, 0x0F), false},
        {"any flags of 16 and more", Pair(0, 0, 1, 1, 0, 0x20), true},
        {"nothing to solve", Pair(0, 0, 1, 1, 0, kKnmPairActive, 0), false},
        {"both asleep", Pair(0, 0x81, 1, 0x81), false},
        {"asleep against type 0", Pair(0, 0, 1, 0x81), false},
        {"asleep type 0 against awake type 1", Pair(0, 0x80, 1, 1), true},
        {"asleep type 1 against awake type 2", Pair(0, 0x81, 1, 2), true},
        {"asleep type 1 against type 3", Pair(0, 0x81, 1, 3), true},
        {"3 against 3", Pair(0, 3, 1, 3), false},
        {"type 4", Pair(0, 4, 1, 1), false},
        {"keyframed against fixed", Pair(0, 2, 1, 0), false},
    };
    for (const Case& c : cases) EXPECT_EQ(knmIsPairSolvable(c.pair), c.solvable) << c.what;
}

TEST(KnmConstraintListsTest, TiersByPriority) {
    const KnmConstraintPair pairs[] = {
        Pair(1, 1, 2, 1, 2),   Pair(3, 1, 4, 0, 0),  Pair(5, 1, 6, 1, 1),
        Pair(7, 1, 8, 1, 3),   Pair(9, 3, 10, 3, 2), // not solvable
        Pair(11, 1, 12, 2, 1),
    };
    // Each of the three lists has room for all six pairs, since one pair can enter every list.
    std::vector<KnmPairListEntry> storage(3 * std::size(pairs));
    KnmPairListEntry* lists[3] = {&storage[0], &storage[6], &storage[12]};
    // Starting at 9 shows that the counts are overwritten, not added to.
    uint32_t counts[3] = {9, 9, 9};
    // The lists are nested: list 0 takes priority 2, list 1 takes 1 and 2, list 2 takes 0 to 2. So
    // pair 0 appears three times, pair 2 twice and pair 1 once, while pair 3, with priority 3,
    // enters none of them. Pair 4 has priority 2 but is dropped as unsolvable.
    knmSplitContactPairsByTier(counts, lists, pairs, 6);
    EXPECT_EQ(Indices(lists[0], counts[0]), Ids({0}));
    EXPECT_EQ(Indices(lists[1], counts[1]), Ids({0, 2, 5}));
    EXPECT_EQ(Indices(lists[2], counts[2]), Ids({0, 1, 2, 5}));
    // The fourth entry of the widest list comes from pair 5, so the body ids must be copied from
    // that pair, not from the pair at the entry's own position.
    EXPECT_EQ(lists[2][3].m_rigidBodyIdA, 11u);
    EXPECT_EQ(lists[2][3].m_rigidBodyIdB, 12u);

    uint32_t count = 9;
    std::vector<KnmPairListEntry> one(6);
    knmCollectContactPairs(&count, one.data(), pairs, 6);
    EXPECT_EQ(Indices(one.data(), count), Ids({0, 1, 2, 3, 5})); // no tiers: priority 3 too
}

TEST(KnmConstraintListsTest, JointSplitRefreshesTheActiveBitFromTheJoint) {
    KnmJoint joints[3] = {};
    joints[0].m_active = 1;
    joints[1].m_active = 0; // deactivated since the pair was refreshed
    joints[2].m_active = 1;
    KnmConstraintPair pairs[] = {
        Pair(1, 1, 2, 1, 2, 0xEF, 6, 0), Pair(3, 1, 4, 1, 1, 0x1A, 6, 1), Pair(5, 1, 5, 1, 0, 0x10, 6, 2),
        Pair(6, 1, 7, 1, 0, 0x05, 6, 2), // inactive: not examined, flags kept
    };
    std::vector<KnmPairListEntry> storage(12);
    KnmPairListEntry* lists[3] = {&storage[0], &storage[4], &storage[8]};
    uint32_t counts[3];
    // An examined pair keeps its low four flag bits, has the bits above 0x10 cleared, and gets
    // 0x10 from its joint. So 0xEF with an active joint becomes 0x1F, and 0x1A with an inactive
    // one becomes 0x0A. The last pair enters with 0x05, below 16, and is skipped even though its
    // joint is active.
    knmSplitJointPairsByTier(counts, lists, pairs, joints, 4);
    EXPECT_EQ(pairs[0].m_flags, 0x1F);
    EXPECT_EQ(pairs[1].m_flags, 0x0A);
    EXPECT_EQ(pairs[2].m_flags, 0x00); // the same body twice is always dropped
    EXPECT_EQ(pairs[3].m_flags, 0x05);
    EXPECT_EQ(Indices(lists[0], counts[0]), Ids({0}));
    EXPECT_EQ(Indices(lists[2], counts[2]), Ids({0}));
    // Dropped for good: the next split (or the single list) no longer sees it.
    joints[1].m_active = 1;
    uint32_t count;
    // Pair 1 now has flags 0x0A, so it is passed over before its joint is looked at; setting the
    // joint active again is not enough to bring it back.
    knmCollectJointPairs(&count, storage.data(), pairs, joints, 4);
    EXPECT_EQ(Indices(storage.data(), count), Ids({0}));
}

/// Levels of n bodies over a list of (A, B) pairs, seeds where `seeds` says.
std::vector<uint8_t> Levels(uint32_t n, const std::vector<std::pair<uint32_t, uint32_t>>& edges,
                            const std::vector<uint8_t>& seedFlags) {
    std::vector<KnmPairListEntry> list;
    // The size is read before the push, so each entry gets its own position as pair index.
    for (auto [a, b] : edges) list.push_back({a, b, static_cast<uint32_t>(list.size())});
    std::vector<__int128> work(knmBodyLevelsWorkBytes(static_cast<uint32_t>(list.size()), n) / 16);
    KnmPairWorkStack stack = KnmPairWorkStack::Over(work.data(), static_cast<uint32_t>(work.size() * 16));
    // 77 is not a level expected in these cases, so a body that was never written stands out,
    // including one that should read 255.
    std::vector<uint8_t> levels(n, 77);
    knmComputeBodyLevels(&stack, levels.data(), list.data(), static_cast<uint32_t>(list.size()),
                         seedFlags.data(), n);
    // Every block taken from the work stack must have been given back, leaving it ready for
    // another call.
    EXPECT_EQ(stack.m_top, stack.m_begin);
    return levels;
}

TEST(KnmConstraintListsTest, BodyLevelsAreShortestDistancesToASeed) {
    using Levels_ = std::vector<uint8_t>;
    // Seed flags: 0 seed, 1 movable.
    EXPECT_EQ(Levels(4, {}, {0, 1, 1, 0}), Levels_({0, 255, 255, 0}));                   // empty list
    // Here A is the body farther from the seed, while the other cases mostly list the nearer one
    // first; levels must spread across a pair in both directions.
    EXPECT_EQ(Levels(4, {{1, 0}, {2, 1}, {3, 2}}, {0, 1, 1, 1}), Levels_({0, 1, 2, 3})); // a chain
    // Body 3 reaches seed 0 over three constraints and seed 4 over one.
    EXPECT_EQ(Levels(5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, {0, 1, 1, 1, 0}), Levels_({0, 1, 2, 1, 0}));
    // Bodies 2 and 3 are joined to each other but to no seed, so both keep 255, the value for
    // unreached.
    EXPECT_EQ(Levels(4, {{0, 1}, {2, 3}}, {0, 1, 1, 1}), Levels_({0, 1, 255, 255})); // unreached pair
    // Two seeds joined to each other (two joint roots) both stay at 0.
    EXPECT_EQ(Levels(3, {{0, 1}, {1, 2}}, {0, 0, 1}), Levels_({0, 0, 1}));

    // Levels saturate at 255 along a chain of 300.
    std::vector<std::pair<uint32_t, uint32_t>> chain;
    std::vector<uint8_t> seeds(300, 1);
    seeds[0] = 0;
    for (uint32_t i = 1; i < 300; ++i) chain.push_back({i - 1, i});
    const Levels_ levels = Levels(300, chain, seeds);
    // Body 254 gets 254, and bodies 255 to 299 all get 255. A level of 255 therefore means either
    // unreached or at least that far away.
    for (uint32_t i = 0; i < 300; ++i) EXPECT_EQ(levels[i], std::min(i, 255u)) << i;
}

TEST(KnmConstraintListsTest, ContactAndJointLevelsSeedFromTheStates) {
    KnmRigidState states[5] = {};
    const uint8_t types[5] = {kKnmMotionTypeFixed, kKnmMotionTypeActive, kKnmMotionTypeKeyframe,
                              kKnmMotionTypeActive2, kKnmMotionTypeFixed2};
    for (int i = 0; i < 5; ++i) states[i].m_motionType = types[i];
    // The contact pass must ignore this flag: body 1 still counts as movable there. In the joint
    // pass the flag makes it the only seed.
    states[1].m_flags = kKnmStateFlagJointLevelRoot;
    KnmPairListEntry list[] = {{1, 3, 0}, {2, 3, 1}, {3, 4, 2}};
    std::vector<__int128> work(64);
    uint8_t levels[5], movable[5], jointSeeds[5];
    // Both passes run on the same parameters, and the joint pass overwrites the levels of the
    // contact pass, so each result is checked before the next call.
    KnmPairGraphParam param = {};
    param.m_workBuffer = reinterpret_cast<uint8_t*>(work.data());
    param.m_workBufferBytes = 64 * 16;
    param.m_levels = levels;
    param.m_list = list;
    param.m_listLength = 3;
    param.m_movableFlags = movable;
    param.m_jointSeedFlags = jointSeeds;
    param.m_rigidStates = states;
    param.m_numBodies = 5;
    knmComputeContactLevels(&param);
    EXPECT_EQ(std::vector<uint8_t>(movable, movable + 5), std::vector<uint8_t>({0, 1, 0, 1, 0}));
    // Bodies 0, 2 and 4 do not move and are seeds at 0. Body 3 touches 2 and 4 and gets 1; body 1
    // touches only body 3 and gets 2.
    EXPECT_EQ(std::vector<uint8_t>(levels, levels + 5), std::vector<uint8_t>({0, 2, 0, 1, 0}));
    knmComputeJointLevels(&param);
    // Zero marks a seed in this array, so body 1 is the one seed and the fixed bodies are not.
    EXPECT_EQ(std::vector<uint8_t>(jointSeeds, jointSeeds + 5), std::vector<uint8_t>({1, 0, 1, 1, 1}));
    // Counting from body 1, body 3 is one joint away and bodies 2 and 4 are two. Body 0 is in no
    // pair and stays at 255, although it was a seed for contacts.
    EXPECT_EQ(std::vector<uint8_t>(levels, levels + 5), std::vector<uint8_t>({255, 0, 2, 1, 2}));
}

TEST(KnmConstraintListsTest, LevelSortIsAStableCountingSortBySum) {
    std::mt19937 rng(3);
    // Ids start at 2, which leaves bodies 0 and 1 to the first pair alone, and so the sum 510 as
    // well.
    std::uniform_int_distribution<uint32_t> body(2, 63);
    std::vector<uint8_t> levels(64);
    // Mostly small levels give many equal sums, which is what puts stability to the test; the
    // occasional 254 also fills buckets near 254 and at 508.
    for (uint8_t& l : levels) l = static_cast<uint8_t>(rng() % 6 == 0 ? 254 : rng() % 8);
    levels[0] = levels[1] = 255; // a pair of two unreached bodies sums to 510, the last bucket
    std::vector<KnmPairListEntry> list = {{0, 1, 0}};
    for (uint32_t i = 1; i < 500; ++i) list.push_back({body(rng), body(rng), i});
    const uint32_t n = static_cast<uint32_t>(list.size());
    std::vector<uint32_t> work(knmSortPairsByLevelWorkBytes(n) / 4);
    // Four bytes for each pair plus a fixed 2060, so 4060 for these 500.
    EXPECT_EQ(knmSortPairsByLevelWorkBytes(n), 4 * n + 2060);
    std::vector<KnmPairListEntry> sorted(n);
    knmSortPairsByLevel(work.data(), 4 * n + 2060, list.data(), n, levels.data(), sorted.data());
    // The bytes are added as int, so 255 + 255 gives 510 and does not wrap to 254.
    auto sum = [&](const KnmPairListEntry& e) { return levels[e.m_rigidBodyIdA] + levels[e.m_rigidBodyIdB]; };
    std::vector<KnmPairListEntry> want = list;
    std::stable_sort(want.begin(), want.end(), [&](const auto& a, const auto& b) { return sum(a) < sum(b); });
    // Comparing pair indices, not sums, exposes entries with equal sums that have changed places.
    EXPECT_EQ(Indices(sorted.data(), n), Indices(want.data(), n));
    // The first pair has the largest sum, so it has to move from the front of the list to the very
    // end.
    EXPECT_EQ(sorted.back().m_pairIndex, 0u);
}

TEST(KnmConstraintListsDeathTest, WorkBuffersThatAreTooSmallStopTheProgram) {
    // This style runs the test program again for the dying statement, in place of carrying on from
    // a bare fork, which is less reliable once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The text is a regular expression, hence the escaped parentheses. Both death checks below
    // expect this same message.
    const char* message = "Assert:Memory not enough!! external/kinemotion2.0/src/low_level/rigidbody/"
                          "knm_compound_container:529 \\(false\\)";
    KnmPairListEntry list[] = {{0, 1, 0}, {1, 2, 1}};
    const uint8_t seeds[3] = {0, 1, 1};
    uint8_t levels[3];
    const uint32_t bytes = knmBodyLevelsWorkBytes(2, 3);
    EXPECT_EQ(bytes, 32u + 16 + 2 * 16);
    std::vector<__int128> work(bytes / 16);
    KnmPairWorkStack exact = KnmPairWorkStack::Over(work.data(), bytes);
    // Running with exactly the stated 80 bytes first proves the size is sufficient, so the failure
    // below can be put down to the missing 16. The chain 0-1-2 gives body 2 level 2.
    knmComputeBodyLevels(&exact, levels, list, 2, seeds, 3);
    EXPECT_EQ(levels[2], 2);
    KnmPairWorkStack short_ = KnmPairWorkStack::Over(work.data(), bytes - 16);
    EXPECT_DEATH(knmComputeBodyLevels(&short_, levels, list, 2, seeds, 3), message);
    KnmPairListEntry sorted[2];
    // One byte less than the 2068 needed for two pairs. The size is checked against the number
    // passed in, before the buffer is used.
    EXPECT_DEATH(knmSortPairsByLevel(work.data(), 4 * 2 + 2059, list, 2, levels, sorted), message);
}

KnmRigidState JointState(uint32_t id, uint8_t type, uint8_t flags, uint8_t level) {
    KnmRigidState s = {};
    s.m_rigidBodyId = id;
    s.m_motionType = type;
    s.m_flags = flags;
    s.m_userLevel = level;
    return s;
}

// The count is the joint's row count (3, 5 or 6), never its type: a ball joint (type 0) must be
// solvable.
TEST(KnmJointPairTest, RefreshCopiesTheRowCountAndPacksTheStates) {
    struct Case {
        uint8_t type, rows;
    } cases[] = {{kKnmJointBall, 3}, {kKnmJointHinge, 5}, {kKnmJointSwingTwist, 6}, {kKnmJointFix, 6}};
    for (const Case& c : cases) {
        KnmJoint joint = {};
        joint.m_active = 1;
        joint.m_type = c.type;
        joint.m_numConstraints = c.rows;
        // The id does not fit in 16 bits. The pair stores only the low half, so 0x10003 is
        // expected back as 3, while the states must match the joint's full id.
        joint.m_rigidBodyIdA = 0x10003;
        joint.m_rigidBodyIdB = 9;
        const KnmRigidState a = JointState(0x10003, kKnmMotionTypeActive, kKnmStateFlagSleeping, 1);
        const KnmRigidState b = JointState(9, kKnmMotionTypeFixed, kKnmStateFlagJointLevelRoot, 2);
        KnmConstraintPair pair = {};
        // Leftover flags show what a refresh keeps: the low four bits stay, the upper three go and
        // 0x10 is set from the joint, giving 0x1F.
        pair.m_flags = 0xEF;
        knmUpdateJointPair(&pair, 41, &joint, &a, &b);
        EXPECT_EQ(pair.m_numConstraints, c.rows);
        // The row count must also sit at byte 3 of the pair, so moving fields around in the struct
        // breaks this check.
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(&pair)[3], c.rows);
        EXPECT_EQ(pair.m_flags, 0x1F);
        // Type 1 with the sleep bit 0x80 gives 0x81. The other state's root flag must not leak
        // into its packed type, which stays 0.
        EXPECT_EQ(pair.m_packedTypeA, 0x81);
        EXPECT_EQ(pair.m_packedTypeB, 0x00);
        EXPECT_EQ(pair.m_rigidBodyIdA, 3);
        EXPECT_EQ(pair.m_rigidBodyIdB, 9);
        EXPECT_EQ(pair.m_index, 41u);
        EXPECT_EQ(pair.m_solverPriority, 2);

        // An awake copy is needed because a sleeping type 1 body against a type 0 body is not
        // solvable, whatever the row count.
        const KnmRigidState awakeA = JointState(0x10003, kKnmMotionTypeActive, 0, 0);
        knmUpdateJointPair(&pair, 41, &joint, &awakeA, &b);
        EXPECT_TRUE(knmIsPairSolvable(pair)) << int(c.type);
        joint.m_active = 0;
        knmUpdateJointPair(&pair, 41, &joint, &awakeA, &b);
        // Only 0x10 is lost, taking 0x1F to 0x0F, and that alone makes the pair unsolvable.
        EXPECT_EQ(pair.m_flags, 0x0F);
        EXPECT_FALSE(knmIsPairSolvable(pair));
    }
}

TEST(KnmJointPairDeathTest, BodiesOtherThanTheJointsStopTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KnmJoint joint = {};
    joint.m_rigidBodyIdA = 1;
    joint.m_rigidBodyIdB = 2;
    const KnmRigidState one = JointState(1, 1, 0, 0), two = JointState(2, 1, 0, 0);
    KnmConstraintPair pair = {};
    // Only A's state is wrong here, and only B's in the next call, so each check is seen to fire
    // on its own.
    EXPECT_DEATH(knmUpdateJointPair(&pair, 0, &joint, &two, &two),
                 "Assert external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint:97 "
                 "\\(stateA.getRigidBodyId\\(\\)==joint.m_rigidBodyIdA\\)");
    EXPECT_DEATH(knmUpdateJointPair(&pair, 0, &joint, &one, &one),
                 "knm_joint:98 \\(stateB.getRigidBodyId\\(\\)==joint.m_rigidBodyIdB\\)");
}

TEST(KnmJointPairTest, RecordSortsAreStable) {
    // The sorts know nothing of the payload: the key has to be the last four bytes of the 32 or 16
    // byte record. payload[0] keeps the starting position, so reordered ties can be seen.
    struct Record32 {
        uint32_t payload[7];
        uint32_t key;
    };
    struct Record16 {
        uint32_t payload[3];
        uint32_t key;
    };
    std::vector<Record32> r32(300), w32(300);
    std::vector<Record16> r16(300), w16(300);
    for (uint32_t i = 0; i < 300; ++i) {
        // Keys differ in both the highest and the lowest byte, so ordering by part of the key is
        // not enough: i = 13 gives 0x01000002 and i = 5 gives 0x02000005. Every seventh record has
        // key 5, which adds ties.
        r32[i] = {{i}, i % 7 == 0 ? 5u : 0x01000000u * (i % 3) + (i % 11)};
        r16[i] = {{i}, 5u};
    }
    std::vector<Record32> want = r32;
    std::stable_sort(want.begin(), want.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    // The second array is work space; the sorted records must end up in the first, which is the
    // one read below.
    knmSortRecords32(r32.data(), w32.data(), 300);
    knmSortRecords16(r16.data(), w16.data(), 300);
    for (uint32_t i = 0; i < 300; ++i) {
        EXPECT_EQ(r32[i].payload[0], want[i].payload[0]);
        EXPECT_EQ(r16[i].payload[0], i); // all keys equal: the order they had
    }
}

} // namespace
