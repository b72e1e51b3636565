/*
 * Keeps free blocks in binary search trees ordered by address, with a hash of the tag index as
 * each node's heap priority. All trees share g_nodes and callers hold only a root index, so a tag
 * can sit in one tree at a time. Changes walk down from the root and recompute maxSize on the way
 * back up; the searches use it to skip subtrees that are too small. The order is read from the
 * tags themselves, so a block in a tree must keep its place among its neighbours.
 */
#include "core/memory/free_block_index.h"

namespace {

// One record per tag, so that a visit touches one line of the index (and the tag itself).
struct IndexNode {
    // Children are tag indices, with kFreeIndexNone for no child.
    uint32_t left;
    uint32_t right;
    uint32_t ownSize; // saturated at 0xFFFFFFFF
    // Largest ownSize among this node and everything below it.
    uint32_t maxSize;
};
IndexNode g_nodes[kMemTagCount];

// Computed from the index alone, so it needs no storage and a tag gets the same priority whenever
// it is entered.
inline uint32_t Priority(uint32_t node) {
    return node * 2654435761u ^ (node >> 13) * 40503u;
}

inline uint32_t MaxOf(uint32_t node) {
    return node == kFreeIndexNone ? 0 : g_nodes[node].maxSize;
}

// Both children must already be up to date, which is why callers work from the bottom up.
inline void Update(uint32_t node) {
    uint32_t m = g_nodes[node].ownSize;
    uint32_t l = MaxOf(g_nodes[node].left);
    uint32_t r = MaxOf(g_nodes[node].right);
    if (l > m) m = l;
    if (r > m) m = r;
    g_nodes[node].maxSize = m;
}

// Blocks are ordered by address, then by tag index (empty blocks may share an address).
inline bool Before(uint32_t a, uint32_t b) {
    uint64_t aa = MemTag_At(a)->address;
    uint64_t bb = MemTag_At(b)->address;
    return aa < bb || (aa == bb && a < b);
}

// Needs a left child. The old root is now below l, so it is updated first.
uint32_t RotateRight(uint32_t node) {
    uint32_t l = g_nodes[node].left;
    g_nodes[node].left = g_nodes[l].right;
    g_nodes[l].right = node;
    Update(node);
    Update(l);
    return l;
}

uint32_t RotateLeft(uint32_t node) {
    uint32_t r = g_nodes[node].right;
    g_nodes[node].right = g_nodes[r].left;
    g_nodes[r].left = node;
    Update(node);
    Update(r);
    return r;
}

// Returns the root of the changed subtree, which the caller must store in place of the old one.
uint32_t Insert(uint32_t node, uint32_t x) {
    if (node == kFreeIndexNone) return x;
    if (Before(x, node)) {
        g_nodes[node].left = Insert(g_nodes[node].left, x);
        // A child with the higher priority moves up. The rotation refreshes both nodes, so Update
        // is not needed on this path.
        if (Priority(g_nodes[node].left) > Priority(node)) return RotateRight(node);
    } else {
        g_nodes[node].right = Insert(g_nodes[node].right, x);
        if (Priority(g_nodes[node].right) > Priority(node)) return RotateLeft(node);
    }
    Update(node);
    return node;
}

// Every block in a must come before every block in b; the root with the higher priority stays on
// top.
uint32_t Merge(uint32_t a, uint32_t b) {
    if (a == kFreeIndexNone) return b;
    if (b == kFreeIndexNone) return a;
    if (Priority(a) > Priority(b)) {
        g_nodes[a].right = Merge(g_nodes[a].right, b);
        Update(a);
        return a;
    }
    g_nodes[b].left = Merge(a, g_nodes[b].left);
    Update(b);
    return b;
}

uint32_t Remove(uint32_t node, uint32_t x) {
    if (node == kFreeIndexNone) return node;
    // The two subtrees of x already lie on either side of it in address order, so their merge can
    // take its place.
    if (node == x) return Merge(g_nodes[node].left, g_nodes[node].right);
    if (Before(x, node))
        g_nodes[node].left = Remove(g_nodes[node].left, x);
    else
        g_nodes[node].right = Remove(g_nodes[node].right, x);
    Update(node);
    return node;
}

// Sizes do not affect order or priority, so no node moves; only maxSize on the path from x to the
// root is recomputed.
void Resize(uint32_t node, uint32_t x, uint32_t size) {
    if (node == kFreeIndexNone) return;
    if (node == x)
        g_nodes[x].ownSize = size;
    else if (Before(x, node))
        Resize(g_nodes[node].left, x, size);
    else
        Resize(g_nodes[node].right, x, size);
    Update(node);
}

struct Query {
    uint64_t size;
    uint32_t alignment;
    AlignedFreeFn alignedFree;
    const void* context;
};

// A saturated size may stand for something larger, so it cannot rule a subtree out: a 6 GiB block
// is stored as 0xFFFFFFFF and must still be tried for 5 GiB.
inline bool MayFit(uint32_t node, const Query& q) {
    return node != kFreeIndexNone &&
           (g_nodes[node].maxSize == 0xFFFFFFFFu || g_nodes[node].maxSize >= q.size);
}

// Visits the left subtree, then the node, then the right one, so the first fit is the lowest
// address. The loop stands in for recursion to the right.
uint32_t Lowest(uint32_t node, const Query& q) {
    while (MayFit(node, q)) {
        uint32_t found = Lowest(g_nodes[node].left, q);
        if (found != kFreeIndexNone) return found;
        // maxSize is only an upper bound: a 64-byte block that loses 16 bytes to alignment cannot
        // serve 64, and the search goes on.
        if (q.alignedFree(q.context, MemTag_At(node), q.alignment) >= q.size) return node;
        node = g_nodes[node].right;
    }
    return kFreeIndexNone;
}

// Mirror image of Lowest: the right subtree comes first, so the first fit has the highest address.
uint32_t Highest(uint32_t node, const Query& q) {
    while (MayFit(node, q)) {
        uint32_t found = Highest(g_nodes[node].right, q);
        if (found != kFreeIndexNone) return found;
        if (q.alignedFree(q.context, MemTag_At(node), q.alignment) >= q.size) return node;
        node = g_nodes[node].left;
    }
    return kFreeIndexNone;
}

} // namespace

