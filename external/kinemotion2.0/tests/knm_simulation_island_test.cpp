/*
 * Checks how bodies are grouped into simulation islands from their pairs, and how sleeping is then
 * decided per island. Pairs go in through AddPairs, which registers bodies as nodes and joins the
 * movable ones; the tests read back the island of each node and the member lists. A random test
 * compares the result with a separate graph walk, and others cover buffer sizes and failed
 * assertions. The sleep tests rebuild the islands before each update, since KnmUpdateSleep works
 * on the islands of the current step.
 */
#include "external/kinemotion2.0/src/low_level/collision/knm_simulation_island.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace {

struct Islands {
    // The buffer is counted in 16-byte units, which also aligns it, and one unit more than the
    // query asks for covers any rounding down.
    explicit Islands(uint32_t n) : buffer(KnmSimulationIslands_QueryBytes(n) / 16 + 1) {
        EXPECT_EQ(
            KnmSimulationIslands_Init(&islands, n, buffer.data(), static_cast<uint32_t>(buffer.size() * 16)),
            KNM_OK);
    }
    /// Each island's members in list order.
    std::vector<std::vector<uint32_t>> Lists() {
        std::vector<std::vector<uint32_t>> lists(islands.GetNumIslands());
        for (uint32_t i = 0; i < islands.GetNumIslands(); ++i)
            islands.ForEachUnit(
                i,
                [](uint32_t island, uint32_t id, void* user) {
                    (*static_cast<std::vector<std::vector<uint32_t>>*>(user))[island].push_back(id);
                    return true;
                },
                &lists);
        return lists;
    }
    // Indexed by node, that is by order of registration, not by body id.
    std::vector<uint32_t> NodeIslands() {
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < islands.m_numNodes; ++i) ids.push_back(islands.GetIslandId(i));
        return ids;
    }
    std::vector<__int128> buffer;
    KnmSimulationIsland islands;
};

// The low bits of a type byte hold the motion type and bit 7 marks a sleeping body, so 0x81 is
// type 1 asleep.
KnmConstraintPair P(uint16_t a, uint8_t typeA, uint16_t b, uint8_t typeB, uint8_t flags = kKnmPairActive) {
    KnmConstraintPair p = {};
    p.m_rigidBodyIdA = a;
    p.m_rigidBodyIdB = b;
    p.m_packedTypeA = typeA;
    p.m_packedTypeB = typeB;
    p.m_flags = flags;
    return p;
}

TEST(KnmSimulationIslandTest, OnlyMovableBodiesJoinIslands) {
    using Lists = std::vector<std::vector<uint32_t>>;
    struct Row {
        const char* what;
        std::vector<KnmConstraintPair> pairs;
        // Bodies become nodes when an active pair first names them, A before B. Fixed bodies are
        // registered too, but each stays in an island of its own and never links its neighbours.
        std::vector<uint32_t> nodeIslands; // per node, in registration order
        Lists lists;
    } rows[] = {
        {"dynamic on fixed", {P(0, 0, 1, 1)}, {0, 1}, {{0}, {1}}},
        {"two dynamics on one fixed", {P(0, 0, 1, 1), P(0, 0, 2, 1)}, {0, 1, 2}, {{0}, {1}, {2}}},
        {"through the second fixed kind", {P(1, 1, 4, 4), P(2, 3, 4, 4)}, {0, 1, 2}, {{1}, {4}, {2}}},
        {"dynamic and keyframed", {P(1, 1, 2, 2)}, {0, 0}, {{2, 1}}},
        {"asleep still joins", {P(1, 0x81, 2, 0x83)}, {0, 0}, {{2, 1}}},
        {"a chain lists newest first", {P(5, 1, 6, 1), P(6, 1, 7, 1)}, {0, 0, 0}, {{7, 6, 5}}},
        {"inactive pairs register nothing", {P(1, 1, 2, 1, 0x0F)}, {}, {}},
        {"any of bits 4-7 is active", {P(1, 1, 2, 1, 0x80)}, {0, 0}, {{2, 1}}},
        {"islands numbered by their first node",
         {P(8, 1, 9, 1), P(3, 1, 4, 1), P(4, 1, 9, 1), P(0, 0, 3, 1)},
         {0, 0, 0, 0, 1},
         {{4, 3, 9, 8}, {0}}},
    };
    // In the last row the nodes are 8, 9, 3, 4, 0. The pair 4-9 merges {8, 9} with {3, 4}, and the
    // merged island takes number 0 from node 8. The fixed body 0 comes last as island 1, and the
    // lists run from the newest node to the oldest.
    for (const Row& row : rows) {
        Islands t(16);
        ASSERT_EQ(t.islands.AddPairs(row.pairs.data(), static_cast<uint32_t>(row.pairs.size())), KNM_OK);
        EXPECT_EQ(t.NodeIslands(), row.nodeIslands) << row.what;
        EXPECT_EQ(t.Lists(), row.lists) << row.what;
    }
}

