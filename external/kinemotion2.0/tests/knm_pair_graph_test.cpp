// Pair graphs over small constraint fixtures: batch sizes and phases of the emission rules, and
// for every build the rules the parallel solver stands on (each constraint placed once, phases
// never falling, no movable body in two batches of one phase).
#include "external/kinemotion2.0/src/low_level/solver/knm_pair_graph.h"

#include "core/system/debug_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

/// Bodies (all movable unless made static), constraints between them, and one build.
struct Fixture {
    explicit Fixture(uint32_t bodies) : movable(bodies, 1), levels(bodies, 0) {}

    void Add(uint32_t a, uint32_t b) {
        const uint32_t index = static_cast<uint32_t>(pairs.size());
        list.push_back({a, b, index});
        KnmConstraintPair p = {};
        p.m_rigidBodyIdA = static_cast<uint16_t>(a);
        p.m_rigidBodyIdB = static_cast<uint16_t>(b);
        pairs.push_back(p);
    }

    /// The build's result; batchCapacity 0 takes what the solver gives a list of this length.
    uint32_t Build(uint32_t workers, uint32_t batchCapacity = 0, uint8_t sortByLevel = 0) {
        const uint32_t n = static_cast<uint32_t>(list.size()), numPairs = static_cast<uint32_t>(pairs.size());
        const uint32_t bodies = static_cast<uint32_t>(movable.size());
        if (batchCapacity == 0) batchCapacity = std::max<uint32_t>(64, numPairs / 8);
        heapBytes.assign((batchCapacity * 12 + n * 4) / 16 + 64, 0);
        heap.Initialize(heapBytes.data(), static_cast<uint32_t>(heapBytes.size() * 16));
        EXPECT_TRUE(knmAllocPairGraph(&heap, &graph, batchCapacity, n));
        work.assign(knmPairGraphBuildBytes(n, numPairs, bodies, workers) / 16 + 1, 0);
        KnmPairGraphParam p = {};
        p.m_workBuffer = reinterpret_cast<uint8_t*>(work.data());
        p.m_workBufferBytes = static_cast<uint32_t>(work.size() * 16);
        p.m_levels = levels.data();
        p.m_graph = &graph;
        p.m_pairs = pairs.data();
        p.m_numPairs = numPairs;
        p.m_list = list.data();
        p.m_listLength = n;
        p.m_movableFlags = movable.data();
        p.m_sortByLevel = sortByLevel;
        p.m_initialBatchLimit = knmPairGraphBatchLimit(n, workers);
        p.m_numBodies = bodies;
        p.m_numWorkers = workers;
        last = p;
        return knmBuildPairGraph(&p);
    }

    std::vector<uint32_t> BatchCounts() const {
        std::vector<uint32_t> counts;
        for (uint32_t b = 0; b < graph.m_numBatches; ++b) counts.push_back(graph.m_batches[b].m_count);
        return counts;
    }
    /// Constraints per phase.
    std::vector<uint32_t> PhaseCounts() const {
        std::vector<uint32_t> counts;
        for (uint32_t b = 0; b < graph.m_numBatches; ++b) {
            const KnmPairBatch& batch = graph.m_batches[b];
            if (counts.size() <= batch.m_phase) counts.resize(batch.m_phase + 1u, 0);
            counts[batch.m_phase] += batch.m_count;
        }
        return counts;
    }

