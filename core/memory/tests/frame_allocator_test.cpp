/*
 * These tests drive the per-frame memory allocators at the exact byte positions where they could
 * go wrong. At the bottom is a bump range filled from both ends. Above it sit the two alternating
 * frame halves, the blocks that a thread cuts from the current half, and scratch memory taken off
 * its top. A separate group covers the frame stack, whose space is given back by offset through
 * bookmarks or a zone. The frame region is shared by the whole process, so the fixture brings it
 * up and releases it around each test. The threaded tests record what the workers got and check
 * for overlap only after joining them.
 */
#include "core/memory/alloc_scope.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/frame_stack.h"
#include "core/memory/heap_stack.h"
#include "core/memory/mem_align.h"
#include "core/memory/tests/memory_test_support.h"
#include "core/threads/fiber.h"
#include "core/threads/thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// The 10-byte requests with alignment 4 move each end by 16, which shows that size and alignment
// are both raised to multiples of 8. The cursor ends at base + 16 and the end at base + 240.
TEST(BumpRange, BothEndsRoundToEightAndCheckEachOther) {
    alignas(64) static uint8_t memory[256];
    BumpRange range;
    const uint64_t base = reinterpret_cast<uint64_t>(memory);
    BumpRange_Init(&range, base, sizeof(memory));
    void* low = BumpRange_AllocLow(&range, 10, 4);
    EXPECT_EQ(reinterpret_cast<uint64_t>(low), base);
    EXPECT_EQ(range.cursor.load(), base + 16);
    void* high = BumpRange_AllocHigh(&range, 10, 4);
    EXPECT_EQ(range.end.load(), base + sizeof(memory) - 16);
    EXPECT_EQ(reinterpret_cast<uint64_t>(high), range.end.load());
    // SetEnd hands back the end it replaced. Afterwards only the bytes from base + 16 to base +
    // 128 are free, 112 in all, so the requests for 200 and 120 bytes below must both fail, one at
    // each end.
    EXPECT_EQ(BumpRange_SetEnd(&range, base + 128), base + sizeof(memory) - 16);

    memtest::AssertCapture asserts;
    EXPECT_EQ(BumpRange_AllocLow(&range, 200, 8, "test range"), nullptr);
    EXPECT_EQ(asserts.count(), 1);
    EXPECT_NE(std::string(memtest::AssertCapture::Last()).find("test range overflow"), std::string::npos);
    EXPECT_EQ(BumpRange_AllocHigh(&range, 120, 8), nullptr);
    EXPECT_EQ(range.cursor.load(), base + 16); // nothing moved
    // Exchange also returns the end it replaced, here the shortened one, while it puts the cursor
    // back to the base and the end back to the full limit.
    EXPECT_EQ(AtomicPair::Exchange(&range), base + 128);
    EXPECT_EQ(range.cursor.load(), base);
    EXPECT_EQ(range.end.load(), base + sizeof(memory));
}

// The 100-byte piece starts at base + 64 and ends at 164, which rounds up to 168. From the top,
// end - 24 is aligned down to 16 and gives end - 32. That leaves 1024 - 32 - 168 = 824 bytes.
TEST(AtomicFrameAllocator, BumpsFromBothEndsAndResetsToTheWholeBlock) {
    alignas(128) static uint8_t memory[1024];
    const uint64_t base = reinterpret_cast<uint64_t>(memory);
    const uint64_t end = base + sizeof(memory);
    dmaVectorContext frame(base, sizeof(memory));
    EXPECT_EQ(frame.Capacity(), sizeof(memory));
    EXPECT_EQ(reinterpret_cast<uint64_t>(frame.Allocate(5, 1)), base) << "alignment 1 is 8";
    EXPECT_EQ(reinterpret_cast<uint64_t>(frame.Allocate(8, 8)), base + 8) << "packed after the rounded size";
    EXPECT_EQ(frame.range.cursor.load(), base + 16);
    EXPECT_EQ(reinterpret_cast<uint64_t>(frame.Allocate(100, 64)), base + 64);
    EXPECT_EQ(reinterpret_cast<uint64_t>(frame.AllocateFromTop(24, 16)), end - 32);
    EXPECT_EQ(frame.range.end.load(), end - 32);
    EXPECT_EQ(frame.Remaining(), (end - 32) - (base + 168));

    // Both calls return the end they displace, so the second one reveals what the first stored:
    // end - 61 with its low three bits cleared is end - 64.
    EXPECT_EQ(frame.ExchangeTop(end - 61), end - 32);
    EXPECT_EQ(frame.ReplaceBlock(end - 128), end - 64) << "the low three bits cleared first";
    EXPECT_EQ(frame.range.end.load(), end - 128);

    frame.Reset();
    EXPECT_EQ(frame.range.useCount, 1u);
    EXPECT_EQ(frame.range.cursor.load(), base);
    EXPECT_EQ(frame.range.end.load(), end);
    EXPECT_EQ(frame.Remaining(), sizeof(memory));
}

