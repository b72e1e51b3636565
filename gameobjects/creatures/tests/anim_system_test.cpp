// The animation-system component over a recording blend tree: counted references, the teardown
// order, the main progress, its class pool; and the pooled pointer lists.
#include "gameobjects/creatures/go_anim_system.h"

#include "core/memory/mem_pool.h"
#include "gameobjects/creatures/support_seams.h"
#include "gameobjects/creatures/tests/creature_test_support.h"

#include <map>
#include <set>

namespace {

using namespace gotest;

// Raw aligned storage: going out of scope runs no destructor on T, so a test can end the object
// itself with Destroy and nothing ends it a second time.
template <class T> struct Placed { alignas(T) unsigned char bytes[sizeof(T)]; };

// Collects node addresses by walking the circular list until it is back at the embedded head,
// which is not a pooled node and is left out. A set is used because the order in which the pool
// returns nodes does not matter to the tests.
std::set<PooledListNode*> NodesOf(PtrList* list) {
    std::set<PooledListNode*> nodes;
    for (PooledListNode* n = list->head.next; n != &list->head; n = n->next) nodes.insert(n);
    return nodes;
}

/// The next n nodes the pool hands out (given back afterwards): freed nodes come first.
std::set<PooledListNode*> TakeNodes(int n) {
    std::vector<PooledListNode*> taken;
    // All n nodes are taken before one is given back. Freeing inside this loop could hand out the
    // same node each time, and the set would hold fewer than n.
    for (int i = 0; i < n; ++i) taken.push_back(PtrList_AllocNode());
    for (PooledListNode* node : taken) PtrList_FreeNode(node);
    return {taken.begin(), taken.end()};
}

// A blend tree of the doubles: nodes with at most one counted reference each, as the animation
// layer keeps them.
struct Node {
    const char* name;
    Node* player = nullptr; // its first player, itself for a player
    float time = 0.0f;
    float duration = 0.0f;
};
// The record behind the opaque goCountedRef pointers; Of and As cast between the two types, so
// this layout stays known to the tests alone.
struct CountedRef {
    Node* target;
    int32_t count;
};

// Kept as one static instance because the access functions below are captureless lambdas and have
// no other way to reach the test's state.
struct Tree {
    std::vector<std::string> calls;
    std::map<Node*, CountedRef*> refs; // live references by node
    int32_t freed = 0;

    static Tree& Current() {
        static Tree tree;
        return tree;
    }
    static CountedRef* Of(goCountedRef* ref) { return reinterpret_cast<CountedRef*>(ref); }
    static goCountedRef* As(CountedRef* ref) { return reinterpret_cast<goCountedRef*>(ref); }

    static const goAnimNodeAccess& Access() {
        static const goAnimNodeAccess access{
            [](void* node) {
                // operator[] adds a null entry for a node not seen before, and the reference lets
                // the new record be stored straight into the map. The record starts at 0 and is
                // raised to 1 below; taking the same node again returns the same record at 2.
                CountedRef*& ref = Current().refs[static_cast<Node*>(node)];
                if (ref == nullptr) ref = new CountedRef{static_cast<Node*>(node), 0};
                ++ref->count;
                return As(ref);
            },
            [](goCountedRef* ref) { ++Of(ref)->count; },
            [](goCountedRef* ref) {
                CountedRef* r = Of(ref);
                // With other holders left, the release ends here. The last one logs the name and
                // erases the map entry before the delete, since both steps read the target from
                // the record.
                if (--r->count > 0) return;
                Current().calls.push_back(std::string("free ") + r->target->name);
                Current().refs.erase(r->target);
                ++Current().freed;
                delete r;
            },
            [](const goCountedRef* ref) -> void* { return reinterpret_cast<const CountedRef*>(ref)->target; },
            [](void* node) -> void* { return static_cast<Node*>(node)->player; },
            [](void* player) {
                Current().calls.push_back(std::string("stop ") + static_cast<Node*>(player)->name);
            },
            [](void* node, float* time, float* duration) {
                const auto* n = static_cast<Node*>(node);
                // A node answers just when it is its own player. A blend node that points at
                // another player returns false and leaves both outputs unwritten.
                if (n->player != n) return false;
                *time = n->time;
                *duration = n->duration;
                return true;
            },
        };
        return access;
    }
    // Looks up with find, because operator[] would insert a null entry and the check in TearDown
    // would then report a reference that was never taken.
    int32_t CountOf(Node* node) const {
        auto found = refs.find(node);
        return found != refs.end() ? found->second->count : 0;
    }
};

class AnimSystemTest : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        // The map holds raw pointers, so records left behind by a test that failed must be deleted
        // before the tree is replaced, or they would leak.
        for (auto& [node, ref] : Tree::Current().refs) delete ref;
        Tree::Current() = Tree{};
        goAnimNodeAccess_Install(&Tree::Access());
        goSupportSeamHooks hooks{};
        hooks.animSystemProcess = [](tAnimSystem*) { Tree::Current().calls.push_back("process"); };
        goSupportSeams_Install(&hooks);
    }
    void TearDown() override {
        goSupportSeams_Install(nullptr);
        goAnimNodeAccess_Install(nullptr);
        // The test body's locals are gone by now, so a component on the stack has already given
        // back what it held; an entry still here is a count that was not returned.
        EXPECT_TRUE(Tree::Current().refs.empty()) << "every reference released";
        CreatureWorld::TearDown();
    }
    Tree& tree() { return Tree::Current(); }
};

