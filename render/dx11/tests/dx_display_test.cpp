/*
 * Runs the display update against a scripted window and checks the sizes, upscaling mode, LOD
 * biases and swap chain that come out. The window services read and write one global struct, so a
 * test changes that struct or a setting, calls DxUpdateDisplay() and then reads the display state,
 * the change count or the recorded calls. The struct and the display state both outlive a test,
 * which is why the fixture resets them each time. Only the last test calls DxInitialize; the
 * others exercise the update without a device.
 */
#include "render/dx11/dx_display.h"

#include "render/dx11/dx_device.h"
#include "render/dx11/dx_dlss.h"
#include "render/dx11/tests/dx_test_support.h"
#include "shim/d3d11/diagnostics.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A scripted window: its client size, mode and what the pump reports.
struct DisplayTestWindow {
    int32_t width = 1920, height = 1080;
    bool borderless = false;
    // Handed out again by each pump until a test changes it. The tests use 1 for a resize and 2
    // for a move.
    uint32_t pumpFlags = 0;
    bool open = true;
    // Sizes the display code asked the window to take, in order; a test's own writes to width and
    // height do not appear here.
    std::vector<std::pair<int32_t, int32_t>> resizes;
    std::vector<uint32_t> moves;
};
// Global because the service lambdas capture nothing and need a fixed place to find the window.
DisplayTestWindow g_displayWindow;

// Starts from the common test services and replaces only the pump, the two client-size functions
// and the borderless query.
DxWindowServices DisplayTestServices() {
    DxWindowServices services = dxtest::TestWindowServices();
    services.pumpMessages = [](uint32_t* changes, uint32_t) {
        *changes = g_displayWindow.pumpFlags;
        return g_displayWindow.open;
    };
    services.clientSize = [](int32_t* w, int32_t* h) {
        *w = g_displayWindow.width;
        *h = g_displayWindow.height;
    };
    // Takes effect at once, so a clientSize call later in the same update already sees the new
    // size.
    services.setClientSize = [](int32_t w, int32_t h) {
        g_displayWindow.resizes.emplace_back(w, h);
        g_displayWindow.width = w;
        g_displayWindow.height = h;
    };
    services.isBorderless = [] { return g_displayWindow.borderless; };
    return services;
}

class DxDisplayTest : public dxtest::DxTest {
protected:
    // The base set-up runs first and the scripted services are put in after it, so these are the
    // ones in force when the test starts.
    void SetUp() override {
        DxTest::SetUp();
        g_displayWindow = {};
        DxSetWindowServices(DisplayTestServices());
        DxDisplay_Reset();
        DxDlss_SetupStatics();
        DxSetDisplayChangeCallback([](uint32_t flags) { g_displayWindow.moves.push_back(flags); });
    }
    void TearDown() override {
        // Removed before the resets and the base tear-down, so nothing they do is recorded as a
        // move.
        DxSetDisplayChangeCallback(nullptr);
        DxDisplay_Reset();
        DxTest::TearDown();
    }
};

// One row of inputs and results. The offsets are the size of the left and top bars in the client
// area. In these rows mode 0 is native, 1 a render scale and 3 FSR, and the global bias is always
// the upscaling bias minus 0.25.
struct DisplayCase {
    const char* name;
    int32_t clientWidth, clientHeight;
    int32_t aspectIndex;
    int32_t renderScale;
    bool fsr;
    int32_t fsrQuality;
    // Expected.
    uint32_t outputWidth, outputHeight;
    int32_t offsetX, offsetY;
    uint32_t renderWidth, renderHeight;
    int32_t mode;
    float upscalingBias, globalBias;
    bool lowResolution;
};

