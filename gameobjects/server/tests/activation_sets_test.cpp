// Activation sets: the flush's diff against last frame, the hidden set forcing a full recheck,
// nested contexts, block sizing and the bounded flush lists.
#include "core/memory/allocator_interface.h"
#include "framework/server/svr_client_block.h"
#include "framework/server/tests/svr_test_support.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/go_activation_sets.h"
#include "gameobjects/tests/go_test_support.h"
#include "testsupport/thread_frame_stack.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using svrtest::ListContext;
using svrtest::ListServer;

using gotest::KeepingAllocator;

// Each test gets its own server, frame allocator and contexts, and mostly drives the sets through
// Frame. The contexts made are remembered in `made`, because the component blocks that Nest adds
// to them are freed context by context at the end.
class ActivationSetsTest : public svrtest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        server = std::make_unique<ListServer>(1);
        server->Register();
        goActivationSets_Init(&frames);
    }
    void TearDown() override {
        // The component chains go first, while the server that made the contexts still exists.
        for (ListContext* c : made) Mem_FreeChain(&c->componentBlocks);
        server.reset();
        FrameworkTest::TearDown();
    }
    ListContext* Context(const char* label) {
        made.push_back(server->MakeContext(label));
        return made.back();
    }
    // A failed ASSERT leaves only this helper: the test is marked failed but runs on with the link
    // missing.
    static void Nest(ListContext* parent, ListContext* child) {
        ASSERT_TRUE(svrAddComponent(&parent->componentBlocks, child));
    }
    // One whole frame. BeginFrame comes first, since it turns the current sets into last frame's,
    // and the flush comes last, since it works on the difference. Leaving out `hidden` means an
    // empty hidden set, which counts as a change when the frame before hid something.
    void Frame(std::initializer_list<ListContext*> shown, std::initializer_list<ListContext*> hidden = {}) {
        goActivationSets_BeginFrame();
        for (ListContext* c : shown) goActivationSets_AddShown(c);
        for (ListContext* c : hidden) goActivationSets_AddHidden(c);
        svrtest::Events().clear();
        goActivationSets_Flush();
    }

    // Switches a context without the sets knowing. The scope object is a named local, so it lasts
    // until the server call has returned.
    void Switch(ListContext* c, bool on) {
        svrImmediateScope immediate;
        if (on)
            server->Activate(c);
        else
            server->Deactivate(c);
    }

    KeepingAllocator frames;
    std::unique_ptr<ListServer> server;
    std::vector<ListContext*> made;
};

TEST_F(ActivationSetsTest, FlushesActivateNewcomersAndDeactivateLeavers) {
    ListContext* a = Context("a");
    ListContext* b = Context("b");
    Frame({a});
    EXPECT_TRUE(a->IsActive());
    Switch(a, false); // someone else switched it off
    Frame({a});
    EXPECT_FALSE(a->IsActive()) << "shown twice with the same hidden set: activated once";
    // On again, because a is off from the step before and its deactivation as a leaver would not
    // show.
    Switch(a, true);
    Frame({b});
    EXPECT_FALSE(a->IsActive()) << "no longer shown";
    EXPECT_TRUE(b->IsActive());
    Frame({a, b}, {a});
    EXPECT_FALSE(a->IsActive()) << "shown and hidden ends inactive";
    // b was shown last frame too, so only the change of the hidden set from {a} to {} can bring it
    // back.
    Switch(b, false);
    Frame({a, b}, {});
    EXPECT_TRUE(b->IsActive()) << "a changed hidden set rechecks every shown context";
    EXPECT_TRUE(a->IsActive());
}

TEST_F(ActivationSetsTest, NestedContextsFollowUnlessHidden) {
    ListContext* root = Context("root");
    ListContext* kept = Context("kept");
    ListContext* hidden = Context("hidden");
    ListContext* deep = Context("deep");
    Nest(root, kept);
    Nest(root, hidden);
    Nest(kept, deep);
    Frame({root}, {hidden});
    EXPECT_TRUE(root->IsActive());
    EXPECT_TRUE(kept->IsActive());
    EXPECT_TRUE(deep->IsActive());
    EXPECT_FALSE(hidden->IsActive());
    // Nothing is shown, so root goes off as a leaver, while kept goes off as a hidden context and
    // takes deep along.
    Frame({}, {kept});
    EXPECT_FALSE(kept->IsActive());
    EXPECT_FALSE(deep->IsActive()) << "nested in a hidden context";
    // The hidden set is still {kept}, so this walk may enter `hidden`, which only the frame before
    // held back. The test claims nothing about kept and deep here.
    goServer_ActivateTree(root);
    EXPECT_TRUE(root->IsActive() && hidden->IsActive());
    goServer_DeactivateTree(root);
    EXPECT_FALSE(root->IsActive() || kept->IsActive() || deep->IsActive() || hidden->IsActive());
}

