// Route search over small link graphs: trivial routes, node 0, equal routes, the 32-node limit,
// unreachable goals and graphs larger than the search holds.
#include "nav/link_route_search.h"

#include <gtest/gtest.h>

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

TEST(LinkRouteSearch, AGraphLargerThanTheSearchHoldsIsNoRoute) {
    // A star of 400 leaves around node 1: more nodes than the 366-slot dictionary.
    Graph g(401);
    for (int32_t i = 2; i <= 400; ++i) g.Link(1, i);
    int32_t result;
    uint64_t length;
    Route(g, 1, 400, &result, &length);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(length, 0u);
    // The navigation graph answers no links until navigation registers one.
    LinkRouteSearch search;
    int32_t path[kLinkRouteMaxNodes];
    EXPECT_EQ(search.Find(path, 0, 1), -1);
    EXPECT_EQ(search.Find(path, 5, 5), 1);
}

} // namespace
