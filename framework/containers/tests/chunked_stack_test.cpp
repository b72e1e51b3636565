// The chunked stack, the pointer hash map, the pointer array and the pooled list's lookups.
#include "framework/containers/chunked_stack.h"
#include "framework/containers/pointer_array.h"
#include "framework/containers/pointer_hash_map.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/pooled_list.h"
#include "framework/server/tests/svr_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class CountingAllocator : public tb::AllocatorInterface {
public:
    explicit CountingAllocator(bool canFree) : canFree_(canFree) {}
    void* Allocate(uint32_t size, uint32_t alignment, const char*) override {
        ++allocations;
        return Mem_GlobalAlloc(size, alignment);
    }
    void Free(void* pointer) override {
        ++frees;
        Mem_GlobalFree(pointer);
    }
    bool CanFree() override { return canFree_; }
    int allocations = 0;
    int frees = 0;

private:
    bool canFree_;
};

void* Item(uintptr_t n) {
    return reinterpret_cast<void*>(n);
}

std::vector<uintptr_t> Items(const ChunkedStack& stack) {
    std::vector<uintptr_t> items;
    stack.ForEach([&](void* item) { items.push_back(reinterpret_cast<uintptr_t>(item)); });
    return items;
}

TEST(ChunkedStackTest, AnEmptiedChunkIsRefilledBeforeANewOneOpens) {
    CountingAllocator allocator(false);
    ChunkedStack stack;
    stack.Init(&allocator, "test", 100, 100);
    for (uintptr_t i = 1; i <= 101; ++i) ASSERT_TRUE(stack.Push(Item(i)));
    EXPECT_EQ(stack.ChunkCount(), 2u);
    void* popped = nullptr;
    ASSERT_TRUE(stack.Pop(&popped));
    EXPECT_EQ(popped, Item(101));
    EXPECT_EQ(stack.Head()->count, 0u);
    stack.Push(Item(102));
    EXPECT_EQ(stack.ChunkCount(), 2u);
    EXPECT_EQ(allocator.allocations, 2);
    EXPECT_EQ(stack.Count(), 101u);

    // Emptying the newer chunk and some of the older one: pushes go back to the oldest gap.
    for (int i = 0; i < 11; ++i) stack.Pop(&popped);
    EXPECT_EQ(stack.First()->count, 90u);
    stack.Push(Item(500));
    EXPECT_EQ(stack.First()->count, 91u);
    EXPECT_EQ(stack.Head()->count, 0u);
}

// The value form of the physics worlds: chunks of the default 100 items (24-byte header),
// Emplace fills where Push would, At and Locate count from the oldest chunk.
TEST(ChunkedStackTest, EmplaceAndPositionLookupAcrossChunks) {
    std::vector<uint32_t> sizes;
    class SizeRecorder : public tb::AllocatorInterface {
    public:
        explicit SizeRecorder(std::vector<uint32_t>* s) : sizes_(s) {}
        void* Allocate(uint32_t size, uint32_t alignment, const char*) override {
            sizes_->push_back(size);
            return Mem_GlobalAlloc(size, alignment);
        }
        void Free(void* pointer) override { Mem_GlobalFree(pointer); }
        bool CanFree() override { return true; }

    private:
        std::vector<uint32_t>* sizes_;
    } recorder(&sizes);
    ChunkedStackOf<uint32_t> stack;
    stack.Init(&recorder, "pairs");
    for (uint32_t i = 0; i < 150; ++i) {
        uint32_t* slot = stack.Emplace();
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(*slot, 0u);
        *slot = i * 2;
    }
    EXPECT_EQ(sizes, (std::vector<uint32_t>{100 * 4 + 24, 100 * 4 + 24}));
    EXPECT_EQ(*stack.At(0), 0u);
    EXPECT_EQ(*stack.At(120), 240u);
    EXPECT_EQ(stack.At(150), nullptr);
    ChunkedStackOf<uint32_t>::Chunk* chunk = nullptr;
    uint32_t index = 0;
    ASSERT_TRUE(stack.Locate(120, &chunk, &index));
    EXPECT_EQ(chunk, stack.Head());
    EXPECT_EQ(index, 20u);
    EXPECT_FALSE(stack.Locate(150, &chunk, &index));

    ChunkedStackOf<uint32_t> unset;
    EXPECT_EQ(unset.Emplace(), nullptr) << "no allocator, no chunk";
}