TEST(KnmSimulationIslandTest, JointPairsAddToTheContactIslandsAndCountZeroDoesNothing) {
    Islands t(16);
    const std::vector<KnmConstraintPair> contacts = {P(1, 1, 2, 1), P(3, 1, 4, 1)};
    const std::vector<KnmConstraintPair> joints = {P(2, 1, 3, 1), P(5, 1, 6, 1)};
    // A null array is accepted with a count of 0 but refused with any pair to read.
    EXPECT_EQ(t.islands.AddPairs(nullptr, 0), KNM_OK);
    EXPECT_EQ(t.islands.GetNumIslands(), 0u);
    EXPECT_EQ(t.islands.AddPairs(nullptr, 1), KNM_ERR_INVALID_VALUE);
    ASSERT_EQ(t.islands.AddPairs(contacts.data(), 2), KNM_OK);
    EXPECT_EQ(t.islands.GetNumIslands(), 2u);
    ASSERT_EQ(t.islands.AddPairs(joints.data(), 2), KNM_OK);
    // The joint 2-3 merges the two contact islands, while 5-6 opens a new one, so the number of
    // islands is still 2.
    EXPECT_EQ(t.Lists(), (std::vector<std::vector<uint32_t>>{{4, 3, 2, 1}, {6, 5}}));
    EXPECT_EQ(t.islands.AddPairs(joints.data(), 0), KNM_OK);
    EXPECT_EQ(t.islands.GetNumIslands(), 2u) << "count 0 leaves the last build";
    t.islands.Reset();
    EXPECT_EQ(t.islands.m_numNodes, 0u);
    EXPECT_EQ(t.islands.GetNumIslands(), 0u);
}

// Random pairs against connected components found by a plain walk.
TEST(KnmSimulationIslandTest, IslandsAreTheComponentsOfMovablePairs) {
    // The fixed seed repeats the same pairs on each run, so a failing round can be reproduced.
    std::mt19937 rng(5);
    Islands t(300);
    for (int round = 0; round < 20; ++round) {
        std::vector<uint8_t> type(300);
        // Types 0 and 4 are the fixed kinds and 1 to 3 the movable ones, so all the combinations
        // turn up.
        for (auto& ty : type) ty = static_cast<uint8_t>(rng() % 5);
        std::vector<KnmConstraintPair> pairs;
        for (int i = 0; i < 250; ++i) {
            // Both ids may be the same, so a body paired with itself is covered as well.
            const uint16_t a = static_cast<uint16_t>(rng() % 300), b = static_cast<uint16_t>(rng() % 300);
            pairs.push_back(P(a, type[a], b, type[b], rng() % 8 == 0 ? 0 : kKnmPairActive));
        }
        // The same object serves all the rounds, and AddPairs adds to what is already there.
        t.islands.Reset();
        ASSERT_EQ(t.islands.AddPairs(pairs.data(), static_cast<uint32_t>(pairs.size())), KNM_OK);

        std::vector<uint32_t> order; // bodies by registration
        std::map<uint32_t, std::vector<uint32_t>> edges;
        std::vector<bool> seen(300);
        for (const auto& p : pairs) {
            // The skip comes before registration, because a body named only by inactive pairs must
            // not become a node.
            if (p.m_flags == 0) continue;
            for (uint32_t id : {uint32_t{p.m_rigidBodyIdA}, uint32_t{p.m_rigidBodyIdB}})
                if (!seen[id]) {
                    seen[id] = true;
                    order.push_back(id);
                }
            auto movable = [](uint8_t ty) { return ty >= 1 && ty <= 3; };
            if (movable(p.m_packedTypeA) && movable(p.m_packedTypeB)) {
                edges[p.m_rigidBodyIdA].push_back(p.m_rigidBodyIdB);
                edges[p.m_rigidBodyIdB].push_back(p.m_rigidBodyIdA);
            }
        }
        std::map<uint32_t, uint32_t> island;
        std::vector<std::vector<uint32_t>> lists;
        // Walking in registration order numbers each component by its earliest node, as the
        // islands do.
        for (uint32_t id : order) {
            if (island.count(id) == 0) {
                const uint32_t number = static_cast<uint32_t>(lists.size());
                std::vector<uint32_t> stack = {id};
                island[id] = number;
                while (!stack.empty()) {
                    const uint32_t at = stack.back();
                    stack.pop_back();
                    for (uint32_t next : edges[at])
                        if (island.emplace(next, number).second) stack.push_back(next);
                }
                lists.emplace_back();
            }
            // Inserting at the front gives the newest-first order of the island lists.
            lists[island[id]].insert(lists[island[id]].begin(), id);
        }
        // The counts must agree before the loop below, since GetIslandId asserts on a node that
        // does not exist.
        ASSERT_EQ(t.islands.m_numNodes, order.size());
        for (uint32_t i = 0; i < order.size(); ++i) ASSERT_EQ(t.islands.GetIslandId(i), island[order[i]]);
        ASSERT_EQ(t.Lists(), lists) << "round " << round;
    }
}

