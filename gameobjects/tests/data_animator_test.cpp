// The data-animator binding walk: channel ranges, the first bound node's copy of the source, and
// trees deeper than the walk's 15 levels.
#include "gameobjects/go_data_animator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(DataAnimatorBinding, BindsTheRangeAndSharesTheFirstNodesOutput) {
    float buffers[3][4] = {};
    goAnimatorNode root, a, b, c, other;
    root.firstChild = &a;
    a.nextSibling = &other;
    a.firstChild = &b;
    b.nextSibling = &c;
    for (auto* n : {&a, &b, &c}) n->kind = kGoAnimatorNodeDataAnimator, n->valueKind = 3, n->elementStride = 4;
    a.channel = 5, b.channel = 6, c.channel = 9; // c outside [5, 7)
    a.ownBuffer = buffers[0], b.ownBuffer = buffers[1], c.ownBuffer = buffers[2];
    a.elementSize = b.elementSize = c.elementSize = 16;
    other.kind = 1, other.channel = 5;
    const float source[4] = {1, 2, 3, 4};
    EXPECT_TRUE(goGameObject_BindDataAnimatorRange(&root, 5, 2, nullptr, nullptr, source, 16));
    EXPECT_EQ(a.output, buffers[0]);
    EXPECT_EQ(buffers[0][3], 4.0f);
    EXPECT_EQ(b.output, a.output) << "later nodes share the first node's output";
    EXPECT_EQ(a.source, source);
    EXPECT_EQ(b.source, nullptr) << "only the first bound node receives the source";
    EXPECT_EQ(a.elementCount, 4u);
    EXPECT_EQ(c.output, nullptr);
    EXPECT_EQ(other.output, nullptr);
    EXPECT_FALSE(goGameObject_BindDataAnimatorRange(&root, 5, 0, nullptr, nullptr, source, 16));
}

TEST(DataAnimatorBinding, WalksFifteenLevelsAndNoDeeper) {
    // A chain of 40 levels, each with a data animator on channel 0, and a sibling after it.
    std::vector<goAnimatorNode> chain(40);
    goAnimatorNode root, after;
    root.firstChild = &chain[0];
    chain[0].nextSibling = &after;
    for (size_t i = 0; i < chain.size(); ++i) {
        chain[i].kind = kGoAnimatorNodeDataAnimator;
        chain[i].valueKind = 2;
        if (i + 1 < chain.size()) chain[i].firstChild = &chain[i + 1];
    }
    after.kind = kGoAnimatorNodeDataAnimator, after.valueKind = 2;
    int data = 0;
    goGameObject_BindDataAnimatorRange(&root, 0, 1, &data, nullptr, nullptr, 4);
    size_t bound = 0;
    while (bound < chain.size() && chain[bound].output == &data) ++bound;
    EXPECT_EQ(bound, size_t(kGoAnimatorMaxDepth)) << "the root's children are level 1";
    EXPECT_EQ(chain[bound].output, nullptr);
    EXPECT_EQ(after.output, &data) << "the walk comes back up";
}

} // namespace
