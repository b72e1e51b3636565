// The node base: fades and curves, child order, rate propagation, broadcasts, iteration within
// 16 levels, pruning, safe references and the root's releases.
#include "anim/tree/anm_node.h"
#include "anim/tree/tests/tree_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

using anim_test::SafeRefPoolScope;

/// Records which children it released and answers Rebind/FindByOwner as told.
class RecordingNode : public anmNode {
public:
    // Without a log the node still takes part in a tree, but releases go unrecorded.
    explicit RecordingNode(int32_t kindOf = kAnmNodePlain, std::vector<anmNode*>* log = nullptr)
        : anmNode(kindOf), released(log) {}
    // Recording takes the place of destruction, so children can live on the stack and be inspected
    // after a release.
    void ReleaseChild(anmNode* child) override {
        if (released != nullptr) released->push_back(child);
    }
    bool Rebind(anmAnimSet*, uint64_t) override {
        ++rebinds;
        return rebindAnswer;
    }
    bool FindByOwner(uint64_t) override {
        ++finds;
        return findAnswer;
    }
    // Borrowed, and may be shared by several nodes so that their releases appear in one common
    // order.
    std::vector<anmNode*>* released;
    int rebinds = 0, finds = 0;
    // The defaults are the answers that let a walk over the children continue; a test flips one to
    // see what changes.
    bool rebindAnswer = true, findAnswer = false;
};

TEST(AnmNode, NewNodeHoldsItsDefaultsThroughUpdateFade) {
    anmNode node(kAnmNodePlain);
    EXPECT_EQ(node.weight, 1.0f);
    EXPECT_EQ(node.fadedWeight, 1.0f);
    EXPECT_EQ(node.rate, 1.0f);
    EXPECT_EQ(node.fadePosition, 1.0f);
    EXPECT_EQ(node.fadeSpeed, 0.0f);
    EXPECT_EQ(node.fadeCurve, kAnmCurveQuad);
    EXPECT_EQ(node.GetChildCount(), 0);
    EXPECT_TRUE(node.IsChildListEnd(node.GetFirstChild()));
    // With a speed of 0 the position stays at 1 whatever the step, and the curve gives 1 there.
    node.UpdateFade(0.5f);
    EXPECT_EQ(node.fadedWeight, 1.0f);
    EXPECT_EQ(node.fadePosition, 1.0f);
}

