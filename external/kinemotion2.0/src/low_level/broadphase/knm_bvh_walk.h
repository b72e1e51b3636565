// The tree walks of the dynamic tree's queries: `test` decides which nodes are entered, the
// callback gets each entered leaf. Segment casts take the sorted walk at the end of the file
// first; every query can take the first.
#pragma once

#include "external/kinemotion2.0/src/low_level/broadphase/knm_broadphase_query.h"

#include <cstdint>

// Depth first from the root, left subtree first. An inner node tests both its children before
// the walk moves on, so the two tests (and their loads) overlap instead of waiting on each other's
// branch; every node on the stack or entered has passed. Passing right children wait on a small
// stack; when it is full the walk climbs the parent links instead, so no tree shape (removal never
// rebalances) can outgrow it. The links are the tree's own, so nodes are read without the pool's
// checks. A test with a Pair(a, b) member answers both children at once (bit 0 the left). Leaves
// reach the callback in the same order, and the same nodes are tested, as a walk
// that tests each node on entering it.
template <int kStack = 64, class Test>
void KnmBvhWalk(const KnmDynamicBvh& tree, Test test, const KnmBroadphaseCallback& callback) {
    if (tree.m_root < 0 || tree.m_treeNodes.size() == 0) return;
    const KnmBvhNode* nodes = tree.m_treeNodes.m_data;
    // A node's links and flags sit in its second cache line (bytes 64-95), which its box need not.
    const auto links = [&](uint32_t i) { return reinterpret_cast<const char*>(&nodes[i]) + 64; };
    uint32_t pending[kStack];
    int depth = 0;
    bool climb = false; // a passing right child was not pushed: the stack no longer holds every one
    uint32_t at = static_cast<uint32_t>(tree.m_root);
    if (!test(nodes[at].m_min, nodes[at].m_max)) return;
    while (true) {
        const KnmBvhNode& node = nodes[at];
        if (!node.IsLeaf()) {
            const uint32_t left = node.m_left, right = node.m_right;
            __builtin_prefetch(links(left));
            __builtin_prefetch(links(right));
            // One level further: the children's children, read while the children are tested
            // (a leaf's links are filter masks, so a leaf names itself instead).
            const auto ahead = [&](uint32_t i) {
                const KnmBvhNode& n = nodes[i];
                const bool leaf = n.IsLeaf();
                const uint32_t a = leaf ? i : n.m_left, b = leaf ? i : n.m_right;
                __builtin_prefetch(&nodes[a]);
                __builtin_prefetch(links(a));
                __builtin_prefetch(&nodes[b]);
                __builtin_prefetch(links(b));
            };
            ahead(left);
            ahead(right);
            // Bit 0 the left child passes, bit 1 the right, decided as one four-way choice (guessed
            // better than a test of each in turn).
            int pass;
            if constexpr (requires { test.Pair(nodes[left], nodes[right]); })
                pass = test.Pair(nodes[left], nodes[right]);
            else
                pass = static_cast<int>(test(nodes[left].m_min, nodes[left].m_max)) |
                       static_cast<int>(test(nodes[right].m_min, nodes[right].m_max)) << 1;
            switch (pass) {
            case 1:
                at = left;
                continue;
            case 2:
                at = right;
                continue;
            case 3:
                if (depth < kStack && !climb)
                    pending[depth++] = right;
                else
                    climb = true;
                at = left;
                continue;
            default:
                break;
            }
        } else if (callback.m_routine(node.m_proxyId, &node.m_min, &node.m_max, callback.m_user) == 0) {
            return;
        }
        if (!climb) {
            if (depth == 0) return;
            at = pending[--depth];
            continue;
        }
        // Up to the first ancestor reached from its left side whose right child passes, then
        // across to it. Once the climb reaches the node whose right child lies on top of the
        // stack, the stack is whole again.
        uint32_t child = at;
        while (true) {
            uint32_t parent = nodes[child].m_parent;
            while (parent != kKnmBvhNone && nodes[parent].m_right == child) {
                child = parent;
                parent = nodes[child].m_parent;
            }
            if (parent == kKnmBvhNone) return;
            child = nodes[parent].m_right;
            if (depth > 0 && child == pending[depth - 1]) {
                --depth;
                climb = false;
                break;
            }
            if (test(nodes[child].m_min, nodes[child].m_max)) break;
        }
        at = child;
    }
}

