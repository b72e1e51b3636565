/*
 * Starts and ends pipeline contexts on caller-owned scratch memory and checks what the cell size,
 * the worker count and the factory change in them. Initialize writes the global cell size, so a
 * later call replaces what an earlier one set. Jobs are run through a recording factory, and then
 * the debug print and the assert path are checked. The print sink and the assert hook are
 * process-wide, hence the sink is put back and the hook is set only inside a death test.
 */
#include "external/kinemotion2.0/src/low_level/knm_pipeline_context.h"

#include "core/system/debug_output.h"
#include "external/kinemotion2.0/tests/knm_task_doubles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using knmtest::RecordingFactory;

struct alignas(16) Scratch {
    uint8_t bytes[1024];
};

TEST(KnmPipelineContextTest, CellSizeAndSerialPipeline) {
    Scratch scratch;
    KnmPipelineContext context;
    KnmPipelineContextParam param = {0, 0, kKnmPipelineTaskMode, 30, 0, nullptr};
    EXPECT_EQ(KnmPipelineContext::Initialize(&context, param, scratch.bytes, sizeof(scratch.bytes)), KNM_OK);
    EXPECT_EQ(knmCellSize, 1000u);
    EXPECT_EQ(context.m_flags & kKnmPipelineCellSizeGiven, 0u);
    EXPECT_EQ(context.m_taskManager, nullptr);
    EXPECT_FALSE(context.IsTaskMode()) << "zero workers run serially whatever the flags say";
    EXPECT_EQ(context.m_heap.m_heap, scratch.bytes);
    // Left allocated on purpose, so the empty stack afterwards shows that Finalize itself releases
    // it.
    context.m_heap.Allocate(16, 16);
    EXPECT_EQ(KnmPipelineContext::Finalize(&context, 0, 0, 0), KNM_OK);
    EXPECT_EQ(context.m_heap.m_curStack, 0);

    param.m_cellSize = 250;
    KnmPipelineContext::Initialize(&context, param, scratch.bytes, sizeof(scratch.bytes));
    EXPECT_EQ(knmCellSize, 250u);
    EXPECT_EQ(knmInvCellSize, 0.004f);
    EXPECT_NE(context.m_flags & kKnmPipelineCellSizeGiven, 0u);
    const KnmVector4 lanes = KnmSetWorldCellSize(nullptr, 0);
    EXPECT_EQ(knm::Lane(lanes.m, 3), 1000.0f);
    KnmPipelineContext::Finalize(&context, 0, 0, 0);
}

// Each job writes only its own slot, so no lock is needed. Adding instead of assigning exposes a
// job that runs twice: job 2 leaves 10 + 2 = 12 after one run but 24 after two.
void CountJob(kdx::Kinemotion::KnmTaskArgs* args, uint32_t job) {
    static_cast<uint32_t*>(args->perJob)[job] += *static_cast<const uint32_t*>(args->shared) + job;
}

TEST(KnmPipelineContextTest, WorkersMakeTheTaskManagerThatRunsTasks) {
    Scratch scratch;
    RecordingFactory factory;
    KnmPipelineContext context;
    const KnmPipelineContextParam param = {0, 4, kKnmPipelineTaskMode, 30, 0, &factory};
    ASSERT_EQ(KnmPipelineContext::Initialize(&context, param, scratch.bytes, sizeof(scratch.bytes)), KNM_OK);
    ASSERT_NE(context.m_taskManager, nullptr);
    EXPECT_TRUE(context.IsTaskMode());
    ASSERT_EQ(factory.created.size(), 1u);
    EXPECT_EQ(factory.created[0], (std::vector<uint32_t>{4096, 128, 64, 1}));
    EXPECT_EQ(factory.createdName, "KnmJobSequence");

    uint32_t results[3] = {};
    const uint32_t shared = 10;
    kdx::Kinemotion::KnmTaskEntry entry = {};
    entry.routine = CountJob;
    entry.args.perJob = results;
    entry.args.shared = &shared;
    // The size in bytes of one element of results; it has to follow that array's type.
    entry.args.perJobSize = 4;
    entry.jobCount = 3;
    context.m_taskManager->setTaskEntry(entry);
    context.m_taskManager->dispatchTasks();
    // The wait must come before the reads and before results and shared go out of scope, since the
    // jobs work through pointers to both.
    context.m_taskManager->waitTasks();
    EXPECT_EQ(results[0], 10u);
    EXPECT_EQ(results[2], 12u);
    entry.jobCount = 0;
    context.m_taskManager->setTaskEntry(entry);
    EXPECT_EQ(results[1], 11u) << "an entry without jobs runs nothing";

    // The factory must outlive this call, because the sequence is destroyed through it here.
    KnmPipelineContext::Finalize(&context, 0, 0, 0);
    EXPECT_EQ(factory.destroyed.size(), 1u);
    EXPECT_EQ(context.m_taskManager, nullptr);

    // Without a factory the own mode starts; more than eight workers is a programming error.
    const KnmPipelineContextParam own = {0, 2, 0, 30, 0, nullptr};
    EXPECT_EQ(KnmPipelineContext::Initialize(&context, own, scratch.bytes, sizeof(scratch.bytes)), KNM_OK);
    KnmPipelineContext::Finalize(&context, 0, 0, 0);
}

