// The console job library's own job manager, for libraries that run without the engine's
// scheduler: worker threads of its own that run the sequences its factory makes.
//
//   uint32_t bytes = JobManager::calculateRequiredMemorySize(query);
//   new (block) JobManager; manager->initialize(memory, bytes, workers, 1, config);
//   manager->getSequenceFactoryInterface(1)->CreateSequence(&sequence, 4096, 128, 64, 1, "Name");
//   ... sequence->Submit / Barrier / Wait ...
//   factory->DestroySequence(sequence); manager->shutdown();
#pragma once

#include "shim/kdx/job_sequence.h"

#include <cstdint>

namespace kdx::Job {

constexpr uint32_t kJobManagerMaxThreads = 16; // more cannot be started: initialize fails

/// Ten words; only the thread count (word 1) sizes the work memory here.
struct MemorySizeQueryParams {
    uint32_t words[10];
};

struct ConfigParams {
    uint32_t reserved0;
    uint32_t threadMask; // low bits: one per worker; bit 16 the library's own
    uint32_t flags;
    uint32_t setting;
    const char* name; // worker thread names
    uint32_t spinCount;
    uint8_t reserved1[12];
};
static_assert(sizeof(ConfigParams) == 40);

enum : int32_t {
    kJobOk = 0,
    kJobErrorArgument = -1, // a null or short work memory, a bad thread count, a second initialize
    kJobErrorThread = -2,   // a worker thread could not be started
    kJobErrorNotInitialized = -3,
};

struct JobManagerState;

/// Fits the 72-byte block callers construct it in. One thread drives initialize and shutdown.
class JobManager {
public:
    JobManager() = default;
    ~JobManager();
    JobManager(const JobManager&) = delete;
    JobManager& operator=(const JobManager&) = delete;

    /// Work memory bytes for the thread count in word 1 (at most kJobManagerMaxThreads). The
    /// query is kept for lastMemorySizeQuery.
    static uint32_t calculateRequiredMemorySize(const MemorySizeQueryParams& query);
    /// Starts numThreads workers in the work memory (16-aligned, at least the required size).
    /// kJobOk or a kJobError code; nothing is started on failure.
    int32_t initialize(void* workMemory, uint32_t workBytes, uint32_t numThreads, uint32_t priority,
                       const ConfigParams& config);
    int32_t setPersistentThreadCount(uint32_t count);
    /// The factory of sequences run by these workers; null before initialize.
    SequenceFactoryInterface* getSequenceFactoryInterface(uint32_t priority);
    /// Stops and joins the workers. Sequences must be destroyed first.
    int32_t shutdown();

    uint32_t threadCount() const;
    uint32_t persistentThreadCount() const;
    /// The configuration initialize was given (zero before).
    const ConfigParams& config() const;
    static const MemorySizeQueryParams& lastMemorySizeQuery();

private:
    JobManagerState* state_ = nullptr;
};
static_assert(sizeof(JobManager) <= 72);

} // namespace kdx::Job
