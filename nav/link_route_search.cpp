#include "nav/link_route_search.h"

#include "core/system/assert.h"
#include "core/system/debug_output.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// The heap walks keep the count in a register (a member would be stored and reloaded around
// every entry store), carry the moving entry in registers and shift the passed entries into the
// hole, one store a step instead of a swap's two.

// Keys are link counts (0 for the start), never negative and never NaN, so their bits compared
// as unsigned integers order them like the floats do; integer loads and compares make the walks'
// chains shorter.
inline uint32_t Key(const LinkRouteEntry& entry) {
    return std::bit_cast<uint32_t>(entry.key);
}

// Rises past parents whose key is not strictly below its own. Element 0 (never an entry) holds key
// 0, below every pushed key, so the root's parent stops the rise without a check of its own.
inline void HeapPush(LinkRouteEntry* open, uint32_t& count, LinkRouteEntry entry) {
    uint32_t i = count++;
    const uint32_t key = Key(entry);
    while (Key(open[i / 2]) >= key) {
        open[i] = open[i / 2];
        i /= 2;
    }
    open[i] = entry;
}

// An entry as one 8-byte word, so that its push is one store: the pop that soon loads it whole (as
// the heap's last entry) takes it from that store, where two 4-byte stores would first have to
// reach the cache.
inline LinkRouteEntry Entry(int32_t node, float key) {
    return std::bit_cast<LinkRouteEntry>(uint64_t(uint32_t(node)) | uint64_t(std::bit_cast<uint32_t>(key))
                                                                        << 32);
}

// Takes the root; the last entry sinks from it past children whose key is not strictly above its
// own, into the right child only when that key is strictly below the left one's.
inline LinkRouteEntry HeapPop(LinkRouteEntry* open, uint32_t& count) {
    const LinkRouteEntry root = open[1];
    const LinkRouteEntry last = open[--count];
    const uint32_t key = Key(last);
    uint32_t i = 1;
    // Two levels a step while all four grandchildren exist. The child taken is index arithmetic,
    // not a branch (which of two children keys lower is a guess often missed), and the
    // grandchildren's keys load from its index.
    while (4 * i + 3 < count) {
        const uint32_t left = 2 * i;
        const uint32_t k0 = Key(open[left]), k1 = Key(open[left + 1]);
        const uint32_t child = left + uint32_t(k1 < k0);
        const uint32_t childKey = std::min(k0, k1);
        const uint32_t gl = Key(open[2 * child]), gr = Key(open[2 * child + 1]);
        const uint32_t grandchild = 2 * child + uint32_t(gr < gl);
        if (key < childKey) {
            open[i] = last;
            return root;
        }
        open[i] = open[child];
        if (key < std::min(gl, gr)) {
            open[child] = last;
            return root;
        }
        open[child] = open[grandchild];
        i = grandchild;
    }
    for (uint32_t child = 2 * i; child < count; child = 2 * i) {
        // Element count held the last entry: read whether or not it is still a child.
        const uint32_t k0 = Key(open[child]), k1 = Key(open[child + 1]);
        const bool right = (child + 1 < count) & (k1 < k0);
        child += uint32_t(right);
        if (key < (right ? k1 : k0)) break;
        open[i] = open[child];
        i = child;
    }
    open[i] = last;
    return root;
}

// Node ids below the slot count are their own home slot: no multiply on the way to the probe,
// whose slot load and compare decide the branch of every link.
template <class Dictionary> uint64_t HomeSlot(const Dictionary& visited, int32_t node) {
    return uint32_t(node) < visited.SlotCount() ? uint32_t(node) : visited.HomeSlot(node);
}

} // namespace

int32_t LinkRouteSearch::Find(int32_t path[kLinkRouteMaxNodes], int32_t start, int32_t goal) {
    return Find(path, start, goal, wypTraverseLinkGraph());
}

