// The particle memory: the block pool and its deferred release, the frame rings, lazy backing.
#include "particle_test_support.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace particle;

// All six values differ, so a swapped axis or a minimum taken for a maximum shows in the checks.
const float kMin[3] = {-1, -2, -3};
const float kMax[3] = {4, 5, 6};

using ParticleBlockPool = ParticleMemoryTest;

TEST_F(ParticleBlockPool, HandsOutEveryBlockOnceThenRefusesAndReusesWhatIsFreed) {
    std::vector<Block*> blocks;
    for (uint32_t i = 0; i < kBlockCount; ++i) {
        Block* block = BlockPool_TakeBlock(kMin, kMax);
        ASSERT_NE(block, nullptr) << i;
        blocks.push_back(block);
    }
    EXPECT_EQ(BlockPool_TakeBlock(kMin, kMax), nullptr) << "the 5,001st request";
    // A set drops duplicates, so a full-sized set means that no block was handed out twice.
    EXPECT_EQ(std::set<Block*>(blocks.begin(), blocks.end()).size(), kBlockCount);

    // A taken block is prepared and its bounds reach all three read-back copies.
    Block* b = blocks[1234];
    EXPECT_EQ(b->remaining, 64);
    EXPECT_EQ(b->armedRemaining, 0xFF);
    EXPECT_EQ(b->next, nullptr);
    // The results live apart from the blocks, one array per copy, and are found by the block's
    // pool index. All copies must be reset on a take, or a reader of an older copy would see the
    // previous owner's count and bounds.
    for (BlockResult* results : GetMemory()->results) {
        EXPECT_EQ(results[BlockPool_Index(b)].liveCount, 0u);
        EXPECT_EQ(results[BlockPool_Index(b)].boundsMin[2], -3.0f);
        EXPECT_EQ(results[BlockPool_Index(b)].boundsMax[0], 4.0f);
    }

    ASSERT_TRUE(GetMemory()->blocks.Free(b));
    // Every other block is still out, so the one just freed is the only possible answer. Taking it
    // back also means that the loop below frees each block exactly once.
    EXPECT_EQ(BlockPool_TakeBlock(kMin, kMax), b);

    // Free all, take all: a full ring of freed indices does not read as empty.
    for (Block* block : blocks) ASSERT_TRUE(GetMemory()->blocks.Free(block));
    EXPECT_EQ(GetMemory()->blocks.inUse, 0u);
    std::set<Block*> again;
    for (uint32_t i = 0; i < kBlockCount; ++i) again.insert(BlockPool_TakeBlock(kMin, kMax));
    EXPECT_EQ(again.size(), kBlockCount);
    // Needed beside the size check: one failed take would put a null in the set, and 4,999 blocks
    // plus null also make 5,000 members.
    EXPECT_EQ(again.count(nullptr), 0u);
    EXPECT_EQ(BlockPool_TakeBlock(kMin, kMax), nullptr);
}

// Tries each kind of bad free in turn: null, an address outside the pool, one inside but off a
// record's start, the first index past the end, and a valid index that is not out. Each must
// return false and leave the pool's count alone.
TEST_F(ParticleBlockPool, RefusesNullForeignAndDoubleFrees) {
    RingPool& pool = GetMemory()->blocks;
    Block* a = BlockPool_TakeBlock(kMin, kMax);
    EXPECT_FALSE(pool.Free(nullptr));
    Block foreign{};
    EXPECT_FALSE(pool.Free(&foreign));
    EXPECT_FALSE(pool.Free(reinterpret_cast<uint8_t*>(a) + 8)) << "not a record's start";
    EXPECT_FALSE(pool.FreeIndex(kBlockCount));
    EXPECT_FALSE(pool.FreeIndex(7)) << "never handed out";
    ASSERT_TRUE(pool.Free(a));
    // One take and one good free bring the count to 0; a refused free that had still lowered it
    // would show here.
    EXPECT_EQ(pool.inUse, 0u);
#ifndef NDEBUG
    // Block b stays out during the double free, so the pool's count is 1 and not 0 at that moment.
    // The refusal therefore has to come from knowing that c itself is already back.
    Block* b = BlockPool_TakeBlock(kMin, kMax);
    Block* c = BlockPool_TakeBlock(kMin, kMax);
    ASSERT_TRUE(pool.Free(c));
    EXPECT_FALSE(pool.Free(c)) << "a second free of one block";
    EXPECT_EQ(pool.inUse, 1u);
    ASSERT_TRUE(pool.Free(b));
#endif
}