    /// Every listed constraint exactly once, runs back to back, phases never falling, batch
    /// numbers counting up within a phase, and no movable body in two batches of one phase.
    void ExpectSound() const {
        std::vector<uint32_t> placed;
        std::map<uint32_t, std::pair<uint32_t, uint32_t>> owner; // movable body: (phase, batch)
        uint32_t next = 0;
        for (uint32_t b = 0; b < graph.m_numBatches; ++b) {
            const KnmPairBatch& batch = graph.m_batches[b];
            EXPECT_EQ(batch.m_start, next) << "batch " << b;
            next += batch.m_count;
            if (b > 0) {
                const KnmPairBatch& before = graph.m_batches[b - 1];
                ASSERT_GE(batch.m_phase, before.m_phase) << "batch " << b;
                EXPECT_EQ(batch.m_indexInPhase,
                          batch.m_phase == before.m_phase ? before.m_indexInPhase + 1 : 0)
                    << "batch " << b;
            }
            for (uint32_t k = 0; k < batch.m_count; ++k) {
                const uint32_t index = graph.m_pairIndices[batch.m_start + k];
                placed.push_back(index);
                for (uint32_t body : {list[index].m_rigidBodyIdA, list[index].m_rigidBodyIdB}) {
                    if (movable[body] == 0) continue;
                    auto [at, fresh] = owner.insert({body, {batch.m_phase, b}});
                    if (!fresh && at->second.first != batch.m_phase) at->second = {batch.m_phase, b};
                    EXPECT_EQ(at->second.second, b)
                        << "body " << body << " in batches " << at->second.second << " and " << b
                        << " of phase " << uint32_t{batch.m_phase};
                }
            }
        }
        std::vector<uint32_t> want;
        for (const KnmPairListEntry& e : list)
            if (movable[e.m_rigidBodyIdA] != 0 || movable[e.m_rigidBodyIdB] != 0)
                want.push_back(e.m_pairIndex);
        std::sort(placed.begin(), placed.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(placed, want);
        EXPECT_EQ(graph.m_numPairs, list.size());
    }

    std::vector<KnmPairListEntry> list;
    std::vector<KnmConstraintPair> pairs;
    std::vector<uint8_t> movable;
    std::vector<uint8_t> levels;
    std::vector<__int128> heapBytes, work;
    KnmHeapManager heap;
    KnmPairGraph graph = {};
    KnmPairGraphParam last = {}; // the latest build's record
};

using Counts = std::vector<uint32_t>;

TEST(KnmPairGraphTest, BatchLimitShrinksWithWorkers) {
    struct Case {
        uint32_t n, workers, limit;
    } cases[] = {{0, 1, 8},     {20, 1, 8},       {100, 1, 25},   {511, 1, 127},
                 {512, 1, 128}, {100000, 1, 128}, {5000, 4, 128}, {5000, 8, 128},
                 {1000, 8, 31}, {100, 8, 8},      {100, 0, 25}};
    for (const Case& c : cases)
        EXPECT_EQ(knmPairGraphBatchLimit(c.n, c.workers), c.limit) << c.n << " over " << c.workers;
}

TEST(KnmPairGraphTest, FixturesGiveTheirBatchesAndPhases) {
    // Twenty separate movable pairs: groups of one packed 8, 8, 4 into the first phase.
    Fixture disjoint(40);
    for (uint32_t i = 0; i < 20; ++i) disjoint.Add(2 * i, 2 * i + 1);
    EXPECT_EQ(disjoint.Build(1), 20u);
    disjoint.ExpectSound();
    EXPECT_EQ(disjoint.BatchCounts(), (Counts{8, 8, 4}));
    EXPECT_EQ(disjoint.PhaseCounts(), (Counts{20}));

    // A hub on 30 movable bodies: eight constraints a phase, the last six in the fourth.
    Fixture hub(31);
    for (uint32_t i = 1; i <= 30; ++i) hub.Add(0, i);
    EXPECT_EQ(hub.Build(1), 30u);
    hub.ExpectSound();
    EXPECT_EQ(hub.PhaseCounts(), (Counts{8, 8, 8, 6}));
    EXPECT_EQ(hub.graph.m_currentPhase, 3u);
    for (uint32_t b = 0; b < 4; ++b)
        EXPECT_EQ(hub.graph.m_pairIndices[hub.graph.m_batches[b].m_start], 8 * b);

    // A body on twelve static ones: one group of twelve, past the limit of 8, never deferred.
    Fixture base(13);
    for (uint32_t i = 1; i <= 12; ++i) {
        base.movable[i] = 0;
        base.Add(i, 0);
    }
    EXPECT_EQ(base.Build(1), 12u);
    base.ExpectSound();
    EXPECT_EQ(base.BatchCounts(), (Counts{12}));
    EXPECT_EQ(base.graph.m_currentPhase, 0u);

    // Two bodies on eight statics each, one static shared: two batches of one phase hold it.
    Fixture shared(18);
    for (uint32_t i = 2; i < 18; ++i) shared.movable[i] = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        shared.Add(0, 2 + i);
        shared.Add(1, i == 0 ? 2 : 10 + i);
    }
    EXPECT_EQ(shared.Build(1), 16u);
    shared.ExpectSound();
    EXPECT_EQ(shared.BatchCounts(), (Counts{8, 8}));
    EXPECT_EQ(shared.PhaseCounts(), (Counts{16}));

    Fixture empty(4);
    EXPECT_EQ(empty.Build(1), 0u);
    EXPECT_EQ(empty.graph.m_numBatches, 0u);
    EXPECT_EQ(empty.graph.m_numPairs, 0u);

    // The hub's graph built again from an empty list holds nothing, not its old batches.
    ASSERT_GT(hub.graph.m_currentPhase, 0u);
    hub.last.m_listLength = 0;
    EXPECT_EQ(knmBuildPairGraph(&hub.last), 0u);
    EXPECT_EQ(hub.graph.m_numBatches, 0u);
    EXPECT_EQ(hub.graph.m_currentPhase, 0u);
    EXPECT_EQ(hub.graph.m_numPairs, 0u);
}

