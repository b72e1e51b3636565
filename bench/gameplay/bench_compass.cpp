// The compass's path search on a 58 x 50 grid of helper nodes (2,900 nodes, 7,946 edges: the
// grid and a diagonal in four cells of five, every end within the 16,384 neighbour ids), 15 searches between
// fixed corners and middles per iteration, beside Boost Graph Library's astar_search over the same graph,
// edge lengths and heuristic (it stops at the goal through its visitor). Both count their heap allocations.
// Also the graph's build (neighbour runs of every node) against a floor of 30 ms.
#include "bench/heap_count.h"
#include "gameplay/compass/tests/compass_fixture.h"

#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the same 15 start-goal pairs through CompassSystem's search and through Boost's, then times
// the graph build alone. The grid is made on first use and installed through its fixture, so the
// compass benchmarks call TheGrid() before they touch CompassSystem. A node's number i is the
// common key: it gives the name, the position, the entry in ids and the Boost vertex. heap_allocs
// is a total over the whole run, while path_nodes is per iteration of 15 searches.
constexpr int kColumns = 58;
constexpr int kRows = 50;
constexpr int kNodes = kColumns * kRows;
constexpr int kSearches = 15;

std::string NodeName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "N%d", i);
    return name;
}

struct Grid {
    compasstest::CompassFixture fixture;
    std::vector<uint64_t> ids;
    std::vector<std::pair<int, int>> edges;
    std::pair<int, int> searches[kSearches];

    Grid() {
        fixture.nodes.clear();
        fixture.edges.clear();
        fixture.mapMarkers.clear();
        for (int i = 0; i < kNodes; ++i) {
            fixture.Helper(NodeName(i), float(i % kColumns) * 10.0f, kCompassNodeGround);
            // Helper is given x and the kind, so z is set on the node just added. Node 59 is
            // column 1, row 1, and lands at (10, 10).
            fixture.nodes.back().z = float(i / kColumns) * 10.0f;
            ids.push_back(questtest::Id(NodeName(i).c_str()));
        }
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c) {
                const int i = r * kColumns + c;
                if (c + 1 < kColumns) edges.emplace_back(i, i + 1);
                if (r + 1 < kRows) edges.emplace_back(i, i + kColumns);
                // Column 3 links node 3 to 62 (3 + 58 + 1); column 4 gets no diagonal. The bounds
                // keep each edge inside the grid: 2,850 across, 2,842 down and 2,254 diagonals
                // make the 7,946.
                if (c + 1 < kColumns && r + 1 < kRows && c % 5 != 4) edges.emplace_back(i, i + kColumns + 1);
            }
        for (auto [a, b] : edges) fixture.Edge(NodeName(a), NodeName(b));
        fixture.Install();
        for (int k = 0; k < kSearches; ++k) {
            // Fixed arithmetic, so every run searches the same pairs. Search 0 goes from node 13
            // (row 0, column 13) to 2011 (row 34, column 39); no k below 15 gives equal ends.
            const int a = (k * 977 + 13) % kNodes;
            const int b = (k * 1553 + 2011) % kNodes;
            searches[k] = {a, b};
        }
    }
};

Grid& TheGrid() {
    static Grid* grid = new Grid;
    return *grid;
}

void PathSearch_Ours(benchmark::State& state) {
    Grid& grid = TheGrid();
    CompassPathSearch& search = CompassSystem::Instance().search;
    uint64_t out[kCompassPathCapacity];
    int64_t total = 0;
    const uint64_t before = g_benchHeapAllocations.load();
    // Each search's best time over the iterations (preemption on a loaded machine aside).
    double best[kSearches];
    // Starts huge so that the first run replaces it. The minimum is kept per search and the
    // maximum taken over those, so slowest_ms reflects the hardest search and not one unlucky run.
    std::fill(best, best + kSearches, 1e9);
    for (auto _ : state) {
        for (int k = 0; k < kSearches; ++k) {
            const uint64_t from = grid.ids[grid.searches[k].first];
            const uint64_t to = grid.ids[grid.searches[k].second];
            const auto start = std::chrono::steady_clock::now();
            total += search.Run(out, int32_t(kCompassPathCapacity), from, to);
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            best[k] = std::min(best[k], took.count());
        }
    }
    const double slowest = *std::max_element(best, best + kSearches);
    benchmark::DoNotOptimize(total);
    state.counters["heap_allocs"] = double(g_benchHeapAllocations.load() - before);
    state.counters["slowest_ms"] = slowest;
    state.counters["path_nodes"] = double(total) / double(state.iterations());
}
BENCHMARK(PathSearch_Ours)->Name("PathSearch15/ours:compass")->Unit(benchmark::kMicrosecond);