TEST(ChunkedStackTest, RemovalMovesTheLastItemIntoTheGap) {
    CountingAllocator allocator(false);
    ChunkedStack stack;
    stack.Init(&allocator, "test", 2, 3);
    for (uintptr_t i = 1; i <= 6; ++i) stack.Push(Item(i));
    EXPECT_EQ(stack.First()->capacity, 2u);
    EXPECT_EQ(stack.Head()->capacity, 3u);
    struct Row {
        const char* name;
        uint32_t index;
        std::vector<uintptr_t> after;
    } rows[] = {
        {"middle", 1, {1, 6, 3, 4, 5}},
        {"last item", 4, {1, 6, 3, 4}},
        {"first", 0, {4, 6, 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(stack.RemoveAtIndex(row.index));
        EXPECT_EQ(Items(stack), row.after);
    }
    EXPECT_FALSE(stack.RemoveAtIndex(3));
    EXPECT_TRUE(stack.Contains(Item(6)));
    EXPECT_FALSE(stack.Contains(Item(2)));
    EXPECT_TRUE(stack.RemoveItem(Item(6)));
    EXPECT_EQ(Items(stack), (std::vector<uintptr_t>{4, 3}));
}

TEST(ChunkedStackTest, TheLastRemovalFreesChunksOnlyWhenTheAllocatorAllows) {
    for (bool canFree : {true, false}) {
        SCOPED_TRACE(canFree);
        CountingAllocator allocator(canFree);
        {
            ChunkedStack stack;
            stack.Init(&allocator, "test", 4, 4);
            for (uintptr_t i = 1; i <= 6; ++i) stack.Push(Item(i));
            void* item = nullptr;
            while (stack.Pop(&item)) {
            }
            EXPECT_EQ(allocator.frees, canFree ? 2 : 0);
            EXPECT_EQ(stack.ChunkCount(), canFree ? 0u : 2u);
            stack.Push(Item(7));
            EXPECT_EQ(allocator.allocations, canFree ? 3 : 2);
        }
        EXPECT_EQ(allocator.frees, allocator.allocations) << "the stack gives everything back at the end";
    }
}

TEST(ChunkedStackTest, AppendAllCopiesInStackOrder) {
    CountingAllocator allocator(false);
    ChunkedStack from;
    ChunkedStack to;
    from.Init(&allocator, "from", 2, 2);
    to.Init(&allocator, "to", 3, 3);
    to.Push(Item(99));
    for (uintptr_t i = 1; i <= 5; ++i) from.Push(Item(i));
    ASSERT_TRUE(to.AppendAll(from));
    EXPECT_EQ(Items(to), (std::vector<uintptr_t>{1, 2, 3, 4, 5}));

    ChunkedStack16 values;
    values.Init(&allocator, "values", 2, 2);
    for (uint64_t i = 1; i <= 3; ++i) values.Push({i, i * 10});
    ChunkedStackItem16 top{};
    ASSERT_TRUE(values.Pop(&top));
    EXPECT_EQ(top, (ChunkedStackItem16{3, 30}));
}

TEST(PointerHashMapTest, HashIsFnv1WithoutOffsetBasis) {
    constexpr uint64_t p = PointerHashMap::kPrime;
    static_assert(PointerHashMap::Hash(0) == 0);
    EXPECT_EQ(PointerHashMap::Hash(1), p * p * p * p * p * p * p);
    EXPECT_EQ(PointerHashMap::Hash(0x0100000000000000ull), 1u) << "the highest byte comes last";
    const uint64_t key = 0x1122334455667788ull;
    EXPECT_EQ(PointerHashMap::HashBytes(&key, 8), PointerHashMap::Hash(key));
    const uint64_t h = PointerHashMap::HashBytes(&key, 3);
    EXPECT_EQ(PointerHashMap::HashBytes(reinterpret_cast<const char*>(&key) + 3, 5, h),
              PointerHashMap::Hash(key));
}

TEST(PointerHashMapTest, InsertFindRemove) {
    PointerHashMapEntry entries[8];
    PointerHashMap map(entries, 8);
    int a = 0;
    int b = 0;
    auto first = map.Insert(42, &a);
    EXPECT_TRUE(first.inserted);
    auto again = map.Insert(42, &b);
    EXPECT_FALSE(again.inserted);
    EXPECT_EQ(again.entry, first.entry);
    EXPECT_EQ(again.entry->value, &a) << "an existing key keeps its value";
    EXPECT_EQ(map.Count(), 1u);

    EXPECT_TRUE(map.Insert(0, &b).inserted) << "key 0 hashes to the empty mark but is kept";
    ASSERT_NE(map.Find(0), nullptr);
    EXPECT_EQ(map.Find(0)->value, &b);

    // Keys with equal low hash bits share a probe path; a deleted entry on it is reused first.
    std::vector<uint64_t> sameHome;
    for (uint64_t k = 1; sameHome.size() < 3; ++k)
        if ((PointerHashMap::Hash(k) & 7) == (PointerHashMap::Hash(1000) & 7) && k != 1000)
            sameHome.push_back(k);
    PointerHashMapEntry probe[8];
    PointerHashMap chain(probe, 8);
    PointerHashMapEntry* e0 = chain.Insert(sameHome[0], nullptr).entry;
    chain.Insert(sameHome[1], nullptr);
    EXPECT_TRUE(chain.Remove(sameHome[0]));
    EXPECT_FALSE(chain.Remove(sameHome[0]));
    EXPECT_NE(chain.Find(sameHome[1]), nullptr) << "found past the deleted entry";
    EXPECT_EQ(chain.Insert(sameHome[2], nullptr).entry, e0);

    for (uint64_t k = 100; map.Count() < 8; ++k) map.Insert(k, nullptr);
    auto full = map.Insert(7, nullptr);
    EXPECT_FALSE(full.inserted);
    EXPECT_EQ(full.entry, nullptr);
    map.Clear();
    EXPECT_EQ(map.Count(), 0u);
    EXPECT_EQ(map.Find(42), nullptr);
}

class PointerArrayTest : public svrtest::FrameworkTest {};

TEST_F(PointerArrayTest, RemoveOwnedByKeepsNullsAndForeignPointersInOrder) {
    HeapZone* heap = Mem_GetCurrentHeap();
    ASSERT_NE(heap, nullptr);
    void* owned = Mem_GlobalAlloc(32, 16);
    int foreign[2];
    PointerArray array;
    ASSERT_TRUE(PointerArray_Alloc(&array, 5));
    void* values[5] = {owned, &foreign[0], nullptr, owned, &foreign[1]};
    for (int i = 0; i < 5; ++i) array.items[i] = values[i];
    EXPECT_EQ(PointerArray_RemoveOwnedBy(array.items, array.count, heap), 3u);
    EXPECT_EQ(array.items[0], &foreign[0]);
    EXPECT_EQ(array.items[1], nullptr);
    EXPECT_EQ(array.items[2], &foreign[1]);
    PointerArray_Free(&array);
    EXPECT_EQ(array.items, nullptr);
    EXPECT_EQ(array.count, 0u);
    Mem_GlobalFree(owned);
}

TEST_F(PointerArrayTest, PooledListFindAndUnlink) {
    PooledListHead* list = nullptr;
    int values[3];
    for (int& v : values) ASSERT_TRUE(PooledList::PushBackLazy(&list, &v));
    PooledListNode* middle = PooledList::Find(list, &values[1]);
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(middle->value, &values[1]);
    PooledList::Unlink(list, middle);
    EXPECT_EQ(PooledList::Find(list, &values[1]), nullptr);
    EXPECT_EQ(list->next->value, &values[0]);
    EXPECT_EQ(list->next->next->value, &values[2]);
    EXPECT_EQ(list->prev->value, &values[2]);
    PooledList::Destroy(&list);
    EXPECT_EQ(list, nullptr);
}

} // namespace
