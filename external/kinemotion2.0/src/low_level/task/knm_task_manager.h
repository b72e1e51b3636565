// The library's task manager interface: a parallel stage queues task entries, dispatches
// them, separates dependent steps with barriers and waits. Virtual operations in slot order.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_heap_manager.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_status.h"

#include <cstdint>

namespace kdx::Kinemotion {

/// What a task routine receives: job i reads perJob + i × perJobSize and the shared record.
struct KnmTaskArgs {
    uint64_t reserved0;
    void* perJob;
    const void* shared;
    uint32_t reserved1;
    uint32_t perJobSize;
    uint32_t sharedSize;
    uint32_t reserved2;
};

struct KnmTaskEntry {
    void (*routine)(KnmTaskArgs* args, uint32_t jobIndex);
    KnmTaskArgs args;
    uint32_t jobCount; // entries below 1 are never run
    uint32_t reserved;
};
static_assert(sizeof(KnmTaskEntry) == 56);

#define KDX_KNM_MAX_THREADS 8

class KnmTaskManager {
public:
    virtual ~KnmTaskManager() = default;
    virtual void reserved0(uint32_t, uint32_t, uint32_t) {}
    virtual void reserved1(uint32_t, uint32_t, uint32_t) {}
    virtual void setTaskEntry(const KnmTaskEntry& entry) = 0;
    virtual void dispatchTasks() = 0;
    virtual void waitTasks() = 0;
    virtual void barrier() = 0;
    virtual KnmStatus initialize(uint32_t ignored, uint32_t setting, uint32_t numWorkerThreads,
                                 KnmHeapManager* pool) = 0;
    virtual KnmStatus finalize() = 0;
};

} // namespace kdx::Kinemotion
