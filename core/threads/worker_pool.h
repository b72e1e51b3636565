// The scheduler's worker pool: named worker threads, each running its loop on a primary fiber
// with its own allocation scope and frame stack, and parked job fibers that callers borrow to
// run a routine that may yield midway. Records, fibers' records and frame stacks are carved
// from one block at start; nothing is allocated afterwards.
#pragma once

#include "core/threads/spin_lock.h"

#include <atomic>
#include <cstdint>

struct AllocScope;
struct sysFiber;
struct sysThread;

namespace tb::Scheduler {

constexpr int kWorkerThreadSlots = 16;
constexpr int kJobFiberSlots = 64;
constexpr uint32_t kThreadRecordSize = 128;
constexpr uint32_t kFiberRecordSize = 512;

/// What a worker routine sees: its index and the pool's context.
struct WorkerArgs {
    int32_t index;
    void* context;
};
using WorkerRoutine = void (*)(WorkerArgs* args);

/// What a job fiber's routine sees.
struct JobFiberArgs {
    int32_t index;
    void* context;
    void* jobData;
};
using JobFiberRoutine = void (*)(JobFiberArgs* args);

struct WorkerPoolDesc {
    uint32_t threadCount;
    uint32_t jobFiberCount;
    uint32_t threadStackSize;
    uint32_t fiberStackSize;      // rounded up to 16 KiB when the fibers are created
    uint32_t frameStackPerThread; // each share rounded up to 128
    const char* name;
    void* context;
    WorkerRoutine routine;
};

struct WorkerPool;

struct WorkerThreadSlot {
    sysThread* thread;
    WorkerArgs args;
    WorkerPool* pool;
    sysFiber* primary;
    WorkerRoutine routine;
    void* frameStack; // this thread's share of the block
};

struct JobFiberSlot {
    sysFiber* fiber;
    JobFiberArgs args;
    JobFiberRoutine routine;    // null: stop
    AllocScope* callerScope;    // the scope of the thread that last switched in
    std::atomic<uint32_t> idle; // 1 parked or finished its routine, 0 running one
};

struct WorkerPool {
    uint32_t frameStackSize;
    uint32_t threadCount;
    uint32_t jobFiberCount;
    WorkerThreadSlot threads[kWorkerThreadSlots];
    JobFiberSlot jobFibers[kJobFiberSlots];
    alignas(64) uint8_t sharedArea[64]; // the user value of every pool fiber
    uint32_t freeInline[kJobFiberSlots];
    uint32_t* freeStack WYRM_PT_GUARDED_BY(freeLock);
    uint32_t freeCapacity;
    uint32_t freeCount WYRM_GUARDED_BY(freeLock);
    sysSpinLock freeLock;
    std::atomic<int32_t> exitedThreads;
};

/// A bump region to carve the pool's block from.
struct WorkerPoolRegion {
    uint64_t cursor;
    uint64_t end;
    uint64_t largestAlignment;
};

struct WorkerPoolLayout {
    sysThread* threads; // 128 bytes each
    sysFiber* fibers;   // the job fibers, then one primary per thread
    uint8_t* frameStacks;
    uint32_t frameStackShare;
};

} // namespace tb::Scheduler

/// The scheduler's description: 24 job fibers, 192 KiB thread and fiber stacks, a 1 MiB frame
/// stack per thread, name "TaskManager".
tb::Scheduler::WorkerPoolDesc WorkerPool_DefaultDesc(uint32_t threadCount, void* context,
                                                     tb::Scheduler::WorkerRoutine routine);
/// (threads + job fibers) x 512 + threads x frame stack + threads x 128, rounded up to 16 KiB.
uint64_t WorkerPool_MemorySize(const tb::Scheduler::WorkerPoolDesc& desc);
/// Carves thread records, fiber records and frame stacks from the region, raising its largest
/// alignment to 16 and then 128. False when they do not fit.
bool WorkerPool_Layout(const tb::Scheduler::WorkerPoolDesc& desc, tb::Scheduler::WorkerPoolRegion* region,
                       tb::Scheduler::WorkerPoolLayout* layout);

/// Creates every fiber and starts every thread. The block holds WorkerPool_MemorySize bytes, at
/// least 128-byte aligned. At most 16 threads and 64 job fibers. False when a thread or fiber
/// could not be made (the others run; a thread's record keeps its error).
[[nodiscard]] bool WorkerPool_Start(tb::Scheduler::WorkerPool* pool, const tb::Scheduler::WorkerPoolDesc& desc,
                      void* memory);
/// Clears the pool and starts it.
[[nodiscard]] bool WorkerPool_Init(tb::Scheduler::WorkerPool* pool, const tb::Scheduler::WorkerPoolDesc& desc,
                     void* memory);
/// After the worker routines have returned: joins the threads, deletes the fibers and closes
/// the thread handles.
void WorkerPool_Stop(tb::Scheduler::WorkerPool* pool);

/// A parked job fiber set up to run routine(index, context, data), or null when none is free.
/// Any thread.
sysFiber* WorkerPool_AcquireJobFiber(tb::Scheduler::WorkerPool* pool, tb::Scheduler::JobFiberRoutine routine,
                                     void* jobData);
/// Runs the job fiber from the calling thread or fiber until it switches back: 1 when its
/// routine has finished, 0 when it yielded midway (run it again to continue). One thread at a
/// time per fiber.
uint32_t WorkerPool_RunJobFiber(tb::Scheduler::WorkerPool* pool, sysFiber* fiber);
void WorkerPool_ReleaseJobFiber(tb::Scheduler::WorkerPool* pool, sysFiber* fiber);
/// Ends every parked job fiber (run once with no routine, it finishes).
void WorkerPool_StopJobFibers(tb::Scheduler::WorkerPool* pool);
uint32_t WorkerPool_JobFiberIndex(const tb::Scheduler::WorkerPool* pool, const sysFiber* fiber);
/// Initialises records[*counter] with the pool's shared area as user value, then counts it.
sysFiber* WorkerPool_AddFiber(tb::Scheduler::WorkerPool* pool, uint32_t* counter, const char* name,
                              void (*routine)(void* owner), void* owner, uint32_t stackSize,
                              sysFiber* records);

constexpr uint64_t RoundUp16K(uint64_t size) {
    return (size + 0x3FFF) & ~uint64_t{0x3FFF};
}
/// Value rounded up to a power-of-two alignment.
constexpr uint64_t AlignUp(uint64_t alignment, uint64_t value) {
    return (value + alignment - 1) & ~(alignment - 1);
}