// The same leaves, reported in the same order, for a test with a Pair member, but walked two
// stack entries at a time with no branch on the tests' answers: the walk above guesses wrong on
// most of its four-way choices, while two independent entries keep the loads and tests of both
// in flight. Its own order is not the tree's, so each passing leaf keeps its path from the root
// and the leaves reach the callback sorted by it, which is left-first depth-first order. A path
// is the turns taken (1 for right) from bit 62 down, then a marker bit: the left child of a node
// whose marker is m clears it and sets m/2, the right one keeps it and sets m/2, so paths compare
// as the tree's order. Nothing reaches the callback before the walk ends, so when its stack, its
// leaf list or the path's 63 levels run out it returns false having reported nothing, and the
// caller walks again with the walk above. Paths and nodes sit in two arrays so that each pop
// loads exactly what one store wrote, which the store can forward.
template <int kStack = 64, int kLeaves = 128, class Test>
bool KnmBvhWalkSorted(const KnmDynamicBvh& tree, const Test& test, const KnmBroadphaseCallback& callback) {
    if (tree.m_root < 0 || tree.m_treeNodes.size() == 0) return true;
    const KnmBvhNode* nodes = tree.m_treeNodes.m_data;
    const uint32_t root = static_cast<uint32_t>(tree.m_root);
    if (!test(nodes[root].m_min, nodes[root].m_max)) return true;
    if (nodes[root].IsLeaf()) {
        callback.m_routine(nodes[root].m_proxyId, &nodes[root].m_min, &nodes[root].m_max, callback.m_user);
        return true;
    }
    // Below the first entry sits a stand-in for the second of a pair (the root, its answers
    // dropped), so a lone entry takes no branch either. A step writes up to two entries past the
    // top before counting them, hence the spare room.
    constexpr uint64_t kRootPath = uint64_t{1} << 63;
    uint64_t pathRoom[kStack + 5];
    uint32_t nodeRoom[kStack + 5];
    uint64_t* paths = pathRoom + 1;
    uint32_t* at = nodeRoom + 1;
    struct Leaf {
        uint64_t path;
        uint32_t node;
    };
    Leaf leaves[kLeaves + 4];
    pathRoom[0] = paths[0] = kRootPath;
    nodeRoom[0] = at[0] = root;
    int depth = 1, found = 0;
    const auto expand = [&](uint64_t path, int pass, uint32_t left, uint32_t right, int leaf) {
        const uint64_t half = (path & (0 - path)) >> 1;
        const uint64_t leftPath = path - half, rightPath = path + half;
        const int inner = pass & ~leaf, reached = pass & leaf;
        paths[depth] = leftPath;
        at[depth] = left;
        depth += inner & 1;
        paths[depth] = rightPath;
        at[depth] = right;
        depth += inner >> 1;
        leaves[found] = {leftPath, left};
        found += reached & 1;
        leaves[found] = {rightPath, right};
        found += reached >> 1;
    };
    while (depth > 0) {
        const uint64_t aPath = paths[depth - 1], bPath = paths[depth - 2];
        const uint32_t a = at[depth - 1], b = at[depth - 2];
        const int second = depth >= 2 ? 3 : 0;
        depth -= second != 0 ? 2 : 1;
        // A marker in bit 0: the node is 63 levels down and its children have no path left.
        if (((aPath | bPath) & 1) != 0) return false;
        const uint32_t aLeft = nodes[a].m_left, aRight = nodes[a].m_right;
        const uint32_t bLeft = nodes[b].m_left, bRight = nodes[b].m_right;
        const int aPass = test.Pair(nodes[aLeft], nodes[aRight]);
        const int bPass = test.Pair(nodes[bLeft], nodes[bRight]) & second;
        const int aLeaf = static_cast<int>(nodes[aLeft].IsLeaf()) | static_cast<int>(nodes[aRight].IsLeaf())
                                                                        << 1;
        const int bLeaf = static_cast<int>(nodes[bLeft].IsLeaf()) | static_cast<int>(nodes[bRight].IsLeaf())
                                                                        << 1;
        expand(aPath, aPass, aLeft, aRight, aLeaf);
        expand(bPath, bPass, bLeft, bRight, bLeaf);
        if (depth > kStack - 4 || found > kLeaves - 4) return false;
    }
    for (int i = 1; i < found; ++i) {
        const Leaf leaf = leaves[i];
        int j = i;
        for (; j > 0 && leaves[j - 1].path > leaf.path; --j) leaves[j] = leaves[j - 1];
        leaves[j] = leaf;
    }
    for (int i = 0; i < found; ++i) {
        const KnmBvhNode& n = nodes[leaves[i].node];
        if (callback.m_routine(n.m_proxyId, &n.m_min, &n.m_max, callback.m_user) == 0) break;
    }
    return true;
}