// The sink receives only the text, so captured output needs a global. It is appended to, which is
// why the test clears it before each print.
std::string g_printed;
void CaptureSink(const char* text) {
    g_printed += text;
}
std::string g_hooked;
void RecordHook(const char* line) {
    g_hooked = line;
}

TEST(KnmDebugTest, PrintCutsAt1024AndTreatsDataAsText) {
    // Only EXPECT checks follow, so a failed one still reaches the line that restores the previous
    // sink.
    tb::DebugSink previous = tb::SetDebugSink(CaptureSink);
    g_printed.clear();
    const std::string data = "%s%n%d";
    Knm_DebugPrintf("%s", data.c_str());
    EXPECT_EQ(g_printed, data);
    g_printed.clear();
    Knm_DebugPrintf("%s", std::string(3000, 'x').c_str());
    // The 1024 bytes include the terminating zero, which leaves room for 1023 of the 3000
    // characters.
    EXPECT_EQ(g_printed.size(), 1023u);
    tb::SetDebugSink(previous);
}

TEST(KnmDebugDeathTest, FailedChecksReachTheHookAndStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Knm_SetAssertHook([](const char* line) {
                RecordHook(line);
                // EXPECT_DEATH matches the child's stderr, so the hook has to print there; the
                // prefix shows that the line came through the hook.
                fprintf(stderr, "hooked: %s", g_hooked.c_str());
            });
            KNM_ASSERT_AT(1 + 1 == 3, KNM_PATH_SRC "low_level/broadphase/knm_dynamic_bvh", 77,
                          "(!proxyExists)");
        },
        "hooked: Assert external/kinemotion2.0/src/low_level/broadphase/knm_dynamic_bvh:77 "
        "\\(\\(!proxyExists\\)\\)");
    Scratch scratch;
    RecordingFactory factory;
    factory.result = -1;
    KnmPipelineContext context;
    const KnmPipelineContextParam param = {0, 1, 0, 30, 0, &factory};
    EXPECT_DEATH(KnmPipelineContext::Initialize(&context, param, scratch.bytes, sizeof(scratch.bytes)),
                 "Assert:Knm getSequenceFactory\\(\\) failed. "
                 "external/kinemotion2.0/src/low_level/task/knm_task_manager_kdxjob:42 \\(err == KDX_OK\\)");
    // Nine workers stop the program whether the manager makes its own sequences or not.
    for (kdx::Job::SequenceFactoryInterface* f :
         {static_cast<kdx::Job::SequenceFactoryInterface*>(nullptr),
          static_cast<kdx::Job::SequenceFactoryInterface*>(&factory)}) {
        // The factory still answers -1 here, yet the expected message is the worker limit, so that
        // check must stay ahead of the creation of sequences.
        const KnmPipelineContextParam many = {0, 9, 0, 30, 0, f};
        EXPECT_DEATH(KnmPipelineContext::Initialize(&context, many, scratch.bytes, sizeof(scratch.bytes)),
                     "knm_pipeline_context:30 \\(numWorkers <= KDX_KNM_MAX_THREADS\\)");
    }
}

} // namespace