TEST_F(AnimSystemTest, TheSameNodeKeepsOneCountedReference) {
    Node walk{"walk"}, run{"run"};
    walk.player = &walk;
    run.player = &run;
    // Declared after the nodes and so destroyed before them: its last release still reads the name
    // of the node it holds.
    tAnimSystem system(nullptr);
    system.SetCurrentRef(&walk);
    // Taking the held node again raises its count from 1 to 2, so the setter has to give one back
    // even though the reference does not change.
    system.SetCurrentRef(&walk);
    EXPECT_EQ(tree().CountOf(&walk), 1) << "the temporary count is dropped";
    system.SetSecondaryRef(&walk);
    EXPECT_EQ(tree().CountOf(&walk), 2) << "one record, one count per holder";
    EXPECT_EQ(system.currentRef, system.secondaryRef);

    system.SetCurrentRef(&run);
    EXPECT_EQ(tree().CountOf(&walk), 1);
    EXPECT_EQ(tree().CountOf(&run), 1);
    // Walk went from 2 to 1 when the current reference moved to run, and this drops it to 0, which
    // is why "free walk" is logged here and not earlier.
    system.SetSecondaryRef(nullptr);
    EXPECT_EQ(system.secondaryRef, nullptr);
    EXPECT_EQ(tree().calls, (std::vector<std::string>{"free walk"}));
    system.SetSecondaryRef(nullptr); // nothing held: nothing released
    EXPECT_EQ(tree().freed, 1);
}

TEST_F(AnimSystemTest, TeardownLeavesItsClientStopsThePlayerAndReleasesSecondaryThenCurrent) {
    Node blend{"blend"}, clip{"clip"}, idle{"idle"};
    blend.player = &clip; // the current node is a blend node whose first player is the clip
    clip.player = &clip;
    idle.player = &idle;
    anmClientProcessCallback* field = nullptr;
    Placed<tAnimSystem> block;
    auto* system = new (block.bytes) tAnimSystem(nullptr);
    system->AttachTo(&field);
    EXPECT_EQ(field, system);
    system->Process(nullptr);
    system->SetCurrentRef(&blend);
    system->SetSecondaryRef(&idle);
    int items[3] = {};
    for (int& item : items) ASSERT_TRUE(PtrList_PushBack(&system->extras, &item));
    // Recorded before the teardown, because the list can't be walked once its owner is destroyed.
    const std::set<PooledListNode*> taken = NodesOf(&system->extras);

    // The storage is on the stack, so the in-place flag has to win over the free flag; handing
    // this block to an allocator would corrupt it.
    tAnimSystem::Destroy(system, kGoDestroyFree | kGoDestroyInPlace); // in memory it does not own
    EXPECT_EQ(field, nullptr);
    // The stop goes to the clip, found through the blend node, although the clip itself was never
    // referenced. The references follow: secondary (idle) first, then current (blend).
    EXPECT_EQ(tree().calls, (std::vector<std::string>{"process", "stop clip", "free idle", "free blend"}));
    EXPECT_EQ(TakeNodes(3), taken) << "the list's nodes went back to the pool";

    // A node without a player is only released; a client handed on keeps its newer component.
    tree().calls.clear();
    Node plain{"plain"};
    Placed<tAnimSystem> olderBlock;
    auto* older = new (olderBlock.bytes) tAnimSystem(nullptr);
    tAnimSystem newer(nullptr);
    older->AttachTo(&field);
    // Overwrites the field that the older component attached to. The older one's teardown may
    // therefore clear the field just when it still points at itself.
    newer.AttachTo(&field);
    older->SetCurrentRef(&plain);
    tAnimSystem::Destroy(older, kGoDestroyInPlace);
    EXPECT_EQ(tree().calls, (std::vector<std::string>{"free plain"}));
    EXPECT_EQ(field, &newer);
}

