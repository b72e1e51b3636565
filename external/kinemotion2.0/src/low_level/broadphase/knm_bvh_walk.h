// The tree walk every query of the dynamic tree shares: `test` decides which nodes are entered,
// the callback gets each entered leaf.
#pragma once

#include "external/kinemotion2.0/src/low_level/broadphase/knm_broadphase_query.h"

#include <cstdint>

// Depth first from the root, left subtree first. Right children wait on a small stack; when it is
// full the walk climbs the parent links instead, so no tree shape (removal never rebalances) can
// outgrow it. The links are the tree's own, so nodes are read without the pool's checks.
template <int kStack = 64, class Test>
void KnmBvhWalk(const KnmDynamicBvh& tree, Test test, const KnmBroadphaseCallback& callback) {
    if (tree.m_root < 0 || tree.m_treeNodes.size() == 0) return;
    const KnmBvhNode* nodes = tree.m_treeNodes.m_data;
    uint32_t pending[kStack];
    int depth = 0;
    bool climb = false; // a right child was not pushed: the stack no longer holds every one
    uint32_t at = static_cast<uint32_t>(tree.m_root);
    while (true) {
        const KnmBvhNode& node = nodes[at];
        if (test(node.m_min, node.m_max)) {
            if (!node.IsLeaf()) {
                // Both children are read soon, the right one after the left subtree.
                __builtin_prefetch(&nodes[node.m_right]);
                __builtin_prefetch(&nodes[node.m_left]);
                if (depth < kStack && !climb)
                    pending[depth++] = node.m_right;
                else
                    climb = true;
                at = node.m_left;
                continue;
            }
            if (callback.m_routine(node.m_proxyId, &node.m_min, &node.m_max, callback.m_user) == 0) return;
        }
        if (!climb) {
            if (depth == 0) return;
            at = pending[--depth];
            continue;
        }
        // Up to the first ancestor reached from its left side, then across to its right. Once
        // the climb reaches the node whose right child lies on top of the stack, the stack is
        // whole again.
        uint32_t child = at;
        uint32_t parent = nodes[child].m_parent;
        while (parent != kKnmBvhNone && nodes[parent].m_right == child) {
            child = parent;
            parent = nodes[child].m_parent;
        }
        if (parent == kKnmBvhNone) return;
        at = nodes[parent].m_right;
        if (depth > 0 && at == pending[depth - 1]) {
            --depth;
            climb = false;
        }
    }
}
