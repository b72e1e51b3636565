/*
 * Runs a set of worker threads, each on its own primary fiber, and lends out job fibers from a
 * free stack. One caller-supplied block holds the thread records, the fiber records and the
 * workers' frame stacks. WorkerPool_Start lays out the block, makes the fibers, fills the free
 * stack and only then starts threads. A borrower acquires a fiber, runs it until the run returns
 * 1, and releases it. At the end the last worker to leave finishes the parked job fibers, and
 * WorkerPool_Stop joins the threads and deletes the fibers.
 */
#include "core/threads/worker_pool.h"

#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "core/system/assert.h"
#include "core/threads/fiber.h"
#include "core/threads/thread.h"

#include <cstdio>
#include <cstring>
#include <new>

using namespace tb::Scheduler;

// Thread records are placed at a fixed stride, so a smaller type fits. Fiber records are indexed
// as a plain array, so their size must match exactly.
static_assert(sizeof(sysThread) <= kThreadRecordSize);
static_assert(sizeof(sysFiber) == kFiberRecordSize);

namespace {

// Each lap runs one borrowed job and parks at the yield. Setting idle to 1 first tells
// WorkerPool_RunJobFiber that the routine returned; a yield inside the routine leaves it 0. The
// scope is popped only on the next run, after which the loop reads the routine again, and null
// ends the fiber.
void JobFiberBody(void* owner) {
    auto* slot = static_cast<JobFiberSlot*>(owner);
    while (slot->routine != nullptr) {
        AllocScope scope;
        AllocScope_Push(&scope, slot->callerScope, kAllocScopeKindFiber);
        slot->idle.store(0);
        slot->routine(&slot->args);
        slot->idle.store(1);
        Fiber_Yield();
        Mem_PopAllocScope(&scope);
    }
}

void WorkerFiberBody(void* owner) {
    auto* slot = static_cast<WorkerThreadSlot*>(owner);
    WorkerPool* pool = slot->pool;
    AllocScope scope;
    AllocScope_Push(&scope, nullptr, kAllocScopeKindWorker);
    // The allocator object lives on this fiber's stack and its memory in the pool's block, so both
    // must last until the routine returns.
    FrameStackAllocator frameStack;
    FrameStack_Init(&frameStack, slot->frameStack, pool->frameStackSize);
    scope.frameStack = &frameStack;

    slot->routine(&slot->args);

    // The last worker out ends the parked job fibers while a thread can still run them.
    if (pool->exitedThreads.fetch_add(1) + 1 == static_cast<int32_t>(pool->threadCount))
        WorkerPool_StopJobFibers(pool);
    Mem_PopAllocScope(&scope);
}

void WorkerThreadMain(void* argument) {
    Fiber_Run(static_cast<WorkerThreadSlot*>(argument)->primary);
}

// Worker fibers follow the job fibers in the same array, so with 24 job fibers the first worker's
// primary has index 24 and is rejected here.
JobFiberSlot* SlotOf(WorkerPool* pool, const sysFiber* fiber) {
    uint32_t index = WorkerPool_JobFiberIndex(pool, fiber);
    TB_ASSERT(index < pool->jobFiberCount, "not a job fiber of this pool");
    return index < pool->jobFiberCount ? &pool->jobFibers[index] : nullptr;
}

} // namespace

WorkerPoolDesc WorkerPool_DefaultDesc(uint32_t threadCount, void* context, WorkerRoutine routine) {
    WorkerPoolDesc desc;
    desc.threadCount = threadCount;
    desc.jobFiberCount = 24;
    desc.threadStackSize = 0x30000;
    desc.fiberStackSize = 0x30000;
    desc.frameStackPerThread = 0x100000;
    desc.name = "TaskManager";
    desc.context = context;
    desc.routine = routine;
    return desc;
}

// The sum has no room for padding between areas, so a change to WorkerPool_Layout must be matched
// here. Fiber stacks are not part of the block.
uint64_t WorkerPool_MemorySize(const WorkerPoolDesc& desc) {
    const uint64_t threads = desc.threadCount;
    return RoundUp16K((threads + desc.jobFiberCount) * kFiberRecordSize + threads * desc.frameStackPerThread +
                      threads * kThreadRecordSize);
}

bool WorkerPool_Layout(const WorkerPoolDesc& desc, WorkerPoolRegion* region, WorkerPoolLayout* layout) {
    uint64_t cursor = AlignUp(16, region->cursor);
    if (region->largestAlignment < 16) region->largestAlignment = 16;
    layout->threads = reinterpret_cast<sysThread*>(cursor);
    cursor += uint64_t{desc.threadCount} * kThreadRecordSize;
    layout->fibers = reinterpret_cast<sysFiber*>(cursor);
    cursor += (uint64_t{desc.jobFiberCount} + desc.threadCount) * kFiberRecordSize;
    cursor = AlignUp(128, cursor);
    if (region->largestAlignment < 128) region->largestAlignment = 128;
    layout->frameStackShare = static_cast<uint32_t>(AlignUp(128, desc.frameStackPerThread));
    layout->frameStacks = reinterpret_cast<uint8_t*>(cursor);
    cursor += uint64_t{desc.threadCount} * layout->frameStackShare;
    // On failure the cursor stays put, but the layout and largestAlignment have already been
    // written.
    if (cursor > region->end) return false;
    region->cursor = cursor;
    return true;
}

