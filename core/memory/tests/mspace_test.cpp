/*
 * Runs an allocator over a plain byte vector, so that the cost of a space and of a chunk can be
 * checked as exact numbers. A fresh space already counts 960 bytes in use, and the tests after the
 * first come back to that figure to show that frees leave nothing behind. One of them is a seeded
 * random mix of allocate, free and reallocate that mirrors the live blocks in a list.
 */
#include "core/memory/mspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The 16 spare bytes pay for rounding the start up to 16: data ending in 0x8 moves up by 8, and
// the largest move is 15, so `bytes` bytes remain behind base(). The vector must not be resized
// while a space lives in it.
struct Heap {
    explicit Heap(size_t bytes) : memory(bytes + 16) {}
    void* base() { return Aligned(0); }
    void* Aligned(size_t offset) {
        auto at = (reinterpret_cast<uintptr_t>(memory.data()) + 15) & ~uintptr_t(15);
        return reinterpret_cast<void*>(at + offset);
    }
    std::vector<uint8_t> memory;
};

TEST(Mspace, CreationNeedsRoomForTheStateAndTheTopFooter) {
    Heap heap(2048);
    // 960 bytes of state and 80 for the footer make 1040, which leaves no top; byte 1041 becomes a
    // top of 1.
    EXPECT_EQ(Mspace_Create(heap.base(), 1040), nullptr);
    void* msp = Mspace_Create(heap.base(), 1041);
    ASSERT_NE(msp, nullptr);
    EXPECT_EQ(Mspace_TopSize(msp), 1u);
    EXPECT_EQ(Mspace_InUse(msp), 960u);
    EXPECT_EQ(Mspace_Malloc(msp, 1), nullptr); // nothing to ask the system for
}

