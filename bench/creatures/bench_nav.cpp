// The link-graph route search on 256-node graphs beside Boost Graph's breadth-first search over
// the same adjacency (predecessors recorded, the route read back), one goal per query.
#include "nav/link_route_search.h"

#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/breadth_first_search.hpp>
#include <boost/graph/visitors.hpp>

#include <random>
#include <vector>

namespace {

// Times two searches over one shared set of start and goal pairs, so that their rates can be
// compared. The graph and its queries are built once, at first use and before any timing, and stay
// constant. Our search reads the links in place through a callback, while Boost gets its own copy,
// made before its timed loop. Both add up what the searches return and hand the sum to the
// benchmark library, so the work cannot be dropped as unused.
constexpr int32_t kNodes = 256;
constexpr int32_t kQueries = 64;

// A ring with a few chords: routes of up to about 20 links, every node reachable.
struct Graph {
    std::vector<std::vector<int32_t>> links = std::vector<std::vector<int32_t>>(kNodes);
    std::vector<std::pair<int32_t, int32_t>> queries;
    Graph() {
        // The fixed seed gives the same chords on each run, so timings from different runs can be
        // compared.
        std::mt19937 random(11);
        for (int32_t i = 0; i < kNodes; ++i) {
            links[size_t(i)].push_back((i + 1) % kNodes);
            // Adding kNodes first keeps the remainder from going negative: node 0 links back to (0
            // + 255) % 256 = 255.
            links[size_t(i)].push_back((i + kNodes - 1) % kNodes);
        }
        for (int32_t k = 0; k < 24; ++k) {
            const int32_t a = int32_t(random() % kNodes), b = int32_t(random() % kNodes);
            links[size_t(a)].push_back(b);
            links[size_t(b)].push_back(a);
        }
        for (int32_t q = 0; q < kQueries; ++q)
            queries.emplace_back(int32_t(random() % kNodes), int32_t(random() % kNodes));
    }
    // The view's callback: g must be the Graph stored in the view. The pointer handed out aims
    // into the node's own vector and holds because the links no longer change.
    static int32_t Read(const void* g, int32_t node, const int32_t** targets) {
        const auto& links = static_cast<const Graph*>(g)->links[size_t(node)];
        *targets = links.data();
        return int32_t(links.size());
    }
};

const Graph& TheGraph() {
    static const Graph graph;
    return graph;
}

void RouteSearch_Ours(benchmark::State& state) {
    const Graph& g = TheGraph();
    const LinkGraphView view{&Graph::Read, &g};
    LinkRouteSearch search;
    int32_t path[kLinkRouteMaxNodes];
    for (auto _ : state) {
        int64_t total = 0;
        for (const auto& [start, goal] : g.queries) total += search.Find(path, start, goal, view);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}

void RouteSearch_Boost(benchmark::State& state) {
    const Graph& g = TheGraph();
    using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS>;
    // Directed, because the lists already hold each link from both ends.
    BoostGraph graph(kNodes);
    for (int32_t a = 0; a < kNodes; ++a)
        for (int32_t b : g.links[size_t(a)]) boost::add_edge(size_t(a), size_t(b), graph);
    std::vector<size_t> parents(kNodes);
    int32_t path[kLinkRouteMaxNodes];
    for (auto _ : state) {
        int64_t total = 0;
        for (const auto& [start, goal] : g.queries) {
            // The visitor writes parents just for nodes it discovers, so old values must go. An
            // undiscovered node stays its own parent.
            for (size_t i = 0; i < parents.size(); ++i) parents[i] = i;
            boost::breadth_first_search(graph, size_t(start),
                                        boost::visitor(boost::make_bfs_visitor(boost::record_predecessors(
                                            parents.data(), boost::on_tree_edge()))));
            int32_t count = 1;
            // Counts nodes with both ends, so start equal to goal gives 1. The bound stops a goal
            // that is its own parent from looping forever.
            for (size_t n = size_t(goal); n != size_t(start) && count <= kLinkRouteMaxNodes; n = parents[n])
                ++count;
            if (count <= kLinkRouteMaxNodes) {
                size_t n = size_t(goal);
                // Parents lead from goal to start, so the array fills from the back: with count 3,
                // path[2] is the goal and path[0] the start.
                for (int32_t i = count - 1; i >= 0; --i, n = parents[n]) path[i] = int32_t(n);
            }
            total += count;
        }
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(path);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}

} // namespace

BENCHMARK(RouteSearch_Ours)->Name("LinkRoute256x64/ours:LinkRouteSearch");
BENCHMARK(RouteSearch_Boost)->Name("LinkRoute256x64/peer:boost_breadth_first_search");
