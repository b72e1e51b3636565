/*
 * Checks the worker pool's memory layout, the lending of job fibers and their use from a running
 * worker. The fixture builds a pool with no threads, so the test thread itself borrows, runs and
 * gives back fibers, and TearDown ends them before it stops the pool. Work is the routine lent to
 * the fibers; it records what it saw in a FiberWork that the tests read once the run returns. The
 * last test starts a scheduler with one worker and logs allocation scope events through a global
 * hook.
 */
#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "core/threads/fiber.h"
#include "core/threads/job_group.h"
#include "core/threads/tests/job_test_support.h"
#include "core/threads/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace tb::Scheduler;

TEST(WorkerPool, OneBlockHoldsRecordsAndFrameStacks) {
    const WorkerPoolDesc desc = WorkerPool_DefaultDesc(6, nullptr, nullptr);
    EXPECT_EQ(desc.jobFiberCount, 24u);
    EXPECT_STREQ(desc.name, "TaskManager");
    const uint64_t size = WorkerPool_MemorySize(desc);
    // Thread records take 768 bytes and the 24 + 6 fiber records 15360, together 0x3F00; rounding
    // up to 16 KiB leaves 0x100 bytes spare after the six frame stacks.
    EXPECT_EQ(size, RoundUp16K(30 * 512 + 6 * 0x100000 + 6 * 128));
    EXPECT_LE(size, uint64_t{6} * 0x100000 + 0x10000); // what the engine gives

    const uint64_t base = 0x40000000;
    WorkerPoolRegion region{base, base + size, 0};
    WorkerPoolLayout layout;
    ASSERT_TRUE(WorkerPool_Layout(desc, &region, &layout));
    EXPECT_EQ(reinterpret_cast<uint64_t>(layout.threads), base);
    EXPECT_EQ(reinterpret_cast<uint64_t>(layout.fibers), base + 6 * 128);
    EXPECT_EQ(reinterpret_cast<uint64_t>(layout.frameStacks) % 128, 0u);
    EXPECT_EQ(region.cursor, reinterpret_cast<uint64_t>(layout.frameStacks) + 6 * 0x100000);
    EXPECT_EQ(region.largestAlignment, 128u);
    // Only 256 bytes are spare, so a block 512 bytes short cannot hold the last frame stack; one
    // 256 short would still fit.
    region = {base, base + size - 512, 0}; // too small a block
    EXPECT_FALSE(WorkerPool_Layout(desc, &region, &layout));
}

struct FiberWork {
    int runs = 0;
    bool yieldMidway = false;
    int32_t index = -1;
    void* context = nullptr;
    AllocScope* scopeInside = nullptr;
};

void Work(JobFiberArgs* args) {
    auto* work = static_cast<FiberWork*>(args->jobData);
    work->index = args->index;
    work->context = args->context;
    work->scopeInside = AllocScope_Current();
    ++work->runs;
    if (work->yieldMidway) {
        Fiber_Yield();
        ++work->runs;
    }
}

// A pool without threads: its job fibers run from this thread.
class JobFiberTest : public testing::Test {
protected:
    void SetUp() override {
        fibers_ = win32::GetLiveFiberCount();
        desc_ = WorkerPool_DefaultDesc(0, &context_, nullptr);
        // aligned_alloc wants a size that is a multiple of the alignment, which
        // WorkerPool_MemorySize meets by rounding up to 16 KiB.
        block_ = std::aligned_alloc(16384, WorkerPool_MemorySize(desc_));
        pool_ = std::make_unique<WorkerPool>();
        ASSERT_TRUE(WorkerPool_Init(pool_.get(), desc_, block_));
    }
    void TearDown() override {
        // With no worker to leave last, nothing else ends the job fibers. This must precede
        // WorkerPool_Stop, which deletes them, and the block is freed last because the fiber
        // records lie in it.
        WorkerPool_StopJobFibers(pool_.get());
        for (uint32_t i = 0; i < pool_->jobFiberCount; ++i)
            EXPECT_TRUE(Fiber_IsFinished(pool_->jobFibers[i].fiber));
        WorkerPool_Stop(pool_.get());
        std::free(block_);
        EXPECT_EQ(win32::GetLiveFiberCount(), fibers_);
    }

    int context_ = 0;
    WorkerPoolDesc desc_;
    void* block_ = nullptr;
    std::unique_ptr<WorkerPool> pool_;
    size_t fibers_ = 0;
};