TEST(Mspace, InUseCountsChunksAndAFreeMergesBackIntoTheTop) {
    Heap heap(64 * 1024);
    void* msp = Mspace_Create(heap.base(), 64 * 1024);
    ASSERT_NE(msp, nullptr);
    Mspace_MarkExternal(msp);
    const size_t top = Mspace_TopSize(msp);
    void* p = Mspace_Malloc(msp, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    // One byte costs a 32-byte chunk: 24 usable bytes and 8 of overhead, the same 8 that the next
    // test adds per block.
    EXPECT_EQ(Mspace_InUse(msp), 960u + 32u);
    Mspace_Free(msp, p);
    EXPECT_EQ(Mspace_InUse(msp), 960u);
    EXPECT_EQ(Mspace_TopSize(msp), top);
    // A request the top cannot hold fails and changes nothing.
    EXPECT_EQ(Mspace_Malloc(msp, top), nullptr);
    EXPECT_EQ(Mspace_TopSize(msp), top);
    EXPECT_EQ(Mspace_InUse(msp), 960u);
    Mspace_Free(msp, nullptr);
}

// The allocation pattern of a Lua state: many small strings and tables, some arrays that grow by
// reallocation, frees in no particular order. Every block keeps its contents and the counters add up.
TEST(Mspace, ALuaLikeWorkloadKeepsContentsAndCounts) {
    constexpr size_t kBytes = 4 << 20;
    Heap heap(kBytes + (1 << 20));
    void* msp = Mspace_Create(heap.base(), kBytes);
    ASSERT_NE(msp, nullptr);
    struct Block {
        uint8_t* p;
        size_t size;
        uint8_t fill;
    };
    std::vector<Block> live;
    std::mt19937 random(1234);
    auto check = [&](const Block& b) {
        for (size_t i = 0; i < b.size; i += 7) ASSERT_EQ(b.p[i], b.fill) << "size " << b.size;
    };
    auto sizeOf = [&]() -> size_t {
        unsigned r = random() % 100;
        if (r < 70) return 1 + random() % 64;   // strings, small tables
        if (r < 95) return 64 + random() % 512; // table parts
        return 1024 + random() % 60000;         // big arrays
    };
    bool addedSegment = false;
    for (int step = 0; step < 40000; ++step) {
        // Five in ten steps allocate, three free and two reallocate, so the space tends to fill
        // up. An empty list allocates whatever was drawn, because the other branches take random()
        // modulo its size.
        unsigned action = random() % 10;
        if (action < 5 || live.empty()) {
            size_t size = sizeOf();
            auto* p = static_cast<uint8_t*>(Mspace_Malloc(msp, size));
            if (p == nullptr) {
                // Full: the owner adds a segment once; after that the script frees.
                if (!addedSegment) Mspace_AddSegment(msp, heap.Aligned(kBytes), 1 << 20);
                addedSegment = true;
                continue;
            }
            ASSERT_GE(Mspace_UsableSize(p), size);
            uint8_t fill = static_cast<uint8_t>(random());
            std::memset(p, fill, size);
            live.push_back({p, size, fill});
        } else if (action < 8) {
            size_t i = random() % live.size();
            check(live[i]);
            Mspace_Free(msp, live[i].p);
            live[i] = live.back();
            live.pop_back();
        } else {
            size_t i = random() % live.size();
            Block& b = live[i];
            // Never asks for zero: 100 becomes 200 or 51, and 1 becomes 2 or 1.
            size_t size = (random() % 2 && b.size < 16384) ? b.size * 2 : b.size / 2 + 1;
            auto* p = static_cast<uint8_t*>(Mspace_Realloc(msp, b.p, size));
            // A failed reallocation must leave the old block as it was, so its entry stays
            // unchanged and later checks still read it.
            if (p == nullptr) continue;
            for (size_t k = 0; k < std::min(size, b.size); k += 7) ASSERT_EQ(p[k], b.fill);
            std::memset(p, b.fill, size);
            b.p = p;
            b.size = size;
        }
    }
    // Each chunk takes its usable size plus 8, so the sum must use what was granted and not what
    // was asked for.
    uint64_t counted = 960;
    for (const Block& b : live) {
        check(b);
        counted += Mspace_UsableSize(b.p) + 8;
    }
    EXPECT_EQ(Mspace_InUse(msp), counted);
    for (const Block& b : live) Mspace_Free(msp, b.p);
    EXPECT_EQ(Mspace_InUse(msp), 960u);
    size_t freeBytes = 0, largest = 0;
    Mspace_FreeStats(msp, &freeBytes, &largest);
    EXPECT_TRUE(addedSegment);
    // The 2048 bytes leave room for the 1040 of state and footer; the added 1 MiB alone could not
    // reach this bound.
    EXPECT_GE(largest, kBytes - 2048); // everything merged back into the first top
}

TEST(Mspace, AlignedAndGroupedAllocations) {
    Heap heap(256 * 1024);
    void* msp = Mspace_Create(heap.base(), 256 * 1024);
    ASSERT_NE(msp, nullptr);
    for (size_t alignment : {8, 16, 32, 64, 256, 4096}) {
        void* p = Mspace_Memalign(msp, alignment, 100);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << alignment;
        std::memset(p, 1, 100);
        Mspace_Free(msp, p);
    }
    EXPECT_EQ(Mspace_InUse(msp), 960u);

    const size_t sizes[] = {10, 100, 1000};
    void* chunks[3] = {};
    ASSERT_NE(Mspace_IndependentComalloc(msp, 3, sizes, chunks), nullptr);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(chunks[i], nullptr);
        EXPECT_GE(Mspace_UsableSize(chunks[i]), sizes[i]);
        std::memset(chunks[i], 2, sizes[i]);
    }
    void* zeroed[4] = {};
    ASSERT_NE(Mspace_IndependentCalloc(msp, 4, 40, zeroed), nullptr);
    // The freed blocks above were filled with ones, so reused memory is not zero by itself. This
    // is the last byte of the last 40-byte element.
    EXPECT_EQ(static_cast<uint8_t*>(zeroed[3])[39], 0);
    Mspace_Free(msp, chunks[1]); // pieces free independently
    // Cleared so that the bulk free does not see this piece a second time; a null entry is skipped
    // and not counted as left over.
    chunks[1] = nullptr;
    EXPECT_EQ(Mspace_BulkFree(msp, chunks, 3), 0u);
    EXPECT_EQ(chunks[0], nullptr);
    Mspace_BulkFree(msp, zeroed, 4);
    EXPECT_EQ(Mspace_InUse(msp), 960u);

    void* grown = Mspace_Malloc(msp, 100);
    void* same = Mspace_ReallocInPlace(msp, grown, 5000); // the top follows: grows in place
    EXPECT_EQ(same, grown);
    EXPECT_EQ(Mspace_Trim(msp, 0), 0);
    EXPECT_EQ(Mspace_Mallopt(-2, 3), 0); // not a power of two
    EXPECT_EQ(Mspace_Mallopt(-1, 0x200000), 1);
    Mspace_Free(msp, same);
}

} // namespace
