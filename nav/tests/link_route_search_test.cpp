// Route search over small link graphs: trivial routes, node 0, equal routes, the 32-node limit,
// unreachable goals and graphs larger than the search holds; random graphs against a plain
// transcription of the search (a map for the visited nodes, swaps for the heap).
#include "nav/link_route_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

struct Graph {
    std::vector<std::vector<int32_t>> links;
    explicit Graph(int32_t nodes) : links(size_t(nodes)) {}
    void Link(int32_t a, int32_t b) { links[size_t(a)].push_back(b); }
    void Both(int32_t a, int32_t b) { Link(a, b), Link(b, a); }
    static int32_t Read(const void* g, int32_t node, const int32_t** targets) {
        const auto& links = static_cast<const Graph*>(g)->links;
        if (node < 0 || size_t(node) >= links.size()) return 0;
        *targets = links[size_t(node)].data();
        return int32_t(links[size_t(node)].size());
    }
    LinkGraphView View() const { return LinkGraphView{&Read, this}; }
};

std::vector<int32_t> Route(const Graph& g, int32_t start, int32_t goal, int32_t* result, uint64_t* length) {
    LinkRouteSearch search;
    int32_t path[kLinkRouteMaxNodes] = {};
    *result = search.Find(path, start, goal, g.View());
    *length = search.PathLength();
    return std::vector<int32_t>(path, path + (*result > 0 ? *result : 0));
}

TEST(LinkRouteSearch, FewestLinksWithNodeZeroLikeAnyOther) {
    Graph g(8);
    g.Both(0, 1), g.Both(1, 2), g.Both(2, 3), g.Both(0, 4), g.Both(4, 3), g.Both(5, 6);
    const struct {
        int32_t start, goal;
        std::vector<int32_t> route;
    } cases[] = {
        {3, 3, {3}},       // start = goal
        {1, 2, {1, 2}},    // a direct link
        {1, 3, {1, 2, 3}}, // through 2, not through 0 and 4
        {2, 4, {2, 3, 4}}, // two links against 2-1-0-4's three
        {1, 4, {1, 0, 4}}, // through node 0
        {0, 3, {0, 4, 3}}, // from node 0
    };
    for (const auto& c : cases) {
        int32_t result;
        uint64_t length;
        const std::vector<int32_t> route = Route(g, c.start, c.goal, &result, &length);
        EXPECT_EQ(route, c.route) << c.start << " -> " << c.goal;
        EXPECT_EQ(length, c.route.size());
    }
    int32_t result;
    uint64_t length;
    Route(g, 1, 6, &result, &length);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(length, 0u);
    Graph empty(4);
    Route(empty, 1, 2, &result, &length);
    EXPECT_EQ(result, -1);
}

TEST(LinkRouteSearch, OfEqualRoutesTheFirstFoundStays) {
    // 0 links to 1 then 2; both link to 3. Of equal keys the newer rises to the root, so 2 is
    // taken first and reaches 3; 1 reaching it again at an equal cost does not take it over.
    Graph g(4);
    g.Link(0, 1), g.Link(0, 2), g.Link(1, 3), g.Link(2, 3);
    int32_t result;
    uint64_t length;
    EXPECT_EQ(Route(g, 0, 3, &result, &length), (std::vector<int32_t>{0, 2, 3}));
    Graph swapped(4);
    swapped.Link(0, 2), swapped.Link(0, 1), swapped.Link(1, 3), swapped.Link(2, 3);
    EXPECT_EQ(Route(swapped, 0, 3, &result, &length), (std::vector<int32_t>{0, 1, 3}));
}

TEST(LinkRouteSearch, ChainsOf32NodesComeBackAndLongerOnesOnlyTheirLength) {
    for (const int32_t nodes : {32, 33}) {
        Graph g(nodes);
        for (int32_t i = 0; i + 1 < nodes; ++i) g.Link(i, i + 1);
        int32_t result;
        uint64_t length;
        const std::vector<int32_t> route = Route(g, 0, nodes - 1, &result, &length);
        EXPECT_EQ(length, uint64_t(nodes));
        if (nodes == 32) {
            ASSERT_EQ(result, 32);
            EXPECT_EQ(route.front(), 0);
            EXPECT_EQ(route.back(), 31);
        } else {
            EXPECT_EQ(result, -2);
        }
    }
}

// The search step by step, without shortcuts: the answers the fast one must keep, down to which
// of equal routes is found.
int32_t ReferenceFind(const Graph& g, int32_t start, int32_t goal, std::vector<int32_t>* route,
                      uint64_t* length) {
    std::map<int32_t, LinkRouteVisit> visited;
    std::vector<LinkRouteEntry> open(1);
    open.push_back({start, 0.0f});
    visited[start] = {-1, 0.0f};
    while (open.size() != 1) {
        const LinkRouteEntry f = open[1];
        open[1] = open.back();
        open.pop_back();
        for (size_t i = 1;;) {
            size_t c = 2 * i;
            if (c >= open.size()) break;
            if (c + 1 < open.size() && open[c + 1].key < open[c].key) ++c;
            if (open[i].key < open[c].key) break;
            std::swap(open[i], open[c]);
            i = c;
        }
        if (f.node == goal) break;
        const int32_t* targets = nullptr;
        const int32_t links = Graph::Read(&g, f.node, &targets);
        for (int32_t k = 0; k < links; ++k) {
            const float c = visited[f.node].cost + 1.0f;
            const auto seen = visited.find(targets[k]);
            if (seen != visited.end() && c >= seen->second.cost) continue;
            visited[targets[k]] = {f.node, c};
            open.push_back({targets[k], c + 1.0f});
            for (size_t i = open.size() - 1; i > 1 && open[i / 2].key >= open[i].key; i /= 2)
                std::swap(open[i / 2], open[i]);
        }
    }
    route->clear();
    *length = 0;
    if (visited.count(goal) == 0) return -1;
    for (int32_t n = goal; n != -1; n = visited[n].parent) route->insert(route->begin(), n);
    *length = route->size();
    if (route->size() > size_t(kLinkRouteMaxNodes)) {
        route->clear();
        return -2;
    }
    return int32_t(route->size());
}