// The output is the largest area of the wanted aspect inside the client size, centred. For
// 2560x1080 the automatic aspect is 2.3333: 1080 * 2.3333 = 2520, leaving 40 columns and an offset
// of 20. For 21:9 in 1920x1080 the height is 1920 / 2.3333, rounded to 823, and half of the
// remaining 257 rows rounds up to 129.
TEST_F(DxDisplayTest, InputsGiveSizesAndModes) {
    // A render scale gives a bias of scale minus 1, so 75 gives 1440x810 and -0.25. FSR gives
    // twice its scale minus 2: quality 0 halves the size and gives -1.0, while quality 3 divides
    // by 1.3, so 1920 becomes 1477. Scale 40 is not applied at all, and FSR ignores the render
    // scale of 60.
    const DisplayCase cases[] = {
        {"auto aspect, 3440x1440 fills", 3440, 1440, 0, 100, false, 0, 3440, 1440, 0, 0, 3440, 1440, 0, 0.0f, -0.25f,
         false},
        {"auto aspect, 2560x1080 gets side bars", 2560, 1080, 0, 100, false, 0, 2520, 1080, 20, 0, 2520, 1080, 0, 0.0f,
         -0.25f, false},
        {"16:9 in 1920x1200", 1920, 1200, 2, 100, false, 0, 1920, 1080, 0, 60, 1920, 1080, 0, 0.0f, -0.25f, false},
        {"auto aspect, 1920x1200 is 16:10", 1920, 1200, 0, 100, false, 0, 1920, 1200, 0, 0, 1920, 1200, 0, 0.0f, -0.25f,
         false},
        {"render scale 75", 1920, 1080, 2, 75, false, 0, 1920, 1080, 0, 0, 1440, 810, 1, -0.25f, -0.5f, true},
        {"render scale 40 is native", 1920, 1080, 2, 40, false, 0, 1920, 1080, 0, 0, 1920, 1080, 0, 0.0f, -0.25f,
         false},
        {"render scale 99", 1000, 1000, 4, 99, false, 0, 1000, 1000, 0, 0, 990, 990, 1, -0.01f, -0.26f, false},
        {"FSR quality 0", 1920, 1080, 2, 100, true, 0, 1920, 1080, 0, 0, 960, 540, 3, -1.0f, -1.25f, true},
        {"FSR quality 3 beats a render scale", 1920, 1080, 2, 60, true, 3, 1920, 1080, 0, 0, 1477, 831, 3,
         2.0f / 1.3f - 2.0f, 2.0f / 1.3f - 2.25f, true},
        {"21:9 in a 16:9 window: bars above and below", 1920, 1080, 3, 100, false, 0, 1920, 823, 0, 129, 1920, 823, 0,
         0.0f, -0.25f, false},
    };
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a reset state, so no size or setting of the row before can
        // influence it.
        DxDisplay_Reset();
        g_displayWindow.width = c.clientWidth;
        g_displayWindow.height = c.clientHeight;
        DxSetDisplaySettings({c.aspectIndex, c.renderScale, c.fsr, c.fsrQuality, false});
        ASSERT_TRUE(DxUpdateDisplay());
        const DxDisplayState& s = DxGetDisplayState();
        EXPECT_EQ(s.outputWidth, c.outputWidth);
        EXPECT_EQ(s.outputHeight, c.outputHeight);
        EXPECT_EQ(s.offsetX, c.offsetX);
        EXPECT_EQ(s.offsetY, c.offsetY);
        EXPECT_EQ(s.renderWidth, c.renderWidth);
        EXPECT_EQ(s.renderHeight, c.renderHeight);
        EXPECT_EQ(s.upscalingMode, c.mode);
        EXPECT_NEAR(s.upscalingLodBias, c.upscalingBias, 1e-5f);
        EXPECT_NEAR(s.globalLodBias, c.globalBias, 1e-5f);
        EXPECT_EQ(s.lowRenderResolution, c.lowResolution);
    }
}

TEST_F(DxDisplayTest, AutoAspectAndFsrTables) {
    EXPECT_FLOAT_EQ(DxAutoAspect(3440.0f / 1440.0f), 2.3888888f);
    EXPECT_FLOAT_EQ(DxAutoAspect(2560.0f / 1080.0f), 2.3333333f);
    EXPECT_FLOAT_EQ(DxAutoAspect(1.6f), 1.6f);
    EXPECT_FLOAT_EQ(DxAutoAspect(1.0f), 1.6f);
    EXPECT_FLOAT_EQ(DxFsrScale(-1), 0.5f);
    EXPECT_FLOAT_EQ(DxFsrScale(1), 0.5882353f);
    EXPECT_FLOAT_EQ(DxFsrScale(2), 0.6666667f);
    EXPECT_FLOAT_EQ(DxFsrScale(9), 0.7692308f);
}

