/*
 * Keeps one global DLSS record and takes it through support probe, feature creation, evaluation
 * and shutdown, then wraps a few of NvAPI's low-latency calls. DxDlss_SetupStatics has to run
 * first, since it creates the lock and sets the defaults; DxDlss_Initialize then settles the
 * support state that DxDlss_UpdateFeature checks before it touches the kit. DxDlss_UpdateFeature
 * and DxDlss_Evaluate share the feature handle and the parameter block under the lock, and two
 * generation counters tell the evaluation whether the feature is new. The small getters and
 * setters work on the record without the lock.
 */
#include "render/dx11/dx_dlss.h"

#include "core/memory/heap_stack.h"
#include "render/dx11/dx_device.h"
#include "shim/upscale/nvapi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// Indexed by eDxDlssSupport, so the order of the strings has to follow the enum.
constexpr const char* kDxDlssSupportNames[4] = {"Uninitialized", "Supported",
                                                "Error - Driver Update Required", "Error - Not Supported"};
// The index is the mode number kept in selectedMode. kDxDlssNgxQuality runs in parallel, so a mode
// moved here has to move there too.
constexpr const char* kDxDlssModeNames[kDxDlssModeCount] = {"Ultra Performance", "Performance", "Balanced",
                                                            "Quality", "Ultra Quality"};
// Turns our mode number into the kit's PerfQualityValue, which is ordered differently: mode 2,
// "Balanced", goes out as 1 and mode 0, "Ultra Performance", as 3.
constexpr int32_t kDxDlssNgxQuality[kDxDlssModeCount] = {3, 0, 1, 2, 4};

DxDlss g_dxDlss = {};

// Closes the lock when the process ends; built by the first set-up, after the lock exists.
struct DxDlssExitClose {
    ~DxDlssExitClose() { DxDlss_DestroyStatics(); }
};

using namespace upscale;

// The kit's creation flags: HDR input, low-resolution motion vectors, inverted depth, automatic
// exposure; sharpening on top when a sharpness is set.
constexpr int kDlssCreateFlags = 75;
// 75 is 64 + 8 + 2 + 1, so this bit is not in the base flags; with a sharpness set the feature is
// created with 75 | 32 = 107.
constexpr int kDlssSharpenFlag = 32;

// Holds the record's lock for a scope, so that early returns release it too. Copying is deleted
// because a copy would unlock a second time. The lock must have been created.
class DxDlssLock {
public:
    explicit DxDlssLock(DxDlss& dlss) : dlss_(dlss) { Mutex_Lock(&dlss_.lock); }
    ~DxDlssLock() { Mutex_Unlock(&dlss_.lock); }
    DxDlssLock(const DxDlssLock&) = delete;
    DxDlssLock& operator=(const DxDlssLock&) = delete;

private:
    DxDlss& dlss_;
};

// Clearing the handle keeps a second release from reaching the kit. Callers hold the lock, because
// DxDlss_Evaluate may be using the handle on the render thread.
void DxDlss_ReleaseFeature(DxDlss& dlss) {
    if (dlss.feature != nullptr) NVSDK_NGX_D3D11_ReleaseFeature(dlss.feature);
    dlss.feature = nullptr;
}

