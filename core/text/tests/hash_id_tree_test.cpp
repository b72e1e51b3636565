/*
 * Exercises a red-black tree keyed by 64-bit ids whose nodes live in one global pool and link to
 * each other by 32-bit index, index 0 being a shared black sentinel that ends walks. Since the
 * pool outlives a single tree, the tests compare its live and used counts before and after an
 * operation to find lost nodes. Shape is checked twice, by the recursive Check here and by the
 * library's own consistency walker, which is itself tested on trees broken by hand. Contents are
 * compared with a std::multimap that receives the same operations.
 */
#include "core/system/assert.h"
#include "core/system/consistency.h"
#include "core/text/hash_id_tree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <vector>

namespace {

// Each test gets a fresh global pool over its own block.
class HashIdTreeTest : public testing::Test {
protected:
    void SetUp() override { Init(kHashIdNodePoolByteSize); }
    // Trees are locals of the test body, so their destructors have handed nodes back to the pool
    // before the block is freed here.
    void TearDown() override { std::free(block_); }

    // May be called again inside a test to change the pool's size. The old block goes first, so a
    // tree that still holds nodes at that moment would point into freed memory; on the first call
    // block_ is null and free does nothing. The byte count has to suit aligned_alloc, a multiple
    // of 16.
    void Init(int32_t bytes) {
        std::free(block_);
        block_ = std::aligned_alloc(16, static_cast<size_t>(bytes));
        HashIdNodePool_Init(block_, bytes);
    }

    // The walk ends at the sentinel and not at nullptr, so comparing with nullptr here would never
    // stop it.
    static std::vector<uint64_t> Keys(const HashIdTree& tree) {
        std::vector<uint64_t> keys;
        for (HashIdNode* n = HashIdTree_First(&tree); n != HashIdTree_Nil(); n = HashIdTree_Next(n))
            keys.push_back(n->key);
        return keys;
    }

    // Red-black rules: no red node has a red child, every path has the same number of black
    // nodes, links are consistent and keys are in order. Answers the black height.
    static int Check(uint32_t index, uint32_t parent) {
        // The sentinel counts as one black node. A black root with two red leaves gives 1 for each
        // leaf (1 + 0 for red) and 2 for the root.
        if (index == 0) return 1;
        const HashIdNode* node = HashIdTree_NodeArray() + index;
        EXPECT_EQ(node->parent, parent);
        const HashIdNode* nodes = HashIdTree_NodeArray();
        if (node->left != 0) {
            // Equal keys are accepted on both sides: a tree with duplicates can have an equal key
            // to the left after a rotation, even though it was inserted to the right.
            EXPECT_LE(nodes[node->left].key, node->key);
        }
        if (node->right != 0) {
            EXPECT_GE(nodes[node->right].key, node->key);
        }
        if (node->flags & kHashIdNodeRed) {
            // A missing child is index 0, whose flags are zero, so it reads as black and needs no
            // test of its own.
            EXPECT_FALSE(nodes[node->left].flags & kHashIdNodeRed);
            EXPECT_FALSE(nodes[node->right].flags & kHashIdNodeRed);
        }
        int left = Check(node->left, index);
        int right = Check(node->right, index);
        EXPECT_EQ(left, right);
        return left + ((node->flags & kHashIdNodeRed) ? 0 : 1);
    }
    static void CheckTree(const HashIdTree& tree) {
        const HashIdNode* nil = HashIdTree_Nil();
        // The four fields are ORed together, so one stray bit in one of them fails the check. This
        // runs before the walk because Check relies on the sentinel being black.
        EXPECT_EQ(nil->parent | nil->left | nil->right | nil->flags, 0u) << "the sentinel was written";
        // Two kinds of empty root exist: nullptr in a tree never used or just cleared, and the
        // sentinel after the last node was erased.
        if (tree.root == nullptr || tree.root == nil) return;
        // The distance from the start of the node array is the node's index, and a root must name
        // 0 as its parent.
        Check(static_cast<uint32_t>(tree.root - HashIdTree_NodeArray()), 0);
    }