// A step adds speed times the size of dt to the position, and the curve turns the position into
// the weight. Quad from 0.2: 0.2 + 2 * 0.1 = 0.4, and 2 * 0.4 * 0.4 = 0.32. Cubic at 0.75 is in
// its upper half: 1 - 4 * 0.25^3 = 0.9375. Passing an end clamps the position and zeroes the
// speed, as with 0.9 + 0.5 = 1.4. The sine case lands exactly on 1 and keeps its speed.
TEST(AnmNode, UpdateFadeFollowsSpeedAndCurve) {
    struct Case {
        const char* what;
        uint16_t curve;
        float speed, position, dt;
        // Expected values after one step. The speed is compared exactly, since it is either left
        // as it was or set to 0.
        float position2, weight2, speed2;
    } cases[] = {
        {"quad from 0.2", kAnmCurveQuad, 2.0f, 0.2f, 0.1f, 0.4f, 0.32f, 2.0f},
        {"a negative step moves with the speed", kAnmCurveQuad, 2.0f, 0.2f, -0.1f, 0.4f, 0.32f, 2.0f},
        {"overshoot ends at 1", kAnmCurveQuad, 5.0f, 0.9f, 0.1f, 1.0f, 1.0f, 0.0f},
        {"undershoot ends at 0", kAnmCurveQuad, -5.0f, 0.1f, 0.1f, 0.0f, 0.0f, 0.0f},
        {"in-cubic", kAnmCurveInCubic, 1.0f, 0.25f, 0.25f, 0.5f, 0.125f, 1.0f},
        {"unknown curve is linear", 256, 1.0f, 0.25f, 0.25f, 0.5f, 0.5f, 1.0f},
        {"smoothstep", kAnmCurveSmoothstep, 1.0f, 0.25f, 0.25f, 0.5f, 0.5f, 1.0f},
        {"cubic in-out upper half", kAnmCurveCubic, 1.0f, 0.5f, 0.25f, 0.75f, 0.9375f, 1.0f},
        {"sine", kAnmCurveSine, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        anmNode node(kAnmNodePlain);
        node.fadeCurve = c.curve;
        node.fadeSpeed = c.speed;
        node.fadePosition = c.position;
        node.UpdateFade(c.dt);
        EXPECT_NEAR(node.fadePosition, c.position2, 1e-6f) << c.what;
        EXPECT_NEAR(node.fadedWeight, c.weight2, 1e-6f) << c.what;
        EXPECT_EQ(node.fadeSpeed, c.speed2) << c.what;
    }
    // NaN fails ordered comparisons, so a plain range clamp could let it through into the weight
    // and on to later frames.
    anmNode nanFade(kAnmNodePlain);
    nanFade.fadeSpeed = 1.0f;
    nanFade.fadePosition = NAN;
    nanFade.UpdateFade(0.1f);
    EXPECT_EQ(nanFade.fadedWeight, 0.0f) << "a NaN position ends the fade at 0";
    EXPECT_EQ(nanFade.fadeSpeed, 0.0f);
}

TEST(AnmNode, ZeroLengthFadesEndWithoutANaN) {
    anmNode in(kAnmNodePlain);
    // A new node starts fully visible, so it is hidden first to give the fade-in something to do.
    in.fadePosition = in.fadedWeight = 0.0f;
    in.FadeIn(0.0f);
    // An infinite speed multiplied by a step of 0 would be NaN; the fade has to finish here
    // instead.
    in.UpdateFade(0.0f);
    EXPECT_EQ(in.fadedWeight, 1.0f) << "a zero fade-in stepped by 0 ends visible";
    EXPECT_EQ(in.fadeSpeed, 0.0f);

    // The speed is -1 / seconds, so 0.5 s gives -2. A length that is zero, negative or NaN gives
    // the finite speed -100000 and a remaining life of 0.
    struct Case {
        float seconds, speed, life;
    } outs[] = {
        {0.5f, -2.0f, 0.5f}, {0.0f, -100000.0f, 0.0f}, {-1.0f, -100000.0f, 0.0f}, {NAN, -100000.0f, 0.0f}};
    for (const Case& c : outs) {
        anmNode node(kAnmNodePlain);
        node.FadeOut(c.seconds);
        EXPECT_TRUE(node.HasFlags(kAnmNodeTimed));
        EXPECT_EQ(node.fadeSpeed, c.speed) << c.seconds;
        EXPECT_EQ(node.remainingLife, c.life) << c.seconds;
    }
    anmNode timed(kAnmNodePlain);
    timed.RemoveAfter(NAN);
    EXPECT_EQ(timed.remainingLife, 0.0f);
    EXPECT_EQ(timed.fadeSpeed, 0.0f) << "RemoveAfter leaves the fade alone";
}

// Priorities ascend, and a new child goes before the first one whose priority is not lower. The
// list grows as a; b, a; b, c, a; b, d, c, a.
TEST(AnmNode, ChildListsKeepPriorityOrder) {
    anmNode parent(kAnmNodePlain);
    anmNode a(kAnmNodePlain), b(kAnmNodePlain), c(kAnmNodePlain), d(kAnmNodePlain);
    parent.AddChildSorted(&a, 5);
    parent.AddChildSorted(&b, 1);
    parent.AddChildSorted(&c, 5);
    parent.AddChildSorted(&d, 3);
    std::vector<anmNode*> order;
    anmForEachChild(&parent, [&](anmNode* n) { order.push_back(n); });
    EXPECT_EQ(order, (std::vector<anmNode*>{&b, &d, &c, &a})) << "a new child goes before equal priorities";
    EXPECT_EQ(parent.GetChildCount(), 4);
    // Removal unlinks the node and clears its parent without destroying it, so `c` can still be
    // read.
    parent.RemoveChild(&c);
    EXPECT_EQ(c.GetParent(), nullptr);
    EXPECT_EQ(parent.GetChildCount(), 3);
    anmNode front(kAnmNodePlain);
    parent.AddChildFront(&front);
    // The list hands out links, not nodes; NodeAt turns a link back into the node that contains
    // it.
    EXPECT_EQ(anmNode::NodeAt(parent.GetFirstChild()), &front);
    EXPECT_EQ(front.GetParent(), &parent);
}

// A child rate of 0 or below is kept, and other rates are overwritten with the parent's. NaN is
// not at or below 0, so it is overwritten too.
TEST(AnmNode, PropagateRateSparesStoppedAndReversedChildren) {
    anmNode parent(kAnmNodePlain), grand(kAnmNodePlain);
    anmNode children[4] = {anmNode(0), anmNode(0), anmNode(0), anmNode(0)};
    const float rates[] = {0.0f, -1.0f, 0.5f, NAN};
    for (int i = 0; i < 4; ++i) {
        children[i].rate = rates[i];
        parent.AddChildBack(&children[i]);
    }
    // The grandchild starts at the default rate of 1, so a 2 there shows that the call went down a
    // level.
    children[2].AddChildBack(&grand);
    parent.rate = 2.0f;
    EXPECT_FALSE(parent.PropagateRate());
    EXPECT_EQ(children[0].rate, 0.0f);
    EXPECT_EQ(children[1].rate, -1.0f);
    EXPECT_EQ(children[2].rate, 2.0f);
    EXPECT_EQ(children[3].rate, 2.0f) << "NaN is replaced";
    EXPECT_EQ(grand.rate, 2.0f) << "each child passes its new rate on";
}

TEST(AnmNode, RebindAsksEveryChildAndFindByOwnerStopsAtTheFirst) {
    anmNode parent(kAnmNodePlain);
    RecordingNode a, b, c;
    a.rebindAnswer = false;
    b.findAnswer = true;
    for (auto* n : {&a, &b, &c}) parent.AddChildBack(n);
    // The first child already answers false, yet the other two must still be asked: stopping early
    // would leave them bound to the old set.
    EXPECT_FALSE(parent.Rebind(nullptr, 1));
    EXPECT_EQ(a.rebinds + b.rebinds + c.rebinds, 3);
    EXPECT_TRUE(parent.FindByOwner(1));
    EXPECT_EQ(c.finds, 0);
    anmNode empty(kAnmNodePlain);
    // With no children there is nothing to fail, so the answer is true.
    EXPECT_TRUE(empty.Rebind(nullptr, 1));
}

TEST(AnmNode, IteratorWalksPreOrderWithinSixteenLevels) {
    // root -> {A(kind 2) -> {P1(kind 4)}, B(kind 3) -> {A2(kind 2)}, C(kind 2)}
    anmNode root(kAnmNodeRoot), A(kAnmNodeDataAnimator), P1(kAnmNodePlayer), B(kAnmNodePlayList),
        A2(kAnmNodeDataAnimator), C(kAnmNodeDataAnimator);
    root.AddChildBack(&A);
    A.AddChildBack(&P1);
    root.AddChildBack(&B);
    B.AddChildBack(&A2);
    root.AddChildBack(&C);
    // Collects what the iterator yields for one kind, where 0 accepts all kinds. The node the walk
    // starts from is not part of the result.
    auto walk = [&](int32_t kind, bool skip) {
        std::vector<anmNode*> seen;
        anmNodeTreeIter it;
        for (anmNodeTreeIter_InitKind(&it, &root, kind, skip); !anmNodeTreeIter_IsDone(&it);
             anmNodeTreeIter_Next(&it))
            seen.push_back(anmNodeTreeIter_Current(&it));
        return seen;
    };
    EXPECT_EQ(walk(0, false), (std::vector<anmNode*>{&A, &P1, &B, &A2, &C}));
    // A2 has the right kind but lies below B, so the skipping walk misses it.
    EXPECT_EQ(walk(kAnmNodeDataAnimator, true), (std::vector<anmNode*>{&A, &C})) << "only direct children";
    EXPECT_EQ(walk(kAnmNodeDataAnimator, false), (std::vector<anmNode*>{&A, &A2, &C}));
    EXPECT_EQ(walk(kAnmNodePlayer, false), (std::vector<anmNode*>{&P1}));
    // The search is limited to the subtree of B; P1 hangs under A and does not count.
    EXPECT_EQ(anmNode_FindFirstPlayer(&B), nullptr);

    // A chain 40 deep: the walk stops descending at its 16th level instead of overrunning.
    std::vector<std::unique_ptr<anmNode>> chain;
    for (int i = 0; i < 40; ++i) chain.push_back(std::make_unique<anmNode>(kAnmNodePlain));
    anmNode top(kAnmNodePlain);
    top.AddChildBack(chain[0].get());
    for (size_t i = 1; i < chain.size(); ++i) chain[i - 1]->AddChildBack(chain[i].get());
    size_t visited = 0;
    anmNodeTreeIter it;
    for (anmNodeTreeIter_InitKind(&it, &top, 0, false); !anmNodeTreeIter_IsDone(&it);
         anmNodeTreeIter_Next(&it))
        ++visited;
    // `top` is not counted, so the nodes visited equal the levels the iterator can hold.
    EXPECT_EQ(visited, size_t(kAnmTreeDepth));
}

TEST(AnmNode, PruneKeepsPersistentSubtreesAndReleasesTheRestDeepestFirst) {
    std::vector<anmNode*> released;
    RecordingNode root(kAnmNodePlain, &released), kept(kAnmNodePlain, &released),
        keptChild(kAnmNodePlain, &released), gone(kAnmNodePlain, &released),
        goneChild(kAnmNodePlain, &released);
    // The flag is set on this node alone; its child has no flag and survives because its parent
    // does.
    kept.flags = 0x100;
    root.AddChildBack(&kept);
    kept.AddChildBack(&keptChild);
    root.AddChildBack(&gone);
    gone.AddChildBack(&goneChild);
    root.PruneChildren();
    // All the nodes share one log, so the order shows whichever node handled a release. A child
    // has to go before its parent, while that parent still exists.
    EXPECT_EQ(released, (std::vector<anmNode*>{&goneChild, &gone}));
    EXPECT_EQ(root.GetChildCount(), 1);
    EXPECT_EQ(kept.GetChildCount(), 1);
}

TEST(AnmNode, SafeReferencesOutliveTheirNode) {
    SafeRefPoolScope pool;
    anmNodeRef first, second;
    {
        anmNode node(kAnmNodePlain);
        node.GetSafeRef(&first);
        node.GetSafeRef(&second);
        // Both holders share the node's single record, so clearing its target once is seen through
        // either of them.
        EXPECT_EQ(first.Record(), second.Record());
        EXPECT_EQ(first.Count(), 3u) << "the node and two holders";
        EXPECT_EQ(first.Get(), &node);
    }
    EXPECT_EQ(first.Count(), 2u);
    EXPECT_EQ(first.Get(), nullptr);
    anmNodeRef copy = first;
    EXPECT_EQ(copy.Count(), 3u);
    copy = second; // the same record: no change
    EXPECT_EQ(copy.Count(), 3u);
    copy.Reset();
    first.Reset();
    // Three holders minus two resets leave one, and the record stays in use.
    EXPECT_EQ(anmSafeRefPool_Used(), 1);
    second.Reset();
    EXPECT_EQ(anmSafeRefPool_Used(), 0) << "the last holder returns the record";
}

TEST(AnmNode, SafeReferenceCountsSurviveThreads) {
    SafeRefPoolScope pool;
    // The node is on the heap so that it can be deleted while the threads are running.
    auto* node = new anmNode(kAnmNodePlain);
    anmNodeRef shared;
    node->GetSafeRef(&shared);
    std::vector<std::thread> threads;
    // Only the counts are shared: the target is the destroying thread's to clear and read.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // A copy raises the count and its destruction lowers it, 80000 times over the four
            // threads. A lost update would leave the final count off 1 or return the record early.
            for (int i = 0; i < 20000; ++i) anmNodeRef local = shared;
        });
    delete node; // the node's count dropped while holders copy
    for (auto& t : threads) t.join();
    // Read after the joins, so the deletion and the copies are finished. The count that remains is
    // the one `shared` holds.
    EXPECT_EQ(shared.Get(), nullptr);
    EXPECT_EQ(shared.Count(), 1u);
    shared.Reset();
    EXPECT_EQ(anmSafeRefPool_Used(), 0);
}

TEST(AnmNode, RootReleasesOnlyDataAnimatorsAndStopsResets) {
    anmRootNode root(nullptr);
    RecordingNode list(kAnmNodePlayList);
    root.AddChildBack(&list);
    root.RemoveChild(&list);
    root.ReleaseChild(&list); // a play list is not the root's to release
    // The list is a stack object and was unlinked beforehand, so this read depends on ReleaseChild
    // having left it alone.
    EXPECT_EQ(list.GetKind(), kAnmNodePlayList);

    struct CountingReset : anmNode {
        CountingReset() : anmNode(kAnmNodeDataAnimator) {}
        void Reset() override { ++resets; }
        int resets = 0;
    } animator;
    root.AddChildBack(&animator);
    root.Reset();
    // A reset of the root ends there and is not passed on to its children.
    EXPECT_EQ(animator.resets, 0);
    // Unlinked before the stack objects go, so the root has no child left when it is destroyed.
    root.RemoveChild(&animator);
}

} // namespace
