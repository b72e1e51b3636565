#include "core/memory/heap_zone.h"
#include "core/memory/mem_align.h"
#include "core/memory/split_range.h"
#include "core/memory/tests/memory_test_support.h"
#include "core/system/debug_output.h"
#include "core/threads/thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A fixed buffer: the zone code writes its messages holding the zone table's lock, and once an
// earlier test of the process has started memory, a growing string would allocate from an engine
// heap under that lock.
char g_logText[4096];
size_t g_logLength = 0;
std::string_view g_log;
void Capture(const char* text) {
    const size_t length = std::min(std::strlen(text), sizeof g_logText - 1 - g_logLength);
    std::memcpy(g_logText + g_logLength, text, length);
    g_logLength += length;
    g_logText[g_logLength] = '\0';
    g_log = std::string_view(g_logText, g_logLength);
}
void ClearLog() {
    g_logLength = 0;
    g_log = {};
}

class ZoneTest : public testing::Test {
protected:
    void SetUp() override {
        Mem_InitTagTables();
        ASSERT_TRUE(space_.ok());
    }
    void TearDown() override {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) Mem_DestroyHeap(*it);
    }
    HeapZone* Make(uint64_t offset, uint32_t size, const char* name) {
        HeapZone* zone = Mem_CreateHeap(space_.At(offset), size, name, nullptr);
        EXPECT_NE(zone, nullptr);
        if (zone != nullptr) made_.push_back(zone);
        return zone;
    }
    memtest::Reservation space_{64 * 1024 * 1024};
    std::vector<HeapZone*> made_;
};

TEST_F(ZoneTest, ZonesNestUnderTheSmallestEnclosingZone) {
    HeapZone* outer = Make(0, 32 << 20, "outer");
    HeapZone* inner = Make(1 << 20, 8 << 20, "inner");
    HeapZone* leaf = Make(2 << 20, 1 << 20, "leaf");
    EXPECT_EQ(inner->parent, outer);
    EXPECT_EQ(leaf->parent, inner);
    EXPECT_EQ(inner->firstChild, leaf);
    EXPECT_NE(leaf->flags & kZF_Linked, 0u);
    // The innermost zone owns a pointer, on the main thread (cache) and from the list walk alike.
    EXPECT_EQ(Mem_FindHeap(space_.At((2 << 20) + 100)), leaf);
    EXPECT_EQ(Mem_FindHeap(space_.At((1 << 20) + 100)), inner);
    EXPECT_EQ(Mem_FindHeap(space_.At((2 << 20) + 200)), leaf);
    EXPECT_EQ(Mem_FindHeap(space_.At(40 << 20)), nullptr);
    EXPECT_EQ(Mem_FindHeap(nullptr), nullptr);
}

TEST_F(ZoneTest, LowAllocationsStopAtTheHighMark) {
    HeapZone* zone = Make(0, 0x10000, "marks"); // four 16 KB granules
    void* high = HeapZone_AllocHigh(zone, 100, 16);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(zone->highMark, Mem_AlignDown(reinterpret_cast<uint64_t>(high), 0x4000));
    EXPECT_NE(zone->flags & kZF_HighAllocDone, 0u);
    // The last granule is taken by the high block: a low block may reach up to it, not into it.
    void* low = Mem_HeapAlloc(zone, 0xC000 - 64, 16);
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(zone->lowMark, zone->ownerLow + 0xC000);
    uint64_t freeBefore = Mem_GetHeapFree(zone, 0, nullptr);
    EXPECT_EQ(Mem_HeapAlloc(zone, 128, 16), nullptr); // would pass the high mark
    EXPECT_EQ(Mem_GetHeapFree(zone, 0, nullptr), freeBefore);
    EXPECT_EQ(Mem_GetHeapUsed(zone, 1), 0xC000u); // the low part up to the low mark
    Mem_ResetHeap(zone);
    uint32_t count = 0;
    EXPECT_EQ(Mem_GetHeapFree(zone, 0, &count), 0x10000u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(zone->lowMark, zone->ownerLow);
    EXPECT_EQ(zone->highMark, zone->ownerHigh);
}

TEST_F(ZoneTest, FreesFindTheirZoneAndForeignPointersAreOnlyReported) {
    HeapZone* zone = Make(0, 1 << 20, "frees");
    void* a = Mem_HeapAlloc(zone, 1000, 16);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Mem_GetAllocSize(a), 1000u);
    ClearLog();
    tb::DebugSink previous = tb::SetDebugSink(&Capture);
    Mem_Free(static_cast<uint8_t*>(a) + 16); // not the start of a block
    Mem_Free(space_.At(60 << 20));           // no zone owns it
    tb::SetDebugSink(previous);
    EXPECT_NE(g_log.find("is not an allocated block of 'frees'"), std::string_view::npos) << g_log;
    EXPECT_NE(g_log.find("no heap owns"), std::string_view::npos) << g_log;
    EXPECT_EQ(Mem_GetAllocSize(a), 1000u); // untouched
    Mem_Free(a);
    EXPECT_EQ(Mem_GetHeapFree(zone, 0, nullptr), 1u << 20);
}

