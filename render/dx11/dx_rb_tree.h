// An intrusive red-black tree of records keyed by a 64-bit value. Records whose key is already
// in the tree join that node's ring instead of the tree, so equal keys cost no rebalancing.
// The header is the tree's nil: empty children point to it and its left link is the root.
//
//   DxRbNode header;
//   DxRbTree::Init(&header);
//   record->node.key = base;
//   DxRbTree::InsertMulti(&header, &record->node);
//   for (DxRbNode* n = DxRbTree::First(&header); n != &header; n = DxRbTree::Next(n)) ...
//
// No locking: the owner's lock guards the tree.
#pragma once

#include <cstdint>

/// Links at the start of every record that lives in a tree, then its key.
struct DxRbNode {
    uintptr_t parentWord; // parent address | 1 red | 2 right child; 1 alone: a ring member
    DxRbNode* left;
    DxRbNode* right;
    DxRbNode* ringPrev;
    DxRbNode* ringNext;
    uint64_t key;
};

struct DxRbTree {
    static void Init(DxRbNode* header);
    static void InsertMulti(DxRbNode* header, DxRbNode* record);
    static void Erase(DxRbNode* header, DxRbNode* record);
    /// The first record with a key >= `key`, or the header.
    static DxRbNode* LowerBound(DxRbNode* header, uint64_t key);
    /// The tree node with `key`, or the header.
    static DxRbNode* Find(DxRbNode* header, uint64_t key);
    static DxRbNode* First(DxRbNode* header);
    /// A key's tree node, then its ring in insertion order, then the next key.
    static DxRbNode* Next(DxRbNode* record);
    static void Clear(DxRbNode* header);
    static bool Empty(const DxRbNode* header) { return header->left == header; }
    /// Walks the whole tree: the records it holds, or -1 when an invariant is broken (colours,
    /// black heights, order, parent words, rings).
    static int64_t Check(const DxRbNode* header);
};
