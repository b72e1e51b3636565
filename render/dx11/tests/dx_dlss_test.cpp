// The upscaler state: its start-up values, a lock the system refuses, and the lock's close; the
// support states, feature creation and evaluation through a scripted kit; the low-latency calls.
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_display.h"
#include "render/dx11/dx_dlss.h"
#include "render/dx11/tests/dx_test_support.h"
#include "shim/d3d11/dxgi_config.h"
#include "shim/upscale/ngx.h"
#include "shim/upscale/nvapi.h"
#include "shim/win32/handle.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Callers run this straight after DxDlss_SetupStatics, with the lock made and with it refused, so
// no value checked here may depend on the lock.
void ExpectStartupValues(const DxDlss& dlss) {
    EXPECT_EQ(dlss.support, kDxDlssUninitialized);
    EXPECT_EQ(dlss.parameters, nullptr);
    EXPECT_FALSE(dlss.enabled);
    EXPECT_EQ(dlss.selectedMode, 2);
    EXPECT_EQ(dlss.previousMode, 2);
    EXPECT_TRUE(dlss.sharpnessSet);
    // The setting is a whole percentage: 35 reaches the kit as 0.35 at evaluation. It is separate
    // from featureSharpness, which comes from the kit's answer for a mode and starts at 0.
    EXPECT_EQ(dlss.sharpness, 35);
    EXPECT_EQ(dlss.feature, nullptr);
    EXPECT_EQ(dlss.generation, 0);
    EXPECT_FALSE(dlss.active);
    EXPECT_EQ(dlss.featureMode, 2);
    EXPECT_EQ(dlss.featureRenderWidth, 0u);
    EXPECT_EQ(dlss.featureRenderHeight, 0u);
    EXPECT_EQ(dlss.featureSharpness, 0.0f);
    // Four phases is the count with no feature in use; a failed creation leaves the same number.
    EXPECT_EQ(dlss.jitterPhases, 4);
    EXPECT_EQ(dlss.lodBias, 0.0f);
    EXPECT_TRUE(dlss.outputWidth);
    // Mode 1 ("Performance") is the kit's quality value 0, not 1.
    const int32_t ngxQuality[kDxDlssModeCount] = {3, 0, 1, 2, 4};
    const char* const names[kDxDlssModeCount] = {"Ultra Performance", "Performance", "Balanced", "Quality",
                                                 "Ultra Quality"};
    for (int32_t mode = 0; mode < kDxDlssModeCount; ++mode) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(dlss.modes[mode].ngxQuality, ngxQuality[mode]);
        EXPECT_EQ(dlss.modes[mode].available, 0);
        EXPECT_EQ(dlss.modes[mode].queried, 0);
        EXPECT_EQ(dlss.modes[mode].renderWidth, 0u);
        EXPECT_EQ(dlss.modes[mode].sharpness, 0.0f);
        EXPECT_EQ(std::string(dlss.modeNames[mode]), names[mode]);
        EXPECT_EQ(dlss.modeValues[mode], mode);
    }
    const char* const supportNames[4] = {"Uninitialized", "Supported", "Error - Driver Update Required",
                                         "Error - Not Supported"};
    for (int32_t state = 0; state < 4; ++state) {
        EXPECT_EQ(std::string(dlss.supportNames[state]), supportNames[state]);
        EXPECT_EQ(dlss.supportValues[state], state);
    }
}

TEST(DxDlss, StartsOffOnBalancedAndARefusedLockLeavesItUnsupportedNotFatal) {
    // The handler is shared beyond this test, so the earlier one is kept and put back after the
    // loop. A fatal error that throws is what EXPECT_NO_THROW below can catch.
    DxFatalHandler previous = DxSetFatalHandler(&dxtest::ThrowFatal);
    // The refused pass comes second on purpose of the check: a handle left by the first pass would
    // show up as a non-null lock.
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "lock refused" : "lock made");
        DxDlss& dlss = DxDlss_Get();
        dlss.enabled = true; // whatever an earlier run left
        dlss.selectedMode = 4;
        // Injected right before the set-up call, so that the refusal meets the creation of the
        // lock.
        if (refused) win32::InjectHandleRegistryFailure(1);
        EXPECT_NO_THROW(DxDlss_SetupStatics());
        // One comparison covers both passes: the handle must be null when refused and non-null
        // when made.
        EXPECT_EQ(dlss.lock.handle == nullptr, refused);
        ExpectStartupValues(dlss);

        // Asking without a device ends in "not supported", which differs from "uninitialized", the
        // state before anyone has asked. Shutdown goes back to the latter, so a later start can
        // ask again.
        DxDlss_Initialize(); // no device, no kit
        EXPECT_EQ(dlss.support, kDxDlssNotSupported);
        DxDlss_Shutdown();
        EXPECT_EQ(dlss.support, kDxDlssUninitialized);
    }
    DxSetFatalHandler(previous);
}