TEST_F(ZoneTest, FreesBelowAnUnloadingZoneAreIgnored) {
    HeapZone* package = Make(0, 4 << 20, "package");
    HeapZone* level = Make(1 << 20, 1 << 20, "level");
    void* p = Mem_HeapAlloc(level, 256, 16);
    package->flags |= kZF_IgnoreFrees;
    Mem_Free(p);
    EXPECT_EQ(Mem_GetAllocSize(p), 256u);
    package->flags &= ~kZF_IgnoreFrees;
    Mem_Free(p);
    EXPECT_EQ(Mem_GetAllocSize(p), 0u);
}

TEST_F(ZoneTest, DestroyingAParentOrphansItsChildren) {
    HeapZone* parent = Mem_CreateHeap(space_.At(0), 4 << 20, "parent", nullptr);
    HeapZone* child = Make(1 << 20, 1 << 20, "child");
    ASSERT_EQ(child->parent, parent);
    Mem_DestroyHeap(parent);
    EXPECT_EQ(parent->magic, kZoneMagicDestroyed);
    EXPECT_EQ(child->parent, nullptr);
    EXPECT_EQ(Mem_FindHeap(space_.At((1 << 20) + 8)), child);
    // The record is reused by the next zone; the orphan is not disturbed.
    HeapZone* next = Make(16 << 20, 1 << 20, "next");
    EXPECT_EQ(next, parent);
    EXPECT_EQ(child->nextSibling, nullptr);
}

TEST_F(ZoneTest, AFullZoneTableIsReported) {
    ClearLog();
    tb::DebugSink previous = tb::SetDebugSink(&Capture);
    HeapZone* zone = nullptr;
    int made = 0;
    do {
        zone = Mem_CreateHeap(space_.At(uint64_t(made) * 0x4000), 0x4000, "many", nullptr);
        if (zone != nullptr) {
            made_.push_back(zone);
            ++made;
        }
    } while (zone != nullptr && made < 1000);
    tb::SetDebugSink(previous);
    EXPECT_EQ(Mem_GetZoneCount(), kZoneTableSize - 1);
    EXPECT_NE(g_log.find("zone table is full"), std::string_view::npos);
}

// A locked zone shared by several threads, next to unlocked zones that each thread owns: the
// tag list and the directory are shared by all of them.
TEST_F(ZoneTest, ThreadsShareALockedZoneAndTheTagTables) {
    sysCriticalSection lock;
    CriticalSection_InitRanked(&lock, "shared zone", kCriticalSectionSpin, LockRank::kZone);
    HeapZone* shared = Mem_CreateHeap(space_.At(0), 16 << 20, "shared", &lock);
    ASSERT_NE(shared, nullptr);
    for (int workers : {1, 2, 4, 8}) {
        std::vector<HeapZone*> own(workers);
        for (int w = 0; w < workers; ++w)
            own[w] = Mem_CreateHeap(space_.At((20 + 4 * uint64_t(w)) << 20), 4 << 20, "own", nullptr);
        struct Job {
            HeapZone* shared;
            HeapZone* own;
            int seed;
            bool ok;
        };
        std::vector<Job> jobs(workers);
        std::vector<sysThread> threads(workers);
        for (int w = 0; w < workers; ++w) {
            jobs[w] = {shared, own[w], w + 1, true};
            Thread_Create(
                &threads[w],
                [](void* raw) {
                    auto* job = static_cast<Job*>(raw);
                    std::vector<void*> mine;
                    uint32_t state = static_cast<uint32_t>(job->seed);
                    for (int i = 0; i < 3000; ++i) {
                        state = state * 1664525u + 1013904223u;
                        HeapZone* zone = (state >> 8) & 1 ? job->shared : job->own;
                        if (!mine.empty() && (state >> 9) % 3 == 0) {
                            size_t pick = (state >> 12) % mine.size();
                            Mem_Free(mine[pick]);
                            mine[pick] = mine.back();
                            mine.pop_back();
                        } else if (void* p = Mem_HeapAlloc(zone, 16 + (state >> 16) % 2000, 16)) {
                            mine.push_back(p);
                        } else {
                            job->ok = false;
                        }
                    }
                    for (void* p : mine) Mem_Free(p);
                },
                &jobs[w], "zone worker", 512 * 1024, win32::THREAD_PRIORITY_NORMAL);
        }
        for (sysThread& t : threads) {
            ASSERT_TRUE(Thread_Join(&t, 60000));
            Thread_CloseHandle(&t);
        }
        for (const Job& job : jobs) EXPECT_TRUE(job.ok) << workers << " workers";
        EXPECT_TRUE(Mem_HeapCheckConsistency(shared)) << workers << " workers";
        uint32_t count = 0;
        EXPECT_EQ(Mem_GetHeapFree(shared, 0, &count), 16u << 20) << workers << " workers";
        EXPECT_EQ(count, 1u);
        for (HeapZone* zone : own) {
            EXPECT_EQ(Mem_GetHeapFree(zone, 0, nullptr), 4u << 20);
            Mem_DestroyHeap(zone);
        }
    }
    Mem_DestroyHeap(shared);
    CriticalSection_Destroy(&lock);
}

