#include "core/system/debug_output.h"
#include "gameplay/compass/compass_graph.h"
#include "gameplay/compass/compass_math.h"
#include "gameplay/compass/compass_system.h"

// The open list is a binary heap in heap[1..heapCount]. Its tie rules decide between paths of
// equal cost, so they are kept exactly: a pushed entry rises while its parent is not smaller;
// a sinking entry takes the right child only when that one is strictly smaller, and goes down
// while it is not smaller than the child.
bool CompassPathSearch::Push(uint64_t node, float f) {
    if (heapCount + 1 >= kCompassHeapSlots) return false;
    uint32_t i = ++heapCount;
    const CompassHeapEntry entry{node, f};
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

int32_t CompassPathSearch::Run(uint64_t* out, int32_t capacity, uint64_t start, uint64_t goal) {
    using namespace compass;
    CompassSystem& c = CompassSystem::Instance();
    auto& came = cameFrom.dictionary;
    came.Clear();
    heapCount = 0;
    came.Insert(start, {0, 0.0f});
    Push(start, 0.0f);
    const float* goalRaw = CompassGraph_RawPosition(goal);
    const auto& biasTable = bias.dictionary;
    const bool anyBias = biasTable.Count() != 0 || biasTable.hasZeroKey;
    bool overflow = false;

    CompassHeapEntry top;
    while (!overflow && Pop(&top)) {
        const uint64_t d = top.node;
        if (d == goal) break;
        if (!CompassGraph_IsNodeUsable(d)) continue;
        const CompassNode* node = CompassGraph_Node(d);
        const uint32_t count = CompassGraph_ListUsableNeighbours(d);
        const float gd = came.Find(d)->g;
        const float* dp = CompassGraph_Position(d);
        for (uint32_t k = 0; k < count; ++k) {
            const uint64_t f = c.neighbours[node->firstNeighbour + usable[k]];
            float step = Distance(dp, CompassGraph_Position(f));
            if (anyBias) {
                if (const float* multiplier = biasTable.Find(f)) step *= *multiplier;
            }
            const float g = gd + step;
            CompassCameFrom* record = came.Find(f);
            if (record != nullptr && record->g <= g) continue;
            if (record == nullptr) record = came.Emplace(f);
            *record = {d, g};
            if (!Push(f, g + Distance(CompassGraph_RawPosition(f), goalRaw))) {
                tb::DebugPrintf("Compass: the path search's open list is full (%u entries), no path\n",
                                kCompassHeapSlots - 1);
                overflow = true;
                break;
            }
        }
    }

    const CompassCameFrom* goalRecord = came.Find(goal);
    if (overflow || goalRecord == nullptr) {
        lastLength = 0;
        return -1;
    }
    // Parents lead back to the start (parent 0); the walk is bounded by the records.
    const uint64_t bound = came.Count() + 1;
    uint64_t length = 1;
    for (const CompassCameFrom* r = goalRecord; r->parent != 0 && length <= bound; ++length)
        r = came.Find(r->parent);
    if (length > bound || length > uint64_t(capacity)) {
        lastLength = 0;
        return -2;
    }
    uint64_t node = goal;
    for (uint64_t i = length; i-- > 0;) {
        out[i] = node;
        node = came.Find(node)->parent;
    }
    lastLength = int32_t(length);
    return lastLength;
}