// The 8 MB region is split into two halves of 4 MB, and only one of them serves a given frame.
// Tests that need another size release the region and start it again, and TearDown then releases
// whichever region is up.
class FrameTest : public testing::Test {
protected:
    void SetUp() override {
        memtest::StartSmallMemory();
        ASSERT_TRUE(FrameRegion_Init(8 << 20));
    }
    void TearDown() override { FrameRegion_Release(); }
};

// A swap leaves the outgoing half untouched, so data of the previous frame stays readable for one
// more frame. The half is reset only when the second swap makes it current again, and from then on
// pointers into it from two frames ago refer to reused memory.
TEST_F(FrameTest, TheHalvesAlternateAndAreResetWhenTheyComeBack) {
    AtomicFrameAllocator* first = FrameRegion_Current();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->CanFree());
    void* a = first->Allocate(1000, 64, "frame");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uint64_t>(a) % 128, 0u); // the half starts on a 128-byte line
    const uint32_t frame = FrameRegion_FrameNumber();
    FrameRegion_Swap();
    AtomicFrameAllocator* second = FrameRegion_Current();
    EXPECT_NE(second, first);
    EXPECT_EQ(FrameRegion_FrameNumber(), frame + 1);
    void* b = second->Allocate(1000, 64, "frame");
    EXPECT_NE(b, a);
    EXPECT_EQ(first->range.cursor.load(), reinterpret_cast<uint64_t>(a) + 1000); // still readable
    FrameRegion_Swap();
    EXPECT_EQ(FrameRegion_Current(), first);
    EXPECT_EQ(first->range.useCount, 1u);
    EXPECT_EQ(first->Allocate(1000, 64, "frame"), a); // reset: the same memory again
    EXPECT_GE(FrameRegion_LargestUse(), 1000u);
}