TEST(KnmPairGraphTest, MediumGroupsFillWithExactSizes) {
    // L = 8, half = 4 at one worker: chains of 5 constraints (medium) take a group of exactly 3.
    Fixture f(64);
    uint32_t body = 0;
    auto chain = [&](uint32_t links) {
        for (uint32_t k = 0; k < links; ++k) f.Add(body + k, body + k + 1);
        body += links + 1;
    };
    chain(5);
    chain(5);
    chain(3);
    chain(2);
    chain(1);
    EXPECT_EQ(f.Build(1), 16u);
    f.ExpectSound();
    // 5 + 3, then 5 with no 3 left: 2 then 1 fill it.
    EXPECT_EQ(f.BatchCounts(), (Counts{8, 8}));
}

TEST(KnmPairGraphTest, RandomScenesKeepTheirRulesAtEveryWorkerCount) {
    std::mt19937 random(119);
    for (int scene = 0; scene < 12; ++scene) {
        const uint32_t bodies = 20 + static_cast<uint32_t>(random() % 400);
        Fixture f(bodies);
        for (uint32_t i = 0; i < bodies; ++i) {
            f.movable[i] = random() % 5 != 0;
            f.levels[i] = static_cast<uint8_t>(random() % 6);
        }
        const uint32_t constraints = bodies * (1 + static_cast<uint32_t>(random() % 4));
        for (uint32_t i = 0; i < constraints; ++i) {
            const uint32_t a = static_cast<uint32_t>(random() % bodies);
            // A few hubs make deep phases.
            const uint32_t b = random() % 4 == 0 ? static_cast<uint32_t>(random() % 3)
                                                 : static_cast<uint32_t>(random() % bodies);
            if (a == b || (f.movable[a] == 0 && f.movable[b] == 0)) continue;
            f.Add(std::min(a, b), std::max(a, b));
        }
        for (uint32_t workers : {1u, 2u, 4u, 8u})
            for (uint8_t sort : {0, 1}) {
                SCOPED_TRACE(testing::Message()
                             << "scene " << scene << " workers " << workers << " sort " << int(sort));
                ASSERT_EQ(f.Build(workers, 0, sort), f.list.size());
                f.ExpectSound();
                if (sort == 0) continue;
                for (uint32_t b = 0; b < f.graph.m_numBatches; ++b) {
                    const KnmPairBatch& batch = f.graph.m_batches[b];
                    auto sum = [&](uint32_t k) {
                        const KnmPairListEntry& e = f.list[f.graph.m_pairIndices[batch.m_start + k]];
                        return f.levels[e.m_rigidBodyIdA] + f.levels[e.m_rigidBodyIdB];
                    };
                    for (uint32_t k = 1; k < batch.m_count; ++k)
                        ASSERT_LE(sum(k - 1), sum(k)) << "batch " << b;
                }
            }
    }
}

TEST(KnmPairGraphTest, OverflowsAreReportedNotWritten) {
    // A star of 32,000 constraints at one worker: 128 a phase, past 256 phases.
    Fixture star(32001);
    for (uint32_t i = 1; i <= 32000; ++i) star.Add(0, i);
    EXPECT_EQ(star.Build(1), kKnmPairGraphOverflow);
    EXPECT_LT(static_cast<int32_t>(kKnmPairGraphOverflow), 0);
    EXPECT_LE(star.graph.m_numBatches, star.graph.m_batchCapacity);

    // Twenty groups of one into batches of 8 need three slots; the array holds two.
    Fixture disjoint(40);
    for (uint32_t i = 0; i < 20; ++i) disjoint.Add(2 * i, 2 * i + 1);
    EXPECT_EQ(disjoint.Build(1, 2), kKnmPairGraphOverflow);
    EXPECT_LE(disjoint.graph.m_numBatches, 2u);
    EXPECT_EQ(disjoint.Build(1, 3), 20u);
}

std::string g_pairGraphPrinted;
void PairGraphCapture(const char* text) {
    g_pairGraphPrinted += text;
}

TEST(KnmPairGraphTest, PrintListsBatchesAndWithVerbosePairs) {
    Fixture f(4);
    f.Add(0, 1);
    f.Add(2, 3);
    f.pairs[1].m_rigidBodyIdA = 2;
    ASSERT_EQ(f.Build(1), 2u);
    tb::DebugSink previous = tb::SetDebugSink(PairGraphCapture);
    g_pairGraphPrinted.clear();
    knmPrintPairBatches(f.graph.m_batches, f.graph.m_pairIndices, f.graph.m_numBatches, f.pairs.data(), 0);
    EXPECT_EQ(g_pairGraphPrinted, "***** pair batches *****\nphase 0 batch 0 pairs 0 num 2\n");
    g_pairGraphPrinted.clear();
    knmPrintPairBatches(f.graph.m_batches, f.graph.m_pairIndices, f.graph.m_numBatches, f.pairs.data(), 1);
    EXPECT_EQ(g_pairGraphPrinted, "***** pair batches *****\nphase 0 batch 0 pairs 0 num 2\n"
                                  "pairId        0 rbA        0 rbB        1\n"
                                  "pairId        1 rbA        2 rbB        3\n");
    tb::SetDebugSink(previous);
}

} // namespace