// Forgets the feature without releasing it, so DxDlss_ReleaseFeature has to come first or the
// handle is lost. Generation 0 stands for "no feature" and makes DxDlss_Evaluate do nothing.
void DxDlss_ResetFeature(DxDlss& dlss, int32_t featureMode) {
    dlss.feature = nullptr;
    dlss.evaluatedGeneration = 0;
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
    // Without the lock the upscaler is never used (DxDlss_Initialize); the program goes on.
    static DxDlssExitClose s_closeAtExit;
    (void)s_closeAtExit;
    dlss.support = kDxDlssUninitialized;
    dlss.parameters = nullptr;
    for (int32_t i = 0; i < kDxDlssModeCount; ++i) {
        // A zeroed mode counts as unavailable until DxDlss_UpdateFeature has queried it; before
        // that DxDlss_NextAvailableMode answers the selected mode.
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
    dlss.applicationId = 0;
    dlss.modulePath[0] = '\0';
}

void DxDlss_SetApplicationId(uint64_t id) {
    g_dxDlss.applicationId = id;
}

// DxDlss_Initialize reads the path when it starts the kit, so a change after that waits for the
// next probe. Null gives the empty path, and a path longer than 255 characters is cut.
void DxDlss_SetModulePath(const char* path) {
    char* out = g_dxDlss.modulePath;
    out[0] = '\0';
    if (path != nullptr) {
        std::strncpy(out, path, sizeof(g_dxDlss.modulePath) - 1);
        // strncpy writes no terminator when the source fills the whole count.
        out[sizeof(g_dxDlss.modulePath) - 1] = '\0';
    }
}

void DxDlss_DestroyStatics() {
    Mutex_Close(&g_dxDlss.lock);
}

void DxDlss_Initialize() {
    DxDlss& dlss = g_dxDlss;
    if (dlss.support != kDxDlssUninitialized) return;
    // Set before probing, so that an early return below leaves "Not Supported" unless it stores
    // something else, and so that a later call does not probe again.
    dlss.support = kDxDlssNotSupported;
    // Without the lock, feature creation and evaluation would race across the main and render
    // threads: no upscaler then.
    if (dlss.lock.handle == nullptr) return;
    d3d11::ID3D11Device* device = DxGetDevice();
    if (device == nullptr || DxGetImmediateContext() == nullptr) return;

    // No module folder of our own unless the settings name one.
    const std::wstring modulePath(dlss.modulePath, dlss.modulePath + std::strlen(dlss.modulePath));
    // A raw pointer into modulePath: the string has to outlive the kit's start-up call.
    const wchar_t* paths[1] = {modulePath.c_str()};
    NVSDK_NGX_FeatureCommonInfo info{};
    info.PathListInfo.Path = paths;
    info.PathListInfo.Length = modulePath.empty() ? 0u : 1u;
    const NVSDK_NGX_Result result = NVSDK_NGX_D3D11_Init(dlss.applicationId, L".", device, &info);
    // This result is a failure code as well, so it has to be picked out before the general check,
    // which would leave the state at "Not Supported".
    if (result == NVSDK_NGX_Result_FAIL_OutOfDate) {
        dlss.support = kDxDlssDriverUpdateRequired;
        return;
    }
    if (NVSDK_NGX_FAILED(result)) return;
    NVSDK_NGX_Parameter* parameters = nullptr;
    // Without the capability block the plain parameter block is asked for instead; with neither,
    // the state stays "Not Supported".
    if (NVSDK_NGX_FAILED(NVSDK_NGX_D3D11_GetCapabilityParameters(&parameters)) || parameters == nullptr) {
        parameters = nullptr;
        if (NVSDK_NGX_FAILED(NVSDK_NGX_D3D11_GetParameters(&parameters))) parameters = nullptr;
    }
    dlss.parameters = parameters;
    if (parameters == nullptr) return;
    int available = 0;
    int needsUpdate = 0;
    NVSDK_NGX_Parameter_GetI(parameters, "SuperSampling.Available", &available);
    NVSDK_NGX_Parameter_GetI(parameters, "SuperSampling.NeedsUpdatedDriver", &needsUpdate);
    // A needed driver update wins over availability: if both values are 1, the state asks for the
    // driver.
    if (needsUpdate != 0)
        dlss.support = kDxDlssDriverUpdateRequired;
    else if (available != 0)
        dlss.support = kDxDlssSupported;
}

// Drops the old feature, asks the kit for the modes' render sizes, then creates the feature of the
// selected mode. The old feature goes even if nothing replaces it. While the upscaler is switched
// off the feature is still created, but the answer is false and the caller's sizes are not
// written.
bool DxDlss_UpdateFeature(uint32_t outputWidth, uint32_t outputHeight, uint32_t* renderWidth,
                          uint32_t* renderHeight) {
    DxDlss& dlss = g_dxDlss;
    if (dlss.support != kDxDlssSupported || dlss.parameters == nullptr) return false;
    // DxDlss_Initialize reaches "Supported" after its own check of the lock's handle, so the
    // handle is not tested again here.
    DxDlssLock lock(dlss);
    NVSDK_NGX_Parameter* block = dlss.parameters;
    DxDlss_ReleaseFeature(dlss);

    // The kit hands out its size query as a function pointer stored in the block. Without one, the
    // modes keep the availability they already had.
    void* callback = nullptr;
    const bool haveCallback = NVSDK_NGX_SUCCEED(NVSDK_NGX_Parameter_GetVoidPointer(
                                  block, "DLSSOptimalSettingsCallback", &callback)) &&
                              callback != nullptr;
    for (DxDlssQualityMode& mode : dlss.modes) {
        if (haveCallback) {
            // The query reads its inputs from the block and writes its answers into the same
            // block, so the inputs are set anew for each mode.
            NVSDK_NGX_Parameter_SetUI(block, "Width", outputWidth);
            NVSDK_NGX_Parameter_SetUI(block, "Height", outputHeight);
            NVSDK_NGX_Parameter_SetI(block, "PerfQualityValue", mode.ngxQuality);
            NVSDK_NGX_Parameter_SetI(block, "RTXValue", 0);
            const NVSDK_NGX_Result result =
                reinterpret_cast<PFN_NVSDK_NGX_DLSS_GetOptimalSettingsCallback>(callback)(block);
            if (NVSDK_NGX_SUCCEED(result)) {
                unsigned int value = 0;
                mode.renderWidth =
                    NVSDK_NGX_SUCCEED(NVSDK_NGX_Parameter_GetUI(block, "OutWidth", &value)) ? value : 0;
                value = 0;
                mode.renderHeight =
                    NVSDK_NGX_SUCCEED(NVSDK_NGX_Parameter_GetUI(block, "OutHeight", &value)) ? value : 0;
                float sharpness = 0.0f;
                // When the kit names no sharpness the mode keeps its earlier one; the clamp below
                // holds either to 0..1.
                if (NVSDK_NGX_SUCCEED(NVSDK_NGX_Parameter_GetF(block, "Sharpness", &sharpness)))
                    mode.sharpness = sharpness;
            }
            // Requiring both sizes to be non-zero also protects the divisions that work out the
            // ratio further down. After a failed query the old sizes remain, but the mode is
            // unavailable.
            mode.available =
                result == NVSDK_NGX_Result_Success && mode.renderWidth != 0 && mode.renderHeight != 0;
        }
        mode.queried = 1;
        mode.sharpness = std::clamp(mode.sharpness, 0.0f, 1.0f);
    }

    // DxDlss_SetMode clamps too, but DxDlss_Get hands out the record for writing, so the index is
    // held in range again before it is used.
    const int32_t m = std::clamp(dlss.selectedMode, 0, kDxDlssModeCount - 1);
    DxDlssQualityMode& mode = dlss.modes[m];
    // Starts as a failure, so an unavailable mode takes the same way out as a refused creation.
    NVSDK_NGX_Result created = NVSDK_NGX_Result_Fail;
    NVSDK_NGX_Handle* handle = nullptr;
    if (mode.available != 0) {
        // Width and Height now mean the render size, whereas the query above used them for the
        // output size, so both have to be rewritten after the loop.
        NVSDK_NGX_Parameter_SetUI(block, "Width", mode.renderWidth);
        NVSDK_NGX_Parameter_SetUI(block, "Height", mode.renderHeight);
        NVSDK_NGX_Parameter_SetUI(block, "OutWidth", outputWidth);
        NVSDK_NGX_Parameter_SetUI(block, "OutHeight", outputHeight);
        NVSDK_NGX_Parameter_SetI(block, "PerfQualityValue", mode.ngxQuality);
        // The sharpening flag is fixed at creation: going from sharpness 0 to another value needs
        // a new feature, while the amount itself is passed with each evaluation.
        NVSDK_NGX_Parameter_SetI(block, "DLSS.Feature.Create.Flags",
                                 kDlssCreateFlags | (dlss.sharpness != 0 ? kDlssSharpenFlag : 0));
        NVSDK_NGX_Parameter_SetI(block, "DLSS.Enable.Output.Subrects", 0);
        created = NVSDK_NGX_D3D11_CreateFeature(DxGetImmediateContext(), NVSDK_NGX_Feature_SuperSampling,
                                                block, &handle);
    }
    if (NVSDK_NGX_SUCCEED(created) && handle != nullptr) {
        dlss.feature = handle;
        ++dlss.generation;
        dlss.featureMode = m;
        dlss.featureRenderWidth = mode.renderWidth;
        dlss.featureRenderHeight = mode.renderHeight;
        dlss.featureSharpness = mode.sharpness;
        // The larger of the two axis ratios. From 1920 x 1080 to 3840 x 2160 it is 2.0, giving a
        // LOD bias of -1.0 and 2 * 2 * 4 = 16 jitter phases; a ratio of 1.5 gives -0.75 and 9.
        const float ratio = std::max(static_cast<float>(outputHeight) / static_cast<float>(mode.renderHeight),
                                     static_cast<float>(outputWidth) / static_cast<float>(mode.renderWidth));
        dlss.lodBias = ratio * -0.5f;
        dlss.jitterPhases = std::max(1, static_cast<int32_t>(std::lround(ratio * ratio * 4.0f)));
        dlss.active = dlss.enabled;
        if (dlss.active) {
            if (renderWidth != nullptr) *renderWidth = mode.renderWidth;
            if (renderHeight != nullptr) *renderHeight = mode.renderHeight;
        }
        return dlss.active;
    }
    // A handle that came with a failure code was not stored in the record, so it has to be
    // released here.
    if (handle != nullptr) NVSDK_NGX_D3D11_ReleaseFeature(handle);
    mode.queried = 0;
    if (renderWidth != nullptr) *renderWidth = outputWidth;
    if (renderHeight != nullptr) *renderHeight = outputHeight;
    DxDlss_ResetFeature(dlss, dlss.featureMode);
    // DxDlss_Initialize returns at once in any other state, so this is what allows a new probe
    // after the kit said it was not running.
    if (created == NVSDK_NGX_Result_FAIL_NotInitialized) dlss.support = kDxDlssUninitialized;
    return false;
}

void DxDlss_Evaluate(const DxDlssEvaluation& e) {
    DxDlss& dlss = g_dxDlss;
    if (dlss.lock.handle == nullptr) return;
    DxDlssLock lock(dlss);
    // A feature made after this frame's values were recorded is only noted: the next frame's
    // evaluation is the first to use it.
    if (dlss.generation != 0 && dlss.generation == dlss.evaluatedGeneration) {
        // A first creation sets generation 1 while evaluatedGeneration is 0, so one call falls
        // through and notes the 1, and the next call gets here. A new creation makes it 2 and
        // costs one skipped call again.
        NVSDK_NGX_Parameter* block = dlss.parameters;
        bool ran = false;
        if (dlss.feature != nullptr && block != nullptr) {
            NVSDK_NGX_Parameter_SetD3d11Resource(block, "Color", e.colour);
            NVSDK_NGX_Parameter_SetD3d11Resource(block, "Output", e.output);
            NVSDK_NGX_Parameter_SetD3d11Resource(block, "Depth", e.depth);
            NVSDK_NGX_Parameter_SetD3d11Resource(block, "MotionVectors", e.motionVectors);
            NVSDK_NGX_Parameter_SetF(block, "Jitter.Offset.X", e.jitterX);
            NVSDK_NGX_Parameter_SetF(block, "Jitter.Offset.Y", e.jitterY);
            // The setting is in percent: 35 goes to the kit as 0.35.
            NVSDK_NGX_Parameter_SetF(block, "Sharpness",
                                     std::clamp(static_cast<float>(dlss.sharpness) * 0.01f, 0.0f, 1.0f));
            NVSDK_NGX_Parameter_SetI(block, "Reset", e.reset);
            // Half the render size with X negated: 1920 x 1080 gives -960 and 540. The kit
            // multiplies the motion vectors by these factors to get pixels.
            NVSDK_NGX_Parameter_SetF(block, "MV.Scale.X", static_cast<float>(e.renderWidth) * -0.5f);
            NVSDK_NGX_Parameter_SetF(block, "MV.Scale.Y", static_cast<float>(e.renderHeight) * 0.5f);
            NVSDK_NGX_Parameter_SetD3d11Resource(block, "DLSS.Input.Bias.Current.Color.Mask", e.biasMask);
            NVSDK_NGX_Parameter_SetUI(block, "DLSS.Render.Subrect.Dimensions.Width", e.renderWidth);
            NVSDK_NGX_Parameter_SetUI(block, "DLSS.Render.Subrect.Dimensions.Height", e.renderHeight);
            NVSDK_NGX_Parameter_SetF(block, "DLSS.Pre.Exposure", 1.0f);
            // The kit's other inputs are not given.
            NVSDK_NGX_Parameter_SetD3d11Resource(block, "ExposureTexture", nullptr);
            NVSDK_NGX_Parameter_SetD3d11Resource(block, "TransparencyMask", nullptr);
            NVSDK_NGX_Parameter_SetF(block, "FrameTimeDeltaInMsec", 0.0f);
            ran = NVSDK_NGX_SUCCEED(
                NVSDK_NGX_D3D11_EvaluateFeature_C(DxGetImmediateContext(), dlss.feature, block, nullptr));
        }
        // This clears the switch but not the active flag, which DxDlss_UpdateFeature sets from it
        // at its next successful creation.
        if (!ran) dlss.enabled = false;
    }
    dlss.evaluatedGeneration = dlss.generation;
}

// The feature has to be released while the kit still runs, so that comes before the kit's own
// shutdown. The lock is let go in between and taken again to clear the record, where the parameter
// pointer is dropped because the block belonged to the kit.
void DxDlss_Shutdown() {
    DxDlss& dlss = g_dxDlss;
    if (dlss.support == kDxDlssSupported && dlss.lock.handle != nullptr) {
        DxDlssLock lock(dlss);
        DxDlss_ReleaseFeature(dlss);
    }
    if (dlss.support == kDxDlssSupported) NVSDK_NGX_D3D11_Shutdown();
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

int32_t DxDlss_GetSupport() {
    return g_dxDlss.support;
}

bool DxDlss_IsSupported() {
    return g_dxDlss.support == kDxDlssSupported;
}

int32_t DxDlss_GetMode() {
    return g_dxDlss.selectedMode;
}

void DxDlss_SetMode(int32_t mode) {
    g_dxDlss.selectedMode = std::clamp(mode, 0, kDxDlssModeCount - 1);
}

bool DxDlss_IsEnabled() {
    return g_dxDlss.enabled;
}

void DxDlss_SetEnabled(bool enabled) {
    g_dxDlss.enabled = enabled;
}

bool DxDlss_IsActive() {
    return g_dxDlss.active;
}

int32_t DxDlss_JitterPhases() {
    return g_dxDlss.jitterPhases;
}

int32_t DxDlss_NextAvailableMode() {
    const int32_t from = std::clamp(g_dxDlss.selectedMode, 0, kDxDlssModeCount - 1);
    // From mode 3 the order tried is 4, 0, 1, 2. The loop stops one short of the full circle, so
    // the selected mode is the fallback and is not tested.
    for (int32_t step = 1; step < kDxDlssModeCount; ++step) {
        const int32_t mode = (from + step) % kDxDlssModeCount;
        if (g_dxDlss.modes[mode].available != 0) return mode;
    }
    return from;
}

// The vendor's low latency ---------------------------------------------------------------------

namespace {

// The one vendor check for the functions below: null on another vendor's device, or when there is
// no device, and they then return without calling NvAPI.
d3d11::ID3D11Device* NvLowLatency_Device() {
    return DxGetVendor() == kDxVendorNvidia ? DxGetDevice() : nullptr;
}

} // namespace

void NvLowLatency_ApplySleepMode(const NvLowLatencySettings& settings) {
    d3d11::ID3D11Device* device = NvLowLatency_Device();
    if (device == nullptr) return;
    NV_SET_SLEEP_MODE_PARAMS parameters{};
    // NvAPI tells the layout of a structure by its version field and refuses the call when it is
    // not filled in; the marker and status structures below need theirs too.
    parameters.version = NV_SET_SLEEP_MODE_PARAMS_VER;
    parameters.bLowLatencyMode = settings.lowLatency ? 1 : 0;
    parameters.bLowLatencyBoost = settings.boost ? 1 : 0;
    // The shortest frame interval in microseconds: a cap of 60 gives 1000000 / 60 = 16666, and 0
    // sets no limit. The lower bound of 30 also rules out a division by zero.
    parameters.minimumIntervalUs =
        settings.fpsCap >= 30 ? 1000000u / static_cast<uint32_t>(settings.fpsCap) : 0u;
    parameters.bUseMarkersToOptimize = settings.markers ? 1 : 0;
    NvAPI_D3D_SetSleepMode(device, &parameters);
}

void NvLowLatency_SetMarker(uint64_t frameId, uint32_t markerType) {
    d3d11::ID3D11Device* device = NvLowLatency_Device();
    if (device == nullptr) return;
    NV_LATENCY_MARKER_PARAMS marker{};
    marker.version = NV_LATENCY_MARKER_PARAMS_VER;
    marker.frameID = frameId;
    marker.markerType = static_cast<NV_LATENCY_MARKER_TYPE>(markerType);
    NvAPI_D3D_SetLatencyMarker(device, &marker);
}

void NvLowLatency_Sleep() {
    if (d3d11::ID3D11Device* device = NvLowLatency_Device()) NvAPI_D3D_Sleep(device);
}

bool NvLowLatency_IsActive() {
    d3d11::ID3D11Device* device = NvLowLatency_Device();
    if (device == nullptr) return false;
    NV_GET_SLEEP_STATUS_PARAMS status{};
    status.version = NV_GET_SLEEP_STATUS_PARAMS_VER;
    // Asks the driver for the state in force instead of trusting the settings last sent; a failed
    // query counts as inactive.
    return NvAPI_D3D_GetSleepStatus(device, &status) == NVAPI_OK && status.bLowLatencyMode != 0;
}