TEST_F(FrameTest, FrameBlocksFitToTheLastByteAndAreRenewedEachFrame) {
    FrameBlockAllocator::InitThread();
    FrameBlockAllocator::Sync();
    FrameBlockAllocator& self = FrameBlockAllocator::Current();
    const uint64_t block = self.base;
    ASSERT_NE(block, 0u);
    EXPECT_EQ(block % 64, 0u);
    // The block is filled to its last byte on purpose. A limit check that is off by one would move
    // the next 16 bytes to a new block, or let the 1-byte request after them overrun this one.
    void* p = FrameBlockAllocator::Alloc(kFrameBlockSize - 16, 16);
    EXPECT_EQ(reinterpret_cast<uint64_t>(p), block);
    void* last = FrameBlockAllocator::Alloc(16, 16); // exactly what is left
    EXPECT_EQ(reinterpret_cast<uint64_t>(last), block + kFrameBlockSize - 16);
    EXPECT_EQ(self.base, block);
    FrameBlockAllocator::Alloc(1, 1); // one byte more takes a new block
    EXPECT_NE(self.base, block);

    // Alloc144 starts a new block once a 64-aligned piece would reach the block's end.
    self.used = kFrameBlockSize - 180;
    // With 180 bytes left, 144 would fit without alignment. Given a block size that is a multiple
    // of 64, the aligned start leaves only 128 bytes, so a new block has to be taken.
    uint64_t before = self.base;
    void* state = FrameBlockAllocator::Alloc144();
    EXPECT_NE(self.base, before);
    EXPECT_EQ(reinterpret_cast<uint64_t>(state), self.base);
    EXPECT_EQ(self.used, 144u);

    // A request larger than a block goes to the frame region itself.
    void* huge = FrameBlockAllocator::Alloc(kFrameBlockSize + 100, 64);
    ASSERT_NE(huge, nullptr);
    // The current block keeps its position, so small pieces go on filling it after an oversized
    // request.
    EXPECT_EQ(self.used, 144u);

    // A cursor works on the same block and hands its position back when it ends.
    {
        FrameBlockCursor cursor;
        void* first = cursor.Alloc(100, 16);
        EXPECT_EQ(reinterpret_cast<uint64_t>(first), Mem_AlignUp(self.base + 144, 16));
        // Pieces of 100 bytes aligned to 16 lie 112 bytes apart, so 5000 of them span about
        // 560,000 bytes.
        for (int i = 0; i < 5000; ++i) ASSERT_NE(cursor.Alloc(100, 16), nullptr); // crosses into new blocks
    }
    // The position is read only after the cursor's scope has closed, because that is when the
    // cursor writes it back. The base may have changed as well, so the check below uses the
    // current one.
    const uint64_t afterCursor = self.used;
    void* next = FrameBlockAllocator::Alloc(16, 16);
    EXPECT_EQ(reinterpret_cast<uint64_t>(next), Mem_AlignUp(self.base + afterCursor, 16));

    const uint64_t current = self.base;
    FrameBlockAllocator::Sync();
    EXPECT_EQ(self.base, current); // same frame: same block
    // Sync takes a new block only when the frame has moved on. A thread that skipped it after a
    // swap would keep cutting pieces from a block in the half of the previous frame.
    FrameRegion_Swap();
    FrameBlockAllocator::Sync();
    EXPECT_NE(self.base, current);
    EXPECT_EQ(self.frameNumber, FrameRegion_FrameNumber());
}

// A fiber that takes pieces, yields and is run again by another thread takes its next piece
// from that thread's block: the thread's record is read afresh after every switch.
struct FramePieceTraveller {
    std::vector<uint64_t> pieces;
};

// Each runner thread notes its own block before it resumes the fiber. The piece must then start at
// exactly that base and leave 64 bytes used, which fails if the fiber still holds the record of
// the thread that ran it before.
TEST_F(FrameTest, AFiberTakesPiecesFromTheBlockOfTheThreadRunningIt) {
    sysFiber record;
    FramePieceTraveller traveller;
    Fiber_Init(
        &record, nullptr,
        [](void* owner) {
            auto* t = static_cast<FramePieceTraveller*>(owner);
            for (int i = 0; i < 3; ++i) {
                t->pieces.push_back(reinterpret_cast<uint64_t>(FrameBlockAllocator::Alloc(64, 16)));
                Fiber_Yield();
            }
        },
        &traveller, "frame traveller", 128 * 1024);
    ASSERT_NE(record.handle, nullptr);

    // The fiber yields after each piece, so three runs give three pieces. Joining each runner
    // before the next starts means that the fiber and the vector are never used by two threads at
    // once.
    for (int i = 0; i < 3; ++i) {
        std::thread runner([&] {
            FrameBlockAllocator::InitThread();
            FrameBlockAllocator::Sync();
            const FrameBlockAllocator& mine = FrameBlockAllocator::Current();
            const uint64_t base = mine.base;
            ASSERT_NE(base, 0u);
            Fiber_Run(&record);
            ASSERT_EQ(traveller.pieces.size(), size_t(i) + 1);
            EXPECT_EQ(traveller.pieces.back(), base);
            EXPECT_EQ(mine.used, 64u);
        });
        runner.join();
    }
    // The third run stopped inside the last yield. A fourth is needed for the routine to leave its
    // loop and return, and only then is the fiber finished and deleted.
    Fiber_Run(&record); // the routine returns on this thread
    EXPECT_TRUE(Fiber_IsFinished(&record));
    Fiber_Delete(&record);
}