TEST_F(ActivationSetsTest, BlocksAreSizedToLastFrameAndFlushListsAreBounded) {
    std::vector<ListContext*> many;
    // Twenty do not fit a first block of 8, so the set has to grow past it.
    for (int i = 0; i < 20; ++i) many.push_back(Context("m"));
    goActivationSets_BeginFrame();
    for (ListContext* c : many) goActivationSets_AddShown(c);
    goActivationSets_AddShown(many[3]); // once only
    EXPECT_EQ(goActivationSets_Shown().count, 20u);
    EXPECT_EQ(goActivationSets_Shown().FirstBlockCapacity(), 8u);
    // The new frame's first block takes its size from the 20 contexts counted last frame, though
    // only one is added now.
    goActivationSets_BeginFrame();
    goActivationSets_AddShown(many[0]);
    EXPECT_EQ(goActivationSets_Shown().FirstBlockCapacity(), 20u);

    // With the 20 from above this makes capacity + 30 contexts. many[0] was shown last frame as
    // well, which leaves capacity + 29 newcomers for a list of capacity. No earlier frame was
    // flushed, so the active contexts counted below all come from this flush.
    for (int i = 0; i < kGoActivationFlushCapacity + 10; ++i) many.push_back(Context("n"));
    goActivationSets_BeginFrame();
    for (ListContext* c : many) goActivationSets_AddShown(c);
    goActivationSets_Flush();
    int active = 0;
    for (ListContext* c : many) active += c->IsActive() ? 1 : 0;
    EXPECT_EQ(active, kGoActivationFlushCapacity) << "the rest is refused, not written past the list";
}

// Contexts that switch alone (their components stay as they are) and note each switch, so that
// the order of the flush's own work shows.
class OrderServer : public ListServer {
public:
    using ListServer::ListServer;
    // Does not call the base class, so nested contexts are left alone. A context that is already
    // active is answered with false and not noted again.
    bool OnContextActivate(svrContextBase* c) override {
        if (c->IsActive()) return false;
        order.push_back("on " + static_cast<ListContext*>(c)->label);
        return true;
    }
    // There is no check for an inactive context: each call that gets here is noted, so a needless
    // one would show up against the model, which notes real changes only.
    bool OnContextDeactivate(svrContextBase* c) override {
        order.push_back("off " + static_cast<ListContext*>(c)->label);
        return true;
    }
    std::vector<std::string> order;
};

// What the flush and the tree walks do, written plainly: bounded lists where the first entry
// wins, walked depth first in component order.
struct FlushModel {
    // Indexed by context number; the children stand in component order, which decides the order of
    // the walks.
    std::vector<std::vector<int>> nested;
    // Carried from one call to the next, so the model's Flush and Walk have to be called in the
    // same sequence as the real functions.
    std::vector<bool> active;

