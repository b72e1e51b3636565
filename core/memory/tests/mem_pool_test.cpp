/*
 * Checks pools of fixed-size blocks that live in a 4 MB zone, then what is built on them: an
 * allocator adapter, placement new, pooled lists and pool sets. A pool starts with an initial run
 * and, if allowed, grows by chunks; in mode 0 these come from the zone, in mode 1 from the shared
 * dynamic chunks, which the zone lists in borrowedChunks until the pool is destroyed or the zone
 * reset. Free blocks and growth chunks are linked through their own first word, and some tests
 * walk those links directly. The package hook is global state, so tests that set it clear it
 * again.
 */
#include "core/memory/allocator_interface.h"
#include "core/memory/global_operators.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/memory/pooled_list.h"
#include "core/memory/tests/memory_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

class PoolTest : public testing::Test {
protected:
    void SetUp() override {
        memtest::StartSmallMemory();
        ASSERT_TRUE(space_.ok());
        zone_ = Mem_CreateHeap(space_.At(0), 4 << 20, "pools", nullptr);
        ASSERT_NE(zone_, nullptr);
    }
    void TearDown() override { Mem_DestroyHeap(zone_); }
    memtest::Reservation space_{4 << 20, true};
    HeapZone* zone_ = nullptr;
};

TEST_F(PoolTest, BlockSizesRoundToTheAlignmentAndChunkModeFillsA64KChunk) {
    // The arguments after the zone are block size, initial count, growth count, alignment, shared
    // and chunk mode. A size of 20 at alignment 16 becomes 32, and a growth count of 0 in chunk
    // mode is replaced by what fits in 64 KB less 32 bytes.
    MemPool* pool = Mem_CreatePool(zone_, 20, 4, 0, 16, 0, 1);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->tag, kPoolTagLive);
    EXPECT_EQ(pool->blockSize, 32u);
    EXPECT_EQ(pool->growthCount, (65536u - 32u) / 32u); // 2,047
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    Mem_PoolInitialRun(pool, &start, &end);
    EXPECT_EQ(end - start, 4 * 32);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(start) % 16, 0u);
    Mem_DestroyPool(pool);
}

TEST_F(PoolTest, APoolWithoutGrowthRunsDryAndRecovers) {
    MemPool* pool = Mem_CreatePool(zone_, 48, 3, 0, 8, 0, 0);
    void* blocks[3];
    for (void*& b : blocks) ASSERT_NE(b = Mem_PoolAlloc(pool), nullptr);
    EXPECT_EQ(Mem_PoolAlloc(pool), nullptr);
    Mem_PoolFree(pool, blocks[1]);
    EXPECT_EQ(Mem_PoolAlloc(pool), blocks[1]);
    Mem_DestroyPool(pool);
}

TEST_F(PoolTest, GrowthChunksComeFromTheZoneOrTheDynamicChunksAndAreReused) {
    for (int mode : {0, 1}) {
        MemPool* pool = Mem_CreatePool(zone_, 64, 8, 16, 16, 1, mode);
        ASSERT_NE(pool, nullptr);
        uint32_t chunksFree = 0;
        std::vector<void*> blocks;
        std::set<void*> distinct;
        // Past the initial 8, mode 0 needs (200 - 8) / 16 = 12 growths. A 64 KB chunk holds at
        // most 1,024 blocks of 64 bytes, so 2,500 blocks need at least three.
        const int count = mode == 1 ? 2500 : 200; // several growth chunks either way
        for (int i = 0; i < count; ++i) {
            void* b = Mem_PoolAlloc(pool);
            ASSERT_NE(b, nullptr);
            EXPECT_TRUE(Mem_PoolOwns(pool, b));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
            blocks.push_back(b);
            distinct.insert(b);
        }
        EXPECT_EQ(distinct.size(), blocks.size());
        if (mode == 1) {
            // An empty list's head points at itself, so this says that at least one chunk is on
            // loan.
            EXPECT_NE(zone_->borrowedChunks.next, &zone_->borrowedChunks);
        }
        EXPECT_TRUE(Mem_PoolCheckConsistency(pool));
        std::shuffle(blocks.begin(), blocks.end(), std::mt19937(3));
        for (void* b : blocks) Mem_PoolFree(pool, b);
        EXPECT_TRUE(Mem_PoolCheckConsistency(pool));
        // Freed blocks come back before any new chunk is taken.
        std::set<void*> again;
        for (int i = 0; i < count; ++i) again.insert(Mem_PoolAlloc(pool));
        // Equal sets need more than no loss: the pool can hold spare blocks that were not handed
        // out the first time, so the freed ones must be taken first.
        EXPECT_EQ(again, distinct);
        for (void* b : again) Mem_PoolFree(pool, b);
        Mem_DestroyPool(pool);
        EXPECT_EQ(zone_->borrowedChunks.next, &zone_->borrowedChunks);
        EXPECT_EQ(Mem_GetHeapFree(zone_, 0, &chunksFree), 4u << 20);
    }
}