// The request is taken against the display's own 4K switch: with it on, asking for 4K turns it off.
TEST_F(DxDisplayTest, Render4KRequestIsTakenAgainstTheSecondFlag) {
    // All four combinations: the result is true exactly when the two flags differ. So with the
    // second flag on, not asking for 4K turns it on.
    const struct {
        bool second, on, want;
    } cases[] = {{false, false, false}, {false, true, true}, {true, true, false}, {true, false, true}};
    for (const auto& c : cases) {
        DxSetSecondRender4K(c.second);
        DxRequestRender4K(c.on);
        EXPECT_EQ(DxGetRender4K(), c.want) << "second " << c.second << " on " << c.on;
        EXPECT_EQ(DxGetSecondRender4K(), c.second) << "the request leaves the second flag alone";
    }
    DxDisplay_Reset();
    EXPECT_FALSE(DxGetRender4K());
    EXPECT_FALSE(DxGetSecondRender4K());
}

TEST_F(DxDisplayTest, PendingResolutionIsClampedAndAppliedOnce) {
    // Each side is raised to 64 on its own, so 32x20 becomes 64x64 and the aspect is not kept. The
    // request stays pending until the next update hands it to the window.
    DxSetResolution(32, 20);
    EXPECT_FALSE(DxIsResolutionSettled());
    ASSERT_TRUE(DxUpdateDisplay());
    ASSERT_EQ(g_displayWindow.resizes.size(), 1u);
    EXPECT_EQ(g_displayWindow.resizes[0], std::make_pair(64, 64));
    EXPECT_TRUE(DxIsResolutionSettled());
    EXPECT_EQ(DxGetDisplayState().outputWidth, 64u);
    int32_t w = 0, h = 0;
    DxGetClientSize(&w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);

    // Borderless: the pending size is the output request, the window stays.
    g_displayWindow.borderless = true;
    g_displayWindow.width = 2560;
    g_displayWindow.height = 1440;
    // Storing the request leaves the resolution settled; it reaches the output only through the
    // apply call and the update after it. The 1920 wide output then sits in the 2560 wide window
    // with (2560 - 1920) / 2 = 320 columns on the left.
    DxSetRequestedResolution(1920, 1080);
    EXPECT_TRUE(DxIsResolutionSettled());
    DxApplyRequestedResolution();
    ASSERT_TRUE(DxUpdateDisplay());
    EXPECT_EQ(g_displayWindow.resizes.size(), 1u);
    EXPECT_EQ(DxGetDisplayState().outputWidth, 1920u);
    EXPECT_EQ(DxGetDisplayState().outputHeight, 1080u);
    EXPECT_EQ(DxGetDisplayState().offsetX, 320);
}

TEST_F(DxDisplayTest, NothingChangedDoesNothing) {
    ASSERT_TRUE(DxUpdateDisplay());
    EXPECT_EQ(DxDisplay_ChangeCount(), 1u) << "the first update always counts as a change";
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(DxUpdateDisplay());
    EXPECT_EQ(DxDisplay_ChangeCount(), 1u);
    EXPECT_TRUE(g_displayWindow.moves.empty());

    // Each input on its own is a change, once.
    auto expectChange = [](const char* what) {
        const uint64_t before = DxDisplay_ChangeCount();
        ASSERT_TRUE(DxUpdateDisplay());
        EXPECT_EQ(DxDisplay_ChangeCount(), before + 1) << what;
        ASSERT_TRUE(DxUpdateDisplay());
        EXPECT_EQ(DxDisplay_ChangeCount(), before + 1) << what << " (second update)";
    };
    DxSetHdr(false, true);
    expectChange("HDR request");
    g_displayWindow.width = 1600;
    expectChange("client size");
    // Each settings call repeats the values set before it, so a step does not undo an earlier one
    // and get counted for that.
    DxSetDisplaySettings({2, 100, false, 0, false});
    expectChange("aspect");
    DxSetDisplaySettings({2, 80, false, 0, false});
    expectChange("render scale");
    DxSetDisplaySettings({2, 80, true, 1, false});
    expectChange("FSR");
    DxSetDisplaySettings({2, 80, true, 2, false});
    expectChange("FSR quality");
    // Written straight into the shared DLSS state with no setter in between, so the update has to
    // notice the difference by comparing.
    DxDlss_Get().sharpness = 0;
    expectChange("sharpness switched off");
    DxDlss_Get().selectedMode = 3;
    expectChange("DLSS mode");

    // A resize reported by the pump counts every time it is reported.
    g_displayWindow.pumpFlags = 1;
    const uint64_t before = DxDisplay_ChangeCount();
    ASSERT_TRUE(DxUpdateDisplay());
    ASSERT_TRUE(DxUpdateDisplay());
    EXPECT_EQ(DxDisplay_ChangeCount(), before + 2);
}

