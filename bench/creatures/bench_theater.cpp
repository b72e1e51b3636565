// The theater of operations' mesh walks over the flood fill's segments beside Detour's own
// dtNavMeshQuery::raycast on the same mesh and segments, and its A* over the 288 linked cells
// beside Boost Graph's astar_search on the same graph, costs and heuristic. The floor: 4 m
// squares over [-30, 30] with a hole, once laid by hand through dtCreateNavMeshData and once
// built by Recast from its triangles (the rows named ...Recast).
#include "gameplay/ai/encounter/theater_grid.h"
#include "testsupport/recast_floor_nav_mesh.h"
#include "testsupport/square_nav_mesh.h"

#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// One walk over the mesh: the polygon it starts on and its two end points as x, y, z.
struct Segment {
    dtPolyRef from;
    float start[3];
    float end[3];
};

// Everything the four benchmarks share for one mesh, prepared once in the constructor. world holds
// pointers to the filter, the creatures and the fixture itself, so a fixture must stay at its
// address.
struct Fixture {
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    dtQueryFilter filter;
    TheaterOfOperationsData data;
    tTheaterOfOperationsParameters params;
    TheaterCreature creatures[2] = {};
    TheaterJobWorld world{};
    std::vector<Segment> segments;
    TheaterCandidates candidates{};
    float minimum = 0.0f;
    float self[3] = {-20.0f, 0.0f, -20.0f};

    explicit Fixture(dtNavMesh* built) : mesh(built) {
        if (mesh == nullptr) std::abort();
        query = dtAllocNavMeshQuery();
        // The query gets room for 2048 search nodes. A failure here aborts, since no row could be
        // measured without it.
        if (dtStatusFailed(query->init(mesh, 2048))) std::abort();
        // Accepts a polygon that has at least one flag set; Detour's filter rejects one whose
        // flags are all zero.
        filter.setIncludeFlags(0xFFFF);

        TheaterOfOperationsData_Init(&data);
        // The handles must agree with data.self and data.target below: creature 1 is the target at
        // (1, 0, 1), creature 2 stands at the self position.
        creatures[0].handle = 1;
        creatures[0].position[0] = 1.0f;
        creatures[0].position[2] = 1.0f;
        creatures[1].handle = 2;
        creatures[1].position[0] = self[0];
        creatures[1].position[2] = self[2];
        for (TheaterCreature& c : creatures)
            c.axes[0][0] = c.axes[1][1] = c.axes[2][2] = 1.0f, c.health = 1.0f;
        world.creatures = creatures;
        world.creatureCount = 2;
        world.walkFilter = &filter;
        world.user = this;
        // The callback captures nothing and reaches the query, filter and mesh through the user
        // pointer.
        world.nearestPoint = [](const float at[3], void* user) {
            auto* f = static_cast<Fixture*>(user);
            TheaterNavPoint out{};
            const float extents[3] = {10, 10, 10};
            dtPolyRef ref = 0;
            // findNearestPoly also succeeds when no polygon lies within the extents and then
            // leaves the reference at zero, so both tests are needed before the point counts as
            // found.
            if (dtStatusSucceed(f->query->findNearestPoly(at, extents, &f->filter, &ref, out.point)) &&
                ref != 0) {
                out.found = true;
                out.polygon = ref;
                out.mesh = f->mesh;
            }
            return out;
        };
        data.params = &params;
        data.self = 2;
        data.target = 1;
        // The grid has to be built before the loop below, which reads each cell's polygon,
        // position and height.
        TheaterOfOperations_BuildGrid(world, &data);
        // The walks the flood fill makes: every cell with a polygon towards each neighbour.
        for (int i = 0; i < kTheaterCells; ++i) {
            if (data.cells[i].polygon == 0) continue;
            for (int d = 0; d < 8; ++d) {
                const int n = TheaterGrid_Neighbour(i, d);
                // A negative index means there is no neighbour in that direction, so border cells
                // give fewer than eight segments.
                if (n < 0) continue;
                // The y values come from the cell's height, not from position[1]. The neighbour's
                // own polygon is not tested, so a segment may end where there is no floor; such a
                // walk still belongs to the workload.
                Segment s{static_cast<dtPolyRef>(data.cells[i].polygon),
                          {data.cells[i].position[0], data.cells[i].height, data.cells[i].position[2]},
                          {data.cells[n].position[0], data.cells[n].height, data.cells[n].position[2]}};
                segments.push_back(s);
            }
        }
        // The candidates and the minimum are taken after the evaluation, and both A* benchmarks
        // read the same cells, candidates and minimum from here.
        TheaterOfOperations_Evaluate(world, &data);
        TheaterGrid_TopCells(data.cells, nullptr, 0, &candidates, &minimum);
    }
};

