// The data-animator binding walk: channel ranges, the first bound node's copy of the source,
// value arrays, and trees deeper than the walk's 15 levels, over a small tree of test nodes
// read through an installed accessor.
#include "gameobjects/go_data_animator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Holds what the accessor reads, plus the last array handed over and the number of starts, so a
// test can see both what was bound and how often.
struct TestNode {
    TestNode* firstChild = nullptr;
    TestNode* nextSibling = nullptr;
    bool dataAnimator = false;
    uint16_t channel = 0;
    int32_t valueKind = 0;
    goAnimatorSampleSlots slots;
    void* array = nullptr;
    uint32_t arrayCount = 0;
    int starts = 0;
};

TestNode* Node(void* p) {
    return static_cast<TestNode*>(p);
}

// The entries are matched by position, so their order must follow the members of goAnimatorAccess.
// The walk sees nodes only as void pointers and reaches their fields through these functions.
const goAnimatorAccess kTestAccess = {
    [](void* n) -> void* { return Node(n)->firstChild; },
    [](void* n) -> void* { return Node(n)->nextSibling; },
    [](void* n) { return Node(n)->dataAnimator; },
    [](void* n) { return Node(n)->channel; },
    [](void* n) { return Node(n)->valueKind; },
    [](void* n, void* data, uint32_t count) {
        Node(n)->array = data;
        Node(n)->arrayCount = count;
        ++Node(n)->starts;
    },
    [](void* n) { return &Node(n)->slots; },
};

// The accessor is global, so it is installed for one scope and removed at its end. The test that
// binds without an accessor depends on that removal.
struct AccessScope {
    AccessScope() { goAnimatorAccess_Install(&kTestAccess); }
    ~AccessScope() { goAnimatorAccess_Install(nullptr); }
};

TEST(DataAnimatorBinding, BindsTheRangeAndSharesTheFirstNodesOutput) {
    AccessScope scope;
    float buffers[3][4] = {};
    TestNode root, a, b, c, other;
    // The tree is root over a and other, with b and c below a.
    root.firstChild = &a;
    a.nextSibling = &other;
    a.firstChild = &b;
    b.nextSibling = &c;
    for (auto* n : {&a, &b, &c}) n->dataAnimator = true, n->valueKind = 3, n->slots.elementStride = 4;
    a.channel = 5, b.channel = 6, c.channel = 9; // c outside [5, 7)
    a.slots.ownBuffer = buffers[0], b.slots.ownBuffer = buffers[1], c.slots.ownBuffer = buffers[2];
    a.slots.elementSize = b.slots.elementSize = c.slots.elementSize = 16;
    other.channel = 5;
    const float source[4] = {1, 2, 3, 4};
    // First channel 5 and count 2 cover channels 5 and 6. The 16 source bytes at a stride of 4
    // give the element count of 4 checked below.
    EXPECT_TRUE(goGameObject_BindDataAnimatorRange(&root, 5, 2, nullptr, nullptr, source, 16));
    EXPECT_EQ(a.slots.output, buffers[0]);
    // The source is copied into the first node's own buffer, and that buffer then becomes the
    // output of the later nodes.
    EXPECT_EQ(buffers[0][3], 4.0f);
    EXPECT_EQ(b.slots.output, a.slots.output) << "later nodes share the first node's output";
    EXPECT_EQ(a.slots.source, source);
    EXPECT_EQ(b.slots.source, nullptr) << "only the first bound node receives the source";
    EXPECT_EQ(a.slots.elementCount, 4u);
    EXPECT_EQ(c.slots.output, nullptr);
    EXPECT_EQ(other.slots.output, nullptr) << "not a data animator";
    // A count of zero is an empty range, and the call reports false.
    EXPECT_FALSE(goGameObject_BindDataAnimatorRange(&root, 5, 0, nullptr, nullptr, source, 16));
}

TEST(DataAnimatorBinding, ValueArraysTakeTheDataAndStartTheirAnimation) {
    AccessScope scope;
    TestNode root, array;
    root.firstChild = &array;
    array.dataAnimator = true, array.valueKind = kGoAnimatorValueArray, array.channel = 2;
    int values[6] = {};
    // The call passes 24 bytes and the node is handed 6 elements, four bytes apiece. The data goes
    // to the array callback.
    goGameObject_BindDataAnimatorRange(&root, 2, 1, values, nullptr, nullptr, sizeof values);
    EXPECT_EQ(array.array, values);
    EXPECT_EQ(array.arrayCount, 6u);
    EXPECT_EQ(array.starts, 1);
}

TEST(DataAnimatorBinding, WalksFifteenLevelsAndNoDeeper) {
    AccessScope scope;
    // A chain of 40 levels, each with a data animator on channel 0, and a sibling after it.
    std::vector<TestNode> chain(40);
    TestNode root, after;
    root.firstChild = &chain[0];
    chain[0].nextSibling = &after;
    // chain[i] lies at level i + 1, so the last node the walk may bind is chain[14], and chain[15]
    // must stay untouched.
    for (size_t i = 0; i < chain.size(); ++i) {
        chain[i].dataAnimator = true;
        chain[i].valueKind = 2;
        if (i + 1 < chain.size()) chain[i].firstChild = &chain[i + 1];
    }
    // This sibling of the first chain node can be bound only if the walk, stopped at its depth
    // limit, returns to level 1 and carries on.
    after.dataAnimator = true, after.valueKind = 2;
    int data = 0;
    goGameObject_BindDataAnimatorRange(&root, 0, 1, &data, nullptr, nullptr, 4);
    // Counts the unbroken run of bound nodes from the top, which is the depth reached.
    size_t bound = 0;
    while (bound < chain.size() && chain[bound].slots.output == &data) ++bound;
    EXPECT_EQ(bound, size_t(kGoAnimatorMaxDepth)) << "the root's children are level 1";
    EXPECT_EQ(chain[bound].slots.output, nullptr);
    EXPECT_EQ(after.slots.output, &data) << "the walk comes back up";
}

TEST(DataAnimatorBinding, NothingIsBoundWithoutAnAccessor) {
    TestNode root, a;
    root.firstChild = &a;
    a.dataAnimator = true, a.valueKind = 3;
    int data = 0;
    // True here does not mean that a node was bound: the range is valid, but without an accessor
    // no node can be read.
    EXPECT_TRUE(goGameObject_BindDataAnimatorRange(&root, 0, 1, &data, nullptr, nullptr, 4));
    EXPECT_EQ(a.slots.output, nullptr);
}

} // namespace
