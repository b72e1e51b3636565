/*
 * Checks process-level services one at a time: worker and processor counts, quitting, frame
 * budgets, allocation scopes, the exit list, the effect heap and command-line parsing. Cases that
 * end the process run in death-test children, and the parent judges them by exit code and by the
 * text written to stderr. Much of what is tested is process-wide state, such as the exit list, the
 * performance counter override and the assert handler. The tests therefore start from a known
 * state or put back what they replaced, and the order of calls within a test matters.
 */
#include "app/boot/alloc_scope_hook.h"
#include "app/boot/early_boot.h"
#include "app/boot/engine_main.h"
#include "app/boot/exit_list.h"
#include "app/boot/game_init.h"
#include "app/boot/program_entry.h"
#include "app/boot/quit_signals.h"
#include "app/frame/frame_timer.h"
#include "app/tests/app_test_support.h"
#include "core/memory/alloc_scope.h"
#include "core/memory/block_region.h"
#include "core/memory/frame_stack.h"
#include "core/system/assert.h"
#include "core/system/http_queue.h"
#include "platform/time/frame_clock.h"
#include "shim/win32/performance_counter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace {

TEST(Engine, WorkerCountIsProcessorsLessTwoBetweenTwoAndSix) {
    // Indexed by processors - 1. Up to 4 processors the floor of 2 holds, 5 give 3, 8 give 6, and
    // from there the ceiling keeps the count at 6.
    const int32_t expected[] = {2, 2, 2, 2, 3, 4, 5, 6, 6, 6, 6, 6, 6};
    for (int32_t processors = 1; processors <= 13; ++processors)
        EXPECT_EQ(Engine_WorkerCount(processors), expected[processors - 1]) << processors << " processors";
    // Each clamp bounds one side: the low one lifts -5 to 2, while the high one lets -5 through
    // and cuts 7 to 6. The range from two to six needs both.
    EXPECT_EQ(ClampWorkersLow(-5), 2);
    EXPECT_EQ(ClampWorkersLow(3), 3);
    EXPECT_EQ(ClampWorkersHigh(-5), -5);
    EXPECT_EQ(ClampWorkersHigh(7), 6);
}

// A thread held to one core counts one processor, however many the machine has.
TEST(Engine, TheProcessorCountIsTheCoresTheProcessMayRunOn) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    // Affinity belongs to a thread on Linux, so the narrowed mask ends with this helper thread.
    // The test's own thread keeps its cores, and the last check needs no restore.
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        // Takes the first core that is already allowed. Core 0 may lie outside the process's set,
        // and asking for it alone could then fail.
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &saved)) {
                CPU_SET(cpu, &one);
                break;
            }
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        EXPECT_EQ(Engine_ProcessorCount(), 1);
    }).join();
    EXPECT_EQ(Engine_ProcessorCount(), CPU_COUNT(&saved));
}

TEST(Engine, AQuitDuringStartUpEndsTheProcessWithoutTheShutdown) {
    // The threadsafe style starts the test binary afresh for the child instead of carrying on from
    // a bare fork, so it does not inherit locks held by other threads. GoogleTest restores its
    // flags after each test, so every death test here sets this again.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With no quit pending the call returns false and the process goes on. The quits requested
    // below happen in child processes, so they do not reach this one.
    EXPECT_FALSE(Engine_ExitIfQuitting());
    EXPECT_EXIT(
        {
            EXPECT_EQ(Engine_RequestQuit(4), 5);
            Engine_ExitIfQuitting();
            std::exit(3); // not reached
        },
        testing::ExitedWithCode(0), "");
    // A failed device is a failure: the process does not report success.
    EXPECT_EXIT(
        {
            Engine_MarkStartupFailure();
            Engine_SetQuitCode(1);
            Engine_ExitIfQuitting();
            std::exit(3);
        },
        testing::ExitedWithCode(1), "");
}

// The product is in microseconds and must fit useconds_t; the longest sleep here, 4000 ms, is
// 4,000,000.
void SleepMs(int64_t ms) {
    usleep(static_cast<useconds_t>(ms) * 1000);
}