TEST(KnmSimulationIslandTest, SizesAndLimits) {
    EXPECT_EQ(KnmSimulationIslands_QueryBytes(0), 2 * 16 + 16 + 16 + 352u);
    EXPECT_EQ(KnmSimulationIslands_QueryBytes(3), 2 * 48 + 16 + 32 + 352u);
    std::vector<__int128> buffer(64);
    KnmSimulationIsland islands;
    // A marker value: the refused calls below must leave it as it is.
    islands.m_maxNodes = 7;
    // The 1024 bytes are also far too few for so many nodes, so this result shows that the count
    // is checked before the size.
    EXPECT_EQ(KnmSimulationIslands_Init(&islands, 65537, buffer.data(), 1024), KNM_ERR_OUT_OF_RANGE);
    // The query gives 96 + 16 + 32 + 352 = 496 bytes for 3 nodes, and one byte less is refused.
    // The other initialiser gets by with 480, 16 fewer.
    EXPECT_EQ(KnmSimulationIslands_Init(&islands, 3, buffer.data(), 495), KNM_ERR_OUT_OF_BUFFER);
    EXPECT_EQ(knmInitSimulationIsland(&islands, 3, buffer.data(), 479), KNM_ERR_OUT_OF_BUFFER);
    EXPECT_EQ(islands.m_maxNodes, 7u) << "untouched";
    EXPECT_EQ(knmInitSimulationIsland(&islands, 3, buffer.data(), 480), KNM_OK);
    EXPECT_EQ(KnmSimulationIslands_Init(&islands, 0, buffer.data(), 416), KNM_OK);
}

TEST(KnmSimulationIslandDeathTest, AnIdBeyondTheNodesStops) {
    // The threadsafe style runs the test program afresh for each death check instead of continuing
    // in a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Islands t(4);
    // With 4 nodes the largest valid id is 3, so body B is the first one out of range.
    const KnmConstraintPair pair = P(1, 1, 4, 1);
    EXPECT_DEATH(t.islands.AddPairs(&pair, 1),
                 "Assert external/kinemotion2.0/src/low_level/collision/knm_simulation_island_impl:127 "
                 "\\(iB<m_maxNodes\\)");
    // The AddPairs call above died in a child process, so no node is registered here and even
    // index 0 is out of range.
    EXPECT_DEATH(t.islands.GetIslandId(0), "knm_simulation_island:72 \\(rigidBodyId<islands->m_numNodes\\)");
}

// Bodies 0-3: a fixed floor (0) under two slow dynamics (1, 2) touching each other, and a
// lone dynamic (3) touching the floor.
struct SleepWorld {
    SleepWorld() : islands(4), states(4), bodies(4) {
        for (auto& s : states) {
            s.m_motionType = kKnmMotionTypeActive;
            s.m_flags = kKnmStateFlagMaySleep;
            s.m_linearVelocity = {0.01f, 0, 0};
        }
        states[0].m_motionType = kKnmMotionTypeFixed;
        // Four bodies, a sleep count threshold of 5 and a sleep speed of 0.1. The record points
        // into this object's own members, so the world must not be copied or moved.
        param = {&islands.islands, states.data(), bodies.data(), 4, 5, 0.1f};
    }
    // Rebuilds the islands from the current states, so that the type bytes carry the sleep bits
    // the last update left. The floor joins nothing, which leaves bodies 1 and 2 in one island and
    // body 3 alone.
    KnmStatus Step() {
        const std::vector<KnmConstraintPair> pairs = {P(0, 0, 1, Packed(1)), P(1, Packed(1), 2, Packed(2)),
                                                      P(0, 0, 3, Packed(3))};
        islands.islands.Reset();
        EXPECT_EQ(islands.islands.AddPairs(pairs.data(), 3), KNM_OK);
        return KnmUpdateSleep(&param);
    }
    uint8_t Packed(int i) const {
        return static_cast<uint8_t>(states[i].m_motionType | (states[i].IsSleeping() ? 0x80 : 0));
    }
    Islands islands;
    std::vector<KnmRigidState> states;
    std::vector<KnmRigidBody> bodies;
    KnmSleepParam param;
};

