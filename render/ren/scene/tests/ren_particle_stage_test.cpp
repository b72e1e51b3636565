// Job stages over a frame slot whose job records a previous frame already filled.
#include "core/threads/job.h"
#include "core/threads/scheduler.h"
#include "core/threads/tests/job_test_support.h"
#include "render/ren/scene/ren_particle_frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMaxItems = 64;
// Runs of each item by entry: 0 and 1 for the first stage's two entries, 2 for the successor.
std::atomic<uint32_t> g_runs[3][kMaxItems];

void RunA(particle::FrameData*, uint32_t item) {
    g_runs[0][item].fetch_add(1);
}
void RunB(particle::FrameData*, uint32_t item) {
    g_runs[1][item].fetch_add(1);
}
void RunNext(particle::FrameData*, uint32_t item) {
    g_runs[2][item].fetch_add(1);
}

// A counter lowered by a stale record elsewhere never completes: fail instead of hanging.
bool WaitDone(tb::Scheduler::JobCounter* counter) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    uint32_t cursor = 0;
    while (!JobCounter_IsDone(counter)) {
        if (std::chrono::steady_clock::now() > until) return false;
        if (Scheduler_IsRunning()) Scheduler_RunOneJob(&cursor, 1);
    }
    return true;
}

struct FrameCase {
    int entry; // 0: RunA, 1: RunB
    int at;    // the stage record of the items (0 or 1)
    uint32_t items, batchSize;
    uint32_t handOver; // items for a successor stage; 0: no successor
};

// Each frame differs from the one before it in the slot by one part of its job records (the stage
// and counter they name, the items and batch sizes, the completion), so a record kept from the
// last frame where it should have been rewritten runs the other stage's entry, the wrong items,
// lowers the wrong counter or hands nothing over.
TEST(ParticleJobStage, RecordsReusedFromTheSlotsLastFrameRunEachItemOnceWithThisFramesEntry) {
    const FrameCase frames[] = {
        {0, 0, 25, 10, 0}, {1, 1, 25, 10, 0}, {1, 1, 13, 4, 0}, {1, 1, 13, 4, 7},
        {1, 1, 13, 4, 0},  {0, 0, 40, 10, 3}, {0, 0, 5, 10, 0}, {1, 1, 5, 10, 0},
    };
    auto frame = std::make_unique<particle::FrameData>();
    alignas(64) particle::JobStage stages[3];
    auto runAll = [&](const char* label) {
        for (const FrameCase& c : frames) {
            for (auto& runs : g_runs)
                for (auto& r : runs) r.store(0);
            particle::ResetJobRecords(frame.get());
            particle::JobStage* next = nullptr;
            if (c.handOver != 0) {
                particle::JobStage::Init(&stages[2], &RunNext, frame.get(), nullptr, "Next", 2);
                next = &stages[2];
            }
            particle::JobStage* items = &stages[c.at];
            // The other record runs the other entry: a job naming it runs items of the wrong entry.
            particle::JobStage::Init(&stages[1 - c.at], c.entry == 0 ? &RunB : &RunA, frame.get(), nullptr,
                                     "Other", 1);
            particle::JobStage::Init(items, c.entry == 0 ? &RunA : &RunB, frame.get(), next, "Items",
                                     c.batchSize);
            items->handOver = c.handOver;
            particle::JobStage::AddItems(items, c.items);
            particle::JobStage::Close(items);
            ASSERT_TRUE(WaitDone(&items->counter)) << label << ", " << c.items << " items";
            if (next != nullptr) ASSERT_TRUE(WaitDone(&next->counter)) << label << ", hand-over";

            const uint32_t jobs = (c.items + c.batchSize - 1) / c.batchSize + 1; // and the closing job
            EXPECT_EQ(items->counter.pushed.load(), jobs) << label << ", " << c.items << " items";
            for (uint32_t i = 0; i < kMaxItems; ++i) {
                const uint32_t want = i < c.items ? 1 : 0;
                ASSERT_EQ(g_runs[c.entry][i].load(), want) << label << ", item " << i;
                ASSERT_EQ(g_runs[1 - c.entry][i].load(), 0u) << label << ", item " << i;
                ASSERT_EQ(g_runs[2][i].load(), i < c.handOver ? 1u : 0u) << label << ", hand-over item " << i;
            }
        }
    };
    runAll("no scheduler");
    for (int workers : jobtest::kWorkerCounts) {
        jobtest::ScopedScheduler scheduler(workers);
        ASSERT_TRUE(scheduler.started());
        const std::string label = std::to_string(workers) + " workers";
        runAll(label.c_str());
        runAll(label.c_str()); // now every record of the slot was filled by a frame with workers
        scheduler.Stop();
    }
}

} // namespace
