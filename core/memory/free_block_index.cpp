#include "core/memory/free_block_index.h"

namespace {

uint32_t g_left[kMemTagCount];
uint32_t g_right[kMemTagCount];
uint32_t g_ownSize[kMemTagCount]; // saturated at 0xFFFFFFFF
uint32_t g_maxSize[kMemTagCount];

inline uint32_t Priority(uint32_t node) {
    return node * 2654435761u ^ (node >> 13) * 40503u;
}

inline uint32_t MaxOf(uint32_t node) {
    return node == kFreeIndexNone ? 0 : g_maxSize[node];
}

inline void Update(uint32_t node) {
    uint32_t m = g_ownSize[node];
    uint32_t l = MaxOf(g_left[node]);
    uint32_t r = MaxOf(g_right[node]);
    if (l > m) m = l;
    if (r > m) m = r;
    g_maxSize[node] = m;
}

// Blocks are ordered by address, then by tag index (empty blocks may share an address).
inline bool Before(uint32_t a, uint32_t b) {
    uint64_t aa = MemTag_At(a)->address;
    uint64_t bb = MemTag_At(b)->address;
    return aa < bb || (aa == bb && a < b);
}

uint32_t RotateRight(uint32_t node) {
    uint32_t l = g_left[node];
    g_left[node] = g_right[l];
    g_right[l] = node;
    Update(node);
    Update(l);
    return l;
}

uint32_t RotateLeft(uint32_t node) {
    uint32_t r = g_right[node];
    g_right[node] = g_left[r];
    g_left[r] = node;
    Update(node);
    Update(r);
    return r;
}

uint32_t Insert(uint32_t node, uint32_t x) {
    if (node == kFreeIndexNone) return x;
    if (Before(x, node)) {
        g_left[node] = Insert(g_left[node], x);
        if (Priority(g_left[node]) > Priority(node)) return RotateRight(node);
    } else {
        g_right[node] = Insert(g_right[node], x);
        if (Priority(g_right[node]) > Priority(node)) return RotateLeft(node);
    }
    Update(node);
    return node;
}

uint32_t Merge(uint32_t a, uint32_t b) {
    if (a == kFreeIndexNone) return b;
    if (b == kFreeIndexNone) return a;
    if (Priority(a) > Priority(b)) {
        g_right[a] = Merge(g_right[a], b);
        Update(a);
        return a;
    }
    g_left[b] = Merge(a, g_left[b]);
    Update(b);
    return b;
}

uint32_t Remove(uint32_t node, uint32_t x) {
    if (node == kFreeIndexNone) return node;
    if (node == x) return Merge(g_left[node], g_right[node]);
    if (Before(x, node))
        g_left[node] = Remove(g_left[node], x);
    else
        g_right[node] = Remove(g_right[node], x);
    Update(node);
    return node;
}

void Resize(uint32_t node, uint32_t x, uint32_t size) {
    if (node == kFreeIndexNone) return;
    if (node == x)
        g_ownSize[x] = size;
    else if (Before(x, node))
        Resize(g_left[node], x, size);
    else
        Resize(g_right[node], x, size);
    Update(node);
}

struct Query {
    uint64_t size;
    uint32_t alignment;
    AlignedFreeFn alignedFree;
    const void* context;
};

inline bool MayFit(uint32_t node, const Query& q) {
    return node != kFreeIndexNone && (g_maxSize[node] == 0xFFFFFFFFu || g_maxSize[node] >= q.size);
}

uint32_t Lowest(uint32_t node, const Query& q) {
    while (MayFit(node, q)) {
        uint32_t found = Lowest(g_left[node], q);
        if (found != kFreeIndexNone) return found;
        if (q.alignedFree(q.context, MemTag_At(node), q.alignment) >= q.size) return node;
        node = g_right[node];
    }
    return kFreeIndexNone;
}

uint32_t Highest(uint32_t node, const Query& q) {
    while (MayFit(node, q)) {
        uint32_t found = Highest(g_right[node], q);
        if (found != kFreeIndexNone) return found;
        if (q.alignedFree(q.context, MemTag_At(node), q.alignment) >= q.size) return node;
        node = g_left[node];
    }
    return kFreeIndexNone;
}

} // namespace

void FreeIndex_Insert(uint32_t* root, const MemTag* block, uint64_t size) {
    uint32_t x = MemTag_Index(block);
    g_left[x] = kFreeIndexNone;
    g_right[x] = kFreeIndexNone;
    g_ownSize[x] = size >= 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
    g_maxSize[x] = g_ownSize[x];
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

uint64_t FreeIndex_Largest(uint32_t root) {
    return MaxOf(root);
}
