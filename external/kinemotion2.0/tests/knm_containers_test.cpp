/*
 * Checks the heap and the containers with worked sequences of calls, reading raw members in
 * places. The pool array and hash map tests initialise a KnmHeapManager over a local buffer and
 * let the container take its storage from it, so they rest on the stack behaviour tested for the
 * heap. KnmArray allocates through replaceable hooks instead. The sort and the bucket finder are
 * compared with a plain reference computation. Death tests match the printed assertion text, often
 * with a file name and a number, so changing an assertion can mean changing its pattern here.
 */
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_heap_manager.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_array.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_hash_map.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_pool_array.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_radix_sort.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_rw_spin_lock.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_static_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace {

// The alignment lets the first 16-aligned block start exactly at bytes. Without it, the addresses
// and byte counts expected below would depend on where the buffer happens to lie.
struct alignas(16) ContainersBuffer {
    uint8_t bytes[4096];
};

TEST(KnmHeapManagerTest, BlocksComeInStackOrderWithTheAlignmentGapBelow) {
    ContainersBuffer buffer;
    KnmHeapManager heap;
    heap.Initialize(buffer.bytes, 64);
    // One byte at alignment 16 uses up 16, so 64 - 16 = 48 bytes remain. The next request for 48
    // fills the heap to its last byte, so an exact fit has to be accepted.
    EXPECT_EQ(heap.Allocate(1, 16), buffer.bytes);
    EXPECT_EQ(heap.GetRestBytes(), 48u);
    EXPECT_EQ(heap.m_restBytes, 48u);
    EXPECT_EQ(heap.Allocate(48, 16), buffer.bytes + 16);
    EXPECT_EQ(heap.GetRestBytes(), 0u);
    EXPECT_EQ(heap.TryAllocate(1, 16), nullptr);
    EXPECT_EQ(heap.m_curStack, 2) << "a refused try changes nothing";

    // A 0-byte request takes 4; the gap before a 16-aligned block stays with the block below.
    heap.Initialize(buffer.bytes, 4096);
    uint8_t* a = static_cast<uint8_t*>(heap.Allocate(0, 4));
    EXPECT_EQ(heap.GetAllocatedBytes(), 4u);
    uint8_t* b = static_cast<uint8_t*>(heap.Allocate(8, 16));
    EXPECT_EQ(a, buffer.bytes);
    EXPECT_EQ(b, buffer.bytes + 16);
    // Block a ends at 4 and b starts at 16, so popping b lowers the top to 16, not to 4.
    // Deallocate takes no pointer: it pops the newest block, so blocks have to be released in
    // reverse order.
    heap.Deallocate();
    EXPECT_EQ(heap.GetAllocatedBytes(), 16u) << "the gap comes back only with the block below";
    heap.Deallocate();
    EXPECT_EQ(heap.GetAllocatedBytes(), 0u);

    // 63 live blocks fit; stack index and top are back after they are popped.
    for (int i = 0; i < 63; ++i) ASSERT_NE(heap.Allocate(4, 4), nullptr);
    // The asserted condition, m_curStack<KDX_KNM_HEAP_STACK_SIZE-1, admits a block at index 62 and
    // refuses one at 63. The limit applies although 4096 - 63 × 4 = 3844 bytes are still unused.
    EXPECT_EQ(heap.m_curStack, 63);
    for (int i = 0; i < 63; ++i) heap.Deallocate();
    EXPECT_EQ(heap.m_curStack, 0);
    EXPECT_EQ(heap.GetAllocatedBytes(), 0u);
}

TEST(KnmHeapManagerDeathTest, LimitsStopTheProgram) {
    // The threadsafe style runs the dying statement in a new process that repeats the test up to
    // that point. The parent's objects stay unchanged, so several death checks can use the same
    // heap in turn.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ContainersBuffer buffer;
    KnmHeapManager heap;
    heap.Initialize(buffer.bytes, 64);
    heap.Allocate(1, 16);
    heap.Allocate(48, 16);
    EXPECT_DEATH(
        heap.Allocate(1, 16),
        "Assert:Memory overflow external/kinemotion2.0/include/kine_motion/base_level/base/"
        "knm_heap_manager:99 \\(\\(p \\+ bytes\\) <= \\(uintptr_t\\)\\(m_heap \\+ m_heapBytes\\)\\)");
    heap.Initialize(buffer.bytes, 4096);
    for (int i = 0; i < 63; ++i) heap.Allocate(4, 4);
    EXPECT_DEATH(heap.Allocate(4, 4), "knm_heap_manager:88 \\(m_curStack<KDX_KNM_HEAP_STACK_SIZE-1\\)");
    // TryAllocate returns null for missing bytes only; a full block stack stops the program here
    // too, so it can't be used to probe that limit.
    EXPECT_DEATH(heap.TryAllocate(4, 4), "knm_heap_manager:88");
}

// 36 bytes at 4-byte alignment are no multiple of 16, which puts the rounding in the size formula
// to the test. id comes first for FindByFirstField.
struct Record36 {
    uint32_t id;
    uint8_t rest[32];
};

TEST(KnmPoolArrayTest, IndicesAreReusedLastFreedFirst) {
    ContainersBuffer buffer;
    KnmHeapManager heap;
    heap.Initialize(buffer.bytes, sizeof(buffer.bytes));
    KnmPoolArray<uint64_t> pool;
    pool.Initialize(&heap, 40);
    EXPECT_EQ(heap.GetAllocatedBytes(), KnmPoolArray<uint64_t>::QueryBytes(40));
    EXPECT_EQ(pool.Push(10), 0u);
    EXPECT_EQ(pool.Push(11), 1u);
    EXPECT_EQ(pool.Push(12), 2u);
    EXPECT_TRUE(pool.Remove(1));
    EXPECT_FALSE(pool.Remove(1)) << "already free";
    EXPECT_FALSE(pool.Remove(3)) << "at the used range, below the capacity";
    EXPECT_TRUE(pool.IsFree(1));
    EXPECT_EQ(pool.Push(13), 1u);
    EXPECT_EQ(pool.usedRange(), 3u);
    EXPECT_TRUE(pool.Remove(2));
    EXPECT_EQ(pool.usedRange(), 3u) << "removal never lowers the used range";
    EXPECT_EQ(pool.Get(1), 13u);
    // Indices 0 and 1 are live and 2 is free, so the size is 2 while the used range is 3. A loop
    // up to the used range has to skip free slots.
    EXPECT_EQ(pool.size(), 2u);
    pool.Clear();
    EXPECT_EQ(pool.Push(1), 0u);
    EXPECT_EQ(pool.tableWord(0), 1u);

    // The sizing formula covers Initialize for element sizes that are not a multiple of 16.
    for (uint32_t n : {0u, 1u, 3u, 33u}) {
        // The heap gets exactly QueryBytes(n): too small a result would leave Initialize short of
        // space, too large a one would leave a rest. Initialising the heap again drops the
        // previous array's blocks.
        heap.Initialize(buffer.bytes, KnmPoolArray<Record36>::QueryBytes(n));
        KnmPoolArray<Record36> records;
        records.Initialize(&heap, n);
        EXPECT_EQ(heap.GetRestBytes(), 0u) << n;
        if (n == 3) {
            records.Push({7, {}});
            EXPECT_EQ(records.FindByFirstField(7), 0);
        }
    }
}

TEST(KnmPoolArrayDeathTest, GetChecksRangeAndLiveness) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ContainersBuffer buffer;
    KnmHeapManager heap;
    heap.Initialize(buffer.bytes, sizeof(buffer.bytes));
    KnmPoolArray<uint32_t> pool;
    pool.Initialize(&heap, 2);
    pool.Push(5);
    // Index 1 is within the capacity of 2 but free, index 2 is out of range. The different numbers
    // in the two patterns show that separate assertions catch them.
    EXPECT_DEATH(pool.Get(1), "knm_pool_array_implementation:260");
    EXPECT_DEATH(pool.Get(2), "knm_pool_array_implementation:258 \\(i < m_maxData\\)");
    pool.Push(6);
    EXPECT_DEATH(pool.Push(7), "knm_pool_array_implementation:307 \\(!m_poolId.empty\\(\\)\\)");
}

