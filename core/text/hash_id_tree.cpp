/*
 * Keeps ordered key-to-pointer maps as red-black trees whose nodes all come from one fixed pool
 * and refer to each other by index, with index 0 as the shared black sentinel. Insert takes a
 * node, links it as a leaf and repairs colours upward; Erase repairs first, while the departing
 * node is still linked, and then unhooks it. First and Next walk in key order through the parent
 * links, without a stack. The pool pointers and the counters are plain globals shared by every
 * tree, so HashIdNodePool_Init must run before the first node is taken, and callers must serialise
 * all tree operations.
 */
#include "core/text/hash_id_tree.h"

#include "core/system/assert.h"
#include "core/system/consistency.h"
#include "core/system/debug_output.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace {

// The one global pool and the values every operation reads.
constinit FixedBlockPool g_pool{};
// Null until HashIdNodePool_Init, which is how the exhaustion report tells a missing pool from a
// full one.
constinit HashIdNode* g_nodes = nullptr;
constinit HashIdNode* g_nil = nullptr;
// Counts nodes handed out by Insert and HashIdTree_AllocNode. The sentinel is taken without being
// counted, so this stays one below the pool's used count.
constinit int32_t g_liveNodes = 0;
constinit int32_t g_peakLiveNodes = 0;

// The build does not assume strict aliasing, so every store to a node could change g_nodes
// as far as the compiler knows: the tree operations read it once into a local `nodes`.
inline HashIdNode* NodeAt(uint32_t index) {
    return g_nodes + index;
}
inline uint32_t IndexOf(const HashIdNode* node) {
    return static_cast<uint32_t>(node - g_nodes);
}
inline uint32_t IndexIn(const HashIdNode* nodes, const HashIdNode* node) {
    return static_cast<uint32_t>(node - nodes);
}
inline bool IsRed(const HashIdNode* nodes, uint32_t index) {
    return (nodes[index].flags & kHashIdNodeRed) != 0; // nil is black
}
// The guards here and in SetRed keep the fix-ups from writing the sentinel when a child is
// missing. A red sentinel would make every missing child look red and mislead all trees at once.
inline void SetBlack(HashIdNode* nodes, uint32_t index) {
    if (index != 0) nodes[index].flags &= ~kHashIdNodeRed;
}
inline void SetRed(HashIdNode* nodes, uint32_t index) {
    if (index != 0) nodes[index].flags |= kHashIdNodeRed;
}

// The pool cannot grow and the system assumes it never runs out: running out ends the
// program with the counts, rather than following a null node. The memory system's fatal
// path takes this over once it exists.
[[noreturn]] void HashIdTree_RaisePoolExhausted() {
    if (g_nodes == nullptr) {
        tb::DebugPrintf("HashIdTree: node pool used before HashIdNodePool_Init\n");
    } else {
        tb::DebugPrintf("HashIdTree: node pool exhausted: %d of %d nodes used, %d live, peak %d\n",
                        g_pool.used, g_pool.capacity, g_liveNodes, g_peakLiveNodes);
    }
    std::abort();
}

HashIdNode* TakeNode() {
    auto* node = static_cast<HashIdNode*>(FixedBlockPool_Take(&g_pool));
    if (node == nullptr) HashIdTree_RaisePoolExhausted();
    return node;
}

// Each call lowers the live count, so it must be matched by one earlier CountLive. The node must
// already be unlinked, or its whole tree be on its way out, because nothing here touches the
// neighbours.
void GiveNode(HashIdNode* node) {
    node->parent = node->left = node->right = 0;
    FixedBlockPool_Give(&g_pool, node);
    --g_liveNodes;
}

void CountLive() {
    ++g_liveNodes;
    g_peakLiveNodes = std::max(g_peakLiveNodes, g_liveNodes);
}

