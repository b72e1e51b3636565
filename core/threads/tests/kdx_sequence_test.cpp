#include "core/threads/kdx_sequence.h"
#include "core/threads/tests/job_test_support.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using tb::Scheduler::KDXSequence;
using tb::Scheduler::KDXSequenceFactory;

TEST(KDXSequence, TheFactoryKeepsTheSequenceItMadeLast) {
    KDXSequenceFactory factory;
    kdx::Job::SequenceFactoryInterface& library = factory;
    kdx::Job::SequenceInterface* first = nullptr;
    ASSERT_EQ(library.CreateSequence(&first, 4096, 128, 64, 1, "KnmJobSequence"), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(factory.sequence, first);
    EXPECT_EQ(static_cast<KDXSequence*>(first)->size, 4096u);
    EXPECT_EQ(static_cast<KDXSequence*>(first)->currentGroup, nullptr);
    EXPECT_EQ(library.DestroySequence(first), 0);
    EXPECT_EQ(factory.sequence, nullptr);
    kdx::Job::SequenceInterface* second = nullptr;
    ASSERT_EQ(library.CreateSequence(&second, 16, 0, 0, 0, nullptr), 0); // room for itself at least
    EXPECT_EQ(factory.sequence, second);
    // The factory's destructor frees the one it still holds (the leak check would see it).
}

// Each stage's tasks note how many tasks of the stage before had finished when they began.
struct Frame {
    static constexpr int kStages = 4;
    std::atomic<int> finished[kStages] = {};
    std::atomic<int> early{0};
    std::atomic<int> indexSum[kStages] = {};
    int size[kStages] = {};
    std::atomic<bool>* gate = nullptr;
};

template <int Stage> void StageTask(void* argument, uint32_t index) {
    auto* frame = static_cast<Frame*>(argument);
    if constexpr (Stage > 0)
        if (frame->finished[Stage - 1].load() != frame->size[Stage - 1]) frame->early.fetch_add(1);
    if (Stage == 0 && frame->gate != nullptr)
        while (!frame->gate->load()) CpuPause();
    frame->indexSum[Stage].fetch_add(static_cast<int>(index));
    frame->finished[Stage].fetch_add(1);
}

class KDXSequenceAtWorkers : public testing::TestWithParam<int> {};

TEST_P(KDXSequenceAtWorkers, StagesStartOnlyWhenTheStageBeforeHasFinished) {
    jobtest::ScopedScheduler scheduler(GetParam());
    jobtest::FrameMemory memory(8 << 20);
    KDXSequenceFactory factory;
    kdx::Job::SequenceInterface* library = nullptr;
    ASSERT_EQ(factory.CreateSequence(&library, 4096, 128, 64, 1, "KnmJobSequence"), 0);
    auto* sequence = static_cast<KDXSequence*>(library);

    for (int round = 0; round < 40; ++round) {
        memory.Reset();
        Frame frame;
        std::atomic<bool> gate{round % 4 != 0};
        frame.gate = &gate;
        const int sizes[Frame::kStages] = {50 + round, 7, 300, 1}; // 300: more than a stage holds unkicked
        for (int s = 0; s < Frame::kStages; ++s) frame.size[s] = sizes[s];

        ASSERT_TRUE(KDXSequence_Begin(sequence, memory.range()));
        tb::Scheduler::JobGroup* first = sequence->currentGroup;
        EXPECT_EQ(library->Barrier(), 0); // an idle stage: no new stage
        EXPECT_EQ(sequence->currentGroup, first);
        EXPECT_EQ(library->Submit(&StageTask<0>, &frame, 0), 0); // nothing, not even the last group
        EXPECT_EQ(sequence->lastSubmitted, nullptr);

        EXPECT_EQ(library->Submit(&StageTask<0>, &frame, uint32_t(sizes[0])), 0);
        EXPECT_EQ(library->Barrier(), 0);
        if (!gate.load()) {
            EXPECT_NE(sequence->currentGroup, first); // the first stage still has work
        }
        EXPECT_EQ(library->Submit(&StageTask<1>, &frame, uint32_t(sizes[1]), "named"), 0);
        if (!gate.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            EXPECT_EQ(frame.finished[1].load(), 0); // the first stage still runs
            gate = true;
        }
        EXPECT_EQ(library->Barrier(), 0);
        EXPECT_EQ(library->Submit(&StageTask<2>, &frame, uint32_t(sizes[2])), 0);
        EXPECT_EQ(library->Barrier(), 0);
        EXPECT_EQ(library->Submit(&StageTask<3>, &frame, uint32_t(sizes[3])), 0);
        EXPECT_EQ(library->Wait(), 0);
        for (int s = 0; s < Frame::kStages; ++s) {
            EXPECT_EQ(frame.finished[s].load(), sizes[s]) << "stage " << s;
            EXPECT_EQ(frame.indexSum[s].load(), sizes[s] * (sizes[s] - 1) / 2) << "stage " << s;
        }
        EXPECT_EQ(frame.early.load(), 0);
        EXPECT_STREQ(sequence->currentGroup->counter.name, "Kinemotion");
        KDXSequence_Finish(sequence);
        EXPECT_EQ(sequence->currentGroup, nullptr);
    }
    EXPECT_EQ(factory.DestroySequence(library), 0);
}

TEST(KDXSequence, AChainOfFinishedStagesKicksThroughWithoutNestingItsLocks) {
    // Each stage is empty, so its kick completes it at once and its completion kicks the next:
    // the whole chain runs from the first kick, on this thread, never holding more than one
    // stage's lock (the lock table holds at most 32 a thread).
    constexpr int kStages = 100;
    jobtest::FrameMemory memory(kStages * 24 << 10); // a stage's group holds its 256 job records
    tb::Scheduler::JobGroup* groups[kStages];
    tb::Scheduler::KDXStageLink* links[kStages];
    for (int i = 0; i < kStages; ++i)
        ASSERT_TRUE(KDXSequence_NewStage(memory.range(), &groups[i], &links[i]));
    for (int i = 0; i + 1 < kStages; ++i) links[i]->next.store(groups[i + 1]);
    groups[0]->Kick();
    for (int i = 0; i < kStages; ++i) {
        EXPECT_EQ(groups[i]->kicked.load(), 1) << "stage " << i;
        EXPECT_TRUE(JobGroup_IsDone(groups[i])) << "stage " << i;
    }
    EXPECT_EQ(LockRank_HeldCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Workers, KDXSequenceAtWorkers, testing::ValuesIn(jobtest::kWorkerCounts));

} // namespace