TEST(KnmHashMapTest, InsertFindAndEraseKeepEntriesDense) {
    ContainersBuffer buffer;
    KnmHeapManager heap;
    heap.Initialize(buffer.bytes, sizeof(buffer.bytes));
    KnmHashMap map;
    map.Initialize(&heap, 8);
    EXPECT_EQ(heap.GetAllocatedBytes(), KnmHashMap::QueryBytes(8));
    // The product wraps at 32 bits before the remainder is taken. Since 961751977 mod 8 is 1,
    // capacity 8 puts key k in bucket k mod 8: 3 in 3, 5 in 5.
    EXPECT_EQ(KnmHashMap::BucketOf(3, 8), (3u * 961751977u) % 8u);

    // Keys 0 and 8 share a bucket (k × 961751977 ≡ 0 mod 8 for both).
    ASSERT_EQ(KnmHashMap::BucketOf(0, 8), KnmHashMap::BucketOf(8, 8));
    EXPECT_TRUE(map.Insert(0, 100));
    EXPECT_TRUE(map.Insert(8, 108));
    EXPECT_TRUE(map.Insert(5, 105));
    // A duplicate insert returns false and keeps the stored value, so 8 still maps to 108.
    EXPECT_FALSE(map.Insert(8, 999));
    EXPECT_EQ(*map.Find(8), 108u);

    // Erasing the first entry moves the last one (key 5) into its place.
    EXPECT_TRUE(map.Erase(0));
    EXPECT_EQ(map.size(), 2);
    // The entries held keys 0, 8 and 5. Lookups have to follow key 5 from slot 2 to slot 0, and
    // key 8 must stay reachable after its bucket neighbour is gone. A pointer from Find may
    // therefore refer to another entry after an Erase.
    EXPECT_EQ(map.m_entries[0].m_key, 5u);
    EXPECT_EQ(*map.Find(5), 105u);
    EXPECT_EQ(*map.Find(8), 108u);
    EXPECT_EQ(map.Find(0), nullptr);
    EXPECT_FALSE(map.Erase(0));

    // Erasing the only entry of a bucket empties it.
    EXPECT_TRUE(map.Erase(5));
    EXPECT_EQ(map.m_buckets[KnmHashMap::BucketOf(5, 8)], nullptr);
    EXPECT_TRUE(map.Contains(8));

    // Against a reference over many inserts and erases.
    map.Clear();
    std::vector<uint32_t> present;
    std::mt19937 random(7);
    for (int step = 0; step < 2000; ++step) {
        // Twenty possible keys over 8 buckets force shared buckets, such as 0, 8 and 16. Inserts
        // need fewer than 8 keys present, because a new key beyond the capacity stops the program;
        // a full map takes the erase branch.
        const uint32_t key = random() % 20;
        const bool has = std::find(present.begin(), present.end(), key) != present.end();
        if (random() % 2 == 0 && present.size() < 8) {
            EXPECT_EQ(map.Insert(key, key * 3), !has);
            if (!has) present.push_back(key);
        } else {
            EXPECT_EQ(map.Erase(key), has);
            if (has) present.erase(std::find(present.begin(), present.end(), key));
        }
        for (uint32_t k : present) ASSERT_TRUE(map.Find(k) != nullptr && *map.Find(k) == k * 3) << step;
    }

    KnmHashMap empty;
    empty.Initialize(&heap, 0);
    EXPECT_EQ(empty.Find(1), nullptr);
}