TEST_F(JobFiberTest, BorrowRunAndGiveBack) {
    FiberWork plain, yielding;
    yielding.yieldMidway = true;
    sysFiber* first = WorkerPool_AcquireJobFiber(pool_.get(), &Work, &plain);
    sysFiber* second = WorkerPool_AcquireJobFiber(pool_.get(), &Work, &yielding);
    // The free stack is filled from the highest index down, so the first borrow pops 0 and the
    // next 1.
    EXPECT_EQ(WorkerPool_JobFiberIndex(pool_.get(), first), 0u);
    EXPECT_EQ(WorkerPool_JobFiberIndex(pool_.get(), second), 1u);

    AllocScope caller;
    AllocScope_Push(&caller, nullptr, kAllocScopeKindThread);
    EXPECT_EQ(WorkerPool_RunJobFiber(pool_.get(), first), 1u); // returned normally
    EXPECT_EQ(plain.runs, 1);
    EXPECT_EQ(plain.index, 0);
    EXPECT_EQ(plain.context, &context_);
    // The scope is a local of JobFiberBody and can still be read: the fiber is parked at the yield
    // before the pop.
    ASSERT_NE(plain.scopeInside, nullptr);
    EXPECT_EQ(plain.scopeInside->previous, nullptr); // a fiber starts with no scope to link to
    EXPECT_EQ(AllocScope_Current(), &caller);

    // Work yields while idle is still 0, and that is what the run returns; the next run resumes
    // after the yield, lets Work return and finds idle set to 1.
    EXPECT_EQ(WorkerPool_RunJobFiber(pool_.get(), second), 0u); // yielded midway
    EXPECT_EQ(yielding.runs, 1);
    EXPECT_EQ(WorkerPool_RunJobFiber(pool_.get(), second), 1u); // continued after the yield
    EXPECT_EQ(yielding.runs, 2);
    Mem_PopAllocScope(&caller);

    WorkerPool_ReleaseJobFiber(pool_.get(), second);
    WorkerPool_ReleaseJobFiber(pool_.get(), first);
    EXPECT_EQ(WorkerPool_AcquireJobFiber(pool_.get(), &Work, &plain), first); // the last given back
    WorkerPool_ReleaseJobFiber(pool_.get(), first);

    std::vector<sysFiber*> all;
    while (sysFiber* fiber = WorkerPool_AcquireJobFiber(pool_.get(), &Work, &plain)) all.push_back(fiber);
    EXPECT_EQ(all.size(), 24u);
    for (sysFiber* fiber : all) WorkerPool_ReleaseJobFiber(pool_.get(), fiber);
}

