// The render thread: ring order and exactly-once under several producers, the frame counters
// and waits, presents by vertical sync and tearing, the lost-device routing, and stopping.
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_release_queue.h"
#include "render/dx11/tests/dx_test_support.h"
#include "shim/d3d11/swap_chain_capture.h"
#include "shim/upscale/nvapi.h"
#include "shim/win32/exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

namespace {

using dxtest::DxTest;
using dxtest::FatalThrown;

// Written only by the render thread while it runs; read after WaitIdle.
std::vector<uintptr_t> g_executed;

// The pointer is stored as a number and never followed, because the tests in this file submit
// made-up values that point to no object.
void RecordExecuted(DxGfxContext* context) {
    g_executed.push_back(reinterpret_cast<uintptr_t>(context));
}

// Packs the producer into the high 32 bits and the sequence plus one into the low 32, so pointers
// must be 64 bits wide. Tag(2, 5) gives 0x200000006. The plus one keeps Tag(0, 0) at 1, so no
// submitted context is null. The result may be recorded and compared but not dereferenced.
DxGfxContext* Tag(uintptr_t producer, uintptr_t sequence) {
    return reinterpret_cast<DxGfxContext*>((producer << 32) | (sequence + 1));
}

// Swaps execution of command lists for a recording hook, so a test can check which entries ran and
// in what order. The record is a global that outlives each test, hence the clearing in SetUp.
class DxRenderThreadTest : public DxTest {
protected:
    void SetUp() override {
        DxTest::SetUp();
        g_executed.clear();
        DxGfxContext_SetExecuteHook(&RecordExecuted);
    }
    void TearDown() override {
        // The hook goes first, so nothing the base class tears down can still reach this test's
        // recorder.
        DxGfxContext_SetExecuteHook(nullptr);
        DxTest::TearDown();
    }
    // Submits one whole frame in the order the render thread expects: begin, one list, present.
    // The list is recorded as the value 1. The call only queues the work; callers wait on the
    // frame counters to learn when it has run.
    void SubmitFrame(DxRenderThread& thread) {
        thread.SubmitBeginFrame();
        thread.SubmitCommandList(Tag(0, 0));
        thread.SubmitPresent();
    }
};

TEST_F(DxRenderThreadTest, ProducersEntriesRunOnceEachInTheirSubmissionOrder) {
    DxRenderThread& thread = DxGetRenderThread();
    // Reset brings the indices back to zero while no thread runs. The later check of ReadIndex
    // against the total number of entries depends on that.
    thread.Reset();
    ASSERT_TRUE(thread.Start());
    constexpr uintptr_t kProducers = 4;
    constexpr uintptr_t kEach = 3000; // the ring wraps many times; producers spin on full slots
    std::vector<std::thread> producers;
    for (uintptr_t p = 1; p <= kProducers; ++p)
        producers.emplace_back([&thread, p] {
            for (uintptr_t i = 0; i < kEach; ++i) thread.SubmitCommandList(Tag(p, i));
        });
    // Joining comes before WaitIdle: with producers still submitting, the ring could be idle for a
    // moment and the wait could end before the last entry is in.
    for (std::thread& producer : producers) producer.join();
    thread.WaitIdle();
    // The index counts consumed entries and is not folded into the ring size: four producers with
    // 3000 entries each must leave it at 12000.
    EXPECT_EQ(thread.ReadIndex(), kProducers * kEach);
    ASSERT_EQ(g_executed.size(), kProducers * kEach);
    // Holds the low half expected next from each producer. It starts at 1 because Tag adds one to
    // the sequence, and slot 0 stays unused because producers are numbered from 1.
    std::vector<uintptr_t> next(kProducers + 1, 1);
    for (uintptr_t value : g_executed) {
        const uintptr_t producer = value >> 32;
        ASSERT_GE(producer, 1u);
        ASSERT_LE(producer, kProducers);
        // An exact match catches a lost, repeated or reordered entry of this producer at the first
        // wrong value. How the producers interleave with each other is left open. Together with
        // the size check above, it shows that every entry ran once.
        ASSERT_EQ(value & 0xFFFFFFFFu, next[producer]) << "producer " << producer;
        ++next[producer];
    }
    thread.Stop();
    EXPECT_FALSE(thread.IsRunning());
}

// A consumer that pauses now and then: the ring fills, producers find no free slot and sleep
// until slots are released. Every entry still runs once, each producer's in its order.
std::atomic<uint32_t> g_mostQueued{0};

// Runs on the render thread for each list, notes how many entries are queued and then records as
// usual. The difference of the unsigned indices stays right even if the write index has wrapped
// past zero.
void RecordExecutedSlowly(DxGfxContext* context) {
    const DxRenderThread& thread = DxGetRenderThread();
    const uint32_t queued = thread.WriteIndex() - thread.ReadIndex();
    // A separate load and store is enough for this maximum, since the render thread alone writes
    // it while entries run; the atomic is there for the test thread that reads it.
    if (queued > g_mostQueued.load(std::memory_order_relaxed))
        g_mostQueued.store(queued, std::memory_order_relaxed);
    // Sleeps before the entry is recorded, at sizes 0, 256, 512 and so on, so the very first entry
    // already lets the producers run ahead.
    if (g_executed.size() % 256 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    RecordExecuted(context);
}

TEST_F(DxRenderThreadTest, ProducersThatFindTheRingFullWaitAndLoseNoEntry) {
    // Replaces the hook that SetUp installed and must happen before Start, so that no entry runs
    // through the fast recorder. TearDown removes either hook.
    DxGfxContext_SetExecuteHook(&RecordExecutedSlowly);
    g_mostQueued.store(0);
    DxRenderThread& thread = DxGetRenderThread();
    thread.Reset();
    ASSERT_TRUE(thread.Start());
    constexpr uintptr_t kProducers = 6;
    constexpr uintptr_t kEach = 2000;
    std::vector<std::thread> producers;
    for (uintptr_t p = 1; p <= kProducers; ++p)
        producers.emplace_back([&thread, p] {
            for (uintptr_t i = 0; i < kEach; ++i) thread.SubmitCommandList(Tag(p, i));
        });
    for (std::thread& producer : producers) producer.join();
    thread.WaitIdle();
    thread.Stop();
    // The depth is sampled only when an entry executes, so it can miss the exact peak. Coming
    // within eight slots of the ring size is taken as full.
    EXPECT_GE(g_mostQueued.load(), DxRenderThread::kRingSize - 8) << "the ring was full";
    ASSERT_EQ(g_executed.size(), kProducers * kEach);
    std::vector<uintptr_t> next(kProducers + 1, 1);
    for (uintptr_t value : g_executed) {
        const uintptr_t producer = value >> 32;
        ASSERT_GE(producer, 1u);
        ASSERT_LE(producer, kProducers);
        ASSERT_EQ(value & 0xFFFFFFFFu, next[producer]) << "producer " << producer;
        ++next[producer];
    }
}

TEST_F(DxRenderThreadTest, CountersStayOrderedAndTheLatencyWaitHoldsOneFrame) {
    ASSERT_TRUE(DxInitialize(64, 32));
    DxRenderThread& thread = DxGetRenderThread();
    // A starting value to subtract, because the release queue's counter need not be zero here.
    const uint32_t releaseFrames = DxGetReleaseQueue().FrameCounter();
    std::atomic<bool> done{false};
    std::atomic<int> violations{0};
    std::thread watcher([&] {
        while (!done.load()) {
            // The order of these reads matters. The counters only grow, so reading the smallest
            // first means a frame that advances between reads can only widen the gap. Reading
            // begun first could give 5, then presented 6 a moment later, and report a violation
            // that never happened.
            const uint64_t presented = thread.FramesPresented();
            const uint64_t ended = thread.FramesEnded();
            const uint64_t begun = thread.FramesBegun();
            if (!(presented <= ended && ended <= begun)) violations.fetch_add(1);
        }
    });
    for (int frame = 0; frame < 200; ++frame) {
        SubmitFrame(thread);
        thread.WaitFrameLatency(false);
        // After the wait at most the frame just submitted may be unpresented, so the difference is
        // 0 or 1.
        EXPECT_LE(thread.FramesBegun() - thread.FramesPresented(), 1u);
    }
    thread.WaitAllPresented();
    done.store(true);
    watcher.join();
    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(thread.FramesPresented(), 200u);
    EXPECT_EQ(DxGetSwapChain()->PresentCount(), 200u);
    // The render thread ends the release frame just after it publishes the present.
    for (int spins = 0; DxGetReleaseQueue().FrameCounter() - releaseFrames < 200u && spins < 2000; ++spins)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(DxGetReleaseQueue().FrameCounter() - releaseFrames, 200u)
        << "each present ends a release frame";

    // Held presents: the second frame's latency wait returns only after the first present.
    d3d11::HoldCalls(d3d11::Method::kPresent);
    SubmitFrame(thread);
    // From here the render thread is known to sit inside Present for frame 201, so the checks
    // below don't depend on timing luck.
    ASSERT_TRUE(d3d11::WaitForHeldCall(d3d11::Method::kPresent, 2000));
    SubmitFrame(thread);
    thread.WaitFrameLatency(true); // the skip flag returns at once
    // The wait runs on another thread because it is expected to block, and the test thread must
    // stay free to release the held present.
    auto waiting = std::async(std::launch::async, [&] { thread.WaitFrameLatency(false); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // Frame 201 counts as ended although its Present has not returned, while frame 202 is still
    // queued behind it. The ended counter therefore moves before the present call completes.
    EXPECT_EQ(thread.FramesEnded(), 201u);
    d3d11::ReleaseHeldCalls(d3d11::Method::kPresent);
    waiting.get();
    // A lower bound only, since frame 202 may also have been presented by the time this line reads
    // the counter.
    EXPECT_GE(thread.FramesPresented(), 201u);
    thread.WaitAllPresented();
    thread.WaitEndFrame();
    // With zero frames allowed in flight the wait returns the full total: 200 from the loop plus
    // the 2 held ones.
    EXPECT_EQ(thread.WaitFramesInFlight(0), 202u);
}

TEST_F(DxRenderThreadTest, PresentIntervalAndFlagsFollowVSyncAndTearing) {
    struct Case {
        bool tearing;
        bool vsync;
        uint32_t interval;
        uint32_t flags;
    };
    // The interval is 1 exactly when vsync is on. The flag appears only with tearing support and
    // vsync off, since DXGI accepts a tearing present only at interval 0.
    const Case cases[] = {
        {true, false, 0, 0x200}, {true, true, 1, 0}, {false, false, 0, 0}, {false, true, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tearing " << c.tearing << " vsync " << c.vsync);
        // The options have to be in place before DxInitialize, which creates the swap chain they
        // affect.
        d3d11::SetDxgiOptions({.factory6 = true, .tearing = c.tearing});
        ASSERT_TRUE(DxInitialize(64, 32));
        DxSetVSync(c.vsync);
        DxRenderThread& thread = DxGetRenderThread();
        SubmitFrame(thread);
        thread.WaitAllPresented();
        EXPECT_EQ(DxGetSwapChain()->PresentCount(), 1u) << "the layer accepted the present";
        EXPECT_EQ(DxGetSwapChain()->LastSyncInterval(), c.interval);
        EXPECT_EQ(DxGetSwapChain()->LastPresentFlags(), c.flags);
        // Each case ends its own device, so the next one starts with a new swap chain whose
        // present count is 0.
        DxShutdown();
        EXPECT_TRUE(d3d11::GetLastLeakReport().empty());
    }
}

TEST_F(DxRenderThreadTest, AnNvidiaDeviceGetsTheFramesLatencyMarkersInOrder) {
    upscale::NvapiScript nvapi{};
    upscale::SetNvapiScript(&nvapi);
    d3d11::AdapterConfig nv{"nv", 0x10DE, 4ull << 30, 8ull << 30};
    d3d11::SetAdapters(&nv, 1);
    ASSERT_TRUE(DxInitialize(64, 32));
    // Markers recorded before the frames are skipped by this offset, so only those of the two
    // frames are checked.
    const size_t before = upscale::GetNvapiRecord().markers.size();
    DxRenderThread& thread = DxGetRenderThread();
    SubmitFrame(thread);
    SubmitFrame(thread);
    thread.WaitAllPresented();
    const std::vector<upscale::NvapiMarker> markers = upscale::GetNvapiRecord().markers;
    ASSERT_EQ(markers.size(), before + 8);
    const upscale::NV_LATENCY_MARKER_TYPE order[4] = {upscale::RENDERSUBMIT_START, upscale::RENDERSUBMIT_END,
                                                      upscale::PRESENT_START, upscale::PRESENT_END};
    for (size_t i = 0; i < 8; ++i) {
        // Each frame gives four markers, so the remainder selects the type and the quotient the
        // frame. Marker 5 is the second of frame 1: 5 % 4 = 1 is RENDERSUBMIT_END and 5 / 4 = 1 is
        // the frame id.
        EXPECT_EQ(markers[before + i].type, order[i % 4]) << i;
        EXPECT_EQ(markers[before + i].frameId, i / 4) << i; // the frames presented so far
    }
    // The script lives on this function's stack, so the device goes first and the pointer is
    // cleared before the function returns.
    DxShutdown();
    upscale::SetNvapiScript(nullptr);
}

TEST_F(DxRenderThreadTest, ALostDeviceShowsItsReasonAndStopsThroughThatReasonsRoutine) {
    // Pairs the reason the device reports with the routine name carried by the thrown stop and
    // with the words expected in the message.
    struct Case {
        dxgi::HRESULT reason;
        const char* routine;
        const char* text;
    };
    const Case cases[] = {
        {dxgi::DXGI_ERROR_INVALID_CALL, "DxCrashInvalidCall", "Device Invalid Call"},
        {dxgi::DXGI_ERROR_DEVICE_REMOVED, "DxCrashDeviceRemoved", "Device Remove"},
        {dxgi::DXGI_ERROR_DEVICE_HUNG, "DxCrashDeviceHung", "Device Hung"},
        {dxgi::DXGI_ERROR_DEVICE_RESET, "DxCrashDeviceReset", "Device Reset"},
        {dxgi::DXGI_ERROR_DRIVER_INTERNAL_ERROR, "DxCrashInternalError", "Device Internal Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routine);
        ASSERT_TRUE(DxInitialize(64, 32));
        // The test thread runs the queue, so the fatal stop lands here.
        DxRenderThread& thread = DxGetRenderThread();
        // The thread must be stopped before ProcessQueue is called here: the exception can only be
        // caught on the thread that runs the queue. Reset then puts the counters at zero for the
        // checks below.
        thread.Stop();
        thread.Reset();
        DxGetDevice()->SetRemoved(c.reason);
        thread.SubmitBeginFrame();
        thread.SubmitPresent();
        const uint64_t boxes = win32::GetLastMessageBox().count;
        try {
            thread.ProcessQueue();
            ADD_FAILURE() << "the lost device must stop the program";
        } catch (const FatalThrown& thrown) {
            EXPECT_EQ(thrown.code, kDxFatalExceptionCode);
            EXPECT_EQ(thrown.name, c.routine);
        }
        EXPECT_EQ(win32::GetLastMessageBox().count, boxes + 1);
        EXPECT_STREQ(win32::GetLastMessageBox().caption, "Wyr: D3D Device Crash");
        // The frame was ended before the present failed, so only the presented counter stays
        // behind.
        EXPECT_EQ(thread.FramesEnded(), 1u);
        EXPECT_EQ(thread.FramesPresented(), 0u);
        char text[1024];
        // The first code is the result of the present, the second the device's own reason. They
        // are worded separately, so every case shares the same first line.
        DxFormatDeviceCrashMessage(text, sizeof(text), dxgi::DXGI_ERROR_DEVICE_REMOVED, c.reason);
        EXPECT_NE(
            std::string(text).find(std::string("Present Fail: Device Removed\nDevice Reason: ") + c.text),
            std::string::npos)
            << text;
        // The throw left one frame ended and none presented. Reset clears that state before the
        // shutdown and the next case.
        thread.Reset();
        DxShutdown();
    }

    // Another reason: one box, and the present goes on.
    ASSERT_TRUE(DxInitialize(64, 32));
    const uint64_t boxes = win32::GetLastMessageBox().count;
    DxHandleLostDevice(dxgi::E_FAIL);
    DxHandleLostDevice(dxgi::E_FAIL);
    // An upper bound, because a box shown earlier in the process leaves none for these two calls.
    EXPECT_LE(win32::GetLastMessageBox().count, boxes + 1) << "shown at most once per process";
    char text[1024];
    DxFormatDeviceCrashMessage(text, sizeof(text), dxgi::E_FAIL, dxgi::S_OK);
    EXPECT_NE(std::string(text).find("Present Fail: Unknown\nDevice Reason: Unknown"), std::string::npos);
    char small[16];
    DxFormatDeviceCrashMessage(small, sizeof(small), dxgi::E_FAIL, dxgi::S_OK);
    // A message longer than the buffer is cut to 15 characters plus the terminator, which fills
    // the 16 bytes exactly.
    EXPECT_EQ(std::strlen(small), sizeof(small) - 1);
}

TEST_F(DxRenderThreadTest, StopWakesABlockedThreadAndCaptureWritesTheChosenPresent) {
    DxRenderThread& thread = DxGetRenderThread();
    thread.Reset();
    ASSERT_TRUE(thread.Start());
    std::this_thread::sleep_for(std::chrono::milliseconds(10)); // blocked in its wait
    const auto start = std::chrono::steady_clock::now();
    thread.Stop();
    EXPECT_FALSE(thread.IsRunning());
    // The thread has no work that would wake it, so a quick end shows that Stop itself wakes the
    // wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    thread.WaitIdle(); // nothing submitted: returns at once

    // A thread that does not end in time keeps the device it may still be using.
    ASSERT_TRUE(DxInitialize(64, 32));
    d3d11::HoldCalls(d3d11::Method::kPresent);
    SubmitFrame(DxGetRenderThread());
    ASSERT_TRUE(d3d11::WaitForHeldCall(d3d11::Method::kPresent, 2000));
    // The render thread is held inside Present, so this shutdown cannot finish: device and thread
    // both survive it. Once the call is released, a second shutdown completes the work, which is
    // why DxShutdown has to be callable again.
    DxShutdown();
    EXPECT_NE(DxGetDevice(), nullptr);
    EXPECT_TRUE(DxGetRenderThread().IsRunning());
    d3d11::ReleaseHeldCalls(d3d11::Method::kPresent);
    DxShutdown();
    EXPECT_EQ(DxGetDevice(), nullptr);
    EXPECT_FALSE(DxGetRenderThread().IsRunning());
    EXPECT_TRUE(d3d11::GetLastLeakReport().empty());
    DxGetRenderThread().Reset();

    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / "dx_render_thread_capture.png";
    // A picture left by an earlier run would satisfy the exists check below, so it is removed
    // first.
    std::filesystem::remove(path);
    ASSERT_TRUE(DxInitialize(64, 32));
    DxSetPresentCapture(3, path.c_str());
    // Four frames go past the chosen present 3, so the capture is due before WaitAllPresented
    // returns.
    for (int frame = 0; frame < 4; ++frame) SubmitFrame(DxGetRenderThread());
    DxGetRenderThread().WaitAllPresented();
    EXPECT_TRUE(DxPresentCaptureWritten());
    EXPECT_TRUE(std::filesystem::exists(path));
    // Turns the capture off again, because the setting would otherwise carry over to later tests
    // in this process.
    DxSetPresentCapture(0, nullptr);
    std::filesystem::remove(path);
}

} // namespace