TEST_F(ZoneTest, ZonesInsideASplitRangeHangUnderItsRecord) {
    SplitRange* range = Mem_PreAllocVirtualAddrRange(8 << 20, "Package");
    ASSERT_NE(range, nullptr);
    void* block = Mem_HeapAlloc(range, 64 << 10, 0x4000);
    ASSERT_NE(block, nullptr);
    HeapZone* level = Mem_CreateHeap(block, 64 << 10, "level", nullptr);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->parent, range); // not the low half the block came from
    EXPECT_EQ(range->firstChild, level);
    EXPECT_EQ(range->lowHalf->firstChild, nullptr);
    EXPECT_EQ(Mem_FindHeap(static_cast<uint8_t*>(block) + 8), level);
    EXPECT_EQ(Mem_FindHeap(range), range);
    Mem_DestroyHeap(level);
    Mem_Free(block);
    Mem_DestroyHeap(range);
}

// A free from another thread into an unlocked zone (a thread's own state, freed as the thread
// ends) waits for the zone's user instead of racing its allocations.
TEST_F(ZoneTest, FreesFromAnotherThreadIntoAnUnlockedZoneWaitForItsUser) {
    HeapZone* zone = Make(0, 8 << 20, "unlocked");
    struct Given {
        HeapZone* zone;
        std::vector<void*> blocks;
        std::atomic<bool> done{false};
    } given{zone, {}};
    for (int i = 0; i < 400; ++i) {
        given.blocks.push_back(Mem_HeapAlloc(zone, 64, 16));
        ASSERT_NE(given.blocks.back(), nullptr);
    }
    sysThread freer;
    Thread_Create(
        &freer,
        [](void* raw) {
            auto* g = static_cast<Given*>(raw);
            for (void* p : g->blocks) Mem_HeapFree(g->zone, p);
            g->done.store(true, std::memory_order_release);
        },
        &given, "foreign freer", 256 * 1024, win32::THREAD_PRIORITY_NORMAL);
    // The user keeps working until the freer is through: a free that finds the zone's list full
    // waits only a bounded time for the user, and a loaded machine may start the freer late.
    std::vector<void*> mine;
    for (int i = 0; i < 20000 || !given.done.load(std::memory_order_acquire); ++i) {
        void* p = Mem_HeapAlloc(zone, 16 + i % 200, 16);
        ASSERT_NE(p, nullptr);
        mine.push_back(p);
        if (mine.size() > 50) {
            Mem_HeapFree(zone, mine.front());
            mine.erase(mine.begin());
        }
    }
    ASSERT_TRUE(Thread_Join(&freer, 60000));
    Thread_CloseHandle(&freer);
    for (void* p : mine) Mem_HeapFree(zone, p);
    EXPECT_TRUE(Mem_HeapCheckConsistency(zone));
    EXPECT_EQ(Mem_GetHeapFree(zone, 0, nullptr), 8u << 20) << "every block, the other thread's too";

    // A reset forgets a waiting free: the block at its address later is another one.
    void* first = Mem_HeapAlloc(zone, 64, 16);
    given.blocks = {first};
    Thread_Create(
        &freer,
        [](void* raw) {
            auto* g = static_cast<Given*>(raw);
            Mem_HeapFree(g->zone, g->blocks[0]);
        },
        &given, "foreign freer", 256 * 1024, win32::THREAD_PRIORITY_NORMAL);
    ASSERT_TRUE(Thread_Join(&freer, 60000));
    Thread_CloseHandle(&freer);
    Mem_ResetHeap(zone);
    void* again = Mem_HeapAlloc(zone, 64, 16);
    ASSERT_EQ(again, first);
    ASSERT_NE(Mem_HeapAlloc(zone, 64, 16), nullptr);
    EXPECT_EQ(Mem_GetHeapUsed(zone, 0), 2 * Mem_GetAllocSize(again)) << "the new block stays";
}

} // namespace
