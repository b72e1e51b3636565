// What every pipeline step of a world works in: a scratch heap over the world's buffer, a
// flags word, the worker count and the task manager on the engine's job sequences. Also the
// process-wide world cell size (1000 by default) that scales every cell coordinate; the last
// initialisation wins. Initialise and finalise on one thread while no pipeline work runs.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_heap_manager.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_status.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"
#include "external/kinemotion2.0/src/low_level/task/knm_task_manager_kdxjob.h"
#include "shim/kdx/job_sequence.h"

#include <cstdint>

/// The world cell size and its float inverse.
extern uint32_t knmCellSize;
extern float knmInvCellSize;

enum : uint32_t {
    kKnmPipelineCellSizeGiven = 0x1,         // the cell size was given rather than defaulted
    kKnmPipelineTaskMode = 0x10000,          // split work into tasks (only with workers)
    kKnmPipelineParallelDetection = 0x20000, // collision detection in jobs (only with workers)
    kKnmPipelineParallelSolver = 0x40000,    // the solver stages' parallel forms (only with workers)
};

struct KnmPipelineContextParam {
    uint16_t m_cellSize;   // 0: 1000
    uint32_t m_numWorkers; // 0: serial pipeline, no task manager; at most KDX_KNM_MAX_THREADS
    uint32_t m_flags;
    uint32_t m_taskParam1;
    uint32_t m_taskParam2;
    kdx::Job::SequenceFactoryInterface* m_sequenceFactory; // may be null
};

struct KnmPipelineContext {
    KnmHeapManager m_heap;
    uint32_t m_flags;
    uint32_t m_numWorkers;
    uint32_t m_taskParam1;
    uint32_t m_taskParam2;
    // The embedded task manager: constructed by Initialize when there are workers, destroyed
    // in place by Finalize.
    alignas(kdx::Kinemotion::KnmTaskManagerKdxJob) unsigned char m_taskManagerStorage[sizeof(
        kdx::Kinemotion::KnmTaskManagerKdxJob)];
    kdx::Kinemotion::KnmTaskManager* m_taskManager; // null when the pipeline is serial

    /// The task manager's initialisation status (nothing else set then), else 0. More than eight
    /// workers stop the program.
    static KnmStatus Initialize(KnmPipelineContext* context, const KnmPipelineContextParam& param,
                                void* buffer, uint32_t bytes);
    /// Finalises the task manager (the three values are the caller's; the manager takes none)
    /// and empties the scratch heap. 0.
    static KnmStatus Finalize(KnmPipelineContext* context, uint32_t a, uint32_t b, uint32_t c);
    /// The active task manager's two hook operations, when there is one.
    void CallHook0(uint32_t a, uint32_t b, uint32_t c);
    void CallHook1(uint32_t a, uint32_t b, uint32_t c);
    /// Task mode only with a task manager: zero workers run serially whatever the flags say.
    bool IsTaskMode() const { return m_taskManager != nullptr && (m_flags & kKnmPipelineTaskMode) != 0; }
};

/// Size 0 means 1000; a non-zero size also sets kKnmPipelineCellSizeGiven. Returns the size as a
/// float in all four lanes.
KnmVector4 KnmSetWorldCellSize(KnmPipelineContext* context, uint32_t size);