// Copies the tree's mark as it is now; changing nodeMark later does not reach nodes already
// prepared. A new node is red because adding a red leaf leaves the number of blacks on every path
// unchanged.
void PrepareNode(HashIdNode* node, const HashIdTree* tree, void* value) {
    node->flags = (node->flags & ~kHashIdNodeMark) | (tree->nodeMark != 0 ? kHashIdNodeMark : 0);
    node->key = 0;
    if (node != g_nil) {
        node->flags |= kHashIdNodeRed;
        node->parent = node->left = node->right = 0;
    }
    node->value = value;
}

#ifndef NDEBUG
// Catches two threads inside tree operations at once; nested calls on one thread pass.
std::atomic<const void*> g_user{nullptr};
// Only the address matters: it differs between threads that are alive at the same time.
thread_local char t_threadTag;

class UseCheck {
public:
    UseCheck() {
        const void* self = &t_threadTag;
        const void* expected = nullptr;
        if (g_user.load(std::memory_order_relaxed) == self) return;
        // Only the outermost check on a thread becomes the owner, so an inner one that ends early
        // does not release the claim. When another thread holds it the exchange fails, owner_
        // stays false, and the destructor leaves that thread's claim alone.
        owner_ = g_user.compare_exchange_strong(expected, self, std::memory_order_acquire);
        TB_ASSERT(owner_, "HashIdTree used by two threads at once; callers must serialise");
    }
    ~UseCheck() {
        if (owner_) g_user.store(nullptr, std::memory_order_release);
    }

private:
    bool owner_ = false;
};
#else
struct UseCheck {
    UseCheck() {} // nothing to check in release builds
};
#endif

} // namespace

int32_t HashIdNodePool_ByteSize() {
    return kHashIdNodePoolByteSize;
}

void HashIdNodePool_Init(void* block, int32_t byteSize) {
    TB_ASSERT(byteSize >= static_cast<int32_t>(sizeof(HashIdNode)), "pool of %d bytes holds no node",
              byteSize);
    // Node indices are 32-bit and the sizes signed 32-bit: any block the type admits fits.
    FixedBlockPool_Init(&g_pool, block, byteSize, sizeof(HashIdNode));
    g_nodes = static_cast<HashIdNode*>(block);
    // Must be the first take from the fresh pool, so that the sentinel gets index 0. Every link
    // test against 0 in this code depends on that.
    g_nil = TakeNode();
    HashIdTree_ResetNil();
}

const FixedBlockPool* HashIdNodePool_Get() {
    return &g_pool;
}

int32_t HashIdTree_LiveNodes() {
    return g_liveNodes;
}

int32_t HashIdTree_PeakLiveNodes() {
    return g_peakLiveNodes;
}

HashIdNode* HashIdTree_NodeArray() {
    return g_nodes;
}

HashIdNode* HashIdTree_Nil() {
    return g_nil;
}

void HashIdTree_ResetNil() {
    g_nil->key = 0;
    g_nil->value = nullptr;
    g_nil->parent = g_nil->left = g_nil->right = 0;
    g_nil->flags = 0;
}

HashIdTree::HashIdTree(bool duplicates) : root(nullptr), allowDuplicates(duplicates ? 1 : 0), nodeMark(0) {}

HashIdTree::~HashIdTree() {
    // Skipping a null root means that destroying an unused or cleared tree does not count as a
    // tree operation for the thread check.
    if (root != nullptr) Clear();
}

HashIdNode* HashIdTree::Insert(void* value, uint64_t key) {
    UseCheck check;
    CountLive();
    HashIdNode* node = TakeNode();
    PrepareNode(node, this, value);
    // The node was counted before linking, so the GiveNode after a refused duplicate brings the
    // live count back to where it was.
    if (!Link(node, key)) {
        GiveNode(node);
        return nullptr;
    }
    return node;
}

// Sets neither colour nor child links, relying on HashIdTree_AllocNode having made the node red
// with zero links. After a refusal the node already carries the new key, but no tree refers to it.
bool HashIdTree::InsertNode(HashIdNode* node, uint64_t key) {
    UseCheck check;
    return Link(node, key);
}

