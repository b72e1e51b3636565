// The tree walk every query of the dynamic tree shares: `test` decides which nodes are entered,
// the callback gets each entered leaf.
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