using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                                         boost::property<boost::edge_weight_t, float>>;
using BoostVertex = boost::graph_traits<BoostGraph>::vertex_descriptor;

struct FoundGoal {};
struct GoalVisitor : boost::default_astar_visitor {
    BoostVertex goal;
    explicit GoalVisitor(BoostVertex g) : goal(g) {}
    // A* calls this when it takes a vertex off its queue. With this heuristic the goal's distance
    // is then final, so throwing here ends the search with a shortest path in the predecessor map.
    void examine_vertex(BoostVertex v, const BoostGraph&) {
        if (v == goal) throw FoundGoal{};
    }
};

// Straight-line distance, the same measure as the edge lengths, so it never overestimates what
// remains. The search takes it by value; the pointers keep copies cheap and need both vectors to
// outlive the search.
struct Distance : boost::astar_heuristic<BoostGraph, float> {
    const std::vector<float>* xs;
    const std::vector<float>* zs;
    BoostVertex goal;
    Distance(const std::vector<float>* x, const std::vector<float>* z, BoostVertex g)
        : xs(x), zs(z), goal(g) {}
    float operator()(BoostVertex v) const {
        const float dx = (*xs)[v] - (*xs)[goal];
        const float dz = (*zs)[v] - (*zs)[goal];
        return std::sqrt(dx * dx + dz * dz);
    }
};

void PathSearch_Boost(benchmark::State& state) {
    Grid& grid = TheGrid();
    // With vecS storage a vertex descriptor is the plain index, so grid numbers serve as vertices
    // directly.
    BoostGraph graph(kNodes);
    std::vector<float> xs(kNodes), zs(kNodes);
    for (int i = 0; i < kNodes; ++i) {
        xs[i] = float(i % kColumns) * 10.0f;
        zs[i] = float(i / kColumns) * 10.0f;
    }
    for (auto [a, b] : grid.edges) {
        const float dx = xs[a] - xs[b];
        const float dz = zs[a] - zs[b];
        boost::add_edge(BoostVertex(a), BoostVertex(b), std::sqrt(dx * dx + dz * dz), graph);
    }
    std::vector<BoostVertex> parents(kNodes);
    std::vector<float> distances(kNodes);
    int64_t total = 0;
    const uint64_t before = g_benchHeapAllocations.load();
    for (auto _ : state) {
        for (const auto& [a, b] : grid.searches) {
            try {
                boost::astar_search(graph, BoostVertex(a), Distance(&xs, &zs, BoostVertex(b)),
                                    boost::predecessor_map(parents.data())
                                        .distance_map(distances.data())
                                        .visitor(GoalVisitor(BoostVertex(b))));
            } catch (const FoundGoal&) {
                // Walks back from the goal, counting each node but the start, which the next line
                // adds: a path 13, 14, 15 counts 2 + 1 = 3. astar_search resets both maps on each
                // call, so reusing them brings in no stale parents.
                for (BoostVertex v = BoostVertex(b); v != BoostVertex(a); v = parents[v]) ++total;
                ++total;
            }
        }
    }
    benchmark::DoNotOptimize(total);
    state.counters["heap_allocs"] = double(g_benchHeapAllocations.load() - before);
    state.counters["path_nodes"] = double(total) / double(state.iterations());
}
BENCHMARK(PathSearch_Boost)->Name("PathSearch15/peer:boost_astar")->Unit(benchmark::kMicrosecond);

void GraphBuild_Ours(benchmark::State& state) {
    // Called for its effect: the grid must be installed before the build reads it.
    TheGrid();
    for (auto _ : state) benchmark::DoNotOptimize(CompassGraph_Build());
    state.counters["neighbours"] = double(CompassSystem::Instance().neighbourCount);
}
BENCHMARK(GraphBuild_Ours)->Name("GraphBuild/ours:counting")->Unit(benchmark::kMillisecond);

/// The bound the build must stay under: 30 ms.
void GraphBuild_Floor(benchmark::State& state) {
    for (auto _ : state) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
        // Spins instead of sleeping: a sleep may overrun by a scheduler tick, while this ends at
        // the first clock read past the deadline.
        while (std::chrono::steady_clock::now() < until) {
        }
    }
}
BENCHMARK(GraphBuild_Floor)->Name("GraphBuild/floor:30ms")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