    void* block_ = nullptr;
};

// Their addresses serve as distinct payloads; the integers are never read.
int g_a, g_b, g_c;

TEST_F(HashIdTreeTest, PoolStartsWithTheSentinelTaken) {
    const FixedBlockPool* pool = HashIdNodePool_Get();
    EXPECT_EQ(pool->capacity, 262144);
    // The sentinel occupies one block from the start, so 262143 remain for entries. The byte size
    // is 262144 * 32 = 0x800000.
    EXPECT_EQ(pool->used, 1);
    EXPECT_EQ(pool->blockSize, 32);
    EXPECT_EQ(HashIdTree_Nil(), HashIdTree_NodeArray());
    EXPECT_EQ(HashIdNodePool_ByteSize(), 0x800000);
}

TEST_F(HashIdTreeTest, NeverUsedTreeIsEmptyAndTakesItsFirstInsertionAsRoot) {
    HashIdTree tree(false);
    EXPECT_EQ(tree.Find(5), nullptr);
    EXPECT_EQ(tree.Count(5), 0);
    // The root is still nullptr here, yet First answers the sentinel, so loops over an unused tree
    // need no special case.
    EXPECT_EQ(HashIdTree_First(&tree), HashIdTree_Nil());
    HashIdNode* node = tree.Insert(&g_a, 5);
    EXPECT_EQ(tree.root, node);
    EXPECT_EQ(node->value, &g_a);
}

TEST_F(HashIdTreeTest, WalksInUnsignedKeyOrder) {
    HashIdTree tree(false);
    // The key with only the top bit set would be negative in a signed comparison and come out
    // first; it has to come last.
    for (uint64_t key : {5ull, 3ull, 8ull, 0x8000000000000000ull, 1ull}) tree.Insert(nullptr, key);
    EXPECT_EQ(Keys(tree), (std::vector<uint64_t>{1, 3, 5, 8, 0x8000000000000000ull}));
    HashIdNode* last = tree.Find(0x8000000000000000ull);
    EXPECT_EQ(HashIdTree_Next(last), HashIdTree_Nil());
    // Stepping on from the sentinel stays there, so going one step too far is harmless.
    EXPECT_EQ(HashIdTree_Next(HashIdTree_Nil()), HashIdTree_Nil());
}

TEST_F(HashIdTreeTest, DuplicateInUniqueTreeIsRefusedAndGivesItsNodeBack) {
    HashIdTree tree(false);
    tree.Insert(&g_a, 5);
    int32_t live = HashIdTree_LiveNodes();
    int32_t used = HashIdNodePool_Get()->used;
    // The refusal must leave both the tree's live count and the pool's used count where they were,
    // and keep the first value.
    EXPECT_EQ(tree.Insert(&g_b, 5), nullptr);
    EXPECT_EQ(HashIdTree_LiveNodes(), live);
    EXPECT_EQ(HashIdNodePool_Get()->used, used);
    EXPECT_GE(HashIdTree_PeakLiveNodes(), live + 1); // the peak may have risen
    EXPECT_EQ(tree.Find(5)->value, &g_a);

    // The lower-level form works on a node the caller has already taken. When it answers false,
    // ownership has not moved, so the caller must free the node or the live count stays one too
    // high.
    HashIdNode* spare = HashIdTree_AllocNode(&tree);
    EXPECT_FALSE(tree.InsertNode(spare, 5)); // stays with the caller
    HashIdTree_FreeNode(spare);
    EXPECT_EQ(HashIdTree_LiveNodes(), live);
}

TEST_F(HashIdTreeTest, DuplicatesKeepInsertionOrder) {
    HashIdTree tree(true);
    tree.Insert(&g_a, 7);
    tree.Insert(&g_b, 7);
    tree.Insert(&g_c, 7);
    // Neighbours on both sides of the run of sevens show that Count and the walk below stop at the
    // right keys.
    tree.Insert(nullptr, 6);
    tree.Insert(nullptr, 9);
    EXPECT_EQ(tree.Count(7), 3);
    EXPECT_EQ(tree.Find(7)->value, &g_a);
    std::vector<void*> values;
    // Find gives the oldest of the equal keys, so walking on from it visits the rest in insertion
    // order. The sentinel test covers the case where the run is the last in the tree.
    for (HashIdNode* n = tree.Find(7); n != HashIdTree_Nil() && n->key == 7; n = HashIdTree_Next(n))
        values.push_back(n->value);
    EXPECT_EQ(values, (std::vector<void*>{&g_a, &g_b, &g_c}));
}

TEST_F(HashIdTreeTest, EraseMovesTheSuccessorsEntryIntoTheErasedNode) {
    HashIdTree tree(false);
    tree.Insert(&g_a, 3);
    HashIdNode* five = tree.Insert(&g_b, 5);
    tree.Insert(&g_c, 8);
    // The case needs a node with two children. Inserting 3, 5, 8 in a row makes the tree rotate,
    // which lifts 5 above the other two.
    ASSERT_EQ(tree.root, five);
    int32_t live = HashIdTree_LiveNodes();
    tree.Erase(five);
    // The node of 5 survives and now holds key 8 with its value, while the node that held 8 is the
    // one released. After an Erase, a saved pointer to the successor is therefore stale, and a
    // pointer to the erased node names another entry.
    EXPECT_EQ(five->key, 8u);
    EXPECT_EQ(five->value, &g_c);
    EXPECT_EQ(tree.Find(8), five);
    EXPECT_EQ(HashIdTree_LiveNodes(), live - 1);
    EXPECT_EQ(Keys(tree), (std::vector<uint64_t>{3, 8}));

    HashIdTree single(false);
    single.Erase(single.Insert(nullptr, 1));
    // Emptying by Erase leaves the sentinel as root, whereas Clear leaves nullptr; code that asks
    // whether a tree is empty has to accept both.
    EXPECT_EQ(single.root, HashIdTree_Nil());
    EXPECT_EQ(HashIdTree_First(&single), HashIdTree_Nil());
}

TEST_F(HashIdTreeTest, NodesCarryTheTreesMarkAndClearReturnsEverything) {
    int32_t used = HashIdNodePool_Get()->used;
    {
        HashIdTree tree(false);
        // The mark is read when a node is inserted, so changing it affects later insertions.
        tree.nodeMark = 1;
        EXPECT_TRUE(tree.Insert(nullptr, 1)->flags & kHashIdNodeMark);
        tree.nodeMark = 0;
        EXPECT_FALSE(tree.Insert(nullptr, 2)->flags & kHashIdNodeMark);
        tree.Clear();
        EXPECT_EQ(tree.root, nullptr);
        EXPECT_EQ(HashIdNodePool_Get()->used, used);
        // A cleared tree can be filled again, and this node is left in place to make the
        // destructor do some work.
        tree.Insert(nullptr, 3);
    } // the destructor gives the last node back
    EXPECT_EQ(HashIdNodePool_Get()->used, used);
}

// Random inserts, finds and erases against std::multimap / std::map, with the red-black rules
// checked as the trees change.
TEST_F(HashIdTreeTest, MatchesStdMapOnRandomOperations) {
    for (bool duplicates : {false, true}) {
        // The seeds are fixed, so a failing step comes back on the next run.
        std::mt19937_64 random(duplicates ? 3 : 2);
        HashIdTree tree(duplicates);
        std::multimap<uint64_t, void*> oracle;
        for (int step = 0; step < 20000; ++step) {
            // Just 1024 different keys are possible, 512 with and 512 without the top bit, so
            // repeats, hits and erases are frequent.
            uint64_t key = random() % 512;
            if (random() % 4 == 0) key |= 0x8000000000000000ull; // unsigned order matters
            // The step number makes the value unique, which shows exactly which insertion an entry
            // came from.
            void* value = reinterpret_cast<void*>(static_cast<uintptr_t>(step + 1));
            switch (random() % 3) {
            case 0: {
                HashIdNode* node = tree.Insert(value, key);
                bool expected = duplicates || oracle.count(key) == 0;
                ASSERT_EQ(node != nullptr, expected);
                // std::multimap puts a new equal key after the existing ones, the same order the
                // tree promises. For the unique tree the condition keeps it free of duplicates.
                if (expected) oracle.emplace(key, value);
                break;
            }
            case 1: {
                HashIdNode* node = tree.Find(key);
                auto it = oracle.find(key);
                ASSERT_EQ(node != nullptr, it != oracle.end());
                if (node != nullptr) {
                    // With duplicates the first equal key in order is the oldest.
                    EXPECT_EQ(node->value, oracle.lower_bound(key)->second);
                    EXPECT_EQ(tree.Count(key), static_cast<int32_t>(oracle.count(key)));
                }
                break;
            }
            default: {
                HashIdNode* node = tree.Find(key);
                if (node == nullptr) break;
                tree.Erase(node);
                // Find returned the oldest equal entry, so the oldest must also leave the oracle,
                // or the two would drift apart.
                oracle.erase(oracle.lower_bound(key));
                break;
            }
            }
            // Walking the whole tree at each step would be slow; this does it 21 times per pass,
            // at steps 0, 997 and so on to 19940.
            if (step % 997 == 0) {
                CheckTree(tree);
                ASSERT_TRUE(HashIdTree_CheckConsistency(&tree)) << "step " << step;
            }
        }
        CheckTree(tree);
        EXPECT_TRUE(HashIdTree_CheckConsistency(&tree));
        std::vector<uint64_t> expected;
        std::vector<void*> expectedValues;
        for (const auto& [key, value] : oracle) {
            expected.push_back(key);
            expectedValues.push_back(value);
        }
        EXPECT_EQ(Keys(tree), expected);
        // Keys alone would not reveal two duplicates that had changed places.
        std::vector<void*> values;
        for (HashIdNode* n = HashIdTree_First(&tree); n != HashIdTree_Nil(); n = HashIdTree_Next(n))
            values.push_back(n->value);
        EXPECT_EQ(values, expectedValues);
        // The live count belongs to no single tree, so it matches the oracle while this is the one
        // tree holding nodes.
        EXPECT_EQ(HashIdTree_LiveNodes(), static_cast<int32_t>(oracle.size()));
        tree.Clear();
    }
}

// The handler is a plain function and cannot capture, so the count lives in a global.
int g_walkerAsserts = 0;
bool CountWalkerAssert(const tb::AssertionReport&) {
    ++g_walkerAsserts;
    return false;
}

// Each break the walker looks for, made by hand in a sound tree and undone again.
TEST_F(HashIdTreeTest, TheWalkerFindsEachKindOfBreak) {
    if (!Consistency_ChecksBuilt()) GTEST_SKIP() << "this build does not walk";
    HashIdTree tree;
    // Gaps of 10 leave room for root->key + 1, a wrong key that no other node has.
    for (uint64_t key = 1; key <= 31; ++key) ASSERT_NE(tree.Insert(nullptr, key * 10), nullptr);
    ASSERT_TRUE(HashIdTree_CheckConsistency(&tree));
    HashIdNode* nodes = HashIdTree_NodeArray();
    HashIdNode* root = tree.root;
    HashIdNode& left = nodes[root->left];
    // A row changes either a 32-bit field or a key, the other pointer being null. The broken
    // values are computed here, while the tree is still sound.
    const struct {
        const char* what;
        uint32_t* field;
        uint32_t value;
        uint64_t* key;
        uint64_t keyValue;
    } breaks[] = {
        {"a parent link", &left.parent, left.left, nullptr, 0},
        {"a key out of order", nullptr, 0, &left.key, root->key + 1},
        {"a red root", &root->flags, root->flags | kHashIdNodeRed, nullptr, 0},
        {"a black node more on one side", &left.flags, left.flags ^ kHashIdNodeRed, nullptr, 0},
    };
    tb::AssertHandler previous = tb::SetAssertHandler(&CountWalkerAssert);
    for (const auto& b : breaks) {
        g_walkerAsserts = 0;
        const uint32_t savedField = b.field != nullptr ? *b.field : 0;
        const uint64_t savedKey = b.key != nullptr ? *b.key : 0;
        if (b.field != nullptr) *b.field = b.value;
        if (b.key != nullptr) *b.key = b.keyValue;
        EXPECT_FALSE(HashIdTree_CheckConsistency(&tree)) << b.what;
        // One break must give one report, not a further one for each node above it.
        EXPECT_EQ(g_walkerAsserts, 1) << b.what;
        // Undone before the next row, so that a report can come from that row's break alone.
        if (b.field != nullptr) *b.field = savedField;
        if (b.key != nullptr) *b.key = savedKey;
    }
    // The handler is global; left in place, it would swallow assertions of later tests.
    tb::SetAssertHandler(previous);
    EXPECT_TRUE(HashIdTree_CheckConsistency(&tree));
    tree.Clear();
}

TEST_F(HashIdTreeTest, FullPoolHoldsItsCapacityThenEndsTheProgramWithTheCounts) {
    // Must come before the tree is made, because it replaces the pool that SetUp built.
    Init(32 * 9); // the sentinel and 8 entries
    HashIdTree tree(false);
    for (uint64_t key = 0; key < 8; ++key) ASSERT_NE(tree.Insert(nullptr, key), nullptr);
    // The death test runs its statement in a child process, so here the tree still has its 8 nodes
    // and can be cleared.
    EXPECT_DEATH(tree.Insert(nullptr, 99), "node pool exhausted: 9 of 9 nodes used");
    tree.Clear();
}

} // namespace
