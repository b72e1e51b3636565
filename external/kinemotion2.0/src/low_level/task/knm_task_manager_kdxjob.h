// KnmTaskManagerKdxJob: the task manager over a job sequence. In the game the sequence comes
// from the engine's factory (tb::Scheduler::KDXSequenceFactory), whose frame must have begun
// (KDXSequence_Begin) before a stage dispatches; without a factory it starts the platform's own
// job manager (kdx::Job::JobManager) with up to KDX_KNM_MAX_THREADS workers.
//
//   manager.setTaskEntry(entry);  // a step's tasks: at most 64 entries, 4095 jobs per wait
//   manager.dispatchTasks();
//   manager.barrier();            // when the next step reads this one's results
//   ...
//   manager.waitTasks();          // the stage reads results; the queue starts again
#pragma once

#include "external/kinemotion2.0/src/low_level/task/knm_task_manager.h"
#include "shim/kdx/job_manager.h"
#include "shim/kdx/job_sequence.h"

#include <atomic>
#include <cstdint>

namespace kdx::Kinemotion {

constexpr uint32_t kKnmMaxTaskEntries = 64;
constexpr int32_t kKnmMaxQueuedJobs = 4095;

/// Driven by the one thread that runs a stage; dispatchTasks alone tolerates several callers.
class KnmTaskManagerKdxJob : public KnmTaskManager {
public:
    KnmTaskManagerKdxJob() = default;
    ~KnmTaskManagerKdxJob() override = default;
    KnmTaskManagerKdxJob(const KnmTaskManagerKdxJob&) = delete;
    KnmTaskManagerKdxJob& operator=(const KnmTaskManagerKdxJob&) = delete;

    /// Queues a copy of the entry. A full queue (64 entries, or 4095 jobs with this one) is
    /// first dispatched and waited for, so no queued entry is lost.
    void setTaskEntry(const KnmTaskEntry& entry) override;
    /// Hands every entry queued since the last dispatch to the sequence, one task per job; an
    /// entry of no jobs is skipped. A sequence error stops the program.
    void dispatchTasks() override;
    /// Blocks until every dispatched job has ended; empties the queue.
    void waitTasks() override;
    /// Tasks dispatched after it start once every earlier one has ended.
    void barrier() override;
    /// Own mode: starts numWorkerThreads (at most 8) workers of a JobManager whose memory comes
    /// from the pool; KNM_ERR_OUT_OF_BUFFER, or the job manager's error code.
    KnmStatus initialize(uint32_t ignored, uint32_t setting, uint32_t numWorkerThreads,
                         KnmHeapManager* pool) override;
    /// Factory mode: creates the sequence (4096, 128, 64, 1, "KnmJobSequence"); a failure stops
    /// the program.
    KnmStatus initializeWithSequenceFactory(kdx::Job::SequenceFactoryInterface* factory,
                                            KnmHeapManager* pool);
    /// Destroys the sequence and, in own mode, the job manager and its two pool blocks (which
    /// must be the pool's newest). 0.
    KnmStatus finalize() override;

    uint32_t m_numWorkerThreads = 0;
    kdx::Job::JobManager* m_jobManager = nullptr;
    kdx::Job::SequenceInterface* m_sequence = nullptr;
    KnmHeapManager* m_pool = nullptr;
    void* m_jobManagerBlock = nullptr;
    void* m_jobManagerWork = nullptr;
    uint32_t m_jobManagerWorkBytes = 0;
    uint8_t m_factoryMode = 0;
    kdx::Job::SequenceFactoryInterface* m_factory = nullptr;
    int32_t m_queuedJobs = 0;
    int32_t m_peakJobs = 0; // the most jobs queued at any wait
    std::atomic<int32_t> m_dispatchCursor{0};
    int32_t m_numEntries = 0;
    KnmTaskEntry m_entries[kKnmMaxTaskEntries] = {};
};

} // namespace kdx::Kinemotion