// Walks down to an empty slot and hangs the node there. An equal key goes right, which puts it
// after the entries with that key already present; rotations keep that order, so equal keys stay
// in insertion order.
bool HashIdTree::Link(HashIdNode* node, uint64_t key) {
    // The constructor leaves root null so that a tree can exist before the pool does; from the
    // first link on, an empty tree is marked by the sentinel instead.
    if (root == nullptr) root = g_nil;
    node->key = key;
    HashIdNode* const nodes = g_nodes;
    uint32_t parent = 0;
    bool left = false;
    for (uint32_t at = IndexIn(nodes, root); at != 0;) {
        const HashIdNode* current = nodes + at;
        if (key == current->key && allowDuplicates == 0) return false;
        parent = at;
        left = key < current->key;
        at = left ? current->left : current->right;
    }
    if (parent == 0) {
        // The first node stays red; the next fix-up blackens the root.
        node->parent = node->left = node->right = 0;
        root = node;
        return true;
    }
    node->parent = parent;
    (left ? nodes[parent].left : nodes[parent].right) = IndexIn(nodes, node);
    // Needs both directions of the new link in place, since the fix-up climbs by parent and
    // compares with the child slots.
    InsertFixup(node);
    return true;
}

// In a tree with duplicates a match is only a candidate. With keys 3, 7, 7, 9 the descent may meet
// the second 7 first; it remembers it, goes left and replaces it with the earlier one. If nothing
// equal lies there, the remembered node stands.
HashIdNode* HashIdTree::Find(uint64_t key) const {
    if (root == nullptr) return nullptr;
    HashIdNode* const nodes = g_nodes;
    HashIdNode* found = nullptr;
    for (uint32_t at = IndexIn(nodes, root); at != 0;) {
        HashIdNode* current = nodes + at;
        if (key == current->key) {
            if (allowDuplicates == 0) return current;
            found = current; // the first of equal keys lies further left
            at = current->left;
        } else {
            at = key < current->key ? current->left : current->right;
        }
    }
    return found;
}

int32_t HashIdTree::Count(uint64_t key) const {
    int32_t count = 0;
    // The sentinel test matters for key 0: the sentinel's own key is 0 and its successor is
    // itself, so without the test a count of key 0 could loop forever.
    for (const HashIdNode* node = Find(key); node != nullptr && node != g_nil && node->key == key;
         node = HashIdTree_Next(node))
        ++count;
    return count;
}

// A node with children is not unlinked itself. It takes over the entry of its successor, or of its
// only child, and that lower node leaves the tree. Erasing 20 above 10 and 30 copies 30 into 20's
// node and frees the node that held 30. A successor pointer fetched before the call may therefore
// be the very node given back.
void HashIdTree::Erase(HashIdNode* node) {
    UseCheck check;
    if (root == nullptr) root = g_nil;
    HashIdNode* const nodes = g_nodes;
    const uint32_t self = IndexIn(nodes, node);
    uint32_t replacement;
    if (node->left != 0 && node->right != 0) {
        replacement = node->right;
        while (nodes[replacement].left != 0) replacement = nodes[replacement].left;
    } else if (node->left != 0) {
        replacement = node->left;
    } else if (node->right != 0) {
        replacement = node->right;
    } else {
        replacement = self;
    }

    if (replacement == self) {
        if (node->parent == 0) {
            // The last entry is gone. Root becomes the sentinel rather than null, which the other
            // methods also treat as empty.
            root = g_nil;
        } else {
            EraseFixup(node);
            HashIdNode& parent = nodes[node->parent];
            (parent.left == self ? parent.left : parent.right) = 0;
        }
        GiveNode(node);
        return;
    }

    HashIdNode* moved = nodes + replacement;
    // Only key and value move. The flags stay, because the colour belongs to the position in the
    // tree and not to the entry.
    node->key = moved->key;
    node->value = moved->value;
    // Must run while the moved node is still linked, because the repair starts at its position and
    // climbs through its parent.
    EraseFixup(moved);
    const uint32_t child = moved->right != 0 ? moved->right : moved->left;
    HashIdNode& parent = nodes[moved->parent];
    (parent.left == replacement ? parent.left : parent.right) = child;
    // The child keeps its colour. A moved node that has a child is black with a red child, and the
    // fix-up always leaves the moved node's parent black, so no two reds meet.
    if (child != 0) nodes[child].parent = moved->parent;
    GiveNode(moved);
}