TEST(KnmHashMapDeathTest, MoreKeysThanTheCapacityStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ContainersBuffer buffer;
    KnmHeapManager heap;
    heap.Initialize(buffer.bytes, sizeof(buffer.bytes));
    KnmHashMap map;
    map.Initialize(&heap, 1);
    map.Insert(1, 1);
    EXPECT_DEATH(map.Insert(2, 2), "m_count<m_capacity");
}

// The multiply-by-reciprocal remainder must pick the divide's bucket for every key, at the
// capacities where rounding could bite: 1, powers of two and their neighbours, odd primes, the
// largest proxy count and the 32-bit edge.
TEST(KnmHashMapTest, TheBucketFinderPicksTheDividesBucket) {
    const uint32_t capacities[] = {1,           2,           3,           7,          16,    17,
                                   1000,        10256,       65535,       65536,      65537, 1u << 31,
                                   0x7FFFFFFFu, 0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    std::mt19937 random(126);
    for (uint32_t capacity : capacities) {
        const KnmHashMap::BucketFinder bucketOf(capacity);
        // Boundary keys may repeat or wrap without harm: capacity 1 gives capacity - 1 = 0 again,
        // and 0xFFFFFFFF + 1 becomes 0.
        std::vector<uint32_t> keys = {
            0,           1,           2,           capacity - 1, capacity, capacity + 1,
            0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
        for (uint32_t k = 0; k < 20000; ++k) keys.push_back(k); // the ids a world hands out
        for (int k = 0; k < 20000; ++k) keys.push_back(static_cast<uint32_t>(random()));
        for (uint32_t key : keys)
            ASSERT_EQ(bucketOf(key), KnmHashMap::BucketOf(key, capacity))
                << "key " << key << " capacity " << capacity;
    }
}

TEST(KnmRadixSortTest, SortsByKeyAndKeepsEqualKeysInOrder) {
    std::mt19937 random(11);
    std::vector<KnmSortEntry> data(5000), scratch(5000);
    for (uint32_t i = 0; i < data.size(); ++i) {
        // Fifty values, with or without the top bit, give 5000 records many ties. The flipped bit
        // checks that keys compare as unsigned: 0x80000000 has to sort after 0x31313131.
        const uint32_t key = (random() % 50) * 0x01010101u ^ (random() % 4 == 0 ? 0x80000000u : 0);
        // The payload is the original index, so comparing payloads proves that equal keys kept
        // their order; comparing keys alone would miss a swap.
        data[i] = {i, 0, 0, key};
    }
    std::vector<KnmSortEntry> expected = data;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const KnmSortEntry& a, const KnmSortEntry& b) { return a.m_key < b.m_key; });
    KnmRadixSort(data.data(), scratch.data(), static_cast<uint32_t>(data.size()));
    for (size_t i = 0; i < data.size(); ++i) {
        ASSERT_EQ(data[i].m_key, expected[i].m_key) << i;
        ASSERT_EQ(data[i].m_payloadLow, expected[i].m_payloadLow) << i;
    }
    KnmSortEntry32 wide[3] = {{{0}, 2}, {{1}, 1}, {{2}, 2}}, wideScratch[3];
    KnmRadixSort(wide, wideScratch, 3);
    EXPECT_EQ(wide[0].m_payload[0], 1u);
    EXPECT_EQ(wide[1].m_payload[0], 0u);
    EXPECT_EQ(wide[2].m_payload[0], 2u);
}

