// The route with the fewest links between two nodes of the traverse-link graph (at most 256
// nodes, ids 0 to 255): every link counts 1, visited nodes sit in a fixed dictionary and the
// open list in a fixed heap, and at most 32 nodes are returned. The path query builds one
// navigation-mesh path per consecutive pair of the chain. One search per query, on the caller's
// stack; any thread.
//
//   LinkRouteSearch search;
//   int32_t path[kLinkRouteMaxNodes];
//   const int32_t n = search.Find(path, startNode, goalNode);   // < 2: plan without links
#pragma once

#include "framework/containers/fixed_dictionary.h"

#include <cstdint>

constexpr int32_t kLinkRouteMaxNodes = 32;
constexpr int32_t kLinkGraphMaxNodes = 256;

/// The graph as the search reads it: a node's links, in their stored order.
struct LinkGraphView {
    /// The number of links of `node` and, through `targets`, the ids at their other ends.
    int32_t (*links)(const void* graph, int32_t node, const int32_t** targets) = nullptr;
    const void* graph = nullptr;
};

/// The navigation code's graph: the traverse links' transfer graph (nav/wyp_traverse_link.h).
LinkGraphView wypTraverseLinkGraph();

struct LinkRouteVisit {
    int32_t parent; // -1 for the start
    float cost;     // links from the start
};

struct LinkRouteEntry {
    int32_t node;
    float key;
};
static_assert(sizeof(LinkRouteEntry) == 8);

class LinkRouteSearch {
public:
    /// n >= 1: path[0] = start .. path[n - 1] = goal. -1: unreachable (path length 0), also for a
    /// graph that is larger than the search holds (logged). -2: the route has more than 32 nodes;
    /// nothing written, the path length holds its node count.
    int32_t Find(int32_t path[kLinkRouteMaxNodes], int32_t start, int32_t goal);
    int32_t Find(int32_t path[kLinkRouteMaxNodes], int32_t start, int32_t goal, const LinkGraphView& graph);

    uint64_t PathLength() const { return pathLength_; }

private:
    static constexpr int32_t kUndecided = INT32_MIN;
    int32_t FindByLevels(int32_t path[kLinkRouteMaxNodes], int32_t start, int32_t goal,
                         const LinkGraphView& graph);

    // The level-by-level pass over ids 0 to 255: a node's place in the visiting order + 1 (0: not
    // reached yet), its parent (kTwoParents: two nodes of the level above link to it) and the order.
    static constexpr uint16_t kTwoParents = 0xFFFF;
    uint16_t order_[kLinkGraphMaxNodes];
    uint16_t parent_[kLinkGraphMaxNodes];
    uint8_t queue_[kLinkGraphMaxNodes];
    FixedDictionaryStorage<int32_t, LinkRouteVisit, 366> visited_;
    LinkRouteEntry open_[kLinkGraphMaxNodes]; // element 0 unused: the root is element 1
    uint32_t openCount_ = 1;
    uint64_t pathLength_ = 0;
};
