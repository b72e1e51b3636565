// Activation sets: the flush's diff against last frame, the hidden set forcing a full recheck,
// nested contexts, block sizing and the bounded flush lists.
#include "core/memory/allocator_interface.h"
#include "framework/server/svr_client_block.h"
#include "framework/server/tests/svr_test_support.h"
#include "gameobjects/go_activation_sets.h"
#include "gameobjects/seams.h"

#include <cstdlib>

namespace {

using svrtest::ListContext;
using svrtest::ListServer;

// Frame memory for the sets: freed when the test ends.
class KeepingAllocator : public tb::AllocatorInterface {
public:
    ~KeepingAllocator() {
        for (void* p : blocks) std::free(p);
    }
    void* Allocate(uint32_t size, uint32_t alignment, const char*) override {
        // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded
        // up: 20 bytes at alignment 16 become (20 + 15) / 16 * 16 = 32.
        blocks.push_back(std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment));
        return blocks.back();
    }
    // Does nothing, so memory of earlier frames stays readable during the test and the destructor
    // frees each block exactly once.
    void Free(void*) override {}
    std::vector<void*> blocks;
};

class ActivationSetsTest : public svrtest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        server = std::make_unique<ListServer>(1);
        server->Register();
        goActivationSets_Init(&frames);
    }
    void TearDown() override {
        // The loop reads the contexts, so it has to run before the server that made them is reset.
        for (ListContext* c : made) Mem_FreeChain(&c->componentBlocks);
        server.reset();
        FrameworkTest::TearDown();
    }
    ListContext* Context(const char* label) {
        made.push_back(server->MakeContext(label));
        return made.back();
    }
    // ASSERT_TRUE returns from this helper only; after a failure the calling test still runs on.
    static void Nest(ListContext* parent, ListContext* child) {
        ASSERT_TRUE(svrAddComponent(&parent->componentBlocks, child));
    }
    // Runs one whole frame in the order the sets need: begin, fill both sets, flush. The events
    // are cleared just before the flush, so those recorded afterwards come from it and not from
    // the set-up.
    void Frame(std::initializer_list<ListContext*> shown, std::initializer_list<ListContext*> hidden = {}) {
        goActivationSets_BeginFrame();
        for (ListContext* c : shown) goActivationSets_AddShown(c);
        for (ListContext* c : hidden) goActivationSets_AddHidden(c);
        svrtest::Events().clear();
        goActivationSets_Flush();
    }

    // Changes a context behind the back of the sets. Their record of the last frame then disagrees
    // with the real state, which shows whether a flush goes by its diff or rechecks the context.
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
    Switch(a, true);
    // a was in the last frame's shown set and is missing from this one, so the diff treats it as a
    // leaver; b is the newcomer.
    Frame({b});
    EXPECT_FALSE(a->IsActive()) << "no longer shown";
    EXPECT_TRUE(b->IsActive());
    Frame({a, b}, {a});
    EXPECT_FALSE(a->IsActive()) << "shown and hidden ends inactive";
    Switch(b, false);
    // The hidden set goes from {a} to empty. b was shown in both frames and would be passed over
    // by the plain diff, as a was in the second frame, but the change forces a recheck that turns
    // it on again.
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
    // The tree is root over kept and hidden, with deep below kept. Only root is shown, so the
    // other contexts can become active through nesting alone.
    Frame({root}, {hidden});
    EXPECT_TRUE(root->IsActive());
    EXPECT_TRUE(kept->IsActive());
    EXPECT_TRUE(deep->IsActive());
    EXPECT_FALSE(hidden->IsActive());
    Frame({}, {kept});
    EXPECT_FALSE(kept->IsActive());
    EXPECT_FALSE(deep->IsActive()) << "nested in a hidden context";
    // The tree calls work at once, without a frame or a flush. They reach hidden through root's
    // components, although no frame has shown it.
    goServer_ActivateTree(root);
    EXPECT_TRUE(root->IsActive() && hidden->IsActive());
    goServer_DeactivateTree(root);
    EXPECT_FALSE(root->IsActive() || kept->IsActive() || deep->IsActive() || hidden->IsActive());
}

TEST_F(ActivationSetsTest, BlocksAreSizedToLastFrameAndFlushListsAreBounded) {
    std::vector<ListContext*> many;
    for (int i = 0; i < 20; ++i) many.push_back(Context("m"));
    goActivationSets_BeginFrame();
    for (ListContext* c : many) goActivationSets_AddShown(c);
    goActivationSets_AddShown(many[3]); // once only
    EXPECT_EQ(goActivationSets_Shown().count, 20u);
    // With no earlier frame to go by, the first block holds 8, so the 20 contexts need further
    // blocks. The next frame sizes its first block to those 20.
    EXPECT_EQ(goActivationSets_Shown().FirstBlockCapacity(), 8u);
    goActivationSets_BeginFrame();
    goActivationSets_AddShown(many[0]);
    EXPECT_EQ(goActivationSets_Shown().FirstBlockCapacity(), 20u);

    for (int i = 0; i < kGoActivationFlushCapacity + 10; ++i) many.push_back(Context("n"));
    // many now holds capacity + 30 contexts. Even if many[0], shown in the frame before, does not
    // count as new, capacity + 29 newcomers are left, enough to overrun the flush list.
    goActivationSets_BeginFrame();
    for (ListContext* c : many) goActivationSets_AddShown(c);
    goActivationSets_Flush();
    int active = 0;
    for (ListContext* c : many) active += c->IsActive() ? 1 : 0;
    EXPECT_EQ(active, kGoActivationFlushCapacity) << "the rest is refused, not written past the list";
}

// The package's context groups: one group under key {1,0,0,0}.
std::vector<svrContextBase*> g_group;
// The result points into g_group's own storage, so the vector must not change while a group is in
// use. An unknown key gives a count of 0.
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
    // The null and the repeated b should both drop out, which leaves b, a in the order of first
    // appearance.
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
    goActivationSets_AddShown(a);
    // Both contexts are active from the flush before. a is now shown and hidden and b is only
    // hidden, and both must end inactive.
    goActivationSets_AddHiddenByKey(nullptr, group);
    EXPECT_EQ(goActivationSets_Hidden().count, 2u);
    goActivationSets_Flush();
    EXPECT_FALSE(a->IsActive() || b->IsActive()) << "a heavy region hides its group";
    // The hooks and g_group are global and outlive the test, so both are reset for the next one.
    goSeams_Install(nullptr);
    g_group.clear();
}

} // namespace