// Blocks are taken until the half is full. The single assertion comes from the NewBlock call that
// returned false and ended the loop.
TEST_F(FrameTest, AnOverflowingHalfFailsLoudlyInsteadOfOverrunning) {
    memtest::AssertCapture asserts;
    int blocks = 0;
    while (FrameBlockAllocator::NewBlock()) ++blocks;
    // Half of the 8 MB region is 4 MB, and the count shows that blocks are packed with no space
    // lost between them.
    EXPECT_EQ(blocks, (4 << 20) / kFrameBlockSize);
    EXPECT_EQ(asserts.count(), 1);
    EXPECT_EQ(FrameBlockAllocator::Alloc(64, 16), nullptr);
    // Less than one block is left, so a request for 1 MB must fail too. The check below confirms
    // that the failed requests did not push the cursor past the end.
    EXPECT_EQ(FrameRegion_Current()->Allocate(1 << 20, 8, nullptr), nullptr);
    AtomicFrameAllocator* current = FrameRegion_Current();
    EXPECT_LE(current->range.cursor.load(), current->range.end.load());
}

// Many threads take frame blocks at once: every block is 64-byte aligned and none overlaps.
TEST_F(FrameTest, ConcurrentBlocksNeverOverlap) {
    // The largest round needs 8 x 2 = 16 blocks from a single half, since no swap takes place. A
    // 24 MB region provides a half of 12 MB.
    FrameRegion_Release();
    ASSERT_TRUE(FrameRegion_Init(24 << 20));
    for (int workers : {1, 2, 4, 8}) {
        // Each round starts with an empty half. This is done while no worker is running, because
        // it makes all earlier pieces available again.
        AtomicPair::Exchange(&FrameRegion_Current()->range);
        constexpr int kPerWorker = 2;
        std::vector<uint64_t> bases(workers * kPerWorker);
        std::vector<sysThread> threads(workers);
        // The workers spin on this counter until all of them have started, so that they compete
        // for blocks instead of running one after another.
        std::atomic<int> ready{0};
        struct Job {
            std::vector<uint64_t>* bases;
            std::atomic<int>* ready;
            int index;
            int workers;
        };
        // The vector gets its full size before the first thread starts, because each worker keeps
        // a pointer to its element and a reallocation would leave that pointer dangling.
        std::vector<Job> jobs(workers);
        for (int w = 0; w < workers; ++w) {
            jobs[w] = {&bases, &ready, w, workers};
            Thread_Create(
                &threads[w],
                [](void* raw) {
                    auto* job = static_cast<Job*>(raw);
                    job->ready->fetch_add(1);
                    while (job->ready->load() < job->workers) {
                    }
                    for (int i = 0; i < kPerWorker; ++i) {
                        // NewBlock is called directly so that each entry stands for a separate
                        // block; Alloc would carry on in the current one while it has room. Each
                        // worker writes to its own slots of the result vector, so no lock is
                        // needed.
                        FrameBlockAllocator::NewBlock();
                        (*job->bases)[job->index * kPerWorker + i] = FrameBlockAllocator::Current().base;
                        // Pieces within the block are plain arithmetic on this thread.
                        auto* p = static_cast<uint8_t*>(FrameBlockAllocator::Alloc(4096, 16));
                        p[0] = p[4095] = 1;
                    }
                },
                &jobs[w], "frame worker", 256 * 1024, win32::THREAD_PRIORITY_NORMAL);
        }
        for (sysThread& t : threads) {
            ASSERT_TRUE(Thread_Join(&t, 30000));
            Thread_CloseHandle(&t);
        }
        // After sorting, it is enough to compare neighbours: if each start is at least a block
        // size above the one before it, no two blocks overlap.
        std::sort(bases.begin(), bases.end());
        for (size_t i = 0; i < bases.size(); ++i) {
            ASSERT_NE(bases[i], 0u) << workers << " workers";
            EXPECT_EQ(bases[i] % 64, 0u);
            if (i > 0) {
                EXPECT_GE(bases[i] - bases[i - 1], kFrameBlockSize) << workers << " workers";
            }
        }
    }
}