// Bytes every key shares are not sorted on, so the number of passes that move records varies
// (odd counts end in the scratch buffer and must come back); odd record counts have a middle
// record that neither half of a pass owns.
TEST(KnmRadixSortTest, MatchesStableSortWhateverBytesTheKeysShare) {
    struct Row {
        const char* what;
        uint32_t count;
        uint32_t varying; // key bits that vary
        uint32_t fixed;   // bits every key has
    };
    // The varying masks span two, one, one, two and no bytes, so even, odd and zero numbers of
    // moving passes can occur. With all keys equal the input order has to come back.
    const Row rows[] = {
        {"high half shared", 1001, 0x0000FFFFu, 0x43210000u},
        {"three bytes shared", 999, 0x000000FFu, 0xC3FA0000u},
        {"only the top byte varies", 3, 0xFF000000u, 0x00123456u},
        {"middle bytes vary", 4096, 0x00FFFF00u, 0x80000001u},
        {"all keys equal", 7, 0, 0x3F800000u},
    };
    for (const Row& row : rows) {
        std::mt19937 random(row.count);
        std::vector<KnmSortEntry> data(row.count), scratch(row.count);
        std::vector<KnmSortEntry32> wide(row.count), wideScratch(row.count);
        for (uint32_t i = 0; i < row.count; ++i) {
            // Few distinct values, so equal keys are common.
            const uint32_t key =
                (static_cast<uint32_t>(random() % 8) * 0x9E3779B1u & row.varying) | row.fixed;
            data[i] = {i, 0, 0, key};
            wide[i] = {{i}, key};
        }
        std::vector<KnmSortEntry> expected = data;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const KnmSortEntry& a, const KnmSortEntry& b) { return a.m_key < b.m_key; });
        KnmRadixSort(data.data(), scratch.data(), row.count);
        KnmRadixSort(wide.data(), wideScratch.data(), row.count);
        for (uint32_t i = 0; i < row.count; ++i) {
            ASSERT_EQ(data[i].m_payloadLow, expected[i].m_payloadLow) << row.what << " at " << i;
            ASSERT_EQ(wide[i].m_payload[0], expected[i].m_payloadLow) << row.what << " at " << i;
        }
    }
}

TEST(KnmStaticArrayDeathTest, PushOntoAFullArrayStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KnmStaticArray<uint32_t, 2> stack;
    stack.Push(1);
    stack.Push(2);
    EXPECT_EQ(stack.Back(), 2u);
    EXPECT_DEATH(stack.Push(3), "knm_static_array_implementation:159 \\(m_numData<SIZE\\)");
}

