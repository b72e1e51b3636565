#include "render/ren/culling/ren_gpu_slots.h"

#include "core/memory/frame_allocator.h"
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "render/ren/culling/ren_culling.h"
#include "shim/win32/timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using T = renGpuSlotTable;
constexpr eRenGpuList kPrimary = eRenGpuList::kPrimary;
constexpr eRenGpuList kSecondary = eRenGpuList::kSecondary;

std::vector<uint16_t> FreeList(eRenGpuList list) {
    std::vector<uint16_t> out(kRenGpuSlotCount);
    out.resize(T::FreeSlots(list, out.data(), kRenGpuSlotCount));
    return out;
}

class RenGpuSlots : public ::testing::Test {
protected:
    void SetUp() override {
        T::Reset();
        T::Init();
    }
    void TearDown() override { T::Reset(); }
};

// Sequences of allocations (a), frees (f) and compactions (c) on the primary list, with the
// slots the allocations must return and the mark and free list at the end.
TEST_F(RenGpuSlots, AllocationFreeAndCompactionSequences) {
    struct Step {
        char op;
        uint16_t slot; // f: the slot freed; a: the slot expected
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        uint32_t mark;
        std::vector<uint16_t> freeList;
    };
    auto allocs = [](uint16_t first, uint16_t end) {
        std::vector<Step> s;
        for (uint16_t i = first; i < end; ++i) s.push_back({'a', i});
        return s;
    };
    auto join = [](std::vector<Step> a, std::vector<Step> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"fresh slots count up", allocs(0, 4), 4, {}},
        {"freed slots are a queue",
         join(allocs(0, 10), {{'f', 5}, {'f', 2}, {'a', 5}, {'a', 2}, {'a', 10}}),
         11,
         {}},
        {"compaction trims the top and keeps the rest sorted",
         join(allocs(0, 10), {{'f', 9}, {'f', 8}, {'f', 3}, {'c', 0}}),
         8,
         {3}},
        {"after compaction the hole first, then the mark",
         join(allocs(0, 10), {{'f', 9}, {'f', 8}, {'f', 3}, {'c', 0}, {'a', 3}, {'a', 8}}),
         9,
         {}},
        {"compaction moves unread entries down and sorts them",
         join(allocs(0, 10), {{'f', 7}, {'f', 1}, {'f', 4}, {'a', 7}, {'c', 0}}),
         10,
         {1, 4}},
        {"freeing everything returns the whole range",
         join(allocs(0, 3), {{'f', 0}, {'f', 2}, {'f', 1}, {'c', 0}}),
         0,
         {}},
        {"none is ignored", join(allocs(0, 2), {{'f', kRenGpuSlotNone}}), 2, {}},
    };
    for (const Case& c : cases) {
        T::Reset();
        for (const Step& s : c.steps) {
            if (s.op == 'a') {
                EXPECT_EQ(T::AllocPrimarySlot(), s.slot) << c.name;
            } else if (s.op == 'f') {
                T::FreePrimarySlot(s.slot);
            } else {
                T::CompactFreeLists();
            }
        }
        EXPECT_EQ(T::HighWaterMark(kPrimary), c.mark) << c.name;
        EXPECT_EQ(FreeList(kPrimary), c.freeList) << c.name;
        EXPECT_EQ(T::RefusedFrees(), 0u) << c.name;
        EXPECT_EQ(T::HighWaterMark(kSecondary), 0u) << c.name << ": the lists are independent";
    }
}

TEST_F(RenGpuSlots, AFullListAnswersNoneAndKeepsItsMark) {
    for (uint32_t i = 0; i < kRenGpuSlotNone; ++i) ASSERT_EQ(T::AllocSecondarySlot(), i);
    EXPECT_EQ(T::AllocSecondarySlot(), kRenGpuSlotNone);
    EXPECT_EQ(T::AllocSecondarySlot(), kRenGpuSlotNone);
    EXPECT_EQ(T::HighWaterMark(kSecondary), kRenGpuSlotNone);
    EXPECT_EQ(T::AllocatedCount(kSecondary), uint32_t{kRenGpuSlotNone});
    // The spare record still answers "no result".
    EXPECT_EQ(T::GetSecondaryVisibilityMask(kRenGpuSlotNone), kRenGpuMaskNoResult);
    T::FreeSecondarySlot(100);
    EXPECT_EQ(T::AllocSecondarySlot(), 100);
}