// Threads that borrow and give back job fibers at once, often finding none free: a fiber is
// never lent to two of them, and none is lost.
TEST_F(JobFiberTest, SeveralThreadsBorrowJobFibersAtOnce) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 10000;
    constexpr int kHold = 4; // 8 x 4 wanted, 24 to lend: the stack runs dry
    // Entry i holds the number of the thread that has job fiber i, counted from 1, since 0 means
    // nobody.
    std::atomic<uint32_t> holder[kJobFiberSlots] = {};
    std::atomic<int> waiting{kThreads};
    std::atomic<int> doubleLent{0};
    std::atomic<int> lent{0};
    FiberWork work;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {
            }
            sysFiber* held[kHold];
            for (int round = 0; round < kRounds; ++round) {
                // Ends as the number really held: 3 when the fourth borrow finds none, and the
                // loop below then gives back held[2], held[1] and held[0].
                int count = 0;
                for (; count < kHold; ++count) {
                    held[count] = WorkerPool_AcquireJobFiber(pool_.get(), &Work, &work);
                    if (held[count] == nullptr) break;
                    const uint32_t index = WorkerPool_JobFiberIndex(pool_.get(), held[count]);
                    if (holder[index].exchange(t + 1) != 0) doubleLent.fetch_add(1);
                    lent.fetch_add(1);
                }
                while (count-- > 0) {
                    // Cleared before the release: once the fiber is back on the stack another
                    // thread may take it, and the old mark would count as a double loan.
                    holder[WorkerPool_JobFiberIndex(pool_.get(), held[count])].store(0);
                    WorkerPool_ReleaseJobFiber(pool_.get(), held[count]);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(doubleLent.load(), 0);
    EXPECT_GT(lent.load(), kRounds);

    // Every fiber is back on the free stack, once.
    EXPECT_EQ(pool_->freeCount, desc_.jobFiberCount);
    // A set drops duplicates, so reaching the full count proves that the fibers handed out are all
    // different.
    std::set<sysFiber*> all;
    while (sysFiber* fiber = WorkerPool_AcquireJobFiber(pool_.get(), &Work, &work)) all.insert(fiber);
    EXPECT_EQ(all.size(), desc_.jobFiberCount);
    for (sysFiber* fiber : all) WorkerPool_ReleaseJobFiber(pool_.get(), fiber);
}

// A job fiber borrowed by a job on a worker: a secondary of the worker's primary fiber.
struct HookLog {
    // The hook appends on the worker while the test thread reads, so both sides lock.
    std::mutex mutex;
    std::vector<int> kinds;
    std::vector<AllocScope*> previous;
};
HookLog* g_hookLog = nullptr;

struct Borrow {
    FiberWork work;
    // WorkerPool_RunJobFiber returns only 0 or 1, so a 9 left here shows that the job never ran or
    // got no fiber.
    uint32_t firstRun = 9;
    uint32_t secondRun = 9;
    AllocScope* workerScope = nullptr;
    bool workerScopeBack = false;
};

// Receives the address of a Borrow as an integer. That object lives on the test's stack, so the
// test must wait for the group before reading or leaving it.
void BorrowJob(JobParams*, uint64_t first, uint64_t) {
    auto* borrow = reinterpret_cast<Borrow*>(first);
    WorkerPool* pool = &Scheduler_Get()->pool;
    borrow->workerScope = AllocScope_Current();
    sysFiber* fiber = WorkerPool_AcquireJobFiber(pool, &Work, &borrow->work);
    if (fiber == nullptr) return;
    borrow->firstRun = WorkerPool_RunJobFiber(pool, fiber);
    borrow->secondRun = WorkerPool_RunJobFiber(pool, fiber);
    borrow->workerScopeBack = AllocScope_Current() == borrow->workerScope;
    WorkerPool_ReleaseJobFiber(pool, fiber);
}

TEST(WorkerPool, AJobOnAWorkerBorrowsAJobFiber) {
    HookLog log;
    g_hookLog = &log;
    // Installed before the scheduler starts, so that the worker's own scope push is the first
    // entry in the log.
    AllocScope_SetHook(
        [](void*, AllocScope* previous, AllocScope*, int kind) {
            std::lock_guard lock(g_hookLog->mutex);
            g_hookLog->kinds.push_back(kind);
            g_hookLog->previous.push_back(previous);
        },
        nullptr);
    {
        jobtest::ScopedScheduler scheduler(1);
        jobtest::FrameMemory frame(1 << 20);
        Borrow borrow;
        borrow.work.yieldMidway = true;
        JobGroup group;
        group.Init(frame.range(), 0, 0, 1, false, nullptr);
        const uint64_t entry = jobtest::Entry(&BorrowJob);
        group.AddJobs(&entry, reinterpret_cast<uint64_t>(&borrow), 0, 1);
        group.Wait(false); // on the worker, not here
        EXPECT_EQ(borrow.firstRun, 0u);
        EXPECT_EQ(borrow.secondRun, 1u);
        EXPECT_EQ(borrow.work.runs, 2);
        ASSERT_NE(borrow.workerScope, nullptr);
        ASSERT_NE(borrow.workerScope->frameStack, nullptr); // the worker's own frame stack
        EXPECT_EQ(borrow.workerScope->frameStack->capacity, 0x100000u);
        EXPECT_TRUE(borrow.workerScopeBack);

        // Declared last in the block, so the mutex is released before the scheduler is destroyed
        // and a late hook call can take it.
        std::lock_guard lock(log.mutex);
        ASSERT_EQ(log.kinds,
                  (std::vector<int>{kAllocScopeKindWorker, kAllocScopeKindFiber, kAllocScopeKindResume}));
        EXPECT_EQ(log.previous[0], nullptr);
        EXPECT_EQ(log.previous[1], borrow.workerScope); // the caller's scope
        EXPECT_EQ(log.previous[2], borrow.workerScope); // current before the resume
    }
    AllocScope_SetHook(nullptr, nullptr);
    g_hookLog = nullptr;
}

} // namespace
