#include "nav/link_route_search.h"

#include "core/system/debug_output.h"

namespace {

int32_t NoLinks(const void*, int32_t, const int32_t**) {
    return 0;
}

} // namespace

LinkGraphView wypTraverseLinkGraph() {
    return LinkGraphView{&NoLinks, nullptr};
}

void LinkRouteSearch::Push(LinkRouteEntry entry) {
    // Rises past parents whose key is not strictly below its own.
    uint32_t i = openCount_++;
    open_[i] = entry;
    while (i > 1 && open_[i / 2].key >= open_[i].key) {
        const LinkRouteEntry t = open_[i / 2];
        open_[i / 2] = open_[i];
        open_[i] = t;
        i /= 2;
    }
}

LinkRouteEntry LinkRouteSearch::PopRoot() {
    const LinkRouteEntry root = open_[1];
    open_[1] = open_[--openCount_];
    // Sinks past children whose key is not strictly above its own.
    uint32_t i = 1;
    for (;;) {
        uint32_t child = 2 * i;
        if (child >= openCount_) break;
        if (child + 1 < openCount_ && open_[child + 1].key < open_[child].key) ++child;
        if (open_[i].key < open_[child].key) break;
        const LinkRouteEntry t = open_[child];
        open_[child] = open_[i];
        open_[i] = t;
        i = child;
    }
    return root;
}

int32_t LinkRouteSearch::Find(int32_t path[kLinkRouteMaxNodes], int32_t start, int32_t goal) {
    return Find(path, start, goal, wypTraverseLinkGraph());
}

int32_t LinkRouteSearch::Find(int32_t path[kLinkRouteMaxNodes], int32_t start, int32_t goal,
                              const LinkGraphView& graph) {
    auto& visited = visited_.dictionary;
    visited.Clear();
    openCount_ = 2;
    open_[1] = LinkRouteEntry{start, 0.0f};
    visited.Insert(start, LinkRouteVisit{-1, 0.0f});
    while (openCount_ != 1) {
        const LinkRouteEntry f = PopRoot();
        if (f.node == goal) break;
        const int32_t* targets = nullptr;
        const int32_t links = graph.links != nullptr ? graph.links(graph.graph, f.node, &targets) : 0;
        const float cost = visited.Find(f.node)->cost + 1.0f;
        for (int32_t k = 0; k < links; ++k) {
            const int32_t h = targets[k];
            // One probe finds the node or the empty slot it would take.
            LinkRouteVisit* seen;
            if (h == 0) {
                if (visited.hasZeroKey != 0 && cost >= visited.zero.value.cost) continue;
                seen = visited.Emplace(0);
            } else {
                const FixedDictionaryProbe probe = visited.FindOrFree(h);
                if (probe.index >= 0) {
                    seen = visited.ValueAt(uint64_t(probe.index));
                    if (cost >= seen->cost) continue;
                } else if (probe.free >= 0) {
                    visited.slots[probe.free].key = h;
                    ++visited.count;
                    seen = visited.ValueAt(uint64_t(probe.free));
                } else {
                    // A graph of more than 256 nodes can fill the dictionary: no route rather
                    // than a stop.
                    tb::DebugPrintf("LinkRouteSearch: the link graph has more nodes than the search holds\n");
                    pathLength_ = 0;
                    return -1;
                }
            }
            *seen = LinkRouteVisit{f.node, cost};
            if (openCount_ >= kLinkGraphMaxNodes) {
                tb::DebugPrintf("LinkRouteSearch: the open list is full; the link graph is too large\n");
                pathLength_ = 0;
                return -1;
            }
            Push(LinkRouteEntry{h, cost + 1.0f});
        }
    }
    if (!visited.Contains(goal)) {
        pathLength_ = 0;
        return -1;
    }
    // The chain back from the goal ends at the node without a parent; a count past the node
    // limit means a loop, which the costs rule out but bad callbacks could not.
    uint64_t count = 0;
    for (int32_t n = goal; n != -1 && count <= uint64_t(kLinkGraphMaxNodes) + 1; n = visited.Find(n)->parent)
        ++count;
    pathLength_ = count;
    if (count > uint64_t(kLinkRouteMaxNodes)) return -2;
    int32_t n = goal;
    for (int64_t i = int64_t(count) - 1; i >= 0; --i, n = visited.Find(n)->parent) path[i] = n;
    return static_cast<int32_t>(count);
}