// A second free would put one slot in the queue twice and hand it to two owners.
TEST_F(RenGpuSlots, DoubleAndForeignFreesAreIgnored) {
    for (int i = 0; i < 4; ++i) T::AllocPrimarySlot();
    T::FreePrimarySlot(2);
    T::FreePrimarySlot(2);
    T::FreePrimarySlot(3000);                   // never handed out
    T::FreePrimarySlot(kRenGpuSlotUnallocated); // an owner's "not asked yet"
    T::FreeSecondarySlot(1);                    // allocated in the other list only
    EXPECT_EQ(T::RefusedFrees(), 4u);
    EXPECT_EQ(FreeList(kPrimary), std::vector<uint16_t>{2});
    EXPECT_EQ(T::AllocPrimarySlot(), 2);
    EXPECT_EQ(T::AllocPrimarySlot(), 4) << "2 was queued once only";
}

// Taken entries stay in front of the read position until the queue starts over: a reset keeps
// every waiting slot and its order, and a queue that reaches the end of its array starts over
// itself instead of running into the other list's.
TEST_F(RenGpuSlots, ResettingTheFreeListsKeepsEveryWaitingSlotInOrder) {
    for (int i = 0; i < 4; ++i) T::AllocPrimarySlot();
    for (uint16_t s : {2, 0, 3}) T::FreePrimarySlot(s);
    EXPECT_EQ(T::AllocPrimarySlot(), 2);
    T::ResetFreeLists();
    EXPECT_EQ(FreeList(kPrimary), (std::vector<uint16_t>{0, 3}));
    EXPECT_EQ(T::HighWaterMark(kPrimary), 4u);
    EXPECT_EQ(T::AllocPrimarySlot(), 0);
    EXPECT_EQ(T::AllocPrimarySlot(), 3);
    EXPECT_EQ(T::AllocPrimarySlot(), 4);

    T::Reset();
    const uint16_t cycled = T::AllocPrimarySlot();
    for (uint32_t i = 0; i < kRenGpuSlotCount; ++i) {
        T::FreePrimarySlot(cycled);
        ASSERT_EQ(T::AllocPrimarySlot(), cycled) << i;
    }
    T::FreePrimarySlot(cycled);
    T::AllocSecondarySlot();
    T::FreeSecondarySlot(T::AllocSecondarySlot());
    EXPECT_EQ(FreeList(kPrimary), std::vector<uint16_t>{cycled});
    EXPECT_EQ(FreeList(kSecondary), std::vector<uint16_t>{1});
}
// The tolerance: within 1e-5, or bit patterns at most 336 apart with equal signs, is no change.
TEST_F(RenGpuSlots, ChangeTestsTolerance) {
    auto ulps = [](float v, int32_t n) {
        int32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        bits += n;
        float out;
        std::memcpy(&out, &bits, sizeof out);
        return out;
    };
    struct Case {
        float a, b;
        bool differs;
    };
    const Case cases[] = {
        {1.0f, 1.0f, false},
        {1.0f, 1.0f + 9e-6f, false},          // inside the absolute tolerance
        {1.0f, 1.0f + 2e-5f, false},          // past it, but only 168 ulps apart
        {1.0f, 1.0f + 1e-4f, true},           // 839 ulps
        {1000.0f, ulps(1000.0f, 336), false}, // 0.02 apart, but 336 ulps
        {1000.0f, ulps(1000.0f, 337), true},
        {1000.0f, ulps(1000.0f, -337), true},
        {-1000.0f, ulps(-1000.0f, 336), false}, // the same below zero
        {1e-6f, -1e-6f, false},                 // signs differ but within 1e-5
        {1e-4f, -1e-4f, true},                  // signs differ and apart
        {-0.0f, 0.0f, false},
        {3e38f, -3e38f, true}, // the difference overflows to infinity
        {1e30f, ulps(1e30f, 337), true},
        {std::nanf(""), 1.0f, false}, // no distance past the tolerance
    };
    for (const Case& c : cases) {
        // In every lane: the box and sphere tests look at four lanes at once.
        for (int lane = 0; lane < 12; ++lane) {
            float a[12] = {}, b[12] = {};
            a[lane] = c.a;
            b[lane] = c.b;
            if (lane < 4)
                EXPECT_EQ(Vec4_Differs(a, b), c.differs) << c.a << " vs " << c.b << ", lane " << lane;
            if (lane < 3)
                EXPECT_EQ(Vec3_Differs(a, b), c.differs) << c.a << " vs " << c.b << ", lane " << lane;
            EXPECT_EQ(Mat43_Differs(a, b), c.differs) << c.a << " vs " << c.b << ", lane " << lane;
        }
    }
}