    struct List {
        std::vector<int> items;
        bool Has(int c) const { return std::find(items.begin(), items.end(), c) != items.end(); }
        // False for a repeat as well as for a full list. Tree and Walk stop on either, which ends
        // loops in the nesting and drops whatever lies below an entry that found no room.
        bool Add(int c) {
            if (Has(c) || int(items.size()) == kGoActivationFlushCapacity) return false;
            items.push_back(c);
            return true;
        }
    };
    static bool In(const std::vector<int>& set, int c) {
        return std::find(set.begin(), set.end(), c) != set.end();
    }
    // Adds c before its children, and one child's whole subtree before the next child. `skip` is
    // tested for children only: a root that is itself hidden still enters the list, and Flush
    // holds it back through the off list. A null skip walks everything.
    void Tree(List& list, int c, const std::vector<int>* skip) const {
        if (!list.Add(c)) return;
        for (int n : nested[size_t(c)])
            if (skip == nullptr || !In(*skip, n)) Tree(list, n, skip);
    }
    void Switch(std::vector<std::string>& out, int c, bool on) {
        if (active[size_t(c)] == on) return;
        active[size_t(c)] = on;
        out.push_back((on ? "on " : "off ") + std::to_string(c));
    }
    // Last frame's shown set, then this frame's shown and hidden sets, each without repeats.
    std::vector<std::string> Flush(const std::vector<int>& shownPrev, const std::vector<int>& hiddenPrev,
                                   const std::vector<int>& shown, const std::vector<int>& hidden) {
        // Both lists are complete before the first switch, so a context that is in both can be
        // settled without switching it twice.
        List on, off;
        // With an unchanged hidden set only newcomers are walked: shown {100, 400, 9, 599}
        // followed by {0, 599} walks the tree of 0 and passes over 599. A changed hidden set walks
        // the shown trees again.
        for (int c : shown)
            if (hidden != hiddenPrev || !In(shownPrev, c)) Tree(on, c, &hidden);
        // A leaver is added alone, without its nested contexts. Leavers come before the hidden
        // trees, so they get their places first if the list runs full.
        for (int c : shownPrev)
            if (!In(shown, c)) off.Add(c);
        for (int c : hidden) Tree(off, c, nullptr);
        std::vector<std::string> out;
        // Off wins: a context in both lists is not switched on, and the next loop switches it off
        // only if it was active.
        for (int c : on.items)
            if (!off.Has(c)) Switch(out, c, true);
        for (int c : off.items) Switch(out, c, false);
        return out;
    }
    // Unlike Flush this switches during the walk, so the notes come in visiting order. `seen` is
    // new for each walk and sets the same bound.
    std::vector<std::string> Walk(int root, bool on, const std::vector<int>& hidden) {
        List seen;
        std::vector<std::string> out;
        Walk(seen, root, on, hidden, out);
        return out;
    }
    // The hidden set holds back activation only; a deactivation goes through hidden contexts too.
    // As in Tree, the root itself is not tested.
    void Walk(List& seen, int c, bool on, const std::vector<int>& hidden, std::vector<std::string>& out) {
        if (!seen.Add(c)) return;
        Switch(out, c, on);
        for (int n : nested[size_t(c)])
            if (!on || !In(hidden, n)) Walk(seen, n, on, hidden, out);
    }
};

