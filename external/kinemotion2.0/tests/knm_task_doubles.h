// Test doubles of the job library's sequence interfaces: a sequence that logs every call and
// runs the submitted jobs only when waited for (so argument blocks must live until the wait),
// and a factory that makes it.
#pragma once

#include "external/kinemotion2.0/src/low_level/knm_pipeline_context.h"
#include "shim/kdx/job_sequence.h"

#include <cstdint>
#include <string>
#include <vector>

namespace knmtest {

class RecordingSequence : public kdx::Job::SequenceInterface {
public:
    int32_t Submit(kdx::Job::TaskRoutine routine, void* argument, uint32_t count, const char* name) override {
        log.push_back("submit " + std::to_string(count) + " " + (name != nullptr ? name : "-"));
        pending.push_back({routine, argument, count});
        return result;
    }
    int32_t Barrier() override {
        log.push_back("barrier");
        return result;
    }
    int32_t Wait() override {
        log.push_back("wait");
        for (const Task& task : pending)
            for (uint32_t i = 0; i < task.count; ++i) task.routine(task.argument, i);
        pending.clear();
        return result;
    }

    struct Task {
        kdx::Job::TaskRoutine routine;
        void* argument;
        uint32_t count;
    };
    std::vector<std::string> log;
    std::vector<Task> pending;
    int32_t result = 0;
};

class RecordingFactory : public kdx::Job::SequenceFactoryInterface {
public:
    int32_t CreateSequence(kdx::Job::SequenceInterface** made, uint32_t size, uint32_t hintA, uint32_t hintB,
                           uint32_t hintC, const char* name) override {
        created.push_back({size, hintA, hintB, hintC});
        createdName = name;
        *made = result == 0 ? &sequence : nullptr;
        return result;
    }
    int32_t DestroySequence(kdx::Job::SequenceInterface* target) override {
        destroyed.push_back(target);
        return 0;
    }
    RecordingSequence sequence;
    std::vector<std::vector<uint32_t>> created;
    std::string createdName;
    std::vector<kdx::Job::SequenceInterface*> destroyed;
    int32_t result = 0;
};

/// A pipeline context with `workers` whose task manager runs on a recording sequence: every
/// stage's parallel form runs its jobs in submission order on the waiting thread.
struct RecordingContext {
    RecordingContext(uint32_t workers, uint32_t flags, uint32_t bytes = 8u << 20) : buffer(bytes / 16) {
        const KnmPipelineContextParam param = {0, workers, flags, 0, 0, &factory};
        initialized = KnmPipelineContext::Initialize(&context, param, buffer.data(),
                                                     static_cast<uint32_t>(buffer.size() * 16));
    }
    ~RecordingContext() { KnmPipelineContext::Finalize(&context, 0, 0, 0); }
    RecordingFactory factory;
    std::vector<__int128> buffer;
    KnmPipelineContext context;
    KnmStatus initialized;
};

} // namespace knmtest