TEST_F(RenGpuSlots, VolumeWritesMarkOnlyRealChanges) {
    const uint16_t slot = T::AllocPrimarySlot();
    uint8_t parameters[16];
    std::memset(parameters, 7, sizeof parameters);
    float box[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30};
    T::SetTransform(slot, box, parameters);
    T::ClearDirty();
    T::Masks(kPrimary)[slot] = 0x5; // as if the culling had answered

    box[9] += 5e-6f; // within tolerance
    T::SetTransform(slot, box, parameters);
    T::ClearDirty();
    EXPECT_EQ(T::GetVisibilityMask(slot), 0x5u) << "no change, the result stands";
    EXPECT_EQ(T::Volumes(kPrimary)[slot * 12 + 9], box[9]) << "the volume is stored anyway";

    box[9] += 1.0f;
    T::SetTransform(slot, box, parameters);
    EXPECT_EQ(T::GetVisibilityMask(slot), kRenGpuMaskNoResult);
    T::Masks(kPrimary)[slot] = 0x5;
    T::ClearDirty();
    EXPECT_EQ(T::GetVisibilityMask(slot), kRenGpuMaskNoResult) << "the dirty bit was set too";
    EXPECT_EQ(T::Parameters(kPrimary)[slot * 16], 7);

    // The spare record takes writes and marks nothing.
    box[0] = 99.0f;
    T::SetTransform(kRenGpuSlotNone, box, parameters);
    T::SetTransform(kRenGpuSlotUnallocated, box, parameters); // clamped to the spare
    EXPECT_EQ(T::Volumes(kPrimary)[size_t{kRenGpuSlotNone} * 12], 99.0f);
    T::Masks(kPrimary)[slot] = 0x5;
    T::ClearDirty();
    EXPECT_EQ(T::GetVisibilityMask(slot), 0x5u);

    const float sphere[4] = {1, 2, 3, 4};
    const uint16_t s2 = T::AllocSecondarySlot();
    T::SetSecondaryBounds(s2, sphere, parameters);
    T::ClearDirty();
    T::Masks(kSecondary)[s2] = 0x2;
    T::SetSecondaryBounds(s2, sphere, parameters);
    T::ClearDirty();
    EXPECT_EQ(T::GetSecondaryVisibilityMask(s2), 0x2u);
}

// A new slot reads "no result" until a frame's results after its allocation are copied in, and
// the dirty walk still finds slots high in the range.
TEST_F(RenGpuSlots, ClearDirtyResetsEveryMarkedSlotUpToTheMark) {
    for (uint32_t i = 0; i < 5000; ++i) T::AllocPrimarySlot();
    T::ClearDirty();
    uint32_t* masks = T::Masks(kPrimary);
    for (uint32_t i = 0; i < 5000; ++i) masks[i] = i;
    const uint16_t marked[] = {0, 63, 64, 4095, 4999};
    for (uint16_t s : marked) T::MarkPrimaryDirty(s);
    T::ClearDirty();
    for (uint32_t i = 0; i < 5000; ++i) {
        const bool expected = std::find(std::begin(marked), std::end(marked), i) != std::end(marked);
        ASSERT_EQ(masks[i] == kRenGpuMaskNoResult, expected) << i;
    }
    // Slots given back by compaction may keep their dirty bits; the walk stops at the lowered
    // mark's word and leaves their masks alone.
    T::MarkPrimaryDirty(4999);
    for (uint16_t s = 4900; s < 5000; ++s) T::FreePrimarySlot(s);
    T::CompactFreeLists();
    ASSERT_EQ(T::HighWaterMark(kPrimary), 4900u);
    masks[4999] = 3;
    T::ClearDirty();
    EXPECT_EQ(masks[4999], 3u);
}