// The search's answer, length and route against the step-by-step reference's.
void ExpectReferenceAnswer(const Graph& g, int32_t start, int32_t goal, const std::string& label) {
    std::vector<int32_t> want;
    uint64_t wantLength;
    const int32_t wantResult = ReferenceFind(g, start, goal, &want, &wantLength);
    int32_t result;
    uint64_t length;
    const std::vector<int32_t> route = Route(g, start, goal, &result, &length);
    ASSERT_EQ(result, wantResult) << label << ": " << start << " -> " << goal;
    ASSERT_EQ(length, wantLength) << label;
    ASSERT_EQ(route, want) << label << ": " << start << " -> " << goal;
}

TEST(LinkRouteSearch, RandomGraphsGiveTheStepByStepAnswers) {
    // Sparse and dense graphs, one- and two-way links, repeated links and loops, ids spread over
    // a range wider than the visited table so that their home slots collide.
    std::mt19937 random(7);
    for (int32_t round = 0; round < 300; ++round) {
        const int32_t nodes = 2 + int32_t(random() % 255);
        const int32_t idRange = round % 3 == 0 ? 1500 : nodes;
        std::vector<int32_t> ids(static_cast<size_t>(idRange));
        for (int32_t i = 0; i < idRange; ++i) ids[size_t(i)] = i;
        std::shuffle(ids.begin(), ids.end(), random);
        ids.resize(size_t(nodes));
        Graph g(idRange);
        const int32_t links = int32_t(random() % uint32_t(nodes * (1 + round % 4)));
        for (int32_t k = 0; k < links; ++k) {
            const int32_t a = ids[random() % ids.size()], b = ids[random() % ids.size()];
            if (round % 2 == 0)
                g.Both(a, b);
            else
                g.Link(a, b);
        }
        if (round % 5 == 0) // a long chain for the -2 answers
            for (size_t i = 0; i + 1 < ids.size(); ++i) g.Link(ids[i], ids[i + 1]);
        for (int32_t q = 0; q < 8; ++q) {
            const int32_t start = ids[random() % ids.size()], goal = ids[random() % ids.size()];
            ASSERT_NO_FATAL_FAILURE(ExpectReferenceAnswer(g, start, goal, "round " + std::to_string(round)));
        }
    }
}

TEST(LinkRouteSearch, GridsFullOfEqualRoutesGiveTheStepByStepAnswers) {
    // Nearly every node of a grid has two parents at the level above, so which route is found
    // rests on the heap's tie order everywhere; links are stored in a shuffled order.
    std::mt19937 random(3);
    for (const auto& [w, h] : {std::pair{2, 2}, {3, 5}, {8, 8}, {16, 16}, {16, 3}, {1, 32}, {11, 23}}) {
        Graph g(w * h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                if (x + 1 < w) g.Both(y * w + x, y * w + x + 1);
                if (y + 1 < h) g.Both(y * w + x, (y + 1) * w + x);
            }
        for (auto& links : g.links) std::shuffle(links.begin(), links.end(), random);
        for (int32_t q = 0; q < 40; ++q) {
            const int32_t start = int32_t(random() % uint32_t(w * h)),
                          goal = int32_t(random() % uint32_t(w * h));
            ASSERT_NO_FATAL_FAILURE(
                ExpectReferenceAnswer(g, start, goal, std::to_string(w) + "x" + std::to_string(h)));
        }
    }
}

TEST(LinkRouteSearch, AGraphLargerThanTheSearchHoldsIsNoRoute) {
    // A star of 400 leaves around node 1: more nodes than the 366-slot dictionary.
    Graph g(401);
    for (int32_t i = 2; i <= 400; ++i) g.Link(1, i);
    int32_t result;
    uint64_t length;
    Route(g, 1, 400, &result, &length);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(length, 0u);
    // The goal one link away, beside a node with 400 links: taken first (linked after the goal,
    // it rises above it), that node overfills the search before the goal comes out; linked first,
    // it stays below the goal and its links are never read.
    for (const bool nodeTakenFirst : {true, false}) {
        Graph star(404);
        for (int32_t i = 4; i < 404; ++i) star.Link(3, i);
        if (nodeTakenFirst)
            star.Link(1, 2), star.Link(1, 3);
        else
            star.Link(1, 3), star.Link(1, 2);
        const std::vector<int32_t> route = Route(star, 1, 2, &result, &length);
        EXPECT_EQ(result, nodeTakenFirst ? -1 : 2);
        EXPECT_EQ(length, nodeTakenFirst ? 0u : 2u);
        EXPECT_EQ(route, nodeTakenFirst ? std::vector<int32_t>{} : (std::vector<int32_t>{1, 2}));
    }
    // The navigation graph answers no links until navigation registers one.
    LinkRouteSearch search;
    int32_t path[kLinkRouteMaxNodes];
    EXPECT_EQ(search.Find(path, 0, 1), -1);
    EXPECT_EQ(search.Find(path, 5, 5), 1);
}

} // namespace
