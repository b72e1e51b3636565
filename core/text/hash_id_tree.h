// The hashed registry: an ordered map from 64-bit keys (name ids) to pointers, as a red-black
// tree with one shared nil sentinel. All trees share one global pool of 32-byte nodes that
// link to each other by 32-bit index. Nothing here locks: every tree operation in the process
// must be serialised by its callers (debug builds assert when two threads overlap).
//
//   HashIdTree byName(false);
//   byName.Insert(client, StringHash64NoCase("Player"));
//   for (HashIdNode* n = HashIdTree_First(&byName); n != HashIdTree_Nil(); n = HashIdTree_Next(n)) ...
#pragma once

#include "core/text/fixed_block_pool.h"

#include <cstdint>

struct HashIdNode {
    uint64_t key; // while free: the address of the next free node
    void* value;
    uint32_t parent; // node indices; the nil sentinel is index 0
    uint32_t left;
    uint32_t right;
    uint32_t flags; // bit 0 red, bit 1 the owning tree's nodeMark
};
static_assert(sizeof(HashIdNode) == 32);

constexpr uint32_t kHashIdNodeRed = 1u << 0;
constexpr uint32_t kHashIdNodeMark = 1u << 1;

/// The pool size game initialisation gives: 262,144 nodes, 262,143 of them for entries.
constexpr int32_t kHashIdNodePoolByteSize = 0x800000;
int32_t HashIdNodePool_ByteSize();

/// Sets up the global pool over `block` (16-byte aligned, owned by the caller for the rest of
/// the process) and takes its first node as the nil sentinel. Main thread, before any tree is
/// used; initialising again forgets every node of the previous pool.
void HashIdNodePool_Init(void* block, int32_t byteSize);
/// The global pool (used counts the nil sentinel too).
const FixedBlockPool* HashIdNodePool_Get();
/// Nodes held by trees, and the largest number ever held.
int32_t HashIdTree_LiveNodes();
int32_t HashIdTree_PeakLiveNodes();

HashIdNode* HashIdTree_NodeArray();
HashIdNode* HashIdTree_Nil();

/// A tree embedded in its owner. Never used (root null) counts as empty.
struct HashIdTree {
    HashIdNode* root;
    uint8_t allowDuplicates; // 0: keys are unique; else equal keys keep insertion order
    uint8_t nodeMark;        // copied into bit 1 of every node this tree inserts

    explicit HashIdTree(bool duplicates = false);
    /// Gives every node back to the pool.
    ~HashIdTree();
    HashIdTree(const HashIdTree&) = delete;
    HashIdTree& operator=(const HashIdTree&) = delete;

    /// The new node, or null when the key is present in a unique tree.
    HashIdNode* Insert(void* value, uint64_t key);
    /// Links a node from HashIdTree_AllocNode; false (node still the caller's) on a duplicate
    /// key in a unique tree.
    bool InsertNode(HashIdNode* node, uint64_t key);
    /// The node holding the key (the first of equal keys), or null.
    HashIdNode* Find(uint64_t key) const;
    int32_t Count(uint64_t key) const;
    /// Removes the entry held by `node`. With children, another entry moves into `node` and
    /// a different node returns to the pool: node pointers of other entries may change.
    void Erase(HashIdNode* node);
    /// Gives every node back and sets root to null.
    void Clear();

    void InsertFixup(HashIdNode* node);
    void EraseFixup(HashIdNode* node);
    void RotateLeft(HashIdNode* node);
    void RotateRight(HashIdNode* node);

private:
    bool Link(HashIdNode* node, uint64_t key);
};

/// The leftmost node, or nil for an empty or never-used tree.
HashIdNode* HashIdTree_First(const HashIdTree* tree);
/// The in-order successor; nil after the last node and for nil.
HashIdNode* HashIdTree_Next(const HashIdNode* node);
/// Returns `node` and its descendants to the pool, children first, left before right.
void HashIdTree_FreeNodes(HashIdTree* tree, HashIdNode* node);
/// A fresh node (key 0, value null, red, links to nil, the tree's nodeMark), counted live.
HashIdNode* HashIdTree_AllocNode(HashIdTree* tree);
/// Gives one unlinked node back; null is ignored.
void HashIdTree_FreeNode(HashIdNode* node);
/// Walks the tree: links agree, keys are in order, no red node has a red child, every path has
/// as many black nodes, the sentinel is untouched. Asserts and answers false at the first
/// break (true at once unless the build walks, see core/system/consistency.h).
[[nodiscard]] bool HashIdTree_CheckConsistency(const HashIdTree* tree);
/// Re-initialises the nil sentinel.
void HashIdTree_ResetNil();