// The heap's equal-key moves decide only which of several parents a node keeps, so a plain
// level-by-level pass gives the same answer whenever every node on the route back has a single
// parent at the level above. It answers only where the full search cannot fail: with every id it
// meets in 0-255, the dictionary and the open list stay below their limits. That covers the nodes
// at the goal's level too, whose links the full search reads for those it takes before the goal.
// Anything else is kUndecided, and the full search runs from the start.
int32_t LinkRouteSearch::FindByLevels(int32_t path[kLinkRouteMaxNodes], int32_t start, int32_t goal,
                                      const LinkGraphView& graph) {
    if (start == goal) { // taken first: no links read
        path[0] = start;
        pathLength_ = 1;
        return 1;
    }
    if (uint32_t(start) >= uint32_t(kLinkGraphMaxNodes) || uint32_t(goal) >= uint32_t(kLinkGraphMaxNodes))
        return kUndecided;
    uint16_t* const order = order_;
    uint16_t* const parent = parent_;
    uint8_t* const queue = queue_;
    std::memset(order, 0, sizeof(order_));
    const auto readLinks = graph.links;
    const void* const graphData = graph.graph;
    queue[0] = uint8_t(start);
    order[start] = 1;
    int32_t goalLevel = -1;
    // Level `level` is queue[begin, end); the next one is appended behind it.
    uint32_t begin = 0, end = 1, twoParents = 0;
    for (int32_t level = 0; begin < end; ++level) {
        if (level == goalLevel) {
            for (uint32_t q = begin; q < end; ++q) {
                const int32_t* targets = nullptr;
                const int32_t links = readLinks != nullptr ? readLinks(graphData, queue[q], &targets) : 0;
                for (int32_t k = 0; k < links; ++k)
                    if (uint32_t(targets[k]) >= uint32_t(kLinkGraphMaxNodes)) return kUndecided;
            }
            break;
        }
        uint32_t tail = end;
        for (uint32_t q = begin; q < end; ++q) {
            const uint32_t node = queue[q];
            const int32_t* targets = nullptr;
            const int32_t links = readLinks != nullptr ? readLinks(graphData, int32_t(node), &targets) : 0;
            const int32_t* const ids = targets;
            for (int32_t k = 0; k < links; ++k) {
                const int32_t h = ids[k];
                if (uint32_t(h) >= uint32_t(kLinkGraphMaxNodes)) return kUndecided;
                const uint32_t seen = order[h];
                if (seen == 0) {
                    queue[tail++] = uint8_t(h);
                    order[h] = uint16_t(tail);
                    parent[h] = uint16_t(node);
                    if (h == goal) goalLevel = level + 1;
                } else if (seen > end && parent[h] != node) {
                    twoParents += parent[h] != kTwoParents;
                    parent[h] = kTwoParents; // reached from the level above a second time
                }
            }
        }
        // Once more than about a quarter of the nodes reached have two parents, the route back
        // most likely meets one (grids): the full search takes over before the whole pass is paid.
        if (4 * twoParents > tail + 32) return kUndecided;
        begin = end;
        end = tail;
    }
    if (goalLevel < 0) {
        pathLength_ = 0;
        return -1;
    }
    // Which parent the route passes through does not change its length.
    const uint32_t count = uint32_t(goalLevel) + 1;
    pathLength_ = count;
    if (count > uint32_t(kLinkRouteMaxNodes)) return -2;
    int32_t back[kLinkRouteMaxNodes];
    int32_t n = goal;
    for (uint32_t i = count - 1; i > 0; --i) {
        back[i] = n;
        if (parent[n] == kTwoParents) return kUndecided;
        n = parent[n];
    }
    back[0] = n;
    for (uint32_t i = 0; i < count; ++i) path[i] = back[i];
    return int32_t(count);
}