TEST_F(ParticleBlockPool, ReleasedBlockComesBackAtTheStartOfTheThirdFrame) {
    std::vector<Block*> all;
    // Empties the pool first, so that any block obtained later can only be one of the two
    // released.
    for (Block* b; (b = BlockPool_TakeBlock(kMin, kMax)) != nullptr;) all.push_back(b);
    ASSERT_EQ(all.size(), kBlockCount);
    DeferredBlocks_Release(all[17]); // during frame N
    DeferredBlocks_Release(all[99]);
    // A block released in frame N stays unavailable at the start of N + 1 and N + 2 and returns at
    // the start of N + 3. Shortening this wait would give a block to a new owner while earlier
    // frames may still use it.
    for (int frame = 1; frame <= 2; ++frame) {
        BeginFrame();
        EXPECT_EQ(BlockPool_TakeBlock(kMin, kMax), nullptr) << "start of N + " << frame;
    }
    BeginFrame();
    // Compared as a set because the order in which the two return is not part of the rule.
    std::set<Block*> back = {BlockPool_TakeBlock(kMin, kMax), BlockPool_TakeBlock(kMin, kMax)};
    EXPECT_EQ(back, (std::set<Block*>{all[17], all[99]}));
    EXPECT_EQ(GetMemory()->frameSlot, 0u) << "three frames around the slots";
}

TEST_F(ParticleBlockPool, ConcurrentTakesNeverShareABlock) {
    constexpr int kWorkers = 8;
    // Each worker appends to its own list, and the outer vector has its full size before the
    // threads start, so recording needs no lock.
    std::vector<std::vector<Block*>> got(kWorkers);
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w)
        threads.emplace_back([&got, w] {
            for (Block* b; (b = BlockPool_TakeBlock(kMin, kMax)) != nullptr;) got[w].push_back(b);
        });
    for (std::thread& t : threads) t.join();
    std::set<Block*> all;
    size_t total = 0;
    for (const auto& list : got) {
        total += list.size();
        all.insert(list.begin(), list.end());
    }
    // The two checks work together: the total shows that no block was lost, and the set of the
    // same size shows that none went to two workers.
    EXPECT_EQ(total, kBlockCount);
    EXPECT_EQ(all.size(), kBlockCount);
}

using ParticleFrameRing = ParticleMemoryTest;

TEST_F(ParticleFrameRing, FillsToTheSegmentEndExactlyAndMovesOnEachFrame) {
    FrameRing& ring = GetMemory()->rings[2];
    ASSERT_EQ(ring.segmentSize, kRings[2]);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ring.segments[0]) % 256, 0u);
    // Ten bytes from offset 0 leave the cursor at 10. The next request, aligned to 64, starts at
    // 64 and ends at 80, which is where the 80 in the later sizes comes from.
    uint8_t* first = static_cast<uint8_t*>(ring.Alloc(10, 4));
    EXPECT_EQ(first, ring.segments[0]);
    uint8_t* second = static_cast<uint8_t*>(ring.Alloc(16, 64));
    EXPECT_EQ(second, ring.segments[0] + 64) << "aligned up";
    // The sum of the alignments asked for, 4 + 64, not the 54 bytes of padding skipped.
    EXPECT_EQ(ring.AlignmentTotal(), 68u);
    // A refused request must leave the cursor where it was, or the exact fit on the next line
    // would fail.
    EXPECT_EQ(ring.Alloc(ring.segmentSize - 80 + 1, 1), nullptr) << "one byte past the end";
    EXPECT_NE(ring.Alloc(ring.segmentSize - 80, 1), nullptr) << "ending exactly at the end";
    EXPECT_EQ(ring.Alloc(1, 1), nullptr);
    EXPECT_EQ(ring.Alloc(8, 3), nullptr) << "not a power of two";

    // A new frame switches to the next segment and starts it empty, although the previous one was
    // full.
    BeginFrame();
    EXPECT_EQ(ring.segmentIndex, 1u);
    EXPECT_EQ(ring.Alloc(4, 4), ring.segments[1]);
    // The range covers all three segments, not just the current one.
    const FrameRing::Range range = ring.GetRange();
    EXPECT_EQ(range.end - range.begin, 3 * ptrdiff_t{kRings[2]});
}

TEST_F(ParticleFrameRing, ConcurrentRequestsGetDisjointRanges) {
    FrameRing& ring = GetMemory()->rings[0];
    std::vector<std::vector<uintptr_t>> got(8);
    std::vector<std::thread> threads;
    for (int w = 0; w < 8; ++w)
        threads.emplace_back([&, w] {
            // Each size is a multiple of the alignment, so no padding arises and the number of
            // blocks can be predicted exactly, whatever the order of the threads.
            for (void* p; (p = ring.Alloc(4096, 16)) != nullptr;)
                got[w].push_back(reinterpret_cast<uintptr_t>(p));
        });
    for (std::thread& t : threads) t.join();
    std::vector<uintptr_t> all;
    for (const auto& list : got) all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all.size(), kRings[0] / 4096);
    // After sorting, a distance of at least one block size between neighbours rules out any
    // overlap; a block given out twice would show as a distance of 0.
    for (size_t i = 1; i < all.size(); ++i) ASSERT_GE(all[i] - all[i - 1], 4096u);
}