TEST_F(AnimSystemTest, MainProgressIsThePlayedFractionOfTheCurrentClip) {
    Node player{"player"}, blend{"blend"};
    player.player = &player;
    player.time = 0.5f;
    player.duration = 2.0f;
    blend.player = &player;
    tAnimSystem system(nullptr);
    EXPECT_EQ(system.GetMainProgress(), 1.0f) << "no player";
    system.SetCurrentRef(&blend);
    // The held node is the blend, and the time query refuses a node that is not its own player, so
    // having a player behind it is not enough.
    EXPECT_EQ(system.GetMainProgress(), 1.0f) << "the reference names no player";
    system.SetCurrentRef(&player);
    // 0.5 seconds played of 2.0 gives 0.25.
    EXPECT_EQ(system.GetMainProgress(), 0.25f);
    player.duration = 0.0f;
    EXPECT_EQ(system.GetMainProgress(), 1.0f) << "a clip of no length";

    player.duration = 4.0f;
    // Capturing copies the current animation, 7, into both requested and previous, drops the
    // pending 9 to -1, and stores the fraction 0.5 / 4.0 = 0.125.
    system.currentAnimation = 7;
    system.pendingAnimation = 9;
    system.CaptureProgress();
    EXPECT_EQ(system.pendingAnimation, -1);
    EXPECT_EQ(system.requestedAnimation, 7);
    EXPECT_EQ(system.previousAnimation, 7);
    EXPECT_EQ(system.startFraction, 0.125f);
    system.SetCurrentRef(nullptr);
}

TEST_F(AnimSystemTest, WithoutTheAnimationLayerNothingIsHeld) {
    // With no access table there is nothing to count with, so the setter must leave the reference
    // null instead of keeping a bare node pointer.
    goAnimNodeAccess_Install(nullptr);
    Node node{"node"};
    node.player = &node;
    tAnimSystem system(nullptr);
    system.SetCurrentRef(&node);
    EXPECT_EQ(system.currentRef, nullptr);
    EXPECT_EQ(system.GetMainProgress(), 1.0f);
}

TEST_F(AnimSystemTest, ComponentsComeFromTheirClassPool) {
    ASSERT_TRUE(NamedPool_Register(&tAnimSystem::s_kind, "tAnimSystem", 16, sizeof(tAnimSystem)));
    NamedPoolRegistry_Build();
    Pools({"tAnimSystem"}, 2);
    Current current(wad);
    auto* first = new tAnimSystem(nullptr);
    auto* second = new tAnimSystem(nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(Mem_PoolOwns(PoolOf(tAnimSystem::s_kind), first));
    tAnimSystem::Destroy(first, kGoDestroyFree);
    // The pool hands out the block freed last, so the address of the first component comes back.
    auto* again = new tAnimSystem(nullptr);
    EXPECT_EQ(again, first) << "freed into the pool it came from";
    tAnimSystem::Destroy(second, kGoDestroyFree | kGoDestroyInPlace);
    auto* third = new tAnimSystem(nullptr);
    EXPECT_NE(third, second) << "destroyed in place: its block stays taken";
    // The object in this block has already been destroyed in place, so just the memory is returned
    // here.
    tAnimSystem_Free(second);
    auto* fourth = new tAnimSystem(nullptr);
    EXPECT_EQ(fourth, second) << "the block is back in its pool";
    // Again is the same address as first, and fourth the same as second, so naming those as well
    // would destroy two components twice.
    for (tAnimSystem* system : {again, third, fourth}) tAnimSystem::Destroy(system, kGoDestroyFree);
}

TEST(PtrList, PushFindRemoveAndClearOverTheGlobalNodePool) {
    // This test has no fixture, so it starts the memory system that the node pool needs by itself.
    svrtest::StartMemory();
    PtrList list;
    PtrList_Init(&list);
    PtrList_Clear(&list);
    EXPECT_EQ(list.head.next, &list.head) << "an empty list cleared still points at itself";
    EXPECT_EQ(list.head.prev, &list.head);

    int a = 0, b = 0, c = 0;
    // b goes in twice to show that find and remove act on the first match: a, b, c, b becomes a,
    // c, b after the removal, and c, b once a is unlinked.
    for (int* item : {&a, &b, &c, &b}) ASSERT_TRUE(PtrList_PushBack(&list, item));
    EXPECT_EQ(PtrList_Count(&list), 4);
    EXPECT_EQ(PtrList_Find(&list, &b), list.head.next->next) << "the first node that holds it";
    EXPECT_EQ(PtrList_Find(&list, &list), nullptr);
    PtrList_RemoveItem(&list, &b);
    PtrList_RemoveItem(&list, &list); // absent: nothing changes
    PtrList_Unlink(PtrList_Find(&list, &a));
    std::vector<void*> items;
    for (PtrListIter it = PtrListIter_Init(&list); PtrListIter_NotEnd(&it); PtrListIter_Next(&it))
        items.push_back(PtrListIter_Item(&it));
    EXPECT_EQ(items, (std::vector<void*>{&c, &b}));
    const std::set<PooledListNode*> left = NodesOf(&list);
    PtrList_Clear(&list);
    EXPECT_TRUE(PtrList_IsEmpty(&list));
    EXPECT_EQ(list.head.prev, &list.head);
    EXPECT_EQ(TakeNodes(2), left);

    // The pool has just taken back used nodes and hands freed ones out first, so null fields here
    // mean that old links and values do not survive reuse.
    PooledListNode* loose = PtrList_AllocNode();
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->next, nullptr) << "zeroed";
    EXPECT_EQ(loose->value, nullptr);
    PtrList_FreeNode(loose);
}

} // namespace