TEST(DxDlss, TheExitTimeCloseReleasesTheLock) {
    DxDlss_SetupStatics();
    ASSERT_NE(DxDlss_Get().lock.handle, nullptr);
    // Counted after set-up, so the lock's own object is included and its close must lower the
    // count by exactly one.
    const size_t live = win32::GetLiveObjectCount();
    DxDlss_DestroyStatics();
    EXPECT_EQ(DxDlss_Get().lock.handle, nullptr);
    EXPECT_EQ(win32::GetLiveObjectCount(), live - 1);
    DxDlss_DestroyStatics(); // closing twice does nothing
    EXPECT_EQ(win32::GetLiveObjectCount(), live - 1);
    // Set-up must work again after a close. It also leaves a lock in the shared state for whatever
    // runs next.
    DxDlss_SetupStatics();
    EXPECT_NE(DxDlss_Get().lock.handle, nullptr);
}

// A device on the vendor's adapter with a scripted kit; the kit is asked at device creation.
class DxDlssKitTest : public dxtest::DxTest {
protected:
    // The upscaler state outlives a single test. Running set-up again returns the switch, mode and
    // sharpness to their start-up values, which several tests rely on when they never choose a
    // mode (2 is then selected).
    void SetUp() override {
        DxTest::SetUp();
        DxDlss_SetupStatics();
    }
    // The base class tears down first, while the scripts are still installed. Clearing them
    // afterwards keeps one test's answers out of the next.
    void TearDown() override {
        DxTest::TearDown();
        upscale::SetNgxScript(nullptr);
        upscale::SetNvapiScript(nullptr);
    }
    // The script and the adapter must both be in place before DxInitialize, since the kit's
    // answers are taken during that call. A failing ASSERT_TRUE in here leaves this helper only;
    // the calling test carries on.
    void StartDevice(const upscale::NgxScript& script, uint32_t vendorId = 0x10DE) {
        upscale::SetNgxScript(&script);
        // The ull suffix matters: 4 << 30 does not fit a 32-bit int, while 4ull << 30 gives 4 GiB.
        // The configuration is a member, so the address passed to SetAdapters stays valid after
        // this function returns.
        adapter_ = {"gpu", vendorId, 4ull << 30, 8ull << 30};
        d3d11::SetAdapters(&adapter_, 1);
        ASSERT_TRUE(DxInitialize(64, 32));
    }
    // Every quality value renders at half the output on each axis.
    static upscale::NgxScript HalfSizeKit() {
        // Fields not set here keep the script's defaults, so tests change just the answer they are
        // about.
        upscale::NgxScript script{};
        // The quality argument is ignored, so all modes get the same size: 3840x2160 gives
        // 1920x1080. Returning true marks the mode as available.
        script.optimal = [](unsigned w, unsigned h, int, unsigned* rw, unsigned* rh, float* sharpness) {
            *rw = w / 2;
            *rh = h / 2;
            *sharpness = 1.5f; // clamped to 1
            return true;
        };
        return script;
    }
    d3d11::AdapterConfig adapter_{};
};

