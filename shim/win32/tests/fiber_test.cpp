/*
 * Checks the fiber calls by running small bodies that record what they see in a state struct and
 * then switch back to the fiber that started them. Each body receives its struct as the fiber
 * parameter and loops forever, so a fiber ends only by DeleteFiber. A thread has to convert itself
 * before it can switch, and converts back at the end of its test. Several tests compare the live
 * fiber count before and after to catch leaks.
 */
#include "shim/win32/fiber.h"
#include "shim/win32/thread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace win32;

// Shared by the test thread and the fiber. back must be set before the first switch, because the
// body switches to it after each round.
struct PingPong {
    void* back = nullptr;
    int rounds = 0;
    void* seenFiber = nullptr;
    void* seenData = nullptr;
};

void PingPongBody(void* parameter) {
    auto* state = static_cast<PingPong*>(parameter);
    state->seenFiber = GetCurrentFiber();
    state->seenData = GetFiberData();
    // SwitchToFiber suspends the body inside the call and the next switch resumes it there, so
    // each switch from the thread adds exactly one round. The two fields above are recorded on the
    // first entry only.
    for (;;) {
        ++state->rounds;
        SwitchToFiber(state->back);
    }
}

TEST(Win32Fiber, ConvertSwitchDeleteAndConvertBack) {
    const size_t live = GetLiveFiberCount();
    int threadData = 0;
    EXPECT_FALSE(IsThreadAFiber());
    EXPECT_EQ(GetCurrentFiber(), nullptr);
    void* thread = ConvertThreadToFiber(&threadData);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(IsThreadAFiber());
    EXPECT_EQ(GetCurrentFiber(), thread);
    EXPECT_EQ(GetFiberData(), &threadData);
    // Clearing the code first keeps an older error from satisfying the check below.
    SetLastError(0);
    // The refused second conversion must not replace the fiber data; the later GetFiberData check
    // still expects threadData.
    EXPECT_EQ(ConvertThreadToFiber(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_FIBER);

    PingPong state;
    state.back = thread;
    void* fiber = CreateFiber(64 * 1024, &PingPongBody, &state);
    ASSERT_NE(fiber, nullptr);
    EXPECT_EQ(state.rounds, 0); // created suspended
    for (int i = 1; i <= 1000; ++i) {
        SwitchToFiber(fiber);
        ASSERT_EQ(state.rounds, i);
        ASSERT_EQ(GetCurrentFiber(), thread);
    }
    EXPECT_EQ(state.seenFiber, fiber);
    EXPECT_EQ(state.seenData, &state);
    EXPECT_EQ(GetFiberData(), &threadData);

    SetLastError(0);
    DeleteFiber(thread); // running, and a converted thread
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    DeleteFiber(fiber); // suspended midway: its stack goes as it is
    EXPECT_TRUE(ConvertFiberToThread());
    EXPECT_FALSE(IsThreadAFiber());
    SetLastError(0);
    EXPECT_FALSE(ConvertFiberToThread());
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_THREAD);
    EXPECT_EQ(GetLiveFiberCount(), live);
}

TEST(Win32Fiber, RefusalsAndFailures) {
    const size_t live = GetLiveFiberCount();
    SetLastError(0);
    EXPECT_EQ(CreateFiber(0, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The failure applies to the next creation only: the CreateFiber further down has to succeed.
    InjectFiberCreateFailure();
    EXPECT_EQ(CreateFiber(0, &PingPongBody, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);

    PingPong state;
    void* fiber = CreateFiber(0, &PingPongBody, &state);
    ASSERT_NE(fiber, nullptr);
    SetLastError(0);
    SwitchToFiber(fiber); // a plain thread has nothing to save
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(state.rounds, 0);
    DeleteFiber(fiber); // never started
    EXPECT_EQ(GetLiveFiberCount(), live);

    EXPECT_EQ(FiberStackSize(0) % 4096, 0u);
    EXPECT_GE(FiberStackSize(0), size_t{1} << 20);
    EXPECT_GE(FiberStackSize(0x30000), size_t{0x30000});
    // FiberStackSize(1) is the smallest size after rounding up, so it serves here as the rounding
    // unit.
    EXPECT_EQ(FiberStackSize(0x30000) % FiberStackSize(1), 0u);
}

// Uses most of a small stack: the size asked is really there.
struct DeepState {
    void* back = nullptr;
    size_t depth = 0;
    uint32_t sum = 0;
};

// The volatile buffer and noinline keep a real 1 KiB frame at each level, and adding to result
// after the inner call keeps that frame alive during it. Each level adds its own depth and the
// caller's first byte: depth 40 gives 820 + 820 = 1640.
__attribute__((noinline)) uint32_t Recurse(size_t depth, volatile uint8_t* above) {
    volatile uint8_t frame[1024];
    std::memset(const_cast<uint8_t*>(frame), static_cast<int>(depth), sizeof(frame));
    uint32_t result = frame[depth % sizeof(frame)] + (above != nullptr ? above[0] : 0);
    if (depth > 0) result += Recurse(depth - 1, frame);
    return result;
}

void DeepBody(void* parameter) {
    auto* state = static_cast<DeepState*>(parameter);
    state->sum = Recurse(state->depth, nullptr);
    for (;;) SwitchToFiber(state->back);
}

TEST(Win32Fiber, TheStackAskedForIsUsable) {
    DeepState state;
    state.back = ConvertThreadToFiber(nullptr);
    state.depth = 40; // about 48 KiB of a 64 KiB stack
    void* fiber = CreateFiber(64 * 1024, &DeepBody, &state);
    ASSERT_NE(fiber, nullptr);
    SwitchToFiber(fiber);
    EXPECT_NE(state.sum, 0u);
    DeleteFiber(fiber);
    EXPECT_TRUE(ConvertFiberToThread());
}

// A fiber suspended on one thread continues on another and sees that thread's state.
struct Traveller {
    // Each runner thread overwrites this before switching in, and the body reads it afresh every
    // round, so it returns to the thread that is running it now.
    void* back = nullptr;
    std::vector<DWORD> threads;
    std::vector<void*> currents;
};

void TravellerBody(void* parameter) {
    auto* state = static_cast<Traveller*>(parameter);
    for (;;) {
        state->threads.push_back(GetCurrentThreadId());
        state->currents.push_back(GetCurrentFiber());
        SwitchToFiber(state->back); // the thread that ran it this time
    }
}

TEST(Win32Fiber, AFiberResumedOnAnotherThreadSwitchesBackToThatThread) {
    const size_t live = GetLiveFiberCount();
    Traveller state;
    void* fiber = CreateFiber(64 * 1024, &TravellerBody, &state);
    ASSERT_NE(fiber, nullptr);
    std::vector<DWORD> runners;
    for (int i = 0; i < 4; ++i) {
        std::thread runner([&] {
            state.back = ConvertThreadToFiber(nullptr);
            SwitchToFiber(fiber);
            runners.push_back(GetCurrentThreadId());
            EXPECT_EQ(GetCurrentFiber(), state.back);
            EXPECT_TRUE(ConvertFiberToThread());
        });
        // Joining before the next thread starts means the unlocked state and runners are used by
        // one thread at a time.
        runner.join();
    }
    EXPECT_EQ(state.threads, runners);
    for (void* current : state.currents) EXPECT_EQ(current, fiber);
    DeleteFiber(fiber);
    EXPECT_EQ(GetLiveFiberCount(), live);
}

} // namespace