TEST_F(ActivationSetsTest, ManyNestedContextsWithRepeatsSwitchInWalkOrderUpToTheBound) {
    // The fixture's server goes before its replacement is built and registered with the same
    // number. The raw pointer stays valid after the move because `server` then owns the object.
    server.reset();
    auto owned = std::make_unique<OrderServer>(1);
    OrderServer* recorder = owned.get();
    server = std::move(owned);
    server->Register();
    testsupport::ThreadFrameStack threadStack(64u << 10);
    // More contexts than a list holds, each nested in several others and nesting loops back; the
    // last few nest nothing.
    constexpr int kCount = 600, kNesting = 580;
    std::vector<ListContext*> c;
    for (int i = 0; i < kCount; ++i) c.push_back(Context(std::to_string(i).c_str()));
    // Context 0 gets 11, 1 and 0 / 2 = 0, which is itself. Context 9 gets (9 * 37 + 11) % 600 =
    // 344 and 9 / 2 = 4, but not 10, because 9 % 5 is 4.
    for (int i = 0; i < kNesting; ++i) {
        Nest(c[size_t(i)], c[size_t((i * 37 + 11) % kCount)]);
        if (i % 5 != 4) Nest(c[size_t(i)], c[size_t((i + 1) % kCount)]);
        if (i % 3 == 0) Nest(c[size_t(i)], c[size_t(i / 2)]);
    }
    FlushModel model;
    model.active.assign(kCount, false);
    model.nested.resize(kCount);
    // The model reads its nesting back from the real component blocks, so it has the children in
    // the order in which the blocks list them. The labels are the decimal indices given above,
    // which stoi turns back into numbers.
    for (int i = 0; i < kCount; ++i)
        svrForEachComponent(c[size_t(i)]->componentBlocks, [&](svrClient* o, svrServerBase*, uint32_t) {
            model.nested[size_t(i)].push_back(std::stoi(static_cast<ListContext*>(o)->label));
        });

    auto frame = [&](const std::vector<int>& shown, const std::vector<int>& hidden) {
        goActivationSets_BeginFrame();
        for (int i : shown) goActivationSets_AddShown(c[size_t(i)]);
        for (int i : hidden) goActivationSets_AddHidden(c[size_t(i)]);
        recorder->order.clear();
        goActivationSets_Flush();
        EXPECT_EQ(threadStack.stack.offset, 0) << "the flush gives its lists back";
        return recorder->order;
    };
    // 583, 590, 597 and 599 are not below 580 and so nest nothing. 100 and 599 are shown in both
    // frames, so their trees are walked again only because the hidden set changes.
    const std::vector<int> shown1{0, 100, 250, 599}, hidden1{583, 590, 597};
    const std::vector<int> shown2{100, 400, 9, 599}, hidden2{590, 11};
    // Everything starts inactive, so the off list leaves no notes and the result holds activations
    // only.
    std::vector<std::string> expected = model.Flush({}, {}, shown1, hidden1);
    ASSERT_EQ(expected.size(), size_t(kGoActivationFlushCapacity)) << "the bound is reached";
    // The repeats go to the real sets only. The model got each context once, so a match shows that
    // the first mention decides the place.
    EXPECT_EQ(frame({0, 100, 0, 250, 599, 100}, {583, 590, 597, 590}), expected);
    expected = model.Flush(shown1, hidden1, shown2, hidden2);
    ASSERT_GT(expected.size(), 20u);
    EXPECT_EQ(frame(shown2, hidden2), expected) << "a changed hidden set: every shown tree again";
    // 0 is new, 599 stays, and 100, 400 and 9 leave. With the hidden set unchanged, the tree of 0
    // is the only one walked for activation.
    expected = model.Flush(shown2, hidden2, {0, 599}, hidden2);
    EXPECT_EQ(frame({0, 599}, hidden2), expected);

    // The tree walks: every context once, the activation stopping at this frame's hidden ones.
    recorder->order.clear();
    goServer_DeactivateTree(c[7]);
    EXPECT_EQ(recorder->order, model.Walk(7, false, hidden2));
    recorder->order.clear();
    goServer_ActivateTree(c[7]);
    EXPECT_EQ(recorder->order, model.Walk(7, true, hidden2));
}

// The package's context groups: one group under key {1,0,0,0}.
std::vector<svrContextBase*> g_group;
// The hook has no user argument, so the group is a global. The result points into its storage, so
// the vector must not change while a result is in use. Only w0 of the key is looked at.
goContextGroup FindGroup(wadContext*, const Guid& key) {
    if (key.w0 == 1) return {g_group.data(), uint32_t(g_group.size())};
    return {nullptr, 0};
}

TEST_F(ActivationSetsTest, GroupsByKeyFillTheShownOrHiddenSet) {
    goSeamHooks hooks{};
    hooks.contextGroup = FindGroup;
    goSeams_Install(&hooks);
    ListContext* a = Context("a");
    ListContext* b = Context("b");
    // A null in the middle and b twice: the set has to come out as b, a, in order of first
    // mention.
    g_group = {b, nullptr, a, b};
    const Guid group{1, 0, 0, 0}, missing{2, 0, 0, 0};

    goActivationSets_BeginFrame();
    goActivationSets_AddShownByKey(nullptr, missing);
    EXPECT_EQ(goActivationSets_Shown().count, 0u);
    goActivationSets_AddShownByKey(nullptr, group);
    ASSERT_EQ(goActivationSets_Shown().count, 2u) << "null members skipped, each context once";
    EXPECT_EQ(goActivationSets_Shown().At(0), b);
    EXPECT_EQ(goActivationSets_Shown().At(1), a);
    goActivationSets_Flush();
    EXPECT_TRUE(a->IsActive() && b->IsActive());

    goActivationSets_BeginFrame();
    // a is shown directly and hidden through the group, and hiding wins. b goes off both as a
    // leaver and as a hidden context.
    goActivationSets_AddShown(a);
    goActivationSets_AddHiddenByKey(nullptr, group);
    EXPECT_EQ(goActivationSets_Hidden().count, 2u);
    goActivationSets_Flush();
    EXPECT_FALSE(a->IsActive() || b->IsActive()) << "a heavy region hides its group";
    // The hook is removed before the group is emptied; both are global and would otherwise carry
    // over into later tests.
    goSeams_Install(nullptr);
    g_group.clear();
}

} // namespace