// Threads that all find a shared pool empty at once grow it together: each block goes to one
// thread only, and every block comes back.
TEST_F(PoolTest, ThreadsAllocatingFromAnExhaustedSharedPoolGetBlocksOfTheirOwn) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 400;
    constexpr uint32_t kBlock = 48;
    for (int mode : {0, 1}) {
        // There is no initial run, so the first allocation already has to grow the pool. With 4
        // blocks a growth in mode 0, 3,200 blocks held at once would take 800 growths, which gives
        // the threads many chances to meet in one.
        MemPool* pool = Mem_CreatePool(zone_, kBlock, 0, 4, 16, 1, mode);
        ASSERT_NE(pool, nullptr);
        std::vector<std::vector<uint8_t*>> taken(kThreads);
        for (int round = 0; round < 3; ++round) {
            std::atomic<int> waiting{kThreads};
            std::atomic<int> failures{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&, t] {
                    std::vector<uint8_t*>& mine = taken[t];
                    waiting.fetch_sub(1);
                    // Spins until the last thread has arrived, so the allocations start together.
                    while (waiting.load() > 0) {
                    }
                    for (int i = 0; i < kPerThread; ++i) {
                        auto* block = static_cast<uint8_t*>(Mem_PoolAlloc(pool));
                        if (block == nullptr) {
                            failures.fetch_add(1);
                            continue;
                        }
                        // Marks run from 1 to 8 and fill the whole block, including the first
                        // word, which held the free-list link.
                        std::memset(block, t + 1, kBlock);
                        mine.push_back(block);
                    }
                    // A block handed to two threads holds the other one's mark by now.
                    for (uint8_t* block : mine)
                        for (uint32_t b = 0; b < kBlock; ++b)
                            if (block[b] != t + 1) {
                                failures.fetch_add(1);
                                break;
                            }
                    // The blocks go back only after the check: a free overwrites the first word
                    // with a link and lets another thread take the block.
                    for (uint8_t* block : mine) Mem_PoolFree(pool, block);
                    mine.clear();
                });
            }
            for (std::thread& thread : threads) thread.join();
            EXPECT_EQ(failures.load(), 0) << "mode " << mode << " round " << round;
            EXPECT_TRUE(Mem_PoolCheckConsistency(pool)) << "mode " << mode << " round " << round;
        }
        // What the threads gave back is every block of every growth chunk, each once.
        size_t chunks = 0;
        for (void* link = pool->chunkList; link != nullptr; link = *static_cast<void**>(link)) ++chunks;
        std::set<void*> distinct;
        size_t count = 0;
        // The bound ends the walk if a block freed twice has closed the list into a ring; the
        // count then exceeds the number of distinct blocks.
        for (void* b = pool->freeList; b != nullptr && count <= 100000; b = *static_cast<void**>(b), ++count) {
            EXPECT_TRUE(Mem_PoolOwns(pool, b));
            distinct.insert(b);
        }
        EXPECT_EQ(distinct.size(), count) << "mode " << mode << ": a block on the free list twice";
        // The pool was made without an initial run, so growth chunks account for the whole list:
        // 800 chunks of 4 would mean 3,200 blocks.
        EXPECT_EQ(count, chunks * pool->growthCount) << "mode " << mode << ": blocks lost";
        Mem_DestroyPool(pool);
        EXPECT_EQ(zone_->borrowedChunks.next, &zone_->borrowedChunks);
    }
}

TEST_F(PoolTest, AResetZoneReturnsTheChunksItsPoolsBorrowed) {
    MemPool* chunks = Mem_GetDynamicPoolChunks();
    ASSERT_NE(chunks, nullptr);
    // The dynamic chunks are themselves blocks of a pool, so the free ones can be counted along
    // its free list.
    auto freeChunks = [&] {
        int n = 0;
        for (void* b = chunks->freeList; b != nullptr; b = *static_cast<void**>(b)) ++n;
        return n;
    };
    const int before = freeChunks();
    MemPool* pool = Mem_CreatePool(zone_, 100, 0, 0, 8, 1, 1);
    // 100 bytes round up to 104, and (65,536 - 32) / 104 gives 629 blocks a chunk. Two chunks hold
    // 1,258, short of 1,500, so a third is borrowed.
    for (int i = 0; i < 1500; ++i) ASSERT_NE(Mem_PoolAlloc(pool), nullptr);
    EXPECT_EQ(freeChunks(), before - 3); // 629 blocks of 104 bytes a chunk
    // The reset alone returns the chunks. The pool is not used or destroyed afterwards, as its
    // blocks lie in chunks that are now free for others.
    Mem_ResetHeap(zone_);
    EXPECT_EQ(freeChunks(), before);
}