enum MeshKind { kHandLaid, kRecast };

// The first call builds both fixtures whichever kind is asked for; later calls only pick one. The
// benchmarks call this ahead of their timed loop, so the building is not measured.
Fixture& TheFixture(MeshKind kind) {
    static Fixture handLaid(testsupport::SquareNavMeshWithHole());
    static Fixture recast(testsupport::RecastFloorNavMesh());
    return kind == kHandLaid ? handLaid : recast;
}

void Walk_Ours(benchmark::State& state, MeshKind kind) {
    Fixture& f = TheFixture(kind);
    int reached = 0;
    for (auto _ : state) {
        // Restarting the count in each iteration makes the counter report one pass over the
        // segments, not a sum that grows with the iterations.
        reached = 0;
        for (const Segment& s : f.segments) {
            uint64_t end = 0;
            reached += NavPoly_WalkTo(f.mesh, s.from, s.start, s.end, f.filter, &end) ? 1 : 0;
        }
        benchmark::DoNotOptimize(reached);
    }
    state.counters["reached"] = reached;
    state.counters["segments"] = double(f.segments.size());
    // Reads the tile at column 0, row 0, layer 0, so a mesh used here must have one there.
    state.counters["polygons"] = f.mesh->getTileAt(0, 0, 0)->header->polyCount;
    state.SetItemsProcessed(state.iterations() * int64_t(f.segments.size()));
}

// Runs the segments of Walk_Ours through Detour with the same filter. The two reached counters can
// be compared to see whether both walks agree on the outcome.
void Walk_Detour(benchmark::State& state, MeshKind kind) {
    Fixture& f = TheFixture(kind);
    dtPolyRef path[64];
    int reached = 0;
    for (auto _ : state) {
        reached = 0;
        for (const Segment& s : f.segments) {
            float t = 0.0f;
            float normal[3];
            int count = 0;
            f.query->raycast(s.from, s.start, s.end, &f.filter, &t, normal, path, &count, 64);
            // Detour sets t to FLT_MAX when the ray arrives without meeting a wall. A ray stopped
            // halfway has t = 0.5 and is not counted.
            reached += t == FLT_MAX ? 1 : 0;
        }
        benchmark::DoNotOptimize(reached);
    }
    state.counters["reached"] = reached;
    state.counters["segments"] = double(f.segments.size());
    state.counters["polygons"] = f.mesh->getTileAt(0, 0, 0)->header->polyCount;
    state.SetItemsProcessed(state.iterations() * int64_t(f.segments.size()));
}

void AStar_Ours(benchmark::State& state, MeshKind kind) {
    Fixture& f = TheFixture(kind);
    int32_t path[kTheaterPathPoints];
    // Entries the search does not write stay at -1, which is what ends the cell count after the
    // loop.
    std::fill(std::begin(path), std::end(path), -1);
    int32_t start = -1;
    uint32_t found = 0;
    for (auto _ : state) {
        found = TheaterGrid_FindPath(f.self, f.data.cells, nullptr, 0, f.candidates, path, &start, f.minimum,
                                     f.params.PathingWeightMultiplier);
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(path[0]);
    }
    // Only the lowest bit of the result is reported.
    state.counters["found"] = found & 1u;
    int cells = 0;
    while (cells < kTheaterPathPoints && path[cells] >= 0) ++cells;
    state.counters["cells"] = cells;
}

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                    boost::property<boost::edge_weight_t, float>>;

// Thrown to leave astar_search at the goal, since a Boost visitor has no return value that stops
// the search.
struct FoundGoal {};
struct GoalVisitor : boost::default_astar_visitor {
    int32_t goal;
    explicit GoalVisitor(int32_t g) : goal(g) {}
    // Boost calls this when a vertex is taken from the queue, not when it is first seen, so the
    // goal already has its predecessor when the search is cut short.
    void examine_vertex(Graph::vertex_descriptor v, const Graph&) {
        if (static_cast<int32_t>(v) == goal) throw FoundGoal{};
    }
};

// Distance in the x-z plane, with height ignored. It is both the length part of an edge's cost and
// the heuristic, so the two use the same measure.
float Horizontal(const TheaterCell& a, const TheaterCell& b) {
    const float dx = a.position[0] - b.position[0];
    const float dz = a.position[2] - b.position[2];
    return std::sqrt(dx * dx + dz * dz);
}

