#include "shim/kdx/job_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

using kdx::Job::ConfigParams;
using kdx::Job::JobManager;
using kdx::Job::MemorySizeQueryParams;
using kdx::Job::SequenceInterface;

struct Started {
    explicit Started(uint32_t threads) {
        const MemorySizeQueryParams query = {{0, threads, 1, 4096, 128, 64, 1, 0, 0, 0}};
        bytes = JobManager::calculateRequiredMemorySize(query);
        memory = std::aligned_alloc(256, (bytes + 255) / 256 * 256);
        ConfigParams config = {};
        config.name = "KdxTest";
        status = manager.initialize(memory, bytes, threads, 1, config);
    }
    ~Started() {
        manager.shutdown();
        std::free(memory);
    }
    uint32_t bytes;
    void* memory;
    JobManager manager;
    int32_t status;
};

// Stage s's jobs count how many jobs of stage s - 1 had not ended when they began.
struct Stages {
    static constexpr int kCount = 3;
    std::atomic<int> ended[kCount] = {};
    std::atomic<int> early{0};
    std::atomic<int> indexSum{0};
    int size[kCount] = {};
};

template <int S> void StageJob(void* argument, uint32_t index) {
    auto* stages = static_cast<Stages*>(argument);
    if (S > 0 && stages->ended[S - 1].load() != stages->size[S - 1]) stages->early.fetch_add(1);
    stages->indexSum.fetch_add(static_cast<int>(index));
    stages->ended[S].fetch_add(1);
}

class JobManagerAtWorkers : public testing::TestWithParam<uint32_t> {};

// With no workers the waiting thread runs everything itself.
TEST_P(JobManagerAtWorkers, StagesRunInBarrierOrderAndWaitEndsThemAll) {
    Started started(GetParam());
    ASSERT_EQ(started.status, kdx::Job::kJobOk);
    EXPECT_EQ(started.manager.threadCount(), GetParam());
    kdx::Job::SequenceFactoryInterface* factory = started.manager.getSequenceFactoryInterface(1);
    ASSERT_NE(factory, nullptr);
    SequenceInterface* sequence = nullptr;
    ASSERT_EQ(factory->CreateSequence(&sequence, 4096, 128, 64, 1, "KdxKnmJobWorker"), 0);
    for (int round = 0; round < 25; ++round) {
        Stages stages;
        const int sizes[Stages::kCount] = {40 + round, 3, 17};
        for (int s = 0; s < Stages::kCount; ++s) stages.size[s] = sizes[s];
        EXPECT_EQ(sequence->Barrier(), 0); // nothing before it: no new stage
        EXPECT_EQ(sequence->Submit(&StageJob<0>, &stages, 20), 0);
        EXPECT_EQ(sequence->Submit(&StageJob<0>, &stages, uint32_t(sizes[0] - 20)), 0);
        EXPECT_EQ(sequence->Submit(&StageJob<1>, &stages, 0), 0);
        EXPECT_EQ(sequence->Barrier(), 0);
        EXPECT_EQ(sequence->Submit(&StageJob<1>, &stages, 3), 0);
        EXPECT_EQ(sequence->Barrier(), 0);
        EXPECT_EQ(sequence->Submit(&StageJob<2>, &stages, 17), 0);
        EXPECT_EQ(sequence->Wait(), 0);
        for (int s = 0; s < Stages::kCount; ++s) EXPECT_EQ(stages.ended[s].load(), sizes[s]);
        EXPECT_EQ(stages.early.load(), 0) << "round " << round;
        EXPECT_EQ(stages.indexSum.load(), 190 + (sizes[0] - 20) * (sizes[0] - 21) / 2 + 3 + 136);
    }
    EXPECT_EQ(factory->DestroySequence(sequence), 0);
}

INSTANTIATE_TEST_SUITE_P(Workers, JobManagerAtWorkers, testing::Values(0u, 1u, 3u, 8u));

TEST(JobManagerTest, RefusesWhatItCannotStart) {
    const MemorySizeQueryParams two = {{0, 2, 1, 4096, 128, 64, 1, 0, 0, 0}};
    const MemorySizeQueryParams eight = {{0, 8, 1, 4096, 128, 64, 1, 0, 0, 0}};
    const uint32_t bytes = JobManager::calculateRequiredMemorySize(eight);
    EXPECT_GT(bytes, JobManager::calculateRequiredMemorySize(two)) << "the size follows the thread count";
    EXPECT_EQ(JobManager::lastMemorySizeQuery().words[1], 2u);
    alignas(16) static unsigned char memory[4096];
    ASSERT_LE(bytes, sizeof(memory));
    const ConfigParams config = {};
    JobManager manager;
    EXPECT_EQ(manager.getSequenceFactoryInterface(1), nullptr);
    EXPECT_EQ(manager.setPersistentThreadCount(0), kdx::Job::kJobErrorNotInitialized);
    EXPECT_EQ(manager.initialize(memory, bytes - 1, 8, 1, config), kdx::Job::kJobErrorArgument);
    EXPECT_EQ(manager.initialize(memory + 8, bytes, 8, 1, config), kdx::Job::kJobErrorArgument);
    EXPECT_EQ(manager.initialize(memory, sizeof(memory), kdx::Job::kJobManagerMaxThreads + 1, 1, config),
              kdx::Job::kJobErrorArgument);
    EXPECT_EQ(manager.threadCount(), 0u);
    EXPECT_EQ(manager.initialize(memory, bytes, 8, 1, config), kdx::Job::kJobOk);
    EXPECT_EQ(manager.initialize(memory, bytes, 8, 1, config), kdx::Job::kJobErrorArgument) << "once";
    EXPECT_EQ(manager.shutdown(), kdx::Job::kJobOk);
    EXPECT_EQ(manager.threadCount(), 0u);
}

} // namespace