// A loop that stops ending frames (a script that never returns) must still be stoppable without
// SIGKILL; a loop that is alive gets its ordered shutdown.
TEST(Engine, AQuitSignalTheLoopCannotHonourEndsTheProcessAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs before(), then raises number. The parent expects the shell's convention of
    // 128 plus the signal, so SIGTERM (15) gives 143, and looks for message in the child's stderr.
    struct Ending {
        const char* what;
        int number;
        void (*before)();
        const char* message;
    };
    const Ending endings[] = {
        {"asked twice", SIGTERM,
         [] {
             // The fresh frame lets the first SIGTERM through as an ordinary quit request.
             // Sleeping for twice the echo window then makes the second SIGTERM a new request
             // rather than an echo of the first.
             QuitSignals_NoteFrame();
             std::raise(SIGTERM);
             SleepMs(2 * kQuitSignalEchoMs);
         },
         "asked to end again"},
        {"a different signal at once", SIGINT, [] { std::raise(SIGHUP); }, "asked to end again"},
        {"the frame stalled", SIGHUP,
         [] {
             // The frame is allowed 50 ms and is about 100 ms old when the signal arrives, so the
             // loop already counts as stalled.
             QuitSignals_NoteFrame(50);
             SleepMs(100);
         },
         "frame has not advanced"},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.what);
        EXPECT_EXIT(
            {
                QuitSignals_Install();
                e.before();
                std::raise(e.number);
                std::exit(3); // not reached
            },
            testing::ExitedWithCode(128 + e.number), e.message);
    }
    // Alive: a fresh frame with the same signal echoed to the process group at once, and a
    // frame stall that the shutdown's longer measure replaced, only set the quit code.
    for (const bool outsideTheLoop : {false, true}) {
        SCOPED_TRACE(outsideTheLoop);
        EXPECT_EXIT(
            {
                QuitSignals_Install();
                QuitSignals_NoteFrame(outsideTheLoop ? 50 : kQuitSignalStallMs);
                if (outsideTheLoop) {
                    // Leaving the loop has to come before the sleep: it replaces the 50 ms frame
                    // limit, which the 100 ms sleep would otherwise overrun, as in the stalled
                    // case above.
                    QuitSignals_LeaveLoop();
                    SleepMs(100);
                }
                std::raise(SIGTERM);
                if (!outsideTheLoop) std::raise(SIGTERM);
                std::exit(Engine_IsQuitting() && QuitSignals_Received() == SIGTERM ? 0 : 3);
            },
            testing::ExitedWithCode(0), "finishing the frame");
    }
}

