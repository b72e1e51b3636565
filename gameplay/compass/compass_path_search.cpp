#include "core/system/debug_output.h"
#include "gameplay/compass/compass_graph.h"
#include "gameplay/compass/compass_math.h"
#include "gameplay/compass/compass_system.h"

#include <algorithm>
#include <iterator>

// The open list is a binary heap in heap[1..heapCount]. Its tie rules decide between paths of
// equal cost, so they are kept exactly: a pushed entry rises while its parent is not smaller;
// a sinking entry takes the right child only when that one is strictly smaller, and goes down
// while it is not smaller than the child.
bool CompassPathSearch::Push(uint64_t node, float f, uint32_t slot) {
    if (heapCount + 1 >= kCompassHeapSlots) return false;
    uint32_t i = ++heapCount;
    const CompassHeapEntry entry{node, f, slot};
    while (i > 1 && !(heap[i / 2].f < entry.f)) {
        heap[i] = heap[i / 2];
        i /= 2;
    }
    heap[i] = entry;
    return true;
}

bool CompassPathSearch::Pop(CompassHeapEntry* out) {
    if (heapCount == 0) return false;
    *out = heap[1];
    const CompassHeapEntry last = heap[heapCount--];
    uint32_t i = 1;
    for (;;) {
        uint32_t child = 2 * i;
        if (child > heapCount) break;
        if (child + 1 <= heapCount && heap[child + 1].f < heap[child].f) ++child;
        if (last.f < heap[child].f) break;
        heap[i] = heap[child];
        i = child;
    }
    heap[i] = last;
    return true;
}

namespace {

/// Usable: gateways and map coordinates only while open.
bool SlotUsable(const CompassNode& node, uint64_t id, const CompassSystem& c) {
    return (node.kind != kCompassNodeMarker && node.kind != kCompassNodeGateway) ||
           !c.closed.dictionary.Contains(id);
}

} // namespace

// Nodes are reached through their table slots (the neighbour runs keep them beside the ids), so
// the search looks up only the start and the goal by id; positions after variant resolution
// need a look-up only while the table holds variants.
int32_t CompassPathSearch::Run(uint64_t* out, int32_t capacity, uint64_t start, uint64_t goal) {
    using namespace compass;
    CompassSystem& c = CompassSystem::Instance();
    heapCount = 0;
    lastLength = 0;
    if (++searchNumber == 0) { // wrapped: forget every old mark
        std::fill(std::begin(visited), std::end(visited), 0u);
        searchNumber = 1;
    }
    const uint32_t startSlot = c.NodeSlot(start);
    const uint32_t goalSlot = c.NodeSlot(goal);
    if (startSlot == kCompassNoSlot) return -1;
    visited[startSlot] = searchNumber;
    cameFrom[startSlot] = {kCompassNoSlot, 0.0f};
    Push(start, 0.0f, startSlot);
    const float* goalRaw = CompassGraph_RawPosition(goal);
    const auto& biasTable = bias.dictionary;
    const bool anyBias = biasTable.Count() != 0 || biasTable.hasZeroKey;
    const bool anyVariant = c.variants.dictionary.Count() != 0 || c.variants.dictionary.hasZeroKey;
    bool overflow = false;

    CompassHeapEntry top;
    while (!overflow && Pop(&top)) {
        if (top.node == goal) break;
        const CompassNode& node = c.NodeAtSlot(top.slot);
        if (!SlotUsable(node, top.node, c)) continue;
        const float gd = cameFrom[top.slot].g;
        const float* dp = anyVariant ? CompassGraph_Position(top.node) : node.position;
        for (uint32_t k = 0; k < node.neighbourCount; ++k) {
            const uint32_t at = node.firstNeighbour + k;
            const uint64_t f = c.neighbours[at];
            const uint32_t fSlot = c.neighbourSlots[at];
            const CompassNode& next = c.NodeAtSlot(fSlot);
            if (!SlotUsable(next, f, c)) continue;
            float step = Distance(dp, anyVariant ? CompassGraph_Position(f) : next.position);
            if (anyBias) {
                if (const float* multiplier = biasTable.Find(f)) step *= *multiplier;
            }
            // A negative or undefined cost (a negative bias, a position that is not a number)
            // would let the search improve a node for ever: such a step is not taken.
            if (!(step >= 0.0f)) continue;
            const float g = gd + step;
            if (visited[fSlot] == searchNumber && cameFrom[fSlot].g <= g) continue;
            visited[fSlot] = searchNumber;
            cameFrom[fSlot] = {top.slot, g};
            if (!Push(f, g + Distance(next.position, goalRaw), fSlot)) {
                tb::DebugPrintf("Compass: the path search's open list is full (%u entries), no path\n",
                                kCompassHeapSlots - 1);
                overflow = true;
                break;
            }
        }
    }

    if (overflow || goalSlot == kCompassNoSlot || visited[goalSlot] != searchNumber) return -1;
    // Parents lead back to the start; the walk is bounded by the node count.
    int64_t length = 1;
    for (uint32_t slot = goalSlot; cameFrom[slot].parent != kCompassNoSlot && length <= kCompassNodeSlots + 1;
         ++length)
        slot = cameFrom[slot].parent;
    if (length > kCompassNodeSlots + 1 || length > capacity) return -2;
    uint32_t slot = goalSlot;
    for (int64_t i = length; i-- > 0;) {
        out[i] = slot == kCompassZeroSlot ? 0 : c.nodes.dictionary.KeyAt(slot);
        slot = cameFrom[slot].parent;
    }
    lastLength = int32_t(length);
    return lastLength;
}