// The frame start of the culling results: all ones up to frame 5, results after, dirty slots
// all ones either way.
TEST_F(RenGpuSlots, CullingResultsRefillBothTables) {
    PassCullBoundingBoxes cull;
    cull.SetObjectCounts(4, 4);
    const uint16_t a = T::AllocPrimarySlot();
    const uint16_t b = T::AllocSecondarySlot();
    for (uint32_t frame : {0u, 5u}) {
        T::Masks(kPrimary)[a] = 0;
        T::Masks(kSecondary)[b] = 0;
        T::Masks(kPrimary)[40000] = 0;
        renApplyCullingResults(frame, &cull);
        EXPECT_EQ(T::Masks(kPrimary)[a], kRenGpuMaskNoResult) << frame;
        EXPECT_EQ(T::Masks(kSecondary)[b], kRenGpuMaskNoResult) << frame;
        EXPECT_EQ(T::Masks(kPrimary)[40000], kRenGpuMaskNoResult) << frame << ": all 65,534";
    }
    EXPECT_EQ(renCullingFrameCount(), 5u);
    // Past frame 5 the masks take what the pass read back (nothing yet): entries it did not
    // read keep their values unless they are dirty.
    T::Masks(kPrimary)[40000] = 0x10;
    T::Masks(kPrimary)[a] = 0;
    T::Masks(kSecondary)[b] = 0;
    T::MarkSecondaryDirty(b);
    renApplyCullingResults(6, &cull);
    EXPECT_EQ(T::Masks(kPrimary)[a], 0u);
    EXPECT_EQ(T::Masks(kSecondary)[b], kRenGpuMaskNoResult);
    EXPECT_EQ(T::Masks(kPrimary)[40000], 0x10u);
    renApplyCullingResults(6, nullptr);
    EXPECT_EQ(T::Masks(kPrimary)[40000], kRenGpuMaskNoResult) << "no pass: no results";
    EXPECT_FALSE(T::AreResultsBusy());
}

