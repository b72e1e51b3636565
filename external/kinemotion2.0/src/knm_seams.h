// Pieces of the library that do not exist yet, as named stand-ins. Each is listed in the seam
// table (app/seams.cpp, under "Physics servers") until its owner replaces it.
//
// KnmTaskManagerKdxJob: the task manager over the engine's job sequences. The stand-in runs
// every task of an entry at once, in job order, on the thread that queues it, so pipeline
// stages give their serial results; dispatch, barrier and wait have nothing left to do. It
// does create and destroy its job sequence through the factory it is given, as the real one
// does.
//
// knmGetLargeCompoundAabb: the shape-box table's large-compound slot holds knmGetNoAabb (the
// caller's preset box stays) until the large-compound shape exists.
#pragma once

#include "external/kinemotion2.0/src/low_level/task/knm_task_manager.h"
#include "shim/kdx/job_sequence.h"

namespace kdx::Kinemotion {

class KnmTaskManagerKdxJob : public KnmTaskManager {
public:
    void setTaskEntry(const KnmTaskEntry& entry) override;
    void dispatchTasks() override {}
    void waitTasks() override {}
    void barrier() override {}
    /// Own mode (no factory): at most KDX_KNM_MAX_THREADS workers; 0.
    KnmStatus initialize(uint32_t ignored, uint32_t setting, uint32_t numWorkerThreads,
                         KnmHeapManager* pool) override;
    /// Factory mode: keeps the factory and creates the sequence (4096, 128, 64, 1,
    /// "KnmJobSequence"); a failure stops the program.
    KnmStatus initializeWithSequenceFactory(kdx::Job::SequenceFactoryInterface* factory,
                                            KnmHeapManager* pool);
    /// Destroys the sequence through its factory; 0.
    KnmStatus finalize() override;

    uint32_t m_numWorkerThreads = 0;
    kdx::Job::SequenceInterface* m_sequence = nullptr;
    KnmHeapManager* m_pool = nullptr;
    uint8_t m_factoryMode = 0;
    kdx::Job::SequenceFactoryInterface* m_factory = nullptr;
};

} // namespace kdx::Kinemotion