TEST_F(PoolTest, PoolAllocatorHandsOutOneBlockWhateverIsAsked) {
    MemPool* pool = Mem_CreatePool(zone_, 40, 2, 0, 8, 0, 0);
    PoolAllocator allocator(pool);
    tb::AllocatorInterface& any = allocator;
    // Size and alignment do not choose the block: 100 bytes are asked for and a 40-byte block
    // comes back. Callers must not write more than the pool's block size.
    void* a = any.Allocate(100, 64, "tag");
    void* b = any.Allocate(1, 1, nullptr);
    EXPECT_TRUE(a && b);
    EXPECT_TRUE(any.CanFree());
    EXPECT_EQ(any.Allocate(8, 8, nullptr), nullptr);
    any.Free(a);
    EXPECT_EQ(any.Allocate(8, 8, nullptr), a);
    Mem_DestroyPool(pool);
}

struct Throws {
    explicit Throws(bool fail) {
        if (fail) throw std::runtime_error("constructor");
    }
};

TEST_F(PoolTest, AThrowingConstructorGivesItsBlockBack) {
    // sizeof(Throws) is 1, rounded up to 8 by the alignment, which is room for the free-list link.
    MemPool* pool = Mem_CreatePool(zone_, sizeof(Throws), 1, 0, 8, 0, 0);
    // When the constructor throws, the language calls the placement delete that matches new
    // (pool). Without one the single block would be lost and the next allocation would find the
    // pool dry.
    EXPECT_THROW(new (pool) Throws(true), std::runtime_error);
    Throws* made = new (pool) Throws(false); // the one block is free again
    ASSERT_NE(made, nullptr);
    made->~Throws();
    Mem_PoolFree(pool, made);
    Mem_DestroyPool(pool);
}

TEST_F(PoolTest, PooledListsTakeNodesFromTheirOwnPool) {
    MemPool* nodes = Mem_CreatePool(zone_, sizeof(PooledListNode), 4, 4, 8, 0, 0);
    Mem_SetPackageListNodePoolHook(nullptr);
    PooledListHead* list = nullptr;
    int values[10];
    for (int& v : values) ASSERT_TRUE(PooledList::PushBackLazy(&list, &v));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(PooledList::PoolOf(list), Mem_GetGlobalListNodePool());
    int n = 0;
    for (PooledListNode* node = list->next; node != list; node = node->next)
        EXPECT_EQ(node->value, &values[n++]);
    EXPECT_EQ(n, 10);
    PooledList::Destroy(&list);
    EXPECT_EQ(list, nullptr);

    // A loading package's pool serves lists made while it loads, and keeps serving them after.
    static MemPool* s_package = nullptr;
    // Assigned apart from the declaration, since a static's initialiser runs only once per process
    // while the pool is new in each run of the test. It is static because the hook's lambda
    // captures nothing.
    s_package = nodes;
    Mem_SetPackageListNodePoolHook([] { return s_package; });
    PooledListHead* packageList = nullptr;
    ASSERT_TRUE(PooledList::PushBackLazy(&packageList, &values[0]));
    Mem_SetPackageListNodePoolHook(nullptr);
    // The hook is gone, yet this node comes from the package pool: the list keeps to the pool its
    // head was made from.
    ASSERT_TRUE(PooledList::PushBack(packageList, &values[1]));
    EXPECT_TRUE(Mem_PoolOwns(nodes, packageList));
    EXPECT_TRUE(Mem_PoolOwns(nodes, packageList->prev));
    PooledList::FreeAll(packageList);
    // FreeAll returns the nodes and keeps the head as an empty ring; Destroy below gives back the
    // head too.
    EXPECT_EQ(packageList->next, packageList);
    PooledList::Destroy(&packageList);
    // Every node of the package pool is back: 4 initial + 4 grown blocks.
    std::set<void*> all;
    for (int i = 0; i < 8; ++i) all.insert(Mem_PoolAlloc(nodes));
    EXPECT_EQ(all.size(), 8u);
    Mem_DestroyPool(nodes);
}

