/*
 * Runs each task's jobs one after another on the calling thread. It can be set up with a worker
 * count, which is only stored, or with a factory that creates a job sequence; finalize hands that
 * sequence back to the same factory.
 */
#include "external/kinemotion2.0/src/knm_seams.h"

#define KNM_TASK_PATH KNM_PATH_SRC "low_level/task/knm_task_manager_kdxjob"

namespace kdx::Kinemotion {

// All jobs are done when this returns. They share one copy of the arguments, so what a job writes
// there is seen by later jobs but not in the caller's entry.
void KnmTaskManagerKdxJob::setTaskEntry(const KnmTaskEntry& entry) {
    KnmTaskArgs args = entry.args;
    for (uint32_t i = 0; i < entry.jobCount; ++i) entry.routine(&args, i);
}

KnmStatus KnmTaskManagerKdxJob::initialize(uint32_t, uint32_t, uint32_t numWorkerThreads,
                                           KnmHeapManager* pool) {
    KNM_ASSERT_AT(numWorkerThreads <= KDX_KNM_MAX_THREADS, KNM_TASK_PATH, 54,
                  "numWorkerThreads <= KDX_KNM_MAX_THREADS");
    KNM_ASSERT_AT(pool != nullptr, KNM_TASK_PATH, 55, "pool");
    m_numWorkerThreads = numWorkerThreads;
    m_pool = pool;
    m_factory = nullptr;
    m_factoryMode = 0;
    return KNM_OK;
}

KnmStatus KnmTaskManagerKdxJob::initializeWithSequenceFactory(kdx::Job::SequenceFactoryInterface* factory,
                                                              KnmHeapManager* pool) {
    KNM_ASSERT_AT(factory != nullptr, KNM_TASK_PATH, 23, "userJobManagerSequenceFactoryInterface");
    KNM_ASSERT_AT(pool != nullptr, KNM_TASK_PATH, 24, "pool");
    m_factoryMode = 1;
    m_factory = factory;
    m_pool = pool;
    const int32_t err = factory->CreateSequence(&m_sequence, 4096, 128, 64, 1, "KnmJobSequence");
    KNM_ASSERT_MSG_AT(err == 0, "Knm getSequenceFactory() failed.", KNM_TASK_PATH, 42, "err == KDX_OK");
    return KNM_OK;
}

KnmStatus KnmTaskManagerKdxJob::finalize() {
    if (m_factoryMode != 0 && m_factory != nullptr && m_sequence != nullptr)
        m_factory->DestroySequence(m_sequence);
    // Cleared so that a second finalize does not destroy the sequence again.
    m_sequence = nullptr;
    return KNM_OK;
}

} // namespace kdx::Kinemotion