TEST_F(RenGpuSlots, ReadersWaitOutTheResultsBusyWord) {
    const uint16_t slot = T::AllocPrimarySlot();
    T::ClearDirty();
    T::Masks(kPrimary)[slot] = 0x3;
    renCullResultsBusy() = 1;
    std::atomic<uint32_t> seen{0};
    std::thread reader([&] { seen = T::GetVisibilityMask(slot); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(seen.load(), 0u) << "still waiting";
    renCullResultsBusy() = 0;
    reader.join();
    EXPECT_EQ(seen.load(), 0x3u);
}

// Waiting with permission to run jobs sleeps through the 10-microsecond timer when no job ran.
TEST_F(RenGpuSlots, WaitForResultsSleepsOnTheTimerWhenNoJobRuns) {
    Scheduler_SetThreadSlot(0);
    void* block = std::aligned_alloc(16384, Scheduler_MemorySize(0));
    ASSERT_TRUE(Scheduler_Start(0, block));
    EXPECT_EQ(T::WaitForResults(true), 0) << "not busy: at once";
    win32::ResetTimerStats();
    renCullResultsBusy() = 1;
    // Cleared once the waiter armed its timer (a fixed pause can end first on a loaded machine);
    // after ten seconds at the most, so a waiter that never sleeps fails the checks, not the run.
    std::thread clear([] {
        for (int i = 0; i < 10000 && win32::GetTimerStats().arms == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        renCullResultsBusy() = 0;
    });
    EXPECT_EQ(T::WaitForResults(true), 0);
    clear.join();
    EXPECT_FALSE(T::AreResultsBusy());
    EXPECT_GT(win32::GetTimerStats().arms, 0u);
    EXPECT_EQ(win32::GetTimerStats().lastDueTime, -100);
    Scheduler_Shutdown();
    std::free(block);
}

std::atomic<int> g_ran{0};
std::string g_order;
void NoteGroup(tb::Scheduler::JobParams*, uint64_t tag, uint64_t) {
    g_order += static_cast<char>(tag);
    g_ran.fetch_add(1);
}

// Groups queued before the first frame start wait for it and then start in order; a fifth
// pending group starts at once.
TEST_F(RenGpuSlots, QueuedGroupsStartAtTheFrameStart) {
    Scheduler_SetThreadSlot(0);
    void* block = std::aligned_alloc(16384, Scheduler_MemorySize(0));
    ASSERT_TRUE(Scheduler_Start(0, block));
    std::vector<uint8_t> bytes((1u << 20) + 128);
    dmaVectorContext frame((reinterpret_cast<uint64_t>(bytes.data()) + 127) & ~uint64_t{127}, 1u << 20);
    g_ran = 0;
    g_order.clear();
    tb::Scheduler::JobGroup* groups[6];
    for (int i = 0; i < 6; ++i) {
        void* memory =
            frame.Allocate(sizeof(tb::Scheduler::JobGroup), alignof(tb::Scheduler::JobGroup), "Group");
        groups[i] = JobGroup_Construct(memory, &frame.range, 40, 1, 1, true, nullptr);
        uint64_t entry = 0;
        JobEntry_Make(&entry, &NoteGroup, 0);
        groups[i]->AppendJobs(&entry, static_cast<uint64_t>('a' + i), 0, 1, nullptr, 0);
    }
    for (int i = 0; i < 5; ++i) T::QueueJob(groups[i]);
    EXPECT_EQ(T::PendingJobCount(), 4);
    EXPECT_EQ(g_order, "e") << "the fifth is kicked rather than dropped";
    renApplyCullingResults(0, nullptr);
    EXPECT_EQ(g_order, "eabcd") << "started in queue order at the frame start";
    EXPECT_EQ(T::PendingJobCount(), 0);
    T::QueueJob(groups[5]);
    EXPECT_EQ(g_order, "eabcdf") << "after the frame start a group starts at once";
    for (tb::Scheduler::JobGroup* g : groups) g->Wait(true);
    Scheduler_Shutdown();
    std::free(block);
}

// Jobs take and free slots in parallel while the table is concurrent; every slot handed out is
// unique, every free lands, and compaction afterwards gives the whole range back.
class RenGpuSlotStress : public ::testing::TestWithParam<int> {};

TEST_P(RenGpuSlotStress, ParallelAllocationAndFreeLeaveNoSlotBehind) {
    T::Reset();
    T::Init();
    T::SetConcurrent(true);
    const int workers = GetParam();
    constexpr int kRounds = 2000;
    struct Held {
        bool primary;
        uint16_t slot;
    };
    auto release = [](const Held& h) {
        h.primary ? T::FreePrimarySlot(h.slot) : T::FreeSecondarySlot(h.slot);
    };
    std::vector<std::vector<Held>> held(workers);
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            std::vector<Held> mine;
            for (int r = 0; r < kRounds; ++r) {
                const bool primary = (r & 1) != 0;
                mine.push_back({primary, primary ? T::AllocPrimarySlot() : T::AllocSecondarySlot()});
                if (r % 3 == 2) {
                    release(mine[mine.size() - 2]);
                    mine.erase(mine.end() - 2);
                }
                T::MarkPrimaryDirty(static_cast<uint16_t>(r));
            }
            held[w] = std::move(mine);
        });
    }
    for (std::thread& t : threads) t.join();
    std::vector<uint8_t> seen[2] = {std::vector<uint8_t>(kRenGpuSlotCount),
                                    std::vector<uint8_t>(kRenGpuSlotCount)};
    for (const auto& mine : held)
        for (const Held& h : mine) {
            ASSERT_NE(h.slot, kRenGpuSlotNone);
            ASSERT_EQ(seen[h.primary ? 0 : 1][h.slot]++, 0) << "slot " << h.slot << " handed out twice";
        }
    EXPECT_EQ(T::RefusedFrees(), 0u);
    for (const auto& mine : held)
        for (const Held& h : mine) release(h);
    T::SetConcurrent(false);
    T::CompactFreeLists();
    T::ClearDirty();
    for (eRenGpuList list : {kPrimary, kSecondary}) {
        EXPECT_EQ(T::AllocatedCount(list), 0u);
        EXPECT_EQ(T::HighWaterMark(list), 0u) << "every slot came back";
        EXPECT_TRUE(FreeList(list).empty());
    }
    T::Reset();
}

INSTANTIATE_TEST_SUITE_P(Workers, RenGpuSlotStress, ::testing::Values(1, 2, 4, 8));

} // namespace