// The frame allocator's own compare-and-swap bump from many threads at once: every piece is
// aligned, inside the half, and no two pieces overlap.
TEST_F(FrameTest, ConcurrentBumpsFromBothEndsNeverOverlap) {
    // One piece needs at most 208 bytes plus 56 of alignment padding. Even 8 x 500 pieces
    // therefore take about 1 MB of the 4 MB half, so a null result means an error and not a full
    // half.
    for (int workers : {1, 2, 4, 8}) {
        AtomicFrameAllocator* allocator = FrameRegion_Current();
        AtomicPair::Exchange(&allocator->range);
        constexpr int kPieces = 500;
        struct Piece {
            uint64_t start;
            uint64_t size;
        };
        std::vector<Piece> pieces(workers * kPieces);
        std::vector<sysThread> threads(workers);
        std::atomic<int> ready{0};
        struct Job {
            AtomicFrameAllocator* allocator;
            Piece* out;
            std::atomic<int>* ready;
            int workers;
        };
        std::vector<Job> jobs(workers);
        for (int w = 0; w < workers; ++w) {
            jobs[w] = {allocator, &pieces[w * kPieces], &ready, workers};
            Thread_Create(
                &threads[w],
                [](void* raw) {
                    auto* job = static_cast<Job*>(raw);
                    job->ready->fetch_add(1);
                    while (job->ready->load() < job->workers) {
                    }
                    for (int i = 0; i < kPieces; ++i) {
                        // Sizes run from 8 to 207 bytes and alignments from 8 to 64. For i = 10
                        // the size is 8 + 370 % 200 = 178 and the alignment 8 << 2 = 32.
                        uint64_t size = 8 + (i * 37) % 200;
                        uint32_t alignment = 8u << (i % 4);
                        // Every third piece comes off the top, so both ends of the same range move
                        // while other threads are changing them.
                        void* p = (i % 3 == 0) ? BumpRange_AllocHigh(&job->allocator->range, size, alignment)
                                               : job->allocator->Allocate(static_cast<uint32_t>(size),
                                                                          alignment, nullptr);
                        job->out[i] = {reinterpret_cast<uint64_t>(p), size};
                        // A misaligned piece is recorded with start 1. Like the 0 of a null piece,
                        // it lies below the range's base, so the first check after the join
                        // catches both.
                        if (p != nullptr && reinterpret_cast<uint64_t>(p) % alignment != 0)
                            job->out[i].start = 1;
                    }
                },
                &jobs[w], "bump worker", 256 * 1024, win32::THREAD_PRIORITY_NORMAL);
        }
        for (sysThread& t : threads) {
            ASSERT_TRUE(Thread_Join(&t, 30000));
            Thread_CloseHandle(&t);
        }
        std::sort(pieces.begin(), pieces.end(),
                  [](const Piece& a, const Piece& b) { return a.start < b.start; });
        const BumpRange& range = allocator->range;
        for (size_t i = 0; i < pieces.size(); ++i) {
            ASSERT_GE(pieces[i].start, range.base) << workers << " workers (null or misaligned piece)";
            ASSERT_LE(pieces[i].start + pieces[i].size, range.limit);
            if (i > 0) {
                ASSERT_GE(pieces[i].start, pieces[i - 1].start + pieces[i - 1].size) << workers << " workers";
            }
        }
        EXPECT_LE(range.cursor.load(), range.end.load());
    }
}