void AStar_Boost(benchmark::State& state, MeshKind kind) {
    Fixture& f = TheFixture(kind);
    const TheaterCell* cells = f.data.cells;
    // The last candidate's key is negated before the minimum is taken off. With a minimum of 0 and
    // a key of -4 the scale is 0.25; a cell of weight 4 then gets m = 0 and one of weight 1 gets m
    // = 0.75, whose tenth power is about 0.056. There must be at least one candidate.
    const float scale = 1.0f / (-f.candidates.key[f.candidates.count - 1] - f.minimum);
    // The same edge costs: entering n costs m^10 x the pathing weight plus the step's length.
    Graph graph(kTheaterCells);
    for (int i = 0; i < kTheaterCells; ++i)
        for (int d = 0; d < 8; ++d) {
            // Links are tested from cell i's side only, so each direction between two cells is its
            // own directed edge.
            if ((cells[i].links & (1u << d)) == 0) continue;
            const int n = TheaterGrid_Neighbour(i, d);
            if (n < 0) continue;
            const float m = 1.0f - (cells[n].weight * scale - f.minimum);
            const float cost =
                std::pow(m, 10.0f) * f.params.PathingWeightMultiplier + Horizontal(cells[i], cells[n]);
            boost::add_edge(i, n, cost, graph);
        }
    int32_t startCell = 0;
    // The start is the linked cell nearest to the creature. Squared distances are enough for the
    // comparison, and on a tie the lower index stays.
    float best = FLT_MAX;
    for (int i = 0; i < kTheaterCells; ++i) {
        if (cells[i].links == 0) continue;
        const float dx = cells[i].position[0] - f.self[0], dz = cells[i].position[2] - f.self[2];
        if (dx * dx + dz * dz < best) best = dx * dx + dz * dz, startCell = i;
    }
    // The same candidate that set the scale above is the goal.
    const int32_t goal = f.candidates.cell[f.candidates.count - 1];
    // Vertices of a vecS graph are plain indices, so these arrays serve directly as property maps.
    // astar_search initialises them at the start of each run, which allows reuse between
    // iterations.
    std::vector<Graph::vertex_descriptor> parents(kTheaterCells);
    std::vector<float> distances(kTheaterCells);
    for (auto _ : state) {
        try {
            boost::astar_search(
                graph, Graph::vertex_descriptor(startCell),
                [&](Graph::vertex_descriptor v) { return Horizontal(cells[v], cells[goal]); },
                boost::predecessor_map(parents.data())
                    .distance_map(distances.data())
                    .visitor(GoalVisitor(goal)));
        } catch (const FoundGoal&) {
        }
        benchmark::DoNotOptimize(parents[size_t(goal)]);
    }
    // The path without its start cell, as ours counts it.
    int steps = 0;
    // Follows the parents back from the goal: a chain of start, A, goal counts 2. A vertex that
    // was not reached is its own parent, so the bound on steps is what ends the loop if the goal
    // has no path.
    for (auto v = Graph::vertex_descriptor(goal);
         v != Graph::vertex_descriptor(startCell) && steps <= kTheaterCells; v = parents[v])
        ++steps;
    state.counters["cells"] = steps;
}

} // namespace

// Each capture binds the mesh kind as the benchmark's second argument, and Name replaces the
// generated row name.
BENCHMARK_CAPTURE(Walk_Ours, hand, kHandLaid)->Name("TheaterWalk288x8/ours:NavPoly_WalkTo");
BENCHMARK_CAPTURE(Walk_Detour, hand, kHandLaid)->Name("TheaterWalk288x8/peer:dtNavMeshQuery_raycast");
BENCHMARK_CAPTURE(AStar_Ours, hand, kHandLaid)->Name("TheaterAStar288/ours:TheaterGrid_FindPath");
BENCHMARK_CAPTURE(AStar_Boost, hand, kHandLaid)->Name("TheaterAStar288/peer:boost_astar_search");
BENCHMARK_CAPTURE(Walk_Ours, recast, kRecast)->Name("TheaterWalk288x8Recast/ours:NavPoly_WalkTo");
BENCHMARK_CAPTURE(Walk_Detour, recast, kRecast)->Name("TheaterWalk288x8Recast/peer:dtNavMeshQuery_raycast");
BENCHMARK_CAPTURE(AStar_Ours, recast, kRecast)->Name("TheaterAStar288Recast/ours:TheaterGrid_FindPath");
BENCHMARK_CAPTURE(AStar_Boost, recast, kRecast)->Name("TheaterAStar288Recast/peer:boost_astar_search");