sysFiber* WorkerPool_AddFiber(WorkerPool* pool, uint32_t* counter, const char* name,
                              void (*routine)(void* owner), void* owner, uint32_t stackSize,
                              sysFiber* records) {
    sysFiber* record = &records[*counter];
    Fiber_Clear(record);
    Fiber_Init(record, pool->sharedArea, routine, owner, name, stackSize);
    ++*counter;
    return record;
}

bool WorkerPool_Start(WorkerPool* pool, const WorkerPoolDesc& desc, void* memory) {
    TB_ASSERT(memory != nullptr, "the worker pool has no memory block");
    TB_ASSERT(desc.threadCount <= kWorkerThreadSlots && desc.jobFiberCount <= kJobFiberSlots,
              "worker pool of %u threads and %u job fibers: at most %d and %d", desc.threadCount,
              desc.jobFiberCount, kWorkerThreadSlots, kJobFiberSlots);
    if (memory == nullptr || desc.threadCount > kWorkerThreadSlots || desc.jobFiberCount > kJobFiberSlots)
        return false;
    const uint64_t base = reinterpret_cast<uint64_t>(memory);
    WorkerPoolRegion region{base, base + WorkerPool_MemorySize(desc), 0};
    WorkerPoolLayout layout;
    const bool fits = WorkerPool_Layout(desc, &region, &layout);
    TB_ASSERT(fits, "the worker pool's block at %p is not aligned for its layout", memory);
    if (!fits) return false;

    std::memset(pool->sharedArea, 0, sizeof(pool->sharedArea));
    pool->freeLock = 0;
    SpinLock_Acquire(&pool->freeLock, LockRank::kWorkerPoolFree); // for the analysis: no worker runs yet
    pool->freeStack = pool->freeInline;
    pool->freeCapacity = kJobFiberSlots;
    pool->freeCount = 0;
    SpinLock_Release(&pool->freeLock);
    pool->frameStackSize = layout.frameStackShare;
    pool->threadCount = desc.threadCount;
    pool->jobFiberCount = desc.jobFiberCount;
    pool->exitedThreads.store(0);

    const uint32_t fiberStack = static_cast<uint32_t>(RoundUp16K(desc.fiberStackSize));
    char name[64];
    // One counter runs through both loops. Job fibers must come first, so that record i belongs to
    // slot i, as WorkerPool_JobFiberIndex assumes.
    uint32_t made = 0;
    for (uint32_t i = 0; i < desc.jobFiberCount; ++i) {
        JobFiberSlot& slot = pool->jobFibers[i];
        slot.args = {static_cast<int32_t>(i), desc.context, nullptr};
        slot.routine = nullptr;
        slot.callerScope = nullptr;
        slot.idle.store(1);
        std::snprintf(name, sizeof(name), "%s%02u", desc.name, i);
        slot.fiber = WorkerPool_AddFiber(pool, &made, name, &JobFiberBody, &slot, fiberStack, layout.fibers);
    }
    for (uint32_t j = 0; j < desc.threadCount; ++j) {
        WorkerThreadSlot& slot = pool->threads[j];
        slot.frameStack = layout.frameStacks + uint64_t{j} * layout.frameStackShare;
        std::snprintf(name, sizeof(name), "%s-Sched%02u", desc.name, j);
        slot.primary =
            WorkerPool_AddFiber(pool, &made, name, &WorkerFiberBody, &slot, fiberStack, layout.fibers);
    }
    SpinLock_Acquire(&pool->freeLock, LockRank::kWorkerPoolFree);
    // Pushed in descending order, so index 0 ends on top and is lent first.
    for (uint32_t i = desc.jobFiberCount; i-- > 0;)
        if (pool->freeCount < pool->freeCapacity) pool->freeStack[pool->freeCount++] = i;
    SpinLock_Release(&pool->freeLock);

    uint32_t started = 0;
    // Threads start last because a worker may borrow a job fiber at once; its slot's args, pool
    // and routine must likewise be set before Thread_Create.
    for (uint32_t j = 0; j < desc.threadCount; ++j) {
        WorkerThreadSlot& slot = pool->threads[j];
        slot.args = {static_cast<int32_t>(j), desc.context};
        slot.pool = pool;
        slot.routine = desc.routine;
        slot.thread =
            new (reinterpret_cast<uint8_t*>(layout.threads) + uint64_t{j} * kThreadRecordSize) sysThread();
        Thread_Reset(slot.thread);
        std::snprintf(name, sizeof(name), "%s%02u", desc.name, j);
        // The reset record keeps its null handle, so WorkerPool_Stop can still pass over it, and
        // the missing thread makes the result false.
        if (slot.primary->handle == nullptr) continue; // no fiber to run on
        Thread_Create(slot.thread, &WorkerThreadMain, &slot, name, static_cast<int32_t>(desc.threadStackSize),
                      win32::THREAD_PRIORITY_NORMAL);
        if (slot.thread->handle != nullptr) ++started;
    }
    return started == desc.threadCount;
}