TEST_F(PoolTest, StringListsTakeGlobalNodesInOrderAndCountWithoutTheHead) {
    ASSERT_NE(Mem_GetGlobalListNodePool(), nullptr);
    MemPool* package = Mem_CreatePool(zone_, sizeof(PooledListNode), 4, 4, 8, 0, 0);
    static MemPool* s_package = nullptr;
    s_package = package;
    // A package is loading, yet a string list keeps to the global pool.
    Mem_SetPackageListNodePoolHook([] { return s_package; });
    // This head is a local, not a pool block, so the list is emptied with FreeAll and not ended
    // with Destroy.
    PooledListHead list;
    PooledList::InitList(&list);
    EXPECT_EQ(PooledList::First(&list), &list);
    EXPECT_EQ(PooledList::CountNodes(&list), 0);
    EXPECT_FALSE(PooledList::ListIterator::Begin(&list).IsValid());

    const char* names[] = {"Wallet", "Shards", "Keys"};
    for (const char* name : names) ASSERT_TRUE(PooledList::AppendString(&list, name));
    Mem_SetPackageListNodePoolHook(nullptr);
    EXPECT_EQ(PooledList::CountNodes(&list), 3);
    EXPECT_EQ(PooledList::First(&list)->value, names[0]);
    int seen = 0;
    for (auto it = PooledList::ListIterator::Begin(&list); it.IsValid(); it.Next()) {
        ASSERT_LT(seen, 3);
        EXPECT_EQ(it.current->value, names[seen]);
        EXPECT_TRUE(Mem_PoolOwns(Mem_GetGlobalListNodePool(), it.current));
        ++seen;
    }
    EXPECT_EQ(seen, 3);
    // Pointers, not copies: the list hands back the caller's strings.
    EXPECT_EQ(PooledList::Find(&list, names[2]), list.prev);
    EXPECT_EQ(PooledList::LastValue(&list), names[2]);
    EXPECT_EQ(PooledList::Prev(list.prev)->value, names[1]);
    PooledList::RemoveLast(&list);
    EXPECT_EQ(PooledList::LastValue(&list), names[1]);
    EXPECT_EQ(PooledList::CountNodes(&list), 2);
    PooledList::RemoveLast(&list);
    PooledList::RemoveLast(&list);
    EXPECT_TRUE(PooledList::IsEmpty(&list)) << "the only node gone: the head points at itself";
    EXPECT_EQ(list.prev, &list);
    EXPECT_EQ(PooledList::LastValue(&list), nullptr);
    PooledList::RemoveLast(&list); // empty: nothing
    EXPECT_EQ(list.next, &list);
    ASSERT_TRUE(PooledList::AppendString(&list, names[0]));
    PooledList::FreeAll(&list);
    EXPECT_EQ(PooledList::CountNodes(&list), 0);
    Mem_DestroyPool(package);
}

TEST_F(PoolTest, PoolSetsMakeOneSharedChunkPoolPerSizeClass) {
    MemPool* nodes = Mem_CreatePool(zone_, sizeof(MemPoolListNode), 8, 8, 8, 0, 0);
    // The pool list starts null; MemPoolSet_Create makes its head, which the test later frees with
    // Mem_GlobalFree.
    MemPoolSetOwner owner{zone_, nullptr, nodes};
    MemPool* pools[4] = {};
    // Four size classes that start at 48 bytes and end at 4 * 48 = 192, each with its pool stored
    // in pools.
    MemPoolSet set{48, 4, 16, pools};
    ASSERT_TRUE(MemPoolSet_Create(&set, &owner));
    int listed = 0;
    for (MemPoolListLink* l = owner.pools->next; l != owner.pools; l = l->next) {
        // The cast holds only while the link is the first member of MemPoolListNode.
        auto* node = reinterpret_cast<MemPoolListNode*>(l);
        EXPECT_EQ(node->pool, pools[listed]);
        ++listed;
    }
    EXPECT_EQ(listed, 4);
    EXPECT_EQ(pools[0]->blockSize, 48u);
    EXPECT_EQ(pools[3]->blockSize, 192u);
    EXPECT_EQ(pools[1]->shared, 1);
    EXPECT_EQ(pools[1]->chunkMode, 1);
    void* b = Mem_PoolAlloc(pools[2]);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(Mem_PoolOwns(pools[2], b));
    for (MemPool* pool : pools) Mem_DestroyPool(pool);
    Mem_GlobalFree(owner.pools);
    // This pool goes last, because the list nodes are its blocks.
    Mem_DestroyPool(nodes);
}

} // namespace