// Frees without rebalancing, as no node survives. The tree can be used again afterwards with the
// same duplicate rule and mark.
void HashIdTree::Clear() {
    UseCheck check;
    if (root != nullptr) HashIdTree_FreeNodes(this, root);
    root = nullptr;
}

// Lifts the right child above `node` and hands that child's left subtree to `node`; key order does
// not change. With 10 above 20 and 15 as 20's left child, 20 ends on top, 10 is its left child and
// 15 is 10's right child. The right child must exist, or the sentinel would be lifted and
// overwritten.
void HashIdTree::RotateLeft(HashIdNode* node) {
    HashIdNode* const nodes = g_nodes;
    const uint32_t x = IndexIn(nodes, node);
    const uint32_t y = node->right;
    HashIdNode* risen = nodes + y;
    node->right = risen->left;
    if (risen->left != 0) nodes[risen->left].parent = x;
    risen->parent = node->parent;
    if (node->parent == 0) {
        root = risen;
    } else {
        HashIdNode& parent = nodes[node->parent];
        (parent.left == x ? parent.left : parent.right) = y;
    }
    risen->left = x;
    node->parent = y;
}

// Mirror of RotateLeft: the left child must exist, and its right subtree moves across to `node`.
void HashIdTree::RotateRight(HashIdNode* node) {
    HashIdNode* const nodes = g_nodes;
    const uint32_t x = IndexIn(nodes, node);
    const uint32_t y = node->left;
    HashIdNode* risen = nodes + y;
    node->left = risen->right;
    if (risen->right != 0) nodes[risen->right].parent = x;
    risen->parent = node->parent;
    if (node->parent == 0) {
        root = risen;
    } else {
        HashIdNode& parent = nodes[node->parent];
        (parent.right == x ? parent.right : parent.left) = y;
    }
    risen->right = x;
    node->parent = y;
}

// On each pass z is red and the only possible fault is a red parent. A red uncle lets the colours
// be swapped with the grandparent, moving the conflict two levels up; a black uncle is settled by
// one or two rotations, after which the loop ends.
void HashIdTree::InsertFixup(HashIdNode* node) {
    HashIdNode* const nodes = g_nodes;
    uint32_t z = IndexIn(nodes, node);
    while (nodes + z != root && IsRed(nodes, nodes[z].parent)) {
        uint32_t p = nodes[z].parent;
        const uint32_t g = nodes[p].parent;
        // The parent is a red root, as left by the first insertion. With 10 and then 20 inserted
        // there is no grandparent to recolour, and the final line blackens 10.
        if (g == 0) break;
        if (p == nodes[g].left) {
            const uint32_t uncle = nodes[g].right;
            if (IsRed(nodes, uncle)) {
                SetBlack(nodes, p);
                SetBlack(nodes, uncle);
                SetRed(nodes, g);
                z = g;
                continue;
            }
            if (z == nodes[p].right) {
                z = p;
                RotateLeft(nodes + z);
                p = nodes[z].parent;
            }
            SetBlack(nodes, p);
            SetRed(nodes, g);
            RotateRight(nodes + g);
        } else {
            const uint32_t uncle = nodes[g].left;
            if (IsRed(nodes, uncle)) {
                SetBlack(nodes, p);
                SetBlack(nodes, uncle);
                SetRed(nodes, g);
                z = g;
                continue;
            }
            // An inner grandchild is first turned into an outer one, so that the next rotation
            // balances it. For 10, 30, 20: rotating at 30 puts 20 above it, p is read again as 20,
            // and rotating at 10 leaves 20 on top of red 10 and 30.
            if (z == nodes[p].left) {
                z = p;
                RotateRight(nodes + z);
                p = nodes[z].parent;
            }
            SetBlack(nodes, p);
            SetRed(nodes, g);
            RotateLeft(nodes + g);
        }
    }
    // Blackening the root adds one black to every path alike, so the heights still agree.
    SetBlack(nodes, IndexIn(nodes, root));
}