TEST_F(DxDisplayTest, WindowMovedCallsTheCallbackWithoutAResize) {
    ASSERT_TRUE(DxUpdateDisplay());
    // A move alone reaches the callback with its flags but leaves the change count at the 1 of the
    // first update.
    g_displayWindow.pumpFlags = 2;
    ASSERT_TRUE(DxUpdateDisplay());
    EXPECT_EQ(DxDisplay_ChangeCount(), 1u);
    ASSERT_EQ(g_displayWindow.moves.size(), 1u);
    EXPECT_EQ(g_displayWindow.moves[0], 2u);
    g_displayWindow.open = false;
    EXPECT_FALSE(DxUpdateDisplay()) << "the pump's quit answer";
}

TEST_F(DxDisplayTest, MinimisedWindowWaitsForItsSize) {
    // A client size of zero is no error: the update returns true and skips the work, so the first
    // real size is still counted as the first change.
    g_displayWindow.width = 0;
    g_displayWindow.height = 0;
    ASSERT_TRUE(DxUpdateDisplay());
    EXPECT_EQ(DxDisplay_ChangeCount(), 0u);
    g_displayWindow.width = 1280;
    g_displayWindow.height = 720;
    ASSERT_TRUE(DxUpdateDisplay());
    EXPECT_EQ(DxDisplay_ChangeCount(), 1u);
    EXPECT_EQ(DxGetDisplayState().outputWidth, 1280u);
}

// On the device: latency 3 and three buffers with triple buffering in borderless vertical sync,
// the swap chain resized to the client size and the resize callback given the render size.
TEST_F(DxDisplayTest, ResizesTheSwapChainAndSetsTheLatency) {
    // Made at 1280x720 while the window is then set to 1600x900, so the update has a real
    // difference to act on. Scale 50 gives the 800x450 render size passed to the callback.
    ASSERT_TRUE(DxInitialize(1280, 720));
    static uint32_t renderSize[4];
    DxSetResizeCallback([](uint32_t rw, uint32_t rh, uint32_t w, uint32_t h) {
        renderSize[0] = rw;
        renderSize[1] = rh;
        renderSize[2] = w;
        renderSize[3] = h;
    });
    g_displayWindow.width = 1600;
    g_displayWindow.height = 900;
    g_displayWindow.borderless = true;
    DxSetVSync(true);
    DxSetDisplaySettings({2, 50, false, 0, true});
    ASSERT_TRUE(DxUpdateDisplay());
    EXPECT_EQ(DxGetMaximumFrameLatency(), 3u);
    EXPECT_EQ(DxGetSwapChainDesc().BufferCount, 3u);
    EXPECT_EQ(DxGetSwapChainDesc().Width, 1600u);
    EXPECT_EQ(renderSize[0], 800u);
    EXPECT_EQ(renderSize[1], 450u);
    EXPECT_EQ(renderSize[2], 1600u);
    EXPECT_EQ(renderSize[3], 900u);
    // Taken after the first update, so an update without new input must add no ResizeBuffers call.
    const uint64_t resizes = d3d11::CallCount(d3d11::Method::kResizeBuffers);
    ASSERT_TRUE(DxUpdateDisplay());
    EXPECT_EQ(d3d11::CallCount(d3d11::Method::kResizeBuffers), resizes) << "nothing changed";

    // Only the window mode changes; vertical sync and triple buffering stay on. That alone must
    // bring the latency and the buffer count back from 3 to 2.
    g_displayWindow.borderless = false;
    ASSERT_TRUE(DxUpdateDisplay());
    EXPECT_EQ(DxGetMaximumFrameLatency(), 2u);
    EXPECT_EQ(DxGetSwapChainDesc().BufferCount, 2u);
    DxSetResizeCallback(nullptr);
}

} // namespace