TEST(Engine, AfterAQuitSignalAStalledShutdownOrLoopEndsTheProcessWithoutASecondSignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Stall {
        const char* what;
        void (*before)();
        const char* message;
    };
    // The signal finds them moving; then they stop, as an open that waits on a pipe would.
    const Stall stalls[] = {
        {"the shutdown", [] { QuitSignals_LeaveLoop(300); }, "shutdown has not advanced"},
        {"a shutdown step",
         [] {
             // The signal comes about 200 ms into a 300 ms window, just after a step, so the
             // shutdown still counts as moving. The stall begins afterwards, when no further step
             // follows.
             QuitSignals_LeaveLoop(300);
             SleepMs(200);
             QuitSignals_NoteStep();
         },
         "shutdown has not advanced"},
        {"the loop", [] { QuitSignals_NoteFrame(300); }, "frame has not advanced"},
    };
    for (const Stall& stall : stalls) {
        SCOPED_TRACE(stall.what);
        // The signal itself must be accepted and raise() must return. The 4000 ms sleep then
        // outlasts the 300 ms window by several looks of the watch, which has to end the child
        // before it can exit with 3.
        EXPECT_EXIT(
            {
                QuitSignals_Install();
                stall.before();
                std::raise(SIGTERM);
                SleepMs(4000); // the watch looks once a second
                std::exit(3);
            },
            testing::ExitedWithCode(128 + SIGTERM), stall.message);
    }
    // Steps that keep coming, and start-up, which is not watched, go on. The window is wide enough
    // for a sleep of a loaded machine; the steps last well past it.
    EXPECT_EXIT(
        {
            QuitSignals_Install();
            QuitSignals_LeaveLoop(3000);
            std::raise(SIGTERM);
            for (int i = 0; i < 60; ++i) {
                // Sixty steps of 100 ms take about 6 seconds, twice the 3000 ms window, so the
                // child survives because each step renews the window.
                SleepMs(100);
                QuitSignals_NoteStep();
            }
            std::exit(0);
        },
        testing::ExitedWithCode(0), "finishing the frame");
    // Neither a frame nor a shutdown has been noted here. The 1500 ms sleep spans at least one
    // look of the watch, which must find nothing to time.
    EXPECT_EXIT(
        {
            QuitSignals_Install();
            std::raise(SIGTERM);
            SleepMs(1500);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "finishing the frame");
}

class FrameTiming : public testing::Test {
protected:
    // The counter is frozen at a chosen value, so time moves when a test calls SetCounter and
    // results do not depend on the machine's speed.
    void SetUp() override { win32::OverridePerformanceCounter(true, kStart); }
    void TearDown() override {
        win32::OverridePerformanceCounter(false);
        FrameClock_Reset();
    }
    static void SetCounter(int64_t ticks) { win32::OverridePerformanceCounter(true, ticks); }
    static constexpr int64_t kStart = 1'000'000'000;
    // A sixtieth of a second is 166,666 ticks after integer division. The small rounding this
    // leaves is why the percentages are compared with a tolerance.
    static constexpr int64_t kSecond = 10'000'000; // 10 MHz ticks
};

TEST_F(FrameTiming, TheBudgetIsThePercentageOfASixtiethOfASecond) {
    FrameTimer_MarkStart();
    // 83,333 ticks out of 166,666 is 50 percent; the 333,333 ticks set next are 200 percent.
    // FrameTimer_MeasureBudget returns the budget in ticks and leaves the percentage for
    // FrameTimer_LastBudget to read.
    SetCounter(kStart + kSecond / 120);
    EXPECT_NEAR(FrameTimer_BudgetUsed(), 50.0f, 0.01f);
    SetCounter(kStart + kSecond / 30);
    EXPECT_EQ(FrameTimer_MeasureBudget(), kSecond / 60);
    EXPECT_NEAR(FrameTimer_LastBudget(), 200.0f, 0.01f);
    SetCounter(kStart - 5);
    EXPECT_EQ(FrameTimer_BudgetUsed(), 0.0f) << "a counter behind the frame start counts as 0";
    TargetFrameRate = 30.0f;
    EXPECT_NEAR(FrameTimer_TicksToFrames(kSecond), 30.0f, 0.001f);
}

TEST(AllocScopeHook, ResumedAndJobFibersTakeTheRightFrameStack) {
    // The three stacks serve as distinct addresses: a belongs to the previous scope, b to the
    // linked one and c to the scope itself, so the pointer left behind tells which source the hook
    // chose.
    FrameStackAllocator a{}, b{}, c{};
    AllocScope previous{}, linked{}, scope{};
    previous.frameStack = &a;
    // A 7 in the scope afterwards shows that the states came from the previous scope, since a
    // reset scope holds 0.
    previous.states[1].value = 7;
    linked.frameStack = &b;
    auto reset = [&](AllocScope* link) {
        scope = AllocScope{};
        scope.frameStack = &c;
        scope.previous = link;
    };

    reset(&linked);
    AllocScope_Hook(nullptr, &previous, &scope, kAllocScopeKindResume);
    EXPECT_EQ(scope.frameStack, &a) << "a resumed fiber works on the resuming thread's stack";
    reset(nullptr);
    AllocScope_Hook(nullptr, nullptr, &scope, kAllocScopeKindResume);
    EXPECT_EQ(scope.frameStack, &c);

    reset(&linked);
    AllocScope_Hook(nullptr, &previous, &scope, kAllocScopeKindFiber);
    EXPECT_EQ(scope.frameStack, &b) << "a job fiber takes the stack of the scope it is linked to";
    EXPECT_EQ(scope.states[1].value, 7);
    // Without a link, a job fiber falls back to the previous scope's stack; a resumed fiber
    // without a previous scope kept its own.
    reset(nullptr);
    AllocScope_Hook(nullptr, &previous, &scope, kAllocScopeKindFiber);
    EXPECT_EQ(scope.frameStack, &a);

    // Threads and workers are offered both a link and a previous scope and must take nothing from
    // either: the stack stays c and the state stays 0.
    for (int kind : {kAllocScopeKindThread, kAllocScopeKindWorker}) {
        reset(&linked);
        AllocScope_Hook(nullptr, &previous, &scope, kind);
        EXPECT_EQ(scope.frameStack, &c);
        EXPECT_EQ(scope.states[1].value, 0);
    }
}

// The exit actions are lambdas without captures, so the record they append to has to be reachable
// through a function.
std::vector<std::string>& ExitOrder() {
    static std::vector<std::string> order;
    return order;
}

TEST(ExitList, ActionsRunOnceInReverseOrder) {
    ExitOrder().clear();
    ExitList_Add("first", [] { ExitOrder().push_back("first"); });
    ExitList_Add("second", [] {
        ExitOrder().push_back("second");
        ExitList_Add("late", [] { ExitOrder().push_back("late"); });
    });
    ExitList_Add("third", [] { ExitOrder().push_back("third"); });
    ExitList_Run();
    // The list is taken from its end while it runs. "second" adds "late" during the run, which
    // makes it the newest entry, so it goes before "first".
    EXPECT_EQ(ExitOrder(), (std::vector<std::string>{"third", "second", "late", "first"}));
    EXPECT_EQ(ExitList_Count(), 0);
    ExitList_Run();
    EXPECT_EQ(ExitOrder().size(), 4u);
}

int g_exitActionsRun = 0;
int g_exitListAsserts = 0;

TEST(ExitList, TheLastPlaceIsTakenAndOneMoreIsRefused) {
    // The list must start empty, or the loop below would hit the limit before its last add.
    ASSERT_EQ(ExitList_Count(), 0);
    g_exitActionsRun = 0;
    for (int32_t i = 0; i < kExitListCapacity; ++i)
        EXPECT_TRUE(ExitList_Add("filler", [] { ++g_exitActionsRun; })) << i;
    g_exitListAsserts = 0;
    // The refused add raises an assert. This handler counts it for the test, and the earlier
    // handler goes back before the list is run.
    const tb::AssertHandler previous = tb::SetAssertHandler([](const tb::AssertionReport&) {
        ++g_exitListAsserts;
        return false;
    });
    // Adding 1000 makes a wrongly stored action show up in the final total, which must equal the
    // capacity exactly.
    EXPECT_FALSE(ExitList_Add("one too many", [] { g_exitActionsRun += 1000; }));
    tb::SetAssertHandler(previous);
    EXPECT_EQ(g_exitListAsserts, 1) << "a full list is our bug";
    EXPECT_EQ(ExitList_Count(), kExitListCapacity);
    ExitList_Run();
    EXPECT_EQ(g_exitActionsRun, kExitListCapacity);
}

TEST(EffectHeap, RenderSettingsGiveTheBlocks) {
    apptest::StartMemory();
    // 1,049,576 / 65,536 is 16 whole blocks; the 1000 bytes left over are too few for another.
    ASSERT_TRUE(EffectHeap_Create(65536, 1048576 + 1000, 0.5f));
    BlockRegion* region = EffectHeap_Get();
    EXPECT_EQ(region->blockCount, 16u) << "total / block size, rounded down";
    EXPECT_EQ(region->blockSize, 65536u);
    EXPECT_EQ(region->fillThreshold, 0.5f);
    EXPECT_STREQ(region->name, "Effect Heap");
    int count = 0;
    BlockRegion* const* regions = Mem_BlockRegions(&count);
    bool registered = false;
    for (int i = 0; i < count; ++i) registered |= regions[i] == region;
    EXPECT_TRUE(registered);

    EffectHeap_Release();
    // The list is fetched again because releasing the heap changes it. The region object itself
    // outlives the heap, and its fields return to their empty values.
    regions = Mem_BlockRegions(&count);
    for (int i = 0; i < count; ++i) EXPECT_NE(regions[i], region);
    EXPECT_EQ(region->blockCount, 0u);
    EXPECT_EQ(region->freeHead, kBlockRegionNone);
    EXPECT_EQ(region->fillThreshold, 1.0f);

    EXPECT_FALSE(EffectHeap_Create(0, 1048576, 1.0f)) << "a block size of 0 makes nothing";
    EXPECT_EQ(EffectHeap_Get()->base, nullptr);

    // Less than one block: no heap at all, and nothing registered.
    EXPECT_FALSE(EffectHeap_Create(65536, 1000, 0.5f));
    EXPECT_EQ(region->blockCount, 0u);
    EXPECT_EQ(region->base, nullptr);
    EXPECT_FALSE(EffectHeap_AllowsSpawn(true)) << "no block to spawn into";
    int probe = 0;
    EXPECT_FALSE(Mem_BlockRegionFree(&probe)) << "it holds no pointer";
    EffectHeap_Release();
    regions = Mem_BlockRegions(&count);
    for (int i = 0; i < count; ++i) EXPECT_NE(regions[i], region) << "unregistered at release";
}

TEST(GameInit, TheProjectEnvironmentComesFromTheFirstByte) {
    // 7 selects "orsk", 8 selects "vask", and another value or a null pointer gives "none". The
    // last array is one byte long, so reading further would run past its end.
    const uint8_t orsk[] = {7, 0}, vask[] = {8, 1}, other[] = {9};
    Game_SetProjectEnvironment(orsk);
    EXPECT_STREQ(Game_ProjectEnvironment(), "orsk");
    Game_SetProjectEnvironment(vask);
    EXPECT_STREQ(Game_ProjectEnvironment(), "vask");
    Game_SetProjectEnvironment(other);
    EXPECT_STREQ(Game_ProjectEnvironment(), "none");
    Game_SetProjectEnvironment(nullptr);
    EXPECT_STREQ(Game_ProjectEnvironment(), "none");
}

TEST(Engine, NetworkingStartAndCleanUpClearTheAbortFlag) {
    httpAbort = 1;
    ASSERT_TRUE(Engine_StartNetworking());
    EXPECT_EQ(httpAbort.load(), 0);
    // Raised again so that the clean-up has a flag of its own to clear, apart from the one the
    // start cleared.
    httpAbort = 1;
    Engine_StopNetworking();
    EXPECT_EQ(httpAbort.load(), 0);
    EXPECT_FALSE(Engine_NetworkingStarted());
}

TEST(CommandLine, FramesAndSwitches) {
    CommandLine line;
    const char* defaults[] = {"wyrmfall"};
    ASSERT_TRUE(CommandLine_Parse(1, defaults, &line));
    EXPECT_EQ(line.frames, 300);
    EXPECT_EQ(line.fpsLimit, -1) << "not given: the options' setting rules";
    EXPECT_FALSE(line.fixedStep);
    EXPECT_FALSE(line.frameProfile);

    // The bare 60 is the frame count, while 12 belongs to --screenshot. --no-limit gives 0, which
    // stays distinct from the -1 of a limit that was not given.
    const char* full[] = {"wyrmfall", "60",      "--fixed-step", "--no-limit", "--save-dir",
                          "/tmp/s",   "--quiet", "--screenshot", "12",         "--frame-profile"};
    ASSERT_TRUE(CommandLine_Parse(10, full, &line));
    EXPECT_TRUE(line.frameProfile);
    EXPECT_EQ(line.screenShot, 12);
    EXPECT_EQ(line.frames, 60);
    EXPECT_TRUE(line.fixedStep);
    EXPECT_EQ(line.fpsLimit, 0);
    EXPECT_STREQ(line.saveDir, "/tmp/s");
    EXPECT_TRUE(line.quiet);
    EXPECT_FALSE(line.look);

    // Six numbers, the eye first and then the point looked at: from (-3, 3, -2) to (-7, 0.5, 2.5).
    // The leading minus must not make the value look like a switch.
    const char* look[] = {"wyrmfall", "--look", "-3,3,-2,-7,0.5,2.5"};
    ASSERT_TRUE(CommandLine_Parse(3, look, &line));
    ASSERT_TRUE(line.look);
    EXPECT_EQ(line.lookEye[0], -3.0f);
    EXPECT_EQ(line.lookEye[2], -2.0f);
    EXPECT_EQ(line.lookAt[1], 0.5f);
    EXPECT_EQ(line.lookAt[2], 2.5f);
    EXPECT_FALSE(line.overview);

    const char* overview[] = {"wyrmfall", "--overview"};
    ASSERT_TRUE(CommandLine_Parse(2, overview, &line));
    EXPECT_TRUE(line.overview);

    // The --look rows cover too few and too many numbers, trailing text, a NaN, and an eye at (0,
    // 5, 0) straight above its target (0, 1, 0), where the view direction is vertical.
    const char* bad[][3] = {{"wyrmfall", "-3", ""},
                            {"wyrmfall", "12x", ""},
                            {"wyrmfall", "--fps-limit", "x"},
                            {"wyrmfall", "1", "2"},
                            {"wyrmfall", "--save-dir", ""},
                            {"wyrmfall", "--what", ""},
                            {"wyrmfall", "--screenshot", "x"},
                            {"wyrmfall", "--look", "1,2,3,4,5"},
                            {"wyrmfall", "--look", "1,2,3,4,5,6,7"},
                            {"wyrmfall", "--look", "1,2,3,4,5,x"},
                            {"wyrmfall", "--look", "0,5,0,0,1,0"},
                            {"wyrmfall", "--look", "1,2,3,nan,5,6"}};
    for (const auto& args : bad) {
        // The third column is passed when it has text. --save-dir is the exception: its value is
        // passed even when blank, because the blank value is what must be refused.
        const int count = args[2][0] != '\0' || std::string(args[1]) == "--save-dir" ? 3 : 2;
        EXPECT_FALSE(CommandLine_Parse(count, args, &line)) << args[1] << " " << args[2];
    }
}

} // namespace