void HashIdTree::EraseFixup(HashIdNode* node) {
    // `node` is still linked: it stands for the position that loses a black when it goes, so
    // the nil sentinel never needs a parent link.
    HashIdNode* const nodes = g_nodes;
    uint32_t x = IndexIn(nodes, node);
    // A red x ends the loop, since blackening it makes up the missing black. At the root the
    // shortage applies to all paths and vanishes.
    while (nodes + x != root && !IsRed(nodes, x)) {
        const uint32_t p = nodes[x].parent;
        if (x == nodes[p].left) {
            uint32_t w = nodes[p].right;
            // A red sibling is rotated above the parent, which gives x a black sibling and leads
            // into the cases below.
            if (IsRed(nodes, w)) {
                SetBlack(nodes, w);
                SetRed(nodes, p);
                RotateLeft(nodes + p);
                w = nodes[p].right;
            }
            if (!IsRed(nodes, nodes[w].left) && !IsRed(nodes, nodes[w].right)) {
                // With no red nephew the sibling gives up a black too. Both sides now match but
                // are one short, so the shortage moves up to p.
                SetRed(nodes, w);
                x = p;
                continue;
            }
            // Only the nephew nearer to x is red; this rotation moves the red to the far side,
            // where the last step needs it.
            if (!IsRed(nodes, nodes[w].right)) {
                SetBlack(nodes, nodes[w].left);
                SetRed(nodes, w);
                RotateRight(nodes + w);
                w = nodes[p].right;
            }
            // The sibling takes over the parent's colour and place, and the blackened parent gives
            // x's side its missing black. Just the red bit is copied, so each node keeps its mark.
            nodes[w].flags = (nodes[w].flags & ~kHashIdNodeRed) | (nodes[p].flags & kHashIdNodeRed);
            SetBlack(nodes, p);
            SetBlack(nodes, nodes[w].right);
            RotateLeft(nodes + p);
            // Ends the loop, and is read after the rotation because that may have changed the
            // root.
            x = IndexIn(nodes, root);
        } else {
            uint32_t w = nodes[p].left;
            if (IsRed(nodes, w)) {
                SetBlack(nodes, w);
                SetRed(nodes, p);
                RotateRight(nodes + p);
                w = nodes[p].left;
            }
            if (!IsRed(nodes, nodes[w].left) && !IsRed(nodes, nodes[w].right)) {
                SetRed(nodes, w);
                x = p;
                continue;
            }
            if (!IsRed(nodes, nodes[w].left)) {
                SetBlack(nodes, nodes[w].right);
                SetRed(nodes, w);
                RotateLeft(nodes + w);
                w = nodes[p].left;
            }
            nodes[w].flags = (nodes[w].flags & ~kHashIdNodeRed) | (nodes[p].flags & kHashIdNodeRed);
            SetBlack(nodes, p);
            SetBlack(nodes, nodes[w].left);
            RotateRight(nodes + p);
            x = IndexIn(nodes, root);
        }
    }
    SetBlack(nodes, x);
}

HashIdNode* HashIdTree_First(const HashIdTree* tree) {
    if (tree->root == nullptr || tree->root == g_nil) return g_nil;
    uint32_t at = IndexOf(tree->root);
    while (NodeAt(at)->left != 0) at = NodeAt(at)->left;
    return NodeAt(at);
}

// Without a right subtree the successor is the first ancestor reached from its left side. Climbing
// from the last node runs past the root to index 0, which is the sentinel.
HashIdNode* HashIdTree_Next(const HashIdNode* node) {
    if (node == g_nil) return g_nil;
    uint32_t at;
    if (node->right != 0) {
        at = node->right;
        while (NodeAt(at)->left != 0) at = NodeAt(at)->left;
        return NodeAt(at);
    }
    uint32_t child = IndexOf(node);
    at = node->parent;
    while (at != 0 && child == NodeAt(at)->right) {
        child = at;
        at = NodeAt(at)->parent;
    }
    return NodeAt(at);
}