TEST_F(DxDlssKitTest, TheKitsAnswersGiveTheSupportState) {
    struct Case {
        const char* name;
        bool kit;
        upscale::NVSDK_NGX_Result init;
        bool capabilityParameters;
        int available, needsUpdate;
        int32_t state;
        const char* text;
    };
    // A needed driver update outranks available = 1. An out-of-date result from the start call
    // gives that same state, while the other start failure gives "not supported". A missing
    // capability block is no refusal, because the older block is enough. In the "no kit" row the
    // remaining answers play no part, as no script is installed.
    const Case cases[] = {
        {"no kit", false, upscale::NVSDK_NGX_Result_Success, true, 1, 0, kDxDlssNotSupported,
         "Error - Not Supported"},
        {"supported", true, upscale::NVSDK_NGX_Result_Success, true, 1, 0, kDxDlssSupported, "Supported"},
        {"older block only", true, upscale::NVSDK_NGX_Result_Success, false, 1, 0, kDxDlssSupported,
         "Supported"},
        {"needs a driver", true, upscale::NVSDK_NGX_Result_Success, true, 1, 1, kDxDlssDriverUpdateRequired,
         "Error - Driver Update Required"},
        {"kit out of date", true, upscale::NVSDK_NGX_Result_FAIL_OutOfDate, true, 1, 0,
         kDxDlssDriverUpdateRequired, "Error - Driver Update Required"},
        {"not available", true, upscale::NVSDK_NGX_Result_Success, true, 0, 0, kDxDlssNotSupported,
         "Error - Not Supported"},
        {"init fails", true, upscale::NVSDK_NGX_Result_FAIL_PlatformError, true, 1, 0, kDxDlssNotSupported,
         "Error - Not Supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        upscale::NgxScript script{};
        script.initResult = c.init;
        script.capabilityParameters = c.capabilityParameters;
        script.available = c.available;
        script.needsUpdatedDriver = c.needsUpdate;
        if (c.kit)
            StartDevice(script);
        else {
            // StartDevice would install a script, so the case without a kit creates the device
            // itself.
            upscale::SetNgxScript(nullptr);
            ASSERT_TRUE(DxInitialize(64, 32));
        }
        EXPECT_EQ(DxDlss_GetSupport(), c.state);
        EXPECT_STREQ(DxDlss_SupportName(DxDlss_GetSupport()), c.text);
        EXPECT_EQ(DxDlss_IsSupported(), c.state == kDxDlssSupported);
        // One start attempt is expected per device, also where the kit is absent or the start
        // fails. The value stays 1 in every pass, so the record does not add up across cases.
        EXPECT_EQ(upscale::GetNgxRecord().initCalls, 1);
        DxShutdown();
        EXPECT_EQ(DxDlss_GetSupport(), kDxDlssUninitialized);
        // The kit's own shutdown is expected only from the supported state; the other end states
        // expect no call.
        EXPECT_EQ(upscale::GetNgxRecord().shutdownCalls, c.state == kDxDlssSupported ? 1 : 0);
    }
}

TEST_F(DxDlssKitTest, TheKitStartsWithTheSettingsAndNoModuleFolderOfItsOwn) {
    // The first start shows the defaults, an id of 0 and an empty search path.
    StartDevice(HalfSizeKit());
    EXPECT_EQ(upscale::GetNgxRecord().applicationId, 0u);
    EXPECT_TRUE(upscale::GetNgxRecord().searchPath.empty());
    DxShutdown();
    // Both settings are made while no device exists, because they are handed over when the kit
    // starts. The path goes in as narrow text and arrives as wide text.
    DxDlss_SetApplicationId(0x1234);
    DxDlss_SetModulePath("/opt/kit");
    StartDevice(HalfSizeKit());
    EXPECT_EQ(upscale::GetNgxRecord().applicationId, 0x1234u);
    EXPECT_EQ(upscale::GetNgxRecord().searchPath, L"/opt/kit");
}

TEST_F(DxDlssKitTest, TheFeatureTakesTheSelectedModesSizeFlagsRatioAndJitter) {
    struct Case {
        int32_t sharpness;
        int32_t mode;
        int flags;
    };
    // One device serves both cases, so the second update has to replace the feature made by the
    // first.
    StartDevice(HalfSizeKit());
    DxDlss& dlss = DxDlss_Get();
    // The expected flags differ by 32: sharpness 0 goes with 75, sharpness 35 with 107 (75 + 32).
    for (const Case c : {Case{0, 2, 75}, Case{35, 3, 107}}) {
        SCOPED_TRACE(c.sharpness);
        dlss.sharpness = c.sharpness;
        DxDlss_SetEnabled(true);
        DxDlss_SetMode(c.mode);
        // Starting from 0 proves that the sizes below were written by the update.
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(DxDlss_UpdateFeature(3840, 2160, &w, &h));
        EXPECT_EQ(w, 1920u);
        EXPECT_EQ(h, 1080u);
        EXPECT_TRUE(DxDlss_IsActive());
        // The bias is log2(render width / output width): log2(1920 / 3840) = -1.
        EXPECT_EQ(dlss.lodBias, -1.0f);
        // This equals the idle count of 4 times the area ratio: 2 on each axis gives 4, and 4 * 4
        // = 16.
        EXPECT_EQ(DxDlss_JitterPhases(), 16);
        EXPECT_EQ(dlss.featureMode, c.mode);
        // The kit answers 1.5, so the limit of 1 shows here. Both cases expect it, whatever the
        // user's own sharpness is.
        EXPECT_EQ(dlss.featureSharpness, 1.0f);
        // A single update asks about all modes, not just the selected one.
        // DxDlss_NextAvailableMode depends on these answers.
        for (const DxDlssQualityMode& mode : dlss.modes) {
            EXPECT_EQ(mode.available, 1);
            EXPECT_EQ(mode.queried, 1);
        }
        const upscale::NgxRecord record = upscale::GetNgxRecord();
        EXPECT_EQ(record.liveFeatures, 1) << "the earlier feature is released";
        int value = 0;
        unsigned size = 0;
        record.lastCreate.Get("DLSS.Feature.Create.Flags", &value);
        EXPECT_EQ(value, c.flags);
        record.lastCreate.Get("PerfQualityValue", &value);
        // The kit receives its own quality value instead of the mode index: mode 2 goes out as 1
        // and mode 3 as 2.
        EXPECT_EQ(value, dlss.modes[c.mode].ngxQuality);
        record.lastCreate.Get("Width", &size);
        EXPECT_EQ(size, 1920u);
        record.lastCreate.Get("OutWidth", &size);
        EXPECT_EQ(size, 3840u);
    }
    // Set up but not enabled: the feature exists, the caller's size is left alone.
    DxDlss_SetEnabled(false);
    // 7 is neither the output size nor half of it, so any write to the width would be noticed.
    uint32_t w = 7, h = 7;
    EXPECT_FALSE(DxDlss_UpdateFeature(3840, 2160, &w, &h));
    EXPECT_EQ(w, 7u);
    EXPECT_NE(dlss.feature, nullptr);
    DxShutdown();
    // Shutdown must release the feature even though the upscaler was switched off before.
    EXPECT_EQ(upscale::GetNgxRecord().liveFeatures, 0);
}

TEST_F(DxDlssKitTest, AFailedCreationGivesBackTheCallersSizeAndAnUninitialisedKitResetsTheState) {
    for (upscale::NVSDK_NGX_Result failure :
         {upscale::NVSDK_NGX_Result_FAIL_OutOfGPUMemory, upscale::NVSDK_NGX_Result_FAIL_NotInitialized}) {
        SCOPED_TRACE(failure);
        upscale::NgxScript script = HalfSizeKit();
        // The size query still succeeds; just the creation fails, so the update has a render size
        // in hand when it has to back out.
        script.createResult = failure;
        StartDevice(script);
        DxDlss_SetEnabled(true);
        uint32_t w = 0, h = 0;
        EXPECT_FALSE(DxDlss_UpdateFeature(1920, 1080, &w, &h));
        // The fallback is the full output size of 1920x1080, not the 960x540 the kit had proposed.
        EXPECT_EQ(w, 1920u);
        EXPECT_EQ(h, 1080u);
        const DxDlss& dlss = DxDlss_Get();
        // Mode 2 is the start-up selection and so the one that failed. The other modes keep their
        // answers.
        EXPECT_EQ(dlss.modes[2].queried, 0) << "the failed mode is asked again at the next update";
        EXPECT_EQ(dlss.modes[1].queried, 1);
        // The generation counts features that were created, so a failure must not raise it.
        EXPECT_EQ(dlss.generation, 0);
        EXPECT_EQ(DxDlss_JitterPhases(), 4);
        EXPECT_FALSE(DxDlss_IsActive());
        // Running out of memory leaves the support state alone and a later update can try again. A
        // kit that says it was never started takes the state back to uninitialized.
        EXPECT_EQ(DxDlss_GetSupport(), failure == upscale::NVSDK_NGX_Result_FAIL_NotInitialized
                                           ? kDxDlssUninitialized
                                           : kDxDlssSupported);
        DxShutdown();
    }
}

TEST_F(DxDlssKitTest, EvaluationSkipsTheFirstFrameOfEachFeatureAndAFailureSwitchesItOff) {
    upscale::NgxScript script = HalfSizeKit();
    StartDevice(script);
    DxDlss_SetEnabled(true);
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(DxDlss_UpdateFeature(1280, 720, &w, &h));
    // 640x360 is the half-size render area for a 1280x720 output. The next two values are the
    // jitter and the last one asks for a reset.
    const DxDlssEvaluation frame = {nullptr, nullptr, nullptr, nullptr, nullptr, 640, 360, 0.25f, -0.25f, 1};
    DxDlss_Evaluate(frame);
    EXPECT_EQ(upscale::GetNgxRecord().evaluateCalls, 0) << "the first call only notes the generation";
    DxDlss_Evaluate(frame);
    upscale::NgxRecord record = upscale::GetNgxRecord();
    ASSERT_EQ(record.evaluateCalls, 1);
    float value = 0.0f;
    record.lastEvaluation.Get("MV.Scale.X", &value);
    // Half the render size with X negated: -(640 / 2) = -320, while Y stays positive at 360 / 2 =
    // 180.
    EXPECT_EQ(value, -320.0f);
    record.lastEvaluation.Get("MV.Scale.Y", &value);
    EXPECT_EQ(value, 180.0f);
    record.lastEvaluation.Get("Sharpness", &value);
    // The start-up setting of 35 divided by 100.
    EXPECT_FLOAT_EQ(value, 0.35f);
    record.lastEvaluation.Get("Jitter.Offset.Y", &value);
    EXPECT_EQ(value, -0.25f);
    record.lastEvaluation.Get("DLSS.Pre.Exposure", &value);
    EXPECT_EQ(value, 1.0f);
    int reset = 0;
    record.lastEvaluation.Get("Reset", &reset);
    EXPECT_EQ(reset, 1);

    // A new feature: skipped once more.
    ASSERT_TRUE(DxDlss_UpdateFeature(1280, 720, &w, &h));
    DxDlss_Evaluate(frame);
    // The update asked for the same size and mode as before, yet it still made a new feature. The
    // evaluation after it is therefore skipped and the count stays at 1.
    EXPECT_EQ(upscale::GetNgxRecord().evaluateCalls, 1);
    EXPECT_TRUE(DxDlss_IsEnabled());
    DxShutdown();

    // Changed while no device is up, then installed by the next StartDevice.
    script.evaluateResult = upscale::NVSDK_NGX_Result_FAIL_InvalidParameter;
    StartDevice(script);
    DxDlss_SetEnabled(true);
    ASSERT_TRUE(DxDlss_UpdateFeature(1280, 720, &w, &h));
    DxDlss_Evaluate(frame);
    // Still enabled, because the first call after a creation does not reach the kit and so cannot
    // see its failure.
    EXPECT_TRUE(DxDlss_IsEnabled());
    DxDlss_Evaluate(frame);
    EXPECT_FALSE(DxDlss_IsEnabled()) << "a failed evaluation switches the upscaler off";
}

TEST_F(DxDlssKitTest, TheNextAvailableModeWrapsPastTheUnavailableOnes) {
    upscale::NgxScript script{};
    // Only "Performance" (0) and "Ultra Performance" (3) have a render size.
    script.optimal = [](unsigned w, unsigned h, int quality, unsigned* rw, unsigned* rh, float*) {
        *rw = w / 2;
        *rh = h / 2;
        // These quality values belong to modes 1 and 0, so modes 2, 3 and 4 are the unavailable
        // ones.
        return quality == 0 || quality == 3;
    };
    StartDevice(script);
    DxDlss_SetEnabled(true);
    // There are five modes, so 9 is limited to the last index, 4.
    DxDlss_SetMode(9);
    EXPECT_EQ(DxDlss_GetMode(), 4) << "clamped";
    uint32_t w = 0, h = 0;
    // Although it fails, this update is needed: it collects the kit's answer for each mode, which
    // the search below reads.
    EXPECT_FALSE(DxDlss_UpdateFeature(1920, 1080, &w, &h)) << "mode 4 has no size";
    // From 4 the search wraps to 0, which is available. From 0 it finds 1. From 1 it passes 2, 3
    // and 4 and wraps to 0, and from 2 it passes 3 and 4 to the same end.
    const struct { int32_t from, next; } cases[] = {{4, 0}, {0, 1}, {1, 0}, {2, 0}};
    for (const auto& c : cases) {
        DxDlss_SetMode(c.from);
        EXPECT_EQ(DxDlss_NextAvailableMode(), c.next) << c.from;
    }
    DxDlss_SetMode(1);
    EXPECT_TRUE(DxDlss_UpdateFeature(1920, 1080, &w, &h));
    EXPECT_EQ(w, 960u);
}

TEST_F(DxDlssKitTest, TheDisplayUpdateRendersAtTheFeaturesSize) {
    StartDevice(HalfSizeKit());
    DxDlss_SetEnabled(true);
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(DxDlss_UpdateFeature(1280, 720, &w, &h)); // the modes' sizes are known
    // Starts from the standard test services and replaces just the client size, which becomes the
    // output size.
    DxWindowServices window = dxtest::TestWindowServices();
    window.clientSize = [](int32_t* cw, int32_t* ch) {
        *cw = 1280;
        *ch = 720;
    };
    DxSetWindowServices(window);
    DxDisplay_Reset();
    ASSERT_TRUE(DxUpdateDisplay());
    const DxDisplayState& state = DxGetDisplayState();
    // Mode 2 was never chosen here; it is the start-up selection carried into the display state.
    EXPECT_EQ(state.upscalingMode, 2);
    EXPECT_EQ(state.outputWidth, 1280u);
    // The path is window size to output size to the kit's answer: 1280x720 gives 640x360, and the
    // half ratio gives a bias of -1.
    EXPECT_EQ(state.renderWidth, 640u);
    EXPECT_EQ(state.renderHeight, 360u);
    EXPECT_EQ(state.globalLodBias, -1.0f);
    // The display update runs after a feature already exists, and still one must be live at the
    // end.
    EXPECT_EQ(upscale::GetNgxRecord().liveFeatures, 1);
    DxShutdown();
    // The window services are shared with other tests, so the standard ones go back in once the
    // device is down.
    DxSetWindowServices(dxtest::TestWindowServices());
}

TEST_F(DxDlssKitTest, LowLatencyCallsReachOnlyTheVendorsDevice) {
    upscale::NvapiScript nvapi{};
    nvapi.lowLatencyMode = true;
    // The same calls run on the vendor's adapter and on another one. As the driver is started in
    // both passes, missing calls in the second come from the renderer's own vendor check.
    for (uint32_t vendor : {0x10DEu, 0x1002u}) {
        SCOPED_TRACE(vendor);
        upscale::SetNvapiScript(&nvapi);
        StartDevice(upscale::NgxScript{}, vendor);
        upscale::NvAPI_Initialize(); // the driver would answer whoever asked
        const bool nvidia = vendor == 0x10DE;
        // Markers are compared with a count taken beforehand, so that any already recorded do not
        // matter.
        const size_t markersBefore = upscale::GetNvapiRecord().markers.size();
        // Low latency on, boost off, markers on, and a cap of 60 frames per second. The interval
        // is 1000000 / 60 = 16666.67 microseconds, cut to 16666.
        NvLowLatency_ApplySleepMode({true, false, true, 60});
        NvLowLatency_SetMarker(41, 1);
        NvLowLatency_Sleep();
        EXPECT_EQ(NvLowLatency_IsActive(), nvidia);
        const upscale::NvapiRecord record = upscale::GetNvapiRecord();
        EXPECT_EQ(record.sleepModeCalls, nvidia ? 1 : 0);
        EXPECT_EQ(record.sleepCalls, nvidia ? 1 : 0);
        EXPECT_EQ(record.markers.size(), markersBefore + (nvidia ? 1 : 0));
        if (nvidia) {
            EXPECT_EQ(record.lastSleepMode.bLowLatencyMode, 1);
            EXPECT_EQ(record.lastSleepMode.bLowLatencyBoost, 0);
            EXPECT_EQ(record.lastSleepMode.bUseMarkersToOptimize, 1);
            EXPECT_EQ(record.lastSleepMode.minimumIntervalUs, 16666u);
            EXPECT_EQ(record.markers.back().frameId, 41u);
            // Marker number 1 is the end of the simulation phase.
            EXPECT_EQ(record.markers.back().type, upscale::SIMULATION_END);
            // A cap of 20 would be 50000 microseconds, but it falls under the limit and is sent as
            // 0. The record is fetched again because the copy above predates this call.
            NvLowLatency_ApplySleepMode({false, true, false, 20});
            EXPECT_EQ(upscale::GetNvapiRecord().lastSleepMode.minimumIntervalUs, 0u) << "no cap below 30";
        }
        DxShutdown();
    }
}

} // namespace