// Mixed sizes and alignments from 8 threads at once until the segment is full: every block is
// aligned, none overlaps another, and used and the alignment total are what the successful
// requests add up to (the cursor and the total move in one exchange, never apart).
TEST_F(ParticleFrameRing, MixedRequestsFromManyThreadsNeverOverlapAndTheTotalsAddUp) {
    FrameRing& ring = GetMemory()->rings[1];
    struct Taken {
        uintptr_t begin;
        uint32_t size;
        uint32_t alignment;
    };
    constexpr uint32_t kSizes[] = {1, 48, 336, 7, 128, 4000};
    constexpr uint32_t kAlignments[] = {1, 16, 64, 4, 256, 8, 128};
    std::vector<std::vector<Taken>> got(8);
    std::vector<std::thread> threads;
    for (uint32_t w = 0; w < 8; ++w)
        threads.emplace_back([&, w] {
            uint32_t refused = 0;
            // Refusals are counted in total and not reset by a success, so each worker is sure to
            // stop once the segment fills up.
            for (uint32_t i = w; refused < 64; ++i) {
                // The size changes on every step and the alignment after each six, so 42 steps go
                // through every pairing. Adding w puts the workers out of step with one another.
                const uint32_t size = kSizes[i % 6], alignment = kAlignments[(i / 6 + w) % 7];
                if (void* p = ring.Alloc(size, alignment))
                    got[w].push_back({reinterpret_cast<uintptr_t>(p), size, alignment});
                else
                    ++refused; // small requests may still fit after a large one is refused
            }
        });
    for (std::thread& t : threads) t.join();

    std::vector<Taken> all;
    uint64_t alignments = 0;
    for (const auto& list : got)
        for (const Taken& t : list) {
            all.push_back(t);
            alignments += t.alignment;
        }
    std::sort(all.begin(), all.end(), [](const Taken& a, const Taken& b) { return a.begin < b.begin; });
    // Enough blocks for the checks to mean something, and it makes front() and back() below valid.
    ASSERT_GT(all.size(), 500u);
    const auto base = reinterpret_cast<uintptr_t>(ring.segments[ring.segmentIndex]);
    EXPECT_GE(all.front().begin, base);
    for (size_t i = 0; i < all.size(); ++i) {
        ASSERT_EQ(all[i].begin % all[i].alignment, 0u) << i;
        // Gaps between blocks are allowed, since aligning leaves them; only an end past the next
        // begin is an overlap.
        if (i + 1 < all.size()) ASSERT_LE(all[i].begin + all[i].size, all[i + 1].begin) << i;
    }
    // Holds only if refused requests leave the cursor alone: one that advanced it and then failed
    // would leave it beyond the last granted block.
    EXPECT_EQ(all.back().begin + all.back().size - base, ring.Used()) << "used ends at the last block";
    EXPECT_LE(ring.Used(), ring.segmentSize);
    EXPECT_EQ(ring.AlignmentTotal(), uint32_t(alignments));
}

TEST_F(ParticleFrameRing, TheAlignmentTotalWrapsAsA32BitCountWithoutTouchingUsed) {
    FrameRing& ring = GetMemory()->rings[2];
    // The cursor packs two counts: the alignment total in the high 32 bits, the used bytes in the
    // low 32. Used 100 aligns up to 128 and ends at 136. The total 4294967280 + 32 wraps to 16,
    // and its carry leaves the top of the word without reaching the used half.
    ring.cursor.store((uint64_t{UINT32_MAX - 15} << 32) | 100);
    EXPECT_EQ(ring.Alloc(8, 32), ring.segments[0] + 128);
    EXPECT_EQ(ring.Used(), 136u);
    EXPECT_EQ(ring.AlignmentTotal(), 16u);
    ring.Reset();
    EXPECT_EQ(ring.Used(), 0u);
    EXPECT_EQ(ring.AlignmentTotal(), 0u);
}

// Reads the process's resident memory from Linux's /proc; -1 when the file cannot be opened or has
// no such line.
long ResidentKiB() {
    long kib = -1;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr)
            if (std::sscanf(line, "VmRSS: %ld", &kib) == 1) break;
        std::fclose(f);
    }
    return kib;
}

TEST(ParticleMemory, BuildingTouchesLittleOfWhatItReserves) {
    testsupport::StartSmallMemory();
    // Rings as large as the tests' small "Root" allows: half its largest free block.
    const uint64_t largest = Mem_GetHeapLargestFree(Mem_GetRootHeap(), 0, 256);
    // Three rings of three segments make nine, sharing half of the largest free block. The mask
    // rounds each segment down to a multiple of 256.
    const uint32_t segment = uint32_t(largest / 2 / 9) & ~255u;
    // The rings must be at least 24 MiB together, twice the limit checked at the end, so that
    // writing all through them could not go unnoticed.
    ASSERT_GE(uint64_t{segment} * 9, uint64_t{24} << 20) << "free in \"Root\": " << largest;
    const uint32_t rings[3] = {segment, segment, segment};
    // Taken after the test heap has started, so that its own cost is not counted.
    const long before = ResidentKiB();
    ASSERT_TRUE(particle::Memory_Build(rings));
    const long after = ResidentKiB();
    EXPECT_FALSE(particle::Memory_Build(rings)) << "one set in the process";
    particle::Memory_Destroy();
    // The rings are reserved (~99 MiB in the game); building writes the 2 MiB atlas copies and
    // the read-back copies only.
    EXPECT_LT(after - before, 12 * 1024) << "KiB";
}

} // namespace