// Links left over from earlier use of the tag are overwritten, and the node starts as a leaf.
void FreeIndex_Insert(uint32_t* root, const MemTag* block, uint64_t size) {
    uint32_t x = MemTag_Index(block);
    g_nodes[x].left = kFreeIndexNone;
    g_nodes[x].right = kFreeIndexNone;
    g_nodes[x].ownSize = size >= 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
    g_nodes[x].maxSize = g_nodes[x].ownSize;
    *root = Insert(*root, x);
}

void FreeIndex_Remove(uint32_t* root, const MemTag* block) {
    *root = Remove(*root, MemTag_Index(block));
}

void FreeIndex_Resize(uint32_t root, const MemTag* block, uint64_t size) {
    Resize(root, MemTag_Index(block), size >= 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size));
}

MemTag* FreeIndex_FindLowest(uint32_t root, uint64_t size, uint32_t alignment, AlignedFreeFn alignedFree,
                             const void* context) {
    uint32_t found = Lowest(root, Query{size, alignment, alignedFree, context});
    return found == kFreeIndexNone ? nullptr : MemTag_At(found);
}

MemTag* FreeIndex_FindHighest(uint32_t root, uint64_t size, uint32_t alignment, AlignedFreeFn alignedFree,
                              const void* context) {
    uint32_t found = Highest(root, Query{size, alignment, alignedFree, context});
    return found == kFreeIndexNone ? nullptr : MemTag_At(found);
}

// An empty index gives 0.
uint64_t FreeIndex_Largest(uint32_t root) {
    return MaxOf(root);
}
