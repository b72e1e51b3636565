/*
 * Sets up and tears down the context that pipeline steps share, and keeps the world cell size
 * together with its inverse. Initialisation lays the heap over the buffer first, because the task
 * manager is then initialised with that heap; finalisation goes the other way round. With zero
 * workers no manager is built, and the hooks do nothing.
 */
#include "external/kinemotion2.0/src/low_level/knm_pipeline_context.h"

#include <new>

uint32_t knmCellSize = 1000;
float knmInvCellSize = 1.0f / 1000.0f;

KnmStatus KnmPipelineContext::Initialize(KnmPipelineContext* context, const KnmPipelineContextParam& param,
                                         void* buffer, uint32_t bytes) {
    // The stages' job counts and sub-heaps are sized for at most eight workers.
    KNM_ASSERT_AT(param.m_numWorkers <= KDX_KNM_MAX_THREADS, KNM_PATH_SRC "low_level/knm_pipeline_context",
                  30, "numWorkers <= KDX_KNM_MAX_THREADS");
    context->m_numWorkers = param.m_numWorkers;
    context->m_taskParam1 = param.m_taskParam1;
    context->m_taskParam2 = param.m_taskParam2;
    context->m_heap.Initialize(buffer, bytes);
    context->m_taskManager = nullptr;
    KnmStatus status = KNM_OK;
    if (param.m_numWorkers != 0) {
        // Built inside the context's own storage, so it is ended by a destructor call in Finalize
        // and must never be deleted.
        auto* manager = new (context->m_taskManagerStorage) kdx::Kinemotion::KnmTaskManagerKdxJob();
        context->m_taskManager = manager;
        if (param.m_sequenceFactory != nullptr)
            status = manager->initializeWithSequenceFactory(param.m_sequenceFactory, &context->m_heap);
        else
            status = context->m_taskManager->initialize(param.m_taskParam1, param.m_taskParam2,
                                                        param.m_numWorkers, &context->m_heap);
    }
    context->m_flags = 0;
    // On failure the flags are 0 and the cell size is untouched, but m_taskManager stays set, so
    // Finalize can still take the manager down.
    if (status != KNM_OK) return status;
    // Must precede KnmSetWorldCellSize, which ORs its bit into m_flags; assigning afterwards would
    // lose that bit.
    context->m_flags = param.m_flags;
    KnmSetWorldCellSize(context, param.m_cellSize);
    return KNM_OK;
}

KnmStatus KnmPipelineContext::Finalize(KnmPipelineContext* context, uint32_t, uint32_t, uint32_t) {
    if (context->m_taskManager != nullptr) {
        context->m_taskManager->finalize();
        context->m_taskManager->~KnmTaskManager();
        // Nulling the pointer keeps a second Finalize and later hook calls away from the destroyed
        // object.
        context->m_taskManager = nullptr;
    }
    context->m_heap.Clear();
    return KNM_OK;
}

void KnmPipelineContext::CallHook0(uint32_t a, uint32_t b, uint32_t c) {
    if (m_taskManager != nullptr) m_taskManager->reserved0(a, b, c);
}
void KnmPipelineContext::CallHook1(uint32_t a, uint32_t b, uint32_t c) {
    if (m_taskManager != nullptr) m_taskManager->reserved1(a, b, c);
}

KnmVector4 KnmSetWorldCellSize(KnmPipelineContext* context, uint32_t size) {
    // A null context still changes the process-wide size. Size 0 restores 1000 but doesn't clear a
    // bit set earlier.
    if (size != 0 && context != nullptr) context->m_flags |= kKnmPipelineCellSizeGiven;
    knmCellSize = size == 0 ? 1000 : size;
    // Both globals change together; a size of 500 gives an inverse of 0.002.
    knmInvCellSize = 1.0f / static_cast<float>(knmCellSize);
    return {knm::Splat(static_cast<float>(knmCellSize))};
}