TEST(KnmSleepTest, IslandsSleepWhenEveryMemberIsTiredAndWakeWhole) {
    SleepWorld w;
    w.states[1].m_sleepCount = 4;
    w.states[2].m_sleepCount = 4;
    // Already past the threshold of 5, so only the speed below can keep this body awake and clear
    // its counter.
    w.states[3].m_sleepCount = 9;
    w.states[3].m_linearVelocity = {0.1f, 0, 0}; // at the sleep speed: not slow
    ASSERT_EQ(w.Step(), KNM_OK);
    EXPECT_EQ(w.states[1].m_sleepCount, 5) << "equal to the threshold: not tired yet";
    EXPECT_FALSE(w.states[1].IsSleeping());
    EXPECT_EQ(w.states[3].m_sleepCount, 0);
    EXPECT_EQ(w.states[0].m_sleepCount, 0) << "fixed bodies have no counter";

    // Both counters reach 6 in this step and the island is tired. Body 1 falls asleep and its
    // counter is cleared; body 2 stays awake with its 6, without holding body 1 back.
    w.states[2].m_flags = 0; // may not sleep
    ASSERT_EQ(w.Step(), KNM_OK);
    EXPECT_TRUE(w.states[1].IsSleeping());
    EXPECT_EQ(w.states[1].m_sleepCount, 0);
    EXPECT_FALSE(w.states[2].IsSleeping());
    EXPECT_EQ(w.states[2].m_sleepCount, 6);

    // Mixed: both woken. A sleeping body's counter is never counted on.
    w.states[1].m_sleepCount = 77;
    w.states[1].m_linearVelocity = {5, 0, 0};
    // Body 1 is asleep and body 2 awake in one island, so the update wakes body 1 and sets both
    // counters to 0, including the 77.
    ASSERT_EQ(w.Step(), KNM_OK);
    EXPECT_FALSE(w.states[1].IsSleeping());
    EXPECT_EQ(w.states[1].m_sleepCount, 0);
    EXPECT_EQ(w.states[2].m_sleepCount, 0);

    w.states[2].m_flags = kKnmStateFlagMaySleep;
    w.states[1].m_linearVelocity = {0, 0, 0};
    w.states[1].m_angularVelocity = {0, 0.2f, 0};
    // Eight slow steps take body 2 past the threshold, but the spin of 0.2 keeps body 1 from
    // getting tired.
    for (int i = 0; i < 8; ++i) ASSERT_EQ(w.Step(), KNM_OK);
    EXPECT_FALSE(w.states[1].IsSleeping()) << "spinning is not slow";
    EXPECT_FALSE(w.states[2].IsSleeping()) << "an island sleeps whole or not at all";
    w.states[1].m_angularVelocity = {0, 0, 0};
    // The largest 16-bit count: one more slow step must not wrap it to 0, or body 1 would seem
    // rested.
    w.states[1].m_sleepCount = 0xFFFF;
    ASSERT_EQ(w.Step(), KNM_OK);
    EXPECT_TRUE(w.states[1].IsSleeping());
    EXPECT_TRUE(w.states[2].IsSleeping());

    // Asleep, whatever its speed: the counter stays and nobody wakes it here.
    w.states[1].m_linearVelocity = {5, 0, 0};
    // An arbitrary value that shows whether the update touches the counter of a sleeping body.
    w.states[1].m_sleepCount = 77;
    ASSERT_EQ(w.Step(), KNM_OK);
    EXPECT_TRUE(w.states[1].IsSleeping());
    EXPECT_EQ(w.states[1].m_sleepCount, 77);
}

TEST(KnmSleepTest, RefusesBadArrays) {
    SleepWorld w;
    // Each case starts again from the valid record, so exactly one field is wrong at a time.
    KnmSleepParam param = w.param;
    param.m_states = nullptr;
    EXPECT_EQ(KnmUpdateSleep(&param), KNM_ERR_INVALID_VALUE);
    param = w.param;
    param.m_bodies = nullptr;
    EXPECT_EQ(KnmUpdateSleep(&param), KNM_ERR_INVALID_VALUE);
    param = w.param;
    // Eight bytes past a 16-byte boundary: not null, but misaligned, and reported with a different
    // error.
    param.m_states = reinterpret_cast<KnmRigidState*>(reinterpret_cast<char*>(w.states.data()) + 8);
    EXPECT_EQ(KnmUpdateSleep(&param), KNM_ERR_INVALID_ALIGN);
}

} // namespace
