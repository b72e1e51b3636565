#include "render/dx11/dx_dlss.h"

#include "core/memory/heap_stack.h"

#include <iterator>

namespace {

constexpr const char* kDxDlssSupportNames[4] = {"Uninitialized", "Supported",
                                                "Error - Driver Update Required", "Error - Not Supported"};
constexpr const char* kDxDlssModeNames[kDxDlssModeCount] = {"Ultra Performance", "Performance", "Balanced",
                                                            "Quality", "Ultra Quality"};
constexpr int32_t kDxDlssNgxQuality[kDxDlssModeCount] = {3, 0, 1, 2, 4};

DxDlss g_dxDlss = {};

// Closes the lock when the process ends; built by the first set-up, after the lock exists.
struct DxDlssExitClose {
    ~DxDlssExitClose() { DxDlss_DestroyStatics(); }
};

void DxDlss_ResetFeature(DxDlss& dlss, int32_t featureMode) {
    dlss.feature = nullptr;
    dlss.generation = 0;
    dlss.active = false;
    dlss.featureMode = featureMode;
    dlss.featureRenderWidth = 0;
    dlss.featureRenderHeight = 0;
    dlss.featureSharpness = 0.0f;
    dlss.jitterPhases = 4;
    dlss.lodBias = 0.0f;
}

} // namespace

DxDlss& DxDlss_Get() {
    return g_dxDlss;
}

void DxDlss_SetupStatics() {
    DxDlss& dlss = g_dxDlss;
    {
        ScopedHeap outside(nullptr); // lives to the process's end, outside the engine heaps
        Mutex_Close(&dlss.lock);     // a second set-up (tests) does not leak the first lock
        Mutex_Create(&dlss.lock);
    }
    // Without the lock the upscaler is never used (DxDlss_Init); the program goes on.
    static DxDlssExitClose s_closeAtExit;
    (void)s_closeAtExit;
    dlss.support = kDxDlssUninitialized;
    dlss.parameters = nullptr;
    for (int32_t i = 0; i < kDxDlssModeCount; ++i) {
        dlss.modes[i] = {};
        dlss.modes[i].ngxQuality = kDxDlssNgxQuality[i];
        dlss.modeNames[i] = kDxDlssModeNames[i];
        dlss.modeValues[i] = i;
    }
    for (int32_t i = 0; i < 4; ++i) {
        dlss.supportNames[i] = kDxDlssSupportNames[i];
        dlss.supportValues[i] = i;
    }
    dlss.enabled = false;
    dlss.selectedMode = 2;
    dlss.previousMode = 2;
    dlss.sharpnessSet = true;
    dlss.sharpness = 35;
    DxDlss_ResetFeature(dlss, 2);
    dlss.outputWidth = true;
}

void DxDlss_DestroyStatics() {
    Mutex_Close(&g_dxDlss.lock);
}

void DxDlss_Init() {
    // No vendor kit here; and without the lock, feature creation and evaluation would race
    // across the main and render threads, so the answer stays "not supported" even with one.
    g_dxDlss.support = kDxDlssNotSupported;
}

void DxDlss_Shutdown() {
    DxDlss& dlss = g_dxDlss;
    if (dlss.lock.handle != nullptr) Mutex_Lock(&dlss.lock);
    DxDlss_ResetFeature(dlss, dlss.featureMode);
    dlss.parameters = nullptr;
    dlss.support = kDxDlssUninitialized;
    if (dlss.lock.handle != nullptr) Mutex_Unlock(&dlss.lock);
}

const char* DxDlss_SupportName(int32_t support) {
    return support >= 0 && support < static_cast<int32_t>(std::size(kDxDlssSupportNames))
               ? kDxDlssSupportNames[support]
               : "?";
}