// The tests run with a 64 KB frame stack attached to an allocation scope of their own. Code that
// looks up the thread's stack through the current scope therefore finds stack_.
class FrameStackTest : public testing::Test {
protected:
    void SetUp() override {
        memtest::StartSmallMemory();
        FrameStack_Init(&stack_, memory_, sizeof(memory_));
        AllocScope_Push(&scope_, AllocScope_Current(), kAllocScopeKindThread);
        scope_.frameStack = &stack_;
    }
    // The scope is a member of the fixture, so it has to be popped before the fixture is
    // destroyed, or the thread's current scope would refer to a dead object.
    void TearDown() override { Mem_PopAllocScope(&scope_); }
    // The 128-byte alignment makes offsets and addresses agree for every alignment used here, so
    // the tests can state exact offsets.
    alignas(128) static inline uint8_t memory_[64 * 1024];
    FrameStackAllocator stack_{};
    AllocScope scope_{};
};

// Unlike the bump range, the stack does not round sizes: 10 bytes leave the offset at 10. The
// 64-aligned piece then covers 64 to 164, and the inner 1000 bytes run from 176 to 1176 until
// their scope ends.
TEST_F(FrameStackTest, BookmarksGiveBackEverythingTakenSinceThem) {
    FrameStack_Alloc(&stack_, 10, 1);
    {
        tb::ScopedStandardBookmarkAllocator scratch;
        void* a = scratch.Allocate(100, 64, "scratch");
        EXPECT_EQ(reinterpret_cast<uint64_t>(a) % 64, 0u);
        EXPECT_FALSE(scratch.CanFree());
        {
            tb::ScopedStandardBookmarkAllocator inner;
            inner.Allocate(1000, 16, nullptr);
            EXPECT_GT(stack_.offset, 1000);
        }
        EXPECT_EQ(stack_.offset, 64 + 100); // back to where the inner scope began
    }
    EXPECT_EQ(stack_.offset, 10);
    FrameStackBookmark mark = FrameStackBookmark_Take(&stack_);
    FrameStack_Alloc(&stack_, 500, 8);
    FrameStackBookmark_Restore(&mark);
    EXPECT_EQ(stack_.offset, 10);
    // The thread's own frame stack, taken through the current scope.
    FrameStackBookmark current{};
    EXPECT_EQ(FrameBookmark_Init(&current), &current);
    EXPECT_EQ(current.stack, &stack_);
    EXPECT_EQ(current.savedOffset, 10);
    EXPECT_EQ(current.mark, -1);
    FrameStack_Alloc(&stack_, 300, 16);
    FrameStackBookmark_Restore(&current);
    EXPECT_EQ(stack_.offset, 10);

    memtest::AssertCapture asserts;
    // The request equals the whole buffer, of which 10 bytes are already taken, so it fails with
    // one assertion and leaves the offset alone.
    EXPECT_EQ(FrameStack_Alloc(&stack_, sizeof(memory_), 8), nullptr);
    EXPECT_EQ(asserts.count(), 1);
    EXPECT_EQ(stack_.offset, 10);
}

TEST_F(FrameStackTest, AStackZoneServesTheEntryPointsForAScope) {
    FrameStack_Alloc(&stack_, 5, 1);
    StackZone zoneRecord;
    HeapZone* zone = StackZone_Create(&zoneRecord);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(stack_.offset, 16); // rounded up to 16 while the zone exists
    EXPECT_STREQ(zone->name, "stack");
    {
        ScopedHeap scoped(zone);
        // The vector is created with new so that the object and its element buffer both come from
        // the zone, which makes two live allocations.
        auto* values = new std::vector<int>(50, 3);
        EXPECT_EQ(Mem_FindHeap(values), zone);
        EXPECT_EQ(Mem_FindHeap(values->data()), zone);
        EXPECT_EQ(zoneRecord.live, 2);
        delete values;
        EXPECT_EQ(zoneRecord.live, 0);
        EXPECT_EQ(Mem_AllocHigh(64, 16), nullptr);
    }
    // Freeing lowers the live count but does not move the offset back. The space returns when the
    // zone is destroyed, which also undoes the rounding from 5 to 16.
    EXPECT_GT(stack_.offset, 16);
    StackZone_Destroy(&zoneRecord);
    EXPECT_EQ(stack_.offset, 5);
    EXPECT_NE(Mem_FindHeap(memory_ + 100), zone);

    // Created and destroyed with nothing in it: the offset is as before.
    HeapZone* empty = StackZone_Create(&zoneRecord);
    ASSERT_NE(empty, nullptr);
    StackZone_Destroy(&zoneRecord);
    EXPECT_EQ(stack_.offset, 5);
}