// Children go first because GiveNode clears the links needed to reach them. Neither the root nor a
// parent's link is updated, so the caller must drop its own reference, as Clear does. The
// recursion is only as deep as the tree, which balancing keeps small.
void HashIdTree_FreeNodes(HashIdTree* tree, HashIdNode* node) {
    if (node == g_nil) return;
    if (node->left != 0) HashIdTree_FreeNodes(tree, NodeAt(node->left));
    if (node->right != 0) HashIdTree_FreeNodes(tree, NodeAt(node->right));
    GiveNode(node);
}

// The node counts as live at once, before it is in any tree. It must end up in InsertNode or
// HashIdTree_FreeNode.
HashIdNode* HashIdTree_AllocNode(HashIdTree* tree) {
    UseCheck check;
    HashIdNode* node = TakeNode();
    PrepareNode(node, tree, nullptr);
    CountLive();
    return node;
}

void HashIdTree_FreeNode(HashIdNode* node) {
    if (node == nullptr) return;
    UseCheck check;
    GiveNode(node);
}

namespace hash_id_tree_check {

// The black height of the subtree, or -1 after an assertion. `budget` bounds the walk, so
// that a cycle ends it.
int32_t Walk(const HashIdNode* nodes, uint32_t index, uint32_t parent, int32_t* budget) {
    if (index == 0) return 1;
    const HashIdNode& node = nodes[index];
    if (--*budget < 0) {
        TB_ASSERT(false, "hash-id tree: more nodes than the pool holds (a cycle)");
        return -1;
    }
    if (node.parent != parent) {
        TB_ASSERT(false, "hash-id tree: node %u names %u as parent, not %u", index, node.parent, parent);
        return -1;
    }
    // Equal keys are accepted on both sides: inserting 7 three times makes a rotation that leaves
    // one 7 to the left of another.
    if ((node.left != 0 && nodes[node.left].key > node.key) || (node.right != 0 && nodes[node.right].key < node.key)) {
        TB_ASSERT(false, "hash-id tree: the keys below node %u are out of order", index);
        return -1;
    }
    const bool red = (node.flags & kHashIdNodeRed) != 0;
    if (red && ((nodes[node.left].flags | nodes[node.right].flags) & kHashIdNodeRed) != 0) {
        TB_ASSERT(false, "hash-id tree: red node %u has a red child", index);
        return -1;
    }
    const int32_t left = Walk(nodes, node.left, index, budget);
    if (left < 0) return -1;
    const int32_t right = Walk(nodes, node.right, index, budget);
    if (right < 0) return -1;
    if (left != right) {
        TB_ASSERT(false, "hash-id tree: node %u has black heights %d and %d", index, left, right);
        return -1;
    }
    // The sentinel counts as 1, so a single black node gives 2, and a sound subtree can never be
    // confused with the -1 of a failure.
    return left + (red ? 0 : 1);
}

} // namespace hash_id_tree_check

bool HashIdTree_CheckConsistency(const HashIdTree* tree) {
    if (!Consistency_ChecksBuilt() || g_nil == nullptr) return true;
    if ((g_nil->parent | g_nil->left | g_nil->right | (g_nil->flags & kHashIdNodeRed)) != 0) {
        TB_ASSERT(false, "hash-id tree: the nil sentinel was written");
        return false;
    }
    if (tree->root == nullptr || tree->root == g_nil) return true;
    const uint32_t root = IndexOf(tree->root);
    if ((tree->root->flags & kHashIdNodeRed) != 0) {
        TB_ASSERT(false, "hash-id tree: the root %u is red", root);
        return false;
    }
    // Live nodes of all trees together are an upper bound for this one, so a walk that visits more
    // must be going round in a cycle.
    int32_t budget = g_liveNodes;
    return hash_id_tree_check::Walk(g_nodes, root, 0, &budget) > 0;
}
