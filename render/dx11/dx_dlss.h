// The DLSS upscaler of the back end and the vendor's low-latency calls: one process-wide record
// with its lock, defaults set at start-up (off, "Balanced", sharpness 35); the lock is closed when
// the process ends. A lock the system refuses leaves the handle null and the program running: the
// upscaler is then never used. Device creation asks the kit (shim/upscale, absent on this host
// unless a test scripts it) whether it is supported; the display update (re)creates the feature
// for an output size, the combined post pass evaluates it on the render thread.
#pragma once

#include "core/threads/mutex.h"
#include "shim/upscale/ngx.h"

#include <cstdint>

enum eDxDlssSupport : int32_t {
    kDxDlssUninitialized = 0,
    kDxDlssSupported = 1,
    kDxDlssDriverUpdateRequired = 2,
    kDxDlssNotSupported = 3,
};

constexpr int32_t kDxDlssModeCount = 5;

struct DxDlssQualityMode {
    uint8_t available;
    uint8_t queried;
    uint32_t renderWidth;
    uint32_t renderHeight;
    float sharpness; // 0..1
    int32_t ngxQuality;
};

struct DxDlss {
    sysMutex lock;
    int32_t support;
    upscale::NVSDK_NGX_Parameter* parameters; // the kit's block once the probe succeeded
    DxDlssQualityMode modes[kDxDlssModeCount];
    bool enabled;
    int32_t selectedMode;
    int32_t previousMode;
    bool sharpnessSet;
    int32_t sharpness; // percent
    upscale::NVSDK_NGX_Handle* feature;
    int32_t generation;
    int32_t evaluatedGeneration; // the generation the last evaluation saw
    bool active;
    int32_t featureMode;
    uint32_t featureRenderWidth;
    uint32_t featureRenderHeight;
    float featureSharpness;
    int32_t jitterPhases;
    float lodBias;
    const char* supportNames[4];
    int64_t supportValues[4];
    const char* modeNames[kDxDlssModeCount];
    int64_t modeValues[kDxDlssModeCount];
    bool outputWidth;
    // Settings: the kit's application id, and the folder it may load its modules from (empty: none
    // is named, so the kit searches only its own places).
    uint64_t applicationId;
    char modulePath[256];
};

/// What one evaluation reads and writes; the render thread fills it from the frame's targets.
struct DxDlssEvaluation {
    d3d11::ID3D11Resource* output;
    d3d11::ID3D11Resource* colour;
    d3d11::ID3D11Resource* motionVectors;
    d3d11::ID3D11Resource* depth;
    d3d11::ID3D11Resource* biasMask;
    uint32_t renderWidth;
    uint32_t renderHeight;
    float jitterX;
    float jitterY;
    uint8_t reset;
};

/// The process's record. Main thread, except the lock's users.
DxDlss& DxDlss_Get();
/// The start-up initialiser: creates the lock (a refusal leaves it null), sets the defaults and
/// has the lock closed at exit; a row of the start-up table.
void DxDlss_SetupStatics();
/// The exit-time close of the lock; the record keeps its values.
void DxDlss_DestroyStatics();
/// The support probe of device creation, once while the state is "Uninitialized": the kit's
/// answers give states 1-3; without a kit (or without the lock) "Error - Not Supported".
void DxDlss_Initialize();
/// Queries the five modes' optimal render sizes for an output size and creates the feature of
/// the selected mode. True once it is active, with its render size written back; otherwise the
/// caller's own size is given back. Main thread, with the render thread idle.
bool DxDlss_UpdateFeature(uint32_t outputWidth, uint32_t outputHeight, uint32_t* renderWidth,
                          uint32_t* renderHeight);
/// Runs the feature over one frame's targets. The first call after each creation only records the
/// generation; a failed evaluation switches the upscaler off. Render thread.
void DxDlss_Evaluate(const DxDlssEvaluation& evaluation);
/// Releases the feature, shuts the kit down and returns the support state to "Uninitialized".
void DxDlss_Shutdown();
const char* DxDlss_SupportName(int32_t support);

int32_t DxDlss_GetSupport();
bool DxDlss_IsSupported();
int32_t DxDlss_GetMode();
/// Clamped to 0..4.
void DxDlss_SetMode(int32_t mode);
bool DxDlss_IsEnabled();
void DxDlss_SetEnabled(bool enabled);
bool DxDlss_IsActive();
int32_t DxDlss_JitterPhases();
/// From the selected mode, the first of the next four modes (cyclically) that is available; the
/// selected mode itself when none is.
int32_t DxDlss_NextAvailableMode();
/// The settings the kit is started with.
void DxDlss_SetApplicationId(uint64_t id);
void DxDlss_SetModulePath(const char* path);

/// The vendor's low-latency mode and markers; each does nothing (or answers false) unless the
/// device is the vendor's.
struct NvLowLatencySettings {
    bool lowLatency; // "LatencyEnable"
    bool boost;      // "LatencyBoost"
    bool markers;    // "LatencyMarkers"
    int32_t fpsCap;  // below 30: no minimum interval
};
void NvLowLatency_ApplySleepMode(const NvLowLatencySettings& settings);
/// Marker types: 1 at the end of the main thread's frame, 2-5 from the render thread.
void NvLowLatency_SetMarker(uint64_t frameId, uint32_t markerType);
void NvLowLatency_Sleep();
bool NvLowLatency_IsActive();