TEST_F(FrameStackTest, FrameArraysGrowByTheirGranularity) {
    // This fixture starts no frame region, so the test brings one up for the array and releases it
    // at the end.
    ASSERT_TRUE(FrameRegion_Init(8 << 20));
    FrameArray array{nullptr, 0, 0, 0, 16};
    void* values[17];
    // Each slot holds its own address, so a pointer that was copied to the wrong index is noticed.
    for (int i = 0; i < 17; ++i) values[i] = &values[i];
    // Capacity grows in steps of 16: 17 items need 32 slots, 15 more fill them exactly without
    // moving the array, and the 33rd raises the capacity to 48. The items checked afterwards show
    // that the old contents came along.
    ASSERT_TRUE(array.Append(values, 17));
    EXPECT_EQ(array.capacity, 32u);
    EXPECT_EQ(array.count, 17u);
    void** first = array.items;
    ASSERT_TRUE(array.Append(values, 15));
    EXPECT_EQ(array.items, first); // still fits
    ASSERT_TRUE(array.Append(values, 1));
    EXPECT_EQ(array.capacity, 48u);
    EXPECT_EQ(array.items[16], &values[16]);
    EXPECT_EQ(array.items[32], &values[0]);
    FrameRegion_Release();
}

TEST_F(FrameTest, ScratchBlocksComeOffTheTopAndRunOutWithNull) {
    AtomicFrameAllocator* frame = FrameRegion_Current();
    ASSERT_NE(frame, nullptr);
    const uint64_t top = frame->range.end.load();
    FrameScratchAllocator scratch;
    scratch.Begin();
    auto* a = static_cast<uint8_t*>(scratch.Allocate(1, 1, nullptr));
    auto* b = static_cast<uint8_t*>(scratch.Allocate(9, 1, nullptr));
    ASSERT_NE(a, nullptr);
    // Sizes are rounded up to 8, so 1 byte takes 8 below the aligned top and 9 bytes take another
    // 16.
    EXPECT_EQ(reinterpret_cast<uint64_t>(a), (top & ~uint64_t{7}) - 8);
    EXPECT_EQ(b, a - 16);
    // This is 8 bytes more than the half still has, so the request cannot fit.
    const uint32_t tooMuch = static_cast<uint32_t>(frame->Remaining() + 8);
    EXPECT_EQ(scratch.Allocate(tooMuch, 8, nullptr), nullptr) << "exhausted: null, no assertion";
    // The total adds up the sizes as requested, 1 + 9 and not the rounded 8 + 16, and it includes
    // the request that failed.
    EXPECT_EQ(scratch.RequestedBytes(), 10u + tooMuch);
    scratch.End();
    EXPECT_EQ(frame->range.end.load(), top & ~uint64_t{7}) << "every block given back";
    void** slots = FrameAllocPointers(frame, 3);
    ASSERT_NE(slots, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(slots) % 8, 0u);
    slots[2] = slots; // three slots are ours

    // With no region up, Begin has nothing to bind to. Allocate must then return null, and End
    // must cope with having nothing to give back.
    FrameRegion_Release();
    FrameScratchAllocator unbound;
    unbound.Begin();
    EXPECT_EQ(unbound.Allocate(8, 8, nullptr), nullptr);
    unbound.End();
    // The region is started again so that TearDown has one to release, as after the other tests.
    ASSERT_TRUE(FrameRegion_Init(8 << 20));
}

} // namespace
