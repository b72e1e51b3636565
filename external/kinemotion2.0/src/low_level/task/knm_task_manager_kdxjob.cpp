/*
 * Keeps a stage's task entries in a fixed array and submits them to a job sequence, one task per
 * job. A stage queues entries, dispatches them, may put barriers between steps, and ends with a
 * wait, which rewinds the queue. Running jobs read their arguments straight from the array, so a
 * slot may not be reused before that wait. The sequence comes either from a caller's factory or
 * from a job manager started on pool memory, and m_factoryMode tells finalize which of the two to
 * take down. One of the two initialisers must have succeeded before anything is queued.
 */
#include "external/kinemotion2.0/src/low_level/task/knm_task_manager_kdxjob.h"

#include <new>

#define KNM_TASK_PATH KNM_PATH_SRC "low_level/task/knm_task_manager_kdxjob"

namespace kdx::Kinemotion {

namespace {

// Every job of an entry: the sequence hands over the queued entry, whose argument block stays
// in the queue until the wait.
void RunEntryJob(void* entry, uint32_t job) {
    auto* queued = static_cast<KnmTaskEntry*>(entry);
    // The jobs of an entry share this one argument block and differ by index alone, so a routine
    // must treat the block as read-only.
    queued->routine(&queued->args, job);
}

} // namespace

void KnmTaskManagerKdxJob::setTaskEntry(const KnmTaskEntry& entry) {
    // The sum is taken in 64 bits so that a large jobCount cannot wrap. With 4000 jobs queued, an
    // entry of 95 still fits (4095); one of 96 flushes the queue first.
    if (m_numEntries >= static_cast<int32_t>(kKnmMaxTaskEntries) ||
        m_queuedJobs + static_cast<int64_t>(entry.jobCount) > kKnmMaxQueuedJobs) {
        // Entries queued but not yet dispatched would be forgotten by the wait.
        dispatchTasks();
        waitTasks();
    }
    // The entry is copied, but what its perJob and shared pointers refer to is not; that memory
    // must stay valid until the wait.
    m_entries[m_numEntries] = entry;
    ++m_numEntries;
    m_queuedJobs += static_cast<int32_t>(entry.jobCount);
}

void KnmTaskManagerKdxJob::dispatchTasks() {
    for (;;) {
        // The fetch-and-add claims an index, so two callers cannot submit the same entry. With 3
        // entries the cursor yields 0, 1, 2, then 3, which ends the loop; stepped back to 3, it
        // lets the next dispatch start at an entry queued afterwards.
        const int32_t i = m_dispatchCursor.fetch_add(1);
        if (i >= m_numEntries) break;
        KnmTaskEntry& entry = m_entries[i];
        // Read as signed, so a count of 0 and one with the top bit set are both skipped.
        if (static_cast<int32_t>(entry.jobCount) < 1) continue;
        const int32_t err = m_sequence->Submit(&RunEntryJob, &entry, entry.jobCount, "KnmTask");
        KNM_ASSERT_MSG_AT(err == 0, "Knm Job dispatch() failed.", KNM_TASK_PATH, 182, "err == KDX_OK");
    }
    // The last fetch-and-add went one past the end.
    m_dispatchCursor.fetch_sub(1);
}

// Orders submitted work alone: entries still queued land behind the barrier, so dispatchTasks has
// to come first.
void KnmTaskManagerKdxJob::barrier() {
    const int32_t err = m_sequence->Barrier();
    KNM_ASSERT_MSG_AT(err == 0, "Knm Job barrier() failed.", KNM_TASK_PATH, 195, "err == KDX_OK");
}

void KnmTaskManagerKdxJob::waitTasks() {
    const int32_t err = m_sequence->Wait();
    KNM_ASSERT_MSG_AT(err == 0, "Knm Job wait() failed.", KNM_TASK_PATH, 200, "err == KDX_OK");
    if (m_queuedJobs > m_peakJobs) m_peakJobs = m_queuedJobs;
    // The queue is rewound after the wait, since until then running jobs may still read m_entries.
    m_queuedJobs = 0;
    m_dispatchCursor.store(0);
    m_numEntries = 0;
}

KnmStatus KnmTaskManagerKdxJob::initializeWithSequenceFactory(kdx::Job::SequenceFactoryInterface* factory,
                                                              KnmHeapManager* pool) {
    KNM_ASSERT_AT(factory != nullptr, KNM_TASK_PATH, 23, "userJobManagerSequenceFactoryInterface");
    KNM_ASSERT_AT(pool != nullptr, KNM_TASK_PATH, 24, "pool");
    m_factoryMode = 1;
    m_jobManager = nullptr;
    // With both block pointers null, finalize gives nothing back to the pool in this mode.
    m_jobManagerBlock = nullptr;
    m_jobManagerWork = nullptr;
    m_jobManagerWorkBytes = 0;
    m_factory = factory;
    m_pool = pool;
    const int32_t err = factory->CreateSequence(&m_sequence, 4096, 128, 64, 1, "KnmJobSequence");
    KNM_ASSERT_MSG_AT(err == 0, "Knm getSequenceFactory() failed.", KNM_TASK_PATH, 42, "err == KDX_OK");
    m_queuedJobs = m_peakJobs = m_numEntries = 0;
    m_dispatchCursor.store(0);
    return KNM_OK;
}

KnmStatus KnmTaskManagerKdxJob::initialize(uint32_t, uint32_t setting, uint32_t numWorkerThreads,
                                           KnmHeapManager* pool) {
    KNM_ASSERT_AT(numWorkerThreads <= KDX_KNM_MAX_THREADS, KNM_TASK_PATH, 54,
                  "numWorkerThreads <= KDX_KNM_MAX_THREADS");
    KNM_ASSERT_AT(pool != nullptr, KNM_TASK_PATH, 55, "pool");
    m_numWorkerThreads = numWorkerThreads;
    m_factory = nullptr;
    m_factoryMode = 0;
    m_pool = pool;

    // The figures 4096, 128, 64 and 1 recur in the CreateSequence call below; change them
    // together.
    const kdx::Job::MemorySizeQueryParams query = {{0, numWorkerThreads, 1, 4096, 128, 64, 1, 0, 0, 0}};
    m_jobManagerWorkBytes = kdx::Job::JobManager::calculateRequiredMemorySize(query);
    m_jobManagerWork = pool->TryAllocate(m_jobManagerWorkBytes, 256);
    if (m_jobManagerWork == nullptr) return KNM_ERR_OUT_OF_BUFFER;
    static_assert(sizeof(kdx::Job::JobManager) <= 72);
    m_jobManagerBlock = pool->TryAllocate(72, 16);
    if (m_jobManagerBlock == nullptr) {
        // Deallocate takes no pointer and gives back the newest block, here the work memory.
        pool->Deallocate();
        m_jobManagerWork = nullptr;
        return KNM_ERR_OUT_OF_BUFFER;
    }
    m_jobManager = new (m_jobManagerBlock) kdx::Job::JobManager();

    kdx::Job::ConfigParams config = {};
    // One bit per worker: 4 workers give 0xF, and 0x1000F with the fixed bit.
    config.threadMask = ((1u << numWorkerThreads) - 1) | 0x10000;
    config.flags = 0x10000;
    config.setting = setting;
    config.name = "KdxKinemotion";
    config.spinCount = 50;
    int32_t err =
        m_jobManager->initialize(m_jobManagerWork, m_jobManagerWorkBytes, numWorkerThreads, 1, config);
    if (err != 0) {
        Knm_DebugPrintf("Knm Job manager initialization failed %d.\n", err);
        finalize();
        return static_cast<KnmStatus>(err);
    }
    m_jobManager->setPersistentThreadCount(0);
    kdx::Job::SequenceFactoryInterface* factory = m_jobManager->getSequenceFactoryInterface(1);
    err = factory != nullptr ? factory->CreateSequence(&m_sequence, 4096, 128, 64, 1, "KdxKnmJobWorker")
                             : kdx::Job::kJobErrorNotInitialized;
    if (err != 0) {
        Knm_DebugPrintf("Knm getSequenceFactory() failed %d.\n", err);
        finalize(); // the workers stop; the pool gets its blocks back
        return static_cast<KnmStatus>(err);
    }
    m_queuedJobs = m_peakJobs = m_numEntries = 0;
    m_dispatchCursor.store(0);
    return KNM_OK;
}

// Takes things down in reverse order: the sequence while its factory still exists, then the
// manager, then its memory. Pointers are cleared on the way, so a second call does nothing.
KnmStatus KnmTaskManagerKdxJob::finalize() {
    if (m_factoryMode != 0) {
        if (m_factory != nullptr && m_sequence != nullptr) m_factory->DestroySequence(m_sequence);
    } else if (m_jobManager != nullptr) {
        kdx::Job::SequenceFactoryInterface* factory = m_jobManager->getSequenceFactoryInterface(1);
        if (factory != nullptr && m_sequence != nullptr) factory->DestroySequence(m_sequence);
        m_jobManager->shutdown();
        m_jobManager->~JobManager();
        m_jobManager = nullptr;
    }
    m_sequence = nullptr;
    // The object's block was allocated after the work memory, so it goes back first.
    if (m_jobManagerBlock != nullptr) m_pool->Deallocate();
    if (m_jobManagerWork != nullptr) m_pool->Deallocate();
    m_jobManagerBlock = nullptr;
    m_jobManagerWork = nullptr;
    return KNM_OK;
}

} // namespace kdx::Kinemotion
