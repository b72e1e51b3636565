// The DLSS upscaler state of the back end: one process-wide record with its lock, defaults set
// at start-up (off, "Balanced", sharpness 35); the lock is closed when the process ends. A lock
// the system refuses leaves the handle null and the program running: the upscaler is then never
// used. The support probe at device creation answers "not supported" on this host (no vendor
// kit); shutdown returns the state to "Uninitialized".
#pragma once

#include "core/threads/mutex.h"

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
    void* parameters; // the NGX parameter block once the probe succeeded
    DxDlssQualityMode modes[kDxDlssModeCount];
    bool enabled;
    int32_t selectedMode;
    int32_t previousMode;
    bool sharpnessSet;
    int32_t sharpness; // percent
    void* feature;
    int32_t generation;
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
};

/// The process's record. Main thread, except the lock's users.
DxDlss& DxDlss_Get();
/// The start-up initialiser: creates the lock (a refusal leaves it null), sets the defaults and
/// has the lock closed at exit; a row of the start-up table.
void DxDlss_SetupStatics();
/// The exit-time close of the lock; the record keeps its values.
void DxDlss_DestroyStatics();
/// The support probe of device creation: no NGX here, so "Error - Not Supported".
void DxDlss_Init();
/// Releases the feature and returns the support state to "Uninitialized".
void DxDlss_Shutdown();
const char* DxDlss_SupportName(int32_t support);
