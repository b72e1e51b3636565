// The upscaler state: its start-up values, a lock the system refuses, and the lock's close.
#include "render/dx11/dx_dlss.h"
#include "render/dx11/tests/dx_test_support.h"
#include "shim/win32/handle.h"

#include <gtest/gtest.h>

#include <string>

namespace {

void ExpectStartupValues(const DxDlss& dlss) {
    EXPECT_EQ(dlss.support, kDxDlssUninitialized);
    EXPECT_EQ(dlss.parameters, nullptr);
    EXPECT_FALSE(dlss.enabled);
    EXPECT_EQ(dlss.selectedMode, 2);
    EXPECT_EQ(dlss.previousMode, 2);
    EXPECT_TRUE(dlss.sharpnessSet);
    EXPECT_EQ(dlss.sharpness, 35);
    EXPECT_EQ(dlss.feature, nullptr);
    EXPECT_EQ(dlss.generation, 0);
    EXPECT_FALSE(dlss.active);
    EXPECT_EQ(dlss.featureMode, 2);
    EXPECT_EQ(dlss.featureRenderWidth, 0u);
    EXPECT_EQ(dlss.featureRenderHeight, 0u);
    EXPECT_EQ(dlss.featureSharpness, 0.0f);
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
    DxFatalHandler previous = DxSetFatalHandler(&dxtest::ThrowFatal);
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "lock refused" : "lock made");
        DxDlss& dlss = DxDlss_Get();
        dlss.enabled = true; // whatever an earlier run left
        dlss.selectedMode = 4;
        if (refused) win32::InjectHandleRegistryFailure(1);
        EXPECT_NO_THROW(DxDlss_SetupStatics());
        EXPECT_EQ(dlss.lock.handle == nullptr, refused);
        ExpectStartupValues(dlss);

        DxDlss_Init();
        EXPECT_EQ(dlss.support, kDxDlssNotSupported);
        DxDlss_Shutdown();
        EXPECT_EQ(dlss.support, kDxDlssUninitialized);
    }
    DxSetFatalHandler(previous);
}

TEST(DxDlss, TheExitTimeCloseReleasesTheLock) {
    DxDlss_SetupStatics();
    ASSERT_NE(DxDlss_Get().lock.handle, nullptr);
    const size_t live = win32::GetLiveObjectCount();
    DxDlss_DestroyStatics();
    EXPECT_EQ(DxDlss_Get().lock.handle, nullptr);
    EXPECT_EQ(win32::GetLiveObjectCount(), live - 1);
    DxDlss_DestroyStatics(); // closing twice does nothing
    EXPECT_EQ(win32::GetLiveObjectCount(), live - 1);
    DxDlss_SetupStatics();
    EXPECT_NE(DxDlss_Get().lock.handle, nullptr);
}

} // namespace