TEST(RwSpinLockTest, AWaitingWriterHoldsBackNewReaders) {
    RwSpinLock lock;
    // This reader stays inside until the writer has set the top bit, so the writer can't enter
    // early and the checks don't depend on thread timing.
    lock.ReadLock(LockRank::kTest);
    std::atomic<bool> writerIn{false};
    std::thread writer([&] {
        lock.WriteLock(LockRank::kTest);
        writerIn = true;
        lock.WriteUnlock();
    });
    // Once the writer has announced itself, a new reader cannot enter.
    while ((std::atomic_ref<uint32_t>(lock.m_word).load() & 0x80000000u) == 0) std::this_thread::yield();
    // Only a reader holds the lock, and readers can share it, so the refusal comes from the
    // waiting writer's bit. Without that, a steady flow of readers could keep a writer out.
    EXPECT_FALSE(lock.TryReadLock(LockRank::kTest));
    EXPECT_FALSE(writerIn.load());
    lock.ReadUnlock();
    writer.join();
    EXPECT_TRUE(writerIn.load());
    EXPECT_EQ(lock.m_word, 0u);
    {
        RwSpinLockReadScope a(&lock);
        RwSpinLockReadScope none(nullptr);
        EXPECT_EQ(lock.m_word, 1u);
    }
    EXPECT_EQ(lock.m_word, 0u);

    // Writers exclude each other and readers.
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                // counter is a plain int, so the lock alone keeps increments from being lost: 4
                // threads × 2000 rounds give 8000.
                RwSpinLockWriteScope hold(&lock);
                ++counter;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(counter, 8000);

    uint8_t byte = 0;
    EXPECT_EQ(Knm_AtomicFlipByte(&byte), 0u);
    EXPECT_EQ(Knm_AtomicReadByte(&byte), 1u);
}

// Stands in for an exhausted allocator. The hook is a plain function without a context argument,
// so the call count lives in a static.
struct FailingHooks {
    static inline int reallocations = 0;
    static void* Reallocate(void*, size_t, size_t, size_t) {
        ++reallocations;
        return nullptr;
    }
};

TEST(KnmArrayTest, GrowthDoublesAndAFailedGrowthIsReported) {
    KnmArray<uint32_t> array;
    ASSERT_TRUE(array.Create(100));
    for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(array.Push(i), i) << "the index of the new element";
    // Element 101 finds 100 of 100 slots used, so the capacity doubles to 200 and earlier elements
    // have to survive. A later Assign to a smaller size keeps that capacity.
    EXPECT_EQ(array.Push(100), 100u);
    EXPECT_EQ(array.m_maxData, 200u);
    for (uint32_t i = 0; i < 101; ++i) ASSERT_EQ(*array.At(i), i);
    EXPECT_EQ(array.Assign(3, 9), KNM_OK);
    EXPECT_EQ(array.size(), 3u);
    EXPECT_EQ(array.m_maxData, 200u);
    EXPECT_EQ(array.Assign(0, 9), KNM_OK);
    EXPECT_EQ(array.size(), 0u);
    array.Destroy();
    array.Destroy();

    // A reallocation that fails leaves the array as it was and reports the error.
    KnmAllocationHooks hooks = Knm_SetAllocationHooks(nullptr);
    KnmAllocationHooks failing = hooks;
    // With just this hook replaced, Create(1) still gets its memory and the failure waits until
    // growth. The hooks aren't tied to one array, so the saved set has to go back at the end.
    failing.reallocate = FailingHooks::Reallocate;
    Knm_SetAllocationHooks(&failing);
    KnmArray<uint32_t> small;
    ASSERT_TRUE(small.Create(1));
    EXPECT_EQ(small.Push(1), 0u);
    EXPECT_EQ(small.Push(2), kKnmArrayNoIndex);
    EXPECT_EQ(small.size(), 1u);
    EXPECT_EQ(*small.At(0), 1u);
    EXPECT_EQ(small.Assign(5, 0), KNM_ERR_OUT_OF_BUFFER);
    // One attempt comes from Push(2) and one from Assign(5, 0), both beyond the capacity of 1. The
    // first push fitted and needed none.
    EXPECT_EQ(FailingHooks::reallocations, 2);
    small.Destroy();
    Knm_SetAllocationHooks(&hooks);

    struct alignas(16) Item {
        float v[4];
    };
    KnmArrayPair<Item> pair;
    ASSERT_TRUE(pair.Create());
    EXPECT_TRUE(pair.Resize(150));
    EXPECT_EQ(pair.m_second.size(), 150u);
    pair.Destroy();
}

TEST(KnmArrayDeathTest, BoundedPushOntoAFullArrayStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KnmArray<uint32_t> array;
    ASSERT_TRUE(array.Create(1));
    // PushBounded doesn't grow the array: at capacity 1 the second call stops the program where
    // Push would reallocate.
    array.PushBounded(1);
    EXPECT_DEATH(array.PushBounded(2), "knm_array_implementation:205 \\(m_numData<m_maxData\\)");
    array.Destroy();
}

} // namespace