bool WorkerPool_Init(WorkerPool* pool, const WorkerPoolDesc& desc, void* memory) {
    new (pool) WorkerPool();
    return WorkerPool_Start(pool, desc, memory);
}

// Does not tell the workers to leave: their routines must return by themselves, or the join waits
// forever. Fibers are deleted only after every join, since a live thread still runs on its
// primary. Without workers, call WorkerPool_StopJobFibers first.
void WorkerPool_Stop(WorkerPool* pool) {
    for (uint32_t j = 0; j < pool->threadCount; ++j) {
        sysThread* thread = pool->threads[j].thread;
        if (thread != nullptr) Thread_Join(thread, 0);
    }
    for (uint32_t j = 0; j < pool->threadCount; ++j)
        if (pool->threads[j].primary != nullptr) Fiber_Delete(pool->threads[j].primary);
    for (uint32_t i = 0; i < pool->jobFiberCount; ++i)
        if (pool->jobFibers[i].fiber != nullptr) Fiber_Delete(pool->jobFibers[i].fiber);
    for (uint32_t j = 0; j < pool->threadCount; ++j) {
        sysThread* thread = pool->threads[j].thread;
        if (thread != nullptr) Thread_CloseHandle(thread);
    }
}

// Pops the fiber released last, or returns null when none is free. The slot is filled outside the
// lock because a popped index belongs to this caller alone. Nothing runs yet.
sysFiber* WorkerPool_AcquireJobFiber(WorkerPool* pool, JobFiberRoutine routine, void* jobData) {
    SpinLock_Acquire(&pool->freeLock, LockRank::kWorkerPoolFree);
    const bool any = pool->freeCount != 0;
    const uint32_t index = any ? pool->freeStack[--pool->freeCount] : 0;
    SpinLock_Release(&pool->freeLock);
    if (!any) return nullptr;
    JobFiberSlot& slot = pool->jobFibers[index];
    slot.routine = routine;
    slot.args.jobData = jobData;
    slot.callerScope = nullptr;
    return slot.fiber;
}

// Returns 1 when the routine has returned and 0 when it yielded midway and needs another run. A
// fiber from elsewhere also gives 1, so a caller looping until done stops.
uint32_t WorkerPool_RunJobFiber(WorkerPool* pool, sysFiber* fiber) {
    JobFiberSlot* slot = SlotOf(pool, fiber);
    if (slot == nullptr) return 1;
    slot->callerScope = AllocScope_Current();
    Fiber_Run(fiber);
    return slot->idle.load();
}

// Release a fiber once, and not while its job is parked midway: the next borrower's run would
// resume the old job. The capacity test only keeps the write inside the array.
void WorkerPool_ReleaseJobFiber(WorkerPool* pool, sysFiber* fiber) {
    const uint32_t index = WorkerPool_JobFiberIndex(pool, fiber);
    TB_ASSERT(index < pool->jobFiberCount, "not a job fiber of this pool");
    if (index >= pool->jobFiberCount) return;
    SpinLock_Acquire(&pool->freeLock, LockRank::kWorkerPoolFree);
    if (pool->freeCount < pool->freeCapacity) pool->freeStack[pool->freeCount++] = index;
    SpinLock_Release(&pool->freeLock);
}

void WorkerPool_StopJobFibers(WorkerPool* pool) {
    for (uint32_t i = 0; i < pool->jobFiberCount; ++i) {
        JobFiberSlot& slot = pool->jobFibers[i];
        // Skips fibers parked inside a job, those without a handle and those already finished, so
        // a second call does nothing to ended fibers. One that never ran enters JobFiberBody, sees
        // the null routine and ends at once.
        if (slot.idle.load() != 1 || slot.fiber == nullptr || slot.fiber->handle == nullptr ||
            Fiber_IsFinished(slot.fiber))
            continue;
        slot.routine = nullptr;
        Fiber_Run(slot.fiber);
    }
}

// The difference counts whole records: 1024 bytes past the base is index 2. There is no upper
// check, so callers compare the result with jobFiberCount, which UINT32_MAX fails as well.
uint32_t WorkerPool_JobFiberIndex(const WorkerPool* pool, const sysFiber* fiber) {
    const sysFiber* base = pool->jobFibers[0].fiber;
    if (base == nullptr || fiber < base) return UINT32_MAX;
    return static_cast<uint32_t>(fiber - base);
}