int32_t LinkRouteSearch::Find(int32_t path[kLinkRouteMaxNodes], int32_t start, int32_t goal,
                              const LinkGraphView& graph) {
    if (const int32_t answer = FindByLevels(path, start, goal, graph); answer != kUndecided) return answer;
    auto& visited = visited_.dictionary;
    visited.Clear();
    LinkRouteEntry* const open = open_;
    uint32_t openCount = 2;
    open[1] = LinkRouteEntry{start, 0.0f};
    open[0] = LinkRouteEntry{-1, 0.0f}; // the rises' stop (every push keys 2 or more)
    visited.Insert(start, LinkRouteVisit{-1, 0.0f});
    uint64_t pushed = 1; // the start
    // The dictionary's slots and count and the graph's reader in registers: the slot stores and
    // the callback could otherwise reach them, so each would be reloaded on every link.
    auto* const slots = visited.slots;
    const uint64_t slotCount = visited.SlotCount();
    uint64_t used = visited.count;
    const auto readLinks = graph.links;
    const void* const graphData = graph.graph;
    const auto stop = [&](const char* message) {
        tb::DebugPrintf("%s", message);
        visited.count = used;
        openCount_ = openCount;
        pathLength_ = 0;
        return -1;
    };
    while (openCount != 1) {
        const LinkRouteEntry f = HeapPop(open, openCount);
        if (f.node == goal) break;
        const int32_t* targets = nullptr;
        const int32_t links = readLinks != nullptr ? readLinks(graphData, f.node, &targets) : 0;
        // Entries leave the heap in key order and each push keys above the entry taken, so a node
        // is entered once, first reached at its lowest cost, and its key stays its cost + 1 (the
        // start's key 0, its cost 0): no lookup on the way to the links.
        const float cost = f.key == 0.0f ? 1.0f : f.key;
        const int32_t* const ids = targets; // a register, not the slot the callback wrote
        for (int32_t k = 0; k < links; ++k) {
            const int32_t h = ids[k];
            // A node already entered is skipped: it was entered at a cost no higher than this one
            // (see above), so the cost compare would always skip it. One probe finds the node or
            // the empty slot it would take; node ids below the slot count start at their own slot.
            LinkRouteVisit* seen;
            if (h == 0) {
                if (visited.hasZeroKey != 0) continue;
                seen = visited.Emplace(0);
            } else {
                uint64_t i = uint32_t(h) < slotCount ? uint32_t(h) : visited.HomeSlot(h);
                const uint64_t home = i;
                while (slots[i].key != 0 && slots[i].key != h) {
                    i = i + 1 == slotCount ? 0 : i + 1;
                    // A graph of more than 256 nodes can fill the dictionary: no route rather
                    // than a stop.
                    if (i == home)
                        return stop("LinkRouteSearch: the link graph has more nodes than the search holds\n");
                }
                if (slots[i].key == h) continue;
                slots[i].key = h;
                ++used;
                seen = &slots[i].value;
            }
            *seen = LinkRouteVisit{f.node, cost};
            if (openCount >= kLinkGraphMaxNodes)
                return stop("LinkRouteSearch: the open list is full; the link graph is too large\n");
            HeapPush(open, openCount, Entry(h, cost + 1.0f));
            // Only a node entered just now is pushed, so every push has its own visited entry and
            // ids 0-255 never fill the 256 open entries (only a larger graph reaches the stop above).
            ++pushed;
            TB_ASSERT(pushed == used + visited.hasZeroKey, "LinkRouteSearch: node %d pushed twice", h);
        }
    }
    visited.count = used;
    openCount_ = openCount;
    if (!visited.Contains(goal)) {
        pathLength_ = 0;
        return -1;
    }
    // One walk back from the goal to the node without a parent, keeping the first nodes; a count
    // past the node limit means a loop, which the costs rule out but bad callbacks could not.
    int32_t back[kLinkRouteMaxNodes];
    uint64_t count = 0;
    for (int32_t n = goal; n != -1 && count <= uint64_t(kLinkGraphMaxNodes) + 1; ++count) {
        if (count < uint64_t(kLinkRouteMaxNodes)) back[count] = n;
        n = n == 0 ? visited.zero.value.parent
                   : visited.ValueAt(uint64_t(visited.FindOrFree(n, HomeSlot(visited, n)).index))->parent;
    }
    pathLength_ = count;
    if (count > uint64_t(kLinkRouteMaxNodes)) return -2;
    for (uint64_t i = 0; i < count; ++i) path[i] = back[count - 1 - i];
    return static_cast<int32_t>(count);
}
